// An om.XmlWriter writing 10k records (5 attributes and a text each) to a file
// through the built-in handlers, as a program calls them, beside libxml2's
// xmlTextWriter writing the same document in the same binary.
#include <benchmark/benchmark.h>
#include <libxml/xmlwriter.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "myStack.h"
#include "myString.h"
#include "om/om.h"
#include "qbxlib.h"

namespace {

// Both benchmarks build the same records from these constants, so a change here keeps them
// comparable. The om run drives its handlers through the VM stack, pushing the object, then the
// arguments, then calling with the count of both; the libxml2 run makes direct calls. Each
// iteration opens, writes and closes a whole document, so file handling is part of the time.
constexpr int kRecords = 10000;
const char* const kNames[5] = {"id", "name", "city", "amount", "flag"};

// The process id keeps concurrent runs apart: process 4242 with tag "om" gets
// /tmp/qbx_bench_om_4242om.xml.
std::string path(const char* tag) { return "/tmp/qbx_bench_om_" + std::to_string(getpid()) + tag + ".xml"; }

void setUp() {
  // The benchmark library may call a benchmark function several times while it settles the
  // iteration count, so the VM is set up on the first call only.
  static bool done = false;
  if (done) return;
  qbxlib_init(1);
  myStack_init();
  om_vmInit();
  done = true;
}

MyObject* popObject() {
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  return o;
}

void BM_OmXmlWriter(benchmark::State& state) {
  setUp();
  std::string file = path("om");
  // Held for the whole run: created strings are borrowed.
  MyString* names[5] = {};
  for (int i = 0; i < 5; i++) s_ass(&names[i], mystr_create(kNames[i]));
  MyString* record = nullptr;
  MyString* text = nullptr;
  s_ass(&record, mystr_create("record"));
  s_ass(&text, mystr_create("Some text & more <text>"));
  for (auto _ : state) {
    qbx_pushMyStringP(mystr_create(file.c_str()));
    om_XmlWriter_C_createFileWriter(1);
    MyObject* w = popObject();
    // The writer is used long after its stack slot has been popped, so the loop holds its own
    // reference until the end of the iteration.
    myobj_retain(w);
    om_SaxAttributes_C_create(0);
    MyObject* a = popObject();
    myobj_retain(a);
    qbx_pushObj(w);
    om_SaxDocumentHandler_X_startDocument(1);
    qbx_pushObj(w);
    qbx_pushMyStringP(mystr_create("records"));
    // No attribute has been added yet, so the root element is written without any.
    qbx_pushObj(a);
    om_SaxDocumentHandler_X_startElement(3);
    char value[32];
    for (int r = 0; r < kRecords; r++) {
      // The attributes object is shared by all records and not cleared between them; keeping five
      // per record relies on addAttribute replacing the value of a name already present.
      for (int i = 0; i < 5; i++) {
        std::snprintf(value, sizeof value, "v%d_%d", r, i);
        qbx_pushObj(a);
        qbx_pushMyStringP(names[i]);
        qbx_pushMyStringP(mystr_create(value));
        om_SaxAttributes_X_addAttribute(3);
      }
      qbx_pushObj(w);
      qbx_pushMyStringP(record);
      qbx_pushObj(a);
      om_SaxDocumentHandler_X_startElement(3);
      qbx_pushObj(w);
      qbx_pushMyStringP(text);
      om_SaxDocumentHandler_X_characters(2);
      qbx_pushObj(w);
      qbx_pushMyStringP(record);
      om_SaxDocumentHandler_X_endElement(2);
    }
    qbx_pushObj(w);
    qbx_pushMyStringP(mystr_create("records"));
    om_SaxDocumentHandler_X_endElement(2);
    qbx_pushObj(w);
    om_SaxDocumentHandler_X_endDocument(1);
    mystack_release(8);
    myobj_release(a);
    myobj_release(w);
  }
  for (auto& n : names) s_free(&n);
  s_free(&record);
  s_free(&text);
  std::remove(file.c_str());
}

void BM_LibXml2TextWriter(benchmark::State& state) {
  std::string file = path("lx");
  char value[32];
  for (auto _ : state) {
    xmlTextWriterPtr w = xmlNewTextWriterFilename(file.c_str(), 0);
    xmlTextWriterSetIndent(w, 1);
    xmlTextWriterSetIndentString(w, BAD_CAST "  ");
    xmlTextWriterStartDocument(w, nullptr, "UTF-8", nullptr);
    xmlTextWriterStartElement(w, BAD_CAST "records");
    for (int r = 0; r < kRecords; r++) {
      xmlTextWriterStartElement(w, BAD_CAST "record");
      // Attributes have to come before the text, because the first content closes the start tag.
      for (int i = 0; i < 5; i++) {
        std::snprintf(value, sizeof value, "v%d_%d", r, i);
        xmlTextWriterWriteAttribute(w, BAD_CAST kNames[i], BAD_CAST value);
      }
      xmlTextWriterWriteString(w, BAD_CAST "Some text & more <text>");
      xmlTextWriterEndElement(w);
    }
    xmlTextWriterEndElement(w);
    xmlTextWriterEndDocument(w);
    // Freeing the writer flushes its buffer and closes the file, so this belongs inside the timed
    // loop.
    xmlFreeTextWriter(w);
  }
  std::remove(file.c_str());
}

BENCHMARK(BM_OmXmlWriter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibXml2TextWriter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
