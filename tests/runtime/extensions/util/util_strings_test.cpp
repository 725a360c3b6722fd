// util.Strings, util.Math and util.Integer: URL texts checked against
// Python's urllib, Base64 files against coreutils base64, the random sequence
// against the Park-Miller generator computed directly, and bit operations
// with NULL arguments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "support.h"
#include "utilTestSupport.h"

using namespace utiltest;

namespace {

// Checks the three utility classes against an independent source: Python and coreutils started
// through run, a generator computed in the test, or tables of results written by hand. call1
// returns a result as text in which NULL reads "NULL", so the tables hold texts for numbers too.
// Where no error is expected, takeRaised must come back empty.
class StringsTest : public UtilTest {
 protected:
  qbxtest::MbSwitches mb{4};
};

std::string run(const std::string& command) {
  std::string out = qbxtest::tempDir() + "/out";
  EXPECT_EQ(std::system((command + " >" + out).c_str()), 0) << command;
  return qbxtest::readFile(out);
}

std::string hexOf(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string h;
  // Bytes are taken as unsigned so that 0xC3 gives the indexes 12 and 3; as a signed char it could
  // be negative and index outside digits.
  for (unsigned char c : bytes) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

// ---- util.Strings ------------------------------------------------------------

TEST_F(StringsTest, UrlEncodeAgreesWithPythonQuote) {
  // Texts of ASCII (controls and blanks included) and multi-byte characters.
  static const char* const pieces[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "%", "+", " ", "\t", "~"};
  // A fixed seed, reduced with % rather than a library distribution, gives the same texts on any
  // standard library.
  std::mt19937 gen(20240517);
  std::vector<std::string> texts = {"", "a b&c", "-._~", "100%"};
  for (int i = 0; i < 300; i++) {
    std::string t;
    int n = static_cast<int>(gen() % 24);
    for (int k = 0; k < n; k++) {
      // About one draw in four is a listed piece; the others are single characters 1 to 127, so a
      // text can hold line breaks but no NUL.
      if (gen() % 4 == 0)
        t += pieces[gen() % std::size(pieces)];
      else
        t += static_cast<char>(1 + gen() % 127);
    }
    texts.push_back(t);
  }
  std::string dir = qbxtest::tempDir(), in;
  // Texts may contain line breaks, so they travel as hex, one per line. An empty text is an empty
  // line, which keeps inputs and answers in step.
  for (const std::string& t : texts) in += hexOf(t) + "\n";
  qbxtest::writeFile(dir + "/texts", in);
  // Passing safe replaces Python's default, which would leave "/" unescaped.
  qbxtest::writeFile(dir + "/quote.py",
                     "import sys, urllib.parse\n"
                     "for line in open(sys.argv[1]):\n"
                     "    print(urllib.parse.quote(bytes.fromhex(line.strip()), safe='-._~'))\n");
  std::istringstream expected(run("python3 " + dir + "/quote.py " + dir + "/texts"));
  for (const std::string& t : texts) {
    std::string want;
    std::getline(expected, want);
    std::string got = call1(util_Strings_urlEncode, {t});
    EXPECT_EQ(got == "NULL" ? "" : got, want) << hexOf(t);
    if (!t.empty()) {
      EXPECT_EQ(call1(util_Strings_urlDecode, {got}), t) << hexOf(t);
    }
  }
}

TEST_F(StringsTest, UrlDecodeKeepsWhatIsNotAnEscape) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"%41%4g+", "A%4g+"}, {"%c3%A9", "\xC3\xA9"}, {"%%41", "%A"}, {"abc%", "abc%"}, {"%4", "%4"},
               {"a+b%20c", "a+b c"}};
  // Only a % with two hex digits after it is decoded. In "%%41" the first % is followed by "%4"
  // and stays, then %41 gives A; "%4g" stays whole. A plus reads as a blank, although urlEncode
  // writes blanks as %20.
  for (auto& c : cases) EXPECT_EQ(call1(util_Strings_urlDecode, {c.in}), c.out) << c.in;
  EXPECT_EQ(call1(util_Strings_urlEncode, {"\xC3\xA9"}), "%C3%A9");
}

