// Reports in programs run by qbxrun: page layout against golden page files,
// the file, pipe and printer destinations, the errors of START and FINISH, the
// document events of the XML destination, and a sorted report through the
// driver interface (the recording test driver).
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <sstream>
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

Result run(const std::string& module, const std::string& env = "", const char* qbxdir = QBX_TEST_QBXDIR) {
  static int serial = 0;
  std::string base = QBX_TEST_BINARY_DIR "/tests/report_e2e." + std::to_string(getpid()) + "." +
                     std::to_string(serial++);
  std::string out = base + ".out", err = base + ".err";
  std::string cmd = std::string("env QBXDIR=") + qbxdir + " QBXLDPATH=" QBX_TEST_BINARY_DIR "/tests/e2e " + env +
                    " " + qbxdir + "/bin/qbxrun -e saxlogext " + module + " >" + out + " 2>" + err;
  int raw = std::system(cmd.c_str());
  Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, qbxtest::readFile(out), qbxtest::readFile(err)};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

std::string golden(const std::string& name) { return qbxtest::readFile(QBX_TEST_SOURCE_DIR "/vm/golden/" + name); }

// A START item: its number and either a text or an integer value.
struct Item {
  int item;
  std::string text;
  int value = 0;
  bool handler = false;  // the value is sax_log_handler()
};

// REPORT r(k CHAR(4), v INTEGER)
//   ON EVERY ROW  IF v = 99 THEN EXIT REPORT END IF  PRINT k, v
// (parameter names "key", "value"; with autoLayout the report has no ON LAST ROW or AFTER GROUP)
//   ON LAST ROW   PRINT "rows ", COUNT(*)     (report-wide: group number -1, never reset by a break)
// with ORDER BY k DESC, v when sorted (else ORDER EXTERNAL BY k), AFTER GROUP OF k PRINT "end ", k;
// With pendingHandler MAIN first makes sax_log_handler() the pending document handler and
// runs the report twice.
// With routineRightMargin the routine sets RIGHT MARGIN itself at START (event 7).
// MAIN: [DATABASE db] START REPORT r with the items, OUTPUT each row, FINISH, DISPLAY "done".
std::string program(const std::vector<Item>& items, const std::vector<std::pair<std::string, int>>& rows,
                    bool sorted = false, bool autoLayout = false, const std::string& db = "stores",
                    int routineRightMargin = 0, bool pendingHandler = false) {
  std::vector<std::string> consts;
  auto con = [&](const std::string& t) {
    for (size_t i = 0; i < consts.size(); i++)
      if (consts[i] == t) return std::to_string(i);
    consts.push_back(t);
    return std::to_string(consts.size() - 1);
  };
  con("done");
  con("rows ");
  con("end ");
  con(db);
  con("key");
  con("value");
  std::string main = " function main\n  code\n";
  if (sorted) main += "   pushCon 3\n   pushInt 0\n   pushInt 0\n   call0 12\n";
  if (pendingHandler) main += "   call1 11\n   call0 17\n";
  size_t runStart = main.size();
  main += "   pushInt 2\n";
  for (const Item& it : items) {
    main += "   pushInt " + std::to_string(it.item) + "\n";
    if (it.handler) main += "   call1 11\n";
    else if (!it.text.empty() || it.value == 0) main += "   pushCon " + con(it.text) + "\n";
    else main += "   pushInt " + std::to_string(it.value) + "\n";
  }
  main += "   callRep 9 " + std::to_string(1 + 2 * items.size()) + "\n";
  for (auto& [k, v] : rows)
    main += "   pushInt 0\n   pushCon " + con(k) + "\n   pushInt " + std::to_string(v) + "\n   callRep 9 3\n";
  main += "   pushInt 1\n   callRep 9 1\n";
  if (pendingHandler) main += main.substr(runStart);
  main += "   pushCon 0\n   genList 1\n   call0 10\n   ret\n  end\n end\n";
  std::string order = sorted ? "   pushInt 2\n   pushLoc 0\n   pushInt 1\n   pushLoc 1\n   genList 4\n   call0 13\n"
                             : "   pushInt 1\n   pushLoc 0\n   genList 2\n   call0 14\n";
  std::string rep = R"( report r
  local k 1
  local v 0
  code
   pushMod 0
   call0 0
   repSetOp
   jpe 9 ev9
   jpe 8 ev8
   jpe 6 ev6
   jpe 11 ev11
   jpe 15 ev15
   jpe 7 ev7
)" + std::string(autoLayout ? "" : "   jpe 17 ev17\n   jpe 513 ev513\n") + R"(   ret
  ev9:
   pushLoc 0
   pushLoc 1
   genList 2
   call0 1
   pushCon 4
   pushCon 5
   genList 2
   call0 16
   ret
  ev8:
   pushInt 13
   pushInt 1
   pushInt 14
   pushInt )" + std::string(autoLayout ? "1" : "0") + R"(
   genList 4
   call0 2
   pushInt 0
   pushInt 0
   pushInt -1
   call0 3
   ret
  ev6:
)" + order + R"(   pushInt 1
   pushLoc 0
   call0 15
   ret
  ev7:
)" + std::string(routineRightMargin ? "   pushInt 4\n   pushInt " + std::to_string(routineRightMargin) +
                                         "\n   genList 2\n   call0 2\n" : "") + R"(   ret
  ev11:
   pushInt 0
   pushInt 1
   pushInt 1
   call0 4
   ret
  ev15:
   pushLoc 1
   pushInt 99
   oper Op2Eq
   jpz print
   call0 8
   ret
  print:
   pushLoc 0
   call0 6
   pushLoc 1
   call0 6
   call0 7
   ret
  ev17:
   pushCon 1
   call0 6
   pushInt 0
   call1 5
   call0 6
   call0 7
   ret
  ev513:
   pushCon 2
   call0 6
   pushLoc 0
   call0 6
   call0 7
   ret
  end
 end
)";
  std::string text = "module rep\n modref \"<builtin>\"\n";
  for (auto& c : consts) {
    std::string q;
    for (char ch : c) q += (ch == '"' || ch == '\\') ? std::string("\\") + ch : std::string(1, ch);
    text += " const string \"" + q + "\"\n";
  }
  text += R"( type integer
 type char 4
 type object base.Report
 modvar rep 2
 methodref rts_reportSelect 1 0 module 0
 methodref rts_reportRegisterParameter 1 0 module 0
 methodref rts_reportConfigure 1 0 module 0
 methodref rts_reportRegisterAggr 3 0 module 0
 methodref rts_reportEvalAggr 3 0 module 0
 methodref rts_reportAggr 1 1 module 0
 methodref rts_reportPrint 1 0 module 0
 methodref rts_reportFlush 0 0 module 0
 methodref rts_reportExit 0 0 module 0
 methodref r 0 0
 methodref rts_display 1 0 module 0
 methodref sax_log_handler 0 1
 methodref rts_sql_database 3 0 module 0
 methodref rts_reportRegisterOrderBy 1 0 module 0
 methodref rts_reportRegisterOrderExternalBy 1 0 module 0
 methodref rts_reportRegisterGroupAfter 2 0 module 0
 methodref rts_reportRegisterParameterNames 1 0 module 0
 methodref qbx_report_set_document_handler 1 0 module 0
)" + main + rep + "end\n";
  static const std::string dir = qbxtest::tempDir();
  static int serial = 0;
  std::string path = dir + "/rep" + std::to_string(serial++) + ".42m";
  qbxasm::Bytes b = qbxasm::assemble(text);
  qbxtest::writeFile(path, std::string(b.begin(), b.end()));
  return path;
}

