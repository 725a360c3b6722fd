// SQL statements, base.SqlHandle, LOAD and UNLOAD in programs run by qbxrun with
// the SQLite driver on a real database file, which the sqlite3 shell then reads.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "qbxasm.h"
#include "sqlprog.h"
#include "support.h"

using sqlprog::Program;

namespace {

struct Outcome {
  int status;
  std::string out, err;
};

class SqlPrograms : public ::testing::Test {
 protected:
  std::string dir, db;

  void SetUp() override {
    dir = qbxtest::tempDir();
    db = dir + "/test.db";
    // DATABASE opens an existing file: the shell makes an empty database.
    ASSERT_EQ(std::system((std::string(QBX_SQLITE3_CLI) + " " + db + " 'pragma user_version = 1'").c_str()), 0);
  }

  Outcome run(const Program& p, const std::string& env = "") {
    std::string module = dir + "/prog.42m";
    qbxasm::Bytes b = qbxasm::assemble(p.text("prog"));
    qbxtest::writeFile(module, std::string(b.begin(), b.end()));
    std::string out = dir + "/out", err = dir + "/err";
    std::string cmd = "cd " + dir + " && env QBXDIR=" QBX_TEST_QBXDIR " " + env + " " QBX_TEST_QBXDIR "/bin/qbxrun " +
                      module + " >" + out + " 2>" + err;
    int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, qbxtest::readFile(out), qbxtest::readFile(err)};
  }

  // The rows of a query as the sqlite3 shell prints them.
  std::string shell(const std::string& sql) {
    std::string file = dir + "/shell";
    std::string q = std::string(QBX_SQLITE3_CLI) + " " + db + " \"" + sql + "\" >" + file;
    EXPECT_EQ(std::system(q.c_str()), 0) << sql;
    return qbxtest::readFile(file);
  }
};

// ---- Statement helpers ------------------------------------------------------------

void database(Program& p, const std::string& db) { p.str(db).num(0).num(0).call("rts_sql_database", 3); }
void immediate(Program& p, const std::string& sql) { p.str(sql).call("rts_sql_execute", 1); }

void vars(Program& p, const char* builtin, std::initializer_list<const char*> names) {
  for (const char* n : names) p.var(n);
  p.op("genList " + std::to_string(names.size())).call(builtin, 1, 1).op("pop");
}
void use(Program& p, std::initializer_list<const char*> names) { vars(p, "rts_sql_usevars", names); }
void into(Program& p, std::initializer_list<const char*> names) { vars(p, "rts_sql_intovars", names); }

void declare(Program& p, const char* c, const std::string& sql, int scroll = 0) {
  p.var(c).str(c).num(scroll).num(0).num(0).str(sql).num(0).num(0).call("rts_cursorDeclare", 8);
  p.var(c).num(0).num(0).call("rts_cursorOpen", 3);
}

// FOREACH c INTO names: DISPLAY names.
void foreach(Program& p, const char* c, std::initializer_list<const char*> names) {
  static int n = 0;
  std::string top = "fe" + std::to_string(n), end = "fx" + std::to_string(n++);
  p.label(top);
  into(p, names);
  p.var(c).num(1).call("rts_cursorFetchForeach", 2, 1).op("jpz " + end);
  for (const char* v : names) p.var(v);
  p.display(static_cast<int>(names.size())).op("goto " + top).label(end);
}

void showSqlca(Program& p, const std::string& label) {
  p.show(label + " sqlcode ", [](Program& q) { q.sqlcode(); });
  p.show(label + " rows ", [](Program& q) { q.sqlerrd(3); });
}
void showStatus(Program& p, const std::string& label) {
  p.show(label + " status ", [](Program& q) { q.status(); });
}

// ---- SQL statements ---------------------------------------------------------------

