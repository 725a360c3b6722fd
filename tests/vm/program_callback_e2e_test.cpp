// Program code the runtime calls (a WHENEVER CALL handler, the terminate
// function), in programs run by qbxrun: what the code returns goes nowhere and
// the parameters it declares get NULL, so the statement it came between finds
// the value stack as it left it, however often it runs.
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

Result run(const std::string& text, const std::string& env = "") {
  static const std::string dir = qbxtest::tempDir();
  static int serial = 0;
  std::string base = dir + "/p" + std::to_string(serial++);
  qbxasm::Bytes b = qbxasm::assemble(text);
  qbxtest::writeFile(base + ".42m", std::string(b.begin(), b.end()));
  std::string cmd = "cd " + dir + " && env " + env + " " QBX_TEST_QBXDIR "/bin/qbxrun " + base + ".42m >" + base +
                    ".out 2>" + base + ".err";
  int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, qbxtest::readFile(base + ".out"), qbxtest::readFile(base + ".err")};
}

// The body of h: DISPLAY "handler" and its parameters, then RETURN nret
// values (42, 43, 44).
std::string handler(int npar, int nret) {
  std::string f = "  function h\n   npar " + std::to_string(npar) + "\n   nret " + std::to_string(nret) + "\n";
  for (int i = 0; i < npar; i++) f += "   local p" + std::to_string(i) + " 0\n";
  f += "   code\n";
  for (int i = npar - 1; i >= 0; i--) f += "    popArg " + std::to_string(i) + "\n";
  f += "    pushCon 3\n";
  for (int i = 0; i < npar; i++) f += "    pushLoc " + std::to_string(i) + "\n";
  f += "    genList " + std::to_string(1 + npar) + "\n    call0 0\n";
  for (int i = 0; i < nret; i++) f += "    pushInt " + std::to_string(42 + i) + "\n";
  f += nret ? "    retAll " + std::to_string(nret) + "\n" : "    ret\n";
  return f + "   end\n  end\n";
}

// MAIN: DISPLAY "a=", <value>, " b"  DISPLAY "after", with h called in the
// middle of the DISPLAY's values: by WHENEVER ANY ERROR CALL h around 1/0, or
// as the terminate function (OPTIONS ON TERMINATE SIGNAL CALL h) of the
// SIGTERM that the function sig, the value, sends its own process.
std::string displayProgram(bool terminate, int npar, int nret) {
  std::string value = terminate ? "      call1 4\n" : "      pushInt 1\n      pushInt 0\n      oper Op2Di\n";
  return R"(module cb
  modref "<builtin>"
  const string "a="
  const string " b"
  const string "after"
  const string "handler"
  const string "kill -TERM $PPID"
  const string "h"
  type integer
  methodref rts_display 1 0 module 0
  methodref h )" + std::to_string(terminate ? 0 : npar) + " " + std::to_string(terminate ? 0 : nret) + R"(
  methodref rts_run 2 0 module 0
  methodref rts_optionsSet 1 0 module 0
  methodref sig 0 1
  function main
    code
)" + (terminate ? "      pushInt 21\n      pushCon 5\n      genList 2\n      call0 3\n" : "") +
         R"(    start:
      pushCon 0
)" + value + R"(      pushCon 1
      genList 3
      call0 0
      pushCon 2
      genList 1
      call0 0
      ret
    end
)" + (terminate ? "" : "    catch start 3 2 1\n") + R"(  end
  function sig
    nret 1
    code
      pushCon 4
      pushInt 0
      call0 2
      pushInt 7
      retAll 1
    end
  end
)" + handler(npar, nret) + "end\n";
}

TEST(ProgramCallback, WhatTheHandlerAndTheTerminateFunctionReturnGoesNowhere) {
  for (bool terminate : {false, true})
    for (int npar : {0, 2})
      for (int nret : {0, 1, 3}) {
        SCOPED_TRACE((terminate ? "terminate function, " : "WHENEVER CALL, ") + std::to_string(npar) +
                     " parameters, " + std::to_string(nret) + " results");
        Result r = run(displayProgram(terminate, npar, nret));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The parameters are NULL (shown blank); the DISPLAY shows its own three values.
        std::string shown = "handler" + std::string(npar ? std::string(npar * 11, ' ') : "") + "\n";
        std::string value = terminate ? "          7" : "                    0.0";
        EXPECT_EQ(r.out, shown + "a=" + value + " b\nafter\n");
      }
}

