// The NOT NULL rule of a table's INTEGER PRIMARY KEY column in the SQLite
// driver: translated INSERT and UPDATE statements guard the column's value.
//
// Design. A column declared INTEGER PRIMARY KEY is SQLite's row id: an INSERT
// that gives it NULL receives a new key, and its NOT NULL is never checked.
// The declared type stays as the program wrote it (stored tables, SERIAL
// columns and programs that read the row id keep working), so the rule is kept
// by the statements instead: when the table named by an INSERT or UPDATE has
// such a column declared NOT NULL and not AUTOINCREMENT (a SERIAL column,
// whose NULL asks for a new key), the statement is prepared in a form that
// passes the column's value through the guard function, which fails the
// statement with SQLite's own NOT NULL error (SQLITE_CONSTRAINT_NOTNULL) at a
// NULL; SQLite then rolls the statement's rows back as for any constraint.
// An INSERT's rows (VALUES or SELECT, the target's columns as listed or all of
// them) become a common table expression whose columns the INSERT selects,
// the key's through the guard; a column list without the key, on a key
// without a default, inserts the guard's NULL. An UPDATE's assignment to the
// key is wrapped in place. The parameter markers keep their order. Any other
// form is prepared as written.
#include "sqtNotNullKey.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <utility>
#include <vector>

#include "SqlTranslator.h"

namespace sqt {
namespace {

constexpr size_t npos = std::string::npos;
constexpr char kGuard[] = "qbx_not_null_key";
constexpr char kRows[] = "qbx_insert_rows";

// The guard: its first argument unchanged, or SQLite's NOT NULL error naming
// the column (the second argument, "table.column") when it is NULL.
void guardFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_NULL) {
    sqlite3_result_value(ctx, argv[0]);
    return;
  }
  const unsigned char* column = sqlite3_value_text(argv[1]);
  std::string msg = std::string("NOT NULL constraint failed: ") + (column ? reinterpret_cast<const char*>(column) : "");
  sqlite3_result_error(ctx, msg.c_str(), -1);
  sqlite3_result_error_code(ctx, SQLITE_CONSTRAINT_NOTNULL);
}

// ---- Reading the statement ----

bool wordChar(char c) { return std::isalnum((unsigned char)c) || c == '_' || c == '$' || (unsigned char)c >= 0x80; }

// The position after the blanks and comments at i.
size_t skipSpace(const std::string& s, size_t i) {
  for (;;) {
    while (i < s.size() && std::isspace((unsigned char)s[i])) i++;
    if (s.compare(i, 2, "--") == 0) {
      i = s.find('\n', i);
      if (i == npos) return s.size();
    } else if (s.compare(i, 2, "/*") == 0) {
      i = s.find("*/", i + 2);
      if (i == npos) return s.size();
      i += 2;
    } else {
      return i;
    }
  }
}

// The position after the quoted text opened at i and closed by `close` (a
// doubled quote inside stands for itself), or npos when it is not closed.
size_t skipQuoted(const std::string& s, size_t i, char close) {
  for (size_t j = i + 1; j < s.size(); j++) {
    if (s[j] != close) continue;
    if (close != ']' && j + 1 < s.size() && s[j + 1] == close) {
      j++;
      continue;
    }
    return j + 1;
  }
  return npos;
}

char closingQuote(char c) {
  switch (c) {
    case '\'':
    case '"':
    case '`': return c;
    case '[': return ']';
    default: return 0;
  }
}

// The position after the keyword kw at i (any case, a whole word), or npos.
size_t keyword(const std::string& s, size_t i, const char* kw) {
  const size_t n = std::strlen(kw);
  if (i + n > s.size() || strncasecmp(s.c_str() + i, kw, n) != 0) return npos;
  return i + n < s.size() && wordChar(s[i + n]) ? npos : i + n;
}

// The position after the identifier at i (plain or quoted) with its name, or npos.
size_t identifier(const std::string& s, size_t i, std::string& name) {
  if (i >= s.size()) return npos;
  const char c = s[i];
  if (char close = c == '\'' ? 0 : closingQuote(c)) {
    size_t e = skipQuoted(s, i, close);
    if (e == npos) return npos;
    name.clear();
    for (size_t j = i + 1; j + 1 < e; j++) {
      name += s[j];
      if (s[j] == close && close != ']') j++;
    }
    return e;
  }
  if (!wordChar(c) || std::isdigit((unsigned char)c) || c == '$') return npos;
  size_t e = i;
  while (e < s.size() && wordChar(s[e])) e++;
  name.assign(s, i, e - i);
  return e;
}

