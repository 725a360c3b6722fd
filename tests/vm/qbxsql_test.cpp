// SQL dispatcher against the recording test driver: driver loading and its errors,
// connection strings, the slots each connection statement calls, cursors and
// their driver, the SQL communication area, error texts and the trace.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "myConfig.h"
#include "myFileName.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myStack.h"
#include "myStringBuffer.h"
#include "qbxlib.h"
#include "qbxsql.h"
#include "recorders.h"
#include "support.h"

using testing::HasSubstr;
using testing::Not;

namespace {

// The control functions of one test-driver library.
struct TestDriver {
  // A reference to the library of the test's own, beside the one the dispatcher takes when it
  // loads the driver. The tests read calls made through dbmdefault in the log of qbxtestdrv, so
  // both names have to lead to the same loaded library.
  void* h;
  explicit TestDriver(const char* name) {
    std::string path = std::string(QBX_TEST_SQLDIR "/dbdrivers/") + name + ".so";
    h = dlopen(path.c_str(), RTLD_LAZY);
  }
  // Gives up just this reference. Until then the library stays mapped even after the dispatcher
  // has let go of it, so its log can still be read.
  ~TestDriver() {
    if (h) dlclose(h);
  }
  // Returns a copy of the driver's text, so a log saved before a call can be compared with the log
  // after it.
  std::string log() const { return reinterpret_cast<const char* (*)()>(dlsym(h, "testdrv_log"))(); }
  void reset() const { reinterpret_cast<void (*)()>(dlsym(h, "testdrv_reset"))(); }
  // Makes one driver operation return the given code. The tests use slot 12 for DATABASE, 16 for
  // DISCONNECT, 20 for BEGIN WORK and 21 for COMMIT WORK; the numbers have to match the driver's
  // function table.
  void setResult(int slot, int code) const {
    reinterpret_cast<void (*)(int, int)>(dlsym(h, "testdrv_setResult"))(slot, code);
  }
  // Sets what the driver reports after a statement: native arrives in sqlerrd[1], rows in
  // sqlerrd[2] and awarn in sqlawarn. After a null awarn the warnings read as seven blanks.
  void setSqlca(int native, int rows, const char* awarn) const {
    reinterpret_cast<void (*)(int, int, const char*)>(dlsym(h, "testdrv_setSqlca"))(native, rows, awarn);
  }
};

// Gives each test an empty profile, fresh driver logs and the dispatcher's process-wide state as a
// new program finds it. The drivers are members, so they are opened before SetUp and closed after
// TearDown, and the dispatcher is cleaned up while both libraries are still mapped.
class SqlLayer : public ::testing::Test {
 protected:
  const char* savedTop = nullptr;
  std::string dir;
  // Two separate libraries with separate logs, so a test can tell which driver received a call and
  // that the other one did not.
  TestDriver drv{"qbxtestdrv"};
  TestDriver drv2{"qbxtestdrv2"};

  void SetUp() override {
    qbxlib_init(1);
    myStack_init();
    savedTop = qbx_topDir;
    // Drivers are looked up in dbdrivers below this directory, so it has to be set before the
    // first statement that loads one.
    qbx_topDir = QBX_TEST_SQLDIR;
    dir = qbxtest::tempDir();
    // The table is handed over by address and used long after SetUp returns, hence static. It lets
    // the general error texts reach the SQL message parameter, as the runtime_err_get checks need.
    static const RuntimeCallbacks callbacks = {nullptr, nullptr, nullptr, qbxsql_formatError, qbxsql_getErrMsg,
                                               qbxsql_setErrMsg};
    mylogSetRt(&callbacks);
    qbxtest::installExceptionRecorder();
    // Needs dir. Starting from an empty profile keeps dbi entries of the user's own profile or of
    // an earlier test from choosing the driver.
    profile("");
    // Several tests compare the whole log, so calls recorded earlier must be gone.
    drv.reset();
    drv2.reset();
    qbxsql_debugLevel = 0;
  }

  void TearDown() override {
    // Comes first, while the callbacks, the top directory and the profile that the connections
    // were opened with are still in place.
    _qbxsql_cleanup();
    qbxsql_debugLevel = 0;
    qbxtest::uninstallRecorders();
    mylogSetRt(nullptr);
    qbx_topDir = savedTop;
    // The variable goes before the settings are dropped, so nothing loaded later picks up this
    // test's file.
    unsetenv("QBXPROFILE");
    _myProfile_cleanup();
  }

