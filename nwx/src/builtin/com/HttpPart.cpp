// com.HttpPart: one MIME part of a multipart message, made by the program from
// a text, a DOM document, a BYTE or a file, or received in a request or
// response; its headers and its content as text, document or BYTE. Also the
// part methods of the message classes: adding parts to a server response or
// a client request, and fetching received parts by position or Content-ID.
//
// Design. The payload is a reference-counted transport::HTTPPart: each
// com.HttpPart object holds one reference, and the message that contains the
// part holds another. A part records the first message it joins and never
// forgets it, which is what keeps it from being added twice. The transfer
// encoding of the part (its Content-Transfer-Encoding) decides how its bytes
// are read; the creators fix it, and setHeader refuses to change it.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "BlobInterface.h"
#include "COMLibrary.h"
#include "Encoding.h"
#include "NWXHelper.h"
#include "NWXLibClass.h"
#include "QbxXmlBuilder.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlWriter.h"
#include "builtin/xml/XMLLibrary.h"
#include "http/HTTPHelper.h"
#include "http/HTTPPart.h"
#include "http/HTTPRequest.h"
#include "http/HTTPResponse.h"
#include "http/HTTPServerRequestResponse.h"
#include "myBlob.h"
#include "myStack.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "qbxlib.h"

using com::done;
using com::isEmpty;
using com::popInt;
using com::popString;
using com::raise;
using transport::HTTPPart;

namespace {

using Frame = com::Frame<HTTPPart, qbx_popHttpPartP>;

void pushText(const char* s) {
  if (s)
    qbx_pushMyStringP(mystr_create(s));
  else
    qbx_pushNull();
}

using ServiceRequest = transport::HTTPServerRequestResponse;
using ServiceFrame = com::Frame<ServiceRequest, qbx_popHttpServiceRequestP>;
using ResponseFrame = com::Frame<transport::HTTPResponse, qbx_popHttpResponseP>;

// A new com.HttpPart holding the caller's reference on part; with no part,
// an object whose instance methods all raise -15534.
void pushPart(HTTPPart* part) {
  ComObject* o = HttpPart__New();
  o->payload = part;
  qbx_pushHttpPartP(o);
}

// The end of a creator: the new part, or NULL with -15573 and failure when
// the factory made none.
int pushCreated(int argc, HTTPPart* part, const char* failure) {
  if (!part) {
    raise(-15573, failure);
    qbx_pushNull();
  } else {
    com::setStatusOk();
    pushPart(part);
  }
  return done(argc, 1);
}

// A creator's argument refused: -15535 and NULL.
int refuseArgument(int argc) {
  raise(-15535);
  qbx_pushNull();
  return done(argc, 1);
}

// The MIME type of a path's extension (the text after its last "."),
// "application/octet-stream" when it has none or an unknown one.
const char* mimeTypeOf(const char* path) {
  const char* dot = std::strrchr(path, '.');
  const char* type = dot ? webservice::NWXLib::GetMimeTypeFromExtension(dot + 1) : nullptr;
  return type ? type : "application/octet-stream";
}

unsigned headerCount(HTTPPart* part) {
  unsigned n = 0;
  while (part->header.getHeaderName(n)) ++n;
  return n;
}

// Exactly n bytes as an XML stream (the decoded content of a base64 part,
// which may hold any byte).
struct Bytes {
  const unsigned char* data;
  int length;
  int at = 0;
};

int readBytes(void* context, char* buffer, int length) {
  auto* b = static_cast<Bytes*>(context);
  int n = std::min(length, b->length - b->at);
  std::memcpy(buffer, b->data + b->at, static_cast<size_t>(n));
  b->at += n;
  return n;
}

// The parse's verdict: the document in a new xml.DomDocument, or -15550 with
// the parser's text and NULL.
void pushParsed(QbxXmlBuilder* builder, xmlDocPtr doc) {
  if (doc && qbxXmlBuilderGetFatalErrorCode(builder) == 0) {
    com::setStatusOk();
    qbx_push_DOMDocumentP(_DOMDocument__New(doc));
    return;
  }
  if (doc) qbxXmlDocRelease(doc);
  const char* text = qbxXmlBuilderGetFatalError(builder);
  raise(-15550, text && *text ? text : nullptr);
  qbx_pushNull();
}

// The part of a com.HttpPart argument, or null (-15535 raised) for a NULL
// object or one without part.
HTTPPart* popPartArgument() {
  void* o = nullptr;
  qbx_popHttpPartP(&o);
  auto* object = static_cast<ComObject*>(o);
  return object ? static_cast<HTTPPart*>(object->payload) : nullptr;
}

// Adds part to container after the checks every message shares.
void addPart(HTTPPart* part, const char* multipartType, bool (*add)(void*, HTTPPart*), void* message,
             const char* refused) {
  if (!part) {
    raise(-15535);
  } else if (part->container) {
    raise(-15573, "Part already attached to another request");
  } else if (!multipartType) {
    raise(-15573, "No multipart type set");
  } else if (!add(message, part)) {
    raise(-15573, refused);
  } else {
    com::setStatusOk();
  }
}

}  // namespace

