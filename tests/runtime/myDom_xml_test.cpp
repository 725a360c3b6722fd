// DOM selection by tag and path, XML loading (roots, parents, malformed and
// hostile input, localized strings) and writing, with a load/write round trip
// checked under xmllint's canonical form.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "ioTestSupport.h"
#include "myCharset.h"
#include "myDom.h"
#include "myLocalStr.h"
#include "mySax.h"
#include "qbxlib.h"
#include "support.h"

namespace {

// Allocations minus frees gives the records still alive. The counts are added up under the pool's
// name, so pools that share a name are compared as one total.
std::map<std::string, int> livePools() {
  std::map<std::string, int> m;
  for (AllocPool* p = my_allocPools(); p; p = p->next) m[p->name] += p->allocCount - p->freeCount;
  return m;
}

// Gives each test a fresh document and compares pool counts around it. The baseline is read after
// the library start-up and before the document is created, so the document and all that hangs from
// it must be gone again by the end of TearDown.
class DomXml : public testing::Test {
 protected:
  void SetUp() override {
    qbxtest::startText();
    qbxtest::captureStderr([] { qbxlib_init(1), mycodesetname(); });
    before_ = livePools();
    doc_ = DomDocument_create();
    // This counted reference is the fixture's own. TearDown gives it back with mydom_docRelease,
    // so a test must not release doc_ itself.
    myobj_retain(doc_);
  }
  void TearDown() override {
    // The release has to come before the counts are read, or the document and its nodes would show
    // up as leaks in each test.
    mydom_docRelease(doc_);
    auto after = livePools();
    // The reader, writer and channel pools are in the list so that a load or write that fails
    // halfway is also checked. A pool that was not used has no map entry; operator[] then makes
    // one holding 0, and 0 equals 0.
    for (const char* pool : {"DomDocument", "DomNode", "DomAttribute", "XmlReader", "XmlWriter", "MyChannel"})
      EXPECT_EQ(after[pool], before_[pool]) << pool;
  }

  static MyString* S(const char* t) { return mystr_create(t); }

  // Parses text with no parent; the printed messages go to *err.
  DomNode* parse(const std::string& text, DomNode* parent = nullptr, std::string* err = nullptr) {
    DomNode* r = nullptr;
    // The document owns the tree that comes back, so callers get an uncounted pointer that is good
    // while doc_ holds the tree. With a null parent the element becomes the document's root.
    std::string e = qbxtest::captureStderr([&] { r = mydom_parse(doc_, parent, S(text.c_str())); });
    if (err) *err = e;
    return r;
  }

  // The selected nodes as "tag" or "tag:name".
  static std::vector<std::string> names(myvector* v) {
    std::vector<std::string> out;
    for (int i = 0; i < myvector_size(v); i++) {
      auto* n = static_cast<DomNode*>(myvector_elementAt(v, i));
      const char* name = mydom_getAttrSS(n, "name");
      out.push_back(std::string(n->tagName->chars) + (name ? std::string(":") + name : ""));
    }
    // Frees the selection once the names are copied out, so a vector passed to this helper must
    // not be used again.
    mydom_freeSelection(v);
    return out;
  }

  static std::string body(DomNode* n) {
    std::string s = mydom_toString(n)->chars;
    // Cuts the XML declaration: 2 characters for the closing mark and 1 for the line break after
    // it, which leaves the text from the element's own tag on.
    return s.substr(s.find("?>") + 3);
  }

  DomDocument* doc_ = nullptr;

