// HTTP endpoint of the web-service engine: factory, request checks, multipart
// requests, XOP tables, session cookie and the typed responses shared by the
// standalone and application-server endpoints.
#include "webservice/HTTPServer.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "NWXHelper.h"
#include "NWXStreamHelper.h"
#include "QbxXmlStaxWriter.h"
#include "QbxXmlWriter.h"
#include "TransportExceptions.h"
#include "TransportLib.h"
#include "android_log.h"
#include "http/HTTPHelper.h"
#include "http/HTTPMultipart.h"
#include "http/HTTPServerConnection.h"
#include "impl/Qbx_Security.h"
#include "interface/BlobInterface.h"
#include "myBlob.h"
#include "net/Connection.h"
#include "net/Cookie.h"
#include "webservice/HTTPServerImpl.h"
#include "webservice/WSSessionSeal.h"

namespace webservice {

using transport::HTTPServerException;

// These process-wide limits hold the defaults until CreateServer overwrites them from the
// environment. SetUpListener, checkRequestBody and readFromStream then read them, so a change
// affects every server object in the process.
uint64_t HTTPServer::MaximumRequestLength = HTTPServer::kDefaultMaximumRequestLength;
int HTTPServer::HeaderTimeOut = HTTPServer::kDefaultHeaderTimeOut;

namespace {

// The stored length counts the NUL: "utf-8" gives 6, an empty string 1, and a null pointer 0. Code
// that reads these buffers therefore takes length 0 as "not set" and length 1 as "set but empty".
void setText(VxmBuffer<char>& b, const char* s) {
  b.length = 0;
  if (s) b.append(s, static_cast<uint32_t>(std::strlen(s) + 1));
}

// For a slice that has no NUL of its own: n bytes are copied, then the one byte of the empty
// literal, its NUL, ends the text.
void setText(VxmBuffer<char>& b, const char* s, size_t n) {
  b.length = 0;
  b.append(s, static_cast<uint32_t>(n));
  b.append("", 1);
}

// The copy comes from malloc, so it must go to std::free, as ~XOPDataType does. Null comes back
// for a null text and also when memory ran out.
char* copyText(const char* s) {
  if (!s) return nullptr;
  size_t n = std::strlen(s) + 1;
  char* p = static_cast<char*>(std::malloc(n));
  if (p) std::memcpy(p, s, n);
  return p;
}

// A positive decimal setting of the environment, or the fallback.
long long envSetting(const char* name, long long fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end;
  long long n = std::strtoll(v, &end, 10);
  // The whole value must be a number: "30" gives 30, while "30s", "0" and "-5" give the fallback.
  // A limit therefore cannot be switched off by setting it to 0.
  return (*end || n <= 0) ? fallback : n;
}

void logError(int line, const char* where, const char* message) {
  char tag[64];
  std::snprintf(tag, sizeof tag, "QBX:WS:HTTPServer.cpp:%d", line);
  __android_log_print(ANDROID_LOG_ERROR, tag, "%s :", where);
  __android_log_print(ANDROID_LOG_ERROR, tag, "%s", message ? message : "");
  __android_log_print(ANDROID_LOG_ERROR, tag, "\n");
}

}  // namespace

// ---------------------------------------------------------------- construction

const char* HTTPServer::IdentificationValue() {
  static char value[48];
  // The empty first byte marks a buffer not yet filled; later calls return the same static text,
  // which callers must not free.
  if (!value[0]) {
    // The build stamp: year, month, day, hour and minute of the build.
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char* date = __DATE__;  // "Mmm dd yyyy"
    const char* time = __TIME__;  // "hh:mm:ss"
    // The month's offset in kMonths divided by its three letters gives its number: "Mar" is found
    // at offset 6, so 6 / 3 + 1 = 3.
    int month = static_cast<int>((std::strstr(kMonths, std::string(date, 3).c_str()) - kMonths) / 3) + 1;
    // __DATE__ pads a day below 10 with a blank, which atoi skips; the %02d below then writes it
    // with a zero, so that the stamp has a fixed width.
    int day = std::atoi(date + 4);
    std::snprintf(value, sizeof value, "NWX Server (Build %.4s%02d%02d%.2s%.2s)", date + 7, month, day, time,
                  time + 3);
  }
  return value;
}

void HTTPServer::SetUpListener(transport::TCPServerListener* listener) {
  // HeaderTimeOut and MaximumRequestLength are read here, so CreateServer must have set them
  // first. The other values come from the environment where it holds a positive number, else from
  // the TransportLib instance. A ConnectionException raised in here is left to CreateServer, which
  // still owns the listener.
  transport::TransportLib* lib = transport::TransportLib::GetInstance();
  listener->setRequestLimits(HeaderTimeOut, lib->serverBodyMinimumRate, lib->serverMaximumConnections);
  listener->setAnswerTimes(static_cast<int>(envSetting("QBXWSWRITETIMEOUT", lib->serverWriteTimeOut)),
                           static_cast<int>(envSetting("QBXWSENDTIMEOUT", lib->serverEndTimeOut)));
  listener->setBodyLimits(MaximumRequestLength,
                          static_cast<size_t>(envSetting("QBXWSBODYMEMORY", lib->serverBodyMemory)));
  listener->setAnswerBudget(static_cast<size_t>(envSetting("QBXWSOUTPUTBUDGET", lib->serverOutputBudget)));
  listener->setDescriptorReserve(static_cast<int>(envSetting("QBXWSFDRESERVE", lib->serverDescriptorReserve)));
  listener->setTotals(static_cast<uint64_t>(envSetting("QBXWSBODYMEMORYTOTAL", lib->serverBodyMemoryTotal)),
                      static_cast<uint64_t>(envSetting("QBXWSBODYSPILLTOTAL", lib->serverBodySpillTotal)),
                      static_cast<uint64_t>(envSetting("QBXWSANSWERSPILLTOTAL", lib->serverAnswerSpillTotal)));
  listener->checkDescriptors();
  listener->enableInterrupt();
  // The thread starts only once the start can succeed: a failed start
  // leaves no thread behind to race the program's end.
  listener->start();
}

HTTPServer* HTTPServer::CreateServer(int mode, const char* host, int port) {
  // The limits are set before the mode is looked at, since both kinds of server use them. The
  // caller gets a new server object to delete; failures are thrown as pointers, with a
  // ConnectionException turned into an HTTPServerException.
  MaximumRequestLength = static_cast<uint64_t>(envSetting("QBXWSMAXREQUEST", kDefaultMaximumRequestLength));
  transport::TransportLib* lib = transport::TransportLib::GetInstance();
  HeaderTimeOut = static_cast<int>(
      envSetting("QBXWSHEADERTIMEOUT", lib->serverHeadTimeOut > 0 ? lib->serverHeadTimeOut : kDefaultHeaderTimeOut));
  // The multipart parser counts against the same bound.
  transport::BodyLimits::maximumBodyLength = MaximumRequestLength;
  if (mode == Standalone) {
    // Declared outside the try so that the handler can delete it. It is still null there if
    // creating the listener failed, and deleting null does nothing.
    transport::TCPServerListener* listener = nullptr;
    try {
      listener = transport::ConnectionFactory::CreateServerListener(port, "TCP");
      SetUpListener(listener);
      if (port == 0) {
        // Port 0 lets the system pick a free port, so the real number has to be asked for
        // afterwards. It goes into the environment as, for example, "QBXAPPSERVER=49152" and
        // replaces port, so the server object gets the real number too.
        int chosen = listener->getPort();
        if (chosen == -1) {
          delete listener;
          throw new HTTPServerException("HTTPServerImpl::HTTPServerImpl()", "Cannot retrieve system socket port number");
        }
        // putenv keeps the buffer: it stays allocated for the process.
        static char env[32];
        std::snprintf(env, sizeof env, "QBXAPPSERVER=%d", chosen);
        putenv(env);
        port = chosen;
      }
    } catch (transport::ConnectionException* e) {
      delete listener;
      logError(__LINE__, "HTTPServerImpl::Error", e->getMessage());
      // The text is copied before e is deleted, because the pointer from getMessage may belong to
      // e.
      std::string message = e->getMessage() ? e->getMessage() : "";
      delete e;
      throw new HTTPServerException("HTTPServerImpl::HTTPServerImpl()", message.c_str());
    }
    return new HTTPServerImpl(listener, host, port);
  }
  if (mode == ApplicationServer) {
    transport::TCPClientConnection* c = nullptr;
    try {
      // In this mode there is no listener: the server works over one connection that it opens
      // itself. The connection is made before the server object exists, so on failure there is
      // only c to delete.
      c = transport::ConnectionFactory::CreateConnection(host, port, transport::NWX_IP_V4, nullptr);
      c->connect(-1);
      c->enableInterrupt();
    } catch (transport::ConnectionException* e) {
      delete c;
      logError(__LINE__, "HTTPServerAsImpl::Error", e->getMessage());
      std::string message = e->getMessage() ? e->getMessage() : "";
      delete e;
      throw new HTTPServerException("HTTPServerAsImpl::HTTPServerAsImpl()", message.c_str());
    }
    return new HTTPServerAsImpl(c, host, port);
  }
  throw new HTTPServerException("No valid server mode", nullptr);
}

HTTPServer::HTTPServer(const char* identificationHeader, const char* host, int port)
    : http(new transport::HTTPServerConnection(identificationHeader, IdentificationValue(), 32000, host, port)) {
  // The handler works on the same connection object as the server; startResponse runs it before
  // the headers are completed.
  handler.setConnection(http);
}

HTTPServer::~HTTPServer() {
  // A request still open leaves no received file behind.
  releaseMultipartResources();
  // The call above has already released parser and builder and set them to null. Both were created
  // over http and the part containers, so they have to be gone before http is deleted.
  delete client;
  delete http;
  delete parser;
  delete builder;
}

// The entry owns its copy of the file name but only borrows the locator, which the destructor
// leaves alone; the locator must stay valid until the finalizing step has used it.
HTTPServer::XOPDataType::XOPDataType(const char* file, MyLocator* loc, bool file_)
    : filename(copyText(file)), locator(loc), isFile(file_) {}

HTTPServer::XOPDataType::~XOPDataType() { std::free(filename); }

// ---------------------------------------------------------------- request side

void HTTPServer::readRequestHead() {
  // These belong to one request and start over here; a leftover rootFinished would make
  // readFromStream report the end of a multipart body at once.
  bodyRead = 0;
  rootFinished = false;
  // headStage records how far the head was read if one of the calls below throws: 0 while the
  // method is read, 1 while the headers are read, 2 once the headers are complete.
  headStage = 0;
  http->readMethod();
  headStage = 1;
  http->readHeaders();
  headStage = 2;
  http->updateRequestURL();
  requestMethod = http->method;
  // Has to follow readHeaders, since the cookie is looked up in the parsed header.
  readSessionCookie();
}

const transport::URL* HTTPServer::getRequestURL() { return &http->url; }

const char* HTTPServer::getRequestHeader(const char* name, bool& found) { return http->header.getHeader(name, found); }

unsigned HTTPServer::getRequestHeaderCount() {
  return http->header.getFieldCount();
}

const char* HTTPServer::getRequestHeaderName(unsigned index) { return http->header.getHeaderName(index); }
const char* HTTPServer::getRequestHeaderValue(unsigned index) { return http->header.getHeaderValue(index); }

const char* HTTPServer::getRequestHeaderParam(const char* name, const char* pattern, const char* parameter) {
  return http->header.contains(name, pattern, parameter);
}

const char* HTTPServer::getCookieValue(const char* name) {
  transport::HTTPClientCookie* c = http->header.findCookie(name);
  return c ? c->getValue() : nullptr;
}

// This is the unsealed value, not the text the client sent. It points into a buffer that the next
// readRequestHead rewrites, so a caller that needs it longer must copy it.
const char* HTTPServer::getSessionCookieValue() { return sessionCookieFound ? sessionCookieIn.data : nullptr; }

// Only a value this process sealed is taken; anything else (a forged,
// altered or foreign value) counts as no cookie, and the service answers as
// for a request without session.
void HTTPServer::readSessionCookie() {
  // Cleared before the lookup, so that a request without the cookie does not inherit the session
  // of the request before it.
  sessionCookieIn.length = 0;
  sessionCookieFound = false;
  const char* v = getCookieValue("VSESSIONID");
  if (!v) return;
  if (WSSessionUnseal(v, sessionCookieIn)) {
    sessionCookieFound = true;
    return;
  }
  // Drops whatever the failed unsealing may have put into the buffer.
  sessionCookieIn.length = 0;
  logError(__LINE__, "HTTPServer::readSessionCookie()", "VSESSIONID refused: its seal does not match");
}

bool HTTPServer::isSecureRequest() {
  // A standalone server answers false without looking at the header. Behind an application server
  // the header's presence decides, and its value is not examined. writeSessionCookie passes the
  // result on to the cookie.
  if (getMode() != ApplicationServer) return false;
  bool found = false;
  getRequestHeader("X-Vexmoor-Environment-Variable-HTTPS", found);
  return found;
}

bool HTTPServer::isMTOMRequest() const { return parser && parser->xop; }

bool HTTPServer::hasMediaType(const char* pattern) {
  if (parser) {
    // For a multipart request the Content-Type header describes the envelope, so the root part's
    // type is matched instead. With XOP even the root type is just the packaging,
    // application/xop+xml, and the document's own type stands in startInfo.
    const VxmBuffer<char>& p = parser->xop ? parser->startInfo : parser->rootType;
    if (p.length == 0 || !p.data[0]) return false;
    return transport::HTTPHelper::MatchMediaType(p.data, pattern);
  }
  return http->header.contains(transport::HTTPHelper::CONTENTTYPE, pattern, nullptr) != nullptr;
}

bool HTTPServer::checkRequestAccept(const char* pattern) {
  bool found = false;
  const char* accept = getRequestHeader("Accept", found);
  // A request without an Accept header accepts every type.
  if (!accept) return true;
  return http->header.matchMimeType(accept, pattern);
}

bool HTTPServer::checkRequestBody(HTTPError& error) {
  bool found = false;
  const char* te = getRequestHeader("Transfer-Encoding", found);
  int length = http->header.getContentLength();
  // The sign is tested before the cast: a length of -1 turned into uint64_t would be a huge number
  // and be refused as too large instead of reaching the checks below.
  if (length > 0 && static_cast<uint64_t>(length) > MaximumRequestLength) {
    error.status = 413;
    error.message = "Request Entity Too Large";
    return false;
  }
  // A chunked body has no length to judge up front, so it passes here, and its size is checked
  // while it is read. This test must come before the two length checks, which would refuse such a
  // request.
  if (te && strcasestr(te, "chunked")) return true;
  if (length == 0) {
    error.status = 411;
    error.message = "Content-length not valid";
    return false;
  }
  if (length < 0) {
    error.status = 400;
    error.message = "Content-length is missing";
    return false;
  }
  return true;
}

bool HTTPServer::checkRequestXMLContentType(HTTPError& error) {
  // Two paths follow. If a multipart parser can be created, the root part's type must be XML and
  // its charset is taken over; otherwise the header itself is checked. In the multipart path
  // requestContentType stays empty.
  requestContentType.length = 0;
  bool found = false;
  const char* type = getRequestHeader(transport::HTTPHelper::CONTENTTYPE, found);
  if (!type) {
    error.status = 400;
    error.message = "Content-type not present";
    return false;
  }
  delete parser;  // a check run twice on one request
  // Set to null before Create is called: if Create throws, the destructor would otherwise delete
  // the old parser a second time.
  parser = nullptr;
  parser = transport::HTTPMultipartParser::Create(type, http, &requestParts);
  if (parser) {
    if (!parser->mimeTypeContains("*/+xml", nullptr)) {
      // A refused parser must not stay behind, because hasMediaType, isMTOMRequest and
      // readFromStream take a non-null parser as the sign of a multipart request.
      delete parser;
      parser = nullptr;
      error.status = 400;
      error.message = "Multipart has no valid mimeType";
      return false;
    }
    setText(requestCharset, parser->charset.length ? parser->charset.data : nullptr);
    // Length 1 is just the NUL, an empty charset, and is turned into "not set".
    if (requestCharset.length == 1) requestCharset.length = 0;
    requestProlog();
    return true;
  }
  const char* entry = http->header.contains(transport::HTTPHelper::CONTENTTYPE, "*/+xml", nullptr);
  if (!entry) {
    error.status = 400;
    error.message = "Content-type not */xml";
    return false;
  }
  setText(requestContentType, entry);
  requestCharset.length = 0;
  // A missing charset is accepted and leaves requestCharset empty; one that is named but has no
  // usable value is refused. The two cases need separate tests because ExtractValue alone would
  // not tell them apart here.
  if (http->header.contains(transport::HTTPHelper::CONTENTTYPE, "*/+xml", "charset")) {
    if (!transport::HTTPHelper::ExtractValue(type, "charset", requestCharset) || requestCharset.length == 0) {
      requestCharset.length = 0;
      error.status = 400;
      error.message = "No acceptable charset";
      return false;
    }
    // Adds the NUL, so that the length counts it as it does after setText.
    requestCharset.append("", 1);
  }
  return true;
}

void HTTPServer::checkRestRequest() {
  // Unlike checkRequestXMLContentType this refuses nothing: a missing or unusable type or charset
  // leaves its buffer at length 0, and the caller has to decide what that means.
  requestContentType.length = 0;
  requestCharset.length = 0;
  bool found = false;
  const char* type = getRequestHeader(transport::HTTPHelper::CONTENTTYPE, found);
  delete parser;
  parser = nullptr;
  parser = type ? transport::HTTPMultipartParser::Create(type, http, &requestParts) : nullptr;
  if (parser) {
    setText(requestContentType, parser->getContentType());
    if (parser->charset.length && parser->charset.data[0]) setText(requestCharset, parser->charset.data);
  } else if (type) {
    std::string first(type);
    // Keeps the first entry without parameters and blanks. From " application/json ;
    // charset=utf-8" the cut leaves " application/json ", then b = 1 and e = 16 select the 16
    // characters between the blanks. If only blanks remain, b is npos and the type stays unset.
    first = first.substr(0, first.find_first_of(",;"));
    size_t b = first.find_first_not_of(" \t"), e = first.find_last_not_of(" \t");
    if (b != std::string::npos) setText(requestContentType, first.c_str() + b, e - b + 1);
    if (transport::HTTPHelper::ExtractValue(type, "charset", requestCharset) && requestCharset.length)
      requestCharset.append("", 1);
    else
      requestCharset.length = 0;
  }
  requestProlog();
}

void HTTPServer::requestProlog() {
  if (!parser) return;
  // The loop needs no body, as the parser was created over requestParts and files the parts there.
  // It runs until the parser returns null; readFromStream then reads the root part and walks
  // through the parts behind it.
  for (transport::HTTPPart* p = parser->readFirstPart(); p; p = parser->readNextPart()) {
  }
}

int HTTPServer::readFromStream(unsigned char* buffer, unsigned size) {
  int n;
  // There are three cases: a plain body is read from the connection, a multipart request yields
  // its root part, and once the root part has ended every further call returns 0.
  if (!parser) {
    n = static_cast<int>(http->readBody(buffer, size));
  } else if (!rootFinished) {
    n = parser->readRootPart(buffer, size);
    if (n > 0) return n;
    // The root part ended: the parts after it join the request's.
    rootFinished = true;
    // The remaining parts must be read before the end is reported, because onSoapRequestFinalizing
    // looks up attachments in requestParts and would miss those that follow the root.
    while (parser->readNextPart()) {
    }
    return 0;
  } else {
    return 0;
  }
  // Counts a plain body, including a chunked one that passed checkRequestBody without a length.
  // With a maximum of 1000, two reads of 600 bytes bring the sum to 1200 and the second one
  // throws; a sum of exactly 1000 is still accepted. A negative result adds nothing.
  bodyRead += static_cast<uint64_t>(n > 0 ? n : 0);
  if (bodyRead > MaximumRequestLength)
    throw new transport::HTTPPayLoadException("HTTPServer::readFromStream()", "Request body longer than allowed", 413);
  return n;
}

int HTTPServer::StatusForException(const transport::HTTPException* e) {
  // The exception's own status wins, then 413 for a payload exception without one; everything else
  // gets the connection's general mapping. The order matters, as a payload exception may carry a
  // different status.
  if (e->getStatus()) return e->getStatus();
  if (dynamic_cast<const transport::HTTPPayLoadException*>(e)) return 413;
  return transport::HTTPServerConnection::StatusForException(e);
}

// ---------------------------------------------------------------- XOP tables

bool HTTPServer::add2XOPTable(XopSerializerMode mode, const char* contentId, const FieldInterface& value, bool isFile) {
  if ((mode != Serializing && mode != Deserializing) || !contentId) return false;
  XOPTable& table = mode == Serializing ? responseXOP : requestXOP;
  // The first entry for a content id stays; a second one is refused rather than replacing it.
  if (table.get(contentId)) return false;
  XOPDataType* entry;
  if (isFile) {
    entry = new XOPDataType(value.getString(), nullptr, true);
  } else {
    MyLocator** loc = value.getBlob();
    // getBlob may give no locator; the entry then holds null.
    entry = new XOPDataType(nullptr, loc ? *loc : nullptr, false);
  }
  if (table.put(contentId, entry) != 1) {
    // The table did not take the entry, so it is still owned here.
    delete entry;
    return false;
  }
  return true;
}

int HTTPServer::getXOPTableCount(XopSerializerMode mode) const {
  if (mode == Serializing) return static_cast<int>(responseXOP.getCount());
  if (mode == Deserializing) return static_cast<int>(requestXOP.getCount());
  return -1;
}

int HTTPServer::getXOPThreshold() const { return XMLImplementation::GetInstance()->getXOPThreshold(); }

const char* HTTPServer::onSoapRequestFinalizing() {
  // Call this after the request body was read to its end, when the parts behind the root are in
  // requestParts. Null means success, including a request that is not multipart; otherwise the
  // text names the failure, and entries handled before it keep their results.
  if (!parser) return nullptr;
  for (auto it = requestXOP.begin(); !it.atEnd(); ++it) {
    // The lookup hands out a reference of its own.
    std::unique_ptr<transport::Part, void (*)(transport::Part*)> held(
        transport::PartContainer::RetrievePartFromContentID(&requestParts, it.key()), transport::Part::Destroy);
    // The cast gives null both for an id without a part and for a part that is not an HTTPPart, so
    // one test covers both.
    auto* part = dynamic_cast<transport::HTTPPart*>(held.get());
    if (!part) return "Part is missing";
    XOPDataType* e = it.value();
    if (!e->isFile) {
      if (const char* err = NWXHelper::HTTPPartGetContentAsData(part, &e->locator)) return err;
    } else {
      auto* file = dynamic_cast<transport::HTTPFilePart*>(part);
      // The target name is the one registered through add2XOPTable. A part that was not received
      // as a file cannot be renamed and ends in the same error.
      if (!file || !e->filename || file->renameFile(e->filename) != 0) return "Unable to rename part";
    }
  }
  return nullptr;
}

int HTTPServer::onSoapResponseFinalizing() {
  // Turns the registered entries into parts of the answer. It has to run before responseEpilog,
  // which writes the parts out.
  for (auto it = responseXOP.begin(); !it.atEnd(); ++it) {
    XOPDataType* e = it.value();
    transport::HTTPPart* part;
    if (e->isFile) {
      part = transport::HTTPFilePart::Build(e->filename);
      if (!part) continue;
      part->setDefaultAttachment(nullptr, e->filename);
    } else {
      // The reader object is handed to the part along with its read, closed and released
      // callbacks, so nothing here deletes it after Build.
      auto* blob = new BlobInterface(e->locator, false);
      part = transport::HTTPStreamedPart::Build(
          blob, reinterpret_cast<transport::HTTPStreamedPart::ReadCallback>(BlobInterface::QbxByteStreamReaderCallback),
          BlobInterface::QbxByteStreamClosedCallback, BlobInterface::QbxByteStreamReleasedCallback);
      part->setDefaultBinary();
    }
    // The receiver pairs a part with its reference in the XML document by this id, so it must be
    // the key under which the value was registered.
    part->setHeader("Content-ID", it.key());
    responseParts.addPart(part);
  }
  return 0;
}

// ---------------------------------------------------------------- response side

void HTTPServer::initResponse() { http->reset(); }

void HTTPServer::prepareResponse(const char* contentType, const char* charset, MultipartMode mode) {
  if (mode == SinglePart) {
    // Without a content type the header is left as it is; sendEmptyResponse relies on this.
    if (contentType) http->header.setContentType(contentType, charset);
    return;
  }
  const char* root = contentType ? contentType : "text/xml";
  // A boundary of each answer's own: the parts hold the program's data
  // (texts, attachments), and data holding the fixed default's delimiter
  // line would end its part early and cut the answer.
  char drawn[64];
  const char* boundary = Qbx_GenerateUUID(drawn, "qbx-") != 0 ? drawn : nullptr;
  if (mode == MultipartFormData) {
    builder = transport::HTTPMultipartBuilder::Create("form-data", nullptr, boundary, http, &responseParts);
    // The disposition moves from the message header to the root part. It is copied first because
    // the header field is removed below, and d still tells a missing field from an empty one.
    const char* d = http->header.getContentDisposition();
    std::string disposition = d ? d : "";
    const char* type = builder->initRootPart(root, charset, d ? disposition.c_str() : nullptr);
    http->header.removeHeader("Content-Disposition");
    http->header.setHeader(transport::HTTPHelper::CONTENTTYPE, type, nullptr);
    return;
  }
  builder = transport::HTTPMultipartBuilder::Create("related", "<part0@ws.qbx.invalid>", boundary, http, &responseParts);
  std::string rootType = root;
  // An MTOM root is labelled as XOP packaging and carries the document's type as a parameter, so
  // "text/xml" becomes application/xop+xml; type="text/xml".
  if (mode == MultipartMTOM) rootType = std::string("application/xop+xml; type=\"") + root + "\"";
  const char* type = builder->initRootPart(rootType.c_str(), "UTF-8", nullptr);
  http->header.setHeader(transport::HTTPHelper::CONTENTTYPE, type, nullptr);
}

int HTTPServer::writeToStream(const unsigned char* data, unsigned length) {
  // The root part's head goes out with the first body bytes, so callers can write without knowing
  // whether the answer is multipart.
  if (builder && !builder->rootStarted) builder->writeRootStart();
  http->writeBody(data, length);
  return static_cast<int>(length);
}

void HTTPServer::responseEpilog() {
  // Behind a HEAD the parts are counted, not sent: the answer's length is the GET's.
  if (builder) {
    // If no body byte was written, the root part has not been started yet; it must come before the
    // other parts even when it is empty.
    if (!builder->rootStarted) builder->writeRootStart();
    builder->writeAllParts();
  }
}

void HTTPServer::setSessionCookie(const char* value, const char* path) {
  // The value is just stored here; startResponse seals it and adds it to the headers, so this must
  // be called before the answer starts. A second call replaces the first, and a null value is
  // stored as empty text.
  setText(sessionCookieOut, value ? value : "");
  sessionCookiePending = true;
  sessionCookiePath.length = 0;
  if (path) {
    // A path without a leading slash gets one: "app" becomes "/app".
    std::string p = path[0] == '/' ? path : std::string("/") + path;
    setText(sessionCookiePath, p.c_str());
  }
}

void HTTPServer::writeSessionCookie() {
  if (!sessionCookiePending) return;
  // Cleared at once, so the cookie is tried for one answer and not repeated on the next, even if
  // sealing fails.
  sessionCookiePending = false;
  VxmBuffer<char> sealed;
  bool ok = WSSessionSeal(sessionCookieOut.data, sealed);
  // path may point into sessionCookiePath. Setting the length to 0 below leaves the bytes in
  // place, so the pointer stays usable, but nothing may be appended to that buffer before the
  // cookie is built.
  const char* path = text(sessionCookiePath);
  sessionCookieOut.length = 0;
  sessionCookiePath.length = 0;
  if (!ok) {
    logError(__LINE__, "HTTPServer::writeSessionCookie()", "VSESSIONID not sent: the value cannot be sealed");
    return;
  }
  // A path holding a separator would change the cookie's attributes.
  if (path && std::strpbrk(path, ";\r\n")) path = nullptr;
  // The header block takes the cookie.
  http->header.addSetCookie(new transport::HTTPServerCookie("VSESSIONID", sealed.data, path, nullptr, 0,
                                                            isSecureRequest(), true, transport::HTTPServerCookie::Lax));
}

void HTTPServer::closeConnection() {
  if (!client) return;
  client->close();
  delete client;
  // With client null a second call does nothing and startResponse throws. http is told as well, so
  // that it does not keep a pointer to the deleted connection.
  client = nullptr;
  http->setConnection(nullptr);
}

void HTTPServer::releaseMultipartResources() {
  if (parser) {
    delete parser;
    parser = nullptr;
    // A part moved to a program's file (onSoapRequestFinalizing) stays.
    transport::PartContainer::RemoveReceivedPartFiles(&requestParts);
  }
  delete builder;
  builder = nullptr;
  // The containers are emptied last: the removal of received files above works from requestParts.
  // Afterwards parser and builder are null, which the next request and prepareResponse count on,
  // since prepareResponse assigns builder without deleting an old one.
  requestParts.clear();
  responseParts.clear();
  requestXOP.clear();
  responseXOP.clear();
}

void HTTPServer::startResponse(const char* where, int status, const char* description, const char* contentType,
                               const char* charset, MultipartMode mode) {
  // The common start of the typed answers, in a fixed order: output handler, content headers and
  // session cookie come first, because sendResponse takes the header as it stands then.
  if (!client) throw new HTTPServerException(where, "No client connected");
  handler.processOutput(status, description);
  prepareResponse(contentType, charset, mode);
  writeSessionCookie();
  http->sendResponse(status, description ? description : "", getMode() == Standalone);
}

std::string HTTPServer::XMLReason(const char* error) {
  static const char kOwn[] = "Invalid XML document: ";
  if (!error) return "";
  // sizeof counts the literal's NUL, hence the - 1 both for comparing and for skipping the prefix.
  std::string reason = std::strncmp(error, kOwn, sizeof kOwn - 1) == 0 ? error + sizeof kOwn - 1 : error;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  // libxml2 cuts a message past 64,000 bytes to its first 149, possibly
  // inside a UTF-8 sequence: the text goes into a UTF-8 answer and a SOAP
  // fault, so an unfinished last sequence is dropped, the length bounded.
  if (reason.size() > 1024) reason.resize(1024);
  // Finds the start of the last UTF-8 sequence: k steps back over continuation bytes until
  // reason[k - 1] is the lead byte. If the text was cut to 1024 bytes ending in E2 82, k becomes
  // 1023, the lead E2 needs 3 bytes and 2 are there, so the text shrinks to 1022. A complete E2 82
  // AC or a final ASCII byte stays.
  size_t end = reason.size(), k = end;
  while (k > 0 && end - k < 4 && (static_cast<unsigned char>(reason[k - 1]) & 0xC0) == 0x80) k--;
  if (k > 0) {
    unsigned char lead = static_cast<unsigned char>(reason[k - 1]);
    size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (lead >= 0x80 && end - (k - 1) < need) reason.resize(k - 1);
  }
  return reason;
}

// The error's status line as respondError sends it, then its text as the
// body: the client reads why its request was refused.
void HTTPServer::respondErrorText(int status, const char* description, const char* text) {
  respondError(status, description, nullptr, nullptr);
  if (!text || !*text) return;
  http->header.setContentType("text/plain", "UTF-8");
  http->writeBody(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned>(std::strlen(text)));
}

void HTTPServer::sendEmptyResponse(int status, const char* description) {
  startResponse("HTTPServer::sendEmptyResponse()", status, description, nullptr, "UTF-8", SinglePart);
}

void HTTPServer::sendTextResponse(MyString* text, int status, const char* description, const char* charset,
                                  const char* contentType, MultipartMode mode) {
  const char* where = "HTTPServer::sendTextResponse()";
  // The same charset is announced in the header and used to convert the text, so the default must
  // be settled before both calls.
  if (!charset) charset = "ISO-8859-1";
  startResponse(where, status, description, contentType ? contentType : "text/plain", charset, mode);
  // The answer has already been started when the text is converted and written, so a failure
  // surfaces as an exception instead of a different status.
  int r = StreamWriterHelper::WriteString(this, charset, text);
  if (r == kStreamCharsetError) throw new HTTPServerException(where, "Charset conversion error");
  if (r == kStreamWriteError) throw new HTTPServerException(where, "Write error");
  if (r) throw new HTTPServerException(where, "Unexpected error");
  responseEpilog();
}

void HTTPServer::sendBlobResponse(BlobInterface& value, int status, const char* description, const char* contentType,
                                  MultipartMode mode) {
  const char* where = "HTTPServer::sendBlobResponse()";
  startResponse(where, status, description, contentType ? contentType : "application/octet-stream", nullptr, mode);
  int r = StreamWriterHelper::WriteBlob(this, value);
  if (r == kStreamWriteError) throw new HTTPServerException(where, "Write error");
  if (r == kStreamByteError) throw new HTTPServerException(where, "Unable read BYTE ");
  if (r) throw new HTTPServerException(where, "Unexpected error");
  responseEpilog();
}

void HTTPServer::sendFileResponse(const char* path, int status, const char* description, const char* contentType,
                                  MultipartMode mode) {
  const char* where = "HTTPServer::sendFileResponse()";
  // Checked here as well as in startResponse, so that a missing client is reported ahead of a
  // missing path.
  if (!client) throw new HTTPServerException(where, "No client connected");
  if (!path) throw new HTTPServerException(where, "No filename");
  startResponse(where, status, description, contentType ? contentType : "application/octet-stream", nullptr, mode);
  int r = StreamWriterHelper::WriteFile(this, path);
  switch (r) {
    case kStreamDone: break;
    case kStreamWriteError: throw new HTTPServerException(where, "Write error");
    case kStreamFileOpenError: throw new HTTPServerException(where, "Unable to open file");
    case kStreamFileReadError: throw new HTTPServerException(where, "Read file error");
    case kStreamFileWriteError: throw new HTTPServerException(where, "File write error");
    case kStreamFileCloseError: throw new HTTPServerException(where, "Unable to close file");
    default: throw new HTTPServerException(where, "Unexpected error");
  }
  responseEpilog();
}

void HTTPServer::sendXMLDomResponse(xmlDocPtr doc, int status, const char* description, const char* contentType,
                                    MultipartMode mode) {
  startResponse("HTTPServer::sendXMLDomResponse()", status, description, contentType ? contentType : "text/xml",
                "UTF-8", mode);
  QbxXmlWriter* writer = qbxXmlWriterCreate();
  int ok;
  try {
    // The writer sends its output through WriteXMLData and ends the answer through FlushXMLData,
    // which runs responseEpilog. That is why this method does not call responseEpilog itself; a
    // second call would write the parts again.
    ok = qbxXmlWriterWriteToStream(writer, doc, this, "UTF-8", WriteXMLData, FlushXMLData);
  } catch (...) {
    // The callbacks write to the connection and may throw through the writer; it is released
    // before the exception goes on.
    qbxXmlWriterRelease(&writer);
    throw;
  }
  if (!ok) {
    const char* err = qbxXmlWriterGetFatalError(writer);
    // Copied before the release, as the error text may belong to the writer.
    std::string message = err ? err : "";
    qbxXmlWriterRelease(&writer);
    throw new transport::HTTPPayLoadException("HTTPServer::respondXML()", message.c_str());
  }
  qbxXmlWriterRelease(&writer);
}

QbxXmlStaxWriter* HTTPServer::sendXMLStaxResponse(int status, const char* description, const char* contentType,
                                                  MultipartMode mode) {
  startResponse("HTTPServer::sendXMLStaxResponse()", status, description, contentType ? contentType : "text/xml",
                "UTF-8", mode);
  // The answer has started by now, and the caller writes the document through the returned writer,
  // which it must release. The writer keeps this server as its endpoint, so the server must
  // outlive it. Null means that no writer could be set up.
  QbxXmlStaxWriter* w = qbxXmlStaxWriterCreate(1);
  if (!w) return nullptr;
  if (!qbxXmlStaxWriterToStream(w, this, "UTF-8", WriteXMLData, FlushXMLData)) {
    qbxXmlStaxWriterRelease(&w);
    return nullptr;
  }
  return w;
}

// ---------------------------------------------------------------- XML callbacks

int HTTPServer::WriteXMLData(void* endpoint, const char* bytes, int length) {
  // Stops a negative length before the cast to unsigned, which would turn -1 into 4294967295.
  if (length <= 0) return 0;
  return static_cast<HTTPServer*>(endpoint)->writeToStream(reinterpret_cast<const unsigned char*>(bytes),
                                                           static_cast<unsigned>(length));
}

int HTTPServer::ReadXMLData(void* endpoint, char* buffer, int size) {
  if (size <= 0) return 0;
  // endpoint must be the HTTPServer pointer given at registration, since the cast from void*
  // checks nothing. The return value is readFromStream's, with 0 at the end of the input.
  return static_cast<HTTPServer*>(endpoint)->readFromStream(reinterpret_cast<unsigned char*>(buffer),
                                                            static_cast<unsigned>(size));
}

int HTTPServer::FlushXMLData(void* endpoint) {
  static_cast<HTTPServer*>(endpoint)->responseEpilog();
  return 0;
}

int HTTPServer::ReadUntilEndOfRequest(void* endpoint) {
  static_cast<HTTPServer*>(endpoint)->http->skipEndOfRequest();
  return 1;
}

}  // namespace webservice
