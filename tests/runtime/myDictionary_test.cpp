// Dictionaries: insertion order through removals and re-insertion, element
// references that outlive their entry, copying and clearing of the table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "myArray.h"
#include "myAssign.h"
#include "myDictionary.h"
#include "myStack.h"
#include "myString.h"

namespace {

// Exercises insertion-ordered dictionaries through the runtime's C interface, with plain ints and
// with a two-member record as element types. A small holder owns one dictionary variable, writes
// entries by key and reads the order back by walking the cell list. Tests reach elements either
// directly through their cell or through a subscript that leaves a reference on the runtime stack.
// The fixture initialises that stack before a test and expects it empty afterwards, so a test that
// subscripts must pop and release what it pushed.
FieldMember recMembers[] = {{8, &FT_int, const_cast<char*>("a")}, {16, &FT_String, const_cast<char*>("s")}};
FieldType recType{T_Struct, 24, 2, nullptr, recMembers, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
FieldType dictIntType{T_Dictionary, 8, 0, &FT_int, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr};
FieldType dictRecType{T_Dictionary, 8, 0, &recType, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr};

int32_t readInt(const Field& f) {
  int32_t v;
  std::memcpy(&v, f.data, sizeof v);
  return v;
}
void writeInt(const Field& f, int32_t v) { std::memcpy(f.data, &v, sizeof v); }

// A DICTIONARY variable.
struct Dict {
  void* slot = nullptr;
  Field f;
  // The field points at this object's own slot, so a Dict must not be copied: the copy's field
  // would still refer to the source's slot, and both destructors would free through it.
  explicit Dict(FieldType* t) : f{&slot, t} { field_init_zero(&f); }
  ~Dict() { field_auto_free(&f); }
  Dictionary* d() const { return static_cast<Dictionary*>(slot); }
  // Fetching the cell creates a missing entry, so this both inserts and overwrites; an existing
  // key keeps its place in the order.
  void set(const char* key, int32_t v) { writeInt(Dictionary_getCell(d(), key)->value, v); }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (DictionaryCell* c = d()->firstCell; c; c = c->next) out.push_back(c->key);
    return out;
  }
};

class DictionaryTest : public ::testing::Test {
 protected:
  void SetUp() override { myStack_init(); }
  void TearDown() override { EXPECT_EQ(mystack_depth(), 0); }
};

TEST_F(DictionaryTest, OrderAfterRemovalsAndReinsertion) {
  Dict x(&dictIntType);
  for (const char* k : {"b", "a", "c", "d", "", "B"}) x.set(k, 1);
  EXPECT_EQ(Dictionary_getLength(x.d()), 6) << "case matters; the empty key is a key";
  Dictionary_remove(x.d(), "b");  // the first
  Dictionary_remove(x.d(), "d");  // a middle one
  Dictionary_remove(x.d(), "B");  // the last
  Dictionary_remove(x.d(), "zz");
  // An absent key and a null key are both ignored, as the unchanged order below shows.
  Dictionary_remove(x.d(), nullptr);
  EXPECT_EQ(x.keys(), (std::vector<std::string>{"a", "c", ""}));
  // Removing the last entry must also move the tail back, or the next insertion would be linked
  // behind a removed cell.
  EXPECT_EQ(x.d()->lastCell->key, std::string(""));
  x.set("b", 2);
  x.set("a", 3);  // present: stays where it is
  EXPECT_EQ(x.keys(), (std::vector<std::string>{"a", "c", "", "b"}));
  EXPECT_EQ(readInt(Dictionary_getCell(x.d(), "a")->value), 3);
  // Removing and adding many keys leaves deletion markers that never break the order.
  for (int round = 0; round < 3; round++)
    for (int i = 0; i < 500; i++) {
      std::string k = "k" + std::to_string(i);
      x.set(k.c_str(), i);
      // Each round keeps only the keys with i % 3 == round. Round 1 finds k0 still present from
      // round 0, rewrites it in place and then removes it.
      if (i % 3 != round) Dictionary_remove(x.d(), k.c_str());
    }
  std::vector<std::string> keys = x.keys();
  EXPECT_EQ(static_cast<int>(keys.size()), Dictionary_getLength(x.d()));
  // The four earlier keys fill positions 0 to 3. Round 2 leaves k2, k5 and so on up to k497, so k2
  // comes fifth.
  EXPECT_EQ(keys[4], "k2");
  EXPECT_EQ(keys.back(), "k497");
}

TEST_F(DictionaryTest, NewEntryIsNullRecordOfNullMembers) {
  Dict x(&dictRecType);
  DictionaryCell* c = Dictionary_getCell(x.d(), "r");
  EXPECT_EQ(c->value.type, &recType);
  Field a, s;
  field_get_member(&c->value, 0, &a);
  field_get_member(&c->value, 1, &s);
  EXPECT_TRUE(field_is_null(&a));
  EXPECT_TRUE(field_is_null(&s));
  EXPECT_EQ(Dictionary_getLength(x.d()), 1);
}

TEST_F(DictionaryTest, ReferenceOutlivesRemoval) {
  Dict x(&dictRecType);
  Dictionary_subscript(x.d(), "k", &recType);
  // The subscript leaves its element on top of the stack, and that stack entry keeps the record
  // alive after its key is removed.
  Field* ref = mystack_top->field;
  Field a;
  field_get_member(ref, 0, &a);
  writeInt(a, 41);
  Dictionary_remove(x.d(), "k");
  EXPECT_EQ(Dictionary_getLength(x.d()), 0);
  EXPECT_EQ(readInt(a), 41) << "still readable";
  writeInt(a, 42);  // and writable
  Field s;
  field_get_member(ref, 1, &s);
  field_assign_str(&s, "kept");
  // A new subscript of the key gives a fresh NULL element.
  Dictionary_subscript(x.d(), "k", &recType);
  Field a2;
  field_get_member(mystack_top->field, 0, &a2);
  EXPECT_TRUE(field_is_null(&a2));
  // The old element is still held by the stack here, so its memory cannot have been reused and
  // differing addresses prove a new element.
  EXPECT_NE(a2.data, a.data);
  mystack_pop();
  mystack_release(1);
  mystack_pop();
  mystack_release(1);  // the detached entry goes now
}

TEST_F(DictionaryTest, SubscriptWithAnotherStaticType) {
  Dict x(&dictIntType);
  // A copy of the type has equal content but another address, which shows that the pushed field
  // carries the caller's type while sharing the cell's data.
  FieldType asInt = FT_int;
  Dictionary_subscript(x.d(), "k", &asInt);
  EXPECT_EQ(mystack_top->field->type, &asInt);
  EXPECT_EQ(mystack_top->field->data, Dictionary_getCell(x.d(), "k")->value.data);
  mystack_pop();
  mystack_release(1);
}

TEST_F(DictionaryTest, CopyRemakesTableAndKeepsOrder) {
  Dict src(&dictRecType), dst(&dictRecType);
  // Counting down makes insertion order differ from numeric order, so a copy that reordered keys
  // would be noticed.
  for (int i = 199; i >= 0; i--) {
    std::string k = "key" + std::to_string(i);
    Field a, s;
    DictionaryCell* c = Dictionary_getCell(src.d(), k.c_str());
    field_get_member(&c->value, 0, &a);
    field_get_member(&c->value, 1, &s);
    writeInt(a, i);
    field_assign_str(&s, k.c_str());
  }
  // This entry must vanish: the copy replaces the target's contents instead of merging into them.
  dst.set("old", 0);
  EXPECT_EQ(Dictionary_copy(dst.d(), src.d()), 200);
  EXPECT_EQ(dst.d()->h->size, 769);
  EXPECT_EQ(dst.keys(), src.keys());
  DictionaryCell* c = Dictionary_getCell(dst.d(), "key7");
  // The copy has cells of its own, yet the value read below equals the source's.
  EXPECT_NE(c, Dictionary_getCell(src.d(), "key7"));
  Field a;
  field_get_member(&c->value, 0, &a);
  EXPECT_EQ(readInt(a), 7);
  // Clearing keeps the table's size and leaves no deletion markers.
  Dictionary_clear(dst.d());
  EXPECT_EQ(Dictionary_getLength(dst.d()), 0);
  EXPECT_EQ(dst.d()->h->size, 769);
  EXPECT_EQ(dst.d()->h->countDeleted, 0);
  EXPECT_EQ(dst.keys(), std::vector<std::string>{});
  // A small copy into a fresh dictionary keeps the first size.
  Dict small(&dictIntType), copy(&dictIntType);
  small.set("x", 1);
  EXPECT_EQ(Dictionary_copy(copy.d(), small.d()), 1);
  EXPECT_EQ(copy.d()->h->size, 193);
  // Clearing the target before reading the source would lose the entry here, since both are the
  // same dictionary.
  EXPECT_EQ(Dictionary_copy(copy.d(), copy.d()), 1) << "a copy into itself keeps its entries";
}

TEST_F(DictionaryTest, NullKeyIsInternalError) {
  Dict x(&dictIntType);
  // Unlike removal, fetching a cell with a null key ends the process; the death test runs that in
  // a child process and matches its error output.
  EXPECT_DEATH(Dictionary_getCell(x.d(), nullptr), "INTERNAL ERROR.*myHash");
}

}  // namespace
