// The key guard of the SQLite driver on a connection of SQLite's C interface:
// what it keeps of the tables it read stays bounded however many tables are
// written.
#include "sqtNotNullKey.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

struct Connection {
  sqlite3* db = nullptr;
  sqt::NotNullKeys* keys = nullptr;
  explicit Connection(const std::string& file = ":memory:") {
    sqlite3_open(file.c_str(), &db);
    keys = sqt::notNullKeysOpen(db);
  }
  ~Connection() {
    sqt::notNullKeysClose(keys);
    sqlite3_close(db);
  }
  // Prepares through the guard and runs the statement: its step's result.
  // A statement of SQLite's first interface that meets a change of the
  // schema (another connection's) is prepared again, as the driver does.
  int run(const std::string& sql) {
    for (int tries = 0;; tries++) {
      sqt::Prepared p;
      if (int rc = sqt::notNullKeyPrepare(keys, sql, p)) return rc;
      int r = sqlite3_step(p.st);
      // SQLite's first interface tells the error at the reset.
      if (r != SQLITE_ROW && r != SQLITE_DONE) r = sqlite3_reset(p.st) & 0xff;
      sqlite3_finalize(p.st);
      if (r != SQLITE_SCHEMA || tries == 50) return r;
    }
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

namespace {

std::string contents(sqlite3* db, const std::string& table) {
  std::string out;
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, ("select id, x from " + table + " order by id").c_str(), -1, &q, nullptr);
  while (q && sqlite3_step(q) == SQLITE_ROW) {
    out += std::to_string(sqlite3_column_int64(q, 0)) + "|";
    const unsigned char* x = sqlite3_column_text(q, 1);
    out += (x ? reinterpret_cast<const char*>(x) : "NULL") + std::string("\n");
  }
  sqlite3_finalize(q);
  return out;
}

// Assignments of the key as SQLite reads them: the last one of a column is
// the one used (in a row value too, and in an upsert's DO UPDATE with
// excluded.), at any depth of subqueries. Each statement runs on a table
// whose key the guard keeps and on a twin whose key is declared INT NOT NULL
// (SQLite checks that one itself): the same result and the same rows.
TEST(SqliteKeyGuardKept, LastAssignmentOfTheKeyAsSqliteUsesIt) {
  const char* statements[] = {
      "update T set (id, id) = (5, null) where id = 1",
      "update T set (id, id) = (null, 5) where id = 1",
      "update T set id = null, (x, id) = ('r', 6) where id = 5",
      "update T set (x, id) = (select 'q', null), id = 7 where id = 6",
      "update T set id = 8, (x, id) = (select 'q', null) where id = 7",
      "update T set id = 1 + null, id = id + 100 from (select 1 as f) as ff where id = 7",
      "insert into T values (107, 'a') on conflict(id) do update set id = excluded.id + null, id = 9",
      "insert into T values (9, 'a') on conflict(id) do update set id = 10, id = excluded.x + null",
      "insert into T values (9, 'a') on conflict(id) do update set (x, id) = (select excluded.x, null), x = 'u'",
      "update T set id = (select (select null)) where id = 9",
      "update T set id = (select null), id = (select id from (select 11 as id)) where id = 9",
      "update T set id = (select (select null from (select 1) where id = 11)) where id = 11",
      "update T set x = 'set id = null', id = coalesce(null, 12) where id = 11",
  };
  Connection c;
  ASSERT_NE(c.keys, nullptr);
  ASSERT_EQ(c.run("create table k (id integer not null primary key, x text)"), SQLITE_DONE);
  ASSERT_EQ(c.run("create table twin (id int not null primary key, x text)"), SQLITE_DONE);
  ASSERT_EQ(c.run("insert into k values (1, 'a')"), SQLITE_DONE);
  ASSERT_EQ(c.run("insert into twin values (1, 'a')"), SQLITE_DONE);
  for (const char* sql : statements) {
    std::string text = sql, twin = sql;
    text.replace(text.find('T'), 1, "k");
    twin.replace(twin.find('T'), 1, "twin");
    EXPECT_EQ(c.run(text), c.run(twin)) << sql;
    EXPECT_EQ(contents(c.db, "k"), contents(c.db, "twin")) << sql;
  }
  EXPECT_EQ(contents(c.db, "k"), "12|set id = null\n");
}

}  // namespace

namespace {

// What the guard keeps of a table, against what SQLite resolves: a statement
// prepared before its table is forgotten (other tables written since) stays
// guarded; a temporary table hides a main one of its name until dropped; a
// name in another case or quoted is the same table; an attached database's
// table of the same name is its own; a table dropped and made again with
// another key by another connection is read again.
TEST(SqliteKeyGuardKept, KeptTablesFollowWhatSqliteResolves) {
  const std::string file = ::testing::TempDir() + "kept_resolve.db";
  std::remove(file.c_str());
  Connection c(file);
  ASSERT_NE(c.keys, nullptr);
  sqlite3_exec(c.db, "pragma synchronous = off", nullptr, nullptr, nullptr);
  ASSERT_EQ(c.run("create table s (id integer not null primary key, x text)"), SQLITE_DONE);
  for (int i = 0; i < 100; i++)
    ASSERT_EQ(c.run("create table e" + std::to_string(i) + " (id integer not null primary key)"), SQLITE_DONE);
  sqt::Prepared p;
  ASSERT_EQ(sqt::notNullKeyPrepare(c.keys, "insert into s values (?, 'p')", p), SQLITE_OK);
  for (int i = 0; i < 100; i++) ASSERT_EQ(c.run("insert into e" + std::to_string(i) + " values (1)"), SQLITE_DONE);
  EXPECT_LE(sqt::notNullKeysKept(c.keys), 64u);
  sqlite3_bind_null(p.st, 1);
  EXPECT_NE(sqlite3_step(p.st), SQLITE_DONE);
  EXPECT_EQ(sqlite3_reset(p.st) & 0xff, SQLITE_CONSTRAINT);
  sqlite3_bind_int(p.st, 1, 5);
  EXPECT_EQ(sqlite3_step(p.st), SQLITE_DONE);
  sqlite3_finalize(p.st);
  // A temporary table of the name, its key nullable.
  ASSERT_EQ(c.run("create temp table s (id integer primary key, x text)"), SQLITE_DONE);
  EXPECT_EQ(c.run("insert into s values (null, 't')"), SQLITE_DONE);
  EXPECT_EQ(c.run("insert into main.s values (null, 'm')"), SQLITE_CONSTRAINT);
  EXPECT_EQ(c.run("insert into \"S\" values (null, 't')"), SQLITE_DONE);
  ASSERT_EQ(c.run("drop table temp.S"), SQLITE_DONE);
  EXPECT_EQ(c.run("insert into S values (null, 'm')"), SQLITE_CONSTRAINT);
  EXPECT_EQ(c.run("insert into [s] values (6, 'm')"), SQLITE_DONE);
  // An attached database's s, its key nullable.
  ASSERT_EQ(c.run("attach ':memory:' as aux"), SQLITE_DONE);
  ASSERT_EQ(c.run("create table aux.s (id integer primary key, x text)"), SQLITE_DONE);
  EXPECT_EQ(c.run("insert into aux.s values (null, 'a')"), SQLITE_DONE);
  EXPECT_EQ(c.run("insert into s values (null, 'm')"), SQLITE_CONSTRAINT);
  EXPECT_EQ(c.run("insert into main.s values (null, 'm')"), SQLITE_CONSTRAINT);
  // Another connection makes s again: its key nullable, then NOT NULL again.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "drop table s; create table s (id integer primary key, x text)", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  EXPECT_EQ(c.run("insert into main.s values (null, 'n')"), SQLITE_DONE);
  ASSERT_EQ(sqlite3_exec(other, "drop table s; create table s (x text, id integer not null primary key)", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(c.run("insert into main.s values ('n', null)"), SQLITE_CONSTRAINT);
  EXPECT_EQ(c.run("insert into main.s (x) values ('n')"), SQLITE_CONSTRAINT);
  EXPECT_EQ(c.run("insert into main.s values ('n', 3)"), SQLITE_DONE);
  sqlite3_close(other);
  EXPECT_EQ(contents(c.db, "main.s"), "3|n\n");
  EXPECT_EQ(contents(c.db, "aux.s"), "1|a\n");
}

}  // namespace
