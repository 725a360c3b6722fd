// SQL translation of typical statements for SQLite, beside SQLite preparing
// the translated text (the work a driver does right after translating): the
// ratio shows what translation adds to each statement a program runs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "SqlTranslator.h"
#include "myMultiByte.h"

namespace {

// The constructor of the one static object assigns these runtime globals before main starts, so
// each translation in the program runs under the same settings.
struct Switches {
  Switches() {
    mymb_ismb = 1;
    mymb_cmax = 6;
    myUTF8 = 1;
    QBX_LOGICAL_CHARS = 4;
  }
} switches;

const char* const kCreate =
    "CREATE TABLE customer (id SERIAL NOT NULL PRIMARY KEY, name CHAR(40), city VARCHAR(30), "
    "credit DECIMAL(12,2), since DATETIME YEAR TO SECOND, active BOOLEAN, notes TEXT)";
const char* const kSelect =
    "SELECT id, name, city FROM customer WHERE city = 'Lyon' AND credit > ? AND name <> \"it's\" "
    "ORDER BY name, id";

// The caller owns the result and must release it with SqlTranslator_delete.
SqlTranslator* translator() {
  SqlTranslator* t = SqlTranslator_create();
  t->dialect = SQLT_SQLITE;
  t->serverVersion = -1;
  t->switches.dblquotes = 1;
  t->switches.serialMode = 1;
  // Steps through the int32_t fields from date to boolean inclusive, setting each to 1. This
  // relies on their order in the struct: a field placed between the two is switched on too.
  int32_t* types = &t->switches.date;
  for (int32_t* s = types; s <= &t->switches.boolean; s++) *s = 1;
  return t;
}

// One translator serves all iterations, so its creation and deletion stay out of the measured
// time.
void translate(benchmark::State& state, const char* sql) {
  SqlTranslator* t = translator();
  for (auto _ : state) {
    SqlTranslator_translateStatement(t, sql);
    benchmark::DoNotOptimize(SqlTranslator_getSql1(t));
  }
  SqlTranslator_delete(t);
}

void prepare(benchmark::State& state, const char* sql) {
  SqlTranslator* t = translator();
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  // SQLite resolves table and column names while preparing, so the table must exist before the
  // SELECT can be prepared.
  SqlTranslator_translateStatement(t, kCreate);
  sqlite3_exec(db, SqlTranslator_getSql1(t), nullptr, nullptr, nullptr);
  SqlTranslator_translateStatement(t, sql);
  // The CREATE TABLE is prepared under another name, since the table exists.
  std::string text = SqlTranslator_getSql1(t);
  // Compares pointers, which works because the benchmark passes kCreate itself. The first match is
  // the table name, so "TABLE customer (" becomes "TABLE customer2 (".
  if (sql == kCreate) text.replace(text.find("customer"), 8, "customer2");
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, text.c_str(), -1, &st, nullptr);
    benchmark::DoNotOptimize(st);
    // Finalizing is part of the timed work; sqlite3_close would refuse with SQLITE_BUSY while a
    // statement was still open.
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  SqlTranslator_delete(t);
}

void BM_TranslateSelect(benchmark::State& state) { translate(state, kSelect); }
void BM_SqlitePrepareSelect(benchmark::State& state) { prepare(state, kSelect); }
void BM_TranslateCreate(benchmark::State& state) { translate(state, kCreate); }
void BM_SqlitePrepareCreate(benchmark::State& state) { prepare(state, kCreate); }

BENCHMARK(BM_TranslateSelect);
BENCHMARK(BM_SqlitePrepareSelect);
BENCHMARK(BM_TranslateCreate);
BENCHMARK(BM_SqlitePrepareCreate);

}  // namespace

BENCHMARK_MAIN();
