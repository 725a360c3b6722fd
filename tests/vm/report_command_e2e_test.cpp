// Reports into a command (TO PIPE, TO PRINTER), and an XML writer into a
// command, in programs run by qbxrun: the command an unfinished report (or
// writer) writes into is closed and waited for at every
// end of the program no signal asked for, and its failure is heard; a START
// that restarts the report inside its own FORMAT waits for the old command; a
// command a signal killed is named so. And the sorting table of ORDER BY,
// with a column for every type a report parameter can have.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "qbxasm.h"
#include "support.h"

using testing::HasSubstr;

namespace {

struct Result {
  int status;
  std::string out, err;
};

const std::string& dir() {
  static const std::string d = qbxtest::tempDir();
  return d;
}

Result run(const std::string& text, const std::string& env = "") {
  static int serial = 0;
  std::string base = dir() + "/p" + std::to_string(serial++);
  qbxasm::Bytes b = qbxasm::assemble(text);
  qbxtest::writeFile(base + ".42m", std::string(b.begin(), b.end()));
  std::string cmd = "cd " + dir() + " && env " + env + " " QBX_TEST_QBXDIR "/bin/qbxrun " + base + ".42m >" + base +
                    ".out 2>" + base + ".err";
  int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, qbxtest::readFile(base + ".out"), qbxtest::readFile(base + ".err")};
}

std::string quoted(const std::string& t) {
  std::string q;
  for (char c : t) q += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
  return "\"" + q + "\"";
}

size_t lineCount(const std::string& text) { return (size_t)std::count(text.begin(), text.end(), '\n'); }

// The START items PAGE LENGTH 1, LEFT, TOP and BOTTOM MARGIN 0: one line per row.
const char kGeometry[] = "      pushInt 7\n      pushInt 1\n      pushInt 3\n      pushInt 0\n      pushInt 5\n      pushInt 0\n      pushInt 6\n      pushInt 0\n";

// REPORT r(v INTEGER), started with kGeometry
//   ON EVERY ROW  [IF v = 3 THEN START REPORT r TO FILE restartFile (the same geometry) END IF]  PRINT v
// MAIN: START REPORT r TO PIPE command (TO PRINTER when command is empty); OUTPUT 1 to 40;
// then the end: "main" (the end of MAIN), "exit N" (EXIT PROGRAM N), "finish" (FINISH REPORT,
// DISPLAY "done"), "term" (RUN "kill -TERM $PPID" and the terminate function's EXIT PROGRAM 0).
std::string program(const std::string& command, const std::string& end, const std::string& restartFile = "") {
  std::string main = (command.empty() ? "      pushInt 2\n      pushInt 2\n      pushInt 0\n"
                                      : "      pushInt 2\n      pushInt 1\n      pushCon 1\n") +
                     std::string(kGeometry) + "      callRep 5 11\n";
  if (end == "term") main = "      pushInt 21\n      pushCon 4\n      genList 2\n      call0 6\n" + main;
  std::string tail;
  if (end == "main") tail = "      ret\n";
  else if (end.rfind("exit ", 0) == 0) tail = "      pushInt " + end.substr(5) + "\n      call0 7\n      ret\n";
  else if (end == "finish") tail = "      pushInt 1\n      callRep 5 1\n      pushCon 0\n      genList 1\n      call0 4\n      ret\n";
  else tail = "      pushCon 3\n      pushInt 0\n      call0 8\n      ret\n";
  std::string restart = restartFile.empty() ? "" : R"(      pushLoc 0
      pushInt 3
      oper Op2Eq
      jpz print
      pushInt 2
      pushInt 0
      pushCon 2
)" + std::string(kGeometry) + R"(      callRep 5 11
    print:
)";
  return R"(module rc
  modref "<builtin>"
  const string "done"
  const string )" + quoted(command) + R"(
  const string )" + quoted(restartFile) + R"(
  const string "kill -TERM $PPID"
  const string "onterm"
  type integer
  type object base.Report
  modvar rep 1
  methodref rts_reportSelect 1 0 module 0
  methodref rts_reportRegisterParameter 1 0 module 0
  methodref rts_reportPrint 1 0 module 0
  methodref rts_reportFlush 0 0 module 0
  methodref rts_display 1 0 module 0
  methodref r 0 0
  methodref rts_optionsSet 1 0 module 0
  methodref rts_exitProgram 1 0 module 0
  methodref rts_run 2 0 module 0
  function main
    local i 0
    code
)" + main + R"(      pushLoc 0
      pushInt 0
      assF
    loop:
      pushLoc 0
      pushInt 40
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
)" + tail + R"(    end
  end
  function onterm
    code
      pushInt 0
      call0 7
      ret
    end
  end
  report r
    local v 0
    code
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
)" + restart + R"(      pushLoc 0
      call0 2
      call0 3
      ret
    end
  end
end
)";
}

