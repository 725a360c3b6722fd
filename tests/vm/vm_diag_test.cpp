// Diagnostic modes of qbxrun: linker mode and program files, IMPORT listings,
// build information, line coverage. Modules are written by qbxasm into a
// fresh directory and qbxrun runs there as a child process.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "qbxasm.h"
#include "support.h"

namespace {

struct Result {
  int status;
  std::string out, err;
};

struct Dir {
  std::string path = qbxtest::tempDir();

  void module(const std::string& name, const std::string& body) {
    qbxasm::Bytes b = qbxasm::assemble("module " + name + "\n" + body + "end\n");
    qbxtest::writeFile(path + "/" + name + ".42m", std::string(b.begin(), b.end()));
  }
  std::string read(const std::string& name) const { return qbxtest::readFile(path + "/" + name); }
  bool exists(const std::string& name) const {
    FILE* f = std::fopen((path + "/" + name).c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
  }

  Result run(const std::string& args, const std::string& env = "") const {
    std::string out = path + "/.out", err = path + "/.err";
    std::string cmd = "cd " + path + " && env " + env + " " QBX_TEST_QBXDIR "/bin/qbxrun " + args + " >" + out +
                      " 2>" + err;
    int raw = std::system(cmd.c_str());
    Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, qbxtest::readFile(out), qbxtest::readFile(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return r;
  }
};

// A function whose body only returns.
std::string fn(const std::string& name, int npar, int nret, const std::string& extra = "") {
  std::string code = "  code\n";
  for (int i = 0; i < nret; i++) code += "   pushInt 1\n";
  code += nret ? "   retAll " + std::to_string(nret) + "\n" : "   ret\n";
  return " function " + name + extra + "\n  npar " + std::to_string(npar) + "\n  nret " + std::to_string(nret) +
         "\n" + code + "  end\n end\n";
}

// main calling helper(1) without naming its module.
std::string mainCalling(const std::string& ref = " methodref helper 1 1\n") {
  return ref + " function main\n  code\n   pushInt 7\n   call1 0\n   pop\n   ret\n  end\n end\n";
}

std::string entry(const std::string& f, const std::string& m, int npar, int nret) {
  std::string e;
  auto u16 = [&](unsigned v) {
    e += (char)(v & 0xff);
    e += (char)(v >> 8);
  };
  u16((unsigned)f.size() + 1);
  e += f + std::string(1, '\0');
  u16((unsigned)m.size() + 1);
  e += m + std::string(1, '\0');
  u16((unsigned)npar);
  u16((unsigned)nret);
  return e;
}

TEST(Linker, WritesOneEntryPerExportedFunctionModuleByModule) {
  Dir d;
  d.module("a", mainCalling());
  d.module("b", fn("Helper", 1, 1) + fn("secret", 0, 0, " private") + fn("other", 2, 0));
  Result r = d.run("-l -o p.42r a.42m b.42m");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string want = std::string("JJJJ\x02\x03\x00", 7) + entry("main", "a", 0, 0) + entry("helper", "b", 1, 1) +
                     entry("other", "b", 2, 0);
  EXPECT_EQ(d.read("p.42r"), want);
  // Without -o the file is named after the module of main.
  EXPECT_EQ(d.run("-l b.42m a.42m").status, 0);
  EXPECT_EQ(d.read("a.42r").substr(0, 7), std::string("JJJJ\x02\x03\x00", 7));
}

TEST(Linker, Failures) {
  Dir d;
  d.module("a", mainCalling());
  d.module("b", fn("helper", 1, 1));
  d.module("c", fn("helper", 1, 1));
  d.module("w", fn("helper", 2, 1));

  Result noMain = d.run("-l b.42m");
  EXPECT_EQ(noMain.status, 1);
  EXPECT_NE(noMain.err.find("-1338"), std::string::npos) << noMain.err;

  // Two named modules defining one function: the module reader refuses the second.
  Result twice = d.run("-l -o p.42r a.42m b.42m c.42m");
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("-6203"), std::string::npos) << twice.err;
  EXPECT_FALSE(d.exists("p.42r"));

  Result mismatch = d.run("-l -o p.42r a.42m w.42m");
  EXPECT_EQ(mismatch.status, 1);
  EXPECT_NE(mismatch.err.find("-6200"), std::string::npos) << mismatch.err;
  EXPECT_NE(mismatch.err.find("w.helper(2,1)"), std::string::npos) << mismatch.err;
  EXPECT_NE(mismatch.err.find("helper(1,1)"), std::string::npos) << mismatch.err;

  Result missing = d.run("-l -o p.42r a.42m nosuch.42m");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("-4448"), std::string::npos) << missing.err;

