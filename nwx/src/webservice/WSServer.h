// Service dispatcher: opens the HTTP endpoint, reads one request at a time
// and hands it to the REST road, the SOAP road (WSDL, WS-Inspection, SOAP
// 1.1 and 1.2 posts) or the program as a raw request. Owned by the engine.
#pragma once

#include <libxml/tree.h>

#include <string>

#include "VxmBuffer.h"
#include "qbx_export.h"
#include "soap/WSSoapMessage.h"

namespace transport {
class HTTPServerRequestResponse;
class URL;
class ConnectionException;
class HTTPException;
}  // namespace transport

namespace webservice {

class HTTPServer;
class WSFaultHandler;
class WSRestEngine;
class WSRestOperation;
class WSRestService;
class WSSOAPEngine;
class WSService;

// Design. The dispatcher never raises: every outcome is a small negative
// status code with a text stored as the language's error message, and the
// class layer decides what to raise. A request is read, served and finished
// inside one call, except a raw request handed to the program, which stays
// open (and blocks every later wait with -16) until endHTTPRequest. The
// SOAP engines are cached per version and kind; the current engine is set
// only while one runs, so a flush from inside the 4GL function finds it.
// What reaches the client on a failure is a fixed text; the exception's own
// message goes to the error message and the device log only.
class QBX_API WSServer {
 public:
  // Dispatcher status codes (besides the engines' own).
  enum Status : int {
    Ok = 0,
    WaitTimeOut = -1,
    ProxyDisconnected = -2,
    PeerDisconnected = -3,
    Interrupted = -4,
    BadRequest = -5,
    HTTPFailure = -8,
    NotImplemented = -9,
    UnknownFailure = -10,
    WsdlFailure = -11,
    WsdlNotFound = -12,
    InspectionFailure = -13,
    TooLarge = -14,
    NotStarted = -15,
    RequestInProgress = -16,
    StreamingFailure = -17,
    MalformedQuery = -23,
    VersionMismatch = -21,
    NoEngineRunning = -30,
    MtomNotEnabled = -33,
    NoRestOperation = -35,
    NoOpenApiVersion = -41,
  };
  // Results of start besides 0.
  static constexpr int kBadAppServer = -15514;
  static constexpr int kStandaloneFailed = -15504;
  static constexpr int kAppServerFailed = -15515;

  WSServer();
  WSServer(const WSServer&) = delete;
  WSServer& operator=(const WSServer&) = delete;
  virtual ~WSServer();

  int start();
  // The detail of the last failed start: the setting refused, or the
  // address and the system's reason ("cannot listen on 127.0.0.1:8090:
  // Address already in use"); empty after a successful one.
  const std::string& startFailure() const { return startFailure_; }
  int processServices(int timeout);
  transport::HTTPServerRequestResponse* handleAnyRequest(int timeout, int& status);
  transport::HTTPServerRequestResponse* beginHTTPRequest(int timeout, int& status);
  void endHTTPRequest(transport::HTTPServerRequestResponse* request);
  int processService(WSService* service);
  // A request a REST service claimed: -35 with 400 "No matching Rest
  // operation found" without operation, the OpenAPI document for the marker
  // WSRestOperation::openApiJSON, else the REST engine's answer and code.
  int processRestService(WSRestService* service, const transport::URL* url, const VxmBuffer<char>& rest,
                         WSRestOperation* operation);

  // Description and SOAP requests of one service (null: none addressed).
  int processHTTPGET(WSService* service);
  int processHTTPGET_WSDL(WSService* service);
  int processHTTPGET_WSINSPECTION();
  int processHTTPPOST(WSService* service);
  int processSOAPOverHTTPPost(WSVersion version, WSService* service, const xmlChar* action);
  int processSOAPOverHTTPPostInDom(WSVersion version, WSService* service, const xmlChar* action);
  int processSOAPOverHTTPPostInStax(WSVersion version, WSService* service, const xmlChar* action);
  int processSOAPOverHTTPPostImpl(WSService* service, const xmlChar* action);
  int flushWebServiceOutput();

  HTTPServer* getEndpoint() const { return endpoint; }
  // The fault state a running operation's error calls write to.
  WSFaultHandler* getFaultHandler() const { return faultHandler; }
  bool isStarted() const { return endpoint != nullptr; }
  transport::HTTPServerRequestResponse* openRawRequest() const { return rawRequest; }

  // The address written into a WSDL or WS-Inspection answer: a "location"
  // query value only when it is empty or QBXWSLOCATIONS lists it exactly;
  // else the public base URL (QBXWSPUBLICURL) when one is set; else the
  // request's own URL (which the Host field names).
  static bool LocationAllowed(const char* location);
  // The SOAP 1.2 action from the Content-Type's "action" parameter (as the
  // header parser hands it, "action=..."): quotes removed, cut at a quote
  // that remains. False when there is no parameter.
  static bool ActionFromContentTypeParameter(const char* parameter, std::string& action);
  // The SOAP 1.1 action from a SOAPAction value: the text between the first
  // two double quotes (none when they are adjacent), the whole value
  // without quotes. False for an opening quote without a closing one.
  static bool ActionFromSoapActionHeader(const char* value, std::string& action, bool& hasAction);
  // Of the request being served: the WSDL address, and the WS-Inspection
  // location (false: none).
  std::string wsdlAddress();
  bool inspectionLocation(std::string& location);

 private:
  // Steps shared by the three waiting operations: the checks and the read
  // of one request. Ok when a request is there.
  int waitForRequest(int timeout);
  // The failure mapping of transport exceptions while waiting or serving.
  int mapConnectionFailure(transport::ConnectionException* e, int timeout);
  // Ends the request without flushing; a connection failing while it is
  // closed is ignored. dropRequest does so for a standalone endpoint and
  // drops the one connection behind the application server.
  void endRequestQuietly();
  void dropRequest();
  // A request that failed before its answer began gets status (when not 0)
  // and ends; nothing else is done when the answer cannot go. True only
  // behind the application server when the connection stays in step
  // (answerForwarded); otherwise the caller drops the request.
  bool answerFailure(int status);
  bool answerForwarded(int status);
  // Set by answerForwarded once its answer went out.
  bool forwardedAnswer = false;
  void finishFailedRaw();
  enum RestAnswer { NotRest, ByRouting, ByEngine };
  int restRoad(RestAnswer& served);
  int restRequest(RestAnswer& served);
  WSService* singleService() const;
  transport::HTTPServerRequestResponse* openRaw();
  int sendSoapFault(WSSoapMessage* fault, WSVersion version);
  int answerEngineFailure(const char* message, int code, bool flushing, int status = 500);
  // A transport failure inside an engine: a request body over the bound is
  // answered 413 (TooLarge), any other 500 (HTTPFailure).
  int answerEngineReadFailure(const transport::HTTPException* e, bool flushing);
  int answerRestReadFailure(const transport::HTTPException* e);

  WSFaultHandler* faultHandler = nullptr;
  HTTPServer* endpoint = nullptr;
  std::string startFailure_;
  WSRestEngine* restEngine = nullptr;
  WSSOAPEngine* soap11Stax = nullptr;
  WSSOAPEngine* soap11Dom = nullptr;
  WSSOAPEngine* soap12Stax = nullptr;
  WSSOAPEngine* soap12Dom = nullptr;
  WSSOAPEngine* currentEngine = nullptr;
  transport::HTTPServerRequestResponse* rawRequest = nullptr;
  bool flushed = false;
};

}  // namespace webservice
