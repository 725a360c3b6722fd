// xml.DomNode and xml.DomNodeList: the language's view of one node of a
// document (names, values, navigation, namespace lookups, tree changes,
// attributes, serialization, copies, XPath) and the read-only node lists.
//
// Design. Every method follows the skeleton of the xml classes: the argument
// count checked (an internal error), the arguments popped last first, a null
// object raising -8083, the checks in their fixed order (the first failing one
// raises its code and pushes the failure result), one XML-library operation,
// STATUS 0, the result pushed and the argument cells released. A node given
// out is always the node's existing object (user-data slot 0) or a new one
// counted in its document, so the same node comes back as the same object.
// Emptiness checks look at the program's text; absolute-URI checks at the text
// as passed; name checks at the UTF-8 text.
#include <cstring>
#include <string>
#include <vector>

#include "NWXLibClass.h"
#include "QbxXmlChar.h"
#include "QbxXmlLib.h"
#include "QbxXmlNode.h"
#include "QbxXmlTree.h"
#include "QbxXmlWriter.h"
#include "XMLLibrary.h"
#include "XMLMethod.h"
#include "myArray.h"
#include "myConv.h"
#include "myLog.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"

namespace {

using xmlmethod::done;
using xmlmethod::fail;
using xmlmethod::isNull;
using xmlmethod::nullObject;
using xmlmethod::popInt;
using xmlmethod::popString;
using xmlmethod::raise;

// ---- Skeleton helpers.

int failInt(int argc, int code) {
  // Used by methods whose result is a number or a yes/no: the caller finds the integer 0 as the
  // result next to the raised code, where fail is used for the methods that return a string, node
  // or list.
  raise(code);
  qbx_pushInt(0);
  return done(argc, 1);
}

int succeed(int argc) {
  // The ending of methods without a result: the 0 given to done matches the fact that nothing was
  // pushed, while each helper that pushes a value gives 1. The two must stay in step.
  qbx_status = 0;
  return done(argc, 0);
}

int pushedInt(int argc, int value) {
  qbx_status = 0;
  qbx_pushInt(value);
  return done(argc, 1);
}

// In every method the receiver is popped last, because it lies below the arguments; popping it
// earlier would take an argument for the node.
_DOMNode* popNode() {
  void* o = nullptr;
  qbx_pop_DOMNodeP(&o);
  return static_cast<_DOMNode*>(o);
}

_DOMNodeList* popList() {
  void* o = nullptr;
  qbx_pop_DOMNodeListP(&o);
  return static_cast<_DOMNodeList*>(o);
}

// Reads s->chars without a test, so isNull(s) has to be ruled out before the call, as every caller
// does. The text is the program's own, not the UTF-8 conversion, so this check does not depend on
// XText.
bool absolute(const MyString* s) { return qbxXmlValidateAbsoluteURI(reinterpret_cast<const xmlChar*>(s->chars)); }

// Type 1 is ELEMENT_NODE in the numbering of kNodeTypeNames.
bool isElement(xmlNodePtr n) { return qbxXmlNodeGetNodeType(n) == 1; }

// Slot 0 of the document's user data holds its _DOMDocument record, just as slot 0 of a node holds
// the node's object.
_DOMDocument* recordOf(xmlNodePtr n) { return static_cast<_DOMDocument*>(qbxXmlDocGetUserData(n->doc, 0)); }

using xmlmethod::XText;

// A conversion without text counts as no name. Callers that allow an empty prefix must therefore
// test isNull first, or the empty prefix would be refused as malformed.
bool ncName(const XText& x) { return x.text && qbxXmlValidateNCName(x); }

// Pushes a UTF-8 text converted to the locale character set: NULL for none
// (and for an empty text when noEmpty). A character that cannot be
// represented raises -15646 after the text converted so far is pushed.
void pushXmlText(const xmlChar* text, bool noEmpty = false) {
  // No text is an ordinary answer here, not a failure: NULL is pushed and nothing is raised.
  if (!text) {
    qbx_pushNull();
    return;
  }
  // The flag is separate from the returned string because both can be set: a partly converted text
  // is still pushed and the error raised as well.
  char error = 0;
  char* s = noEmpty ? qbxXmlCreateNoEmptyStringErr(text, &error) : qbxXmlCreateStringErr(text, &error);
  if (s) {
    qbx_pushMyStringP(mystr_create(s));
    // The converted text belongs to this function and is released once the string object has been
    // built from it.
    qbxXmlReleaseString(s);
  } else {
    qbx_pushNull();
  }
  // pushedText sets STATUS 0 before it calls this function, so no later reset hides the code
  // raised here. Exactly one value has been pushed by now on either branch, which is what done is
  // told.
  if (error) raise(-15646);
}

int pushedText(int argc, const xmlChar* text, bool noEmpty = false) {
  // STATUS has to be set before the push, since pushXmlText may raise a conversion error that must
  // remain in force.
  qbx_status = 0;
  pushXmlText(text, noEmpty);
  return done(argc, 1);
}

int pushedNode(int argc, xmlNodePtr node) {
  qbx_status = 0;
  // A null node means "there is none", as for the first child of a node without children, and
  // gives NULL with STATUS 0. Callers that regard null as a failure test for it before they come
  // here.
  if (node)
    qbx_push_DOMNodeP(_DOMNode__Get(node));
  else
    qbx_pushNull();
  return done(argc, 1);
}

int pushedList(int argc, QbxXmlNodeList* list, xmlDocPtr doc) {
  qbx_status = 0;
  // The list is handed over to the new list object and not released here; the document goes with
  // it.
  qbx_push_DOMNodeListP(_DOMNodeList__New(list, doc));
  return done(argc, 1);
}

// getNodeType's names, indexed by the W3C DOM node type number.
const char* const kNodeTypeNames[] = {
    nullptr,
    "ELEMENT_NODE",
    "ATTRIBUTE_NODE",
    "TEXT_NODE",
    "CDATA_SECTION_NODE",
    "ENTITY_REFERENCE_NODE",
    "ENTITY_NODE",
    "PROCESSING_INSTRUCTION_NODE",
    "COMMENT_NODE",
    "DOCUMENT_NODE",
    "DOCUMENT_TYPE_NODE",
    "DOCUMENT_FRAGMENT_NODE",
    "NOTATION_NODE"};

// ---- Shared bodies.

using Navigate = xmlNodePtr (*)(xmlNodePtr);

// The common body of the navigation methods, which differ only in the step function. A step that
// returns null at the edge of the tree ends as NULL with STATUS 0.
int navigate(int argc, Navigate step) {
  QBX_XML_ARGC(argc==1);
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  return pushedNode(argc, step(self->node));
}

// The checks of a node given to a tree change: 0 when it may go in, else the code.
int newNodeCheck(_DOMNode* self, _DOMNode* node) {
  // The null test must come first, because the document comparison reads through node. Comparing
  // the objects is enough to detect the same node, since a node has only one object.
  if (!node) return -15605;
  if (node == self) return -15627;
  if (node->node->doc != self->node->doc) return -15624;
  return 0;
}

using Place = xmlNodePtr (*)(xmlNodePtr, xmlNodePtr);

// appendChild, prependChild, addNextSibling, addPreviousSibling.
int placeNode(int argc, Place place) {
  // For appendChild and prependChild self is the future parent; for the two sibling methods it is
  // the node beside which the other is placed. The checks are the same for both.
  QBX_XML_ARGC(argc==2);
  _DOMNode* node = popNode();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, false);
  // The flag false is given by methods without a result and true by those that return one, so that
  // a failure leaves the same number of values as a success.
  if (int code = newNodeCheck(self, node)) return fail(argc, false, code);
  // A node is never moved implicitly: one that is still linked somewhere must be removed by the
  // program first.
  if (qbxXmlNodeIsLinked(node->node)) return fail(argc, false, -15626);
  // When the library refuses, the node is left alone and not released, because it belongs to the
  // object the program holds.
  if (!place(self->node, node->node)) return fail(argc, false, -15600);
  return succeed(argc);
}

