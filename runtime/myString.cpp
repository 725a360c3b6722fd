// Counted strings: one process-wide intern table holds every live string, so
// equal texts are one instance and derived texts are interned as they are made.
//
// A string is a single block: the record followed by its text (constant
// strings point at the caller's text instead). The intern table files each
// string under its own chars pointer and holds no reference; a string leaves
// the table when its count is released from 1 to 0. Two strings are held by
// the library itself: the blank string (interned empty text) and the NULL
// string (empty text with the NULL flag, never interned).
#include "myString.h"

#include <cstdio>
#include <cstring>

#include "myAlloc.h"
#include "myHash.h"
#include "myLog.h"
#include "myStringBuffer.h"
#include "myMultiByte.h"
#include "myStrUtil.h"
#include "myWorkArea.h"

namespace {

QBX_ALLOC_POOL(stringPool, "MyString");

MyHash* g_table = nullptr;    // the intern table
MyString* g_blank = nullptr;  // library's reference on the blank string
MyString* g_null = nullptr;   // library's reference on the NULL string

using qbx::WorkArea;

// The interned string of text, which is NUL-terminated at n. When constant,
// a new string points at text itself instead of a copy.
MyString* intern(const char* text, size_t n, bool constant) {
  if (!g_table) g_table = MyHash_create();
  uint32_t hash = myhash_hash(text);
  void** cell = myhash_tryHashed(g_table, text, hash);
  if (*cell) return static_cast<MyString*>(*cell);
  // Every field is written here: the block needs no clearing.
  MyString* s;
  if (constant) {
    s = static_cast<MyString*>(my_malloc_raw_x(&stringPool, sizeof(MyString)));
    s->chars = const_cast<char*>(text);
    s->flags = MYSTR_INTERNED | MYSTR_CONST;
  } else {
    s = static_cast<MyString*>(my_malloc_raw_x(&stringPool, sizeof(MyString) + n + 1));
    s->chars = reinterpret_cast<char*>(s + 1);
    std::memcpy(s->chars, text, n + 1);
    s->flags = MYSTR_INTERNED;
  }
  s->refCount = 0;
  s->len = static_cast<int32_t>(n);
  s->hash = hash;
  myhash_setcell(g_table, cell, s->chars, s);
  return s;
}

// The interned string of n bytes that need not be terminated (the byte
// after them may lie outside the caller's text, so it is never read).
MyString* internN(const char* bytes, size_t n) {
  WorkArea w(n + 1);
  std::memcpy(w.get(), bytes, n);
  w.get()[n] = '\0';
  return intern(w.get(), n, false);
}

// A string made from part of an ASCII string, or from one by an ASCII
// mapping, is ASCII too: it is marked as it is made.
MyString* asciiFrom(const MyString* source, MyString* made) {
  if (made && (source->flags & MYSTR_ASCII)) made->flags |= MYSTR_ASCII_KNOWN | MYSTR_ASCII;
  return made;
}

// Whether each byte of s is one character to the multi-byte functions: an
// ASCII text once the character set is known.
bool bytesAreChars(const MyString* s) { return mystr_isAscii(s) && (!mymb_ismb || mymb_cmax > 0); }

inline bool isBlank(unsigned char c) { return c == ' '; }
inline bool isWhite(unsigned char c) { return c <= 0x20; }

// Trims per the rules shared by the six trim functions: null gives null, an
// empty string (the NULL string included) is returned unchanged, nothing to
// remove returns s itself, nothing left gives the blank string.
template <bool (*Strip)(unsigned char)>
MyString* trimmed(MyString* s, bool left, bool right) {
  if (!s || s->len == 0) return s;
  const unsigned char* t = reinterpret_cast<const unsigned char*>(s->chars);
  int32_t b = 0, e = s->len;
  if (left)
    while (b < e && Strip(t[b])) b++;
  if (right)
    while (e > b && Strip(t[e - 1])) e--;
  if (b == 0 && e == s->len) return s;
  if (b == e) return mystr_getBlank();
  return asciiFrom(s, internN(s->chars + b, static_cast<size_t>(e - b)));
}

// Case conversion into a working area: a character's other case may take
// more bytes, and no character is shorter than one byte nor longer than six.
MyString* converted(MyString* s, char* (*convert)(char*, const char*)) {
  if (!s) return s;
  if (bytesAreChars(s)) {
    // One byte per character, mapped by a table where the conversion allows it.
    WorkArea w(static_cast<size_t>(s->len) + 1);
    int done = mymbs_asciiCase(w.get(), s->chars, s->len, convert == mymbs_toupper);
    if (done) {
      if (std::memcmp(w.get(), s->chars, static_cast<size_t>(s->len)) == 0) return s;
      MyString* r = intern(w.get(), static_cast<size_t>(s->len), false);
      return done == 1 ? asciiFrom(s, r) : r;
    }
  }
  size_t need = static_cast<size_t>(s->len) * 6 + 1;
  WorkArea w(need);
  convert(w.get(), s->chars);
  if (std::strncmp(w.get(), s->chars, static_cast<size_t>(s->len)) == 0) return s;
  return intern(w.get(), std::strlen(w.get()), false);
}

MyString* concat(const char* a, size_t la, const char* b, size_t lb) {
  WorkArea w(la + lb + 1);
  if (la) std::memcpy(w.get(), a, la);
  if (lb) std::memcpy(w.get() + la, b, lb);
  w.get()[la + lb] = '\0';
  return intern(w.get(), la + lb, false);
}

}  // namespace

