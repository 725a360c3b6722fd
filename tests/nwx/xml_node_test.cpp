// XML node operations: attributes and the declaration attributes that stand
// for namespace declarations, the compatibility rule, lookups, navigation
// and element lists, cross-checked with xmllint on the same fixture.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <string>

#include "QbxXmlChar.h"
#include "QbxXmlLib.h"
#include "QbxXmlNode.h"
#include "nwx_test_util.h"
#include "support.h"

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
// Null becomes a visible marker, so a failed comparison prints it instead of building a string
// from null, and an absent value stays distinct from an empty one.
std::string S(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : "<null>"; }
// The root carries two attributes and two namespace declarations. Its four children are c, p:e, a
// text node and a second c; the counts in the tests below rest on this.
const char* kFixture =
    "<r xmlns=\"urn:d\" xmlns:p=\"urn:p\" a=\"1\" p:b=\"2\"><c xml:lang=\"fr\" xml:space=\"preserve\"/>"
    "<p:e/>text<c/></r>";

// Holds one parsed copy of the fixture and the same bytes on disk, so that xmllint can answer the
// same question about the same input.
class XmlNode : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    dir = qbxtest::tempDir();
    file = dir + "/fixture.xml";
    qbxtest::writeFile(file, kFixture);
    doc = xmlReadFile(file.c_str(), nullptr, 0);
    ASSERT_NE(doc, nullptr);
    // This document comes from xmlReadFile rather than qbxXmlNewDoc, so it is set up here before
    // the node functions work on it.
    _qbxXmlInitDocHandler(doc);
    root = qbxXmlDocGetRootElement(doc);
  }
  void TearDown() override {
    // The document goes before the library that serves it is ended.
    qbxXmlDocRelease(doc);
    qbxXmlLibTerminate();
  }
  // Evaluates an expression on the file, not on the tree in memory, so it does not see changes
  // made by a test. The expression stands in single quotes for the shell and must use double
  // quotes itself. The output ends with a newline, which callers add to their own value.
  std::string xpath(const std::string& expr) {
    return nwxtest::run("xmllint --xpath '" + expr + "' " + file + " 2>/dev/null");
  }
  std::string dir, file;
  xmlDocPtr doc = nullptr;
  xmlNodePtr root = nullptr;
};

