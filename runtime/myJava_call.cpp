// Java classes and method calls: class descriptors and object types of Java
// classes, per-class modules holding the bound methods, and the calls with
// their argument and result conversions.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "myDecimal.h"
#include "myDecimalConv.h"
#include "myJava.h"
#include "myJava_internal.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myStack.h"
#include "myString.h"

namespace {

JNIEnv* env() { return qbx_javaBridge.environment; }

// A class descriptor created here: the record, its name and its type cell.
struct JavaClassEntry {
  MyClass cls;
  FieldType* type;
};

std::vector<JavaClassEntry*>& javaClasses() {
  static std::vector<JavaClassEntry*> v;
  return v;
}

FieldType* uniqueScalar(uint32_t code, int size, int align) {
  FieldType x{};
  x.ftType = code;
  x.ftSize = size;
  x.ftAlign = align;
  if (code == T_Char) x.ftDim = 1;
  return getUniqueType(&x);
}

// The element type of an array class by the character after "[".
FieldType* elementType(const char* name) {
  switch (name[1]) {
    case 'B': return uniqueScalar(T_tinyint, 1, 1);
    case 'C': return uniqueScalar(T_Char, (QBX_LOGICAL_CHARS > 0 ? QBX_LOGICAL_CHARS : 1) + 1, 1);
    case 'D': return uniqueScalar(T_double, 8, 8);
    case 'F': return uniqueScalar(T_float, 4, 4);
    case 'I': return uniqueScalar(T_int, 4, 4);
    case 'J': return uniqueScalar(T_bigint, 8, 8);
    case 'S': return uniqueScalar(T_short, 2, 2);
    case 'Z': return uniqueScalar(T_boolean, 1, 1);
    case 'L': {
      std::string inner(name + 2);
      if (!inner.empty() && inner.back() == ';') inner.pop_back();
      return *getJavaClass(inner.c_str())->typeSlot;
    }
    default: msgInternalError("myPCode", __LINE__, "array class %s", name);
  }
}

// Java char to a language value: one byte up to 126, else its UTF-8
// encoding, or "?" for a multi-byte character under byte semantics.
std::string javaCharText(jchar ch) {
  if (ch <= 126) return std::string(1, static_cast<char>(ch));
  char buf[8] = {};
  int n = myuctomb(buf, ch);
  if (n <= 0) return "?";
  if (QBX_LOGICAL_CHARS == 1 && n > 1) return "?";
  return std::string(buf, static_cast<size_t>(n));
}

[[noreturn]] void unsuitable(int type, char c) {
  msgInternalError("myPCode", __LINE__, "type %d with descriptor %c", type, c);
}

// The Java parameter characters of a method descriptor.
std::string parameterChars(const char* descriptor, int count) {
  std::string out;
  const char* p = std::strchr(descriptor, '(');
  p = p ? p + 1 : descriptor;
  for (int i = 0; i < count && *p && *p != ')'; i++) {
    char c = *p;
    out += c;
    if (c == 'L') {
      p = std::strchr(p, ';');
      if (!p) break;
      p++;
    } else if (c == '[') {
      if (p[1] == 'L') {
        p = std::strchr(p, ';');
        if (!p) break;
        p++;
      } else if (p[1] && std::strchr("BCDFIJSZ", p[1])) {
        p += 2;
      } else {
        msgInternalError("myPCode", __LINE__, "descriptor %s", descriptor);
      }
    } else if (std::strchr("BCDFIJSZ", c)) {
      p++;
    } else {
      msgInternalError("myPCode", __LINE__, "descriptor %s", descriptor);
    }
  }
  return out;
}

void pushByChar(char c, const jvalue& v, const MyClass* cls) {
  switch (c) {
    case 'B': qbx_pushTinyint(v.b); break;
    case 'C': {
      std::string t = javaCharText(v.c);
      qbx_pushQuote(t.c_str(), static_cast<int>(t.size()));
      break;
    }
    case 'D': qbx_pushDouble(v.d); break;
    case 'F': qbx_pushFloat(v.f); break;
    case 'I': qbx_pushInt(v.i); break;
    case 'J': {
      int64_t l = v.j;
      qbx_pushBigint(static_cast<int32_t>(l & 0xffffffff), static_cast<int32_t>(l >> 32));
      break;
    }
    case 'S': qbx_pushShort(v.s); break;
    case 'Z': {
      uint8_t b = v.z;
      mystack_setOwnInline(mystack_pushCellInline(), &b, 1, &FT_boolean);
      break;
    }
    case 'L': case '[': pushJavaRef(v.l, cls); break;
    case 'V': break;
    default: msgInternalError("myPCode", __LINE__, "result %c", c);
  }
}

}  // namespace

