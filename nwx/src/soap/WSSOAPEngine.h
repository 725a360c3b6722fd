// SOAP request engines (webservice::WSSOAPEngine and its roads): the base the
// dispatcher drives, the streaming engine that reads the request with a StAX
// reader and writes the response with a StAX writer, and its SOAP 1.1 and
// 1.2 leaves; the tree engine and its leaves are in soap/WSSOAPDomEngine.h.
//
// Design. The dispatcher keeps one engine per version and road and drives it
// per request: init binds the request (service, action, attachment tables),
// processSOAPOverHTTPPost reads, calls the 4GL function and answers, fini
// releases what the request held. Everything that depends on the SOAP
// version (names, namespaces, actor/role, mustUnderstand, message root,
// action rule, fault trees) is a virtual operation of the leaves, so the
// road is written once. Exactly one answer goes out per request: a 202, a
// 200, a user fault or a server fault. A writing failure after the status
// line went out closes the connection (the client then sees a cut answer,
// never a second status line inside the first body).
#pragma once

#include <libxml/tree.h>

#include <vector>

#include "Dictionnary.h"
#include "QbxXmlStaxReader.h"
#include "QbxXmlStaxWriter.h"
#include "qbx_export.h"
#include "webservice/HTTPServer.h"
#include "webservice/WSAddressing.h"
#include "webservice/WSError.h"
#include "webservice/WSFaultHandler.h"
#include "webservice/WSMetadataExchange.h"

namespace webservice {

class WSService;
class WSOperation;
class WSSoapBinding;
class WSHeader;
class WSFault;

// What every engine answers to the dispatcher.
class QBX_API WSSOAPEngine {
 public:
  WSSOAPEngine(WSFaultHandler* faults, WSSOAPEngineListener* listener);
  WSSOAPEngine(const WSSOAPEngine&) = delete;
  WSSOAPEngine& operator=(const WSSOAPEngine&) = delete;
  virtual ~WSSOAPEngine();

  // Empties the dynamic arrays of the operation's variables and sets them NULL.
  virtual void releaseOperationResources();
  virtual int handleUserFlush();
  // A table pointer says only whether attachments go that way: the endpoint
  // (the listener) holds both tables.
  virtual void init(HTTPServer::XOPTable* responseXOP, HTTPServer::XOPTable* requestXOP, WSService* service,
                    const char* action);
  virtual int processSOAPOverHTTPPost() = 0;
  virtual void fini();

  WSFaultHandler* faultHandler;
  WSSOAPEngineListener* listener;
  const xmlChar* action = nullptr;
  WSService* service = nullptr;
  WSOperation* operation = nullptr;
  XOPInterface* outputXOP = nullptr;
  XOPInterface* inputXOP = nullptr;
  bool flushed = false;

 protected:
  // The endpoint's attachment table interface (null when the listener is
  // not one, as with a test double).
  XOPInterface* attachments() const;
  // Closes the client's connection when a response was started and cannot
  // be completed; nothing for a listener that is not an endpoint.
  void abortResponse();
  // A service whose state travels in the session cookie: the request's
  // cookie goes into the state variable before the call. Null when the
  // request may go on, else the fault text (a cookie missing on a session
  // operation, one that does not convert, one sent to an initiating one).
  const char* takeSessionCookie(HTTPCookieServerInterface* cookies, const WSOperation* op) const;
};

// The streaming road.
class QBX_API WSSOAPStaxEngine : public WSAddressingStaxEngineInterface, public WSSOAPEngine {
 public:
  WSSOAPStaxEngine(const char* contentType, WSSOAPEngineListener* listener, HTTPXMLStaxServerInterface* server,
                   HTTPCookieServerInterface* cookies, WSFaultHandler* faults);
  ~WSSOAPStaxEngine() override;

  // Version operations (results: 1 right, 0 another element, -1 no element
  // of that kind; writing: 1 or -1 at the first refusal).
  virtual int readSOAPEnvelopeBegin(QbxXmlStaxReader* r) = 0;
  virtual int readSOAPEnvelopeEnd(QbxXmlStaxReader* r) = 0;
  virtual int readSOAPHeaderBegin(QbxXmlStaxReader* r) = 0;
  virtual int checkSOAPHeaderRoleAttribute(QbxXmlStaxReader* r, const xmlChar* role) = 0;
  virtual const xmlChar* readSOAPHeaderMustUnderstandAttribute(QbxXmlStaxReader* r) = 0;
  virtual int readSOAPHeaderEnd(QbxXmlStaxReader* r) = 0;
  virtual int readSOAPBodyBegin(QbxXmlStaxReader* r, int advance) = 0;
  virtual int readSOAPBodyRootAttribute(QbxXmlStaxReader* r) = 0;
  virtual int checkSOAPAction(const WSSoapBinding* binding, const xmlChar* action, const WSOperation* op) = 0;
  virtual int readSOAPBodyEnd(QbxXmlStaxReader* r) = 0;
  virtual int writeSOAPEnvelopeBegin(QbxXmlStaxWriter* w) = 0;
  virtual int writeSOAPEnvelopeEnd(QbxXmlStaxWriter* w) = 0;
  virtual int writeSOAPHeaderBegin(QbxXmlStaxWriter* w, const WSSoapBinding* binding) = 0;
  virtual int writeSOAPHeaderEnd(QbxXmlStaxWriter* w) = 0;
  virtual int writeSOAPBodyBegin(QbxXmlStaxWriter* w) = 0;
  virtual int writeSOAPBodyEnd(QbxXmlStaxWriter* w) = 0;
  virtual int writeSOAPBodyFaultContent(QbxXmlStaxWriter* w, const char* code, const char* codeNS,
                                        const char* reason, const WSFault* fault, const xmlChar* detailNS) = 0;
  virtual int writeSOAPBodyServerFaultContent(QbxXmlStaxWriter* w, const WSError& error) = 0;

