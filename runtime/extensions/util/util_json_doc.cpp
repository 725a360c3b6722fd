// util.JSONObject and util.JSONArray: reference-counted JSON trees, their
// builder on the parser, compact text, and copies to and from variables.
//
// Design. An object keeps its properties in insertion order in a linked list;
// names are interned, so a lookup compares pointers. Objects with many members
// get a hash index on first lookup past a small size, so a hostile text with
// thousands of members does not turn parsing quadratic. A tree never contains
// itself: put and the setters refuse a value from which the container can be
// reached, so freeing and writing always end.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "myArray.h"
#include "myAssign.h"
#include "myBlob.h"
#include "myConv.h"
#include "myDatetime.h"
#include "myDatetimeClock.h"
#include "myDictionary.h"
#include "myLog.h"
#include "myNumConv.h"
#include "myPCode.h"
#include "myString.h"
#include "myUsing.h"
#include "util_json.h"
#include "util_json_internal.h"

namespace {

// Each node kind has its own pool, and a block must go back to the pool it came from. The slots of
// an array are outside this scheme: they use myRealloc and myFree.
QBX_ALLOC_POOL(g_valuePool, "JSONValue");
QBX_ALLOC_POOL(g_propertyPool, "JSONProperty");
QBX_ALLOC_POOL(g_arrayPool, "JSONArray");
QBX_ALLOC_POOL(g_objectPool, "JSONObject");

// An object with 15 members is searched through its list; from 16 on the hash index is used.
constexpr int kIndexFrom = 16;  // members from which lookups go through the index

using NameIndex = std::unordered_map<const MyString*, JSONProperty*>;

void objectRelease(void* o) { JSONObject_free(static_cast<JSONObject*>(o)); }
void arrayRelease(void* a) { JSONArray_free(static_cast<JSONArray*>(a)); }

}  // namespace

// The class descriptors below store the addresses of these pointers, so a type assigned later is
// seen through them.
FieldType* JSONObject__fieldType = nullptr;
FieldType* JSONArray__fieldType = nullptr;

extern "C" {
const MyClass JSONObject__myClass = {"util.JSONObject", objectRelease, &JSONObject__fieldType, 0};
const MyClass JSONArray__myClass = {"util.JSONArray", arrayRelease, &JSONArray__fieldType, 0};
}

// Keeps the current number format and switches to the unlocalized one for the lifetime of the
// object. Numbers in JSON use a point as decimal separator, so code that reads or writes them must
// hold one. Nesting works because each instance restores the format it found.
JsonPlainNumbers::JsonPlainNumbers() : saved(myNumConv_current) { setNumericLocalization(0); }
JsonPlainNumbers::~JsonPlainNumbers() { myNumConv_current = static_cast<const NumericFormat*>(saved); }

