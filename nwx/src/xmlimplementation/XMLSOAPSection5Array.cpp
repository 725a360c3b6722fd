// DOM codec of SOAP-encoded arrays (SOAP 1.1 section 5): one to three
// dimensions, dense or sparse, offsets, positions and href/id references.
//
// Design. Writing computes the size box (the extent of the non-NULL
// elements for a static ARRAY, the element counts for a DYNAMIC ARRAY) and
// its density; a dense box writes every position in row-major order, a
// sparse one only the non-NULL elements, each with its position. Positions
// are formatted per item into a local text, so a nested encoded array in an
// item cannot overwrite its container's. Reading walks the children in
// document order over the positions of the box, from the offset on.
//
// The message decides the sizes, so they are checked before anything is
// sized: each must be a decimal number and their product within the run's
// item limit (XMLDeserializer::checkSOAPSection5ArrayType); an offset or a
// position that is not a decimal number (a sign, "0x") is refused, and a
// position outside the box of a DYNAMIC ARRAY too, since it would make the
// array grow past the size the message announced.
#include <cstdio>
#include <string>

#include "PooledString.h"
#include "QbxXml.h"
#include "QbxXmlNode.h"
#include "XMLArray.h"
#include "XMLDeserializer.h"
#include "XMLExceptions.h"
#include "XMLHelper.h"
#include "XMLSerializer.h"

