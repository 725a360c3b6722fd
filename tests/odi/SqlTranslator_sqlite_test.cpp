// SQL translator, SQLite dialect: every table definition it writes is run by
// the real sqlite3 shell on an in-memory database.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SqlTranslator.h"
#include "odiTestSupport.h"
#include "support.h"

using oditest::Translator;

namespace {

// Outcome of one shell run; both parts are checked, because text on either output stream counts as
// a failure even with exit status 0.
struct ShellResult {
  // Exit code of the shell, or -1 when it could not be started or did not end by a normal exit.
  int status;
  std::string output;  // standard output and standard error
};

// Runs a script with `sqlite3 -bail :memory:`.
ShellResult runSqlite(const std::string& script) {
  // The script reaches the shell through a file, so quotes in the SQL need no escaping on the
  // command line.
  std::string path = qbxtest::tempDir() + "/script.sql";
  qbxtest::writeFile(path, script);
  // With -bail the run stops at the first error, so later statements cannot blur the result. Each
  // run gets a new in-memory database, which is why scripts may reuse table names.
  std::string cmd = std::string(QBX_SQLITE3_CLI) + " -bail :memory: < " + path + " 2>&1";
  ShellResult r{-1, ""};
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return r;
  char buf[512];
  // Reads to the end before pclose, so that the child can write all its output. The count n is
  // passed on because the buffer is not null-terminated.
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
  int st = pclose(pipe);
  // pclose returns a wait status, not an exit code, so it has to be unpacked; death by a signal
  // becomes -1.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Every column type form of the type rules.
const char* const kColumnTypes[] = {
    "CHAR", "CHAR(10)", "CHARACTER(300)", "VARCHAR", "VARCHAR(20)", "VARCHAR(20,4)", "LVARCHAR", "LVARCHAR(500)",
    "TEXT", "BYTE", "BOOLEAN", "INT", "INTEGER", "SMALLINT", "BIGINT", "INT8", "DATE", "FLOAT", "FLOAT(8)",
    "FLOAT(8,2)", "DOUBLE PRECISION", "REAL", "SMALLFLOAT", "MONEY", "MONEY(8)", "MONEY(8,3)", "DECIMAL",
    "DECIMAL(10)", "DEC(10,2)", "NUMERIC(32,16)",
    "DATETIME YEAR TO YEAR", "DATETIME YEAR TO MONTH", "DATETIME YEAR TO DAY", "DATETIME YEAR TO HOUR",
    "DATETIME YEAR TO MINUTE", "DATETIME YEAR TO SECOND", "DATETIME YEAR TO FRACTION", "DATETIME YEAR TO FRACTION(5)",
    "DATETIME MONTH TO DAY", "DATETIME DAY TO SECOND", "DATETIME HOUR TO HOUR", "DATETIME HOUR TO MINUTE",
    "DATETIME HOUR TO SECOND", "DATETIME MINUTE TO FRACTION(2)", "DATETIME SECOND TO FRACTION(1)",
    "DATETIME FRACTION TO FRACTION(3)",
    "INTERVAL YEAR TO YEAR", "INTERVAL YEAR(9) TO MONTH", "INTERVAL MONTH TO MONTH", "INTERVAL DAY TO DAY",
    "INTERVAL DAY(5) TO SECOND", "INTERVAL HOUR TO MINUTE", "INTERVAL MINUTE TO FRACTION(5)",
    "INTERVAL SECOND TO FRACTION", "INTERVAL FRACTION TO FRACTION(1)"};

// Serial column forms: keyword, start value, trailing constraints.
const char* const kSerialColumns[] = {
    "id SERIAL",
    "id SERIAL(100)",
    "id SERIAL NOT NULL",
    "id SERIAL(5) NOT NULL PRIMARY KEY",
    "id SERIAL NULL",
    "id SERIAL UNIQUE",
    "id SERIAL PRIMARY KEY",
    "id BIGSERIAL",
    "id BIGSERIAL(1000) NOT NULL",
    "id BIGSERIAL PRIMARY KEY",
    "id SERIAL8",
    "id SERIAL8(2) NOT NULL UNIQUE",
};

// Builds the scripts for one switch setting: a table per column type, one table with all types
// together, a table per serial form, then an owner-qualified name and two ALTER statements. The
// last statement of each script has no semicolon; the caller adds it.
std::vector<std::string> definitions(const SqlTranslatorSwitches& sw) {
  Translator tr(SQLT_SQLITE, sw);
  std::vector<std::string> out;
  std::string all = "CREATE TABLE t_all (k INT";
  // Counts on through both loops, so the serial tables continue the numbering of the type tables.
  int i = 0;
  for (const char* type : kColumnTypes) {
    out.push_back(tr((std::string("CREATE TABLE t") + std::to_string(i++) + " (c " + type + " NOT NULL)").c_str()));
    // The counter was already raised in the line above, so the type tested alone in t0 becomes
    // column c1 here.
    all += std::string(", c") + std::to_string(i) + " " + type;
  }
  out.push_back(tr((all + ", PRIMARY KEY (k))").c_str()));
  for (const char* serial : kSerialColumns) {
    out.push_back(tr((std::string("create table s") + std::to_string(i++) + " (" + serial +
                      ", name VARCHAR(10), amount DECIMAL(10,2), at DATETIME YEAR TO FRACTION(3))")
                         .c_str()));
  }
  // SQLite reads the part before the dot as a database name, so the script first attaches one
  // called owner1; without it the CREATE would fail.
  out.push_back(tr("CREATE TABLE owner1 . t (a CHAR(2))").insert(0, "ATTACH ':memory:' AS owner1;\n"));
  // ALTER needs an existing table. The CREATE in front is written by hand and bypasses the
  // translator, which sees the ALTER alone.
  out.push_back("CREATE TABLE alt (a INT);\n" + tr("ALTER TABLE alt ADD b DATETIME HOUR TO FRACTION(5)"));
  out.push_back("CREATE TABLE alt2 (a INT);\n" + tr("ALTER TABLE alt2 ADD COLUMN b INTERVAL DAY TO HOUR"));
  return out;
}

// Runs the definitions under both serial modes and both switch sets, four combinations, with a
// separate sqlite3 process for each script.
TEST(SqlTranslatorSqlite, EveryTableDefinitionRunsInSqlite) {
  for (int mode : {0, 1}) {
    for (bool allOn : {false, true}) {
      SqlTranslatorSwitches sw = allOn ? oditest::allSwitches() : oditest::typeSwitches();
      sw.serialMode = mode;
      for (const std::string& sql : definitions(sw)) {
        ShellResult r = runSqlite(sql + ";\n");
        EXPECT_EQ(r.status, 0) << sql << "\n" << r.output;
        // A successful definition prints nothing, so any text here is a message that the exit
        // status did not reveal.
        EXPECT_EQ(r.output, "") << sql;
      }
    }
  }
}

TEST(SqlTranslatorSqlite, SerialColumnsNumberTheRows) {
  Translator tr(SQLT_SQLITE, oditest::typeSwitches());
  for (const char* type : {"SERIAL", "BIGSERIAL", "SERIAL8"}) {
    std::string create = tr((std::string("CREATE TABLE t (id ") + type + " NOT NULL, n CHAR(5))").c_str());
    // Has to come before another translation, which would reset the serial column name. ASSERT
    // ends the test here, as the script below relies on the column id.
    ASSERT_STREQ(SqlTranslator_getSerialColumnName(tr.t), "id");
    std::string script = create + ";\ninsert into t (n) values ('a');\ninsert into t (n) values ('b');\n"
                                  "insert into t values (10, 'c');\ninsert into t (n) values ('d');\n"
                                  "select group_concat(id) from t;\n"
                                  "select pk from pragma_table_info('t') where name = 'id';\n";
    ShellResult r = runSqlite(script);
    EXPECT_EQ(r.status, 0) << create << "\n" << r.output;
    // The first two rows get 1 and 2, the explicit 10 is kept, and the next automatic value
    // follows the highest one, giving 11. The final 1 is the pk flag: id became the primary key
    // although the statement asked for NOT NULL only.
    EXPECT_EQ(r.output, "1,2,10,11\n1\n") << create;
  }
}

TEST(SqlTranslatorSqlite, DeclaredTypesKeepTheInformixQualifier) {
  // The driver describes columns by these declared type names.
  Translator tr(SQLT_SQLITE, oditest::typeSwitches());
  std::string create = tr("CREATE TABLE t (a DATETIME YEAR TO MINUTE, b DATETIME HOUR TO FRACTION(2), c CHAR(3))");
  // SQLite compares text byte by byte by default and does not pad CHAR values, so 'ab' equals 'ab
  // ' only if the generated column definition brings a collation that ignores trailing blanks.
  ShellResult r = runSqlite(create + ";\nselect group_concat(type, '|') from pragma_table_info('t');\n"
                                     "insert into t values (null, null, 'ab');\nselect c = 'ab ' from t;\n");
  EXPECT_EQ(r.status, 0) << r.output;
  // CHAR compares without trailing blanks, as in the language.
  EXPECT_EQ(r.output, "smalldatetime|time(2)|char(3)\n1\n");
}

}  // namespace
