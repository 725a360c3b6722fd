// JSON codec of the REST engine: the base runtime's JSON trees checked
// against the variable's type before they fill it, and after they were built
// from it.
//
// Design. Text and conversion belong to the util package's JSON engine
// (JSONObject_parse / _toQBX / _fromQBX / _toString and the JSONArray
// twins); this file only walks the tree beside the type. Parsing: the tree is
// parsed whole, checked (shapes the type cannot take give -1; one-of records
// get their selector property set to the index of the member found), and only
// then copied into the variable. Serializing: the tree is built from the
// variable, the pass removes what one-of selections and json_null rules leave
// out, and the tree is written. Depth is bounded by the engine's parser
// (JSON_MAX_DEPTH) on the way in and by the type's nesting on the way out;
// the checks never grow a variable (the copy makes exactly the elements the
// text holds), so a long array costs the text's size and nothing more.
#include "NWXJSON.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "myLog.h"
#include "myString.h"
#include "extensions/util/util_json.h"

namespace webservice {

namespace {

using FTI = FieldTypeInterface;

char g_parseError[255];
char g_serializeError[255];

// Texts longer than the buffer are cut (254 characters and the NUL).
void setError(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof g_parseError, format, args);
  va_end(args);
}

const char* errorOrNull(const char* buffer) { return buffer[0] ? buffer : nullptr; }

const char* jsonName(const MemberInterface& members, int i) {
  const char* name = members.getTypeInterface(i).getWSNamedParamAttribute(FTI::JSON_Name);
  return name ? name : members.getName(i);
}

bool jsonNullIs(const FTI& type, const char* mode) {
  const char* value = type.getWSNamedParamAttribute(FTI::JSON_Null);
  return value && std::strcmp(value, mode) == 0;
}

JSONProperty* property(JSONObject* o, const char* name) { return JSONObject_getProperty(o, mystr_getUnique(name)); }

int selectorIndex(const FTI& record) {
  MemberInterface members = record.getMemberInterface();
  for (int i = 0; i < record.getDimension(); i++)
    if (members.getTypeInterface(i).hasJSONSchemaAttribute(FTI::JSON_SchemaSelector)) return i;
  return -1;
}

// The holder's name of a top-level value, which sits in no property.
const char* topHolder(const FTI& type) {
  const char* name = type.getName();
  return name && *name ? name : "root";
}

// A view on a member or element, destroyed with the scope; Null in, Null out
// (the checks also run over types alone, where no value exists yet).
struct View {
  FieldInterface f;
  View(const FieldInterface& parent, int i, bool member) {
    if (parent.getField()) f = member ? parent.createRecordMember(i) : parent.createArrayElement(i);
  }
  ~View() { f.destroy(); }
};

// ---- Parsing: checks of the JSON tree against the target's type --------------

int objectCheck(const FieldInterface& var, const FTI& type, JSONObject* o, const char* holder);
int arrayCheck(const FieldInterface& var, const FTI& type, JSONArray* a, const char* holder);

// A scalar JSON value against a type: 0 for null, 1 otherwise, -1 when the
// type is not a simple one.
int scalarCheck(const FTI& type, int kind) {
  if (!type.isSimpleType()) return -1;
  return kind == JT_NULL ? 0 : 1;
}

int valueCheck(const FieldInterface& var, const FTI& type, const JSONValue* v, const char* holder) {
  int kind = v ? v->type : JT_NULL;
  switch (kind) {
    case JT_OBJECT: return objectCheck(var, type, v->u.o, holder);
    case JT_ARRAY: return arrayCheck(var, type, v->u.a, holder);
    case JT_NULL: case JT_BOOLEAN: case JT_NUMBER: case JT_STRING: return scalarCheck(type, kind);
    default: return -1;
  }
}

int recordCheck(const FieldInterface& var, const FTI& type, JSONObject* o, const char* holder) {
  MemberInterface members = type.getMemberInterface();
  int n = type.getDimension();
  bool oneOf = type.hasJSONSchemaAttribute(FTI::JSON_SchemaOneOf);
  const char* selectorName = nullptr;
  if (oneOf) {
    int s = selectorIndex(type);
    if (s >= 0) selectorName = members.getName(s);
  }
  int count = 0;
  if (JSONObject_getLength(o) > 0) {
    for (int i = 0; i < n && count != -1; i++) {
      const char* name = jsonName(members, i);
      if (selectorName && std::strcmp(name, selectorName) == 0) continue;
      JSONProperty* p = property(o, name);
      if (!p) continue;
      count++;
      View member(var, i, true);
      int r = valueCheck(member.f, members.getTypeInterface(i), &p->value, name);
      if (r == -1) {
        count = -1;
      } else if (r > 0 && oneOf && selectorName) {
        double index = i + 1;
        JSONObject_setProperty(o, mystr_getUnique(selectorName), JT_NUMBER, &index);
      }
    }
    if (oneOf && count == 0) count = -1;
  }
  if (oneOf && (count > 1 || count == -1)) {
    if (!g_parseError[0]) {
      if (count > 1)
        setError(g_parseError, "More than one member found in OneOf '%s'", holder);
      else
        setError(g_parseError, "Member '%s' not found in OneOf '%s' ", o->first ? o->first->name->chars : "",
                 holder);
    }
    return -1;
  }
  return count;
}

// Entries of a dictionary: only records, dictionaries and dynamic arrays are
// walked; their values exist only once the copy runs, so the walk goes by
// the element type.
int dictionaryCheck(const FieldInterface& var, const FTI& type, JSONObject* o) {
  FTI element = type.getDictInterface().getTypeInterface();
  FTI::TypeInterface code = element.getType();
  bool container = code == FTI::TYPE_RECORD || code == FTI::TYPE_DICTIONARY;
  if (!container && code != FTI::TYPE_DYNAMIC_ARRAY) return var.getField() ? var.getDictionaryLength() : 0;
  for (JSONProperty* p = o->first; p; p = p->next) {
    int r;
    if (container)
      r = p->value.type == JT_OBJECT ? objectCheck(FieldInterface::Null, element, p->value.u.o, p->name->chars) : -1;
    else
      r = p->value.type == JT_ARRAY ? arrayCheck(FieldInterface::Null, element, p->value.u.a, p->name->chars) : -1;
    if (r == -1) return -1;
  }
  return 0;
}

int objectCheck(const FieldInterface& var, const FTI& type, JSONObject* o, const char* holder) {
  switch (type.getType()) {
    case FTI::TYPE_RECORD: return recordCheck(var, type, o, holder);
    case FTI::TYPE_DICTIONARY: return dictionaryCheck(var, type, o);
    // An OBJECT already holding a util.JSONObject is not replaced; any other
    // object variable takes the JSON object.
    case FTI::TYPE_OBJECT: return var.getField() && var.getObject("util.JSONObject") ? -1 : 0;
    default: return -1;
  }
}

int arrayCheck(const FieldInterface& var, const FTI& type, JSONArray* a, const char* holder) {
  if (a->length == 0) return 0;
  FTI::TypeInterface code = type.getType();
  if (code != FTI::TYPE_DYNAMIC_ARRAY && code != FTI::TYPE_STATIC_ARRAY) return -1;
  bool dynamic = code == FTI::TYPE_DYNAMIC_ARRAY;
  ArrayInterface array = type.getArrayInterface();
  if (array.getDimension() != 1) {
    setError(g_parseError, "%s: only array of dimension 1 are supported", dynamic ? "Array" : "StaticArray");
    return -1;
  }
  int n = a->length;
  if (!dynamic && array.getNbElements(1) < n) n = array.getNbElements(1);
  // Elements the variable already has are looked at (an OBJECT element may
  // hold a util.JSONObject); the others are checked by their type alone.
  int existing = 0;
  if (var.getField()) existing = dynamic ? var.getDynamicArrayNbElements(1) : array.getNbElements(1);
  FTI element = array.getTypeInterfaceWithDim();
  for (int i = 0; i < n; i++) {
    View e(i < existing ? var : FieldInterface::Null, i, false);
    if (valueCheck(e.f, element, a->slots[i], holder) == -1) return -1;
  }
  return n;
}

int plainParse(const char* text, const FieldInterface& target) {
  int r = util_json_parse(text, target.getField());
  if (r == -1) setError(g_parseError, "JSON malformed: %s ", qbx_getErrMsg() ? qbx_getErrMsg() : "");
  return r;
}

// ---- Serializing: passes over the tree built from the variable ---------------

int recordPass(const FieldInterface& var, const FTI& type, JSONObject* o, const char* holder);
int arrayPass(const FieldInterface& var, const FTI& type, JSONArray* a, const char* holder);

int containerPass(const FieldInterface& var, const FTI& type, JSONValue* v, const char* holder) {
  if (v->type == JT_OBJECT) return recordPass(var, type, v->u.o, holder);
  if (v->type == JT_ARRAY) return arrayPass(var, type, v->u.a, holder);
  return -1;
}

int recordMembersPass(const FieldInterface& var, const FTI& type, JSONObject* o, const char* holder) {
  MemberInterface members = type.getMemberInterface();
  int n = type.getDimension();
  bool oneOf = type.hasJSONSchemaAttribute(FTI::JSON_SchemaOneOf);
  int selected = -1;
  if (oneOf) {
    int s = selectorIndex(type);
    View selector(s >= 0 ? var : FieldInterface::Null, s, true);
    if (s >= 0 && selector.f.getField() && !selector.f.isNull()) {
      const char* text = selector.f.getString();
      char* end = nullptr;
      long v = text ? std::strtol(text, &end, 10) : 0;
      bool whole = text && end != text && *end == '\0';
      if (!whole || v < 1 || v > n || v - 1 == s) {
        setError(g_serializeError, "%s selector index is invalid", holder);
        return -1;
      }
      selected = static_cast<int>(v - 1);
    }
  }
  int count = 0, empties = 0;
  for (int i = 0; i < n && count != -1; i++) {
    const char* name = jsonName(members, i);
    MyString* key = mystr_getUnique(name);
    if (oneOf && i != selected) {
      JSONObject_removeProperty(o, key);
      continue;
    }
    JSONProperty* p = JSONObject_getProperty(o, key);
    if (!p) continue;
    FTI memberType = members.getTypeInterface(i);
    count++;
    switch (p->value.type) {
      case JT_NULL:
        if (jsonNullIs(memberType, "null")) {
          empties++;
        } else {
          JSONObject_removeProperty(o, key);
          count--;
        }
        break;
      case JT_OBJECT: case JT_ARRAY: {
        View member(var, i, true);
        int r = containerPass(member.f, memberType, &p->value, name);
        if (r == -1) {
          count = -1;
        } else if (r == 0) {
          empties++;
          if (jsonNullIs(memberType, "null"))
            JSONObject_setProperty(o, key, JT_NULL, nullptr);
          else if (jsonNullIs(memberType, "undefined"))
            JSONObject_removeProperty(o, key);
        }
        break;
      }
      case JT_BOOLEAN: case JT_NUMBER: case JT_STRING: break;
      default: count = -1; break;
    }
  }
  // A record whose present members are all null or empty counts as empty.
  if (count != -1 && count == empties) count = 0;
  return count;
}

int dictionaryPass(const FieldInterface& var, const FTI& type, JSONObject* o) {
  FTI element = type.getDictInterface().getTypeInterface();
  FTI::TypeInterface code = element.getType();
  if (code != FTI::TYPE_RECORD && code != FTI::TYPE_DICTIONARY && code != FTI::TYPE_DYNAMIC_ARRAY &&
      code != FTI::TYPE_STATIC_ARRAY)
    return var.getDictionaryLength();
  int count = 0;
  void* cursor = nullptr;
  for (const char* key = var.getFirstDictionayKey(&cursor); key; key = var.getNextDictionayKey(&cursor)) {
    JSONProperty* p = property(o, key);
    if (!p) continue;
    count++;
    // The entry's variable, borrowed from the dictionary through the stack.
    var.pushDictionaryField(key);
    FieldInterface entry = FieldInterface::pop();
    if (containerPass(entry, element, &p->value, key) == -1) return -1;
  }
  return count;
}

int recordPass(const FieldInterface& var, const FTI& type, JSONObject* o, const char* holder) {
  switch (type.getType()) {
    case FTI::TYPE_RECORD: return recordMembersPass(var, type, o, holder);
    case FTI::TYPE_DICTIONARY: return dictionaryPass(var, type, o);
    default: return -1;
  }
}

int arrayPass(const FieldInterface& var, const FTI& type, JSONArray* a, const char* holder) {
  FTI::TypeInterface code = type.getType();
  if (code != FTI::TYPE_DYNAMIC_ARRAY && code != FTI::TYPE_STATIC_ARRAY) return 0;
  const char* what = code == FTI::TYPE_DYNAMIC_ARRAY ? "Array" : "StaticArray";
  ArrayInterface array = type.getArrayInterface();
  if (array.getDimension() != 1) {
    setError(g_serializeError, "%s: only array of dimension 1 are supported", what);
    return -1;
  }
  int n = code == FTI::TYPE_DYNAMIC_ARRAY ? var.getDynamicArrayNbElements(1) : array.getNbElements(1);
  if (n != a->length) {
    setError(g_serializeError, "%s: QPR and json sizes mismatch", what);
    return -1;
  }
  FTI element = array.getTypeInterfaceWithDim();
  for (int i = 0; i < n; i++) {
    JSONValue* v = a->slots[i];
    int kind = v ? v->type : JT_NULL;
    if (kind == JT_OBJECT || kind == JT_ARRAY) {
      View e(var, i, false);
      if (containerPass(e.f, element, v, holder) == -1) return -1;
    } else if (kind < JT_NULL || kind > JT_STRING) {
      return -1;
    }
  }
  return n;
}

}  // namespace

