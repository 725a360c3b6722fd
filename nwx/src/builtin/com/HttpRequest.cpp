// com.HttpRequest: the language's HTTP client request: creation for a URL,
// settings, the send methods (no body, text, XML document, file, BYTE,
// form-encoded query) and the response fetch. Each method is a thin layer
// over one transport::HTTPRequest; the calling convention is COMLibrary's.
#include <cstring>

#include "BlobInterface.h"
#include "COMLibrary.h"
#include "NWXLibClass.h"
#include "NWXStreamHelper.h"
#include "QbxXmlWriter.h"
#include "builtin/xml/StaxWriter.h"
#include "builtin/xml/XMLLibrary.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "myBlob.h"
#include "myLog.h"
#include "myStack.h"
#include "myString.h"
#include "net/URL.h"
#include "qbxlib.h"

using com::done;
using com::isEmpty;
using com::popInt;
using com::popString;
using com::raise;
using transport::HTTPRequest;

namespace {

// Turns a text that isEmpty reports as empty into a null pointer, so optional arguments such as
// realm, scheme, start or boundary reach the transport as absent instead of as an empty text.
const char* textOrNull(const MyString* s) { return isEmpty(s) ? nullptr : s->chars; }

using Frame = com::Frame<HTTPRequest, qbx_popHttpRequestP>;

// A header text holding CR or LF would split the header block: refused as
// an invalid argument rather than sent.
bool hasLineBreak(const MyString* s) { return s && (memchr(s->chars, '\r', s->len) || memchr(s->chars, '\n', s->len)); }

// Ends a body stream after a helper's result (0 ok, the stream-failure code
// through the table, else -15566 with the text of the code).
void finishBody(HTTPRequest* r, int result, int streamFailure, const char* const* texts) {
  // The helper has only written the body at this point; endStream completes it, so the status the
  // program sees depends on that call too.
  if (result == webservice::kStreamDone) {
    com::verdict(*r, r->endStream());
  } else if (result == streamFailure) {
    // A failed write on the connection is described by the request itself, so the error is taken
    // from there and the text table is not consulted.
    com::transportError(*r);
  } else if (result == webservice::kStreamCharsetError && !texts) {
    // Applies only to callers that pass no table, as doTextRequest does. With a table, the same
    // code goes through the lookup below.
    raise(-15552, "Charset conversion error");
  } else {
    const char* text = "Unexpected error";
    // The range check must come before the index. A code without an entry keeps the default text:
    // with doFileRequest's table, 5 gives "Unable to open file", while a 4 arriving here gives
    // "Unexpected error".
    if (texts && result >= 0 && result < webservice::kStreamCodeCount && texts[result]) text = texts[result];
    raise(-15566, text);
  }
}

// The request charset: setCharset's value, UTF-8 for a JSON Content-Type,
// else fallback.
const char* requestCharset(HTTPRequest* r, const char* fallback) { return r->getCharset(fallback); }

}  // namespace

extern "C" {

QBX_API int HttpRequest_C_Create(int argc) {
  QBX_COM_ARGC(argc, 1);
  MyString* url = popString();
  transport::Request* t = transport::Request::Create(textOrNull(url));
  // Create chooses the request class from the URL, so the cast yields null both when nothing was
  // created and when the URL led to another kind of request.
  auto* http = dynamic_cast<HTTPRequest*>(t);
  if (!http) {
    // Only the failed cast reaches this delete: it frees a request of another kind and does
    // nothing for null. An HTTP request stays alive and goes to pushNew.
    delete t;
    raise(-15548);
  }
  // Also reached after the error with a null request, because the method owes the program one
  // result either way.
  com::pushNew(http, HttpRequest__New, qbx_pushHttpRequestP);
  return done(argc, 1);
}

// Setters without checks of their own.
#define COM_INT_SETTER(method, call)                                              \
  QBX_API int HttpRequest_X_##method(int argc) {                                  \
    QBX_COM_ARGC(argc, 2);                                                        \
    return com::intSetter<Frame>(argc, [](HTTPRequest* r, int value) { call; }); \
  }