using PlaceAt = xmlNodePtr (*)(xmlNodePtr, xmlNodePtr, xmlNodePtr);

// insertBeforeChild, insertAfterChild, replaceChild: (new child, reference child).
int placeAt(int argc, PlaceAt place) {
  // Three cells are the receiver and two arguments; the reference child was passed last and so
  // comes off first.
  QBX_XML_ARGC(argc==3);
  _DOMNode* reference = popNode();
  _DOMNode* node = popNode();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, false);
  // Both arguments are tested before anything is read through them; newNodeCheck looks only at the
  // new node, so a null reference has to be caught here.
  if (!node || !reference) return fail(argc, false, -15605);
  if (int code = newNodeCheck(self, node)) return fail(argc, false, code);
  if (reference->node->doc != self->node->doc) return fail(argc, false, -15624);
  // The reference must be a direct child of self, not a deeper descendant. This runs before the
  // link check: if the same linked child of self is passed as both new and reference node, it
  // passes here and fails with -15626 below.
  if (reference->node->parent != self->node) return fail(argc, false, -15625);
  if (qbxXmlNodeIsLinked(node->node)) return fail(argc, false, -15626);
  if (!place(self->node, node->node, reference->node)) return fail(argc, false, -15600);
  return succeed(argc);
}

// appendChildElement, prependChildElement.
int childElement(int argc, Place place) {
  QBX_XML_ARGC(argc==2);
  MyString* name = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  // Here the empty name is reported before the node type, so an empty name on a text node gives
  // -15601. childElementNS tests the node type first and gives -15600 for the same mistake;
  // programs can see this order.
  if (isNull(name)) return fail(argc, true, -15601);
  if (!isElement(self->node)) return fail(argc, true, -15600);
  XText xname(name);
  if (xname.bad) return fail(argc, true, -15646);
  if (!ncName(xname)) return fail(argc, true, -15614);
  // The element is created in self's own document, so the document comparison of newNodeCheck is
  // not needed on this path.
  xmlNodePtr element = qbxXmlNewDocElement(self->node->doc, xname);
  if (!element) return fail(argc, true, -15600);
  if (!place(self->node, element)) {
    // At this point the new element has neither a parent nor an object that would free it, so it
    // must be released here or it would leak. placeNode does not do this, because its node already
    // has an object.
    qbxXmlNodeRelease(element);
    return fail(argc, true, -15600);
  }
  // The element gets its object only now, after it has been placed, so the failure paths above
  // have no object to undo.
  return pushedNode(argc, element);
}

