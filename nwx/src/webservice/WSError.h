// Server errors of the web-service engines (webservice::WSError): the status
// code of a request that cannot be served, its message and the element it is
// about. The SOAP engines turn it into a server fault; the code is also the
// status the dispatcher returns to the program.
#pragma once

#include <libxml/tree.h>

#include "qbx_export.h"

namespace webservice {

class QBX_API WSError {
 public:
  // Status codes of the web-service server (0 success). The SOAP fault code
  // each one produces is chosen in soap/WSSoapMessage.cpp.
  enum _error : int {
    NoError = 0,
    InvalidSoapMessage = -6,
    MalformedXML = -7,
    NoOperationForElement = -9,
    UnexpectedReturnValues = -10,
    InputHandlerNoDocument = -18,
    OutputHandlerNoDocument = -19,
    MustUnderstandNotProcessed = -22,
    DeserializationFailed = -23,
    MetadataWithoutBody = -24,
    InvalidAddressingHeader = -26,
    AddressingHeaderRequired = -27,
    ActionMismatch = -28,
    SessionCookieFailure = -29,
    UserFlushedResponse = -31,
    ResponseEncodingFailed = -32,
    AttachmentsUnresolved = -34,
  };

  WSError() = default;
  WSError(enum _error code, const unsigned char* utf8Message);
  WSError(enum _error code, const char* localeMessage);
  WSError(const WSError&) = delete;
  WSError& operator=(const WSError&) = delete;
  virtual ~WSError();

  void setMessage(const char* localeMessage);
  void setMessage(const unsigned char* utf8Message);
  void setNodeNS(const unsigned char* name, const unsigned char* ns);

  // The code (an _error value, also set by the engines after construction).
  int _error = NoError;
  xmlChar* message = nullptr;
  xmlChar* nodeName = nullptr;
  xmlChar* nodeNamespace = nullptr;
};

}  // namespace webservice