  int handleUserFlush() override;
  void init(HTTPServer::XOPTable* responseXOP, HTTPServer::XOPTable* requestXOP, WSService* service,
            const char* action) override;
  int processSOAPOverHTTPPost() override;
  void fini() override;

  int processIncomingHTTPPost();
  int readSOAPHeaderContent(QbxXmlStaxReader* r, WSError& error);
  int readSOAPBodyContent(QbxXmlStaxReader* r, WSError& error);
  int process4GLService();
  int processSOAPOverHTTPPostResponse();
  int processOutgoingHTTPPost();
  int declareGlobalNamespaces(QbxXmlStaxWriter* w);
  int writeSOAPHeaderContent(QbxXmlStaxWriter* w, const WSSoapBinding* binding);
  int writeSOAPBodyContent(QbxXmlStaxWriter* w, const WSOperation* op);
  int throwServerSOAPFault(const WSError& error);
  void throwUserSOAPFault(const char* code, const char* codeNS, const char* reason, const WSFault* fault,
                          const xmlChar* detailNS);
  int throwServerMalformedSOAPEnvelopeFault();
  // The fault's text names the parser's reason after its own when there is one.
  int throwServerMalformedXMLDocumentFault(const char* reason = nullptr);
  // The metadata answer (soap/WSSOAPStaxMetadata.cpp): fills the output
  // message and the WS-Addressing output message from the metadata request.
  // 0, or -24 for a GetMetadata request without body; a dialect not known
  // here has been answered with the "BadDialect" fault (no output message).
  int processMetadataExchange();
  // Whether the request asks for the service's metadata: the service has
  // WS-MetadataExchange on and the request's WS-Addressing action is
  // GetMetadata or WS-Transfer Get.
  bool metadataRequested() const;
  // A request carrying a document type declaration: refused as the
  // client's fault before anything of it is used.
  int throwClientDoctypeFault();

  // The detail of a user fault: the fault part's variable (shared by the leaves).
  void writeFaultDetail(QbxXmlStaxWriter* w, const WSFault* fault, const xmlChar* detailNS);
  // The input-header check of the chosen operation: null when it passes.
  const char* checkInputHeaders(const WSOperation* op) const;

  int operationKind = 0;
  const char* contentType;
  HTTPXMLStaxServerInterface* server;
  HTTPCookieServerInterface* cookies;
  QBXDictionnary inputStrings;
  XMLDictionnary outputStrings;
  std::vector<const WSHeader*> receivedHeaders;
  WSAddressingInputMessage* wsaInput = nullptr;
  WSAddressingOutputMessage* wsaOutput = nullptr;
  WSMetadataExchangeInputMessage* mexInput = nullptr;
  WSMetadataExchangeOutputMessage* mexOutput = nullptr;
  QbxXmlStaxReader* reader = nullptr;
  QbxXmlStaxWriter* writer = nullptr;
  const WSSoapBinding* binding = nullptr;
  // The fault being written is the client's (DOCTYPE): Client / Sender.
  bool clientFault = false;

