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
// The rows of an INSERT ... VALUES have the key's value wrapped in place (a
// column list without the key, on a key without a default, gets the key and
// each row the guard's NULL); the rows of an INSERT ... SELECT become a common
// table expression whose columns the INSERT selects, the key's through the
// guard. An UPDATE's assignment to the key is wrapped in place. The parameter
// markers keep their order. Any other form is prepared as written. The key's
// name and place come from the table's columns; inside a transaction they
// are read again only after a commit anywhere, after a rollback (which may
// bring back a table's former definition) or after the connection prepared a
// statement other than a query or a row change.
#include "sqtNotNullKey.h"

#include <strings.h>

#include <array>
#include <cctype>
#include <cstring>
#include <map>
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
// parenthesis outside parentheses, a clause keyword after it, the semicolon
// that ends the statement, or the end of the text; npos at an unclosed quote.
// last becomes the end of the expression's last word, before the blanks and
// comments ahead of that end.
size_t expressionEnd(const std::string& s, size_t i, size_t& last) {
  static const char* const kClauses[] = {"where", "from", "returning", "order", "limit"};
  int depth = 0;
  last = i;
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
    } else if ((c == ',' && depth == 0) || c == ';') {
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
    last = i;
  }
  return s.size();
}

// The end of the statement's last word from i: before the first semicolon
// outside quotes and comments (SQLite prepares the statement up to there) and
// before the blanks and comments ahead of it; npos at an unclosed quote.
size_t statementEnd(const std::string& s, size_t i) {
  size_t last = i;
  while ((i = skipSpace(s, i)) < s.size() && s[i] != ';') {
    if (char close = closingQuote(s[i])) {
      i = skipQuoted(s, i, close);
      if (i == npos) return npos;
    } else {
      i++;
    }
    last = i;
  }
  return last;
}

// ---- The table's key ----

struct Key {
  std::string label;   // "table.column" for the error message
  std::string column;  // its name
  int position = -1;   // among the columns an INSERT without a list fills
  int columns = 0;     // the number of those columns
  bool hasDefault = false;
};

// The data versions of the main and temporary databases and of a named
// schema: a commit of any connection changes its database's.
using Versions = std::array<unsigned int, 3>;

Versions dataVersions(sqlite3* db, const std::string& schema) {
  Versions v{};
  const char* names[] = {"main", "temp", schema.empty() ? nullptr : schema.c_str()};
  for (size_t i = 0; i < v.size(); i++)
    if (names[i] && sqlite3_file_control(db, names[i], SQLITE_FCNTL_DATA_VERSION, &v[i]) != SQLITE_OK) v[i] = 0;
  return v;
}

// Whether a column of the table is its INTEGER PRIMARY KEY, declared NOT NULL
// and without AUTOINCREMENT. SQLite describes its "rowid" as that column when
// there is one, with no look-up in a statement.
bool isNotNullKey(sqlite3* db, const char* schema, const std::string& table, const char* column) {
  const char *decl = nullptr, *coll = nullptr;
  int notNull = 0, primary = 0, autoinc = 0;
  return sqlite3_table_column_metadata(db, schema, table.c_str(), column, &decl, &coll, &notNull, &primary,
                                       &autoinc) == SQLITE_OK &&
         notNull && primary && !autoinc;
}

// The key's name, place and default, from the table's columns.
bool readKey(sqlite3* db, const char* schema, const std::string& table, Key& key) {
  sqlite3_stmt* q = nullptr;
  const char* sql = schema ? "select name, pk, dflt_value is not null from pragma_table_info(?1, ?2)"
                           : "select name, pk, dflt_value is not null from pragma_table_info(?1)";
  if (sqlite3_prepare_v2(db, sql, -1, &q, nullptr) != SQLITE_OK) return false;
  sqlite3_bind_text(q, 1, table.c_str(), -1, SQLITE_STATIC);
  if (schema) sqlite3_bind_text(q, 2, schema, -1, SQLITE_STATIC);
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
  return keys == 1;
}

