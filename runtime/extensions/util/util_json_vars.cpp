// JSON and variables: util.JSON.parse fills a variable of any type from JSON
// text following its type descriptor; util.JSON.stringify writes one.
//
// Design. Filling runs as a consumer of the parser with a path of entries by
// depth, each the variable (or none, for values read and dropped) that the
// value at that depth goes to. Records match members by json_name or by name
// ignoring case, dictionaries make their cells, arrays grow. A conversion that
// fails does not stop the parse, but its status is kept and reported, so a
// caller can tell a clean fill from a lossy one. The writer walks the variable
// recursively; the output never holds white space between tokens.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "myArray.h"
#include "myAssign.h"
#include "myBlob.h"
#include "myConv.h"
#include "myDatetime.h"
#include "myDatetimeClock.h"
#include "myDictionary.h"
#include "myField.h"
#include "myLog.h"
#include "myNumConv.h"
#include "myPCode.h"
#include "myStrUtil.h"
#include "myString.h"
#include "util_json.h"
#include "util_json_internal.h"

namespace {

// Carries values between JSON text and typed variables in both directions. Going in,
// util_json_parse puts the target in path entry 0 and runs json_parse with fillConsumer; a member
// or element event sets the entry one level deeper, and the scalar event at that depth then
// converts the token into it. Going out, util_json_stringifyMode lets write append to a single
// string, with isEmpty and nullRule deciding what an unset value becomes. The fill status is kept
// per thread, so util_json_parseStatus must be called on the parsing thread, before its next
// parse.
thread_local int t_fillStatus = 0;  // first conversion failure of the last fill

// Declared apart from the definition because GCC does not take an attribute after the declarator
// of a function definition.
void setDetail(const char* format, ...) __attribute__((format(printf, 1, 2)));
void setDetail(const char* format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  qbx_setErrMsg(text);
}

}  // namespace

const char* json_attribute(FieldType* t, const char* name) {
  if (!t || !t->ftAttr) return nullptr;
  // The attribute list ends with a null pointer. An attribute written without a value yields "",
  // so callers can tell it from an absent one, which yields null.
  for (QbxAttribute** a = t->ftAttr; *a; a++)
    if ((*a)->name && std::strcmp((*a)->name->chars, name) == 0) return (*a)->value ? (*a)->value->chars : "";
  return nullptr;
}

int json_recordMember(FieldType* record, const char* name) {
  // An exact json_name wins over a declared name that matches ignoring case.
  FieldMember* rows = record->ftMemberList;
  // The whole record is searched for a json_name before any declared name is tried, so the order
  // of the members cannot let a looser match win.
  for (int32_t i = 0; i < record->ftDim; i++) {
    const char* jn = json_attribute(rows[i].type, "json_name");
    if (jn && std::strcmp(jn, name) == 0) return i;
  }
  // Members that have a json_name are skipped here: a member id with json_name "key" is reached by
  // "key" and not by "id".
  for (int32_t i = 0; i < record->ftDim; i++)
    if (!json_attribute(rows[i].type, "json_name") && mystrcasecmp(rows[i].name, name) == 0) return i;
  return -1;
}