TEST_F(XmlNode, AttributesAndDeclarationAttributesAgreeWithXmllint) {
  // XPath does not count declarations as attributes, so a and p:b give 2; the plain count below
  // adds the two declarations and gives 4.
  EXPECT_EQ(qbxXmlNodeHelperGetAttributesCountWithoutNamespaceDeclaration(root), 2);
  EXPECT_EQ(std::to_string(qbxXmlNodeHelperGetAttributesCountWithoutNamespaceDeclaration(root)) + "\n", xpath("count(/*/@*)"));
  EXPECT_EQ(qbxXmlNodeGetAttributesCount(root), 4);
  EXPECT_EQ(S(qbxXmlNodeGetAttribute(root, X("a"))) + "\n", xpath("string(/*/@a)"));
  EXPECT_EQ(S(qbxXmlNodeGetAttributeNS(root, X("urn:p"), X("b"))) + "\n",
            xpath("string(/*/@*[local-name()=\"b\" and namespace-uri()=\"urn:p\"])"));
  // The default declaration is read as an attribute named xmlns. A prefixed one is read through
  // XML_XML_NAMESPACE with its prefix as the local name.
  EXPECT_EQ(S(qbxXmlNodeGetAttribute(root, X("xmlns"))) + "\n", xpath("namespace-uri(/*)"));
  EXPECT_EQ(S(qbxXmlNodeGetAttributeNS(root, XML_XML_NAMESPACE, X("p"))) + "\n", xpath("string(/*/namespace::p)"));
  EXPECT_EQ(qbxXmlNodeHasAttribute(root, X("xmlns")), 1);
  // The child c is in urn:d only by inheritance and carries no declaration itself, so it has no
  // such attribute.
  EXPECT_EQ(qbxXmlNodeHasAttribute(qbxXmlNodeHelperGetFirstChildElement(root), X("xmlns")), 0);
  // The order of arguments differs between the calls: this one takes the local name first, the
  // getter above the namespace first.
  EXPECT_EQ(qbxXmlNodeHasAttributeNS(root, X("p"), XML_XML_NAMESPACE), 1);
  // Items: the attributes, then the declarations as attribute nodes.
  EXPECT_EQ(S(qbxXmlNodeGetLocalName(qbxXmlNodeGetAttributeItem(root, 0))), "a");
  // Indexes 0 and 1 are the real attributes, 2 and 3 the declarations in document order, and 4 is
  // past the end.
  xmlNodePtr d0 = qbxXmlNodeGetAttributeItem(root, 2);
  xmlNodePtr d1 = qbxXmlNodeGetAttributeItem(root, 3);
  ASSERT_NE(d0, nullptr);
  ASSERT_NE(d1, nullptr);
  EXPECT_EQ(S(qbxXmlNodeGetLocalName(d0)), "xmlns");
  EXPECT_EQ(qbxXmlNodeGetNamespaceURI(d0), nullptr);
  EXPECT_EQ(S(qbxXmlNodeGetNodeValue(d0)), "urn:d");
  EXPECT_EQ(S(qbxXmlNodeGetLocalName(d1)), "p");
  EXPECT_EQ(S(qbxXmlNodeGetNamespaceURI(d1)), S(XML_XML_NAMESPACE));
  EXPECT_EQ(S(qbxXmlNodeGetNodeValue(d1)), "urn:p");
  EXPECT_EQ(qbxXmlNodeGetAttributeItem(root, 3), d1);  // the same node again
  EXPECT_EQ(qbxXmlNodeGetAttributeItem(root, 4), nullptr);
  // A declaration reports type 2, libxml2's XML_ATTRIBUTE_NODE, just like a real attribute.
  EXPECT_EQ(qbxXmlNodeGetNodeType(d1), 2);
  EXPECT_EQ(qbxXmlNodeBelongsToAnotherNode(d1), 0);
  EXPECT_EQ(qbxXmlNodeIsLinked(d1), 1);
  // A declaration attribute takes only absolute URIs as its value.
  EXPECT_EQ(qbxXmlNodeSetNodeValue(d1, X("relative/ref")), 0);
  EXPECT_EQ(S(qbxXmlNodeGetAttributeNS(root, XML_XML_NAMESPACE, X("p"))), "urn:p");
  // Setting the value through the attribute node changes the declaration itself, as the lookup on
  // the element then shows.
  EXPECT_EQ(qbxXmlNodeSetNodeValue(d1, X("urn:p2")), 1);
  EXPECT_EQ(S(qbxXmlNodeGetAttributeNS(root, XML_XML_NAMESPACE, X("p"))), "urn:p2");
  EXPECT_EQ(S(qbxXmlNodeGetNodeValue(d1)), "urn:p2");
  // Removing the default declaration leaves its attribute alive and unlinked.
  EXPECT_EQ(qbxXmlNodeRemoveAttribute(root, X("xmlns")), 1);
  // Once unlinked, d0 no longer goes away with the document and is released by the test at the
  // end. d1 is still linked and is not.
  EXPECT_EQ(qbxXmlNodeIsLinked(d0), 0);
  EXPECT_EQ(S(qbxXmlNodeGetNodeValue(d0)), "urn:d");
  EXPECT_EQ(qbxXmlNodeRemoveAttribute(root, X("xmlns")), 0);
  qbxXmlNodeRelease(d0);
}

