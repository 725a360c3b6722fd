// WSDL 1.1 generator: a matrix of services (styles, encodings, SOAP
// versions, MTOM, WS-Addressing, state, headers, faults, shared variables)
// whose descriptions xmllint validates against local copies of the WSDL 1.1,
// SOAP binding and policy schemas (through an XML catalog, no network) and
// whose embedded schemas compile; goldens after c14n; the frame, styles,
// actions and messages in tables; message names kept unique; the WSDL
// handler; a service without operations.
#include <gtest/gtest.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "myMultiByte.h"
#include "QbxXml.h"
#include "QbxXmlNode.h"
#include "QbxXmlTree.h"
#include "support.h"
#include "TypeInterface.h"
#include "XMLImplementation.h"
#include "myLog.h"
#include "recorders.h"
#include "typebuilder.h"
#include "webservice/WSEngine.h"
#include "webservice/WSException.h"
#include "webservice/WSService.h"
#include "wsdl/WSWsdlGenerator.h"
#include "../interface/domdocument_adapter.h"
#include "../xml_fixture.h"
#include "../../runtime/mbSwitches.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;
using xmltest::S;
using xmltest::X;

namespace {

using Config = WSSoapOperationConfiguration;

// Holds the XML catalog, the combined schema wsdl-all.xsd and, under golden, the expected
// descriptions.
const std::string kFixtures = std::string(QBX_TEST_SOURCE_DIR) + "/nwx/fixtures/wsdl";

// Wraps the field a Var holds for the service calls, which take FieldInterface rather than Var.
FieldInterface F(const Var& v) { return FieldInterface(v.field(), false); }

std::string lastError;

struct WsdlTest : xmltest::XmlFixture {
  // The runtime's stack, attributes and global fields are set up after the base fixture and before
  // any Var or service of a test exists.
  void SetUp() override {
    xmltest::XmlFixture::SetUp();
    myStack_init();
    RunnerInterface::CreateAttributes();
    RunnerInterface::CreateGlobalFields();
    domtest::installDomDocument();
  }
  void TearDown() override {
    // The singletons and the function cache go before the global fields and attributes, and the
    // base fixture is torn down last, the reverse of SetUp.
    XMLImplementation::ReleaseSingleton();
    WSEngine::ReleaseSingleton();
    RunnerInterface::ResetFunctionCache();
    RunnerInterface::ReleaseGlobalFields();
    RunnerInterface::ReleaseAttributes();
    xmltest::XmlFixture::TearDown();
  }

  // The description as text ("" when generation returned null).
  std::string text(WSService& s, const char* location = "http://localhost:8080/Calc") {
    // The caller owns the returned document. Its text is copied into t before the release, so the
    // result does not depend on the tree. A WSWsdlException is not caught here and would leave
    // this function.
    xmlDocPtr doc = s.generateWSDL(reinterpret_cast<const xmlChar*>(location));
    if (!doc) return "";
    std::string t = S(qbxXmlWriterWriteNode(writer, qbxXmlDocGetRootElement(doc), nullptr));
    qbxXmlDocRelease(doc);
    return t;
  }

  // "" when xmllint validates the description against the WSDL 1.1 and SOAP
  // binding schemas, else its report.
  std::string validate(const std::string& wsdl) {
    // The counter is shared with compileTypes, so several descriptions checked in one test get
    // files of their own.
    std::string path = file("d" + std::to_string(++counter) + ".wsdl", wsdl);
    // The catalog maps the standard schema addresses to local copies and --nonet forbids fetching
    // them, so a missing mapping shows as an error in the report.
    std::string out = nwxtest::run("XML_CATALOG_FILES='" + kFixtures + "/catalog.xml' xmllint --nonet --noout --schema '" +
                                   kFixtures + "/wsdl-all.xsd' '" + path + "' 2>&1");
    // Success needs xmllint's explicit verdict; any other output, such as a parse error or a
    // missing tool, comes back as the report.
    return out.find(" validates") != std::string::npos ? "" : out;
  }

