// The line-mode debugger as users drive it: `qbxrun -d` fed a command script on
// standard input, on programs with line tables, local scopes and their sources.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qbxasm.h"
#include "support.h"

namespace {

// MAIN calls add twice and ends with EXIT PROGRAM 3; never() is never called.
const char kProgSource[] = R"(MAIN
  DEFINE i INTEGER
  LET i = 1
  LET i = add(i, 2)
  LET g = add(i, 10)
  DISPLAY i, g
  IF g > 100 THEN CALL never() END IF
  EXIT PROGRAM 3
END MAIN

FUNCTION add(x, y)
  DEFINE s INTEGER
  LET s = x + y
  RETURN s
END FUNCTION

FUNCTION never()
  DISPLAY "never"
END FUNCTION
)";

const char kProg[] = R"(module prog
  modref "<builtin>"
  buildno "1"
  const string "never"
  type integer
  modvar g 0
  methodref rts_display 1 0 module 0
  methodref add 2 1
  methodref never 0 0
  methodref rts_exitProgram 1 0 module 0
  function main
    local i 0
    code
      .line 1
      .line 3
      pushLoc 0
      pushInt 1
      assF
      .line 4
      pushLoc 0
      pushLoc 0
      pushInt 2
      call1 1
      assF
      .line 5
      pushMod 0
      pushLoc 0
      pushInt 10
      call1 1
      assF
      .line 6
      pushLoc 0
      pushMod 0
      genList 2
      call0 0
      .line 7
      pushMod 0
      pushInt 100
      oper Op2Gt
      jpz skip
      call0 2
    skip:
      .line 8
      pushInt 3
      call0 3
      .line 9
      ret
    end
  end
  function add
    npar 2
    nret 1
    local x 0
    local y 0
    local s 0 pair 12 14
    code
      .line 11
      popArg 1
      popArg 0
      .line 13
      pushLoc 2
      pushLoc 0
      pushLoc 1
      oper Op2Pl
      assF
      .line 14
      pushLoc 2
      retAll 1
    end
  end
  function never
    code
      .line 17
      .line 18
      pushCon 0
      genList 1
      call0 0
      .line 19
      ret
    end
  end
end
)";

// Module variables of many types; line 6 writes past the end of a static array.
const char kValsSource[] = R"(MAIN
  DEFINE z INTEGER
  INITIALIZE n TO NULL
  LET c = "ab"
  DISPLAY "set"
  LET arr[6] = 1
  DISPLAY "not reached"
END MAIN

FUNCTION pair()
  RETURN 1, 2
END FUNCTION
)";

const char kVals[] = R"(module vals
  modref "<builtin>"
  buildno "1"
  const string "ab"
  const string "set"
  const string "not reached"
  type integer
  type char 10
  type varchar 10
  type array 5 0
  type record 0 a 2 b
  type dictionary 0
  type char 2
  type record 0 p 6 q
  type record 0 k 7 inner
  type array 0 0
  modvar c 1
  modvar n 0
  modvar arr 3
  modvar rec 4
  modvar is 0
  modvar null 0
  modvar d 5
  modvar v 2
  modvar nest 8
  modvar da 9
  methodref rts_display 1 0 module 0
  function main
    local z 0
    code
      .line 1
      .line 3
      pushMod 1
      pushNull
      assF
      .line 4
      pushMod 0
      pushCon 0
      assF
      .line 5
      pushCon 1
      genList 1
      call0 0
      .line 6
      pushMod 2
      pushInt 6
      arrSub
      pushInt 1
      assF
      .line 7
      pushCon 2
      genList 1
      call0 0
      .line 8
      ret
    end
  end
  function pair
    nret 2
    code
      .line 10
      .line 11
      pushInt 1
      pushInt 2
      retAll 2
    end
  end
end
)";

// DISPLAY num_args(), arg_val(1), arg_val(2)
const char kArgs[] = R"(module args
  modref "<builtin>"
  methodref rts_display 1 0 module 0
  methodref num_args 0 1 module 0
  methodref arg_val 1 1 module 0
  function main
    code
      .line 1
      .line 2
      call1 1
      pushInt 1
      call1 2
      pushInt 2
      call1 2
      genList 3
      call0 0
      .line 3
      ret
    end
  end
