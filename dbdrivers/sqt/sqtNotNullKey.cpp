// The NOT NULL rule of a table's INTEGER PRIMARY KEY column in the SQLite
// driver: INSERT and UPDATE statements guard the column's value.
//
// Design. A column declared INTEGER PRIMARY KEY is SQLite's row id: an INSERT
// that gives it NULL receives a new key, and its NOT NULL is never checked.
// The declared type stays as the program wrote it (stored tables, SERIAL
// columns and programs that read the row id keep working), so the rule is kept
// by the statements instead: when a statement inserts into a table that has
// such a column declared NOT NULL and not AUTOINCREMENT (a SERIAL column,
// whose NULL asks for a new key), it is prepared in a form that passes the
// column's value through the guard function, which fails the statement with
// SQLite's own NOT NULL error (SQLITE_CONSTRAINT_NOTNULL) at a NULL; SQLite
// then rolls the statement's rows back as for any constraint. An UPDATE that
// assigns the key, and the DO UPDATE of an upsert, are guarded the same way
// (SQLite itself refuses a NULL row id there, as a datatype mismatch); a row
// of columns set from a query, SET (x, id) = (SELECT ...), takes the query's
// row from a common table expression, the key's value through the guard.
//
// Which statement it is, and which table of which database it writes, is
// told by SQLite: an authorizer, on while the guard prepares a statement,
// reports the INSERT with its table and database and each column an UPDATE
// assigns, as SQLite's own parser read the statement, whatever its comments,
// quoting, schema prefix or WITH clause (the statements of triggers and of a
// view's INSTEAD OF triggers are reported apart and left as they are). The
// guarded text is then written from the statement's tokens, read by SQLite's
// token rules; the parameter markers keep their order:
// - VALUES rows have the key's value wrapped in place;
// - a column list without the key gets the key, and each row the key's
//   default (NULL when it has none) through the guard; DEFAULT VALUES is
//   read as the key's default given to the key;
// - the rows of a query, and any rows under OR IGNORE, become a common table
//   expression (after the statement's own) whose columns the INSERT selects,
//   the key's through the guard;
// - the conflict clause acts as SQLite's does for a NULL in a NOT NULL column
//   that is not the row id: OR IGNORE leaves the row out without an error, OR
//   REPLACE takes the column's default (the guard's error when there is
//   none), any other clause, and an upsert's DO NOTHING, fail the statement;
//   a statement without a clause takes the one of the key's NOT NULL in the
//   table's definition (NOT NULL ON CONFLICT IGNORE), as SQLite does;
// - the row-id names rowid, oid and _rowid_ are the key, unless the table
//   has a real column of that name.
// A statement that writes a table is prepared with SQLite's first interface,
// which does not prepare a statement again by itself when the schema
// changed: its step fails before anything runs and the driver prepares it
// anew through the guard, for the table as it is. So an execution costs
// nothing more than the guard's call; and the key, kept per table, is read
// again only when the schema changed (a query of the table's definition,
// prepared the same way, fails its step then).
#include "sqtNotNullKey.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <list>
#include <unordered_map>
#include <vector>

namespace sqt {
namespace {

constexpr size_t npos = std::string::npos;
constexpr char kGuard[] = "qbx_not_null_key";
constexpr char kRows[] = "qbx_insert_rows";
constexpr char kRow[] = "qbx_update_row";
// How often a statement whose preparation or reading met a change of the
// schema (SQLITE_SCHEMA) is tried again: the bound of SQLite's own step.
constexpr int kSchemaRetries = 50;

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

// ---- SQLite's tokens ----

enum Kind { kWord, kQuoted, kString, kOther, kPunct };

struct Token {
  Kind kind;
  size_t from, to;
};

bool idChar(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c >= 0x80; }
bool idStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }

// The position after the quoted text opened at i and closed by close (a
// doubled quote inside stands for itself, except in brackets), or npos.
size_t quotedEnd(const std::string& s, size_t i, char close) {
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

// The tokens of the first statement of s, up to its semicolon: blanks and
// comments ("--" to the end of the line, "/* */" or to the end of the text)
// are left out. False at a quote not closed, which SQLite refuses.
bool tokenize(const std::string& s, std::vector<Token>& out) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') {
      i++;
      continue;
    }
    if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      size_t e = s.find('\n', i);
      i = e == npos ? n : e + 1;
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      size_t e = s.find("*/", i + 2);
      i = e == npos ? n : e + 2;
      continue;
    }
    if (c == ';') break;
    const size_t b = i;
    Kind k = kOther;
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      i = quotedEnd(s, i, c == '[' ? ']' : (char)c);
      if (i == npos) return false;
      k = c == '\'' ? kString : kQuoted;
    } else if ((c == 'x' || c == 'X') && i + 1 < n && s[i + 1] == '\'') {
      i = quotedEnd(s, i + 1, '\'');
      if (i == npos) return false;
    } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit((unsigned char)s[i + 1]))) {
      while (i < n && (idChar(s[i]) || s[i] == '.')) i++;
    } else if (c == '?' || c == ':' || c == '@' || c == '$') {
      i++;
      while (i < n && idChar(s[i])) i++;
    } else if (idStart(c)) {
      while (i < n && idChar(s[i])) i++;
      k = kWord;
    } else {
      static const char* const kOps[] = {"->>", "||", "<=", ">=", "<>", "!=", "==", "<<", ">>", "->"};
      size_t len = 1;
      for (const char* op : kOps)
        if (s.compare(i, std::strlen(op), op) == 0) {
          len = std::strlen(op);
          break;
        }
      i += len;
      k = kPunct;
    }
    out.push_back({k, b, i});
  }
  return true;
}

