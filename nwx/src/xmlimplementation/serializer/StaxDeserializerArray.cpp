// StAX deserializer, arrays: the wrapped array (items inside an element of
// its own), the list (a run of sibling items without wrapper) and the
// attribute wildcard (the attributes of the enclosing record's element).
//
// A static ARRAY keeps its declared size: items beyond it are skipped. A
// DYNAMIC ARRAY grows with each item up to the settings object's
// maxDeserializedItems, beyond which the read fails, so a document cannot
// make it grow without bound. An item of a group type (nested group or
// inherited choice) that returns without moving the reader has consumed
// nothing: the run ends there, since the same item would be read again.
#include <cstdio>
#include <cstring>
#include <string>

#include "Dictionnary.h"
#include "QbxXml.h"
#include "StaxDeserializer.h"
#include "XMLHelper.h"
#include "myString.h"

namespace webservice {

namespace {

using F = FieldTypeInterface;
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

bool same(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

const char* const kXsi[3] = {"http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/2000/XMLSchema-instance",
                             "http://www.w3.org/1999/XMLSchema-instance"};

// Nested all, nested choice, nested sequence and inherited choice items
// read a run of elements (or one element by its xsi:type) for one item.
bool isGroupItem(const F& item) {
  return item.getType() == F::TYPE_RECORD && item.isNested() && item.getXSNodeTypeAttribute(Literal) != XS_ComplexType;
}

}  // namespace

int StaxDeserializer::checkGrowth(bool dynamic, int p, const char* kind, const char* name) {
  if (!dynamic || p < _implementation->maxDeserializedItems) return 1;
  char limit[16];
  std::snprintf(limit, sizeof limit, "%i", _implementation->maxDeserializedItems);
  std::string format = std::string(kind) + " '%s': more than %s items";
  return setErrorMsg(format.c_str(), name, limit);
}

int StaxDeserializer::deserializeArray(const Type& type, Value value, const char* name, const char* ns,
                                       bool nillableDefault) {
  ArrayInterface array = type.getArrayInterface();
  if (array.getDimension() != 1) return setErrorMsg("Array '%s': only one dimentional arrays are supported", name);
  bool dynamic = ti(type).code == F::TYPE_DYNAMIC_ARRAY;
  if (dynamic) value.setDynamicArrayNbElements(1, 0);
  const char* rname = ti(type).named(F::XML_Name, name);
  const char* rns = ti(type).named(F::XML_Namespace, ns);
  int r = absentElement(type, value, rname, rns);
  if (r <= 0) return r;
  if (xsiTypeTest(type, rname, "Array '%s': bad xsi:type value", false) < 0) return -1;
  r = nilTest(type, value, nillableDefault, rname, "Array '%s': nil not allowed");
  if (r != 0) return r;
  value.setNull();
  Type item = array.getTypeInterface();
  bool itemOptional = ti(item).has(F::XML_Optional);
  if (isEmpty()) {
    if (!itemOptional) return setErrorMsg("Array '%s': Array cannot be empty", rname);
    nextTag();
    return 1;
  }
  int size = dynamic ? 0 : array.getNbElements(1);
  bool any = ti(item).nodeType(Literal) == F::Node_Any;
  const char* itemName = ti(item).named(F::XML_Name, "element");
  const char* itemNs = any ? nullptr : ti(item).named(F::XML_Namespace, nullptr);
  if (!itemNs) itemNs = ti(type).named(F::XS_TypeNamespace, ns);
  bool itemNillable = ti(item).has(F::XML_ElementNillable);
  bool group = isGroupItem(item);
  nextTag();
  int p = 0;
  while (event() == 1) {
    bool isItem = any ? XMLHelper::HandleWildcard(item, qbxXmlStaxReaderGetNamespace(_reader), ns)
                      : elementMatches(itemName, itemNs);
    if (isItem) {
      if (!dynamic && p >= size) {
        // Beyond the declared size: the item is dropped.
        nextSibling();
      } else {
        if (checkGrowth(dynamic, p, "Array", rname) < 0) return -1;
        ElementView element(value, p);
        if (deserialize(item, element.v, itemName, itemNs, itemNillable) == -1) {
          setLastArrIndex(p);
          return -1;
        }
      }
    } else if (group) {
      if (!dynamic && p >= size) break;
      if (checkGrowth(dynamic, p, "Array", rname) < 0) return -1;
      unsigned long before = _moves;
      ElementView element(value, p);
      r = deserialize(item, element.v, name, ns, itemNillable);
      if (r == -1) {
        setLastArrIndex(p);
        return -1;
      }
      if (r == 0 || _moves == before) {
        if (dynamic) value.setDynamicArrayNbElements(1, p);
        break;
      }
    } else if (_implementation->ignoreUnknownElements) {
      nextSibling();
      continue;
    } else {
      break;
    }
    p++;
  }
  if (event() != 15) return setErrorMsg("'%s': expected '%s' event", rname, "END_ELEMENT");
  if (p == 0 && !itemOptional) return setErrorMsg("Array '%s': Element not found", rname);
  nextTag();
  return 1;
}

int StaxDeserializer::deserializeList(const Type& type, Value value, const char* name, const char* ns,
                                      bool nillableDefault) {
  ArrayInterface array = type.getArrayInterface();
  if (array.getDimension() != 1) return setErrorMsg("List '%s': only one dimentional arrays are supported", name);
  bool dynamic = ti(type).code == F::TYPE_DYNAMIC_ARRAY;
  if (dynamic) value.setDynamicArrayNbElements(1, 0);
  value.setNull();
  Type item = array.getTypeInterface();
  bool any = ti(item).nodeType(Literal) == F::Node_Any;
  const char* itemName = ti(item).named(F::XML_Name, name);
  const char* itemNs = any ? ns : ti(item).named(F::XML_Namespace, ns);
  int size = dynamic ? 0 : array.getNbElements(1);
  bool group = isGroupItem(item);
  // Unknown elements are skipped only when the list is the one element
  // member of the record that holds it.
  bool canSkip = _implementation->ignoreUnknownElements && _currentRecordType.getFieldType() &&
                 _currentRecordType.getType() == F::TYPE_RECORD;
  if (canSkip) {
    MemberInterface members = _currentRecordType.getMemberInterface();
    for (int i = 0, n = _currentRecordType.getDimension(); i < n && canSkip; i++) {
      Type mt = members.getTypeInterface(i);
      if (mt != type && ti(mt).nodeType(Literal) == F::Node_Element) canSkip = false;
    }
  }
  if (event() != 1) return 0;
  int p = 0;
  do {
    bool isItem = any ? XMLHelper::HandleWildcard(item, qbxXmlStaxReaderGetNamespace(_reader), ns)
                      : elementMatches(itemName, itemNs);
    if (isItem) {
      if (!dynamic && p >= size) {
        nextSibling();
      } else {
        if (checkGrowth(dynamic, p, "List", name) < 0) return -1;
        ElementView element(value, p);
        if (deserialize(item, element.v, name, ns, nillableDefault) == -1) {
          setLastArrIndex(p);
          return -1;
        }
      }
    } else if (group) {
      if (!dynamic && p >= size) break;
      if (checkGrowth(dynamic, p, "List", name) < 0) return -1;
      unsigned long before = _moves;
      int r;
      {
        ElementView element(value, p);
        r = deserialize(item, element.v, name, ns, nillableDefault);
      }
      if (r <= 0 || _moves == before) {
        // The group ends the list; its failure is not reported.
        if (dynamic) value.setDynamicArrayNbElements(1, p);
        break;
      }
    } else if (canSkip) {
      nextSibling();
      continue;
    } else {
      break;
    }
    p++;
  } while (event() == 1);
  if (p == 0) {
    value.setNull();
    return 0;
  }
  return 1;
}

int StaxDeserializer::deserializeAnyAttribute(const Type& type, Value value, const char* name, const char* ns,
                                              bool) {
  ArrayInterface array = type.getArrayInterface();
  if (array.getDimension() != 1)
    return setErrorMsg("AnyAttribute '%s': only one dimentional arrays are supported", name);
  bool dynamic = ti(type).code == F::TYPE_DYNAMIC_ARRAY;
  if (dynamic) value.setDynamicArrayNbElements(1, 0);
  value.setNull();
  int count = qbxXmlStaxReaderGetAttributeCount(_reader);
  int n = 0;
  if (_attributeIndex >= static_cast<unsigned>(count)) return 0;
  // The items are records of namespace, name and value.
  Type item = array.getTypeInterface();
  bool records = ti(item).code == F::TYPE_RECORD && ti(item).dimension >= 3;
  while (_attributeIndex < static_cast<unsigned>(count)) {
    int i = static_cast<int>(_attributeIndex);
    const xmlChar* uri = qbxXmlStaxReaderGetAttributeNamespace(_reader, i);
    if (same(C(uri), kXsi[0]) || same(C(uri), kXsi[1]) || same(C(uri), kXsi[2])) {
      _attributeIndex++;
      continue;
    }
    // The same rule as when writing: the enclosing namespace is the target.
    if (!XMLHelper::HandleWildcard(type, uri, ns))
      return setErrorMsg("AnyAttribute '%s': attribute namespace doesn't match expected namespace", name);
    if (!records || !dynamic) return setErrorMsg("AnyAttribute '%s': cannot assign attribute name", name);
    bool failed = false;
    {
      ElementView element(value, n);
      MemberView mns(element.v, 0), mname(element.v, 1), mvalue(element.v, 2);
      if (!uri) {
        mns.v.setNull();
      } else if (MyString* s = lookup(uri); !s || !mns.v.assignString(s->chars)) {
        failed = true;
        setErrorMsg("AnyAttribute '%s': cannot assign attribute namespace", name);
      }
      MyString* local = lookup(qbxXmlStaxReaderGetAttributeLocalName(_reader, i));
      if (!local || !mname.v.assignString(local->chars)) {
        failed = true;
        setErrorMsg("AnyAttribute '%s': cannot assign attribute name", name);
      }
      const xmlChar* text = qbxXmlStaxReaderGetAttributeValue(_reader, i);
      if (!text) {
        mvalue.v.setNull();
      } else if (MyString* s = lookup(text); !s || !mvalue.v.assignString(s->chars)) {
        failed = true;
        setErrorMsg("AnyAttribute '%s': cannot assign attribute value", name);
      }
    }
    _attributeIndex++;
    if (failed) return -1;
    n++;
  }
  return n;
}

}  // namespace webservice