namespace {

// Releases what a value holds and makes it null.
void valueClear(JSONValue* v) {
  switch (v->type) {
    case JT_STRING: s_free(&v->u.s); break;
    case JT_OBJECT: case JT_ARRAY: {
      MyObject* o = v->type == JT_OBJECT ? &v->u.o->header : &v->u.a->header;
      // The value is made null before the release, because the release may free a whole subtree
      // and nothing should meet a pointer to it through this value meanwhile.
      v->u.o = nullptr;
      v->type = JT_NULL;
      myobj_release(o);
      break;
    }
    default: break;
  }
  v->type = JT_NULL;
  v->u.d = 0;
}

void valueSetString(JSONValue* v, MyString* s) {
  // Held before the old value goes: it may be the same interned string.
  MyString* held = nullptr;
  s_ass(&held, s);
  valueClear(v);
  v->type = JT_STRING;
  v->u.s = held;
}

void valueSetContainer(JSONValue* v, int kind, MyObject* o) {
  // Retained before the old value is cleared: the new container may be held only by that old
  // value, for instance when a property is replaced by its own child.
  myobj_retain(o);
  valueClear(v);
  v->type = kind;
  if (kind == JT_OBJECT)
    v->u.o = reinterpret_cast<JSONObject*>(o);
  else
    v->u.a = reinterpret_cast<JSONArray*>(o);
}

JSONValue* newValue() { return static_cast<JSONValue*>(my_malloc_x(&g_valuePool, sizeof(JSONValue))); }

void freeValue(JSONValue* v) {
  if (!v) return;
  valueClear(v);
  my_free_x(&g_valuePool, v);
}

// Finds a property by name pointer, so name must be interned. The index is built by the first
// lookup made with 16 or more members: adding the 16th still searches the list, since the count is
// 15 at that time, and the next lookup builds the table. Once made, the index stays, even if
// removals bring the count below 16.
JSONProperty* findProperty(JSONObject* o, const MyString* name) {
  if (o->count >= kIndexFrom) {
    auto* idx = static_cast<NameIndex*>(o->index);
    if (!idx) {
      idx = new NameIndex;
      for (JSONProperty* p = o->first; p; p = p->next) idx->emplace(p->name, p);
      o->index = idx;
    }
    auto it = idx->find(name);
    return it == idx->end() ? nullptr : it->second;
  }
  for (JSONProperty* p = o->first; p; p = p->next)
    if (p->name == name) return p;
  return nullptr;
}

// The property of name, appended (null) when missing.
JSONProperty* propertyFor(JSONObject* o, MyString* name) {
  // A name already present gets its old property back, so a repeated name overwrites the earlier
  // value and keeps the earlier position.
  if (JSONProperty* p = findProperty(o, name)) return p;
  auto* p = static_cast<JSONProperty*>(my_malloc_x(&g_propertyPool, sizeof(JSONProperty)));
  // Zeroing makes the value JT_NULL, which is 0, and gives s_ass an empty name to assign over.
  std::memset(p, 0, sizeof *p);
  s_ass(&p->name, name);
  if (o->last)
    o->last->next = p;
  else
    o->first = p;
  o->last = p;
  o->count++;
  // An existing index must follow each append, or a later lookup would miss this property and
  // append it a second time.
  if (o->index) static_cast<NameIndex*>(o->index)->emplace(p->name, p);
  return p;
}

// Grows an array to hold length slots (new slots unset); false when too long.
bool arrayGrow(JSONArray* a, int64_t length) {
  // Never shrinks: a smaller length is already satisfied. Slots between length and capacity are
  // kept null, so growing within the capacity only has to change the length.
  if (length <= a->length) return true;
  if (length > JSON_ARRAY_MAX_LENGTH) return false;
  if (length > a->capacity) {
    // Capacity starts at 8 and doubles: a first request for 20 slots goes 8, 16, 32.
    int64_t cap = a->capacity ? a->capacity : 8;
    while (cap < length) cap *= 2;
    if (cap > JSON_ARRAY_MAX_LENGTH) cap = JSON_ARRAY_MAX_LENGTH;
    a->slots = static_cast<JSONValue**>(myRealloc(a->slots, (size_t)cap * sizeof(JSONValue*)));
    // Only the added part is cleared; a null pointer is what marks a slot as unset.
    std::memset(a->slots + a->capacity, 0, (size_t)(cap - a->capacity) * sizeof(JSONValue*));
    a->capacity = (int32_t)cap;
  }
  a->length = (int32_t)length;
  return true;
}

// ---- Builder -----------------------------------------------------------------

struct Builder {
  // S[d] is the value that events at depth d fill. For {"a":[7]} the object goes into S[0], the
  // root; member a puts its value in S[1], which becomes the array; element 0 puts its value in
  // S[2], which receives 7. The pointers outlast later growth because properties and array values
  // are allocated one by one.
  std::vector<JSONValue*> S;
  JSONValue root{};
};

int builderConsumer(JSONParser* p, int ev, int d, int i) {
  Builder& b = *static_cast<Builder*>(p->ctx);
  // A member or element at depth d writes S[d + 1], so d + 2 entries are needed. The extra entries
  // avoid a resize at each new level.
  if ((size_t)d + 2 > b.S.size()) b.S.resize((size_t)d + 10, nullptr);
  JSONValue* v = b.S[(size_t)d];
  switch (ev) {
    case JE_OBJECT_BEGIN: valueSetContainer(v, JT_OBJECT, &JSONObject_create()->header); break;
    case JE_ARRAY_BEGIN: valueSetContainer(v, JT_ARRAY, &JSONArray_create()->header); break;
    case JE_MEMBER: {
      JSONProperty* prop = propertyFor(v->u.o, mystr_createN(p->tok, p->tokLen));
      b.S[(size_t)d + 1] = &prop->value;
      break;
    }
    case JE_ELEMENT: {
      JSONArray* a = v->u.a;
      // The event's index counts from 0, so element i needs a length of i + 1. Returning -1 stops
      // the parser, which expects the consumer to have set the error text.
      if (!arrayGrow(a, (int64_t)i + 1)) {
        qbx_setErrMsg("JSON array too long");
        return -1;
      }
      if (!a->slots[i]) a->slots[i] = newValue();
      b.S[(size_t)d + 1] = a->slots[i];
      break;
    }
    case JE_SCALAR:
      switch (p->kind) {
        case JP_STRING: valueSetString(v, mystr_createN(p->tok, p->tokLen)); break;
        case JP_NUMBER: {
          double x = 0;
          // The C library's conversion is the fallback for a number text that strToDouble does not
          // accept.
          if (strToDouble(p->tok, &x) != 0) x = std::strtod(p->tok, nullptr);
          valueClear(v);
          v->type = JT_NUMBER;
          v->u.d = x;
          break;
        }
        case JP_TRUE: case JP_FALSE:
          valueClear(v);
          v->type = JT_BOOLEAN;
          v->u.b = p->kind == JP_TRUE;
          break;
        default: valueClear(v); break;
      }
      break;
    default: break;
  }
  return 0;
}

// Parses a tree of the wanted kind from start (or the text's start).
MyObject* parseTree(const char* text, int isArray, JSONParser* outer, const char* start) {
  // A nested parse passes start to begin inside the text. The first character is checked here so
  // that a text with another root gets a message naming the expected bracket.
  const char* c = start ? start : text;
  while (*c == ' ' || *c == '\t' || *c == '\r' || *c == '\n') c++;
  if (*c != (isArray ? '[' : '{')) {
    qbx_setErrMsg(isArray ? "A JSONArray text must begin with '['" : "A JSONObject text must begin with '{'");
    return nullptr;
  }
  JsonPlainNumbers plain;
  Builder b;
  b.S.resize(10, nullptr);
  b.S[0] = &b.root;
  JSONParser p;
  int rc = json_parseWith(&p, text, builderConsumer, &b, outer, start);
  MyObject* result = nullptr;
  // The tree is handed out in three steps. The root holds it once, the retain makes two, clearing
  // the root leaves one, and the plain decrement gives 0 without the release that would free it.
  // After a parse error there is no retain, so clearing the root frees the partial tree.
  if (rc == 0 && b.root.type == (isArray ? JT_ARRAY : JT_OBJECT)) {
    result = isArray ? &b.root.u.a->header : &b.root.u.o->header;
    myobj_retain(result);
  }
  valueClear(&b.root);
  if (result) result->refCount--;  // handed over with no holder
  return result;
}

// ---- Cycles ------------------------------------------------------------------

// Whether target can be reached from the container v holds.
bool reaches(const JSONValue* v, const MyObject* target, int depth) {
  // Depth-first search that compares containers by address. It ends because existing trees have no
  // cycles, and it costs a walk over the whole value each time a container is stored.
  if (v->type != JT_OBJECT && v->type != JT_ARRAY) return false;
  const MyObject* o = v->type == JT_OBJECT ? &v->u.o->header : &v->u.a->header;
  if (o == target) return true;
  if (depth > 100000) return true;  // deeper than any tree should be: refuse
  if (v->type == JT_OBJECT) {
    for (JSONProperty* p = v->u.o->first; p; p = p->next)
      if (reaches(&p->value, target, depth + 1)) return true;
  } else {
    for (int32_t i = 0; i < v->u.a->length; i++)
      if (v->u.a->slots[i] && reaches(v->u.a->slots[i], target, depth + 1)) return true;
  }
  return false;
}

// ---- Compact text ------------------------------------------------------------

void writeValue(std::string& out, const JSONValue* v) {
  // A null pointer is an array slot that was never set.
  if (!v) {
    out.append("null");
    return;
  }
  switch (v->type) {
    case JT_BOOLEAN: out.append(v->u.b ? "true" : "false"); break;
    case JT_NUMBER: {
      if (!std::isfinite(v->u.d)) {
        out.append("null");  // JSON has no infinity or NaN
        break;
      }
      char buf[40];
      // The caller must hold a JsonPlainNumbers, as both toString functions do. Trailing zeros are
      // then cut: 2.50 becomes 2.5 and 3.0 becomes 3.
      doubleToAsc(buf, sizeof buf, v->u.d, nullptr);
      json_trimNumber(buf);
      out.append(buf);
      break;
    }
    case JT_STRING: json_quoteTo(out, v->u.s->chars, (size_t)v->u.s->len); break;
    case JT_OBJECT: json_writeObject(out, v->u.o); break;
    case JT_ARRAY: json_writeArray(out, v->u.a); break;
    default: out.append("null"); break;
  }
}

}  // namespace

