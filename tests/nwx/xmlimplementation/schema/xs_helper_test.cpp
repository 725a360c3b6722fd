// Schema value helpers: the simple-type match test, INTERVAL facets as
// durations (checked by libxml2's xsd:duration), DATETIME facets with a zone
// in the text or ignored, the enumeration split, and (XSZone.*, run by CTest
// once per TZ) the local zone appended to DATETIME and DATE facets,
// compared with Python's zoneinfo.
#include <gtest/gtest.h>
#include <libxml/xmlschemastypes.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "NWXUtils.h"
#include "schema/XSHelper.h"
#include "xs_test_util.h"

using namespace webservice;
using xstest::U;

namespace {

// Packs an interval or datetime qualifier into one number: the start code sits above the low four
// bits and the end code fills them, so Q(13, 13) is 13 * 16 + 13 = 221. An end code has to stay
// below 16 or it would spill into the start; the largest literal used in this file is 15.
constexpr int Q(int start, int end) { return start << 4 | end; }
using Un = XSHelper::Unit;

class XSHelperTest : public xstest::SchemaFixture {};

// The table pairs small schema fragments with the facets wanted of them. A wanted facet that is
// missing, differs or is given twice makes the match fail, even when both copies hold the wanted
// 10. A base with another prefix fails too, while a base without a colon matches although a prefix
// is wanted.
TEST_F(XSHelperTest, CheckSimpleTypeMatchesBaseAndExactlyOneFacetEach) {
  const std::string xs = "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"";
  struct Row {
    const char* what;
    std::string xml;
    const char* prefix;
    // A value of -1 switches the comparison of that facet off: the row "facets skipped" has a
    // maxLength of 10 in its text, is asked with -1, and still matches.
    int maxLength, totalDigits, fractionDigits;
    bool match;
  } rows[] = {
      {"maxLength", "<xsd:simpleType " + xs + "><xsd:restriction base=\"xsd:string\"><xsd:maxLength value=\"10\"/>"
                    "</xsd:restriction></xsd:simpleType>", "xsd", 10, -1, -1, true},
      {"other length", "<xsd:simpleType " + xs + "><xsd:restriction base=\"xsd:string\"><xsd:maxLength value=\"20\"/>"
                       "</xsd:restriction></xsd:simpleType>", "xsd", 10, -1, -1, false},
      {"two maxLength", "<xsd:simpleType " + xs + "><xsd:restriction base=\"xsd:string\"><xsd:maxLength value=\"10\"/>"
                        "<xsd:maxLength value=\"10\"/></xsd:restriction></xsd:simpleType>", "xsd", 10, -1, -1, false},
      {"facets skipped", "<xsd:simpleType " + xs + "><xsd:restriction base=\"xsd:string\"><xsd:maxLength value=\"10\"/>"
                         "</xsd:restriction></xsd:simpleType>", "xsd", -1, -1, -1, true},
      {"digits", "<xsd:simpleType " + xs + "><xsd:restriction base=\"xsd:decimal\"><xsd:totalDigits value=\"5\"/>"
                 "<xsd:fractionDigits value=\"2\"/></xsd:restriction></xsd:simpleType>", "xsd", -1, 5, 2, true},
      {"fraction differs", "<xsd:simpleType " + xs + "><xsd:restriction base=\"xsd:decimal\"><xsd:totalDigits value=\"5\"/>"
                           "<xsd:fractionDigits value=\"3\"/></xsd:restriction></xsd:simpleType>", "xsd", -1, 5, 2, false},
      {"no facet", "<xsd:simpleType " + xs + "><xsd:restriction base=\"xsd:decimal\"/></xsd:simpleType>", "xsd", -1, 5, -1,
       false},
      {"other prefix", "<xsd:simpleType " + xs + " xmlns:x=\"urn:x\"><xsd:restriction base=\"x:string\"/></xsd:simpleType>",
       "xsd", -1, -1, -1, false},
      {"prefix longer", "<xsd:simpleType " + xs + " xmlns:x=\"urn:x\"><xsd:restriction base=\"xs:string\"/></xsd:simpleType>",
       "xsd", -1, -1, -1, false},
      {"base without colon", "<xsd:simpleType " + xs + "><xsd:restriction base=\"string\"/></xsd:simpleType>", "xsd", -1,
       -1, -1, true},
      {"no prefix wanted", "<xsd:simpleType " + xs + "><xsd:restriction base=\"xsd:string\"/></xsd:simpleType>", nullptr,
       -1, -1, -1, false},
      {"complex type", "<xsd:complexType " + xs + "><xsd:restriction base=\"xsd:string\"/></xsd:complexType>", "xsd", -1,
       -1, -1, false},
      {"first child", "<xsd:simpleType " + xs + "><xsd:list itemType=\"xsd:string\"/></xsd:simpleType>", "xsd", -1, -1,
       -1, false},
      {"other namespace", "<simpleType xmlns=\"urn:x\"><restriction base=\"xsd:string\"/></simpleType>", "xsd", -1, -1,
       -1, false},
  };
  for (const Row& r : rows) {
    // The document belongs to this pass of the loop and is released at its end. A failed parse
    // leaves the test at the next line, before there is anything to release.
    xmlDocPtr d = parse(r.xml);
    ASSERT_NE(d, nullptr) << r.what;
    // The row does not say which base it means, so the type is tried as string and then as
    // decimal, and one hit is enough. A row expected to fail must therefore fail for both bases.
    EXPECT_EQ(XSHelper::CheckSimpleType(qbxXmlDocGetRootElement(d), r.prefix ? U(r.prefix) : nullptr, U("string"),
                                        r.maxLength, r.totalDigits, r.fractionDigits) ||
                  XSHelper::CheckSimpleType(qbxXmlDocGetRootElement(d), r.prefix ? U(r.prefix) : nullptr,
                                            U("decimal"), r.maxLength, r.totalDigits, r.fractionDigits),
              r.match)
        << r.what;
    qbxXmlDocRelease(d);
  }
  // A null node counts as no match, so a caller may pass the result of a failed lookup.
  EXPECT_FALSE(XSHelper::CheckSimpleType(nullptr, U("xsd"), U("string"), -1, -1, -1));
  EXPECT_EQ(XSHelper::itoxml(-15599), "-15599");
}

// Asks libxml2's built-in xsd:duration whether it takes the text. The library returns 0 for a
// valid value, a positive code for an invalid one and -1 for an internal error, so just 0 counts
// as accepted.
bool durationAccepted(const std::string& text) {
  return xmlSchemaValidatePredefinedType(xmlSchemaGetBuiltInType(XML_SCHEMAS_DURATION), U(text.c_str()), nullptr) == 0;
}

// The qualifier decides which letters follow the numbers, and T comes before the first time unit.
// A leading minus is the sign of the whole interval and moves in front of P: "-2-06" as YEAR TO
// MONTH loses its first minus to the sign, its second is the separator, and "-P2Y06M" results.
// Leading zeros of later fields stay as they are.
TEST_F(XSHelperTest, IntervalFacetsBecomeDurations) {
  struct Row {
    int q;
    const char* text;
    const char* duration;
  } rows[] = {
      {Q(Un::Day, Un::Second), "5 10:20:30", "P5DT10H20M30S"},
      {Q(Un::Year, Un::Month), "-2-06", "-P2Y06M"},
      {Q(Un::Hour, Un::Minute), "12:30", "PT12H30M"},
      {Q(Un::Minute, Un::Second), "5:30", "PT5M30S"},
      {Q(Un::Second, 13), "12.500", "PT12.500S"},
      {Q(Un::Day, Un::Day), "-3", "-P3D"},
      {Q(Un::Year, Un::Year), "2024", "P2024Y"},
      {Q(Un::Month, Un::Month), "15", "P15M"},
      {Q(Un::Day, 15), "5 10:20:30.12345", "P5DT10H20M30.12345S"},
      {Q(Un::Hour, Un::Hour), "-7", "-PT7H"},
      // An interval of fractions only, and a FRACTION end without digits.
      {Q(13, 13), ".500", "PT0.500S"},
      {Q(Un::Day, 13), "1 00:00:05", "P1DT00H00M05S"},
  };
  for (const Row& r : rows) {
    std::string out;
    // A refused conversion ends the test here, since comparing the output would then say nothing
    // about the rules.
    ASSERT_TRUE(XSHelper::Convert4GLtoXMLDuration(r.q, r.text, out)) << r.text;
    EXPECT_EQ(out, r.duration) << r.text;
    // The second check does not depend on the table: it would catch an expected text that is
    // itself no valid duration.
    EXPECT_TRUE(durationAccepted(out)) << out;
  }
  std::string out;
  // A qualifier that runs from a smaller unit to a larger one is refused, and so is a null text on
  // the next line.
  EXPECT_FALSE(XSHelper::Convert4GLtoXMLDuration(Q(Un::Second, Un::Day), "1", out));
  EXPECT_FALSE(XSHelper::Convert4GLtoXMLDuration(Q(Un::Day, Un::Day), nullptr, out));
}

// The qualifier selects the XML Schema form: a lone day gets "---" in front, a lone month or month
// and day get "--", and the blank between date and time becomes T. Ranges such as DAY TO HOUR fit
// none of the XML Schema date and time types, so the conversion returns false for them.
TEST_F(XSHelperTest, DateTimeFacetsKeepAZoneOfTheTextOrDropItWhenIgnored) {
  struct Row {
    int q;
    const char* text;
    bool ignore;
    const char* result;  // null: no XML Schema counterpart
  } rows[] = {
      {Q(Un::Year, Un::Second), "2010-05-06 10:20:30+02:00", false, "2010-05-06T10:20:30+02:00"},
      {Q(Un::Year, 13), "2010-05-06 10:20:30.123-05:00", false, "2010-05-06T10:20:30.123-05:00"},
      {Q(Un::Day, Un::Day), "15Z", false, "---15Z"},
      {Q(Un::Month, Un::Month), "07Z", false, "--07Z"},
      {Q(Un::Month, Un::Day), "07-14+01:00", false, "--07-14+01:00"},
      {Q(Un::Year, Un::Month), "2024-07+01:00", false, "2024-07+01:00"},
      {Q(Un::Hour, Un::Second), "10:20:30+05:30", false, "10:20:30+05:30"},
      {Q(Un::Year, Un::Second), "2010-05-06 10:20:30+02:00", true, "2010-05-06T10:20:30"},
      {Q(Un::Year, Un::Day), "2010-05-06+02:00", true, "2010-05-06"},
      {Q(Un::Day, Un::Hour), "15 10", false, nullptr},
      {Q(Un::Minute, Un::Second), "10:20", false, nullptr},
      {Q(Un::Day, Un::Second), "15 10:20:30", false, nullptr},
  };
  for (const Row& r : rows) {
    // The converter has no parameter for this choice, so it has to be in the settings before the
    // call, and it is set again for each row so that one row does not decide for the next.
    settings->ignoreTimezone = r.ignore;
    std::string out;
    // The return value is compared with whether a result is expected; for rows without one the
    // output text is not looked at.
    EXPECT_EQ(XSHelper::Convert4GLtoXMLDateTime(r.q, r.text, out), r.result != nullptr) << r.text;
    if (r.result) {
      EXPECT_EQ(out, r.result) << r.text;
    }
  }
}

// A doubled bar stands for a bar inside a value and a single bar ends the value. In "x||||y|z" the
// four bars are two pairs, giving "x||y", and the single bar then starts "z". In "a||b|" the last
// bar would open an empty value, which is dropped.
TEST_F(XSHelperTest, EnumerationSplitKeepsEscapedBarsAndSkipsEmptyValues) {
  using V = std::vector<std::string>;
  struct Row {
    const char* facet;
    V values;
  } rows[] = {
      {"a|b||c", {"a", "b|c"}}, {"a", {"a"}}, {"", {}}, {"|a||", {"a|"}}, {"||", {"|"}},
      {"x||||y|z", {"x||y", "z"}}, {"a||b|", {"a|b"}},
  };
  for (const Row& r : rows) EXPECT_EQ(XSHelper::SplitEnumeration(r.facet), r.values) << r.facet;
  EXPECT_TRUE(XSHelper::SplitEnumeration(nullptr).empty());
}

// ---------------------------------------------------------------------------
// Zones, run by CTest once per TZ in its own process.

class XSZone : public xstest::SchemaFixture {
 protected:
  // Python's UTC offset ("+hh:mm") of each local date and time under TZ.
  static std::vector<std::string> offsets(const std::vector<std::string>& local) {
    // Builds the items of a Python list, where a trailing comma is allowed. The times are put in
    // double quotes because the whole program stands in single quotes for the shell.
    std::ostringstream l;
    for (const auto& t : local) l << '"' << t << "\",";
    // The child process inherits TZ, so Python works in the zone under test. The time is labelled
    // with the zone, not converted to it. Sign and size are printed apart because floor division
    // would distort negative offsets: -210 minutes gives 210 // 60 = 3 and 210 % 60 = 30, hence
    // "-03:30".
    std::string py = nwxtest::run(
        "python3 -c 'import os\n"
        "from datetime import datetime\n"
        "from zoneinfo import ZoneInfo\n"
        "z = ZoneInfo(os.environ[\"TZ\"])\n"
        "for t in [" + l.str() + "]:\n"
        "  o = int(datetime.fromisoformat(t).replace(tzinfo=z).utcoffset().total_seconds()) // 60\n"
        "  print(\"%s%02d:%02d\" % (\"+\" if o >= 0 else \"-\", abs(o) // 60, abs(o) % 60))'");
    std::vector<std::string> lines;
    std::istringstream in(py);
    // One offset is printed per line in the order of the input, so index i here belongs to local
    // time i.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(XSZone, DateTimeFacetsWithoutZoneGetTheLocalOffsetOfTheirDate) {
  const char* zone = std::getenv("TZ");
  // Python reads the zone name from TZ, so without one there is nothing to compare with.
  if (!zone || !*zone) GTEST_SKIP() << "run by CTest with TZ set";
  time_t now = time(nullptr);
  struct tm today {};
  // Facets with just a day or a month carry no year, so the expected date takes the missing parts
  // from today, read in the zone under test.
  localtime_r(&now, &today);
  char thisMonth15[64], thisYearJuly[64];
  // tm_year counts from 1900 and tm_mon from 0, so in March 2024 the values 124 and 2 give
  // "2024-03-15 00:00:00", the date that the facet "15" stands for.
  std::snprintf(thisMonth15, sizeof thisMonth15, "%04d-%02d-15 00:00:00", today.tm_year + 1900, today.tm_mon + 1);
  std::snprintf(thisYearJuly, sizeof thisYearJuly, "%04d-07-01 00:00:00", today.tm_year + 1900);
  struct Row {
    int q;
    const char* text;
    std::string local;  // the local time whose offset is appended
    // The expected text is prefix, xmlText and Python's offset joined, for example "---", "15" and
    // "+01:00" as "---15+01:00".
    const char* prefix;
    const char* xmlText;
  } rows[] = {
      {Q(Un::Year, Un::Second), "2024-01-15 10:00:00", "2024-01-15 10:00:00", "", "2024-01-15T10:00:00"},
      {Q(Un::Year, Un::Second), "2024-07-01 10:00:00", "2024-07-01 10:00:00", "", "2024-07-01T10:00:00"},
      {Q(Un::Year, Un::Day), "2024-07-01", "2024-07-01 00:00:00", "", "2024-07-01"},
      {Q(Un::Year, Un::Day), "2024-01-15", "2024-01-15 00:00:00", "", "2024-01-15"},
      {Q(Un::Year, Un::Year), "2024", "2024-01-01 00:00:00", "", "2024"},
      {Q(Un::Day, Un::Day), "15", thisMonth15, "---", "15"},
      {Q(Un::Month, Un::Month), "07", thisYearJuly, "--", "07"},
  };
  std::vector<std::string> local;
  for (const Row& r : rows) local.push_back(r.local);
  std::vector<std::string> py = offsets(local);
  // If Python fails or prints too little, the test stops here, before py[i] below could read past
  // the end.
  ASSERT_EQ(py.size(), local.size());
  for (size_t i = 0; i < local.size(); i++) {
    std::string out;
    ASSERT_TRUE(XSHelper::Convert4GLtoXMLDateTime(rows[i].q, rows[i].text, out));
    EXPECT_EQ(out, std::string(rows[i].prefix) + rows[i].xmlText + py[i]) << rows[i].text << " in " << zone;
  }
  // A text whose fields do not read gets the winter zone.
  std::string out;
  // The conversion still succeeds for an unreadable text and keeps it unchanged in front of the
  // zone.
  ASSERT_TRUE(XSHelper::Convert4GLtoXMLDateTime(Q(Un::Year, Un::Day), "soon", out));
  EXPECT_EQ(out, std::string("soon") + NWXUtils_GetWinterTimeZone());
}

}  // namespace
