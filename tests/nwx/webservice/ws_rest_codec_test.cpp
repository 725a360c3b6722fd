// REST parameter text codec and path-template resolver: scalar, boolean,
// record and array texts both ways, refusals, percent decoding checked
// against Python's urllib.parse on generated texts, and the resolver's
// table and its refusal of values that decode to path separators.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "TypeInterface.h"
#include "typebuilder.h"
#include "webservice/WSRestCodec.h"
#include "webservice/WSRestPathResolver.h"
#include "../nwx_test_util.h"

using namespace webservice;
using qbxtest::T;
using qbxtest::Var;
using FTI = FieldTypeInterface;
using Codec = WSRestFieldCodec;

namespace {

struct WSRestCodecTest : testing::Test {
  void SetUp() override { RunnerInterface::CreateAttributes(); }
  void TearDown() override { RunnerInterface::ReleaseAttributes(); }
};

FieldInterface F(const Var& v) { return FieldInterface(v.field(), false); }

bool read(const Var& v, const char* text, bool urlDecode = true) {
  FieldInterface f = F(v);
  return Codec::DeserializeRestField(f, f.getTypeInterface(), text, urlDecode);
}

// The written text, or "<fail>" when writing fails.
std::string write(const Var& v, bool escapeCommas = false) {
  FieldInterface f = F(v);
  VxmBuffer<char> b;
  if (!Codec::SerializeRestField(f, f.getTypeInterface(), b, escapeCommas)) return "<fail>";
  EXPECT_EQ(b.data[b.length], '\0');
  return std::string(b.data, b.length);
}

std::string member(const Var& v, int i) {
  FieldInterface m = F(v).createRecordMember(i);
  std::string s = m.isNull() ? "<null>" : m.getString();
  m.destroy();
  return s;
}

std::vector<std::string> elements(const Var& v) {
  std::vector<std::string> out;
  FieldInterface f = F(v);
  for (int i = 0; i < f.getDynamicArrayNbElements(1); i++) {
    FieldInterface e = f.createArrayElement(i);
    out.push_back(e.isNull() ? "<null>" : e.getString());
    e.destroy();
  }
  return out;
}

}  // namespace

TEST_F(WSRestCodecTest, ScalarsAndBooleans) {
  struct {
    T type;
    const char* text;
    bool urlDecode;
    bool ok;
    const char* value;  // read back as a program would
  } cases[] = {
      {T::Int(), "42", true, true, "42"},
      {T::Int(), "4%32", true, true, "42"},
      {T::Int(), "x", true, false, nullptr},
      {T::Decimal(10, 2), "-1.50", true, true, "-1.50"},
      {T::Date(), "2024-02-29", true, true, nullptr},
      {T::String(), "a+b%20c", true, true, "a+b c"},  // "+" stays "+"
      {T::String(), "a%20b", false, true, "a%20b"},    // headers and cookies are not decoded
      {T::String(), "bad%2", true, false, nullptr},
      {T::String(), "bad%zz", true, false, nullptr},
      {T::String(), "cut%00here", true, false, nullptr},  // would silently lose the rest
      {T::Boolean(), "true", true, true, "1"},
      {T::Boolean(), "TRUE", true, true, "1"},
      {T::Boolean(), "False", true, true, "0"},
      {T::Boolean(), "1", true, true, "1"},
      {T::Boolean(), "maybe", true, false, nullptr},
      {T::Money(10, 2), "1.00", true, false, nullptr},
      {T::Interval(1, 2, 2), "01", true, false, nullptr},
      {T::Text(), "x", true, false, nullptr},
      {T::Array(2, T::Int()), "1,2", true, false, nullptr},
  };
  for (auto& c : cases) {
    Var v(c.type);
    EXPECT_EQ(read(v, c.text, c.urlDecode), c.ok) << c.text;
    if (c.ok && c.value) {
      EXPECT_EQ(v.text(), c.value) << c.text;
    }
  }

  struct {
    T type;
    const char* value;  // null: NULL value
    const char* text;
  } writes[] = {
      {T::Boolean(), "1", "true"},    {T::Boolean(), "0", "false"},  {T::Boolean(), nullptr, "<fail>"},
      {T::String(), nullptr, "<fail>"}, {T::String(), "a,b", "a,b"},  {T::Int(), "-7", "-7"},
      {T::Date(), "2024-02-29", "2024-02-29"}, {T::Money(8, 2), "1", "<fail>"},
  };
  for (auto& w : writes) {
    Var v(w.type);
    if (w.value) {
      ASSERT_EQ(v.set(w.value), 0) << w.value;
    }
    EXPECT_EQ(write(v), w.text) << (w.value ? w.value : "NULL");
  }
}

