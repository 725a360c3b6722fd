// Namespace and local name pairs on a free list.
#include "XMLQName.h"

#include "PooledString.h"

namespace webservice {

XMLQName* XMLQName::freeList = nullptr;

void XMLQName::dropTexts() {
  if (namespaceURI) namespaceURI->release();
  if (localName) localName->release();
  // Cleared because the pair outlives its texts: it goes back on the free list, and the destructor
  // runs this again when Terminate deletes it.
  namespaceURI = localName = nullptr;
}

XMLQName::~XMLQName() { dropTexts(); }

void XMLQName::Initialize() {
  for (int i = 0; i < 16; ++i) {
    XMLQName* q = new XMLQName();
    q->next = freeList;
    freeList = q;
  }
}

void XMLQName::Terminate() {
  while (freeList) {
    XMLQName* q = freeList;
    freeList = q->next;
    q->next = nullptr;
    delete q;
  }
}

// Reuses the head of the free list and allocates when the list is empty, so with 16 pairs from
// Initialize all in use, the seventeenth comes from new. The texts are stored as passed, without a
// further reference being taken.
XMLQName* XMLQName::Create(LocaleString* ns, LocaleString* local) {
  XMLQName* q = freeList;
  if (q)
    freeList = q->next;
  else
    q = new XMLQName();
  q->next = nullptr;
  q->namespaceURI = ns;
  q->localName = local;
  return q;
}

void XMLQName::release() {
  next = freeList;
  freeList = this;
  dropTexts();
}

unsigned XMLQName::freeListCount() {
  unsigned n = 0;
  for (XMLQName* q = freeList; q; q = q->next) ++n;
  return n;
}

const char* XMLQName::getNamespaceURI() const { return namespaceURI ? namespaceURI->getText() : nullptr; }
const char* XMLQName::getLocalName() const { return localName ? localName->getText() : nullptr; }

}  // namespace webservice
