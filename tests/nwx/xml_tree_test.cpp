// Tree editing, copies, searches, XPath and DTD validation, checked against
// libxml2's own dump and against xmllint on the same fixtures.
#include <libxml/tree.h>

#include <functional>
#include <string>

#include "QbxXmlNode.h"
#include "QbxXmlTree.h"
#include "xml_fixture.h"

namespace {

using namespace xmltest;

// Drives the tree calls on small documents and holds each result against something those calls did
// not produce: a libxml2 dump, a canonical form, an xmllint run, or a fixed expectation. A test
// builds or parses a document, edits or queries it, checks links and text, and then releases what
// it made. Nodes outside the tree, fragments and node lists go first and their document last,
// because they can still refer to it. One namespace-heavy text, kNsDoc, serves the clone, XPath
// and search tests, so a change to it shifts the expected counts and values in all of them.
class XmlTree : public XmlFixture {
 protected:
  // libxml2's dump of a node (independent of our serializer).
  static std::string dump(xmlNodePtr n) {
    xmlBufferPtr b = xmlBufferCreate();
    // Level 0 and format 0 add no indentation or line feeds, so the expected strings can be
    // compared exactly.
    xmlNodeDump(b, n->doc, n, 0, 0);
    // The text is copied here because xmlBufferContent returns memory owned by the buffer, which
    // is freed next.
    std::string s = S(xmlBufferContent(b));
    xmlBufferFree(b);
    return s;
  }
};

TEST_F(XmlTree, EditTable) {
  struct Case {
    const char* name;
    std::function<xmlNodePtr(xmlDocPtr, xmlNodePtr r, xmlNodePtr a, xmlNodePtr b)> edit;
    // True when the edit must return null. The root text is compared in either case, so a refusal
    // that still changed the tree would fail.
    bool refused;
    const char* root;  // the root element afterwards
  };
  auto el = [](xmlDocPtr d, const char* n) { return qbxXmlNewDocElement(d, X(n)); };
  // Gives three children of mixed kind, x, the text t and y, so a lost or reordered child shows up
  // in the dump as something other than <x/>t<y/>.
  auto frag3 = [&](xmlDocPtr d) {
    xmlNodePtr f = qbxXmlNewDocFragment(d);
    qbxXmlNodeAppendChild(f, el(d, "x"));
    qbxXmlNodeAppendChild(f, qbxXmlNewDocText(d, X("t")));
    qbxXmlNodeAppendChild(f, el(d, "y"));
    return f;
  };
  auto dtdFrag = [](xmlDocPtr d) {
    xmlNodePtr f = qbxXmlNewDocFragment(d);
    qbxXmlNodeAppendChild(f, qbxXmlNewDocDocumentType(d, X("r"), nullptr, nullptr, nullptr));
    return f;
  };
  // Nodes that an edit leaves outside the tree. The edits capture this list by reference, so it
  // must be declared before the table. Anything still linked under r must stay out of it, since
  // the document's release covers that.
  std::vector<xmlNodePtr> leftovers;
  const Case cases[] = {
      {"insert before", [&](xmlDocPtr d, xmlNodePtr r, xmlNodePtr, xmlNodePtr b) {
         return qbxXmlNodeInsertBeforeChild(r, el(d, "n"), b); }, false, "<r><a/><n/><b/></r>"},
      {"insert after", [&](xmlDocPtr d, xmlNodePtr r, xmlNodePtr a, xmlNodePtr) {
         return qbxXmlNodeInsertAfterChild(r, el(d, "n"), a); }, false, "<r><a/><n/><b/></r>"},
      {"prepend", [&](xmlDocPtr d, xmlNodePtr r, xmlNodePtr, xmlNodePtr) {
         return qbxXmlNodePrependChild(r, el(d, "n")); }, false, "<r><n/><a/><b/></r>"},
      {"append fragment in order", [&](xmlDocPtr d, xmlNodePtr r, xmlNodePtr, xmlNodePtr) {
         xmlNodePtr f = frag3(d);
         xmlNodePtr res = qbxXmlNodeAppendChild(r, f);
         // The call returns the fragment itself, not the first child it moved. The fragment ends
         // up empty and remains the test's to release.
         EXPECT_EQ(res, f);
         EXPECT_EQ(f->children, nullptr);
         EXPECT_EQ(qbxXmlNodeAppendChild(r, f), nullptr);  // empty now
         leftovers.push_back(f);
         return res; }, false, "<r><a/><b/><x/>t<y/></r>"},
      {"text beside text is not merged", [&](xmlDocPtr d, xmlNodePtr, xmlNodePtr a, xmlNodePtr) {
         // The dump reads 12 whether there are one or two text nodes, so only the child count can
         // show that they stayed separate. xmlAddChild from libxml2 would merge them.
         qbxXmlNodeAppendChild(a, qbxXmlNewDocText(d, X("1")));
         xmlNodePtr t = qbxXmlNodeAppendChild(a, qbxXmlNewDocText(d, X("2")));
         EXPECT_EQ(qbxXmlNodeGetChildCount(a), 2);
         return t; }, false, "<r><a>12</a><b/></r>"},
      {"add next sibling", [&](xmlDocPtr d, xmlNodePtr, xmlNodePtr a, xmlNodePtr) {
         return qbxXmlNodeAddNextSibling(a, qbxXmlNewDocComment(d, X("c"))); }, false, "<r><a/><!--c--><b/></r>"},
      {"add previous sibling", [&](xmlDocPtr d, xmlNodePtr, xmlNodePtr, xmlNodePtr b) {
         return qbxXmlNodeAddPreviousSibling(b, qbxXmlNewDocPI(d, X("pi"), X("x"))); }, false, "<r><a/><?pi x?><b/></r>"},
      {"replace by fragment", [&](xmlDocPtr d, xmlNodePtr r, xmlNodePtr a, xmlNodePtr) {
         xmlNodePtr f = frag3(d);
         // The new node comes before the old one in the arguments. The replaced child is detached
         // but not freed, so both a and the emptied fragment become leftovers.
         xmlNodePtr res = qbxXmlNodeReplaceChild(r, f, a);
         EXPECT_EQ(a->parent, nullptr);
         leftovers.push_back(a);
         leftovers.push_back(f);
         return res; }, false, "<r><x/>t<y/><b/></r>"},
      {"remove child", [&](xmlDocPtr, xmlNodePtr r, xmlNodePtr a, xmlNodePtr) {
         xmlNodePtr res = qbxXmlNodeRemoveChild(r, a);
         leftovers.push_back(a);
         return res; }, false, "<r><b/></r>"},
      {"remove all children", [&](xmlDocPtr, xmlNodePtr r, xmlNodePtr, xmlNodePtr) {
         return qbxXmlNodeRemoveAllChildren(r); }, false, "<r/>"},
      // Refusals leave the tree unchanged.
      {"insert under own descendant", [&](xmlDocPtr d, xmlNodePtr, xmlNodePtr, xmlNodePtr) {
         xmlNodePtr outer = el(d, "o");
         xmlNodePtr inner = el(d, "i");
         qbxXmlNodeAppendChild(outer, inner);
         // outer already holds inner, so linking it below inner would close a cycle. Append and
         // insert with a null reference must both refuse. Only outer is listed as a leftover,
         // because inner is still its child.
         xmlNodePtr res = qbxXmlNodeAppendChild(inner, outer);
         EXPECT_EQ(qbxXmlNodeInsertBeforeChild(inner, outer, nullptr), nullptr);
         leftovers.push_back(outer);
         return res; }, true, "<r><a/><b/></r>"},
      {"node under itself", [&](xmlDocPtr, xmlNodePtr, xmlNodePtr a, xmlNodePtr) {
         return qbxXmlNodeAppendChild(a, a); }, true, "<r><a/><b/></r>"},
      {"linked node", [&](xmlDocPtr, xmlNodePtr, xmlNodePtr a, xmlNodePtr b) {
         // b already has a parent. The append does not move it implicitly; a caller has to remove
         // it first.
         return qbxXmlNodeAppendChild(a, b); }, true, "<r><a/><b/></r>"},
      {"attribute as reference", [&](xmlDocPtr d, xmlNodePtr r, xmlNodePtr, xmlNodePtr) {
         qbxXmlNodeSetAttribute(r, X("k"), X("v"));
         // An attribute's parent is also r, yet it is not in r's child list, so a matching parent
         // is not enough to make it a valid reference.
         xmlNodePtr attr = qbxXmlNodeGetAttributeNode(r, X("k"));
         xmlNodePtr n = el(d, "n");
         leftovers.push_back(n);
         xmlNodePtr res = qbxXmlNodeInsertBeforeChild(r, n, attr);
         // Done after the attempt, with the result already saved, so that the dump shows r without
         // k.
         qbxXmlNodeRemoveAttribute(r, X("k"));
         return res; }, true, "<r><a/><b/></r>"},
      {"DTD into element", [&](xmlDocPtr d, xmlNodePtr r, xmlNodePtr, xmlNodePtr) {
         xmlNodePtr f = dtdFrag(d);
         // The same DTD node goes through three steps: taken out, which leaves an empty fragment
         // that cannot be appended; put back, which works; then offered to r inside the fragment,
         // which is refused. It ends under f, so releasing f is enough.
         xmlNodePtr dtd = f->children;
         qbxXmlNodeRemoveChild(f, dtd);
         EXPECT_EQ(qbxXmlNodeAppendChild(r, f), nullptr);  // empty fragment
         EXPECT_EQ(qbxXmlNodeAppendChild(f, dtd), dtd);    // a fragment takes it
         leftovers.push_back(f);
         return qbxXmlNodeAppendChild(r, f); }, true, "<r><a/><b/></r>"},
      {"remove DTD from element", [&](xmlDocPtr, xmlNodePtr r, xmlNodePtr a, xmlNodePtr) {
         return qbxXmlNodeRemoveChild(r, a->next->next); }, true, "<r><a/><b/></r>"},
      {"document as child", [&](xmlDocPtr d, xmlNodePtr r, xmlNodePtr, xmlNodePtr) {
         // The cast works because xmlDoc starts with the same common fields as xmlNode, including
         // the type, which is how the call can recognize a document.
         return qbxXmlNodeAppendChild(r, reinterpret_cast<xmlNodePtr>(d)); }, true, "<r><a/><b/></r>"},
      {"second root element", [&](xmlDocPtr d, xmlNodePtr r, xmlNodePtr, xmlNodePtr) {
         xmlNodePtr n = el(d, "n");
         leftovers.push_back(n);
         // A sibling of r would sit at document level, where only one element may stand, so n
         // stays unlinked and is released as a leftover.
         return qbxXmlNodeAddNextSibling(r, n); }, true, "<r><a/><b/></r>"},
      {"replace by fragment inside fragment", [&](xmlDocPtr d, xmlNodePtr, xmlNodePtr, xmlNodePtr) {
         xmlNodePtr outer = frag3(d);
         xmlNodePtr inner = frag3(d);
         leftovers.push_back(outer);
         leftovers.push_back(inner);
         // The same replacement under an element succeeds above; here the parent is itself a
         // fragment. Both fragments keep their children and are released whole.
         return qbxXmlNodeReplaceChild(outer, inner, outer->children); }, true, "<r><a/><b/></r>"},
  };
  for (const auto& c : cases) {
    xmlDocPtr d = parse("<r><a/><b/></r>");
    ASSERT_NE(d, nullptr);
    xmlNodePtr r = qbxXmlDocGetRootElement(d);
    // The parsed text has no white space between tags, so the first child is a and the next one is
    // b.
    xmlNodePtr res = c.edit(d, r, r->children, r->children->next);
    EXPECT_EQ(res == nullptr, c.refused) << c.name;
    EXPECT_EQ(dump(r), c.root) << c.name;
    // Released before the document, to which these nodes still point. The list is then emptied so
    // that the next case does not release them a second time.
    for (xmlNodePtr n : leftovers) qbxXmlNodeRelease(n);
    leftovers.clear();
    qbxXmlDocRelease(d);
  }
}

TEST_F(XmlTree, DtdFragmentReachesDocumentLevel) {
  xmlDocPtr d = qbxXmlNewDoc();
  xmlNodePtr f = qbxXmlNewDocFragment(d);
  xmlNodePtr dtd = qbxXmlNewDocDocumentType(d, X("r"), nullptr, nullptr, nullptr);
  ASSERT_EQ(qbxXmlNodeAppendChild(f, dtd), dtd);
  // The fragment is returned, as with elements, while the DTD itself moves: the document then
  // reports the same pointer, not a copy.
  ASSERT_EQ(qbxXmlDocAppendNode(d, f), f);
  EXPECT_EQ(qbxXmlDocGetDocumentTypeNode(d), dtd);
  xmlNodePtr root = qbxXmlNewDocElement(d, X("r"));
  ASSERT_NE(qbxXmlNodeAddNextSibling(dtd, root), nullptr);
  xmlNodePtr c = qbxXmlNewDocComment(d, X("after"));
  // A second element is refused at this level, but a comment may follow the root.
  EXPECT_EQ(qbxXmlNodeAddNextSibling(root, c), c);
  qbxXmlNodeRelease(f);
  qbxXmlDocRelease(d);
}

TEST_F(XmlTree, RemoveAllChildrenKeepsHeldNodes) {
  xmlDocPtr d = parse("<r><a/><b/></r>");
  xmlNodePtr r = qbxXmlDocGetRootElement(d);
  xmlNodePtr a = r->children;
  // The pointer serves only as a non-null mark in slot 0; it is never followed.
  qbxXmlNodeSetUserData(a, 0, this);
  // Answers 0 for a marked node and 1 for any other. Thus a, still held, must survive the removal,
  // while b carries no mark. After the call a is unlinked but its name can still be read.
  qbxXmlDocUserDataCallback(d, [](xmlNodePtr n) { return qbxXmlNodeGetUserData(n, 0) ? 0 : 1; });
  EXPECT_EQ(qbxXmlNodeRemoveAllChildren(r), r);
  EXPECT_EQ(r->children, nullptr);
  EXPECT_EQ(a->parent, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(a->name), "a");
  // Clearing the mark makes the callback answer 1 for a, so nothing reports it as held when it is
  // released.
  qbxXmlNodeSetUserData(a, 0, nullptr);
  qbxXmlNodeRelease(a);
  qbxXmlDocRelease(d);
}

// Five elements share the local name e, each in a different namespace: urn:a, urn:b, none, urn:a2
// and urn:d. A search that ignored namespaces would find five where one is expected. The prefix a
// is bound twice, to urn:a and further in to urn:a2, so matching by prefix instead of URI also
// gives a wrong count.
const char* const kNsDoc =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE r [<!ATTLIST e id ID #IMPLIED>]>\n"
    "<r xmlns=\"urn:d\" xmlns:a=\"urn:a\" xmlns:b=\"urn:b\">"
    "<a:e id=\"i1\" a:k=\"1\" b:k=\"2\"><b:e id=\"i2\">text<x/></b:e><!--c--><?p d?></a:e>"
    "<e xmlns=\"\" id=\"i3\"><a:e xmlns:a=\"urn:a2\"/><![CDATA[<&>]]></e>"
    "<e id=\"i4\"/></r>";

TEST_F(XmlTree, CloneAndImportAreCanonicallyEqual) {
  xmlDocPtr src = parse(kNsDoc);
  ASSERT_NE(src, nullptr);
  std::string want = c14n(kNsDoc);
  // Without this check, two empty results would compare as equal and prove nothing.
  ASSERT_FALSE(want.empty());

  xmlDocPtr copy = qbxXmlDocClone(src);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(c14n(write(reinterpret_cast<xmlNodePtr>(copy))), want);
  EXPECT_NE(qbxXmlDocGetDocumentTypeNode(copy), nullptr);
  xmlNodePtr byId = qbxXmlDocGetElementById(copy, X("i2"));
  ASSERT_NE(byId, nullptr);
  // The ID lookup must lead to the copy's own node, not back to the one in src.
  EXPECT_EQ(byId->doc, copy);

  // Import into another document: the same canonical form; IDs are not registered.
  xmlDocPtr other = qbxXmlNewDoc();
  xmlNodePtr imported = qbxXmlDocImportNode(other, qbxXmlDocGetRootElement(src), 1);
  ASSERT_NE(imported, nullptr);
  ASSERT_EQ(qbxXmlDocAppendNode(other, imported), imported);
  qbxXmlWriterSetOmitXmlDeclaration(writer, 1);
  std::string rootOnly = c14n(write(qbxXmlDocGetRootElement(src)));
  EXPECT_EQ(c14n(write(imported)), rootOnly);
  EXPECT_EQ(qbxXmlDocGetElementById(other, X("i2")), nullptr);
  // Imported namespaces are records of the target's table.
  EXPECT_EQ(imported->ns, _qbxXmlDocNSTableLookup(other, nullptr, X("urn:d")));

  // Shallow copies carry attributes and declarations, no children.
  xmlNodePtr shallow = qbxXmlNodeClone(qbxXmlDocGetRootElement(src)->children, 0);
  EXPECT_EQ(shallow->children, nullptr);
  EXPECT_EQ(S(qbxXmlNodeGetAttributeNS(shallow, X("urn:b"), X("k"))), "2");
  EXPECT_EQ(shallow->ns, qbxXmlDocGetRootElement(src)->children->ns);  // same record inside the document
  qbxXmlNodeRelease(shallow);
  // A document node and a DTD cannot be imported; both give null.
  EXPECT_EQ(qbxXmlDocImportNode(other, reinterpret_cast<xmlNodePtr>(src), 1), nullptr);
  EXPECT_EQ(qbxXmlDocImportNode(other, reinterpret_cast<xmlNodePtr>(src->intSubset), 1), nullptr);
  qbxXmlWriterSetOmitXmlDeclaration(writer, 0);
  qbxXmlDocRelease(other);
  qbxXmlDocRelease(copy);
  // The copy stays intact after its source is gone.
  copy = qbxXmlDocClone(src);
  // If the copy borrowed names, namespace records or text from src, the write below would read
  // freed memory.
  qbxXmlDocRelease(src);
  EXPECT_EQ(c14n(write(reinterpret_cast<xmlNodePtr>(copy))), want);
  qbxXmlDocRelease(copy);
}

TEST_F(XmlTree, XPathCountsEqualXmllint) {
  xmlDocPtr d = parse(kNsDoc);
  ASSERT_NE(d, nullptr);
  std::string path = file("ns.xml", kNsDoc);
  const xmlChar* pairs[] = {X("d"), X("urn:d"), X("a"), X("urn:a"), X("b"), X("urn:b"), X("a2"), X("urn:a2")};
  // The number counts pairs, not strings: the array holds eight entries, each prefix followed by
  // its URI.
  QbxXmlXpathNSResolver resolver{pairs, 4};
  struct Case {
    // In XPath 1.0 an unprefixed name means no namespace, so //e selects only the element with id
    // i3, and the elements under the default namespace need d:e.
    const char* ours;
    const char* reference;  // the same selection for xmllint, which binds no prefixes
  } cases[] = {
      {"//a:e", "//*[local-name()='e' and namespace-uri()='urn:a']"},
      {"//d:e", "//*[local-name()='e' and namespace-uri()='urn:d']"},
      {"//e", "//*[local-name()='e' and namespace-uri()='']"},
      {"//a2:e", "//*[namespace-uri()='urn:a2']"},
      {"//@a:k | //@b:k", "//@*[local-name()='k']"},
      {"//node()", "//node()"},
      {"//namespace::*", "//namespace::*"},
      {"/d:r/*[@id]", "/*/*[@id]"},
      {"//comment() | //processing-instruction()", "//comment() | //processing-instruction()"},
  };
  for (const auto& c : cases) {
    // Starts at a value that is not success, so a call that never sets the code fails the check
    // below.
    int code = -1;
    QbxXmlNodeList* list = qbxXmlDocSelectByXPath(d, nullptr, X(c.ours), &resolver, &code);
    ASSERT_NE(list, nullptr) << c.ours;
    EXPECT_EQ(code, 0);
    // The reference expressions contain single quotes, so the shell argument is wrapped in double
    // quotes.
    std::string ref = nwxtest::run(std::string("xmllint --nonet --xpath \"count(") + c.reference + ")\" '" + path + "'");
    EXPECT_EQ(std::to_string(qbxXmlNodeListGetCount(list)) + "\n", ref) << c.ours;
    qbxXmlNodeListRelease(&list);
  }
  qbxXmlDocRelease(d);
}

TEST_F(XmlTree, XPathResultsAndCodes) {
  xmlDocPtr d = parse(kNsDoc);
  int code = -1;
  // Unbound prefix, number result, syntax error.
  EXPECT_EQ(qbxXmlDocSelectByXPath(d, nullptr, X("//zz:e"), nullptr, &code), nullptr);
  EXPECT_EQ(code, 1);
  // The expression evaluates, but to a number, so there is no list and still no error. Callers
  // need the code to tell this null from a failure.
  EXPECT_EQ(qbxXmlDocSelectByXPath(d, nullptr, X("count(//*)"), nullptr, &code), nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(qbxXmlDocSelectByXPath(d, nullptr, X("//e[@"), nullptr, &code), nullptr);
  EXPECT_EQ(code, 2);
  // "/" is the document node alone, which is dropped.
  QbxXmlNodeList* list = qbxXmlDocSelectByXPath(d, nullptr, X("/"), nullptr, &code);
  // An empty selection is a list with no items, not null.
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(qbxXmlNodeListGetCount(list), 0);
  qbxXmlNodeListRelease(&list);
  // Without resolver, prefixes the document interned resolve.
  list = qbxXmlDocSelectByXPath(d, nullptr, X("//b:e"), nullptr, &code);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(qbxXmlNodeListGetCount(list), 1);
  qbxXmlNodeListRelease(&list);
  // The later of two pairs for one prefix wins.
  const xmlChar* pairs[] = {X("p"), X("urn:a"), X("p"), X("urn:b")};
  QbxXmlXpathNSResolver resolver{pairs, 2};
  list = qbxXmlDocSelectByXPath(d, nullptr, X("//p:e"), &resolver, &code);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(qbxXmlNodeListGetCount(list), 1);
  // The count is 1 for urn:a as well as for urn:b, so only the namespace of the item found shows
  // which pair won.
  EXPECT_EQ(S(qbxXmlNodeListGetItem(list, 0)->ns->href), "urn:b");
  qbxXmlNodeListRelease(&list);
  // Namespace nodes become declaration attributes: the same node twice for
  // one declaration, a free-standing one for an inherited binding.
  xmlNodePtr root = qbxXmlDocGetRootElement(d);
  list = qbxXmlDocSelectByXPath(d, root, X("namespace::b"), nullptr, &code);
  QbxXmlNodeList* again = qbxXmlDocSelectByXPath(d, root, X("namespace::b"), nullptr, &code);
  ASSERT_EQ(qbxXmlNodeListGetCount(list), 1);
  xmlNodePtr attr = qbxXmlNodeListGetItem(list, 0);
  // Two separate queries return the same attribute pointer, and its parent is root, because b is
  // declared there.
  EXPECT_EQ(attr, qbxXmlNodeListGetItem(again, 0));
  EXPECT_EQ(attr->type, XML_ATTRIBUTE_NODE);
  EXPECT_EQ(attr->parent, root);
  EXPECT_EQ(S(qbxXmlNodeGetNodeValue(attr)), "urn:b");
  qbxXmlNodeListRelease(&list);
  qbxXmlNodeListRelease(&again);
  // This child declares nothing itself and inherits b from root, so the resulting attribute has no
  // parent but carries the same URI.
  list = qbxXmlDocSelectByXPath(d, root->children, X("namespace::b"), nullptr, &code);
  ASSERT_EQ(qbxXmlNodeListGetCount(list), 1);
  EXPECT_EQ(qbxXmlNodeListGetItem(list, 0)->parent, nullptr);
  EXPECT_EQ(S(qbxXmlNodeGetNodeValue(qbxXmlNodeListGetItem(list, 0))), "urn:b");
  qbxXmlNodeListRelease(&list);
  qbxXmlDocRelease(d);
}

TEST_F(XmlTree, SearchesOnDocuments) {
  xmlDocPtr d = parse(kNsDoc);
  QbxXmlNodeList* list = qbxXmlDocGetElementsByTagNameNS(d, X("urn:a"), X("e"));
  ASSERT_NE(list, nullptr);
  // The inner a:e is bound to urn:a2 and is not counted, which shows that the match goes by URI
  // and not by prefix.
  EXPECT_EQ(qbxXmlNodeListGetCount(list), 1);
  qbxXmlNodeListRelease(&list);
  EXPECT_EQ(S(qbxXmlDocGetElementById(d, X("i3"))->name), "e");
  EXPECT_EQ(qbxXmlDocGetElementById(d, X("none")), nullptr);
  xmlDocPtr empty = qbxXmlNewDoc();
  // A document without a root element gives null here, not an empty list.
  EXPECT_EQ(qbxXmlDocGetElementsByTagName(empty, X("e")), nullptr);
  qbxXmlDocRelease(empty);
  qbxXmlDocRelease(d);
}

TEST_F(XmlTree, DtdVerdictsEqualXmllint) {
  const char* dtd = "<!DOCTYPE r [<!ELEMENT r (a, b*)><!ELEMENT a (#PCDATA)><!ELEMENT b EMPTY>"
                    "<!ATTLIST b n CDATA #REQUIRED>]>";
  // The first and last bodies are valid: b* allows no b at all, and #PCDATA allows an empty a. The
  // others lack the a, lack the required n, or put an element inside a.
  const char* bodies[] = {"<r><a>x</a><b n='1'/><b n='2'/></r>", "<r><b n='1'/></r>", "<r><a>x</a><b/></r>",
                          "<r><a><b n='1'/></a></r>", "<r><a/></r>"};
  for (const char* body : bodies) {
    std::string text = std::string(dtd) + body;
    xmlDocPtr d = parse(text);
    ASSERT_NE(d, nullptr) << body;
    std::string path = file("v.xml", text);
    // The output is discarded and the exit status echoed, so the captured text is 0 and a line
    // feed exactly when xmllint accepts the document.
    std::string ref = nwxtest::run("xmllint --nonet --valid --noout '" + path + "' >/dev/null 2>&1; echo $?");
    int messages = 0;
    // The callback gets the address of messages as its user pointer and counts calls. An invalid
    // document must report at least one message and a valid one none.
    int ours = qbxXmlDocDTDValidate(d, [](void* u, int, int, const char*) { ++*static_cast<int*>(u); }, &messages);
    EXPECT_EQ(ours, ref == "0\n" ? 1 : 0) << body;
    EXPECT_EQ(messages > 0, ours == 0) << body;
    // One element: the root's own content model holds here, the error is inside a.
    if (std::string(body) == "<r><a><b n='1'/></a></r>") {
      // The root holds a single a, which fits (a, b*), so it passes alone. Its child a holds a b
      // where only text is allowed, so checking that element gives 0.
      EXPECT_EQ(qbxXmlDocDTDValidateOneElement(d, qbxXmlDocGetRootElement(d), nullptr, nullptr), 1);
      EXPECT_EQ(qbxXmlDocDTDValidateOneElement(d, qbxXmlDocGetRootElement(d)->children, nullptr, nullptr), 0);
    }
    qbxXmlDocRelease(d);
  }
}

}  // namespace
