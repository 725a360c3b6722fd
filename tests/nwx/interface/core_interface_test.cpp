// Value handles: creation and views, the fixed text forms of every type under
// a comma-decimal DBFORMAT, DECIMAL range checks, dynamic array levels,
// dictionaries in insertion order, stack transfer, units, blobs, objects,
// comparisons with NULL and the range statics.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CoreInterface.h"
#include "myArray.h"
#include "myConv.h"
#include "myDatetime.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myStack.h"
#include "myUsing.h"
#include "support.h"
#include "typebuilder.h"
#include "../../runtime/mbSwitches.h"

using qbxtest::T;
using qbxtest::Var;
using webservice::FieldInterface;
using webservice::RunnerInterface;
using FTI = webservice::FieldTypeInterface;

namespace {

// The program's numbers use "," as decimal separator and "." for thousands,
// with the localization on, as a program running under DBFORMAT ":.:,:" has it.
class CommaDecimal {
 public:
  // DBFORMAT is put into the environment before myNumConv_reinit runs, so the number conversion is
  // set up again with the comma format in place. Swapping the two calls would leave the tests
  // running under the earlier setting.
  CommaDecimal() {
    setenv("DBFORMAT", ":.:,:", 1);
    myNumConv_reinit();
    setNumericLocalization(1);
  }
  // The same order as in the constructor: the environment first, then the conversion. It leaves
  // DBFORMAT unset and the localization on, and does not bring back values that held before the
  // object was made.
  ~CommaDecimal() {
    unsetenv("DBFORMAT");
    myNumConv_reinit();
    setNumericLocalization(1);
  }
};

class ValueHandles : public ::testing::Test {
 protected:
  // The comma_ member is built with the fixture, so the localized number setting is already on
  // here and lasts until after TearDown. The attributes made here are released in TearDown.
  void SetUp() override {
    myStack_init();
    RunnerInterface::CreateAttributes();
  }
  // The depth check makes each test answer for its own stack entries: what it pushes it must pop
  // or drop with mystack_decr, or it fails here rather than upsetting a later test.
  void TearDown() override {
    RunnerInterface::ReleaseAttributes();
    EXPECT_EQ(mystack_depth(), 0);
  }
  CommaDecimal comma_;
};

// The buffer is zero-filled and one byte longer than the size passed on, so the result ends
// properly even when toString writes no NUL. A refusal comes back as "<false>", which keeps it
// apart from a conversion that succeeds with an empty text.
std::string toText(const FieldInterface& f, int size = 64, bool* ok = nullptr) {
  std::vector<char> buf(static_cast<size_t>(size) + 1, '\0');
  bool r = f.toString(buf.data(), size);
  if (ok) *ok = r;
  return r ? std::string(buf.data()) : std::string("<false>");
}

// The other tests expect "." in their results, which proves something only if the program's own
// conversion would write ",". If this test fails, their plain results say nothing about the
// handles.
TEST_F(ValueHandles, TheEnvironmentLocalizesNumbers) {
  // The settings of these tests do change what a program sees.
  Var d(T::Decimal(10, 2));
  ASSERT_EQ(d.set("1.5"), 0);
  EXPECT_STREQ(field_to_string(d)->chars, "1,50");
}

TEST_F(ValueHandles, ConvertAndPublishNulls) {
  Var s(T::Smallint()), i(T::Int()), text(T::String());
  // With true, ConvertFromField turns a NULL variable of each listed type into the Null handle;
  // with false it hands back a handle on the variable itself. PublishFromField does so for the
  // SMALLINT but keeps the INT and the STRING.
  struct Row {
    Field* f;
    bool convertNull, convertKeep, publishNull;
  } rows[] = {
      {s, true, false, true},
      {i, true, false, false},
      {text, true, false, false},
  };
  for (const Row& r : rows) {
    ASSERT_TRUE(field_is_null(r.f));
    EXPECT_EQ(FieldInterface::ConvertFromField(r.f, true) == FieldInterface::Null, r.convertNull);
    FieldInterface kept = FieldInterface::ConvertFromField(r.f, false);
    EXPECT_EQ(kept.getField(), r.f);
    EXPECT_TRUE(kept.isNull());
    EXPECT_EQ(FieldInterface::PublishFromField(r.f) == FieldInterface::Null, r.publishNull);
  }
  // Once the value is not NULL, both calls hand back the very variable they were given, even where
  // the NULL one had been replaced by the Null handle.
  ASSERT_EQ(s.set("3"), 0);
  EXPECT_EQ(FieldInterface::PublishFromField(s).getField(), s.field());
  EXPECT_EQ(FieldInterface::ConvertFromField(s, true).getField(), s.field());
  EXPECT_EQ(FieldInterface::Null.getTypeInterface(), FTI::Null);
}

TEST_F(ValueHandles, CreationViewsAndDestroy) {
  FieldType* rec = T::Record({{"a", T::Int()}, {"b", T::Varchar(5)}});
  FieldInterface owned = FieldInterface::CreateField(FTI(rec));
  EXPECT_TRUE(owned.isOwner());
  EXPECT_EQ(owned.getTypeInterface().getType(), FTI::TYPE_RECORD);
  // Two calls for the same member give two handles over one storage: they compare unequal, yet the
  // text assigned through b is read through b2.
  FieldInterface b = owned.createRecordMember(1);
  FieldInterface b2 = owned.createRecordMember(1);
  EXPECT_NE(b, b2) << "views made separately are different handles";
  EXPECT_TRUE(b.assignString("xyz"));
  EXPECT_STREQ(b2.getString(), "xyz");
  b.destroy();
  EXPECT_EQ(b, FieldInterface::Null);
  EXPECT_STREQ(b2.getString(), "xyz") << "destroying a view leaves the value";
  b2.destroy();
  owned.destroy();
  EXPECT_EQ(owned, FieldInterface::Null);
  owned.destroy();  // a null reference: nothing

  // For types that cannot be made from a code and a qualifier alone, createField answers with the
  // Null handle. The others give a variable of the matching runtime type that starts as NULL and
  // has to be destroyed by the caller.
  struct Row {
    FTI::TypeInterface type;
    int qualifier;
    int code;  // -1: Null handle
  } rows[] = {{FTI::TYPE_DECIMAL, 0x2000, T_decimal}, {FTI::TYPE_VARCHAR, 4, T_Varchar}, {FTI::TYPE_INTEGER, 0, T_int},
              {FTI::TYPE_DICTIONARY, 0, -1},          {FTI::TYPE_NONE, 0, -1},
              {FTI::TYPE_STATIC_ARRAY, 0, -1}};
  for (const Row& r : rows) {
    FieldInterface f = FieldInterface::createField(r.type, r.qualifier);
    if (r.code < 0) {
      EXPECT_EQ(f, FieldInterface::Null) << r.type;
      continue;
    }
    EXPECT_EQ(static_cast<int>(f.getField()->type->ftType), r.code);
    EXPECT_TRUE(f.isNull());
    f.destroy();
  }
}

// A CHAR/VARCHAR made from a declared length is sized as the program loader
// sizes one: under character semantics (the library start's) it holds that
// many characters of up to QBX_LOGICAL_CHARS bytes each.
TEST_F(ValueHandles, CreatedCharTypesHoldTheirDeclaredLength) {
  const char* e5 = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";  // five characters of two bytes
  struct {
    int32_t lc;
    const char* text;
    // The text expected after the cut to length 4. In the first case "abcdef" keeps four bytes; in
    // the second the ten bytes of e5 keep four characters of two bytes, so eight bytes, which
    // shows that whole characters are counted.
    std::string kept;
  } cases[] = {{1, "abcdef", "abcd"}, {4, e5, std::string(e5, 8)}};
  for (const auto& c : cases) {
    // The expected size at the getSize check comes from a T::Varchar(4) built while this object is
    // alive, so both sides are sized under the same semantics. CHAR and VARCHAR are held to that
    // one size.
    qbxtest::MbSwitches semantics(c.lc);
    for (FTI::TypeInterface code : {FTI::TYPE_CHAR, FTI::TYPE_VARCHAR}) {
      FieldInterface f = FieldInterface::createField(code, 4);
      EXPECT_EQ(f.getTypeInterface().getCharLength(), 4) << c.lc;
      EXPECT_EQ(f.getTypeInterface().getSize(), T::Varchar(4).type()->ftSize) << c.lc;
      EXPECT_TRUE(f.assignString(c.text));
      EXPECT_EQ(f.getString(), c.kept) << c.lc << " " << code;
      f.destroy();
    }
  }
  // A length that no storage size can hold makes no variable.
  for (int length : {-1, 2147483647})
    EXPECT_EQ(FieldInterface::createField(FTI::TYPE_VARCHAR, length), FieldInterface::Null) << length;
}

TEST_F(ValueHandles, GetStringTrimsCharOnlyAndKeepsOneTextPerHandle) {
  Var c(T::Char(5)), v(T::Varchar(6)), d(T::Decimal(10, 2)), n(T::Int());
  ASSERT_EQ(c.set("ab"), 0);
  ASSERT_EQ(v.set("ab  "), 0);
  ASSERT_EQ(d.set("1234.5"), 0);
  // The second argument is the ownership: with false the handle is a view, and the variable stays
  // with its Var. That is why these handles are not destroyed.
  FieldInterface hc(c, false), hv(v, false), hd(d, false), hn(n, false);
  const char* tc = hc.getString();
  const char* tv = hv.getString();
  const char* td = hd.getString();
  const char* tn = hn.getString();
  // All four texts are alive at once.
  EXPECT_STREQ(tc, "ab");
  EXPECT_STREQ(tv, "ab  ");
  EXPECT_STREQ(td, "1234.50") << "no localized separator";
  EXPECT_STREQ(tn, "") << "NULL gives the NULL string";
  EXPECT_NE(myNumConv_current, &myNumConv_plain) << "the program's setting is back";
  // A copy has its own text; the original's stays.
  FieldInterface copy = hc;
  // The text is a snapshot taken by getString, not a window on the variable. After this change the
  // copy converts afresh and gives "xyz", while tc, held by the first handle, still reads "ab".
  ASSERT_EQ(c.set("xyz"), 0);
  EXPECT_STREQ(copy.getString(), "xyz");
  EXPECT_STREQ(tc, "ab");
}

// getString is the program's conversion to STRING, with plain numbers.
TEST_F(ValueHandles, GetStringOfEveryTypeWithPlainNumbers) {
  // The rows show what the conversion adds or drops: DECIMAL(10,3) pads "-1234.5" to "-1234.500",
  // a DECIMAL without a fixed scale keeps "0.125", and the trailing blank stays for STRING and
  // VARCHAR.
  struct Row {
    T type;
    const char* set;
    const char* expected;
  } rows[] = {
      {T::Smallint(), "-12", "-12"},
      {T::Int(), "1234567", "1234567"},
      {T::Bigint(), "-5000000000", "-5000000000"},
      {T::Tinyint(), "7", "7"},
      {T::Boolean(), "1", "1"},
      {T::Float(), "1234.5", "1234.5"},
      {T::Smallfloat(), "0.25", "0.25"},
      {T::Decimal(10, 3), "-1234.5", "-1234.500"},
      {T::Decimal(16, -1), "0.125", "0.125"},
      {T::Money(8, 2), "1234.5", "1234.50"},
      {T::Datetime(DTU_YEAR, DTU_SECOND), "2024-02-29 01:02:03", "2024-02-29 01:02:03"},
      {T::Interval(DTU_HOUR, 3, DTU_MINUTE), "-100:30", "-100:30"},
      {T::String(), "a b ", "a b "},
      {T::Char(4), "a", "a"},
      {T::Varchar(4), "a ", "a "},
  };
  for (const Row& r : rows) {
    Var v(r.type);
    ASSERT_EQ(v.set(r.set), 0) << r.set;
    // The temporary handle holds the text, and it lives until the comparison on this line is done.
    // A pointer stored for later use would need a named handle.
    EXPECT_STREQ(FieldInterface(v, false).getString(), r.expected) << r.set;
  }
  EXPECT_NE(myNumConv_current, &myNumConv_plain);
}

// toString of each type: the text, or false; then assignString of the same
// text gives the same value back.
TEST_F(ValueHandles, FixedTextFormsOfEveryType) {
  // Character types have no fixed text form here, so toString refuses them although getString
  // serves them. For numbers the scale decides: DECIMAL(10,2) turns "-1234567.891" into
  // "-1234567.89", while a floating DECIMAL drops closing zeros, "2.000" becoming "2".
  struct Row {
    T type;
    const char* set;        // assigned with the plain forms first
    const char* expected;   // null: toString is false
  } rows[] = {
      {T::Smallint(), "-32767", "-32767"},
      {T::Int(), "2147483647", "2147483647"},
      {T::Bigint(), "-9223372036854775807", "-9223372036854775807"},
      {T::Tinyint(), "-128", "-128"},
      {T::Boolean(), "1", "1"},
      {T::Float(), "1.5", "1.5"},
      {T::Float(), "1234567.25", "1234567.25"},
      {T::Smallfloat(), "0.25", "0.25"},
      {T::Decimal(10, 2), "1.5", "1.50"},
      {T::Decimal(10, 2), "-1234567.891", "-1234567.89"},
      {T::Decimal(16, -1), "1.500", "1.5"},
      {T::Decimal(16, -1), "2.000", "2"},
      {T::Decimal(16, -1), "-0.0625", "-0.0625"},
      {T::Money(8, 2), "3", "3.00"},
      {T::Date(), "2024-02-29", "2024-02-29"},
      {T::Datetime(DTU_YEAR, DTU_FRAC3), "2024-02-29 23:59:58.125", "2024-02-29 23:59:58.125"},
      {T::Datetime(DTU_HOUR, DTU_MINUTE), "07:05", "07:05"},
      {T::Interval(DTU_DAY, 3, DTU_SECOND), "-5 10:20:30", " -5 10:20:30"},
      {T::Interval(DTU_HOUR, 2, DTU_MINUTE), "12:30", "12:30"},
      {T::String(), "x", nullptr},
      {T::Char(3), "x", nullptr},
      {T::Varchar(3), "x", nullptr},
  };
  for (const Row& r : rows) {
    Var v(r.type);
    ASSERT_EQ(v.set(r.set), 0) << r.set;
    FieldInterface h(v, false);
    bool ok;
    std::string text = toText(h, 64, &ok);
    if (!r.expected) {
      EXPECT_FALSE(ok) << r.set;
      continue;
    }
    EXPECT_TRUE(ok) << r.set;
    EXPECT_EQ(text, r.expected) << r.set;
    // A second variable of the same type reads the text back, so the comparison below proves that
    // nothing was lost on the way, including for intervals whose text begins with a blank.
    Var back(r.type);
    FieldInterface hb(back, false);
    EXPECT_TRUE(hb.assignString(text.c_str())) << text;
    EXPECT_EQ(field_compare(v, back), 0) << text;
  }
  EXPECT_NE(myNumConv_current, &myNumConv_plain);
}

TEST_F(ValueHandles, ToStringLimitsAndNulls) {
  Var i(T::Int()), iv(T::Interval(DTU_DAY, 3, DTU_SECOND)), d(T::Decimal(16, -1)), flt(T::Decimal(5, -1));
  ASSERT_EQ(i.set("123456"), 0);
  FieldInterface hi(i, false);
  // Six digits and the NUL need 7 bytes. With 6 the call answers false and does not shorten the
  // number, since a cut number would be a different value.
  EXPECT_EQ(toText(hi, 7), "123456");
  EXPECT_EQ(toText(hi, 6), "<false>") << "no room for the NUL";
  ASSERT_EQ(iv.set("5 10:20:30"), 0);
  // The day field takes four places, one for the sign and three for the digits, so 5 is formatted
  // as three blanks and "5". With one blank removed two remain; for -5 the same rule leaves one.
  EXPECT_EQ(toText(FieldInterface(iv, false)), "  5 10:20:30") << "one leading blank removed";
  ASSERT_EQ(flt.set("12345"), 0);
  EXPECT_EQ(toText(FieldInterface(flt, false)), "12345") << "as many digits as the precision";
  // A NULL INT succeeds with an empty text, so true from toString does not mean there is a value.
  // A NULL TEXT answers false instead.
  Var nulls(T::Int());
  EXPECT_EQ(toText(FieldInterface(nulls, false)), "") << "the formatter's NULL text";
}

TEST_F(ValueHandles, TextAndByteForms) {
  FieldInterface text = FieldInterface::createField(FTI::TYPE_TEXT, 0);
  FieldInterface bytes = FieldInterface::createField(FTI::TYPE_BYTE, 0);
  EXPECT_EQ(toText(text), "<false>") << "a NULL TEXT";
  EXPECT_TRUE(text.assignString("hello"));
  EXPECT_EQ(toText(text), "hello");
  // Character data is cut to fit where a number would be refused: a size of 4 gives three
  // characters.
  EXPECT_EQ(toText(text, 4), "hel");
  EXPECT_EQ(text.getMemorySize(), 5);
  myloc_putData(*bytes.getBlob(), 0, "\x00\x7f\xff", 3);
  char buf[8];
  // The filler shows where writing stops. Three bytes become six hexadecimal digits, which use up
  // the whole size of 6, and the seventh place must still hold "#".
  std::memset(buf, '#', sizeof buf);
  EXPECT_TRUE(bytes.toString(buf, 6));
  EXPECT_EQ(std::string(buf, 7), "007fff#") << "no NUL: the caller writes it";
  char* raw = nullptr;
  EXPECT_EQ(bytes.getBlob(raw), 3);
  // memcmp is used because the value begins with a zero byte, at which a string comparison would
  // stop.
  EXPECT_EQ(std::memcmp(raw, "\x00\x7f\xff", 3), 0);
  EXPECT_EQ(text.getBlob(raw), -1) << "BYTE only";
  EXPECT_EQ(bytes.getMemorySize(), 3);

  // A BYTE variable of a program starts without a locator: assignString
  // refuses it until the value is located.
  Var unlocated(T::Byte());
  FieldInterface u(unlocated, false);
  EXPECT_EQ(u.getBlob(raw), -1);
  EXPECT_EQ(u.getMemorySize(), 0);
  EXPECT_TRUE(u.toString(buf, 4)) << "nothing to copy";
  EXPECT_FALSE(u.assignString("61"));
  // autoLocate gives the variable its locator, and the assignment refused just above is then
  // accepted. The two digits "ab" are read as the single byte 0xab, hence the size of 1.
  EXPECT_TRUE(u.autoLocate());
  EXPECT_TRUE(u.assignString("ab"));
  EXPECT_EQ(u.getMemorySize(), 1) << "BYTE text is hexadecimal";
  EXPECT_EQ(u.getBlob(raw), 1);
  EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0xab);
  EXPECT_FALSE(FieldInterface(Var(T::Int()).field(), false).autoLocate());
  Var i(T::Int());
  EXPECT_EQ(FieldInterface(i, false).getMemorySize(), 4);
  EXPECT_EQ(FieldInterface(i, false).getBlob(), nullptr);
  // These two were made by createField and own their variables, unlike the views on a Var above,
  // so they are destroyed by hand.
  text.destroy();
  bytes.destroy();
}

