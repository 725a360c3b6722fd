// REST outgoing results: header results set on the response without comma
// escaping, the single-body writers chosen by the negotiated media type, and
// the multipart/form-data answer whose root part is the first body result.
//
// Design. Every writer sends through the endpoint, which builds the status
// line and the Content-Type; asPart asks it for a form-data answer (mode 3)
// whose root part carries the Content-Disposition set on the response
// header, and whose other parts are those appended to its response parts
// before the root is written. A part writer returns a part with one
// reference for its caller; the container takes its own.
#include "webservice/WSRestOutgoing.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "NWXJSON.h"
#include "NWXLibClass.h"
#include "QbxXmlStaxWriter.h"
#include "QbxXmlWriter.h"
#include "XMLImplementation.h"
#include "builtin/xml/XMLLibrary.h"
#include "extensions/util/util_json.h"
#include "http/HTTPHelper.h"
#include "http/HTTPPart.h"
#include "http/HTTPServerConnection.h"
#include "interface/BlobInterface.h"
#include "interface/Dictionnary.h"
#include "myLog.h"
#include "myString.h"
#include "serializer/StaxSerializer.h"
#include "webservice/WSRestCodec.h"

namespace webservice {

using FTI = FieldTypeInterface;

namespace {

bool sameMedia(const char* a, const char* b) { return a && strcasecmp(a, b) == 0; }

bool isXMLMedia(const char* m) {
  return sameMedia(m, "application/xml") || sameMedia(m, "text/xml") || sameMedia(m, "application/xhtml+xml") ||
         sameMedia(m, "*/xml");
}

bool isTextMedia(const char* m) {
  return sameMedia(m, "text/plain") || sameMedia(m, "text/*") || sameMedia(m, "text/html");
}

MultipartMode modeOf(bool asPart) { return asPart ? MultipartFormData : SinglePart; }

// The JSON text of a value, null when it has none (the error detail is
// stored in JSON-schema mode).
MyString* jsonText(FieldInterface& v) {
  if (NWXLib::_jsonSchema != 1) return util_json_stringify(v.getField());
  MyString* text = NWXJSONStringify_Serialize(v);
  if (!text) {
    const char* e = NWXJSONStringify_GetLastError();
    if (e) qbx_setErrMsg(e);
  }
  return text;
}

// The text form of a value without comma escaping; false for NULL or a
// type without one.
bool plainText(FieldInterface& v, std::string& out) {
  VxmBuffer<char> text;
  if (v.isNull() || !WSRestFieldCodec::SerializeRestField(v, v.getTypeInterface(), text, false)) return false;
  out.assign(text.length ? text.data : "", text.length);
  return true;
}

// The file name of a path: the text after the last "/".
const char* baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The MIME type of a file by the extension of its name; fallback when the
// name has no ".".
const char* fileMime(const char* path, const char* fallback) {
  const char* dot = std::strrchr(baseName(path), '.');
  return dot ? NWXLib::GetMimeTypeFromExtension(dot + 1) : fallback;
}

// The StAX document of a value, one element named name: 0, or -1 with the
// serializer's error detail stored.
int writeDocument(QbxXmlStaxWriter* w, FieldInterface& v, const char* name) {
  if (!qbxXmlStaxWriterStartDocument(w, nullptr, nullptr, -1)) return -1;
  XMLImplementation* x = XMLImplementation::GetInstance();
  XMLDictionnary strings;
  x->staxSerializer->init(nullptr, w, &strings, nullptr, 1);
  if (x->staxSerializer->serialize(v, name ? name : "", nullptr, Document) == -1) {
    const char* e = x->staxSerializer->getLastErrorDescription();
    if (e) qbx_setErrMsg(e);
    return -1;
  }
  return qbxXmlStaxWriterEndDocument(w) ? 0 : -1;
}

// The XML part writing callback: the bytes go into the part.
int writePart(void* part, const char* bytes, int length) {
  if (length <= 0) return length;
  return static_cast<transport::HTTPPart*>(part)->write(reinterpret_cast<const unsigned char*>(bytes),
                                                        static_cast<unsigned>(length));
}

// A part built with one reference for the caller.
template <class P>
P* owned(P* part) {
  if (part) transport::RefCounterTake(part);
  return part;
}

}  // namespace

WSRestResponseWriter::WSRestResponseWriter(HTTPServer& s, WSRestOperation& op) : server(s), operation(op) {}

int WSRestResponseWriter::processOutgoingParameters() {
  bodyPositions.clear();
  for (unsigned i = 0; i < operation.getOutputFieldCount(); i++) {
    const char* name;
    FieldInterface v = operation.getOutputField(i, name);
    FTI type = v.getTypeInterface();
    if (!type.hasWSParamAttribute(FTI::WS_Header)) {
      bodyPositions.push_back(i);
      continue;
    }
    if (v.isNull()) continue;
    VxmBuffer<char> text;
    // A result without a text form sends no header; the answer goes on.
    if (!WSRestFieldCodec::SerializeRestField(v, type, text, false)) continue;
    server.http->header.setHeader(name, text.length ? text.data : "", nullptr);
  }
  return 0;
}

int WSRestResponseWriter::processOutgoingBody(unsigned index, const char* media, int status, const char* reason) {
  return processOutgoingBody(index, media, status, reason, false);
}

int WSRestResponseWriter::processOutgoingBody(unsigned index, const char* media, int status, const char* reason,
                                              bool asPart) {
  if (index >= bodyPositions.size()) return -32;
  const char* name = nullptr;
  FieldInterface v = operation.getOutputField(bodyPositions[index], name);
  return processOutgoingValue(v, name, media, status, reason, asPart);
}

int WSRestResponseWriter::processOutgoingValue(FieldInterface& v, const char* name, const char* media, int status,
                                               const char* reason, bool asPart) {
  currentName = name;
  FTI::TypeInterface t = v.getTypeInterface().getType();
  int r;
  if (v.getTypeInterface().getWSNamedParamAttribute(FTI::WS_Attachment))
    r = processOutgoingFile(v, media, status, reason, asPart);
  else if (sameMedia(media, "application/json"))
    r = processOutgoingJSON(v, media, status, reason, asPart);
  else if (isXMLMedia(media))
    r = processOutgoingXML(v, media, status, reason, asPart);
  else if (isTextMedia(media))
    r = t == FTI::TYPE_TEXT ? processOutgoingBinary(v, media, status, reason, asPart)
                            : processOutgoingTEXT(v, media, status, reason, asPart);
  else if (t == FTI::TYPE_BYTE)
    r = processOutgoingBinary(v, media, status, reason, asPart);
  else {
    // The operation declared a media type it cannot produce for this
    // result: the fault is the service's, not the client's request.
    server.respondError(500, "Cannot serialize field", nullptr, nullptr);
    r = -32;
  }
  currentName = nullptr;
  return r;
}

int WSRestResponseWriter::processOutgoingJSON(FieldInterface& v, const char* media, int status, const char* reason) {
  return processOutgoingJSON(v, media, status, reason, false);
}

int WSRestResponseWriter::processOutgoingJSON(FieldInterface& v, const char* media, int status, const char* reason,
                                              bool asPart) {
  MyString* text = jsonText(v);
  if (!text) return unsent();
  if (asPart) server.http->header.setContentDisposition("form-data", currentName, nullptr);
  server.sendTextResponse(text, status, reason, "UTF-8", media, modeOf(asPart));
  return 0;
}

int WSRestResponseWriter::processOutgoingTEXT(FieldInterface& v, const char* media, int status, const char* reason) {
  return processOutgoingTEXT(v, media, status, reason, false);
}

int WSRestResponseWriter::processOutgoingTEXT(FieldInterface& v, const char* media, int status, const char* reason,
                                              bool asPart) {
  std::string text;
  if (!plainText(v, text)) return unsent();
  if (asPart) server.http->header.setContentDisposition("form-data", currentName, nullptr);
  server.sendTextResponse(mystr_createN(text.data(), static_cast<int>(text.size())), status, reason, "UTF-8", media,
                          modeOf(asPart));
  return 0;
}

int WSRestResponseWriter::processOutgoingXML(FieldInterface& v, const char* media, int status, const char* reason,
                                             bool asPart) {
  if (v.getTypeInterface().getType() == FTI::TYPE_OBJECT) {
    auto* object = reinterpret_cast<_DOMDocument*>(v.getObject("xml.DomDocument"));
    if (!object || !object->doc) return unsent();
    if (asPart) server.http->header.setContentDisposition("form-data", currentName, nullptr);
    server.sendXMLDomResponse(object->doc, status, reason, media, modeOf(asPart));
    return 0;
  }
  if (asPart) server.http->header.setContentDisposition("form-data", currentName, nullptr);
  QbxXmlStaxWriter* w = server.sendXMLStaxResponse(status, reason, media, modeOf(asPart));
  if (!w) return -32;
  struct Hold {
    QbxXmlStaxWriter* w;
    ~Hold() { qbxXmlStaxWriterRelease(&w); }
  } hold{w};
  // The head has gone out: a failure here can only cut the answer short.
  if (writeDocument(w, v, currentName) != 0) return -32;
  qbxXmlStaxWriterClose(w);
  return 0;
}

int WSRestResponseWriter::processOutgoingBinary(FieldInterface& v, const char* media, int status, const char* reason,
                                                bool asPart) {
  MyLocator** locator = v.getBlob();
  if (!locator || !*locator) {
    server.respondError(400, "BYTE cannot be serialized", nullptr, nullptr);
    return -32;
  }
  BlobInterface blob(*locator, false);
  if (asPart) server.http->header.setContentDisposition("form-data", currentName, nullptr);
  server.sendBlobResponse(blob, status, reason, media, modeOf(asPart));
  return 0;
}

// A NULL result or a file that cannot be read is the service's fault and
// is answered before any head goes out (500), rather than a head followed
// by a cut connection.
int WSRestResponseWriter::processOutgoingFile(FieldInterface& v, const char* media, int status, const char* reason,
                                              bool asPart) {
  const char* path = v.isNull() ? nullptr : v.getString();
  FILE* probe = path && *path ? std::fopen(path, "rb") : nullptr;
  if (!probe) {
    server.respondError(500, "Cannot serialize field", nullptr, nullptr);
    return -32;
  }
  std::fclose(probe);
  std::string file(path);
  const char* name = baseName(file.c_str());
  if (asPart)
    server.http->header.setContentDisposition("form-data", currentName, name);
  else
    server.http->header.setContentDisposition("inline", nullptr, name);
  server.sendFileResponse(file.c_str(), status, reason, fileMime(file.c_str(), media), modeOf(asPart));
  return 0;
}

int WSRestResponseWriter::processOutgoingMultipart(int status, const char* reason) {
  return processOutgoingMultipart(status, reason, PartStep());
}

int WSRestResponseWriter::processOutgoingMultipart(int status, const char* reason, const PartStep& step) {
  if (bodyPositions.empty()) return -32;
  auto mediaOf = [](FieldInterface& v) {
    FTI type = v.getTypeInterface();
    const char* m = type.getWSNamedParamAttribute(FTI::WS_Media);
    return std::string(m && *m ? m : type.getWSDefaultProduceMedia() ? type.getWSDefaultProduceMedia() : "");
  };
  for (size_t i = 1; i < bodyPositions.size(); i++) {
    FieldInterface v = operation.getOutputField(bodyPositions[i], currentName);
    std::string media = mediaOf(v);
    if (step) {
      int c = step(currentName, media);
      if (c != 0) return c;
    }
    transport::HTTPPart* part = processOutgoingPart(v, media.c_str());
    currentName = nullptr;
    if (!part) return unsent();
    server.responseParts.addPart(part);
    transport::Part::Destroy(part);
  }
  const char* name = nullptr;
  FieldInterface first = operation.getOutputField(bodyPositions[0], name);
  std::string media = mediaOf(first);
  if (step) {
    int c = step(name, media);
    if (c != 0) return c;
  }
  return processOutgoingBody(0, media.c_str(), status, reason, true);
}

// A result that cannot be written, found before anything of the answer went
// out: the service's fault, answered here so that the client gets a
// complete response.
int WSRestResponseWriter::unsent() {
  server.respondError(500, "Cannot serialize field", nullptr, nullptr);
  return -32;
}

transport::HTTPPart* WSRestResponseWriter::processOutgoingPart(FieldInterface& v, const char* media) {
  FTI type = v.getTypeInterface();
  bool text = type.getType() == FTI::TYPE_TEXT;
  const char* m = media ? media : "";
  bool wildcard = std::strchr(m, '*') != nullptr;
  transport::HTTPPart* part;
  if (type.getWSNamedParamAttribute(FTI::WS_Attachment))
    part = processOutgoingFilePart(v, m);
  else if (sameMedia(m, "application/json"))
    part = processOutgoingJSONPart(v, m);
  else if (std::strstr(m, "xml"))
    part = processOutgoingXMLPart(v, m);
  else if (std::strstr(m, "text") && !text)
    part = processOutgoingTEXTPart(v, wildcard ? "text/plain" : m);
  else if (std::strstr(m, "text"))
    part = processOutgoingBinaryPart(v, wildcard ? "text/plain" : m);
  else
    part = processOutgoingBinaryPart(v, wildcard ? "application/octet-stream" : m);
  if (part && !type.getWSNamedParamAttribute(FTI::WS_Attachment))
    part->setContentDisposition("form-data", currentName, nullptr);
  return part;
}

transport::HTTPPart* WSRestResponseWriter::processOutgoingJSONPart(FieldInterface& v, const char* media) {
  MyString* text = jsonText(v);
  if (!text) return nullptr;
  transport::HTTPPart* part =
      transport::PartFactory::CreateHTTPStringPart(text->chars ? text->chars : "", static_cast<unsigned>(text->len));
  if (part && media && *media) part->setHeader(transport::HTTPHelper::CONTENTTYPE, media);
  return part;
}

// An xml.DomDocument goes into the part as it is, as it does as the only
// body; the serializer would take it only when its root element carries the
// result's name. Any other variable is one element named with the result's
// name.
transport::HTTPPart* WSRestResponseWriter::processOutgoingXMLPart(FieldInterface& v, const char*) {
  transport::HTTPMemPart* part = owned(transport::HTTPMemPart::Build());
  part->setDefaultDomDocument(nullptr);
  bool ok = part->openForWrite();
  if (ok && v.getTypeInterface().getType() == FTI::TYPE_OBJECT) {
    auto* object = reinterpret_cast<_DOMDocument*>(v.getObject("xml.DomDocument"));
    QbxXmlWriter* w = object && object->doc ? qbxXmlWriterCreate() : nullptr;
    ok = w && qbxXmlWriterWriteToStream(w, object->doc, part, "UTF-8", writePart, nullptr);
    qbxXmlWriterRelease(&w);
  } else if (ok) {
    QbxXmlStaxWriter* w = qbxXmlStaxWriterCreate(1);
    ok = w && qbxXmlStaxWriterToStream(w, part, "UTF-8", writePart, nullptr) && writeDocument(w, v, currentName) == 0;
    if (w) {
      if (ok) qbxXmlStaxWriterClose(w);
      qbxXmlStaxWriterRelease(&w);
    }
  }
  part->close();
  if (!ok) {
    transport::Part::Destroy(part);
    return nullptr;
  }
  return part;
}

// The text without a terminating zero byte: the part carries the text only.
transport::HTTPPart* WSRestResponseWriter::processOutgoingTEXTPart(FieldInterface& v, const char* media) {
  std::string text;
  if (!plainText(v, text)) return nullptr;
  transport::HTTPPart* part =
      transport::PartFactory::CreateHTTPStringPart(text.data(), static_cast<unsigned>(text.size()));
  if (part && media && *media) part->setHeader(transport::HTTPHelper::CONTENTTYPE, media);
  return part;
}

transport::HTTPPart* WSRestResponseWriter::processOutgoingBinaryPart(FieldInterface& v, const char* media) {
  MyLocator** locator = v.getBlob();
  if (!locator || !*locator) return nullptr;
  auto* blob = new BlobInterface(*locator, false);
  transport::HTTPStreamedPart* part = owned(transport::HTTPStreamedPart::Build(
      blob, BlobInterface::QbxByteStreamReaderCallback, BlobInterface::QbxByteStreamClosedCallback,
      BlobInterface::QbxByteStreamReleasedCallback));
  if (!part) {
    delete blob;
    return nullptr;
  }
  part->setDefaultBinary();
  if (media && *media) part->setHeader(transport::HTTPHelper::CONTENTTYPE, media);
  return part;
}

transport::HTTPPart* WSRestResponseWriter::processOutgoingFilePart(FieldInterface& v, const char* media) {
  const char* path = v.isNull() ? nullptr : v.getString();
  if (!path || !*path) return nullptr;
  transport::HTTPFilePart* part = owned(transport::HTTPFilePart::Build(path));
  if (!part) return nullptr;
  part->setDefaultAttachment(fileMime(part->path, media), nullptr);
  part->setContentDisposition("form-data", currentName, baseName(part->path));
  return part;
}

}  // namespace webservice
