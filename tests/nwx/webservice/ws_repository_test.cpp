// Service registry: the registration checks in their order and the rollback
// of a refused service, the operation lookup of SOAP 1.1 and 1.2 requests,
// and the WS-Inspection list read back by Python's xml.etree.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "QbxXml.h"
#include "QbxXmlWriter.h"
#include "TypeInterface.h"
#include "typebuilder.h"
#include "webservice/WSException.h"
#include "webservice/WSRepository.h"
#include "webservice/WSService.h"
#include "../xml_fixture.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;
using xmltest::S;
using xmltest::X;

namespace {

using Config = WSSoapOperationConfiguration;

// Each test starts with an empty registry. The helpers build services and register them, turning a
// refusal into its message, so that tests can compare plain strings.
struct WSRepositoryTest : xmltest::XmlFixture {
  void SetUp() override {
    xmltest::XmlFixture::SetUp();
    RunnerInterface::CreateAttributes();
  }
  void TearDown() override {
    // The registry is dropped by hand here. As a member it would otherwise live until after
    // TearDown, when the attributes and the XML fixture are already gone.
    repo.reset();
    RunnerInterface::ReleaseAttributes();
    xmltest::XmlFixture::TearDown();
  }
  static FieldInterface F(const Var& v) { return FieldInterface(v.field(), false); }

  // A service with one operation per (operation name, input element, SOAP action).
  struct Op {
    const char* name;
    const char* element;
    const char* action;
  };
  // Returns a new service in the namespace "urn:calc" that the caller owns until it is registered.
  // An action of nullptr means that the operation has no SOAP action, which is different from an
  // empty one.
  static WSService* service(const char* name, std::initializer_list<Op> ops) {
    WSService* s = new WSService(name, "urn:calc", FieldInterface::Null);
    for (const Op& o : ops) {
      Config c(RequestResponse, Document, o.name);
      c.setInputName(o.element);
      s->addSoapOperation(&c, o.action);
    }
    return s;
  }

  // Registers the service; the refusal's message, "" when registered. A
  // refused service is deleted.
  std::string registerOrMessage(WSService* s) {
    try {
      repo->registerWebService(s);
    } catch (WSServiceException* e) {
      // Copy the text before the exception that holds it is deleted.
      std::string m = e->getMessage() ? e->getMessage() : "";
      delete e;
      // A refused service still belongs to the caller. It is gone after this line, so a test must
      // not use the pointer it passed in unless the result was "".
      delete s;
      return m;
    }
    return "";
  }

  std::unique_ptr<WSRepository> repo = std::make_unique<WSRepository>();
};

}  // namespace

