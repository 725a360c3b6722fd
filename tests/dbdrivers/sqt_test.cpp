// The SQLite driver through the SQL layer, on real database files that the sqlite3
// command-line shell reads and writes beside it: connections and DBPATH, the
// version check, error mapping, values of every type, scroll cursors, serials,
// transactions and savepoints.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "myAssign.h"
#include "myConfig.h"
#include "myConv.h"
#include "myDatetime.h"
#include "myDecimal.h"
#include "myFileName.h"
#include "myLog.h"
#include "myStack.h"
#include "qbxlib.h"
#include "qbxsql.h"
#include "recorders.h"
#include "support.h"
#include "../runtime/mbSwitches.h"

using testing::HasSubstr;

namespace {

// Feeds the SQL to the sqlite3 program through a file beside the database and returns what it
// printed. Standard error goes to the same output file and the exit status is dropped, so a failed
// statement shows up only as unexpected text in the caller's comparison. With -bail the shell
// stops at the first error.
std::string shell(const std::string& db, const std::string& sql) {
  std::string in = db + ".sql";
  qbxtest::writeFile(in, sql);
  std::string out = db + ".out";
  std::string cmd = std::string(QBX_SQLITE3_CLI) + " -bail " + db + " <" + in + " >" + out + " 2>&1";
  int rc = std::system(cmd.c_str());
  (void)rc;
  return qbxtest::readFile(out);
}

// A variable of its own type, with storage.
struct Var {
  // The Field below points at this member and at the buffer of data, so a Var has to stay at its
  // address while a field or list refers to it. Tests that keep many of them therefore hold
  // pointers, not a vector of Var.
  FieldType type{};
  std::vector<char> data;
  Field f{};
  // For DECIMAL and MONEY, dim packs the precision in the high byte and the scale in the low one:
  // 10 << 8 | 2 is DECIMAL(10,2). The buffer has 8 spare bytes after the size and starts zeroed,
  // so two fresh variables of one type begin with equal bytes.
  Var(int code, int size, int dim = 0) : data((size_t)size + 8, 0) {
    type.ftType = (uint32_t)code;
    type.ftSize = size;
    type.ftDim = dim;
    f = {data.data(), &type};
    // A datetime or interval value carries its qualifier in its first two bytes. It is written
    // before field_init_null, which then works on a value whose qualifier is already in place.
    if (code == T_Datetime || code == T_Interval) *reinterpret_cast<uint16_t*>(data.data()) = (uint16_t)dim;
    field_init_null(&f);
  }
  ~Var() { field_auto_free(&f); }
  void set(const char* text) { field_assign_str(&f, text); }
  // Gives the value as text without leading or trailing blanks, so expectations do not depend on
  // padding. A CHAR holding only blanks therefore reads as "", and tests that must tell it from
  // NULL ask field_is_null as well.
  std::string text() {
    if (field_is_null(&f)) return "NULL";
    // A T_String variable holds a pointer to a MyString in its buffer, so its text is read through
    // that pointer and is not limited by the 256 bytes used below.
    if (type.ftType == T_String) return (*reinterpret_cast<MyString**>(data.data()))->chars;
    char buf[256];
    field_to_asc(&f, buf, sizeof buf);
    std::string s = buf;
    size_t b = s.find_first_not_of(' ');
    s = b == std::string::npos ? "" : s.substr(b);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

// A host-variable list of its own (the SQL layer's lists are shared by its statements).
SqlVars* list(std::vector<Var*> vars, int dir) {
  // Each entry is a copy of the Var's Field, but the copy still points at the Var's own buffer and
  // type. A fetch thus writes straight into the Var, a later set() is seen by the next execution
  // with the same list, and the Vars must outlive the list's use.
  SqlVars* v = new SqlVars{};
  v->nMax = v->size = (int32_t)vars.size();
  v->hostVar = new Field[vars.size()];
  v->dir = new uint8_t[vars.size()];
  // One direction serves the whole list, SQLVARS_IN for parameters or SQLVARS_OUT for fetched
  // columns; a list never mixes the two.
  for (size_t i = 0; i < vars.size(); i++) v->hostVar[i] = vars[i]->f, v->dir[i] = (uint8_t)dir;
  return v;
}

// Releases the arrays and the list only. The values belong to the Vars, whose destructor frees
// them.
void freeList(SqlVars* v) {
  delete[] v->hostVar;
  delete[] v->dir;
  delete v;
}

// Gives each test a new directory with a database "stores" that holds an empty table t, made by
// the sqlite3 shell before the driver touches it. The process-wide settings it changes, namely the
// top directory, the log callbacks, the environment and the profile, are put back or cleared in
// TearDown.
class SqliteDriver : public ::testing::Test {
 protected:
  const char* savedTop = nullptr;
  std::string dir, db;

  void SetUp() override {
    qbxlib_init(1);
    myStack_init();
    savedTop = qbx_topDir;
    qbx_topDir = QBX_TEST_QBXDIR;
    dir = qbxtest::tempDir();
    db = dir + "/stores";
    // The table is static because mylogSetRt receives its address, and the callbacks are used
    // after SetUp has returned.
    static const RuntimeCallbacks callbacks = {nullptr, nullptr, nullptr, qbxsql_formatError, qbxsql_getErrMsg,
                                               qbxsql_setErrMsg};
    mylogSetRt(&callbacks);
    qbxtest::installExceptionRecorder();
    // An empty profile and no DBPATH keep settings from the developer's own environment out of the
    // test. Tests that need either one set it themselves.
    profile("");
    unsetenv("DBPATH");
    shell(db, "create table t (k integer primary key, s varchar(10) not null);\n");
  }

  void TearDown() override {
    // The SQL layer is cleaned up first, while the callbacks, the top directory and the profile it
    // ran with are still in place.
    _qbxsql_cleanup();
    qbxtest::uninstallRecorders();
    mylogSetRt(nullptr);
    qbx_topDir = savedTop;
    unsetenv("QBXPROFILE");
    unsetenv("DBPATH");
    _myProfile_cleanup();
  }

  // Replaces the whole profile: the file is rewritten and the loaded settings are dropped before
  // the new ones are read. A test can therefore call it repeatedly, as the version loop does,
  // without an earlier minversion staying in force.
  void profile(const std::string& lines) {
    std::string path = dir + "/profile";
    qbxtest::writeFile(path, lines);
    setenv("QBXPROFILE", path.c_str(), 1);
    _myProfile_cleanup();
    config_loadQbxprofile("prog");
  }

  // Copies the SQLSTATE out and frees the MyString that the getter handed over. A null result
  // becomes the word "null", which message() also uses, so a test can expect "no message" with a
  // plain string comparison.
  std::string state() {
    MyString* s = qbxsql_getSqlState();
    std::string r = s ? s->chars : "null";
    s_free(&s);
    return r;
  }
  std::string message() {
    MyString* s = qbxsql_getSqlErrMessage();
    std::string r = s ? s->chars : "null";
    s_free(&s);
    return r;
  }
};

TEST_F(SqliteDriver, ConnectFindsTheFileThroughDbpathAndChecksTheVersion) {
  std::string first = qbxtest::tempDir();
  // The first directory is still empty here, so the connect has to go past it and find "stores" in
  // the second. The shell then reads the inserted row from the fixture's own file.
  setenv("DBPATH", (first + ":" + dir).c_str(), 1);
  ASSERT_EQ(qbxsql_connect(0, "stores", "c1", nullptr, nullptr, 0), 0);
  EXPECT_STREQ(qbxsql_getDriverType(), "sqt");
  ASSERT_EQ(qbxsql_execute("insert into t values (1, 'one')", nullptr), 0);
  EXPECT_EQ(shell(db, "select k, s from t;\n"), "1|one\n");
  // The first directory holding the name wins.
  shell(first + "/stores", "create table t (k integer primary key, s varchar(10) not null);\n");
  // Both directories now hold a "stores". Row 2 is then the only row in the first directory's
  // file, which shows that c2 opened that one and not the file c1 uses.
  ASSERT_EQ(qbxsql_connect(0, "stores", "c2", nullptr, nullptr, 0), 0);
  ASSERT_EQ(qbxsql_execute("insert into t values (2, 'two')", nullptr), 0);
  EXPECT_EQ(shell(first + "/stores", "select k from t;\n"), "2\n");
  // A name found nowhere is not created; the message names the file as it
  // was looked up and the DBPATH folders it is not in.
  EXPECT_EQ(qbxsql_connect(0, "nosuch", "c3", nullptr, nullptr, 0), -6372);
  // SQLite by default creates a missing file on open, so the test also checks that the failed
  // connect left nothing in the working directory.
  EXPECT_NE(access("nosuch", F_OK), 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(message(), "unable to open database file: " + std::string(cwd) +
                           "/nosuch ('nosuch' is in none of the DBPATH folders " + first + ":" + dir + ")");
  unsetenv("DBPATH");
  // With a full path and no DBPATH, the message ends after the file name; the part about the
  // folders appears only when a search took place.
  EXPECT_EQ(qbxsql_connect(0, (dir + "/gone").c_str(), "c3", nullptr, nullptr, 0), -6372);
  EXPECT_EQ(message(), "unable to open database file: " + dir + "/gone");
  setenv("DBPATH", (first + ":" + dir).c_str(), 1);
  // A name beginning with "file:" is a plain path, never a URI.
  EXPECT_NE(qbxsql_connect(0, ("file:" + db + "?mode=memory").c_str(), "c4", nullptr, nullptr, 0), 0);
  qbxsql_disconnect(3, nullptr);

  // The SQLite version read is 3.40 or later (340): 400 refuses, 327 accepts.
  struct {
    const char* minversion;
    int rc;
  } versions[] = {{"400", -6319}, {"327", 0}, {"340", 0}};
  // The same connection name is used on each pass, so the disconnect at the end has to run before
  // the next connect, also after the refused one.
  for (auto& v : versions) {
    SCOPED_TRACE(v.minversion);
    profile(std::string("dbi.database.stores.sqt.minversion = ") + v.minversion + "\n");
    EXPECT_EQ(qbxsql_connect(0, "stores", "v", nullptr, nullptr, 0), v.rc);
    qbxsql_disconnect(3, nullptr);
  }
}

TEST_F(SqliteDriver, ErrorsAreMappedWithNativeCodeSqlstateAndMessage) {
  ASSERT_EQ(qbxsql_database(db.c_str(), nullptr, 0), 0);
  ASSERT_EQ(qbxsql_execute("insert into t values (1, 'one')", nullptr), 0);
  EXPECT_EQ(state(), "00000");
  EXPECT_EQ(message(), "null");
  // The native number is SQLite's extended result code with its sign turned. The extended code is
  // the primary code plus a multiple of 256: 19 (constraint) + 6 * 256 = 1555 for a primary key,
  // 19 + 5 * 256 = 1299 for NOT NULL. A syntax error is the plain code 1.
  struct {
    const char* sql;
    int code, native;
    const char* message;
  } cases[] = {
      {"insert into t values (1, 'again')", -268, -1555, "UNIQUE constraint failed: t.k"},
      {"insert into t values (2, null)", -391, -1299, "NOT NULL constraint failed: t.s"},
      {"insert into t valuez (3, 'x')", -6372, -1, "near \"valuez\": syntax error"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(qbxsql_execute(c.sql, nullptr), c.code);
    EXPECT_EQ(qbxsql_sqlca.sqlcode, c.code);
    EXPECT_EQ(qbxsql_sqlca.sqlerrd[1], c.native);
    EXPECT_EQ(state(), "HY000");
    EXPECT_EQ(message(), c.message);
  }
  // A fetch past the end: NOT FOUND, sqlerrd[2] 100, "02000".
  Var k(T_int, 4);
  SqlVars* into = list({&k}, SQLVARS_OUT);
  EXPECT_EQ(qbxsql_select("select k from t where k = 99", nullptr, into), 100);
  // The index counts from 0 in C, so the element called sqlerrd[2] above is sqlerrd[1] here.
  EXPECT_EQ(qbxsql_sqlca.sqlerrd[1], 100);
  EXPECT_EQ(state(), "02000");
  // A single-row SELECT that finds two rows fills the first and fails.
  ASSERT_EQ(qbxsql_execute("insert into t values (2, 'two')", nullptr), 0);
  EXPECT_EQ(qbxsql_select("select k from t order by k", nullptr, into), -284);
  // The first row was stored before the second one was found, so the variable holds 1 although the
  // call returned an error.
  EXPECT_EQ(k.text(), "1");
  // Two variables for three columns: the count warning.
  Var a(T_int, 4), b(T_Varchar, 11);
  SqlVars* two = list({&a, &b}, SQLVARS_OUT);
  EXPECT_EQ(qbxsql_select("select k, s, k from t where k = 2", nullptr, two), 0);
  EXPECT_EQ(state(), "01I09");
  // The surplus column is dropped with a warning, not an error: the call returns 0, and the W
  // stands at index 0 and again at index 3.
  EXPECT_STREQ(qbxsql_sqlca.sqlawarn, "W  W   ");
  // A statement of blanks only is refused with an error of its own, not run as a successful no-op.
  EXPECT_EQ(qbxsql_execute("   ", nullptr), -201);
  freeList(into);
  freeList(two);
}

TEST_F(SqliteDriver, LockedDatabaseIsBusy) {
  ASSERT_EQ(qbxsql_database(db.c_str(), nullptr, 0), 0);
  ASSERT_EQ(qbxsql_execute("delete from t", nullptr), 0);
  // The table is made before the lock is taken, since no DDL could get through afterwards. Its NOT
  // NULL integer key is what brings the key guard into play for the NULL insert below.
  ASSERT_EQ(qbxsql_execute("create table kt (id integer not null primary key, s varchar(10))", nullptr), 0);
  // A sqlite3 shell holds a write lock until its input ends.
  std::string ready = dir + "/locked";
  std::string cmd = std::string(QBX_SQLITE3_CLI) + " " + db + " >/dev/null 2>&1";
  FILE* cli = popen(cmd.c_str(), "w");
  ASSERT_NE(cli, nullptr);
  // The shell runs its input in order, so the marker file can appear only after BEGIN EXCLUSIVE
  // and the insert are done. Waiting for it, and not for a fixed time, ensures the lock is held
  // when the driver tries.
  std::fprintf(cli, "begin exclusive;\ninsert into t values (7, 'cli');\n.shell touch %s\n", ready.c_str());
  std::fflush(cli);
  // The lambda tests for existence alone, because touch creates an empty file and there is no
  // content to wait for.
  ASSERT_TRUE(qbxtest::waitForFile(ready, [&](const std::string&) { return access(ready.c_str(), F_OK) == 0; }));
  EXPECT_EQ(qbxsql_execute("insert into t values (8, 'drv')", nullptr), -244);
  // The native number is -1 here, not SQLite's own busy code, and the message check below likewise
  // keeps SQLite's word "locked" out.
  EXPECT_EQ(qbxsql_sqlca.sqlerrd[1], -1);
  // The key guard reads the table's layout under the same lock.
  EXPECT_EQ(qbxsql_execute("insert into kt values (null, 'drv')", nullptr), -244);
  EXPECT_THAT(message(), testing::Not(HasSubstr("locked")));
  // The text a program stopping on it shows: the statement line, then the number's own text.
  char text[512];
  ASSERT_NE(qbxsql_getSqlMessage(-244, text, sizeof text), nullptr);
  EXPECT_THAT(text, testing::StartsWith("SQL statement error number -244 (-1).\nThe database is busy"));
  Var k(T_int, 4);
  SqlVars* into = list({&k}, SQLVARS_OUT);
  // An exclusive transaction in the default journal mode shuts out readers too, so a plain SELECT
  // gets the same error as the inserts.
  EXPECT_EQ(qbxsql_select("select k from t", nullptr, into), -244);
  std::fprintf(cli, "commit;\n");
  // pclose sends the buffered COMMIT, closes the pipe and waits for the shell to exit. Only after
  // that is the lock surely gone and row 7 in the file, so the insert that follows must succeed.
  pclose(cli);
  EXPECT_EQ(qbxsql_execute("insert into t values (8, 'drv')", nullptr), 0);
  EXPECT_EQ(shell(db, "select k, s from t order by k;\n"), "7|cli\n8|drv\n");
  freeList(into);
}

TEST_F(SqliteDriver, EveryTypeRoundTripsAndTheShellReadsIt) {
  ASSERT_EQ(qbxsql_database(db.c_str(), nullptr, 0), 0);
  ASSERT_EQ(qbxsql_execute("create table v (a smallint, b integer, c bigint, d smallfloat, e float, "
                           "f decimal(10,2), g money(8,2), h date, i datetime year to second, "
                           "j datetime hour to fraction(3), k char(5), l varchar(20), m boolean, n decimal)",
                           nullptr),
            0);
  const uint16_t ytos = DTQ_MAKE(14, DTU_YEAR, DTU_SECOND), htof = DTQ_MAKE(9, DTU_HOUR, DTU_FRAC3);
  // Each entry gives one column in table order, with the text assigned, the text in the file and
  // the text after the fetch. They differ where a form is converted: the date is stored as
  // 2024-03-05 but shown as 03/05/2024, and "ab" is stored padded to the 5 characters of char(5).
  // The bigint is -(2^53 + 1), which a double cannot hold, so a detour through floating point
  // would change it.
  struct Col {
    int code, size, dim;
    const char* in;
    const char* stored;  // as the sqlite3 shell shows it
    const char* back;    // as the variable shows it after the fetch
  } cols[] = {
      {T_short, 2, 0, "-123", "-123", "-123"},
      {T_int, 4, 0, "2147483647", "2147483647", "2147483647"},
      {T_bigint, 8, 0, "-9007199254740993", "-9007199254740993", "-9007199254740993"},
      {T_float, 4, 0, "1.5", "1.5", "1.5"},
      {T_double, 8, 0, "0.125", "0.125", "0.125"},
      {T_decimal, 22, 10 << 8 | 2, "12345678.91", "12345678.91", "12345678.91"},
      {T_money, 22, 8 << 8 | 2, "-42.5", "-42.5", "$-42.50"},
      {T_Date, 4, 0, "03/05/2024", "2024-03-05", "03/05/2024"},
      {T_Datetime, 24, ytos, "2024-03-05 07:08:09", "2024-03-05 07:08:09", "2024-03-05 07:08:09"},
      {T_Datetime, 24, htof, "07:08:09.123", "07:08:09.123", "07:08:09.123"},
      {T_Char, 21, 0, "ab", "ab   ", "ab"},
      {T_Varchar, 81, 0, "h\xc3\xa9llo 'x'", "h\xc3\xa9llo 'x'", "h\xc3\xa9llo 'x'"},
      {T_boolean, 1, 0, "1", "1", "1"},
      {T_decimal, 22, 32 << 8 | 255, "3.14159", "3.14159", "3.14159"},
  };
  std::vector<Var*> in, out;
  for (auto& c : cols) {
    in.push_back(new Var(c.code, c.size, c.dim));
    in.back()->set(c.in);
    out.push_back(new Var(c.code, c.size, c.dim));
  }
  SqlVars* use = list(in, SQLVARS_IN);
  ASSERT_EQ(qbxsql_execute("insert into v values (?,?,?,?,?,?,?,?,?,?,?,?,?,?)", use), 0);
  // A row of NULLs.
  std::vector<Var*> nulls;
  // A new Var is NULL until set, so these need no assignment; each type is bound as NULL once.
  for (auto& c : cols) nulls.push_back(new Var(c.code, c.size, c.dim));
  SqlVars* useNull = list(nulls, SQLVARS_IN);
  ASSERT_EQ(qbxsql_execute("insert into v values (?,?,?,?,?,?,?,?,?,?,?,?,?,?)", useNull), 0);

  // In list mode the shell puts "|" between columns, and .nullvalue makes a NULL visible, where by
  // default it would look like an empty text.
  std::string stored = shell(db, ".mode list\n.nullvalue NULL\nselect * from v;\n");
  std::string expect, allNull;
  for (auto& c : cols) {
    expect += std::string(expect.empty() ? "" : "|") + c.stored;
    allNull += std::string(allNull.empty() ? "" : "|") + "NULL";
  }
  EXPECT_EQ(stored, expect + "\n" + allNull + "\n");

  SqlVars* into = list(out, SQLVARS_OUT);
  ASSERT_EQ(qbxsql_select("select * from v where a is not null", nullptr, into), 0);
  for (size_t i = 0; i < std::size(cols); i++) EXPECT_EQ(out[i]->text(), cols[i].back) << "column " << i;
  // The same variables are fetched again while they still hold the first row, so a column that
  // failed to reset its variable to NULL would show the old value.
  ASSERT_EQ(qbxsql_select("select * from v where a is null", nullptr, into), 0);
  for (size_t i = 0; i < std::size(cols); i++) EXPECT_EQ(out[i]->text(), "NULL") << "column " << i;

  // Values the shell wrote come back typed through the declared types.
  shell(db, "insert into v (a, h, i, k) values (5, '1999-12-31', '2000-01-02 03:04:05', '');\n");
  ASSERT_EQ(qbxsql_select("select * from v where a = 5", nullptr, into), 0);
  EXPECT_EQ(out[7]->text(), "12/31/1999");
  EXPECT_EQ(out[8]->text(), "2000-01-02 03:04:05");
  EXPECT_EQ(out[10]->text(), "");
  // An empty text in a CHAR column comes back as blanks and not as NULL. The text alone cannot
  // show this, because text() trims blanks to "".
  EXPECT_FALSE(field_is_null(&out[10]->f));

  freeList(use);
  freeList(useNull);
  freeList(into);
  for (Var* v : in) delete v;
  for (Var* v : out) delete v;
  for (Var* v : nulls) delete v;
}

// Numbers SQLite holds as INTEGER or REAL are read without their text where
// that gives the same variable: each value, fetched as it is stored and as
// the text SQLite makes of it, gives the same bytes in every numeric type, or
// the same error in a DECIMAL or MONEY the value does not fit.
TEST_F(SqliteDriver, StoredNumbersReadAsTheirText) {
  ASSERT_EQ(qbxsql_database(db.c_str(), nullptr, 0), 0);
  // Besides the ends of every type: REALs next to a half unit of a scale
  // (the doubles just below 0.005 and 0.5, 2.675 held as 2.67499...), halves
  // of both signs, and values at and past 10^15 units of a two-place scale.
  const char* values[] = {
      "0", "1", "-1", "32767", "-32767", "-32768", "32768", "2147483647", "-2147483647", "-2147483648",
      "2147483648", "16777217", "9007199254740993", "9223372036854775807", "-9223372036854775808",
      "123456789012", "99999999", "100000000", "0.0", "-0.0", "12.34", "12.3", "-0.01", "0.005", "0.0001",
      "0.00001", "12.345", "1.0/3", "0.1+0.2", "2.5", "-2.5", "1e-7", "123456789.123456", "999999999999.99",
      "99999999.99", "100000000.0", "1e15", "1e300", "-1e300", "1.5e-300", "4503599627370496.5", "0.125",
      "7.0", "-7.0", "314159.265358979", "0.0049999999999999994", "0.49999999999999994", "2.675", "-2.675",
      "1.005", "-0.125", "-0.015", "0.995", "-0.995", "99999999.995", "-99999999.994", "9999999999999.99",
      "-9999999999999.99", "9999999999999.995", "4999999.994999999", "1.0000000000000002"};
  std::string insert = "create table num (v);\ninsert into num values ";
  // The column has no declared type and so no affinity: SQLite keeps each literal as the INTEGER
  // or REAL it evaluates to. Rows are numbered in the order of the array, so rowid n holds
  // values[n - 1].
  for (const char* v : values) insert += std::string(v == values[0] ? "(" : ", (") + v + ")";
  shell(db, insert + ";\n");
  struct Target {
    int code, size, dim;
  } targets[] = {
      {T_short, 2, 0},         {T_int, 4, 0},           {T_bigint, 8, 0},          {T_float, 4, 0},
      {T_double, 8, 0},        {T_decimal, 22, 10 << 8 | 2}, {T_decimal, 22, 5 << 8 | 0},
      {T_decimal, 22, 16 << 8 | 4}, {T_decimal, 22, 3 << 8 | 3}, {T_decimal, 22, 32 << 8 | 255},
      {T_decimal, 22, 30 << 8 | 15}, {T_decimal, 22, 31 << 8 | 16}, {T_decimal, 22, 8 << 8 | 1},
      {T_money, 22, 8 << 8 | 2},
  };
  for (const Target& t : targets) {
    // Both variables live through all the rows, so they go through the same sequence of values and
    // errors before each comparison.
    Var typed(t.code, t.size, t.dim), text(t.code, t.size, t.dim);
    SqlVars* intoTyped = list({&typed}, SQLVARS_OUT);
    SqlVars* intoText = list({&text}, SQLVARS_OUT);
    for (int row = 1; row <= (int)std::size(values); row++) {
      std::string where = " from num where rowid = " + std::to_string(row);
      int typedRc = qbxsql_select(("select v" + where).c_str(), nullptr, intoTyped);
      // The cast makes SQLite produce the text, which the driver then has to convert; the query
      // above hands it the number as stored.
      int textRc = qbxsql_select(("select cast(v as text)" + where).c_str(), nullptr, intoText);
      ASSERT_EQ(typedRc, textRc) << "type " << t.code << "/" << t.dim << " row " << row;
      if (typedRc != 0) {
        // Only DECIMAL and MONEY may report an error, for example 100000000 in DECIMAL(10,2),
        // which leaves 8 digits before the point. For the other types a value out of range, such
        // as 2147483648 into T_int, must still return 0 and give the same bytes on both paths.
        EXPECT_TRUE(t.code == T_decimal || t.code == T_money) << "type " << t.code << " row " << row;
        continue;
      }
      // Bytes are compared and not texts, since two values can print alike and still differ in
      // their internal form.
      EXPECT_EQ(std::memcmp(typed.data.data(), text.data.data(), (size_t)t.size), 0)
          << "type " << t.code << "/" << t.dim << " row " << row << ": " << typed.text() << " vs " << text.text();
    }
    freeList(intoTyped);
    freeList(intoText);
  }
}

// Character variables take the text SQLite makes of any stored value: an
// INTEGER, a REAL, a text and a NULL give what the same value cast to text
// gives, in VARCHAR and CHAR.
TEST_F(SqliteDriver, StoredValuesIntoCharacterVariablesAsTheirText) {
  ASSERT_EQ(qbxsql_database(db.c_str(), nullptr, 0), 0);
  shell(db, "create table anyv (v);\ninsert into anyv values (42), (-7), (12.5), (1e300), ('abc'), (''), (NULL);\n");
  const struct {
    int code, size;
  } targets[] = {{T_Varchar, 21}, {T_Char, 21}};
  for (const auto& t : targets) {
    Var stored(t.code, t.size), text(t.code, t.size);
    // Both forms are fetched from one row by one statement, the stored value into the first
    // variable and its cast into the second.
    SqlVars* into = list({&stored, &text}, SQLVARS_OUT);
    for (int row = 1; row <= 7; row++) {
      std::string sql = "select v, cast(v as text) from anyv where rowid = " + std::to_string(row);
      ASSERT_EQ(qbxsql_select(sql.c_str(), nullptr, into), 0) << sql;
      EXPECT_EQ(std::memcmp(stored.data.data(), text.data.data(), (size_t)t.size), 0)
          << "type " << t.code << " row " << row << ": " << stored.text() << " vs " << text.text();
      EXPECT_EQ(field_is_null(&stored.f), field_is_null(&text.f)) << "type " << t.code << " row " << row;
      if (row == 7) {
        // Two variables that agree could both have missed the NULL, so the NULL row is also
        // checked by itself.
        EXPECT_TRUE(field_is_null(&stored.f)) << "type " << t.code;
      }
    }
    freeList(into);
  }
}

// Column texts into VARCHAR(5) give the bytes field_assign_str gives, in
// character and byte semantics and in a single-byte set: ASCII that fits or is
// cut, multi-byte characters that are cut, an invalid sequence, an empty text.
TEST_F(SqliteDriver, TextIntoVarcharAsAssigned) {
  ASSERT_EQ(qbxsql_database(db.c_str(), nullptr, 0), 0);
  shell(db,
        "create table vt (s varchar(40));\n"
        "insert into vt values ('abcde'), ('abcdefgh'), ('a'), (''), ('h\xc3\xa9llo w'),"
        " ('\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe3\x81\xa7\xe3\x81\x99\xe3\x82\x88'),"
        " ('abcd\xc3\xa9'), (cast(x'61ff62' as text));\n");
  const int rows = 8;
  // The first number is the bytes reserved per character: 4 makes VARCHAR(5) 5 * 4 + 1 = 21 bytes,
  // 1 makes it 6. The text "h\xc3\xa9llo w" shows the difference: its first five characters take 6
  // bytes, while five bytes hold only four characters.
  for (auto [logical, multiByte] : {std::pair{4, true}, std::pair{1, true}, std::pair{1, false}}) {
    qbxtest::MbSwitches sw(logical, multiByte);
    for (int row = 1; row <= rows; row++) {
      Var fetched(T_Varchar, 5 * logical + 1), assigned(T_Varchar, 5 * logical + 1);
      // The fill replaces the zeroes from the constructor, so the comparison of the whole buffers,
      // spare bytes included, also catches a fetch that writes more or less behind the text than
      // the assignment does.
      std::memset(fetched.data.data(), 'X', fetched.data.size());
      std::memset(assigned.data.data(), 'X', assigned.data.size());
      SqlVars* into = list({&fetched}, SQLVARS_OUT);
      std::string sql = "select s from vt where rowid = " + std::to_string(row);
      ASSERT_EQ(qbxsql_select(sql.c_str(), nullptr, into), 0) << sql;
      freeList(into);
      // The expected text is read by the sqlite3 shell, so the reference value does not pass
      // through the driver. Only the newline that ends the shell's output is removed.
      std::string text = shell(db, "select s from vt where rowid = " + std::to_string(row) + ";\n");
      if (!text.empty() && text.back() == '\n') text.pop_back();
      assigned.set(text.c_str());
      EXPECT_EQ(fetched.data, assigned.data) << "row " << row << " semantics " << logical << " mb " << multiByte;
    }
  }
}

// A column declared "date" gives a text variable the date in the program's
// format, an empty "char" column a blank; the declared types are read again
// when SQLite prepares a statement anew after the table changed.
TEST_F(SqliteDriver, DeclaredTypesFollowTheTable) {
  shell(db, "create table d (a varchar(10), b char(3));\ninsert into d values ('2024-03-05', '');\n");
  ASSERT_EQ(qbxsql_database(db.c_str(), nullptr, 0), 0);
  Var a(T_Varchar, 41), b(T_Char, 13);
  SqlVars* into = list({&a, &b}, SQLVARS_OUT);
  MySqlHandle* cu = MySqlHandle_create();
  ASSERT_EQ(qbxsql_cuDeclare(cu, 0, nullptr, nullptr, "select a, b from d", 0), 0);
  // The cursor is declared once and opened anew each time. It is closed again because SQLite
  // refuses to drop a table while a statement on the same connection is still reading it.
  auto fetchOne = [&] {
    EXPECT_EQ(qbxsql_cuOpen(cu, nullptr, 0), 0);
    EXPECT_EQ(qbxsql_cuFetch(cu, into, 1, 0), 0);
    EXPECT_EQ(qbxsql_cuClose(cu), 0);
  };
  fetchOne();
  EXPECT_EQ(a.text(), "2024-03-05");
  // The raw bytes are compared, since text() would trim the three blanks and hide them.
  EXPECT_EQ(std::string(b.data.data(), 3), "   ");
  ASSERT_EQ(qbxsql_execute("drop table d", nullptr), 0);
  // Same table name and column names, other types: the cursor's statement text stays valid, but
  // "a" is now a date and "b" a varchar. The stored values are the same as before, so only the
  // declared types can change the result.
  ASSERT_EQ(qbxsql_execute("create table d (a date, b varchar(3))", nullptr), 0);
  ASSERT_EQ(qbxsql_execute("insert into d values ('2024-03-05', '')", nullptr), 0);
  fetchOne();
  EXPECT_EQ(a.text(), "03/05/2024");
  // The empty text that came back as blanks from char(3) comes back as NULL from varchar(3).
  EXPECT_TRUE(field_is_null(&b.f));
  MySqlHandle_free(cu);
  freeList(into);
}

// A DECIMAL parameter is bound as the text field_to_asc gives it (a column
// without affinity keeps that text), whatever the value and the type; a
// CHAR or VARCHAR parameter is read when the statement runs: an insert
// takes the value of its EXECUTE, a cursor the value of its OPEN.
TEST_F(SqliteDriver, ParametersBindAsTheirText) {
  ASSERT_EQ(qbxsql_database(db.c_str(), nullptr, 0), 0);
  ASSERT_EQ(qbxsql_execute("create table p (v)", nullptr), 0);
  const int dims[] = {10 << 8 | 2, 5 << 8 | 0, 16 << 8 | 4, 3 << 8 | 3, 6 << 8 | 6, 32 << 8 | 255,
                      8 << 8 | 1,  30 << 8 | 15, 2 << 8 | 1, 32 << 8 | 16};
  const char* values[] = {"0",       "1",      "-1",        "0.5",     "-0.5",     "12.34",   "-12.3",
                          "99999999.99", "0.01", "0.001",  "0.0001",  "-0.0001",  "123456",  "10000000000",
                          "0.125",   "-7",     "1234567890123456.7890123456", "0.999", "-0.000001", ""};
  std::string expect;
  for (int dim : dims) {
    for (const char* text : values) {
      Var v(T_decimal, 22, dim);
      v.set(text);
      SqlVars* use = list({&v}, SQLVARS_IN);
      ASSERT_EQ(qbxsql_execute("insert into p values (?)", use), 0);
      freeList(use);
      // The expectation comes from the variable itself after the assignment, so whatever the type
      // did to the value is already in it: 12.34 in DECIMAL(10,2) gives "12.34|text". A variable
      // left NULL, as by the empty text, gives "NULL|null".
      expect += v.text() + (field_is_null(&v.f) ? "|null\n" : "|text\n");
    }
  }
  EXPECT_EQ(shell(db, ".nullvalue NULL\nselect v, typeof(v) from p order by rowid;\n"), expect);

  Var s(T_Varchar, 41);
  SqlVars* use = list({&s}, SQLVARS_IN);
  s.set("first");
  ASSERT_EQ(qbxsql_execute("insert into t values (1, ?)", use), 0);
  s.set("second");
  ASSERT_EQ(qbxsql_execute("insert into t values (2, ?)", use), 0);
  EXPECT_EQ(shell(db, "select k, s from t order by k;\n"), "1|first\n2|second\n");
  Var k(T_int, 4);
  SqlVars* into = list({&k}, SQLVARS_OUT);
  MySqlHandle* cu = MySqlHandle_create();
  ASSERT_EQ(qbxsql_cuDeclare(cu, 0, nullptr, nullptr, "select k from t where s = ?", 0), 0);
  s.set("first");
  ASSERT_EQ(qbxsql_cuOpen(cu, use, 0), 0);
  // The variable changes between OPEN and FETCH. The fetch must still find row 1 for "first";
  // reading the parameter late would give row 2.
  s.set("second");
  ASSERT_EQ(qbxsql_cuFetch(cu, into, 1, 0), 0);
  EXPECT_EQ(k.text(), "1");
  EXPECT_EQ(qbxsql_cuClose(cu), 0);
  MySqlHandle_free(cu);
  freeList(use);
  freeList(into);
}

TEST_F(SqliteDriver, ScrollCursorMovesThroughItsCache) {
  // A row of 10000 characters is included to see that a long value survives being kept in the
  // cache and read back.
  std::string big(10000, 'x');
  shell(db, "insert into t values (1, 'one'), (2, 'two'), (3, '" + big + "');\n");
  ASSERT_EQ(qbxsql_database(db.c_str(), nullptr, 0), 0);
  MySqlHandle* cu = MySqlHandle_create();
  Var k(T_int, 4);
  Var s(T_String, sizeof(void*));
  SqlVars* into = list({&k, &s}, SQLVARS_OUT);
  ASSERT_EQ(qbxsql_cuDeclare(cu, 1, nullptr, nullptr, "select k, s from t order by k", 0), 0);
  ASSERT_EQ(qbxsql_cuOpen(cu, nullptr, 0), 0);
  // As the results show, 1 steps forward, 2 back, 3 takes the first row, 4 the last, 5 the current
  // one again, 6 goes to row n and 7 moves by n. A miss returns 100 and keeps the position: after
  // stepping back from row 1 fails, moving by 2 gives 1 + 2 = 3. The k of a miss is not compared.
  struct {
    int fetch, n, rc;
    const char* k;
  } moves[] = {
      {3, 0, 0, "1"},   {6, 5, 100, "1"}, {5, 0, 0, "1"},  {6, 2, 0, "2"},  {4, 0, 0, "3"},
      {2, 0, 0, "2"},   {2, 0, 0, "1"},   {2, 0, 100, "1"}, {7, 2, 0, "3"}, {7, -1, 0, "2"},
      {1, 0, 0, "3"},   {1, 0, 100, "3"}, {6, -1, 100, "3"},
  };
  for (auto& m : moves) {
    SCOPED_TRACE(std::to_string(m.fetch) + " " + std::to_string(m.n));
    EXPECT_EQ(qbxsql_cuFetch(cu, into, m.fetch, m.n), m.rc);
    if (m.rc == 0) {
      EXPECT_EQ(k.text(), m.k);
    }
  }
  // The long row comes back whole from the cache.
  ASSERT_EQ(qbxsql_cuFetch(cu, into, 6, 3), 0);
  EXPECT_EQ(s.text(), big);
  // A non-scroll cursor only moves forward.
  MySqlHandle* fw = MySqlHandle_create();
  ASSERT_EQ(qbxsql_cuDeclare(fw, 0, nullptr, nullptr, "select k, s from t", 0), 0);
  ASSERT_EQ(qbxsql_cuOpen(fw, nullptr, 0), 0);
  // The cursor is open, so the error is about the kind of move and not about its state; a closed
  // cursor gives -400, as seen below.
  EXPECT_EQ(qbxsql_cuFetch(fw, into, 3, 0), -482);
  EXPECT_EQ(qbxsql_cuClose(cu), 0);
  EXPECT_EQ(qbxsql_cuFetch(cu, into, 1, 0), -400);
  MySqlHandle_free(cu);
  MySqlHandle_free(fw);
  freeList(into);
}

TEST_F(SqliteDriver, SerialsAreReportedAfterInsert) {
  ASSERT_EQ(qbxsql_database(db.c_str(), nullptr, 0), 0);
  ASSERT_EQ(qbxsql_execute("create table s (id serial, name varchar(10))", nullptr), 0);
  for (int i = 1; i <= 2; i++) {
    ASSERT_EQ(qbxsql_execute("insert into s (name) values ('n')", nullptr), 0);
    // After an insert, sqlerrd[1] holds the new serial and sqlerrd[2] the number of rows inserted.
    EXPECT_EQ(qbxsql_sqlca.sqlerrd[1], i);
    EXPECT_EQ(qbxsql_sqlca.sqlerrd[2], 1);
  }
  // A table without a sequence reports 0.
  ASSERT_EQ(qbxsql_execute("insert into t values (5, 'five')", nullptr), 0);
  // The previous insert left 2 in this element, so 0 also shows that an old serial is not carried
  // over to the next statement.
  EXPECT_EQ(qbxsql_sqlca.sqlerrd[1], 0);
  // A table whose name needs quoting is looked up by value.
  ASSERT_EQ(qbxsql_execute("create table \"a'b\" (id serial)", nullptr), 0);
  // The quote in the name would end a string literal early if the name were pasted into the
  // lookup's SQL, and the insert would then report an error.
  ASSERT_EQ(qbxsql_execute("insert into \"a'b\" values (0)", nullptr), 0);
  EXPECT_EQ(shell(db, "select id from s order by id;\n"), "1\n2\n");
}

TEST_F(SqliteDriver, HoldCursorSurvivesCommitAndSavepointsTakeOnlyNames) {
  shell(db, "insert into t values (1, 'one'), (2, 'two'), (3, 'three');\n");
  ASSERT_EQ(qbxsql_database(db.c_str(), nullptr, 0), 0);
  // Outside a transaction there is nothing to commit or mark, so both calls fail with -255; a
  // second BEGIN inside one gives -535. Neither failure disturbs the transaction used below.
  EXPECT_EQ(qbxsql_commitWork(), -255);
  EXPECT_EQ(qbxsql_savepoint("sp1", 0), -255);
  ASSERT_EQ(qbxsql_beginWork(), 0);
  EXPECT_EQ(qbxsql_beginWork(), -535);
  MySqlHandle* hold = MySqlHandle_create();
  MySqlHandle* plain = MySqlHandle_create();
  Var k(T_int, 4);
  SqlVars* into = list({&k}, SQLVARS_OUT);
  // The last argument is the only difference between the two declarations: 1 asks for WITH HOLD, 0
  // does not.
  ASSERT_EQ(qbxsql_cuDeclare(hold, 0, nullptr, nullptr, "select k from t order by k", 1), 0);
  ASSERT_EQ(qbxsql_cuDeclare(plain, 0, nullptr, nullptr, "select k from t order by k", 0), 0);
  ASSERT_EQ(qbxsql_cuOpen(hold, nullptr, 0), 0);
  ASSERT_EQ(qbxsql_cuOpen(plain, nullptr, 0), 0);
  ASSERT_EQ(qbxsql_cuFetch(hold, into, 1, 0), 0);
  ASSERT_EQ(qbxsql_execute("update t set s = 'uno' where k = 1", nullptr), 0);
  ASSERT_EQ(qbxsql_commitWork(), 0);
  // The held cursor had read row 1 before the commit and goes on with row 2, so its position is
  // kept and the query is not started again. The plain cursor was closed by the commit and reports
  // -400.
  EXPECT_EQ(qbxsql_cuFetch(hold, into, 1, 0), 0);
  EXPECT_EQ(k.text(), "2");
  EXPECT_EQ(qbxsql_cuFetch(plain, into, 1, 0), -400);
  EXPECT_EQ(shell(db, "select s from t where k = 1;\n"), "uno\n");

  ASSERT_EQ(qbxsql_beginWork(), 0);
  ASSERT_EQ(qbxsql_savepoint("sp1", 0), 0);
  ASSERT_EQ(qbxsql_execute("delete from t", nullptr), 0);
  // The refused calls return an error without ending the transaction or losing sp1, which the
  // rollback further down still needs. A name is checked before it becomes part of a statement, so
  // the text with the semicolon never reaches SQLite.
  EXPECT_EQ(qbxsql_savepoint("sp2", 1), -6370);
  EXPECT_EQ(qbxsql_rollbackWorkToSavepoint(""), -6370);
  EXPECT_EQ(qbxsql_savepoint("x; drop table t", 0), -6370);
  // Rolling back to a savepoint undoes the delete but leaves the savepoint itself in place, which
  // is why it can still be released on the next line.
  ASSERT_EQ(qbxsql_rollbackWorkToSavepoint("sp1"), 0);
  ASSERT_EQ(qbxsql_releaseSavepoint("sp1"), 0);
  ASSERT_EQ(qbxsql_commitWork(), 0);
  EXPECT_EQ(shell(db, "select count(*) from t;\n"), "3\n");

  // An insert cursor needs a transaction or WITH HOLD.
  MySqlHandle* ins = MySqlHandle_create();
  Var nk(T_int, 4), ns(T_Varchar, 41);
  SqlVars* use = list({&nk, &ns}, SQLVARS_IN);
  ASSERT_EQ(qbxsql_cuDeclare(ins, 0, nullptr, nullptr, "insert into t values (?, ?)", 0), 0);
  // The OPEN passes no values, since an insert cursor takes them with each PUT. It fails here only
  // for want of a transaction: the same call succeeds after the BEGIN.
  EXPECT_EQ(qbxsql_cuOpen(ins, nullptr, 0), -255);
  ASSERT_EQ(qbxsql_beginWork(), 0);
  ASSERT_EQ(qbxsql_cuOpen(ins, nullptr, 0), 0);
  for (int i = 10; i < 13; i++) {
    nk.set(std::to_string(i).c_str());
    ns.set("put");
    // The one list is used for every PUT, so each call has to take the values as they are at that
    // moment; the next pass overwrites them.
    ASSERT_EQ(qbxsql_cuPut(ins, use), 0);
  }
  ASSERT_EQ(qbxsql_cuFlush(ins), 0);
  // The flush reports the three rows put since the OPEN. The rollback then removes them again, so
  // the shell still counts the original 3.
  EXPECT_EQ(qbxsql_sqlca.sqlerrd[2], 3);
  ASSERT_EQ(qbxsql_rollbackWork(), 0);
  EXPECT_EQ(shell(db, "select count(*) from t;\n"), "3\n");
  MySqlHandle_free(hold);
  MySqlHandle_free(plain);
  MySqlHandle_free(ins);
  freeList(into);
  freeList(use);
}

TEST_F(SqliteDriver, CreateDatabaseStaysInTheSearchPath) {
  std::string where = qbxtest::tempDir();
  setenv("DBPATH", where.c_str(), 1);
  ASSERT_EQ(qbxsql_createDatabase("newdb", nullptr), 0);
  // No connect comes between, so creating a database also makes it the current one.
  ASSERT_EQ(qbxsql_execute("create table x (a integer)", nullptr), 0);
  EXPECT_EQ(shell(where + "/newdb", ".tables\n"), "x\n");
  // Refused because the file already exists. The next two fail with the same number for another
  // reason: a path outside the DBPATH folder, given in full or by way of "..".
  EXPECT_EQ(qbxsql_createDatabase("newdb", nullptr), -330);
  EXPECT_EQ(qbxsql_createDatabase((dir + "/elsewhere").c_str(), nullptr), -330);
  EXPECT_EQ(qbxsql_createDatabase("../up", nullptr), -330);
  // The refusal must come before any file is made, so nothing may be left at the rejected path.
  EXPECT_NE(access((dir + "/elsewhere").c_str(), F_OK), 0);
}

}  // namespace
