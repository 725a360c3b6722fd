// DOM deserializer with the scalar, object and array codecs: the entry
// points and their errors, scalar texts (nil, xsi:type, XOP, facets),
// objects, attribute wildcards, the SOAP-ENC arrayType check, literal arrays
// and lists, SOAP-encoded arrays (dense, sparse, offsets, positions, href),
// hostile sizes and positions, round trips through the DOM serializer and
// the same documents read by the StAX road.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "CoreInterface.h"
#include "Dictionnary.h"
#include "QbxXmlNode.h"
#include "QbxXmlStaxReader.h"
#include "QbxXmlTree.h"
#include "StaxDeserializer.h"
#include "XMLArray.h"
#include "XMLComplexType.h"
#include "XMLDeserializer.h"
#include "XMLExceptions.h"
#include "XMLHelper.h"
#include "XMLImplementation.h"
#include "XMLSerializer.h"
#include "myStack.h"
#include "recorders.h"
#include "typebuilder.h"
#include "../interface/domdocument_adapter.h"
#include "stax_write.h"
#include "../xml_fixture.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;

namespace {

using F = FieldTypeInterface;

// The fragments begin with a space so that they can follow an element name directly, as in "<v" +
// kXsi. Canonical output sorts namespace declarations by prefix, so expected texts must join them
// in the order kEnc, kXsd, kXsi; another order would fail the text comparison even for an
// equivalent document.
const char kXsi[] = " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
const char kXsd[] = " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";
const char kEnc[] = " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"";

// Takes ownership of the exception: the text is copied out first, then the object is deleted, so a
// catch block may call this once and must not touch e afterwards. The leading "ERROR" is also a
// marker: roundTrip and the StAX writing helper look for it at position 0 to tell a failure from a
// document.
std::string thrown(XMLException* e) {
  std::string r = "ERROR " + std::to_string(e->getCode()) + ": " + (e->getMessage() ? e->getMessage() : "");
  delete e;
  return r;
}

// The value as text: null, the value's text, {members} or [items] (nested
// for the dimensions of an array).
std::string show(const FieldInterface& v) {
  // The kind of value decides the form before NULL is looked at, so a record or an array never
  // prints as "null". A nil record of three members gives {null,null,null}, and a NULL dynamic
  // array gives [] just like an empty one.
  F t = v.getTypeInterface();
  int code = t.getType();
  if (code == F::TYPE_RECORD) {
    std::string out = "{";
    for (int i = 0; i < t.getDimension(); i++) {
      // Each member view is created for one step of the loop and destroyed after the recursive
      // call has finished with it, since the nested call reads through the view.
      FieldInterface m = v.createRecordMember(i);
      out += (i ? "," : "") + show(m);
      m.destroy();
    }
    return out + "}";
  }
  if (code == F::TYPE_DYNAMIC_ARRAY || code == F::TYPE_STATIC_ARRAY) {
    // A dynamic array is counted from the value, a static one from its type. A static array
    // therefore prints its full declared size: an ARRAY[3] in which one item was read gives
    // [1,null,null], which lets the tests see untouched and cleared positions.
    int n = code == F::TYPE_DYNAMIC_ARRAY ? v.getDynamicArrayNbElements(1) : t.getArrayInterface().getNbElements(1);
    std::string out = "[";
    for (int i = 0; i < n; i++) {
      FieldInterface e = v.createArrayElement(i);
      out += (i ? "," : "") + show(e);
      e.destroy();
    }
    return out + "]";
  }
  // Objects are reduced to present or absent; tests that care about the content fetch the object
  // and dump its document themselves.
  if (code == F::TYPE_OBJECT) return v.isNull() ? "null" : "object";
  if (v.isNull()) return "null";
  const char* s = v.getString();
  // A question mark stands for a value that is not NULL but yields no text, so that it can't be
  // mistaken for a NULL or an empty string.
  return s ? s : "?";
}

// Assigns the cell at the indexes (arrays of any dimension; "null" or a
// null text leaves it NULL).
void setCell(Var& v, std::initializer_list<int> index, const char* text) {
  // Keeps the view of every level on the path, because each one is made from the one before it.
  // cur is just the working handle that moves down the path; the views to destroy are those in
  // this vector.
  std::vector<FieldInterface> views;
  FieldInterface cur(v, false);
  for (int i : index) {
    views.push_back(cur.createArrayElement(i));
    cur = views.back();
  }
  if (text && std::strcmp(text, "null") != 0) {
    // A text that the cell's type can't convert fails the test here, at the set-up, rather than
    // later as a puzzling difference in the output.
    EXPECT_TRUE(cur.assignString(text));
  } else {
    // The cell's view has been created by this point even for a NULL, so a NULL item still takes
    // its index. The items "1", "null", "3" thus keep the third value at index 2.
    cur.setNull();
  }
  // Destroys the views from the innermost outwards, so that no view outlives the one it was
  // created from.
  for (auto it = views.rbegin(); it != views.rend(); ++it) it->destroy();
}

// Fills a one-dimensional array from index 0. A null pointer or the text "null" leaves that
// position NULL but still advances the index.
void setItems(Var& v, std::initializer_list<const char*> items) {
  int i = 0;
  for (const char* t : items) setCell(v, {i++}, t);
}

// A document streamed to the StAX reader.
struct Source {
  std::string text;
  // Number of bytes already handed out. It never passes text.size(), because sourceRead copies no
  // more than what is left.
  size_t at = 0;
};
// Read callback for the StAX reader: hands out the next piece of the text and returns its length.
// With a 10-byte text and a 4-byte buffer the calls return 4, 4, 2 and then 0, and the 0 marks the
// end of the input.
int sourceRead(void* c, char* buffer, int length) {
  auto* s = static_cast<Source*>(c);
  size_t n = std::min(static_cast<size_t>(length), s->text.size() - s->at);
  std::memcpy(buffer, s->text.data() + s->at, n);
  s->at += n;
  return static_cast<int>(n);
}
// Nothing to release: the Source is a local variable of the stax helper and outlives the reader
// that uses it.
int sourceClose(void*) { return 0; }

// Gives every test a fresh runtime with the XML singleton, plus helpers that turn a read or a
// write into one string. Values, statuses and errors all come back as text, so a table row can
// state any outcome and be compared with a single EXPECT_EQ.
class XMLDeserializerTest : public xmltest::XmlFixture {
 protected:
  void SetUp() override {
    // The base fixture comes first here and last in TearDown. The stack, attributes and global
    // fields are set up before the singleton is fetched, and the test DOM document class is
    // installed before any object value is read.
    xmltest::XmlFixture::SetUp();
    myStack_init();
    RunnerInterface::CreateAttributes();
    RunnerInterface::CreateGlobalFields();
    domtest::installDomDocument();
    qbxtest::RecordedCalls how;
    how.go = qbxtest::RecordedCalls::RunNatives;
    qbxtest::installInterpreterRecorder(how);
    x = XMLImplementation::GetInstance();
  }
  void TearDown() override {
    // Undoes SetUp roughly backwards: the recorders go first, then the singleton, and only then
    // the global fields and attributes that were created before it.
    qbxtest::uninstallRecorders();
    RunnerInterface::ResetFunctionCache();
    XMLImplementation::ReleaseSingleton();
    RunnerInterface::ReleaseGlobalFields();
    RunnerInterface::ReleaseAttributes();
    // Pops whatever the test left on the stack, including after a failed assertion, so that the
    // depth is back to zero.
    mystack_decrN(mystack_depth());
    xmltest::XmlFixture::TearDown();
  }

  // Returns the singleton's deserializer for the mode, the same object on each call. Anything a
  // test sets on it, such as style, depth or itemsRead, is therefore still there for the next
  // read.
  XMLDeserializer* reader(EncodingMode mode = Literal) { return x->getXMLDeserializer(mode, nullptr); }

  // Reads the document's root into the value: the value shown, or the error.
  std::string read(Var& v, const std::string& xml, const char* name, const char* ns = nullptr,
                   EncodingMode mode = Literal, WSStyle style = Document, XOPInterface* xop = nullptr) {
    xmlDocPtr doc = parse(xml);
    // Keeps a badly typed test document apart from a deserialization error: the row then fails
    // with "unparsed" instead of passing a null document on.
    if (!doc) return "unparsed";
    std::string out;
    FieldInterface f(v, false);
    try {
      // Success is checked in two ways: the call has to return true, and the value is rendered
      // only if nothing was thrown. After an exception the value may be partly filled, so the
      // error text is returned in its place.
      EXPECT_TRUE(reader(mode)->deserializeNode(xop, doc, name, ns, qbxXmlDocGetRootElement(doc), f, style, false));
      out = show(f);
    } catch (XMLException* e) {
      out = thrown(e);
    }
    // Reached on both paths because the exception is caught above, so the document is released
    // exactly once. The value is not cleared here: a second read into the same variable starts
    // from its old content, which some tests use on purpose.
    qbxXmlDocRelease(doc);
    return out;
  }
  std::string read(const T& type, const std::string& xml, const char* name = "v", const char* ns = nullptr,
                   EncodingMode mode = Literal) {
    // A new variable for each call, so no table row can pass thanks to a value left by the row
    // before it.
    Var v(type);
    return read(v, xml, name, ns, mode);
  }
  // Reads the first child element of the root with the driver's dispatch at
  // a given depth and style (as a record codec would): value and status.
  std::string readChild(Var& v, const std::string& xml, const char* name, WSStyle style, int depth,
                        bool nillable = false, EncodingMode mode = Literal) {
    xmlDocPtr doc = parse(xml);
    XMLDeserializer* d = reader(mode);
    // The driver is called directly here, without an entry point, so the run state it depends on
    // is set by hand. A zero itemsRead gives the read the full item limit; a count left by an
    // earlier read would use part of it up.
    d->style = style;
    d->depth = depth;
    d->itemsRead = 0;
    d->unqualifiedParts = false;
    std::string out;
    FieldInterface f(v, false);
    try {
      int status = 0;
      // For a root without child elements, such as <w/>, this is null, which is how the tests
      // present a missing element to the driver.
      xmlNodePtr child = qbxXmlNodeHelperGetFirstChildElement(qbxXmlDocGetRootElement(doc));
      xmlNodePtr next = d->deserialize(status, child, f.getTypeInterface(), nullptr, name, f, nillable);
      out = std::to_string(status) + " " + show(f);
      // The node returned is where the caller should go on. It is shown only if it exists and the
      // read moved: "3 [1,2,3] @after" means three items were consumed and the cursor stands on
      // <after>, while "0 []" means that the cursor stayed where it was.
      if (next && next != child) out += " @" + xmltest::S(qbxXmlNodeGetLocalName(next));
    } catch (XMLException* e) {
      out = thrown(e);
    }
    // The deserializer is shared with the later reads of the test, so the changed style and depth
    // are put back, also after an error.
    d->style = Document;
    d->depth = 0;
    qbxXmlDocRelease(doc);
    return out;
  }
  // The value written by the DOM serializer, canonical, or the error.
  std::string write(Var& v, const char* name, const char* ns = nullptr, EncodingMode mode = Literal) {
    // Serializes the value as a whole document with the given root name and namespace. The result
    // is canonical text, so prefix order, quoting and the form of empty elements don't matter in
    // comparisons: an empty <a/> is compared as <a></a>.
    XMLSerializer* s = x->getXMLSerializer(mode, nullptr, nullptr);
    xmlDocPtr doc;
    try {
      doc = s->serializeDoc(name, ns, FieldInterface(v, false), Document, nullptr);
    } catch (XMLException* e) {
      // There is no document to release here: the exception left serializeDoc before doc was
      // assigned.
      return thrown(e);
    }
    // No document is a legitimate result, for example for an optional NULL array in encoded mode.
    // It is reported as the text "null", which roundTrip passes through unread.
    if (!doc) return "null";
    // The base class name is needed because this class's own write hides the inherited one that
    // turns a node into text.
    std::string r = c14n(xmltest::XmlFixture::write(qbxXmlDocGetRootElement(doc)));
    while (!r.empty() && r.back() == '\n') r.pop_back();
    qbxXmlDocRelease(doc);
    return r;
  }
  // Written then read back into a new variable of the same type.
  std::string roundTrip(Var& v, const T& type, const char* name, const char* ns = nullptr,
                        EncodingMode mode = Literal) {
    std::string doc = write(v, name, ns, mode);
    // Neither an error text nor "null" is XML, so both are returned as they are. A round-trip row
    // can then expect a write error directly.
    if (doc.rfind("ERROR", 0) == 0 || doc == "null") return doc;
    // Reading into a new variable proves that the content comes from the document and not from the
    // value that was written.
    Var back(type);
    return read(back, doc, name, ns, mode);
  }
  // The same document read by the StAX road.
  std::string stax(Var& v, const std::string& xml, const char* name, const char* ns = nullptr) {
    // The StAX counterpart of read. The source must stay alive until the reader is released, which
    // holds because both happen in this function.
    Source s{xml};
    QbxXmlStaxReader* r = qbxXmlStaxReaderCreate();
    EXPECT_EQ(qbxXmlStaxReaderFromStream(r, &s, nullptr, sourceRead, sourceClose), 1);
    // Moves the reader onto the root's start tag, since the deserializer is handed a reader
    // already standing on the element it has to read.
    qbxXmlStaxReaderNextTag(r);
    QBXDictionnary dict;
    StaxDeserializer* d = x->staxDeserializer->init(nullptr, r, &dict);
    FieldInterface f(v, false);
    int result = d->deserialize(f, name, ns, Document);
    // This road reports failure by returning -1 and keeping a description, where the DOM road
    // throws. Its error text has no code: "ERROR List..." here against "ERROR -15598: List..."
    // from read, so the two can't be compared as whole strings.
    std::string out = result == -1 ? std::string("ERROR ") + d->getLastErrorDescription() : show(f);
    qbxXmlStaxReaderRelease(&r);
    return out;
  }

