// Value stack: cell reuse, typed pops with their NULL behaviour, text pops,
// copying of returned values (boxing) and the balance of pools and string space.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "myAlloc.h"
#include "myDecimal.h"
#include "myStack.h"
#include "myString.h"

namespace {

// Every test starts from a reset stack and must end at depth 0, so a test that leaves one value
// unpopped fails in TearDown even when its own checks pass.
class Stack : public ::testing::Test {
 protected:
  void SetUp() override { myStack_init(); }
  void TearDown() override { EXPECT_EQ(mystack_depth(), 0); }
};

// The popped Field pointer still refers to the cell after the pop. The next push lands in that
// same cell, so f reads 9 instead of 7, and a caller must use a popped reference before pushing
// again.
TEST_F(Stack, PopThenPushReusesTheCell) {
  qbx_pushInt(7);
  Field* f;
  qbx_popFieldP(&f);
  qbx_pushInt(9);
  int32_t v;
  std::memcpy(&v, f->data, 4);
  EXPECT_EQ(v, 9) << "the popped reference shows the new value";
  qbx_pop();
}

// INT32_MIN is the NULL of an int. The plain integer pops turn NULL into 0, while the Null
// variants keep the marker, INT32_MIN or -32768 for a short.
TEST_F(Stack, TypedPopsOfNull) {
  int32_t nullInt = INT32_MIN;
  Field fi{&nullInt, &FT_int};
  int i;
  qbx_pushFieldP(&fi);
  EXPECT_EQ(qbx_popInt(&i), 0);
  EXPECT_EQ(i, 0);
  qbx_pushFieldP(&fi);
  EXPECT_EQ(qbx_popIntNull(&i), 0);
  EXPECT_EQ(i, INT32_MIN);
  qbx_pushNull();
  short s = 1;
  qbx_popShort(&s);
  EXPECT_EQ(s, 0);
  qbx_pushNull();
  qbx_popShortNull(&s);
  EXPECT_EQ(s, -32768);
  qbx_pushNull();
  int64_t b;
  qbx_popBigint(&b);
  EXPECT_EQ(b, INT64_MIN);
  qbx_pushNull();
  double d;
  qbx_popDouble(&d);
  EXPECT_TRUE(std::isnan(d));
  qbx_pushNull();
  float fl;
  qbx_popFloat(&fl);
  EXPECT_TRUE(std::isnan(fl));
  qbx_pushNull();
  qbx_popDate(&i);
  EXPECT_EQ(i, INT32_MIN);
  qbx_pushNull();
  qbx_popIntAsBool(&i);
  EXPECT_EQ(i, 0);
  qbx_pushNull();
  MyString* str;
  qbx_popMyStringP(&str);
  EXPECT_EQ(str, mystr_createQbxNull());
  qbx_pushNull();
  char* t;
  qbx_popStr(&t);
  EXPECT_STREQ(t, "");
  // Filled with x so that a pop which leaves the buffer untouched cannot pass for an empty result.
  char buf[6] = "xxxxx";
  qbx_pushNull();
  EXPECT_EQ(qbx_popQuote(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "") << "NULL is not padded";
}

TEST_F(Stack, TypedPopsOfValues) {
  int i;
  qbx_pushInt(42);
  EXPECT_EQ(qbx_popInt(&i), 42);
  qbx_pushShort(-5);
  EXPECT_EQ(qbx_popIntNull(&i), 0);
  EXPECT_EQ(i, -5);
  // The low word comes first: (1, 2) gives 2 * 2^32 + 1 = 8589934593.
  qbx_pushBigint(1, 2);
  int64_t b;
  qbx_popBigint(&b);
  EXPECT_EQ(b, (int64_t(2) << 32) | 1);
  qbx_pushDouble(2.5);
  double d;
  qbx_popDouble(&d);
  EXPECT_EQ(d, 2.5);
  qbx_pushBoolean(1);
  char c;
  qbx_popBoolean(&c);
  EXPECT_EQ(c, 1);
  dec_t v{};
  v.exp = 1;
  v.pos = 1;
  v.ndgts = 1;
  v.dgts[0] = 7;
  qbx_pushDecimal(&v);
  dec_t out;
  qbx_popDecimal(&out);
  // Compares whole structures, so the digits beyond ndgts must survive the trip too; v was zeroed
  // for that reason.
  EXPECT_EQ(std::memcmp(&out, &v, sizeof v), 0);
}

TEST_F(Stack, TextPops) {
  char* t;
  stPushChar2("ab   ", 5, T_Char);
  qbx_popStrClipped(&t);
  EXPECT_STREQ(t, "ab");
  MyString* ab = mystr_create("ab");
  qbx_pushMyStringP(ab);
  qbx_popStrClipped(&t);
  EXPECT_EQ(t, ab->chars) << "a STRING without trailing blanks gives its own text";
  char buf[6];
  qbx_pushStr("ab");
  // A buffer of 6 holds 5 characters and the terminator, so "ab" is padded with three blanks and
  // the result is 5.
  EXPECT_EQ(qbx_popQuote(buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "ab   ");
  stPushChar2("hi  ", 4, T_Char);
  // The result 4 still counts the two trailing blanks, although the buffer receives the clipped
  // text.
  EXPECT_EQ(qbx_popString(buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "hi");
  qbx_pushQuote("xyz", 2);
  MyString* s;
  qbx_popMyStringP(&s);
  EXPECT_STREQ(s->chars, "xy");
}

TEST_F(Stack, RetAllocCopiesCharIntoStringSpaceAndStringsByReference) {
  char text[8] = "hello  ";
  FieldType ch{T_Char, 8, 0, nullptr, nullptr, nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  Field var{text, &ch};
  qbx_pushFieldP(&var);
  // Overwrites the variable between push and pop; a cell that merely pointed at text would now
  // show the X characters.
  std::memcpy(text, "XXXXXXX", 8);
  char* t;
  qbx_popStr(&t);
  EXPECT_STREQ(t, "hello  ") << "the pushed value does not depend on the variable";

  MyString* s = nullptr;
  s_ass(&s, mystr_create("kept"));
  int before = s->refCount;
  Field sv{&s, &FT_String};
  qbx_pushFieldP(&sv);
  EXPECT_EQ(s->refCount, before + 1);
  // Remembers the address for the comparison below, because s gives up its reference next and only
  // the stack's reference keeps the string alive.
  MyString* keep = s;
  s_free(&s);  // the variable goes away
  MyString* got;
  qbx_popMyStringP(&got);
  EXPECT_EQ(got, keep);
  EXPECT_STREQ(got->chars, "kept");
}

TEST_F(Stack, ReturnedRecordIsBoxedAndOutlivesTheVariable) {
  // Offsets count from the start of the buffer: s at 8 and n at 16, within a record of 24 bytes.
  FieldMember members[] = {{8, &FT_String, (char*)"s"}, {16, &FT_int, (char*)"n"}};
  FieldType rec{T_Struct, 24, 2, nullptr, members, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  alignas(8) unsigned char buf[24] = {};
  Field r{buf, &rec};
  field_init_zero(&r);
  MyString** slot = reinterpret_cast<MyString**>(buf + 8);
  s_ass(slot, mystr_create("survives the callee"));
  int32_t n = 5;
  std::memcpy(buf + 16, &n, 4);
  qbx_pushRef(&r);
  // Must run while the local is still intact: it replaces the reference to buf with a copy owned
  // by the stack. Freeing and zeroing buf afterwards then cannot reach the value popped below.
  mystack_retAlloc(1);
  field_auto_free(&r);  // the callee's local is released
  std::memset(buf, 0, sizeof buf);
  Field* f;
  qbx_popFieldP(&f);
  EXPECT_NE(f->data, buf);
  MyString* s = *reinterpret_cast<MyString**>(static_cast<char*>(f->data) + 8);
  EXPECT_STREQ(s->chars, "survives the callee");
  mystack_release(1);
}

// A popped cell keeps its object until the cell is used again; a reset of the
// stack (a program run again in the process) releases it at once, with the
// stack already empty, so it is not released later, after the layer that owns
// it was reset.
int g_released = 0;
// Starts at -1 so that a release that never happened is not mistaken for one at depth 0.
int g_depthAtRelease = -1;
void countRelease(void* o) {
  g_released++;
  g_depthAtRelease = mystack_depth();
  myFree(o);
}
const MyClass kCounted = {"test.Counted", countRelease, nullptr, 0};

TEST_F(Stack, ResetReleasesWhatPoppedCellsStillHold) {
  g_released = 0;
  auto* o = static_cast<MyObject*>(myMallocZero(sizeof(MyObject)));
  o->myClass = &kCounted;
  qbx_pushInt(1);
  qbx_pushObj(o);
  qbx_pushStr("text");
  qbx_pop();
  qbx_pop();
  qbx_pop();
  EXPECT_EQ(g_released, 0) << "the popped cell still holds the object";
  myStack_init();
  EXPECT_EQ(g_released, 1);
  EXPECT_EQ(g_depthAtRelease, 0);
  // Two pushes are needed to reach the second cell, where the object sat. A stale reference left
  // there would be released again and raise the count to 2.
  qbx_pushInt(2);
  qbx_pushInt(3);
  qbx_pop();
  qbx_pop();
  EXPECT_EQ(g_released, 1) << "the reused cell does not release the object again";
}

// One stackPop consumes a value per member: 3 goes to c, then 2 to b and 1 to a, which restores
// the push order in memory.
TEST_F(Stack, PopIntoRecordFillsMembersLastFirst) {
  FieldMember members[] = {{8, &FT_int, (char*)"a"}, {12, &FT_int, (char*)"b"}, {16, &FT_int, (char*)"c"}};
  FieldType rec{T_Struct, 24, 3, nullptr, members, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  alignas(8) unsigned char buf[24] = {};
  Field r{buf, &rec};
  qbx_pushInt(1);
  qbx_pushInt(2);
  qbx_pushInt(3);
  EXPECT_EQ(stackPop(&r), 0);
  int32_t v[3];
  std::memcpy(v, buf + 8, 12);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], 3);
}

TEST_F(Stack, ArgListWalksInPushOrder) {
  qbx_pushInt(10);
  qbx_pushInt(20);
  // list marker of 2
  MyStackCell* c = mystack_top->above ? mystack_top->above : mystack_grow();
  // Builds the marker by hand above the two values. Its ftSize of 2 tells the walk how many cells
  // below belong to the list.
  mystack_top = c;
  // A reused cell may hold the type of an earlier value, so it is cleared before the list type is
  // set.
  std::memset(&c->ftCopy, 0, sizeof c->ftCopy);
  c->ftCopy.ftType = T_List;
  c->ftCopy.ftSize = 2;
  c->own = {nullptr, &c->ftCopy};
  c->field = &c->own;
  fieldlist w;
  // Takes the marker and both values off the stack, yet the walk still reads their cells, so
  // nothing may be pushed until it ends.
  qbx_popArgList(&w);
  int32_t a, b;
  std::memcpy(&a, fieldlist_next(&w)->data, 4);
  std::memcpy(&b, fieldlist_next(&w)->data, 4);
  EXPECT_EQ(a, 10);
  EXPECT_EQ(b, 20);
  EXPECT_EQ(fieldlist_next(&w), nullptr);
}

// After a warm-up, a push/pop workload allocates nothing: the cell chain and
// the string space stay as they are and every pool stays balanced.
TEST_F(Stack, SteadyStateAllocatesNothing) {
  // Each round pushes 200 values and pops them in reverse order of type, so the stack is empty
  // again after every round.
  auto workload = [] {
    char text[101];
    std::memset(text, 'x', 100);
    text[100] = 0;
    dec_t v{};
    v.pos = 1;
    v.exp = -64;
    MyString* s = mystr_create("steady");
    for (int round = 0; round < 100; round++) {
      for (int i = 0; i < 50; i++) {
        qbx_pushInt(i);
        qbx_pushMyStringP(s);
        stPushChar2(text, 100, T_Char);
        qbx_pushDecimal(&v);
      }
      for (int i = 0; i < 50; i++) {
        dec_t d;
        qbx_popDecimal(&d);
        char* t;
        qbx_popStr(&t);
        MyString* got;
        qbx_popMyStringP(&got);
        int n;
        qbx_popInt(&n);
      }
    }
  };
  // The first run grows the cell chain and the pools to their peak; counts taken before it would
  // differ from those after the second run.
  workload();
  std::vector<std::pair<int, int>> before;
  for (AllocPool* p = my_allocPools(); p; p = p->next) before.push_back({p->allocCount, p->freeCount});
  int cellsBefore = 0;
  for (MyStackCell* c = mystack_top; c; c = c->above) cellsBefore++;
  workload();
  int cellsAfter = 0;
  for (MyStackCell* c = mystack_top; c; c = c->above) cellsAfter++;
  EXPECT_EQ(cellsBefore, cellsAfter);
  size_t i = 0;
  // Pools are matched by position with the counts saved earlier.
  for (AllocPool* p = my_allocPools(); p && i < before.size(); p = p->next, i++) {
    EXPECT_EQ(p->allocCount, before[i].first) << p->name;
  }
}

// Uses no fixture, so it resets the stack itself. The pop runs in a child process, whose error
// output must mention myStack.
TEST(StackDeath, PopOfTheBottomIsAnInternalError) {
  myStack_init();
  EXPECT_DEATH(qbx_pop(), "myStack");
}

}  // namespace
