// Pooled strings of the web-services library: LocaleString holds text in the
// process locale's character set, UnicodeString UTF-8 text. Objects come from
// a free list and text from a zone pool, so the many short strings of a
// request cost no general allocation in the common case.
#pragma once

#include <cstdint>

#include "MemZonePool.h"
#include "qbx_export.h"

namespace webservice {

// The free list and zone pool both string kinds share (PooledString.cpp).
template <class S>
struct StringPool;

class QBX_API LocaleString {
  friend struct StringPool<LocaleString>;

 public:
  LocaleString* next = nullptr;
  char* text = nullptr;

  static LocaleString* pool;
  static MemZonePool<char>* memZonePool;

  // 32 objects on the free list and 32 standard zones; false when memory ran out.
  static bool Initialize();
  // Frees the free list and the pool. Strings still held stay usable and may
  // be released later: their objects and zones are then freed directly.
  static void Terminate();

  // Null when memory ran out or (UTF-8 input) the conversion failed before
  // producing a byte.
  static LocaleString* Create();
  static LocaleString* Create(const char* text);
  static LocaleString* Create(const unsigned char* utf8);

  void release();
  int findIndex(char c) const;
  int findLastIndex(char c) const;
  LocaleString* subString(unsigned first, unsigned last) const;
  LocaleString* duplicate() const;
  void toUpper();
  void toLower();
  const char* getText() const { return text; }
  unsigned length() const;
  // Room for len bytes and a NUL in place of the text (dropped); the buffer
  // to write, or null when memory ran out (the text is then unchanged).
  char* prepare(unsigned len);

  static unsigned freeListCount();
  virtual ~LocaleString() {}

  // A caller's text seen as a LocaleString by code that only reads one
  // (const LocaleString*): no pool object and no zone are taken, nothing is
  // released, and the text must outlive the view.
  class View;

 private:
  LocaleString() {}
  static LocaleString* take();
  // Makes the zone hold len bytes and a NUL, keeping the text when keep.
  bool reserve(unsigned len, bool keep);
};

class LocaleString::View {
 public:
  explicit View(const char* text) { string_.text = const_cast<char*>(text); }
  ~View() { string_.text = nullptr; }
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  const LocaleString* get() const { return &string_; }

 private:
  LocaleString string_;
};

class QBX_API UnicodeString {
  friend struct StringPool<UnicodeString>;

 public:
  UnicodeString* next = nullptr;
  unsigned char* text = nullptr;

  static UnicodeString* pool;
  static MemZonePool<unsigned char>* memZonePool;

  static bool Initialize();
  static void Terminate();

  static UnicodeString* Create(const char* localeText);
  static UnicodeString* Create(const unsigned char* utf8);

  void release();
  int findIndex(const unsigned char* ch) const;
  int findLastIndex(const unsigned char* ch) const;
  UnicodeString* subString(unsigned first, unsigned last) const;
  UnicodeString* duplicate() const;
  // false when memory ran out (the text is then unchanged).
  bool copyString(const unsigned char* s);
  bool catString(const unsigned char* s);
  bool catChar(const unsigned char* ch);
  const unsigned char* getText() const { return text; }
  unsigned length() const;

  static unsigned freeListCount();
  virtual ~UnicodeString() {}

 private:
  UnicodeString() {}
  static UnicodeString* take();
  bool reserve(unsigned len, bool keep);
};

}  // namespace webservice
