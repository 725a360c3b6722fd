// Query-by-example conditions: criteria typed into a CONSTRUCT field turned into
// the SQL condition on its column, first with no database driver loaded, then
// through the SQLite driver on a fixture database, where each condition must
// select the rows the sqlite3 shell selects for a hand-written equivalent.
#include <cstdlib>
#include <string>
#include <vector>

#include "myConfig.h"
#include "myDate.h"
#include "myFileName.h"
#include "myLog.h"
#include "ndialog_engine.h"
#include "qbxsql.h"
#include "support.h"
#include "windowtest.h"

namespace {

using wintest::attr;

// Dates are typed and shown in the default form (DBDATE unset).
class QueryConditions : public wintest::Windows {
 protected:
  qbxtest::ScopedEnv env_{"DBDATE", nullptr};
  void SetUp() override {
    // Forgets date settings an earlier test may have read, so that the next date conversion looks
    // at DBDATE as env_ has set it.
    _myDate_cleanup();
    Windows::SetUp();
    open("w", 1, 1, 20, 60);
    form = window_createForm(window_current, wintest::S("query"));
    grid = mydom_createChild(form->guiNode, N_Grid);
    out = StringBuffer_create();
    myobj_retain(out);
  }
  void TearDown() override {
    edit_free(edit);
    myobj_release(out);
    Windows::TearDown();
    _myDate_cleanup();  // read again under the DBDATE of before
  }
  // A query field on column col of the given SQL type, prepared as CONSTRUCT prepares it.
  FieldEdit* queryField(const char* col, const char* sqlType) {
    // A test may ask for many fields in a row. The previous edit is freed here (on the first call
    // it is still null), while the previous node stays in the grid; the later steps reach the new
    // node through field.
    edit_free(edit);
    field = mydom_createChild(grid, N_FormField);
    mydom_setAttrS(field, A_sqlType, sqlType);
    edit = edit_createQueryField(col);
    mydom_nodeRetain(field);
    edit->formField = field;
    edit_initTarget(edit);
    return edit;
  }
  // The condition of a typed text and its status.
  std::string condition(const char* typed, int* status) {
    // The criterion goes in through the node's value attribute, since edit_makeQuery is given just
    // the edit and the output buffer.
    mydom_setAttrS(field, A_value, typed);
    *status = edit_makeQuery(edit, out);
    // A buffer without text reads as an empty string, so the blank criterion passes whether no
    // text was allocated or one of length zero.
    return out->str ? out->str : "";
  }