int json_assignString(Field* f, const char* text) {
  switch (f->type->ftType) {
    case T_String: {
      MyString** slot = static_cast<MyString**>(f->data);
      s_ass(slot, mystr_getUnique(text));
      return 0;
    }
    case T_Datetime: {
      // The compared text is seven characters long and starts with a real backslash, so c begins
      // just after the parenthesis, at the sign or the first digit.
      if (std::strncmp(text, "\\/Date(", 7) == 0) {
        const char* c = text + 7;
        bool negative = false;
        if (*c == '+' || *c == '-') negative = *c++ == '-';
        if (*c < '0' || *c > '9') {
          // A count without digits leaves the variable NULL and returns 0, so it is not reported
          // as a failed conversion.
          field_init_null(f);
          return 0;
        }
        int64_t ms = 0;
        bool overflow = false;
        while (*c >= '0' && *c <= '9') {
          if (ms > (INT64_MAX - 9) / 10) overflow = true;
          ms = ms * 10 + (*c++ - '0');
        }
        if (*c == 'Z') {
          c++;
        } else if (*c == '+' || *c == '-') {
          // Offset digits are read past and do not shift the result, because the count itself
          // already fixes the instant.
          c++;
          while (*c >= '0' && *c <= '9') c++;
        }
        // A count too large for microseconds has no date: NULL.
        if (overflow || ms > INT64_MAX / 1000 || std::strcmp(c, ")\\/") != 0) {
          field_init_null(f);
          return 0;
        }
        // For a datetime type ftDim holds the qualifier, which must be set before the conversion.
        // A count of 1500 is passed on as 1500000 microseconds after the epoch.
        datetime_value dt{};
        dt.qualifier = (uint16_t)f->type->ftDim;
        int rc = datetimeEpochMicroSecondsToLocal(&dt, (negative ? -ms : ms) * 1000);
        if (rc) {
          field_init_null(f);
          return rc;
        }
        return field_cv_datetime(f, &dt);
      }
      return field_assign_str(f, text);
    }
    case T_Byte: case T_Text: {
      bool isByte = f->type->ftType == T_Byte;
      MyLocator** slot = static_cast<MyLocator**>(f->data);
      // The locator needs storage before anything can be assigned to it, so one that is missing or
      // not yet located is placed in memory first.
      if (!*slot || !myloc_isLocated(*slot)) myloc_locateInMemory(slot, isByte ? 1 : 0);
      return isByte ? myloc_assignBase64(*slot, text) : myloc_assignAsc(*slot, text);
    }
    case T_Date: return field_assign_str_format(f, text, "yyyy-mm-dd", 0);
    default: return field_assign_str(f, text);
  }
}

// ---- Parsing into a variable -------------------------------------------------

