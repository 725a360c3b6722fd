// com.HttpResponse: the answer to a com.HttpRequest: status, headers and the
// body consumed once as an XML document, text, a file or BYTE data. Each
// method is a thin layer over one transport::HTTPResponse; failures of the
// transport go through COMLibrary's transport error table.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "BlobInterface.h"
#include "COMLibrary.h"
#include "NWXStreamHelper.h"
#include "QbxXmlBuilder.h"
#include "QbxXmlDomApi.h"
#include "VxmBuffer.h"
#include "Dictionnary.h"
#include "QbxXmlStaxReader.h"
#include "builtin/xml/StaxReader.h"
#include "builtin/xml/XMLLibrary.h"
#include "http/HTTPHelper.h"
#include "http/HTTPResponse.h"
#include "net/Cookie.h"
#include "myArray.h"
#include "myAssign.h"
#include "myBlob.h"
#include "myDatetime.h"
#include "myDatetimeClock.h"
#include "myField.h"
#include "myLog.h"
#include "myStack.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "qbxlib.h"

using com::done;
using com::isEmpty;
using com::popInt;
using com::popString;
using com::raise;
using transport::HTTPResponse;

namespace {

// The text buffer of getTextResponse is sized from Content-Length, but never
// beyond this: the server's word alone must not reserve memory.
constexpr int kMaxPresize = 1 << 20;

using Frame = com::Frame<HTTPResponse, qbx_popHttpResponseP>;

void pushText(const char* s) {
  if (s)
    qbx_pushMyStringP(mystr_create(s));
  else
    qbx_pushNull();
}

unsigned headerCount(HTTPResponse* r) { return r->getNbHeaders(); }

// The charset of the response: its Content-Type's parameter, UTF-8 for JSON,
// else fallback.
const char* responseCharset(HTTPResponse* r, const char* fallback) { return r->getCharset(fallback); }

}  // namespace

