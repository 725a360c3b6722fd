// Query-by-example conditions: the criteria a user typed into one CONSTRUCT
// field turned into one SQL condition on the field's column.
//
// The typed text is untrusted. Every value reaches the SQL text either as a
// number written from the value read (never the typed characters) or as a
// single-quoted literal with every quote doubled, so typed criteria cannot
// change the statement beyond the one condition they describe.
#include <cstdint>
#include <cstring>
#include <string>

#include "Edit.h"
#include "myAssign.h"
#include "myConv.h"
#include "myMultiByte.h"
#include "myNumConv.h"
#include "ndialog_engine.h"
#include "qbxsql.h"

namespace {

constexpr int kBadValue = -1304;
// Qualifier of the floating DECIMAL(16) the driver is asked with for every decimal column.
constexpr int kDriverDecimal = (16 << 8) | 255;
// Values are read into a floating DECIMAL(32) so that no typed digit is lost.
constexpr int kReadDecimal = (32 << 8) | 255;

// Status of the current call: reset by each call, set by its first error.
int g_status = 0;

void fail() {
  if (g_status == 0) g_status = kBadValue;
}

bool isCharType(int t) { return t == T_String || t == T_Char || t == T_Varchar; }

std::string quoted(const std::string& v) {
  std::string out = "'";
  for (char c : v) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// A scalar of one type code and qualifier with storage of its own.
struct Scratch {
  alignas(16) unsigned char data[64] = {};
  FieldType type{};
  Field f{};
  Scratch(int code, int dim) {
    type.ftType = static_cast<uint32_t>(code);
    type.ftSize = fieldtypeCodeSize(code);
    type.ftDim = dim;
    type.ftAlign = fieldtypeCodeAlign(code);
    f = {data, &type};
    if (code == T_Datetime || code == T_Interval) *reinterpret_cast<uint16_t*>(data) = static_cast<uint16_t>(dim);
    field_init_null(&f);
  }
};

// Asks the driver for the literal of a value read; true when it wrote one.
bool driverLiteral(int code, int qualifier, void* data, std::string& out) {
  StringBuffer* b = StringBuffer_create();
  myobj_retain(b);
  bool ok = qbxsql_getLiteral(code, qualifier, data, b) == 0 && b->str;
  if (ok) out = b->str;
  myobj_release(b);
  return ok;
}

// A decimal in plain digits with "." as separator, whatever DBFORMAT says.
std::string plainDecimal(const dec_t* v) {
  DigitText d;
  digits_fromDecimal(v, &d);
  std::string digits(d.digits, static_cast<size_t>(d.ndigits));
  std::string t;
  if (d.ndigits == 0) return "0";
  if (d.exponent <= 0) {
    t = "0." + std::string(static_cast<size_t>(-d.exponent), '0') + digits;
  } else if (d.exponent >= d.ndigits) {
    t = digits + std::string(static_cast<size_t>(d.exponent - d.ndigits), '0');
  } else {
    t = digits.substr(0, static_cast<size_t>(d.exponent)) + "." + digits.substr(static_cast<size_t>(d.exponent));
  }
  return d.positive ? t : "-" + t;
}

// The literal of one typed value for the field's SQL type.
std::string literal(FieldEdit* e, const std::string& v) {
  int t = e->sqlType;
  if (v.empty()) {
    if (!isCharType(t)) fail();
    return "''";
  }
  std::string lit;
  switch (t) {
    case T_String:
    case T_Char:
    case T_Varchar:
      if (driverLiteral(T_Char, static_cast<int>(v.size()), const_cast<char*>(v.c_str()), lit)) return lit;
      return quoted(v);
    case T_short:
    case T_int: {
      int n;
      if (strToInt(v.c_str(), &n) != 0 || n == QBX_NULL_INT) break;
      if (driverLiteral(T_int, 0, &n, lit)) return lit;
      return std::to_string(n);
    }
    case T_bigint: {
      int64_t n;
      if (strToBigint(v.c_str(), &n) != 0 || n == QBX_NULL_BIGINT) break;
      return std::to_string(n);
    }
    case T_float:
    case T_double:
    case T_decimal:
    case T_money: {
      Scratch s(t == T_money ? T_money : T_decimal, kReadDecimal);
      if (field_assign_str(&s.f, v.c_str()) != 0 || field_is_null(&s.f)) break;
      if (driverLiteral(T_decimal, kDriverDecimal, s.data, lit)) return lit;
      return plainDecimal(reinterpret_cast<const dec_t*>(s.data));
    }
    case T_Date: {
      Scratch s(T_Date, 0);
      const char* century = edit_getCentury(e);
      if (field_assign_str_format(&s.f, v.c_str(), edit_getFormat(e), century && *century ? *century : 0) != 0 ||
          field_is_null(&s.f))
        break;
      if (driverLiteral(T_Date, 0, s.data, lit)) return lit;
      char buf[64];
      field_to_asc(&s.f, buf, sizeof buf);
      std::string text = buf;
      while (!text.empty() && text.back() == ' ') text.pop_back();
      return quoted(text);
    }
    case T_Datetime:
    case T_Interval: {
      Scratch s(t, e->sqlQualifier);
      if (field_assign_str(&s.f, v.c_str()) != 0 || field_is_null(&s.f)) break;
      if (driverLiteral(t, e->sqlQualifier, s.data, lit)) return lit;
      return quoted(v);
    }
    case T_boolean: {
      unsigned char b = v[0] == '1' ? 1 : 0;
      if (driverLiteral(T_boolean, 0, &b, lit)) return lit;
      return b ? "'t'" : "'f'";
    }
    default:
      return quoted(v);
  }
  fail();
  return "''";
}

}  // namespace

extern "C" {

int edit_makeQuery(FieldEdit* edit, StringBuffer* buffer) {
  g_status = 0;
  if (!edit->colName || edit->colName->len == 0) return 0;
  mystrb_clear(buffer);
  MyString* value = edit_getValueString(edit);
  std::string t = value && value->chars ? value->chars : "";
  while (!t.empty() && t.back() == ' ') t.pop_back();
  if (t.empty()) return 0;
  const std::string col = edit->colName->chars;
  std::string cond;
  auto op = [&](const char* o, size_t skip) { cond = col + o + literal(edit, t.substr(skip)); };
  if (t == "=") {
    cond = col + " is null";
  } else if (t == "<>" || t == "!=") {
    cond = col + " is not null";
  } else if (t.rfind("<=", 0) == 0) {
    op("<=", 2);
  } else if (t.rfind(">=", 0) == 0) {
    op(">=", 2);
  } else if (t.rfind("<>", 0) == 0 || t.rfind("!=", 0) == 0) {
    op("<>", 2);
  } else if (t[0] == '=') {
    op("=", 1);
  } else if (t[0] == '<') {
    op("<", 1);
  } else if (t[0] == '>') {
    op(">", 1);
  } else {
    int type = edit->sqlType;
    bool colonIsValue = type == T_Datetime || type == T_Interval || t.find("..") != std::string::npos;
    auto range = [&](size_t at, size_t sepLen) {
      cond = col + " between " + literal(edit, t.substr(0, at)) + " and " + literal(edit, t.substr(at + sepLen));
    };
    size_t i = 0;
    while (i < t.size() && cond.empty()) {
      char c = t[i];
      if ((c == '*' || c == '?') && isCharType(type)) {
        StringBuffer* b = StringBuffer_create();
        myobj_retain(b);
        MyString* column = mystr_create(col.c_str());
        MyString* pattern = mystr_create(t.c_str());
        int rc = qbxsql_getMatches(column, pattern, b);
        if (rc == 0) {
          cond = b->str ? b->str : "";
        } else if (rc == -1) {
          fail();
          cond.clear();
          myobj_release(b);
          return g_status;
        } else {
          cond = col + " matches " + quoted(t);
        }
        myobj_release(b);
        break;
      }
      if (c == '.' && i + 1 < t.size() && t[i + 1] == '.') {
        range(i, 2);
      } else if (c == ':' && !colonIsValue) {
        range(i, 1);
      } else if (c == '|') {
        cond = col + " in (";
        size_t from = 0;
        for (;;) {
          size_t bar = t.find('|', from);
          cond += literal(edit, t.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
          if (bar == std::string::npos) break;
          cond += ",";
          from = bar + 1;
        }
        cond += ")";
      }
      int n = my_utf8Len(t.c_str() + i, 6);
      i += n > 0 ? static_cast<size_t>(n) : 1;
    }
    if (cond.empty()) cond = col + "=" + literal(edit, t);
  }
  mystrb_setSN(buffer, cond.data(), static_cast<int>(cond.size()));
  return g_status;
}

}  // extern "C"
