// Times the REST engine's JSON codec on one file holding an array of
// records: the text into a DYNAMIC ARRAY OF RECORD (parse, check, fill) and
// the variable back into text; prints the best of five runs of each, in
// seconds, as "parse S serialize S". Driven by bench/nwx/run_json_codec.sh.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "CoreInterface.h"
#include "NWXJSON.h"
#include "myMultiByte.h"
#include "myString.h"
#include "typebuilder.h"

using qbxtest::T;

// Reads the file into one string, then five times parses it into a variable of a fixed record type
// and serializes that variable again, keeping the lowest time of each direction. The
// FieldInterface over the variable's field links the two halves: the parser fills it and the
// serializer reads it. The multibyte switches and the attributes are set up before any string or
// type is made. A failure in either half ends the program with 1 and prints no times.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: json_codec_time FILE\n");
    return 2;
  }
  mymb_ismb = 1;
  mymb_cmax = 6;
  myUTF8 = 1;
  webservice::RunnerInterface::CreateAttributes();
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  MyString* text = nullptr;
  s_ass(&text, mystr_create(ss.str().c_str()));
  // The record covers whole numbers, floats, strings and a boolean, plus a list and a nested
  // record, so the time includes descending into inner values. The json_name of unit equals the
  // member's own name.
  FieldType* type = T::DynamicArray(T::Record({{"id", T::Int()},
                                               {"name", T::String()},
                                               {"price", T::Float()},
                                               {"ratio", T::Float()},
                                               {"qty", T::Int()},
                                               {"active", T::Boolean()},
                                               {"note", T::String().attr("json_null", "null")},
                                               {"tags", T::DynamicArray(T::String())},
                                               {"dims", T::Record({{"w", T::Int()},
                                                                   {"h", T::Float()},
                                                                   {"unit", T::String().attr("json_name", "unit")}})}}));
  using clock = std::chrono::steady_clock;
  double bestParse = 1e9, bestWrite = 1e9;
  size_t written = 0;
  int count = 0;
  for (int run = 0; run < 5; run++) {
    // A new variable for each run means that the parser starts from an empty array each time, not
    // from the records of the run before.
    qbxtest::Var v(type);
    webservice::FieldInterface f(v.field(), false);
    auto t0 = clock::now();
    count = webservice::NWXJSONParser_Parse(text, f);
    auto t1 = clock::now();
    // A negative result means failure; otherwise the result is what gets printed as the record
    // count.
    if (count < 0) {
      std::fprintf(stderr, "parse failed: %s\n", webservice::NWXJSONParser_GetLastError());
      return 1;
    }
    MyString* s = nullptr;
    s_ass(&s, webservice::NWXJSONStringify_Serialize(f));
    auto t2 = clock::now();
    if (!s) {
      std::fprintf(stderr, "serialize failed: %s\n", webservice::NWXJSONStringify_GetLastError());
      return 1;
    }
    // The length has to be taken before s_free gives up the string. Freeing comes after t2, so it
    // is not part of the serialize time.
    written = static_cast<size_t>(s->len);
    s_free(&s);
    bestParse = std::min(bestParse, std::chrono::duration<double>(t1 - t0).count());
    bestWrite = std::min(bestWrite, std::chrono::duration<double>(t2 - t1).count());
  }
  s_free(&text);
  std::printf("parse %.4f serialize %.4f records %d bytes %zu\n", bestParse, bestWrite, count, written);
  return 0;
}