// ---- The table's key ----

// A literal of text, or a quoted name, for the statement.
std::string quoted(const std::string& text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    out += c;
    if (c == quote) out += c;
  }
  return out + quote;
}

enum Conflict { kAbort, kIgnore, kReplace };

struct Key {
  Conflict onNull = kAbort;          // the conflict clause of the key's NOT NULL
  std::string label;                 // "table.column" for the error message
  std::string column;                // its name
  std::string defaultValue;          // its default's expression, empty when none
  std::vector<std::string> columns;  // the columns an INSERT without a list fills
  std::vector<std::string> names;    // every column, hidden or generated too
  int position = -1;                 // the key's place among columns
};

// What was read of a table: its definition's query, prepared with SQLite's
// first interface, whose step fails when the schema changed since it was
// prepared; and, read when it was prepared, whether the table has a key to
// guard (1) or not (0), and the key.
struct Known {
  sqlite3_stmt* definition = nullptr;
  int found = 0;
  Key key;
};

}  // namespace

// The connection, what the authorizer saw of the statement being prepared,
// and what was read of the tables written last: at most kKept of them, the
// one used least recently forgotten first, and a table the connection drops
// or alters forgotten at once. Each kept table holds a prepared statement,
// and SQLite visits every statement of the connection at each change of its
// schema: what is kept stays small however many tables a program writes.
constexpr size_t kKept = 64;

struct NotNullKeys {
  sqlite3* db = nullptr;
  bool watching = false;
  bool inserts = false, updates = false, other = false;
  std::string schema, table;
  // "schema.table" in lower case, the most recently used first.
  std::list<std::pair<std::string, Known>> kept;
  std::unordered_map<std::string, std::list<std::pair<std::string, Known>>::iterator> index;
  // The tables the statement being prepared drops or alters.
  std::vector<std::string> dropped;
};

namespace {

bool sameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Whether a name in a column list or an assignment stands for the key: the
// key's own name, or a name of the row id no column of the table has.
bool isKey(const Key& key, const std::string& name) {
  if (sameName(name, key.column)) return true;
  if (!sameName(name, "rowid") && !sameName(name, "oid") && !sameName(name, "_rowid_")) return false;
  for (const std::string& n : key.names)
    if (sameName(n, name)) return false;
  return true;
}

Conflict notNullConflict(const std::string& definition, const Key& key);

// Whether the table has an INTEGER PRIMARY KEY declared NOT NULL and not
// AUTOINCREMENT (1, with that key), has none (0), or could not be read
// (SQLite's error, the connection's message set); definition is the table's
// CREATE statement.
int readLayout(sqlite3* db, const std::string& schema, const std::string& table, const std::string& definition,
               Key& key) {
  const char* sch = schema.empty() ? nullptr : schema.c_str();
  const char *decl = nullptr, *coll = nullptr;
  int notNull = 0, primary = 0, autoinc = 0;
  // SQLite describes its row id as the INTEGER PRIMARY KEY column when there
  // is one, unless a real column has the name: a table without a row id (or a
  // view) has no key to guard, and a nullable key or a SERIAL needs none.
  // SQLITE_ERROR: no such table, or none with a row id.
  if (int rc = sqlite3_table_column_metadata(db, sch, table.c_str(), "rowid", &decl, &coll, &notNull, &primary,
                                             &autoinc))
    return rc == SQLITE_ERROR ? 0 : rc;
  if (primary && (!notNull || autoinc)) return 0;
  // The columns (cid, name, type, notnull, dflt_value, pk, hidden).
  const std::string sql = "pragma " + (schema.empty() ? std::string() : quoted(schema, '"') + ".") + "table_xinfo(" +
                          quoted(table, '"') + ")";
  sqlite3_stmt* q = nullptr;
  if (int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr)) {
    sqlite3_finalize(q);
    return rc;
  }
  int keyColumns = 0, r;
  bool integer = false, keyNotNull = false;
  auto text = [&](int i) {
    const unsigned char* t = sqlite3_column_text(q, i);
    return std::string(t ? reinterpret_cast<const char*>(t) : "");
  };
  while ((r = sqlite3_step(q)) == SQLITE_ROW) {
    std::string name = text(1);
    key.names.push_back(name);
    if (sqlite3_column_int(q, 5) > 0) {
      keyColumns++;
      key.column = name;
      key.position = (int)key.columns.size();
      key.defaultValue = text(4);
      integer = sameName(text(2), "integer");
      keyNotNull = sqlite3_column_int(q, 3) != 0;
    }
    if (sqlite3_column_int(q, 6) == 0) key.columns.push_back(name);
  }
  const int e = sqlite3_finalize(q);
  if (r != SQLITE_DONE) return e != SQLITE_OK ? e : r;
  if (keyColumns != 1 || !integer || !keyNotNull) return 0;
  if (sqlite3_table_column_metadata(db, sch, table.c_str(), key.column.c_str(), &decl, &coll, &notNull, &primary,
                                    &autoinc) != SQLITE_OK ||
      autoinc)
    return 0;
  key.label = table + "." + key.column;
  // The key's NOT NULL may name its own conflict clause (NOT NULL ON
  // CONFLICT IGNORE).
  key.onNull = notNullConflict(definition, key);
  return 1;
}