// Writes members in insertion order, nulls included, and recurses through writeValue. It does not
// switch the number format itself, so that is up to the caller.
void json_writeObject(std::string& out, JSONObject* o) {
  out.push_back('{');
  for (JSONProperty* p = o->first; p; p = p->next) {
    if (p != o->first) out.push_back(',');
    json_quoteTo(out, p->name->chars, (size_t)p->name->len);
    out.push_back(':');
    writeValue(out, &p->value);
  }
  out.push_back('}');
}

void json_writeArray(std::string& out, JSONArray* a) {
  out.push_back('[');
  for (int32_t i = 0; i < a->length; i++) {
    if (i) out.push_back(',');
    writeValue(out, a->slots[i]);
  }
  out.push_back(']');
}

MyObject* json_nestedParse(JSONParser* outer, int isArray) {
  // Starts at the outer parser's current token but passes the whole text, so both parsers work on
  // the same input.
  MyObject* o = parseTree(outer->text, isArray, outer, outer->tokStart);
  // Unlike the plain parse functions, this one returns the tree with one holder, which the caller
  // has to release.
  if (o) myobj_retain(o);
  return o;
}

// ---- Copying into variables --------------------------------------------------

namespace {

int assignValue(Field* f, const JSONValue* v);

// Keeps the first failure and lets the work go on. Only negative codes count: (0, -5) gives -5,
// (-5, -7) stays -5 and (0, 3) stays 0.
int firstError(int status, int more) { return status ? status : (more < 0 ? more : 0); }

int assignObject(Field* f, JSONObject* o) {
  int status = 0;
  switch (f->type->ftType) {
    case T_Struct:
      for (JSONProperty* p = o->first; p; p = p->next) {
        int m = json_recordMember(f->type, p->name->chars);
        // Properties without a matching record member are skipped without an error, and members
        // the object does not mention are left alone here.
        if (m < 0) continue;
        Field member;
        field_get_member(f, m, &member);
        status = firstError(status, assignValue(&member, &p->value));
      }
      break;
    case T_Dictionary: {
      auto* d = *static_cast<Dictionary**>(f->data);
      for (JSONProperty* p = o->first; p; p = p->next) {
        DictionaryCell* c = Dictionary_getCell(d, p->name->chars);
        status = firstError(status, assignValue(&c->value, &p->value));
      }
      break;
    }
    case T_ObjectP:
      // An object variable of the matching class receives a reference to this same object, not a
      // copy. One of another class is left unchanged and no error is returned.
      if (f->type->ftClass == &JSONObject__myClass) myobj_assign(static_cast<void**>(f->data), &o->header);
      break;
    default: break;
  }
  return status;
}

int assignArray(Field* f, JSONArray* a) {
  int status = 0;
  switch (f->type->ftType) {
    case T_DArray: case T_Array: {
      int n = a->length;
      // A static array takes only what fits: with a dimension of 3 and five JSON elements, the
      // first three are stored and the rest ignored.
      if (f->type->ftType == T_Array && n > f->type->ftDim) n = f->type->ftDim;
      for (int i = 0; i < n; i++) {
        Field e;
        // Unlike a conversion failure, a missing element ends the copy at once, and -1326 replaces
        // any status collected so far.
        if (qbxArray_getElement(f, i, &e) != 0) return -1326;
        if (a->slots[i])
          status = firstError(status, assignValue(&e, a->slots[i]));
        else
          field_init_null(&e);
      }
      break;
    }
    case T_ObjectP:
      if (f->type->ftClass == &JSONArray__myClass) myobj_assign(static_cast<void**>(f->data), &a->header);
      break;
    default: break;
  }
  return status;
}

bool isScalar(const Field* f) {
  switch (f->type->ftType) {
    case T_Struct: case T_Dictionary: case T_DArray: case T_Array: case T_ObjectP: return false;
    default: return true;
  }
}

int assignValue(Field* f, const JSONValue* v) {
  if (!v || v->type == JT_NULL) {
    // JSON null empties a scalar but leaves a record, array, dictionary or object variable as it
    // is.
    if (isScalar(f)) field_init_null(f);
    return 0;
  }
  switch (v->type) {
    case JT_OBJECT: return assignObject(f, v->u.o);
    case JT_ARRAY: return assignArray(f, v->u.a);
    default: break;
  }
  // A shape mismatch is not an error: a JSON scalar for a container variable is dropped with
  // status 0, as is a JSON container for a scalar variable.
  if (!isScalar(f)) return 0;
  switch (v->type) {
    case JT_BOOLEAN: return field_cv_boolean(f, v->u.b ? 1 : 0);
    case JT_NUMBER:
      if (f->type->ftType == T_Datetime) {
        datetime_value dt{};
        // The qualifier comes from the variable's type and must be in place before the conversion,
        // which fills this same structure. If the conversion fails, the variable becomes null and
        // the error code is returned.
        dt.qualifier = (uint16_t)f->type->ftDim;
        int rc = datetimeEpochToLocal(&dt, v->u.d);
        if (rc) {
          field_init_null(f);
          return rc;
        }
        return field_cv_datetime(f, &dt);
      }
      return field_cv_double(f, v->u.d);
    case JT_STRING: return json_assignString(f, v->u.s->chars);
    default: return 0;
  }
}

// Callers rely on this not returning: they go on to use the variable as the type they just tested
// for.
[[noreturn]] void wrongVariable() { msgError(-1260); }

// ---- Building from variables -------------------------------------------------

void setFromVariable(JSONValue* v, Field* f);

void fillObject(JSONObject* o, Field* f) {
  if (f->type->ftType == T_Struct) {
    FieldMember* rows = f->type->ftMemberList;
    for (int32_t i = 0; i < f->type->ftDim; i++) {
      // A json_name attribute on the member takes the place of its declared name. Two members that
      // end up with the same name share one property, and the later one wins.
      const char* jn = json_attribute(rows[i].type, "json_name");
      Field m;
      field_get_member(f, i, &m);
      JSONProperty* p = propertyFor(o, mystr_getUnique(jn ? jn : rows[i].name));
      setFromVariable(&p->value, &m);
    }
  } else {
    // Both callers let only records and dictionaries through, so whatever is not a record here is
    // a dictionary.
    auto* d = *static_cast<Dictionary**>(f->data);
    for (DictionaryCell* c = d->firstCell; c; c = c->next) {
      JSONProperty* p = propertyFor(o, mystr_getUnique(c->key));
      setFromVariable(&p->value, &c->value);
    }
  }
}

void fillArray(JSONArray* a, Field* f) {
  int n = qbxArray_getLength(f);
  // Cut to the largest length allowed, so the growth below cannot be refused and the loop stays
  // within the slots.
  if (n > JSON_ARRAY_MAX_LENGTH) n = JSON_ARRAY_MAX_LENGTH;
  arrayGrow(a, n);
  for (int i = 0; i < n; i++) {
    Field e;
    a->slots[i] = newValue();
    if (qbxArray_getElement(f, i, &e) == 0) setFromVariable(a->slots[i], &e);
  }
}

// Replaces v with a JSON image of the variable. Records, dictionaries and arrays are rebuilt as
// new trees, JSON objects and arrays are shared by reference, and a type with no JSON form ends in
// error -1260.
void setFromVariable(JSONValue* v, Field* f) {
  valueClear(v);
  uint32_t code = f->type->ftType;
  switch (code) {
    case T_Struct: case T_Dictionary: {
      JSONObject* o = JSONObject_create();
      // The new object is attached before it is filled, so v already holds it while the nested
      // values are built.
      valueSetContainer(v, JT_OBJECT, &o->header);
      fillObject(o, f);
      return;
    }
    case T_DArray: case T_Array: {
      JSONArray* a = JSONArray_create();
      valueSetContainer(v, JT_ARRAY, &a->header);
      fillArray(a, f);
      return;
    }
    default: break;
  }
  // Tested after the containers, so a record or array is always written as a structure; only the
  // other types turn into JSON null.
  if (field_is_null(f)) return;
  switch (code) {
    case T_String: valueSetString(v, *static_cast<MyString**>(f->data)); return;
    case T_Char: {
      const char* t = static_cast<const char*>(f->data);
      // Blank padding at the end of a CHAR is dropped: "ab   " is stored as "ab". Other character
      // types keep their trailing blanks at this point.
      size_t n = std::strlen(t);
      while (n > 0 && t[n - 1] == ' ') n--;
      valueSetString(v, mystr_createN(t, (int)n));
      return;
    }
    case T_Varchar: case T_Text: case T_Datetime: case T_Interval: {
      MyString* s = field_to_string(f);
      valueSetString(v, s ? s : mystr_getUnique(""));
      return;
    }
    case T_Byte: {
      char* b64 = myloc_toBase64(field_get_locator(f));
      valueSetString(v, mystr_getUnique(b64 ? b64 : ""));
      myFree(b64);
      return;
    }
    case T_short: case T_int: case T_tinyint: case T_bigint: case T_float: case T_double: case T_decimal:
    case T_money: {
      JsonPlainNumbers plain;
      double d = 0;
      field_to_double(f, &d);
      // All numeric types are stored as a double, which holds whole numbers exactly up to 2 to the
      // power of 53.
      v->type = JT_NUMBER;
      v->u.d = d;
      return;
    }
    case T_Date: {
      char buf[40];
      field_format(buf, sizeof buf, f, "yyyy-mm-dd");
      valueSetString(v, mystr_getUnique(buf));
      return;
    }
    case T_boolean:
      v->type = JT_BOOLEAN;
      v->u.b = *static_cast<unsigned char*>(f->data) != 0;
      return;
    case T_ObjectP: {
      MyObject* o = *static_cast<MyObject**>(f->data);
      if (o && o->myClass == &JSONObject__myClass) {
        // The variable's object itself is linked in, so the result may lead back to the container
        // it is meant for. The put functions must therefore run reaches before they store it.
        valueSetContainer(v, JT_OBJECT, o);
        return;
      }
      if (o && o->myClass == &JSONArray__myClass) {
        valueSetContainer(v, JT_ARRAY, o);
        return;
      }
      wrongVariable();
    }
    default: wrongVariable();
  }
}

}  // namespace