end
)";

// What one debugger run leaves behind for a test to check. Standard error is not part of it: it
// goes to session.err in the fixture directory.
struct Session {
  // The exit code of the shell command, or -1 when the shell did not end by a normal exit.
  int status;
  // Standard output of the debugger and of the debugged program together, in the order they
  // reached the file. The commands themselves are not in it, since input from a file is not
  // echoed.
  std::string out;
};

// Gives each test a directory with the three modules and runs debugger sessions in it. A test may
// add files of its own before calling debug(), as the one for sourced commands does, and may read
// files the session wrote afterwards.
class Qdb : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture object and calls this before each test, so the modules are
  // assembled and written again for each one.
  void SetUp() override {
    dir_ = qbxtest::tempDir();
    add("prog", kProg, kProgSource);
    add("vals", kVals, kValsSource);
    // This module gets no source file. Its test looks only at the exit messages and the redirected
    // output, so no source line is needed.
    add("args", kArgs, nullptr);
  }

  // Writes name.42m from the assembly text and, if source is not null, name.4gl beside it. The
  // base name has to be the module name in the assembly, as the expected transcripts show prog.4gl
  // and vals.4gl.
  void add(const std::string& name, const char* qasm, const char* source) {
    // The source first: the debugger hides a source newer than its module,
    // and the two writes may fall in different seconds.
    if (source) qbxtest::writeFile(dir_ + "/" + name + ".4gl", source);
    qbxasm::Bytes b = qbxasm::assemble(qasm);
    // The string is built from an iterator range, so zero bytes inside the module are kept.
    // Building it from a plain character pointer would stop at the first one.
    qbxtest::writeFile(dir_ + "/" + name + ".42m", std::string(b.begin(), b.end()));
  }

  // Runs `qbxrun -d module` in the fixture directory with the script as input.
  Session debug(const std::string& module, const std::string& script, const std::string& args = "") {
    // The script is passed on exactly as given, so each command in it needs its own newline. An
    // empty line counts as a command too.
    qbxtest::writeFile(dir_ + "/script", script);
    // The cd lets the module, the script and names inside commands, such as cmds or run.out, be
    // plain relative names. It also keeps the temporary path out of the expected texts. args lands
    // before the redirections and is split by the shell like any other command line.
    std::string cmd = "cd " + dir_ + " && " QBX_TEST_QBXDIR "/bin/qbxrun -d " + module + ".42m " + args +
                      " <script >session.out 2>session.err";
    // system() returns a wait status, not an exit code, so it has to be decoded before use. If
    // system() itself fails with -1, WIFEXITED is false and the status also becomes -1.
    int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, qbxtest::readFile(dir_ + "/session.out")};
  }

  // Set in SetUp() and used without a trailing slash, so paths are built as dir_ + "/name".
  std::string dir_;
};

// A transcript of prompts and answers, one answer per command.
std::string transcript(const std::vector<std::string>& answers) {
  // A command that prints nothing still needs an empty string here, which puts two prompts side by
  // side. The number of answers must therefore equal the number of commands in the script,
  // counting the closing quit, whose answer is empty.
  std::string s;
  for (const std::string& a : answers) s += "(qbxdb) " + a;
  return s;
}

