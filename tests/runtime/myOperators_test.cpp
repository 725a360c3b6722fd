// Operators: the operator table, arithmetic over every pair of operand kinds with promotion and
// overflow to DECIMAL, the raised exception classes, comparisons, three-valued logic, CASE, NVL.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "myOperators.h"
#include "opSupport.h"
#include "recorders.h"

using namespace optest;

namespace {

// Checks operators by pushing two or one operand references, running the operator and examining
// the type and value it leaves on the stack. The fixture resets the stack and records raised
// exceptions, so a test can tell a NULL result from a reported error. Comparisons are tested both
// directly through field_compare, which has a separate answer for unknown, and through the
// operators, which turn that answer into a SMALLINT NULL. The short-circuit, NVL and CASE helpers
// also report through rtsCarry, which is read right after the call. Results must be popped before
// a test ends, because TearDown requires an empty stack.
class Operators : public ::testing::Test {
 protected:
  void SetUp() override {
    myStack_init();
    qbxtest::installExceptionRecorder();
  }
  void TearDown() override {
    EXPECT_EQ(mystack_depth(), 0) << "every operator leaves exactly its result";
    qbxtest::uninstallRecorders();
  }
  // The left operand goes on first and the right one ends on top; subtraction, division and
  // ordering depend on this. Only references are pushed, so both operands must outlive the call.
  static void binary(void (*op)(void), Var& l, Var& r) {
    qbx_pushRef(&l.f);
    qbx_pushRef(&r.f);
    op();
  }
  static std::vector<qbxtest::RaisedException>& raised() { return qbxtest::raisedExceptions(); }
};

TEST_F(Operators, TablePositionsAreThePcodeInterface) {
  // The index in this list is what the test pins down: moving or inserting an entry shifts the
  // positions after it and fails here.
  const char* names[RTS_OPERATOR_COUNT] = {
      "rts_Op1Clipp",   "rts_Op1Column",  "rts_Op1IsNotNull", "rts_Op1IsNull",  "rts_Op1Not",     "rts_Op1Spaces",
      "rts_Op1UMi",     "rts_Op2And",     "rts_Op2Di",        "rts_Op2Eq",      "rts_Op2Ge",      "rts_Op2Gt",
      "rts_Op2IntDi",   "rts_Op2IntMi",   "rts_Op2IntMu",     "rts_Op2IntPl",   "rts_Op2Le",      "rts_Op2Lt",
      "rts_Op2Mi",      "rts_Op2Mo",      "rts_Op2Mu",        "rts_Op2Ne",      "rts_Op2Or",      "rts_Op2Pl",
      "rts_Op2Po",      "rts_Op2Test",    "rts_OpFor",        "rts_OpForStep",  "rts_OpPop",      "rts_OpSubStr1",
      "rts_OpSubStr1Left", "rts_OpSubStr2", "rts_OpSubStr2Left", "rts_OpAload",  "rts_Op1And",     "rts_Op1Or",
      "rts_Op1NVL"};
  for (int i = 0; i < RTS_OPERATOR_COUNT; i++) {
    const RtsOperator& e = rts_operatorTable[i];
    EXPECT_STREQ(e.name, names[i]) << i;
    // Names starting with rts_Op1 take one operand, as does rts_OpPop at 28. The others take two,
    // except the four corrected on the next line: rts_OpForStep, rts_OpSubStr2, rts_OpSubStr2Left
    // and rts_OpAload take three.
    int expected = std::strncmp(names[i], "rts_Op1", 7) == 0 || i == 28 ? 1 : 2;
    if (i == 27 || i == 31 || i == 32 || i == 33) expected = 3;
    EXPECT_EQ(e.operands, expected) << names[i];
    EXPECT_NE(e.fn, nullptr);
  }
  // The loop only proves that a function is present, so two entries are also tied to the function
  // their name promises.
  EXPECT_EQ(rts_operatorTable[23].fn, &rts_Op2Pl);
  EXPECT_EQ(rts_operatorTable[9].fn, &rts_Op2Eq);
}

// ---- Arithmetic: the listed vectors --------------------------------------------------

TEST_F(Operators, SmallIntegerArithmeticStaysInteger) {
  // No conversion is involved for SMALLINT and INTEGER pairs that fit.
  Var a = S(32767), b = S(32767);
  // 32767 * 32767 = 1073676289 still fits 32 bits, so two SMALLINT operands give an INTEGER and no
  // DECIMAL.
  binary(rts_Op2Mu, a, b);
  EXPECT_EQ(topCode(), (uint32_t)T_int);
  EXPECT_EQ(topValue<int32_t>(), 1073676289);
  qbx_pop();
  Var c = I(-40000), d = S(3);
  binary(rts_Op2Pl, c, d);
  EXPECT_EQ(topCode(), (uint32_t)T_int);
  EXPECT_EQ(topValue<int32_t>(), -39997);
  qbx_pop();
  // Swapping the operands gives 3 - (-40000) = 40003, which would come out negative if the
  // operator took them in the wrong order.
  binary(rts_Op2Mi, d, c);
  EXPECT_EQ(topValue<int32_t>(), 40003);
  qbx_pop();
  EXPECT_TRUE(raised().empty());
}

TEST_F(Operators, NullOperandGivesSmallintNull) {
  // INT32_MIN is the INTEGER NULL. The result is NULL of type SMALLINT even though both operands
  // are INTEGER, so code reading it must look at the type first.
  Var n = I(INT32_MIN), one = I(1);
  for (auto op : {rts_Op2Pl, rts_Op2Mi, rts_Op2Mu, rts_Op2Di, rts_Op2Mo, rts_Op2Po}) {
    binary(op, n, one);
    EXPECT_EQ(topCode(), (uint32_t)T_short);
    EXPECT_EQ(popShort(), QBX_NULL_SHORT);
  }
  qbx_pushRef(&n.f);
  rts_Op1UMi();
  EXPECT_EQ(popShort(), QBX_NULL_SHORT);
}

struct OverflowCase {
  void (*op)(void);
  Var l, r;
  // The exact result, or 0 when it lies outside the 64-bit range and only its size can be checked.
  int64_t exact;
};

TEST_F(Operators, IntegerOverflowBecomesExactDecimal) {
  // This is 2 to the power 62, so big + big is one more than INT64_MAX, and -big * 2 + 1 is
  // -INT64_MAX, computed without overflowing here.
  const int64_t big = 4611686018427387904LL;  // above 4611686018427387903
  // The second row gives -2147483648, which has a 32-bit pattern, but that pattern is the INTEGER
  // NULL, so the result has to move to DECIMAL like a true overflow. The last row shows that a
  // TINYINT operand follows the same rule: 127 + 2147483647 = 2147483774.
  OverflowCase cases[] = {
      {rts_Op2Pl, I(2147483647), I(1), 2147483648LL},
      {rts_Op2Mi, I(-2147483647), I(1), -2147483648LL},
      {rts_Op2Mu, I(65536), I(32768), 2147483648LL},
      {rts_Op2Mu, I(-2147483647), I(-2147483647), 4611686014132420609LL},
      {rts_Op2Pl, BI(big), BI(big), 0},  // exact sum checked below
      {rts_Op2Mi, BI(-big * 2 + 1), BI(big), 0},
      {rts_Op2Mu, BI(big), BI(4), 0},
      {rts_Op2Pl, TI(127), I(2147483647), 2147483774LL},
  };
  for (auto& c : cases) {
    binary(c.op, c.l, c.r);
    ASSERT_EQ(topCode(), (uint32_t)T_decimal);
    // The value is copied out before the pop, because the comparisons below run after the entry is
    // gone.
    dec_t got = topValue<dec_t>();
    qbx_pop();
    if (c.exact) {
      dec_t want = decOf(c.exact);
      EXPECT_EQ(pdeccmp(&got, &want), 0) << c.exact;
    } else {
      EXPECT_FALSE(pdecisnull(&got));
      // Without an exact 64-bit value to compare with, the test asks for a non-NULL DECIMAL beyond
      // either end of the range; a wrapped sum would fall inside it.
      dec_t limit = decOf(INT64_MAX);
      dec_t low = decOf(-INT64_MAX);
      EXPECT_TRUE(pdeccmp(&got, &limit) > 0 || pdeccmp(&got, &low) < 0);
    }
  }
  EXPECT_TRUE(raised().empty());
}

TEST_F(Operators, DivisionModAndPower) {
  Var seven = I(7), two = I(2), zero = I(0);
  // Dividing two INTEGER values gives a DECIMAL with its fraction kept, not a whole quotient.
  binary(rts_Op2Di, seven, two);
  ASSERT_EQ(topCode(), (uint32_t)T_decimal);
  dec_t q = topValue<dec_t>();
  qbx_pop();
  dec_t seventy = decOf(35), ten = decOf(10), want;
  // The expected 3.5 is built as 35 / 10 from whole numbers.
  pdecdiv(&seventy, &ten, &want);
  EXPECT_EQ(pdeccmp(&q, &want), 0) << "7 / 2 is the DECIMAL 3.5";

  // Division by zero raises, but still leaves a DECIMAL 0 on the stack, so the entry must be
  // popped as after a normal result.
  binary(rts_Op2Di, seven, zero);
  ASSERT_EQ(raised().size(), 1u);
  EXPECT_EQ(raised()[0].exceptionClass, 16);
  EXPECT_EQ(raised()[0].status, -1202);
  dec_t z = topValue<dec_t>();
  EXPECT_TRUE(pdeciszero(&z));
  qbx_pop();

  raised().clear();
  // MOD by zero raises the same status as division, yet its result is the INTEGER NULL and not 0.
  // The BIGINT pair below also gives the 32-bit NULL.
  binary(rts_Op2Mo, seven, zero);
  EXPECT_EQ(topCode(), (uint32_t)T_int);
  EXPECT_EQ(topValue<int32_t>(), QBX_NULL_INT);
  qbx_pop();
  Var b7 = BI(7), b0 = BI(0);
  binary(rts_Op2Mo, b7, b0);
  EXPECT_EQ(topValue<int32_t>(), QBX_NULL_INT);
  qbx_pop();
  ASSERT_EQ(raised().size(), 2u);
  EXPECT_EQ(raised()[1].status, -1202);

  Var m = I(-7), three = I(3);
  // -7 = -2 * 3 - 1, so the remainder is -1; a modulus that takes the divisor's sign would give 2.
  binary(rts_Op2Mo, m, three);
  EXPECT_EQ(topValue<int32_t>(), -1) << "the remainder takes the left operand's sign";
  qbx_pop();

  Var ten2 = I(10);
  // 2 to the power 10 is a DECIMAL even though 1024 would fit an INTEGER.
  binary(rts_Op2Po, two, ten2);
  ASSERT_EQ(topCode(), (uint32_t)T_decimal);
  dec_t p = topValue<dec_t>(), k = decOf(1024);
  EXPECT_EQ(pdeccmp(&p, &k), 0);
  qbx_pop();
}

TEST_F(Operators, FloatOverflowAndDivision) {
  Var big = FL(1.0e308), ten = FL(10), tiny = FL(1.0e-308), zero = FL(0);
  // 1.0e309 is beyond the range of a double, so the product raises and becomes a SMALLINT NULL
  // instead of infinity.
  binary(rts_Op2Mu, big, ten);
  EXPECT_EQ(popShort(), QBX_NULL_SHORT);
  ASSERT_EQ(raised().size(), 1u);
  EXPECT_EQ(raised()[0].exceptionClass, 16);
  EXPECT_EQ(raised()[0].status, -1223);
  // The quotient of 1.0e616 overflows as well, but here infinity is the result, and the exception
  // count stays at 1.
  binary(rts_Op2Di, big, tiny);
  EXPECT_TRUE(std::isinf(topValue<double>())) << "division makes no infinity test";
  qbx_pop();
  EXPECT_EQ(raised().size(), 1u);
  binary(rts_Op2Di, big, zero);
  EXPECT_EQ(topValue<double>(), 0.0);
  qbx_pop();
  EXPECT_EQ(raised().back().status, -1202);
  Var sf1 = SF(1.5f), sf2 = SF(2.0f);
  binary(rts_Op2Pl, sf1, sf2);
  EXPECT_EQ(topCode(), (uint32_t)T_double) << "SMALLFLOAT sums are FLOAT";
  qbx_pop();
}

TEST_F(Operators, DateArithmetic) {
  Var d1 = DA(100), d2 = DA(40), one = I(1);
  // Two dates subtract to a number of days, an INTEGER, while a date plus days stays a DATE.
  binary(rts_Op2Mi, d1, d2);
  EXPECT_EQ(topCode(), (uint32_t)T_int);
  EXPECT_EQ(topValue<int32_t>(), 60);
  qbx_pop();
  binary(rts_Op2Pl, d1, one);
  EXPECT_EQ(topCode(), (uint32_t)T_Date);
  EXPECT_EQ(topValue<int32_t>(), 101);
  qbx_pop();
  // A day number no DATE can hold is the DATE NULL, not a wrapped day.
  Var huge = I(2147483647);
  // 100 + 2147483647 exceeds 32 bits, so the sum must be checked before it is stored as a day
  // number.
  binary(rts_Op2Pl, d1, huge);
  EXPECT_EQ(topValue<int32_t>(), QBX_NULL_DATE);
  qbx_pop();
}

TEST_F(Operators, UnaryMinusByType) {
  // The values sit at the edges: 128 does not fit TINYINT and needs a wider result, while
  // INT64_MAX has a negative counterpart and stays BIGINT.
  Var s = S(5), i = I(-7), f = FL(2.5), t = TI(-128), b = BI(INT64_MAX);
  qbx_pushRef(&s.f);
  rts_Op1UMi();
  EXPECT_EQ(topCode(), (uint32_t)T_short);
  EXPECT_EQ(popShort(), -5);
  qbx_pushRef(&i.f);
  rts_Op1UMi();
  EXPECT_EQ(topValue<int32_t>(), 7);
  qbx_pop();
  qbx_pushRef(&f.f);
  rts_Op1UMi();
  EXPECT_EQ(topValue<double>(), -2.5);
  qbx_pop();
  qbx_pushRef(&t.f);
  rts_Op1UMi();
  EXPECT_EQ(topCode(), (uint32_t)T_short) << "-(-128) has no TINYINT form";
  EXPECT_EQ(popShort(), 128);
  qbx_pushRef(&b.f);
  rts_Op1UMi();
  EXPECT_EQ(topValue<int64_t>(), -INT64_MAX);
  qbx_pop();
  Var m = MON(12);
  qbx_pushRef(&m.f);
  rts_Op1UMi();
  EXPECT_EQ(topCode(), (uint32_t)T_decimal) << "MONEY loses its currency type";
  qbx_pop();
  Var c = CH("abc", 3);
  // Negating a text raises, but an entry is still left and has to be popped.
  qbx_pushRef(&c.f);
  rts_Op1UMi();
  ASSERT_EQ(raised().size(), 1u);
  EXPECT_EQ(raised()[0].exceptionClass, 32);
  EXPECT_EQ(raised()[0].status, -1260);
  qbx_pop();
}

TEST_F(Operators, IntegerOnlyOperatorsWrapAndRaise) {
  Var max = I(2147483647), one = I(1), n = I(INT32_MIN), zero = I(0);
  // Unlike rts_Op2Pl, which moves to DECIMAL on overflow, this form keeps 32 bits and reports the
  // overflow as an exception.
  binary(rts_Op2IntPl, max, one);
  EXPECT_EQ(topValue<int32_t>(), INT32_MIN) << "the wrapped 32-bit value";
  qbx_pop();
  ASSERT_EQ(raised().size(), 1u);
  EXPECT_EQ(raised()[0].exceptionClass, 4);
  EXPECT_EQ(raised()[0].status, -1215);
  binary(rts_Op2IntMu, max, max);
  // The square of 2147483647 is 2^62 - 2^32 + 1, whose low 32 bits are 1.
  EXPECT_EQ(topValue<int32_t>(), 1);
  qbx_pop();
  binary(rts_Op2IntPl, n, one);
  EXPECT_EQ(topValue<int32_t>(), 1) << "NULL counts as 0";
  qbx_pop();
  binary(rts_Op2IntDi, one, zero);
  EXPECT_EQ(raised().back().status, -1202);
  qbx_pop();
}

// ---- Every pair of operand kinds ---------------------------------------------------------

struct Sample {
  const char* name;
  Var v;
};

// One value for each operand kind. The texts hold digits so that they can act as numbers, and the
// values are small because an overflowing integer sum would become DECIMAL and no longer match
// sumType.
std::vector<Sample> samples() {
  return {{"STRING", CH("12", 2, T_Varchar)},  // text kinds behave alike; a VARCHAR stands for them
          {"CHAR", CH("3", 4)},
          {"SMALLINT", S(3)},
          {"INTEGER", I(4)},
          {"DATE", DA(1000)},
          {"SMALLFLOAT", SF(1.5f)},
          {"FLOAT", FL(2.5)},
          {"DECIMAL", DEC(6)},
          {"MONEY", MON(7)},
          {"BOOLEAN", BO(1)},
          {"TINYINT", TI(2)},
          {"BIGINT", BI(8)}};
}

// The result type of + for the arithmetic kind of a pair (kinds 7 and 8 need DATETIME operands).
uint32_t sumType(uint32_t l, uint32_t r) {
  // Turns a type code into a row or column of the table. Indexes 1 and 2 are not produced, and
  // BIGINT falls to the default 12, so a new sample type needs its own case here.
  auto col = [](uint32_t c) {
    switch (c) {
      case T_Varchar: case T_Char: return 0;
      case T_short: return 3;
      case T_int: return 4;
      case T_Date: return 5;
      case T_float: return 6;
      case T_double: return 7;
      case T_decimal: return 8;
      case T_money: return 9;
      case T_boolean: return 10;
      case T_tinyint: return 11;
      default: return 12;
    }
  };
  // The row is the left operand and the column the right, and each entry is an arithmetic kind.
  // INTEGER with BIGINT reads row 4, column 12, kind 11, a BIGINT result; INTEGER with TINYINT
  // reads column 11, kind 12, an INTEGER.
  static const int kinds[13][13] = {
      {6, 8, 8, 6, 6, 9, 6, 6, 6, 5, 6, 6, 6},       {8, 8, 7, 7, 7, 8, 7, 7, 7, 7, 13, 13, 13},
      {8, 7, 8, 8, 8, 7, 8, 8, 8, 8, 13, 13, 13},    {6, 7, 8, 0, 1, 10, 4, 4, 6, 5, 12, 12, 11},
      {6, 7, 8, 2, 3, 10, 4, 4, 6, 5, 12, 12, 11},   {9, 8, 7, 10, 10, 9, 10, 10, 10, 10, 10, 10, 10},
      {6, 7, 8, 4, 4, 10, 4, 4, 6, 5, 4, 4, 4},      {6, 7, 8, 4, 4, 10, 4, 4, 4, 5, 4, 4, 4},
      {6, 7, 8, 6, 6, 10, 6, 4, 6, 5, 6, 6, 6},      {5, 7, 8, 5, 5, 10, 5, 5, 5, 5, 5, 5, 5},
      {6, 13, 13, 12, 12, 10, 4, 4, 6, 5, 12, 12, 11}, {6, 13, 13, 12, 12, 10, 4, 4, 6, 5, 12, 12, 11},
      {6, 13, 13, 11, 11, 10, 4, 4, 6, 5, 11, 11, 11}};
  // Several kinds share a result type, so the order of a pair can change the kind without changing
  // the type: SMALLINT with INTEGER is 1, the reverse is 2, and both give INTEGER. The 99 tells
  // the caller that no type is expected.
  switch (kinds[col(l)][col(r)]) {
    case 0: case 1: case 2: case 3: case 12: return T_int;
    case 4: return T_double;
    case 5: return T_money;
    case 6: return T_decimal;
    case 9: case 10: return T_Date;
    case 11: return T_bigint;
    default: return 99;
  }
}

TEST_F(Operators, EveryPairOfScalarKinds) {
  auto all = samples();
  for (auto& a : all)
    for (auto& b : all) {
      // Names the pair in any failure below, which the loops alone would not reveal.
      SCOPED_TRACE(std::string(a.name) + " with " + b.name);
      uint32_t want = sumType(a.v.type.ftType, b.v.type.ftType);
      if (want == 99) continue;
      raised().clear();
      binary(rts_Op2Pl, a.v, b.v);
      EXPECT_EQ(topCode(), want);
      qbx_pop();
      // For these operators only two things are checked: one result is left to pop, and no fatal
      // exception is raised.
      for (auto op : {rts_Op2Mi, rts_Op2Mu, rts_Op2Di}) {
        binary(op, a.v, b.v);
        qbx_pop();
      }
      // Class 32 marks a pair the operator does not support. Other classes are tolerated here,
      // since a supported pair may still fail on its values.
      for (auto& e : raised()) EXPECT_NE(e.exceptionClass, 32) << e.status;
      // Comparisons never raise and answer a SMALLINT truth.
      raised().clear();
      for (auto op : {rts_Op2Eq, rts_Op2Ne, rts_Op2Lt, rts_Op2Le, rts_Op2Gt, rts_Op2Ge}) {
        binary(op, a.v, b.v);
        EXPECT_EQ(topCode(), (uint32_t)T_short);
        int t = popShort();
        EXPECT_TRUE(t == 0 || t == 1 || t == QBX_NULL_SHORT);
      }
      EXPECT_TRUE(raised().empty());
    }
}

TEST_F(Operators, InvalidPairsAreFatal) {
  Var rec = ofType(T_Struct, 8), one = I(1);
  // A RECORD has no arithmetic with an INTEGER, so this raises class 32 and, like the other
  // failing operators, still leaves one entry.
  binary(rts_Op2Pl, rec, one);
  qbx_pop();
  ASSERT_EQ(raised().size(), 1u);
  EXPECT_EQ(raised()[0].exceptionClass, 32);
  EXPECT_EQ(raised()[0].status, -1260);
}

// ---- Comparison -----------------------------------------------------------------------------

int cmp(Var a, Var b) { return field_compare(&a.f, &b.f); }

TEST_F(Operators, TextComparisonIgnoresTrailingBlanks) {
  EXPECT_EQ(cmp(CH("abc", 6), CH("abc", 3)), 0);
  EXPECT_EQ(cmp(CH("abc", 3, T_Varchar), CH("abc   ", 6, T_Varchar)), 0);
  // Only the sign is checked for texts, so the tests do not depend on how large a nonzero answer
  // is.
  EXPECT_LT(cmp(CH("abc", 3, T_Varchar), CH("abcd", 4, T_Varchar)), 0);
  // The shorter text compares as if continued with blanks: the tab, 9, meets a blank, 32, so the
  // longer text is the smaller one.
  EXPECT_LT(cmp(CH("abc\t", 4, T_Varchar), CH("abc", 3, T_Varchar)), 0) << "a tab is below the blank";
  EXPECT_GT(cmp(CH("abc", 3, T_Varchar), CH("abc\t", 4, T_Varchar)), 0);
  // The first byte, 0xC3, is 195 unsigned and above "z" at 122; as a signed char it would be -61
  // and sort below.
  EXPECT_GT(cmp(CH("\xC3\xA9", 2, T_Varchar), CH("z", 1, T_Varchar)), 0) << "bytes compare unsigned";
  Var empty = CH("", 3);
  EXPECT_EQ(cmp(empty, CH("a", 3)), FIELD_CMP_UNKNOWN);
}

TEST_F(Operators, ComparisonOperatorsOnTexts) {
  Var a = CH("abc", 6), b = CH("abc", 3, T_Varchar);
  // A CHAR padded to six and a VARCHAR of three are equal, so neither the type nor the padding
  // takes part in the answer.
  binary(rts_Op2Eq, a, b);
  EXPECT_EQ(popShort(), 1);
  binary(rts_Op2Ne, a, b);
  EXPECT_EQ(popShort(), 0);
  Var n = CH("", 3);
  binary(rts_Op2Eq, n, n);
  EXPECT_EQ(popShort(), QBX_NULL_SHORT) << "NULL = NULL is NULL";
}

TEST_F(Operators, IntegerKindsCompareDirectly) {
  EXPECT_EQ(cmp(S(-3), I(-3)), 0);
  // Integer kinds of different widths compare by value, and the answer is exactly -1, 0 or 1.
  EXPECT_EQ(cmp(I(2147483647), S(32767)), 1);
  EXPECT_EQ(cmp(S(1), S(2)), -1);
  EXPECT_EQ(cmp(BO(1), BO(0)), 1);
}

TEST_F(Operators, ComparisonsThroughConversions) {
  EXPECT_EQ(cmp(I(1), CH("1.0", 3, T_Varchar)), 0) << "compared as DECIMAL";
  EXPECT_EQ(cmp(BI(INT64_MAX), I(1)), 1);
  EXPECT_EQ(cmp(TI(-5), S(-5)), 0);
  // A DATE compares with an INTEGER by its day number, so day 10 comes before 11.
  EXPECT_EQ(cmp(DA(10), I(11)), -1);
  // An operand that does not convert makes the comparison unknown, not "less than".
  EXPECT_EQ(cmp(I(1), CH("abc", 3, T_Varchar)), FIELD_CMP_UNKNOWN);
  EXPECT_EQ(cmp(FL(1), CH("abc", 3, T_Varchar)), FIELD_CMP_UNKNOWN);
  EXPECT_EQ(cmp(DA(1), CH("xyz", 3, T_Varchar)), FIELD_CMP_UNKNOWN);
  Var one = I(1), bad = CH("abc", 3, T_Varchar);
  // The operator passes the unknown answer on as NULL, so a condition built on it is neither true
  // nor false.
  binary(rts_Op2Lt, one, bad);
  EXPECT_EQ(popShort(), QBX_NULL_SHORT);
}

// RECORD {weak slot; a INTEGER; b INTEGER [; c INTEGER]}
struct Rec {
  // The first 8 bytes are the weak slot, so the members follow at 8, 12 and 16. All three are
  // described here, and ftDim decides how many belong to the record.
  FieldMember members[3] = {{8, &FT_int, (char*)"a"}, {12, &FT_int, (char*)"b"}, {16, &FT_int, (char*)"c"}};
  FieldType type{};
  alignas(8) unsigned char data[24] = {};
  Field f{};
  // With n = 2 the size is 16 and c lies outside the record, though it is still written within the
  // 24-byte buffer. The stored pointers refer to this object, so a copy would share the original's
  // data.
  Rec(int n, int32_t a, int32_t b, int32_t c = 0) {
    type.ftType = T_Struct;
    type.ftSize = 8 + 4 * n;
    type.ftDim = n;
    type.ftMemberList = members;
    std::memcpy(data + 8, &a, 4);
    std::memcpy(data + 12, &b, 4);
    std::memcpy(data + 16, &c, 4);
    f = {data, &type};
  }
};

TEST_F(Operators, RecordsArraysAndObjects) {
  Rec r1(2, 1, 2), r2(2, 1, 2), r3(2, 1, 3), rn1(2, 1, INT32_MIN), rn2(2, 1, INT32_MIN), r4(3, 1, 2, 9);
  EXPECT_EQ(field_compare(&r1.f, &r2.f), 0);
  // The second member is 2 against 3, yet the answer is 1: for records 1 means different, not
  // greater, which is why r1 and r4 give 1 in both orders.
  EXPECT_EQ(field_compare(&r1.f, &r3.f), 1);
  EXPECT_EQ(field_compare(&rn1.f, &rn2.f), 0) << "a NULL pair counts as equal";
  EXPECT_EQ(field_compare(&r1.f, &r4.f), 1) << "records of different shapes are not equal";
  EXPECT_EQ(field_compare(&r4.f, &r1.f), 1);
  qbx_pushRef(&r1.f);
  qbx_pushRef(&r3.f);
  // An ordering test on records that differ answers false and not NULL, although field_compare
  // reports 1 for them.
  rts_Op2Lt();
  EXPECT_EQ(popShort(), 0) << "records have no order";

  // A made-up address that is only compared and must not be followed. Two object variables holding
  // it are equal by identity, while an array gives unknown even against itself.
  void* arr = reinterpret_cast<void*>(0x10);
  Var a = ofType(T_DArray, sizeof(void*));
  std::memcpy(a.data, &arr, sizeof arr);
  EXPECT_EQ(field_compare(&a.f, &a.f), FIELD_CMP_UNKNOWN) << "an array compared with itself is NULL";
  Var o1 = ofType(T_ObjectP, sizeof(void*)), o2 = ofType(T_ObjectP, sizeof(void*));
  std::memcpy(o1.data, &arr, sizeof arr);
  std::memcpy(o2.data, &arr, sizeof arr);
  EXPECT_EQ(field_compare(&o1.f, &o2.f), 0);
  Var i = I(1);
  EXPECT_EQ(field_compare(&r1.f, &i.f), FIELD_CMP_UNKNOWN) << "a RECORD and an INTEGER do not compare";
}

// ---- Logic, CASE and NVL ----------------------------------------------------------------------

TEST_F(Operators, ThreeValuedTruthTables) {
  Var t = S(1), f = S(0), n = S(QBX_NULL_SHORT);
  // This order, true, false, NULL, is also the row and column order of the tables below, so they
  // must change together.
  Var* vals[3] = {&t, &f, &n};
  const int T = 1, F = 0, N = QBX_NULL_SHORT;
  // False decides an AND even against NULL, and true decides an OR; otherwise a NULL operand makes
  // the result NULL.
  const int andTable[3][3] = {{T, F, N}, {F, F, F}, {N, F, N}};
  const int orTable[3][3] = {{T, T, T}, {T, F, N}, {T, N, N}};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      binary(rts_Op2And, *vals[i], *vals[j]);
      EXPECT_EQ(popShort(), andTable[i][j]) << i << " AND " << j;
      binary(rts_Op2Or, *vals[i], *vals[j]);
      EXPECT_EQ(popShort(), orTable[i][j]) << i << " OR " << j;
    }
  Var nc = CH("", 3);
  qbx_pushRef(&nc.f);
  qbx_pushRef(&nc.f);
  rts_Op2Eq();
  // Takes the condition off the stack and maps NULL to 0, so the caller gets a plain branch
  // decision and has nothing to pop.
  EXPECT_EQ(rts_OpBool(), 0) << "IF NULL = NULL takes the false branch";
  const int notTable[3] = {F, T, N};
  for (int i = 0; i < 3; i++) {
    qbx_pushRef(&vals[i]->f);
    rts_Op1Not();
    EXPECT_EQ(popShort(), notTable[i]);
  }
  // The short-circuit helpers: carry set when the right side cannot change the outcome.
  const int andCarry[3] = {0, 1, 0}, orCarry[3] = {1, 0, 0};
  for (int i = 0; i < 3; i++) {
    qbx_pushRef(&vals[i]->f);
    // The helper leaves its operand on the stack as the possible final answer. NULL does not set
    // the carry, because the right side still matters: NULL AND false is false, and NULL OR true
    // is true.
    rts_Op1And();
    EXPECT_EQ(rtsCarry, andCarry[i]);
    EXPECT_EQ(popShort(), i == 0 ? T : i == 1 ? F : N);
    qbx_pushRef(&vals[i]->f);
    rts_Op1Or();
    EXPECT_EQ(rtsCarry, orCarry[i]);
    qbx_pop();
  }
}

