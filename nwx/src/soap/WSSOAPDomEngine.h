// Tree SOAP engine (webservice::WSSOAPDomEngine) and its SOAP 1.1 and 1.2
// leaves: the road of a service with request handlers, where the request
// and the answer are whole documents the program's handlers may replace.
//
// Design. A failure on this road sends nothing at once: it prepares a fault
// message (replacing any fault prepared before) and returns its status code;
// one sending step at the end passes the prepared fault, else the response,
// through the output handler and writes it (or 202 for a one-way
// operation). The fault wins over the response. Documents a handler returns
// belong to a program object that the next call into the program may free,
// so the engine works on its own copy of them.
#pragma once

#include <libxml/tree.h>

#include "qbx_export.h"
#include "soap/WSSOAPEngine.h"
#include "soap/WSSoapMessage.h"

namespace webservice {

class WSHeaderBinding;

class QBX_API WSSOAPDomEngine : public WSAddressingDomEngineInterface, public WSSOAPEngine {
 public:
  WSSOAPDomEngine(const char* contentType, WSSOAPEngineListener* listener, HTTPXMLDomServerInterface* server,
                  HTTPCookieServerInterface* cookies, WSFaultHandler* faults);
  ~WSSOAPDomEngine() override;

  // Version operations of the leaves.
  virtual WSVersion getSoapVersion() const = 0;
  // Whether the header block is meant for this node (role: the node's URI).
  virtual bool checkSOAPHeaderRoleAttribute(xmlNode* node, const xmlChar* role) = 0;
  // The mustUnderstand value of the block, null when absent.
  virtual const xmlChar* readSOAPHeaderMustUnderstandAttribute(xmlNode* node) = 0;
  virtual WSOperation* findOperation(const xmlChar* name, const xmlChar* ns) = 0;

  int handleUserFlush() override;
  void init(HTTPServer::XOPTable* responseXOP, HTTPServer::XOPTable* requestXOP, WSService* service,
            const char* action) override;
  int processSOAPOverHTTPPost() override;
  void fini() override;

  int processSOAPOverHTTPPostRequest();
  WSSoapMessage* parseRequest(xmlDoc* document, bool owns);
  int executeOperation();
  int executeOperationOutput();
  // A new error owned by the caller, or null when the headers are fine.
  WSError* decodeHeaders(WSOperation* op, WSSoapMessage* message);
  // These four throw the codecs' exceptions (pointers).
  void decodeMessage(WSOperation* op, WSSoapMessage* message);
  void encodeMessage(WSOperation* op, WSSoapMessage* message);
  void encodeHeaders(WSOperation* op, WSSoapMessage* message);
  void encodeFault(const WSFault* part, WSSoapMessage* message);
  WSSoapMessage* createServerFault(const xmlChar* utf8Text);
  WSSoapMessage* createServerFault(const char* localeText);
  WSSoapMessage* createServerFault(const WSError& error);
  WSSoapMessage* createFault(const char* code, const char* codeNS, const char* reason);
  WSSoapMessage* createResponse();
  int processSOAPOverHTTPPostResponse();

  const char* contentType;
  HTTPXMLDomServerInterface* server;
  HTTPCookieServerInterface* cookies;
  WSAddressingInputMessage* wsaInput = nullptr;
  WSAddressingOutputMessage* wsaOutput = nullptr;
  WSSoapMessage* request = nullptr;
  WSSoapMessage* response = nullptr;
  WSSoapMessage* fault = nullptr;

 protected:
  // The repository's operation for the message element (both leaves).
  WSOperation* lookupOperation(const xmlChar* name, const xmlChar* ns);

 private:
  // Replaces the prepared fault; returns code.
  int prepare(WSSoapMessage* message, int code);
  int prepare(const WSError& error);
  // The request carries a document type declaration: the client's fault.
  int refuseDoctype();
  // Adds the WS-Addressing header to a fault this engine built.
  WSSoapMessage* addressFault(WSSoapMessage* message);
  MultipartMode multipartMode() const;
  void send(xmlDoc* document, int status);
};

class QBX_API WSSOAP11DomEngine : public WSSOAPDomEngine {
 public:
  WSSOAP11DomEngine(HTTPXMLDomServerInterface* server, HTTPCookieServerInterface* cookies, WSFaultHandler* faults,
                    WSSOAPEngineListener* listener);
  bool checkWSAIsReferenceParameterAttribute(xmlNode* node) override;
  WSVersion getSoapVersion() const override { return SOAP11; }
  bool checkSOAPHeaderRoleAttribute(xmlNode* node, const xmlChar* role) override;
  const xmlChar* readSOAPHeaderMustUnderstandAttribute(xmlNode* node) override;
  WSOperation* findOperation(const xmlChar* name, const xmlChar* ns) override;
};

class QBX_API WSSOAP12DomEngine : public WSSOAPDomEngine {
 public:
  WSSOAP12DomEngine(HTTPXMLDomServerInterface* server, HTTPCookieServerInterface* cookies, WSFaultHandler* faults,
                    WSSOAPEngineListener* listener);
  bool checkWSAIsReferenceParameterAttribute(xmlNode* node) override;
  WSVersion getSoapVersion() const override { return SOAP12; }
  bool checkSOAPHeaderRoleAttribute(xmlNode* node, const xmlChar* role) override;
  const xmlChar* readSOAPHeaderMustUnderstandAttribute(xmlNode* node) override;
  WSOperation* findOperation(const xmlChar* name, const xmlChar* ns) override;
};

}  // namespace webservice