  // A library link (no main) needs -o and writes the index of what it was given.
  Result library = d.run("-l -o lib.42r b.42m");
  EXPECT_EQ(library.status, 0) << library.err;
  EXPECT_EQ(d.read("lib.42r"), std::string("JJJJ\x02\x01\x00", 7) + entry("helper", "b", 1, 1));
}

TEST(Linker, ImportListings) {
  Dir d;
  // a calls helper without a module name and b.other through IMPORT.
  d.module("a", " modref b\n methodref helper 1 1\n methodref other 2 0 module 0\n"
                " function main\n  code\n   pushInt 7\n   call1 0\n   pop\n   pushInt 1\n   pushInt 2\n"
                "   call0 1\n   ret\n  end\n end\n");
  d.module("b", fn("other", 2, 0));
  d.module("c", fn("helper", 1, 1));
  Result all = d.run("--print-imports a.42m b.42m c.42m");
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out, "-- in a.4gl\nIMPORT QBX b\nIMPORT QBX c\n\n");
  Result missing = d.run("--print-missing-imports a.42m b.42m c.42m");
  EXPECT_EQ(missing.status, 0) << missing.err;
  EXPECT_EQ(missing.out, "-- in a.4gl\nIMPORT QBX c\n\n");
  Result refs = d.run("--print-refs a.42m");
  EXPECT_EQ(refs.out, "module: b\n");
}

}  // namespace

