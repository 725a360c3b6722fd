// REST outgoing results: header results set on the response without comma
// escaping, and the single-body writers chosen by the negotiated media type.
#include "webservice/WSRestOutgoing.h"

#include <strings.h>

#include "NWXJSON.h"
#include "NWXLibClass.h"
#include "extensions/util/util_json.h"
#include "http/HTTPServerConnection.h"
#include "myLog.h"
#include "myString.h"
#include "webservice/WSRestCodec.h"

void nwxNotBuiltPart(const char* name);

namespace webservice {

using FTI = FieldTypeInterface;

namespace {

bool sameMedia(const char* a, const char* b) { return a && strcasecmp(a, b) == 0; }

int notBuilt(const char* name) {
  nwxNotBuiltPart(name);
  return -32;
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
  if (index >= bodyPositions.size()) return -32;
  FieldInterface v = operation.getOutputField(bodyPositions[index], currentName);
  FTI::TypeInterface t = v.getTypeInterface().getType();
  int r;
  if (v.getTypeInterface().getWSNamedParamAttribute(FTI::WS_Attachment))
    r = notBuilt("webservice::WSRestResponseWriter::processOutgoingFile");
  else if (sameMedia(media, "application/json"))
    r = processOutgoingJSON(v, media, status, reason);
  else if (sameMedia(media, "application/xml") || sameMedia(media, "text/xml") ||
           sameMedia(media, "application/xhtml+xml") || sameMedia(media, "*/xml"))
    r = notBuilt("webservice::WSRestResponseWriter::processOutgoingXML");
  else if (sameMedia(media, "text/plain") || sameMedia(media, "text/*") || sameMedia(media, "text/html"))
    r = t == FTI::TYPE_TEXT ? notBuilt("webservice::WSRestResponseWriter::processOutgoingBinary")
                            : processOutgoingTEXT(v, media, status, reason);
  else if (t == FTI::TYPE_BYTE)
    r = notBuilt("webservice::WSRestResponseWriter::processOutgoingBinary");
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
  MyString* text;
  if (NWXLib::_jsonSchema == 1) {
    text = NWXJSONStringify_Serialize(v);
    if (!text) {
      const char* e = NWXJSONStringify_GetLastError();
      if (e) qbx_setErrMsg(e);
    }
  } else {
    text = util_json_stringify(v.getField());
  }
  if (!text) return -32;
  server.sendTextResponse(text, status, reason, "UTF-8", media, SinglePart);
  return 0;
}

int WSRestResponseWriter::processOutgoingTEXT(FieldInterface& v, const char* media, int status, const char* reason) {
  VxmBuffer<char> text;
  if (v.isNull() || !WSRestFieldCodec::SerializeRestField(v, v.getTypeInterface(), text, false)) return -32;
  server.sendTextResponse(mystr_createN(text.length ? text.data : "", static_cast<int>(text.length)), status, reason,
                          "UTF-8", media, SinglePart);
  return 0;
}

}  // namespace webservice
