// Compiler error file: .err goldens (order, warnings, include positions,
// lines past the end), the diagnostic line on standard error, the JSON record
// mode and the stops on sources or error files that cannot be opened.
#include "qbxcErrFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "myString.h"
#include "support.h"

namespace {

// Queues diagnostics at made-up source positions and compares what the compiler's error module
// writes: the source text with message blocks between its lines, one line per diagnostic on
// standard error, or a JSON record on standard output. Positions come from at(), and
// qbxc_createErrFile turns the queue into files beside the sources. Queue, counters and mode
// switches are process-wide, so the fixture resets the switches after each test, and a test that
// leaves counts behind must zero them itself. Cases that end the process run in a child. Line
// numbers in the expected texts refer to the six lines of kSource.
const char kSource[] = "MAIN\nDISPLAY 1\nDISPLAY 2\nDISPLAY 3\nDISPLAY 4\nEND MAIN\n";

// The end column is fixed at col + 2, so at(file, 3, 4) is reported as 3:4:3:6. The include fields
// stay zero unless the caller fills them in.
LexLoc at(const std::string& file, int line, int col = 1) {
  LexLoc l{};
  l.startLine = line;
  l.endLine = line;
  l.startCol = col;
  l.endCol = col + 2;
  l.fileName = mystr_create(file.c_str());
  return l;
}

class ErrFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qbxtest::tempDir();
    x_ = dir_ + "/x.4gl";
    qbxtest::writeFile(x_, kSource);
  }
  void TearDown() override {
    // These switches outlive the test object; one left set would change where the next test's
    // diagnostics go.
    qbxc_makeWarningIntoErrors = 0;
    qbxc_warningsToErrFile = 0;
    qbxc_disableErrFile = 0;
    qbxc_disableErrors(QBXC_MODE_NORMAL);
    qbxc_configureErrFile('|', 4102);
  }
  std::string dir_, x_;
};

TEST_F(ErrFile, WritesBlocksUnderTheirLines) {
  const std::string y = dir_ + "/y.4gl";
  qbxtest::writeFile(y, "a\nb\n");
  qbxc_warningsToErrFile = 1;
  LexLoc l5 = at(x_, 5), l2 = at(x_, 2), l3 = at(x_, 3), l99 = at(x_, 99);
  LexLoc inc = at("inc.4gl", 1);  // text of an included file: filed under the including line
  inc.includeFileName = mystr_create(x_.c_str());
  inc.includeLine = 4;
  LexLoc y1 = at(y, 1);
  // The result is the diagnostic's place in the queue, counted over errors and warnings and over
  // both source files, hence 1 to 7. The two counters split the same seven into 5 and 2.
  EXPECT_EQ(qbxc_error(&l5, -8036), 1);
  EXPECT_EQ(qbxc_warning(&y1, -8053, "one\ntwo"), 2);
  EXPECT_EQ(qbxc_error(&l2, -8053, "foo"), 3);
  EXPECT_EQ(qbxc_warning(&l3, -8035, "M"), 4);
  EXPECT_EQ(qbxc_error(&l5, -8037), 5);
  EXPECT_EQ(qbxc_error(&l99, -8041), 6);
  EXPECT_EQ(qbxc_error(&inc, -8031, "z.4gl"), 7);
  EXPECT_EQ(qbxc_errorCount, 5);
  EXPECT_EQ(qbxc_warningCount, 2);
  std::string err = qbxtest::captureStderr([] { qbxc_createErrFile(); });
  EXPECT_EQ(qbxtest::readFile(dir_ + "/x.err"),
            "MAIN\n"
            "DISPLAY 1\n"
            "| Unknown preprocessor directive 'foo'.\n"
            "| See error number -8053.\n"
            "DISPLAY 2\n"
            "| WARNING\n"
            "| The macro 'M' is defined again.\n"
            "| See error number -8035.\n"
            "DISPLAY 3\n"
            "| The include file 'z.4gl' cannot be opened.\n"
            "| See error number -8031.\n"
            "DISPLAY 4\n"
            "| An else directive without an open conditional.\n"
            "| See error number -8036.\n"
            "| An endif directive without an open conditional.\n"
            "| See error number -8037.\n"
            "END MAIN\n"
            "| Unexpected end of input inside a conditional.\n"
            "| See error number -8041.\n");
  // The argument "one\ntwo" breaks the message in two, and the prefix is repeated on the
  // continuation line so that it can't be taken for source text.
  EXPECT_EQ(qbxtest::readFile(dir_ + "/y.err"),
            "a\n"
            "| WARNING\n"
            "| Unknown preprocessor directive 'one\n"
            "| two'.\n"
            "| See error number -8053.\n"
            "b\n");
  // x.4gl also has a warning, yet its summary counts errors only. Warnings are summed up for
  // y.4gl, which has no errors.
  EXPECT_EQ(err, "5 error(s) found. See the file '" + dir_ + "/x.err'.\n" +
                     "1 warning(s) found. See the file '" + dir_ + "/y.err'.\n");
  // Writing the files also zeroes the counters.
  EXPECT_EQ(qbxc_errorCount, 0);
  EXPECT_EQ(qbxc_warningCount, 0);
  // The queue is empty: a second call writes nothing.
  ASSERT_EQ(unlink((dir_ + "/x.err").c_str()), 0);
  qbxc_createErrFile();
  EXPECT_NE(access((dir_ + "/x.err").c_str(), F_OK), 0);
}

