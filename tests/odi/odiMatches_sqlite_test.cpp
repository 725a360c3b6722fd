// MATCHES to LIKE, checked by meaning: for generated patterns and values, the
// condition written for SQLite selects exactly the values that the runtime's
// own MATCHES accepts.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>

#include "../runtime/mbSwitches.h"
#include "myStrUtil.h"
#include "odiSqlText.h"

namespace {

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string sqlText(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

TEST(MatchesInSqlite, LikeConditionSelectsWhatMatchesAccepts) {
  qbxtest::MbSwitches mb;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_exec(db, "PRAGMA case_sensitive_like = ON", nullptr, nullptr, nullptr);
  std::mt19937 rng(20261214);
  const std::string patChars = "ab*?%_#'\\";
  const std::string valChars = "ab%_#'\\ ";
  int checked = 0;
  for (int i = 0; i < 3000; i++) {
    std::string pat;
    for (int n = 1 + (int)(rng() % 6); n > 0; n--) pat += patChars[rng() % patChars.size()];
    if (pat.back() == '\\') pat += patChars[rng() % 4];  // an escape needs its character
    std::string val;
    for (int n = (int)(rng() % 6); n > 0; n--) val += valChars[rng() % valChars.size()];
    for (int options : {0, SQLMATCH_RTRIM}) {
      StringBuffer* cond = StringBuffer_create();
      ASSERT_EQ(getMatchesExpression(options, nullptr, mystr_create("v"), mystr_create(pat.c_str()), cond), 0) << pat;
      // The runtime's MATCHES ignores trailing blanks (CHAR semantics): the
      // condition sees values without them, or a CHAR-like column with the
      // rtrim option.
      std::string value = options & SQLMATCH_RTRIM ? sqlText(val) + " collate rtrim" : sqlText(rtrim(val));
      std::string sql = "select count(*) from (select " + value + " as v) where " + cond->str;
      StringBuffer_free(cond);
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
      ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
      int got = sqlite3_column_int(st, 0);
      sqlite3_finalize(st);
      int want = mystrmatches(pat.c_str(), rtrim(val).c_str(), '\\') ? 1 : 0;
      EXPECT_EQ(got, want) << "[" << val << "] MATCHES [" << pat << "] options " << options << ": " << sql;
      checked++;
    }
  }
  sqlite3_close(db);
  EXPECT_EQ(checked, 6000);
}

}  // namespace