// Each row fails one check (and only that one and the later ones); the first
// failing check names the refusal, and the registry stays as it was.
TEST_F(WSRepositoryTest, RegistrationChecksInOrder) {
  // This service stays registered through the whole test. It provides the name clash of the first
  // row and the counts of 1 that must hold after every refusal.
  ASSERT_EQ(registerOrMessage(service("Calc", {{"add", "add", nullptr}})), "");
  // Header and fault both carry the name "sub" in "urn:calc", exactly the element and namespace of
  // the input message that the rows below give their service.
  Var header(T::Int().attr("xmlname", "sub").attr("xmlnamespace", "urn:calc"));
  Var fault(T::String().attr("xmlname", "sub").attr("xmlnamespace", "urn:calc"));
  struct {
    const char* label;
    // A function builds the service anew for its row, because registerOrMessage deletes what is
    // refused. The lambdas capture nothing, so they convert to this plain pointer and receive the
    // two variables as arguments.
    WSService* (*make)(const Var& header, const Var& fault);
    const char* message;
  } rows[] = {
      {"same name", [](const Var&, const Var&) { return service("Calc", {{"mul", "mul", nullptr}}); },
       "Service 'Calc' with same name already exists"},
      {"no namespace",
       [](const Var&, const Var&) {
         WSService* s = service("Other", {});
         // The constructor was given a namespace, so it has to be taken away afterwards. Its
         // string is released first to avoid a leak, and the pointer is then cleared so that
         // nothing refers to freed memory.
         qbxXmlReleaseXmlString(s->xmlNamespace);
         s->xmlNamespace = nullptr;
         return s;
       },
       "Namespace of the service 'Other' is missing"},
      {"header is a message",
       [](const Var& h, const Var& f) {
         WSService* s = service("Other", {{"sub", "sub", nullptr}});
         s->createHeader(F(h), false);
         s->createFault(F(f), false);  // later check, not reached
         return s;
       },
       "A header cannot have the same name and namespace as an operation"},
      {"SOAP 1.2 encoded",
       [](const Var&, const Var& f) {
         WSService* s = service("Other", {{"sub", "sub", nullptr}});
         // This fault also collides with the operation "sub". Getting the SOAP 1.2 message shows
         // that the encoding check runs before the fault name check.
         s->createFault(F(f), true);
         s->soap12 = true;
         return s;
       },
       "A Soap 1.2 service doesn't support encoded messages, faults or headers"},
      {"fault is a message",
       [](const Var&, const Var& f) {
         WSService* s = service("Other", {{"sub", "sub", nullptr}});
         s->createFault(F(f), false);
         return s;
       },
       "A fault cannot have the same name and namespace as an operation"},
      {"WS-Addressing actions",
       [](const Var&, const Var&) {
         WSService* s = new WSService("Other", "urn:o", FieldInterface::Null);
         // The two operations differ in name and share the input action "same", which leaves the
         // action as their conflict once WS-Addressing is switched on.
         for (const char* n : {"a", "b"}) {
           Config c(RequestResponse, Document, n);
           c.setInputAction("same");
           s->addSoapOperation(&c, nullptr);
         }
         s->wsAddressing = true;
         return s;
       },
       "All WS-Addressing action must be unique"},
  };
  for (auto& r : rows) {
    EXPECT_EQ(registerOrMessage(r.make(header, fault)), r.message) << r.label;
    // The counts still describe "Calc" with its operation "add": a refused service leaves neither
    // itself nor an operation behind.
    EXPECT_EQ(repo->serviceCount(), 1u) << r.label;
    EXPECT_EQ(repo->operations().size(), 1u) << r.label;
  }
  try {
    repo->registerWebService(nullptr);
    ADD_FAILURE() << "null service registered";
  } catch (WSServiceException* e) {
    EXPECT_STREQ(e->getMessage(), "No Service");
    delete e;
  }
  // The same actions without WS-Addressing are no conflict.
  WSService* plain = new WSService("Plain", "urn:p", FieldInterface::Null);
  // The input actions are equal again, but the SOAP actions "a" and "b" differ and wsAddressing is
  // left alone.
  for (const char* n : {"a", "b"}) {
    Config c(RequestResponse, Document, n);
    c.setInputAction("same");
    plain->addSoapOperation(&c, n);
  }
  EXPECT_EQ(registerOrMessage(plain), "");
  EXPECT_TRUE(plain->isRegistered);
  EXPECT_EQ(repo->findWebService("Plain"), plain);
  EXPECT_EQ(repo->findWebService(X("Calc")), repo->services()[0]);
  // The cast selects the xmlChar overload, since a bare nullptr does not say which string type is
  // meant. A null name finds nothing.
  EXPECT_EQ(repo->findWebService(static_cast<const xmlChar*>(nullptr)), nullptr);
}

// A conflicting operation refuses its whole service: neither the service nor
// the operations added before the conflict stay registered.
TEST_F(WSRepositoryTest, OperationConflictsRollBackTheService) {
  // Both operations take the element "same" and have no SOAP action, so a request could not tell
  // them apart. "a" is added first and the refusal names "b", the one that came second.
  WSService* twins = service("Twins", {{"a", "same", nullptr}, {"b", "same", nullptr}});
  EXPECT_EQ(registerOrMessage(twins), "Operation 'b': incorrect SOAPAction value");
  EXPECT_EQ(repo->serviceCount(), 0u);
  EXPECT_TRUE(repo->operations().empty());
  // The name "Twins" can be used again, which it could not if the refused service had stayed.
  // Distinct actions are enough to separate two operations with the same element.
  EXPECT_EQ(registerOrMessage(service("Twins", {{"a", "same", "urn:a"}, {"b", "same", "urn:b"}})), "");
  EXPECT_EQ(repo->operations().size(), 2u);
  // The same element and action in a service of another name is no conflict.
  EXPECT_EQ(registerOrMessage(service("Other", {{"a", "same", "urn:a"}})), "");

  // A variable whose type names an XML type must keep one style and one
  // encoding across operations.
  Var named(T::Int().attr("xmltype", "Amount"));
  Var unnamed(T::Int());
  // The operation "early" is described by firstStyle and "late" by style and encoded; output
  // selects which field of both holds the shared variable. The encoding rows use RPC twice, so the
  // encoding is their sole difference.
  struct {
    const char* label;
    const Var* variable;
    bool output;
    WSStyle firstStyle;
    WSStyle style;
    bool encoded;
    const char* message;
  } rows[] = {
      {"input style", &named, false, Document, RPC, false,
       "Operation 'late': input variable style already defined differently"},
      {"input encoding", &named, false, RPC, RPC, true,
       "Operation 'late': input variable encoding already defined differently"},
      {"output style", &named, true, Document, RPC, false,
       "Operation 'late': output variable style already defined differently"},
      {"output encoding", &named, true, RPC, RPC, true,
       "Operation 'late': output variable encoding already defined differently"},
      {"same description", &named, false, RPC, RPC, false, ""},
      {"type without name", &unnamed, false, Document, RPC, true, ""},
  };
  for (auto& r : rows) {
    // A new registry for each row, otherwise "First" from the previous row would be refused as a
    // duplicate name.
    repo = std::make_unique<WSRepository>();
    WSService* first = new WSService("First", "urn:f", FieldInterface::Null);
    Config c1(RequestResponse, r.firstStyle, "early");
    (r.output ? c1.outputField : c1.inputField) = F(*r.variable);
    // "early" never sets an encoding. The "same description" row passes with encoded false, so an
    // unset encoding counts as not encoded.
    first->addSoapOperation(&c1, nullptr);
    ASSERT_EQ(registerOrMessage(first), "") << r.label;
    WSService* second = new WSService("Second", "urn:s", FieldInterface::Null);
    Config c2(RequestResponse, r.style, "late");
    (r.output ? c2.outputField : c2.inputField) = F(*r.variable);
    // The setter reports whether it accepted the value. Asserting it keeps a refused encoding from
    // passing for a registration result further down.
    ASSERT_TRUE(r.output ? c2.setOutputEncoded(r.encoded) : c2.setInputEncoded(r.encoded)) << r.label;
    second->addSoapOperation(&c2, nullptr);
    EXPECT_EQ(registerOrMessage(second), r.message) << r.label;
  }
}