 private:
  std::map<std::string, int> before_;
};

using Names = std::vector<std::string>;

// The shape matters to the expected lists. Two buttons share the name ok in different grids, and
// deepest lies below both g2 and inner, so a path with two descendant steps can reach it by two
// routes.
const char* const kForm =
    "<Form name='f'><Grid name='g1'><Button name='ok'/><Button name='cancel'/></Grid>"
    "<Grid name='g2'><Button name='ok'/><Grid name='inner'><Grid name='deepest'/></Grid></Grid></Form>";

TEST_F(DomXml, SelectionByTagAndPath) {
  DomNode* form = parse(kForm);
  ASSERT_NE(form, nullptr);
  // The order is document order, parents before their children: g2 is listed, then inner inside
  // it, then deepest inside that.
  EXPECT_EQ(names(mydom_selectByTagName(form, S("Grid"))), (Names{"Grid:g1", "Grid:g2", "Grid:inner", "Grid:deepest"}));
  struct Case {
    const char* path;
    Names selected;
  } cases[] = {
      {"/Form//Button", {"Button:ok", "Button:cancel", "Button:ok"}},
      {"//Button[@name='ok']", {"Button:ok", "Button:ok"}},
      {" / Form / Grid [ 2 ] ", {"Grid:g2"}},
      {"/Form[1]", {"Form:f"}},  // a node without a parent is the first of its kind
      {"//Form", {"Form:f"}},     // the start node itself
      {"/Grid", {}},              // the first step must name the start node
      {"//Grid//Grid", {"Grid:inner", "Grid:deepest"}},  // reached twice, selected once
      {"/*/*[@name=\"g1\"]/*", {"Button:ok", "Button:cancel"}},
  };
  // Results are compared as ordered lists, so a node selected twice or out of document order fails
  // as well. The case with [ 2 ] counts from 1 among the Grid children of Form, and blanks between
  // the tokens do not matter.
  for (const Case& c : cases) EXPECT_EQ(names(mydom_selectByPath(form, c.path)), c.selected) << c.path;
}

TEST_F(DomXml, PathSyntaxErrorsWarnAndSelectNothing) {
  DomNode* form = parse(kForm);
  struct Case {
    const char* path;
    const char* code;
    const char* text;
  } cases[] = {
      {"Form/Button", "WARNING(-8058):", "Unexpected token 'Form' in the selection expression at position 1."},
      {"//B[@n='x", "WARNING(-8056):", "Unterminated string in the selection expression at position 7."},
      {"//B[1", "WARNING(-8058):", "Unexpected token '' in the selection expression at position 6."},
      {"/A[@x]", "WARNING(-8058):", "Unexpected token ']' in the selection expression at position 6."},
      {"/A$", "WARNING(-8057):", "Invalid character '$' in the selection expression at position 3."},
      {"/A/'s'", "WARNING(-8058):", "Unexpected string 's' in the selection expression at position 4."},
      {"", "WARNING(-8058):", "Unexpected token '' in the selection expression at position 1."},
  };
  // The positions of unexpected tokens count from 1. In /A[@x] the closing bracket is the sixth
  // character. In //B[1, which has five characters, the end of the text is the empty token at
  // position 6.
  for (const Case& c : cases) {
    myvector* v = nullptr;
    std::string err = qbxtest::captureStderr([&] { v = mydom_selectByPath(form, c.path); });
    EXPECT_NE(err.find(c.code), std::string::npos) << c.path << ": " << err;
    EXPECT_NE(err.find(c.text), std::string::npos) << c.path << ": " << err;
    // A refused path must still give a result that names() can walk and free, with no nodes in it.
    EXPECT_EQ(names(v), Names{}) << c.path;
  }
}

TEST_F(DomXml, LoadingBuildsTheTreeWithoutBlankTextNodes) {
  // The line breaks and indents between x and y are blank text beside elements and are dropped, so
  // r has two children. The blanks inside x are its whole content and are kept.
  DomNode* r = parse("<r a='1' b='&lt;2&gt;'>\n  <x>  </x>\n  <y>t&nbsp;u</y>\n</r>");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(doc_->root, r);
  // The one reference is the document's hold on its root; the pointer returned by the load adds
  // none.
  EXPECT_EQ(r->refCount, 1);
  EXPECT_EQ(mydom_getChildCount(r), 2);
  EXPECT_STREQ(mydom_getAttrSS(r, "b"), "<2>");
  EXPECT_STREQ(r->firstChild->firstChild->tagName->chars, "@chars");  // whitespace that is all the content stays
  // The entity stays a node of its own instead of being expanded, which is why it is written back
  // as it was read and why y has three children.
  EXPECT_EQ(body(r->lastChild), "<y>t&nbsp;u</y>\n");
  EXPECT_EQ(mydom_getChildCount(r->lastChild), 3);  // text, entity, text
}

TEST_F(DomXml, LoadingFailuresAreReportedAndCleanedUp) {
  std::string err;
  // At document level a second top element is an error and the result is null, although the first
  // one has already been installed as the root.
  EXPECT_EQ(parse("<a/><c/>", nullptr, &err), nullptr);
  EXPECT_NE(err.find("XML:parse 'An xml document can not have more than one root node.'"), std::string::npos) << err;
  ASSERT_NE(doc_->root, nullptr);  // the root stays for the caller to free with the document

  DomNode* p = mydom_createChild(doc_->root, S("p"));
  // Below a parent the same text is accepted: both elements become children of p and the first is
  // returned.
  DomNode* first = parse("<a/><c/>", p, &err);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->tagName->chars, "a");
  EXPECT_EQ(mydom_getChildCount(p), 2);

  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"<a><b></a>", "XML:parse 'wrong close tag.' line=1 tagSeen=a tagExpecting=b"},
      {"<a>", "XML:parse 'The xml document is malformed.'"},
      {"<a>\x01</a>", "PCDATA invalid Char value 1."},
      {"<x/></p><escaped/>", "XML:parse 'Found ending tag without starting tag.'"},  // never climbs out of p
      {"<!DOCTYPE q [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><q>&e;</q>", "declares entities"},
  };
  for (const Case& c : cases) {
    // Each case gets a new q, so a child count of 0 afterwards proves that this load took its own
    // nodes out. The root then holds p and q, hence the 2.
    DomNode* q = mydom_createChild(doc_->root, S("q"));
    EXPECT_EQ(parse(c.text, q, &err), nullptr) << c.text;
    EXPECT_NE(err.find(c.message), std::string::npos) << c.text << ": " << err;
    EXPECT_EQ(mydom_getChildCount(q), 0) << c.text;  // the first element is taken out again
    EXPECT_EQ(mydom_getChildCount(doc_->root), 2) << c.text;
    // The parent holds the one reference to q, so removing it frees it and brings the root back to
    // one child before the next case.
    mydom_removeChild(doc_->root, q);
  }
  EXPECT_EQ(mydom_loadXML(doc_, p, S("/no/such/file.xml")), nullptr);

  // A separate document is needed here because doc_ already has a root from the first load. Text
  // outside an element does not count as a root.
  DomDocument* d = DomDocument_create();
  myobj_retain(d);
  err = qbxtest::captureStderr([&] { EXPECT_EQ(mydom_parse(d, nullptr, S("text<a/>")), nullptr); });
  EXPECT_NE(err.find("XML:parse 'The xml document has no root node.'"), std::string::npos) << err;
  mydom_docRelease(d);

  // A document type with an internal subset that declares no entity is read, the subset skipped.
  d = DomDocument_create();
  myobj_retain(d);
  DomNode* foo = mydom_parse(d, nullptr, S("<!DOCTYPE foo [ <!ELEMENT foo (#PCDATA)> ]><foo>x</foo>"));
  ASSERT_NE(foo, nullptr);
  EXPECT_STREQ(foo->tagName->chars, "foo");
  EXPECT_EQ(mydom_getChildCount(foo), 1);
  mydom_docRelease(d);
}

