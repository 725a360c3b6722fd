// The runtime bridge (webservice::RunnerInterface, other than its start and
// stop): calls into the program by name, profile entries, the interrupt and
// quit flags, REST API versions, NULL tests over whole values, attachment
// detection and the local time zone of DATETIME values.
//
// Design. Everything here is a static operation on the VM thread. The only
// state is the function CallUsrFunction found last, kept with a copy of the
// name it was found under so that a later call compares texts, never reads
// a function record that a module reset may have freed.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CoreInterface.h"
#include "FunctionInterface.h"
#include "HashInstances.h"
#include "NWXUtils.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlNode.h"
#include "QbxXmlTree.h"
#include "VxmBuffer.h"
#include "myConfig.h"
#include "myDate.h"
#include "myDatetime.h"
#include "myStack.h"
#include "myPCode_reader.h"
#include "qbxlib.h"

namespace webservice {

namespace {

// These three change together. A null g_lastFunction with g_lastValid true means the name was
// looked up and not found, which differs from nothing having been looked up yet.
QbxFunction* g_lastFunction = nullptr;
std::string g_lastName;
bool g_lastValid = false;

// Splits a "wsversion" value at "," and hands each token, cut of blanks
// and tabs at both ends, to visit; stops when visit returns true.
template <class Visit>
bool forEachVersion(const char* value, Visit visit) {
  // "1.0, default" is visited as "1.0" and then "default". Empty pieces are visited too:
  // "1.0,,2.0" gives an empty token in the middle and an empty value gives one empty token, so
  // visitors have to test for emptiness themselves.
  const char* p = value;
  for (;;) {
    const char* end = std::strchr(p, ',');
    size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    size_t a = 0, b = n;
    while (a < b && (p[a] == ' ' || p[a] == '\t')) a++;
    while (b > a && (p[b - 1] == ' ' || p[b - 1] == '\t')) b--;
    if (visit(std::string(p + a, b - a))) return true;
    if (!end) return false;
    p = end + 1;
  }
}

bool isDefault(const std::string& token) {
  // The length test comes first so that the loop can index exactly seven characters. The
  // comparison ignores case, and the cast to unsigned char is needed because tolower is undefined
  // for negative values.
  if (token.size() != 7) return false;
  for (size_t i = 0; i < 7; i++)
    if (std::tolower(static_cast<unsigned char>(token[i])) != "default"[i]) return false;
  return true;
}

}  // namespace

int RunnerInterface::CallQbx(const char* name, int nargs) { return qbx_call4gl(name, nargs); }

int RunnerInterface::CallUsrFunction(const char* name, int nargs) {
  if (!name) return -1;
  // A failed lookup is remembered like a successful one. A function that becomes available later
  // under the same name is therefore not seen until ResetFunctionCache runs or another name is
  // called in between.
  if (!g_lastValid || g_lastName != name) {
    g_lastFunction = qbxFunction_lookup(name);
    g_lastName = name;
    g_lastValid = true;
  }
  // The caller's argument count must equal the declared parameter count. An unknown name and a
  // wrong count both give -1, and the function is not run.
  if (!g_lastFunction || g_lastFunction->nPar != nargs) return -1;
  return qbxFunction_invoke(g_lastFunction, g_lastFunction->nPar);
}

// Has to run whenever function records may have been freed. CallUsrFunction compares the name text
// alone, so a repeated name would otherwise reuse the old record pointer.
void RunnerInterface::ResetFunctionCache() {
  g_lastFunction = nullptr;
  g_lastName.clear();
  g_lastValid = false;
}

void RunnerInterface::PrintErrMsg(int number, const char* text) { QBX_RVX_mymsg_print(number, text); }

const char* RunnerInterface::GetResource(const char* key) { return key ? config_getValue(key) : nullptr; }

const char** RunnerInterface::GetFirstResource() { return const_cast<const char**>(config_getFirst()); }

const char** RunnerInterface::GetNextResource(const char** slot) {
  return slot ? const_cast<const char**>(config_getNext(const_cast<char**>(slot))) : nullptr;
}

bool RunnerInterface::CheckIntOrQuitFlag() {
  QBX_RVX_consumeAsyncEvents();
  return qbx_intflag != 0 || qbx_quitflag != 0 || qbx_signalEnd != 0;
}

int RunnerInterface::SignalEndsProgram() { return qbx_signalEnd; }

bool RunnerInterface::TerminateFunctionDue() { return qbx_terminateDue != 0; }

// Takes the first segment off the path and tells whether it equals version. With "/1.0/orders" and
// "1.0", end stops at 4, the three characters after the slash match, and the path becomes
// "/orders".
bool RunnerInterface::CheckUrlVersion(VxmBuffer<char>& path, const char* version) {
  if (path.length < 2) return false;
  uint32_t end = 1;
  // A second slash right at index 1 means an empty segment: end stays 1, which matches an empty
  // version text and no other. Without a closing slash the function returns false and leaves the
  // path as it was.
  if (path.data[1] != '/') {
    end = 2;
    while (end < path.length && path.data[end] != '/') end++;
    if (end == path.length) return false;
  }
  bool match = version && std::strlen(version) == end - 1 && std::memcmp(path.data + 1, version, end - 1) == 0;
  // The segment is removed even when the version does not match, so after a false result the
  // caller cannot assume that the path is unchanged. The ranges overlap, hence memmove.
  std::memmove(path.data, path.data + end, path.length - end);
  path.length -= end;
  return match;
}

bool RunnerInterface::CheckVersion(const FunctionInterface& function, const char* version) {
  const char* value = function.getWSAttribute(FunctionInterface::WS_Version);
  // A function without the attribute accepts any version. With one, a "default" token also accepts
  // any request, even one with a null version, while other tokens need an exact, case-sensitive
  // match.
  if (!value) return true;
  return forEachVersion(value, [&](const std::string& token) {
    return !token.empty() && (isDefault(token) || (version && token == version));
  });
}

void RunnerInterface::CollectVersions(Module* module, CharHash<const char*>& names) {
  if (!module) return;
  // The module keeps its functions newest first: walk them in declaration order.
  int n = 0;
  for (QbxFunction* f = module->functions; f; f = f->next) n++;
  // The size is at least one element because malloc(0) may return null, which the next test would
  // take for a failed allocation.
  QbxFunction** order = static_cast<QbxFunction**>(std::malloc(sizeof(QbxFunction*) * (n ? n : 1)));
  if (!order) return;
  int i = n;
  // Filling from the end reverses the list: with three functions the newest goes to order[2] and
  // the oldest to order[0].
  for (QbxFunction* f = module->functions; f; f = f->next) order[--i] = f;
  for (i = 0; i < n; i++) {
    FunctionI* body = order[i]->functionI;
    if (!body || (body->flags & QBX_FUNCI_PRIVATE)) continue;
    const char* value = FunctionInterface(order[i]).getWSAttribute(FunctionInterface::WS_Version);
    if (!value) continue;
    forEachVersion(value, [&](const std::string& token) {
      if (!token.empty() && !isDefault(token) && !names.get(token.c_str())) names.put(token.c_str(), nullptr);
      // Returning false keeps forEachVersion going through the whole list; true would stop it at
      // the first token.
      return false;
    });
  }
  std::free(order);
}

// The first variable in module order whose type carries the version attribute decides. mode is
// written just in that case, so it keeps the caller's value when the result is null.
const char* RunnerInterface::GetVersionParameters(Module* module, const char*& mode) {
  if (!module) return nullptr;
  for (int32_t i = 0; i < module->variableC; i++) {
    const ModuleVar& v = module->variables[i];
    if (v.flags & (QBX_MODVAR_KEPT | QBX_MODVAR_TYPE)) continue;
    FieldTypeInterface type(v.var.type);
    const char* version = type.getWSNamedParamAttribute(FieldTypeInterface::WS_Version);
    if (!version) continue;
    mode = type.getWSNamedParamAttribute(FieldTypeInterface::WS_VersionMode);
    return version;
  }
  return nullptr;
}

namespace {

const char kDomDocumentClass[] = "xml.DomDocument";

// An xml.DomDocument object's payload begins with the document it wraps.
struct DomDocumentObject {
  MyObject header;
  xmlDocPtr document;
};

xmlDocPtr documentOf(MyObject* object) {
  return object ? reinterpret_cast<DomDocumentObject*>(object)->document : nullptr;
}

// Runs the handler on the stacked arguments; the returned object's document
// when it returns exactly one value holding an xml.DomDocument.
xmlDocPtr runDocumentHandler(const FunctionInterface& handler) {
  // A negative result leaves nothing to drop. Any count other than one is taken off the stack
  // again, so that a handler with a wrong signature does not leave its values behind for the next
  // call.
  int returned = handler.interprete();
  if (returned != 1) {
    if (returned > 0) mystack_decrN(returned);
    return nullptr;
  }
  FieldInterface result = FieldInterface::pop();
  return documentOf(result.getObject(kDomDocumentClass));
}

}  // namespace

// Without a handler the input document itself comes back, whereas ExecuteMetadataCallback returns
// null in that case. With a handler, the document is handed over as a copy inside a new
// xml.DomDocument object.
_xmlDoc* RunnerInterface::ExecuteXMLDocCallback(const FunctionInterface& handler, _xmlDoc* document) {
  if (handler == FunctionInterface::Null) return document;
  if (document) {
    // The handler runs only on a document object that could be made: one
    // value must come back from the creation, holding a document.
    int created = CallUsrFunction("xml.DomDocument.Create", 0);
    if (created != 1) {
      if (created > 0) mystack_decrN(created);
      return nullptr;
    }
    // The popped value is no longer on the stack, so the object is held through a counted pointer
    // of its own while the nodes are copied. Each path from here on releases it once.
    MyObject* object = nullptr;
    myobj_assign(reinterpret_cast<void**>(&object), FieldInterface::pop().getObject(kDomDocumentClass));
    xmlDocPtr target = documentOf(object);
    if (!target) {
      myobj_release(object);
      return nullptr;
    }
    for (xmlNodePtr n = qbxXmlDocGetFirstNode(document); n; n = qbxXmlNodeGetNextSibling(n)) {
      xmlNodePtr copy = qbxXmlDocImportNode(target, n, 1);
      // An imported node has no parent until the append succeeds, so a node that could not be
      // appended must be released here. The loop then goes on with the next sibling.
      if (copy && !qbxXmlDocAppendNode(target, copy)) qbxXmlNodeRelease(copy);
    }
    qbx_pushObj(object);
    myobj_release(object);
  } else {
    FieldInterface null = FieldInterface::createField(FieldTypeInterface::TYPE_INTEGER, 0);
    null.setNull();
    null.push();
    null.destroy();
  }
  return runDocumentHandler(handler);
}

_xmlDoc* RunnerInterface::ExecuteMetadataCallback(const FunctionInterface& handler, const char* first,
                                                  const char* second) {
  if (handler == FunctionInterface::Null) return nullptr;
  // Both arguments are stacked in order even when a text is null, as a null string, so the handler
  // finds two values in either case.
  for (const char* text : {first, second}) {
    qbx_pushMyStringP(text ? mystr_create(text) : mystr_createQbxNull());
  }
  return runDocumentHandler(handler);
}

void RunnerInterface::ResetField(FieldInterface value) {
  if (value != FieldInterface::Null) value.setNull();
}

void RunnerInterface::SetDynamicArrayLengthToZero(FieldInterface value) {
  if (value == FieldInterface::Null) return;
  FieldTypeInterface type = value.getTypeInterface();
  switch (type.getType()) {
    case FieldTypeInterface::TYPE_DYNAMIC_ARRAY: value.setDynamicArrayNbElements(1, 0); break;
    case FieldTypeInterface::TYPE_RECORD:
      // Records are searched member by member, so dynamic arrays nested in records are emptied
      // too. Static arrays fall to the default case and are left alone, along with whatever their
      // elements hold.
      for (int i = 0, n = type.getDimension(); i < n; i++) {
        FieldInterface member = value.createRecordMember(i);
        SetDynamicArrayLengthToZero(member);
        member.destroy();
      }
      break;
    default: break;
  }
}

bool RunnerInterface::IsNull(const FieldInterface& value) {
  FieldTypeInterface type = value.getTypeInterface();
  switch (type.getType()) {
    // For a dynamic array only the length counts: one with a single null element is not null.
    // Static arrays and records are null when all their parts are, tested recursively up to the
    // first part that is not.
    case FieldTypeInterface::TYPE_DYNAMIC_ARRAY: return value.getDynamicArrayNbElements(1) == 0;
    case FieldTypeInterface::TYPE_STATIC_ARRAY:
    case FieldTypeInterface::TYPE_RECORD: {
      bool isArray = type.getType() == FieldTypeInterface::TYPE_STATIC_ARRAY;
      int n = isArray ? type.getArrayInterface().getNbElements(1) : type.getDimension();
      for (int i = 0; i < n; i++) {
        FieldInterface inner = isArray ? value.createArrayElement(i) : value.createRecordMember(i);
        bool null = IsNull(inner);
        inner.destroy();
        if (!null) return false;
      }
      return true;
    }
    default: return value.isNull();
  }
}

bool RunnerInterface::HasFieldTypeXOP(const FieldTypeInterface& type, bool optimized) {
  if (type == FieldTypeInterface::Null) return false;
  switch (type.getType()) {
    case FieldTypeInterface::TYPE_STRING:
      // A STRING with the swaRef attribute counts whether or not optimized is set; the
      // xmloptimizedcontent attribute and BYTE count only when it is.
      return type.hasSwaRefAttribute() || (optimized && type.findAttribute(TA_xmloptimizedcontent) != nullptr);
    case FieldTypeInterface::TYPE_BYTE: return optimized;
    case FieldTypeInterface::TYPE_RECORD: {
      MemberInterface members = type.getMemberInterface();
      for (int i = 0, n = type.getDimension(); i < n; i++)
        if (HasFieldTypeXOP(members.getTypeInterface(i), optimized)) return true;
      return false;
    }
    case FieldTypeInterface::TYPE_DYNAMIC_ARRAY:
    case FieldTypeInterface::TYPE_STATIC_ARRAY: {
      FieldTypeInterface element = type.getArrayInterface().getTypeInterface();
      while (element.getType() == FieldTypeInterface::TYPE_DYNAMIC_ARRAY ||
             element.getType() == FieldTypeInterface::TYPE_STATIC_ARRAY)
        element = element.getArrayInterface().getTypeInterface();
      return HasFieldTypeXOP(element, optimized);
    }
    default: return false;
  }
}

namespace {

// Says on which clock the value is read when deciding whether summer time applies. The two
// readings can differ in the hours around a change of season.
enum SummerTest { ReadAsLocal, ReadAsUTC };

// Adds the local offset (toLocal) or its opposite to a DATETIME value.
bool shiftByLocalOffset(FieldInterface value, bool toLocal, SummerTest test) {
  datetime_value* dt = value.getDatetime();
  if (!dt || value.isNull()) return false;
  // For a zone 5 h 30 min east of UTC, NWXUtils_GetTZ gives -19800 and offset is 19800. The
  // division below turns this into 5 hours, 30 minutes and 0 seconds. Summer time adds another
  // 3600.
  long offset = -NWXUtils_GetTZ();  // seconds east of UTC in standard time
  int sign, y, mo, d, h, mi, s, f;
  if (NWXUtils_GetDayLight() && value.getUnits(sign, y, mo, d, h, mi, s, f)) {
    bool summer = test == ReadAsLocal ? NWXUtils_IsLocalTimeInSummerTime(y, mo, d, h, mi, s)
                                      : NWXUtils_IsUTCTimeInSummerTime(y, mo, d, h, mi, s);
    if (summer) offset += 3600;
  }
  if (!toLocal) offset = -offset;
  long magnitude = offset < 0 ? -offset : offset;
  datetime_value shift{};
  shift.qualifier = 0x66A;  // HOUR TO SECOND
  if (QBX_RVX_Interval_setUnits(&shift, 0, 0, 0, static_cast<int>(magnitude / 3600 % 24),
                                static_cast<int>(magnitude / 60 % 60), static_cast<int>(magnitude % 60), 0) != 0)
    return false;
  datetime_value result{};
  // The result takes the qualifier of the value, so the shifted DATETIME keeps its precision. It
  // is built apart and copied back after success, which leaves the value untouched when the
  // arithmetic fails.
  result.qualifier = dt->qualifier;
  int r = offset >= 0 ? QBX_RVX_datetimeAdd(dt, &shift, &result) : QBX_RVX_datetimeSubInterval(dt, &shift, &result);
  if (r != 0) return false;
  *dt = result;
  return true;
}

}  // namespace

bool RunnerInterface::ConvertGMT0ToLocale(FieldInterface value) { return shiftByLocalOffset(value, true, ReadAsLocal); }

bool RunnerInterface::ConvertUTCToLocale(FieldInterface value) { return shiftByLocalOffset(value, true, ReadAsUTC); }

bool RunnerInterface::ConvertLocaleToUTC(FieldInterface value) { return shiftByLocalOffset(value, false, ReadAsLocal); }

// Returns the summer zone text when the value lies in summer time. Null values, types other than
// DATETIME and DATE, and zones without daylight saving get the winter text.
const char* RunnerInterface::ComputeLocaleTimeZone(FieldInterface value) {
  if (NWXUtils_GetDayLight()) {
    int sign, y, mo, d, h, mi, s, f;
    FieldTypeInterface::TypeInterface t = value.getTypeInterface().getType();
    if (t == FieldTypeInterface::TYPE_DATETIME && !value.isNull() && value.getUnits(sign, y, mo, d, h, mi, s, f)) {
      if (NWXUtils_IsLocalTimeInSummerTime(y, mo, d, h, mi, s)) return NWXUtils_GetSummerTimeZone();
    } else if (t == FieldTypeInterface::TYPE_DATE && !value.isNull()) {
      int32_t* date = QBX_RVX_Field_getValueAsDate(value.getField());
      dateToMdy(*date, &mo, &d, &y);
      // A DATE has no time of day, so -1 is passed for hour, minute and second.
      if (NWXUtils_IsLocalTimeInSummerTimeExtended(y, mo, d, -1, -1, -1)) return NWXUtils_GetSummerTimeZone();
    }
  }
  return NWXUtils_GetWinterTimeZone();
}

bool RunnerInterface::ConvertLocaleToGMT0(FieldInterface value, const char* zone) {
  if (!zone || !*zone) zone = ComputeLocaleTimeZone(value);
  // The zone text is refused rather than cut when it does not fit.
  char buffer[24];
  size_t n = std::strlen(zone);
  bool hasColon = std::strchr(zone, ':') != nullptr;
  // Room is needed for the text, for ":00" when there is no colon, and for the final NUL. "+02"
  // needs 3 + 3 characters and becomes "+02:00"; the four bytes copied below include the NUL.
  if (n + (hasColon ? 0 : 3) >= sizeof buffer) return false;
  std::memcpy(buffer, zone, n + 1);
  if (!hasColon) std::memcpy(buffer + n, ":00", 4);
  if (buffer[0] != '+' && buffer[0] != '-') return false;
  datetime_value offset{};
  offset.qualifier = 0x468;  // HOUR TO MINUTE
  if (QBX_RVX_strToInterval(buffer + 1, &offset) != 0) return false;
  datetime_value* dt = value.getDatetime();
  if (!dt) return false;
  datetime_value result{};
  result.qualifier = dt->qualifier;
  // The sign is cut off before parsing and picks the operation instead. A "+" zone is ahead of
  // UTC, so its offset is subtracted: 14:00 at "+02:00" becomes 12:00.
  int r = buffer[0] == '+' ? QBX_RVX_datetimeSubInterval(dt, &offset, &result) : QBX_RVX_datetimeAdd(dt, &offset, &result);
  if (r != 0) return false;
  *dt = result;
  return true;
}

}  // namespace webservice