  // "" when every xsd:schema of wsdl:types compiles on its own, its imports of
  // sibling schemas pointed at their files and the standard ones resolved
  // through the catalog; else the report.
  std::string compileTypes(const std::string& wsdl) {
    // Works in two passes: first each schema is cloned, given the locations of its imports and
    // written out, then each file is compiled. The parsed description itself keeps its schemas
    // unchanged, as the edits go to the clones.
    xmlDocPtr doc = parse(wsdl);
    if (!doc) return "unparsable";
    std::vector<xmlNodePtr> schemas;
    for (xmlNodePtr c = qbxXmlDocGetRootElement(doc)->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, X("types")))
        for (xmlNodePtr s = c->children; s; s = s->next)
          if (s->type == XML_ELEMENT_NODE) schemas.push_back(s);
    // Maps a target namespace to its file. It is filled before any schema is written because a
    // schema may import one that comes later in wsdl:types.
    std::map<std::string, std::string> where;
    int base = ++counter;
    // With counter 5 the first two schemas become t5_0.xsd and t5_1.xsd in the test's directory;
    // the same function names the file in the map, in the write and in the compile step.
    auto pathOf = [&](size_t i) { return dir + "/t" + std::to_string(base) + "_" + std::to_string(i) + ".xsd"; };
    for (size_t i = 0; i < schemas.size(); i++) {
      // A schema without a target namespace, such as the one that merely imports WS-Addressing,
      // gets no entry but is still written and compiled.
      const xmlChar* tns = qbxXmlNodeGetAttribute(schemas[i], X("targetNamespace"));
      if (tns) where[S(tns)] = pathOf(i);
    }
    std::string report;
    // xmllint loads a schema only together with an instance, so this dummy is passed. That it does
    // not validate is expected and is not counted as an error.
    std::string none = file("none.xml", "<none/>");
    for (size_t i = 0; i < schemas.size(); i++) {
      xmlNodePtr copy = qbxXmlNodeClone(schemas[i], 1);
      // Encoded types use the SOAP encoding and wsdl:arrayType: declared in
      // the description, imported by the copy.
      for (const char* ns : {"http://schemas.xmlsoap.org/soap/encoding/", "http://schemas.xmlsoap.org/wsdl/"})
        if (qbxXmlNodeLookupPrefix(schemas[i], X(ns))) {
          xmlNodePtr import = qbxXmlNewDocElementNS(doc, X("xsd"), X("http://www.w3.org/2001/XMLSchema"), X("import"));
          qbxXmlNodeSetAttribute(import, X("namespace"), X(ns));
          qbxXmlNodeSetAttribute(import, X("schemaLocation"), X(ns));
          // Put at the front because XML Schema wants imports ahead of the declarations.
          qbxXmlNodePrependChild(copy, import);
        }
      // Imports that already have a location are left alone, among them the two just added, whose
      // location is the namespace itself and is resolved by the catalog. An import of a namespace
      // found in no sibling stays without a location.
      for (xmlNodePtr c = copy->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, X("import")) && !qbxXmlNodeGetAttribute(c, X("schemaLocation"))) {
          auto f = where.find(S(qbxXmlNodeGetAttribute(c, X("namespace"))));
          if (f != where.end()) qbxXmlNodeSetAttribute(c, X("schemaLocation"), X(f->second.c_str()));
        }
      // The temporary stream is closed at the end of the statement, so the file is complete before
      // xmllint opens it.
      std::ofstream(pathOf(i)) << write(copy);
      qbxXmlNodeRelease(copy);
    }
    // Runs after all files are on disk, since compiling one schema reads the siblings it imports.
    for (size_t i = 0; i < schemas.size(); i++) {
      std::string out = nwxtest::run("XML_CATALOG_FILES='" + kFixtures + "/catalog.xml' xmllint --nonet --noout --schema '" +
                                     pathOf(i) + "' '" + none + "' 2>&1");
      // Looks for compile and parse errors alone, not for the failed validation of the dummy. The
      // text of the schema is added to the report because its file is a patched copy that appears
      // nowhere else.
      if (out.find("failed to compile") != std::string::npos || out.find("parser error") != std::string::npos)
        report += out + nwxtest::run("cat '" + pathOf(i) + "'");
    }
    qbxXmlDocRelease(doc);
    return report;
  }

  // XPath over the description: the string value of expr, with the
  // prefixes wsdl, soap, soap12, wsp, wsam, xsd and vxm (urn:calc).
  std::string xp(const std::string& wsdl, const std::string& expr) {
    // Parses the text again, so the queries see what a client would read, not the generator's
    // tree.
    xmlDocPtr doc = xmlReadMemory(wsdl.data(), static_cast<int>(wsdl.size()), "d.wsdl", nullptr, 0);
    if (!doc) return "unparsable";
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
    // These prefixes serve the expressions. Expected values like "vxm:add" are plain text from the
    // description, so vxm needs no entry here, but a changed prefix in the output does fail the
    // comparison.
    const char* ns[][2] = {{"wsdl", "http://schemas.xmlsoap.org/wsdl/"},
                           {"soap", "http://schemas.xmlsoap.org/wsdl/soap/"},
                           {"soap12", "http://schemas.xmlsoap.org/wsdl/soap12/"},
                           {"wsp", "http://www.w3.org/ns/ws-policy"},
                           {"wsam", "http://www.w3.org/2007/05/addressing/metadata"},
                           {"wsu", "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"},
                           {"wsom", "http://schemas.xmlsoap.org/ws/2004/09/policy/optimizedmimeserialization"},
                           {"xsd", "http://www.w3.org/2001/XMLSchema"}};
    for (auto& p : ns) xmlXPathRegisterNs(ctx, X(p[0]), X(p[1]));
    // string() turns any result into text: a count gives "2", a node set gives its first node in
    // document order, and an empty set gives "". A missing attribute and an empty one therefore
    // look alike, which is why the rows use count() to tell them apart.
    xmlXPathObjectPtr r = xmlXPathEvalExpression(X(("string(" + expr + ")").c_str()), ctx);
    // An expression that does not compile gives a null result and this text, so a typing error in
    // a row cannot pass for an empty value.
    std::string v = r && r->stringval ? S(r->stringval) : "xpath error";
    xmlXPathFreeObject(r);
    xmlXPathFreeContext(ctx);
    xmlFreeDoc(doc);
    return v;
  }
  // The names of the root's children and of the namespaces it declares.
  std::string outline(const std::string& wsdl) {
    xmlDocPtr doc = xmlReadMemory(wsdl.data(), static_cast<int>(wsdl.size()), "d.wsdl", nullptr, 0);
    if (!doc) return "unparsable";
    std::string r;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    // Follows libxml2's list, so the declarations appear in document order and the expected
    // strings fix that order too. A result reads "wsdl vxm soap xsd | types message portType".
    for (xmlNsPtr n = root->nsDef; n; n = n->next) r += S(n->prefix) + " ";
    r += "|";
    for (xmlNodePtr c = root->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) r += " " + S(c->name);
    xmlFreeDoc(doc);
    return r;
  }
};

// The variables and configurations of a calculator service with the
// features a case asks for.
struct Features {
  // The tests fill this struct by position, so the order of the fields is part of every table:
  // {"doc mtom", Document, false, true, false, true} means not encoded, SOAP 1.1 on, SOAP 1.2 off,
  // MTOM on. A field inserted in the middle would shift the later flags without a compile error;
  // new ones belong at the end.
  const char* label;
  WSStyle style = Document;
  bool encoded = false;
  bool soap11 = true, soap12 = false;
  bool mtom = false, mtomRequired = false;
  bool wsa = false, wsaRequired = false;
  bool stateful = false;
  bool headers = false, faults = false, shared = false;
};

