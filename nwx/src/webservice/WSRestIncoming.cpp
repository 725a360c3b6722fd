// REST incoming parameters and bodies: query items (scalars, records,
// dynamic arrays), headers, cookies, path templates, and the JSON, text,
// form and empty bodies, with the answers of a request that cannot be read.
//
// Design. The query text is split once, as written (no decoding), and every
// parameter scans the items from the start; a counter of consumed items
// (and one of consumed templates) ends the pass: anything the parameters did
// not take is answered "Unexpected Rest query parameter" / "... path
// parameter". Values go through the REST text codec, which decodes them.
// The body readers read the whole body through the endpoint, which already
// refuses a body over its bound (413) before anything reaches us.
#include "webservice/WSRestIncoming.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "NWXJSON.h"
#include "NWXLibClass.h"
#include "TransportExceptions.h"
#include "myLog.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "net/URL.h"
#include "net/URLQuery.h"
#include "extensions/util/util_json.h"
#include "webservice/WSRestCodec.h"

// The "not yet built" stop of the library (notBuiltYet.cpp): readers whose
// Parts are not built end the process with their name.
void nwxNotBuiltPart(const char* name);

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

int notBuilt(const char* name) {
  nwxNotBuiltPart(name);
  return -23;
}

}  // namespace

WSRestRequestReader::WSRestRequestReader(HTTPServer& s, WSRestPathResolver& r, WSRestOperation& op, bool qv)
    : server(s), resolver(r), operation(op), queryVersion(qv) {}

int WSRestRequestReader::fail(int status, const char* text, int code) {
  server.respondError(status, text, nullptr, nullptr);
  return code;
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
  int r;
  if (!contentType || !*contentType) {
    r = type.hasWSParamAttribute(FTI::WS_Optional) ? processEmptyIncoming(v, withResource, context)
                                                   : fail(400, "Request body is missing", -23);
  } else if (type.getWSNamedParamAttribute(FTI::WS_Attachment)) {
    r = notBuilt("webservice::WSRestRequestReader::processIncomingFile");
  } else if (sameMedia(contentType, "application/json")) {
    r = processIncomingJSON(v);
  } else if (sameMedia(contentType, "application/xml") || sameMedia(contentType, "text/xml") ||
             sameMedia(contentType, "application/xhtml+xml") || sameMedia(contentType, "*/xml")) {
    r = notBuilt("webservice::WSRestRequestReader::processIncomingXML");
  } else if (sameMedia(contentType, "application/x-www-form-urlencoded")) {
    r = processIncomingFormUrlEncoded(v);
  } else if (sameMedia(contentType, "text/plain") || sameMedia(contentType, "text/*") ||
             sameMedia(contentType, "text/html")) {
    r = t == FTI::TYPE_TEXT ? notBuilt("webservice::WSRestRequestReader::processIncomingBinary")
                            : processIncomingTEXT(v);
  } else if (t == FTI::TYPE_BYTE) {
    r = notBuilt("webservice::WSRestRequestReader::processIncomingBinary");
  } else {
    r = fail(400, "Unable to deserialize field", -23);
  }
  currentName = nullptr;
  return r;
}

// An unparseable body is the client's fault: 400, where the older engine
// answered 404 as if the resource did not exist.
int WSRestRequestReader::processIncomingJSON(FieldInterface& v) {
  std::string text;
  if (!readBody(server, text)) return fail(400, "Error during JSON reading", -23);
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

int WSRestRequestReader::processIncomingTEXT(FieldInterface& v) {
  std::string text;
  if (!readBody(server, text)) return fail(400, "Error during TEXT reading", -23);
  // A NUL inside the body would cut the value short: refuse it.
  if (text.find('\0') != std::string::npos ||
      !WSRestFieldCodec::DeserializeRestField(v, v.getTypeInterface(), text.c_str(), false))
    return fail(400, "Unable to deserialize Rest text request", -23);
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

}  // namespace webservice
