// DOM codec of literal arrays: the wrapped shape and the list shape, one
// dimension only. A static ARRAY keeps its declared size when read: items
// beyond it are left in the document. A DYNAMIC ARRAY grows with each item,
// within the run's item limit (XMLDeserializer::countItem).
#include "XMLArray.h"

#include <string>

#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "QbxXmlNode.h"
#include "XMLDeserializer.h"
#include "XMLExceptions.h"
#include "XMLHelper.h"
#include "XMLSerializer.h"

namespace webservice {

namespace {

using F = FieldTypeInterface;

// An array element view, destroyed with the object.
struct Element {
  // The index is 0-based, unlike the positions computeListStaticSize returns.
  Element(const FieldInterface& array, int i) : v(array.createArrayElement(i)) {}
  ~Element() { v.destroy(); }
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;
  FieldInterface v;
};

bool isDynamic(const F& type) { return type.getType() == F::TYPE_DYNAMIC_ARRAY; }

// Both encoders take their item count from here, so it decides which trailing NULL elements reach
// the document: a static array loses them, a dynamic one keeps them.
int itemCount(const F& type, const FieldInterface& value) {
  return isDynamic(type) ? XMLList::computeListDynamicSize(value) : XMLList::computeListStaticSize(value);
}

// Empties the array before it is read: no element count, NULL.
void empty(const F& type, FieldInterface& value) {
  if (isDynamic(type)) value.setDynamicArrayNbElements(1, 0);
  value.setNull();
}

// An item name and namespace in UTF-8, compared with the nodes' names.
struct ItemName {
  // Both names are allocated here and released by the destructor, which is why copying is deleted:
  // a copy would release them twice.
  ItemName(const char* name, const char* ns)
      : name(name ? qbxXmlCreateXmlString(name) : nullptr), ns(ns ? qbxXmlCreateXmlString(ns) : nullptr) {}
  ~ItemName() {
    qbxXmlReleaseXmlString(name);
    qbxXmlReleaseXmlString(ns);
  }
  ItemName(const ItemName&) = delete;
  ItemName& operator=(const ItemName&) = delete;
  bool nameOf(xmlNodePtr node) const { return equal(qbxXmlNodeGetLocalName(node), name); }
  bool namespaceOf(xmlNodePtr node) const { return equal(qbxXmlNodeGetNamespaceURI(node), ns); }
  // Two nulls do not count as equal, so namespaceOf is false for every node when no namespace was
  // given. Callers therefore test itemNs before they ask it.
  static bool equal(const xmlChar* a, const xmlChar* b) { return a && b && qbxXmlStrcmp(a, b) == 0; }
  xmlChar* name;
  xmlChar* ns;
};

// Nested all, nested choice and nested sequence items: a group of sibling
// elements per item.
bool isGroupItem(const F& item, EncodingMode mode) {
  // A nested record that is a complex type is left out here and takes the ordinary way in
  // decodeList, matched by its item name.
  return item.getType() == F::TYPE_RECORD && item.isNested() && item.getXSNodeTypeAttribute(mode) != XS_ComplexType;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lists

int XMLList::computeListStaticSize(const FieldInterface& value) {
  if (RunnerInterface::IsNull(value)) return 0;
  int n = value.getTypeInterface().getArrayInterface().getNbElements(1);
  // The search runs from the end, so NULLs between values are counted and keep their place: for 7,
  // NULL, 9, NULL the result is 3, and the NULL at position 2 is still passed to the serializer as
  // an item.
  for (int i = n; i > 0; --i) {
    Element e(value, i - 1);
    if (!RunnerInterface::IsNull(e.v)) return i;
  }
  return 0;
}

int XMLList::computeListDynamicSize(const FieldInterface& value) {
  if (RunnerInterface::IsNull(value)) return 0;
  // NULL elements count here wherever they stand: 7, NULL gives 2, where a static array with the
  // same content gives 1.
  return value.getDynamicArrayNbElements(1);
}

// Writes the items straight under parent, one element per counted position. There is no wrapper to
// carry the array's annotation, so it goes onto the item elements instead.
void XMLList::encodeList(XMLSerializer& s, xmlNodePtr parent, const FieldInterface& value, const char* ns,
                         const char* name, const FieldTypeInterface& type, bool nillableDefault) {
  ArrayInterface array = type.getArrayInterface();
  if (array.getDimension() != 1)
    throw new XMLSerializationException(XMLCodecError, "List '%s': only one dimentional arrays are supported", name);
  int count = itemCount(type, value);
  F item = array.getTypeInterface();
  // The item type's own name wins over the name of the list. Without one, the items repeat the
  // list's name: a list "tel" with two items gives two elements "tel".
  const char* itemName = item.getXMLNamedAttribute(F::XML_Name, name);
  const char* itemNs = item.getXMLNamedAttribute(F::XML_Namespace, ns);
  for (int i = 0; i < count; ++i) {
    Element e(value, i);
    xmlNodePtr node = s.serialize(parent, itemNs, itemName, e.v, nillableDefault);
    // An optional NULL item writes nothing: there is nothing to annotate.
    if (node && node->type == XML_ELEMENT_NODE) s.annotate(node, type);
  }
}

// Reads in one of three ways, chosen by the item type: wildcard items take the elements as they
// come, group items take several siblings per item, and named items take a run of equally named
// elements. The status is the sum of the item statuses, so 0 tells the caller that nothing was
// read.
xmlNodePtr XMLList::decodeList(int& status, XMLDeserializer& d, xmlNodePtr node, const FieldInterface& constValue,
                               const char* ns, const char* name, const FieldTypeInterface& type, bool nillable) {
  status = 0;
  FieldInterface value = constValue;
  ArrayInterface array = type.getArrayInterface();
  if (array.getDimension() != 1)
    throw new XMLDeserializationException(XMLCodecError, "List '%s': only one dimentional arrays are supported", name);
  // Emptied before any return below, so values from an earlier read cannot remain when no item is
  // found.
  empty(type, value);
  bool dynamic = isDynamic(type);
  // The -1 of a dynamic array is not used as a size: the test in full looks at dynamic first.
  int capacity = dynamic ? -1 : array.getNbElements(1);
  // An array declared with no elements consumes nothing, and the caller goes on at the same node.
  if (capacity == 0) return node;
  F item = array.getTypeInterface();
  // Unknown elements are skipped only when the list is the one element
  // member of the record that holds it.
  bool sole = false;
  // This is the innermost record whose level XMLDeserializer::deserialize has open. Arrays do not
  // change it, so it is the record around this list, or the null type outside of records.
  F record = d.currentRecordType;
  if (d.implementation->ignoreUnknownElements && record.getFieldType() && record.getType() == F::TYPE_RECORD) {
    sole = true;
    MemberInterface members = record.getMemberInterface();
    for (int m = 0, n = record.getDimension(); m < n && sole; ++m) {
      F mt = members.getTypeInterface(m);
      // Another element member rules skipping out, because the element skipped might belong to
      // that member. Attribute members do no harm.
      if (mt != type && mt.getXMLNodeTypeAttribute(Literal) == F::Node_Element) sole = false;
    }
  }
  int i = 0;
  auto full = [&] { return !dynamic && i >= capacity; };
  F::XMLNodeType kind = item.getXMLNodeTypeAttribute(d.mode);
  if (kind == F::Node_Any) {
    xmlNodePtr c = node;
    for (; c && !full(); c = qbxXmlNodeHelperGetNextSiblingElement(c)) {
      // Counted before the element view is made, so that an item over the limit throws before the
      // array grows for it.
      if (dynamic) d.countItem("List", name);
      Element e(value, i++);
      int itemStatus = 0;
      d.deserialize(itemStatus, c, item, ns, name, e.v, nillable);
      status += itemStatus;
    }
    return c;
  }
  if (isGroupItem(item, d.mode)) {
    xmlNodePtr c = node;
    while (c && !full()) {
      if (dynamic) d.countItem("List", name);
      int itemStatus = 0;
      xmlNodePtr next = nullptr;
      bool failed = false;
      {
        // The inner block ends the life of this view before the array is cut back below; the view
        // must not outlive the element it stands for.
        Element e(value, i);
        try {
          next = d.deserialize(itemStatus, c, item, ns, name, e.v, nillable);
        } catch (XMLDeserializationException* ex) {
          // Exceptions are thrown as pointers, so whoever catches one and does not pass it on has
          // to delete it. A group that cannot be read ends the list here and does not fail the
          // whole run.
          delete ex;
          failed = true;
        }
      }
      if (failed || itemStatus == 0) {
        // The group that read nothing ends the list and is not kept.
        if (dynamic) value.setDynamicArrayNbElements(1, i);
        // c is still the first element of the group that was not read, so the caller can offer it
        // to the next member.
        return c;
      }
      status += itemStatus;
      ++i;
      // A group covers several siblings, so the place to go on comes from the item's codec and not
      // from the next sibling of c.
      c = next;
    }
    return c;
  }
  const char* itemName = item.getXMLNamedAttribute(F::XML_Name, name);
  const char* itemNs = item.getXMLNamedAttribute(F::XML_Namespace, ns);
  // A first element of another name means that the list is absent: status stays 0 and the node
  // goes back untouched. A sole list goes on to the loop instead, which can skip over the unknown
  // element.
  if (!sole && node && !XMLHelper::CheckNodeNameAndNamespace(node, itemNs, itemName, true)) {
    value.setNull();
    return node;
  }
  ItemName expected(itemName, itemNs);
  xmlNodePtr c = node;
  while (c && !full()) {
    // A different name ends the run, unless the list is the sole element member; then the element
    // is passed over without using up a position.
    if (!expected.nameOf(c)) {
      if (!sole) break;
      c = qbxXmlNodeHelperGetNextSiblingElement(c);
      continue;
    }
    // An element with the right name in another namespace ends the run even for a sole list; it is
    // not skipped as unknown.
    if (itemNs && !expected.namespaceOf(c)) break;
    if (!d.xsiTypeMatches(c, item))
      throw new XMLDeserializationException(XMLCodecError, "List '%s': xsi:type checking failed", name);
    if (dynamic) d.countItem("List", name);
    Element e(value, i++);
    int itemStatus = 0;
    d.deserialize(itemStatus, c, item, itemNs, itemName, e.v, nillable);
    // Two items that each report 1 give a status of 2.
    status += itemStatus;
    c = qbxXmlNodeHelperGetNextSiblingElement(c);
  }
  return c;
}

// ---------------------------------------------------------------------------
// Wrapped arrays

xmlNodePtr XMLArray::serialize(XMLSerializer& s, xmlNodePtr parent, const char* ns, const char* name,
                               const FieldTypeInterface& type, const FieldInterface& value, bool nillableDefault) {
  bool null = RunnerInterface::IsNull(value);
  if (type.hasAttribute(F::XML_List)) {
    // A NULL list writes nothing at all, whatever its optional or nillable attributes say. The
    // parent is returned because there is no single node that stands for the list.
    if (!null) encodeList(s, parent, value, ns, name, type, nillableDefault);
    return parent;
  }
  const char* wrapperName = name ? name : "array";
  if (null) {
    // This test comes before the attribute rule: at depth 1 of an RPC message a NULL array is
    // written as a nil element even when its type is optional.
    if (s.style == RPC && s.depth == 1) return s.nilElement(parent, ns, wrapperName, type);
    // The rule decides what a NULL array becomes: nothing when optional, a nil element when
    // nillable, and otherwise an empty wrapper.
    F::XMLAttribute rule = type.getNillableOrOptionalAttribute(nillableDefault);
    if (rule == F::XML_Optional) return nullptr;
    if (rule == F::XML_Nillable) return s.nilElement(parent, ns, wrapperName, type);
    // An empty wrapper is permitted only with an optional item type. decodeArray refuses an empty
    // wrapper by the same test, so what is written here can be read back.
    if (!type.getArrayInterface().getTypeInterface().hasAttribute(F::XML_Optional))
      throw new XMLSerializationException(XMLCodecError, "%s '%s': cannot be empty", "Array", wrapperName);
    xmlNodePtr wrapper = s.createDOMElement(parent, ns, wrapperName);
    if (!wrapper) throw new XMLSerializationException(XMLCodecError, "Array '%s': cannot be created", wrapperName);
    s.annotate(wrapper, type);
    return wrapper;
  }
  xmlNodePtr wrapper = s.createDOMElement(parent, ns, wrapperName);
  if (!wrapper) throw new XMLSerializationException(XMLCodecError, "Array '%s': cannot be created", wrapperName);
  s.annotate(wrapper, type);
  encodeArray(s, wrapper, value, ns, wrapperName, type, nillableDefault);
  return wrapper;
}

// The unnamed last parameter is not used: whether a NULL item may be written as nil depends on the
// item type's own attribute, not on the default given for the array.
void XMLArray::encodeArray(XMLSerializer& s, xmlNodePtr parent, const FieldInterface& value, const char* ns,
                           const char* name, const FieldTypeInterface& type, bool) {
  ArrayInterface array = type.getArrayInterface();
  if (array.getDimension() != 1)
    throw new XMLSerializationException(XMLCodecError,
                                        "Array '%s' serialization error : only one dimentional arrays are supported",
                                        name);
  int count = itemCount(type, value);
  F item = array.getTypeInterface();
  const char* itemName = item.getXMLNamedAttribute(F::XML_Name, "element");
  // The item namespace is looked up in three steps: the item's own, then the schema namespace of
  // the array type, then the one passed in. decodeArray repeats these steps and the default name
  // "element"; change them together, or written items are no longer recognized.
  const char* itemNs = item.getXMLNamedAttribute(F::XML_Namespace, type.getXMLNamedAttribute(F::XS_TypeNamespace, ns));
  bool itemNillable = item.hasAttribute(F::XML_ElementNillable);
  for (int i = 0; i < count; ++i) {
    Element e(value, i);
    s.serialize(parent, itemNs, itemName, e.v, itemNillable);
  }
}

xmlNodePtr XMLArray::deserialize(int& status, XMLDeserializer& d, xmlNodePtr node, const FieldTypeInterface& type,
                                 const char* ns, const char* name, const FieldInterface& value, bool nillable) {
  if (type.hasAttribute(F::XML_List)) return decodeList(status, d, node, value, ns, name, type, nillable);
  return decodeArray(status, d, node, value, ns, name, type, nillable);
}

// Returns the wrapper itself, unlike decodeList, which returns the element after the run. Status
// is 1 for a wrapper that was read, nil ones included, and 0 for an optional array that is absent.
xmlNodePtr XMLArray::decodeArray(int& status, XMLDeserializer& d, xmlNodePtr node, const FieldInterface& constValue,
                                 const char* ns, const char* name, const FieldTypeInterface& type, bool nillable) {
  status = 0;
  FieldInterface value = constValue;
  ArrayInterface array = type.getArrayInterface();
  if (array.getDimension() != 1)
    throw new XMLDeserializationException(XMLCodecError, "Array '%s': only one dimentional arrays are supported", name);
  if (!node) {
    if (!type.hasAttribute(F::XML_Optional))
      throw new XMLDeserializationException(XMLCodecError, "CheckOptional '%s': %s not found", name, "Array");
    empty(type, value);
    return nullptr;
  }
  // Tested before the children are looked at: a nil wrapper has no items, and without this branch
  // it would run into the "cannot be empty" error below.
  if (XMLDeserializer::readNil(node)) {
    if (!d.nilAccepted(type, nillable))
      throw new XMLDeserializationException(XMLCodecError, "CheckNil '%s': %s cannot be null", name, "Array");
    empty(type, value);
    status = 1;
    return node;
  }
  empty(type, value);
  bool dynamic = isDynamic(type);
  int capacity = dynamic ? -1 : array.getNbElements(1);
  F item = array.getTypeInterface();
  const char* itemName = item.getXMLNamedAttribute(F::XML_Name, "element");
  const char* itemNs = item.getXMLNamedAttribute(F::XML_Namespace, type.getXMLNamedAttribute(F::XS_TypeNamespace, ns));
  bool itemNillable = item.hasAttribute(F::XML_ElementNillable);
  ItemName expected(itemName, itemNs);
  int i = 0;
  for (xmlNodePtr c = qbxXmlNodeHelperGetFirstChildElement(node); c; c = qbxXmlNodeHelperGetNextSiblingElement(c)) {
    if (!expected.nameOf(c)) {
      // Skipping does not advance i, so unknown elements between the items leave no gaps in the
      // array.
      if (d.implementation->ignoreUnknownElements) continue;
      break;
    }
    if (itemNs && !expected.namespaceOf(c)) break;
    // With a declared size of 3 and five items, the fourth stops the loop and the last two stay
    // unread, without an error.
    if (!dynamic && i == capacity) break;
    if (dynamic) d.countItem("Array", name);
    Element e(value, i);
    int itemStatus = 0;
    // itemStatus is not evaluated: a matching element takes up its position even when its codec
    // reports that it read nothing.
    d.deserialize(itemStatus, c, item, itemNs, itemName, e.v, itemNillable);
    ++i;
  }
  // i counts matching items only, so a wrapper that holds nothing but skipped unknown elements is
  // treated as empty too.
  if (i == 0 && !item.hasAttribute(F::XML_Optional))
    throw new XMLDeserializationException(XMLCodecError, "Array '%s': cannot be empty", name);
  status = 1;
  return node;
}

}  // namespace webservice
