// The rpc/encoded WSDL generator of the older RPC server: the type mapping
// (predefined types, generated types of both mappings and their messages),
// the description of a published function, whole documents validated with
// xmllint against local WSDL 1.1 and SOAP-encoding schemas, and the
// function-style interface qbx_ws_* over the engine's server.
#include <gtest/gtest.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "CoreInterface.h"
#include "FunctionInterface.h"
#include "myMultiByte.h"
#include "support.h"
#include "TransportLib.h"
#include "handlercall.h"
#include "myDatetime.h"
#include "myStack.h"
#include "soap/SOAPServer.h"
#include "testprogram.h"
#include "typebuilder.h"
#include "webservice/WSEngine.h"
#include "wsdl/WsdlFunctionIHelper.h"
#include "wsdl/WsdlGen.h"
#include "../xml_fixture.h"
#include "../../runtime/mbSwitches.h"

extern "C" {
// The handlers take an int and read their arguments through the runtime, so the table in
// FunctionStyleInterface can hold them as plain function pointers and run them with callOutcome. C
// linkage carries no parameter types into the symbol, so a changed signature would still link;
// keep these declarations in step with the definitions.
int qbx_ws_server_start(int);
int qbx_ws_server_process(int);
int qbx_ws_server_setfault(int);
int qbx_ws_server_getfault(int);
int qbx_ws_server_setnamespace(int);
int qbx_ws_server_publishfunction(int);
int qbx_ws_server_generatewsdl(int);
int qbx_ws_setoption(int);
int qbx_ws_getoption(int);
}

using namespace webservice;
using qbxtest::Arg;
using qbxtest::callOutcome;
using qbxtest::T;
using qbxtest::prog::TestModule;