// Each expression is pasted into a lambda and must therefore use exactly the names r and value.
// The flag setters compare with 0, so 1 and -1 both switch the option on.
COM_INT_SETTER(setTimeOut, r->setReadWriteTimeOut(value))
COM_INT_SETTER(setConnectionTimeOut, r->setConnectionTimeOut(value))
COM_INT_SETTER(setMaximumResponseLength, r->setMaximumResponseLength(value))
COM_INT_SETTER(setAutoReply, r->setAutoReply(value != 0))
COM_INT_SETTER(setAutoCookies, r->setAutoCookies(value != 0))
COM_INT_SETTER(setKeepConnection, r->setKeepConnection(value != 0))
COM_INT_SETTER(setBodyChunk, r->setBodyChunk(value != 0))
#undef COM_INT_SETTER

QBX_API int HttpRequest_X_clearHeaders(int argc) {
  QBX_COM_ARGC(argc, 1);
  return com::action<Frame>(argc, [](HTTPRequest* r) { r->clearHeaders(); });
}

QBX_API int HttpRequest_X_clearAuthentication(int argc) {
  QBX_COM_ARGC(argc, 1);
  return com::action<Frame>(argc, [](HTTPRequest* r) { r->clearAuthentication(); });
}

QBX_API int HttpRequest_X_setVersion(int argc) {
  QBX_COM_ARGC(argc, 2);
  return com::textSetter<Frame>(argc, [](HTTPRequest* r, const char* v) { com::verdict(*r, r->setVersion(v)); });
}

QBX_API int HttpRequest_X_setMethod(int argc) {
  QBX_COM_ARGC(argc, 2);
  // setMethod answers with a pointer, not a bool; null means the method was refused, and the
  // comparison turns that into the verdict.
  return com::textSetter<Frame>(argc,
                                [](HTTPRequest* r, const char* m) { com::verdict(*r, r->setMethod(m) != nullptr); });
}

QBX_API int HttpRequest_X_setHeader(int argc) {
  QBX_COM_ARGC(argc, 3);
  // Arguments come off the stack last one first: value, then name, then the object, which Frame
  // pops. Creating the Frame earlier would take an argument for the object.
  MyString* value = popString();
  MyString* name = popString();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  // Emptiness is tested first, so the line break search sees only real texts. A value such as "a",
  // CR, LF, "b" ends in -15555 and never reaches setHeader.
  if (isEmpty(name) || isEmpty(value))
    raise(-15535);
  else if (hasLineBreak(name) || hasLineBreak(value))
    raise(-15555);
  else
    com::verdict(*f.r, f.r->setHeader(name->chars, value->chars));
  return done(argc, 0);
}

QBX_API int HttpRequest_X_removeHeader(int argc) {
  QBX_COM_ARGC(argc, 2);
  return com::textSetter<Frame>(argc,
                                [](HTTPRequest* r, const char* name) { com::verdict(*r, r->removeHeader(name)); });
}

QBX_API int HttpRequest_X_setCharset(int argc) {
  QBX_COM_ARGC(argc, 2);
  MyString* cs = popString();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  // An empty charset is no error here: it is passed on as null. The name is not checked in this
  // method, and the status is OK whatever it is.
  f.r->setCharset(textOrNull(cs));
  com::setStatusOk();
  return done(argc, 0);
}

QBX_API int HttpRequest_X_setAuthentication(int argc) {
  QBX_COM_ARGC(argc, 5);
  MyString* realm = popString();
  MyString* scheme = popString();
  MyString* password = popString();
  MyString* login = popString();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  // All four texts are optional at this level; the transport decides which combinations it
  // accepts. setProxyAuthentication differs by insisting on login and password.
  com::verdict(*f.r, f.r->setAuthentication(textOrNull(login), textOrNull(password), textOrNull(scheme),
                                      textOrNull(realm)));
  return done(argc, 0);
}

QBX_API int HttpRequest_X_setProxyAuthentication(int argc) {
  QBX_COM_ARGC(argc, 5);
  MyString* realm = popString();
  MyString* scheme = popString();
  MyString* password = popString();
  MyString* login = popString();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  if (isEmpty(login) || isEmpty(password))
    raise(-15535);
  else
    com::verdict(*f.r,
                 f.r->setProxyAuthentication(login->chars, password->chars, textOrNull(scheme), textOrNull(realm)));
  return done(argc, 0);
}

