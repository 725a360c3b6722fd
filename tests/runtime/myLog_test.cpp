// Error reporting: fatal lines with and without the runtime callbacks,
// warnings, templates, checked message formats, exceptions and the program log.
#include "myLog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "android_log.h"
#include "myConfig.h"
#include "myMsg.h"
#include "qbxlib.h"
#include "recorders.h"
#include "support.h"

namespace {

// Checks what the error functions write and where it goes: stderr, the device log, the program
// log, the SQL layer, the stop hook and the exception hook. The small functions below stand in for
// a running program and are handed over through mylogSetRt, so the same error can be raised with
// and without a known position. Fatal errors end the process and therefore run in death tests,
// whose patterns match the child's stderr. The fixture resets the callbacks, the message files and
// this detail text before each test.
const char* g_detail = "";
const char* detail() { return g_detail; }
int line12() { return 12; }
const char* moduleM() { return "m"; }
int noLine() { return 0; }

// Callbacks not named here stay null through the empty initialiser, so a test adds only the ones
// it needs.
RuntimeCallbacks withPosition() {
  RuntimeCallbacks rt{};
  rt.currentLine = line12;
  rt.currentModule = moduleM;
  rt.getErrMsg = detail;
  return rt;
}

class ErrorReporting : public testing::Test {
 public:
  qbxtest::ScopedEnv env_;  // the variables the test sets, given back at its end
 protected:
  void SetUp() override {
    setenv("QBXDIR", QBX_TEST_QBXDIR, 0);
    env_.set("LC_ALL", "en_US");  // every locale falls back to en_US anyway
    _myMessage_cleanup();
    mylogSetRt(nullptr);
    g_detail = "";
    // Death-test children inherit the parent's device log file.
    if (!std::getenv("QBX_ANDROID_LOG"))
      env_.set("QBX_ANDROID_LOG", (qbxtest::tempDir() + "/device.log").c_str());
    // The path is read back from the environment so that parent and child use the same file,
    // whichever of them set it.
    deviceLog_ = std::getenv("QBX_ANDROID_LOG");
  }
  std::string deviceLog_;
  // The callback structures are locals of the tests, so the callbacks are unset here before
  // another test can report an error.
  void TearDown() override {
    mylogSetRt(nullptr);
    qbx_androidlog_capture(0);
    qbx_androidlog_clear();
    qbxtest::uninstallRecorders();
  }
};

TEST_F(ErrorReporting, FatalWithoutCallbacksWritesErrorHeaderAndText) {
  EXPECT_EXIT(msgError1(-1338, "main"), testing::ExitedWithCode(1),
              "^ERROR\\(-1338\\):The function 'main' is not defined in any module of the program\\.\n$");
  EXPECT_EXIT(msgError3(-1337, "g", "a", "b"), testing::ExitedWithCode(1),
              "^ERROR\\(-1337\\):The variable 'g' is declared with different types in the modules 'a' and 'b'\\.\n$");
  EXPECT_EXIT(msgError(-1340), testing::ExitedWithCode(1), "^ERROR\\(-1340\\):The error log has not been started\\.\n$");
  // The child wrote this line before it ended; the parent finds it through the shared log file.
  EXPECT_NE(qbxtest::readFile(deviceLog_).find("E/QBX:VM: ERROR(-1340):The error log has not been started.\n"),
            std::string::npos);
}

TEST_F(ErrorReporting, FatalWithCallbacksNamesModuleAndLine) {
  RuntimeCallbacks rt = withPosition();
  mylogSetRt(&rt);
  EXPECT_EXIT(msgError1(-1338, "f"), testing::ExitedWithCode(1),
              "^Program stopped at 'm\\.4gl', line number 12\\.\nError number -1338\\.\n"
              "The function 'f' is not defined in any module of the program\\.\n$");
  // An explicit position wins; without a line no position line is written.
  EXPECT_EXIT(qbx_fatal("x.4gl", 7, -1340), testing::ExitedWithCode(1),
              "^Program stopped at 'x\\.4gl', line number 7\\.\nError number -1340\\.\n");
  // A current line of 0 means that no position is known, and the report begins with the error
  // number.
  rt.currentLine = noLine;
  mylogSetRt(&rt);
  EXPECT_EXIT(msgError(-1340), testing::ExitedWithCode(1), "^Error number -1340\\.\nThe error log");
}

// Returning 1 says that the buffer holds the finished text; 0 leaves the number to the message
// files.
int sqlText(int code, char* buffer, int size) {
  if (code != -201) return 0;
  snprintf(buffer, static_cast<size_t>(size), "SQL says no.\n");
  return 1;
}

// The SQL layer's text replaces both the "Error number" line and the message, while the position
// line is still written before it.
TEST_F(ErrorReporting, SqlLayerFormatsItsOwnError) {
  RuntimeCallbacks rt = withPosition();
  rt.formatError = sqlText;
  mylogSetRt(&rt);
  EXPECT_EXIT(msgError(-201), testing::ExitedWithCode(1), "line number 12\\.\nSQL says no\\.\n$");
}

// An empty first argument is replaced by the text that the getErrMsg callback returns, here a
// path.
TEST_F(ErrorReporting, EmptyFirstArgumentTakesTheErrorDetail) {
  RuntimeCallbacks rt = withPosition();
  mylogSetRt(&rt);
  g_detail = "/no/such/file";
  EXPECT_EXIT(msgError1(-6340, ""), testing::ExitedWithCode(1), "The file cannot be opened\\. /no/such/file\n$");
}

TEST_F(ErrorReporting, InternalErrorWithAndWithoutCallbacks) {
  EXPECT_EXIT(msgInternalError("myField", 42, "%s", "size > 0"), testing::ExitedWithCode(1),
              "^INTERNAL ERROR:myField\\(42\\):size > 0\n$");
  EXPECT_EXIT(QBX_ASSERT(1 == 2), testing::ExitedWithCode(1), "^INTERNAL ERROR:myLog_test\\([0-9]+\\):1 == 2\n$");
  // A build path (what __FILE__ holds) is cut to the file's short name.
  EXPECT_EXIT(msgInternalError("/home/build/qbx/vm/notBuiltYet.cpp", 21, "%s", "x"), testing::ExitedWithCode(1),
              "^INTERNAL ERROR:notBuiltYet\\(21\\):x\n$");
  // With callbacks in place the internal error becomes the ordinary message -6327 and carries the
  // module and line in its text. The null format adds no detail.
  RuntimeCallbacks rt = withPosition();
  mylogSetRt(&rt);
  EXPECT_EXIT(msgInternalError("myStack", 9, nullptr), testing::ExitedWithCode(1),
              "Error number -6327\\.\nInternal error in the runtime library: myStack\\(9\\)\n$");
}

TEST_F(ErrorReporting, SystemErrorAppendsErrno) {
  EXPECT_EXIT(
      {
        errno = ENOENT;
        msgSysError(-4448, "f.txt");
      },
      testing::ExitedWithCode(1), "^ERROR\\(-4448\\):The file 'f\\.txt' cannot be opened\\.\nSYS ERROR\\(2\\):No such file or directory\n$");
}

// The same warning has two shapes: stderr gets header and text on one line, the device log gets
// them as two entries.
TEST_F(ErrorReporting, WarningAndPrintGoToDeviceLogAndStderr) {
  qbx_androidlog_clear();
  qbx_androidlog_capture(1);
  std::string err = qbxtest::captureStderr([] { mymsg_printWarning(-8008, "key.ok", nullptr, nullptr); });
  EXPECT_EQ(err, "WARNING(-8008):The localized string 'key.ok' is not defined.\n");
  EXPECT_STREQ(qbx_androidlog_captured(),
               "E/QBX:VM: WARNING(-8008):\nE/QBX:VM: The localized string 'key.ok' is not defined.\n");
}

TEST_F(ErrorReporting, MessageFormatsAreCheckedAgainstTheArguments) {
  // -1314 expects a text and a number; printed with three texts its %d is
  // filled as text instead of reading an int that was never passed.
  std::string err = qbxtest::captureStderr([] { mymsg_print(-1314, "a.4gl", "b", nullptr); });
  EXPECT_EQ(err, "Program stopped at 'a.4gl', line number b.\n");
  err = qbxtest::captureStderr([] { mymsg_print(150, "x", "y", "z"); });
  EXPECT_EQ(err, "Unknown error message 150.\n");
  // The missing third argument is filled as an empty text, which leaves two blanks in a row before
  // "were".
  err = qbxtest::captureStderr([] { mymsg_print(-8134, "f", "2", nullptr); });
  EXPECT_EQ(err, "The function 'f' has 2 parameters, but  were requested.\n");
}

TEST_F(ErrorReporting, TemplateFilling) {
  RuntimeCallbacks rt = withPosition();
  mylogSetRt(&rt);
  g_detail = "why";
  char buf[64];
  // The first placeholder takes the detail and the later ones become empty, whatever their type.
  // "%x" is not a placeholder here and stays as it is.
  EXPECT_STREQ(msgFormat(buf, sizeof buf, "[%s|%d|%s|%s] 100%x"), "[why|||] 100%x");
  // A size of 6 includes the closing NUL, so five characters of "why and more" remain.
  EXPECT_STREQ(msgFormat(buf, 6, "%s and more"), "why a");
  // Without a detail the ": " that leads to it goes too; other texts stay.
  g_detail = "";
  EXPECT_STREQ(msgFormat(buf, sizeof buf, "The file cannot be read: %s.\n"), "The file cannot be read.\n");
  EXPECT_STREQ(msgFormat(buf, sizeof buf, "Name '%s' unknown"), "Name '' unknown");
  mylogSetRt(nullptr);
  EXPECT_STREQ(qbx_getErrMsg(), "");
  qbx_setErrMsg("ignored without callbacks");
}

TEST_F(ErrorReporting, ExceptionGoesToTheVirtualMachineAsClass4) {
  qbx_exception(-1202);  // no hook: nothing happens
  // The recorder takes the place of the virtual machine's hook; TearDown removes it again.
  qbxtest::installExceptionRecorder();
  qbx_exception(-1202);
  ASSERT_EQ(qbxtest::raisedExceptions().size(), 1u);
  EXPECT_EQ(qbxtest::raisedExceptions()[0].exceptionClass, 4);
  EXPECT_EQ(qbxtest::raisedExceptions()[0].status, -1202);
}

void stopHook(const char* text) { std::fprintf(stderr, "[hook:%s]", text); }

// The stop hook gets the error text, or the profile's own stop message when
// gui.ProgramStoppedMessage is set.
TEST_F(ErrorReporting, StopHookTakesTheProfileMessage) {
  EXPECT_EXIT(
      {
        env_.unset("QBXPROFILE");
        qbxlib_init(1);
        config_loadQbxprofile("prog");
        qbx_stoppedNotification = stopHook;
        msgError1(-1338, "main");
      },
      testing::ExitedWithCode(1), "\\[hook:ERROR\\(-1338\\):The function 'main' is not defined");
  std::string profile = qbxtest::tempDir() + "/stop_profile";
  qbxtest::writeFile(profile, "gui.ProgramStoppedMessage = \"The program has ended.\"\n");
  EXPECT_EXIT(
      {
        env_.set("QBXPROFILE", profile.c_str());
        qbxlib_init(1);
        config_loadQbxprofile("prog");
        qbx_stoppedNotification = stopHook;
        msgError1(-1338, "main");
      },
      testing::ExitedWithCode(1), "\\[hook:The program has ended\\.\\]$");
}

TEST_F(ErrorReporting, LogWithoutStartIsFatal) {
  // Closing first makes sure that no log is open, whatever ran before.
  mylog_close();
  EXPECT_EXIT(mylog_log("hello"), testing::ExitedWithCode(1), "^ERROR\\(-1340\\):The error log has not been started\\.\n$");
  mylog_logError("m", 3, -1338);  // no log: nothing written, no stop
}

TEST_F(ErrorReporting, ProgramLogLines) {
  std::string dir = qbxtest::tempDir();
  // This format gives month, day and four-digit year with slashes, the shape the stamp pattern
  // expects.
  env_.set("DBDATE", "MDY4/");
  const std::string stamp = "Date: [0-9]{2}/[0-9]{2}/[0-9]{4}    Time: [0-9]{2}:[0-9]{2}:[0-9]{2}\n";
  RuntimeCallbacks rt = withPosition();
  mylogSetRt(&rt);
  g_detail = "detail";

  std::string path = dir + "/prog.log";
  mylog_start(path.c_str());
  mylog_log("hello");
  mylog_logError("m", 3, -6340);
  mylog_close();
  std::string text = qbxtest::readFile(path);
  // The whole file must match, so a missing stamp or an extra line fails too. The empty argument
  // of -6340 is filled with the detail text.
  EXPECT_TRUE(testing::internal::RE::FullMatch(
      text, testing::internal::RE(stamp + "hello\n" + stamp +
                                  "Program error at 'm.4gl', line number 3.\nError number -6340.\n"
                                  "The file cannot be opened. detail\n")))
      << text;

  // A fixed name: the death-test child is a fresh process with its own temp dirs.
  std::string fatalPath = std::string(QBX_TEST_BINARY_DIR) + "/myLog_ProgramLogLines.log";
  // Lines left by an earlier run would break the full match below.
  std::remove(fatalPath.c_str());
  // The child ends in the fatal error without calling mylog_close, so the entry has to be in the
  // file by then. It must hold the same position and message as the report on stderr.
  EXPECT_EXIT(
      {
        mylog_start(fatalPath.c_str());
        msgError1(-1338, "f");
      },
      testing::ExitedWithCode(1), "line number 12");
  text = qbxtest::readFile(fatalPath);
  EXPECT_TRUE(testing::internal::RE::FullMatch(
      text, testing::internal::RE(stamp + "Program error at 'm.4gl', line number 12.\nError number -1338.\n"
                                  "The function 'f' is not defined in any module of the program.\n")))
      << text;
}

}  // namespace
