// XML document model: the interned namespace table, document creation and
// the document rules, node creation, user data and the release walk, node
// lists; documents built here are dumped by libxml2 and read by xmllint.
#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <string>

#include "QbxXmlChar.h"
#include "QbxXmlDomApi.h"
#include "QbxXmlLib.h"
#include "nwx_test_util.h"
#include "support.h"

namespace {

// A plain cast, so a null prefix stays null and can be passed through for the default namespace.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
// The table under test expects this one URI with both the xml and the xmlns prefix, as the cases
// below show.
const xmlChar* kXmlNs = XML_XML_NAMESPACE;

// Gives each test an initialised library and an empty document of its own. Nodes that a test
// leaves outside the tree are not reached by the document release, so the test has to release them
// itself.
class XmlDom : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    doc = qbxXmlNewDoc();
    ASSERT_NE(doc, nullptr);
  }
  void TearDown() override {
    // The document goes first, while the library that made it is still initialised.
    qbxXmlDocRelease(doc);
    qbxXmlLibTerminate();
  }
  std::string dump() {
    xmlChar* text = nullptr;
    int n = 0;
    // The dump is allocated by libxml2 and belongs to the caller, hence the copy into a string
    // followed by xmlFree.
    xmlDocDumpMemory(doc, &text, &n);
    std::string s(reinterpret_cast<char*>(text), static_cast<size_t>(n));
    xmlFree(text);
    return s;
  }
  xmlDocPtr doc = nullptr;
};

TEST_F(XmlDom, NamespaceTableInternsAndRefuses) {
  xmlNsPtr a = _qbxXmlDocNSTableLookup(doc, X("p"), X("urn:a"));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(_qbxXmlDocNSTableLookup(doc, X("p"), X("urn:a")), a);
  // The key is prefix and URI together: the same URI without a prefix gets a record of its own,
  // which brings the count below to two.
  EXPECT_NE(_qbxXmlDocNSTableLookup(doc, nullptr, X("urn:a")), a);
  auto* p = static_cast<QbxXmlDocPrivate*>(doc->_private);
  EXPECT_EQ(p->nsCount, 2);
  // Three pairs map to fixed records shared by all documents: the empty default namespace, xml and
  // xmlns. An empty URI with a prefix, the xml URI under another prefix, and the xml prefix with
  // another URI give null.
  struct Case {
    const char* prefix;
    const xmlChar* uri;
    xmlNsPtr want;
  } cases[] = {{nullptr, X(""), xmlns_unset}, {"p", X(""), nullptr},  {"xml", kXmlNs, xml},
               {"xmlns", kXmlNs, xmlns},       {"q", kXmlNs, nullptr}, {"xml", X("urn:other"), nullptr}};
  for (const auto& c : cases) EXPECT_EQ(_qbxXmlDocNSTableLookup(doc, X(c.prefix), c.uri), c.want) << (c.prefix ? c.prefix : "-");
  // Neither the fixed records nor the refusals add an entry to the table.
  EXPECT_EQ(p->nsCount, 2);
  // Two elements of one namespace share the record; none carries a declaration.
  xmlNodePtr e1 = qbxXmlNewDocElementNS(doc, X("p"), X("urn:a"), X("one"));
  xmlNodePtr e2 = qbxXmlNewDocElementNS(doc, X("p"), X("urn:a"), X("two"));
  EXPECT_EQ(e1->ns, a);
  EXPECT_EQ(e2->ns, a);
  // Since the element carries no declaration, its namespace has to be declared separately before a
  // dump can be read back by a namespace-aware parser.
  EXPECT_EQ(e1->nsDef, nullptr);
  // Stricter than the table: the xml pair and the empty default namespace are found by a lookup,
  // yet no element can be created with them.
  EXPECT_EQ(qbxXmlNewDocElementNS(doc, X("xml"), kXmlNs, X("x")), nullptr);
  EXPECT_EQ(qbxXmlNewDocElementNS(doc, nullptr, X(""), X("x")), nullptr);
  qbxXmlNodeRelease(e1);
  qbxXmlNodeRelease(e2);
  EXPECT_EQ(qbxXmlNewDocNS(X("xml"), kXmlNs, X("r")), nullptr);  // and nothing leaks
}