const std::string kEndLine =
    "An output of the program (a channel, a report) was not written whole at its end: a command it wrote into "
    "ended, ";

// An unfinished report at each normal end: its failing command is heard (the
// end's line, status 1 unless EXIT PROGRAM chose another), as a missing one.
TEST(ReportCommand, AFailingCommandOfAnUnfinishedReportIsHeardAtTheEnd) {
  struct Case {
    std::string command, end, env;
    int status;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"sleep 0.2; exit 3", "main", "", 1, "exit status: 3."},
      {"sleep 0.2; exit 3", "exit 0", "", 1, "exit status: 3."},
      {"sleep 0.2; exit 3", "exit 5", "", 5, "exit status: 3."},
      {"sleep 0.2; exit 3", "term", "", 1, "exit status: 3."},
      {"", "main", "DBPRINT='sleep 0.2; exit 3'", 1, "exit status: 3."},
      {"/nonexistent/cmd", "main", "", 1, "exit status: 127."},
      {"cat >/dev/null; kill -9 $$", "exit 0", "", 1, "killed by signal 9 (Killed)."},
      {"cat >/dev/null", "main", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " / " + c.end + " " + c.env);
    Result r = run(program(c.command, c.end), c.env);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.detail.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_THAT(r.err, HasSubstr(kEndLine + c.detail + "\n"));
    }
  }
}

// The command has taken all 40 rows when qbxrun returns, at each normal end.
TEST(ReportCommand, TheCommandHasTakenEveryRowWhenTheProgramReturns) {
  for (std::string end : {"main", "exit 0", "term"}) {
    SCOPED_TRACE(end);
    std::string file = dir() + "/rows." + end.substr(0, 4);
    Result r = run(program("sleep 0.5; cat > " + file, end));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lineCount(qbxtest::readFile(file)), 40u);
  }
}

// FINISH of a print command a signal killed: -8140 names the signal.
TEST(ReportCommand, FinishNamesTheSignalThatKilledThePrintCommand) {
  Result r = run(program("", "finish"), "DBPRINT='cat >/dev/null; kill -9 $$'");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("-8140"));
  EXPECT_THAT(r.err, HasSubstr("REPORT TO PRINTER, killed by signal 9 (Killed)"));
  r = run(program("cat >/dev/null; exit 4", "finish"));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("REPORT TO PIPE, exit status: 4"));
}

// START inside the report's own FORMAT (at row 3, to a file): the old command
// has taken rows 1 and 2 when the START returns; its failure is the START's.
TEST(ReportCommand, ARestartWaitsForTheOldCommand) {
  std::string first = dir() + "/first", second = dir() + "/second";
  Result r = run(program("sleep 0.3; cat > " + first, "finish", second));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "done\n");
  EXPECT_EQ(lineCount(qbxtest::readFile(first)), 2u);
  EXPECT_EQ(lineCount(qbxtest::readFile(second)), 38u);
  r = run(program("sleep 0.3; exit 3", "finish", second));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("-8140"));
  EXPECT_THAT(r.err, HasSubstr("REPORT TO PIPE, exit status: 3"));
  // A restart whose own open fails: its error stops the program, and the old
  // command's failure is said at the end.
  r = run(program("sleep 0.3; exit 3", "finish", dir() + "/no/such/dir/file"));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("-1322"));
  EXPECT_THAT(r.err, HasSubstr(kEndLine + "exit status: 3.\n"));
}

// ---- An XML writer into a command --------------------------------------------

