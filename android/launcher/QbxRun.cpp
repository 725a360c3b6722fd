// Native side of com.vexmoor.ptq.vm.QbxRun, the embedding application's way
// to run a program: main opens the system's libraries by name, hands them the
// Java environment, redirects the standard streams, runs vm_main on the
// calling thread and closes the libraries again. stop and the three debugger
// entries run on other Java threads and only set control-byte bits.
//
// The library links none of the system's libraries: everything is reached
// through the dynamic loader, so the application can load it first.
#include <dlfcn.h>
#include <errno.h>
#include <jni.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "android_log.h"

#define QBXRUN_API __attribute__((visibility("default")))

namespace {

using InitFn = int (*)(int);
using SetJavaVMFn = int (*)(JNIEnv*);
using MainFn = int (*)(int, char**);
using SetStopFn = int (*)(int);
using ResetFn = void (*)(void);
using DebugFn = void (*)(void);
using InterruptFn = int (*)(int);

constexpr int kLibraryCount = 6;
// Load order; closing runs backwards.
const char* const kLibraryFiles[kLibraryCount] = {"libqbx.so",        "libqbxvm.so", "libqbxodi.so",
                                                  "libqbxwrapper.so", "libiconv.so", "libqbxnwx.so"};
const char* const kLibraryNames[kLibraryCount] = {"libqbx", "libqbxvm", "libqbxodi", "libqbxwrapper", "libiconv", "libqbxnwx"};
// Tag numbers of the "Error unloading" messages, by library.
const int kUnloadTags[kLibraryCount] = {254, 251, 248, 245, 241, 237};

// Handles in load order; the one of libqbx marks the libraries as open. Read
// by stop on other threads, hence atomic.
std::atomic<void*> g_handles[kLibraryCount];

std::atomic<InitFn> qbxlib_init_ptr{nullptr};
std::atomic<SetJavaVMFn> qbxvm_setJavaVM_ptr{nullptr};
std::atomic<SetJavaVMFn> nwx_setJavaVM_ptr{nullptr};
std::atomic<MainFn> vm_main_ptr{nullptr};
std::atomic<SetStopFn> vm_setStop_ptr{nullptr};
std::atomic<ResetFn> vm_resetRuntime_ptr{nullptr};

// Calls of the four thread entries under way: main clears the pointers, then
// waits for these to finish before it closes the libraries the calls run in.
std::atomic<int> g_entriesInFlight{0};

static_assert(std::atomic<DebugFn>::is_always_lock_free && sizeof(std::atomic<DebugFn>) == sizeof(DebugFn),
              "the exported entry pointers must read as plain pointers");

void logLine(int priority, int tagNumber, const char* format, ...) __attribute__((format(printf, 3, 4)));
void logLine(int priority, int tagNumber, const char* format, ...) {
  char tag[64];
  std::snprintf(tag, sizeof tag, "com.vexmoor.ptq.vm.QbxRun:%d", tagNumber);
  va_list ap;
  va_start(ap, format);
  __android_log_vprint(priority, tag, format, ap);
  va_end(ap);
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, ap);
    out.resize(static_cast<size_t>(n));
  }
  va_end(ap);
  return out;
}

// A failure of main: logged, and written without a line end to the log
// directory's stderr.log (truncated first) when that file can be opened.
int fail(int tagNumber, const std::string& logDir, const std::string& message) {
  logLine(ANDROID_LOG_ERROR, tagNumber, "%s", message.c_str());
  std::string path = logDir + "/stderr.log";
  if (FILE* f = std::fopen(path.c_str(), "we")) {
    std::fputs(message.c_str(), f);
    std::fclose(f);
  }
  return -1;
}

// A Java string as a C++ string (modified UTF-8); null gives "".
std::string copyString(JNIEnv* env, jstring s) {
  if (!s) return std::string();
  const char* chars = env->GetStringUTFChars(s, nullptr);
  if (!chars) return std::string();
  std::string out(chars);
  env->ReleaseStringUTFChars(s, chars);
  return out;
}

struct JavaList {
  JNIEnv* env;
  jobject list;
  jmethodID get;
  jmethodID size;
  int count() const { return list ? env->CallIntMethod(list, size) : 0; }
  std::string at(int i) const {
    jstring s = static_cast<jstring>(env->CallObjectMethod(list, get, i));
    std::string out = copyString(env, s);
    if (s) env->DeleteLocalRef(s);
    return out;
  }
};

void openLibraries() {
  for (int i = 0; i < kLibraryCount; i++) {
    // A library that opened in an earlier, failed attempt is still held.
    if (!g_handles[i].load()) g_handles[i].store(dlopen(kLibraryFiles[i], RTLD_LAZY));
  }
}

