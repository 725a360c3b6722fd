// REST operation: construction from the function's attributes, path,
// content-type and Accept matching, media-type patterns, the declared
// errors and the per-call variables.
#include "webservice/WSRestOperation.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "http/HTTPHelper.h"
#include "http/HTTPServerConnection.h"
#include "myStrUtil.h"
#include "webservice/WSRestPathResolver.h"
#include "webservice/WSServerEngines.h"

namespace webservice {

using FTI = FieldTypeInterface;
using transport::HTTPHelper;
using transport::HTTPValuatedHeaderList;

// ---- Statics

Vector<char*, StringContainer>& WSRestOperation::DefaultOutputNames() {
  static Vector<char*, StringContainer> names;
  return names;
}

WSRestOperation& WSRestOperation::openApiJSON() {
  static WSRestOperation marker;
  return marker;
}

const char* WSRestOperation::GetDefaultOutputName(unsigned index) {
  Vector<char*, StringContainer>& names = DefaultOutputNames();
  // The list grows only as far as the highest index asked for, so entry k is always "rvk": index 2
  // on an empty list appends rv0, rv1 and rv2. Ten digits plus "rv" and the terminator fit in 16
  // bytes.
  while (names.size() <= index) {
    char name[16];
    std::snprintf(name, sizeof name, "rv%u", names.size());
    char* copy = strdup(name);
    // A copy that the list did not take still belongs to this function, so it is freed here; free
    // accepts the null left by a failed strdup.
    if (!copy || !names.append(copy)) {
      std::free(copy);
      return nullptr;
    }
  }
  return names[index];
}

// ---- Construction

namespace {

// Indexed by verb - 1, so the order is fixed: verb 1 is GET, verb 4 is DELETE and verb 8 is PATCH.
// A verb outside 1 to 8 falls back to GET in the constructor.
const char* const kMethods[] = {HTTPHelper::GET,  HTTPHelper::PUT,     HTTPHelper::POST,  HTTPHelper::_DELETE,
                                HTTPHelper::HEAD, HTTPHelper::OPTIONS, HTTPHelper::TRACE, HTTPHelper::PATCH};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The decimal integer at the start of [from, to) after blanks and tabs; 0
// without digits. Kept within int.
int leadingCode(const char* from, const char* to) {
  while (from < to && isBlank(*from)) from++;
  bool negative = from < to && *from == '-';
  if (from < to && (*from == '-' || *from == '+')) from++;
  long long v = 0;
  // Digits stop being added once v reaches INT_MAX, which keeps the long long from overflowing on
  // long input. For "99999999999" v stops at 9999999999 after ten digits and is then clamped to
  // 2147483647.
  for (; from < to && *from >= '0' && *from <= '9'; from++)
    if (v < INT_MAX) v = v * 10 + (*from - '0');
  if (v > INT_MAX) v = INT_MAX;
  return static_cast<int>(negative ? -v : v);
}

// [from, to) with blanks and tabs trimmed, as a new text; null when empty.
char* trimmedCopy(const char* from, const char* to) {
  while (from < to && isBlank(*from)) from++;
  while (to > from && isBlank(to[-1])) to--;
  return from < to ? strndup(from, static_cast<size_t>(to - from)) : nullptr;
}

// Reason text for a success status declared without its own text; a code not listed here, 200
// included, reads "Success".
const char* reasonOf(int code) {
  switch (code) {
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 205: return "Reset Content";
    default: return "Success";
  }
}

}  // namespace

WSRestOperation::WSRestOperation() : method(HTTPHelper::GET) {}

WSRestOperation::WSRestOperation(int verb, const FunctionInterface& f, WSRestResource* r)
    : resource(r), method(verb >= 1 && verb <= 8 ? kMethods[verb - 1] : HTTPHelper::GET), function(f) {
  segments.reserve(16);
  bodyInputs.reserve(1);
  bodyOutputs.reserve(1);
  errors.reserve(16);
  inputFields.reserve(16);
  inputNames.reserve(16);
  outputFields.reserve(16);
  outputNames.reserve(16);

  if (const char* v = f.getWSAttribute(FunctionInterface::WS_Version)) version = v;

  // Path: no attribute gives the function's name; "/" gives no segment;
  // empty pieces are dropped.
  const char* path = f.getWSAttribute(FunctionInterface::WS_Path);
  // A missing attribute gives exactly one literal segment, the function's name, even if it is
  // empty. Segments are allocated in both branches because the destructor frees each one.
  if (!path) {
    const char* name = f.getName();
    segments.push_back(strdup(name ? name : ""));
  } else {
    // "/orders//{id}/" gives the two segments "orders" and "{id}". WSRestMatchRequest cuts the
    // request path by the same rule, so doubled or trailing slashes don't affect matching.
    for (const char* p = path; *p;) {
      const char* slash = std::strchr(p, '/');
      size_t n = slash ? static_cast<size_t>(slash - p) : std::strlen(p);
      if (n) segments.push_back(strndup(p, n));
      p += n + (slash ? 1 : 0);
    }
  }

  // Parameters by kind; any other parameter comes from the body.
  localTypes = f.getLocalVariableTypes();
  if (localTypes != MemberInterface::Null) {
    int n = f.getUnexplodedInputVariableCount();
    inputCount = n > 0 ? static_cast<unsigned>(n) : 0;
    // The kinds are tested in a fixed order and the first hit wins, so a parameter is counted
    // once. bodyInputs stores positions in the whole parameter list: for (path, query, body) it
    // holds 2, not 0.
    for (unsigned i = 0; i < inputCount; i++) {
      FTI t = localTypes.getTypeInterface(static_cast<int>(i));
      if (t.hasWSParamAttribute(FTI::WS_Param))
        templateCount++;
      else if (t.hasWSParamAttribute(FTI::WS_Query))
        queryCount++;
      else if (t.hasWSParamAttribute(FTI::WS_Cookie))
        cookieCount++;
      else if (t.hasWSParamAttribute(FTI::WS_Header))
        headerCount++;
      else
        bodyInputs.push_back(i);
    }
  }

  // Results: header results or body results; each position has its default name.
  int results = f.getNbReturnedTypes();
  for (int i = 0; i < results; i++) {
    if (f.getReturnedType(static_cast<unsigned>(i)).hasWSParamAttribute(FTI::WS_Header))
      headerOutputCount++;
    else
      bodyOutputs.push_back(static_cast<unsigned>(i));
    // Run for header results too, so that the number in a default name is the result's position:
    // with a header result first and a body result second, the body result is rv1.
    GetDefaultOutputName(static_cast<unsigned>(i));
  }

  // Success status.
  if (const char* rc = f.getWSAttribute(FunctionInterface::WS_RetCode)) {
    // "201:Made" gives status 201 with text "Made"; "201" alone takes "Created" from reasonOf;
    // "201:" keeps an empty text, since the colon decides.
    const char* colon = std::strchr(rc, ':');
    successCode = leadingCode(rc, colon ? colon : rc + std::strlen(rc));
    successText = colon ? colon + 1 : reasonOf(successCode);
  } else if (bodyOutputs.empty()) {
    // Reached only without a declared status, so an explicit code wins even when nothing is
    // returned in the body. Header results don't count as a body.
    successCode = 204;
    successText = "No Content";
  }

  // Declared errors: "code", "code:text" or "code:@variable", comma-separated,
  // a backslash making the next character literal.
  if (const char* throws = f.getWSAttribute(FunctionInterface::WS_Throws)) {
    // The tokenizer works on a writable cursor, so it gets a copy and the attribute text stays
    // intact for getErrorThrows.
    std::string copy(throws);
    char* cursor = copy.data();
    while (char* item = mystrtok2(&cursor, ',')) {
      char* colon = std::strchr(item, ':');
      char* end = item + std::strlen(item);
      // Traced on "404:Not here,500:@err": the first item gives code 404 with description "Not
      // here", the second gives code 500 with variable name "err". An item without a colon keeps
      // both pointers null, and only its first colon splits it.
      ErrorDefinition d{leadingCode(item, colon ? colon : end), nullptr, nullptr};
      if (colon) {
        char* rest = trimmedCopy(colon + 1, end);
        if (rest && rest[0] == '@') {
          // The name is copied again because a pointer past the '@' could not be passed to free
          // later; the trimmed text is then released at once. A lone "@" leaves the name null.
          d.variableName = rest[1] ? strdup(rest + 1) : nullptr;
          std::free(rest);
        } else {
          d.description = rest;
        }
      }
      errors.push_back(d);
    }
  }
}

WSRestOperation::~WSRestOperation() {
  // Segments and error texts come from strdup and strndup, so they are released with free, not
  // delete.
  for (char* s : segments) std::free(s);
  for (ErrorDefinition& d : errors) {
    std::free(d.description);
    std::free(d.variableName);
  }
}

// ---- Accessors

const char* WSRestOperation::getPath() const {
  const char* p = function.getWSAttribute(FunctionInterface::WS_Path);
  return p ? p : function.getName();
}
const char* WSRestOperation::getName() const { return function.getName(); }
const char* WSRestOperation::getSecurityScope() const { return function.getWSAttribute(FunctionInterface::WS_Scope); }
const char* WSRestOperation::getErrorThrows() const { return function.getWSAttribute(FunctionInterface::WS_Throws); }
const char* WSRestOperation::getDescription() const {
  return function.getWSAttribute(FunctionInterface::WS_Description);
}
const char* WSRestOperation::getVersion() const { return function.getWSAttribute(FunctionInterface::WS_Version); }

bool WSRestOperation::isTemplateParam(const char* name) const {
  if (!name) return false;
  size_t n = std::strlen(name);
  for (const char* s : segments)
    if (s[0] == '{' && std::strlen(s) == n + 2 && std::strncmp(s + 1, name, n) == 0 && s[n + 1] == '}') return true;
  return false;
}

FTI WSRestOperation::getInputType(unsigned i, const char*& name) const {
  name = nullptr;
  if (i >= inputCount) return FTI::Null;
  FTI t = localTypes.getTypeInterface(static_cast<int>(i));
  // A name declared on the type takes precedence over the variable's own name. The caller's name
  // is null only for a position out of range or when neither source has one.
  name = t.getWSNamedParamAttribute(FTI::WS_Name);
  if (!name) name = localTypes.getName(static_cast<int>(i));
  return t;
}

FTI WSRestOperation::getOutputType(unsigned i, const char*& name) const {
  name = nullptr;
  if (static_cast<int>(i) >= function.getNbReturnedTypes()) return FTI::Null;
  FTI t = function.getReturnedType(i);
  name = t.getWSNamedParamAttribute(FTI::WS_Name);
  if (!name) name = GetDefaultOutputName(i);
  return t;
}

FTI WSRestOperation::getConsumeMediaFieldType(unsigned i, const char*& name) const {
  name = nullptr;
  // Here i counts body inputs, not parameters: when bodyInputs holds 2, index 0 yields the type
  // and name of parameter 2.
  return i < bodyInputs.size() ? getInputType(bodyInputs[i], name) : FTI::Null;
}

FTI WSRestOperation::getProduceMediaFieldType(unsigned i, const char*& name) const {
  name = nullptr;
  return i < bodyOutputs.size() ? getOutputType(bodyOutputs[i], name) : FTI::Null;
}

bool WSRestOperation::getErrorDefinition(unsigned i, int& code, const char*& description,
                                         const char*& variableName) const {
  code = 0;
  description = variableName = nullptr;
  if (i >= errors.size()) return false;
  code = errors[i].code;
  description = errors[i].description;
  variableName = errors[i].variableName;
  return true;
}

bool WSRestOperation::findErrorDefinition(int code, const char*& description, const char*& variableName,
                                          FieldInterface& variable) const {
  description = variableName = nullptr;
  variable = FieldInterface::Null;
  // The first definition with the code wins when a code is declared twice. A true result doesn't
  // imply a variable: it stays Null when the definition names none or the operation has no
  // resource.
  for (const ErrorDefinition& d : errors) {
    if (d.code != code) continue;
    description = d.description;
    variableName = d.variableName;
    if (d.variableName && resource) variable = resource->getErrorVariableByQbxName(d.variableName);
    return true;
  }
  return false;
}

// ---- Media types

bool WSRestOperation::CheckMime(const char* list, const char* pattern) {
  if (!list || !pattern) return false;
  std::string entry;
  for (const char* p = list;;) {
    const char* comma = std::strchr(p, ',');
    const char* end = comma ? comma : p + std::strlen(p);
    // The search is bounded by the entry's end, so a semicolon in a later entry isn't taken for
    // this one. "text/html;q=0.5, text/plain" is compared as "text/html" and then "text/plain".
    const char* semi = static_cast<const char*>(std::memchr(p, ';', static_cast<size_t>(end - p)));
    const char* b = p;
    const char* e = semi ? semi : end;
    while (b < e && isBlank(*b)) b++;
    while (e > b && isBlank(e[-1])) e--;
    entry.assign(b, e);
    if (HTTPHelper::MatchMediaType(entry.c_str(), pattern)) return true;
    if (!comma) return false;
    p = comma + 1;
  }
}

namespace {

// Calls fn(item) for each trimmed, non-blank item of a comma-separated list
// until it answers true.
template <class Fn>
bool anyItem(const char* list, std::string& item, Fn fn) {
  if (!list) return false;
  for (const char* p = list;;) {
    const char* comma = std::strchr(p, ',');
    const char* b = p;
    const char* e = comma ? comma : p + std::strlen(p);
    while (b < e && isBlank(*b)) b++;
    while (e > b && isBlank(e[-1])) e--;
    if (b < e) {
      item.assign(b, e);
      // On success item still holds the accepted entry, which ComputeAcceptTypeMedia copies into
      // the media buffer.
      if (fn(item)) return true;
    }
    if (!comma) return false;
    p = comma + 1;
  }
}

void setMedia(VxmBuffer<char>& media, const std::string& item) {
  media.length = 0;
  for (char c : item) {
    char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    media.append(&l, 1);
  }
  // The terminator is stored but not counted: "text/plain" leaves length 10 with a zero byte after
  // it, so the buffer can also be read as a C string.
  media.append("", 1);
  media.length--;
}

}  // namespace

bool WSRestOperation::ComputeAcceptTypeMedia(const HTTPValuatedHeaderList& accept, const char* mediaList,
                                             VxmBuffer<char>& media) {
  std::string item;
  for (unsigned i = 0; i < accept.count; i++) {
    const HTTPValuatedHeaderList::Entry* entry = accept.items[i];
    // Weight 0 means "not acceptable"; the list is ordered, so nothing after
    // it is acceptable either.
    if (!(entry->weight > 0)) break;
    bool wildcard = std::strchr(entry->value, '*') != nullptr;
    bool found = anyItem(mediaList, item, [&](const std::string& it) {
      return wildcard ? CheckMime(it.c_str(), entry->value) : CheckMime(entry->value, it.c_str());
    });
    if (found) {
      setMedia(media, item);
      return true;
    }
  }
  return false;
}

bool WSRestOperation::ComputeAcceptTypeMedia(const char* accept, const char* mediaList, VxmBuffer<char>& media) {
  HTTPValuatedHeaderList* list = HTTPValuatedHeaderList::Parse(accept);
  bool r = ComputeAcceptTypeMedia(*list, mediaList, media);
  delete list;
  return r;
}

// The media list of the only body input or output: its "wsmedia", else its
// type's default.
const char* WSRestOperation::bodyMediaList(bool input) const {
  const char* name;
  FTI t = input ? getConsumeMediaFieldType(0, name) : getProduceMediaFieldType(0, name);
  if (t == FTI::Null) return nullptr;
  const char* list = t.getWSNamedParamAttribute(FTI::WS_Media);
  if (list) return list;
  return input ? t.getWSDefaultConsumeMedia() : t.getWSDefaultProduceMedia();
}

// ---- Matching

WSRestMatchRequest::WSRestMatchRequest(const char* m, const char* path, const char* acceptText, const char* ct)
    : method(m), contentType(ct), accept(HTTPValuatedHeaderList::Parse(acceptText)) {
  // The pieces are views into path, not copies, so the path text must outlive the request. A null
  // path gives no pieces, the same as "/".
  for (const char* p = path; p && *p;) {
    const char* slash = std::strchr(p, '/');
    size_t n = slash ? static_cast<size_t>(slash - p) : std::strlen(p);
    if (n) pieces.emplace_back(p, n);
    p += n + (slash ? 1 : 0);
  }
}

WSRestMatchRequest::~WSRestMatchRequest() { delete accept; }

bool WSRestOperation::matchPath(const std::vector<std::string_view>& pieces, WSRestPathResolver& resolver) const {
  // Counts must agree because a template takes exactly one piece. The resolver may already hold
  // values when a later piece fails: "{id}/x" against "7/y" adds 7 and then returns false.
  if (pieces.size() != segments.size()) return false;
  for (size_t i = 0; i < pieces.size(); i++) {
    const char* s = segments[i];
    std::string_view piece = pieces[i];
    if (s[0] == '{') {
      // Any piece matches; a value the function must not see (one that
      // decodes to a separator or a dot name) is refused where the
      // parameter is read, so the client learns why.
      char* value = strndup(piece.data(), piece.size());
      if (!value) return false;
      resolver.add(s, value);
    } else if (piece.size() != std::strlen(s) || piece.compare(0, piece.size(), s) != 0) {
      return false;
    }
  }
  return true;
}

bool WSRestOperation::matchPath(const char* path, WSRestPathResolver& resolver) const {
  WSRestMatchRequest request(method, path, nullptr, nullptr);
  return matchPath(request.pieces, resolver);
}

bool WSRestOperation::matchContentType(const char* contentType) const {
  if (!contentType) {
    // Without a content type the operation matches if it reads no body or if its first body input
    // is optional. With one, an operation that reads no body is refused.
    if (bodyInputs.empty()) return true;
    const char* name;
    return getConsumeMediaFieldType(0, name).hasWSParamAttribute(FTI::WS_Optional);
  }
  if (bodyInputs.empty()) return false;
  if (bodyInputs.size() >= 2) return std::strstr(contentType, "multipart/") != nullptr;
  std::string item;
  return anyItem(bodyMediaList(true), item, [&](const std::string& it) { return CheckMime(contentType, it.c_str()); });
}

bool WSRestOperation::matchAcceptType(const HTTPValuatedHeaderList& accept, VxmBuffer<char>& media) const {
  media.length = 0;
  // Accept is negotiated only for a single body result; with none or several the operation matches
  // and media stays empty.
  if (bodyOutputs.size() != 1) return true;
  return ComputeAcceptTypeMedia(accept, bodyMediaList(false), media);
}

bool WSRestOperation::matchAcceptType(const char* accept, VxmBuffer<char>& media) const {
  HTTPValuatedHeaderList* list = HTTPValuatedHeaderList::Parse(accept);
  bool r = matchAcceptType(*list, media);
  delete list;
  return r;
}

bool WSRestOperation::match(WSRestPathResolver& resolver, VxmBuffer<char>& media,
                            const WSRestMatchRequest& request) const {
  // Evaluation stops at the first failed test. The path test fills the resolver and the Accept
  // test fills media, so both are meaningful only after true.
  return request.method == method && matchPath(request.pieces, resolver) &&
         matchContentType(request.contentType) && matchAcceptType(*request.accept, media);
}

bool WSRestOperation::match(WSRestPathResolver& resolver, VxmBuffer<char>& media, const char* m, const char* path,
                            const char* accept, const char* contentType) const {
  // Compares pointers, not text, so the caller must pass the HTTPHelper constant. Testing it first
  // avoids splitting the path and parsing Accept for another verb.
  if (m != method) return false;
  WSRestMatchRequest request(m, path, accept, contentType);
  return match(resolver, media, request);
}

// ---- Per-call variables

void WSRestOperation::instantiateInputFields() {
  // Fields and names grow together, so index i is the parameter position that bodyInputs refers
  // to. Fields are appended, so an earlier set must be released first or positions shift.
  for (unsigned i = 0; i < inputCount; i++) {
    const char* name;
    FTI t = getInputType(i, name);
    inputFields.push_back(FieldInterface::CreateField(t));
    inputNames.push_back(name);
  }
}

void WSRestOperation::instantiateOutputFields() {
  int results = function.getNbReturnedTypes();
  for (int i = 0; i < results; i++) {
    const char* name;
    FTI t = getOutputType(static_cast<unsigned>(i), name);
    outputFields.push_back(FieldInterface::CreateField(t));
    outputNames.push_back(name);
  }
}

FieldInterface WSRestOperation::getInputField(unsigned i, const char*& name) const {
  name = i < inputFields.size() ? inputNames[i] : nullptr;
  return i < inputFields.size() ? inputFields[i] : FieldInterface::Null;
}

FieldInterface WSRestOperation::getOutputField(unsigned i, const char*& name) const {
  name = i < outputFields.size() ? outputNames[i] : nullptr;
  return i < outputFields.size() ? outputFields[i] : FieldInterface::Null;
}

void WSRestOperation::pushInputFields() {
  for (FieldInterface& f : inputFields) f.pushStack();
}

void WSRestOperation::popOutputFields() {
  // Results are popped last to first, the reverse of the order in which inputs are pushed: three
  // results are popped as 2, 1, 0. The loop form also handles an empty list with an unsigned
  // index.
  for (size_t i = outputFields.size(); i-- > 0;) outputFields[i].popStack();
}

void WSRestOperation::releaseInputFields() {
  // Fields are destroyed explicitly before the vectors are cleared; once cleared, a second release
  // does nothing and getInputField answers Null.
  for (FieldInterface& f : inputFields) f.destroy();
  inputFields.clear();
  inputNames.clear();
}

void WSRestOperation::releaseOutputFields() {
  for (FieldInterface& f : outputFields) f.destroy();
  outputFields.clear();
  outputNames.clear();
}

}  // namespace webservice
