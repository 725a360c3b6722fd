// Java fields, arrays and casts: field references read and written by the
// interpreter's field instructions, array elements, INSTANCEOF and CAST.
#include <cstring>
#include <string>
#include <vector>

#include "myArray.h"
#include "myAssign.h"
#include "myJava.h"
#include "myJava_internal.h"
#include "myLog.h"
#include "myStack.h"
#include "myString.h"

namespace {

// Reads and writes Java fields and array elements through JNI and answers length, INSTANCEOF and
// CAST questions about Java objects. A field reference is resolved on first use into a binding
// that stays attached to it, and the binding's type character then selects the JNI call. Field
// reads and writes exchange their values with the interpreter stack, while an element read
// overwrites the top cell and an element store takes its operands as arguments. Receivers, arrays
// and object values stored into fields are checked against their declared class before JNI gets
// them. Conversion errors and Java exceptions are raised through vm_exception or
// checkJavaException.
JNIEnv* env() { return qbx_javaBridge.environment; }

// Binds on first use only; later calls return the cached record, so a field instruction run in a
// loop looks up its field ID once.
JavaFieldBinding* binding(JavaFieldRef* ref) {
  if (!ref->field) qbxJavaField_bind(ref);
  return static_cast<JavaFieldBinding*>(ref->field);
}

// Without a handler in vm_exception the status is dropped and control returns here, so callers
// must still leave the stack and their result in order after raising.
void raise(int cls, int status) {
  if (vm_exception) vm_exception(cls, status);
}

// The top cell becomes the element: its value in the cell's own storage.
MyStackCell* ownCell() {
  // Nothing is pushed or popped: the cell that held the array is reused for the element. Only the
  // field pointer is redirected here, and the caller must still fill in own with the data address
  // and type.
  MyStackCell* c = mystack_top;
  c->field = &c->own;
  return c;
}

// The object of an instance field access must be of the field's class.
bool checkOwner(JavaFieldRef* ref, jobject self) {
  return qbxjava_checkClass(self, binding(ref)->owner, "the object of the field ", ref->name);
}

// A value stored into an object field must be of the field's class.
bool checkValue(JavaFieldRef* ref, JavaFieldBinding* b, const jvalue& v) {
  // The jvalue is a union, so v.l means something only for the two object descriptors and the type
  // has to be tested first. A null reference fits a field of any class.
  if ((b->typeChar != 'L' && b->typeChar != '[') || !v.l) return true;
  return qbxjava_checkClass(v.l, b->valueClass, "the value of the field ", ref->name);
}

jclass classForName(const char* name) {
  std::string n = name;
  // Accepts both spellings of a class: "Ljava/lang/String;" becomes "java/lang/String", while a
  // plain name or an array name such as "[I" goes through unchanged.
  if (n.size() >= 2 && n[0] == 'L' && n.back() == ';') n = n.substr(1, n.size() - 2);
  return findJavaClass(n.c_str());
}

}  // namespace

// Creates an array from its class name, choosing by the character after the first "[". The result
// is a local reference, or null when the element class is not found or JNI throws, for example on
// a negative length. Elements of an object array start as null.
jobject qbxjava_newArray(const char* arrayClass, jint length) {
  JNIEnv* e = env();
  jobject a = nullptr;
  switch (arrayClass[1]) {
    case 'Z': a = e->NewBooleanArray(length); break;
    case 'B': a = e->NewByteArray(length); break;
    case 'C': a = e->NewCharArray(length); break;
    case 'S': a = e->NewShortArray(length); break;
    case 'I': a = e->NewIntArray(length); break;
    case 'J': a = e->NewLongArray(length); break;
    case 'F': a = e->NewFloatArray(length); break;
    case 'D': a = e->NewDoubleArray(length); break;
    case 'L': case '[': {
      // Dropping one "[" gives the element class. "[[I" leaves "[I", which is already a class
      // name, while "[Ljava/lang/String;" leaves a descriptor that must lose its "L" and ";" to
      // become "java/lang/String".
      std::string inner(arrayClass + 1);
      if (inner[0] == 'L') {
        inner.erase(0, 1);
        if (!inner.empty() && inner.back() == ';') inner.pop_back();
      }
      jclass ec = findJavaClass(inner.c_str());
      if (ec) a = e->NewObjectArray(length, ec, nullptr);
      break;
    }
    default: msgInternalError("myPCode", __LINE__, "array class %s", arrayClass);
  }
  checkJavaException(32);
  return a;
}