// Numbers are read in the plain forms whatever the program's setting.
TEST_F(ValueHandles, AssignStringParsesPlainForms) {
  // Values are rounded to the scale before the range is judged. DECIMAL(5,2) has three integer
  // digits: "123.456" becomes 123.46, but "999.999" rounds up to 1000.00, which needs four, and is
  // refused. "-0.001" rounds to zero and loses its sign.
  struct Row {
    T type;
    const char* text;
    bool ok;
    const char* after;  // the plain text of the value afterwards; null: NULL
  } rows[] = {
      {T::Float(), "1.5", true, "1.5"},
      {T::Float(), "1,5", true, "15.0"},  // "," groups thousands in the plain form
      {T::Smallint(), "40000", false, nullptr},
      {T::Tinyint(), "-129", false, nullptr},
      {T::Int(), "-17", true, "-17"},
      {T::Boolean(), "0", true, "0"},
      {T::Date(), "2024-02-29", true, "2024-02-29"},
      {T::Date(), "29/02/2024", false, nullptr},
      {T::Date(), "2023-02-29", false, nullptr},
      {T::Decimal(5, 2), "123456", false, nullptr},
      {T::Decimal(5, 2), "1000", false, nullptr},
      {T::Decimal(5, 2), "999.99", true, "999.99"},
      {T::Decimal(5, 2), "123.456", true, "123.46"},
      {T::Decimal(5, 2), "999.999", false, nullptr},
      {T::Decimal(5, 2), "-0.001", true, "0.00"},
      {T::Decimal(5, 2), "abc", false, nullptr},
      {T::Money(6, 2), "9999.5", true, "9999.50"},
      {T::Money(6, 2), "10000", false, nullptr},
      {T::Decimal(16, -1), "123456789012345678901234567890", true, nullptr},
      {T::Datetime(DTU_YEAR, DTU_DAY), "2024-13-01", false, nullptr},
      {T::Interval(DTU_HOUR, 2, DTU_MINUTE), "100:00", false, nullptr},
  };
  for (const Row& r : rows) {
    Var v(r.type);
    FieldInterface h(v, false);
    EXPECT_EQ(h.assignString(r.text), r.ok) << r.text;
    // An accepted row without an expected text, such as the thirty digits given to DECIMAL(16), is
    // checked for the return value alone.
    if (r.after) {
      EXPECT_EQ(toText(h), r.after) << r.text;
    }
    if (!r.ok && r.type.type()->ftType != T_tinyint) {  // TINYINT has no NULL
      EXPECT_TRUE(h.isNull()) << r.text << ": a refused text leaves NULL";
    }
  }
  // DECIMAL without a qualifier: 14 integer digits.
  Field* bare = QBX_RVX_DField_createSimple(T_decimal, 0);
  // Clearing ftDim after creation takes the qualifier away, so the limit for undeclared precision
  // applies: fourteen digits are accepted and fifteen refused. The handle below is made as owner,
  // and its destroy releases the variable.
  bare->type->ftDim = 0;
  FieldInterface hb(bare, true);
  EXPECT_TRUE(hb.assignString("12345678901234"));
  EXPECT_FALSE(hb.assignString("123456789012345"));
  hb.destroy();
  // Other types take the runtime's text assignment.
  Var s(T::Varchar(3));
  FieldInterface hs(s, false);
  // A character variable shortens a text that is too long and still reports true, so the return
  // value does not tell that "def" was lost. Numbers refuse instead.
  EXPECT_TRUE(hs.assignString("abcdef"));
  EXPECT_STREQ(hs.getString(), "abc");
  EXPECT_NE(myNumConv_current, &myNumConv_plain);
}

