// DOM codec of records: writing every record form (sequence, all,
// simpleContent, their nested variants, choices, complexType, inherited
// choice, WS-Addressing endpoint reference) by the type's record form, and
// reading them back (all but the endpoint reference): the forms that own
// their element, then the choices and the nested groups, which read at the
// enclosing record's cursor and return the node after what they consumed.
//
// Members go back through the driver in one pass in declaration order: DOM
// attributes can be added to an element at any time, so no attribute pass
// is needed. An inherited choice writes its selected member under the
// record's own name, as the StAX serializer does, so the two roads write
// the same document.
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "QbxXml.h"
#include "myHash.h"
#include "QbxXmlNode.h"
#include "XMLDeserializer.h"
#include "XMLComplexType.h"
#include "XMLExceptions.h"
#include "XMLHelper.h"
#include "XMLSerializer.h"
#include "webservice/WSSessionReference.h"

namespace webservice {

namespace {

using F = FieldTypeInterface;

// Throws a pointer to a heap object, so whoever catches it has to delete it. The format must hold
// one %s, which takes the name.
[[noreturn]] void fail(const char* format, const char* name) {
  throw new XMLSerializationException(XMLCodecError, format, name);
}

// Owns the handle that createRecordMember returns for member i and destroys it at the end of the
// scope, also when an exception passes through. It cannot be copied, since two copies would
// destroy the same handle.
struct Member {
  Member(const FieldInterface& record, int i) : v(record.createRecordMember(i)) {}
  ~Member() { v.destroy(); }
  Member(const Member&) = delete;
  Member& operator=(const Member&) = delete;
  FieldInterface v;
};

// The namespaces and nillable default the members of a record type take.
struct Terms {
  // The element namespace is the first one present of the type's XML_ElementNamespace, its
  // XS_TypeNamespace and the caller's ns. Attributes do not fall back on the caller's namespace:
  // without XML_AttributeNamespace theirs is null.
  Terms(const F& t, const char* ns)
      : elementNs(t.getXMLNamedAttribute(F::XML_ElementNamespace, t.getXMLNamedAttribute(F::XS_TypeNamespace, ns))),
        attributeNs(t.getXMLNamedAttribute(F::XML_AttributeNamespace, nullptr)),
        memberNillable(t.hasAttribute(F::XML_ElementNillable)) {}
  const char* elementNs;
  const char* attributeNs;
  bool memberNillable;
};

// A record is NULL when every member is (RunnerInterface::IsNull).

// The null rule of a record: nothing (null), a nil element, or the form's
// error; always nil for an RPC parameter.
xmlNodePtr nullRecord(XMLSerializer& s, xmlNodePtr parent, const char* ns, const char* name, const F& type,
                      bool nillableDefault, const char* label) {
  // An RPC parameter, at depth 1, bypasses the rule and gets a nil element even if its type is
  // optional or not nillable. Everywhere else the type's own attribute decides, with
  // nillableDefault as the fallback handed down by the enclosing record.
  if (!(s.style == RPC && s.depth == 1)) {
    F::XMLAttribute rule = type.getNillableOrOptionalAttribute(nillableDefault);
    if (rule == F::XML_Optional) return nullptr;
    if (rule != F::XML_Nillable)
      throw new XMLSerializationException(XMLCodecError, "%s '%s': cannot be null", label, name);
  }
  return s.nilElement(parent, ns, name, type);
}

// One member by its node kind; complexType records refuse base members.
void writeMember(XMLSerializer& s, xmlNodePtr element, const F& type, const FieldInterface& record, int i,
                 const Terms& terms, const char* name, bool complexType) {
  F mt = type.getMemberInterface().getTypeInterface(i);
  const char* memberName = type.getMemberInterface().getName(i);
  Member m(record, i);
  // The kind is asked for the serializer's mode, so the same member may take a different form in
  // another mode. Elements receive the record's nillable default, while attributes are passed
  // false.
  switch (mt.getXMLNodeTypeAttribute(s.mode)) {
    case F::Node_Attribute: s.serialize(element, terms.attributeNs, memberName, m.v, false); return;
    case F::Node_Base:
      if (complexType) fail("ComplexType '%s': unsupported node type", name);
      s.serialize(element, terms.elementNs, memberName, m.v, terms.memberNillable);
      return;
    case F::Node_Element:
    case F::Node_Any: s.serialize(element, terms.elementNs, memberName, m.v, terms.memberNillable); return;
    case F::Node_AnyAttribute: s.serializeAnyAttribute(element, terms.attributeNs, memberName, m.v); return;
    default: fail(complexType ? "ComplexType '%s': unsupported node type" : "SequenceOrAll '%s': unsupported node type", name);
  }
}

xmlNodePtr newElement(XMLSerializer& s, xmlNodePtr parent, const char* ns, const char* name, const F& type) {
  xmlNodePtr element = s.createDOMElement(parent, ns, name);
  if (!element) fail("Record '%s': element cannot be created", name);
  s.annotate(element, type);
  return element;
}

// A nested group has no element of its own: its members go straight into parent, and parent is
// returned. The other forms create their element first and return that one.
xmlNodePtr sequenceOrAll(XMLSerializer& s, xmlNodePtr parent, const char* ns, const char* name, const F& type,
                         const FieldInterface& value, bool nested, bool nillableDefault) {
  int n = type.getDimension();
  if (RunnerInterface::IsNull(value)) {
    if (!nested) return nullRecord(s, parent, ns, name, type, nillableDefault, "SequenceOrAll");
    // A nested group that is NULL cannot simply use nullRecord, because leaving it out can be
    // valid even when the type is neither optional nor nillable. The RPC test is repeated here so
    // that a parameter still becomes nil.
    bool rpc = s.style == RPC && s.depth == 1;
    F::XMLAttribute rule = type.getNillableOrOptionalAttribute(nillableDefault);
    if (rule == F::XML_Optional && !rpc) return nullptr;
    if (rule == F::XML_Nillable || rpc) return s.nilElement(parent, ns, name, type);
    MemberInterface members = type.getMemberInterface();
    // Nothing is written if every member could be left out, being optional or a dynamic array. The
    // nested sequence reader turns such an absent group back into NULL. One required member, say
    // an integer without XML_Optional, makes the NULL group an error.
    for (int i = 0; i < n; ++i) {
      F mt = members.getTypeInterface(i);
      if (!mt.hasAttribute(F::XML_Optional) && mt.getType() != F::TYPE_DYNAMIC_ARRAY)
        throw new XMLSerializationException(XMLCodecError, "Nested %s '%s': cannot be null", "SequenceOrAll", name);
    }
    return nullptr;
  }
  Terms terms(type, ns);
  xmlNodePtr element = nested ? parent : newElement(s, parent, ns, name, type);
  for (int i = 0; i < n; ++i) writeMember(s, element, type, value, i, terms, name, false);
  return element;
}

// Writes the one member the selector points at. With nested set, no element is created and the
// member lands directly in parent; with inherited set, it also takes the record's name and
// namespace instead of its own.
xmlNodePtr choice(XMLSerializer& s, xmlNodePtr parent, const char* ns, const char* name, const F& type,
                  const FieldInterface& value, bool nested, bool inherited, bool nillableDefault) {
  if (RunnerInterface::IsNull(value)) return nullRecord(s, parent, ns, name, type, nillableDefault, "Choice");
  Terms terms(type, ns);
  xmlNodePtr element = nested ? parent : newElement(s, parent, ns, name, type);
  int n = type.getDimension();
  MemberInterface members = type.getMemberInterface();
  int selector = -1;
  // The first member with XML_Selector wins, the same choice Selector::offer makes when reading,
  // so both directions agree on which member holds the position.
  for (int i = 0; i < n && selector < 0; ++i)
    if (members.getTypeInterface(i).hasAttribute(F::XML_Selector)) selector = i;
  if (selector < 0) fail("Choice '%s': no selector found", name);
  F st = members.getTypeInterface(selector);
  if (st.getType() != F::TYPE_SMALLINT && st.getType() != F::TYPE_INTEGER)
    fail("Choice '%s': selector must be an Integer or a SmallInt", name);
  long v;
  {
    // The selector is read through its text form, which serves both integer types with one code
    // path. The inner block destroys the handle before the chosen member is opened.
    Member m(value, selector);
    char text[128];
    if (m.v.isNull() || !m.v.toString(text, sizeof text)) fail("Choice '%s': invalid data in selector", name);
    v = std::strtol(text, nullptr, 10);
  }
  // Positions are 1-based and count all members, the selector included. With n = 3 and the
  // selector first (index 0), 2 and 3 are accepted; 0 and 4 are out of range, and 1 would select
  // the selector itself.
  if (v < 1 || v > n || v == selector + 1) fail("Choice '%s': invalid value in selector", name);
  // Attributes belong to the record's element whichever alternative is selected, so they are
  // written beside it. A nested choice has no element to carry them and leaves them out.
  if (!nested)
    for (int i = 0; i < n; ++i) {
      F::XMLNodeType kind = members.getTypeInterface(i).getXMLNodeTypeAttribute(s.mode);
      if (kind == F::Node_Attribute || kind == F::Node_AnyAttribute)
        writeMember(s, element, type, value, i, terms, name, false);
    }
  // Back to a 0-based index: the selector value 3 opens member 2.
  int chosen = static_cast<int>(v) - 1;
  Member m(value, chosen);
  // The inherited choice's member stands for the record itself.
  const char* memberName = inherited ? name : members.getName(chosen);
  const char* memberNs = inherited ? ns : terms.elementNs;
  xmlNodePtr written = s.serialize(element, memberNs, memberName, m.v, terms.memberNillable);
  if (!nested) return element;
  // With a parent the caller gets back the element it passed in. Without one, the member just
  // written is the only node there is to return.
  return parent ? parent : written;
}

// Works like sequenceOrAll for a record that owns its element, except that the last argument of
// writeMember makes a base (text) member an error.
xmlNodePtr complexType(XMLSerializer& s, xmlNodePtr parent, const char* ns, const char* name, const F& type,
                       const FieldInterface& value, bool nillableDefault) {
  if (RunnerInterface::IsNull(value)) return nullRecord(s, parent, ns, name, type, nillableDefault, "ComplexType");
  Terms terms(type, ns);
  xmlNodePtr element = newElement(s, parent, ns, name, type);
  for (int i = 0, n = type.getDimension(); i < n; ++i) writeMember(s, element, type, value, i, terms, name, true);
  return element;
}

// The reference parameters of the session of the service being answered:
// each value as its sealed text, in the element name and namespace under
// which the service takes it back. A value that cannot be sealed fails the
// response; it is never written plain.
void sealedReferenceParameters(XMLSerializer& s, xmlNodePtr group, const WSSessionReference& session,
                               const FieldInterface& params) {
  // The loop runs over the names of the session, and name i belongs to member i of params. The
  // record must therefore declare its members in the order of the session's names.
  for (int i = 0, n = session.count(); i < n; ++i) {
    Member member(params, i);
    VxmBuffer<char> sealed;
    const char* name = session.name(i);
    if (!WSSessionReference::Seal(member.v, sealed)) fail("Reference parameter '%s' cannot be sealed", name);
    xmlNodePtr element = s.createDOMElement(group, session.ns(), name);
    if (!element || !s.createDOMText(element, sealed.data)) fail("Record '%s': element cannot be created", name);
  }
}

// Builds an outer element with a child named "return", and puts the WS-Addressing parts inside
// that child. Members are taken by position, not by name: 0 is the address, 1 the reference
// parameters, 2 the metadata.
xmlNodePtr endpointReference(XMLSerializer& s, xmlNodePtr parent, const char* ns, const char* name, const F& type,
                             const FieldInterface& value) {
  const char* outerName = type.getXMLNamedAttribute(F::XML_Name, name);
  const char* outerNs = type.getXMLNamedAttribute(F::XML_Namespace, ns);
  xmlNodePtr element = s.createDOMElement(parent, outerNs, outerName);
  if (!element) fail("Record '%s': element cannot be created", name);
  // This tests the depth before the guard below raises it, so "return" loses its namespace just
  // when the endpoint reference is itself the RPC parameter at depth 1.
  xmlNodePtr ret = s.createDOMElement(element, s.style == RPC && s.depth == 1 ? nullptr : outerNs, "return");
  if (!ret) fail("Record '%s': element cannot be created", name);
  int n = type.getDimension();
  // Raises the depth while the members are written, so that at depth 1 they are not taken for RPC
  // parameters themselves. The destructor restores it on every way out, including a throw from a
  // member.
  struct Depth {
    XMLSerializer& s;
    explicit Depth(XMLSerializer& s) : s(s) { s.depth++; }
    ~Depth() { s.depth--; }
  } depth(s);
  if (n >= 1) {
    // A NULL address is filled from the host when the serializer has one. With neither, no Address
    // element is written.
    Member address(value, 0);
    if (!address.v.isNull())
      s.serialize(ret, xml_ns_wsa, "Address", address.v, false);
    else if (s.host)
      s.createHostDOMText(s.createDOMElement(ret, xml_ns_wsa, "Address"));
  }
  static const char* const kGroups[2] = {"ReferenceParameters", "Metadata"};
  // The bound g < n lets shorter records through: with n = 2 the reference parameters are written
  // and Metadata is not. The group element is created before its member is inspected, so it
  // appears even if nothing goes into it.
  for (int g = 1; g <= 2 && g < n; ++g) {
    xmlNodePtr group = s.createDOMElement(ret, xml_ns_wsa, kGroups[g - 1]);
    Member m(value, g);
    // If the session matches this type, the reference parameters are written in sealed form and
    // the plain loop below is skipped for this group. Dropping the continue would write the same
    // values a second time, unsealed.
    if (g == 1 && s.sessionReference && s.sessionReference->matches(type)) {
      sealedReferenceParameters(s, group, *s.sessionReference, m.v);
      continue;
    }
    F gt = m.v.getTypeInterface();
    // A group whose member is not a record has no members to list and stays an empty element.
    if (gt.getType() != F::TYPE_RECORD) continue;
    MemberInterface members = gt.getMemberInterface();
    for (int i = 0, k = gt.getDimension(); i < k; ++i) {
      Member inner(m.v, i);
      s.serialize(group, outerNs, members.getName(i), inner.v, false);
    }
  }
  return element;
}

}  // namespace

// Picks the writer by the record form of the current mode. The two flags of choice are nested and
// inherited, and an inherited choice sets both, because it too writes no element of its own.
xmlNodePtr XMLRecord::serialize(XMLSerializer& s, xmlNodePtr parent, const char* ns, const char* name,
                                const FieldTypeInterface& type, const FieldInterface& value, bool nillableDefault) {
  switch (type.getXSNodeTypeAttribute(s.mode)) {
    case XS_Sequence:
    case XS_All:
    case XS_SimpleContent: return sequenceOrAll(s, parent, ns, name, type, value, false, nillableDefault);
    case XS_NestedAll:
    case XS_NestedSequence: return sequenceOrAll(s, parent, ns, name, type, value, true, nillableDefault);
    case XS_Choice: return choice(s, parent, ns, name, type, value, false, false, nillableDefault);
    case XS_NestedChoice: return choice(s, parent, ns, name, type, value, true, false, nillableDefault);
    case XS_InheritedChoice: return choice(s, parent, ns, name, type, value, true, true, nillableDefault);
    case XS_ComplexType: return complexType(s, parent, ns, name, type, value, nillableDefault);
    case XS_W3CEndpointReference: return endpointReference(s, parent, ns, name, type, value);
    default: fail("Unsupported XML serialization for '%s'", name);
  }
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// The terms of one record read: namespaces, the nillable default of the
// members, the attributes nobody explained yet and those already taken.
struct ReadTerms : Terms {
  // The attribute count of the element is the starting balance. Each attribute member read
  // subtracts what it consumed, and a positive rest at the end means attributes that no member
  // claimed.
  ReadTerms(const F& t, const char* ns, xmlNodePtr node)
      : Terms(t, ns), unexplained(node ? XMLHelper::RetrieveAttributeCount(node) : 0) {
    taken.reserve(16);
  }
  int unexplained;
  std::vector<xmlNodePtr> taken;
};

// Leaving out b selects the form with one argument, so the number of %s in the format must match
// the number of names passed.
[[noreturn]] void failRead(const char* format, const char* a, const char* b = nullptr) {
  if (!b) throw new XMLDeserializationException(XMLCodecError, format, a);
  throw new XMLDeserializationException(XMLCodecError, format, a, b);
}

const char* L(const xmlChar* t) { return reinterpret_cast<const char*>(t); }

// Rules A, B and C of every reader that owns its element: 1 go on, 0 the
// value is settled (absent optional: NULL, status 0; accepted nil: NULL,
// status 1).
int enter(int& status, XMLDeserializer& d, xmlNodePtr node, const F& type, const char* name, FieldInterface& value,
          bool nillable, const char* label, const char* typeMessage) {
  // The order matters. A missing node is settled first because the checks after it look into the
  // node, and xsi:type is compared before nil, so a nil element of the wrong type is refused
  // rather than read as NULL.
  if (!node) {
    if (!type.hasAttribute(F::XML_Optional))
      throw new XMLDeserializationException(XMLCodecError, "CheckOptional '%s': %s not found", name, label);
    value.setNull();
    return 0;
  }
  if (!d.xsiTypeMatches(node, type)) failRead(typeMessage, name);
  if (XMLDeserializer::readNil(node)) {
    if (!d.nilAccepted(type, nillable))
      throw new XMLDeserializationException(XMLCodecError, "CheckNil '%s': %s cannot be null", name, label);
    value.setNull();
    // A nil element was present in the document, so it counts as one element read. An absent
    // optional leaves status as it came in, which is 0 from XMLRecord::deserialize.
    status = 1;
    return 0;
  }
  return 1;
}

// The XML name and namespace of a member.
struct MemberNames {
  // A member's own XML_Name and XML_Namespace take precedence; the declared name and the record's
  // namespace are the fallbacks.
  MemberNames(const F& mt, const char* declared, const char* defaultNs)
      : xmlName(mt.getXMLNamedAttribute(F::XML_Name, declared)), ns(mt.getXMLNamedAttribute(F::XML_Namespace, defaultNs)) {}
  const char* xmlName;
  const char* ns;
};

// Rule D: an attribute member; the count it consumed.
int readAttribute(XMLDeserializer& d, xmlNodePtr node, const F& mt, const char* declared, FieldInterface& member,
                  ReadTerms& terms, xmlNodePtr* read = nullptr) {
  MemberNames names(mt, declared, terms.attributeNs);
  // The attribute may be null here. It is still handed to the driver, so that the member's own
  // rules for a missing value apply.
  xmlNodePtr attribute = XMLHelper::GetAttributeByName(node, names.ns, names.xmlName);
  int count = 0;
  xmlNodePtr r = d.deserialize(count, attribute, mt, names.ns, names.xmlName, member, false);
  if (read) *read = attribute ? r : nullptr;
  // Remembered so that an attribute wildcard of the same record, which receives this list, can
  // tell which attributes already have a member.
  if (count > 0 && attribute) terms.taken.push_back(attribute);
  terms.unexplained -= count;
  return count;
}

// Rule E: an attribute wildcard member.
void readAnyAttribute(XMLDeserializer& d, xmlNodePtr node, const F& mt, const char* declared, FieldInterface& member,
                      ReadTerms& terms) {
  int count = 0;
  d.deserializeAnyAttribute(count, node, mt, terms.attributeNs, declared, member, terms.taken);
  terms.unexplained -= count;
}

// Rule F: the element a SOAP-encoded member is read from.
xmlNodePtr target(XMLDeserializer& d, xmlNodePtr element) {
  // Literal mode and a null element pass through unchanged. In Encoded mode the element may merely
  // refer to another one, and the value is then read from the element referred to.
  if (d.mode != Encoded || !element) return element;
  xmlNodePtr t = d.followHref(element);
  if (!t)
    throw new XMLDeserializationException(XMLCodecError, "Record: HREF attribute found without corresponding ID element");
  return t;
}

// Nested groups and lists marked XML_List have no wrapping element: their content sits among the
// record's own children. They are given the cursor and return where reading goes on, unlike
// members that own a single element.
bool nestedMember(const F& mt) { return mt.getType() == F::TYPE_RECORD && mt.isNested(); }
bool listMember(const F& mt) {
  int code = mt.getType();
  return (code == F::TYPE_DYNAMIC_ARRAY || code == F::TYPE_STATIC_ARRAY) && mt.hasAttribute(F::XML_List);
}

// Compares status, the number of child elements the members consumed, with expected, the number
// present. With 3 children and 2 read, the record is refused unless ignoreUnknownElements is set;
// more read than present is refused in either case. Leftover attributes matter in Literal mode
// only, and only when the caller asks for that check.
void countChecks(XMLDeserializer& d, int status, int expected, const ReadTerms& terms, const char* name,
                 const char* kind, bool attributes) {
  std::string prefix = std::string(kind) + " '%s': ";
  if (status < expected && !d.implementation->ignoreUnknownElements)
    failRead((prefix + "found unexpected elements").c_str(), name);
  if (status > expected) failRead((prefix + "expected elements are missing").c_str(), name);
  if (attributes && terms.unexplained > 0 && d.mode == Literal && !d.implementation->ignoreUnknownAttributes)
    failRead((prefix + "more attributes as expected").c_str(), name);
}

// Walks the members in declaration order with one cursor over the child elements. Each element
// member either consumes at the cursor or, being optional, leaves it for the next member, so
// children out of order end in an error.
xmlNodePtr readSequence(int& status, XMLDeserializer& d, xmlNodePtr node, const F& type, const char* ns,
                        const char* name, FieldInterface& value, bool nillable) {
  if (!enter(status, d, node, type, name, value, nillable, "Sequence", "Sequence '%s': xsi:type checking failed"))
    return node;
  ReadTerms terms(type, ns, node);
  int expected = qbxXmlNodeHelperGetChildElementCount(node);
  xmlNodePtr cursor = qbxXmlNodeHelperGetFirstChildElement(node);
  MemberInterface members = type.getMemberInterface();
  bool ignore = d.implementation->ignoreUnknownElements;
  for (int i = 0, n = type.getDimension(); i < n; ++i) {
    F mt = members.getTypeInterface(i);
    const char* declared = members.getName(i);
    Member m(value, i);
    int count = 0;
    switch (mt.getXMLNodeTypeAttribute(d.mode)) {
      case F::Node_Attribute: readAttribute(d, node, mt, declared, m.v, terms); break;
      case F::Node_AnyAttribute: readAnyAttribute(d, node, mt, declared, m.v, terms); break;
      case F::Node_Base: failRead("Sequence '%s': text nodes are not allowed in sequences", name);
      case F::Node_Element: {
        // Elements no member from this one on can read are skipped.
        while (cursor && ignore && !d.checkRecord(type, i, target(d, cursor), terms.elementNs)) {
          cursor = qbxXmlNodeHelperGetNextSiblingElement(cursor);
          // A skipped element must leave the balance too. With 3 children of which 1 is unknown,
          // expected drops to 2 and matches the 2 that were read.
          --expected;
        }
        // The group gets the enclosing record's ns and name because it has no name of its own in
        // the document. It returns the next unread element and adds its own count, which may be 0
        // if the group is absent.
        if (nestedMember(mt)) {
          cursor = d.deserialize(count, cursor, mt, ns, name, m.v, terms.memberNillable);
          status += count;
          break;
        }
        if (listMember(mt)) {
          cursor = d.deserialize(count, cursor, mt, terms.elementNs, declared, m.v, terms.memberNillable);
          status += count;
          break;
        }
        MemberNames names(mt, declared, terms.elementNs);
        if (cursor && XMLHelper::CheckNodeNameAndNamespace(qbxXmlNodeGetNamespaceURI(cursor), qbxXmlNodeGetLocalName(cursor),
                                                           names.ns, names.xmlName)) {
          // The content comes from the target, but the cursor moves on from the referring element
          // below: the target may stand elsewhere in the document, and its siblings are not this
          // record's children.
          d.deserialize(count, target(d, cursor), mt, names.ns, names.xmlName, m.v, terms.memberNillable);
          status += count;
          cursor = qbxXmlNodeHelperGetNextSiblingElement(cursor);
        } else if (mt.hasAttribute(F::XML_Optional)) {
          // The cursor stays put, so the same element is offered to the next member.
          m.v.setNull();
        } else if (cursor) {
          failRead("Sequence '%s': found unexpected element '%s'", L(qbxXmlNodeGetLocalName(node)),
                   L(qbxXmlNodeGetLocalName(cursor)));
        } else {
          failRead("Sequence '%s': element '%s' is missing", name, names.xmlName);
        }
        break;
      }
      case F::Node_Any:
        d.deserialize(count, cursor, mt, terms.elementNs, declared, m.v, terms.memberNillable);
        status += count;
        // A wildcard takes at most one element, and the cursor passes it whatever count was
        // reported. If that count is 0, the balance in countChecks no longer adds up.
        if (cursor) cursor = qbxXmlNodeHelperGetNextSiblingElement(cursor);
        break;
      default: failRead("Sequence '%s': text nodes are not allowed in sequences", name);
    }
  }
  countChecks(d, status, expected, terms, name, "Sequence", true);
  // Up to here status counted children. For the caller this record is a single element, so the sum
  // is replaced by 1 once the checks have used it.
  status = 1;
  return node;
}

// The first child element of each (local name, namespace), in UTF-8: an All
// record finds each member's element once, whatever the number of members.
// find matches the namespace exactly (a list's first item, as the list codec
// matches its items); with anyNamespace a name without namespace matches in
// any namespace, as XMLHelper::GetChildElementByName does: a child without
// one first, else the first of that name.
struct ChildIndex {
  // One pass over the children fills both maps. emplace keeps an existing entry, so among children
  // with the same key the first in document order stays.
  explicit ChildIndex(xmlNodePtr node) {
    for (xmlNodePtr c = qbxXmlNodeHelperGetFirstChildElement(node); c; c = qbxXmlNodeHelperGetNextSiblingElement(c)) {
      const xmlChar* local = qbxXmlNodeGetLocalName(c);
      first.emplace(key(local, qbxXmlNodeGetNamespaceURI(c)), c);
      firstOfName.emplace(local ? L(local) : "", c);
    }
  }
  // The separator keeps name and namespace apart, and the second mark tells a missing namespace
  // from an empty one. Name b in urn:x becomes b, \1, urn:x; without a namespace it becomes b, \1,
  // \2. XML 1.0 documents cannot contain either control character, so keys do not collide.
  static std::string key(const xmlChar* local, const xmlChar* ns) {
    std::string k = local ? L(local) : "";
    k += '\1';
    if (ns) k += L(ns);
    else k += '\2';
    return k;
  }
  xmlNodePtr find(const char* name, const char* ns, bool anyNamespace = false) const {
    if (!name) return nullptr;
    xmlChar* n = qbxXmlCreateXmlString(name);
    xmlChar* u = ns ? qbxXmlCreateXmlString(ns) : nullptr;
    xmlNodePtr r = nullptr;
    // If the namespace could not be converted, nothing is looked up. Going on with a null u would
    // search for the name without a namespace and could return the wrong child.
    if (n && (!ns || u)) {
      auto it = first.find(key(n, u));
      if (it != first.end()) {
        r = it->second;
      } else if (!ns && anyNamespace) {
        // Reached when no child of that name lacks a namespace, so the exact match has priority
        // over a child in some other namespace.
        auto any = firstOfName.find(L(n));
        if (any != firstOfName.end()) r = any->second;
      }
    }
    qbxXmlReleaseXmlString(n);
    qbxXmlReleaseXmlString(u);
    return r;
  }
  // Names come from the peer's document.
  std::unordered_map<std::string, xmlNodePtr, MyKeyedHash> first;
  std::unordered_map<std::string, xmlNodePtr, MyKeyedHash> firstOfName;  // by local name alone
};

// Each member looks up its own element, so the order of the children does not matter. A repeated
// element is found once: two children a for a single member a give status 1 against expected 2,
// which is an error unless unknown elements are ignored.
xmlNodePtr readAll(int& status, XMLDeserializer& d, xmlNodePtr node, const F& type, const char* ns, const char* name,
                   FieldInterface& value, bool nillable) {
  if (!enter(status, d, node, type, name, value, nillable, "All", "All '%s': xsi:type checking failed")) return node;
  ReadTerms terms(type, ns, node);
  int expected = qbxXmlNodeHelperGetChildElementCount(node);
  ChildIndex children(node);
  MemberInterface members = type.getMemberInterface();
  for (int i = 0, n = type.getDimension(); i < n; ++i) {
    F mt = members.getTypeInterface(i);
    const char* declared = members.getName(i);
    Member m(value, i);
    int count = 0;
    switch (mt.getXMLNodeTypeAttribute(d.mode)) {
      case F::Node_Attribute: readAttribute(d, node, mt, declared, m.v, terms); break;
      case F::Node_AnyAttribute: readAnyAttribute(d, node, mt, declared, m.v, terms); break;
      case F::Node_Element:
        if (listMember(mt)) {
          // A list without a wrapper is found by the name of its items, not by its own. The
          // declared name serves when the item type sets none.
          F item = mt.getArrayInterface().getTypeInterface();
          xmlNodePtr start = children.find(item.getXMLNamedAttribute(F::XML_Name, declared), terms.elementNs);
          d.deserialize(count, start, mt, terms.elementNs, declared, m.v, terms.memberNillable);
        } else {
          MemberNames names(mt, declared, terms.elementNs);
          xmlNodePtr child = children.find(names.xmlName, names.ns, true);
          // The child may be null when the element is absent. The driver is called all the same
          // and applies the member's rules for a missing element.
          d.deserialize(count, target(d, child), mt, names.ns, names.xmlName, m.v, terms.memberNillable);
        }
        status += count;
        break;
      default: failRead("All '%s': only element nodes are allowed", name);
    }
  }
  countChecks(d, status, expected, terms, name, "All", true);
  // As in readSequence, the count of children is replaced by the single element this record is to
  // its caller.
  status = 1;
  return node;
}

// Reads attributes plus content that has no wrapper, that is nested groups and lists. Each such
// member starts at the first child rather than after the previous one, and last holds the result
// of the latest of them.
xmlNodePtr readComplexType(int& status, XMLDeserializer& d, xmlNodePtr node, const F& type, const char* ns,
                           const char* name, FieldInterface& value, bool nillable) {
  if (!enter(status, d, node, type, name, value, nillable, "ComplexType", "ComplexType '%s': xsi:type checking failed"))
    return node;
  ReadTerms terms(type, ns, node);
  xmlNodePtr first = qbxXmlNodeHelperGetFirstChildElement(node);
  int expected = qbxXmlNodeHelperGetChildElementCount(node);
  int missing = 0;
  bool contentRead = false;
  xmlNodePtr last = nullptr;
  MemberInterface members = type.getMemberInterface();
  int n = type.getDimension();
  for (int i = 0; i < n; ++i) {
    F mt = members.getTypeInterface(i);
    const char* declared = members.getName(i);
    Member m(value, i);
    int count = 0;
    switch (mt.getXMLNodeTypeAttribute(d.mode)) {
      case F::Node_Attribute: {
        xmlNodePtr read = nullptr;
        readAttribute(d, node, mt, declared, m.v, terms, &read);
        // Tells an absent attribute from a present one whose value is NULL or empty, which the
        // count alone may not show.
        if (!read) ++missing;
        break;
      }
      case F::Node_AnyAttribute: readAnyAttribute(d, node, mt, declared, m.v, terms); break;
      case F::Node_Element:
        // Other element members are not read: they keep their value.
        if (nestedMember(mt)) {
          last = d.deserialize(count, first, mt, ns, name, m.v, terms.memberNillable);
        } else if (listMember(mt)) {
          last = d.deserialize(count, first, mt, terms.elementNs, declared, m.v, terms.memberNillable);
        } else {
          // Leaves the switch before contentRead and status are touched, so the member has no
          // effect on the result.
          break;
        }
        contentRead = true;
        status += count;
        break;
      case F::Node_Base: failRead("ComplexType '%s': text nodes or any node not allowed", name);
      default: failRead("Unexpected XMLAnyNode '%s'", name);
    }
  }
  countChecks(d, status, expected, terms, name, "ComplexType", false);
  // This holds when all members are attributes and none was found: 2 attributes, both absent, give
  // 2 == 2. A single member of another kind keeps missing below n, and the test passes.
  if (missing == n && !type.hasAttribute(F::XML_Optional)) failRead("ComplexType '%s': no attributes found", name);
  // The content member returned the position it started from, so it moved past nothing. The caller
  // gets the element back with the count as summed, instead of 1 and the next element.
  if (contentRead && last == first) return node;
  status = 1;
  return qbxXmlNodeHelperGetNextElement(node);
}

// The value is the element's text, held by the base member; the remaining members may only be
// attributes. There is no count of child elements here, and status is what the base member
// reports.
xmlNodePtr readSimpleContent(int& status, XMLDeserializer& d, xmlNodePtr node, const F& type, const char* ns,
                             const char* name, FieldInterface& value, bool nillable) {
  if (!enter(status, d, node, type, name, value, nillable, "SimpleContent",
             "Simple Content '%s': xsi:type checking failed"))
    return node;
  ReadTerms terms(type, ns, node);
  MemberInterface members = type.getMemberInterface();
  for (int i = 0, n = type.getDimension(); i < n; ++i) {
    F mt = members.getTypeInterface(i);
    const char* declared = members.getName(i);
    Member m(value, i);
    int count = 0;
    switch (mt.getXMLNodeTypeAttribute(d.mode)) {
      case F::Node_Base: {
        MemberNames names(mt, declared, nullptr);
        // Only the first text child is handed over, and without a namespace, since text has none.
        d.deserialize(count, qbxXmlNodeHelperGetFirstChildText(node), mt, nullptr, names.xmlName, m.v,
                      terms.memberNillable);
        status += count;
        break;
      }
      case F::Node_Attribute: readAttribute(d, node, mt, declared, m.v, terms); break;
      case F::Node_AnyAttribute: readAnyAttribute(d, node, mt, declared, m.v, terms); break;
      default: failRead("Simple Content '%s': Simple Content cannot have element nodes", name);
    }
  }
  // The attribute check of countChecks is repeated here because its comparison of element counts
  // has no meaning for text content.
  if (terms.unexplained > 0 && d.mode == Literal && !d.implementation->ignoreUnknownAttributes)
    failRead("Simple Content '%s': more attributes as expected", name);
  return node;
}

// ---------------------------------------------------------------------------
// Choices and nested groups

// The selector of a choice: the first member with xmlselector; it receives
// the 1-based position (among all members) of the alternative read.
struct Selector {
  int index = -1;
  // Accepts one selector and returns true for it, which tells the caller not to treat that member
  // as an alternative. A second member with XML_Selector gets false and is handled as an ordinary
  // alternative.
  bool offer(const F& mt, int i) {
    if (!mt.hasAttribute(F::XML_Selector) || index >= 0) return false;
    index = i;
    return true;
  }
  // The final checks of every choice form: a selector of an integer type.
  void check(const F& type, const char* kind, const char* name) const {
    std::string prefix = std::string(kind) + " '%s': ";
    if (index < 0) failRead((prefix + "Choice has no selector").c_str(), name);
    int code = type.getMemberInterface().getTypeInterface(index).getType();
    if (code != F::TYPE_SMALLINT && code != F::TYPE_INTEGER)
      failRead((prefix + "Choice selector is not a SmallInt nor a Integer").c_str(), name);
  }
  // The position is assigned as decimal text, such as "3", so the same call serves an Integer and
  // a SmallInt.
  void store(const FieldInterface& record, int position) const {
    Member m(record, index);
    m.v.assignString(std::to_string(position).c_str());
  }
};

// Reads one alternative; false when it failed (its error is dropped, what
// it stored stays).
template <class Read>
bool tryAlternative(Read read) {
  // Catches codec errors of reading and nothing else; other exceptions go on to the caller. The
  // exception was thrown as a pointer, so it is deleted here.
  try {
    read();
    return true;
  } catch (XMLDeserializationException* e) {
    delete e;
    return false;
  }
}

// Tries the alternatives in declaration order against the child at the cursor, and the first that
// reads without an error is chosen. If none fits and unknown elements are ignored, the cursor
// moves to the next child and all members are tried again.
xmlNodePtr readChoice(int& status, XMLDeserializer& d, xmlNodePtr node, const F& type, const char* ns, const char* name,
                      FieldInterface& value, bool nillable) {
  if (!enter(status, d, node, type, name, value, nillable, "Choice", "Choice '%s': xsi:type checking failed")) return node;
  Terms terms(type, ns);
  xmlNodePtr cursor = qbxXmlNodeHelperGetFirstChildElement(node);
  int expected = qbxXmlNodeHelperGetChildElementCount(node);
  xmlNodePtr result = node;
  MemberInterface members = type.getMemberInterface();
  int n = type.getDimension();
  int chosen = 0, optional = 0;
  Selector selector;
  ReadTerms pass(type, ns, node);
  bool ignore = d.implementation->ignoreUnknownElements;
  while (true) {
    // Every pass reads the attributes again, so the balance must start afresh. With 2 declared
    // attributes, a second pass without this reset would end at -2 instead of 0, and the later
    // check could miss unclaimed ones.
    pass.unexplained = XMLHelper::RetrieveAttributeCount(node);
    pass.taken.clear();
    bool skip = false;
    chosen = 0;
    for (int i = 0; i < n; ++i) {
      F mt = members.getTypeInterface(i);
      if (selector.offer(mt, i)) continue;
      const char* declared = members.getName(i);
      F::XMLNodeType kind = mt.getXMLNodeTypeAttribute(d.mode);
      Member m(value, i);
      int count = 0;
      // Attribute members come before the test of chosen, because they are read whether or not an
      // alternative has been found.
      if (kind == F::Node_Attribute) {
        readAttribute(d, node, mt, declared, m.v, pass);
      } else if (kind == F::Node_AnyAttribute) {
        readAnyAttribute(d, node, mt, declared, m.v, pass);
      } else if (kind == F::Node_Base) {
        failRead("Choice '%s': text nodes not allowed in choices", name);
      } else if (chosen) {
        // Goes on rather than leaving the loop: attributes and the selector may be declared after
        // the chosen alternative.
        continue;
      } else if (kind == F::Node_Any) {
        if (tryAlternative([&] { d.deserialize(count, cursor, mt, terms.elementNs, declared, m.v, terms.memberNillable); })) {
          status += count;
          chosen = i + 1;
        }
      } else if (nestedMember(mt) || listMember(mt)) {
        // A nested group is read under the record's own ns and name, a list under its declared
        // name, just as in readSequence.
        bool nested = nestedMember(mt);
        xmlNodePtr r = nullptr;
        if (tryAlternative([&] {
              r = d.deserialize(count, cursor, mt, nested ? ns : terms.elementNs, nested ? name : declared, m.v,
                                terms.memberNillable);
            })) {
          result = r;
          status += count;
          chosen = i + 1;
        }
      } else {
        MemberNames names(mt, declared, terms.elementNs);
        if (cursor && XMLHelper::CheckNodeNameAndNamespace(qbxXmlNodeGetNamespaceURI(cursor),
                                                           qbxXmlNodeGetLocalName(cursor), names.ns, names.xmlName)) {
          xmlNodePtr r = nullptr;
          if (tryAlternative([&] {
                r = d.deserialize(count, target(d, cursor), mt, names.ns, names.xmlName, m.v, terms.memberNillable);
              })) {
            result = r;
            status += count;
            chosen = i + 1;
          }
        } else if (!optional && mt.hasAttribute(F::XML_Optional)) {
          // Keeps the first optional alternative whose element is not at the cursor. It is used
          // after the loop, and only if nothing was chosen.
          optional = i + 1;
        } else if (ignore) {
          skip = true;
        }
      }
    }
    // Another pass makes sense only if nothing was chosen, some alternative asked to skip, and
    // there is an element to skip.
    if (chosen || !skip || !cursor) break;
    cursor = qbxXmlNodeHelperGetNextSiblingElement(cursor);
    if (!cursor) break;
    // The next pass meets the selector member again and must be able to accept it. With the old
    // index kept, offer would return false and the selector would be tried as an alternative.
    selector = Selector();
  }
  selector.check(type, "Choice", name);
  if (pass.unexplained > 0 && !d.implementation->ignoreUnknownAttributes)
    failRead("Choice '%s': found more attributes as expected", name);
  // A choice stands for one child element, so a second one is refused unless unknown elements are
  // ignored.
  if (expected > 1 && !ignore) failRead("Choice '%s': found unexpected elements", name);
  if (chosen) {
    selector.store(value, chosen);
    status = 1;
    return result;
  }
  // No alternative is in the document, but one may be absent: the selector names it, and status 0
  // tells the caller that nothing was consumed.
  if (optional) {
    selector.store(value, optional);
    status = 0;
    return nullptr;
  }
  failRead("Choice '%s': Choice selector is not in a valid range", name);
}

// The node is the enclosing record's cursor, not an element owned by the choice, so there is no
// xsi:type or nil check. It may be null, in which case the named alternatives cannot match and the
// optional rules below decide.
xmlNodePtr readNestedChoice(int& status, XMLDeserializer& d, xmlNodePtr node, const F& type, const char* ns,
                            const char* name, FieldInterface& value, bool) {
  Terms terms(type, ns);
  xmlNodePtr cursor = node, result = nullptr;
  MemberInterface members = type.getMemberInterface();
  int n = type.getDimension();
  int chosen = 0, optional = 0;
  Selector selector;
  bool ignore = d.implementation->ignoreUnknownElements;
  while (true) {
    bool skip = false;
    // Ends once both the alternative and the selector are known. With members a, b and then the
    // selector, a match on a still lets the loop run to index 2, with b passed over.
    for (int i = 0; i < n && !(chosen && selector.index >= 0); ++i) {
      F mt = members.getTypeInterface(i);
      if (selector.offer(mt, i) || chosen) continue;
      const char* declared = members.getName(i);
      F::XMLNodeType kind = mt.getXMLNodeTypeAttribute(d.mode);
      if (kind != F::Node_Element && kind != F::Node_Any)
        failRead("Nested Choice '%s': Unsupported Node type (Only Element or Any node allowed)", name);
      Member m(value, i);
      int count = 0;
      if (kind == F::Node_Any) {
        xmlNodePtr r = nullptr;
        if (tryAlternative([&] { r = d.deserialize(count, cursor, mt, terms.elementNs, declared, m.v, terms.memberNillable); })) {
          status += count;
          // The alternative has consumed its element, so the enclosing record continues with the
          // sibling after it.
          result = r ? qbxXmlNodeHelperGetNextSiblingElement(r) : nullptr;
          chosen = i + 1;
        }
      } else if (nestedMember(mt) || listMember(mt)) {
        bool nested = nestedMember(mt);
        xmlNodePtr r = nullptr;
        if (tryAlternative([&] {
              r = d.deserialize(count, cursor, mt, nested ? ns : terms.elementNs, nested ? name : declared, m.v,
                                terms.memberNillable);
            })) {
          result = r;
          status += count;
          // A group or list can succeed without reading anything, for instance when it is
          // optional. It then does not count as chosen, and later alternatives still get their
          // turn.
          if (count > 0) chosen = i + 1;
        }
      } else {
        MemberNames names(mt, declared, terms.elementNs);
        if (cursor && XMLHelper::CheckNodeNameAndNamespace(qbxXmlNodeGetNamespaceURI(cursor),
                                                           qbxXmlNodeGetLocalName(cursor), names.ns, names.xmlName)) {
          xmlNodePtr r = nullptr;
          if (tryAlternative([&] { r = d.deserialize(count, cursor, mt, names.ns, names.xmlName, m.v, terms.memberNillable); })) {
            status += count;
            result = r ? qbxXmlNodeHelperGetNextSiblingElement(r) : nullptr;
            chosen = i + 1;
          }
        } else if (mt.hasAttribute(F::XML_Optional)) {
          m.v.setNull();
          // Overwritten by each further optional alternative that does not match, so the last one
          // is kept, whereas readChoice keeps the first.
          optional = i + 1;
        } else if (ignore) {
          skip = true;
        }
      }
    }
    if (chosen || !skip || !cursor) break;
    cursor = qbxXmlNodeHelperGetNextSiblingElement(cursor);
    if (!cursor) break;
    selector = Selector();
  }
  selector.check(type, "Nested Choice", name);
  if (chosen) {
    selector.store(value, chosen);
    status = 1;
    return result;
  }
  // The record's own XML_Optional goes before an optional alternative: the whole record becomes
  // NULL and no position is stored. The original node is returned, not the cursor, so elements
  // passed over in the search remain for the enclosing record.
  if (type.hasAttribute(F::XML_Optional)) {
    value.setNull();
    return node;
  }
  if (optional) {
    selector.store(value, optional);
    return node;
  }
  failRead("Nested Choice '%s': No XML Element matching one of the choice values", name);
}

// The element carries the record's own name whichever alternative was written, so the name cannot
// tell them apart. The choice is made by comparing the type of the node with the XML_Type and
// XML_TypeNamespace of each member.
xmlNodePtr readInheritedChoice(int& status, XMLDeserializer& d, xmlNodePtr node, const F& type, const char* ns,
                               const char* name, FieldInterface& value, bool) {
  if (!node) {
    if (!type.hasAttribute(F::XML_Optional)) failRead("Inherited Choice '%s': Choice not found", name);
    value.setNull();
    return nullptr;
  }
  // Noted in advance, but it counts only after no alternative matched. A nil element whose type
  // fits a member is therefore read as that member.
  bool nil = XMLDeserializer::readNil(node) != 0;
  bool memberNillable = type.hasAttribute(F::XML_ElementNillable);
  xmlNodePtr cursor = node, result = nullptr;
  MemberInterface members = type.getMemberInterface();
  int n = type.getDimension();
  int chosen = 0;
  Selector selector;
  bool ignore = d.implementation->ignoreUnknownElements;
  while (true) {
    bool skip = false;
    for (int i = 0; i < n && !(chosen && selector.index >= 0); ++i) {
      F mt = members.getTypeInterface(i);
      if (selector.offer(mt, i) || chosen) continue;
      F::XMLNodeType kind = mt.getXMLNodeTypeAttribute(d.mode);
      if (kind != F::Node_Element && kind != F::Node_Any)
        failRead("Inherited Choice '%s': Unsupported Node type (Only Element or Any node allowed)", name);
      if (XMLHelper::CheckNodeTypeNameAndNamespace(cursor, mt.getXMLNamedAttribute(F::XML_TypeNamespace, nullptr),
                                                   mt.getXMLNamedAttribute(F::XML_Type, nullptr))) {
        Member m(value, i);
        int count = 0;
        xmlNodePtr r = nullptr;
        // Read under the record's ns and name, the counterpart of what choice writes when
        // inherited is set.
        if (tryAlternative([&] { r = d.deserialize(count, cursor, mt, ns, name, m.v, memberNillable); })) {
          // The element read is consumed: the enclosing reader goes on after it.
          result = r ? qbxXmlNodeHelperGetNextSiblingElement(r) : nullptr;
          status += count;
          chosen = i + 1;
        }
      } else if (ignore) {
        skip = true;
      }
    }
    if (chosen || !skip || !cursor) break;
    cursor = qbxXmlNodeHelperGetNextSiblingElement(cursor);
    if (!cursor) break;
    selector = Selector();
  }
  selector.check(type, "Inherited Choice", name);
  if (chosen) {
    selector.store(value, chosen);
    status = 1;
    return result;
  }
  if (type.hasAttribute(F::XML_Optional)) {
    value.setNull();
    return node;
  }
  if (nil && type.hasAttribute(F::XML_Nillable)) {
    value.setNull();
    // Position 0 matches no member, since alternatives are numbered from 1, and so marks a choice
    // that was present but nil.
    selector.store(value, 0);
    status = 1;
    return node;
  }
  failRead("Inherited Choice '%s': No XML Element matching one of the choice values", name);
}

// The first missing required member of a nested group, remembered until the
// group knows whether it consumed anything; it replaces any later error.
struct Remembered {
  // Owned until it is thrown. If the group turns out to be absent or fails with another error, the
  // destructor deletes it.
  XMLDeserializationException* error = nullptr;
  ~Remembered() { delete error; }
  void remember(const char* format, const char* name, const char* member) {
    if (!error) error = new XMLDeserializationException(XMLCodecError, format, name, member);
  }
  // Takes ownership of arising: it is either thrown on or deleted in favour of the remembered
  // error, which came first and is often the cause of the later one.
  [[noreturn]] void rethrow(XMLDeserializationException* arising) {
    if (!error) throw arising;
    delete arising;
    XMLDeserializationException* e = error;
    error = nullptr;
    throw e;
  }
  void throwIfAny() {
    if (!error) return;
    XMLDeserializationException* e = error;
    // The pointer is cleared before the throw, because the destructor runs during unwinding and
    // would otherwise delete the exception in flight.
    error = nullptr;
    throw e;
  }
};

// Reads its members from the enclosing record's cursor in declaration order and returns the first
// element it did not consume. Whether a missing required member is an error depends on whether
// anything else of the group was found, so that decision waits until all members were tried.
xmlNodePtr readNestedSequence(int& status, XMLDeserializer& d, xmlNodePtr node, const F& type, const char* ns,
                              const char* name, FieldInterface& value, bool) {
  if (!node) {
    XMLRecord::checkOptional("NestedSequence", d, node, type, name, value);
    return nullptr;
  }
  Terms terms(type, ns);
  xmlNodePtr cursor = node;
  // Counts the members that may be missing and were. If it reaches n, an empty group is a valid
  // NULL even when the type is not optional.
  int absent = 0;
  Remembered remembered;
  MemberInterface members = type.getMemberInterface();
  int n = type.getDimension();
  bool ignore = d.implementation->ignoreUnknownElements;
  try {
    for (int i = 0; i < n; ++i) {
      F mt = members.getTypeInterface(i);
      const char* declared = members.getName(i);
      Member m(value, i);
      int count = 0;
      switch (mt.getXMLNodeTypeAttribute(d.mode)) {
        case F::Node_Any:
          d.deserialize(count, cursor, mt, terms.elementNs, declared, m.v, terms.memberNillable);
          status += count;
          if (cursor) cursor = qbxXmlNodeHelperGetNextSiblingElement(cursor);
          if (count == 0 && mt.hasAttribute(F::XML_Optional)) ++absent;
          break;
        case F::Node_Element: {
          while (cursor && ignore && !d.checkRecord(type, i, cursor, terms.elementNs))
            cursor = qbxXmlNodeHelperGetNextSiblingElement(cursor);
          if (nestedMember(mt)) {
            cursor = d.deserialize(count, cursor, mt, ns, name, m.v, terms.memberNillable);
            status += count;
            if (count == 0 && mt.hasAttribute(F::XML_Optional)) ++absent;
            break;
          }
          if (listMember(mt)) {
            cursor = d.deserialize(count, cursor, mt, terms.elementNs, declared, m.v, terms.memberNillable);
            status += count;
            // A list without items counts as absent even without XML_Optional, since zero items is
            // a valid list. This matches the exemption for dynamic arrays when a NULL group is
            // written.
            if (count == 0) ++absent;
            break;
          }
          MemberNames names(mt, declared, terms.elementNs);
          if (cursor && XMLHelper::CheckNodeNameAndNamespace(qbxXmlNodeGetNamespaceURI(cursor),
                                                             qbxXmlNodeGetLocalName(cursor), names.ns, names.xmlName)) {
            d.deserialize(count, target(d, cursor), mt, names.ns, names.xmlName, m.v, terms.memberNillable);
            status += count;
            cursor = qbxXmlNodeHelperGetNextSiblingElement(cursor);
          } else if (mt.hasAttribute(F::XML_Optional)) {
            m.v.setNull();
            ++absent;
          } else {
            // Take required members a and b with the cursor on c. Neither is found, so an optional
            // group is just absent and a is no error. With the cursor on b, status becomes
            // positive and the missing a is reported.
            remembered.remember("Nested Sequence '%s': element '%s' not found", name, names.xmlName);
          }
          break;
        }
        default: failRead("Nested Sequence '%s': Nested Sequences support only element nodes", name);
      }
    }
  } catch (XMLDeserializationException* e) {
    remembered.rethrow(e);
  }
  // Something was consumed, so the group is present and must be complete; a remembered error is
  // thrown now.
  if (status > 0) {
    remembered.throwIfAny();
    return cursor;
  }
  // Nothing was consumed, so the original node goes back, not the cursor, which may have moved
  // over ignored elements that the enclosing record has yet to judge.
  if (type.hasAttribute(F::XML_Optional) || absent == n) {
    value.setNull();
    return node;
  }
  failRead("Nested Sequence '%s': Nested Sequence not found", name);
}

// Whether b comes after a among the element siblings.
bool follows(xmlNodePtr a, xmlNodePtr b) {
  // Walks forward from a, so the result is false when b is a itself, stands before it, or when a
  // is null. The cost grows with the number of siblings.
  for (xmlNodePtr e = a ? qbxXmlNodeHelperGetNextSiblingElement(a) : nullptr; e; e = qbxXmlNodeHelperGetNextSiblingElement(e))
    if (e == b) return true;
  return false;
}

// Looks up each member by name among the siblings, so they may come in any order. Missing members
// are handled as in readNestedSequence: remembered first, and thrown only if another part of the
// group was read.
xmlNodePtr readNestedAll(int& status, XMLDeserializer& d, xmlNodePtr node, const F& type, const char* ns,
                         const char* name, FieldInterface& value, bool) {
  if (!node) {
    XMLRecord::checkOptional("NestedAll", d, node, type, name, value);
    return nullptr;
  }
  Terms terms(type, ns);
  xmlNodePtr last = nullptr;
  int absent = 0;
  Remembered remembered;
  MemberInterface members = type.getMemberInterface();
  int n = type.getDimension();
  try {
    for (int i = 0; i < n; ++i) {
      F mt = members.getTypeInterface(i);
      if (mt.getXMLNodeTypeAttribute(d.mode) != F::Node_Element)
        failRead("Nested All '%s': only element nodes are allowed", name);
      MemberNames names(mt, members.getName(i), terms.elementNs);
      Member m(value, i);
      xmlNodePtr found = XMLHelper::GetSiblingElementByName(node, names.ns, names.xmlName);
      if (found) {
        int count = 0;
        d.deserialize(count, target(d, found), mt, names.ns, names.xmlName, m.v, terms.memberNillable);
        status += count;
        // Keeps the match furthest along in the document, not the one read last. For members a, b
        // and the document order b, a, the read of b does not replace a, and the enclosing record
        // continues after a. Continuing after b would offer a again.
        if (!last || follows(last, found)) last = found;
      } else if (mt.hasAttribute(F::XML_Optional)) {
        m.v.setNull();
        ++absent;
      } else {
        remembered.remember("Nested All '%s': element '%s' not found", name, names.xmlName);
      }
    }
  } catch (XMLDeserializationException* e) {
    remembered.rethrow(e);
  }
  if (status > 0) {
    remembered.throwIfAny();
    return last ? qbxXmlNodeHelperGetNextSiblingElement(last) : nullptr;
  }
  // The same rule as in the nested sequence, but only optional members add to absent here, so a
  // missing member without XML_Optional makes a required group fail.
  if (type.hasAttribute(F::XML_Optional) || absent == n) {
    value.setNull();
    return node;
  }
  failRead("Nested All '%s': Nested All not found", name);
}

}  // namespace

// Returns 1 when the node is absent and the value was set to NULL, and 0 when there is a node to
// read. An absent node of a type that is not optional throws.
int XMLRecord::checkOptional(const char* label, XMLDeserializer&, xmlNodePtr node, const FieldTypeInterface& type,
                             const char* name, const FieldInterface& constValue) {
  if (node) return 0;
  if (!type.hasAttribute(F::XML_Optional))
    throw new XMLDeserializationException(XMLCodecError, "CheckOptional '%s': %s not found", name, label);
  FieldInterface value = constValue;
  value.setNull();
  return 1;
}

xmlNodePtr XMLRecord::deserialize(int& status, XMLDeserializer& d, xmlNodePtr node, const FieldTypeInterface& type,
                                  const char* ns, const char* name, const FieldInterface& constValue, bool nillable) {
  // The readers add to status and leave it alone when a value is absent, so it must be 0 before
  // any of them runs.
  status = 0;
  // The readers take a non-const handle, so they are given this local copy of the const one.
  FieldInterface value = constValue;
  switch (type.getXSNodeTypeAttribute(d.mode)) {
    case XS_Sequence: return readSequence(status, d, node, type, ns, name, value, nillable);
    case XS_All: return readAll(status, d, node, type, ns, name, value, nillable);
    case XS_ComplexType: return readComplexType(status, d, node, type, ns, name, value, nillable);
    case XS_SimpleContent: return readSimpleContent(status, d, node, type, ns, name, value, nillable);
    case XS_Choice: return readChoice(status, d, node, type, ns, name, value, nillable);
    case XS_NestedChoice: return readNestedChoice(status, d, node, type, ns, name, value, nillable);
    case XS_InheritedChoice: return readInheritedChoice(status, d, node, type, ns, name, value, nillable);
    case XS_NestedSequence: return readNestedSequence(status, d, node, type, ns, name, value, nillable);
    case XS_NestedAll: return readNestedAll(status, d, node, type, ns, name, value, nillable);
    default:
      throw new XMLDeserializationException(XMLCodecError, "Unsupported XML deserialization for '%s'", name);
  }
}

}  // namespace webservice
