// SOAP envelope model of the older server: envelopes built and checked with
// xmllint (c14n and the SOAP 1.1 envelope schema) and Python, parsed
// envelopes, entry walks, header attributes, faults, RECORD parameters
// through the SOAP-encoded DOM codecs, and the wrapper tree's lifetime.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CoreInterface.h"
#include "QbxXmlNode.h"
#include "XMLImplementation.h"
#include "qbxlib.h"
#include "soapwrapper/VXM_SOAP.h"
#include "typebuilder.h"
#include "../xml_fixture.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;
using xmltest::S;
using xmltest::X;

namespace {

// The namespace alone tells the versions apart: a parsed envelope reports 1 for this one and 2 for
// the next.
const char kEnv11[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kEnv12[] = "http://www.w3.org/2003/05/soap-envelope";

// Takes over the exception, which is thrown as a pointer, and deletes it, so the caller must not
// use it afterwards. The result is the code, a space and the text, as in "-15599 No SOAP envelope
// found". A null text leaves just the code and the space.
std::string message(VXM_SOAPException* e) {
  std::string r = std::to_string(e->getCode()) + " " + (e->getMessage() ? e->getMessage() : "");
  delete e;
  return r;
}

class VXMSoapTest : public xmltest::XmlFixture {
 protected:
  void SetUp() override {
    xmltest::XmlFixture::SetUp();
    RunnerInterface::CreateAttributes();
    RunnerInterface::CreateGlobalFields();
  }
  // The XML singleton goes first, then the globals and attributes in reverse order of their
  // creation, and the base fixture last.
  void TearDown() override {
    XMLImplementation::ReleaseSingleton();
    RunnerInterface::ReleaseGlobalFields();
    RunnerInterface::ReleaseAttributes();
    xmltest::XmlFixture::TearDown();
  }
  // libxml2 lets a document be passed as a node, because both structures begin with the same
  // fields. The cast relies on that.
  std::string text(VXM_SOAPEnvelope* e) { return write(reinterpret_cast<xmlNodePtr>(e->getDocument())); }
  // Canonical form sorts the namespace declarations and writes an empty element as a start and end
  // tag. The expected strings can thus be compared exactly, once the trailing newlines are
  // removed.
  std::string canon(VXM_SOAPEnvelope* e) {
    std::string c = c14n(text(e));
    while (!c.empty() && c.back() == '\n') c.pop_back();
    return c;
  }
  // xmllint's verdict on the envelope against the SOAP 1.1 envelope schema.
  bool validSoap11(VXM_SOAPEnvelope* e) {
    // The counter gives each check its own file, so one test can validate several envelopes.
    std::string path = file("env-" + std::to_string(++counter) + ".xml", text(e));
    std::string xsd = std::string(QBX_TEST_SOURCE_DIR) + "/nwx/fixtures/soap11-envelope-rpc.xsd";
    // The messages of xmllint are thrown away and only its exit status is echoed, so "0" with a
    // newline is the one output that means valid.
    return nwxtest::run("xmllint --nonet --noout --schema '" + xsd + "' '" + path + "' >/dev/null 2>&1; echo $?") ==
           "0\n";
  }
  // Runs a Python snippet with the envelope's text on standard input.
  std::string python(VXM_SOAPEnvelope* e, const std::string& code) {
    // The counter moves once here and the script reuses the number. Error output is merged into
    // the result, so a Python failure appears in the failed comparison.
    std::string in = file("py-" + std::to_string(++counter) + ".xml", text(e));
    std::string script = file("py-" + std::to_string(counter) + ".py", code);
    return nwxtest::run("python3 '" + script + "' < '" + in + "' 2>&1");
  }
  // The parsed document goes to the envelope, which frees it even when its constructor throws.
  // Callers delete just the envelope they get back.
  VXM_SOAPEnvelope* parsed(const std::string& xml) { return VXM_SOAPEnvelope::parseRPCStyleDocument(parse(xml)); }
};

TEST_F(VXMSoapTest, NewEnvelopes) {
  // RPC style declares the encoding and schema namespaces and sets encodingStyle, each matching
  // the version. Document style declares the envelope namespace and nothing more.
  struct Row {
    VXM_SOAPObject::Style style;
    VXM_SOAPObject::Version version;
    std::string canonical;
  } rows[] = {
      {VXM_SOAPObject::RPCStyle, VXM_SOAPObject::SOAP11,
       "<SOAP-ENV:Envelope xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
       "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
       "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"></SOAP-ENV:Envelope>"},
      {VXM_SOAPObject::RPCStyle, VXM_SOAPObject::SOAP12,
       "<SOAP-ENV:Envelope xmlns:SOAP-ENC=\"http://www.w3.org/2003/05/soap-encoding\" "
       "xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
       "SOAP-ENV:encodingStyle=\"http://www.w3.org/2003/05/soap-encoding\"></SOAP-ENV:Envelope>"},
      {VXM_SOAPObject::DocStyle, VXM_SOAPObject::SOAP11,
       "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"></SOAP-ENV:Envelope>"},
  };
  for (const Row& r : rows) {
    VXM_SOAPEnvelope e(r.style, r.version);
    EXPECT_EQ(canon(&e), r.canonical);
    EXPECT_EQ(e.getVersion(), r.version);
  }
}

// Header placed before an earlier Body; entries numbered vxm1, vxm2 in a new
// document; the result is a valid SOAP 1.1 envelope.
TEST_F(VXMSoapTest, HeaderBodyAndEntries) {
  VXM_SOAPEnvelope* e = VXM_SOAPEnvelope::createRPCStyleEnvelope(VXM_SOAPObject::SOAP11);
  // The body is deliberately created before the header, so that the header has to be inserted
  // ahead of it.
  VXM_SOAPBody* body = e->createBody();
  VXM_SOAPHeader* header = e->createHeader();
  VXM_SOAPEntry* a = body->createEntry("urn:a", "add");
  VXM_SOAPEntry* b = header->createEntry("urn:b", "auth");
  // Prefix numbers follow the order of creation and not the place in the document: the body entry
  // came first and has vxm1, although the header precedes it in the output.
  EXPECT_EQ(S(a->getElement()->ns->prefix), "vxm1");
  EXPECT_EQ(S(b->getElement()->ns->prefix), "vxm2");
  EXPECT_STREQ(a->getEntryName(), "add");
  EXPECT_TRUE(a->isNamespaceURI("urn:a"));
  EXPECT_FALSE(a->isNamespaceURI("urn:b"));
  // The lambda turns the thrown pointer into a return value, so message can format and delete it
  // within the comparison.
  EXPECT_EQ(message([&] {
              try {
                body->createEntry(nullptr, "x");
              } catch (VXM_SOAPException* x) {
                return x;
              }
              return static_cast<VXM_SOAPException*>(nullptr);
            }()),
            "-15599 Entry contains no namespace");
  EXPECT_EQ(body->getChildCount(), 1);  // the failed entry left the list
  // SOAP 1.1 wants the Header before the Body, so this order is also needed for the schema check
  // that follows.
  xmlNodePtr first = qbxXmlNodeHelperGetFirstChildElement(e->getElement());
  EXPECT_EQ(S(first->name), "Header");
  EXPECT_TRUE(validSoap11(e));
  // An early delete, then the envelope frees the rest (ASan checks both).
  delete a;
  // The deleted entry has taken itself off the body's list, so deleting the envelope later does
  // not free it a second time.
  EXPECT_EQ(body->getChildCount(), 0);
  EXPECT_EQ(qbxXmlNodeHelperGetChildElementCount(body->getElement()), 1);  // the element stays
  delete e;
}

TEST_F(VXMSoapTest, ParsedEnvelopes) {
  // The prefixes e and x differ to show that only the namespace counts. It is also checked before
  // the element name: an Envelope in a foreign namespace reports the namespace, while a Body in
  // the right one reports the missing envelope.
  struct Row {
    std::string xml;
    std::string outcome;  // version or error
  } rows[] = {
      {"<e:Envelope xmlns:e=\"" + std::string(kEnv11) + "\"/>", "1"},
      {"<x:Envelope xmlns:x=\"" + std::string(kEnv12) + "\"/>", "2"},
      {"<Envelope xmlns=\"urn:other\"/>", "-15599 No SOAP namespace found"},
      {"<Envelope/>", "-15599 No SOAP namespace found"},
      {"<e:Body xmlns:e=\"" + std::string(kEnv11) + "\"/>", "-15599 No SOAP envelope found"},
  };
  for (const Row& r : rows) {
    std::string got;
    try {
      VXM_SOAPEnvelope* e = parsed(r.xml);
      got = std::to_string(e->getVersion());
      delete e;
    } catch (VXM_SOAPException* x) {
      got = message(x);  // the document was released by the failed constructor (ASan)
    }
    EXPECT_EQ(got, r.outcome) << r.xml;
  }
}

// Faults, root="0" elements and later siblings: which children are entries.
TEST_F(VXMSoapTest, EntryWalk) {
  std::string env = kEnv11;
  // Each child tests one rule. The Fault is not an ordinary entry. m and q are marked as non-root,
  // with "0" in the SOAP 1.1 encoding namespace and "false" in the 1.2 one, and are skipped. f and
  // z have no root attribute and r has "1", so these three count.
  VXM_SOAPEnvelope* e = parsed(
      "<s:Envelope xmlns:s=\"" + env + "\" xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\" "
      "xmlns:e12=\"http://www.w3.org/2003/05/soap-encoding\"><s:Header/><s:Body>"
      "<s:Fault><faultcode>s:Server</faultcode></s:Fault><m enc:root=\"0\"/><f xmlns=\"urn:f\"/>"
      "<r enc:root=\"1\"/><q e12:root=\"false\"/><z/></s:Body><s:Body><second/></s:Body></s:Envelope>");
  VXM_SOAPBody* body = e->getFirstBody();
  ASSERT_NE(body, nullptr);
  std::string names;
  for (VXM_SOAPEntry* x = body->getFirstEntry(); x; x = x->getNextEntry()) names += std::string(x->getEntryName()) + ",";
  EXPECT_EQ(names, "f,r,z,");
  VXM_SOAPFault* fault = body->getFirstFault();
  ASSERT_NE(fault, nullptr);
  EXPECT_STREQ(fault->getCode(), "s:Server");
  // This fault has no faultstring, and the accessor answers null for it and not an empty text.
  EXPECT_EQ(fault->getString(), nullptr);
  // The entries f, r and z stand after the fault, yet the walk that starts from a fault doesn't
  // run on into them.
  EXPECT_EQ(fault->getNextEntry(), nullptr);
  VXM_SOAPBody* second = body->getNextBody();
  ASSERT_NE(second, nullptr);
  // The second body was reached through the first, but its parent is still the envelope.
  EXPECT_EQ(second->getParent(), e);
  EXPECT_EQ(second->getNextBody(), nullptr);
  VXM_SOAPHeader* header = e->getFirstHeader();
  ASSERT_NE(header, nullptr);
  // A header that exists but is empty gives null for its first entry, which a caller must tell
  // apart from a missing header.
  EXPECT_EQ(header->getFirstEntry(), nullptr);
  EXPECT_EQ(header->getNextHeader(), nullptr);
  delete e;  // every wrapper above goes with it
}

TEST_F(VXMSoapTest, FaultsAreQualifiedNames) {
  // SOAP 1.2 renames the Server code to Receiver, while MustUnderstand keeps its name. Python
  // prints None for an actor element that is absent.
  struct Row {
    VXM_SOAPObject::Version version;
    VXM_SOAPObject::FaultCode code;
    const char* actor;
    std::string expected;  // faultcode as Python resolves it | string | actor
  } rows[] = {
      {VXM_SOAPObject::SOAP11, VXM_SOAPObject::ServerFault, nullptr, "{" + std::string(kEnv11) + "}Server|x|None"},
      {VXM_SOAPObject::SOAP11, VXM_SOAPObject::ClientFault, "urn:me", "{" + std::string(kEnv11) + "}Client|x|urn:me"},
      {VXM_SOAPObject::SOAP12, VXM_SOAPObject::ServerFault, nullptr, "{" + std::string(kEnv12) + "}Receiver|x|None"},
      {VXM_SOAPObject::SOAP12, VXM_SOAPObject::MustUnderstandFault, nullptr,
       "{" + std::string(kEnv12) + "}MustUnderstand|x|None"},
  };
  // A client resolves the faultcode QName against the declarations in scope.
  const std::string py =
      "import io, sys, xml.etree.ElementTree as ET\n"
      "ns, root = {}, None\n"
      "for ev, x in ET.iterparse(io.BytesIO(sys.stdin.buffer.read()), ('start-ns', 'start')):\n"
      "  if ev == 'start-ns': ns[x[0]] = x[1]\n"
      "  elif root is None: root = x\n"
      "f = next(e for e in root.iter() if e.tag.endswith('}Fault'))\n"
      "t = lambda n: f.findtext(n)\n"
      "p, local = t('faultcode').split(':')\n"
      "print('{%s}%s|%s|%s' % (ns[p], local, t('faultstring'), t('faultactor')))\n";
  for (const Row& r : rows) {
    VXM_SOAPEnvelope e(VXM_SOAPObject::RPCStyle, r.version);
    // The last argument is SOAP11 in every row, yet a SOAP 1.2 envelope must still get Receiver in
    // the 1.2 namespace, so the envelope's own version decides. No body was created beforehand:
    // the call makes it, and the getFirstBody below relies on that.
    e.createRPCSOAPFault(r.code, "x", r.actor, VXM_SOAPObject::SOAP11);
    EXPECT_EQ(python(&e, py), r.expected + "\n");
    // The schema describes SOAP 1.1 alone, so 1.2 envelopes cannot be checked against it.
    if (r.version == VXM_SOAPObject::SOAP11) {
      EXPECT_TRUE(validSoap11(&e));
    }
    VXM_SOAPBody* body = e.getFirstBody();
    VXM_SOAPFault* fault = body->getFirstFault();
    EXPECT_STREQ(fault->getString(), "x");
    // An actor that was not given reads back as null, and one that was given does not.
    EXPECT_EQ(fault->getActor() == nullptr, r.actor == nullptr);
  }
  // A code without a text gives an empty string and not null.
  EXPECT_STREQ(VXM_SOAPFault::CodeText(static_cast<VXM_SOAPObject::FaultCode>(9), VXM_SOAPObject::SOAP11), "");
  // Texts that do not fit the accessor's 256 bytes are refused, never cut.
  VXM_SOAPEnvelope e(VXM_SOAPObject::RPCStyle, VXM_SOAPObject::SOAP11);
  // 300 characters exceed the 256 bytes, so the accessors return null. Creating the fault and the
  // entry still works, as the limit applies to reading the text back.
  std::string longText(300, 'y');
  e.createRPCSOAPFault(VXM_SOAPObject::ServerFault, longText.c_str(), nullptr, VXM_SOAPObject::SOAP11);
  EXPECT_EQ(e.getFirstBody()->getFirstFault()->getString(), nullptr);
  EXPECT_EQ(e.getFirstBody()->createEntry("urn:a", longText.c_str())->getEntryName(), nullptr);
}

TEST_F(VXMSoapTest, MustUnderstandAndActors) {
  // SOAP 1.1 accepts just "0" and "1", SOAP 1.2 just "true" and "false". Each version's spelling
  // is an error in the other, and an absent attribute means false.
  struct Row {
    const char* env;
    const char* value;  // null: absent
    std::string outcome;
  } rows[] = {
      {kEnv11, nullptr, "0"},  {kEnv11, "0", "0"},        {kEnv11, "1", "1"},
      {kEnv11, "true", "-15599 Bad value for the 'mustUnderstand' attribute"},
      {kEnv12, "true", "1"},   {kEnv12, "false", "0"},
      {kEnv12, "1", "-15599 Bad value for the 'mustUnderstand' attribute"},
      {kEnv12, "0", "-15599 Bad value for the 'mustUnderstand' attribute"},
  };
  for (const Row& r : rows) {
    std::string attr = r.value ? std::string(" s:mustUnderstand=\"") + r.value + "\"" : "";
    VXM_SOAPEnvelope* e =
        parsed(std::string("<s:Envelope xmlns:s=\"") + r.env + "\"><s:Header><h xmlns=\"urn:h\"" + attr +
               "/></s:Header><s:Body/></s:Envelope>");
    // The entry walk returns the general entry type. The cast holds because this entry was found
    // under a Header.
    auto* entry = static_cast<VXM_SOAPHeaderEntry*>(e->getFirstHeader()->getFirstEntry());
    std::string got;
    try {
      got = entry->hasMustUnderstand() ? "1" : "0";
    } catch (VXM_SOAPException* x) {
      got = message(x);
    }
    EXPECT_EQ(got, r.outcome) << r.env << " " << (r.value ? r.value : "-");
    // A bad attribute value raises an exception but leaves the envelope intact, so it is deleted
    // in both cases.
    delete e;
  }
  // Written values read back in each version; actor (1.1) and role (1.2).
  for (auto v : {VXM_SOAPObject::SOAP11, VXM_SOAPObject::SOAP12}) {
    VXM_SOAPEnvelope e(VXM_SOAPObject::RPCStyle, v);
    auto* h = static_cast<VXM_SOAPHeaderEntry*>(e.createHeader()->createEntry("urn:h", "h"));
    // The setter has to use the spelling of the envelope's version: writing "1" into a 1.2
    // envelope would make the read below throw. The second call must replace the first value.
    h->setMustUnderstand(true);
    EXPECT_TRUE(h->hasMustUnderstand());
    h->setMustUnderstand(false);
    EXPECT_FALSE(h->hasMustUnderstand());
    // Until an actor is set there is no attribute, and the getter returns null.
    EXPECT_EQ(h->getActor(), nullptr);
    h->setActor("urn:someone");
    EXPECT_EQ(S(h->getActor()), "urn:someone");
    EXPECT_FALSE(h->hasNextActor());
    // Replaces the actor set above, so hasNextActor changes from false to true.
    h->setNextActor();
    EXPECT_TRUE(h->hasNextActor());
    // The getters hide the difference between the versions, so the attribute name is checked in
    // the written text: actor for 1.1 and role for 1.2.
    EXPECT_NE(text(&e).find(v == VXM_SOAPObject::SOAP11 ? "SOAP-ENV:actor=" : "SOAP-ENV:role="), std::string::npos);
  }
}

TEST_F(VXMSoapTest, DocumentStyleRefusesEntriesAndFaults) {
  // Creating header, body and entry works in document style. Only walking the entries and asking
  // for a fault are refused.
  VXM_SOAPEnvelope e(VXM_SOAPObject::DocStyle, VXM_SOAPObject::SOAP11);
  VXM_SOAPHeader* header = e.createHeader();
  VXM_SOAPBody* body = e.createBody();
  VXM_SOAPEntry* entry = body->createEntry("urn:a", "a");
  // The calls are wrapped in lambdas so that they run inside the try block of the loop. A call
  // that throws nothing leaves got empty and fails the comparison.
  std::pair<std::function<void()>, std::string> rows[] = {
      {[&] { header->getFirstEntry(); }, "-15599 No method allowed in DocStyle"},
      {[&] { body->getFirstEntry(); }, "-15599 DocStyle not supported"},
      {[&] { entry->getNextEntry(); }, "-15599 DocStyle not supported"},
      {[&] { body->getFirstFault(); }, "-15599 No fault allowed in DocStyle"},
  };
  for (auto& [call, expected] : rows) {
    std::string got;
    try {
      call();
    } catch (VXM_WSStyleException* x) {
      got = message(x);
    }
    EXPECT_EQ(got, expected);
  }
}

// RECORD members written as SOAP-encoded parameters and read back; a value
// that cannot be read raises the parsing exception with the codec's code.
TEST_F(VXMSoapTest, Parameters) {
  T rec = T::Record({{"a", T::Int()}, {"b", T::Varchar(10)}, {"c", T::DynamicArray(T::Int())}});
  Var in(rec), out(rec);
  // Fills the input one member at a time: 7 for a, a text with markup characters for b, and two
  // elements without values for c.
  for (int i = 0; i < 3; ++i) {
    FieldInterface m = FieldInterface(in, false).createRecordMember(i);
    if (i == 0) {
      EXPECT_TRUE(m.assignString("7"));
    }
    if (i == 1) {
      // "<" and "&" must be escaped in the XML and restored on reading, so a codec that skips
      // either step changes the text.
      EXPECT_TRUE(m.assignString("t<&"));
    }
    if (i == 2) m.setDynamicArrayNbElements(1, 2);
    m.destroy();
  }
  VXM_SOAPEnvelope e(VXM_SOAPObject::RPCStyle, VXM_SOAPObject::SOAP11);
  VXM_SOAPBody* body = e.createBody();
  VXM_SOAPEntry* entry = body->createEntry("urn:op", "addResponse");
  // A null record is a success that writes nothing, which is how a function without output is
  // answered.
  EXPECT_TRUE(entry->serializeParameters(FieldInterface::Null, nullptr, nullptr));
  EXPECT_EQ(entry->getNbParameters(), 0);
  EXPECT_TRUE(entry->serializeParameters(FieldInterface(in, false), nullptr, nullptr));
  // One parameter per record member: the array counts once, although it has two elements.
  EXPECT_EQ(entry->getNbParameters(), 3);
  EXPECT_TRUE(validSoap11(&e));
  // Reads into a second record, so the values checked below can only have come from the XML.
  EXPECT_TRUE(entry->deserializeParameters(FieldInterface(out, false), nullptr, nullptr, false));
  FieldInterface a = FieldInterface(out, false).createRecordMember(0), b = FieldInterface(out, false).createRecordMember(1),
                 c = FieldInterface(out, false).createRecordMember(2);
  EXPECT_STREQ(a.getString(), "7");
  EXPECT_STREQ(b.getString(), "t<&");
  EXPECT_EQ(c.getDynamicArrayNbElements(1), 2);
  // The member handles were created by this test and have to be destroyed by it, after the strings
  // read through them have been compared.
  a.destroy();
  b.destroy();
  c.destroy();

  // "maybe" is not a boolean, so it is unclear whether a is null, and reading must fail and not
  // guess.
  VXM_SOAPEnvelope* bad = parsed("<s:Envelope xmlns:s=\"" + std::string(kEnv11) +
                                 "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><s:Body><m:add xmlns:m=\"urn:op\">"
                                 "<a xsi:nil=\"maybe\"/><b>t</b></m:add></s:Body></s:Envelope>");
  VXM_SOAPEntry* request = bad->getFirstBody()->getFirstEntry();
  std::string got;
  // Only the code is compared, since the message is not part of what this test fixes. The
  // exception is deleted here because it was thrown as a pointer.
  try {
    request->deserializeParameters(FieldInterface(out, false), nullptr, nullptr, false);
  } catch (VXM_SOAPParsingException* x) {
    got = std::to_string(x->getCode());
    delete x;
  }
  EXPECT_EQ(got, "-15599");
  delete bad;
}

// With the library started (character length semantics, as every program
// runs), a VARCHAR(10) keeps XML-special and multi-byte characters up to its
// declared length through the SOAP-encoded round trip. The start cannot be
// undone, so it happens in a child; the exit code names the failing row.
void roundTripStarted() {
  qbxlib_init(1);
  // The second value is exactly 10 characters, though its escaped form in the XML is longer. The
  // third has 9 letters and one two-byte character: 10 characters but 11 bytes, so it fits only
  // when the length is counted in characters.
  const char* rows[] = {"t<&", "<a>&\"'</a>", "abcdefghi\xc3\xa9"};
  int row = 0;
  for (const char* value : rows) {
    // Rows count from 1, because exit code 0 means that all of them passed.
    ++row;
    T rec = T::Record({{"b", T::Varchar(10)}});
    Var in(rec), out(rec);
    FieldInterface m = FieldInterface(in, false).createRecordMember(0);
    bool assigned = m.assignString(value);
    m.destroy();
    VXM_SOAPEnvelope e(VXM_SOAPObject::RPCStyle, VXM_SOAPObject::SOAP11);
    VXM_SOAPEntry* entry = e.createBody()->createEntry("urn:op", "echo");
    // Codes 1 to 3 mean that the value of that row could not be assigned, written or read.
    if (!assigned || !entry->serializeParameters(FieldInterface(in, false), nullptr, nullptr) ||
        !entry->deserializeParameters(FieldInterface(out, false), nullptr, nullptr, false))
      _exit(row);
    FieldInterface b = FieldInterface(out, false).createRecordMember(0);
    // The null test comes first, since a std::string cannot be built from null. The comparison is
    // finished before the handle is destroyed.
    bool same = b.getString() && std::string(b.getString()) == value;
    b.destroy();
    // Adding 10 marks a value that came through changed: 13 means the third row was altered, while
    // 3 means it failed outright.
    if (!same) _exit(10 + row);
  }
  // Ends the child at once without exit handlers. This call is also what the exit test needs,
  // since returning from the function would count as a failure.
  _exit(0);
}

TEST_F(VXMSoapTest, ParametersWithLibraryStarted) {
  // In this style the child runs the test program afresh and does not continue from a fork, so it
  // starts with the library not yet initialized.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The empty pattern accepts any error output, so the exit code alone decides.
  EXPECT_EXIT(roundTripStarted(), testing::ExitedWithCode(0), "");
}

}  // namespace
