// StAX deserializer: each read is made from a document streamed through the
// StAX reader with the value's element followed by a sibling <after/>, and
// reported as "<result> @<where the reader stands>" with the value rendered
// ("null", texts, {record members}, [array items]) or "ERROR: <text>", so
// every table row also checks the reader positioning contract. Scalars,
// objects, the absent / xsi:type / nil matrices, empty elements, every
// record form with the ignoreUnknown* settings, arrays, lists, attribute
// wildcards, the hardening cases and round trips through the serializer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "CoreInterface.h"
#include "Dictionnary.h"
#include "QbxXmlStaxReader.h"
#include "QbxXmlStaxWriter.h"
#include "StaxDeserializer.h"
#include "StaxSerializer.h"
#include "XMLImplementation.h"
#include "android_log.h"
#include "myStack.h"
#include "recorders.h"
#include "typebuilder.h"
#include "../interface/domdocument_adapter.h"
#include "../xml_fixture.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;

namespace {

using F = FieldTypeInterface;

// Starts with a space because it is pasted directly after "<doc". It declares the xsi and xsd
// prefixes, which the row bodies can then use without declaring them.
const char kNs[] =
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";

// A document produced on demand by a generator, read through the stream
// interface: large inputs never exist in memory.
struct Source {
  // Text handed over but not yet read. Without a generator it is the whole document, set by the
  // test before reading starts.
  std::string pending;
  // Offset of the next unread byte in pending; it returns to 0 when pending is refilled.
  size_t at = 0;
  std::function<bool(std::string&)> more;  // appends text; false at the end
};

// The reader's input callback: copies at most length bytes and returns how many, 0 at the end.
// With 10 bytes pending, no generator and a length of 4, the calls return 4, 4, 2 and 0.
int sourceRead(void* c, char* buffer, int length) {
  auto* s = static_cast<Source*>(c);
  // A loop and not a single test, because a generator may return true without having added text.
  // Returning 0 in that case would look like the end of the document.
  while (s->at == s->pending.size()) {
    s->pending.clear();
    s->at = 0;
    if (!s->more || !s->more(s->pending)) return 0;
  }
  size_t n = std::min(static_cast<size_t>(length), s->pending.size() - s->at);
  std::memcpy(buffer, s->pending.data() + s->at, n);
  s->at += n;
  return static_cast<int>(n);
}
// There is nothing to close: the Source is a local variable of the test and outlives the reader.
int sourceClose(void*) { return 0; }

// The value as text: null, the value's text, {members} or [items].
std::string show(const FieldInterface& v) {
  F t = v.getTypeInterface();
  int code = t.getType();
  if (code == F::TYPE_RECORD) {
    std::string out = "{";
    for (int i = 0; i < t.getDimension(); i++) {
      // A member is reached through an interface of its own, which has to be destroyed after use;
      // the array branch does the same for its items.
      FieldInterface m = v.createRecordMember(i);
      out += (i ? "," : "") + show(m);
      m.destroy();
    }
    return out + "}";
  }
  if (code == F::TYPE_DYNAMIC_ARRAY || code == F::TYPE_STATIC_ARRAY) {
    // A dynamic array's size comes from the value, a static one's from its type. A static array of
    // three with one item read therefore shows as [1,null,null].
    int n = code == F::TYPE_DYNAMIC_ARRAY ? v.getDynamicArrayNbElements(1) : t.getArrayInterface().getNbElements(1);
    std::string out = "[";
    for (int i = 0; i < n; i++) {
      FieldInterface e = v.createArrayElement(i);
      out += (i ? "," : "") + show(e);
      e.destroy();
    }
    return out + "]";
  }
  // The content of an object is not rendered; tests that need it dump its document themselves.
  if (code == F::TYPE_OBJECT) return v.isNull() ? "null" : "object";
  // Comes after the record and array branches, so those are shown by their parts even when nothing
  // was read: a nil record with one member gives {null} and not null.
  if (v.isNull()) return "null";
  const char* s = v.getString();
  return s ? s : "?";
}

// Names the reader's position by event number: 1 is shown as a start tag, 15 as an end tag, 18 as
// EOD. Other events keep their number, so an unexpected position can be told from the failure
// text. The local name is fetched for the two tag events alone.
std::string where(QbxXmlStaxReader* r) {
  int e = qbxXmlStaxReaderGetEventType(r);
  auto name = [&] { return std::string(reinterpret_cast<const char*>(qbxXmlStaxReaderGetLocalName(r))); };
  if (e == 1) return "<" + name() + ">";
  if (e == 15) return "</" + name() + ">";
  if (e == 18) return "EOD";
  return "event " + std::to_string(e);
}

// What a row can change. ns, style and xop are passed to the deserializer; the four switches are
// copied to the XMLImplementation singleton by settings().
struct Options {
  const char* ns = nullptr;
  WSStyle style = Document;
  bool useType = false;
  bool ignoreElements = false;
  bool ignoreAttributes = false;
  bool emptyStrings = false;
  XOPInterface* xop = nullptr;
};

// Gives each test an interpreter environment with a DomDocument class and a fresh
// XMLImplementation. The path of a test is read(), which wraps the body, then readFrom(), which
// applies the options, positions the reader and turns result, position and value into one string.
class StaxDeserializerTest : public xmltest::XmlFixture {
 protected:
  void SetUp() override {
    xmltest::XmlFixture::SetUp();
    myStack_init();
    RunnerInterface::CreateAttributes();
    RunnerInterface::CreateGlobalFields();
    domtest::installDomDocument();
    qbxtest::RecordedCalls how;
    how.go = qbxtest::RecordedCalls::RunNatives;
    qbxtest::installInterpreterRecorder(how);
  }
  // Releasing the singleton drops switches and limits that a test changed, so the next test starts
  // from the defaults. The stack is emptied by its current depth, and the debug variable is
  // removed because the trace test sets it.
  void TearDown() override {
    qbxtest::uninstallRecorders();
    RunnerInterface::ResetFunctionCache();
    XMLImplementation::ReleaseSingleton();
    RunnerInterface::ReleaseGlobalFields();
    RunnerInterface::ReleaseAttributes();
    mystack_decrN(mystack_depth());
    unsetenv("QBXWSDEBUG");
    xmltest::XmlFixture::TearDown();
  }

  // Writes all four switches on every call, also those left at their default. The singleton is
  // shared by the rows of a test, so a switch not written would keep the value of the row before.
  XMLImplementation* settings(const Options& o) {
    XMLImplementation* x = XMLImplementation::GetInstance();
    x->useType = o.useType;
    x->ignoreUnknownElements = o.ignoreElements;
    x->ignoreUnknownAttributes = o.ignoreAttributes;
    x->supportEmptyStrings = o.emptyStrings;
    return x;
  }