void qbxjava_pushValue(char c, const jvalue& v, const MyClass* cls) { pushByChar(c, v, cls); }
std::string qbxjava_charText(jchar ch) { return javaCharText(ch); }

extern "C" {

const MyClass* getJavaClass(const char* name) {
  if (const MyClass* c = vm_lookupClass(name)) return c;
  auto* e = new JavaClassEntry{};
  e->cls.name = myStrdup(name);
  e->cls.release = qbx_javaObjectRelease;
  e->cls.typeSlot = &e->type;
  vm_registerClass(&e->cls);
  // The object type of an array class carries its element type; object types
  // are one per class, so the type is the class's own.
  if (name[0] == '[') e->type->ftElementType = elementType(name);
  javaClasses().push_back(e);
  return &e->cls;
}

const MyClass* getJavaClassInternal(const char* descriptor) {
  std::string n(descriptor);
  if (!n.empty() && n[0] == 'L') n.erase(0, 1);
  if (!n.empty() && n.back() == ';') n.pop_back();
  return getJavaClass(n.c_str());
}

FieldType* vm_typeForClassName(const char* name) {
  const MyClass* c = vm_lookupClass(name);
  if (!c && std::strncmp(name, "java:", 5) == 0) c = getJavaClass(name + 5);
  if (!c) msgError1(-6222, name);
  return *c->typeSlot;
}

void _myJava_cleanup(void) {
  for (JavaClassEntry* e : javaClasses()) {
    myFree(const_cast<char*>(e->cls.name));
    delete e;
  }
  javaClasses().clear();
}

Module* getJavaModule(ModuleRef* ref) {
  if (ref->module) {
    // The reader lets a module reference serve either 4GL modules or Java
    // classes; one bound as a 4GL module has no Java class to call into.
    if (std::strncmp(ref->module->name->chars, "j:", 2) != 0) msgError1(-6222, ref->name);
    ensureJavaVM();
    return ref->module;
  }
  std::string name = std::string("j:") + ref->name;
  Module* m = vm_moduleByName(name.c_str());
  if (!m) {
    m = vm_createModule(name.c_str());
    m->flags |= QBX_MODULE_LINKED;
  }
  ref->module = m;
  JNIEnv* e = ensureJavaVM();
  if (!m->javaClass) {
    // Kept as a global reference: the module outlives the native frame it was found in.
    jclass local = findJavaClass(ref->name);
    if (local) {
      m->javaClass = e->NewGlobalRef(local);
      e->DeleteLocalRef(local);
    }
  }
  return m;
}

void linkJavaMethod(MethodRef* ref) {
  if (ref->function) return;
  if (!ref->module) msgError1(-6222, ref->name);  // a Java call names its class
  Module* m = getJavaModule(ref->module);
  const char* descriptor = ref->signature ? ref->signature : "";
  for (QbxFunction* f = m->functions; f; f = f->next)
    if (std::strcmp(f->name, ref->name) == 0 && f->signature && std::strcmp(f->signature, descriptor) == 0) {
      ref->function = f;
      return;
    }
  JNIEnv* e = env();
  auto cls = static_cast<jclass>(m->javaClass);
  bool isStatic = ref->flags & QBX_METHODREF_STATIC;
  bool ctor = std::strcmp(ref->name, "<init>") == 0;
  bool arrayClass = ref->module->name[0] == '[';
  jmethodID id = nullptr;
  if (!(ctor && arrayClass) && cls) {
    id = isStatic && !ctor ? e->GetStaticMethodID(cls, ref->name, descriptor) : e->GetMethodID(cls, ref->name, descriptor);
  }
  if (!id && !(ctor && arrayClass)) {
    if (e->ExceptionCheck()) {
      e->ExceptionDescribe();
      e->ExceptionClear();
    }
    msgError2(-6606, ref->name, ref->module->name);
  }
  int javaParams = ctor || isStatic ? ref->nPar : ref->nPar - 1;
  if (javaParams < 0) javaParams = 0;
  std::string params = parameterChars(descriptor, javaParams);
  size_t dlen = std::strlen(descriptor);
  auto* jm = static_cast<JavaMethod*>(myMallocZero(sizeof(JavaMethod) + params.size() + 1 + dlen + 1));
  jm->method = id;
  jm->cls = cls;
  jm->paramCount = static_cast<int>(params.size());
  std::memcpy(jm->text, params.c_str(), params.size() + 1);
  std::memcpy(jm->text + params.size() + 1, descriptor, dlen + 1);
  jm->flags = ctor ? 1 : 0;
  if (ctor) {
    jm->resultClass = getJavaClass(ref->module->name);
  } else {
    const char* r = std::strchr(descriptor, ')');
    jm->resultChar = r ? r[1] : 'V';
    if (jm->resultChar == 'L') jm->resultClass = getJavaClassInternal(r + 1);
    if (jm->resultChar == '[') jm->resultClass = getJavaClass(r + 1);
  }
  if (ref->nRet != 0 && ref->nRet != 1) msgInternalError("myPCode", __LINE__, "%s", "nRet == 0 || nRet == 1");
  QbxFunction* f = vm_createFunction(m, ref->name, ref->nPar, ref->nRet);
  f->signature = jm->text + params.size() + 1;
  f->functionJ = jm;
  if (isStatic) f->flags |= QBX_FUNC_STATIC;
  ref->function = f;
}

void popJValue(jvalue* out, char c) {
  Field* f = nullptr;
  qbx_popFieldP(&f);
  JNIEnv* e = env();
  void* p = f->data;
  int type = static_cast<int>(f->type->ftType);
  *out = jvalue{};
  switch (type) {
    case T_String: {
      MyString* s = nullptr;
      std::memcpy(&s, p, sizeof s);
      out->l = JNU_NewStringNative(e, s ? s->chars : "");
      return;
    }
    case T_Char: case T_Varchar: out->l = JNU_NewStringNative(e, static_cast<const char*>(p)); return;
    case T_Date: out->l = qbxj_NewQbxDate(e, static_cast<int32_t*>(p)); return;
    case T_Datetime: out->l = qbxj_NewQbxDateTime(e, static_cast<datetime_value*>(p)); return;
    case T_Interval: out->l = qbxj_NewQbxInterval(e, static_cast<datetime_value*>(p)); return;
    case T_Struct: out->l = qbxjava_boxRecord(e, f); return;
    case T_decimal:
      if (c == 'D') {
        double d = 0;
        pdectodbl(static_cast<dec_t*>(p), &d);
        out->d = d;
      } else {
        out->l = qbxj_NewQbxDecimal(e, static_cast<dec_t*>(p));
      }
      return;
    case T_ObjectP: {
      MyObject* o = nullptr;
      std::memcpy(&o, p, sizeof o);
      out->l = qbx_javaRef(o);
      return;
    }
    case T_short: {
      int16_t v;
      std::memcpy(&v, p, 2);
      switch (c) {
        case 'D': out->d = v; return;
        case 'F': out->f = v; return;
        case 'I': out->i = v; return;
        case 'J': out->j = v; return;
        case 'S': out->s = v; return;
        case 'Z': out->z = v == 1; return;
      }
      break;
    }
    case T_int: {
      int32_t v;
      std::memcpy(&v, p, 4);
      switch (c) {
        case 'D': out->d = v; return;
        case 'F': out->f = static_cast<float>(v); return;
        case 'I': out->i = v; return;
        case 'J': out->j = v; return;
        case 'Z': out->z = v == 1; return;
      }
      break;
    }
    case T_tinyint: {
      int8_t v;
      std::memcpy(&v, p, 1);
      switch (c) {
        case 'B': out->b = v; return;
        case 'D': out->d = v; return;
        case 'F': out->f = v; return;
        case 'I': out->i = v; return;
        case 'J': out->j = v; return;
        case 'S': out->s = v; return;
      }
      break;
    }
    case T_float: {
      float v;
      std::memcpy(&v, p, 4);
      if (c == 'F') { out->f = v; return; }
      if (c == 'D') { out->d = v; return; }
      break;
    }
    case T_double: {
      double v;
      std::memcpy(&v, p, 8);
      if (c == 'D') { out->d = v; return; }
      if (c == 'F') { out->f = static_cast<float>(v); return; }
      break;
    }
    case T_bigint: {
      int64_t v;
      std::memcpy(&v, p, 8);
      if (c == 'J') { out->j = v; return; }
      if (c == 'F') { out->f = static_cast<float>(v); return; }
      if (c == 'D') { out->d = static_cast<double>(v); return; }
      break;
    }
    case T_boolean:
      if (c == 'Z') { out->z = *static_cast<uint8_t*>(p); return; }
      break;
    default: break;
  }
  unsuitable(type, c);
}

void pushNull(char c, const MyClass* cls) {
  switch (c) {
    case 'B': qbx_pushTinyint(0); break;
    case 'C': qbx_pushQuote("", 0); break;
    case 'D': qbx_pushDouble(0.0); break;
    case 'F': qbx_pushFloat(0.0f); break;
    case 'I': qbx_pushInt(QBX_NULL_INT); break;
    case 'J': qbx_pushBigint(0, INT32_MIN); break;
    case 'S': qbx_pushShort(QBX_NULL_SHORT); break;
    case 'Z': {
      uint8_t b = QBX_NULL_BOOLEAN;
      mystack_setOwnInline(mystack_pushCellInline(), &b, 1, &FT_boolean);
      break;
    }
    case 'L': case '[': pushJavaRef(nullptr, cls); break;
    default: break;
  }
}

int callJava(QbxFunction* f, int) {
  auto* jm = static_cast<JavaMethod*>(f->functionJ);
  JNIEnv* e = ensureJavaVM();
  bool ctor = jm->flags & 1;
  bool isStatic = ctor || (f->flags & QBX_FUNC_STATIC);
  int n = jm->paramCount;
  e->PushLocalFrame(n + 1);
  // Arguments live on the C stack for the usual short lists.
  jvalue small[8];
  std::vector<jvalue> large;
  jvalue* args = small;
  if (n >= 8) {
    large.resize(static_cast<size_t>(n) + 1);
    args = large.data();
  }
  for (int i = n - 1; i >= 0; i--) popJValue(&args[i], jm->text[i]);
  jvalue r{};
  char rc = ctor ? 'L' : jm->resultChar;
  if (ctor) {
    jobject o = nullptr;
    if (jm->method) {
      o = e->NewObjectA(jm->cls, jm->method, args);
    } else {
      o = qbxjava_newArray(jm->resultClass->name, args[0].i);
    }
    r.l = o;
    pushJavaRef(o, jm->resultClass);
  } else if (isStatic) {
    auto c = jm->cls;
    auto id = jm->method;
    jvalue* a = args;
    switch (rc) {
      case 'Z': r.z = e->CallStaticBooleanMethodA(c, id, a); break;
      case 'B': r.b = e->CallStaticByteMethodA(c, id, a); break;
      case 'C': r.c = e->CallStaticCharMethodA(c, id, a); break;
      case 'S': r.s = e->CallStaticShortMethodA(c, id, a); break;
      case 'I': r.i = e->CallStaticIntMethodA(c, id, a); break;
      case 'J': r.j = e->CallStaticLongMethodA(c, id, a); break;
      case 'F': r.f = e->CallStaticFloatMethodA(c, id, a); break;
      case 'D': r.d = e->CallStaticDoubleMethodA(c, id, a); break;
      case 'L': case '[': r.l = e->CallStaticObjectMethodA(c, id, a); break;
      case 'V': e->CallStaticVoidMethodA(c, id, a); break;
      default: msgInternalError("myPCode", __LINE__, "result %c", rc);
    }
    pushByChar(rc, r, jm->resultClass);
  } else {
    MyObject* o = nullptr;
    qbx_popObjectP(&o);
    jobject self = qbx_javaRef(o);
    if (!self) {
      if (vm_exception) vm_exception(4, -8083);
      pushNull(rc, jm->resultClass);
      e->PopLocalFrame(nullptr);
      return rc == 'V' ? 0 : 1;
    }
    auto id = jm->method;
    jvalue* a = args;
    switch (rc) {
      case 'Z': r.z = e->CallBooleanMethodA(self, id, a); break;
      case 'B': r.b = e->CallByteMethodA(self, id, a); break;
      case 'C': r.c = e->CallCharMethodA(self, id, a); break;
      case 'S': r.s = e->CallShortMethodA(self, id, a); break;
      case 'I': r.i = e->CallIntMethodA(self, id, a); break;
      case 'J': r.j = e->CallLongMethodA(self, id, a); break;
      case 'F': r.f = e->CallFloatMethodA(self, id, a); break;
      case 'D': r.d = e->CallDoubleMethodA(self, id, a); break;
      case 'L': case '[': r.l = e->CallObjectMethodA(self, id, a); break;
      case 'V': e->CallVoidMethodA(self, id, a); break;
      default: msgInternalError("myPCode", __LINE__, "result %c", rc);
    }
    pushByChar(rc, r, jm->resultClass);
  }
  checkJavaException(4);
  e->PopLocalFrame(nullptr);
  return rc == 'V' && !ctor ? 0 : 1;
}

}  // extern "C"