const std::vector<std::pair<std::string, int>> kRows = {{"ab", 1}, {"ab", 22}, {"cd", 333}};

// One line per page: no margins, no header or trailer lines.
std::vector<Item> plain(std::vector<Item> dest) {
  std::vector<Item> items = {{7, "", 1}, {3, "", 0}};
  items.insert(items.end(), dest.begin(), dest.end());
  return items;
}

const char kPlainPages[] =
    "ab            1\nab           22\nend ab  \ncd          333\nend cd  \nrows           3\n";

TEST(ReportPages, ExampleProgramMatchesItsGoldenPages) {
  Result r = run(QBX_TEST_BINARY_DIR "/examples/report.42m");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, golden("report_example.out"));
}

// The example's report called through a reference with the argument count -1
// ("any number"): the module is read, the reference binds to the report, and
// the pages are those of the example.
TEST(ReportPages, ReferenceWithAnyArgumentCountCallsTheReport) {
  std::string text = qbxtest::readFile(QBX_TEST_SOURCE_DIR "/../examples/report.qasm");
  size_t at = text.find("methodref sales 0 0");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 19, "methodref sales -1 0");
  std::string dir = qbxtest::tempDir();
  qbxasm::Bytes b = qbxasm::assemble(text);
  qbxtest::writeFile(dir + "/report.42m", std::string(b.begin(), b.end()));
  Result r = run(dir + "/report.42m");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, golden("report_example.out"));
}

TEST(ReportPages, DefaultGeometryFillsTheLastPage) {
  Result r = run(program({}, kRows));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, golden("report_default.out"));
}

TEST(ReportPages, TopOfPageCharacterReplacesTheFill) {
  // PAGE LENGTH 6, TOP MARGIN 0, BOTTOM MARGIN 0, TOP OF PAGE "^L": each page ends with a form feed.
  Result r = run(program({{7, "", 6}, {5, "", 0}, {6, "", 0}, {3, "", 0}, {8, "^L"}}, kRows));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, golden("report_formfeed.out"));
}

