// The util package's JSON engine: parser errors and positions, decoding, the
// writers, format and proposeType, variables filled from JSON and written as
// JSON, JSONObject/JSONArray trees, and the package's function table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "../../ioTestSupport.h"
#include "../../mbSwitches.h"
#include "myArray.h"
#include "myAssign.h"
#include "myConv.h"
#include "myDictionary.h"
#include "myLog.h"
#include "myPCode.h"
#include "myPCode_reader.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "extensions/util/util_json.h"
#include "extensions/util/util_json_internal.h"
#include "support.h"

namespace {

// A null message becomes an empty string, since building a std::string from a null pointer is
// undefined.
std::string errMsg() { return qbx_getErrMsg() ? qbx_getErrMsg() : ""; }

// Parses with no consumer; the error text, or "" on success.
std::string parseError(const char* text) {
  // The message is read only after a failure, so text left by an earlier case can't turn an
  // accepted document into an error.
  if (json_parse(text, nullptr, nullptr, nullptr) == 0) return "";
  return errMsg();
}

TEST(JsonParser, ErrorsCarryMessageAndPosition) {
  qbxtest::MbSwitches mb;
  qbxtest::DetailRecorder details;
  // Lines and columns count from 1. An unexpected end is placed one past the last character, so
  // "[1,2" fails at column 5. Errors inside a string or number point at the start of that token:
  // the bad byte in the second place of a string still reports column 1.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "at(1,1): Unexpected EOF"},
      {"   ", "at(1,4): Unexpected EOF"},
      {"[1,2", "at(1,5): Expected ']'"},
      {"{\"a\" 1}", "at(1,6): Expected ':'"},
      {"[1] 2", "at(1,5): Expected EOF"},
      {"[1] x", "at(1,5): Expected EOF"},
      {"[x]", "at(1,2): Unexpected identifier"},
      {"{\"a\":1 x}", "at(1,8): Expected '}'"},
      {"True", "at(1,1): Unexpected identifier"},
      {".5", "at(1,1): Unexpected token '.'"},
      {"1.", "at(1,1): Invalid digits after decimal point"},
      {"1e+", "at(1,1): Invalid digits after exponent"},
      {"[1,]", "at(1,4): Unexpected token ']'"},
      {"{\"a\":1,}", "at(1,8): Property name must be a string literal"},
      {"[\n  1,\n  ]", "at(3,3): Unexpected token ']'"},
      {"\"abc", "at(1,1): Unterminated string"},
      {"\"\\u12g4\"", "at(1,1): \\u must be followed by 4 hex digits"},
      {"\"a\xff\"", "at(1,1): Illegal character"},
      {"[", "at(1,2): Expected ']'"},
      {"{", "at(1,2): Expected '}'"},
      {"{1:2}", "at(1,2): Property name must be a string literal"},
      // A NUL escape would cut every later use of the text: refused.
      {"\"a\\u0000b\"", "at(1,1): \\u0000 is not allowed in a string"},
  };
  for (const Case& c : cases) EXPECT_EQ(parseError(c.text), c.error) << c.text;
  // These pin what the parser accepts beyond the JSON grammar: a leading plus, leading zeros, a
  // lone minus and f as an exponent mark. Tightening the number scanner would show up here.
  for (const char* ok : {"1f5", "+5", "007", "-", "[]", "{}", " [1, {\"a\": [true, false, null]}] "})
    EXPECT_EQ(parseError(ok), "") << ok;
}

TEST(JsonParser, NestingDepthIsBounded) {
  qbxtest::DetailRecorder details;
  // Exactly JSON_MAX_DEPTH open brackets must still parse; the next one is refused.
  std::string deep(JSON_MAX_DEPTH, '['), closing(JSON_MAX_DEPTH, ']');
  EXPECT_EQ(parseError((deep + closing).c_str()), "");
  std::string tooDeep(200000, '[');
  // The parser stops at the 513th bracket and never works through the remaining ones. The limit is
  // spelled out in this message, so changing JSON_MAX_DEPTH means changing this text too.
  EXPECT_EQ(parseError(tooDeep.c_str()), "at(1,513): Nesting deeper than 512 levels");
  // Building a tree obeys the same bound and yields null, not a partly built array.
  JSONArray* a = JSONArray_parse(tooDeep.c_str());
  EXPECT_EQ(a, nullptr);
}

