// StAX serializer, records: the record forms (sequence, all, simpleContent,
// their nested variants, choices, complexType, inherited choice and the
// WS-Addressing endpoint reference), over the shared steps of
// StaxSerializer.cpp.
#include <cstdlib>
#include <cstring>

#include "Dictionnary.h"
#include "QbxXml.h"
#include "StaxSerializer.h"
#include "XMLHelper.h"
#include "webservice/WSSessionReference.h"

namespace webservice {

namespace {

using F = FieldTypeInterface;

bool isArray(int code) { return code == F::TYPE_DYNAMIC_ARRAY || code == F::TYPE_STATIC_ARRAY; }

// Owns one member handle for the length of a scope. The destructor calls destroy on every way out,
// including the early error returns, and copying is deleted so that one handle is not destroyed
// twice.
struct View {
  explicit View(FieldInterface f) : v(f) {}
  ~View() { v.destroy(); }
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  FieldInterface v;
};

// The two passes over a record divide its members by this test: members that meet it are written
// in the first pass, and the second pass skips them.
bool isAttributeKind(F::XMLNodeType n) { return n == F::Node_Attribute || n == F::Node_AnyAttribute; }

// The record terms of a record type with its resolved namespace.
struct Terms {
  // Members take the record's own element namespace first, then its type namespace, then the one
  // handed in by the caller. The attribute namespace has no such chain and falls back to null.
  const char* elementNs;
  const char* attributeNs;
  bool memberNillable;
  Terms(const FieldTypeInfo& t, const char* ns)
      : elementNs(t.named(F::XML_ElementNamespace, t.named(F::XS_TypeNamespace, ns))),
        attributeNs(t.named(F::XML_AttributeNamespace, nullptr)),
        memberNillable(t.has(F::XML_ElementNillable)) {}
};

}  // namespace

int StaxSerializer::serializeRecord(const Type& type, const Value& value, const char* name, const char* ns,
                                    bool nillableDefault) {
  // The form is asked for Literal whatever _style holds. Nested forms share the method of their
  // plain form and differ only in the flag, which decides whether the record gets an element of
  // its own.
  switch (type.recordForm(Literal)) {
    case XS_Sequence:
    case XS_All:
    case XS_SimpleContent: return serializeSequenceOrAll(type, value, name, ns, false, nillableDefault);
    case XS_NestedAll:
    case XS_NestedSequence: return serializeSequenceOrAll(type, value, name, ns, true, nillableDefault);
    case XS_Choice: return serializeChoice(type, value, name, ns, false, nillableDefault);
    case XS_NestedChoice: return serializeChoice(type, value, name, ns, true, nillableDefault);
    case XS_ComplexType: return serializeComplexType(type, value, name, ns, nillableDefault);
    case XS_InheritedChoice: return serializeInheritedChoice(type, value, name, ns, nillableDefault);
    case XS_W3CEndpointReference: return serializeW3CEndpointReference(type, value, name, ns, nillableDefault);
    default: return setErrorMsg("Unsupported XML feature");
  }
}

// First pass for one member: attributes land on the open start tag, and the
// namespaces of an array's items are declared there once.
int StaxSerializer::memberPass1(const Type& type, const Value& value, int i, const char* attributeNs) {
  const Type& mt = _types.member(type, i);
  if (isAttributeKind(mt.nodeType(Literal))) {
    View m(value.createRecordMember(i));
    // A result of 0, meaning nothing was written, is folded into 1, because the callers of this
    // pass only need to tell failure from success.
    return serialize(mt, m.v, type.type.getMemberInterface().getName(i), attributeNs, false) == -1 ? -1 : 1;
  }
  // The array's items are not written here. Both the element namespace and the type namespace of
  // the item type are declared while the record's start tag is still open, so the items need not
  // each repeat them.
  if (isArray(mt.code)) {
    const Type& element = _types.element(mt);
    if (element.nodeType(Literal) != F::Node_Any) {
      declareMissing(element.named(F::XML_Namespace, nullptr));
      declareMissing(element.named(F::XS_TypeNamespace, nullptr));
    }
  }
  return 1;
}

namespace {

// Runs the second pass: element, base and any members in order.
template <class Write>
int secondPass(FieldTypeInfoCache& types, const FieldTypeInfo& type, Write write) {
  // The writer callback may return 0 for a member that left nothing behind, and the loop goes on.
  // Only -1 stops it, so members after a failed one are not attempted.
  int n = type.dimension;
  for (int i = 0; i < n; i++) {
    if (isAttributeKind(types.member(type, i).nodeType(Literal))) continue;
    if (write(i) == -1) return -1;
  }
  return 1;
}

}  // namespace

// A plain record opens its element, sends each member through the first pass, writes the other
// members in the second and closes the element. A nested record runs the same two passes without
// opening or closing anything, so its members land in the element that encloses it.
int StaxSerializer::serializeSequenceOrAll(const Type& type, const Value& value, const char* name, const char* ns,
                                           bool nested, bool nillableDefault) {
  const char* rname = type.named(F::XML_Name, name);
  const char* rns = type.named(F::XML_Namespace, ns);
  int n = type.dimension;
  MemberInterface members = type.type.getMemberInterface();
  if (value.isNull()) {
    if (!nested) return nullRule(type, nillableDefault, rname, rns, "Sequence '%s': Sequence cannot be null");
    // The order of these tests matters for a null nested record. Optional writes nothing, except
    // in RPC style at depth 1, where a nil element is written even for an optional record.
    // Nillable also gives a nil element. Whatever remains is decided by the members.
    F::XMLAttribute a = type.nillableOrOptional(nillableDefault);
    if (a == F::XML_Optional && !(_style == RPC && _depth == 1)) return 0;
    if (a == F::XML_Nillable || (_style == RPC && _depth == 1)) return writeNil(type, rname, rns);
    // With neither attribute applying, a null nested record is accepted only if each member could
    // itself be absent. An optional member plus a dynamic array returns 0, while one more required
    // integer member makes it an error.
    for (int i = 0; i < n; i++) {
      const Type& mt = _types.member(type, i);
      if (!mt.has(F::XML_Optional) && mt.code != F::TYPE_DYNAMIC_ARRAY)
        return setErrorMsg("Nested Sequence '%s': Nested Sequence cannot be null", rname);
    }
    return 0;
  }
  Terms terms(type, rns);
  // The xsi:type is an attribute, so it has to be set before a member writes content and closes
  // the start tag.
  if (!nested && (openElement(rname, rns, false) < 0 || setXSIType(type) < 0)) return -1;
  // This loop finishes before any element is written, so the order of declaration does not matter.
  // For a record with element a followed by attribute b, b is written here and a in the second
  // pass.
  for (int i = 0; i < n; i++)
    if (memberPass1(type, value, i, terms.attributeNs) < 0) return -1;
  if (secondPass(_types, type, [&](int i) {
        View m(value.createRecordMember(i));
        return serialize(_types.member(type, i), m.v, members.getName(i), terms.elementNs, terms.memberNillable);
      }) < 0)
    return -1;
  if (!nested && !qbxXmlStaxWriterEndElement(_writer)) return writerError();
  return 1;
}

// The selector's value v, 1 <= v <= count and v != own position, or -1 with
// the kind's message.
int StaxSerializer::selectorValue(const Type& memberType, const Value& member, int count, int own, const char* kind,
                                  const char* name) {
  // The '%s' stays in the prefix on purpose: the finished text is used as a format, and
  // setErrorMsg fills in the name.
  std::string prefix = std::string(kind) + " '%s': ";
  int code = memberType.code;
  if (code != F::TYPE_SMALLINT && code != F::TYPE_INTEGER)
    return setErrorMsg((prefix + "selector must be an Integer or a SmallInt").c_str(), name);
  char text[128];
  if (member.isNull() || !member.toString(text, sizeof text)) return setErrorMsg((prefix + "invalid data in selector").c_str(), name);
  // Text without leading digits converts to 0, which the lower bound then refuses. Positions count
  // from 1, so in a record of 4 members whose selector comes first, own is 1 and the accepted
  // values are 2, 3 and 4.
  long v = std::strtol(text, nullptr, 10);
  if (v < 1 || v > count || v == own) return setErrorMsg((prefix + "invalid value in selector").c_str(), name);
  return static_cast<int>(v);
}

// The selector member picks by position the one element member to write. The selector's own value
// is read but not written, and element members that were not selected are left out without an
// error.
int StaxSerializer::serializeChoice(const Type& type, const Value& value, const char* name, const char* ns, bool nested,
                                    bool nillableDefault) {
  const char* rname = type.named(F::XML_Name, name);
  const char* rns = type.named(F::XML_Namespace, ns);
  if (value.isNull())
    return nullRule(type, nillableDefault, rname, rns,
                    nested ? "Simple Choice '%s': Simple Choice cannot be null" : "Choice '%s': Choice cannot be null");
  Terms terms(type, rns);
  int n = type.dimension;
  MemberInterface members = type.type.getMemberInterface();
  if (!nested && (openElement(rname, rns, false) < 0 || setXSIType(type) < 0)) return -1;
  // Zero can stand for "no selector seen" because selectorValue accepts nothing below 1.
  int selected = 0;
  for (int i = 0; i < n; i++) {
    const Type& mt = _types.member(type, i);
    if (mt.has(F::XML_Selector)) {
      View m(value.createRecordMember(i));
      int v = selectorValue(mt, m.v, n, i + 1, "Choice", name);
      if (v < 0) return -1;
      selected = v;
      // A nested choice has no start tag of its own and so runs no first pass, which leaves
      // nothing to do after the selector. A plain choice must go on, since attributes may be
      // declared after the selector.
      if (nested) break;
    } else if (!nested && memberPass1(type, value, i, terms.attributeNs) < 0) {
      return -1;
    }
  }
  if (!selected) return setErrorMsg("Choice '%s': no selector found", name);
  // The selector counts from 1 and members from 0, so a value of 3 picks the member at index 2.
  const Type& st = _types.member(type, selected - 1);
  F::XMLNodeType node = st.nodeType(Literal);
  if (node == F::Node_Attribute) return setErrorMsg("Choice '%s': selection cannot be a XMLAttribute", rname);
  if (node == F::Node_AnyAttribute) return setErrorMsg("Choice '%s': selection cannot be a XMLAnyAttribute", rname);
  {
    View m(value.createRecordMember(selected - 1));
    if (serialize(st, m.v, members.getName(selected - 1), terms.elementNs, terms.memberNillable) == -1) return -1;
  }
  if (!nested && !qbxXmlStaxWriterEndElement(_writer)) return writerError();
  return 1;
}

// No element is opened for the record itself. The selected member is written in its place and
// receives the record's name and namespace as its defaults, instead of its own member name.
int StaxSerializer::serializeInheritedChoice(const Type& type, const Value& value, const char* name, const char* ns,
                                             bool nillableDefault) {
  const char* rname = type.named(F::XML_Name, name);
  const char* rns = type.named(F::XML_Namespace, ns);
  if (value.isNull()) return nullRule(type, nillableDefault, rname, rns, "InheritedChoice '%s': cannot be null");
  int n = type.dimension;
  int sel = -1;
  // The condition on sel ends the search at the first selector found.
  for (int i = 0; i < n && sel < 0; i++)
    if (_types.member(type, i).has(F::XML_Selector)) sel = i;
  if (sel < 0) return setErrorMsg("InheritedChoice '%s': no selector found", name);
  int v;
  {
    View m(value.createRecordMember(sel));
    v = selectorValue(_types.member(type, sel), m.v, n, sel + 1, "InheritedChoice", name);
  }
  if (v < 0) return -1;
  const Type& st = _types.member(type, v - 1);
  F::XMLNodeType node = st.nodeType(Literal);
  if (node == F::Node_Attribute) return setErrorMsg("InheritedChoice '%s': selection cannot be a XMLAttribute", rname);
  if (node == F::Node_AnyAttribute)
    return setErrorMsg("InheritedChoice '%s': selection cannot be a XMLAnyAttribute", rname);
  View m(value.createRecordMember(v - 1));
  // Nillability comes from the record's element setting, as it does for the members of the other
  // forms. A selection that writes nothing still counts as success.
  return serialize(st, m.v, rname, rns, type.has(F::XML_ElementNillable)) == -1 ? -1 : 1;
}

int StaxSerializer::serializeComplexType(const Type& type, const Value& value, const char* name, const char* ns,
                                         bool nillableDefault) {
  const char* rname = type.named(F::XML_Name, name);
  const char* rns = type.named(F::XML_Namespace, ns);
  if (value.isNull()) return nullRule(type, nillableDefault, rname, rns, "ComplexType '%s': cannot be null");
  Terms terms(type, rns);
  int n = type.dimension;
  MemberInterface members = type.type.getMemberInterface();
  bool elements = false;
  // Whether the element will have content must be known before it is opened, because openElement
  // takes that as an argument. One member of kind Node_Element is enough to settle it.
  for (int i = 0; i < n && !elements; i++)
    elements = _types.member(type, i).nodeType(Literal) == F::Node_Element;
  if (openElement(rname, rns, !elements) < 0 || setXSIType(type) < 0) return -1;
  for (int i = 0; i < n; i++)
    if (memberPass1(type, value, i, terms.attributeNs) < 0) return -1;
  // An element opened as empty gets no end call. Its attributes were already added by the first
  // pass, so nothing remains to be written.
  if (!elements) return 1;
  if (secondPass(_types, type, [&](int i) {
        View m(value.createRecordMember(i));
        return serialize(_types.member(type, i), m.v, members.getName(i), terms.elementNs, terms.memberNillable);
      }) < 0)
    return -1;
  if (!qbxXmlStaxWriterEndElement(_writer)) return writerError();
  return 1;
}

// Members are taken by position: 0 is the address, 1 the reference parameters, 2 the metadata.
// They are written inside two elements, the named one and a "return" within it, which are closed
// together at the end.
int StaxSerializer::serializeW3CEndpointReference(const Type& type, const Value& value, const char* name,
                                                  const char* ns, bool) {
  const char* rname = type.named(F::XML_Name, name);
  const char* rns = type.named(F::XML_Namespace, ns);
  if (openElement(rname, rns, false) < 0) return -1;
  const char* innerNs = (_style == RPC && _depth == 1) ? nullptr : rns;
  if (openElement("return", innerNs, false) < 0) return -1;
  // Raised for the content of "return", so that the special cases for RPC style at depth 1 do not
  // apply to the members. It is lowered again once both elements are closed.
  _depth++;
  int n = type.dimension;
  const xmlChar* wsa = X(xml_ns_wsa);
  if (n >= 1) {
    View address(value.createRecordMember(0));
    // An address held by the record wins over the one given to init. If neither exists, no Address
    // element is written.
    if (!address.v.isNull()) {
      if (serialize(_types.member(type, 0), address.v, "Address", xml_ns_wsa, false) == -1) return -1;
    } else if (_hasWsaToAddress) {
      if (bindMissing(xml_ns_wsa) < 0) return -1;
      if (!qbxXmlStaxWriterStartElementNS(_writer, wsa, X("Address")) ||
          !qbxXmlStaxWriterCharacters(_writer, reinterpret_cast<const xmlChar*>(_wsaToAddress.c_str())) ||
          !qbxXmlStaxWriterEndElement(_writer))
        return writerError();
    }
  }
  static const char* const kGroups[] = {"ReferenceParameters", "Metadata"};
  // Groups exist only as far as the record has members: with n equal to 2, ReferenceParameters is
  // written and Metadata is not.
  for (int g = 1; g <= 2 && g < n; g++) {
    if (bindMissing(xml_ns_wsa) < 0) return -1;
    if (!qbxXmlStaxWriterStartElementNS(_writer, wsa, X(kGroups[g - 1]))) return writerError();
    const Type& group = _types.member(type, g);
    View record(value.createRecordMember(g));
    // Sealing applies to the reference parameters alone, and only when the session matches this
    // record type. The continue keeps the same values from also being written by the plain loop
    // below.
    if (g == 1 && _session && _session->matches(type.type)) {
      if (writeSealedReferenceParameters(record.v) < 0) return -1;
      if (!qbxXmlStaxWriterEndElement(_writer)) return writerError();
      continue;
    }
    // A group member that is not a record counts as having no members, so its element is written
    // without content.
    int k = group.code == F::TYPE_RECORD ? group.dimension : 0;
    MemberInterface inner = group.type.getMemberInterface();
    for (int i = 0; i < k; i++) {
      View m(record.v.createRecordMember(i));
      if (serialize(_types.member(group, i), m.v, inner.getName(i), rns, false) == -1) return -1;
    }
    if (!qbxXmlStaxWriterEndElement(_writer)) return writerError();
  }
  if (!qbxXmlStaxWriterEndElement(_writer) || !qbxXmlStaxWriterEndElement(_writer)) return writerError();
  _depth--;
  return 1;
}

// The reference parameters of the session of the service being answered:
// each value as its sealed text, in the element name and namespace under
// which the service takes it back. A value that cannot be sealed fails the
// response; it is never written plain.
int StaxSerializer::writeSealedReferenceParameters(const Value& params) {
  // The count, names and namespace come from the session and the values from the record, paired by
  // index. The record's members must therefore stand in the same order as the session's names.
  for (int i = 0, n = _session->count(); i < n; i++) {
    View member(params.createRecordMember(i));
    VxmBuffer<char> sealed;
    // Sealing comes before the element is opened, so a value that fails leaves no start tag of its
    // own in the output.
    if (!WSSessionReference::Seal(member.v, sealed))
      return setErrorMsg("Reference parameter '%s' cannot be sealed", _session->name(i));
    if (openElement(_session->name(i), _session->ns(), false) < 0) return -1;
    if (!qbxXmlStaxWriterCharacters(_writer, reinterpret_cast<const xmlChar*>(sealed.data)) ||
        !qbxXmlStaxWriterEndElement(_writer))
      return writerError();
  }
  return 1;
}

}  // namespace webservice
