// The C extension interface as an extension uses it: a program run by qbxrun
// calls the natives of tests/vmext/capiext, which read their arguments, push
// results and call back into the program through the interface alone.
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

Result qbxrun(const std::string& module) {
  std::string base = QBX_TEST_BINARY_DIR "/tests/capi_e2e." + std::to_string(getpid());
  std::string out = base + ".out", err = base + ".err";
  std::string cmd = "env QBXLDPATH=" QBX_TEST_BINARY_DIR "/tests/vmext DBDATE=Y4MD- DBMONEY=. " QBX_TEST_QBXDIR
                    "/bin/qbxrun " + module + " >" + out + " 2>" + err;
  int raw = std::system(cmd.c_str());
  Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, qbxtest::readFile(out), qbxtest::readFile(err)};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

// main: cx_peek(5, "ab"); cx_check(cx_results()); DISPLAY cx_call(4)
//       LET c = "abc"  LET v = ten times U+00E9 (two bytes each)  CALL cx_lengths(c, v)
//       with the module variables DEFINE c CHAR(3), v VARCHAR(10)
// add2(a, b) RETURNS a * 10 + b, called by name from cx_call.
const char kProgram[] = R"(module capi
 extension capiext
 modref "<builtin>"
 const string "ab"
 const string "abc"
 const string "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
 type integer
 type char 3
 type varchar 10
 modvar c 1
 modvar v 2
 methodref cx_peek 2 0
 methodref cx_results 0 13
 methodref cx_check 13 0
 methodref cx_call 1 1
 methodref rts_display 1 0 module 0
 methodref cx_lengths 2 0
 function add2
  npar 2
  nret 1
  local a 0
  local b 0
  code
   popArg 1
   popArg 0
   pushLoc 0
   pushInt 10
   oper Op2Mu
   pushLoc 1
   oper Op2Pl
   retAll 1
  end
 end
 function main
  code
   pushInt 5
   pushCon 0
   call0 0
   callN 1
   call0 2
   pushInt 4
   call1 3
   genList 1
   call0 4
   pushMod 0
   pushCon 1
   assF
   pushMod 1
   pushCon 2
   assF
   pushMod 0
   pushMod 1
   call0 5
   ret
  end
 end
end
)";

TEST(CExtensionInterface, EveryFunctionFromAProgram) {
  std::string dir = qbxtest::tempDir();
  qbxasm::Bytes b = qbxasm::assemble(kProgram);
  qbxtest::writeFile(dir + "/capi.42m", std::string(b.begin(), b.end()));
  Result r = qbxrun(dir + "/capi.42m");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            // cx_peek: the arguments in place, then values it pushed itself.
            "top STRING precision 2 size 3 null 0\n"
            "chars 'a' 'ab'\n"
            "below INTEGER 5 precision 4 size 12 null 0\n"
            "popped 'ab' 5\n"
            "null int 1, empty text null 1, STRING '3'\n"
            "short 4464 float 1.5 double -2.25\n"
            "decimal DECIMAL(10,2) precision 2562, money MONEY(8,3) precision 2051\n"
            "peeked decimal 123.456\n"
            "popMInt -2147483648 status 0\n"
            "varchar 'xy' quote ''\n"
            "money(8,1) 123.50 status 0\n"
            "decimal(5,2) 123.46 status 0\n"
            "double -2.25 float 1.5 short 4464 status 0\n"
            "nulls -2147483648 1 1 -32768 1\n"
            "BYTE null 0 size 5 locator type 11 size 2 bytes 4a 4b\n"
            // cx_check: the results of cx_results after the program passed them on.
            "varchar '' quote 'quoted   '\n"
            "money 9.99 decimal -1.25\n"
            "interval   12 03:04:05 datetime 2024-02-29 12:34\n"
            "date 45350 2024-02-29\n"
            "double 1e+10 float 0.5 bigint 1099511627776 short 3 int -2 1\n"
            // cx_call: add2(4, 7) by name, its result plus 1 displayed by the program.
            "add2 gave 1 result(s): 47\n"
            "         48\n"
            // cx_lengths: declared lengths in bytes (the library runs with
            // character length semantics, four bytes a character), the
            // values whole.
            "CHAR(3) precision 12, VARCHAR(10) precision 40 '\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
            "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9' 'abc'\n");
}

}  // namespace
