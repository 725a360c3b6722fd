// DATE and DATETIME value mappers: the writer and reader rows under
// ignoreTimezone, XSD types by qualifier, refused texts, value facets; every
// written text checked by libxml2's XML Schema types and the readers'
// verdicts compared with libxml2's. XMLDateTimeZone.* runs once per zone
// (TZ=UTC, Europe/Paris, America/New_York) in its own process, with the
// expected shifts computed by Python's zoneinfo under the same TZ.
#include <gtest/gtest.h>
#include <libxml/xmlschemastypes.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../nwx_test_util.h"
#include "mapper_test_util.h"
#include "CoreInterface.h"
#include "PooledString.h"
#include "XMLDateTime.h"
#include "XMLImplementation.h"
#include "myDatetime.h"
#include "typebuilder.h"

using namespace webservice;
using qbxtest::libxmlAccepts;
using qbxtest::T;
using qbxtest::Var;
using qbxtest::xsdAttr;
using XSD = FieldTypeInterface::XSDAttribute;

namespace {

// Fixture for both date mappers. Its write and read reduce a conversion to one string, with
// "<false>" standing for a refusal, so that the tests can be plain tables of inputs and expected
// texts.
class DateTimeMappers : public qbxtest::MapperTest {
 protected:
  void SetUp() override {
    MapperTest::SetUp();
    settings = XMLImplementation::GetInstance();
    // With zones ignored the expected texts do not depend on the zone of the machine. The zone
    // tests switch this off again themselves, on the same shared object.
    settings->ignoreTimezone = true;
  }
  // The written text, checked by libxml2 as the type written.
  std::string write(const XMLSimpleType& m, FieldType* type, const char* value, int x) {
    std::string got = MapperTest::write(m, type, value, x);
    // A refusal has no text to validate and is handed on as it is.
    if (got == "<false>") return got;
    // With XSD_None the mapper chooses the type from the qualifier, so the same choice is asked
    // for here before validating: YEAR TO DAY, for instance, is checked as a date.
    int written = x == FieldTypeInterface::XSD_None ? m.getXSDType(FieldTypeInterface(type)) : x;
    EXPECT_TRUE(libxmlAccepts(written, got.c_str())) << got << " as " << written;
    return got;
  }
  // Reads into a variable holding keep; the variable's text afterwards,
  // after "<false>: " when refused.
  static std::string read(const XMLSimpleType& m, FieldType* type, int x, const char* text, const char* keep) {
    Var v(type);
    // The value has to fit the variable's qualifier, otherwise the test would start from an
    // unknown state.
    EXPECT_EQ(v.set(keep), 0) << keep;
    FieldInterface f(v, false);
    bool ok = readInto(m, x, text, f);
    char shown[64] = "";
    f.toString(shown, sizeof shown);
    // The text is shown after a refusal too, so the expected string also proves that the old value
    // was kept.
    return ok ? shown : "<false>: " + std::string(shown);
  }