namespace {

// The path ends up inside single quotes in shell commands, so a source directory with a single
// quote in its name would break them.
const std::string kFixtures = std::string(QBX_TEST_SOURCE_DIR) + "/fixtures/wsdl-legacy";

// The children of a node, serialized without formatting.
std::string dumpChildren(xmlNodePtr parent) {
  // A null parent gives an empty string, so a table row that expects no types also matches a
  // document without a schema. Level 0 and format 0 add no indentation or line breaks, which is
  // what makes exact string comparison possible.
  std::string out;
  for (xmlNodePtr n = parent ? parent->children : nullptr; n; n = n->next) {
    xmlBufferPtr b = xmlBufferCreate();
    xmlNodeDump(b, n->doc, n, 0, 0);
    out += reinterpret_cast<const char*>(xmlBufferContent(b));
    xmlBufferFree(b);
  }
  return out;
}

// Returns the first element inside the types element, or null. Names are compared without their
// namespace, and the element test skips comments and white space. The document must have a root
// element. The node still belongs to the document and is gone once that is freed.
xmlNodePtr schemaOf(xmlDocPtr doc) {
  for (xmlNodePtr n = xmlDocGetRootElement(doc)->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST "types"))
      for (xmlNodePtr c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return c;
  return nullptr;
}

// The order of the members matters because the tables initialize them by position: {true, true,
// false} keeps string and decimal sizes and drops array sizes.
struct Flags {
  bool string = true, decimal = true, array = true;
};

// Every test gets its own runtime: SetUp builds it on top of the XML fixture, and TearDown takes
// it apart with the engine first and the XML fixture last. Attributes are created before the
// global fields and released after them; keep that nesting when adding a step.
class WsdlLegacy : public xmltest::XmlFixture {
 protected:
  void SetUp() override {
    xmltest::XmlFixture::SetUp();
    myStack_init();
    RunnerInterface::CreateAttributes();
    RunnerInterface::CreateGlobalFields();
    qbxtest::installExceptionRecorder();
    qbxtest::installDetailRecorder();
    // A value inherited from the calling shell would otherwise be visible to the code under test
    // and make results depend on the machine.
    unsetenv("QBXAPPSERVER");
  }
  void TearDown() override {
    // The engine is released while the global fields and attributes still exist, since published
    // functions refer to global records by name.
    WSEngine::ReleaseSingleton();
    qbxtest::uninstallRecorders();
    mylogSetRt(nullptr);
    RunnerInterface::ResetFunctionCache();
    RunnerInterface::ReleaseGlobalFields();
    RunnerInterface::ReleaseAttributes();
    xmltest::XmlFixture::TearDown();
  }
  // A generator with its frame built and the flags set.
  void prepare(WsdlGen& gen, Flags f) {
    // Names, namespace and size flags are set before the frame is built. ASSERT_EQ needs a
    // function returning void, and a failure leaves this helper only, not the calling test.
    gen.setDefaultNames("T");
    gen.setDatatypeNameSpace("urn:t");
    gen.setStringSize(f.string);
    gen.setDecimalSize(f.decimal);
    gen.setArraySize(f.array);
    ASSERT_EQ(gen.buildEnveloppe(), 0);
  }
  // xmllint's verdict on a file against a schema, with its messages.
  std::string validate(const std::string& schema, const std::string& path) {
    // xmllint writes its verdict to stderr, hence the redirection, and the echo appends its exit
    // status. A valid file therefore ends in "validates", a line break and "rc=0", the text
    // callers search for. With --nonet the schemas must be reachable as local files.
    return nwxtest::run("xmllint --nonet --noout --schema '" + schema + "' '" + path + "' 2>&1; echo rc=$?");
  }
  // The generated schema of a WSDL file on its own, with the prefixes of the
  // WSDL root and an import of the SOAP-encoding schema, compiled by xmllint
  // (the probe instance is not expected to match any declaration).
  std::string compileTypes(const std::string& wsdl) {
    xmlDocPtr doc = xmlReadFile(wsdl.c_str(), nullptr, XML_PARSE_NONET);
    // The words returned here and below do not contain the message the caller looks for, so an
    // unreadable file or a missing schema fails the test instead of passing unnoticed.
    if (!doc) return "unreadable";
    xmlNodePtr schema = schemaOf(doc);
    if (!schema) {
      xmlFreeDoc(doc);
      return "no schema";
    }
    xmlDocPtr alone = xmlNewDoc(BAD_CAST "1.0");
    // The deep copy belongs to the new document, so the two documents can be freed independently.
    xmlNodePtr copy = xmlDocCopyNode(schema, alone, 1);
    xmlDocSetRootElement(alone, copy);
    // Values such as vxmd:add_pt_in in a type attribute are plain text to libxml2, so copying the
    // schema does not bring along the declarations of their prefixes. They are added from the WSDL
    // root, except the default namespace and prefixes the copy already knows.
    for (xmlNsPtr ns = xmlDocGetRootElement(doc)->nsDef; ns; ns = ns->next)
      if (ns->prefix && !xmlSearchNs(alone, copy, ns->prefix)) xmlNewNs(copy, ns->href, ns->prefix);
    // XML Schema wants imports before the declarations, so the element is put in front of the
    // first child; the schema must have at least one. It takes the namespace of the schema element
    // itself, as it would otherwise not count as an import.
    xmlNodePtr import = xmlNewDocNode(alone, copy->ns, BAD_CAST "import", nullptr);
    xmlSetProp(import, BAD_CAST "namespace", BAD_CAST "http://schemas.xmlsoap.org/soap/encoding/");
    xmlSetProp(import, BAD_CAST "schemaLocation", BAD_CAST(kFixtures + "/soap-encoding.xsd").c_str());
    xmlAddPrevSibling(copy->children, import);
    // The counter gives each call its own file name, so a second schema in one test does not
    // overwrite the first.
    std::string xsd = dir + "/types-" + std::to_string(++counter) + ".xsd";
    xmlSaveFile(xsd.c_str(), alone);
    xmlFreeDoc(alone);
    xmlFreeDoc(doc);
    // xmllint needs an instance document before it reports on a schema. If the schema compiles,
    // the complaint is that probe has no matching global declaration; if not, the complaint is
    // that the schema failed to compile. The caller tells the two apart by these texts.
    std::string probe = file("probe.xml", "<probe/>");
    return nwxtest::run("xmllint --nonet --noout --schema '" + xsd + "' '" + probe + "' 2>&1; echo rc=$?");
  }
};

// XPath string values over a WSDL file, with the prefixes w, s, x bound.
class Wsdl {
 public:
  // The file is parsed once, here, so writing the same path again later does not change the
  // answers of this object; a new object is needed for the new content. The object owns the
  // document and frees it in the destructor, so use one object per parse and do not copy it.
  explicit Wsdl(const std::string& path) : doc_(xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET)) {}
  ~Wsdl() {
    if (doc_) xmlFreeDoc(doc_);
  }
  // Check this before the first query, because a file that is missing or not well-formed leaves
  // the pointer null.
  bool ok() const { return doc_ != nullptr; }
  std::string operator()(const char* expression) const {
    xmlXPathContextPtr c = xmlXPathNewContext(doc_);
    xmlXPathRegisterNs(c, BAD_CAST "w", BAD_CAST "http://schemas.xmlsoap.org/wsdl/");
    xmlXPathRegisterNs(c, BAD_CAST "s", BAD_CAST "http://schemas.xmlsoap.org/wsdl/soap/");
    xmlXPathRegisterNs(c, BAD_CAST "x", BAD_CAST "http://www.w3.org/2001/XMLSchema");
    // Wrapping the expression in string() gives one result type for all queries: count(...)
    // becomes a text such as "2", a node set becomes the value of its first node, and an empty set
    // becomes "". An expression that cannot be evaluated gives "(error)", which keeps a mistyped
    // query apart from a missing node.
    xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST(std::string("string(") + expression + ")").c_str(), c);
    std::string out = r && r->stringval ? reinterpret_cast<const char*>(r->stringval) : "(error)";
    xmlXPathFreeObject(r);
    xmlXPathFreeContext(c);
    return out;
  }

 private:
  xmlDocPtr doc_;
};