TEST_F(XmlNode, SettingAndRemovingAttributes) {
  xmlNodePtr c = qbxXmlNodeHelperGetFirstChildElement(root);
  // xml:space goes, xml:lang stays.
  EXPECT_EQ(qbxXmlNodeRemoveAttributeNS(c, XML_XML_NAMESPACE, X("space")), 1);
  EXPECT_EQ(S(qbxXmlNodeGetAttributeNS(c, XML_XML_NAMESPACE, X("lang"))), "fr");
  EXPECT_EQ(qbxXmlNodeGetAttributeNS(c, XML_XML_NAMESPACE, X("space")), nullptr);
  xmlDocPtr d = qbxXmlNewDoc();
  xmlNodePtr plain = qbxXmlNewDocElement(d, X("plain"));
  qbxXmlDocAppendNode(d, plain);
  xmlNodePtr other = qbxXmlNewDocElement(d, X("other"));
  xmlAddChild(plain, other);
  EXPECT_EQ(qbxXmlNodeSetAttribute(plain, X("xmlns"), X("urn:x")), 0);  // would move it into a namespace
  // Only a real URI is refused: an empty default declaration leaves the element without a
  // namespace. It then reads back as an empty string, not as null.
  EXPECT_EQ(qbxXmlNodeSetAttribute(plain, X("xmlns"), nullptr), 1);    // an empty default declaration
  EXPECT_EQ(S(qbxXmlNodeGetAttribute(plain, X("xmlns"))), "");
  EXPECT_EQ(qbxXmlNodeSetAttribute(plain, X("xml"), X("v")), 0);
  // Setting xml:id also registers the element under the value, so the lookup by id finds it at
  // once.
  EXPECT_EQ(qbxXmlNodeSetAttributeNS(plain, X("xml"), XML_XML_NAMESPACE, X("id"), X("one")), 1);
  EXPECT_EQ(qbxXmlDocGetElementById(d, X("one")), plain);
  // The value "one" is already taken by plain in this document, so the second registration is
  // refused. xml:lang has no such rule.
  EXPECT_EQ(qbxXmlNodeSetAttributeNS(other, X("xml"), XML_XML_NAMESPACE, X("id"), X("one")), 0);
  EXPECT_EQ(qbxXmlNodeSetAttributeNS(other, X("xml"), XML_XML_NAMESPACE, X("lang"), X("en")), 1);
  // With the xmlns prefix this creates a declaration for q; the namespace axis query at the end
  // confirms it.
  EXPECT_EQ(qbxXmlNodeSetAttributeNS(other, X("xmlns"), XML_XML_NAMESPACE, X("q"), X("urn:q")), 1);
  EXPECT_EQ(qbxXmlNodeSetAttributeNS(other, X("n"), X("urn:n"), X("k"), X("v&<")), 1);
  EXPECT_EQ(qbxXmlNodeSetAttribute(other, X("plain"), X("\"quoted\"")), 1);
  // Removing the attribute must also drop the id entry, or the lookup would still return the
  // element.
  EXPECT_EQ(qbxXmlNodeRemoveAttributeNS(plain, XML_XML_NAMESPACE, X("id")), 1);
  EXPECT_EQ(qbxXmlDocGetElementById(d, X("one")), nullptr);
  // n:k's namespace is declared for the dump; xmllint reads the values back.
  EXPECT_EQ(qbxXmlDocDeclareNamespace(d, other, X("n"), X("urn:n")), 1);
  xmlChar* text = nullptr;
  int len = 0;
  // The buffer is allocated by libxml2: it is copied by length into the file and then freed.
  xmlDocDumpMemory(d, &text, &len);
  std::string out = dir + "/built.xml";
  qbxtest::writeFile(out, std::string(reinterpret_cast<char*>(text), static_cast<size_t>(len)));
  xmlFree(text);
  EXPECT_EQ(nwxtest::run("xmllint --noout " + out + " 2>&1 && echo ok"), "ok\n");
  // The string function prints the value unescaped, so getting the same three characters back
  // shows that they were escaped in the dump.
  EXPECT_EQ(nwxtest::run("xmllint --xpath 'string(//*[local-name()=\"other\"]/@*[local-name()=\"k\"])' " + out), "v&<\n");
  EXPECT_EQ(nwxtest::run("xmllint --xpath 'string(//other/@xml:lang)' " + out), "en\n");
  EXPECT_EQ(nwxtest::run("xmllint --xpath 'string(//other/namespace::q)' " + out), "urn:q\n");
  qbxXmlDocRelease(d);
}