TEST(ReportPages, AutomaticLayoutPrintsNamesThenRows) {
  // Horizontal: the heading names each padded to its column (numbers right-aligned), then one
  // line per OUTPUT row; no section of the routine runs.
  Result r = run(program({{7, "", 8}, {5, "", 0}, {6, "", 0}, {3, "", 0}}, kRows, false, true));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, golden("report_auto.out"));
}

TEST(ReportPages, AutomaticLayoutTooWideForTheMarginsGoesVertical) {
  // RIGHT MARGIN 10 leaves less than the 17 columns of a row: each row is an empty line, then
  // one line per parameter, the names padded to the longest.
  Result r = run(program({{7, "", 8}, {5, "", 0}, {6, "", 0}, {3, "", 0}}, kRows, false, true, "stores", 10));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, golden("report_auto_vertical.out"));
}

TEST(ReportDestinations, FilePipeAndPrinterReceiveThePages) {
  std::string dir = qbxtest::tempDir();
  std::string file = dir + "/file.txt", piped = dir + "/pipe.txt", printed = dir + "/printer.txt";
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::string env, target, expected;
  } cases[] = {
      {"TO FILE", plain({{0, file}}), "", file, kPlainPages},
      {"TO PIPE", plain({{1, "tr a-z A-Z > " + piped}}), "", piped,
       "AB            1\nAB           22\nEND AB  \nCD          333\nEND CD  \nROWS           3\n"},
      {"TO PRINTER", plain({{2, "x"}}), "DBPRINT='cat > " + printed + "'", printed, kPlainPages},
      {"TO OUTPUT pri", plain({{15, "pri"}}), "DBPRINT='cat > " + printed + ".2'", printed + ".2", kPlainPages},
      {"TO OUTPUT PIPE IN", plain({{15, "PIPE IN"}, {16, "cat > " + piped + ".2"}}), "", piped + ".2", kPlainPages},
  };
  for (const Case& c : cases) {
    Result r = run(program(c.items, kRows), c.env);
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "done\n") << c.name;
    EXPECT_EQ(qbxtest::readFile(c.target), c.expected) << c.name;
  }
}

TEST(ReportDestinations, FailuresStopWithTheirErrors) {
  std::string dir = qbxtest::tempDir();
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::vector<std::pair<std::string, int>> rows;
    const char* error;
  } cases[] = {
      // An empty TO OUTPUT names no destination (it never falls back to the printer).
      {"empty TO OUTPUT", plain({{15, ""}}), kRows, "-4668"},
      {"unknown TO OUTPUT", plain({{15, "fax"}}), kRows, "-4668"},
      {"file in a missing directory", plain({{0, dir + "/no/such/file"}}), kRows, "-1322"},
      {"pipe command failing", plain({{1, "cat >/dev/null; exit 3"}}), kRows, "REPORT TO PIPE, exit status: 3"},
      // A write that fails is the OUTPUT's error, with its cause.
      {"file on a full disk", plain({{0, "/dev/full"}}), kRows, "REPORT TO FILE: /dev/full: No space left on device"},
      {"printer command failing", plain({{2, "x"}}), kRows, "REPORT TO PRINTER, exit status: 4"},
      {"FINISH after EXIT REPORT", plain({{0, dir + "/exit.txt"}}), {{"ab", 1}, {"ab", 99}}, "-1335"},
  };
  for (const Case& c : cases) {
    Result r = run(program(c.items, c.rows), "DBPRINT='cat >/dev/null; exit 4'");
    EXPECT_NE(r.status, 0) << c.name;
    EXPECT_THAT(r.err, HasSubstr(c.error)) << c.name;
    EXPECT_EQ(r.out.find("done"), std::string::npos) << c.name;
  }
  // The row before EXIT REPORT was written; nothing after it.
  EXPECT_EQ(qbxtest::readFile(dir + "/exit.txt"), "ab            1\n");
}

