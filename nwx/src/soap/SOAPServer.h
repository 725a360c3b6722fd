// Older RPC SOAP server of the function-style interface: published 4GL
// functions served as SOAP-encoded RPC operations, one request per process
// call. Owned by the engine.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "CoreInterface.h"
#include "FunctionInterface.h"
#include "qbx_export.h"

namespace webservice {

class HTTPSOAPServerHelper;
class VXM_SOAPEnvelope;
class VXM_SOAPEntry;
class VXM_SOAPHeader;
class VXM_SOAPBody;

// The description of one published operation.
class QBX_API SOAPMethod {
 public:
  SOAPMethod(const char* operation, const char* inputNamespace, const FieldInterface& input,
             const char* outputNamespace, const FieldInterface& output);
  const char* getOperation() const { return operation_.c_str(); }
  const char* getInputNamespaceURI() const { return inputNamespace_.c_str(); }
  const char* getOutputNamespaceURI() const { return outputNamespace_.c_str(); }
  const FieldInterface& getInputVariable() const { return input_; }
  const FieldInterface& getOutputVariable() const { return output_; }
  void setInputToNull();
  void setOutputToNull();

 protected:
  std::string operation_, inputNamespace_, outputNamespace_;
  FieldInterface input_, output_;
};

class SOAPServer;

// A published function and the schema names of its record types.
class QBX_API SOAPServerMethod : public SOAPMethod {
 public:
  SOAPServerMethod(SOAPServer* server, const char* operation, const char* inputNamespace,
                   const FieldInterface& input, const char* outputNamespace, const FieldInterface& output,
                   const FunctionInterface& function);
  // Runs one call; the HTTP status (200 or 500).
  int execute(VXM_SOAPEnvelope* response, VXM_SOAPEntry* entry);
  static void SetParameterDynamicArrayLengthToZero(const FieldInterface& variable);
  const FunctionInterface& getFunction() const { return function_; }
  FieldTypeCompatibilityHelper& inputHelper() { return inputHelper_; }
  FieldTypeCompatibilityHelper& outputHelper() { return outputHelper_; }

 private:
  void bindTypes(const FieldInterface& record, const char* suffix, FieldTypeCompatibilityHelper& helper);
  void visit(const FieldTypeInterface& type, const std::string& name, FieldTypeCompatibilityHelper& helper);
  int answer(VXM_SOAPEnvelope* response, VXM_SOAPEntry* entry);

  SOAPServer* server_;
  FunctionInterface function_;
  FieldTypeCompatibilityHelper inputHelper_, outputHelper_;
};

class QBX_API SOAPServer {
 public:
  // The namespace set at construction.
  static constexpr const char* kDefaultNamespace = "http://tempuri.org/qbx/";

  SOAPServer();
  virtual ~SOAPServer();
  SOAPServer(const SOAPServer&) = delete;
  SOAPServer& operator=(const SOAPServer&) = delete;

  // The engine's server, created on first use.
  static SOAPServer* Instance();

  int start(const char* port);
  // The detail of the last failed start (the port text refused, or the
  // transport's reason); empty after a successful one.
  const std::string& startFailure() const { return startFailure_; }
  int publishFunction(const char* operation, const char* inputNamespace, const char* inputRecord,
                      const char* outputNamespace, const char* outputRecord, const char* function);
  int process(int timeout);
  void setFault(const char* text);
  const char* getFault() const { return hasFault_ ? fault_.c_str() : nullptr; }
  void setNamespace(const char* ns);
  const char* getNamespace() const { return namespace_.empty() ? nullptr : namespace_.c_str(); }
  const char* getTypeNamespace() const { return typeNamespace_.empty() ? nullptr : typeNamespace_.c_str(); }
  SOAPServerMethod* getFirstFunction();
  SOAPServerMethod* getNextFunction();
  HTTPSOAPServerHelper* getTransport() const { return transport_; }

  int processInputHeader(VXM_SOAPEnvelope* response, VXM_SOAPHeader* header);
  void processBody(VXM_SOAPEnvelope* response, VXM_SOAPBody* body, int& status);
  int processOutputHeader(VXM_SOAPEnvelope*) { return 0; }

 private:
  std::vector<SOAPServerMethod*> methods_;
  std::unordered_map<std::string, SOAPServerMethod*> byName_;
  size_t position_ = 0;
  HTTPSOAPServerHelper* transport_ = nullptr;
  std::string startFailure_;
  std::string fault_;
  bool hasFault_ = false;
  std::string namespace_, typeNamespace_;
};

}  // namespace webservice
