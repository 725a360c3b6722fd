// SQL statement built-ins in programs run by qbxrun against the recording test
// driver, whose lines show the exact text and lists each statement hands over:
// WHERE CURRENT OF naming the internal cursor, USING lists, LOAD's statements.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "qbxasm.h"
#include "sqlprog.h"
#include "support.h"

using sqlprog::Program;
using testing::HasSubstr;

namespace {

std::string runWithTestDriver(const Program& p, const std::string& env, std::string dir = "") {
  if (dir.empty()) dir = qbxtest::tempDir();
  std::string module = dir + "/stmts.42m";
  qbxasm::Bytes b = qbxasm::assemble(p.text("stmts"));
  qbxtest::writeFile(module, std::string(b.begin(), b.end()));
  std::string err = dir + "/err";
  std::string cmd = "cd " + dir + " && env QBXDIR=" QBX_TEST_SQLDIR " " + env + " " QBX_TEST_SQLDIR "/bin/qbxrun " +
                    module + " >" + dir + "/out 2>" + err;
  int raw = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << qbxtest::readFile(err);
  return qbxtest::readFile(dir + "/out") + qbxtest::readFile(err);
}

// The text ends in WHERE CURRENT OF <name> with the name given in any case and
// after several blanks: a cursor of this module declared under that name gives
// its internal name; an unknown name is only lowered; a tab is no blank here.
TEST(SqlStatements, WhereCurrentOfNamesTheInternalCursor) {
  Program p;
  p.local("c1", sqlprog::SQLHANDLE).local("a", sqlprog::INTEGER).local("b", sqlprog::INTEGER);
  p.local("c", sqlprog::INTEGER);
  p.str("stores").num(0).num(0).call("rts_sql_database", 3);
  p.var("c1").str("c1").num(0).num(0).num(0).str("select a from t for update").num(0).num(0);
  p.call("rts_cursorDeclare", 8);
  p.str("update t set a = 1 where current of C1").num(0).call("rts_sql_update", 2);
  p.str("UPDATE t SET a = 2 WHERE  CURRENT  OF   c1   ").num(0).call("rts_sql_update", 2);
  p.str("delete from t where current of X").num(0).call("rts_sql_delete", 2);
  p.str("delete from t where current of\tc1").call("rts_sql_execute", 1);
  p.str("insert into t values (1) -- where current of c1").num(0).call("rts_sql_insert", 2);
  // USING a, b, c EXCEPT the first: b and c are bound.
  p.show("bound ", [](Program& q) {
    q.num(1).var("a").var("b").var("c").op("genList 3").call("rts_sql_usevarsexcept", 2, 1);
  });
  p.str("update t set a = ?, b = ?").num(1).call("rts_sql_executeuse", 2);
  std::string log = runWithTestDriver(p, "QBXTESTDRV_ECHO=1");
  EXPECT_THAT(log, HasSubstr("execImmediate(stores,update t set a = 1 where current of cu0,use=null,into=null)"));
  EXPECT_THAT(log, HasSubstr("execImmediate(stores,UPDATE t SET a = 2 WHERE  CURRENT  OF   cu0,use=null"));
  EXPECT_THAT(log, HasSubstr("execImmediate(stores,delete from t where current of x,use=null"));
  EXPECT_THAT(log, HasSubstr("execImmediate(stores,delete from t where current of\tc1,use=null"));
  EXPECT_THAT(log, HasSubstr("execImmediate(stores,insert into t values (1) -- where current of c1,use=null"));
  EXPECT_THAT(log, HasSubstr("bound 2\n"));
  EXPECT_THAT(log, HasSubstr("execImmediate(stores,update t set a = ?, b = ?,use=2,into=null)"));
}

// LOAD asks the driver for the target columns through the derived SELECT, then
// inserts each line through an insert cursor whose values are bound, never written
// into the statement; the lines of the file reach the driver only as variables.
TEST(SqlStatements, LoadBindsTheValuesOfEachLine) {
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/data.unl", "7|x'); drop table t; --|\n8|y|\n");
  Program p;
  p.str("stores").num(0).num(0).call("rts_sql_database", 3);
  p.str("data.unl").str("").str("insert into \"t\" (num, text)").call("rts_sql_load", 3);
  p.show("rows ", [](Program& q) { q.sqlerrd(3); });
  std::string log = runWithTestDriver(p, "QBXTESTDRV_ECHO=1", dir);
  EXPECT_THAT(log, HasSubstr("declare(cu0,select  num , text from \"t\",use=null,into=null,0,0)\n"));
  EXPECT_THAT(log, HasSubstr("declare(cu0,insert into \"t\" (num, text) values(?,?),use=2,into=null,0,0)\n"
                             "drv: open(cu0,use=null)\n"
                             "drv: put(cu0,use=null)\n"
                             "drv: put(cu0,use=null)\n"
                             "drv: close(cu0)\n"));
  EXPECT_THAT(log, HasSubstr("rows 2\n"));
}

}  // namespace
