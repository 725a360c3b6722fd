// com.HttpServiceRequest: one incoming HTTP request handed to the program: its
// URL, query, method, version, headers and cookies, the body read once (form
// text, text, XML document or StAX reader, file, BYTE), and the answer sent
// once (version, charset, headers, cookies, multipart type, then a status with
// no body or a text, XML, file, BYTE or StAX-written body).
//
// Design. The payload is the transport's HTTPServerRequestResponse; its state
// machine (new, body open, body read, response begun, ended) decides what a
// method may do, and its error record carries the kind that the transport
// error table turns into the 4GL error. The methods here only pop, call one
// transport operation and map its verdict; they keep no state of their own.
#include <strings.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>


#include "BlobInterface.h"
#include "COMLibrary.h"
#include "Dictionnary.h"
#include "NWXLibClass.h"
#include "NWXStreamHelper.h"
#include "QbxXmlBuilder.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlStaxReader.h"
#include "QbxXmlWriter.h"
#include "VxmBuffer.h"
#include "builtin/xml/StaxReader.h"
#include "builtin/xml/StaxWriter.h"
#include "builtin/xml/XMLLibrary.h"
#include "http/HTTPHelper.h"
#include "http/HTTPServerRequestResponse.h"
#include "myArray.h"
#include "myAssign.h"
#include "myBlob.h"
#include "myConv.h"
#include "myDatetime.h"
#include "myDatetimeClock.h"
#include "myField.h"
#include "myStack.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "net/Cookie.h"
#include "net/URLQuery.h"
#include "qbxlib.h"
#include "webservice/WSEngine.h"
#include "webservice/WSServer.h"

using com::done;
using com::isEmpty;
using com::popInt;
using com::popString;
using com::raise;
using transport::HTTPHelper;
using transport::HTTPServerRequestResponse;