// The name a table is kept under: SQLite's names ignore the case of ASCII letters.
std::string keptName(const std::string& schema, const std::string& table) {
  std::string n = schema + "." + table;
  for (char& c : n)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return n;
}

void forgetTable(NotNullKeys* keys, const std::string& name) {
  auto at = keys->index.find(name);
  if (at == keys->index.end()) return;
  sqlite3_finalize(at->second->second.definition);
  keys->kept.erase(at->second);
  keys->index.erase(at);
}

// What is kept of the table, made the most recently used (an empty entry
// when it is new, the least recently used forgotten beyond kKept).
Known& keepTable(NotNullKeys* keys, const std::string& name) {
  auto at = keys->index.find(name);
  if (at != keys->index.end()) {
    keys->kept.splice(keys->kept.begin(), keys->kept, at->second);
    return at->second->second;
  }
  keys->kept.emplace_front(name, Known{});
  keys->index[name] = keys->kept.begin();
  while (keys->kept.size() > kKept) forgetTable(keys, keys->kept.back().first);
  return keys->kept.front().second;
}

// readLayout for the table, read again only when the schema changed since it
// was read last: the step of the table's definition query fails then (a
// statement of SQLite's first interface is not prepared again by itself), and
// it is prepared anew. Pragmas that list a table's columns cannot serve so:
// SQLite runs them once per preparation.
int readKey(NotNullKeys* keys, const std::string& schema, const std::string& table, Key& key) {
  Known& known = keepTable(keys, keptName(schema, table));
  bool fresh = false;
  std::string definition;
  for (int tries = 0;; tries++) {
    sqlite3_stmt*& q = known.definition;
    if (!q) {
      const std::string sql = "select sql from " + (schema.empty() ? std::string() : quoted(schema, '"') + ".") +
                              "sqlite_schema where type = 'table' and name = " + quoted(table, '\'') +
                              " collate nocase";
      if (int rc = sqlite3_prepare(keys->db, sql.c_str(), -1, &q, nullptr)) {
        sqlite3_finalize(q);
        q = nullptr;
        return rc;
      }
      fresh = true;
    }
    const int r = sqlite3_step(q);
    if (r == SQLITE_ROW || r == SQLITE_DONE) {
      const unsigned char* t = r == SQLITE_ROW ? sqlite3_column_text(q, 0) : nullptr;
      if (t) definition = reinterpret_cast<const char*>(t);
      sqlite3_reset(q);
      break;
    }
    const int e = sqlite3_reset(q);
    sqlite3_finalize(q);
    q = nullptr;
    if ((e & 0xff) != SQLITE_SCHEMA || tries == kSchemaRetries) return e != SQLITE_OK ? e : r;
  }
  if (fresh) {
    known.key = Key{};
    known.found = readLayout(keys->db, schema, table, definition, known.key);
    if (known.found != 0 && known.found != 1) {
      // Not read (a lock): read again next time.
      sqlite3_finalize(known.definition);
      known.definition = nullptr;
      return known.found;
    }
  }
  key = known.key;
  return known.found;
}

// ---- Reading the statement ----

// Texts inserted into the statement at places of its text.
struct Edit {
  size_t at;
  std::string text;
};

struct Reader {
  const std::string& s;
  std::vector<Token> t;
  const Key& key;
  Conflict conflict;  // the statement's, else the NOT NULL's own
  std::vector<Edit> edits;

  Reader(const std::string& sql, const Key& k) : s(sql), key(k), conflict(k.onNull) {}

  // The name of the rows' common table expression: one the statement does
  // not use (its own WITH, or a table it reads, may have that name).
  std::string unused(const char* base) const {
    std::string lower(s), n = base;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (int k = 2; lower.find(n) != npos; k++) n = base + std::to_string(k);
    return n;
  }