// appendChildElementNS, prependChildElementNS: (prefix, name, namespace URI).
int childElementNS(int argc, Place place) {
  // Four arguments are pushed in the order receiver, prefix, name, URI and come off in reverse.
  QBX_XML_ARGC(argc==4);
  MyString* uri = popString();
  MyString* name = popString();
  MyString* prefix = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  if (!isElement(self->node)) return fail(argc, true, -15600);
  if (isNull(name)) return fail(argc, true, -15601);
  if (isNull(uri)) return fail(argc, true, -15602);
  // Needs the emptiness test above it, because absolute reads the text directly.
  if (!absolute(uri)) return fail(argc, true, -15617);
  XText xname(name), xuri(uri), xprefix(prefix);
  if (xname.bad || xuri.bad || xprefix.bad) return fail(argc, true, -15646);
  if (!ncName(xname)) return fail(argc, true, -15614);
  // The prefix is optional: an empty one skips the name test, while one that is given must be an
  // NCName. setAttributeNS, by contrast, demands a prefix.
  if (!isNull(prefix) && !ncName(xprefix)) return fail(argc, true, -15616);
  xmlNodePtr element = qbxXmlNewDocElementNS(self->node->doc, xprefix, xuri, xname);
  if (!element) return fail(argc, true, -15600);
  if (!place(self->node, element)) {
    // As in childElement, nothing else owns the element yet, so a failed placement must free it.
    qbxXmlNodeRelease(element);
    return fail(argc, true, -15600);
  }
  return pushedNode(argc, element);
}

// The checks of a name argument of the attribute methods on an element:
// 0 or the code. The name is converted into `x`.
int nameCheck(_DOMNode* self, const MyString* name, XText& x) {
  // The caller has already converted the name, but a bad conversion is reported only after the
  // node type and emptiness tests. An empty name on a text node therefore gives -15600, not
  // -15601.
  if (!isElement(self->node)) return -15600;
  if (isNull(name)) return -15601;
  if (x.bad) return -15646;
  if (!ncName(x)) return -15614;
  return 0;
}

// The same with a namespace URI: element, name empty, URI empty, URI not
// absolute, name not an NCName.
int nameNSCheck(_DOMNode* self, const MyString* name, const MyString* uri, XText& xname, XText& xuri) {
  if (!isElement(self->node)) return -15600;
  if (isNull(name)) return -15601;
  // Must stay ahead of the absolute-URI test, which reads uri->chars.
  if (isNull(uri)) return -15602;
  if (!absolute(uri)) return -15617;
  // One code covers both conversions, so the program cannot tell from it which argument failed.
  if (xname.bad || xuri.bad) return -15646;
  if (!ncName(xname)) return -15614;
  return 0;
}

// setAttributeNode, setAttributeNodeNS.
int setAttributeNodeWith(int argc, xmlNodePtr (*set)(xmlNodePtr, xmlNodePtr)) {
  QBX_XML_ARGC(argc==2);
  _DOMNode* attribute = popNode();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, false);
  // The receiver's type is judged before the argument, so a null attribute on a node that is not
  // an element gives -15600 and not -15605.
  if (!isElement(self->node)) return fail(argc, false, -15600);
  if (!attribute) return fail(argc, false, -15605);
  // Type 2 is ATTRIBUTE_NODE in kNodeTypeNames. The test reads through attribute, so it has to
  // follow the null test.
  if (qbxXmlNodeGetNodeType(attribute->node) != 2) return fail(argc, false, -15600);
  if (attribute->node->doc != self->node->doc) return fail(argc, false, -15624);
  // An attribute still attached to an element has to be removed from it first; it is not taken
  // away from its owner silently.
  if (qbxXmlNodeIsLinked(attribute->node)) return fail(argc, false, -15626);
  if (!set(self->node, attribute->node)) return fail(argc, false, -15600);
  return succeed(argc);
}