// xml.StaxWriter.writeToPipe(command), startDocument, startElement "list" and
// 40 emptyElement "item", then the end ("main": the end of MAIN, "exit N":
// EXIT PROGRAM N) without endDocument or close.
std::string staxProgram(const std::string& command, const std::string& end) {
  std::string tail = end == "main" ? "      ret\n" : "      pushInt " + end.substr(5) + "\n      call0 1\n      ret\n";
  return R"(module staxend
  extension xml
  modref "<builtin>"
  modref "xml.StaxWriter"
  const string )" + quoted(command) + R"(
  const string ""
  const string "list"
  const string "item"
  type integer
  type object xml.StaxWriter
  modvar w 1
  methodref rts_display 1 0 module 0
  methodref rts_exitProgram 1 0 module 0
  methodref Create 0 1 module 1
  methodref writeToPipe 2 0 module 1
  methodref startDocument 4 0 module 1
  methodref startElement 2 0 module 1
  methodref emptyElement 2 0 module 1
  function main
    local i 0
    code
      pushMod 0
      call1 2
      assF
      pushMod 0
      pushCon 0
      call0 3
      pushMod 0
      pushCon 1
      pushCon 1
      pushInt -1
      call0 4
      pushMod 0
      pushCon 2
      call0 5
      pushLoc 0
      pushInt 0
      assF
    again:
      pushLoc 0
      pushInt 40
      oper Op2Lt
      jpz done
      pushMod 0
      pushCon 3
      call0 6
      pushLoc 0
      pushLoc 0
      pushInt 1
      oper Op2Pl
      assF
      goto again
    done:
)" + tail + R"(    end
  end
end
)";
}

// The writer's command has taken what the writer passed on when qbxrun returns;
// its failure is the end's line and status.
TEST(ReportCommand, AnXmlWriterIntoACommandIsWaitedForAtTheEnd) {
  for (std::string end : {"main", "exit 0"}) {
    SCOPED_TRACE(end);
    std::string file = dir() + "/stax." + end.substr(0, 4);
    Result r = run(staxProgram("sleep 0.3; cat > " + file, end));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // All the writer passed on, as its close() gives it: the last element's
    // end is written by the event after it, which never came.
    std::string items;
    for (int i = 0; i < 39; i++) items += "<item/>";
    EXPECT_EQ(qbxtest::readFile(file), "<?xml version=\"1.0\"?><list>" + items + "<item");
  }
  for (std::string end : {"main", "exit 0", "exit 5"}) {
    SCOPED_TRACE("failing, " + end);
    Result r = run(staxProgram("cat >/dev/null; exit 3", end));
    EXPECT_EQ(r.status, end == "exit 5" ? 5 : 1);
    EXPECT_THAT(r.err, HasSubstr(kEndLine + "exit status: 3.\n"));
  }
}

// ---- ORDER BY over each parameter type ----------------------------------------

// REPORT s(k <type>, n INTEGER) ORDER BY k  ON EVERY ROW PRINT n, started with kGeometry
// MAIN: DATABASE db; START; OUTPUT (value i, i) for each value (NULL for "NULL"); FINISH.
// printValue: each row prints its value before its OUTPUT number.
std::string sortProgram(const std::string& type, const std::string& db, const std::vector<std::string>& values,
                        bool printValue = false) {
  std::vector<std::string> consts = {"done", db};
  std::string main = "      pushCon 1\n      pushInt 0\n      pushInt 0\n      call0 6\n      pushInt 2\n" +
                     std::string(kGeometry) + "      callRep 5 9\n";
  for (size_t i = 0; i < values.size(); i++) {
    std::string value = "      pushNull\n";
    if (values[i] != "NULL") {
      value = "      pushCon " + std::to_string(consts.size()) + "\n";
      consts.push_back(values[i]);
    }
    main += "      pushLoc 0\n" + value + "      assF\n      pushInt 0\n      pushLoc 0\n      pushInt " +
            std::to_string(i) + "\n      callRep 5 3\n";
  }
  main += "      pushInt 1\n      callRep 5 1\n      pushCon 0\n      genList 1\n      call0 4\n      ret\n";
  std::string text = "module srt\n  modref \"<builtin>\"\n";
  for (const std::string& c : consts) text += "  const string " + quoted(c) + "\n";
  return text + "  type integer\n  type " + type + R"(
  type object base.Report
  modvar rep 2
  methodref rts_reportSelect 1 0 module 0
  methodref rts_reportRegisterParameter 1 0 module 0
  methodref rts_reportPrint 1 0 module 0
  methodref rts_reportFlush 0 0 module 0
  methodref rts_display 1 0 module 0
  methodref s 0 0
  methodref rts_sql_database 3 0 module 0
  methodref rts_reportConfigure 1 0 module 0
  methodref rts_reportRegisterOrderBy 1 0 module 0
  function main
    local k 1
    code
)" + main + R"(    end
  end
  report s
    local k 1
    local n 0
    code
      pushMod 0
      call0 0
      repSetOp
      jpe 9 ev9
      jpe 8 ev8
      jpe 6 ev6
      jpe 15 ev15
      ret
    ev9:
      pushLoc 0
      pushLoc 1
      genList 2
      call0 1
      ret
    ev8:
      pushInt 9
      pushInt 1
      genList 2
      call0 7
      ret
    ev6:
      pushInt 1
      pushLoc 0
      genList 2
      call0 8
      ret
    ev15:
)" + std::string(printValue ? "      pushLoc 0\n      call0 2\n" : "") + R"(      pushLoc 1
      call0 2
      call0 3
      ret
    end
  end
end
)";
}

