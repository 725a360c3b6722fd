// Java objects and value boxing: the JavaObject wrapper, the value classes of
// com/vexmoor/qbx/lang and the conversions between values and Java objects.
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "myAssign.h"
#include "myBlob.h"
#include "myDatetime.h"
#include "myDecimal.h"
#include "myJava.h"
#include "myJava_internal.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myStack.h"
#include "myString.h"

namespace {

QBX_ALLOC_POOL(g_javaObjectPool, "JavaObject");

// Returns null until an environment is installed or created. Paths that may run first go through
// ensureJavaVM or initValueClass instead.
JNIEnv* env() { return qbx_javaBridge.environment; }

// One value class: its global reference, constructor and fields.
struct ValueClass {
  const char* name;
  // JNI signature of the class's impl field: "[B" is a byte array holding the image, "J" a long
  // holding an address.
  const char* implSignature;
  int size;  // bytes of the image, 0 for an address field
  jclass cls;
  jmethodID init;
  jfieldID impl;
  // Looked up for g_record alone and null in the other entries.
  jfieldID type;
};

ValueClass g_date{"com/vexmoor/qbx/lang/QbxDate", "[B", 4, nullptr, nullptr, nullptr, nullptr};
ValueClass g_decimal{"com/vexmoor/qbx/lang/QbxDecimal", "[B", 22, nullptr, nullptr, nullptr, nullptr};
ValueClass g_datetime{"com/vexmoor/qbx/lang/QbxDateTime", "[B", 24, nullptr, nullptr, nullptr, nullptr};
ValueClass g_interval{"com/vexmoor/qbx/lang/QbxInterval", "[B", 24, nullptr, nullptr, nullptr, nullptr};
// The blob classes hold the address of a MyLocator, not a copy of its bytes, so their objects need
// the counting done in handedLocators.
ValueClass g_byteBlob{"com/vexmoor/qbx/lang/QbxByteBlob", "J", 0, nullptr, nullptr, nullptr, nullptr};
ValueClass g_textBlob{"com/vexmoor/qbx/lang/QbxTextBlob", "J", 0, nullptr, nullptr, nullptr, nullptr};
// The size is 0 because a record's image is as long as the ftSize of its own FieldType.
ValueClass g_record{"com/vexmoor/qbx/lang/QbxRecord", "[B", 0, nullptr, nullptr, nullptr, nullptr};

// Resolves the class on first use and keeps the result, so later calls return at once. The first
// call may also create the virtual machine, which is why callers run it before they use env().
bool initValueClass(ValueClass& v) {
  if (v.cls) return true;
  JNIEnv* e = ensureJavaVM();
  jclass local = findJavaClass(v.name);
  if (!local) return false;
  // The local reference from the lookup would end with its frame. The global one keeps the class
  // loaded, and the method and field IDs stay valid only as long as it is.
  v.cls = static_cast<jclass>(e->NewGlobalRef(local));
  e->DeleteLocalRef(local);
  v.init = getJavaMethodId(v.cls, "<init>", "()V");
  v.impl = e->GetFieldID(v.cls, "impl", v.implSignature);
  checkJavaException(32);
  if (&v == &g_record) {
    v.type = e->GetFieldID(v.cls, "type", "J");
    checkJavaException(32);
  }
  return v.init && v.impl;
}

// A new object of the class holding size bytes as its image; a local
// reference of the caller's frame.
jobject newImage(JNIEnv* e, ValueClass& v, const void* bytes, int size) {
  if (!initValueClass(v)) return nullptr;
  e->PushLocalFrame(5);
  jobject o = e->NewObject(v.cls, v.init);
  jbyteArray a = o ? e->NewByteArray(size) : nullptr;
  if (a) {
    e->SetByteArrayRegion(a, 0, size, static_cast<const jbyte*>(bytes));
    e->SetObjectField(o, v.impl, a);
  }
  checkJavaException(32);
  // Popping the frame drops the byte array's local reference and hands o back as a new local
  // reference in the caller's frame. Returning o without this would give a dead reference.
  return e->PopLocalFrame(o);
}

// Copies the image out; false when the object holds none of that size.
bool getImage(JNIEnv* e, ValueClass& v, jobject o, void* out, int size) {
  if (!initValueClass(v) || !o) return false;
  jbyteArray a = static_cast<jbyteArray>(e->GetObjectField(o, v.impl));
  // Java code can replace the array, so its length is checked before copying into out. For a date,
  // an array of 5 bytes gives false and leaves out untouched.
  bool ok = a && e->GetArrayLength(a) == size;
  if (ok) e->GetByteArrayRegion(a, 0, size, static_cast<jbyte*>(out));
  if (a) e->DeleteLocalRef(a);
  return ok;
}

// Locators handed to blob objects, with the number of objects holding each.
// An address read back from a blob object is used only when it is one of
// these, of the blob's kind: Java code can write any number into the field.
std::map<MyLocator*, int>& handedLocators() {
  static std::map<MyLocator*, int> m;
  return m;
}

// Adds no reference of its own: on success the object takes over the one the caller holds on loc,
// and disposeBlob gives it back later. On a null result the caller still owns it. A null loc is
// stored as 0 and not registered.
jobject newBlob(JNIEnv* e, ValueClass& v, MyLocator* loc) {
  if (!initValueClass(v)) return nullptr;
  e->PushLocalFrame(5);
  jobject o = e->NewObject(v.cls, v.init);
  if (o) {
    e->SetLongField(o, v.impl, static_cast<jlong>(reinterpret_cast<uintptr_t>(loc)));
    if (loc) handedLocators()[loc]++;
  }
  checkJavaException(32);
  return e->PopLocalFrame(o);
}

// Lends the locator without adding a reference. An unknown address or one of the wrong kind comes
// back as null, also in *out; a null object returns before *out is written.
MyLocator* getBlob(JNIEnv* e, ValueClass& v, jobject o, MyLocator** out) {
  if (!initValueClass(v) || !o) return nullptr;
  auto* loc = reinterpret_cast<MyLocator*>(static_cast<uintptr_t>(e->GetLongField(o, v.impl)));
  bool isText = &v == &g_textBlob;
  auto& known = handedLocators();
  // The order matters: the map lookup compares the address only, and loc->loc.type is read just
  // when the address was found there.
  if (loc && (known.find(loc) == known.end() || (loc->loc.type == MYLOC_TEXT) != isText)) loc = nullptr;
  if (out) *out = loc;
  return loc;
}

void disposeBlob(JNIEnv* e, ValueClass& v, jobject o) {
  MyLocator* loc = getBlob(e, v, o, nullptr);
  if (!loc) return;
  // Clearing the field first makes a second dispose of the same object read 0 and return without
  // dropping another reference.
  e->SetLongField(o, v.impl, 0);
  auto& known = handedLocators();
  auto it = known.find(loc);
  // Two objects on one locator give a count of 2: the first dispose leaves 1, the second reaches 0
  // and removes the entry. The entry goes before the unref, so an address that may be freed is no
  // longer accepted by getBlob.
  if (--it->second == 0) known.erase(it);
  myloc_unref(&loc);
}

// Besides freeing the wrapper and its global reference, this function's address is the mark by
// which qbx_isJavaClass recognises a Java class.
void javaObjectRelease(void* object) {
  auto* o = static_cast<JavaObject*>(object);
  if (o->ref && env()) env()->DeleteGlobalRef(o->ref);
  my_free_x(&g_javaObjectPool, o);
}

// A new wrapper of the class holding a global reference to ref (not null).
JavaObject* newJavaObject(const MyClass* cls, jobject ref) {
  auto* o = static_cast<JavaObject*>(my_malloc_x(&g_javaObjectPool, sizeof(JavaObject)));
  // The wrapper starts without an owner; pushJavaRef, for instance, passes it to myobj_assign to
  // store it in the stack cell.
  o->header.refCount = 0;
  o->header.myClass = cls;
  o->header._weakref = nullptr;
  o->ref = ref ? env()->NewGlobalRef(ref) : nullptr;
  return o;
}

// Takes over a local reference: wraps it and drops the local one.
MyObject* wrapLocal(const MyClass* cls, jobject local) {
  if (!local) return nullptr;
  JavaObject* o = newJavaObject(cls, local);
  env()->DeleteLocalRef(local);
  return &o->header;
}

bool isInstance(jobject ref, ValueClass& v) {
  // The null test is needed because JNI's IsInstanceOf answers true for a null reference.
  return initValueClass(v) && ref && env()->IsInstanceOf(ref, v.cls);
}

// Shared path of the scalar and blob unboxers. It returns 0 when get delivered a value. For a
// wrapper that is null, of another class or without a usable image, it sets *out to null and
// returns -1. When object is no Java object or the class can't be resolved, it returns -1 with
// *out untouched.
template <class T, class Get>
int unboxScalar(MyObject* object, ValueClass& v, T* out, Get get, void (*setNull)(T*)) {
  if (!qbx_isJavaObject(object)) return -1;
  jobject ref = reinterpret_cast<JavaObject*>(object)->ref;
  if (!initValueClass(v)) return -1;
  JNIEnv* e = env();
  // The frame collects local references made while reading, so unboxing in a long loop does not
  // pile them up.
  e->PushLocalFrame(5);
  int rc = -1;
  if (isInstance(ref, v) && get(e, ref, out)) rc = 0;
  else setNull(out);
  e->PopLocalFrame(nullptr);
  return rc;
}

// Record types whose images the bridge handed to Java: the natives of
// QbxRecord follow a type address only when it is one of these.
std::set<const FieldType*>& handedRecordTypes() {
  static std::set<const FieldType*> s;
  return s;
}

// These four write the null marker of each kind: QBX_NULL_DATE for a date, pos -1 for a decimal
// and for the decimal inside a datetime_value, and a null pointer for a locator.
void dateNull(int32_t* d) { *d = QBX_NULL_DATE; }
void decNull(dec_t* d) { d->pos = -1; }
void dtNull(datetime_value* d) { d->value.pos = -1; }
void locNull(MyLocator** l) { *l = nullptr; }

// The record image: a copy of the record's storage taken by deep assignment.
jobject boxRecord(JNIEnv* e, Field* record) {
  if (!initValueClass(g_record)) return nullptr;
  FieldType* t = record->type;
  // The extra byte keeps the buffer non-empty for a record of size 0, and the zero fill means the
  // assignment below meets no stray pointers in the target.
  std::vector<char> tmp(static_cast<size_t>(t->ftSize) + 1, 0);
  Field copy{tmp.data(), t};
  field_assign_field(&copy, record);
  e->PushLocalFrame(5);
  jobject o = e->NewObject(g_record.cls, g_record.init);
  jbyteArray a = o ? e->NewByteArray(t->ftSize) : nullptr;
  if (a) {
    // The raw bytes carry the references that the deep assignment took, so they now belong to the
    // Java object. That is why copy is freed only in the else branch; qbxj_disposeRecord releases
    // them later.
    e->SetByteArrayRegion(a, 0, t->ftSize, reinterpret_cast<const jbyte*>(tmp.data()));
    e->SetObjectField(o, g_record.impl, a);
    e->SetLongField(o, g_record.type, static_cast<jlong>(reinterpret_cast<uintptr_t>(t)));
    handedRecordTypes().insert(t);
  } else {
    field_auto_free(&copy);
  }
  checkJavaException(32);
  return e->PopLocalFrame(o);
}

}  // namespace

