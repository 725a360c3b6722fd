// Programs using the ui package, run by qbxrun as users run them against a
// line-mode front end (extension uilineext): the program's DISPLAY output and
// the protocol lines each refresh sent are checked against goldens.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "qbxasm.h"
#include "qbxrun_e2e.h"
#include "support.h"

namespace {

using e2e::Result;
using e2e::run;

std::string golden(const std::string& name) { return qbxtest::readFile(QBX_TEST_SOURCE_DIR "/vm/golden/" + name); }

// Front calls with a DATE and a DECIMAL sent under an unusual DBDATE and
// DBFORMAT, fewer answers than variables, a system call, and a failed call
// whose error names the front end's message.
TEST(UiPrograms, InterfaceAndFrontCalls) {
  Result r = run("uiprog",
                 "event _om 1 {} {{FunctionCallEvent 0 {{result \"0\"}} {"
                 "{FunctionCallReturn 1 {{value \"2025-01-31\"}} {}} {FunctionCallReturn 2 {{value \"99.5\"}} {}} "
                 "{FunctionCallReturn 3 {{isNull \"1\"}} {}}}}}\n"
                 "event _om 2 {} {{KeyEvent 0 {{keyName \"F5\"}} {}} {FunctionCallEvent 1 {{result \"0\"}} {"
                 "{FunctionCallReturn 2 {{value \"3\"}} {}}}}}\n"
                 "event _om 3 {} {{FunctionCallEvent 0 {{result \"9\"} {errorMessage \"boom\"}} {}}}\n",
                 "DBDATE=DMY4- DBFORMAT=:.:,:");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, golden("uiprog.out"));
  EXPECT_NE(r.err.find("-6333"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("The front call failed. boom"), std::string::npos) << r.err;
  EXPECT_EQ(r.log, golden("uiprog.log"));
}

// A window with a form changed through ui.ComboBox and ui.Form, OPTIONS, the
// window built-ins and a box drawn in the window, each refresh sent as a
// protocol line.
TEST(UiPrograms, FormsWindowsAndOptions) {
  Result r = run("uiform",
                 "event _om 1 {} {{FunctionCallEvent 0 {{result \"0\"}} {"
                 "{FunctionCallReturn 1 {{value \"/home/qbx\"}} {}}}}}\n",
                 "QBXRESOURCEPATH=" QBX_TEST_SOURCE_DIR "/vm/ui/forms");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, golden("uiform.out")) << r.err;
  EXPECT_EQ(r.log, golden("uiform.log"));
}

}  // namespace
