// base.Array and base.Dictionary methods called as the interpreter calls them:
// receiver pushed first, arguments after, results read from the stack.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "myArray.h"
#include "myAssign.h"
#include "myConv.h"
#include "myDictionary.h"
#include "myStack.h"
#include "myString.h"
#include "qbx_builtins.h"
#include "qbxlib.h"
#include "recorders.h"

namespace {

// Expected lists use this for NULL, which works because a NULL INTEGER is stored as this very
// value and readInt copies the raw bytes.
constexpr int32_t kNull = QBX_NULL_INT;

// RECORD {weak slot; Key INTEGER; tag INTEGER}.
FieldMember recMembers[] = {{8, &FT_int, const_cast<char*>("Key")}, {12, &FT_int, const_cast<char*>("tag")}};
FieldType recType{T_Struct, 16, 2, nullptr, recMembers, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
// A dynamic array variable has 8 bytes whatever its elements are, since it refers to a separate
// array object. The static arrays below hold their elements in place, 4 bytes each, giving 12 for
// 3 and 20 for 5.
FieldType dynRecType{T_DArray, 8, 0, &recType, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
FieldType dynIntType{T_DArray, 8, 0, &FT_int, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
FieldType static3Type{T_Array, 12, 3, &FT_int, nullptr, nullptr, 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
FieldType static5Type{T_Array, 20, 5, &FT_int, nullptr, nullptr, 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
FieldType dictIntType{T_Dictionary, 8, 0, &FT_int, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
FieldType dictStrType{T_Dictionary, 8, 0, &FT_String, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

int32_t readInt(const Field& f) {
  int32_t v;
  std::memcpy(&v, f.data, sizeof v);
  return v;
}
void writeInt(const Field& f, int32_t v) { std::memcpy(f.data, &v, sizeof v); }

// A variable owning its storage, prepared like a declared variable.
struct Var {
  // Must stay before f: members are initialized in declaration order, and f takes the address of
  // this buffer.
  std::vector<unsigned char> bytes;
  Field f;
  explicit Var(FieldType* t) : bytes(static_cast<size_t>(t->ftSize) + 8, 0), f{bytes.data(), t} {
    field_init_zero(&f);
    field_init_null(&f);
  }
  ~Var() { field_auto_free(&f); }
  // f points into bytes, so a copied Var would refer to the buffer of the first one and free its
  // contents twice.
  Var(const Var&) = delete;
  // Positions start at 0 here, while the built-ins count from 1. On a dynamic array a position
  // past the end makes the missing elements, which fill depends on; loops that read stay below the
  // length.
  Field at(int i) {
    Field e{};
    EXPECT_EQ(qbxArray_getElement(&f, i, &e), 0) << i;
    return e;
  }
  Dictionary* dict() const { return *reinterpret_cast<Dictionary* const*>(f.data); }
};

std::vector<int32_t> ints(Var& v) {
  std::vector<int32_t> out;
  for (int i = 0; i < qbxArray_getLength(&v.f); i++) out.push_back(readInt(v.at(i)));
  return out;
}

// Lengthens a dynamic array where needed but does not shorten it. A static array cannot grow, so
// the list must not be longer than its dimension.
void fill(Var& v, const std::vector<int32_t>& values) {
  for (size_t i = 0; i < values.size(); i++) writeInt(v.at(static_cast<int>(i)), values[i]);
}

// Record elements {key, tag}: tag shows where an element came from.
void fillRecords(Var& v, const std::vector<int32_t>& keys) {
  for (size_t i = 0; i < keys.size(); i++) {
    Field e = v.at(static_cast<int>(i)), k, t;
    field_get_member(&e, 0, &k);
    field_get_member(&e, 1, &t);
    writeInt(k, keys[i]);
    writeInt(t, static_cast<int32_t>(i + 1));
  }
}

std::vector<std::pair<int32_t, int32_t>> records(Var& v) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int i = 0; i < qbxArray_getLength(&v.f); i++) {
    Field e = v.at(i), k, t;
    field_get_member(&e, 0, &k);
    field_get_member(&e, 1, &t);
    out.emplace_back(readInt(k), readInt(t));
  }
  return out;
}

class ArrayDictionaryBuiltins : public ::testing::Test {
 protected:
  void SetUp() override {
    qbxlib_init(1);
    myStack_init();
    qbxtest::installExceptionRecorder();
  }
  void TearDown() override {
    qbxtest::uninstallRecorders();
    EXPECT_EQ(mystack_depth(), 0);
  }
  static std::vector<int> statuses() {
    std::vector<int> out;
    for (auto& e : qbxtest::raisedExceptions()) out.push_back(e.status);
    qbxtest::raisedExceptions().clear();
    return out;
  }
  // The INTEGER result on the top, kNull for NULL.
  static int32_t popInt() {
    Field* f;
    qbx_popFieldP(&f);
    if (field_is_null(f)) return kNull;
    int v;
    field_to_int(f, &v);
    return v;
  }
  static void pushText(const char* text) {
    if (text)
      qbx_pushStr(text);
    else
      qbx_pushNull();
  }
  // Calls a method with the receiver and integer arguments.
  static void call(int (*method)(int), Var& receiver, std::vector<int32_t> args = {}) {
    // The receiver counts as an argument, hence the + 1 below. The check for 0 limits this helper
    // to methods that leave no result on the stack.
    qbx_pushRef(&receiver.f);
    for (int32_t a : args) qbx_pushInt(a);
    EXPECT_EQ(method(static_cast<int>(args.size()) + 1), 0);
  }
  // from and to matter only when ranged is set, and a value of kNull is pushed as a real NULL. The
  // result is a position counted from 1, or 0 when nothing matches.
  static int32_t search(Var& a, const char* key, int32_t value, int32_t from = 0, int32_t to = 0, bool ranged = false) {
    qbx_pushRef(&a.f);
    pushText(key);
    if (value == kNull)
      qbx_pushNull();
    else
      qbx_pushInt(value);
    if (!ranged) {
      EXPECT_EQ(Array_search(3), 1);
      return popInt();
    }
    qbx_pushInt(from);
    qbx_pushInt(to);
    EXPECT_EQ(Array_searchRange(5), 1);
    return popInt();
  }
  static void sort(Var& a, const char* key, int reverse) {
    qbx_pushRef(&a.f);
    pushText(key);
    qbx_pushInt(reverse);
    Array_sort(3);
  }
};

TEST_F(ArrayDictionaryBuiltins, InsertAndDeleteAcceptOnlyTheirPositions) {
  // Delete accepts 1 to the length, and insert into a dynamic array one more; other positions
  // change nothing and raise nothing. A static array keeps its length: inserting at 2 turns {1, 2,
  // 3} into {1, NULL, 2} and loses the 3, and deleting position 1 gives {2, 3, NULL}. INT_MAX is a
  // case where index + 1 would overflow.
  struct Case {
    FieldType* type;
    int (*method)(int);
    int32_t index;
    std::vector<int32_t> after;
  } cases[] = {
      {&dynIntType, Array_insertElement, 4, {1, 2, 3, kNull}},
      {&dynIntType, Array_insertElement, 1, {kNull, 1, 2, 3}},
      {&dynIntType, Array_insertElement, 0, {1, 2, 3}},
      {&dynIntType, Array_insertElement, 5, {1, 2, 3}},
      {&dynIntType, Array_insertElement, INT_MAX, {1, 2, 3}},
      {&dynIntType, Array_insertElement, INT_MIN + 1, {1, 2, 3}},
      {&static3Type, Array_insertElement, 2, {1, kNull, 2}},
      {&static3Type, Array_insertElement, 4, {1, 2, 3}},
      {&dynIntType, Array_deleteElement, 2, {1, 3}},
      {&dynIntType, Array_deleteElement, 0, {1, 2, 3}},
      {&dynIntType, Array_deleteElement, 4, {1, 2, 3}},
      {&static3Type, Array_deleteElement, 1, {2, 3, kNull}},
      {&static3Type, Array_deleteElement, -1, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    Var a(c.type);
    fill(a, {1, 2, 3});
    call(c.method, a, {c.index});
    EXPECT_EQ(ints(a), c.after) << (c.method == Array_insertElement ? "insert " : "delete ") << c.index
                                << (c.type == &static3Type ? " static" : " dynamic");
  }
  EXPECT_TRUE(statuses().empty());
}

TEST_F(ArrayDictionaryBuiltins, LengthAppendAndClear) {
  // Appending extends the dynamic array by a NULL and has no effect on the static one. Clearing
  // empties the first but sets the elements of the second to NULL, so its length stays 3.
  Var d(&dynIntType), s(&static3Type);
  fill(d, {4, 5});
  fill(s, {4, 5, 6});
  for (Var* v : {&d, &s}) call(Array_appendElement, *v);
  EXPECT_EQ(ints(d), (std::vector<int32_t>{4, 5, kNull}));
  EXPECT_EQ(ints(s), (std::vector<int32_t>{4, 5, 6}));
  call(Array_clear, d);
  call(Array_clear, s);
  qbx_pushRef(&d.f);
  Array_getLength(1);
  EXPECT_EQ(popInt(), 0);
  qbx_pushRef(&s.f);
  Array_getLength(1);
  EXPECT_EQ(popInt(), 3);
  EXPECT_EQ(ints(s), (std::vector<int32_t>{kNull, kNull, kNull}));
}

TEST_F(ArrayDictionaryBuiltins, SearchAndSearchRange) {
  Var a(&dynIntType);
  fill(a, {5, kNull, 7, 5});
  // The range is cut to the positions that exist, so 2..1000 finds the second 5 at 4 and -7..1
  // finds the first at 1, while 3..2 is empty. Searching for NULL gives 0 even though element 2 is
  // NULL.
  struct Case {
    int32_t value, from, to;
    bool ranged;
    int32_t found;
  } cases[] = {
      {5, 0, 0, false, 1},   {7, 0, 0, false, 3},    {kNull, 0, 0, false, 0}, {8, 0, 0, false, 0},
      {5, 2, 1000, true, 4}, {5, -7, 1, true, 1},    {7, 4, 1000, true, 0},   {5, 3, 2, true, 0},
      {5, INT_MIN, INT_MAX, true, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(search(a, "ignored", c.value, c.from, c.to, c.ranged), c.found)
        << c.value << " in " << c.from << ".." << c.to;
  EXPECT_EQ(qbxArray_getLength(&a.f), 4) << "a range past the end makes no elements";
  EXPECT_TRUE(statuses().empty());
}

TEST_F(ArrayDictionaryBuiltins, RecordMembersByKey) {
  Var a(&dynRecType);
  fillRecords(a, {3, 9, 4});
  // Key names match the member Key regardless of case and trailing blanks. An unknown name raises
  // -8112; the search then still returns 0, and the sort leaves the order as it was.
  EXPECT_EQ(search(a, "KEY", 9), 2);
  EXPECT_EQ(search(a, "key  ", 4, 1, 3, true), 3);
  EXPECT_TRUE(statuses().empty());
  EXPECT_EQ(search(a, "name", 9), 0);
  EXPECT_EQ(statuses(), std::vector<int>{-8112});
  sort(a, "nokey", 0);
  EXPECT_EQ(statuses(), std::vector<int>{-8112});
  EXPECT_EQ(records(a), (std::vector<std::pair<int32_t, int32_t>>{{3, 1}, {9, 2}, {4, 3}}));
}

// NULL is the smallest value; equal keys keep their order in both directions.
TEST_F(ArrayDictionaryBuiltins, SortWithNullsBothWays) {
  using Rows = std::vector<std::pair<int32_t, int32_t>>;
  struct Case {
    int reverse;
    Rows after;
  } cases[] = {
      {1, {{2, 1}, {2, 4}, {1, 3}, {kNull, 2}}},
      {0, {{kNull, 2}, {1, 3}, {2, 1}, {2, 4}}},
  };
  for (const Case& c : cases) {
    Var a(&dynRecType);
    // The equal keys carry tags 1 and 4 and come out in that order both ways, so a reverse sort is
    // not the ascending result read backwards, which would put 4 first.
    fillRecords(a, {2, kNull, 1, 2});
    sort(a, "key", c.reverse);
    EXPECT_EQ(records(a), c.after) << "reverse " << c.reverse;
  }
  Var plain(&static5Type);
  fill(plain, {2, kNull, 1, 2, 0});
  sort(plain, nullptr, 1);
  EXPECT_EQ(ints(plain), (std::vector<int32_t>{2, 2, 1, 0, kNull}));
}

TEST_F(ArrayDictionaryBuiltins, CopyToKeepsTheDestinationsBounds) {
  struct Case {
    FieldType* src;
    std::vector<int32_t> values;
    FieldType* dst;
    std::vector<int32_t> after;
  } cases[] = {
      // A dynamic destination takes the source's length.
      {&dynIntType, {1, 2, 3, 4, 5}, &dynIntType, {1, 2, 3, 4, 5}},
      {&dynIntType, {1, 2}, &dynIntType, {1, 2}},
      // A smaller static destination takes the positions it has, and only those.
      {&dynIntType, {1, 2, 3, 4, 5}, &static3Type, {1, 2, 3}},
      // A larger one keeps its elements past the source.
      {&static3Type, {1, 2, 3}, &static5Type, {1, 2, 3, 80, 90}},
      {&static5Type, {1, 2, 3, 4, 5}, &dynIntType, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    Var src(c.src), dst(c.dst);
    fill(src, c.values);
    // Eight old elements are more than any source here has, so a dynamic destination must shrink,
    // down to 2 in the second case. For a static one the list is cut to the dimension before fill.
    std::vector<int32_t> old = {10, 20, 30, 80, 90, 100, 110, 120};
    if (c.dst->ftType == T_Array) old.resize(static_cast<size_t>(c.dst->ftDim));
    fill(dst, old);
    qbx_pushRef(&src.f);
    qbx_pushRef(&dst.f);
    Array_copyTo(2);
    EXPECT_EQ(ints(dst), c.after);
  }
  EXPECT_TRUE(statuses().empty());
}

TEST_F(ArrayDictionaryBuiltins, CopyToOfRecordsIsDeepAndTypesMustMatch) {
  Var src(&dynRecType), dst(&dynRecType);
  fillRecords(src, {7, 8});
  qbx_pushRef(&src.f);
  qbx_pushRef(&dst.f);
  Array_copyTo(2);
  // Overwriting the source keys after the copy shows that the destination has its own records: it
  // still holds 7 and 8.
  fillRecords(src, {1, 1});
  EXPECT_EQ(records(dst), (std::vector<std::pair<int32_t, int32_t>>{{7, 1}, {8, 2}}));

  Var ints3(&static3Type);
  fill(ints3, {1, 2, 3});
  qbx_pushRef(&src.f);
  qbx_pushRef(&ints3.f);
  // Records do not go into INTEGER elements: the error is raised and the destination keeps its
  // values, unlike a dictionary copy with differing element types.
  Array_copyTo(2);
  EXPECT_EQ(statuses(), std::vector<int>{-8112});
  EXPECT_EQ(ints(ints3), (std::vector<int32_t>{1, 2, 3}));
}

TEST_F(ArrayDictionaryBuiltins, ReceiverWithoutArrayOrOfAnotherKind) {
  Var absent(&dynIntType);
  // The destructor of absent frees the same field again at the end of the test, so field_auto_free
  // has to accept a variable that holds nothing.
  field_auto_free(&absent.f);  // the variable holds no array object
  qbx_pushRef(&absent.f);
  Array_getLength(1);
  EXPECT_EQ(popInt(), kNull);
  EXPECT_EQ(statuses(), std::vector<int>{-8083});
  EXPECT_EQ(search(absent, "", 1), kNull);
  EXPECT_EQ(statuses(), std::vector<int>{-8083});

  Var dict(&dictIntType);
  // A receiver of another kind is a different error from an absent array: class 32 and -1260
  // instead of -8083. The class is read before statuses() empties the record.
  call(Array_clear, dict);
  ASSERT_EQ(qbxtest::raisedExceptions().size(), 1u);
  EXPECT_EQ(qbxtest::raisedExceptions()[0].exceptionClass, 32);
  EXPECT_EQ(statuses(), std::vector<int>{-1260});
  qbx_pushRef(&absent.f);
  // The call with the wrong argument count dies in a child process. This process does not run it,
  // so the receiver pushed above is still on the stack and has to be popped.
  EXPECT_DEATH(Array_clear(2), "argc==1");
  qbx_pop();
}

// ---- Dictionaries ------------------------------------------------------------

class DictionaryBuiltins : public ArrayDictionaryBuiltins {
 protected:
  // d[key] = value through the subscript built-in.
  static void put(Var& d, const char* key, int32_t value) {
    qbx_pushRef(&d.f);
    pushText(key);
    // The subscript makes the entry if the key is new and pushes a reference to its value. The
    // write goes through that reference, so the release has to come last.
    ASSERT_EQ(rts_dictionary_subscript(2), 1);
    Field* target;
    qbx_popFieldP(&target);
    field_cv_int(target, value);
    mystack_release(1);
  }
  static void withKey(int (*method)(int), Var& d, const char* key) {
    qbx_pushRef(&d.f);
    pushText(key);
    method(2);
  }
  static std::vector<std::string> keys(Var& d) {
    qbx_pushRef(&d.f);
    EXPECT_EQ(Dictionary_C_getKeys(1), 1);
    Field* f;
    qbx_popFieldP(&f);
    std::vector<std::string> out;
    for (int i = 0; i < qbxArray_getLength(f); i++) {
      Field e;
      qbxArray_getElement(f, i, &e);
      // A missing string is shown apart from an empty one. The texts are copied out before the
      // release below, after which the key array must not be used.
      MyString* s = *static_cast<MyString**>(e.data);
      out.push_back(s ? std::string(s->chars, s->len) : "<null>");
    }
    mystack_release(1);
    return out;
  }
};

TEST_F(DictionaryBuiltins, KeysInInsertionOrderAndTrailingBlanks) {
  Var d(&dictIntType);
  EXPECT_TRUE(keys(d).empty());
  put(d, "b", 1);
  put(d, "a", 2);
  // The trailing blank is ignored, so this removes b. Adding b again puts it behind a, since a
  // removed key does not keep its place.
  withKey(Dictionary_C_remove, d, "b ");
  put(d, "b", 3);
  put(d, nullptr, 4);  // a NULL key is the empty text
  EXPECT_EQ(keys(d), (std::vector<std::string>{"a", "b", ""}));
  // Unlike the member names in Array searches, dictionary keys are case-sensitive: A is not found
  // although a is there.
  struct Case {
    const char* key;
    int32_t found;
  } cases[] = {{"a", 1}, {"a  ", 1}, {"A", 0}, {"", 1}, {nullptr, 1}, {"c", 0}};
  for (const Case& c : cases) {
    withKey(Dictionary_C_contains, d, c.key);
    EXPECT_EQ(popInt(), c.found) << (c.key ? c.key : "NULL");
  }
  withKey(Dictionary_C_remove, d, "absent");
  qbx_pushRef(&d.f);
  Dictionary_C_getLength(1);
  EXPECT_EQ(popInt(), 3);
  call(Dictionary_C_clear, d);
  EXPECT_TRUE(keys(d).empty());
  EXPECT_TRUE(statuses().empty());
}

// The pushed value stays usable when its entry is removed meanwhile.
TEST_F(DictionaryBuiltins, SubscriptReferenceOutlivesRemoval) {
  Var d(&dictIntType);
  put(d, "x", 41);
  qbx_pushRef(&d.f);
  qbx_pushStr("x");
  rts_dictionary_subscript(2);
  // withKey pushes and consumes its own two arguments above the reference, which is on top again
  // afterwards. Writing 42 then reaches the kept value but does not bring the entry back.
  withKey(Dictionary_C_remove, d, "x");
  Field* v;
  qbx_popFieldP(&v);
  EXPECT_EQ(readInt(*v), 41);
  field_cv_int(v, 42);
  mystack_release(1);
  EXPECT_TRUE(keys(d).empty());
}

TEST_F(DictionaryBuiltins, CopyToReplacesTheDestination) {
  Var src(&dictIntType), dst(&dictIntType), strs(&dictStrType);
  put(src, "k1", 1);
  put(src, "k2", 2);
  put(dst, "old", 9);
  qbx_pushRef(&src.f);
  qbx_pushRef(&dst.f);
  Dictionary_C_copyTo(2);
  EXPECT_EQ(keys(dst), (std::vector<std::string>{"k1", "k2"}));
  EXPECT_TRUE(statuses().empty());
  // Element types differ: the error, and the copy still made.
  qbx_pushRef(&src.f);
  qbx_pushRef(&strs.f);
  Dictionary_C_copyTo(2);
  EXPECT_EQ(statuses(), std::vector<int>{-8112});
  EXPECT_EQ(keys(strs), (std::vector<std::string>{"k1", "k2"}));
  // A receiver that is no dictionary stops the program.
  Var arr(&dynIntType);
  call(Dictionary_C_clear, arr);
  EXPECT_EQ(statuses(), std::vector<int>{-1260});
}

}  // namespace
