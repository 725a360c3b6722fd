// Operation message parts: the default fault action, the checks of
// service-level headers and faults, header equality across parts and
// bindings, and the attachment flag settled by compil.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QbxXml.h"
#include "TypeInterface.h"
#include "typebuilder.h"
#include "webservice/WSException.h"
#include "webservice/WSParts.h"
#include "webservice/WSService.h"
#include "../xml_fixture.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;
using xmltest::S;
using xmltest::X;

namespace {

// The attributes are created once the XML fixture is up and released before it goes down, so the
// two set-ups nest. F wraps a variable's field for the part constructors, and is static so that
// lambdas can call it without an object.
struct WSPartsTest : xmltest::XmlFixture {
  void SetUp() override {
    xmltest::XmlFixture::SetUp();
    RunnerInterface::CreateAttributes();
  }
  void TearDown() override {
    RunnerInterface::ReleaseAttributes();
    xmltest::XmlFixture::TearDown();
  }
  static FieldInterface F(const Var& v) { return FieldInterface(v.field(), false); }
};

// The message of the WSException-family object fn throws ("" when none).
template <class Fn>
std::string thrown(Fn fn) {
  try {
    fn();
  } catch (WSException* e) {
    // The exception is thrown by pointer, so the handler has to delete it. The message is copied
    // into a string first, because the pointer it came from may not outlive the object. A null
    // message also gives "", so "" alone does not prove that nothing was thrown.
    std::string m = e->getMessage() ? e->getMessage() : "";
    delete e;
    return m;
  }
  return "";
}

}  // namespace

TEST_F(WSPartsTest, DefaultFaultActions) {
  // The prefix picks the separator: lowercase "urn:" joins the pieces with ":", while the other
  // namespaces, "URN:" and "" included, use "/". A trailing "/" is not doubled, but a trailing ":"
  // is: "urn:example:" gives "urn:example::CalcPortType...".
  struct {
    const char* ns;
    const char* expected;
  } cases[] = {
      {"urn:example:svc", "urn:example:svc:CalcPortType:Add:Fault:DivByZero"},
      {"http://x.org/svc/", "http://x.org/svc/CalcPortType/Add/Fault/DivByZero"},
      {"http://x.org/svc", "http://x.org/svc/CalcPortType/Add/Fault/DivByZero"},
      {"URN:example", "URN:example/CalcPortType/Add/Fault/DivByZero"},
      {"urn:example:", "urn:example::CalcPortType:Add:Fault:DivByZero"},
      {"", "/CalcPortType/Add/Fault/DivByZero"},
  };
  for (auto& c : cases) {
    // The built string belongs to the caller, so it is released once S has copied it for the
    // comparison.
    xmlChar* a = WSFaultBinding::BuildDefaultAction(c.ns, X("Calc"), X("Add"), "DivByZero");
    EXPECT_EQ(S(a), c.expected) << c.ns;
    qbxXmlReleaseXmlString(a);
  }

  // The binding keeps the kind of its action: only a given one is written
  // into the WSDL.
  Var f(T::String().attr("xmlname", "DivByZero"));
  // The service comes first, then the fault, then the bindings. Locals are destroyed in reverse
  // order, so no binding outlives the part it points to and the part does not outlive its service.
  WSService s("Calc", "urn:example:svc", FieldInterface::Null);
  WSFaultImpl fault(F(f), &s, false);
  WSFaultBinding given(&fault, "urn:given");
  // This constructor composes the action from namespace, service, operation and fault name, where
  // the one above takes a finished action. isDefaultAction has to tell the two apart.
  WSFaultBinding byDefault(&fault, s.cNamespace, s.xmlName, X("Add"), "DivByZero");
  EXPECT_EQ(S(given.getAction()), "urn:given");
  EXPECT_FALSE(given.isDefaultAction());
  EXPECT_EQ(S(byDefault.getAction()), "urn:example:svc:CalcPortType:Add:Fault:DivByZero");
  EXPECT_TRUE(byDefault.isDefaultAction());
  // Field and namespace come through the binding from the part. The variable has no xmlnamespace,
  // so the service's "urn:example:svc" is what shows.
  EXPECT_EQ(byDefault.getField(), F(f));
  EXPECT_EQ(S(byDefault.getNamespace()), "urn:example:svc");
}

