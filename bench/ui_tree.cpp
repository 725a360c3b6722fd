// The user-interface tree beside libxml2 doing the same work in the same
// binary: a 10k-node tree (10 table columns of 1000 Value nodes, 3 attributes
// each) built with schema checks and ids, 100k attribute sets of which half
// repeat the value already there (every odd set flips a value between two
// texts, every even one sets it again), and one walk collecting the changed
// attributes. libxml2 builds the same shape with xmlNewChild/xmlSetProp, sets
// the same values and walks every attribute (it tracks no changes). Prints
// our time / libxml2's time per pair.
#include <benchmark/benchmark.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "Gui.h"
#include "qbxlib.h"

namespace {

// Runs each job twice, as benchmarks ending in _Qbx and _Libxml2, and the reporter pairs their
// times by those names. The Qbx half works on the global ui_document between gui_openDocument and
// gui_closeDocument, while the libxml2 half owns a separate xmlDoc. Both take their value texts
// from the shared Texts. In the sets job, changeWalk counts and clears the change marks, and
// sentAll wipes them before each timed part.
constexpr int kColumns = 10;
constexpr int kRows = 1000;
constexpr int kSets = 100000;

// Texts of the values, made once: "0".."999" and a changed form of each.
struct Texts {
  std::vector<MyString*> plain, changed;
  Texts() {
    for (int i = 0; i < kRows; i++) {
      plain.push_back(nullptr);
      changed.push_back(nullptr);
      s_ass(&plain.back(), mystr_create(std::to_string(i).c_str()));
      s_ass(&changed.back(), mystr_create(("v" + std::to_string(i)).c_str()));
    }
  }
};
const Texts& texts() {
  static const Texts t;
  return t;
}

// ---- ours

std::vector<DomNode*> buildUi() {
  const Texts& t = texts();
  DomNode* form = mydom_createChild(mydom_createChild(ui_document->root, N_Window), N_Form);
  DomNode* table = mydom_createChild(mydom_createChild(form, N_Grid), N_Table);
  MyString* red = mystr_create("red");
  MyString* one = mystr_create("1");
  // Filled column by column, so values[i] is row i % kRows: values[2005] is column 2, row 5, and
  // starts with the text "5".
  std::vector<DomNode*> values;
  values.reserve(kColumns * kRows);
  for (int c = 0; c < kColumns; c++) {
    DomNode* list = mydom_createChild(mydom_createChild(table, N_TableColumn), N_ValueList);
    for (int r = 0; r < kRows; r++) {
      DomNode* v = mydom_createChild(list, N_Value);
      mydom_setAttr(v, A_value, t.plain[r]);
      mydom_setAttr(v, A_color, red);
      mydom_setAttr(v, A_reverse, one);
      values.push_back(v);
    }
  }
  return values;
}

// The refresh's update walk: changed nodes down from the root, changed
// attributes counted and cleared.
int changeWalk(DomNode* n) {
  // A node in any other state ends the descent, so a changed node is reached only if its ancestors
  // up to the root are marked changed too.
  if (gui_nodeState(n) != GUI_STATE_CHANGED) return 0;
  gui_setNodeState(n, GUI_STATE_CLEAN);
  int k = 0;
  for (DomAttribute* a = n->firstAttr; a; a = a->next)
    if (gui_attrMark(a) == GUI_ATTR_CHANGED) {
      k++;
      gui_setAttrMark(a, 0);
    }
  for (DomNode* c = n->firstChild; c; c = c->next) k += changeWalk(c);
  return k;
}

// Leaves the whole tree as if a refresh had sent it. Unlike changeWalk it tests no state first, so
// it also reaches nodes that changeWalk would skip.
void sentAll(DomNode* n) {
  gui_setNodeState(n, GUI_STATE_CLEAN);
  for (DomAttribute* a = n->firstAttr; a; a = a->next) gui_setAttrMark(a, 0);
  for (DomNode* c = n->firstChild; c; c = c->next) sentAll(c);
}

void BM_UiBuild_Qbx(benchmark::State& state) {
  for (auto _ : state) {
    gui_openDocument();
    benchmark::DoNotOptimize(buildUi().size());
    gui_closeDocument();
  }
}

void BM_UiSetsAndWalk_Qbx(benchmark::State& state) {
  const Texts& t = texts();
  gui_openDocument();
  std::vector<DomNode*> values = buildUi();
  for (auto _ : state) {
    state.PauseTiming();
    // The untimed reset sets the plain texts first and clears the marks after, so that marks left
    // by these sets are not counted by the timed walk.
    for (int i = 0; i < kColumns * kRows; i++) mydom_setAttr(values[i], A_value, t.plain[i % kRows]);
    sentAll(ui_document->root);
    state.ResumeTiming();
    std::vector<char> flipped(kColumns * kRows, 0);
    for (int i = 0; i < kSets; i++) {
      // As 10000 is even, n is odd exactly when i is, so only odd nodes flip. Node 1 flips at i =
      // 1, 10001 and so on to 90001, ten times, and ends on its plain text again.
      int n = i % (kColumns * kRows);
      if (i & 1) flipped[n] = !flipped[n];
      mydom_setAttr(values[n], A_value, flipped[n] ? t.changed[n % kRows] : t.plain[n % kRows]);
    }
    benchmark::DoNotOptimize(changeWalk(ui_document->root));
  }
  gui_closeDocument();
}

// ---- libxml2

std::vector<xmlNodePtr> buildXml(xmlDocPtr doc) {
  xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "UserInterface", nullptr);
  xmlDocSetRootElement(doc, root);
  xmlNodePtr form = xmlNewChild(xmlNewChild(root, nullptr, BAD_CAST "Window", nullptr), nullptr, BAD_CAST "Form", nullptr);
  xmlNodePtr table = xmlNewChild(xmlNewChild(form, nullptr, BAD_CAST "Grid", nullptr), nullptr, BAD_CAST "Table", nullptr);
  std::vector<xmlNodePtr> values;
  values.reserve(kColumns * kRows);
  for (int c = 0; c < kColumns; c++) {
    xmlNodePtr col = xmlNewChild(table, nullptr, BAD_CAST "TableColumn", nullptr);
    xmlNodePtr list = xmlNewChild(col, nullptr, BAD_CAST "ValueList", nullptr);
    for (int r = 0; r < kRows; r++) {
      xmlNodePtr v = xmlNewChild(list, nullptr, BAD_CAST "Value", nullptr);
      // xmlSetProp copies the text, so the shared Texts stay independent of the document and
      // outlive it.
      xmlSetProp(v, BAD_CAST "value", BAD_CAST texts().plain[r]->chars);
      xmlSetProp(v, BAD_CAST "color", BAD_CAST "red");
      xmlSetProp(v, BAD_CAST "reverse", BAD_CAST "1");
      values.push_back(v);
    }
  }
  return values;
}