QBX_API int HttpRequest_X_setProxy(int argc) {
  QBX_COM_ARGC(argc, 3);
  int port = popInt();
  MyString* location = popString();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  // The port must be positive: 0 or -1 raises -15535, just like a missing location.
  if (isEmpty(location) || port <= 0)
    raise(-15535);
  else
    com::verdict(*f.r, f.r->setProxy(location->chars, port));
  return done(argc, 0);
}

QBX_API int HttpRequest_X_setMultipartType(int argc) {
  QBX_COM_ARGC(argc, 4);
  MyString* boundary = popString();
  MyString* start = popString();
  MyString* type = popString();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  // Only the type is mandatory. It has to be set before addPart, which refuses a part with -15573
  // while the request has no multipart type.
  if (isEmpty(type))
    raise(-15535);
  else if (!f.r->setMultipartType(type->chars, textOrNull(start), textOrNull(boundary)))
    raise(-15573, "Wrong boundary value");
  else
    com::setStatusOk();
  return done(argc, 0);
}

QBX_API int HttpRequest_X_doRequest(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, false);
  if (f.stop) return f.ret;
  com::verdict(*f.r, f.r->doRequest());
  return done(argc, 0);
}

QBX_API int HttpRequest_X_doTextRequest(int argc) {
  QBX_COM_ARGC(argc, 2);
  MyString* text = popString();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  HTTPRequest* r = f.r;
  // The argument is checked before beginStream, so a refused text leaves no body stream begun.
  if (isEmpty(text)) {
    raise(-15535);
  } else if (!r->beginStream("*/*", "text/plain")) {
    com::transportError(*r);
  } else {
    // Without setCharset, a JSON Content-Type gives UTF-8 and other content is written as
    // ISO-8859-1.
    int result = webservice::StreamWriterHelper::WriteString(r, requestCharset(r, "ISO-8859-1"), text);
    finishBody(r, result, webservice::kStreamWriteError, nullptr);
  }
  return done(argc, 0);
}

QBX_API int HttpRequest_X_doXmlRequest(int argc) {
  QBX_COM_ARGC(argc, 2);
  void* d = nullptr;
  qbx_pop_DOMDocumentP(&d);
  auto* document = static_cast<_DOMDocument*>(d);
  Frame f(argc, false);
  if (f.stop) return f.ret;
  HTTPRequest* r = f.r;
  if (!document || !document->doc) {
    raise(-15535);
  } else if (!r->beginStream("*/+xml", "text/xml")) {
    com::transportError(*r);
  } else {
    QbxXmlWriter* writer = qbxXmlWriterCreate();
    // With no request charset the document's own encoding is used.
    const char* charset = r->getCharset(nullptr);
    // No close callback is passed, so the writer leaves the request's stream open and endStream
    // must be called separately.
    bool written = qbxXmlWriterWriteToStream(writer, document->doc, r, charset, comStreamWrite, nullptr);
    // The && keeps endStream from running after a failed write. Both outcomes are passed on, so a
    // writer failure can be told from a transport failure.
    com::xmlBodyVerdict(*r, written, written && r->endStream());
    qbxXmlWriterRelease(&writer);
  }
  return done(argc, 0);
}

// The program writes the body event by event through the returned writer,
// which holds this request until it is closed, so the request's stream stays
// valid while the program can write to it.
QBX_API int HttpRequest_X_beginXmlRequest(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  HTTPRequest* r = f.r;
  // This method returns a value, so the failure path must supply a result as well; a bare
  // transportError, as in doXmlRequest, would not be enough.
  if (!r->beginStream("*/+xml", "text/xml")) return com::transportFailure(argc, *r, true);
  // f.self is handed over so that the writer can hold the request object. The program finishes the
  // body by passing the writer to endXmlRequest.
  return com::pushXmlRequestWriter(argc, f.self, *r, r, r->getCharset(nullptr));
}