// CREATE, INSERT with USING, SELECT INTO, FOREACH, UPDATE, DELETE, EXECUTE IMMEDIATE
// of a query with no row (status 100 without an exception, even under WHENEVER NOT
// FOUND STOP), and an SQL error under WHENEVER ERROR CONTINUE.
TEST_F(SqlPrograms, StatementsReachTheDatabaseAndFillSqlca) {
  Program p;
  p.local("n", sqlprog::INTEGER).local("s", sqlprog::VARCHAR20).local("c2", sqlprog::SQLHANDLE);
  database(p, db);
  immediate(p, "create table t (i integer, s varchar(20))");
  for (int i = 1; i <= 3; i++) {
    p.var("n").num(i).op("assF").var("s").str("v" + std::to_string(i) + "';drop table t;--").op("assF");
    use(p, {"n", "s"});
    p.str("insert into t values (?, ?)").num(1).call("rts_sql_insert", 2);
  }
  showSqlca(p, "insert");
  // SELECT s INTO s FROM t WHERE i = 2
  p.var("n").num(2).op("assF");
  use(p, {"n"});
  into(p, {"s"});
  p.str("select s from t where i = ?").num(1).num(1).call("rts_sql_select", 3);
  p.str("selected ").var("s").display(2);
  showSqlca(p, "select");
  // No row: NOT FOUND.
  into(p, {"s"});
  p.str("select s from t where i = 42").num(0).num(1).call("rts_sql_select", 3);
  showStatus(p, "none");
  showSqlca(p, "none");
  p.str("update t set s = 'two' where i = 2").num(0).call("rts_sql_update", 2);
  showSqlca(p, "update");
  p.wheneverNotFoundStop();
  immediate(p, "select s from t where i = 42");
  showStatus(p, "immediate");
  showSqlca(p, "immediate");
  p.var("n").num(1).op("assF");
  use(p, {"n"});
  p.str("delete from t where i = ?").num(1).call("rts_sql_delete", 2);
  showSqlca(p, "delete");
  declare(p, "c2", "select i, s from t order by i");
  foreach(p, "c2", {"n", "s"});
  showSqlca(p, "foreach");
  p.wheneverErrorContinue();
  p.str("select nosuch from t").num(0).num(0).call("rts_sql_select", 3);
  showStatus(p, "error");
  p.show("error ", [](Program& q) { q.sqlcode().num(0).op("oper Op2Lt"); });
  Outcome r = run(p);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "insert sqlcode 0\n"
            "insert rows 1\n"
            "selected v2';drop table t;--\n"
            "select sqlcode 0\n"
            "select rows 0\n"
            "none status 100\n"
            "none sqlcode 100\n"
            "none rows 0\n"
            "update sqlcode 0\n"
            "update rows 1\n"
            "immediate status 100\n"
            "immediate sqlcode 100\n"
            "immediate rows 0\n"
            "delete sqlcode 0\n"
            "delete rows 1\n"
            "          2two\n"
            "          3v3';drop table t;--\n"
            "foreach sqlcode 100\n"
            "foreach rows 0\n"
            "error status -6372\n"
            "error 1\n")
      << r.err;
  EXPECT_EQ(shell("select i, s from t order by i"), "2|two\n3|v3';drop table t;--\n");
}

