// Operation message parts: the SOAP headers and faults a service declares on
// 4GL variables, and their bindings to the operations that use them.
//
// Design. Every part answers the five questions the SOAP engines and the
// WSDL generator ask (element name and namespace, variable, encoded,
// attachments) through the virtual operations of WSParameter, so a reader
// never knows whether it holds the service-level part (WSHeaderImpl,
// WSFaultImpl, which own the data in a WSParameterImpl) or an operation's
// binding to it (WSHeaderBinding, WSFaultBinding, which forward). The service
// owns its parts and its operations, and the operations own their bindings,
// so a binding never outlives the part it points to.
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

class WSService;

// A message part: one 4GL variable travelling as one XML element.
class QBX_API WSParameter {
 public:
  WSParameter() = default;
  WSParameter(const WSParameter&) = delete;
  WSParameter& operator=(const WSParameter&) = delete;
  virtual ~WSParameter() = default;
  virtual bool isEncoded() const = 0;
  // UTF-8 element name and namespace, null when absent.
  virtual const xmlChar* getName() const = 0;
  virtual const xmlChar* getNamespace() const = 0;
  virtual FieldInterface getField() const = 0;
  virtual bool isXOP() const = 0;
};

// The data of one part. Name: the type's "xmlname"; namespace: the type's
// "xmlnamespace", else the service's namespace; an attribute present with an
// empty value gives no value (the default does not apply then).
class QBX_API WSParameterImpl : public WSParameter {
 public:
  WSParameterImpl(const FieldInterface& variable, const WSService* service, bool encoded);
  ~WSParameterImpl() override;
  bool isEncoded() const override { return encoded; }
  const xmlChar* getName() const override { return name; }
  const xmlChar* getNamespace() const override { return ns; }
  FieldInterface getField() const override { return field; }
  bool isXOP() const override { return xop; }
  // Settles the attachment flag for the service's MTOM switch; a null
  // variable keeps the flag as it is.
  void compil(bool mtom);

 private:
  xmlChar* name = nullptr;
  xmlChar* ns = nullptr;
  FieldInterface field;
  bool encoded;
  bool xop = false;
};

class QBX_API WSFault : public WSParameter {};

// A fault declared on a service. Throws WSFaultConfigurationException* for a
// null variable, a missing name or a missing namespace.
class QBX_API WSFaultImpl : public WSFault {
 public:
  WSFaultImpl(const FieldInterface& variable, WSService* service, bool encoded);
  bool isEncoded() const override { return part.isEncoded(); }
  const xmlChar* getName() const override { return part.getName(); }
  const xmlChar* getNamespace() const override { return part.getNamespace(); }
  FieldInterface getField() const override { return part.getField(); }
  bool isXOP() const override { return part.isXOP(); }
  void compil(bool mtom) { part.compil(mtom); }
  WSService* getService() const { return service; }

 private:
  WSParameterImpl part;
  WSService* service;
};

// A service fault bound to one operation, with the WS-Addressing action of
// its fault message.
class QBX_API WSFaultBinding : public WSFault {
 public:
  // The action given (local character set, kept as UTF-8).
  WSFaultBinding(const WSFault* fault, const char* action);
  // The default action of the WS-Addressing metadata rule (BuildDefaultAction).
  WSFaultBinding(const WSFault* fault, const char* serviceNS, const xmlChar* serviceName,
                 const xmlChar* operationName, const char* faultName);
  ~WSFaultBinding() override;
  bool isEncoded() const override { return fault->isEncoded(); }
  const xmlChar* getName() const override { return fault->getName(); }
  const xmlChar* getNamespace() const override { return fault->getNamespace(); }
  FieldInterface getField() const override { return fault->getField(); }
  bool isXOP() const override { return fault->isXOP(); }
  const xmlChar* getAction() const { return action; }
  bool isDefaultAction() const { return defaultAction; }
  const WSFault* getFault() const { return fault; }

  // namespace, separator (left out after a namespace that ends with "/"),
  // service name "PortType", separator, operation, separator, "Fault",
  // separator, fault name; the separator is ":" for a namespace that starts
  // with "urn:" (case-sensitive), "/" otherwise. A new UTF-8 text.
  static xmlChar* BuildDefaultAction(const char* serviceNS, const xmlChar* serviceName,
                                     const xmlChar* operationName, const char* faultName);

 private:
  const WSFault* fault;
  xmlChar* action;
  bool defaultAction;
};

// A header: two headers are equal when they hold the same variable, the
// same name and namespace (byte for byte, absent equal to absent) and the
// same encoded flag.
class QBX_API WSHeader : public WSParameter {
 public:
  virtual bool operator==(const WSHeader& other) const;
  virtual bool operator!=(const WSHeader& other) const;
};

// A header declared on a service. Throws WSHeaderConfigurationException* for
// a null variable, a missing name or a missing namespace.
class QBX_API WSHeaderImpl : public WSHeader {
 public:
  WSHeaderImpl(const FieldInterface& variable, WSService* service, bool encoded);
  bool isEncoded() const override { return part.isEncoded(); }
  const xmlChar* getName() const override { return part.getName(); }
  const xmlChar* getNamespace() const override { return part.getNamespace(); }
  FieldInterface getField() const override { return part.getField(); }
  bool isXOP() const override { return part.isXOP(); }
  virtual void compil(bool mtom) { part.compil(mtom); }
  WSService* getService() const { return service; }

 private:
  WSParameterImpl part;
  WSService* service;
};

// A service header as bound to one operation.
class QBX_API WSHeaderBinding : public WSHeader {
 public:
  explicit WSHeaderBinding(const WSHeader* header) : header(header) {}
  bool isEncoded() const override { return header->isEncoded(); }
  const xmlChar* getName() const override { return header->getName(); }
  const xmlChar* getNamespace() const override { return header->getNamespace(); }
  FieldInterface getField() const override { return header->getField(); }
  bool isXOP() const override { return header->isXOP(); }
  const WSHeader* getHeader() const { return header; }

 private:
  const WSHeader* header;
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