TEST_F(StringsTest, Base64TextsAndHexTexts) {
  EXPECT_EQ(call1(util_Strings_base64EncodeFromString, {"abc"}), "YWJj");
  EXPECT_EQ(call1(util_Strings_base64EncodeFromString, {"ab"}), "YWI=");
  EXPECT_EQ(call1(util_Strings_base64EncodeFromHexString, {"616263"}), "YWJj");
  // The bytes 00 FF FE split into the 6-bit values 0, 15, 63 and 62, so this one text uses both /
  // and +. Hex digits are read in either case and written in lower case, as the decoding below
  // shows.
  EXPECT_EQ(call1(util_Strings_base64EncodeFromHexString, {"00FFfe"}), "AP/+");
  EXPECT_EQ(takeRaised(), "");
  for (const char* bad : {"6162" "6", "61x2", "6 "}) {
    EXPECT_EQ(call1(util_Strings_base64EncodeFromHexString, {bad}), "NULL") << bad;
    EXPECT_EQ(takeRaised(), "4:-10098") << bad;
  }
  EXPECT_EQ(call1(util_Strings_base64DecodeToHexString, {"YWJj"}), "616263");
  EXPECT_EQ(call1(util_Strings_base64DecodeToHexString, {"AP/+"}), "00fffe");
  EXPECT_EQ(call1(util_Strings_base64DecodeToString, {"YWJjAAA="}), "abc");  // "abc" and two NUL bytes
  EXPECT_EQ(call1(util_Strings_base64DecodeToString, {"w6k="}), "\xC3\xA9");
  EXPECT_EQ(call1(util_Strings_base64DecodeToString, {"/w=="}), "NULL");      // 0xFF
  EXPECT_EQ(call1(util_Strings_base64DecodeToString, {"YQBi"}), "NULL");      // a NUL inside
  EXPECT_EQ(call1(util_Strings_base64DecodeToString, {"w6"}), "NULL");        // not Base64
  EXPECT_EQ(call1(util_Strings_base64DecodeToHexString, {"Y!Jj"}), "NULL");
  // The NULL results of decoding raise nothing, unlike base64Decode into a file, which raises
  // -10098 for bad text.
  EXPECT_EQ(takeRaised(), "");
}

TEST_F(StringsTest, Base64FilesAgreeWithCoreutils) {
  std::string dir = qbxtest::tempDir();
  std::mt19937 gen(7);
  // Sizes 1, 2 and 3 give two, one and no padding characters; 0 is the empty file, and the large
  // sizes leave remainders 1 and 2 again.
  for (size_t size : {0u, 1u, 2u, 3u, 1000u, 70001u}) {
    SCOPED_TRACE(size);
    std::string bytes;
    for (size_t i = 0; i < size; i++) bytes += static_cast<char>(gen() & 255);
    std::string file = dir + "/data" + std::to_string(size);
    qbxtest::writeFile(file, bytes);
    std::string encoded = call1(util_Strings_base64Encode, {file});
    std::string reference = run("base64 -w0 " + file);
    EXPECT_EQ(encoded == "NULL" ? "" : encoded, reference);
    // Decoded by coreutils and by the package, both give the bytes back.
    std::string text = dir + "/text" + std::to_string(size);
    qbxtest::writeFile(text, reference);
    EXPECT_EQ(run("base64 -d " + text), bytes);
    std::string back = dir + "/back" + std::to_string(size);
    // The old content must be cut off, not just overwritten from the start, or its tail would
    // follow the short results.
    qbxtest::writeFile(back, "previous content, longer than some results");
    call(util_Strings_base64Decode, {reference, back});
    EXPECT_EQ(qbxtest::readFile(back), bytes);
  }
  EXPECT_EQ(takeRaised(), "");
}