// ---- Exported functions ------------------------------------------------------

extern "C" {

JSONObject* JSONObject_create(void) {
  auto* o = static_cast<JSONObject*>(my_malloc_x(&g_objectPool, sizeof(JSONObject)));
  // Starts with a reference count of 0, no properties and no index. The first retain makes its
  // caller the holder.
  std::memset(o, 0, sizeof *o);
  o->header.myClass = &JSONObject__myClass;
  return o;
}

JSONArray* JSONArray_create(void) {
  auto* a = static_cast<JSONArray*>(my_malloc_x(&g_arrayPool, sizeof(JSONArray)));
  std::memset(a, 0, sizeof *a);
  a->header.myClass = &JSONArray__myClass;
  return a;
}

int JSONObject_hasProperty(JSONObject* o, MyString* name) { return findProperty(o, name) ? 1 : 0; }
int JSONObject_getLength(JSONObject* o) { return o->count; }
JSONProperty* JSONObject_getProperty(JSONObject* o, MyString* name) { return findProperty(o, name); }

// The payload's type depends on kind: a pointer to int for a boolean, a pointer to double for a
// number, and the MyString or the container itself for the others. For JT_NULL the payload is not
// read.
void JSONObject_setProperty(JSONObject* o, MyString* name, int kind, const void* payload) {
  JSONProperty* p = propertyFor(o, name);
  JSONValue* v = &p->value;
  switch (kind) {
    case JT_BOOLEAN:
      valueClear(v);
      v->type = JT_BOOLEAN;
      v->u.b = *static_cast<const int*>(payload) != 0;
      break;
    case JT_NUMBER:
      valueClear(v);
      v->type = JT_NUMBER;
      v->u.d = *static_cast<const double*>(payload);
      break;
    case JT_STRING: valueSetString(v, static_cast<MyString*>(const_cast<void*>(payload))); break;
    case JT_OBJECT: case JT_ARRAY: {
      auto* c = static_cast<MyObject*>(const_cast<void*>(payload));
      // The probe borrows the pointer without retaining it, so it must not be cleared; that would
      // give up a reference it does not own.
      JSONValue probe{};
      probe.type = kind;
      probe.u.o = reinterpret_cast<JSONObject*>(c);
      if (reaches(&probe, &o->header, 0)) msgInternalError("util_json", __LINE__, "%s", "a JSONObject cannot contain itself");
      valueSetContainer(v, kind, c);
      break;
    }
    default: valueClear(v); break;
  }
}

void JSONObject_removeProperty(JSONObject* o, MyString* name) {
  JSONProperty* prev = nullptr;
  for (JSONProperty* p = o->first; p; prev = p, p = p->next) {
    // Walks the list even when an index exists, since unlinking needs the previous property, which
    // the index does not know.
    if (p->name != name) continue;
    if (prev)
      prev->next = p->next;
    else
      o->first = p->next;
    // When the last property goes, the append point moves back to the one before it, or to null
    // when the list is now empty.
    if (o->last == p) o->last = prev;
    o->count--;
    // Erased while the name is still held, because its pointer is the key of the index entry.
    if (o->index) static_cast<NameIndex*>(o->index)->erase(p->name);
    s_free(&p->name);
    valueClear(&p->value);
    my_free_x(&g_propertyPool, p);
    return;
  }
}

void JSONObject_free(JSONObject* o) {
  JSONProperty* p = o->first;
  // The list is detached first, so the object already looks empty while its values are released.
  // The index only borrows pointers to the properties, so it can be deleted after them.
  o->first = o->last = nullptr;
  while (p) {
    JSONProperty* next = p->next;
    s_free(&p->name);
    valueClear(&p->value);
    my_free_x(&g_propertyPool, p);
    p = next;
  }
  delete static_cast<NameIndex*>(o->index);
  my_free_x(&g_objectPool, o);
}

void JSONArray_free(JSONArray* a) {
  // Unset slots are accepted by freeValue, and slots past the length are null, so the loop can
  // stop at the length.
  for (int32_t i = 0; i < a->length; i++) freeValue(a->slots[i]);
  myFree(a->slots);
  my_free_x(&g_arrayPool, a);
}

JSONObject* JSONObject_parse(const char* text) {
  return reinterpret_cast<JSONObject*>(parseTree(text ? text : "", 0, nullptr, nullptr));
}

JSONArray* JSONArray_parse(const char* text) {
  return reinterpret_cast<JSONArray*>(parseTree(text ? text : "", 1, nullptr, nullptr));
}

MyString* JSONObject_toString(JSONObject* o) {
  JsonPlainNumbers plain;
  std::string out;
  json_writeObject(out, o);
  return mystr_createN(out.data(), (int)out.size());
}

MyString* JSONArray_toString(JSONArray* a) {
  JsonPlainNumbers plain;
  std::string out;
  json_writeArray(out, a);
  return mystr_createN(out.data(), (int)out.size());
}

int JSONObject_toQBX(JSONObject* o, Field* target) {
  uint32_t c = target->type->ftType;
  if (c != T_Struct && c != T_Dictionary) wrongVariable();
  // Emptied only after the type check. Because of this, record members that the object lacks end
  // up null instead of keeping old values.
  field_init_null(target);
  JsonPlainNumbers plain;
  // Returns the first conversion error, but the remaining properties have still been assigned.
  return assignObject(target, o);
}

int JSONArray_toQBX(JSONArray* a, Field* target) {
  uint32_t c = target->type->ftType;
  if (c != T_DArray && c != T_Array) wrongVariable();
  field_init_null(target);
  JsonPlainNumbers plain;
  return assignArray(target, a);
}

JSONObject* JSONObject_fromQBX(Field* v) {
  uint32_t c = v->type->ftType;
  // Checked before anything is allocated, so a rejected variable leaves no object behind.
  if (c != T_Struct && c != T_Dictionary) wrongVariable();
  JSONObject* o = JSONObject_create();
  fillObject(o, v);
  return o;
}

JSONArray* JSONArray_fromQBX(Field* v) {
  uint32_t c = v->type->ftType;
  if (c != T_DArray && c != T_Array) wrongVariable();
  JSONArray* a = JSONArray_create();
  fillArray(a, v);
  return a;
}

}  // extern "C"