  XMLDate dateMap;
  XMLDateTime dtMap;
  XMLImplementation* settings = nullptr;
};

T dtType(int start, int end) { return T::Datetime(start, end); }

// The XSD type decides which parts are written. Missing lower parts become zero, so 2024-03-05 as
// dateTime ends in T00:00:00, and surplus parts are dropped, so the last second of 2024 as gDay is
// ---31. A fraction is written with five digits whatever its qualifier (.34 gives .34000) and is
// left out when the qualifier ends at SECOND. A DATE is not widened to dateTime, and NULL is
// refused.
TEST_F(DateTimeMappers, WritersWithoutZone) {
  using namespace xsd;
  // Stands for "no type given": the mapper then derives the type from the variable's qualifier.
  const int none = FieldTypeInterface::XSD_None;
  struct Case {
    const XMLSimpleType* mapper;
    T type;
    const char* value;
    int x;
    const char* expected;
  } cases[] = {
      {&dateMap, T::Date(), "2024-03-05", none, "2024-03-05"},
      {&dateMap, T::Date(), "0001-01-01", date, "0001-01-01"},
      {&dateMap, T::Date(), "2024-03-05", dateTime, "<false>"},
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND), "2024-03-05 10:11:12", none, "2024-03-05T10:11:12"},
      {&dtMap, dtType(DTU_YEAR, DTU_FRAC2), "2024-03-05 10:11:12.34", none, "2024-03-05T10:11:12.34000"},
      {&dtMap, dtType(DTU_YEAR, DTU_FRAC5), "2024-03-05 10:11:12.00001", dateTime, "2024-03-05T10:11:12.00001"},
      {&dtMap, dtType(DTU_YEAR, DTU_DAY), "2024-03-05", dateTime, "2024-03-05T00:00:00"},
      {&dtMap, dtType(DTU_YEAR, DTU_MINUTE), "2024-03-05 10:11", none, "2024-03-05T10:11:00"},
      {&dtMap, dtType(DTU_YEAR, DTU_DAY), "2024-03-05", none, "2024-03-05"},
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND), "2024-03-05 10:11:12", date, "2024-03-05"},
      {&dtMap, dtType(DTU_YEAR, DTU_YEAR), "2024", none, "2024"},
      {&dtMap, dtType(DTU_YEAR, DTU_MONTH), "2024-03", none, "2024-03"},
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND), "2024-03-05 10:11:12", gYearMonth, "2024-03"},
      {&dtMap, dtType(DTU_MONTH, DTU_MONTH), "05", none, "--05"},
      {&dtMap, dtType(DTU_MONTH, DTU_DAY), "03-05", none, "--03-05"},
      {&dtMap, dtType(DTU_DAY, DTU_DAY), "07", none, "---07"},
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND), "2024-12-31 23:59:59", gDay, "---31"},
      {&dtMap, dtType(DTU_HOUR, DTU_SECOND), "10:11:12", none, "10:11:12"},
      {&dtMap, dtType(DTU_HOUR, DTU_FRAC3), "10:11:12.5", none, "10:11:12.50000"},
      {&dtMap, dtType(DTU_HOUR, DTU_MINUTE), "23:59", none, "23:59:00"},
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND), "2024-03-05 10:11:12", xsd::time, "10:11:12"},
      // No XSD type for DAY TO HOUR; not served: duration.
      {&dtMap, dtType(DTU_DAY, DTU_HOUR), "05 10", none, "<false>"},
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND), "2024-03-05 10:11:12", duration, "<false>"},
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND), nullptr, dateTime, "<false>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(write(*c.mapper, c.type, c.value, c.x), c.expected) << (c.value ? c.value : "NULL") << " as " << c.x;
}