TEST_F(StringsTest, Base64FileThatCannotBeOpenedIsAnError) {
  std::string dir = qbxtest::tempDir();
  EXPECT_EQ(call1(util_Strings_base64Encode, {dir + "/missing"}), "NULL");
  EXPECT_EQ(takeRaised(), "4:-6340");
  EXPECT_EQ(errMsg(), dir + "/missing: No such file or directory");
  call(util_Strings_base64Decode, {"YWJj", dir + "/no/such/dir/out"});
  EXPECT_EQ(takeRaised(), "4:-6340");
  EXPECT_EQ(errMsg(), dir + "/no/such/dir/out: No such file or directory");
  // Text that is not Base64 writes nothing and says so.
  qbxtest::writeFile(dir + "/kept", "kept");
  call(util_Strings_base64Decode, {"Y!Jj", dir + "/kept"});
  EXPECT_EQ(takeRaised(), "4:-10098");
  // The text has to be checked before the file is opened for writing, since truncating it would
  // already lose the content.
  EXPECT_EQ(qbxtest::readFile(dir + "/kept"), "kept");
}

// ---- util.Math ----------------------------------------------------------------

uint32_t parkMiller(uint32_t x) { return static_cast<uint32_t>(uint64_t{16807} * x % 2147483647u); }

TEST_F(StringsTest, RandomSequenceIsTheMinimalStandardGenerator) {
  // rand(2^31 - 1) shows the state itself, whatever ran before.
  uint32_t state = static_cast<uint32_t>(std::stoul(call1(util_Math_rand, {2147483647})));
  for (int i = 0; i < 2000; i++) {
    // Two of three steps use a small max from 1 to 1000 (i = 1 gives 1 + 7919 % 1000 = 920), which
    // hides most of the state; the third shows it in full.
    int max = i % 3 == 0 ? 2147483647 : 1 + i * 7919 % 1000;
    state = parkMiller(state);
    ASSERT_EQ(call1(util_Math_rand, {max}), std::to_string(state % static_cast<uint32_t>(max))) << i;
    if (i % 500 == 0) {
      // A max of 0 or less (NULL included) gives 0 and leaves the sequence alone.
      EXPECT_EQ(call1(util_Math_rand, {0}), "0");
      // The next pass of the loop fails if one of these calls moved the sequence.
      EXPECT_EQ(call1(util_Math_rand, {-5}), "0");
      EXPECT_EQ(call1(util_Math_rand, {Arg::null()}), "0");
    }
  }
  // srand starts from the clock passed through one step: a second read
  // between the clock before and after the call, however long it took.
  uint32_t before = static_cast<uint32_t>(std::time(nullptr));
  call(util_Math_srand, {});
  uint32_t after = static_cast<uint32_t>(std::time(nullptr));
  uint32_t seeded = static_cast<uint32_t>(std::stoul(call1(util_Math_rand, {2147483647})));
  bool fromTheClock = false;
  // One step is srand's own and the other belongs to the rand call that reads the result. Each
  // second between the two clock readings is tried.
  for (uint32_t t = before; t <= after; t++) fromTheClock = fromTheClock || seeded == parkMiller(parkMiller(t));
  EXPECT_TRUE(fromTheClock) << seeded << " seeded between " << before << " and " << after;
}

TEST_F(StringsTest, MathDomainsGiveNull) {
  // -8 to the power 1/3 has no real result and 0 to the power -1 is infinite, so both give NULL,
  // while the whole exponent 3 gives -512.
  struct {
    Handler h;
    std::vector<Arg> args;
    const char* result;
  } cases[] = {
      {util_Math_sqrt, {-1.0}, "NULL"},   {util_Math_sqrt, {16.0}, "4.0"},   {util_Math_log, {0.0}, "NULL"},
      {util_Math_log, {-2.0}, "NULL"},    {util_Math_asin, {2.0}, "NULL"},   {util_Math_acos, {-1.5}, "NULL"},
      {util_Math_pow, {-8.0, 1.0 / 3}, "NULL"}, {util_Math_pow, {0.0, -1.0}, "NULL"}, {util_Math_pow, {-8.0, 3.0}, "-512.0"},
      {util_Math_pow, {Arg::null(), 2.0}, "NULL"}, {util_Math_sin, {Arg::null()}, "NULL"}, {util_Math_exp, {0.0}, "1.0"},
      {util_Math_atan2, {1.0, 0.0}, "1.570796326795"}, {util_Math_toDegrees, {3.141592653589793}, "180.0"},
      {util_Math_pi, {}, "3.14159265359"},
  };
  for (auto& c : cases) {
    std::vector<std::string> r = call(c.h, c.args);
    ASSERT_EQ(r.size(), 1u);
    // NULL has to be compared as text, since stod throws on it; numbers are compared with a
    // tolerance because the expected texts are rounded.
    if (std::string(c.result) == "NULL")
      EXPECT_EQ(r[0], "NULL");
    else
      EXPECT_NEAR(std::stod(r[0]), std::stod(c.result), 1e-9) << r[0];
  }
  EXPECT_EQ(takeRaised(), "");
}