std::string lower(std::string s) {
  for (char& c : s) c = (char)std::tolower((unsigned char)c);
  return s;
}

}  // namespace

// The keys read, by schema and table name in lower case, with the data
// versions they were read at (reading one costs a statement of its own).
struct NotNullKeys {
  sqlite3* db = nullptr;
  std::map<std::string, Key> found;
  Versions versions{};
};

namespace {

// Whether the table has a NOT NULL INTEGER PRIMARY KEY without AUTOINCREMENT, and that key.
bool findKey(NotNullKeys* keys, const std::string& schema, const std::string& table, Key& key) {
  const char* sch = schema.empty() ? nullptr : schema.c_str();
  if (!isNotNullKey(keys->db, sch, table, "rowid")) return false;
  Versions v = dataVersions(keys->db, schema);
  if (v != keys->versions) {
    keys->found.clear();
    keys->versions = v;
  }
  // Outside a transaction the data version read last may be behind another
  // connection's change: the key is then read anew.
  const bool current = sqlite3_txn_state(keys->db, sch ? sch : "main") != SQLITE_TXN_NONE;
  const std::string name = lower(schema) + "." + lower(table);
  auto it = keys->found.find(name);
  if (current && it != keys->found.end() && isNotNullKey(keys->db, sch, table, it->second.column.c_str())) {
    key = it->second;
  } else {
    if (!readKey(keys->db, sch, table, key)) return false;
    keys->found[name] = key;
  }
  key.label = table + "." + key.column;
  return true;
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

// Texts inserted into the statement, in the order of their places.
struct Edit {
  size_t at;
  std::string text;
};

void wrap(std::vector<Edit>& edits, size_t from, size_t to, const Key& key) {
  edits.push_back({from, std::string(kGuard) + "("});
  edits.push_back({to, ", " + quoted(key.label, '\'') + ")"});
}

std::string applyEdits(const std::string& s, const std::vector<Edit>& edits) {
  std::string out;
  size_t at = 0;
  for (const Edit& e : edits) {
    out.append(s, at, e.at - at).append(e.text);
    at = e.at;
  }
  return out.append(s, at, npos);
}

// The rows of VALUES at p (up to end) with the key's value in each wrapped,
// or the guard's NULL added to each when position is -1; false for a form
// this does not read, or rows too short for the key's place (which SQLite
// refuses).
bool guardValues(const std::string& s, size_t p, size_t end, int position, const Key& key, std::vector<Edit>& edits) {
  for (p = keyword(s, p, "values");; p++) {
    p = skipSpace(s, p);
    if (p >= end || s[p] != '(') return false;
    int n = 0;
    for (size_t q = p + 1;; n++) {
      size_t last;
      const size_t from = skipSpace(s, q), to = expressionEnd(s, from, last);
      if (to == npos || to == from || to >= end) return false;
      if (n == position) wrap(edits, from, last, key);
      if (s[to] == ')') {
        if (position < 0) edits.push_back({to, ", " + guardCall("null", key)});
        p = skipSpace(s, to + 1);
        break;
      }
      if (s[to] != ',') return false;
      q = to + 1;
    }
    if (n < position) return false;
    if (p >= end) return true;
    if (s[p] != ',') return false;
  }
}

// ---- The guarded forms ----

std::string guardInsert(NotNullKeys* keys, const std::string& s, size_t afterInto) {
  std::string schema, table;
  const size_t nameEnd = tableName(s, afterInto, schema, table);
  Key key;
  if (nameEnd == npos || !findKey(keys, schema, table, key)) return {};
  size_t p = skipSpace(s, nameEnd);
  size_t listClose = npos;  // the parenthesis that closes the column list
  int columns = key.columns, position = key.position;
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
    // A key left out takes its default, NULL when it has none: the list
    // gets the key and each row the guard's NULL.
    if (position < 0 && key.hasDefault) return {};
  }
  const size_t end = statementEnd(s, p);
  if (end == npos) return {};
  const bool append = position < 0;
  const std::string keyName = ", " + quoted(key.column, '"');
  if (keyword(s, p, "values") != npos) {
    std::vector<Edit> edits;
    if (append) edits.push_back({listClose, keyName});
    return guardValues(s, p, end, position, key, edits) ? applyEdits(s, edits) : std::string();
  }
  if (keyword(s, p, "select") == npos && keyword(s, p, "with") == npos) return {};
  // The rows of a query become a common table expression.
  std::string names, values;
  for (int i = 0; i < columns; i++) {
    std::string c = "c" + std::to_string(i + 1);
    names += (i ? ", " : "") + c;
    values += (i ? ", " : "") + (i == position ? guardCall(c, key) : c);
  }
  if (append) values += ", " + guardCall("null", key);
  std::string head = append ? s.substr(0, listClose) + keyName + ")"
                            : s.substr(0, listClose == npos ? nameEnd : listClose + 1);
  return std::string("with ") + kRows + "(" + names + ") as (" + s.substr(p, end - p) + ") " + head + " select " +
         values + " from " + kRows;
}

std::string guardUpdate(NotNullKeys* keys, const std::string& s, size_t afterUpdate) {
  std::string schema, table;
  const size_t nameEnd = tableName(s, afterUpdate, schema, table);
  if (nameEnd == npos) return {};
  size_t p = keyword(s, skipSpace(s, nameEnd), "set");
  Key key;
  if (p == npos || !findKey(keys, schema, table, key)) return {};
  std::vector<Edit> edits;
  for (;;) {
    std::string name;
    size_t e = identifier(s, skipSpace(s, p), name);
    if (e == npos) return {};
    e = skipSpace(s, e);
    if (e >= s.size() || s[e] != '=') return {};
    const size_t from = skipSpace(s, e + 1);
    size_t last;
    const size_t to = expressionEnd(s, from, last);
    if (to == npos || to == from) return {};
    if (strcasecmp(name.c_str(), key.column.c_str()) == 0) wrap(edits, from, last, key);
    if (to >= s.size() || s[to] != ',') break;
    p = to + 1;
  }
  return edits.empty() ? std::string() : applyEdits(s, edits);
}

bool changesRows(int type) {
  switch (type) {
    case SQLT_TYPE_SELECT:
    case SQLT_TYPE_INSERT:
    case SQLT_TYPE_UPDATE:
    case SQLT_TYPE_DELETE:
    case SQLT_TYPE_SELECT_FOR_UPDATE:
    case SQLT_TYPE_UPDATE_CURRENT_OF:
    case SQLT_TYPE_DELETE_CURRENT_OF: return true;
    default: return false;
  }
}

}  // namespace

