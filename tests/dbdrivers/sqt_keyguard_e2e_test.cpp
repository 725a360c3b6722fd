// The NOT NULL INTEGER PRIMARY KEY guard of the SQLite driver, read by
// SQLite's grammar: a table of INSERT and UPDATE forms, each run by a program
// under qbxrun (EXECUTE IMMEDIATE, and PREPARE + EXECUTE) on a file of its
// own, and by the sqlite3 shell on a twin file whose key is declared INT: not
// the row id, so SQLite itself checks its NOT NULL. The status must be the
// one the form expects (the twin fails with SQLite's NOT NULL error exactly
// when it is -391) and the three files must hold the same rows.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qbxasm.h"
#include "sqlprog.h"
#include "support.h"

namespace keyguard_forms {

using sqlprog::Program;

struct Form {
  const char* label;
  const char* setup;      // made by the shell; %K is the key's type
  const char* statement;  // run by the program and by the shell
  int status;
  const char* check = "select * from t order by 1";
  const char* session = "";  // run first in the same connection (one statement)
  bool twin = true;          // false: the shell runs on an INTEGER key too
};

constexpr char kT[] =
    "create table t (id %K not null primary key, x text, y int);"
    "insert into t values (1, 'a', 1), (2, 'b', 2);";
constexpr char kD[] =
    "create table t (id %K not null primary key default 7, x text, y int);"
    "insert into t values (1, 'a', 1), (2, 'b', 2);";

const Form kForms[] = {
    {"block comment", kT, "/* c */ insert into t values (null, 'n', 0)", -391},
    {"line comment", kT, "-- d\ninsert into t values (null, 'n', 0)", -391},
    {"comments inside", kT, "insert/* a /* b */into/**/t/*c*/values(/* k */null/* e */,'n',0)--x", -391},
    {"double quotes", kT, "insert into \"t\" values (null, 'n', 0)", -391},
    {"blank in name",
     "create table \"My Tab\" (id %K not null primary key, x text); insert into \"My Tab\" values (1, 'a');",
     "insert into \"My Tab\" values (null, 'n')", -391, "select * from \"My Tab\" order by 1"},
    {"back quotes", kT, "insert into `t` values (null, 'n', 0)", -391},
    // Brackets are the dialect's substrings: untranslated, they name the table.
    {"brackets", kT, "/* qbxhint_no_ifxemul */ insert into [t] values (null, 'n', 0)", -391},
    {"untranslated", kT, "-- qbxhint_no_ifxemul\ninsert into main.\"t\" (id, x) values (null, 'n')", -391},
    {"text as name", kT, "insert into 't' values (null, 'n', 0)", -391},
    {"schema", kT, "insert into main.\"t\" values (null, 'n', 0)", -391},
    {"quoted list", kT, "insert into t (\"ID\", [x], `y`) values (null, 'n', 0)", -391},
    {"or replace", kT, "insert or replace into t values (null, 'n', 0)", -391},
    {"replace into", kT, "replace into t values (null, 'n', 0)", -391},
    {"or replace default", kD, "insert or replace into t values (null, 'n', 0)", 0},
    {"or ignore", kT, "insert or ignore into t values (null, 'n', 0), (3, 'c', 3)", 0},
    {"or ignore select", kT, "insert or ignore into t select case when id = 1 then null else id + 10 end, x, y from t",
     0},
    {"or ignore default values", kT, "insert or ignore into t default values", 0},
    {"or abort", kT, "insert or abort into t values (3, 'c', 3), (null, 'n', 0)", -391},
    {"do nothing", kT, "insert into t values (null, 'n', 0) on conflict do nothing", -391},
    {"do update", kT, "insert into t values (1, 'n', 0) on conflict (id) do update set x = excluded.x", 0},
    {"do update key", kT, "insert into t values (1, 'n', 0) on conflict (id) do update set id = null", -391},
    {"target where", kT, "insert into t values (1, 'n', 0) on conflict (id) where id > 0 do update set x = excluded.x",
     0},
    {"target where key", kT, "insert into t values (1, 'n', 0) on conflict (id) where 1 do update set id = null", -391},
    {"returning", kT, "insert into t values (null, 'n', 0) returning id", -391},
    {"with", kT, "with v(a) as (select null) insert into t select a, 'w', 0 from v", -391},
    {"with own rows name", kT,
     "with qbx_insert_rows(v) as (select 'w') insert into t (x) select v from qbx_insert_rows", -391},
    {"table of rows name",
     "create table t (id %K not null primary key, x text); create table qbx_insert_rows (a, b);"
     "insert into qbx_insert_rows values (5, 'r');",
     "insert into t select * from qbx_insert_rows", 0},
    {"table of update row name",
     "create table t (id %K not null primary key, x text); create table qbx_update_row (v text, n int);"
     "insert into t values (1, 'a'); insert into qbx_update_row values ('r', 9);",
     "/* qbxhint_no_ifxemul */ insert into t values (1, 'n') on conflict (id) do update set (x, id) = "
     "(select v, n from qbx_update_row)",
     0},
    {"table of update row name null",
     "create table t (id %K not null primary key, x text); create table qbx_update_row (v text, n int);"
     "insert into t values (1, 'a'); insert into qbx_update_row values ('r', null);",
     "/* qbxhint_no_ifxemul */ insert into t values (1, 'n') on conflict (id) do update set (x, id) = "
     "(select v, n from qbx_update_row)",
     -391},
    {"default values", kT, "insert into t default values", -391},
    {"default values default", kD, "insert into t default values", 0},
    {"select", kT, "insert into t (x, y, id) select x, y, null from t", -391},
    {"select upsert", kT, "insert into t select id + 10, x, y from t where true on conflict do nothing", 0},
    {"values compound", kT, "insert into t values (3, 'c', 3) union all select null, 'n', 0", -391},
    {"rows", kT, "insert into t values (3, 'c', 3), (null, 'n', 0)", -391},
    {"list without key", kT, "insert into t (x, y) values ('n', 0)", -391},
    {"list without key default", kD, "insert into t (x) values ('n')", 0},
    {"rowid", kT, "insert into t (rowid, x) values (32, 'a')", 0, "select * from t order by 1", "", false},
    {"oid", kT, "insert into t (oid, x) values (33, 'a')", 0, "select * from t order by 1", "", false},
    {"_rowid_", kT, "insert into t (_rowid_, x) values (34, 'a')", 0, "select * from t order by 1", "", false},
    {"column named rowid", "create table t (rowid text, id %K not null primary key, x text);",
     "insert into t (rowid, x) values ('r', 'a')", -391},
    // The NOT NULL's own conflict clause, unless the statement names one.
    {"not null on conflict ignore",
     "create table t (id %K not null on conflict ignore primary key, x text); insert into t values (1, 'a');",
     "insert into t values (null, 'n'), (3, 'c')", 0},
    {"not null on conflict replace",
     "create table t (id %K not null on conflict replace primary key default 7, x text);",
     "insert into t (x, id) select 'n', null", 0},
    {"or abort over on conflict ignore",
     "create table t (id %K not null on conflict ignore primary key, x text); insert into t values (1, 'a');",
     "insert or abort into t values (null, 'n')", -391},
    {"update", kT, "update t set id = null where id = 1", -391},
    {"update row", kT, "update t set (x, id) = ('u', null) where id = 1", -391},
    // The translator writes a list of columns set from a query as one assignment each.
    {"update row query", kT, "/* qbxhint_no_ifxemul */ update t set (x, id) = (select 'u', null) where id = 1", -391},
    {"update row correlated", kT,
     "/* qbxhint_no_ifxemul */ update t set (x, id) = (select 'u' || x, id + 10) where id = 1", 0},
    {"update distinct", kT, "update t set id = case when 1 is not distinct from 1 then null end where id = 1", -391},
    {"update from", kT, "update t set x = f.v from (select 1 as k, 'u' as v) as f where t.id = f.k", 0},
    // SQLite uses the last assignment of a column.
    {"update key twice", kT, "update t set id = 1 + null, id = id + 100 from (select 1 as f) as ff where id = 1", 0},
    {"update key last null", kT, "update t set id = 5, id = null where id = 1", -391},
    {"update row then key", kT,
     "/* qbxhint_no_ifxemul */ update t set (x, id) = (select 'q', null), id = 7 where id = 1", 0},
    {"update key then row", kT,
     "/* qbxhint_no_ifxemul */ update t set id = 7, (x, id) = (select 'q', null) where id = 1", -391},
    {"upsert key twice", kT, "insert into t values (1, 'n', 0) on conflict (id) do update set id = null, id = 9", 0},
    {"update or replace default", kD, "update or replace t set id = null where id = 2", 0},
    {"temp table", kT, "insert into t values (null, 'n', 0)", 0, "select * from t order by 1",
     "create temp table t (id integer primary key, x text, y int)"},
    {"main beside temp", kT, "insert into main.t values (null, 'n', 0)", -391, "select * from t order by 1",
     "create temp table t (id integer primary key, x text, y int)"},
    {"without rowid", "create table t (id %K not null primary key, x text, y int) without rowid;",
     "insert into t values (null, 'n', 0)", -391},
    {"view",
     "create table t (id %K not null primary key, x text, y int); create view v as select id, x from t;"
     "create trigger vt instead of insert on v begin insert into t values (new.id + 10, new.x, 0); end;",
     "insert into v values (5, 'v')", 0},
};

std::string withKey(std::string s, const char* type) {
  for (size_t at; (at = s.find("%K")) != std::string::npos;) s.replace(at, 2, type);
  return s;
}

// A text as one argument of the shell.
std::string arg(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

TEST(SqliteKeyGuard, EveryFormIsGuardedAsSqliteGuardsANotNullColumn) {
  const std::string dir = qbxtest::tempDir();
  const std::string cli = QBX_SQLITE3_CLI;
  auto file = [&](size_t i, const char* kind) { return dir + "/f" + std::to_string(i) + kind + ".db"; };
  // The files, made by one shell: the program's two, and the twin, on which
  // a shell of its own runs the statement (its error is the one it prints).
  // Each file is written without waiting for the disk.
  std::string setup, script = "set -e\n";
  for (size_t i = 0; i < std::size(kForms); i++) {
    const Form& f = kForms[i];
    const std::string real = withKey(f.setup, "integer"), twin = withKey(f.setup, f.twin ? "int" : "integer");
    for (const char* kind : {"i", "p", "t"})
      setup += ".open " + file(i, kind) + "\npragma synchronous = off;\n" + (kind[0] == 't' ? twin : real) + "\n";
    script += cli + " " + file(i, "t") + " >" + file(i, "t") +
              ".out 2>&1 <<'EOF' || true\npragma synchronous = off;\n" + f.session + (f.session[0] ? ";\n" : "") +
              f.statement + ";\nEOF\n";
  }
  qbxtest::writeFile(dir + "/setup.sql", setup);
  qbxtest::writeFile(dir + "/twin.sh", script);
  ASSERT_EQ(std::system((cli + " -bail <" + dir + "/setup.sql && sh " + dir + "/twin.sh").c_str()), 0);

  Program p;
  p.local("k", sqlprog::SQLHANDLE);
  p.wheneverErrorContinue();
  std::string want;
  for (size_t i = 0; i < std::size(kForms); i++) {
    const Form& f = kForms[i];
    for (bool prepared : {false, true}) {
      p.str(file(i, prepared ? "p" : "i")).num(0).num(0).call("rts_sql_database", 3);
      p.str("pragma synchronous = off").call("rts_sql_execute", 1);
      if (f.session[0]) p.str(f.session).call("rts_sql_execute", 1);
      if (prepared) {
        p.var("k").str("k").str(f.statement).call("rts_cursorPrepare", 3);
        p.var("k").num(0).num(0).call("rts_sql_executestmt", 3);
      } else {
        p.str(f.statement).call("rts_sql_execute", 1);
      }
      std::string label = std::string(f.label) + (prepared ? " prepared " : " immediate ");
      p.show(label, [](Program& q) { q.status(); });
      want += label + std::to_string(f.status) + "\n";
    }
  }
  const std::string module = dir + "/prog.42m";
  qbxasm::Bytes b = qbxasm::assemble(p.text("prog"));
  qbxtest::writeFile(module, std::string(b.begin(), b.end()));
  const std::string cmd = "cd " + dir + " && env QBXDIR=" QBX_TEST_QBXDIR " " QBX_TEST_QBXDIR "/bin/qbxrun " + module +
                          " >" + dir + "/out 2>" + dir + "/err";
  const int raw = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << qbxtest::readFile(dir + "/err");
  EXPECT_EQ(qbxtest::readFile(dir + "/out"), want) << qbxtest::readFile(dir + "/err");

  // The rows, as the shell reads each file.
  std::string check;
  for (size_t i = 0; i < std::size(kForms); i++)
    for (const char* kind : {"i", "p", "t"})
      check += ".open " + file(i, kind) + "\n.output " + file(i, kind) + ".rows\n" + kForms[i].check + ";\n";
  qbxtest::writeFile(dir + "/check.sql", check);
  ASSERT_EQ(std::system((cli + " -bail <" + dir + "/check.sql").c_str()), 0);
  for (size_t i = 0; i < std::size(kForms); i++) {
    const Form& f = kForms[i];
    const std::string twin = qbxtest::readFile(file(i, "t") + ".rows");
    EXPECT_EQ(qbxtest::readFile(file(i, "i") + ".rows"), twin) << f.label << " immediate";
    EXPECT_EQ(qbxtest::readFile(file(i, "p") + ".rows"), twin) << f.label << " prepared";
    const std::string shell = qbxtest::readFile(file(i, "t") + ".out");
    EXPECT_EQ(shell.find("NOT NULL constraint failed") != std::string::npos, f.status == -391)
        << f.label << ": " << shell;
    EXPECT_EQ(shell.find("rror") != std::string::npos, f.status != 0) << f.label << ": " << shell;
  }
}

}  // namespace keyguard_forms

namespace keyguard_forms {

// A prepared INSERT whose table another connection defines anew, with the key
// elsewhere, between its executions: the next execution reads the table as it
// is (SQLite alone would prepare the guarded text again, made for the key's
// old place). Its first execution, before, wrote with the old layout.
TEST(SqliteKeyGuard, PreparedInsertFollowsAnotherConnectionsNewLayout) {
  const std::string dir = qbxtest::tempDir(), db = dir + "/k.db", cli = QBX_SQLITE3_CLI;
  ASSERT_EQ(
      std::system((cli + " " + db + " 'create table kk (id integer not null primary key, s varchar(20))'").c_str()), 0);
  Program p;
  p.local("k", sqlprog::SQLHANDLE).local("n", sqlprog::INTEGER).local("s", sqlprog::VARCHAR20);
  p.wheneverErrorContinue();
  p.str(db).num(0).num(0).call("rts_sql_database", 3);
  p.var("k").str("k").str("insert into kk values (?, ?)").call("rts_cursorPrepare", 3);
  auto execute = [&](const char* label, bool keyFirst) {
    if (keyFirst)
      p.var("n").var("s");
    else
      p.var("s").var("n");
    p.op("genList 2").call("rts_sql_usevars", 1, 1).op("pop");
    p.var("k").num(1).num(0).call("rts_sql_executestmt", 3);
    p.show(std::string(label) + " ", [](Program& q) { q.status(); });
  };
  p.var("n").num(1).op("assF").var("s").str("one").op("assF");
  execute("before", true);
  p.num(0).str(db).str("two").null().null().num(0).call("rts_sql_connect", 6);
  p.str("drop table kk").call("rts_sql_execute", 1);
  p.str("create table kk (s varchar(20), id integer not null primary key)").call("rts_sql_execute", 1);
  p.show("other ", [](Program& q) { q.status(); });
  p.num(0).str("_1").num(0).call("rts_sql_setConnection", 3);
  // The key is now the second value.
  p.var("s").str("x").op("assF").var("n").null().op("assF");
  execute("null key", false);
  p.var("n").num(3).op("assF");
  execute("key", false);
  const std::string module = dir + "/prog.42m";
  qbxasm::Bytes b = qbxasm::assemble(p.text("prog"));
  qbxtest::writeFile(module, std::string(b.begin(), b.end()));
  const int raw = std::system(("cd " + dir + " && env QBXDIR=" QBX_TEST_QBXDIR " " QBX_TEST_QBXDIR "/bin/qbxrun " +
                               module + " >" + dir + "/out 2>" + dir + "/err")
                                  .c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << qbxtest::readFile(dir + "/err");
  EXPECT_EQ(qbxtest::readFile(dir + "/out"), "before 0\nother 0\nnull key -391\nkey 0\n")
      << qbxtest::readFile(dir + "/err");
  ASSERT_EQ(std::system((cli + " " + db + " 'select s, id from kk' >" + dir + "/rows").c_str()), 0);
  EXPECT_EQ(qbxtest::readFile(dir + "/rows"), "x|3\n");
}

}  // namespace keyguard_forms