// Owns the variables together with the service built on them. One instance is made for each
// description, so nothing registered for one case carries over to the next.
struct Calc {
  // Document style takes the element name from the record's xmlname. The rpc records below have
  // none, as their element is named by the operation through setInputName and setOutputName.
  Var docIn{T::Record({{"a", T::Int()}, {"b", T::Int()}}).attr("xmlname", "AddRequest")};
  Var docOut{T::Record({{"sum", T::Int()}}).attr("xmlname", "AddResponse")};
  Var rpcIn{T::Record({{"a", T::Int()}, {"b", T::Varchar(10)}, {"c", T::DynamicArray(T::String())}})};
  Var rpcOut{T::Record({{"r", T::Decimal(10, 2)}})};
  Var note{T::Record({{"text", T::String()}, {"data", T::Byte()}}).attr("xmlname", "Note")};
  Var auth{T::String().attr("xmlname", "Auth")};
  // Lives in another namespace than the service, as does the fault below; this forces the
  // generator to declare numbered prefixes and to write further schemas.
  Var trace{T::Record({{"id", T::Int()}}).attr("xmlname", "Trace").attr("xmlnamespace", "urn:trace")};
  Var error{T::Record({{"code", T::Int()}, {"text", T::String()}}).attr("xmlname", "CalcError").attr("xmlnamespace", "urn:errors")};
  Var state{T::String()};
  // Declared last, so C++ destroys it before the variables its operations were built on.
  std::unique_ptr<WSService> service;

  WSService& make(const Features& f) {
    service.reset(f.stateful ? WSService::CreateStatefulWebService("Calc", "urn:calc", F(state))
                             : WSService::CreateWebService("Calc", "urn:calc"));
    WSService& s = *service;
    s.soap11 = f.soap11;
    s.soap12 = f.soap12;
    s.mtom = f.mtom;
    s.mtomRequired = f.mtomRequired;
    // Asking for required addressing also switches addressing on, so a row may set just the second
    // flag.
    s.wsAddressing = f.wsa || f.wsaRequired;
    s.wsAddressingRequired = f.wsaRequired;
    // Headers and faults are registered with the service first; the operation below then refers to
    // the same variables.
    if (f.headers) {
      s.createHeader(F(auth), f.encoded);
      s.createHeader(F(trace), f.encoded);
    }
    if (f.faults) s.createFault(F(error), f.encoded);
    bool rpc = f.style == RPC;
    Config add(RequestResponse, f.style, "add");
    add.setInputField(rpc ? F(rpcIn) : F(docIn));
    add.setOutputField(rpc ? F(rpcOut) : F(docOut));
    // Matches what the variable offers: in document style the name equals the record's xmlname, in
    // rpc style it becomes the name of the wrapper element and, as the message tests show, of the
    // message.
    add.setInputName(rpc ? "add" : "AddRequest");
    add.setOutputName(rpc ? "addResponse" : "AddResponse");
    if (f.encoded) {
      add.setInputEncoded(true);
      add.setOutputEncoded(true);
    }
    if (f.headers) {
      add.addInputHeader(F(auth));
      add.addInputHeader(F(trace));
      add.addOutputHeader(F(trace));
    }
    // The fault gets an explicit action just when addressing is asked for as optional; with
    // wsaRequired alone it has none.
    if (f.faults) add.addFault(F(error), f.wsa ? "urn:calc:error" : nullptr);
    if (f.wsa) add.setInputAction("urn:calc:add");
    if (f.stateful) add.setInitiateSession(true);
    EXPECT_NE(s.addSoapOperation(&add, "urn:calc#add"), nullptr) << f.label;
    // A one-way operation has an input and no output, so each description built here has three
    // messages for its two operations before headers, faults or the shared operation add more.
    Config notify(OneWay, f.style, "notify");
    notify.setInputField(F(note));
    notify.setInputName("Note");
    if (f.encoded) notify.setInputEncoded(true);
    EXPECT_NE(s.addSoapOperation(&notify, nullptr), nullptr) << f.label;
    if (f.shared) {
      // A second operation on the same input variable.
      Config again(RequestResponse, f.style, "addAgain");
      again.setInputField(rpc ? F(rpcIn) : F(docIn));
      // No output variable at all: in document style the generator still has to write an element
      // for the answer, named by setOutputName and with an empty complex type.
      again.setOutputField(FieldInterface::Null);
      again.setInputName(rpc ? "add" : "AddRequest");
      again.setOutputName("addAgainResponse");
      if (f.encoded) again.setInputEncoded(true);
      EXPECT_NE(s.addSoapOperation(&again, nullptr), nullptr) << f.label;
    }
    // Comes after all operations are added. The tests that build a WSService by hand generate
    // their description without this call.
    s.compil();
    return s;
  }
};

// Set by the handler test before each generation; a global because the native function gets
// nothing but its argument count and the stack.
int nativeHandlerMode = 0;  // 0 returns the document it got, marked; 1 returns nothing

int wsdlHandler(int) {
  // Takes the description off the runtime stack first, so the argument is consumed in both modes.
  FieldInterface arg = FieldInterface::pop();
  auto* o = reinterpret_cast<domtest::DomDocumentObject*>(arg.getObject("xml.DomDocument"));
  // The return value tells how many results were pushed: 0 here with nothing on the stack, 1 below
  // after the object was pushed.
  if (nativeHandlerMode == 1 || !o) return 0;
  xmlNodePtr root = xmlDocGetRootElement(o->document);
  // Leaves a trace in the root element by which the test can tell that the handler's document is
  // the one returned.
  xmlSetProp(root, X("marked"), X("by handler"));
  qbx_pushObj(o);
  return 1;
}

}  // namespace