// XPath evaluation from a node: the expression's prefix bindings as pairs in
// call order (the XPath layer lets the last pair of a prefix win).
int selectFrom(int argc, _DOMNode* self, MyString* expression, fieldlist* list, int extra) {
  if (isNull(expression)) return fail(argc, true, -15609);
  // The bindings may not simply be left out: a program without prefixes passes a single NULL in
  // their place.
  if (extra == 0) return fail(argc, true, -15639);
  // Pairs need an even count, so 3 extra arguments give -15638. A count of 1 is let through here,
  // since it may be the single NULL that the loop below checks.
  if (extra > 1 && extra % 2 == 1) return fail(argc, true, -15638);
  std::vector<std::string> texts;
  for (Field* f; (f = fieldlist_next(list)) != nullptr;) {
    // With one extra argument only NULL is valid; texts then stays empty and the evaluation runs
    // without a resolver.
    if (extra == 1) {
      if (!field_is_null(f)) return fail(argc, true, -15641);
      continue;
    }
    // A field without a type is mapped to T_Unused, which is not a character type, so it ends in
    // -15641 like a number would.
    uint32_t code = f->type ? f->type->ftType : static_cast<uint32_t>(T_Unused);
    bool character = code == T_String || code == T_Char || code == T_Varchar || code == T_sChar;
    if (!character || field_is_null(f)) return fail(argc, true, -15641);
    std::string t = field_to_string(f)->chars;
    // For these two types trailing blanks are dropped, so that a padded prefix still matches: "p
    // " has its last non-blank at 0 and is cut from position 1. For a text of blanks alone the
    // search yields npos, npos + 1 wraps to 0, and the whole text is erased.
    if (code == T_Char || code == T_sChar) t.erase(t.find_last_not_of(' ') + 1);
    texts.push_back(t);
  }
  // Holds raw library strings that the vector does not free. Every way out after this point has to
  // go through releaseConverted.
  std::vector<xmlChar*> converted;
  auto releaseConverted = [&converted] {
    for (xmlChar* c : converted) qbxXmlReleaseXmlString(c);
  };
  for (const std::string& t : texts) {
    xmlChar* x = qbxXmlCreateXmlString(t.c_str());
    if (!x) {
      // Frees the strings converted before the one that failed; that one was null and was never
      // added.
      releaseConverted();
      return fail(argc, true, -15646);
    }
    converted.push_back(x);
  }
  XText xexpr(expression);
  if (xexpr.bad) {
    releaseConverted();
    return fail(argc, true, -15646);
  }
  // The resolver only points into converted, so neither the vector nor its strings may change or
  // be released before the evaluation is over. Two entries make one binding: 4 extra arguments
  // give 4 texts and a count of 2.
  QbxXmlXpathNSResolver resolver{const_cast<const xmlChar**>(converted.data()),
                                 static_cast<int32_t>(converted.size() / 2)};
  int code = 0;
  // self's node is the context node, so relative paths start there, while the document is passed
  // separately.
  QbxXmlNodeList* result = qbxXmlDocSelectByXPath(self->node->doc, self->node, xexpr,
                                                  converted.empty() ? nullptr : &resolver, &code);
  // Released straight after the evaluation and before the switch, so that the error returns and
  // the normal ones are all covered by one call.
  releaseConverted();
  // Translates the XPath layer's result: 1 becomes -15636, 2 and 3 share -15637, and any other
  // non-zero value becomes -15640.
  switch (code) {
    case 0: break;
    case 1: return fail(argc, true, -15636);
    case 2: case 3: return fail(argc, true, -15637);
    default: return fail(argc, true, -15640);
  }
  // Without an error code a null result is a valid outcome: NULL is pushed with STATUS 0 and no
  // list object is made.
  if (!result) {
    qbx_status = 0;
    qbx_pushNull();
    return done(argc, 1);
  }
  return pushedList(argc, result, self->node->doc);
}

}  // namespace

extern "C" {

// ---- Type, names and value.

QBX_API int _DOMNode_X_getNodeType(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  int type = qbxXmlNodeGetNodeType(self->node);
  qbx_status = 0;
  // The range test protects the table, whose entry 0 is null and whose last index is 12. A type
  // outside it gives NULL with STATUS 0.
  if (type >= 1 && type <= 12)
    qbx_pushMyStringP(mystr_create(kNodeTypeNames[type]));
  else
    qbx_pushNull();
  return done(argc, 1);
}

QBX_API int _DOMNode_X_getLocalName(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  // A node without a local name gives NULL with STATUS 0, through pushXmlText.
  return pushedText(argc, qbxXmlNodeGetLocalName(self->node));
}

// The qualified name; NULL without error when it cannot be converted.
QBX_API int _DOMNode_X_getNodeName(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  // Without a local name no qualified name is built, even if the node has a prefix.
  const xmlChar* local = qbxXmlNodeGetLocalName(self->node);
  // Unlike pushXmlText, this conversion has no error flag, so a missing name and a failed
  // conversion both end in the same NULL.
  char* name = local ? qbxXmlCreateQString(qbxXmlNodeGetPrefix(self->node), local) : nullptr;
  qbx_status = 0;
  if (name) {
    qbx_pushMyStringP(mystr_create(name));
    qbxXmlReleaseString(name);
  } else {
    qbx_pushNull();
  }
  return done(argc, 1);
}

QBX_API int _DOMNode_X_getNamespaceURI(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  return pushedText(argc, qbxXmlNodeGetNamespaceURI(self->node));
}

QBX_API int _DOMNode_X_getPrefix(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  return pushedText(argc, qbxXmlNodeGetPrefix(self->node));
}

// A prefix that is not an NCName only sets STATUS to -15616: no exception.
QBX_API int _DOMNode_X_setPrefix(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* prefix = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, false);
  XText x(prefix);
  if (x.bad) return fail(argc, false, -15646);
  // An empty prefix is valid here and goes on to the library; only a prefix that is given has to
  // be an NCName.
  if (!isNull(prefix) && !ncName(x)) {
    qbx_status = -15616;
    return done(argc, 0);
  }
  // Whether this node can take a prefix at all is left to the library; its refusal becomes -15600.
  if (!qbxXmlNodeSetPrefix(self->node, x)) return fail(argc, false, -15600);
  return succeed(argc);
}

QBX_API int _DOMNode_X_getNodeValue(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  // With noEmpty set, an empty value comes back as NULL, so the program cannot tell it from a node
  // that has no value.
  return pushedText(argc, qbxXmlNodeGetNodeValue(self->node), true);
}

QBX_API int _DOMNode_X_setNodeValue(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* value = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, false);
  // There is no emptiness check: an empty value is allowed and passed on. The node's type is not
  // tested either; a refusal by the library gives -15600.
  XText x(value);
  if (x.bad) return fail(argc, false, -15646);
  if (!qbxXmlNodeSetNodeValue(self->node, x)) return fail(argc, false, -15600);
  return succeed(argc);
}

// ---- Navigation.

static xmlNodePtr parentOf(xmlNodePtr n) {
  xmlNodePtr p = qbxXmlNodeGetParentNode(n);
  // The document node is never given out.
  return p && (p->type == XML_DOCUMENT_NODE || p->type == XML_HTML_DOCUMENT_NODE) ? nullptr : p;
}