  size_t size() const { return t.size(); }
  bool word(size_t i, const char* kw) const {
    const size_t n = std::strlen(kw);
    return i < t.size() && t[i].kind == kWord && t[i].to - t[i].from == n &&
           strncasecmp(s.c_str() + t[i].from, kw, n) == 0;
  }
  bool punct(size_t i, char c) const {
    return i < t.size() && t[i].kind == kPunct && t[i].to - t[i].from == 1 && s[t[i].from] == c;
  }
  // A name (SQLite also reads a text literal as one) at i.
  bool name(size_t i, std::string* value = nullptr) const {
    if (i >= t.size() || (t[i].kind != kWord && t[i].kind != kQuoted && t[i].kind != kString)) return false;
    if (value) {
      value->clear();
      if (t[i].kind == kWord) {
        value->assign(s, t[i].from, t[i].to - t[i].from);
      } else {
        const char close = s[t[i].from] == '[' ? ']' : s[t[i].from];
        for (size_t j = t[i].from + 1; j + 1 < t[i].to; j++) {
          *value += s[j];
          if (s[j] == close && close != ']') j++;
        }
      }
    }
    return true;
  }
  // The token after the parenthesis that closes the one at i, or npos.
  size_t after(size_t i) const {
    int depth = 0;
    for (; i < t.size(); i++) {
      if (punct(i, '('))
        depth++;
      else if (punct(i, ')') && --depth == 0)
        return i + 1;
    }
    return npos;
  }
  // The end of the expression at i: the first comma or unmatched closing
  // parenthesis outside parentheses, or (clauses) a clause keyword there.
  size_t expressionEnd(size_t i, bool clauses = true) const {
    static const char* const kClauses[] = {"from", "where", "returning", "order", "limit", "on"};
    int depth = 0;
    for (; i < t.size(); i++) {
      if (punct(i, '(')) {
        depth++;
      } else if (punct(i, ')')) {
        if (depth-- == 0) return i;
      } else if (depth == 0) {
        if (punct(i, ',')) return i;
        // IS [NOT] DISTINCT FROM is an operator.
        if (clauses && !(word(i, "from") && i > 0 && word(i - 1, "distinct")))
          for (const char* kw : kClauses)
            if (word(i, kw)) return i;
      }
    }
    return i;
  }
  // The guard's call around the value written from..to.
  std::string guardOpen() const {
    return std::string(kGuard) + (conflict == kReplace && !key.defaultValue.empty() ? "(coalesce(" : "(");
  }
  std::string guardClose() const {
    return (conflict == kReplace && !key.defaultValue.empty() ? ", (" + key.defaultValue + "))" : std::string()) +
           ", " + quoted(key.label, '\'') + ")";
  }
  std::string guardCall(const std::string& value) const { return guardOpen() + value + guardClose(); }
  void wrap(size_t first, size_t last) {
    edits.push_back({t[first].from, guardOpen()});
    edits.push_back({t[last].to, guardClose()});
  }
  // The key's default as a value, NULL when it has none.
  std::string defaultValue() const { return key.defaultValue.empty() ? "NULL" : "(" + key.defaultValue + ")"; }

  // The text from..to of the statement with the edits inside it.
  std::string piece(size_t from, size_t to) const {
    std::string out;
    for (const Edit& e : edits) {
      if (e.at < from || e.at > to) continue;
      out.append(s, from, e.at - from).append(e.text);
      from = e.at;
    }
    return out.append(s, from, to - from);
  }
  std::string text() const { return piece(0, s.size()); }
  void sortEdits() {
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
  }

  // A WITH clause at i: the token after it (i when there is none), or npos.
  size_t with(size_t i) const {
    if (!word(i, "with")) return i;
    if (word(++i, "recursive")) i++;
    for (;;) {
      if (!name(i++)) return npos;
      if (punct(i, '(') && (i = after(i)) == npos) return npos;
      if (!word(i++, "as")) return npos;
      if (word(i, "not")) i++;
      if (word(i, "materialized")) i++;
      if (!punct(i, '(') || (i = after(i)) == npos) return npos;
      if (!punct(i, ',')) return i;
      i++;
    }
  }
  // "[schema.]table [AS alias]" at i: the token after it, or npos.
  size_t table(size_t i) const {
    if (!name(i++)) return npos;
    if (punct(i, '.')) {
      if (!name(i + 1)) return npos;
      i += 2;
    }
    if (word(i, "as")) return name(i + 1) ? i + 2 : npos;
    return i;
  }
  // The conflict clause "OR word" at i: the token after it.
  size_t orClause(size_t i) {
    if (!word(i, "or")) return i;
    if (word(i + 1, "replace"))
      conflict = kReplace;
    else if (word(i + 1, "ignore"))
      conflict = kIgnore;
    else
      conflict = kAbort;  // ABORT, FAIL, ROLLBACK
    return i + 2;
  }