  // Fetched in SetUp. Its switches (useType, ignoreUnknownElements, ignoreUnknownAttributes,
  // maxDeserializedItems) act on all later reads, so tests that change one put it back before they
  // go on.
  XMLImplementation* x = nullptr;
};

// ---------------------------------------------------------------------------
// Entry points

TEST_F(XMLDeserializerTest, EntryPoints) {
  XMLDeserializer* d = reader();
  // The singleton keeps its deserializers in a table indexed by encoding mode, and the getter
  // returns the entry itself, not a copy.
  EXPECT_EQ(d, x->deserializers[Literal]);
  EXPECT_EQ(x->getXMLDeserializer(Encoded, nullptr), x->deserializers[Encoded]);
  Var v(T::Int());
  FieldInterface f(v, false);
  // ADD_FAILURE follows the call that must throw, so a call that returns normally fails the test
  // instead of skipping the check in the catch block. The same pattern is used for the other
  // direct calls in the tests.
  try {
    d->deserializeNode(nullptr, nullptr, "v", nullptr, nullptr, f, Document, false);
    ADD_FAILURE();
  } catch (XMLException* e) {
    EXPECT_EQ(thrown(e), "ERROR -15598: Node: no node found");
  }
  // The Null handle: an element without child element passes untouched.
  xmlDocPtr doc = parse("<r>text</r>");
  EXPECT_TRUE(d->deserializeNode(nullptr, doc, "r", nullptr, qbxXmlDocGetRootElement(doc), FieldInterface::Null,
                                 Document, false));
  qbxXmlDocRelease(doc);
  doc = parse("<r><c/></r>");
  try {
    d->deserializeNode(nullptr, doc, "r", nullptr, qbxXmlDocGetRootElement(doc), FieldInterface::Null, Document, false);
    ADD_FAILURE();
  } catch (XMLException* e) {
    EXPECT_EQ(thrown(e), "ERROR -15598: Node: expected no node");
  }
  qbxXmlDocRelease(doc);
  // A document without root element.
  xmlDocPtr none = xmlNewDoc(xmltest::X("1.0"));
  EXPECT_FALSE(d->deserializeDoc("v", nullptr, none, f, Document, nullptr));
  // This document was made with xmlNewDoc rather than by the fixture's parse, so it is freed with
  // the matching libxml2 call.
  xmlFreeDoc(none);

  // The element must carry the expected name and namespace.
  T order = T::Int().attr("xmlname", "Order");
  // attr yields a changed type and leaves its source as it was: order still has no namespace, as
  // the rows that expect "in namespace ''" show.
  T orderNs = order.attr("xmlnamespace", "urn:o");
  // What the type declares wins over the arguments of the call. The name passed is "v" in each
  // row, yet <Order> is expected; orderNs asks for urn:o even when the call passes urn:g, while
  // order has no namespace of its own and takes the urn:g it is given. The prefix doesn't matter,
  // only the namespace it is bound to.
  struct Row {
    T type;
    const char* xml;
    const char* ns;
    const char* expected;
  } rows[] = {
      {order, "<Order>1</Order>", nullptr, "1"},
      {order, "<v>1</v>", nullptr, "ERROR -15598: Node: element 'Order' in namespace '' not found"},
      {order, "<Order xmlns=\"urn:x\">1</Order>", nullptr, "ERROR -15598: Node: element 'Order' in namespace '' not found"},
      {order, "<Order xmlns=\"urn:g\">1</Order>", "urn:g", "1"},
      {orderNs, "<o:Order xmlns:o=\"urn:o\">1</o:Order>", "urn:g", "1"},
      {orderNs, "<Order>1</Order>", nullptr, "ERROR -15598: Node: element 'Order' in namespace 'urn:o' not found"},
  };
  for (const Row& r : rows) EXPECT_EQ(read(r.type, r.xml, "v", r.ns), r.expected) << r.xml;

  // The older envelope model: by name (in the namespace) or by position, and
  // through a SOAP-encoded reference.
  doc = parse("<Body xmlns:a=\"urn:a\"><a:p2>2</a:p2><a:p1 href=\"#x\"/><m id=\"x\">7</m></Body>");
  xmlNodePtr body = qbxXmlDocGetRootElement(doc);
  Var p1(T::Int()), p2(T::Int());
  // Found by name although it is the second child. The element is empty and refers to "#x", so the
  // value comes from <m id="x">, which is 7.
  EXPECT_NE(d->deprecatedDeserialize(body, "urn:a", "p1", FieldInterface(p1, false), false), nullptr);
  // With the last argument true the name and namespace are not compared: neither "x" nor
  // urn:whatever occurs in the document, and the first child, a:p2, supplies the 2.
  EXPECT_NE(d->deprecatedDeserialize(body, "urn:whatever", "x", FieldInterface(p2, false), true), nullptr);
  EXPECT_EQ(p1.text(), "7");
  EXPECT_EQ(p2.text(), "2");
  qbxXmlDocRelease(doc);
}

// ---------------------------------------------------------------------------
// Scalars

TEST_F(XMLDeserializerTest, Scalars) {
  std::string xsi(kXsi), xsd(kXsd);
  // Some rows differ only slightly. <v/> converts the empty text and gives NULL, but an element
  // holding just a comment has no text node and is an error. With xsi:type xsd:int, "0012" goes
  // through the integer form before it reaches the string, hence "12"; o:int is not an XML Schema
  // type, so "abc" is read as plain text. The word "true" is good for xsi:nil but refused for the
  // older null attribute, which takes 1 and 0.
  struct Row {
    T type;
    std::string xml;
    const char* expected;
    bool useType = false;
  } rows[] = {
      {T::Int(), "<v>42</v>", "42"},
      {T::String(), "<v><![CDATA[a<b]]></v>", "a<b"},
      // An empty element converts the empty text (NULL for both).
      {T::String(), "<v/>", "null"},
      {T::Int(), "<v/>", "null"},
      {T::Int(), "<v>x</v>", "ERROR -15598: XML Element 'v': conversion error"},
      {T::String(), "<v><!--c--></v>", "ERROR -15599: No Text Node to deserialize element"},
      // Nil attributes.
      {T::Int().attr("xmlnillable"), "<v" + xsi + " xsi:nil=\"true\">5</v>", "null"},
      {T::Int().attr("xmlnillable"), "<v" + xsi + " xsi:nil=\"1\"/>", "null"},
      {T::Int().attr("xmlnillable"), "<v" + xsi + " xsi:nil=\"false\">5</v>", "5"},
      {T::Int(), "<v" + xsi + " xsi:nil=\"true\"/>", "ERROR -15598: CheckNil 'v': XML Element cannot be null"},
      {T::Int(), "<v" + xsi + " xsi:nil=\"yes\"/>",
       "ERROR -15599: Error on XML node 'v': the value of the 'nil' attribute is incorrect"},
      {T::Int().attr("xmlnillable"), "<v xmlns:n=\"http://www.w3.org/1999/XMLSchema-instance\" n:null=\"1\"/>", "null"},
      {T::Int(), "<v xmlns:n=\"http://www.w3.org/1999/XMLSchema-instance\" n:null=\"0\">3</v>", "3"},
      {T::Int(), "<v xmlns:n=\"http://www.w3.org/2000/XMLSchema-instance\" n:null=\"true\">3</v>",
       "ERROR -15599: Error on XML node 'v': the value of the 'null' attribute is incorrect"},
      // xsi:type: an XML Schema type reads through its mapper.
      {T::String(), "<v" + xsi + xsd + " xsi:type=\"xsd:int\">0012</v>", "12"},
      {T::String(), "<v" + xsi + xsd + " xsi:type=\"xsd:int\">abc</v>",
       "ERROR -15599: 'v' Polymorphic deserialization failed"},
      {T::String(), "<v" + xsi + " xmlns:o=\"urn:o\" xsi:type=\"o:int\">abc</v>", "abc"},
      {T::String(), "<v" + xsi + " xsi:type=\"int\">abc</v>",
       "ERROR -15599: Error on XML node 'v': there is no prefix defined for the value of the 'type' attribute"},
      {T::Int(), "<v" + xsi + xsd + " xsi:type=\"xsd:string\">1</v>", "ERROR -15598: XML Element 'v': xsi:type checking failed",
       true},
      {T::Int(), "<v" + xsi + xsd + " xsi:type=\"xsd:int\">1</v>", "1", true},
      {T::Int(), "<v" + xsi + xsd + " xsi:type=\"xsd:string\">1</v>", "1"},
      {T::Int(), "<v" + xsi + xsd + " xsi:type=\"xsd:boolean\">maybe</v>", "ERROR -15599: 'v' Polymorphic deserialization failed"},
      {T::Int().attr("xmltype", "T").attr("xmltypenamespace", "urn:t"), "<v>1</v>",
       "ERROR -15598: XML Element 'v': xsi:type checking failed"},
      {T::Int().attr("xmltype", "T").attr("xmltypenamespace", "urn:t"), "<v" + xsi + " xmlns:t=\"urn:t\" xsi:type=\"t:T\">1</v>",
       "1"},
      // Facets, lexical and of the value.
      {T::String().attr("xsdstring").attr("xsdmaxlength", "2"), "<v>abc</v>", "ERROR -15598: 'v' facet constraint error"},
      {T::Int().attr("xsdint").attr("xsdmaxinclusive", "5"), "<v>6</v>", "ERROR -15598: 'v' facet constraint error"},
      {T::String().attr("xsdstring").attr("xsdwhitespace", "collapse"), "<v>  a   b </v>", "a b"},
  };
  int i = 0;
  for (Row& row : rows) {
    // Set for every row, not just for those that need it, so that a row asking for type checks
    // can't affect the next one.
    x->useType = row.useType;
    EXPECT_EQ(read(row.type, row.xml), row.expected) << "row " << i << " " << row.xml;
    ++i;
  }
  x->useType = false;

  // An RPC parameter (depth 1) that is nil is accepted, so is a container's
  // nillable rule; document style at depth 1 is not.
  std::string nil = "<r" + std::string(kXsi) + "><p xsi:nil=\"true\"/></r>";
  Var p(T::Int());
  // The variable is a plain Int without xmlnillable, so the permission has to come from elsewhere.
  // The status is 1 although the value is NULL, because the element was there and has been
  // consumed.
  EXPECT_EQ(readChild(p, nil, "p", RPC, 1), "1 null");
  EXPECT_EQ(readChild(p, nil, "p", Document, 1), "ERROR -15598: CheckNil 'p': XML Element cannot be null");
  EXPECT_EQ(readChild(p, nil, "p", Document, 1, true), "1 null");
  // A missing element: optional gives NULL with status 0.
  XMLDeserializer* d = reader();
  // The optional variable gets a 4 first, so the NULL expected afterwards proves that a missing
  // element clears the value and doesn't merely leave it alone.
  Var o(T::Int().attr("xmloptional")), m(T::Int());
  ASSERT_EQ(o.set("4"), 0);
  // A start value that the driver would not produce here; the 0 checked below must therefore have
  // been written by the call.
  int status = 9;
  FieldInterface fo(o, false), fm(m, false);
  d->deserialize(status, nullptr, fo.getTypeInterface(), nullptr, "o", fo, false);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(show(fo), "null");
  try {
    d->deserialize(status, nullptr, fm.getTypeInterface(), nullptr, "m", fm, false);
    ADD_FAILURE();
  } catch (XMLException* e) {
    EXPECT_EQ(thrown(e), "ERROR -15598: CheckOptional 'm': XML Element not found");
  }
  // Attribute and base forms read their node.
  xmlDocPtr doc = parse("<r a=\"5\">7</r>");
  xmlNodePtr r = qbxXmlDocGetRootElement(doc);
  // The two members take different nodes of the same element <r a="5">7</r>: the attribute form is
  // handed the attribute node and reads 5, the base form is handed the text node, r->children, and
  // reads 7.
  Var a(T::Int().attr("xmlattribute")), b(T::Int().attr("xmlbase"));
  FieldInterface fa(a, false), fb(b, false);
  d->deserialize(status, qbxXmlNodeGetAttributeNode(r, xmltest::X("a")), fa.getTypeInterface(), nullptr, "a", fa, false);
  EXPECT_EQ(status, 1);
  d->deserialize(status, r->children, fb.getTypeInterface(), nullptr, "b", fb, false);
  EXPECT_EQ(a.text() + "," + b.text(), "5,7");
  try {
    // The base form needs the text node itself. Handing it the enclosing element is an error, even
    // though that element does contain text.
    d->deserialize(status, r, fb.getTypeInterface(), nullptr, "b", fb, false);
    ADD_FAILURE();
  } catch (XMLException* e) {
    EXPECT_EQ(thrown(e), "ERROR -15599: No Text Node to deserialize Text Node");
  }
  qbxXmlDocRelease(doc);
}

TEST_F(XMLDeserializerTest, XopReferences) {
  // The table the XOP code writes to: one record per reference, with the content id in member 0.
  // It must be set on the singleton before the first read that meets an xop:Include.
  Var table(T::DynamicArray(T::Record({{"cid", T::String()}, {"data", T::Byte()}, {"file", T::String()}})));
  ASSERT_TRUE(x->setXOPTable(FieldInterface(table, false)));
  std::string inc = " xmlns:xop=\"http://www.w3.org/2004/08/xop/include\"";
  Var b(T::Byte());
  ASSERT_TRUE(FieldInterface(b, false).autoLocate());
  // The value stays NULL after a successful read, because the element carries only a reference to
  // the content. What the read leaves behind is the row in the table, checked next.
  EXPECT_EQ(read(b, "<v" + inc + "><xop:Include href=\"cid:part%401\"/></v>", "v", nullptr, Literal, Document, x), "null");
  // The reference is recorded under its decoded content id.
  FieldInterface row = FieldInterface(table, false).createArrayElement(0);
  FieldInterface cid = row.createRecordMember(0);
  // For "cid:part%401" the scheme is removed, %40 is decoded to @ and angle brackets are put
  // around the result, which gives "<part@1>", the form of a Content-ID header.
  EXPECT_STREQ(cid.getString(), "<part@1>");
  cid.destroy();
  row.destroy();
  Var c(T::Byte());
  EXPECT_EQ(read(c, "<v" + inc + "><xop:Include href=\"http://x\"/></v>", "v", nullptr, Literal, Document, x),
            "ERROR -15598: 'v' XOP href malformed");
  EXPECT_EQ(read(c, "<v" + inc + "><xop:Include/></v>", "v", nullptr, Literal, Document, x),
            "ERROR -15599: XOP not href attribute found");
  // With swaRef the reference is the element's text rather than an Include child, and that text
  // has to be a cid reference; an http address is refused.
  Var sw(T::String().attr("xmloptimizedcontent", "swaRef"));
  EXPECT_EQ(read(sw, "<v>http://x</v>", "v", nullptr, Literal, Document, x),
            "ERROR -15598: Element 'v' swaRef malformed cid");
  // Detaches the table before the local variable behind it goes out of scope, so that the
  // singleton doesn't keep a handle to a dead value.
  ASSERT_TRUE(x->setXOPTable(FieldInterface::Null));
}

TEST_F(XMLDeserializerTest, Objects) {
  // Fetches the object held by the value and dumps its XML document. The cast is valid only
  // because SetUp installs the test's own class under this name; with another implementation of
  // xml.DomDocument the memory layout would differ.
  auto root = [](Var& v) {
    MyObject* o = FieldInterface(v, false).getObject("xml.DomDocument");
    if (!o) return std::string("none");
    return domtest::dump(reinterpret_cast<domtest::DomDocumentObject*>(o)->document);
  };
  T plain = T::Object("xml.DomDocument");
  Var a(plain);
  EXPECT_EQ(read(a, "<a xmlns=\"urn:x\" k=\"1\"><c>t</c></a>", "a", "urn:x"), "object");
  // Searches for the root instead of comparing the whole dump, so that anything the dump puts
  // around it plays no part. The root's namespace declaration and attribute must both have been
  // copied along with its child.
  EXPECT_NE(root(a).find("<a xmlns=\"urn:x\" k=\"1\"><c>t</c></a>"), std::string::npos) << root(a);
  Var b(plain);
  EXPECT_EQ(read(b, "<a/>", "a"), "object");
  Var c(plain);
  Var nil(T::Object("xml.DomDocument").attr("xmlnillable"));
  // The nillable type accepts xsi:nil and holds no object at all; the plain type in the next check
  // refuses the same document.
  EXPECT_EQ(read(nil, "<a" + std::string(kXsi) + " xsi:nil=\"true\"/>", "a"), "null");
  EXPECT_EQ(read(c, "<a" + std::string(kXsi) + " xsi:nil=\"true\"/>", "a"), "ERROR -15598: CheckNil 'a': Object cannot be null");
  // Any: the namespace rule on the node, checked when read as a member.
  Var any(T::Object("xml.DomDocument").attr("xmlany").attr("xmlnamespace", "urn:y"));
  // The member is called "o" but the element is <q>: an xmlany member takes an element of whatever
  // name and checks its namespace alone, here urn:z against the declared urn:y.
  EXPECT_EQ(readChild(any, "<r><q xmlns=\"urn:z\"/></r>", "o", Document, 1), "ERROR -15598: Object 'o': wrong namespace");
  EXPECT_EQ(readChild(any, "<r><q xmlns=\"urn:y\"/></r>", "o", Document, 1), "1 object");
  // Written then read back: the same root.
  Var back(plain);
  EXPECT_EQ(roundTrip(a, plain, "a", "urn:x"), "object");
}

TEST_F(XMLDeserializerTest, AnyAttribute) {
  T row = T::Record({{"ns", T::String()}, {"name", T::String()}, {"value", T::String()}});
  // The root carries more than the wildcard may collect. The namespace declarations, xml:lang and
  // xsi:nil must not show up in the rows; what remains is p:a, b and c, which is why a full read
  // consumes three attributes.
  std::string doc = "<r xmlns:p=\"urn:p\"" + std::string(kXsi) +
                    " xml:lang=\"en\" xsi:nil=\"false\" p:a=\"1\" b=\"2\" c=\"3\"/>";
  // takeC hands over the attribute c as already read by another member: it gets no row and isn't
  // counted, so 3 becomes 2. With "##other" and the target urn:t both p:a in urn:p and the
  // unqualified b pass. With "##local" the qualified p:a makes the whole read fail instead of
  // being left out.
  struct Case {
    const char* constraint;
    const char* target;
    bool takeC;
    const char* expected;
  } cases[] = {
      {nullptr, nullptr, false, "3 [{urn:p,a,1},{null,b,2},{null,c,3}]"},
      {nullptr, nullptr, true, "2 [{urn:p,a,1},{null,b,2}]"},
      {"##other", "urn:t", true, "2 [{urn:p,a,1},{null,b,2}]"},
      {"##local", nullptr, false, "ERROR -15598: AnyAttribute 'w': attribute namespace doesn't match expected namespace"},
  };
  for (const Case& c : cases) {
    T t = T::DynamicArray(row).attr("xmlanyattribute");
    if (c.constraint) t = t.attr("xmlnamespace", c.constraint);
    Var v(t);
    FieldInterface f(v, false);
    xmlDocPtr d = parse(doc);
    xmlNodePtr r = qbxXmlDocGetRootElement(d);
    std::vector<xmlNodePtr> taken;
    if (c.takeC) taken.push_back(qbxXmlNodeGetAttributeNode(r, xmltest::X("c")));
    std::string got;
    try {
      // The call reports through this counter how many attributes it took, which a record needs to
      // find out whether attributes are left that no member reads.
      int consumed = 0;
      reader()->deserializeAnyAttribute(consumed, r, F(t.type()), c.target, "w", f, taken);
      got = std::to_string(consumed) + " " + show(f);
    } catch (XMLException* e) {
      got = thrown(e);
    }
    EXPECT_EQ(got, c.expected) << (c.constraint ? c.constraint : "-");
    qbxXmlDocRelease(d);
  }
  Var stat(T::Array(2, row));
  try {
    int consumed = 0;
    xmlDocPtr d = parse("<r/>");
    // The call below is expected to throw, so the document is released by a destructor during
    // unwinding; a plain release after the call would be skipped.
    struct Free {
      xmlDocPtr d;
      ~Free() { qbxXmlDocRelease(d); }
    } guard{d};
    reader()->deserializeAnyAttribute(consumed, qbxXmlDocGetRootElement(d), FieldInterface(stat, false).getTypeInterface(),
                                      nullptr, "w", FieldInterface(stat, false), {});
    ADD_FAILURE();
  } catch (XMLException* e) {
    EXPECT_EQ(thrown(e), "ERROR -15598: AnyAttribute 'w': only dynamic arrays are supported");
  }
}

// Attribute wildcards under each kind of declaration: both writers accept an
// attribute exactly when both readers accept it in a document, and what a
// writer wrote reads back to the same rows. The target of "##other",
// "##local" and "##targetNamespace" is the record's attribute namespace on
// every side.
TEST_F(XMLDeserializerTest, AnyAttributeRoundTrips) {
  T row = T::Record({{"ns", T::String()}, {"name", T::String()}, {"value", T::String()}});
  // The rows pair a constraint with the record's namespace and that of the attribute. "##other"
  // accepts an unqualified attribute if the record has the namespace urn:t, but not if it has
  // none; "##targetNamespace" accepts nothing without a record namespace; a list such as "urn:a
  // urn:b" accepts exactly the namespaces it names and no unqualified attribute.
  struct Case {
    const char* constraint;
    const char* recordNs;  // the record's xmlattributenamespace
    const char* attrNs;    // the attribute's namespace
    bool accepted;
  } cases[] = {
      {"##any", nullptr, "urn:a", true},
      {"##any", "urn:t", nullptr, true},
      {"##other", "urn:t", "urn:a", true},
      {"##other", "urn:t", nullptr, true},
      {"##other", "urn:t", "urn:t", false},
      {"##other", nullptr, nullptr, false},
      {"##local", nullptr, nullptr, true},
      {"##local", nullptr, "urn:a", false},
      {"##local", "urn:t", nullptr, false},
      {"##targetNamespace", "urn:t", "urn:t", true},
      {"##targetNamespace", "urn:t", "urn:a", false},
      {"##targetNamespace", nullptr, nullptr, false},
      {"urn:a urn:b", nullptr, "urn:b", true},
      {"urn:a urn:b", "urn:a", "urn:a", true},
      {"urn:a urn:b", "urn:t", "urn:c", false},
      {"urn:a urn:b", nullptr, nullptr, false},
  };
  // Cuts off the XML declaration, up to and including "?>", so that the text starts at the root
  // like that of the DOM writer. An error text has no declaration and is returned as it is.
  auto staxWrite = [this](Var& v) {
    std::string out = staxtest::write(x->staxSerializer, FieldInterface(v, false), "r");
    return out.rfind("ERROR", 0) == 0 ? out : out.substr(out.find("?>") + 2);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.constraint) + " record " + (c.recordNs ? c.recordNs : "-") + " attribute " +
                 (c.attrNs ? c.attrNs : "-"));
    T rec = T::Record({{"w", T::DynamicArray(row).attr("xmlanyattribute").attr("xmlnamespace", c.constraint)}});
    if (c.recordNs) rec = rec.attr("xmlattributenamespace", c.recordNs);
    Var v(rec);
    {
      // The views are confined to this block and destroyed before the record is shown or written.
      FieldInterface w = FieldInterface(v, false).createRecordMember(0);
      FieldInterface e = w.createArrayElement(0);
      const char* cells[] = {c.attrNs, "a", "1"};
      for (int m = 0; m < 3; ++m) {
        FieldInterface cell = e.createRecordMember(m);
        // A null namespace is left unassigned, so the cell remains NULL, the same form in which
        // the readers return an unqualified attribute.
        if (cells[m]) {
          EXPECT_TRUE(cell.assignString(cells[m]));
        }
        cell.destroy();
      }
      e.destroy();
      w.destroy();
    }
    // The rows just built are also the expected result of each accepted read, both from the
    // hand-written document and from what the writers produce.
    std::string shown = show(FieldInterface(v, false));
    // A document holding such an attribute, read by both readers.
    std::string doc = c.attrNs ? "<r xmlns:p=\"" + std::string(c.attrNs) + "\" p:a=\"1\"/>" : "<r a=\"1\"/>";
    // The common part of the message. The DOM reader puts "ERROR" and a code before it, the StAX
    // reader only "ERROR".
    std::string refused = "AnyAttribute 'w': attribute namespace doesn't match expected namespace";
    Var domRead(rec), staxRead(rec);
    EXPECT_EQ(read(domRead, doc, "r"), c.accepted ? shown : "ERROR -15598: " + refused);
    EXPECT_EQ(stax(staxRead, doc, "r"), c.accepted ? shown : "ERROR " + refused);
    // Both writers; what they wrote, read back by both readers.
    for (const std::string& written : {write(v, "r"), staxWrite(v)}) {
      // The two writers wrap the refusal differently, so only the shared phrase is searched for. A
      // refused value produced no document, and there is nothing to read back.
      if (!c.accepted) {
        EXPECT_NE(written.find("doesn't match expected namespace"), std::string::npos) << written;
        continue;
      }
      Var domBack(rec), staxBack(rec);
      EXPECT_EQ(read(domBack, written, "r"), shown) << written;
      EXPECT_EQ(stax(staxBack, written, "r"), shown) << written;
    }
  }
}

