// The DOM mapping of arrays, each beside libxml2 doing the same work in the
// same binary:
// - writing: the StAX serializer bench's DYNAMIC ARRAY OF RECORD (10^3 and
//   10^4 rows) and a DYNAMIC ARRAY OF STRING of 10^4 and 10^5 items serialized
//   to a DOM tree and dumped, beside a tree built with xmlNewChild from the
//   same C texts and dumped with xmlDocDumpMemory (the two documents are
//   compared once before timing);
// - reading: a SOAP-encoded 2-D INTEGER array of 1000 x 1000, dense (every
//   item) and sparse (one item in ten, each with SOAP-ENC:position), parsed
//   with xmlReadMemory and read by the DOM deserializer, beside
//   xmlReadMemory and a plain walk of the items adding their numbers (and
//   reading their positions); the sums are compared once before timing;
//   and a SOAP-encoded array of 10^4 and 10^5 href references to
//   multi-reference values, beside libxml2 parsing it.
// - round trips through text of that array of records, 10^4 rows: DOM
//   beside StAX.
// The ratio of each pair is the figure to watch.
//   bench_xml_dom_arrays
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CoreInterface.h"
#include "Dictionnary.h"
#include "QbxXmlLib.h"
#include "QbxXmlStaxReader.h"
#include "QbxXmlStaxWriter.h"
#include "StaxDeserializer.h"
#include "StaxSerializer.h"
#include "XMLDeserializer.h"
#include "XMLExceptions.h"
#include "XMLImplementation.h"
#include "XMLSerializer.h"
#include "typebuilder.h"

using namespace webservice;
using qbxtest::T;

