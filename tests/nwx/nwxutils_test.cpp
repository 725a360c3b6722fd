// NWXUtils_ functions: the CheckFormat pattern language, trimming and
// tokenizing, temporary files, and the time helpers compared with Python's
// email.utils and time modules under the process's TZ.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "NWXUtils.h"
#include "nwx_test_util.h"
#include "support.h"

namespace {

// A parenthesised group may be absent, and inside braces the double bar separates alternatives. So
// the zone is nothing, Z, or a sign with hours, colon and minutes: "2024-02-29" and
// "2024-02-29+05:30" match, while "2024-02-29+0530" fails for want of the colon.
const char* kDate = "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]({Z||[+|-][0-9][0-9]:[0-9][0-9]})";
// The fraction and the zone are separate optional groups, but the seconds are not:
// "2024-02-29T12:30" is refused.
const char* kDateTime =
    "[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9](.[0-9]*)({Z||[+|-][0-9][0-9]:[0-9][0-9]})";
// The plus after the fraction's digit class asks for at least one digit, so "1.e3" fails although
// "1.5E-3" and "-2e10" pass.
const char* kDouble = "[+|-]?[0-9]+(.[0-9]+)([E|e][+|-]?[0-9]+)";
// The seconds need two alternatives. On "6.5S" the whole-number form stops at the point, and the
// second form takes the text. Letters left over fail the match, as the X of "P3DT4H5X" does.
const char* kDuration = "-?P([0-9]*D)T?([0-9]*H)([0-9]*M)({[0-9]*S||[0-9]*.[0-9]*S})";

TEST(NWXUtils, CheckFormat) {
  struct Case {
    const char* pattern;
    const char* text;
    int result;
  } cases[] = {
      {"[+|-]?[0-9]*", "", 1},
      {"[+|-]?[0-9]*", "+123", 1},
      {"[+|-]?[0-9]*", "123", 1},
      {"[+|-]?[0-9]*", "12a", 0},
      {"[+|-]?[0-9]*", "--1", 0},
      {"[0-9]*5", "1235", 0},  // greedy, no backtracking
      {"[0-9]*5", "5", 0},
      {"+?0*[1-9][0-9]*", "+007", 1},
      {"+?0*[1-9][0-9]*", "000", 0},
      {"{0||-[0-9]*}", "0", 1},
      {"{0||-[0-9]*}", "-42", 1},
      {"{0||-[0-9]*}", "42", 0},
      {"[+|-]?[0-9]*(.[0-9]*)", "-1.50", 1},
      {"[+|-]?[0-9]*(.[0-9]*)", "1.5.", 0},
      {kDouble, "1.5E-3", 1},
      {kDouble, "-2e10", 1},
      {kDouble, "1.e3", 0},
      {kDate, "2024-02-29", 1},
      {kDate, "2024-02-29Z", 1},
      {kDate, "2024-02-29+05:30", 1},
      {kDate, "2024-2-29", 0},
      {kDate, "2024-02-29+0530", 0},
      {kDateTime, "2024-02-29T12:30:00.125-08:00", 1},
      {kDateTime, "2024-02-29T12:30", 0},
      {"---[0-9][0-9]({Z||[+|-][0-9][0-9]:[0-9][0-9]})", "---07Z", 1},
      {"-?P([0-9]*Y)([0-9]*M)", "-P1Y2M", 1},
      {"-?P([0-9]*Y)([0-9]*M)", "P1D", 0},
      {kDuration, "P3DT4H5M6.5S", 1},
      {kDuration, "PT10S", 1},
      {kDuration, "P3DT4H5X", 0},
      {"[a-zA-Z]+", "Hello", 1},
      {"[x]?a", "a", 1},   // a single character is an empty class
      {"[x]a", "xa", 0},
      {"[a|bc]", "a", 0},  // malformed alternatives
      {"[0-9", "1", 0},    // unterminated class
      {"a(b", "ab", 0},    // unterminated group
  };
  // Many rows share a pattern, so the message shows the text beside it to identify the failing
  // row.
  for (const auto& c : cases) EXPECT_EQ(NWXUtils_CheckFormat(c.pattern, c.text), c.result) << c.pattern << " / " << c.text;
}

TEST(NWXUtils, TrimmingAndNumbers) {
  struct Case {
    char* (*fn)(char*);
    const char* in;
    const char* out;  // null: the function answers null
  } cases[] = {
      {NWXUtils_RemoveBlanks, " a b\t", "a b"},  {NWXUtils_RemoveBlanks, " \t ", nullptr},
      {NWXUtils_RemoveBlanks, "", ""},           {NWXUtils_RemoveQuotes, "'word'", "word"},
      {NWXUtils_RemoveQuotes, "\"'", nullptr},   {NWXUtils_RemoveQuotes, "x", "x"},
      {NWXUtils_RemoveNewLines, "\nab\r\n", "ab\r"},
  };
  for (const auto& c : cases) {
    // The functions take a mutable char*, so each row works on a writable copy, never on the
    // literal. The copy must outlive the checks, because the result may point into it.
    std::string buf = c.in;
    char* r = c.fn(buf.data());
    // Blank-only text and empty text differ: RemoveBlanks answers null for " \t " but an empty
    // string for "".
    if (!c.out) {
      EXPECT_EQ(r, nullptr) << c.in;
    } else {
      EXPECT_STREQ(r, c.out) << c.in;
    }
  }
  // An array, since a string literal must not be passed as writable text. The hyphen and the digit
  // come through both conversions unchanged.
  char up[] = "MiXed-1";
  EXPECT_STREQ(NWXUtils_ToLower(up), "mixed-1");
  EXPECT_STREQ(NWXUtils_ToUpper(up), "MIXED-1");
  // The second argument decides whether a sign is accepted: "-12" is numeric with 1 and not with
  // 0. Empty text counts as numeric.
  EXPECT_EQ(NWXUtils_IsNumeric("-12", 1), 1);
  EXPECT_EQ(NWXUtils_IsNumeric("-12", 0), 0);
  EXPECT_EQ(NWXUtils_IsNumeric("", 0), 1);
  EXPECT_EQ(NWXUtils_IsNumeric("1a", 1), 0);
  EXPECT_EQ(NWXUtils_ParseLong("-42", nullptr), -42);
  const char* t = "+1234x";
  // The end pointer is inclusive: t + 2 is the character '2', so "+12" is read and gives 12. With
  // the end at t only the sign is left, which gives 0.
  EXPECT_EQ(NWXUtils_ParseLong(t, t + 2), 12);
  EXPECT_EQ(NWXUtils_ParseLong(t, t), 0);
  const char* r = "T12:30";
  // Reads backwards from the given character: from '2' it takes 2, then 1, and stops at 'T',
  // giving 12. Starting on the colon there is no digit, so the answer is 0.
  EXPECT_EQ(NWXUtils_ParseReverseInt(r + 2), 12);
  EXPECT_EQ(NWXUtils_ParseReverseInt(r + 3), 0);
}

TEST(NWXUtils, Tokenizers) {
  char text[] = "a\\,b,c,,";
  std::vector<std::string> tokens;
  // Only the first call passes the text. Later calls pass null and no state argument, so the
  // function keeps the position itself and one text must be finished before another is begun.
  for (char* tok = NWXUtils_StringToken(text, ',', '\\'); tok; tok = NWXUtils_StringToken(nullptr, ',', '\\'))
    tokens.push_back(tok);
  EXPECT_EQ(tokens, (std::vector<std::string>{"a,b", "c", ""}));  // an empty token inside, none at the end
  char csv[] = "a,,b";
  // Here the caller holds the position. Unlike the standard strtok_r, this one keeps the empty
  // field between two adjacent separators.
  char* state = nullptr;
  std::vector<std::string> parts;
  for (char* tok = NWXUtils_Strtok_r(csv, ",", &state); tok; tok = NWXUtils_Strtok_r(nullptr, ",", &state))
    parts.push_back(tok);
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "", "b"}));
}

