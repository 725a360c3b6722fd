// The StAX deserializer reading the document of bench_xml_stax_serializer
// (a DYNAMIC ARRAY OF RECORD of five INTEGER and five STRING members) of
// 10^3, 10^4 and 10^5 elements from memory into a 4GL variable, beside a
// loop over libxml2's xmlReaderForMemory that converts the same texts with
// strtol into a C array of rows (the two results are compared once before
// timing). The ratio of the two is the figure to watch (goal: within 3x).
//   bench_xml_stax_deserializer
#include <benchmark/benchmark.h>
#include <libxml/xmlreader.h>
#include <libxml/xmlwriter.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CoreInterface.h"
#include "Dictionnary.h"
#include "QbxXml.h"
#include "QbxXmlStaxReader.h"
#include "StaxDeserializer.h"
#include "XMLImplementation.h"
#include "typebuilder.h"

using namespace webservice;
using qbxtest::T;

namespace {

// Members 0 to 4 are the integers and 5 to 9 the strings; the k < 5 tests below, the two arrays of
// Row and the name table rely on this split and change together.
constexpr int kMembers = 10;

struct Row {
  long numbers[5];
  std::string texts[5];
};

// k must be 0 to 9. The letter and digit of a name encode k, and libxml2Once decodes them: s3 is
// member 5 + 3 = 8.
const char* memberName(int k) {
  static const char* const kNames[kMembers] = {"n0", "n1", "n2", "n3", "n4", "s0", "s1", "s2", "s3", "s4"};
  return kNames[k];
}

// The static T keeps the type alive for the whole process, so callers use the returned pointer
// without owning it. The xmlname attribute matches the row elements that document() writes.
FieldType* arrayType() {
  static T t = [] {
    std::vector<std::pair<std::string, T>> m;
    for (int k = 0; k < kMembers; k++) m.emplace_back(memberName(k), k < 5 ? T::Int() : T::String());
    return T::DynamicArray(T::Record(m).attr("xmlname", "row"));
  }();
  return t.type();
}

// The serializer benchmark's document, written by libxml2.
std::string document(int n) {
  xmlBufferPtr buf = xmlBufferCreate();
  xmlTextWriterPtr w = xmlNewTextWriterMemory(buf, 0);
  xmlTextWriterStartDocument(w, nullptr, nullptr, nullptr);
  xmlTextWriterStartElement(w, BAD_CAST "rows");
  for (int i = 0; i < n; i++) {
    xmlTextWriterStartElement(w, BAD_CAST "row");
    for (int k = 0; k < kMembers; k++) {
      // Row 2, member 3 gives 20 + 3 - 5000 = -4977; the first 500 rows hold negative numbers.
      // Member 9 ends in characters that are escaped in the document, so both readers must
      // unescape them.
      std::string text = k < 5 ? std::to_string(i * 10 + k - 5000)
                               : "item " + std::to_string(i) + " field " + std::to_string(k - 5) + (k == 9 ? " <&>" : "");
      xmlTextWriterWriteElement(w, BAD_CAST memberName(k), BAD_CAST text.c_str());
    }
    xmlTextWriterEndElement(w);
  }
  xmlTextWriterEndElement(w);
  xmlTextWriterEndDocument(w);
  // Freeing the writer flushes what it still holds into buf, so this comes before the buffer is
  // read. It does not free buf.
  xmlFreeTextWriter(w);
  std::string s(reinterpret_cast<const char*>(xmlBufferContent(buf)), static_cast<size_t>(xmlBufferLength(buf)));
  xmlBufferFree(buf);
  return s;
}

// A cursor over a borrowed text; at never passes text->size(), so the subtraction in readMemory
// cannot wrap.
struct Memory {
  const std::string* text;
  size_t at;
};
int readMemory(void* c, char* buffer, int length) {
  auto* m = static_cast<Memory*>(c);
  // A 10-byte text read 4 bytes at a time returns 4, 4, 2 and then 0.
  size_t n = std::min(static_cast<size_t>(length), m->text->size() - m->at);
  std::memcpy(buffer, m->text->data() + m->at, n);
  m->at += n;
  return static_cast<int>(n);
}
int closeMemory(void*) { return 0; }

// Each call creates and releases its own reader, so that cost is part of the measured time, as it
// is in libxml2Once. The reader is released while m and dict still exist.
int deserializeOnce(StaxDeserializer* d, Field* value, const std::string& doc) {
  Memory m{&doc, 0};
  QbxXmlStaxReader* r = qbxXmlStaxReaderCreate();
  qbxXmlStaxReaderFromStream(r, &m, nullptr, readMemory, closeMemory);
  qbxXmlStaxReaderNextTag(r);
  QBXDictionnary dict;
  int result = d->init(nullptr, r, &dict)->deserialize(FieldInterface(value, false), "rows", nullptr, Document);
  qbxXmlStaxReaderRelease(&r);
  return result;
}

// The reference: the text reader's element texts converted into C rows.
size_t libxml2Once(const std::string& doc, std::vector<Row>& out) {
  out.clear();
  xmlTextReaderPtr r = xmlReaderForMemory(doc.data(), static_cast<int>(doc.size()), nullptr, nullptr, 0);
  int member = -1;
  // The loop ends on 0 (end of document) and on -1 (error) alike; rows lost to an error show up as
  // a wrong count in sameValues.
  while (xmlTextReaderRead(r) == 1) {
    int type = xmlTextReaderNodeType(r);
    if (type == XML_READER_TYPE_ELEMENT) {
      const char* name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(r));
      if (std::strcmp(name, "row") == 0) {
        out.emplace_back();
        member = -1;
      } else if (name[0] == 'n' || name[0] == 's') {
        member = (name[0] == 'n' ? 0 : 5) + (name[1] - '0');
      }
    } else if (type == XML_READER_TYPE_TEXT && member >= 0 && !out.empty()) {
      // The reader owns this text and may reuse it at the next read, so it is converted or copied
      // at once.
      const char* text = reinterpret_cast<const char*>(xmlTextReaderConstValue(r));
      if (member < 5)
        out.back().numbers[member] = std::strtol(text, nullptr, 10);
      else
        out.back().texts[member - 5] = text;
    } else if (type == XML_READER_TYPE_END_ELEMENT) {
      // Without the reset, text following a closed member would overwrite its value.
      member = -1;
    }
  }
  xmlFreeTextReader(r);
  return out.size();
}