// ---------------------------------------------------------------------------
// SOAP-ENC arrayType check

TEST_F(XMLDeserializerTest, ArrayTypeCheck) {
  // The result is the number of dimensions, followed by the three sizes. A type that doesn't match
  // is reported as -1, a malformed or oversized text by an exception. "xsd:int[2,5]" for a
  // two-dimensional array gives "2 2,5,0", "xsd:string[]" gives one dimension of size 0, and [2,3]
  // for a one-dimensional array is an error rather than a mismatch.
  struct Row {
    T type;
    const char* arrayType;
    std::string expected;
  } rows[] = {
      {T::DynamicArray(T::String()), "xsd:string[3]", "1 3,0,0"},
      {T::DynamicArray(T::String()), "xsd:string[]", "1 0,0,0"},
      {T::DynamicArray(T::String()), "xsd:str[3]", "1 3,0,0"},  // a beginning of the name passes
      {T::DynamicArray(T::String()), "xsd:string[2,3]", "ERROR -15599: SOAP-ENC Array bad dimension"},
      {T::DynamicArray(T::String()), "xsd:int[3]", "-1"},
      {T::DynamicArray(T::String()), "o:string[3]", "-1"},
      {T::DynamicArray(T::String()), "xsd:string", "ERROR -15599: Bad SOAP-ENC Array type value"},
      {T::DynamicArray(T::String()), "xsd:string[3", "ERROR -15599: Bad SOAP-ENC Array type value"},
      {T::DynamicArray(T::String().attr("xstypename", "S")), "o:S[3]", "1 3,0,0"},
      {T::DynamicArray(T::DynamicArray(T::Int())), "xsd:int[2,5]", "2 2,5,0"},
      {T::DynamicArray(T::Int()), "xsd:int[-1]", "ERROR -15598: SOAP-ENC Array: size in SOAP-ENC:arrayType refused"},
      {T::DynamicArray(T::Int()), "xsd:int[0x10]", "ERROR -15598: SOAP-ENC Array: size in SOAP-ENC:arrayType refused"},
      {T::DynamicArray(T::DynamicArray(T::DynamicArray(T::Int()))), "xsd:int[100000,100000,100000]",
       "ERROR -15598: SOAP-ENC Array: size in SOAP-ENC:arrayType refused"},
      {T::DynamicArray(T::Int()), "xsd:int[99999999999999999999]",
       "ERROR -15598: SOAP-ENC Array: size in SOAP-ENC:arrayType refused"},
  };
  for (const Row& row : rows) {
    std::string doc = std::string("<a") + kXsd + kEnc + " xmlns:o=\"urn:o\" SOAP-ENC:arrayType=\"" + row.arrayType +
                      "\"/>";
    xmlDocPtr d = parse(doc);
    std::string got;
    // The start values make it visible that the call also writes the unused sizes: the "3,0,0"
    // expected for one dimension could not appear if the last two were left at -9.
    int sizes[3] = {-9, -9, -9};
    try {
      int n = reader(Encoded)->checkSOAPSection5ArrayType(qbxXmlDocGetRootElement(d), row.type.type() ? ArrayInterface(row.type.type()) : ArrayInterface::Null, "urn:o", sizes, nullptr, nullptr);
      got = std::to_string(n);
      // Sizes are shown only after a match; on -1 just the number is compared, so nothing is
      // claimed about the array's content in that case.
      if (n > 0) got += " " + std::to_string(sizes[0]) + "," + std::to_string(sizes[1]) + "," + std::to_string(sizes[2]);
    } catch (XMLException* e) {
      got = thrown(e);
    }
    EXPECT_EQ(got, row.expected) << row.arrayType;
    qbxXmlDocRelease(d);
  }
}

