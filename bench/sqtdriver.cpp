// The SQLite driver beside SQLite's own C interface doing the same work with
// prepared statements: 100,000 INSERTs of an (integer, varchar) row inside one
// transaction, and a fetch of 100,000 such rows. The driver is loaded as the SQL
// layer loads it and driven through its operation table. DriverInsertKey makes
// the same INSERTs into a table whose INTEGER PRIMARY KEY is NOT NULL, which the
// driver guards (argument 1), beside one whose key may be NULL (argument 0):
// the guard's cost per row is the difference. DriverTempTables creates,
// writes and drops a temporary table of a new name each round (of the same
// name for reference), in a process of its own: its CPU per round and peak
// memory must not grow with the number of tables written.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "ODI_Driver.h"
#include "myAssign.h"
#include "myField.h"
#include "qbxlib.h"

namespace {

constexpr int kRows = 100000;

std::string dbFile(const char* tag) {
  return "/tmp/qbx_bench_sqt_" + std::string(tag) + "_" + std::to_string(getpid()) + ".db";
}

ODI_Driver* driver() {
  static ODI_Driver* d = [] {
    qbxlib_init(1);
    void* h = dlopen(QBX_BENCH_DRIVER, RTLD_NOW);
    if (!h) {
      std::fprintf(stderr, "%s\n", dlerror());
      std::abort();
    }
    auto entry = reinterpret_cast<ODI_createDriver_fn>(dlsym(h, "ODI_createDriver"));
    return entry();
  }();
  return d;
}

void makeTable(const std::string& file, const char* create = "create table t (k integer, s varchar(20))") {
  std::remove(file.c_str());
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, create, nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void fillTable(const std::string& file) {
  makeTable(file);
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "begin; with recursive n(i) as (select 1 union all select i + 1 from n where i < 100000) "
                   "insert into t select i, 'row ' || i from n; commit;",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Two host variables: an INTEGER and a VARCHAR(20).
struct Vars {
  int32_t k = 0;
  char s[81] = {0};
  FieldType vt{};
  Field f[2];
  uint8_t dir[2] = {SQLVARS_IN, SQLVARS_IN};
  SqlVars list{};
  Vars() {
    vt.ftType = T_Varchar;
    vt.ftSize = sizeof s;
    f[0] = {&k, &FT_int};
    f[1] = {s, &vt};
    list.nMax = list.size = 2;
    list.hostVar = f;
    list.dir = dir;
  }
};

// kRows INSERTs prepared once and executed in one transaction, into the table
// `create` makes.
void preparedInserts(benchmark::State& state, const char* name, const char* create) {
  ODI_Driver* d = driver();
  std::string file = dbFile(name);
  for (auto _ : state) {
    state.PauseTiming();
    makeTable(file, create);
    void* conn = nullptr;
    char* none[] = {nullptr};
    d->ODI_database(&conn, file.c_str(), 0, nullptr, nullptr, none, none);
    void* st = d->ODI_newStatement(conn, "ins");
    Vars v;
    state.ResumeTiming();
    d->ODI_beginWork(conn);
    d->ODI_prepare(st, "insert into t values (?, ?)");
    for (int i = 0; i < kRows; i++) {
      v.k = i;
      std::snprintf(v.s, sizeof v.s, "row %d", i);
      if (d->ODI_execute(st, &v.list, nullptr) != 0) state.SkipWithError("insert failed");
    }
    d->ODI_commitWork(conn);
    state.PauseTiming();
    d->ODI_freeStatement(st);
    d->ODI_closeDatabase(conn);
    state.ResumeTiming();
  }
  std::remove(file.c_str());
}

void DriverInsert(benchmark::State& state) {
  preparedInserts(state, "drv_ins", "create table t (k integer, s varchar(20))");
}

void DriverInsertKey(benchmark::State& state) {
  preparedInserts(state, "drv_key",
                  state.range(0) ? "create table t (k integer not null primary key, s varchar(20))"
                                 : "create table t (k integer primary key, s varchar(20))");
  state.SetItemsProcessed(state.iterations() * kRows);
}

// EXECUTE IMMEDIATE of each INSERT, its values written in the text, inside
// one transaction: every statement is prepared, and guarded (argument 1).
void DriverImmediateKey(benchmark::State& state) {
  constexpr int kStatements = 10000;
  ODI_Driver* d = driver();
  std::string file = dbFile("drv_imm");
  const char* create = state.range(0) ? "create table t (k integer not null primary key, s varchar(20))"
                                      : "create table t (k integer primary key, s varchar(20))";
  for (auto _ : state) {
    state.PauseTiming();
    makeTable(file, create);
    void* conn = nullptr;
    char* none[] = {nullptr};
    d->ODI_database(&conn, file.c_str(), 0, nullptr, nullptr, none, none);
    char sql[80];
    state.ResumeTiming();
    d->ODI_beginWork(conn);
    for (int i = 0; i < kStatements; i++) {
      std::snprintf(sql, sizeof sql, "insert into t values (%d, 'row %d')", i, i);
      if (d->ODI_execImmediate(conn, sql, nullptr, nullptr) != 0) state.SkipWithError("insert failed");
    }
    d->ODI_commitWork(conn);
    state.PauseTiming();
    d->ODI_closeDatabase(conn);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kStatements);
  std::remove(file.c_str());
}

void RawInsert(benchmark::State& state) {
  std::string file = dbFile("raw_ins");
  for (auto _ : state) {
    state.PauseTiming();
    makeTable(file);
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    char s[81];
    state.ResumeTiming();
    sqlite3_exec(db, "begin transaction", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "insert into t values (?, ?)", -1, &st, nullptr);
    for (int i = 0; i < kRows; i++) {
      std::snprintf(s, sizeof s, "row %d", i);
      sqlite3_reset(st);
      sqlite3_bind_int(st, 1, i);
      sqlite3_bind_text(st, 2, s, -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("insert failed");
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "commit transaction", nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_close(db);
    state.ResumeTiming();
  }
  std::remove(file.c_str());
}

void DriverFetch(benchmark::State& state) {
  ODI_Driver* d = driver();
  std::string file = dbFile("drv_sel");
  fillTable(file);
  void* conn = nullptr;
  char* none[] = {nullptr};
  d->ODI_database(&conn, file.c_str(), 0, nullptr, nullptr, none, none);
  void* cu = d->ODI_newStatement(conn, "cu");
  Vars v;
  v.dir[0] = v.dir[1] = SQLVARS_OUT;
  d->ODI_declare(cu, "select k, s from t", nullptr, &v.list, 0, 0);
  int64_t sum = 0;
  for (auto _ : state) {
    d->ODI_open(cu, nullptr, 0);
    int n = 0;
    while (d->ODI_fetch(cu, 1, 0, nullptr) == 0) sum += v.k, n++;
    d->ODI_close(cu);
    if (n != kRows) state.SkipWithError("wrong row count");
  }
  benchmark::DoNotOptimize(sum);
  d->ODI_freeStatement(cu);
  d->ODI_closeDatabase(conn);
  std::remove(file.c_str());
}

void RawFetch(benchmark::State& state) {
  std::string file = dbFile("raw_sel");
  fillTable(file);
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "select k, s from t", -1, &st, nullptr);
  int32_t k = 0;
  char s[81];
  int64_t sum = 0;
  for (auto _ : state) {
    sqlite3_reset(st);
    int n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      k = sqlite3_column_int(st, 0);
      const unsigned char* t = sqlite3_column_text(st, 1);
      std::snprintf(s, sizeof s, "%s", t ? reinterpret_cast<const char*>(t) : "");
      sum += k, n++;
    }
    if (n != kRows) state.SkipWithError("wrong row count");
  }
  benchmark::DoNotOptimize(sum);
  benchmark::DoNotOptimize(s);
  sqlite3_finalize(st);
  sqlite3_close(db);
  std::remove(file.c_str());
}

// Rounds of CREATE TEMP TABLE, an INSERT into its NOT NULL key and DROP
// TABLE by EXECUTE IMMEDIATE, run in a child process: its CPU per round and
// its peak resident memory. Argument 0: the rounds; argument 1: 1 for a new
// table name each round, 0 for the same name.
void DriverTempTables(benchmark::State& state) {
  const int rounds = (int)state.range(0);
  const bool newNames = state.range(1) != 0;
  ODI_Driver* d = driver();
  std::string file = dbFile("drv_temp");
  double cpuSeconds = 0, peakMb = 0;
  for (auto _ : state) {
    makeTable(file);
    const pid_t child = fork();
    if (child == 0) {
      void* conn = nullptr;
      char* none[] = {nullptr};
      d->ODI_database(&conn, file.c_str(), 0, nullptr, nullptr, none, none);
      char sql[120];
      for (int i = 0; i < rounds; i++) {
        const int n = newNames ? i : 0;
        std::snprintf(sql, sizeof sql, "create temp table tmp%d (id integer not null primary key, s varchar(20))", n);
        if (d->ODI_execImmediate(conn, sql, nullptr, nullptr) != 0) _exit(1);
        std::snprintf(sql, sizeof sql, "insert into tmp%d values (%d, 'row')", n, i);
        if (d->ODI_execImmediate(conn, sql, nullptr, nullptr) != 0) _exit(2);
        std::snprintf(sql, sizeof sql, "drop table tmp%d", n);
        if (d->ODI_execImmediate(conn, sql, nullptr, nullptr) != 0) _exit(3);
      }
      d->ODI_closeDatabase(conn);
      _exit(0);
    }
    int status = 0;
    struct rusage use {};
    if (child < 0 || wait4(child, &status, 0, &use) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the rounds failed");
      break;
    }
    const double cpu = (double)use.ru_utime.tv_sec + (double)use.ru_stime.tv_sec +
                       ((double)use.ru_utime.tv_usec + (double)use.ru_stime.tv_usec) / 1e6;
    state.SetIterationTime(cpu);
    cpuSeconds += cpu;
    peakMb = std::max(peakMb, (double)use.ru_maxrss / 1024.0);
  }
  if (state.iterations() > 0)
    state.counters["cpu_us_per_round"] = cpuSeconds * 1e6 / (double)state.iterations() / rounds;
  state.counters["peak_MB"] = peakMb;
  std::remove(file.c_str());
}

}  // namespace

BENCHMARK(DriverTempTables)
    ->Args({1000, 1})
    ->Args({16000, 1})
    ->Args({1000, 0})
    ->Args({16000, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DriverInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(DriverInsertKey)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DriverImmediateKey)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RawInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(DriverFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(RawFetch)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
