// DOM serializer (webservice::XMLSerializer): turns one 4GL variable into a
// subtree of a DOM document, literal or SOAP 1.1 section-5 encoded.
//
// Design. The serializer is a driver: serialize resolves the element name
// and namespace of a value and hands it to one of four codecs of the
// XMLImplementation's table (primitive, array, record, object) by its type;
// the codecs call back into serialize for nested values and into the
// services below to create nodes. One run starts at serializeNode (or
// deprecatedSerialize) and uses the run state: the document, the root (the
// first element created without parent, which receives every namespace
// declaration of the run), the xsd/xsi and SOAP-ENC declaration flags, the
// RPC depth and the element-name path of anonymous types. Two instances
// exist, one per EncodingMode, owned by the XMLImplementation. Generated
// prefixes are "vxm<n>" with the document's alias counter, formatted per
// call; a prefix that cannot be made refuses the node instead of using a
// cut name.
#pragma once

#include <libxml/tree.h>

#include <string>

#include "CoreInterface.h"
#include "TypeInterface.h"
#include "TypeNameGenerator.h"
#include "XMLImplementation.h"
#include "qbx_export.h"

namespace webservice {

class FieldTypeCompatibilityHelper;
class WSSessionReference;
class XMLComplexType;
class XSDSerializer;

class QBX_API XMLBaseSerializer {
 public:
  // Throws XMLSerializationException -15599 for a mode other than 0 or 1.
  XMLBaseSerializer(XMLImplementation* implementation, int mode);
  virtual ~XMLBaseSerializer();
  XMLBaseSerializer(const XMLBaseSerializer&) = delete;
  XMLBaseSerializer& operator=(const XMLBaseSerializer&) = delete;

  // The XSD type name of a scalar type ("" for NOTATION), "anyType" for the others.
  const char* xsdTypeName(const FieldTypeInterface& type) const;

  EncodingMode mode;
  WSStyle style = Document;
  int depth = 0;
  const char* topNamespace = nullptr;
  bool unqualifiedParts = false;
  XMLImplementation* implementation;
  XMLComplexType* const* codecs;
  XOPInterface* xop = nullptr;
  FieldTypeCompatibilityHelper* compatibilityHelper = nullptr;
};

class QBX_API XMLSerializer : public XMLBaseSerializer, public TypeNameGenerator {
 public:
  XMLSerializer(XMLImplementation* implementation, int mode);
  ~XMLSerializer() override;

  // Entry points.
  xmlNodePtr serializeNode(XOPInterface* xop, xmlDocPtr document, const char* name, const char* ns,
                           const FieldInterface& value, WSStyle style, bool unqualifiedParts);
  xmlDocPtr serializeDoc(const char* name, const char* ns, const FieldInterface& value, WSStyle style,
                         XOPInterface* xop);
  xmlNodePtr deprecatedSerialize(xmlNodePtr parent, const char* ns, const char* name, const FieldInterface& value);
  void setHost(const xmlChar* host);
  // The session whose endpoint references are written with sealed reference
  // parameters (webservice/WSSessionReference.h); null for none. Only a SOAP
  // engine answering for a stateful service sets it, for that answer alone.
  void setSessionReference(const WSSessionReference* session) { sessionReference = session; }
  void setEnvelope(const char* envelope, FieldTypeCompatibilityHelper* compatibility) {
    envelopeNamespace = envelope;
    compatibilityHelper = compatibility;
  }

  // Services of the codecs.
  xmlNodePtr serialize(xmlNodePtr parent, const char* ns, const char* name, const FieldInterface& value, bool flag);
  xmlNodePtr createDOMElement(xmlNodePtr parent, const char* ns, const char* name);
  xmlNodePtr createDOMAttribute(xmlNodePtr element, const char* ns, const char* name);
  xmlNodePtr createDOMText(xmlNodePtr parent, const char* text);
  xmlNodePtr createHostDOMText(xmlNodePtr parent);
  xmlNodePtr createSoapEncodingDOMElement(xmlNodePtr parent, const char* ns, const char* name);
  void setType(xmlNodePtr node, const char* ns, const char* typeName);
  bool encodeSimpleType(const FieldTypeInterface& type, FieldTypeInterface::XMLNodeType kind, xmlNodePtr node,
                        const FieldInterface& value);
  bool serializeXOPElement(xmlNodePtr element, const xmlChar* href);
  bool serializeElement(xmlNodePtr element, const xmlChar* text);
  bool serializeAttribute(xmlNodePtr attribute, const xmlChar* text);
  bool serializeText(xmlNodePtr textNode, const xmlChar* text);
  // The prefix bound to the UTF-8 namespace in scope of the root, else a
  // new "vxm<n>" (not declared); empty when none can be made.
  std::string getNamespacePrefix(const xmlChar* ns);
  bool declareNamespace(const xmlChar* prefix, const xmlChar* ns);
  xmlNodePtr serializeAnyAttribute(xmlNodePtr element, const char* ns, const char* name, const FieldInterface& array);
  void setSOAPSection5ArrayType(xmlNodePtr node, const ArrayInterface& arrayType, const char* ns, const int* sizes);
  void setSOAPSection5ArrayPosition(xmlNodePtr node, const char* text);
  void setSOAPSection5ArrayOffset(xmlNodePtr node, const char* text);

  // The one-time declaration of "xsd" and "xsi" on the run's root.
  void declareXsdXsi();
  // The type annotation of an element (xmltype, useType, anyType).
  void annotate(xmlNodePtr element, const FieldTypeInterface& type);
  // A nil element: created, annotated, xsi:nil="true".
  xmlNodePtr nilElement(xmlNodePtr parent, const char* ns, const char* name, const FieldTypeInterface& type);

  xmlDocPtr document = nullptr;
  xmlNodePtr root = nullptr;
  bool xsdDeclared = false;
  bool soapEncDeclared = false;
  XSDSerializer* scalarSerializer;
  xmlChar* host = nullptr;
  const char* envelopeNamespace = nullptr;
  const WSSessionReference* sessionReference = nullptr;

 private:
  void dropDetached(xmlNodePtr node);
  void declareSoapEnc();
  void setSoapEncAttribute(xmlNodePtr node, const char* attribute, const xmlChar* value);
};

}  // namespace webservice