  // Reads the value from the source, the reader first brought to the
  // first element inside the outer one (or onto the outer end when none);
  // "result @position value" or "ERROR: text".
  std::string readFrom(Source& source, Field* value, const char* name, const Options& o, bool toChild = true) {
    XMLImplementation* x = settings(o);
    QbxXmlStaxReader* r = qbxXmlStaxReaderCreate();
    EXPECT_EQ(qbxXmlStaxReaderFromStream(r, &source, nullptr, sourceRead, sourceClose), 1);
    // The first step reaches the outer element, the second its first child, which is normally the
    // element of the value. With an empty outer element the second step ends on its end tag.
    qbxXmlStaxReaderNextTag(r);
    if (toChild) qbxXmlStaxReaderNextTag(r);
    QBXDictionnary dict;
    StaxDeserializer* d = x->staxDeserializer->init(o.xop, r, &dict);
    FieldInterface v(value, false);
    int result = d->deserialize(v, name, o.ns, o.style);
    std::string out;
    // -1 is the failure result. 0 and 1 are both printed with position and value, because an
    // absent optional element gives 0 and still has to leave the reader in the right place.
    if (result == -1) {
      const char* e = d->getLastErrorDescription();
      out = std::string("ERROR: ") + (e ? e : "(none)");
    } else {
      out = std::to_string(result) + " @" + where(r) + " " + show(v);
    }
    qbxXmlStaxReaderRelease(&r);
    return out;
  }
  // Puts the body between the outer start tag and <after/>. A result "@<after>" thus proves that
  // the whole element was consumed and nothing beyond it; "@<w>" shows that an unmatched element
  // was left for the next reader.
  std::string read(Field* value, const std::string& body, const char* name, const Options& o = {}) {
    Source s;
    s.pending = std::string("<doc") + kNs + ">" + body + "<after/></doc>";
    return readFrom(s, value, name, o);
  }
};

// One case of a table: type, XML and the complete expected string. The body is a plain pointer, so
// text put together at run time must stay alive in a variable of the test while the rows are used.
struct Row {
  T type;
  const char* body;
  const char* expected;
  Options o = {};
};

// Goes on after a failing row and names it by its position, counted from 1, together with its
// body.
void runRows(StaxDeserializerTest* t, std::initializer_list<Row> rows,
             const std::function<std::string(const Row&)>& read) {
  (void)t;
  int line = 0;
  for (const Row& row : rows) {
    ++line;
    EXPECT_EQ(read(row), row.expected) << "row " << line << ": " << row.body;
  }
}

// A macro, so that the lambda is written inside the test and may call the fixture's protected
// read(). Each row gets a new variable, which keeps a value read earlier from passing for the
// result of a later row.
#define READ_ROWS(rows)                                  \
  runRows(this, rows, [&](const Row& row) {              \
    Var v(row.type);                                     \
    return read(v, row.body, "v", row.o);                \
  })

// ---------------------------------------------------------------------------
// Scalars, the shared steps, objects

TEST_F(StaxDeserializerTest, ScalarElementsAndEmptyForms) {
  Options urn;
  urn.ns = "urn:x";
  // With supportEmptyStrings an empty string element gives a text of length zero, seen as nothing
  // after the position, where the default gives null.
  Options empties;
  empties.emptyStrings = true;
  std::initializer_list<Row> rows = {
      {T::Int(), "<v>5</v>", "1 @<after> 5"},
      // <a></a> is <a/>: an INTEGER without content is 0, a STRING 1.
      {T::Int(), "<v/>", "0 @<after> null"},
      {T::Int(), "<v></v>", "0 @<after> null"},
      {T::String(), "<v/>", "1 @<after> null"},
      {T::String(), "<v></v>", "1 @<after> null"},
      {T::String(), "<v/>", "1 @<after> ", empties},
      {T::String(), "<v>a&amp;b</v>", "1 @<after> a&b"},
      {T::String(), "<v><![CDATA[<x>]]></v>", "1 @<after> <x>"},
      {T::Date(), "<v/>", "ERROR: XML Element 'v': conversion error"},
      {T::Int(), "<v>x</v>", "ERROR: XML Element 'v': conversion error"},
      // One text event only.
      {T::Int(), "<v>5<!--c--></v>", "ERROR: 'v': expected 'END_ELEMENT' event"},
      {T::Int(), "<v>5<w/></v>", "ERROR: 'v': expected 'END_ELEMENT' event"},
      {T::Int(), "<v><w/></v>", "ERROR: XML Element 'v': nextStax unexpected event"},
      // Absent elements.
      {T::Int(), "<w>5</w>", "ERROR: XML 'v': Element not found, got 'w' instead"},
      {T::Int().attr("xmloptional"), "<w>5</w>", "0 @<w> null"},
      {T::Int(), "<v xmlns=\"urn:x\">5</v>", "ERROR: XML 'v': Namespace doesn't match, got 'urn:x' instead"},
      {T::Int(), "<v>5</v>", "ERROR: XML 'v': Namespace doesn't match, got 'none' instead", urn},
      {T::Int(), "<v xmlns=\"urn:x\">5</v>", "1 @<after> 5", urn},
      {T::Int().attr("xmlname", "own").attr("xmlnamespace", "urn:o"), "<own xmlns=\"urn:o\">3</own>", "1 @<after> 3"},
      {T::String().attr("xsdmaxlength", "2"), "<v>abc</v>", "ERROR: XML Element 'v': facet constraint error"},
      {T::String().attr("xmlany"), "<v>x</v>", "ERROR: Primitive'v': Not implemented"},
      {T::Int().attr("xmlany"), "<v>x</v>", "ERROR: Unknown error"},
  };
  READ_ROWS(rows);
  // Reading at the end of the outer element.
  Var v(T::Int());
  // This document has no <after/>: the reader stands on </doc>, where there is no element to
  // compare names with, hence a message different from that of a wrong element.
  Source s;
  s.pending = "<doc></doc>";
  EXPECT_EQ(readFrom(s, v, "v", {}), "ERROR: XML 'v': Element event expected");
}

// Facets apply to every scalar form (element, attribute, base text) and
// only where the type has one: a type without facets reads its text as it
// is, white space kept.
TEST_F(StaxDeserializerTest, FacetsOfEachScalarForm) {
  // Collapse trims both ends and turns inner runs into one blank: "  a \t b  " becomes "a b".
  T collapse = T::String().attr("xsdwhitespace", "collapse");
  T shortText = T::String().attr("xsdmaxlength", "2");
  // Each attribute is checked by the facets of its own member: a is collapsed, b is limited to two
  // characters, and c, which has no facet, keeps " p  q " as written.
  T attrs = T::Record({{"a", T::String().attr("xmlattribute").attr("xsdwhitespace", "collapse")},
                       {"b", T::String().attr("xmlattribute").attr("xsdmaxlength", "2")},
                       {"c", T::String().attr("xmlattribute")}});
  // White space is handled before the length. "  a   b " has eight characters but collapses to "a
  // b", which has three and passes the limit of 3; "abcd" has four and fails.
  T base = T::Record({{"v", T::String().attr("xmlbase").attr("xsdwhitespace", "collapse").attr("xsdmaxlength", "3")}})
               .attr("xmlsimplecontent");
  std::initializer_list<Row> rows = {
      {collapse, "<v>  a \t b  </v>", "1 @<after> a b"},
      {T::String(), "<v> a  b </v>", "1 @<after>  a  b "},
      {shortText, "<v>ab</v>", "1 @<after> ab"},
      {shortText, "<v/>", "1 @<after> null"},
      {attrs, "<v a=\" x  y \" b=\"ok\" c=\" p  q \"/>", "1 @<after> {x y,ok, p  q }"},
      {attrs, "<v a=\"x\" b=\"long\" c=\"q\"/>", "ERROR: XML Attribute 'b': facet constraint error"},
      {base, "<v>  a   b </v>", "1 @<after> {a b}"},
      {base, "<v>abcd</v>", "ERROR: XML Text 'v': facet constraint error"},
  };
  READ_ROWS(rows);
}

TEST_F(StaxDeserializerTest, NilMatrix) {
  // The two older instance namespaces use an attribute called null where the current one has nil.
  // For these "1" is accepted and "true" is an error, while xsi:nil takes both.
  const char* x1999 = " xmlns:n=\"http://www.w3.org/1999/XMLSchema-instance\"";
  const char* x2000 = " xmlns:n=\"http://www.w3.org/2000/XMLSchema-instance\"";
  // Kept in named strings because the rows store the pointers from c_str().
  std::string null1999 = std::string("<v") + x1999 + " n:null=\"1\"/>";
  std::string null2000 = std::string("<v") + x2000 + " n:null=\"1\">9</v>";
  std::string null1999bad = std::string("<v") + x1999 + " n:null=\"true\"/>";
  T nillable = T::Int().attr("xmlnillable");
  std::initializer_list<Row> rows = {
      {nillable, "<v xsi:nil=\"true\"/>", "1 @<after> null"},
      {nillable, "<v xsi:nil=\"true\"></v>", "1 @<after> null"},
      // The content of a nil element is not read; the reader is past it.
      {nillable, "<v xsi:nil=\"1\">junk<w/>more</v>", "1 @<after> null"},
      {nillable, "<v xsi:nil=\"false\">3</v>", "1 @<after> 3"},
      {nillable, "<v xsi:nil=\"0\">3</v>", "1 @<after> 3"},
      {nillable, "<v xsi:nil=\"yes\">3</v>", "ERROR: Invalid xsi:nil value"},
      {nillable, null1999.c_str(), "1 @<after> null"},
      {nillable, null2000.c_str(), "1 @<after> null"},
      {nillable, null1999bad.c_str(), "ERROR: Invalid xsi:null value"},
      {T::Int(), "<v xsi:nil=\"true\"/>", "ERROR: Element 'v': nil not allowed"},
      {T::Int().attr("xmloptional"), "<v xsi:nil=\"true\"/>", "ERROR: Element 'v': nil not allowed"},
  };
  READ_ROWS(rows);
  // Default of the nil rule: members of a record with xmlelementnillable
  // (unless optional); in RPC style every member of the outermost record.
  struct Case {
    T type;
    // RPC makes the outer record's own members nillable without an attribute: the same body gives
    // {null} in RPC and an error in Document style. One level deeper, j inside in, the nil is
    // refused in RPC as well.
    WSStyle style;
    const char* ns;
    const char* body;
    const char* expected;
  } cases[] = {
      {T::Record({{"i", T::Int()}}).attr("xmlelementnillable"), Document, nullptr, "<r><i xsi:nil=\"true\"/></r>",
       "1 @<after> {null}"},
      {T::Record({{"i", T::Int().attr("xmloptional")}}).attr("xmlelementnillable"), Document, nullptr,
       "<r><i xsi:nil=\"true\"/></r>", "ERROR: Element 'i': nil not allowed"},
      {T::Record({{"i", T::Int()}}), Document, nullptr, "<r><i xsi:nil=\"true\"/></r>", "ERROR: Element 'i': nil not allowed"},
      {T::Record({{"i", T::Int()}}), RPC, nullptr, "<r><i xsi:nil=\"true\"/></r>", "1 @<after> {null}"},
      // RPC: members without namespace at depth 1 only.
      {T::Record({{"i", T::Int()}}), RPC, "urn:r", "<r xmlns=\"urn:r\"><i xmlns=\"\">4</i></r>", "1 @<after> {4}"},
      {T::Record({{"in", T::Record({{"j", T::Int()}})}}), RPC, nullptr, "<r><in><j xsi:nil=\"true\"/></in></r>",
       "ERROR: Element 'j': nil not allowed"},
      {T::Object("xml.DomDocument").attr("xmlnillable"), Document, nullptr, "<zzz xsi:nil=\"true\"/>", "1 @<after> null"},
      {T::Object("xml.DomDocument"), Document, nullptr, "<r xsi:nil=\"true\"/>", "ERROR: object 'r': nil not allowed"},
      {T::DynamicArray(T::Int()), Document, nullptr, "<r xsi:nil=\"true\"/>", "ERROR: Array 'r': nil not allowed"},
      {T::Record({{"i", T::Int()}}), Document, nullptr, "<r xsi:nil=\"true\"/>", "ERROR: Sequence 'r': nil not allowed"},
  };
  // The body with <zzz> is read under the name "r" and still succeeds: for a nillable object the
  // nil is accepted although the element's name does not match. Without the attribute, nil is
  // refused for objects, arrays and records alike, each with its own wording.
  for (const Case& c : cases) {
    Var v(c.type);
    Options o;
    o.style = c.style;
    // Applies to the outer element. The RPC case with urn:r has to reset the namespace on its
    // member with xmlns="", since the member is looked for without one.
    o.ns = c.ns;
    EXPECT_EQ(read(v, c.body, "r", o), c.expected) << c.body;
  }
}

TEST_F(StaxDeserializerTest, XsiTypeMatrix) {
  // With useType on, an xsi:type that is present must be the expected one, so q:int fails; with it
  // off the same body is read. A prefix bound to nothing is an error in either case.
  Options on;
  on.useType = true;
  // The two lengths stand on either side of the limit: 63 characters are the most that still
  // resolve, 100 are well beyond.
  std::string longPrefix(100, 'p'), edgePrefix(63, 'q');
  std::string longBody = "<v xmlns:" + longPrefix + "=\"http://www.w3.org/2001/XMLSchema\" xsi:type=\"" + longPrefix +
                         ":int\">1</v>";
  std::string edgeBody = "<v xmlns:" + edgePrefix + "=\"http://www.w3.org/2001/XMLSchema\" xsi:type=\"" + edgePrefix +
                         ":int\">1</v>";
  // xmltype demands its type even with useType off, so an element without xsi:type is an error.
  // The xstypename of the next type is weaker: a missing xsi:type passes, and a wrong one is
  // refused here with useType on.
  T typed = T::String().attr("xmltype", "T").attr("xmltypenamespace", "urn:t");
  T xs = T::String().attr("xstypename", "S").attr("xstypenamespace", "urn:s");
  std::initializer_list<Row> rows = {
      {T::Int(), "<v xsi:type=\"xsd:int\">3</v>", "1 @<after> 3"},
      {T::Int(), "<v xsi:type=\"xsd:int\">3</v>", "1 @<after> 3", on},
      {T::Int(), "<v xmlns:q=\"urn:q\" xsi:type=\"q:int\">3</v>", "ERROR: Element 'v': bad xsi:type value", on},
      {T::Int(), "<v xmlns:q=\"urn:q\" xsi:type=\"q:int\">3</v>", "1 @<after> 3"},
      {T::Int(), "<v xsi:type=\"int\">3</v>", "ERROR: Element 'v': bad xsi:type value", on},
      {T::Int(), "<v xsi:type=\"nope:int\">3</v>", "ERROR: No matching namespace found"},
      // A prefix of 64 bytes or more is taken as unbound.
      {T::Int(), longBody.c_str(), "ERROR: No matching namespace found"},
      {T::Int(), edgeBody.c_str(), "1 @<after> 1", on},
      {typed, "<v>x</v>", "ERROR: Element 'v': bad xsi:type value"},
      {typed, "<v xmlns:t=\"urn:t\" xsi:type=\"t:T\">x</v>", "1 @<after> x"},
      {typed, "<v xmlns:t=\"urn:t\" xsi:type=\"t:U\">x</v>", "ERROR: Element 'v': bad xsi:type value"},
      {xs, "<v xmlns:s=\"urn:s\" xsi:type=\"s:S\">x</v>", "1 @<after> x", on},
      {xs, "<v>x</v>", "1 @<after> x", on},
      {xs, "<v xsi:type=\"xsd:string\">x</v>", "ERROR: Element 'v': bad xsi:type value", on},
      {T::Record({{"i", T::Int()}}), "<v xsi:type=\"xsd:int\"><i>1</i></v>", "ERROR: Sequence 'v': bad xsi:type value",
       on},
      {T::DynamicArray(T::Int()), "<v xsi:type=\"xsd:int\"/>", "ERROR: Array 'v': bad xsi:type value", on},
      // Polymorphic reads: the text is read as the named XSD type.
      {T::String(), "<v xsi:type=\"xsd:int\">0042</v>", "1 @<after> 42"},
      {T::String(), "<v xsi:type=\"xsd:int\">abc</v>", "ERROR: XML Element 'v' polymorphic deserialization failed"},
  };
  READ_ROWS(rows);
}

TEST_F(StaxDeserializerTest, AttributesAndErrorText) {
  // Three kinds of attribute member: required, optional and in a namespace. An unqualified c does
  // not satisfy the member c of urn:c, so c="3" is reported as not found.
  T rec = T::Record({{"a", T::Int().attr("xmlattribute")},
                     {"b", T::String().attr("xmlattribute").attr("xmloptional")},
                     {"c", T::Int().attr("xmlattribute").attr("xmlnamespace", "urn:c")}});
  std::initializer_list<Row> rows = {
      {rec, "<v a=\"1\" b=\"x\" xmlns:c=\"urn:c\" c:c=\"3\"/>", "1 @<after> {1,x,3}"},
      {rec, "<v a=\"1\" xmlns:c=\"urn:c\" c:c=\"3\"></v>", "1 @<after> {1,null,3}"},
      {rec, "<v b=\"x\"/>", "ERROR: XML Attribute 'a': Attribute not found"},
      {rec, "<v a=\"z\"/>", "ERROR: XML Attribute 'a': conversion error"},
      {rec, "<v a=\"1\" c=\"3\"/>", "ERROR: XML Attribute 'c': Attribute not found"},
  };
  READ_ROWS(rows);
  // Only the format's "%s" are replaced: one in an argument stays as it is.
  Var i(T::Int());
  EXPECT_EQ(read(i, "<w/>", "x%sy%d"), "ERROR: XML 'x%sy%d': Element not found, got 'w' instead");
  // A DICTIONARY is refused.
  Var d(T::Dictionary(T::Int()));
  EXPECT_EQ(read(d, "<v/>", "v"), "ERROR: Dictionary 'v' deserialization is not supported");
}

TEST_F(StaxDeserializerTest, Objects) {
  T plain = T::Object("xml.DomDocument");
  // Dumps the document held by the object, so that the copied tree can be compared as text. The
  // cast relies on the DomDocument class installed in SetUp(), whose objects are of that struct.
  auto root = [](Var& v) {
    FieldInterface f(v, false);
    MyObject* o = f.getObject("xml.DomDocument");
    if (!o) return std::string("none");
    xmlDocPtr doc = reinterpret_cast<domtest::DomDocumentObject*>(o)->document;
    xmlBufferPtr b = xmlBufferCreate();
    // Level and format are 0, so no indentation is added and the dump shows exactly the nodes that
    // were copied.
    xmlNodeDump(b, doc, xmlDocGetRootElement(doc), 0, 0);
    std::string s(reinterpret_cast<const char*>(xmlBufferContent(b)));
    xmlBufferFree(b);
    return s;
  };
  Options x;
  x.ns = "urn:x";
  Var a(plain);
  // Declaration, attribute, nested element and comment must all survive the copy, not just
  // elements and text.
  EXPECT_EQ(read(a, "<a xmlns=\"urn:x\" k=\"1\"><c>t<d/></c><!--n--></a>", "a", x), "1 @<after> object");
  EXPECT_EQ(root(a), "<a xmlns=\"urn:x\" k=\"1\"><c>t<d/></c><!--n--></a>");
  Var e(plain);
  EXPECT_EQ(read(e, "<a></a>", "a"), "1 @<after> object");
  EXPECT_EQ(root(e), "<a/>");
  Var b(plain);
  EXPECT_EQ(read(b, "<b/>", "a"), "ERROR: Object 'a': unexpected XML node");
  // An optional object that meets another element gives 0 and leaves the reader on <b>; the
  // required one before it fails on the same body.
  Var o(plain.attr("xmloptional"));
  EXPECT_EQ(read(o, "<b/>", "a"), "0 @<b> null");
  // With xmlany the element's name is free, so q is read under the name "o", but its namespace
  // must be the given one. An element in no namespace is refused too and reported as 'null'.
  T any = T::Object("xml.DomDocument").attr("xmlany").attr("xmlnamespace", "urn:y");
  Var y(any);
  EXPECT_EQ(read(y, "<q xmlns=\"urn:z\"/>", "o"), "ERROR: Object 'o': wrong XML namespace 'urn:z'");
  Var z(any);
  EXPECT_EQ(read(z, "<q xmlns=\"urn:y\">t</q>", "o"), "1 @<after> object");
  EXPECT_EQ(root(z), "<q xmlns=\"urn:y\">t</q>");
  Var n(any);
  EXPECT_EQ(read(n, "<q/>", "o"), "ERROR: Object 'o': wrong XML namespace 'null'");
}

TEST_F(StaxDeserializerTest, AttachmentsAndTrace) {
  XMLImplementation* x = XMLImplementation::GetInstance();
  // The table that collects the includes: a read that meets an xop:Include adds a row with its
  // content id.
  Var table(T::DynamicArray(T::Record({{"cid", T::String()}, {"data", T::Byte()}, {"file", T::String()}})));
  ASSERT_TRUE(x->setXOPTable(FieldInterface(table, false)));
  Options xop;
  // The singleton itself serves as the attachment interface that read() hands to the deserializer.
  xop.xop = x;
  const std::string inc = " xmlns:xop=\"http://www.w3.org/2004/08/xop/include\"";
  T bytes = T::Record({{"b", T::Byte()}});
  // A swaRef is text that must start with "cid:". The test is case-sensitive: "CID:x" is refused
  // like "urn:x".
  T swaRef = T::Record({{"s", T::String().attr("xmloptimizedcontent", "swaRef")}});
  struct Case {
    T type;
    std::string body;
    const char* expected;
  } cases[] = {
      {bytes, "<v><b><xop:Include" + inc + " href=\"cid:a%40h\"/></b></v>", "1 @<after> {}"},
      {bytes, "<v><b><xop:Include" + inc + " href=\"cid:c%40h\"></xop:Include></b></v>", "1 @<after> {}"},
      {bytes, "<v><b><Include href=\"cid:a\"/></b></v>", "ERROR: XML Element 'b': XOP node not found"},
      {bytes, "<v><b><xop:Include" + inc + " xop:href=\"cid:a\"/></b></v>",
       "ERROR: XML Element 'b': XOP not href attribute found"},
      {bytes, "<v><b><xop:Include" + inc + " href=\"urn:a\"/></b></v>", "ERROR: XML Element 'b': XOP href malformed"},
      {bytes, "<v><b><xop:Include" + inc + " href=\"cid:a\"/>tail</b></v>", "ERROR: 'b': expected 'END_ELEMENT' event"},
      {swaRef, "<v><s>urn:x</s></v>", "ERROR: XML Element 's': swaRef has an invalid cid value"},
      {swaRef, "<v><s>CID:x</s></v>", "ERROR: XML Element 's': swaRef has an invalid cid value"},
  };
  for (const Case& c : cases) {
    Var v(c.type);
    std::string out = read(v, c.body, "v", xop);
    // The BYTE's text is not shown: only where the reader ends.
    EXPECT_EQ(out.rfind("ERROR", 0) == 0 ? out : out.substr(0, out.find(' ', 3)) + " {}", c.expected) << c.body;
  }
  // Each include recorded its content id for the attachment reader (the
  // one followed by a text too: what was stored before a failure stays).
  ASSERT_EQ(FieldInterface(table, false).getDynamicArrayNbElements(1), 3);
  // The second row, counted from 0, belongs to href="cid:c%40h". The stored id has lost the
  // scheme, has %40 decoded to @ and is set in angle brackets.
  Field row = table.element(1);
  FieldInterface cid = FieldInterface(&row, false).createRecordMember(0);
  EXPECT_STREQ(cid.getString(), "<c@h>");
  cid.destroy();
  // Takes the table away from the singleton while both still exist; the singleton is released
  // right after.
  ASSERT_TRUE(x->setXOPTable(FieldInterface::Null));

  // At debug level 1 a failure logs the trace down to the failing item.
  XMLImplementation::ReleaseSingleton();
  // Set after the old instance is gone and before read() asks for a new one, so that the new
  // instance is created with the variable in place.
  setenv("QBXWSDEBUG", "1", 1);
  qbx_androidlog_capture(1);
  qbx_androidlog_clear();
  // The failure lies in the second item of a list inside a record, so the trace has to pass
  // through record, array and scalar to reach it.
  T rec = T::Record({{"list", T::DynamicArray(T::Record({{"n", T::Int()}}))}});
  Var v(rec);
  EXPECT_EQ(read(v, "<v><list><element><n>1</n></element><element><n>x</n></element></list></v>", "v"),
            "ERROR: XML Element 'n': conversion error");
  std::string log = qbx_androidlog_captured();
  for (const char* part : {"DESERIALIZER ERROR", "XML Element 'n': conversion error", "PRIMITIVE", "ARRAY", "RECORD"})
    EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
  qbx_androidlog_capture(0);
}

TEST_F(StaxDeserializerTest, FromADomNode) {
  // xml.Serializer reads a variable from a DOM node: the reader walks the
  // document from that node; an element without children is empty there.
  xmlDocPtr doc = parse(std::string("<doc") + kNs +
                        "><skip/><r a=\"1\"><s></s><i>2</i><l><element>3</element></l><c xsi:nil=\"true\"></c>"
                        "<o k=\"v\"><p/></o></r><after/></doc>");
  ASSERT_NE(doc, nullptr);
  // The second child of the outer element. <skip/> before it shows that reading begins at the
  // given node and not at the start of the document; the lack of white space makes next an
  // element.
  xmlNodePtr r = xmlDocGetRootElement(doc)->children->next;
  // One member for each form: attribute, empty string, scalar, array, nil record and object copy.
  // In the expected text the empty string is null, and the nil record shows its one member as
  // null.
  T type = T::Record({{"a", T::Int().attr("xmlattribute")},
                      {"s", T::String()},
                      {"i", T::Int()},
                      {"l", T::DynamicArray(T::Int())},
                      {"c", T::Record({{"z", T::Int()}}).attr("xmlnillable")},
                      {"o", T::Object("xml.DomDocument")}});
  Var v(type);
  XMLImplementation* x = settings({});
  QbxXmlStaxReader* reader = qbxXmlStaxReaderCreate();
  // No stepping is needed here, unlike in readFrom(): the reader made from a node can be passed to
  // deserialize() as it is.
  ASSERT_EQ(qbxXmlStaxReaderFromNode(reader, r), 1);
  QBXDictionnary dict;
  StaxDeserializer* d = x->staxDeserializer->init(nullptr, reader, &dict);
  EXPECT_EQ(d->deserialize(FieldInterface(v, false), "r", nullptr, Document), 1);
  // The reader is not confined to the subtree: after the value it stands on the sibling that
  // follows the node.
  EXPECT_EQ(where(reader), "<after>");
  EXPECT_EQ(show(FieldInterface(v, false)), "{1,null,2,[3],{null},object}");
  // The reader goes first, because it walks the nodes of the document released next.
  qbxXmlStaxReaderRelease(&reader);
  qbxXmlDocRelease(doc);
}

// ---------------------------------------------------------------------------
// Records

Options ignoring(bool elements, bool attributes = false) {
  Options o;
  o.ignoreElements = elements;
  o.ignoreAttributes = attributes;
  return o;
}

TEST_F(StaxDeserializerTest, SequencesAndComplexTypes) {
  Options on = ignoring(true);
  // With ignoreUnknownElements an element that no remaining member claims is skipped with its
  // content: <x><y/></x> between a and b, and <z/> before the end tag. Without it the first
  // leftover element makes the end check fail.
  T seq = T::Record({{"a", T::Int()}, {"b", T::Int().attr("xmloptional")}});
  // Both members can be missing, but they show it differently: the optional scalar is null and the
  // list is empty.
  T opt = T::Record({{"a", T::Int().attr("xmloptional")}, {"l", T::DynamicArray(T::Int()).attr("xmllist")}});
  T ct = T::Record({{"a", T::Int()}, {"c", T::Record({{"z", T::Int()}}).attr("xscomplextype")}});
  // A nested group has no element of its own. <p> stands directly in <v> beside <e>, yet its value
  // lands one level down: {{3},4}.
  T nested = T::Record({{"n", T::Record({{"p", T::Int()}}).attr("xmlsequence", "nested")}, {"e", T::Int()}});
  std::initializer_list<Row> rows = {
      {seq, "<v><a>1</a><b>2</b></v>", "1 @<after> {1,2}"},
      {seq, "<v>\n  <a>1</a>\n</v>", "1 @<after> {1,null}"},
      // b before a: b is claimed by a member from a on, so never skipped.
      {seq, "<v><b>2</b><a>1</a></v>", "ERROR: XML 'a': Element not found, got 'b' instead"},
      {seq, "<v><b>2</b><a>1</a></v>", "ERROR: XML 'a': Element not found, got 'b' instead", on},
      {seq, "<v><a>1</a><x/><b>2</b></v>", "ERROR: 'v': expected 'END_ELEMENT' event"},
      {seq, "<v><a>1</a><x><y/></x><b>2</b><z/></v>", "1 @<after> {1,2}", on},
      // A required member that only unknown elements stand for is missing.
      {seq, "<v><x/></v>", "ERROR: XML 'a': Element event expected", on},
      {seq, "<v>text</v>", "ERROR: XML 'a': Element event expected"},
      // Empty elements: members are read after the element, lists are
      // empty; the sibling is not skipped even when unknown.
      {opt, "<v/>", "1 @<after> {null,[]}"},
      {opt, "<v></v>", "1 @<after> {null,[]}"},
      {opt, "<v></v>", "1 @<after> {null,[]}", on},
      {seq, "<v/>", "ERROR: XML 'a': Element not found, got 'after' instead"},
      // The element of a complexType member or of a nested group member is
      // claimed, not skipped.
      {ct, "<v><a>1</a><c><z>2</z></c></v>", "1 @<after> {1,{2}}", on},
      {nested, "<v><q/><p>3</p><e>4</e></v>", "1 @<after> {{3},4}", on},
      {T::Record({{"a", T::Int()}}).attr("xscomplextype"), "<v><x/><a>1</a></v>", "1 @<after> {1}", on},
      {T::Record({{"a", T::Int().attr("xmloptional")}}).attr("xscomplextype"), "<v><x/></v>", "1 @<after> {null}", on},
      // A base member makes any form but simpleContent unsupported.
      {T::Record({{"s", T::String().attr("xmlbase")}}).attr("xscomplextype"), "<v>t</v>",
       "ERROR: Unsupported XML feature"},
      {T::Record({{"a", T::Int()}}).attr("w3cendpointreference"), "<v/>", "ERROR: Unsupported XML feature"},
  };
  READ_ROWS(rows);
}

TEST_F(StaxDeserializerTest, UnknownAttributes) {
  Options off, on = ignoring(false, true);
  // The same record is tried as sequence, complexType and all, to show that each form has its own
  // check and its own message for the surplus attribute z.
  T e = T::Record({{"e", T::Int()}});
  // The check goes by number and not by name. With the optional a missing, the one attribute z
  // does not exceed the one that was expected, so it passes even when unknown attributes are
  // refused.
  T optAttr = T::Record({{"a", T::Int().attr("xmlattribute").attr("xmloptional")}, {"e", T::Int()}});
  T sc = T::Record({{"b", T::String().attr("xmlbase")}, {"u", T::String().attr("xmlattribute").attr("xmloptional")}})
             .attr("xmlsimplecontent");
  struct Case {
    T type;
    const char* body;
    const char* refused;  // with ignoreUnknownAttributes off
    const char* accepted;  // with it on
  } cases[] = {
      {e, "<v z=\"1\"><e>1</e></v>", "ERROR: Sequence 'v': found more attributes than expected", "1 @<after> {1}"},
      {e.attr("xscomplextype"), "<v z=\"1\"><e>1</e></v>", "ERROR: 'v': more attribute than expected",
       "1 @<after> {1}"},
      {e.attr("xmlall"), "<v z=\"1\"><e>1</e></v>", "ERROR: All 'v': found more attributes than expected",
       "1 @<after> {1}"},
      {T::Record({{"k", T::Int().attr("xmlselector")}, {"e", T::Int()}}).attr("xmlchoice"), "<v z=\"1\"><e>1</e></v>",
       "ERROR: Choice 'v': found more attributes than expected", "1 @<after> {2,1}"},
      // An absent optional attribute member lowers the count, except in
      // simpleContent.
      {optAttr, "<v z=\"1\"><e>1</e></v>", "1 @<after> {null,1}", "1 @<after> {null,1}"},
      {sc, "<v z=\"1\">t</v>", "ERROR: SimpleContent 'v': found more attributes than expected", "1 @<after> {t,null}"},
      // Schema-instance attributes are not counted.
      {e, "<v xsi:nil=\"false\"><e>1</e></v>", "1 @<after> {1}", "1 @<after> {1}"},
  };
  for (const Case& c : cases) {
    // Two variables, since each body is read twice: once with unknown attributes refused and once
    // with them ignored.
    Var a(c.type), b(c.type);
    EXPECT_EQ(read(a, c.body, "v", off), c.refused) << c.body;
    EXPECT_EQ(read(b, c.body, "v", on), c.accepted) << c.body;
  }
}

TEST_F(StaxDeserializerTest, AllAndSimpleContent) {
  Options on = ignoring(true), empties;
  empties.emptyStrings = true;
  // The elements may come in any order, but values are shown in the order of the members: <a>2,
  // <c>3, <b>1 gives {1,2,3} for b, a, c. A missing optional member is null, a missing required
  // one is an error.
  T all = T::Record({{"b", T::Int()}, {"a", T::Int()}, {"c", T::Int().attr("xmloptional")}}).attr("xmlall");
  T allOpt = T::Record({{"a", T::Int().attr("xmloptional")}, {"b", T::Int().attr("xmloptional")}}).attr("xmlall");
  // The text goes to the base member and the attribute to its own. An empty element gives the
  // result 0 and not 1, although the attribute has been read: {null,kg}.
  T sc = T::Record({{"v", T::String().attr("xmlbase")}, {"u", T::String().attr("xmlattribute")}})
             .attr("xmlsimplecontent");
  // An empty element has no number to offer for an INTEGER base, so it is an error, where a STRING
  // base is left null.
  T scInt = T::Record({{"v", T::Int().attr("xmlbase")}}).attr("xmlsimplecontent");
  std::initializer_list<Row> rows = {
      {all, "<v><a>2</a><c>3</c><b>1</b></v>", "1 @<after> {1,2,3}"},
      {all, "<v><a>2</a></v>", "ERROR: All 'v': element is missing"},
      {all, "<v><a>2</a><x/><b>1</b></v>", "ERROR: 'v': expected 'END_ELEMENT' event"},
      {all, "<v><a>2</a><x/><b>1</b></v>", "1 @<after> {1,2,null}", on},
      {allOpt, "<v/>", "1 @<after> {null,null}"},
      {allOpt, "<v></v>", "1 @<after> {null,null}"},
      {sc, "<v u=\"kg\">ab</v>", "1 @<after> {ab,kg}"},
      {sc, "<v u=\"kg\"/>", "0 @<after> {null,kg}"},
      {sc, "<v u=\"kg\"></v>", "0 @<after> {,kg}", empties},
      {sc, "<v u=\"kg\"><x/></v>", "ERROR: 'v': expected 'START_ELEMENT' event"},
      {sc, "<v u=\"kg\">a<x/></v>", "ERROR: 'v': expected 'END_ELEMENT' event"},
      {sc, "<v>ab</v>", "ERROR: XML Attribute 'u': Attribute not found"},
      {scInt, "<v>12</v>", "1 @<after> {12}"},
      {scInt, "<v/>", "ERROR: XML Base : Base not found"},
  };
  READ_ROWS(rows);
}

TEST_F(StaxDeserializerTest, Choices) {
  Options on = ignoring(true);
  // The selector receives the number of the member that was read, counted from 1 and including the
  // selector itself: x is 2 and y is 3. The members not chosen stay null.
  T choice = T::Record({{"k", T::Smallint().attr("xmlselector")}, {"x", T::Int()}, {"y", T::String()}})
                 .attr("xmlchoice");
  // If no element is there, a choice with an optional member still succeeds by selecting that
  // member: 3 with a null value. Without such a member an empty element is an error.
  T withOptional = T::Record({{"k", T::Int().attr("xmlselector")}, {"x", T::Int()}, {"y", T::Int().attr("xmloptional")}})
                       .attr("xmlchoice");
  // An inherited choice has no child elements to look at: the xsi:type of <v> picks the member,
  // and the content of <v> is its value. T1 gives selector 2, T2 gives 3, and a nil element sets
  // the selector to 0.
  T inherited = T::Record({{"k", T::Int().attr("xmlselector")},
                           {"m1", T::Int().attr("xmltype", "T1").attr("xmltypenamespace", "urn:t")},
                           {"m2", T::String().attr("xmltype", "T2").attr("xmltypenamespace", "urn:t")}})
                    .attr("xmlchoice", "inherited");
  // The chosen element stands directly in the outer record, after <x>. For <b>4</b> the inner
  // record becomes {3,null,4}, with the selector counted within the inner record.
  T nestedChoice = T::Record(
      {{"x", T::Int()},
       {"ch", T::Record({{"k", T::Int().attr("xmlselector")}, {"a", T::Int()}, {"b", T::Int()}}).attr("xmlchoice", "nested")}});
  T nestedAll = T::Record({{"n", T::Record({{"a", T::Int()}, {"b", T::Int()}}).attr("xmlall", "nested")}});
  // Either member may be missing but not both: a nested sequence that found none of its members is
  // reported as failed, since it has no element to show that it was there.
  T nestedSeq = T::Record(
      {{"x", T::Int()},
       {"n", T::Record({{"p", T::Int().attr("xmloptional")}, {"q", T::Int().attr("xmloptional")}}).attr("xmlsequence", "nested")}});
  std::initializer_list<Row> rows = {
      {choice, "<v><y>s</y></v>", "1 @<after> {3,null,s}"},
      {choice, "<v><x>4</x></v>", "1 @<after> {2,4,null}"},
      {choice, "<v/>", "ERROR: Choice 'v': No matching Element found"},
      {choice, "<v> text </v>", "ERROR: 'v': expected 'START_ELEMENT' event"},
      {choice, "<v><z/><y>s</y></v>", "1 @<after> {3,null,s}", on},
      {choice, "<v><z/></v>", "ERROR: Choice 'v': No matching Element found", on},
      {withOptional, "<v/>", "1 @<after> {3,null,null}"},
      {withOptional, "<v></v>", "1 @<after> {3,null,null}"},
      {choice.attr("xmloptional"), "<v/>", "0 @<after> {null,null,null}"},
      {T::Record({{"x", T::Int()}}).attr("xmlchoice"), "<v><x>1</x></v>", "ERROR: Choice 'v': Choice has no selector"},
      {inherited, "<v xmlns:t=\"urn:t\" xsi:type=\"t:T2\">s</v>", "1 @<after> {3,null,s}"},
      {inherited, "<v xmlns:t=\"urn:t\" xsi:type=\"t:T1\">5</v>", "1 @<after> {2,5,null}"},
      {inherited, "<v xmlns:t=\"urn:t\" xsi:type=\"t:T9\">5</v>", "ERROR: Inherited Choice 'v': No matching Element found"},
      {inherited.attr("xmlnillable"), "<v xsi:nil=\"true\"/>", "1 @<after> {0,null,null}"},
      {inherited.attr("xmlnillable"), "<v xsi:nil=\"true\"> </v>", "1 @<after> {0,null,null}"},
      // With ignoreUnknownElements: an inherited choice goes on to the next
      // sibling after a pass that matched nothing; a nested choice skips an
      // element no member claims and tries the member again.
      {inherited, "<v xmlns:t=\"urn:t\" xsi:type=\"t:T9\">5</v><v xmlns:t=\"urn:t\" xsi:type=\"t:T1\">6</v>",
       "1 @<after> {2,6,null}", on},
      {nestedChoice, "<v><x>1</x><zz/><b>4</b></v>", "1 @<after> {1,{3,null,4}}", on},
      {nestedChoice, "<v><x>1</x><b>4</b></v>", "1 @<after> {1,{3,null,4}}"},
      {nestedChoice, "<v><x>1</x><c>4</c></v>", "ERROR: Nested Choice 'ch': No matching Element found"},
      {nestedAll, "<v><b>2</b><a>1</a></v>", "1 @<after> {{1,2}}"},
      {nestedAll, "<v><b>2</b></v>", "ERROR: Nested All 'n': element is missing"},
      {nestedSeq, "<v><x>1</x><q>2</q></v>", "1 @<after> {1,{null,2}}"},
      {nestedSeq, "<v><x>1</x></v>", "ERROR: Nested Sequence 'n' deserialization failed, all members are optionals"},
  };
  READ_ROWS(rows);
}

// ---------------------------------------------------------------------------
// Arrays, lists, attribute wildcards

TEST_F(StaxDeserializerTest, WrappedArrays) {
  Options on = ignoring(true);
  // Items without a name of their own are looked for as <element>. The item type is required, so
  // an array without items is an error.
  T ints = T::DynamicArray(T::Int());
  // An optional item type is what allows an empty array, for <v/> as for <v></v>.
  T optItems = T::DynamicArray(T::Int().attr("xmloptional"));
  // Name and namespace come from the item type. Both must match: <i> without a namespace is not
  // taken as an item and makes the end check fail.
  T named = T::DynamicArray(T::Int().attr("xmlname", "i").attr("xmlnamespace", "urn:i"));
  T nils = T::DynamicArray(T::Int().attr("xmlelementnillable"));
  // The items have no wrapper element; a new item starts when the current group can take no more.
  // <p>1, <q>2, <p>3 therefore makes {1,2} and {3,null}.
  T group = T::DynamicArray(
      T::Record({{"p", T::Int()}, {"q", T::Int().attr("xmloptional")}}).attr("xmlsequence", "nested"));
  std::initializer_list<Row> rows = {
      {ints, "<v><element>1</element><element>2</element></v>", "1 @<after> [1,2]"},
      // A static array keeps its size: extra items are dropped.
      {T::Array(3, T::Int()), "<v><element>1</element><element>2</element><element>3</element><element>4</element>"
                             "<element>5</element></v>",
       "1 @<after> [1,2,3]"},
      {T::Array(3, T::Int()), "<v><element>1</element></v>", "1 @<after> [1,null,null]"},
      {ints, "<v/>", "ERROR: Array 'v': Array cannot be empty"},
      {optItems, "<v/>", "1 @<after> []"},
      {optItems, "<v></v>", "1 @<after> []"},
      {ints, "<v><x/></v>", "ERROR: 'v': expected 'END_ELEMENT' event"},
      {ints, "<v><x/></v>", "ERROR: Array 'v': Element not found", on},
      {optItems, "<v><x/></v>", "1 @<after> []", on},
      {ints, "<v><element>1</element><x/><element>2</element></v>", "1 @<after> [1,2]", on},
      {ints, "<v><element>z</element></v>", "ERROR: XML Element 'element': conversion error"},
      {named, "<v xmlns:n=\"urn:i\"><n:i>1</n:i><n:i>2</n:i></v>", "1 @<after> [1,2]"},
      {named, "<v><i>1</i></v>", "ERROR: 'v': expected 'END_ELEMENT' event"},
      {nils, "<v><element>1</element><element xsi:nil=\"true\"/></v>", "1 @<after> [1,null]"},
      // Group items read runs of elements.
      {group, "<v><p>1</p><q>2</q><p>3</p></v>", "1 @<after> [{1,2},{3,null}]"},
  };
  READ_ROWS(rows);
}

TEST_F(StaxDeserializerTest, Lists) {
  Options on = ignoring(true);
  // The list is the only element member here, so an unknown element between two items can be
  // skipped and the list goes on.
  T solo = T::Record({{"l", T::DynamicArray(T::Int().attr("xmlname", "i")).attr("xmllist")}});
  // The unknown element ends this list after [1]. The later <i>2</i> is not added to it but passed
  // over with the other leftovers.
  T pair = T::Record({{"l", T::DynamicArray(T::Int().attr("xmlname", "i")).attr("xmllist")},
                      {"n", T::Int().attr("xmloptional")}});
  // A list of groups followed by a plain member: <e> fits neither p nor q, so it ends the run and
  // is left for e. With no group at all the list is empty.
  T groups = T::Record(
      {{"g", T::DynamicArray(T::Record({{"p", T::Int()}, {"q", T::Int().attr("xmloptional")}}).attr("xmlsequence", "nested"))
                 .attr("xmllist")},
       {"e", T::Int()}});
  // A list at the top has no enclosing element: the <v> elements themselves are the items, up to
  // <after/>. If there is none the result is 0. A static list of two reads past the third <v> but
  // drops its value.
  std::initializer_list<Row> rows = {
      {T::DynamicArray(T::Int()).attr("xmllist"), "<v>1</v><v>2</v>", "1 @<after> [1,2]"},
      {T::DynamicArray(T::Int()).attr("xmllist"), "", "0 @<after> []"},
      {T::Array(2, T::Int()).attr("xmllist"), "<v>1</v><v>2</v><v>3</v>", "1 @<after> [1,2]"},
      {solo, "<v><i>1</i><i>2</i></v>", "1 @<after> {[1,2]}"},
      {solo, "<v><i>1</i><x/><i>2</i></v>", "1 @<after> {[1,2]}", on},
      // With another element member the unknown element ends the list.
      {pair, "<v><i>1</i><x/><i>2</i></v>", "1 @<after> {[1],null}", on},
      {pair, "<v><i>1</i><n>5</n></v>", "1 @<after> {[1],5}"},
      {groups, "<v><p>1</p><q>2</q><p>3</p><e>9</e></v>", "1 @<after> {[{1,2},{3,null}],9}"},
      {groups, "<v><e>9</e></v>", "1 @<after> {[],9}"},
  };
  READ_ROWS(rows);
}

TEST_F(StaxDeserializerTest, AttributeWildcards) {
  // The three members receive namespace, name and value of one attribute. An attribute without
  // namespace has null there, and an empty value is null too.
  T att = T::Record({{"ns", T::String()}, {"name", T::String()}, {"value", T::String()}});
  // x is taken by its own member and the wildcard gets the rest. Of the four in the first row,
  // namespace declaration and xsi:nil aside, p:a and b remain as items.
  T rec = T::Record({{"x", T::Int().attr("xmlattribute")}, {"any", T::DynamicArray(att).attr("xmlanyattribute")}});
  // The namespace on the wildcard is a condition and not a filter: an attribute of another
  // namespace is an error and is not skipped.
  T restricted = T::Record({{"any", T::DynamicArray(att).attr("xmlanyattribute").attr("xmlnamespace", "urn:p")}});
  T fixed = T::Record({{"any", T::Array(2, att).attr("xmlanyattribute")}});
  std::initializer_list<Row> rows = {
      {rec, "<v x=\"1\" xmlns:p=\"urn:p\" p:a=\"2\" xsi:nil=\"false\" b=\"\"/>",
       "1 @<after> {1,[{urn:p,a,2},{null,b,null}]}"},
      // The wildcard starts after the attributes the members took: members'
      // attributes are expected first.
      {rec, "<v b=\"3\" x=\"1\"/>", "1 @<after> {1,[{null,x,1}]}"},
      {rec, "<v x=\"1\"/>", "1 @<after> {1,[]}"},
      {restricted, "<v xmlns:p=\"urn:p\" p:a=\"1\"/>", "1 @<after> {[{urn:p,a,1}]}"},
      {restricted, "<v xmlns:q=\"urn:q\" q:a=\"1\"/>",
       "ERROR: AnyAttribute 'any': attribute namespace doesn't match expected namespace"},
      // A static ARRAY is an element member: it takes no attribute.
      {fixed, "<v a=\"1\"/>", "ERROR: Sequence 'v': found more attributes than expected"},
      {fixed, "<v xsi:nil=\"false\"/>", "1 @<after> {[{null,null,null},{null,null,null}]}"},
  };
  READ_ROWS(rows);
}

// ---------------------------------------------------------------------------
// Hardening: hostile inputs end with an error in bounded time and memory.

TEST_F(StaxDeserializerTest, GrowthLimit) {
  // The default is checked before the cases below lower it; settings() does not touch this limit.
  EXPECT_EQ(XMLImplementation::GetInstance()->maxDeserializedItems, 1000000);
  // Ten million items, generated as the reader asks for them; the read
  // stops at the limit.
  auto items = [](const char* open, const char* item, const char* close) {
    // The counter is shared through a pointer, because std::function may copy the lambda and all
    // copies must go on from the same item.
    auto s = std::make_shared<long>(0);
    std::string o = open, i = item, c = close;
    return [s, o, i, c](std::string& out) {
      if (*s == 0) out += o;
      if (*s > 10000000) return false;
      // At most 1000 items are added per call, so pending stays small however many items the
      // document has.
      for (int k = 0; k < 1000 && *s < 10000000; k++, (*s)++) out += i;
      // The closing tags are written when the count reaches ten million. It is then raised once
      // more, so that the next call sees the end and the tags are not repeated.
      if (*s == 10000000) {
        out += c;
        (*s)++;
      }
      return true;
    };
  };
  struct Case {
    T type;
    const char* open;
    const char* item;
    const char* close;
    const char* expected;
  } cases[] = {
      {T::DynamicArray(T::Int()), "<doc><v>", "<element>1</element>", "</v></doc>", "ERROR: Array 'v': more than 1000 items"},
      {T::DynamicArray(T::Int()).attr("xmllist"), "<doc>", "<v>1</v>", "</doc>", "ERROR: List 'v': more than 1000 items"},
  };
  for (const Case& c : cases) {
    XMLImplementation::GetInstance()->maxDeserializedItems = 1000;
    Var v(c.type);
    Source s;
    // pending stays empty, so the first read already asks the generator, which then begins with
    // the opening tags.
    s.more = items(c.open, c.item, c.close);
    EXPECT_EQ(readFrom(s, v, "v", {}), c.expected);
    // Item 1001 raises the error, and the 1000 read before it stay in the variable.
    EXPECT_EQ(FieldInterface(v, false).getDynamicArrayNbElements(1), 1000);
  }
}

TEST_F(StaxDeserializerTest, GroupItemsThatConsumeNothing) {
  // A nested all whose members are all optional reads nothing and still
  // returns 1: the run of items ends instead of growing without end.
  T all = T::Record({{"a", T::Int().attr("xmloptional")}, {"b", T::Int().attr("xmloptional")}}).attr("xmlall", "nested");
  // An item ends when its next element is already taken: <b>1 and <a>2 make {2,1}, the second <a>
  // opens {3,null}, and <e> ends the list. Without any a or b the list must stay empty and e must
  // still be read.
  T list = T::Record({{"g", T::DynamicArray(all).attr("xmllist")}, {"e", T::Int()}});
  // The same items inside an array element: <x/> fits no member, so no item is added and the
  // array's end check reports it.
  T array = T::DynamicArray(all);
  std::initializer_list<Row> rows = {
      {list, "<v><e>9</e></v>", "1 @<after> {[],9}"},
      {list, "<v><b>1</b><a>2</a><a>3</a><e>9</e></v>", "1 @<after> {[{2,1},{3,null}],9}"},
      {array, "<v><x/></v>", "ERROR: 'v': expected 'END_ELEMENT' event"},
      {array, "<v><a>1</a></v>", "1 @<after> [{1,null}]"},
  };
  READ_ROWS(rows);
}

TEST_F(StaxDeserializerTest, DeepNestsAndReaderErrors) {
  Options on = ignoring(true);
  // The faults come after 80 KB of valid siblings, beyond what the
  // reader parses ahead when it opens the document.
  std::string pad;
  // 20000 times four bytes.
  for (int i = 0; i < 20000; i++) pad += "<p/>";
  // Builds the text before, the padding, depth nested <n> elements and the text after. The nest is
  // well-formed, so a failure is due to its depth.
  auto deep = [&](const char* before, int depth, const char* after) {
    std::string s = before + pad;
    for (int i = 0; i < depth; i++) s += "<n>";
    for (int i = 0; i < depth; i++) s += "</n>";
    return s + after;
  };
  T seq = T::Record({{"a", T::Int()}, {"b", T::Int().attr("xmloptional")}});
  struct Case {
    T type;
    std::string body;
    Options o;
  } cases[] = {
      // Skipped unknown content, an object copy, an array's unknown items.
      {seq, deep("<v><a>1</a>", 10000, "</v>"), on},
      {T::Object("xml.DomDocument"), deep("<v>", 10000, "</v>"), {}},
      {T::DynamicArray(T::Int()), deep("<v>", 10000, "</v>"), on},
      // A reader error inside a skip loop: of a sequence, an all, a choice.
      {seq, "<v><a>1</a><x>" + pad + "<y></x><b>2</b></v>", on},
      {T::Record({{"a", T::Int()}}).attr("xmlall"), "<v><x>" + pad + "<y></x><a>1</a></v>", on},
      {T::Record({{"k", T::Int().attr("xmlselector")}, {"a", T::Int()}}).attr("xmlchoice"), "<v><x>" + pad + "</y></v>", on},
  };
  for (const Case& c : cases) {
    Var v(c.type);
    std::string out = read(v, c.body, "v", c.o);
    // The skip loops stop at the reader error; the end check that follows
    // names the record.
    const char* expected = FieldTypeInterface(c.type).getType() == F::TYPE_OBJECT ? "ERROR: Object 'v': conversion error"
                                                              : "ERROR: 'v': expected 'END_ELEMENT' event";
    // The bodies are over 80 KB long, so the message shows just their first 60 characters.
    EXPECT_EQ(out, expected) << c.body.substr(0, 60);
  }
}

// ---------------------------------------------------------------------------
// Round trips: random types and values written by the StAX serializer read
// back into fresh variables of the same type.

int staxSinkWrite(void* c, const char* b, int n) {
  static_cast<std::string*>(c)->append(b, static_cast<size_t>(n));
  return n;
}
int staxSinkClose(void*) { return 0; }

// Makes random types and matching values from one seeded number sequence, so that a seed named in
// a failure gives the same case again. Adding or removing a draw anywhere shifts all that follow
// and changes the cases behind every seed.
struct Generator {
  std::mt19937 rng;
  explicit Generator(unsigned seed) : rng(seed) {}
  // Uniform from 0 to n - 1, both included; n must be at least 1.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  bool chance(int percent) { return pick(100) < percent; }

