// OpenAPI 3.0.0 generator: the document frame, paths and parameters, request
// bodies, responses, errors and security, schemas and components.
//
// Design. One generator writes one document, front to back, through
// currentWriter. Media lists ("application/json, application/xml") are cut
// into normalized items here; an item that normalizes to nothing and an item
// already written for the same body are left out, so a "content" object
// never holds an empty or a repeated key. Schemas are written inline, or as
// a "$ref" to "#/components/schemas/<name>" when the type is registered with
// the service (WSRestSchemaRegistry) and the schema serves a JSON body; the
// "schemas" component then holds every registered type, so no reference
// dangles. Error responses refer to "#/components/responses/<name>" only for
// error variables the resource declares, under the very name the component
// is written with.
#include "webservice/WSRestYAML3Generator.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <strings.h>
#include <unordered_map>
#include <utility>
#include <vector>

#include "FunctionInterface.h"
#include "util/NWXLibClass.h"
#include "webservice/WSRestOperation.h"
#include "webservice/WSRestService.h"
#include "webservice/WSRestYAMLWriter.h"

namespace webservice {

using FTI = FieldTypeInterface;

namespace {

// Owns a value made by createRecordMember or createArrayElement and destroys it when its scope
// ends, so the early continue statements in HelperGenerateRecord leave none behind. Keep a View in
// the scope that made it and do not copy it, because each copy would call destroy on its own.
struct View {
  FieldInterface f;
  ~View() { f.destroy(); }
};

// HelperGenerateRecord writes both kinds as an array; only the source of the element count
// differs.
bool isArray(const FTI& t) {
  return t.getType() == FTI::TYPE_DYNAMIC_ARRAY || t.getType() == FTI::TYPE_STATIC_ARRAY;
}

// Line breaks do not count as blanks and stay part of an item.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Spaces and tabs removed at both ends.
std::string trimmed(const char* begin, const char* end) {
  while (begin < end && isBlank(*begin)) begin++;
  while (end > begin && isBlank(end[-1])) end--;
  // A text of blanks alone leaves begin equal to end and gives an empty string, which mediaKeys
  // and SelectServerUrl skip.
  return std::string(begin, end);
}

std::string lower(std::string s) {
  // std::tolower is undefined for negative values other than EOF, and char may be signed, hence
  // the cast through unsigned char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The items of a comma-separated list, as written.
std::vector<std::string> items(const char* list) {
  std::vector<std::string> out;
  // A null list has no items, whereas an empty string has one empty item.
  if (!list) return out;
  // Empty items are kept at this stage: "a,,b," gives "a", "", "b" and "". Dropping them is left
  // to the callers.
  for (const char* p = list;;) {
    const char* comma = std::strchr(p, ',');
    const char* end = comma ? comma : p + std::strlen(p);
    out.emplace_back(p, end);
    if (!comma) break;
    p = comma + 1;
  }
  return out;
}

// The normalized items of a media list (trimmed, lower case), without the
// empty ones and without repeats: the keys of one "content" object.
std::vector<std::string> mediaKeys(const char* list) {
  std::vector<std::string> out;
  for (const std::string& item : items(list)) {
    // Normalizing comes before the comparison, so " Application/JSON ,application/json,," ends as
    // the single key "application/json".
    std::string key = lower(trimmed(item.data(), item.data() + item.size()));
    if (key.empty()) continue;
    bool seen = false;
    for (const std::string& k : out) seen = seen || k == key;
    if (!seen) out.push_back(std::move(key));
  }
  return out;
}

const char* mediaList(const FTI& type, bool produce) {
  // The type's own media attribute wins over the default of its direction. The result is still a
  // raw list that may hold several items, so callers split it.
  const char* list = type.getWSNamedParamAttribute(FTI::WS_Media);
  if (list) return list;
  return produce ? type.getWSDefaultProduceMedia() : type.getWSDefaultConsumeMedia();
}

// "/" between two pieces of a path key unless one of them brings it.
void appendPath(std::string& key, const char* piece) {
  // An absent version, resource base or operation path adds nothing, not even a slash.
  if (!piece || !*piece) return;
  // One slash joins two pieces: "/2" and "users" give "/2/users", and "/2/" and "/users" give the
  // same because the second slash is dropped. An empty key takes the first branch too, so a key
  // that is not empty starts with a slash.
  if (key.empty() || key.back() != '/') {
    if (*piece != '/') key += '/';
  } else if (*piece == '/') {
    piece++;
  }
  key += piece;
}

// The declared error variable of that name (without regard to case) and the
// name it is declared under; false when the resource declares none.
bool findErrorVariable(const WSRestResource* resource, const char* name, const std::string*& declared,
                       FieldInterface*& variable) {
  if (!resource || !name) return false;
  for (auto it = resource->getErrorVariableBegin(); it != resource->getErrorVariableEnd(); ++it) {
    if (strcasecmp(it->first.c_str(), name) == 0) {
      // Both results point into the resource's own table and are left untouched when nothing
      // matches, so they may be read only after a true return.
      declared = &it->first;
      variable = it->second;
      return true;
    }
  }
  return false;
}

// The name of an error variable's response component.
std::string responseName(const std::string& declared, const FieldInterface* variable) {
  // A WS_Name attribute replaces the declared name. The "$ref" in genErrorResponses and the key in
  // genComponentErrorResponsesSchema both come through here, so a change to the naming belongs in
  // this function, or the two stop matching.
  const char* wsname = variable ? variable->getTypeInterface().getWSNamedParamAttribute(FTI::WS_Name) : nullptr;
  return wsname ? wsname : declared;
}

// The last part of each prefix has to equal the member name genComponents gives that section,
// "schemas" or "responses".
const char* kComponentSchemas = "#/components/schemas/";
const char* kComponentResponses = "#/components/responses/";

}  // namespace

// ---- The document, paths and parameters

WSRestYAML3Generator::WSRestYAML3Generator(const WSRestService& s, const char* url, bool json)
    : baseUrl(url), service(s), asJson(json) {
  // The components are written into writers of their own and pasted later as finished bytes, so
  // all three writers must be of the same output kind.
  if (json) {
    documentWriter = new WSRestJSONWriter();
    schemasWriter = new WSRestJSONWriter();
    responsesWriter = new WSRestJSONWriter();
  } else {
    // The components are pasted under "components", whose members stand at 2.
    documentWriter = new WSRestYAMLWriter(0);
    schemasWriter = new WSRestYAMLWriter(4);
    responsesWriter = new WSRestYAMLWriter(4);
  }
  // The gen methods write to whatever currentWriter points at. The two component generators
  // redirect it for a while and must set it back.
  currentWriter = documentWriter;
}

// These three writers belong to the generator. The info writers that genMetadata gets from the
// service are not deleted here.
WSRestYAML3Generator::~WSRestYAML3Generator() {
  delete documentWriter;
  delete schemasWriter;
  delete responsesWriter;
}

// The returned bytes lie in documentWriter's buffer, so they must be used or copied before the
// generator is destroyed.
const unsigned char* WSRestYAML3Generator::generate(unsigned& length) {
  const char* scope = service.getScope();
  currentWriter = documentWriter;
  documentWriter->startWriter();
  genMetadata();
  genServer();
  genPaths();
  genComponents();
  // This writes through currentWriter, so it relies on genComponents having left that at
  // documentWriter.
  if (scope) genSecurity(scope);
  documentWriter->endWriter();
  return documentWriter->getBuffer(length);
}

// The location is accepted only when it equals a whole entry of the allowed list, case included,
// once the blanks around the entry are removed. For the list "x, y" the location "y" is returned,
// while "Y" or "y/" gives requestUrl. A null list or an empty location gives requestUrl as well.
const char* WSRestYAML3Generator::SelectServerUrl(const char* location, const char* requestUrl, const char* allowed) {
  if (!location) return requestUrl;
  for (const std::string& item : items(allowed)) {
    std::string base = trimmed(item.data(), item.data() + item.size());
    if (!base.empty() && base == location) return location;
  }
  return requestUrl;
}

void WSRestYAML3Generator::genMetadata() {
  WSRestWriter* w = currentWriter;
  w->setName("openapi", 0);
  w->setValue("3.0.0", false);
  // addWriter pastes bytes as they are, so the info record has to come from the writer that
  // matches the output kind.
  WSRestWriter* info = asJson ? static_cast<WSRestWriter*>(service.getInfoJSON())
                              : static_cast<WSRestWriter*>(service.getInfoYAML());
  // Stays 0 when the service has no info writer, which leads to the fallback below.
  unsigned n = 0;
  const unsigned char* text = info ? info->getBuffer(n) : nullptr;
  // A JSON info record whose members are all NULL is "{}": "info" needs a
  // title and a version, so it gets the fallback as in YAML.
  bool empty = n == 0 || (asJson && std::string(reinterpret_cast<const char*>(text), n).find(':') == std::string::npos);
  if (!empty) {
    w->addWriter("info", info);
    return;
  }
  w->setName("info", 0);
  w->startObject();
  w->setName("title", 0);
  w->setValue(service.getName(), false);
  w->setName("version", 0);
  w->setValue("undefined", false);
  w->endObject();
}

void WSRestYAML3Generator::genServer() {
  WSRestWriter* w = currentWriter;
  w->setName("servers", 0);
  w->startArray();
  w->startObject();
  w->setName("url", 0);
  // A null base URL becomes an empty string, so the single server entry keeps its "url" member.
  w->setReference(baseUrl ? baseUrl : "", nullptr);
  w->endObject();
  w->endArray();
}

// In OpenAPI a path is one object with a member for each method, so the operations are grouped by
// key first. Writing them as they are met would repeat a key when, say, a get and a put share a
// path.
void WSRestYAML3Generator::genPaths() {
  // Key -> operations, keys in order of first insertion.
  std::vector<std::pair<std::string, std::vector<WSRestOperation*>>> groups;
  std::unordered_map<std::string, size_t> index;
  const char* version = service.getVersion();
  bool uri = service.getServiceVerMode() == WSRestService::VERSION_URI;
  auto add = [&](const char* resourceBase, WSRestOperation* op) {
    // Pieces are joined with "/", so "users" under version 2 is /2/users, and
    // "getUser" and "/getUser" are one key.
    std::string key;
    // The version becomes a path piece only in URI mode. In header and query mode it is a
    // parameter, written by genParamVersion.
    if (uri && version) appendPath(key, version);
    appendPath(key, resourceBase);
    appendPath(key, op->getPath());
    if (key.empty()) key = "/";
    // groups.size() is the position the new group is about to take, so the push_back has to follow
    // before groups changes in another way. For a known key emplace changes nothing and returns
    // the stored position.
    auto [it, inserted] = index.emplace(key, groups.size());
    if (inserted) groups.push_back({key, {}});
    groups[it->second].second.push_back(op);
  };
  if (service.isComposition()) {
    const auto& comp = static_cast<const WSRestResourceComposition&>(service);
    for (auto r = comp.getResourceBegin(); r != comp.getResourceEnd(); ++r) {
      // In a composition the resource name is a piece of the path: resource "users" with the
      // operation path "/list" gives "/users/list". A single resource passes no base below.
      std::string base = std::string("/") + (*r)->getName();
      for (unsigned i = 0; i < (*r)->getOperationCount(); i++) add(base.c_str(), (*r)->getOperation(i));
    }
  } else {
    const auto& res = static_cast<const WSRestResource&>(service);
    for (unsigned i = 0; i < res.getOperationCount(); i++) add(nullptr, res.getOperation(i));
  }

  int mode = service.getServiceVerMode();
  // Operation ids are unique in a document: a function name already used by
  // another resource of a composition is qualified by its module name.
  std::set<std::string> ids;
  WSRestWriter* w = currentWriter;
  w->setName("paths", 0);
  w->startObject();
  for (auto& [key, ops] : groups) {
    w->setName(key.c_str(), 0);
    w->startObject();
    for (WSRestOperation* op : ops) {
      // OpenAPI names the members of a path item in lower case. An operation without a method is
      // described as a get.
      std::string method = lower(op->getMethod() ? op->getMethod() : "get");
      w->setName(method.c_str(), 0);
      w->startObject();
      if (const char* d = op->getDescription()) {
        w->setName("description", 0);
        w->setValue(d, false);
      }
      std::string id = op->getName() ? op->getName() : "";
      // When the resources users and orders both have a function "list", the one met first stays
      // "list" and the later becomes "orders.list". Which one keeps the short form therefore
      // depends on the order of the groups.
      if (!ids.insert(id).second && op->getResource()) {
        id = std::string(op->getResource()->getName()) + "." + id;
        ids.insert(id);
      }
      w->setName("operationId", 0);
      w->setValue(id.c_str(), false);
      // In header and query mode the list is written even for an operation without inputs, because
      // the version itself is a parameter. In the other modes it is written only when there is an
      // input outside the body.
      if (mode == WSRestService::VERSION_HEADER || mode == WSRestService::VERSION_QUERY)
        genParameters(op, version);
      else if (op->getQueryCount() > 0 || op->getTemplateCount() > 0 || op->getHeaderCount() > 0 ||
               op->getCookieCount() > 0)
        genParameters(op, nullptr);
      if (op->getBodyInputCount() > 0) genRequestBody(op);
      // Both branches write a "responses" object, which OpenAPI requires of every operation.
      if (op->getFunction().getNbOutputParameters() < 1)
        genNoResponse(op);
      else
        genResponse(op);
      if (const char* scope = op->getSecurityScope()) genSecurity(scope);
      w->endObject();
    }
    w->endObject();
  }
  w->endObject();
}

void WSRestYAML3Generator::genParameters(WSRestOperation* op, const char* version) {
  WSRestWriter* w = currentWriter;
  w->setName("parameters", 0);
  w->startArray();
  if (version) genParamVersion(version);
  for (unsigned i = 0; i < op->getInputCount(); i++) {
    const char* name = nullptr;
    FTI t = op->getInputType(i, name);
    // The first matching attribute decides, so an input appears once at most. An input with none
    // of the four is skipped here; body inputs are handled by genRequestBody.
    if (t.hasWSParamAttribute(FTI::WS_Param))
      genParamTemplate(name, t);
    else if (t.hasWSParamAttribute(FTI::WS_Query))
      genParamQuery(name, t);
    else if (t.hasWSParamAttribute(FTI::WS_Cookie))
      genParamCookie(name, t);
    else if (t.hasWSParamAttribute(FTI::WS_Header))
      genParamHeader(name, t);
  }
  w->endArray();
}

void WSRestYAML3Generator::genParamVersion(const char* version) {
  WSRestWriter* w = currentWriter;
  w->startObject();
  w->setName("in", 0);
  w->setValue(service.getServiceVerMode() == WSRestService::VERSION_HEADER ? "header" : "query", false);
  w->setName("name", 0);
  w->setValue("api-version", false);
  w->setName("required", 0);
  w->setBooleanValue(true);
  w->setName("schema", 0);
  w->startObject();
  w->setName("type", 0);
  w->setValue("string", false);
  // An enum of one item ties the parameter to the very version this document describes.
  w->setName("enum", 0);
  w->startArray();
  // Always a string: a plain 1.0 would read back as a number in YAML.
  w->setReference(version, nullptr);
  w->endArray();
  w->endObject();
  w->endObject();
}

void WSRestYAML3Generator::genParam(const char* in, const char* name, const FTI& type, bool required) {
  WSRestWriter* w = currentWriter;
  w->startObject();
  w->setName("in", 0);
  w->setValue(in, false);
  w->setName("name", 0);
  w->setValue(name, false);
  if (const char* d = type.getWSNamedParamAttribute(FTI::WS_Description)) {
    w->setName("description", 0);
    w->setValue(d, false);
  }
  w->setName("required", 0);
  w->setBooleanValue(required);
  // Parameter schemas are written inline and never as a "$ref". With xml false the name has no
  // effect on the schema.
  genSchema(type, name, false);
  w->endObject();
}

// OpenAPI demands that path parameters are required, so WS_Optional is not looked at here.
void WSRestYAML3Generator::genParamTemplate(const char* name, const FTI& type) { genParam("path", name, type, true); }

void WSRestYAML3Generator::genParamQuery(const char* name, const FTI& type) {
  // Query, header and cookie parameters share one rule: required unless marked WS_Optional.
  genParam("query", name, type, !type.hasWSParamAttribute(FTI::WS_Optional));
}

void WSRestYAML3Generator::genParamHeader(const char* name, const FTI& type) {
  genParam("header", name, type, !type.hasWSParamAttribute(FTI::WS_Optional));
}

void WSRestYAML3Generator::genParamCookie(const char* name, const FTI& type) {
  genParam("cookie", name, type, !type.hasWSParamAttribute(FTI::WS_Optional));
}

// ---- Request bodies, responses, errors and security

// One "content" member per media item of the type, each with its schema.
void WSRestYAML3Generator::genMediaContent(const FTI& type, const char* name, bool produce, bool asResponseObject) {
  WSRestWriter* w = currentWriter;
  w->setName("content", 0);
  w->startObject();
  // Each media item gets a schema of its own, because the XML form is inline with "xml" objects
  // while the JSON form may be a reference.
  for (const std::string& key : mediaKeys(mediaList(type, produce))) {
    // The keys are already in lower case, so this finds "application/xml" as well as
    // "application/soap+xml". Anything else, "text/plain" included, gets the form without "xml"
    // objects.
    bool xml = key.find("xml") != std::string::npos;
    w->setName(key.c_str(), 0);
    // Both branches write the same shape, an object with one "schema" member.
    if (asResponseObject) {
      genResponseObject(name, type, xml);
    } else {
      w->startObject();
      w->setName("schema", 0);
      genSchemaRef(type, name, xml);
      w->endObject();
    }
  }
  w->endObject();
}

// "content" with one "multipart/form-data" member over the body inputs or outputs.
void WSRestYAML3Generator::genMultipart(WSRestOperation* op, bool produce) {
  WSRestWriter* w = currentWriter;
  unsigned count = produce ? op->getBodyOutputCount() : op->getBodyInputCount();
  // Picks the input or output accessor, so both loops below ask for the same part by the same
  // index and get the same name.
  auto part = [&](unsigned i, const char*& name) {
    return produce ? op->getProduceMediaFieldType(i, name) : op->getConsumeMediaFieldType(i, name);
  };
  w->setName("content", 0);
  w->startObject();
  w->setName("multipart/form-data", 0);
  w->startObject();
  w->setName("schema", 0);
  w->startObject();
  w->setName("type", 0);
  w->setValue("object", false);
  w->setName("properties", 0);
  w->startObject();
  for (unsigned i = 0; i < count; i++) {
    const char* name = nullptr;
    FTI t = part(i, name);
    // A part has one schema however many media items it lists, so a single item containing "xml"
    // selects the XML form for the whole part.
    bool xml = false;
    for (const std::string& item : items(mediaList(t, produce))) xml = xml || item.find("xml") != std::string::npos;
    w->setName(name, 0);
    genSchemaRef(t, name, xml);
  }
  w->endObject();
  w->endObject();
  // The keys under "encoding" must repeat the names under "properties", since OpenAPI ties the two
  // together by name.
  w->setName("encoding", 0);
  w->startObject();
  for (unsigned i = 0; i < count; i++) {
    const char* name = nullptr;
    FTI t = part(i, name);
    w->setName(name, 0);
    w->startObject();
    w->setName("contentType", 0);
    // contentType may be a comma-separated list in OpenAPI, so the attribute is written as one
    // string and not split into items.
    if (const char* media = t.getWSNamedParamAttribute(FTI::WS_Media))
      w->setValue(lower(trimmed(media, media + std::strlen(media))).c_str(), false);
    else
      w->setValue(produce ? t.getWSDefaultProduceMedia() : t.getWSDefaultConsumeMedia(), false);
    w->endObject();
  }
  w->endObject();
  w->endObject();
  w->endObject();
}

void WSRestYAML3Generator::genRequestBody(WSRestOperation* op) {
  WSRestWriter* w = currentWriter;
  // Needs at least one body input, which genPaths checks before the call. With zero, count - 1
  // below would wrap around, as it is unsigned.
  unsigned count = op->getBodyInputCount();
  const char* name = nullptr;
  FTI first = op->getConsumeMediaFieldType(0, name);
  w->setName("requestBody", 0);
  w->startObject();
  // The first body input decides for the whole body. Leaving the member out means false, the
  // OpenAPI default.
  if (!first.hasWSParamAttribute(FTI::WS_Optional)) {
    w->setName("required", 0);
    w->setBooleanValue(true);
  }
  if (count == 1)
    genMediaContent(first, name, false, false);
  else
    genMultipart(op, false);
  const char* unused = nullptr;
  // The description comes from the last body input, which with a single input is the same one as
  // first.
  FTI last = op->getConsumeMediaFieldType(count - 1, unused);
  if (const char* d = last.getWSNamedParamAttribute(FTI::WS_Description)) {
    w->setName("description", 0);
    w->setValue(d, false);
  }
  w->endObject();
}

void WSRestYAML3Generator::genResponse(WSRestOperation* op) {
  WSRestWriter* w = currentWriter;
  char code[16];
  // Status codes are member names, so they are written as text. Sixteen bytes hold any 32-bit int:
  // the longest, -2147483648, takes 11 characters and the terminator.
  std::snprintf(code, sizeof code, "%d", op->getSuccessCode());
  unsigned bodies = op->getBodyOutputCount();
  const char* name = nullptr;
  // An operation may return headers only. Then bodies is 0, the type stays Null and is not
  // queried, and no "content" is written.
  FTI first = bodies ? op->getProduceMediaFieldType(0, name) : FTI::Null;
  const char* description = bodies ? first.getWSNamedParamAttribute(FTI::WS_Description) : nullptr;
  w->setName("responses", 0);
  w->startObject();
  w->setName(code, 0);
  w->startObject();
  w->setName("description", 0);
  // OpenAPI requires a description in a response, so the success text steps in when the first body
  // output has none.
  w->setValue(description ? description : op->getSuccessText(), false);
  if (op->getHeaderOutputCount() > 0) genResponseHeaders(op);
  if (bodies >= 2)
    genMultipart(op, true);
  else if (bodies == 1)
    genMediaContent(first, name, true, true);
  w->endObject();
  // Error responses are further members of the "responses" object that holds the success code, so
  // they must come before it is closed.
  genErrorResponses(op);
  w->endObject();
}

void WSRestYAML3Generator::genResponseObject(const char* name, const FTI& type, bool xml) {
  WSRestWriter* w = currentWriter;
  w->startObject();
  w->setName("schema", 0);
  genSchemaRef(type, name, xml);
  w->endObject();
}

void WSRestYAML3Generator::genResponseHeaders(WSRestOperation* op) {
  WSRestWriter* w = currentWriter;
  w->setName("headers", 0);
  w->startObject();
  // Header and body outputs share one list of returned types, so all of them are walked and those
  // marked WS_Header are picked.
  int n = op->getFunction().getNbReturnedTypes();
  for (int i = 0; i < n; i++) {
    const char* name = nullptr;
    FTI t = op->getOutputType(static_cast<unsigned>(i), name);
    if (t.hasWSParamAttribute(FTI::WS_Header)) genResponseHeader(name, t);
  }
  w->endObject();
}

void WSRestYAML3Generator::genResponseHeader(const char* name, const FTI& type) {
  WSRestWriter* w = currentWriter;
  // An OpenAPI header object has no "in" or "name" member; the key carries the name. That is why
  // genParam is not used for it.
  w->setName(name, 0);
  w->startObject();
  genSchema(type, name, false);
  if (const char* d = type.getWSNamedParamAttribute(FTI::WS_Description)) {
    w->setName("description", 0);
    w->setValue(d, false);
  }
  w->endObject();
}

void WSRestYAML3Generator::genNoResponse(WSRestOperation* op) {
  WSRestWriter* w = currentWriter;
  char code[16];
  std::snprintf(code, sizeof code, "%d", op->getSuccessCode());
  w->setName("responses", 0);
  w->startObject();
  w->setName(code, 0);
  w->startObject();
  // Without output parameters the success response is its description alone, with neither headers
  // nor content.
  w->setName("description", 0);
  w->setValue(op->getSuccessText(), false);
  w->endObject();
  genErrorResponses(op);
  w->endObject();
}

// Expects the caller to have the "responses" object open and adds one member to it for each
// definition.
void WSRestYAML3Generator::genErrorResponses(WSRestOperation* op) {
  WSRestWriter* w = currentWriter;
  for (unsigned i = 0;; i++) {
    int code = 0;
    const char* description = nullptr;
    const char* variableName = nullptr;
    // There is no count to ask for; the first index without a definition ends the loop.
    if (!op->getErrorDefinition(i, code, description, variableName)) break;
    char text[16];
    std::snprintf(text, sizeof text, "%d", code);
    w->setName(text, 0);
    w->startObject();
    const std::string* declared = nullptr;
    FieldInterface* variable = nullptr;
    // A variable the resource does not declare has no component to refer
    // to: the definition is written as one without a variable.
    if (variableName && findErrorVariable(op->getResource(), variableName, declared, variable)) {
      // OpenAPI ignores members placed beside a "$ref", so the definition's own description is not
      // written here. The component carries one.
      w->setName("$ref", 0);
      w->setReference(kComponentResponses, responseName(*declared, variable).c_str());
    } else {
      w->setName("description", 0);
      w->setValue(description ? description : "No description", false);
    }
    w->endObject();
  }
}

void WSRestYAML3Generator::genComponentErrorResponses() {
  // The writer has to be started, filled and ended before genComponents pastes its bytes into the
  // document.
  responsesWriter->startWriter();
  currentWriter = responsesWriter;
  if (service.isComposition()) {
    const auto& comp = static_cast<const WSRestResourceComposition&>(service);
    for (auto r = comp.getResourceBegin(); r != comp.getResourceEnd(); ++r) genComponentErrorResponsesSchema(*r);
  } else {
    genComponentErrorResponsesSchema(static_cast<const WSRestResource*>(&service));
  }
  // Later calls such as genComponentSecurityScheme must write into the document again, so the
  // redirection ends here.
  currentWriter = documentWriter;
  responsesWriter->endWriter();
}

void WSRestYAML3Generator::genComponentErrorResponsesSchema(const WSRestResource* resource) {
  WSRestWriter* w = currentWriter;
  // Resources of a composition may declare the same response name: the
  // first declaration is the component (a key is written once).
  std::set<std::string> written;
  // Each resource is a separate call with a fresh set, so the names of the resources ahead of it
  // are gathered again. If users and orders both declare "NotFound", the call for orders finds the
  // name taken and skips it. The loop stops at the resource itself.
  if (service.isComposition()) {
    const auto& comp = static_cast<const WSRestResourceComposition&>(service);
    for (auto r = comp.getResourceBegin(); r != comp.getResourceEnd() && *r != resource; ++r)
      for (auto it = (*r)->getErrorVariableBegin(); it != (*r)->getErrorVariableEnd(); ++it)
        written.insert(responseName(it->first, it->second));
  }
  for (auto it = resource->getErrorVariableBegin(); it != resource->getErrorVariableEnd(); ++it) {
    std::string name = responseName(it->first, it->second);
    // This also catches two variables of one resource that share a name through WS_Name.
    if (!written.insert(name).second) continue;
    FTI type = it->second ? it->second->getTypeInterface() : FTI::Null;
    w->setName(name.c_str(), 0);
    w->startObject();
    // A response object needs a description.
    const char* description = type.getWSNamedParamAttribute(FTI::WS_Error);
    w->setName("description", 0);
    w->setValue(description ? description : "No description", false);
    // Error bodies are sent by the service, so the produce side supplies the default media.
    genMediaContent(type, name.c_str(), true, false);
    w->endObject();
  }
}

// Used for the whole document and for single operations: the members go into whichever object is
// open in currentWriter.
void WSRestYAML3Generator::genSecurity(const char* scope) {
  WSRestWriter* w = currentWriter;
  // The bearer scheme takes no scopes in a requirement: the requirement is
  // empty and the scopes are listed beside it.
  w->setName("security", 0);
  w->startArray();
  w->startObject();
  w->setName("bearerAuth", 0);
  w->startArray();
  w->endArray();
  w->endObject();
  w->endArray();
  // OpenAPI accepts additional members when their names begin with "x-". A scope text "read,
  // write" becomes two array items.
  w->setName("x-scopes", 0);
  w->startArray();
  for (const std::string& item : items(scope)) w->setValue(trimmed(item.data(), item.data() + item.size()).c_str(), false);
  w->endArray();
}

void WSRestYAML3Generator::genComponentSecurityScheme() {
  WSRestWriter* w = currentWriter;
  w->setName("securitySchemes", 0);
  w->startObject();
  // This name must be the one genSecurity writes in its requirement, or the requirement refers to
  // no scheme.
  w->setName("bearerAuth", 0);
  w->startObject();
  w->setName("type", 0);
  w->setValue("http", false);
  w->setName("scheme", 0);
  w->setValue("bearer", false);
  w->setName("bearerFormat", 0);
  w->setValue("JWT", false);
  w->endObject();
  w->endObject();
}

// ---- Schemas and components

bool WSRestYAML3Generator::usesSecurity() const { return service.hasSecurity() || service.getScope() != nullptr; }

void WSRestYAML3Generator::genComponents() {
  // The service's own scope refers to the scheme too, not only operations' scopes.
  bool security = usesSecurity();
  unsigned errors = service.getErrorVariableCount();
  bool schemas = service.getSchemaRegistry().getCount() > 0;
  // Without anything to hold, the "components" member is left out altogether.
  if (!errors && !security && !schemas) return;
  WSRestWriter* w = currentWriter;
  w->setName("components", 0);
  w->startObject();
  // Both generators run whether or not their section is wanted, and only a section with entries is
  // pasted below. They leave currentWriter at documentWriter, the writer w already holds.
  genComponentErrorResponses();
  genComponentSchemas();
  if (schemas) w->addWriter("schemas", schemasWriter);
  if (errors) w->addWriter("responses", responsesWriter);
  if (security) genComponentSecurityScheme();
  w->endObject();
}

void WSRestYAML3Generator::genComponentSchemas() {
  schemasWriter->startWriter();
  currentWriter = schemasWriter;
  const WSRestSchemaRegistry& registry = service.getSchemaRegistry();
  for (unsigned i = 0; i < registry.getCount(); i++) {
    const char* name = registry.getName(i);
    schemasWriter->setName(name, 0);
    schemasWriter->startObject();
    // genType writes the definition itself. genSchemaRef would find the type registered and write
    // a reference from the component to itself. Record members still go through genSchemaRef, so
    // registered types nested in them become references. xml is false because XML bodies do not
    // use these components.
    genType(registry.getType(i), name, false);
    schemasWriter->endObject();
  }
  currentWriter = documentWriter;
  schemasWriter->endWriter();
}

// For parameters and response headers: the type is written out in place, without asking the
// registry.
void WSRestYAML3Generator::genSchema(const FTI& type, const char* name, bool xml) {
  WSRestWriter* w = currentWriter;
  w->setName("schema", 0);
  w->startObject();
  genType(type, name, xml);
  w->endObject();
}

// Writes one complete schema object, braces included. There are three cases: XML is always inline,
// a JSON dynamic array is described in place with its element type looked up, and any other JSON
// type is looked up itself.
void WSRestYAML3Generator::genSchemaRef(const FTI& type, const char* name, bool xml) {
  WSRestWriter* w = currentWriter;
  w->startObject();
  if (xml) {
    // XML schemas are not referenced, because the registered components carry no "xml" objects and
    // names and attributes would be lost.
    genType(type, name, true);
    // genType has written the "xml" object when it had a name: one only.
    if (!name) genXmlType(type, nullptr, type.getXMLNamedAttribute(FTI::XML_Name, nullptr));
  } else if (type.getType() == FTI::TYPE_DYNAMIC_ARRAY) {
    w->setName("type", 0);
    w->setValue("array", false);
    w->setName("items", 0);
    ArrayInterface a = type.getArrayInterface();
    FTI element = a.getTypeInterfaceWithDim();
    // For two or more dimensions the call repeats for the element type, which nests one "items" in
    // another. It opens its own object, so only the other branch opens one here.
    if (a.getDimension() >= 2) {
      genSchemaRef(element, name, false);
    } else {
      w->startObject();
      // A clone is looked up through the type it was cloned from. A type without a name is not
      // looked up and is written inline.
      FTI t = element.getCloneOf() != FTI::Null ? element.getCloneOf() : element;
      const char* registered = name;
      if (t.getName() && service.hasSchemaType(t, registered)) {
        w->setName("$ref", 0);
        w->setReference(kComponentSchemas, registered);
      } else {
        genType(element, name, false);
      }
      w->endObject();
    }
  } else {
    FTI t = type.getCloneOf() != FTI::Null ? type.getCloneOf() : type;
    const char* registered = name;
    if (t.getName() && service.hasSchemaType(t, registered)) {
      w->setName("$ref", 0);
      w->setReference(kComponentSchemas, registered);
    } else {
      genType(t, name, false);
    }
  }
  w->endObject();
}

namespace {

// "-1", "1" followed by n zeros; "0.", f - 1 zeros and "1".
std::string power(const char* lead, int zeros) { return lead + std::string(static_cast<size_t>(zeros), '0'); }

}  // namespace

// Writes the members of a schema into an object the caller has already opened and will close. It
// does not open that object itself, so it must not be called where a value is expected.
void WSRestYAML3Generator::genType(const FTI& type, const char* name, bool xml) {
  WSRestWriter* w = currentWriter;
  const char* ns = xml ? type.getXMLNamedAttribute(FTI::XML_Namespace, nullptr) : nullptr;
  auto member = [&](const char* n, const char* v) {
    w->setName(n, 0);
    w->setValue(v, false);
  };
  // Numbers go out as text because the double overload prints with "%f": six decimals would turn a
  // multipleOf of 0.00000001 into zero, and bounds of many digits would lose precision.
  auto raw = [&](const char* n, const std::string& v) {
    w->setName(n, 0);
    w->setValue(v.c_str(), true);
  };
  auto flag = [&](const char* n) {
    w->setName(n, 0);
    w->setBooleanValue(true);
  };
  switch (type.getType()) {
    // OpenAPI defines integer formats for 32 and 64 bits only, so the smaller types get none.
    case FTI::TYPE_SMALLINT:
    case FTI::TYPE_TINYINT: member("type", "integer"); break;
    case FTI::TYPE_INTEGER: member("type", "integer"); member("format", "int32"); break;
    case FTI::TYPE_BIGINT: member("type", "integer"); member("format", "int64"); break;
    case FTI::TYPE_SMALLFLOAT: member("type", "number"); member("format", "float"); break;
    case FTI::TYPE_FLOAT: member("type", "number"); member("format", "double"); break;
    case FTI::TYPE_DECIMAL:
    case FTI::TYPE_MONEY: {
      member("type", "number");
      int f = type.getDecimalFractionPrecision();
      int p = type.getDecimalTotalPrecision();
      // A negative fraction precision means no fixed number of decimals, so neither a step nor
      // bounds are written.
      if (f < 0) break;
      // With f = 2 this is "0.", one zero and "1", so 0.01; with f = 1 it is 0.1. Zero is handled
      // apart because f - 1 would be negative.
      raw("multipleOf", f == 0 ? std::string("1") : power("0.", f - 1) + "1");
      if (p > 0) {
        // The digits left of the decimal point. For p = 5 and f = 2, n is 3 and the bounds are
        // -1000 and 1000, both excluded, so the largest value is 999.99.
        int n = p - f;
        raw("minimum", power("-1", n));
        // In OpenAPI 3.0 this is a boolean that qualifies "minimum", not a bound of its own as in
        // later JSON Schema.
        flag("exclusiveMinimum");
        raw("maximum", power("1", n));
        flag("exclusiveMaximum");
      }
      break;
    }
    case FTI::TYPE_DATE: member("type", "string"); member("format", "date"); break;
    case FTI::TYPE_DATETIME: member("type", "string"); member("format", "date-time"); break;
    case FTI::TYPE_INTERVAL:
    case FTI::TYPE_CHAR:
    case FTI::TYPE_TEXT: member("type", "string"); break;
    case FTI::TYPE_VARCHAR:
      member("type", "string");
      w->setName("maxLength", 0);
      w->setValue(type.getCharLength());
      break;
    case FTI::TYPE_STRING:
      member("type", "string");
      if (type.getWSNamedParamAttribute(FTI::WS_Attachment)) {
        // An attachment is a file part: never an "xml" object.
        member("format", "binary");
        return;
      }
      break;
    case FTI::TYPE_BYTE: member("type", "string"); member("format", "binary"); break;
    case FTI::TYPE_BOOLEAN: member("type", "boolean"); break;
    case FTI::TYPE_RECORD: {
      member("type", "object");
      // The oneOf attribute may stand on the type or on the type it was cloned from, so both are
      // asked.
      FTI source = type.getCloneOf() != FTI::Null ? type.getCloneOf() : type;
      if (NWXLib::_jsonSchema == 1 && (type.hasJSONSchemaAttribute(FTI::JSON_SchemaOneOf) ||
                                        source.hasJSONSchemaAttribute(FTI::JSON_SchemaOneOf))) {
        genOneOfType(type, xml);
        // Leaves the switch only, so the record still gets its "xml" object at the end of the
        // method.
        break;
      }
      w->setName("properties", 0);
      w->startObject();
      MemberInterface members = type.getMemberInterface();
      for (int i = 0; i < type.getDimension(); i++) {
        FTI t = members.getTypeInterface(i);
        // The test comes before setName, so a skipped member leaves no name without a value.
        if (t.hasAttribute(FTI::XML_Selector)) continue;
        const char* jsonName = t.getWSNamedParamAttribute(FTI::JSON_Name);
        w->setName(jsonName ? jsonName : members.getName(i), 0);
        // The null name means that in XML a member gets a "name" only from its XML_Name attribute,
        // which genSchemaRef reads.
        genSchemaRef(t, nullptr, xml);
      }
      w->endObject();
      break;
    }
    case FTI::TYPE_DYNAMIC_ARRAY:
    case FTI::TYPE_STATIC_ARRAY: {
      // A static ARRAY is described as the array it is written as, of at
      // most its declared number of elements.
      ArrayInterface a = type.getArrayInterface();
      bool isStatic = type.getType() == FTI::TYPE_STATIC_ARRAY;
      FTI element = isStatic ? a.getTypeInterfaceWithDim() : a.getTypeInterface();
      // An element without an XML_Name is called "element". The name matters only in XML, where
      // genType puts it into the "xml" object of the items.
      const char* elementName = element.getXMLNamedAttribute(FTI::XML_Name, "element");
      member("type", "array");
      w->setName("items", 0);
      w->startObject();
      genType(element, elementName, xml);
      w->endObject();
      if (isStatic) {
        w->setName("maxItems", 0);
        w->setValue(a.getNbElements(1));
      }
      break;
    }
    case FTI::TYPE_OBJECT:
      member("type", "object");
      // An empty schema accepts anything, so the object may have members of any name and type.
      w->setName("additionalProperties", 0);
      w->startObject();
      w->endObject();
      break;
    case FTI::TYPE_DICTIONARY:
      member("type", "object");
      w->setName("additionalProperties", 0);
      w->startObject();
      // The keys are free and only the type of the values is described. Without a name the values
      // get no "xml" object of their own from this call.
      genType(type.getDictInterface().getTypeInterface(), nullptr, xml);
      w->endObject();
      break;
    default:
      // No 4GL type is left; a descriptor of another code is any text.
      member("type", "string");
      break;
  }
  // Calls without a name leave the "xml" object to genSchemaRef, so it is written once at most.
  if (xml && name) genXmlType(type, ns, name);
}

// Each alternative is an object of exactly one property: "required" demands it and
// "additionalProperties" false bars others. For members a and b, an object with only a matches the
// first alternative and no other, as oneOf requires.
void WSRestYAML3Generator::genOneOfType(const FTI& type, bool xml) {
  WSRestWriter* w = currentWriter;
  w->setName("oneOf", 0);
  w->startArray();
  MemberInterface members = type.getMemberInterface();
  for (int i = 0; i < type.getDimension(); i++) {
    FTI t = members.getTypeInterface(i);
    // The selector member is not an alternative and gets no entry.
    if (t.hasJSONSchemaAttribute(FTI::JSON_SchemaSelector)) continue;
    const char* jsonName = t.getWSNamedParamAttribute(FTI::JSON_Name);
    const char* name = jsonName ? jsonName : members.getName(i);
    w->startObject();
    w->setName("type", 0);
    w->setValue("object", false);
    w->setName("properties", 0);
    w->startObject();
    w->setName(name, 0);
    genSchemaRef(t, nullptr, xml);
    w->endObject();
    w->setName("required", 0);
    w->startArray();
    w->setValue(name, false);
    w->endArray();
    w->setName("additionalProperties", 0);
    w->setBooleanValue(false);
    w->endObject();
  }
  w->endArray();
}

void WSRestYAML3Generator::genXmlType(const FTI& type, const char* namespaceDefault, const char* nameDefault) {
  const char* ns = type.getXMLNamedAttribute(FTI::XML_Namespace, namespaceDefault);
  const char* nm = type.getXMLNamedAttribute(FTI::XML_Name, nameDefault);
  bool attribute = type.getXMLNodeTypeAttribute(Literal) == FTI::Node_Attribute;
  // Returns before the name is written, so a type without XML attributes or a name gets no "xml"
  // member.
  if (!ns && !nm && !attribute) return;
  WSRestWriter* w = currentWriter;
  w->setName("xml", 0);
  w->startObject();
  // Tells the reader that the property is an XML attribute of its parent and not an element.
  if (attribute) {
    w->setName("attribute", 0);
    w->setBooleanValue(true);
  }
  if (namespaceDefault && ns) {
    w->setName("namespace", 0);
    w->setValue(ns, false);
  }
  if (nameDefault && nm) {
    w->setName("name", 0);
    w->setValue(nm, false);
  }
  w->endObject();
}

// ---- A record value (the info record)

void WSRestYAML3Generator::HelperGenerateRecord(WSRestWriter* w, const FieldInterface& value, bool topLevel) {
  // At top level the members go straight into what the writer has open; nested records bring their
  // own object.
  if (!topLevel) w->startObject();
  FTI type = value.getTypeInterface();
  MemberInterface members = type.getMemberInterface();
  int count = type.getDimension();
  for (int i = 0; i < count; i++) {
    View m{value.createRecordMember(i)};
    // Members that are NULL are left out before their name is written. A record of nothing but
    // NULLs thus yields no members, the case genMetadata answers with its fallback.
    if (m.f == FieldInterface::Null || m.f.isNull()) continue;
    const char* name = members.getName(i);
    FTI t = members.getTypeInterface(i);
    w->setName(name, 0);
    if (t.getType() == FTI::TYPE_RECORD) {
      HelperGenerateRecord(w, m.f, false);
    } else if (isArray(t)) {
      ArrayInterface a = t.getArrayInterface();
      // Arrays of several dimensions get their name and no value.
      if (a.getDimension() != 1) continue;
      // A static array has its declared size, while for a dynamic one the current size is asked of
      // the value.
      int n = t.getType() == FTI::TYPE_STATIC_ARRAY ? a.getNbElements(1) : m.f.getDynamicArrayNbElements(1);
      FTI element = a.getTypeInterfaceWithDim();
      w->startArray();
      for (int k = 0; k < n; k++) {
        View e{m.f.createArrayElement(k)};
        // An element that cannot be created is passed over, so the written array may be shorter
        // than n.
        if (e.f == FieldInterface::Null) continue;
        if (element.getType() == FTI::TYPE_RECORD)
          HelperGenerateRecord(w, e.f, false);
        else if (element.isSimpleType())
          w->setValue(e.f.getString(), false);
      }
      w->endArray();
    } else if (t.isSimpleType()) {
      const char* text = m.f.getString();
      // The version is written as a string whatever it looks like, as in genParamVersion. The test
      // is on the name alone, so it holds for a nested record's "version" too.
      if (std::strcmp(name, "version") == 0)
        w->setReference(text, nullptr);
      else
        w->setValue(text, false);
    }
  }
  if (!topLevel) w->endObject();
}

}  // namespace webservice
