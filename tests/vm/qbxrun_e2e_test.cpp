// Programs run as users run them: the example programs and WHENEVER handling
// through the built qbxrun, checked by their output and exit status.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "qbxasm.h"
#include "support.h"

namespace {

struct Result {
  int status;
  std::string out, err;
};

// Runs qbxrun on a module with the raise_error extension on its path; env is
// put before the command (e.g. a profile).
Result qbxrun(const std::string& module, const std::string& env = "") {
  static int serial = 0;
  std::string base = QBX_TEST_BINARY_DIR "/tests/qbxrun_e2e." + std::to_string(getpid()) + "." +
                     std::to_string(serial++);
  std::string out = base + ".out", err = base + ".err";
  std::string cmd = "env QBXLDPATH=" QBX_TEST_BINARY_DIR "/tests/e2e " + env + " " QBX_TEST_QBXDIR
                    "/bin/qbxrun -e raiseext " + module + " >" + out + " 2>" + err;
  int raw = std::system(cmd.c_str());
  Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, qbxtest::readFile(out), qbxtest::readFile(err)};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

// A module with the shared constants and references, then the given functions.
// Constants: 0 "after", 1 "caught", 2 "not reached", 3 "handler".
// References: 0 raise_error(class, status), 1 rts_display, 2 handler(), 3 f() returning one value.
std::string assemble(const std::string& name, const std::string& functions, bool unchecked = false) {
  std::string text = std::string(unchecked ? "unchecked\n" : "") + "module " + name +
                     "\n modref \"<builtin>\"\n const string \"after\"\n const string \"caught\"\n"
                     " const string \"not reached\"\n const string \"handler\"\n type integer\n global status 0\n"
                     " methodref raise_error 2 0\n methodref rts_display 1 0 module 0\n"
                     " methodref handler 0 0\n methodref f 0 1\n" +
                     functions + "end\n";
  static const std::string dir = qbxtest::tempDir();
  std::string path = dir + "/" + name + ".42m";
  qbxasm::Bytes b = qbxasm::assemble(text);
  qbxtest::writeFile(path, std::string(b.begin(), b.end()));
  return path;
}

// Code pieces: raise an exception, display a constant, display STATUS.
std::string raise(int cls, int status) {
  return "   pushInt " + std::to_string(cls) + "\n   pushInt " + std::to_string(status) + "\n   call0 0\n";
}
std::string show(int constant) { return "   pushCon " + std::to_string(constant) + "\n   genList 1\n   call0 1\n"; }
const char kShowStatus[] = "   pushGlb 0\n   genList 1\n   call0 1\n";

// main: raise at line 2; line 3 shows STATUS and "not reached", label failed STATUS and "caught"
// (STATUS first: DISPLAY itself sets STATUS to 0).
std::string mainWith(int cls, int status, const std::string& catchRow) {
  return " function main\n  code\n   .line 2\n" + raise(cls, status) + "  risky:\n   .line 3\n" + kShowStatus +
         show(2) + "   ret\n  failed:\n   .line 5\n" + kShowStatus + show(1) + "   ret\n  end\n" + catchRow +
         " end\n";
}

const char kHandler[] = " function handler\n  code\n   pushCon 3\n   genList 1\n   call0 1\n   ret\n  end\n end\n";
const char kStopText[] = "Error number -1202.\nAn attempt was made to divide by zero.\n";

TEST(QbxrunExamples, RunAsUsersRunThem) {
  struct Case {
    const char* name;
    const char* out;
  } cases[] = {
      {"hello", "hello, world\n"},
      {"loop", "          1 squared is           1\n          2 squared is           4\n"
               "          3 squared is           9\n"},
      {"whenever", "dividing\ncaught error\n"},
      // A DYNAMIC ARRAY OF RECORD filled by subscript, sorted by quantity
      // descending (equal ones keep their order, NULL last), then by name.
      {"sortrecords", "fig:          7\nplum:          7\npear:          3\nkiwi:          3\napple:           \n"
                      "apple:           \nfig:          7\nkiwi:          3\npear:          3\nplum:          7\n"},
      // JSON parsed into a record (member names ignoring case) and an array,
      // changed, written back; a JSONObject holding the record.
      {"json", "{\"name\":\"pear\",\"qty\":4,\"tags\":[\"ripe\",\"green\"]}\n[1,2,3,40]\n"
               "{\"id\":7,\"item\":{\"name\":\"pear\",\"qty\":4,\"tags\":[\"ripe\",\"green\"]}}\n"
               "OBJECT          2\n"},
      // The row globals of the array statements: the count set_count gave, no current row, no key.
      {"rowcount", "          7          0          0     0\n"},
  };
  for (const Case& c : cases) {
    Result r = qbxrun(std::string(QBX_TEST_BINARY_DIR "/examples/") + c.name + ".42m");
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
  }
}

// With memory debugging the exit releases every global and cleans the library
// up, then counts the pools: an INTERFACE holding a record's weak reference and
// the arrays of the sorting example and the JSON trees leave nothing behind.
TEST(QbxrunMemoryDebug, GlobalsWithWeakReferencesAndArraysReleased) {
  std::string weak = assemble("weakexit",
                              " type record 0 a\n type interface\n global r 1\n global i 2\n"
                              " function main\n  code\n   pushGlb 2\n   pushGlb 1\n   assF\n" +
                                  show(0) + "   ret\n  end\n end\n");
  for (const std::string& path : {weak, std::string(QBX_TEST_BINARY_DIR "/examples/sortrecords.42m"),
                                  std::string(QBX_TEST_BINARY_DIR "/examples/json.42m")}) {
    Result r = qbxrun("-m " + path);
    EXPECT_EQ(r.err.find("INTERNAL ERROR"), std::string::npos) << path << ": " << r.err;
    for (const char* pool : {"QbxArray", "MyWeakReference", "Dictionary", "JSONObject", "JSONProperty", "JSONValue"})
      EXPECT_EQ(r.err.find(pool), std::string::npos) << path << ": " << r.err;
  }
}

// Each WHENEVER ERROR action on an ERROR raised at line 2.
TEST(QbxrunWhenever, ActionsOnAnError) {
  struct Case {
    const char* name;
    const char* catchRow;
    int status;
    const char* out;
  } cases[] = {
      // CONTINUE: STATUS holds the error, execution goes on.
      {"cont", "  catch 0 2 0 0\n", 0, "      -1202\nnot reached\n"},
      // GOTO: to the label, STATUS set.
      {"jump", "  catch 0 2 3 failed\n", 0, "      -1202\ncaught\n"},
      // CALL: the handler runs (its DISPLAY clears STATUS), then execution goes on after the raise.
      {"call", "  catch 0 2 2 2\n", 0, "handler\n          0\nnot reached\n"},
      // STOP: the error stop.
      {"stop", "  catch 0 2 1 0\n", 1, ""},
  };
  for (const Case& c : cases) {
    std::string m = assemble(c.name, mainWith(4, -1202, c.catchRow) + kHandler);
    Result r = qbxrun(m);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    if (c.status) {
      EXPECT_NE(r.err.find(kStopText), std::string::npos) << c.name << ": " << r.err;
    }
  }
}

// Without a row, and for a not-continuable error under CONTINUE, the program
// stops at once: the position, the number and its text, exit status 1.
TEST(QbxrunWhenever, ErrorStop) {
  struct Case {
    const char* name;
    int cls;
    const char* catchRow;
  } cases[] = {{"norow", 4, ""}, {"notcont", 4 | 0x8000, "  catch 0 2 0 0\n"}, {"notcall", 4 | 0x8000, "  catch 0 2 2 2\n"}};
  for (const Case& c : cases) {
    Result r = qbxrun(assemble(c.name, mainWith(c.cls, -1202, c.catchRow) + kHandler));
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_NE(r.err.find(std::string("Program stopped at '") + c.name + ".4gl', line number 2."), std::string::npos)
        << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(kStopText), std::string::npos) << c.name << ": " << r.err;
  }
}

