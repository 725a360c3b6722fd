// Fuzz target of the regular-expression engine behind base.String's matches,
// replaceFirst/replaceAll and util.Regexp: the input is split into a pattern,
// a subject and a replacement (separated by the first two 0x01 bytes); the
// pattern is searched and substituted in character and in byte semantics,
// and every match the loop reports must lie inside the subject.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "myMultiByte.h"
#include "myRegex.h"
#include "myRegex_internal.h"
#include "myString.h"

namespace {

// A match limit keeps patterns that backtrack without end from turning into
// hangs: the engine then reports its error, which is a result here.
constexpr const char kLimit[] = "(*LIMIT_MATCH=20000)(*LIMIT_DEPTH=2000)";

void run(const std::string& pattern, const std::string& subject, const std::string& replacement) {
  MyString* p = mystr_createN(pattern.data(), static_cast<int>(pattern.size()));
  MyString* s = mystr_createN(subject.data(), static_cast<int>(subject.size()));
  MyString* r = mystr_createN(replacement.data(), static_cast<int>(replacement.size()));
  myregex_matches(s, p);
  myregex_replace(s, p, r, 0);
  myregex_replace(s, p, r, 1);
  if (qbxregex::Pattern* compiled = qbxregex::cached(p)) {
    size_t length = static_cast<size_t>(s->len);
    int turns = 0;
    qbxregex::forEachMatch(*compiled, s->chars, length, [&]() {
      uint32_t n = 0;
      const size_t* ov = qbxregex::ovector(*compiled, &n);
      if (++turns > static_cast<int>(length) + 2) std::abort();  // the loop must advance
      for (uint32_t g = 0; g < n; g++) {
        if (ov[2 * g] == ~size_t{0}) continue;  // an unset group
        if (ov[2 * g] > ov[2 * g + 1] && g > 0) continue;  // \K can put the start after the end
        if (ov[2 * g + 1] > length) std::abort();
      }
    });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  size_t a = in.find('\x01');
  size_t b = a == std::string::npos ? std::string::npos : in.find('\x01', a + 1);
  std::string pattern = std::string(kLimit) + in.substr(0, a);
  std::string subject = a == std::string::npos ? std::string() : in.substr(a + 1, b == std::string::npos ? b : b - a - 1);
  std::string replacement = b == std::string::npos ? std::string() : in.substr(b + 1);
  for (int utf8 = 1; utf8 >= 0; utf8--) {
    mymb_ismb = utf8;
    mymb_cmax = utf8 ? 6 : 1;
    myUTF8 = utf8;
    run(pattern, subject, replacement);
  }
  return 0;
}