TEST(NWXUtils, UniqueTemporaryFilesAreCreatedExclusively) {
  std::string dir = qbxtest::tempDir();
  const char* old = std::getenv("TMPDIR");
  // Copied at once, because a later setenv may invalidate the pointer getenv returned.
  std::string saved = old ? old : "";
  setenv("TMPDIR", dir.c_str(), 1);
  char area[4096];
  EXPECT_EQ(std::string(NWXUtils_GetTempPath(area, sizeof area)), dir + "/");
  char tiny[5];
  // A buffer that is too small gets a terminated prefix: five bytes hold four characters and the
  // null.
  EXPECT_STREQ(NWXUtils_GetTempPath(tiny, sizeof tiny), dir.substr(0, 4).c_str());
  std::string first = NWXUtils_GetUniqueTmpFile("f", "xml");
  EXPECT_EQ(first, dir + "/f.xml");
  struct stat st {};
  ASSERT_EQ(stat(first.c_str(), &st), 0);
  // The file already exists when its name is returned, readable and writable by the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A taken name gets its number before the extension. Without an extension there is no dot, so
  // "f" is still free beside "f.xml".
  EXPECT_EQ(std::string(NWXUtils_GetUniqueTmpFile("f", "xml")), dir + "/f_1.xml");
  EXPECT_EQ(std::string(NWXUtils_GetUniqueTmpFile("f", nullptr)), dir + "/f");
  // A link planted under the next name is not followed: that name is skipped.
  std::string victim = dir + "/victim";
  ASSERT_EQ(symlink(victim.c_str(), (dir + "/f_1").c_str()), 0);
  EXPECT_EQ(std::string(NWXUtils_GetUniqueTmpFile("f", nullptr)), dir + "/f_2");
  // The link's target was never created, which shows that the link was not opened through.
  EXPECT_NE(access(victim.c_str(), F_OK), 0);
  setenv("TMPDIR", (dir + "/missing").c_str(), 1);
  // A folder that does not exist gives null rather than an endless search for a free name.
  EXPECT_EQ(NWXUtils_GetUniqueTmpFile("f", "xml"), nullptr);
  unsetenv("TMPDIR");
  EXPECT_STREQ(NWXUtils_GetTempPath(area, sizeof area), "/tmp/");
  if (old) setenv("TMPDIR", saved.c_str(), 1);
}

