// The util package's JSON engine on hostile shapes: 32,768 names or strings
// that share one value of an unkeyed byte-sum hash, beside random texts of
// the same shape, on every road a body takes (trees, variables), and
// proposeType of an object with 90,000 members. Each runs in a child under
// a CPU bound: a table whose keys all follow one probe path, or a linear
// scan of the names seen, turns the work quadratic and the bound stops it.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include "hash_flood.h"
#include "myArray.h"
#include "myDictionary.h"
#include "myString.h"
#include "extensions/util/util_json.h"
#include "typebuilder.h"

namespace {

namespace flood = qbxtest::flood;

// Each child's linear work takes some 0.05 s here and well under a second in
// the sanitizer build; on one probe path the lightest road takes some 3 s.
constexpr int kCpuSeconds = 2;

TEST(JsonFlood, CollidingTextsShareTheByteSum) {
  std::vector<std::string> texts = flood::collidingTexts();
  ASSERT_EQ(texts.size(), 32768u);
  std::set<std::string> distinct(texts.begin(), texts.end());
  EXPECT_EQ(distinct.size(), texts.size());
  for (const std::string& t : texts) {
    ASSERT_EQ(t.size(), 10u);
    ASSERT_EQ(flood::byteSum(t), flood::byteSum(texts[0])) << t;
  }
}

// Each shape on each road: JSONArray and JSONObject trees, util.JSON.parse
// into a DYNAMIC ARRAY OF STRING and a DICTIONARY OF INTEGER; the values
// made are released inside the bound too (each string leaves the table).
TEST(JsonFlood, CollidingAndRandomTextsParseWithinTheBound) {
  for (const flood::Shape& s : flood::shapes()) {
    SCOPED_TRACE(s.name);
    const int n = static_cast<int>(s.texts.size());
    const std::string array = flood::jsonArray(s.texts), object = flood::jsonObject(s.texts);
    const std::pair<const char*, std::function<void()>> roads[] = {
        {"JSONArray tree",
         [&] {
           JSONArray* a = JSONArray_parse(array.c_str());
           ASSERT_NE(a, nullptr);
           EXPECT_EQ(a->length, n);
           JSONArray_free(a);
         }},
        {"JSONObject tree",
         [&] {
           JSONObject* o = JSONObject_parse(object.c_str());
           ASSERT_NE(o, nullptr);
           EXPECT_EQ(JSONObject_getLength(o), n);
           EXPECT_NE(JSONObject_getProperty(o, mystr_create(s.texts[n / 2].c_str())), nullptr);
           JSONObject_free(o);
         }},
        {"DYNAMIC ARRAY OF STRING",
         [&] {
           qbxtest::Var strings(qbxtest::T::DynamicArray(qbxtest::T::String()));
           ASSERT_EQ(util_json_parse(array.c_str(), strings), 0);
           EXPECT_EQ(qbxArray_getLength(strings), n);
         }},
        {"DICTIONARY OF INTEGER",
         [&] {
           qbxtest::Var dict(qbxtest::T::Dictionary(qbxtest::T::Int()));
           ASSERT_EQ(util_json_parse(object.c_str(), dict), 0);
           Dictionary* d = *static_cast<Dictionary**>(dict.field()->data);
           ASSERT_NE(d, nullptr);
           EXPECT_EQ(Dictionary_getLength(d), n);
         }},
    };
    for (const auto& [road, work] : roads) {
      SCOPED_TRACE(road);
      flood::withinCpuSeconds(kCpuSeconds, work);
    }
  }
}

// proposeType of {"k0":1, ..., "k89999":1}, and of the colliding names: one
// member line each, in the order of the text.
TEST(JsonFlood, ProposeTypeOfManyMembersWithinTheBound) {
  std::vector<std::string> numbered;
  for (int i = 0; i < 90000; i++) numbered.push_back("k" + std::to_string(i));
  for (const auto& names : {numbered, flood::collidingTexts()}) {
    const std::string object = flood::jsonObject(names);
    flood::withinCpuSeconds(kCpuSeconds, [&] {
      MyString* type = json_proposeType(object.c_str());
      ASSERT_NE(type, nullptr);
      const std::string t(type->chars, static_cast<size_t>(type->len));
      EXPECT_EQ(t.rfind(" RECORD\n    " + names.front() + " FLOAT,\n", 0), 0u) << t.substr(0, 80);
      const std::string end = "\n    " + names.back() + " FLOAT\nEND RECORD";
      EXPECT_EQ(t.substr(t.size() - end.size()), end);
      size_t lines = 0;
      for (char c : t) lines += c == '\n';
      EXPECT_EQ(lines, names.size() + 1);
    });
  }
  // The same member in many elements of an array is one member.
  std::string repeated = "[";
  for (int i = 0; i < 40; i++) repeated += std::string(i ? "," : "") + "{\"k" + std::to_string(i % 20) + "\":1,\"x\":true}";
  MyString* type = json_proposeType((repeated + "]").c_str());
  ASSERT_NE(type, nullptr);
  size_t lines = 0;
  for (const char* c = type->chars; *c; c++) lines += *c == '\n';
  EXPECT_EQ(lines, 21u + 1u) << type->chars;
}

}  // namespace