namespace {

using Frame = com::Frame<HTTPServerRequestResponse, qbx_popHttpServiceRequestP>;

// Absent and empty texts are NULL to the program.
void pushText(const char* s) {
  if (s && *s)
    qbx_pushMyStringP(mystr_create(s));
  else
    qbx_pushNull();
}

// The query could not be converted: a warning in STATUS, no exception.
void urlStatus(const HTTPServerRequestResponse* r) { qbx_status = r->queryDropped ? -15552 : 0; }

// getUrlHost, getUrlPath: the part's text; the query's warning only when the
// URL has that part.
int urlPart(int argc, const char* (*part)(HTTPServerRequestResponse*)) {
  Frame f(argc, true);
  if (f.stop) return f.ret;
  const char* text = part(f.r);
  pushText(text);
  if (text && *text)
    urlStatus(f.r);
  else
    com::setStatusOk();
  return done(argc, 1);
}

// An empty description is passed as null: the code's standard reason text.
const char* reasonOf(const MyString* reason) { return isEmpty(reason) ? nullptr : reason->chars; }

const char* textOrNull(const MyString* s) { return isEmpty(s) ? nullptr : s->chars; }

// Last steps of every answer: the response ends (the parts follow the root
// part), then the request ends in the engine's dispatcher when it is the one
// it handed out, so that the program's next wait can take a new request.
void endAnswer(HTTPServerRequestResponse* r) {
  if (!r->endResponse()) {
    com::transportError(*r);
    return;
  }
  webservice::WSEngine* engine = webservice::WSEngine::_instance;
  if (engine && engine->server) engine->server->endHTTPRequest(r);
  com::setStatusOk();
}

// Last step of every body reader: the rest of the body is skipped.
void endBody(HTTPServerRequestResponse* r) { com::verdict(*r, r->endRequest()); }

unsigned headerCount(HTTPServerRequestResponse* r) { return r->getRequestHeaderCount(); }

// getUrlQuery's argument: a one-dimensional DYNAMIC ARRAY of records of two
// STRING members; null when it is, else the text to raise with.
const char* queryArrayFault(const Field* f) {
  static const uint32_t members[2] = {T_String, T_String};
  return com::recordArrayFault(f, 2, members, "array of record with 2 member expected",
                               "record member must be strings");
}

// A member's text copied (field_to_string's is borrowed); empty for NULL.
std::string memberText(Field* record, int i, bool* null) {
  Field m;
  field_get_member(record, i, &m);
  *null = field_is_null(&m) != 0;
  if (*null) return "";
  MyString* s = field_to_string(&m);
  return s ? std::string(s->chars, static_cast<size_t>(s->len)) : std::string();
}

bool memberTrue(Field* record, int i) {
  Field m;
  field_get_member(record, i, &m);
  char b = 0;
  return !field_is_null(&m) && field_to_boolean(&m, &b) == 0 && b != 0;
}

// A cookie text that would end the Set-Cookie field (CR, LF) or add an
// attribute of its own (";") is refused: cookie values often come from
// requests, and the program must not be made to send headers it never set.
constexpr const char* kBadCookieText = "Cookie name, value, path and domain cannot hold CR, LF or ';'";

bool cookieTextOk(const std::string& text) { return text.find_first_of("\r\n;") == std::string::npos; }

// One WSServerCookiesType record as a new cookie; null with *fault set when
// the record is refused.
transport::HTTPServerCookie* cookieOf(Field* record, const char** fault) {
  bool null = false;
  std::string name = memberText(record, 0, &null);
  if (null) return *fault = "Name cannot be null", nullptr;
  std::string value = memberText(record, 1, &null);
  if (null) return *fault = "Value cannot be null", nullptr;
  std::string path = memberText(record, 2, &null);
  bool noPath = null;
  std::string domain = memberText(record, 3, &null);
  bool noDomain = null;
  if (!cookieTextOk(name) || name.find('=') != std::string::npos || !cookieTextOk(value) || !cookieTextOk(path) ||
      !cookieTextOk(domain))
    return *fault = kBadCookieText, nullptr;
  bool secure = memberTrue(record, 6);
  auto same = transport::HTTPServerCookie::Lax;
  std::string sameSite = memberText(record, 7, &null);
  if (!null && strcasecmp(sameSite.c_str(), "Strict") == 0) {
    same = transport::HTTPServerCookie::Strict;
  } else if (!null && strcasecmp(sameSite.c_str(), "None") == 0) {
    if (!secure) return *fault = "SameSite None value requires Secure to be set", nullptr;
    same = transport::HTTPServerCookie::None;
  } else if (!null && strcasecmp(sameSite.c_str(), "Lax") != 0) {
    return *fault = "invalid SameSite value, must be Lax, Strict or None", nullptr;
  }
  auto* c = new transport::HTTPServerCookie(name.c_str());
  c->setValue(value.c_str());
  if (!noPath) c->setPath(path.c_str());
  if (!noDomain) c->setDomain(domain.c_str());
  Field expiry;
  field_get_member(record, 4, &expiry);
  if (!field_is_null(&expiry)) {
    datetime_value v{};
    v.qualifier = DTQ_MAKE(14, DTU_YEAR, DTU_SECOND);
    if (field_to_datetime(&expiry, &v) == 0) {
      double seconds = datetimeToEpoch(&v);
      if (!std::isnan(seconds) && seconds > 0) c->setExpires(static_cast<long>(seconds));
    }
  }
  c->setHttpOnly(memberTrue(record, 5));
  c->setSecure(secure);
  c->setSameSite(same);
  return c;
}

}  // namespace

