// The Java bridge against a real virtual machine: every test that makes one
// runs its work in a child process (one virtual machine each), created from
// libjvm under JAVA_HOME with the test classes on CLASSPATH.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "myAssign.h"
#include "myBlob.h"
#include "myConv.h"
#include "myDatetime.h"
#include "myDecimal.h"
#include "myDecimalConv.h"
#include "myFileName.h"
#include "myJava.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myStack.h"
#include "myString.h"
#include "qbxasm.h"
#include "qbxlib.h"
#include "recorders.h"
#include "child_process.h"
#include "support.h"

namespace {

using qbxtest::raisedExceptions;

// The JDK that libjvm comes from and the test classes, for this process and
// the programs it starts.
const bool kJavaEnvironment = [] {
  // The last argument 1 replaces a value that is already set. The lambda runs as the initialiser
  // of a namespace constant, before main, so both variables stand before a test starts and are
  // inherited by the child processes and by the commands given to std::system.
  setenv("JAVA_HOME", QBX_TEST_JAVA_HOME, 1);
  setenv("CLASSPATH", QBX_TEST_JAVA_CLASSES, 1);
  return true;
}();

// The error detail text, kept as the virtual machine keeps it.
std::string& detail() {
  // Built on first use and kept to the end of the process, so the pointer the read callback
  // returns stays good until the next text is stored.
  static std::string text;
  return text;
}
// Two of the callbacks are filled in, the read and the write of the detail text. A null text is
// stored as an empty one, since assigning a null pointer to a std::string is undefined.
const RuntimeCallbacks kDetailCallbacks = {
    nullptr, nullptr, nullptr, nullptr, [] { return detail().c_str(); }, [](const char* t) { detail() = t ? t : ""; }};

// The work of a test on the virtual machine, with what it sets up and puts
// back around it.
struct JavaWork {
  // Read when the object is constructed, before start() changes the globals, so that stop() can
  // put the old values back.
  int32_t utf8 = myUTF8, logical = QBX_LOGICAL_CHARS;
  // Prepares the library, the callbacks, the text settings, the stack and the exception recorder,
  // and creates the virtual machine last. When that fails it records a test failure and returns
  // false; JAVA_TEST then skips run() but still calls stop().
  bool start() {
    qbxlib_init(1);
    mylogSetRt(&kDetailCallbacks);
    myUTF8 = 1;
    // The tests that expect é depend on this value: with 1 in its place the same Java character
    // comes back as "?", as ConstructorsAndInstanceMethods and ArrayElementsLengthAndBounds show.
    QBX_LOGICAL_CHARS = 4;
    myStack_init();
    qbxtest::installExceptionRecorder();
    if (ensureJavaVM()) return true;
    ADD_FAILURE() << "no Java virtual machine";
    return false;
  }
  void stop() {
    qbxtest::uninstallRecorders();
    mylogSetRt(nullptr);
    myUTF8 = utf8;
    QBX_LOGICAL_CHARS = logical;
  }
  // Use it after start() has returned true, and on the thread that called start(): a JNIEnv
  // belongs to one thread.
  JNIEnv* env() { return qbx_javaBridge.environment; }
};

// A test on the virtual machine. A process creates one virtual machine only,
// and the machine keeps its signal handlers and locale to the end of the
// process, so the work of each test runs in a child process of its own.
#define JAVA_TEST(name)                                        \
  struct Java##name : JavaWork {                               \
    void run();                                                \
  };                                                           \
  TEST(Java, name) {                                           \
    qbxtest::inChildProcess([] {                               \
      Java##name work;                                         \
      if (work.start()) work.run();                            \
      work.stop();                                             \
    });                                                        \
  }                                                            \
  void Java##name::run()

// Method references as a module would carry them; they live for the process.
std::deque<ModuleRef>& moduleRefs() {
  // A deque leaves its elements where they are when more are pushed at the end. The pointers
  // handed out by classRef() and stored in method references therefore stay good; a vector would
  // move the elements as it grows.
  static std::deque<ModuleRef> refs;
  return refs;
}
std::deque<MethodRef>& methodRefs() {
  static std::deque<MethodRef> refs;
  return refs;
}

// A new entry is added even for a class that already has one. Two references to one class are thus
// separate objects, which lets a test check that both are bound to the same thing.
ModuleRef* classRef(const char* cls) {
  moduleRefs().push_back(ModuleRef{nullptr, 'f', cls});
  return &moduleRefs().back();
}

// Builds a reference, links it and returns the function it was bound to. nPar counts the stack
// cells the call takes, so an instance method adds one for its receiver: getCount with "()I" has
// nPar 1. A constructor is passed as static with nRet 1, because the new object is its result
// although its signature ends in V. A name Java does not have ends the process inside the link
// step.
QbxFunction* method(const char* cls, const char* name, const char* sig, int nPar, int nRet, bool isStatic) {
  methodRefs().push_back(MethodRef{nullptr, name, nullptr, classRef(cls), sig,
                                   static_cast<uint8_t>(QBX_METHODREF_JAVA | (isStatic ? QBX_METHODREF_STATIC : 0)),
                                   static_cast<int16_t>(nPar), static_cast<int16_t>(nRet)});
  // The link step gets the address of the element inside the deque, because it leaves the bound
  // function in that element, where the next line reads it.
  linkJavaMethod(&methodRefs().back());
  return methodRefs().back().function;
}

// Calls f with the arguments already pushed.
int call(QbxFunction* f) { return callJava(f, f->nPar); }

// The text of the object on top, popped.
std::string popText() {
  // The popped object is not released here: a pop gives the caller no reference of its own. The
  // text from qbx_unboxString is the caller's, so it is copied and then freed.
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  MyString* s = nullptr;
  if (qbx_unboxString(o, &s) != 0) return "<no object>";
  std::string t = s->chars;
  s_free(&s);
  return t;
}

std::string popAsc() {
  Field* f = nullptr;
  qbx_popFieldP(&f);
  char buf[128];
  field_to_asc(f, buf, sizeof buf);
  return buf;
}

// A null pointer pushes a NULL STRING, which is a different value from pushString("") on this
// side, although Java receives the NULL as an empty string.
void pushString(const char* text) { qbx_pushMyStringP(text ? mystr_create(text) : mystr_createQbxNull()); }

// A new Java object of the class, held by the returned wrapper (one reference).
MyObject* newObject(QbxFunction* ctor) {
  // The constructor's arguments must already be on the stack. The object is retained straight
  // after the pop, before a later push can reuse its cell, and the caller ends that reference with
  // myobj_release.
  call(ctor);
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  myobj_retain(o);
  return o;
}