extern "C" {

void* qbxJavaField_bind(JavaFieldRef* ref) {
  if (ref->field) return ref->field;
  // This must come before env() is read, because getJavaModule starts the Java VM if needed and
  // finds the class.
  Module* m = getJavaModule(ref->module);
  JNIEnv* e = env();
  auto cls = static_cast<jclass>(m->javaClass);
  auto* b = static_cast<JavaFieldBinding*>(myMallocZero(sizeof(JavaFieldBinding)));
  b->cls = cls;
  b->owner = getJavaClass(ref->module->name);
  bool isStatic = ref->flags & 1;
  // A static field named "class" stands for the class object itself. It has no JNI field ID, so
  // the marker 'X', which is no JNI descriptor, tells the getter to push the class and the setter
  // to refuse.
  if (isStatic && std::strcmp(ref->name, "class") == 0) {
    b->typeChar = 'X';
    b->valueClass = getJavaClassInternal(ref->signature);
  } else {
    b->field = !cls ? nullptr
               : isStatic ? e->GetStaticFieldID(cls, ref->name, ref->signature)
                          : e->GetFieldID(cls, ref->name, ref->signature);
    if (!b->field) {
      // A failed lookup leaves a Java exception pending, which has to be cleared before other JNI
      // work. The record is not yet attached to the reference, so it is freed here.
      if (e->ExceptionCheck()) {
        e->ExceptionDescribe();
        e->ExceptionClear();
      }
      myFree(b);
      msgError2(-6223, ref->name, ref->module->name);
    }
    b->typeChar = ref->signature[0];
    // The two forms need different treatment: "Ljava/util/List;" is registered as
    // "java/util/List", but an array class keeps its whole descriptor as its name, and stripping
    // the ";" from "[Ljava/lang/String;" would name another class.
    if (b->typeChar == 'L') b->valueClass = getJavaClassInternal(ref->signature);
    if (b->typeChar == '[') b->valueClass = getJavaClass(ref->signature);
  }
  ref->field = b;
  return b;
}

void getStaticJavaField(JavaFieldRef* ref) {
  JavaFieldBinding* b = binding(ref);
  JNIEnv* e = env();
  jclass c = b->cls;
  jfieldID id = b->field;
  jvalue v{};
  switch (b->typeChar) {
    // Returns at once because the class is the module's global reference, which must not reach the
    // DeleteLocalRef below.
    case 'X': pushJavaRef(c, b->valueClass); return;
    case 'Z': v.z = e->GetStaticBooleanField(c, id); break;
    case 'B': v.b = e->GetStaticByteField(c, id); break;
    case 'C': v.c = e->GetStaticCharField(c, id); break;
    case 'S': v.s = e->GetStaticShortField(c, id); break;
    case 'I': v.i = e->GetStaticIntField(c, id); break;
    case 'J': v.j = e->GetStaticLongField(c, id); break;
    case 'F': v.f = e->GetStaticFloatField(c, id); break;
    case 'D': v.d = e->GetStaticDoubleField(c, id); break;
    case 'L': case '[': v.l = e->GetStaticObjectField(c, id); break;
    default: msgInternalError("myPCode", __LINE__, "field type %c", b->typeChar);
  }
  qbxjava_pushValue(b->typeChar, v, b->valueClass);
  // No local frame is opened here, so the reference JNI returned is dropped by hand once the value
  // is pushed. The type test comes first because v.l shares its storage with the primitive
  // members.
  if ((b->typeChar == 'L' || b->typeChar == '[') && v.l) e->DeleteLocalRef(v.l);
}

// Replaces the object on the stack by the field's value. The error paths push the NULL of the
// field's type instead, so the instruction takes one value and leaves one in those cases too.
void getJavaField(JavaFieldRef* ref) {
  JavaFieldBinding* b = binding(ref);
  JNIEnv* e = env();
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  jobject self = qbx_javaRef(o);
  if (!self) {
    raise(4, -8083);
    pushNull(b->typeChar, b->valueClass);
    return;
  }
  // A JNI field ID is valid only for objects of the class it came from, so the object's class is
  // settled before the ID is used.
  if (!checkOwner(ref, self)) {
    pushNull(b->typeChar, b->valueClass);
    return;
  }
  jfieldID id = b->field;
  jvalue v{};
  switch (b->typeChar) {
    case 'Z': v.z = e->GetBooleanField(self, id); break;
    case 'B': v.b = e->GetByteField(self, id); break;
    case 'C': v.c = e->GetCharField(self, id); break;
    case 'S': v.s = e->GetShortField(self, id); break;
    case 'I': v.i = e->GetIntField(self, id); break;
    case 'J': v.j = e->GetLongField(self, id); break;
    case 'F': v.f = e->GetFloatField(self, id); break;
    case 'D': v.d = e->GetDoubleField(self, id); break;
    case 'L': case '[': v.l = e->GetObjectField(self, id); break;
    default: msgInternalError("myPCode", __LINE__, "field type %c", b->typeChar);
  }
  qbxjava_pushValue(b->typeChar, v, b->valueClass);
  if ((b->typeChar == 'L' || b->typeChar == '[') && v.l) e->DeleteLocalRef(v.l);
}

void setStaticJavaField(JavaFieldRef* ref) {
  JavaFieldBinding* b = binding(ref);
  // The pseudo-field class has no setter.
  if (b->typeChar == 'X') msgInternalError("myPCode", __LINE__, "%s", "assignment to the field class");
  JNIEnv* e = env();
  // Converting a text, date or similar value creates local references. The frame collects them,
  // and each return below has to pop it.
  e->PushLocalFrame(1);
  jvalue v{};
  int status = qbxjava_popValue(&v, b->typeChar);
  if (status != 0) raise(16, status);
  // The pending exception is looked at first, since the class check makes JNI calls that are not
  // allowed while one is pending. A conversion status alone does not stop the store: the field
  // takes what the conversion left.
  if (checkJavaException(4) || !checkValue(ref, b, v)) {
    e->PopLocalFrame(nullptr);
    return;
  }
  jclass c = b->cls;
  jfieldID id = b->field;
  switch (b->typeChar) {
    case 'Z': e->SetStaticBooleanField(c, id, v.z); break;
    case 'B': e->SetStaticByteField(c, id, v.b); break;
    case 'C': e->SetStaticCharField(c, id, v.c); break;
    case 'S': e->SetStaticShortField(c, id, v.s); break;
    case 'I': e->SetStaticIntField(c, id, v.i); break;
    case 'J': e->SetStaticLongField(c, id, v.j); break;
    case 'F': e->SetStaticFloatField(c, id, v.f); break;
    case 'D': e->SetStaticDoubleField(c, id, v.d); break;
    case 'L': case '[': e->SetStaticObjectField(c, id, v.l); break;
    default: break;
  }
  e->PopLocalFrame(nullptr);
}

// The value lies on top of the object, so it is popped first. Both are popped before the checks
// that can return early, which leaves the stack the same whether or not the store takes place.
void setJavaField(JavaFieldRef* ref) {
  JavaFieldBinding* b = binding(ref);
  JNIEnv* e = env();
  e->PushLocalFrame(2);
  jvalue v{};
  int status = qbxjava_popValue(&v, b->typeChar);
  if (status != 0) raise(16, status);
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  jobject self = qbx_javaRef(o);
  if (checkJavaException(4)) {
    e->PopLocalFrame(nullptr);
    return;
  }
  if (!self) {
    raise(4, -8083);
    e->PopLocalFrame(nullptr);
    return;
  }
  if (!checkOwner(ref, self) || !checkValue(ref, b, v)) {
    e->PopLocalFrame(nullptr);
    return;
  }
  jfieldID id = b->field;
  switch (b->typeChar) {
    case 'Z': e->SetBooleanField(self, id, v.z); break;
    case 'B': e->SetByteField(self, id, v.b); break;
    case 'C': e->SetCharField(self, id, v.c); break;
    case 'S': e->SetShortField(self, id, v.s); break;
    case 'I': e->SetIntField(self, id, v.i); break;
    case 'J': e->SetLongField(self, id, v.j); break;
    case 'F': e->SetFloatField(self, id, v.f); break;
    case 'D': e->SetDoubleField(self, id, v.d); break;
    case 'L': case '[': e->SetObjectField(self, id, v.l); break;
    default: break;
  }
  e->PopLocalFrame(nullptr);
}

// Reads one element into the top stack cell, replacing the array reference there. The index goes
// to JNI as given, so it counts from 0. The result is 0 on errors as well, which are reported only
// by raising.
int JavaAarray_getElement(Field* array, int index) {
  FieldType* et = array->type->ftElementType;
  const MyClass* cls = array->type->ftClass;
  // A type that carries no element type of its own falls back to the type registered for its
  // class, where getJavaClass stores the element type of an array class.
  if (!et && cls && cls->typeSlot && *cls->typeSlot) et = (*cls->typeSlot)->ftElementType;
  // Only a Java array has elements; code subscripting another object is not
  // what the compiler writes.
  if (!et) msgInternalError("myJava_field", __LINE__, "%s", "subscript of an object that is not a Java array");
  MyObject* o = nullptr;
  std::memcpy(&o, array->data, sizeof o);
  auto a = static_cast<jarray>(qbx_javaRef(o));
  // Keep the array alive while the cell that held it is overwritten.
  if (o) myobj_retain(o);
  MyStackCell* c = ownCell();
  // Clearing a sends an object of the wrong class down the same NULL path as a missing array, and
  // the else keeps -8083 from being raised on top of the class error.
  if (a && array->type->ftClass && !qbxjava_checkClass(a, array->type->ftClass, "the array of an element access", ""))
    a = nullptr;  // the error is raised: the element is NULL
  else if (!a)
    raise(4, -8083);
  if (!a) {
    std::memset(c->value.bytes, 0, sizeof c->value.bytes);
    c->own = {c->value.bytes, et};
    if (et->ftType == T_ObjectP) {
      myobj_assign(reinterpret_cast<void**>(&c->obj), nullptr);
      c->own = {&c->obj, et};
    } else {
      field_init_null(&c->own);
    }
    if (o) myobj_release(o);
    return 0;
  }
  JNIEnv* e = env();
  char* p = c->value.bytes;
  // When the index is out of bounds JNI throws and writes nothing, so these zeros are what a
  // primitive or character element then holds.
  std::memset(p, 0, sizeof c->value.bytes);
  c->own = {p, et};
  switch (et->ftType) {
    case T_tinyint: e->GetByteArrayRegion(static_cast<jbyteArray>(a), index, 1, reinterpret_cast<jbyte*>(p)); break;
    case T_boolean: e->GetBooleanArrayRegion(static_cast<jbooleanArray>(a), index, 1, reinterpret_cast<jboolean*>(p)); break;
    case T_short: e->GetShortArrayRegion(static_cast<jshortArray>(a), index, 1, reinterpret_cast<jshort*>(p)); break;
    case T_int: e->GetIntArrayRegion(static_cast<jintArray>(a), index, 1, reinterpret_cast<jint*>(p)); break;
    case T_bigint: e->GetLongArrayRegion(static_cast<jlongArray>(a), index, 1, reinterpret_cast<jlong*>(p)); break;
    case T_float: e->GetFloatArrayRegion(static_cast<jfloatArray>(a), index, 1, reinterpret_cast<jfloat*>(p)); break;
    case T_double: e->GetDoubleArrayRegion(static_cast<jdoubleArray>(a), index, 1, reinterpret_cast<jdouble*>(p)); break;
    case T_Char: {
      jchar ch = 0;
      e->GetCharArrayRegion(static_cast<jcharArray>(a), index, 1, &ch);
      if (!e->ExceptionCheck()) {
        std::string t = qbxjava_charText(ch);
        // One byte of the element's storage is kept for the terminating NUL. With a size of 2 the
        // limit is 1, so a character that takes two bytes becomes "?" rather than being cut.
        size_t cap = static_cast<size_t>(et->ftSize) - 1;
        if (t.size() > cap) t = "?";
        std::memcpy(p, t.c_str(), t.size() + 1);
      }
      break;
    }
    case T_ObjectP: {
      jobject el = e->GetObjectArrayElement(static_cast<jobjectArray>(a), index);
      c->own = {&c->obj, et};
      MyObject* w = nullptr;
      if (el) {
        // Wrapped as an object of the element class, as pushJavaRef does.
        pushJavaRef(el, et->ftClass);
        MyStackCell* t = mystack_top;
        w = t->obj;
        // The wrapper is held across the pop of the temporary cell that pushJavaRef made. Once
        // c->obj has been assigned, this extra hold is given back. For a null element w stays
        // null.
        myobj_retain(w);
        mystack_decr();
        e->DeleteLocalRef(el);
      }
      myobj_assign(reinterpret_cast<void**>(&c->obj), w);
      if (w) myobj_release(w);
      break;
    }
    default: msgInternalError("myPCode", __LINE__, "element type %d", static_cast<int>(et->ftType));
  }
  checkJavaException(32);
  if (o) myobj_release(o);
  return 0;
}

// Stores value into the array at the zero-based index, converting it first if its type differs
// from the element type. A null array or one of the wrong class raises an error and stores
// nothing; the return value is 0 either way.
int JavaAarray_aload(Field* array, int index, Field* value) {
  // Only an object variable holds an array reference; code storing into
  // another value is not what the compiler writes.
  if (array->type->ftType != T_ObjectP)
    msgInternalError("myJava_field", __LINE__, "%s", "array store into a value that is not a Java array");
  MyObject* o = nullptr;
  std::memcpy(&o, array->data, sizeof o);
  auto a = static_cast<jarray>(qbx_javaRef(o));
  if (!a) {
    raise(4, -8083);
    return 0;
  }
  if (array->type->ftClass && !qbxjava_checkClass(a, array->type->ftClass, "the array of an element assignment", ""))
    return 0;
  FieldType* et = array->type->ftElementType;
  const MyClass* cls = array->type->ftClass;
  if (!et && cls && cls->typeSlot && *cls->typeSlot) et = (*cls->typeSlot)->ftElementType;
  if (!et) msgInternalError("myJava_field", __LINE__, "%s", "element store into an object that is not a Java array");
  JNIEnv* e = env();
  std::vector<char> tmp(static_cast<size_t>(et->ftSize) + 8, 0);
  // With matching types v shares the caller's data and nothing is converted. Otherwise it is
  // pointed at tmp, and converted records that the contents belong to this call.
  Field v = *value;
  bool converted = false;
  int status = 0;
  if (value->type->ftType != et->ftType) {
    // Converted as an assignment to a variable of the element's type: its
    // error is raised below, and the element takes what the failed
    // conversion left, as such a variable would.
    v = Field{tmp.data(), et};
    field_init_zero(&v);
    status = field_assign_field(&v, value);
    converted = true;
  }
  void* p = v.data;
  switch (et->ftType) {
    case T_tinyint: e->SetByteArrayRegion(static_cast<jbyteArray>(a), index, 1, static_cast<jbyte*>(p)); break;
    case T_boolean: {
      // Only TRUE is true: JNI takes 0 or 1, and a NULL is no TRUE.
      jboolean z = *static_cast<uint8_t*>(p) == 1 ? JNI_TRUE : JNI_FALSE;
      e->SetBooleanArrayRegion(static_cast<jbooleanArray>(a), index, 1, &z);
      break;
    }
    case T_short: e->SetShortArrayRegion(static_cast<jshortArray>(a), index, 1, static_cast<jshort*>(p)); break;
    case T_int: e->SetIntArrayRegion(static_cast<jintArray>(a), index, 1, static_cast<jint*>(p)); break;
    case T_bigint: e->SetLongArrayRegion(static_cast<jlongArray>(a), index, 1, static_cast<jlong*>(p)); break;
    case T_float: e->SetFloatArrayRegion(static_cast<jfloatArray>(a), index, 1, static_cast<jfloat*>(p)); break;
    case T_double: e->SetDoubleArrayRegion(static_cast<jdoubleArray>(a), index, 1, static_cast<jdouble*>(p)); break;
    case T_Char: {
      // A text is taken as it stands, as for a char parameter (the CHAR(1)
      // of the element type could cut a character); another value as the
      // text its assignment gave.
      bool text = value->type->ftType == T_String || value->type->ftType == T_Char || value->type->ftType == T_Varchar;
      jchar ch = 0;
      int st = qbxjava_textToChar(text ? value : &v, &ch);
      if (st != 0 && status == 0) status = st;
      // qbxjava_textToChar also returns 0 when the Java string could not be created, leaving the
      // exception pending, so the store is skipped then. After a plain -1260 the char 0 is stored.
      if (!e->ExceptionCheck()) e->SetCharArrayRegion(static_cast<jcharArray>(a), index, 1, &ch);
      break;
    }
    case T_ObjectP: {
      MyObject* el = nullptr;
      std::memcpy(&el, p, sizeof el);
      // An object of the language's own classes has no Java reference.
      if (el && !qbx_isJavaObject(el)) msgError(-1260);
      // The element's class is not compared here: JNI throws ArrayStoreException for an object
      // that does not fit, and the check at the end reports it.
      e->SetObjectArrayElement(static_cast<jobjectArray>(a), index, qbx_javaRef(el));
      break;
    }
    default: msgError(-1260);
  }
  // Only the temporary is freed; when nothing was converted, v still refers to the caller's value.
  if (converted) field_auto_free(&v);
  if (status != 0) raise(16, status);
  checkJavaException(32);
  return 0;
}

// Asks Class.isArray before GetArrayLength, which JNI defines for arrays only. Failures return 0,
// the same as an empty array, so only the raised error tells them apart.
int JavaArray_getLength(MyObject* object) {
  auto a = static_cast<jarray>(qbx_javaRef(object));
  if (!a) {
    raise(4, -8083);
    return 0;
  }
  // A variable of a class type may hold any object: only an array has a
  // length to ask JNI for.
  JNIEnv* e = env();
  // Looked up once and kept: a method ID stays valid as long as its class is loaded, and
  // java.lang.Class is never unloaded.
  static jmethodID isArray = nullptr;
  if (!isArray) {
    jclass classClass = findJavaClass("java/lang/Class");
    if (!classClass) return 0;
    isArray = e->GetMethodID(classClass, "isArray", "()Z");
    e->DeleteLocalRef(classClass);
    if (checkJavaException(32) || !isArray) return 0;
  }
  jclass c = e->GetObjectClass(a);
  jboolean array = e->CallBooleanMethod(c, isArray);
  e->DeleteLocalRef(c);
  if (checkJavaException(4)) return 0;
  if (!array) {
    std::string text = "java.lang.ClassCastException: class " + qbxjava_objectClassName(a) + " is not an array";
    qbx_setErrMsg(text.c_str());
    raise(4, -8306);
    return 0;
  }
  return e->GetArrayLength(a);
}

// Length of the Java array a variable of a Java array type holds.
int JavaAarray_getLength(Field* array) {
  MyObject* object = fieldToObject(array);
  if (!object) {
    raise(4, -8083);
    return 0;
  }
  return JavaArray_getLength(object);
}

// Answers 1 only for an object with a Java reference whose class fits. A variable of another type,
// a null object, a missing Java environment or a class that is not found all give 0 and raise
// nothing here.
int field_instanceof(Field* variable, const char* className) {
  MyObject* o = nullptr;
  if (variable->type->ftType == T_ObjectP) std::memcpy(&o, variable->data, sizeof o);
  jobject ref = qbx_javaRef(o);
  JNIEnv* e = env();
  if (!o || !e || !ref) return 0;
  e->PushLocalFrame(2);
  jclass c = classForName(className);
  int r = c && e->IsInstanceOf(ref, c) ? 1 : 0;
  e->PopLocalFrame(nullptr);
  return r;
}

// Only checks and never changes the variable. A null reference passes, as in a Java cast, and so
// does a variable that holds no object; an object of another class gives -1260.
void field_cast(Field* variable, const char* className) {
  // field_instanceof answers 0 when there is no Java environment, which here would turn into a
  // cast error.
  ensureJavaVM();
  MyObject* o = nullptr;
  if (variable->type->ftType == T_ObjectP) std::memcpy(&o, variable->data, sizeof o);
  if (!o || !qbx_javaRef(o)) return;
  if (!field_instanceof(variable, className)) msgError(-1260);
}

}  // extern "C"
