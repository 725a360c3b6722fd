// First built-ins a program needs: DISPLAY, LENGTH, UPSHIFT/DOWNSHIFT, ||, INITIALIZE TO NULL,
// and the argument-count check every handler makes.
#include <gtest/gtest.h>

#include <string>

#include "myStack.h"
#include "myString.h"
#include "qbx_builtins.h"
#include "qbxlib.h"

namespace {

class TextBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    qbxlib_init(1);  // character length semantics
    myStack_init();
  }
  void TearDown() override { EXPECT_EQ(mystack_depth(), 0); }
  static std::string popText() {
    MyString* s;
    qbx_popMyStringP(&s);
    return (s->flags & MYSTR_QBXNULL) ? "<null>" : s->chars;
  }
};

TEST_F(TextBuiltins, LengthIgnoresTrailingBlanks) {
  struct Case {
    const char* text;
    int length;
  } cases[] = {{"ab  ", 2}, {"", 0}, {"   ", 0}, {"é", 1}};
  for (const Case& c : cases) {
    qbx_pushStr(c.text);
    ASSERT_EQ(qbx_length(1), 1);
    int n;
    qbx_popInt(&n);
    EXPECT_EQ(n, c.length) << c.text;
  }
  qbx_pushNull();
  qbx_length(1);
  int n;
  qbx_popInt(&n);
  EXPECT_EQ(n, 0);
}

TEST_F(TextBuiltins, ShiftKeepsNull) {
  qbx_pushStr("Hello");
  qbx_upshift(1);
  EXPECT_EQ(popText(), "HELLO");
  qbx_pushStr("Hello");
  qbx_downshift(1);
  EXPECT_EQ(popText(), "hello");
  qbx_pushMyStringP(mystr_createQbxNull());
  qbx_upshift(1);
  EXPECT_EQ(popText(), "<null>");
}

TEST_F(TextBuiltins, ConcatIsNullWhenEitherSideIs) {
  qbx_pushStr("a");
  qbx_pushStr("b");
  rts_Concat(2);
  EXPECT_EQ(popText(), "ab");
  qbx_pushStr("a");
  qbx_pushNull();
  rts_Concat(2);
  EXPECT_EQ(popText(), "<null>");
}

TEST_F(TextBuiltins, DisplayWritesOneLineAndClearsStatus) {
  qbx_status = -5;
  qbx_pushStr("hello");
  qbx_pushStr(", world");
  testing::internal::CaptureStdout();
  // A list marker grouping the two values, as the p-code's genList leaves it.
  FieldType list{};
  list.ftType = T_List;
  list.ftSize = 2;
  Field marker{nullptr, &list};
  qbx_pushRef(&marker);
  EXPECT_EQ(rts_display(1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "hello, world\n");
  EXPECT_EQ(qbx_status, 0);
}

TEST(TextBuiltinsDeathTest, WrongArgumentCountIsInternalError) {
  EXPECT_EXIT(qbx_upshift(2), testing::ExitedWithCode(1), "INTERNAL ERROR:qbx_text.*argc==1");
}

}  // namespace
