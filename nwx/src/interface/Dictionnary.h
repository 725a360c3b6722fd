// String caches of the streaming XML codecs: QBXDictionnary turns XML-library
// UTF-8 texts into interned runtime strings (reading side), XMLDictionnary
// turns runtime strings into UTF-8 texts (writing side).
//
// Design. Each cache is one open-addressing table of 293 slots to start
// with, so the same element name or namespace is converted between the two
// character sets once per document or request. The cache owns a reference on
// every string and a copy of every text it holds; what lookup returns stays
// the cache's, valid until reset or the cache's end. A conversion that fails
// gives null and leaves nothing in the cache.
//
// QBXDictionnary also remembers which of its texts met characters the locale
// charset cannot represent, so lookupErr reports that on every lookup of such
// a text, not only on the one that converted it.
#pragma once

#include <string>
#include <unordered_set>

#include "HashInstances.h"
#include "myHash.h"
#include "myString.h"
#include "qbx_export.h"

namespace webservice {

class QBX_API QBXDictionnary : public QBXDictHash {
 public:
  QBXDictionnary() = default;
  ~QBXDictionnary() override = default;
  QBXDictionnary(const QBXDictionnary&) = delete;
  QBXDictionnary& operator=(const QBXDictionnary&) = delete;

  // The runtime string of an XML text; null for a null text or a text that
  // cannot be converted.
  MyString* lookup(const unsigned char* text);
  // The same; error becomes 1 when the text holds characters the locale
  // charset cannot represent (the string then holds their replacements).
  MyString* lookupErr(const unsigned char* text, unsigned char& error);
  void reset();

 private:
  MyString* find(const unsigned char* text, unsigned char* error);
  // The texts whose conversion met unrepresentable characters; filled only
  // on such conversions, emptied with the entries.
  std::unordered_set<std::string, MyKeyedHash> unrepresentable_;
};

class QBX_API XMLDictionnary : public XMLDictHash {
 public:
  XMLDictionnary() = default;
  ~XMLDictionnary() override;
  XMLDictionnary(const XMLDictionnary&) = delete;
  XMLDictionnary& operator=(const XMLDictionnary&) = delete;

  // The UTF-8 text of a runtime string; null for a null or empty string and
  // when the conversion fails.
  unsigned char* lookup(MyString* string);
  // The same for a C text in the locale charset (its interned string is the
  // key); the empty text gives the empty UTF-8 text.
  unsigned char* lookup(const char* text);
  void reset();

 private:
  unsigned char* find(MyString* string);
};

}  // namespace webservice
