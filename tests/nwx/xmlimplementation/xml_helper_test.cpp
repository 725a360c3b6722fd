// DOM mapping helpers: the anonymous-type path, generated prefixes and
// xsi:type, child/sibling/attribute lookup, href/id references (a reference
// to the element itself or an ancestor refused), the attribute count of the
// record codecs, the wildcard namespace matrix, the QName free list and the
// SOAP-ENC attribute readers, on documents parsed by the XML library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreInterface.h"
#include "PooledString.h"
#include "QbxXml.h"
#include "QbxXmlNode.h"
#include "TypeNameGenerator.h"
#include "XMLExceptions.h"
#include "XMLHelper.h"
#include "XMLQName.h"
#include "typebuilder.h"
#include "../xml_fixture.h"

using namespace webservice;
using qbxtest::T;
using xmltest::S;
using xmltest::X;

namespace {

class XMLHelperTest : public xmltest::XmlFixture {
 protected:
  void SetUp() override {
    xmltest::XmlFixture::SetUp();
    // Set up after the base fixture and released before it in TearDown, so the two are undone in
    // reverse order.
    RunnerInterface::CreateAttributes();
  }
  void TearDown() override {
    // The node pointers used in a test point into these documents, so they are released here and
    // not at the end of each lookup.
    for (xmlDocPtr d : docs) qbxXmlDocRelease(d);
    RunnerInterface::ReleaseAttributes();
    xmltest::XmlFixture::TearDown();
  }
  // The document is stored in docs, which keeps the returned root valid until TearDown. A test may
  // parse several documents, and all of them are released there.
  xmlNodePtr root(const std::string& text) {
    xmlDocPtr d = parse(text);
    EXPECT_NE(d, nullptr) << text;
    docs.push_back(d);
    return qbxXmlDocGetRootElement(d);
  }
  // The first element named name (local name) in document order under n.
  static xmlNodePtr find(xmlNodePtr n, const char* name) {
    // A node is checked before its children, and its children before its next sibling. The walk
    // includes n itself and the siblings after it. Null children end the recursion because the
    // loop does not run.
    for (xmlNodePtr c = n; c; c = c->next) {
      if (c->type == XML_ELEMENT_NODE && S(c->name) == name) return c;
      if (xmlNodePtr f = find(c->children, name)) return f;
    }
    return nullptr;
  }
  // "ns|local" of a pair (then released), or "ERROR: <message>".
  template <class F>
  static std::string qname(F f) {
    // Errors arrive as heap pointers, so the handler copies code and message into the result
    // before it deletes the exception. This lets a table expect a pair, "null" or an error as
    // plain text.
    try {
      XMLQName* q = f();
      if (!q) return "null";
      // The text is copied before the release, since the pair may be reused afterwards. "-" stands
      // for a part that is null.
      std::string r = std::string(q->getNamespaceURI() ? q->getNamespaceURI() : "-") + "|" +
                      (q->getLocalName() ? q->getLocalName() : "-");
      q->release();
      return r;
    } catch (XMLException* e) {
      std::string r = "ERROR " + std::to_string(e->getCode()) + ": " + e->getMessage();
      delete e;
      return r;
    }
  }
  std::vector<xmlDocPtr> docs;
};

TEST_F(XMLHelperTest, TypeNamePath) {
  TypeNameGenerator g;
  std::vector<std::string> seen;
  // A null argument pops and any other pushes. The name is recorded after each call, so the eight
  // calls give the eight entries compared below.
  auto step = [&](const char* push) {
    if (push)
      g.pushTypeName(push);
    else
      g.popTypeName();
    seen.push_back(g.getCurrentName());
  };
  step(nullptr);  // pop on an empty path
  step("");       // an empty first name: still empty, nothing saved
  step("A");      // then taken without "_"
  step("B");
  step("C");
  step(nullptr);
  step(nullptr);
  step(nullptr);
  // The empty push saved nothing, so the three pops at the end undo exactly A, B and C and lead
  // back to the empty path.
  EXPECT_EQ(seen, (std::vector<std::string>{"", "", "A", "A_B", "A_B_C", "A_B", "A", ""}));
  // Deeper than the first 16 saved lengths: the store grows and pops back.
  g.initTypeNameGenerator(reinterpret_cast<const unsigned char*>("Order"));
  // Each push adds "_x", so the path grows from the 5 characters of "Order" to 5 + 40 * 2 = 85.
  // Every pop must cut it back to a saved length to reach "Order" again.
  for (int i = 0; i < 40; ++i) g.pushTypeName("x");
  EXPECT_EQ(g.getCount(), 40u);  // "Order" was there: every push saved a length
  for (int i = 0; i < 40; ++i) g.popTypeName();
  EXPECT_EQ(g.getCurrentName(), "Order");
  g.pushTypeName("lines");
  // An anonymous record is named by the current path and "item". An xmlname attribute takes the
  // place of "item", as the next check shows with "Line".
  EXPECT_STREQ(g.anonymousTypeName(FieldTypeInterface(T::Record({{"a", T::Int()}}).type())), "Order_lines_item");
  EXPECT_STREQ(g.anonymousTypeName(FieldTypeInterface(T::Record({{"a", T::Int()}}).attr("xmlname", "Line").type())), "Order_lines_Line");
}

TEST_F(XMLHelperTest, AliasesAndXsiType) {
  // Ten bytes hold nine characters and the terminator. "vxm999999" fills them exactly, and one
  // more digit is refused.
  xmlChar buf[10];
  EXPECT_TRUE(XMLHelper::ComputeAlias(buf, sizeof buf, 1, "vxm"));
  EXPECT_EQ(S(buf), "vxm1");
  EXPECT_TRUE(XMLHelper::ComputeAlias(buf, sizeof buf, 999999, "vxm"));
  EXPECT_FALSE(XMLHelper::ComputeAlias(buf, sizeof buf, 1000000, "vxm"));  // 10 characters do not fit
  // A refused alias leaves an empty string, not a cut one that could be taken for another prefix.
  EXPECT_EQ(S(buf), "");

  xmlNodePtr r = root("<r xmlns:t='urn:t'><a/><b xmlns:o='urn:o'/></r>");
  xmlNodePtr a = find(r, "a"), b = find(r, "b");
  XMLHelper::DeclareNamespace(a, "urn:x");
  XMLHelper::DeclareNamespace(a, "urn:x");  // no lookup: a second prefix
  EXPECT_EQ(S(qbxXmlNodeLookupNamespaceURI(a, X("vxm1"))), "urn:x");
  EXPECT_EQ(S(qbxXmlNodeLookupNamespaceURI(a, X("vxm2"))), "urn:x");
  // The prefix t is declared on the root, so the value can use it and needs no new declaration.
  EXPECT_TRUE(XMLHelper::SetType(a, "urn:t", "T1", nullptr));   // bound in scope
  EXPECT_EQ(S(qbxXmlNodeGetAttributeNS(a, X(xml_ns_2001_xsi), X("type"))), "t:T1");
  // The prefix o is declared on b, a sibling that a cannot see into, so it is found through the
  // last argument. The new value replaces "t:T1" in the same attribute.
  EXPECT_TRUE(XMLHelper::SetType(a, "urn:o", "T2", b));        // bound in scope of the second node
  EXPECT_EQ(S(qbxXmlNodeGetAttributeNS(a, X(xml_ns_2001_xsi), X("type"))), "o:T2");
  EXPECT_TRUE(XMLHelper::SetType(b, "urn:new", "T3", nullptr));  // a new alias on the element
  // The number goes on across elements: vxm1 and vxm2 were used up on a, so b gets vxm3.
  EXPECT_EQ(S(qbxXmlNodeGetAttributeNS(b, X(xml_ns_2001_xsi), X("type"))), "vxm3:T3");
  // Reading the type back resolves vxm3 to "urn:new", which works only if SetType also declared
  // the prefix.
  EXPECT_EQ(qname([&] { return XMLHelper::GetType(b); }), "urn:new|T3");
  XMLHelper::DeclareXSIandXSDNamespace(r);
  EXPECT_EQ(S(qbxXmlNodeLookupNamespaceURI(r, X("xsd"))), xml_ns_2001_xsd);
}

TEST_F(XMLHelperTest, GetTypeErrors) {
  xmlNodePtr r = root(
      "<r xmlns='urn:d' xmlns:xsd='http://www.w3.org/2001/XMLSchema'"
      " xmlns:i1='http://www.w3.org/2001/XMLSchema-instance'"
      " xmlns:i9='http://www.w3.org/1999/XMLSchema-instance'>"
      "<plain/><bare i1:type='int'/><unbound i1:type='q:int'/><old i9:type='xsd:string'/>"
      "<uri i1:type='xsd:a:b'/></r>");
  // No type attribute gives null, not an error. A value without a prefix is an error here even
  // though the root has a default namespace. The 1999 instance namespace is accepted like the 2001
  // one. The value "xsd:a:b" ends like an unbound prefix, although xsd itself is bound.
  struct Row {
    const char* element;
    const char* expected;
  } rows[] = {
      {"plain", "null"},
      {"bare", "ERROR -15599: Error on XML node 'bare': there is no prefix defined for the value of the 'type' attribute"},
      {"unbound", "ERROR -15599: Error on XML node 'unbound': the namespace of the 'type' attribute's value is missing"},
      {"old", "http://www.w3.org/2001/XMLSchema|string"},
      {"uri", "ERROR -15599: Error on XML node 'uri': the namespace of the 'type' attribute's value is missing"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(qname([&] { return XMLHelper::GetType(find(r, row.element)); }), row.expected) << row.element;
}

TEST_F(XMLHelperTest, LookupsAndNames) {
  xmlNodePtr r = root(
      "<r xmlns:p='urn:p'><x/><p:x/><y a='1' p:a='2' b='3'/><p:y/><Z/></r>");
  // The elements are written without white space between them, so next leads straight to the
  // following element and not to a text node.
  xmlNodePtr first = qbxXmlNodeHelperGetFirstChildElement(r);
  EXPECT_EQ(XMLHelper::GetChildElementByName(r, nullptr, "x"), first);
  EXPECT_EQ(XMLHelper::GetChildElementByName(r, "urn:p", "x"), first->next);
  EXPECT_EQ(XMLHelper::GetChildElementByName(r, "urn:q", "x"), nullptr);
  // Without a namespace: a child without one first, else any namespace.
  xmlNodePtr w = root("<r xmlns:p='urn:p'><p:w/><w/><p:v/></r>");
  xmlNodePtr pw = qbxXmlNodeHelperGetFirstChildElement(w);
  // The first child p:w has the right local name but a namespace, so the search passes it over for
  // the plain w behind it. For "v" there is no plain child, and p:v is taken.
  EXPECT_EQ(XMLHelper::GetChildElementByName(w, nullptr, "w"), qbxXmlNodeHelperGetNextSiblingElement(pw));
  EXPECT_EQ(XMLHelper::GetChildElementByName(w, nullptr, "v"), find(w, "v"));
  EXPECT_EQ(XMLHelper::GetChildElementByName(w, "urn:p", "w"), pw);
  // This finds the plain y, which comes before p:y in document order.
  xmlNodePtr y = find(r, "y");
  // The element has a plain a with "1" as well, so "2" shows that the namespace decides. The next
  // check asks for b in a namespace it is not in and still gets the plain b.
  EXPECT_EQ(S(qbxXmlNodeGetNodeValue(XMLHelper::GetAttributeByName(y, "urn:p", "a"))), "2");
  EXPECT_EQ(S(qbxXmlNodeGetNodeValue(XMLHelper::GetAttributeByName(y, "urn:q", "b"))), "3");  // unqualified fallback
  EXPECT_EQ(XMLHelper::GetAttributeByName(y, nullptr, "c"), nullptr);
  EXPECT_EQ(XMLHelper::GetSiblingElementByName(first, "urn:p", "y"), y->next);
  // The search runs forward only. Both x elements lie before p:y, so nothing is found.
  EXPECT_EQ(XMLHelper::GetSiblingElementByName(y->next, nullptr, "x"), nullptr);

  // A null namespace accepts just elements that have none, so p:x fails there. "##any" is the
  // reverse and fails for the plain x. A null name matches nothing, and letter case counts unless
  // the flag is false.
  struct Row {
    const char* ns;
    const char* name;
    bool caseSensitive;
    int element;  // 0 x, 1 p:x, 4 Z
    bool expected;
  } rows[] = {
      {nullptr, "x", true, 0, true},   {"##any", "x", true, 0, false},  // "##any" needs a namespace
      {"##any", "x", true, 1, true},   {"urn:p", "x", true, 1, true},
      {"urn:q", "x", true, 1, false},  {nullptr, "x", true, 1, false},
      {nullptr, "z", true, 4, false},  {nullptr, "z", false, 4, true},
      {nullptr, nullptr, true, 0, false},
  };
  std::vector<xmlNodePtr> el;
  // The position in this list is the element number of the rows: x is 0, p:x is 1, y is 2, p:y is
  // 3 and Z is 4.
  for (xmlNodePtr c = first; c; c = qbxXmlNodeHelperGetNextSiblingElement(c)) el.push_back(c);
  for (const Row& row : rows) {
    EXPECT_EQ(XMLHelper::CheckNodeNameAndNamespace(el[row.element], row.ns, row.name, row.caseSensitive), row.expected)
        << (row.ns ? row.ns : "-") << " " << (row.name ? row.name : "-") << " " << row.element;
  }
  EXPECT_FALSE(XMLHelper::CheckNodeNameAndNamespace(nullptr, nullptr, "x", true));
}

TEST_F(XMLHelperTest, CheckNodeTypeName) {
  xmlNodePtr r = root(
      "<r xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xmlns:t='urn:t'>"
      "<a xsi:type='t:T'/><b xsi:type='T'/><c/><d xmlns='urn:d' xsi:type='T'/></r>");
  // The prefix of the xsi:type value is resolved and its namespace compared, not the prefix
  // itself. A null namespace and type ask for an element without xsi:type, so c matches and a does
  // not. In b the value has no prefix and no default namespace is in scope, so it matches a null
  // namespace.
  struct Row {
    const char* element;
    const char* ns;
    const char* type;
    bool expected;
  } rows[] = {
      {"a", "urn:t", "T", true}, {"a", "urn:u", "T", false}, {"a", "urn:t", "U", false}, {"a", nullptr, "T", false},
      {"b", nullptr, "T", true}, {"b", "urn:t", "T", false}, {"c", nullptr, nullptr, true}, {"c", "urn:t", "T", false},
      {"a", nullptr, nullptr, false}, {"d", "urn:d", "T", true},  // the default namespace without prefix
  };
  for (const Row& row : rows)
    EXPECT_EQ(XMLHelper::CheckNodeTypeNameAndNamespace(find(r, row.element), row.ns, row.type), row.expected)
        << row.element << " " << (row.ns ? row.ns : "-") << " " << (row.type ? row.type : "-");
  // A null node fails even when no type is asked for, unlike an element without xsi:type.
  EXPECT_FALSE(XMLHelper::CheckNodeTypeNameAndNamespace(nullptr, nullptr, nullptr));
}

TEST_F(XMLHelperTest, ReferencesAndIds) {
  xmlNodePtr r = root(
      "<r><s id='top'/><p id='p'><q><ref href='#a1'/><a1 id='a1'/><self id='me' href='#me'/>"
      "<up href='#p'/><deep href='#g'/><plain href='a1'/><miss href='#none'/></q>"
      "<k><g id='g'/></k></p></r>");
  // The result is the id without "#", a string of its own that the caller has to release.
  xmlChar* ref = XMLHelper::RetrieveRef(find(r, "ref"));
  EXPECT_EQ(S(ref), "a1");
  qbxXmlReleaseXmlString(ref);
  // Without the leading "#" the href is no reference into the document. That is why "plain" stands
  // for itself in the table below.
  EXPECT_EQ(XMLHelper::RetrieveRef(find(r, "plain")), nullptr);
  // The search looks at the children of each ancestor in turn. From ref that means q, then p, then
  // r, where the child s has the id "top". The element g is a child of k and so lies one level too
  // deep.
  EXPECT_EQ(XMLHelper::FindId(find(r, "ref"), X("top")), find(r, "s"));  // child of an ancestor
  EXPECT_EQ(XMLHelper::FindId(find(r, "ref"), X("g")), nullptr);         // grandchild of an ancestor

  struct Row {
    const char* element;
    const char* target;  // null: no node; "=": the element itself
  } rows[] = {
      {"ref", "a1"}, {"plain", "="}, {"miss", nullptr}, {"deep", nullptr},
      {"self", nullptr},  // a reference to itself
      {"up", nullptr},    // a reference to an ancestor
  };
  // One table serves all the rows, as it would for several references in one document. Each row
  // must agree with the direct search too.
  XMLHrefTable table;
  for (const Row& row : rows) {
    xmlNodePtr e = find(r, row.element);
    // "=" has to be handled before the lookup by name, since it stands for the element under test.
    xmlNodePtr expected = !row.target ? nullptr : std::string(row.target) == "=" ? e : find(r, row.target);
    EXPECT_EQ(XMLSOAPEncodingHelper::RetrieveHREFSOAPNode(e), expected) << row.element;
    EXPECT_EQ(table.resolve(e), expected) << row.element << " (table)";
  }
  EXPECT_EQ(XMLSOAPEncodingHelper::RetrieveHREFSOAPNode(nullptr), nullptr);
  EXPECT_EQ(table.resolve(nullptr), nullptr);
}

// The table built in one walk gives what the search from each element
// gives: the nearest scope wins over a farther one, the first of two
// siblings with one id wins, a scope left behind no longer counts, and a
// nearest match that is an ancestor is refused even when a farther scope
// has the id.
TEST_F(XMLHelperTest, ReferenceTableMatchesTheSearch) {
  // From i1 the nearest scope with "x" is a, where w comes before w2. The reference i2 goes on to
  // the root and finds d2. After a is left, i3 gets d from the root. No element has the id "w", so
  // i4 finds nothing. For i5 the nearest "z" is its own parent o, so d3 is not tried, and i6 is
  // refused because e is its ancestor.
  xmlNodePtr r = root(
      "<r><d id='x'/><d2 id='y'/><d3 id='z'/>"
      "<a><w id='x'/><w2 id='x'/><b><i1 href='#x'/><i2 href='#y'/></b></a>"
      "<c><i3 href='#x'/><i4 href='#w'/><o id='z'><i5 href='#z'/></o></c>"
      "<e id='e'><f><i6 href='#e'/></f></e></r>");
  XMLHrefTable table;
  const char* names[] = {"i1", "i2", "i3", "i4", "i5", "i6"};
  for (const char* name : names) {
    xmlNodePtr e = find(r, name);
    EXPECT_EQ(table.resolve(e), XMLSOAPEncodingHelper::RetrieveHREFSOAPNode(e)) << name;
  }
  // The loop proves just that both ways agree, so these checks fix the targets themselves.
  EXPECT_EQ(table.resolve(find(r, "i1")), find(r, "w"));
  EXPECT_EQ(table.resolve(find(r, "i3")), find(r, "d"));
  EXPECT_EQ(table.resolve(find(r, "i5")), nullptr);
}

TEST_F(XMLHelperTest, AttributeCount) {
  xmlNodePtr r = root(
      "<r xmlns='urn:d' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'"
      " xmlns:e='http://schemas.xmlsoap.org/soap/envelope/' xmlns:o='urn:o'"
      " xsi:type='x' e:encodingStyle='s' plain='1'><two a='1' o:b='2' xml:lang='en'/></r>");
  // Of the three attributes, xsi:type and the SOAP encodingStyle are left out and plain remains.
  // The namespace declarations do not count either.
  EXPECT_EQ(XMLHelper::RetrieveAttributeCount(r), 1);
  // Here a and o:b count and xml:lang does not, so an attribute with a namespace is not left out
  // for that alone.
  EXPECT_EQ(XMLHelper::RetrieveAttributeCount(find(r, "two")), 2);
}

TEST_F(XMLHelperTest, WildcardMatrix) {
  // "##other" refuses a namespace equal to the target, and two nulls count as equal. "##local"
  // accepts a missing namespace only when the target is missing too. "##targetNamespace" refuses
  // that same pair of nulls. In a list such as "urn:a urn:b" one matching entry is enough, but a
  // missing namespace matches none.
  struct Row {
    const char* constraint;  // null: no xmlnamespace
    const char* ns;
    const char* target;
    bool expected;
  } rows[] = {
      {nullptr, "urn:a", "urn:t", true},
      {"##any", nullptr, "urn:t", true},
      {"##other", nullptr, nullptr, false},
      {"##other", nullptr, "urn:t", true},  // an unqualified attribute
      {"##other", "urn:a", nullptr, true},
      {"##other", "urn:t", "urn:t", false},
      {"##other", "urn:a", "urn:t", true},
      {"##targetNamespace", "urn:t", "urn:t", true},
      {"##targetNamespace", nullptr, nullptr, false},
      {"##targetNamespace urn:a", "urn:a", "urn:t", false},  // compared with the target only
      {"##targetNamespace ##local", nullptr, nullptr, false},
      {"##local", nullptr, nullptr, true},
      {"##local", nullptr, "urn:t", false},
      {"urn:a urn:b", "urn:b", nullptr, true},
      {"urn:a urn:b", "urn:c", nullptr, false},
      {"urn:a urn:b", nullptr, nullptr, false},
  };
  for (const Row& row : rows) {
    T t = T::String().attr("xmlany");
    // A row with null leaves the attribute off altogether, which is the case that accepts any
    // namespace.
    if (row.constraint) t = t.attr("xmlnamespace", row.constraint);
    FieldTypeInterface type(t.type());
    EXPECT_EQ(XMLHelper::HandleWildcard(type, X(row.ns), row.target), row.expected)
        << (row.constraint ? row.constraint : "-") << " / " << (row.ns ? row.ns : "-") << " / "
        << (row.target ? row.target : "-");
  }
  // Not a wildcard member.
  EXPECT_FALSE(XMLHelper::HandleWildcard(FieldTypeInterface(T::String().type()), X("urn:a"), nullptr));
}

TEST_F(XMLHelperTest, QNamePool) {
  // Earlier tests may have left pairs in the free list. Ending and starting the pool gives the
  // known count of 16.
  XMLQName::Terminate();
  XMLQName::Initialize();
  EXPECT_EQ(XMLQName::freeListCount(), 16u);
  std::vector<XMLQName*> held;
  // Sixteen pairs come from the free list and the seventeenth has to be allocated. The strings are
  // handed over with the call, so the test releases just the pairs.
  for (int i = 0; i < 17; ++i) held.push_back(XMLQName::Create(LocaleString::Create("urn:x"), LocaleString::Create("n")));
  EXPECT_EQ(XMLQName::freeListCount(), 0u);
  XMLQName* seventeenth = held.back();
  held.pop_back();
  seventeenth->release();
  // The seventeenth joins the list although it was not one of the first 16, so the pool can grow.
  EXPECT_EQ(XMLQName::freeListCount(), 1u);
  XMLQName* again = XMLQName::Create(nullptr, LocaleString::Create("m"));
  EXPECT_EQ(again, seventeenth);
  // The reused pair held "urn:x" before. Create must overwrite both parts, or the old namespace
  // would show through.
  EXPECT_EQ(again->getNamespaceURI(), nullptr);
  EXPECT_STREQ(again->getLocalName(), "m");
  again->release();
  for (XMLQName* q : held) q->release();
  held.clear();
  // A long free list is released one pair after the other.
  for (int i = 0; i < 200000; ++i) held.push_back(XMLQName::Create(nullptr, nullptr));
  // The list holds 17 pairs at this point, so most of the 200000 are new, and all go back to it.
  // Freeing such a chain by nested calls would need a stack frame for each pair.
  for (XMLQName* q : held) q->release();
  XMLQName::Terminate();
  EXPECT_EQ(XMLQName::freeListCount(), 0u);
  // The pool is started again so that TearDown and later tests do not meet an ended one.
  XMLQName::Initialize();
}

TEST_F(XMLHelperTest, SoapEncodingAttributes) {
  xmlNodePtr r = root(
      "<r xmlns:enc='http://schemas.xmlsoap.org/soap/encoding/' xmlns:xsd='http://www.w3.org/2001/XMLSchema'>"
      "<ok enc:arrayType='xsd:string[3]' enc:position='[2]' enc:offset='[1]'/><none/>"
      "<bare enc:arrayType='string[3]'/><unbound enc:arrayType='q:string[3]'/></r>");
  // The array size stays in the local name: "string[3]" is not split here, and only the prefix is
  // resolved.
  EXPECT_EQ(qname([&] { return XMLSOAPEncodingHelper::GetArrayType(find(r, "ok")); }),
            "http://www.w3.org/2001/XMLSchema|string[3]");
  // A missing arrayType is an error, while a missing position or offset gives null, as the checks
  // at the end show.
  EXPECT_EQ(qname([&] { return XMLSOAPEncodingHelper::GetArrayType(find(r, "none")); }),
            "ERROR -15599: SOAP-ENC Array: SOAP-ENC:arrayType is missing");
  // A value with no prefix and one with an unbound prefix have different messages, so both cases
  // are checked.
  EXPECT_EQ(qname([&] { return XMLSOAPEncodingHelper::GetArrayType(find(r, "bare")); }),
            "ERROR -15599: SOAP-ENC Array type prefix is missing");
  EXPECT_EQ(qname([&] { return XMLSOAPEncodingHelper::GetArrayType(find(r, "unbound")); }),
            "ERROR -15599: SOAP-ENC Array type namespace value not found");
  LocaleString* p = XMLSOAPEncodingHelper::GetArrayPosition(find(r, "ok"));
  LocaleString* o = XMLSOAPEncodingHelper::GetArrayOffset(find(r, "ok"));
  // Both strings are read below, so the test stops here if either is null.
  ASSERT_TRUE(p && o);
  EXPECT_STREQ(p->getText(), "[2]");
  EXPECT_STREQ(o->getText(), "[1]");
  // The getters hand over a reference, and the caller has to release it.
  p->release();
  o->release();
  EXPECT_EQ(XMLSOAPEncodingHelper::GetArrayPosition(find(r, "none")), nullptr);
  EXPECT_EQ(XMLSOAPEncodingHelper::GetArrayOffset(nullptr), nullptr);
}

}  // namespace
