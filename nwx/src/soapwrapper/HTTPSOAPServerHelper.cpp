// HTTP transport of the older RPC SOAP server: request checks, body parsing
// into an RPC envelope, responses, and the two connection modes.
#include "soapwrapper/HTTPSOAPServerHelper.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "QbxXmlBuilder.h"
#include "QbxXmlWriter.h"
#include "TransportExceptions.h"
#include "TransportLib.h"
#include "android_log.h"
#include "http/HTTPHelper.h"
#include "http/HTTPServerConnection.h"
#include "net/Connection.h"
#include "soapwrapper/VXM_SOAP.h"
#include "webservice/HTTPServer.h"
#include "webservice/HTTPServerImpl.h"

namespace webservice {

namespace {

// Carries SOAP over HTTP for a server: a request is read from a connection, checked, parsed into
// an RPC envelope and handed out, and an envelope is written back as the answer. A mode's
// getRequest supplies the connection and calls readRequest, which fills request_, or calls the
// mode's refuse and returns null. The body flows between http_ and the XML parser or writer
// through static callbacks that get the helper as their stream. The standalone mode drops client_
// after each answer, while the application server mode keeps one connection for successive
// requests.
void logError(int line, const char* where, const char* message) {
  char tag[64];
  std::snprintf(tag, sizeof tag, "QBX:WS:HTTPSOAPServerHelper.cpp:%d", line);
  __android_log_print(ANDROID_LOG_ERROR, tag, "%s :", where);
  __android_log_print(ANDROID_LOG_ERROR, tag, "%s", message ? message : "");
  __android_log_print(ANDROID_LOG_ERROR, tag, "\n");
}

// A connection failure of a constructor, logged and turned into the HTTP
// server exception of that constructor.
[[noreturn]] void rethrow(int line, transport::ConnectionException* e, const char* logName, const char* where) {
  // The log call and the string copy both read the message held by e, so e is deleted only after
  // them and the new exception is built from the copy.
  logError(line, logName, e->getMessage());
  std::string message = e->getMessage() ? e->getMessage() : "";
  delete e;
  throw new transport::HTTPServerException(where, message.c_str());
}

}  // namespace

// The caller owns the returned helper. Since mode is a plain int, a value such as 2 fails both
// tests and ends in the exception.
HTTPSOAPServerHelper* HTTPSOAPServerHelper::CreateServer(int mode, const char* host, int port) {
  if (mode == Standalone) return new HTTPSOAPServerHelperImpl(host, port);
  if (mode == ApplicationServer) return new HTTPSOAPAsHelperImpl(host, port);
  throw new transport::HTTPServerException("No valid server mode", nullptr);
}

HTTPSOAPServerHelper::HTTPSOAPServerHelper(const char* headerName, const char* host, int port)
    : http_(new transport::HTTPServerConnection(headerName, "NWX Server", 32000, host, port)), port_(port) {}

// A client still held is closed here, which is how the application server connection ends when
// close was not called. http_ is null after a failed derived constructor, and delete accepts that.
HTTPSOAPServerHelper::~HTTPSOAPServerHelper() {
  if (client_) {
    client_->close();
    delete client_;
  }
  delete http_;
}

// http_ is detached before the client is deleted, so that it does not keep a pointer to a dead
// connection. A second call finds client_ null and only resets http_.
void HTTPSOAPServerHelper::close() {
  http_->reset();
  if (!client_) return;
  http_->setConnection(nullptr);
  client_->close();
  delete client_;
  client_ = nullptr;
}

int HTTPSOAPServerHelper::ReadDOMData(void* stream, char* buffer, int size) {
  // readRequest passes this from a base class member, so the pointer holds an HTTPSOAPServerHelper
  // address and the cast restores it in either mode.
  auto* self = static_cast<HTTPSOAPServerHelper*>(stream);
  if (size <= 0) return 0;
  unsigned n = self->http_->readBody(reinterpret_cast<unsigned char*>(buffer), static_cast<unsigned>(size));
  // The sum covers all reads of one request and readRequest sets it back to 0. A read that brings
  // it exactly to the limit passes; one byte more throws.
  self->bodyRead_ += n;
  // A body past the engine's bound is refused while it is read (a chunked
  // one announces no length).
  if (self->bodyRead_ > HTTPServer::MaximumRequestLength)
    throw new transport::ConnectionIOException("HTTPSOAPServerHelper::ReadDOMData", "Request body too long");
  return static_cast<int>(n);
}

int HTTPSOAPServerHelper::WriteDOMData(void* stream, const char* data, int size) {
  // The full size is reported whatever happens below, so the XML writer learns of a failed write
  // only through an exception.
  static_cast<HTTPSOAPServerHelper*>(stream)->http_->writeBody(reinterpret_cast<const unsigned char*>(data),
                                                               static_cast<unsigned>(size));
  return size;
}

int HTTPSOAPServerHelper::FlushDOMData(void* stream) {
  static_cast<HTTPSOAPServerHelper*>(stream)->http_->flush();
  return 0;
}

// The checks of the request head; the refusal's reason (status set), or
// null when the request is acceptable.
const char* HTTPSOAPServerHelper::checkRequest(int& status) {
  // 400 is the default, so only branches with another code set status. The value has a meaning
  // only when a reason is returned.
  status = 400;
  bool found = false;
  if (!http_->header.getHeader(transport::HTTPHelper::CONTENTTYPE, found)) return "Content-type not present";
  if (!http_->header.contains(transport::HTTPHelper::CONTENTTYPE, "text/xml", nullptr))
    return "Content-type not text/xml";
  // A chunked body skips the length tests, which leaves the count in ReadDOMData as its only
  // bound. An announced length is judged here, before any body byte is read.
  if (!http_->header.contains("Transfer-Encoding", "chunked", nullptr)) {
    int length = http_->header.getContentLength();
    if (length == 0) {
      status = 411;
      return "Content-length not valid";
    }
    if (length < 0) return "Content-length is missing";
    // Zero and negative lengths have returned already, so the cast cannot turn a negative number
    // into a huge one.
    if (static_cast<uint64_t>(length) > HTTPServer::MaximumRequestLength) {
      status = 413;
      return "Request Entity Too Large";
    }
  }
  return nullptr;
}

HTTPSOAPServerHelper::Request* HTTPSOAPServerHelper::readRequest() {
  // Forgets the previous request without deleting its envelope, because the caller has taken that
  // over.
  request_ = Request();
  bodyRead_ = 0;
  http_->readMethod();
  // The method is judged before the headers are read, so 501 is the one refusal sent with the
  // headers still unread.
  if (!http_->method || std::strcmp(http_->method, "POST") != 0) {
    refuse(501, "Not Implemented");
    return nullptr;
  }
  http_->readHeaders();
  http_->updateRequestURL();
  const char* path = http_->url.getDocument();
  request_.path = path && *path ? path : nullptr;
  bool found = false;
  request_.soapAction = http_->header.getHeader("SOAPAction", found);
  int status = 0;
  if (const char* reason = checkRequest(status)) {
    refuse(status, reason);
    return nullptr;
  }
  std::string charset;
  // Without a charset parameter the string stays empty and the parser gets null instead of a name.
  // A parameter without a value is refused.
  if (const char* parameter = http_->header.contains(transport::HTTPHelper::CONTENTTYPE, "text/xml", "charset")) {
    const char* value = transport::HTTPHelper::GetHeaderRValue(parameter);
    if (!value || !*value) {
      refuse(400, "No acceptable charset");
      return nullptr;
    }
    charset = value;
  }
  QbxXmlBuilder* builder = qbxXmlBuilderCreate();
  if (!builder) throw new VXM_SOAPParsingException(kVXMSoapError, "XML builder cannot be created");
  xmlDocPtr doc;
  try {
    // The parser pulls the body through ReadDOMData, whose exceptions pass through this call; the
    // handler must release the builder before it lets them go on.
    doc = qbxXmlBuilderParseFromStream(builder, this, charset.empty() ? nullptr : charset.c_str(), ReadDOMData,
                                       nullptr);
  } catch (...) {
    qbxXmlBuilderRelease(&builder);
    if (getMode() == ApplicationServer) http_->reset();
    throw;
  }
  if (getMode() == ApplicationServer) http_->reset();
  if (!doc) {
    const char* error = qbxXmlBuilderGetFatalError(builder);
    // The exception is built before the builder is released, since the error text comes from the
    // builder. No HTTP answer is sent here and client_ stays, so the caller can still respond with
    // a fault envelope.
    auto* e = new VXM_SOAPParsingException(kVXMSoapError, error ? error : "No XML document");
    qbxXmlBuilderRelease(&builder);
    throw e;
  }
  qbxXmlBuilderRelease(&builder);
  request_.envelope = VXM_SOAPEnvelope::parseRPCStyleDocument(doc);
  return &request_;
}

void HTTPSOAPServerHelper::processResponse(VXM_SOAPEnvelope* envelope, int status, const char* reason) {
  http_->reset();
  http_->header.setContentType("text/xml", "UTF-8");
  // The status is handed over before the document is serialised, so a later writer failure cannot
  // change it and reaches the caller as an exception.
  http_->sendResponse(status, reason, true);
  QbxXmlWriter* writer = qbxXmlWriterCreate();
  if (!writer) throw new transport::HTTPServerException("HTTPSOAPServerHelper::processResponse", "No XML writer");
  int ok;
  try {
    ok = qbxXmlWriterWriteToStream(writer, envelope->getDocument(), this, "UTF-8", WriteDOMData, nullptr);
    if (ok) http_->flush();
  } catch (...) {
    qbxXmlWriterRelease(&writer);
    throw;
  }
  if (!ok) {
    const char* error = qbxXmlWriterGetFatalError(writer);
    auto* e = new transport::HTTPServerException("HTTPSOAPServerHelper::processResponse", error ? error : "");
    qbxXmlWriterRelease(&writer);
    throw e;
  }
  qbxXmlWriterRelease(&writer);
}

// ---------------------------------------------------------------- standalone

HTTPSOAPServerHelperImpl::HTTPSOAPServerHelperImpl(const char* host, int port)
    : HTTPSOAPServerHelper("Server", nullptr, port) {
  (void)host;
  transport::TCPServerListener* l = nullptr;
  try {
    l = transport::ConnectionFactory::CreateServerListener(port, "TCP");
    HTTPServer::SetUpListener(l);
    // Set only after the set-up succeeded, so the handler can delete l without leaving its address
    // in the member.
    listener_ = l;
  } catch (transport::ConnectionException* e) {
    delete l;
    delete http_;
    // The base part is already constructed, so its destructor runs when this constructor throws.
    // Null keeps it from deleting http_ a second time.
    http_ = nullptr;
    rethrow(__LINE__, e, "HTTPSOAPServerHelper::Error", "HTTPSOAPServerHelperImpl::HTTPSOAPServerHelperImpl()");
  }
}

HTTPSOAPServerHelperImpl::~HTTPSOAPServerHelperImpl() {
  if (listener_) {
    listener_->destroy();
    delete listener_;
  }
}

int HTTPSOAPServerHelperImpl::getPort() const { return listener_ ? listener_->getPort() : port_; }

HTTPSOAPServerHelper::Request* HTTPSOAPServerHelperImpl::getRequest(int timeout) {
  // Drops a client left over from an earlier request, for example when processResponse threw and
  // respond never reached its own close.
  close();
  client_ = listener_->accept(timeout);
  if (!client_)
    throw new transport::ConnectionTimeOutException("HTTPSOAPServerHelperImpl::getRequest()", "Timeout reached.");
  transport::TransportLib* lib = transport::TransportLib::GetInstance();
  // The caller's timeout limits only the accept above; reads and writes on the client use the
  // library's server value.
  client_->setReadWriteTimeOut(lib->serverReadWriteTimeOut);
  http_->setConnection(client_);
  client_->enableInterrupt();
  return readRequest();
}

void HTTPSOAPServerHelperImpl::refuse(int status, const char* reason) {
  // A 501 comes from readRequest before readHeaders has run; the other refusals come after it.
  if (status != 501) http_->reset();
  http_->sendResponse(status, reason, true);
  http_->flush();
  close();
}

void HTTPSOAPServerHelperImpl::respond(VXM_SOAPEnvelope* envelope, int status, const char* reason) {
  if (!client_) throw new transport::HTTPServerException("HTTPSOAPServerHelper::respond()", "No client connection");
  processResponse(envelope, status, reason);
  close();
}

// ---------------------------------------------------------------- application server

HTTPSOAPAsHelperImpl::HTTPSOAPAsHelperImpl(const char* host, int port)
    : HTTPSOAPServerHelper("X-Vexmoor-Web-Service", host, port) {
  transport::TCPClientConnection* c = nullptr;
  try {
    c = transport::ConnectionFactory::CreateConnection(host, port, transport::NWX_IP_V4, nullptr);
    c->connect(-1);
    c->enableInterrupt();
  } catch (transport::ConnectionException* e) {
    delete c;
    delete http_;
    // Null for the same reason as in the standalone constructor: the base destructor still runs
    // and deletes http_.
    http_ = nullptr;
    rethrow(__LINE__, e, "HTTPSOAPAsHelperImpl::Error", "HTTPSOAPAsHelperImpl::HTTPSOAPAsHelperImpl()");
  }
  // The member takes the connection only after connect succeeded; until then the handler above
  // owns c.
  client_ = c;
  http_->setConnection(c);
}

HTTPSOAPServerHelper::Request* HTTPSOAPAsHelperImpl::getRequest(int timeout) {
  if (!client_)
    throw new transport::HTTPServerException("HTTPSOAPAsHelperImpl::getRequest()",
                                             "Connection to As is closed, unable to process request.");
  // Nothing is accepted in this mode, so the caller's timeout becomes the read and write limit of
  // the lasting connection.
  client_->setReadWriteTimeOut(timeout);
  return readRequest();
}

void HTTPSOAPAsHelperImpl::refuse(int status, const char* reason) {
  // The proxy sends the next request on this connection: the rest of this one goes first.
  http_->terminateRequest();
  http_->reset();
  http_->sendResponse(status, reason, true);
  http_->flush();
  http_->reset();
}

void HTTPSOAPAsHelperImpl::respond(VXM_SOAPEnvelope* envelope, int status, const char* reason) {
  if (!client_) throw new transport::HTTPServerException("HTTPSOAPServerHelper::respond()", "No client connected");
  // Unlike the standalone respond, client_ stays open afterwards, because the next getRequest
  // reads from the same connection.
  processResponse(envelope, status, reason);
  http_->reset();
}

}  // namespace webservice
