// INTERVAL value mapper: durations written from year-month and day-time
// intervals (zero included) and checked by libxml2's XML Schema duration
// type; durations read with carries, precisions and class checks; the
// readers' verdicts compared with libxml2's; value facets.
#include <gtest/gtest.h>
#include <libxml/xmlschemastypes.h>

#include <set>
#include <string>

#include "CoreInterface.h"
#include "PooledString.h"
#include "XMLImplementation.h"
#include "XMLInterval.h"
#include "mapper_test_util.h"
#include "myDatetime.h"
#include "typebuilder.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;
using qbxtest::xsdAttr;
using XSD = FieldTypeInterface::XSDAttribute;

namespace {

// The verdict comes from libxml2's built-in duration type, so a text is judged by a second
// implementation and not by the mapper that produced or read it.
bool isDuration(const char* text) { return qbxtest::libxmlAccepts(XML_SCHEMAS_DURATION, text); }

// Both helpers turn a refusal into text that starts with a fixed mark, so one expected column in a
// table can hold either a result or a refusal.
class IntervalMapper : public qbxtest::MapperTest {
 protected:
  // The value written as an XSD duration, checked by libxml2.
  std::string write(FieldType* type, const char* value) {
    // The call needs the MapperTest qualifier because this write hides the base overloads of the
    // same name.
    std::string got = MapperTest::write(mapper, type, value, xsd::duration);
    // A refusal is no duration text, so it must leave before the libxml2 check; otherwise the row
    // with the NULL interval would fail there.
    if (got == "<false>") return got;
    EXPECT_TRUE(isDuration(got.c_str())) << got;
    return got;
  }
  // Reads into a variable holding keep; its text afterwards without the
  // leading blanks of its width, after "<false>: " when refused.
  std::string read(FieldType* type, const char* text, const char* keep) {
    Var v(type);
    // The variable starts with a known value so that a refused text can be shown to leave it
    // alone: P9Y14M is refused and 7-07 is still there afterwards.
    EXPECT_EQ(v.set(keep), 0) << keep;
    FieldInterface f(v, false);
    bool ok = readInto(mapper, FieldTypeInterface::XSD_None, text, f);
    std::string shown = v.text();
    // Interval text is padded to the width of its leading field, and the expected values are
    // written without that padding. If the text were blank throughout, the search would give npos
    // and erase would empty the string.
    shown.erase(0, shown.find_first_not_of(' '));
    return ok ? shown : "<false>: " + shown;
  }
  XMLInterval mapper;
};

// The leading precision stands between the two qualifiers: DTU_DAY, 9, DTU_FRAC5 means nine digits
// of days down to five digits of fraction.
T ivType(int start, int leading, int end) { return T::Interval(start, leading, end); }

TEST_F(IntervalMapper, Writer) {
  // Fields that are zero are left out, so 2 03:00:05 becomes P2DT3H5S without minutes. Trailing
  // zeros of a fraction go too, 12.00500 giving 12.005. The sign stands before the P, and 14
  // months stay P14M because the writer does not carry them into years.
  struct Case {
    T type;
    const char* value;
    const char* expected;
  } cases[] = {
      {ivType(DTU_YEAR, 2, DTU_MONTH), "3-06", "P3Y6M"},
      {ivType(DTU_YEAR, 2, DTU_MONTH), "-1-00", "-P1Y"},
      {ivType(DTU_MONTH, 3, DTU_MONTH), "14", "P14M"},
      {ivType(DTU_YEAR, 4, DTU_YEAR), "2024", "P2024Y"},
      {ivType(DTU_DAY, 2, DTU_SECOND), "2 03:00:05", "P2DT3H5S"},
      {ivType(DTU_HOUR, 2, DTU_MINUTE), "30:00", "PT30H"},
      {ivType(DTU_MINUTE, 2, DTU_FRAC3), "00:01.500", "PT1.5S"},
      {ivType(DTU_DAY, 2, DTU_DAY), "5", "P5D"},
      {ivType(DTU_MINUTE, 2, DTU_FRAC5), "00:12.00500", "PT12.005S"},
      {ivType(DTU_MINUTE, 2, DTU_FRAC5), "00:00.05000", "PT0.05S"},
      {ivType(DTU_SECOND, 2, DTU_FRAC1), "00.5", "PT0.5S"},
      {ivType(DTU_MINUTE, 2, DTU_SECOND), "-05:00", "-PT5M"},
      {ivType(DTU_DAY, 9, DTU_FRAC5), "999999999 23:59:59.99999", "P999999999DT23H59M59.99999S"},
      // Zero: the zero of the interval's class, never the bare "P".
      {ivType(DTU_DAY, 2, DTU_SECOND), "0 00:00:00", "PT0S"},
      {ivType(DTU_SECOND, 2, DTU_FRAC2), "00.00", "PT0S"},
      {ivType(DTU_YEAR, 2, DTU_MONTH), "0-00", "P0M"},
      {ivType(DTU_MONTH, 2, DTU_MONTH), "0", "P0M"},
      {ivType(DTU_DAY, 2, DTU_SECOND), nullptr, "<false>"},
  };
  for (const Case& c : cases) EXPECT_EQ(write(c.type, c.value), c.expected) << (c.value ? c.value : "NULL");
  Var v(ivType(DTU_DAY, 2, DTU_SECOND));
  ASSERT_EQ(v.set("1 00:00:00"), 0);
  // The value is one that can be written, so the refusal here comes from the requested dateTime
  // alone.
  EXPECT_FALSE(mapper.convertToXML(xsdAttr(xsd::dateTime), FieldInterface(v, false), out));
}

TEST_F(IntervalMapper, Reader) {
  const T ym = ivType(DTU_YEAR, 4, DTU_MONTH), ds = ivType(DTU_DAY, 3, DTU_SECOND);
  // Numbers are carried into the target's fields: P1Y12M is 12 + 12 = 24 months and reads as 2-00,
  // and PT1M60S is 60 + 60 = 120 seconds and reads as two minutes. Fraction digits beyond the
  // target's scale are cut, not rounded, so 0.1234567 gives 0.12345 with five digits.
  struct Case {
    T type;
    const char* text;
    const char* keep;
    const char* expected;
  } cases[] = {
      {ym, "P1Y2M", "7-07", "1-02"},
      {ym, "P14M", "7-07", "1-02"},
      {ym, "P1Y12M", "7-07", "2-00"},
      {ym, "-P3Y", "7-07", "-3-00"},
      {ivType(DTU_MONTH, 3, DTU_MONTH), "P2Y", "7", "24"},
      {ym, "P9Y14M", "7-07", "<false>: 7-07"},
      {ivType(DTU_DAY, 2, DTU_HOUR), "PT36H", "7 07", "1 12"},
      {ivType(DTU_DAY, 2, DTU_FRAC3), "-P2DT0.25S", "7 07:07:07.777", "-2 00:00:00.250"},
      {ds, "PT60S", "7 07:07:07", "0 00:01:00"},
      {ds, "PT1M60S", "7 07:07:07", "0 00:02:00"},
      {ds, "PT24H", "7 07:07:07", "1 00:00:00"},
      {ds, "P1DT2H3M4S", "7 07:07:07", "1 02:03:04"},
      {ivType(DTU_MINUTE, 2, DTU_FRAC5), "PT12.005S", "07:07.77777", "0:12.00500"},
      {ivType(DTU_MINUTE, 2, DTU_FRAC5), "PT0.1234567S", "07:07.77777", "0:00.12345"},
      {ivType(DTU_HOUR, 2, DTU_MINUTE), "PT90M", "07:07", "1:30"},
      // Every zero duration is a zero interval.
      {ds, "P0D", "7 07:07:07", "0 00:00:00"},
      {ds, "PT0S", "7 07:07:07", "0 00:00:00"},
      {ds, "-PT0.0S", "7 07:07:07", "0 00:00:00"},
      {ym, "P0Y", "7-07", "0-00"},
      {ym, "P0M", "7-07", "0-00"},
      {ym, "P0Y0M", "7-07", "0-00"},
      // The class of the text must suit the target's.
      {ym, "PT5M", "7-07", "<false>: 7-07"},
      {ds, "P1Y", "7 07:07:07", "<false>: 7 07:07:07"},
      // Forms refused.
      {ds, "P1D1M", "7 07:07:07", "<false>: 7 07:07:07"},
      {ds, "P1MT2H", "7 07:07:07", "<false>: 7 07:07:07"},
      {ds, "P1Y2D", "7 07:07:07", "<false>: 7 07:07:07"},
      {ds, "P", "7 07:07:07", "<false>: 7 07:07:07"},
      {ds, "PT", "7 07:07:07", "<false>: 7 07:07:07"},
      {ds, "", "7 07:07:07", "<false>: 7 07:07:07"},
      {ds, "1D", "7 07:07:07", "<false>: 7 07:07:07"},
      {ds, "P1.5D", "7 07:07:07", "<false>: 7 07:07:07"},
      {ds, "P1234567890D", "7 07:07:07", "<false>: 7 07:07:07"},
      {ds, "PT99999999999999999999S", "7 07:07:07", "<false>: 7 07:07:07"},
      // Read, but too large for the target's DAY(3): the target keeps its value.
      {ds, "P1000DT1S", "7 07:07:07", "<false>: 7 07:07:07"},
  };
  // In the accepted rows the kept value differs from the expected one, so a reader that returned
  // true without storing anything would be noticed.
  for (const Case& c : cases) EXPECT_EQ(read(c.type, c.text, c.keep), c.expected) << c.text;
  // The working variable of createVariable takes day-time durations only.
  FieldInterface w = mapper.createVariable(xsdAttr(xsd::duration));
  // The checks below work on this variable, so the test stops here if none was made.
  ASSERT_NE(w.getField(), nullptr);
  EXPECT_EQ(w.getTypeInterface().getEncoded(), 3407);
  LocaleString* in = LocaleString::Create("P1Y2M");
  // This text is a valid duration, and a year-month target takes it in the table above; it is the
  // class of the working variable that makes it fail.
  EXPECT_FALSE(mapper.convertFromXML(xsdAttr(xsd::duration), in, w));
  in->release();
  in = LocaleString::Create("P3DT4H");
  // The string must live until the xsd::string check below has used it too; it is released only
  // after that.
  EXPECT_TRUE(mapper.convertFromXML(xsdAttr(xsd::duration), in, w));
  // The same text and variable were accepted one line earlier, so the refusal depends on the XSD
  // type alone.
  EXPECT_FALSE(mapper.convertFromXML(xsdAttr(xsd::string), in, w));
  EXPECT_FALSE(mapper.convertFromXML(xsdAttr(xsd::duration), nullptr, w));
  in->release();
  // The caller destroys a variable obtained from createVariable.
  w.destroy();
  EXPECT_EQ(mapper.createVariable(xsdAttr(xsd::time)), FieldInterface::Null);
  EXPECT_EQ(mapper.getXSDType(FieldTypeInterface(ivType(DTU_YEAR, 2, DTU_MONTH))), xsd::duration);
}

// Against libxml2. Intended differences: a unit letter without digits
// counts 0 and a seconds dot needs no digits (lenient); a duration mixing
// year-month and day-time numbers has no 4GL interval and is refused.
TEST_F(IntervalMapper, ReaderVerdictsAgainstLibxml2) {
  const char* texts[] = {"P1Y",   "P1M",    "P1D",     "PT1H",  "PT1M",   "PT1S",     "PT1.5S", "-P1Y",  "+P1Y",
                         "P",     "PT",     "P1YT",    "P1DT",  "P1Y2M3D", "P1Y2MT3H", "PT1.S",  "PT.5S", "P1YM",
                         "PYM",   "P0D",    "PT0S",    "P-1D",  "p1D",    "P1W",      "PT1H1S", "P1DT1M", "T1S"};
  // A text does not say in advance which interval class it suits, so it is tried on a target of
  // each class. Nine leading digits keep the small numbers used here from being refused for their
  // size.
  const T dayToFraction = ivType(DTU_DAY, 9, DTU_FRAC5), yearToMonth = ivType(DTU_YEAR, 9, DTU_MONTH);
  std::set<std::string> lenient = {"PT1.S", "P1YM", "PT.5S", "P1YT", "P1DT"};
  std::set<std::string> strict = {"P1Y2M3D", "P1Y2MT3H"};
  for (const char* text : texts) {
    // Acceptance by one of the two targets is enough. The verdict is taken from the refusal mark
    // and not from the value, since P0D leaves the same text as the kept zero.
    bool ours = read(dayToFraction, text, "0 00:00:00").rfind("<false>", 0) != 0 ||
                read(yearToMonth, text, "0-00").rfind("<false>", 0) != 0;
    bool theirs = isDuration(text);
    // The lists are consulted only when the verdicts differ. PYM is in neither list, so a
    // difference over a text with no digits at all would fail the test.
    if (ours == theirs) continue;
    if (ours)
      EXPECT_TRUE(lenient.count(text)) << "accepted " << text << ", libxml2 refuses";
    else
      EXPECT_TRUE(strict.count(text)) << "refused " << text << ", libxml2 accepts";
  }
}

TEST_F(IntervalMapper, ValueFacets) {
  // Bounds are written as interval literals, not as durations. The bound P1D therefore cannot be
  // read, and the check fails although five days would exceed one day. An inclusive bound admits
  // the equal value, an exclusive one refuses it, and a type without facets passes.
  struct Case {
    T type;
    const char* value;
    bool ok;
  } cases[] = {
      {ivType(DTU_DAY, 2, DTU_SECOND).attr("xsdmaxinclusive", "10 00:00:00"), "10 00:00:01", false},
      {ivType(DTU_DAY, 2, DTU_SECOND).attr("xsdmaxinclusive", "10 00:00:00"), "10 00:00:00", true},
      {ivType(DTU_DAY, 2, DTU_SECOND).attr("xsdminexclusive", "0 00:00:00"), "0 00:00:00", false},
      {ivType(DTU_DAY, 2, DTU_SECOND).attr("xsdmininclusive", "P1D"), "5 00:00:00", false},
      {ivType(DTU_YEAR, 2, DTU_MONTH).attr("xsdmaxexclusive", "1-06"), "1-05", true},
      {ivType(DTU_YEAR, 2, DTU_MONTH).attr("xsdmaxexclusive", "1-06"), "1-06", false},
      {ivType(DTU_YEAR, 2, DTU_MONTH), "1-06", true},
  };
  for (const Case& c : cases) {
    Var v(c.type);
    ASSERT_EQ(v.set(c.value), 0) << c.value;
    EXPECT_EQ(mapper.checkFieldFacet(FieldTypeInterface(c.type), FieldInterface(v, false)), c.ok) << c.value;
  }
}

}  // namespace
