// Vectors and string tokenizers.
// A tokenizer looks one token ahead: hasMoreTokens scans and leaves the token
// pending, nextToken returns the pending token or scans for one.
#include "myVector.h"

#include <cstring>

#include "myLog.h"

namespace {

// Keeps arrays of pointers that grow in steps, and splits strings by scanning bytes. In a
// tokenizer, scan records only the limits of the next token, and the bytes are copied when
// st_nextToken or st_nextTokenS asks for them. The needScan flag links the calls: scan clears it
// and takeToken sets it, so asking st_hasMoreTokens repeatedly does not skip a token. Both forms
// of nextToken advance the same position and can be mixed.
QBX_ALLOC_POOL(tokenizerPool, "StringTokenizer");

constexpr int32_t kVectorStep = 100;

void releaseTokenizer(void* object) { st_free(static_cast<StringTokenizer*>(object)); }

// An empty source yields no token at all, even when empty tokens are wanted.
bool usable(const StringTokenizer* t) {
  return t && t->source && t->source->len > 0 && t->delimiters && t->delimiters->len > 0;
}

inline bool isDelimiter(const StringTokenizer* t, char c) {
  // The length bounds the search, so a NUL byte inside the delimiters would count as one of them.
  return std::memchr(t->delimiters->chars, c, static_cast<size_t>(t->delimiters->len)) != nullptr;
}

// Finds the next token from the scan position; it stays pending until
// returned. Sets atEnd when there is none.
void scan(StringTokenizer* t) {
  t->needScan = 0;
  t->hasEscapes = 0;
  const char* s = t->source->chars;
  const int32_t L = t->source->len;
  // Without an escape the value is -1, which no unsigned byte equals.
  const int esc = t->escape && t->escape->len > 0 ? static_cast<unsigned char>(t->escape->chars[0]) : -1;
  // The position goes past L so that the next scan ends instead of giving the empty token again:
  // with empty tokens "a," yields "a", then "", then nothing.
  auto emptyAtEnd = [&] {
    t->tokenStart = t->tokenEnd = L;
    t->position = L + 1;
  };

  int32_t i;
  bool skipDelimiters = true;
  if (t->position < 0) {
    i = 0;
    skipDelimiters = !t->withNulls;  // with empty tokens a leading delimiter ends an empty token
  } else {
    i = t->position;
  }
  if (skipDelimiters) {
    bool skipped = false;
    for (;;) {
      if (i >= L) {
        if (t->withNulls && skipped) return emptyAtEnd();
        t->atEnd = 1;
        return;
      }
      const char c = s[i];
      // The escape is tested first, so a byte that is both escape and delimiter acts as the
      // escape.
      if (static_cast<unsigned char>(c) == esc || !isDelimiter(t, c)) break;
      skipped = true;
      i++;
      if (t->withNulls) {  // only the one delimiter that ended the previous token
        if (i >= L) return emptyAtEnd();
        break;
      }
    }
  }
  t->tokenStart = i;
  while (i < L) {
    const char c = s[i];
    if (static_cast<unsigned char>(c) == esc) {
      t->hasEscapes = 1;
      // The escaped byte is passed over unseen, so a delimiter there does not end the token.
      i += 2;
    } else if (isDelimiter(t, c)) {
      break;
    } else {
      i++;
    }
  }
  if (i > L) i = L;  // an escape character ending the source
  t->tokenEnd = t->position = i;
}

// Copies the pending token's bytes to out (tokenEnd - tokenStart bytes of
// room), dropping escape characters; returns the length.
int32_t tokenBytes(const StringTokenizer* t, char* out) {
  // Call this only when hasEscapes is set; that implies a non-empty escape string, which is read
  // here unchecked.
  const char* s = t->source->chars;
  const char esc = t->escape->chars[0];
  int32_t n = 0;
  for (int32_t i = t->tokenStart; i < t->tokenEnd; i++) {
    if (s[i] == esc) {
      if (++i >= t->tokenEnd) break;
    }
    out[n++] = s[i];
  }
  return n;
}

// The pending token, scanning for one when needed; false when none is left.
bool takeToken(StringTokenizer* t) {
  if (!usable(t)) return false;
  if (t->needScan) scan(t);
  // At the end needScan stays 0, so further calls return at once without scanning.
  if (t->atEnd) return false;
  t->needScan = 1;
  return true;
}

}  // namespace