 private:
  void cleanupReading();
  // Starts a response whose status line is out; a failure from here on
  // closes the connection.
  QbxXmlStaxWriter* startResponse(int status, const char* reason, MultipartMode mode);
  [[noreturn]] void writerFailure(QbxXmlStaxWriter* w, bool server);
  // A fault's 500 response started (multipart when attachments may go out
  // with it), then its document, envelope and WS-Addressing header.
  QbxXmlStaxWriter* startFaultResponse(bool attachments);
  void writeFaultStart(QbxXmlStaxWriter* w);
  void releaseWriter(QbxXmlStaxWriter*& w);
  // The 200 response with the output messages as they are: the operation's
  // output (and headers), or the metadata answer.
  int writeResponse();
  // The service's own metadata of a dialect (no metadata handler): the
  // WSDL, its schemas or its policy, added as sections.
  void addServiceMetadata(WSMetadataExchangeOutputMessage::DialectType dialect, const xmlChar* identifier);
};

class QBX_API WSSOAP11StaxEngine : public WSSOAPStaxEngine {
 public:
  WSSOAP11StaxEngine(HTTPXMLStaxServerInterface* server, HTTPCookieServerInterface* cookies, WSFaultHandler* faults,
                     WSSOAPEngineListener* listener);
  bool checkWSAIsReferenceParameterAttribute(QbxXmlStaxReader* r) override;
  int readSOAPEnvelopeBegin(QbxXmlStaxReader* r) override;
  int readSOAPEnvelopeEnd(QbxXmlStaxReader* r) override;
  int readSOAPHeaderBegin(QbxXmlStaxReader* r) override;
  int checkSOAPHeaderRoleAttribute(QbxXmlStaxReader* r, const xmlChar* role) override;
  const xmlChar* readSOAPHeaderMustUnderstandAttribute(QbxXmlStaxReader* r) override;
  int readSOAPHeaderEnd(QbxXmlStaxReader* r) override;
  int readSOAPBodyBegin(QbxXmlStaxReader* r, int advance) override;
  int readSOAPBodyRootAttribute(QbxXmlStaxReader* r) override;
  int checkSOAPAction(const WSSoapBinding* binding, const xmlChar* action, const WSOperation* op) override;
  int readSOAPBodyEnd(QbxXmlStaxReader* r) override;
  int writeSOAPEnvelopeBegin(QbxXmlStaxWriter* w) override;
  int writeSOAPEnvelopeEnd(QbxXmlStaxWriter* w) override;
  int writeSOAPHeaderBegin(QbxXmlStaxWriter* w, const WSSoapBinding* binding) override;
  int writeSOAPHeaderEnd(QbxXmlStaxWriter* w) override;
  int writeSOAPBodyBegin(QbxXmlStaxWriter* w) override;
  int writeSOAPBodyEnd(QbxXmlStaxWriter* w) override;
  int writeSOAPBodyFaultContent(QbxXmlStaxWriter* w, const char* code, const char* codeNS, const char* reason,
                                const WSFault* fault, const xmlChar* detailNS) override;
  int writeSOAPBodyServerFaultContent(QbxXmlStaxWriter* w, const WSError& error) override;
};

class QBX_API WSSOAP12StaxEngine : public WSSOAPStaxEngine {
 public:
  WSSOAP12StaxEngine(HTTPXMLStaxServerInterface* server, HTTPCookieServerInterface* cookies, WSFaultHandler* faults,
                     WSSOAPEngineListener* listener);
  bool checkWSAIsReferenceParameterAttribute(QbxXmlStaxReader* r) override;
  int readSOAPEnvelopeBegin(QbxXmlStaxReader* r) override;
  int readSOAPEnvelopeEnd(QbxXmlStaxReader* r) override;
  int readSOAPHeaderBegin(QbxXmlStaxReader* r) override;
  int checkSOAPHeaderRoleAttribute(QbxXmlStaxReader* r, const xmlChar* role) override;
  const xmlChar* readSOAPHeaderMustUnderstandAttribute(QbxXmlStaxReader* r) override;
  int readSOAPHeaderEnd(QbxXmlStaxReader* r) override;
  int readSOAPBodyBegin(QbxXmlStaxReader* r, int advance) override;
  int readSOAPBodyRootAttribute(QbxXmlStaxReader* r) override;
  int checkSOAPAction(const WSSoapBinding* binding, const xmlChar* action, const WSOperation* op) override;
  int readSOAPBodyEnd(QbxXmlStaxReader* r) override;
  int writeSOAPEnvelopeBegin(QbxXmlStaxWriter* w) override;
  int writeSOAPEnvelopeEnd(QbxXmlStaxWriter* w) override;
  int writeSOAPHeaderBegin(QbxXmlStaxWriter* w, const WSSoapBinding* binding) override;
  int writeSOAPHeaderEnd(QbxXmlStaxWriter* w) override;
  int writeSOAPBodyBegin(QbxXmlStaxWriter* w) override;
  int writeSOAPBodyEnd(QbxXmlStaxWriter* w) override;
  int writeSOAPBodyFaultContent(QbxXmlStaxWriter* w, const char* code, const char* codeNS, const char* reason,
                                const WSFault* fault, const xmlChar* detailNS) override;
  int writeSOAPBodyServerFaultContent(QbxXmlStaxWriter* w, const WSError& error) override;
};

// The dispatcher's one way to an engine: version 1 or 2, tree or streaming
// road, built on the endpoint with the dispatcher's fault state.
QBX_API WSSOAPEngine* CreateSOAPEngine(int version, bool dom, HTTPServer* endpoint, WSFaultHandler* faults);

}  // namespace webservice