TEST_F(WsdlLegacy, PredefinedTypes) {
  Flags on, off{false, false, false};
  // A null in expected means that the type has no ready XML Schema name under these flags. Either
  // one has to be generated, as for CHAR(10) with string sizes on, which is "string" with them
  // off, or there is no mapping, as for BOOLEAN. The message column is compared exactly, so an
  // empty one demands silence. For DATETIME the first and last qualifier decide: YEAR to MONTH is
  // gYearMonth, while MONTH to HOUR has no counterpart.
  struct Row {
    T type;
    Flags flags;
    const char* expected;
    const char* message;
  } rows[] = {
      {T::Smallint(), on, "short", ""},
      {T::Int(), on, "int", ""},
      {T::Smallfloat(), on, "float", ""},
      {T::Float(), on, "double", ""},
      {T::Date(), on, "date", ""},
      {T::Datetime(DTU_YEAR, DTU_YEAR), on, "gYear", ""},
      {T::Datetime(DTU_YEAR, DTU_MONTH), on, "gYearMonth", ""},
      {T::Datetime(DTU_YEAR, DTU_DAY), on, "date", ""},
      {T::Datetime(DTU_YEAR, DTU_SECOND), on, "dateTime", ""},
      {T::Datetime(DTU_MONTH, DTU_MONTH), on, "gMonth", ""},
      {T::Datetime(DTU_MONTH, DTU_DAY), on, "gMonthDay", ""},
      {T::Datetime(DTU_DAY, DTU_DAY), on, "gDay", ""},
      {T::Datetime(DTU_HOUR, DTU_MINUTE), on, "time", ""},
      {T::Datetime(DTU_MONTH, DTU_HOUR), on, nullptr, ""},
      {T::Datetime(DTU_DAY, DTU_SECOND), on, nullptr, ""},
      {T::Interval(DTU_DAY, 3, DTU_SECOND), on, "duration", ""},
      {T::Interval(DTU_HOUR, 2, DTU_SECOND), on, "duration", ""},
      {T::Interval(DTU_YEAR, 4, DTU_MONTH), on, nullptr, ""},
      {T::Char(10), on, nullptr, ""},
      {T::Char(10), off, "string", ""},
      {T::Varchar(20), off, "string", ""},
      {T::String(), on, "string", ""},
      {T::Text(), on, "string", ""},
      {T::Byte(), on, "base64Binary", ""},
      {T::Decimal(10, 2), on, nullptr, ""},
      {T::Decimal(10, 2), off, "decimal", ""},
      {T::Money(8, 2), off, "decimal", ""},
      {T::Decimal(10, -1), off, nullptr, "ERROR: The type DECIMAL(10) cannot be exported in a WSDL file\n"},
      {T::Decimal(10, -1), on, nullptr, ""},
      {T::Boolean(), on, nullptr, ""},
      {T::Tinyint(), on, nullptr, ""},
      {T::Bigint(), on, nullptr, ""},
      {T::Record({{"a", T::Int()}}), on, nullptr, ""},
      {T::DynamicArray(T::Int()), on, nullptr, ""},
  };
  for (Row& r : rows) {
    // A new generator for each row keeps flags from leaking into the next. No frame is built, as
    // the lookup of a predefined name does not need a document.
    WsdlGen gen;
    gen.setStringSize(r.flags.string);
    gen.setDecimalSize(r.flags.decimal);
    // GoogleTest allows one stderr capture at a time, so each capture has to be fetched before the
    // next one starts.
    testing::internal::CaptureStderr();
    const char* got = gen.getPredefinedType(FieldTypeInterface(r.type));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
    // EXPECT_STREQ accepts a null pointer and matches it only with another null, so null and an
    // empty name stay distinct.
    EXPECT_STREQ(got, r.expected) << "type code " << FieldTypeInterface(r.type).getType();
  }
  // A scale of -1 marks a DECIMAL declared without one; the message above prints it as
  // DECIMAL(10). MONEY(8,2) has a fixed scale and counts as a valid decimal.
  EXPECT_TRUE(WsdlGen::isValidDecimal(FieldTypeInterface(T::Money(8, 2))));
  EXPECT_FALSE(WsdlGen::isValidDecimal(FieldTypeInterface(T::Decimal(10, -1))));
}