NotNullKeys* notNullKeysOpen(sqlite3* db) {
  if (sqlite3_create_function_v2(db, kGuard, 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, guardFunction, nullptr,
                                 nullptr, nullptr) != SQLITE_OK)
    return nullptr;
  NotNullKeys* keys = new NotNullKeys;
  keys->db = db;
  // A rollback, asked for or made by SQLite after an error, may undo a
  // table's new definition.
  sqlite3_rollback_hook(db, [](void* k) { notNullKeysForget(static_cast<NotNullKeys*>(k)); }, keys);
  return keys;
}

void notNullKeysForget(NotNullKeys* keys) {
  if (keys) keys->found.clear();
}

void notNullKeysClose(NotNullKeys* keys) { delete keys; }

std::string notNullKeyGuard(NotNullKeys* keys, const std::string& sql, int type) {
  if (!keys) return {};
  // Any other statement may define a table anew.
  if (!changesRows(type)) {
    keys->found.clear();
    return {};
  }
  const size_t start = skipSpace(sql, 0);
  size_t e;
  if (type == SQLT_TYPE_INSERT && (e = keyword(sql, start, "insert")) != npos &&
      (e = keyword(sql, skipSpace(sql, e), "into")) != npos)
    return guardInsert(keys, sql, e);
  if ((type == SQLT_TYPE_UPDATE || type == SQLT_TYPE_UPDATE_CURRENT_OF) && (e = keyword(sql, start, "update")) != npos)
    return guardUpdate(keys, sql, e);
  return {};
}

}  // namespace sqt
