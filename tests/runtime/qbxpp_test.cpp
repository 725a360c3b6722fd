// Source preprocessor: expansion vectors (object and function-like macros,
// stringizing, pasting, predefined and undefined names), conditionals,
// includes with line markers, the automatic mode, the errors of directives
// and definitions, and, for the "#" mode, the output of `cpp -P` on inputs
// both accept.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "qbxcErrFile.h"
#include "qbxpp.h"
#include "qbxppTestSupport.h"
#include "support.h"

namespace {

using qbxpptest::fixture;

// Runs the source preprocessor on small inputs and compares its standard output, diagnostics and
// return code with expected values. A test hands text to source(), which writes it to a temporary
// file, or gives a path straight to preprocess(). Both end in a PpRun holding the captured
// streams, and diagnostics() shortens the error text to line and number for comparison. Predefined
// macros are global state that outlives a run, so the fixture calls qbxpp_exit() after each test.
// Tests that use relative names change the working directory and have to change it back.
struct PpRun {
  int rc;
  std::string out;
  std::string err;
};

// Preprocesses `path` on its own, with diagnostics as lines on standard error.
PpRun preprocess(const std::string& path, int mode, bool lineNumbers = false) {
  qbxc_disableErrFile = 1;
  // The setter has the opposite sense: a caller that wants line markers passes 0 here.
  qbxpp_disableLineNumbers(lineNumbers ? 0 : 1);
  PpRun r{};
  testing::internal::CaptureStdout();
  r.err = qbxtest::captureStderr([&] { r.rc = qbxpp_preprocessFile(path.c_str(), mode); });
  r.out = testing::internal::GetCapturedStdout();
  qbxc_disableErrFile = 0;
  // The counters are global, so zeroing them keeps this run's diagnostics out of the counts the
  // next run starts with.
  qbxc_errorCount = qbxc_warningCount = 0;
  return r;
}

// The "(number)" of each diagnostic line, with its line: "3:(-8036)".
std::string diagnostics(const std::string& err) {
  std::string out;
  // Captures the first number after the file name, the kind and the diagnostic number; the three
  // numbers in between are matched but dropped. For example, ":2:1:2:5:warning:(-8035)" becomes
  // "2:-8035w ", with a blank closing the entry.
  std::regex re(":(\\d+):\\d+:\\d+:\\d+:(error|warning):\\((-?\\d+)\\)");
  for (std::sregex_iterator it(err.begin(), err.end(), re), end; it != end; ++it)
    out += (*it)[1].str() + ":" + (*it)[3].str() + ((*it)[2] == "warning" ? "w" : "") + " ";
  return out;
}

// True when a diagnostics list holds an error (an entry not marked "w").
bool hasError(const std::string& diags) {
  // An error entry ends in a digit and a blank, a warning in "w" and a blank. So "2:-8035w " does
  // not match, while "2:-8033w 4:-8032 " does, through its second entry.
  return std::regex_search(diags, std::regex("\\d "));
}

class Preprocessor : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = qbxtest::tempDir(); }
  void TearDown() override { qbxpp_exit(); }
  PpRun source(const std::string& text, int mode = QBXPP_HASH, bool lineNumbers = false) {
    // Every call overwrites the same file, so the cases of a table share one path, and path_
    // afterwards holds the name a test can compare with __FILE__.
    path_ = dir_ + "/src.4gl";
    qbxtest::writeFile(path_, text);
    return preprocess(path_, mode, lineNumbers);
  }
  std::string dir_, path_;
};