TEST_F(Qdb, BreakpointsHitCountsAndRerunWithFreshGlobals) {
  Session s = debug("prog",
                    "b 13\nbreak add\ntbreak 6\ninfo breakpoints\nrun\nc\nc\nc\nc\ninfo breakpoints\n"
                    "delete 1\nrun\nprint g\ninfo breakpoints\nquit\n");
  EXPECT_EQ(s.out,
            transcript({
                "Breakpoint 1 at 0x00000000: file prog.4gl, line 13.\n",
                "Note Breakpoint 1 also set at pc 0x00000000.\nBreakpoint 2 at 0x00000000: file prog.4gl, line 13.\n",
                "Breakpoint 3 at 0x00000000: file prog.4gl, line 6.\n",
                "Num Type           Disp Enb Address    What\n"
                "1   breakpoint     keep y   0x00000000 in add at prog.4gl:13\n"
                "2   breakpoint     keep y   0x00000000 in add at prog.4gl:13\n"
                "3   breakpoint     del  y   0x00000000 in main at prog.4gl:6\n",
                "Breakpoint 1, add() at prog.4gl:13\n13\t  LET s = x + y\n",
                "Continuing.\nBreakpoint 1, add() at prog.4gl:13\n13\t  LET s = x + y\n",
                // The temporary breakpoint stops once, without the prefix, and is gone.
                "Continuing.\nmain() at prog.4gl:6\n6\t  DISPLAY i, g\n",
                // EXIT PROGRAM comes back to the debugger instead of ending the process.
                "Continuing.\n          3         13\nProgram exited normally.\n",
                "The program is not being run.\n",
                "Num Type           Disp Enb Address    What\n"
                "1   breakpoint     keep y   0x00000000 in add at prog.4gl:13\n"
                "\tbreakpoint already hit 2 time\n"
                "2   breakpoint     keep y   0x00000000 in add at prog.4gl:13\n"
                "\tbreakpoint already hit 2 time\n",
                "",
                // Breakpoint 2 still stops: the opcode stayed planted for it.
                "Breakpoint 2, add() at prog.4gl:13\n13\t  LET s = x + y\n",
                "$1 = 0\n",
                "Num Type           Disp Enb Address    What\n"
                "2   breakpoint     keep y   0x00000000 in add at prog.4gl:13\n"
                "\tbreakpoint already hit 1 time\n",
                "",
            }));
}

TEST_F(Qdb, SteppingFramesAndListing) {
  Session s = debug("prog",
                    "b 3\nrun\nlist\nlist\nstep\nstep\nbt\nup\nup\ndown\ndown\nframe 1\nframe 0\nfinish\nnext\n\n"
                    "until 8\ninfo program\nquit\n");
  EXPECT_EQ(s.out, transcript({
                       "Breakpoint 1 at 0x00000000: file prog.4gl, line 3.\n",
                       "Breakpoint 1, main() at prog.4gl:3\n3\t  LET i = 1\n",
                       "1\tMAIN\n2\t  DEFINE i INTEGER\n3\t  LET i = 1\n4\t  LET i = add(i, 2)\n"
                       "5\t  LET g = add(i, 10)\n6\t  DISPLAY i, g\n7\t  IF g > 100 THEN CALL never() END IF\n"
                       "8\t  EXIT PROGRAM 3\n9\tEND MAIN\n10\t\n",
                       "11\tFUNCTION add(x, y)\n12\t  DEFINE s INTEGER\n13\t  LET s = x + y\n14\t  RETURN s\n"
                       "15\tEND FUNCTION\n16\t\n17\tFUNCTION never()\n18\t  DISPLAY \"never\"\n19\tEND FUNCTION\n",
                       "4\t  LET i = add(i, 2)\n",
                       "add() at prog.4gl:13\n13\t  LET s = x + y\n",
                       "#0 add() at prog.4gl:13\n#1 main() at prog.4gl:4\n",
                       "#1 main() at prog.4gl:4\n4\t  LET i = add(i, 2)\n",
                       "Initial frame selected; you cannot go up.\n",
                       "#0 add() at prog.4gl:13\n13\t  LET s = x + y\n",
                       "Bottom (i.e., innermost) frame selected; you cannot go down.\n",
                       "#1 main() at prog.4gl:4\n4\t  LET i = add(i, 2)\n",
                       "#0 add() at prog.4gl:13\n13\t  LET s = x + y\n",
                       "Run till exit add() at prog.4gl:13\nValue returned is $1 = 3\nmain() at prog.4gl:5\n"
                       "5\t  LET g = add(i, 10)\n",
                       // next runs the call without stopping in it; an empty line repeats it.
                       "6\t  DISPLAY i, g\n",
                       "          3         13\n7\t  IF g > 100 THEN CALL never() END IF\n",
                       "main() at prog.4gl:8\n8\t  EXIT PROGRAM 3\n",
                       "Program stopped at ...\nIt stopped at breakpoint 2.\n",
                       "",
                   }));
}