TEST_F(WSRestCodecTest, RecordsRoundTripAndRefusals) {
  T rec = T::Record({{"id", T::Int()}, {"name", T::String()}});
  Var v(rec);
  Field id = v.member(0);
  ASSERT_EQ(qbxtest::setText(&id, "7"), 0);
  Field name = v.member(1);
  ASSERT_EQ(qbxtest::setText(&name, "a,b"), 0);
  std::string text = write(v);
  EXPECT_EQ(text, "id,7,name,a%2Cb");

  Var back(rec);
  EXPECT_TRUE(read(back, text.c_str(), false));
  EXPECT_EQ(member(back, 0), "7");
  EXPECT_EQ(member(back, 1), "a,b");

  // "%2C" held as three characters comes back as it was: the "%" is escaped
  // too (written alone it would read back as a comma).
  ASSERT_EQ(qbxtest::setText(&name, "x%2Cy,%"), 0);
  EXPECT_EQ(write(v), "id,7,name,x%252Cy%2C%25");
  Var again(rec);
  EXPECT_TRUE(read(again, write(v).c_str()));
  EXPECT_EQ(member(again, 1), "x%2Cy,%");

  struct {
    const char* text;
    bool ok;
    const char* id;
    const char* name;
  } cases[] = {
      {"name,z", true, "<null>", "z"},       // members not named stay NULL
      {"id,1,id,2", true, "2", "<null>"},    // the last value stays
      {"name,", true, "<null>", "<null>"},  // an empty text is NULL in the runtime
      {"nope,1", false, nullptr, nullptr},   // no such member
      {"", false, nullptr, nullptr},         // no member has an empty name
      {"id,1,name", false, nullptr, nullptr},  // a name without a value
      {"ID,1", false, nullptr, nullptr},     // names are case-sensitive
      {"id,x", false, nullptr, nullptr},
  };
  for (auto& c : cases) {
    Var r(rec);
    EXPECT_EQ(read(r, c.text), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(member(r, 0), c.id) << c.text;
    EXPECT_EQ(member(r, 1), c.name) << c.text;
  }
  Var empty(T::Record(std::vector<std::pair<std::string, T>>{}));
  EXPECT_EQ(write(empty), "");
}

TEST_F(WSRestCodecTest, DynamicArrays) {
  T strings = T::DynamicArray(T::String());
  struct {
    std::vector<const char*> values;
    const char* text;
  } cases[] = {
      {{"x", "", "y"}, "x,,y"},
      {{"", "b"}, ",b"},
      {{"a,b", "c"}, "a%2Cb,c"},
      {{}, ""},
  };
  for (auto& c : cases) {
    Var v(strings);
    FieldInterface f = F(v);
    f.setDynamicArrayNbElements(1, static_cast<int>(c.values.size()));
    for (size_t i = 0; i < c.values.size(); i++) {
      Field e = v.element(static_cast<int>(i));
      ASSERT_EQ(qbxtest::setText(&e, c.values[i]), 0);
    }
    EXPECT_EQ(write(v), c.text);
    if (c.values.empty()) continue;
    Var back(strings);
    EXPECT_TRUE(read(back, c.text)) << c.text;
    // The runtime keeps an empty text as NULL.
    std::vector<std::string> expected;
    for (const char* e : c.values) expected.push_back(*e ? e : "<null>");
    EXPECT_EQ(elements(back), expected) << c.text;
  }
  // Reading replaces what the array held; the first failing element stops
  // it and the earlier ones stay.
  Var ints(T::DynamicArray(T::Int()));
  EXPECT_TRUE(read(ints, "1,2,3"));
  EXPECT_FALSE(read(ints, "4,x,6"));
  std::vector<std::string> kept = elements(ints);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], "4");
}