  // The assignments of a SET at i, the key's value guarded: the token after
  // them, or npos for a form this does not read.
  size_t assignments(size_t i) {
    // SQLite uses the last assignment of a column: only that one of the
    // key's is guarded, the edits of an earlier one undone.
    size_t keyEdits = npos;
    for (;;) {
      int keyAt = -1, count = 1;
      if (punct(i, '(')) {
        count = 0;
        for (i++;; i++) {
          std::string n;
          if (!name(i++, &n)) return npos;
          if (isKey(key, n)) keyAt = count;
          count++;
          if (punct(i, ')')) break;
          if (!punct(i, ',')) return npos;
        }
      } else {
        std::string n;
        if (!name(i, &n)) return npos;
        if (isKey(key, n)) keyAt = 0;
      }
      if (!punct(++i, '=')) return npos;
      const size_t from = ++i, to = expressionEnd(from);
      if (to == from) return npos;
      if (keyAt >= 0) {
        if (keyEdits != npos) edits.resize(keyEdits);
        keyEdits = edits.size();
      }
      if (keyAt >= 0 && count == 1) {
        wrap(from, to - 1);
      } else if (keyAt >= 0) {
        if (!punct(from, '(') || after(from) != to) return npos;
        if (word(from + 1, "select") || word(from + 1, "values") || word(from + 1, "with")) {
          // (a, b) = (SELECT ...): the query's row becomes a common table
          // expression (it may name the row's columns), the key's through the guard.
          // Named apart from the tables and common table expressions the statement uses.
          const std::string row = unused(kRow);
          std::string names, values;
          for (int n = 0; n < count; n++) {
            const std::string c = "c" + std::to_string(n + 1);
            names += (n ? ", " : "") + c;
            values += (n ? ", " : "") + (n == keyAt ? guardCall(c) : c);
          }
          edits.push_back({t[from].from, "(WITH " + row + "(" + names + ") AS "});
          edits.push_back({t[to - 1].to, " SELECT " + values + " FROM " + row + ")"});
          i = to;
          if (!punct(i, ',')) return i;
          i++;
          continue;
        }
        // (a, b) = (x, y): the key's value in the row of values.
        size_t v = from + 1;
        for (int n = 0;; n++) {
          const size_t e = expressionEnd(v);
          if (e == v) return npos;
          if (n == keyAt) wrap(v, e - 1);
          if (punct(e, ')')) break;
          v = e + 1;
        }
      }
      i = to;
      if (!punct(i, ',')) return i;
      i++;
    }
  }

  // Whether the rows of an INSERT end at i: an upsert, RETURNING or the end.
  bool rowsEnd(size_t i) const {
    return i >= t.size() || word(i, "returning") ||
           (word(i, "on") && word(i + 1, "conflict") && (punct(i + 2, '(') || word(i + 2, "do")));
  }

  // The upsert clauses at i, DO UPDATE's key guarded: the token after them, or npos.
  size_t upserts(size_t i) {
    Conflict statement = conflict;
    conflict = kAbort;
    while (word(i, "on") && word(i + 1, "conflict")) {
      i += 2;
      if (punct(i, '(')) {
        if ((i = after(i)) == npos) return npos;
        // The target's WHERE ends at DO (no clause keyword ends it).
        if (word(i, "where"))
          for (int depth = 0; i < size() && !(depth == 0 && word(i, "do") && (word(i + 1, "update") || word(i + 1, "nothing")));
               i++) {
            if (punct(i, '('))
              depth++;
            else if (punct(i, ')'))
              depth--;
          }
      }
      if (!word(i++, "do")) return npos;
      if (word(i, "nothing")) {
        i++;
        continue;
      }
      if (!word(i, "update") || !word(i + 1, "set") || (i = assignments(i + 2)) == npos) return npos;
      if (word(i, "where")) i = expressionEnd(i + 1);
    }
    conflict = statement;
    return i;
  }

  // The conflict clause of the NOT NULL of the column named column in the
  // CREATE TABLE read: the statement's default clause for it.
  Conflict notNullOf(const std::string& column) const {
    size_t i = 0;
    while (i < size() && !punct(i, '(')) i++;
    for (i++; i < size();) {
      std::string n;
      const bool mine = name(i, &n) && sameName(n, column);
      int depth = 0;
      for (; i < size() && !(depth == 0 && (punct(i, ',') || punct(i, ')'))); i++) {
        if (punct(i, '('))
          depth++;
        else if (punct(i, ')'))
          depth--;
        else if (mine && depth == 0 && word(i, "not") && word(i + 1, "null") && word(i + 2, "on") &&
                 word(i + 3, "conflict"))
          return word(i + 4, "ignore") ? kIgnore : word(i + 4, "replace") ? kReplace : kAbort;
      }
      if (mine || !punct(i, ',')) break;
      i++;
    }
    return kAbort;
  }