namespace {

TEST(BuildInfo, ModulesAndProgramFiles) {
  Dir d;
  d.module("a", " buildno \"qbxc-1.2\"\n buildsource \"src/a.4gl\"\n" + mainCalling());
  d.module("b", fn("helper", 1, 1));
  ASSERT_EQ(d.run("-l -o p.42r a.42m b.42m").status, 0);
  struct Case {
    const char* args;
    int status;
    const char* out;
    const char* err;
  } cases[] = {
      {"-b a.42m", 0, "qbxc-1.2 src/a.4gl 31\n", ""},
      {"-b b.42m", 0, "unknown-compiler b 31\n", ""},
      // The root name finds the program file, which names each module once.
      {"-b p", 0, "qbxc-1.2 src/a.4gl 31\nunknown-compiler b 31\n", ""},
      {"-b bad.42m", 1, "", "ERROR: Invalid file format: bad.42m\n"},
      {"-b none.42m", 1, "", "ERROR: can not load none.42m\n"},
  };
  qbxtest::writeFile(d.path + "/bad.42m", "XXXXabc");
  for (const Case& c : cases) {
    Result r = d.run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

// main at lines 2, 3 and 5 (line 3 twice in a row counts once).
const char kCovered[] =
    " function main\n  code\n   .line 2\n   pushInt 1\n   .line 3\n   pop\n   pushInt 2\n   pop\n"
    "   .line 5\n   ret\n  end\n end\n";

TEST(Coverage, CountersOfSeveralRunsAddUp) {
  Dir d;
  d.module("a", kCovered);
  ASSERT_EQ(d.run("a.42m", "QBXCOV=2").status, 0);
  EXPECT_FALSE(d.exists("a.42m.cov"));
  for (int i = 0; i < 2; i++) {
    Result r = d.run("a.42m", "QBXCOV=1");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(d.read("a.42m.cov"), "-1\n2\n2\n-1\n2\n");
  // Lines holding 0 or a negative count add nothing.
  qbxtest::writeFile(d.path + "/a.42m.cov", "-1\n0\n-5\n-1\n7\n");
  ASSERT_EQ(d.run("a.42m", "QBXCOV=1").status, 0);
  EXPECT_EQ(d.read("a.42m.cov"), "-1\n1\n1\n-1\n8\n");
}

TEST(Coverage, MergeWritesTheAnnotatedSource) {
  Dir d;
  qbxtest::writeFile(d.path + "/a.4gl", "main\n  x\n  y\n-- c\nend\nextra\n");
  qbxtest::writeFile(d.path + "/a.42m.cov", "-1\n12\n0\n-1\n3\n");
  Result r = d.run("--merge-cov a.4gl");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "qbxcov: a.4gl.cov created\n");
  EXPECT_EQ(d.read("a.4gl.cov"),
            "        -:    1:main\n"
            "       12:    2:  x\n"
            "    =====:    3:  y\n"
            "        -:    4:-- c\n"
            "        3:    5:end\n"
            "        -:    6:extra\n");
  const char kUsageLine[] = "Usage: qbxrun --merge-cov name.4gl [name.42m.cov]\n";
  Result wrongName = d.run("--merge-cov a.txt");
  EXPECT_EQ(wrongName.status, 1);
  EXPECT_EQ(wrongName.err, kUsageLine);
  Result wrongCounters = d.run("--merge-cov a.4gl a.cov");
  EXPECT_EQ(wrongCounters.status, 1);
  EXPECT_EQ(wrongCounters.err, kUsageLine);
  Result missing = d.run("--merge-cov b.4gl");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "qbxcov: b.4gl: No such file or directory\n");
}

}  // namespace

namespace {

// Every figure of a profile with its padding replaced by " #", so only the layout and the counts remain.
std::string withoutTimes(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t j = i;
    if (s[j] == '-') j++;
    size_t k = j;
    while (k < s.size() && std::isdigit((unsigned char)s[k])) k++;
    if (k > j && k < s.size() && s[k] == '.' && k + 1 < s.size() && std::isdigit((unsigned char)s[k + 1])) {
      k++;
      while (k < s.size() && std::isdigit((unsigned char)s[k])) k++;
      while (!out.empty() && out.back() == ' ') out.pop_back();
      out += " #";
      i = k;
    } else {
      out += s[i++];
    }
  }
  return out;
}

TEST(Profiler, FlatProfileAndCallGraph) {
  Dir d;
  // main calls helper twice, helper calls leaf once each time.
  d.module("a", " methodref helper 0 0\n function main\n  code\n   call0 0\n   call0 0\n   ret\n  end\n end\n");
  d.module("b", " methodref leaf 0 0\n function helper\n  code\n   call0 0\n   ret\n  end\n end\n" + fn("leaf", 0, 0));
  ASSERT_EQ(d.run("-l -o p.42r a.42m b.42m").status, 0);
  Result r = d.run("-p p.42r");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string got = withoutTimes(r.err);
  if (got.find("too short") != std::string::npos) GTEST_SKIP() << "clock too coarse: " << got;
  // Order by self time is not fixed for so short a run: check each block's lines.
  EXPECT_EQ(got.rfind("Flat profile (order by self) \n   count  %total  %child   %self  name\n", 0), 0u) << got;
  for (const char* line : {"       1 # # #  a.main\n", "       2 # # #  b.helper\n", "       2 # # #  b.leaf\n",
                           "\n\nCall graph (order by self)\n\nindex\t  %total   %self  %child  calls/of\t name\n",
                           "\t # # #      1/1        <-- <top>\n[1]\t # # #\t1        *** a.main\n"
                           "\t # # #      2/2        --> b.helper\n-------------------\n",
                           "\t # # #      2/2        <-- a.main\n", "]\t # # #\t2        *** b.helper\n"
                           "\t # # #      2/2        --> b.leaf\n-------------------\n",
                           "\t # # #      2/2        <-- b.helper\n", "]\t # # #\t2        *** b.leaf\n"})
    EXPECT_NE(got.find(line), std::string::npos) << line << "\nin:\n" << got;
}

}  // namespace