TEST_F(WsdlTest, GenerationMatrixValidatesAndItsSchemasCompile) {
  // Each flag appears alone before it is combined, so a failing label points at the feature; the
  // last row turns most of them on at once. The flags are read by position, see Features.
  Features cases[] = {
      {"doc literal"},
      {"rpc literal", RPC},
      {"rpc encoded", RPC, true},
      {"doc soap12 only", Document, false, false, true},
      {"doc both versions", Document, false, true, true},
      {"neither version", Document, false, false, false},
      {"doc mtom", Document, false, true, false, true},
      {"doc mtom required", Document, false, true, false, true, true},
      {"doc wsa", Document, false, true, false, false, false, true},
      {"doc wsa required both", Document, false, true, true, false, false, true, true},
      {"doc stateful", Document, false, true, false, false, false, false, false, true},
      {"doc headers faults", Document, false, true, true, false, false, true, false, false, true, true},
      {"rpc headers faults", RPC, false, true, true, false, false, true, false, false, true, true},
      {"rpc encoded headers faults", RPC, true, true, false, false, false, false, false, false, true, true},
      {"doc shared", Document, false, true, false, false, false, false, false, false, false, false, true},
      {"rpc shared", RPC, false, true, false, false, false, false, false, false, false, false, true},
      {"everything doc", Document, false, true, true, true, false, true, false, true, true, true, true},
  };
  for (const Features& f : cases) {
    Calc calc;
    std::string wsdl = text(calc.make(f));
    // An empty text means that generation returned null; stopping here keeps xmllint from
    // reporting on an empty file.
    ASSERT_FALSE(wsdl.empty()) << f.label;
    EXPECT_EQ(validate(wsdl), "") << f.label << "\n" << wsdl;
    // Needed beside the validation above, which checks the frame of the description, while this
    // compiles the schemas embedded in it.
    EXPECT_EQ(compileTypes(wsdl), "") << f.label;
  }
}

TEST_F(WsdlTest, GoldensAfterC14n) {
  // CHAR/VARCHAR lengths are published as declared under either length
  // semantics (the library start sets character semantics).
  for (int32_t lc : {1, 4}) {
    SCOPED_TRACE("QBX_LOGICAL_CHARS " + std::to_string(lc));
    // Created before Calc, so the VARCHAR(10) member of the rpc record is built under the
    // semantics being tested. Both passes compare with the same files, so the published lengths
    // must not depend on the switch.
    qbxtest::MbSwitches semantics(lc);
    struct {
      Features f;
      const char* golden;
    } cases[] = {
        {{"doc", Document, false, true, true, true, false, true, false, false, true, true}, "calc-doc.xml"},
        {{"rpc encoded", RPC, true, true, false, false, false, false, false, false, true, true}, "calc-rpc-encoded.xml"},
    };
    for (auto& c : cases) {
      Calc calc;
      // Canonical form fixes attribute order and quoting, so the comparison does not depend on how
      // the writer spells them; blank text between elements still counts.
      std::string got = c14n(text(calc.make(c.f)));
      std::ifstream in(kFixtures + "/golden/" + c.golden);
      std::stringstream expected;
      expected << in.rdbuf();
      // Writes after the old file was read, so in an update run the first pass still compares with
      // the previous content and fails if it changed. The second pass reads the new file and
      // checks it against the other length semantics.
      if (getenv("QBX_UPDATE_GOLDEN")) std::ofstream(kFixtures + "/golden/" + c.golden) << got;
      EXPECT_EQ(got, expected.str()) << c.golden;
    }
  }
}