TEST_F(WSRepositoryTest, UnregisterAndCompareIdent) {
  WSService* s = service("Calc", {{"add", "add", "x"}, {"sub", "sub", "y"}});
  ASSERT_EQ(registerOrMessage(s), "");
  // A service is recognised by its address here, not by its name. Removing this one must fail and
  // leave the registered "Calc" in place.
  WSService stranger("Calc", "urn:calc", FieldInterface::Null);  // same name, not the registered one
  EXPECT_FALSE(repo->unregisterWebService(&stranger));
  EXPECT_FALSE(repo->unregisterWebService(nullptr));
  EXPECT_TRUE(repo->unregisterWebService(s));
  // Unregistering clears the flag on the service and takes both of its operations out of the
  // registry.
  EXPECT_FALSE(s->isRegistered);
  EXPECT_TRUE(repo->operations().empty());
  EXPECT_EQ(repo->serviceCount(), 0u);
  EXPECT_FALSE(repo->removeWebOperation(nullptr));
  delete s;  // unregistering does not delete

  // Null equals null but not "", and case counts. The lookup test below relies on the same
  // distinction between an absent and an empty action.
  struct {
    const char *a, *b;
    bool equal;
  } idents[] = {{nullptr, nullptr, true}, {"", nullptr, false}, {nullptr, "x", false}, {"x", "x", true}, {"x", "X", false}};
  for (auto& c : idents) EXPECT_EQ(WSRepository::CompareIdent(c.a, c.b), c.equal) << (c.a ? c.a : "null");
}

// SOAP 1.2 takes the first operation of the element; SOAP 1.1 needs the
// action to match the binding's SOAP action, or with WS-Addressing the input
// action. The same answers whether the service is registered (indexed) or not.
TEST_F(WSRepositoryTest, FindWebOperationBySoapVersionAndAction) {
  for (bool registered : {true, false}) {
    repo = std::make_unique<WSRepository>();
    WSService* s = new WSService("Calc", "urn:calc", FieldInterface::Null);
    // Owns the service in the round where it is never registered. In the registered round it stays
    // empty, so the service does not get a second owner.
    std::unique_ptr<WSService> keep(registered ? nullptr : s);
    // "add" and "add2" share the input element "add" and differ in their actions, while "none" has
    // the element "other" and no SOAP action.
    for (auto [name, action, wsa] : {std::tuple{"add", "urn:add", "urn:calc:wsa-add"},
                                     std::tuple{"add2", "urn:add2", "urn:calc:wsa-add2"},
                                     std::tuple{"none", (const char*)nullptr, "urn:calc:wsa-none"}}) {
      Config c(RequestResponse, Document, name);
      c.setInputName(std::string(name) == "none" ? "other" : "add");
      c.setInputAction(wsa);
      s->addSoapOperation(&c, action);
    }
    if (registered) {
      ASSERT_EQ(registerOrMessage(s), "");
    }
    // The operations stand in the order they were added, so the indexes follow the tuples above.
    // That order also makes "add" the first match for SOAP 1.2.
    WSOperation* add = s->operations[0];
    WSOperation* add2 = s->operations[1];
    WSOperation* none = s->operations[2];
    // For example, "add" with "urn:other" finds nothing in SOAP 1.1, but gives add in SOAP 1.2,
    // where the action is not compared. A wrong or null namespace matches nothing, and neither
    // does version 3, even with a correct action.
    struct {
      const char* element;
      const char* ns;
      const char* action;
      int version;
      bool wsa;
      WSOperation* expected;
    } rows[] = {
        {"add", "urn:calc", "urn:add2", SOAP11, false, add2},
        {"add", "urn:calc", "urn:other", SOAP11, false, nullptr},
        {"add", "urn:calc", nullptr, SOAP11, false, nullptr},
        {"add", "urn:calc", "urn:other", SOAP12, false, add},
        {"add", "urn:calc", nullptr, SOAP12, false, add},
        {"add", "urn:other", "urn:add", SOAP12, false, nullptr},
        {"add", nullptr, "urn:add", SOAP11, false, nullptr},
        {"other", "urn:calc", nullptr, SOAP11, false, none},  // two absent actions are equal
        {"other", "urn:calc", "", SOAP11, false, nullptr},    // an empty one is not absent
        {"add", "urn:calc", "urn:calc:wsa-add2", SOAP11, true, add2},
        {"add", "urn:calc", "urn:add", SOAP11, true, add},  // the binding's action still counts
        {"add", "urn:calc", "urn:calc:wsa-add2", SOAP11, false, nullptr},
        {"add", "urn:calc", "urn:add", 3, false, nullptr},
    };
    for (auto& r : rows) {
      // The flag changes after registration, so the lookup has to read it on every call and cannot
      // depend on what it was when the service was registered.
      s->wsAddressing = r.wsa;
      EXPECT_EQ(repo->findWebOperation(s, X(r.element), r.ns ? X(r.ns) : nullptr, r.action ? X(r.action) : nullptr,
                                       static_cast<WSVersion>(r.version)),
                r.expected)
          << (registered ? "registered " : "unregistered ") << r.element << " " << (r.action ? r.action : "null")
          << " v" << r.version << (r.wsa ? " wsa" : "");
    }
  }
  // Without a service there is nothing to search, even though the element and namespace would fit.
  EXPECT_EQ(repo->findWebOperation(nullptr, X("add"), X("urn:calc"), nullptr, SOAP12), nullptr);
}

