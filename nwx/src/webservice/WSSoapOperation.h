// SOAP operations: the configuration with style, encoding, headers and
// faults, its four factories that choose the element names, the SOAP binding
// of a published operation and the published SOAP operation itself.
#pragma once

#include <vector>

#include "webservice/WSOperation.h"
#include "webservice/WSParts.h"

namespace webservice {

// Collects the settings of a SOAP operation before it is published: the style, whether each
// direction is encoded, and the headers and faults that go with it. A WSSoapOperation is then
// constructed from such a configuration, and through its WSSoapBinding base it carries the
// matching style, flags and bindings that the WSDL generator reads.
class QBX_API WSSoapOperationConfiguration : public WSOperationConfiguration {
 public:
  WSSoapOperationConfiguration(OperationType type, WSStyle style, const char* name);
  ~WSSoapOperationConfiguration() override;

  bool setInputEncoded(bool on);
  bool setOutputEncoded(bool on);
  void addInputHeader(const FieldInterface& variable);
  // Throw WSHeaderConfigurationException / WSFaultConfigurationException on a one-way operation.
  void addOutputHeader(const FieldInterface& variable);
  void addFault(const FieldInterface& variable, const char* action);

  // True when the request and response elements can be told apart.
  static bool CheckSoapOperation(const WSSoapOperationConfiguration* c);
  // An RPC request or response must be a record or null: the WSDL generator turns the record's
  // members into message parts and throws for other types.
  static WSSoapOperationConfiguration* CreateSoapRpcMethod(const FunctionInterface& f, const char* name,
                                                           const FieldInterface& in, const FieldInterface& out);
  static WSSoapOperationConfiguration* CreateOneWaySoapRpcMethod(const FunctionInterface& f, const char* name,
                                                                 const FieldInterface& in);
  static WSSoapOperationConfiguration* CreateSoapDocumentMethod(const FunctionInterface& f, const char* name,
                                                                const FieldInterface& in, const FieldInterface& out);
  static WSSoapOperationConfiguration* CreateOneWaySoapDocumentMethod(const FunctionInterface& f, const char* name,
                                                                      const FieldInterface& in);

  WSStyle style;
  // Both directions start as literal; encoding has to be switched on for each one separately.
  bool inputEncoded = false;
  bool outputEncoded = false;
  std::vector<WSSoapHeaderConfiguration*> inputHeaders;
  std::vector<WSSoapHeaderConfiguration*> outputHeaders;
  std::vector<WSSoapFaultConfiguration*> faults;
};

// The SOAP side of one published operation.
class QBX_API WSSoapBinding {
 public:
  WSSoapBinding(const WSSoapOperationConfiguration* c, const char* soapAction);
  WSSoapBinding(const WSSoapBinding&) = delete;
  WSSoapBinding& operator=(const WSSoapBinding&) = delete;
  virtual ~WSSoapBinding();

  // The pointer is stored as given, with no null or duplicate check. Insertion order is kept and
  // decides the order of the header elements in the WSDL.
  void addInputHeader(const WSHeaderBinding* b) { inputHeaders.push_back(b); }
  void addOutputHeader(const WSHeaderBinding* b) { outputHeaders.push_back(b); }
  void addFault(const WSFaultBinding* b) { faults.push_back(b); }
  const WSHeaderBinding* findInputHeader(const xmlChar* name, const xmlChar* ns) const;
  const WSHeaderBinding* findOutputHeader(const xmlChar* name, const xmlChar* ns) const;
  const WSFaultBinding* findFault(const FieldInterface& variable) const;
  bool hasXOPHeaders() const;

  // The style and the two encoded flags have no default value here, so a constructor has to set
  // them.
  WSStyle style;
  // May stay null; the WSDL generator then writes an empty soapAction attribute.
  xmlChar* soapAction = nullptr;
  bool inputEncoded;
  bool outputEncoded;
  std::vector<const WSHeaderBinding*> inputHeaders;
  std::vector<const WSHeaderBinding*> outputHeaders;
  std::vector<const WSFaultBinding*> faults;
};

class QBX_API WSSoapOperation : public WSOperation, public WSSoapBinding {
 public:
  WSSoapOperation(const WSSoapOperationConfiguration* c, WSService* service, const char* soapAction);
  ~WSSoapOperation() override = default;
  // The operation is its own binding, so the returned pointer is valid exactly as long as the
  // operation. The WSDL generator skips an operation that returns null here.
  WSSoapBinding* getSoapBindingInterface() override { return this; }
  void compil(bool mtom);
  bool outputXOP = false;
};

}  // namespace webservice
