// The StAX serializer writing a DYNAMIC ARRAY OF RECORD (10 members: five
// INTEGER, five STRING) of 10^3, 10^4 and 10^5 elements into a memory
// writer, beside libxml2's xmlTextWriter writing the identical document
// from the same C values (the two documents are compared once before
// timing). The ratio of the two is the figure to watch (goal: within 3x).
//   bench_xml_stax_serializer
#include <benchmark/benchmark.h>
#include <libxml/xmlwriter.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CoreInterface.h"
#include "Dictionnary.h"
#include "QbxXml.h"
#include "QbxXmlStaxWriter.h"
#include "StaxSerializer.h"
#include "XMLImplementation.h"
#include "typebuilder.h"

using namespace webservice;
using qbxtest::T;

namespace {

constexpr int kMembers = 10;

struct Row {
  int numbers[5];
  std::string texts[5];
};

// Numbers rise by 10 per row from -5000: row 2, member 3 is 20 + 3 - 5000 = -4977. The last text
// of a row ends in characters that XML escapes, so both writers do that work.
std::vector<Row> rows(int n) {
  std::vector<Row> v(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    for (int k = 0; k < 5; k++) {
      v[i].numbers[k] = i * 10 + k - 5000;
      v[i].texts[k] = "item " + std::to_string(i) + " field " + std::to_string(k) + (k == 4 ? " <&>" : "");
    }
  }
  return v;
}

const char* memberName(int k) {
  static const char* const kNames[kMembers] = {"n0", "n1", "n2", "n3", "n4", "s0", "s1", "s2", "s3", "s4"};
  return kNames[k];
}

// Built once and kept in a static, because callers hold the returned pointer without owning it.
// Members are added in the order of k, the order in which libxml2Once writes its elements; the
// comparison depends on it.
FieldType* arrayType() {
  static T t = [] {
    std::vector<std::pair<std::string, T>> m;
    for (int k = 0; k < kMembers; k++) m.emplace_back(memberName(k), k < 5 ? T::Int() : T::String());
    return T::DynamicArray(T::Record(m).attr("xmlname", "row"));
  }();
  return t.type();
}

// Returns n to report the whole chunk as taken; c is the output string of serializeOnce.
int appendOut(void* c, const char* b, int n) {
  static_cast<std::string*>(c)->append(b, static_cast<size_t>(n));
  return n;
}
int closeOut(void*) { return 0; }

// The 4GL array filled from the C rows.
struct Program {
  // var is created from the type first, then filled through handles; the handle of a member or
  // element is destroyed once its value is set. Integers go in as decimal text.
  explicit Program(const std::vector<Row>& r) : var(arrayType()) {
    FieldInterface a(var, false);
    // A 32-bit int needs at most 12 bytes here: sign, ten digits and the terminator.
    char text[32];
    for (size_t i = 0; i < r.size(); i++) {
      FieldInterface e = a.createArrayElement(static_cast<int>(i));
      for (int k = 0; k < kMembers; k++) {
        FieldInterface m = e.createRecordMember(k);
        if (k < 5) {
          std::snprintf(text, sizeof text, "%d", r[i].numbers[k]);
          m.assignString(text);
        } else {
          m.assignString(r[i].texts[k - 5].c_str());
        }
        m.destroy();
      }
      e.destroy();
    }
  }
  qbxtest::Var var;
};

// Both sides write into fresh memory reserved for the whole document, so
// neither pays for growing its output buffer.
constexpr size_t kBytesPerRow = 300;

// Reserves 300,000 bytes for 1,000 rows. The writer holds a pointer to out, so it is closed and
// released before out is returned.
std::string serializeOnce(StaxSerializer* s, Field* value, size_t n) {
  std::string out;
  out.reserve(n * kBytesPerRow);
  QbxXmlStaxWriter* w = qbxXmlStaxWriterCreate(0);
  qbxXmlStaxWriterToStream(w, &out, nullptr, appendOut, closeOut);
  qbxXmlStaxWriterStartDocument(w, nullptr, nullptr, -1);
  XMLDictionnary dict;
  s->init(nullptr, w, &dict, nullptr, 1);
  // On failure the writer is still ended and released; what is left in out then cannot match the
  // reference, and the check before timing skips the benchmark.
  if (s->serialize(FieldInterface(value, false), "rows", nullptr, Document) != 1) out = "FAILED";
  qbxXmlStaxWriterEndDocument(w);
  qbxXmlStaxWriterClose(w);
  qbxXmlStaxWriterRelease(&w);
  return out;
}

// copy serves the comparison before timing; timed calls leave it null, so the extra string is not
// measured.
size_t libxml2Once(const std::vector<Row>& r, std::string* copy = nullptr) {
  xmlBufferPtr buf = xmlBufferCreateSize(r.size() * kBytesPerRow);
  xmlTextWriterPtr w = xmlNewTextWriterMemory(buf, 0);
  xmlTextWriterStartDocument(w, nullptr, nullptr, nullptr);
  xmlTextWriterStartElement(w, BAD_CAST "rows");
  char text[32];
  for (const Row& row : r) {
    xmlTextWriterStartElement(w, BAD_CAST "row");
    for (int k = 0; k < kMembers; k++) {
      if (k < 5) {
        // Formatting belongs to the measured work, since the serializer also has to turn INTEGER
        // values into text.
        std::snprintf(text, sizeof text, "%d", row.numbers[k]);
        xmlTextWriterWriteElement(w, BAD_CAST memberName(k), BAD_CAST text);
      } else {
        xmlTextWriterWriteElement(w, BAD_CAST memberName(k), BAD_CAST row.texts[k - 5].c_str());
      }
    }
    xmlTextWriterEndElement(w);
  }
  xmlTextWriterEndElement(w);
  xmlTextWriterEndDocument(w);
  // Comes before the buffer is read, because freeing the writer flushes its remaining output.
  xmlFreeTextWriter(w);
  if (copy) copy->assign(reinterpret_cast<const char*>(xmlBufferContent(buf)), static_cast<size_t>(xmlBufferLength(buf)));
  size_t length = static_cast<size_t>(xmlBufferLength(buf));
  xmlBufferFree(buf);
  return length;
}

// The documents differ at most in the line break after the declaration
// and at the end.
std::string normalized(std::string s) {
  // Drops everything up to the end of the declaration, then line breaks at both ends. Without a
  // declaration the text keeps its start. Line breaks inside the document still count as
  // differences.
  size_t p = s.find("?>");
  if (p != std::string::npos) s = s.substr(p + 2);
  while (!s.empty() && s.front() == '\n') s.erase(0, 1);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Setup needed once per process, library first; the static in the benchmark function keeps
// repeated runs from doing it again.
struct Started {
  Started() {
    qbxXmlLibInitialize("UTF-8", nullptr, nullptr, nullptr, nullptr, nullptr);
    RunnerInterface::CreateAttributes();
    RunnerInterface::CreateGlobalFields();
  }
};

void StaxSerializer_ArrayOfRecord(benchmark::State& state) {
  static Started started;
  int n = static_cast<int>(state.range(0));
  std::vector<Row> r = rows(n);
  Program p(r);
  StaxSerializer* s = XMLImplementation::GetInstance()->staxSerializer;
  std::string reference;
  libxml2Once(r, &reference);
  if (normalized(serializeOnce(s, p.var, r.size())) != normalized(reference)) {
    state.SkipWithError("the two documents differ");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(serializeOnce(s, p.var, r.size()).size());
  // Counts rows, so the report gives rows per second and the three sizes can be compared.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void LibXml2_TextWriter_ArrayOfRecord(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::vector<Row> r = rows(n);
  for (auto _ : state) benchmark::DoNotOptimize(libxml2Once(r));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// Both registrations use the same sizes, so their times pair up into one ratio per size.
BENCHMARK(StaxSerializer_ArrayOfRecord)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(LibXml2_TextWriter_ArrayOfRecord)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
