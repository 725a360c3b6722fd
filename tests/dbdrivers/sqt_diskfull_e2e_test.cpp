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

}  // namespace sqt_diskfull