// An ANY ERROR (class 16) passes WHENEVER ERROR unless the profile maps it.
TEST(QbxrunWhenever, AnyErrorIgnoredUnlessMapped) {
  std::string m = assemble("anyerr", mainWith(16, -1202, "  catch 0 2 3 failed\n"));
  Result plain = qbxrun(m);
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "          0\nnot reached\n");
  std::string profile = qbxtest::tempDir() + "/map.prf";
  qbxtest::writeFile(profile, "qbxrun.mapAnyErrorToError = 1\n");
  Result mapped = qbxrun(m, "QBXPROFILE=" + profile);
  EXPECT_EQ(mapped.status, 0) << mapped.err;
  EXPECT_EQ(mapped.out, "      -1202\ncaught\n");
}

// RAISE: f returns NULL at once and main handles the same error with its own row.
TEST(QbxrunWhenever, RaiseHandsTheErrorToTheCaller) {
  std::string f = " function f\n  nret 1\n  code\n" + raise(4, -1202) + show(2) +
                  "   pushInt 1\n   retAll 1\n  end\n  catch 0 2 4 0\n end\n";
  std::string main = " function main\n  code\n  risky:\n   call1 3\n   pop\n" + show(2) +
                     "   ret\n  failed:\n" + kShowStatus + show(1) + "   ret\n  end\n  catch risky 2 3 failed\n end\n";
  Result r = qbxrun(assemble("raise", f + main));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "      -1202\ncaught\n");
}

