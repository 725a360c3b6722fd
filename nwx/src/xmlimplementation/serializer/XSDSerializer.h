// The scalar codec (webservice::XSDBaseSerializer, XSDSerializer,
// XSDDeserializer): the one place where the XML codecs turn a scalar 4GL
// value into XSD lexical text and back, and check a text against the
// lexical facets of its type.
//
// Design. The conversions are the value mappers' (picked by the type's
// TypeInterface code in the settings object's mapper table, or by an XSD
// type name in its polymorphic table); the codec adds the facets: whitespace
// handling into a working buffer owned by the codec, then length,
// enumeration, pattern (through the settings object's pattern cache) and
// digit counts. Failures are null or false results, never messages: the
// callers name the element in their own error texts.
#pragma once

#include "CoreInterface.h"
#include "PooledString.h"
#include "TypeInterface.h"
#include "qbx_export.h"

namespace webservice {

class XMLImplementation;
class XMLSimpleType;
class XSDManager;
class XSPatternManager;
class XOPInterface;

class QBX_API XSDBaseSerializer {
 public:
  explicit XSDBaseSerializer(XMLImplementation* owner);
  virtual ~XSDBaseSerializer();
  XSDBaseSerializer(const XSDBaseSerializer&) = delete;
  XSDBaseSerializer& operator=(const XSDBaseSerializer&) = delete;

  // The text after the type's xsdwhitespace facet: the argument itself or
  // the working buffer (valid until the next call on this codec); null for
  // a null text.
  const unsigned char* handleWhiteSpaceFacet(const FieldTypeInterface& type, const unsigned char* text);
  // Whether the UTF-8 text satisfies the type's lexical facets.
  bool checkFacet(const FieldTypeInterface& type, const unsigned char* text);
  // The value facets, by the mapper of the type; true without a mapper.
  bool checkFieldFacet(const FieldTypeInterface& type, const FieldInterface& value) const;
  // Copies the text into the working buffer (grown, or shrunk back to 256
  // bytes after a long text) and returns the buffer.
  unsigned char* reallocBuffer(const unsigned char* text);
  unsigned bufferCapacity() const { return capacity; }

 protected:
  XMLSimpleType* mapperOf(const FieldTypeInterface& type) const;

  XMLImplementation* owner;
  XMLSimpleType* const* mappers;
  XSDManager* polyTable;
  XSPatternManager* patterns;
  unsigned char* buffer;
  unsigned capacity;
};

class QBX_API XSDSerializer : public XSDBaseSerializer {
 public:
  explicit XSDSerializer(XMLImplementation* owner) : XSDBaseSerializer(owner) {}
  ~XSDSerializer() override = default;

  // A new string holding the value's text (the caller releases it), or null.
  LocaleString* convertToXML(const FieldTypeInterface& type, const FieldInterface& value);
  // The same through the mapper and XSD type of an XSD type name.
  LocaleString* convertToXML(const char* xsdName, const FieldTypeInterface& type, const FieldInterface& value);
  // The content id of the value as an attachment, or null (write it inline).
  LocaleString* convertToXOP(const FieldTypeInterface& type, const FieldInterface& value, XOPInterface* xop);
};

class QBX_API XSDDeserializer : public XSDBaseSerializer {
 public:
  explicit XSDDeserializer(XMLImplementation* owner) : XSDBaseSerializer(owner) {}
  ~XSDDeserializer() override = default;

  bool convertFromXML(const FieldTypeInterface& type, const char* text, FieldInterface& value);
  bool convertFromXML(const char* xsdName, const char* text, FieldInterface& value);
  bool convertFromXOP(const FieldTypeInterface& type, const char* contentId, FieldInterface& value,
                      XOPInterface* xop);
  bool convertBinaryFromXOP(const FieldTypeInterface& type, const char* text, FieldInterface& value,
                            XOPInterface* xop);
  // Reads the text as the XSD type an xsi:type names (its namespace already
  // checked by the caller): 1 read and assigned, 0 does not apply (read it
  // normally), -1 the text is no value of the named type.
  int polymorphicConvertFromXML(const char* xsdName, const FieldTypeInterface& type, const char* text,
                                FieldInterface& value);
};

}  // namespace webservice