TEST_F(WsdlTest, FrameDeclarationsPolicyAndPorts) {
  struct {
    // Rows worth noting: with neither SOAP version chosen the description falls back to the 1.1
    // binding, and a stateful service declares the addressing prefixes even with addressing off.
    Features f;
    const char* outline;
    const char* ports;  // name=binding, in order
  } cases[] = {
      {{"soap11"}, "wsdl vxm soap xsd | types message message message portType binding service",
       "CalcPortType=vxm:CalcBinding "},
      {{"soap12 only", Document, false, false, true},
       "wsdl vxm soap soap12 xsd | types message message message portType binding service",
       "CalcPortTypeSoap12=vxm:CalcBindingSoap12 "},
      {{"neither", Document, false, false, false},
       "wsdl vxm soap xsd | types message message message portType binding service",
       "CalcPortType=vxm:CalcBinding "},
      {{"both", Document, false, true, true},
       "wsdl vxm soap soap12 xsd | types message message message portType binding binding service",
       "CalcPortType=vxm:CalcBinding CalcPortTypeSoap12=vxm:CalcBindingSoap12 "},
      {{"stateful without wsa", Document, false, true, false, false, false, false, false, true},
       "wsdl vxm soap wsam wsaw wsa wsp wsu xsd | types message message message portType binding service",
       "CalcPortType=vxm:CalcBinding "},
      {{"mtom", Document, false, true, false, true},
       "wsdl vxm soap wsom xmime xsd | Policy types message message message portType binding service",
       "CalcPortType=vxm:CalcBinding "},
  };
  for (auto& c : cases) {
    Calc calc;
    std::string wsdl = text(calc.make(c.f));
    EXPECT_EQ(outline(wsdl), c.outline) << c.f.label;
    std::string ports;
    // Two positions are enough, one port for each SOAP version; a position that does not exist
    // counts 0 and adds nothing to the string.
    for (int i = 1; i <= 2; i++) {
      std::string at = "/wsdl:definitions/wsdl:service/wsdl:port[" + std::to_string(i) + "]";
      if (xp(wsdl, "count(" + at + ")") == "1") ports += xp(wsdl, at + "/@name") + "=" + xp(wsdl, at + "/@binding") + " ";
    }
    EXPECT_EQ(ports, c.ports) << c.f.label;
    // A single binding in the MTOM row means a single reference. The stateful row declares the
    // policy prefixes yet must not refer to a policy.
    std::string refs = xp(wsdl, "count(//wsp:PolicyReference)");
    EXPECT_EQ(refs, c.f.mtom ? "1" : "0") << c.f.label;
  }

  // The policy's assertions and their Optional flags.
  struct {
    Features f;
    const char* expected;
  } policies[] = {
      {{"mtom optional", Document, false, true, false, true}, "wsom:true|wsam:-"},
      {{"mtom required", Document, false, true, false, true, true}, "wsom:|wsam:-"},
      {{"wsa required", Document, false, true, false, false, false, true, true}, "wsom:-|wsam:1"},  // no Optional, one nested policy
      {{"both optional", Document, false, true, false, true, false, true}, "wsom:true|wsam:true1"},
  };
  for (auto& p : policies) {
    Calc calc;
    std::string wsdl = text(calc.make(p.f));
    // The count comes first because the attribute query alone gives "" both for a missing
    // assertion and for a required one.
    std::string wsom = xp(wsdl, "count(/wsdl:definitions/wsp:Policy/wsom:OptimizedMimeSerialization)") == "1"
                           ? xp(wsdl, "/wsdl:definitions/wsp:Policy/wsom:OptimizedMimeSerialization/@wsp:Optional")
                           : "-";
    std::string wsam = xp(wsdl, "count(/wsdl:definitions/wsp:Policy/wsam:Addressing)") == "1"
                           ? xp(wsdl, "/wsdl:definitions/wsp:Policy/wsam:Addressing/@wsp:Optional") +
                                 xp(wsdl, "count(/wsdl:definitions/wsp:Policy/wsam:Addressing/wsp:Policy)")
                           : "-";
    EXPECT_EQ("wsom:" + wsom + "|wsam:" + wsam, p.expected) << p.f.label;
    EXPECT_EQ(xp(wsdl, "/wsdl:definitions/wsp:Policy/@wsu:Id"), "wspolicy") << p.f.label;
    // After soap:binding, before the operations.
    EXPECT_EQ(xp(wsdl, "local-name(/wsdl:definitions/wsdl:binding/*[2])"), "PolicyReference") << p.f.label;
    // The reference is marked as required even when the assertions behind it are optional; it is
    // the policy that carries the Optional flag.
    EXPECT_EQ(xp(wsdl, "/wsdl:definitions/wsdl:binding/wsp:PolicyReference/@wsdl:required"), "true") << p.f.label;
  }

  // Locations: none, empty, given; a comment on the service comes first.
  Calc calc;
  WSService& s = calc.make({"both", Document, false, true, true});
  s.setComment("Adds numbers");
  // The cast gives the list one element type; a bare nullptr beside string literals would not be
  // deduced.
  for (const char* location : {static_cast<const char*>(nullptr), "", "http://h/x"}) {
    xmlDocPtr doc = s.generateWSDL(reinterpret_cast<const xmlChar*>(location));
    ASSERT_NE(doc, nullptr);
    std::string wsdl = S(qbxXmlWriterWriteNode(writer, qbxXmlDocGetRootElement(doc), nullptr));
    qbxXmlDocRelease(doc);
    // Null leaves the location attribute out, while an empty string writes it with an empty value,
    // so "" expects 1 just like a real address.
    std::string expected = location ? "1" : "0";
    EXPECT_EQ(xp(wsdl, "count(//soap:address/@location)"), expected);
    EXPECT_EQ(xp(wsdl, "count(//soap12:address/@location)"), expected);
    if (location) {
      EXPECT_EQ(xp(wsdl, "//soap12:address/@location"), location);
    }
    // The WSDL schema requires documentation ahead of the ports, hence the check on the position
    // and not just on the text.
    EXPECT_EQ(xp(wsdl, "local-name(/wsdl:definitions/wsdl:service/*[1])"), "documentation");
    EXPECT_EQ(xp(wsdl, "/wsdl:definitions/wsdl:service/wsdl:documentation"), "Adds numbers");
  }
}

TEST_F(WsdlTest, StylesActionsAndBindingOperations) {
  // Mixed styles: no style on soap:binding, one on each soap:operation.
  Var in(T::Record({{"a", T::Int()}}).attr("xmlname", "Req")), out(T::Record({{"b", T::Int()}}).attr("xmlname", "Resp"));
  Var rin(T::Record({{"x", T::Int()}}));
  // A null state variable makes the service stateless. It is built by hand because Calc gives all
  // its operations one style.
  WSService s("Calc", "urn:calc", FieldInterface::Null);
  s.soap11 = s.soap12 = true;
  s.wsAddressing = true;
  Var err(T::String().attr("xmlname", "Bad"));
  s.createFault(F(err), false);
  Config doc(RequestResponse, Document, "get");
  doc.setInputField(F(in));
  // Input and output variables carry an xmlname that equals the names set below, as document style
  // expects.
  doc.setOutputField(F(out));
  doc.setInputName("Req");
  doc.setOutputName("Resp");
  doc.setInputAction("urn:calc:get");  // explicit; the output's stays the default
  doc.addFault(F(err), "urn:calc:bad");
  ASSERT_NE(s.addSoapOperation(&doc, nullptr), nullptr);
  // One-way and rpc in one operation: it covers the missing output and fault as well as the second
  // style in the same binding.
  Config rpc(OneWay, RPC, "put");
  rpc.setInputField(F(rin));
  rpc.setInputName("put");
  ASSERT_NE(s.addSoapOperation(&rpc, "urn:calc#put"), nullptr);
  std::string wsdl = text(s);
  EXPECT_EQ(validate(wsdl), "");
  // Binding 1 is SOAP 1.1 and binding 2 is SOAP 1.2. Several rows count attributes instead of
  // reading them, to tell an empty value from a missing one.
  struct {
    const char* expr;
    const char* expected;
  } rows[] = {
      {"count(//soap:binding/@style) + count(//soap12:binding/@style)", "0"},
      {"//wsdl:binding[1]/wsdl:operation[1]/soap:operation/@style", "document"},
      {"//wsdl:binding[1]/wsdl:operation[2]/soap:operation/@style", "rpc"},
      {"//wsdl:binding[2]/wsdl:operation[2]/soap12:operation/@style", "rpc"},
      // No SOAP action: present and empty, in both bindings.
      {"count(//wsdl:binding/wsdl:operation[@name='get']/*[local-name()='operation'][@soapAction=''])", "2"},
      {"//wsdl:binding[1]/wsdl:operation[@name='put']/soap:operation/@soapAction", "urn:calc#put"},
      // One-way: input only, in the port type and the bindings.
      {"count(//wsdl:operation[@name='put']/wsdl:output) + count(//wsdl:operation[@name='put']/wsdl:fault)", "0"},
      {"//wsdl:portType/wsdl:operation[@name='put']/wsdl:input/@message", "vxm:put"},
      {"//wsdl:binding[1]/wsdl:operation[@name='put']/wsdl:input/soap:body/@namespace", "urn:calc"},
      // Actions: explicit ones only, fault action on the port type only.
      {"//wsdl:portType/wsdl:operation[@name='get']/wsdl:input/@wsam:Action", "urn:calc:get"},
      {"count(//wsdl:portType/wsdl:operation[@name='get']/wsdl:output/@wsam:Action)", "0"},
      {"//wsdl:portType/wsdl:operation[@name='get']/wsdl:fault/@wsam:Action", "urn:calc:bad"},
      {"count(//wsdl:binding//wsdl:fault/@wsam:Action)", "0"},
      {"//wsdl:binding[1]/wsdl:operation[@name='get']/wsdl:fault/soap:fault/@use", "literal"},
      {"//wsdl:binding[1]/wsdl:operation[@name='get']/wsdl:input/soap:body/@use", "literal"},
      {"count(//wsdl:binding[1]/wsdl:operation[@name='get']/wsdl:input/soap:body/@*)", "1"},
      {"//wsdl:binding[2]/@name", "CalcBindingSoap12"},
      {"count(//wsdl:portType/wsdl:operation)", "2"},
  };
  for (auto& r : rows) EXPECT_EQ(xp(wsdl, r.expr), r.expected) << r.expr;

  // Without WS-Addressing no action is written at all.
  s.wsAddressing = false;
  // The same service is generated a second time, which shows that the flag is read at each
  // generation and that the actions stored in the operation do not get out on their own.
  EXPECT_EQ(xp(text(s), "count(//@wsam:Action)"), "0");
}