TEST(NWXUtils, CalendarAndZoneSuffixes) {
  EXPECT_EQ(NWXUtils_IsDateLeapYear(2000), 1);
  EXPECT_EQ(NWXUtils_IsDateLeapYear(1900), 0);
  EXPECT_EQ(NWXUtils_IsDateLeapYear(2024), 1);
  // Months count from zero, so 1 is February; the second argument is the leap-year flag.
  EXPECT_EQ(NWXUtils_GetMonthLength(1, 1), 29);
  EXPECT_EQ(NWXUtils_GetMonthLength(1, 0), 28);
  struct Case {
    const char* text;
    const char* zone;  // what GetTimeZone points at, or null
  } cases[] = {{"2024-01-01T10:00:00Z", "Z"},
               {"2024-01-01T10:00:00+01:00", "+01:00"},
               {"2024-01-01T10:00:00-05:00", "-05:00"},
               {"2024-01-01", nullptr},
               {"10:00:00", nullptr}};
  for (const auto& c : cases) {
    const char* z = NWXUtils_GetTimeZone(c.text);
    if (c.zone) {
      EXPECT_STREQ(z, c.zone) << c.text;
    } else {
      // The hyphens of a plain date must not be taken for the sign of a zone.
      EXPECT_EQ(z, nullptr) << c.text;
    }
  }
  char withZone[] = "2024-01-01T10:00:00-05:00";
  char* rest = NWXUtils_IgnoreTimeZone(withZone);
  EXPECT_STREQ(withZone, "2024-01-01T10:00:00");
  // The text is cut at the sign, and the result points past the sign and the hours, at what
  // remains of "-05:00".
  EXPECT_STREQ(rest, ":00");
  char plain[] = "2024-01-01";
  EXPECT_EQ(NWXUtils_IgnoreTimeZone(plain), nullptr);
  EXPECT_STREQ(plain, "2024-01-01");
  char negative[] = "-5";
  EXPECT_EQ(NWXUtils_IgnoreTimeZone(negative), negative);
}

