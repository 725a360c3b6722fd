// Fuzz target of the SQLite driver's key guard: the input after its first
// byte is a statement, prepared through the guard against a database whose
// tables have a NOT NULL INTEGER PRIMARY KEY (one in a temporary table of
// the same name, one behind a view with an INSTEAD OF trigger, one beside a
// table without a row id). The guard must end; an INSERT SQLite accepts into
// such a table must come back guarded or refused, never as written; and when
// the first byte is odd an INSERT or UPDATE prepared is run (inside a
// savepoint rolled back after, its work bounded), so the guarded text runs too.
// A single statement cut after its last token (as the driver cuts the
// semicolons and comments after it) still prepares, as one statement.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "sqtNotNullKey.h"

namespace {

struct Database {
  sqlite3* db = nullptr;
  sqt::NotNullKeys* keys = nullptr;
  Database() {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "create table t (id integer not null primary key, a, b);"
                 "create table \"u v\" (x, k integer not null primary key default 3);"
                 "create table s (id integer primary key autoincrement, a);"
                 "create table r (rowid text, id integer not null primary key, a);"
                 "create table w (id integer not null primary key, a) without rowid;"
                 "create temp table t (id integer not null primary key, c);"
                 "create view v as select id, a from main.t;"
                 "create trigger vt instead of insert on v begin insert into main.t values (new.id, new.a, 0); end;"
                 "insert into main.t values (1, 'a', 1), (2, 'b', 2)",
                 nullptr, nullptr, nullptr);
    // A statement that runs long (a recursive query) is stopped.
    sqlite3_progress_handler(
        db, 1000, [](void* n) { return ++*static_cast<int*>(n) > 100 ? 1 : 0; }, &steps);
    keys = sqt::notNullKeysOpen(db);
  }
  int steps = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Database d;
  if (size < 1 || !d.keys) return 0;
  std::string sql(reinterpret_cast<const char*>(data) + 1, size - 1);
  sqt::Prepared p;
  d.steps = 0;
  const int rc = sqt::notNullKeyPrepare(d.keys, sql, p);
  if (rc != SQLITE_OK) {
    if (p.st) std::abort();
    return 0;
  }
  // One statement cut where the driver cuts what follows it prepares as well.
  if (p.st && !p.more) {
    const size_t end = sqt::statementEnd(sql);
    if (end > sql.size()) std::abort();
    sqlite3_stmt* cut = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(d.db, sql.substr(0, end).c_str(), -1, &cut, &tail) != SQLITE_OK || !cut ||
        sqt::statementFollows(tail))
      std::abort();
    sqlite3_finalize(cut);
  }
  // Written as it is, an INSERT into a table with a NOT NULL key could make one up.
  if (p.inserts && !p.keyTable.empty() && p.guarded.empty()) std::abort();
  if ((data[0] & 1) && p.watched) {
    sqlite3_exec(d.db, "savepoint fuzz", nullptr, nullptr, nullptr);
    while (sqlite3_step(p.st) == SQLITE_ROW) {
    }
    sqlite3_finalize(p.st);
    sqlite3_exec(d.db, "rollback to fuzz; release fuzz", nullptr, nullptr, nullptr);
  } else {
    sqlite3_finalize(p.st);
  }
  return 0;
}