TEST_F(XmlNode, LookupsNavigationAndLists) {
  xmlNodePtr c = qbxXmlNodeHelperGetFirstChildElement(root);
  xmlNodePtr e = qbxXmlNodeHelperGetNextSiblingElement(c);
  // Neither c nor the document node declares p. The lookup climbs from c to the root, and from the
  // document it goes down to the root element.
  EXPECT_EQ(S(qbxXmlNodeLookupNamespaceURI(c, X("p"))), "urn:p");
  // A null prefix asks for the default namespace.
  EXPECT_EQ(S(qbxXmlNodeLookupNamespaceURI(c, nullptr)), "urn:d");
  EXPECT_EQ(qbxXmlNodeLookupNamespaceURI(c, X("nowhere")), nullptr);
  EXPECT_EQ(S(qbxXmlNodeLookupNamespaceURI(reinterpret_cast<xmlNodePtr>(doc), X("p"))), "urn:p");
  EXPECT_EQ(S(qbxXmlNodeLookupPrefix(e, X("urn:p"))), "p");
  EXPECT_EQ(qbxXmlNodeIsDefaultNamespace(c, X("urn:d")), 1);
  EXPECT_EQ(qbxXmlNodeIsDefaultNamespace(c, X("urn:p")), 0);
  EXPECT_EQ(qbxXmlNodeHelperLookupParentNode(c, X("urn:d"), X("r")), root);
  EXPECT_EQ(qbxXmlNodeHelperLookupParentNode(c, X("urn:d"), X("absent")), nullptr);
  // c has no attribute a; the value comes from its parent r.
  EXPECT_EQ(S(qbxXmlNodeHelperLookupAttributeValue(c, X("a"))), "1");
  // An element's own namespace is found even when nothing declares it.
  xmlDocPtr d = qbxXmlNewDoc();
  xmlNodePtr own = qbxXmlNewDocElementNS(d, X("o"), X("urn:own"), X("own"));
  qbxXmlDocAppendNode(d, own);
  EXPECT_EQ(S(qbxXmlNodeLookupNamespaceURI(own, X("o"))), "urn:own");
  xmlNodePtr plain = qbxXmlNewDocElement(d, X("plain"));
  xmlAddChild(own, plain);
  xmlAddChild(plain, qbxXmlNewDocElement(d, X("plain")));
  // A null name matches all elements, and the list includes the starting element: plain and the
  // plain nested in it give 2.
  QbxXmlNodeList* list = qbxXmlNodeGetElementsByTagName(plain, nullptr);
  ASSERT_EQ(qbxXmlNodeListGetCount(list), 2);
  EXPECT_EQ(qbxXmlNodeListGetItem(list, 0), plain);
  // The list is passed by address, and the variable is used again for the next query.
  qbxXmlNodeListRelease(&list);
  list = qbxXmlNodeGetElementsByTagNameNS(root, X("urn:d"), X("c"));
  EXPECT_EQ(std::to_string(qbxXmlNodeListGetCount(list)) + "\n", xpath("count(//*[local-name()=\"c\" and namespace-uri()=\"urn:d\"])"));
  qbxXmlNodeListRelease(&list);
  qbxXmlDocRelease(d);
  EXPECT_EQ(qbxXmlNodeGetChildCount(root), 4);
  // Index 2 counts text nodes too, unlike the element count below, which is 3 of the 4 children.
  EXPECT_EQ(S(qbxXmlNodeGetLocalName(qbxXmlNodeGetChildItem(root, 2))), "#text");
  EXPECT_EQ(qbxXmlNodeHelperGetChildElementCount(root), 3);
  EXPECT_EQ(qbxXmlNodeHelperGetChildElementByNameNS(root, X("urn:p"), X("e")), e);
  EXPECT_EQ(qbxXmlNodeIsAttached(e), 1);
  EXPECT_EQ(S(qbxXmlNodeGetPrefix(e)), "p");
  // The root's parent is the document itself, seen as a node.
  EXPECT_EQ(qbxXmlNodeGetParentNode(root), reinterpret_cast<xmlNodePtr>(doc));
}