// A table name at i, "schema.table" or "table": the position after it, or npos.
size_t tableName(const std::string& s, size_t i, std::string& schema, std::string& table) {
  size_t e = identifier(s, skipSpace(s, i), table);
  if (e == npos) return npos;
  size_t d = skipSpace(s, e);
  if (d >= s.size() || s[d] != '.') return e;
  schema = table;
  return identifier(s, skipSpace(s, d + 1), table);
}

// The end of the expression at i: the first comma or unmatched closing
// parenthesis outside parentheses, a clause keyword after it, or the end of
// the text; npos at an unclosed quote.
size_t expressionEnd(const std::string& s, size_t i) {
  static const char* const kClauses[] = {"where", "from", "returning", "order", "limit"};
  int depth = 0;
  while ((i = skipSpace(s, i)) < s.size()) {
    const char c = s[i];
    if (char close = closingQuote(c)) {
      i = skipQuoted(s, i, close);
      if (i == npos) return npos;
    } else if (c == '(') {
      depth++, i++;
    } else if (c == ')') {
      if (depth == 0) return i;
      depth--, i++;
    } else if (c == ',' && depth == 0) {
      return i;
    } else if (wordChar(c)) {
      size_t e = i;
      while (e < s.size() && wordChar(s[e])) e++;
      if (depth == 0)
        for (const char* kw : kClauses)
          if (keyword(s, i, kw) == e) return i;
      i = e;
    } else {
      i++;
    }
  }
  return s.size();
}

// ---- The table's key ----

struct Key {
  std::string label;   // "table.column" for the error message
  std::string column;  // its name
  int position = -1;   // among the columns an INSERT without a list fills
  int columns = 0;     // the number of those columns
  bool hasDefault = false;
};

// Whether the table has a NOT NULL INTEGER PRIMARY KEY without AUTOINCREMENT,
// and that key. SQLite describes its "rowid" as the declared INTEGER PRIMARY
// KEY when there is one, with no look-up in a statement.
bool findKey(sqlite3* db, const std::string& schema, const std::string& table, Key& key) {
  const char* sch = schema.empty() ? nullptr : schema.c_str();
  const char *decl = nullptr, *coll = nullptr;
  int notNull = 0, primary = 0, autoinc = 0;
  if (sqlite3_table_column_metadata(db, sch, table.c_str(), "rowid", &decl, &coll, &notNull, &primary, &autoinc) !=
          SQLITE_OK ||
      !notNull || !primary || autoinc)
    return false;
  sqlite3_stmt* q = nullptr;
  const char* sql = sch ? "select name, pk, dflt_value is not null from pragma_table_info(?1, ?2)"
                        : "select name, pk, dflt_value is not null from pragma_table_info(?1)";
  if (sqlite3_prepare_v2(db, sql, -1, &q, nullptr) != SQLITE_OK) return false;
  sqlite3_bind_text(q, 1, table.c_str(), -1, SQLITE_STATIC);
  if (sch) sqlite3_bind_text(q, 2, sch, -1, SQLITE_STATIC);
  int keys = 0;
  while (sqlite3_step(q) == SQLITE_ROW) {
    if (sqlite3_column_int(q, 1) > 0) {
      keys++;
      const unsigned char* name = sqlite3_column_text(q, 0);
      key.column = name ? reinterpret_cast<const char*>(name) : "";
      key.position = key.columns;
      key.hasDefault = sqlite3_column_int(q, 2) != 0;
    }
    key.columns++;
  }
  sqlite3_finalize(q);
  key.label = table + "." + key.column;
  return keys == 1;
}

// A literal of text for the statement.
std::string quoted(const std::string& text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    out += c;
    if (c == quote) out += c;
  }
  return out + quote;
}

std::string guardCall(const std::string& value, const Key& key) {
  return std::string(kGuard) + "(" + value + ", " + quoted(key.label, '\'') + ")";
}

// ---- The guarded forms ----