// ---- Pieces for the 4GL methods ----------------------------------------------

int json_objectPut(JSONObject* o, MyString* name, Field* value) {
  JSONValue* existing = nullptr;
  if (JSONProperty* p = findProperty(o, name)) existing = &p->value;
  JSONValue fresh{};
  setFromVariable(&fresh, value);
  // Putting an object into itself is caught at the first comparison. The temporary value then
  // drops its reference, and the target has not been touched.
  if (reaches(&fresh, &o->header, 0)) {
    valueClear(&fresh);
    return -1;
  }
  // The property is appended only after the cycle check, so a refused put does not leave a null
  // member behind.
  if (!existing) existing = &propertyFor(o, name)->value;
  // The structure copy that follows moves ownership: what fresh holds now belongs to the property,
  // so fresh must not be cleared afterwards.
  valueClear(existing);
  *existing = fresh;
  return 0;
}

int json_arrayPut(JSONArray* a, int index, Field* value) {
  if (index < 1) return 0;
  if (index > JSON_ARRAY_MAX_LENGTH) return -2;
  JSONValue fresh{};
  setFromVariable(&fresh, value);
  if (reaches(&fresh, &a->header, 0)) {
    valueClear(&fresh);
    return -1;
  }
  // Cannot be refused, as the index was checked above. Putting at 5 in an array of length 2 makes
  // the length 5, with elements 3 and 4 unset and read as null. The slot reference is taken
  // afterwards because growing may move the slots.
  arrayGrow(a, index);
  JSONValue*& slot = a->slots[index - 1];
  if (!slot) slot = newValue();
  valueClear(slot);
  *slot = fresh;
  return 0;
}