// Counts every attribute in the tree, whatever was set: 10000 Value nodes with 3 each give 30000.
int xmlWalk(xmlNodePtr n) {
  int k = 0;
  for (xmlAttrPtr a = n->properties; a; a = a->next) k++;
  for (xmlNodePtr c = n->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE) k += xmlWalk(c);
  return k;
}

void BM_UiBuild_Libxml2(benchmark::State& state) {
  for (auto _ : state) {
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    benchmark::DoNotOptimize(buildXml(doc).size());
    xmlFreeDoc(doc);
  }
}

void BM_UiSetsAndWalk_Libxml2(benchmark::State& state) {
  const Texts& t = texts();
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  std::vector<xmlNodePtr> values = buildXml(doc);
  for (auto _ : state) {
    // The tree needs no reset here: ten flips of each odd node bring it back to the plain texts,
    // which is what a fresh all-zero flipped stands for in the next iteration.
    std::vector<char> flipped(kColumns * kRows, 0);
    for (int i = 0; i < kSets; i++) {
      int n = i % (kColumns * kRows);
      if (i & 1) flipped[n] = !flipped[n];
      xmlSetProp(values[n], BAD_CAST "value", BAD_CAST(flipped[n] ? t.changed[n % kRows] : t.plain[n % kRows])->chars);
    }
    benchmark::DoNotOptimize(xmlWalk(xmlDocGetRootElement(doc)));
  }
  xmlFreeDoc(doc);
}

// GetAdjustedRealTime gives the time in the benchmark's own unit, so both halves of a pair must
// keep the same unit for the ratio to hold.
BENCHMARK(BM_UiBuild_Qbx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UiBuild_Libxml2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UiSetsAndWalk_Qbx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UiSetsAndWalk_Libxml2)->Unit(benchmark::kMillisecond);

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
    // With repetitions, each iteration run overwrites the one before it in times_; a median, where
    // one was reported, then replaces that last single run.
    for (auto& [name, t] : medians_) times_[name] = t;
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    for (const char* pair : {"BM_UiBuild", "BM_UiSetsAndWalk"}) {
      auto a = times_.find(std::string(pair) + "_Qbx"), b = times_.find(std::string(pair) + "_Libxml2");
      // A pair with one half filtered out prints nothing. 12 ms against 30 ms prints 0.40, so a
      // ratio below 1 means the Qbx half is faster.
      if (a != times_.end() && b != times_.end())
        std::printf("ratio %s_Qbx / %s_Libxml2 = %.2f\n", pair, pair, a->second / b->second);
    }
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a QBXDIR already set in the environment.
  setenv("QBXDIR", "/tmp", 0);
  qbxlib_init(1);
  aui_init();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  aui_cleanup();
  xmlCleanupParser();
  return 0;
}