TEST_F(DateTimeMappers, ReadersWithoutZone) {
  using namespace xsd;
  const int none = FieldTypeInterface::XSD_None;
  struct Case {
    const XMLSimpleType* mapper;
    T type;
    int x;
    const char* text;
    const char* expected;
  } cases[] = {
      {&dateMap, T::Date(), date, "2024-03-05", "2024-03-05"},
      {&dateMap, T::Date(), none, "2024-03-05+05:00", "2024-03-05"},
      {&dateMap, T::Date(), date, "2024-03-05Z", "2024-03-05"},
      {&dateMap, T::Date(), date, "2024-02-30", "<false>: 1999-09-09"},
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND), dateTime, "2024-03-05T10:11:12", "2024-03-05 10:11:12"},
      {&dtMap, dtType(DTU_YEAR, DTU_FRAC5), dateTime, "2024-03-05T10:11:12.1234567Z", "2024-03-05 10:11:12.12345"},
      {&dtMap, dtType(DTU_YEAR, DTU_FRAC3), none, "2024-03-05T10:11:12.5-05:00", "2024-03-05 10:11:12.500"},
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND), dateTime, "2024-03-05T10:11:12.", "2024-03-05 10:11:12"},
      {&dtMap, dtType(DTU_YEAR, DTU_DAY), dateTime, "2024-03-05T10:11:12", "2024-03-05"},
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND), dateTime, "2024-03-05 10:11:12", "<false>: 1999-09-09 09:09:09"},
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND), dateTime, "2024-03-05T25:11:12", "<false>: 1999-09-09 09:09:09"},
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND), dateTime, "12345-01-01T00:00:00", "<false>: 1999-09-09 09:09:09"},
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND), dateTime, "2024-03-05T10:11:12+0100", "<false>: 1999-09-09 09:09:09"},
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND), dateTime, "", "<false>: 1999-09-09 09:09:09"},
      {&dtMap, dtType(DTU_HOUR, DTU_SECOND), xsd::time, "10:11:12-05:00", "10:11:12"},
      {&dtMap, dtType(DTU_HOUR, DTU_FRAC2), none, "10:11:12.999Z", "10:11:12.99"},
      {&dtMap, dtType(DTU_YEAR, DTU_YEAR), gYear, "2024+01:00", "2024"},
      {&dtMap, dtType(DTU_YEAR, DTU_YEAR), gYear, "-0001", "<false>: 1999"},
      {&dtMap, dtType(DTU_YEAR, DTU_MONTH), gYearMonth, "2024-03Z", "2024-03"},
      {&dtMap, dtType(DTU_MONTH, DTU_MONTH), gMonth, "--05", "05"},
      {&dtMap, dtType(DTU_MONTH, DTU_MONTH), gMonth, "--05--", "05"},
      {&dtMap, dtType(DTU_MONTH, DTU_MONTH), none, "--05---03:00", "05"},
      {&dtMap, dtType(DTU_MONTH, DTU_MONTH), gMonth, "--13", "<false>: 09"},
      {&dtMap, dtType(DTU_MONTH, DTU_DAY), gMonthDay, "--03-05", "03-05"},
      {&dtMap, dtType(DTU_DAY, DTU_DAY), gDay, "---07Z", "07"},
      {&dtMap, dtType(DTU_DAY, DTU_DAY), gDay, "--07", "<false>: 09"},
      {&dtMap, dtType(DTU_YEAR, DTU_DAY), date, "2024-03-05", "2024-03-05"},
      {&dtMap, dtType(DTU_DAY, DTU_HOUR), none, "2024-03-05T10:00:00", "<false>: 09 09"},
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND), duration, "P1D", "<false>: 1999-09-09 09:09:09"},
  };
  for (const Case& c : cases) {
    // One full value from which each row's starting value is cut.
    const char* keep = "1999-09-09 09:09:09.99999";
    std::string k;
    // The kept value in the variable's own qualifier.
    {
      Var probe(c.type);
      // 4879 is the encoding that createVariable uses for dateTime in TypesByQualifier. Assigning
      // this full value to the probe cuts it to the probe's qualifier: MONTH TO MONTH keeps "09",
      // DAY TO HOUR keeps "09 09". The field is created here and so destroyed here.
      FieldInterface full = FieldInterface::createField(FieldTypeInterface::TYPE_DATETIME, 4879);
      full.assignString(keep);
      FieldInterface(probe, false).assign(full);
      full.destroy();
      k = probe.text();
    }
    // DATE is not a DATETIME with a qualifier, so its starting value is given directly.
    if (c.mapper == &dateMap) k = "1999-09-09";
    EXPECT_EQ(read(*c.mapper, c.type, c.x, c.text, k.c_str()), c.expected) << c.text << " as " << c.x;
  }
  Var v(dtType(DTU_YEAR, DTU_SECOND));
  FieldInterface f(v, false);
  // Tested apart from the table, whose loop streams the text into the failure message and
  // therefore needs a string that is not null.
  EXPECT_FALSE(dtMap.convertFromXML(xsdAttr(xsd::dateTime), nullptr, f));
}