TEST_F(XmlNode, AttributeNodesReplaceAndBecomeDeclarations) {
  xmlDocPtr d = qbxXmlNewDoc();
  xmlNodePtr el = qbxXmlNewDocElement(d, X("el"));
  qbxXmlDocAppendNode(d, el);
  qbxXmlNodeSetAttribute(el, X("k"), X("old"));
  xmlAttrPtr k = qbxXmlNewDocAttribute(d, X("k"));
  qbxXmlNodeSetNodeValue(reinterpret_cast<xmlNodePtr>(k), X("new"));
  // Success returns the node passed in, not the one it replaced; a refusal returns null. The old k
  // is gone, so the count stays at 1.
  EXPECT_EQ(qbxXmlNodeSetAttributeNode(el, reinterpret_cast<xmlNodePtr>(k)), reinterpret_cast<xmlNodePtr>(k));
  EXPECT_EQ(S(qbxXmlNodeGetAttribute(el, X("k"))), "new");
  EXPECT_EQ(qbxXmlNodeHelperGetAttributesCountWithoutNamespaceDeclaration(el), 1);
  EXPECT_EQ(qbxXmlNodeSetAttributeNode(el, reinterpret_cast<xmlNodePtr>(k)), nullptr);  // already has a parent
  // A prefixed declaration given as an attribute node.
  xmlAttrPtr decl = qbxXmlNewDocAttributeNS(d, X("xmlns"), XML_XML_NAMESPACE, X("q"));
  qbxXmlNodeSetNodeValue(reinterpret_cast<xmlNodePtr>(decl), X("urn:q"));
  EXPECT_EQ(qbxXmlNodeSetAttributeNodeNS(el, reinterpret_cast<xmlNodePtr>(decl)), reinterpret_cast<xmlNodePtr>(decl));
  EXPECT_EQ(S(qbxXmlNodeLookupNamespaceURI(el, X("q"))), "urn:q");
  // The lookup gives back the very node passed in, so decl now stands for the declaration on el.
  EXPECT_EQ(qbxXmlNodeGetAttributeNodeNS(el, XML_XML_NAMESPACE, X("q")), reinterpret_cast<xmlNodePtr>(decl));
  xmlAttrPtr noValue = qbxXmlNewDocAttributeNS(d, X("xmlns"), XML_XML_NAMESPACE, X("r"));
  // A declaration without a value is refused. The node then stays with the caller, who releases
  // it.
  EXPECT_EQ(qbxXmlNodeSetAttributeNodeNS(el, reinterpret_cast<xmlNodePtr>(noValue)), nullptr);
  qbxXmlNodeRelease(reinterpret_cast<xmlNodePtr>(noValue));
  // IDs: registered under the value, refused twice, removed.
  EXPECT_EQ(qbxXmlNodeSetIdAttribute(el, X("k"), 1), 1);
  // The id is the value of k, "new", not the name of the attribute.
  EXPECT_EQ(qbxXmlDocGetElementById(d, X("new")), el);
  EXPECT_EQ(qbxXmlNodeSetIdAttribute(el, X("k"), 1), 0);
  // A flag of 0 withdraws the id but leaves the attribute in place.
  EXPECT_EQ(qbxXmlNodeSetIdAttribute(el, X("k"), 0), 1);
  EXPECT_EQ(qbxXmlDocGetElementById(d, X("new")), nullptr);
  EXPECT_EQ(qbxXmlNodeSetIdAttribute(el, X("absent"), 1), 0);
  // k and decl are linked to el by now, so they are not released on their own.
  qbxXmlDocRelease(d);
}

}  // namespace
