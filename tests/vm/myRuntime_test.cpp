// Runtime set-up: program name, directory, search path and arguments; signals in child
// processes (interrupt with and without DEFER INTERRUPT, quit, terminate, hang-up, broken pipe);
// the classes the base package registers.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "myBlob.h"
#include "myChannel.h"
#include "myDictionary.h"
#include "myFileName.h"
#include "myJava.h"
#include "myPCode.h"
#include "myRuntime.h"
#include "myStack.h"
#include "myStringBuffer.h"
#include "myVector.h"
#include "Report.h"
#include "qbx_builtins.h"
#include "qbxlib.h"
#include "qbxsql.h"
#include "support.h"
#include "vm.h"
#include "vm_interp.h"

namespace {

void init(const char* program, std::initializer_list<const char*> args = {}) {
  qbxlib_init(1);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  myRuntime_init((int)argv.size(), argv.data());
}

void reportFlagsAtExit() {
  std::atexit([] { std::fprintf(stderr, "int_flag=%d quit_flag=%d\n", qbx_intflag, qbx_quitflag); });
}

// The runtime's start installs its signal handlers for the rest of the
// process; they are given back, with the search-path variables, at the end.
class RuntimeSetUp : public ::testing::Test {
 protected:
  void SetUp() override { myStack_init(); }
  void TearDown() override { myRuntime_cleanup(); }
  qbxtest::ScopedEnv env{{"QBXRESOURCEPATH", nullptr}, {"DBPATH", nullptr}};
  qbxtest::ScopedSignals signals;
};

TEST_F(RuntimeSetUp, NameDirectoryAndArguments) {
  std::string dir = qbxtest::tempDir();
  std::string prog = dir + "/prog.42r";
  init(prog.c_str(), {"a", "bb"});
  EXPECT_STREQ(runtime_programName->chars, "prog");
  EXPECT_EQ(std::string(runtime_appDir2), std::string(runtime_appDir) + "/");
  EXPECT_EQ(runtime_argc, 2);
  EXPECT_STREQ(runtime_argv[2], "bb");
  EXPECT_EQ(runtime_argv[3], nullptr);

  // NUM_ARGS and ARG_VAL read the same vector; outside it ARG_VAL is NULL.
  EXPECT_EQ(qbx_num_args(0), 1);
  short n;
  qbx_popShort(&n);
  EXPECT_EQ(n, 2);
  struct Case {
    int index;
    const char* text;
  } cases[] = {{0, prog.c_str()}, {2, "bb"}, {3, nullptr}, {-1, nullptr}};
  for (const Case& c : cases) {
    qbx_pushInt(c.index);
    EXPECT_EQ(qbx_arg_val(1), 1);
    MyString* s;
    qbx_popMyStringP(&s);
    if (c.text) {
      EXPECT_STREQ(s->chars, c.text);
    } else {
      EXPECT_TRUE(s->flags & MYSTR_QBXNULL) << c.index;
    }
  }
}

// An empty QBXRESOURCEPATH still wins over DBPATH.
TEST_F(RuntimeSetUp, EmptyResourcePathHidesDbPath) {
  std::string dir = qbxtest::tempDir();
  env.set("QBXRESOURCEPATH", "");
  env.set("DBPATH", "/nowhere");
  init((dir + "/prog.42m").c_str());
  std::string lib = fn_localName("lib")->chars;
  EXPECT_EQ(std::string(runtime_formPath->chars), lib + ":" + runtime_appDir);
}

TEST_F(RuntimeSetUp, ResourcePathFirstAndProgramDirectoryOnce) {
  std::string dir = qbxtest::tempDir();
  env.set("DBPATH", dir.c_str());
  init((dir + "/prog").c_str());
  std::string lib = fn_localName("lib")->chars;
  EXPECT_EQ(std::string(runtime_formPath->chars), std::string(runtime_appDir) + ":" + lib);
}

// QBXSIGNALENDTIMEOUT: any positive number of seconds, a fraction kept, up
// to about 31 years (1e9, also for larger values); anything else keeps 5.
TEST(RuntimeSignals, SignalEndTimeoutIsHonouredUpToItsBound) {
  struct Case {
    const char* text;
    double seconds;
  } cases[] = {{nullptr, 5}, {"", 5},           {"abc", 5},        {"0", 5},          {"-2", 5},     {"nan", 5},
               {"2x", 5},    {"0.25", 0.25},    {"86401", 86401},  {"100000", 100000}, {"1e9", 1e9}, {"1e300", 1e9},
               {"inf", 1e9}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(runtime_signalEndSeconds(c.text), c.seconds) << (c.text ? c.text : "(none)");
}

// The handler only records the end (a 7 tells that it did not); the
// program's thread runs it when it takes the signals, between instructions.
TEST(RuntimeSignalsDeathTest, InterruptEndsProgramAndSetsIntFlag) {
  EXPECT_EXIT(
      {
        init("/tmp/prog");
        vm_canExitDirect = 1;  // a plain run: ending the program ends the process
        reportFlagsAtExit();
        raise(SIGINT);
        if (qbx_signalEnd != 1 || !(vm_flags & VM_FLAG_SIGNAL)) std::exit(7);
        runtime_takeSignals();
        std::fprintf(stderr, "went on\n");
        std::exit(0);
      },
      testing::ExitedWithCode(1), "int_flag=1");
}

TEST(RuntimeSignalsDeathTest, DeferredInterruptOnlySetsIntFlag) {
  EXPECT_EXIT(
      {
        init("/tmp/prog");
        vm_canExitDirect = 1;  // a plain run: ending the program ends the process
        EXPECT_EQ(rts_deferInterrupt(0), 0);
        int before = runtime_intCount;
        raise(SIGINT);
        raise(SIGINT);  // the handler stays installed
        std::fprintf(stderr, "went on int_flag=%d count=%d\n", qbx_intflag, runtime_intCount - before);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "went on int_flag=1 count=2");
}

TEST(RuntimeSignalsDeathTest, QuitWithAndWithoutDefer) {
  EXPECT_EXIT(
      {
        init("/tmp/prog");
        vm_canExitDirect = 1;  // a plain run: ending the program ends the process
        reportFlagsAtExit();
        raise(SIGQUIT);
        if (qbx_signalEnd != 1) std::exit(7);
        runtime_takeSignals();
        std::exit(0);
      },
      testing::ExitedWithCode(1), "quit_flag=1");
  EXPECT_EXIT(
      {
        init("/tmp/prog");
        vm_canExitDirect = 1;  // a plain run: ending the program ends the process
        rts_deferQuit(0);
        raise(SIGQUIT);
        std::fprintf(stderr, "went on quit_flag=%d\n", qbx_quitflag);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "went on quit_flag=1");
}

int terminateCall(const char* name, int nargs) {
  std::fprintf(stderr, "called %s/%d\n", name, nargs);
  return 0;
}

// SIGTERM ends the program where its thread takes the signals, or runs the
// terminate function there (never inside the handler); a SIGTERM during the
// function calls it again once it returned; a second SIGTERM while the end
// is due ends the process at once.
TEST(RuntimeSignalsDeathTest, TerminateEndsUnlessHandlerIsSet) {
  EXPECT_EXIT(
      {
        init("/tmp/prog");
        vm_canExitDirect = 1;  // a plain run: ending the program ends the process
        raise(SIGTERM);
        if (qbx_signalEnd != 1) std::exit(7);
        runtime_takeSignals();
        std::exit(0);
      },
      testing::ExitedWithCode(1), "");
  EXPECT_EXIT(
      {
        init("/tmp/prog");
        vm_canExitDirect = 1;  // a plain run: ending the program ends the process
        qbx_call4gl = terminateCall;
        qbxSetTerminateHandler(mystr_create("onTerm"));
        raise(SIGTERM);
        std::fprintf(stderr, "recorded\n");
        runtime_takeSignals();
        std::fprintf(stderr, "went on\n");
        std::exit(qbx_signalEnd);
      },
      testing::ExitedWithCode(0), "^recorded\ncalled onTerm/0\nwent on\n$");
  EXPECT_EXIT(
      {
        init("/tmp/prog");
        vm_canExitDirect = 1;  // a plain run: ending the program ends the process
        qbx_call4gl = [](const char* name, int nargs) {
          static int calls = 0;
          if (++calls == 1) raise(SIGTERM);
          return terminateCall(name, nargs);
        };
        qbxSetTerminateHandler(mystr_create("onTerm"));
        raise(SIGTERM);
        runtime_takeSignals();
        std::fprintf(stderr, "went on\n");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^called onTerm/0\ncalled onTerm/0\nwent on\n$");
  EXPECT_EXIT(
      {
        init("/tmp/prog");
        vm_canExitDirect = 1;  // a plain run: ending the program ends the process
        std::atexit([] { std::fprintf(stderr, "exit handler\n"); });
        raise(SIGTERM);
        raise(SIGTERM);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "^$");
}

TEST(RuntimeSignalsDeathTest, HangupEndsAndBrokenPipeIsIgnored) {
  EXPECT_EXIT(
      {
        init("/tmp/prog");
        vm_canExitDirect = 1;  // a plain run: ending the program ends the process
        raise(SIGPIPE);
        std::fprintf(stderr, "went on\n");
        raise(SIGHUP);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "went on");
}

// The close request runs its function once; a second request during it does nothing.
TEST(RuntimeSignalsDeathTest, CloseApplicationCallsHandlerOnce) {
  EXPECT_EXIT(
      {
        init("/tmp/prog");
        vm_canExitDirect = 1;  // a plain run: ending the program ends the process
        qbx_call4gl = [](const char* name, int) {
          std::fprintf(stderr, "close %s\n", name);
          runtime_handleCloseApplication(0);
          return 0;
        };
        qbxSetCloseHandler(mystr_create("onClose"));
        runtime_handleCloseApplication(0);
        std::exit(0);
      },
      testing::ExitedWithCode(1), "^close onClose\nThe program ends: the front end closed the application.\n$");
}

// The base package's classes at registration: each class's object type fills
// its type slot and is what the class name denotes in a module; the BYTE and
// TEXT locator classes keep the codes of BYTE and TEXT (a module's own BYTE
// type stays apart), and a dictionary pushed as an object is typed through its
// class. After the clean-up the slots are empty and locators keep their types.
TEST(BaseRegistration, ClassesFillTheirTypeSlots) {
  qbxlib_init(1);
  myStack_init();
  base_vmInit();
  for (const MyClass* c : {&StringBuffer__myClass, &StringTokenizer__myClass, &MyChannel__myClass, &Report__myClass,
                           &MySqlHandle__myClass, &MyByte__myClass, &MyText__myClass, &Dictionary__myClass}) {
    EXPECT_EQ(vm_lookupClass(c->name), c) << c->name;
    FieldType* t = *c->typeSlot;
    ASSERT_NE(t, nullptr) << c->name;
    EXPECT_EQ(t->ftClass, c) << c->name;
    EXPECT_EQ(t->ftSize, (int)sizeof(void*)) << c->name;
    EXPECT_EQ(vm_typeForClassName(c->name), t) << c->name;
  }
  EXPECT_EQ(MyByte__fieldType->ftType, (uint32_t)T_Byte);
  EXPECT_EQ(MyText__fieldType->ftType, (uint32_t)T_Text);
  EXPECT_EQ(Dictionary__fieldType->ftType, (uint32_t)T_ObjectP);
  EXPECT_EQ(StringBuffer__fieldType->ftType, (uint32_t)T_ObjectP);

  FieldType byteType{};
  byteType.ftType = T_Byte;
  byteType.ftSize = (int32_t)sizeof(void*);
  byteType.ftAlign = (int32_t)alignof(void*);
  FieldType* moduleByte = getUniqueType(&byteType);
  EXPECT_NE(moduleByte, MyByte__fieldType);
  EXPECT_EQ(moduleByte->ftClass, nullptr);

  FieldType dictType{T_Dictionary, 8, 0, &FT_int, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr};
  qbx_pushObj(Dictionary_create(&dictType));
  EXPECT_EQ(mystack_top->field->type, Dictionary__fieldType);
  MyLocator* text = nullptr;
  myloc_locateInMemory(&text, 0);
  qbx_pushMyTextP(text);
  EXPECT_EQ(mystack_top->field->type, MyText__fieldType);
  mystack_release(2);

  // The library's clean-up ends the class types, and with them the string
  // table every later test's interned names come from: it runs in a child.
  EXPECT_EXIT(
      {
        qbxlib_cleanup();
        if (Dictionary__fieldType || MyText__fieldType) std::exit(2);
        myStack_init();
        qbx_pushMyTextP(text);
        if (mystack_top->field->type->ftType != (uint32_t)T_Text) std::exit(3);
        if (mystack_top->field->type->ftClass != &MyText__myClass) std::exit(4);
        mystack_release(1);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  myloc_unref(&text);
}

}  // namespace
