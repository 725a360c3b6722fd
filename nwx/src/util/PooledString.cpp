// Pooled locale and UTF-8 strings.
//
// Design. Each class keeps a free list of objects and a zone pool (standard
// zones of 255 characters, larger zones up to 512 recycled by first fit).
// Creating a string from the other character set converts through the
// default converters step by step: the output starts with as many bytes as
// the input and grows by the input left whenever the converter reports a
// full output, moving to a larger zone when the current one is too small.
// Without a pool (before Initialize or after Terminate) objects and zones
// are allocated and freed directly, so a late release is harmless.
#include "PooledString.h"

#include <cstring>
#include <new>
#include <type_traits>

#include "NWXUtils.h"
#include "QbxXml.h"

namespace webservice {

namespace {

using Step = int (*)(const char**, size_t*, char**, size_t*);

template <class T>
T* zoneFor(MemZonePool<T>* pool, unsigned len) {
  return pool ? pool->retrieveMemZone(len) : MemZonePool<T>::allocateZone(len);
}

template <class T>
void giveBack(MemZonePool<T>* pool, T* zone) {
  if (pool)
    pool->releaseMemZone(zone);
  else
    MemZonePool<T>::freeZone(zone);
}

// The zone rule of every operation that changes a string's text: the zone
// stays when it can hold len bytes (a standard zone always holds 255);
// otherwise the text moves to a zone for len bytes.
template <class T>
bool reserveZone(MemZonePool<T>* pool, T*& text, unsigned len, bool keep) {
  // Zones made without the pool have exactly the size they were made for.
  if (len <= MemZonePool<T>::zoneSize(text)) return true;
  T* fresh = zoneFor(pool, len);
  if (!fresh) return false;
  if (keep)
    std::memcpy(fresh, text, std::strlen(reinterpret_cast<const char*>(text)) + 1);
  else
    fresh[0] = 0;
  giveBack(pool, text);
  text = fresh;
  return true;
}

// Converts NUL-terminated input into a new zone; null when memory ran out or
// the conversion failed before producing a byte.
template <class T>
T* convertToZone(MemZonePool<T>* pool, const char* input, Step step) {
  size_t n = std::strlen(input);
  if (n > UINT32_MAX - 2) return nullptr;
  T* zone = zoneFor(pool, static_cast<unsigned>(n + 1));
  if (!zone) return nullptr;
  const char* in = input;
  size_t inLeft = n;
  char* out = reinterpret_cast<char*>(zone);
  size_t outLeft = n;
  size_t capacity = n;
  for (;;) {
    int r = step(&in, &inLeft, &out, &outLeft);
    if (r > 0 && inLeft > 0) {
      // Output full: room for the input left, in a larger zone when needed.
      capacity += static_cast<size_t>(r);
      outLeft += static_cast<size_t>(r);
      size_t zoneSize = MemZonePool<T>::zoneSize(zone);
      if (capacity + 1 > 255 && capacity + 1 > zoneSize) {
        if (capacity + 1 > UINT32_MAX - 2) {
          giveBack(pool, zone);
          return nullptr;
        }
        T* bigger = zoneFor(pool, static_cast<unsigned>(capacity + 1));
        if (!bigger) {
          giveBack(pool, zone);
          return nullptr;
        }
        size_t offset = static_cast<size_t>(out - reinterpret_cast<char*>(zone));
        std::memcpy(bigger, zone, offset);
        giveBack(pool, zone);
        zone = bigger;
        out = reinterpret_cast<char*>(zone) + offset;
      }
      continue;
    }
    if (r >= 0) {
      *out = '\0';
      return zone;
    }
    if (out == reinterpret_cast<char*>(zone)) {
      giveBack(pool, zone);
      return nullptr;
    }
    *out = '\0';
    return zone;
  }
}

// Byte length of the UTF-8 character at p, never past its NUL.
unsigned charBytes(const unsigned char* p) {
  unsigned n = *p < 0xC0 ? 1 : *p < 0xE0 ? 2 : *p < 0xF0 ? 3 : *p < 0xF8 ? 4 : 1;
  for (unsigned i = 1; i < n; i++)
    if (!p[i]) return i;
  return n;
}

template <class S>
unsigned countFree(S* list) {
  unsigned n = 0;
  for (; list; list = list->next) n++;
  return n;
}

}  // namespace

// The free list and zone pool of both string kinds: made with 32 objects and
// 32 standard zones, emptied at the end, an object taken from the list or
// made, and given back to the list (or freed once the pool is gone).
template <class S>
struct StringPool {
  static bool initialize() {
    if (S::memZonePool) return true;
    S::memZonePool = new (std::nothrow) std::remove_pointer_t<decltype(S::memZonePool)>(255, 512);
    if (!S::memZonePool) return false;
    for (int i = 0; i < 32; i++) {
      S* s = new (std::nothrow) S();
      if (!s) return false;
      s->next = S::pool;
      S::pool = s;
    }
    return S::memZonePool->preallocate(32);
  }