// The readers against libxml2. Intended differences: a fraction dot needs
// no digits, and gMonth has its old form --MM--; libxml2's signed and longer years, 24:00:00 and texts the 4GL
// calendar or clock cannot hold are refused.
TEST_F(DateTimeMappers, ReaderVerdictsAgainstLibxml2) {
  using namespace xsd;
  const std::vector<std::pair<int, std::vector<const char*>>> texts = {
      {dateTime,
       {"2024-03-05T10:11:12", "2024-03-05T10:11:12Z", "2024-03-05T10:11:12.5+01:00", "2024-03-05T10:11:12.",
        "2024-03-05T24:00:00", "-2024-03-05T10:11:12", "12024-03-05T10:11:12", "2024-03-05T10:11", "2024-03-05",
        "2024-3-05T10:11:12", "2024-03-05T10:11:12+01", "2024-02-29T00:00:00", "2023-02-29T00:00:00",
        "2024-03-05t10:11:12", "2024-03-05T10:11:12.1234567-14:00"}},
      {xsd::time, {"10:11:12", "10:11:12.5Z", "24:00:00", "10:11", "10:11:60", "1:11:12", "10:11:12.-05:00"}},
      {date, {"2024-03-05", "2024-03-05Z", "2024-03-05-05:00", "2024-13-05", "24-03-05", "2024-03-05T00:00:00"}},
      {gYear, {"2024", "2024Z", "-2024", "202", "20240"}},
      {gYearMonth, {"2024-03", "2024-13", "2024-03+01:00"}},
      {gMonth, {"--05", "--05--", "--13", "-05", "--5"}},
      {gMonthDay, {"--03-05", "--02-30", "--03-05Z", "03-05"}},
      {gDay, {"---07", "---32", "---07-01:00", "--07"}},
  };
  // Texts the mapper accepts and libxml2 refuses. The XSD type is part of the key, so an exception
  // granted for one type does not cover the same text under another.
  std::set<std::pair<int, std::string>> lenient = {{dateTime, "2024-03-05T10:11:12."}, {xsd::time, "10:11:12.-05:00"},
                                                   {gMonth, "--05--"}};
  // The opposite direction: valid for libxml2, refused by the mapper.
  std::set<std::pair<int, std::string>> strict = {{dateTime, "2024-03-05T24:00:00"}, {xsd::time, "24:00:00"},
                                                  {dateTime, "-2024-03-05T10:11:12"},
                                                  {dateTime, "12024-03-05T10:11:12"}, {gYear, "-2024"},
                                                  {gYear, "20240"}};
  for (const auto& [x, list] : texts) {
    // The full qualifier has room for the types that start with a year or an hour. The three types
    // without a year are read into variables of exactly their own parts.
    FieldType* type = dtType(DTU_YEAR, DTU_FRAC5);
    if (x == gMonth) type = dtType(DTU_MONTH, DTU_MONTH);
    if (x == gMonthDay) type = dtType(DTU_MONTH, DTU_DAY);
    if (x == gDay) type = dtType(DTU_DAY, DTU_DAY);
    for (const char* text : list) {
      // rfind with position 0 can match at the start alone, so this asks whether the result begins
      // with "<false>". The value itself does not matter here, which is why the variable starts
      // from an empty text.
      bool ours = read(dtMap, type, x, text, "").rfind("<false>", 0) != 0;
      bool theirs = libxmlAccepts(x, text);
      // Agreement needs no entry in either set. An entry whose two verdicts have come to agree is
      // therefore passed over without a failure.
      if (ours == theirs) continue;
      auto key = std::make_pair(x, std::string(text));
      if (ours)
        EXPECT_TRUE(lenient.count(key)) << "accepted " << text << " as " << x << ", libxml2 refuses";
      else
        EXPECT_TRUE(strict.count(key)) << "refused " << text << " as " << x << ", libxml2 accepts";
    }
  }
}