TEST_F(ValueHandles, AssignSetNullSetEmptyAndPopStack) {
  Var f(T::Float()), s(T::String()), d(T::Decimal(8, 3));
  ASSERT_EQ(s.set("2.25"), 0);
  FieldInterface hf(f, false), hs(s, false), hd(d, false);
  // The value travels as text between the types. Under the program's own setting the "." of "2.25"
  // would be a thousands separator, so the result shows that the plain form is used for reading.
  EXPECT_TRUE(hf.assign(hs));
  EXPECT_EQ(toText(hf), "2.25") << "the text is read in the plain form";
  EXPECT_TRUE(hd.assign(hf));
  EXPECT_EQ(toText(hd), "2.250");
  hd.setNull();
  EXPECT_TRUE(hd.isNull());
  hs.setEmpty();
  EXPECT_FALSE(hs.isNull());
  EXPECT_STREQ(hs.getString(), "");
  qbx_pushStr("7.5");
  // popStack converts the top entry into the variable behind the handle, here the text "7.5" into
  // DECIMAL(8,3), whereas the static pop returns a handle on what was popped.
  EXPECT_TRUE(hd.popStack());
  EXPECT_EQ(toText(hd), "7.500");
}

TEST_F(ValueHandles, UniqueStringIsTheVariableAddress) {
  Var i(T::Int());
  FieldInterface h(i, false);
  char buf[64], expected[64];
  std::snprintf(expected, sizeof expected, "%p", static_cast<void*>(i.field()));
  EXPECT_STREQ(h.toUniqueString(buf, sizeof buf), expected);
  // With 4 bytes the address is cut to three characters and a NUL. The return value is the
  // caller's buffer in either case.
  EXPECT_EQ(h.toUniqueString(buf, 4), buf);
  EXPECT_EQ(std::string(buf), std::string(expected, 3));
}

