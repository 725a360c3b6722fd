// Runtime set-up: program name, directory, search path and arguments; signals in child
// processes (interrupt with and without DEFER INTERRUPT, quit, terminate, hang-up, broken pipe).
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "myFileName.h"
#include "myRuntime.h"
#include "myStack.h"
#include "qbx_builtins.h"
#include "qbxlib.h"
#include "support.h"
#include "vm.h"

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

class RuntimeSetUp : public ::testing::Test {
 protected:
  void SetUp() override { myStack_init(); }
  void TearDown() override {
    myRuntime_cleanup();
    unsetenv("QBXRESOURCEPATH");
    unsetenv("DBPATH");
  }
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
  setenv("QBXRESOURCEPATH", "", 1);
  setenv("DBPATH", "/nowhere", 1);
  init((dir + "/prog.42m").c_str());
  std::string lib = fn_localName("lib")->chars;
  EXPECT_EQ(std::string(runtime_formPath->chars), lib + ":" + runtime_appDir);
}

TEST_F(RuntimeSetUp, ResourcePathFirstAndProgramDirectoryOnce) {
  std::string dir = qbxtest::tempDir();
  setenv("DBPATH", dir.c_str(), 1);
  init((dir + "/prog").c_str());
  std::string lib = fn_localName("lib")->chars;
  EXPECT_EQ(std::string(runtime_formPath->chars), std::string(runtime_appDir) + ":" + lib);
}

TEST(RuntimeSignalsDeathTest, InterruptEndsProgramAndSetsIntFlag) {
  EXPECT_EXIT(
      {
        init("/tmp/prog");
        vm_canExitDirect = 1;  // a plain run: ending the program ends the process
        reportFlagsAtExit();
        raise(SIGINT);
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

TEST(RuntimeSignalsDeathTest, TerminateEndsUnlessHandlerIsSet) {
  EXPECT_EXIT(
      {
        init("/tmp/prog");
        vm_canExitDirect = 1;  // a plain run: ending the program ends the process
        raise(SIGTERM);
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
        std::fprintf(stderr, "went on\n");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "called onTerm/0\nwent on");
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

}  // namespace
