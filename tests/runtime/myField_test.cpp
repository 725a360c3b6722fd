// Variables and type descriptors: in-band NULLs, preparation of fresh storage,
// type names and the type-name parser.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "mbSwitches.h"
#include "myDecimal.h"
#include "myField.h"
#include "myMultiByte.h"
#include "myString.h"

namespace {

// Every scalar code: zero-filled storage prepared and set NULL tests NULL,
// and the in-band NULL is exactly the bit pattern the other families test for.
TEST(Field, InitNullPerScalarCode) {
  // The bytes are listed lowest first, as they lie in memory. For FT_short 00 80 is 0x8000, which
  // is -32768; FT_int and FT_Date both use the smallest 32-bit integer. The floating types use all
  // bits set, which is a NaN.
  struct Row {
    FieldType* t;
    std::vector<unsigned char> nullBytes;  // expected leading bytes after init_null
  };
  Row rows[] = {
      {&FT_short, {0x00, 0x80}},
      {&FT_int, {0x00, 0x00, 0x00, 0x80}},
      {&FT_Date, {0x00, 0x00, 0x00, 0x80}},
      {&FT_float, {0xFF, 0xFF, 0xFF, 0xFF}},
      {&FT_double, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {&FT_boolean, {0xFF}},
      {&FT_bigint, {0, 0, 0, 0, 0, 0, 0, 0x80}},
  };
  for (Row& r : rows) {
    // Zeroed again for each row so that no NULL pattern is left over from the row before, and
    // aligned for the widest scalar.
    alignas(8) unsigned char buf[32] = {};
    Field f{buf, r.t};
    EXPECT_EQ(field_init_zero(&f), 0) << fieldtypeName(r.t);
    // For these types zeroed storage is a real value and not NULL, so it takes field_init_null to
    // make it one.
    EXPECT_EQ(field_is_null(&f), 0) << fieldtypeName(r.t);
    field_init_null(&f);
    EXPECT_EQ(field_is_null(&f), 1) << fieldtypeName(r.t);
    EXPECT_EQ(0, std::memcmp(buf, r.nullBytes.data(), r.nullBytes.size())) << fieldtypeName(r.t);
  }
}

// A value without storage (a list marker, reached by a corrupt module's
// assignment) stops with an internal error instead of writing through null.
TEST(Field, InitNullOfAValueWithoutStorageStops) {
  FieldType marker{};
  marker.ftType = T_List;
  marker.ftSize = 3;
  Field f{nullptr, &marker};
  EXPECT_DEATH(field_init_null(&f), "value without storage");
}

TEST(Field, DecimalAndDatetimePreparedNull) {
  alignas(8) unsigned char buf[32] = {};
  Field d{buf, &FT_dec_t};
  // Unlike the scalars above, a decimal comes out of preparation already NULL, and the call
  // returns 1 instead of 0.
  EXPECT_EQ(field_init_zero(&d), 1);
  EXPECT_EQ(field_is_null(&d), 1);
  dec_t* v = reinterpret_cast<dec_t*>(buf);
  v->pos = 0;
  v->ndgts = 0;
  EXPECT_EQ(field_is_null(&d), 1) << "pos 0 with no digits is NULL";
  // There are still no digits, so it is pos that separates the number zero from NULL.
  v->pos = 1;
  v->exp = -64;
  EXPECT_EQ(field_is_null(&d), 0) << "zero is not NULL";

  unsigned char dt[32] = {};
  Field t{dt, &FT_Datetime};
  EXPECT_EQ(field_init_zero(&t), 1);
  uint16_t q;
  std::memcpy(&q, dt, 2);
  // Preparation writes the qualifier into the first two bytes of the value. 0x110D is the one
  // named DATETIME YEAR TO FRACTION in the table of names further down.
  EXPECT_EQ(q, 0x110D);
  EXPECT_EQ(field_is_null(&t), 1);
}

TEST(Field, TinyintHasNoNull) {
  unsigned char b = 5;
  Field f{&b, &FT_tinyint};
  // There is no spare bit pattern for NULL in this type, so setting NULL stores 0, which then
  // reads as an ordinary value.
  field_init_null(&f);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(field_is_null(&f), 0);
}

TEST(Field, FloatAnyNanIsNull) {
  // This NaN has other bits than the all-ones pattern that field_init_null writes, so the test for
  // NULL must accept a NaN as such and not compare bytes.
  float x = std::nanf("1");
  Field f{&x, &FT_float};
  EXPECT_EQ(field_is_null(&f), 1);
  // One above the NULL value -32768, so it must count as an ordinary number.
  int16_t s = -32767;
  Field g{&s, &FT_short};
  EXPECT_EQ(field_is_null(&g), 0);
}

TEST(Field, StringNullForms) {
  MyString* s = nullptr;
  // The field points at the variable s and not at a string, so it sees each assignment below
  // without being set up again.
  Field f{&s, &FT_String};
  EXPECT_EQ(field_is_null(&f), 1);
  s_ass(&s, mystr_createQbxNull());
  EXPECT_EQ(field_is_null(&f), 1);
  s_ass(&s, mystr_create("ab"));
  EXPECT_EQ(field_is_null(&f), 0);
  // Leaves the variable null, so the test has no string to release at its end.
  field_init_null(&f);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(field_is_null(&f), 1);
}

TEST(Field, CharNullAndRecordMembers) {
  // RECORD {weak slot; a INTEGER; b CHAR(3)}
  FieldType ch{T_Char, 4, 0, nullptr, nullptr, nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  // Offsets are in bytes from the start of the record. The slot takes 0 to 7, a takes 8 to 11, and
  // b takes 12 to 15, three characters and a terminator, which makes the record size 16.
  FieldMember members[] = {{8, &FT_int, (char*)"a"}, {12, &ch, (char*)"b"}};
  FieldType rec{T_Struct, 16, 2, nullptr, members, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  alignas(8) unsigned char buf[16] = {};
  Field r{buf, &rec};
  EXPECT_EQ(field_init_zero(&r), 1);
  // Fills b, terminator included, so that the check for a zero first byte shows it was cleared and
  // not just left at zero.
  std::memcpy(buf + 12, "xyz", 4);
  // Setting a record NULL sets its members NULL one by one, each in the form its own type uses.
  field_init_null(&r);
  int32_t a;
  std::memcpy(&a, buf + 8, 4);
  EXPECT_EQ(a, INT32_MIN);
  EXPECT_EQ(buf[12], 0);
  EXPECT_EQ(field_is_null(&r), 0) << "a RECORD is never NULL";
  field_auto_free(&r);
}

TEST(FieldTypeName, Names) {
  qbxtest::MbSwitches bytes(1, false);  // CHAR and VARCHAR sizes count bytes
  // For decimals the high byte of dim is the precision and the low byte the scale, with FF for no
  // scale: 0x0A02 is 10 and 2. Defaults are left out of the name, so 0x10FF is plain DECIMAL and
  // MONEY drops a scale of 2. In 0xB4A, B is the digit total, 5 for days plus 2 each for hours,
  // minutes and seconds.
  struct {
    uint32_t code;
    int32_t size, dim;
    const char* name;
  } rows[] = {
      {T_decimal, 22, 0x0A02, "DECIMAL(10,2)"}, {T_decimal, 22, 0x0AFF, "DECIMAL(10)"},
      {T_decimal, 22, 0x10FF, "DECIMAL"},       {T_decimal, 22, 0, "DECIMAL(16,2)"},
      {T_money, 22, 0x1002, "MONEY"},           {T_money, 22, 0x0A02, "MONEY(10)"},
      {T_money, 22, 0x0A03, "MONEY(10,3)"},     {T_Datetime, 24, 0x110D, "DATETIME YEAR TO FRACTION"},
      {T_Interval, 24, 0xB4A, "INTERVAL DAY(5) TO SECOND"}, {T_Interval, 24, 0x66A, "INTERVAL HOUR TO SECOND"},
      {T_Interval, 24, 0x602, "INTERVAL YEAR TO MONTH"},   {T_Char, 1, 0, "CHAR"},
      {T_Varchar, 11, 0, "VARCHAR(10)"},        {T_int, 4, 0, "INTEGER"},
      {40, 0, 0, "** unknown **"},
  };
  for (auto& r : rows) {
    FieldType t{};
    t.ftType = r.code;
    t.ftSize = r.size;
    t.ftDim = r.dim;
    EXPECT_STREQ(fieldtypeName(&t), r.name);
  }
}

TEST(FieldTypeName, ContainersAndRecordLike) {
  FieldType da{};
  da.ftType = T_DArray;
  da.ftElementType = &FT_int;
  EXPECT_STREQ(fieldtypeName(&da), "DYNAMIC ARRAY OF INTEGER");
  FieldType dda{};
  dda.ftType = T_DArray;
  dda.ftElementType = &da;
  // Nested dynamic arrays are folded into one name with the number of levels, and the element type
  // is taken from the innermost one.
  EXPECT_STREQ(fieldtypeName(&dda), "DYNAMIC ARRAY WITH DIMENSION 2 OF INTEGER");
  FieldType sa{};
  sa.ftType = T_Array;
  sa.ftDim = 3;
  FieldType inner{};
  inner.ftType = T_Array;
  inner.ftDim = 4;
  inner.ftElementType = &FT_String;
  // The outer size comes first in the name, so 3 elements of 4 each give [3,4].
  sa.ftElementType = &inner;
  EXPECT_STREQ(fieldtypeName(&sa), "ARRAY[3,4] OF STRING");
  FieldType dict{};
  dict.ftType = T_Dictionary;
  dict.ftElementType = &FT_String;
  EXPECT_STREQ(fieldtypeName(&dict), "DICTIONARY OF STRING");
  FieldType rec{};
  rec.ftType = T_Struct;
  // The short name ignores this text. The extended one drops the prefix and turns the dot between
  // database and table into a colon.
  rec.name = (char*)"like:stores.customer";
  EXPECT_STREQ(fieldtypeName(&rec), "RECORD");
  EXPECT_STREQ(fieldtypeNameX(&rec), "RECORD LIKE stores:customer.*");
  // This is the Java runtime's own spelling for an array of String; the name turns its slashes
  // into dots.
  MyClass jc{"[Ljava/lang/String;", nullptr, nullptr, 0};
  FieldType obj{};
  obj.ftType = T_ObjectP;
  obj.ftClass = &jc;
  EXPECT_STREQ(fieldtypeName(&obj), "ARRAY [] OF java.lang.String");
  Field f{nullptr, &obj};
  EXPECT_STREQ(field_type_name(&f), "object");
}

TEST(FieldTypeByName, ParsesQualifiers) {
  qbxtest::MbSwitches bytes(1, false);
  // These rows show what is filled in when a qualifier is missing. DECIMAL gets precision 16 and
  // no scale, while MONEY gets 16 and 2. An interval qualifier that cannot be read falls back to
  // DAY(5) TO SECOND. Character sizes include a terminator, so VARCHAR(20) takes 21 bytes.
  struct {
    const char* text;
    uint32_t code;
    int32_t size, dim;
  } rows[] = {
      {"DECIMAL(10,2)", T_decimal, 22, 0x0A02},
      {"DECIMAL", T_decimal, 22, 0x10FF},
      {"DECIMAL(5)", T_decimal, 22, 0x05FF},
      {"MONEY", T_money, 22, 0x1002},
      {"MONEY(8)", T_money, 22, 0x0802},
      {"DATETIME HOUR TO MINUTE", T_Datetime, 24, 0x468},
      {"DATETIME YEAR TO FRACTION", T_Datetime, 24, 0x110D},
      {"DATETIME", T_Datetime, 24, 0xE0A},
      {"INTERVAL HOUR TO SECOND", T_Interval, 24, 0x66A},
      {"INTERVAL DAY(5) TO SECOND", T_Interval, 24, 0xB4A},
      {"INTERVAL FRACTION TO FRACTION(5)", T_Interval, 24, 0x5DF},
      {"INTERVAL YEAR TO MONTH", T_Interval, 24, 0x602},
      {"INTERVAL bogus", T_Interval, 24, 0xB4A},
      {"CHAR", T_Char, 1 + 1, 0},
      {"VARCHAR(20)", T_Varchar, 20 * 1 + 1, 0},
      {"INTEGER", T_int, 4, 0},
      {"BIGINT", T_bigint, 8, 0},
  };
  for (auto& r : rows) {
    FieldType* t = fieldtypeByName(r.text);
    ASSERT_NE(t, nullptr) << r.text;
    EXPECT_EQ(t->ftType, r.code) << r.text;
    EXPECT_EQ(t->ftSize, r.size) << r.text;
    EXPECT_EQ(t->ftDim, r.dim) << r.text;
  }
  // Names are matched by case, so integer is refused where INTEGER is known. A record or array
  // cannot be built from its bare name, and the answer is null instead of a default type.
  for (const char* bad : {"RECORD", "ARRAY", "integer", "", "UNUSED", "NOSUCH"}) EXPECT_EQ(fieldtypeByName(bad), nullptr) << bad;
}

TEST(FieldTypeByName, RoundTripsThroughNames) {
  // These texts are already in the spelling that fieldtypeName prints, so parsing and naming must
  // give back the same string.
  for (const char* text : {"DECIMAL(10,2)", "DECIMAL", "MONEY(10,3)", "DATETIME HOUR TO MINUTE", "INTERVAL DAY(5) TO SECOND",
                           "INTERVAL HOUR TO SECOND", "SMALLFLOAT", "BOOLEAN", "DATE"}) {
    FieldType* t = fieldtypeByName(text);
    ASSERT_NE(t, nullptr) << text;
    EXPECT_STREQ(fieldtypeName(t), text);
  }
}

TEST(Field, InfinityTests) {
  EXPECT_EQ(myisinff(INFINITY), 1);
  // Both signs give 1; the sign of the infinity is not reported.
  EXPECT_EQ(myisinff(-INFINITY), 1);
  // Close to the largest finite float, so a large value must not be mistaken for infinity.
  EXPECT_EQ(myisinff(3.0e38f), 0);
  EXPECT_EQ(myisinfd(-INFINITY), 1);
  EXPECT_EQ(myisinfd(1e308), 0);
}

}  // namespace
