// Fault state of one web-service call: start/stop and the setters the
// com.WebServiceEngine methods call.
#include "webservice/WSFaultHandler.h"

#include "webservice/WSRestOperation.h"
#include "webservice/WSSoapOperation.h"

namespace webservice {

WSFaultHandler::~WSFaultHandler() = default;

void WSFaultHandler::start(const WSOperation* operation) {
  fault = false;
  faultCode.clear();
  faultCodeNS.clear();
  faultString.clear();
  detail = FieldInterface::Null;
  soapOperation = operation;
}

void WSFaultHandler::start(const WSRestOperation* operation) {
  fault = false;
  restErrorCode = 0;
  detail = FieldInterface::Null;
  restOperation = operation;
}

void WSFaultHandler::stop() {
  soapOperation = nullptr;
  restOperation = nullptr;
}

void WSFaultHandler::setFaultCode(const char* code, const char* ns) {
  if (!soapOperation) return;
  fault = true;
  if (code) faultCode = code;
  if (ns) faultCodeNS = ns;
}

void WSFaultHandler::setFaultString(const char* text) {
  if (!soapOperation) return;
  fault = true;
  if (text) faultString = text;
}

bool WSFaultHandler::setFaultDetail(const FieldInterface& variable) {
  if (!soapOperation) return false;
  // The binding lookup does not change the operation; the accessor is not const.
  const WSSoapBinding* binding = const_cast<WSOperation*>(soapOperation)->getSoapBindingInterface();
  if (!binding || !binding->findFault(variable)) return false;
  fault = true;
  detail = variable;
  return true;
}

bool WSFaultHandler::setRestError(int code, const FieldInterface& variable, int& detailsMustBeNull) {
  detailsMustBeNull = 0;
  if (!restOperation) return false;
  const char* description = nullptr;
  const char* declaredName = nullptr;
  FieldInterface declared;
  if (restOperation->findErrorDefinition(code, description, declaredName, declared)) {
    // A code declared with an error variable takes that variable only, never NULL.
    if (declaredName && (variable == FieldInterface::Null || variable != declared)) return false;
    if (!declaredName && description && variable != FieldInterface::Null) {
      detailsMustBeNull = 1;
      return false;
    }
  }
  fault = true;
  detail = variable;
  restErrorCode = code;
  restErrorName = declaredName;
  return true;
}

}  // namespace webservice