// Passes parentOf rather than the library function itself, so that the document node is filtered
// out; the methods below hand the library's steps to navigate directly.
QBX_API int _DOMNode_X_getParentNode(int argc) { return navigate(argc, parentOf); }
QBX_API int _DOMNode_X_getFirstChild(int argc) { return navigate(argc, qbxXmlNodeGetFirstChild); }
QBX_API int _DOMNode_X_getLastChild(int argc) { return navigate(argc, qbxXmlNodeGetLastChild); }
QBX_API int _DOMNode_X_getFirstChildElement(int argc) {
  return navigate(argc, qbxXmlNodeHelperGetFirstChildElement);
}
QBX_API int _DOMNode_X_getLastChildElement(int argc) { return navigate(argc, qbxXmlNodeHelperGetLastChildElement); }
QBX_API int _DOMNode_X_getNextSibling(int argc) { return navigate(argc, qbxXmlNodeGetNextSibling); }
QBX_API int _DOMNode_X_getPreviousSibling(int argc) { return navigate(argc, qbxXmlNodeGetPreviousSibling); }
QBX_API int _DOMNode_X_getNextSiblingElement(int argc) {
  return navigate(argc, qbxXmlNodeHelperGetNextSiblingElement);
}
QBX_API int _DOMNode_X_getPreviousSiblingElement(int argc) {
  return navigate(argc, qbxXmlNodeHelperGetPreviousSiblingElement);
}

// ---- Document, scope and serialization.

QBX_API int _DOMNode_X_getOwnerDocument(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  qbx_status = 0;
  // The document object is looked up from the node's doc pointer, not by walking up the parents.
  qbx_push_DOMDocumentP(_DOMDocument__ForDoc(self->node->doc));
  return done(argc, 1);
}

QBX_API int _DOMNode_X_isAttached(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  return pushedInt(argc, qbxXmlNodeIsAttached(self->node) ? 1 : 0);
}

// An empty prefix asks for the default namespace.
QBX_API int _DOMNode_X_lookupNamespaceURI(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* prefix = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  XText x(prefix);
  if (x.bad) return fail(argc, true, -15646);
  // Only a prefix that is given is checked. The empty one must get past this test, since it is a
  // meaningful question here.
  if (!isNull(prefix) && !ncName(x)) return fail(argc, true, -15616);
  // A prefix without a binding is no error: the result is NULL with STATUS 0, and an empty URI is
  // also turned into NULL.
  return pushedText(argc, qbxXmlNodeLookupNamespaceURI(self->node, x), true);
}

QBX_API int _DOMNode_X_lookupPrefix(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* uri = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  if (isNull(uri)) return fail(argc, true, -15602);
  // The URI is judged as passed, before its conversion, so a relative URI that also cannot be
  // converted gives -15617 and not -15646.
  if (!absolute(uri)) return fail(argc, true, -15617);
  XText x(uri);
  if (x.bad) return fail(argc, true, -15646);
  return pushedText(argc, qbxXmlNodeLookupPrefix(self->node, x));
}

QBX_API int _DOMNode_X_isDefaultNamespace(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* uri = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  // Bad arguments use failInt, so the result is the integer 0 and looks like "no" unless the
  // program also looks at STATUS or the exception.
  if (isNull(uri)) return failInt(argc, -15602);
  if (!absolute(uri)) return failInt(argc, -15617);
  XText x(uri);
  if (x.bad) return failInt(argc, -15646);
  return pushedInt(argc, qbxXmlNodeIsDefaultNamespace(self->node, x) ? 1 : 0);
}

// The node's markup in the locale character set, without indentation and with
// CDATA sections kept; the writer's problems stay out of the document's error
// list, and its settings are put back afterwards.
QBX_API int _DOMNode_X_toString(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  _DOMDocument* record = recordOf(self->node);
  // The writer is obtained through the document's record and is not released here, which is why
  // each setting changed below has to be restored.
  QbxXmlWriter* w = createDocumentWriter(record);
  qbxXmlWriterSetErrorHandler(w, nullptr, nullptr);
  // The setters return the previous value, which is kept for the restoration.
  int pretty = qbxXmlWriterSetPrettyPrint(w, 0);
  int noCData = qbxXmlWriterSetNoCDATA(w, 0);
  const xmlChar* text = qbxXmlWriterWriteNode(w, self->node, qbxXmlGetLocaleCodePage());
  // The result must be built here: the next call may free the buffer that text points to. After
  // that call text is only compared with null, never read.
  MyString* result = text ? mystr_create(reinterpret_cast<const char*>(text)) : nullptr;
  const char* fatal = qbxXmlWriterGetFatalError(w);  // also frees a grown output buffer
  // The message is copied at once, so it no longer depends on the writer while the settings are
  // being restored.
  std::string detail = fatal ? fatal : "";
  qbxXmlWriterSetNoCDATA(w, noCData);
  qbxXmlWriterSetPrettyPrint(w, pretty);
  // The handler is put back before the failure return below, so later writer problems reach the
  // document's record again whether or not this call succeeded.
  qbxXmlWriterSetErrorHandler(w, collectXmlError, record);
  if (!text) return fail(argc, true, -15633, detail.c_str());
  qbx_status = 0;
  qbx_pushMyStringP(result);
  return done(argc, 1);
}

