// Regular expressions on counted strings: compile, search, substitute and split through PCRE2.
//
// Design. In a UTF-8 character set a pattern is compiled with UTF and Unicode properties;
// otherwise with the locale's character tables, made once per process on the first such
// compilation. The myregex_ functions take their compiled pattern from a cache keyed by the
// pattern's text, so a loop calling base.String.matches compiles its pattern once; the cache is
// emptied when it fills up or when the character set changes. A search that finds nothing, or
// that meets invalid UTF-8 in the subject, reads as "no match"; any other failure of PCRE2 (an
// exhausted match or depth limit, memory) raises -8137 with PCRE2's message, so it is never
// taken for "no match". The successive-match loop starts each search at the end of the previous
// match and refuses an empty match right there, so it always moves forward and the empty match
// after a non-empty one is not counted twice. The subject's UTF-8 is checked by the first search
// only; the following ones start at the end of a match, a character boundary.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "myRegex.h"

#include <pcre2.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "myArray.h"
#include "myHash.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myRegex_internal.h"

namespace qbxregex {

namespace {

constexpr uint32_t kSubstituteOptions =
    PCRE2_SUBSTITUTE_EXTENDED | PCRE2_SUBSTITUTE_UNSET_EMPTY | PCRE2_SUBSTITUTE_UNKNOWN_UNSET;
constexpr uint32_t kGlobalOptions = kSubstituteOptions | PCRE2_SUBSTITUTE_GLOBAL | PCRE2_NOTEMPTY_ATSTART;
constexpr size_t kCacheSize = 64;

pcre2_compile_context* g_localeContext = nullptr;  // locale tables, kept until the process ends

void raise(int status, int pcreError) {
  PCRE2_UCHAR text[256];
  if (pcre2_get_error_message(pcreError, text, sizeof text) < 0) text[0] = 0;
  qbx_setErrMsg(reinterpret_cast<const char*>(text));
  if (vm_exception) vm_exception(0x8004, status);
}

// Compiled patterns by text; the last one found is tried first.
struct Cache {
  std::unordered_map<std::string, Pattern, MyKeyedHash> byText;  // a pattern may be a text the program read
  const std::string* lastText = nullptr;
  Pattern* last = nullptr;
  int utf8 = -1;  // the character set the patterns were compiled for

  void clear() {
    for (auto& [text, p] : byText) release(p);
    byText.clear();
    lastText = nullptr;
    last = nullptr;
  }
  ~Cache() { clear(); }
};

Cache& cache() {
  static Cache c;
  return c;
}

// The output buffer of substitutions, kept between calls.
std::vector<char>& outBuffer() {
  static std::vector<char> b;
  return b;
}

// One substitution into out; the PCRE2 result (negative on failure). The buffer starts large
// enough for a result somewhat longer than the subject; when PCRE2 reports it too small it is
// enlarged to the length PCRE2 asks for and the substitution runs again.
int substitute(const Pattern& p, const char* subject, size_t length, const char* replacement, uint32_t options,
               std::string& out) {
  std::vector<char>& buffer = outBuffer();
  size_t want = length + length / 2 + 1024;
  if (buffer.size() < want) buffer.resize(want);
  PCRE2_SIZE size = buffer.size();
  int rc = pcre2_substitute(p.code, reinterpret_cast<PCRE2_SPTR>(subject), length, 0,
                            options | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, p.data, nullptr,
                            reinterpret_cast<PCRE2_SPTR>(replacement), PCRE2_ZERO_TERMINATED,
                            reinterpret_cast<PCRE2_UCHAR*>(buffer.data()), &size);
  if (rc == PCRE2_ERROR_NOMEMORY) {
    buffer.resize(size);
    size = buffer.size();
    rc = pcre2_substitute(p.code, reinterpret_cast<PCRE2_SPTR>(subject), length, 0, options, p.data, nullptr,
                          reinterpret_cast<PCRE2_SPTR>(replacement), PCRE2_ZERO_TERMINATED,
                          reinterpret_cast<PCRE2_UCHAR*>(buffer.data()), &size);
  }
  if (rc >= 0) out.assign(buffer.data(), size);
  return rc;
}

const char* textOf(const MyString* s) { return s && s->chars ? s->chars : ""; }
// Counted strings hold no NUL byte: the length is the text's.
size_t lengthOf(const MyString* s) { return s && s->chars ? static_cast<size_t>(s->len) : 0; }

MyString* resultString(const std::string& text) { return mystr_createN(text.data(), static_cast<int>(text.size())); }

}  // namespace

bool compile(const char* text, Pattern& out) {
  uint32_t options = 0;
  pcre2_compile_context* context = nullptr;
  if (myUTF8) {
    options = PCRE2_UTF | PCRE2_UCP;
  } else {
    if (!g_localeContext) {
      const uint8_t* tables = pcre2_maketables(nullptr);
      if (!tables) msgInternalError("myRegex", __LINE__, "%s", "tables != NULL");
      g_localeContext = pcre2_compile_context_create(nullptr);
      pcre2_set_character_tables(g_localeContext, tables);
    }
    context = g_localeContext;
  }
  int error = 0;
  PCRE2_SIZE offset = 0;
  out.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text), PCRE2_ZERO_TERMINATED, options, &error, &offset,
                           context);
  if (!out.code) {
    raise(-8136, error);
    return false;
  }
  out.data = pcre2_match_data_create_from_pattern(out.code, nullptr);
  uint32_t minLength = 0;
  pcre2_pattern_info(out.code, PCRE2_INFO_MINLENGTH, &minLength);
  out.canMatchEmpty = minLength == 0;
  return true;
}

