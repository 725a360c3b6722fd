// The xml.Serializer class methods, called as the interpreter calls them
// (tests/support/handlercall.h). ctest runs the suite twice, with and without
// QBXNWXUSEDOMSERIALIZER (entries XmlSerializerClass.Dom and .Stream): the
// expected canonical texts are the same for both roads. Generated schemas
// are checked by xmllint --schema against the serialized document.
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CoreInterface.h"
#include "QbxXmlLib.h"
#include "RuntimeWrapper.h"
#include "XMLImplementation.h"
#include "builtin/xml/XMLLibrary.h"
#include "handlercall.h"
#include "myArray.h"
#include "myLog.h"
#include "myPCode_reader.h"
#include "typebuilder.h"
#include "../nwx_test_util.h"
#include "recorders.h"
#include "support.h"

using qbxtest::Arg;
using qbxtest::callOutcome;
using qbxtest::T;
using qbxtest::Var;

extern "C" {
// M(SetOption) declares Serializer_C_SetOption with C linkage and one int parameter, the form
// callOutcome takes. The macro ends with the list.
#define M(name) int Serializer_C_##name(int);
M(SetOption) M(GetOption) M(VariableToDom) M(OptimizedVariableToDom) M(DomToVariable) M(VariableToSoapSection5)
M(SoapSection5ToVariable) M(CreateXMLSchemas) M(StaxToDom) M(DomToStax) M(VariableToStax) M(StaxToVariable)
#undef M
int StaxWriter_C_Create(int);
int StaxWriter_X_writeToDocument(int);
int StaxWriter_X_startDocument(int);
int StaxWriter_X_endDocument(int);
int StaxWriter_X_close(int);
int StaxReader_C_Create(int);
int StaxReader_X_readFromDocument(int);
int StaxReader_X_nextTag(int);
int _DOMDocument_C_Create(int);
int _DOMDocument_C_CreateDocument(int);
int _DOMDocument_X_loadFromString(int);
int _DOMDocument_X_saveToString(int);
int _DOMDocument_X_getDocumentElement(int);
int _DOMDocument_X_createDocumentFragment(int);
}

namespace {

// Called from every SetUp, but the static flag lets only the first call in the process register
// the classes.
void registerClasses() {
  static bool done = false;
  if (done) return;
  done = true;
#define REGISTER(C) vm_registerClass(&C##__myClass);
  QBX_XML_CLASSES(REGISTER)
#undef REGISTER
}

// Wraps the push in a function, so the field goes on the stack as a reference when the call is
// made and the handler can write into it. Only the pointer is captured: the variable must live
// until the call is over, even when the Arg sits in a table.
Arg ref(Field* f) { return Arg(std::function<void()>([f] { qbx_pushRef(f); })); }

// RECORD with an attribute, a text and a repeated record member.
T orderType() {
  // The positions matter: fillOrder reaches the members as 0, 1 and 2. The attribute on id makes
  // it id="7" on the start tag instead of a child element, and xmlname on the record gives the
  // element its name.
  return T::Record({{"id", T::Int().attr("xmlattribute")},
                    {"customer", T::String()},
                    {"line", T::DynamicArray(T::Record({{"sku", T::String()}, {"qty", T::Int()}}))}})
      .attr("xmlname", "order");
}

// Fills the record with exactly the values in kOrder. A Field here refers to the storage of the
// member, so m can be pointed at the next member without losing what was set before.
void fillOrder(Var& v) {
  Field m = v.member(0);
  qbxtest::setText(&m, "7");
  m = v.member(1);
  qbxtest::setText(&m, "Ann & Bob");
  Field lines = v.member(2);
  for (int i = 0; i < 2; i++) {
    // The element has to exist before it can be fetched, so each round appends one and then takes
    // it by its index, counted from 0. Round 0 stores A-1 and 3, round 1 stores B-2 and 5.
    qbxArray_appendElement(&lines);
    Field e, s;
    qbxArray_getElement(&lines, i, &e);
    field_get_member(&e, 0, &s);
    qbxtest::setText(&s, i ? "B-2" : "A-1");
    field_get_member(&e, 1, &s);
    qbxtest::setText(&s, i ? "5" : "3");
  }
}

// An array member is a wrapper element with one "element" child per value.
const char kOrder[] =
    "<order id=\"7\"><customer>Ann &amp; Bob</customer><line><element><sku>A-1</sku><qty>3</qty></element>"
    "<element><sku>B-2</sku><qty>5</qty></element></line></order>";

// Brings up the XML library and the web service layer around each test and takes them down in the
// opposite order. Returned objects are collected in held, so they live as long as the test body.
class XmlSerializerClass : public ::testing::Test {
 public:
  std::string dir;
  std::vector<MyObject*> held;

