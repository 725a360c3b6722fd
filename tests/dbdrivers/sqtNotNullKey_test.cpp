// The key guard of the SQLite driver on a connection of SQLite's C interface:
// what it keeps of the tables it read stays bounded however many tables are
// written.
#include "sqtNotNullKey.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>

namespace {

struct Connection {
  sqlite3* db = nullptr;
  sqt::NotNullKeys* keys = nullptr;
  Connection() {
    sqlite3_open(":memory:", &db);
    keys = sqt::notNullKeysOpen(db);
  }
  ~Connection() {
    sqt::notNullKeysClose(keys);
    sqlite3_close(db);
  }
  // Prepares through the guard and runs the statement: its step's result.
  int run(const std::string& sql) {
    sqt::Prepared p;
    if (int rc = sqt::notNullKeyPrepare(keys, sql, p)) return rc;
    int r = sqlite3_step(p.st);
    // SQLite's first interface tells the error at the reset.
    if (r != SQLITE_ROW && r != SQLITE_DONE) r = sqlite3_reset(p.st) & 0xff;
    sqlite3_finalize(p.st);
    return r;
  }
};

// Tables of new names created, written and dropped each round (as a program's
// temporary tables), and tables another connection drops, never dropped by
// this one: the guard keeps a bounded number of tables, and a table dropped
// through it is forgotten.
TEST(SqliteKeyGuardKept, TablesWrittenOnceAreNotKeptForever) {
  Connection c;
  ASSERT_NE(c.keys, nullptr);
  for (int i = 0; i < 1000; i++) {
    const std::string t = "tmp" + std::to_string(i);
    ASSERT_EQ(c.run("create temp table " + t + " (id integer not null primary key, x text)"), SQLITE_DONE);
    ASSERT_EQ(c.run("insert into " + t + " values (1, 'a')"), SQLITE_DONE);
    ASSERT_EQ(c.run("insert into " + t + " values (null, 'n')"), SQLITE_CONSTRAINT) << t;
    ASSERT_EQ(c.run("drop table " + t), SQLITE_DONE);
    ASSERT_EQ(sqt::notNullKeysKept(c.keys), 0u) << t;
  }
  // Dropped elsewhere: bounded by the count kept.
  size_t most = 0;
  for (int i = 0; i < 1000; i++) {
    const std::string t = "k" + std::to_string(i);
    ASSERT_EQ(sqlite3_exec(c.db, ("create table " + t + " (id integer not null primary key)").c_str(), nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    ASSERT_EQ(c.run("insert into " + t + " values (null)"), SQLITE_CONSTRAINT) << t;
    ASSERT_EQ(sqlite3_exec(c.db, ("drop table " + t).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    most = std::max(most, sqt::notNullKeysKept(c.keys));
  }
  EXPECT_GT(most, 0u);
  EXPECT_LE(most, 64u);
  // A table forgotten is read again: still guarded.
  ASSERT_EQ(sqlite3_exec(c.db, "create table k0 (id integer not null primary key)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(c.run("insert into k0 values (null)"), SQLITE_CONSTRAINT);
  EXPECT_EQ(c.run("insert into k0 values (1)"), SQLITE_DONE);
}

}  // namespace