// REPORT r(line STRING) FORMAT EVERY ROW ... ON LAST ROW PRINT "last row"
// (PAGE LENGTH 1), with WHENEVER ERROR CONTINUE; MAIN runs the steps: 'S'
// START REPORT r TO FILE arg_val(1), 's' TO FILE arg_val(2), 'O' OUTPUT "row",
// 'P' TO PIPE arg_val(2), 'F' FINISH, each followed by DISPLAY "<step> ", STATUS.
std::string stepsProgram(const std::string& steps) {
  auto shown = [](int label) {
    return "   pushCon " + std::to_string(label) + "\n   pushGlb 0\n   genList 2\n   call0 0\n";
  };
  std::string main;
  for (char c : steps) {
    if (c == 'S' || c == 's' || c == 'P')
      main += "   pushInt 2\n   pushInt 7\n   pushInt 1\n   pushInt 3\n   pushInt 0\n   pushInt " +
              std::string(c == 'P' ? "1" : "0") + "\n   pushLoc " + std::string(c == 'S' ? "0" : "1") +
              "\n   callRep 6 7\n" + shown(3);
    else if (c == 'O')
      main += "   pushInt 0\n   pushCon 0\n   callRep 6 2\n" + shown(1);
    else
      main += "   pushInt 1\n   callRep 6 1\n" + shown(2);
  }
  std::string text = R"(module steps
 modref "<builtin>"
 const string "row"
 const string "output "
 const string "finish "
 const string "start "
 const string "last row"
 type integer
 type string
 type object base.Report
 global status 0
 modvar rep 2
 methodref rts_display 1 0 module 0
 methodref arg_val 1 1 module 0
 methodref rts_reportSelect 1 0 module 0
 methodref rts_reportRegisterParameter 1 0 module 0
 methodref rts_reportPrint 1 0 module 0
 methodref rts_reportFlush 0 0 module 0
 methodref r 0 0
 function main
  local a 1
  local b 1
  code
  start:
   pushLoc 0
   pushInt 1
   call1 1
   assF
   pushLoc 1
   pushInt 2
   call1 1
   assF
)" + main + R"(   ret
  end
  catch start 2 0 0
 end
 report r
  local line 1
  code
   pushMod 0
   call0 2
   repSetOp
   jpe 9 ev9
   jpe 15 ev15
   jpe 17 ev17
   ret
  ev9:
   pushLoc 0
   genList 1
   call0 3
   ret
  ev15:
   pushLoc 0
   call0 4
   call0 5
   ret
  ev17:
   pushCon 4
   call0 4
   call0 5
   ret
  end
 end
end
)";
  static const std::string dir = qbxtest::tempDir();
  static int serial = 0;
  std::string path = dir + "/steps" + std::to_string(serial++) + ".42m";
  qbxasm::Bytes b = qbxasm::assemble(text);
  qbxtest::writeFile(path, std::string(b.begin(), b.end()));
  return path;
}

// A FINISH whose destination failed still ends the report: a FINISH or
// OUTPUT after it finds the report ended (ON LAST ROW does not run again into
// nothing, no row is taken and lost with status 0), and a START again writes
// the next report whole.
TEST(ReportDestinations, FailedFinishEndsTheReport) {
  // DISPLAY pads the status: one blank between the step and its status.
  auto steps = [](std::string out) {
    std::string squeezed;
    for (char c : out)
      if (c != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed += c;
    return squeezed;
  };
  std::string dir = qbxtest::tempDir();
  std::string good = dir + "/good.txt";
  Result again = run(stepsProgram("SOFsOF") + " /dev/full " + good);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(steps(again.out), "start 0\noutput -8140\nfinish -8140\nstart 0\noutput 0\nfinish 0\n");
  EXPECT_EQ(qbxtest::readFile(good), "row\nlast row\n");
  for (const char* list : {"SOFF", "SOFO"}) {
    Result r = run(stepsProgram(list) + " /dev/full " + good);
    EXPECT_NE(r.status, 0) << list;
    EXPECT_EQ(steps(r.out), "start 0\noutput -8140\nfinish -8140\n") << list;
    EXPECT_THAT(r.err, HasSubstr("-1335")) << list;
  }
  // The same after a pipe whose command fails.
  Result pipe = run(stepsProgram("POFF") + " x 'cat >/dev/null; exit 3'");
  EXPECT_NE(pipe.status, 0);
  EXPECT_EQ(steps(pipe.out), "start 0\noutput 0\nfinish -8140\n");
  EXPECT_THAT(pipe.err, HasSubstr("-1335"));
}

TEST(ReportXml, HandlerReceivesTheDocumentEvents) {
  std::string log = qbxtest::tempDir() + "/sax.log";
  Item handler{18, "", 0, true};
  Result r = run(program({{7, "", 8}, {5, "", 1}, {6, "", 1}, handler}, kRows), "SAXLOG=" + log);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "done\n");
  EXPECT_EQ(qbxtest::readFile(log), golden("report_xml.log"));
}

// A handler of the om package (here its XML writer on a file) receives the
// same events: the file is a well-formed document holding the report.
TEST(ReportXml, OmWriterReceivesTheDocument) {
  std::string xml = qbxtest::tempDir() + "/report.xml";
  Item handler{18, "", 0, true};
  Result r = run(program({{7, "", 8}, {5, "", 1}, {6, "", 1}, handler}, kRows), "SAXXML=" + xml);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "done\n");
  std::string text = qbxtest::readFile(xml);
  EXPECT_THAT(text, HasSubstr("<Report name=\"rep.r\""));
  EXPECT_THAT(text, HasSubstr("</Report>"));
  EXPECT_EQ(std::system(("xmllint --noout " + xml).c_str()), 0) << text;
}

// The om writer's failed write (its final flush at FINISH) is FINISH's error.
TEST(ReportXml, OmWriterOnAFullDiskFailsTheFinish) {
  Item handler{18, "", 0, true};
  Result r = run(program({{7, "", 8}, {5, "", 1}, {6, "", 1}, handler}, kRows), "SAXXML=/dev/full");
  EXPECT_NE(r.status, 0);
  EXPECT_THAT(r.err, HasSubstr("-6345"));
  EXPECT_THAT(r.err, HasSubstr("No space left on device"));
  EXPECT_EQ(r.out.find("done"), std::string::npos);
}