TEST_F(Operators, NullTestsNvlAndCase) {
  qbx_pushNull();
  rts_Op1IsNull();
  EXPECT_EQ(popShort(), 1) << "qbx_pushNull is a SMALLINT NULL";
  Var v = I(3);
  qbx_pushRef(&v.f);
  rts_Op1IsNotNull();
  EXPECT_EQ(popShort(), 1);

  qbx_pushNull();
  // A carry of 0 with the value dropped leaves the stack as it was for the second argument. A
  // carry of 1 keeps the first argument as the result, so pushing another one would leave an extra
  // entry.
  rts_Op1NVL();
  EXPECT_EQ(rtsCarry, 0);
  EXPECT_EQ(mystack_depth(), 0) << "a NULL first argument is dropped";
  qbx_pushRef(&v.f);
  rts_Op1NVL();
  EXPECT_EQ(rtsCarry, 1);
  EXPECT_EQ(mystack_depth(), 1);
  qbx_pop();

  Var sel = I(3), c1 = I(2), c2 = S(3);
  qbx_pushRef(&sel.f);
  qbx_pushRef(&c1.f);
  // A failed WHEN replaces only the tested value with 0 and keeps the selector beneath it. A
  // match, below, removes the selector as well and leaves just 1. The SMALLINT 3 matches the
  // INTEGER 3, so the comparison goes by value and not by type.
  rts_Op2Test();
  EXPECT_EQ(rtsCarry, 0);
  EXPECT_EQ(popShort(), 0);
  EXPECT_EQ(mystack_depth(), 1) << "the selector stays for the next WHEN";
  qbx_pushRef(&c2.f);
  rts_Op2Test();
  EXPECT_EQ(rtsCarry, 1);
  EXPECT_EQ(popShort(), 1);
  EXPECT_EQ(mystack_depth(), 0);

  Var nsel = I(INT32_MIN);
  qbx_pushRef(&nsel.f);
  qbx_pushRef(&nsel.f);
  rts_Op2Test();
  EXPECT_EQ(rtsCarry, 0) << "a NULL selector never matches";
  // The failed test left its result above the selector, so two pops are needed to empty the stack.
  qbx_pop();
  qbx_pop();
}

}  // namespace