  // The token after EXPLAIN [QUERY PLAN] at the start.
  size_t start() const { return word(0, "explain") ? (word(1, "query") && word(2, "plan") ? 3 : 1) : 0; }

  bool insert(std::string& out);
  bool update(std::string& out);
};

Conflict notNullConflict(const std::string& definition, const Key& key) {
  Reader r(definition, key);
  return tokenize(definition, r.t) ? r.notNullOf(key.column) : kAbort;
}

// The INSERT guarded, or false for a form this does not read.
bool Reader::insert(std::string& out) {
  const size_t first = start(), withEnd = with(first);
  if (withEnd == npos || first >= size()) return false;
  size_t i = withEnd;
  const size_t head = i;
  if (word(i, "replace")) {
    conflict = kReplace;
    i++;
  } else if (word(i, "insert")) {
    i = orClause(i + 1);
  } else {
    return false;
  }
  if (!word(i++, "into") || (i = table(i)) == npos) return false;
  int columns = (int)key.columns.size(), position = key.position;
  size_t listClose = npos;  // the parenthesis that closes the column list
  if (punct(i, '(')) {
    columns = 0, position = -1;
    for (i++;; i++) {
      std::string n;
      if (!name(i++, &n)) return false;
      if (isKey(key, n)) position = columns;
      columns++;
      if (punct(i, ')')) break;
      if (!punct(i, ',')) return false;
    }
    listClose = i++;
  }
  const size_t bodyFrom = i;
  size_t bodyTo = bodyFrom;
  // The key left out of the list takes its default: the list gets the key
  // and each row the default, through the guard.
  const bool append = position < 0;
  std::string body;   // the rows as a query, for a common table expression
  std::string keyIn;  // how the key is written before the rows, when added
  bool query = false;
  if (word(i, "default") && word(i + 1, "values")) {
    bodyTo = i + 2;
    body = "VALUES (" + defaultValue() + ")";
    keyIn = " (" + quoted(key.column, '"') + ")";
    columns = 1, position = 0;
    if (conflict != kIgnore) {
      // No upsert follows DEFAULT VALUES.
      out = s.substr(0, t[i].from) + keyIn.substr(1) + " VALUES (" + guardCall(defaultValue()) + ")" +
            s.substr(t[i + 1].to);
      return true;
    }
    query = true;
  } else if (word(i, "values")) {
    for (i++;; i++) {
      if (!punct(i, '(')) return false;
      const size_t close = after(i);
      if (close == npos) return false;
      size_t v = i + 1;
      for (int n = 0;; n++) {
        const size_t e = expressionEnd(v, false);
        if (e == v || e >= close) return false;
        if (n == position) wrap(v, e - 1);
        if (e == close - 1) {
          if (n + 1 != columns) return false;
          if (append) edits.push_back({t[e].from, ", " + guardCall(defaultValue())});
          break;
        }
        if (!punct(e, ',')) return false;
        v = e + 1;
      }
      i = close;
      if (!punct(i, ',')) break;
    }
    bodyTo = i;
    // VALUES rows followed by more of a query are a query.
    query = conflict == kIgnore || !rowsEnd(i);
    if (query) edits.clear();
  } else {
    query = true;
  }
  if (query && body.empty()) {
    int depth = 0;
    for (i = bodyFrom; i < size() && !(depth == 0 && rowsEnd(i)); i++) {
      if (punct(i, '('))
        depth++;
      else if (punct(i, ')'))
        depth--;
    }
    bodyTo = i;
    if (bodyTo == bodyFrom) return false;
    body = s.substr(t[bodyFrom].from, t[bodyTo - 1].to - t[bodyFrom].from);
  }
  if (append && listClose != npos) edits.push_back({t[listClose].from, ", " + quoted(key.column, '"')});
  if (upserts(bodyTo) == npos) return false;
  sortEdits();
  if (!query) {
    out = text();
    return true;
  }
  // The rows become a common table expression; the INSERT selects its
  // columns, the key's through the guard (or, under OR IGNORE, only the
  // rows whose key is not NULL).
  const std::string keyValue = append ? defaultValue() : "c" + std::to_string(position + 1);
  std::string names, values;
  for (int c = 0; c < columns; c++) {
    std::string n = "c" + std::to_string(c + 1);
    names += (c ? ", " : "") + n;
    values += (c ? ", " : "") + (c == position && conflict != kIgnore ? guardCall(n) : n);
  }
  if (append) values += ", " + (conflict == kIgnore ? keyValue : guardCall(keyValue));
  std::string insertHead = listClose != npos ? piece(t[head].from, t[listClose].to)
                                             : s.substr(t[head].from, t[bodyFrom - 1].to - t[head].from) + keyIn;
  const std::string rows = unused(kRows);
  out = (withEnd > first ? s.substr(0, t[withEnd - 1].to) + ", " : s.substr(0, t[first].from) + "WITH ") + rows + "(" +
        names + ") AS (" + body + ") " + insertHead + " SELECT " + values + " FROM " + rows + " WHERE " +
        (conflict == kIgnore ? keyValue + " IS NOT NULL" : std::string("1"));
  if (bodyTo < size()) out += " " + piece(t[bodyTo].from, s.size());
  return true;
}