template <class F>
void resolve(std::atomic<F>& slot, int library, const char* name) {
  slot.store(reinterpret_cast<F>(dlsym(g_handles[library].load(), name)));
}

void redirect(FILE* stream, const std::string& path, int tagNumber) {
  std::fflush(stream);
  if (!std::freopen(path.c_str(), "w", stream))
    logLine(ANDROID_LOG_ERROR, tagNumber, "Cannot open %s: %s", path.c_str(), std::strerror(errno));
}

// The entries of other threads: counted while they run so main can wait.
template <class F, class... Args>
void callEntry(std::atomic<F>& slot, Args... args) {
  g_entriesInFlight.fetch_add(1);
  if (F f = slot.load()) f(args...);
  g_entriesInFlight.fetch_sub(1);
}

}  // namespace

extern "C" {

// The debugger's entry points in libqbxvm while a program runs, null otherwise.
QBXRUN_API std::atomic<DebugFn> vm_attachDebugger2{nullptr};
QBXRUN_API std::atomic<DebugFn> vm_detachDebugger2{nullptr};
QBXRUN_API std::atomic<InterruptFn> vm_setInterrupted{nullptr};

QBXRUN_API jint JNICALL Java_com_vexmoor_ptq_vm_QbxRun_main(JNIEnv* env, jobject, jstring qbxDirJ, jstring logDirJ,
                                                           jstring workDirJ, jstring programJ, jobject args,
                                                           jobject envList) {
  jclass listClass = env->FindClass("java/util/List");
  if (!listClass) return -1;
  JavaList argList{env, args, env->GetMethodID(listClass, "get", "(I)Ljava/lang/Object;"),
                   env->GetMethodID(listClass, "size", "()I")};
  env->DeleteLocalRef(listClass);
  if (!argList.get || !argList.size) return -1;
  JavaList varList = argList;
  varList.list = envList;
  std::string qbxDir = copyString(env, qbxDirJ);
  std::string logDir = copyString(env, logDirJ);
  std::string workDir = copyString(env, workDirJ);
  std::string program = copyString(env, programJ);
  int varCount = varList.count();

  if (!g_handles[0].load()) {
    openLibraries();
    bool all = true;
    for (const auto& h : g_handles) all = all && h.load();
    if (!all)
      return fail(114, logDir,
                  format("RVX libraries cannot be loaded: libqbx(%p) libqbxvm(%p) libqbxodi(%p) libqbxwrapper(%p) "
                         "libiconv(%p) libqbxnwx(%p)",
                         g_handles[0].load(), g_handles[1].load(), g_handles[2].load(), g_handles[3].load(),
                         g_handles[4].load(), g_handles[5].load()));
    logLine(ANDROID_LOG_DEBUG, 107, "RVX libraries loaded");
    resolve(qbxlib_init_ptr, 0, "qbxlib_init");
    resolve(qbxvm_setJavaVM_ptr, 0, "qbxvm_setJavaVM");
    resolve(nwx_setJavaVM_ptr, 5, "nwx_setJavaVM");
    resolve(vm_main_ptr, 1, "vm_main");
    resolve(vm_setStop_ptr, 1, "vm_setStop");
    resolve(vm_resetRuntime_ptr, 1, "vm_resetRuntime");
    resolve(vm_attachDebugger2, 1, "vm_attachDebugger2");
    resolve(vm_detachDebugger2, 1, "vm_detachDebugger2");
    resolve(vm_setInterrupted, 1, "vm_setInterrupted");
  }
  if (!qbxlib_init_ptr.load() || !qbxvm_setJavaVM_ptr.load() || !nwx_setJavaVM_ptr.load() || !vm_main_ptr.load() ||
      !vm_setStop_ptr.load() || !vm_resetRuntime_ptr.load() || !vm_attachDebugger2.load() ||
      !vm_detachDebugger2.load() || !vm_setInterrupted.load())
    return fail(147, logDir,
                format("Functions cannot be resolved: qbxlib_init_ptr(%p) qbxvm_setJavaVM_ptr(%p) "
                       "nwx_setJavaVM_ptr(%p) vm_main_ptr(%p) vm_setStop_ptr(%p) vm_resetRuntime_ptr(%p) "
                       "vm_attachDebugger2(%p) vm_detachDebugger2(%p) vm_setInterrupted(%p)",
                       reinterpret_cast<void*>(qbxlib_init_ptr.load()),
                       reinterpret_cast<void*>(qbxvm_setJavaVM_ptr.load()),
                       reinterpret_cast<void*>(nwx_setJavaVM_ptr.load()), reinterpret_cast<void*>(vm_main_ptr.load()),
                       reinterpret_cast<void*>(vm_setStop_ptr.load()),
                       reinterpret_cast<void*>(vm_resetRuntime_ptr.load()),
                       reinterpret_cast<void*>(vm_attachDebugger2.load()),
                       reinterpret_cast<void*>(vm_detachDebugger2.load()),
                       reinterpret_cast<void*>(vm_setInterrupted.load())));

  logLine(ANDROID_LOG_DEBUG, 157, "Starting RVX with QBXDIR=%s", qbxDir.c_str());
  redirect(stdout, logDir + "/stdout.log", 163);
  redirect(stderr, logDir + "/stderr.log", 170);
  if (chdir(workDir.c_str()) != 0) {
    // The program then runs where the process is; its own file names say where.
  }

  // "qbxrun", the program, then its arguments, each a heap string the
  // virtual machine may keep pointing into while it runs.
  int argCount = argList.count();
  std::vector<std::string> argTexts;
  argTexts.reserve(static_cast<size_t>(argCount) + 2);
  argTexts.emplace_back("qbxrun");
  argTexts.push_back(program);
  for (int i = 0; i < argCount; i++) argTexts.push_back(argList.at(i));
  std::vector<char*> argv;
  for (std::string& a : argTexts) argv.push_back(a.data());
  argv.push_back(nullptr);

  for (int i = 0; i < varCount; i++) {
    std::string item = varList.at(i);
    size_t eq = item.find('=');
    std::string name = item.substr(0, eq);
    std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    setenv(name.c_str(), value.c_str(), 1);
    // Values may be passwords or keys: the system log gets the name only.
    logLine(ANDROID_LOG_DEBUG, 202, "RVX environment variable set: NAME=%s, VALUE=%s", name.c_str(), "***");
  }

  qbxlib_init_ptr.load()(1);
  qbxvm_setJavaVM_ptr.load()(env);
  nwx_setJavaVM_ptr.load()(env);
  int status = vm_main_ptr.load()(static_cast<int>(argv.size()) - 1, argv.data());

  logLine(ANDROID_LOG_DEBUG, 214, "Finished RVX with QBXDIR=%s", qbxDir.c_str());
  argv.clear();
  argTexts.clear();

  qbxlib_init_ptr.store(nullptr);
  qbxvm_setJavaVM_ptr.store(nullptr);
  nwx_setJavaVM_ptr.store(nullptr);
  vm_main_ptr.store(nullptr);
  vm_setStop_ptr.store(nullptr);
  vm_resetRuntime_ptr.store(nullptr);
  vm_attachDebugger2.store(nullptr);
  vm_detachDebugger2.store(nullptr);
  vm_setInterrupted.store(nullptr);
  // An entry that read a pointer before it was cleared may still be inside
  // libqbxvm: the library stays until it has returned.
  while (g_entriesInFlight.load() != 0) sched_yield();

  for (int i = kLibraryCount - 1; i >= 0; i--) {
    if (dlclose(g_handles[i].load()) != 0)
      logLine(ANDROID_LOG_ERROR, kUnloadTags[i], "Error unloading %s", kLibraryNames[i]);
  }
  for (auto& h : g_handles) h.store(nullptr);
  logLine(ANDROID_LOG_DEBUG, 264, "RVX libraries unloaded");
  return status;
}

QBXRUN_API void JNICALL Java_com_vexmoor_ptq_vm_QbxRun_stop(JNIEnv*, jobject) {
  if (g_handles[0].load()) callEntry(vm_setStop_ptr, 1);
}

QBXRUN_API void JNICALL Java_com_vexmoor_ptq_vm_QbxRun_attachDebugger(JNIEnv*, jobject) {
  logLine(ANDROID_LOG_DEBUG, 284, "Attaching debugger...");
  callEntry(vm_attachDebugger2);
}

QBXRUN_API void JNICALL Java_com_vexmoor_ptq_vm_QbxRun_detachDebugger(JNIEnv*, jobject) {
  logLine(ANDROID_LOG_DEBUG, 293, "Detaching debugger...");
  callEntry(vm_detachDebugger2);
}

QBXRUN_API void JNICALL Java_com_vexmoor_ptq_vm_QbxRun_interruptDebugger(JNIEnv*, jobject) {
  logLine(ANDROID_LOG_DEBUG, 302, "Interrupting debugger...");
  callEntry(vm_setInterrupted, 1);
}

}  // extern "C"