// A NULL for a NOT NULL INTEGER PRIMARY KEY (SQLite's row id, which would make
// up a key) is refused with -391 and writes no row, in every form of INSERT and
// UPDATE and in a table of a file made before by the shell with the spelling the
// translator writes. Keys given, and a SERIAL given NULL, are taken.
TEST_F(SqlPrograms, NullForANotNullIntegerKeyIsRefused) {
  shell("create table old (id integer not null primary key, s varchar(20) collate rtrim);"
        "insert into old values (1, 'one');"
        "create table ser (id integer primary key autoincrement not null, s varchar(20) collate rtrim);"
        "insert into ser values (7, 'seven')");
  Program p;
  p.local("n", sqlprog::INTEGER).local("s", sqlprog::VARCHAR20).local("c", sqlprog::SQLHANDLE);
  p.local("k", sqlprog::SQLHANDLE);
  database(p, db);
  immediate(p, "create table ee (id integer not null primary key, s varchar(20))");
  p.wheneverErrorContinue();
  // In one transaction the key of a table is read once; a table made anew is read again.
  p.call("rts_sql_beginwork", 0);
  const std::pair<const char*, const char*> refused[] = {
      {"values", "insert into ee values (null, 'a')"},
      {"list", "insert into ee (s) values ('b')"},
      {"select", "insert into ee (s, id) select s, null from old"},
      {"rows", "insert into ee values (2, 'two'), (null, 'c')"},
      {"old", "insert into old values (null, 'd')"},
      {"quoted", "insert into ee (s, id) values ('it''s, (x', /* 1, */ null)"},
      {"nested", "insert into ee values (coalesce(null, nullif(1, 1)), 'f')"},
      {"comment", "insert into ee values (null -- the key\n, 'g'); -- done"},
      {"select comment", "insert into ee (s, id) select s, null from old; -- done"},
  };
  for (const auto& [label, sql] : refused) {
    immediate(p, sql);
    showStatus(p, label);
  }
  p.var("n").null().op("assF");
  use(p, {"n"});
  p.str("insert into ee values (?, 'e')").num(1).call("rts_sql_insert", 2);
  showStatus(p, "parameter");
  immediate(p, "insert into ee values (1, 'one')");
  immediate(p, "insert into ee select id + 1, s from ee");
  immediate(p, "insert into old (s, id) values ('two', 2)");
  showSqlca(p, "accepted");
  immediate(p, "create table kk (id integer not null primary key, s varchar(20))");
  immediate(p, "insert into kk values (1, null)");
  // Prepared here, run after the table is made anew with the key elsewhere.
  p.var("k").str("k").str("insert into kk values (?, ?)").call("rts_cursorPrepare", 3);
  immediate(p, "drop table kk");
  immediate(p, "create table kk (s varchar(20), id integer not null primary key)");
  immediate(p, "insert into kk values (null, 2)");
  showStatus(p, "new layout");
  immediate(p, "insert into kk values ('x', null)");
  showStatus(p, "new layout key");
  p.var("s").null().op("assF").var("n").num(3).op("assF");
  use(p, {"s", "n"});
  p.var("k").num(1).num(0).call("rts_sql_executestmt", 3);
  showStatus(p, "prepared before");
  p.call("rts_sql_commitwork", 0);
  // A rollback, whole or to a savepoint, brings back the layout the key was read in before.
  for (bool savepoint : {false, true}) {
    p.call("rts_sql_beginwork", 0);
    into(p, {"n"});
    p.str("select count(*) from kk").num(0).num(1).call("rts_sql_select", 3);
    if (savepoint) p.str("sp").num(0).call("rts_sql_savepoint", 2);
    immediate(p, "drop table kk");
    immediate(p, "create table kk (id integer not null primary key, s varchar(20))");
    immediate(p, "insert into kk values (3, 'y')");
    if (savepoint) p.str("sp").call("rts_sql_rollbackWorkToSavepoint", 1);
    else p.call("rts_sql_rollbackwork", 0).call("rts_sql_beginwork", 0);
    into(p, {"n"});
    p.str("select count(*) from kk").num(0).num(1).call("rts_sql_select", 3);
    immediate(p, savepoint ? "insert into kk values (null, 5)" : "insert into kk values (null, 4)");
    showStatus(p, savepoint ? "savepoint" : "rollback");
    p.call("rts_sql_commitwork", 0);
  }
  immediate(p, "insert into ser values (null, 'serial')");
  showStatus(p, "serial");
  p.show("serial ", [](Program& q) { q.sqlerrd(2); });
  immediate(p, "update ee set s = 'where, id = 1', id = null where id = 1");
  showStatus(p, "update");
  immediate(p, "update old set id = case when id = 2 then null else id end");
  showStatus(p, "update old");
  declare(p, "c", "select id, s from old order by id");
  foreach(p, "c", {"n", "s"});
  Outcome r = run(p);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "values status -391\n"
            "list status -391\n"
            "select status -391\n"
            "rows status -391\n"
            "old status -391\n"
            "quoted status -391\n"
            "nested status -391\n"
            "comment status -391\n"
            "select comment status -391\n"
            "parameter status -391\n"
            "accepted sqlcode 0\n"
            "accepted rows 1\n"
            "new layout status 0\n"
            "new layout key status -391\n"
            "prepared before status 0\n"
            "rollback status 0\n"
            "savepoint status 0\n"
            "serial status 0\n"
            "serial 8\n"
            "update status -391\n"
            "update old status -391\n"
            "          1one\n"
            "          2two\n")
      << r.err;
  // The key is still the row id.
  EXPECT_EQ(shell("select id, s, id = rowid from ee order by id"), "1|one|1\n2|one|1\n");
  EXPECT_EQ(shell("select id, s from old order by id"), "1|one\n2|two\n");
  EXPECT_EQ(shell("select id, s from ser order by id"), "7|seven\n8|serial\n");
  EXPECT_EQ(shell("select id, s is null from kk order by id"), "2|1\n3|1\n4|1\n5|1\n");
}