extern "C" {

// ---- creation

MyString* mystr_getUnique(const char* text) {
  if (!text) text = "";
  return intern(text, std::strlen(text), false);
}

MyString* mystr_create(const char* text) { return mystr_getUnique(text); }

MyString* mystr_createConst(const char* text) {
  if (!text) text = "";
  return intern(text, std::strlen(text), true);
}

MyString* mystr_createN(const char* text, int n) {
  if (!text || n <= 0) return intern("", 0, false);
  size_t m = strnlen(text, static_cast<size_t>(n));
  // A NUL inside the n bytes ends the text and terminates it in place.
  return m < static_cast<size_t>(n) ? intern(text, m, false) : internN(text, m);
}

MyString* mystr_getBlank(void) {
  if (!g_blank) s_ass(&g_blank, mystr_getUnique(""));
  return g_blank;
}

MyString* mystr_createQbxNull(void) {
  if (!g_null) {
    MyString* s = static_cast<MyString*>(my_malloc_x(&stringPool, sizeof(MyString) + 1));
    s->chars = reinterpret_cast<char*>(s + 1);  // zero-filled: the empty text
    s->flags = MYSTR_QBXNULL;
    s_ass(&g_null, s);
  }
  return g_null;
}

MyString* mystr_createQbx(const char* text) {
  if (!text || !*text) return mystr_createQbxNull();
  return mystr_getUnique(text);
}

MyString* mystr_valueOfInt(int32_t i) {
  char text[16];
  int n = std::snprintf(text, sizeof text, "%d", i);
  return intern(text, static_cast<size_t>(n), false);
}

void s_create(MyString** slot, const char* text) { s_ass(slot, mystr_create(text)); }

// ---- references

void s_ass(MyString** slot, MyString* string) {
  if (*slot == string) return;
  s_free(slot);
  if (string) string->refCount++;
  *slot = string;
}

void s_free(MyString** slot) {
  MyString* s = *slot;
  *slot = nullptr;
  // Only the release from 1 to 0 frees: a string that was never held (count
  // 0) and is released again stays in place at -1.
  if (s && --s->refCount == 0) MyString_free(s);
}

void MyString_free(MyString* string) {
  if (!string) return;
  // Strings interned before a clean-up are no longer in the current table:
  // remove only the table's own entry for this text.
  if ((string->flags & MYSTR_INTERNED) && g_table)
    myhash_removeValueHashed(g_table, string->chars, string, string->hash);
  my_free_x(&stringPool, string);  // the text lives in the same block (or is constant)
}

void stringList_free(StringList* list) {
  while (list) {
    StringList* next = list->next;
    s_free(&list->str);
    myFree(list);
    list = next;
  }
}

void _myString_cleanup(void) {
  s_free(&g_blank);
  s_free(&g_null);
  MyHash_free(g_table);
  g_table = nullptr;
}

// ---- queries

int mystrlen(const char* text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

int mystr_getCharAt(const MyString* s, int pos) {
  if (pos < 0 || pos >= s->len) return 0;
  return static_cast<unsigned char>(s->chars[pos]);
}

int mystr_equals(const MyString* a, const MyString* b) {
  return a && b && (a == b || (a->len == 0 && b->len == 0));
}

int mystr_equalsS(const MyString* s, const char* text) { return s && text && std::strcmp(s->chars, text) == 0; }

int mystr_equalsIgnoreCase(const MyString* a, const MyString* b) {
  return a && b && mystrcasecmp(a->chars, b->chars) == 0;
}

int mystr_equalsIgnoreCaseS(const MyString* s, const char* text) {
  return s && text && mystrcasecmp(s->chars, text) == 0;
}

int mystr_compare(const MyString* a, const MyString* b) {
  if (!a || !b) return 0;
  return std::strcmp(a->chars, b->chars);
}

int mystr_compareIgnoreCase(const MyString* a, const MyString* b) {
  if (!a || !b) return 0;
  return mystrcasecmp(a->chars, b->chars);
}

int mystr_getIndexOfStr(const MyString* s, const MyString* sub, int from) {
  if (from < 0 || from >= s->len || !sub || sub->len == 0) return -1;
  const char* p = std::strstr(s->chars + from, sub->chars);
  return p ? static_cast<int>(p - s->chars) : -1;
}

int mystr_isAscii(const MyString* s) {
  if (!(s->flags & MYSTR_ASCII_KNOWN)) {
    // Eight bytes at a time: none with its top bit set, none zero.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s->chars);
    int32_t n = s->len, i = 0;
    bool ascii = true;
    for (; ascii && i + 8 <= n; i += 8) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      const uint64_t ones = 0x0101010101010101ULL, tops = 0x8080808080808080ULL;
      ascii = ((w | ((w - ones) & ~w)) & tops) == 0;
    }
    for (; ascii && i < n; i++) ascii = p[i] - 1u < 0x7Fu;
    // The flags are the cache of a fact about the text, never its value.
    const_cast<MyString*>(s)->flags |= MYSTR_ASCII_KNOWN | (ascii ? MYSTR_ASCII : 0);
  }
  return (s->flags & MYSTR_ASCII) != 0;
}

int mystr_getIndexOfStr_x(const MyString* s, const MyString* sub, int from) {
  if (QBX_LOGICAL_CHARS < 2) return mystr_getIndexOfStr(s, sub, from);
  if (bytesAreChars(s)) return mystr_getIndexOfStr(s, sub, from < s->len ? from : s->len);
  if (from > 0) from = mystrByteIdx(s->chars, from);
  int pos = mystr_getIndexOfStr(s, sub, from);
  return pos > 0 ? mystrCharIdx(s->chars, pos) : pos;
}

int mystr_getIndexOf(const MyString* s, int byte, int from) {
  if (from < 0 || from >= s->len) return -1;
  const void* p = std::memchr(s->chars + from, static_cast<unsigned char>(byte), static_cast<size_t>(s->len - from));
  return p ? static_cast<int>(static_cast<const char*>(p) - s->chars) : -1;
}

int mystr_getLastIndexOf(const MyString* s, int byte) {
  const void* p = memrchr(s->chars, static_cast<unsigned char>(byte), static_cast<size_t>(s->len));
  return p ? static_cast<int>(static_cast<const char*>(p) - s->chars) : -1;
}

// ---- derived strings

MyString* mystr_trimRight(MyString* s) { return trimmed<isBlank>(s, false, true); }
MyString* mystr_trimLeft(MyString* s) { return trimmed<isBlank>(s, true, false); }
MyString* mystr_trim(MyString* s) { return trimmed<isBlank>(s, true, true); }
MyString* mystr_trimRightWhiteSpace(MyString* s) { return trimmed<isWhite>(s, false, true); }
MyString* mystr_trimLeftWhiteSpace(MyString* s) { return trimmed<isWhite>(s, true, false); }
MyString* mystr_trimWhiteSpace(MyString* s) { return trimmed<isWhite>(s, true, true); }

MyString* mystr_toUpperCase(MyString* s) { return converted(s, mymbs_toupper); }
MyString* mystr_toLowerCase(MyString* s) { return converted(s, mymbs_tolower); }

MyString* mystr_quote(const MyString* s) {
  if (!s) return mystr_getBlank();
  WorkArea w(static_cast<size_t>(s->len) * 2 + 3);  // the longest form: every byte escaped
  char* o = w.get();
  *o++ = '"';
  for (const char* p = s->chars; *p; p++) {
    switch (*p) {
      case '\t': *o++ = '\\', *o++ = 't'; break;
      case '\n': *o++ = '\\', *o++ = 'n'; break;
      case '\r': *o++ = '\\', *o++ = 'r'; break;
      case '"':
      case '\\': *o++ = '\\', *o++ = *p; break;
      default: *o++ = *p;
    }
  }
  *o++ = '"';
  *o = '\0';
  return intern(w.get(), static_cast<size_t>(o - w.get()), false);
}

MyString* mystr_append(const MyString* a, const MyString* b) {
  return concat(a ? a->chars : "", a ? a->len : 0, b ? b->chars : "", b ? b->len : 0);
}

MyString* mystr_appendS(const MyString* a, const char* text) {
  return concat(a ? a->chars : "", a ? a->len : 0, text ? text : "", text ? std::strlen(text) : 0);
}

MyString* mystr_appendChar(const MyString* a, int byte) {
  char c = static_cast<char>(byte);
  return concat(a ? a->chars : "", a ? a->len : 0, &c, c ? 1 : 0);
}

MyString* mystr_subString(const MyString* s, int start, int end) {
  if (start == end + 1 && start >= 0) return mystr_getBlank();
  if (start < 0 || end < start) return nullptr;
  if (!mymb_ismb) {
    if (end >= s->len) return nullptr;
    return internN(s->chars + start, static_cast<size_t>(end - start + 1));
  }
  if (start >= s->len) return mystr_getBlank();
  // Past the end of the text the range is cut at the end.
  int n = end - start + 1;
  if (n > s->len - start) n = s->len - start;
  WorkArea w(static_cast<size_t>(n) + 1);
  mymbs_substr(w.get(), s->chars, start, n);
  return intern(w.get(), std::strlen(w.get()), false);
}

MyString* mystr_subString_x(const MyString* s, int start, int end) {
  if (QBX_LOGICAL_CHARS < 2) return mystr_subString(s, start, end);
  if (start < 0 || end < start - 1) return nullptr;
  if (bytesAreChars(s)) {
    // Characters are bytes: the positions cut at the end of the text as the count does.
    int from = start < s->len ? start : s->len;
    int n = end - start + 1 < s->len - from ? end - start + 1 : s->len - from;
    return asciiFrom(s, internN(s->chars + from, static_cast<size_t>(n)));
  }
  int from = mystrByteIdx(s->chars, start);
  int n = mystrByteIdx(s->chars + from, end - start + 1);
  return internN(s->chars + from, static_cast<size_t>(n));
}

MyString* mystr_expandTabs(MyString* s) {
  if (!s || s->len == 0 || !std::memchr(s->chars, '\t', static_cast<size_t>(s->len))) return s;
  StringBuffer* b = StringBuffer_createN(s->len + 64);
  mystrb_append(b, s);
  mystrb_expandTabs(b);
  MyString* result = mystrb_toString(b);
  StringBuffer_free(b);
  return result;
}

}  // extern "C"