TEST_F(ValueHandles, PushByType) {
  struct Row {
    T type;
    const char* value;
    bool pushed;
  } rows[] = {
      {T::String(), "s", true},          {T::Smallint(), "-3", true},     {T::Int(), "12", true},
      {T::Bigint(), "-5000000000", true}, {T::Tinyint(), "9", true},      {T::Boolean(), "1", true},
      {T::Smallfloat(), "0.5", true},    {T::Float(), "2.5", true},       {T::Decimal(6, 2), "1.25", true},
      {T::Money(6, 2), "1.25", true},    {T::Date(), "2001-01-02", true},
      {T::Datetime(DTU_YEAR, DTU_SECOND), "2001-01-02 03:04:05", true},
      {T::Interval(DTU_HOUR, 2, DTU_SECOND), "1:02:03", true},
      {T::Char(4), "abc", false},        {T::Varchar(4), "abc", false},
  };
  for (const Row& r : rows) {
    Var v(r.type);
    FieldInterface h(v, false);
    ASSERT_TRUE(h.assignString(r.value)) << r.value;
    // A false result means that nothing was put on the stack, so the caller of push has to look at
    // it before popping. CHAR and VARCHAR are the types here that answer so.
    EXPECT_EQ(h.push(), r.pushed) << r.value;
    if (!r.pushed) {
      EXPECT_EQ(mystack_depth(), 0);
      continue;
    }
    ASSERT_EQ(mystack_depth(), 1);
    FieldInterface top = FieldInterface::pop();
    EXPECT_EQ(field_compare(top.getField(), v), 0) << r.value;
  }
  Var rec(T::Record({{"a", T::Int()}, {"b", T::String()}, {"c", T::Date()}}));
  FieldInterface(rec, false).pushStack();
  EXPECT_EQ(mystack_depth(), 3) << "one entry per member";
  mystack_decrN(3);
  Var i(T::Int());
  FieldInterface(i, false).pushStack();
  // push puts a value on the stack, while pushStack puts a reference to a simple variable there.
  // The popped field has the same data pointer, so writing through it would change the variable.
  ASSERT_EQ(mystack_depth(), 1);
  Field* ref = nullptr;
  qbx_popFieldP(&ref);
  EXPECT_EQ(ref->data, i.field()->data) << "a reference to the variable";
  Var bytes(T::Byte());
  FieldInterface hb(bytes, false);
  hb.autoLocate();
  EXPECT_TRUE(hb.push());
  mystack_decr();
  // An empty object reference goes on the stack as NULL.
  Var o(T::Object("ch.Thing"));
  EXPECT_TRUE(FieldInterface(o, false).push());
  EXPECT_TRUE(FieldInterface::pop().isNull());
  MyObject* thing = qbxtest::testObject(qbxtest::testClass("ch.Thing"));
  ASSERT_TRUE(FieldInterface(o, false).assignObject(thing));
  EXPECT_TRUE(FieldInterface(o, false).push());
  // One reference belongs to the variable and one to the stack entry. The mystack_decr below drops
  // the entry, which TearDown also requires.
  EXPECT_EQ(thing->refCount, 2) << "the stack holds a reference";
  mystack_decr();
}

