// XPath selection from a node and a walk over the list's items through the
// xml.DomNode and xml.DomNodeList methods (selectByXPath, getCount, getItem,
// getNodeName, called as the interpreter calls them) beside libxml2's own
// xmlXPathEval over the same document reading each node's name; best of five
// runs, ratio printed. The list holds an object of each node it lists (so a
// node removed and released by the program stays valid in it): the selection
// time shows what that costs.
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "QbxXml.h"
#include "builtin/xml/XMLLibrary.h"
#include "myStack.h"
#include "myString.h"
#include "myPCode_reader.h"

extern "C" int _DOMDocument_C_Create(int);
extern "C" int _DOMDocument_X_loadFromString(int);
extern "C" int _DOMDocument_X_getDocumentElement(int);
extern "C" int _DOMNode_X_selectByXPath(int);
extern "C" int _DOMNode_X_getNodeName(int);
extern "C" int _DOMNodeList_X_getCount(int);
extern "C" int _DOMNodeList_X_getItem(int);

namespace {

std::string document() {
  std::string s = "<root>";
  for (int i = 0; i < 100000; i++) s += "<item n=\"" + std::to_string(i) + "\"><name>alpha</name></item>";
  return s + "</root>";
}

double seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

void* popObject(void (*pop)(void**)) {
  void* o = nullptr;
  pop(&o);
  myobj_retain(o);
  mystack_release(1);
  return o;
}

}  // namespace

int main() {
  myStack_init();
  vm_registerClass(&_DOMDocument__myClass);
  vm_registerClass(&_DOMNode__myClass);
  vm_registerClass(&_DOMNodeList__myClass);
  if (qbxXmlLibInitialize("UTF-8", nullptr, nullptr, nullptr, nullptr, nullptr) != 1) return 1;
  std::string text = document();
  _DOMDocument_C_Create(0);
  void* d = popObject(qbx_pop_DOMDocumentP);
  qbx_push_DOMDocumentP(d);
  qbx_pushQuote(text.data(), static_cast<int>(text.size()));
  _DOMDocument_X_loadFromString(2);
  qbx_push_DOMDocumentP(d);
  _DOMDocument_X_getDocumentElement(1);
  void* root = popObject(qbx_pop_DOMNodeP);
  xmlDocPtr ref = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);

  double oursSelect = 1e9, ours = 1e9, theirs = 1e9;
  int count = 0;
  for (int run = 0; run < 5; run++) {
    auto t = std::chrono::steady_clock::now();
    qbx_push_DOMNodeP(root);
    qbx_pushQuote("//*", 3);
    qbx_pushNull();
    _DOMNode_X_selectByXPath(3);
    void* list = popObject(qbx_pop_DOMNodeListP);
    double selected = seconds(t);
    qbx_push_DOMNodeListP(list);
    _DOMNodeList_X_getCount(1);
    qbx_popInt(&count);
    size_t total = 0;
    for (int i = 1; i <= count; i++) {
      qbx_push_DOMNodeListP(list);
      qbx_pushInt(i);
      _DOMNodeList_X_getItem(2);
      _DOMNode_X_getNodeName(1);
      MyString* name = nullptr;
      qbx_popMyStringP(&name);
      total += static_cast<size_t>(name->len);
      mystack_release(1);
    }
    myobj_release(list);
    double s = seconds(t);
    if (selected < oursSelect) oursSelect = selected;
    if (s < ours) ours = s;

    t = std::chrono::steady_clock::now();
    xmlXPathContextPtr ctx = xmlXPathNewContext(ref);
    xmlXPathObjectPtr result = xmlXPathEval(BAD_CAST "//*", ctx);
    size_t refTotal = 0;
    for (int i = 0; i < result->nodesetval->nodeNr; i++)
      refTotal += std::string(reinterpret_cast<const char*>(result->nodesetval->nodeTab[i]->name)).size();
    xmlXPathFreeObject(result);
    xmlXPathFreeContext(ctx);
    s = seconds(t);
    if (s < theirs) theirs = s;
    if (total != refTotal) std::printf("name lengths differ: %zu vs %zu\n", total, refTotal);
  }
  std::printf("selectByXPath //* over %d elements + getItem/getNodeName each: xml.DomNode %.3f s (selection and "
              "list objects %.3f s), xmlXPathEval + names %.3f s, ratio %.2f\n",
              count, ours, oursSelect, theirs, ours / theirs);
  myobj_release(root);
  myobj_release(d);
  xmlFreeDoc(ref);
  qbxXmlLibTerminate();
  return 0;
}
