// DOM documents and nodes: attributes, child operations and their refused
// cases, reference counts checked against balanced allocation pools, proxies
// on the value stack, and a wrapping operation table.
#include "myDom.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "myPCode.h"
#include "myStack.h"

namespace {

// Live records per pool name.
std::map<std::string, int> livePools() {
  std::map<std::string, int> m;
  for (AllocPool* p = my_allocPools(); p; p = p->next) m[p->name] += p->allocCount - p->freeCount;
  return m;
}

// Checks at the end of a test that the DOM pools hold what they held at its start.
class Dom : public testing::Test {
 protected:
  void SetUp() override { before_ = livePools(); }
  void TearDown() override {
    auto after = livePools();
    for (const char* pool : {"DomDocument", "DomNode", "DomAttribute", "NodeProxy", "NodeList"})
      EXPECT_EQ(after[pool], before_[pool]) << pool;
  }

  static MyString* S(const char* t) { return mystr_create(t); }

  // A held document (released by the test).
  DomDocument* newDoc() {
    DomDocument* d = DomDocument_create();
    myobj_retain(d);
    return d;
  }
  // A root installed as the document's counted reference.
  DomNode* rootOf(DomDocument* d, const char* tag) {
    DomNode* r = mydom_createNode(d, S(tag));
    mydom_nodeRetain(r);
    d->root = r;
    return r;
  }

  static std::string tags(DomNode* parent) {
    std::string s;
    for (DomNode* c = parent->firstChild; c; c = c->next) s += std::string(s.empty() ? "" : ",") + c->tagName->chars;
    return s;
  }
  static std::string attrs(DomNode* n) {
    std::string s;
    for (DomAttribute* a = n->firstAttr; a; a = a->next)
      s += std::string(s.empty() ? "" : " ") + a->name->chars + "=" + a->value->chars;
    return s;
  }