TEST_F(DomXml, DeepNestingIsRefusedWithAMessage) {
  std::string deep;
  // The tags are also never closed, yet the expected message is about depth. The limit therefore
  // has to stop the load while it reads, before the missing end tags are noticed.
  for (int i = 0; i < 100000; i++) deep += "<d>";
  std::string err;
  EXPECT_EQ(parse(deep, nullptr, &err), nullptr);
  EXPECT_NE(err.find("XML:parse 'The xml document is nested too deeply.'"), std::string::npos);
  // Up to the limit a document loads.
  std::string ok;
  // Exactly MYDOM_MAX_DEPTH nested elements, properly closed, so the limit itself is still
  // allowed.
  for (int i = 0; i < MYDOM_MAX_DEPTH; i++) ok += "<d>";
  for (int i = 0; i < MYDOM_MAX_DEPTH; i++) ok += "</d>";
  DomDocument* d = DomDocument_create();
  myobj_retain(d);
  EXPECT_NE(mydom_parse(d, nullptr, S(ok.c_str())), nullptr);
  mydom_docRelease(d);
}

// A layer that refuses Bad children and answers for localized strings.
DomOperations g_layer;
int refuseBad(DomNode* p, DomNode* c) {
  // The loader prints the code returned here, which the test below sees as error=-8003. Every
  // other child goes on to the base table.
  if (std::string(c->tagName->chars) == "Bad") return MYDOM_E_LEAF;
  return mydom_baseVMT.appendChild(p, c);
}

TEST_F(DomXml, ANodeRefusedByTheTableIsFreed) {
  // The whole base table is copied first so that the slots not replaced keep working. The table is
  // a global because doc_ still points to it when TearDown releases the document, after the test
  // body has ended.
  g_layer = mydom_baseVMT;
  g_layer.appendChild = refuseBad;
  doc_->ops = &g_layer;
  std::string err;
  EXPECT_EQ(parse("<r><ok/><Bad x='1'><deep/></Bad></r>", nullptr, &err), nullptr);
  EXPECT_NE(err.find("XML:parse error=-8003 line=1 parent/child r/Bad"), std::string::npos) << err;
  // The pools balance at tear-down: the refused node did not leak.
}