TEST_F(Qdb, WatchpointOnALocalTakesAFreshOldValueInEachCall) {
  Session s = debug("prog", "break add\nrun\nwatch s\ndelete 1\nc\nc\nc\ninfo breakpoints\nquit\n");
  EXPECT_EQ(s.out, transcript({
                       "Breakpoint 1 at 0x00000000: file prog.4gl, line 13.\n",
                       "Breakpoint 1, add() at prog.4gl:13\n13\t  LET s = x + y\n",
                       "Watchpoint 2: s\n",
                       "",
                       "Continuing.\nWatchpoint 2: s\n\nOld value = 0\nNew value = 3\nadd() at prog.4gl:14\n"
                       "14\t  RETURN s\n",
                       // The second call starts from its own 0, not from the 3 of the first.
                       "Continuing.\nWatchpoint 2: s\n\nOld value = 0\nNew value = 13\nadd() at prog.4gl:14\n"
                       "14\t  RETURN s\n",
                       "Continuing.\n          3         13\nProgram exited normally.\n",
                       "Num Type           Disp Enb Address    What\n"
                       "2   watchpoint     keep y             s\n\tbreakpoint already hit 2 time\n",
                       "",
                   }));
}

TEST_F(Qdb, FatalErrorEndsTheRunButNotTheDebugger) {
  Session s = debug("vals", "run\nbt\ninfo program\nc\nstep\nrun\nquit\n");
  const std::string report =
      "set\nFatal error -1326\nAn array variable was referenced outside of its dimensions.\n"
      "Program exited with code 1\n6\t  LET arr[6] = 1\n";
  EXPECT_EQ(s.out, transcript({
                       report,
                       "#0 main() at vals.4gl:6\n",
                       "Program stopped at ...\nIt stopped after runtime error -1326.\n",
                       "The program is not being run.\n",
                       "The program is not being run.\n",
                       report,
                       "",
                   }));
  // Quitting after a fatal error keeps the run's exit status.
  EXPECT_EQ(s.status, 1);
}

// Each command of one session with the answer it must give, in order.
struct Exchange {
  // Without the newline, which is added when the script is built.
  const char* command;
  // The exact text up to the next prompt, including its newline if it has one. The answer to
  // output 42 has none, so the next prompt follows on the same line.
  const char* answer;
};

