// C extension interface: values of declared lengths, and misuse stopping the
// program with the violated condition. Whole-program use is in tests/vm.
#include "qbxcapi.h"

#include <gtest/gtest.h>

#include "mbSwitches.h"
#include "myStack.h"
#include "qbxlib.h"

namespace {

struct CApi : testing::Test {
  void SetUp() override { myStack_init(); }
  void TearDown() override { EXPECT_EQ(mystack_depth(), 0); }
};

TEST_F(CApi, CharValuesReportTheirDeclaredLength) {
  qbxtest::MbSwitches bytes(1, false);  // declared lengths count bytes
  stPushChar2("abc       ", 10, T_Char);
  char varchar[20] = "xyz";
  stPushChar2(varchar, 20, T_Varchar);
  EXPECT_STREQ(qbxcapi_peekStackTypeAt(1), "CHAR(10)");
  EXPECT_EQ(qbxcapi_peekStackTypePrecisionAt(1), 10);
  EXPECT_EQ(qbxcapi_peekStackBufferSizeAt(1), 11);
  EXPECT_EQ(qbxcapi_peekStackTypePrecision(), 20);
  EXPECT_EQ(qbxcapi_peekStackBufferSize(), 4);  // the stored text, not the declared length
  char buf[8];
  qbxcapi_peekStackCharsAt(1, buf, sizeof buf);
  EXPECT_STREQ(buf, "abc    ");
  EXPECT_EQ(qbxcapi_popString(buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "xyz");
  qbxcapi_popString(buf, sizeof buf);
  EXPECT_STREQ(buf, "abc");
}

// A CHAR or VARCHAR variable's precision is its declared length in bytes,
// the room its text may take: with character length semantics (the library
// start reserves 4 bytes per character) four times the declared characters.
TEST_F(CApi, CharVariablesReportTheirDeclaredByteLengthUnderEitherSemantics) {
  for (int32_t lc : {1, 4}) {
    qbxtest::MbSwitches semantics(lc);
    for (uint32_t code : {T_Char, T_Varchar}) {
      FieldType t{};
      t.ftType = code;
      t.ftSize = 10 * lc + 1;  // as the program loader sizes a declared length of 10
      t.ftAlign = 1;
      char data[41] = "abc";
      Field f{data, &t};
      qbx_pushFieldP(&f);
      EXPECT_STREQ(qbxcapi_peekStackType(), code == T_Char ? "CHAR(10)" : "VARCHAR(10)");
      EXPECT_EQ(qbxcapi_peekStackTypePrecision(), 10 * lc) << "QBX_LOGICAL_CHARS " << lc;
      qbx_pop();
    }
  }
}

TEST_F(CApi, MisuseStopsWithTheCondition) {
  struct Case {
    void (*misuse)();
    const char* condition;
  } cases[] = {
      {[] { qbxcapi_peekStackIntAt(-1); }, "pos >= 0"},
      {[] { qbxcapi_peekStackIntAt(1); }, "\\(x = x->prev\\)!=NULL"},
      {[] { qbxcapi_peekStackShortAt(0); }, "f->type->ftType == T_short"},
      {[] { qbxcapi_peekStackFloatAt(0); }, "f->type->ftType == T_float"},
      {[] { qbxcapi_peekStackDoubleAt(0); }, "f->type->ftType == T_double"},
      {[] {
         dec_t d;
         qbxcapi_peekStackDecAt(0, &d);
       },
       "f->type->ftType == T_decimal \\|\\| f->type->ftType == T_money"},
      {[] {
         char b[4];
         qbxcapi_peekStackCharsAt(0, b, sizeof b);
       },
       "f->type->ftType == T_String"},
  };
  for (const Case& c : cases) {
    EXPECT_DEATH(
        {
          qbxcapi_pushInt4(1);
          c.misuse();
        },
        std::string("INTERNAL ERROR:myCApi\\([0-9]+\\):") + c.condition)
        << c.condition;
  }
  EXPECT_DEATH(qbxcapi_peekStackIsNull(), "INTERNAL ERROR:myCApi\\([0-9]+\\):x->field != NULL");
}

TEST_F(CApi, CallBeforeTheVirtualMachineStarts) {
  ASSERT_EQ(qbx_call4gl, nullptr);
  EXPECT_EXIT(qbxcapi_call4gl("main", 0), testing::ExitedWithCode(1),
              "ERROR\\(-6218\\): No runtime. You must call qbx_start\\(\\) before calling qbx_call4gl\\(\\).");
}

}  // namespace
