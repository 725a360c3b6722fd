// Test stand-in for the xml.DomDocument class of the xml classes: an object
// whose payload begins with the document it wraps, and the class method
// "xml.DomDocument.Create" as a native function leaving one new object with
// an empty document on the stack. Same payload layout as the real class, so
// the binding reads both alike.
#pragma once

#include <libxml/tree.h>

#include <string>

#include "QbxXmlDomApi.h"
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

struct DomDocumentObject {
  MyObject header;
  xmlDocPtr document;
};

inline void releaseDomDocument(void* object) {
  auto* o = static_cast<DomDocumentObject*>(object);
  // The library's release: it also frees the namespace table a document
  // built through the library's node functions carries.
  if (o->document) qbxXmlDocRelease(o->document);
  myFree(o);
}

inline const MyClass* domDocumentClass() {
  static FieldType* type = nullptr;  // filled at registration
  static MyClass cls{"xml.DomDocument", releaseDomDocument, &type, 0};
  static bool registered = false;
  if (!registered) {
    registered = true;
    if (const MyClass* known = vm_lookupClass(cls.name)) return known;
    vm_registerClass(&cls);
  }
  return vm_lookupClass(cls.name);
}

// A new object (no reference held yet) owning the document.
inline DomDocumentObject* newDomDocument(xmlDocPtr document) {
  auto* o = static_cast<DomDocumentObject*>(myMallocZero(sizeof(DomDocumentObject)));
  o->header.myClass = domDocumentClass();
  o->document = document;
  return o;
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
