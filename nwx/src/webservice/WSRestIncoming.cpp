// REST incoming parameters and bodies: query items (scalars, records,
// dynamic arrays), headers, cookies, path templates, the JSON, XML, text,
// byte, file, form and empty bodies, and the distribution of a multipart
// request over the body parameters, with the answers of a request that
// cannot be read.
//
// Design. The query text is split once, as written (no decoding), and every
// parameter scans the items from the start; a counter of consumed items
// (and one of consumed templates) ends the pass: anything the parameters did
// not take is answered "Unexpected Rest query parameter" / "... path
// parameter". Values go through the REST text codec, which decodes them.
// The body readers read the whole body through the endpoint, which already
// refuses a body over its bound (413) before anything reaches us; parts are
// bounded by the multipart parser (part count and part size). A file body
// goes to a new name in the private folder, never one the client chose, and
// is removed when the reader goes (the request ends).
//
// Media types of a body or a part are compared without their parameters: a
// client that adds "; charset=utf-8" to "application/json" still reaches the
// JSON reader.
#include "webservice/WSRestIncoming.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "Dictionnary.h"
#include "NWXJSON.h"
#include "NWXLibClass.h"
#include "NWXLog.h"
#include "QbxXmlBuilder.h"
#include "QbxXmlStaxReader.h"
#include "TransportExceptions.h"
#include "XMLImplementation.h"
#include "builtin/xml/XMLLibrary.h"
#include "http/HTTPHelper.h"
#include "http/HTTPMultipart.h"
#include "http/HTTPServerConnection.h"
#include "interface/BlobInterface.h"
#include "myLog.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "net/URL.h"
#include "net/URLQuery.h"
#include "extensions/util/util_json.h"
#include "serializer/StaxDeserializer.h"
#include "util/NWXHelper.h"
#include "webservice/WSRestCodec.h"