TEST_F(WSPartsTest, ServicePartsAreCheckedInOrder) {
  Var named(T::Int().attr("xmlname", "Auth"));
  // It has a namespace but no name, so the name check is the one that refuses it.
  Var nameless(T::Int().attr("xmlnamespace", "urn:h"));
  Var emptyNs(T::Int().attr("xmlname", "Auth").attr("xmlnamespace", ""));
  Var ownNs(T::Int().attr("xmlname", "Auth").attr("xmlnamespace", "urn:own"));
  WSService s("S", "urn:service", FieldInterface::Null);
  // A null ns marks a row that must be refused. The other rows expect "" from both constructors
  // and then the given namespace.
  struct {
    const char* label;
    FieldInterface v;
    const char* header;
    const char* fault;
    const char* ns;
  } cases[] = {
      {"null", FieldInterface::Null, "A header cannot be null", "A fault cannot be null", nullptr},
      {"no name", F(nameless), "Header name is mandatory", "Fault name is mandatory", nullptr},
      // Present but empty: no namespace, the service's does not apply.
      {"empty ns", F(emptyNs), "Header namespace cannot be null", "Fault namespace cannot be null", nullptr},
      {"service ns", F(named), "", "", "urn:service"},
      {"own ns", F(ownNs), "", "", "urn:own"},
  };
  for (auto& c : cases) {
    // The part lives just inside the lambda, which is enough to see whether its constructor
    // throws. Accepted rows are built again below for inspection.
    EXPECT_EQ(thrown([&] { WSHeaderImpl h(c.v, &s, false); }), c.header) << c.label;
    EXPECT_EQ(thrown([&] { WSFaultImpl f(c.v, &s, true); }), c.fault) << c.label;
    if (!c.ns) continue;
    // The header is built unencoded and the fault encoded, so the two flag checks below would
    // notice a constructor that ignores its argument.
    WSHeaderImpl h(c.v, &s, false);
    WSFaultImpl f(c.v, &s, true);
    EXPECT_EQ(S(h.getName()), "Auth");
    EXPECT_EQ(S(h.getNamespace()), c.ns) << c.label;
    EXPECT_EQ(S(f.getNamespace()), c.ns) << c.label;
    EXPECT_FALSE(h.isEncoded());
    EXPECT_TRUE(f.isEncoded());
  }
  // Through the service: the refused part is not added.
  EXPECT_EQ(thrown([&] { s.createHeader(F(nameless), false); }), "Header name is mandatory");
  EXPECT_TRUE(s.headers.empty());
}

TEST_F(WSPartsTest, HeaderEquality) {
  // v and w are declared alike but are separate variables. The "other variable" row therefore
  // shows that equality follows the variable itself and not its name or type.
  Var v(T::Int().attr("xmlname", "H")), w(T::Int().attr("xmlname", "H"));
  WSService a("A", "urn:a", FieldInterface::Null), b("B", "urn:b", FieldInterface::Null);
  WSHeaderImpl h(F(v), &a, false);
  WSHeaderImpl same(F(v), &a, false);
  WSHeaderImpl otherVariable(F(w), &a, false);
  WSHeaderImpl otherNamespace(F(v), &b, false);  // namespace from the other service
  WSHeaderImpl encoded(F(v), &a, true);
  WSHeaderBinding b1(&h), b2(&h);
  struct {
    const char* label;
    // References to the common base let a part be compared with a binding in the same table. They
    // refer to the locals above, which must stay alive for the loop.
    const WSHeader& x;
    const WSHeader& y;
    bool equal;
  } cases[] = {
      {"two bindings of one part", b1, b2, true}, {"part and its binding", h, b1, true},
      {"equal parts", h, same, true},             {"other variable", h, otherVariable, false},
      {"other namespace", h, otherNamespace, false}, {"encoded", b1, encoded, false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(c.x == c.y, c.equal) << c.label;
    EXPECT_EQ(c.x != c.y, !c.equal) << c.label;
  }
}

TEST_F(WSPartsTest, CompilSettlesAttachments) {
  Var bytes(T::Record({{"id", T::Int()}, {"data", T::Byte()}}).attr("xmlname", "B"));
  Var swaRef(T::Record({{"ref", T::String().attr("xmloptimizedcontent", "swaRef")}}).attr("xmlname", "R"));
  Var deep(T::DynamicArray(T::Record({{"d", T::Byte()}})).attr("xmlname", "D"));
  Var plain(T::Record({{"s", T::String()}}).attr("xmlname", "P"));
  WSService s("S", "urn:s", FieldInterface::Null);
  struct {
    const char* label;
    const Var& v;
    bool withoutMtom;
    bool withMtom;
  } cases[] = {{"BYTE member", bytes, false, true},
               {"swaRef member", swaRef, true, true},
               {"BYTE in array of records", deep, false, true},
               {"plain", plain, false, false}};
  for (auto& c : cases) {
    for (bool mtom : {false, true}) {
      // Fresh parts for both mtom values, so a flag set in one round cannot leak into the next.
      WSHeaderImpl h(F(c.v), &s, false);
      WSFaultImpl f(F(c.v), &s, false);
      // The binding is made before compil runs and is never compiled itself. It must still report
      // the new flag, so it has to read the part's flag instead of a copy taken at construction.
      WSHeaderBinding bound(&h);
      h.compil(mtom);
      f.compil(mtom);
      // A swaRef member counts as an attachment with or without MTOM, whereas BYTE data counts
      // just with it, even when nested in an array of records.
      bool expected = mtom ? c.withMtom : c.withoutMtom;
      EXPECT_EQ(h.isXOP(), expected) << c.label << " mtom " << mtom;
      EXPECT_EQ(bound.isXOP(), expected) << c.label << " mtom " << mtom;
      EXPECT_EQ(f.isXOP(), expected) << c.label << " mtom " << mtom;
    }
  }
  // A null variable keeps the flag it has.
  WSParameterImpl none(FieldInterface::Null, &s, false);
  none.compil(true);
  EXPECT_FALSE(none.isXOP());
}