 private:
  std::map<std::string, int> before_;
};

TEST_F(Dom, AttributesKeepTheirPlaceAndTextNodesTakeOnlyChars) {
  DomDocument* d = newDoc();
  DomNode* r = rootOf(d, "r");
  mydom_setAttrS(r, S("a"), "1");
  mydom_setAttrI(r, S("b"), -7);
  mydom_setAttrB(r, S("c"), 5);
  mydom_setAttrS(r, S("a"), "x");
  EXPECT_EQ(attrs(r), "a=x b=-7 c=1");
  EXPECT_EQ(mydom_getAttrI(r, S("b")), -7);
  EXPECT_EQ(mydom_getAttrIDef(r, S("zz"), 42), 42);
  EXPECT_STREQ(mydom_getAttrSS(r, "a"), "x");
  EXPECT_EQ(mydom_testAttributeS(r, S("c"), "1"), 1);
  EXPECT_EQ(mydom_testAttribute(r, S("c"), S("0")), 0);
  mydom_removeAttr(r, S("b"));
  mydom_removeAttr(r, S("absent"));
  EXPECT_EQ(attrs(r), "a=x c=1");

  DomNode* t = mydom_createChars(d, S("hello"));
  EXPECT_STREQ(t->tagName->chars, "@chars");
  EXPECT_NE(mydom_setAttrS(t, S("@chars"), "bye"), nullptr);
  EXPECT_EQ(mydom_errno, 0);
  EXPECT_EQ(mydom_setAttrS(t, S("other"), "v"), nullptr);
  EXPECT_EQ(mydom_errno, MYDOM_E_TEXTATTR);
  DomNode* e = mydom_createEntity(d, S("nbsp"));
  EXPECT_NE(mydom_setAttrS(e, S("other"), "v"), nullptr);  // entity nodes take any attribute
  EXPECT_EQ(mydom_appendChild(r, t), 0);
  EXPECT_EQ(mydom_appendChild(t, e), MYDOM_E_LEAF);
  EXPECT_EQ(mydom_insertBefore(t, e, t), MYDOM_E_NOTCHILD);
  EXPECT_EQ(mydom_appendChild(r, e), 0);
  EXPECT_EQ(attrs(t), "@chars=bye");
  mydom_docRelease(d);
}

// An element with many attributes (past the length where setting and finding
// go through a name index): order kept, a name set again changes in place, a
// removed last entry moves the append point back, and a freed node's index
// never reaches a node made later.
TEST_F(Dom, ManyAttributesKeepTheirOrderThroughTheNameIndex) {
  DomDocument* d = newDoc();
  DomNode* r = rootOf(d, "r");
  std::string want;
  for (int i = 0; i < 100; i++) {
    std::string n = "a" + std::to_string(i);
    mydom_setAttrS(r, S(n.c_str()), n.c_str());
    want += (i ? " " : "") + n + "=" + (i == 40 ? "x" : n);
  }
  mydom_setAttrS(r, S("a40"), "x");
  EXPECT_EQ(attrs(r), want);
  EXPECT_STREQ(mydom_getAttr(r, S("a40"))->chars, "x");
  EXPECT_STREQ(mydom_getAttr(r, S("a99"))->chars, "a99");
  EXPECT_EQ(mydom_getAttr(r, S("a100")), nullptr);
  mydom_removeAttr(r, S("a99"));
  mydom_removeAttr(r, S("a0"));
  mydom_setAttrS(r, S("z"), "1");
  mydom_setAttrS(r, S("a0"), "again");
  std::string got = attrs(r);
  EXPECT_EQ(got.substr(0, 9), "a1=a1 a2=");
  const std::string tail = " a97=a97 a98=a98 z=1 a0=again";
  EXPECT_EQ(got.substr(got.size() - tail.size()), tail) << got;
  EXPECT_EQ(mydom_getAttr(r, S("a99")), nullptr);
  EXPECT_STREQ(mydom_getAttr(r, S("a0"))->chars, "again");

  DomNode* big = mydom_createNode(d, S("big"));
  for (int i = 0; i < 40; i++) mydom_setAttrS(big, S(("b" + std::to_string(i)).c_str()), "v");
  DomNode_free(big);
  for (int i = 0; i < 4; i++) {
    DomNode* fresh = mydom_createNode(d, S("fresh"));
    EXPECT_EQ(mydom_getAttr(fresh, S("b1")), nullptr);
    mydom_setAttrS(fresh, S("b1"), "w");
    EXPECT_EQ(attrs(fresh), "b1=w");
    DomNode_free(fresh);
  }
  mydom_docRelease(d);
}

TEST_F(Dom, ChildOperationsAndReadAccess) {
  DomDocument* d = newDoc();
  DomNode* r = rootOf(d, "r");
  DomNode* a = mydom_createChild(r, S("a"));
  DomNode* b = mydom_createChild(r, S("b"));
  DomNode* c = mydom_createChild(r, S("c"));
  EXPECT_EQ(tags(r), "a,b,c");
  EXPECT_EQ(a->refCount, 1);

  // Appending the first child again moves it to the end and keeps it alive.
  EXPECT_EQ(mydom_appendChild(r, a), 0);
  EXPECT_EQ(tags(r), "b,c,a");
  EXPECT_EQ(a->refCount, 1);
  EXPECT_EQ(mydom_insertBefore(r, a, b), 0);
  EXPECT_EQ(tags(r), "a,b,c");
  EXPECT_EQ(mydom_insertBefore(r, b, b), 0);

  // Removing the last child moves the last-child link back.
  mydom_nodeRetain(c);
  EXPECT_EQ(mydom_removeChild(r, c), 0);
  EXPECT_EQ(mydom_removeChild(r, c), MYDOM_E_NOTCHILD);
  EXPECT_EQ(mydom_getLastChild(r), b);
  DomNode* x = mydom_createChild(r, S("x"));
  EXPECT_EQ(tags(r), "a,b,x");
  EXPECT_EQ(mydom_replaceChild(r, c, b), 0);
  EXPECT_EQ(tags(r), "a,c,x");
  mydom_nodeRelease(c);
  EXPECT_EQ(c->refCount, 1);

  EXPECT_EQ(mydom_getChildCount(r), 3);
  EXPECT_EQ(mydom_getChildByIndex(r, 2), x);
  EXPECT_EQ(mydom_getChildByIndex(r, 3), nullptr);
  EXPECT_EQ(mydom_getPrevious(a), nullptr);
  EXPECT_EQ(mydom_getPrevious(x), c);
  EXPECT_EQ(mydom_getPrevious(r), nullptr);

  mydom_removeElement(d, x);
  EXPECT_EQ(tags(r), "a,c");

  DomDocument* other = newDoc();
  DomNode* foreign = mydom_createNode(other, S("f"));
  EXPECT_EQ(mydom_appendChild(r, foreign), MYDOM_E_OTHERDOC);
  EXPECT_EQ(mydom_insertBefore(r, foreign, a), MYDOM_E_OTHERDOC);
  EXPECT_EQ(mydom_appendChild(r, nullptr), MYDOM_E_NULL);
  EXPECT_EQ(mydom_insertBefore(r, a, nullptr), MYDOM_E_NULL);
  DomNode_free(foreign);
  mydom_docRelease(other);
  mydom_docRelease(d);
}

TEST_F(Dom, RefusedChangesLeaveTheTreeAsItWas) {
  DomDocument* d = newDoc();
  DomNode* r = rootOf(d, "r");
  DomNode* p = mydom_createChild(r, S("p"));
  DomNode* n = mydom_createChild(p, S("n"));
  DomNode* deep = mydom_createChild(n, S("deep"));
  DomNode* q = mydom_createChild(r, S("q"));

  // A reference node that is not a child: refused, n stays under p, nothing freed.
  EXPECT_EQ(mydom_insertBefore(q, n, p), MYDOM_E_NOTCHILD);
  EXPECT_EQ(n->parent, p);
  EXPECT_EQ(tags(p), "n");
  EXPECT_EQ(n->refCount, 1);

  // Replacing a node by itself keeps it.
  EXPECT_EQ(mydom_replaceChild(p, n, n), 0);
  EXPECT_EQ(tags(p), "n");
  EXPECT_EQ(n->refCount, 1);
  EXPECT_EQ(mydom_replaceChild(q, n, n), MYDOM_E_NOTCHILD);

  // No cycles: a node never goes below itself or its descendants.
  EXPECT_EQ(mydom_appendChild(deep, p), MYDOM_E_CYCLE);
  EXPECT_EQ(mydom_appendChild(p, p), MYDOM_E_CYCLE);
  DomNode* leaf = mydom_createChild(deep, S("leaf"));
  EXPECT_EQ(mydom_insertBefore(deep, n, leaf), MYDOM_E_CYCLE);
  EXPECT_EQ(mydom_replaceChild(deep, n, leaf), MYDOM_E_CYCLE);
  EXPECT_EQ(tags(r), "p,q");
  EXPECT_EQ(tags(deep), "leaf");
  EXPECT_EQ(n->parent, p);

  // A child that cannot be added is freed by mydom_createChild.
  DomNode* t = mydom_createChild(r, S("t"));
  EXPECT_EQ(mydom_appendChild(t, mydom_createChars(d, S("text"))), 0);
  EXPECT_EQ(mydom_createChild(t->firstChild, S("x")), nullptr);
  mydom_docRelease(d);
}

TEST_F(Dom, DeepTreesAreFreedWithoutRecursion) {
  DomDocument* d = newDoc();
  DomNode* n = rootOf(d, "r");
  for (int i = 0; i < 200000; i++) n = mydom_createChild(n, S("n"));
  mydom_docRelease(d);
}

TEST_F(Dom, InternedNamesLiveWhileDocumentsDo) {
  MyString* held = nullptr;
  DomDocument* d = newDoc();
  s_ass(&held, mystr_create("@chars"));
  EXPECT_EQ(held->refCount, 2);  // ours and the module's
  mydom_docRelease(d);
  EXPECT_EQ(held->refCount, 1);
  d = newDoc();
  EXPECT_EQ(held->refCount, 2);
  mydom_docRelease(d);
  s_free(&held);
}

// A layer over the base table that logs each slot it sees, as the user-interface tree does.
std::vector<std::string> g_log;
DomOperations g_layer;
int layerAppend(DomNode* p, DomNode* c) {
  g_log.push_back(std::string("append ") + c->tagName->chars);
  c->layerState = 1;
  return mydom_baseVMT.appendChild(p, c);
}
int layerRemove(DomNode* p, DomNode* c) {
  g_log.push_back(std::string("remove ") + c->tagName->chars);
  return mydom_baseVMT.removeChild(p, c);
}
void layerFreeNode(DomNode* n) {
  g_log.push_back(std::string("free ") + n->tagName->chars);
  mydom_baseVMT.freeNode(n);
}

TEST_F(Dom, AReplacedTableSeesEveryChange) {
  g_layer = mydom_baseVMT;
  g_layer.appendChild = layerAppend;
  g_layer.removeChild = layerRemove;
  g_layer.freeNode = layerFreeNode;
  g_log.clear();
  DomDocument* d = newDoc();
  d->ops = &g_layer;
  DomNode* r = rootOf(d, "r");
  DomNode* a = mydom_createChild(r, S("a"));
  DomNode* b = mydom_createChild(r, S("b"));
  EXPECT_EQ(a->layerEntry, nullptr);
  EXPECT_EQ(mydom_appendChild(b, a), 0);  // the move detaches through the layer
  EXPECT_EQ(mydom_replaceChild(r, a, b), 0);  // a leaves b, then b goes
  EXPECT_EQ(tags(r), "a");
  mydom_docRelease(d);
  EXPECT_EQ(g_log, (std::vector<std::string>{"append a", "append b", "append a", "remove a", "remove a", "remove b",
                                             "free b", "free r", "remove a", "free a"}));
}

TEST_F(Dom, ProxiesAndNodeListsHoldTheirReferences) {
  myStack_init();
  vm_registerClass(&DomDocument__myClass);
  vm_registerClass(&DomNode__myClass);
  vm_registerClass(&NodeList__myClass);
  DomDocument* d = DomDocument_create();
  DomNode* r = mydom_createNode(d, S("r"));
  mydom_nodeRetain(r);
  d->root = r;
  DomNode* a = mydom_createChild(r, S("a"));

  qbx_pushDomNodeP(a);
  qbx_pushDomNodeP(a);
  EXPECT_EQ(a->refCount, 2);  // parent and one proxy for both pushes
  EXPECT_EQ(d->hdr.refCount, 1);
  DomNode* popped = nullptr;
  qbx_popDomNodeP(&popped);
  EXPECT_EQ(popped, a);
  NodeProxy* proxy = nullptr;
  qbx_popNodeProxyP(&proxy);
  EXPECT_EQ(proxy, a->object);
  qbx_pushDomDocumentP(d);
  DomDocument* pd = nullptr;
  qbx_popDomDocumentP(&pd);
  EXPECT_EQ(pd, d);
  qbx_pushDomNodeP(nullptr);
  qbx_popDomNodeP(&popped);
  EXPECT_EQ(popped, nullptr);

  NodeList* list = NodeList_create(d);
  myobj_retain(list);
  list->nodes = mydom_selectByTagName(r, S("a"));
  mystack_freeStringSpace();
  // The stack cells still hold the proxy and the document; releasing them is the cells' business.
  while (mystack_depth() > 0) mystack_decr();
  myobj_release(list);
  _myStack_cleanup();
}

TEST_F(Dom, PoppingAnotherClassAsADocumentStops) {
  EXPECT_DEATH(
      {
        myStack_init();
        vm_registerClass(&NodeList__myClass);
        DomDocument* d = DomDocument_create();
        NodeList* l = NodeList_create(d);
        qbx_pushObj(l);
        DomDocument* out = nullptr;
        qbx_popDomDocumentP(&out);
      },
      "1260");
}

}  // namespace