// Inner lengths 3, 7 and 0 under an outer array of 3.
TEST_F(ValueHandles, DynamicArrayLevels) {
  Var a(T::DynamicArray(T::DynamicArray(T::DynamicArray(T::Int()))));
  FieldInterface h(a, false);
  EXPECT_EQ(h.getDynamicArrayNbElements(1), 0);
  EXPECT_EQ(h.getDynamicArrayNbElements(2), 0) << "an empty outer array";
  const int inner[] = {3, 7, 0};
  for (int i = 0; i < 3; i++) {
    // Making a view of element i lengthens the outer array as needed, so three passes leave it
    // with three elements. Destroying the view keeps both the element and the inner length just
    // set.
    FieldInterface e = h.createArrayElement(i);
    e.setDynamicArrayNbElements(1, inner[i]);
    e.destroy();
  }
  EXPECT_EQ(h.getDynamicArrayNbElements(1), 3);
  // Dimensions count from 1 at the outside. For an inner level the answer is the greatest length
  // found: among 3, 7 and 0 it is 7, neither the first nor the last.
  EXPECT_EQ(h.getDynamicArrayNbElements(2), 7);
  EXPECT_EQ(h.getDynamicArrayNbElements(3), 0);
  // Setting an inner level reaches each element of the levels above it: the lengths 3, 7 and 0 all
  // become 4, so one array shrinks while the others grow.
  h.setDynamicArrayNbElements(2, 4);
  EXPECT_EQ(h.getDynamicArrayNbElements(1), 3) << "the outer length is unchanged";
  for (int i = 0; i < 3; i++) {
    FieldInterface e = h.createArrayElement(i);
    EXPECT_EQ(e.getDynamicArrayNbElements(1), 4);
    e.destroy();
  }
  h.setDynamicArrayNbElements(3, 2);
  EXPECT_EQ(h.getDynamicArrayNbElements(3), 2);
  EXPECT_TRUE(h.isDynamicArrayElementInstantiated(2));
  EXPECT_FALSE(h.isDynamicArrayElementInstantiated(3));
  EXPECT_FALSE(h.isDynamicArrayElementInstantiated(-1));

  Var i(T::Int()), fixed(T::Array(2, T::Int()));
  FieldInterface hi(i, false), hf(fixed, false);
  // A variable that is not a dynamic array answers -1, which keeps it apart from an empty one,
  // whose length is 0.
  EXPECT_EQ(hi.getDynamicArrayNbElements(1), -1);
  EXPECT_EQ(hf.getDynamicArrayNbElements(1), -1) << "a static array is no dynamic array";
  hi.setDynamicArrayNbElements(1, 5);  // nothing
  // The death checks run in a child process, so the failed assertion ends the child and leaves the
  // arrays of this test as they were.
  EXPECT_DEATH(h.getDynamicArrayNbElements(0), "dim>0");
  EXPECT_DEATH(h.setDynamicArrayNbElements(0, 1), "dim>0");
  EXPECT_DEATH(hi.isDynamicArrayElementInstantiated(0), "ftType==T_DArray");
}