TEST_F(XMLDeserializerTest, ListAndRecordChecks) {
  XMLDeserializer* d = reader();
  xmlDocPtr doc = parse("<r xmlns:n=\"urn:n\"><n:v/><w/></r>");
  xmlNodePtr v = qbxXmlNodeHelperGetFirstChildElement(qbxXmlDocGetRootElement(doc));
  xmlNodePtr w = qbxXmlNodeHelperGetNextSiblingElement(v);
  // The item type has no name of its own, so the items are looked for under the name passed to
  // checkList. In the third check below xmlname "w" takes the place of the passed "v".
  T list = T::DynamicArray(T::Int()).attr("xmllist");
  EXPECT_TRUE(d->checkList(F(list.type()), v, "v", "urn:n"));
  EXPECT_FALSE(d->checkList(F(list.type()), v, "v", nullptr));
  EXPECT_TRUE(d->checkList(F(T::DynamicArray(T::Int().attr("xmlname", "w")).attr("xmllist").type()), w, "v", nullptr));
  // checkRecord looks for a member that fits the node from the given index on. From 0 it gets past
  // a and the attribute k and finds w at index 2; from 3 only the list v is left, so the node w no
  // longer fits. An index equal to the number of members is allowed and finds nothing.
  T rec = T::Record({{"a", T::Int()}, {"k", T::Int().attr("xmlattribute")}, {"w", T::Int()}, {"v", list}});
  EXPECT_TRUE(d->checkRecord(F(rec.type()), 0, w, nullptr));
  EXPECT_FALSE(d->checkRecord(F(rec.type()), 3, w, nullptr));
  EXPECT_TRUE(d->checkRecord(F(rec.type()), 3, v, "urn:n"));
  EXPECT_FALSE(d->checkRecord(F(rec.type()), 4, v, "urn:n"));  // past the last member
  qbxXmlDocRelease(doc);
}

// ---------------------------------------------------------------------------
// Literal arrays and lists

TEST_F(XMLDeserializerTest, LiteralArrays) {
  T ints = T::DynamicArray(T::Int());
  Var a(ints);
  setItems(a, {"1", "2"});
  // Items whose type gives no name are written as <element>.
  EXPECT_EQ(write(a, "a"), "<a><element>1</element><element>2</element></a>");
  EXPECT_EQ(roundTrip(a, ints, "a"), "[1,2]");
  // Item names and namespaces from the element type.
  T named = T::DynamicArray(T::String().attr("xmlname", "s").attr("xmlnamespace", "urn:s"));
  Var n(named);
  setItems(n, {"x", "y"});
  // The prefix is declared on the wrapper, which itself is in no namespace, so the items share one
  // declaration.
  EXPECT_EQ(write(n, "a"), "<a xmlns:vxm1=\"urn:s\"><vxm1:s>x</vxm1:s><vxm1:s>y</vxm1:s></a>");
  EXPECT_EQ(roundTrip(n, named, "a"), "[x,y]");
  // A static ARRAY writes up to its last non-NULL element.
  T stat = T::Array(5, T::Int().attr("xmlnillable"));
  Var s(stat);
  setItems(s, {"1", "null", "3", "null", "null"});
  std::string nil = "<element" + std::string(kXsd) + kXsi + " xsi:nil=\"true\"></element>";
  // The NULL at index 1 has to be written as a nil element, or the 3 would come back at index 1.
  // The two trailing NULLs need no element: reading three items into a static array of five leaves
  // the rest NULL.
  EXPECT_EQ(write(s, "a"), "<a" + std::string(kXsd) + kXsi + "><element>1</element><element xsi:nil=\"true\"></element>"
                           "<element>3</element></a>");
  EXPECT_EQ(roundTrip(s, stat, "a"), "[1,null,3,null,null]");

  // Each row reads an array with the wrapper <a>. An empty array is an error unless its items are
  // optional, and a nested array type is refused even if the wrapper is empty, so the type is
  // checked regardless of the items.
  struct Row {
    T type;
    std::string xml;
    const char* expected;
    bool ignoreUnknown = false;
  } rows[] = {
      // Five items into an ARRAY[3]: three read, the rest left.
      {T::Array(3, T::Int()), "<a><element>1</element><element>2</element><element>3</element><element>4</element>"
                              "<element>5</element></a>", "[1,2,3]"},
      // The walk ends at the first other name, unless unknown elements are ignored.
      {ints, "<a><b/><element>1</element><element>2</element></a>", "ERROR -15598: Array 'a': cannot be empty"},
      {ints, "<a><b/><element>1</element><element>2</element></a>", "[1,2]", true},
      {ints, "<a><element>1</element><b/><element>2</element></a>", "[1]"},
      {ints, "<a/>", "ERROR -15598: Array 'a': cannot be empty"},
      {T::DynamicArray(T::Int().attr("xmloptional")), "<a/>", "[]"},
      {ints, "<a" + std::string(kXsi) + " xsi:nil=\"true\"/>", "ERROR -15598: CheckNil 'a': Array cannot be null"},
      {ints.attr("xmlnillable"), "<a" + std::string(kXsi) + " xsi:nil=\"true\"/>", "[]"},
      {T::DynamicArray(T::DynamicArray(T::Int())), "<a/>",
       "ERROR -15598: Array 'a': only one dimentional arrays are supported"},
      // An item namespace: a child in another namespace ends the walk.
      {T::DynamicArray(T::Int().attr("xmlnamespace", "urn:i")),
       "<a xmlns:i=\"urn:i\"><i:element>1</i:element><element>2</element></a>", "[1]"},
  };
  int i = 0;
  for (Row& row : rows) {
    // Set per row, because the same document with a leading <b/> is expected to fail without the
    // switch and to give [1,2] with it.
    x->ignoreUnknownElements = row.ignoreUnknown;
    EXPECT_EQ(read(row.type, row.xml, "a"), row.expected) << "row " << i;
    ++i;
  }
  x->ignoreUnknownElements = false;

  // Empty arrays: an error, or an empty wrapper when items are optional.
  Var empty(ints);
  EXPECT_EQ(write(empty, "a"), "ERROR -15598: Array 'a': cannot be empty");
  T optItems = T::DynamicArray(T::Int().attr("xmloptional"));
  Var emptyOpt(optItems);
  EXPECT_EQ(write(emptyOpt, "a"), "<a></a>");
  EXPECT_EQ(roundTrip(emptyOpt, optItems, "a"), "[]");
  Var two(T::DynamicArray(T::DynamicArray(T::Int())));
  // One filled cell is enough: the refusal is due to the second dimension of the type, not to the
  // content.
  setCell(two, {0, 0}, "1");
  EXPECT_EQ(write(two, "a"), "ERROR -15598: Array 'a' serialization error : only one dimentional arrays are supported");

  // A static ARRAY read again keeps nothing of its previous value.
  Var again(T::Array(3, T::Int()));
  // The nines make leftovers visible. Without clearing, the result of a one-item read would be
  // [1,9,9].
  setItems(again, {"9", "9", "9"});
  EXPECT_EQ(read(again, "<a><element>1</element></a>", "a"), "[1,null,null]");
  // The run's item limit bounds a DYNAMIC ARRAY.
  x->maxDeserializedItems = 3;
  // Three items would still be within the limit; the fourth one triggers the error.
  EXPECT_EQ(read(ints, "<a><element>1</element><element>2</element><element>3</element><element>4</element></a>", "a"),
            "ERROR -15598: Array 'a': more than 3 items");
  x->maxDeserializedItems = 1000000;
}