TEST_F(Qdb, ExpressionsAndValues) {
  // One term plus the 599 added by the loop makes 600 terms, so the expected value is 600. The
  // length checks that a long chain of operators is accepted.
  std::string longSum = "1";
  for (int i = 1; i < 600; i++) longSum += " + 1";
  // Kept in a named variable because the table below stores only the pointer from c_str(), which
  // must stay valid until the script has been built.
  const std::string longCommand = "print " + longSum;
  // The order matters. Values set by earlier entries are read by later ones, and each printed
  // value takes the next $ number while a failed print takes none: after $8 two errors follow, and
  // arr[1] is then $9. Adding an entry that prints a value means renumbering the ones after it.
  const Exchange session[] = {
      {"break 5", "Breakpoint 1 at 0x00000000: file vals.4gl, line 5.\n"},
      {"run", "Breakpoint 1, main() at vals.4gl:5\n5\t  DISPLAY \"set\"\n"},
      // CHAR loses its trailing blanks; a NULL INTEGER.
      {"print c", "$1 = \"ab\"\n"},
      {"print n", "$2 = (null)\n"},
      {"set variable arr[1] = 1", ""},
      {"set variable arr[2] = 2", ""},
      {"set variable arr[3] = 3", ""},
      {"set variable arr[4] = 4", ""},
      {"set variable arr[5] = 5", ""},
      {"print arr", "$3 = {1, 2, 3, 4, 5}\n"},
      {"set print elements 2", ""},
      {"print arr", "$4 = {1, 2...}\n"},
      {"set print elements 0", ""},
      {"set variable rec.a = 1", ""},
      {"set variable rec.b = \"x\"", ""},
      {"print rec", "$5 = {a = 1, b = \"x\"}\n"},
      {"call pair()", "$6 =  { 1 , 2 }\n"},
      {"ptype nest",
       "type = RECORD\n    k INTEGER,\n    inner RECORD\n        p INTEGER,\n        q CHAR(2)\n    END RECORD\n"
       "END RECORD\n"},
      {"whatis rec.b", "type = VARCHAR(10)\n"},
      {"whatis 1 + 2", "The expression '1 + 2' is not a variable.\n"},
      {"undisplay 7", "warning: bad display number at or near '7'.\n"},
      {"display c", "1: c = \"ab\"\n"},
      {"info display", "Auto-display expressions now in effect:\nNum Enb Expression\n1:   y  c\n"},
      // Keywords only where the grammar takes them: is is a variable, null is NULL.
      {"print is + 1", "$7 = 1\n"},
      {"print null", "$8 = (null)\n"},
      {"print rec.zz", "No symbol \"rec.zz\" in current context.\n"},
      {"print arr[0]", "An execution error in expression: \n"
                       "An array variable was referenced outside of its dimensions.\n"},
      {"print arr[1]", "$9 = 1\n"},
      {"print arr[1, 2]", "Wrong number of subscripts for array \"arr\".\n"},
      {"print nosuch", "No symbol \"nosuch\" in current context.\n"},
      {"print n[1]", "Symbol \"n\" is not an array.\n"},
      {"set variable v = \"hello\"", ""},
      {"print v[2,4]", "$10 = \"ell\"\n"},
      {"print v[1,2,3]", "Symbol \"v\" is not an array.\n"},
      {"set variable d[\"k\"] = 5", ""},
      {"print d[\"k\"] + 1", "$11 = 6\n"},
      {"print d", "$12 = {{key = \"k\", value = 5}}\n"},
      {"print c <> \"ab\"", "$13 = 0\n"},
      {"print 1 != 2", "A parse error in expression, near `!'.\n"},
      {"print n == 1", "$14 = (null)\n"},
      {"print c = \"ab\"", "$15 = 1\n"},
      // Precedence and association.
      {"print NOT 1 = 2", "$16 = 1\n"},
      {"print - 2 * 3", "$17 = -6\n"},
      {"print - 2 + 3", "$18 = 1\n"},
      {"print 1 + n IS NULL", "$19 = 2\n"},
      {"print 3 < 2 < 1", "$20 = 1\n"},
      {"print 2 - 1 - 1", "$21 = 0\n"},
      {"print TRUE AND FALSE OR TRUE", "$22 = 1\n"},
      {"print (1 + 2) * 3", "$23 = 9\n"},
      {"print \"a\tb\"", "$24 = \"a\\tb\"\n"},
      {longCommand.c_str(), "$25 = 600\n"},
      {"output 42", "42"},
      {"print", "The history is empty.\n"},
      {"call", "The history is empty.\n"},
      {"quit", ""},
  };
  std::string script, expected;
  // Script and expected output grow together from the same entry, so a command cannot get out of
  // step with its answer. The prompt is added here in the same form as in transcript().
  for (const Exchange& e : session) {
    script += std::string(e.command) + "\n";
    expected += std::string("(qbxdb) ") + e.answer;
  }
  Session s = debug("vals", script);
  EXPECT_EQ(s.out, expected);
}

