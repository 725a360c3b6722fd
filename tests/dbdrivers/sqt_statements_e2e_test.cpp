// Statements of the SQLite driver beside the sqlite3 shell on the same file,
// run by programs under qbxrun: an INSERT ... RETURNING ends (and commits
// outside a transaction) before its call returns, a text of several
// statements is refused before any runs, and a PREPARE or EXECUTE meeting
// another connection's changes of the schema succeeds as SQLite's own
// preparation does.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "qbxasm.h"
#include "sqlprog.h"
#include "support.h"

namespace sqt_statements {

using sqlprog::Program;

class SqliteStatements : public ::testing::Test {
 protected:
  std::string dir, db, cli = QBX_SQLITE3_CLI;

  void SetUp() override {
    dir = qbxtest::tempDir();
    db = dir + "/s.db";
  }

  void shell(const std::string& sql) {
    qbxtest::writeFile(dir + "/setup.sql", sql);
    ASSERT_EQ(std::system((cli + " -bail " + db + " <" + dir + "/setup.sql").c_str()), 0) << sql;
  }
  // The rows of a query as the shell prints them.
  std::string rows(const std::string& sql) {
    const std::string out = dir + "/rows";
    EXPECT_EQ(std::system((cli + " " + db + " '" + sql + "' >" + out).c_str()), 0) << sql;
    return qbxtest::readFile(out);
  }
  // The program's output; a failed run fails the test.
  std::string run(const Program& p) {
    const std::string module = dir + "/prog.42m";
    qbxasm::Bytes b = qbxasm::assemble(p.text("prog"));
    qbxtest::writeFile(module, std::string(b.begin(), b.end()));
    const int raw = std::system(("cd " + dir + " && env QBXDIR=" QBX_TEST_QBXDIR " " QBX_TEST_QBXDIR "/bin/qbxrun " +
                                 module + " >" + dir + "/out 2>" + dir + "/err")
                                    .c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << qbxtest::readFile(dir + "/err");
    return qbxtest::readFile(dir + "/out");
  }
};

void showSqlca(Program& p, const std::string& label) {
  p.show(label + " ", [](Program& q) { q.sqlcode(); });
  p.show(label + " rows ", [](Program& q) { q.sqlerrd(3); });
}

// An INSERT ... RETURNING outside a transaction, without INTO, by EXECUTE
// IMMEDIATE and by PREPARE + EXECUTE, into a table with a guarded key and
// one without: while the program waits for a RUN of the shell, the shell
// (another connection, without a busy time-out) writes at once, so the
// statement's write transaction ended when its call returned; the rows
// processed are the statement's own, not the UPDATE's before it (with INTO
// too). A cursor over such an INSERT gives its rows and ends.
TEST_F(SqliteStatements, InsertReturningEndsBeforeItsCallReturns) {
  shell(
      "create table u (id integer not null primary key, x text);"
      "create table v (id integer primary key, x text);"
      "insert into u values (1, 'a'), (2, 'b'), (3, 'c');");
  Program p;
  p.local("k", sqlprog::SQLHANDLE).local("c", sqlprog::SQLHANDLE).local("n", sqlprog::INTEGER);
  p.local("i", sqlprog::INTEGER);
  p.wheneverErrorContinue();
  p.str(db).num(0).num(0).call("rts_sql_database", 3);
  int shells = 0;
  auto beside = [&](const std::string& label, const std::string& sql) {
    const std::string out = dir + "/shell" + std::to_string(shells++);
    p.str(cli + " " + db + " \"" + sql + "\" >" + out + " 2>&1; echo \"" + label + " shell $?\" >>" + out).num(0);
    p.call("rts_run", 2);
    return out;
  };
  std::string want;
  std::vector<std::pair<std::string, std::string>> outs;
  int id = 10;
  for (const char* table : {"u", "v"}) {
    for (bool prepared : {false, true}) {
      const std::string label = std::string(table) + (prepared ? " prepared" : " immediate");
      const std::string ins =
          "insert into " + std::string(table) + " values (" + std::to_string(id) + ", 'r') returning id";
      // Three rows changed before: the count of the INSERT is its own.
      p.str("update u set x = x where id <= 3").call("rts_sql_execute", 1);
      if (prepared) {
        p.var("k").str("k").str(ins).call("rts_cursorPrepare", 3);
        p.var("k").num(0).num(0).call("rts_sql_executestmt", 3);
      } else {
        p.str(ins).call("rts_sql_execute", 1);
      }
      showSqlca(p, label);
      want += label + " 0\n" + label + " rows 1\n";
      const std::string other = "insert into v values (" + std::to_string(id + 1) + ", 'cli')";
      outs.push_back({beside(label, other), label + " shell 0\n"});
      id += 2;
    }
  }
  // INTO: the rows processed too.
  p.var("n").op("genList 1").call("rts_sql_intovars", 1, 1).op("pop");
  p.str("insert into u values (30, 'i') returning id").num(0).num(1).call("rts_sql_select", 3);
  showSqlca(p, "into");
  p.show("into id ", [](Program& q) { q.var("n"); });
  want += "into 0\ninto rows 1\ninto id 30\n";
  // FOREACH over a cursor (at most 9 turns): rows of an INSERT ... RETURNING,
  // and of a query whose second row fails: it ends after the error, where a
  // further step would have run the query again from its start.
  auto cursor = [&](const std::string& label, const std::string& sql) {
    p.var("c").str("c").num(0).num(0).num(0).str(sql).num(0).num(0).call("rts_cursorDeclare", 8);
    p.var("c").num(0).num(0).call("rts_cursorOpen", 3);
    p.show(label + " open ", [](Program& q) { q.sqlcode(); });
    const std::string top = label + "top", end = label + "end";
    p.var("i").num(0).op("assF");
    p.label(top);
    p.var("i").var("i").num(1).op("oper Op2Pl").op("assF");
    p.var("i").num(10).op("oper Op2Lt").op("jpz " + end);
    p.var("n").op("genList 1").call("rts_sql_intovars", 1, 1).op("pop");
    p.var("c").num(1).call("rts_cursorFetchForeach", 2, 1).op("jpz " + end);
    p.show(label + " fetch ", [](Program& q) { q.sqlcode(); });
    p.show(label + " row ", [](Program& q) { q.var("n"); });
    p.op("goto " + top).label(end);
    p.show(label + " end ", [](Program& q) { q.sqlcode(); });
  };
  cursor("cursor", "/* qbxhint_select */ insert into u values (40, 'f'), (41, 'g') returning id");
  want += "cursor open 0\ncursor fetch 0\ncursor row 40\ncursor fetch 0\ncursor row 41\ncursor end 100\n";
  cursor("failing",
         "with r(n) as (values (1), (2), (3)) select n from r where json(case when n = 2 then 'x{' else '1' end)");
  want += "failing open 0\nfailing fetch 0\nfailing row 1\nfailing fetch -6372\nfailing row 1\nfailing end 100\n";
  // A NULL key fails the OPEN, and nothing is written.
  p.var("c").str("c").num(0).num(0).num(0).str("/* qbxhint_select */ insert into u values (null, 'n') returning id");
  p.num(0).num(0).call("rts_cursorDeclare", 8);
  p.var("c").num(0).num(0).call("rts_cursorOpen", 3);
  p.show("null open ", [](Program& q) { q.sqlcode(); });
  want += "null open -391\n";
  outs.push_back({beside("after cursors", "insert into v values (50, 'cli')"), "after cursors shell 0\n"});
  const std::string got = run(p);
  EXPECT_EQ(got, want) << qbxtest::readFile(dir + "/err");
  for (auto& [file, expected] : outs) EXPECT_EQ(qbxtest::readFile(file), expected) << file;
  EXPECT_EQ(rows("select id, x from u where id >= 10 order by 1"), "10|r\n12|r\n30|i\n40|f\n41|g\n");
  EXPECT_EQ(rows("select id, x from v order by 1"), "11|cli\n13|cli\n14|r\n15|cli\n16|r\n17|cli\n50|cli\n");
}

}  // namespace sqt_statements

namespace sqt_statements {

// Texts of several statements, by EXECUTE IMMEDIATE and by PREPARE +
// EXECUTE, into a table with a guarded key and one without: refused before
// any runs (a statement holds one SQLite statement). A statement followed by
// semicolons and comments, and a trigger whose body holds semicolons, run as
// the shell runs them on a twin file.
TEST_F(SqliteStatements, SeveralStatementsAreRefusedBeforeAnyRuns) {
  const std::string setup =
      "create table u (id integer not null primary key, x text);"
      "create table w (id integer primary key, x text);"
      "create table log (n int);";
  shell(setup);
  struct Text {
    const char* sql;
    int status;
  };
  const Text texts[] = {
      {"insert into u values (6, 'a'); insert into u values (7, 'b')", -6372},
      {"insert into w values (6, 'a');insert into w values (7, 'b');", -6372},
      {"insert into u values (null, 'a'); insert into u values (7, 'b')", -6372},
      {"update u set x = 'z'; delete from u", -6372},
      {"select 1; drop table w", -6372},
      {"insert or replace into u values (8, 'c');", 0},
      {"insert or replace into w values (9, 'd') ; -- end", 0},
      {"insert or replace into u values (10, 'e') /* c */ ; ;\n -- end\n", 0},
      {"create trigger tr after insert on w begin insert into log values (new.id); insert into log values (-new.id); "
       "end",
       0},
      {"insert or replace into w values (11, 'f')", 0},
  };
  Program p;
  p.local("k", sqlprog::SQLHANDLE);
  p.wheneverErrorContinue();
  p.str(db).num(0).num(0).call("rts_sql_database", 3);
  std::string want, twin = setup;
  for (const Text& t : texts) {
    for (bool prepared : {false, true}) {
      // The trigger is made once.
      if (prepared && std::string(t.sql).find("trigger") != std::string::npos) continue;
      std::string label = std::string(t.sql) + (prepared ? " prepared " : " immediate ");
      if (prepared) {
        p.var("k").str("k").str(t.sql).call("rts_cursorPrepare", 3);
        p.show(label, [](Program& q) { q.sqlcode(); });
        want += label + std::to_string(t.status) + "\n";
        label += "execute ";
        p.var("k").num(0).num(0).call("rts_sql_executestmt", 3);
      } else {
        p.str(t.sql).call("rts_sql_execute", 1);
      }
      p.show(label, [](Program& q) { q.sqlcode(); });
      want += label + std::to_string(t.status == 0 ? 0 : prepared ? -410 : t.status) + "\n";
      if (t.status == 0) twin += std::string(t.sql) + "\n;\n";
    }
  }
  EXPECT_EQ(run(p), want) << qbxtest::readFile(dir + "/err");
  const std::string check = "select * from u order by 1; select * from w order by 1; select * from log order by 1";
  const std::string mine = rows(check);
  db = dir + "/twin.db";
  shell(twin);
  EXPECT_EQ(mine, rows(check));
}

}  // namespace sqt_statements

namespace sqt_statements {

// PREPARE and EXECUTE of INSERTs into a table with a guarded key while the
// shell, on another connection, creates and drops a table without pause:
// every PREPARE and every EXECUTE succeeds and every row arrives, as with
// SQLite's own preparation (a change of the schema met while preparing or
// reading the table is tried again). A statement prepared once and one
// prepared at each round; QBX_SQT_SCHEMA_STORM_ROUNDS for more rounds.
TEST_F(SqliteStatements, PrepareDuringAnotherConnectionsSchemaChanges) {
  shell("create table t (id integer not null primary key, x text, y int);");
  const char* more = std::getenv("QBX_SQT_SCHEMA_STORM_ROUNDS");
  const int rounds = more && std::atoi(more) > 0 ? std::min(std::atoi(more), 30000) : 300;
  Program p;
  p.local("once", sqlprog::SQLHANDLE).local("each", sqlprog::SQLHANDLE).local("i", sqlprog::INTEGER);
  p.local("j", sqlprog::INTEGER);
  p.wheneverErrorContinue();
  p.str(db).num(0).num(0).call("rts_sql_database", 3);
  p.num(-1).call("rts_sql_setLockMode", 1);
  p.var("once").str("once").str("insert into t values (?, 'once', 0)").call("rts_cursorPrepare", 3);
  p.show("prepare once ", [](Program& q) { q.sqlcode(); });
  p.var("i").num(0).op("assF");
  p.label("top").var("i").num(rounds).op("oper Op2Lt").op("jpz end");
  auto failed = [&](const std::string& label) {
    std::string ok = "ok" + label;
    for (char& c : ok)
      if (c == ' ') c = '_';
    p.sqlcode().num(0).op("oper Op2Ne").op("jpz " + ok);
    p.show(label + " ", [](Program& q) { q.sqlcode(); });
    p.label(ok);
  };
  p.var("i").op("genList 1").call("rts_sql_usevars", 1, 1).op("pop");
  p.var("once").num(1).num(0).call("rts_sql_executestmt", 3);
  failed("execute once");
  p.var("each").str("each").str("insert into t (x, id, y) values ('each', ?, 1)").call("rts_cursorPrepare", 3);
  failed("prepare each");
  p.var("j").num(-1).var("i").op("oper Op2Mi").op("assF");
  p.var("j").op("genList 1").call("rts_sql_usevars", 1, 1).op("pop");
  p.var("each").num(1).num(0).call("rts_sql_executestmt", 3);
  failed("execute each");
  p.var("i").var("i").num(1).op("oper Op2Pl").op("assF");
  p.op("goto top").label("end");
  p.show("rounds ", [](Program& q) { q.var("i"); });

  // The shell's loop, started before the program: it tells it runs by a line
  // on its output, and ends once the program has.
  struct Loop {
    std::string stop;
    FILE* out = nullptr;
    void end() {
      qbxtest::writeFile(stop, "");
      if (out) pclose(out);
      out = nullptr;
    }
    ~Loop() { end(); }
  } loop{dir + "/stop"};
  const std::string storm = "(echo '.system echo go'; while [ ! -e " + loop.stop +
                            " ]; do echo 'create table s (a); drop table s;'; done) | " + cli +
                            " -cmd '.timeout 60000' -cmd 'pragma synchronous = off' " + db;
  loop.out = popen(storm.c_str(), "r");
  ASSERT_NE(loop.out, nullptr);
  char line[16] = {};
  ASSERT_NE(std::fgets(line, sizeof line, loop.out), nullptr);
  EXPECT_STREQ(line, "go\n");
  const std::string got = run(p);
  loop.end();
  EXPECT_EQ(got, "prepare once 0\nrounds " + std::to_string(rounds) + "\n") << qbxtest::readFile(dir + "/err");
  EXPECT_EQ(rows("select count(*), sum(y) from t"), std::to_string(2 * rounds) + "|" + std::to_string(rounds) + "\n");
}

}  // namespace sqt_statements

namespace sqt_statements {

// The serial an INSERT reports (SQLERRD[2]) is its table's row in
// sqlite_sequence as the shell reads it, however the table came to have one:
// a table without a SERIAL dropped and made again with one, a SERIAL table
// whose first INSERT wrote no row, temporary tables of new names each round.
// Nothing is remembered of a table that had no sequence when last written.
TEST_F(SqliteStatements, SerialIsReadForTablesMadeAgainOrWrittenLater) {
  shell(
      "create table a (id integer primary key, x text);"
      "create table c (rowid text, id integer primary key autoincrement);");
  Program p;
  p.wheneverErrorContinue();
  p.str(db).num(0).num(0).call("rts_sql_database", 3);
  std::string want;
  auto step = [&](const std::string& label, const std::string& sql, long serial) {
    p.str(sql).call("rts_sql_execute", 1);
    p.show(label + " ", [](Program& q) { q.sqlcode(); });
    p.show(label + " serial ", [](Program& q) { q.sqlerrd(2); });
    want += label + " 0\n" + label + " serial " + std::to_string(serial) + "\n";
  };
  step("plain", "insert into a values (5, 'x')", 0);
  step("drop", "drop table a", 0);
  step("serial table", "create table a (id serial, x char(5))", 0);
  step("serial", "insert into a values (null, 'y')", 1);
  step("second", "insert into a values (null, 'z')", 2);
  step("empty table", "create table b (id serial, x char(5))", 0);
  step("no row", "insert into b select null, x from a where 1 = 0", 0);
  step("first row", "insert into b values (null, 'w')", 1);
  // Temporary tables of new names, the odd ones with a SERIAL.
  for (int i = 0; i < 40; i++) {
    const std::string t = "tmp" + std::to_string(i);
    step(t + " create", "create temp table " + t + " (id " + (i % 2 ? "serial" : "integer") + ", x char(5))", 0);
    step(t + " insert", "insert into " + t + " values (" + (i % 2 ? "null" : "7") + ", 'r')", i % 2);
    step(t + " drop", "drop table " + t, 0);
  }
  step("after", "insert into a values (null, 'v')", 3);
  // A column named rowid hides the row id, not the sequence.
  step("rowid column", "insert into c values ('r', null)", 1);
  EXPECT_EQ(run(p), want) << qbxtest::readFile(dir + "/err");
  EXPECT_EQ(rows("select name, seq from sqlite_sequence order by 1"), "a|3\nb|1\nc|1\n");
  EXPECT_EQ(rows("select id, x from a order by 1"), "1|y\n2|z\n3|v\n");
}

}  // namespace sqt_statements

namespace sqt_statements {

// One statement with what may follow it (blanks, semicolons, comments, a
// comment not closed), texts without a statement, and forms the SQL
// translator rewrites by adding text at the end (FIRST n becomes a LIMIT),
// by EXECUTE IMMEDIATE, PREPARE + EXECUTE and SELECT ... INTO: a statement
// runs once, never refused as two nor changed by what followed it; the table
// ends as the shell leaves its twin. A text without a statement is refused as
// an empty one; a vertical tab, which SQLite does not read as a blank, is
// refused as a second statement before the first runs.
TEST_F(SqliteStatements, WhatFollowsOneStatementKeepsItOne) {
  const std::string setup =
      "create table w (id integer primary key, x text);"
      "insert into w values (1, 'a'), (2, 'b'), (3, 'c');";
  shell(setup);
  struct Write {
    const char* sql;
    const char* twin;  // the statement as the shell is given it
    int status;
  };
  const Write writes[] = {
      {"update w set x = x || 'u' where id = 1;   \n\t ", "update w set x = x || 'u' where id = 1", 0},
      {"update w set x = x || 'v' where id = 1 -- trailing", "update w set x = x || 'v' where id = 1", 0},
      {"update w set x = x || 'w' where id = 1; /* not closed", "update w set x = x || 'w' where id = 1", 0},
      {"update w set x = x || ';' where id = 2; ;; ;", "update w set x = x || ';' where id = 2", 0},
      {"update w set x = x || 'y' where id = 2 /* a; b */ ; -- c; d\n", "update w set x = x || 'y' where id = 2", 0},
      {"", "", -201},
      {"-- only a comment", "", -201},
      {"/* only */ ;", "", -201},
      {"update w set x = x || 'z' where id = 3;\v", "", -6372},
  };
  Program p;
  p.local("k", sqlprog::SQLHANDLE).local("v", sqlprog::STRING);
  p.wheneverErrorContinue();
  p.str(db).num(0).num(0).call("rts_sql_database", 3);
  std::string want, twin = setup;
  for (const Write& w : writes) {
    std::string label = std::string("[") + w.sql + "]";
    p.str(w.sql).call("rts_sql_execute", 1);
    p.show(label + " immediate ", [](Program& q) { q.sqlcode(); });
    p.var("k").str("k").str(w.sql).call("rts_cursorPrepare", 3);
    p.show(label + " prepare ", [](Program& q) { q.sqlcode(); });
    p.var("k").num(0).num(0).call("rts_sql_executestmt", 3);
    p.show(label + " execute ", [](Program& q) { q.sqlcode(); });
    const std::string st = std::to_string(w.status);
    want += label + " immediate " + st + "\n" + label + " prepare " + st + "\n" + label + " execute " +
            (w.status ? "-410" : "0") + "\n";
    if (!w.status) twin += std::string(w.twin) + ";" + w.twin + ";";
  }
  struct Query {
    const char* sql;
    const char* value;
  };
  const Query queries[] = {
      {"select first 1 x from w order by id; -- c", "auuvvww"},
      {"select first 1 x from w order by id;", "auuvvww"},
      {"select first 1 x from w order by id desc /* c */", "c"},
      {"select first 1 x from w where id > 1 order by id ;\n-- c\n/* d */;", "b;;yy"},
      {"select unique x from w where id = 3;", "c"},
  };
  for (const Query& q : queries) {
    std::string label = std::string("[") + q.sql + "]";
    p.var("v").op("genList 1").call("rts_sql_intovars", 1, 1).op("pop");
    p.str(q.sql).num(0).num(1).call("rts_sql_select", 3);
    p.show(label + " ", [](Program& r) { r.sqlcode(); });
    p.show(label + " value ", [](Program& r) { r.var("v"); });
    want += label + " 0\n" + label + " value " + q.value + "\n";
  }
  EXPECT_EQ(run(p), want) << qbxtest::readFile(dir + "/err");
  const std::string mine = rows("select * from w order by 1");
  EXPECT_EQ(mine, "1|auuvvww\n2|b;;yy\n3|c\n");
  db = dir + "/twin.db";
  shell(twin);
  EXPECT_EQ(mine, rows("select * from w order by 1"));
}

}  // namespace sqt_statements

namespace sqt_statements {

// EXECUTE of a query (not a cursor) reads its first row only, as before
// INSERT ... RETURNING ran to its end: a query failing at its second row or
// never ending gives 0, and its read of the file ends with the call (the
// shell writes during the program's RUN). An INSERT ... RETURNING of several
// rows whose second breaks the key fails as the shell's, nothing of it
// written, outside a transaction and inside one rolled back or committed.
TEST_F(SqliteStatements, ExecuteOfAQueryReadsItsFirstRowAndEnds) {
  const std::string setup =
      "create table u (id integer not null primary key, x text);"
      "create table v (id integer primary key, x text);"
      "insert into u values (1, 'a');";
  shell(setup);
  Program p;
  p.local("k", sqlprog::SQLHANDLE);
  p.wheneverErrorContinue();
  p.str(db).num(0).num(0).call("rts_sql_database", 3);
  std::string want;
  const std::string failing =
      "with r(n) as (values (1), (2), (3)) select n from r where json(case when n = 2 then 'x{' else '1' end)";
  const std::string endless = "with recursive r(n) as (select 1 union all select n + 1 from r) select n from r";
  p.str(failing).call("rts_sql_execute", 1);
  p.show("failing ", [](Program& q) { q.sqlcode(); });
  p.str(endless).call("rts_sql_execute", 1);
  p.show("endless ", [](Program& q) { q.sqlcode(); });
  p.var("k").str("k").str(failing).call("rts_cursorPrepare", 3);
  p.var("k").num(0).num(0).call("rts_sql_executestmt", 3);
  p.show("prepared ", [](Program& q) { q.sqlcode(); });
  want += "failing 0\nendless 0\nprepared 0\n";
  const std::string out = dir + "/shell";
  p.str(cli + " " + db + " \"insert into v values (1, 'cli')\" >" + out + " 2>&1; echo \"shell $?\" >>" + out).num(0);
  p.call("rts_run", 2);
  // The second row breaks the key: SQLite checks every row before the first is returned.
  const std::string broken = "insert into u values (2, 'b'), (1, 'dup'), (3, 'c') returning id";
  p.str(broken).call("rts_sql_execute", 1);
  p.show("outside ", [](Program& q) { q.sqlcode(); });
  p.call("rts_sql_beginwork", 0);
  p.str("insert into u values (4, 'd') returning id").call("rts_sql_execute", 1);
  p.str(broken).call("rts_sql_execute", 1);
  p.show("inside ", [](Program& q) { q.sqlcode(); });
  p.call("rts_sql_rollbackwork", 0);
  p.call("rts_sql_beginwork", 0);
  p.str("insert into u values (5, 'e') returning id").call("rts_sql_execute", 1);
  p.str(broken).call("rts_sql_execute", 1);
  p.show("committed ", [](Program& q) { q.sqlcode(); });
  p.show("committed rows ", [](Program& q) { q.sqlerrd(3); });
  p.call("rts_sql_commitwork", 0);
  p.show("commit ", [](Program& q) { q.sqlcode(); });
  want += "outside -268\ninside -268\ncommitted -268\ncommitted rows 0\ncommit 0\n";
  EXPECT_EQ(run(p), want) << qbxtest::readFile(dir + "/err");
  EXPECT_EQ(qbxtest::readFile(out), "shell 0\n");
  const std::string mine = rows("select * from u order by 1; select * from v order by 1");
  EXPECT_EQ(mine, "1|a\n5|e\n1|cli\n");
  // The shell's own run of the failing INSERT writes none of its rows either.
  db = dir + "/twin.db";
  shell(setup + "insert into v values (1, 'cli'); insert into u values (5, 'e');");
  EXPECT_NE(std::system((cli + " " + db + " \"" + broken + "\" >/dev/null 2>&1").c_str()), 0);
  EXPECT_EQ(mine, rows("select * from u order by 1; select * from v order by 1"));
}

}  // namespace sqt_statements
