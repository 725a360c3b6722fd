// Diagnostic modes of qbxrun: linker mode and program files, IMPORT listings,
// build information, line coverage. Modules are written by qbxasm into a
// fresh directory and qbxrun runs there as a child process.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <regex>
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

// Modules loaded only because a reference names them are not listed: when
// two of them define the same function, a reference naming no module is
// ambiguous. A listed module defining it wins.
TEST(Linker, AmbiguousAmongImportedModules) {
  Dir d;
  d.module("a", " modref b\n modref c\n methodref hb 0 0 module 0\n methodref hc 0 0 module 1\n" +
                    std::string(" methodref helper 1 1\n function main\n  code\n   call0 0\n   call0 1\n") +
                    "   pushInt 7\n   call1 2\n   pop\n   ret\n  end\n end\n");
  d.module("b", fn("hb", 0, 0) + fn("helper", 1, 1));
  d.module("c", fn("hc", 0, 0) + fn("helper", 1, 1));
  Result r = d.run("-l -o p.42r a.42m");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR(-8401):a.4gl:Reference to helper is ambiguous.\n");
  EXPECT_FALSE(d.exists("p.42r"));
  Result listed = d.run("-l -o p.42r a.42m b.42m");
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_TRUE(d.exists("p.42r"));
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
                           "]\t # # #\t1        *** a.main\n\t # # #      2/2        --> b.helper\n-------------------\n",
                           "\t # # #      2/2        <-- a.main\n", "]\t # # #\t2        *** b.helper\n"
                           "\t # # #      2/2        --> b.leaf\n-------------------\n",
                           "\t # # #      2/2        <-- b.helper\n", "]\t # # #\t2        *** b.leaf\n"})
    EXPECT_NE(got.find(line), std::string::npos) << line << "\nin:\n" << got;
  // The program's entry is called from the top, whatever its index.
  EXPECT_TRUE(std::regex_search(got, std::regex("\t # # #      1/1        <-- <top>\n\\[[1-3]\\]\t # # #\t1  "
                                                "      \\*\\*\\* a\\.main\n")))
      << got;
}

}  // namespace

namespace {

// main calls fact(2), which recurses down to fact(0), then show with three
// texts: a long one, one with characters the trace escapes, and a third that
// no longer fits in the argument list. show hands its first text to DISPLAY.
const char kTraced[] =
    " modref \"<builtin>\"\n"
    " const string \"0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567"
    "890123456789\"\n"
    " const string \"a\\\"b\\\\c^d\\te\"\n"
    " type integer\n type string\n"
    " methodref rts_display 1 0 module 0\n methodref fact 1 1\n methodref show 3 0\n"
    " function main\n  code\n   .line 2\n   pushInt 2\n   call1 1\n   pop\n"
    "   .line 3\n   pushCon 0\n   pushCon 1\n   pushCon 0\n   call0 2\n   ret\n  end\n end\n"
    " function fact\n  npar 1\n  nret 1\n  local n 0\n  code\n   popArg 0\n   .line 6\n   pushLoc 0\n   jpz base\n"
    "   .line 7\n   pushLoc 0\n   pushLoc 0\n   pushInt 1\n   oper Op2Mi\n   call1 1\n   oper Op2Mu\n   retAll 1\n"
    "  base:\n   .line 8\n   pushInt 1\n   retAll 1\n  end\n end\n"
    " function show\n  npar 3\n  local a 1\n  local b 1\n  local c 1\n  code\n   popArg 2\n   popArg 1\n   popArg 0\n"
    "   .line 11\n   pushLoc 1\n   genList 1\n   call0 0\n   .line 12\n   ret\n  end\n end\n";

TEST(Tracer, EnterAndReturnLinesIndentedByDepth) {
  Dir d;
  d.module("t", kTraced);
  const std::string showArgs =
      "\"0123456789012345678901234567890123456789\",\"a\\\"b\\\\c\\^d\\te\",\"0123456789012345678901234567890123456"
      "78..";
  Result all = d.run("--trace t.42m");
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out, "a\"b\\c^d\te\n");
  // DISPLAY is a built-in of the excluded rts_ family: no line for it.
  EXPECT_EQ(all.err,
            "Enter t.main()\n"
            "  Enter t.fact(2) from t.main at line 2\n"
            "    Enter t.fact(1) from t.fact at line 7\n"
            "      Enter t.fact(0) from t.fact at line 7\n"
            "      Return 1 from t.fact at line 8\n"
            "    Return 1 from t.fact at line 7\n"
            "  Return 2 from t.fact at line 7\n"
            "  Enter t.show(" + showArgs + ") from t.main at line 3\n"
            "  Return from t.show at line 12\n"
            "Return from t.main at line 3\n");