  // Replaces the loaded profile by these lines.
  void profile(const std::string& lines) {
    std::string path = dir + "/profile";
    qbxtest::writeFile(path, lines);
    setenv("QBXPROFILE", path.c_str(), 1);
    // The file name is the same at each call, so the settings already in memory have to be dropped
    // for the new lines to count.
    _myProfile_cleanup();
    config_loadQbxprofile("prog");
  }
};

TEST_F(SqlLayer, DriverChosenByProfileAndLoadErrors) {
  // Holds the refused library open, so its log survives the dispatcher's unloading and can be
  // checked after the loop.
  TestDriver v399("qbxtestdrv_v399");
  struct Case {
    const char* profile;
    int rc;
    const char* driver;  // library loaded, or the error parameter
  } cases[] = {
      {"", 0, "dbmdefault"},
      {"dbi.default.driver = sqlite\n", 0, "dbmlite"},
      {"dbi.default.driver = qbxtestdrv2\n", 0, "qbxtestdrv2"},
      {"dbi.default.driver = nosuch\n", -6366, "nosuch"},
      {"dbi.default.driver = qbxtestdrv_v399\n", -6367, "qbxtestdrv_v399"},
      {"dbi.default.driver = qbxtestdrv_noentry\n", -6368, "qbxtestdrv_noentry"},
      {"dbi.default.driver = qbxtestdrv_null\n", -6368, "qbxtestdrv_null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    // Empties the driver list between cases. Without it the driver of a successful case would
    // still be listed when a failing case expects no driver at all.
    _qbxsql_cleanup();
    profile(c.profile);
    EXPECT_EQ(qbxsql_database("stores", nullptr, 0), c.rc);
    EXPECT_EQ(qbxsql_sqlca.sqlcode, c.rc);
    // The return code has to reach both records, the one of byte semantics and the one of
    // character semantics, also when no driver was loaded that could fill them.
    EXPECT_EQ(qbxsql_sqlca_lc3.sqlcode, c.rc);
    if (c.rc == 0) {
      ASSERT_NE(qbxsql_currentDriver, nullptr);
      EXPECT_STREQ(qbxsql_currentDriver->name->chars, c.driver);
    } else {
      EXPECT_EQ(qbxsql_drivers, nullptr);
      // The message parameter is the driver's name, which the text of -6366 puts between its
      // quotes.
      EXPECT_STREQ(qbxsql_getErrMsg(), c.driver);
    }
  }
  // A refused version is released before the library is left.
  EXPECT_EQ(v399.log(), "releaseDriver()\n");
}

TEST_F(SqlLayer, NoLoadableDriver) {
  profile("dbi.default.driver = nosuch\n");
  // Two codes are told apart here: -6365 when a statement needs a current driver and there is
  // none, -6366 when the statement itself tries to load one and fails.
  EXPECT_EQ(qbxsql_beginWork(), -6365);
  EXPECT_EQ(qbxsql_sqlca.sqlcode, -6365);
  EXPECT_EQ(qbxsql_closeDatabase(), -6365);
  EXPECT_EQ(qbxsql_createDatabase("x", nullptr), -6366);
  // Creating a cursor raises a catchable SQL error; the cursor has no statement.
  MySqlHandle* cu = MySqlHandle_create();
  // The recorder installed in SetUp keeps the exception instead of stopping the program. The size
  // is asserted because the next lines index the first entry.
  ASSERT_EQ(qbxtest::raisedExceptions().size(), 1u);
  EXPECT_EQ(qbxtest::raisedExceptions()[0].exceptionClass, 4);
  EXPECT_EQ(qbxtest::raisedExceptions()[0].status, -6366);
  EXPECT_EQ(cu->priv, nullptr);
  // Open looks for the statement of the cursor and reports -6374, while PREPARE could still make
  // one and so reports the missing driver.
  EXPECT_EQ(qbxsql_cuOpen(cu, nullptr, 0), -6374);
  EXPECT_EQ(qbxsql_cuPrepareStmt(cu, "select 1"), -6365);
  // A cursor whose creation failed is still a handle the caller owns and has to free.
  MySqlHandle_free(cu);
}

TEST_F(SqlLayer, ConnectionStrings) {
  // A target is a name, optionally followed by + and quoted parameters parted by commas. After a
  // complete pair, a trailing comma or an unfinished last parameter is ignored. An unknown or
  // repeated key, a bare +, an unquoted value, a missing comma and an open quote give -6373. In
  // the third case the escaped quote makes the password a'b.
  struct Case {
    const char* text;
    int rc;
    // The defaults let the failing rows give just text and code, and let a row leave out
    // parameters expected to be absent.
    const char *name = nullptr, *source = nullptr, *driver = nullptr, *user = nullptr, *password = nullptr;
  } cases[] = {
      {"stores", 0, "stores", nullptr, nullptr, nullptr, nullptr},
      {"stores+source='/data/s.db',driver='sqlite'", 0, "stores", "/data/s.db", "sqlite", nullptr, nullptr},
      {"db+username=\"u\", password='a\\'b'", 0, "db", nullptr, nullptr, "u", "a'b"},
      {"stores+source='x',", 0, "stores", "x", nullptr, nullptr, nullptr},
      {"stores+source='x',driver", 0, "stores", "x", nullptr, nullptr, nullptr},
      {"stores+source='x',driver=", 0, "stores", "x", nullptr, nullptr, nullptr},
      {"stores+user='x'", -6373},
      {"stores+source='x',source='y'", -6373},
      {"stores+", -6373},
      {"stores+source", -6373},
      {"stores+source=x", -6373},
      {"stores+source='x' driver='y'", -6373},
      {"stores+source='x", -6373},
  };
  // Null equals only null, so a parameter that was not given is told apart from one given as an
  // empty text.
  auto eq = [](const char* a, const char* b) { return (!a && !b) || (a && b && std::strcmp(a, b) == 0); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QbxsqlDbTarget s;
    ASSERT_EQ(qbxsql_parseDatabaseTarget(c.text, &s), c.rc);
    if (c.rc == 0) {
      EXPECT_TRUE(eq(s.name, c.name));
      EXPECT_TRUE(eq(s.source, c.source));
      EXPECT_TRUE(eq(s.driver, c.driver));
      EXPECT_TRUE(eq(s.username, c.user));
      EXPECT_TRUE(eq(s.password, c.password));
    } else {
      EXPECT_EQ(s.name, nullptr);
    }
    // The target is freed after a failed parse too, where name is null.
    qbxsql_freeDatabaseTarget(&s);
  }
  // A bad connection string reaches no driver; the message parameter hides its password.
  EXPECT_EQ(qbxsql_database("stores+", nullptr, 0), -6373);
  // Parsing comes before the choice of a driver, so nothing has been loaded at this point.
  EXPECT_EQ(qbxsql_drivers, nullptr);
  // The string fails at the unknown key user, after the password has been read, so the masking
  // must also work on a text that does not parse.
  EXPECT_EQ(qbxsql_connect(0, "db+password='pw',user='u'", nullptr, nullptr, nullptr, 0), -6373);
  EXPECT_STREQ(qbxsql_getErrMsg(), "db+password='***',user='u'");
}

TEST_F(SqlLayer, PerDatabaseParametersAndAliases) {
  profile(
      "dbi.database.stores.source = \"/p/s.db\"\n"
      "dbi.database.stores.username = \"u1\"\n"
      "dbi.database.stores.password = \"p1\"\n"
      "dbi.database.stores.driver = \"qbxtestdrv2\"\n");
  // The name is looked up in the profile: the driver receives the source /p/s.db in place of
  // stores, with u1 and p1, and the flag 1 unchanged.
  ASSERT_EQ(qbxsql_database("stores", nullptr, 1), 0);
  EXPECT_STREQ(qbxsql_currentDriver->name->chars, "qbxtestdrv2");
  EXPECT_THAT(drv2.log(), HasSubstr("database(/p/s.db,1,user=u1,pw=p1,params="));
  EXPECT_THAT(drv2.log(), HasSubstr("source=/p/s.db"));
  // Profile keys are lower case: a name in capitals does not see them.
  ASSERT_EQ(qbxsql_database("STORES", nullptr, 0), 0);
  EXPECT_STREQ(qbxsql_currentDriver->name->chars, "dbmdefault");
  EXPECT_THAT(drv.log(), HasSubstr("database(STORES,0,user=null,pw=null,params=)"));
  // The connection string wins over the profile; "sqlite" is the alias of dbmlite.
  QbxsqlUserAuth a;
  // The sources are merged parameter by parameter. Driver and source come from the string, and the
  // user is still u1 from the profile because the string names none.
  ASSERT_EQ(getUserAuth("stores+source='/data/s.db',driver='sqlite'", &a), 0);
  EXPECT_STREQ(a.driver, "dbmlite");
  EXPECT_STREQ(a.source, "/data/s.db");
  EXPECT_STREQ(a.user, "u1");
  qbxsql_freeUserAuth(&a);
}

TEST_F(SqlLayer, SlotsOfConnectionStatements) {
  ASSERT_EQ(qbxsql_database("a", nullptr, 0), 0);
  // A second DATABASE replaces the first: a is closed and the new connection again has the name
  // _1, as the log below shows.
  ASSERT_EQ(qbxsql_database("b", nullptr, 0), 0);
  EXPECT_STREQ(qbxsql_currentConnection->name->chars, "_1");
  EXPECT_STREQ(qbxsql_currentConnection->target->chars, "b");
  EXPECT_EQ(qbxsql_defaultConnection, qbxsql_currentConnection);
  ASSERT_EQ(qbxsql_connect(0, "c", "conn1", "scott", "tiger", 1), 0);
  EXPECT_STREQ(qbxsql_currentConnection->name->chars, "conn1");
  // Makes conn1 a connection that is not current, so the next line disconnects it by name while _1
  // stays in use.
  ASSERT_EQ(qbxsql_setConnection(0, "_1", 0), 0);
  ASSERT_EQ(qbxsql_disconnect(0, "conn1"), 0);
  // Kind 2 with no name means the current connection. It was the last one, so the list, the
  // current and the default connection all become null.
  ASSERT_EQ(qbxsql_disconnect(2, nullptr), 0);
  EXPECT_EQ(qbxsql_connections, nullptr);
  EXPECT_EQ(qbxsql_currentConnection, nullptr);
  EXPECT_EQ(qbxsql_defaultConnection, nullptr);
  // The whole log is compared because the order matters: the driver type is asked once at loading,
  // the interrupt setting follows each statement that makes a connection current, and the
  // communication area is read last. DISCONNECT sets no interrupt, and the close of a that
  // DATABASE implies is not followed by a read of its own.
  EXPECT_EQ(drv.log(),
            "getDriverType()\n"
            "database(a,0,user=null,pw=null,params=)\n"
            "setInterrupt(0)\n"
            "getSqlca()\n"
            "closeDatabase(a)\n"
            "database(b,0,user=null,pw=null,params=)\n"
            "setInterrupt(0)\n"
            "getSqlca()\n"
            "connect(0,c,name=conn1,user=scott,auth=tiger,flags=1,params=)\n"
            "setInterrupt(0)\n"
            "getSqlca()\n"
            "setConnection(0,_1,0,b)\n"
            "setInterrupt(0)\n"
            "getSqlca()\n"
            "disconnect(0,conn1,c)\n"
            "getSqlca()\n"
            "disconnect(2,null,b)\n"
            "getSqlca()\n");
}

TEST_F(SqlLayer, ConnectionErrorsAndDatabaseBesideConnect) {
  ASSERT_EQ(qbxsql_connect(0, "c", nullptr, nullptr, nullptr, 0), 0);
  // A connection without a name takes its target as its name, so a second CONNECT to c collides
  // with the first.
  EXPECT_EQ(qbxsql_connect(0, "c", nullptr, nullptr, nullptr, 0), -1802);
  EXPECT_EQ(qbxsql_sqlca.sqlcode, -1802);
  EXPECT_EQ(qbxsql_setConnection(0, "nope", 0), -1803);
  EXPECT_EQ(qbxsql_disconnect(0, "nope"), -1803);
  // DATABASE while a CONNECT connection is current opens its own "_1" connection:
  // the CONNECT connection keeps its handle and gets it back at DISCONNECT.
  MyConnection* c = qbxsql_findConnection("c");
  // Kept to show that DATABASE leaves the connection data of c alone instead of closing it, as it
  // would do with its own _1.
  void* handle = c->handle;
  ASSERT_EQ(qbxsql_database("d", nullptr, 0), 0);
  EXPECT_EQ(c->handle, handle);
  EXPECT_STREQ(qbxsql_currentConnection->name->chars, "_1");
  EXPECT_EQ(qbxsql_defaultConnection, c);
  ASSERT_EQ(qbxsql_disconnect(0, "c"), 0);
  EXPECT_THAT(drv.log(), Not(HasSubstr("closeDatabase(c)")));
  EXPECT_THAT(drv.log(), HasSubstr("disconnect(0,c,c)"));
  // A failed DATABASE leaves no current connection.
  drv.setResult(12, -1);
  EXPECT_EQ(qbxsql_database("e", nullptr, 0), -1);
  EXPECT_EQ(qbxsql_currentConnection, nullptr);
}

TEST_F(SqlLayer, DisconnectAllStopsAtTheFirstDriverThatFails) {
  ASSERT_EQ(qbxsql_connect(0, "x+driver='qbxtestdrv'", "a", nullptr, nullptr, 0), 0);
  ASSERT_EQ(qbxsql_connect(0, "y+driver='qbxtestdrv2'", "b", nullptr, nullptr, 0), 0);
  // The driver of the newest connection is asked first. Its failure ends the round before the
  // other driver is called, yet the dispatcher forgets its connections on both.
  drv2.setResult(16, -1);
  EXPECT_EQ(qbxsql_disconnect(3, nullptr), -1);
  EXPECT_THAT(drv2.log(), HasSubstr("disconnect(3,null,null)"));
  EXPECT_THAT(drv.log(), Not(HasSubstr("disconnect(")));
  EXPECT_EQ(qbxsql_connections, nullptr);
  EXPECT_EQ(qbxsql_currentConnection, nullptr);
  EXPECT_EQ(qbxsql_defaultConnection, nullptr);
}

TEST_F(SqlLayer, CursorIdsAreReused) {
  ASSERT_EQ(qbxsql_database("db", nullptr, 0), 0);
  MySqlHandle* c[12];
  // Eleven cursors, cu0 to cu10, take the numbers past one digit.
  for (int i = 0; i < 11; i++) {
    c[i] = MySqlHandle_create();
    EXPECT_EQ(std::string(c[i]->name->chars), "cu" + std::to_string(i));
  }
  EXPECT_THAT(drv.log(), HasSubstr("newStatement(db,cu10)"));
  // A freed number is handed out before a new one: the next cursor is cu3 again and the one after
  // it cu11. The driver sees free before freeStatement, since the first still needs the handle.
  MySqlHandle_free(c[3]);
  EXPECT_THAT(drv.log(), HasSubstr("free(cu3)\nfreeStatement(cu3)\n"));
  c[3] = MySqlHandle_create();
  EXPECT_STREQ(c[3]->name->chars, "cu3");
  c[11] = MySqlHandle_create();
  EXPECT_STREQ(c[11]->name->chars, "cu11");
  for (MySqlHandle* cu : c) MySqlHandle_free(cu);
  EXPECT_EQ(qbxsql_firstCursor, nullptr);
}

TEST_F(SqlLayer, StatementHandleStaysWithItsDriver) {
  ASSERT_EQ(qbxsql_database("db", nullptr, 0), 0);
  MySqlHandle* cu = MySqlHandle_create();
  ASSERT_EQ(qbxsql_cuDeclare(cu, 0, nullptr, nullptr, "select a from t", 0), 0);
  // Changes the current driver while cu still holds a handle made by the first one. Passing that
  // handle to qbxtestdrv2 would give a driver memory it did not make, so open and fetch are
  // refused before either driver is called.
  ASSERT_EQ(qbxsql_connect(0, "z+driver='qbxtestdrv2'", nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(qbxsql_cuOpen(cu, nullptr, 0), -6374);
  EXPECT_EQ(qbxsql_sqlca.sqlcode, -6374);
  EXPECT_EQ(qbxsql_sqlca_lc3.sqlcode, -6374);
  EXPECT_EQ(qbxsql_cuFetch(cu, nullptr, 1, 0), -6374);
  EXPECT_THAT(drv.log(), Not(HasSubstr("open(")));
  EXPECT_THAT(drv2.log(), Not(HasSubstr("open(")));
  // Without a current connection a PREPARE does not move the statement to the current driver.
  ASSERT_EQ(qbxsql_disconnect(2, nullptr), 0);
  EXPECT_EQ(qbxsql_cuPrepareStmt(cu, "select 1"), -6374);
  EXPECT_THAT(drv2.log(), Not(HasSubstr("prepare(")));
  // Back on the cursor's own connection it works again.
  ASSERT_EQ(qbxsql_setConnection(0, "_1", 0), 0);
  EXPECT_EQ(qbxsql_cuOpen(cu, nullptr, 0), 0);
  MySqlHandle_free(cu);
  // DECLARE of a statement prepared on another connection.
  MySqlHandle* p = MySqlHandle_create();
  ASSERT_EQ(qbxsql_cuPrepareStmt(p, "select 2"), 0);
  ASSERT_EQ(qbxsql_connect(0, "w", nullptr, nullptr, nullptr, 0), 0);
  MySqlHandle* c2 = MySqlHandle_create();
  // The new connection w uses the same default driver as the one p was prepared on, so it is the
  // connection and not the driver that decides here.
  EXPECT_EQ(qbxsql_cuDeclarePrepared(c2, 0, p, 0), -481);
  MySqlHandle_free(c2);
  MySqlHandle_free(p);
}

TEST_F(SqlLayer, FetchIntoResultBuffersAndSqlca) {
  ASSERT_EQ(qbxsql_database("db", nullptr, 0), 0);
  MySqlHandle* cu = MySqlHandle_create();
  ASSERT_EQ(qbxsql_cuDeclare(cu, 1, nullptr, nullptr, "select num, text from t", 0), 0);
  ASSERT_EQ(qbxsql_cuOpen(cu, nullptr, 0), 0);
  // The buffers are made from the columns of the opened cursor. The count is asserted next because
  // the checks below index both variables.
  ASSERT_EQ(qbxsql_cuCreateResultBuffers(cu), 0);
  ASSERT_EQ(cu->intoVars->size, 2);
  EXPECT_STREQ(qbxsql_getResultName(cu, 1), "text");
  // Has to be set before the fetch, since the dispatcher copies the driver's values into both
  // records when the statement ends.
  drv.setSqlca(7, 3, "W W    ");
  ASSERT_EQ(qbxsql_cuFetch(cu, cu->intoVars, 1, 0), 0);
  EXPECT_EQ(*static_cast<int32_t*>(cu->intoVars->hostVar[0].data), 1);
  EXPECT_STREQ(static_cast<char*>(cu->intoVars->hostVar[1].data), "row1");
  EXPECT_EQ(qbxsql_sqlca.sqlerrd[1], 7);
  EXPECT_EQ(qbxsql_sqlca.sqlerrd[2], 3);
  EXPECT_STREQ(qbxsql_sqlca.sqlawarn, "W W    ");
  EXPECT_EQ(qbxsql_sqlca_lc3.sqlerrd[2], 3);
  EXPECT_STREQ(qbxsql_sqlca_lc3.sqlawarn, "W W    ");
  EXPECT_EQ(qbxsql_getSqlWarning(), -1375);
  // Clears the driver's values again. The driver has three rows: the two fetches here read rows 2
  // and 3, and the third returns 100 for no more rows.
  drv.setSqlca(0, 0, nullptr);
  EXPECT_EQ(qbxsql_cuFetch(cu, cu->intoVars, 1, 0), 0);
  EXPECT_EQ(qbxsql_cuFetch(cu, cu->intoVars, 1, 0), 0);
  EXPECT_EQ(qbxsql_cuFetch(cu, cu->intoVars, 1, 0), 100);
  EXPECT_EQ(qbxsql_sqlca.sqlcode, 100);
  EXPECT_STREQ(qbxsql_sqlca.sqlawarn, "       ");
  EXPECT_EQ(qbxsql_cuClose(cu), 0);
  EXPECT_EQ(qbxsql_cuFree(cu), 0);
  // setCodeRows clears both records.
  qbxsql_setCodeRows(9);
  EXPECT_EQ(qbxsql_sqlca.sqlerrd[2], 9);
  EXPECT_EQ(qbxsql_sqlca_lc3.sqlerrd[2], 9);
  EXPECT_STREQ(qbxsql_sqlca.sqlawarn, "");
  MySqlHandle_free(cu);
}

TEST_F(SqlLayer, WarningNumbers) {
  // A W in the first place alone gives -8096. With a second W in place n the number is -1372 - n,
  // so place 2 gives -1374 and place 6 gives -1378. The seventh place has no number of its own and
  // gives 0.
  struct Case {
    const char* awarn;
    int warning;
  } cases[] = {{"", 0},          {"       ", 0},  {"W      ", -8096}, {"WW     ", -1374},
               {"W W    ", -1375}, {"W  W   ", -1376}, {"W    W ", -1378}, {"W     W", 0}};
  for (const Case& c : cases) {
    // The copy below brings no NUL with it, so letters of the previous case would otherwise stay
    // behind a shorter text.
    std::memset(qbxsql_sqlca.sqlawarn, 0, sizeof qbxsql_sqlca.sqlawarn);
    std::memcpy(qbxsql_sqlca.sqlawarn, c.awarn, std::strlen(c.awarn));
    EXPECT_EQ(qbxsql_getSqlWarning(), c.warning) << "[" << c.awarn << "]";
  }
}

// After every statement and row the byte-semantics texts reach the record of
// character semantics: up to their NUL and at most CHAR(7)'s seven bytes,
// NUL-terminated, whatever that record held before (its bytes past the
// copied NUL stay as they were).
TEST_F(SqlLayer, SqlcaTextsReachTheCharacterRecord) {
  // With a current driver, filling the area would ask that driver for its values and could
  // overwrite the texts set below.
  ASSERT_EQ(qbxsql_currentDriver, nullptr);
  const int saved = QBX_LOGICAL_CHARS;
  QBX_LOGICAL_CHARS = 4;
  struct Case {
    const char raw[8];  // the byte-semantics member as the driver leaves it
    const char* text;   // what the character-semantics one reads
  } cases[] = {{"W W    ", "W W    "}, {"       ", "       "},   {"", ""},
               {"W", "W"},             {{'W', 0, 'W', 'W', 'W', 'W', 'W', 0}, "W"},
               {{'a', 'b', 'c', 'd', 'e', 'f', 0, 'x'}, "abcdef"},
               {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, "abcdefg"}};
  for (const Case& c : cases) {
    // The marks show how far the copy went. The last byte of each member is left out, so a member
    // without a copied NUL still ends somewhere.
    std::memset(qbxsql_sqlca_lc3.sqlawarn, 'X', sizeof qbxsql_sqlca_lc3.sqlawarn - 1);
    std::memset(qbxsql_sqlca_lc3.sqlerrp, 'X', sizeof qbxsql_sqlca_lc3.sqlerrp - 1);
    std::memcpy(qbxsql_sqlca.sqlawarn, c.raw, 8);
    std::memcpy(qbxsql_sqlca.sqlerrp, c.raw, 8);
    EXPECT_EQ(qbxsql_fillSqlca(-5), -5);
    EXPECT_EQ(qbxsql_sqlca_lc3.sqlcode, -5);
    const size_t n = std::strlen(c.text);
    for (const char* member : {qbxsql_sqlca_lc3.sqlawarn, qbxsql_sqlca_lc3.sqlerrp}) {
      EXPECT_STREQ(member, c.text) << "[" << c.text << "]";
      // Looks at the bytes behind the copied NUL up to index 8. For W, n is 1: six bytes from
      // index 2 and the one at index 8 make seven marks.
      EXPECT_EQ(std::string(member + n + 1, 7 - n) + member[8], std::string(8 - n, 'X')) << "[" << c.text << "]";
    }
  }
  QBX_LOGICAL_CHARS = saved;
}

TEST_F(SqlLayer, DeclareTakesTheGlobalListsOver) {
  ASSERT_EQ(qbxsql_database("db", nullptr, 0), 0);
  int32_t a = 0, b = 0;
  Field fa{&a, &FT_int}, fb{&b, &FT_int};
  SqlVars* into = sqlvars_newIntoVars(1);
  sqlvars_bind(into, &fa, SQLVARS_OUT);
  MySqlHandle* c1 = MySqlHandle_create();
  ASSERT_EQ(qbxsql_cuDeclare(c1, 0, nullptr, into, "select a from t", 0), 0);
  // The cursor keeps the very list it was given, not a copy, so the global list must be replaced
  // before the next statement binds variables.
  EXPECT_EQ(c1->intoVars, into);
  EXPECT_THAT(drv.log(), HasSubstr("declare(cu0,select a from t,use=null,into=1,0,0)"));
  // The next statement gets a list of its own; c1 keeps its variable.
  SqlVars* next = sqlvars_newIntoVars(1);
  EXPECT_NE(next, into);
  sqlvars_bind(next, &fb, SQLVARS_OUT);
  // If the lists were shared, this row would go to a or the later fetch of c1 would go to b. The
  // two checks on the values catch both.
  EXPECT_EQ(qbxsql_select("select b from t", nullptr, next), 0);
  EXPECT_EQ(b, 1);
  ASSERT_EQ(qbxsql_cuOpen(c1, nullptr, 0), 0);
  ASSERT_EQ(qbxsql_cuFetch(c1, c1->intoVars, 1, 0), 0);
  EXPECT_EQ(a, 1);
  MySqlHandle_free(c1);
}

TEST_F(SqlLayer, ErrorMessageParameterAndTexts) {
  int saved = QBX_LOGICAL_CHARS;
  QBX_LOGICAL_CHARS = 1;  // byte semantics: sqlerrm holds 71 bytes
  std::string hundred(100, 'x');
  qbxsql_setErrMsg(hundred.c_str());
  // The record holds just the first 71 bytes, while the parameter for error texts is kept at its
  // full length.
  EXPECT_EQ(std::strlen(qbxsql_sqlca.sqlerrm), 71u);
  EXPECT_EQ(std::string(qbxsql_getErrMsg()), hundred);
  qbxsql_setErrMsg("");
  EXPECT_STREQ(qbxsql_getErrMsg(), "");
  // Put back before the first ASSERT that could leave the test, because the setting is global and
  // later tests depend on it.
  QBX_LOGICAL_CHARS = saved;

  // Driver errors: the driver's message follows the statement error line.
  ASSERT_EQ(qbxsql_database("db", nullptr, 0), 0);
  drv.setResult(20, -244);
  ASSERT_EQ(qbxsql_beginWork(), -244);
  char buf[512];
  ASSERT_NE(qbxsql_getSqlMessage(-244, buf, sizeof buf), nullptr);
  EXPECT_EQ(std::string(buf), "SQL statement error number -244 (0).\ntest driver refused the operation\n");
  // A number that is not an SQL statement error gives null, which leaves the text to the caller.
  EXPECT_EQ(qbxsql_getSqlMessage(-1312, buf, sizeof buf), nullptr);
  // A number outside -999..-201 that is not the current sqlcode never reaches the driver.
  std::string before = drv.log();
  runtime_err_get(buf, sizeof buf, -1312);
  EXPECT_EQ(drv.log(), before);
  // -354 lies inside the range, so the driver is asked exactly once although the current sqlcode
  // is -244.
  runtime_err_get(buf, sizeof buf, -354);
  EXPECT_EQ(drv.log(), before + "getErrMessage()\n");
  // Without a driver text the message file's text, with its parameter.
  qbxsql_setErrMsg("nosuch");
  runtime_err_get(buf, sizeof buf, -6366);
  EXPECT_STREQ(buf, "The database driver 'nosuch' cannot be loaded.\n");
}

// Trace output with the time lines taken out.
std::string withoutTimes(std::string s) {
  s = std::regex_replace(s, std::regex(" \\| Timestamp       : [^\n]*\n"), "");
  // The execution time closes a trace block. Putting a line break in its place leaves the empty
  // line with which the expected blocks end.
  return std::regex_replace(s, std::regex(" \\| Execution time  : [^\n]*\n"), "\n");
}

TEST_F(SqlLayer, TraceNeverShowsAPassword) {
  qbxsql_debugLevel = 1;
  std::string err = qbxtest::captureStderr([] {
    // The password stands in the connection string and again as the separate argument. Without a
    // name the whole string becomes the connection's name, so it must also be masked in the lines
    // on the current connection. The flags 3 add both TRUSTED and WITH CONCURRENT TRANSACTION to
    // the label.
    qbxsql_connect(0, "db+source='/s.db',password='secret'", nullptr, "scott", "tiger", 3);
    char target[64] = "stores+password=\"hidden\"";
    Field f{target, nullptr};
    FieldType t{};
    t.ftType = T_Char;
    t.ftSize = sizeof target;
    f.type = &t;
    SqlVars* use = sqlvars_newUseVars(1);
    sqlvars_bind(use, &f, SQLVARS_IN);
    // The target comes from the bound variable, so the password also has to be hidden in the list
    // of input values.
    qbxsql_database(nullptr, use, 0);
  });
  EXPECT_THAT(err, Not(HasSubstr("secret")));
  EXPECT_THAT(err, Not(HasSubstr("tiger")));
  EXPECT_THAT(err, Not(HasSubstr("hidden")));
  EXPECT_EQ(withoutTimes(err),
            "SQL: CONNECT TO \"db+source='/s.db',password='***'\" USER \"scott\" USING \"***\" TRUSTED WITH "
            "CONCURRENT TRANSACTION\n"
            " | 4gl source      : ??.4gl line=0\n"
            " | loading driver  : [" QBX_TEST_SQLDIR "/dbdrivers/dbmdefault]\n"
            " | db driver type  : tst\n"
            " | sqlcode         : 0\n"
            " |   sqlerrd3      : 0\n"
            " | curr driver     : ident='dbmdefault'\n"
            " | curr connection : ident='db+source='/s.db',password='***'' "
            "(dbspec=[db+source='/s.db',password='***'])\n"
            "\n"
            "SQL: DATABASE\n"
            " | 4gl source      : ??.4gl line=0\n"
            " | sqlcode         : 0\n"
            " |   sqlerrd3      : 0\n"
            " | curr driver     : ident='dbmdefault'\n"
            " | curr connection : ident='_1' (dbspec=[stores])\n"
            " | using: 1\n"
            " |  t:                      CHAR(15) f:01 v:\"stores+password=\\\"***\\\"\"\n"
            "\n");
}

TEST_F(SqlLayer, NegativeLevelTracesOnlyFailures) {
  ASSERT_EQ(qbxsql_database("db", nullptr, 0), 0);
  qbxsql_debugLevel = -1;
  // A successful statement prints nothing at a negative level, whereas level 1 would trace it.
  EXPECT_EQ(qbxtest::captureStderr([] { qbxsql_beginWork(); }), "");
  drv.setResult(21, -255);
  std::string err = qbxtest::captureStderr([] { qbxsql_commitWork(); });
  // A failed statement is traced with lines that a successful one lacks: sqlstate, sqlerrd2, the
  // driver's message and the message parameter.
  EXPECT_EQ(withoutTimes(err),
            "SQL: COMMIT WORK\n"
            " | 4gl source      : ??.4gl line=0\n"
            " | sqlcode         : -255\n"
            " |   sqlstate      : HY000\n"
            " |   sqlerrd2      : 0\n"
            " |   sqlerrd3      : 0\n"
            " |   sql message   : test driver refused the operation\n"
            " |   sql msg param : \n"
            " | curr driver     : ident='dbmdefault'\n"
            " | curr connection : ident='_1' (dbspec=[db])\n"
            "\n");
}

TEST_F(SqlLayer, TraceLabelsAndCursorBlock) {
  ASSERT_EQ(qbxsql_database("db", nullptr, 0), 0);
  MySqlHandle* cu = MySqlHandle_create();
  qbxsql_debugLevel = 1;
  std::string err = qbxtest::captureStderr([cu] {
    qbxsql_setLockMode(20);
    // A negative time means waiting without a limit, and the label then shows no number.
    qbxsql_setLockMode(-1);
    qbxsql_cuDeclare(cu, 1, nullptr, nullptr, "select 1", 0);
    // Kind 6 is FETCH ABSOLUTE with the position in the last argument. The cursor was never
    // opened, but the result does not matter here, just the label.
    qbxsql_cuFetch(cu, nullptr, 6, 3);
  });
  EXPECT_THAT(err, HasSubstr("SQL: SET LOCK MODE TO WAIT 20\n"));
  EXPECT_THAT(err, HasSubstr("SQL: SET LOCK MODE TO WAIT\n"));
  EXPECT_THAT(err, HasSubstr(" | sql cursor      : ident='cu0' (qbxname='?',module='?')\n"
                             " |   qbx stmt      : select 1\n"
                             " |   sql stmt      : /*tst*/ select 1\n"
                             " |   scroll cursor : 1\n"
                             " |   with hold     : 0\n"));
  EXPECT_THAT(err, HasSubstr("SQL: FETCH ABSOLUTE 3\n"));
  EXPECT_THAT(err, HasSubstr(" | Timestamp       : "));
  // Switched off before the cursor is freed, so that freeing it outside the capture writes no
  // trace to the test's own output.
  qbxsql_debugLevel = 0;
  MySqlHandle_free(cu);
}

TEST_F(SqlLayer, TraceValueIsEscapedAndCut) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {std::string(100, 'a'), std::string(61, 'a') + "..."},
      {std::string(64, 'a'), std::string(64, 'a')},
      {"a\tb\"c\\", "a\\tb\\\"c\\\\"},
      {"trailing   ", "trailing"},
      {std::string(63, 'a') + "\n", std::string(61, 'a') + "..."},
  };
  StringBuffer* out = StringBuffer_create();
  for (const Case& c : cases) {
    MyString* s = mystr_create(c.text.c_str());
    Field f{&s, &FT_String};
    // The same buffer serves each case and is compared as a whole, so the call has to replace its
    // contents, not append to them.
    qbxsql_traceValue(&f, out);
    EXPECT_EQ(std::string(out->str), c.shown) << c.text;
  }
  StringBuffer_free(out);
}

TEST_F(SqlLayer, SqlDebugLevelFromTheEnvironment) {
  setenv("QBXSQLDEBUG", "2", 1);
  // The environment wins over the argument: 0 is passed, yet the level becomes 2 and is announced
  // on the error output.
  std::string err = qbxtest::captureStderr([] { qbxsql_sqldebug(0); });
  // Unset before the checks, so the variable does not reach later tests. TearDown puts the level
  // itself back to 0.
  unsetenv("QBXSQLDEBUG");
  EXPECT_EQ(err, "*** SQL debug level = 2\n");
  EXPECT_EQ(qbxsql_debugLevel, 2);
}

}  // namespace
