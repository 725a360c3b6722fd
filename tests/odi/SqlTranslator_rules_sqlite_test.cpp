// SQL translator, SQLite dialect: translated queries, temporary tables, outer
// joins, row limits and list updates run by the real sqlite3 shell on
// fixture data, the rows compared with the rows the statements mean.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "../runtime/mbSwitches.h"
#include "SqlTranslator.h"
#include "myStrUtil.h"
#include "odiTestSupport.h"
#include "support.h"

using oditest::Translator;

namespace {

// The keys are chosen to leave gaps. Key 2 of a has no row in b and key 1 has two; j = 11 has no
// row in c, and no key of a equals a j of c. The names in p differ by case or by a character that
// is a wildcard in some pattern language.
const char* const kFixture =
    "create table a (k integer, v text);\n"
    "insert into a values (1, 'one'), (2, 'two'), (3, 'three');\n"
    "create table b (k integer, w text, j integer);\n"
    "insert into b values (1, 'b1', 10), (1, 'b1b', 11), (3, 'b3', 30);\n"
    "create table c (j integer, z text);\n"
    "insert into c values (10, 'c10'), (30, 'c30');\n"
    "create table p (name text, ts text);\n"
    "insert into p values ('abc', '2024-03-15 13:45:30.123'), ('ABC', '2023-12-31 23:59:59.999'),\n"
    "  ('a_b', '2024-01-01 00:00:00.000'), ('a*b', '2024-02-29 08:05:09.5'), ('axb', '2024-07-04 12:00:00.000');\n";

// Runs the fixture and a script with `sqlite3 -bail :memory:` (list mode,
// "|" between columns); the output lines, or the error text.
std::string runSqlite(const std::string& script, const char* tz = nullptr) {
  // Each call overwrites the same script file and starts a new in-memory database, so nothing
  // carries over from one call to the next.
  std::string path = qbxtest::tempDir() + "/rules.sql";
  qbxtest::writeFile(path, std::string(kFixture) + script);
  // Putting TZ before the command sets it for the shell's child alone. Error output is joined to
  // the normal output, so a failure message ends up in the result.
  std::string cmd = std::string(tz ? "TZ=" + std::string(tz) + " " : "") + QBX_SQLITE3_CLI + " -bail :memory: < " +
                    path + " 2>&1";
  std::string out;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return "popen failed";
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  int st = pclose(pipe);
  // With -bail the first SQL error ends the run with a non-zero status. The prefix then keeps
  // partial output from being taken for the expected rows.
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) out = "sqlite3 failed: " + out;
  return out;
}

