// Character-set conversion towards the front end: a character the Chinese
// converter cannot take becomes "?" and the rest of the text goes on (the
// conversion state is process-wide, so each case runs in a child).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "RemoteUi.h"
#include "vm_pending.h"

namespace {

// Exits 0 when both directions give expected.
[[noreturn]] void convertAndExit(const char* encoding, const std::string& text, const std::string& expected) {
  myconvSetRemoteEncoding(encoding);
  bool ok = myconvLocalToRemote(text) == expected && myconvRemoteToLocal(text) == expected;
  std::exit(ok ? 0 : 2);
}

TEST(RemoteCharsetDeath, UnconvertibleBytesBecomeQuestionMarks) {
  struct Case {
    const char* encoding;
    std::string text, expected;
  } cases[] = {
      {"big5", "a\xff\xff" "b", "a?b"},
      {"gb2312", "x\xff\xffy", "x?y"},
      {"big5", "z\x81", "z?"},  // a lead byte at the end
      {"latin9", "plain \xff", "plain \xff"},  // an encoding without a converter changes nothing
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(convertAndExit(c.encoding, c.text, c.expected), testing::ExitedWithCode(0), "") << c.encoding;
  }
}

}  // namespace