extern "C" {

// A class counts as Java by its release function, not by its name, so a class descriptor must be
// given javaObjectRelease to pass.
int qbx_isJavaClass(const MyClass* cls) { return cls && cls->release == javaObjectRelease; }
int qbx_isJavaObject(const MyObject* object) { return object && qbx_isJavaClass(object->myClass); }
jobject qbx_javaRef(const MyObject* object) {
  return qbx_isJavaObject(object) ? reinterpret_cast<const JavaObject*>(object)->ref : nullptr;
}

// cls must not be null, as its typeSlot is read even when ref is null. A null ref pushes a null
// object that still carries the class's type.
void pushJavaRef(jobject ref, const MyClass* cls) {
  MyStackCell* c = mystack_pushCellInline();
  // The cell describes itself: field points to own, and own in turn points to the obj slot of the
  // same cell.
  c->field = &c->own;
  MyObject* o = ref ? &newJavaObject(cls, ref)->header : nullptr;
  myobj_assign(reinterpret_cast<void**>(&c->obj), o);
  c->own = {&c->obj, cls->typeSlot ? *cls->typeSlot : nullptr};
}

void push_JavaObject(jobject ref) { pushJavaRef(ref, getJavaClass("java/lang/Object")); }

// The widths in these pairs, 4, 22 and 24 bytes, must agree between constructor and getter, since
// getImage accepts only an exact length. A getter that finds no such image leaves the caller's
// value as it was.
jobject qbxj_NewQbxDate(JNIEnv* e, const int32_t* day) { return newImage(e, g_date, day, 4); }
void qbxj_getDate(JNIEnv* e, jobject o, int32_t* day) { getImage(e, g_date, o, day, 4); }
jobject qbxj_NewQbxDecimal(JNIEnv* e, const dec_t* v) { return newImage(e, g_decimal, v, 22); }
void qbxj_getDecimal(JNIEnv* e, jobject o, dec_t* v) { getImage(e, g_decimal, o, v, 22); }
jobject qbxj_NewQbxDateTime(JNIEnv* e, const datetime_value* v) { return newImage(e, g_datetime, v, 24); }
void qbxj_getDateTime(JNIEnv* e, jobject o, datetime_value* v) { getImage(e, g_datetime, o, v, 24); }
jobject qbxj_NewQbxInterval(JNIEnv* e, const datetime_value* v) { return newImage(e, g_interval, v, 24); }
void qbxj_getInterval(JNIEnv* e, jobject o, datetime_value* v) { getImage(e, g_interval, o, v, 24); }
jobject qbxj_NewQbxByteBlob(JNIEnv* e, MyLocator* l) { return newBlob(e, g_byteBlob, l); }
jobject qbxj_NewQbxTextBlob(JNIEnv* e, MyLocator* l) { return newBlob(e, g_textBlob, l); }
MyLocator* qbxj_getByteBlob(JNIEnv* e, jobject o, MyLocator** out) { return getBlob(e, g_byteBlob, o, out); }
MyLocator* qbxj_getTextBlob(JNIEnv* e, jobject o, MyLocator** out) { return getBlob(e, g_textBlob, o, out); }
void qbxj_disposeByteBlob(JNIEnv* e, jobject o) { disposeBlob(e, g_byteBlob, o); }
void qbxj_disposeTextBlob(JNIEnv* e, jobject o) { disposeBlob(e, g_textBlob, o); }

int qbxj_isRecordType(const FieldType* type) {
  return type && handedRecordTypes().count(type) ? 1 : 0;
}

// Copies the image back into native memory and frees it as a field of its type, which releases the
// references boxRecord put there. Both Java fields are cleared in every case past the first test,
// so a repeated call finds type 0 and frees nothing.
void qbxj_disposeRecord(JNIEnv* e, jobject o) {
  if (!initValueClass(g_record) || !o) return;
  auto* t = reinterpret_cast<FieldType*>(static_cast<uintptr_t>(e->GetLongField(o, g_record.type)));
  jbyteArray a = static_cast<jbyteArray>(e->GetObjectField(o, g_record.impl));
  // Java code can store any number in type: only a handed-out type is followed.
  if (qbxj_isRecordType(t) && a && e->GetArrayLength(a) == t->ftSize) {
    std::vector<char> tmp(static_cast<size_t>(t->ftSize) + 1, 0);
    e->GetByteArrayRegion(a, 0, t->ftSize, reinterpret_cast<jbyte*>(tmp.data()));
    Field copy{tmp.data(), t};
    field_auto_free(&copy);
  }
  e->SetObjectField(o, g_record.impl, nullptr);
  e->SetLongField(o, g_record.type, 0);
  if (a) e->DeleteLocalRef(a);
}

int qbx_unboxDate(MyObject* o, int32_t* out) {
  return unboxScalar<int32_t>(o, g_date, out, [](JNIEnv* e, jobject r, int32_t* p) { return getImage(e, g_date, r, p, 4); },
                              dateNull);
}

int qbx_unboxDecimal(MyObject* o, dec_t* out) {
  return unboxScalar<dec_t>(o, g_decimal, out, [](JNIEnv* e, jobject r, dec_t* p) { return getImage(e, g_decimal, r, p, 22); },
                            decNull);
}

// The 24 bytes replace *out whole, its qualifier included, unlike in qbx_unboxDateTime.
int qbx_unboxInterval(MyObject* o, datetime_value* out) {
  return unboxScalar<datetime_value>(
      o, g_interval, out, [](JNIEnv* e, jobject r, datetime_value* p) { return getImage(e, g_interval, r, p, 24); }, dtNull);
}

// *out must hold a valid qualifier before the call. The image is read into tmp because copying it
// straight into *out would overwrite that qualifier; a failed conversion ends as null and -1.
int qbx_unboxDateTime(MyObject* o, datetime_value* out) {
  return unboxScalar<datetime_value>(
      o, g_datetime, out,
      [](JNIEnv* e, jobject r, datetime_value* p) {
        datetime_value tmp{};
        if (!getImage(e, g_datetime, r, &tmp, 24)) return false;
        // Converted to the qualifier the output already holds.
        return datetimeAssign(p, &tmp) == 0;
      },
      dtNull);
}

int qbx_unboxByteBlob(MyObject* o, MyLocator** out) {
  return unboxScalar<MyLocator*>(
      o, g_byteBlob, out, [](JNIEnv* e, jobject r, MyLocator** p) { return getBlob(e, g_byteBlob, r, p) != nullptr; }, locNull);
}

int qbx_unboxTextBlob(MyObject* o, MyLocator** out) {
  return unboxScalar<MyLocator*>(
      o, g_textBlob, out, [](JNIEnv* e, jobject r, MyLocator** p) { return getBlob(e, g_textBlob, r, p) != nullptr; }, locNull);
}

// A null reference is a success here and makes the record null, whereas the scalar unboxers return
// -1 for it. Any other mismatch returns -1 and leaves the record unchanged.
int qbx_unboxRecord(MyObject* object, Field* record) {
  if (!qbx_isJavaObject(object)) return -1;
  jobject ref = reinterpret_cast<JavaObject*>(object)->ref;
  if (!ref) {
    field_init_null(record);
    return 0;
  }
  if (!initValueClass(g_record)) return -1;
  JNIEnv* e = env();
  e->PushLocalFrame(5);
  int rc = -1;
  FieldType* t = record->type;
  // The type address is only compared, never followed: Java can store any number there.
  if (e->IsInstanceOf(ref, g_record.cls) &&
      static_cast<uintptr_t>(e->GetLongField(ref, g_record.type)) == reinterpret_cast<uintptr_t>(t)) {
    jbyteArray a = static_cast<jbyteArray>(e->GetObjectField(ref, g_record.impl));
    if (a && e->GetArrayLength(a) == t->ftSize) {
      std::vector<char> tmp(static_cast<size_t>(t->ftSize) + 1, 0);
      e->GetByteArrayRegion(a, 0, t->ftSize, reinterpret_cast<jbyte*>(tmp.data()));
      Field image{tmp.data(), t};
      // The deep assignment gives record its own references. Those in tmp are a plain byte copy
      // and still belong to the Java object, so image must not be freed here.
      field_assign_field(record, &image);
      rc = 0;
    }
  }
  e->PopLocalFrame(nullptr);
  return rc;
}

// A java.lang.String is taken as it is, another object through its toString: an Integer of 42
// gives "42". A toString that returns null gives an empty string and still 0. A null reference
// returns -1 and leaves *out alone.
int qbx_unboxString(MyObject* object, MyString** out) {
  if (!qbx_isJavaObject(object)) return -1;
  jobject ref = reinterpret_cast<JavaObject*>(object)->ref;
  JNIEnv* e = ensureJavaVM();
  if (!ref) return -1;
  char* text = nullptr;
  if (e->IsInstanceOf(ref, qbx_javaBridge.stringClass)) {
    text = JNU_GetStringNativeChars(e, static_cast<jstring>(ref));
  } else {
    jstring s = static_cast<jstring>(e->CallObjectMethod(ref, qbx_javaBridge.objectToString));
    checkJavaException(4);
    if (s) {
      text = JNU_GetStringNativeChars(e, s);
      e->DeleteLocalRef(s);
    }
  }
  MyString* s = mystr_create(text ? text : "");
  std::free(text);
  s_ass(out, s);
  return 0;
}

// Gives text only for a java.lang.String; anything else leaves an empty buffer and returns 0. It
// never starts the virtual machine, and ready is tested before stringClass is used, since that
// reference is set up by the bridge initialisation.
int qbx_objectToAsc(char* buffer, int size, MyObject* object) {
  if (size <= 0) return 0;
  buffer[0] = '\0';
  jobject ref = qbx_javaRef(object);
  JNIEnv* e = env();
  if (!ref || !e || !qbx_javaBridge.ready || !e->IsInstanceOf(ref, qbx_javaBridge.stringClass) ||
      e->EnsureLocalCapacity(2) != 0)
    return 0;
  int n = copyJavaStringBytes(e, static_cast<jstring>(ref), buffer, size);
  int lc = QBX_LOGICAL_CHARS > 0 ? QBX_LOGICAL_CHARS : 1;
  // One byte is kept for the terminator and the rest divided by the bytes allowed per character:
  // with size 41 and QBX_LOGICAL_CHARS 4 the limit is (41 - 1) / 4 = 10.
  mymbs_truncate_x(buffer, (size - 1) / lc);
  return n;
}

// Returns null when target is no variable of a Java class, when the source type has no case below,
// or when the Java object could not be made. The wrapper returned has no owner yet.
MyObject* qbx_boxPrimitive(Field* source, Field* target) {
  if (target->type->ftType != T_ObjectP || !qbx_isJavaClass(target->type->ftClass)) return nullptr;
  const MyClass* cls = target->type->ftClass;
  JNIEnv* e = ensureJavaVM();
  void* p = source->data;
  jobject local = nullptr;
  switch (source->type->ftType) {
    case T_String: {
      MyString* s = nullptr;
      // The field's storage holds a pointer, which memcpy reads without assuming alignment. A null
      // string is boxed as an empty Java string.
      std::memcpy(&s, p, sizeof s);
      local = JNU_NewStringNative(e, s ? s->chars : "");
      break;
    }
    case T_Char: case T_Varchar: local = JNU_NewStringNative(e, static_cast<const char*>(p)); break;
    case T_Datetime: local = qbxj_NewQbxDateTime(e, static_cast<datetime_value*>(p)); break;
    case T_Interval: local = qbxj_NewQbxInterval(e, static_cast<datetime_value*>(p)); break;
    case T_Date: local = qbxj_NewQbxDate(e, static_cast<int32_t*>(p)); break;
    case T_decimal: local = qbxj_NewQbxDecimal(e, static_cast<dec_t*>(p)); break;
    case T_Byte: case T_Text: {
      MyLocator* loc = nullptr;
      std::memcpy(&loc, p, sizeof loc);
      // The Java object holds its own reference of the locator.
      if (loc) myobj_retain(loc);
      local = source->type->ftType == T_Byte ? qbxj_NewQbxByteBlob(e, loc) : qbxj_NewQbxTextBlob(e, loc);
      // newBlob took nothing over when it returned null, so the reference added above is given
      // back here.
      if (!local && loc) myloc_unref(&loc);
      break;
    }
    case T_Struct: local = boxRecord(e, source); break;
    default: return nullptr;
  }
  return wrapLocal(cls, local);
}

int qbx_isAssignableFrom(MyObject* object, const MyClass* cls) {
  JNIEnv* e = env();
  jobject ref = qbx_javaRef(object);
  if (!object || !e || !qbx_isJavaObject(object) || !qbx_isJavaClass(cls)) return 0;
  // A null reference fits every Java class, as null does in Java, so no class lookup is needed.
  if (!ref) return 1;
  e->PushLocalFrame(2);
  jclass c = findJavaClass(cls->name);
  int r = c && e->IsInstanceOf(ref, c) ? 1 : 0;
  e->PopLocalFrame(nullptr);
  return r;
}

}  // extern "C"

// javaObjectRelease is local to this file; through this pointer code elsewhere can put it into a
// class descriptor, which is what makes qbx_isJavaClass accept the class.
void (*const qbx_javaObjectRelease)(void*) = javaObjectRelease;
// Makes the file-local boxRecord callable from other files. The result is a local reference, or
// null on failure.
jobject qbxjava_boxRecord(JNIEnv* e, Field* record) { return boxRecord(e, record); }
