// First built-ins a program needs: DISPLAY, LENGTH, UPSHIFT/DOWNSHIFT, ||, INITIALIZE TO NULL,
// and the argument-count check every handler makes.
#include <gtest/gtest.h>

#include <string>

#include "myMultiByte.h"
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
    int bytes;  // under byte semantics
  } cases[] = {{"ab  ", 2, 2}, {"", 0, 0}, {"   ", 0, 0}, {"é", 1, 2}, {"h\xc3\xa9llo  ", 5, 6},
               {"plain ascii text, longer than eight bytes ", 41, 41}, {"abc\xc3\xa9 \xe2\x82\xac", 6, 9}};
  for (int logical : {4, 1}) {
    QBX_LOGICAL_CHARS = logical;
    for (const Case& c : cases) {
      for (bool asString : {false, true}) {
        if (asString)
          qbx_pushMyStringP(mystr_create(c.text));
        else
          qbx_pushStr(c.text);
        ASSERT_EQ(qbx_length(1), 1);
        int n;
        qbx_popInt(&n);
        EXPECT_EQ(n, logical > 1 ? c.length : c.bytes) << c.text << " " << logical << " " << asString;
      }
    }
  }
  // A two-byte character at every place of texts longer than a word (the
  // ASCII test reads eight bytes at a time, the last eight overlapping).
  QBX_LOGICAL_CHARS = 4;
  const std::string ascii = "abcdefghijklmnopqrstuvwxyz";
  for (size_t at = 0; at <= 20; at++) {
    for (size_t after : {0, 3, 6}) {
      std::string text = ascii.substr(0, at) + "\xc3\xa9" + ascii.substr(at, after) + "  ";
      qbx_pushStr(text.c_str());
      ASSERT_EQ(qbx_length(1), 1);
      int n;
      qbx_popInt(&n);
      EXPECT_EQ(n, (int)(at + 1 + after)) << text;
    }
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

// Texts of every length (put together on the machine stack or not), values
// of other types and multi-byte texts join byte for byte.
TEST_F(TextBuiltins, ConcatJoinsTextsOfEveryLength) {
  for (size_t na : {size_t{0}, size_t{3}, size_t{255}, size_t{256}, size_t{300}, size_t{600}}) {
    for (size_t nb : {size_t{1}, size_t{256}, size_t{257}, size_t{700}}) {  // an empty text is NULL
      std::string a(na, 'a'), b(nb, 'b');
      if (na) a[0] = 'A';
      if (nb) b[nb - 1] = 'B';
      qbx_pushMyStringP(mystr_create(a.c_str()));
      qbx_pushStr(b.c_str());
      rts_Concat(2);
      EXPECT_EQ(popText(), a + b) << na << " " << nb;
    }
  }
  qbx_pushInt(42);
  qbx_pushStr(" h\xc3\xa9");
  rts_Concat(2);
  EXPECT_EQ(popText(), "42 h\xc3\xa9");
  qbx_pushStr("x");
  qbx_pushInt(-7);
  rts_Concat(2);
  EXPECT_EQ(popText(), "x-7");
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