TEST(ReportXml, PendingHandlerGoesToTheNextReportOnly) {
  std::string log = qbxtest::tempDir() + "/pending.log";
  Result r = run(program(plain({}), kRows, false, false, "stores", 0, true), "SAXLOG=" + log);
  EXPECT_EQ(r.status, 0) << r.err;
  // The first run is a document; the second prints its pages to the screen.
  EXPECT_EQ(r.out, std::string(kPlainPages) + "done\n");
  std::string events = qbxtest::readFile(log);
  EXPECT_THAT(events, testing::StartsWith("startDocument\n<Report name=rep.r "));
  EXPECT_THAT(events, testing::EndsWith("</Report\nendDocument\n"));
  EXPECT_EQ(events.find("startDocument", 1), std::string::npos);
}

TEST(ReportSorting, RowsGoThroughATemporaryTableOfTheConnection) {
  // The recording driver answers every fetch with its own rows (1 "row1" .. 3 "row3"): the report
  // prints what the select cursor delivers, and the driver's log shows the table's statements.
  Result r = run(program({}, kRows, true), "QBXTESTDRV_ECHO=1", QBX_TEST_SQLDIR);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, golden("report_sorted.out"));
  for (const char* text : {"create temp table t_r0(par0 CHAR(4),par1 INTEGER) with no log",
                           "insert into t_r0 values (?,?) ", "select * from t_r0 order by par0 desc,par1",
                           "drop table t_r0"})
    EXPECT_THAT(r.err, HasSubstr(text));
}

// REPORT w(t STRING, d DATETIME YEAR TO FRACTION(3), iv INTERVAL DAY TO FRACTION(3),
//          ym INTERVAL YEAR TO MONTH)
//   OUTPUT LEFT MARGIN 2 RIGHT MARGIN 24 TOP MARGIN 0 BOTTOM MARGIN 0 PAGE LENGTH 9
//   PAGE HEADER   PRINT "page ", PAGENO
//   ON EVERY ROW  PRINT "> ", t WORDWRAP
//                 PRINT COLUMN 4, t WORDWRAP RIGHT MARGIN 14
//                 PRINT d, " ", iv, " ", ym
// MAIN: START REPORT w (with the items); three rows: a sentence, "abc def" with NULL values, a
// text with a tab, CR LF, a word longer than the line and a form feed; FINISH; DISPLAY "done".
std::string wrapProgram(const std::string& startItems, int nItems) {
  std::string text = R"qasm(module ww
  modref "<builtin>"
  const string "one two three four five six seven eight nine ten"
  const string "abc def"
  const string "tab\there\x0d\nsupercalifragilisticexpialidocious end\x0cnext page"
  const string "page "
  const string "> "
  const string "2024-03-05 10:20:30.123"
  const string "1 02:03:04.5"
  const string "3-07"
  const string "done"
  const string " "
  const string "-0 00:00:00.25"
  type string
  type object base.Report
  type datetime 0x110d
  type interval 0x0b4d
  type interval 0x0602
  modvar rep 1
  methodref rts_reportSelect 1 0 module 0
  methodref rts_reportRegisterParameter 1 0 module 0
  methodref rts_reportConfigure 1 0 module 0
  methodref rts_reportPrint 1 0 module 0
  methodref rts_reportPrintWW 1 0 module 0
  methodref rts_reportPrintWWRM 2 0 module 0
  methodref rts_reportFlush 0 0 module 0
  methodref rts_reportPageNo 0 1 module 0
  methodref w 0 0
  methodref rts_display 1 0 module 0
  methodref sax_log_handler 0 1
  methodref front_end_mode 0 0
  function main
    local d 2
    local iv 3
    local ym 4
    local neg 3
    code
      pushLoc 0
      pushCon 5
      assF
      pushLoc 1
      pushCon 6
      assF
      pushLoc 2
      pushCon 7
      assF
      pushLoc 3
      pushCon 10
      assF
      pushInt 2
@START@      callRep 8 @N@
      pushInt 0
      pushCon 0
      pushLoc 0
      pushLoc 1
      pushLoc 2
      callRep 8 5
      pushInt 0
      pushCon 1
      pushNull
      pushNull
      pushNull
      callRep 8 5
      pushInt 0
      pushCon 2
      pushLoc 0
      pushLoc 3
      pushLoc 2
      callRep 8 5
      pushInt 1
      callRep 8 1
      pushCon 8
      genList 1
      call0 9
      ret
    end
  end
  report w
    local t 0
    local d 2
    local iv 3
    local ym 4
    code
      pushMod 0
      call0 0
      repSetOp
      jpe 9 ev9
      jpe 7 ev7
      jpe 14 ev14
      jpe 15 ev15
      ret
    ev9:
      pushLoc 0
      pushLoc 1
      pushLoc 2
      pushLoc 3
      genList 4
      call0 1
      ret
    ev7:
      pushInt 3
      pushInt 2
      pushInt 4
      pushInt 24
      pushInt 5
      pushInt 0
      pushInt 6
      pushInt 0
      pushInt 7
      pushInt 9
      pushInt 11
      pushInt 1
      genList 12
      call0 2
      ret
    ev14:
      pushCon 3
      call0 3
      call1 7
      call0 3
      call0 6
      ret
    ev15:
      pushCon 4
      call0 3
      pushLoc 0
      call0 4
      call0 6
      pushInt 4
      oper Op1Column
      call0 3
      pushLoc 0
      pushInt 14
      call0 5
      call0 6
      pushLoc 1
      call0 3
      pushCon 9
      call0 3
      pushLoc 2
      call0 3
      pushCon 9
      call0 3
      pushLoc 3
      call0 3
      call0 6
      ret
    end
  end
end
)qasm";
  text.replace(text.find("@START@"), 7, startItems);
  text.replace(text.find("@N@"), 3, std::to_string(1 + 2 * nItems));
  static const std::string dir = qbxtest::tempDir();
  static int serial = 0;
  std::string path = dir + "/ww" + std::to_string(serial++) + ".42m";
  qbxasm::Bytes b = qbxasm::assemble(text);
  qbxtest::writeFile(path, std::string(b.begin(), b.end()));
  return path;
}

