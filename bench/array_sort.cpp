// Sorting a screen array of 100k rows through the dialog engine (the sort
// index built with the row comparison, which reads both rows from the
// program array on every comparison) beside std::stable_sort of the same
// keys held in a plain vector, compared the same way: VARCHAR keys by the
// locale's collation (strcoll), DECIMAL keys by the decimal comparison.
// Prints the engine's time / the reference's time per key type.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "Edit.h"
#include "Gui.h"
#include "myArray.h"
#include "myAssign.h"
#include "myConv.h"
#include "myDecimal.h"
#include "myField.h"
#include "myos.h"
#include "ndialog_engine.h"
#include "qbxlib.h"

namespace {

// The filled array, the display array's row count and both reference indexes take their size from
// this, so the two sides sort the same rows.
constexpr int kRows = 100000;

// RECORD name VARCHAR(40), amount DECIMAL(12,2) and a dynamic array of it.
struct Rows {
  FieldType* varchar = nullptr;
  FieldType* decimal = nullptr;
  FieldMember members[2] = {};
  FieldType record{};
  FieldType array{};
  std::vector<unsigned char> storage;
  Field var{};
  std::vector<std::string> names;
  std::vector<dec_t> amounts;

  // Builds the types, then the array, then its rows. The array type points to record, record
  // points to members, and var points into storage, all inside this object, so a Rows must stay
  // where it was built and storage must not be resized afterwards.
  Rows() {
    varchar = copyType("VARCHAR(40)");
    decimal = copyType("DECIMAL(12,2)");
    // The members begin after the record's first 8 bytes, and amount is rounded up to the next
    // multiple of 8. If the VARCHAR took 41 bytes, it would end at 49 and amount would start at
    // 56.
    int amountAt = 8 + varchar->ftSize;
    amountAt = (amountAt + 7) / 8 * 8;
    members[0] = {8, varchar, const_cast<char*>("name")};
    members[1] = {amountAt, decimal, const_cast<char*>("amount")};
    record = FieldType{T_Struct, amountAt + decimal->ftSize, 2, nullptr, members, nullptr, 8,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    array = FieldType{T_DArray, 8, 0, &record, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    storage.assign(16, 0);
    var = Field{storage.data(), &array};
    field_init_zero(&var);
    field_init_null(&var);
    // A fixed seed gives the same keys on each run. The arithmetic is unsigned, so the overflow in
    // next() wraps instead of being undefined.
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    static const char* words[] = {"Müller", "muller", "Zoë", "anders", "Ærø", "Bach", "éclair", "Ortiz", "ng"};
    for (int i = 0; i < kRows; i++) {
      std::string name = std::string(words[next() % 9]) + " " + std::to_string(next() % 100000);
      // The whole part runs from -1000000 to 999999, and the fraction has at most two digits,
      // which fits DECIMAL(12,2).
      std::string amount = std::to_string(static_cast<int>(next() % 2000000) - 1000000) + "." +
                           std::to_string(next() % 100);
      Field e, m;
      // No append comes first: the array starts empty, and asking for element i, counted from 0,
      // is what makes the row.
      qbxArray_getElement(&var, i, &e);
      field_get_member(&e, 0, &m);
      field_assign_str(&m, name.c_str());
      names.push_back(name);
      field_get_member(&e, 1, &m);
      field_assign_str(&m, amount.c_str());
      // Taken from the row after the assignment, so the reference sorts the very decimal the
      // engine compares, not a second conversion of the text.
      amounts.push_back(*static_cast<dec_t*>(m.data));
    }
  }
  // Gives Rows its own struct to point to. The copy is shallow, sharing the pointers inside the
  // looked-up type, and it stays allocated until the process ends.
  static FieldType* copyType(const char* name) {
    FieldType* t = new FieldType(*fieldtypeByName(name));
    return t;
  }
};

// Built on the first call, which must come after qbxlib_init because the constructor looks up
// types and assigns fields. Later calls return the same object.
Rows& rows() {
  static Rows r;
  return r;
}

// A display array over a Table of two columns bound to the rows.
struct Screen {
  FieldEdit edits[2] = {};
  NArray* na;
  // Needs the open document, since the window, form, grid, table and columns are hung under its
  // root. The two edits form a linked list headed by na->columns and living inside this object, so
  // it can't be moved either.
  Screen() {
    DomNode* form = mydom_createChild(mydom_createChild(ui_document->root, N_Window), N_Form);
    DomNode* table = mydom_createChild(mydom_createChild(form, N_Grid), N_Table);
    na = newNArray(nullptr);
    for (int c = 0; c < 2; c++) {
      edits[c].formField = mydom_createChild(table, N_TableColumn);
      if (c == 0) edits[c].next = &edits[1];
    }
    na->columns = &edits[0];
    mydom_nodeRetain(table);
    na->table = table;
    // Copies only the data pointer and the type, so the display array works on the same storage
    // that Rows filled.
    na->programArray = rows().var;
    na->arrCount = kRows;
    na->flags = NARR_READONLY;
  }
};

Screen& screen() {
  static Screen s;
  return s;
}

void engineSort(benchmark::State& state, int column) {
  NArray* na = screen().na;
  for (auto _ : state) {
    sortRows(na, column, 0);
    benchmark::DoNotOptimize(na->s2f);
    state.PauseTiming();
    // Column -1 is neither of the two columns. This call runs between timed sorts with the clock
    // stopped, so its cost stays out of the result.
    sortRows(na, -1, 0);
    state.ResumeTiming();
  }
}

void BM_SortVarchar_Engine(benchmark::State& state) { engineSort(state, 0); }
void BM_SortDecimal_Engine(benchmark::State& state) { engineSort(state, 1); }

// Sorts row numbers, not the strings themselves, so no key is moved or copied.
void BM_SortVarchar_StableSort(benchmark::State& state) {
  const std::vector<std::string>& keys = rows().names;
  std::vector<int> index(kRows);
  for (auto _ : state) {
    // Puts the row numbers back in order on each pass. Without it, every pass after the first
    // would sort input that is already sorted. This refill is part of the measured time.
    std::iota(index.begin(), index.end(), 0);
    std::stable_sort(index.begin(), index.end(),
                     [&](int a, int b) { return myos_strcoll(keys[a].c_str(), keys[b].c_str()) < 0; });
    benchmark::DoNotOptimize(index.data());
  }
}

void BM_SortDecimal_StableSort(benchmark::State& state) {
  const std::vector<dec_t>& keys = rows().amounts;
  std::vector<int> index(kRows);
  for (auto _ : state) {
    std::iota(index.begin(), index.end(), 0);
    // Only a strictly smaller key returns true, so equal amounts count as ties and keep their row
    // order.
    std::stable_sort(index.begin(), index.end(), [&](int a, int b) { return pdeccmp(&keys[a], &keys[b]) < 0; });
    benchmark::DoNotOptimize(index.data());
  }
}

// PrintRatios finds its times by these function names, so each pair must keep one prefix and the
// endings _Engine and _StableSort.
BENCHMARK(BM_SortVarchar_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortVarchar_StableSort)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortDecimal_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortDecimal_StableSort)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      const std::string& name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians_[name] = r.GetAdjustedRealTime();
      else if (r.run_type == Run::RT_Iteration)
        times_[name] = r.GetAdjustedRealTime();
    }
    // Done after the loop so that a median replaces the time of a single repetition, whichever was
    // reported first.
    for (auto& [name, t] : medians_) times_[name] = t;
    ConsoleReporter::ReportRuns(runs);
  }
  // A pair prints only when both halves ran, so a benchmark filter can drop lines. Times of 30 ms
  // and 20 ms print as 1.50.
  void PrintRatios() const {
    for (const char* pair : {"BM_SortVarchar", "BM_SortDecimal"}) {
      auto a = times_.find(std::string(pair) + "_Engine"), b = times_.find(std::string(pair) + "_StableSort");
      if (a != times_.end() && b != times_.end())
        std::printf("ratio %s_Engine / %s_StableSort = %.2f\n", pair, pair, a->second / b->second);
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a QBXDIR that is already set.
  setenv("QBXDIR", "/tmp", 0);
  // setlocale returns null when the locale isn't installed, and C.UTF-8 is then tried. This
  // decides the collation of the VARCHAR keys, so ratios from machines with different locales
  // don't compare.
  if (!std::setlocale(LC_ALL, "en_US.UTF-8")) std::setlocale(LC_ALL, "C.UTF-8");
  qbxlib_init(1);
  aui_init();
  gui_openDocument();
  // Called here so that filling the rows isn't counted in the first benchmark. The library and the
  // document must be ready by now.
  rows();
  screen();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