  T scalar() {
    switch (pick(7)) {
      case 0: return T::Int();
      case 1: return T::String();
      case 2: return T::Decimal(8, 2);
      case 3: return T::Date();
      case 4: return T::Boolean();
      case 5: return T::Bigint();
      default: return T::Varchar(10);
    }
  }
  // Member names carry the depth, so that a list's items never share a
  // name with the members of the records they hold.
  T record(int depth) {
    std::vector<std::pair<std::string, T>> members;
    bool arrays = false;
    int n = 1 + pick(4);
    for (int i = 0; i < n; i++) {
      std::string name = "d" + std::to_string(depth) + "m" + std::to_string(i);
      // From depth 2 on, only the kinds 0 to 2 are drawn, which are scalars, so the recursion ends
      // there. Above that, 3 is a record, 4 a wrapped array, 5 a list and 6 a static array of two.
      int kind = pick(depth >= 2 ? 3 : 7);
      T m = scalar();
      if (kind == 0) {
        m = scalar().attr("xmlattribute");
      } else if (kind == 3) {
        m = record(depth + 1);
      } else if (kind == 4 || kind == 5) {
        m = T::DynamicArray(chance(50) ? scalar() : record(depth + 1));
        if (kind == 5) m = m.attr("xmllist");
        arrays = true;
      } else if (kind == 6) {
        m = T::Array(2, scalar());
        arrays = true;
      }
      // Optional is set on attributes and plain scalars alone; these are the members that fill()
      // may leave out.
      if (kind < 3 && chance(30)) m = m.attr("xmloptional");
      members.emplace_back(name, m);
    }
    T r = T::Record(members);
    // A record that has an array or list member is not made an all group, where XML Schema 1.0
    // lets an element occur at most once.
    return !arrays && chance(25) ? r.attr("xmlall") : r;
  }
  std::string text(int code) {
    static const char* letters[] = {"a", "b", "<", "&", ">", "\"", "'", " ", "z", "\u00e9"};
    switch (code) {
      case F::TYPE_INTEGER: return std::to_string(pick(200001) - 100000);
      // Reaches about 1,000,003,000,000 in either direction, far outside the 32-bit range.
      case F::TYPE_BIGINT: return std::to_string((static_cast<long long>(pick(2000001)) - 1000000) * 1000003LL);
      // The fraction runs from 10 to 99 and so has two digits without padding.
      case F::TYPE_DECIMAL: return std::to_string(pick(2000001) - 1000000) + "." + std::to_string(10 + pick(90));
      // Years 1900 to 2099, months 01 to 09 and days 10 to 19: each combination is an existing
      // date with its digits in place.
      case F::TYPE_DATE: return std::to_string(1900 + pick(200)) + "-0" + std::to_string(1 + pick(9)) + "-1" +
                                std::to_string(pick(9));
      case F::TYPE_BOOLEAN: return chance(50) ? "1" : "0";
      default: {
        // The leading "x" keeps the text from being empty, which would be read back as null, and
        // from starting with a blank. Up to five more characters include those that need escaping
        // in XML.
        std::string s = "x";
        for (int i = pick(6); i > 0; i--) s += letters[pick(10)];
        return s;
      }
    }
  }
  // Descends through records and arrays and sets a text on each scalar it reaches, with the
  // interfaces destroyed on the way back as in show().
  void fill(const FieldInterface& v) {
    F t = v.getTypeInterface();
    int code = t.getType();
    if (code == F::TYPE_RECORD) {
      for (int i = 0; i < t.getDimension(); i++) {
        F mt = t.getMemberInterface().getTypeInterface(i);
        // An optional member is skipped in 40 of 100 cases and stays null, so that the round trip
        // also covers absent elements and attributes.
        if (mt.hasAttribute(F::XML_Optional) && chance(40)) continue;
        FieldInterface m = v.createRecordMember(i);
        fill(m);
        m.destroy();
      }
    } else if (code == F::TYPE_DYNAMIC_ARRAY || code == F::TYPE_STATIC_ARRAY) {
      // At least one item, because the deserializer refuses an empty wrapped array whose items are
      // required.
      int n = code == F::TYPE_DYNAMIC_ARRAY ? 1 + pick(3) : t.getArrayInterface().getNbElements(1);
      for (int i = 0; i < n; i++) {
        FieldInterface e = v.createArrayElement(i);
        fill(e);
        e.destroy();
      }
    } else {
      EXPECT_EQ(qbxtest::setText(v.getField(), text(code).c_str()), 0);
    }
  }
};

TEST_F(StaxDeserializerTest, RoundTripsThroughTheSerializer) {
  XMLImplementation* x = XMLImplementation::GetInstance();
  for (unsigned seed = 1; seed <= 150; seed++) {
    // The generator lives across the three rounds of a seed, so the type stays the same while the
    // values change.
    Generator g(seed);
    T type = g.record(0);
    for (int round = 0; round < 3; round++) {
      Var original(type), copy(type);
      g.fill(FieldInterface(original, false));
      std::string out;
      QbxXmlStaxWriter* w = qbxXmlStaxWriterCreate(0);
      ASSERT_EQ(qbxXmlStaxWriterToStream(w, &out, nullptr, staxSinkWrite, staxSinkClose), 1);
      ASSERT_EQ(qbxXmlStaxWriterStartDocument(w, nullptr, nullptr, -1), 1);
      XMLDictionnary dict;
      x->staxSerializer->init(nullptr, w, &dict, nullptr, 1);
      int written = x->staxSerializer->serialize(FieldInterface(original, false), "root", "urn:r", Document);
      const char* e = x->staxSerializer->getLastErrorDescription();
      // A failure to write ends the test at once, since there would be nothing sensible to read. A
      // difference after reading is merely recorded, and the remaining seeds still run.
      ASSERT_EQ(written, 1) << "seed " << seed << ": " << (e ? e : "");
      qbxXmlStaxWriterEndDocument(w);
      // The output is used only after the document has been ended and the writer closed.
      qbxXmlStaxWriterClose(w);
      qbxXmlStaxWriterRelease(&w);
      // The text is put inside <doc>, and an XML declaration is not allowed in the middle of a
      // document, so everything up to and including "?>" is cut off.
      size_t body = out.find("?>");
      Source s;
      s.pending = "<doc>" + out.substr(body == std::string::npos ? 0 : body + 2) + "<after/></doc>";
      Options o;
      // Must be the namespace the root was serialized with, or the root would be refused before
      // any member is read.
      o.ns = "urn:r";
      std::string read = readFrom(s, copy, "root", o);
      // Original and copy are compared through the same rendering, so a value must come back with
      // the same text, and a member left null must come back as null.
      std::string expected = "1 @<after> " + show(FieldInterface(original, false));
      EXPECT_EQ(read, expected) << "seed " << seed << " round " << round << "\n" << out;
      // With this variable set, each document and the result of reading it are printed, also for
      // rounds that pass.
      if (getenv("STAXDESER_SHOW")) std::printf("%s\n%s\n", out.c_str(), read.c_str());
    }
  }
}

}  // namespace
