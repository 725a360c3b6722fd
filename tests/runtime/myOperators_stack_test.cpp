// Stack-level operators and assignment: substrings and their bounds, CLIPPED, SPACES, COLUMN,
// FOR steps at the limits of their types, record expansion, and the assignment rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "myAssign.h"
#include "myOperators.h"
#include "myString.h"
#include "opSupport.h"
#include "recorders.h"
#include "mbSwitches.h"

using namespace optest;

namespace {

// Drives the stack operators the way running code would: operands are pushed by reference, the
// operator replaces them with its result, and the test reads the top entry before popping it.
// SetUp empties the stack and routes raised exceptions to a recorder, whose list the tests read
// through raised(). TearDown requires depth 0, so a test must pop each result an operator leaves,
// and a missing pop shows up there. The assignment tests mostly bypass the stack and check the
// returned status together with the bytes left in the target.
class StackOps : public ::testing::Test {
 protected:
  // The character set of a process where the library has not started (a
  // test run alone): a single-byte set, whatever an earlier test started.
  qbxtest::MbSwitches singleByte_{0, false};
  void SetUp() override {
    mymb_cmax = 0;
    myStack_init();
    qbxtest::installExceptionRecorder();
  }
  void TearDown() override {
    EXPECT_EQ(mystack_depth(), 0);
    qbxtest::uninstallRecorders();
  }
  static std::vector<qbxtest::RaisedException>& raised() { return qbxtest::raisedExceptions(); }
  // Copies up to the terminating NUL, so the string outlives a later pop, but the top entry must
  // hold character data when this is called.
  static std::string topText() { return std::string(static_cast<const char*>(mystack_top->field->data)); }
};

TEST_F(StackOps, SubstringValuesAndBounds) {
  Var s = CH("abc", 10);
  struct Case {
    int i, j;
    const char* text;
    // The status expected with exception class 32, or 0 when the bounds are accepted.
    int fatal;
  } cases[] = {{2, 3, "bc", 0}, {3, 2, "", 0}, {1, 10, "abc       ", 0}, {0, 1, "a", -1332}, {1, 11, "a", -1332},
               {11, 11, "a", -1332}};
  for (auto& c : cases) {
    // Each case must count only its own exception, since the size is compared with exactly 1.
    raised().clear();
    qbx_pushRef(&s.f);
    Var i = I(c.i), j = I(c.j);
    qbx_pushRef(&i.f);
    qbx_pushRef(&j.f);
    rts_OpSubStr2();
    EXPECT_EQ(topCode(), (uint32_t)T_Char);
    // Positions count from 1 and include both ends, so 2,3 of "abc" is "bc" and 1,10 includes the
    // seven padding blanks. Reversed bounds such as 3,2 give an empty text without an exception.
    // Positions outside 1 to 10 raise, yet still leave the first character as a result that has to
    // be popped.
    EXPECT_EQ(topText(), c.text) << c.i << "," << c.j;
    qbx_pop();
    if (c.fatal) {
      ASSERT_EQ(raised().size(), 1u);
      EXPECT_EQ(raised()[0].exceptionClass, 32);
      EXPECT_EQ(raised()[0].status, c.fatal);
    } else {
      EXPECT_TRUE(raised().empty());
    }
  }
  qbx_pushRef(&s.f);
  Var two = I(2);
  qbx_pushRef(&two.f);
  // The one-position form takes two operands and yields a single character: position 2 of "abc" is
  // "b".
  rts_OpSubStr1();
  EXPECT_EQ(topText(), "b");
  qbx_pop();
  Var d = DA(3);
  qbx_pushRef(&d.f);
  qbx_pushRef(&two.f);
  rts_OpSubStr1();
  EXPECT_EQ(raised().back().status, -1260) << "only CHAR and VARCHAR have substrings";
  qbx_pop();
}

TEST_F(StackOps, SubstringTargetAssignsInPlace) {
  Var s = CH("abcde", 5);
  qbx_pushRef(&s.f);
  Var i = I(2), j = I(3);
  qbx_pushRef(&i.f);
  qbx_pushRef(&j.f);
  // The left-hand form leaves a T_sChar entry that refers to the bytes of s instead of a copy,
  // which is why the assignment below is visible in s.
  rts_OpSubStr2Left();
  EXPECT_EQ(topCode(), (uint32_t)T_sChar);
  Var text = CH("xyz", 3, T_Varchar);
  qbx_pushRef(&text.f);
  // The window covers positions 2 to 3, so only "xy" of "xyz" is stored and "abcde" becomes
  // "axyde"; the characters outside the window must survive. The assignment consumes both target
  // and source, so no pop follows.
  EXPECT_EQ(op_AssR(), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(s.data), "axyde");
}

TEST_F(StackOps, ClippedSpacesAndColumn) {
  Var c = CH("abc", 10);
  qbx_pushRef(&c.f);
  rts_Op1Clipp();
  ASSERT_EQ(topCode(), (uint32_t)T_String);
  EXPECT_STREQ(topValue<MyString*>()->chars, "abc");
  qbx_pop();
  Var d = DA(5);
  qbx_pushRef(&d.f);
  rts_Op1Clipp();
  EXPECT_EQ(topCode(), (uint32_t)T_Date) << "CLIPPED leaves other types alone";
  qbx_pop();
  // INT32_MIN is the INTEGER NULL. It and a negative count both give no blanks, and either a null
  // string pointer or one of length 0 is accepted.
  for (Var n : {I(-3), I(INT32_MIN)}) {
    qbx_pushRef(&n.f);
    rts_Op1Spaces();
    MyString* s = topValue<MyString*>();
    EXPECT_TRUE(s == nullptr || s->len == 0);
    qbx_pop();
  }
  Var three = I(3);
  qbx_pushRef(&three.f);
  rts_Op1Spaces();
  EXPECT_STREQ(topValue<MyString*>()->chars, "   ");
  qbx_pop();
  Var ten = I(10);
  qbx_pushRef(&ten.f);
  // COLUMN keeps the number and changes only its type, so no blanks are produced at this point.
  rts_Op1Column();
  EXPECT_EQ(topCode(), (uint32_t)T_Column);
  EXPECT_EQ(topValue<int32_t>(), 10);
  qbx_pop();
}

// One FOR step: pushes the variable, the step when given and the limit.
int forStep(Var& v, const Var* step, Var limit) {
  qbx_pushRef(&v.f);
  // The stack holds references, so the step copy and the by-value limit must live until the
  // operator has run.
  Var st = step ? *step : I(0);
  if (step) qbx_pushRef(&st.f);
  qbx_pushRef(&limit.f);
  // 7 is neither of the carry values 0 (go on) and 1 (loop ended), so getting 7 back proves the
  // operator did not write the carry.
  rtsCarry = 7;
  if (step)
    rts_OpForStep();
  else
    rts_OpFor();
  return rtsCarry;
}

TEST_F(StackOps, ForStepsAtTheLimitsOfTheirTypes) {
  Var s = S(32766);
  // 32766 + 1 equals the limit, so the loop goes on. The next step would need 32768, which
  // SMALLINT cannot hold, and raises instead of ending the loop.
  EXPECT_EQ(forStep(s, nullptr, I(32767)), 0);
  int16_t sv;
  std::memcpy(&sv, s.data, 2);
  EXPECT_EQ(sv, 32767);
  EXPECT_EQ(forStep(s, nullptr, I(32767)), 7) << "the carry is left alone";
  ASSERT_EQ(raised().size(), 1u);
  EXPECT_EQ(raised()[0].exceptionClass, 4);
  EXPECT_EQ(raised()[0].status, -1214);

  Var t = TI(127);
  forStep(t, nullptr, I(127));
  EXPECT_EQ(raised().back().status, -8097);

  // INTEGER and BIGINT at their upper limit end the loop instead of wrapping into NULL.
  Var i = I(2147483646);
  // The first step reaches the limit exactly and continues. The second sets the carry and leaves
  // the variable at 2147483647, as the copied bytes confirm.
  EXPECT_EQ(forStep(i, nullptr, I(2147483647)), 0);
  EXPECT_EQ(forStep(i, nullptr, I(2147483647)), 1);
  int32_t iv;
  std::memcpy(&iv, i.data, 4);
  EXPECT_EQ(iv, 2147483647);
  Var b = BI(INT64_MAX);
  EXPECT_EQ(forStep(b, nullptr, BI(INT64_MAX)), 1);
  int64_t bv;
  std::memcpy(&bv, b.data, 8);
  EXPECT_EQ(bv, INT64_MAX);

  Var k = I(3), zero = I(0), minus = I(-2);
  // The three calls share k: 3 + 0 stays 3, then 3 - 2 = 1 is still at or above the limit 0, then
  // 1 - 2 = -1 is below it. A negative step thus ends the loop on the low side.
  EXPECT_EQ(forStep(k, &zero, I(10)), 0) << "STEP 0 never ends by the limit";
  EXPECT_EQ(forStep(k, &minus, I(0)), 0);
  EXPECT_EQ(forStep(k, &minus, I(0)), 1);
  Var big = I(2147483000), step = I(1000);
  EXPECT_EQ(forStep(big, &step, I(2147483647)), 1) << "a step past the range ends the loop";
  Var s2 = S(32000), s2step = I(1000);
  // 32000 + 1000 = 33000 does not fit SMALLINT, so a given step raises just as the implied step of
  // 1 does.
  forStep(s2, &s2step, I(32767));
  EXPECT_EQ(raised().back().status, -1214);
}

// RECORD {weak slot; a INTEGER; b RECORD {c INTEGER; d INTEGER}; e INTEGER}
struct Nested {
  // Member offsets are relative to their own record: c and d are at 0 and 4 here, which become
  // bytes 12 and 16 of the outer data because b starts at 12.
  FieldMember inner[2] = {{0, &FT_int, (char*)"c"}, {4, &FT_int, (char*)"d"}};
  FieldType innerType{};
  FieldMember outer[3] = {{8, &FT_int, (char*)"a"}, {12, &innerType, (char*)"b"}, {20, &FT_int, (char*)"e"}};
  FieldType type{};
  alignas(8) unsigned char data[24] = {};
  Field f{};
  Nested() {
    innerType.ftType = T_Struct;
    innerType.ftSize = 8;
    innerType.ftDim = 2;
    // The type descriptors and f point into this same object, so a copied Nested would still refer
    // to the original's arrays and data.
    innerType.ftMemberList = inner;
    type.ftType = T_Struct;
    type.ftSize = 24;
    type.ftDim = 3;
    type.ftMemberList = outer;
    // Stores 1 to 4 at offsets 8, 12, 16 and 20, giving a=1, b.c=2, b.d=3 and e=4.
    for (int i = 0; i < 4; i++) {
      int32_t v = i + 1;
      std::memcpy(data + 8 + 4 * i, &v, 4);
    }
    f = {data, &type};
  }
};

TEST_F(StackOps, RecordExpansionFlattensNestedRecords) {
  Nested r;
  qbx_pushRef(&r.f);
  op_recExpand();
  ASSERT_EQ(mystack_depth(), 4);
  // Members are pushed in record order, so the last one, e=4, is on top and the values come off
  // from 4 down to 1.
  for (int want = 4; want >= 1; want--) {
    EXPECT_EQ(topValue<int32_t>(), want);
    qbx_pop();
  }
  qbx_pushRef(&r.f);
  // Member numbers start at 0 here: 1 is the nested record b, and 2 below is e.
  op_recThru(1, 1);
  EXPECT_EQ(mystack_depth(), 2) << "a nested record in the range pushes all its members";
  qbx_pop();
  qbx_pop();
  qbx_pushRef(&r.f);
  op_recMember(2);
  EXPECT_EQ(topValue<int32_t>(), 4);
  qbx_pop();
}

// ---- Assignment ---------------------------------------------------------------------------

TEST_F(StackOps, AssignmentOfNullAndSameTypes) {
  Var target = I(5), src = I(9), nullShort = S(QBX_NULL_SHORT);
  EXPECT_EQ(field_assign_field(&target.f, &src.f), 0);
  int32_t v;
  std::memcpy(&v, target.data, 4);
  EXPECT_EQ(v, 9);
  EXPECT_EQ(field_assign_field(&target.f, &nullShort.f), 0);
  std::memcpy(&v, target.data, 4);
  EXPECT_EQ(v, QBX_NULL_INT) << "a SMALLINT NULL gives the INTEGER NULL, not -32768";
}

TEST_F(StackOps, RecordShapesAndFatalPairs) {
  FieldMember m3[3] = {{8, &FT_int, (char*)"a"}, {12, &FT_int, (char*)"b"}, {16, &FT_int, (char*)"c"}};
  FieldType t3{};
  t3.ftType = T_Struct;
  t3.ftSize = 20;
  t3.ftDim = 3;
  t3.ftMemberList = m3;
  // Both types share one member list. A dimension of 2 leaves c out, and the size drops to 8 + 2 *
  // 4 = 16.
  FieldType t2 = t3;
  t2.ftDim = 2;
  t2.ftSize = 16;
  alignas(8) unsigned char d3[24] = {}, d2[24] = {};
  int32_t x = 7, y = 8;
  std::memcpy(d2 + 8, &x, 4);
  std::memcpy(d2 + 12, &y, 4);
  Field r3{d3, &t3}, r2{d2, &t2};
  EXPECT_EQ(field_assign_field(&r3, &r2), -1260) << "two members assigned, then the shape error";
  int32_t got;
  std::memcpy(&got, d3 + 12, 4);
  EXPECT_EQ(got, 8);
  // The mismatch is an error in this direction too, with the larger record as the source.
  EXPECT_EQ(field_assign_field(&r2, &r3), -1260);
  EXPECT_TRUE(raised().empty()) << "shape errors are returned, not raised";

  // Unlike a shape mismatch, a function target is both raised and returned.
  Var fn = ofType(T_Function, sizeof(void*)), i = I(1);
  EXPECT_EQ(field_assign_field(&fn.f, &i.f), -1260);
  ASSERT_EQ(raised().size(), 1u);
  EXPECT_EQ(raised()[0].exceptionClass, 32);
  Var col = ofType(T_Column, 4);
  EXPECT_EQ(field_assign_field(&col.f, &i.f), -1260);
}

// A subscript of, or an array store into, a value that is not a Java array
// (code the compiler does not write, reached by a corrupt module) stops
// with an internal error.
TEST_F(StackOps, SubscriptOfAPlainObjectIsAnInternalError) {
  // The death test body runs in a child process, so the operands pushed there do not count against
  // the depth check in TearDown.
  Var obj = ofType(T_ObjectP, sizeof(void*));
  EXPECT_DEATH(
      {
        qbx_pushRef(&obj.f);
        qbx_pushInt(1);
        op_arrSub();
      },
      "not a Java array");
  // The array store operator on an INTEGER.
  Var n = I(3);
  EXPECT_DEATH(
      {
        qbx_pushRef(&n.f);
        qbx_pushInt(1);
        qbx_pushInt(7);
        rts_OpAload();
      },
      "not a Java array");
}

// The target is written in place within its row, so the checks after the loop can read what each
// assignment left behind.
struct AssignCase {
  const char* what;
  Var target;
  Var source;
  int status;
};

TEST_F(StackOps, AssignmentConversionsAndTheirErrors) {
  AssignCase cases[] = {
      {"INTEGER 40000 to SMALLINT", S(0), I(40000), -1214},
      {"INTEGER 32767 to SMALLINT", S(0), I(32767), 0},
      {"FLOAT 2147483647.5 to INTEGER", I(0), FL(2147483647.5), 0},
      {"FLOAT 2147483648.0 to INTEGER", I(0), FL(2147483648.0), -1215},
      {"FLOAT 1e39 to SMALLFLOAT", SF(0), FL(1e39), -1222},
      {"FLOAT 127.5 to TINYINT", TI(0), FL(127.5), -8097},
      {"INTEGER 2958465 to DATE", DA(0), I(2958465), -1210},
      {"INTEGER 2958464 to DATE", DA(0), I(2958464), 0},
      {"INTEGER 12345 to CHAR(3)", CH("", 3), I(12345), -1207},
  };
  // Rows are taken by reference to keep those results. The checks below address rows by index, so
  // inserting or reordering cases means updating the indexes.
  for (auto& c : cases) {
    EXPECT_EQ(field_assign_field(&c.target.f, &c.source.f), c.status) << c.what;
  }
  int16_t low;
  std::memcpy(&low, cases[0].target.data, 2);
  // 40000 - 65536 = -25536: the SMALLINT overflow reports an error but still stores a value,
  // whereas the failing INTEGER, SMALLFLOAT and DATE targets checked below become NULL.
  EXPECT_EQ(low, (int16_t)(40000 - 65536)) << "the low 16 bits stay";
  int32_t i;
  std::memcpy(&i, cases[2].target.data, 4);
  // The fraction of 2147483647.5 is cut off before the range counts, so the value still fits.
  EXPECT_EQ(i, 2147483647);
  std::memcpy(&i, cases[3].target.data, 4);
  EXPECT_EQ(i, QBX_NULL_INT);
  EXPECT_EQ(field_is_null(&cases[4].target.f), 1);
  EXPECT_EQ(field_is_null(&cases[6].target.f), 1);
  // Five digits do not fit three characters, and the target is filled with asterisks instead of a
  // shortened number.
  EXPECT_STREQ(reinterpret_cast<char*>(cases[8].target.data), "***");
  // A number that fits is stored from the left and padded with blanks to the declared length.
  Var ch = CH("", 5), seven = I(7);
  EXPECT_EQ(field_assign_field(&ch.f, &seven.f), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(ch.data), "7    ");
}

}  // namespace