  void SetUp() override {
    myStack_init();
    registerClasses();
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    // Attributes and global fields are created as a pair here and released in reverse order in
    // TearDown, after the singleton.
    webservice::RunnerInterface::CreateAttributes();
    webservice::RunnerInterface::CreateGlobalFields();
    QbxXML_Init();  // reads QBXNWXUSEDOMSERIALIZER
    qbxtest::installExceptionRecorder();
    qbxtest::installDetailRecorder();
    dir = qbxtest::tempDir();
  }
  void TearDown() override {
    // The objects go first, while the library that their nodes come from is still running.
    for (MyObject* o : held) myobj_release(o);
    held.clear();
    qbxtest::uninstallRecorders();
    mylogSetRt(nullptr);
    webservice::XMLImplementation::ReleaseSingleton();
    webservice::RunnerInterface::ReleaseGlobalFields();
    webservice::RunnerInterface::ReleaseAttributes();
    qbxXmlLibTerminate();
    nwxtest::run("rm -rf '" + dir + "'");
  }
  // Takes over a returned object for release in TearDown. Null passes through unrecorded.
  MyObject* keep(MyObject* o) {
    if (o) held.push_back(o);
    return o;
  }
  MyObject* document(const std::string& xml) {
    MyObject* d = keep(qbxtest::callObject(_DOMDocument_C_Create, {}));
    EXPECT_EQ(callOutcome(_DOMDocument_X_loadFromString, {d, xml}).raised, "");
    return d;
  }
  // Most conversions take an element and not a document, so the tests pass the root of a document
  // through this helper.
  MyObject* root(MyObject* d) { return keep(qbxtest::callObject(_DOMDocument_X_getDocumentElement, {d})); }
  // Canonical form has no XML declaration, fixed quoting and no <a/> short form, so trees built by
  // different roads can be compared as plain strings. The file is overwritten by the next call
  // with the same name; only the returned text counts. A parse error of xmllint lands in that text
  // and fails the comparison.
  std::string canonical(MyObject* d, const std::string& name = "c.xml") {
    std::string file = dir + "/" + name;
    qbxtest::writeFile(file, qbxtest::call1(_DOMDocument_X_saveToString, {d}));
    return nwxtest::run("xmllint --c14n '" + file + "' 2>&1");
  }
  // The variable written again under a fresh <doc/>, canonical.
  std::string written(Var& v) {
    // A variable cannot be compared with a constant directly, so it is serialized again and its
    // text is compared. This relies on VariableToDom, which VariableToDomAndBack checks against
    // kOrder first.
    MyObject* d = document("<doc/>");
    EXPECT_EQ(run(Serializer_C_VariableToDom, {ref(v), root(d)}), "");
    return canonical(d);
  }
  // Folds an outcome into one string: "" for success, the code, a space and the detail for an
  // exception, or STATUS and its value when nothing was raised. An exception without detail
  // therefore ends in a space, as in "-15605 ".
  std::string run(qbxtest::Handler h, const std::vector<Arg>& args) {
    qbxtest::Outcome o = callOutcome(h, args);
    if (!o.raised.empty()) return o.raised + " " + o.detail;
    return o.status == 0 ? "" : "STATUS " + std::to_string(o.status);
  }
};

// ---- DOM road (DOM drivers or streaming codec, by the environment).

TEST_F(XmlSerializerClass, VariableToDomAndBack) {
  Var order(orderType());
  fillOrder(order);
  MyObject* d = document("<doc/>");
  // The element is the parent: the serialized order is appended below it and does not replace it.
  ASSERT_EQ(run(Serializer_C_VariableToDom, {ref(order), root(d)}), "");
  EXPECT_EQ(canonical(d), std::string("<doc>") + kOrder + "</doc>");

  // Read back from the appended element.
  MyObject* back = document(kOrder);
  Var copy(orderType());
  ASSERT_EQ(run(Serializer_C_DomToVariable, {root(back), ref(copy)}), "");
  EXPECT_EQ(written(copy), std::string("<doc>") + kOrder + "</doc>");

  // A variable without xmlname: an element named root.
  Var n(T::Int());
  // A bare INT without an xmlname gives the serializer nothing to name the element after, so the
  // default name is used.
  n.set("42");
  MyObject* d2 = document("<doc/>");
  ASSERT_EQ(run(Serializer_C_VariableToDom, {ref(n), root(d2)}), "");
  EXPECT_EQ(canonical(d2), "<doc><root>42</root></doc>");
}

TEST_F(XmlSerializerClass, NodeChecks) {
  Var order(orderType());
  fillOrder(order);
  MyObject* d = document("<doc/>");
  // A fragment is a real node but not an element. The table shows the difference: it is accepted
  // as a parent to write into, yet refused as a source to read from.
  MyObject* fragment = keep(qbxtest::callObject(_DOMDocument_X_createDocumentFragment, {d}));
  struct Row {
    qbxtest::Handler method;
    // Each argument list is built with the table, but ref() only stores how to push the variable,
    // so the rows can share order.
    std::vector<Arg> args;
    const char* outcome;
  } rows[] = {
      {Serializer_C_VariableToDom, {ref(order), Arg::null()}, "-15605 "},
      {Serializer_C_DomToVariable, {Arg::null(), ref(order)}, "-15605 "},
      {Serializer_C_DomToVariable, {fragment, ref(order)}, "-15631 ELEMENT node expected"},
      {Serializer_C_VariableToDom, {ref(order), fragment}, ""},
      {Serializer_C_SoapSection5ToVariable, {fragment, ref(order)}, "-15631 ELEMENT node expected"},
      {Serializer_C_VariableToStax, {ref(order), Arg::null()}, "-15613 "},
      {Serializer_C_StaxToVariable, {Arg::null(), ref(order)}, "-15613 "},
      {Serializer_C_DomToStax, {root(d), Arg::null()}, "-15613 "},
      {Serializer_C_StaxToDom, {Arg::null(), root(d)}, "-15613 "},
  };
  for (const Row& r : rows) EXPECT_EQ(run(r.method, r.args), r.outcome);
  // A deserialization failure names what it met.
  MyObject* bad = document("<order id=\"x\"><customer>a</customer></order>");
  // The id is an INT and "x" is no number. rfind with position 0 tests for a prefix, so only the
  // code is fixed here and the wording of the detail stays free.
  EXPECT_EQ(run(Serializer_C_DomToVariable, {root(bad), ref(order)}).rfind("-15631 ", 0), 0u);
}

// ---- StAX conversions: the same tree as the DOM road.

TEST_F(XmlSerializerClass, StaxConversions) {
  Var order(orderType());
  fillOrder(order);
  // Variable -> writer aimed at a document.
  MyObject* w = keep(qbxtest::callObject(StaxWriter_C_Create, {}));
  // Left without a root element: the writer supplies it, so the result is kOrder itself and has no
  // doc element around it.
  MyObject* d = keep(qbxtest::callObject(_DOMDocument_C_Create, {}));
  // The target must be set before the document is started, and the writer is closed before the
  // document is looked at.
  ASSERT_EQ(run(StaxWriter_X_writeToDocument, {w, d}), "");
  ASSERT_EQ(run(StaxWriter_X_startDocument, {w, "", "", -1}), "");
  ASSERT_EQ(run(Serializer_C_VariableToStax, {ref(order), w}), "");
  ASSERT_EQ(run(StaxWriter_X_endDocument, {w}), "");
  ASSERT_EQ(run(StaxWriter_X_close, {w}), "");
  EXPECT_EQ(canonical(d), kOrder);

  // Reader on that document -> variable.
  MyObject* r = keep(qbxtest::callObject(StaxReader_C_Create, {}));
  ASSERT_EQ(run(StaxReader_X_readFromDocument, {r, d}), "");
  // Moves the reader from the start of the document to the start tag of order, the element that
  // the conversion then reads.
  qbxtest::call(StaxReader_X_nextTag, {r});
  Var copy(orderType());
  ASSERT_EQ(run(Serializer_C_StaxToVariable, {r, ref(copy)}), "");
  EXPECT_EQ(written(copy), std::string("<doc>") + kOrder + "</doc>");

  // DOM element -> writer, reader -> DOM node.
  MyObject* w2 = keep(qbxtest::callObject(StaxWriter_C_Create, {}));
  MyObject* d2 = keep(qbxtest::callObject(_DOMDocument_C_Create, {}));
  ASSERT_EQ(run(StaxWriter_X_writeToDocument, {w2, d2}), "");
  // This run closes the writer without calling endDocument and must still leave the same finished
  // tree.
  ASSERT_EQ(run(StaxWriter_X_startDocument, {w2, "", "", -1}), "");
  ASSERT_EQ(run(Serializer_C_DomToStax, {root(d), w2}), "");
  ASSERT_EQ(run(StaxWriter_X_close, {w2}), "");
  EXPECT_EQ(canonical(d2), kOrder);
  // The first reader has already consumed the document, so the second conversion gets its own
  // reader on the same d.
  MyObject* r2 = keep(qbxtest::callObject(StaxReader_C_Create, {}));
  ASSERT_EQ(run(StaxReader_X_readFromDocument, {r2, d}), "");
  qbxtest::call(StaxReader_X_nextTag, {r2});
  MyObject* target = document("<doc/>");
  // The element under the reader is appended to the given node, hence the doc element around the
  // expected text.
  ASSERT_EQ(run(Serializer_C_StaxToDom, {r2, root(target)}), "");
  EXPECT_EQ(canonical(target), std::string("<doc>") + kOrder + "</doc>");
}

// ---- Options.

TEST_F(XmlSerializerClass, Options) {
  // The rows run in order on the same settings, so a value set in one row is what a later row
  // reads. The first sets a flag that the second reads under its soap name. Option names are
  // matched without regard to case.
  struct Row {
    const char* name;
    int set;           // value to set, or INT32_MIN for a get only
    const char* setOutcome;
    // Expected after the set. A refused set must not change the option, so xs_processcontents
    // still reads 2 after the attempt with 4; a flag set to 7 reads back as 1. For an unknown or
    // empty name the get raises too and its result is 0.
    int got;
    const char* getOutcome;
  } rows[] = {
      {"XML_USETYPEDEFINITION", 1, "", 1, ""},
      {"soap_usetypedefinition", INT32_MIN, "", 1, ""},  // the same flag
      {"xml_usetypedefinition", 0, "", 0, ""},
      {"xs_processcontents", 2, "", 2, ""},
      {"xs_processcontents", 4, "-15622 ", 2, ""},  // refused, the old value kept
      {"xop_threshold", 1234, "", 1234, ""},
      {"soap_ignoretimezone", 7, "", 1, ""},
      {"no_such_option", 1, "-15622 ", 0, "-15622 "},
      {"", 1, "-15621 ", 0, "-15621 "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The sentinel marks a row that only reads, which is how the shared flag is observed without
    // being set again.
    if (r.set != INT32_MIN) {
      EXPECT_EQ(run(Serializer_C_SetOption, {r.name, r.set}), r.setOutcome);
    }
    qbxtest::Outcome o = callOutcome(Serializer_C_GetOption, {r.name});
    EXPECT_EQ(o.result, std::to_string(r.got));
    // The same format as run(), which cannot be used here because the returned value is needed as
    // well.
    EXPECT_EQ(o.raised.empty() ? "" : o.raised + " " + o.detail, r.getOutcome);
  }
  // Sets options back to 0 after the table has left nonzero values behind, such as the 2 in
  // xs_processcontents.
  EXPECT_EQ(run(Serializer_C_SetOption, {"xml_ignoretimezone", 0}), "");
  EXPECT_EQ(run(Serializer_C_SetOption, {"xs_processcontents", 0}), "");
}

// ---- Schemas: the serialized document validates against them.

TEST_F(XmlSerializerClass, CreateXMLSchemasValidatesTheSerializedDocument) {
  Var order(orderType());
  fillOrder(order);
  Var schemas(T::DynamicArray(T::Object("xml.DomDocument")));
  // Asking for position 3 makes the array four elements long before the call. The length of 1
  // afterwards shows that the old content was replaced and that the schema was not appended to it.
  schemas.element(3);  // replaced
  ASSERT_EQ(run(Serializer_C_CreateXMLSchemas, {ref(order), ref(schemas)}), "");
  ASSERT_EQ(qbxArray_getLength(schemas), 1);
  Field e;
  qbxArray_getElement(schemas, 0, &e);
  MyObject* schema = fieldToObject(&e);
  std::string xsd = dir + "/order.xsd";
  qbxtest::writeFile(xsd, qbxtest::call1(_DOMDocument_X_saveToString, {schema}));

  // VariableToDom needs a parent to append to, while the schema describes order as the root, so
  // the element is cut out of this holder below.
  MyObject* holder = document("<doc/>");
  ASSERT_EQ(run(Serializer_C_VariableToDom, {ref(order), root(holder)}), "");
  std::string instance = dir + "/order.xml";
  // The serialized element as a document of its own.
  std::string text = canonical(holder);
  // Strips the wrapper by length: "<doc>" has 5 characters and "</doc>" has 6, so the text starts
  // at 5 and is 11 shorter than the whole.
  qbxtest::writeFile(instance, text.substr(5, text.size() - 11));
  // xmllint reports the verdict on its error output, so that must be merged for the comparison to
  // see it.
  EXPECT_EQ(nwxtest::run("xmllint --noout --schema '" + xsd + "' '" + instance + "' 2>&1"),
            instance + " validates\n");

  // Refused arrays.
  Var fixed(T::Array(2, T::Object("xml.DomDocument")));
  // The two refusals differ: fixed has the right element type but a fixed size, numbers is dynamic
  // but holds INT.
  Var numbers(T::DynamicArray(T::Int()));
  EXPECT_EQ(run(Serializer_C_CreateXMLSchemas, {ref(order), ref(fixed)}), "-15631 Dynamic array expected");
  EXPECT_EQ(run(Serializer_C_CreateXMLSchemas, {ref(order), ref(numbers)}),
            "-15631 Array of xml.DomDocument expected");
}

// ---- XOP tables.

TEST_F(XmlSerializerClass, XopTables) {
  // The table row needs three members: a string for the identifier, a BYTE and a text. badRow
  // differs only in the type of the third, which is enough for the refusal further down.
  T rowType = T::Record({{"cid", T::String()}, {"data", T::Byte()}, {"text", T::String()}});
  T badRow = T::Record({{"cid", T::String()}, {"data", T::Byte()}, {"n", T::Int()}});
  Var doc(T::Record({{"name", T::String()}, {"body", T::String().attr("xmloptimizedcontent")}}).attr("xmlname", "m"));
  Field m = doc.member(0);
  qbxtest::setText(&m, "n");
  m = doc.member(1);
  qbxtest::setText(&m, "payload");
  Var table(T::DynamicArray(rowType));
  Var bad(T::DynamicArray(badRow));

  MyObject* d = document("<doc/>");
  ASSERT_EQ(run(Serializer_C_OptimizedVariableToDom, {ref(doc), root(d), ref(table)}), "");
  // Only body carries the attribute that moves content out of the document, so there is one row
  // although the record has two strings.
  ASSERT_EQ(qbxArray_getLength(table), 1);
  Field row, cell;
  qbxArray_getElement(table, 0, &row);
  field_get_member(&row, 0, &cell);
  std::string cid = field_to_string(&cell)->chars;
  // The row holds the Content-ID form <id> of the reference's href "cid:id".
  ASSERT_GT(cid.size(), 2u);
  EXPECT_EQ(cid.front(), '<');
  EXPECT_EQ(cid.back(), '>');
  // The content was a string, so it is found in the third member, the text one.
  field_get_member(&row, 2, &cell);
  EXPECT_STREQ(field_to_string(&cell)->chars, "payload");
  std::string text = canonical(d);
  EXPECT_NE(text.find("Include"), std::string::npos) << text;
  // Drops the angle brackets: for "<id>", of size 4, substr(1, 2) leaves "id", which must appear
  // after "cid:" in the reference.
  EXPECT_NE(text.find("href=\"cid:" + cid.substr(1, cid.size() - 2) + "\""), std::string::npos) << text;

  EXPECT_EQ(run(Serializer_C_OptimizedVariableToDom, {ref(doc), root(document("<doc/>")), ref(bad)}), "-15600 ");
  // No table: accepted, nothing recorded.
  EXPECT_EQ(run(Serializer_C_OptimizedVariableToDom, {ref(doc), root(document("<doc/>")), Arg::null()}), "");
}

// ---- SOAP section 5: the envelope bound in scope marks encoded arrays.

TEST_F(XmlSerializerClass, SoapSection5EnvelopeInScope) {
  Var list(T::DynamicArray(T::Int()));
  // Position 1 comes first, which makes the array long enough for both; position 0 is then filled,
  // and the list is 1, 2.
  Field e = list.element(1);
  qbxtest::setText(&e, "2");
  e = list.element(0);
  qbxtest::setText(&e, "1");
  // The first two holders bind the SOAP 1.2 and the SOAP 1.1 envelope namespace; the last binds
  // none.
  struct Row {
    const char* holder;
    const char* envelope;  // null: no encodingStyle
  } rows[] = {
      {"<e:Body xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"/>", "http://www.w3.org/2003/05/soap-envelope"},
      {"<e:Body xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"/>", "http://schemas.xmlsoap.org/soap/envelope/"},
      {"<Body/>", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.holder);
    MyObject* d = document(r.holder);
    // The list is written below the holder element, so the serializer can find the envelope
    // namespace only among the bindings in scope there.
    ASSERT_EQ(run(Serializer_C_VariableToSoapSection5, {ref(list), root(d)}), "");
    std::string text = canonical(d);
    size_t at = text.find("encodingStyle=");
    // With no envelope in scope, the array must be written without an encodingStyle attribute.
    if (!r.envelope) {
      EXPECT_EQ(at, std::string::npos) << text;
    } else {
      EXPECT_NE(at, std::string::npos) << text;
    }
  }
}

}  // namespace