// An error raised by the WHENEVER CALL handler while it runs stops with -6219.
TEST(QbxrunWhenever, ErrorInsideTheCallHandlerStops) {
  std::string handler = " function handler\n  code\n" + show(3) + raise(4, -1202) +
                        "   ret\n  end\n  catch 0 2 2 2\n end\n";
  Result r = qbxrun(assemble("nested", mainWith(4, -1202, "  catch 0 2 2 2\n") + handler));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "handler\n");
  EXPECT_NE(r.err.find("Error number -6219.\nAn error occurred in the function called by WHENEVER"), std::string::npos)
      << r.err;
}

// A recursion a million levels deep stops with the frame-space error at the
// line of the call, never with a signal of the machine stack.
TEST(QbxrunLimits, EndlessRecursionStopsWithALanguageError) {
  std::string deep =
      " const int 1000000\n methodref deep 1 0\n"
      " function deep\n  npar 1\n  local n 0\n  code\n   popArg 0\n   pushLoc 0\n   pushCon 4\n   oper Op2Lt\n"
      "   jpz done\n   .line 7\n   pushLoc 0\n   pushInt 1\n   oper Op2Pl\n   call0 4\n  done:\n   .line 8\n   ret\n"
      "  end\n end\n"
      " function main\n  code\n   pushInt 0\n   call0 4\n" + show(2) + "   ret\n  end\n end\n";
  Result r = qbxrun(assemble("deep", deep));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Program stopped at 'deep.4gl', line number 7."), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Error number -6229.\nThe program ran out of frame space"), std::string::npos) << r.err;
}

// Integer recursion as a user runs it: fib(25), and a sum n + sum(n - 1)
// seventy thousand calls deep whose partial sums pass the INTEGER range
// near the top, so the result is a DECIMAL the deepest frames finish
// one instruction at a time after the faster form gave up.
TEST(QbxrunCalls, IntegerRecursionAndASumPastTheIntegerRange) {
  std::string code =
      " const int 70000\n methodref sum 1 1\n methodref fib 1 1\n"
      " function sum\n  npar 1\n  nret 1\n  local n 0\n  code\n   popArg 0\n   pushLoc 0\n   pushInt 1\n   oper Op2Lt\n"
      "   jpz more\n   pushInt 0\n   retAll 1\n  more:\n   pushLoc 0\n   pushLoc 0\n   pushInt 1\n   oper Op2Mi\n"
      "   call1 4\n   oper Op2Pl\n   retAll 1\n  end\n end\n"
      " function fib\n  npar 1\n  nret 1\n  local n 0\n  code\n   popArg 0\n   pushLoc 0\n   pushInt 2\n"
      "   oper Op2Lt\n   jpz rec\n   pushLoc 0\n   retAll 1\n  rec:\n   pushLoc 0\n   pushInt 1\n   oper Op2Mi\n"
      "   call1 5\n   pushLoc 0\n   pushInt 2\n   oper Op2Mi\n   call1 5\n   oper Op2Pl\n   retAll 1\n  end\n end\n"
      " function main\n  code\n   pushInt 25\n   call1 5\n   genList 1\n   call0 1\n"
      "   pushCon 4\n   call1 4\n   genList 1\n   call0 1\n   ret\n  end\n end\n";
  Result r = qbxrun(assemble("recsum", code));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "      75025\n           2450035000.0\n");
}

// A report run without any value has no operation for its report
// operation to read: the program stops with an internal error instead of
// reading below the frame.
TEST(QbxrunLimits, ReportOperationWithoutValuesStops) {
  std::string code = " methodref rep 0 0\n report rep\n  code\n   repSetOp\n   ret\n  end\n end\n"
                     " function main\n  code\n   callRep 4 0\n   ret\n  end\n end\n";
  Result r = qbxrun(assemble("repnone", code));
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("report operation without its values"), std::string::npos) << r.err;
}

