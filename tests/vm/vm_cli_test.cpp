// Command line of qbxrun: version texts, help, usage errors and their exit status.
// Runs the built program as a child process and looks at its output.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "qbxasm.h"
#include "support.h"

namespace {

// The built qbxrun is started through the shell, and its exit status, standard output and standard
// error are compared with the expected texts. The command line tests pass just options. The
// program tests first assemble modules from text into a temporary directory, then name them as the
// operand. Programs that need the test extension also get its directory through QBXLDPATH, set for
// that one child process.
struct Result {
  int status;
  std::string out, err;
};

// A file that can't be opened gives an empty string, the same as an empty file. Binary mode and
// the counted append keep every byte, including zero bytes.
std::string slurp(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

// Both args and env go to the shell as they are, so "-v -Z" arrives as two options and env must be
// written as NAME=value assignments.
Result qbxrun(const std::string& args, const std::string& env = "") {
  // CTest runs the cases in parallel processes: each gets files of its own.
  static int serial = 0;
  // The process id separates test processes running at the same time, and the serial number
  // separates the runs within one process.
  std::string base = QBX_TEST_BINARY_DIR "/tests/qbxrun_cli." + std::to_string(getpid()) + "." +
                     std::to_string(serial++);
  std::string out = base + ".out", err = base + ".err";
  std::string cmd = env + " " + QBX_TEST_QBXDIR "/bin/qbxrun " + args + " >" + out + " 2>" + err;
  int raw = std::system(cmd.c_str());
  // std::system returns a wait status, not the exit code, so it has to be decoded; -1 stands for a
  // child that did not exit normally. The files are read here, before they are removed.
  Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

// This is the start of the help output, and also what an empty command line prints on standard
// error before the hint.
const char kUsage[] =
    "usage: qbxrun [<options>] module|program [args]\n"
    "   or: qbxrun -l [<link-options>] (<module>|<library>|@<argfile>)...\n"
    "   or: qbxrun <diagnostic-option>\n"
    "   or: qbxrun --merge-cov name.4gl [name.42m.cov]\n";

TEST(QbxrunCli, ShortVersion) {
  // In the last case the version is printed and the run succeeds although the invalid option -Z
  // follows.
  for (const char* opt : {"-v", "--shortversion", "-v -Z"}) {
    Result r = qbxrun(opt);
    EXPECT_EQ(r.status, 0) << opt;
    EXPECT_EQ(r.out, "qbxrun 4.01.01 rev-f4262d03\n") << opt;
  }
}

TEST(QbxrunCli, Version) {
  Result r = qbxrun("-V");
  EXPECT_EQ(r.status, 0);
  // Searching backwards from position 0 can match just at the start, so this tests for a prefix
  // and leaves the rest of the output open.
  EXPECT_EQ(r.out.rfind("qbxrun 4.01.01 rev-f4262d03\nVelmar virtual machine\n", 0), 0u) << r.out;
}

TEST(QbxrunCli, HelpListsTheOptionsInTableOrder) {
  Result r = qbxrun("-h");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind(kUsage, 0), 0u) << r.out;
  // The positions of one text from each part of the help are compared, so the wording between them
  // may change without breaking the test.
  size_t d = r.out.find("start in debug mode"), l = r.out.find("Link options"),
         diag = r.out.find("Diagnostic options"), cov = r.out.find("Coverage options");
  EXPECT_TRUE(d < l && l < diag && diag < cov) << r.out;
  // Hidden options stay hidden.
  EXPECT_EQ(r.out.find("shortversion"), std::string::npos);
  EXPECT_EQ(r.out.find("send-SIGINT"), std::string::npos);
  EXPECT_EQ(qbxrun("--help").out, r.out);
}

TEST(QbxrunCli, BadCommandLinesExitWithStatusOne) {
  struct Case {
    const char* args;
    const char* err;
  } cases[] = {
      {"", "use -h for a list of possible options\n"},
      {"-Z prog", "qbxrun: invalid option '-Z'\nuse -h for a list of possible options\n"},
      {"--nosuch prog", "qbxrun: invalid option '--nosuch'\nuse -h for a list of possible options\n"},
      {"-o", "qbxrun: option '-o' requires an argument\nuse -h for a list of possible options\n"},
  };
  for (const Case& c : cases) {
    Result r = qbxrun(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    // The text is searched for rather than compared because the empty command line prints the
    // usage before the hint. The check after the loop covers that output in full.
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << ": " << r.err;
  }
  EXPECT_EQ(qbxrun("").err, std::string(kUsage) + "use -h for a list of possible options\n");
}

// Whole programs: assembled modules loaded from the operand and run from main.
TEST(QbxrunCli, RunsProgramsAndStopsOnErrors) {
  std::string dir = qbxtest::tempDir();
  // The file is named after the module with the ending .42m, which is how the runs below find it.
  auto module = [&](const std::string& name, const std::string& text) {
    qbxasm::Bytes b = qbxasm::assemble(text);
    qbxtest::writeFile(dir + "/" + name + ".42m", std::string(b.begin(), b.end()));
  };
  // Here sub returns one value, which is what call1 in main takes. In the next module it returns
  // two to the same kind of call, and the run stops with -1320.
  module("ok", "module ok\n methodref sub 0 1\n function sub\n  nret 1\n  code\n   pushInt 7\n   retAll 1\n  end\n end\n"
               " function main\n  code\n   call1 0\n   pop\n   ret\n  end\n end\nend\n");
  module("two", "module two\n methodref sub 0 2\n function sub\n  nret 2\n  code\n   pushInt 7\n   pushInt 8\n"
                "   retAll 2\n  end\n end\n function main\n  code\n   call1 0\n   pop\n   ret\n  end\n end\nend\n");
  Result run = qbxrun(dir + "/ok.42m");
  EXPECT_EQ(run.status, 0) << run.err;
  // The operand is given without .42m and the module is still found: the error is -1320 from
  // running it, not the -4448 of a missing file.
  Result two = qbxrun(dir + "/two");
  EXPECT_EQ(two.status, 1);
  EXPECT_NE(two.err.find("-1320"), std::string::npos) << two.err;
  Result missing = qbxrun(dir + "/nosuch.42m");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("-4448"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("nosuch.42m"), std::string::npos) << missing.err;
}

// Programs observed through the test extension (tests/vmext, found on QBXLDPATH):
// it prints values, raises exceptions and requests a stop.
const char kExtHead[] =
    "module %s\n extension qbxtestvm\n methodref qt_print 1 0\n methodref qt_raise 2 0\n"
    " methodref qt_status 0 1\n methodref qt_stop 0 0\n methodref sub 0 0\n";

// The references in the head are numbered from 0 in their order, and call instructions use these
// numbers: 0 prints, 1 raises, 2 reads the status, 3 stops and 4 is the module's own sub. A
// reference added before sub would shift them.
std::string extModule(const char* name, const std::string& rest) {
  char head[512];
  // Just the head with the module name has to fit the buffer; the module's body is appended to a
  // string afterwards.
  std::snprintf(head, sizeof head, kExtHead, name);
  return head + rest + "end\n";
}

TEST(QbxrunCli, ExtensionNativesShowWhatAProgramDoes) {
  std::string dir = qbxtest::tempDir();
  auto module = [&](const char* name, const std::string& rest) {
    qbxasm::Bytes b = qbxasm::assemble(extModule(name, rest));
    qbxtest::writeFile(dir + "/" + name + ".42m", std::string(b.begin(), b.end()));
  };
  const std::string ld = "QBXLDPATH=" QBX_TEST_BINARY_DIR "/tests/vmext";
  // 2 + 3; an error under WHENEVER ERROR CONTINUE leaves its status; a stop
  // requested two calls deep ends every activation, so nothing prints after it.
  module("ok",
         " function sub\n  code\n   call0 3\n   pushInt 99\n   call0 0\n   ret\n  end\n end\n"
         " function main\n  catch 0 2 0 0\n  code\n   pushInt 2\n   pushInt 3\n   oper Op2Pl\n   call0 0\n"
         "   pushInt 4\n   pushInt -1213\n   call0 1\n   call1 2\n   call0 0\n"
         "   call0 4\n   pushInt 98\n   call0 0\n   ret\n  end\n end\n");
  Result ok = qbxrun(dir + "/ok", ld);
  EXPECT_EQ(ok.status, 0) << ok.err;
  // 2 and 3 are added and printed as 5, then the raised -1213 is read back as the status and
  // printed. Neither the 99 in sub nor the 98 in main appears, and a requested stop still exits
  // with 0.
  EXPECT_EQ(ok.out, "5\n-1213\n");
  // Without a WHENEVER row the error stops the program with its number.
  module("err",
         " function sub\n  code\n   ret\n  end\n end\n"
         " function main\n  code\n   pushInt 1\n   call0 0\n   pushInt 4\n   pushInt -1213\n   call0 1\n"
         "   pushInt 2\n   call0 0\n   ret\n  end\n end\n");
  Result err = qbxrun(dir + "/err", ld);
  EXPECT_EQ(err.status, 1);
  // What was printed before the error is kept, and the 2 that follows the raise is never reached.
  EXPECT_EQ(err.out, "1\n");
  EXPECT_NE(err.err.find("-1213"), std::string::npos) << err.err;
  // The extension is looked for along the module path only.
  Result missing = qbxrun(dir + "/ok", "QBXLDPATH=" + dir);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("-6220"), std::string::npos) << missing.err;
  // The module is the one that printed 5 above, so empty output shows that the run failed before
  // main printed anything.
  EXPECT_EQ(missing.out, "");
}

}  // namespace
