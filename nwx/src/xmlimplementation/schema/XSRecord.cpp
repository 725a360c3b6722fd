// Record schema builder: the skeleton of the record's form, then one
// declaration per member in the holder of its node kind.
#include "schema/XSRecord.h"

#include <cstring>
#include <string>

#include "QbxXml.h"
#include "QbxXmlNode.h"
#include "QbxXmlTree.h"
#include "XMLExceptions.h"
#include "schema/XSBuilder.h"
#include "schema/XSPlacement.h"
#include "schema/XSSchema.h"

namespace webservice {

namespace {

using F = FieldTypeInterface;

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

[[noreturn]] void schemaError(const char* message) { throw new XMLSchemaException(XMLDriverError, message); }

bool isXMLNamespace(const char* ns) { return ns && std::strcmp(ns, xml_ns_xmlns) == 0; }

// The skeleton of a form: its top node and the two holders.
struct Skeleton {
  // The root of the form, which becomes the result or is freed when the build fails.
  xmlNodePtr top = nullptr;
  // Takes elements and wildcards; null for simple content, which can hold no elements.
  xmlNodePtr particles = nullptr;
  // Takes attributes and anyAttribute; null for the nested groups, which cannot hold attributes.
  xmlNodePtr attributes = nullptr;
};

Skeleton skeleton(XSSchema* s, int form) {
  Skeleton k;
  xmlNodePtr group = nullptr;
  switch (form) {
    case XS_All:
    case XS_NestedAll:
      group = s->createAll();
      break;
    case XS_Choice:
    case XS_NestedChoice:
      group = s->createChoice();
      break;
    case XS_Sequence:
    case XS_NestedSequence:
      group = s->createSequence();
      break;
    case XS_SimpleContent: {
      k.top = s->createComplexType(false);
      xmlNodePtr content = s->createSimpleContent();
      // The extension carries both the base type, set later by the base member, and the
      // attributes. The particles holder stays null, so append refuses an element member.
      k.attributes = s->createExtension();
      qbxXmlNodeAppendChild(content, k.attributes);
      qbxXmlNodeAppendChild(k.top, content);
      return k;
    }
    case XS_ComplexType:
      // Without a group, elements and attributes go directly under the complex type, in member
      // order.
      k.top = k.particles = k.attributes = s->createComplexType(false);
      return k;
    case XS_InheritedChoice:
      schemaError("Inherited choice record schema generation not supported");
    default:
      schemaError("Unsupported record schema");
  }
  k.particles = group;
  // Relies on the order of the enumeration: the nested forms must be numbered after XS_All,
  // XS_Choice and XS_Sequence. Simple content and the plain complex type have returned above.
  if (form >= XS_NestedAll) {
    k.top = group;
  } else {
    k.top = k.attributes = s->createComplexType(false);
    // The group is attached before any member is added, so attributes appended to the complex type
    // later follow it, the order XML Schema asks for.
    qbxXmlNodeAppendChild(k.top, group);
  }
  return k;
}

// Frees the skeleton when a member throws: nothing has attached it yet.
struct SkeletonGuard {
  xmlNodePtr top;
  ~SkeletonGuard() {
    if (top && !top->parent) qbxXmlNodeRelease(top);
  }
};

void set(xmlNodePtr n, const char* attribute, const char* value) { qbxXmlNodeSetAttribute(n, X(attribute), X(value)); }

// Takes over n: it is attached to the holder, or freed before the throw when the form has no such
// holder.
void append(xmlNodePtr holder, xmlNodePtr n) {
  if (!holder) {
    if (n && !n->parent) qbxXmlNodeRelease(n);
    // The form has no place for this member (an attribute of a nested
    // group, an element of a simple-content record).
    schemaError("Unsupported record schema");
  }
  qbxXmlNodeAppendChild(holder, n);
}

}  // namespace

const XSNode* XSRecord::buildXSComplexType(XSBuilder* b, XSSchema* schema, const FieldTypeInterface& type,
                                           const char*, const char* ns) const {
  int form = type.getXSNodeTypeAttribute(b->encodingMode);
  // These forms stay in the caller's schema even when the type has a namespace of its own.
  bool bare = form == XS_NestedAll || form == XS_NestedChoice || form == XS_NestedSequence || form == XS_ComplexType;
  const char* typeName = type.getXMLNamedAttribute(F::XS_TypeName, nullptr);
  const char* typeNs = type.getXMLNamedAttribute(F::XS_TypeNamespace, nullptr);
  // Elements fall back to the type's namespace and then to the inherited one. Attributes have no
  // fallback: without an attribute namespace they stay unqualified.
  const char* elementNs = type.getXMLNamedAttribute(F::XML_ElementNamespace, typeNs ? typeNs : ns);
  const char* attributeNs = type.getXMLNamedAttribute(F::XML_AttributeNamespace, nullptr);
  bool elementNillable = type.hasAttribute(F::XML_ElementNillable);
  XSSchema* S = (typeNs && !bare) ? b->schemaForNamespace(typeNs, false) : schema;

  Skeleton k = skeleton(S, form);
  SkeletonGuard guard{k.top};
  MemberInterface members = type.getMemberInterface();
  int count = type.getDimension();
  // Counts the members that end up outside the particle group, to find out after the loop whether
  // the group stayed empty.
  int outside = 0;

  for (int i = 0; i < count; i++) {
    F m = members.getTypeInterface(i);
    const char* memberName = members.getName(i);
    bool optional = m.hasAttribute(F::XML_Optional);
    // A member's own nillable holds in any case, but the record-wide one reaches mandatory members
    // only. With it on, an optional member without its own flag gets minOccurs="0" and no
    // nillable.
    bool nillable = m.hasAttribute(F::XML_Nillable) || (!optional && elementNillable);
    F::XMLNodeType t = m.getXMLNodeTypeAttribute(b->encodingMode);
    if (m.hasAttribute(F::XML_Selector)) continue;

    bool repeat = false;
    const char* name;
    const char* mns;
    // A list has no wrapper element, so the kind, name and nillable flag of its item describe what
    // stands in the record. Names are looked up on the item, then on the array, then the member
    // name is taken.
    if (m.hasAttribute(F::XML_List)) {
      F item = m.getArrayInterface().getTypeInterface();
      if (item.hasAttribute(F::XML_Nillable)) nillable = true;
      t = item.getXMLNodeTypeAttribute(b->encodingMode);
      repeat = true;
      if (t == F::Node_Any) {
        name = memberName;
        mns = elementNs;
      } else {
        name = item.getXMLNamedAttribute(F::XML_Name, m.getXMLNamedAttribute(F::XML_Name, memberName));
        mns = item.getXMLNamedAttribute(
            F::XML_Namespace, m.getXMLNamedAttribute(F::XML_Namespace, t != F::Node_Attribute ? elementNs : attributeNs));
      }
    } else if (t == F::Node_Any) {
      name = memberName;
      mns = elementNs;
    } else if (t == F::Node_AnyAttribute) {
      name = memberName;
      mns = attributeNs;
    } else {
      name = m.getXMLNamedAttribute(F::XML_Name, memberName);
      mns = m.getXMLNamedAttribute(F::XML_Namespace, t == F::Node_Attribute ? attributeNs : elementNs);
    }

    // Members of the XML namespace refer to its global attributes.
    if (isXMLNamespace(mns)) {
      // Only an attribute or an element can be a reference, as in xml:lang; wildcards and base
      // members have no name to refer to.
      if (t != F::Node_Attribute && t != F::Node_Element) schemaError("Unsupported record schema");
      xmlNodePtr ref = t == F::Node_Attribute ? S->createAttribute() : S->createElement();
      S->addXMLRef(ref, name);
      S->importXMLNS();
      if (t == F::Node_Attribute) {
        append(k.attributes, ref);
        outside++;
      } else {
        if (optional) set(ref, "minOccurs", "0");
        append(k.particles, ref);
      }
      continue;
    }

    XSSchema* P = mns ? b->schemaForNamespace(mns, true) : S;
    const XSNode* described = b->buildXSType(P, m, name, mns ? mns : ns);
    if (!described) schemaError("XMLSchema error : no description of a record member");
    // Copied because the builder reuses its result record for the next build.
    XSNode r = *described;
    // Decides between the two placements below: a local declaration in the record's schema, or a
    // global one in the member's schema with a reference to it here.
    bool same = P == S;
    xmlNodePtr placed = nullptr;

    // The base member adds no declaration. It gives the simple-content extension its base type, in
    // one of three ways according to the kind of result.
    if (t == F::Node_Base) {
      if (form != XS_SimpleContent) {
        // A named type belongs to its schema and an attached node to its parent, so only a loose
        // node is freed here.
        if (!r.isNamedType && !r.node->parent) qbxXmlNodeRelease(r.node);
        schemaError("XMLBase without XSSimpleContent not allowed");
      }
      xmlNodePtr extension = k.attributes;
      if (r.isDeclaration) {
        // The typed element built for the base gives its type.
        const xmlChar* base = qbxXmlNodeGetAttribute(r.node, X("type"));
        // The type text points into the node released next, so it is copied first.
        std::string text = base ? reinterpret_cast<const char*>(base) : "";
        if (!r.node->parent) qbxXmlNodeRelease(r.node);
        set(extension, "base", text.c_str());
      } else if (r.isNamedType) {
        S->importSchema(r.schema);
        S->addBase(extension, r.typeName, r.schema);
      } else {
        // A restricted base becomes a global type of its own, its name made
        // unique in the record's schema.
        std::string baseName = b->getCurrentName() + "_BaseType";
        // With the current name "Price" the wanted name is "Price_BaseType", and the schema makes
        // it unique if that is taken.
        const xmlChar* unique = S->generateUniqueTypeName(baseName.c_str());
        if (!unique) {
          qbxXmlNodeRelease(r.node);
          schemaError("XMLSchema error : no base type name can be made");
        }
        qbxXmlNodeSetAttribute(r.node, X("name"), unique);
        S->add(r.node);
        S->enterType(r.node);
        S->addBase(extension, qbxXmlNodeGetAttribute(r.node, X("name")), S);
      }
      continue;
    }

    if (r.isDeclaration) {
      switch (t) {
        case F::Node_Attribute:
          if (same) {
            // XML Schema takes a missing use as optional, so only a mandatory attribute needs it
            // written.
            if (!optional) set(r.node, "use", "required");
            if (!r.isGroup) S->addName(r.node, name, mns);
            append(k.attributes, r.node);
          } else {
            P->addName(r.node, name, mns);
            // r.node may be freed by this call when an equal declaration exists, so the code below
            // works with the returned node.
            xmlNodePtr g = XSDeclareGlobalOnce(P, r.node);
            xmlNodePtr ref = S->createAttribute();
            S->addRef(ref, qbxXmlNodeGetAttribute(g, X("name")), P);
            S->importSchema(P);
            append(k.attributes, ref);
          }
          outside++;
          break;
        case F::Node_Element:
          if (same) {
            // A nested group carries neither a name nor nillable; it is placed as built.
            if (!r.isGroup) {
              S->addName(r.node, name, mns);
              if (nillable) set(r.node, "nillable", "true");
            }
            placed = r.node;
          } else {
            // A reference cannot carry nillable: the global declaration does.
            P->addName(r.node, name, mns);
            if (nillable) set(r.node, "nillable", "true");
            xmlNodePtr g = XSDeclareGlobalOnce(P, r.node);
            placed = S->createElement();
            S->addRef(placed, qbxXmlNodeGetAttribute(g, X("name")), P);
            S->importSchema(P);
          }
          // Goes on the local element or the reference, never on the global declaration, where XML
          // Schema does not allow it.
          if (optional) set(placed, "minOccurs", "0");
          append(k.particles, placed);
          break;
        case F::Node_Any:
          placed = r.node;
          if (optional) set(placed, "minOccurs", "0");
          append(k.particles, placed);
          break;
        case F::Node_AnyAttribute:
          append(k.attributes, r.node);
          outside++;
          break;
        default:
          schemaError("Unsupported record schema");
      }
    } else {
      // This result is a bare type, which can be dressed as an element or an attribute but not as
      // a wildcard.
      if (t != F::Node_Attribute && t != F::Node_Element) {
        if (!r.isNamedType && !r.node->parent) qbxXmlNodeRelease(r.node);
        schemaError("Unsupported record schema");
      }
      bool attribute = t == F::Node_Attribute;
      P->importSchema(r.schema);
      xmlNodePtr d;
      if (same) {
        d = XSDeclarationOf(S, r, attribute);
        S->addName(d, name, mns);
        if (!attribute && nillable) set(d, "nillable", "true");
      } else {
        xmlNodePtr g = XSDeclarationOf(P, r, attribute);
        P->addName(g, name, mns);
        // Has to precede the next call, which compares the attributes with those of an existing
        // declaration.
        if (!attribute && nillable) set(g, "nillable", "true");
        g = XSDeclareGlobalOnce(P, g);
        d = attribute ? S->createAttribute() : S->createElement();
        S->addRef(d, qbxXmlNodeGetAttribute(g, X("name")), P);
        S->importSchema(P);
      }
      if (attribute) {
        // The use belongs to the local attribute or to the reference, since a global attribute
        // cannot carry it.
        if (!optional) set(d, "use", "required");
        append(k.attributes, d);
        outside++;
      } else {
        if (optional && !repeat) set(d, "minOccurs", "0");
        append(k.particles, d);
        placed = d;
      }
    }
    // An empty list writes no element at all, so the minimum is 0 even if the member is not
    // optional. Attributes leave placed null and are not repeated.
    if (repeat && placed) {
      set(placed, "maxOccurs", "unbounded");
      set(placed, "minOccurs", "0");
    }
  }

  // With two members, both attributes, outside and count are 2 and the empty group is dropped; a
  // record without members ends the same way at 0. The nested forms are left out because there the
  // group is the top node itself.
  if ((form == XS_All || form == XS_Choice || form == XS_Sequence) && outside == count) {
    qbxXmlNodeRelease(qbxXmlNodeRemoveChild(k.top, k.particles));
  }
  // Ownership leaves the guard here. XSNameComplexType may free the node itself, and the guard
  // would then free it a second time.
  guard.top = nullptr;
  // The last argument marks the result as a group, which tells array and record builders to insert
  // it without naming it.
  if (form == XS_NestedAll || form == XS_NestedChoice || form == XS_NestedSequence)
    return b->setResult(XSBuilder::Result_RecordGroup, k.top, S, true, false, nullptr, true);
  // A name given by the program comes first. A generated one is used under the same condition as
  // for arrays, and otherwise the type stays anonymous and the caller appends it under its own
  // declaration.
  if (typeName) return XSNameComplexType(b, S, k.top, typeName, type, XSBuilder::Result_RecordNamed);
  if (b->style == RPC && (b->encodingMode == Encoded || b->parentKind == XMLImplementation::Kind_Object)) {
    std::string generated = b->getCurrentName();
    return XSNameComplexType(b, S, k.top, generated.c_str(), type, XSBuilder::Result_RecordNamed);
  }
  return b->setResult(XSBuilder::Result_RecordAnonymous, k.top, S, false, false, nullptr);
}

}  // namespace webservice