std::vector<std::pair<int, int>> g_raised;
// The recorder returns normally, so the runtime carries on after the error. That makes the view on
// element 0 observable; the pairs hold the class and the status, in that order.
void recordError(int exceptionClass, int status) { g_raised.push_back({exceptionClass, status}); }

// An index outside the array raises -1326 as a subscript does; when the
// program's error handling goes on, the view is on element 0.
TEST_F(ValueHandles, ArrayIndexOutsideRaisesTheIndexError) {
  Var fixed(T::Array(2, T::Int())), dyn(T::DynamicArray(T::Int()));
  FieldInterface hf(fixed, false), hd(dyn, false);
  // The handler is global to the process. It is saved here and put back before the test ends, so
  // that later tests do not report into g_raised.
  auto* saved = vm_exception;
  vm_exception = recordError;
  g_raised.clear();
  FieldInterface first = hf.createArrayElement(0), second = hf.createArrayElement(1);
  EXPECT_TRUE(g_raised.empty());
  struct Row {
    FieldInterface* array;
    int index;
    bool element0;  // else: no element at all
  } rows[] = {{&hf, 2, true}, {&hf, -1, true}, {&hd, -1, true}, {&hd, QBXARRAY_MAX_LENGTH + 1, false}};
  for (const Row& r : rows) {
    g_raised.clear();
    FieldInterface e = r.array->createArrayElement(r.index);
    EXPECT_EQ(g_raised, (std::vector<std::pair<int, int>>{{32, -1326}})) << r.index;
    if (r.element0) {
      Field zero;
      qbxArray_getElement(r.array->getField(), 0, &zero);
      EXPECT_EQ(e.getField()->data, zero.data) << r.index;
    } else {
      EXPECT_EQ(e, FieldInterface::Null) << r.index;
    }
    e.destroy();
  }
  // The dynamic array began empty. The row with -1 works on element 0 and so leaves one element,
  // and the index beyond the maximum adds none.
  EXPECT_EQ(hd.getDynamicArrayNbElements(1), 1);
  g_raised.clear();
  EXPECT_EQ(hd.createRecordMember(0), FieldInterface::Null) << "no RECORD: no member";
  EXPECT_EQ(g_raised, (std::vector<std::pair<int, int>>{{32, -1260}}));
  vm_exception = saved;
  first.destroy();
  second.destroy();
  // Without a handler the error ends the process. The handler is cleared inside the child alone,
  // which leaves the restored one in force here.
  EXPECT_DEATH(
      {
        vm_exception = nullptr;
        hf.createArrayElement(7);
      },
      "1326");
}

