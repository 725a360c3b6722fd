// Fault state of one web-service call (webservice::WSFaultHandler): what a
// 4GL web function sets through com.WebServiceEngine while it runs (SOAP
// fault code, namespace, string and detail variable; REST error code, name
// and variable), read by the engine after the call.
//
// Design. The dispatcher owns one handler for its whole life. start names
// the running operation and clears the fields of its kind only; the setters
// act only while an operation of their kind runs; stop forgets the running
// operation but keeps the collected state for the engine to read. A field a
// start leaves alone keeps its old value, and no engine reads the fields of
// the other kind.
#pragma once

#include <string>

#include "CoreInterface.h"
#include "qbx_export.h"

namespace webservice {

class WSOperation;
class WSRestOperation;

class QBX_API WSFaultHandler {
 public:
  WSFaultHandler() = default;
  WSFaultHandler(const WSFaultHandler&) = delete;
  WSFaultHandler& operator=(const WSFaultHandler&) = delete;
  virtual ~WSFaultHandler();

  void start(const WSOperation* operation);
  void start(const WSRestOperation* operation);
  void stop();

  // Texts in the 4GL character set; a null argument leaves its field as it was.
  void setFaultCode(const char* code, const char* ns);
  void setFaultString(const char* text);
  // False (nothing changed) outside a SOAP call or for a variable that is
  // not a declared fault of the running operation.
  bool setFaultDetail(const FieldInterface& variable);
  // False (nothing changed) outside a REST call, for a variable other than
  // the one declared for the code, or (detailsMustBeNull 1) for a value
  // given to a code declared with a description.
  bool setRestError(int code, const FieldInterface& variable, int& detailsMustBeNull);

  int restErrorCode = 0;
  const char* restErrorName = nullptr;
  std::string faultCode;
  std::string faultCodeNS;
  std::string faultString;
  FieldInterface detail;
  bool fault = false;
  const WSOperation* soapOperation = nullptr;
  const WSRestOperation* restOperation = nullptr;
};

}  // namespace webservice