QBX_API int _DOMNode_X_clone(int argc) {
  QBX_XML_ARGC(argc==2);
  int deep = popInt();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  // Any non-zero flag asks for a deep copy.
  xmlNodePtr copy = qbxXmlNodeClone(self->node, deep != 0);
  if (!copy) return fail(argc, true, -15600);
  // The copy has no object yet, so it gets a new one and is a different object from self for the
  // program.
  return pushedNode(argc, copy);
}

QBX_API int _DOMNode_X_selectByXPath(int argc) {
  QBX_XML_ARGC(argc>=2);
  // The receiver and the expression account for two cells, and the rest are prefix bindings: argc
  // 6 means 4 extra arguments, or two pairs.
  int extra = argc - 2;
  fieldlist list;
  // The extra arguments lie on top of the stack, so the field list has to take them before the
  // expression and the receiver can be popped.
  fieldlist_init(&list, extra);
  MyString* expression = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  return selectFrom(argc, self, expression, &list, extra);
}

// ---- Elements and lists.

QBX_API int _DOMNode_X_getElementsByTagName(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* name = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  if (isNull(name)) return fail(argc, true, -15601);
  if (!isElement(self->node)) return fail(argc, true, -15600);
  // "*" asks for every name. It is not an NCName, so it must bypass the name check, and it is
  // passed to the library as null. The comparison reads name->chars and so depends on the
  // emptiness test above.
  bool any = std::strcmp(name->chars, "*") == 0;
  XText x(name);
  if (x.bad) return fail(argc, true, -15646);
  if (!any && !ncName(x)) return fail(argc, true, -15614);
  return pushedList(argc, qbxXmlNodeGetElementsByTagName(self->node, any ? nullptr : x.text), self->node->doc);
}

QBX_API int _DOMNode_X_getElementsByTagNameNS(int argc) {
  QBX_XML_ARGC(argc==3);
  MyString* uri = popString();
  MyString* name = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  if (isNull(name)) return fail(argc, true, -15601);
  if (isNull(uri)) return fail(argc, true, -15602);
  if (!isElement(self->node)) return fail(argc, true, -15600);
  // Each wildcard works on its own: "*" as name with a real URI gives all elements of that
  // namespace, and the reverse gives one name in any namespace.
  bool anyName = std::strcmp(name->chars, "*") == 0, anyUri = std::strcmp(uri->chars, "*") == 0;
  XText xname(name), xuri(uri);
  if (xname.bad || xuri.bad) return fail(argc, true, -15646);
  if (!anyName && !ncName(xname)) return fail(argc, true, -15614);
  // The absolute-URI test comes after the name test here, unlike in nameNSCheck, so when both are
  // wrong the program sees -15614.
  if (!anyUri && !absolute(uri)) return fail(argc, true, -15617);
  return pushedList(argc,
                    qbxXmlNodeGetElementsByTagNameNS(self->node, anyUri ? nullptr : xuri.text,
                                                     anyName ? nullptr : xname.text),
                    self->node->doc);
}

// These four differ only in the library function that places the new element: last or first among
// the children.
QBX_API int _DOMNode_X_appendChildElement(int argc) { return childElement(argc, qbxXmlNodeAppendChild); }
QBX_API int _DOMNode_X_prependChildElement(int argc) { return childElement(argc, qbxXmlNodePrependChild); }
QBX_API int _DOMNode_X_appendChildElementNS(int argc) { return childElementNS(argc, qbxXmlNodeAppendChild); }
QBX_API int _DOMNode_X_prependChildElementNS(int argc) { return childElementNS(argc, qbxXmlNodePrependChild); }

// ---- Tree changes.

QBX_API int _DOMNode_X_appendChild(int argc) { return placeNode(argc, qbxXmlNodeAppendChild); }
QBX_API int _DOMNode_X_prependChild(int argc) { return placeNode(argc, qbxXmlNodePrependChild); }
QBX_API int _DOMNode_X_addNextSibling(int argc) { return placeNode(argc, qbxXmlNodeAddNextSibling); }
QBX_API int _DOMNode_X_addPreviousSibling(int argc) { return placeNode(argc, qbxXmlNodeAddPreviousSibling); }
// For these three the second argument must already be a child of self; for replaceChild it is the
// child that gives up its place.
QBX_API int _DOMNode_X_insertBeforeChild(int argc) { return placeAt(argc, qbxXmlNodeInsertBeforeChild); }
QBX_API int _DOMNode_X_insertAfterChild(int argc) { return placeAt(argc, qbxXmlNodeInsertAfterChild); }
QBX_API int _DOMNode_X_replaceChild(int argc) { return placeAt(argc, qbxXmlNodeReplaceChild); }

// The removed node stays valid: unlinked, freed with its object.
QBX_API int _DOMNode_X_removeChild(int argc) {
  QBX_XML_ARGC(argc==2);
  _DOMNode* child = popNode();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, false);
  // Reuses the checks for inserted nodes: null gives -15605, self passed as its own child -15627,
  // and a node of another document -15624.
  if (int code = newNodeCheck(self, child)) return fail(argc, false, code);
  // Only a direct child can be removed; a grandchild or an already detached node gives -15625.
  if (child->node->parent != self->node) return fail(argc, false, -15625);
  if (!qbxXmlNodeRemoveChild(self->node, child->node)) return fail(argc, false, -15600);
  return succeed(argc);
}

