// String buffers: growable, mutable, NUL-terminated text (base.StringBuffer).
// Growth doubles the capacity (or goes to need + 64), so appending is
// amortised; positions outside an operation's range make it do nothing.
#include "myStringBuffer.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "myLog.h"
#include "myMultiByte.h"
#include "myStrUtil.h"
#include "myWorkArea.h"

using qbx::WorkArea;

namespace {

// Only the StringBuffer struct comes from this pool; its text is a separate myMalloc block that
// can be reallocated while the struct stays put.
QBX_ALLOC_POOL(bufferPool, "StringBuffer");

void releaseBuffer(void* object) { StringBuffer_free(static_cast<StringBuffer*>(object)); }

// Byte length of the character at p: its UTF-8 length under a multi-byte
// set, else one byte; 0 at the end of the text, -1 for an invalid sequence.
inline int charLen(const char* p) {
  // Null and end of text both give 0, so loops that step by this length stop on any result <= 0.
  if (!p || !*p) return 0;
  return mymb_ismb ? my_utf8Len(p, mymb_cmax) : 1;
}

// Replaces the del bytes at pos by n bytes (which must not lie in the buffer).
void splice(StringBuffer* b, int pos, int del, const char* bytes, int n) {
  // Callers check that pos and del lie within the text. Growth comes first because it may move
  // b->str, which the lines below read afresh.
  mystrb_ensureCapacity(b, static_cast<int>(static_cast<int64_t>(b->len) - del + n));
  // The extra byte carries the terminating NUL along with the tail. Replacing 2 bytes at 1 of
  // "abcd" by 1 byte moves "d" and its NUL from offset 3 to 2, and len becomes 3.
  std::memmove(b->str + pos + n, b->str + pos + del, static_cast<size_t>(b->len - pos - del) + 1);
  if (n > 0) std::memcpy(b->str + pos, bytes, static_cast<size_t>(n));
  b->len += n - del;
}

inline bool isBlank(unsigned char c) { return c == ' '; }
// Takes in every control character as well as the space. The unsigned parameter matters: as signed
// values, bytes from 0x80 up would be negative and pass the test.
inline bool isWhite(unsigned char c) { return c <= 0x20; }

// Finds the kept range [s, e) first and moves the text once. "  ab " gives e = 4 and s = 2, so two
// bytes move to the front and len becomes 2.
template <bool (*Strip)(unsigned char)>
void trimInPlace(StringBuffer* b, bool left, bool right) {
  const unsigned char* t = reinterpret_cast<const unsigned char*>(b->str);
  int32_t s = 0, e = b->len;
  // The right end goes first; on an all-blank text e reaches 0 and the left scan has nothing to
  // do.
  if (right)
    while (e > 0 && Strip(t[e - 1])) e--;
  if (left)
    while (s < e && Strip(t[s])) s++;
  if (s > 0) std::memmove(b->str, b->str + s, static_cast<size_t>(e - s));
  b->len = e - s;
  b->str[b->len] = '\0';
}

// Case conversion through a working area: a character's other case can take
// more bytes than the character, so the buffer grows to the converted text
// and len follows it (the conversion also ends at an invalid sequence).
void convertCase(StringBuffer* b, char* (*convert)(char*, const char*)) {
  if (b->len == 0) return;
  // Leaves room for six output bytes per input byte, plus the NUL.
  WorkArea w(static_cast<size_t>(b->len) * 6 + 1);
  convert(w.get(), b->str);
  int n = static_cast<int>(std::strlen(w.get()));
  mystrb_ensureCapacity(b, n);
  // Copies the NUL too, so the buffer is terminated without a separate store.
  std::memcpy(b->str, w.get(), static_cast<size_t>(n) + 1);
  b->len = n;
}

}  // namespace