namespace {

int parseText(const char* t, const FieldInterface& target);

}  // namespace

// The text is held while it is read: it may be the very string the target
// variable holds, which filling the variable releases.
int NWXJSONParser_Parse(MyString* text, const FieldInterface& target) {
  g_parseError[0] = '\0';
  MyString* held = nullptr;
  s_ass(&held, text);
  int r = parseText(held && held->chars ? held->chars : "", target);
  s_free(&held);
  return r;
}

namespace {

int parseText(const char* t, const FieldInterface& target) {
  FTI type = target.getTypeInterface();
  FTI::TypeInterface code = type.getType();
  if (code == FTI::TYPE_OBJECT) return plainParse(t, target);
  const char* c = t;
  while (*c == ' ' || *c == '\t' || *c == '\r' || *c == '\n') c++;
  if (*c == '[') {
    JSONArray* a = JSONArray_parse(t);
    if (!a) {
      setError(g_parseError, "JSON malformed: %s ", qbx_getErrMsg() ? qbx_getErrMsg() : "");
      return -1;
    }
    // An empty JSON array passes the check whatever the type; only an array
    // variable can take it.
    bool isArray = code == FTI::TYPE_DYNAMIC_ARRAY || code == FTI::TYPE_STATIC_ARRAY;
    int r = isArray ? arrayCheck(target, type, a, topHolder(type)) : -1;
    if (r != -1) JSONArray_toQBX(a, target.getField());
    JSONArray_free(a);
    return r;
  }
  if (*c == '{') {
    JSONObject* o = JSONObject_parse(t);
    if (!o) {
      setError(g_parseError, "JSON malformed: %s ", qbx_getErrMsg() ? qbx_getErrMsg() : "");
      return -1;
    }
    int r = objectCheck(target, type, o, topHolder(type));
    if (r != -1) JSONObject_toQBX(o, target.getField());
    JSONObject_free(o);
    return r;
  }
  return plainParse(t, target);
}

}  // namespace

