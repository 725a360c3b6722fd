// A program run by qbxrun with the SQLite driver on a database whose file
// cannot grow past a size limit (set in the shell before qbxrun starts,
// SIGXFSZ ignored so that the write fails): the statement that meets the full
// disk fails with -6372 and SQLCA.SQLERRM says SQLite's reason; the rows of
// the statements answered 0 stay and the database stays sound.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "qbxasm.h"
#include "sqlprog.h"
#include "support.h"

namespace sqt_diskfull {

using sqlprog::Program;

TEST(SqliteFullDisk, FailedStatementSaysWhyInSqlerrm) {
  std::string dir = qbxtest::tempDir();
  std::string db = dir + "/full.db";
  ASSERT_EQ(std::system((std::string(QBX_SQLITE3_CLI) + " " + db +
                         " 'create table t (s varchar(1000)); insert into t values (printf(\"%1000s\", \"x\"))'")
                            .c_str()),
            0);
  // INSERT INTO t SELECT s FROM t doubles the table until the file is full.
  Program p;
  p.local("i", sqlprog::INTEGER);
  p.str(db).num(0).num(0).call("rts_sql_database", 3);
  p.wheneverErrorContinue();
  p.var("i").num(0).op("assF");
  p.label("again");
  p.str("insert into t select s from t").call("rts_sql_execute", 1);
  p.sqlcode().op("jnz full");
  p.var("i").var("i").num(1).op("oper Op2Pl").op("assF");
  p.var("i").num(30).op("oper Op2Lt").op("jnz again");
  p.label("full");
  p.show("doublings ", [](Program& q) { q.var("i"); });
  p.show("sqlcode ", [](Program& q) { q.sqlcode(); });
  p.show("sqlerrm ", [](Program& q) { q.op("pushGlb 0").op("member 1"); });
  std::string module = dir + "/full.42m";
  qbxasm::Bytes b = qbxasm::assemble(p.text("full"));
  qbxtest::writeFile(module, std::string(b.begin(), b.end()));
  // 390 blocks of 512 bytes: the limit falls inside a page.
  std::string out = dir + "/out", err = dir + "/err";
  std::string cmd = "cd " + dir + " && trap '' XFSZ && ulimit -f 390 && env QBXDIR=" QBX_TEST_QBXDIR " " QBX_TEST_QBXDIR
                    "/bin/qbxrun " + module + " >" + out + " 2>" + err;
  int raw = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(raw)) << qbxtest::readFile(err);
  EXPECT_EQ(WEXITSTATUS(raw), 0) << qbxtest::readFile(err);
  std::string text = qbxtest::readFile(out);
  EXPECT_NE(text.find("sqlcode -6372\n"), std::string::npos) << text;
  // SQLite names a write that fails with EFBIG so; ENOSPC gives "database or disk is full".
  EXPECT_NE(text.find("sqlerrm disk I/O error\n"), std::string::npos) << text;
  // The table holds the rows of the doublings answered 0; the file is sound.
  size_t at = text.find("doublings ");
  ASSERT_NE(at, std::string::npos) << text;
  int doublings = std::stoi(text.substr(at + 10));
  std::string count = dir + "/count";
  ASSERT_EQ(std::system((std::string(QBX_SQLITE3_CLI) + " " + db +
                         " 'pragma integrity_check; select count(*) from t' >" + count)
                            .c_str()),
            0);
  EXPECT_EQ(qbxtest::readFile(count), "ok\n" + std::to_string(1 << doublings) + "\n");
}

// The message follows the statement: a constraint's, a missing table's, a
// lock's, and none after a statement that succeeds (no stale text); the texts
// are those the sqlite3 program prints for the same statements.
TEST(SqliteErrors, SqlerrmFollowsEachStatement) {
  std::string dir = qbxtest::tempDir();
  std::string db = dir + "/e.db";
  const std::string cli = QBX_SQLITE3_CLI;
  ASSERT_EQ(std::system((cli + " " + db + " 'create table t (a integer not null unique)'").c_str()), 0);
  Program p;
  p.str(db).num(0).num(0).call("rts_sql_database", 3);
  p.wheneverErrorContinue();
  auto statement = [&](const std::string& label, const std::string& sql) {
    p.str(sql).call("rts_sql_execute", 1);
    p.show(label + " ", [](Program& q) { q.sqlcode(); });
    p.show(label + " sqlerrm ", [](Program& q) { q.op("pushGlb 0").op("member 1"); });
  };
  statement("null", "insert into t values (null)");
  statement("ok", "insert into t values (1)");
  statement("twice", "insert into t values (1)");
  statement("select", "select a from t");
  statement("missing", "insert into nope values (1)");
  statement("again", "insert into t values (2)");
  // A second connection holds the write lock: the first one's insert waits for nothing.
  p.num(0).str(db).str("two").null().null().num(0).call("rts_sql_connect", 6);
  p.str("begin exclusive").call("rts_sql_execute", 1);
  p.num(0).str("_1").num(0).call("rts_sql_setConnection", 3);
  statement("locked", "insert into t values (3)");
  statement("read", "select a from t");
  std::string module = dir + "/e.42m";
  qbxasm::Bytes b = qbxasm::assemble(p.text("e"));
  qbxtest::writeFile(module, std::string(b.begin(), b.end()));
  std::string out = dir + "/out", err = dir + "/err";
  int raw = std::system(("cd " + dir + " && env QBXDIR=" QBX_TEST_QBXDIR " " QBX_TEST_QBXDIR "/bin/qbxrun " + module +
                         " >" + out + " 2>" + err)
                            .c_str());
  ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << qbxtest::readFile(err);
  // The sqlite3 program's texts for the same statements.
  std::string cliOut = dir + "/cli";
  for (const char* sql : {"insert into t values (null)", "insert into t values (1)", "insert into nope values (1)"})
    std::system((cli + " " + db + " '" + sql + "' >>" + cliOut + " 2>&1").c_str());
  std::string said = qbxtest::readFile(cliOut);
  for (const char* m : {"NOT NULL constraint failed: t.a", "UNIQUE constraint failed: t.a", "no such table: nope"})
    EXPECT_NE(said.find(m), std::string::npos) << said;
  EXPECT_EQ(qbxtest::readFile(out),
            "null -391\nnull sqlerrm NOT NULL constraint failed: t.a\n"
            "ok 0\nok sqlerrm \n"
            "twice -268\ntwice sqlerrm UNIQUE constraint failed: t.a\n"
            "select 0\nselect sqlerrm \n"
            "missing -6372\nmissing sqlerrm no such table: nope\n"
            "again 0\nagain sqlerrm \n"
            "locked -244\nlocked sqlerrm \n"
            "read -244\nread sqlerrm \n")
      << qbxtest::readFile(err);
}

}  // namespace sqt_diskfull