// LET x = 1/0 300,000 times under WHENEVER ANY ERROR CALL h, h returning a
// value: the value stack stays as it was, so the resident memory (read from
// /proc by the program itself after 100,000 errors and at the end) does not
// grow, where a cell per error would add some 40 MB. The sanitizers' quarantine
// of freed memory is turned off for the run: it would grow as well.
TEST(ProgramCallback, AHandlerCalledAgainAndAgainKeepsTheMemoryFlat) {
  const char* text = R"(module loop
  modref "<builtin>"
  const string "grep VmRSS /proc/$PPID/status"
  const string "handled"
  type integer
  type float
  methodref rts_display 1 0 module 0
  methodref h 0 1
  methodref rts_run 2 0 module 0
  function main
    local i 0
    local x 1
    code
      pushLoc 0
      pushInt 0
      assF
    loop:
      pushLoc 0
      pushInt 3000
      pushInt 100
      oper Op2Mu
      oper Op2Lt
      jpz out
      pushLoc 0
      pushLoc 0
      pushInt 1
      oper Op2Pl
      assF
      pushLoc 0
      pushInt 1000
      pushInt 100
      oper Op2Mu
      oper Op2Eq
      jpz risky
      pushCon 0
      pushInt 0
      call0 2
    risky:
      pushLoc 1
      pushInt 1
      pushInt 0
      oper Op2Di
      assF
      goto loop
    out:
      pushCon 1
      pushLoc 0
      genList 2
      call0 0
      pushCon 0
      pushInt 0
      call0 2
      ret
    end
    catch risky 3 2 1
  end
  function h
    nret 1
    code
      pushInt 42
      retAll 1
    end
  end
end
)";
  const char* asan = std::getenv("ASAN_OPTIONS");
  Result r = run(text, std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                           "quarantine_size_mb=0");
  ASSERT_EQ(r.status, 0) << r.err;
  long first = -1, last = -1;
  size_t at = r.out.find("VmRSS:"), again = r.out.find("VmRSS:", at + 1);
  ASSERT_NE(again, std::string::npos) << r.out;
  ASSERT_EQ(std::sscanf(r.out.c_str() + at, "VmRSS: %ld kB", &first), 1);
  ASSERT_EQ(std::sscanf(r.out.c_str() + again, "VmRSS: %ld kB", &last), 1);
  EXPECT_NE(r.out.find("handled     300000\n"), std::string::npos) << r.out;
  EXPECT_LT(last - first, 20 * 1024) << r.out;
}

// WHENEVER ERROR CALL h, h returning 3 values, around a failing SQL statement
// in MAIN and in a REPORT's ON EVERY ROW: every row is printed, FINISH is
// reached, MAIN returns.
TEST(ProgramCallback, AHandlerOfThreeResultsInsideAReportRow) {
  const char* text = R"(module rep
  modref "<builtin>"
  const string "done"
  const string "bogus statement"
  const string "handler"
  const string "row "
  type integer
  type object base.Report
  modvar rep 1
  methodref rts_reportSelect 1 0 module 0
  methodref rts_reportRegisterParameter 1 0 module 0
  methodref rts_reportPrint 1 0 module 0
  methodref rts_reportFlush 0 0 module 0
  methodref rts_display 1 0 module 0
  methodref r 0 0
  methodref h 0 3
  methodref rts_sql_execute 1 0 module 0
  function main
    local i 0
    code
    start:
      pushCon 1
      call0 7
      pushInt 2
      callRep 5 1
      pushLoc 0
      pushInt 0
      assF
    loop:
      pushLoc 0
      pushInt 6
      oper Op2Lt
      jpz out
      pushLoc 0
      pushLoc 0
      pushInt 1
      oper Op2Pl
      assF
      pushInt 0
      pushLoc 0
      callRep 5 2
      goto loop
    out:
      pushInt 1
      callRep 5 1
      pushCon 0
      genList 1
      call0 4
      ret
    end
    catch start 2 2 6
  end
  report r
    local v 0
    code
    start:
      pushMod 0
      call0 0
      repSetOp
      jpe 9 ev9
      jpe 8 ev8
      jpe 15 ev15
      ret
    ev9:
      pushLoc 0
      genList 1
      call0 1
      ret
    ev8:
      ret
    ev15:
      pushCon 1
      call0 7
      pushCon 3
      call0 2
      pushLoc 0
      call0 2
      call0 3
      ret
    end
    catch start 2 2 6
  end
  function h
    nret 3
    code
      pushCon 2
      genList 1
      call0 4
      pushInt 1
      pushInt 2
      pushInt 3
      retAll 3
    end
  end
end
)";
  Result r = run(text);
  EXPECT_EQ(r.status, 0) << r.err;
  size_t n = 0;
  for (size_t at = 0; (at = r.out.find("row ", at)) != std::string::npos; at += 4) n++;
  EXPECT_EQ(n, 6u) << r.out;
  EXPECT_EQ(r.out.rfind("done\n"), r.out.size() - 5) << r.out;
  // MAIN's failure, then one per row.
  EXPECT_EQ(r.out.substr(0, 8), "handler\n") << r.out;
  n = 0;
  for (size_t at = 0; (at = r.out.find("handler\n", at)) != std::string::npos; at += 8) n++;
  EXPECT_EQ(n, 7u) << r.out;
}

}  // namespace