const char* NWXJSONParser_GetLastError() { return errorOrNull(g_parseError); }

MyString* NWXJSONStringify_Serialize(const FieldInterface& source) {
  g_serializeError[0] = '\0';
  FTI type = source.getTypeInterface();
  switch (type.getType()) {
    case FTI::TYPE_RECORD: case FTI::TYPE_DICTIONARY: {
      JSONObject* o = JSONObject_fromQBX(source.getField());
      MyString* s = recordPass(source, type, o, topHolder(type)) == -1 ? nullptr : JSONObject_toString(o);
      JSONObject_free(o);
      return s;
    }
    case FTI::TYPE_DYNAMIC_ARRAY: case FTI::TYPE_STATIC_ARRAY: {
      JSONArray* a = JSONArray_fromQBX(source.getField());
      MyString* s = arrayPass(source, type, a, topHolder(type)) == -1 ? nullptr : JSONArray_toString(a);
      JSONArray_free(a);
      return s;
    }
    default: {
      MyString* s = util_json_stringify(source.getField());
      if (!s) setError(g_serializeError, "Serialization Error: %s ", qbx_getErrMsg() ? qbx_getErrMsg() : "");
      return s;
    }
  }
}

const char* NWXJSONStringify_GetLastError() { return errorOrNull(g_serializeError); }

}  // namespace webservice