// Writes a .42s image: sorted entries over a string area.
std::string lstrImage(const std::map<std::string, std::string>& kv) {
  // The layout is a count, one pair of offsets for each entry, then the string area. For greeting
  // and Bonjour the count is 1, the offsets are 0 and 9, and the area takes 9 + 8 bytes, 29 bytes
  // in all. The map supplies the keys in sorted order.
  std::string area, entries;
  auto u32 = [](uint32_t v) {
    std::string s(4, '\0');
    // Writes the lowest byte first whatever the byte order of the machine.
    for (int i = 0; i < 4; i++) s[i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  for (auto& [k, v] : kv) {
    // The size of the area before each append is the offset of the string about to be added, so
    // each offset must be taken before its string. Offsets count from the start of the area, not
    // of the file.
    entries += u32(static_cast<uint32_t>(area.size()));
    area += k + '\0';
    entries += u32(static_cast<uint32_t>(area.size()));
    area += v + '\0';
  }
  return u32(static_cast<uint32_t>(kv.size())) + entries + area;
}

TEST_F(DomXml, LocalizedStringsReplaceAttributesWhenTheTableAsks) {
  std::string path = qbxtest::tempDir() + "/t.42s";
  qbxtest::writeFile(path, lstrImage({{"greeting", "Bonjour"}}));
  myLStr_cleanup();
  kvf_openFile(path.c_str(), "t", 0);
  const char* text = "<Label text='Hello'><LStr text='greeting'/></Label>";
  // With the base table an LStr element is an ordinary child and the label keeps its own text,
  // even though a string file is open.
  DomNode* plain = parse(text);
  EXPECT_EQ(body(plain), "<Label text=\"Hello\">\n  <LStr text=\"greeting\"/>\n</Label>\n");

  DomDocument* d = DomDocument_create();
  myobj_retain(d);
  g_layer = mydom_baseVMT;
  // With this slot answering 1, the loader looks up greeting, puts Bonjour in place of Hello and
  // leaves no LStr child behind.
  g_layer.hasLocalizedStrings = [](DomDocument*) { return 1; };
  d->ops = &g_layer;
  DomNode* label = mydom_parse(d, nullptr, S(text));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(body(label), "<Label text=\"Bonjour\"/>\n");
  mydom_docRelease(d);
  myLStr_cleanup();
}

TEST_F(DomXml, WriteSendsEventsToAHandler) {
  DomNode* r = parse("<r k='v'><a>x&e;</a><b/></r>");
  std::vector<std::string> calls;
  SaxDocumentHandler h{};
  h.userData = &calls;
  auto note = [](void* u, std::string s) { static_cast<std::vector<std::string>*>(u)->push_back(s); };
  // The handler slots are plain function pointers, so their lambdas cannot capture. A static
  // variable can be used without a capture, and the list of calls travels through userData.
  static decltype(note) n = note;
  // The comma expression logs the event first and then returns 0.
  h.startDocument = [](void* u) { return n(u, "SD"), 0; };
  h.endDocument = [](void* u) { return n(u, "ED"), 0; };
  h.startElement = [](void* u, MyString* t, SaxAttributes* a) {
    return n(u, "SE " + std::string(t->chars) + " " + std::to_string(sa_getLength(a))), 0;
  };
  h.endElement = [](void* u, MyString* t) { return n(u, "EE " + std::string(t->chars)), 0; };
  h.characters = [](void* u, MyString* t) { return n(u, "C " + std::string(t->chars)), 0; };
  h.skippedEntity = [](void* u, MyString* t) { return n(u, "SK " + std::string(t->chars)), 0; };
  mydom_write(r, &h);
  // An element's start carries its attribute count, so r shows 1. The entity in a comes as its own
  // event after the text x, not as part of the characters.
  EXPECT_EQ(calls, (std::vector<std::string>{"SD", "SE r 1", "SE a 0", "C x", "SK e", "EE a", "SE b 0", "EE b", "EE r",
                                             "ED"}));
  EXPECT_EQ(mydom_writeXml(r, S("/no/such/dir/out.xml")), -1);
}

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  size_t k;
  while ((k = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, k);
  // A command that exits with an error fails the test here, but its output is still returned to
  // the caller.
  EXPECT_EQ(pclose(p), 0) << command;
  return out;
}

TEST_F(DomXml, RoundTripIsCanonicallyIdentical) {
  std::string dir = qbxtest::tempDir();
  for (const char* name : {"form", "mixed", "namespaces", "deep", "attrs"}) {
    std::string in = std::string(QBX_TEST_SOURCE_DIR) + "/runtime/fixtures/xml/" + name + ".xml";
    std::string out = dir + "/" + name + ".xml";
    DomDocument* d = DomDocument_create();
    myobj_retain(d);
    // Loaded into a document of its own, since each file brings a root.
    DomNode* root = mydom_loadXML(d, nullptr, S(in.c_str()));
    ASSERT_NE(root, nullptr) << name;
    EXPECT_EQ(mydom_writeXml(root, S(out.c_str())), 0);
    mydom_docRelease(d);
    // Canonical form evens out quoting, attribute order and the spelling of empty elements. Blank
    // nodes are dropped on both sides because the loader discards them and the writer adds its own
    // indentation.
    std::string want = run("xmllint --noblanks --c14n " + in);
    // Guards the comparison below: two empty outputs would otherwise count as equal.
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(run("xmllint --noblanks --c14n " + out), want) << name;
  }
}

}  // namespace
