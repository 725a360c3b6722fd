// Regular expressions on counted strings: compile, search, substitute and split through PCRE2.
//
// Design. A pattern is compiled for each call and freed before it returns. In a UTF-8
// character set it is compiled with UTF and Unicode properties; otherwise with the locale's
// character tables, made once per process on the first such compilation. Searches that fail for
// any reason (invalid UTF-8 in the subject included) read as "no match". The successive-match
// loop of split starts each search at the end of the previous match and refuses an empty match
// right there, so it always moves forward and the empty match after a non-empty one is not
// counted twice.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "myRegex.h"

#include <pcre2.h>

#include <cstring>
#include <string>

#include "myArray.h"
#include "myLog.h"
#include "myMultiByte.h"

namespace {

constexpr uint32_t kSubstituteOptions =
    PCRE2_SUBSTITUTE_EXTENDED | PCRE2_SUBSTITUTE_UNSET_EMPTY | PCRE2_SUBSTITUTE_UNKNOWN_UNSET;

pcre2_compile_context* g_localeContext = nullptr;  // locale tables, kept until the process ends

void raise(int status, int pcreError) {
  PCRE2_UCHAR text[256];
  if (pcre2_get_error_message(pcreError, text, sizeof text) < 0) text[0] = 0;
  qbx_setErrMsg(reinterpret_cast<const char*>(text));
  if (vm_exception) vm_exception(0x8004, status);
}

// The compiled pattern with its match data; frees both.
struct Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_data* data = nullptr;
  ~Compiled() {
    if (data) pcre2_match_data_free(data);
    if (code) pcre2_code_free(code);
  }
};

bool compile(const MyString* pattern, Compiled& c) {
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
  const char* text = pattern ? pattern->chars : "";
  int error = 0;
  PCRE2_SIZE offset = 0;
  c.code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text), PCRE2_ZERO_TERMINATED, options, &error, &offset,
                         context);
  if (!c.code) {
    raise(-8136, error);
    return false;
  }
  c.data = pcre2_match_data_create_from_pattern(c.code, nullptr);
  return true;
}

const char* textOf(const MyString* s) { return s ? s->chars : ""; }

// One search from offset; true with the match's byte range in *start/*end.
bool search(Compiled& c, const char* subject, size_t offset, uint32_t options, size_t* start, size_t* end) {
  int rc = pcre2_match(c.code, reinterpret_cast<PCRE2_SPTR>(subject), PCRE2_ZERO_TERMINATED, offset, options,
                       c.data, nullptr);
  if (rc <= 0) return false;
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(c.data);
  *start = ov[0];
  *end = ov[1];
  return true;
}

// One substitution into out; the PCRE2 result (negative on failure).
int substitute(Compiled& c, const char* subject, const char* replacement, uint32_t options, std::string& out) {
  std::string buffer(1024, '\0');
  PCRE2_SIZE length = buffer.size();
  int rc = pcre2_substitute(c.code, reinterpret_cast<PCRE2_SPTR>(subject), PCRE2_ZERO_TERMINATED, 0,
                            options | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH, c.data, nullptr,
                            reinterpret_cast<PCRE2_SPTR>(replacement), PCRE2_ZERO_TERMINATED,
                            reinterpret_cast<PCRE2_UCHAR*>(buffer.data()), &length);
  if (rc == PCRE2_ERROR_NOMEMORY) {
    buffer.assign(length, '\0');
    rc = pcre2_substitute(c.code, reinterpret_cast<PCRE2_SPTR>(subject), PCRE2_ZERO_TERMINATED, 0, options, c.data,
                          nullptr, reinterpret_cast<PCRE2_SPTR>(replacement), PCRE2_ZERO_TERMINATED,
                          reinterpret_cast<PCRE2_UCHAR*>(buffer.data()), &length);
  }
  if (rc >= 0) out.assign(buffer.data(), length);
  return rc;
}

}  // namespace

extern "C" {

int myregex_matches(const MyString* subject, const MyString* pattern) {
  Compiled c;
  if (!compile(pattern, c)) return 0;
  size_t s, e;
  return search(c, textOf(subject), 0, 0, &s, &e) ? 1 : 0;
}

MyString* myregex_replace(const MyString* subject, const MyString* pattern, const MyString* replacement, int all) {
  Compiled c;
  if (!compile(pattern, c)) return nullptr;
  const char* text = textOf(subject);
  const char* with = textOf(replacement);
  std::string out;
  int rc;
  if (!all) {
    rc = substitute(c, text, with, kSubstituteOptions, out);
  } else {
    size_t s, e;
    if (!search(c, text, 0, 0, &s, &e)) return const_cast<MyString*>(subject ? subject : mystr_getBlank());
    const uint32_t global = kSubstituteOptions | PCRE2_SUBSTITUTE_GLOBAL | PCRE2_NOTEMPTY_ATSTART;
    if (s == 0 && e == 0) {
      // The empty match at the start is replaced on its own (the replacement lands in front of
      // the subject); the global pass then refuses an empty match there.
      std::string front, rest;
      rc = substitute(c, text, with, kSubstituteOptions, front);
      if (rc >= 0) {
        front.resize(front.size() - std::strlen(text));
        rc = substitute(c, text, with, global, rest);
        out = front + rest;
      }
    } else {
      rc = substitute(c, text, with, global, out);
    }
  }
  if (rc < 0) {
    raise(-8137, rc);
    return mystr_getBlank();
  }
  return mystr_createN(out.data(), static_cast<int>(out.size()));
}

void myregex_split(const MyString* subject, const MyString* pattern, Field* array) {
  Compiled c;
  if (!compile(pattern, c)) return;
  const char* text = textOf(subject);
  size_t length = std::strlen(text);
  int index = 0;
  auto put = [&](size_t from, size_t to) {
    Field element;
    if (qbxArray_getElement(array, index++, &element) != 0 || !element.data) return;
    s_ass(static_cast<MyString**>(element.data), mystr_createN(text + from, static_cast<int>(to - from)));
  };
  size_t pieceStart = 0, s, e;
  uint32_t options = 0;
  while (search(c, text, pieceStart, options, &s, &e)) {
    put(pieceStart, s);
    pieceStart = e;
    options = PCRE2_NOTEMPTY_ATSTART;
  }
  put(pieceStart, length);
}

}  // extern "C"