// A DECIMAL(19,2) at the top of its range is kept by SQLite as 1e17, which no
// longer fits 17 integer digits: the fetch gives -1226, never a NULL,
// through a forward and a scroll cursor; a value SQLite keeps reads back whole.
TEST_F(SqlPrograms, StoredDecimalBeyondItsPrecisionFailsTheFetch) {
  Program p;
  p.local("d", sqlprog::DECIMAL19_2).local("c", sqlprog::SQLHANDLE);
  database(p, db);
  immediate(p, "create table dd (k integer, a decimal(19,2))");
  for (const char* v : {"99999999999999999.99", "123456789012.34"}) {
    p.var("d").str(v).op("assF");
    use(p, {"d"});
    p.str("insert into dd values ((select count(*) from dd), ?)").num(1).call("rts_sql_insert", 2);
  }
  p.wheneverErrorContinue();
  for (int k : {0, 1}) {
    p.var("d").null().op("assF");
    into(p, {"d"});
    p.str("select a from dd where k = " + std::to_string(k)).num(0).num(1).call("rts_sql_select", 3);
    showStatus(p, "select " + std::to_string(k));
    p.show("value ", [](Program& q) { q.var("d"); });
  }
  declare(p, "c", "select a from dd order by k", 1);
  into(p, {"d"});
  p.num(1).num(0).var("c").num(1).call("rts_cursorFetch", 4);
  showStatus(p, "scroll");
  Outcome r = run(p);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "select 0 status -1226\n"
            "value \n"
            "select 1 status 0\n"
            "value 123456789012.34\n"
            "scroll status -1226\n")
      << r.err;
  EXPECT_EQ(shell("select k, typeof(a), a from dd order by k"), "0|integer|100000000000000000\n1|real|123456789012.34\n");
}

// FOREACH c INTO names around body, the cursor declared and opened first.
void foreachAround(Program& p, const char* c, const std::string& sql, std::initializer_list<const char*> names,
                   const std::function<void()>& body) {
  static int n = 0;
  std::string top = "ne" + std::to_string(n), end = "nx" + std::to_string(n++);
  declare(p, c, sql);
  p.label(top);
  into(p, names);
  p.var(c).num(1).call("rts_cursorFetchForeach", 2, 1).op("jpz " + end);
  body();
  p.op("goto " + top).label(end);
}

// A FOREACH binds its INTO list before every row; an unchanged list is kept as
// it is. Nested loops over other cursors bind other lists in between: the same
// variables in another order, one variable less, other variables, and the
// outer list again (a SELECT INTO of the same variables from another query).
// Every row must land in the variables of its own loop.
TEST_F(SqlPrograms, NestedForeachLoopsKeepTheirOwnIntoLists) {
  Program p;
  p.local("n", sqlprog::INTEGER).local("m", sqlprog::INTEGER).local("s", sqlprog::VARCHAR20);
  p.local("u", sqlprog::VARCHAR20).local("c1", sqlprog::SQLHANDLE).local("c2", sqlprog::SQLHANDLE);
  p.local("c3", sqlprog::SQLHANDLE);
  database(p, db);
  immediate(p, "create table t (i integer, s varchar(20))");
  immediate(p, "insert into t values (1, 'one'), (2, 'two')");
  foreachAround(p, "c1", "select i, s from t order by i", {"n", "s"}, [&] {
    p.str("outer ").var("n").str(" ").var("s").display(4);
    foreachAround(p, "c2", "select i * 10, s || '!' from t order by i desc", {"m", "u"}, [&] {
      p.str("inner ").var("m").str(" ").var("u").display(4);
    });
    foreachAround(p, "c3", "select i + 100, i + 200 from t where i = 1", {"m", "n"}, [&] {
      p.str("swap ").var("n").str(" ").var("m").display(4);
    });
    foreachAround(p, "c2", "select i + 300 from t where i = 2", {"m"}, [&] {
      p.str("one ").var("m").display(2);
    });
    into(p, {"n", "s"});
    p.str("select 7, 'seven'").num(0).num(1).call("rts_sql_select", 3);
    p.str("select ").var("n").str(" ").var("s").display(4);
  });
  Outcome r = run(p);
  EXPECT_EQ(r.status, 0) << r.err;
  auto i = [](int v) {  // an INTEGER as DISPLAY shows it
    char b[16];
    std::snprintf(b, sizeof b, "%11d", v);
    return std::string(b);
  };
  std::string want;
  for (int row : {1, 2})
    want += "outer " + i(row) + (row == 1 ? " one\n" : " two\n") + "inner " + i(20) + " two!\ninner " + i(10) +
            " one!\nswap " + i(201) + " " + i(101) + "\none " + i(302) + "\nselect " + i(7) + " seven\n";
  EXPECT_EQ(r.out, want) << r.err;
}