  Form* form = nullptr;
  DomNode* grid = nullptr;
  DomNode* field = nullptr;
  FieldEdit* edit = nullptr;
  StringBuffer* out = nullptr;
};

// The condition is compared for refused input too: edit_makeQuery still writes one then, with ''
// in place of the part it could not convert.
struct Case {
  const char* sqlType;
  const char* typed;
  const char* condition;
  int status;
};

TEST_F(QueryConditions, CriteriaWithoutDriver) {
  // Numbers are converted and written anew, so 007 gives 7 and 1e2 gives 100, while character
  // values are quoted with their inner quotes doubled. The items of a list or range are converted
  // one by one: a|2 gives ('',2) with status -1304, the good item being kept. An operator without
  // a value tests for null. The wildcards * and ? lead to matches in a plain character criterion;
  // in the range a..b* the star is ordinary text.
  const Case cases[] = {
      {"INTEGER", "5", "c=5", 0},
      {"INTEGER", ">5", "c>5", 0},
      {"INTEGER", "<5", "c<5", 0},
      {"INTEGER", "<=5", "c<=5", 0},
      {"INTEGER", ">=5", "c>=5", 0},
      {"INTEGER", "<>5", "c<>5", 0},
      {"INTEGER", "!=5", "c<>5", 0},
      {"INTEGER", "=5", "c=5", 0},
      {"INTEGER", "1:9", "c between 1 and 9", 0},
      {"INTEGER", "1..9", "c between 1 and 9", 0},
      {"INTEGER", "1|2|3", "c in (1,2,3)", 0},
      {"INTEGER", "=", "c is null", 0},
      {"INTEGER", "<>", "c is not null", 0},
      {"INTEGER", "!=", "c is not null", 0},
      {"INTEGER", "007  ", "c=7", 0},
      {"INTEGER", "   ", "", 0},
      {"INTEGER", "a|2", "c in ('',2)", -1304},
      {"INTEGER", "1|", "c in (1,'')", -1304},
      {"INTEGER", "x*", "c=''", -1304},
      {"INTEGER", "1 or 1=1", "c=''", -1304},
      {"INTEGER", "1..x", "c between 1 and ''", -1304},
      {"SMALLINT", "12", "c=12", 0},
      {"BIGINT", "9000000000", "c=9000000000", 0},
      {"BIGINT", "-0042", "c=-42", 0},
      {"BIGINT", "1 or 1=1", "c=''", -1304},
      {"BIGINT", "1;drop table t", "c=''", -1304},
      {"DECIMAL(10,2)", "12.50", "c=12.5", 0},
      {"DECIMAL(10,2)", "-0.05..1e2", "c between -0.05 and 100", 0},
      {"FLOAT", "1.5|2", "c in (1.5,2)", 0},
      {"DECIMAL(10,2)", "12x", "c=''", -1304},
      {"BOOLEAN", "1", "c='t'", 0},
      {"BOOLEAN", "0", "c='f'", 0},
      {"CHAR(10)", "ab*", "c matches 'ab*'", 0},
      {"CHAR(10)", "a?c", "c matches 'a?c'", 0},
      {"VARCHAR(10)", "o'brien", "c='o''brien'", 0},
      {"STRING", "x' or '1'='1", "c='x'' or ''1''=''1'", 0},
      {"CHAR(10)", "*'; drop table t; --", "c matches '*''; drop table t; --'", 0},
      {"CHAR(10)", "x|a*", "c in ('x','a*')", 0},  // the bar comes first: a list
      {"CHAR(10)", "a..b*", "c between 'a' and 'b*'", 0},
      {"CHAR(10)", "a:b", "c between 'a' and 'b'", 0},
      {"CHAR(10)", "|", "c in ('','')", 0},
      {"CHAR(10)", "\xc3\xa9t\xc3\xa9|x", "c in ('\xc3\xa9t\xc3\xa9','x')", 0},
      {"DATETIME HOUR TO MINUTE", "10:30", "c='10:30'", 0},
      {"DATETIME HOUR TO MINUTE", "10:30..11:45", "c between '10:30' and '11:45'", 0},
      {"DATETIME HOUR TO MINUTE", "25:99", "c=''", -1304},
      {"INTERVAL HOUR TO MINUTE", ">1:30", "c>'1:30'", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sqlType) + " [" + c.typed + "]");
    queryField("c", c.sqlType);
    int status = 99;
    EXPECT_EQ(condition(c.typed, &status), c.condition);
    EXPECT_EQ(status, c.status);
    // The field's input status is the condition's.
    EXPECT_EQ(edit_getInputStatus(edit, 1), c.status);
  }
  // A DATE is read with the field's format and written in the DBDATE form.
  queryField("d", "DATE");
  int status;
  std::string today = condition("12/31/2024", &status);
  EXPECT_EQ(status, 0);
  // rfind limited to position 0 is a prefix test; the date after the opening quote is not
  // compared.
  EXPECT_EQ(today.rfind("d='", 0), 0u) << today;
  EXPECT_EQ(condition("13/45/2024", &status), "d=''");
  EXPECT_EQ(status, -1304);
  // Without a column name nothing is written and the buffer keeps its text.
  queryField("", "INTEGER");
  mystrb_setS(out, "kept");
  // The field holds a valid 5, so the empty column name is the one reason left for writing
  // nothing.
  mydom_setAttrS(field, A_value, "5");
  EXPECT_EQ(edit_makeQuery(edit, out), 0);
  EXPECT_EQ(std::string(out->str), "kept");
}