extern "C" {

QBX_API int HttpResponse_X_getStatusCode(int argc) {
  QBX_COM_ARGC(argc, 1);
  return com::getter<Frame>(argc, [](HTTPResponse* r) { qbx_pushInt(r->getStatusCode()); });
}

QBX_API int HttpResponse_X_getStatusDescription(int argc) {
  QBX_COM_ARGC(argc, 1);
  return com::getter<Frame>(argc, [](HTTPResponse* r) { pushText(r->getStatusDescription()); });
}

QBX_API int HttpResponse_X_getHeader(int argc) {
  QBX_COM_ARGC(argc, 2);
  return com::namedGetter<Frame>(argc, [](HTTPResponse* r, const char* name) { pushText(r->getHeader(name)); });
}

QBX_API int HttpResponse_X_getHeaderCount(int argc) {
  QBX_COM_ARGC(argc, 1);
  return com::getter<Frame>(argc, [](HTTPResponse* r) { qbx_pushInt(static_cast<int>(headerCount(r))); });
}

QBX_API int HttpResponse_X_getHeaderName(int argc) {
  QBX_COM_ARGC(argc, 2);
  return com::positionGetter<Frame>(argc, headerCount,
                                    [](HTTPResponse* r, unsigned i) { pushText(r->getHeaderName(i)); });
}

QBX_API int HttpResponse_X_getHeaderValue(int argc) {
  QBX_COM_ARGC(argc, 2);
  return com::positionGetter<Frame>(argc, headerCount,
                                    [](HTTPResponse* r, unsigned i) { pushText(r->getHeaderValue(i)); });
}

QBX_API int HttpResponse_X_getMultipartType(int argc) {
  QBX_COM_ARGC(argc, 1);
  return com::getter<Frame>(argc, [](HTTPResponse* r) { pushText(r->getMultipartType()); });
}

QBX_API int HttpResponse_X_getPartCount(int argc) {
  QBX_COM_ARGC(argc, 1);
  return com::getter<Frame>(argc, [](HTTPResponse* r) { qbx_pushInt(static_cast<int>(r->getPartCount())); });
}

// The program reads the body event by event through the returned reader,
// which holds this response until it is closed, so the response's stream
// stays valid while the program can read from it.
QBX_API int HttpResponse_X_beginXmlResponse(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  HTTPResponse* r = f.r;
  if (!r->beginStream("*/+xml", nullptr)) return com::transportFailure(argc, *r, true);
  void* s = nullptr;
  int code = 0;
  std::string text;
  if (com::pushStreamReader(f.self, r, r->getCharset(nullptr), &s, &code, &text)) return done(argc, 1);
  if (code == 10011) {
    // No byte at all: no document, and the body is finished.
    if (r->endStream()) {
      StaxReader__Release(s);
      com::setStatusOk();
      qbx_pushNull();
      return done(argc, 1);
    }
    com::transportError(*r);
  } else if (r->code == transport::NetErrors::NoError) {
    com::xmlError(text.c_str());
  } else {
    com::transportError(*r);
  }
  qbx_pushStaxReaderP(s);
  return done(argc, 1);
}

QBX_API int HttpResponse_X_endXmlResponse(int argc) {
  QBX_COM_ARGC(argc, 2);
  void* s = com::popXmlReader();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  // The rest of the body and its parts are read and the connection finished.
  if (com::closeReader(s)) com::verdict(*f.r, f.r->endStream());
  return done(argc, 0);
}

namespace {

void assignText(Field* member, const char* text) {
  if (text)
    field_assign_str(member, text);
  else
    field_init_null(member);
}

void fillCookie(Field* record, const transport::HTTPServerCookie& c) {
  static const char* const sameSite[3] = {"Lax", "Strict", "None"};
  Field m;
  field_get_member(record, 0, &m);
  assignText(&m, c.getName());
  field_get_member(record, 1, &m);
  assignText(&m, c.getValue());
  field_get_member(record, 2, &m);
  assignText(&m, c.getPath());
  field_get_member(record, 3, &m);
  assignText(&m, c.getDomain());
  field_get_member(record, 4, &m);
  if (c.isSession()) {
    field_init_null(&m);
  } else {
    datetime_value v{};
    v.qualifier = DTQ_MAKE(14, DTU_YEAR, DTU_SECOND);
    datetimeEpochToLocal(&v, static_cast<double>(c.getExpires()));
    field_cv_datetime(&m, &v);  // the member's own qualifier takes what it holds
  }
  field_get_member(record, 5, &m);
  field_cv_boolean(&m, c.isHttpOnly() ? 1 : 0);
  field_get_member(record, 6, &m);
  field_cv_boolean(&m, c.isSecure() ? 1 : 0);
  field_get_member(record, 7, &m);
  int s = static_cast<int>(c.getSameSite());
  assignText(&m, sameSite[s >= 0 && s < 3 ? s : 0]);
}

}  // namespace

// The array is the program's variable (passed by reference), filled in place.
QBX_API int HttpResponse_X_getServerCookies(int argc) {
  QBX_COM_ARGC(argc, 2);
  Field* cookies = nullptr;
  qbx_popFieldP(&cookies);
  Frame f(argc, false);
  if (f.stop) return f.ret;
  if (const char* fault = com::cookieArrayFault(cookies)) {
    raise(-15535, fault);
    return done(argc, 0);
  }
  qbxArray_clear(cookies);
  const transport::HTTPHeader& header = f.r->getServerCookies();
  for (unsigned i = 0; i < header.getSetCookieCount(); i++) {
    const transport::HTTPServerCookie* c = header.getSetCookie(i);
    if (!c || qbxArray_appendElement(cookies) != 0) continue;
    Field record;
    if (qbxArray_getElement(cookies, qbxArray_getLength(cookies) - 1, &record) != 0) continue;
    fillCookie(&record, *c);
  }
  com::setStatusOk();
  return done(argc, 0);
}

QBX_API int HttpResponse_X_getTextResponse(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  HTTPResponse* r = f.r;
  if (!r->beginStream("*/*", nullptr)) return com::transportFailure(argc, *r, true);
  int length = r->getContentLength();
  StringBuffer* buffer = length > 0 ? StringBuffer_createN(std::min(length, kMaxPresize)) : StringBuffer_create();
  int result = webservice::StreamReaderHelper::ReadStringBuf(r, responseCharset(r, "ISO-8859-1"),
                                                             r->getHeader("Content-Type"), buffer);
  // The text read so far is the result whatever the verdict.
  com::pushBuffer(buffer);
  StringBuffer_free(buffer);
  if (result == webservice::kStreamDone) {
    com::verdict(*r, r->endStream());
  } else if (result == webservice::kStreamCharsetError) {
    raise(-15552, "Charset conversion error");
  } else if (result == webservice::kStreamReadError) {
    com::transportError(*r);
  } else {
    raise(-15566, "Unexpected error");
  }
  return done(argc, 1);
}

QBX_API int HttpResponse_X_getFileResponse(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  HTTPResponse* r = f.r;
  if (!r->beginStream("*/*", nullptr)) return com::transportFailure(argc, *r, true);
  // A server-named file keeps only its base name, in this process's private
  // temporary folder, reserved exclusively (never an existing file).
  VxmBuffer<char> filename(256);
  const char* path = nullptr;
  if (r->getContentDisposition(filename) && filename.length > 0) {
    // The header copy keeps the name's base part with its terminating zero.
    if (filename.data[filename.length - 1] == '\0') filename.length--;
    bool dots = filename.length == 2 && filename.data[0] == '.' && filename.data[1] == '.';
    if (filename.length > 0 && !dots) path = transport::HTTPHelper::GetTemporaryUniqueFilename(filename);
  }
  if (!path) path = transport::HTTPHelper::GetTemporaryUUIDFilename();
  const std::string file(path);  // the helpers' buffer is static
  StringBuffer* out = StringBuffer_create();
  int result = webservice::StreamReaderHelper::ReadFile(r, file.c_str(), out);
  com::pushFileRead(result, result == webservice::kStreamDone && r->endStream(), file.c_str(), out, *r,
                    "read file error");
  StringBuffer_free(out);
  return done(argc, 1);
}

QBX_API int HttpResponse_X_getDataResponse(int argc) {
  QBX_COM_ARGC(argc, 2);
  MyLocator* data = nullptr;
  qbx_popMyByteP(&data);
  Frame f(argc, false);
  if (f.stop) return f.ret;
  HTTPResponse* r = f.r;
  if (!data || !myloc_isLocated(data)) {
    raise(-15535);
  } else if (!r->beginStream("*/*", nullptr)) {
    myloc_initNull(data);
    com::transportError(*r);
  } else {
    webservice::BlobInterface blob(data, false);
    int result = webservice::StreamReaderHelper::ReadBlob(r, blob);
    com::dataReadVerdict(result, result == webservice::kStreamDone && r->endStream(), *r);
  }
  return done(argc, 0);
}

QBX_API int HttpResponse_X_getXmlResponse(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  HTTPResponse* r = f.r;
  if (!r->beginStream("*/+xml", nullptr)) return com::transportFailure(argc, *r, true);
  QbxXmlBuilder* builder = qbxXmlBuilderCreate();
  xmlDocPtr doc = qbxXmlBuilderParseFromStream(builder, r, r->getCharset(nullptr), comStreamRead, nullptr);
  if (doc && qbxXmlBuilderGetFatalErrorCode(builder) == 0) {
    com::pushBodyDocument(doc, r->endStream(), *r);
  } else {
    if (doc) qbxXmlDocRelease(doc);
    if (qbxXmlBuilderGetFatalErrorCode(builder) == 4)
      com::verdict(*r, r->endStream());  // the body held no document at all
    else if (r->code == transport::NetErrors::NoError)
      com::xmlError(qbxXmlBuilderGetFatalError(builder));
    else
      com::transportError(*r);
    qbx_pushNull();
  }
  qbxXmlBuilderRelease(&builder);
  return done(argc, 1);
}

}  // extern "C"