extern "C" {

const MyClass StringTokenizer__myClass = {"base.StringTokenizer", releaseTokenizer, &StringTokenizer__fieldType, 0};
FieldType* StringTokenizer__fieldType = nullptr;

// ---- vectors

myvector* myvector_create(void) { return static_cast<myvector*>(myMallocZero(sizeof(myvector))); }

void myvector_free(myvector* vector) {
  if (!vector) return;
  myFree(vector->elements);
  myFree(vector);
}

int myvector_size(const myvector* vector) { return vector->theSize; }

void myvector_addElement(myvector* vector, void* element) {
  if (vector->theSize == vector->capacity) {
    int32_t capacity = vector->capacity + kVectorStep;
    void** elements = static_cast<void**>(myMallocZero(sizeof(void*) * capacity));
    // The first growth has no old array to copy from. Growing replaces the array, so a pointer to
    // its slots does not survive an addition.
    if (vector->theSize) std::memcpy(elements, vector->elements, sizeof(void*) * vector->theSize);
    myFree(vector->elements);
    vector->elements = elements;
    vector->capacity = capacity;
  }
  vector->elements[vector->theSize++] = element;
}

// Compares pointers, not contents, and removes only the first match; later elements move down by
// one index.
void myvector_removeElement(myvector* vector, void* element) {
  for (int32_t i = 0; i < vector->theSize; i++) {
    if (vector->elements[i] != element) continue;
    std::memmove(vector->elements + i, vector->elements + i + 1, sizeof(void*) * (vector->theSize - i - 1));
    vector->elements[--vector->theSize] = nullptr;
    return;
  }
  QBX_ASSERT(element != 0);
}

void* myvector_elementAt(const myvector* vector, int index) {
  const myvector* v = vector;
  QBX_ASSERT(index >= 0 && index < v->theSize);
  return v->elements[index];
}

// ---- tokenizers

StringTokenizer* st_createExt(MyString* source, MyString* delimiters, MyString* escape, int withNulls) {
  StringTokenizer* t = static_cast<StringTokenizer*>(my_malloc_x(&tokenizerPool, sizeof(StringTokenizer)));
  t->hdr.myClass = &StringTokenizer__myClass;
  s_ass(&t->source, source);
  s_ass(&t->delimiters, delimiters);
  s_ass(&t->escape, escape);
  t->withNulls = withNulls ? 1 : 0;
  t->needScan = 1;
  t->position = -1;
  return t;
}

StringTokenizer* st_create(MyString* source, MyString* delimiters) {
  return st_createExt(source, delimiters, nullptr, 0);
}

StringTokenizer* st_createCE(MyString* source, int delimiter, int escape) {
  const char d = static_cast<char>(delimiter), e = static_cast<char>(escape);
  // An escape of 0 means none, so a NUL byte cannot be the escape here.
  return st_createExt(source, mystr_createN(&d, 1), e ? mystr_createN(&e, 1) : nullptr, 0);
}

StringTokenizer* st_createC(MyString* source, int delimiter) { return st_createCE(source, delimiter, 0); }

void st_free(StringTokenizer* tokenizer) {
  if (!tokenizer) return;
  s_free(&tokenizer->source);
  s_free(&tokenizer->delimiters);
  s_free(&tokenizer->escape);
  s_free(&tokenizer->token);
  StringBuffer_free(tokenizer->buffer);
  my_free_x(&tokenizerPool, tokenizer);
}

int st_hasMoreTokens(StringTokenizer* tokenizer) {
  if (!usable(tokenizer)) return 0;
  if (tokenizer->needScan) scan(tokenizer);
  return !tokenizer->atEnd;
}

MyString* st_nextToken(StringTokenizer* t) {
  if (!takeToken(t)) return nullptr;
  if (!t->hasEscapes) {
    // The tokenizer holds the returned string in its token field, and the next call replaces it
    // there.
    s_ass(&t->token, mystr_createN(t->source->chars + t->tokenStart, t->tokenEnd - t->tokenStart));
  } else {
    // Dropping escapes only shortens the token, so its raw length is room enough.
    StringBuffer* b = StringBuffer_createN(t->tokenEnd - t->tokenStart);
    b->len = tokenBytes(t, b->str);
    b->str[b->len] = '\0';
    s_ass(&t->token, mystrb_toString(b));
    StringBuffer_free(b);
  }
  return t->token;
}

// The returned bytes lie in the tokenizer's own buffer, which the next call overwrites and st_free
// releases.
const char* st_nextTokenS(StringTokenizer* t) {
  if (!takeToken(t)) return nullptr;
  const int32_t n = t->tokenEnd - t->tokenStart;
  if (!t->buffer) t->buffer = StringBuffer_createN(n);
  StringBuffer* b = t->buffer;
  mystrb_clear(b);
  mystrb_ensureCapacity(b, n);
  if (t->hasEscapes) {
    b->len = tokenBytes(t, b->str);
  } else {
    std::memcpy(b->str, t->source->chars + t->tokenStart, static_cast<size_t>(n));
    b->len = n;
  }
  b->str[b->len] = '\0';
  return b->str;
}

int st_countTokens(StringTokenizer* t) {
  if (!usable(t)) return 0;
  // Counts the tokens still to come, a pending one included: "a b c" split at blanks gives 2 after
  // one st_nextToken. The fields restored below are those scan may change, so a new one written
  // there must be added.
  const StringTokenizer saved = *t;  // counting must leave the state as it was
  int n = 0;
  if (t->needScan) scan(t);
  while (!t->atEnd) {
    n++;
    scan(t);
  }
  t->needScan = saved.needScan;
  t->hasEscapes = saved.hasEscapes;
  t->tokenStart = saved.tokenStart;
  t->tokenEnd = saved.tokenEnd;
  t->position = saved.position;
  t->atEnd = saved.atEnd;
  return n;
}

}  // extern "C"
