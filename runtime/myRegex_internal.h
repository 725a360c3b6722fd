// The regular-expression engine shared by the myregex_ functions and the
// util.Regexp class: compilation, one search, the successive-match loop and
// substitution, over PCRE2 (8-bit). Not exported.
#pragma once

#include <cstddef>
#include <cstdint>

#include "myString.h"

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;

namespace qbxregex {

// A compiled pattern with the match data made from it (one pair per capturing
// group plus one for the whole match).
struct Pattern {
  pcre2_real_code_8* code = nullptr;
  pcre2_real_match_data_8* data = nullptr;
  bool canMatchEmpty = true;  // false when every match takes at least one character
};

// Compiles text: true, or false after raising -8136 with PCRE2's message.
bool compile(const char* text, Pattern& out);
void release(Pattern& p);

// The compiled pattern of a pattern text, from the per-text cache; null after
// raising -8136. Valid until the next call of cached().
Pattern* cached(const MyString* pattern);

// One search of subject[0, length) from offset: 1 a match (its pairs in the
// match data), 0 no match (invalid UTF-8 in the subject included), -1 after
// raising -8137 for any other failure, such as an exhausted match limit.
int search(const Pattern& p, const char* subject, size_t length, size_t offset, uint32_t options);

// Byte pairs of the last match: group g spans [ov[2g], ov[2g+1]); unset
// groups hold PCRE2_UNSET. count is the number of pairs.
const size_t* ovector(const Pattern& p, uint32_t* count);

// The successive-match loop: calls onMatch() after each match, the pairs in
// the match data; each following search starts where the last match ended and
// refuses an empty match there. 0 at the end, -1 after an error was raised.
template <class F>
int forEachMatch(const Pattern& p, const char* subject, size_t length, F&& onMatch);

// Search options of the loop's following searches (the subject was checked).
uint32_t nextOptions();

// subject with the first (all false) or every match replaced. The subject
// itself when nothing matches; the blank string after raising -8137.
MyString* replace(const Pattern& p, const MyString* subject, const char* replacement, bool all);

template <class F>
int forEachMatch(const Pattern& p, const char* subject, size_t length, F&& onMatch) {
  size_t offset = 0;
  uint32_t options = 0;
  for (;;) {
    int rc = search(p, subject, length, offset, options);
    if (rc <= 0) return rc;
    uint32_t n;
    const size_t* ov = ovector(p, &n);
    offset = ov[1];
    onMatch();
    options = nextOptions();
  }
}

}  // namespace qbxregex
