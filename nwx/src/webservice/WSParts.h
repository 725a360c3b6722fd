// Service-level SOAP header and fault parts and their bindings to one
// operation: the least the services and SOAP operations need of them (the
// SOAP engines extend these classes).
#pragma once

#include <libxml/tree.h>

#include "CoreInterface.h"
#include "qbx_export.h"

namespace webservice {

// Also declared by the other of WSParts.h / XMLImplementation.h; one
// translation unit may include both.
#ifndef QBX_WS_STYLE_DECLARED
#define QBX_WS_STYLE_DECLARED
enum WSStyle : int { RPC = 0, Document = 1 };
#endif

// A header or fault declared on a service on a 4GL variable: its XML name
// and namespace are the "xmlname" and "xmlnamespace" attributes of the
// variable's type (UTF-8, null when absent or empty).
class QBX_API WSPart {
 public:
  WSPart(const FieldInterface& variable, bool encoded);
  WSPart(const WSPart&) = delete;
  WSPart& operator=(const WSPart&) = delete;
  virtual ~WSPart();

  const FieldInterface& getField() const { return field; }
  const xmlChar* getName() const { return name; }
  const xmlChar* getNamespace() const { return ns; }
  bool isEncoded() const { return encoded; }
  bool isXOP() const { return xop; }
  // Records whether the variable's type needs XOP attachments.
  void compil(bool mtom);

 private:
  FieldInterface field;
  xmlChar* name = nullptr;
  xmlChar* ns = nullptr;
  bool encoded;
  bool xop = false;
};

class QBX_API WSHeader : public WSPart {
  using WSPart::WSPart;
};
class QBX_API WSFault : public WSPart {
  using WSPart::WSPart;
};

class WSService;
class QBX_API WSHeaderImpl : public WSHeader {
 public:
  WSHeaderImpl(const FieldInterface& variable, WSService* service, bool encoded);
  WSService* service;
};
class QBX_API WSFaultImpl : public WSFault {
 public:
  WSFaultImpl(const FieldInterface& variable, WSService* service, bool encoded);
  WSService* service;
};

// A service header as bound to one operation.
class QBX_API WSHeaderBinding {
 public:
  explicit WSHeaderBinding(const WSHeader* header) : header(header) {}
  virtual ~WSHeaderBinding() = default;
  const xmlChar* getName() const { return header->getName(); }
  const xmlChar* getNamespace() const { return header->getNamespace(); }
  const FieldInterface& getField() const { return header->getField(); }
  bool isXOP() const { return header->isXOP(); }
  const WSHeader* header;
};

// A service fault bound to one operation with its WS-Addressing action.
class QBX_API WSFaultBinding {
 public:
  // The action given (locale text, converted to UTF-8).
  WSFaultBinding(const WSFault* fault, const char* action);
  // The default action of WS-Addressing metadata: namespace, separator,
  // service name "PortType", separator, operation name, separator, "Fault",
  // separator, fault name; the separator ":" for a "urn:" namespace, "/"
  // otherwise, none after a namespace that ends with "/".
  WSFaultBinding(const WSFault* fault, const xmlChar* serviceNS, const xmlChar* serviceName,
                 const xmlChar* operationName, const char* faultName);
  WSFaultBinding(const WSFaultBinding&) = delete;
  WSFaultBinding& operator=(const WSFaultBinding&) = delete;
  virtual ~WSFaultBinding();
  static xmlChar* BuildDefaultAction(const xmlChar* ns, const xmlChar* serviceName, const xmlChar* operationName,
                                     const char* faultName);
  const xmlChar* getAction() const { return action; }
  const FieldInterface& getField() const { return fault->getField(); }
  const WSFault* fault;

 private:
  xmlChar* action = nullptr;
};

// The "xmlname" and "xmlnamespace" attributes of a variable's type (null when
// absent or empty); the texts point into the type.
const char* PartXmlName(const FieldInterface& variable);
const char* PartXmlNamespace(const FieldInterface& variable);

// A fault declared on an operation configuration.
class QBX_API WSSoapFaultConfiguration {
 public:
  WSSoapFaultConfiguration(WSStyle style, const FieldInterface& variable, const char* action);
  WSSoapFaultConfiguration(const WSSoapFaultConfiguration&) = delete;
  WSSoapFaultConfiguration& operator=(const WSSoapFaultConfiguration&) = delete;
  virtual ~WSSoapFaultConfiguration();
  const char* xmlName;
  const char* xmlNamespace;
  char* action = nullptr;
  FieldInterface field;
  WSStyle style;
};

// A header declared on an operation configuration.
class QBX_API WSSoapHeaderConfiguration {
 public:
  WSSoapHeaderConfiguration(WSStyle style, const FieldInterface& variable);
  virtual ~WSSoapHeaderConfiguration() = default;
  const char* xmlName;
  const char* xmlNamespace;
  FieldInterface field;
  WSStyle style;
};

}  // namespace webservice
