// Arrays, records and weak references: growth, element creation and index
// errors, insert/delete/move, the stable sort checked against std::stable_sort,
// member walks, weak references cleared when their target dies, heap variables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "myArray.h"
#include "myAssign.h"
#include "myConfig.h"
#include "myDecimal.h"
#include "myDictionary.h"
#include "myString.h"
#include "myStringBuffer.h"

namespace {

// NULL of an INTEGER is a value kept in the storage itself, so the tests can compare raw elements
// with this constant, and writing it with writeInt makes an element NULL.
constexpr int32_t kNull = QBX_NULL_INT;

// RECORD {weak slot; key INTEGER; tag INTEGER} and arrays of it and of INTEGER.
FieldMember recMembers[] = {{8, &FT_int, const_cast<char*>("key")}, {12, &FT_int, const_cast<char*>("tag")}};
// The 16 bytes are 8 for the weak slot plus 4 for key and 4 for tag. The slot is not a member, so
// member 0 is key. Size, member count and the offsets in recMembers must be changed together.
FieldType recType{T_Struct, 16, 2, nullptr, recMembers, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
// A dynamic array variable holds just a pointer to its array object, hence 8 bytes and a count of
// 0 whatever the element type.
FieldType dynRecType{T_DArray, 8, 0, &recType, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
FieldType dynIntType{T_DArray, 8, 0, &FT_int, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
FieldType dynStrType{T_DArray, 8, 0, &FT_String, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
// A static array holds its elements inline, so the size must be the count times the element size:
// 3 * 4 = 12 here, 5 * 4 = 20 below.
FieldType static3Type{T_Array, 12, 3, &FT_int, nullptr, nullptr, 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
FieldType static5Type{T_Array, 20, 5, &FT_int, nullptr, nullptr, 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
FieldType ifaceType{T_Interface, 8, 0, nullptr, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
FieldType objType{T_ObjectP, 8, 0, nullptr, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

// The data is plain bytes without a C++ type, so the value is copied out rather than read through
// a cast pointer. The field must designate at least four bytes.
int32_t readInt(const Field& f) {
  int32_t v;
  std::memcpy(&v, f.data, sizeof v);
  return v;
}
// Stores the bytes directly, without the conversions of the library's assignment.
void writeInt(const Field& f, int32_t v) { std::memcpy(f.data, &v, sizeof v); }

// A variable owning its storage, prepared like a declared variable.
struct Var {
  // Must stay declared before f, whose initializer takes the address of these bytes.
  std::vector<unsigned char> bytes;
  Field f;
  // The two init calls leave a dynamic array variable with a real, empty array object. Tests rely
  // on that when they use array() right after construction.
  explicit Var(FieldType* t) : bytes(static_cast<size_t>(t->ftSize) + 8, 0), f{bytes.data(), t} {
    field_init_zero(&f);
    field_init_null(&f);
  }
  // Frees what the variable holds while its bytes still exist; the vector is destroyed after this
  // body.
  ~Var() { field_auto_free(&f); }
  // A copy's f would still point into the first variable's bytes, and both destructors would free
  // the same content.
  Var(const Var&) = delete;
  // Meant for dynamic arrays, whose storage is the object pointer. In a static array the same
  // bytes are elements.
  QbxArray* array() const {
    QbxArray* a;
    std::memcpy(&a, f.data, sizeof a);
    return a;
  }
  // Not a plain read: on a dynamic array an index at or past the length makes the array longer.
  // The result designates the element's storage, so writing through it changes the array.
  Field at(int i) {
    Field e{};
    EXPECT_EQ(qbxArray_getElement(&f, i, &e), 0) << i;
    return e;
  }
};

// The INTEGER values of an array, NULL as kNull; missing elements are made.
std::vector<int32_t> ints(Var& v) {
  // Indexes stay below the current length, so reading the values does not lengthen the array.
  std::vector<int32_t> out;
  for (int i = 0; i < qbxArray_getLength(&v.f); i++) out.push_back(readInt(v.at(i)));
  return out;
}

// Elements past the given values stay as they are, and an empty list leaves the array untouched.
void fill(Var& v, const std::vector<int32_t>& values) {
  for (size_t i = 0; i < values.size(); i++) writeInt(v.at(static_cast<int>(i)), values[i]);
}

TEST(Array, GrowthCapacities) {
  {
    Var v(&dynIntType);
    v.at(0);
    // Doubling a capacity of 0 gives nothing, so the needed length of 1 plus 32 applies.
    EXPECT_EQ(v.array()->capacity, 33);
  }
  // From a capacity of 10: doubled when that covers the length, else length + 32.
  struct Case {
    // The doubled capacity has to be greater than the length, not equal to it: 11 fits into 20,
    // but 20 does not count as fitting and gives 20 + 32 = 52. 50 gives 82, and 10 needs no
    // growth.
    int length, capacity;
  } cases[] = {{10, 10}, {11, 20}, {20, 52}, {50, 82}};
  for (const Case& c : cases) {
    Var v(&dynIntType);
    QbxArray* a = v.array();
    // Zeroed, because a null slot stands for an element not made yet. The array takes over the
    // block.
    a->slots = static_cast<void**>(std::calloc(10, sizeof(void*)));
    a->capacity = 10;
    EXPECT_EQ(qbxArray_setLength(&v.f, c.length), c.length);
    EXPECT_EQ(a->capacity, c.capacity) << c.length;
  }
}

TEST(Array, ElementsAreMadeNullOnFirstAccess) {
  Var v(&dynRecType);
  // Takes the empty array straight to length 10, with a capacity of 10 + 32 = 42. Only the slot
  // asked for gets an element.
  Field e9 = v.at(9);
  QbxArray* a = v.array();
  EXPECT_EQ(a->length, 10);
  for (int i = 0; i < 9; i++) EXPECT_EQ(a->slots[i], nullptr);
  Field key;
  field_get_member(&e9, 0, &key);
  EXPECT_TRUE(field_is_null(&key));
  EXPECT_EQ(e9.type, &recType);
  // Shrinking frees the elements past the new end; the capacity stays.
  EXPECT_EQ(qbxArray_setLength(&v.f, 2), 2);
  // Index 9 is past the new length of 2 but still inside the 42 slots, so it may be read.
  EXPECT_EQ(a->slots[9], nullptr);
  EXPECT_EQ(a->capacity, 42);
}

TEST(Array, IndexErrors) {
  Var v(&dynIntType);
  Field e{};
  EXPECT_EQ(qbxArray_getElement(&v.f, -1, &e), -1326);
  EXPECT_EQ(v.array()->length, 1) << "element 0 is made before the error";
  // This switch is global to the process. It is put back to 0 right after the call, as later
  // checks expect the error code again.
  qbxArray_ignoreRangeError = 1;
  EXPECT_EQ(qbxArray_getElement(&v.f, -1, &e), 0);
  qbxArray_ignoreRangeError = 0;
  EXPECT_EQ(e.data, v.array()->slots[0]);

  Var s(&static3Type);
  fill(s, {1, 2, 3});
  // Three elements allow the indexes 0 to 2, and a static array does not grow on access.
  EXPECT_EQ(qbxArray_getElement(&s.f, 3, &e), -1326);
  EXPECT_EQ(e.data, s.f.data) << "designates element 0";
  // A fixed array reports 1 here instead of the requested length, and keeps its three elements.
  EXPECT_EQ(qbxArray_setLength(&s.f, 7), 1);
  EXPECT_EQ(qbxArray_getLength(&s.f), 3);
  EXPECT_EQ(qbxArray_isFixed(&s.f), 1);
  EXPECT_EQ(qbxArray_isFixed(&v.f), 0);
}

// An index no array can reach is refused with the index error: the process
// goes on and nothing is allocated.
TEST(Array, AbsurdIndexIsRefusedNotAllocated) {
  Var v(&dynIntType);
  fill(v, {5});
  // An index needs a length one greater, so the maximum length is itself refused as an index, and
  // for 0x7FFFFFFF the addition would overflow a 32-bit int.
  for (int index : {0x7FFFFFFF, QBXARRAY_MAX_LENGTH, 0x40000000}) {
    Field e{nullptr, nullptr};
    EXPECT_EQ(qbxArray_getElement(&v.f, index, &e), -1326) << index;
    // Here the result field is left as it was, unlike the static array above, where the error
    // still designates element 0.
    EXPECT_EQ(e.data, nullptr);
  }
  EXPECT_EQ(qbxArray_setLength(&v.f, 0x7FFFFFFF), -1326);
  EXPECT_EQ(v.array()->length, 1);
  EXPECT_EQ(v.array()->capacity, 33);
  EXPECT_EQ(ints(v), (std::vector<int32_t>{5}));
  // The same array near the limit of its length refuses to grow by one more.
  v.array()->length = QBXARRAY_MAX_LENGTH;
  // Only the length has been changed; there are still 33 slots. Both calls must therefore refuse
  // before they touch a slot.
  EXPECT_EQ(qbxArray_appendElement(&v.f), -1326);
  EXPECT_EQ(qbxArray_insertElement(&v.f, 0), -1326);
  // Put back before v is freed, since the length would otherwise claim slots that do not exist.
  v.array()->length = 1;
}

TEST(Array, InsertDeleteMoveDynamic) {
  const int32_t a = 1, b = 2, c = 3, d = 4, e = 5;
  struct Case {
    const char* what;
    std::vector<int32_t> start;
    // A plain function pointer, so the lambdas can capture nothing. moveElement takes the old
    // index and the index after the move. moveRange takes the first index, the destination and the
    // count, with the destination counted before the move: (1, 4, 2) lifts b and c and puts them
    // before e, giving a, d, b, c, e.
    void (*op)(Field*);
    std::vector<int32_t> end;
  } cases[] = {
      {"move 0 to 2", {a, b, c, d}, [](Field* f) { qbxArray_moveElement(f, 0, 2); }, {b, c, a, d}},
      {"move 3 to 0", {a, b, c, d}, [](Field* f) { qbxArray_moveElement(f, 3, 0); }, {d, a, b, c}},
      {"move out of range", {a, b}, [](Field* f) { qbxArray_moveElement(f, 0, 2); }, {a, b}},
      {"range 1..2 before 4", {a, b, c, d, e}, [](Field* f) { qbxArray_moveRange(f, 1, 4, 2); }, {a, d, b, c, e}},
      {"range 3..4 before 1", {a, b, c, d, e}, [](Field* f) { qbxArray_moveRange(f, 3, 1, 2); }, {a, d, e, b, c}},
      {"insert at length appends", {a, b}, [](Field* f) { qbxArray_insertElement(f, 2); }, {a, b, kNull}},
      {"insert past length", {a, b}, [](Field* f) { qbxArray_insertElement(f, 3); }, {a, b}},
      {"insert at 0", {a, b}, [](Field* f) { qbxArray_insertElement(f, 0); }, {kNull, a, b}},
      {"delete middle", {a, b, c}, [](Field* f) { qbxArray_deleteElement(f, 1); }, {a, c}},
      {"delete out of range", {a, b, c}, [](Field* f) { qbxArray_deleteElement(f, 3); }, {a, b, c}},
      {"delete only, append", {a}, [](Field* f) { qbxArray_deleteElement(f, 0); qbxArray_appendElement(f); }, {kNull}},
      {"clear", {a, b}, [](Field* f) { qbxArray_clear(f); }, {}},
  };
  for (const Case& k : cases) {
    // A fresh variable for each case, because elements kept from an earlier delete or clear would
    // otherwise carry over.
    Var v(&dynIntType);
    fill(v, k.start);
    k.op(&v.f);
    EXPECT_EQ(ints(v), k.end) << k.what;
  }
}

TEST(Array, DeletedAndClearedElementsAreKeptForReuse) {
  Var v(&dynIntType);
  fill(v, {1, 2, 3});
  QbxArray* a = v.array();
  void* second = a->slots[1];
  qbxArray_deleteElement(&v.f, 1);
  // Deleting shifts the pointers, not the values: slots 0 and 1 now hold the elements 1 and 3, and
  // the removed element is parked in slot 2, outside the length of 2. Shrinking with setLength
  // frees elements instead.
  EXPECT_EQ(a->slots[2], second) << "just past the new end";
  qbxArray_appendElement(&v.f);
  EXPECT_EQ(v.at(2).data, second);
  // The reused element must be reset, or the deleted value 2 would show up again.
  EXPECT_EQ(readInt(v.at(2)), kNull);
  void* first = a->slots[0];
  qbxArray_clear(&v.f);
  EXPECT_EQ(a->length, 0);
  EXPECT_EQ(v.at(0).data, first);
  EXPECT_EQ(readInt(v.at(0)), kNull);
}

TEST(Array, InsertDeleteMoveStatic) {
  struct Case {
    const char* what;
    // The length cannot change, so an insert drops the last element (5 is lost when inserting at
    // 1) and a delete fills the end with NULL.
    void (*op)(Field*);
    std::vector<int32_t> end;
  } cases[] = {
      {"insert at 1", [](Field* f) { qbxArray_insertElement(f, 1); }, {1, kNull, 2, 3, 4}},
      {"insert at 5", [](Field* f) { qbxArray_insertElement(f, 5); }, {1, 2, 3, 4, 5}},
      {"delete 0", [](Field* f) { qbxArray_deleteElement(f, 0); }, {2, 3, 4, 5, kNull}},
      {"move 0 to 2", [](Field* f) { qbxArray_moveElement(f, 0, 2); }, {2, 3, 1, 4, 5}},
      {"move 4 to 1", [](Field* f) { qbxArray_moveElement(f, 4, 1); }, {1, 5, 2, 3, 4}},
      {"append does nothing", [](Field* f) { qbxArray_appendElement(f); }, {1, 2, 3, 4, 5}},
      {"clear", [](Field* f) { qbxArray_clear(f); }, {kNull, kNull, kNull, kNull, kNull}},
  };
  for (const Case& k : cases) {
    Var v(&static5Type);
    fill(v, {1, 2, 3, 4, 5});
    k.op(&v.f);
    EXPECT_EQ(ints(v), k.end) << k.what;
  }
}

// NULL first ascending, last descending, equal keys in their first order.
bool refLess(int32_t x, int32_t y, int direction) {
  // With x NULL and y = 5 the first branch gives 0 - 1 = -1, so NULL sorts first; direction -1
  // turns that into 1 and NULL goes last. Two NULLs or two equal keys give 0, which is not less,
  // as std::stable_sort requires.
  int r = (x == kNull || y == kNull) ? (y == kNull) - (x == kNull) : (x < y ? -1 : (x > y ? 1 : 0));
  return r * direction < 0;
}

TEST(Array, SortSmall) {
  Var v(&dynIntType);
  fill(v, {3, kNull, 1, 3});
  QbxArray* a = v.array();
  // The two threes have equal values, so the element's address is what tells them apart after the
  // sort.
  void* firstThree = a->slots[0];
  qbxArray_sort(&v.f, 0, 1);
  EXPECT_EQ(ints(v), (std::vector<int32_t>{kNull, 1, 3, 3}));
  EXPECT_EQ(a->slots[2], firstThree) << "the threes keep their order";
  // Sorts the already ascending array, so the threes must also keep their order when the direction
  // is reversed.
  qbxArray_sort(&v.f, 0, -1);
  EXPECT_EQ(ints(v), (std::vector<int32_t>{3, 3, 1, kNull}));
  EXPECT_EQ(a->slots[0], firstThree);
}

// 100k records with many equal keys and NULLs, both directions, against
// std::stable_sort of the same (key, position) pairs.
TEST(Array, SortStableAgainstStdStableSort) {
  const int n = 100000;
  std::mt19937 rng(42);
  std::vector<std::pair<int32_t, int32_t>> ref(n);
  // About one key in ten is NULL and the rest lie in 0 to 499, so roughly 180 records share each
  // key. The position kept beside the key shows whether ties stay in order. The fixed seed gives
  // the same data on each run.
  for (int i = 0; i < n; i++) ref[static_cast<size_t>(i)] = {rng() % 10 == 0 ? kNull : static_cast<int32_t>(rng() % 500), i};
  for (int direction : {1, -1}) {
    Var v(&dynRecType);
    Var s(&dynIntType);
    for (int i = 0; i < n; i++) {
      Field e = v.at(i), key, tag;
      field_get_member(&e, 0, &key);
      field_get_member(&e, 1, &tag);
      writeInt(key, ref[static_cast<size_t>(i)].first);
      writeInt(tag, i);
      writeInt(s.at(i), ref[static_cast<size_t>(i)].first);
    }
    // A static array's elements move as bytes: the same order must come out.
    static FieldType bigStatic{T_Array, 4 * n, n, &FT_int, nullptr, nullptr, 4, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    // Holds 400,000 bytes of bare integers. Like s it has no tag, so these two check the order of
    // keys, while v also checks stability.
    Var st(&bigStatic);
    for (int i = 0; i < n; i++) writeInt(st.at(i), ref[static_cast<size_t>(i)].first);
    // The second argument is the member to sort by, here key; arrays of plain elements are passed
    // 0.
    qbxArray_sort(&v.f, 0, direction);
    qbxArray_sort(&s.f, 0, direction);
    qbxArray_sort(&st.f, 0, direction);
    // Works on a copy, because the unsorted pairs are needed again for the other direction.
    auto expected = ref;
    std::stable_sort(expected.begin(), expected.end(),
                     [&](const auto& x, const auto& y) { return refLess(x.first, y.first, direction); });
    bool same = true;
    // Stops at the first mismatch, so a broken order reports one position instead of thousands.
    for (int i = 0; i < n && same; i++) {
      Field e = v.at(i), key, tag;
      field_get_member(&e, 0, &key);
      field_get_member(&e, 1, &tag);
      const auto& want = expected[static_cast<size_t>(i)];
      same = readInt(key) == want.first && readInt(tag) == want.second && readInt(s.at(i)) == want.first &&
             readInt(st.at(i)) == want.first;
      EXPECT_TRUE(same) << "direction " << direction << " position " << i;
    }
  }
}

// Keys of other types go through the collating comparison: STRING with NULLs.
TEST(Array, SortStringsThroughCollation) {
  const std::vector<const char*> texts = {"pear", nullptr, "apple", "fig", "apple", nullptr, "", "Zoo"};
  for (int direction : {1, -1}) {
    Var v(&dynStrType);
    for (size_t i = 0; i < texts.size(); i++) {
      Field e = v.at(static_cast<int>(i));
      // An element is NULL when made, so skipping the assignment is enough for the null texts.
      if (texts[i]) field_assign_str(&e, texts[i]);
    }
    qbxArray_sort(&v.f, 0, direction);
    std::vector<std::string> got, want;
    for (size_t i = 0; i < texts.size(); i++) {
      Field e = v.at(static_cast<int>(i));
      MyString* s;
      std::memcpy(&s, e.data, sizeof s);
      // NULL is tested first, so the string object is not looked into for a NULL element.
      got.push_back(field_is_null(&e) ? "<null>" : s->chars);
    }
    // An empty text assigned is NULL too.
    std::vector<std::string> keys;
    for (const char* t : texts) keys.push_back(t && *t ? t : "<null>");
    std::stable_sort(keys.begin(), keys.end(), [&](const std::string& x, const std::string& y) {
      bool xn = x == "<null>", yn = y == "<null>";
      // NULL before text gives 0 - 1 = -1, as in refLess. strcoll follows the locale of the
      // process, so where Zoo belongs is computed here rather than written out as a fixed list.
      int r = (xn || yn) ? yn - xn : std::strcoll(x.c_str(), y.c_str());
      return r * direction < 0;
    });
    EXPECT_EQ(got, keys) << direction;
  }
}

TEST(Array, MemberWalkBothWays) {
  // The short at offset 12 takes two bytes and the next member starts at 16, so the walk has to
  // use the stored offsets and cannot add up sizes.
  FieldMember inner[] = {{8, &FT_int, const_cast<char*>("a")}, {12, &FT_short, const_cast<char*>("b")},
                         {16, &FT_int, const_cast<char*>("c")}};
  FieldType t{T_Struct, 20, 3, nullptr, inner, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  Var r(&t);
  StructIterator it;
  std::string forward, backward;
  // The walk ends when the iterator returns null; si_name gives the name of the member it
  // currently stands on.
  for (Field* m = si_init(&it, &r.f); m; m = si_next(&it)) forward += si_name(&it);
  for (Field* m = si_initr(&it, &r.f); m; m = si_prev(&it)) backward += si_name(&it);
  EXPECT_EQ(forward, "abc");
  EXPECT_EQ(backward, "cba");
  Field m = *si_init(&it, &r.f);
  m = *si_next(&it);
  EXPECT_EQ(m.data, r.bytes.data() + 12);
  EXPECT_EQ(m.type, &FT_short);
  // Any other variable is walked as itself, once.
  int32_t x = 7;
  Field plain{&x, &FT_int};
  // The very same Field comes back, not a copy, so callers can treat records and simple variables
  // alike.
  EXPECT_EQ(si_init(&it, &plain), &plain);
  EXPECT_EQ(si_next(&it), nullptr);
}

TEST(Array, StaticArrayTargetRefusesNonArraySource) {
  Var target(&static3Type);
  fill(target, {1, 2, 3});
  int32_t seven = 7;
  Field source{&seven, &FT_int};
  EXPECT_EQ(field_assign_field(&target.f, &source), -1260);
  EXPECT_EQ(ints(target), (std::vector<int32_t>{1, 2, 3}));
  // From a dynamic array: its length, then NULLs; never-made elements give NULL.
  Var dyn(&dynIntType);
  fill(dyn, {9});
  // Only element 0 has been made. Index 1 is inside the length but has no storage, and index 2 is
  // past the length; both must arrive as NULL.
  qbxArray_setLength(&dyn.f, 2);
  EXPECT_EQ(field_assign_field(&target.f, &dyn.f), 0);
  EXPECT_EQ(ints(target), (std::vector<int32_t>{9, kNull, kNull}));
}

// A static array is copied element by element (the target's extra elements
// freed); a dynamic array of the same type is shared, not copied.
TEST(Array, AssignmentCopiesStaticAndSharesDynamic) {
  Var st(&static3Type);
  fill(st, {4, 5, 6});
  Var dyn(&dynIntType);
  fill(dyn, {1, 2, 3, 4, 5});
  EXPECT_EQ(field_assign_field(&dyn.f, &st.f), 0);
  EXPECT_EQ(ints(dyn), (std::vector<int32_t>{4, 5, 6}));
  Var other(&dynIntType);
  EXPECT_EQ(field_assign_field(&other.f, &dyn.f), 0);
  EXPECT_EQ(other.array(), dyn.array());
  // Appending through one variable shows in the other: the shared length goes from 3 to 4.
  qbxArray_appendElement(&other.f);
  EXPECT_EQ(qbxArray_getLength(&dyn.f), 4);
}

// ---- Weak references ---------------------------------------------------------------

// An INTERFACE variable holding the weak reference of a target.
struct Iface {
  // Starts null, so the first assignment finds no earlier weak reference to release.
  void* slot = nullptr;
  Field f{&slot, &ifaceType};
  ~Iface() { field_auto_free(&f); }
};

TEST(WeakReference, RecordReleasedClearsIt) {
  // On the heap so that the test can end the record's life while the INTERFACE variables still
  // exist.
  auto* rec = new Var(&recType);
  Iface i;
  EXPECT_EQ(field_assign_field(&i.f, &rec->f), 0);
  MyWeakReference* w = static_cast<MyWeakReference*>(i.slot);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(myweakref_new(&rec->f), w) << "one per target";
  Iface j;
  field_assign_field(&j.f, &rec->f);
  EXPECT_EQ(j.slot, w);
  // One hold each for i and j, and one for the record itself. Deleting the record drops its own,
  // which leaves the 2 checked at the end. The raw pointer w holds nothing.
  EXPECT_EQ(w->header.refCount, 3);
  EXPECT_EQ(myweakref_get(w)->data, rec->f.data);
  EXPECT_FALSE(field_is_null(&i.f));
  delete rec;  // releases the record
  EXPECT_EQ(myweakref_get(w), nullptr);
  EXPECT_TRUE(field_is_null(&i.f));
  EXPECT_TRUE(field_is_null(&j.f));
  EXPECT_EQ(w->header.refCount, 2);
}

// Records in a static array move as bytes: an INTERFACE to one keeps naming
// that record through inserts, sorts and moves, and tests NULL once it is deleted.
TEST(WeakReference, FollowsRecordsMovedInsideStaticArray) {
  // Three records of 16 bytes, each with its own weak slot that moves along with the record's
  // bytes.
  FieldType arr{T_Array, 48, 3, &recType, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  Var v(&arr);
  for (int i = 0; i < 3; i++) {
    Field key;
    Field e = v.at(i);
    field_get_member(&e, 0, &key);
    writeInt(key, 30 - 10 * i);  // 30, 20, 10
  }
  Iface i;
  Field second = v.at(1);
  field_assign_field(&i.f, &second);
  MyWeakReference* w = static_cast<MyWeakReference*>(i.slot);
  // Reads the key through the weak reference and not by index, so it proves which record is the
  // target.
  auto keyOfTarget = [&] {
    Field key;
    field_get_member(myweakref_get(w), 0, &key);
    return readInt(key);
  };
  // The record with key 20 moves from index 1 to 2. Its address changes, so the address kept in
  // the weak reference has to be updated with it.
  qbxArray_insertElement(&v.f, 0);  // NULL, 30, 20: the third record fell off
  EXPECT_EQ(myweakref_get(w)->data, v.at(2).data);
  EXPECT_EQ(keyOfTarget(), 20);
  qbxArray_sort(&v.f, 0, 1);  // NULL, 20, 30
  EXPECT_EQ(myweakref_get(w)->data, v.at(1).data);
  qbxArray_moveElement(&v.f, 1, 0);  // 20, NULL, 30
  EXPECT_EQ(myweakref_get(w)->data, v.at(0).data);
  EXPECT_EQ(keyOfTarget(), 20);
  // The target is removed and the next record moves into its place; the reference must become NULL
  // and not pass to that record.
  qbxArray_deleteElement(&v.f, 0);
  EXPECT_TRUE(field_is_null(&i.f));
}

// Objects of every kind clear their weak reference when they die, and the
// weak reference goes when its last holder lets it go (ASan sees no leak or
// use after free).
TEST(WeakReference, ObjectsClearItWhenTheyDie) {
  FieldType dictType{T_Dictionary, 8, 0, &FT_int, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr};
  FieldType* types[] = {&dynIntType, &dictType, &objType};
  for (FieldType* t : types) {
    void* storage = nullptr;
    Field var{&storage, t};
    // An object variable has no type to create its object from, so one is supplied. For the array
    // and the dictionary, field_init_zero makes it.
    if (t == &objType)
      myobj_assign(&storage, StringBuffer_create());
    else
      field_init_zero(&var);
    MyWeakReference* w = myweakref_new(&var);
    ASSERT_NE(w, nullptr) << fieldtypeName(t);
    EXPECT_EQ(myweakref_new(&var), w);
    // Objects keep the weak reference in their common header, whereas a record keeps it in its
    // first 8 bytes.
    EXPECT_EQ(static_cast<MyObject*>(storage)->_weakref, w);
    Field* target = myweakref_get(w);
    ASSERT_NE(target, nullptr);
    void* seen;
    // For an object the target's data is a place holding the object pointer, so one more step is
    // needed than for a record.
    std::memcpy(&seen, target->data, sizeof seen);
    EXPECT_EQ(seen, storage);
    // Taken before the variable is freed; without this hold w would die with its target and the
    // checks below would read freed memory.
    myobj_retain(w);  // an INTERFACE variable's hold
    field_auto_free(&var);
    EXPECT_EQ(myweakref_get(w), nullptr) << fieldtypeName(t);
    EXPECT_EQ(w->header.refCount, 1);
    myobj_release(w);
  }
  void* none = nullptr;
  Field empty{&none, &objType};
  // With no object there is nothing to attach a reference to, so the result is null.
  EXPECT_EQ(myweakref_new(&empty), nullptr);
}

// ---- Heap variables and objects behind variables -------------------------------------

TEST(HeapVariable, PrivateTypeCopy) {
  // The third value packs two numbers, 10 << 8 | 2 = 2562, and the copied descriptor must carry it
  // over unchanged.
  FieldType dec{T_decimal, 22, 10 << 8 | 2, nullptr, nullptr, nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                nullptr};
  Field* f = dfield_create(&dec);
  EXPECT_NE(f->type, &dec);
  EXPECT_EQ(f->type->ftDim, dec.ftDim);
  EXPECT_TRUE(field_is_null(f));
  dfield_free(f);
  // Without a type the variable becomes a NULL short of two bytes.
  Field* s = dfield_create(nullptr);
  EXPECT_EQ(s->type->ftType, static_cast<uint32_t>(T_short));
  EXPECT_EQ(s->type->ftSize, 2);
  EXPECT_TRUE(field_is_null(s));
  dfield_free(s);
  // Containers keep the given descriptor: their object refers to it.
  Field* a = dfield_create(&dynIntType);
  EXPECT_EQ(a->type, &dynIntType);
  EXPECT_EQ(qbxArray_appendElement(a), 0);
  EXPECT_EQ(qbxArray_getLength(a), 1);
  dfield_free(a);
  dfield_free(nullptr);
}

TEST(HeapVariable, DynamicArrayOfStringForBuiltins) {
  // The caller supplies the slot for the array pointer, so it must outlive the field that uses it.
  void* storage = nullptr;
  Field f;
  makeDynamicArrayOf(&f, 2, T_int, &storage);
  ASSERT_EQ(f.type->ftType, static_cast<uint32_t>(T_DArray));
  EXPECT_EQ(f.type->ftElementType->ftType, static_cast<uint32_t>(T_DArray));
  EXPECT_EQ(f.type->ftElementType->ftElementType->ftType, static_cast<uint32_t>(T_int));
  Field row, cell;
  ASSERT_EQ(qbxArray_getElement(&f, 1, &row), 0);
  // Both accesses create what is missing: index 1 makes the outer length 2, and index 2 makes the
  // row's length 3.
  ASSERT_EQ(qbxArray_getElement(&row, 2, &cell), 0);
  writeInt(cell, 12);
  EXPECT_EQ(qbxArray_getLength(&row), 3);
  field_auto_free(&f);
  Field g;
  void* s2 = nullptr;
  makeDynamicArrayOfString(&g, &s2);
  Field h;
  void* s3 = nullptr;
  makeDynamicArrayOf(&h, 1, T_String, &s3);
  // Compares the descriptor addresses: two separate requests for an array of strings must yield
  // the same descriptor.
  EXPECT_EQ(g.type, h.type) << "one unique type";
  field_auto_free(&g);
  field_auto_free(&h);
}

TEST(ObjectOfVariable, KindsAndNulls) {
  StringBuffer* b = StringBuffer_create();
  void* slot = nullptr;
  // Gives the slot its hold on the object, which field_auto_free later releases.
  myobj_assign(&slot, b);
  Field o{&slot, &objType};
  EXPECT_EQ(fieldToObject(&o), reinterpret_cast<MyObject*>(b));
  // Returns the address of the variable's own slot, so a caller can replace the object through it.
  EXPECT_EQ(fieldToObjectP(&o), reinterpret_cast<MyObject**>(&slot));
  field_auto_free(&o);
  EXPECT_EQ(fieldToObject(&o), nullptr);
  int32_t n = kNull;
  Field nullInt{&n, &FT_int};
  // A NULL of a non-object type counts as no object, while the value 5 in the next test ends the
  // program.
  EXPECT_EQ(fieldToObject(&nullInt), nullptr);
  MyString* s = mystr_create("abc");
  Field str{&s, &FT_String};
  // The result is the address of a character pointer, so it is dereferenced once to reach the
  // text.
  EXPECT_STREQ(*static_cast<const char**>(fieldToSF(&str)), "abc");
}

TEST(ObjectOfVariableDeathTest, NonObjectValueIsFatal) {
  int32_t n = 5;
  Field five{&n, &FT_int};
  // The call runs in a child process, so its exit with status 1 does not end the test program;
  // -1260 must appear in the error output.
  EXPECT_EXIT(fieldToObject(&five), ::testing::ExitedWithCode(1), "-1260");
  EXPECT_EXIT(field_get_member(&five, 0, &five), ::testing::ExitedWithCode(1), "-1260");
}

}  // namespace