// Directive lines leave nothing in the output, yet still count for __LINE__ and diagnostics. A
// call with a bad argument list is reduced to its name, so TWO(1) leaves TWO. A string broken over
// two lines is joined, and the lost line end is put back after that line, so later lines keep
// their numbers. Operands of ## are pasted as written: CAT(N,N) gives NN although N is 3.
TEST_F(Preprocessor, ExpansionVectors) {
  struct {
    const char* what;
    const char* in;
    const char* out;
    const char* diags;
  } cases[] = {
      {"object-like", "#define N 10\nLET x = N+N\n", "LET x = 10+10\n", ""},
      {"self reference expands once", "#define S S + 1\n#define T S\nLET y = S, T\n", "LET y = S + 1, S + 1\n", ""},
      {"mutual reference", "#define A B\n#define B A\nA B\n", "A B\n", ""},
      {"function-like", "#define ADD(a, b) ((a) + (b))\nLET x = ADD( 1 , 2 * f(3,4) )\n",
       "LET x = ((1) + (2 * f(3,4)))\n", ""},
      {"call after white space", "#define F(a) [a]\nF  (x)\n", "[x]\n", ""},
      {"name without a call", "#define F(a) [a]\nLET F = 1 + F\n", "LET F = 1 + F\n", ""},
      {"name at the end of the line", "#define F(a) [a]\nx F\n(y)\n", "x F\n(y)\n", ""},
      {"no parameters", "#define NONE() none\nNONE() NONE( )\n", "none none\n", ""},
      {"empty argument", "#define P(a) <a>\nP()\n", "<>\n", ""},
      {"one argument missing", "#define TWO(a,b) a b\nTWO(1)\n", "TWO\n", "2:-8039 "},
      {"argument list not closed", "#define F(a) a\nF(1, (2)\n", "F\n", "2:-8039 "},
      {"arguments expanded first", "#define N 7\n#define ID(x) x\n#define TWICE(x) ID(x) ID(x)\nTWICE(N)\n",
       "7 7\n", ""},
      {"stringizing", "#define STR(x) #x\nSTR(a   \"q\\\"\\\\\" 'r' b)\n", "\"a \\\"q\\\\\\\"\\\\\\\\\\\" 'r' b\"\n", ""},
      {"pasting", "#define CAT(a,b) a##b\nCAT(x,1) CAT(x, ) CAT(,y) CAT(1,2)\n", "x1 x y 12\n", ""},
      {"pasting two tokens fails", "#define CAT(a,b) a ## b\nLET v = CAT(+,-)\n", "LET v = +-\n", "2:-8042 "},
      {"paste operand not expanded", "#define N 3\n#define CAT(a,b) a##b\nCAT(N,N)\n", "NN\n", ""},
      {"__LINE__", "\n\n\n\n\n\nLET l = __LINE__\n", "\n\n\n\n\n\nLET l = 7\n", ""},
      {"undef", "#define N 1\n#undef N\n#undef __LINE__\nN __LINE__\n", "N __LINE__\n", ""},
      {"redefinition", "#define N 1\n#define N 2\nN\n", "2\n", "2:-8035w "},
      {"continued definition", "#define LONG 1 + \\\n  2\nLONG\n", "1 + 2\n", ""},
      {"string over two lines keeps the line count", "x = \"a\nb\" N\ny\n", "x = \"ab\" N\n\ny\n", ""},
      {"comments in a body become blanks", "#define C a{x}b--c\nC\n", "a b\n", ""},
  };
  // The cases share one fixture with no qbxpp_exit() between them. Several define N, but only the
  // redefinition case expects -8035, so macros defined by one source must not reach the next run.
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    PpRun r = source(c.in);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(diagnostics(r.err), c.diags) << r.err;
    // Warnings alone leave the return code at 0, as in the redefinition case; one error makes it
    // 1.
    EXPECT_EQ(r.rc, hasError(c.diags) ? 1 : 0);
  }
}

TEST_F(Preprocessor, FileNameMacro) {
  PpRun r = source("DISPLAY __FILE__\n");
  EXPECT_EQ(r.out, "DISPLAY \"" + path_ + "\"\n");
}