void release(Pattern& p) {
  if (p.data) pcre2_match_data_free(p.data);
  if (p.code) pcre2_code_free(p.code);
  p.data = nullptr;
  p.code = nullptr;
}

Pattern* cached(const MyString* pattern) {
  Cache& c = cache();
  const char* text = textOf(pattern);
  size_t length = pattern ? static_cast<size_t>(pattern->len) : 0;
  if (c.utf8 != myUTF8) {
    c.clear();
    c.utf8 = myUTF8;
  }
  if (c.last && c.lastText->size() == length && std::memcmp(c.lastText->data(), text, length) == 0) return c.last;
  std::string key(text, length);
  auto found = c.byText.find(key);
  if (found == c.byText.end()) {
    Pattern p;
    if (!compile(text, p)) return nullptr;
    if (c.byText.size() >= kCacheSize) c.clear();
    found = c.byText.emplace(std::move(key), p).first;
  }
  c.lastText = &found->first;
  c.last = &found->second;
  return c.last;
}

int search(const Pattern& p, const char* subject, size_t length, size_t offset, uint32_t options) {
  int rc = pcre2_match(p.code, reinterpret_cast<PCRE2_SPTR>(subject), length, offset, options, p.data, nullptr);
  if (rc >= 0) return 1;  // 0: a match with more groups than pairs, which the match data rules out
  if (rc == PCRE2_ERROR_NOMATCH) return 0;
  if (rc <= PCRE2_ERROR_UTF8_ERR1 && rc >= PCRE2_ERROR_UTF8_ERR21) return 0;
  raise(-8137, rc);
  return -1;
}

const size_t* ovector(const Pattern& p, uint32_t* count) {
  *count = pcre2_get_ovector_count(p.data);
  return pcre2_get_ovector_pointer(p.data);
}

uint32_t nextOptions() { return PCRE2_NOTEMPTY_ATSTART | (myUTF8 ? PCRE2_NO_UTF_CHECK : 0); }

MyString* replace(const Pattern& p, const MyString* subject, const char* with, bool all) {
  const char* text = textOf(subject);
  size_t length = lengthOf(subject);
  std::string out;
  int rc;
  if (!all) {
    rc = substitute(p, text, length, with, kSubstituteOptions, out);
  } else if (!p.canMatchEmpty) {
    // No empty match at the start is possible: one global substitution.
    rc = substitute(p, text, length, with, kGlobalOptions, out);
    if (rc == 0) return const_cast<MyString*>(subject ? subject : mystr_getBlank());
  } else {
    int found = search(p, text, length, 0, 0);
    if (found < 0) return mystr_getBlank();
    if (found == 0) return const_cast<MyString*>(subject ? subject : mystr_getBlank());
    uint32_t n;
    const size_t* ov = ovector(p, &n);
    if (ov[0] == 0 && ov[1] == 0) {
      // The empty match at the start is replaced on its own (the replacement lands in front of
      // the subject); the global pass then refuses an empty match there.
      std::string front;
      rc = substitute(p, text, length, with, kSubstituteOptions, front);
      if (rc >= 0) {
        front.resize(front.size() - length);
        rc = substitute(p, text, length, with, kGlobalOptions, out);
        out.insert(0, front);
      }
    } else {
      rc = substitute(p, text, length, with, kGlobalOptions, out);
    }
  }
  if (rc < 0) {
    raise(-8137, rc);
    return mystr_getBlank();
  }
  return resultString(out);
}

}  // namespace qbxregex

using namespace qbxregex;

extern "C" {

int myregex_matches(const MyString* subject, const MyString* pattern) {
  Pattern* p = cached(pattern);
  if (!p) return 0;
  return search(*p, textOf(subject), lengthOf(subject), 0, 0) > 0 ? 1 : 0;
}

MyString* myregex_replace(const MyString* subject, const MyString* pattern, const MyString* replacement, int all) {
  Pattern* p = cached(pattern);
  if (!p) return nullptr;
  return replace(*p, subject, textOf(replacement), all != 0);
}

void myregex_split(const MyString* subject, const MyString* pattern, Field* array) {
  Pattern* p = cached(pattern);
  if (!p) return;
  const char* text = textOf(subject);
  size_t length = lengthOf(subject);
  int index = 0;
  auto put = [&](size_t from, size_t to) {
    Field element;
    if (qbxArray_getElement(array, index++, &element) != 0 || !element.data) return;
    s_ass(static_cast<MyString**>(element.data), mystr_createN(text + from, static_cast<int>(to - from)));
  };
  size_t pieceStart = 0;
  int rc = forEachMatch(*p, text, length, [&] {
    uint32_t n;
    const size_t* ov = ovector(*p, &n);
    put(pieceStart, ov[0]);
    pieceStart = ov[1];
  });
  if (rc == 0) put(pieceStart, length);
}

}  // extern "C"