// Children that still have an object (or are held by a node list) are only
// unlinked: the XML library asks mayFreeNode before it frees one.
QBX_API int _DOMNode_X_removeAllChildren(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, false);
  if (!qbxXmlNodeRemoveAllChildren(self->node)) return fail(argc, false, -15600);
  return succeed(argc);
}

// ---- Attributes.

QBX_API int _DOMNode_X_getAttribute(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* name = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  // The conversion is made before the checks because nameCheck needs it; a failed one is reported
  // there, in its place in the order.
  XText x(name);
  if (int code = nameCheck(self, name, x)) return fail(argc, true, code);
  // An attribute that is not there gives NULL with STATUS 0, so absence is not treated as an
  // error.
  return pushedText(argc, qbxXmlNodeGetAttribute(self->node, x));
}

QBX_API int _DOMNode_X_getAttributeNS(int argc) {
  QBX_XML_ARGC(argc==3);
  MyString* uri = popString();
  MyString* name = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  XText xname(name), xuri(uri);
  if (int code = nameNSCheck(self, name, uri, xname, xuri)) return fail(argc, true, code);
  return pushedText(argc, qbxXmlNodeGetAttributeNS(self->node, xuri, xname));
}

QBX_API int _DOMNode_X_getAttributeNode(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* name = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  XText x(name);
  if (int code = nameCheck(self, name, x)) return fail(argc, true, code);
  // As with the value, a missing attribute is NULL without an exception. An attribute found twice
  // comes back as the same object.
  return pushedNode(argc, qbxXmlNodeGetAttributeNode(self->node, x));
}

QBX_API int _DOMNode_X_getAttributeNodeNS(int argc) {
  QBX_XML_ARGC(argc==3);
  MyString* uri = popString();
  MyString* name = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  XText xname(name), xuri(uri);
  if (int code = nameNSCheck(self, name, uri, xname, xuri)) return fail(argc, true, code);
  return pushedNode(argc, qbxXmlNodeGetAttributeNodeNS(self->node, xuri, xname));
}

QBX_API int _DOMNode_X_hasAttribute(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* name = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  XText x(name);
  // The result is an integer, so a failed check returns 0 through failInt; only STATUS or the
  // exception separates it from an absent attribute.
  if (int code = nameCheck(self, name, x)) return failInt(argc, code);
  return pushedInt(argc, qbxXmlNodeHasAttribute(self->node, x) ? 1 : 0);
}

QBX_API int _DOMNode_X_hasAttributeNS(int argc) {
  QBX_XML_ARGC(argc==3);
  MyString* uri = popString();
  MyString* name = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  XText xname(name), xuri(uri);
  if (int code = nameNSCheck(self, name, uri, xname, xuri)) return failInt(argc, code);
  return pushedInt(argc, qbxXmlNodeHasAttributeNS(self->node, xname, xuri) ? 1 : 0);
}

// An empty value is passed as null.
QBX_API int _DOMNode_X_setAttribute(int argc) {
  QBX_XML_ARGC(argc==3);
  MyString* value = popString();
  MyString* name = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, false);
  XText xname(name), xvalue(value);
  if (int code = nameCheck(self, name, xname)) return fail(argc, false, code);
  // The value is judged after the name, so a bad name is reported first when both are wrong.
  if (xvalue.bad) return fail(argc, false, -15646);
  if (!qbxXmlNodeSetAttribute(self->node, xname, xvalue)) return fail(argc, false, -15600);
  return succeed(argc);
}

// (prefix, name, namespace URI, value); the prefix "xmlns" declares a namespace.
QBX_API int _DOMNode_X_setAttributeNS(int argc) {
  QBX_XML_ARGC(argc==5);
  MyString* value = popString();
  MyString* uri = popString();
  MyString* name = popString();
  MyString* prefix = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, false);
  // Tested here although nameNSCheck does it again, because otherwise an empty prefix on a
  // non-element would be reported as -15603 instead of -15600.
  if (!isElement(self->node)) return fail(argc, false, -15600);
  if (isNull(prefix)) return fail(argc, false, -15603);
  XText xname(name), xuri(uri), xprefix(prefix), xvalue(value);
  if (int code = nameNSCheck(self, name, uri, xname, xuri)) return fail(argc, false, code);
  if (xprefix.bad || xvalue.bad) return fail(argc, false, -15646);
  // The prefix is not optional here, so there is no isNull exception as in childElementNS.
  if (!ncName(xprefix)) return fail(argc, false, -15616);
  if (!qbxXmlNodeSetAttributeNS(self->node, xprefix, xuri, xname, xvalue)) return fail(argc, false, -15600);
  return succeed(argc);
}

// Shares all its checks with the NS form; only the library function that stores the attribute
// differs.
QBX_API int _DOMNode_X_setAttributeNode(int argc) { return setAttributeNodeWith(argc, qbxXmlNodeSetAttributeNode); }
QBX_API int _DOMNode_X_setAttributeNodeNS(int argc) {
  return setAttributeNodeWith(argc, qbxXmlNodeSetAttributeNodeNS);
}

// An empty name only sets STATUS to -15601: no exception.
QBX_API int _DOMNode_X_removeAttribute(int argc) {
  QBX_XML_ARGC(argc==2);
  MyString* name = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, false);
  // Has to precede the shortcut for an empty name: on a node that is not an element even an empty
  // name raises -15600.
  if (!isElement(self->node)) return fail(argc, false, -15600);
  if (isNull(name)) {
    qbx_status = -15601;
    return done(argc, 0);
  }
  XText x(name);
  // An empty name has been dealt with above, so here nameCheck can only still report a failed
  // conversion or a malformed name.
  if (int code = nameCheck(self, name, x)) return fail(argc, false, code);
  if (!qbxXmlNodeRemoveAttribute(self->node, x)) return fail(argc, false, -15600);
  return succeed(argc);
}

