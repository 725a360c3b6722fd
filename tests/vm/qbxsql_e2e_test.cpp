// SQL statements in a program run by qbxrun against the recording test driver:
// DATABASE, CONNECT, a FOREACH over a cursor reading sqlca, SET CONNECTION,
// DISCONNECT, and an SQL error that stops the program with the driver's text.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "qbxasm.h"
#include "support.h"

using testing::HasSubstr;
using testing::Not;

namespace {

struct Result {
  int status;
  std::string out, err;
};

Result run(const std::string& module, const std::string& env) {
  std::string base = QBX_TEST_BINARY_DIR "/tests/qbxsql_e2e." + std::to_string(getpid());
  std::string out = base + ".out", err = base + ".err";
  std::string cmd = "env QBXDIR=" QBX_TEST_SQLDIR " " + env + " " QBX_TEST_SQLDIR "/bin/qbxrun " + module + " >" +
                    out + " 2>" + err;
  int raw = std::system(cmd.c_str());
  Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, qbxtest::readFile(out), qbxtest::readFile(err)};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

// DATABASE stores
// DISPLAY "sqlcode ", sqlca.sqlcode
// CONNECT TO "other+password='secret'" AS "conn1" USER "scott" USING "tiger"
// DECLARE c1 CURSOR FOR "select num, text from t"
// OPEN c1; FETCH c1 INTO n, t, as FOREACH does, displaying n, " ", t for each row
// DISPLAY "sqlcode ", sqlca.sqlcode
// CLOSE c1
// SET CONNECTION "_1"
// DISCONNECT "conn1"
// SET CONNECTION "nope"
// DISPLAY "not reached"
const char kProgram[] = R"(module sqlprog
  modref "<builtin>"
  const string "stores"
  const string "conn1"
  const string "other+password='secret'"
  const string "select num, text from t"
  const string "c1"
  const string "sqlcode "
  const string " "
  const string "scott"
  const string "tiger"
  const string "_1"
  const string "nope"
  const string "not reached"
  type integer
  type varchar 71
  type char 7
  type array 6 0
  type record 0 sqlcode 1 sqlerrm 2 sqlerrp 3 sqlerrd 2 sqlawarn
  type object base.SqlHandle
  type varchar 10
  global sqlca 4
  global status 0
  methodref rts_display 1 0 module 0
  methodref rts_sql_database 3 0 module 0
  methodref rts_sql_connect 6 0 module 0
  methodref rts_cursorDeclare 8 0 module 0
  methodref rts_cursorOpen 3 0 module 0
  methodref rts_cursorFetchForeach 2 1 module 0
  methodref rts_sql_intovars 1 1 module 0
  methodref rts_cursorClose 1 0 module 0
  methodref rts_sql_setConnection 3 0 module 0
  methodref rts_sql_disconnect 2 0 module 0
  function main
    local c 5
    local n 0
    local t 6
    code
      .line 2
      pushCon 0
      pushInt 0
      pushInt 0
      call0 1
      .line 3
      pushCon 5
      pushGlb 0
      member 0
      genList 2
      call0 0
      .line 4
      pushInt 0
      pushCon 2
      pushCon 1
      pushCon 7
      pushCon 8
      pushInt 0
      call0 2
      .line 5
      pushLoc 0
      pushCon 4
      pushInt 0
      pushInt 0
      pushInt 0
      pushCon 3
      pushInt 0
      pushInt 1
      call0 3
      .line 6
      pushLoc 0
      pushInt 0
      pushInt 0
      call0 4
    again:
      pushLoc 1
      pushLoc 2
      genList 2
      call1 6
      pop
      pushLoc 0
      pushInt 1
      call1 5
      jpz done
      .line 7
      pushLoc 1
      pushCon 6
      pushLoc 2
      genList 3
      call0 0
      goto again
    done:
      .line 8
      pushCon 5
      pushGlb 0
      member 0
      genList 2
      call0 0
      .line 9
      pushLoc 0
      call0 7
      .line 10
      pushInt 0
      pushCon 9
      pushInt 0
      call0 8
      .line 11
      pushInt 0
      pushCon 1
      call0 9
      .line 12
      pushInt 0
      pushCon 10
      pushInt 0
      call0 8
      .line 13
      pushCon 11
      genList 1
      call0 0
      ret
    end
  end
end
)";

class QbxrunSql : public ::testing::Test {
 protected:
  std::string module;
  void SetUp() override {
    module = qbxtest::tempDir() + "/sqlprog.42m";
    qbxasm::Bytes b = qbxasm::assemble(kProgram);
    qbxtest::writeFile(module, std::string(b.begin(), b.end()));
  }
};

TEST_F(QbxrunSql, ConnectionsAndACursor) {
  Result r = run(module, "QBXTESTDRV_ECHO=1");
  EXPECT_EQ(r.out,
            "sqlcode           0\n"
            "          1 row1\n"
            "          2 row2\n"
            "          3 row3\n"
            "sqlcode         100\n");
  EXPECT_EQ(r.status, 1);
  // The driver saw DATABASE, CONNECT, the cursor on the CONNECT connection, and
  // the statement handle went back to the driver that made it.
  EXPECT_THAT(r.err, HasSubstr("drv: database(stores,0,user=null,pw=null,params=)\n"));
  EXPECT_THAT(r.err, HasSubstr("drv: connect(0,other,name=conn1,user=scott,auth=tiger,flags=0,params=)\n"));
  EXPECT_THAT(r.err, HasSubstr("drv: newStatement(other,cu0)\n"
                               "drv: declare(cu0,select num, text from t,use=null,into=null,0,0)\n"));
  EXPECT_THAT(r.err, HasSubstr("drv: fetch(cu0,1,0,into=2)\n"));
  EXPECT_THAT(r.err, HasSubstr("drv: setConnection(0,_1,0,stores)\n"));
  EXPECT_THAT(r.err, HasSubstr("drv: disconnect(0,conn1,other)\n"));
  // SET CONNECTION to an unknown name stops the program with the SQL error text.
  EXPECT_THAT(r.err, HasSubstr("SQL statement error number -1803 (0).\nThe connection does not exist.\n"));
  EXPECT_THAT(r.out, Not(HasSubstr("not reached")));
}

TEST_F(QbxrunSql, TraceOfTheProgram) {
  Result r = run(module, "QBXSQLDEBUG=1");
  EXPECT_THAT(r.err, HasSubstr("SQL: DATABASE\n | 4gl source      : sqlprog.4gl line=2\n"));
  EXPECT_THAT(r.err, HasSubstr("SQL: CONNECT TO \"other+password='***'\" AS \"conn1\" USER \"scott\" USING \"***\"\n"
                               " | 4gl source      : sqlprog.4gl line=4\n"));
  EXPECT_THAT(r.err, HasSubstr(" | sql cursor      : ident='cu0' (qbxname='c1',module='sqlprog')\n"));
  EXPECT_THAT(r.err, HasSubstr("SQL: FETCH NEXT\n"));
  EXPECT_THAT(r.err, HasSubstr(" | into(tmp): 2\n |  t:                       INTEGER f:04 v:\"3\"\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("secret")));
  EXPECT_THAT(r.err, Not(HasSubstr("tiger")));
}

}  // namespace
