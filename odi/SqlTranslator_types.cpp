// SQL translator: data types and serial columns of table definitions.
//
// Design. In CREATE TABLE, CREATE TEMP TABLE, SELECT ... INTO TEMP and ALTER
// TABLE each Informix type word, with its size clause or date-time qualifier,
// is replaced by the target's type text. Every type has its own switch; a
// dialect without a form for the type leaves the word as written, and a size
// or qualifier that cannot be read leaves it to the scan's failure rule. A
// serial column (SERIAL, BIGSERIAL, SERIAL8) is recognised at its column name,
// because its type text carries the target's way of numbering rows; the start
// value and the column name are kept for the driver.
#include <cstdio>
#include <cstring>
#include <string>

#include "SqlTranslator_scan.h"

namespace sqlt {
namespace {

// Arguments the format does not use are ignored, so callers may pass a number along with a text
// that has no %d. The result is cut at 95 characters; the formats used here are shorter than that.
std::string fmt(const char* format, int a = 0, int b = 0) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

// Relies on the units being numbered from YEAR upwards in falling size. A qualifier starting at
// YEAR, MONTH or DAY has a date part, and one starting later is a time of day.
bool dateStart(int unit) { return unit <= DAY; }

// SQL Server's collation text: temporary tables need the database's collation.
std::string collation(const Scan& s) {
  // Other statements get an empty text. The blank separating the type from the collation is part
  // of the callers' formats.
  return s.type() == SQLT_TYPE_CREATE_TEMP_TABLE ? "collate database_default" : "";
}

// Only the SQL Server branches ask for both the switch and the column flag. The other dialects
// with a national form look at the switch alone.
bool unicodeNational(const Scan& s) {
  return s.sw().nationalchars && (s.t->flags & SQLT_UNICODE_COLUMNS);
}

// Output and input position move together here. The type functions call this as their last step,
// so when they return Failed nothing has been emitted and s.p is unchanged.
Result replace(Scan& s, const std::string& text, const char* after) {
  s.emit(text);
  s.p = after;
  return Applied;
}

// A negative n means that no size was written, and CHAR then has length 1.
Result charType(Scan& s, const char* after) {
  int n, m;
  const char* e = readSizeClause(after, n, m);
  if (!e) return Failed;
  if (n < 0) n = 1;
  const bool nat = s.sw().nationalchars;
  switch (s.dialect()) {
    case SQLT_ORACLE:
    case SQLT_POSTGRESQL:
    case SQLT_SYBASE: return replace(s, fmt("char(%d)", n), e);
    case SQLT_DB2:
    case SQLT_PGFAMILY: return replace(s, fmt(nat ? "nchar(%d)" : "char(%d)", n), e);
    // MySQL's CHAR ends at 255 characters, so char(255) stays as it is and char(300) becomes
    // text(300).
    case SQLT_MYSQL: return replace(s, fmt(n < 256 ? "char(%d)" : "text(%d)", n), e);
    case SQLT_SQLSERVER:
      return replace(s, fmt(unicodeNational(s) ? "nchar(%d) " : "char(%d) ", n) + collation(s), e);
    case SQLT_SQLITE: return replace(s, fmt("char(%d) collate rtrim", n), e);
    case SQLT_HANA: return replace(s, fmt(nat ? "nvarchar(%d)" : "varchar(%d)", n), e);
  }
  return Failed;
}

// dataType passes the default size, 1 for VARCHAR and 2048 for LVARCHAR. The second number of the
// size clause is Informix's reserved space; it is read and left out, so "varchar(20,5)" becomes
// "varchar(20)".
Result varcharType(Scan& s, const char* after, int defaultSize) {
  int n, m;
  const char* e = readSizeClause(after, n, m);
  if (!e) return Failed;
  if (n < 0) n = defaultSize;
  const bool nat = s.sw().nationalchars;
  switch (s.dialect()) {
    case SQLT_ORACLE: return replace(s, fmt("varchar2(%d)", n), e);
    case SQLT_DB2:
    case SQLT_PGFAMILY:
    case SQLT_HANA: return replace(s, fmt(nat ? "nvarchar(%d)" : "varchar(%d)", n), e);
    case SQLT_POSTGRESQL:
    case SQLT_MYSQL:
    case SQLT_SYBASE: return replace(s, fmt("varchar(%d)", n), e);
    case SQLT_SQLSERVER:
      return replace(s, fmt(unicodeNational(s) ? "nvarchar(%d) " : "varchar(%d) ", n) + collation(s), e);
    case SQLT_SQLITE: return replace(s, fmt("varchar(%d) collate rtrim", n), e);
  }
  return Failed;
}

// There is no size clause to read, so the input continues directly after the keyword.
Result textType(Scan& s, const char* after) {
  const bool nat = s.sw().nationalchars;
  switch (s.dialect()) {
    case SQLT_ORACLE: return replace(s, "CLOB", after);
    case SQLT_DB2: {
      // The configured size goes into the type as written, and 500K is used when none is set.
      std::string size = s.t->clobSize ? s.t->clobSize : "500K";
      return replace(s, std::string(nat ? "NCLOB" : "CLOB") + "(" + size + ")", after);
    }
    case SQLT_POSTGRESQL:
    case SQLT_SQLITE:
    case SQLT_SYBASE: return replace(s, "TEXT", after);
    case SQLT_MYSQL: return replace(s, "LONGTEXT", after);
    case SQLT_SQLSERVER:
      return replace(s, std::string(unicodeNational(s) ? "NVARCHAR(MAX) " : "VARCHAR(MAX) ") + collation(s), after);
    case SQLT_HANA: return replace(s, nat ? "NCLOB" : "CLOB", after);
  }
  return Failed;
}

Result byteType(Scan& s, const char* after) {
  switch (s.dialect()) {
    case SQLT_ORACLE:
    case SQLT_SQLITE:
    case SQLT_HANA: return replace(s, "BLOB", after);
    // The size follows the same rule as for CLOB: blobSize if it is set, otherwise 500K.
    case SQLT_DB2: return replace(s, std::string("BLOB(") + (s.t->blobSize ? s.t->blobSize : "500K") + ")", after);
    case SQLT_POSTGRESQL: return replace(s, "BYTEA", after);
    case SQLT_MYSQL: return replace(s, "LONGBLOB", after);
    case SQLT_SQLSERVER: return replace(s, "VARBINARY(MAX)", after);
    case SQLT_SYBASE: return replace(s, "IMAGE", after);
  }
  return Failed;
}

// This is a range test, so it depends on the dialect constants being numbered without foreign
// values between SQLT_ORACLE and SQLT_HANA. Functions whose last line serves "every other target"
// use it to refuse unknown dialects.
bool isTarget(int dialect) { return dialect >= SQLT_ORACLE && dialect <= SQLT_HANA; }

Result booleanType(Scan& s, const char* after) {
  switch (s.dialect()) {
    case SQLT_ORACLE: return replace(s, "char(1)", after);
    // Db2 gets the native type only from serverVersion 1101 upwards, and a one-character column
    // below that.
    case SQLT_DB2: return replace(s, s.t->serverVersion >= 1101 ? "boolean" : "char(1)", after);
    case SQLT_SQLSERVER:
    case SQLT_SYBASE: return replace(s, "bit", after);
  }
  return isTarget(s.dialect()) ? replace(s, "boolean", after) : Failed;
}

// INTEGER, SMALLINT, BIGINT and INT8: Oracle's number form, else the plain name.
Result integerType(Scan& s, const char* after, const char* oracle, const char* other) {
  if (!isTarget(s.dialect())) return Failed;
  return replace(s, s.dialect() == SQLT_ORACLE ? oracle : other, after);
}

// FLOAT may carry a size and DOUBLE PRECISION may not, so isFloat decides whether a size clause is
// read. Without one, n and m stay -1.
Result floatType(Scan& s, const char* after, bool isFloat) {
  int n = -1, m = -1;
  const char* e = after;
  if (isFloat) {
    e = readSizeClause(after, n, m);
    if (!e) return Failed;
  }
  switch (s.dialect()) {
    // e already lies behind the size clause, so the dialects that ignore the size still consume it
    // and no stray "(n)" is left in the output.
    case SQLT_ORACLE: return replace(s, "binary_double", e);
    case SQLT_DB2:
    case SQLT_SQLSERVER:
    case SQLT_SQLITE:
      if (n >= 0 && m >= 0) return replace(s, fmt("float(%d,%d)", n, m), e);
      if (n >= 0) return replace(s, fmt("float(%d)", n), e);
      return replace(s, "float", e);
    case SQLT_POSTGRESQL: return replace(s, "float8", e);
    case SQLT_MYSQL:
    case SQLT_PGFAMILY:
    case SQLT_HANA: return replace(s, "double", e);
    case SQLT_SYBASE: return replace(s, "double precision", e);
  }
  return Failed;
}

Result smallfloatType(Scan& s, const char* after) {
  switch (s.dialect()) {
    case SQLT_ORACLE: return replace(s, "binary_float", after);
    case SQLT_POSTGRESQL: return replace(s, "float4", after);
    // In MySQL "real" normally means a double, so the four-byte type has to be called "float".
    case SQLT_MYSQL: return replace(s, "float", after);
  }
  return isTarget(s.dialect()) ? replace(s, "real", after) : Failed;
}

Result moneyType(Scan& s, const char* after) {
  int p, sc;
  const char* e = readSizeClause(after, p, sc);
  if (!e) return Failed;
  if (!isTarget(s.dialect())) return Failed;
  const bool ora = s.dialect() == SQLT_ORACLE;
  // MONEY without a size is 16 digits with 2 decimals, and with a precision alone the scale is
  // still 2: "money(10)" becomes "decimal(10,2)".
  if (p < 0) return replace(s, ora ? "number(16,2)" : "decimal(16,2)", e);
  if (sc < 0) return replace(s, fmt(ora ? "number(%d,2)" : "decimal(%d,2)", p), e);
  return replace(s, fmt(ora ? "number(%d,%d)" : "decimal(%d,%d)", p, sc), e);
}

// With both precision and scale the type maps directly. With the scale missing, the dialect's
// nearest floating form is used where the switch has one, and a fixed form otherwise.
Result decimalType(Scan& s, const char* after) {
  int p, sc;
  const char* e = readSizeClause(after, p, sc);
  if (!e) return Failed;
  const int d = s.dialect();
  if (!isTarget(d)) return Failed;
  if (p >= 0 && sc >= 0) return replace(s, fmt(d == SQLT_ORACLE ? "number(%d,%d)" : "decimal(%d,%d)", p, sc), e);
  switch (d) {
    // Oracle counts the precision of FLOAT in binary digits, and one decimal digit takes about
    // 3.32 of them. The product is truncated, so decimal(10) gives float(33).
    case SQLT_ORACLE: return replace(s, p < 0 ? std::string("float") : fmt("float(%d)", (int)(p * 3.32193)), e);
    // DECFLOAT comes in 16 and 34 digits only. A precision of 16 still fits the smaller one; 17 or
    // more, or no precision at all, takes the larger.
    case SQLT_DB2: return replace(s, p >= 0 && p < 17 ? "decfloat(16)" : "decfloat(34)", e);
    case SQLT_POSTGRESQL: return replace(s, "decimal", e);
    case SQLT_SQLITE: return replace(s, p < 0 ? std::string("decimal") : fmt("decimal(%d)", p), e);
  }
  // Half of the digits go behind the decimal point, so decimal(8) becomes decimal(16,8). Without a
  // precision it is 16 of 32.
  return replace(s, p < 0 ? std::string("decimal(32,16)") : fmt("decimal(%d,%d)", 2 * p, p), e);
}

Result datetimeType(Scan& s, const char* after) {
  int start, end, n;
  const char* e = readQualifier(after, start, end, n);
  if (!e) return Failed;
  const bool fraction = end == FRACTION;
  // PostgreSQL and SQL Server would assume several fraction digits if no precision were given, so
  // 0 is written out. "year to second" becomes "timestamp(0) without time zone" and "hour to
  // fraction(3)" becomes "time(3) without time zone".
  const int f = fraction ? n : 0;
  const bool date = dateStart(start);
  switch (s.dialect()) {
    // Oracle has no type for a time of day alone, so "hour to second" also becomes a date.
    case SQLT_ORACLE: return replace(s, fraction ? fmt("timestamp(%d)", n) : std::string("date"), e);
    // Db2's TIME holds no fraction of a second, so a fraction forces a timestamp even when the
    // qualifier starts at HOUR.
    case SQLT_DB2: return replace(s, fraction || date ? "timestamp" : "time", e);
    case SQLT_POSTGRESQL:
      return replace(s, fmt(date ? "timestamp(%d) without time zone" : "time(%d) without time zone", f), e);
    case SQLT_MYSQL:
      if (fraction) return replace(s, fmt(date ? "datetime(%d)" : "time(%d)", n), e);
      return replace(s, date ? "datetime" : "time", e);
    case SQLT_SQLSERVER: return replace(s, fmt(date ? "datetime2(%d)" : "time(%d)", f), e);
    case SQLT_SQLITE:
      if (fraction) return replace(s, fmt(date ? "datetime(%d)" : "time(%d)", n), e);
      // SQLite accepts any type name, so the name can show how far the qualifier reaches: datetime
      // to SECOND, smalldatetime to HOUR or MINUTE, tinydatetime to DAY or a larger unit.
      if (end == SECOND) return replace(s, date ? "datetime" : "time", e);
      if (end >= HOUR) return replace(s, date ? "smalldatetime" : "smalltime", e);
      return replace(s, "tinydatetime", e);
    case SQLT_SYBASE: return replace(s, date ? "bigdatetime" : "bigtime", e);
    case SQLT_PGFAMILY: return replace(s, date ? "timestamp" : "time", e);
    case SQLT_HANA: return replace(s, fraction ? "timestamp" : date ? "seconddate" : "time", e);
  }
  return Failed;
}

// "(d)" with d from lo to hi at p (after optional blanks): the position after
// it with the value; p with fallback when there is none; null when invalid.
const char* readPrecision(const char* p, int lo, int hi, int fallback, int& value, bool allowed) {
  const char* q = skipBlanks(p);
  value = fallback;
  // The original p is returned, not q, so the blanks stay in the input when there is no
  // parenthesis.
  if (*q != '(') return p;
  // A precision where none may stand makes the whole type invalid instead of being skipped.
  if (!allowed) return nullptr;
  q = skipBlanks(q + 1);
  if (!isDigit(q)) return nullptr;
  // The loop stops once v reaches 100, so a long digit string cannot overflow. "123" is then
  // refused by the range check, and "1234" because a digit stands where ")" is expected.
  int v = 0;
  while (isDigit(q) && v < 100) v = v * 10 + (*q++ - '0');
  q = skipBlanks(q);
  if (*q != ')' || v < lo || v > hi) return nullptr;
  value = v;
  return q + 1;
}

// Reads the first unit with its precision, one connecting word, and the last unit, which may have
// a precision only if it is FRACTION. p is the digit count of the first unit and n that of the
// fraction.
Result intervalType(Scan& s, const char* after) {
  int start, end, p, n;
  const char* e = readUnit(skipBlanks(after), start);
  if (!e) return Failed;
  // Without a precision the first unit has 4 digits for YEAR, 3 for FRACTION and 2 for the others.
  e = readPrecision(e, 1, 9, start == YEAR ? 4 : start == FRACTION ? 3 : 2, p, true);
  if (!e) return Failed;
  e = skipBlanks(e);
  if (!isLetter(e)) return Failed;
  e = readUnit(skipBlanks(skipWord(e)), end);
  // The units must run from larger to smaller and stay within one class, either year and month or
  // day to fraction. "month to day" is refused. The PostgreSQL table below relies on this check.
  if (!e || end < start || (start <= MONTH) != (end <= MONTH)) return Failed;
  e = readPrecision(e, 1, 5, 3, n, end == FRACTION);
  if (!e) return Failed;
  const bool yearMonth = start <= MONTH;
  switch (s.dialect()) {
    case SQLT_ORACLE: {
      // A count of months needs one digit less once it is expressed in years: month(2) holds up to
      // 99 months, or 8 years and 3 months, so year(1) is enough.
      if (yearMonth) return replace(s, fmt("interval year(%d) to month", start == YEAR ? p : p - 1), e);
      // Oracle's only form here starts at DAY, so the digits of a smaller first unit are converted
      // into the day digits needed for its largest value. hour(2) is at most 99 hours, or 4 days,
      // and needs one digit. minute(3) stays below the 1440 minutes of a day and needs none, while
      // minute(4) needs one. second(5) can just exceed the 86400 seconds of a day and needs one.
      int day = 0;
      switch (start) {
        case DAY: day = p; break;
        case HOUR: day = p - 1; break;
        case MINUTE: day = p < 4 ? 0 : p - 3; break;
        case SECOND: day = p < 5 ? 0 : p - 4; break;
        default: day = 0; break;
      }
      return replace(s, fmt("interval day(%d) to second(%d)", day, end == FRACTION ? n : 0), e);
    }
    case SQLT_POSTGRESQL: {
      // Indexed by first and last unit, with YEAR as 1 and FRACTION as 7, so the rows depend on
      // that numbering. The null entries are the pairs refused above, and none of them may reach
      // fmt. Only the forms ending in FRACTION contain %d and use n.
      static const char* const forms[8][8] = {
          {},
          {nullptr, "interval year", "interval year to month"},
          {nullptr, nullptr, "interval month"},
          {nullptr, nullptr, nullptr, "interval day", "interval day to hour", "interval day to minute",
           "interval day to second(0)", "interval day to second(%d)"},
          {nullptr, nullptr, nullptr, nullptr, "interval hour", "interval hour to minute", "interval hour to second(0)",
           "interval hour to second(%d)"},
          {nullptr, nullptr, nullptr, nullptr, nullptr, "interval minute", "interval minute to second(0)",
           "interval minute to second(%d)"},
          {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "interval second(0)", "interval second(%d)"},
          {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "interval second(%d)"},
      };
      return replace(s, fmt(forms[start][end], n), e);
    }
    case SQLT_PGFAMILY: return replace(s, yearMonth ? "char(50)" : "interval", e);
    case SQLT_HANA: return replace(s, "varchar(50)", e);
    case SQLT_DB2:
    case SQLT_MYSQL:
    case SQLT_SQLSERVER:
    case SQLT_SQLITE:
    case SQLT_SYBASE: return replace(s, "char(50)", e);
  }
  return Failed;
}

// The type text of a serial column, or null when the dialect leaves it untranslated.
const char* serialTypeText(const Scan& s, bool big, std::string& text) {
  const int d = s.dialect();
  const int mode = s.sw().serialMode;
  const std::string start = s.t->serialStartValue;
  // Mode 0 means plain integer columns without any numbering by the database. HANA is excepted,
  // because its mode 0 text adds "default 0" further down.
  if (mode == 0 && d != SQLT_HANA) {
    text = d == SQLT_ORACLE ? (big ? "number(20,0)" : "number(10,0)") : (big ? "bigint" : "integer");
    return isTarget(d) ? text.c_str() : nullptr;
  }
  const char* word = big ? "bigint" : "integer";
  switch (d) {
    case SQLT_ORACLE:
      text = big ? "number(20,0)" : "number(10,0)";
      // In mode 2 the column draws its values from a sequence named after the table: for table "t"
      // the text ends in "default on null t_srl.nextval". In the other modes it is a plain number.
      if (mode == 2) {
        const char* table = s.t->tableName->len ? s.t->tableName->str : "";
        text += std::string(" default on null ") + table + "_srl.nextval";
      }
      return text.c_str();
    case SQLT_DB2:
      text = std::string(word) + " generated always as identity(start with " + start + ",increment by 1)";
      return text.c_str();
    case SQLT_POSTGRESQL:
      // The type has no room for a start value, so it is found only in serialStartValue.
      text = big ? "bigserial" : "serial";
      return text.c_str();
    case SQLT_MYSQL:
      text = std::string(word) + " auto_increment primary key";
      return text.c_str();
    case SQLT_SQLSERVER:
      text = std::string(word) + " identity(" + start + ",1)";
      return text.c_str();
    // SQLite numbers rows only in an INTEGER PRIMARY KEY and refuses
    // AUTOINCREMENT on any other type, so BIGSERIAL and SERIAL8 use it too
    // (its values are 64-bit integers either way).
    case SQLT_SQLITE:
      text = "integer primary key autoincrement";
      return text.c_str();
    case SQLT_SYBASE:
      // Sybase's column clause cannot state a start value, so any start other than 1 leaves the
      // column untranslated.
      if (start != "1") return nullptr;
      text = std::string(word) + " identity";
      return text.c_str();
    case SQLT_HANA:
      if (mode == 0) text = std::string(word) + " default 0";
      else text = std::string(word) + " generated always as identity(start with " + start + " increment by 1)";
      return text.c_str();
  }
  return nullptr;
}

}  // namespace

// Each type is tried only when its switch is on. With the switch off its keyword falls through to
// NoMatch, so the types can be turned off one by one.
Result dataType(Scan& s) {
  const SqlTranslatorSwitches& sw = s.sw();
  const char* p = s.p;
  const char* e;
  if (sw.char_ && ((e = matchKeyword(p, "CHARACTER")) || (e = matchKeyword(p, "CHAR")))) return charType(s, e);
  if (sw.varchar && (e = matchKeyword(p, "VARCHAR"))) return varcharType(s, e, 1);
  if (sw.varchar && (e = matchKeyword(p, "LVARCHAR"))) return varcharType(s, e, 2048);
  if (sw.text && (e = matchKeyword(p, "TEXT"))) return textType(s, e);
  if (sw.byte && (e = matchKeyword(p, "BYTE"))) return byteType(s, e);
  if (sw.boolean && (e = matchKeyword(p, "BOOLEAN"))) return booleanType(s, e);
  if (sw.integer && ((e = matchKeyword(p, "INTEGER")) || (e = matchKeyword(p, "INT"))))
    return integerType(s, e, "number(10,0)", "integer");
  // The Oracle widths follow the largest values: 32767 has 5 digits and 2147483647 has 10. A
  // 64-bit integer has up to 19, which fits into number(20,0).
  if (sw.smallint && (e = matchKeyword(p, "SMALLINT"))) return integerType(s, e, "number(5,0)", "smallint");
  if ((sw.bigint && (e = matchKeyword(p, "BIGINT"))) || (sw.int8 && (e = matchKeyword(p, "INT8"))))
    return integerType(s, e, "number(20,0)", "bigint");
  if (sw.date && (e = matchKeyword(p, "DATE"))) return isTarget(s.dialect()) ? replace(s, "date", e) : Failed;
  if (sw.float_ && (e = matchKeyword(p, "FLOAT"))) return floatType(s, e, true);
  if (sw.float_ && (e = matchKeyword(p, "DOUBLE?PRECISION"))) return floatType(s, e, false);
  if (sw.smallfloat && ((e = matchKeyword(p, "REAL")) || (e = matchKeyword(p, "SMALLFLOAT"))))
    return smallfloatType(s, e);
  if (sw.money && (e = matchKeyword(p, "MONEY"))) return moneyType(s, e);
  if (sw.decimal &&
      ((e = matchKeyword(p, "DECIMAL")) || (e = matchKeyword(p, "DEC")) || (e = matchKeyword(p, "NUMERIC"))))
    return decimalType(s, e);
  if (sw.datetime && (e = matchKeyword(p, "DATETIME"))) return datetimeType(s, e);
  if (sw.interval && (e = matchKeyword(p, "INTERVAL"))) return intervalType(s, e);
  return NoMatch;
}

// Called with s.p at the start of the column name and identEnd behind it. NoMatch is returned only
// before anything has been emitted, so the scan can go on treating the word as an ordinary
// identifier.
Result serialColumn(Scan& s, const char* identEnd) {
  const SqlTranslatorSwitches& sw = s.sw();
  const char* q = skipBlanks(identEnd);
  // Without a blank after the name, no type keyword can follow it.
  if (q == identEnd) return NoMatch;
  const char* e = nullptr;
  bool big = false;
  if (sw.serial && (e = matchKeyword(q, "SERIAL"))) big = false;
  else if (sw.bigserial && (e = matchKeyword(q, "BIGSERIAL"))) big = true;
  else if (sw.serial8 && (e = matchKeyword(q, "SERIAL8"))) big = true;
  else return NoMatch;

  // The start value: "(n)" after the keyword, else 1.
  const char* after = e;
  const char* v = skipBlanks(e);
  std::string start = "1";
  if (*v == '(') {
    const char* n = skipBlanks(v + 1);
    const char* ne = readNumber(n);
    const char* close = ne ? skipBlanks(ne) : nullptr;
    // Only a complete "(n)" is consumed. Otherwise the start stays 1 and the parenthesis remains
    // in the input.
    if (close && *close == ')') {
      start.assign(n, ne);
      after = close + 1;
    }
  }
  // The comparison is >= because the field also has to hold the terminating zero.
  if (start.size() >= sizeof s.t->serialStartValue) return NoMatch;  // too long to keep: left as written
  // This has to come before serialTypeText, which reads the start value from this field.
  std::memcpy(s.t->serialStartValue, start.c_str(), start.size() + 1);

  std::string text;
  if (!serialTypeText(s, big, text)) {
    // Not translated: the column name is copied and the keyword stays as written.
    s.emitN(s.p, (int)(identEnd - s.p));
    s.p = identEnd;
    return Applied;
  }
  // The name is recorded only for a translated column; the untranslated path above returns without
  // setting it.
  mystrb_setSN(s.t->serialColumnName, s.p, (int)(identEnd - s.p));
  s.emitN(s.p, (int)(identEnd - s.p));
  s.emit(" ");
  s.emit(text);
  s.emit(" ");
  s.p = after;

  const int d = s.dialect();
  if (d == SQLT_MYSQL || d == SQLT_SQLITE) {
    // A NULL or NOT NULL directly after the type is passed on here, so that a key constraint
    // standing behind it can be seen by the next test.
    const char* r = skipBlanks(s.p);
    if ((e = matchKeyword(r, "NOT?NULL"))) {
      s.emit("not null");
      s.p = e;
    } else if ((e = matchKeyword(r, "NULL"))) {
      s.emit("null");
      s.p = e;
    }
    // The type text already makes the column the primary key; with plain
    // integer types (no native serials) the constraint must stay.
    if (text.find("primary key") != std::string::npos) {
      // The position is taken again, because s.p may have moved past NOT NULL. A second PRIMARY
      // KEY, or a UNIQUE on the same column, is swallowed: with native serials on MySQL, "id
      // serial not null primary key" becomes "id integer auto_increment primary key not null".
      r = skipBlanks(s.p);
      if ((e = matchKeyword(r, "PRIMARY?KEY")) || (e = matchKeyword(r, "UNIQUE"))) s.p = e;
    }
  }
  return Applied;
}

}  // namespace sqlt
