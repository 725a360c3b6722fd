// com.TcpResponse: the answer to a com.TcpRequest, read once as an XML
// document, a text or BYTE data. There are no headers and no charset: the
// bytes come as the server sent them, until it shuts down its sending side
// or closes. Failures of the transport go through COMLibrary's table.
#include <cstring>
#include <vector>

#include "BlobInterface.h"
#include "COMLibrary.h"
#include "QbxXmlBuilder.h"
#include "QbxXmlDomApi.h"
#include "Dictionnary.h"
#include "QbxXmlStaxReader.h"
#include "builtin/xml/StaxReader.h"
#include "builtin/xml/XMLLibrary.h"
#include "myBlob.h"
#include "myLog.h"
#include "myStack.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "net/TCPRequest.h"
#include "qbxlib.h"

using com::done;
using com::raise;
using transport::TCPResponse;

namespace {

// Texts are read in blocks of this size, BYTE data in blocks of 65535.
constexpr unsigned kTextBlock = 512;
constexpr unsigned kDataBlock = 65535;

using Frame = com::Frame<TCPResponse, qbx_popTcpResponseP>;

// The end of a body read: STATUS 0 after a clean endStream, else the table.
void finish(TCPResponse* r) { com::verdict(*r, r->endStream()); }

transport::StreamingInterface* stream(TCPResponse* r) { return r; }

// The source of a StAX reader opened on a response body. It holds a
// reference on the com.TcpResponse object, so the response outlives the
// reader even when the program lets go of it first; the reader's close
// callback (at endXmlResponse, the reader's close or its release) drops it.
struct ReaderSource {
  ComObject* holder;
};

int readSource(void* context, char* buffer, int length) {
  auto* response = static_cast<TCPResponse*>(static_cast<ReaderSource*>(context)->holder->payload);
  return response->readFromStream(reinterpret_cast<unsigned char*>(buffer), static_cast<unsigned>(length));
}

int closeSource(void* context) {
  auto* source = static_cast<ReaderSource*>(context);
  myobj_release(&source->holder->header);
  delete source;
  return 0;
}

}  // namespace

extern "C" {

QBX_API int TcpResponse_X_getTextResponse(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  TCPResponse* r = f.r;
  if (!r->beginStream(nullptr, nullptr)) return com::transportFailure(argc, *r, true);
  StringBuffer* buffer = StringBuffer_create();
  unsigned char block[kTextBlock];
  int n;
  while ((n = r->readFromStream(block, kTextBlock)) > 0) mystrb_appendSN(buffer, reinterpret_cast<char*>(block), n);
  // A STRING ends at its first NUL byte: the text is cut there.
  const char* nul = static_cast<const char*>(std::memchr(buffer->str, '\0', static_cast<size_t>(buffer->len)));
  int length = nul ? static_cast<int>(nul - buffer->str) : buffer->len;
  // The text read so far is the result whatever the verdict.
  qbx_pushMyStringP(mystr_createN(buffer->str, length));
  StringBuffer_free(buffer);
  if (n == -1)
    com::transportError(*r);
  else
    finish(r);
  return done(argc, 1);
}

QBX_API int TcpResponse_X_getXmlResponse(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  TCPResponse* r = f.r;
  if (!r->beginStream(nullptr, nullptr)) return com::transportFailure(argc, *r, true);
  // No charset: the document's declaration decides.
  QbxXmlBuilder* builder = qbxXmlBuilderCreate();
  xmlDocPtr doc = qbxXmlBuilderParseFromStream(builder, stream(r), nullptr, comStreamRead, nullptr);
  if (doc && qbxXmlBuilderGetFatalErrorCode(builder) == 0) {
    com::pushBodyDocument(doc, r->endStream(), *r);
  } else {
    // An answer that is not a document is an error, an empty one too.
    if (doc) qbxXmlDocRelease(doc);
    if (r->code == transport::NetErrors::NoError)
      com::xmlError(qbxXmlBuilderGetFatalError(builder));
    else
      com::transportError(*r);
    qbx_pushNull();
  }
  qbxXmlBuilderRelease(&builder);
  return done(argc, 1);
}

QBX_API int TcpResponse_X_getDataResponse(int argc) {
  QBX_COM_ARGC(argc, 2);
  MyLocator* data = nullptr;
  qbx_popMyByteP(&data);
  Frame f(argc, false);
  if (f.stop) return f.ret;
  TCPResponse* r = f.r;
  if (!data || !myloc_isLocated(data)) {
    raise(-15535);
    return done(argc, 0);
  }
  if (!r->beginStream(nullptr, nullptr)) return com::transportFailure(argc, *r, false);
  // The first write replaces the BYTE's content: nothing arriving keeps it.
  webservice::BlobInterface blob(data, false);
  std::vector<unsigned char> block(kDataBlock);
  int n;
  while ((n = r->readFromStream(block.data(), kDataBlock)) > 0) {
    if (blob.write(block.data(), static_cast<unsigned>(n)) < 0) {
      raise(-15566, "Unable to write BYTE data");
      return done(argc, 0);
    }
  }
  if (n == -1)
    com::transportError(*r);
  else
    finish(r);
  return done(argc, 0);
}

QBX_API int TcpResponse_X_beginXmlResponse(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  TCPResponse* r = f.r;
  if (!r->beginStream(nullptr, nullptr)) return com::transportFailure(argc, *r, true);
  StaxReader* reader = StaxReader__New();
  myobj_retain(&f.self->header);
  auto* source = new ReaderSource{f.self};
  // No charset: the document's declaration decides.
  if (qbxXmlStaxReaderFromStream(reader->reader, source, nullptr, readSource, closeSource)) {
    reader->open = 1;
    com::setStatusOk();
  } else if (r->code == transport::NetErrors::NoError) {
    // Bytes came but are no XML: the failure shows in the reader.
    com::setStatusOk();
  } else {
    com::xmlError(qbxXmlStaxReaderGetErrorDescription(reader->reader));
  }
  // The reader is the result in every case once it was made.
  qbx_pushStaxReaderP(reader);
  return done(argc, 1);
}

QBX_API int TcpResponse_X_endXmlResponse(int argc) {
  QBX_COM_ARGC(argc, 2);
  void* o = nullptr;
  qbx_popStaxReaderP(&o);
  auto* reader = static_cast<StaxReader*>(o);
  Frame f(argc, false);
  if (f.stop) return f.ret;
  if (!reader || !reader->reader) {
    raise(-15535);
    return done(argc, 0);
  }
  // Closing runs the source's close callback, which drops the reader's
  // reference on the response; the program's own keeps it alive here.
  qbxXmlStaxReaderClose(reader->reader);
  reader->open = 0;
  reader->strings->reset();
  finish(f.r);
  return done(argc, 0);
}

}  // extern "C"
