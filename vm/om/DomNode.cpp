// om.DomNode: navigation, attributes, editing, loading and output of one node
// of a document. Edits go through the node's operation table; on the
// user-interface document that table checks them against the schema.
#include <string>

#include "Gui.h"
#include "myChannel.h"
#include "om_internal.h"

// Methods here pop their arguments from the runtime stack last one first, with the receiver at the
// bottom, pass the work to the mydom functions and return the number of values they pushed.
// popSelf reports a null receiver; a method with a result then still pushes a null, so the stack
// matches the returned count. Most edits report through om::setStatusRaise, while loading puts its
// outcome in qbx_status and pushes the new node or null. Positions given by the program start at
// 1.
#define SRC "om/DomNode"

namespace {

using om::popString;
using om::popInt;

// Call this after the arguments are popped, since the receiver lies below them. It still returns
// null once the error is raised, so callers must test the result before using it.
DomNode* popSelf() {
  DomNode* n = nullptr;
  qbx_popDomNodeP(&n);
  if (!n) om::raiseNullObject();
  return n;
}

// A null node argument is not reported here; each caller decides what it means, usually
// MYDOM_E_NULL.
DomNode* popNode() {
  DomNode* n = nullptr;
  qbx_popDomNodeP(&n);
  return n;
}

// Position 3 takes two steps from the first attribute: the count drops to 2, then 1, and stops the
// loop at 0. A position past the end runs off the chain and gives null. Positions below 1 are
// refused first, because the loop would not move for them and would hand back the first attribute.
DomAttribute* attributeAt(DomNode* n, int index) {
  if (index < 1) return nullptr;
  DomAttribute* a = n->firstAttr;
  while (a && --index > 0) a = a->next;
  return a;
}

// A node result of a getter on self.
int navigate(int argc, DomNode* (*step)(DomNode*)) {
  OM_CHECK_ARGC(argc, 1, SRC);
  DomNode* n = popSelf();
  // step runs on a non-null node only, so the functions passed in need no null check of their own.
  qbx_pushDomNodeP(n ? step(n) : nullptr);
  return 1;
}

// Loads an element from a file or a text as self's last child.
int loadUnder(int argc, bool file, int failure) {
  OM_CHECK_ARGC(argc, 2, SRC);
  MyString* source = popString();
  DomNode* n = popSelf();
  if (!n) {
    qbx_pushDomNodeP(nullptr);
    return 1;
  }
  DomNode* e = file ? mydom_loadXML(n->document, n, source) : mydom_parse(n->document, n, source);
  // Set on success as well, so a failure left by an earlier call does not linger in qbx_status.
  qbx_status = e ? 0 : failure;
  qbx_pushDomNodeP(e);
  return 1;
}

}  // namespace