// FOREACH's turn runs fused (the INTO list bound once, the row fetched without
// the value stack) when the loop has the compiled shape; a noOp after the list's
// binding keeps the same loop on the instructions one by one. Both must show the
// same rows and sqlca: every SQL type into variables of every kind, NULL in every
// column, multi-byte text, DECIMAL values rounded or not fitting their variable,
// values that do not convert (an error at every such row under WHENEVER ERROR
// CONTINUE, the loop going on), an empty result, and a loop whose list is bound
// to other variables in its body (a SELECT INTO), so every turn binds anew; an
// error of the fetch is handled where the instructions handle it (the row test).
TEST_F(SqlPrograms, FusedForeachTurnMatchesTheInstructions) {
  auto program = [&](bool apart, const std::string& db) {
    Program p;
    p.local("i", sqlprog::INTEGER).local("s", sqlprog::SMALLINT).local("b", sqlprog::BIGINT);
    p.local("f", sqlprog::FLOAT).local("d", sqlprog::DECIMAL10_2).local("v", sqlprog::VARCHAR20);
    p.local("c", sqlprog::CHAR10).local("dt", sqlprog::DATE).local("d4", sqlprog::DECIMAL16_4);
    p.local("k", sqlprog::SQLHANDLE).local("k2", sqlprog::SQLHANDLE).local("k3", sqlprog::SQLHANDLE);
    p.local("k4", sqlprog::SQLHANDLE);
    database(p, db);
    immediate(p, "create table t (n integer, i integer, s smallint, b bigint, f float, d decimal(10,2), "
                 "v varchar(20), c char(10), dt date, d4 decimal(16,4))");
    immediate(p, "insert into t values "
                 "(1, 7, -3, 9000000000, 1.5, 12.34, 'caf\xc3\xa9 \xe2\x82\xac', 'abc', '2024-02-29', 0.0001), "
                 "(2, null, null, null, null, null, null, null, null, null), "
                 "(3, -2147483647, -32767, -9000000000000, 1e-7, 99999999.99, '', '\xc3\xa9\xc3\xa9', "
                 "'1999-12-31', 123456789012.3456), "
                 "(4, 3, 4, 5, 0.1, 0.005, 'x', 'abcdefghijklmnop', null, -0.00005), "
                 "(5, 'abc', 70000, '12x', 'z', 123456789.5, 'twenty-one characters', '\xe2\x82\xac', 'day', 'q'), "
                 "(6, 2147483648, 1, 1, 1, 1e300, 'end', 'end', '2000-01-01', 1)");
    p.wheneverErrorContinue();
    const std::initializer_list<const char*> all = {"i", "s", "b", "f", "d", "v", "c", "dt", "d4"};
    auto loop = [&](const char* k, const std::string& sql, std::initializer_list<const char*> names,
                    const std::function<void()>& body) {
      static int n = 0;
      std::string top = "fu" + std::to_string(n), end = "fv" + std::to_string(n++);
      declare(p, k, sql);
      p.label(top);
      into(p, names);
      if (apart) p.op("noOp");
      p.var(k).num(1).call("rts_cursorFetchForeach", 2, 1).op("jpz " + end);
      showStatus(p, "row");
      showSqlca(p, "row");
      for (const char* v : names) p.str("|").var(v);
      p.display(2 * static_cast<int>(names.size()));
      p.show("warn ", [](Program& q) { q.sqlawarn(); });
      body();
      p.op("goto " + top).label(end);
      showStatus(p, "end");
      showSqlca(p, "end");
    };
    loop("k", "select i, s, b, f, d, v, c, dt, d4 from t order by n", all, [] {});
    loop("k2", "select i from t where n > 99", {"i"}, [] {});
    loop("k3", "select n, v from t order by n", {"i", "v"}, [&] {
      into(p, {"v", "i"});
      p.str("select 'x', 8").num(0).num(1).call("rts_sql_select", 3);
    });
    // A text that is no DATE: an error of the fetch, handled under the
    // WHENEVER in force at the fetch (ERROR CONTINUE), not under the body's
    // ERROR STOP, so the loop goes on.
    loop("k4", "select dt from t order by n", {"dt"}, [&] { p.whenever(2, 1); });
    return p;
  };
  // Each program on a database of its own.
  const std::string db2 = dir + "/apart.db";
  ASSERT_EQ(std::system((std::string(QBX_SQLITE3_CLI) + " " + db2 + " 'pragma user_version = 1'").c_str()), 0);
  Outcome fused = run(program(false, db)), apart = run(program(true, db2));
  EXPECT_EQ(fused.status, 0) << fused.err;
  EXPECT_EQ(apart.status, 0) << apart.err;
  EXPECT_EQ(fused.out, apart.out);
  EXPECT_EQ(fused.err, apart.err);
  // The rows reached the variables (spot checks; the comparison above is the test).
  EXPECT_NE(fused.out.find("|caf\xc3\xa9 \xe2\x82\xac"), std::string::npos) << fused.out;
  EXPECT_NE(fused.out.find(" 99999999.99|"), std::string::npos) << fused.out;
  EXPECT_NE(fused.out.find("row status -"), std::string::npos) << fused.out;
  EXPECT_NE(fused.out.find("end sqlcode 100"), std::string::npos) << fused.out;
}