TEST_F(ValueHandles, DictionariesInInsertionOrder) {
  Var d(T::Dictionary(T::Decimal(6, 2)));
  FieldInterface h(d, false);
  // A cursor that is not null at the start shows that the call itself clears it on an empty
  // dictionary.
  void* cursor = reinterpret_cast<void*>(1);
  EXPECT_EQ(h.getFirstDictionayKey(&cursor), nullptr);
  EXPECT_EQ(cursor, nullptr) << "empty: the cursor is cleared";
  const char* keys[] = {"zeta", "alpha", "Alpha", "", "mid"};
  for (const char* k : keys) {
    h.pushDictionaryField(k);
    // The popped handle refers to the entry in the dictionary, not to a copy: "1.5" assigned
    // through it is found again as "1.50" when "alpha" is pushed a second time.
    FieldInterface entry = FieldInterface::pop();
    EXPECT_TRUE(entry.isNull()) << "a new entry is NULL";
    EXPECT_TRUE(entry.assignString("1.5"));
  }
  h.pushDictionaryField("alpha");  // present: same entry, same place
  FieldInterface again = FieldInterface::pop();
  EXPECT_EQ(toText(again), "1.50");
  EXPECT_EQ(h.getDictionaryLength(), 5);
  std::vector<std::string> seen;
  // The cursor carries the position from call to call, and a null key ends the walk. The empty key
  // is a valid entry, so the loop must test the pointer and not the text.
  for (const char* k = h.getFirstDictionayKey(&cursor); k; k = h.getNextDictionayKey(&cursor)) seen.push_back(k);
  EXPECT_EQ(seen, (std::vector<std::string>{"zeta", "alpha", "Alpha", "", "mid"}));
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(h.getNextDictionayKey(&cursor), nullptr) << "a cleared cursor stays at the end";
  EXPECT_EQ(h.getFirstDictionayKey(nullptr), nullptr);
  EXPECT_TRUE(h.hasDictionaryKey("Alpha"));
  EXPECT_FALSE(h.hasDictionaryKey("ALPHA"));
  Var i(T::Int());
  void* kept = &i;
  EXPECT_EQ(FieldInterface(i, false).getFirstDictionayKey(&kept), nullptr);
  EXPECT_EQ(kept, &i) << "not a dictionary: the cursor is unchanged";
  h.clearDictionary();
  EXPECT_EQ(h.getDictionaryLength(), 0);
}

TEST_F(ValueHandles, UnitsOfDatetimesAndIntervals) {
  Var iv(T::Interval(DTU_DAY, 3, DTU_FRAC3)), dt(T::Datetime(DTU_YEAR, DTU_FRAC3)), n(T::Int());
  FieldInterface hi(iv, false), hd(dt, false), hn(n, false);
  // The arguments are sign, year, month, day, hour, minute, second and a fraction in millionths,
  // so 678000 is written as ".678" with three fraction digits. The day part " -12" loses its one
  // blank.
  EXPECT_TRUE(hi.setUnits(-1, 0, 0, 12, 3, 4, 5, 678000));
  EXPECT_EQ(toText(hi), "-12 03:04:05.678") << "one of the leading blanks removed";
  int u[8];
  EXPECT_TRUE(hi.getUnits(u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7]));
  EXPECT_EQ(std::vector<int>(u, u + 8), (std::vector<int>{-1, 0, 0, 12, 3, 4, 5, 678000}));
  EXPECT_FALSE(hi.setUnits(0, 0, 0, 1, 0, 0, 0, 0)) << "the sign must be 1 or -1";
  EXPECT_TRUE(hd.setUnits(1, 2024, 2, 29, 13, 14, 15, 500000));
  EXPECT_EQ(toText(hd), "2024-02-29 13:14:15.500");
  EXPECT_TRUE(hd.getUnits(u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7]));
  EXPECT_EQ(std::vector<int>(u, u + 8), (std::vector<int>{1, 2024, 2, 29, 13, 14, 15, 500000}));
  // getDatetime gives the variable's own storage and not a copy. An INTERVAL gets a null pointer
  // although it has units too.
  EXPECT_EQ(hd.getDatetime(), dt.field()->data);
  EXPECT_EQ(hi.getDatetime(), nullptr);
  EXPECT_FALSE(hn.setUnits(1, 1, 1, 1, 1, 1, 1, 1));
  EXPECT_FALSE(hn.getUnits(u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7]));
}

