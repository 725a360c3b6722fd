// Text assignment between CHAR, VARCHAR and STRING in byte and in character
// semantics: a target keeps its declared number of characters, whichever text
// type the value comes from and whether or not its bytes fit the storage.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mbSwitches.h"
#include "myAssign.h"
#include "myConv.h"
#include "myField.h"
#include "myStrUtil.h"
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

// A STRING into a CHAR gives the bytes of the conversion to text followed
// by the padding (field_to_asc_x, then mystrExpandLen), over the whole
// storage: ASCII texts shorter than, as long as and longer than the
// declared characters or the storage, empty, and texts with a multi-byte
// or an invalid byte; under character semantics with UTF-8 known (the ASCII
// copy), with the character set not yet known, in byte semantics and with a
// single-byte set. The storage holds leftovers of an earlier value.
TEST(AssignText, StringIntoCharMatchesConversionThenPadding) {
  const std::string ascii = "the quick brown fox jumps over the lazy dog";
  std::vector<std::string> texts = {""};
  for (size_t n : {1, 5, 7, 8, 9, 29, 30, 31, 40, 43}) texts.push_back(ascii.substr(0, n));
  texts.push_back("caf\xc3\xa9 au lait");
  texts.push_back("ab\xff" "cd");
  struct Mode {
    int logical;
    bool multiByte;
    int cmax;
  } modes[] = {{4, true, 6}, {2, true, 6}, {4, true, 0}, {1, true, 6}, {4, false, 1}, {1, false, 1}};
  for (const Mode& m : modes) {
    qbxtest::MbSwitches sw(m.logical, m.multiByte);
    mymb_cmax = m.cmax;
    for (int chars : {1, 5, 8, 30}) {
      for (const std::string& text : texts) {
        TextVar source(T_String, 0);
        source.set(text);
        TextVar target(T_Char, chars);
        const size_t size = static_cast<size_t>(target.type.ftSize);
        std::memset(target.data.data(), 'x', size);
        std::vector<char> want(target.data);
        ASSERT_EQ(field_to_asc_x(&source.f, want.data(), static_cast<int>(size)), 0);
        mystrExpandLen(want.data(), static_cast<int>(size));
        ASSERT_EQ(field_assign_field(&target.f, &source.f), 0);
        EXPECT_EQ(std::string(target.data.data(), size), std::string(want.data(), size))
            << m.logical << "/" << m.multiByte << "/" << m.cmax << " CHAR(" << chars << ") " << text;
      }
    }
  }
}