// The list as a WS-Inspection reader sees it: one service element per
// service in order, abstract only with a comment, the description's
// location only when a location was given.
TEST_F(WSRepositoryTest, InspectionListReadByPython) {
  WSService* a = service("Calc", {});
  // The comment contains markup characters. Python must read back the same text, which proves that
  // the list escapes them.
  a->setComment("Adds & subtracts <numbers>");
  ASSERT_EQ(registerOrMessage(a), "");
  ASSERT_EQ(registerOrMessage(service("Echo", {})), "");
  // Prints one line per service: the child elements in order, the name, the abstract, the location
  // and the referenced namespace, with "-" for a missing abstract or location. The text goes to
  // Python as it stands, so its lines must start at the left margin.
  const char* script = R"PY(
import sys, xml.etree.ElementTree as ET
I = '{http://schemas.xmlsoap.org/ws/2001/10/inspection/}'
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == I + 'inspection', root.tag
for s in root:
    assert s.tag == I + 'service'
    parts = [c.tag[len(I):] for c in s]
    abstract = s.find(I + 'abstract')
    d = s.find(I + 'description')
    print('|'.join(parts), s.find(I + 'name').text, abstract.text if abstract is not None else '-',
          d.get('location', '-'), d.get('referencedNamespace'), sep=';')
)PY";
  std::string py = file("read.py", script);
  auto listed = [&](const char* location) {
    // The caller owns the returned document and releases it once its text has been written to the
    // file.
    xmlDoc* doc = repo->listServices(location);
    std::string path = file("list.xml", S(qbxXmlWriterWriteNode(writer, reinterpret_cast<xmlNode*>(doc), nullptr)));
    qbxXmlDocRelease(doc);
    // Standard error is merged into the output, so a failed assert in the script shows up in the
    // comparison with its traceback.
    return nwxtest::run("python3 '" + py + "' '" + path + "' 2>&1");
  };
  const std::string wsdl = "http://schemas.xmlsoap.org/wsdl/";
  EXPECT_EQ(listed("http://h/ws"),
            "abstract|name|description;Calc;Adds & subtracts <numbers>;http://h/ws?WSDL;" + wsdl + "\n" +
                "name|description;Echo;-;http://h/ws?WSDL;" + wsdl + "\n");
  // With a null location the attribute is left out altogether, which the script prints as "-".
  EXPECT_EQ(listed(nullptr), "abstract|name|description;Calc;Adds & subtracts <numbers>;-;" + wsdl + "\n" +
                                 "name|description;Echo;-;-;" + wsdl + "\n");
  // An empty location still counts as given, so the attribute is written and holds just "?WSDL".
  EXPECT_EQ(listed(""), "abstract|name|description;Calc;Adds & subtracts <numbers>;?WSDL;" + wsdl + "\n" +
                            "name|description;Echo;-;?WSDL;" + wsdl + "\n");
}