TEST(ReportWordwrap, LinesBreakAtWordsBetweenTheStartColumnAndTheMargin) {
  // Words stay whole and later lines start where the text began; a word longer than the line is
  // cut; a tab goes to the next multiple of 8; CR LF ends a line; a form feed starts a new page.
  Result r = run(wrapProgram("", 0));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, golden("report_wordwrap.out"));
}

TEST(ReportWordwrap, XmlItemsCarryTheLinesAndIsoValues) {
  // Each wrapped line is a STRING item, later lines behind a Column element; DATETIME and
  // INTERVAL items carry their ISO values (empty for NULL).
  std::string log = qbxtest::tempDir() + "/ww.log";
  Result r = run(wrapProgram("      pushInt 18\n      call1 10\n", 1), "SAXLOG=" + log);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "done\n");
  EXPECT_EQ(qbxtest::readFile(log), golden("report_wordwrap_xml.log"));
}

// REPORT m(rec RECORD a INTEGER, b CHAR(3), c STRING END RECORD)
//   OUTPUT LEFT MARGIN 0 PAGE LENGTH 1
//   ON EVERY ROW  (trace "sect", trace "sect" 7)
//                 PRINT FILE "<file>"; PRINT "|"
//                 PRINT (named "total") rec.b THRU rec.c
//                 (end trace "sect" twice)
// MAIN: rec = (1, "abc", "x"); START REPORT m (with the items); OUTPUT rec; FINISH; DISPLAY "done".
std::string printProgram(const std::string& file, const std::string& startItems, int nItems) {
  std::string text = R"qasm(module pf
  modref "<builtin>"
  const string "@FILE@"
  const string "|"
  const string "total"
  const string "sect"
  const string "x"
  const string "abc"
  const string "done"
  type integer
  type char 3
  type string
  type record 0 a 1 b 2 c
  type object base.Report
  modvar rep 4
  methodref rts_reportSelect 1 0 module 0
  methodref rts_reportRegisterParameter 1 0 module 0
  methodref rts_reportConfigure 1 0 module 0
  methodref rts_reportPrint 1 0 module 0
  methodref rts_reportFlush 0 0 module 0
  methodref rts_reportPrintFile 1 0 module 0
  methodref rts_reportPrintThru 3 0 module 0
  methodref rts_reportBeginPrint 1 0 module 0
  methodref rts_reportBeginTrace 1 0 module 0
  methodref rts_reportBeginTraceN 2 0 module 0
  methodref rts_reportEndTrace 1 0 module 0
  methodref m 0 0
  methodref rts_display 1 0 module 0
  methodref sax_log_handler 0 1
  function main
    local rec 3
    code
      pushLoc 0
      member 0
      pushInt 1
      assF
      pushLoc 0
      member 1
      pushCon 5
      assF
      pushLoc 0
      member 2
      pushCon 4
      assF
      pushInt 2
@START@      callRep 11 @N@
      pushInt 0
      pushLoc 0
      callRep 11 2
      pushInt 1
      callRep 11 1
      pushCon 6
      genList 1
      call0 12
      ret
    end
  end
  report m
    local rec 3
    code
      pushMod 0
      call0 0
      repSetOp
      jpe 9 ev9
      jpe 7 ev7
      jpe 15 ev15
      ret
    ev9:
      pushLoc 0
      genList 1
      call0 1
      ret
    ev7:
      pushInt 3
      pushInt 0
      pushInt 7
      pushInt 1
      genList 4
      call0 2
      ret
    ev15:
      pushCon 3
      call0 8
      pushCon 3
      pushInt 7
      call0 9
      pushCon 0
      call0 5
      pushCon 1
      call0 3
      call0 4
      pushCon 2
      call0 7
      pushLoc 0
      pushInt 1
      pushInt 2
      call0 6
      call0 4
      pushCon 3
      call0 10
      pushCon 3
      call0 10
      ret
    end
  end
end
)qasm";
  text.replace(text.find("@FILE@"), 6, file);
  text.replace(text.find("@START@"), 7, startItems);
  text.replace(text.find("@N@"), 3, std::to_string(1 + 2 * nItems));
  static const std::string dir = qbxtest::tempDir();
  static int serial = 0;
  std::string path = dir + "/pf" + std::to_string(serial++) + ".42m";
  qbxasm::Bytes b = qbxasm::assemble(text);
  qbxtest::writeFile(path, std::string(b.begin(), b.end()));
  return path;
}