extern "C" {

// The two loaders differ only in their source and failure status, and share those statuses with
// the creation methods of om.DomDocument.
int om_DomNode_X_loadXml(int argc) { return loadUnder(argc, true, -8022); }

int om_DomNode_X_parse(int argc) { return loadUnder(argc, false, -8050); }

int om_DomNode_X_write(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  SaxDocumentHandler* h = nullptr;
  qbx_popSaxDocumentHandlerP(&h);
  DomNode* n = popSelf();
  if (!n) return 0;
  // Checked after the receiver, so when both are null it is the null receiver that is reported.
  if (!h) {
    om::setStatusRaise(MYDOM_E_NULL);
    return 0;
  }
  // A handler that refuses an event (a writer whose output failed) stops the
  // walk; its status is the method's.
  if (int status = mydom_write(n, h)) om::setStatusRaise(status);
  return 0;
}

int om_DomNode_X_writeXml(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  std::string path = om::clipped(popString());
  DomNode* n = popSelf();
  if (!n) return 0;
  // The file is opened here rather than by the file writer so that a file
  // that cannot be created leaves its reason in STATUS.
  MyChannel* c = MyChannel_create();
  int r = mychnl_openFile(c, path.c_str(), "w", 0);
  // No writer exists yet on this path, so the channel is freed directly. The reason is stored in
  // qbx_status without being raised, unlike the write errors below.
  if (r != 0) {
    MyChannel_free(c);
    qbx_status = r;
    return 0;
  }
  // A write or the final flush that fails is the channel's write error
  // (-6345 with the system's reason), raised as the XML writer's are.
  XmlWriter* w = XmlWriter_createChannelWriter(c);
  int status = mydom_write(n, &w->handler);
  // The status is kept aside while the writer is freed, so a failed walk releases it too before
  // the error is raised.
  SaxDocumentHandler_free(&w->handler);
  if (status) om::setStatusRaise(status);
  return 0;
}

int om_DomNode_X_toString(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  DomNode* n = popSelf();
  om::pushString(n ? mydom_toString(n) : nullptr);
  return 1;
}

int om_DomNode_X_createChild(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  MyString* tag = popString();
  DomNode* n = popSelf();
  qbx_pushDomNodeP(n ? mydom_createChild(n, tag) : nullptr);
  return 1;
}

int om_DomNode_X_appendChild(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  DomNode* child = popNode();
  DomNode* n = popSelf();
  if (!n) return 0;
  // A null child becomes a status here and does not reach mydom_appendChild.
  om::setStatusRaise(child ? mydom_appendChild(n, child) : MYDOM_E_NULL);
  return 0;
}

int om_DomNode_X_insertBefore(int argc) {
  OM_CHECK_ARGC(argc, 3, SRC);
  // The program passes the new child first and the reference node second, so they come off the
  // stack the other way round. A null reference is an error and does not mean "append at the end".
  DomNode* old = popNode();
  DomNode* child = popNode();
  DomNode* n = popSelf();
  if (!n) return 0;
  om::setStatusRaise(child && old ? mydom_insertBefore(n, child, old) : MYDOM_E_NULL);
  return 0;
}

int om_DomNode_X_replaceChild(int argc) {
  OM_CHECK_ARGC(argc, 3, SRC);
  // Same order as in insertBefore: the replacement is passed first and the node it replaces
  // second, so the latter is popped first.
  DomNode* old = popNode();
  DomNode* child = popNode();
  DomNode* n = popSelf();
  if (!n) return 0;
  om::setStatusRaise(child && old ? mydom_replaceChild(n, child, old) : MYDOM_E_NULL);
  return 0;
}

int om_DomNode_X_removeChild(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  DomNode* old = popNode();
  DomNode* n = popSelf();
  if (!n) return 0;
  if (!old) {
    om::setStatusRaise(MYDOM_E_NULL);
    return 0;
  }
  // mydom_removeElement is given the document and not the parent, so without this test a node from
  // elsewhere in the tree would be removed through the wrong parent. The refusal sets -1 and
  // raises nothing.
  if (old->parent != n) {
    qbx_status = -1;
    return 0;
  }
  mydom_removeElement(n->document, old);
  return 0;
}

int om_DomNode_X_setAttribute(int argc) {
  OM_CHECK_ARGC(argc, 3, SRC);
  MyString* value = popString();
  MyString* name = popString();
  DomNode* n = popSelf();
  if (!n) return 0;
  // mydom_setAttr signals failure by a null result and leaves the reason in mydom_errno. Clearing
  // it first keeps an older reason from being raised for this call.
  mydom_errno = 0;
  if (!mydom_setAttr(n, name, value)) om::setStatusRaise(mydom_errno);
  return 0;
}

int om_DomNode_X_getAttribute(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  MyString* name = popString();
  DomNode* n = popSelf();
  om::pushString(n ? mydom_getAttr(n, name) : nullptr);
  return 1;
}

int om_DomNode_X_getAttributeString(int argc) {
  OM_CHECK_ARGC(argc, 3, SRC);
  MyString* def = popString();
  MyString* name = popString();
  DomNode* n = popSelf();
  if (!n) {
    om::pushString(nullptr);
    return 1;
  }
  MyString* v = mydom_getAttr(n, name);
  // The default stands in for an absent attribute only; an attribute that is present gives its own
  // value. With a null receiver the default is not used and the result is null.
  om::pushString(v ? v : def);
  return 1;
}

int om_DomNode_X_getAttributeInteger(int argc) {
  OM_CHECK_ARGC(argc, 3, SRC);
  int def = popInt();
  MyString* name = popString();
  DomNode* n = popSelf();
  if (!n) {
    qbx_pushNull();
    return 1;
  }
  MyString* v = mydom_getAttr(n, name);
  // A present attribute is always converted from its text, even when that text is no number; the
  // default serves only when the attribute is absent.
  qbx_pushInt(v ? om::textToInt(v->chars) : def);
  return 1;
}

int om_DomNode_X_removeAttribute(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  MyString* name = popString();
  DomNode* n = popSelf();
  if (n) mydom_removeAttr(n, name);
  return 0;
}

int om_DomNode_X_getTagName(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  DomNode* n = popSelf();
  om::pushString(n ? n->tagName : nullptr);
  return 1;
}

int om_DomNode_X_getParent(int argc) {
  return navigate(argc, [](DomNode* n) { return n->parent; });
}

int om_DomNode_X_getId(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  DomNode* n = popSelf();
  if (!n) {
    qbx_pushNull();
    return 1;
  }
  // Only the user-interface document numbers its nodes.
  qbx_pushInt(n->ops == &gui_domVMT ? gui_nodeId(n) : 0);
  return 1;
}

int om_DomNode_X_getChildByIndex(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  int index = popInt();
  DomNode* n = popSelf();
  // Position 1 becomes index 0 for mydom_getChildByIndex. Positions below 1 give null without a
  // call.
  qbx_pushDomNodeP(n && index >= 1 ? mydom_getChildByIndex(n, index - 1) : nullptr);
  return 1;
}

int om_DomNode_X_getChildCount(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  DomNode* n = popSelf();
  // Null for a null receiver keeps that case apart from a node with no children, which gives 0.
  if (n)
    qbx_pushInt(mydom_getChildCount(n));
  else
    qbx_pushNull();
  return 1;
}

int om_DomNode_X_getFirstChild(int argc) {
  return navigate(argc, [](DomNode* n) { return n->firstChild; });
}

int om_DomNode_X_getLastChild(int argc) {
  return navigate(argc, [](DomNode* n) { return n->lastChild; });
}

int om_DomNode_X_getNext(int argc) {
  return navigate(argc, [](DomNode* n) { return n->next; });
}

int om_DomNode_X_getPrevious(int argc) {
  // A node without a parent gives null at once; mydom_getPrevious is asked only about nodes that
  // stand under one.
  return navigate(argc, [](DomNode* n) { return n->parent ? mydom_getPrevious(n) : nullptr; });
}

int om_DomNode_X_getAttributesCount(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  DomNode* n = popSelf();
  if (!n) {
    qbx_pushNull();
    return 1;
  }
  // The count comes from walking the chain and is also the highest position attributeAt can find,
  // so a loop from 1 to this count reaches each attribute once.
  int count = 0;
  for (DomAttribute* a = n->firstAttr; a; a = a->next) count++;
  qbx_pushInt(count);
  return 1;
}

int om_DomNode_X_getAttributeName(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  int index = popInt();
  DomNode* n = popSelf();
  DomAttribute* a = n ? attributeAt(n, index) : nullptr;
  om::pushString(a ? a->name : nullptr);
  return 1;
}

int om_DomNode_X_getAttributeValue(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  int index = popInt();
  DomNode* n = popSelf();
  DomAttribute* a = n ? attributeAt(n, index) : nullptr;
  om::pushString(a ? a->value : nullptr);
  return 1;
}

// Wraps the vector itself, without copying it, in a list tied to the node's document. A null
// vector is replaced by an empty one, so a search without matches gives the program a list of
// length 0 and not a null list.
static void pushSelection(DomNode* n, myvector* nodes) {
  NodeList* l = NodeList_create(n->document);
  l->nodes = nodes ? nodes : myvector_create();
  qbx_pushNodeListP(l);
}

int om_DomNode_X_selectByTagName(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  MyString* tag = popString();
  DomNode* n = popSelf();
  if (!n) {
    qbx_pushNodeListP(nullptr);
    return 1;
  }
  pushSelection(n, mydom_selectByTagName(n, tag));
  return 1;
}

int om_DomNode_X_selectByPath(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  MyString* path = popString();
  DomNode* n = popSelf();
  if (!n) {
    qbx_pushNodeListP(nullptr);
    return 1;
  }
  // A null path is searched as an empty text, since mydom_selectByPath takes plain characters.
  pushSelection(n, mydom_selectByPath(n, om::isNull(path) ? "" : path->chars));
  return 1;
}

}  // extern "C"