  // Tracing starts at each call of the named function and covers its callees.
  Result one = d.run("--trace t.42m", "QBXTRACE_FUNCTIONS=fact");
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.err,
            "Enter t.fact(2)\n"
            "  Enter t.fact(1) from t.fact at line 7\n"
            "    Enter t.fact(0) from t.fact at line 7\n"
            "    Return 1 from t.fact at line 8\n"
            "  Return 1 from t.fact at line 7\n"
            "Return 2 from t.fact at line 7\n");

  // An excluded function prints nothing for itself or its callees; tracing
  // goes on after it returns.
  Result excluded = d.run("--trace t.42m", "QBXTRACE_EXCLUDE=t.fact");
  ASSERT_EQ(excluded.status, 0) << excluded.err;
  EXPECT_EQ(excluded.err,
            "Enter t.main()\n"
            "  Enter t.show(" + showArgs + ") from t.main at line 3\n"
            "  Return from t.show at line 12\n"
            "Return from t.main at line 3\n");
  // A start function is traced even when an exclusion pattern matches it.
  Result both = d.run("--trace t.42m", "QBXTRACE_EXCLUDE='t.* x.*' QBXTRACE_FUNCTIONS=t.fact");
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.err, one.err);
}


// Arrays of records show as nested braces; a method's receiver is its first
// argument and a built-in's Return line has no line number.
TEST(Tracer, StructuredValues) {
  Dir d;
  qbxtest::writeFile(d.path + "/s.42m", qbxtest::readFile(std::string(QBX_TEST_BINARY_DIR) + "/examples/sortrecords.42m"));
  Result r = d.run("--trace s.42m");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string sorted = "{{\"fig\",7},{\"plum\",7},{\"pear\",3},{\"kiwi\",3},{\"apple\",NULL}}";
  EXPECT_EQ(r.err.substr(0, r.err.find("  Enter base.Array.sort", r.err.find("show("))),
            "Enter sortrecords.main()\n"
            "  Enter base.Array.sort({{\"pear\",3},{\"fig\",7},{\"apple\",NULL},{\"kiwi\",3},{\"plum\",7}},\"qty\",1)"
            " from sortrecords.main at line 7\n"
            "  Return from base.Array.sort\n"
            "  Enter sortrecords.show(" + sorted + ") from sortrecords.main at line 8\n"
            "  Return from sortrecords.show at line 14\n");
}

}  // namespace