namespace webservice {

using FTI = FieldTypeInterface;

namespace {

// A member or element view created for one assignment.
struct View {
  FieldInterface f;
  ~View() { f.destroy(); }
};

// The first item of that name: found tells whether one exists, the result
// is its value (null for an item without "=").
const char* findItem(const transport::URLQuery& q, const char* name, bool& found) {
  for (uint32_t i = 0; i < q.size(); i++)
    if (std::strcmp(q[i].key, name) == 0) {
      found = true;
      return q[i].value;
    }
  found = false;
  return nullptr;
}

// The body text, or false when the endpoint could not read it.
bool readBody(HTTPServer& server, std::string& text) {
  StringBuffer* b = server.readTextRequest();
  if (!b) return false;
  text.assign(b->str ? b->str : "", static_cast<size_t>(b->len));
  StringBuffer_free(b);
  return true;
}

bool sameMedia(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

bool isXMLMedia(const char* m) {
  return sameMedia(m, "application/xml") || sameMedia(m, "text/xml") || sameMedia(m, "application/xhtml+xml") ||
         sameMedia(m, "*/xml");
}

bool isTextMedia(const char* m) {
  return sameMedia(m, "text/plain") || sameMedia(m, "text/*") || sameMedia(m, "text/html");
}

// The media type of a Content-Type value: the text before any ";",
// without surrounding blanks.
std::string mediaOnly(const char* contentType) {
  std::string m(contentType ? contentType : "");
  m = m.substr(0, m.find(';'));
  size_t b = m.find_first_not_of(" \t"), e = m.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : m.substr(b, e - b + 1);
}

// A part's text, or the part reader's error text.
const char* partText(transport::HTTPPart* part, std::string& text) {
  StringBuffer* b = StringBuffer_create();
  const char* error = NWXHelper::HTTPPartGetContentAsString(part, b);
  if (!error) text.assign(b->str ? b->str : "", static_cast<size_t>(b->len));
  StringBuffer_free(b);
  return error;
}

// The XML text-reading callback over a part's text.
struct TextSource {
  std::string text;
  size_t position = 0;
};

int readTextSource(void* context, char* buffer, int size) {
  auto* s = static_cast<TextSource*>(context);
  if (size <= 0 || s->position >= s->text.size()) return 0;
  size_t n = std::min(static_cast<size_t>(size), s->text.size() - s->position);
  std::memcpy(buffer, s->text.data() + s->position, n);
  s->position += n;
  return static_cast<int>(n);
}

// StAX events the XML reader tests.
constexpr int kStartElement = 1;
constexpr int kStartDocument = 9;
constexpr int kEndDocument = 18;

// The name parameter of a Content-Disposition value, or empty.
std::string dispositionName(const char* disposition) {
  VxmBuffer<char> name(64);
  if (!disposition || !transport::HTTPHelper::ExtractValue(disposition, "name", name) || name.length == 0)
    return std::string();
  return std::string(name.data, name.length);
}

// A body parameter's media list: its wsmedia, else its type's default
// consume media.
const char* consumeMedia(const FTI& type) {
  const char* m = type.getWSNamedParamAttribute(FTI::WS_Media);
  return m && *m ? m : type.getWSDefaultConsumeMedia();
}

// A body that is not XML: 400 "Invalid XML request" with the parser's
// message as the answer's text and as the program's error detail.
int failXML(HTTPServer& server, const char* message) {
  std::string reason = HTTPServer::XMLReason(message);
  if (!reason.empty()) qbx_setErrMsg(reason.c_str());
  server.respondErrorText(400, "Invalid XML request", reason.c_str());
  return -7;
}

}  // namespace

WSRestRequestReader::WSRestRequestReader(HTTPServer& s, WSRestPathResolver& r, WSRestOperation& op, bool qv)
    : server(s), resolver(r), operation(op), queryVersion(qv) {}

WSRestRequestReader::~WSRestRequestReader() {
  for (const std::string& path : uploadFiles) std::remove(path.c_str());
}

int WSRestRequestReader::fail(int status, const char* text, int code) {
  server.respondError(status, text, nullptr, nullptr);
  return code;
}

// A path value that would name another folder once decoded: the function
// never runs; the client, the program's error detail and the device log
// (with the parameter's name) say which rule refused it.
int WSRestRequestReader::refusePathValue(const char* name) {
  const char* reason = WSRestPathResolver::RefusedValueReason;
  qbx_setErrMsg(reason);
  std::string where = std::string("Rest path parameter ") + (name ? name : "");
  NWX_WS_ERROR(where.c_str(), reason);
  return fail(400, reason, -23);
}

int WSRestRequestReader::processIncomingParameters() {
  bodyPositions.clear();
  unsigned count = operation.getInputFieldCount();
  if (count == 0) return 0;
  transport::URLQuery items;
  const transport::URL* url = server.getRequestURL();
  const char* raw = url && url->queryText.length > 1 ? url->queryText.data : nullptr;
  // An item with an empty name throws the transport's URL exception, which
  // leaves the reader as it leaves the engine.
  if (raw && *raw) items.urlSplitQueryString(raw);
  unsigned consumed = queryVersion ? 1 : 0;
  unsigned templates = 0;

  for (unsigned i = 0; i < count; i++) {
    const char* name;
    FieldInterface v = operation.getInputField(i, name);
    FTI type = v.getTypeInterface();
    bool optional = type.hasWSParamAttribute(FTI::WS_Optional);
    bool found = false;
    // A part of that name is then checked against the pattern while the
    // parser stores it (HTTPRegexException when refused).
    const char* pattern = type.getWSNamedParamAttribute(FTI::WS_Attachment);
    if (server.parser && pattern && *pattern) server.parser->setAttachmentPattern(name, pattern);
    if (type.hasWSParamAttribute(FTI::WS_Query)) {
      FTI::TypeInterface t = type.getType();
      if (t == FTI::TYPE_RECORD) {
        MemberInterface members = type.getMemberInterface();
        int n = type.getDimension();
        for (int m = 0; m < n; m++) {
          const char* value = findItem(items, members.getName(m), found);
          if (found) consumed++;
          if (!found || !value) {
            if (!optional) return fail(400, "Rest query parameter not found", -23);
            v.setNull();
            continue;
          }
          View member{v.createRecordMember(m)};
          if (member.f == FieldInterface::Null ||
              !WSRestFieldCodec::DeserializeRestField(member.f, members.getTypeInterface(m), value, true))
            return fail(400, "Unable to deserialize Rest query parameter", -23);
        }
      } else if (t == FTI::TYPE_DYNAMIC_ARRAY) {
        FTI element = type.getArrayInterface().getTypeInterfaceWithDim();
        v.setDynamicArrayNbElements(1, 0);
        int k = 0;
        for (uint32_t q = 0; q < items.size(); q++) {
          if (std::strcmp(items[q].key, name) != 0) continue;
          if (!items[q].value) break;
          v.setDynamicArrayNbElements(1, k + 1);
          View e{v.createArrayElement(k)};
          k++;
          if (e.f == FieldInterface::Null ||
              !WSRestFieldCodec::DeserializeRestField(e.f, element, items[q].value, true))
            return fail(400, "Unable to deserialize Rest query parameter", -23);
        }
        consumed += static_cast<unsigned>(k);
        if (k == 0) {
          if (!optional) return fail(400, "Rest query parameter not found", -23);
          v.setNull();
        }
      } else {
        const char* value = findItem(items, name, found);
        if (found) consumed++;
        if (!found || !value) {
          if (!optional) return fail(400, "Rest query parameter not found", -23);
          v.setNull();
        } else if (!WSRestFieldCodec::DeserializeRestField(v, type, value, true)) {
          return fail(400, "Unable to deserialize Rest query parameter", -23);
        }
      }
    } else if (type.hasWSParamAttribute(FTI::WS_Header)) {
      const char* value = server.getRequestHeader(name, found);
      if (!found || !value) {
        if (!optional) return fail(400, "Rest header parameter not found", -23);
        v.setNull();
      } else if (!WSRestFieldCodec::DeserializeRestField(v, type, value, false)) {
        return fail(400, "Unable to deserialize Rest header parameter", -23);
      }
    } else if (type.hasWSParamAttribute(FTI::WS_Cookie)) {
      const char* value = server.getCookieValue(name);
      if (!value) {
        if (!optional) return fail(400, "Rest cookie parameter not found", -23);
        v.setNull();
      } else if (!WSRestFieldCodec::DeserializeRestField(v, type, value, false)) {
        return fail(400, "Unable to deserialize Rest cookie parameter", -23);
      }
    } else if (type.hasWSParamAttribute(FTI::WS_Param)) {
      const char* value = resolver.get(name);
      if (!value) {
        if (!optional) return fail(400, "Rest query parameter not found", -23);
        v.setNull();
      } else {
        templates++;
        if (!WSRestPathResolver::IsSafeValue(value)) return refusePathValue(name);
        if (!WSRestFieldCodec::DeserializeRestTemplateField(v, type, value))
          return fail(400, "Unable to deserialize Rest template parameter", -23);
      }
    } else {
      bodyPositions.push_back(i);
    }
  }
  if (consumed != items.size()) return fail(400, "Unexpected Rest query parameter", -36);
  if (templates != resolver.getCount()) return fail(400, "Unexpected Rest path parameter", -36);
  return 0;
}

int WSRestRequestReader::processIncomingBody(const char* contentType, unsigned index, bool withResource,
                                             const FieldInterface& context) {
  if (index >= bodyPositions.size()) return fail(400, "Request body is missing", -23);
  FieldInterface v = operation.getInputField(bodyPositions[index], currentName);
  FTI type = v.getTypeInterface();
  FTI::TypeInterface t = type.getType();
  std::string media = mediaOnly(contentType);
  const char* m = media.c_str();
  const char* attachment = type.getWSNamedParamAttribute(FTI::WS_Attachment);
  int r;
  if (media.empty()) {
    r = type.hasWSParamAttribute(FTI::WS_Optional) ? processEmptyIncoming(v, withResource, context)
                                                   : fail(400, "Request body is missing", -23);
  } else if (attachment) {
    r = processIncomingFile(v, nullptr, attachment);
  } else if (sameMedia(m, "application/json")) {
    r = processIncomingJSON(v, nullptr);
  } else if (isXMLMedia(m)) {
    r = processIncomingXML(v, nullptr);
  } else if (sameMedia(m, "application/x-www-form-urlencoded")) {
    r = processIncomingFormUrlEncoded(v);
  } else if (isTextMedia(m)) {
    r = t == FTI::TYPE_TEXT ? processIncomingBinary(v, nullptr) : processIncomingTEXT(v, nullptr);
  } else if (t == FTI::TYPE_BYTE) {
    r = processIncomingBinary(v, nullptr);
  } else {
    r = fail(400, "Unable to deserialize field", -23);
  }
  currentName = nullptr;
  return r;
}

// A body that does not parse is answered 404 with its own text: the status
// existing clients of a service rely on.
int WSRestRequestReader::processIncomingJSON(FieldInterface& v) { return processIncomingJSON(v, nullptr); }

int WSRestRequestReader::processIncomingJSON(FieldInterface& v, transport::HTTPPart* part) {
  std::string text;
  if (part) {
    if (const char* error = partText(part, text)) return fail(400, error, -23);
  } else if (!readBody(server, text)) {
    return fail(400, "Error during JSON reading", -23);
  }
  bool ok;
  if (NWXLib::_jsonSchema == 1) {
    ok = NWXJSONParser_Parse(mystr_create(text.c_str()), v) >= 0;
    if (!ok) {
      const char* e = NWXJSONParser_GetLastError();
      qbx_setErrMsg(e ? e : "Unable to deserialize JSON request");
    }
  } else {
    ok = util_json_parse(text.c_str(), v.getField()) >= 0;
    if (!ok) qbx_setErrMsg("Unable to deserialize JSON request");
  }
  return ok ? 0 : fail(kBadJSONStatus, "Unable to deserialize JSON request", -23);
}

int WSRestRequestReader::processIncomingTEXT(FieldInterface& v) { return processIncomingTEXT(v, nullptr); }

int WSRestRequestReader::processIncomingTEXT(FieldInterface& v, transport::HTTPPart* part) {
  std::string text;
  if (part) {
    if (const char* error = partText(part, text)) return fail(400, error, -23);
  } else if (!readBody(server, text)) {
    return fail(400, "Error during TEXT reading", -23);
  }
  // A NUL inside the body would cut the value short: refuse it.
  if (text.find('\0') != std::string::npos ||
      !WSRestFieldCodec::DeserializeRestField(v, v.getTypeInterface(), text.c_str(), false))
    return fail(400, part ? "Unable to deserialize Rest text part" : "Unable to deserialize Rest text request", -23);
  return 0;
}

int WSRestRequestReader::processEmptyIncoming(FieldInterface& v, bool withResource, const FieldInterface& context) {
  (void)v;
  if (!withResource) return fail(400, "Unable to deserialize Empty Request Body", -23);
  if (context != FieldInterface::Null) {
    context.pushDictionaryField("NoRequestBody");
    FieldInterface entry = FieldInterface::pop();
    entry.assignString("true");
  }
  return 0;
}

int WSRestRequestReader::processIncomingFormUrlEncoded(FieldInterface& v) {
  std::string text;
  if (!readBody(server, text)) return fail(400, "Error during UrlFormEncoded reading", -23);
  transport::URLQuery items;
  try {
    if (!text.empty()) items.urlDecodeQueryString(text.c_str());
  } catch (transport::URLException* e) {
    delete e;
    return fail(400, "Unable to deserialize Rest query parameter", -23);
  }
  FTI type = v.getTypeInterface();
  if (type.getType() != FTI::TYPE_RECORD) return fail(400, "Unable to deserialize field", -23);
  MemberInterface members = type.getMemberInterface();
  int n = type.getDimension();
  for (int m = 0; m < n; m++) {
    FTI memberType = members.getTypeInterface(m);
    const char* itemName = memberType.getWSNamedParamAttribute(FTI::WS_Name);
    if (!itemName) itemName = members.getName(m);
    const char* value = nullptr;
    for (uint32_t q = 0; q < items.size() && !value; q++)
      if (std::strcmp(items[q].key, itemName) == 0) value = items[q].value;
    View member{v.createRecordMember(m)};
    if (!value) {
      if (!memberType.hasWSParamAttribute(FTI::WS_Optional))
        return fail(400, "UrlFormEncoded Rest parameter is missing", -23);
      member.f.setNull();
      continue;
    }
    if (member.f == FieldInterface::Null ||
        !WSRestFieldCodec::DeserializeRestField(member.f, memberType, value, false))
      return fail(400, "Unable to deserialize Rest query parameter", -23);
  }
  return 0;
}

// OBJECT: the body, or the part given, as a DOM document in a new
// xml.DomDocument. Any other variable: one element named with the current
// name, through the StAX deserializer. A body that does not parse, or does
// not begin with an element, is answered here too (400), so the client never
// waits on a request that ended without an answer.
int WSRestRequestReader::processIncomingXML(FieldInterface& v, transport::HTTPPart* part) {
  if (v.getTypeInterface().getType() == FTI::TYPE_OBJECT) {
    xmlDocPtr doc;
    if (part) {
      // A part other than the root is no longer in the request's stream:
      // the document is parsed from the part's own text.
      TextSource source;
      if (const char* error = partText(part, source.text)) return fail(400, error, -23);
      // The part is held whole under the request's bound: read as the root body is.
      QbxXmlBuilder* builder = qbxXmlBuilderCreate();
      if (builder) qbxXmlBuilderSetLargeText(builder, 1);
      doc = builder ? qbxXmlBuilderParseFromStream(builder, &source, "UTF-8", readTextSource, nullptr) : nullptr;
      const char* error = builder ? qbxXmlBuilderGetFatalError(builder) : nullptr;
      std::string message = error ? error : "";
      qbxXmlBuilderRelease(&builder);
      if (!doc) return failXML(server, message.c_str());
    } else {
      doc = server.readXMLDomRequest();
    }
    if (!doc) return failXML(server, server.getXMLRequestError());
    MyObject* object = nullptr;
    myobj_assign(reinterpret_cast<void**>(&object), _DOMDocument__New(doc));
    bool assigned = v.assignObject(object);
    myobj_release(object);
    return assigned ? 0 : fail(400, "Unable to deserialize XML request", -23);
  }
  TextSource source;
  QbxXmlStaxReader* reader;
  if (part) {
    if (const char* error = partText(part, source.text)) return fail(400, error, -23);
    reader = qbxXmlStaxReaderCreate();
    if (reader) qbxXmlStaxReaderSetLargeText(reader, 1);  // as the root body is read
    if (reader && !qbxXmlStaxReaderFromStream(reader, &source, "UTF-8", readTextSource, nullptr)) {
      const char* error = qbxXmlStaxReaderGetErrorDescription(reader);
      std::string message = error ? error : "";
      qbxXmlStaxReaderRelease(&reader);
      return failXML(server, message.c_str());
    }
  } else {
    reader = server.readXMLStaxRequest();
  }
  if (!reader) return failXML(server, part ? nullptr : server.getXMLRequestError());
  struct Hold {
    QbxXmlStaxReader* r;
    ~Hold() { qbxXmlStaxReaderRelease(&r); }
  } hold{reader};
  if (qbxXmlStaxReaderGetEventType(reader) != kStartDocument || qbxXmlStaxReaderNextTag(reader) != kStartElement)
    return fail(400, "Unable to deserialize XML request", -23);
  XMLImplementation* x = XMLImplementation::GetInstance();
  QBXDictionnary strings;
  x->staxDeserializer->init(nullptr, reader, &strings);
  const char* name = currentName ? currentName : "";
  if (x->staxDeserializer->deserialize(v, name, nullptr, Document) == -1) {
    // A value holding an entity the document type does not declare: the
    // body is refused as one the parser refuses, naming the entity.
    if (qbxXmlStaxReaderIsUndeclaredEntity(reader)) {
      std::string reason = "Entity '" + std::string(reinterpret_cast<const char*>(qbxXmlStaxReaderGetLocalName(reader))) +
                           "' not defined";
      return failXML(server, reason.c_str());
    }
    const char* e = x->staxDeserializer->getLastErrorDescription();
    if (e) qbx_setErrMsg(e);
    return fail(400, "Unable to deserialize XML request", -23);
  }
  // After the element only the end of the document may follow (blanks,
  // comments and processing instructions are part of it).
  int event = qbxXmlStaxReaderGetEventType(reader);
  for (int guard = 0; event != kEndDocument && guard < 1000000; guard++) {
    if (event != 15 && event != 3 && event != 7 && event != 8 && event != 13 && event != 14) break;
    if (event == 3) {
      const xmlChar* t = qbxXmlStaxReaderGetText(reader);
      if (t && std::strspn(reinterpret_cast<const char*>(t), " \t\r\n") != std::strlen(reinterpret_cast<const char*>(t)))
        break;
    }
    event = qbxXmlStaxReaderNext(reader);
  }
  if (event != kEndDocument) return fail(400, "Unable to deserialize XML request", -23);
  return 0;
}

int WSRestRequestReader::processIncomingBinary(FieldInterface& v, transport::HTTPPart* part) {
  if (!v.autoLocate() || !v.getBlob() || !*v.getBlob()) return fail(400, "Unable to deserialize Byte request", -23);
  if (part) {
    if (const char* error = NWXHelper::HTTPPartGetContentAsData(part, v.getBlob())) return fail(400, error, -23);
    return 0;
  }
  BlobInterface blob(*v.getBlob(), false);
  if (!server.readBlobRequest(blob)) return fail(400, "Error during BLOB reading", -23);
  return 0;
}

int WSRestRequestReader::processIncomingFile(FieldInterface& v, transport::HTTPPart* part, const char* pattern) {
  if (part) {
    auto* file = dynamic_cast<transport::HTTPFilePart*>(part);
    if (!file) return fail(400, "Unable to deserialize Rest part because it is not a file", -23);
    // The parser checks a part by the name it carries; one without a name
    // reaches this parameter by media type and is checked here.
    VxmBuffer<char> filename(256);
    if (pattern && *pattern && part->header.getContentDisposition(filename) && filename.length) {
      std::string fileName(filename.data, filename.length);
      int check = NWXHelper::CheckRegex(fileName.c_str(), pattern);
      if (check == -2) return fail(400, "Filename does not match pattern", -42);
      if (check == -1) return fail(400, "Regex syntax error", -42);
    }
    // The part's file is the parser's: it goes with the request's parts.
    if (!v.assignString(file->getFilename(true))) return fail(400, "Unable to deserialize Rest FILE part", -23);
    return 0;
  }
  int check = checkIncomingFilenamePattern(pattern);
  if (check == -2) return fail(400, "Filename does not match pattern", -42);
  if (check == -1) return fail(400, "Regex syntax error", -42);
  StringBuffer* path;
  try {
    path = server.readFileRequest();
  } catch (transport::HTTPRegexException* e) {
    std::string message = e->getMessage() ? e->getMessage() : "";
    delete e;
    return fail(400, message.c_str(), -42);
  }
  if (!path) return fail(400, "Error during FILE reading", -23);
  std::string saved(path->str ? path->str : "", static_cast<size_t>(path->len));
  StringBuffer_free(path);
  // An empty body still gives the function a file: a new empty one.
  if (saved.empty()) {
    const char* fresh = transport::HTTPHelper::GetTemporaryUUIDFilename();
    if (!fresh || !*fresh) return fail(400, "Error during FILE reading", -23);
    saved = fresh;
  }
  uploadFiles.push_back(saved);
  if (!v.assignString(uploadFiles.back().c_str())) return fail(400, "Unable to deserialize Rest FILE request", -23);
  return 0;
}

int WSRestRequestReader::checkIncomingFilenamePattern(const char* pattern) {
  if (!pattern || !*pattern) return 0;
  const transport::HTTPHeader& header = server.parser ? server.parser->header : server.http->header;
  VxmBuffer<char> filename(256);
  if (!header.getContentDisposition(filename) || filename.length == 0) return 0;
  std::string name(filename.data, filename.length);
  if (name.empty() || name[0] == '\0') return 0;
  return NWXHelper::CheckRegex(name.c_str(), pattern);
}

const char* WSRestRequestReader::getRootContentType() const {
  if (!server.parser) return server.getRequestContentType();
  bool found = false;
  const char* t = server.parser->header.getHeader(transport::HTTPHelper::CONTENTTYPE, found);
  return t ? t : "text/plain";
}

const char* WSRestRequestReader::getRootDisposition() const {
  return server.parser ? server.parser->header.getContentDisposition() : nullptr;
}

// Design. The root part stands for the request body: it goes to the body
// parameter named in its disposition, else to the first whose media list
// admits it, and is read by the body readers. The other parts, which the
// parser collected while the root was read, go by name first, then by
// media type to the parameters still waiting; a part nobody took is an
// error, a parameter no part fits stays NULL.
int WSRestRequestReader::processIncomingMultipart(const char* rootContentType, const char* rootDisposition) {
  std::vector<unsigned> waiting = bodyPositions;
  const char* name;
  int root = -1;
  std::string rootName = dispositionName(rootDisposition);
  if (!rootName.empty())
    for (size_t i = 0; i < waiting.size() && root < 0; i++) {
      operation.getInputField(waiting[i], name);
      if (name && strcasecmp(name, rootName.c_str()) == 0) root = static_cast<int>(i);
    }
  std::string rootMedia = mediaOnly(rootContentType);
  for (size_t i = 0; i < waiting.size() && root < 0; i++) {
    FieldInterface v = operation.getInputField(waiting[i], name);
    if (WSRestOperation::CheckMime(rootMedia.c_str(), consumeMedia(v.getTypeInterface()))) root = static_cast<int>(i);
  }
  if (root < 0) return fail(400, "No matching multipart Rest body request found", -23);
  int r;
  try {
    r = processIncomingBody(rootContentType, static_cast<unsigned>(root), false, FieldInterface::Null);
    // The parts after the root are collected when the root has been read
    // to its end; a reader that stopped early leaves the rest unread.
    unsigned char rest[512];
    while (r == 0 && server.readFromStream(rest, sizeof rest) > 0) {
    }
  } catch (transport::HTTPRegexException* e) {
    std::string message = e->getMessage() ? e->getMessage() : "";
    delete e;
    return fail(400, message.c_str(), -42);
  }
  if (r != 0) return r;
  waiting.erase(waiting.begin() + root);

  transport::PartContainer& parts = server.requestParts;
  std::vector<transport::HTTPPart*> left;
  for (unsigned i = 0; i < parts.count; i++)
    if (auto* p = dynamic_cast<transport::HTTPPart*>(parts.get(i))) left.push_back(p);
  auto take = [&](size_t position, size_t part) {
    FieldInterface v = operation.getInputField(waiting[position], currentName);
    r = processIncomingPart(left[part], v);
    currentName = nullptr;
    left.erase(left.begin() + static_cast<long>(part));
    waiting.erase(waiting.begin() + static_cast<long>(position));
  };
  // Name pass.
  for (size_t i = 0; i < waiting.size() && r == 0;) {
    operation.getInputField(waiting[i], name);
    size_t found = left.size();
    for (size_t p = 0; p < left.size() && found == left.size(); p++) {
      std::string partName = dispositionName(left[p]->getHeader(transport::HTTPHelper::CONTENTDISPOSITION));
      if (name && !partName.empty() && strcasecmp(partName.c_str(), name) == 0) found = p;
    }
    if (found < left.size())
      take(i, found);
    else
      i++;
  }
  // Media pass: the parameter's name stays the current name, so that an
  // XML part is read as the element of that name.
  for (size_t i = 0; i < waiting.size() && r == 0;) {
    FieldInterface v = operation.getInputField(waiting[i], name);
    const char* list = consumeMedia(v.getTypeInterface());
    size_t found = left.size();
    for (size_t p = 0; p < left.size() && found == left.size(); p++) {
      const char* type = left[p]->getHeader(transport::HTTPHelper::CONTENTTYPE);
      std::string media = mediaOnly(type ? type : "text/plain");
      if (WSRestOperation::CheckMime(media.c_str(), list)) found = p;
    }
    if (found < left.size())
      take(i, found);
    else
      i++;
  }
  if (!left.empty()) {
    // After a reader's failure its own answer has gone out already.
    if (r == 0) server.respondError(400, "More multipart Rest part as expected", nullptr, nullptr);
    return -23;
  }
  return r;
}

int WSRestRequestReader::processIncomingPart(transport::HTTPPart* part, FieldInterface& v) {
  FTI type = v.getTypeInterface();
  FTI::TypeInterface t = type.getType();
  const char* contentType = part->getHeader(transport::HTTPHelper::CONTENTTYPE);
  std::string media = mediaOnly(contentType ? contentType : "text/plain");
  const char* m = media.c_str();
  if (const char* attachment = type.getWSNamedParamAttribute(FTI::WS_Attachment))
    return processIncomingFile(v, part, attachment);
  if (sameMedia(m, "application/json")) return processIncomingJSON(v, part);
  if (isXMLMedia(m)) return processIncomingXML(v, part);
  if (isTextMedia(m)) return t == FTI::TYPE_TEXT ? processIncomingBinary(v, part) : processIncomingTEXT(v, part);
  if (t == FTI::TYPE_BYTE) return processIncomingBinary(v, part);
  return fail(400, "Unable to deserialize field part", -23);
}

}  // namespace webservice
