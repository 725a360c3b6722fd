// DOM codecs of arrays: literal wrapped arrays and lists (webservice::XMLArray
// and its list half XMLList) and SOAP 1.1 section-5 encoded arrays
// (webservice::XMLSOAPSection5Array). Like every DOM codec they hold no data.
#pragma once

#include <libxml/tree.h>

#include <string>

#include "XMLComplexType.h"
#include "qbx_export.h"

namespace webservice {

// The list shape: the items of a one-dimensional array as a run of sibling
// elements, without wrapper.
class QBX_API XMLList {
 public:
  // 0 for NULL, else the 1-based position of the last non-NULL element.
  static int computeListStaticSize(const FieldInterface& value);
  // 0 for NULL, else the element count.
  static int computeListDynamicSize(const FieldInterface& value);
  void encodeList(XMLSerializer& serializer, xmlNodePtr parent, const FieldInterface& value, const char* ns,
                  const char* name, const FieldTypeInterface& type, bool nillableDefault);
  // Reads the run starting at node; the first sibling element not consumed
  // (null at the end of the siblings).
  xmlNodePtr decodeList(int& status, XMLDeserializer& deserializer, xmlNodePtr node, const FieldInterface& value,
                        const char* ns, const char* name, const FieldTypeInterface& type, bool nillable);
};

// Literal arrays: the wrapped shape (an element named after the variable
// holding one element per item) or, with xmllist, the list shape.
class QBX_API XMLArray : public XMLList, public XMLComplexType {
 public:
  xmlNodePtr serialize(XMLSerializer& serializer, xmlNodePtr parent, const char* ns, const char* name,
                       const FieldTypeInterface& type, const FieldInterface& value, bool nillableDefault) override;
  xmlNodePtr deserialize(int& status, XMLDeserializer& deserializer, xmlNodePtr node, const FieldTypeInterface& type,
                         const char* ns, const char* name, const FieldInterface& value, bool nillable) override;
  void encodeArray(XMLSerializer& serializer, xmlNodePtr parent, const FieldInterface& value, const char* ns,
                   const char* name, const FieldTypeInterface& type, bool nillableDefault);
  xmlNodePtr decodeArray(int& status, XMLDeserializer& deserializer, xmlNodePtr node, const FieldInterface& value,
                         const char* ns, const char* name, const FieldTypeInterface& type, bool nillable);
};

// SOAP-encoded arrays of one to three dimensions: an element with
// SOAP-ENC:arrayType and one "item" child per transmitted position, dense
// (every position of the size box, in row-major order) or sparse (the
// non-NULL elements, each with SOAP-ENC:position).
class QBX_API XMLSOAPSection5Array : public XMLList, public XMLComplexType {
 public:
  xmlNodePtr serialize(XMLSerializer& serializer, xmlNodePtr parent, const char* ns, const char* name,
                       const FieldTypeInterface& type, const FieldInterface& value, bool nillableDefault) override;
  xmlNodePtr deserialize(int& status, XMLDeserializer& deserializer, xmlNodePtr node, const FieldTypeInterface& type,
                         const char* ns, const char* name, const FieldInterface& value, bool nillable) override;

  // The density (true: dense) and the three sizes of a value.
  static bool computeSize(const FieldInterface& value, int* sizes);
  static bool computeDynamicSize(const FieldInterface& value, int* sizes);
  // The 1-based position of the last non-NULL element among the first n of
  // row (0 when none); adds the non-NULL ones to count.
  static int computeElements(int n, const FieldInterface& row, int& count);
  static int computeNbNotNullElements(int n, const FieldInterface& row);
  // SOAP-ENC:offset of the element into three offsets (0 without one);
  // throws -15598 for a part that is not a decimal number.
  static void retrieveOffset(xmlNodePtr element, int dimensions, int* offsets);
  // SOAP-ENC:position of an item into up to three indexes (those not given
  // keep their value); false when the item has none; throws -15598 when no
  // decimal number can be read.
  static bool readPosition(xmlNodePtr item, int dimensions, int* indexes);

 private:
  void encode(XMLSerializer& serializer, xmlNodePtr element, const FieldInterface& value, const char* ns,
              const FieldTypeInterface& type);
  void decode(XMLDeserializer& deserializer, xmlNodePtr element, const FieldInterface& value, const char* ns,
              const char* name, const FieldTypeInterface& type);
};

}  // namespace webservice