// From YEAR the end decides: YEAR, MONTH and DAY have types of their own and anything finer is a
// dateTime. From HOUR the type is time. Ranges such as MONTH TO HOUR or MINUTE TO SECOND have no
// XSD counterpart and give 0, which the writer turns into a refusal.
TEST_F(DateTimeMappers, TypesByQualifier) {
  using namespace xsd;
  struct Case {
    int start, end;
    int x;
  } cases[] = {{DTU_YEAR, DTU_YEAR, gYear},       {DTU_YEAR, DTU_MONTH, gYearMonth}, {DTU_YEAR, DTU_DAY, date},
               {DTU_YEAR, DTU_HOUR, dateTime},    {DTU_YEAR, DTU_SECOND, dateTime},  {DTU_YEAR, DTU_FRAC3, dateTime},
               {DTU_MONTH, DTU_MONTH, gMonth},    {DTU_MONTH, DTU_DAY, gMonthDay},   {DTU_DAY, DTU_DAY, gDay},
               {DTU_HOUR, DTU_HOUR, xsd::time},        {DTU_HOUR, DTU_FRAC5, xsd::time},       {DTU_MONTH, DTU_HOUR, 0},
               {DTU_DAY, DTU_SECOND, 0},          {DTU_MINUTE, DTU_SECOND, 0},       {DTU_DAY, DTU_HOUR, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(dtMap.getXSDType(FieldTypeInterface(dtType(c.start, c.end))), c.x) << c.start << " " << c.end;
  EXPECT_EQ(dateMap.getXSDType(FieldTypeInterface(T::Date())), date);
  int n = 0;
  dtMap.getSupportedXSDType(n);
  EXPECT_EQ(n, 8);
  // The way back: the encoded qualifier of the variable created for an XSD type. With no type
  // given it is the same as for dateTime.
  struct Made {
    int x;
    int qualifier;
  } made[] = {{FieldTypeInterface::XSD_None, 4879}, {dateTime, 4879}, {xsd::time, 2927}, {date, 2052}, {gYear, 1024},
              {gYearMonth, 1538}, {gMonth, 546}, {gMonthDay, 1060}, {gDay, 580}};
  for (const Made& m : made) {
    FieldInterface v = dtMap.createVariable(xsdAttr(m.x));
    // Fatal, because the type is read from the field on the next line.
    ASSERT_NE(v.getField(), nullptr);
    EXPECT_EQ(v.getTypeInterface().getEncoded(), m.qualifier) << m.x;
    v.destroy();
  }
  // An XSD type the mapper does not serve yields the Null interface instead of a variable of some
  // default type.
  EXPECT_EQ(dtMap.createVariable(xsdAttr(duration)), FieldInterface::Null);
  EXPECT_EQ(dateMap.createVariable(xsdAttr(dateTime)), FieldInterface::Null);
  FieldInterface d = dateMap.createVariable(xsdAttr(FieldTypeInterface::XSD_None));
  ASSERT_NE(d.getField(), nullptr);
  EXPECT_EQ(d.getField()->type->ftType, T_Date);
  d.destroy();
}

// The bounds are texts in the type's attributes and are parsed when a value is checked. A bound
// that cannot be parsed makes the check fail rather than being ignored. A bound's fraction counts
// even if the value has none: 00:00:00 lies below an exclusive maximum of 00:00:00.5, whereas a
// bound cut to seconds would be equal and refuse it. DAY TO HOUR fails without a bound, as it has
// no XSD type.
TEST_F(DateTimeMappers, ValueFacets) {
  struct Case {
    const XMLSimpleType* mapper;
    T type;
    const char* value;
    bool ok;
  } cases[] = {
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND).attr("xsdmininclusive", "2024-01-01 00:00:00"), "2023-12-31 23:59:59", false},
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND).attr("xsdmininclusive", "2024-01-01 00:00:00"), "2024-01-01 00:00:00", true},
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND).attr("xsdmaxexclusive", "2024-01-01 00:00:00.5"), "2024-01-01 00:00:00",
       true},
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND).attr("xsdmaxexclusive", "2024-01-01 00:00:00"), "2024-01-01 00:00:00", false},
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND).attr("xsdmininclusive", "not a date"), "2024-01-01 00:00:00", false},
      // The working copy has room for 75 characters, the zone for 15.
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND).attr("xsdmininclusive", "2024-01-01 00:00:00.00000" "                                                  "),
       "2024-01-01 00:00:00", false},
      {&dtMap, dtType(DTU_YEAR, DTU_SECOND).attr("xsdmininclusive", "2024-01-01 00:00:00-000000000000000000001:00"),
       "2024-01-01 00:00:00", false},
      {&dtMap, dtType(DTU_HOUR, DTU_SECOND).attr("xsdmaxinclusive", "10:00:00"), "10:00:01", false},
      {&dtMap, dtType(DTU_HOUR, DTU_SECOND).attr("xsdmaxinclusive", "10:00:00"), "09:59:59", true},
      {&dtMap, dtType(DTU_YEAR, DTU_MONTH).attr("xsdminexclusive", "2024-03"), "2024-03", false},
      {&dtMap, dtType(DTU_YEAR, DTU_MONTH).attr("xsdminexclusive", "2024-03"), "2024-04", true},
      {&dtMap, dtType(DTU_MONTH, DTU_MONTH).attr("xsdmaxinclusive", "03"), "04", false},
      {&dtMap, dtType(DTU_DAY, DTU_HOUR), "05 10", false},
      {&dateMap, T::Date().attr("xsdmaxinclusive", "2024-03-05"), "2024-03-06", false},
      {&dateMap, T::Date().attr("xsdmaxinclusive", "2024-03-05"), "2024-03-05", true},
      {&dateMap, T::Date().attr("xsdmaxinclusive", "05/03/2024"), "2024-03-05", false},
      {&dateMap, T::Date(), "2024-03-05", true},
  };
  for (const Case& c : cases) {
    Var v(c.type);
    ASSERT_EQ(v.set(c.value), 0) << c.value;
    // The variable and the check use the same type, so the attributes that hold the bound reach
    // the mapper through the first argument.
    EXPECT_EQ(c.mapper->checkFieldFacet(FieldTypeInterface(c.type), FieldInterface(v, false)), c.ok) << c.value;
  }
}

