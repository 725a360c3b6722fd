// DOM load and write of a 5 MB form-like document, beside libxml2 doing the
// same work in the same binary (xmlReadMemory, then xmlSaveToBuffer); prints
// our time / libxml2's time.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "myDom.h"
#include "qbxlib.h"

namespace {

// A form file as the form compiler writes them: nested containers, fields
// with a dozen attributes each, labels, one tag per line.
std::string formDocument(size_t target) {
  std::string s = "<?xml version='1.0' encoding='UTF-8'?>\n<Form name=\"big\" build=\"3.20\" width=\"120\" height=\"60\">\n";
  // The size is tested only between grids, so the text ends on a whole grid and runs past the
  // target by less than one grid plus the closing tag.
  for (int g = 0; s.size() < target; g++) {
    s += "  <Grid name=\"grid" + std::to_string(g) + "\" width=\"100\" height=\"40\" style=\"main &amp; wide\">\n";
    for (int f = 0; f < 20; f++) {
      // Grid 3, field 7 gives "3_7", which keeps label and field names distinct across the whole
      // document.
      std::string id = std::to_string(g) + "_" + std::to_string(f);
      s += "    <Label name=\"lbl" + id + "\" text=\"Customer name " + id + ":\" posX=\"1\" posY=\"" +
           std::to_string(f) + "\" gridWidth=\"14\"/>\n";
      s += "    <FormField name=\"cust.f" + id + "\" colName=\"f" + id + "\" sqlTabName=\"customer\" fieldId=\"" +
           std::to_string(f) + "\" sqlType=\"VARCHAR(40)\" tabIndex=\"" + std::to_string(f + 1) + "\">\n";
      // The entities in the comment attribute make both libraries decode on load and escape again
      // on write.
      s += "      <Edit width=\"30\" posX=\"16\" posY=\"" + std::to_string(f) +
           "\" gridWidth=\"30\" comment=\"Enter the &quot;value&quot; &lt;required&gt;\" scroll=\"1\"/>\n";
      s += "    </FormField>\n";
    }
    s += "  </Grid>\n";
  }
  return s + "</Form>\n";
}

// Built on the first call and kept, so both benchmarks work on the same bytes: 5 << 20 asks for at
// least 5242880.
const std::string& document() {
  static const std::string d = formDocument(5u << 20);
  return d;
}

// The input string is made once outside the loop. Creating the document, parsing, serializing and
// releasing the tree all fall inside the timed part, as they do in the libxml2 loop.
void BM_DomLoadWrite_Qbx(benchmark::State& state) {
  MyString* text = nullptr;
  s_ass(&text, mystr_create(document().c_str()));
  for (auto _ : state) {
    DomDocument* d = DomDocument_create();
    myobj_retain(d);
    DomNode* root = mydom_parse(d, nullptr, text);
    if (!root) std::abort();
    MyString* out = nullptr;
    s_ass(&out, mydom_toString(root));
    benchmark::DoNotOptimize(out->len);
    s_free(&out);
    mydom_docRelease(d);
  }
  s_free(&text);
  // Throughput counts input bytes only; the size of the written text plays no part.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(document().size()));
}

void BM_DomLoadWrite_Libxml2(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    // NOBLANKS drops the whitespace between tags, which would otherwise become text nodes and keep
    // XML_SAVE_FORMAT from indenting the elements around them.
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "form.xml", nullptr, XML_PARSE_NOBLANKS);
    if (!doc) std::abort();
    xmlBufferPtr buf = xmlBufferCreate();
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_FORMAT);
    xmlSaveDoc(save, doc);
    // Closing the context flushes what it still holds into buf, so the length is right only after
    // this call.
    xmlSaveClose(save);
    benchmark::DoNotOptimize(xmlBufferLength(buf));
    xmlBufferFree(buf);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_DomLoadWrite_Qbx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DomLoadWrite_Libxml2)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // The function name carries no aggregate suffix, so a median and its single runs share one key.
  // Without repetitions there is no median and the iteration time stands.
  void ReportRuns(const std::vector<Run>& runs) override {
    // One time per benchmark: the median when repetitions are asked for.
    for (const Run& r : runs) {
      const std::string& name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        medians_[name] = r.GetAdjustedRealTime();
      else if (r.run_type == Run::RT_Iteration)
        times_[name] = r.GetAdjustedRealTime();
    }
    // Medians live in a member and are copied over after the loop, so they win whether they arrive
    // with the single runs or in a later call.
    for (auto& [name, t] : medians_) times_[name] = t;
    ConsoleReporter::ReportRuns(runs);
  }
  // Prints nothing when a filter left out either benchmark. Both times are in milliseconds, so 30
  // against 20 prints 1.50.
  void PrintRatio() const {
    auto a = times_.find("BM_DomLoadWrite_Qbx"), b = times_.find("BM_DomLoadWrite_Libxml2");
    if (a != times_.end() && b != times_.end())
      std::printf("ratio BM_DomLoadWrite_Qbx / BM_DomLoadWrite_Libxml2 = %.2f\n", a->second / b->second);
  }

 private:
  std::map<std::string, double> times_;
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 leaves a QBXDIR already set in the environment alone.
  setenv("QBXDIR", "/tmp", 0);
  qbxlib_init(1);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  // Frees libxml2's global state, so it has to follow the last use of the library.
  xmlCleanupParser();
  return 0;
}