void json_arrayRemove(JSONArray* a, int index) {
  if (index < 1 || index > a->length) return;
  freeValue(a->slots[index - 1]);
  // With length 4 and index 2, two pointers move from slots 2 and 3 to slots 1 and 2. The ranges
  // overlap, hence memmove.
  std::memmove(a->slots + index - 1, a->slots + index, (size_t)(a->length - index) * sizeof(JSONValue*));
  a->length--;
  // The last pointer now exists twice. Clearing the spare one keeps slots past the length null,
  // which arrayGrow and JSONArray_free depend on.
  a->slots[a->length] = nullptr;
}

JSONValue* json_arrayAt(JSONArray* a, int index) {
  // Null is returned both for an index out of range and for a slot never set; callers treat the
  // two alike.
  if (index < 1 || index > a->length) return nullptr;
  return a->slots[index - 1];
}

const char* json_kindName(const JSONValue* v) {
  // Indexed by the value kind, so the order must match the JT_ constants from 0 to 5.
  static const char* const names[] = {"NULL", "BOOLEAN", "NUMBER", "STRING", "OBJECT", "ARRAY"};
  return v ? names[v->type] : "NULL";
}

MyString* json_propertyName(JSONObject* o, int index) {
  if (index < 1 || index > o->count) return nullptr;
  JSONProperty* p = o->first;
  // Walks from the start of the list on each call, so going through all names by position takes
  // quadratic time. The range check above guarantees that the walk ends on a property.
  for (int i = 1; i < index; i++) p = p->next;
  return p->name;
}

// Makes assignValue available outside this unit. It neither empties the variable first nor
// switches the number format, unlike the toQBX functions.
int json_assignTree(Field* f, const JSONValue* v) { return assignValue(f, v); }