namespace {

// The target at one depth. The pointers are borrowed: name points into the record's type or at a
// dictionary cell's key, and is null for the root.
struct PathEntry {
  void* data;  // null: the value is read and dropped
  FieldType* type;
  const char* name;
  int index;
};

struct Filler {
  std::vector<PathEntry> path;
  int status = 0;
};

// Later failures do not replace the first one, and zero or positive codes are ignored.
void keepStatus(Filler& f, int rc) {
  if (rc < 0 && f.status == 0) f.status = rc;
}

// Builds the place named in an error from entries 0 to d. The type of the entry before decides the
// form, so a member items, its third element and that element's member price give items[3].price,
// while a key k in a dictionary gives ["k"].
std::string pathText(const Filler& f, int d) {
  std::string s;
  for (int i = 0; i <= d; i++) {
    const PathEntry& e = f.path[(size_t)i];
    if (!e.name) continue;
    uint32_t before = i > 0 && f.path[(size_t)i - 1].type ? f.path[(size_t)i - 1].type->ftType : (uint32_t)T_Unused;
    if (before == T_Dictionary) {
      s += "[\"";
      s += e.name;
      s += "\"]";
    } else if (before == T_DArray || before == T_Array) {
      s += "[" + std::to_string(e.index) + "]";
    } else {
      if (!s.empty()) s += ".";
      s += e.name;
    }
  }
  return s;
}

// Decides by token kind alone, before a conversion is tried. A datetime also takes a number, read
// as seconds, but a date takes just a string. Types not listed, object references among them,
// accept no scalar.
bool compatible(uint32_t code, int token) {
  switch (code) {
    case T_Datetime: return token != JP_TRUE && token != JP_FALSE;
    case T_Interval: case T_Byte: case T_Text: case T_Date: return token == JP_STRING;
    case T_String: case T_Char: case T_Varchar: case T_short: case T_int: case T_float: case T_double:
    case T_decimal: case T_money: case T_boolean: case T_tinyint: case T_bigint:
      return true;
    default: return false;
  }
}

// Sets the message and returns -1 for the consumer to hand back to json_parse, unlike keepStatus,
// after which filling goes on. Line and column are counted from 1, and the message is cut to 255
// characters to fit the buffer.
int fail(JSONParser* p, const std::string& message) {
  char text[320];
  std::snprintf(text, sizeof text, "at(%d,%d): %.255s", p->line + 1, (int)(p->tokStart - p->lineStart) + 1,
                message.c_str());
  qbx_setErrMsg(text);
  return -1;
}

bool isClassObject(FieldType* t, const MyClass* c) { return t->ftType == T_ObjectP && t->ftClass == c; }

int scalar(JSONParser* p, Filler& fl, int d) {
  PathEntry& e = fl.path[(size_t)d];
  // A JSON null assigns nothing, whatever the target type, even a record or an array. The target
  // was set to null before the parse began.
  if (p->kind == JP_NULL) return 0;
  Field f{e.data, e.type};
  switch (e.type->ftType) {
    case T_Struct: return fail(p, "Expected '{', target is a RECORD");
    case T_DArray: case T_Array: return fail(p, "Expected '[', target is an ARRAY");
    case T_Dictionary: return fail(p, "Expected '{', target is a DICTIONARY");
    default: break;
  }
  if (!compatible(e.type->ftType, p->kind)) {
    const char* kind = p->kind == JP_STRING ? "string" : p->kind == JP_NUMBER ? "number" : "boolean";
    std::string where = pathText(fl, d);
    char msg[600];
    if (where.empty())
      std::snprintf(msg, sizeof msg, "Incompatible types from json-%s to %s", kind, fieldtypeName(e.type));
    else
      std::snprintf(msg, sizeof msg, "Incompatible types from json-%s to %s assigning %s", kind,
                    fieldtypeName(e.type), where.c_str());
    return fail(p, msg);
  }
  switch (p->kind) {
    case JP_STRING: keepStatus(fl, json_assignString(&f, p->tok)); break;
    case JP_NUMBER:
      // A number for a datetime counts seconds and may have a fraction: 1.5 is the same instant as
      // a count of 1500 in the Date( form, which is in milliseconds.
      if (e.type->ftType == T_Datetime) {
        double seconds = 0;
        keepStatus(fl, strToDouble(p->tok, &seconds));
        datetime_value dt{};
        dt.qualifier = (uint16_t)e.type->ftDim;
        int rc = datetimeEpochToLocal(&dt, seconds);
        keepStatus(fl, rc);
        if (rc == 0)
          keepStatus(fl, field_cv_datetime(&f, &dt));
        else
          field_init_null(&f);
      } else {
        // The digits are converted straight from the token text, not by way of a double, so a
        // decimal is not first rounded to binary.
        keepStatus(fl, field_assign_str(&f, p->tok));
      }
      break;
    default: keepStatus(fl, field_cv_boolean(&f, p->kind == JP_TRUE ? 1 : 0)); break;
  }
  return 0;
}

int nested(JSONParser* p, PathEntry& e, int isArray) {
  MyObject* o = json_nestedParse(p, isArray);
  if (!o) {
    // A "must begin" text cannot happen here: the token is the bracket.
    return -1;
  }
  // The tree arrives with a reference held for this function. It is given up only after the
  // assignment, so the tree cannot vanish in between.
  myobj_assign(static_cast<void**>(e.data), o);
  myobj_release(o);
  return 0;
}

int fillConsumer(JSONParser* p, int ev, int d, int i) {
  Filler& fl = *static_cast<Filler*>(p->ctx);
  // Room for depth d and d + 1 must be made before the two references below are taken, since a
  // resize can move the entries. With 20 entries, d = 18 still fits, and d = 19 grows the path to
  // 29.
  if ((size_t)d + 2 > fl.path.size()) fl.path.resize((size_t)d + 10, PathEntry{});
  PathEntry& e = fl.path[(size_t)d];
  PathEntry& next = fl.path[(size_t)d + 1];
  // Clearing the next entry passes the "drop" state down, so all that lies below an unknown member
  // is parsed for syntax but stored nowhere.
  if (!e.data) {
    next = PathEntry{};
    return 0;
  }
  uint32_t code = e.type->ftType;
  switch (ev) {
    case JE_OBJECT_BEGIN:
      if (code == T_Struct || code == T_Dictionary) return 0;
      // An object variable receives a whole tree from a nested parse instead of being filled
      // member by member through the path.
      if (isClassObject(e.type, &JSONObject__myClass)) return nested(p, e, 0);
      return fail(p, "Unexpected '{', target is not a RECORD or DICTIONARY");
    case JE_ARRAY_BEGIN:
      if (code == T_DArray || code == T_Array) return 0;
      if (isClassObject(e.type, &JSONArray__myClass)) return nested(p, e, 1);
      return fail(p, "Unexpected '[', target is not an ARRAY");
    case JE_MEMBER:
      // The entry still holds the previous member's target. Without this reset, the value of an
      // unknown name would be written into that member.
      next = PathEntry{};
      if (code == T_Struct) {
        int m = json_recordMember(e.type, p->tok);
        if (m >= 0) {
          Field rec{e.data, e.type}, member;
          field_get_member(&rec, m, &member);
          next = PathEntry{member.data, member.type, e.type->ftMemberList[m].name, 0};
        }
      } else if (code == T_Dictionary) {
        Dictionary* dict = *static_cast<Dictionary**>(e.data);
        DictionaryCell* c = Dictionary_getCell(dict, p->tok);
        // The cell is looked up or made when the name is read, before the value is known, so a key
        // whose value is null has a cell too.
        next = PathEntry{c->value.data, c->value.type, c->key, 0};
      }
      return 0;
    case JE_ELEMENT: {
      next = PathEntry{};
      Field arr{e.data, e.type}, el;
      // Elements beyond the length of a fixed array are dropped without an error: for a length of
      // 3, i = 3 and above get no target.
      if (code == T_Array && i >= e.type->ftDim) return 0;
      if (code == T_DArray || code == T_Array) {
        if (qbxArray_getElement(&arr, i, &el) != 0) {
          keepStatus(fl, -1326);
          return 0;
        }
        // The name "[]" is not printed; it just has to be non-null so that pathText does not skip
        // the entry. The parser counts elements from 0, messages from 1.
        next = PathEntry{el.data, el.type, "[]", i + 1};
      }
      return 0;
    }
    case JE_SCALAR: return scalar(p, fl, d);
    default: return 0;
  }
}

}  // namespace