// The rpc/encoded mapping: the types added to the schema (inner ones first)
// and the messages, for one base name each.
TEST_F(WsdlLegacy, GeneratedTypes) {
  // CHAR/VARCHAR lengths are published as declared under either length
  // semantics (the library start sets character semantics).
  for (int32_t lc : {1, 4}) {
    SCOPED_TRACE("QBX_LOGICAL_CHARS " + std::to_string(lc));
    // The expected strings are shared by both rounds: CHAR(10) must give maxLength 10 whether the
    // switch is 1 or 4.
    qbxtest::MbSwitches semantics(lc);
    Flags on, noArraySize{true, true, false};
    // This is a printf format whose single placeholder receives the text between the brackets of
    // arrayType, so do not add another percent sign. Dimensions are listed from the outside in: an
    // array of 3 arrays of 4 gives "3,4". With array sizes off the comma stays, because it still
    // tells that there are two dimensions.
    const char* kArray23 =
        "<complexType name=\"ArrayOfshort_m_in\"><complexContent><restriction base=\"soap-enc:Array\"><sequence>"
        "<element name=\"item\" type=\"xsd:short\" minOccurs=\"0\" maxOccurs=\"unbounded\"/></sequence>"
        "<attribute ref=\"soap-enc:arrayType\" wsdl:arrayType=\"xsd:short[%s]\"/></restriction></complexContent>"
        "</complexType>";
    auto array23 = [&](const char* dims) {
      // The filled text is around 300 characters; snprintf would silently cut one that outgrew the
      // buffer.
      char b[512];
      std::snprintf(b, sizeof b, kArray23, dims);
      return std::string(b);
    };
    // Names of nested types are chained from the base name and the member names: base op_r_in,
    // member inner and its member c give op_r_in_inner_c_QBXString.
    T inner = T::Record({{"c", T::Char(5)}});
    // The schema column is checked on failure too, so a row with result -1 can still expect types.
    // In the expected texts array items name built-in types with the xsd prefix, record members
    // name them without one, and generated types carry the vxmd prefix passed to createWsdlType.
    struct Row {
      T type;
      Flags flags;
      const char* base;
      int result;
      std::string schema;
      std::string message;
    } rows[] = {
        {T::Char(10), on, "add_s_in", 0,
         "<simpleType name=\"add_s_in_QBXString\"><restriction base=\"string\"><maxLength value=\"10\"/>"
         "</restriction></simpleType>", ""},
        {T::Decimal(10, 2), on, "add_d_in", 0,
         "<simpleType name=\"add_d_in_QBXDecimal\"><restriction base=\"decimal\"><totalDigits value=\"10\"/>"
         "<fractionDigits value=\"2\"/></restriction></simpleType>", ""},
        {T::Decimal(10, -1), on, "add_f_in", -1, "", "ERROR: The type DECIMAL(10) cannot be exported in a WSDL file\n"},
        {T::DynamicArray(T::Int()), on, "add_p_in", 0,
         "<complexType name=\"ArrayOfint_add_p_in\"><complexContent><restriction base=\"soap-enc:Array\"><sequence>"
         "<element name=\"item\" type=\"xsd:int\" minOccurs=\"0\" maxOccurs=\"unbounded\"/></sequence>"
         "<attribute ref=\"soap-enc:arrayType\" wsdl:arrayType=\"xsd:int[]\"/></restriction></complexContent>"
         "</complexType>", ""},
        {T::Array(3, T::Array(4, T::Smallint())), on, "m_in", 0, array23("3,4"), ""},
        {T::Array(3, T::Array(4, T::Smallint())), noArraySize, "m_in", 0, array23(","), ""},
        {T::DynamicArray(T::Record({{"v", T::Int()}})), on, "op_l_out", 0,
         "<complexType name=\"op_l_out\"><sequence><element name=\"v\" type=\"int\"/></sequence></complexType>"
         "<complexType name=\"ArrayOfop_l_out_op_l_out\"><complexContent><restriction base=\"soap-enc:Array\">"
         "<sequence><element name=\"item\" type=\"vxmd:op_l_out\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>"
         "</sequence><attribute ref=\"soap-enc:arrayType\" wsdl:arrayType=\"vxmd:op_l_out[]\"/></restriction>"
         "</complexContent></complexType>", ""},
        {T::Record({{"x", T::Int()}, {"inner", inner}, {"when", T::Datetime(DTU_YEAR, DTU_SECOND)}}), on, "op_r_in",
         0,
         "<simpleType name=\"op_r_in_inner_c_QBXString\"><restriction base=\"string\"><maxLength value=\"5\"/>"
         "</restriction></simpleType><complexType name=\"op_r_in_inner\"><sequence>"
         "<element name=\"c\" type=\"vxmd:op_r_in_inner_c_QBXString\"/></sequence></complexType>"
         "<complexType name=\"op_r_in\"><sequence><element name=\"x\" type=\"int\"/>"
         "<element name=\"inner\" type=\"vxmd:op_r_in_inner\"/><element name=\"when\" type=\"dateTime\"/>"
         "</sequence></complexType>", ""},
        // A member without mapping fails the record; inner types made before stay.
        {T::Record({{"s", T::Char(2)}, {"at", T::Datetime(DTU_HOUR, DTU_MINUTE)}, {"mh", T::Datetime(DTU_MONTH, DTU_HOUR)}}),
         on, "op_r_in", -1,
         "<simpleType name=\"op_r_in_s_QBXString\"><restriction base=\"string\"><maxLength value=\"2\"/>"
         "</restriction></simpleType>",
         "The type 'op_r_in_mh' cannot be created in a WSDL file (incompatible type=8)\n"
         "The type of the RECORD element 'mh' cannot be used in a WSDL file (type=8)\n"},
        {T::Boolean(), on, "op_b_in", -1, "", "The type 'op_b_in' cannot be created in a WSDL file (incompatible type=15)\n"},
        {T::Bigint(), on, "op_g_in", -1, "", "The type 'op_g_in' cannot be created in a WSDL file (incompatible type=17)\n"},
        {T::DynamicArray(T::Tinyint()), on, "op_a_in", -1, "",
         "The type 'op_a_in' cannot be created in a WSDL file (incompatible type=16)\n"
         "The type of the ARRAY 'op_a_in' cannot be used in a WSDL file (type=16)\n"},
    };
    for (Row& r : rows) {
      // The schema is compared as a whole, so each row needs a document of its own.
      WsdlGen gen;
      prepare(gen, r.flags);
      xmlNodePtr element = nullptr;
      std::string name;
      testing::internal::CaptureStderr();
      // Inner types are put into the schema during this call, while the outermost one comes back
      // through element and is added by addType below. That gives the order inner first, and it
      // explains why a failed record leaves the type of its first member behind but not itself.
      int result = gen.createWsdlType(FieldTypeInterface(r.type), "vxmd", r.base, &element, &name);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message) << r.base;
      // A wrong result ends the test at once, because element is meaningful only after success.
      ASSERT_EQ(result, r.result) << r.base;
      if (result == 0) gen.addType(element);
      xmlNodePtr schema = schemaOf(gen.getDocument());
      EXPECT_EQ(dumpChildren(schema), r.schema) << r.base;
    }
  }
}