TEST_F(Preprocessor, Conditionals) {
  const char* in =
      "#define A\n"
      "#ifdef A\n"
      "a1\n"
      "#ifndef A\n"
      "never1\n"
      "#else\n"
      "a2\n"
      "#endif\n"
      "#elif A\n"
      "never2\n"
      "#else\n"
      "never3\n"
      "#endif\n"
      "#ifdef B\n"
      "never4\n"
      "#ifdef A\n"
      "never5\n"
      "#else\n"
      "never6\n"
      "#endif\n"
      "#define B\n"
      "#bogus\n"
      "#elif A\n"
      "a3\n"
      "#elif A\n"
      "never7\n"
      "#endif\n"
      "#ifdef B\n"
      "never8\n"
      "#endif\n";
  // Directive lines vanish; inactive lines stay as empty lines.
  PpRun r = source(in);
  // The five empty lines between a2 and a3 are never2 to never6. An #elif whose condition holds is
  // still skipped once an earlier branch was taken, which is why never2 and never7 are blank. In
  // the skipped part #bogus raises no error and #define B has no effect, so never8 stays blank
  // too.
  EXPECT_EQ(r.out, "a1\n\na2\n\n\n\n\n\na3\n\n\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.rc, 0);
}

// A name given without "=" is defined with an empty body, so d[DEBUG] becomes d[]. An undefined
// name beats both its predefined value and a later #define in the source, so #ifndef GONE is
// taken.
TEST_F(Preprocessor, PredefinedAndUndefinedNames) {
  qbxpp_addPredefinedMacro("DEBUG");
  qbxpp_addPredefinedMacro("LEVEL=3");
  qbxpp_addPredefinedMacro("GONE=1");
  EXPECT_STREQ(qbxpp_addUndefinedMacro("GONE"), "GONE");
  PpRun r = source("#ifdef DEBUG\nd[DEBUG] LEVEL\n#endif\n#define GONE 2\n#ifndef GONE\nno gone\n#endif\n");
  EXPECT_EQ(r.out, "d[] 3\nno gone\n");
  // After qbxpp_exit() DEBUG is no longer defined, and the line inside the #ifdef comes out empty.
  qbxpp_exit();
  r = source("#ifdef DEBUG\nd\n#endif\n");
  EXPECT_EQ(r.out, "\n");
}

// The mode decides which character starts a directive; lines starting with the other one pass
// through as text. In automatic mode "# note" comes first and is no directive, so the later
// #define N stays in the output and &define M is carried out.
TEST_F(Preprocessor, AmpersandAndAutomaticModes) {
  struct {
    const char* what;
    int mode;
    const char* in;
    const char* out;
  } cases[] = {
      {"& directives, # comments", QBXPP_AMP, "&define N 10\nDISPLAY N # N\n# N\n", "DISPLAY 10 # N\n# N\n"},
      {"## and # inside an & definition", QBXPP_AMP, "&define CAT(a,b) a##b #a\nCAT(x,y)\n", "xy \"x\"\n"},
      {"automatic: #define selects #", QBXPP_AUTO, "#define N 1\nN # N\n", "1 # 1\n"},
      {"automatic: other # selects &", QBXPP_AUTO, "# note\n#define N 1\nN\n&define M 2\nM\n", "# note\n#define N 1\nN\n2\n"},
      {"automatic: &include selects &", QBXPP_AUTO, "x & y\n&define N 1\nN\n", "x & y\n&define N 1\nN\n"},
      {"no preprocessing", QBXPP_NONE, "#define N 1\nN\n", "#define N 1\nN\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    PpRun r = source(c.in, c.mode);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Preprocessor, IncludesWithLineMarkers) {
  const std::string fix = fixture("");
  std::string cwd(4096, '\0');
  ASSERT_NE(getcwd(cwd.data(), cwd.size()), nullptr);
  // The markers and __FILE__ repeat names as they were opened, so running inside the fixture
  // directory keeps the expected text free of absolute paths.
  ASSERT_EQ(chdir(fix.c_str()), 0);
  PpRun r = preprocess("pp_main.4gl", QBXPP_HASH, true);
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_EQ(r.out,
            "& 1 \"pp_main.4gl\"\n"
            "& 1 \"inc/pp_a.4gl\"\n"
            "\n"
            "DISPLAY \"in a\"\n"
            "& 1 \"inc/pp_b.4gl\"\n"
            "DISPLAY \"in b\", \"inc/pp_b.4gl\", 1\n"
            "& 2 \"pp_main.4gl\"\n"
            "MAIN\n"
            "& 1 \"pp_self.4gl\"\n"
            "DISPLAY \"self\"\n"
            "\n"
            "DISPLAY \"after\"\n"
            "& 4 \"pp_main.4gl\"\n"
            "  CALL f(42)\n"
            "END MAIN\n");
  // The file that includes itself is reported once and reading goes on.
  EXPECT_EQ(diagnostics(r.err), "2:-8029 ");
  EXPECT_EQ(r.rc, 1);
}

TEST_F(Preprocessor, IncludeSearch) {
  std::string lib = dir_ + "/lib";
  ASSERT_EQ(system(("mkdir -p " + lib + " " + dir_ + "/sub").c_str()), 0);
  qbxtest::writeFile(lib + "/defs.inc", "#define FROM_LIB 1\n");
  qbxtest::writeFile(dir_ + "/sub/near.inc", "near\n");
  qbxtest::writeFile(dir_ + "/sub/main.4gl", "#include \"near.inc\"\n#include \"defs.inc\" extra\nFROM_LIB\n#include \"none.inc\"\n#include nope\n");
  // The stored copies stay valid while more are added.
  const char* first = qbxpp_addIncludePath("/nonexistent");
  for (int i = 0; i < 40; ++i) qbxpp_addIncludePath(("/nonexistent" + std::to_string(i)).c_str());
  EXPECT_STREQ(first, "/nonexistent");
  qbxpp_addIncludePath(lib.c_str());
  PpRun r = preprocess(dir_ + "/sub/main.4gl", QBXPP_HASH);
  // near.inc is found beside the including file, defs.inc through the added path, after the
  // directories that do not exist. The extra word after "defs.inc" only warns: the file is still
  // read, so FROM_LIB becomes 1.
  EXPECT_EQ(r.out, "near\n1\n");
  EXPECT_EQ(diagnostics(r.err), "2:-8033w 4:-8032 5:-8102 ");
}

// Each case: a source and the diagnostics it gives ("line:number", "w" for a warning).
TEST_F(Preprocessor, DirectiveAndLexerErrors) {
  // An #ifdef without a name opens no conditional, so the #endif after it is reported as well. One
  // with junk after the name only warns and does open. Inside a skipped part, malformed directives
  // give no diagnostics.
  struct {
    const char* in;
    const char* diags;
  } cases[] = {
      {"#else\n", "1:-8036 "},
      {"#endif\n", "1:-8037 "},
      {"#elif X\n", "1:-8074 "},
      {"#ifdef X\nx\n", "2:-8041 "},
      {"#ifdef\n#endif\n", "1:-8102 2:-8037 "},
      {"#define 12\n", "1:-8102 "},
      {"#define F(a,) a\nF(1)\n", "1:-8102 "},
      {"#define F(a b) a\n", "1:-8102 "},
      {"#define X+1\nX\n", "1:-8102 "},
      {"#define F(a) # b\n", "1:-8119 "},
      {"#define P ## x\n", "1:-8117 "},
      {"#define P x ##\n", "1:-8118 "},
      {"#undef\n", "1:-8102 "},
      {"#pragma once\n", "1:-8053 "},
      {"#endif x\n", "1:-8037 "},
      {"#ifdef A junk\n#endif\n", "1:-8033w "},
      {"#ifdef A\n#pragma\n#define X )\n#endif\n", ""},
      {"x = \"open\nmore\n", "1:-8040 "},
      {"x = `open\n", "1:-8040 "},
      {"{ open\n", "1:-8044 "},
      {"x = \"\\xg\" \"\\x00\" \"\\x7f\"\n", "1:-8123 1:-8124 "},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.in);
    PpRun r = source(c.in);
    EXPECT_EQ(diagnostics(r.err), c.diags) << r.err;
    EXPECT_EQ(r.rc, hasError(c.diags) ? 1 : 0);
    EXPECT_EQ(r.err.find("*** new"), std::string::npos);
  }
  // The same input without a preprocessing mode gives no lexer errors.
  EXPECT_EQ(source("x = \"open\n", QBXPP_NONE).err, "");
  EXPECT_EQ(qbxpp_preprocessFile((dir_ + "/nosuch.4gl").c_str(), QBXPP_HASH), 1);
  EXPECT_EQ(qbxpp_openFile((dir_ + "/nosuch.4gl").c_str(), QBXPP_HASH), nullptr);
}

TEST_F(Preprocessor, DeepNestingEndsWithAnError) {
  std::string deep = "#define F(x) x\n";
  // All 300 calls nest on a single line, each being the argument of the one around it.
  for (int i = 0; i < 300; ++i) deep += "F(";
  deep += "1";
  for (int i = 0; i < 300; ++i) deep += ")";
  deep += "\n";
  // None of these conditionals is closed, so the end of the input has to report -8041.
  for (int i = 0; i < 20000; ++i) deep += "#ifdef A\n";
  PpRun r = source(deep);
  EXPECT_NE(r.err.find("(-8039)"), std::string::npos);
  EXPECT_NE(r.err.find("(-8041)"), std::string::npos);
  EXPECT_EQ(r.err.find("*** new"), std::string::npos);
}

// Collapses white space and drops empty lines, the freedom both tools have.
std::string normalized(const std::string& text) {
  std::string out, line;
  auto flush = [&] {
    // Runs must shrink to one blank first, because the next step removes just a single blank at
    // either end: "  a  b " becomes " a b " and then "a b".
    std::string l = std::regex_replace(line, std::regex("[ \t]+"), " ");
    l = std::regex_replace(l, std::regex("^ | $"), "");
    if (!l.empty()) out += l + "\n";
    line.clear();
  };
  for (char c : text) {
    if (c == '\n')
      flush();
    else
      line += c;
  }
  // Handles a last line that has no line end.
  flush();
  return out;
}

TEST_F(Preprocessor, HashModeAgreesWithCpp) {
  const std::string fix = fixture("");
  std::string cwd(4096, '\0');
  ASSERT_NE(getcwd(cwd.data(), cwd.size()), nullptr);
  ASSERT_EQ(chdir(fix.c_str()), 0);
  PpRun r = preprocess("pp_cpp.4gl", QBXPP_HASH);
  std::string cppOut;
  {
    // The command gets a relative name, so it has to run before the working directory is restored.
    // Leaving the block closes the pipe and waits for cpp.
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen("cpp -P pp_cpp.4gl", "r"), pclose);
    ASSERT_TRUE(p);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p.get())) > 0) cppOut.append(buf, n);
  }
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_EQ(r.err, "");
  // Without a working cpp the output is empty; stopping here tells that apart from a real
  // difference.
  ASSERT_NE(cppOut, "");
  EXPECT_EQ(normalized(r.out), normalized(cppOut));
}

}  // namespace
