// Small tokenizer: token codes and texts of whole lines, in-place cutting
// and the error code, as the profile reader relies on them.
#include "myLex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "myMultiByte.h"

namespace {

// Runs mystrlex over whole lines and compares the resulting code and text pairs with tables. The
// helper lex collects the pairs until the end token, and Tok gives them the comparison and
// printing that the assertions use. The tokenizer works inside the caller's buffer and keeps its
// place in three variables, cursor, token and saved byte, which must be handed unchanged from call
// to call. The last test follows these variables step by step.
struct Tok {
  int code;
  std::string text;
  bool operator==(const Tok& o) const { return code == o.code && text == o.text; }
};

std::ostream& operator<<(std::ostream& os, const Tok& t) { return os << "{" << t.code << ",\"" << t.text << "\"}"; }

std::vector<Tok> lex(const std::string& line) {
  // The multibyte settings are globals, so they are set here instead of relying on what an earlier
  // test left.
  mymb_ismb = 1;
  mymb_cmax = 6;
  myUTF8 = 1;
  // The tokenizer writes into its text, so it gets a private, NUL-terminated copy and the table's
  // line stays intact for the failure message.
  std::vector<char> text(line.begin(), line.end());
  text.push_back('\0');
  char* cursor = text.data();
  char* token = nullptr;
  char saved = 0;
  std::vector<Tok> out;
  // The bound turns a tokenizer that never reaches the end into a failed comparison instead of a
  // hang.
  for (int guard = 0; guard < 100; guard++) {
    int code = mystrlex(&cursor, &token, &saved);
    // The text is copied at once, because the next call puts the overwritten byte back and the
    // token would no longer end there.
    out.push_back({code, token});
    if (code == MYLEX_END) break;
  }
  return out;
}

TEST(MyLex, LinesGiveTheirTokens) {
  struct Case {
    std::string line;
    std::vector<Tok> tokens;
  } cases[] = {
      {"key = \"a b\"", {{MYLEX_WORD, "key"}, {'=', "="}, {MYLEX_STRING, "a b"}, {0, ""}}},
      {"'it''s'", {{MYLEX_STRING, "it's"}, {0, ""}}},
      {"\"a\\tb\"", {{MYLEX_STRING, "a\tb"}, {0, ""}}},
      {"'say \"hi\"' \"\\\\\\\"\"", {{MYLEX_STRING, "say \"hi\""}, {MYLEX_STRING, "\\\""}, {0, ""}}},
      {"12.5e+3x", {{MYLEX_NUMBER, "12.5e+3"}, {MYLEX_WORD, "x"}, {0, ""}}},
      {"7.x", {{MYLEX_NUMBER, "7"}, {'.', "."}, {MYLEX_WORD, "x"}, {0, ""}}},
      {"1f5 1e .5", {{MYLEX_NUMBER, "1f5"}, {MYLEX_NUMBER, "1"}, {MYLEX_WORD, "e"}, {MYLEX_NUMBER, ".5"}, {0, ""}}},
      {"file.3.name", {{MYLEX_WORD, "file"}, {MYLEX_NUMBER, ".3"}, {'.', "."}, {MYLEX_WORD, "name"}, {0, ""}}},
      {"  _a1\tb-c  ", {{MYLEX_WORD, "_a1"}, {MYLEX_WORD, "b"}, {'-', "-"}, {MYLEX_WORD, "c"}, {0, ""}}},
      {"caf\xC3\xA9=\xE6\x97\xA5", {{MYLEX_WORD, "caf\xC3\xA9"}, {'=', "="}, {MYLEX_WORD, "\xE6\x97\xA5"}, {0, ""}}},
      {"", {{0, ""}}},
      {"   ", {{0, ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(lex(c.line), c.tokens) << "line: " << c.line;
}

// After an error the next call gives the end, so the y in the third line is never seen. A broken
// character also spoils the word it stands in: "ab" is not handed out first.
TEST(MyLex, BadTokensEndTheWalk) {
  struct Case {
    std::string line;
    std::vector<Tok> tokens;
  } cases[] = {
      {"a \"abc", {{MYLEX_WORD, "a"}, {MYLEX_ERROR, ""}, {0, ""}}},
      {"'abc\\", {{MYLEX_ERROR, ""}, {0, ""}}},
      {"x \xFF y", {{MYLEX_WORD, "x"}, {MYLEX_ERROR, ""}, {0, ""}}},
      {"ab\xC3(", {{MYLEX_ERROR, ""}, {0, ""}}},
      {"'a\xE6\x97'", {{MYLEX_ERROR, ""}, {0, ""}}},
  };
  for (const Case& c : cases) EXPECT_EQ(lex(c.line), c.tokens) << "line: " << c.line;
}

TEST(MyLex, SavedByteRestoresTheText) {
  mymb_ismb = 1;
  mymb_cmax = 6;
  char text[] = "a=b c";
  char* cursor = text;
  char* token = nullptr;
  char saved = 0;
  ASSERT_EQ(mystrlex(&cursor, &token, &saved), MYLEX_WORD);
  // The word "a" is ended by a NUL written over the '=' at index 1. The cursor stays on that index
  // and the saved byte holds the '='.
  EXPECT_EQ(saved, '=');
  EXPECT_EQ(cursor, text + 1);
  ASSERT_EQ(mystrlex(&cursor, &token, &saved), '=');
  ASSERT_EQ(mystrlex(&cursor, &token, &saved), MYLEX_WORD);
  ASSERT_EQ(mystrlex(&cursor, &token, &saved), MYLEX_WORD);
  EXPECT_EQ(saved, 0);  // ended at the end of the text
  ASSERT_EQ(mystrlex(&cursor, &token, &saved), 0);
  EXPECT_EQ(std::string(text, 3), "a=b");  // every overwritten byte came back
}

}  // namespace