// ---- base.SqlHandle -----------------------------------------------------------------

void handleCall(Program& p, const char* name, std::initializer_list<int> args) {
  p.var("h");
  for (int a : args) p.num(a);
  p.method(name, static_cast<int>(args.size()));
}
void prepare(Program& p, const std::string& sql) { p.var("h").str(sql).method("prepare", 1); }
void setText(Program& p, int index, const std::string& value) {
  p.var("h").num(index).str(value).method("setParameter", 2);
}
void showResult(Program& p, const std::string& label, const char* method, int index) {
  p.show(label, [&](Program& q) { q.var("h").num(index).method(method, 1, 1); });
}

// Parameters skipped inside quotes and comments, values bound rather than spliced,
// execute of queries that start with a comment or WITH, -284 and NOT FOUND, a typed
// parameter converting its values, forward and scroll cursors, out-of-range results.
TEST_F(SqlPrograms, SqlHandleRunsDynamicSql) {
  Program p;
  p.local("h", sqlprog::SQLHANDLE).local("none", sqlprog::SQLHANDLE);
  database(p, db);
  immediate(p, "create table t (i integer, s varchar(20))");
  p.var("h").call("create", 0, 1, 1).op("assF");
  prepare(p, "insert into t values (?, /* ? */ ?) -- a '?' here");
  handleCall(p, "setParameter", {1, 10});
  setText(p, 2, "it's ?");
  handleCall(p, "execute", {});
  showSqlca(p, "insert");
  handleCall(p, "setParameter", {1, 11});
  setText(p, 2, "x');drop table t;--");
  handleCall(p, "execute", {});
  p.wheneverErrorContinue();
  handleCall(p, "setParameter", {3, 1});
  showStatus(p, "index 3");
  prepare(p, " /* count */ select count(*) from t");
  handleCall(p, "execute", {});
  showResult(p, "count ", "getResultValue", 1);
  showSqlca(p, "count");
  prepare(p, "with x as (select i from t) select i from x");
  handleCall(p, "execute", {});
  showStatus(p, "two rows");
  prepare(p, "select i from t where i = 99");
  handleCall(p, "execute", {});
  showStatus(p, "no row");
  prepare(p, "select i, s from t where i >= ? order by i");
  p.var("h").num(1).str("integer").method("setParameterType", 2);
  setText(p, 1, "10");
  handleCall(p, "open", {});
  handleCall(p, "fetch", {});
  p.show("columns ", [](Program& q) { q.var("h").method("getResultCount", 0, 1); });
  showResult(p, "name ", "getResultName", 2);
  showResult(p, "type ", "getResultType", 2);
  showResult(p, "value ", "getResultValue", 2);
  handleCall(p, "fetch", {});
  showResult(p, "next ", "getResultValue", 1);
  handleCall(p, "fetch", {});
  showStatus(p, "end");
  handleCall(p, "close", {});
  setText(p, 1, "abc");
  p.show("conversion ", [](Program& q) { q.status().num(0).op("oper Op2Lt"); });
  prepare(p, "select i from t order by i");
  handleCall(p, "openScrollCursor", {});
  handleCall(p, "fetchLast", {});
  showResult(p, "last ", "getResultValue", 1);
  handleCall(p, "fetchAbsolute", {1});
  showResult(p, "absolute ", "getResultValue", 1);
  handleCall(p, "fetchRelative", {1});
  showResult(p, "relative ", "getResultValue", 1);
  handleCall(p, "fetchPrevious", {});
  handleCall(p, "fetchPrevious", {});
  showStatus(p, "before first");
  handleCall(p, "close", {});
  p.show("outside ", [](Program& q) { q.var("h").num(0).method("getResultValue", 1, 1).op("oper Op1IsNull"); });
  p.show("no name ", [](Program& q) { q.var("h").num(3).method("getResultName", 1, 1).op("oper Op1IsNull"); });
  p.var("none").method("execute");
  showStatus(p, "null object");
  p.var("h").num(1).str("NOSUCHTYPE").method("setParameterType", 2);
  showStatus(p, "type name");
  Outcome r = run(p);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "insert sqlcode 0\n"
            "insert rows 1\n"
            "index 3 status -8131\n"
            "count 2\n"
            "count sqlcode 0\n"
            "count rows 0\n"
            "two rows status -284\n"
            "no row status 100\n"
            "columns 2\n"
            "name s\n"
            "type VARCHAR(20)\n"
            "value it's ?\n"
            "next 11\n"
            "end status 100\n"
            "conversion 1\n"
            "last 11\n"
            "absolute 10\n"
            "relative 11\n"
            "before first status 100\n"
            "outside 1\n"
            "no name 1\n"
            "null object status -8083\n"
            "type name status -8112\n")
      << r.err;
  EXPECT_EQ(shell("select i, s from t order by i"), "10|it's ?\n11|x');drop table t;--\n");
}

