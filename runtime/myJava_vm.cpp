// Java virtual machine attachment: the JNI environment handed over or created
// from libjvm, text conversions, exceptions turned into language errors.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "myAlloc.h"
#include "myFileName.h"
#include "myJava.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myos.h"

// Connects the runtime to one Java virtual machine and keeps the shared state in this record:
// environment, cached classes, method IDs and the UTF-8 charset. The environment is either handed
// in through qbxvm_setJavaVM or made on demand by ensureJavaVM, which loads libjvm, passes the
// merged options and starts the machine. Either path runs initJavaBridge, which fills the cache
// that the text conversions need. Failed Java calls are turned into language errors through
// checkJavaException and raiseJavaException, which themselves use the cached toString method and
// the text conversions.
JavaBridge qbx_javaBridge;

namespace {

JavaBridge& B = qbx_javaBridge;

bool isDir(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The Java homes to look in, in order: JAVA_HOME, Debian's default JDK, and
// the home of the `java` command on the PATH (bin/java resolved through its
// links, two folders up).
std::vector<std::string> javaHomes(bool* javaOnPath) {
  std::vector<std::string> homes;
  *javaOnPath = false;
  if (const char* home = std::getenv("JAVA_HOME"); home && *home) homes.push_back(home);
  homes.push_back("/usr/lib/jvm/default-java");
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "";
  // The bound is inclusive and the last entry sets start to size + 1, which ends the loop. For
  // "/x:/y" (size 5) start goes 0, 3, 6. Empty entries are skipped, not read as the current
  // folder.
  for (size_t start = 0; start <= list.size();) {
    size_t colon = list.find(':', start);
    std::string dir = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    start = colon == std::string::npos ? list.size() + 1 : colon + 1;
    if (dir.empty()) continue;
    char real[4096];
    if (!realpath((dir + "/java").c_str(), real)) continue;
    std::string java = real;
    size_t bin = java.rfind("/bin/java");
    // The suffix "/bin/java" is 9 characters and must end the resolved path, so "/opt/j/bin/java"
    // gives the home "/opt/j". A java that resolves elsewhere adds no home but still counts as
    // found on the PATH.
    if (bin != std::string::npos && bin + 9 == java.size()) homes.push_back(java.substr(0, bin));
    *javaOnPath = true;
    break;  // the first java on the PATH is the one a shell would run
  }
  return homes;
}

// libjvm by name, else under the first Java home that has one: the JREs of
// old keep it in a client folder, the JDKs of today in lib/server. `searched`
// tells where, for the message when none is found.
void* loadJvmLibrary(std::string* searched) {
  if (void* lib = myos_dlopen("libjvm")) return lib;
  std::string homes;
  bool javaOnPath;
  for (const std::string& h : javaHomes(&javaOnPath)) {
    // Tried in this order within each home. A folder that exists but whose library does not load
    // is passed over, and the search goes on with the next folder, then the next home.
    const std::string dirs[] = {h + "/jre/lib/i386/client", h + "/lib/i386/client", h + "/jre/lib/client",
                                h + "/lib/client", h + "/lib/server"};
    for (const std::string& d : dirs)
      if (isDir(d))
        if (void* lib = myos_dlopen((d + "/libjvm").c_str())) return lib;
    homes += (homes.empty() ? "" : ", ") + h;
  }
  const char* env = std::getenv("JAVA_HOME");
  *searched = std::string("libjvm.so is not on the dynamic loader's path") +
              (env && *env ? "" : ", JAVA_HOME is not set") + (javaOnPath ? "" : ", no java command is on the PATH") +
              " and no Java home looked in has it (" + homes +
              "). Set JAVA_HOME to the folder of a Java installation, the one holding lib/server/libjvm.so";
  return nullptr;
}

// A look-up that left an exception pending stops the program (class 32).
void checkLookup() { checkJavaException(32); }

jclass globalClass(const char* name) {
  jclass local = findJavaClass(name);
  // FindClass gives a local reference, which dies when the native frame returns. The cached
  // classes are used in later calls, so they must be global.
  jclass global = local ? static_cast<jclass>(B.environment->NewGlobalRef(local)) : nullptr;
  if (local) B.environment->DeleteLocalRef(local);
  return global;
}

// Converts through a Java string method: toUpperCase or toLowerCase.
char* convertCase(char* dst, const char* src, jmethodID method) {
  JNIEnv* env = B.environment;
  if (!env || !B.ready) return nullptr;
  jstring s = JNU_NewStringNative(env, src);
  if (!s) return dst;
  jstring r = static_cast<jstring>(env->CallObjectMethod(s, method));
  // The result is limited to the byte length of src: 5 bytes of src give a size of 6, so at most 5
  // bytes and the NUL are written, even if the changed case needs more. dst must therefore hold
  // strlen(src) + 1 bytes.
  if (checkJavaException(32) == 0 && r && env->EnsureLocalCapacity(2) == 0)
    copyJavaStringBytes(env, r, dst, static_cast<int>(std::strlen(src)) + 1);
  if (r) env->DeleteLocalRef(r);
  env->DeleteLocalRef(s);
  return dst;
}

}  // namespace

extern "C" {

int qbxvm_setJavaVM(JNIEnv* environment) {
  // The first caller's environment is adopted and 1 returned; later calls return 0 and are
  // expected to bring the same one. A JNIEnv belongs to a single thread, so the bridge is tied to
  // the thread that set it.
  if (!B.environment) {
    B.environment = environment;
    if (!B.stringClass) initJavaBridge();
    return 1;
  }
  if (environment != B.environment) msgInternalError("myPCode", __LINE__, "%s", "env == JavaBridge.environment");
  if (!B.ready) initJavaBridge();
  return 0;
}

int vm_setJavaOptions(int count, char** options) {
  // Only the pointer is kept, so the array and its strings must stay valid until vm_javaVMOptions
  // has read them, when the machine is created.
  B.optionCount = count;
  B.options = options;
  return count;
}

char** vm_javaVMOptions(int* count) {
  std::string classPath = std::string("-Djava.class.path=.:") + (qbx_topDir ? qbx_topDir : "") + "/lib/qbx.jar";
  if (const char* cp = std::getenv("CLASSPATH")) classPath += std::string(":") + cp;
  std::string libraryPath = std::string("-Djava.library.path=") + (qbx_topDir ? qbx_topDir : "") + "/lib";
  std::vector<std::string> list;
  static const char kCp[] = "-Djava.class.path=";
  static const char kLp[] = "-Djava.library.path=";
  for (int i = 0; i < B.optionCount; i++) {
    const char* o = B.options[i];
    if (!o) continue;
    // Path options are folded into the single class path or library path instead of being passed
    // on, so that they add to the runtime's own entries. "-Djava.class.path=/a.jar" appends
    // ":/a.jar" after the entries of CLASSPATH.
    if (std::strncmp(o, kCp, sizeof kCp - 1) == 0)
      classPath += std::string(":") + (o + sizeof kCp - 1);
    else if (std::strncmp(o, kLp, sizeof kLp - 1) == 0)
      libraryPath += std::string(":") + (o + sizeof kLp - 1);
    else
      list.push_back(o);
  }
  list.push_back(classPath);
  list.push_back(libraryPath);
  // Reduces the machine's use of operating system signals, leaving such signals as interrupt to
  // the host program.
  list.push_back("-Xrs");
  // One zeroed slot more than the options, so the list also ends in a null pointer. The caller
  // owns the array and each string and releases them with myFree.
  auto** out = static_cast<char**>(myMallocZero((list.size() + 1) * sizeof(char*)));
  for (size_t i = 0; i < list.size(); i++) out[i] = myStrdup(list[i].c_str());
  *count = static_cast<int>(list.size());
  return out;
}

void my_CreateJavaVM(JavaVM** vm, JNIEnv** environment) {
  if (*vm || *environment) return;
  int n = 0;
  char** texts = vm_javaVMOptions(&n);
  std::vector<JavaVMOption> options(static_cast<size_t>(n));
  // The option records point into texts, which may be freed only after the create call below.
  for (int i = 0; i < n; i++) options[static_cast<size_t>(i)] = {texts[i], nullptr};
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_2;
  args.nOptions = n;
  args.options = options.data();
  args.ignoreUnrecognized = JNI_TRUE;
  std::string searched;
  void* lib = loadJvmLibrary(&searched);
  if (!lib) msgError1(-8300, searched.c_str());
  using CreateFn = jint (*)(JavaVM**, void**, void*);
  auto create = reinterpret_cast<CreateFn>(myos_dlsym(lib, "JNI_CreateJavaVM"));
  // A library without the entry cannot give a virtual machine either.
  if (!create || create(vm, reinterpret_cast<void**>(environment), &args) != 0) msgError(-8301);
  for (int i = 0; i < n; i++) myFree(texts[i]);
  myFree(texts);
}

JNIEnv* ensureJavaVM(void) {
  if (!B.environment) my_CreateJavaVM(&B.virtualMachine, &B.environment);
  if (!B.stringClass) initJavaBridge();
  return B.environment;
}

void initJavaBridge(void) {
  // ensureJavaVM creates the environment and then calls this function again, which does the work.
  // Returning here keeps the set-up from running twice.
  if (!B.environment) {
    ensureJavaVM();
    return;
  }
  JNIEnv* env = B.environment;
  B.stringClass = globalClass("java/lang/String");
  B.stringGetBytes = getJavaMethodId(B.stringClass, "getBytes", "()[B");
  B.stringInit = getJavaMethodId(B.stringClass, "<init>", "([B)V");
  B.stringToLowerCase = getJavaMethodId(B.stringClass, "toLowerCase", "()Ljava/lang/String;");
  B.stringToUpperCase = getJavaMethodId(B.stringClass, "toUpperCase", "()Ljava/lang/String;");
  B.objectClass = globalClass("java/lang/Object");
  B.objectToString = getJavaMethodId(B.objectClass, "toString", "()Ljava/lang/String;");
  // The frame has room for the three local references made here: the name, the Charset class and
  // the charset. Popping it releases them all and carries only the charset out, as a new local
  // reference.
  env->PushLocalFrame(3);
  jstring name = env->NewStringUTF("UTF-8");
  jclass charset = findJavaClass("java/nio/charset/Charset");
  jobject utf8 = nullptr;
  if (charset) {
    jmethodID forName = env->GetStaticMethodID(charset, "forName", "(Ljava/lang/String;)Ljava/nio/charset/Charset;");
    checkLookup();
    if (forName) utf8 = env->CallStaticObjectMethod(charset, forName, name);
    checkLookup();
  }
  // The charset is kept as a global reference: a local one would dangle once
  // the native frame that ran this initialisation returns.
  utf8 = env->PopLocalFrame(utf8);
  if (utf8) {
    B.utf8Charset = env->NewGlobalRef(utf8);
    env->DeleteLocalRef(utf8);
  }
  B.stringGetBytesCs = getJavaMethodId(B.stringClass, "getBytes", "(Ljava/nio/charset/Charset;)[B");
  B.stringInitCs = getJavaMethodId(B.stringClass, "<init>", "([BLjava/nio/charset/Charset;)V");
  // Set last: while it is 0, a Java exception in the steps above is printed and ends the program,
  // since raiseJavaException cannot yet rely on the cached methods.
  B.ready = 1;
}

void raiseJavaException(jthrowable exception, int exceptionClass) {
  JNIEnv* env = B.environment;
  if (!B.ready || !vm_exception) {
    env->ExceptionDescribe();
    env->ExceptionClear();
    std::exit(1);
  }
  // Must come before the calls below, because most JNI functions may not be called while an
  // exception is pending.
  env->ExceptionClear();
  char* text = nullptr;
  if (exception) {
    // A Java String passed in place of a throwable is used as the message itself; other objects
    // are asked for their toString text. If toString throws, that second exception is dropped and
    // the message is empty.
    if (env->IsInstanceOf(exception, B.stringClass)) {
      text = JNU_GetStringNativeChars(env, reinterpret_cast<jstring>(exception));
    } else {
      jstring s = static_cast<jstring>(env->CallObjectMethod(exception, B.objectToString));
      if (env->ExceptionCheck()) env->ExceptionClear();
      if (s) {
        text = JNU_GetStringNativeChars(env, s);
        env->DeleteLocalRef(s);
      }
    }
  }
  qbx_setErrMsg(text ? text : "");
  // The text comes from malloc in JNU_GetStringNativeChars, hence free and not myFree.
  std::free(text);
  vm_exception(exceptionClass, -8306);
}

int checkJavaException(int exceptionClass) {
  JNIEnv* env = B.environment;
  if (!env || !env->ExceptionCheck()) return 0;
  jthrowable e = env->ExceptionOccurred();
  raiseJavaException(e, exceptionClass);
  if (e) env->DeleteLocalRef(e);
  return 1;
}

jclass findJavaClass(const char* name) {
  jclass c = B.environment->FindClass(name);
  checkLookup();
  return c;
}

jmethodID getJavaMethodId(jclass cls, const char* name, const char* signature) {
  // Lets a failed class look-up pass through as a null method.
  if (!cls) return nullptr;
  jmethodID m = B.environment->GetMethodID(cls, name, signature);
  checkLookup();
  return m;
}

jstring JNU_NewStringNative(JNIEnv* env, const char* text) {
  if (env->EnsureLocalCapacity(2) != 0) return nullptr;
  jsize n = static_cast<jsize>(std::strlen(text));
  // The text goes through a byte array because NewStringUTF expects modified UTF-8, while text is
  // in the runtime's own encoding. Java decodes it as UTF-8 when myUTF8 is set and the charset was
  // found, else by its default charset.
  jbyteArray bytes = env->NewByteArray(n);
  if (!bytes) return nullptr;
  env->SetByteArrayRegion(bytes, 0, n, reinterpret_cast<const jbyte*>(text));
  jstring s;
  if (myUTF8 && B.utf8Charset)
    s = static_cast<jstring>(env->NewObject(B.stringClass, B.stringInitCs, bytes, B.utf8Charset));
  else
    s = static_cast<jstring>(env->NewObject(B.stringClass, B.stringInit, bytes));
  env->DeleteLocalRef(bytes);
  return s;
}

namespace {
jbyteArray stringBytes(JNIEnv* env, jstring string) {
  if (myUTF8 && B.utf8Charset)
    return static_cast<jbyteArray>(env->CallObjectMethod(string, B.stringGetBytesCs, B.utf8Charset));
  return static_cast<jbyteArray>(env->CallObjectMethod(string, B.stringGetBytes));
}
}  // namespace

char* JNU_GetStringNativeChars(JNIEnv* env, jstring string) {
  if (env->EnsureLocalCapacity(2) != 0) return nullptr;
  jbyteArray bytes = stringBytes(env, string);
  if (env->ExceptionCheck()) {
    checkJavaException(32);
    if (bytes) env->DeleteLocalRef(bytes);
    return nullptr;
  }
  jsize n = bytes ? env->GetArrayLength(bytes) : 0;
  // Allocated with malloc; the caller releases it with free. An empty string gives a one-byte
  // buffer holding the NUL, whereas null means the conversion failed.
  char* out = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (!out) {
    myOutOfMemory();
  }
  if (n) env->GetByteArrayRegion(bytes, 0, n, reinterpret_cast<jbyte*>(out));
  out[n] = '\0';
  if (bytes) env->DeleteLocalRef(bytes);
  return out;
}

int copyJavaStringBytes(JNIEnv* env, jstring string, char* buffer, int size) {
  if (size <= 0) return 0;
  buffer[0] = '\0';
  jbyteArray bytes = stringBytes(env, string);
  if (env->ExceptionCheck()) {
    checkJavaException(32);
    if (bytes) env->DeleteLocalRef(bytes);
    return 0;
  }
  jsize n = bytes ? env->GetArrayLength(bytes) : 0;
  // Longer text is cut by bytes, not characters: size 6 and 10 bytes copy 5 and then the NUL. The
  // count returned leaves the NUL out.
  if (n > size - 1) n = size - 1;
  if (n) env->GetByteArrayRegion(bytes, 0, n, reinterpret_cast<jbyte*>(buffer));
  buffer[n] = '\0';
  if (bytes) env->DeleteLocalRef(bytes);
  return n;
}

char* _JNU_toUpperCase(char* dst, const char* src) { return convertCase(dst, src, B.stringToUpperCase); }
char* _JNU_toLowerCase(char* dst, const char* src) { return convertCase(dst, src, B.stringToLowerCase); }

}  // extern "C"
