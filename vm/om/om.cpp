// Registration of the om package and the value-stack transfer of its objects.
#include <climits>
#include <cstring>
#include <initializer_list>

#include "myPCode.h"
#include "om_internal.h"

namespace om {

int textToInt(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    v = v * 10 + (*p - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  return static_cast<int>(v);
}

void pushObjectOf(const MyClass* cls, void* object) {
  if (object) {
    qbx_pushObj(object);
    return;
  }
  FieldType* t = cls->typeSlot ? *cls->typeSlot : nullptr;
  if (!t) {
    qbx_pushNull();
    return;
  }
  MyObject* none = nullptr;
  Field f = {&none, t};
  qbx_pushFieldP(&f);
}

MyObject* popObjectOf(const MyClass* cls) {
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  if (o && o->myClass != cls) msgError(-1260);
  return o;
}

std::string clipped(const MyString* s) {
  if (isNull(s)) return std::string();
  std::string t(s->chars, static_cast<size_t>(s->len));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

}  // namespace om

extern "C" {

// A class registered later under the same name is the one programs' types
// find; the report writer registers a handler class of its own under
// "om.SaxDocumentHandler" first, and the package's class takes the name over.
void om_vmInit(void) {
  for (const MyClass* c : {&DomDocument__myClass, &DomNode__myClass, &NodeList__myClass, &SaxAttributes__myClass,
                           &XmlReader__myClass, &SaxDocumentHandler__myClass})
    if (vm_lookupClass(c->name) != c) vm_registerClass(c);
}

void qbx_popNodeListP(NodeList** out) {
  *out = reinterpret_cast<NodeList*>(om::popObjectOf(&NodeList__myClass));
}

void qbx_pushNodeListP(NodeList* list) { om::pushObjectOf(&NodeList__myClass, list); }

void qbx_popSaxAttributesP(SaxAttributes** out) {
  *out = reinterpret_cast<SaxAttributes*>(om::popObjectOf(&SaxAttributes__myClass));
}

void qbx_pushSaxAttributesP(SaxAttributes* list) { om::pushObjectOf(&SaxAttributes__myClass, list); }

}  // extern "C"
