// The 4GL side of util.JSON, util.JSONObject and util.JSONArray: handlers
// that pop their arguments from the value stack, call the JSON engine and push
// their results.
#include <cstring>

#include "myArray.h"
#include "myLog.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"
#include "util_json.h"
#include "util_json_internal.h"
#include "util_table.h"

namespace {

// The object of a method, popped last; null (after raising -8083) for NULL.
MyObject* popSelf(const MyClass* expected) {
  Field* f;
  // The object lies below the arguments, so a handler must pop its arguments first, last one
  // first, and call this when only the object remains.
  qbx_popFieldP(&f);
  MyObject* o = fieldToObject(f);
  if (!o) {
    vm_exception(4, -8083);
    return nullptr;
  }
  // Class descriptors are compared by address. The handlers cast the result straight to JSONObject
  // or JSONArray, so this check is what keeps one kind from being read as the other.
  if (o->myClass != expected) msgError(-1260);
  return o;
}

// Pushes one tree value as a 4GL value. A null pointer stands for a missing property or an unset
// array slot and becomes NULL, just like a stored JSON null. A container is pushed by its own
// pointer, not as a copy built here, so a change made through the result is a change to this tree.
void pushValue(const JSONValue* v) {
  if (!v) {
    qbx_pushNull();
    return;
  }
  switch (v->type) {
    case JT_BOOLEAN: qbx_pushBoolean(v->u.b ? 1 : 0); break;
    case JT_NUMBER: qbx_pushDouble(v->u.d); break;
    case JT_STRING: qbx_pushMyStringP(v->u.s); break;
    case JT_OBJECT: qbx_pushObj(v->u.o); break;
    case JT_ARRAY: qbx_pushObj(v->u.a); break;
    default: qbx_pushNull(); break;
  }
}

// Ends a handler: releases the argument cells its results did not reuse.
int done(int argc, int results) {
  // With two arguments and one result, one cell is released; with three arguments and no result,
  // all three are. A handler must therefore have pushed exactly the number of results it passes
  // here.
  mystack_release(argc - results);
  return results;
}

void raiseParse() { vm_exception(4, -8109); }

// Shared by the parse methods of both classes; isArray selects the root kind. The casts to a
// common MyObject work because the header is the first member of both structures.
int parseTree(int argc, int isArray) {
  UTIL_CHECK_ARGC("util_json", argc, 1);
  MyString* s;
  qbx_popMyStringP(&s);
  MyObject* o;
  if (!isArray) {
    JSONObject* jo = JSONObject_parse(s->chars);
    o = jo ? &jo->header : nullptr;
  } else {
    JSONArray* ja = JSONArray_parse(s->chars);
    o = ja ? &ja->header : nullptr;
  }
  // The engine has set the detail text by now, so only the error number is raised. A null is still
  // pushed because one result is reported either way.
  if (!o) {
    raiseParse();
    qbx_pushNull();
  } else {
    qbx_pushObj(o);
  }
  return done(argc, 1);
}

// Conversion problems while filling a variable end up in the status and raise no exception. A
// clean fill stores 0 and so wipes an older status.
void toQbxMessage(int status) { qbx_status = status; }

}  // namespace

extern "C" {

// ---- util.JSON ---------------------------------------------------------------

int util_JSON_format(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 1);
  MyString* s;
  qbx_popMyStringP(&s);
  MyString* r = json_format(s->chars);
  // After a failed parse a string is still pushed, since the handler reports one result on both
  // paths.
  if (!r) {
    raiseParse();
    qbx_pushMyStringP(mystr_getUnique(""));
  } else {
    qbx_pushMyStringP(r);
  }
  return done(argc, 1);
}

int util_JSON_proposeType(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 1);
  MyString* s;
  qbx_popMyStringP(&s);
  MyString* r = json_proposeType(s->chars);
  if (!r) {
    raiseParse();
    qbx_pushNull();
  } else {
    qbx_pushMyStringP(r);
  }
  return done(argc, 1);
}

// Fills a variable from a text, with two separate failure paths: a malformed text raises -8109,
// while a well-formed text with values that do not fit the variable only sets the status. Nothing
// is returned, so both argument cells are released.
int util_JSON_parse(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 2);
  Field* target;
  qbx_popFieldP(&target);
  MyString* s;
  qbx_popMyStringP(&s);
  if (util_json_parse(s->chars, target) != 0) {
    raiseParse();
  } else {
    // A value that did not convert is reported through the status.
    qbx_status = util_json_parseStatus();
  }
  return done(argc, 0);
}