TEST_F(XmlDom, DeclarationsFollowTheCompatibilityRule) {
  xmlNodePtr plain = qbxXmlNewDocElement(doc, X("plain"));
  xmlNodePtr inNs = qbxXmlNewDocElementNS(doc, X("p"), X("urn:a"), X("r"));
  // The order of the cases matters, because they act on the same two elements. The first declares
  // q on plain, and only for that reason is the second, q with another URI, refused.
  struct Case {
    xmlNodePtr element;
    const char* prefix;
    const char* uri;
    int result;
  } cases[] = {
      {plain, "q", "urn:q", 1},  {plain, "q", "urn:other", 0},  // prefix already declared
      {plain, nullptr, "urn:d", 0},                              // would move the element into a namespace
      {plain, nullptr, "", 1},                                   // the empty default namespace
      {inNs, "p", "urn:b", 0},                                   // the element's own prefix, another URI
      {inNs, "p", "urn:a", 1},   {inNs, "xml", "urn:x", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qbxXmlDocDeclareNamespace(doc, c.element, X(c.prefix), X(c.uri)), c.result)
        << (c.prefix ? c.prefix : "-") << " " << c.uri;
  // A null URI is refused, unlike the empty string, which the fourth case above accepts for the
  // default namespace.
  EXPECT_EQ(qbxXmlDocDeclareNamespace(doc, plain, X("z"), nullptr), 0);
  // The element can be dumped properly because the case with p and urn:a has already put the
  // declaration on it.
  ASSERT_EQ(qbxXmlDocAppendNode(doc, inNs), inNs);
  xmlAddChild(inNs, plain);
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/d.xml", dump());
  // The word ok is printed only on a zero exit status, and stderr is merged in, so a mere warning
  // also breaks the comparison.
  EXPECT_EQ(nwxtest::run("xmllint --noout " + dir + "/d.xml 2>&1 && echo ok"), "ok\n");
  EXPECT_EQ(nwxtest::run("xmllint --xpath 'namespace-uri(/*)' " + dir + "/d.xml"), "urn:a\n");
  EXPECT_EQ(nwxtest::run("xmllint --xpath 'count(//*[local-name()=\"plain\" and namespace-uri()=\"\"])' " + dir + "/d.xml"), "1\n");
}

TEST_F(XmlDom, DocumentRules) {
  xmlNodePtr root = qbxXmlNewDocElement(doc, X("root"));
  ASSERT_EQ(qbxXmlDocAppendNode(doc, root), root);
  xmlNodePtr second = qbxXmlNewDocElement(doc, X("second"));
  // A document takes one element at most. The refused node is not consumed and is released at the
  // end of the test.
  EXPECT_EQ(qbxXmlDocAppendNode(doc, second), nullptr);
  xmlNodePtr comment = qbxXmlNewDocComment(doc, X("after"));
  EXPECT_EQ(qbxXmlDocAppendNode(doc, comment), comment);
  xmlNodePtr dtd = qbxXmlNewDocDocumentType(doc, X("root"), nullptr, X("r.dtd"), nullptr);
  ASSERT_NE(dtd, nullptr);
  EXPECT_EQ(qbxXmlDocAppendNode(doc, dtd), nullptr);  // would follow the element
  EXPECT_EQ(qbxXmlDocInsertBeforeNode(doc, dtd, root), dtd);
  EXPECT_EQ(qbxXmlDocGetDocumentTypeNode(doc), dtd);
  // The number is the DOM code for a document type node; libxml2's own type value for a DTD is a
  // different one.
  EXPECT_EQ(qbxXmlNodeGetNodeType(dtd), 10);
  // An element before the document type node, or prepended: refused.
  EXPECT_EQ(qbxXmlDocRemoveNode(doc, root), root);
  // The root was just unlinked, not freed, so the same node can be tried in several places. Both
  // refused attempts leave it free for the insertion after the DTD that succeeds.
  EXPECT_EQ(qbxXmlDocInsertBeforeNode(doc, root, dtd), nullptr);
  EXPECT_EQ(qbxXmlDocPrependNode(doc, root), nullptr);
  EXPECT_EQ(qbxXmlDocInsertAfterNode(doc, root, dtd), root);
  // A top-level text node cannot be removed through the document; the DTD can.
  xmlNodePtr text = qbxXmlNewDocText(doc, X("t"));
  // Goes through libxml2 directly, past the document rules, to get a text node at the top level at
  // all.
  xmlAddChild(reinterpret_cast<xmlNodePtr>(doc), text);
  EXPECT_EQ(qbxXmlDocRemoveNode(doc, text), nullptr);
  // As the document refuses to let the text go, it is detached with the libxml2 call before its
  // release.
  xmlUnlinkNode(text);
  qbxXmlNodeRelease(text);
  EXPECT_EQ(qbxXmlDocRemoveNode(doc, dtd), dtd);
  EXPECT_EQ(qbxXmlDocGetDocumentTypeNode(doc), nullptr);
  qbxXmlNodeRelease(dtd);
  // Never became part of the document, so the fixture's release would not reach it.
  qbxXmlNodeRelease(second);
  EXPECT_EQ(qbxXmlDocGetFirstNode(doc), root);
  EXPECT_EQ(qbxXmlDocGetLastNode(doc), comment);
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/d.xml", dump());
  EXPECT_EQ(nwxtest::run("xmllint --noout " + dir + "/d.xml 2>&1 && echo ok"), "ok\n");
}

TEST_F(XmlDom, FragmentsAtDocumentLevel) {
  xmlNodePtr frag = qbxXmlNewDocFragment(doc);
  // The last argument is the internal subset. It declares r as empty, which gives the validating
  // run further down something to check.
  xmlNodePtr dtd = qbxXmlNewDocDocumentType(doc, X("r"), nullptr, nullptr, X("<!ELEMENT r EMPTY>"));
  ASSERT_NE(dtd, nullptr);
  xmlNodePtr r = qbxXmlNewDocElement(doc, X("r"));
  xmlAddChild(frag, dtd);
  xmlAddChild(frag, r);
  // The fragment's children move into the document in their order, DTD before element, and the
  // call returns the emptied fragment, which the test still has to release.
  EXPECT_EQ(qbxXmlDocAppendNode(doc, frag), frag);
  EXPECT_EQ(frag->children, nullptr);
  EXPECT_EQ(qbxXmlDocGetDocumentTypeNode(doc), dtd);
  EXPECT_EQ(qbxXmlDocGetRootElement(doc), r);
  EXPECT_EQ(qbxXmlDocAppendNode(doc, frag), nullptr);  // empty fragment
  qbxXmlNodeRelease(frag);
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/d.xml", dump());
  // Validation can pass only if the internal subset was written to the dump and r is really empty.
  EXPECT_EQ(nwxtest::run("xmllint --valid --noout " + dir + "/d.xml 2>&1 && echo ok"), "ok\n");
  // An element followed by a document type node is refused as a whole.
  xmlDocPtr other = qbxXmlNewDoc();
  xmlNodePtr f2 = qbxXmlNewDocFragment(other);
  xmlAddChild(f2, qbxXmlNewDocElement(other, X("e")));
  xmlAddChild(f2, qbxXmlNewDocDocumentType(other, X("e"), nullptr, nullptr, nullptr));
  // A fresh document is used so that the refusal can come only from the order inside the fragment.
  // The element alone would have fitted, yet it is not inserted either.
  EXPECT_EQ(qbxXmlDocAppendNode(other, f2), nullptr);
  EXPECT_EQ(qbxXmlDocGetFirstNode(other), nullptr);
  qbxXmlNodeRelease(f2);
  qbxXmlDocRelease(other);
}

TEST_F(XmlDom, DocumentPropertiesAndAliases) {
  EXPECT_EQ(qbxXmlDocGetNextAlias(doc), 1);
  EXPECT_EQ(qbxXmlDocGetNextAlias(doc), 2);
  EXPECT_EQ(qbxXmlDocGetNextAlias(doc), 3);
  qbxXmlDocResetAlias(doc);
  EXPECT_EQ(qbxXmlDocGetNextAlias(doc), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(qbxXmlDocGetEncoding(doc)), "UTF-8");
  // An unknown name is refused, while null is accepted below and clears the encoding.
  EXPECT_EQ(qbxXmlDocSetEncoding(doc, X("NO-SUCH")), 0);
  EXPECT_EQ(qbxXmlDocSetEncoding(doc, X("ISO-8859-1")), 1);
  EXPECT_EQ(qbxXmlDocSetEncoding(doc, nullptr), 1);
  EXPECT_EQ(qbxXmlDocGetEncoding(doc), nullptr);
  qbxXmlDocSetVersion(doc, X("1.1"));
  EXPECT_STREQ(reinterpret_cast<const char*>(qbxXmlDocGetVersion(doc)), "1.1");
  qbxXmlDocSetStandalone(doc, -1);
  EXPECT_EQ(qbxXmlDocGetStandalone(doc), -1);
  // Only its address is used, as a value to find again in slot 0; the variable itself is never
  // read.
  int marker;
  qbxXmlDocSetUserData(doc, 0, &marker);
  qbxXmlDocSetUserData(doc, 1, nullptr);
  EXPECT_EQ(qbxXmlDocGetUserData(doc, 0), &marker);
  EXPECT_EQ(qbxXmlDocGetUserData(doc, 1), nullptr);
  xmlNodePtr e = qbxXmlNewDocElementNS(doc, X("a"), X("urn:a"), X("old"));
  EXPECT_EQ(qbxXmlDocRenameNode(doc, e, X("b"), X("urn:b"), X("new")), e);
  EXPECT_STREQ(reinterpret_cast<const char*>(e->ns->href), "urn:b");
  // A refused rename leaves the element usable: the next call renames it again and, given no URI,
  // takes it out of its namespace.
  EXPECT_EQ(qbxXmlDocRenameNode(doc, e, X("x"), kXmlNs, X("n")), nullptr);
  EXPECT_EQ(qbxXmlDocRenameNode(doc, e, nullptr, nullptr, X("plain")), e);
  EXPECT_EQ(e->ns, nullptr);
  qbxXmlNodeRelease(e);
  xmlAttrPtr lang = qbxXmlNewDocAttributeNS(doc, X("xml"), kXmlNs, X("lang"));
  EXPECT_EQ(lang->ns, xml);
  // With the xml prefix lang is accepted and this name is not; a plain attribute called xml is
  // refused as well.
  EXPECT_EQ(qbxXmlNewDocAttributeNS(doc, X("xml"), kXmlNs, X("other")), nullptr);
  EXPECT_EQ(qbxXmlNewDocAttribute(doc, X("xml")), nullptr);
  xmlAttrPtr decl = qbxXmlNewDocAttributeNS(doc, X("xmlns"), kXmlNs, X("p"));
  EXPECT_EQ(decl->ns, xmlns);
  QbxXmlNodeList* list = qbxXmlNodeListCreate(2);
  qbxXmlNodeListSetItem(list, 0, reinterpret_cast<xmlNodePtr>(decl));  // free-standing: the list frees it
  // The count is the size given at creation, not the number of slots filled: one item was set and
  // the answer is still 2.
  EXPECT_EQ(qbxXmlNodeListGetCount(list), 2);
  EXPECT_EQ(qbxXmlNodeListGetItem(list, 0), reinterpret_cast<xmlNodePtr>(decl));
  EXPECT_EQ(qbxXmlNodeListGetItem(list, 5), nullptr);
  // Takes the address of the pointer so that it can set it to null and leave no dangling list
  // behind.
  qbxXmlNodeListRelease(&list);
  EXPECT_EQ(list, nullptr);
  qbxXmlNodeRelease(reinterpret_cast<xmlNodePtr>(lang));
  xmlNodePtr pi = qbxXmlNewDocPI(doc, X("target"), X("data"));
  xmlNodePtr cdata = qbxXmlNewDocCData(doc, nullptr);
  // The reference may be given with its ampersand and semicolon; they are stripped, so the stored
  // name is amp.
  xmlNodePtr ref = qbxXmlNewDocEntityRef(doc, X("&amp;"));
  EXPECT_EQ(qbxXmlNodeGetNodeType(pi), 7);
  EXPECT_EQ(qbxXmlNodeGetNodeType(cdata), 4);
  EXPECT_EQ(qbxXmlNodeGetNodeType(ref), 5);
  EXPECT_STREQ(reinterpret_cast<const char*>(ref->name), "amp");
  for (xmlNodePtr n : {pi, cdata, ref}) qbxXmlNodeRelease(n);
}

// The callback receives nothing but the node, so the one to keep has to be a global.
xmlNodePtr g_keep;
// Zero means the node is still held and must survive; any other value lets the walk free it. With
// g_keep null every node may go.
int keepOne(xmlNodePtr n) { return n != g_keep; }

TEST_F(XmlDom, ReleaseWalkKeepsHeldNodesAndFreesCells) {
  xmlNodePtr root = qbxXmlNewDocElement(doc, X("root"));
  qbxXmlDocAppendNode(doc, root);
  xmlNodePtr a = qbxXmlNewDocElement(doc, X("a"));
  xmlNodePtr b = qbxXmlNewDocElement(doc, X("b"));
  xmlAddChild(root, a);
  xmlAddChild(a, b);
  int wa, wb;
  qbxXmlNodeSetUserData(a, 0, &wa);
  qbxXmlNodeSetUserData(b, 0, &wb);
  EXPECT_EQ(qbxXmlNodeGetUserData(b, 0), &wb);
  EXPECT_EQ(qbxXmlNodeGetUserData(b, 1), nullptr);
  qbxXmlDocUserDataCallback(doc, keepOne);
  g_keep = b;
  // Releasing a: b is still held, so it is unlinked and survives.
  qbxXmlNodeRelease(a);
  // The released a was unlinked from the root, and b lost its parent but kept its user data.
  EXPECT_EQ(root->children, nullptr);
  EXPECT_EQ(b->parent, nullptr);
  EXPECT_EQ(qbxXmlNodeGetUserData(b, 0), &wb);
  // Drops the hold. b now stands outside the tree, so it has to be released here and not by the
  // fixture.
  g_keep = nullptr;
  qbxXmlNodeRelease(b);
  // A document release frees every cell without asking the callback.
  xmlNodePtr c = qbxXmlNewDocElement(doc, X("c"));
  xmlAddChild(root, c);
  qbxXmlNodeSetUserData(c, 0, &wa);
  // The release meant here happens in TearDown, with c still marked as held. By then wa is out of
  // scope, so the walk may free the cell but must not follow the pointer in it.
  g_keep = c;
}

}  // namespace