namespace {

const xmlChar* X(const char* t) { return reinterpret_cast<const xmlChar*>(t); }

struct Started {
  // Each function that needs the runtime holds its own static Started, so this runs once per such
  // function rather than once per process.
  Started() {
    qbxXmlLibInitialize("UTF-8", nullptr, nullptr, nullptr, nullptr, nullptr);
    RunnerInterface::CreateAttributes();
    RunnerInterface::CreateGlobalFields();
  }
};

// ---------------------------------------------------------------------------
// Writing

std::vector<std::string> texts(int n) {
  std::vector<std::string> v(static_cast<size_t>(n));
  // Each tenth text carries characters that XML must escape: 20 gives "item 20 <&>", 21 gives
  // "item 21".
  for (int i = 0; i < n; i++) v[i] = "item " + std::to_string(i) + (i % 10 == 0 ? " <&>" : "");
  return v;
}

std::string dumped(xmlDocPtr doc) {
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpMemory(doc, &text, &size);
  std::string s(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
  // xmlDocDumpMemory allocates the text and leaves it to the caller, hence the copy into a string
  // and the xmlFree.
  xmlFree(text);
  return s;
}

// The documents differ in their declarations (the DOM serializer's document
// names its encoding).
std::string afterDeclaration(const std::string& s) {
  // Keeps the newline after the declaration, which both dumps have: "<?xml
  // version="1.0"?>\n<items>" becomes "\n<items>". Text without a declaration comes back
  // unchanged.
  size_t p = s.find("?>");
  return p == std::string::npos ? s : s.substr(p + 2);
}

std::string domOnce(Field* value) {
  XMLSerializer* s = XMLImplementation::GetInstance()->getXMLSerializer(Literal, nullptr, nullptr);
  xmlDocPtr doc = s->serializeDoc("items", nullptr, FieldInterface(value, false), Document, nullptr);
  // "FAILED" can't equal the reference document, so a serializer that returns no document is
  // caught by the comparison made before timing.
  std::string out = doc ? dumped(doc) : "FAILED";
  if (doc) xmlFreeDoc(doc);
  return out;
}

std::string libxml2Once(const std::vector<std::string>& t) {
  xmlDocPtr doc = xmlNewDoc(X("1.0"));
  xmlNodePtr root = xmlNewNode(nullptr, X("items"));
  xmlDocSetRootElement(doc, root);
  // xmlNewTextChild escapes the content, whereas xmlNewChild would take the & of " <&>" for the
  // start of an entity reference. The name "element" must be the one the DOM serializer gives the
  // items of an array without an xmlname, or the comparison fails.
  for (const std::string& s : t) xmlNewTextChild(root, nullptr, X("element"), X(s.c_str()));
  std::string out = dumped(doc);
  xmlFreeDoc(doc);
  return out;
}

void DomSerializer_ArrayOfString(benchmark::State& state) {
  static Started started;
  int n = static_cast<int>(state.range(0));
  std::vector<std::string> t = texts(n);
  qbxtest::Var v(T::DynamicArray(T::String()));
  FieldInterface a(v, false);
  for (int i = 0; i < n; i++) {
    FieldInterface e = a.createArrayElement(i);
    e.assignString(t[i].c_str());
    // Ends the handle only; the string stays in v, where domOnce reads it.
    e.destroy();
  }
  // Run once before timing so that the two benchmarks are known to produce the same document.
  // SkipWithError does not leave the function, hence the return.
  if (afterDeclaration(domOnce(v)) != afterDeclaration(libxml2Once(t))) {
    state.SkipWithError("the two documents differ");
    return;
  }
  // One iteration covers getting the serializer, building the tree, dumping it, copying the text
  // and freeing the tree; libxml2Once covers the same steps from its C strings.
  for (auto _ : state) benchmark::DoNotOptimize(domOnce(v).size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void LibXml2_NewChild_ArrayOfString(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::vector<std::string> t = texts(n);
  for (auto _ : state) benchmark::DoNotOptimize(libxml2Once(t).size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// The StAX serializer bench's fixture: a DYNAMIC ARRAY OF RECORD of five
// INTEGER and five STRING members.
constexpr int kMembers = 10;
// k must lie in 0 to kMembers - 1; it isn't checked.
const char* memberName(int k) {
  static const char* const kNames[kMembers] = {"n0", "n1", "n2", "n3", "n4", "s0", "s1", "s2", "s3", "s4"};
  return kNames[k];
}
std::string memberText(int i, int k) {
  // Row 3 gives -4968 for member 2 (30 + 2 - 5000) and "item 3 field 9 <&>" for member 9. The
  // offset makes the integers of the first 500 rows negative, so both signs are written.
  return k < 5 ? std::to_string(i * 10 + k - 5000)
               : "item " + std::to_string(i) + " field " + std::to_string(k) + (k == 9 ? " <&>" : "");
}

std::string libxml2RecordsOnce(int n) {
  xmlDocPtr doc = xmlNewDoc(X("1.0"));
  xmlNodePtr root = xmlNewNode(nullptr, X("rows"));
  xmlDocSetRootElement(doc, root);
  for (int i = 0; i < n; i++) {
    // A null content makes an empty row element that the members are then added to. The temporary
    // strings of memberText last until the call ends, which is enough because libxml2 copies the
    // text.
    xmlNodePtr row = xmlNewChild(root, nullptr, X("row"), nullptr);
    for (int k = 0; k < kMembers; k++) xmlNewTextChild(row, nullptr, X(memberName(k)), X(memberText(i, k).c_str()));
  }
  std::string out = dumped(doc);
  xmlFreeDoc(doc);
  return out;
}

void DomSerializer_ArrayOfRecord(benchmark::State& state) {
  static Started started;
  int n = static_cast<int>(state.range(0));
  std::vector<std::pair<std::string, T>> members;
  for (int k = 0; k < kMembers; k++) members.emplace_back(memberName(k), k < 5 ? T::Int() : T::String());
  // The xmlname attribute names the items "row", as libxml2RecordsOnce does. The member names need
  // no attribute, as they already equal the element names.
  qbxtest::Var v(T::DynamicArray(T::Record(members).attr("xmlname", "row")));
  FieldInterface a(v, false);
  for (int i = 0; i < n; i++) {
    FieldInterface e = a.createArrayElement(i);
    for (int k = 0; k < kMembers; k++) {
      FieldInterface m = e.createRecordMember(k);
      // The INTEGER members are assigned from text too; the field converts it to its own type.
      m.assignString(memberText(i, k).c_str());
      m.destroy();
    }
    e.destroy();
  }
  // Fetched once and captured by the lambda, unlike domOnce, which asks for the serializer on each
  // call.
  XMLSerializer* s = XMLImplementation::GetInstance()->getXMLSerializer(Literal, nullptr, nullptr);
  auto once = [&] {
    xmlDocPtr doc = s->serializeDoc("rows", nullptr, FieldInterface(v, false), Document, nullptr);
    std::string out = doc ? dumped(doc) : "FAILED";
    if (doc) xmlFreeDoc(doc);
    return out;
  };
  // Same check as for the strings: a failed or different document stops the benchmark before
  // anything is timed.
  if (afterDeclaration(once()) != afterDeclaration(libxml2RecordsOnce(n))) {
    state.SkipWithError("the two documents differ");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(once().size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void LibXml2_NewChild_ArrayOfRecord(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(libxml2RecordsOnce(n).size());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// Round trips of the same array of records through text: DOM (serializeDoc,
// xmlDocDumpMemory, xmlReadMemory, deserializeNode) beside StAX (the StAX
// serializer into memory, the StAX deserializer from it).
int appendText(void* c, const char* b, int n) {
  static_cast<std::string*>(c)->append(b, static_cast<size_t>(n));
  return n;
}
// Serves both the writer and the reader. There is nothing to close, since the string and the
// TextSource are locals of staxRoundTrip.
int closeText(void*) { return 0; }
// A read position in a text it doesn't own; the string must outlive the reader. at never passes
// the size, so the subtraction in readText can't wrap.
struct TextSource {
  const std::string* text;
  size_t at;
};
int readText(void* c, char* buffer, int length) {
  auto* s = static_cast<TextSource*>(c);
  // Hands out at most length bytes, then 0 once the text is used up: a text of 10 bytes read 4 at
  // a time gives 4, 4, 2, 0.
  size_t n = std::min(static_cast<size_t>(length), s->text->size() - s->at);
  std::memcpy(buffer, s->text->data() + s->at, n);
  s->at += n;
  return static_cast<int>(n);
}

// The same type as in DomSerializer_ArrayOfRecord, so that the round trips work on the rows that
// benchmark writes.
T recordArrayType() {
  std::vector<std::pair<std::string, T>> members;
  for (int k = 0; k < kMembers; k++) members.emplace_back(memberName(k), k < 5 ? T::Int() : T::String());
  return T::DynamicArray(T::Record(members).attr("xmlname", "row"));
}

void fillRecords(qbxtest::Var& v, int n) {
  FieldInterface a(v, false);
  for (int i = 0; i < n; i++) {
    FieldInterface e = a.createArrayElement(i);
    for (int k = 0; k < kMembers; k++) {
      FieldInterface m = e.createRecordMember(k);
      m.assignString(memberText(i, k).c_str());
      m.destroy();
    }
    e.destroy();
  }
}

// Writes in to text and reads that text into out. The first tree is freed before the text is
// parsed, so the two trees are never in memory together.
bool domRoundTrip(Field* in, Field* out) {
  XMLImplementation* x = XMLImplementation::GetInstance();
  xmlDocPtr doc = x->getXMLSerializer(Literal, nullptr, nullptr)->serializeDoc("rows", nullptr, FieldInterface(in, false),
                                                                               Document, nullptr);
  std::string text = dumped(doc);
  xmlFreeDoc(doc);
  // XML_PARSE_NONET keeps the parser from fetching anything over the network.
  xmlDocPtr back = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);
  bool ok = x->getXMLDeserializer(Literal, nullptr)->deserializeNode(nullptr, back, "rows", nullptr,
                                                                      xmlDocGetRootElement(back), FieldInterface(out, false),
                                                                      Document, false);
  xmlFreeDoc(back);
  return ok;
}

// Does the work of domRoundTrip without a tree: the serializer pushes its output through
// appendText into text, then the deserializer pulls it back through readText.
bool staxRoundTrip(Field* in, Field* out) {
  XMLImplementation* x = XMLImplementation::GetInstance();
  std::string text;
  QbxXmlStaxWriter* w = qbxXmlStaxWriterCreate(0);
  qbxXmlStaxWriterToStream(w, &text, nullptr, appendText, closeText);
  qbxXmlStaxWriterStartDocument(w, nullptr, nullptr, -1);
  XMLDictionnary wdict;
  x->staxSerializer->init(nullptr, w, &wdict, nullptr, 1);
  bool ok = x->staxSerializer->serialize(FieldInterface(in, false), "rows", nullptr, Document) == 1;
  // The document is ended and the writer closed before the reader starts, so that output still
  // held by the writer has reached text.
  qbxXmlStaxWriterEndDocument(w);
  qbxXmlStaxWriterClose(w);
  qbxXmlStaxWriterRelease(&w);
  TextSource source{&text, 0};
  QbxXmlStaxReader* r = qbxXmlStaxReaderCreate();
  qbxXmlStaxReaderFromStream(r, &source, nullptr, readText, closeText);
  // Moves the reader to the first tag, the rows element, where deserialize begins.
  qbxXmlStaxReaderNextTag(r);
  QBXDictionnary rdict;
  // If writing failed, the short circuit skips the reading, yet the reader is still released
  // below.
  ok = ok && x->staxDeserializer->init(nullptr, r, &rdict)->deserialize(FieldInterface(out, false), "rows", nullptr,
                                                                        Document) == 1;
  qbxXmlStaxReaderRelease(&r);
  return ok;
}

void roundTrip(benchmark::State& state, bool dom) {
  static Started started;
  int n = static_cast<int>(state.range(0));
  T type = recordArrayType();
  qbxtest::Var in(type.type()), out(type.type());
  fillRecords(in, n);
  // One untimed trip must succeed and give n rows. It also fills out, so the timed trips read into
  // an array that already has its rows.
  if (!(dom ? domRoundTrip(in, out) : staxRoundTrip(in, out)) ||
      FieldInterface(out, false).getDynamicArrayNbElements(1) != n) {
    state.SkipWithError("the round trip failed");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(dom ? domRoundTrip(in, out) : staxRoundTrip(in, out));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
void DomRoundTrip_ArrayOfRecord(benchmark::State& state) { roundTrip(state, true); }
void StaxRoundTrip_ArrayOfRecord(benchmark::State& state) { roundTrip(state, false); }

BENCHMARK(DomRoundTrip_ArrayOfRecord)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(StaxRoundTrip_ArrayOfRecord)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(DomSerializer_ArrayOfRecord)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(LibXml2_NewChild_ArrayOfRecord)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(DomSerializer_ArrayOfString)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(LibXml2_NewChild_ArrayOfString)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Reading

constexpr int kSide = 1000;

// The value of cell (i, j).
int cell(int i, int j) { return (i * 7 + j * 13) % 1000 - 500; }

// Cells are written row by row, which lets a dense item do without a position. A sparse one needs
// it, since the items left out make its index in the text useless.
std::string encodedDocument(bool sparse) {
  std::string s =
      "<a xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" SOAP-ENC:arrayType=\"xsd:int[1000,1000]\">";
  // A starting capacity, not a limit; the string grows past it when the items take more room.
  s.reserve(sparse ? 4000000 : 16000000);
  for (int i = 0; i < kSide; i++)
    for (int j = 0; j < kSide; j++) {
      // Keeps the cells whose i + j is a multiple of 10: row 0 has columns 0, 10, 20 and so on,
      // row 3 has 7, 17, 27. That is 100 cells in each row and 100000 in the document.
      if (sparse && (i + j) % 10 != 0) continue;
      if (sparse)
        s += "<item SOAP-ENC:position=\"[" + std::to_string(i) + "," + std::to_string(j) + "]\">";
      else
        s += "<item>";
      // Values run from -500 to 499: cell (2, 3) is (14 + 39) % 1000 - 500 = -447. Since 13 and
      // 1000 share no factor, a full row holds each value once and adds up to -500, so the dense
      // document sums to -500000.
      s += std::to_string(cell(i, j)) + "</item>";
    }
  return s + "</a>";
}

// The sum of the cells of the value read.
long long sumOf(Field* value) {
  FieldInterface a(value, false);
  long long sum = 0;
  for (int i = 0; i < a.getDynamicArrayNbElements(1); i++) {
    FieldInterface row = a.createArrayElement(i);
    // Each row is asked for its own length, so rows of different lengths are summed correctly.
    int n = row.getDynamicArrayNbElements(1);
    for (int j = 0; j < n; j++) {
      FieldInterface c = row.createArrayElement(j);
      // Null cells add nothing, which matches the reference: it adds only the items present in the
      // text. The text of getString is used before the handle is destroyed.
      if (!c.isNull()) sum += std::atoll(c.getString());
      c.destroy();
    }
    row.destroy();
  }
  return sum;
}

// Returns 1 or 0 for success, not a sum; readEncoded takes the sum from the value with sumOf,
// outside the timed loop.
long long domReadOnce(const std::string& text, Field* value) {
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);
  XMLDeserializer* d = XMLImplementation::GetInstance()->getXMLDeserializer(Encoded, nullptr);
  bool ok = false;
  try {
    ok = d->deserializeNode(nullptr, doc, "a", nullptr, xmlDocGetRootElement(doc), FieldInterface(value, false),
                            Document, false);
  } catch (XMLException* e) {
    // The exception is thrown as a pointer, so the handler must delete it. ok stays false, and the
    // document is freed on this path too.
    delete e;
  }
  xmlFreeDoc(doc);
  return ok ? 1 : 0;
}

// The reference: the same parse, then every item's number stored into a
// C array at its position (the running index, or SOAP-ENC:position).
long long libxml2ReadOnce(const std::string& text) {
  // Allocated and zeroed at the first call, then reused, so later calls don't pay for it. Cells of
  // an earlier document may remain, but the sum is built from the items alone.
  static std::vector<int> cells(static_cast<size_t>(kSide) * kSide);
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);
  long long sum = 0;
  size_t at = 0;
  // at advances for each child, even one that continue skips. It equals the item's index in a
  // dense document because encodedDocument puts no white space between items.
  for (xmlNodePtr c = xmlDocGetRootElement(doc)->children; c; c = c->next, ++at) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (xmlChar* p = xmlGetNsProp(c, X("position"), X("http://schemas.xmlsoap.org/soap/encoding/"))) {
      char* end = nullptr;
      // For "[12,38]" the first strtol starts after the bracket and stops at the comma with 12;
      // the second starts after the comma and gives 38, so at becomes 12 * 1000 + 38 = 12038.
      long i = std::strtol(reinterpret_cast<const char*>(p) + 1, &end, 10);
      long j = std::strtol(end + 1, nullptr, 10);
      at = static_cast<size_t>(i * kSide + j);
      xmlFree(p);
    }
    // The number is the text node below the item; an item without content counts as 0.
    int v = c->children && c->children->content
                ? static_cast<int>(std::strtol(reinterpret_cast<const char*>(c->children->content), nullptr, 10))
                : 0;
    // Guards the array against a position outside the 1000 x 1000 cells; a negative one turns into
    // a huge size_t and is refused as well.
    if (at < cells.size()) cells[at] = v;
    sum += v;
  }
  xmlFreeDoc(doc);
  return sum;
}

void readEncoded(benchmark::State& state, bool sparse) {
  static Started started;
  std::string text = encodedDocument(sparse);
  qbxtest::Var v(T::DynamicArray(T::DynamicArray(T::Int())));
  // The order matters: domReadOnce fills v, and only if it succeeded does sumOf read it.
  if (domReadOnce(text, v) != 1 || sumOf(v) != libxml2ReadOnce(text)) {
    state.SkipWithError("the values read differ");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(domReadOnce(text, v));
  // Counts the items present in the text: 1000000 dense, 100000 sparse.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide / (sparse ? 10 : 1));
}

void DomDeserializer_Encoded2D_Dense(benchmark::State& state) { readEncoded(state, false); }
void DomDeserializer_Encoded2D_Sparse(benchmark::State& state) { readEncoded(state, true); }

// Needs no Started: it calls only libxml2, and xmlReadMemory initializes the parser itself.
void LibXml2_ReadAndWalk_Dense(benchmark::State& state) {
  std::string text = encodedDocument(false);
  for (auto _ : state) benchmark::DoNotOptimize(libxml2ReadOnce(text));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide);
}
void LibXml2_ReadAndWalk_Sparse(benchmark::State& state) {
  std::string text = encodedDocument(true);
  for (auto _ : state) benchmark::DoNotOptimize(libxml2ReadOnce(text));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide / 10);
}

// A SOAP-encoded array whose n items are all references (href="#vI") to
// multi-reference values that follow the array as children of the wrapper
// element, each with its own id: the deserializer reading it beside
// libxml2 parsing it. The references are found through one walk of the
// document, so the time grows with n, not with its square.
std::string referencesDocument(int n) {
  std::string s =
      "<w xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><a SOAP-ENC:arrayType=\"xsd:int[" +
      std::to_string(n) + "]\">";
  // The items are empty, so their numbers can come only from the elements they refer to.
  for (int i = 0; i < n; i++) s += "<item href=\"#v" + std::to_string(i) + "\"/>";
  s += "</a>";
  // Item 1234 points to the element with id "v1234", which holds 1234 % 1000 = 234. These elements
  // come after the array, so each reference points forward.
  for (int i = 0; i < n; i++) s += "<v id=\"v" + std::to_string(i) + "\">" + std::to_string(i % 1000) + "</v>";
  return s + "</w>";
}

bool domReadReferences(const std::string& text, Field* value) {
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);
  XMLDeserializer* d = XMLImplementation::GetInstance()->getXMLDeserializer(Encoded, nullptr);
  bool ok = false;
  try {
    // The array is the first child of w because referencesDocument writes no white space before
    // it. The values it refers to lie outside this node, so the deserializer also needs doc to
    // reach them.
    xmlNodePtr a = xmlDocGetRootElement(doc)->children;
    ok = d->deserializeNode(nullptr, doc, "a", nullptr, a, FieldInterface(value, false), Document, false);
  } catch (XMLException* e) {
    delete e;
  }
  xmlFreeDoc(doc);
  return ok;
}

void DomDeserializer_EncodedReferences(benchmark::State& state) {
  static Started started;
  int n = static_cast<int>(state.range(0));
  std::string text = referencesDocument(n);
  qbxtest::Var v(T::DynamicArray(T::Int()));
  // Reading must succeed and give n elements before anything is timed.
  if (!domReadReferences(text, v) || FieldInterface(v, false).getDynamicArrayNbElements(1) != n) {
    state.SkipWithError("the references were not read");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(domReadReferences(text, v));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

void LibXml2_Read_EncodedReferences(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  std::string text = referencesDocument(n);
  // Parses and frees only, leaving the href attributes unresolved; what the deserializer takes
  // beyond this is the cost of finding the references and storing the numbers.
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}

// The two sizes lie a factor of 10 apart, so linear work shows as about ten times the time,
// quadratic work as about a hundred times.
BENCHMARK(DomDeserializer_EncodedReferences)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(LibXml2_Read_EncodedReferences)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(DomDeserializer_Encoded2D_Dense)->Unit(benchmark::kMillisecond);
BENCHMARK(LibXml2_ReadAndWalk_Dense)->Unit(benchmark::kMillisecond);
BENCHMARK(DomDeserializer_Encoded2D_Sparse)->Unit(benchmark::kMillisecond);
BENCHMARK(LibXml2_ReadAndWalk_Sparse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
