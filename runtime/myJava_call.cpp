// Java classes and method calls: class descriptors and object types of Java
// classes, per-class modules holding the bound methods, and the calls with
// their argument and result conversions.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "myAssign.h"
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
  jclass ref;  // the Java class, a global reference found on first use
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

// The class names of the "L" and "[" parameters of a descriptor whose
// parameter characters parameterChars read ("" for the primitive ones).
std::vector<std::string> parameterClasses(const char* descriptor, int count) {
  std::vector<std::string> out;
  const char* p = std::strchr(descriptor, '(');
  p = p ? p + 1 : descriptor;
  for (int i = 0; i < count && *p && *p != ')'; i++) {
    const char* end = *p == 'L' || (*p == '[' && p[1] == 'L') ? std::strchr(p, ';') : nullptr;
    if (*p == 'L' && end) {
      out.emplace_back(p + 1, static_cast<size_t>(end - p - 1));
      p = end + 1;
    } else if (*p == '[' && end) {
      out.emplace_back(p, static_cast<size_t>(end - p + 1));
      p = end + 1;
    } else if (*p == '[') {
      out.emplace_back(p, 2);
      p += 2;
    } else {
      out.emplace_back();
      p++;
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

// The 4GL type a value takes on its way to a Java primitive parameter or
// field of the descriptor character c.
FieldType* primitiveType(char c) {
  switch (c) {
    case 'B': return uniqueScalar(T_tinyint, 1, 1);
    case 'S': return uniqueScalar(T_short, 2, 2);
    case 'I': return uniqueScalar(T_int, 4, 4);
    case 'J': return uniqueScalar(T_bigint, 8, 8);
    case 'F': return uniqueScalar(T_float, 4, 4);
    case 'D': return uniqueScalar(T_double, 8, 8);
    case 'Z': return uniqueScalar(T_boolean, 1, 1);
    default: return nullptr;
  }
}

// A value that is no number (a text, DECIMAL, DATE and the like) for a
// primitive: converted as an assignment to a variable of the primitive's type
// converts it, with that assignment's status; a failed conversion passes what
// it leaves (NULL), a BOOLEAN NULL as false.
int assignPrimitive(Field* f, char c, jvalue* out) {
  alignas(8) char buf[16] = {};
  Field tmp{buf, primitiveType(c)};
  int status = field_assign_field(&tmp, f);
  switch (c) {
    case 'B': std::memcpy(&out->b, buf, 1); break;
    case 'S': std::memcpy(&out->s, buf, 2); break;
    case 'I': std::memcpy(&out->i, buf, 4); break;
    case 'J': std::memcpy(&out->j, buf, 8); break;
    case 'F': std::memcpy(&out->f, buf, 4); break;
    case 'D': std::memcpy(&out->d, buf, 8); break;
    case 'Z': out->z = buf[0] == 1 ? JNI_TRUE : JNI_FALSE; break;
    default: break;
  }
  return status;
}

const char* textOf(Field* f) {
  if (f->type->ftType != T_String) return static_cast<const char*>(f->data);
  MyString* s = nullptr;
  std::memcpy(&s, f->data, sizeof s);
  return s && s->chars ? s->chars : "";
}

}  // namespace

// A text for a Java char: its first character as one UTF-16 unit, read from
// the Java string of the text (so the locale's character set applies as for
// String parameters). A NULL or empty text, or a first character outside the
// basic plane (two units), does not convert: -1260, and the char 0.
int qbxjava_textToChar(Field* f, jchar* out) {
  *out = 0;
  const char* text = textOf(f);
  if (field_is_null(f) || !*text) return -1260;
  JNIEnv* e = env();
  jstring s = JNU_NewStringNative(e, text);
  if (!s) return 0;  // the pending exception is the caller's to raise
  jchar unit = 0;
  jsize n = e->GetStringLength(s);
  if (n > 0) e->GetStringRegion(s, 0, 1, &unit);
  e->DeleteLocalRef(s);
  if (n <= 0 || (unit >= 0xD800 && unit <= 0xDBFF)) return -1260;
  *out = unit;
  return 0;
}

namespace {

// The class name as Java writes it: "java.lang.String", "[I".
std::string javaName(const char* name) {
  std::string n = name;
  for (char& ch : n)
    if (ch == '/') ch = '.';
  return n;
}

// The name of the class of a Java object, as Java writes it.
std::string objectClassName(JNIEnv* e, jobject ref) {
  static jmethodID getName = nullptr;
  jclass c = e->GetObjectClass(ref);
  if (!getName) {
    jclass classClass = e->FindClass("java/lang/Class");
    if (classClass) {
      getName = e->GetMethodID(classClass, "getName", "()Ljava/lang/String;");
      e->DeleteLocalRef(classClass);
    }
  }
  std::string out = "?";
  if (getName && !e->ExceptionCheck()) {
    auto s = static_cast<jstring>(e->CallObjectMethod(c, getName));
    if (!e->ExceptionCheck() && s) {
      char* t = JNU_GetStringNativeChars(e, s);
      if (t) out = t;
      std::free(t);
    }
    if (s) e->DeleteLocalRef(s);
  }
  if (e->ExceptionCheck()) e->ExceptionClear();
  e->DeleteLocalRef(c);
  return out;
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
    if (e->ref && env()) env()->DeleteGlobalRef(e->ref);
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
  // One allocation: the record, its texts, then the parameter classes.
  size_t textEnd = sizeof(JavaMethod) + params.size() + 1 + dlen + 1;
  size_t classesAt = (textEnd + alignof(const MyClass*) - 1) / alignof(const MyClass*) * alignof(const MyClass*);
  auto* jm = static_cast<JavaMethod*>(myMallocZero(classesAt + params.size() * sizeof(const MyClass*) + 1));
  jm->method = id;
  jm->cls = cls;
  jm->owner = getJavaClass(ref->module->name);
  jm->paramClasses = reinterpret_cast<const MyClass**>(reinterpret_cast<char*>(jm) + classesAt);
  std::vector<std::string> classNames = parameterClasses(descriptor, static_cast<int>(params.size()));
  for (size_t i = 0; i < classNames.size(); i++)
    if (!classNames[i].empty()) jm->paramClasses[i] = getJavaClass(classNames[i].c_str());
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

}  // extern "C"

jclass qbxjava_classRef(const MyClass* cls) {
  if (!qbx_isJavaClass(cls)) return nullptr;
  // Every Java class descriptor is the first member of its entry.
  auto* entry = reinterpret_cast<JavaClassEntry*>(const_cast<MyClass*>(cls));
  if (!entry->ref) {
    JNIEnv* e = ensureJavaVM();
    jclass local = findJavaClass(cls->name);
    if (!local) return nullptr;
    entry->ref = static_cast<jclass>(e->NewGlobalRef(local));
    e->DeleteLocalRef(local);
  }
  return entry->ref;
}

bool qbxjava_checkClass(jobject ref, const MyClass* cls, const char* role, const char* name, int argument) {
  JNIEnv* e = env();
  jclass c = qbxjava_classRef(cls);
  if (!c) return false;
  if (e->IsInstanceOf(ref, c)) return true;
  std::string what = argument > 0 ? "argument " + std::to_string(argument) + " of " + name : std::string(role) + name;
  std::string text = "java.lang.ClassCastException: class " + objectClassName(e, ref) + " cannot be cast to class " +
                     javaName(cls->name) + " (" + what + ")";
  qbx_setErrMsg(text.c_str());
  if (vm_exception) vm_exception(4, -8306);
  return false;
}

std::string qbxjava_objectClassName(jobject ref) { return objectClassName(env(), ref); }

int qbxjava_popValue(jvalue* out, char c) {
  Field* f = nullptr;
  qbx_popFieldP(&f);
  JNIEnv* e = env();
  void* p = f->data;
  int type = static_cast<int>(f->type->ftType);
  *out = jvalue{};
  bool primitive = primitiveType(c) != nullptr;
  bool object = c == 'L' || c == '[';
  switch (type) {
    case T_String: case T_Char: case T_Varchar:
      if (c == 'C') return qbxjava_textToChar(f, &out->c);
      if (primitive) return assignPrimitive(f, c, out);
      out->l = JNU_NewStringNative(e, textOf(f));
      return 0;
    case T_Date: case T_Datetime: case T_Interval: case T_Struct: case T_decimal:
      if (type == T_decimal && c == 'D') {
        double d = 0;
        pdectodbl(static_cast<dec_t*>(p), &d);
        out->d = d;
        return 0;
      }
      if (primitive) return assignPrimitive(f, c, out);
      // No such value is a Java char: the error an impossible conversion gives.
      if (!object) msgError(-1260);
      if (type == T_Date) out->l = qbxj_NewQbxDate(e, static_cast<int32_t*>(p));
      else if (type == T_Datetime) out->l = qbxj_NewQbxDateTime(e, static_cast<datetime_value*>(p));
      else if (type == T_Interval) out->l = qbxj_NewQbxInterval(e, static_cast<datetime_value*>(p));
      else if (type == T_Struct) out->l = qbxjava_boxRecord(e, f);
      else out->l = qbxj_NewQbxDecimal(e, static_cast<dec_t*>(p));
      return 0;
    case T_money:
      if (primitive) return assignPrimitive(f, c, out);
      break;
    case T_ObjectP: {
      if (primitive) return assignPrimitive(f, c, out);
      if (!object) msgError(-1260);
      MyObject* o = nullptr;
      std::memcpy(&o, p, sizeof o);
      // An object of the language's own classes has no Java reference.
      if (o && !qbx_isJavaObject(o)) msgError(-1260);
      out->l = qbx_javaRef(o);
      return 0;
    }
    case T_short: {
      int16_t v;
      std::memcpy(&v, p, 2);
      switch (c) {
        case 'D': out->d = v; return 0;
        case 'F': out->f = v; return 0;
        case 'I': out->i = v; return 0;
        case 'J': out->j = v; return 0;
        case 'S': out->s = v; return 0;
        case 'Z': out->z = v == 1; return 0;
      }
      break;
    }
    case T_int: {
      int32_t v;
      std::memcpy(&v, p, 4);
      switch (c) {
        case 'D': out->d = v; return 0;
        case 'F': out->f = static_cast<float>(v); return 0;
        case 'I': out->i = v; return 0;
        case 'J': out->j = v; return 0;
        case 'Z': out->z = v == 1; return 0;
      }
      break;
    }
    case T_tinyint: {
      int8_t v;
      std::memcpy(&v, p, 1);
      switch (c) {
        case 'B': out->b = v; return 0;
        case 'D': out->d = v; return 0;
        case 'F': out->f = v; return 0;
        case 'I': out->i = v; return 0;
        case 'J': out->j = v; return 0;
        case 'S': out->s = v; return 0;
      }
      break;
    }
    case T_float: {
      float v;
      std::memcpy(&v, p, 4);
      if (c == 'F') { out->f = v; return 0; }
      if (c == 'D') { out->d = v; return 0; }
      break;
    }
    case T_double: {
      double v;
      std::memcpy(&v, p, 8);
      if (c == 'D') { out->d = v; return 0; }
      if (c == 'F') { out->f = static_cast<float>(v); return 0; }
      break;
    }
    case T_bigint: {
      int64_t v;
      std::memcpy(&v, p, 8);
      if (c == 'J') { out->j = v; return 0; }
      if (c == 'F') { out->f = static_cast<float>(v); return 0; }
      if (c == 'D') { out->d = static_cast<double>(v); return 0; }
      break;
    }
    case T_boolean:
      // Only TRUE is true: JNI takes 0 or 1, and a NULL is no TRUE.
      if (c == 'Z') { out->z = *static_cast<uint8_t*>(p) == 1 ? JNI_TRUE : JNI_FALSE; return 0; }
      break;
    default: break;
  }
  unsuitable(type, c);
}

extern "C" {

void popJValue(jvalue* out, char c) {
  int status = qbxjava_popValue(out, c);
  if (status != 0 && vm_exception) vm_exception(16, status);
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

// Pushes what a call that did not take place gives: the NULL of the result
// type (a null object for a constructor), nothing for "V".
static int skipCall(JNIEnv* e, char rc, const MyClass* resultClass) {
  pushNull(rc, resultClass);
  e->PopLocalFrame(nullptr);
  return rc == 'V' ? 0 : 1;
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
  // A conversion that fails is raised as an assignment's error; the call
  // goes on with what the conversion left, as it would with a variable.
  int status = 0;
  for (int i = n - 1; i >= 0; i--) {
    int st = qbxjava_popValue(&args[i], jm->text[i]);
    if (st != 0 && status == 0) status = st;
  }
  if (status != 0 && vm_exception) vm_exception(16, status);
  char rc = ctor ? 'L' : jm->resultChar;
  jobject self = nullptr;
  if (!isStatic) {
    MyObject* o = nullptr;
    qbx_popObjectP(&o);
    self = qbx_javaRef(o);
  }
  // A value that could not be made into a Java object left its exception.
  if (checkJavaException(4)) return skipCall(e, rc, jm->resultClass);
  if (!isStatic && !self) {
    if (vm_exception) vm_exception(4, -8083);
    return skipCall(e, rc, jm->resultClass);
  }
  // JNI takes only a receiver and arguments of the method's own classes:
  // anything else is an error here, never a call.
  if (self && !qbxjava_checkClass(self, jm->owner, "the receiver of ", f->name))
    return skipCall(e, rc, jm->resultClass);
  for (int i = 0; i < n; i++)
    if (jm->paramClasses[i] && args[i].l && !qbxjava_checkClass(args[i].l, jm->paramClasses[i], "", f->name, i + 1))
      return skipCall(e, rc, jm->resultClass);
  jvalue r{};
  if (ctor) {
    jobject o = nullptr;
    if (jm->method) {
      o = e->NewObjectA(jm->cls, jm->method, args);
    } else {
      o = qbxjava_newArray(jm->resultClass->name, args[0].i);
    }
    r.l = o;
    // A thrown exception is seen before JNI is asked anything more; the
    // result is then the zero value or null, which needs no JNI to push.
    e->ExceptionCheck();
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
    e->ExceptionCheck();
    pushByChar(rc, r, jm->resultClass);
  } else {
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
    e->ExceptionCheck();
    pushByChar(rc, r, jm->resultClass);
  }
  checkJavaException(4);
  e->PopLocalFrame(nullptr);
  return rc == 'V' && !ctor ? 0 : 1;
}

}  // extern "C"