TEST_F(XMLDeserializerTest, Lists) {
  T list = T::DynamicArray(T::Int()).attr("xmllist");
  Var v(list);
  setItems(v, {"1", "2", "3"});
  // Written into the parent as siblings, without wrapper.
  XMLSerializer* s = x->getXMLSerializer(Literal, nullptr, nullptr);
  xmlDocPtr doc = qbxXmlNewDoc();
  // Serializing the Null handle gives a bare <r>, which then serves as the parent the list items
  // are written into.
  xmlNodePtr r = s->serializeNode(nullptr, doc, "r", nullptr, FieldInterface::Null, Document, false);
  qbxXmlDocAppendNode(doc, r);
  s->serialize(r, nullptr, "v", FieldInterface(v, false), false);
  // Puts a different sibling after the items, so that reading the text back shows where the list
  // stops.
  qbxXmlNodeAppendChild(r, qbxXmlNewDocElement(doc, xmltest::X("after")));
  std::string text = xmltest::XmlFixture::write(r);
  qbxXmlDocRelease(doc);
  // The text is a copy and stays valid after the document has been released. The comparison starts
  // at the root, so whatever comes before it is ignored.
  EXPECT_EQ(text.substr(text.find("<r")), "<r><v>1</v><v>2</v><v>3</v><after/></r>");
  // Read back: stops at the first other sibling and returns it.
  Var back(list);
  EXPECT_EQ(readChild(back, text, "v", Document, 1), "3 [1,2,3] @after");
  Var other(list);
  // A list has to begin at the cursor. The first sibling is <w>, so no item is read and the cursor
  // doesn't move, although a <v> follows.
  EXPECT_EQ(readChild(other, "<r><w>1</w><v>2</v></r>", "v", Document, 1), "0 []");
  // A static list keeps its size.
  Var small(T::Array(2, T::Int()).attr("xmllist"));
  // Two items fill the static array, and the third <v> is returned as the next node, left to the
  // caller to judge.
  EXPECT_EQ(readChild(small, text, "v", Document, 1), "2 [1,2] @v");
  // Item types are checked under useType.
  x->useType = true;
  Var typed(list);
  EXPECT_EQ(readChild(typed, "<r" + std::string(kXsi) + kXsd + "><v xsi:type=\"xsd:string\">1</v></r>", "v", Document, 1),
            "ERROR -15598: List 'v': xsi:type checking failed");
  EXPECT_EQ(readChild(typed, "<r" + std::string(kXsi) + kXsd + "><v xsi:type=\"xsd:int\">1</v></r>", "v", Document, 1),
            "1 [1]");
  x->useType = false;
  Var two(T::DynamicArray(T::DynamicArray(T::Int())).attr("xmllist"));
  EXPECT_EQ(readChild(two, "<r><v/></r>", "v", Document, 1),
            "ERROR -15598: List 'v': only one dimentional arrays are supported");
}

// ---------------------------------------------------------------------------
// SOAP-encoded arrays

TEST_F(XMLDeserializerTest, EncodedArraysWritten) {
  // Canonical order of the declarations: SOAP-ENC, xsd, xsi. The expected texts below continue
  // directly after this start tag.
  std::string head = std::string("<a") + kEnc + kXsd + kXsi;
  Var a(T::DynamicArray(T::Int()));
  setItems(a, {"1", "2", "3"});
  EXPECT_EQ(write(a, "a", nullptr, Encoded),
            head + " SOAP-ENC:arrayType=\"xsd:int[3]\"><item>1</item><item>2</item><item>3</item></a>");
  // Static ARRAY[10] holding positions 1 and 10: sparse (20 %).
  Var s(T::Array(10, T::Int()));
  setCell(s, {0}, "5");
  setCell(s, {9}, "6");
  // Positions count from zero, so the tenth element is written as [9]. The declared size stays 10
  // although only two items are written, which lets a reader restore the empty places.
  EXPECT_EQ(write(s, "a", nullptr, Encoded),
            head + " SOAP-ENC:arrayType=\"xsd:int[10]\"><item SOAP-ENC:position=\"[0]\">5</item>"
                   "<item SOAP-ENC:position=\"[9]\">6</item></a>");
  // Two dimensions, 8 of 10 cells: dense; three dimensions, 8 of 10: sparse.
  Var two(T::Array(2, T::Array(5, T::Int().attr("xmlnillable"))));
  // Turns a running number into row and column of a 2 by 5 box: 7 becomes row 1, column 2. The
  // cells (1,3) and (1,4) stay NULL.
  for (int c = 0; c < 8; ++c) setCell(two, {c / 5, c % 5}, std::to_string(c).c_str());
  std::string w2 = write(two, "a", nullptr, Encoded);
  EXPECT_NE(w2.find("arrayType=\"xsd:int[2,5]\""), std::string::npos) << w2;
  EXPECT_EQ(w2.find("position"), std::string::npos) << w2;
  Var three(T::Array(1, T::Array(2, T::Array(5, T::Int()))));
  // The same eight values one level deeper. Number 7 lands in cell 0, 1, 2, the position searched
  // for below.
  for (int c = 0; c < 8; ++c) setCell(three, {0, c / 5, c % 5}, std::to_string(c).c_str());
  std::string w3 = write(three, "a", nullptr, Encoded);
  EXPECT_NE(w3.find("arrayType=\"xsd:int[1,2,5]\""), std::string::npos) << w3;
  EXPECT_NE(w3.find("SOAP-ENC:position=\"[0,1,2]\""), std::string::npos) << w3;
  // NULL arrays: nothing when optional, else xsi:nil without arrayType.
  Var none(T::DynamicArray(T::Int()));
  EXPECT_EQ(write(none, "a", nullptr, Encoded), std::string("<a") + kXsd + kXsi + " xsi:nil=\"true\"></a>");
  Var opt(T::DynamicArray(T::Int()).attr("xmloptional"));
  EXPECT_EQ(write(opt, "a", nullptr, Encoded), "null");
  Var list(T::DynamicArray(T::Int()).attr("xmllist"));
  setItems(list, {"1"});
  EXPECT_EQ(write(list, "a", nullptr, Encoded), "ERROR -15598: List not supported in encoded");
  EXPECT_EQ(read(T::DynamicArray(T::Int()).attr("xmllist"), "<a/>", "a", nullptr, Encoded),
            "ERROR -15598: List not supported in encoded");
  // A DYNAMIC ARRAY whose inner dimension is empty: an empty dense box.
  Var rows(T::DynamicArray(T::DynamicArray(T::Int())));
  // Gives the first dimension three rows without touching the second, hence the declared size
  // [3,0]. Reading it back must still give three rows, each of them empty.
  FieldInterface(rows, false).setDynamicArrayNbElements(1, 3);
  EXPECT_EQ(write(rows, "a", nullptr, Encoded), head + " SOAP-ENC:arrayType=\"xsd:int[3,0]\"></a>");
  EXPECT_EQ(roundTrip(rows, T::DynamicArray(T::DynamicArray(T::Int())), "a", nullptr, Encoded), "[[],[],[]]");
}

TEST_F(XMLDeserializerTest, EncodedRoundTrips) {
  // cells lists paths of indexes with their texts; positions not listed stay NULL. The box reaches
  // as far as the highest index in each dimension: the cells (0,0) and (2,3) give 3 rows of 4,
  // with 2 of 12 positions filled, and the single cell (1,1,1) gives a 2 by 2 by 2 box.
  struct Case {
    const char* label;
    T type;
    std::vector<std::pair<std::vector<int>, const char*>> cells;
    const char* expected;
  } cases[] = {
      {"1-D dense", T::DynamicArray(T::Int()), {{{0}, "1"}, {{1}, "2"}, {{2}, "3"}}, "[1,2,3]"},
      {"1-D sparse", T::DynamicArray(T::Int()), {{{0}, "1"}, {{7}, "8"}}, "[1,null,null,null,null,null,null,8]"},
      {"2-D dense", T::DynamicArray(T::DynamicArray(T::String())),
       {{{0, 0}, "a"}, {{0, 1}, "b"}, {{1, 0}, "c"}, {{1, 1}, "d"}}, "[[a,b],[c,d]]"},
      {"2-D sparse", T::DynamicArray(T::DynamicArray(T::Int())), {{{0, 0}, "1"}, {{2, 3}, "9"}},
       "[[1,null,null,null],[null,null,null,null],[null,null,null,9]]"},
      {"3-D sparse", T::DynamicArray(T::DynamicArray(T::DynamicArray(T::Int()))), {{{1, 1, 1}, "7"}},
       "[[[null,null],[null,null]],[[null,null],[null,7]]]"},
      {"3-D static dense", T::Array(2, T::Array(1, T::Array(2, T::Int()))),
       {{{0, 0, 0}, "1"}, {{0, 0, 1}, "2"}, {{1, 0, 0}, "3"}, {{1, 0, 1}, "4"}}, "[[[1,2]],[[3,4]]]"},
      {"static sparse", T::Array(4, T::Int()), {{{3}, "4"}}, "[null,null,null,4]"},
  };
  for (Case& c : cases) {
    Var v(c.type);
    for (auto& cell : c.cells) {
      // Walks down to the cell as setCell does; the index path is a vector here because its length
      // varies from case to case.
      std::vector<FieldInterface> views;
      FieldInterface cur(v, false);
      for (int i : cell.first) {
        views.push_back(cur.createArrayElement(i));
        cur = views.back();
      }
      EXPECT_TRUE(cur.assignString(cell.second));
      for (auto it = views.rbegin(); it != views.rend(); ++it) it->destroy();
    }
    EXPECT_EQ(roundTrip(v, c.type, "a", "urn:a", Encoded), c.expected) << c.label << ": " << write(v, "a", "urn:a", Encoded);
  }
}

