// Fuzz target of the SQL translator: the first byte chooses the dialect, the
// rest is a statement. Every statement is tokenized to its end and translated
// with every rewrite switched on; the translation must end, whatever its result.
#include <cstdint>
#include <string>

#include "SqlTranslator.h"
#include "myMultiByte.h"
#include "odiSqlText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  mymb_ismb = 1;
  mymb_cmax = 6;
  myUTF8 = 1;
  std::string sql(reinterpret_cast<const char*>(data) + 1, size - 1);
  const char* text = sql.c_str();
  for (int pos = 0, len = 0;; pos += len) {
    int code = mysqllex(text + pos, &len);
    if (code == SQLTOK_END || code == SQLTOK_INVALID || len <= 0) break;
  }
  SqlTranslator* t = SqlTranslator_create();
  t->dialect = 2 + data[0] % 10;
  t->serverVersion = -1;
  int32_t* w = reinterpret_cast<int32_t*>(&t->switches);
  for (size_t i = 0; i < sizeof t->switches / sizeof(int32_t); i++) w[i] = 1;
  SqlTranslator_translateStatement(t, text);
  SqlTranslator_getSql1(t);
  SqlTranslator_delete(t);
  return 0;
}