// Code that would call a Java method as a p-code function, or name a local
// the function does not have, is refused when the module is read.
TEST(QbxrunLimits, UnsoundCodeIsRefusedAtLoad) {
  struct Case {
    const char* name;
    const char* code;
    const char* where;
  } cases[] = {
      {"javaref", " methodref run 0 0 java\n function main\n  code\n   pushFuRef 4\n   pop\n   ret\n  end\n end\n",
       "(function main, code offset 0)"},
      {"badlocal", " function main\n  code\n   pushInt 1\n   pushLoc 3\n   pop\n   pop\n   ret\n  end\n end\n",
       "(function main, code offset 3)"},
  };
  for (auto& c : cases) {
    Result r = qbxrun(assemble(c.name, c.code, true));
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.err.find("Error number -6204."), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(std::string("The module '") + c.name + " " + c.where + "' is corrupted or truncated."),
              std::string::npos)
        << c.name << ": " << r.err;
  }
}

// A method reference flagged Java whose module reference 4GL calls use too
// would bind a Java call to a 4GL module and call it without a Java VM: the
// module is refused when it is read, naming the reference, before anything
// runs. Both ways it was found: a program written so, and examples/loop with
// one byte (a reference's flags) changed.
TEST(QbxrunLimits, JavaFlagOnA4glModuleReferenceIsRefusedAtLoad) {
  std::string text =
      "module jflag\n modref \"<builtin>\"\n const string \"first\"\n const string \"second\"\n"
      " methodref rts_display 1 0 module 0\n methodref rts_display 1 0 module 0 java\n"
      " function main\n  code\n   pushCon 0\n   genList 1\n   call0 0\n   pushCon 1\n   genList 1\n   call0 1\n"
      "   ret\n  end\n end\nend\n";
  qbxasm::Bytes program = qbxasm::assemble(text);
  qbxasm::Bytes loop = qbxasm::assemble(qbxtest::readFile(QBX_TEST_SOURCE_DIR "/../examples/loop.qasm"));
  ASSERT_GT(loop.size(), 87u);
  ASSERT_EQ(loop[87], 0x00);
  loop[87] = 0xDA;
  struct Case {
    const char* name;
    const qbxasm::Bytes& bytes;
    const char* detail;
  } cases[] = {
      {"jflag", program, "method reference 1 is flagged Java but its module reference 0 also serves 4GL references"},
      {"loop", loop, "is flagged Java but its module reference"},
  };
  std::string dir = qbxtest::tempDir();
  for (const Case& c : cases) {
    std::string path = dir + "/" + c.name + ".42m";
    qbxtest::writeFile(path, std::string(c.bytes.begin(), c.bytes.end()));
    Result r = qbxrun(path);
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_NE(r.err.find("Error number -6204."), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.detail), std::string::npos) << c.name << ": " << r.err;
  }
}

}  // namespace

namespace {

// util errors stop a program without WHENEVER: a JSON parse error names the
// place in the text, a method on a NULL util.JSONObject raises -8083.
TEST(QbxrunUtil, JsonErrorsStopTheProgram) {
  struct Case {
    const char* name;
    const char* code;
    const char* err;
  } cases[] = {
      {"jsonbad", "   pushCon 0\n   pushLoc 1\n   call0 0\n",
       "Error number -8109.\nJSON parse error: at(1,5): Expected ']'\n"},
      {"jsonnull", "   pushLoc 0\n   call1 1\n   genList 1\n   call0 2\n",
       "Error number -8083.\nA method was called on a NULL object.\n"},
  };
  for (const Case& c : cases) {
    std::string text = std::string("module ") + c.name +
                       "\n extension util\n modref \"<builtin>\"\n modref \"util.JSON\"\n modref \"util.JSONObject\"\n"
                       " const string \"[1,2\"\n type object util.JSONObject\n type integer\n type array 0 1\n"
                       " methodref parse 2 0 module 1\n methodref getLength 1 1 module 2\n"
                       " methodref rts_display 1 0 module 0\n"
                       " function main\n  local o 0\n  local a 2\n  code\n   .line 2\n" +
                       c.code + "   ret\n  end\n end\nend\n";
    std::string path = qbxtest::tempDir() + "/" + c.name + ".42m";
    qbxasm::Bytes b = qbxasm::assemble(text);
    qbxtest::writeFile(path, std::string(b.begin(), b.end()));
    Result r = qbxrun(path);
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
  }
}

}  // namespace
