// The xml.DomDocument class for tests that run handlers without the xml
// binding module: the xml classes' own class and objects (one class of that
// name in the process, whichever suites ran before), seen through the part
// of the payload the binding reads (the document it wraps), and the class
// method "xml.DomDocument.Create" as a native function leaving one new
// object with an empty document on the stack.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <string>

#include "QbxXmlDomApi.h"
#include "builtin/xml/XMLLibrary.h"
#include "myAlloc.h"
#include "myPCode.h"
#include "myStack.h"
#include "testprogram.h"

namespace domtest {

// The document as libxml2 writes it, "<no document>" for none.
inline std::string dump(xmlDocPtr doc) {
  if (!doc) return "<no document>";
  xmlChar* text = nullptr;
  int size = 0;
  xmlDocDumpMemory(doc, &text, &size);
  std::string s(reinterpret_cast<char*>(text), static_cast<size_t>(size));
  xmlFree(text);
  return s;
}

// The leading part of an xml.DomDocument object's payload.
struct DomDocumentObject {
  MyObject header;
  xmlDocPtr document;
};
static_assert(offsetof(DomDocumentObject, document) == offsetof(_DOMDocument, doc));

inline const MyClass* domDocumentClass() {
  if (vm_lookupClass(_DOMDocument__myClass.name) != &_DOMDocument__myClass) vm_registerClass(&_DOMDocument__myClass);
  return &_DOMDocument__myClass;
}

// A new object (no reference held yet) owning the document.
inline DomDocumentObject* newDomDocument(xmlDocPtr document) {
  domDocumentClass();
  return reinterpret_cast<DomDocumentObject*>(_DOMDocument__New(document));
}

inline int domDocumentCreate(int) {
  qbx_pushObj(newDomDocument(xmlNewDoc(BAD_CAST "1.0")));
  return 1;
}

// Makes the class and its class method "xml.DomDocument.Create" known to
// the program, registered as the xml classes register theirs.
inline void installDomDocument() {
  domDocumentClass();
  qbxtest::prog::registerNative("xml.DomDocument.Create()", 0, 1, domDocumentCreate);
}

}  // namespace domtest