TEST_F(XMLDeserializerTest, EncodedArraysRead) {
  std::string ns = std::string(kEnc) + kXsd + kXsi;
  // Builds an array of xsd:int. extra goes into the start tag of the array, so an offset or a
  // misplaced position attribute can be added without repeating the declarations.
  auto doc = [&](const std::string& arrayType, const std::string& extra, const std::string& items) {
    return "<a" + ns + " SOAP-ENC:arrayType=\"xsd:int" + arrayType + "\"" + extra + ">" + items + "</a>";
  };
  T dyn = T::DynamicArray(T::Int());
  T stat5 = T::Array(5, T::Int());
  T dyn2 = T::DynamicArray(T::DynamicArray(T::Int()));
  // Items without a position fill the box row by row from the offset on: with size [2,2] and
  // offset [0,1] the items 1, 2, 3 go to (0,1), (1,0) and (1,1), giving [[null,1],[2,3]]. Items
  // with a position may come in any order. "[]" declares size 0, so even an item that is present
  // is not read.
  struct Row {
    T type;
    std::string xml;
    const char* expected;
  } rows[] = {
      {dyn, doc("[3]", "", "<item>1</item><item>2</item><item>3</item>"), "[1,2,3]"},
      {dyn, doc("[]", "", "<item>1</item>"), "[]"},
      {dyn, doc("[3]", " SOAP-ENC:offset=\"[1]\"", "<item>2</item><item>3</item>"), "[null,2,3]"},
      {dyn, doc("[4]", "", "<item SOAP-ENC:position=\"[2]\">5</item><item SOAP-ENC:position=\"[0]\">1</item>"),
       "[1,null,5,null]"},
      // Offsets and positions are decimal numbers; positions stay in the box.
      {dyn, doc("[3]", "", "<item SOAP-ENC:position=\"[0x1]\">5</item>"),
       "ERROR -15598: SOAP-ENC Array: SOAP-ENC:Position attribute contains bad values"},
      {dyn, doc("[3]", "", "<item SOAP-ENC:position=\"[-1]\">5</item>"),
       "ERROR -15598: SOAP-ENC Array: SOAP-ENC:Position attribute contains bad values"},
      {dyn, doc("[3]", "", "<item SOAP-ENC:position=\"[]\">5</item>"),
       "ERROR -15598: SOAP-ENC Array: SOAP-ENC:Position attribute contains bad values"},
      {dyn, doc("[3]", "", "<item SOAP-ENC:position=\"[2000000000]\">5</item>"),
       "ERROR -15598: SOAP-ENC Array: SOAP-ENC:Position attribute contains bad values"},
      {dyn, doc("[3]", " SOAP-ENC:offset=\"[-1]\"", "<item>1</item>"),
       "ERROR -15598: SOAP-ENC Array: SOAP-ENC:offset attribute contains bad values"},
      {dyn, doc("[3]", " SOAP-ENC:position=\"[1]\"", "<item>1</item>"),
       "ERROR -15598: SOAP-ENC Array: SOAP-ENC:position attribute not allowed"},
      {dyn, "<a" + ns + " SOAP-ENC:arrayType=\"xsd:string[1]\"><item>1</item></a>",
       "ERROR -15598: SOAP-ENC Array: checking value of attribute SOAP-ENC:arrayType failed"},
      {stat5, "<a" + ns + " SOAP-ENC:arrayType=\"xsd:string[1]\"><item>1</item></a>",
       "ERROR -15598: SOAP-ENC Array: SOAP-ENC:arrayType type checking failed"},
      {dyn, "<a" + ns + "/>", "ERROR -15599: SOAP-ENC Array: SOAP-ENC:arrayType is missing"},
      {dyn, doc("[2]", "", "<item href=\"#nowhere\"/>"),
       "ERROR -15598: SOAP-ENC Array: HREF attribute found without corresponding ID element"},
      {dyn, "<a" + ns + " xsi:nil=\"true\"/>", "[]"},
      {dyn.attr("xmloptional"), "<a" + ns + " xsi:nil=\"true\"/>", "ERROR -15598: SOAP-ENC Array: array cannot be null"},
      // Hostile sizes end in an error before anything is sized.
      {T::DynamicArray(T::DynamicArray(T::DynamicArray(T::Int()))), doc("[100000,100000,100000]", "", "<item>1</item>"),
       "ERROR -15598: SOAP-ENC Array: size in SOAP-ENC:arrayType refused"},
      // An empty inner dimension: rows without items.
      {dyn2, doc("[2,0]", "", "<item>1</item>"), "[[],[]]"},
      {dyn2, doc("[2,2]", " SOAP-ENC:offset=\"[0,1]\"", "<item>1</item><item>2</item><item>3</item>"),
       "[[null,1],[2,3]]"},
      // Static ARRAY[5]: size 4, offset [2], two items: 0, 1 and 4 NULL.
      {stat5, doc("[4]", " SOAP-ENC:offset=\"[2]\"", "<item>3</item><item>4</item>"), "[null,null,3,4,null]"},
      // A static ARRAY stops at items beyond its size.
      {stat5, doc("[7]", "", "<item>1</item><item>2</item><item>3</item><item>4</item><item>5</item><item>6</item>"),
       "[1,2,3,4,5]"},
  };
  int i = 0;
  for (Row& row : rows) {
    EXPECT_EQ(read(row.type, row.xml, "a", nullptr, Encoded), row.expected) << "row " << i << " " << row.xml;
    ++i;
  }
  // Size 5 with the same two items: the last position keeps its value (the
  // items ran out before the positions).
  Var s(stat5);
  // Nines are set in advance to tell three cases apart: positions before the offset are set to
  // NULL, positions 2 and 3 get the items, and position 4, inside the declared size but without an
  // item, keeps its 9.
  setItems(s, {"9", "9", "9", "9", "9"});
  EXPECT_EQ(read(s, doc("[5]", " SOAP-ENC:offset=\"[2]\"", "<item>3</item><item>4</item>"), "a", nullptr, Encoded),
            "[null,null,3,4,9]");
  // The run's item limit also bounds items read through references: each
  // reference to the same element counts.
  x->maxDeserializedItems = 4;
  std::string refs = "<r" + ns + "><a SOAP-ENC:arrayType=\"xsd:int[4]\"><item href=\"#m\"/><item href=\"#m\"/>"
                     "<item href=\"#m\"/><item href=\"#m\"/></a><m id=\"m\">5</m></r>";
  Var many(dyn);
  // Four references to one element count as four items, which is exactly the limit of 4, so the
  // read still succeeds.
  EXPECT_EQ(readChild(many, refs, "a", Document, 0, false, Encoded), "1 [5,5,5,5]");
  // A second array of the same run (as a record's next member would be)
  // finds the run's budget spent.
  {
    xmlDocPtr d = parse(refs);
    XMLDeserializer* e = reader(Encoded);
    // The counter is reset only once, before the first of two reads. The first uses up the limit
    // of 4, and the second, on the same element, fails because the count goes on across arrays.
    e->itemsRead = 0;
    xmlNodePtr array = qbxXmlNodeHelperGetFirstChildElement(qbxXmlDocGetRootElement(d));
    FieldInterface f(many, false);
    int status = 0;
    e->deserialize(status, array, f.getTypeInterface(), nullptr, "a", f, false);
    try {
      e->deserialize(status, array, f.getTypeInterface(), nullptr, "a", f, false);
      ADD_FAILURE();
    } catch (XMLException* ex) {
      EXPECT_EQ(thrown(ex), "ERROR -15598: SOAP-ENC Array 'a': more than 4 items");
    }
    qbxXmlDocRelease(d);
  }
  // The limit is inclusive: three declared and three present items pass with a limit of 3.
  x->maxDeserializedItems = 3;
  EXPECT_EQ(read(dyn, doc("[3]", "", "<item>1</item><item>2</item><item>3</item>"), "a", nullptr, Encoded), "[1,2,3]");
  Var limited(dyn);
  // Here the declared size is what fails: [4] exceeds the limit of 3 although the document holds a
  // single item, so the array isn't sized from the attribute first.
  EXPECT_EQ(read(limited, doc("[4]", "", "<item>1</item>"), "a", nullptr, Encoded),
            "ERROR -15598: SOAP-ENC Array: size in SOAP-ENC:arrayType refused");
  x->maxDeserializedItems = 1000000;
}

// A multi-reference document written by hand in the SOAP 1.1 section-5
// style: the array's items are independent elements with ids after it.
TEST_F(XMLDeserializerTest, MultiRefDocument) {
  std::string body =
      "<Body" + std::string(kEnc) + kXsd + kXsi +
      "><ns:getResponse xmlns:ns=\"urn:svc\"><list href=\"#id0\"/></ns:getResponse>"
      "<multiRef id=\"id0\" SOAP-ENC:arrayType=\"xsd:string[3]\"><item href=\"#id1\"/><item>b</item>"
      "<item href=\"#id1\"/></multiRef><multiRef id=\"id1\" xsi:type=\"xsd:string\">a</multiRef></Body>";
  xmlDocPtr doc = parse(body);
  XMLDeserializer* d = reader(Encoded);
  Var list(T::DynamicArray(T::String()));
  // The search starts inside the response element, whose only child is <list>. The multiRef
  // elements lie outside it and can be reached through their ids alone.
  xmlNodePtr response = qbxXmlNodeHelperGetFirstChildElement(qbxXmlDocGetRootElement(doc));
  EXPECT_NE(d->deprecatedDeserialize(response, nullptr, "list", FieldInterface(list, false), false), nullptr);
  // The list leads to id0, which is the array. Its first and third items both lead to id1 and give
  // "a"; the second holds its "b" directly. One element may thus be read several times.
  EXPECT_EQ(show(FieldInterface(list, false)), "[a,b,a]");
  qbxXmlDocRelease(doc);
}