// The mode is handed on as the omitNulls flag: 0 for stringify, 1 for stringifyOmitNulls. A null
// result from the engine raises -8110 and still leaves one result on the stack.
static int stringify(int argc, int mode) {
  UTIL_CHECK_ARGC("util_json", argc, 1);
  Field* v;
  qbx_popFieldP(&v);
  MyString* r = util_json_stringifyMode(v, mode);
  if (!r) {
    vm_exception(4, -8110);
    qbx_pushNull();
  } else {
    qbx_pushMyStringP(r);
  }
  return done(argc, 1);
}

int util_JSON_stringify(int argc) { return stringify(argc, 0); }
int util_JSON_stringifyOmitNulls(int argc) { return stringify(argc, 1); }

// ---- util.JSONObject ---------------------------------------------------------

int util_JSONObject_create(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 0);
  // The result is counted by hand: with no argument cells to give back, done(0, 1) would ask for
  // the release of -1 cells.
  qbx_pushObj(JSONObject_create());
  return 1;
}

int util_JSONObject_parse(int argc) { return parseTree(argc, 0); }

int util_JSONObject_fromQBX(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 1);
  Field* v;
  qbx_popFieldP(&v);
  // A variable that is neither a record nor a dictionary never gets past this call, which reports
  // -1260 itself, so there is no null case to handle.
  JSONObject* o = JSONObject_fromQBX(v);
  qbx_pushObj(o);
  return done(argc, 1);
}

int util_JSONObject_get(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 2);
  MyString* name;
  qbx_popMyStringP(&name);
  auto* o = reinterpret_cast<JSONObject*>(popSelf(&JSONObject__myClass));
  // popSelf has already raised the error; the null keeps the stack balanced for the one result
  // that is announced.
  if (!o) {
    qbx_pushNull();
    return done(argc, 1);
  }
  // The lookup compares name pointers, not characters, so the popped name has to be replaced by
  // its unique instance first.
  JSONProperty* p = JSONObject_getProperty(o, mystr_getUnique(name->chars));
  pushValue(p ? &p->value : nullptr);
  return done(argc, 1);
}

int util_JSONObject_getType(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 2);
  MyString* name;
  qbx_popMyStringP(&name);
  auto* o = reinterpret_cast<JSONObject*>(popSelf(&JSONObject__myClass));
  if (!o) {
    qbx_pushNull();
    return done(argc, 1);
  }
  JSONProperty* p = JSONObject_getProperty(o, mystr_getUnique(name->chars));
  // A missing property and one holding JSON null both answer "NULL"; only the has method tells
  // them apart.
  qbx_pushStr(json_kindName(p ? &p->value : nullptr));
  return done(argc, 1);
}

int util_JSONObject_has(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 2);
  MyString* name;
  qbx_popMyStringP(&name);
  auto* o = reinterpret_cast<JSONObject*>(popSelf(&JSONObject__myClass));
  if (!o) {
    qbx_pushNull();
    return done(argc, 1);
  }
  // Tests for the property itself, so a property whose value is JSON null still counts as present.
  qbx_pushShort(JSONObject_hasProperty(o, mystr_getUnique(name->chars)));
  return done(argc, 1);
}

int util_JSONObject_name(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 2);
  int index = 0;
  qbx_popIntNull(&index);
  auto* o = reinterpret_cast<JSONObject*>(popSelf(&JSONObject__myClass));
  // Positions count from 1 in insertion order. A NULL index, an index out of range and a NULL
  // object all end as a NULL name.
  MyString* n = o && index != QBX_NULL_INT ? json_propertyName(o, index) : nullptr;
  if (n)
    qbx_pushMyStringP(n);
  else
    qbx_pushNull();
  return done(argc, 1);
}

int util_JSONObject_getLength(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 1);
  auto* o = reinterpret_cast<JSONObject*>(popSelf(&JSONObject__myClass));
  if (o)
    qbx_pushInt(JSONObject_getLength(o));
  else
    qbx_pushNull();
  return done(argc, 1);
}

int util_JSONObject_put(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 3);
  Field* value;
  qbx_popFieldP(&value);
  MyString* name;
  qbx_popMyStringP(&name);
  auto* o = reinterpret_cast<JSONObject*>(popSelf(&JSONObject__myClass));
  // A refused put leaves the object as it was. The detail text is set before the exception is
  // raised so that it belongs to this error.
  if (o && json_objectPut(o, mystr_getUnique(name->chars), value) != 0) {
    qbx_setErrMsg("cannot serialize util.JSONObject: the value would contain the object itself");
    vm_exception(4, -8110);
  }
  return done(argc, 0);
}