QBX_API int _DOMNode_X_removeAttributeNS(int argc) {
  QBX_XML_ARGC(argc==3);
  MyString* uri = popString();
  MyString* name = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, false);
  XText xname(name), xuri(uri);
  // There is no shortcut for an empty name in this variant: it raises -15601 like the other
  // checks.
  if (int code = nameNSCheck(self, name, uri, xname, xuri)) return fail(argc, false, code);
  if (!qbxXmlNodeRemoveAttributeNS(self->node, xuri, xname)) return fail(argc, false, -15600);
  return succeed(argc);
}

QBX_API int _DOMNode_X_setIdAttribute(int argc) {
  QBX_XML_ARGC(argc==3);
  int isId = popInt();
  MyString* name = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, false);
  XText x(name);
  if (int code = nameCheck(self, name, x)) return fail(argc, false, code);
  // Any non-zero flag marks the attribute as an ID, and 0 takes the mark away.
  if (!qbxXmlNodeSetIdAttribute(self->node, x, isId != 0)) return fail(argc, false, -15600);
  return succeed(argc);
}

QBX_API int _DOMNode_X_setIdAttributeNS(int argc) {
  QBX_XML_ARGC(argc==4);
  int isId = popInt();
  MyString* uri = popString();
  MyString* name = popString();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, false);
  XText xname(name), xuri(uri);
  if (int code = nameNSCheck(self, name, uri, xname, xuri)) return fail(argc, false, code);
  if (!qbxXmlNodeSetIdAttributeNS(self->node, xuri, xname, isId != 0)) return fail(argc, false, -15600);
  return succeed(argc);
}

QBX_API int _DOMNode_X_hasAttributes(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  // Works on every node type without an element check, whereas getAttributesCount raises -15600
  // for anything but an element.
  return pushedInt(argc, qbxXmlNodeHasAttributes(self->node) ? 1 : 0);
}

// Attributes plus namespace declarations.
QBX_API int _DOMNode_X_getAttributesCount(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  if (!isElement(self->node)) return failInt(argc, -15600);
  return pushedInt(argc, qbxXmlNodeGetAttributesCount(self->node));
}

// Index from 1: the ordinary attributes in document order, then the declarations.
QBX_API int _DOMNode_X_getAttributeNodeItem(int argc) {
  QBX_XML_ARGC(argc==2);
  int index = popInt();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  if (!isElement(self->node)) return fail(argc, true, -15600);
  // The upper bound includes the declarations: with 2 attributes and 1 declaration, 1 to 3 are
  // valid and 3 is the declaration. The library counts from 0, hence the index - 1 below.
  if (index < 1 || index > qbxXmlNodeGetAttributesCount(self->node)) return fail(argc, true, -15628);
  return pushedNode(argc, qbxXmlNodeGetAttributeItem(self->node, index - 1));
}

// ---- Children.

QBX_API int _DOMNode_X_hasChildNodes(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  return pushedInt(argc, qbxXmlNodeHasChildNodes(self->node) ? 1 : 0);
}

QBX_API int _DOMNode_X_getChildrenCount(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  // No type check: the question may be put to any node.
  return pushedInt(argc, qbxXmlNodeGetChildCount(self->node));
}

QBX_API int _DOMNode_X_getChildNodeItem(int argc) {
  QBX_XML_ARGC(argc==2);
  int index = popInt();
  _DOMNode* self = popNode();
  if (!self) return nullObject(argc, true);
  // The count is taken from the tree at each call, so removing a child shifts the later ones. With
  // 3 children, after removing the first, index 3 gives -15628.
  if (index < 1 || index > qbxXmlNodeGetChildCount(self->node)) return fail(argc, true, -15628);
  return pushedNode(argc, qbxXmlNodeGetChildItem(self->node, index - 1));
}

// ---- xml.DomNodeList.

// 0 for an object without list, STATUS then left as it was.
QBX_API int _DOMNodeList_X_getCount(int argc) {
  QBX_XML_ARGC(argc==1);
  _DOMNodeList* self = popList();
  if (!self) return nullObject(argc, true);
  // This way out leaves pushedInt aside on purpose of STATUS: pushedInt would set it to 0.
  if (!self->list) {
    qbx_pushInt(0);
    return done(argc, 1);
  }
  return pushedInt(argc, qbxXmlNodeListGetCount(self->list));
}

// The list holds an object of each of its nodes (see _DOMNodeList__New), so
// an item is valid even when the program removed and released it meanwhile.
QBX_API int _DOMNodeList_X_getItem(int argc) {
  QBX_XML_ARGC(argc==2);
  int index = popInt();
  _DOMNodeList* self = popList();
  if (!self) return nullObject(argc, true);
  // The test for a missing list must come first, as the count is read from it. In an empty list
  // the count is 0, so even index 1 gives -15628.
  if (!self->list || index < 1 || index > qbxXmlNodeListGetCount(self->list)) return fail(argc, true, -15628);
  return pushedNode(argc, qbxXmlNodeListGetItem(self->list, index - 1));
}

}  // extern "C"
