// Fuzz target of the SQLite driver's key guard: the first byte chooses the
// statement type (INSERT, UPDATE, UPDATE ... CURRENT OF), the rest is the
// statement, read against a database whose tables have a NOT NULL INTEGER
// PRIMARY KEY. The guard must end, and its text, when there is one, must be
// a statement SQLite can read or refuse, never one it runs unguarded.
#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "SqlTranslator.h"
#include "sqtNotNullKey.h"

namespace {

struct Database {
  sqlite3* db = nullptr;
  sqt::NotNullKeys* keys = nullptr;
  Database() {
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "create table t (id integer not null primary key, a, b);"
                 "create table \"u v\" (x, k integer not null primary key);"
                 "create table s (id integer primary key autoincrement, a)",
                 nullptr, nullptr, nullptr);
    keys = sqt::notNullKeysOpen(db);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Database d;
  if (size < 1 || !d.keys) return 0;
  static const int kTypes[] = {SQLT_TYPE_INSERT, SQLT_TYPE_UPDATE, SQLT_TYPE_UPDATE_CURRENT_OF};
  std::string sql(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string guarded = sqt::notNullKeyGuard(d.keys, sql, kTypes[data[0] % 3]);
  if (!guarded.empty()) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(d.db, guarded.c_str(), -1, &st, nullptr);
    sqlite3_finalize(st);
  }
  return 0;
}
