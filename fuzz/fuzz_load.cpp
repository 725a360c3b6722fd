// Fuzz target of the delimited-file reader LOAD uses: the first byte chooses
// the delimiter (a character, "CSV" or "TSV"), the rest is the file. Each line
// is read field by field into variables of rotating types (STRING, INTEGER,
// DECIMAL, DATE, DATETIME, CHAR(4)), as LOAD reads them into an insert row.
// Any content must give values or an error code, never a crash or a read past
// a buffer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "myChannel.h"
#include "myDecimal.h"
#include "myField.h"
#include "myMultiByte.h"
#include "myString.h"

namespace {

const char* const kDelimiters[] = {"|", ",", "CSV", "TSV", ";", "\t"};

std::string tempPath() {
  static const std::string path = "/tmp/fuzz_load." + std::to_string(getpid());
  return path;
}

// Reads one field of the type chosen by its column into a scratch variable.
int readOne(MyChannel* c, int column) {
  alignas(8) unsigned char buf[64] = {};
  MyString* s = nullptr;
  static FieldType charType = {T_Char, 5, 4, nullptr, nullptr, nullptr, 1, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr};
  Field f{};
  switch (column % 6) {
    case 0: f = {&s, &FT_String}; break;
    case 1: f = {buf, &FT_int}; break;
    case 2: f = {buf, &FT_dec_t}; break;
    case 3: f = {buf, &FT_Date}; break;
    case 4: f = {buf, &FT_Datetime}; break;
    default: f = {buf, &charType}; break;
  }
  int rc = mychnl_readField(c, &f);
  s_free(&s);
  return rc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  mymb_ismb = 1;
  mymb_cmax = 6;
  myUTF8 = 1;
  const std::string path = tempPath();
  if (FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data + 1, 1, size - 1, out);
    std::fclose(out);
  } else {
    return 0;
  }
  MyChannel* c = MyChannel_create();
  myobj_retain(c);
  if (mychnl_setDelimiter(c, kDelimiters[data[0] % 6]) == 0 && mychnl_openFile(c, path.c_str(), "r", 0) == 0) {
    for (int line = 0; line < 10000 && mychnl_readLn(c) == 0; line++) {
      for (int column = 0; column < 64 && mychnl_hasMoreTokens(c); column++) {
        if (readOne(c, column) != 0) break;
      }
    }
    mychnl_close(c);
  }
  myobj_release(c);
  return 0;
}