// Run once per zone (UTC and Europe/Paris) by CTest; compared with Python
// under the same TZ.
TEST(NwxZone, Rfc822AndZoneOffsetsAgreeWithPython) {
  // The values include the epoch itself, a leap day, the 2024 change to summer time in Paris, the
  // last second of a signed 32-bit time and one beyond it.
  const long times[] = {0, 951782400, 1700000000, 1711846800, 2147483647, 4102444800};
  std::ostringstream list;
  for (long t : times) list << t << ",";
  // Python prints two lines per time, then the two zone values; the reads below follow that order.
  // The script stands in single quotes for the shell, so it can contain none itself.
  std::string py = nwxtest::run(
      "python3 -c 'import email.utils,time,sys\n"
      "for t in [" + list.str() + "]:\n"
      "  s=email.utils.formatdate(t, usegmt=True)\n"
      "  print(s); print(int(email.utils.mktime_tz(email.utils.parsedate_tz(s))))\n"
      "print(time.timezone); print(time.daylight)'");
  std::istringstream in(py);
  for (long t : times) {
    std::string text, back;
    ASSERT_TRUE(std::getline(in, text));
    // Fatal on purpose: without a line, std::stol would throw on the empty string.
    ASSERT_TRUE(std::getline(in, back));
    EXPECT_EQ(std::string(NWXUtils_DateToRFC822(t)), text);
    EXPECT_EQ(static_cast<long>(NWXUtils_RFC822ToDate(text.c_str())), std::stol(back)) << text;
    EXPECT_EQ(static_cast<long>(NWXUtils_RFC822ToDate(NWXUtils_DateToRFC822(t))), t);
  }
  long tz;
  int daylight;
  in >> tz >> daylight;
  // Python's time.timezone counts seconds west of UTC, so Paris gives -3600 while its suffix below
  // is "+01:00".
  EXPECT_EQ(NWXUtils_GetTZ(), tz);
  EXPECT_EQ(NWXUtils_GetDayLight(), daylight);
  // Unreadable dates answer 0, the same value as the epoch, so a caller cannot tell the two apart.
  EXPECT_EQ(NWXUtils_RFC822ToDate("Mon, 01 Foo 2024 00:00:00 GMT"), 0);
  EXPECT_EQ(NWXUtils_RFC822ToDate("Mon, 01 Jan 2024"), 0);
  const char* zone = std::getenv("TZ");
  if (zone && std::strcmp(zone, "Europe/Paris") == 0) {
    EXPECT_STREQ(NWXUtils_GetWinterTimeZone(), "+01:00");
    EXPECT_STREQ(NWXUtils_GetSummerTimeZone(), "+02:00");
    EXPECT_EQ(NWXUtils_IsLocalTimeInSummerTime(2024, 7, 1, 12, 0, 0), 1);
    EXPECT_EQ(NWXUtils_IsLocalTimeInSummerTime(2024, 1, 1, 12, 0, 0), 0);
    // 2024-03-31 01:00 UTC is the change to summer time in Paris.
    EXPECT_EQ(NWXUtils_IsUTCTimeInSummerTime(2024, 3, 31, 0, 59, 59), 0);
    EXPECT_EQ(NWXUtils_IsUTCTimeInSummerTime(2024, 3, 31, 1, 0, 0), 1);
  } else if (zone && std::strcmp(zone, "UTC") == 0) {
    EXPECT_STREQ(NWXUtils_GetWinterTimeZone(), "+00:00");
    EXPECT_EQ(NWXUtils_IsLocalTimeInSummerTime(2024, 7, 1, 12, 0, 0), 0);
  }
  EXPECT_EQ(NWXUtils_IsLocalTimeInSummerTime(1850, 7, 1, 12, 0, 0), 0);
  double now = NWXUtils_GetTimeSinceEpoch();
  // Only a lower bound, since the clock moves on.
  EXPECT_GT(now, 1.7e9);
}

}  // namespace