// Each type a report parameter can have sorts as the language orders its
// values, NULL first; the rows are printed by their OUTPUT number.
TEST(ReportCommand, OrderBySortsEveryParameterTypeAsTheLanguageDoes) {
  std::string db = dir() + "/sort.db";
  ASSERT_EQ(std::system((std::string(QBX_SQLITE3_CLI) + " " + db + " 'create table x(a integer)'").c_str()), 0);
  struct Case {
    std::string type;
    std::vector<std::string> values;
    std::vector<int> order;
    std::vector<std::string> printed = {};  // when given, each row prints its value (by OUTPUT number) first
  };
  const std::vector<Case> cases = {
      {"string", {"b", "a", "NULL", "c", "B"}, {2, 4, 1, 0, 3}},
      {"varchar 10", {"b", "a", "NULL", "c", "B"}, {2, 4, 1, 0, 3}},
      {"varchar 300", {"b", "a", "NULL", "c"}, {2, 1, 0, 3}},
      {"char 5", {"b", "a", "NULL", "c"}, {2, 1, 0, 3}},
      {"date", {"03/01/2024", "12/31/1999", "NULL", "01/01/2000"}, {2, 1, 3, 0}},
      {"datetime 3594", {"2024-03-01 10:00:00", "1999-12-31 23:59:59", "NULL", "2024-03-01 09:00:00"}, {2, 1, 3, 0}},
      {"decimal 10 2", {"10.5", "-3", "NULL", "2.25", "-20"}, {2, 4, 1, 3, 0}},
      {"money 10 2", {"10.5", "-3", "NULL", "2.25", "-20"}, {2, 4, 1, 3, 0}},
      {"smallint", {"10", "-3", "NULL", "2", "-20"}, {2, 4, 1, 3, 0}},
      {"integer", {"10", "-3", "NULL", "2", "-20"}, {2, 4, 1, 3, 0}},
      {"bigint", {"10000000000", "-3", "NULL", "2", "-20"}, {2, 4, 1, 3, 0}},
      {"float", {"10.5", "-3", "NULL", "2.25", "-20"}, {2, 4, 1, 3, 0}},
      {"smallfloat", {"10.5", "-3", "NULL", "2.25", "-20"}, {2, 4, 1, 3, 0}},
      {"boolean", {"1", "0", "NULL"}, {2, 1, 0}},
      // An INTERVAL sorts by its value, not by its text ("-1" is above "-20", "10" above "2").
      {"interval 0x0602",  // YEAR(4) TO MONTH
       {"10-00", "-1-06", "NULL", "2-11", "-20-00", "-1-00", "0-00"},
       {2, 4, 1, 5, 6, 3, 0},
       {"   10-00", "   -1-06", " ", "    2-11", "  -20-00", "   -1-00", "    0-00"}},
      {"interval 0x094a",  // DAY(3) TO SECOND
       {"10 00:00:00", "-1 00:00:00", "NULL", "2 23:59:59", "-20 00:00:00", "-1 12:00:00", "2 00:00:00"},
       {2, 4, 5, 1, 6, 3, 0},
       {"  10 00:00:00", "  -1 00:00:00", " ", "   2 23:59:59", " -20 00:00:00", "  -1 12:00:00", "   2 00:00:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Result r = run(sortProgram(c.type, db, c.values, !c.printed.empty()));
    EXPECT_EQ(r.status, 0) << r.err;
    std::string expected;
    for (int i : c.order) {
      char line[32];
      std::snprintf(line, sizeof line, "%11d\n", i);
      expected += (c.printed.empty() ? "" : c.printed[(size_t)i]) + line;
    }
    EXPECT_EQ(r.out, expected + "done\n");
  }
}

}  // namespace
