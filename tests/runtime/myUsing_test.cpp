// Numeric settings from DBFORMAT/DBMONEY and the USING picture formats.
#include "myUsing.h"

#include <gtest/gtest.h>

#include "support.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "myNumConv.h"
#include "myStrUtil.h"
#include "numEnv.h"

using qbxtest::NumEnv;

namespace {

struct Settings {
  std::string front, thousands, decimal, back;
};

// Copies the record now in force, so it has to be called while the NumEnv that set it is alive.
// backCurrency may be null, which std::string cannot be built from, so null becomes an empty text.
Settings current() {
  const NumericFormat* nf = myNumConv_current;
  return {nf->frontCurrency, nf->thousands, nf->decimal, nf->backCurrency ? nf->backCurrency : ""};
}

// DBFORMAT has four fields: front currency, thousands, decimal, back currency. A "*" stands for no
// currency, and an empty decimal field becomes a blank. A malformed value is ignored as a whole,
// and only then does DBMONEY count. In DBMONEY the text before the separator is the front
// currency, the text after it the back one, and the separator itself becomes the decimal sign.
TEST(NumericSettings, FromEnvironment) {
  struct Case {
    const char* dbformat;
    const char* dbmoney;
    Settings want;
  } cases[] = {
      {nullptr, nullptr, {"$", ",", ".", ""}},
      {":.:,:", nullptr, {"", ".", ",", ""}},
      {"EUR:.:,:*x", "DM,", {"EUR", ".", ",", ""}},
      {"*:'::EUR", nullptr, {"", "'", " ", "EUR"}},
      {"$:1:.:", nullptr, {"$", ",", ".", ""}},     // digit thousands: ignored
      {"$:,:|:", nullptr, {"$", ",", ".", ""}},     // "|" decimal: ignored
      {"$:.:.:", nullptr, {"$", ",", ".", ""}},     // same character twice: ignored
      {"$:.:,", nullptr, {"$", ",", ".", ""}},      // two colons: ignored
      {"$:,:*:", nullptr, {"$", ",", ".", ""}},     // "*" decimal: ignored
      {"$:.:,", "DM,", {"DM", ".", ",", ""}},       // ignored DBFORMAT, DBMONEY applies
      {nullptr, "DM,", {"DM", ".", ",", ""}},
      {nullptr, ",EUR", {"", ".", ",", "EUR"}},
      {nullptr, "USD", {"USD", ",", ".", ""}},
      {nullptr, "US.D", {"US", ",", ".", "D"}},
      {"", "", {"$", ",", ".", ""}},
  };
  for (const Case& c : cases) {
    NumEnv env(c.dbformat, c.dbmoney);
    Settings s = current();
    std::string what = std::string(c.dbformat ? c.dbformat : "-") + " / " + (c.dbmoney ? c.dbmoney : "-");
    EXPECT_EQ(s.front, c.want.front) << what;
    EXPECT_EQ(s.thousands, c.want.thousands) << what;
    EXPECT_EQ(s.decimal, c.want.decimal) << what;
    EXPECT_EQ(s.back, c.want.back) << what;
    // The length is the sum of both symbols in bytes, so ",EUR" gives 0 + 3.
    EXPECT_EQ(getCurrencyLen(), (int)(c.want.front.size() + c.want.back.size())) << what;
  }
}

TEST(NumericSettings, SwitchAndMultiByteSymbols) {
  NumEnv env("\xe2\x82\xac:.:,:", nullptr);  // the euro sign, three bytes
  EXPECT_EQ(getDecimalPoint(), ',');
  EXPECT_EQ(getThousandsSep(), '.');
  EXPECT_EQ(getCurrencyLen(), 3);
  EXPECT_EQ(getExtraCurrencyBytes(), 3 - mystrCharLen("\xe2\x82\xac"));
  // Switching localization off changes the record in force: the decimal sign is "." again and no
  // currency counts. getDecimalPoint does not follow the switch.
  setNumericLocalization(0);
  EXPECT_EQ(myNumConv_current->decimal[0], '.');
  EXPECT_EQ(getCurrencyLen(), 0);
  EXPECT_EQ(getDecimalPoint(), ',');  // always the localized record's
  setNumericLocalization(1);
  EXPECT_EQ(myNumConv_current->decimal[0], ',');
}

// Formats a decimal given as text and returns the result up to its NUL. The size is passed on as
// the buffer's capacity, so a caller can force an overflow with a small one; rc receives the
// return code when it is wanted.
std::string usingDec(const char* pattern, const char* value, int* rc = nullptr, int size = 64) {
  dec_t v;
  EXPECT_GE(strToDecimalT(value, &v), 0) << value;
  std::vector<char> buf(size);
  int r = strFormatDecimal(buf.data(), size, pattern, &v);
  if (rc) *rc = r;
  return buf.data();
}

// The pattern fixes the number of positions. "99.995" rounds to 100.00, which needs three integer
// digits where "##.##" has two, so all five positions become "*". For -1234567 the text
// "-1,234,567" needs ten positions: "--,---,--&" has them, "-,---,--&" has nine and overflows. A
// comma with no digit before it takes the fill of its neighbours, as in "***12". Only "<" shortens
// the result.
TEST(Using, DefaultSettingsTable) {
  NumEnv env(nullptr, nullptr);
  struct Case {
    const char* value;
    const char* pattern;
    const char* want;
  } cases[] = {
      {"1234.5", "###,###.##", "  1,234.50"},
      {"1234.5", "$$,$$$.##", "$1,234.50"},
      {"1234.5", "***,***.**", "**1,234.50"},
      {"1234", "<<<,<<<", "1,234"},
      {"5", "&&&,&&&", "0000005"},
      {"12", "*,***", "***12"},
      {"-12.3", "-###.##", "- 12.30"},
      {"-5", "---#", "  -5"},
      {"-12.3", "+++.##", "-12.30"},
      {"12.3", "+++.##", "+12.30"},
      {"-1234.56", "((((,###.##)", "  (1,234.56)"},
      {"1234.56", "((((,###.##)", "   1,234.56 "},
      {"0", "###.##", "   .00"},
      {"0", "###", "   "},
      {"0.005", "#.##", " .01"},
      {"99.995", "##.##", "*****"},
      {"-5", "###", "  5"},
      {"12345", "$$$$", "****"},
      {"1234", "$$$$$", "$1234"},
      {"123", "abc###xyz", "abc123xyz"},
      {"-1234567", "--,---,--&", "-1,234,567"},
      {"-1234567", "-,---,--&", "*********"},
      {"7", "<<<<&", "7"},
      {"1234.5", "$#,###.##", "$1,234.50"},
      {"-1", "$$$$.##", "  $1.00"},
      {"-1", "$$$$.##-", "  $1.000"},  // a "-" after the point is a fraction position
  };
  // The brackets make leading and trailing blanks visible in a failure message.
  for (const Case& c : cases) EXPECT_EQ("[" + usingDec(c.pattern, c.value) + "]", "[" + std::string(c.want) + "]")
      << c.value << " USING " << c.pattern;
}

TEST(Using, OverflowAndBuffer) {
  NumEnv env(nullptr, nullptr);
  int rc;
  EXPECT_EQ(usingDec("##.##", "99.995", &rc), "*****");
  EXPECT_EQ(rc, -1);
  // A lost sign is not an overflow: the digits fit, so the return code stays 0.
  EXPECT_EQ(usingDec("###", "-999", &rc), "999");  // no sign position, no sign
  EXPECT_EQ(rc, 0);
  // Four digits and the sign need five positions and the pattern has four.
  EXPECT_EQ(usingDec("-###", "-1000", &rc), "****");
  EXPECT_EQ(rc, -1);
  // A buffer smaller than the result overflows with as many "*" as fit.
  EXPECT_EQ(usingDec("#########", "1", &rc, 5), "****");
  EXPECT_EQ(rc, -1);
  char buf[8] = "keep";
  // Without a pattern the call succeeds and leaves the buffer as it was.
  EXPECT_EQ(strFormatInt(buf, sizeof buf, nullptr, 5), 0);
  EXPECT_STREQ(buf, "keep");
}

TEST(Using, MachineTypes) {
  NumEnv env(nullptr, nullptr);
  char buf[40];
  EXPECT_EQ(strFormatInt(buf, sizeof buf, "-##,###", -12345), 0);
  EXPECT_STREQ(buf, "-12,345");
  // The value is passed as two 32-bit halves, the low one first. The 13 characters of the number
  // are padded to the 17 positions of the pattern.
  EXPECT_EQ(strFormatBigint(buf, sizeof buf, "#,###,###,###,###", 0xFFFFFFFFu, 0), 0);
  EXPECT_STREQ(buf, "    4,294,967,295");
  // The sum is slightly above 0.3 in binary; rounding to four places hides that.
  EXPECT_EQ(strFormatDbl(buf, sizeof buf, "##.####", 0.1 + 0.2), 0);
  EXPECT_STREQ(buf, "  .3000");
  EXPECT_EQ(strFormatDbl(buf, sizeof buf, "#.##", 2.675), 0);  // 2.675 is 2.67499999... in binary
  EXPECT_STREQ(buf, "2.68");  // the digits are the shortest round-trip ones: 2.675
  EXPECT_EQ(strFormatFlt(buf, sizeof buf, "#.########", 0.1f), 0);
  EXPECT_STREQ(buf, " .10000000");
}

// In a pattern "," and "." only mark places; the characters printed there come from the settings.
// "$" shows the front currency and "@" the back one, even when "@" stands first.
TEST(Using, LocalizedSettings) {
  {
    NumEnv env(nullptr, ",EUR");
    EXPECT_EQ(usingDec("###.##@", "12.5"), " 12,50EUR");
    EXPECT_EQ(usingDec("#,###.##", "1234.5"), "1.234,50");
    EXPECT_EQ(usingDec("@###", "12"), "EUR 12");
  }
  {
    NumEnv env(nullptr, "DM,");
    // The currency symbol takes one "$" position whatever its length, so "DM" makes the result one
    // byte longer than the pattern: 10 instead of 9.
    EXPECT_EQ(usingDec("$$,$$$.&&", "1234.5"), "DM1.234,50");
    EXPECT_EQ(usingDec("$$$$.&&", "-7"), "  DM7,00");
  }
  {
    NumEnv env("$:*:.:", nullptr);  // "*" thousands: "," shows nothing
    // The commas vanish without leaving blanks, so nine positions give seven characters.
    EXPECT_EQ(usingDec("#,###,###", "1234567"), "1234567");
  }
  {
    NumEnv env("\xe2\x82\xac: :,:", nullptr);  // multi-byte front currency, blank thousands
    EXPECT_EQ(usingDec("$$,$$$.##", "1234.5"), "\xe2\x82\xac" "1 234,50");
  }
}

// The picture language checked against the independent Python model on
// generated pattern/value pairs, under several settings.
TEST(Using, AgreesWithReferenceModel) {
  const char* settings[][2] = {
      {nullptr, nullptr}, {nullptr, ",EUR"}, {nullptr, "DM,"}, {"$:*:.:", nullptr}, {"\xe2\x82\xac: :,:kr", nullptr},
  };
  // A fixed seed gives the same pairs in each run, so a failure can be repeated.
  std::mt19937 rng(4242);
  // Repeated characters are drawn more often, which makes runs that form real number pictures more
  // likely.
  const std::string alphabet = "####&&**<<$$((++--,,,..)@@x ";
  int total = 0;
  for (auto& s : settings) {
    NumEnv env(s[0], s[1]);
    const NumericFormat* nf = myNumConv_current;
    std::vector<std::pair<std::string, std::string>> cases;
    for (int i = 0; i < 1200; i++) {
      std::string pat;
      int len = 1 + (int)(rng() % 12);
      for (int j = 0; j < len; j++) pat += alphabet[rng() % alphabet.size()];
      std::string val;
      if (rng() % 2) val += '-';
      int intDigits = (int)(rng() % 9), fracDigits = (int)(rng() % 6);
      for (int j = 0; j < intDigits; j++) val += (char)('0' + rng() % 10);
      // With no integer digits drawn, a 0 is added, so the value reads "0.5" or "-0" and never
      // starts with the point.
      if (val.empty() || val == "-") val += '0';
      if (fracDigits) {
        val += '.';
        // One draw in three forces a 9, so roundings that carry into the integer part come up
        // often.
        for (int j = 0; j < fracDigits; j++) val += (char)('0' + (rng() % 3 == 0 ? 9 : rng() % 10));
      }
      cases.emplace_back(pat, val);
    }
    // Patterns and symbols may hold blanks or bytes above 127; hex keeps them apart in a file
    // whose fields are separated by blanks. The unsigned char prevents such bytes from being
    // sign-extended.
    auto hex = [](const std::string& t) {
      std::string h;
      char b[3];
      for (unsigned char c : t) std::snprintf(b, sizeof b, "%02x", c), h += b;
      return h;
    };
    std::string in = qbxtest::tempDir() + "/qbx_using_in.txt";
    FILE* fp = std::fopen(in.c_str(), "w");
    ASSERT_TRUE(fp);
    // The first line carries the settings, each further line one pattern and value.
    std::fprintf(fp, "%s %s %s %s\n", hex(nf->frontCurrency).c_str(), hex(nf->thousands).c_str(),
                 hex(nf->decimal).c_str(), hex(nf->backCurrency ? nf->backCurrency : "").c_str());
    for (auto& c : cases) std::fprintf(fp, "%s %s\n", hex(c.first).c_str(), c.second.c_str());
    // Closed before the model starts, so the buffered lines are in the file when it reads them.
    std::fclose(fp);
    std::string cmd = std::string("python3 ") + QBX_TEST_SOURCE_DIR + "/ref/using_ref.py " + in;
    FILE* py = popen(cmd.c_str(), "r");
    ASSERT_TRUE(py);
    int diffs = 0;
    char line[512];
    // The model answers with one line for each case in the same order, so both sides are read in
    // step.
    for (auto& c : cases) {
      ASSERT_TRUE(std::fgets(line, sizeof line, py));
      std::string want(line);
      while (!want.empty() && want.back() == '\n') want.pop_back();
      dec_t v;
      ASSERT_GE(strToDecimalT(c.second.c_str(), &v), 0);
      char buf[128];
      int rc = strFormatDecimal(buf, sizeof buf, c.first.c_str(), &v);
      // The leading "*" marks an overflow, which tells it apart from a valid result that consists
      // of asterisks.
      std::string got = (rc < 0 ? "*" : "") + hex(buf);
      // Every difference is counted, but only the first eight of a setting are printed.
      if (got != want && diffs++ < 8)
        ADD_FAILURE() << "value " << c.second << " USING [" << c.first << "]: ours " << got << " model " << want;
      total++;
    }
    pclose(py);
    EXPECT_EQ(diffs, 0) << (s[0] ? s[0] : "-") << " / " << (s[1] ? s[1] : "-");
  }
  // 5 settings with 1200 pairs each; a smaller total would mean that cases were skipped.
  EXPECT_EQ(total, 6000);
}

}  // namespace
