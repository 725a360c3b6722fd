// base.Application, BYTE and TEXT file methods, and the date and time built-ins
// called as the interpreter calls them; "now" comes from a pinned clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "myArray.h"
#include "myBlob.h"
#include "myConv.h"
#include "myDate.h"
#include "myDatetime.h"
#include "myDatetimeText.h"
#include "myRuntime.h"
#include "myStack.h"
#include "myString.h"
#include "qbx_builtins.h"
#include "qbxlib.h"
#include "recorders.h"
#include "support.h"

namespace {

class Builtins : public ::testing::Test {
 protected:
  void SetUp() override {
    qbxlib_init(1);
    myStack_init();
    qbxtest::installExceptionRecorder();
  }
  // A result left unpopped shows up here as a depth other than 0. The clock hook is cleared for
  // the derived fixture too, which installs it in its own SetUp.
  void TearDown() override {
    qbxtest::uninstallRecorders();
    dateClockHook = nullptr;
    EXPECT_EQ(mystack_depth(), 0);
  }
  // Returns the statuses recorded since the last call and empties the record, so a test that also
  // needs the exception class has to read it first.
  static std::vector<int> statuses() {
    std::vector<int> out;
    for (auto& e : qbxtest::raisedExceptions()) out.push_back(e.status);
    qbxtest::raisedExceptions().clear();
    return out;
  }
  // The result on the top as its display text; "<null>" for NULL.
  static std::string popText() {
    Field* f;
    qbx_popFieldP(&f);
    if (field_is_null(f)) return "<null>";
    char buf[200];
    // The text is copied into the returned string before buf goes out of scope.
    return field_to_a(f, buf, sizeof buf);
  }
};

// ---- Application, BYTE and TEXT -----------------------------------------------

TEST_F(Builtins, ApplicationArguments) {
  char* argv[] = {const_cast<char*>("prog"), const_cast<char*>("one"), const_cast<char*>("two")};
  // The count leaves out the program name, but index 0 still returns it: three entries give a
  // count of 2 and the indexes 0 to 2. An index outside that range gives NULL without an
  // exception.
  runtime_setProgramArgs(3, argv, 1);
  Application_C_getArgumentCount(0);
  EXPECT_EQ(popText(), "2");
  struct Case {
    int index;
    bool isNull;
    const char* text;
  } cases[] = {{0, false, "prog"}, {2, false, "two"}, {-1, true, "<null>"}, {3, true, "<null>"},
               {QBX_NULL_INT, true, "<null>"}};
  for (const Case& c : cases) {
    if (c.isNull && c.index == QBX_NULL_INT)
      qbx_pushNull();
    else
      qbx_pushInt(c.index);
    ASSERT_EQ(Application_C_getArgument(1), 1);
    EXPECT_EQ(popText(), c.text) << c.index;
  }
  Application_C_isMobile(0);
  EXPECT_EQ(popText(), "1");
  qbx_pushStr("no.such.key.anywhere  ");
  Application_C_getResourceEntry(1);
  EXPECT_EQ(popText(), "<null>");
  EXPECT_TRUE(statuses().empty());
  runtime_setProgramArgs(0, nullptr, 1);
}

TEST_F(Builtins, TextAndByteFiles) {
  std::string dir = qbxtest::tempDir();
  std::string in = dir + "/in.txt", out = dir + "/out.bin";
  qbxtest::writeFile(in, "line one\nline two\n");
  // text.data is the address of slot, so what the built-ins do to the TEXT variable can be seen
  // through slot, as in the NULL check after the failed read.
  MyLocator* slot = nullptr;
  Field text{&slot, MyText__fieldType};
  field_locateInMemory(&text);

  qbx_pushRef(&text);
  qbx_pushStr(in.c_str());
  Text_readFile(2);
  qbx_pushRef(&text);
  ASSERT_EQ(Text_getLength(1), 1);
  EXPECT_EQ(popText(), "18");
  qbx_pushRef(&text);
  qbx_pushStr((dir + "/copy.txt").c_str());
  Text_writeFile(2);
  EXPECT_EQ(qbxtest::readFile(dir + "/copy.txt"), "line one\nline two\n");
  EXPECT_TRUE(statuses().empty());

  // A missing file: -8087 and a NULL value.
  qbx_pushRef(&text);
  qbx_pushStr((dir + "/missing").c_str());
  Text_readFile(2);
  EXPECT_EQ(statuses(), std::vector<int>{-8087});
  EXPECT_TRUE(myloc_isNull(slot));

  MyLocator* bslot = nullptr;
  Field bytes{&bslot, MyByte__fieldType};
  qbx_pushRef(&bytes);
  qbx_pushStr(out.c_str());
  Byte_writeFile(2);  // no locator yet
  EXPECT_EQ(statuses(), std::vector<int>{-8083});
  field_locateInMemory(&bytes);
  // The length is given because the data starts with a zero byte, at which a plain C string would
  // end.
  qbxtest::writeFile(in, std::string("\x00\x01\xff", 3));
  qbx_pushRef(&bytes);
  qbx_pushStr(in.c_str());
  Byte_readFile(2);
  qbx_pushRef(&bytes);
  qbx_pushStr(out.c_str());
  Byte_writeFile(2);
  EXPECT_EQ(qbxtest::readFile(out), std::string("\x00\x01\xff", 3));

  // A TEXT method on a BYTE value stops the program.
  qbx_pushRef(&bytes);
  // The call still pushes a result, NULL, which has to be popped although the exception was
  // raised.
  Text_getLength(1);
  EXPECT_EQ(popText(), "<null>");
  ASSERT_EQ(qbxtest::raisedExceptions().size(), 1u);
  EXPECT_EQ(qbxtest::raisedExceptions()[0].exceptionClass, 32);
  EXPECT_EQ(statuses(), std::vector<int>{-1260});
  myloc_unref(&slot);
  myloc_unref(&bslot);
}

// ---- Date and time ------------------------------------------------------------

// 2021-03-04 05:06:07.25 UTC.
double pinnedClock() { return 1614834367.25; }

// The process runs in UTC so that the pinned instant has one local date, and
// dates display in the default form (DBDATE unset).
class DateBuiltins : public Builtins {
 protected:
  qbxtest::ScopedEnv env_;
  void SetUp() override {
    // The order matters: tzset applies the TZ just set, and _myDate_cleanup drops the date format
    // read earlier so that the next use sees DBDATE unset.
    Builtins::SetUp();
    env_.set("TZ", "UTC");
    tzset();
    env_.unset("DBDATE");
    _myDate_cleanup();
    dateClockHook = pinnedClock;
  }
  void TearDown() override {
    Builtins::TearDown();
    _myDate_cleanup();  // read again under the DBDATE of before
  }
  // Pushes the arguments in order and passes their number to the built-in; meant for those that
  // take INTEGER arguments and leave one result.
  static std::string call1(int (*fn)(int), std::initializer_list<int> args) {
    for (int a : args) qbx_pushInt(a);
    EXPECT_EQ(fn(static_cast<int>(args.size())), 1);
    return popText();
  }
};

TEST_F(DateBuiltins, NowFromThePinnedClock) {
  rts_today(0);
  EXPECT_EQ(popText(), "03/04/2021");
  // Qualifier 0 asks for the default, which the checks below show to be 0x110D with three fraction
  // digits; the clock's .25 therefore appears as .250.
  qbx_pushShort(0);
  rts_current(1);
  Field* f;
  qbx_popFieldP(&f);
  EXPECT_EQ(f->type->ftType, T_Datetime);
  datetime_value v;
  std::memcpy(&v, f->data, sizeof v);
  EXPECT_EQ(v.qualifier, 0x110D);
  char buf[64];
  datetimeToAsc(&v, buf, sizeof buf);
  EXPECT_STREQ(buf, "2021-03-04 05:06:07.250");
  qbx_pushShort(0x66A);
  rts_current(1);
  EXPECT_EQ(popText(), "05:06:07");
  rts_time(0);
  EXPECT_EQ(popText(), "05:06:07");
  rts_getDate(0);
  EXPECT_EQ(popText(), "Thu Mar 04 2021");
}

TEST_F(DateBuiltins, MdySetsStatus) {
  struct Case {
    int m, d, y;
    const char* date;
    bool ok;
  } cases[] = {{2, 28, 2021, "02/28/2021", true}, {2, 30, 2021, "<null>", false}, {2, 29, 2024, "02/29/2024", true},
               {13, 1, 2021, "<null>", false},    {0, 1, 2021, "<null>", false}};
  for (const Case& c : cases) {
    // A nonzero start value shows that a valid date resets the status to 0 and does not just leave
    // it alone.
    qbx_status = 77;
    EXPECT_EQ(call1(rts_mdy, {c.m, c.d, c.y}), c.date) << c.m << "/" << c.d << "/" << c.y;
    EXPECT_EQ(qbx_status == 0, c.ok) << qbx_status;
  }
  EXPECT_TRUE(statuses().empty()) << "MDY raises nothing";
}

TEST_F(DateBuiltins, DateOfTextsNumbersAndDatetimes) {
  qbx_status = 5;
  qbx_pushStr("12/31/1999");
  rts_date(1);
  EXPECT_EQ(popText(), "12/31/1999");
  EXPECT_EQ(qbx_status, 0);
  qbx_pushStr("not a date");
  rts_date(1);
  EXPECT_EQ(popText(), "<null>");
  EXPECT_NE(qbx_status, 0);
  // A number counts days from day 0, 12/31/1899, so 1 is the first day of 1900.
  qbx_pushInt(1);
  rts_date(1);
  EXPECT_EQ(popText(), "01/01/1900");
  qbx_pushStr("2021-03-04 10:11:12");
  qbx_pushShort(0x0E0A);  // YEAR TO SECOND
  // rts_datetime takes its two arguments off the stack and leaves the DATETIME there, which
  // becomes the argument of rts_date.
  rts_datetime(2);
  rts_date(1);
  EXPECT_EQ(popText(), "03/04/2021");
  EXPECT_TRUE(statuses().empty());
}

TEST_F(DateBuiltins, PartsOfDates) {
  // Day 0 is Sunday 12/31/1899 and 44258 is Thursday 03/04/2021. Weekdays count from Sunday as 0,
  // so the second date gives 4 for both the weekday and the day of the month. A NULL date has NULL
  // parts.
  struct Case {
    int (*fn)(int);
    int date;
    const char* part;
  } cases[] = {
      {rts_weekday, 0, "0"},       {rts_day, 0, "31"},           {rts_month, 0, "12"},
      {rts_year, 0, "1899"},       {rts_weekday, 44258, "4"},    {rts_day, 44258, "4"},
      {rts_weekday, QBX_NULL_INT, "<null>"}, {rts_day, QBX_NULL_INT, "<null>"},
      {rts_month, QBX_NULL_INT, "<null>"},   {rts_year, QBX_NULL_INT, "<null>"},
  };
  for (const Case& c : cases) {
    qbx_pushDate(c.date);
    EXPECT_EQ(c.fn(1), 1);
    EXPECT_EQ(popText(), c.part) << c.date;
  }
}

TEST_F(DateBuiltins, LiteralsExtendAndUnits) {
  // Text that cannot be read under the qualifier gives NULL. The day count of an INTERVAL is
  // right-aligned, so 3 appears behind three blanks.
  struct Case {
    int (*fn)(int);
    const char* text;
    int qualifier;
    const char* shown;
  } cases[] = {
      {rts_datetime, "2021-03-04 10:11", 0x0C08, "2021-03-04 10:11"},
      {rts_datetime, "nonsense", 0x0C08, "<null>"},
      {rts_interval, "3 04:05", 0x0748, "   3 04:05"},
      {rts_interval, "x", 0x0748, "<null>"},
  };
  for (const Case& c : cases) {
    qbx_pushStr(c.text);
    qbx_pushShort(c.qualifier);
    EXPECT_EQ(c.fn(2), 1);
    EXPECT_EQ(popText(), c.shown) << c.text;
  }
  // EXTEND of a DATE to YEAR TO MINUTE, of a DATETIME to the default qualifier.
  qbx_pushDate(44258);
  // A DATE has no time of day, so the hour and minute added by EXTEND are 0.
  qbx_pushShort(0x0C08);
  rts_extend(2);
  EXPECT_EQ(popText(), "2021-03-04 00:00");
  qbx_pushStr("2021-03-04 10:11");
  qbx_pushShort(0x0C08);
  rts_datetime(2);
  // As with rts_current, 0 selects the default qualifier, so seconds and three fraction digits are
  // added as zeros.
  qbx_pushShort(0);
  rts_extend(2);
  EXPECT_EQ(popText(), "2021-03-04 10:11:00.000");
  qbx_pushStr("2021-03-04 10:11:12");
  qbx_pushShort(0x0E0A);
  rts_datetime(2);
  rts_time1(1);
  EXPECT_EQ(popText(), "10:11:12");
  // UNITS: 3 UNITS DAY is INTERVAL "3" DAY; NULL UNITS DAY is NULL.
  qbx_pushInt(3);
  qbx_pushShort(0x0344);  // DAY(3) TO DAY
  rts_units(2);
  EXPECT_EQ(popText(), "   3");
  qbx_pushNull();
  qbx_pushShort(0x0344);
  rts_units(2);
  EXPECT_EQ(popText(), "<null>");
}

}  // namespace
