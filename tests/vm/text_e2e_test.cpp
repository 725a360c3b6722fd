// Text built-ins as users run them: programs written by qbxasm and run by qbxrun, checked by their
// DISPLAY output: LET with a comma list into CHAR and STRING targets, SFMT, USING, string methods,
// LIKE and MATCHES, ASCII and ORD, and the stop on a bad SFMT placeholder.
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

Result run(const std::string& name, const std::string& text) {
  static const std::string dir = qbxtest::tempDir();
  std::string module = dir + "/" + name + ".42m";
  qbxasm::Bytes b = qbxasm::assemble(text);
  qbxtest::writeFile(module, std::string(b.begin(), b.end()));
  std::string out = module + ".out", err = module + ".err";
  std::string cmd = "env DBDATE=MDY4/ DBMONEY=. " QBX_TEST_QBXDIR "/bin/qbxrun " + module + " >" + out + " 2>" + err;
  int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, qbxtest::readFile(out), qbxtest::readFile(err)};
}

// DEFINE c CHAR(4), s STRING, d DATE, c10 CHAR(10)
// LET c = "abc", "def"                       DISPLAY "[", c, "]"
// LET d = "01/02/2025"
// LET s = "n=", 7, " on ", d, NULL           DISPLAY "[", s, "]"    (NULL, a SMALLINT, keeps its width)
// LET c10 = "x", NULL, "y"                   DISPLAY "[", c10, "]"
// DISPLAY SFMT("%1 of %2", 3, 10)
// DISPLAY 1234.5 USING "#,###.##"
// DISPLAY "héllo".getLength(), "|", "héllo".subString(2, 3), "|", "  a b ".trim(), "|"
// DISPLAY "50%" LIKE "50!%" ESCAPE "!", "foo".replaceAll("o", "0"), ASCII(65), ORD("abc")
// DISPLAY "b" MATCHES "[a-c]", "héllo".getIndexOf("l", 1), "Ab".equalsIgnoreCase("aB")
const char kProgram[] = R"(module textfmt
 modref "<builtin>"
 modref "base.String"
 const string "abc"
 const string "def"
 const string "["
 const string "]"
 const string "n="
 const string " on "
 const string "01/02/2025"
 const string "%1 of %2"
 const string "#,###.##"
 const decimal "1234.5"
 const string "h\xc3\xa9llo"
 const string "  a b "
 const string "50%"
 const string "50!%"
 const string "!"
 const string "foo"
 const string "o"
 const string "0"
 const string "|"
 const string "x"
 const string "y"
 const string "b"
 const string "[a-c]"
 const string "l"
 const string "Ab"
 const string "aB"
 type char 4
 type string
 type date
 type char 10
 methodref rts_display 1 0 module 0
 methodref rts_doCat 2 0 module 0
 methodref rts_sfmt 2 1 module 0
 methodref rts_using 2 1 module 0
 methodref getLength 1 1 module 1
 methodref subString 3 1 module 1
 methodref trim 1 1 module 1
 methodref rts_likeEsc 3 1 module 0
 methodref replaceAll 3 1 module 1
 methodref rts_ascii 1 1 module 0
 methodref rts_ord 1 1 module 0
 methodref rts_matches 2 1 module 0
 methodref getIndexOf 3 1 module 1
 methodref equalsIgnoreCase 2 1 module 1
 function main
  local c 0
  local s 1
  local d 2
  local c10 3
  code
   .line 2
   pushLoc 0
   pushCon 0
   pushCon 1
   genList 2
   call0 1
   pushCon 2
   pushLoc 0
   pushCon 3
   genList 3
   call0 0
   .line 3
   pushLoc 2
   pushCon 6
   assF
   .line 4
   pushLoc 1
   pushCon 4
   pushInt 7
   pushCon 5
   pushLoc 2
   pushNull
   genList 5
   call0 1
   pushCon 2
   pushLoc 1
   pushCon 3
   genList 3
   call0 0
   .line 5
   pushLoc 3
   pushCon 19
   pushNull
   pushCon 20
   genList 3
   call0 1
   pushCon 2
   pushLoc 3
   pushCon 3
   genList 3
   call0 0
   .line 6
   pushCon 7
   pushInt 3
   pushInt 10
   genList 2
   call1 2
   genList 1
   call0 0
   .line 7
   pushCon 9
   pushCon 8
   call1 3
   genList 1
   call0 0
   .line 8
   pushCon 10
   call1 4
   pushCon 18
   pushCon 10
   pushInt 2
   pushInt 3
   call1 5
   pushCon 18
   pushCon 11
   call1 6
   pushCon 18
   genList 6
   call0 0
   .line 9
   pushCon 12
   pushCon 13
   pushCon 14
   call1 7
   pushCon 15
   pushCon 16
   pushCon 17
   call1 8
   pushInt 65
   call1 9
   pushCon 0
   call1 10
   genList 4
   call0 0
   .line 10
   pushCon 21
   pushCon 22
   call1 11
   pushCon 10
   pushCon 23
   pushInt 1
   call1 12
   pushCon 24
   pushCon 25
   call1 13
   genList 3
   call0 0
   ret
  end
 end
end
)";

TEST(TextBuiltinsE2E, ProgramDisplaysFormattedText) {
  Result r = run("textfmt", kProgram);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "[abcd]\n"
            "[n=          7 on 01/02/2025      ]\n"
            "[x      y  ]\n"
            "3 of 10\n"
            "1,234.50\n"
            "          5|\xc3\xa9l|a b|\n"
            "     1f00A         97\n"
            "     1          3          1\n");
}

// DISPLAY SFMT("%3", 1): the placeholder has no value, the program stops with -8017.
TEST(TextBuiltinsE2E, SfmtPlaceholderOutOfRangeStopsTheProgram) {
  Result r = run("sfmterr", R"(module sfmterr
 modref "<builtin>"
 const string "%3"
 methodref rts_display 1 0 module 0
 methodref rts_sfmt 2 1 module 0
 function main
  code
   .line 2
   pushCon 0
   pushInt 1
   genList 1
   call1 1
   genList 1
   call0 0
   ret
  end
 end
end
)");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("-8017"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("The SFMT placeholder number 3 is out of range."), std::string::npos) << r.err;
}

}  // namespace
