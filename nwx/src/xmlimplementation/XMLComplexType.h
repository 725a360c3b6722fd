// DOM codecs (webservice::XMLComplexType and its simple-value and object
// kinds): each writes one value under a parent node for the DOM serializer
// and reads it back for the DOM deserializer. The codecs hold no data; the
// run state lives in the drivers.
#pragma once

#include <libxml/tree.h>

#include "CoreInterface.h"
#include "TypeInterface.h"
#include "qbx_export.h"

namespace webservice {

class XMLSerializer;
class XMLDeserializer;

class QBX_API XMLComplexType {
 public:
  virtual ~XMLComplexType() = default;
  // The node written for the value (element, attribute or text), or null
  // when nothing was written; failures throw XMLSerializationException.
  virtual xmlNodePtr serialize(XMLSerializer& serializer, xmlNodePtr parent, const char* ns, const char* name,
                               const FieldTypeInterface& type, const FieldInterface& value, bool nillableDefault) = 0;
  virtual xmlNodePtr deserialize(int& status, XMLDeserializer& deserializer, xmlNodePtr node,
                                 const FieldTypeInterface& type, const char* ns, const char* name,
                                 const FieldInterface& value, bool nillable) = 0;
};

// Scalars (and DICTIONARY, which has no node kind of its own).
class QBX_API XMLPrimitive : public XMLComplexType {
 public:
  xmlNodePtr serialize(XMLSerializer& serializer, xmlNodePtr parent, const char* ns, const char* name,
                       const FieldTypeInterface& type, const FieldInterface& value, bool nillableDefault) override;
  xmlNodePtr deserialize(int& status, XMLDeserializer& deserializer, xmlNodePtr node, const FieldTypeInterface& type,
                         const char* ns, const char* name, const FieldInterface& value, bool nillable) override;
};

// xml.DomDocument objects: the document's root element is the element.
class QBX_API XMLObject : public XMLComplexType {
 public:
  xmlNodePtr serialize(XMLSerializer& serializer, xmlNodePtr parent, const char* ns, const char* name,
                       const FieldTypeInterface& type, const FieldInterface& value, bool nillableDefault) override;
  xmlNodePtr deserialize(int& status, XMLDeserializer& deserializer, xmlNodePtr node, const FieldTypeInterface& type,
                         const char* ns, const char* name, const FieldInterface& value, bool nillable) override;
};

// Records, by the type's record form.
class QBX_API XMLRecord : public XMLComplexType {
 public:
  // The absence rule: 0 with a node; without one, 1 after setting an
  // optional value NULL, else -15598 "CheckOptional".
  static int checkOptional(const char* label, XMLDeserializer& deserializer, xmlNodePtr node,
                           const FieldTypeInterface& type, const char* name, const FieldInterface& value);
  xmlNodePtr serialize(XMLSerializer& serializer, xmlNodePtr parent, const char* ns, const char* name,
                       const FieldTypeInterface& type, const FieldInterface& value, bool nillableDefault) override;
  xmlNodePtr deserialize(int& status, XMLDeserializer& deserializer, xmlNodePtr node, const FieldTypeInterface& type,
                         const char* ns, const char* name, const FieldInterface& value, bool nillable) override;
};

}  // namespace webservice