// ---- util.Integer --------------------------------------------------------------

TEST_F(StringsTest, IntegerBitOperationsAndNull) {
  Arg null = Arg::null();
  // Values are treated as 32-bit patterns. -1 shifted right by 28 gives 15, so zeros come in from
  // the left; 1 shifted left by 33 gives 2, so the count wraps at 32. NULL as a count has its low
  // five bits clear and shifts by 0. andNot of 12 and 10 is 1100 & 0101 = 4.
  struct {
    Handler h;
    std::vector<Arg> args;
    const char* result;
  } cases[] = {
      {util_Integer_shiftRight, {-1, 28}, "15"}, {util_Integer_shiftLeft, {1, 33}, "2"},
      {util_Integer_testBit, {5, 2}, "1"},       {util_Integer_testBit, {5, 33}, "0"},
      {util_Integer_and, {12, 10}, "8"},         {util_Integer_or, {12, 10}, "14"},
      {util_Integer_xor, {12, 10}, "6"},         {util_Integer_andNot, {12, 10}, "4"},
      {util_Integer_not, {0}, "-1"},             {util_Integer_setBit, {0, 31}, "NULL"},
      {util_Integer_clearBit, {-1, 0}, "-2"},    {util_Integer_abs, {-7}, "7"},
      // NULL is the pattern with only the top bit set, and that pattern reads as NULL.
      {util_Integer_xor, {null, 0}, "NULL"},     {util_Integer_xor, {null, null}, "0"},
      {util_Integer_shiftRight, {null, 31}, "1"}, {util_Integer_not, {null}, "2147483647"},
      {util_Integer_testBit, {null, 31}, "1"},   {util_Integer_shiftLeft, {1, null}, "1"},
      {util_Integer_abs, {null}, "0"},           {util_Integer_toHexString, {null}, "80000000"},
      {util_Integer_toHexString, {255}, "ff"},   {util_Integer_toHexString, {-1}, "ffffffff"},
      {util_Integer_toHexString, {0}, "0"},      {util_Integer_toBinaryString, {5}, "101"},
      {util_Integer_toBinaryString, {0}, "0"},   {util_Integer_toBinaryString, {-2}, "11111111111111111111111111111110"},
      {util_Integer_parseHexString, {"FF"}, "255"}, {util_Integer_parseHexString, {"ffffffff"}, "-1"},
      {util_Integer_parseHexString, {""}, "0"},  {util_Integer_parseBinaryString, {"101"}, "5"},
      {util_Integer_parseBinaryString, {std::string(32, '1')}, "-1"},
  };
  for (auto& c : cases) EXPECT_EQ(call1(c.h, c.args), c.result);
  EXPECT_EQ(takeRaised(), "");
  // Nine hex digits or 33 binary digits exceed 32 bits, and a sign is refused although ffffffff
  // reads as -1. The result 0 is also what an empty text gives, so the raised error is what marks
  // bad input.
  for (auto& [h, text] : std::vector<std::pair<Handler, std::string>>{{util_Integer_parseHexString, "123456789"},
                                                                      {util_Integer_parseHexString, "fg"},
                                                                      {util_Integer_parseHexString, "-1"},
                                                                      {util_Integer_parseBinaryString, "102"},
                                                                      {util_Integer_parseBinaryString, std::string(33, '1')}}) {
    EXPECT_EQ(call1(h, {text}), "0") << text;
    EXPECT_EQ(takeRaised(), "16:-1213") << text;
  }
}

}  // namespace
