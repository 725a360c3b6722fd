// JSON codec of the REST engine: the checking pass on the way in (one-of
// selection, shapes refused, error texts, static and dynamic arrays, a very
// deep document) and the passes on the way out (selector, json_null), the
// produced texts compared with Python's json module; bodies whose names
// share one value of an unkeyed hash.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "NWXJSON.h"
#include "hash_flood.h"
#include "myDictionary.h"
#include "myArray.h"
#include "myConv.h"
#include "myStack.h"
#include "myString.h"
#include "nwx_test_util.h"
#include "typebuilder.h"

using qbxtest::T;
using qbxtest::Var;
using webservice::FieldInterface;
using webservice::NWXJSONParser_GetLastError;
using webservice::NWXJSONParser_Parse;
using webservice::NWXJSONStringify_GetLastError;
using webservice::NWXJSONStringify_Serialize;
using webservice::RunnerInterface;

namespace {

class NwxJson : public ::testing::Test {
 protected:
  void SetUp() override {
    myStack_init();
    RunnerInterface::CreateAttributes();
  }
  void TearDown() override {
    RunnerInterface::ReleaseAttributes();
    EXPECT_EQ(mystack_depth(), 0);
  }
};

int parse(const std::string& text, Field* target) {
  return NWXJSONParser_Parse(mystr_create(text.c_str()), FieldInterface(target, false));
}

std::string parseError() {
  const char* e = NWXJSONParser_GetLastError();
  return e ? e : "<none>";
}

// The serialized text, "<null>" on failure.
std::string serialize(Field* source) {
  MyString* s = NWXJSONStringify_Serialize(FieldInterface(source, false));
  return s ? std::string(s->chars, static_cast<size_t>(s->len)) : "<null>";
}

std::string serializeError() {
  const char* e = NWXJSONStringify_GetLastError();
  return e ? e : "<none>";
}

std::string text(Field f) {
  MyString* s = field_to_string(&f);
  return s && !(s->flags & MYSTR_QBXNULL) ? std::string(s->chars, static_cast<size_t>(s->len)) : std::string();
}

// Equal JSON values as Python reads them (key order aside); an empty answer
// means every pair was equal.
std::string pythonDifferences(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string input;
  for (const auto& [got, want] : pairs) input += got + "\n" + want + "\n";
  return nwxtest::run(
      "python3 -c 'import json,sys\n"
      "l=sys.stdin.read().split(\"\\n\")\n"
      "for i in range(0,len(l)-1,2):\n"
      "  g,w=l[i],l[i+1]\n"
      "  try:\n"
      "    ok=json.loads(g)==json.loads(w)\n"
      "  except Exception as e:\n"
      "    ok=False\n"
      "  if not ok: print(\"got\",g,\"want\",w)'",
      input);
}

// selector, a, b: a one-of record whose selector is its first member.
T oneOfType() {
  return T::Record({{"selector", T::Int().attr("jsonschemaselector")},
                    {"a", T::Record({{"x", T::Int()}})},
                    {"b", T::Record({{"y", T::Int()}, {"z", T::String()}})}})
      .attr("jsonschemaoneof");
}

TEST_F(NwxJson, ArraysIntoDynamicAndStaticArrays) {
  Var dyn(T::DynamicArray(T::Int()));
  EXPECT_EQ(parse("  [1,2,3]", dyn), 3);
  EXPECT_EQ(qbxArray_getLength(dyn), 3);
  EXPECT_EQ(text(dyn.element(2)), "3");
  EXPECT_EQ(parseError(), "<none>");

  Var rec(T::Record({{"a", T::Int()}}));
  EXPECT_EQ(parse("  [1,2,3]", rec), -1);
  EXPECT_EQ(parseError(), "<none>");
  EXPECT_EQ(parse("[]", rec), -1) << "an empty array still needs an array variable";

  Var fixed(T::Array(5, T::Int()));
  EXPECT_EQ(parse("[7,8,9]", fixed), 3);
  EXPECT_EQ(text(fixed.element(0)), "7");
  EXPECT_EQ(text(fixed.element(2)), "9");
  EXPECT_EQ(parse("[1,2,3,4,5,6,7]", fixed), 5);

  Var twoDim(T::DynamicArray(T::DynamicArray(T::Int())));
  EXPECT_EQ(parse("[[1]]", twoDim), -1);
  EXPECT_EQ(parseError(), "Array: only array of dimension 1 are supported");
  Var twoStatic(T::Array(2, T::Array(2, T::Int())));
  EXPECT_EQ(parse("[[1]]", twoStatic), -1);
  EXPECT_EQ(parseError(), "StaticArray: only array of dimension 1 are supported");

  Var records(T::DynamicArray(T::Record({{"n", T::Int()}, {"s", T::String()}})));
  EXPECT_EQ(parse("[{\"n\":1,\"s\":\"x\"},{\"n\":2}]", records), 2);
  {
    Field e1 = records.element(1);
    Field n;
    field_get_member(&e1, 0, &n);
    EXPECT_EQ(text(n), "2");
  }
  EXPECT_EQ(parse("[{\"n\":1},null]", records), -1) << "null is no record";
  EXPECT_EQ(parse("[{\"n\":{\"deep\":1}}]", records), -1) << "an object for an INTEGER member";
  EXPECT_EQ(parseError(), "<none>");
}

TEST_F(NwxJson, OneOfRecordsOnTheWayIn) {
  Var v(oneOfType());
  // The selector names the member found (1-based over all members).
  EXPECT_EQ(parse("{\"b\":{\"y\":5}}", v), 1);
  EXPECT_EQ(text(v.member(0)), "3");
  Field b = v.member(2);
  Field y;
  field_get_member(&b, 0, &y);
  EXPECT_EQ(text(y), "5");

  EXPECT_EQ(parse("{\"a\":{\"x\":1}}", v), 1);
  EXPECT_EQ(text(v.member(0)), "2");

  struct Row {
    const char* json;
    int result;
    const char* error;
  } rows[] = {
      {"{\"a\":{\"x\":1},\"b\":{\"y\":2}}", -1, "More than one member found in OneOf 'root'"},
      {"{}", 0, "<none>"},
      {"{\"other\":1}", -1, "Member 'other' not found in OneOf 'root' "},
      {"{\"a\":7}", -1, "Member 'a' not found in OneOf 'root' "},  // a scalar for a RECORD member
  };
  for (const Row& r : rows) {
    EXPECT_EQ(parse(r.json, v), r.result) << r.json;
    EXPECT_EQ(parseError(), r.error) << r.json;
  }

  // A one-of record inside a record names its holding property.
  Var outer(T::Record({{"choice", oneOfType()}}));
  EXPECT_EQ(parse("{\"choice\":{\"a\":{\"x\":1},\"b\":{\"y\":1}}}", outer), -1);
  EXPECT_EQ(parseError(), "More than one member found in OneOf 'choice'");
  EXPECT_EQ(parse("{\"choice\":{\"b\":{\"z\":\"q\"}}}", outer), 1);
  Field choice = outer.member(0);
  Field sel;
  field_get_member(&choice, 0, &sel);
  EXPECT_EQ(text(sel), "3");
}

TEST_F(NwxJson, NamesDictionariesAndPlainParse) {
  Var named(T::Record({{"id", T::Int().attr("json_name", "ID")}, {"name", T::String()}}));
  EXPECT_EQ(parse("{\"ID\":7,\"name\":\"n\",\"extra\":true}", named), 2);
  EXPECT_EQ(text(named.member(0)), "7");

  Var dict(T::Dictionary(T::Record({{"x", T::Int()}})));
  EXPECT_EQ(parse("{\"k1\":{\"x\":1},\"k2\":{\"x\":2}}", dict), 0);
  Field k2 = dict.entry("k2");
  Field x;
  field_get_member(&k2, 0, &x);
  EXPECT_EQ(text(x), "2");
  EXPECT_EQ(parse("{\"k1\":5}", dict), -1);

  Var scalars(T::Dictionary(T::Int()));
  EXPECT_EQ(parse("{\"a\":1,\"b\":2}", scalars), 0) << "the dictionary was empty when checked";
  EXPECT_EQ(parse("{\"a\":1,\"b\":2}", scalars), 2) << "its length before the copy";

  // Texts that are no object or array go through the plain parse.
  Var i(T::Int());
  EXPECT_EQ(parse(" 42", i), 0);
  EXPECT_EQ(i.text(), "42");
  Var s(T::String());
  EXPECT_EQ(parse("\"abc\"", s), 0);
  EXPECT_EQ(s.text(), "abc");
  EXPECT_EQ(parse("abc", s), -1);
  EXPECT_EQ(parseError().rfind("JSON malformed: ", 0), 0u) << parseError();
  EXPECT_EQ(parse("{\"a\":", named), -1);
  EXPECT_EQ(parseError().rfind("JSON malformed: ", 0), 0u) << parseError();
  EXPECT_EQ(parse("{\"a\":1}", i), -1) << "an object for an INTEGER";
}

TEST_F(NwxJson, VeryDeepDocumentsAreRefused) {
  const int depth = 100000;
  Var arr(T::DynamicArray(T::Int()));
  std::string deepArray = std::string(depth, '[') + std::string(depth, ']');
  EXPECT_EQ(parse(deepArray, arr), -1);
  EXPECT_EQ(parseError().rfind("JSON malformed: ", 0), 0u);
  EXPECT_EQ(qbxArray_getLength(arr), 0);

  Var rec(T::Record({{"a", T::Int()}}));
  std::string deepObject;
  for (int i = 0; i < depth; i++) deepObject += "{\"a\":";
  deepObject += "1" + std::string(depth, '}');
  EXPECT_EQ(parse(deepObject, rec), -1);
  EXPECT_EQ(parseError().rfind("JSON malformed: ", 0), 0u);

  Var s(T::String());
  EXPECT_EQ(parse(deepArray, s), -1) << "the plain parse refuses it as well";
}

TEST_F(NwxJson, SerializingComparedWithPython) {
  std::vector<std::pair<std::string, std::string>> pairs;

  Var v(oneOfType());
  EXPECT_EQ(serialize(v), "{}") << "no selection: every member is left out";
  Field sel = v.member(0);
  qbxtest::setText(&sel, "2");
  Field a = v.member(1);
  Field x;
  field_get_member(&a, 0, &x);
  qbxtest::setText(&x, "11");
  pairs.emplace_back(serialize(v), "{\"a\":{\"x\":11}}");
  for (const char* bad : {"0", "1", "4", "-3"}) {
    qbxtest::setText(&sel, bad);
    EXPECT_EQ(serialize(v), "<null>") << bad;
    EXPECT_EQ(serializeError(), "root selector index is invalid") << bad;
  }

  // json_null: "null" writes a NULL member as null, no attribute leaves it out;
  // an empty record member is null, left out or kept empty by the same rule.
  T inner = T::Record({{"p", T::Int()}});
  Var n(T::Record({{"keep", T::Int().attr("json_null", "null")},
                   {"drop", T::Int()},
                   {"num", T::Int()},
                   {"emptyNull", inner.attr("json_null", "null")},
                   {"emptyGone", inner.attr("json_null", "undefined")},
                   {"emptyKept", inner}}));
  Field num = n.member(2);
  qbxtest::setText(&num, "5");
  pairs.emplace_back(serialize(n), "{\"keep\":null,\"num\":5,\"emptyNull\":null,\"emptyKept\":{}}");

  // A record whose members are all NULL counts as empty inside its holder.
  Var holder(T::Record({{"r", T::Record({{"p", T::Int()}, {"q", T::String()}}).attr("json_null", "null")}}));
  pairs.emplace_back(serialize(holder), "{\"r\":null}");

  // DICTIONARY OF DYNAMIC ARRAY OF RECORD: each array through the array pass.
  Var d(T::Dictionary(T::DynamicArray(T::Record({{"id", T::Int()}, {"tag", T::String().attr("json_name", "Tag")}}))));
  {
    Field list = d.entry("first");
    Field e0, e1, m;
    qbxArray_getElement(&list, 0, &e0);
    field_get_member(&e0, 0, &m);
    qbxtest::setText(&m, "1");
    field_get_member(&e0, 1, &m);
    qbxtest::setText(&m, "t\"1");
    qbxArray_getElement(&list, 1, &e1);
    field_get_member(&e1, 0, &m);
    qbxtest::setText(&m, "2");
    d.entry("second");
  }
  pairs.emplace_back(serialize(d), "{\"first\":[{\"id\":1,\"Tag\":\"t\\\"1\"},{\"id\":2}],\"second\":[]}");

  Var arr(T::Array(3, T::Record({{"s", T::String()}})));
  {
    Field e;
    qbxArray_getElement(arr, 1, &e);
    Field s;
    field_get_member(&e, 0, &s);
    qbxtest::setText(&s, "mid");
  }
  pairs.emplace_back(serialize(arr), "[{},{\"s\":\"mid\"},{}]");

  Var i(T::Int());
  i.set("42");
  pairs.emplace_back(serialize(i), "42");

  EXPECT_EQ(pythonDifferences(pairs), "");

  Var twoDim(T::DynamicArray(T::DynamicArray(T::Int())));
  EXPECT_EQ(serialize(twoDim), "<null>");
  EXPECT_EQ(serializeError(), "Array: only array of dimension 1 are supported");
}

// Bodies of 32,768 names or strings that share one value of an unkeyed
// byte-sum hash, beside random texts of the same shape, into a DICTIONARY
// and a DYNAMIC ARRAY OF RECORD, each in a child under a CPU bound: keys of
// one probe path make the work quadratic and the bound stops it.
TEST_F(NwxJson, CollidingAndRandomBodiesWithinTheBound) {
  namespace flood = qbxtest::flood;
  for (const flood::Shape& s : flood::shapes()) {
    SCOPED_TRACE(s.name);
    const int n = static_cast<int>(s.texts.size());
    const std::string object = flood::jsonObject(s.texts), records = flood::jsonRecords(s.texts, "name");
    {
      SCOPED_TRACE("DICTIONARY OF INTEGER");
      flood::withinCpuSeconds(2, [&] {
        Var dict(T::Dictionary(T::Int()));
        ASSERT_NE(parse(object, dict), -1) << parseError();
        EXPECT_EQ(Dictionary_getLength(*static_cast<Dictionary**>(dict.field()->data)), n);
        EXPECT_EQ(text(dict.entry(s.texts[n - 1].c_str())), std::to_string(n));
      });
    }
    {
      SCOPED_TRACE("DYNAMIC ARRAY OF RECORD");
      flood::withinCpuSeconds(2, [&] {
        Var rows(T::DynamicArray(T::Record({{"name", T::String()}})));
        EXPECT_EQ(parse(records, rows), n) << parseError();
        EXPECT_EQ(qbxArray_getLength(rows), n);
        Field last = rows.element(n - 1);
        Field name;
        field_get_member(&last, 0, &name);
        EXPECT_EQ(text(name), s.texts[n - 1]);
      });
    }
  }
}

}  // namespace