// The UPDATE with its assignment to the key guarded (out empty when it
// assigns none), or false for a form this does not read.
bool Reader::update(std::string& out) {
  size_t i = with(start());
  if (i == npos || !word(i, "update")) return false;
  if ((i = table(orClause(i + 1))) == npos) return false;
  if (word(i, "indexed"))
    i += 3;
  else if (word(i, "not") && word(i + 1, "indexed"))
    i += 2;
  // SQLite itself refuses a NULL row id in an UPDATE, whatever the conflict
  // clause, as a datatype mismatch: the guard only gives it its NOT NULL error.
  if (conflict == kIgnore) conflict = kAbort;
  if (!word(i, "set") || assignments(i + 1) == npos) return false;
  sortEdits();
  out = edits.empty() ? std::string() : text();
  return true;
}

// Whether the text may be an INSERT or UPDATE: it names one outside parentheses.
bool mayWrite(const std::string& sql) {
  std::vector<Token> t;
  if (!tokenize(sql, t)) return false;
  int depth = 0;
  for (const Token& k : t) {
    const size_t n = k.to - k.from;
    if (k.kind == kPunct && n == 1 && sql[k.from] == '(')
      depth++;
    else if (k.kind == kPunct && n == 1 && sql[k.from] == ')')
      depth--;
    else if (depth == 0 && k.kind == kWord && (n == 6 || n == 7) &&
             (strncasecmp(sql.c_str() + k.from, "insert", n) == 0 ||
              strncasecmp(sql.c_str() + k.from, "update", n) == 0 ||
              strncasecmp(sql.c_str() + k.from, "replace", n) == 0))
      return true;
  }
  return false;
}

int authorize(void* p, int action, const char* a1, const char* a2, const char* a3, const char* a4) {
  NotNullKeys* k = static_cast<NotNullKeys*>(p);
  // Only the statement's own actions: those of a trigger or a view name it.
  if (!k->watching || a4) return SQLITE_OK;
  switch (action) {
    case SQLITE_INSERT:
      if (!k->inserts) k->schema = a3 ? a3 : "", k->table = a1 ? a1 : "";
      k->inserts = true;
      break;
    case SQLITE_UPDATE:
      if (!k->inserts && !k->updates) k->schema = a3 ? a3 : "", k->table = a1 ? a1 : "";
      k->updates = true;
      break;
    default: break;
  }
  // A table dropped or altered is forgotten once the statement is prepared.
  if (action == SQLITE_DROP_TABLE || action == SQLITE_DROP_TEMP_TABLE)
    k->dropped.push_back(keptName(a3 ? a3 : "", a1 ? a1 : ""));
  else if (action == SQLITE_ALTER_TABLE)
    k->dropped.push_back(keptName(a1 ? a1 : "", a2 ? a2 : ""));
  switch (action) {
    case SQLITE_CREATE_INDEX:
    case SQLITE_CREATE_TABLE:
    case SQLITE_CREATE_TEMP_INDEX:
    case SQLITE_CREATE_TEMP_TABLE:
    case SQLITE_CREATE_TEMP_TRIGGER:
    case SQLITE_CREATE_TEMP_VIEW:
    case SQLITE_CREATE_TRIGGER:
    case SQLITE_CREATE_VIEW:
    case SQLITE_DROP_INDEX:
    case SQLITE_DROP_TABLE:
    case SQLITE_DROP_TEMP_INDEX:
    case SQLITE_DROP_TEMP_TABLE:
    case SQLITE_DROP_TEMP_TRIGGER:
    case SQLITE_DROP_TEMP_VIEW:
    case SQLITE_DROP_TRIGGER:
    case SQLITE_DROP_VIEW:
    case SQLITE_ALTER_TABLE:
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
    case SQLITE_PRAGMA: k->other = true; break;  // a definition (its rows in the schema), not a change of rows
    default: break;
  }
  return SQLITE_OK;
}

int prepareWith(sqlite3* db, const std::string& sql, bool legacy, sqlite3_stmt** st, const char** tail = nullptr) {
  *st = nullptr;
  int rc = legacy ? sqlite3_prepare(db, sql.c_str(), -1, st, tail) : sqlite3_prepare_v2(db, sql.c_str(), -1, st, tail);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(*st);
    *st = nullptr;
  }
  return rc;
}

}  // namespace

NotNullKeys* notNullKeysOpen(sqlite3* db) {
  if (sqlite3_create_function_v2(db, kGuard, 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, guardFunction, nullptr,
                                 nullptr, nullptr) != SQLITE_OK)
    return nullptr;
  NotNullKeys* keys = new NotNullKeys;
  keys->db = db;
  if (sqlite3_set_authorizer(db, authorize, keys) != SQLITE_OK) {
    delete keys;
    return nullptr;
  }
  return keys;
}