  static void terminate() {
    while (S::pool) {
      S* n = S::pool->next;
      delete S::pool;
      S::pool = n;
    }
    if (S::memZonePool) {
      S::memZonePool->freeAll();
      delete S::memZonePool;
      S::memZonePool = nullptr;
    }
  }

  static S* take() {
    if (S* s = S::pool) {
      S::pool = s->next;
      return s;
    }
    return new (std::nothrow) S();
  }

  static void release(S* s) {
    giveBack(S::memZonePool, s->text);
    s->text = nullptr;
    if (S::memZonePool) {
      s->next = S::pool;
      S::pool = s;
    } else {
      delete s;
    }
  }
};

// ---- LocaleString

LocaleString* LocaleString::pool = nullptr;
MemZonePool<char>* LocaleString::memZonePool = nullptr;

bool LocaleString::Initialize() { return StringPool<LocaleString>::initialize(); }

void LocaleString::Terminate() { StringPool<LocaleString>::terminate(); }

LocaleString* LocaleString::take() { return StringPool<LocaleString>::take(); }

void LocaleString::release() { StringPool<LocaleString>::release(this); }

// Gives an object taken from the free list back without a zone.
template <class S>
static void dropObject(S* s) {
  if (S::memZonePool) {
    s->next = S::pool;
    S::pool = s;
  } else {
    delete s;
  }
}

LocaleString* LocaleString::Create() { return Create(static_cast<const char*>(nullptr)); }

LocaleString* LocaleString::Create(const char* t) {
  LocaleString* s = take();
  if (!s) return nullptr;
  size_t n = t ? std::strlen(t) : 0;
  if (n > UINT32_MAX - 2 || !(s->text = zoneFor(memZonePool, static_cast<unsigned>(n)))) {
    dropObject(s);
    return nullptr;
  }
  if (n) std::memcpy(s->text, t, n);
  s->text[n] = '\0';
  return s;
}

LocaleString* LocaleString::Create(const unsigned char* utf8) {
  if (!utf8) return Create(static_cast<const char*>(nullptr));
  LocaleString* s = take();
  if (!s) return nullptr;
  s->text = convertToZone(memZonePool, reinterpret_cast<const char*>(utf8), qbxXmlXml2String);
  if (!s->text) {
    dropObject(s);
    return nullptr;
  }
  return s;
}

unsigned LocaleString::length() const { return text ? static_cast<unsigned>(std::strlen(text)) : 0; }

bool LocaleString::reserve(unsigned len, bool keep) { return reserveZone(memZonePool, text, len, keep); }

char* LocaleString::prepare(unsigned len) {
  if (len > UINT32_MAX - 2 || !reserve(len, false)) return nullptr;
  text[0] = '\0';
  return text;
}

int LocaleString::findIndex(char c) const {
  unsigned n = length();
  for (unsigned i = 0; i < n; i++)
    if (text[i] == c) return static_cast<int>(i);
  return -1;
}

int LocaleString::findLastIndex(char c) const {
  for (int i = static_cast<int>(length()) - 1; i >= 0; i--)
    if (text[i] == c) return i;
  return -1;
}

LocaleString* LocaleString::subString(unsigned first, unsigned last) const {
  unsigned n = length();
  unsigned len = 0;
  if (first < n && last >= first) len = (last < n ? last : n - 1) - first + 1;
  LocaleString* s = Create();
  if (!s) return nullptr;
  if (!s->reserve(len, false)) {
    s->release();
    return nullptr;
  }
  if (len) std::memcpy(s->text, text + first, len);
  s->text[len] = '\0';
  return s;
}

LocaleString* LocaleString::duplicate() const { return subString(0, length() ? length() - 1 : 0); }

void LocaleString::toUpper() { NWXUtils_ToUpper(text); }
void LocaleString::toLower() { NWXUtils_ToLower(text); }

unsigned LocaleString::freeListCount() { return countFree(pool); }

// ---- UnicodeString

UnicodeString* UnicodeString::pool = nullptr;
MemZonePool<unsigned char>* UnicodeString::memZonePool = nullptr;

bool UnicodeString::Initialize() { return StringPool<UnicodeString>::initialize(); }

void UnicodeString::Terminate() { StringPool<UnicodeString>::terminate(); }

UnicodeString* UnicodeString::take() { return StringPool<UnicodeString>::take(); }

void UnicodeString::release() { StringPool<UnicodeString>::release(this); }

UnicodeString* UnicodeString::Create(const char* localeText) {
  if (!localeText) return Create(static_cast<const unsigned char*>(nullptr));
  UnicodeString* s = take();
  if (!s) return nullptr;
  s->text = convertToZone(memZonePool, localeText, qbxXmlString2Xml);
  if (!s->text) {
    dropObject(s);
    return nullptr;
  }
  return s;
}

UnicodeString* UnicodeString::Create(const unsigned char* utf8) {
  UnicodeString* s = take();
  if (!s) return nullptr;
  size_t n = utf8 ? std::strlen(reinterpret_cast<const char*>(utf8)) : 0;
  if (n > UINT32_MAX - 3 || !(s->text = zoneFor(memZonePool, static_cast<unsigned>(n + 1)))) {
    dropObject(s);
    return nullptr;
  }
  qbxXmlStrcpy(s->text, utf8);
  return s;
}

unsigned UnicodeString::length() const {
  return text ? static_cast<unsigned>(std::strlen(reinterpret_cast<const char*>(text))) : 0;
}

bool UnicodeString::reserve(unsigned len, bool keep) { return reserveZone(memZonePool, text, len, keep); }

int UnicodeString::findIndex(const unsigned char* ch) const { return qbxXmlIndexOf(text, ch); }
int UnicodeString::findLastIndex(const unsigned char* ch) const { return qbxXmlLastIndexOf(text, ch); }

UnicodeString* UnicodeString::subString(unsigned first, unsigned last) const {
  unsigned n = length();
  unsigned bytes = 0;
  if (first < n && last >= first) {
    const unsigned char* p = text + first;
    for (unsigned chars = last - first + 1; chars > 0 && p[bytes]; chars--) bytes += charBytes(p + bytes);
  }
  UnicodeString* s = Create(static_cast<const unsigned char*>(nullptr));
  if (!s) return nullptr;
  if (!s->reserve(bytes, false)) {
    s->release();
    return nullptr;
  }
  if (bytes) std::memcpy(s->text, text + first, bytes);
  s->text[bytes] = 0;
  return s;
}

UnicodeString* UnicodeString::duplicate() const {
  UnicodeString* s = Create(static_cast<const unsigned char*>(nullptr));
  if (!s) return nullptr;
  if (!s->copyString(text)) {
    s->release();
    return nullptr;
  }
  return s;
}

bool UnicodeString::copyString(const unsigned char* src) {
  unsigned n = src ? static_cast<unsigned>(std::strlen(reinterpret_cast<const char*>(src))) : 0;
  if (!reserve(n, false)) return false;
  qbxXmlStrcpy(text, src);
  return true;
}

bool UnicodeString::catString(const unsigned char* src) {
  if (!src) return true;
  unsigned have = length();
  unsigned n = static_cast<unsigned>(std::strlen(reinterpret_cast<const char*>(src)));
  if (!reserve(have + n, true)) return false;
  std::memcpy(text + have, src, n + 1);
  return true;
}

bool UnicodeString::catChar(const unsigned char* ch) {
  if (!ch || !*ch) return true;
  unsigned have = length();
  unsigned b = charBytes(ch);
  if (!reserve(have + b, true)) return false;
  std::memcpy(text + have, ch, b);
  text[have + b] = 0;
  return true;
}

unsigned UnicodeString::freeListCount() { return countFree(pool); }

}  // namespace webservice