std::string guardInsert(sqlite3* db, const std::string& s, size_t afterInto) {
  std::string schema, table;
  const size_t nameEnd = tableName(s, afterInto, schema, table);
  Key key;
  if (nameEnd == npos || !findKey(db, schema, table, key)) return {};
  size_t p = skipSpace(s, nameEnd);
  size_t listClose = npos;  // the parenthesis that closes the column list
  int columns = key.columns, position = key.position;
  bool append = false;
  if (p < s.size() && s[p] == '(') {
    columns = 0, position = -1;
    for (size_t q = p + 1;; q++) {
      std::string name;
      q = identifier(s, skipSpace(s, q), name);
      if (q == npos) return {};
      if (strcasecmp(name.c_str(), key.column.c_str()) == 0) position = columns;
      columns++;
      q = skipSpace(s, q);
      if (q < s.size() && s[q] == ',') continue;
      if (q >= s.size() || s[q] != ')') return {};
      listClose = q;
      p = skipSpace(s, q + 1);
      break;
    }
    // A key left out takes its default, NULL when it has none.
    if (position < 0) {
      if (key.hasDefault) return {};
      append = true;
    }
  }
  if (keyword(s, p, "values") == npos && keyword(s, p, "select") == npos && keyword(s, p, "with") == npos) return {};
  size_t end = s.size();
  while (end > p && (std::isspace((unsigned char)s[end - 1]) || s[end - 1] == ';')) end--;
  std::string names, values;
  for (int i = 0; i < columns; i++) {
    std::string c = "c" + std::to_string(i + 1);
    names += (i ? ", " : "") + c;
    values += (i ? ", " : "") + (i == position ? guardCall(c, key) : c);
  }
  std::string out = std::string("with ") + kRows + "(" + names + ") as (" + s.substr(p, end - p) + ") ";
  // Then INSERT INTO, the table and its column list as written.
  if (append) {
    out += s.substr(0, listClose) + ", " + quoted(key.column, '"') + ")";
    values += ", " + guardCall("null", key);
  } else {
    out += s.substr(0, listClose == npos ? nameEnd : listClose + 1);
  }
  return out + " select " + values + " from " + kRows;
}

std::string guardUpdate(sqlite3* db, const std::string& s, size_t afterUpdate) {
  std::string schema, table;
  const size_t nameEnd = tableName(s, afterUpdate, schema, table);
  if (nameEnd == npos) return {};
  size_t p = keyword(s, skipSpace(s, nameEnd), "set");
  Key key;
  if (p == npos || !findKey(db, schema, table, key)) return {};
  std::vector<std::pair<size_t, size_t>> values;  // the key's new values
  for (;;) {
    std::string name;
    size_t e = identifier(s, skipSpace(s, p), name);
    if (e == npos) return {};
    e = skipSpace(s, e);
    if (e >= s.size() || s[e] != '=') return {};
    const size_t from = skipSpace(s, e + 1);
    const size_t to = expressionEnd(s, from);
    if (to == npos || to == from) return {};
    size_t last = to;
    while (last > from && std::isspace((unsigned char)s[last - 1])) last--;
    if (strcasecmp(name.c_str(), key.column.c_str()) == 0) values.emplace_back(from, last);
    if (to >= s.size() || s[to] != ',') break;
    p = to + 1;
  }
  if (values.empty()) return {};
  std::string out;
  size_t at = 0;
  for (const auto& v : values) {
    out += s.substr(at, v.first - at) + guardCall(s.substr(v.first, v.second - v.first), key);
    at = v.second;
  }
  return out + s.substr(at);
}

}  // namespace

int notNullKeyRegister(sqlite3* db) {
  return sqlite3_create_function_v2(db, kGuard, 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, guardFunction, nullptr,
                                    nullptr, nullptr);
}

std::string notNullKeyGuard(sqlite3* db, const std::string& sql, int type) {
  const size_t start = skipSpace(sql, 0);
  size_t e;
  if (type == SQLT_TYPE_INSERT && (e = keyword(sql, start, "insert")) != npos &&
      (e = keyword(sql, skipSpace(sql, e), "into")) != npos)
    return guardInsert(db, sql, e);
  if ((type == SQLT_TYPE_UPDATE || type == SQLT_TYPE_UPDATE_CURRENT_OF) && (e = keyword(sql, start, "update")) != npos)
    return guardUpdate(db, sql, e);
  return {};
}

}  // namespace sqt