extern "C" {

// ---- Class methods.

QBX_API int HttpPart_C_CreateFromString(int argc) {
  QBX_COM_ARGC(argc, 1);
  MyString* text = popString();
  if (isEmpty(text)) return refuseArgument(argc);
  return pushCreated(argc, transport::PartFactory::CreateHTTPStringPart(text->chars, static_cast<unsigned>(text->len)),
                     "Not enough memory");
}

QBX_API int HttpPart_C_CreateFromDomDocument(int argc) {
  QBX_COM_ARGC(argc, 1);
  void* d = nullptr;
  qbx_pop_DOMDocumentP(&d);
  auto* document = static_cast<_DOMDocument*>(d);
  if (!document || !document->doc) return refuseArgument(argc);
  // The document's declared encoding, or none (the writer then uses UTF-8).
  const char* encoding = reinterpret_cast<const char*>(qbxXmlDocGetEncoding(document->doc));
  HTTPPart* part = transport::PartFactory::CreateHTTPDomPart(encoding);
  QbxXmlWriter* writer = qbxXmlWriterCreate();
  bool ok = part && part->openForWrite() &&
            qbxXmlWriterWriteToStream(writer, document->doc, part, encoding, comPartWrite, comPartClose);
  if (ok) {
    com::setStatusOk();
    pushPart(part);
  } else {
    com::xmlError(qbxXmlWriterGetFatalError(writer));
    if (part) transport::Part::Destroy(part);
    qbx_pushNull();
  }
  qbxXmlWriterRelease(&writer);
  return done(argc, 1);
}

// The BYTE is read only when the part is written out or read; the part owns
// the blob handle, which keeps the value alive.
QBX_API int HttpPart_C_CreateFromData(int argc) {
  QBX_COM_ARGC(argc, 1);
  MyLocator* data = nullptr;
  qbx_popMyByteP(&data);
  if (!data || !myloc_isLocated(data) || myloc_isNull(data)) return refuseArgument(argc);
  auto* blob = new webservice::BlobInterface(data, false);
  HTTPPart* part = transport::PartFactory::CreateHTTPReaderPart(
      blob, webservice::BlobInterface::QbxByteStreamReaderCallback, webservice::BlobInterface::QbxByteStreamClosedCallback,
      webservice::BlobInterface::QbxByteStreamReleasedCallback);
  if (!part) delete blob;
  return pushCreated(argc, part, "Not enough memory");
}

// The file is not opened here: it must exist when the part is written out.
QBX_API int HttpPart_C_CreateAttachment(int argc) {
  QBX_COM_ARGC(argc, 1);
  MyString* path = popString();
  if (isEmpty(path)) return refuseArgument(argc);
  return pushCreated(argc, transport::PartFactory::CreateHTTPFilePart(path->chars, mimeTypeOf(path->chars)),
                     "Cannot create attachment");
}

// ---- Headers.

QBX_API int HttpPart_X_setHeader(int argc) {
  QBX_COM_ARGC(argc, 3);
  MyString* value = popString();
  MyString* name = popString();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  if (isEmpty(name) || isEmpty(value)) {
    raise(-15535);
  } else if (strcasecmp(name->chars, transport::HTTPHelper::CONTENTTRANSFERENCODING) == 0) {
    // The creators fix the encoding the content is held in.
    raise(-15573, "header unallowed");
  } else if (!transport::HTTPHeader::IsValidField(name->chars, value->chars, nullptr) ||
             !f.r->setHeader(name->chars, value->chars)) {
    // A line break would end the part's header block early.
    raise(-15535);
  } else {
    com::setStatusOk();
  }
  return done(argc, 0);
}

QBX_API int HttpPart_X_removeHeader(int argc) {
  QBX_COM_ARGC(argc, 2);
  return com::textSetter<Frame>(argc, [](HTTPPart* part, const char* name) {
    part->removeHeader(name);
    com::setStatusOk();
  });
}

QBX_API int HttpPart_X_clearHeaders(int argc) {
  QBX_COM_ARGC(argc, 1);
  return com::action<Frame>(argc, [](HTTPPart* part) { part->clearHeaders(); });
}

QBX_API int HttpPart_X_getHeader(int argc) {
  QBX_COM_ARGC(argc, 2);
  return com::namedGetter<Frame>(argc, [](HTTPPart* part, const char* name) { pushText(part->getHeader(name)); });
}

QBX_API int HttpPart_X_getHeaderCount(int argc) {
  QBX_COM_ARGC(argc, 1);
  return com::getter<Frame>(argc, [](HTTPPart* part) { qbx_pushInt(static_cast<int>(headerCount(part))); });
}

QBX_API int HttpPart_X_getHeaderName(int argc) {
  QBX_COM_ARGC(argc, 2);
  return com::positionGetter<Frame>(argc, headerCount,
                                    [](HTTPPart* part, unsigned i) { pushText(part->header.getHeaderName(i)); });
}

QBX_API int HttpPart_X_getHeaderValue(int argc) {
  QBX_COM_ARGC(argc, 2);
  return com::positionGetter<Frame>(argc, headerCount,
                                    [](HTTPPart* part, unsigned i) { pushText(part->header.getHeaderValue(i)); });
}

// ---- Content.

QBX_API int HttpPart_X_getAttachment(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  auto* file = f.r->getType() == HTTPPart::FILE_PART ? static_cast<transport::HTTPFilePart*>(f.r) : nullptr;
  pushText(file ? file->getFilename(true) : nullptr);
  com::setStatusOk();
  return done(argc, 1);
}

QBX_API int HttpPart_X_getContentAsString(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  StringBuffer* out = StringBuffer_create();
  if (const char* fault = webservice::NWXHelper::HTTPPartGetContentAsString(f.r, out)) {
    raise(-15573, fault);
    qbx_pushNull();
  } else {
    com::setStatusOk();
    qbx_pushMyStringP(mystr_createN(out->str, out->len));
  }
  StringBuffer_free(out);
  return done(argc, 1);
}

QBX_API int HttpPart_X_getContentAsDomDocument(int argc) {
  QBX_COM_ARGC(argc, 1);
  Frame f(argc, true);
  if (f.stop) return f.ret;
  HTTPPart* part = f.r;
  int encoding = part->getEncodingType();
  if (part->getType() == HTTPPart::STREAMED_PART) {
    raise(-15573, "Stream part cannot be converted to XML");
    qbx_pushNull();
  } else if (encoding == 0 || encoding == 4) {
    raise(-15573, "part cannot be converted to XML");
    qbx_pushNull();
  } else if (encoding == 3) {
    std::unique_ptr<VxmBuffer<unsigned char>> all(part->readAll());
    int size = all ? Base64DecodedSize(static_cast<int>(all->length)) : 0;
    if (!all) {
      raise(-15573, "unable to read full part");
      qbx_pushNull();
    } else if (size < 1) {
      raise(-15573, "Invalid base64 string length");
      qbx_pushNull();
    } else {
      std::string text(reinterpret_cast<const char*>(all->data), all->length);
      std::unique_ptr<unsigned char[]> decoded(new unsigned char[static_cast<size_t>(size)]);
      int n = Base64Decode(decoded.get(), text.c_str(), static_cast<int>(text.size()));
      if (n < 0) {
        raise(-15573, "Invalid base64 string");
        qbx_pushNull();
      } else {
        Bytes bytes{decoded.get(), n};
        QbxXmlBuilder* builder = qbxXmlBuilderCreate();
        pushParsed(builder, qbxXmlBuilderParseFromStream(builder, &bytes, part->getDataCharset(), readBytes, nullptr));
        qbxXmlBuilderRelease(&builder);
      }
    }
  } else if (!part->openForRead()) {
    raise(-15573, "unable to read part");
    qbx_pushNull();
  } else {
    // Without a data charset the parser takes the document's own encoding.
    QbxXmlBuilder* builder = qbxXmlBuilderCreate();
    pushParsed(builder, qbxXmlBuilderParseFromStream(builder, part, part->getDataCharset(), comPartRead, comPartClose));
    qbxXmlBuilderRelease(&builder);
  }
  return done(argc, 1);
}

QBX_API int HttpPart_X_getContentAsData(int argc) {
  QBX_COM_ARGC(argc, 2);
  MyLocator* data = nullptr;
  qbx_popMyByteP(&data);
  Frame f(argc, false);
  if (f.stop) return f.ret;
  if (!data || !myloc_isLocated(data)) {
    raise(-15535);
  } else if (const char* fault = webservice::NWXHelper::HTTPPartGetContentAsData(f.r, &data)) {
    raise(-15573, fault);
  } else {
    com::setStatusOk();
  }
  return done(argc, 0);
}

// ---- Part methods of com.HttpServiceRequest.

QBX_API int HttpServiceRequest_X_addResponsePart(int argc) {
  QBX_COM_ARGC(argc, 2);
  HTTPPart* part = popPartArgument();
  ServiceFrame f(argc, false);
  if (f.stop) return f.ret;
  addPart(
      part, f.r->getResponseMultipartType(),
      [](void* m, HTTPPart* p) { return static_cast<transport::HTTPServerRequestResponse*>(m)->addResponsePart(p); },
      f.r, "Part with same ID already exist");
  return done(argc, 0);
}

QBX_API int HttpServiceRequest_X_getRequestPart(int argc) {
  QBX_COM_ARGC(argc, 2);
  return com::positionGetter<ServiceFrame>(
      argc, [](ServiceRequest* r) { return r->getRequestPartCount(); },
      // The request's getter gives the part with a reference for the object.
      [](ServiceRequest* r, unsigned i) { pushPart(static_cast<HTTPPart*>(r->getRequestPart(i))); });
}

// The Content-ID is compared exactly (case and angle brackets included). A
// search without match still gives an object, holding no part, with status
// 0: the program finds out when it uses it (-15534).
QBX_API int HttpServiceRequest_X_getRequestPartFromID(int argc) {
  QBX_COM_ARGC(argc, 2);
  return com::namedGetter<ServiceFrame>(argc, [](ServiceRequest* r, const char* id) {
    pushPart(static_cast<HTTPPart*>(r->getRequestPartFromContentID(id)));
  });
}

// ---- Part methods of com.HttpRequest and com.HttpResponse.

QBX_API int HttpRequest_X_addPart(int argc) {
  QBX_COM_ARGC(argc, 2);
  HTTPPart* part = popPartArgument();
  com::Frame<transport::HTTPRequest, qbx_popHttpRequestP> f(argc, false);
  if (f.stop) return f.ret;
  addPart(
      part, f.r->getMultipartType(),
      [](void* m, HTTPPart* p) { return static_cast<transport::HTTPRequest*>(m)->addPart(p); }, f.r,
      "Same ID already used");
  return done(argc, 0);
}

QBX_API int HttpResponse_X_getPart(int argc) {
  QBX_COM_ARGC(argc, 2);
  return com::positionGetter<ResponseFrame>(
      argc, [](transport::HTTPResponse* r) { return r->getPartCount(); },
      [](transport::HTTPResponse* r, unsigned i) {
        HTTPPart* part = r->getPart(i);
        // The response keeps its own reference; the object takes one more.
        transport::RefCounterTake(part);
        pushPart(part);
      });
}

// As getRequestPartFromID: an object without part when nothing matches.
QBX_API int HttpResponse_X_getPartFromID(int argc) {
  QBX_COM_ARGC(argc, 2);
  return com::namedGetter<ResponseFrame>(
      argc, [](transport::HTTPResponse* r, const char* id) { pushPart(r->getPartFromContentID(id)); });
}

}  // extern "C"