// ---- LOAD and UNLOAD ------------------------------------------------------------------

void load(Program& p, const std::string& file, const std::string& delimiter, const std::string& insert) {
  p.str(file).str(delimiter).str(insert).call("rts_sql_load", 3);
}
void unload(Program& p, const std::string& file, const std::string& delimiter, const std::string& select, int u = 0) {
  p.str(file).str(delimiter).str(select).num(u).call("rts_sql_unload", 4);
}

// Escaped delimiters, backslashes and line breaks, NULL and blank values in both
// directions; a corrupt line and a value its column cannot take roll back LOAD's
// own transaction, each traced on a line of its own; CSV quoting; the
// errors of a full disk, a missing file, a refused delimiter and a statement that is
// no INSERT.
TEST_F(SqlPrograms, LoadAndUnloadDelimitedFiles) {
  qbxtest::writeFile(dir + "/in.unl",
                     "1|abc||\n"
                     "2|a\\|b|back\\\\slash|\n"
                     "3|two\\\nlines| |\n");
  qbxtest::writeFile(dir + "/bad.unl", "4|x|y|\n5|z|\n");
  qbxtest::writeFile(dir + "/conv.unl", "6|x|y|\nsix|z|w|\n");
  qbxtest::writeFile(dir + "/in.csv", "7,\"a,\"\"q\"\"\",w\r\n8,abc\n");
  Program p;
  p.local("n", sqlprog::INTEGER);
  database(p, db);
  immediate(p, "create table l (i integer, s char(10), v varchar(20))");
  load(p, "in.unl", "", "insert into l");
  showSqlca(p, "load");
  unload(p, "out.unl", "", "select * from l order by i");
  showSqlca(p, "unload");
  p.wheneverErrorContinue();
  load(p, "bad.unl", "|", "insert into l");
  showSqlca(p, "bad");
  load(p, "conv.unl", "", "insert into l");
  showSqlca(p, "conversion");
  load(p, "in.csv", "csv", "INSERT INTO l (i, s, v)");
  showSqlca(p, "csv");
  p.var("n").num(5).op("assF");
  use(p, {"n"});
  unload(p, "csv.out", "CSV", "select i, s, v from l where i > ? order by i", 1);
  showSqlca(p, "csv unload");
  // A full disk: the first row cannot be written.
  unload(p, "/dev/full", "", "select * from l");
  showSqlca(p, "full");
  load(p, "missing.unl", "", "insert into l");
  showSqlca(p, "missing");
  load(p, "in.unl", "a", "insert into l");
  showSqlca(p, "delimiter");
  load(p, "in.unl", "", "insert l");
  showSqlca(p, "statement");
  Outcome r = run(p, "QBXSQLDEBUG=1");
  EXPECT_NE(r.err.find("SQL: LOAD\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(" | SQL fragment    : insert into l\n"), std::string::npos) << r.err;
  // The LOAD lines are trace lines of their own: the next one starts on a line after them.
  auto hasLine = [&](const std::string& line) { return ("\n" + r.err).find("\n" + line + "\n") != std::string::npos; };
  EXPECT_TRUE(hasLine(" | LOAD: Corrupted data file, check line #2.")) << r.err;
  EXPECT_TRUE(hasLine(" | LOAD: Error while reading data line #2.")) << r.err;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "load sqlcode 0\n"
            "load rows 3\n"
            "unload sqlcode 0\n"
            "unload rows 3\n"
            "bad sqlcode -846\n"
            "bad rows 0\n"
            "conversion sqlcode -1213\n"
            "conversion rows 0\n"
            "csv sqlcode 0\n"
            "csv rows 2\n"
            "csv unload sqlcode 0\n"
            "csv unload rows 2\n"
            "full sqlcode -6345\n"
            "full rows 0\n"
            "missing sqlcode -805\n"
            "missing rows 0\n"
            "delimiter sqlcode -10099\n"
            "delimiter rows 0\n"
            "statement sqlcode -809\n"
            "statement rows 0\n")
      << r.err;
  EXPECT_EQ(shell("select i, quote(rtrim(s)), quote(v) from l order by i"),
            "1|'abc'|NULL\n"
            "2|'a|b'|'back\\slash'\n"
            "3|'two\nlines'|' '\n"
            "7|'a,\"q\"'|'w'\n"
            "8|'abc'|NULL\n");
  // UNLOAD writes back what LOAD read, byte for byte.
  EXPECT_EQ(qbxtest::readFile(dir + "/out.unl"), qbxtest::readFile(dir + "/in.unl"));
  EXPECT_EQ(qbxtest::readFile(dir + "/csv.out"), "7,\"a,\"\"q\"\"\",w\n8,abc,\n");
}

// A file whose read fails (/proc/self/mem: EIO) is no empty file: LOAD fails
// with -805 and the cause, inserting nothing; without WHENEVER the program
// stops on it. An empty file loads 0 rows.
TEST_F(SqlPrograms, LoadOfAFileThatCannotBeReadFails) {
  qbxtest::writeFile(dir + "/empty.unl", "");
  Program p;
  database(p, db);
  immediate(p, "create table l (i integer)");
  p.wheneverErrorContinue();
  load(p, "/proc/self/mem", "", "insert into l");
  showSqlca(p, "unreadable");
  load(p, "empty.unl", "", "insert into l");
  showSqlca(p, "empty");
  Outcome r = run(p);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "unreadable sqlcode -805\n"
            "unreadable rows 0\n"
            "empty sqlcode 0\n"
            "empty rows 0\n")
      << r.err;
  EXPECT_EQ(shell("select count(*) from l"), "0\n");

  Program stop;
  database(stop, db);
  load(stop, "/proc/self/mem", "", "insert into l");
  showSqlca(stop, "went on");
  r = run(stop);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Cannot open file for LOAD: /proc/self/mem: Input/output error"), std::string::npos) << r.err;
}

// A LOAD whose COMMIT fails (a deferred foreign key) reports the failure and leaves
// no transaction open: the rows are rolled back and BEGIN WORK works again.
TEST_F(SqlPrograms, LoadReportsAFailingCommit) {
  qbxtest::writeFile(dir + "/child.unl", "1|\n2|\n");
  Program p;
  database(p, db);
  immediate(p, "pragma foreign_keys = on");
  immediate(p, "create table parent (id integer primary key)");
  immediate(p, "create table child (id integer references parent(id) deferrable initially deferred)");
  p.wheneverErrorContinue();
  load(p, "child.unl", "", "insert into child");
  p.show("failed ", [](Program& q) { q.sqlcode().num(0).op("oper Op2Lt"); });
  p.show("rows ", [](Program& q) { q.sqlerrd(3); });
  p.call("rts_sql_beginwork", 0);
  showSqlca(p, "begin");
  p.call("rts_sql_rollbackwork", 0);
  Outcome r = run(p);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "failed 1\nrows 0\nbegin sqlcode 0\nbegin rows 0\n") << r.err;
  EXPECT_EQ(shell("select count(*) from child"), "0\n");
}

}  // namespace