TEST_F(ErrFile, PrefixCharacterAndWarningsMadeErrors) {
  EXPECT_EQ(qbxc_configureErrFile('#', 4102), 4102);
  qbxc_makeWarningIntoErrors = 1;
  LexLoc l1 = at(x_, 1);
  qbxc_warning(&l1, -8035, "M");  // an error now: no WARNING line
  EXPECT_EQ(qbxc_errorCount, 1);
  EXPECT_EQ(qbxc_warningCount, 0);
  std::string err = qbxtest::captureStderr([] { qbxc_createErrFile(); });
  const std::string head = "MAIN\n# The macro 'M' is defined again.\n# See error number -8035.\nDISPLAY 1\n";
  // Only the start is compared; the remaining source lines follow it in the file.
  EXPECT_EQ(qbxtest::readFile(dir_ + "/x.err").substr(0, head.size()), head);
  EXPECT_EQ(err.substr(0, 8), "1 error(");
}

TEST_F(ErrFile, LinesOnStandardError) {
  // No such source is needed here, as these diagnostics are printed instead of being merged with
  // the text.
  LexLoc l = at("src/m.4gl", 3, 4);
  qbxc_disableErrFile = 1;
  // The result is 0 because nothing is queued, but the error still counts. The line break in the
  // argument becomes a space, which keeps the diagnostic on one line.
  std::string err = qbxtest::captureStderr([&] { EXPECT_EQ(qbxc_error(&l, -8053, "a\nb"), 0); });
  EXPECT_EQ(err, "src/m.4gl:3:4:3:6:error:(-8053) Unknown preprocessor directive 'a b'.\n");
  EXPECT_EQ(qbxc_errorCount, 1);
  qbxc_disableErrFile = 0;
  // A warning that is not collected is printed.
  err = qbxtest::captureStderr([&] { qbxc_warning(&l, -8035, "M"); });
  EXPECT_EQ(err, "src/m.4gl:3:4:3:6:warning:(-8035) The macro 'M' is defined again.\n");
  EXPECT_EQ(qbxc_warningCount, 1);
  // Ignoring mode: nothing printed, nothing counted.
  qbxc_disableErrors(QBXC_MODE_IGNORE);
  err = qbxtest::captureStderr([&] {
    qbxc_error(&l, -8036);
    qbxc_warning(&l, -8035, "M");
  });
  EXPECT_EQ(err, "");
  EXPECT_EQ(qbxc_errorCount, 1);
  EXPECT_EQ(qbxc_warningCount, 1);
  qbxc_disableErrors(QBXC_MODE_NORMAL);
  qbxc_disableErrFile = 1;
  qbxc_createErrFile();  // writes nothing while error files are disabled
  qbxc_disableErrFile = 0;
  // With error files disabled the call leaves the counters alone, so they are zeroed by hand below
  // for the tests that follow.
  EXPECT_EQ(qbxc_errorCount, 1);
  qbxc_errorCount = qbxc_warningCount = 0;
}

// Runs fn in a child whose standard output goes to `out`; returns the exit status.
template <class Fn>
int runChild(const std::string& out, Fn fn) {
  // Text still buffered here would be copied into the child and flushed there by freopen,
  // appearing twice.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    // 99 marks a failed redirection, distinct from the 0 and 1 the caller can expect.
    if (!std::freopen(out.c_str(), "w", stdout)) _exit(99);
    fn();
    // Reached only if fn returns. Status 0 then shows that fn did not end the process, and _exit
    // keeps the child from running the test program's exit handlers.
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The record names the file with its quotes and backslashes escaped, so it
// stays valid JSON whatever the path.
TEST_F(ErrFile, JsonRecordEndsTheProcess) {
  const std::string out = dir_ + "/out.json";
  LexLoc l = at("dir\"q\\x.4gl", 7, 3);
  EXPECT_EQ(runChild(out,
                     [&] {
                       qbxc_disableErrors(QBXC_MODE_JSON);
                       qbxc_warning(&l, -8053, "a\"b\\c\td\nsecond line");
                       qbxc_error(&l, -8036);  // never reached
                     }),
            1);
  const std::string json = qbxtest::readFile(out);
  EXPECT_EQ(json,
            "[{\"cmd\":\"error\",\"text\":\"Unknown preprocessor directive 'a\\\"b\\\\c\\u0009d\",\"line\":7,"
            "\"column\":3,\"file\":\"dir\\\"q\\\\x.4gl\"}]");
  // A real JSON parser reads the record back, so the escaping is checked independently of the
  // literal above.
  const std::string check = "python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))[0]; "
                            "sys.exit(0 if r[\"file\"]==\"dir\\\"q\\\\x.4gl\" and r[\"line\"]==7 else 1)' " + out;
  EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST_F(ErrFile, UnreadableSourceOrErrorFileStops) {
  LexLoc missing = at(dir_ + "/gone.4gl", 1);
  // The statement runs in a child process, so the diagnostic queued there never enters this
  // process's queue.
  EXPECT_EXIT(
      {
        qbxc_error(&missing, -8036);
        qbxc_createErrFile();
      },
      ::testing::ExitedWithCode(1), "ERROR\\(-4379\\).*gone.4gl");
  // A directory in the place of x.err can't be opened for writing even by root, which permission
  // bits would not guarantee.
  ASSERT_EQ(mkdir((dir_ + "/x.err").c_str(), 0755), 0);
  LexLoc l = at(x_, 1);
  EXPECT_EXIT(
      {
        qbxc_error(&l, -8036);
        qbxc_createErrFile();
      },
      ::testing::ExitedWithCode(1), "ERROR\\(-4380\\).*x.err");
}

}  // namespace