// DECIMAL, FLOAT and SMALLFLOAT values printed without USING: the report forms
// of the scale-2 profile keys, set to a nonzero integer, print DECIMAL, or FLOAT
// and SMALLFLOAT, in fixed point with 2 decimals; 0 changes nothing; a key given
// in both forms stops the program with -8132.
TEST(ReportPrint, ScaleTwoProfileKeysFixTheReportsNumbers) {
  static const std::string dir = qbxtest::tempDir();
  std::string module = dir + "/repscale.42m";
  qbxasm::Bytes b = qbxasm::assemble(qbxtest::readFile(QBX_TEST_SOURCE_DIR "/vm/e2e/repscale.qasm"));
  qbxtest::writeFile(module, std::string(b.begin(), b.end()));
  const std::string general = "0.3333333333333333|2.5|1234.5677\n-7.0|0.125|3.0\n";
  struct Case {
    const char* profile;
    std::string out;
  } cases[] = {
      {"", general},
      {"qbxrun.decToCharScale2.print = 0\nqbxrun.floatToCharScale2.print = 0\n", general},
      {"qbxrun.decToCharScale2.print = 1\n", "0.33|2.5|1234.5677\n-7.00|0.125|3.0\n"},
      {"qbxrun.floatToCharScale2.print = 2\n", "0.3333333333333333|2.50|1234.57\n-7.0|0.13|3.00\n"},
  };
  for (const Case& c : cases) {
    std::string profile = dir + "/profile";
    qbxtest::writeFile(profile, c.profile);
    Result r = run(module, "QBXPROFILE=" + profile);
    EXPECT_EQ(r.status, 0) << c.profile << r.err;
    EXPECT_EQ(r.out, c.out) << c.profile;
  }
  for (const char* key : {"qbxrun.decToCharScale2", "qbxrun.floatToCharScale2"}) {
    std::string profile = dir + "/both";
    qbxtest::writeFile(profile, std::string(key) + ".print = 1\n" + key + " = 1\n");
    Result r = run(module, "QBXPROFILE=" + profile);
    EXPECT_EQ(r.status, 1) << key;
    EXPECT_THAT(r.err, HasSubstr("-8132")) << key;
    EXPECT_THAT(r.err, HasSubstr(std::string(key) + ".print")) << key;
    EXPECT_EQ(r.out, "") << key;
  }
}

TEST(ReportPrint, FileLinesRecordMembersNamedPrintAndTrace) {
  // The file's last line has no newline: it stays open for the next PRINT.
  std::string dir = qbxtest::tempDir();
  std::string file = dir + "/lines.txt";
  qbxtest::writeFile(file, "first line\nsecond");
  Result r = run(printProgram(file, "", 0));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "first line\nsecond|\nabcx\ndone\n");
  std::string log = dir + "/pf.log";
  r = run(printProgram(file, "      pushInt 18\n      call1 13\n", 1), "SAXLOG=" + log);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(qbxtest::readFile(log), golden("report_print_xml.log"));
  // A file that cannot be opened or read (a folder, a device that answers
  // EIO) stops the report with -1396.
  for (const std::string& bad : {dir + "/missing.txt", dir, std::string("/proc/self/mem")}) {
    r = run(printProgram(bad, "", 0));
    EXPECT_NE(r.status, 0) << bad;
    EXPECT_THAT(r.err, HasSubstr("-1396")) << bad;
  }
}

// The front end's report module: each function displays what it receives.
const char kFrontModule[] = R"qasm(module qbxreport
  modref "<builtin>"
  const string "start"
  const string "[page]"
  const string "finish"
  const string "client start"
  const string "[client page]"
  const string "client finish"
  type string
  methodref rts_display 1 0 module 0
  function qbx_report_start
    code
      pushCon 0
      genList 1
      call0 0
      ret
    end
  end
  function qbx_report_show_page
    npar 1
    local p 0
    code
      popArg 0
      pushCon 1
      genList 1
      call0 0
      pushLoc 0
      genList 1
      call0 0
      ret
    end
  end
  function qbx_report_finish
    code
      pushCon 2
      genList 1
      call0 0
      ret
    end
  end
  function qbx_reporttoclient_start
    code
      pushCon 3
      genList 1
      call0 0
      ret
    end
  end
  function qbx_reporttoclient_show_page
    npar 1
    local p 0
    code
      popArg 0
      pushCon 4
      genList 1
      call0 0
      pushLoc 0
      genList 1
      call0 0
      ret
    end
  end
  function qbx_reporttoclient_finish
    code
      pushCon 5
      genList 1
      call0 0
      ret
    end
  end
