// StAX deserializer, records: the record forms (sequence, complexType, all,
// simpleContent, choice, inherited choice and the nested groups) and the
// search that tells whether an unexpected element belongs to a record, over
// the shared steps of StaxDeserializer.cpp.
//
// Every loop that skips unknown elements moves the reader forward on each
// turn and stops as soon as the reader no longer stands on a START_ELEMENT,
// so a reader error or the end of the document ends it.
#include <cstdio>
#include <cstring>
#include <vector>

#include "Dictionnary.h"
#include "QbxXml.h"
#include "StaxDeserializer.h"
#include "XMLHelper.h"
#include "myString.h"

namespace webservice {

namespace {

using F = FieldTypeInterface;
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }
// Turns a missing cached string into a null pointer, so that same can compare an xsi:type that has
// no namespace without a test at each call.
const char* txt(const MyString* s) { return s ? s->chars : nullptr; }

// Two nulls are equal, while null and an empty string differ. "No namespace" in the document
// therefore matches a mapping that declares none, and strcmp is never handed a null.
bool same(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

bool isAttributeKind(F::XMLNodeType n) { return n == F::Node_Attribute || n == F::Node_AnyAttribute; }
// An element wildcard counts as an element kind because it, too, is filled from child elements.
// The sequence, complexType and all forms do not use this test, as they treat wildcards
// differently from one another.
bool isElementKind(F::XMLNodeType n) { return n == F::Node_Element || n == F::Node_Any; }

// Attributes of these namespaces are not counted as unmatched: the XML
// Schema instance and the SOAP 1.1 and 1.2 envelopes.
const char* const kNotCounted[5] = {
    "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/2000/XMLSchema-instance",
    "http://www.w3.org/1999/XMLSchema-instance", "http://schemas.xmlsoap.org/soap/envelope/",
    "http://www.w3.org/2003/05/soap-envelope"};

// Namespace expected on child elements: the record's element namespace attribute wins, then its
// schema type namespace, then the fallback the caller gives. The result is handed down as the
// default for members that declare no namespace of their own.
const char* childNamespace(const F& t, const char* fallback) {
  return t.getXMLNamedAttribute(F::XML_ElementNamespace, t.getXMLNamedAttribute(F::XS_TypeNamespace, fallback));
}

}  // namespace

// Sequence and complexType share one reader, told apart by the last argument. The nested forms and
// the inherited choice have no wrapper element to open, so their readers do not go through
// openRecord.
int StaxDeserializer::deserializeRecord(const Type& type, Value value, const char* name, const char* ns,
                                        bool nillableDefault) {
  switch (ti(type).recordForm(Literal)) {
    case XS_All: return deserializeAll(type, value, name, ns, nillableDefault);
    case XS_Choice: return deserializeChoice(type, value, name, ns, nillableDefault);
    case XS_Sequence: return deserializeSequence(type, value, name, ns, nillableDefault, false);
    case XS_NestedAll: return deserializeNestedAll(type, value, name, ns, nillableDefault);
    case XS_NestedChoice: return deserializeNestedChoice(type, value, name, ns, nillableDefault);
    case XS_NestedSequence: return deserializeNestedSequence(type, value, name, ns, nillableDefault);
    case XS_SimpleContent: return deserializeSimpleContent(type, value, name, ns, nillableDefault);
    case XS_ComplexType: return deserializeSequence(type, value, name, ns, nillableDefault, true);
    case XS_InheritedChoice: return deserializeInheritedChoice(type, value, name, ns, nillableDefault);
    default: return setErrorMsg("Unsupported XML feature");
  }
}

// Reads member i through the general dispatch and hands its -1, 0 or 1 back unchanged. With a null
// name the member's own name is the default. The inherited choice passes the record's name
// instead, because its alternative is read from the record's own element.
int StaxDeserializer::readMember(const Type& type, Value& value, int i, const char* name, const char* ns,
                                 bool nillableDefault) {
  MemberInterface members = type.getMemberInterface();
  MemberView member(value, i);
  // The view has no field when the member could not be reached; stopping here keeps the dispatch
  // from working on an empty view.
  if (!member.v.getField()) return setErrorMsg("Unknown error");
  return deserialize(members.getTypeInterface(i), member.v, name ? name : members.getName(i), ns, nillableDefault);
}

// Writes the position as decimal text and leaves the conversion to assignString. Positions are
// member indexes plus one, counted over the whole record, selector and attributes included: the
// member at index 2 is stored as 3. The inherited choice stores 0 for an accepted nil.
void StaxDeserializer::setSelector(const Type& type, Value& value, int selector, int position) {
  (void)type;
  MemberView member(value, selector);
  char text[16];
  std::snprintf(text, sizeof text, "%i", position);
  if (member.v.getField()) member.v.assignString(text);
}

// Shared opening of the element forms: 1 go on (empty set), 0 an absent
// optional record (NULL), 2 an accepted nil (read), -1 failure.
int StaxDeserializer::openRecord(const Type& type, Value& value, const char* name, const char* ns,
                                 bool nillableDefault, const char* kind, bool& empty) {
  // The steps have a fixed order. Presence comes first, since the xsi:type and nil tests look at
  // the element the reader stands on, and the empty test comes last, while the reader has not yet
  // left the START_ELEMENT.
  int r = absentElement(type, value, name, ns);
  if (r <= 0) return r;
  if (xsiTypeTest(type, name, "%s '%s': bad xsi:type value", false, kind) < 0) return -1;
  r = nilTest(type, value, nillableDefault, name, "%s '%s': nil not allowed", kind);
  // A positive result means the nil was accepted and the value is complete. It becomes 2 so that
  // callers can tell it from 1, "go on", and they turn it back into 1 for their own caller.
  if (r != 0) return r < 0 ? -1 : 2;
  empty = isEmpty();
  // _attributeIndex is shared by the attribute members of the current element. A nested record
  // resets it too, which does no harm because the record readers finish their attributes before
  // they read a child element.
  _attributeIndex = 0;
  return 1;
}

// Must run while the reader stands on the START_ELEMENT. An attribute without namespace has a null
// uri, equals none of the listed ones and is counted: an element with id, code and an xsi:type
// gives 2.
int StaxDeserializer::unmatchedAttributes() {
  int n = qbxXmlStaxReaderGetAttributeCount(_reader), count = 0;
  for (int i = 0; i < n; i++) {
    const char* uri = C(qbxXmlStaxReaderGetAttributeNamespace(_reader, i));
    bool counted = true;
    for (const char* skip : kNotCounted)
      if (same(uri, skip)) counted = false;
    if (counted) count++;
  }
  return count;
}

// An attribute or attribute-wildcard member; unmatched is lowered by what
// it took (an attribute member in the other forms lowers it even absent).
int StaxDeserializer::readAttributeMember(const Type& type, Value& value, int i, const char* attributeNs,
                                          bool simpleContent, int& unmatched) {
  bool wildcard = _types.member(ti(type), i).nodeType(Literal) == F::Node_AnyAttribute;
  // _attributeIndex is the place where a wildcard member starts reading. With two attribute
  // members declared before the wildcard, it starts at index 2 of the element's attributes.
  if (!wildcard && !simpleContent) {
    unmatched--;
    _attributeIndex++;
  }
  int r = readMember(type, value, i, nullptr, attributeNs, false);
  if (r < 0) return -1;
  // deserializeAnyAttribute returns the number of attributes it stored and advances
  // _attributeIndex itself, so the whole result is subtracted and the index is left alone here.
  if (wildcard) {
    unmatched -= r;
  } else if (simpleContent && r == 1) {
    unmatched--;
    _attributeIndex++;
  }
  return r;
}

// The end of a non-empty element form: unknown siblings skipped when the
// setting allows, then the END_ELEMENT, and the reader past it unless the
// caller still needs to stand on it.
int StaxDeserializer::endElementForm(const char* name, bool stepPast) {
  // Without the setting, an element left over by the members is still under the reader, and the
  // END_ELEMENT test below turns it into a failure.
  if (_implementation->ignoreUnknownElements)
    while (event() == 1) nextSibling();
  if (event() != 15) return setErrorMsg("'%s': expected '%s' event", name, "END_ELEMENT");
  if (stepPast) nextTag();
  return 1;
}

// Sequence and complexType: the element members in declaration order.
int StaxDeserializer::deserializeSequence(const Type& type, Value value, const char* name, const char* ns,
                                          bool nillableDefault, bool complexType) {
  // The mapped name and namespace take precedence over the ones passed in. They serve both to
  // match the element and to name it in error texts.
  const char* rname = ti(type).named(F::XML_Name, name);
  const char* rns = ti(type).named(F::XML_Namespace, ns);
  bool empty = false;
  int r = openRecord(type, value, rname, rns, nillableDefault, complexType ? "ComplexType" : "Sequence", empty);
  if (r != 1) return r == 2 ? 1 : r;
  // The two forms differ in the last fallback: children of a complexType inherit the namespace the
  // caller passed, those of a sequence the one resolved for the record itself.
  const char* childNs = childNamespace(type, complexType ? ns : rns);
  const char* attributeNs = ti(type).named(F::XML_AttributeNamespace, nullptr);
  bool childNillable = ti(type).has(F::XML_ElementNillable);
  MemberInterface members = type.getMemberInterface();
  int n = ti(type).dimension;
  int unmatched = unmatchedAttributes();
  std::vector<int> elements;
  elements.reserve(static_cast<size_t>(n));  // one allocation per record, not one per growth
  // Attributes belong to the START_ELEMENT, so they are read in this pass, before any move.
  // Element members are only noted and read once the reader is inside. A wildcard element is
  // accepted in a sequence but refused in a complexType, and a text member is refused in both.
  for (int i = 0; i < n; i++) {
    F::XMLNodeType kind = _types.member(ti(type), i).nodeType(Literal);
    if (isAttributeKind(kind)) {
      if (readAttributeMember(type, value, i, attributeNs, false, unmatched) < 0) return -1;
    } else if (kind == F::Node_Element || (kind == F::Node_Any && !complexType)) {
      elements.push_back(i);
    } else if (complexType) {
      return setErrorMsg("'%s': only Element or Attribute nodes are allowed", rname);
    } else {
      return setErrorMsg("Sequence '%s': text nodes are not allowed in sequences", rname);
    }
  }
  // Only a positive remainder is an error. An absent attribute member still lowers the count, so
  // an element without attributes and a record with two optional attribute members end at -2,
  // which passes.
  if (unmatched >= 1 && !_implementation->ignoreUnknownAttributes)
    return setErrorMsg(complexType ? "'%s': more attribute than expected"
                                   : "Sequence '%s': found more attributes than expected",
                       rname);
  if (empty) {
    // The members are read after the element: optional ones come out NULL.
    nextTag();
    for (int i : elements) {
      // A list takes matching elements from wherever the reader stands, and here that is already
      // outside the record. It is emptied directly, so that it cannot pick up siblings that follow
      // the record.
      if (members.getTypeInterface(i).isList()) {
        MemberView member(value, i);
        member.v.setDynamicArrayNbElements(1, 0);
        member.v.setNull();
      } else if (readMember(type, value, i, nullptr, childNs, childNillable) < 0) {
        return -1;
      }
    }
    return 1;
  }
  int e = nextTag();
  // END_ELEMENT is legal: an element that isEmpty does not report as empty may still hold no child
  // element. The members below are then tried as absent.
  if (e != 1 && e != 15) return setErrorMsg("expected '%s' or '%s' event", "START_ELEMENT", "END_ELEMENT");
  // Starting checkRecord at i keeps the declared order. With members a, b, c and elements a, x, c:
  // a is read; for b, x is claimed by nobody and skipped, while c is claimed and stops the
  // skipping; b is then tried as absent and c is read. A second a in place of x would be skipped
  // as well, since no member from b on claims it.
  for (int i : elements) {
    // An element no member from this one on claims is skipped; the member
    // is then tried again, as absent when the element ends.
    while (_implementation->ignoreUnknownElements && event() == 1 && !checkRecord(type, i, childNs)) nextSibling();
    // A result of 0 is an absent optional member and the loop goes on with the reader where it
    // was; only -1 ends the record.
    if (readMember(type, value, i, nullptr, childNs, childNillable) < 0) return -1;
  }
  return endElementForm(rname, true);
}

// All: the element members in any order.
int StaxDeserializer::deserializeAll(const Type& type, Value value, const char* name, const char* ns,
                                     bool nillableDefault) {
  const char* rname = ti(type).named(F::XML_Name, name);
  const char* rns = ti(type).named(F::XML_Namespace, ns);
  bool empty = false;
  int r = openRecord(type, value, rname, rns, nillableDefault, "All", empty);
  if (r != 1) return r == 2 ? 1 : r;
  const char* childNs = childNamespace(type, rns);
  const char* attributeNs = ti(type).named(F::XML_AttributeNamespace, nullptr);
  bool childNillable = ti(type).has(F::XML_ElementNillable);
  MemberInterface members = type.getMemberInterface();
  int n = ti(type).dimension;
  int unmatched = unmatchedAttributes();
  // Indexes of the element members not read yet, in declaration order. What remains at the end is
  // what the document did not supply.
  std::vector<int> pending;
  pending.reserve(static_cast<size_t>(n));  // one allocation per record, not one per growth
  for (int i = 0; i < n; i++) {
    F::XMLNodeType kind = _types.member(ti(type), i).nodeType(Literal);
    if (isAttributeKind(kind)) {
      if (readAttributeMember(type, value, i, attributeNs, false, unmatched) < 0) return -1;
    } else if (kind == F::Node_Element) {
      pending.push_back(i);
    } else {
      return setErrorMsg("All '%s': only element nodes are allowed", rname);
    }
  }
  if (unmatched >= 1 && !_implementation->ignoreUnknownAttributes)
    return setErrorMsg("All '%s': found more attributes than expected", rname);
  if (!empty) {
    nextTag();
    // Each turn offers the current element to the pending members until one takes it. For members
    // a, b, c and elements c, a, b, pending goes from 0, 1, 2 to 0, 1, then 1, then nothing.
    while (event() == 1 && !pending.empty()) {
      bool read = false;
      for (size_t k = 0; k < pending.size() && !read; k++) {
        // A -1 does not end the record here: a required member tried on an element meant for
        // another one fails too, and the next pending member still has to be tried.
        if (readMember(type, value, pending[k], nullptr, childNs, childNillable) == 1) {
          // Erasing shifts the later indexes, but read stops the inner loop at once and the next
          // turn starts again from the first pending member.
          pending.erase(pending.begin() + static_cast<long>(k));
          read = true;
        }
      }
      if (read) continue;
      // The search starts at member 0 because order is free. An element that belongs to a member
      // already read is therefore claimed, not skipped, and ends the loop.
      if (_implementation->ignoreUnknownElements && event() == 1 && !checkRecord(type, 0, childNs)) {
        nextSibling();
        continue;
      }
      break;
    }
    // The reader is kept on the END_ELEMENT; the single nextTag at the end of the function leaves
    // the element both in this case and when it was empty.
    if (endElementForm(rname, false) < 0) return -1;
  }
  // Members still pending had no element: the optional ones become NULL, the first required one
  // fails the record.
  for (int i : pending) {
    if (!_types.member(ti(type), i).has(F::XML_Optional))
      return setErrorMsg("All '%s': element is missing", rname);
    MemberView member(value, i);
    member.v.setNull();
  }
  nextTag();
  return 1;
}

// SimpleContent: attributes and one text, the base member.
int StaxDeserializer::deserializeSimpleContent(const Type& type, Value value, const char* name, const char* ns,
                                               bool nillableDefault) {
  const char* rname = ti(type).named(F::XML_Name, name);
  const char* rns = ti(type).named(F::XML_Namespace, ns);
  bool empty = false;
  int r = openRecord(type, value, rname, rns, nillableDefault, "SimpleContent", empty);
  if (r != 1) return r == 2 ? 1 : r;
  const char* attributeNs = ti(type).named(F::XML_AttributeNamespace, nullptr);
  MemberInterface members = type.getMemberInterface();
  int n = ti(type).dimension;
  int unmatched = unmatchedAttributes();
  // Index of the member that receives the text. It is noted here and read last, because reading it
  // takes the reader away from the START_ELEMENT that carries the attributes.
  int base = -1;
  for (int i = 0; i < n; i++) {
    F::XMLNodeType kind = _types.member(ti(type), i).nodeType(Literal);
    if (kind == F::Node_Base) {
      base = i;
    } else if (isAttributeKind(kind)) {
      if (readAttributeMember(type, value, i, attributeNs, true, unmatched) < 0) return -1;
    } else {
      return setErrorMsg("SimpleContent '%s': only attribute nodes allowed", rname);
    }
  }
  if (base < 0) return setErrorMsg("SimpleContent '%s': base is missing", rname);
  if (unmatched < 0) return setErrorMsg("SimpleContent '%s': attributes are missing", rname);
  if (unmatched >= 1 && !_implementation->ignoreUnknownAttributes)
    return setErrorMsg("SimpleContent '%s': found more attributes than expected", rname);
  if (!empty) {
    // next is used instead of nextTag because the text node itself is wanted, and nextTag would go
    // on to a tag.
    int e = next();
    if (e != 3 && e != 4 && e != 14) return setErrorMsg("'%s': expected '%s' event", rname, qbxXmlStaxReaderHelperEventToString(e));
  }
  // The base member's result becomes the record's result. No move follows, so the read of the base
  // member has to leave the reader past the element for the positioning contract to hold.
  return readMember(type, value, base, nullptr, nullptr, ti(type).has(F::XML_ElementNillable));
}

// Choice: one alternative element inside the record's element.
int StaxDeserializer::deserializeChoice(const Type& type, Value value, const char* name, const char* ns,
                                        bool nillableDefault) {
  const char* rname = ti(type).named(F::XML_Name, name);
  const char* rns = ti(type).named(F::XML_Namespace, ns);
  bool empty = false;
  int r = openRecord(type, value, rname, rns, nillableDefault, "Choice", empty);
  if (r != 1) return r == 2 ? 1 : r;
  const char* childNs = childNamespace(type, rns);
  const char* attributeNs = ti(type).named(F::XML_AttributeNamespace, nullptr);
  bool childNillable = ti(type).has(F::XML_ElementNillable);
  MemberInterface members = type.getMemberInterface();
  int n = ti(type).dimension;
  int unmatched = unmatchedAttributes();
  // selector is a member index with -1 for none, while optionalPosition and chosen are positions
  // counted from 1, so that 0 can mean none.
  int selector = -1, optionalPosition = 0, chosen = 0;
  std::vector<int> alternatives;
  alternatives.reserve(static_cast<size_t>(n));  // one allocation per record, not one per growth
  for (int i = 0; i < n; i++) {
    Type mt = members.getTypeInterface(i);
    F::XMLNodeType kind = ti(mt).nodeType(Literal);
    if (isAttributeKind(kind)) {
      if (readAttributeMember(type, value, i, attributeNs, false, unmatched) < 0) return -1;
      continue;
    }
    if (kind == F::Node_Base) return setErrorMsg("Choice '%s': text nodes not allowed", rname);
    // Remembers the first element member marked optional. It becomes the selected alternative when
    // the document supplies none.
    if (kind == F::Node_Element && !optionalPosition && ti(mt).has(F::XML_Optional)) optionalPosition = i + 1;
    if (isElementKind(kind)) {
      // The selector is kept out of the alternatives: its value is not read from the document but
      // set from the alternative that was found.
      if (ti(mt).has(F::XML_Selector))
        selector = i;
      else
        alternatives.push_back(i);
    }
  }
  if (selector < 0) return setErrorMsg("Choice '%s': Choice has no selector", rname);
  if (unmatched >= 1 && !_implementation->ignoreUnknownAttributes)
    return setErrorMsg("Choice '%s': found more attributes than expected", rname);
  if (!empty) {
    // A choice element that is not empty must hold a child element, so an END_ELEMENT fails here
    // even for an optional choice. The fallbacks further down serve the empty element, and the one
    // whose children were all skipped as unknown.
    if (nextTag() != 1) return setErrorMsg("'%s': expected '%s' event", rname, "START_ELEMENT");
    for (;;) {
      // The alternatives are tried in declaration order on the same element, and the first that
      // returns 1 wins. Failures of the others are not reported, as a mismatch is expected for all
      // but one.
      for (size_t k = 0; k < alternatives.size() && !chosen; k++)
        if (readMember(type, value, alternatives[k], nullptr, childNs, childNillable) == 1) chosen = alternatives[k] + 1;
      if (chosen) break;
      // nextSibling is part of the condition, so another round takes place only when the skip
      // ended on a further START_ELEMENT.
      if (_implementation->ignoreUnknownElements && event() == 1 && !checkRecord(type, 0, childNs) &&
          nextSibling() == 1)
        continue;
      break;
    }
    if (endElementForm(rname, false) < 0) return -1;
    if (chosen) {
      // With the selector at index 0 and alternatives at 1 and 2, an element read by the second
      // alternative gives chosen 3, and the selector receives 3.
      setSelector(type, value, selector, chosen);
      nextTag();
      return 1;
    }
  }
  // Here 0 is returned although the reader has moved past the element, one of the exceptions to
  // the rule that 0 means no move.
  if (ti(type).has(F::XML_Optional)) {
    value.setNull();
    nextTag();
    return 0;
  }
  // No alternative was read, but one may be absent: the selector points to the first optional one.
  // The result is 1 because the choice's own element was consumed.
  if (!optionalPosition) return setErrorMsg("Choice '%s': No matching Element found", rname);
  setSelector(type, value, selector, optionalPosition);
  nextTag();
  return 1;
}

// Whether a member type is the alternative an inherited choice's xsi:type
// names (resolved: the element's xsi:type was resolved).
bool StaxDeserializer::inheritedChoiceMatches(const Type& member, bool resolved) {
  // Compares with _xsiTypeName and _xsiTypeNamespace, so buildXSITypeQName must have run for the
  // current element first. An XML type on the member decides alone: both name and namespace must
  // agree, and two missing namespaces agree.
  if (const char* t = ti(member).named(F::XML_Type, nullptr))
    return resolved && same(txt(_xsiTypeName), t) &&
           same(txt(_xsiTypeNamespace), ti(member).named(F::XML_TypeNamespace, nullptr));
  // With useType, the schema type attributes take over for members without an XML type. Both must
  // be present here, unlike above, where a missing namespace can match.
  if (_implementation->useType) {
    const char* xn = ti(member).named(F::XS_TypeName, nullptr);
    const char* xns = ti(member).named(F::XS_TypeNamespace, nullptr);
    return resolved && xn && xns && same(txt(_xsiTypeName), xn) && same(txt(_xsiTypeNamespace), xns);
  }
  // An alternative that carries no type to compare is taken only for an element without a resolved
  // xsi:type.
  return !resolved;
}

// Inherited choice: the element's xsi:type picks the alternative, which is
// read from the same element.
int StaxDeserializer::deserializeInheritedChoice(const Type& type, Value value, const char* name, const char* ns,
                                                 bool nillableDefault) {
  const char* rname = ti(type).named(F::XML_Name, name);
  const char* rns = ti(type).named(F::XML_Namespace, ns);
  if (event() != 1) {
    if (ti(type).has(F::XML_Optional)) {
      value.setNull();
      return 0;
    }
    return setErrorMsg("XML '%s': Element event expected", rname);
  }
  // Asked before the loop, which may move the reader to a sibling. The answer is used only when no
  // alternative could be read.
  int nil = nilState();
  if (nil < 0) return -1;
  bool childNillable = ti(type).has(F::XML_ElementNillable);
  MemberInterface members = type.getMemberInterface();
  int n = ti(type).dimension;
  int selector = -1, chosen = 0;
  for (;;) {
    bool skip = false;
    // Finding the alternative does not end the loop while the selector is unknown, since the
    // selector may be declared after it. Once chosen is set, later members are neither read nor
    // able to cause a skip.
    for (int i = 0; i < n && !(chosen && selector >= 0); i++) {
      Type mt = members.getTypeInterface(i);
      F::XMLNodeType kind = ti(mt).nodeType(Literal);
      if (kind == F::Node_Base) return setErrorMsg("Inherited Choice '%s': text nodes not allowed", rname);
      if (isAttributeKind(kind)) return setErrorMsg("Inherited Choice '%s': attribute nodes not allowed", rname);
      if (ti(mt).has(F::XML_Selector)) {
        if (selector < 0) selector = i;
        continue;
      }
      int resolved = buildXSITypeQName();
      // A negative result counts as a match, so the member is tried and its own read decides,
      // instead of the element being skipped as unknown.
      bool match = resolved < 0 || inheritedChoiceMatches(mt, resolved == 1);
      if (match) {
        // The record's name and namespace are passed on, because the alternative has no element of
        // its own; it is this same element, seen as another type.
        if (!chosen && readMember(type, value, i, rname, rns, childNillable) == 1) {
          chosen = i + 1;
          skip = false;
        }
      } else if (_implementation->ignoreUnknownElements) {
        skip = true;
      }
    }
    // Another round needs three things: nothing chosen, an alternative that did not match with
    // unknown elements ignored, and a further START_ELEMENT after the skip. The selector index
    // found so far is kept.
    if (!chosen && skip && nextSibling() == 1) continue;
    break;
  }
  if (selector < 0) return setErrorMsg("Inherited Choice '%s': Choice has no selector", rname);
  // No move is made here: the alternative was read from the element and has already left the
  // reader past it.
  if (chosen) {
    setSelector(type, value, selector, chosen);
    return 1;
  }
  if (ti(type).has(F::XML_Optional)) {
    value.setNull();
    return 0;
  }
  // A nil element that no alternative took. Position 0 tells the program that no alternative is
  // set; it is written after setNull, which applies to the whole record, selector included.
  // nextSibling then steps over the element.
  if (nil && (ti(type).has(F::XML_Nillable) || (nillableDefault && !ti(type).has(F::XML_Optional)))) {
    value.setNull();
    setSelector(type, value, selector, 0);
    nextSibling();
    return 1;
  }
  return setErrorMsg("Inherited Choice '%s': No matching Element found", rname);
}

// Nested sequence: the members in declaration order where the reader stands.
int StaxDeserializer::deserializeNestedSequence(const Type& type, Value value, const char* name, const char* ns,
                                                bool) {
  // A nested group has no element of its own, so there is nothing to open or close and no
  // attributes to read; its members come straight from the enclosing content.
  const char* childNs = childNamespace(type, ns);
  bool childNillable = ti(type).has(F::XML_ElementNillable);
  bool optional = ti(type).has(F::XML_Optional);
  MemberInterface members = type.getMemberInterface();
  int n = ti(type).dimension;
  // Both counts are needed for the verdict below: failures are members that returned -1, absent
  // those that returned 0. The rest were read.
  int failures = 0, absent = 0;
  for (int i = 0; i < n; i++) {
    F::XMLNodeType kind = _types.member(ti(type), i).nodeType(Literal);
    if (isAttributeKind(kind)) return setErrorMsg("Nested Sequence '%s': attribute nodes not allowed", name);
    if (kind == F::Node_Base) return setErrorMsg("Nested Sequence '%s': text nodes not allowed", name);
    while (_implementation->ignoreUnknownElements && event() == 1 && !checkRecord(type, static_cast<unsigned>(i), childNs))
      nextSibling();
    int r = readMember(type, value, i, nullptr, childNs, childNillable);
    if (r < 0) {
      // In an optional sequence a failed member may just mean that the group is not there, so the
      // verdict waits until the remaining members have been tried.
      if (!optional) return -1;
      failures++;
    } else if (r == 0) {
      absent++;
    }
  }
  if (optional) {
    // Two or more failures are an error only if some member was read. With three members, two
    // failures and one read fail, while two failures and one absent add up to 3 and pass.
    if (failures >= 2 && failures + absent != n) return setErrorMsg("Nested Sequence '%s' deserialization failed", name);
    if (failures == n) value.setNull();
  } else if (absent == n) {
    return setErrorMsg("Nested Sequence '%s' deserialization failed, all members are optionals", name);
  }
  // Only a sequence whose members were all absent gives 0. An optional one whose members all
  // failed is NULL and gives 1 even if the reader did not move, which is why the array and list
  // readers compare the move count as well.
  return absent == n ? 0 : 1;
}

// Nested choice: one alternative where the reader stands.
int StaxDeserializer::deserializeNestedChoice(const Type& type, Value value, const char* name, const char* ns,
                                              bool) {
  const char* childNs = childNamespace(type, ns);
  bool childNillable = ti(type).has(F::XML_ElementNillable);
  MemberInterface members = type.getMemberInterface();
  int n = ti(type).dimension;
  int selector = -1, chosen = 0, optionalPosition = 0;
  for (int i = 0; i < n && !(chosen && selector >= 0); i++) {
    Type mt = members.getTypeInterface(i);
    F::XMLNodeType kind = ti(mt).nodeType(Literal);
    if (isAttributeKind(kind)) return setErrorMsg("Nested Choice '%s': attribute nodes not allowed", name);
    if (kind == F::Node_Base) return setErrorMsg("Nested Choice '%s': text nodes not allowed", name);
    if (ti(mt).has(F::XML_Selector)) {
      if (selector < 0) selector = i;
      continue;
    }
    if (chosen) continue;
    // The same alternative is retried after each skipped element, since its failure may come from
    // an unknown element in front. An element claimed by this or a later member is left in place,
    // and the failure is dropped so that the next alternative can try it.
    for (;;) {
      int r = readMember(type, value, i, nullptr, childNs, childNillable);
      if (r == 1) {
        chosen = i + 1;
      } else if (r == 0) {
        if (!optionalPosition) optionalPosition = i + 1;
      } else if (_implementation->ignoreUnknownElements && event() == 1 &&
                 !checkRecord(type, static_cast<unsigned>(i), childNs)) {
        nextSibling();
        continue;
      }
      break;
    }
  }
  if (selector < 0) return setErrorMsg("Nested Choice '%s': Choice has no selector", name);
  if (chosen) {
    setSelector(type, value, selector, chosen);
    return 1;
  }
  if (ti(type).has(F::XML_Optional)) {
    value.setNull();
    return 0;
  }
  if (!optionalPosition) return setErrorMsg("Nested Choice '%s': No matching Element found", name);
  // The selector names the first optional alternative, but the result is 0: unlike the choice with
  // its own element, nothing was consumed.
  setSelector(type, value, selector, optionalPosition);
  return 0;
}

// Nested all: the members in any order where the reader stands.
int StaxDeserializer::deserializeNestedAll(const Type& type, Value value, const char* name, const char* ns, bool) {
  const char* childNs = childNamespace(type, ns);
  bool childNillable = ti(type).has(F::XML_ElementNillable);
  MemberInterface members = type.getMemberInterface();
  int n = ti(type).dimension;
  // One flag per member, so that a member is filled at most once. count is the number of flags
  // set, and reaching n ends the loop and leaves the following elements to the enclosing record.
  std::vector<bool> done(static_cast<size_t>(n), false);
  int count = 0;
  while (event() == 1 && count < n) {
    bool read = false;
    for (int i = 0; i < n && !read; i++) {
      if (!done[static_cast<size_t>(i)] && readMember(type, value, i, nullptr, childNs, childNillable) == 1) {
        done[static_cast<size_t>(i)] = true;
        count++;
        read = true;
      }
    }
    if (read) continue;
    if (_implementation->ignoreUnknownElements && event() == 1 && !checkRecord(type, 0, childNs)) {
      nextSibling();
      continue;
    }
    break;
  }
  // With nothing read, an optional group is NULL as a whole. A group not marked optional goes on
  // to the member check, and if its members are all optional it returns 1 with each of them NULL.
  if (count == 0 && ti(type).has(F::XML_Optional)) {
    value.setNull();
    return 0;
  }
  for (int i = 0; i < n; i++) {
    if (done[static_cast<size_t>(i)]) continue;
    if (!_types.member(ti(type), i).has(F::XML_Optional))
      return setErrorMsg("Nested All '%s': element is missing", name);
    MemberView member(value, i);
    member.v.setNull();
  }
  return 1;
}

// Whether a member of the record from `first` on claims the element the
// reader stands on.
bool StaxDeserializer::checkRecord(const Type& type, unsigned int first, const char* ns) {
  // Decides from the current element's name, namespace and xsi:type, without reading a value. The
  // readers use it to tell an unknown element, which may be skipped, from one that a member still
  // has to see.
  MemberInterface members = type.getMemberInterface();
  int n = ti(type).dimension;
  for (int i = static_cast<int>(first); i < n; i++) {
    Type mt = members.getTypeInterface(i);
    if (!isElementKind(ti(mt).nodeType(Literal))) continue;
    const char* memberName = members.getName(i);
    // A list has no element of its own, so its items are what can claim the element. A wrapped
    // array is not a list and is matched by its wrapper's name further down.
    if (mt.isList()) {
      if (checkList(mt, memberName, ns)) return true;
      continue;
    }
    if (ti(mt).code == F::TYPE_RECORD) {
      XSNodeType form = ti(mt).recordForm(Literal);
      if (form == XS_InheritedChoice) {
        int resolved = buildXSITypeQName();
        // An xsi:type that cannot be resolved counts as claimed, so the element is not skipped and
        // the member's read gets to deal with it.
        if (resolved < 0 || inheritedChoiceMatches(mt, resolved == 1)) return true;
        continue;
      }
      // A nested group is present when one of its members is, so the search goes down into it. A
      // record read as complexType has its own element and is matched by name below.
      if (mt.isNested() && form != XS_ComplexType) {
        if (checkRecord(mt, 0, ns)) return true;
        continue;
      }
    }
    if (elementMatches(ti(mt).named(F::XML_Name, memberName), ti(mt).named(F::XML_Namespace, ns)))
      return true;
  }
  return false;
}

// Names and namespaces fall back in the same way as in deserializeList. The two have to stay in
// step for named items; otherwise an element the list would take could be skipped as unknown.
bool StaxDeserializer::checkList(const Type& type, const char* name, const char* ns) {
  Type item = type.getArrayInterface().getTypeInterface();
  const char* itemName = ti(item).named(F::XML_Name, name);
  const char* itemNs =
      ti(item).nodeType(Literal) == F::Node_Any ? ns : ti(item).named(F::XML_Namespace, ns);
  return elementMatches(itemName, itemNs);
}

}  // namespace webservice
