// The rpc/encoded WSDL 1.1 file of the functions published in the older RPC
// server (qbx_ws_server_generatewsdl), and the mapping of 4GL types to the
// XML Schema types of that file.
#pragma once

#include <libxml/tree.h>

#include <string>

#include "TypeInterface.h"
#include "qbx_export.h"

namespace webservice {

class WsdlFunctionIHelper;

// Prefix of the definition namespace ("vxm") and of the datatype namespace
// ("vxmd"), the generator's build text and the placeholder namespace.
QBX_API extern const char* const vxm_nsAlias;
QBX_API extern const char* const vxmDatatypes_nsAlias;
QBX_API extern const char* const genWsdlVersion;
QBX_API extern const char* const defaultNamespace;

class QBX_API WsdlGen {
 public:
  // Texts written into the document are converted to UTF-8 into a buffer of
  // this size; a longer or unconvertible text is refused.
  static constexpr int kTextBufferSize = 1024;

  // Copies the engine's three WSDL flags (the engine is made on first use).
  WsdlGen();
  ~WsdlGen();
  WsdlGen(const WsdlGen&) = delete;
  WsdlGen& operator=(const WsdlGen&) = delete;

  // 0 when the file was written, -1 otherwise (messages on standard error).
  static int generateWsdl(const char* file, const char* service, const char* address);

  void setServiceName(const char* text) { serviceName_ = text ? text : ""; }
  void setPortName(const char* text) { portName_ = text ? text : ""; }
  void setBindingName(const char* text) { bindingName_ = text ? text : ""; }
  void setAddress(const char* text) { address_ = text ? text : ""; }
  void setDefinitionNameSpace(const char* text) { definitionNamespace_ = text ? text : ""; }
  void setDatatypeNameSpace(const char* text) { datatypeNamespace_ = text ? text : ""; }
  void setDefaultNames(const char* service);

  void setArraySize(bool on) { arraySize_ = on; }
  void setStringSize(bool on) { stringSize_ = on; }
  void setDecimalSize(bool on) { decimalSize_ = on; }

  int buildEnveloppe();
  int addFunction(WsdlFunctionIHelper& description);
  int addPortType(const char* operation);
  int addBinding(WsdlFunctionIHelper& description, const char* soapAction);
  int addMessageAndType(WsdlFunctionIHelper& description);
  int addMessageParam(xmlNodePtr message, const char* operation, const char* name, const FieldTypeInterface& type,
                      bool input);
  xmlNodePtr createMessageParam(const char* name, const char* prefix, const char* type);
  int addType(xmlNodePtr element);
  // Writes the document to a local file (no URL), in UTF-8.
  int output(const char* file);

  // The predefined XML Schema type of a 4GL type, or null.
  const char* getPredefinedType(const FieldTypeInterface& type) const;
  static bool isValidDecimal(const FieldTypeInterface& type);
  // The rpc/encoded and the literal mapping: 0 with the new type element
  // (not yet in the schema) and its name, or -1 with a message printed.
  int createWsdlType(const FieldTypeInterface& type, const char* prefix, const char* name, xmlNodePtr* element,
                     std::string* typeName);
  int createWsdlType2(const FieldTypeInterface& type, const char* prefix, const char* name, xmlNodePtr* element,
                      std::string* typeName);

  // The literal definition of a RECORD type in a schema of its own, owned by
  // the process's generator; null for a type with a predefined name.
  static xmlNodePtr XML_addRecordDefinition(const char* name, const FieldTypeInterface& type);
  // "function.<n>", "function.<n>.in" or "function.<n>.out" for kind 0, 1
  // or 2, in one buffer of the process; null for another kind.
  static const char* getFunctionSymbol(int n, int kind);

  xmlDocPtr getDocument() const { return document_; }
  // True once a text had to be refused (too long or not convertible).
  bool textRefused() const { return refused_; }

 private:
  struct Refused {};
  // The UTF-8 form of a locale text, through the bounded buffer; throws
  // Refused (after a message) when it does not fit or cannot be converted.
  std::string utf8(const char* text);
  xmlNodePtr wsdlElement(const char* name);
  // The types element and its schema, made detached on first need.
  void ensureSchema();
  xmlNodePtr child(xmlNodePtr parent, xmlNsPtr ns, const char* name);
  void attr(xmlNodePtr node, const char* name, const std::string& value);
  int createType(const FieldTypeInterface& type, const char* name, xmlNodePtr* element, std::string* typeName,
                 bool literal);
  xmlNsPtr schemaNs(bool literal) const { return literal ? xsdNs_ : schemaDefaultNs_; }

  std::string serviceName_, portName_, bindingName_, address_, definitionNamespace_, datatypeNamespace_;
  bool arraySize_ = true, stringSize_ = true, decimalSize_ = true;
  bool refused_ = false;
  xmlDocPtr document_ = nullptr;
  xmlNodePtr root_ = nullptr, types_ = nullptr, schema_ = nullptr, portType_ = nullptr, binding_ = nullptr;
  xmlNsPtr wsdlDefaultNs_ = nullptr, wsdlNs_ = nullptr, soapNs_ = nullptr, xsdNs_ = nullptr;
  xmlNsPtr schemaDefaultNs_ = nullptr;
};

}  // namespace webservice