// Short command words work when they are accepted as abbreviations: dis disables, w is whatis and
// i b is info breakpoints, while di is refused. The pattern a* has to match the whole name, since
// main and never are not listed. The ignore count is used up in the first run, which stops in the
// second call of add. The second run therefore stops in both calls, and the c after it finds one
// more stop instead of the program's end.
TEST_F(Qdb, CommandWordsSourcedFilesAndInformation) {
  qbxtest::writeFile(dir_ + "/cmds", "# a comment\nbrak 4\necho sourced\\n\n");
  Session s = debug("prog",
                    "source cmds\nsource nosuch\nb 13\ndi\ndis 1\nw g\ni b\nenable 1\nignore 1\nignore 1 0\n"
                    "ignore 1 1\nignore x 1\ninfo sources\ninfo functions a*\ninfo files\nfoo\nhelp step\n"
                    "help set print\nset verbose off\nrun\nrun\nc\ninfo nosuch\nset confirm off\nquit\n");
  EXPECT_EQ(s.out,
            transcript({
                "cmds:2: Error in sourced command file:\nUndefined command: \"brak\". Try \"help\".\nsourced\n",
                "nosuch: No such file or directory\n",
                "Breakpoint 1 at 0x00000000: file prog.4gl, line 13.\n",
                "Ambiguous command \"di\": .. .\n",
                "",
                "type = INTEGER\n",
                "Num Type           Disp Enb Address    What\n"
                "1   breakpoint     keep n   0x00000000 in add at prog.4gl:13\n",
                "",
                "Second argument (specified ignore-count) is missing.\n",
                "Will stop next time breakpoint 1 is reached.\n",
                "Will ignore next 1 crossings of breakpoint 1.\n",
                "warning: bad breakpoint number at or near 'x'\n",
                "Source files for which symbols have been read in:\n\nprog.4gl\n",
                "add ()\n",
                "Symbols from \"prog\".\n",
                "Undefined command: \"foo\". Try \"help\".\n",
                "Step program until it reaches a different source line.\n",
                "set print elements <number-of-elements> -- Set limit on array elements to print.\n",
                "",
                // The first crossing is ignored; with verbose off no source line follows.
                "Breakpoint 1, add() at prog.4gl:13\n",
                "Breakpoint 1, add() at prog.4gl:13\n",
                "Continuing.\nBreakpoint 1, add() at prog.4gl:13\n",
                "Undefined info command: \"nosuch\". Try \"help\".\n",
                "",
                "",
            }));
}

// The debugger itself handles the quotes and the redirection, so the program sees two arguments, a
// and b c. Only the program's output moves to the file; the exit messages stay in the session.
TEST_F(Qdb, RunTakesArgumentsAndRedirectsTheProgramsOutput) {
  Session s = debug("args", "run a \"b c\" > run.out\nrun\nquit\n");
  EXPECT_EQ(s.out, transcript({"Program exited normally.\n", "Program exited normally.\n", ""}));
  // The second run has no arguments of its own and uses those of the first, redirection included.
  // Its line follows the first one in the file instead of replacing it. Each line is the count 2,
  // right-aligned in six columns, then a and b c with nothing between them.
  EXPECT_EQ(qbxtest::readFile(dir_ + "/run.out"), "     2ab c\n     2ab c\n");
}

TEST_F(Qdb, AnnotationLinesReplaceTheSourceLine) {
  Session s = debug("prog", "b 13\nrun\nset annotate 1\nup\ninfo line 4\nquit\n");
  // Two control characters, octal 032, open each annotation. The prefix ends in a colon so that
  // the line number can be appended directly.
  const std::string at = "\032\032./prog.4gl:";
  EXPECT_EQ(s.out, transcript({
                       "Breakpoint 1 at 0x00000000: file prog.4gl, line 13.\n",
                       "Breakpoint 1, add() at prog.4gl:13\n13\t  LET s = x + y\n",
                       at + "13:65119:beg:0x805145a\n",
                       "#1 main() at prog.4gl:4\n" + at + "4:65119:beg:0x805145a\n",
                       "Line 4 of \"prog.4gl\" starts at address 0x0 <main+0>\n   and ends at 0x0 <main+1>.\n" + at +
                           "4:65119:beg:0x805145a\n",
                       "",
                   }));
}

// With an empty script the first read already meets the end of input, so exactly one prompt
// appears and nothing follows it. The exit status is 0, as no run has left one behind.
TEST_F(Qdb, EndOfInputQuitsWithoutRunning) {
  Session s = debug("prog", "");
  EXPECT_EQ(s.out, "(qbxdb) ");
  EXPECT_EQ(s.status, 0);
}

}  // namespace