std::string decoded(const char* text) {
  JSONArray* a = JSONArray_parse(text);
  if (!a) return "error: " + errMsg();
  // The text must be an array whose first element is a string, because the slot is read without
  // looking at its kind. The characters are copied before the tree that owns them is freed.
  std::string s = a->slots[0]->u.s->chars;
  JSONArray_free(a);
  return s;
}

TEST(JsonParser, StringEscapesDecode) {
  qbxtest::MbSwitches mb;
  qbxtest::DetailRecorder details;
  // A surrogate pair joins into one character: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is
  // four bytes in UTF-8.
  EXPECT_EQ(decoded("[\"\\uD83D\\uDE00\"]"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(decoded("[\"\\u00e9\\u00C9\"]"), "\xC3\xA9\xC3\x89");
  // An escape the parser has no meaning for, here \x, yields the character after the backslash.
  EXPECT_EQ(decoded("[\"\\x\\/\\\\\\\"\\b\\f\\n\\r\\t\"]"), "x/\\\"\b\f\n\r\t");
  // Unpaired surrogates become U+FFFD, never invalid UTF-8.
  EXPECT_EQ(decoded("[\"\\uD83Dx\"]"), "\xEF\xBF\xBDx");
  // A low surrogate with no high one before it is replaced in the same way.
  EXPECT_EQ(decoded("[\"\\uDE00\"]"), "\xEF\xBF\xBD");
  // The escape after the unpaired high surrogate is still decoded by itself, so the A survives.
  // The expected literal is split because A would otherwise be read as another hex digit of \xBD.
  EXPECT_EQ(decoded("[\"\\uD83D\\u0041\"]"), "\xEF\xBF\xBD" "A");
}

std::string quoted(const char* text, size_t n) {
  std::string out;
  // json_quoteTo is given a byte count, so callers pass the exact length of the text, and
  // multi-byte characters count once for each byte.
  json_quoteTo(out, text, n);
  return out;
}

TEST(JsonWriter, QuoteAndTrim) {
  qbxtest::MbSwitches mb;
  qbxtest::DetailRecorder details;
  EXPECT_EQ(quoted("a\tb\x01/\xC3\xA9\"\\\x7f", 10), "\"a\\tb\\u0001/\xC3\xA9\\\"\\\\\x7f\"");
  // An invalid byte stands for U+FFFD and the rest of the text is kept.
  EXPECT_EQ(quoted("ab\xff" "cd", 5), "\"ab\xEF\xBF\xBD" "cd\"");
  // An encoded surrogate and an overlong form are not valid UTF-8 either.
  EXPECT_EQ(quoted("\xED\xA0\x80", 3), "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"");
  // Replacement works byte by byte: the three-byte surrogate above gives three U+FFFD and this
  // two-byte form gives two.
  EXPECT_EQ(quoted("\xC0\xAF", 2), "\"\xEF\xBF\xBD\xEF\xBF\xBD\"");
  // Zeros go only from the end of a fraction, and the point goes with the last of them. "100" has
  // no point and keeps its zeros; a number with an exponent is left whole.
  struct {
    const char* in;
    const char* out;
  } trims[] = {{"1.500", "1.5"}, {"2.000", "2"}, {"2.", "2"}, {"100", "100"}, {"1.50e10", "1.50e10"}, {"0.0", "0"}};
  for (auto& t : trims) {
    char buf[40];
    // json_trimNumber edits its argument in place, so the literal is copied into a writable
    // buffer. A new row must fit in 40 bytes with its terminator.
    std::strcpy(buf, t.in);
    json_trimNumber(buf);
    EXPECT_STREQ(buf, t.out);
  }
}

TEST(JsonFormat, PrettyTextAndProposedType) {
  qbxtest::MbSwitches mb;
  qbxtest::DetailRecorder details;
  struct {
    const char* in;
    const char* out;
  } formats[] = {
      {"[]", "[]"},
      {"{\"a\":{}}", "{\n    \"a\": {}\n}"},
      {"{\"a\":[1,2],\"b\":{}}", "{\n    \"a\": [\n        1,\n        2\n    ],\n    \"b\": {}\n}"},
      {"[1.50,\"\\u0041\"]", "[\n    1.50,\n    \"\\u0041\"\n]"},
  };
  for (auto& f : formats) {
    MyString* s = json_format(f.in);
    ASSERT_NE(s, nullptr) << f.in;
    EXPECT_STREQ(s->chars, f.out);
  }
  // Incomplete text gives null instead of the part formatted so far.
  EXPECT_EQ(json_format("[1,"), nullptr);

  // An array that mixes numbers and strings is proposed as STRING, while a null beside booleans
  // doesn't change the element type. With nothing to propose the result is an empty string,
  // distinct from the null returned for invalid text.
  struct {
    const char* in;
    const char* out;
  } types[] = {
      {"{\"a\":1,\"b\":[{\"c\":\"x\"}]}",
       " RECORD\n    a FLOAT,\n    b DYNAMIC ARRAY OF RECORD\n        c STRING\n    END RECORD\nEND RECORD"},
      {"[1,\"x\"]", " DYNAMIC ARRAY OF STRING"},
      {"[true,null]", " DYNAMIC ARRAY OF BOOLEAN"},
      {"{}", ""},
      {"null", ""},
      {"5", " FLOAT"},
  };
  for (auto& t : types) {
    MyString* s = json_proposeType(t.in);
    ASSERT_NE(s, nullptr) << t.in;
    EXPECT_STREQ(s->chars, t.out) << t.in;
  }
  EXPECT_EQ(json_proposeType("{"), nullptr);
}

// ---- Variables ---------------------------------------------------------------

QbxAttribute* attribute(const char* name, const char* value) {
  auto* a = new QbxAttribute{nullptr, nullptr, nullptr};
  s_ass(&a->name, mystr_getUnique(name));
  s_ass(&a->value, mystr_getUnique(value));
  return a;
}

FieldType* withAttr(FieldType* base, const char* name, const char* value) {
  // The descriptor is copied because bases such as FT_int are shared. Setting the attribute on the
  // original would change every other variable of that type.
  auto* t = new FieldType(*base);
  // The attribute list ends with a null pointer, hence two slots for one attribute.
  t->ftAttr = new QbxAttribute*[2]{attribute(name, value), nullptr};
  return t;
}

FieldType* recordOf(std::vector<std::pair<const char*, FieldType*>> members) {
  auto* rows = new FieldMember[members.size()];
  // Members start at offset 8 and each is aligned to 8. Two 4-byte members land at 8 and 16; the
  // end at 20 is rounded up to a record size of 24.
  int32_t off = 8;
  for (size_t i = 0; i < members.size(); i++) {
    int32_t size = members[i].second->ftSize > 0 ? members[i].second->ftSize : 8;
    off = (off + 7) / 8 * 8;
    // The row keeps the name pointer without copying it, so names must outlive the type; the tests
    // pass string literals.
    rows[i] = {off, members[i].second, const_cast<char*>(members[i].first)};
    off += size;
  }
  return new FieldType{T_Struct, (off + 7) / 8 * 8, (int32_t)members.size(), nullptr, rows, nullptr, 8, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr};
}

FieldType* dynArrayOf(FieldType* e) {
  // The variable itself takes 8 bytes whatever the element type and the number of elements.
  return new FieldType{T_DArray, 8, 0, e, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

FieldType* staticArrayOf(FieldType* e, int n) {
  // A static array holds its elements inline, so its size grows with n, unlike the dynamic one
  // above.
  return new FieldType{T_Array, e->ftSize * n, n, e, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr};
}

// A variable of a type with its own zeroed storage.
struct Var {
  // Words of 64 bits give the storage the alignment that 8-byte members need. Dividing by 8 rounds
  // down, and the two extra words cover the remainder: 21 bytes give 2 + 2 words, or 32 bytes. The
  // vector is declared before f because f is built from its address.
  std::vector<uint64_t> storage;
  Field f;
  explicit Var(FieldType* t) : storage((size_t)(t->ftSize > 0 ? t->ftSize : 8) / 8 + 2, 0), f{storage.data(), t} {
    field_init_zero(&f);
    field_init_null(&f);
  }
  // Frees what the value holds before the vector gives up the bytes. As f points into this
  // object's own storage, a Var must not be copied.
  ~Var() { field_auto_free(&f); }
  // The member counts from 0, and the returned Field refers to the record's own bytes, so
  // assigning through it changes the record.
  Field member(int i) {
    Field m;
    field_get_member(&f, i, &m);
    return m;
  }
  // A failed write comes back as text with the message, so a test compares one string whether it
  // expects JSON or an error.
  std::string json(int omitNulls = 0) {
    MyString* s = util_json_stringifyMode(&f, omitNulls);
    return s ? s->chars : "error: " + errMsg();
  }
};

std::string text(Field f) {
  // Null is tested first so that a null value and an empty string give different text.
  if (field_is_null(&f)) return "NULL";
  MyString* s = field_to_string(&f);
  return s ? s->chars : "?";
}

TEST(JsonVariables, StringifyFollowsNullRules) {
  qbxtest::MbSwitches mb;
  qbxtest::DetailRecorder details;
  FieldType* arr = dynArrayOf(&FT_int);
  FieldType* rec = recordOf({{"a", &FT_int}, {"b", &FT_String}});
  FieldType* recNull = recordOf({{"a", withAttr(&FT_int, "json_null", "null")}, {"b", &FT_String}});
  FieldType* withArr = recordOf({{"arr", arr}});

  Var i(&FT_int);
  EXPECT_EQ(i.json(), "null");
  Var r(rec), rn(recNull);
  // By default null members are left out but the record's braces stay; with omitNulls set, a
  // record with nothing to show becomes null itself.
  EXPECT_EQ(r.json(), "{}");
  EXPECT_EQ(r.json(1), "null");
  Field ra = r.member(1);
  field_assign_str(&ra, "x");
  Field rb = rn.member(1);
  field_assign_str(&rb, "x");
  // Only b was assigned. The null a disappears from the plain record, but json_null set to "null"
  // keeps it in the second one.
  EXPECT_EQ(r.json(), "{\"b\":\"x\"}");
  EXPECT_EQ(rn.json(), "{\"a\":null,\"b\":\"x\"}");

  Var a(arr), wa(withArr);
  EXPECT_EQ(a.json(), "[]");
  EXPECT_EQ(a.json(1), "null");
  EXPECT_EQ(wa.json(), "{\"arr\":[]}");
  EXPECT_EQ(wa.json(1), "null");  // a record of empty members is empty itself

  // Scalars by type.
  struct {
    FieldType* t;
    const char* value;
    const char* json;
  } scalars[] = {
      {&FT_double, "2.50", "2.5"},
      {&FT_dec_t, "3.000", "3"},
      {&FT_boolean, "1", "true"},
      {&FT_String, "a\"b\nc", "\"a\\\"b\\nc\""},
      {&FT_bigint, "-9007199254740993", "-9007199254740993"},
  };
  // Each value is assigned as text and converted to the type first. The BIGINT lies one beyond 2
  // to the power 53 in size, so a detour through a double would change its last digit.
  for (auto& s : scalars) {
    Var v(s.t);
    field_assign_str(&v.f, s.value);
    EXPECT_EQ(v.json(), s.json) << s.value;
  }
  Var d(&FT_Date);
  field_assign_str_format(&d.f, "2024-02-29", "yyyy-mm-dd", 0);
  EXPECT_EQ(d.json(), "\"2024-02-29\"");
  FieldType char5{T_Char, 5 * 4 + 1, 0, nullptr, nullptr, nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr};
  Var c(&char5);
  // The value is shorter than the type, and the JSON text must carry no trailing blanks.
  field_assign_str(&c.f, "ab");
  EXPECT_EQ(c.json(), "\"ab\"");
}

TEST(JsonVariables, KeysAndNamesAreEscaped) {
  qbxtest::MbSwitches mb;
  qbxtest::DetailRecorder details;
  FieldType dict{T_Dictionary, 8, 0, &FT_int, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr};
  Var v(&dict);
  // A dictionary variable's storage holds a pointer to the Dictionary, which is why data is read
  // through once more.
  Dictionary* d = *static_cast<Dictionary**>(v.f.data);
  // Asking for the cell of a key not yet present adds it, and the value is then assigned in place.
  DictionaryCell* c = Dictionary_getCell(d, "a\"b\\");
  field_assign_str(&c->value, "1");
  EXPECT_EQ(v.json(), "{\"a\\\"b\\\\\":1}");
  FieldType* rec = recordOf({{"m", withAttr(&FT_int, "json_name", "q\"x")}});
  Var r(rec);
  Field m = r.member(0);
  field_assign_str(&m, "2");
  // json_name replaces the member's own name and is escaped like any other key.
  EXPECT_EQ(r.json(), "{\"q\\\"x\":2}");
  // An attribute value the writer does not know is refused.
  FieldType* bad = recordOf({{"m", withAttr(&FT_int, "json_null", "maybe")}});
  Var b(bad);
  EXPECT_EQ(b.json(), "error: cannot serialize INTEGER: json_null must be \"null\" or \"undefined\"");
}

TEST(JsonVariables, ParseFillsRecordsArraysAndReportsErrors) {
  qbxtest::MbSwitches mb;
  qbxtest::DetailRecorder details;
  FieldType* rec = recordOf({{"a", &FT_int}, {"b", withAttr(&FT_int, "json_name", "A")}, {"d", &FT_Date}});
  Var r(rec);
  // A name that matches no member is skipped together with its whole nested value.
  ASSERT_EQ(util_json_parse("{\"a\":1, \"x\":{\"y\":[1,2,3]}}", &r.f), 0) << errMsg();
  EXPECT_EQ(text(r.member(0)), "1");
  ASSERT_EQ(util_json_parse("{\"A\":7}", &r.f), 0);
  // The parse also clears what the text doesn't mention: a held 1 from the call before.
  EXPECT_EQ(text(r.member(0)), "NULL");  // json_name takes "A" exactly
  EXPECT_EQ(text(r.member(1)), "7");
  EXPECT_EQ(util_json_parse("{\"a\":5,\"d\":5}", &r.f), -1);
  // The position is that of the offending value, the 5 in column 12, not of its name.
  EXPECT_EQ(errMsg(), "at(1,12): Incompatible types from json-number to DATE assigning d");
  EXPECT_EQ(text(r.member(0)), "NULL");  // the whole record is NULL after a failure
  EXPECT_EQ(util_json_parse(" 5", &r.f), -1);
  EXPECT_EQ(errMsg(), "at(1,2): Expected '{', target is a RECORD");
  EXPECT_EQ(util_json_parse("[1,2,3]", &r.f), -1);
  EXPECT_EQ(errMsg(), "at(1,1): Unexpected '[', target is not an ARRAY");

  FieldType* items = dynArrayOf(recordOf({{"qty", &FT_Date}}));
  FieldType* order = recordOf({{"items", items}});
  Var o(order);
  EXPECT_EQ(util_json_parse("{\"items\":[{\"qty\":5}]}", &o.f), -1);
  // The path names each level down to the member, and array elements in it count from 1.
  EXPECT_EQ(errMsg(), "at(1,18): Incompatible types from json-number to DATE assigning items[1].qty");

  Var s(staticArrayOf(&FT_int, 2));
  // Elements beyond the size of a static array are dropped without an error.
  ASSERT_EQ(util_json_parse("[1,2,3]", &s.f), 0);
  Field e;
  // The index here counts from 0, so 1 is the second element, unlike the index in the error path
  // above.
  qbxArray_getElement(&s.f, 1, &e);
  EXPECT_EQ(text(e), "2");
  EXPECT_EQ(util_json_parse("{}", &s.f), -1);
  EXPECT_EQ(errMsg(), "at(1,1): Unexpected '{', target is not a RECORD or DICTIONARY");

  // A value that does not convert leaves the parse successful but reports
  // the conversion's status.
  Var n(&FT_int);
  EXPECT_EQ(util_json_parse("\"abc\"", &n.f), 0);
  EXPECT_LT(util_json_parseStatus(), 0);
  EXPECT_EQ(util_json_parse("42", &n.f), 0);
  // The status describes the latest parse only; a good one sets it back to 0.
  EXPECT_EQ(util_json_parseStatus(), 0);
  EXPECT_EQ(text(n.f), "42");
  EXPECT_EQ(util_json_parse("null", &n.f), 0);
  EXPECT_EQ(text(n.f), "NULL");

  FieldType dict{T_Dictionary, 8, 0, &FT_String, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr};
  Var dv(&dict);
  ASSERT_EQ(util_json_parse("{\"k\":\"v\",\"n\":1}", &dv.f), 0);
  // The number was converted to the element type STRING on the way in, so it is written back with
  // quotes.
  EXPECT_EQ(dv.json(), "{\"k\":\"v\",\"n\":\"1\"}");
}

TEST(JsonVariables, DatetimeFromEpochAndDateForm) {
  qbxtest::MbSwitches mb;
  qbxtest::DetailRecorder details;
  qbxtest::ScopedEnv zone("TZ", "UTC");
  // Makes the C library read the zone just set; the expected day below holds for UTC.
  tzset();
  FieldType dt{T_Datetime, 24, 0x0A0A, nullptr, nullptr, nullptr, 2, nullptr, nullptr, nullptr, nullptr, nullptr,
               nullptr};
  dt.ftDim = FT_Datetime.ftDim;
  Var v(&dt);
  // A plain number counts seconds, while the Date form below counts milliseconds: 86400 and
  // 86400000 both mean one day after the epoch.
  ASSERT_EQ(util_json_parse("86400", &v.f), 0);
  std::string byNumber = text(v.f);
  ASSERT_EQ(util_json_parse("\"\\\\/Date(86400000)\\\\/\"", &v.f), 0);
  EXPECT_EQ(text(v.f), byNumber);
  EXPECT_EQ(byNumber.substr(0, 10), "1970-01-02");
  // A Date form without a readable count leaves the variable NULL, yet the parse still succeeds.
  ASSERT_EQ(util_json_parse("\"\\\\/Date(x)\\\\/\"", &v.f), 0);
  EXPECT_EQ(text(v.f), "NULL");
}

// ---- Trees -------------------------------------------------------------------

std::string str(MyString* s) { return s ? s->chars : "(null)"; }

TEST(JsonTrees, ObjectAndArrayVectors) {
  qbxtest::MbSwitches mb;
  qbxtest::DetailRecorder details;
  JSONObject* o = JSONObject_create();
  // The test keeps a reference of its own, which the releases at the end give back.
  myobj_retain(o);
  Var i(&FT_int), s(&FT_String), b(&FT_boolean);
  field_assign_str(&i.f, "1");
  field_assign_str(&s.f, "x\t");
  field_assign_str(&b.f, "1");
  MyString* a = mystr_getUnique("a");
  EXPECT_EQ(json_objectPut(o, a, &i.f), 0);
  EXPECT_EQ(json_objectPut(o, mystr_getUnique("b"), &s.f), 0);
  EXPECT_EQ(json_objectPut(o, a, &b.f), 0);
  // Putting an existing name replaces the value where it stands, so a stays first although it was
  // put last.
  EXPECT_EQ(str(JSONObject_toString(o)), "{\"a\":true,\"b\":\"x\\t\"}");
  // Properties count from 1.
  EXPECT_EQ(str(json_propertyName(o, 1)), "a");
  EXPECT_EQ(JSONObject_getLength(o), 2);
  // Tree lookups distinguish upper and lower case.
  EXPECT_EQ(JSONObject_hasProperty(o, mystr_getUnique("A")), 0);

  JSONArray* arr = JSONArray_create();
  myobj_retain(arr);
  Var seven(&FT_int);
  field_assign_str(&seven.f, "7");
  EXPECT_EQ(json_arrayPut(arr, 3, &seven.f), 0);
  // Array positions count from 1; putting at 3 in an empty array fills the first two with null.
  EXPECT_EQ(str(JSONArray_toString(arr)), "[null,null,7]");
  EXPECT_STREQ(json_kindName(json_arrayAt(arr, 1)), "NULL");
  json_arrayRemove(arr, 1);
  // Position 0 lies outside the array: removing there and putting there both change nothing, and
  // the put still returns 0.
  json_arrayRemove(arr, 0);
  EXPECT_EQ(json_arrayPut(arr, 0, &seven.f), 0);
  EXPECT_EQ(str(JSONArray_toString(arr)), "[null,7]");
  // Growing to an absurd length is refused instead of allocating it.
  EXPECT_EQ(json_arrayPut(arr, 2000000000, &seven.f), -2);
  // The refused put must leave the array as it was.
  EXPECT_EQ(arr->length, 2);

  // A shared object shows a later change in both holders; a container never
  // takes a value from which it can be reached.
  FieldType objType{T_ObjectP, 8, 0, nullptr, nullptr, &JSONObject__myClass, 8, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr};
  FieldType arrType = objType;
  arrType.ftClass = &JSONArray__myClass;
  // An object variable's storage is a slot holding the object pointer, so the Field is given the
  // address of the slot and not the object itself.
  void* oslot = o;
  Field of{&oslot, &objType};
  JSONArray* arr2 = JSONArray_create();
  myobj_retain(arr2);
  EXPECT_EQ(json_arrayPut(arr, 1, &of), 0);
  EXPECT_EQ(json_arrayPut(arr2, 1, &of), 0);
  // c is added after o went into both arrays. Both must show it, which proves that they hold the
  // object itself and not a copy.
  EXPECT_EQ(json_objectPut(o, mystr_getUnique("c"), &seven.f), 0);
  EXPECT_EQ(str(JSONArray_toString(arr2)), "[{\"a\":true,\"b\":\"x\\t\",\"c\":7}]");
  EXPECT_EQ(str(JSONArray_toString(arr)), "[{\"a\":true,\"b\":\"x\\t\",\"c\":7},7]");
  void* aslot = arr;
  Field af{&aslot, &arrType};
  // Accepting this would close a ring, and writing either container as text would then never end.
  // The code is -1 here, against -2 for a length that is too great.
  EXPECT_EQ(json_objectPut(o, mystr_getUnique("self"), &af), -1);  // o is inside arr
  EXPECT_EQ(json_arrayPut(arr, 3, &af), -1);
  // The refused put added nothing: o still has a, b and c.
  EXPECT_EQ(JSONObject_getLength(o), 3);
  myobj_release(arr2);
  myobj_release(arr);
  myobj_release(o);
}

TEST(JsonTrees, ParseAndCopyToVariables) {
  qbxtest::MbSwitches mb;
  qbxtest::DetailRecorder details;
  JSONObject* o = JSONObject_parse("{\"a\":1,\"a\":2}");
  ASSERT_NE(o, nullptr);
  myobj_retain(o);
  // A repeated name makes one property, and the last value wins.
  EXPECT_EQ(JSONObject_getLength(o), 1);
  EXPECT_EQ(str(JSONObject_toString(o)), "{\"a\":2}");
  myobj_release(o);
  EXPECT_EQ(JSONObject_parse("[1,2]"), nullptr);
  EXPECT_EQ(errMsg(), "A JSONObject text must begin with '{'");
  // The blank before the brace doesn't matter; the first token decides whether the text fits the
  // requested kind.
  EXPECT_EQ(JSONArray_parse(" {}"), nullptr);
  EXPECT_EQ(errMsg(), "A JSONArray text must begin with '['");
  EXPECT_EQ(JSONArray_parse("[1] 2"), nullptr);
  EXPECT_EQ(errMsg(), "at(1,5): Expected EOF");

  FieldType* rec = recordOf({{"a", &FT_int}, {"b", dynArrayOf(&FT_int)}});
  Var r(rec);
  JSONObject* from = JSONObject_fromQBX(&r.f);
  myobj_retain(from);
  // A tree built from a record keeps its null members as null, where writing the variable directly
  // leaves them out by default.
  EXPECT_EQ(str(JSONObject_toString(from)), "{\"a\":null,\"b\":[]}");
  myobj_release(from);

  JSONObject* src = JSONObject_parse("{\"B\":[3,4],\"a\":\"12\",\"zz\":1}");
  myobj_retain(src);
  // Three rules meet here: B fills b despite the different case, the string "12" is converted to
  // the INTEGER member, and zz, which has no member, is ignored.
  EXPECT_EQ(JSONObject_toQBX(src, &r.f), 0);
  EXPECT_EQ(r.json(), "{\"a\":12,\"b\":[3,4]}");
  myobj_release(src);

  // A JSONObject variable inside a record is filled by a nested parse.
  FieldType objType{T_ObjectP, 8, 0, nullptr, nullptr, &JSONObject__myClass, 8, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr};
  FieldType* holder = recordOf({{"o", &objType}, {"n", &FT_int}});
  Var h(holder);
  ASSERT_EQ(util_json_parse("{\"o\":{\"x\":[1,{\"y\":null}]},\n \"n\":3}", &h.f), 0) << errMsg();
  EXPECT_EQ(h.json(), "{\"o\":{\"x\":[1,{\"y\":null}]},\"n\":3}");
  EXPECT_EQ(util_json_parse("{\"o\":{\"x\":1},\n \"n\":x}", &h.f), -1);
  // The position counts over the whole text, including the part taken by the nested object: x is
  // the sixth character of the second line.
  EXPECT_EQ(errMsg(), "at(2,6): Unexpected identifier");
}

// ---- The package's table -----------------------------------------------------

TEST(UtilTable, RowsAndClassesWhole) {
  int n = 0;
  std::string last;
  // A null signature ends the table. The loop counts the rows for the check on the total below.
  for (const UsrFunction* r = util_userFunctions; r->signature; r++, n++) {
    std::string sig = r->signature;
    ASSERT_EQ(sig.rfind("util.", 0), 0u) << sig;
    // The comparison is strict, so a duplicate signature fails as well as one out of order.
    EXPECT_GT(sig, last) << "rows are in signature order";
    last = sig;
    ASSERT_NE(r->handler, nullptr) << sig;
    EXPECT_TRUE(r->accessFlags == 1 || r->accessFlags == 2) << sig;
    // Parameters in the signature, plus the object for a method.
    size_t open = sig.find('('), close = sig.find(')');
    std::string params = sig.substr(open + 1, close - open - 1);
    // Commas plus one give the count, with an empty list taken as zero. A signature ending in
    // "(a,b)" has two parameters, so nPar must be 3 when accessFlags is 1 and 2 otherwise.
    int count = params.empty() ? 0 : 1 + (int)std::count(params.begin(), params.end(), ',');
    EXPECT_EQ(r->nPar, count + (r->accessFlags == 1 ? 1 : 0)) << sig;
    std::string results = sig.substr(close + 1);
    int nres = results.empty() ? 0 : 1 + (int)std::count(results.begin(), results.end(), ',');
    EXPECT_EQ(r->nRet, nres) << sig;
  }
  // Adding or removing a function means changing this total and the offset of the end row below.
  EXPECT_EQ(n, 90);
  const UsrFunction* end = util_userFunctions + 90;
  EXPECT_EQ(end->handler, nullptr);
  EXPECT_EQ(end->nPar + end->nRet + end->accessFlags, 0);
  // Stops the test before the names are read if the class list is shorter than three. The order of
  // the classes is fixed too, and a null entry ends the list.
  ASSERT_NE(util_userClasses[2], nullptr);
  EXPECT_STREQ(util_userClasses[0]->name, "util.JSONObject");
  EXPECT_STREQ(util_userClasses[1]->name, "util.JSONArray");
  EXPECT_STREQ(util_userClasses[2]->name, "util.Regexp");
  EXPECT_EQ(util_userClasses[3], nullptr);
}

}  // namespace