// Both readers give the same values.
bool sameValues(Field* value, const std::vector<Row>& rows) {
  FieldInterface a(value, false);
  if (a.getDynamicArrayNbElements(1) != static_cast<int>(rows.size())) return false;
  // Compares a sample: for 1,000 rows the step is 1000 / 7 + 1 = 143, so rows 0, 143 and so on up
  // to 858 are checked. The + 1 keeps the step above zero for fewer than 7 rows.
  for (size_t i = 0; i < rows.size(); i += rows.size() / 7 + 1) {
    FieldInterface e = a.createArrayElement(static_cast<int>(i));
    bool ok = true;
    for (int k = 0; k < kMembers && ok; k++) {
      FieldInterface m = e.createRecordMember(k);
      std::string expected = k < 5 ? std::to_string(rows[i].numbers[k]) : rows[i].texts[k - 5];
      // A null string counts as a difference and has to be tested before the comparison.
      ok = m.getString() && expected == m.getString();
      m.destroy();
    }
    e.destroy();
    if (!ok) return false;
  }
  return true;
}

// Process-wide setup, library first, then the runtime's attributes and global fields. The static
// in the benchmark function runs it once, before timing.
struct Started {
  Started() {
    qbxXmlLibInitialize("UTF-8", nullptr, nullptr, nullptr, nullptr, nullptr);
    RunnerInterface::CreateAttributes();
    RunnerInterface::CreateGlobalFields();
  }
};

void StaxDeserializer_ArrayOfRecord(benchmark::State& state) {
  static Started started;
  int n = static_cast<int>(state.range(0));
  std::string doc = document(n);
  StaxDeserializer* d = XMLImplementation::GetInstance()->staxDeserializer;
  qbxtest::Var var(arrayType());
  std::vector<Row> reference;
  libxml2Once(doc, reference);
  // The timed passes deserialize into this same, already filled var.
  if (deserializeOnce(d, var, doc) != 1 || !sameValues(var, reference)) {
    state.SkipWithError("the two readers differ");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(deserializeOnce(d, var, doc));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void LibXml2_ReaderStrtol_ArrayOfRecord(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::string doc = document(n);
  std::vector<Row> rows;
  // Room for the rows is reserved before timing, so growing the vector is not charged to libxml2.
  rows.reserve(static_cast<size_t>(n));
  for (auto _ : state) benchmark::DoNotOptimize(libxml2Once(doc, rows));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

BENCHMARK(StaxDeserializer_ArrayOfRecord)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(LibXml2_ReaderStrtol_ArrayOfRecord)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