// Percent decoding of generated texts against Python: the same bytes, or a
// refusal exactly where an escape is malformed or decodes to NUL.
TEST_F(WSRestCodecTest, DecodingMatchesPython) {
  std::mt19937 rng(38);
  const std::string plain = "abcXYZ019+-._~ /:;=&?";
  const std::string hexish = "0123456789abcdefABCDEFgz";
  std::vector<std::string> texts;
  for (int n = 0; n < 400; n++) {
    std::string s;
    int len = static_cast<int>(rng() % 12);
    for (int i = 0; i < len; i++) {
      if (rng() % 3 == 0) {
        s += '%';
        int digits = static_cast<int>(rng() % 3);  // sometimes cut short
        for (int d = 0; d < digits; d++) s += hexish[rng() % hexish.size()];
        if (digits == 2 && rng() % 4 == 0) s.replace(s.size() - 2, 2, "00");
      } else {
        s += plain[rng() % plain.size()];
      }
    }
    texts.push_back(s);
  }
  std::string input;
  for (auto& t : texts) input += t + "\n";
  std::string script =
      "import sys,re,urllib.parse\n"
      "for line in sys.stdin.read().split('\\n')[:-1]:\n"
      "    b = urllib.parse.unquote_to_bytes(line)\n"
      "    bad = re.search('%(?![0-9a-fA-F]{2})', line) or b'\\x00' in b\n"
      "    print('-' if bad else b.hex())\n";
  std::string expected = nwxtest::run("python3 -c \"" + script + "\"", input);
  std::ostringstream got;
  for (auto& t : texts) {
    Var v(T::String());
    if (!read(v, t.c_str())) {
      got << "-\n";
      continue;
    }
    std::string value = F(v).getString();
    got << nwxtest::hex(value) << "\n";
  }
  EXPECT_EQ(got.str(), expected);
}

TEST_F(WSRestCodecTest, ResolverTable) {
  WSRestPathResolver r;
  static const char kId[] = "{id}", kName[] = "{Name}";
  r.add(kId, strdup("42"));
  r.add(kId, strdup("second"));  // the first capture stays, the second is freed
  r.add(kName, strdup("x"));
  EXPECT_EQ(r.getCount(), 2u);
  EXPECT_STREQ(r.get("id"), "42");
  EXPECT_STREQ(r.get("Name"), "x");
  EXPECT_EQ(r.get("name"), nullptr);  // case-sensitive
  EXPECT_EQ(r.get("other"), nullptr);
  EXPECT_EQ(r.get(nullptr), nullptr);
  std::string longName(100, 'n');
  EXPECT_EQ(r.get(longName.c_str()), nullptr);
  r.clear();
  EXPECT_EQ(r.getCount(), 0u);
  EXPECT_EQ(r.get("id"), nullptr);
  r.clear();
  r.add(kId, strdup("7"));
  EXPECT_STREQ(r.get("id"), "7");
}

TEST_F(WSRestCodecTest, TemplateValuesThatLeaveAFolderAreRefused) {
  struct {
    const char* raw;
    bool safe;
  } cases[] = {
      {"42", true},     {"a.b", true},    {"...", true},   {".x", true},    {"%41", true},
      {"%2F", false},   {"a%2fb", false}, {"%5C", false},  {"a\\b", false}, {"%00", false},
      {".", false},     {"..", false},    {"%2E", false},  {"%2e%2E", false}, {".%2E", false},
      {"%zz", false},   {"%2", false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(WSRestPathResolver::IsSafeValue(c.raw), c.safe) << c.raw;
    Var v(T::String());
    FieldInterface f = F(v);
    EXPECT_EQ(Codec::DeserializeRestTemplateField(f, f.getTypeInterface(), c.raw), c.safe) << c.raw;
  }
}