TEST_F(WsdlTest, MessagesPartsAndPrefixes) {
  Calc calc;
  // By position: rpc, encoded, SOAP 1.1 only, with headers and faults. The encoded flag is what
  // turns the parts from elements into types.
  WSService& rpc = calc.make({"rpc encoded headers faults", RPC, true, true, false, false, false, false, false, false,
                              true, true});
  std::string wsdl = text(rpc);
  struct {
    const char* expr;
    const char* expected;
  } rows[] = {
      // Faults first, then headers, then the operations' messages.
      {"/wsdl:definitions/wsdl:message[1]/@name", "CalcError"},
      {"/wsdl:definitions/wsdl:message[2]/@name", "Auth"},
      {"/wsdl:definitions/wsdl:message[3]/@name", "Trace"},
      {"/wsdl:definitions/wsdl:message[4]/@name", "add"},
      // An encoded fault: name and type, no nillable or form; its namespace
      // has a numbered prefix.
      {"count(//wsdl:message[@name='CalcError']/wsdl:part/@*)", "2"},
      {"//wsdl:message[@name='CalcError']/wsdl:part/@type", "vxm0:Fault_CalcError"},
      {"namespace::vxm0", "urn:errors"},
      {"namespace::vxm1", "urn:trace"},
      // One part per record member, built-in types keep "xsd".
      {"count(//wsdl:message[@name='add']/wsdl:part)", "3"},
      {"//wsdl:message[@name='add']/wsdl:part[@name='a']/@type", "xsd:int"},
      {"//wsdl:binding/wsdl:operation[@name='add']/wsdl:input/soap:body/@encodingStyle",
       "http://schemas.xmlsoap.org/soap/encoding/"},
      {"//wsdl:binding/wsdl:operation[@name='add']/wsdl:input/soap:header[@part='Trace']/@namespace", "urn:trace"},
      {"//wsdl:binding/wsdl:operation[@name='add']/wsdl:output/soap:header/@message", "vxm:Trace"},
      {"//wsdl:binding/wsdl:operation[@name='add']/wsdl:fault/soap:fault/@namespace", "urn:errors"},
      {"count(//wsdl:binding/wsdl:operation[@name='add']/wsdl:fault/soap:fault/@encodingStyle)", "0"},
  };
  for (auto& r : rows) {
    std::string expr = r.expr;
    // Expressions are evaluated from the document node, which has no namespace nodes, so these
    // rows are moved to the root element, where the prefixes are declared.
    if (expr.rfind("namespace::", 0) == 0) expr = "/wsdl:definitions/" + expr;
    EXPECT_EQ(xp(wsdl, expr), r.expected) << r.expr;
  }

  // Document style: element parts with the prefix of their namespace,
  // literal faults and headers by element; a shared variable declared once.
  Calc doc;
  // The same headers and faults in literal document style, with a second operation on the same
  // input variable. Messages are named after the operation here, addIn and addAgainIn, so both
  // exist even though they share one element.
  wsdl = text(doc.make({"doc shared faults", Document, false, true, false, false, false, false, false, false, true,
                        true, true}));
  struct {
    const char* expr;
    const char* expected;
  } docRows[] = {
      {"//wsdl:message[@name='addIn']/wsdl:part/@name", "parameters"},
      {"//wsdl:message[@name='addIn']/wsdl:part/@element", "vxm:AddRequest"},
      {"//wsdl:message[@name='addAgainIn']/wsdl:part/@element", "vxm:AddRequest"},
      {"count(//xsd:schema/xsd:element[@name='AddRequest'])", "1"},
      {"//wsdl:message[@name='CalcError']/wsdl:part/@element", "vxm0:CalcError"},
      {"//wsdl:message[@name='Trace']/wsdl:part/@element", "vxm1:Trace"},
      {"//wsdl:message[@name='addAgainOut']/wsdl:part/@element", "vxm:addAgainResponse"},
      // The element of an operation without output variable: an empty complex type.
      {"count(//xsd:element[@name='addAgainResponse']/xsd:complexType/*)", "0"},
  };
  for (auto& r : docRows) EXPECT_EQ(xp(wsdl, r.expr), r.expected) << r.expr;

  // Rpc style sharing a variable: the message is written once.
  Calc shared;
  wsdl = text(shared.make({"rpc shared", RPC, false, true, false, false, false, false, false, false, false, false, true}));
  // In rpc style the message takes the element name, and both operations use the name "add" with
  // the same variable, so a second copy would repeat a message name.
  EXPECT_EQ(xp(wsdl, "count(//wsdl:message[@name='add'])"), "1");
  EXPECT_EQ(xp(wsdl, "//wsdl:portType/wsdl:operation[@name='addAgain']/wsdl:input/@message"), "vxm:add");
  EXPECT_EQ(validate(wsdl), "");
}

