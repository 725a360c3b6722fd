// Text assignment between CHAR, VARCHAR and STRING in byte and in character
// semantics: a target keeps its declared number of characters, whichever text
// type the value comes from and whether or not its bytes fit the storage.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mbSwitches.h"
#include "myAssign.h"
#include "myField.h"
#include "myString.h"

namespace {

// A CHAR(n), VARCHAR(n) or STRING variable sized for the semantics in force
// (n characters of QBX_LOGICAL_CHARS bytes each, and the NUL).
struct TextVar {
  FieldType type{};
  std::vector<char> data;
  Field f{};
  TextVar(int code, int n) {
    type.ftType = static_cast<uint32_t>(code);
    type.ftSize = code == T_String ? static_cast<int>(sizeof(MyString*)) : n * QBX_LOGICAL_CHARS + 1;
    data.assign(static_cast<size_t>(type.ftSize) + 8, 0);
    f = {data.data(), &type};
    field_init_null(&f);
  }
  ~TextVar() { field_auto_free(&f); }
  void set(const std::string& text) {
    if (type.ftType == T_String) {
      s_ass(reinterpret_cast<MyString**>(data.data()), mystr_create(text.c_str()));
    } else {
      std::memcpy(data.data(), text.c_str(), text.size() + 1);
    }
  }
  std::string text() const {
    if (type.ftType == T_String) {
      MyString* s;
      std::memcpy(&s, data.data(), sizeof s);
      return s ? s->chars : "";
    }
    std::string t = data.data();
    while (!t.empty() && t.back() == ' ') t.pop_back();  // a CHAR's padding
    return t;
  }
};

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

}  // namespace

TEST(AssignText, TargetsKeepTheirDeclaredCharactersFromEveryTextType) {
  const int types[] = {T_Char, T_Varchar, T_String};
  const std::string e = "\xc3\xa9";  // é: two bytes, one character
  struct Case {
    int lc;             // bytes a character in declared lengths
    std::string value;  // held by a 20-character source
    std::string cut;    // what a 10-character CHAR or VARCHAR keeps
  } cases[] = {
      {1, "abcdefghijklmnopqrst", "abcdefghij"},
      {1, repeat(e, 8), repeat(e, 5)},  // ten bytes: five characters
      {4, "abcdefghijklmnopqrst", "abcdefghij"},  // the bytes fit the storage, the characters do not
      {4, repeat(e, 12), repeat(e, 10)},
      {4, "abcdefgh", "abcdefgh"},  // shorter than the target: kept
  };
  for (const Case& c : cases) {
    qbxtest::MbSwitches utf8(c.lc);
    for (int from : types) {
      for (int to : types) {
        SCOPED_TRACE("semantics " + std::to_string(c.lc) + ", " + std::to_string(from) + " into " +
                     std::to_string(to) + ", value " + c.value);
        TextVar source(from, 20), target(to, 10);
        source.set(c.value);
        ASSERT_EQ(field_assign_field(&target.f, &source.f), 0);
        EXPECT_EQ(target.text(), to == T_String ? c.value : c.cut);
      }
    }
  }
}