// The literal mapping, through the process's record definitions.
TEST_F(WsdlLegacy, LiteralRecordDefinition) {
  // CHAR/VARCHAR lengths are published as declared under either length
  // semantics (the library start sets character semantics).
  for (int32_t lc : {1, 4}) {
    SCOPED_TRACE("QBX_LOGICAL_CHARS " + std::to_string(lc));
    qbxtest::MbSwitches semantics(lc);
    // The three members take three routes: INTEGER uses a built-in type, CHAR(8) gets a simple
    // type with maxLength, and the array becomes a complex type with a repeated child named
    // element instead of a SOAP-encoded array. The scalar members are nillable, the array member
    // is not.
    T point = T::Record({{"x", T::Int()}, {"name", T::Char(8)}, {"tags", T::DynamicArray(T::String())}});
    // Both rounds define Point under the same name and expect the same complete schema, so a
    // second definition must not pile up on the first.
    xmlNodePtr schema = WsdlGen::XML_addRecordDefinition("Point", FieldTypeInterface(point));
    ASSERT_NE(schema, nullptr);
    xmlBufferPtr b = xmlBufferCreate();
    xmlNodeDump(b, schema->doc, schema, 0, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(xmlBufferContent(b))),
              "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
              "<xsd:simpleType name=\"Point_name_QBXString\"><xsd:restriction base=\"xsd:string\">"
              "<xsd:maxLength value=\"8\"/></xsd:restriction></xsd:simpleType>"
              "<xsd:complexType name=\"Point_tags\"><xsd:sequence><xsd:element name=\"element\" type=\"xsd:string\" "
              "minOccurs=\"0\" maxOccurs=\"unbounded\"/></xsd:sequence></xsd:complexType>"
              "<xsd:complexType name=\"Point\"><xsd:sequence><xsd:element name=\"x\" type=\"xsd:int\" nillable=\"true\"/>"
              "<xsd:element name=\"name\" type=\"Point_name_QBXString\" nillable=\"true\"/>"
              "<xsd:element name=\"tags\" type=\"Point_tags\"/></xsd:sequence></xsd:complexType>"
              "<xsd:element name=\"Point\" type=\"Point\"/></xsd:schema>");
    xmlBufferFree(b);
  }
  // A type that is not a record is refused with null, and so is a record with a member that has no
  // mapping; the latter also names the member on stderr.
  EXPECT_EQ(WsdlGen::XML_addRecordDefinition("n", FieldTypeInterface(T::Int())), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(WsdlGen::XML_addRecordDefinition("bad", FieldTypeInterface(T::Record({{"b", T::Boolean()}}))), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("RECORD element 'b'"), std::string::npos);

  // Kind 0 gives the bare symbol, 1 adds ".in", 2 adds ".out", and another value such as 3 gives
  // null. The smallest int is the longest number to print; it is written as a subtraction because
  // 2147483648 does not fit in an int.
  struct Symbol {
    int n, kind;
    const char* text;
  } symbols[] = {{7, 0, "function.7"}, {7, 1, "function.7.in"}, {-2147483647 - 1, 2, "function.-2147483648.out"},
                 {1, 3, nullptr}};
  for (const Symbol& s : symbols) EXPECT_STREQ(WsdlGen::getFunctionSymbol(s.n, s.kind), s.text);
}

TEST_F(WsdlLegacy, FunctionDescription) {
  TestModule m("wlhelp");
  m.declared("wl_f", 0, 0);
  T inT = T::Record({{"a", T::Int()}, {"b", T::Char(3)}});
  // The record is a global, found below by name through the function. Its two members become the
  // two inputs of the operation.
  vm_createGlobal("wl_hin", inT, nullptr);
  FunctionInterface f = FunctionInterface::getByName("wl_f");
  FieldInterface in = f.getRecordVariableByName("wl_hin");
  ASSERT_NE(in, FieldInterface::Null);
  WsdlFunctionIHelper d;
  // A null output field is accepted and means no outputs. The input must be given as a record,
  // whose members are then counted and named in declaration order.
  ASSERT_EQ(d.setFunction(f, in, FieldInterface::Null), 0);
  EXPECT_STREQ(d.getOperationName(), "wl_f");
  EXPECT_STREQ(d.getInputNamespace(), defaultNamespace);
  EXPECT_EQ(d.getInputCount(), 2);
  EXPECT_EQ(d.getOutputCount(), 0);
  // Positions start at 0, so 1 is the second member b and 2 is already past the end. Out-of-range
  // positions, negative ones included, give null or the Null type instead of an error.
  EXPECT_STREQ(d.getInputName(1), "b");
  EXPECT_EQ(d.getInputType(0).getType(), FieldTypeInterface::TYPE_INTEGER);
  EXPECT_EQ(d.getInputName(2), nullptr);
  EXPECT_EQ(d.getInputType(-1), FieldTypeInterface::Null);
  EXPECT_EQ(d.getOutputName(0), nullptr);

  // An INTEGER field is not a record, so it is refused as input and as output alike.
  FieldInterface number = FieldInterface::CreateField(FieldTypeInterface(T::Int()));
  EXPECT_EQ(d.setFunction(f, number, FieldInterface::Null), -1);
  EXPECT_EQ(d.setFunction(f, in, number), -1);
  // A refused call must not leave the earlier description in place: the input count was 2 after
  // the successful call and is now 0.
  EXPECT_EQ(d.getInputCount(), 0);
  EXPECT_EQ(d.setFunction(FunctionInterface::Null, in, in), -1);
  // The field was created directly and is not one of the module's globals, so the test destroys it
  // itself.
  number.destroy();
}