// The SQLite driver answers literals and patterns; the conditions run as typed
// by the user must select what the hand-written conditions select in the shell.
class QueryOnSqlite : public QueryConditions {
 protected:
  void SetUp() override {
    QueryConditions::SetUp();
    savedTop = qbx_topDir;
    qbx_topDir = QBX_TEST_QBXDIR;
    dir = qbxtest::tempDir();
    db = dir + "/qbe";
    // Static, because mylogSetRt is given its address and the table must outlive SetUp, until
    // TearDown passes null instead.
    static const RuntimeCallbacks callbacks = {nullptr, nullptr, nullptr, qbxsql_formatError, qbxsql_getErrMsg,
                                               qbxsql_setErrMsg};
    mylogSetRt(&callbacks);
    unsetenv("DBPATH");
    // The rows tell near misses apart. Key 6 holds a_c beside abc and abd, so a_* must find key 6
    // alone, which fails if the underscore works as a wildcard. Two names begin with o'b,
    // 9000000000 does not fit in 32 bits, and the null n of key 3 separates = from <>.
    shell("create table t (k integer primary key, n integer, s varchar(20), b bigint, m decimal(10,2),"
          " h varchar(5));"
          "insert into t values (1, 5, 'abc', 9000000000, 12.5, '10:30');"
          "insert into t values (2, 7, 'abd', 1, 3.25, '11:00');"
          "insert into t values (3, null, 'o''brien', 2, 20, '09:15');"
          "insert into t values (4, 1, 'o''b', 3, 10, '10:30');"
          "insert into t values (5, 9, 'xyz', null, null, null);"
          "insert into t values (6, 3, 'a_c', 4, 15.75, '12:00');");
  }
  void TearDown() override {
    // The driver is shut down while its callbacks and qbx_topDir are still the ones it ran with.
    _qbxsql_cleanup();
    mylogSetRt(nullptr);
    qbx_topDir = savedTop;
    QueryConditions::TearDown();
  }
  // Runs SQL through the sqlite3 program and returns its output. The text travels in a file, so
  // its quotes need no shell escaping; -bail ends the run at the first error, and error messages
  // land in the result file, which a failed check prints.
  std::string shell(const std::string& sql) {
    std::string in = db + ".sql", result = db + ".out";
    qbxtest::writeFile(in, sql + "\n");
    std::string cmd = std::string(QBX_SQLITE3_CLI) + " -bail " + db + " <" + in + " >" + result + " 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << qbxtest::readFile(result);
    return qbxtest::readFile(result);
  }
  // Keys of the rows a condition selects, through the driver.
  std::string keysThroughDriver(const std::string& where) {
    MySqlHandle* cu = MySqlHandle_create();
    alignas(8) int32_t key = 0;
    Field kf = {&key, &FT_int};
    uint8_t direction = SQLVARS_OUT;
    SqlVars into{1, &kf, &direction, nullptr, nullptr, 1};
    // Collects one key per line, the form in which sqlite3 prints a single column, so both sides
    // compare as strings. A fetch error ends the loop as the last row does and would show as
    // missing keys.
    std::string keys;
    // The condition follows the keyword directly and must not be empty, so blank criteria have no
    // place in the rows of the test below. The fixed order makes the two results comparable.
    std::string sql = "select k from t where " + where + " order by k";
    EXPECT_EQ(qbxsql_cuDeclare(cu, 0, nullptr, nullptr, sql.c_str(), 0), 0) << sql;
    EXPECT_EQ(qbxsql_cuOpen(cu, nullptr, 0), 0) << sql;
    while (qbxsql_cuFetch(cu, &into, 1, 0) == 0) keys += std::to_string(key) + "\n";
    qbxsql_cuClose(cu);
    MySqlHandle_free(cu);
    return keys;
  }

  const char* savedTop = nullptr;
  std::string dir, db;
};

TEST_F(QueryOnSqlite, ConditionsSelectTheRowsOfTheirHandWrittenEquivalents) {
  struct Row {
    const char* col;
    const char* sqlType;
    const char* typed;
    // The condition 0 is false for every row and stands for an empty result. The text x' or 'a'='a
    // is an ordinary string that no row holds, so its status is 0; 5 or 1=1 is no number, so it
    // gives -1304 and a comparison with ''.
    const char* handWritten;
    int status;
  } rows[] = {
      {"n", "INTEGER", "5", "n = 5", 0},
      {"n", "INTEGER", ">5", "n > 5", 0},
      {"n", "INTEGER", "2:7", "n between 2 and 7", 0},
      {"n", "INTEGER", "1..5", "n between 1 and 5", 0},
      {"n", "INTEGER", "1|3|9", "n in (1, 3, 9)", 0},
      {"n", "INTEGER", "=", "n is null", 0},
      {"n", "INTEGER", "<>", "n is not null", 0},
      {"n", "INTEGER", "<=5", "n <= 5", 0},
      {"n", "INTEGER", "5 or 1=1", "0", -1304},
      {"s", "VARCHAR(20)", "ab*", "s glob 'ab*'", 0},
      {"s", "VARCHAR(20)", "a?c", "s glob 'a?c'", 0},
      {"s", "VARCHAR(20)", "o'b*", "s glob 'o''b*'", 0},
      {"s", "VARCHAR(20)", "a_*", "s glob 'a_*'", 0},
      {"s", "VARCHAR(20)", "o'brien", "s = 'o''brien'", 0},
      {"s", "VARCHAR(20)", "x' or 'a'='a", "0", 0},
      {"s", "VARCHAR(20)", "*' or 'a'='a", "0", 0},
      {"s", "VARCHAR(20)", "abc|xyz", "s in ('abc', 'xyz')", 0},
      {"b", "BIGINT", "9000000000", "b = 9000000000", 0},
      {"b", "BIGINT", "1 or 1=1", "0", -1304},
      {"b", "BIGINT", "1..3", "b between 1 and 3", 0},
      {"m", "DECIMAL(10,2)", "12.5", "m = 12.5", 0},
      {"m", "DECIMAL(10,2)", "10..16", "m between 10 and 16", 0},
      {"m", "DECIMAL(10,2)", ">=15.75", "m >= 15.75", 0},
      {"h", "DATETIME HOUR TO MINUTE", "10:30", "h = '10:30'", 0},
  };
  ASSERT_EQ(qbxsql_database(db.c_str(), nullptr, 0), 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.col) + " [" + r.typed + "]");
    queryField(r.col, r.sqlType);
    int status;
    std::string where = condition(r.typed, &status);
    EXPECT_EQ(status, r.status) << where;
    std::string expected = shell(std::string("select k from t where ") + r.handWritten + " order by k;");
    EXPECT_EQ(keysThroughDriver(where), expected) << where;
  }
}

}  // namespace
