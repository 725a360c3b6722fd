// JSON text sent to a REST service, read by the web-services JSON codec into
// variables of a few fixed types: a RECORD of INTEGER, STRING, DECIMAL and
// DATE members with a nested record, a DYNAMIC ARRAY OF RECORD and a one-of
// record (json_name and json_null on some members), the array alone, the
// one-of record alone and a DICTIONARY. Every variable the text fills is
// written back to JSON, and that text must be read again into a fresh
// variable of the same type; from the second writing on, the text is
// stable. No crash, no overread, no leak, nothing left on the value stack.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CoreInterface.h"
#include "NWXJSON.h"
#include "myMultiByte.h"
#include "myStack.h"
#include "myString.h"
#include "typebuilder.h"

using qbxtest::T;
using qbxtest::Var;
using webservice::FieldInterface;

namespace {

T lineType() {
  return T::Record({{"sku", T::String()}, {"qty", T::Int()}, {"price", T::Decimal(8, 2)}});
}

T oneOfType() {
  return T::Record({{"kind", T::Int().attr("jsonschemaselector")},
                    {"card", T::Record({{"number", T::String()}, {"expires", T::Date()}})},
                    {"transfer", T::Record({{"iban", T::String()}, {"amount", T::Decimal(12, 2)}})}})
      .attr("jsonschemaoneof");
}

struct Types {
  FieldType* order;
  FieldType* lines;
  FieldType* payment;
  FieldType* totals;
};

Types start() {
  mymb_ismb = 1;
  mymb_cmax = 6;
  myUTF8 = 1;
  myStack_init();
  webservice::RunnerInterface::CreateAttributes();
  Types t;
  t.order = T::Record({{"id", T::Int().attr("json_name", "ID")},
                       {"name", T::String()},
                       {"amount", T::Decimal(10, 2)},
                       {"day", T::Date()},
                       {"note", T::String().attr("json_null", "null")},
                       {"address", T::Record({{"street", T::String()},
                                              {"zip", T::Int()},
                                              {"city", T::Varchar(20)}})},
                       {"lines", T::DynamicArray(lineType())},
                       {"payment", oneOfType()}});
  t.lines = T::DynamicArray(lineType());
  t.payment = oneOfType();
  t.totals = T::Dictionary(T::Decimal(16, -1));
  return t;
}

// The text of a variable, held (null when it cannot be written).
MyString* written(const Var& v) {
  MyString* s = nullptr;
  s_ass(&s, webservice::NWXJSONStringify_Serialize(FieldInterface(v.field(), false)));
  return s;
}

bool same(const MyString* a, const MyString* b) {
  return a && b && a->len == b->len && std::memcmp(a->chars, b->chars, static_cast<size_t>(a->len)) == 0;
}

// Reads the text into a new variable of the type; what it filled is written
// back, and that text must read again. The first writing may still lose what
// the reading kept of the input (a one-of member selected by a value the copy
// dropped is written as an empty object, which selects nothing), so the text
// of the second variable is read once more and must come back unchanged.
void readWriteRead(FieldType* type, MyString* text) {
  Var v(type);
  if (webservice::NWXJSONParser_Parse(text, FieldInterface(v.field(), false)) == -1) return;
  MyString* first = written(v);
  if (!first) return;
  Var again(type);
  if (webservice::NWXJSONParser_Parse(first, FieldInterface(again.field(), false)) == -1) std::abort();
  MyString* second = written(again);
  if (!second) std::abort();
  Var third(type);
  if (webservice::NWXJSONParser_Parse(second, FieldInterface(third.field(), false)) == -1) std::abort();
  MyString* last = written(third);
  if (!same(second, last)) std::abort();
  s_free(&last);
  s_free(&second);
  s_free(&first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Types types = start();
  std::string input(reinterpret_cast<const char*>(data), size);
  MyString* text = nullptr;
  s_ass(&text, mystr_create(input.c_str()));
  for (FieldType* type : {types.order, types.lines, types.payment, types.totals}) readWriteRead(type, text);
  s_free(&text);
  if (mystack_depth() != 0) std::abort();
  return 0;
}