// Fills a stack cell by hand: the cell's field is its own Field, whose data is the cell's object
// slot. The type comes from the object's class, or from java/lang/Object for a null pointer, which
// has no class to ask.
void pushObject(MyObject* o) {
  MyStackCell* c = mystack_pushCellInline();
  c->field = &c->own;
  myobj_assign(reinterpret_cast<void**>(&c->obj), o);
  c->own = {&c->obj, o ? *o->myClass->typeSlot : *getJavaClass("java/lang/Object")->typeSlot};
}

// The NULL still carries a class, so the cell has the type that a receiver or field owner of that
// class would have.
void pushNullObject(const char* cls) { pushJavaRef(nullptr, getJavaClass(cls)); }

// The native text is a heap copy that must be freed here. A null result becomes "<null>", so that
// a failed conversion shows up as a wrong text in the comparison and not as a crash.
std::string javaText(JNIEnv* e, jobject s) {
  char* t = JNU_GetStringNativeChars(e, static_cast<jstring>(s));
  std::string r = t ? t : "<null>";
  std::free(t);
  return r;
}

// ---- Virtual machine attachment ----------------------------------------------

TEST(JavaVm, ExtraOptionsKeepTheirOrderAroundClassAndLibraryPath) {
  qbxtest::inChildProcess([] {
    qbxlib_init(1);
    myStack_init();
    // The plain option stands between the two path options on purpose for the checks below, which
    // expect it first in the list, ahead of both merged paths.
    static char a[] = "-Djava.class.path=/a.jar", b[] = "-Xmx64m", c[] = "-Djava.library.path=/x";
    static char* options[] = {a, b, c};
    EXPECT_EQ(vm_setJavaOptions(3, options), 3);
    int n = 0;
    char** list = vm_javaVMOptions(&n);
    std::string top = qbx_topDir;
    const char* cp = std::getenv("CLASSPATH");
    // Three options go in and four come out: -Xmx64m, the class path, the library path and an
    // added -Xrs. The given /a.jar and /x are appended to the bridge's own path entries, so the
    // installation's jar and library folder are searched first.
    ASSERT_EQ(n, 4);
    EXPECT_STREQ(list[0], "-Xmx64m");
    EXPECT_EQ(list[1], "-Djava.class.path=.:" + top + "/lib/qbx.jar:" + (cp ? std::string(cp) + ":" : "") + "/a.jar");
    EXPECT_EQ(list[2], "-Djava.library.path=" + top + "/lib:/x");
    EXPECT_STREQ(list[3], "-Xrs");
    // The list and its strings belong to the caller, and the strings must be freed before the
    // array that points to them.
    for (int i = 0; i < n; i++) myFree(list[i]);
    myFree(list);

    // The created virtual machine runs with them.
    JNIEnv* e = ensureJavaVM();
    ASSERT_NE(e, nullptr);
    EXPECT_NE(qbx_javaBridge.virtualMachine, nullptr);
    EXPECT_TRUE(qbx_javaBridge.ready);
    jclass sys = e->FindClass("java/lang/System");
    jmethodID get = e->GetStaticMethodID(sys, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;");
    jobject path = e->CallStaticObjectMethod(sys, get, e->NewStringUTF("java.class.path"));
    std::string text = javaText(e, path);
    // ":/a.jar" has seven characters, so this compares the end of the path the running machine
    // reports with the entry taken from the option.
    EXPECT_EQ(text.substr(text.size() - 7), ":/a.jar") << text;
    jclass rt = e->FindClass("java/lang/Runtime");
    jobject runtime = e->CallStaticObjectMethod(rt, e->GetStaticMethodID(rt, "getRuntime", "()Ljava/lang/Runtime;"));
    jlong max = e->CallLongMethod(runtime, e->GetMethodID(rt, "maxMemory", "()J"));
    // The comparison is an upper bound because Java may report a little less than the -Xmx value,
    // depending on the garbage collector. The limit is 64 * 1024 * 1024 = 67108864 bytes.
    EXPECT_LE(max, 64L * 1024 * 1024);
  });
}

// Plays a host that already has a virtual machine: my_CreateJavaVM makes one without telling the
// bridge, and qbxvm_setJavaVM then hands its environment over.
TEST(JavaVm, HandedOverEnvironmentInitialisesOnce) {
  qbxtest::inChildProcess([] {
    qbxlib_init(1);
    JavaVM* vm = nullptr;
    JNIEnv* e = nullptr;
    my_CreateJavaVM(&vm, &e);
    ASSERT_NE(e, nullptr);
    JavaVM* vm2 = vm;
    JNIEnv* e2 = nullptr;
    my_CreateJavaVM(&vm2, &e2);  // a pointer already set: nothing happens
    EXPECT_EQ(e2, nullptr);
    // Creating the machine has not touched the bridge's state; the hand-over on the next line does
    // that. It returns 1 when it initialises and 0 when the bridge is ready, and the second call
    // leaves the cached class as it was.
    EXPECT_EQ(qbx_javaBridge.environment, nullptr);
    EXPECT_EQ(qbxvm_setJavaVM(e), 1);
    jclass cached = qbx_javaBridge.stringClass;
    EXPECT_TRUE(qbx_javaBridge.ready);
    EXPECT_EQ(qbxvm_setJavaVM(e), 0);
    EXPECT_EQ(qbx_javaBridge.stringClass, cached);
    EXPECT_EQ(qbx_javaBridge.virtualMachine, nullptr);  // not created by the bridge
    // The cached references are global: they outlive every local frame.
    EXPECT_EQ(e->GetObjectRefType(qbx_javaBridge.stringClass), JNIGlobalRefType);
    EXPECT_EQ(e->GetObjectRefType(qbx_javaBridge.utf8Charset), JNIGlobalRefType);
  });
}

// No libjvm anywhere it is looked for: the message names the places and how
// to point at a Java installation.
TEST(JavaVm, MissingLibraryStopsNamingWhereItLooked) {
  // The default folder is one of the places searched. On a machine that has it the library would
  // be found and the process would not stop, so the test is skipped there.
  struct stat st {};
  if (stat("/usr/lib/jvm/default-java/lib/server", &st) == 0) GTEST_SKIP() << "this machine has a default Java";
  // The statement runs in a child process of its own, so the changed JAVA_HOME and PATH do not
  // reach other tests. Both must be replaced: JAVA_HOME was set when this program started, and a
  // java command on the PATH is enough to find a library.
  EXPECT_EXIT(
      {
        qbxlib_init(1);
        setenv("JAVA_HOME", "/nonexistent", 1);
        setenv("PATH", "/nonexistent-bin", 1);
        ensureJavaVM();
      },
      testing::ExitedWithCode(1),
      "-8300.*no java command is on the PATH and no Java home looked in has it \\(/nonexistent, "
      "/usr/lib/jvm/default-java\\)\\. Set JAVA_HOME to the folder of a Java installation");
}

JAVA_TEST(TextCrossesAsBytes) {
  JNIEnv* e = env();
  for (const char* t : {"", "plain", "caf\xc3\xa9 \xe2\x82\xac"}) {
    jstring s = JNU_NewStringNative(e, t);
    ASSERT_NE(s, nullptr);
    // Java counts UTF-16 units and strlen counts bytes. The text that starts with c has 6 units
    // (c, a, f, é, space, €) but 3 + 2 + 1 + 3 = 9 bytes; the other two are plain ASCII, where
    // both counts agree.
    EXPECT_EQ(e->GetStringLength(s), t[0] == 'c' ? 6 : static_cast<jsize>(std::strlen(t)));
    EXPECT_EQ(javaText(e, s), t);
    e->DeleteLocalRef(s);
  }
  char buf[8];
  jstring s = JNU_NewStringNative(e, "abcdefghij");
  // The size includes the terminating zero, so a buffer of 8 takes 7 of the 10 letters, and the
  // return value is the number of bytes stored.
  EXPECT_EQ(copyJavaStringBytes(e, s, buf, sizeof buf), 7);
  EXPECT_STREQ(buf, "abcdefg");
}

JAVA_TEST(CaseConversionKeepsTheSourceByteLength) {
  char dst[16];
  // The literal is split before the e because a hexadecimal escape takes in all the hex digits
  // that follow: "\x9fe" would be read as one number. Source and result are both 7 bytes long.
  EXPECT_STREQ(_JNU_toUpperCase(dst, "stra\xc3\x9f" "e"), "STRASSE");  // ß becomes SS in its two bytes
  // ŉ (2 bytes) upper-cases to ʼN (3 bytes): only ʼ fits.
  EXPECT_STREQ(_JNU_toUpperCase(dst, "\xc5\x89"), "\xca\xbc");
  EXPECT_STREQ(_JNU_toLowerCase(dst, "\xc3\x89T\xc3\x89"), "\xc3\xa9t\xc3\xa9");
  // The text functions go through Java once a virtual machine is attached.
  EXPECT_STREQ(mymbs_toupper(dst, "\xc5\x89"), "\xca\xbc");
  // Source and destination are the same buffer here, so the conversion must not read text it has
  // already overwritten.
  std::strcpy(dst, "abc\xc3\xa9");
  EXPECT_STREQ(mymbs_toupper(dst, dst), "ABC\xc3\x89");
}

// ---- Exceptions ------------------------------------------------------------------

JAVA_TEST(ThrownExceptionIsAnOrdinaryErrorWithItsText) {
  QbxFunction* fail = method("qbxtest/Probe", "fail", "(Ljava/lang/String;)V", 1, 0, true);
  pushString("boom");
  // Taken after the push. The check below for one cell less shows that a call that throws still
  // removes its argument, and the return value 0 that it leaves no result.
  int depth = mystack_depth();
  EXPECT_EQ(call(fail), 0);
  EXPECT_EQ(mystack_depth(), depth - 1);
  ASSERT_EQ(raisedExceptions().size(), 1u);
  EXPECT_EQ(raisedExceptions()[0].exceptionClass, 4);
  EXPECT_EQ(raisedExceptions()[0].status, -8306);
  EXPECT_STREQ(qbx_getErrMsg(), "java.lang.IllegalStateException: boom");
  // The Java exception must be cleared once it has been turned into an error, because most JNI
  // functions may not be called while one is pending.
  EXPECT_FALSE(env()->ExceptionCheck());

  // A String thrown in place of an exception object gives exactly its text.
  jstring plain = JNU_NewStringNative(env(), "just a text");
  // The cast passes a String where JNI expects a throwable. The exception class given as second
  // argument is the one recorded: 32 here, against 4 for the exception thrown by the method above.
  raiseJavaException(reinterpret_cast<jthrowable>(plain), 32);
  EXPECT_EQ(raisedExceptions().back().exceptionClass, 32);
  EXPECT_STREQ(qbx_getErrMsg(), "just a text");
}

JAVA_TEST(UnknownClassIsFatalWithTheJavaText) {
  getJavaModule(classRef("qbxtest/NoSuchClass"));
  ASSERT_FALSE(raisedExceptions().empty());
  EXPECT_EQ(raisedExceptions()[0].exceptionClass, 32);
  EXPECT_EQ(raisedExceptions()[0].status, -8306);
  EXPECT_NE(std::string(qbx_getErrMsg()).find("qbxtest/NoSuchClass"), std::string::npos) << qbx_getErrMsg();
}

JAVA_TEST(UnknownMethodOrFieldStopsTheProgram) {
  // Linking ends the process with code 1, so method() does not return here and the statement needs
  // the child process of a death test. An unknown field stops the same way at its bind, with
  // -6223.
  EXPECT_EXIT(method("qbxtest/Probe", "nothing", "()V", 0, 0, true), testing::ExitedWithCode(1), "-6606");
  static JavaFieldRef ref{nullptr, "nothing", classRef("qbxtest/Probe"), "I", 1};
  EXPECT_EXIT(qbxJavaField_bind(&ref), testing::ExitedWithCode(1), "-6223");
}

// ---- Method calls ----------------------------------------------------------------

JAVA_TEST(OverloadsGetTheConvertedArgument) {
  dec_t half;
  pdeccvdbl(2.5, &half);
  // The signature selects the overload of kind(), push supplies one argument, and expect is the
  // text the overload returns. push is a plain function pointer, so its lambdas cannot capture and
  // build their decimals themselves. qbx_pushBigint takes the low half first: (0, 1) is 1 * 2^32 =
  // 4294967296. For a boolean, 1 arrives as true but 2 as false, which is not C's test for
  // nonzero.
  struct Case {
    const char* sig;
    void (*push)();
    const char* expect;
  } cases[] = {
      {"(I)Ljava/lang/String;", [] { qbx_pushInt(5); }, "int 5"},
      {"(J)Ljava/lang/String;", [] { qbx_pushInt(-5); }, "long -5"},
      {"(D)Ljava/lang/String;", [] { qbx_pushInt(5); }, "double 5.0"},
      {"(D)Ljava/lang/String;", [] { dec_t d; pdeccvdbl(2.5, &d); qbx_pushDecimal(&d); }, "double 2.5"},
      {"(Ljava/lang/Object;)Ljava/lang/String;", [] { dec_t d; pdeccvdbl(2.5, &d); qbx_pushDecimal(&d); },
       "com.vexmoor.qbx.lang.QbxDecimal"},
      {"(Ljava/lang/Object;)Ljava/lang/String;", [] { qbx_pushDate(45000); }, "com.vexmoor.qbx.lang.QbxDate"},
      {"(Ljava/lang/Object;)Ljava/lang/String;", [] { pushNullObject("java/lang/Object"); }, "null"},
      {"(Z)Ljava/lang/String;", [] { qbx_pushShort(2); }, "boolean false"},
      {"(Z)Ljava/lang/String;", [] { qbx_pushShort(1); }, "boolean true"},
      {"(Z)Ljava/lang/String;", [] { qbx_pushInt(1); }, "boolean true"},
      {"(S)Ljava/lang/String;", [] { qbx_pushTinyint(-7); }, "short -7"},
      {"(B)Ljava/lang/String;", [] { qbx_pushTinyint(7); }, "byte 7"},
      {"(F)Ljava/lang/String;", [] { qbx_pushFloat(1.5f); }, "float 1.5"},
      {"(J)Ljava/lang/String;", [] { qbx_pushBigint(0, 1); }, "long 4294967296"},
      {"(Ljava/lang/String;)Ljava/lang/String;", [] { pushString("x"); }, "string x"},
      {"(Ljava/lang/String;)Ljava/lang/String;", [] { pushString(nullptr); }, "string "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expect);
    QbxFunction* f = method("qbxtest/Probe", "kind", c.sig, 1, 1, true);
    c.push();
    EXPECT_EQ(call(f), 1);
    EXPECT_EQ(popText(), c.expect);
  }
  EXPECT_EQ(mystack_depth(), 0);
  EXPECT_TRUE(raisedExceptions().empty());
  // Two references to one method share the bound function of the class's module.
  QbxFunction* a = method("qbxtest/Probe", "kind", "(I)Ljava/lang/String;", 1, 1, true);
  // The functions are compared by address: a second reference, made anew by method(), is bound to
  // the existing function and not to a copy.
  EXPECT_EQ(method("qbxtest/Probe", "kind", "(I)Ljava/lang/String;", 1, 1, true), a);
  EXPECT_STREQ(a->module->name->chars, "j:qbxtest/Probe");
}

JAVA_TEST(UnsuitableArgumentTypeIsAnInternalError) {
  QbxFunction* f = method("qbxtest/Probe", "kind", "(B)Ljava/lang/String;", 1, 1, true);
  qbx_pushInt(1);
  // The table above passes a TINYINT to this same overload; an INTEGER is not narrowed to a byte.
  // The process ends with code 1, so the call runs in a death test.
  EXPECT_EXIT(call(f), testing::ExitedWithCode(1), "myPCode");
}

JAVA_TEST(ConstructorsAndInstanceMethods) {
  // The INTEGER 3 is the constructor's one argument and the new object its one result. bump then
  // takes the count from 3 to 4, which getCount reads back from the same Java object.
  QbxFunction* ctor = method("qbxtest/Probe", "<init>", "(I)V", 1, 1, true);
  QbxFunction* getCount = method("qbxtest/Probe", "getCount", "()I", 1, 1, false);
  QbxFunction* bump = method("qbxtest/Probe", "bump", "()V", 1, 0, false);
  qbx_pushInt(3);
  MyObject* probe = newObject(ctor);
  ASSERT_TRUE(qbx_isJavaObject(probe));
  EXPECT_STREQ(probe->myClass->name, "qbxtest/Probe");
  pushObject(probe);
  EXPECT_EQ(call(bump), 0);  // nothing pushed
  pushObject(probe);
  EXPECT_EQ(call(getCount), 1);
  EXPECT_EQ(popAsc(), "4");
  // A result object of another class: "C" result as text.
  QbxFunction* eacute = method("qbxtest/Probe", "eacute", "()C", 0, 1, true);
  call(eacute);
  EXPECT_EQ(popAsc(), "\xc3\xa9");
  // é needs two bytes in UTF-8, so with one byte for a character it is replaced by "?". stop()
  // restores the setting after the test.
  QBX_LOGICAL_CHARS = 1;
  call(eacute);
  EXPECT_EQ(popAsc(), "?");
  EXPECT_EQ(mystack_depth(), 0);
  myobj_release(probe);
}

JAVA_TEST(NullReceiverRaisesAndPushesTheNullOfTheResult) {
  QbxFunction* getCount = method("qbxtest/Probe", "getCount", "()I", 1, 1, false);
  QbxFunction* doubleValue = method("java/lang/Number", "doubleValue", "()D", 1, 1, false);
  QbxFunction* bump = method("qbxtest/Probe", "bump", "()V", 1, 0, false);
  pushNullObject("qbxtest/Probe");
  // A result is pushed although no Java method ran, so the stack is as deep as after a successful
  // call and the code after it can pop as usual. An INTEGER result is a real NULL, while the
  // double below reads as 0.0. bump has no result and just raises the error.
  EXPECT_EQ(call(getCount), 1);
  Field* f = nullptr;
  qbx_popFieldP(&f);
  EXPECT_EQ(f->type->ftType, static_cast<uint32_t>(T_int));
  EXPECT_TRUE(field_is_null(f));
  pushNullObject("java/lang/Number");
  call(doubleValue);
  qbx_popFieldP(&f);
  EXPECT_EQ(f->type->ftType, static_cast<uint32_t>(T_double));
  EXPECT_EQ(*static_cast<double*>(f->data), 0.0);
  pushNullObject("qbxtest/Probe");
  EXPECT_EQ(call(bump), 0);
  EXPECT_EQ(mystack_depth(), 0);
  ASSERT_EQ(raisedExceptions().size(), 3u);
  for (auto& r : raisedExceptions()) {
    EXPECT_EQ(r.exceptionClass, 4);
    EXPECT_EQ(r.status, -8083);
  }
}

// ---- Boxing ----------------------------------------------------------------------

JAVA_TEST(ValuesBoxAndUnboxBack) {
  FieldType* objectType = vm_typeForClassName("java:java/lang/Object");
  MyObject* slot = nullptr;
  // The target's type decides whether boxing is possible; the slot stays null throughout. A target
  // of type INTEGER, as at the end of this test, gives a null pointer.
  Field target{&slot, objectType};

  int32_t day = 45123;
  Field date{&day, &FT_Date};
  MyObject* boxed = qbx_boxPrimitive(&date, &target);
  ASSERT_NE(boxed, nullptr);
  // The wrapper comes back without a reference for the caller. It is retained here because it is
  // still needed after the calls below, and released at the end.
  myobj_retain(boxed);
  int32_t back = 0;
  EXPECT_EQ(qbx_unboxDate(boxed, &back), 0);
  EXPECT_EQ(back, day);
  // Java sees the day number in the image.
  QbxFunction* dateDay = method("qbxtest/Probe", "dateDay", "(Lcom/vexmoor/qbx/lang/QbxDate;)I", 1, 1, true);
  qbx_pushDate(day);
  call(dateDay);
  EXPECT_EQ(popAsc(), "45123");
  // The wrong value class gives -1 and a NULL output.
  dec_t d{};
  EXPECT_EQ(qbx_unboxDecimal(boxed, &d), -1);
  // A negative pos marks a decimal as NULL, so the output holds a defined value even when the
  // object is of the wrong class.
  EXPECT_LT(d.pos, 0);
  myobj_release(boxed);

  dec_t value;
  pdeccvdbl(-12.75, &value);
  Field dec{&value, &FT_dec_t};
  boxed = qbx_boxPrimitive(&dec, &target);
  myobj_retain(boxed);
  dec_t out{};
  EXPECT_EQ(qbx_unboxDecimal(boxed, &out), 0);
  double dv = 0;
  pdectodbl(&out, &dv);
  EXPECT_EQ(dv, -12.75);
  myobj_release(boxed);

  // A NULL STRING becomes an empty Java string; an INTEGER has no Java form.
  MyString* nullString = nullptr;
  s_ass(&nullString, mystr_createQbxNull());
  Field str{&nullString, &FT_String};
  boxed = qbx_boxPrimitive(&str, &target);
  myobj_retain(boxed);
  MyString* text = nullptr;
  EXPECT_EQ(qbx_unboxString(boxed, &text), 0);
  EXPECT_STREQ(text->chars, "");
  s_free(&text);
  myobj_release(boxed);
  s_free(&nullString);
  int32_t i = 7;
  Field integer{&i, &FT_int};
  EXPECT_EQ(qbx_boxPrimitive(&integer, &target), nullptr);
  Field plain{&i, &FT_int};
  EXPECT_EQ(qbx_boxPrimitive(&date, &plain), nullptr);  // not a Java target
}

JAVA_TEST(DatetimeUnboxesToTheOutputQualifierIntervalKeepsItsOwn) {
  FieldType* objectType = vm_typeForClassName("java:java/lang/Object");
  MyObject* slot = nullptr;
  Field target{&slot, objectType};
  FieldType secondType = FT_Datetime;
  // The high byte holds the number of digits and the two lower groups of four bits the first and
  // last unit: YEAR TO SECOND has 4 + 2 + 2 + 2 + 2 + 2 = 14 digits and runs from unit 0 to unit
  // 10.
  secondType.ftDim = (14 << 8) | (0 << 4) | 10;  // YEAR TO SECOND
  datetime_value dt{};
  // The value carries its own qualifier beside the one in the field's type, and the two must agree
  // before a text is assigned.
  dt.qualifier = static_cast<uint16_t>(secondType.ftDim);
  Field dtField{&dt, &secondType};
  MyString* s = nullptr;
  s_ass(&s, mystr_create("2024-01-05 10:20:30"));
  Field src{&s, &FT_String};
  ASSERT_EQ(field_assign_field(&dtField, &src), 0);
  s_free(&s);
  MyObject* boxed = qbx_boxPrimitive(&dtField, &target);
  myobj_retain(boxed);
  datetime_value day{};
  // For a DATETIME the output's qualifier is an input of the call and must be set first. With YEAR
  // TO DAY the boxed 2024-01-05 10:20:30 is cut to 2024-01-05.
  day.qualifier = (8 << 8) | (0 << 4) | 4;  // YEAR TO DAY
  EXPECT_EQ(qbx_unboxDateTime(boxed, &day), 0);
  FieldType dayType = FT_Datetime;
  dayType.ftDim = day.qualifier;
  Field dayField{&day, &dayType};
  char buf[64];
  field_to_asc(&dayField, buf, sizeof buf);
  EXPECT_STREQ(buf, "2024-01-05");
  myobj_release(boxed);

  FieldType ivType = FT_Interval;
  ivType.ftDim = (5 << 8) | (4 << 4) | 8;  // DAY(3) TO MINUTE
  datetime_value iv{};
  iv.qualifier = static_cast<uint16_t>(ivType.ftDim);
  Field ivField{&iv, &ivType};
  s_ass(&s, mystr_create("  3 04:05"));
  Field ivSrc{&s, &FT_String};
  ASSERT_EQ(field_assign_field(&ivField, &ivSrc), 0);
  s_free(&s);
  boxed = qbx_boxPrimitive(&ivField, &target);
  myobj_retain(boxed);
  datetime_value out{};
  // An INTERVAL works the other way round: this qualifier is overwritten by that of the boxed
  // value, and the value's bytes are then the same as those that went in.
  out.qualifier = (4 << 8) | (0 << 4) | 2;  // another qualifier, replaced
  EXPECT_EQ(qbx_unboxInterval(boxed, &out), 0);
  EXPECT_EQ(out.qualifier, iv.qualifier);
  EXPECT_EQ(std::memcmp(&out.value, &iv.value, sizeof iv.value), 0);
  myobj_release(boxed);
}

JAVA_TEST(RecordsBoxIntoImagesOfTheirType) {
  // The offsets describe the 24 bytes by hand: the INTEGER at 8, the string pointer at 16, and no
  // member in the first 8 bytes. The storage arrays below must keep to the same offsets.
  static FieldMember members[2] = {{8, &FT_int, const_cast<char*>("a")}, {16, &FT_String, const_cast<char*>("b")}};
  static FieldType rec{T_Struct, 24, 2, nullptr, members, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  // A copy with the same size and members at another address. Unboxing into it fails below, so a
  // record type is recognised by its descriptor's identity and not by its layout.
  static FieldType other = rec;
  alignas(8) char storage[24] = {};
  Field record{storage, &rec};
  int32_t a = 42;
  std::memcpy(storage + 8, &a, 4);
  MyString* b = nullptr;
  s_ass(&b, mystr_create("text"));
  // The pointer is copied as it is, so the reference held by b now belongs to the record. b is not
  // freed separately; field_auto_free at the end does it through the record.
  std::memcpy(storage + 16, &b, sizeof b);
  MyObject* slot = nullptr;
  Field target{&slot, vm_typeForClassName("java:java/lang/Object")};
  MyObject* boxed = qbx_boxPrimitive(&record, &target);
  ASSERT_NE(boxed, nullptr);
  myobj_retain(boxed);

  alignas(8) char copy[24] = {};
  Field into{copy, &rec};
  EXPECT_EQ(qbx_unboxRecord(boxed, &into), 0);
  EXPECT_EQ(*reinterpret_cast<int32_t*>(copy + 8), 42);
  MyString* bs = *reinterpret_cast<MyString**>(copy + 16);
  ASSERT_NE(bs, nullptr);
  EXPECT_STREQ(bs->chars, "text");
  // Another record type leaves the record as it was.
  alignas(8) char third[24] = {};
  Field wrong{third, &other};
  EXPECT_EQ(qbx_unboxRecord(boxed, &wrong), -1);
  EXPECT_EQ(*reinterpret_cast<int32_t*>(third + 8), 0);
  // Disposal takes the Java reference out of the wrapper, so it has to come before the wrapper is
  // released.
  qbxj_disposeRecord(env(), qbx_javaRef(boxed));
  myobj_release(boxed);
  field_auto_free(&into);
  field_auto_free(&record);
}

JAVA_TEST(ObjectTextOnlyForStringsToStringForTheRest) {
  JNIEnv* e = env();
  jclass integer = e->FindClass("java/lang/Integer");
  jobject i = e->CallStaticObjectMethod(integer, e->GetStaticMethodID(integer, "valueOf", "(I)Ljava/lang/Integer;"), 42);
  pushJavaRef(i, getJavaClass("java/lang/Integer"));
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  // Starts with a text in it, so the empty result below shows that the buffer was written even
  // though an Integer gives no text here.
  char buf[16] = "x";
  EXPECT_EQ(qbx_objectToAsc(buf, sizeof buf, o), 0);
  EXPECT_STREQ(buf, "");
  MyString* s = nullptr;
  EXPECT_EQ(qbx_unboxString(o, &s), 0);
  EXPECT_STREQ(s->chars, "42");
  s_free(&s);
  pushJavaRef(JNU_NewStringNative(e, "\xc3\xa9t\xc3\xa9"), getJavaClass("java/lang/String"));
  qbx_popObjectP(&o);
  // With four bytes allowed for a character, (9 - 1) / 4 = 2 characters fit. The call returns the
  // full length of été, 2 + 1 + 2 = 5 bytes, but stores two characters, which are 3 bytes.
  char small[9];  // eight bytes, two characters
  EXPECT_EQ(qbx_objectToAsc(small, sizeof small, o), 5);
  EXPECT_STREQ(small, "\xc3\xa9t");
  MyString* notObject = nullptr;
  EXPECT_EQ(qbx_unboxString(nullptr, &notObject), -1);
  EXPECT_EQ(notObject, nullptr);
}

JAVA_TEST(BlobObjectsHoldALocatorReferenceAndRejectForgedAddresses) {
  MyLocator* loc = nullptr;
  myloc_create(&loc, 0);
  MyObject* slot = nullptr;
  Field target{&slot, vm_typeForClassName("java:java/lang/Object")};
  Field byteField{&loc, MyByte__fieldType ? MyByte__fieldType : &FT_int};
  FieldType byteType{};
  byteType.ftType = T_Byte;
  byteType.ftSize = sizeof(void*);
  // Puts the hand-made T_Byte type into the field. Its size is that of a pointer, since the
  // field's data is the variable holding the locator's address.
  byteField.type = &byteType;
  int before = loc->hdr.refCount;
  MyObject* boxed = qbx_boxPrimitive(&byteField, &target);
  ASSERT_NE(boxed, nullptr);
  myobj_retain(boxed);
  // The Java object holds a reference of its own, so the locator cannot disappear while Java code
  // can still reach it. Disposing of the object gives the reference back, and afterwards its
  // address is no longer accepted.
  EXPECT_EQ(loc->hdr.refCount, before + 1);
  MyLocator* back = nullptr;
  EXPECT_EQ(qbx_unboxByteBlob(boxed, &back), 0);
  EXPECT_EQ(back, loc);
  EXPECT_EQ(qbx_unboxTextBlob(boxed, &back), -1);  // not a TEXT object
  EXPECT_EQ(back, nullptr);

  // An address Java code wrote itself is never followed.
  JNIEnv* e = env();
  jclass blob = e->FindClass("com/vexmoor/qbx/lang/QbxByteBlob");
  jobject forged = e->NewObject(blob, e->GetMethodID(blob, "<init>", "()V"));
  // Overwrites the field in which the value class keeps its native address. 0x1234 points to no
  // locator, so reading it as one would crash; the lookup must give a null pointer, and disposal
  // must leave the address alone as well.
  e->SetLongField(forged, e->GetFieldID(blob, "impl", "J"), 0x1234);
  EXPECT_EQ(qbxj_getByteBlob(e, forged, &back), nullptr);
  qbxj_disposeByteBlob(e, forged);

  qbxj_disposeByteBlob(e, qbx_javaRef(boxed));
  EXPECT_EQ(loc->hdr.refCount, before);
  EXPECT_EQ(qbxj_getByteBlob(e, qbx_javaRef(boxed), &back), nullptr);
  myobj_release(boxed);
  myloc_unref(&loc);
}

JAVA_TEST(AssignmentBoxesAndChecksTheClass) {
  MyObject* slot = nullptr;
  Field str{&slot, vm_typeForClassName("java:java/lang/String")};
  MyString* s = nullptr;
  s_ass(&s, mystr_create("abc"));
  Field src{&s, &FT_String};
  EXPECT_EQ(field_assign_field(&str, &src), 0);
  ASSERT_TRUE(qbx_isJavaObject(slot));
  // The variable is the one holder of the newly boxed object, so freeing the field at the end of
  // the test ends the wrapper.
  EXPECT_EQ(slot->refCount, 1);
  char buf[8];
  EXPECT_EQ(field_to_asc(&str, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "abc");
  s_free(&s);
  // An INTEGER has no Java form; a String object is no Integer.
  int32_t i = 1;
  Field integer{&i, &FT_int};
  // A failed assignment both returns -1260 and raises it, which is why two exceptions are recorded
  // after the two failures. The target of the second one stays null.
  EXPECT_EQ(field_assign_field(&str, &integer), -1260);
  MyObject* other = nullptr;
  Field intObject{&other, vm_typeForClassName("java:java/lang/Integer")};
  EXPECT_EQ(field_assign_field(&intObject, &str), -1260);
  EXPECT_EQ(other, nullptr);
  ASSERT_EQ(raisedExceptions().size(), 2u);
  EXPECT_EQ(raisedExceptions()[1].status, -1260);
  // Widening to Object shares the object.
  MyObject* any = nullptr;
  Field objectVar{&any, vm_typeForClassName("java:java/lang/Object")};
  EXPECT_EQ(field_assign_field(&objectVar, &str), 0);
  // Both variables point to one wrapper and hold a reference each, so both fields have to be
  // freed.
  EXPECT_EQ(any, slot);
  field_auto_free(&objectVar);
  field_auto_free(&str);
}

// ---- Fields ------------------------------------------------------------------------

JavaFieldRef* fieldRef(const char* name, const char* sig, bool isStatic) {
  // Kept in a deque for the same reason as the method references: the returned pointers must
  // survive later additions.
  static std::deque<JavaFieldRef> refs;
  refs.push_back(JavaFieldRef{nullptr, name, classRef("qbxtest/Probe"), sig, static_cast<uint8_t>(isStatic ? 1 : 0)});
  return &refs.back();
}

JAVA_TEST(StaticAndInstanceFields) {
  JavaFieldRef* counter = fieldRef("counter", "I", true);
  qbx_pushInt(41);
  // A static store takes the value from the stack. The instance stores further down need the owner
  // pushed first and the value on top of it.
  setStaticJavaField(counter);
  getStaticJavaField(counter);
  EXPECT_EQ(popAsc(), "41");
  JavaFieldRef* label = fieldRef("label", "Ljava/lang/String;", true);
  getStaticJavaField(label);
  EXPECT_EQ(popText(), "probe");
  // Java has no real field named class; the reference stands for the class literal and gives the
  // Class object of Probe.
  JavaFieldRef* cls = fieldRef("class", "Ljava/lang/Class;", true);
  getStaticJavaField(cls);
  MyObject* c = nullptr;
  qbx_popObjectP(&c);
  EXPECT_STREQ(c->myClass->name, "java/lang/Class");
  // Two JNI references to one object may differ as pointers, so they are compared through
  // IsSameObject.
  EXPECT_TRUE(env()->IsSameObject(qbx_javaRef(c), env()->FindClass("qbxtest/Probe")));

  MyObject* probe = newObject(method("qbxtest/Probe", "<init>", "()V", 0, 1, true));
  JavaFieldRef* ratio = fieldRef("ratio", "D", false);
  JavaFieldRef* any = fieldRef("any", "Ljava/lang/Object;", false);
  JavaFieldRef* letter = fieldRef("letter", "C", false);
  JavaFieldRef* big = fieldRef("big", "J", false);
  dec_t d;
  pdeccvdbl(0.25, &d);
  pushObject(probe);
  qbx_pushDecimal(&d);
  setJavaField(ratio);
  pushObject(probe);
  getJavaField(ratio);
  EXPECT_EQ(popAsc(), "0.25");
  pushObject(probe);
  qbx_pushDecimal(&d);
  // A DECIMAL stored into an Object field is boxed on the way, whereas the double field above got
  // it as a number. Unboxing what the field returns shows that the value class went in.
  setJavaField(any);
  pushObject(probe);
  getJavaField(any);
  MyObject* held = nullptr;
  qbx_popObjectP(&held);
  dec_t out{};
  EXPECT_EQ(qbx_unboxDecimal(held, &out), 0);
  pushObject(probe);
  getJavaField(letter);
  EXPECT_EQ(popAsc(), "\xc3\xa9");
  pushObject(probe);
  qbx_pushInt(-3);
  setJavaField(big);
  pushObject(probe);
  getJavaField(big);
  EXPECT_EQ(popAsc(), "-3");
  EXPECT_TRUE(raisedExceptions().empty());
  myobj_release(probe);

  // A NULL owner: -8083 and the NULL of the field's type.
  struct Case {
    JavaFieldRef* ref;
    uint32_t type;
    const char* text;
  } cases[] = {{fieldRef("count", "I", false), T_int, ""}, {ratio, T_double, "0.0"}, {letter, T_String, ""}};
  for (const Case& k : cases) {
    pushNullObject("qbxtest/Probe");
    getJavaField(k.ref);
    Field* f = nullptr;
    qbx_popFieldP(&f);
    EXPECT_EQ(f->type->ftType, k.type);
    if (k.type == T_int) {
      EXPECT_TRUE(field_is_null(f));
    } else if (k.type == T_double) {
      EXPECT_EQ(*static_cast<double*>(f->data), 0.0);
    } else {
      char buf[8] = "x";
      field_to_asc(f, buf, sizeof buf);
      EXPECT_STREQ(buf, "");
    }
  }
  pushNullObject("qbxtest/Probe");
  qbx_pushInt(1);
  setJavaField(fieldRef("count", "I", false));
  // Three reads and one write on a NULL owner make four errors. The empty stack checked below
  // shows that the failed write also removed both its owner and its value.
  EXPECT_EQ(raisedExceptions().size(), 4u);
  for (auto& r : raisedExceptions()) EXPECT_EQ(r.status, -8083);
  EXPECT_EQ(mystack_depth(), 0);
}

// ---- Arrays ------------------------------------------------------------------------

// Creates an array of the class with n elements through its constructor.
MyObject* newArray(const char* cls, int n) {
  // Java arrays have no constructor; the bridge accepts <init> with the length as its one argument
  // in its place. As with newObject(), the caller must release the result.
  qbx_pushInt(n);
  return newObject(method(cls, "<init>", "(I)V", 1, 1, true));
}

// The element at index (0-based) of the array, left on the stack.
void element(MyObject* array, int index) {
  pushObject(array);
  // A copy of the Field on the stack, though its data still points to the cell's object slot. The
  // element then takes the place of the array's cell: one pop after this helper empties the stack
  // again.
  Field a = *mystack_top->field;
  // The return value is 0 even for an index outside the bounds. That error is found in the
  // recorded exceptions, not here.
  EXPECT_EQ(JavaAarray_getElement(&a, index), 0);
}

void store(MyObject* array, int index, void (*push)()) {
  FieldType* t = *array->myClass->typeSlot;
  // The field's data is the address of the parameter array, so the NULL or class of the array is
  // read from this local variable and no stack cell is needed for it.
  Field a{&array, t};
  push();
  Field* v = nullptr;
  qbx_popFieldP(&v);
  EXPECT_EQ(JavaAarray_aload(&a, index, v), 0);
}

JAVA_TEST(ArrayElementsLengthAndBounds) {
  MyObject* ints = newArray("[I", 3);
  EXPECT_EQ(JavaArray_getLength(ints), 3);
  element(ints, 2);
  EXPECT_EQ(popAsc(), "0");
  store(ints, 1, [] { qbx_pushInt(77); });
  element(ints, 1);
  EXPECT_EQ(popAsc(), "77");
  // An INTEGER stored into a long array is converted first.
  MyObject* longs = newArray("[J", 2);
  store(longs, 0, [] { qbx_pushInt(-9); });
  element(longs, 0);
  Field* f = nullptr;
  qbx_popFieldP(&f);
  EXPECT_EQ(f->type->ftType, static_cast<uint32_t>(T_bigint));
  EXPECT_EQ(*static_cast<int64_t*>(f->data), -9);
  // Characters: é is the UTF-16 unit 233 in Java and two UTF-8 bytes here.
  MyObject* chars = newArray("[C", 1);
  store(chars, 0, [] { stPushChar2("\xc3\xa9", 2, T_Char); });
  jchar unit = 0;
  env()->GetCharArrayRegion(static_cast<jcharArray>(qbx_javaRef(chars)), 0, 1, &unit);
  EXPECT_EQ(unit, 233);
  element(chars, 0);
  EXPECT_EQ(popAsc(), "\xc3\xa9");
  QBX_LOGICAL_CHARS = 1;
  element(chars, 0);
  EXPECT_EQ(popAsc(), "?");
  QBX_LOGICAL_CHARS = 4;
  // Objects: strings go in boxed and come out as objects of the element class.
  MyObject* strings = newArray("[Ljava/lang/String;", 2);
  store(strings, 1, [] { pushString("two"); });
  element(strings, 1);
  EXPECT_EQ(popText(), "two");
  element(strings, 0);
  // Set to an address that is not null, so that the null found afterwards must have been written
  // by the pop.
  MyObject* none = reinterpret_cast<MyObject*>(1);
  qbx_popObjectP(&none);
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(raisedExceptions().empty());

  // Outside the bounds: -8306 in class 32 with Java's text.
  element(ints, 3);
  // The failed read has still left one value on the stack, and without this pop the final depth
  // check would fail.
  qbx_pop();
  ASSERT_EQ(raisedExceptions().size(), 1u);
  EXPECT_EQ(raisedExceptions()[0].exceptionClass, 32);
  EXPECT_EQ(raisedExceptions()[0].status, -8306);
  EXPECT_NE(std::string(qbx_getErrMsg()).find("ArrayIndexOutOfBoundsException"), std::string::npos) << qbx_getErrMsg();
  store(ints, -1, [] { qbx_pushInt(1); });
  EXPECT_EQ(raisedExceptions().size(), 2u);
  // A NULL array: -8083.
  MyObject* nullArray = nullptr;
  EXPECT_EQ(JavaArray_getLength(nullArray), 0);
  EXPECT_EQ(raisedExceptions().back().status, -8083);
  EXPECT_EQ(mystack_depth(), 0);
  for (MyObject* o : {ints, longs, chars, strings}) myobj_release(o);
}

// ---- INSTANCEOF and CAST -----------------------------------------------------

JAVA_TEST(InstanceTestAndCast) {
  pushJavaRef(JNU_NewStringNative(env(), "s"), getJavaClass("java/lang/String"));
  MyObject* first = nullptr;
  qbx_popObjectP(&first);
  // The wrapper is used long after its cell has been popped, and more is pushed meanwhile, so the
  // test takes its own reference.
  myobj_retain(first);
  Field str{&first, *first->myClass->typeSlot};
  EXPECT_EQ(field_instanceof(&str, "java/lang/String"), 1);
  // The class may be named plainly or as an L...; descriptor, and an interface the object
  // implements counts as well.
  EXPECT_EQ(field_instanceof(&str, "Ljava/lang/CharSequence;"), 1);
  EXPECT_EQ(field_instanceof(&str, "java/lang/Integer"), 0);
  MyObject* none = nullptr;
  Field nullVar{&none, vm_typeForClassName("java:java/lang/Object")};
  EXPECT_EQ(field_instanceof(&nullVar, "java/lang/Object"), 0);
  // Two wrappers of one Java object are the same object for comparisons.
  pushJavaRef(qbx_javaRef(first), getJavaClass("java/lang/Object"));
  MyObject* second = nullptr;
  qbx_popObjectP(&second);
  EXPECT_NE(second, first);
  EXPECT_EQ(qbx_isSameObject(second, first), 1);
  field_cast(&nullVar, "java/lang/Integer");  // a NULL object passes any CAST
  field_cast(&str, "java/lang/Object");
  // A String cannot be cast to Integer. The status is the one a failed assignment raises, but here
  // the program ends, so the cast runs in a death test.
  EXPECT_EXIT(field_cast(&str, "java/lang/Integer"), testing::ExitedWithCode(1), "-1260");
  myobj_release(first);
}

// ---- A program run as users run it ---------------------------------------------

// The example as the README runs it: through JAVA_HOME, and without it
// through the java command on the PATH (Debian's /usr/bin/java link, or the
// JDK's own bin folder).
TEST(JavaProgram, StringBuilderFromAModuleWithTheVirtualMachineCreatedFromLibjvm) {
  std::string dir = qbxtest::tempDir();
  std::string out = dir + "/out", err = dir + "/err";
  for (std::string env : {"env JAVA_HOME=" QBX_TEST_JAVA_HOME, "env -u JAVA_HOME",
                          "env -u JAVA_HOME PATH=" QBX_TEST_JAVA_HOME "/bin:/nonexistent-bin"}) {
    // The first two settings leave PATH as it is; the third replaces it, so that the JDK's own
    // folder is where a java command can be found. The prefix must stand before the program for
    // env to apply it.
    std::string cmd = env + " " QBX_TEST_QBXDIR "/bin/qbxrun " QBX_TEST_BINARY_DIR "/examples/stringbuilder.42m >" +
                      out + " 2>" + err;
    int raw = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << env;
    EXPECT_EQ(WEXITSTATUS(raw), 0) << env << ": " << qbxtest::readFile(err);
    // The second value is the length of "hello, world", 12 characters, shown as an INTEGER
    // right-aligned in 11 columns.
    EXPECT_EQ(qbxtest::readFile(out), "hello, world         12\n") << env;
  }
}

// Fields, INSTANCEOF and a thrown exception through the interpreter: a static
// field read by getstatic, INSTANCEOF of a boxed Integer, and Integer.parseInt
// throwing into the function's error handler with STATUS -8306.
TEST(JavaProgram, FieldsInstanceTestAndThrownExceptionThroughTheInterpreter) {
  // Operands are positions in their own tables, counted from 0: call1 2 is valueOf, call1 1 is
  // rts_instanceof, call1 3 is parseInt, and pushCon 2 is the text "x". Adding or moving an entry
  // shifts the numbers used in the code. Were parseInt to return, the third line would be shown by
  // the normal path and not by the code at failed.
  const char* text = R"(module jprog
  modref "<builtin>"
  modref "java/lang/Integer"
  const string "java/lang/Integer"
  const string "java/lang/String"
  const string "x"
  const string "caught"
  type integer
  global status 0
  methodref rts_display 1 0 module 0
  methodref rts_instanceof 2 1 module 0
  methodref valueOf 1 1 module 1 sig "(I)Ljava/lang/Integer;" static java
  methodref parseInt 1 1 module 1 sig "(Ljava/lang/String;)I" static java
  javafieldref 1 MAX_VALUE I static
  function main
    code
      getstatic 0
      genList 1
      call0 0
      pushInt 5
      call1 2
      pushCon 0
      call1 1
      pushInt 5
      call1 2
      pushCon 1
      call1 1
      genList 2
      call0 0
      pushCon 2
      call1 3
      genList 1
      call0 0
      ret
    failed:
      pushGlb 0
      pushCon 3
      genList 2
      call0 0
      ret
    end
    catch 0 2 3 failed
  end
end
)";
  std::string dir = qbxtest::tempDir();
  qbxasm::Bytes b = qbxasm::assemble(text);
  qbxtest::writeFile(dir + "/jprog.42m", std::string(b.begin(), b.end()));
  std::string out = dir + "/out", err = dir + "/err";
  // No env prefix is needed: the shell and qbxrun inherit JAVA_HOME and CLASSPATH from this
  // process.
  std::string cmd = QBX_TEST_QBXDIR "/bin/qbxrun " + dir + "/jprog.42m >" + out + " 2>" + err;
  int raw = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0) << qbxtest::readFile(err);
  // The first line is Integer.MAX_VALUE. The second is 1 and 0: the boxed 5 is an Integer and not
  // a String. The third comes from the handler, with the status in 11 columns and the constant
  // "caught" directly after it.
  EXPECT_EQ(qbxtest::readFile(out), " 2147483647\n          1          0\n      -8306caught\n");
}

}  // namespace
