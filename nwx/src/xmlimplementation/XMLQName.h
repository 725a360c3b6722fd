// Namespace and local name pairs (webservice::XMLQName), recycled through a
// process-wide free list filled when the library starts.
#pragma once

#include "qbx_export.h"

namespace webservice {

class LocaleString;

class QBX_API XMLQName {
 public:
  // 16 empty pairs on the free list.
  static void Initialize();
  // Frees the free list; pairs held by callers are not touched.
  static void Terminate();
  // A pair taking ownership of both texts (either may be null).
  static XMLQName* Create(LocaleString* namespaceURI, LocaleString* localName);
  static unsigned freeListCount();

  // Gives the pair back to the free list and releases its texts.
  void release();
  const char* getNamespaceURI() const;
  const char* getLocalName() const;

  XMLQName* next = nullptr;
  LocaleString* namespaceURI = nullptr;
  LocaleString* localName = nullptr;

  // Releases its texts only: the free list is freed by Terminate, one pair
  // after the other, so a long list needs no deep recursion.
  virtual ~XMLQName();

 private:
  XMLQName() = default;
  XMLQName(const XMLQName&) = delete;
  XMLQName& operator=(const XMLQName&) = delete;
  void dropTexts();
  static XMLQName* freeList;
};

}  // namespace webservice
