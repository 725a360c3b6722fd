// Load and save of a 5 MB document through the xml.DomDocument methods
// (loadFromString, saveToString, called as the interpreter calls them) beside
// libxml2's own xmlReadMemory + xmlDocDumpMemory; best of five runs, ratio printed.
#include <libxml/parser.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "QbxXml.h"
#include "builtin/xml/XMLLibrary.h"
#include "myStack.h"
#include "myString.h"
#include "myPCode_reader.h"

// Builds one XML text, then five times loads and saves it through the DOM methods and through
// libxml2, keeping the lowest time of each. The methods work on the value stack: the object is
// pushed first, then the arguments, and the number passed to the call counts both. A result is
// popped as a pointer and its stack entry released afterwards.
extern "C" int _DOMDocument_C_Create(int);
extern "C" int _DOMDocument_X_loadFromString(int);
extern "C" int _DOMDocument_X_saveToString(int);

namespace {

std::string document() {
  std::string s = "<?xml version=\"1.0\"?>\n<a:root xmlns:a=\"urn:a\" xmlns=\"urn:d\">\n";
  // Items are added until the text reaches 5 MB, so it ends slightly above. They mix default and
  // prefixed names, entities, a two-byte character and a comment. The value of n wraps at 99991:
  // item 15000 gets 105000 % 99991 = 5009.
  for (int i = 0; s.size() < 5 * 1024 * 1024; i++)
    s += "<item id=\"i" + std::to_string(i) + "\" a:k=\"caf\xC3\xA9 &amp; more\"><name>alpha</name><a:value n=\"" +
         std::to_string(i * 7 % 99991) + "\">beta &lt;gamma&gt;</a:value><!-- c --></item>\n";
  return s + "</a:root>\n";
}

double seconds(std::chrono::steady_clock::time_point a) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

}  // namespace

int main() {
  myStack_init();
  vm_registerClass(&_DOMDocument__myClass);
  vm_registerClass(&_DOMNode__myClass);
  vm_registerClass(&_DOMNodeList__myClass);
  if (qbxXmlLibInitialize("UTF-8", nullptr, nullptr, nullptr, nullptr, nullptr) != 1) return 1;
  std::string text = document();
  double ours = 1e9, ref = 1e9;
  size_t oursOut = 0, refOut = 0;
  for (int run = 0; run < 5; run++) {
    _DOMDocument_C_Create(0);
    void* d = nullptr;
    qbx_pop_DOMDocumentP(&d);
    // Our own reference is taken before the stack entry is released, so the document outlives it
    // until myobj_release below.
    myobj_retain(d);
    mystack_release(1);
    auto t = std::chrono::steady_clock::now();
    qbx_push_DOMDocumentP(d);
    qbx_pushQuote(text.data(), static_cast<int>(text.size()));
    _DOMDocument_X_loadFromString(2);
    qbx_push_DOMDocumentP(d);
    _DOMDocument_X_saveToString(1);
    MyString* out = nullptr;
    qbx_popMyStringP(&out);
    double s = seconds(t);
    // The length is read while the stack still holds the string.
    oursOut = static_cast<size_t>(out->len);
    mystack_release(1);
    myobj_release(d);
    if (s < ours) ours = s;

    t = std::chrono::steady_clock::now();
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
    xmlChar* dumped = nullptr;
    int n = 0;
    xmlDocDumpMemory(doc, &dumped, &n);
    // The clock stops before the dump and the tree are freed, just as our document is released
    // after its time was taken.
    s = seconds(t);
    refOut = static_cast<size_t>(n);
    xmlFree(dumped);
    xmlFreeDoc(doc);
    if (s < ref) ref = s;
  }
  std::printf("load+save %.1f MB: xml.DomDocument %.3f s (%zu bytes out), xmlReadMemory+xmlDocDumpMemory %.3f s "
              "(%zu bytes out), ratio %.2f\n",
              static_cast<double>(text.size()) / 1048576.0, ours, oursOut, ref, refOut, ours / ref);
  qbxXmlLibTerminate();
  return 0;
}
