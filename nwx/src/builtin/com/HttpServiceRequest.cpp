// com.HttpServiceRequest: one incoming HTTP request handed to the program: its
// URL, method, version, headers and cookies, the body read once (form text or
// text), and the answer sent once (headers, then a status with no body or a
// text body).
//
// Design. The payload is the transport's HTTPServerRequestResponse; its state
// machine (new, body open, body read, response begun, ended) decides what a
// method may do, and its error record carries the kind that the transport
// error table turns into the 4GL error. The methods here only pop, call one
// transport operation and map its verdict; they keep no state of their own.
#include <unistd.h>

#include <cstring>
#include <string>

#include "COMLibrary.h"
#include "NWXStreamHelper.h"
#include "VxmBuffer.h"
#include "http/HTTPHelper.h"
#include "http/HTTPServerRequestResponse.h"
#include "myStack.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "qbxlib.h"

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

// 1-based header position; out of range raises -15554.
bool headerPosition(const HTTPServerRequestResponse* r, int position) {
  if (position < 1 || static_cast<unsigned>(position) > r->getRequestHeaderCount()) {
    raise(-15554);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

// Ends a request whose object goes (the release then deletes the payload):
// nothing more is sent. No engine holds requests yet (com.WebServiceEngine is
// not built), so there is no server whose current request to clear.
QBX_API void _qbxComEndServiceRequest(void* request) {
  if (auto* r = static_cast<HTTPServerRequestResponse*>(request)) r->close();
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
  Frame f(argc, true);
  if (f.stop) return f.ret;
  const char* host = f.r->getUrlHost();
  pushText(host);
  if (host && *host)
    urlStatus(f.r);
  else
    com::setStatusOk();
  return done(argc, 1);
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
  Frame f(argc, true);
  if (f.stop) return f.ret;
  const char* path = f.r->getUrlPath();
  pushText(path);
  if (path && *path)
    urlStatus(f.r);
  else
    com::setStatusOk();
  return done(argc, 1);
}

QBX_API int HttpServiceRequest_X_getMethod(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  pushText(f.r->method);
  com::setStatusOk();
  return done(argc, 1);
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
  Frame f(argc, true);
  if (f.stop) return f.ret;
  qbx_pushInt(f.r->requestKeepAlive ? 1 : 0);
  com::setStatusOk();
  return done(argc, 1);
}

QBX_API int HttpServiceRequest_X_getRequestHeader(int argc) {
  QBX_COM_ARGC(argc, 2);
  MyString* name = popString();
  Frame f(argc, true);
  if (f.stop) return f.ret;
  if (isEmpty(name)) {
    raise(-15535);
    qbx_pushNull();
  } else {
    pushText(f.r->getRequestHeader(name->chars));
    com::setStatusOk();
  }
  return done(argc, 1);
}

QBX_API int HttpServiceRequest_X_getRequestHeaderCount(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  qbx_pushInt(static_cast<int>(f.r->getRequestHeaderCount()));
  com::setStatusOk();
  return done(argc, 1);
}

QBX_API int HttpServiceRequest_X_getRequestHeaderName(int argc) {
  QBX_COM_ARGC(argc, 2);
  int position = popInt();
  Frame f(argc, true);
  if (f.stop) return f.ret;
  if (!headerPosition(f.r, position)) {
    qbx_pushNull();
  } else {
    pushText(f.r->getRequestHeaderName(static_cast<unsigned>(position - 1)));
    com::setStatusOk();
  }
  return done(argc, 1);
}

QBX_API int HttpServiceRequest_X_getRequestHeaderValue(int argc) {
  QBX_COM_ARGC(argc, 2);
  int position = popInt();
  Frame f(argc, true);
  if (f.stop) return f.ret;
  if (!headerPosition(f.r, position)) {
    qbx_pushNull();
  } else {
    pushText(f.r->getRequestHeaderValue(static_cast<unsigned>(position - 1)));
    com::setStatusOk();
  }
  return done(argc, 1);
}

QBX_API int HttpServiceRequest_X_findRequestCookie(int argc) {
  QBX_COM_ARGC(argc, 2);
  MyString* name = popString();
  Frame f(argc, true);
  if (f.stop) return f.ret;
  if (isEmpty(name)) {
    raise(-15535);
    qbx_pushNull();
  } else {
    pushText(f.r->findRequestCookie(name->chars));
    com::setStatusOk();
  }
  return done(argc, 1);
}

QBX_API int HttpServiceRequest_X_getRequestMultipartType(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  pushText(f.r->getRequestMultipartType());
  com::setStatusOk();
  return done(argc, 1);
}

QBX_API int HttpServiceRequest_X_getRequestPartCount(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  qbx_pushInt(static_cast<int>(f.r->getRequestPartCount()));
  com::setStatusOk();
  return done(argc, 1);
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
  if (!r->beginRequest("*/*", nullptr)) {
    com::transportError(*r);
    qbx_pushNull();
    return done(argc, 1);
  }
  StringBuffer* buffer = StringBuffer_create();
  int result = webservice::StreamReaderHelper::ReadStringBuf(r, r->getRequestCharset("ISO-8859-1"),
                                                             r->getRequestHeader(HTTPHelper::CONTENTTYPE), buffer);
  // What was converted is the result whatever the verdict.
  if (buffer->len > 0)
    qbx_pushMyStringP(mystr_createN(buffer->str, buffer->len));
  else
    qbx_pushNull();
  StringBuffer_free(buffer);
  if (result == webservice::kStreamReadError) {
    com::transportError(*r);
  } else if (result == webservice::kStreamDone || result == webservice::kStreamCharsetError) {
    if (!r->endRequest())
      com::transportError(*r);
    else if (result == webservice::kStreamCharsetError)
      raise(-15552, "Charset conversion error");
    else
      com::setStatusOk();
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
  if (!r->beginRequest("*/*", nullptr)) {
    com::transportError(*r);
    qbx_pushNull();
    return done(argc, 1);
  }
  // The client does not name the file: the server makes a new name (a UUID)
  // in this process's private temporary folder, so no request can reach or
  // replace another file.
  const char* made = HTTPHelper::GetTemporaryUUIDFilename();
  const std::string file(made ? made : "");  // the helper's buffer is static
  StringBuffer* out = StringBuffer_create();
  int result = file.empty() ? webservice::kStreamFileOpenError
                            : webservice::StreamReaderHelper::ReadFile(r, file.c_str(), out);
  bool pushed = false;
  if (result == webservice::kStreamDone) {
    if (!r->endRequest()) {
      com::transportError(*r);
      unlink(file.c_str());
    } else {
      com::setStatusOk();
      if (out->len > 0) {
        qbx_pushMyStringP(mystr_createN(out->str, out->len));
        pushed = true;
      } else {
        unlink(file.c_str());
      }
    }
  } else {
    // A partly written file is removed: the program gets no path to it.
    if (!file.empty()) unlink(file.c_str());
    switch (result) {
      case webservice::kStreamReadError: com::transportError(*r); break;
      case webservice::kStreamFileOpenError: raise(-15566, "Unable to open file"); break;
      case webservice::kStreamFileWriteError: raise(-15566, "Unable to read file"); break;
      case webservice::kStreamFileCloseError: raise(-15566, "Unable to close file"); break;
      default: raise(-15566, "Unexpected error"); break;
    }
  }
  if (!pushed) qbx_pushNull();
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
  if (f.r->beginResponse(code, isEmpty(reason) ? nullptr : reason->chars, nullptr, nullptr) && f.r->endResponse())
    com::setStatusOk();
  else
    com::transportError(*f.r);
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
  if (!r->beginResponse(code, isEmpty(reason) ? nullptr : reason->chars, "*/*", "text/plain")) {
    com::transportError(*r);
    return done(argc, 0);
  }
  // The text goes out in the response charset, ISO-8859-1 by default.
  int result = isEmpty(text) ? webservice::kStreamDone
                             : webservice::StreamWriterHelper::WriteString(r, r->getResponseCharset("ISO-8859-1"), text);
  if (result == webservice::kStreamCharsetError) {
    raise(-15552, "Charset conversion error");
  } else if (result != webservice::kStreamDone) {
    com::transportError(*r);
  } else if (!r->endResponse()) {
    com::transportError(*r);
  } else {
    com::setStatusOk();
  }
  return done(argc, 0);
}

}  // extern "C"