TEST_F(WsdlTest, RpcEndpointReferencesAndSharedVariablesUnderOtherNames) {
  // An endpoint reference answered by an rpc operation: one part "return"
  // of wsa:EndpointReferenceType, the WS-Addressing import schema first in
  // types, and "wsa" resolvable although the service is stateless.
  // A member typed in another namespace: its part's type takes the prefix
  // declared for that namespace on definitions.
  Var in(T::Record({{"id", T::Int()},
                    {"at", T::Record({{"x", T::Int()}}).attr("xstypename", "Point").attr("xstypenamespace", "urn:types")}}));
  // The attribute makes the generator treat the record as an endpoint reference, so its member
  // does not become a part of its own.
  Var epr(T::Record({{"address", T::String()}}).attr("w3cendpointreference"));
  WSService s("Calc", "urn:calc", FieldInterface::Null);
  // No state variable is given and no addressing flag set, so the wsa prefix has to come from the
  // output variable alone.
  Config open(RequestResponse, RPC, "open");
  open.setInputField(F(in));
  open.setOutputField(F(epr));
  open.setInputName("open");
  open.setOutputName("openResponse");
  ASSERT_NE(s.addSoapOperation(&open, nullptr), nullptr);
  // The same input variable under another element name: its own message.
  Config reopen(OneWay, RPC, "reopen");
  reopen.setInputField(F(in));
  // Together with the shared rpc case this fixes the rule: a message is reused when variable and
  // element name are both the same, and a new name on the same variable makes a new message.
  reopen.setInputName("reopen");
  ASSERT_NE(s.addSoapOperation(&reopen, nullptr), nullptr);
  std::string wsdl = text(s);
  EXPECT_EQ(validate(wsdl), "") << wsdl;
  EXPECT_EQ(compileTypes(wsdl), "");
  // The first schema must have no target namespace and hold the addressing import; compileTypes
  // above has already compiled it by itself.
  struct {
    const char* expr;
    const char* expected;
  } rows[] = {
      {"count(//wsdl:message[@name='openResponse']/wsdl:part)", "1"},
      {"//wsdl:message[@name='openResponse']/wsdl:part/@name", "return"},
      {"//wsdl:message[@name='openResponse']/wsdl:part/@type", "wsa:EndpointReferenceType"},
      {"/wsdl:definitions/namespace::wsa", "http://www.w3.org/2005/08/addressing"},
      {"//wsdl:types/xsd:schema[1]/xsd:import/@namespace", "http://www.w3.org/2005/08/addressing"},
      {"count(//wsdl:types/xsd:schema[1]/@targetNamespace)", "0"},
      {"//wsdl:message[@name='reopen']/wsdl:part[1]/@name", "id"},
      {"//wsdl:message[@name='open']/wsdl:part[@name='at']/@type", "vxm0:Point"},
      {"/wsdl:definitions/namespace::vxm0", "urn:types"},
      {"//wsdl:portType/wsdl:operation[@name='reopen']/wsdl:input/@message", "vxm:reopen"},
  };
  for (auto& r : rows) EXPECT_EQ(xp(wsdl, r.expr), r.expected) << r.expr;
}

TEST_F(WsdlTest, FailuresOfRpcVariables) {
  // A STRING as rpc input: WSWsdlException leaves generate.
  Var str(T::String()), typed(T::Record({{"a", T::Int()}}).attr("xstypename", "AddType"));
  WSService s("Calc", "urn:calc", FieldInterface::Null);
  Config c(RequestResponse, RPC, "add");
  // addSoapOperation accepts the unsuitable variable; the error shows up at generation.
  c.setInputField(F(str));
  ASSERT_NE(s.addSoapOperation(&c, nullptr), nullptr);
  std::string message;
  // The exception is thrown as a pointer, so the handler has to delete it after copying its text.
  // Should no exception come, the document is released and the empty message fails the comparison
  // below.
  try {
    xmlDocPtr doc = s.generateWSDL(reinterpret_cast<const xmlChar*>("http://x"));
    if (doc) qbxXmlDocRelease(doc);
  } catch (WSWsdlException* e) {
    message = e->getMessage();
    delete e;
  }
  EXPECT_EQ(message,
            "RPC style input or output parameters of a Web Service operation must be mapped into a 4GL record or must "
            "be null.");

  // A record with xstypename: a schema error, null and the message set.
  WSService t("Calc", "urn:calc", FieldInterface::Null);
  Config d(RequestResponse, RPC, "add");
  d.setInputField(F(typed));
  ASSERT_NE(t.addSoapOperation(&d, nullptr), nullptr);
  // This failure is reported by the null result and not by an exception, so a caller of
  // generateWSDL has to be ready for both.
  EXPECT_EQ(t.generateWSDL(reinterpret_cast<const xmlChar*>("http://x")), nullptr);
}