struct QueryCase {
  const char* sql;
  const char* rows;  // expected output, one line per row
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// QueryCase. Failures then name the statement.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.sql; }

class SqliteQueryTest : public testing::TestWithParam<QueryCase> {};

// Compares complete output, so row order and the final newline count; queries that give several
// rows therefore sort them.
TEST_P(SqliteQueryTest, SelectsTheRowsTheStatementMeans) {
  const QueryCase& c = GetParam();
  Translator tr(SQLT_SQLITE);
  std::string sql = tr(c.sql);
  EXPECT_EQ(runSqlite(sql + ";\n"), c.rows) << sql;
}

// In the nested outer join, key 1 meets j = 10, which finds c10, and j = 11, which finds nothing,
// while key 2 has no b row and so no c either. SKIP 1 FIRST 2 over keys 1, 2, 3 leaves 2 and 3.
// EXTEND fills in fields that were not asked for: a month and day get the year 1900, a year and
// month get day 01. FRACTION(2) turns .123 into .12, and FRACTION(5) pads it to .12300.
INSTANTIATE_TEST_SUITE_P(
    Rules, SqliteQueryTest,
    testing::Values(
        // Outer joins: every row of the dominant table, matched or not.
        QueryCase{"SELECT a.k, b.w FROM a, OUTER b WHERE a.k = b.k ORDER BY 1, 2", "1|b1\n1|b1b\n2|\n3|b3\n"},
        QueryCase{"SELECT x.k, y.w FROM a x, OUTER b y WHERE x.k = y.k AND x.k > 1 ORDER BY 1", "2|\n3|b3\n"},
        QueryCase{"SELECT a.k, b.w, c.z FROM a, OUTER (b, OUTER c) WHERE a.k = b.k AND b.j = c.j ORDER BY 1, 2",
                  "1|b1|c10\n1|b1b|\n2||\n3|b3|c30\n"},
        QueryCase{"SELECT a.k, b.w, c.z FROM a, OUTER b, OUTER c WHERE a.k = b.k AND a.k = c.j ORDER BY 1, 2",
                  "1|b1|\n1|b1b|\n2||\n3|b3|\n"},
        // Row limits.
        QueryCase{"SELECT SKIP 1 FIRST 2 k FROM a ORDER BY k", "2\n3\n"},
        QueryCase{"SELECT FIRST 1 k FROM a ORDER BY k DESC", "3\n"},
        QueryCase{"SELECT LIMIT 2 UNIQUE k FROM b ORDER BY k", "1\n3\n"},
        // MATCHES: case-sensitive, with wildcards, escapes and classes.
        QueryCase{"SELECT name FROM p WHERE name MATCHES 'a*' ORDER BY name", "a*b\na_b\nabc\naxb\n"},
        QueryCase{"SELECT name FROM p WHERE name MATCHES 'a?b' ORDER BY name", "a*b\na_b\naxb\n"},
        QueryCase{"SELECT name FROM p WHERE name MATCHES 'a\\*b'", "a*b\n"},
        QueryCase{"SELECT name FROM p WHERE name MATCHES 'a_b'", "a_b\n"},
        QueryCase{"SELECT name FROM p WHERE name MATCHES '[A-Z]*'", "ABC\n"},
        QueryCase{"SELECT name FROM p WHERE name MATCHES 'a[^*_]b'", "axb\n"},
        // EXTEND, substrings, LENGTH.
        QueryCase{"SELECT EXTEND(ts, YEAR TO MONTH), EXTEND(ts, HOUR TO MINUTE), EXTEND(p.ts, MONTH TO DAY), "
                  "EXTEND(ts, SECOND TO FRACTION(2)), EXTEND(ts, YEAR TO FRACTION(5)) FROM p WHERE name = 'abc'",
                  "2024-03-01|13:45|1900-03-15|00:00:30.12|2024-03-15 13:45:30.12300\n"},
        QueryCase{"SELECT name[2,3], name[1], LENGTH(name) FROM p WHERE name = 'abc'", "bc|a|3\n"}));

// The SQLite form of MATCHES selects what the runtime's own MATCHES accepts,
// for generated patterns (wildcards, escapes, classes, quotes) and values.
TEST(SqliteMatches, GlobSelectsWhatMatchesAccepts) {
  qbxtest::MbSwitches mb;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  // The fixed seed gives the same 2000 pairs on every run. Taking rng() % n directly avoids the
  // standard distributions, whose results may differ between libraries.
  std::mt19937 rng(20261215);
  // Escapes and classes are whole pieces, so joining them can't leave an open bracket or a lone
  // backslash at the end. "_" and "%" are included because they must match only themselves here.
  const char* const pieces[] = {"a", "b", "A", "*", "?", "_", "%", "'", "\\*", "\\?", "\\[", "\\\\", "\\a",
                                "[ab]", "[a-b]", "[*]"};
  // Unlike the patterns, values may hold a bare bracket or backslash, which is ordinary text
  // there.
  const std::string valChars = "abA*?_%'[\\";
  Translator tr(SQLT_SQLITE);
  for (int i = 0; i < 2000; i++) {
    std::string pat;
    // One to five pieces, so a pattern is never empty; a value below has zero to four characters
    // and can be.
    for (int n = 1 + (int)(rng() % 5); n > 0; n--) pat += pieces[rng() % (sizeof pieces / sizeof *pieces)];
    std::string val;
    for (int n = (int)(rng() % 5); n > 0; n--) val += valChars[rng() % valChars.size()];
    std::string quotedPat, quotedVal;
    // A quote is doubled to survive inside the SQL literal; mystrmatches below gets the undoubled
    // strings.
    for (char ch : pat) quotedPat += ch == '\'' ? std::string("''") : std::string(1, ch);
    for (char ch : val) quotedVal += ch == '\'' ? std::string("''") : std::string(1, ch);
    // The aggregate returns exactly one row, 1 for a match and 0 for none, so the step must give
    // SQLITE_ROW either way.
    std::string sql =
        tr(("select count(*) from (select '" + quotedVal + "' as v) where v matches '" + quotedPat + "'").c_str());
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    int got = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    // The runtime's matcher sets the expected answer, with backslash as the escape character.
    int want = mystrmatches(pat.c_str(), val.c_str(), '\\') ? 1 : 0;
    EXPECT_EQ(got, want) << "[" << val << "] MATCHES [" << pat << "]: " << sql;
  }
  sqlite3_close(db);
}

// MATCHES with a parameter: the pattern is bound at execution.
TEST(SqliteMatches, ParameterPattern) {
  Translator tr(SQLT_SQLITE);
  std::string sql = tr("SELECT name FROM p WHERE name MATCHES ? ORDER BY name");
  // The shell binds the pattern as the first parameter. The translator never sees its wildcards,
  // so they must be handled while the query runs, with the same rows as the literal 'a?b' gives.
  EXPECT_EQ(runSqlite(".parameter set ?1 'a?b'\n" + sql + ";\n"), "a*b\na_b\naxb\n") << sql;
}

// The local date of a time zone given as hours east of UTC.
std::string localDate(int hoursEast) {
  // Shifting the clock and then formatting it as UTC gives the zone's date without touching this
  // process's own time zone.
  std::time_t now = std::time(nullptr) + hoursEast * 3600;
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

TEST(SqliteDateTime, TodayAndCurrentAreLocal) {
  // In one of these two zones the local date differs from the UTC date at
  // any time of day.
  Translator tr(SQLT_SQLITE);
  // Four ways to ask for the same local date, so all columns of the one row must agree.
  std::string sql = tr("SELECT TODAY, CURRENT YEAR TO DAY, EXTEND(TODAY, YEAR TO DAY), EXTEND(CURRENT, YEAR TO DAY)");
  // In a POSIX TZ value the sign counts hours west, so "UTC-14" lies 14 hours east. That zone is
  // on the next day from 10:00 UTC on, and the one 12 hours west is on the previous day until
  // 12:00 UTC.
  for (auto [tz, east] : {std::pair<const char*, int>{"UTC-14", 14}, {"UTC+12", -12}}) {
    // The date is taken before and after the run, so a midnight passing in between doesn't fail
    // the test.
    std::string before = localDate(east);
    std::string out = runSqlite(sql + ";\n", tz);
    std::string after = localDate(east);
    std::string a = before + "|" + before + "|" + before + "|" + before + "\n";
    std::string b = after + "|" + after + "|" + after + "|" + after + "\n";
    EXPECT_TRUE(out == a || out == b) << tz << ": " << out << " from " << sql;
  }
}

// Runs as a single script, because a temporary table lasts only as long as the connection that
// made it.
TEST(SqliteTempTables, CreateFillUseAndDrop) {
  Translator tr(SQLT_SQLITE);
  std::string script;
  for (const char* sql : {"CREATE TEMP TABLE tt (k INT, v VARCHAR(10)) WITH NO LOG",
                          "INSERT INTO tt SELECT k, v FROM a WHERE k > 1",
                          "SELECT k, v FROM a WHERE k < 2 ORDER BY k INTO TEMP t2",
                          "SELECT k FROM tt UNION ALL SELECT k FROM t2 ORDER BY 1",
                          "SELECT a.k, b.w FROM a, OUTER b WHERE a.k = b.k INTO TEMP t3",
                          "SELECT count(*), count(w) FROM t3",
                          "UPDATE tt SET (v, k) = ('deux', 20) WHERE k = 2",
                          "SELECT k, v FROM tt ORDER BY k",
                          "DROP TABLE tt",
                          "DROP TABLE t2"})
    script += tr(sql) + ";\n";
  // tt holds keys 2 and 3 and t2 holds 1, so the union gives 1, 2, 3. The outer join stores four
  // rows in t3, with key 2 lacking a w, hence 4|3. The update turns key 2 into 20, which now sorts
  // after 3. Once tt and t2 are dropped only t3 is left, so the last count is 1.
  EXPECT_EQ(runSqlite(script + "select count(*) from sqlite_temp_master;\n"),
            "1\n2\n3\n4|3\n3|three\n20|deux\n1\n")
      << script;
}

}  // namespace