extern "C" {

// Ends a request whose object goes (the release then deletes the payload):
// nothing more is sent.
QBX_API void _qbxComEndServiceRequest(void* request) {
  auto* r = static_cast<HTTPServerRequestResponse*>(request);
  if (!r) return;
  // A request whose body or answer failed still tells its client why.
  if (r->failureStatus) r->answerFailure();
  r->close();
}

QBX_API int HttpServiceRequest_X_getUrl(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  pushText(f.r->requestURL.length ? f.r->requestURL.data : nullptr);
  urlStatus(f.r);
  return done(argc, 1);
}

QBX_API int HttpServiceRequest_X_getUrlHost(int argc) {
  QBX_COM_ARGC(argc, 1);
  return urlPart(argc, [](HTTPServerRequestResponse* r) { return r->getUrlHost(); });
}

QBX_API int HttpServiceRequest_X_getUrlPort(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  qbx_pushInt(f.r->getUrlPort());
  urlStatus(f.r);
  return done(argc, 1);
}

QBX_API int HttpServiceRequest_X_getUrlPath(int argc) {
  QBX_COM_ARGC(argc, 1);
  return urlPart(argc, [](HTTPServerRequestResponse* r) { return r->getUrlPath(); });
}

QBX_API int HttpServiceRequest_X_getMethod(int argc) {
  QBX_COM_ARGC(argc, 1);
  return com::getter<Frame>(argc, [](HTTPServerRequestResponse* r) { pushText(r->method); });
}

QBX_API int HttpServiceRequest_X_getRequestVersion(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  const char* p = f.r->requestProtocol;
  if (p && std::strcmp(p, HTTPHelper::HTTP11) == 0) {
    qbx_pushMyStringP(mystr_create("1.1"));
    com::setStatusOk();
  } else if (p && std::strcmp(p, HTTPHelper::HTTP10) == 0) {
    qbx_pushMyStringP(mystr_create("1.0"));
    com::setStatusOk();
  } else {
    raise(-15555);
    qbx_pushNull();
  }
  return done(argc, 1);
}

QBX_API int HttpServiceRequest_X_hasRequestKeepConnection(int argc) {
  QBX_COM_ARGC(argc, 1);
  return com::getter<Frame>(argc, [](HTTPServerRequestResponse* r) { qbx_pushInt(r->requestKeepAlive ? 1 : 0); });
}

QBX_API int HttpServiceRequest_X_getRequestHeader(int argc) {
  QBX_COM_ARGC(argc, 2);
  return com::namedGetter<Frame>(
      argc, [](HTTPServerRequestResponse* r, const char* name) { pushText(r->getRequestHeader(name)); });
}

QBX_API int HttpServiceRequest_X_getRequestHeaderCount(int argc) {
  QBX_COM_ARGC(argc, 1);
  return com::getter<Frame>(argc, [](HTTPServerRequestResponse* r) { qbx_pushInt(static_cast<int>(headerCount(r))); });
}

QBX_API int HttpServiceRequest_X_getRequestHeaderName(int argc) {
  QBX_COM_ARGC(argc, 2);
  return com::positionGetter<Frame>(argc, headerCount, [](HTTPServerRequestResponse* r, unsigned i) {
    pushText(r->getRequestHeaderName(i));
  });
}

QBX_API int HttpServiceRequest_X_getRequestHeaderValue(int argc) {
  QBX_COM_ARGC(argc, 2);
  return com::positionGetter<Frame>(argc, headerCount, [](HTTPServerRequestResponse* r, unsigned i) {
    pushText(r->getRequestHeaderValue(i));
  });
}

QBX_API int HttpServiceRequest_X_findRequestCookie(int argc) {
  QBX_COM_ARGC(argc, 2);
  return com::namedGetter<Frame>(
      argc, [](HTTPServerRequestResponse* r, const char* name) { pushText(r->findRequestCookie(name)); });
}

QBX_API int HttpServiceRequest_X_getRequestMultipartType(int argc) {
  QBX_COM_ARGC(argc, 1);
  return com::getter<Frame>(argc, [](HTTPServerRequestResponse* r) { pushText(r->getRequestMultipartType()); });
}

QBX_API int HttpServiceRequest_X_getRequestPartCount(int argc) {
  QBX_COM_ARGC(argc, 1);
  return com::getter<Frame>(
      argc, [](HTTPServerRequestResponse* r) { qbx_pushInt(static_cast<int>(r->getRequestPartCount())); });
}

QBX_API int HttpServiceRequest_X_readFormEncodedRequest(int argc) {
  QBX_COM_ARGC(argc, 2);
  int convert = popInt();
  Frame f(argc, true);
  if (f.stop) return f.ret;
  VxmBuffer<char> form(256);
  if (!f.r->readXFormRequest(form, convert != 0)) {
    com::transportError(*f.r);
    qbx_pushNull();
  } else {
    pushText(form.length ? form.data : nullptr);
    com::setStatusOk();
  }
  return done(argc, 1);
}

QBX_API int HttpServiceRequest_X_readTextRequest(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  HTTPServerRequestResponse* r = f.r;
  if (!r->beginRequest("*/*", nullptr)) return com::transportFailure(argc, *r, true);
  StringBuffer* buffer = StringBuffer_create();
  int result = webservice::StreamReaderHelper::ReadStringBuf(r, r->getRequestCharset("ISO-8859-1"),
                                                             r->getRequestHeader(HTTPHelper::CONTENTTYPE), buffer);
  // What was converted is the result whatever the verdict.
  com::pushBuffer(buffer);
  StringBuffer_free(buffer);
  if (result == webservice::kStreamReadError) {
    com::transportError(*r);
  } else if (result == webservice::kStreamDone || result == webservice::kStreamCharsetError) {
    if (!r->endRequest()) {
      com::transportError(*r);
    } else if (result == webservice::kStreamCharsetError) {
      r->fail(400);  // the client's body: answered so when the request ends unanswered
      raise(-15552, "Charset conversion error");
    } else {
      com::setStatusOk();
    }
  } else {
    raise(-15566, "Unexpected error");
  }
  return done(argc, 1);
}

QBX_API int HttpServiceRequest_X_readFileRequest(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  HTTPServerRequestResponse* r = f.r;
  if (!r->beginRequest("*/*", nullptr)) return com::transportFailure(argc, *r, true);
  // The client does not name the file: the server makes a new name (a UUID)
  // in this process's private temporary folder, so no request can reach or
  // replace another file.
  const char* made = HTTPHelper::GetTemporaryUUIDFilename();
  const std::string file(made ? made : "");  // the helper's buffer is static
  StringBuffer* out = StringBuffer_create();
  int result = file.empty() ? webservice::kStreamFileOpenError
                            : webservice::StreamReaderHelper::ReadFile(r, file.c_str(), out);
  com::pushFileRead(result, result == webservice::kStreamDone && r->endRequest(), file.c_str(), out, *r,
                    "Unable to read file");
  StringBuffer_free(out);
  return done(argc, 1);
}

QBX_API int HttpServiceRequest_X_setResponseHeader(int argc) {
  QBX_COM_ARGC(argc, 3);
  MyString* value = popString();
  MyString* name = popString();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  if (isEmpty(name)) {
    raise(-15535);
  } else if (!f.r->setResponseHeader(name->chars, value ? value->chars : "")) {
    com::transportError(*f.r);
  } else {
    com::setStatusOk();
  }
  return done(argc, 0);
}

QBX_API int HttpServiceRequest_X_sendResponse(int argc) {
  QBX_COM_ARGC(argc, 3);
  MyString* reason = popString();
  int code = popInt();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  // No Content-Type goes out: one set by the program is ignored.
  if (f.r->beginResponse(code, reasonOf(reason), nullptr, nullptr)) endAnswer(f.r);
  else com::transportError(*f.r);
  return done(argc, 0);
}

QBX_API int HttpServiceRequest_X_sendTextResponse(int argc) {
  QBX_COM_ARGC(argc, 4);
  MyString* text = popString();
  MyString* reason = popString();
  int code = popInt();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  HTTPServerRequestResponse* r = f.r;
  // An empty text sends nothing: the request stays unanswered.
  if (isEmpty(text)) {
    raise(-15535);
    return done(argc, 0);
  }
  if (!r->beginResponse(code, reasonOf(reason), "*/*", "text/plain")) return com::transportFailure(argc, *r, false);
  // The text goes out in the response charset, ISO-8859-1 by default.
  int result = webservice::StreamWriterHelper::WriteString(r, r->getResponseCharset("ISO-8859-1"), text);
  if (result == webservice::kStreamDone)
    endAnswer(r);
  else if (result == webservice::kStreamCharsetError)
    raise(-15552, "Charset conversion error");
  else if (result == webservice::kStreamWriteError)
    com::transportError(*r);
  else
    raise(-15566, "Unexpected error error");  // the text programs test for
  return done(argc, 0);
}

QBX_API int HttpServiceRequest_X_setResponseVersion(int argc) {
  QBX_COM_ARGC(argc, 2);
  return com::textSetter<Frame>(argc, [](HTTPServerRequestResponse* r, const char* version) {
    com::verdict(*r, r->setResponseVersion(version));
  });
}

QBX_API int HttpServiceRequest_X_setResponseCharset(int argc) {
  QBX_COM_ARGC(argc, 2);
  MyString* charset = popString();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  // An empty charset goes back to the defaults.
  f.r->setResponseCharset(isEmpty(charset) ? nullptr : charset->chars);
  com::setStatusOk();
  return done(argc, 0);
}

QBX_API int HttpServiceRequest_X_setResponseCookies(int argc) {
  QBX_COM_ARGC(argc, 2);
  Field* cookies = nullptr;
  qbx_popFieldP(&cookies);
  Frame f(argc, false);
  if (f.stop) return f.ret;
  if (const char* fault = com::cookieArrayFault(cookies)) {
    raise(-15566, fault);
    return done(argc, 0);
  }
  int n = qbxArray_getLength(cookies);
  for (int i = 0; i < n; i++) {
    Field record;
    if (qbxArray_getElement(cookies, i, &record) != 0) continue;
    const char* fault = nullptr;
    transport::HTTPServerCookie* c = cookieOf(&record, &fault);
    if (!c) {
      // The cookies added before the faulty element stay in the response.
      raise(-15566, fault);
      return done(argc, 0);
    }
    f.r->addResponseCookie(c);
  }
  com::setStatusOk();
  return done(argc, 0);
}

QBX_API int HttpServiceRequest_X_setResponseMultipartType(int argc) {
  QBX_COM_ARGC(argc, 4);
  MyString* boundary = popString();
  MyString* start = popString();
  MyString* type = popString();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  if (f.r->setResponseMultipartType(textOrNull(type), textOrNull(start), textOrNull(boundary)))
    com::setStatusOk();
  else
    raise(-15573, "Wrong boundary value");
  return done(argc, 0);
}

QBX_API int HttpServiceRequest_X_sendXmlResponse(int argc) {
  QBX_COM_ARGC(argc, 4);
  void* d = nullptr;
  qbx_pop_DOMDocumentP(&d);
  auto* document = static_cast<_DOMDocument*>(d);
  MyString* reason = popString();
  int code = popInt();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  HTTPServerRequestResponse* r = f.r;
  if (!document || !document->doc) {
    raise(-15535);
  } else if (!r->beginResponse(code, reasonOf(reason), "*/+xml", "text/xml")) {
    com::transportError(*r);
  } else {
    QbxXmlWriter* writer = qbxXmlWriterCreate();
    // Without a response charset the document's own encoding is used.
    if (qbxXmlWriterWriteToStream(writer, document->doc, r, r->getResponseCharset(nullptr), comStreamWrite, nullptr)) {
      endAnswer(r);
    } else if (r->code != transport::NetErrors::NoError) {
      com::transportError(*r);
    } else {
      com::xmlError(qbxXmlWriterGetFatalError(writer));
    }
    qbxXmlWriterRelease(&writer);
  }
  return done(argc, 0);
}

// The path is the program's own; the attachment name is its last segment.
QBX_API int HttpServiceRequest_X_sendFileResponse(int argc) {
  QBX_COM_ARGC(argc, 4);
  MyString* path = popString();
  MyString* reason = popString();
  int code = popInt();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  HTTPServerRequestResponse* r = f.r;
  if (isEmpty(path)) {
    raise(-15535);
    return done(argc, 0);
  }
  const char* slash = std::strrchr(path->chars, '/');
  r->setResponseAttachmentContentDisposition(slash ? slash + 1 : path->chars);
  const char* dot = std::strrchr(path->chars, '.');
  const char* type = dot ? webservice::NWXLib::GetMimeTypeFromExtension(dot + 1) : nullptr;
  if (!r->beginResponse(code, reasonOf(reason), "*/*", type ? type : "application/octet-stream")) return com::transportFailure(argc, *r, false);
  switch (webservice::StreamWriterHelper::WriteFile(r, path->chars)) {
    case webservice::kStreamDone: endAnswer(r); break;
    // The connection refused a block (with or without file data left).
    case webservice::kStreamWriteError:
    case webservice::kStreamFileWriteError: com::transportError(*r); break;
    case webservice::kStreamFileOpenError: raise(-15566, "Unable to open file"); break;
    case webservice::kStreamFileReadError: raise(-15566, "Read file error"); break;
    case webservice::kStreamFileCloseError: raise(-15566, "Unable to close file"); break;
    default: raise(-15566, "Unexpected error"); break;
  }
  return done(argc, 0);
}

QBX_API int HttpServiceRequest_X_sendDataResponse(int argc) {
  QBX_COM_ARGC(argc, 4);
  MyLocator* data = nullptr;
  qbx_popMyByteP(&data);
  MyString* reason = popString();
  int code = popInt();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  HTTPServerRequestResponse* r = f.r;
  if (!data || !myloc_isLocated(data) || myloc_isNull(data)) {
    raise(-15535);
  } else if (!r->beginResponse(code, reasonOf(reason), "*/*", "application/octet-stream")) {
    com::transportError(*r);
  } else {
    webservice::BlobInterface blob(data, false);
    switch (webservice::StreamWriterHelper::WriteBlob(r, blob)) {
      case webservice::kStreamDone: endAnswer(r); break;
      case webservice::kStreamWriteError: com::transportError(*r); break;
      case webservice::kStreamByteError: raise(-15566, "Unable to read BYTE data"); break;
      default: raise(-15566, "Unexpected error"); break;
    }
  }
  return done(argc, 0);
}

// The writer holds this request object until it is closed, so the response
// stream stays valid while the program writes to it.
QBX_API int HttpServiceRequest_X_beginXmlResponse(int argc) {
  QBX_COM_ARGC(argc, 3);
  MyString* reason = popString();
  int code = popInt();
  Frame f(argc, true);
  if (f.stop) return f.ret;
  HTTPServerRequestResponse* r = f.r;
  if (!r->beginResponse(code, reasonOf(reason), "*/+xml", "text/xml")) return com::transportFailure(argc, *r, true);
  return com::pushXmlRequestWriter(argc, f.self, *r, r, r->getResponseCharset(nullptr));
}

QBX_API int HttpServiceRequest_X_endXmlResponse(int argc) {
  QBX_COM_ARGC(argc, 2);
  void* w = com::popXmlWriter();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  if (com::closeWriter(w)) endAnswer(f.r);
  return done(argc, 0);
}

QBX_API int HttpServiceRequest_X_getUrlQuery(int argc) {
  QBX_COM_ARGC(argc, 2);
  Field* query = nullptr;
  qbx_popFieldP(&query);
  Frame f(argc, false);
  if (f.stop) return f.ret;
  if (const char* fault = queryArrayFault(query)) {
    raise(-15535, fault);
    return done(argc, 0);
  }
  qbxArray_clear(query);
  const transport::URLQuery& pairs = f.r->getUrlQuery();
  for (uint32_t i = 0; i < pairs.size(); i++) {
    Field record;
    if (qbxArray_appendElement(query) != 0 ||
        qbxArray_getElement(query, qbxArray_getLength(query) - 1, &record) != 0)
      break;
    Field m;
    field_get_member(&record, 0, &m);
    field_assign_str(&m, pairs[i].key);
    field_get_member(&record, 1, &m);
    if (pairs[i].value)
      field_assign_str(&m, pairs[i].value);
    else
      field_init_null(&m);
  }
  urlStatus(f.r);
  return done(argc, 0);
}

QBX_API int HttpServiceRequest_X_readXmlRequest(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  HTTPServerRequestResponse* r = f.r;
  if (!r->beginRequest("*/+xml", nullptr)) return com::transportFailure(argc, *r, true);
  QbxXmlBuilder* builder = qbxXmlBuilderCreate();
  // Without a request charset the parser takes the document's own encoding.
  xmlDocPtr doc = qbxXmlBuilderParseFromStream(builder, r, r->getRequestCharset(nullptr), comStreamRead, nullptr);
  if (doc && qbxXmlBuilderGetFatalErrorCode(builder) == 0) {
    com::pushBodyDocument(doc, r->endRequest(), *r);
  } else {
    if (doc) qbxXmlDocRelease(doc);
    const char* text = qbxXmlBuilderGetFatalError(builder);
    if (qbxXmlBuilderGetFatalErrorCode(builder) == 4) {
      // An empty body: no document, and the body is finished.
      endBody(r);
    } else if (r->code != transport::NetErrors::NoError) {
      com::transportError(*r);
    } else if (text && *text) {
      raise(-15550, text);
      if (!r->endRequest()) com::transportError(*r);
    } else {
      raise(-15599);
    }
    qbx_pushNull();
  }
  qbxXmlBuilderRelease(&builder);
  return done(argc, 1);
}

QBX_API int HttpServiceRequest_X_readDataRequest(int argc) {
  QBX_COM_ARGC(argc, 2);
  MyLocator* data = nullptr;
  qbx_popMyByteP(&data);
  Frame f(argc, false);
  if (f.stop) return f.ret;
  HTTPServerRequestResponse* r = f.r;
  if (!data || !myloc_isLocated(data)) {
    raise(-15535);
  } else if (!r->beginRequest("*/*", nullptr)) {
    com::transportError(*r);
  } else {
    webservice::BlobInterface blob(data, false);
    int result = webservice::StreamReaderHelper::ReadBlob(r, blob);
    com::dataReadVerdict(result, result == webservice::kStreamDone && r->endRequest(), *r);
  }
  return done(argc, 0);
}

// The reader holds this request object until it is closed, so the body's
// stream stays valid while the program pulls events from it.
QBX_API int HttpServiceRequest_X_beginXmlRequest(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  HTTPServerRequestResponse* r = f.r;
  if (!r->beginRequest("*/+xml", nullptr)) return com::transportFailure(argc, *r, true);
  void* s = nullptr;
  int code = 0;
  std::string text;
  if (com::pushStreamReader(f.self, r, r->getRequestCharset(nullptr), &s, &code, &text)) return done(argc, 1);
  if (code == 10011) {
    // No byte at all: no document, and the body is finished.
    StaxReader__Release(s);
    endBody(r);
    qbx_pushNull();
    return done(argc, 1);
  }
  if (r->code != transport::NetErrors::NoError)
    com::transportError(*r);
  else
    com::xmlError(text.c_str());
  qbx_pushStaxReaderP(s);
  return done(argc, 1);
}

QBX_API int HttpServiceRequest_X_endXmlRequest(int argc) {
  QBX_COM_ARGC(argc, 2);
  void* s = com::popXmlReader();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  if (com::closeReader(s)) endBody(f.r);
  return done(argc, 0);
}

}  // extern "C"