// Whole documents: Calc with two functions, validated by xmllint.
TEST_F(WsdlLegacy, Documents) {
  TestModule m("wlcalc");
  m.declared("wl_add", 0, 0);
  m.declared("wl_ping", 0, 0);
  // The members cover the routes through the type mapping. DECIMAL without scale (f) and BOOLEAN
  // (ok) cannot be published; the generator reports them and leaves them out, and the other
  // members still appear in the message.
  vm_createGlobal("wl_addin",
                  T::Record({{"a", T::Int()},
                             {"s", T::Char(10)},
                             {"d", T::Decimal(10, 2)},
                             {"f", T::Decimal(10, -1)},
                             {"p", T::DynamicArray(T::Int())},
                             {"ok", T::Boolean()},
                             {"when", T::Datetime(DTU_YEAR, DTU_SECOND)},
                             {"pt", T::Record({{"x", T::Float()}, {"tags", T::Array(2, T::Varchar(4))}})}}),
                  nullptr);
  vm_createGlobal("wl_addout", T::Record({{"sum", T::Int()}}), nullptr);
  SOAPServer* s = SOAPServer::Instance();
  s->setNamespace("urn:calc");
  // The arguments are the operation name, then namespace and global record for input, the same
  // pair for output, and last the program function. An empty record name, as for ping, gives a
  // message without parts. The result is 1 on success, unlike generateWsdl, which returns 0.
  ASSERT_EQ(s->publishFunction("add", "urn:calc:in", "wl_addin", "urn:calc:out", "wl_addout", "wl_add"), 1);
  ASSERT_EQ(s->publishFunction("ping", "urn:calc", "", "urn:calc", "", "wl_ping"), 1);

  std::string path = dir + "/calc.wsdl";
  testing::internal::CaptureStderr();
  // Members left out do not make the generation fail: the result is 0 although two messages are
  // printed.
  ASSERT_EQ(WsdlGen::generateWsdl(path.c_str(), "Calc", "http://127.0.0.1:8080/calc"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: The type DECIMAL(10) cannot be exported in a WSDL file\n"
            "The type 'add_ok_in' cannot be created in a WSDL file (incompatible type=15)\n");
  // The call in the streamed part runs only when the expectation fails, so xmllint is normally
  // started once here.
  EXPECT_NE(validate(kFixtures + "/wsdl11.xsd", path).find("validates\nrc=0"), std::string::npos)
      << validate(kFixtures + "/wsdl11.xsd", path);
  // The schema compiles (with soap-enc:Array restricted); only the probe fails.
  std::string compiled = compileTypes(path);
  EXPECT_NE(compiled.find("No matching global declaration"), std::string::npos) << compiled;
  EXPECT_EQ(compiled.find("failed to compile"), std::string::npos) << compiled;
  std::string text = nwxtest::run("cat '" + path + "'");
  // The first and the last hit are at the same position when there is no second declaration.
  EXPECT_EQ(text.find("xmlns:soap="), text.rfind("xmlns:soap=")) << "soap declared once";
  EXPECT_NE(text.find("<!--Generated "), std::string::npos);

  Wsdl w(path);
  ASSERT_TRUE(w.ok());
  // Values are compared as text, counts included. The child positions follow from two functions
  // with a request and a response message each: types is 1, the four messages are 2 to 5, so
  // portType is 6, binding 7 and service 8. A further published function would move the last three
  // by two. The long array name at the end joins ArrayOf, the item type add_pt_in_tags_QBXString
  // and the base name add_pt_in_tags.
  struct Query {
    const char* xpath;
    const char* value;
  } queries[] = {
      {"count(/w:definitions/w:types)", "1"},
      {"name(/w:definitions/*[1])", "types"},
      {"name(/w:definitions/*[6])", "portType"},
      {"name(/w:definitions/*[7])", "binding"},
      {"name(/w:definitions/*[8])", "service"},
      {"/w:definitions/@name", "Calc"},
      {"/w:definitions/@targetNamespace", "urn:calc"},
      {"/w:definitions/w:portType/@name", "CalcSoap"},
      {"/w:definitions/w:binding/@name", "CalcBind"},
      {"/w:definitions/w:binding/@type", "vxm:CalcSoap"},
      {"/w:definitions/w:binding/s:binding/@style", "rpc"},
      {"/w:definitions/w:service/w:port/@name", "CalcSoap"},
      {"/w:definitions/w:service/w:port/@binding", "vxm:CalcBind"},
      {"/w:definitions/w:service/w:port/s:address/@location", "http://127.0.0.1:8080/calc"},
      {"/w:definitions/w:portType/w:operation[@name='add']/w:input/@message", "vxm:add"},
      {"/w:definitions/w:portType/w:operation[@name='add']/w:output/@message", "vxm:addResponse"},
      {"concat(/w:definitions/w:message[1]/@name, ' ', /w:definitions/w:message[2]/@name, ' ', "
       "/w:definitions/w:message[3]/@name, ' ', /w:definitions/w:message[4]/@name)",
       "add addResponse ping pingResponse"},
      {"count(/w:definitions/w:message[@name='ping']/w:part)", "0"},
      {"count(/w:definitions/w:binding/w:operation[@name='ping']/w:input/s:body)", "1"},
      {"count(//s:operation[@soapAction=''])", "2"},
      {"count(//s:operation[@soapAction!=''])", "0"},
      {"//w:binding/w:operation[@name='add']/w:input/s:body/@namespace", "urn:calc:in"},
      {"//w:binding/w:operation[@name='add']/w:output/s:body/@namespace", "urn:calc:out"},
      {"//w:binding/w:operation[@name='add']/w:output/s:body/@use", "encoded"},
      {"//w:binding/w:operation[@name='add']/w:output/s:body/@encodingStyle",
       "http://schemas.xmlsoap.org/soap/encoding/"},
      {"//w:message[@name='add']/w:part[@name='a']/@type", "xsd:int"},
      {"//w:message[@name='add']/w:part[@name='s']/@type", "vxmd:add_s_in_QBXString"},
      {"//w:message[@name='add']/w:part[@name='d']/@type", "vxmd:add_d_in_QBXDecimal"},
      {"count(//w:message[@name='add']/w:part[@name='f' or @name='ok'])", "0"},
      {"//w:message[@name='add']/w:part[@name='p']/@type", "vxmd:ArrayOfint_add_p_in"},
      {"//w:message[@name='add']/w:part[@name='when']/@type", "xsd:dateTime"},
      {"//w:message[@name='add']/w:part[@name='pt']/@type", "vxmd:add_pt_in"},
      {"//w:message[@name='addResponse']/w:part[@name='sum']/@type", "xsd:int"},
      {"//x:schema/@targetNamespace", "urn:calc/types/"},
      {"//x:complexType[@name='ArrayOfadd_pt_in_tags_QBXString_add_pt_in_tags']//@*[local-name()='arrayType' and "
       "namespace-uri()='http://schemas.xmlsoap.org/wsdl/']",
       "vxmd:add_pt_in_tags_QBXString[2]"},
  };
  for (const Query& q : queries) EXPECT_EQ(w(q.xpath), q.value) << q.xpath;

  // Without string sizes (the option name in capitals), CHAR is xsd:string.
  EXPECT_EQ(callOutcome(qbx_ws_setoption, {"WSDL_STRINGSIZE", 0}).raised, "");
  // The option acts on the next document generated, which overwrites the same path. The messages
  // for f and ok appear again; they were checked above, so the captured text is dropped.
  testing::internal::CaptureStderr();
  ASSERT_EQ(WsdlGen::generateWsdl(path.c_str(), "Calc", "http://127.0.0.1:8080/calc"), 0);
  testing::internal::GetCapturedStderr();
  Wsdl plain(path);
  EXPECT_EQ(plain("//w:message[@name='add']/w:part[@name='s']/@type"), "xsd:string");
  // The count covers nested strings as well: the VARCHAR(4) items in pt must also lose their
  // generated type.
  EXPECT_EQ(plain("count(//x:simpleType[contains(@name, 'QBXString')])"), "0");
}

TEST_F(WsdlLegacy, DocumentWithoutFunctionsAndRefusals) {
  std::string path = dir + "/empty.wsdl";
  // Without a published function the document is still written and valid: portType and binding
  // stay, while the types element is left out entirely.
  ASSERT_EQ(WsdlGen::generateWsdl(path.c_str(), "Empty", "http://127.0.0.1/e"), 0);
  EXPECT_NE(validate(kFixtures + "/wsdl11.xsd", path).find("validates\nrc=0"), std::string::npos);
  Wsdl w(path);
  EXPECT_EQ(w("count(/w:definitions/w:types)"), "0");
  EXPECT_EQ(w("count(/w:definitions/w:portType)"), "1");
  EXPECT_EQ(w("count(/w:definitions/w:binding)"), "1");
  EXPECT_EQ(w("/w:definitions/w:service/@name"), "Empty");

  // No file at all for a URL, a missing folder, a text too long for the
  // conversion buffer, or a server whose namespace was cleared.
  std::string longName(1100, 'n');
  // An empty message matches whatever was printed, since searching for an empty string succeeds at
  // position 0. The service name of 1100 characters goes over the limit of 1023 bytes given in the
  // expected message.
  struct Row {
    std::string file, service;
    bool clearNamespace;
    const char* message;
  } rows[] = {
      {"http://127.0.0.1:9/x.wsdl", "S", false, "ERROR: The WSDL file must be a local path: 'http://127.0.0.1:9/x.wsdl'\n"},
      {"file://" + dir + "/u.wsdl", "S", false, "must be a local path"},
      {dir + "/missing/x.wsdl", "S", false, ""},
      {dir + "/long.wsdl", longName, false, "cannot be written in a WSDL file (longer than 1023 bytes"},
      {dir + "/nons.wsdl", "S", true, "ERROR: The web-service server has no namespace: no WSDL file is written\n"},
  };
  for (const Row& r : rows) {
    // The namespace stays cleared afterwards, so this row has to remain the last one; rows placed
    // behind it would fail for the wrong reason.
    if (r.clearNamespace) SOAPServer::Instance()->setNamespace(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(WsdlGen::generateWsdl(r.file.c_str(), r.service.c_str(), "http://127.0.0.1/e"), -1) << r.file;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(r.message), std::string::npos) << err;
    struct stat st;
    EXPECT_NE(stat((dir + "/u.wsdl").c_str(), &st), 0);
    EXPECT_NE(stat(r.file.c_str(), &st), 0) << r.file;
  }
}

// The nine functions as a program calls them: pop order, results, errors
// raised, STATUS left alone.
TEST_F(WsdlLegacy, FunctionStyleInterface) {
  TestModule m("wlapi");
  m.declared("wl_api", 0, 0);
  vm_createGlobal("wl_apiin", T::Record({{"a", T::Int()}}), nullptr);
  transport::TransportLib* t = transport::TransportLib::GetInstance();
  // The option rows below change these transport settings, which belong to a shared instance and
  // not to the server, so they are saved here and put back at the end.
  int rw = t->readWriteTimeOut, connect = t->connectionTimeOut, max = t->maximumResponseLength;
  std::string wsdl = dir + "/api.wsdl";
  // The rows share one server and must run in this order. The fault is empty, set, read and
  // cleared; process gives -10 before the server has started and -1 afterwards; publishing the
  // same operation twice raises -15503. A bad port is refused while the server is stopped and
  // ignored once it runs. Option names ignore case, a size flag set to 5 reads back as 1, and
  // readwritetimeout and http_invoketimeout reach the same value, as do the two connection
  // time-out names.
  struct Row {
    qbxtest::Handler h;
    std::vector<Arg> args;
    std::string result;
    std::string raised;
    std::string detail;
  } rows[] = {
      {qbx_ws_server_getfault, {}, "", "", ""},
      {qbx_ws_server_setfault, {"boom"}, "", "", ""},
      {qbx_ws_server_getfault, {}, "boom", "", ""},
      {qbx_ws_server_setfault, {""}, "", "", ""},
      {qbx_ws_server_getfault, {}, "", "", ""},
      {qbx_ws_server_setnamespace, {"urn:api"}, "", "", ""},
      {qbx_ws_server_process, {0}, "-10", "", ""},
      {qbx_ws_server_publishfunction, {"add", "urn:in", "wl_apiin", "urn:out", "", "wl_api"}, "", "", ""},
      {qbx_ws_server_publishfunction, {"add", "urn:in", "wl_apiin", "urn:out", "", "wl_api"}, "", "-15503", ""},
      {qbx_ws_server_publishfunction, {"x", "urn:in", "", "", "", "wl_api"}, "", "-15519", ""},
      {qbx_ws_server_publishfunction, {"x", "", "", "", "", "wl_api"}, "", "-15518", ""},
      {qbx_ws_server_publishfunction, {"x", "urn:in", "", "urn:out", "", "wl_none"}, "", "-15501", ""},
      {qbx_ws_server_generatewsdl, {"Api", "http://127.0.0.1/api", wsdl}, "0", "", ""},
      {qbx_ws_server_generatewsdl, {"Api", "http://127.0.0.1/api", "http://127.0.0.1:9/a.wsdl"}, "-1", "", ""},
      {qbx_ws_server_start, {"80a"}, "", "-15514", "the port is '80a'"},  // the detail names the value
      {qbx_ws_server_start, {"0"}, "", "", ""},
      {qbx_ws_server_start, {"80a"}, "", "", ""},  // already running: nothing changes
      {qbx_ws_server_process, {0}, "-1", "", ""},   // no client within the time-out
      {qbx_ws_setoption, {"wsdl_decimalsize", 0}, "", "", ""},
      {qbx_ws_getoption, {"WSDL_DecimalSize"}, "0", "", ""},
      {qbx_ws_setoption, {"wsdl_decimalsize", 5}, "", "", ""},
      {qbx_ws_getoption, {"wsdl_decimalsize"}, "1", "", ""},
      {qbx_ws_getoption, {"wsdl_arraysize"}, "1", "", ""},
      {qbx_ws_setoption, {"readwritetimeout", 30}, "", "", ""},
      {qbx_ws_getoption, {"http_invoketimeout"}, "30", "", ""},
      {qbx_ws_setoption, {"tcp_connectiontimeout", 7}, "", "", ""},
      {qbx_ws_getoption, {"connectiontimeout"}, "7", "", ""},
      {qbx_ws_setoption, {"maximumresponselength", -1}, "", "", ""},
      {qbx_ws_getoption, {"MaximumResponseLength"}, "-1", "", ""},
      {qbx_ws_setoption, {"nope", 1}, "", "-15511", "nope"},
      {qbx_ws_getoption, {"nope"}, "0", "-15511", "nope"},
      {qbx_ws_getoption, {Arg::null()}, "0", "-15511", ""},
  };
  int i = 0;
  // One capture spans the whole loop to keep the expected error messages out of the test log; the
  // rows check results and raised errors instead.
  testing::internal::CaptureStderr();
  for (Row& r : rows) {
    qbxtest::Outcome o = callOutcome(r.h, r.args);
    EXPECT_EQ(o.result, r.result) << "row " << i;
    EXPECT_EQ(o.raised, r.raised) << "row " << i;
    EXPECT_EQ(o.detail, r.detail) << "row " << i;
    // The status has to be 1 after rows that raise an error as well, not just after successful
    // ones.
    EXPECT_EQ(o.status, 1) << "row " << i;
    i++;
  }
  testing::internal::GetCapturedStderr();
  // The repeated and the refused publish calls must not have disturbed the first registration, so
  // add still comes first with its original namespaces.
  SOAPServerMethod* add = SOAPServer::Instance()->getFirstFunction();
  ASSERT_NE(add, nullptr);
  EXPECT_STREQ(add->getInputNamespaceURI(), "urn:in");
  EXPECT_STREQ(add->getOutputNamespaceURI(), "urn:out");
  // The namespace of the types is derived from the one set in the table: "urn:api" with "/types/"
  // appended.
  EXPECT_STREQ(SOAPServer::Instance()->getTypeNamespace(), "urn:api/types/");
  // This reads the file from the successful generatewsdl row; the later row with a URL target
  // failed and left it as it was.
  Wsdl w(wsdl);
  EXPECT_EQ(w("/w:definitions/w:binding/@name"), "ApiBind");
  EXPECT_EQ(w("//w:message[@name='add']/w:part[@name='a']/@type"), "xsd:int");
  t->setReadWriteTimeOut(rw);
  t->setConnectionTimeOut(connect);
  t->setMaximumResponseLength(max);
}

}  // namespace