TEST_F(WsdlTest, CollidingMessageNamesGetASuffix) {
  // A fault and a header of one local name in two namespaces, and an rpc
  // operation whose element has that name too: three messages named Info,
  // Info_1 and Info_2, each reference to its own.
  Var fault(T::String().attr("xmlname", "Info").attr("xmlnamespace", "urn:a"));
  Var header(T::String().attr("xmlname", "Info").attr("xmlnamespace", "urn:b"));
  Var in(T::Record({{"x", T::Int()}}));
  // The fault is registered before the header, and both before the operation. Messages are written
  // in the order faults, headers, operations, so the fault keeps the plain name and the later two
  // get _1 and _2.
  WSService s("Calc", "urn:calc", FieldInterface::Null);
  s.createFault(F(fault), false);
  s.createHeader(F(header), false);
  Config c(RequestResponse, RPC, "Info");
  // No output variable is set although the operation answers; its message InfoResponse collides
  // with nothing and so must not be listed as renamed.
  c.setInputField(F(in));
  c.setInputName("Info");
  c.setOutputName("InfoResponse");
  c.addInputHeader(F(header));
  c.addFault(F(fault), nullptr);
  ASSERT_NE(s.addSoapOperation(&c, nullptr), nullptr);
  xmlDocPtr doc;
  std::vector<std::pair<std::string, std::string>> renamed;
  {
    // Uses the generator directly because the list of renamed messages is read from it. The block
    // ends its life early: the list is copied out, and the document remains with the test, which
    // releases it.
    WSWsdlGenerator g(s);
    doc = g.generate(reinterpret_cast<const xmlChar*>("http://x"));
    renamed = g.renamedMessages();
  }
  ASSERT_NE(doc, nullptr);
  std::string wsdl = S(qbxXmlWriterWriteNode(writer, qbxXmlDocGetRootElement(doc), nullptr));
  qbxXmlDocRelease(doc);
  EXPECT_EQ(validate(wsdl), "") << wsdl;
  // Checks both ends of each reference: the fault, the input and the header must name the message
  // that carries their own content, and the header's part keeps the name Info.
  struct {
    const char* expr;
    const char* expected;
  } rows[] = {
      {"//wsdl:message[@name='Info']/wsdl:part/@element", "vxm0:Info"},
      {"//wsdl:message[@name='Info_1']/wsdl:part/@element", "vxm1:Info"},
      {"//wsdl:message[@name='Info_2']/wsdl:part/@name", "x"},
      {"//wsdl:portType/wsdl:operation/wsdl:fault/@message", "vxm:Info"},
      {"//wsdl:portType/wsdl:operation/wsdl:input/@message", "vxm:Info_2"},
      {"//wsdl:binding/wsdl:operation/wsdl:input/soap:header/@message", "vxm:Info_1"},
      {"//wsdl:binding/wsdl:operation/wsdl:input/soap:header/@part", "Info"},
  };
  for (auto& r : rows) EXPECT_EQ(xp(wsdl, r.expr), r.expected) << r.expr;
  // Each pair is the wanted name and the one given, in the order the messages were written. The
  // fault is absent as it kept its name.
  std::vector<std::pair<std::string, std::string>> expected = {{"Info", "Info_1"}, {"Info", "Info_2"}};
  EXPECT_EQ(renamed, expected);
}

TEST_F(WsdlTest, ServiceWithoutOperationsIsAValidDescription) {
  // One binding and then two, since a port and its binding must appear for each SOAP version even
  // with nothing to describe.
  for (bool both : {false, true}) {
    WSService s("Calc", "urn:calc", FieldInterface::Null);
    s.soap12 = both;
    s.soap11 = true;
    std::string wsdl = text(s);
    EXPECT_EQ(validate(wsdl), "") << wsdl;
    EXPECT_EQ(xp(wsdl, "count(//wsdl:portType/wsdl:operation)"), "0");
    // With no operations there is nothing to declare, so the types element itself is left out, not
    // written empty.
    EXPECT_EQ(xp(wsdl, "count(//wsdl:types) + count(//wsdl:message)"), "0");
    // Every port names a binding of the document.
    EXPECT_EQ(xp(wsdl, "count(//wsdl:port)"), both ? "2" : "1");
    EXPECT_EQ(xp(wsdl, "count(//wsdl:binding)"), both ? "2" : "1");
  }
}

TEST_F(WsdlTest, HandlerReplacesTheDocument) {
  qbxtest::RecordedCalls how;
  // RunNatives has the recorder run native functions, which the handler needs as it is one.
  how.go = qbxtest::RecordedCalls::RunNatives;
  qbxtest::installInterpreterRecorder(how);
  // Registered with one parameter and one result, which fits the single pop and the single push in
  // wsdlHandler.
  FunctionInterface h(qbxtest::prog::registerNative("wsdl_handler", 1, 1, wsdlHandler));
  Calc calc;
  WSService& s = calc.make({"doc"});
  s.registerWSDLHandler(h);
  nativeHandlerMode = 0;
  xmlDocPtr doc = s.generateWSDL(reinterpret_cast<const xmlChar*>("http://x"));
  ASSERT_NE(doc, nullptr);
  std::string wsdl = S(qbxXmlWriterWriteNode(writer, qbxXmlDocGetRootElement(doc), nullptr));
  EXPECT_EQ(xp(wsdl, "/wsdl:definitions/@marked"), "by handler");
  // Two operations, add and notify, each once in the port type and once in the single binding,
  // make 4: the handler's document is still the complete description.
  EXPECT_EQ(xp(wsdl, "count(//wsdl:operation)"), "4");
  nativeHandlerMode = 1;
  // A handler that returns no document makes generation return null; the generator's own
  // description is not used in its place.
  EXPECT_EQ(s.generateWSDL(reinterpret_cast<const xmlChar*>("http://x")), nullptr);
  qbxtest::uninstallRecorders();
  // Drops whatever is left on the runtime stack, so entries from the handler calls do not reach
  // the next test.
  mystack_decrN(mystack_depth());
}
