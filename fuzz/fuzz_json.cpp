// Fuzz target of the util package's JSON parser: every input is parsed into a
// tree, pretty-printed and typed; a tree that parses is written back, and the
// written text must parse again to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "extensions/util/util_json.h"
#include "myMultiByte.h"
#include "myString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mymb_ismb = 1;
  mymb_cmax = 6;
  myUTF8 = 1;
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* t = text.c_str();
  json_format(t);
  json_proposeType(t);
  MyObject* tree = nullptr;
  MyString* written = nullptr;
  if (JSONObject* o = JSONObject_parse(t)) {
    tree = &o->header;
    written = JSONObject_toString(o);
  } else if (JSONArray* a = JSONArray_parse(t)) {
    tree = &a->header;
    written = JSONArray_toString(a);
  }
  if (!tree) return 0;
  myobj_retain(tree);
  MyString* kept = nullptr;
  s_ass(&kept, written);
  myobj_release(tree);
  MyObject* again = nullptr;
  MyString* rewritten = nullptr;
  if (kept->chars[0] == '{') {
    JSONObject* o = JSONObject_parse(kept->chars);
    if (!o) std::abort();
    again = &o->header;
    rewritten = JSONObject_toString(o);
  } else {
    JSONArray* a = JSONArray_parse(kept->chars);
    if (!a) std::abort();
    again = &a->header;
    rewritten = JSONArray_toString(a);
  }
  myobj_retain(again);
  if (rewritten != kept) std::abort();  // interned: equal texts are one instance
  myobj_release(again);
  s_free(&kept);
  return 0;
}