TEST_F(ValueHandles, ObjectsByClass) {
  const MyClass* doc = qbxtest::testClass("ch.Doc");
  Var o(T::Object("ch.Doc")), other(T::Object("ch.Other"));
  FieldInterface h(o, false);
  MyObject* a = qbxtest::testObject(doc);
  EXPECT_EQ(h.getObject("ch.Doc"), nullptr);
  EXPECT_TRUE(h.assignObject(a));
  EXPECT_EQ(h.getObject("ch.Doc"), a);
  EXPECT_EQ(h.getObject("ch.Other"), nullptr);
  EXPECT_FALSE(FieldInterface(other, false).assignObject(a));
  // The one reference is the variable's: the refused assignment to the other class took none.
  EXPECT_EQ(a->refCount, 1);
}

// -32768 with a NULL operand: <= true, the other three false.
TEST_F(ValueHandles, ComparisonsWithNulls) {
  Var one(T::Int()), two(T::Decimal(5, 2)), null1(T::Int()), dtA(T::Datetime(DTU_YEAR, DTU_DAY)),
      dtB(T::Datetime(DTU_YEAR, DTU_SECOND));
  ASSERT_EQ(one.set("1"), 0);
  ASSERT_EQ(two.set("2"), 0);
  ASSERT_EQ(dtA.set("2024-01-02"), 0);
  ASSERT_EQ(dtB.set("2024-01-02 00:00:01"), 0);
  // The NULL rows matter because -32768 is below zero, and a bare test for a negative result would
  // make "<" true. A range check written with "<=" therefore lets NULL through. In the last row
  // the date counts as the start of its day, one second before dtB.
  struct Row {
    Field *a, *b;
    bool lt, le, gt, ge;
  } rows[] = {
      {one, two, true, true, false, false},   {two, one, false, false, true, true},
      {one, one, false, true, false, true},   {one, null1, false, true, false, false},
      {null1, one, false, true, false, false}, {null1, null1, false, true, false, false},
      {dtA, dtB, true, true, false, false},
  };
  for (size_t i = 0; i < sizeof rows / sizeof rows[0]; i++) {
    FieldInterface a(rows[i].a, false), b(rows[i].b, false);
    EXPECT_EQ(a < b, rows[i].lt) << "row " << i;
    EXPECT_EQ(a <= b, rows[i].le) << "row " << i;
    EXPECT_EQ(a > b, rows[i].gt) << "row " << i;
    EXPECT_EQ(a >= b, rows[i].ge) << "row " << i;
  }
}

TEST_F(ValueHandles, RangeStatics) {
  EXPECT_EQ(FieldInterface::plus127, FieldInterface::Null);
  // The fixture makes only the attributes, so this test creates the range values and has to
  // release them again. Before the first call and after the second they are Null handles.
  RunnerInterface::CreateGlobalFields();
  // The rows point at the statics themselves and hold no copies, so the same table can check them
  // again after the release.
  struct Row {
    FieldInterface* f;
    const char* text;
  } rows[] = {
      {&FieldInterface::minus128, "-128"},
      {&FieldInterface::plus127, "127"},
      {&FieldInterface::plus255, "255"},
      {&FieldInterface::minus32768, "-32768"},
      {&FieldInterface::plus32767, "32767"},
      {&FieldInterface::plus65535, "65535"},
      {&FieldInterface::minus2147483648, "-2147483648"},
      {&FieldInterface::plus2147483647, "2147483647"},
      {&FieldInterface::plus4294967295, "4294967295"},
      {&FieldInterface::minus9223372036854775808, "-9223372036854775808"},
      {&FieldInterface::plus9223372036854775807, "9223372036854775807"},
      {&FieldInterface::plus18446744073709551615, "18446744073709551615"},
      {&FieldInterface::zero, "0"},
  };
  for (const Row& r : rows) {
    ASSERT_NE(*r.f, FieldInterface::Null) << r.text;
    EXPECT_TRUE(r.f->isOwner());
    EXPECT_EQ(r.f->getTypeInterface().getEncoded(), 0x2000);
    EXPECT_EQ(toText(*r.f), r.text);
  }
  // The range checks of the mappers: a value between two bounds.
  Var v(T::Bigint());
  // 4294967296 is one more than the upper bound of the narrower range, so a comparison that lost
  // precision or wrapped at 32 bits would fail here.
  ASSERT_EQ(v.set("4294967296"), 0);
  FieldInterface hv(v, false);
  EXPECT_TRUE(hv > FieldInterface::plus4294967295);
  EXPECT_TRUE(hv <= FieldInterface::plus9223372036854775807);
  EXPECT_TRUE(FieldInterface::minus128 < FieldInterface::zero);
  RunnerInterface::ReleaseGlobalFields();
  for (const Row& r : rows) EXPECT_EQ(*r.f, FieldInterface::Null) << r.text;
}

}  // namespace
