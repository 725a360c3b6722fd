// Published web-service operations: the configuration the class layer fills
// (WSOperationConfiguration) and the operation built from it on a service
// (WSOperation), whose texts are UTF-8 and whose namespaces and WS-Addressing
// actions default to the service's.
#pragma once

#include <libxml/tree.h>

#include "CoreInterface.h"
#include "FunctionInterface.h"
#include "qbx_export.h"

namespace webservice {

class WSService;
class WSSoapBinding;

enum OperationType : int { RequestResponse = 0, OneWay = 1 };

// What the program declared for one operation; texts in the locale's
// character set, copied on set.
class QBX_API WSOperationConfiguration {
 public:
  // Throws WSOperationConfigurationException for a null name.
  WSOperationConfiguration(OperationType type, const char* name);
  WSOperationConfiguration(const WSOperationConfiguration&) = delete;
  WSOperationConfiguration& operator=(const WSOperationConfiguration&) = delete;
  virtual ~WSOperationConfiguration();

  void setFunction(const FunctionInterface& f) { function = f; }
  void setInputField(const FieldInterface& f) { inputField = f; }
  void setOutputField(const FieldInterface& f) { outputField = f; }
  void setInputName(const char* text) { replace(inputName, text); }
  void setOutputName(const char* text) { replace(outputName, text); }
  void setInputNS(const char* text) { replace(inputNS, text); }
  void setOutputNS(const char* text) { replace(outputNS, text); }
  void setInputAction(const char* text) { replace(inputAction, text); }
  void setOutputAction(const char* text) { replace(outputAction, text); }
  void setComment(const char* text) { replace(comment, text); }
  // False (nothing changed) for a one-way operation.
  bool setInitiateSession(bool on);

  char* name = nullptr;
  FunctionInterface function;
  FieldInterface inputField;
  FieldInterface outputField;
  char* inputName = nullptr;
  char* outputName = nullptr;
  char* inputNS = nullptr;
  char* outputNS = nullptr;
  char* inputAction = nullptr;
  char* outputAction = nullptr;
  char* comment = nullptr;
  OperationType type;
  bool initiateSession = false;

 private:
  static void replace(char*& slot, const char* text);
};

// One operation as published on a service.
class QBX_API WSOperation {
 public:
  WSOperation();
  // Throws WSOperationConfigurationException for a missing configuration or name.
  WSOperation(const WSOperationConfiguration* configuration, WSService* service, const char* soapAction);
  WSOperation(const WSOperation&) = delete;
  WSOperation& operator=(const WSOperation&) = delete;
  virtual ~WSOperation();
  virtual WSSoapBinding* getSoapBindingInterface() { return nullptr; }

  // The default WS-Addressing action: ns, separator (":" for a "urn:"
  // namespace, "/" otherwise; none when ns ends with "/"), the service name,
  // "PortType", the separator, the element name. A new UTF-8 text.
  static xmlChar* BuildDefaultAction(const char* ns, const xmlChar* serviceName, const char* element);

  WSService* service = nullptr;
  char* soapAction = nullptr;
  xmlChar* name = nullptr;
  FunctionInterface function;
  FieldInterface inputField;
  FieldInterface outputField;
  xmlChar* inputName = nullptr;
  xmlChar* outputName = nullptr;
  xmlChar* inputNS = nullptr;
  xmlChar* outputNS = nullptr;
  xmlChar* inputAction = nullptr;
  xmlChar* outputAction = nullptr;
  bool inputActionIsDefault = false;
  bool outputActionIsDefault = false;
  bool initiateSession = false;
  xmlChar* comment = nullptr;
  OperationType type = RequestResponse;
};

// Base of the SOAP message documents: the document, the payload element and
// whether the message releases the document.
class QBX_API WSMessage {
 public:
  WSMessage() = default;
  WSMessage(xmlDoc* const& document, bool owns) : document(document), ownsDocument(owns) {}
  WSMessage(const WSMessage&) = delete;
  WSMessage& operator=(const WSMessage&) = delete;
  virtual ~WSMessage();

  xmlDoc* document = nullptr;
  xmlNode* messageNode = nullptr;
  bool ownsDocument = true;
};

}  // namespace webservice