extern "C" {

const MyClass StringBuffer__myClass = {"base.StringBuffer", releaseBuffer, &StringBuffer__fieldType, 0};
FieldType* StringBuffer__fieldType = nullptr;

// ---- life

StringBuffer* StringBuffer_createN(int capacity) {
  // A negative request counts as 0; the block still holds one byte for the NUL.
  if (capacity < 0) capacity = 0;
  StringBuffer* b = static_cast<StringBuffer*>(my_malloc_x(&bufferPool, sizeof(StringBuffer)));
  b->hdr.myClass = &StringBuffer__myClass;
  b->capacity = capacity;
  // capacity counts text bytes without the NUL, so the block is always capacity + 1 bytes.
  // mystrb_ensureCapacity keeps the same rule.
  b->str = static_cast<char*>(myMalloc(static_cast<size_t>(capacity) + 1));
  b->str[0] = '\0';
  return b;
}

StringBuffer* StringBuffer_create(void) { return StringBuffer_createN(64); }

// Accepts null. The text goes before the struct, since the struct holds the only pointer to it
// used here.
void StringBuffer_free(StringBuffer* buffer) {
  if (!buffer) return;
  myFree(buffer->str);
  my_free_x(&bufferPool, buffer);
}

// Never shrinks. From capacity 64, a need of 65 doubles to 128, while a need of 200 exceeds 128
// and gives 264. Any pointer into the old text may be stale after this call.
void mystrb_ensureCapacity(StringBuffer* buffer, int need) {
  if (need <= buffer->capacity) return;
  // Computed in 64 bits because doubling a large capacity would overflow an int.
  int64_t cap = static_cast<int64_t>(buffer->capacity) * 2;
  if (cap < need) cap = static_cast<int64_t>(need) + 64;
  if (cap > INT_MAX - 1) cap = INT_MAX - 1;  // the text length is a 32-bit count
  // realloc moves large texts by remapping pages instead of copying them.
  buffer->str = static_cast<char*>(myRealloc(buffer->str, static_cast<size_t>(cap) + 1));
  buffer->capacity = static_cast<int32_t>(cap);
}

// ---- appending and setting

void mystrb_appendSN(StringBuffer* buffer, const char* bytes, int n) {
  if (!bytes || n <= 0) return;
  int64_t need = static_cast<int64_t>(buffer->len) + n;
  // Tested on the 64-bit sum, before need is narrowed to int below; the limit leaves room for the
  // NUL.
  if (need > INT_MAX - 1) myOutOfMemory();
  // The bytes may lie inside this buffer, which growing moves.
  const bool inside = bytes >= buffer->str && bytes <= buffer->str + buffer->capacity;
  // Taken before growth, while the old address is still valid; it is used only when the bytes lie
  // inside the buffer.
  ptrdiff_t offset = bytes - buffer->str;
  mystrb_ensureCapacity(buffer, static_cast<int>(need));
  if (inside) bytes = buffer->str + offset;
  // memmove, because a source inside the buffer may overlap the target range.
  std::memmove(buffer->str + buffer->len, bytes, static_cast<size_t>(n));
  buffer->len = static_cast<int32_t>(need);
  buffer->str[buffer->len] = '\0';
}

void mystrb_appendS(StringBuffer* buffer, const char* text) {
  if (text) mystrb_appendSN(buffer, text, static_cast<int>(std::strlen(text)));
}

void mystrb_append(StringBuffer* buffer, const MyString* string) {
  if (string) mystrb_appendSN(buffer, string->chars, string->len);
}

// other may be the buffer itself: its length is read before the call and mystrb_appendSN rebases
// the pointer, so "ab" becomes "abab".
void mystrb_appendB(StringBuffer* buffer, const StringBuffer* other) {
  if (other) mystrb_appendSN(buffer, other->str, other->len);
}

// A zero byte is stored and counted in len, though functions that go by the NUL will see the text
// end there.
void mystrb_appendChar(StringBuffer* buffer, int byte) {
  char c = static_cast<char>(byte);
  mystrb_appendSN(buffer, &c, 1);
}

// Appends one whole character, or nothing at the end of text or on an invalid sequence.
void mystrb_appendMBChar(StringBuffer* buffer, const char* text) {
  int n = charLen(text);
  if (n > 0) mystrb_appendSN(buffer, text, n);
}

// The longest value, -2147483648, takes 11 characters and a NUL, so 16 bytes suffice.
void mystrb_appendI(StringBuffer* buffer, int32_t i) {
  char text[16];
  mystrb_appendSN(buffer, text, std::snprintf(text, sizeof text, "%d", i));
}

// Keeps the capacity, so refilling the buffer need not allocate again.
void mystrb_clear(StringBuffer* buffer) {
  buffer->len = 0;
  buffer->str[0] = '\0';
}

void mystrb_set(StringBuffer* buffer, const MyString* string) {
  mystrb_clear(buffer);
  mystrb_append(buffer, string);
}

void mystrb_setS(StringBuffer* buffer, const char* text) {
  mystrb_setSN(buffer, text, text ? static_cast<int>(std::strlen(text)) : 0);
}

void mystrb_setSN(StringBuffer* buffer, const char* bytes, int n) {
  // Clearing first would put a NUL over the first byte of the source. With "hello", bytes at
  // offset 2 and n = 10, n is cut to 3 and the text becomes "llo".
  if (bytes && n > 0 && bytes >= buffer->str && bytes <= buffer->str + buffer->len) {
    // A part of the buffer's own text: move it to the front.
    if (n > buffer->len - (bytes - buffer->str)) n = static_cast<int>(buffer->len - (bytes - buffer->str));
    std::memmove(buffer->str, bytes, static_cast<size_t>(n));
    buffer->len = n;
    buffer->str[n] = '\0';
    return;
  }
  // Null bytes or n <= 0 end here with an empty buffer, as the append then does nothing.
  mystrb_clear(buffer);
  mystrb_appendSN(buffer, bytes, n);
}

void mystrb_setB(StringBuffer* buffer, const StringBuffer* other) {
  // Setting a buffer to itself must stop here, or the clear would erase the source.
  if (buffer == other) return;
  mystrb_clear(buffer);
  mystrb_appendB(buffer, other);
}

// ---- editing in place

void mystrb_insertCharAt(StringBuffer* buffer, int pos, int byte) {
  // pos equal to len is allowed and appends.
  if (pos < 0 || pos > buffer->len) return;
  char c = static_cast<char>(byte);
  splice(buffer, pos, 0, &c, 1);
}

// Returns the number of bytes inserted, 0 if none, so a caller can advance its position by the
// result.
int mystrb_insertMBCharAt(StringBuffer* buffer, int pos, const char* text) {
  if (pos < 0 || pos > buffer->len) return 0;
  int n = charLen(text);
  if (n <= 0) return 0;
  char c[8];  // a copy: text may lie inside the buffer
  std::memcpy(c, text, static_cast<size_t>(n));
  splice(buffer, pos, 0, c, n);
  return n;
}

void mystrb_insertAt(StringBuffer* buffer, int pos, const MyString* string) {
  // Unlike the character inserts, pos equal to len does nothing here.
  if (!string || pos < 0 || pos >= buffer->len) return;
  splice(buffer, pos, 0, string->chars, string->len);
}

// pos is a byte offset, but the whole character starting there goes, which may be several bytes.
void mystrb_deleteCharAt(StringBuffer* buffer, int pos) {
  if (pos < 0 || pos >= buffer->len) return;
  int n = charLen(buffer->str + pos);
  // Refuses an invalid sequence and one that would run past len, which would give splice a
  // negative tail.
  if (n <= 0 || n > buffer->len - pos) return;
  splice(buffer, pos, n, nullptr, 0);
}

// Only shortens. n counts bytes, so the caller must pick a character boundary.
void mystrb_truncate(StringBuffer* buffer, int n) {
  if (n < 0 || n >= buffer->len) return;
  buffer->len = n;
  buffer->str[n] = '\0';
}

// A null string deletes the range. The end is summed in 64 bits so that a large pos and n cannot
// wrap past the check.
void mystrb_replaceAt(StringBuffer* buffer, int pos, int n, const MyString* string) {
  int64_t end = static_cast<int64_t>(pos) + n;
  if (pos < 0 || n < 0 || end > buffer->len || end <= 0) return;
  splice(buffer, pos, n, string ? string->chars : nullptr, string ? string->len : 0);
}

// pos and n count characters when QBX_LOGICAL_CHARS is at least 2. In UTF-8 "aéb", pos 1 and n 1
// become byte offset 1 and 2 bytes.
void mystrb_replaceAt_x(StringBuffer* buffer, int pos, int n, const MyString* string) {
  if (QBX_LOGICAL_CHARS < 2) {
    mystrb_replaceAt(buffer, pos, n, string);
    return;
  }
  if (pos < 0) return;
  int from = mystrByteIdx(buffer->str, pos);
  int bytes = 0;
  for (int k = 0; k < n; k++) {
    int l = charLen(buffer->str + from + bytes);
    if (l <= 0) return;  // fewer than n characters follow
    bytes += l;
  }
  mystrb_replaceAt(buffer, from, bytes, string);
}

// count 0 replaces every match, a positive count at most that many, a negative one none; the
// result is the number replaced. A null newStr deletes the matches. Replacing "a" by "aa" in "aaa"
// resumes at 2 and 4, and ends with six letters and 3 replacements.
int mystrb_replace(StringBuffer* buffer, const MyString* oldStr, const MyString* newStr, int count) {
  if (!oldStr || mystr_equals(oldStr, newStr) || buffer->len == 0) return 0;
  const char* with = newStr ? newStr->chars : nullptr;
  const int withLen = newStr ? newStr->len : 0;
  int done = 0;
  for (int pos = mystrb_getIndexOfStr(buffer, oldStr, 0); pos >= 0;) {
    if (count < 0 || (count > 0 && done == count)) break;
    splice(buffer, pos, oldStr->len, with, withLen);
    done++;
    // The search resumes after the inserted text, never inside it.
    int from = pos + withLen;
    if (from >= buffer->len) break;
    pos = mystrb_getIndexOfStr(buffer, oldStr, from);
  }
  return done;
}

void mystrb_trimRight(StringBuffer* buffer) { trimInPlace<isBlank>(buffer, false, true); }
void mystrb_trimLeft(StringBuffer* buffer) { trimInPlace<isBlank>(buffer, true, false); }
void mystrb_trim(StringBuffer* buffer) { trimInPlace<isBlank>(buffer, true, true); }
void mystrb_trimRightWhiteSpace(StringBuffer* buffer) { trimInPlace<isWhite>(buffer, false, true); }
void mystrb_trimLeftWhiteSpace(StringBuffer* buffer) { trimInPlace<isWhite>(buffer, true, false); }
void mystrb_trimWhiteSpace(StringBuffer* buffer) { trimInPlace<isWhite>(buffer, true, true); }

void mystrb_toUpperCase(StringBuffer* buffer) { convertCase(buffer, mymbs_toupper); }
void mystrb_toLowerCase(StringBuffer* buffer) { convertCase(buffer, mymbs_tolower); }

void mystrb_quote(StringBuffer* buffer) {
  if (!buffer) return;
  // Worst case, every byte gets a backslash, plus the two quotes and one spare byte.
  WorkArea w(static_cast<size_t>(buffer->len) * 2 + 3);
  char* o = w.get();
  *o++ = '"';
  for (int i = 0; i < buffer->len; i++) {
    char c = buffer->str[i];
    if (c == '"' || c == '\\') *o++ = '\\';
    *o++ = c;
  }
  *o++ = '"';
  mystrb_setSN(buffer, w.get(), static_cast<int>(o - w.get()));
}

// Pads with spaces up to n bytes; a text already that long is left alone.
void mystrb_expandLen(StringBuffer* buffer, int n) {
  if (n <= buffer->len) return;
  mystrb_ensureCapacity(buffer, n);
  std::memset(buffer->str + buffer->len, ' ', static_cast<size_t>(n - buffer->len));
  buffer->len = n;
  buffer->str[n] = '\0';
}

void mystrb_expandWidth(StringBuffer* buffer, int width) {
  // Width is in display columns, but each added space is one byte and one column, so the shortfall
  // can be added to len. Two double-width characters of 3 bytes, padded to width 6, grow from 6 to
  // 8 bytes.
  int missing = width - mymbs_width(buffer->str);
  if (missing > 0) mystrb_expandLen(buffer, buffer->len + missing);
}

void mystrb_expandTabs(StringBuffer* buffer) {
  int tabs = 0;
  for (int i = 0; i < buffer->len; i++) tabs += buffer->str[i] == '\t';
  if (tabs == 0) return;
  // A tab becomes one to eight spaces, so each adds at most 7 bytes.
  WorkArea w(static_cast<size_t>(buffer->len) + static_cast<size_t>(tabs) * 7 + 1);
  char* o = w.get();
  for (int i = 0; i < buffer->len; i++) {
    if (buffer->str[i] != '\t') {
      *o++ = buffer->str[i];
      continue;
    }
    // Writes at least one space, so a tab already on a multiple of 8 gives eight. In "ab\tc" six
    // spaces follow and c lands at offset 8. Stops count output bytes from the start of the text,
    // and line breaks do not restart them.
    do *o++ = ' ';
    while ((o - w.get()) % 8 != 0);
  }
  mystrb_setSN(buffer, w.get(), static_cast<int>(o - w.get()));
}

// Keeps the longest run of whole characters within both limits and returns its byte length;
// measureOnly leaves the text uncut. width is in columns, length in characters or bytes depending
// on QBX_LOGICAL_CHARS, and 0 for both means no limit. Three double-width characters of 3 bytes at
// width 5 keep two: 4 columns fit, 6 do not, so the result is 6.
int mystrb_truncateWidth(StringBuffer* buffer, int width, int length, int measureOnly) {
  if (width == 0 && length == 0) return buffer->len;
  const bool byChars = QBX_LOGICAL_CHARS >= 2;
  int kept = 0, units = 0, columns = 0;
  for (;;) {
    const char* p = buffer->str + kept;
    int l = charLen(p);
    // An invalid or incomplete sequence ends the scan, so it and all that follows count as not
    // kept.
    if (l <= 0 || kept + l > buffer->len) break;
    int u = units + (byChars ? 1 : l);
    if (width <= 0) {
      if (u > length) break;
    } else {
      int c = columns + mymbc_width(p);
      // With a width given, length 0 means no limit on units.
      if ((length != 0 && u > length) || c > width) break;
      columns = c;
    }
    units = u;
    kept += l;
  }
  if (!measureOnly && kept != buffer->len) mystrb_truncate(buffer, kept);
  return kept;
}

// ---- queries

int mystrb_getCharAt(const StringBuffer* buffer, int pos) {
  if (pos < 0 || pos >= buffer->len) return 0;
  // The cast keeps bytes from 0x80 up positive; 0 can mean either out of range or a stored zero
  // byte.
  return static_cast<unsigned char>(buffer->str[pos]);
}

int mystrb_getIndexOf(const StringBuffer* buffer, int byte, int from) {
  if (from < 0 || from >= buffer->len) return -1;
  const void* p =
      std::memchr(buffer->str + from, static_cast<unsigned char>(byte), static_cast<size_t>(buffer->len - from));
  // The offset counts from the start of the buffer, not from the search start.
  return p ? static_cast<int>(static_cast<const char*>(p) - buffer->str) : -1;
}

int mystrb_getLastIndexOf(const StringBuffer* buffer, int byte) {
  const void* p = memrchr(buffer->str, static_cast<unsigned char>(byte), static_cast<size_t>(buffer->len));
  return p ? static_cast<int>(static_cast<const char*>(p) - buffer->str) : -1;
}

int mystrb_getIndexOfStr(const StringBuffer* buffer, const MyString* string, int from) {
  // An empty search text is never found, which also keeps mystrb_replace from looping on one.
  if (!string || string->len == 0 || from < 0 || from >= buffer->len) return -1;
  const void* p = memmem(buffer->str + from, static_cast<size_t>(buffer->len - from), string->chars,
                         static_cast<size_t>(string->len));
  return p ? static_cast<int>(static_cast<const char*>(p) - buffer->str) : -1;
}

// Both from and the result count characters when QBX_LOGICAL_CHARS is at least 2. In UTF-8 "éab",
// "b" is found at byte 3 and reported as 2.
int mystrb_getIndexOfStr_x(const StringBuffer* buffer, const MyString* string, int from) {
  if (QBX_LOGICAL_CHARS < 2) return mystrb_getIndexOfStr(buffer, string, from);
  if (from > 0) from = mystrByteIdx(buffer->str, from);
  int pos = mystrb_getIndexOfStr(buffer, string, from);
  // 0 and -1 mean the same in either unit and need no conversion.
  return pos > 0 ? mystrCharIdx(buffer->str, pos) : pos;
}

int mystrb_equals(const StringBuffer* buffer, const MyString* string) {
  return string && buffer->len == string->len && std::memcmp(buffer->str, string->chars, string->len) == 0;
}

int mystrb_equalsS(const StringBuffer* buffer, const char* text) {
  return text && std::strlen(text) == static_cast<size_t>(buffer->len) &&
         std::memcmp(buffer->str, text, static_cast<size_t>(buffer->len)) == 0;
}

int mystrb_equalsIgnoreCase(const StringBuffer* buffer, const MyString* string) {
  // Byte lengths are not compared first, since the two cases of a character can differ in length.
  return string && mystrcasecmp(buffer->str, string->chars) == 0;
}

int mystrb_equalsIgnoreCaseS(const StringBuffer* buffer, const char* text) {
  return text && mystrcasecmp(buffer->str, text) == 0;
}

// The text is terminated at len; an embedded NUL ends it, as with mystr_createN.
MyString* mystrb_toString(const StringBuffer* buffer) { return mystr_create(buffer->str); }

// start and end are byte offsets and end is included: 1 to 3 takes three bytes. An end past the
// text is cut back to it, while a start outside it gives the blank string.
MyString* mystrb_subString(const StringBuffer* buffer, int start, int end) {
  if (start < 0 || end < start || start >= buffer->len) return mystr_getBlank();
  int n = end - start + 1;
  if (n > buffer->len - start) n = buffer->len - start;
  WorkArea w(static_cast<size_t>(n) + 1);
  mymbs_substr(w.get(), buffer->str, start, n);
  return mystr_create(w.get());
}

MyString* mystrb_subString_x(const StringBuffer* buffer, int start, int end) {
  if (QBX_LOGICAL_CHARS < 2) return mystrb_subString(buffer, start, end);
  if (start < 0 || end < start) return mystr_getBlank();
  int from = mystrByteIdx(buffer->str, start);
  // Measured from the first wanted character, so only the end - start + 1 characters of the range
  // are turned into a byte count.
  int n = mystrByteIdx(buffer->str + from, end - start + 1);
  return mystr_createN(buffer->str + from, n);
}

}  // extern "C"
