// com.TcpRequest: the language's raw TCP client request: creation for a tcp
// or tcps URL, settings, the send methods (nothing, text, XML document, BYTE)
// and the response fetch. Each method is a thin layer over one
// transport::TCPRequest; the bytes go out as they are, and the end of a
// message is the shutdown of the sending side unless the connection is kept.
#include <vector>

#include "BlobInterface.h"
#include "COMLibrary.h"
#include "QbxXmlWriter.h"
#include "builtin/xml/StaxWriter.h"
#include "builtin/xml/XMLLibrary.h"
#include "myBlob.h"
#include "myLog.h"
#include "myStack.h"
#include "myString.h"
#include "net/TCPRequest.h"
#include "qbxlib.h"

using com::done;
using com::isEmpty;
using com::popInt;
using com::popString;
using com::raise;
using transport::TCPRequest;

namespace {

// BYTE data goes out in blocks of this size.
constexpr unsigned kDataBlock = 65535;

using Frame = com::Frame<TCPRequest, qbx_popTcpRequestP>;

transport::StreamingInterface* stream(TCPRequest* r) { return r; }

}  // namespace

extern "C" {

QBX_API int TcpRequest_C_Create(int argc) {
  QBX_COM_ARGC(argc, 1);
  MyString* url = popString();
  transport::Request* t = transport::Request::Create(isEmpty(url) ? nullptr : url->chars);
  auto* tcp = dynamic_cast<TCPRequest*>(t);
  if (!tcp) {
    // An http or https URL makes an HTTP request: not ours.
    delete t;
    raise(-15548);
  }
  com::pushNew(tcp, TcpRequest__New, qbx_pushTcpRequestP);
  return done(argc, 1);
}

#define COM_TCP_SETTER(method, call)                                             \
  QBX_API int TcpRequest_X_##method(int argc) {                                  \
    QBX_COM_ARGC(argc, 2);                                                       \
    return com::intSetter<Frame>(argc, [](TCPRequest* r, int value) { call; }); \
  }
COM_TCP_SETTER(setKeepConnection, r->setKeepConnection(value != 0))
COM_TCP_SETTER(setTimeOut, r->setReadWriteTimeOut(value))
COM_TCP_SETTER(setConnectionTimeOut, r->setConnectionTimeOut(value))
COM_TCP_SETTER(setMaximumResponseLength, r->setMaximumResponseLength(value))
#undef COM_TCP_SETTER

QBX_API int TcpRequest_X_doRequest(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, false);
  if (f.stop) return f.ret;
  com::verdict(*f.r, f.r->doRequest());
  return done(argc, 0);
}

QBX_API int TcpRequest_X_doTextRequest(int argc) {
  QBX_COM_ARGC(argc, 2);
  MyString* text = popString();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  TCPRequest* r = f.r;
  if (isEmpty(text)) {
    raise(-15535);
  } else if (!r->beginStream(nullptr, nullptr)) {
    com::transportError(*r);
  } else if (r->writeToStream(reinterpret_cast<const unsigned char*>(text->chars),
                              static_cast<unsigned>(text->len)) == -1) {
    // The bytes as the program holds them: no conversion, no terminator.
    com::transportError(*r);
  } else {
    com::verdict(*r, r->endStream());
  }
  return done(argc, 0);
}

QBX_API int TcpRequest_X_doXmlRequest(int argc) {
  QBX_COM_ARGC(argc, 2);
  void* d = nullptr;
  qbx_pop_DOMDocumentP(&d);
  auto* document = static_cast<_DOMDocument*>(d);
  Frame f(argc, false);
  if (f.stop) return f.ret;
  TCPRequest* r = f.r;
  if (!document || !document->doc) {
    raise(-15535);
  } else if (!r->beginStream(nullptr, nullptr)) {
    com::transportError(*r);
  } else {
    QbxXmlWriter* writer = qbxXmlWriterCreate();
    // No charset: the document's own encoding, UTF-8 when it declares none.
    bool written = qbxXmlWriterWriteToStream(writer, document->doc, stream(r), nullptr, comStreamWrite, nullptr);
    com::xmlBodyVerdict(*r, written, written && r->endStream());
    qbxXmlWriterRelease(&writer);
  }
  return done(argc, 0);
}

// The program writes the message event by event through the returned
// writer (UTF-8, no charset), which holds this request until it is closed so
// the request's stream stays valid while the program writes to it.
QBX_API int TcpRequest_X_beginXmlRequest(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  TCPRequest* r = f.r;
  if (!r->beginStream(nullptr, nullptr)) return com::transportFailure(argc, *r, true);
  return com::pushXmlRequestWriter(argc, f.self, *r, stream(r), nullptr);
}

QBX_API int TcpRequest_X_endXmlRequest(int argc) {
  QBX_COM_ARGC(argc, 2);
  void* w = com::popXmlWriter();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  if (com::closeWriter(w)) com::verdict(*f.r, f.r->endStream());
  return done(argc, 0);
}

QBX_API int TcpRequest_X_doDataRequest(int argc) {
  QBX_COM_ARGC(argc, 2);
  MyLocator* data = nullptr;
  qbx_popMyByteP(&data);
  Frame f(argc, false);
  if (f.stop) return f.ret;
  TCPRequest* r = f.r;
  if (!data || !myloc_isLocated(data) || myloc_isNull(data)) {
    raise(-15535);
    return done(argc, 0);
  }
  if (!r->beginStream(nullptr, nullptr)) return com::transportFailure(argc, *r, false);
  webservice::BlobInterface blob(data, false);
  std::vector<unsigned char> block(kDataBlock);
  int written = 0;
  for (;;) {
    int n = blob.read(block.data(), kDataBlock);
    if (n < 0) {
      raise(-15566, "Unable to read BYTE data");
      return done(argc, 0);
    }
    if (n == 0) break;
    written = r->writeToStream(block.data(), static_cast<unsigned>(n));
    if (written < 1) break;
  }
  if (written == -1)
    com::transportError(*r);
  else
    com::verdict(*r, r->endStream());
  return done(argc, 0);
}

static int fetchResponse(int argc, bool async) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  auto* response = static_cast<transport::TCPResponse*>(f.r->getResponse(async));
  if (!response) com::transportError(*f.r);
  com::pushNew(response, TcpResponse__New, qbx_pushTcpResponseP);
  return done(argc, 1);
}

QBX_API int TcpRequest_X_getResponse(int argc) { return fetchResponse(argc, false); }

QBX_API int TcpRequest_X_getAsyncResponse(int argc) { return fetchResponse(argc, true); }

}  // extern "C"
