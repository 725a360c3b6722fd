// DOM codec of records, writing half: every record form (sequence, all,
// simpleContent, their nested variants, choices, complexType, inherited
// choice, WS-Addressing endpoint reference) by the type's record form.
//
// Members go back through the driver in one pass in declaration order: DOM
// attributes can be added to an element at any time, so no attribute pass
// is needed. An inherited choice writes its selected member under the
// record's own name, as the StAX serializer does, so the two roads write
// the same document.
#include <cstdlib>
#include <string>

#include "QbxXmlNode.h"
#include "XMLComplexType.h"
#include "XMLExceptions.h"
#include "XMLHelper.h"
#include "XMLSerializer.h"

void nwxNotBuiltCodec(const char* name);

namespace webservice {

namespace {

using F = FieldTypeInterface;

[[noreturn]] void fail(const char* format, const char* name) {
  throw new XMLSerializationException(XMLCodecError, format, name);
}

struct Member {
  Member(const FieldInterface& record, int i) : v(record.createRecordMember(i)) {}
  ~Member() { v.destroy(); }
  Member(const Member&) = delete;
  Member& operator=(const Member&) = delete;
  FieldInterface v;
};

// The namespaces and nillable default the members of a record type take.
struct Terms {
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

xmlNodePtr sequenceOrAll(XMLSerializer& s, xmlNodePtr parent, const char* ns, const char* name, const F& type,
                         const FieldInterface& value, bool nested, bool nillableDefault) {
  int n = type.getDimension();
  if (RunnerInterface::IsNull(value)) {
    if (!nested) return nullRecord(s, parent, ns, name, type, nillableDefault, "SequenceOrAll");
    bool rpc = s.style == RPC && s.depth == 1;
    F::XMLAttribute rule = type.getNillableOrOptionalAttribute(nillableDefault);
    if (rule == F::XML_Optional && !rpc) return nullptr;
    if (rule == F::XML_Nillable || rpc) return s.nilElement(parent, ns, name, type);
    MemberInterface members = type.getMemberInterface();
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

xmlNodePtr choice(XMLSerializer& s, xmlNodePtr parent, const char* ns, const char* name, const F& type,
                  const FieldInterface& value, bool nested, bool inherited, bool nillableDefault) {
  if (RunnerInterface::IsNull(value)) return nullRecord(s, parent, ns, name, type, nillableDefault, "Choice");
  Terms terms(type, ns);
  xmlNodePtr element = nested ? parent : newElement(s, parent, ns, name, type);
  int n = type.getDimension();
  MemberInterface members = type.getMemberInterface();
  int selector = -1;
  for (int i = 0; i < n && selector < 0; ++i)
    if (members.getTypeInterface(i).hasAttribute(F::XML_Selector)) selector = i;
  if (selector < 0) fail("Choice '%s': no selector found", name);
  F st = members.getTypeInterface(selector);
  if (st.getType() != F::TYPE_SMALLINT && st.getType() != F::TYPE_INTEGER)
    fail("Choice '%s': selector must be an Integer or a SmallInt", name);
  long v;
  {
    Member m(value, selector);
    char text[128];
    if (m.v.isNull() || !m.v.toString(text, sizeof text)) fail("Choice '%s': invalid data in selector", name);
    v = std::strtol(text, nullptr, 10);
  }
  if (v < 1 || v > n || v == selector + 1) fail("Choice '%s': invalid value in selector", name);
  if (!nested)
    for (int i = 0; i < n; ++i) {
      F::XMLNodeType kind = members.getTypeInterface(i).getXMLNodeTypeAttribute(s.mode);
      if (kind == F::Node_Attribute || kind == F::Node_AnyAttribute)
        writeMember(s, element, type, value, i, terms, name, false);
    }
  int chosen = static_cast<int>(v) - 1;
  Member m(value, chosen);
  // The inherited choice's member stands for the record itself.
  const char* memberName = inherited ? name : members.getName(chosen);
  const char* memberNs = inherited ? ns : terms.elementNs;
  xmlNodePtr written = s.serialize(element, memberNs, memberName, m.v, terms.memberNillable);
  if (!nested) return element;
  return parent ? parent : written;
}

xmlNodePtr complexType(XMLSerializer& s, xmlNodePtr parent, const char* ns, const char* name, const F& type,
                       const FieldInterface& value, bool nillableDefault) {
  if (RunnerInterface::IsNull(value)) return nullRecord(s, parent, ns, name, type, nillableDefault, "ComplexType");
  Terms terms(type, ns);
  xmlNodePtr element = newElement(s, parent, ns, name, type);
  for (int i = 0, n = type.getDimension(); i < n; ++i) writeMember(s, element, type, value, i, terms, name, true);
  return element;
}

xmlNodePtr endpointReference(XMLSerializer& s, xmlNodePtr parent, const char* ns, const char* name, const F& type,
                             const FieldInterface& value) {
  const char* outerName = type.getXMLNamedAttribute(F::XML_Name, name);
  const char* outerNs = type.getXMLNamedAttribute(F::XML_Namespace, ns);
  xmlNodePtr element = s.createDOMElement(parent, outerNs, outerName);
  if (!element) fail("Record '%s': element cannot be created", name);
  xmlNodePtr ret = s.createDOMElement(element, s.style == RPC && s.depth == 1 ? nullptr : outerNs, "return");
  if (!ret) fail("Record '%s': element cannot be created", name);
  int n = type.getDimension();
  struct Depth {
    XMLSerializer& s;
    explicit Depth(XMLSerializer& s) : s(s) { s.depth++; }
    ~Depth() { s.depth--; }
  } depth(s);
  if (n >= 1) {
    Member address(value, 0);
    if (!address.v.isNull())
      s.serialize(ret, xml_ns_wsa, "Address", address.v, false);
    else if (s.host)
      s.createHostDOMText(s.createDOMElement(ret, xml_ns_wsa, "Address"));
  }
  static const char* const kGroups[2] = {"ReferenceParameters", "Metadata"};
  for (int g = 1; g <= 2 && g < n; ++g) {
    xmlNodePtr group = s.createDOMElement(ret, xml_ns_wsa, kGroups[g - 1]);
    Member m(value, g);
    F gt = m.v.getTypeInterface();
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

xmlNodePtr XMLRecord::deserialize(int& status, XMLDeserializer&, xmlNodePtr node, const FieldTypeInterface&,
                                  const char*, const char*, const FieldInterface&, bool) {
  status = 0;
  nwxNotBuiltCodec("webservice::XMLRecord::deserialize");
  return node;
}

}  // namespace webservice
