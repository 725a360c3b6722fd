// Helpers of the database-interface tests: a translator set up for one dialect.
#pragma once

#include <string>

#include "SqlTranslator.h"

namespace oditest {

// Every switch on, native serial types; the switches of rewrites that only
// act on constructs a test does not use are harmless when on.
inline SqlTranslatorSwitches allSwitches() {
  SqlTranslatorSwitches sw;
  int32_t* w = reinterpret_cast<int32_t*>(&sw);
  for (size_t i = 0; i < sizeof sw / sizeof(int32_t); i++) w[i] = 1;
  return sw;
}

// Only the data-type and serial switches on.
inline SqlTranslatorSwitches typeSwitches() {
  SqlTranslatorSwitches sw{};
  sw.serialMode = 1;
  sw.date = sw.datetime = sw.money = sw.smallfloat = sw.float_ = sw.varchar = sw.char_ = sw.decimal = 1;
  sw.serial = sw.integer = sw.smallint = sw.interval = sw.text = sw.byte = sw.bigint = sw.bigserial = 1;
  sw.int8 = sw.serial8 = sw.boolean = 1;
  return sw;
}

struct Translator {
  SqlTranslator* t;
  explicit Translator(int dialect, SqlTranslatorSwitches sw = allSwitches()) : t(SqlTranslator_create()) {
    t->dialect = dialect;
    t->serverVersion = -1;
    t->switches = sw;
  }
  ~Translator() { SqlTranslator_delete(t); }
  Translator(const Translator&) = delete;
  Translator& operator=(const Translator&) = delete;
  std::string operator()(const char* sql) {
    SqlTranslator_translateStatement(t, sql);
    return SqlTranslator_getSql1(t);
  }
  int type() const { return SqlTranslator_getInformixStatementType(t); }
};

}  // namespace oditest