int util_JSONObject_remove(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 2);
  MyString* name;
  qbx_popMyStringP(&name);
  auto* o = reinterpret_cast<JSONObject*>(popSelf(&JSONObject__myClass));
  // Removing a name that is not there does nothing and raises nothing.
  if (o) JSONObject_removeProperty(o, mystr_getUnique(name->chars));
  return done(argc, 0);
}

int util_JSONObject_toQBX(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 2);
  Field* target;
  qbx_popFieldP(&target);
  auto* o = reinterpret_cast<JSONObject*>(popSelf(&JSONObject__myClass));
  if (o) toQbxMessage(JSONObject_toQBX(o, target));
  return done(argc, 0);
}

int util_JSONObject_toString(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 1);
  auto* o = reinterpret_cast<JSONObject*>(popSelf(&JSONObject__myClass));
  if (o)
    qbx_pushMyStringP(JSONObject_toString(o));
  else
    qbx_pushNull();
  return done(argc, 1);
}

// ---- util.JSONArray ----------------------------------------------------------

int util_JSONArray_create(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 0);
  qbx_pushObj(JSONArray_create());
  return 1;
}

int util_JSONArray_parse(int argc) { return parseTree(argc, 1); }

int util_JSONArray_fromQBX(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 1);
  Field* v;
  qbx_popFieldP(&v);
  qbx_pushObj(JSONArray_fromQBX(v));
  return done(argc, 1);
}

int util_JSONArray_get(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 2);
  int index = 0;
  qbx_popIntNull(&index);
  auto* a = reinterpret_cast<JSONArray*>(popSelf(&JSONArray__myClass));
  // Indexes count from 1. A NULL object, a NULL index, an index past the end and a slot never set
  // all give NULL.
  pushValue(a && index != QBX_NULL_INT ? json_arrayAt(a, index) : nullptr);
  return done(argc, 1);
}

int util_JSONArray_getType(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 2);
  int index = 0;
  qbx_popIntNull(&index);
  auto* a = reinterpret_cast<JSONArray*>(popSelf(&JSONArray__myClass));
  // A NULL object answers NULL, but a NULL or out-of-range index on a real array answers the text
  // "NULL".
  if (!a)
    qbx_pushNull();
  else
    qbx_pushStr(json_kindName(index != QBX_NULL_INT ? json_arrayAt(a, index) : nullptr));
  return done(argc, 1);
}

int util_JSONArray_getLength(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 1);
  auto* a = reinterpret_cast<JSONArray*>(popSelf(&JSONArray__myClass));
  if (a)
    qbx_pushInt(a->length);
  else
    qbx_pushNull();
  return done(argc, 1);
}

int util_JSONArray_put(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 3);
  Field* value;
  qbx_popFieldP(&value);
  int index = 0;
  qbx_popIntNull(&index);
  auto* a = reinterpret_cast<JSONArray*>(popSelf(&JSONArray__myClass));
  // An index below 1 is ignored without an error, as is a NULL index. An index above
  // JSON_ARRAY_MAX_LENGTH (16777216) comes back as -2 and raises -1326, while -1 means the value
  // holds this very array.
  if (a && index != QBX_NULL_INT) {
    int rc = json_arrayPut(a, index, value);
    if (rc == -1) {
      qbx_setErrMsg("cannot serialize util.JSONArray: the value would contain the array itself");
      vm_exception(4, -8110);
    } else if (rc == -2) {
      vm_exception(4, -1326);
    }
  }
  return done(argc, 0);
}

int util_JSONArray_remove(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 2);
  int index = 0;
  qbx_popIntNull(&index);
  auto* a = reinterpret_cast<JSONArray*>(popSelf(&JSONArray__myClass));
  // Later elements move down by one, so a loop that removes several elements by index should run
  // from the highest index to the lowest.
  if (a && index != QBX_NULL_INT) json_arrayRemove(a, index);
  return done(argc, 0);
}

int util_JSONArray_toQBX(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 2);
  Field* target;
  qbx_popFieldP(&target);
  auto* a = reinterpret_cast<JSONArray*>(popSelf(&JSONArray__myClass));
  if (a) toQbxMessage(JSONArray_toQBX(a, target));
  return done(argc, 0);
}

int util_JSONArray_toString(int argc) {
  UTIL_CHECK_ARGC("util_json", argc, 1);
  auto* a = reinterpret_cast<JSONArray*>(popSelf(&JSONArray__myClass));
  if (a)
    qbx_pushMyStringP(JSONArray_toString(a));
  else
    qbx_pushNull();
  return done(argc, 1);
}

}  // extern "C"