// ---------------------------------------------------------------------------
// Zones, run by CTest once per TZ in its own process.

class XMLDateTimeZone : public DateTimeMappers {
 protected:
  // Python's answers for local and UTC texts under this TZ: for each local
  // text its UTC text and offset, for each UTC text its local text.
  static std::vector<std::string> zoneinfo(const std::vector<std::string>& local, const std::vector<std::string>& utc) {
    // The texts become elements of Python lists. They stand in double quotes because the whole
    // program is in single quotes for the shell, so a text may contain neither kind.
    std::ostringstream l, u;
    for (const auto& t : local) l << '"' << t << "\",";
    for (const auto& t : utc) u << '"' << t << "\",";
    // Prints two lines for each local text, the UTC text and the offset, then one line for each
    // UTC text. The offset is split from its absolute value because Python's // rounds down: -300
    // minutes gives "-05:00", but -330 // 60 would be -6 and not -5.
    std::string py = nwxtest::run(
        "python3 -c 'import os\n"
        "from datetime import datetime, timezone\n"
        "from zoneinfo import ZoneInfo\n"
        "z = ZoneInfo(os.environ[\"TZ\"])\n"
        "for t in [" + l.str() + "]:\n"
        "  d = datetime.fromisoformat(t).replace(tzinfo=z)\n"
        "  o = int(d.utcoffset().total_seconds()) // 60\n"
        "  print(d.astimezone(timezone.utc).strftime(\"%Y-%m-%d %H:%M:%S\"))\n"
        "  print(\"%s%02d:%02d\" % (\"+\" if o >= 0 else \"-\", abs(o) // 60, abs(o) % 60))\n"
        "for t in [" + u.str() + "]:\n"
        "  d = datetime.fromisoformat(t).replace(tzinfo=timezone.utc).astimezone(z)\n"
        "  print(d.strftime(\"%Y-%m-%d %H:%M:%S\"))'");
    std::vector<std::string> lines;
    std::istringstream in(py);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Index 10 is the blank between date and time in "2024-01-15 10:00:00", so the text must be
  // longer than a bare date. The parameter is a copy and the caller's text stays as it is.
  static std::string isoT(std::string s) {
    s[10] = 'T';
    return s;
  }
};

TEST_F(XMLDateTimeZone, WritersAndReadersAgreeWithZoneinfo) {
  const char* zone = std::getenv("TZ");
  // The Python program takes its zone from the same variable, so without it there is nothing to
  // compare with.
  if (!zone || !*zone) GTEST_SKIP() << "run by CTest with TZ set";
  // A winter and a summer date, away from the changes of summer time.
  const std::vector<std::string> local = {"2024-01-15 10:00:00", "2024-07-01 10:00:00", "2024-03-05 00:30:00"};
  const std::vector<std::string> utc = {"2024-03-05 10:11:12", "2024-03-05 15:11:12", "2024-07-01 23:30:00"};
  std::vector<std::string> py = zoneinfo(local, utc);
  // Nine lines for three local and three UTC texts. Fatal, because a failed Python run would leave
  // the indexes below out of range.
  ASSERT_EQ(py.size(), 2 * local.size() + utc.size());
  const T ys = dtType(DTU_YEAR, DTU_SECOND);
  for (size_t i = 0; i < local.size(); i++) {
    // The answers for a local text come in pairs: its UTC text at 2i, its offset at 2i + 1.
    const std::string& asUtc = py[2 * i];
    const std::string& offset = py[2 * i + 1];
    // Neither setting: the clock time and the local offset of that date.
    settings->ignoreTimezone = false;
    settings->utc = false;
    EXPECT_EQ(write(dtMap, ys, local[i].c_str(), xsd::dateTime), isoT(local[i]) + offset) << zone;
    // utc: shifted to UTC and marked Z.
    settings->utc = true;
    EXPECT_EQ(write(dtMap, ys, local[i].c_str(), xsd::dateTime), isoT(asUtc) + "Z") << zone;
    // Only the time is written, yet the shift still depends on the value's date: 10:00 in Paris is
    // 09:00:00Z in January and 08:00:00Z in July. substr(11) skips the date and the blank.
    EXPECT_EQ(write(dtMap, ys, local[i].c_str(), xsd::time), asUtc.substr(11) + "Z") << zone;
    // ignoreTimezone wins over utc: no shift, no zone.
    settings->ignoreTimezone = true;
    // utc is still on from above, which is what makes this a test of precedence.
    EXPECT_EQ(write(dtMap, ys, local[i].c_str(), xsd::dateTime), isoT(local[i])) << zone;
    // Reading back what was written with a zone gives the local value.
    settings->ignoreTimezone = false;
    // The same moment is read once as Z, once with its offset and once without a zone, and each
    // must give the same local value. The starting value of 1999 cannot be mistaken for a result.
    EXPECT_EQ(read(dtMap, ys, xsd::dateTime, (isoT(asUtc) + "Z").c_str(), "1999-01-01 00:00:00"), local[i]);
    EXPECT_EQ(read(dtMap, ys, xsd::dateTime, (isoT(local[i]) + offset).c_str(), "1999-01-01 00:00:00"), local[i]);
    EXPECT_EQ(read(dtMap, ys, xsd::dateTime, isoT(local[i]).c_str(), "1999-01-01 00:00:00"), local[i])
        << "no zone: local time";
  }
  // A DATE is never shifted: Z under utc, else the local offset of that day.
  settings->ignoreTimezone = false;
  settings->utc = true;
  EXPECT_EQ(write(dateMap, T::Date(), "2024-07-01", xsd::date), "2024-07-01Z");
  settings->utc = false;
  // py[1] and py[3] are the offsets of the first two local texts, 15 January and 1 July, so the
  // winter and summer offsets are told apart where the zone has both.
  EXPECT_EQ(write(dateMap, T::Date(), "2024-01-15", xsd::date), "2024-01-15" + py[1]);
  EXPECT_EQ(write(dateMap, T::Date(), "2024-07-01", xsd::date), "2024-07-01" + py[3]);
  EXPECT_EQ(write(dtMap, dtType(DTU_YEAR, DTU_DAY), "2024-07-01", xsd::date), "2024-07-01" + py[3]);
  // Midnight at +14:00 is 10:00 UTC on 4 March, so applying the zone would give the day before in
  // each of the three zones.
  EXPECT_EQ(read(dateMap, T::Date(), xsd::date, "2024-03-05+14:00", "1999-01-01"), "2024-03-05") << "zone dropped";

  // Readers with zones: UTC and five hours west of UTC to local time; the
  // fraction is cut to five digits. ignoreTimezone keeps the clock time.
  const size_t u = 2 * local.size();
  const T yf = dtType(DTU_YEAR, DTU_FRAC5);
  // The first UTC text with a longer fraction: the shift changes the clock time and leaves the
  // fraction's digits alone.
  EXPECT_EQ(read(dtMap, yf, xsd::dateTime, "2024-03-05T10:11:12.1234567Z", "1999-01-01 00:00:00"),
            py[u] + ".12345");
  // 10:11:12 at five hours west is 15:11:12 UTC, the second of the UTC texts.
  EXPECT_EQ(read(dtMap, ys, xsd::dateTime, "2024-03-05T10:11:12-05:00", "1999-01-01 00:00:00"), py[u + 1]);
  // "+00:00" must act like Z. In Paris this late evening in July becomes 01:30 on the next day.
  EXPECT_EQ(read(dtMap, ys, xsd::dateTime, "2024-07-01T23:30:00+00:00", "1999-01-01 00:00:00"), py[u + 2]);
  settings->ignoreTimezone = true;
  EXPECT_EQ(read(dtMap, ys, xsd::dateTime, "2024-03-05T10:11:12-05:00", "1999-01-01 00:00:00"),
            "2024-03-05 10:11:12");
  // A facet with a zone is compared in local time.
  settings->ignoreTimezone = false;
  // The bound is given with a blank instead of "T" and with a zone, and is shifted to local time
  // before the comparison.
  T faceted = ys.attr("xsdmininclusive", "2024-03-05 10:11:12Z");
  Var before(faceted), at(faceted);
  // The local form of the bound's own moment. The bound is inclusive, so equality must pass.
  ASSERT_EQ(at.set(py[u].c_str()), 0);
  EXPECT_TRUE(dtMap.checkFieldFacet(FieldTypeInterface(faceted), FieldInterface(at, false)));
  FieldInterface b(before, false);
  // First set to the bound itself, then overwritten by the reader with the moment one second
  // earlier. The failure below thus depends on the reader and the facet check shifting by the same
  // amount.
  ASSERT_EQ(before.set(py[u].c_str()), 0);
  LocaleString* minus = LocaleString::Create("2024-03-05T10:11:11Z");
  ASSERT_TRUE(dtMap.convertFromXML(xsdAttr(xsd::dateTime), minus, b));
  minus->release();
  EXPECT_FALSE(dtMap.checkFieldFacet(FieldTypeInterface(faceted), b)) << before.text();
}

}  // namespace