end
)qasm";

TEST(ReportFrontEnd, PagesGoToTheFrontEndsReportModule) {
  std::string dir = qbxtest::tempDir();
  qbxasm::Bytes b = qbxasm::assemble(kFrontModule);
  qbxtest::writeFile(dir + "/qbxreport.42m", std::string(b.begin(), b.end()));
  std::string path = "QBXLDPATH=" + dir + ":" QBX_TEST_BINARY_DIR "/tests/e2e";
  // Screen output goes to the front end: started once, one call per page, finished at FINISH.
  Result r = run(wrapProgram("      call0 11\n", 0), path);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, golden("report_frontend.out"));
  // A printer named QBXSERVER is the client's printer.
  r = run(wrapProgram("      call0 11\n      pushInt 2\n      pushInt 0\n", 1), path + " DBPRINT=QBXSERVER");
  EXPECT_EQ(r.status, 0) << r.err;
  std::string client = golden("report_frontend.out");
  for (auto [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"start\n", "client start\n"}, {"[page]", "[client page]"}, {"finish\n", "client finish\n"}})
    for (size_t at = 0; (at = client.find(from, at)) != std::string::npos; at += to.size())
      client.replace(at, from.size(), to);
  EXPECT_EQ(r.out, client);
  // Without a front end QBXSERVER is only a command name.
  qbxtest::writeFile(dir + "/QBXSERVER", "#!/bin/sh\ncat > " + dir + "/printed\n");
  ASSERT_EQ(chmod((dir + "/QBXSERVER").c_str(), 0755), 0);
  r = run(wrapProgram("      pushInt 2\n      pushInt 0\n", 1), path + " DBPRINT=QBXSERVER PATH=" + dir + ":$PATH");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "done\n");
  std::string pages = golden("report_wordwrap.out");
  EXPECT_EQ(qbxtest::readFile(dir + "/printed") + "done\n", pages);
}

TEST(ReportSorting, SqliteDeliversTheRowsInTheOrderOfTheShell) {
  // The same rows sit in a table of the database file; the shell's ORDER BY k DESC, v gives the
  // order the report must print them in, with a group end after each key.
  std::string dir = qbxtest::tempDir();
  std::string db = dir + "/sort.db";
  const std::vector<std::pair<std::string, int>> rows = {{"cd", 5}, {"ab", 22}, {"cd", 1}, {"ef", 7},
                                                         {"ab", -4}, {"ab", 3}, {"ef", 7}};
  std::string sql = "create table src(k char(4), v integer);";
  for (auto& [k, v] : rows) sql += "insert into src values('" + k + "'," + std::to_string(v) + ");";
  ASSERT_EQ(std::system((std::string(QBX_SQLITE3_CLI) + " " + db + " \"" + sql + "\"").c_str()), 0);
  std::string sorted = dir + "/sorted";
  ASSERT_EQ(std::system((std::string(QBX_SQLITE3_CLI) + " " + db +
                         " 'select k, v from src order by k desc, v' >" + sorted).c_str()), 0);
  std::string expected, key;
  int n = 0;
  auto groupEnd = [&] {
    if (!key.empty()) expected += "end " + key + std::string(4 - key.size(), ' ') + "\n";
  };
  std::istringstream in(qbxtest::readFile(sorted));
  for (std::string line; std::getline(in, line); n++) {
    std::string k = line.substr(0, line.find('|'));
    int v = std::stoi(line.substr(line.find('|') + 1));
    if (k != key) groupEnd();
    key = k;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%-4s%11d\n", k.c_str(), v);
    expected += buf;
  }
  groupEnd();
  ASSERT_EQ(n, (int)rows.size());
  char last[64];
  std::snprintf(last, sizeof last, "rows %11d\n", n);
  expected += std::string(last) + "done\n";

  // SQLite rejects "with no log": the table comes from the second create text.
  Result r = run(program(plain({}), rows, true, false, db));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
  // No rows: the table is dropped without a select, and nothing is printed.
  r = run(program(plain({}), {}, true, false, db));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "done\n");
  // The sorting table lived in the connection's temporary space only.
  std::string tables = dir + "/tables";
  ASSERT_EQ(std::system((std::string(QBX_SQLITE3_CLI) + " " + db + " .tables >" + tables).c_str()), 0);
  EXPECT_EQ(qbxtest::readFile(tables), "src\n");
}

}  // namespace
