// Row list actions in a program run by qbxrun against the line-mode front end
// (extension uilineext), events fed from a file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qbxasm.h"
#include "qbxrun_e2e.h"
#include "support.h"

namespace {

using e2e::Result;

// Runs tests/vm/e2e/<name>.qasm with these front-end event lines.
Result run(const std::string& name, const std::string& events) { return e2e::run(name, events, QBX_E2E_FORMS); }

// The user chooses insert on an empty display array: the row exists while
// the ON INSERT code runs, which refuses it with INT_FLAG; the row goes and
// INT_FLAG is back to 0. CANCEL INSERT and CANCEL DELETE outside an insert
// or a delete change nothing.
TEST(RowPrograms, OnInsertRefusedByIntFlag) {
  Result r = run("listins", "event _om 1 {} {{ActionEvent 0 {{idRef \"37\"}} {}}}\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "insert           1           1           0\n"
            "after           0           0\n"
            "cancelled           0\n");
  EXPECT_NE(r.log.find("{Action 37 {{name \"insert\"}"), std::string::npos) << r.log;
  EXPECT_NE(r.log.find("{un 5 {{size \"0\"} {currentRow \"-1\"}}}"), std::string::npos) << r.log;
}

}  // namespace