extern "C" {

int util_json_parse(const char* text, Field* target) {
  JsonPlainNumbers plain;
  // Members that the text does not mention thus end up null rather than keeping their earlier
  // values.
  field_init_null(target);
  Filler fl;
  fl.path.resize(20, PathEntry{});
  fl.path[0] = PathEntry{target->data, target->type, nullptr, 0};
  int rc = json_parse(text ? text : "", fillConsumer, &fl, nullptr);
  // A parse that stops midway must not leave a half-filled variable. The status goes back to 0 as
  // well, so the -1 returned here is the one sign of the failure.
  if (rc) {
    field_init_null(target);
    t_fillStatus = 0;
    return -1;
  }
  t_fillStatus = fl.status;
  return 0;
}

int util_json_parseStatus(void) { return t_fillStatus; }

}  // extern "C"

// ---- Writing a variable ------------------------------------------------------

namespace {

// What becomes of an empty value: left out of its record, written as null, written in its own form
// such as [] or {}, or refused because of a bad json_null.
enum class NullRule { Omit, Null, Value, Invalid };

// An explicit json_null wins over the mode, and "undefined" stands for leaving the member out. An
// attribute without a value reads as "" and is therefore Invalid.
NullRule nullRule(FieldType* t, int mode) {
  if (const char* jn = json_attribute(t, "json_null")) {
    if (std::strcmp(jn, "undefined") == 0) return NullRule::Omit;
    if (std::strcmp(jn, "null") == 0) return NullRule::Null;
    return NullRule::Invalid;
  }
  uint32_t c = t->ftType;
  // In mode 0 an empty array member comes out as [], in mode 1 it is omitted. An empty dictionary
  // is not in this list and is omitted in both modes.
  if ((c == T_Struct || c == T_DArray || c == T_Array) && mode == 0) return NullRule::Value;
  return NullRule::Omit;
}

// Records and fixed arrays are empty when all their parts are, checked recursively. A dynamic
// array goes by length alone: one holding a single null is not empty.
bool isEmpty(Field* f) {
  switch (f->type->ftType) {
    case T_Struct:
      for (int32_t i = 0; i < f->type->ftDim; i++) {
        Field m;
        field_get_member(f, i, &m);
        if (!isEmpty(&m)) return false;
      }
      return true;
    case T_DArray: return qbxArray_getLength(f) == 0;
    case T_Array:
      for (int32_t i = 0; i < f->type->ftDim; i++) {
        Field e;
        qbxArray_getElement(f, i, &e);
        if (!isEmpty(&e)) return false;
      }
      return true;
    case T_Dictionary: return Dictionary_getLength(*static_cast<Dictionary**>(f->data)) == 0;
    default: return field_is_null(f) != 0;
  }
}

// State shared by the recursive calls. mode has no default and must be set before write is called:
// 0 keeps empty records and arrays, 1 treats them like other nulls.
struct Writer {
  std::string out;
  int mode;
  bool failed = false;
};

bool cannotSerialize(Writer& w, FieldType* t) {
  setDetail("cannot serialize %s", fieldtypeName(t));
  w.failed = true;
  return false;
}

bool invalidNullRule(Writer& w, FieldType* t) {
  setDetail("cannot serialize %s: json_null must be \"null\" or \"undefined\"", fieldtypeName(t));
  w.failed = true;
  return false;
}

bool write(Writer& w, Field* f, bool member);

bool writeRecord(Writer& w, Field* f) {
  w.out.push_back('{');
  bool any = false;
  FieldMember* rows = f->type->ftMemberList;
  for (int32_t i = 0; i < f->type->ftDim; i++) {
    Field m;
    field_get_member(f, i, &m);
    bool asNull = false;
    if (isEmpty(&m)) {
      NullRule r = nullRule(rows[i].type, w.mode);
      if (r == NullRule::Invalid) return invalidNullRule(w, rows[i].type);
      if (r == NullRule::Omit) continue;
      asNull = r == NullRule::Null;
    }
    // The comma depends on whether a member was written before, not on i, because omitted members
    // leave gaps: with the first of three omitted, the second must not start with a comma.
    if (any) w.out.push_back(',');
    any = true;
    const char* jn = json_attribute(rows[i].type, "json_name");
    const char* name = jn ? jn : rows[i].name;
    json_quoteTo(w.out, name, std::strlen(name));
    w.out.push_back(':');
    if (asNull)
      w.out.append("null");
    else if (!write(w, &m, true))
      return false;
  }
  w.out.push_back('}');
  return true;
}

bool writeNumber(Writer& w, Field* f, bool trim) {
  uint32_t c = f->type->ftType;
  if ((c == T_double && myisinfd(*static_cast<double*>(f->data))) ||
      (c == T_float && myisinff(*static_cast<float*>(f->data)))) {
    w.out.append("null");  // JSON has no infinity
    return true;
  }
  char buf[40];
  if (field_to_asc(f, buf, sizeof buf) < 0) return cannotSerialize(w, f->type);
  if (trim) json_trimNumber(buf);
  // Leading blanks of the converted text are skipped, so "   42" goes out as 42 and the output
  // stays compact.
  const char* b = buf;
  while (*b == ' ') b++;
  w.out.append(b);
  return true;
}

bool write(Writer& w, Field* f, bool member) {
  // For a record member, writeRecord has already applied the null rule. For the root, array
  // elements and dictionary values it is applied here, and since these cannot be left out, Omit
  // turns into null.
  if (member) {
    if (field_is_null(f) && f->type->ftType != T_Struct && f->type->ftType != T_DArray &&
        f->type->ftType != T_Array && f->type->ftType != T_Dictionary) {
      w.out.append("null");
      return true;
    }
  } else if (isEmpty(f)) {
    NullRule r = nullRule(f->type, w.mode);
    if (r == NullRule::Invalid) return invalidNullRule(w, f->type);
    if (r != NullRule::Value) {
      w.out.append("null");
      return true;
    }
  }
  switch (f->type->ftType) {
    case T_String: {
      MyString* s = *static_cast<MyString**>(f->data);
      json_quoteTo(w.out, s->chars, (size_t)s->len);
      return true;
    }
    case T_Varchar: {
      const char* t = static_cast<const char*>(f->data);
      json_quoteTo(w.out, t, std::strlen(t));
      return true;
    }
    case T_Char: {
      const char* t = static_cast<const char*>(f->data);
      // CHAR values are padded with blanks, which are dropped, but one character is kept: "ab   "
      // gives "ab", and a value of nothing but blanks gives " ", not "".
      size_t n = std::strlen(t);
      while (n > 1 && t[n - 1] == ' ') n--;
      json_quoteTo(w.out, t, n);
      return true;
    }
    case T_Byte: {
      // Base64 has no character that JSON must escape, so the text is put between quotes directly
      // without json_quoteTo.
      char* b64 = myloc_toBase64(field_get_locator(f));
      w.out.push_back('"');
      if (b64) w.out.append(b64);
      w.out.push_back('"');
      myFree(b64);
      return true;
    }
    case T_short: case T_int: case T_tinyint: case T_bigint: return writeNumber(w, f, false);
    case T_float: case T_double: case T_decimal: case T_money: return writeNumber(w, f, true);
    case T_Date: {
      char buf[40];
      if (field_format(buf, sizeof buf, f, "yyyy-mm-dd") < 0) return cannotSerialize(w, f->type);
      json_quoteTo(w.out, buf, std::strlen(buf));
      return true;
    }
    case T_boolean: w.out.append(*static_cast<unsigned char*>(f->data) ? "true" : "false"); return true;
    case T_Struct: return writeRecord(w, f);
    case T_DArray: case T_Array: {
      w.out.push_back('[');
      int n = qbxArray_getLength(f);
      for (int i = 0; i < n; i++) {
        if (i) w.out.push_back(',');
        Field e;
        if (qbxArray_getElement(f, i, &e) != 0) return cannotSerialize(w, f->type);
        if (!write(w, &e, false)) return false;
      }
      w.out.push_back(']');
      return true;
    }
    case T_Dictionary: {
      w.out.push_back('{');
      // An empty dictionary does not get this far, since nullRule gives no Value for it: the root,
      // an element or a cell is then written as null, and a record member is omitted or written as
      // null.
      Dictionary* d = *static_cast<Dictionary**>(f->data);
      for (DictionaryCell* c = d->firstCell; c; c = c->next) {
        if (c != d->firstCell) w.out.push_back(',');
        json_quoteTo(w.out, c->key, std::strlen(c->key));
        w.out.push_back(':');
        // A null cell is written as "key":null, whereas a null record member is omitted unless its
        // json_null says otherwise.
        if (!write(w, &c->value, false)) return false;
      }
      w.out.push_back('}');
      return true;
    }
    case T_ObjectP: {
      // The two JSON classes write their own trees unquoted into the same output. Objects of other
      // classes leave the switch and are written as a quoted string.
      MyObject* o = *static_cast<MyObject**>(f->data);
      if (o && o->myClass == &JSONObject__myClass) {
        json_writeObject(w.out, reinterpret_cast<JSONObject*>(o));
        return true;
      }
      if (o && o->myClass == &JSONArray__myClass) {
        json_writeArray(w.out, reinterpret_cast<JSONArray*>(o));
        return true;
      }
      break;
    }
    default: break;
  }
  // Types without a case above, such as datetimes, intervals and texts, go out as the quoted text
  // of their string conversion. Functions and interfaces are refused before a conversion is tried.
  MyString* s = f->type->ftType == T_Function || f->type->ftType == T_Interface ? nullptr : field_to_string(f);
  if (!s) return cannotSerialize(w, f->type);
  json_quoteTo(w.out, s->chars, (size_t)s->len);
  return true;
}

}  // namespace

extern "C" {

MyString* util_json_stringifyMode(Field* value, int omitNulls) {
  JsonPlainNumbers plain;
  Writer w;
  w.mode = omitNulls ? 1 : 0;
  // On failure the partial output is discarded and null is returned; the message was set where the
  // value was refused.
  if (!write(w, value, false)) return nullptr;
  return mystr_createN(w.out.data(), (int)w.out.size());
}

MyString* util_json_stringify(Field* value) { return util_json_stringifyMode(value, 0); }

}  // extern "C"