void notNullKeysClose(NotNullKeys* keys) {
  if (!keys) return;
  for (auto& [name, known] : keys->kept) sqlite3_finalize(known.definition);
  sqlite3_set_authorizer(keys->db, nullptr, nullptr);
  delete keys;
}

namespace {

int prepareOnce(NotNullKeys* keys, const std::string& sql, Prepared& out) {
  out = Prepared{};
  sqlite3* db = keys->db;
  // A statement that may write is prepared as the statements that write are.
  const bool legacy = mayWrite(sql);
  keys->inserts = keys->updates = keys->other = false;
  keys->watching = true;
  sqlite3_stmt* st = nullptr;
  const char* tail = nullptr;
  int rc = prepareWith(db, sql, legacy, &st, &tail);
  keys->watching = false;
  if (rc != SQLITE_OK) return rc;
  out.more = statementFollows(tail);
  out.watched = (keys->inserts || keys->updates) && !keys->other;
  out.inserts = out.watched && keys->inserts;
  if (out.watched != legacy) {
    sqlite3_finalize(st);
    if ((rc = prepareWith(db, sql, out.watched, &st)) != SQLITE_OK) return rc;
  }
  Key key;
  const int found = out.watched && st ? readKey(keys, keys->schema, keys->table, key) : 0;
  if (found != 1) {
    // A layout that could not be read leaves the statement unprepared.
    if (found == 0)
      out.st = st;
    else
      sqlite3_finalize(st);
    return found == 0 ? SQLITE_OK : found;
  }
  out.keyTable = keys->schema + "." + keys->table;
  Reader r(sql, key);
  std::string guarded;
  const bool read = tokenize(sql, r.t) && (keys->inserts ? r.insert(guarded) : r.update(guarded));
  if (!read && keys->inserts) {
    // Written as it is, a NULL key would receive a made-up value.
    sqlite3_finalize(st);
    out.error = "INSERT into " + keys->table + ": a form the NOT NULL key guard does not read";
    return SQLITE_ERROR;
  }
  sqlite3_stmt* g = nullptr;
  const int grc = read && !guarded.empty() ? prepareWith(db, guarded, true, &g) : SQLITE_OK;
  if (!read || guarded.empty() || grc != SQLITE_OK) {
    if (keys->inserts || (grc & 0xff) == SQLITE_SCHEMA) {
      sqlite3_finalize(st);
      out.guarded = guarded;
      out.error = sqlite3_errmsg(db);
      return sqlite3_errcode(db) == SQLITE_OK ? SQLITE_ERROR : sqlite3_errcode(db);
    }
    // An UPDATE as written: SQLite refuses a NULL key itself.
    out.st = st;
    return SQLITE_OK;
  }
  sqlite3_finalize(st);
  out.st = g;
  out.guarded = guarded;
  return SQLITE_OK;
}

}  // namespace

int notNullKeyPrepare(NotNullKeys* keys, const std::string& sql, Prepared& out) {
  keys->dropped.clear();
  int rc;
  // SQLite's own preparation tries again after a change of the schema; the
  // guard's reading of the table is part of the preparation here.
  for (int tries = 0;; tries++) {
    rc = prepareOnce(keys, sql, out);
    if ((rc & 0xff) != SQLITE_SCHEMA || tries == kSchemaRetries) break;
  }
  for (const std::string& name : keys->dropped) forgetTable(keys, name);
  keys->dropped.clear();
  return rc;
}

size_t notNullKeysKept(const NotNullKeys* keys) { return keys ? keys->kept.size() : 0; }

size_t statementEnd(const std::string& sql) {
  size_t end = 0;
  for (size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    if (c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      i++;
    } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      const size_t e = sql.find('\n', i);
      i = e == npos ? sql.size() : e + 1;
    } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      const size_t e = sql.find("*/", i + 2);
      i = e == npos ? sql.size() : e + 2;
    } else if (c == '\'' || c == '"' || c == '`' || c == '[') {
      i = quotedEnd(sql, i, c == '[' ? ']' : c);
      // A quote not closed: the text is left whole.
      if (i == npos) return sql.size();
      end = i;
    } else {
      end = ++i;
    }
  }
  return end;
}

bool statementFollows(const char* rest) {
  // SQLite's blanks: a vertical tab is not one.
  for (const char* p = rest; p && *p;) {
    if (*p == ';' || *p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f') {
      p++;
    } else if (p[0] == '-' && p[1] == '-') {
      const char* e = std::strchr(p, '\n');
      p = e ? e + 1 : p + std::strlen(p);
    } else if (p[0] == '/' && p[1] == '*') {
      const char* e = std::strstr(p + 2, "*/");
      p = e ? e + 2 : p + std::strlen(p);
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace sqt