// The DOM and StAX roads read the same literal documents into the same values.
TEST_F(XMLDeserializerTest, SameValuesAsTheStaxRoad) {
  // Every row must succeed on both roads. The static array of two gets three items on purpose:
  // both roads have to stop after the second without an error.
  struct Row {
    T type;
    std::string xml;
  } rows[] = {
      {T::Int(), "<v>42</v>"},
      {T::String(), "<v>a &amp; b</v>"},
      {T::Decimal(10, 2), "<v>3.14</v>"},
      {T::DynamicArray(T::Int()), "<v><element>1</element><element>2</element></v>"},
      {T::Array(2, T::String()), "<v><element>x</element><element>y</element><element>z</element></v>"},
      {T::DynamicArray(T::String().attr("xmlname", "s")), "<v><s>p</s><s>q</s></v>"},
  };
  for (Row& row : rows) {
    Var dom(row.type), st(row.type);
    std::string a = read(dom, row.xml, "v");
    std::string b = stax(st, row.xml, "v");
    EXPECT_EQ(a, b) << row.xml;
    // Makes sure that the two roads agree on a value and not on a failure.
    EXPECT_EQ(a.find("ERROR"), std::string::npos) << a;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Records: the forms that own their element

namespace {

// Assigns the member at a path of member (record) or element (array) indexes.
void put(Var& v, std::initializer_list<int> path, const char* text) {
  // Holds the view of each level until the assignment is done, as in setCell.
  std::vector<FieldInterface> views;
  FieldInterface cur(v, false);
  for (int i : path) {
    int code = cur.getTypeInterface().getType();
    // The kind of the current value decides how an index is understood, so one path can mix both:
    // in {4, 1, 0} the 4 is a record member, the 1 an array element and the 0 a member of that
    // element's record.
    views.push_back(code == F::TYPE_RECORD ? cur.createRecordMember(i) : cur.createArrayElement(i));
    cur = views.back();
  }
  // The text has to fit the member's type, or the set-up itself is reported as failed.
  EXPECT_TRUE(cur.assignString(text));
  for (auto it = views.rbegin(); it != views.rend(); ++it) it->destroy();
}

}  // namespace

TEST_F(XMLDeserializerTest, RecordRoundTrips) {
  T line = T::Record({{"sku", T::String()}, {"qty", T::Int().attr("xmloptional")}}).attr("xmlname", "line");
  // A simple-content record: one member becomes the element's text, the other its attribute,
  // written as <total cur="EUR">9.50</total>.
  T money = T::Record({{"v", T::Decimal(10, 2).attr("xmlbase")}, {"cur", T::String().attr("xmlattribute")}})
                .attr("xmlsimplecontent");
  T flags = T::Record({{"a", T::Int().attr("xmloptional")}, {"b", T::Int()}}).attr("xmlall");
  // Combines in one sequence an attribute, an optional element, an unwrapped list, a wrapped
  // array, simple content and an xmlall group. The members declare no namespace, so they take the
  // record's urn:o.
  T order = T::Record({{"id", T::Int().attr("xmlattribute")},
                       {"name", T::String()},
                       {"note", T::String().attr("xmloptional")},
                       {"tags", T::DynamicArray(T::String().attr("xmlname", "tag")).attr("xmllist")},
                       {"lines", T::DynamicArray(line)},
                       {"total", money},
                       {"flags", flags}})
                .attr("xmlnamespace", "urn:o");
  Var o(order);
  // Member 2, the quantity of the second line and member 0 of the flags are deliberately not set.
  // They are optional, so the document must contain no element for them, and the expected text
  // must read back as null at those places.
  put(o, {0}, "7");
  put(o, {1}, "Ann");
  put(o, {3, 0}, "x");
  put(o, {3, 1}, "y");
  put(o, {4, 0, 0}, "A");
  put(o, {4, 0, 1}, "2");
  put(o, {4, 1, 0}, "B");
  put(o, {5, 0}, "9.50");
  put(o, {5, 1}, "EUR");
  put(o, {6, 1}, "1");
  std::string doc = write(o, "order", "urn:o");
  EXPECT_EQ(doc,
            "<vxm1:order xmlns:vxm1=\"urn:o\" id=\"7\"><vxm1:name>Ann</vxm1:name><vxm1:tag>x</vxm1:tag><vxm1:tag>y</vxm1:tag>"
            "<vxm1:lines><vxm1:line><vxm1:sku>A</vxm1:sku><vxm1:qty>2</vxm1:qty></vxm1:line><vxm1:line><vxm1:sku>B</vxm1:sku>"
            "</vxm1:line></vxm1:lines><vxm1:total cur=\"EUR\">9.50</vxm1:total><vxm1:flags><vxm1:b>1</vxm1:b></vxm1:flags>"
            "</vxm1:order>");
  const char* expected = "{7,Ann,null,[x,y],[{A,2},{B,null}],{9.50,EUR},{null,1}}";
  Var back(order);
  // Reads the exact text that was checked above, so a writer error and a reader error can't cancel
  // each other out.
  EXPECT_EQ(read(back, doc, "order", "urn:o"), expected);
  // The StAX road reads the same document into the same value.
  Var viaStax(order);
  EXPECT_EQ(stax(viaStax, doc, "order", "urn:o"), expected);
  // SOAP-encoded: written and read back, members through references too.
  Var enc(order);
  // A separate type without attributes, lists or groups is used for the encoded form; encoded mode
  // refuses lists, as the array tests show.
  T encodedOrder = T::Record({{"id", T::Int()}, {"nums", T::DynamicArray(T::Int())}, {"lines", T::DynamicArray(line)}});
  Var e(encodedOrder);
  put(e, {0}, "7");
  put(e, {1, 0}, "3");
  put(e, {2, 0, 0}, "A");
  put(e, {2, 1, 0}, "B");
  put(e, {2, 1, 1}, "5");
  std::string encoded = write(e, "order", "urn:o", Encoded);
  // The items of an array of records are named by the anonymous type path.
  EXPECT_NE(encoded.find("SOAP-ENC:arrayType=\"vxm1:order_lines_line[2]\""), std::string::npos) << encoded;
  EXPECT_EQ(roundTrip(e, encodedOrder, "order", "urn:o", Encoded), "{7,[3],[{A,null},{B,5}]}") << encoded;
  T pair = T::Record({{"a", T::Int()}, {"b", T::String()}});
  Var p(pair);
  std::string multiRef = "<p" + std::string(kXsi) + "><a href=\"#x\"/><b href=\"#y\"/><m id=\"x\">4</m><m id=\"y\">s</m></p>";
  // The referenced elements are children too: a literal read counts them.
  EXPECT_EQ(read(p, "<p><a>4</a><b>s</b></p>", "p", nullptr, Encoded), "{4,s}");
  xmlDocPtr d = parse("<Body><p><a href=\"#x\"/><b href=\"#y\"/></p><m id=\"x\">4</m><m id=\"y\">s</m></Body>");
  // The referenced elements stand beside <p> and not inside it. A record counts its children, so
  // inside it they would be seen as additional elements.
  Var q(pair);
  EXPECT_NE(reader(Encoded)->deprecatedDeserialize(qbxXmlDocGetRootElement(d), nullptr, "p", FieldInterface(q, false),
                                                   false),
            nullptr);
  EXPECT_EQ(show(FieldInterface(q, false)), "{4,s}");
  qbxXmlDocRelease(d);
  (void)multiRef;
}

TEST_F(XMLDeserializerTest, RecordRules) {
  std::string xsi(kXsi), xsd(kXsd);
  T seq = T::Record({{"a", T::Int()}, {"m", T::Int().attr("xmloptional")}, {"b", T::Int()}});
  T withAttr = T::Record({{"k", T::Int().attr("xmlattribute")}, {"a", T::Int()}});
  T all = T::Record({{"a", T::Int()}, {"b", T::Int()}, {"l", T::DynamicArray(T::Int().attr("xmlname", "i")).attr("xmllist")}})
              .attr("xmlall");
  T allPlain = T::Record({{"a", T::Int()}, {"b", T::Int()}}).attr("xmlall");
  // Two members share the element name "a" and differ only in namespace. Read from
  // <q:a>2</q:a><a>1</a>, the first member has to leave q:a to its namesake and take the
  // unqualified one, giving {1,2}.
  T allNamesake =
      T::Record({{"a", T::Int()}, {"q", T::Int().attr("xmlname", "a").attr("xmlnamespace", "urn:q")}}).attr("xmlall");
  T simple = T::Record({{"v", T::String().attr("xmlbase")}, {"e", T::Int()}}).attr("xmlsimplecontent");
  T complex = T::Record({{"k", T::Int().attr("xmlattribute").attr("xmloptional")}}).attr("xscomplextype");
  // The rows state when a level fails. A sequence complains at the first element out of order, and
  // about leftovers only at its end. In an All group a list must be in one run: <i>7</i> followed
  // by other members and then <i>8</i> leaves the second item unexplained. An unknown attribute is
  // an error, but xsi:type alone is not counted as one.
  struct Row {
    T type;
    std::string xml;
    const char* expected;
    bool ignoreElements = false;
    bool ignoreAttributes = false;
    bool useType = false;
  } rows[] = {
      {seq, "<r><a>1</a><b>2</b></r>", "{1,null,2}"},
      {seq, "<r><a>1</a><m>5</m><b>2</b></r>", "{1,5,2}"},
      {seq, "<r><b>2</b><a>1</a></r>", "ERROR -15598: Sequence 'r': found unexpected element 'b'"},
      {seq, "<r><a>1</a></r>", "ERROR -15598: Sequence 'r': element 'b' is missing"},
      {seq, "<r><a>1</a><b>2</b><c/></r>", "ERROR -15598: Sequence 'r': found unexpected elements"},
      {seq, "<r><a>1</a><b>2</b><c/></r>", "{1,null,2}", true},
      {seq, "<r><a>1</a><c/><b>2</b></r>", "{1,null,2}", true},
      {seq, "<r" + xsi + " xsi:nil=\"true\"/>", "ERROR -15598: CheckNil 'r': Sequence cannot be null"},
      {seq.attr("xmlnillable"), "<r" + xsi + " xsi:nil=\"true\"/>", "{null,null,null}"},
      {seq, "<r" + xsi + " xsi:nil=\"yes\"/>",
       "ERROR -15599: Error on XML node 'r': the value of the 'nil' attribute is incorrect"},
      {seq, "<r xmlns:n=\"http://www.w3.org/1999/XMLSchema-instance\" n:null=\"true\"/>",
       "ERROR -15599: Error on XML node 'r': the value of the 'null' attribute is incorrect"},
      // Attributes no member reads.
      {withAttr, "<r k=\"1\" z=\"2\"" + xsi + " xsi:type=\"q:T\" xmlns:q=\"urn:q\"><a>3</a></r>",
       "ERROR -15598: Sequence 'r': more attributes as expected"},
      {withAttr, "<r k=\"1\" z=\"2\"><a>3</a></r>", "{1,3}", false, true},
      // xsi:type on a record: ignored without useType, refused with it.
      {withAttr, "<r k=\"1\"" + xsi + " xmlns:q=\"urn:q\" xsi:type=\"q:T\"><a>3</a></r>", "{1,3}"},
      {withAttr, "<r k=\"1\"" + xsi + " xmlns:q=\"urn:q\" xsi:type=\"q:T\"><a>3</a></r>",
       "ERROR -15598: Sequence 'r': xsi:type checking failed", false, false, true},
      // All: any order, a list starting at its first item, a copy left over.
      {all, "<r><b>2</b><i>7</i><i>8</i><a>1</a></r>", "{1,2,[7,8]}"},
      {all, "<r><i>7</i><b>2</b><a>1</a><i>8</i></r>", "ERROR -15598: All 'r': found unexpected elements"},
      {all, "<r><b>2</b><a>1</a><a>3</a></r>", "ERROR -15598: All 'r': found unexpected elements"},
      {all, "<r><b>2</b></r>", "ERROR -15598: CheckOptional 'a': XML Element not found"},
      // A member without a namespace finds its element in any namespace (a
      // default xmlns), preferring one without: a namesake keeps its own.
      {allPlain, "<r><b xmlns=\"urn:d\">2</b><a xmlns=\"urn:d\">1</a></r>", "{1,2}"},
      {allNamesake, "<r xmlns:q=\"urn:q\"><q:a>2</q:a><a>1</a></r>", "{1,2}"},
      {allNamesake, "<r xmlns:q=\"urn:q\"><q:a>2</q:a></r>", "ERROR -15598: All 'r': expected elements are missing"},
      // A list still starts at an item in the element namespace.
      {all, "<r><b>2</b><a>1</a><i xmlns=\"urn:d\">7</i></r>", "ERROR -15598: All 'r': found unexpected elements"},
      // simpleContent: the text and the attributes; element members refused.
      {simple, "<r>t</r>", "ERROR -15598: Simple Content 'r': Simple Content cannot have element nodes"},
      {complex, "<r/>", "ERROR -15598: ComplexType 'r': no attributes found"},
      {complex.attr("xmloptional"), "<r/>", "{null}"},
      {T::Record({{"a", T::String()}}).attr("w3cendpointreference"), "<r/>",
       "ERROR -15598: Unsupported XML deserialization for 'r'"},
  };
  int i = 0;
  for (Row& row : rows) {
    // All three switches are set from the row, so the defaults of one row clear whatever the row
    // before it had turned on.
    x->ignoreUnknownElements = row.ignoreElements;
    x->ignoreUnknownAttributes = row.ignoreAttributes;
    x->useType = row.useType;
    EXPECT_EQ(read(row.type, row.xml, "r"), row.expected) << "row " << i << " " << row.xml;
    ++i;
  }
  x->ignoreUnknownElements = x->ignoreUnknownAttributes = x->useType = false;
  // Extra attributes are accepted in SOAP-encoded reads.
  EXPECT_EQ(read(seq, "<r z=\"2\"><a>1</a><b>2</b></r>", "r", nullptr, Encoded), "{1,null,2}");
  // A record parameter of an RPC read may be nil; a missing optional one is NULL.
  Var p(seq);
  // Status 1 with all members NULL: the nil element was consumed. In the next check the element is
  // missing, the value looks the same, and only the status of 0 tells the two apart.
  EXPECT_EQ(readChild(p, "<w" + xsi + "><p xsi:nil=\"true\"/></w>", "p", RPC, 0), "1 {null,null,null}");
  Var absent(seq.attr("xmloptional"));
  EXPECT_EQ(readChild(absent, "<w/>", "p", Document, 1), "0 {null,null,null}");
  Var required(seq);
  EXPECT_EQ(readChild(required, "<w/>", "p", Document, 1), "ERROR -15598: CheckOptional 'p': Sequence not found");
  // A failed level puts the run state back: a caller that goes on (a choice
  // trying its next alternative, a list checking its record) sees its own.
  XMLDeserializer* d = reader();
  // Starts from a known state, so that the checks after the failure compare against exactly these
  // values.
  d->depth = 0;
  d->currentRecordType = F::Null;
  xmlDocPtr doc = parse("<r><b>1</b></r>");
  Var bad(seq);
  FieldInterface f(bad, false);
  int status = 0;
  try {
    d->deserialize(status, qbxXmlDocGetRootElement(doc), f.getTypeInterface(), nullptr, "r", f, false);
    ADD_FAILURE();
  } catch (XMLException* e) {
    EXPECT_EQ(thrown(e), "ERROR -15598: Sequence 'r': found unexpected element 'b'");
  }
  // The error was raised inside the record, after the level had been entered. Depth, record type
  // and name path must nevertheless be as they were before the call, or a caller that catches the
  // error would continue with the wrong nesting.
  EXPECT_EQ(d->depth, 0);
  EXPECT_EQ(d->currentRecordType.getFieldType(), nullptr);
  EXPECT_EQ(d->getCurrentName(), "");
  qbxXmlDocRelease(doc);
}

// An All record of 10 000 members finds each member's element once.
TEST_F(XMLDeserializerTest, LargeAllRecord) {
  constexpr int kMembers = 10000;
  std::vector<std::pair<std::string, T>> members;
  std::string doc = "<r>";
  for (int i = 0; i < kMembers; ++i) {
    std::string name = "m" + std::to_string(i);
    members.emplace_back(name, T::Int());
    // For i = 0 this gives 9999, so <m9999> is the first element and <m0> the last. With a fresh
    // scan from the first child for each member, this order would cost about 50 million name
    // comparisons (1 + 2 + ... + 10000).
    int j = kMembers - 1 - i;  // the document lists them in reverse order
    doc += "<m" + std::to_string(j) + ">" + std::to_string(j) + "</m" + std::to_string(j) + ">";
  }
  doc += "</r>";
  T type = T::Record(members).attr("xmlall");
  Var v(type);
  std::string got = read(v, doc, "r");
  // The message is cut to 200 characters, since the text of a value with 10 000 members would
  // flood the output. The assertion stops the test before a half-read record is looked at.
  ASSERT_EQ(got.find("ERROR"), std::string::npos) << got.substr(0, 200);
  FieldInterface f(v, false);
  FieldInterface last = f.createRecordMember(kMembers - 1);
  EXPECT_STREQ(last.getString(), "9999");
  last.destroy();
}

// Choices and nested groups, read inside an enclosing record.
TEST_F(XMLDeserializerTest, ChoicesAndNestedGroups) {
  std::string xsi(kXsi);
  // The selector holds the one-based position of the chosen member, and the selector itself is
  // counted: a is 2 and b is 3. {3,null,t} therefore means that b was read.
  T choice = T::Record({{"sel", T::Smallint().attr("xmlselector")}, {"a", T::Int()}, {"b", T::String()}})
                 .attr("xmlchoice");
  T optChoice = T::Record({{"sel", T::Smallint().attr("xmlselector")}, {"a", T::Int().attr("xmloptional")},
                           {"b", T::String().attr("xmloptional")}})
                    .attr("xmlchoice");
  T noSelector = T::Record({{"a", T::Int()}, {"b", T::String()}}).attr("xmlchoice");
  T textSelector = T::Record({{"sel", T::String().attr("xmlselector")}, {"a", T::Int()}}).attr("xmlchoice");
  // Nested groups have no element of their own: their members appear directly among the children
  // of the enclosing record, at the point where the group stands in its member order.
  T nestedChoice = T::Record({{"sel", T::Int().attr("xmlselector")}, {"a", T::Int().attr("xmloptional")},
                              {"b", T::Int().attr("xmloptional")}})
                       .attr("xmlchoice", "nested");
  // Here the element name says nothing about the alternative; it is chosen by comparing xsi:type
  // with the xmltype and xmltypenamespace of each member.
  T inherited = T::Record({{"k", T::Int().attr("xmlselector")},
                           {"c", T::Int().attr("xmltype", "Circle").attr("xmltypenamespace", "urn:s")},
                           {"q", T::String().attr("xmltype", "Square").attr("xmltypenamespace", "urn:s")}})
                    .attr("xmlchoice", "inherited");
  T nestedSeq = T::Record({{"a", T::Int()}, {"b", T::Int()}, {"c", T::Int()}}).attr("xmlsequence", "nested");
  T nestedAll = T::Record({{"a", T::Int()}, {"b", T::Int().attr("xmloptional")}}).attr("xmlall", "nested");
  // Puts the group between two optional members. x shows that a group can start after an element
  // has already been read, z that reading goes on correctly behind the group.
  auto holder = [](const T& member) { return T::Record({{"x", T::Int().attr("xmloptional")}, {"g", member}, {"z", T::Int().attr("xmloptional")}}); };
  // Has no leading space, unlike the constants at the top, so the rows write "<g " before it.
  std::string s = "xmlns:s=\"urn:s\"" + xsi;
  // In an error the name tells which level failed: "g" for a group with its own element, "r" for a
  // nested or inherited one, which works in the enclosing element. An unconvertible <a>x</a> is
  // reported as a selector out of range and not as a conversion error. An absent nested choice
  // with optional alternatives still sets its selector, to 3, and leaves <z> to the next member.
  struct Row {
    T type;
    std::string xml;
    const char* expected;
    bool ignoreElements = false;
  } rows[] = {
      {holder(choice), "<r><g><b>t</b></g></r>", "{null,{3,null,t},null}"},
      {holder(choice), "<r><g><a>4</a></g></r>", "{null,{2,4,null},null}"},
      {holder(choice), "<r><g><a>x</a></g></r>", "ERROR -15598: Choice 'g': Choice selector is not in a valid range"},
      // An optional alternative not found: its position, status 0 (so the
      // enclosing sequence finds the choice element unexplained).
      {holder(optChoice), "<r><g><c/></g></r>", "ERROR -15598: Sequence 'r': found unexpected elements"},
      {holder(choice), "<r><g><a>1</a><b>t</b></g></r>", "ERROR -15598: Choice 'g': found unexpected elements"},
      {holder(choice), "<r><g><c/><b>t</b></g></r>", "{null,{3,null,t},null}", true},
      {holder(noSelector), "<r><g><a>1</a></g></r>", "ERROR -15598: Choice 'g': Choice has no selector"},
      {holder(textSelector), "<r><g><a>1</a></g></r>",
       "ERROR -15598: Choice 'g': Choice selector is not a SmallInt nor a Integer"},
      // Nested choice: at the enclosing cursor, no element of its own.
      {holder(nestedChoice), "<r><b>5</b><z>1</z></r>", "{null,{3,null,5},1}"},
      {holder(nestedChoice), "<r><z>1</z></r>", "{null,{3,null,null},1}"},
      // Inherited choice: the xsi:type names the alternative.
      {holder(inherited), "<r><g " + s + " xsi:type=\"s:Square\">sq</g></r>", "{null,{3,null,sq},null}"},
      {holder(inherited), "<r><g " + s + " xsi:type=\"s:Circle\">2</g></r>", "{null,{2,2,null},null}"},
      {holder(inherited), "<r><g " + s + " xsi:type=\"s:Oval\">2</g></r>",
       "ERROR -15598: Inherited Choice 'r': No XML Element matching one of the choice values"},
      {holder(inherited.attr("xmlnillable")), "<r><g" + xsi + " xsi:nil=\"true\"/></r>", "{null,{0,null,null},null}"},
      // Nested sequence: members at the cursor; the first missing one reported.
      {holder(nestedSeq), "<r><a>1</a><b>2</b><c>3</c></r>", "{null,{1,2,3},null}"},
      {holder(nestedSeq), "<r><a>1</a><c>3</c></r>", "ERROR -15598: Nested Sequence 'r': element 'b' not found"},
      {holder(nestedSeq), "<r><q/></r>", "ERROR -15598: Nested Sequence 'r': Nested Sequence not found"},
      {holder(nestedSeq.attr("xmloptional")), "<r><z>2</z></r>", "{null,{null,null,null},2}"},
      // Nested all: any order from the cursor on.
      {holder(nestedAll), "<r><b>2</b><a>1</a><z>3</z></r>", "{null,{1,2},3}"},
      {holder(nestedAll), "<r><x>0</x><a>1</a></r>", "{0,{1,null},null}"},
      // More rows of the error tables.
      {holder(choice), "<r><g z=\"1\"><a>1</a></g></r>", "ERROR -15598: Choice 'g': found more attributes as expected"},
      {holder(T::Record({{"sel", T::Int().attr("xmlselector")}, {"a", T::Int()}}).attr("xmlchoice", "nested")),
       "<r><q/></r>", "ERROR -15598: Nested Choice 'r': No XML Element matching one of the choice values"},
      {holder(T::Record({{"sel", T::Int().attr("xmlselector")}, {"a", T::Int().attr("xmlattribute")}})
                  .attr("xmlchoice", "nested")),
       "<r><a>1</a></r>", "ERROR -15598: Nested Choice 'r': Unsupported Node type (Only Element or Any node allowed)"},
      {holder(inherited), "<r/>", "ERROR -15598: Inherited Choice 'r': Choice not found"},
      {holder(T::Record({{"c", T::Int().attr("xmltype", "Circle").attr("xmltypenamespace", "urn:s")}})
                  .attr("xmlchoice", "inherited")),
       "<r><g " + s + " xsi:type=\"s:Circle\">2</g></r>", "ERROR -15598: Inherited Choice 'r': Choice has no selector"},
      {holder(nestedAll), "<r><q/></r>", "ERROR -15598: Nested All 'r': Nested All not found"},
      {holder(T::Record({{"a", T::Int()}, {"b", T::Int()}}).attr("xmlall", "nested")), "<r><a>1</a></r>",
       "ERROR -15598: Nested All 'r': element 'b' not found"},
      {holder(T::Record({{"a", T::Int().attr("xmlattribute")}}).attr("xmlall", "nested")), "<r><a>1</a></r>",
       "ERROR -15598: Nested All 'r': only element nodes are allowed"},
      {holder(T::Record({{"a", T::Int().attr("xmlattribute")}}).attr("xmlsequence", "nested")), "<r><a>1</a></r>",
       "ERROR -15598: Nested Sequence 'r': Nested Sequences support only element nodes"},
  };
  int i = 0;
  for (Row& row : rows) {
    // Only the row with an unknown element before the chosen one needs the switch; the rest rely
    // on unknown elements being errors.
    x->ignoreUnknownElements = row.ignoreElements;
    EXPECT_EQ(read(row.type, row.xml, "r"), row.expected) << "row " << i << " " << row.xml;
    ++i;
  }
  x->ignoreUnknownElements = false;

  // Written by either road, read back by either road: the same value.
  T outer = T::Record({{"n", T::Int()}, {"g", nestedSeq}, {"ch", choice}, {"sh", inherited}, {"nc", nestedChoice}});
  Var o(outer);
  put(o, {0}, "1");
  put(o, {1, 0}, "2");
  put(o, {1, 1}, "3");
  put(o, {1, 2}, "4");
  // Whoever fills a choice by hand must set the selector together with the member it points to.
  // Here 3 goes with member index 2, because the selector counts from one and the path from zero.
  put(o, {2, 0}, "3");
  put(o, {2, 2}, "x");
  put(o, {3, 0}, "3");
  put(o, {3, 2}, "sq");
  put(o, {4, 0}, "2");
  put(o, {4, 1}, "8");
  std::string doc = write(o, "r");
  // The members left unset in the three choices stay NULL, and each selector must be worked out
  // again by the reader, since the document contains only the chosen element.
  const char* expected = "{1,{2,3,4},{3,null,x},{3,null,sq},{2,8,null}}";
  Var dom(outer), viaStax(outer);
  EXPECT_EQ(read(dom, doc, "r"), expected) << doc;
  EXPECT_EQ(stax(viaStax, doc, "r"), expected) << doc;
}