namespace webservice {

namespace {

using F = FieldTypeInterface;

const xmlChar* X(const char* t) { return reinterpret_cast<const xmlChar*>(t); }

// A view of an element of an array, or Null: the element is read only when
// it exists (a DYNAMIC ARRAY grows when an absent element is asked for).
struct Cell {
  Cell(const FieldInterface& array, int i) {
    if (array == FieldInterface::Null) return;
    if (array.getTypeInterface().getType() == F::TYPE_DYNAMIC_ARRAY && i >= array.getDynamicArrayNbElements(1)) return;
    v = array.createArrayElement(i);
  }
  ~Cell() {
    if (v != FieldInterface::Null) v.destroy();
  }
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;
  FieldInterface v = FieldInterface::Null;
};

// The views from an array down to the cell at an index of every
// dimension; cell() is Null when a level does not exist.
struct Path {
  Path(const FieldInterface& root, int dimensions, const int* index) : dimensions(dimensions) {
    FieldInterface current = root;
    for (int k = 0; k < dimensions; ++k) {
      if (current.getTypeInterface().getType() == F::TYPE_DYNAMIC_ARRAY &&
          index[k] >= current.getDynamicArrayNbElements(1))
        return;
      views[n++] = current.createArrayElement(index[k]);
      current = views[n - 1];
    }
  }
  ~Path() {
    while (n > 0) views[--n].destroy();
  }
  Path(const Path&) = delete;
  Path& operator=(const Path&) = delete;
  FieldInterface cell() const { return n == dimensions ? views[n - 1] : FieldInterface::Null; }
  int dimensions;
  int n = 0;
  FieldInterface views[3];
};

bool nullCell(const FieldInterface& v) { return v == FieldInterface::Null || RunnerInterface::IsNull(v); }

// The density rule: at least 80 % of the box for one and two dimensions,
// more than 80 % for three. An empty box is dense: there is nothing to write.
bool dense(int dimensions, const int* sizes, int count) {
  long long product = 1;
  for (int d = 0; d < dimensions; ++d) product *= sizes[d];
  if (product == 0) return true;
  long long percent = static_cast<long long>(count) * 100 / product;
  return dimensions == 3 ? percent > 80 : percent >= 80;
}

// "[a]", "[a,b]", "[a,b,c]".
std::string positionText(int dimensions, const int* index) {
  std::string t = "[";
  for (int d = 0; d < dimensions; ++d) {
    if (d) t += ',';
    t += std::to_string(index[d]);
  }
  return t + "]";
}

// Decimal digits only, within limit; -1 otherwise (also for an empty text).
long long parseIndex(const std::string& text, long long limit) {
  if (text.empty()) return -1;
  long long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
    if (v > limit) return -1;
  }
  return v;
}

// The comma-separated parts of the text between the last "[" and the final
// "]"; false when the text has no such brackets.
bool bracketParts(const char* text, std::string parts[3], int& n) {
  std::string t = text ? text : "";
  size_t open = t.rfind('[');
  if (open == std::string::npos || t.empty() || t.back() != ']') return false;
  std::string inner = t.substr(open + 1, t.size() - open - 2);
  n = 0;
  size_t p = 0;
  while (true) {
    size_t comma = inner.find(',', p);
    std::string part = inner.substr(p, comma == std::string::npos ? std::string::npos : comma - p);
    if (n < 3) parts[n] = part;
    ++n;
    if (comma == std::string::npos) break;
    p = comma + 1;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Sizes and density

int XMLSOAPSection5Array::computeElements(int n, const FieldInterface& row, int& count) {
  int last = 0;
  for (int i = 0; i < n; ++i) {
    Cell c(row, i);
    if (nullCell(c.v)) continue;
    ++count;
    last = i + 1;
  }
  return last;
}

int XMLSOAPSection5Array::computeNbNotNullElements(int n, const FieldInterface& row) {
  if (nullCell(row)) return 0;
  int count = 0;
  computeElements(n, row, count);
  return count;
}

bool XMLSOAPSection5Array::computeSize(const FieldInterface& value, int* sizes) {
  sizes[0] = sizes[1] = sizes[2] = 0;
  ArrayInterface array = value.getTypeInterface().getArrayInterface();
  int dimensions = array.getDimension();
  if (dimensions > 3) return false;
  if (RunnerInterface::IsNull(value)) return true;
  int count = 0;
  int n1 = array.getNbElements(1);
  if (dimensions == 1) {
    sizes[0] = computeElements(n1, value, count);
  } else if (dimensions == 2) {
    int n2 = array.getNbElements(2);
    for (int r = 0; r < n1; ++r) {
      Cell row(value, r);
      int e = computeElements(n2, row.v, count);
      if (e > sizes[1]) sizes[1] = e;
      if (e > 0) sizes[0] = r + 1;
    }
  } else {
    int n2 = array.getNbElements(2), n3 = array.getNbElements(3);
    for (int p = 0; p < n1; ++p) {
      Cell plane(value, p);
      for (int r = 0; r < n2; ++r) {
        Cell row(plane.v, r);
        int e = computeElements(n3, row.v, count);
        if (e > sizes[2]) sizes[2] = e;
        if (e > 0) {
          if (r + 1 > sizes[1]) sizes[1] = r + 1;
          sizes[0] = p + 1;
        }
      }
    }
  }
  return dense(dimensions, sizes, count);
}

bool XMLSOAPSection5Array::computeDynamicSize(const FieldInterface& value, int* sizes) {
  sizes[0] = sizes[1] = sizes[2] = 0;
  int dimensions = value.getTypeInterface().getArrayInterface().getDimension();
  if (dimensions > 3) return false;
  if (RunnerInterface::IsNull(value)) return true;
  for (int d = 0; d < dimensions; ++d) sizes[d] = value.getDynamicArrayNbElements(d + 1);
  int count = 0;
  if (dimensions == 1) {
    count = computeNbNotNullElements(sizes[0], value);
  } else if (dimensions == 2) {
    for (int r = 0; r < sizes[0]; ++r) {
      Cell row(value, r);
      count += computeNbNotNullElements(sizes[1], row.v);
    }
  } else {
    for (int p = 0; p < sizes[0]; ++p) {
      Cell plane(value, p);
      for (int r = 0; r < sizes[1]; ++r) {
        Cell row(plane.v, r);
        count += computeNbNotNullElements(sizes[2], row.v);
      }
    }
  }
  return dense(dimensions, sizes, count);
}

// ---------------------------------------------------------------------------
// Writing

xmlNodePtr XMLSOAPSection5Array::serialize(XMLSerializer& s, xmlNodePtr parent, const char* ns, const char* name,
                                           const FieldTypeInterface& type, const FieldInterface& value, bool) {
  bool null = RunnerInterface::IsNull(value);
  if (null && type.hasAttribute(F::XML_Optional)) return nullptr;
  if (type.hasAttribute(F::XML_List)) throw new XMLSerializationException(XMLCodecError, "List not supported in encoded");
  xmlNodePtr element = s.createSoapEncodingDOMElement(parent, ns, name);
  if (!element) throw new XMLSerializationException(XMLCodecError, "SOAP-ENC Array '%s': cannot be created", name);
  if (null) {
    s.declareXsdXsi();
    qbxXmlNodeSetAttributeNS(element, X("xsi"), X(xml_ns_2001_xsi), X("nil"), X("true"));
    return element;
  }
  encode(s, element, value, ns, type);
  return element;
}

void XMLSOAPSection5Array::encode(XMLSerializer& s, xmlNodePtr element, const FieldInterface& value, const char* ns,
                                  const FieldTypeInterface& type) {
  bool dynamic = type.getType() == F::TYPE_DYNAMIC_ARRAY;
  ArrayInterface array = type.getArrayInterface();
  int sizes[3];
  bool isDense = dynamic ? computeDynamicSize(value, sizes) : computeSize(value, sizes);
  s.setSOAPSection5ArrayType(element, array, ns, sizes);
  int dimensions = array.getDimension();
  if (dimensions > 3)
    throw new XMLSerializationException(XMLCodecError,
                                        dynamic ? "Dynamic array serialization failed: array dimension is greater than 3"
                                                : "SOAP-ENC Array serialization failed: array dimension is greater than 3");
  const char* itemNs = s.style == RPC && s.unqualifiedParts && s.depth == 0 ? nullptr : ns;
  // A dense box may hold cells the value does not have (shorter rows of a
  // DYNAMIC ARRAY): they are written as NULL items.
  F elementType = array.getTypeInterface();
  FieldInterface absent = FieldInterface::Null;
  struct Absent {
    FieldInterface& f;
    ~Absent() {
      if (f != FieldInterface::Null) f.destroy();
    }
  } absentGuard{absent};
  long long box = 1;
  for (int k = 0; k < dimensions; ++k) box *= sizes[k];
  for (long long position = 0; position < box; ++position) {
    int index[3] = {0, 0, 0};
    long long rest = position;
    for (int k = dimensions - 1; k >= 0; --k) {
      index[k] = static_cast<int>(rest % sizes[k]);
      rest /= sizes[k];
    }
    Path path(value, dimensions, index);
    FieldInterface written = path.cell();
    if (!isDense && nullCell(written)) continue;
    if (written == FieldInterface::Null) {
      if (absent == FieldInterface::Null) {
        absent = FieldInterface::CreateField(elementType);
        absent.setNull();
      }
      written = absent;
    }
    xmlNodePtr node = s.serialize(element, itemNs, "item", written, false);
    if (!isDense && node) {
      std::string text = positionText(dimensions, index);
      s.setSOAPSection5ArrayPosition(node, text.c_str());
    }
  }
}

// ---------------------------------------------------------------------------
// Reading

void XMLSOAPSection5Array::retrieveOffset(xmlNodePtr element, int dimensions, int* offsets) {
  offsets[0] = offsets[1] = offsets[2] = 0;
  LocaleString* text = XMLSOAPEncodingHelper::GetArrayOffset(element);
  if (!text) return;
  std::string parts[3];
  int n = 0;
  bool bracketed = bracketParts(text->getText(), parts, n);
  text->release();
  if (!bracketed) return;
  for (int d = 0; d < n && d < dimensions && d < 3; ++d) {
    long long v = parseIndex(parts[d], 0x7fffffff);
    if (v < 0)
      throw new XMLDeserializationException(XMLCodecError, "SOAP-ENC Array: SOAP-ENC:offset attribute contains bad values");
    offsets[d] = static_cast<int>(v);
  }
}

bool XMLSOAPSection5Array::readPosition(xmlNodePtr item, int dimensions, int* indexes) {
  LocaleString* text = XMLSOAPEncodingHelper::GetArrayPosition(item);
  if (!text) return false;
  std::string t = text->getText() ? text->getText() : "";
  text->release();
  std::string parts[3];
  int n = 0;
  // The values read stop at the first part that is no decimal number; one
  // at least is needed.
  int read = 0;
  if (!t.empty() && t[0] == '[' && bracketParts(t.c_str(), parts, n) && t.rfind('[') == 0) {
    for (int d = 0; d < n && d < dimensions; ++d) {
      long long v = parseIndex(parts[d], 0x7fffffff);
      if (v < 0) break;
      indexes[d] = static_cast<int>(v);
      ++read;
    }
  }
  if (read < 1)
    throw new XMLDeserializationException(XMLCodecError, "SOAP-ENC Array: SOAP-ENC:Position attribute contains bad values");
  return true;
}

xmlNodePtr XMLSOAPSection5Array::deserialize(int& status, XMLDeserializer& d, xmlNodePtr node,
                                             const FieldTypeInterface& type, const char* ns, const char* name,
                                             const FieldInterface& constValue, bool) {
  status = 0;
  FieldInterface value = constValue;
  if (type.hasAttribute(F::XML_List)) throw new XMLDeserializationException(XMLCodecError, "List not supported in encoded");
  if (!node) {
    if (!type.hasAttribute(F::XML_Optional))
      throw new XMLDeserializationException(XMLCodecError, "SOAP-ENC Array: XML element is missing");
    if (type.getType() == F::TYPE_DYNAMIC_ARRAY) value.setDynamicArrayNbElements(1, 0);
    value.setNull();
    return nullptr;
  }
  if (XMLDeserializer::readNil(node)) {
    if (type.hasAttribute(F::XML_Optional))
      throw new XMLDeserializationException(XMLCodecError, "SOAP-ENC Array: array cannot be null");
    if (type.getType() == F::TYPE_DYNAMIC_ARRAY) value.setDynamicArrayNbElements(1, 0);
    value.setNull();
    status = 1;
    return node;
  }
  decode(d, node, value, ns, name, type);
  status = 1;
  return node;
}

void XMLSOAPSection5Array::decode(XMLDeserializer& d, xmlNodePtr element, const FieldInterface& constValue,
                                  const char* ns, const char* name, const FieldTypeInterface& type) {
  FieldInterface value = constValue;
  bool dynamic = type.getType() == F::TYPE_DYNAMIC_ARRAY;
  ArrayInterface array = type.getArrayInterface();
  int sizes[3];
  int dimensions = d.checkSOAPSection5ArrayType(element, array, ns, sizes, nullptr, nullptr);
  if (dimensions < 1)
    throw new XMLDeserializationException(XMLCodecError, dynamic
                                                             ? "SOAP-ENC Array: checking value of attribute SOAP-ENC:arrayType failed"
                                                             : "SOAP-ENC Array: SOAP-ENC:arrayType type checking failed");
  if (sizes[0] == 0 && sizes[1] == 0 && sizes[2] == 0) {
    if (dynamic) value.setDynamicArrayNbElements(1, 0);
    value.setNull();
    return;
  }
  if (LocaleString* p = XMLSOAPEncodingHelper::GetArrayPosition(element)) {
    p->release();
    throw new XMLDeserializationException(XMLCodecError, dynamic ? "SOAP-ENC Array: SOAP-ENC:position attribute not allowed"
                                                                 : "SOAP-ENC Array: SOAP-ENC:position not allowed");
  }
  int offsets[3];
  retrieveOffset(element, dimensions, offsets);
  int declared[3] = {0, 0, 0};
  for (int k = 0; k < dimensions; ++k) declared[k] = dynamic ? sizes[k] : array.getNbElements(k + 1);
  if (dynamic) {
    value.setDynamicArrayNbElements(1, 0);
    value.setNull();
    value.setDynamicArrayNbElements(1, sizes[0]);
    if (dimensions >= 2) value.setDynamicArrayNbElements(2, sizes[1]);
    if (dimensions == 3) value.setDynamicArrayNbElements(3, sizes[2]);
  } else if (dimensions == 1) {
    for (int i = 0; i < offsets[0] && i < declared[0]; ++i) {
      Cell c(value, i);
      c.v.setNull();
    }
  }
  long long box = 1;
  for (int k = 0; k < dimensions; ++k) box *= sizes[k];
  if (!dynamic && dimensions > 1) {
    // Two and three dimensions: what the message does not fill is NULL.
    long long cells = 1;
    for (int k = 0; k < dimensions; ++k) cells *= declared[k];
    for (long long c = 0; c < cells; ++c) {
      int index[3] = {0, 0, 0};
      long long rest = c;
      for (int k = dimensions - 1; k >= 0; --k) {
        index[k] = static_cast<int>(rest % declared[k]);
        rest /= declared[k];
      }
      Path path(value, dimensions, index);
      FieldInterface cell = path.cell();
      cell.setNull();
    }
  }
  long long position = 0;
  for (int k = 0; k < dimensions; ++k) {
    long long stride = 1;
    for (int m = k + 1; m < dimensions; ++m) stride *= sizes[m];
    position += static_cast<long long>(offsets[k]) * stride;
  }
  F elementType = array.getTypeInterface();
  xmlNodePtr child = qbxXmlNodeHelperGetFirstChildElement(element);
  bool stoppedOutside = false;
  for (; child && position < box; child = qbxXmlNodeHelperGetNextSiblingElement(child), ++position) {
    xmlNodePtr item = d.followHref(child);
    if (!item)
      throw new XMLDeserializationException(XMLCodecError,
                                            "SOAP-ENC Array: HREF attribute found without corresponding ID element");
    int index[3] = {0, 0, 0};
    long long rest = position;
    for (int k = dimensions - 1; k >= 0; --k) {
      index[k] = static_cast<int>(rest % sizes[k]);
      rest /= sizes[k];
    }
    readPosition(child, dimensions, index);
    bool outside = false;
    for (int k = 0; k < dimensions; ++k) outside = outside || index[k] >= declared[k];
    if (outside) {
      if (dynamic)
        throw new XMLDeserializationException(XMLCodecError,
                                              "SOAP-ENC Array: SOAP-ENC:Position attribute contains bad values");
      stoppedOutside = true;
      break;
    }
    d.countItem("SOAP-ENC Array", name);
    Path path(value, dimensions, index);
    int itemStatus = 0;
    if (!d.deserialize(itemStatus, item, elementType, ns, "item", path.cell(), false))
      throw new XMLDeserializationException(XMLCodecError,
                                            "SOAP-ENC Array element: deserialization of array's element failed");
  }
  // A one-dimensional static ARRAY: the positions the message did not reach
  // become NULL, unless its items ran out first.
  if (!dynamic && dimensions == 1 && (stoppedOutside || position >= box)) {
    for (long long i = position; i < declared[0]; ++i) {
      Cell c(value, static_cast<int>(i));
      c.v.setNull();
    }
  }
}

}  // namespace webservice