namespace {

// A small module for the dump and the statistics: build information, a
// record type, constants, a module variable, references, and a function
// with a local, a line table, a loop and an exception row.
const char kDumped[] =
    " buildno \"7\"\n buildsource \"d.4gl\"\n"
    " modref \"<builtin>\"\n"
    " const string \"hi\"\n const int 3\n"
    " type integer\n type named point record 0 x 0 y\n type string\n"
    " modvar counter 0 flags 1\n"
    " methodref rts_display 1 0 module 0\n methodref twice 1 1\n"
    " function main\n  local i 0\n  code\n   .line 2\n   pushInt 3\n   popArg 0\n"
    "  top:\n   .line 3\n   pushCon 0\n   genList 1\n   call0 0\n   pushLoc 0\n   call1 1\n   pop\n"
    "   pushLoc 0\n   jnz top\n   .line 4\n   ret\n  end\n  catch 0 3 1 0\n end\n"
    " function twice\n  npar 1\n  nret 1\n  local n 0\n  code\n   popArg 0\n   .line 7\n   pushLoc 0\n"
    "   pushLoc 0\n   oper Op2Pl\n   retAll 1\n  end\n end\n";

TEST(ModuleDump, TypesReferencesAndCodeListing) {
  Dir d;
  d.module("d", kDumped);
  qbxtest::writeFile(d.path + "/d.4gl", "main\n  let i = 3\n  display \"hi\"\n  end\n\n\n  return n + n\n");
  Result r = d.run("-r d.42m", "QBXOMMITSIZE=1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Module d\n\tbuildNo=7\n\tbuildSource=d.4gl\n"
            "Number of types:\t3\n"
            "\t0\tINTEGER\tsize:4\n"
            "\t1\tRECORD\tsize:16\ttypeName:point\n\tx\t0\tINTEGER\n\ty\t0\tINTEGER\n"
            "\t2\tSTRING\tsize:8\n"
            "Number of constants:\t2\n\t0\tSTRING\t`hi'\n\t1\tINTEGER\t`3'\n"
            "Module variables/types:\n\tPUBLIC DEFINE\tcounter\t0\tINTEGER\n"
            "Number of method-references:\t2\n\t<builtin>.rts_display\tp:1\tr:0\n\t*.twice\tp:1\tr:1\n"
            "Number of field-references:\t0\n"
            "Number of java-field-references:\t0\n"
            "Function d.main (0,0)\n"
            "line 2:  let i = 3\n"
            "  -ExceptionTable: 1\n\tip from:0000 cl:3 arg:0 STOP\n"
            "Local variables:\n\ti\t0\tINTEGER\n"
            "       pushInt   3                                           09 03 00\n"
            "       popArg    0000                                        0b 00 00\n"
            "line 3:  display \"hi\"\n"
            "l_6    pushCon   `hi'                                        07 00\n"
            "       genList   (1)                                         0d 01\n"
            "       call0     <builtin>.rts_display(1)                    13 00\n"
            "       pushLoc   i                                           01 00\n"
            "       call1     *.twice(1)                                  15 01\n"
            "       pop                                                   3a\n"
            "       pushLoc   i                                           01 00\n"
            "       *jnz      l_6                                         20 f1\n"
            "line 4:  end\n"
            "       ret                                                   1d\n"
            "Function d.twice (1,1)\n"
            "line 7:  return n + n\n"
            "  -ExceptionTable: 0\n"
            "Local variables:\n\tn\t0\tINTEGER\n"
            "       popArg    0000                                        0b 00 00\n"
            "       pushLoc   n                                           01 00\n"
            "       pushLoc   n                                           01 00\n"
            "       oper      rts_Op2Pl(2)                                1a 17\n"
            "       retAll    01                                          1b 01\n");
  // A program file lists every module of its index.
  d.module("e", fn("other", 0, 0, "") + " buildno \"8\"\n");
  ASSERT_EQ(d.run("-l -o p.42r d.42m e.42m").status, 0);
  Result program = d.run("-r p.42r", "QBXOMMITSIZE=1");
  EXPECT_EQ(program.status, 0) << program.err;
  EXPECT_EQ(program.out.find(r.out), 0u) << program.out;
  EXPECT_NE(program.out.find("Module e\n\tbuildNo=8\n"), std::string::npos) << program.out;
  EXPECT_NE(program.out.find("Function e.other (0,0)\n"), std::string::npos) << program.out;
  // Without QBXOMMITSIZE the program's globals come first.
  Result withGlobals = d.run("-r d.42m");
  EXPECT_EQ(withGlobals.out.rfind("Globals\n\tstatus\tINTEGER\n", 0), 0u) << withGlobals.out;
  EXPECT_NE(withGlobals.out.find("\tsqlca\tRECORD\nModule d\n"), std::string::npos) << withGlobals.out;
}

TEST(ModuleDump, BadCode) {
  Dir d;
  // A module without a build number is left out.
  d.module("n", fn("main", 0, 0));
  EXPECT_EQ(d.run("-r n.42m", "QBXOMMITSIZE=1").out, "");
  // Bytes past the opcode table stop the listing.
  d.module("u", " buildno \"1\"\n function main\n  code\n   hex 5a\n   ret\n  end\n end\n");
  Result op = d.run("-r u.42m", "QBXOMMITSIZE=1");
  EXPECT_EQ(op.status, 1);
  EXPECT_EQ(op.out.substr(op.out.find("Function")), "Function u.main (0,0)\n  -ExceptionTable: 0\n");
  EXPECT_EQ(op.err, "unkown opcode 5a\n");
  // A jump out of the function is refused by the module reader already.
  d.module("j", " buildno \"1\"\n function main\n  code\n   hex 1e7f\n   ret\n  end\n end\n");
  Result jump = d.run("-r j.42m", "QBXOMMITSIZE=1");
  EXPECT_NE(jump.status, 0);
  EXPECT_NE(jump.err.find("jump target is not an instruction of the function"), std::string::npos) << jump.err;
}

TEST(SizeStatistics, ModulesGlobalsAndTypes) {
  Dir d;
  d.module("d", kDumped);
  Result r = d.run("-s d.42m");
  ASSERT_EQ(r.status, 0) << r.err;
  // Types: 3 entries of 52 bytes and 2 record members of 12.
  const std::string head =
      "== Module:  d ==\n"
      "                        function    local\n"
      "                            main        4\n"
      "                           twice        4\n"
      "\n"
      "                  module   global   module     code    types\n"
      "                       d        0        0       33      180\n"
      "\n"
      "== Program globals ==\n"
      "                         GLOBALS     size\n"
      "                          status        4\n"
      "                        int_flag        4\n"
      "                       quit_flag        4\n"
      "                           sqlca      384\n"
      "\n"
      "                           TOTAL     size\n"
      "                                      396\n"
      "\n"
      "== Program totals ==\n"
      "                    name   global   module     code    types\n"
      "                   d.42m      396        0       33      180\n"
      "\n"
      "== Program types ==\n"
      " PROGRAM TYPES                                      (types)      180\n"
      "- UNIQUE TYPES                                     - (size) ";
  ASSERT_EQ(r.out.substr(0, head.size()), head);
  // The registry's size depends on every type the runtime registers: only the difference is checked.
  long unique = 0, diff = 0;
  ASSERT_EQ(std::sscanf(r.out.c_str() + head.size(), "%ld\n%*[ =] %ld\n", &unique, &diff), 2) << r.out;
  EXPECT_EQ(diff, 180 - unique);
}

}  // namespace