QBX_API int HttpRequest_X_endXmlRequest(int argc) {
  QBX_COM_ARGC(argc, 2);
  void* w = com::popXmlWriter();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  // The writer is closed first because it writes into the stream that endStream finishes. If
  // closing fails, endStream is skipped.
  if (com::closeWriter(w)) com::verdict(*f.r, f.r->endStream());
  return done(argc, 0);
}

QBX_API int HttpRequest_X_doFileRequest(int argc) {
  // Indexed by the result codes of the stream helper, so the position of each text matters: the
  // first five entries are empty and 5 to 8 carry the file errors.
  static const char* const texts[webservice::kStreamCodeCount] = {
      nullptr, nullptr, nullptr, nullptr, nullptr, "Unable to open file", "write file error", "Unable to close file",
      "Read file error"};
  QBX_COM_ARGC(argc, 2);
  MyString* path = popString();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  HTTPRequest* r = f.r;
  if (isEmpty(path)) {
    raise(-15535);
  } else {
    // Must precede beginStream, since headers go out ahead of the body.
    r->setAttachmentContentDisposition(path->chars);
    // The MIME type comes from the text behind the last "." of the path.
    const char* dot = strrchr(path->chars, '.');
    // For "a/report.pdf" the lookup gets "pdf". A path without a dot skips it and takes the
    // generic type below.
    const char* type = dot ? webservice::NWXLib::GetMimeTypeFromExtension(dot + 1) : nullptr;
    if (!type) type = "application/octet-stream";
    if (!r->beginStream("*/*", type)) {
      com::transportError(*r);
    } else {
      // The file is opened only now, after the stream has begun, so an unreadable path shows up as
      // -15566 with a text from the table, not as -15535.
      int result = webservice::StreamWriterHelper::WriteFile(r, path->chars);
      finishBody(r, result, webservice::kStreamWriteError, texts);
    }
  }
  return done(argc, 0);
}

QBX_API int HttpRequest_X_doDataRequest(int argc) {
  static const char* const texts[webservice::kStreamCodeCount] = {nullptr, nullptr, nullptr, nullptr,
                                                                   "Unable to read BYTE data"};
  QBX_COM_ARGC(argc, 2);
  MyLocator* data = nullptr;
  qbx_popMyByteP(&data);
  Frame f(argc, false);
  if (f.stop) return f.ret;
  HTTPRequest* r = f.r;
  // Three cases are refused alike: no BYTE at all, one that is not located, and one holding NULL.
  if (!data || !myloc_isLocated(data) || myloc_isNull(data)) {
    raise(-15535);
  } else if (!r->beginStream("*/*", "application/octet-stream")) {
    com::transportError(*r);
  } else {
    // A local object is enough because WriteBlob is done with it before the block ends; HttpPart's
    // CreateFromData needs a heap one, as its part reads the data later.
    webservice::BlobInterface blob(data, false);
    int result = webservice::StreamWriterHelper::WriteBlob(r, blob);
    finishBody(r, result, webservice::kStreamWriteError, texts);
  }
  return done(argc, 0);
}

QBX_API int HttpRequest_X_doFormEncodedRequest(int argc) {
  QBX_COM_ARGC(argc, 3);
  int utf8 = popInt();
  MyString* query = popString();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  if (isEmpty(query))
    raise(-15535);
  else
    com::verdict(*f.r, f.r->doXFormsRequest(query->chars, utf8 != 0));
  return done(argc, 0);
}

// Shared body of getResponse and getAsyncResponse, which differ only in the flag given to the
// transport. The argument count is checked here for both.
static int fetchResponse(int argc, bool async) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  auto* response = static_cast<transport::HTTPResponse*>(f.r->getResponse(async));
  // The error is recorded, but control goes on to pushNew with a null response, so the program
  // still receives its one result.
  if (!response) com::transportError(*f.r);
  com::pushNew(response, HttpResponse__New, qbx_pushHttpResponseP);
  return done(argc, 1);
}

QBX_API int HttpRequest_X_getResponse(int argc) { return fetchResponse(argc, false); }

QBX_API int HttpRequest_X_getAsyncResponse(int argc) { return fetchResponse(argc, true); }

}  // extern "C"
