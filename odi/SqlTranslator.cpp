// SQL translator object, settings and statement scan.
//
// Design. A driver keeps one translator per connection and hands it every
// statement before preparing it. The translation is one left-to-right pass
// over the text, character by character, with no separate tokenizer: literals
// are copied by the literal scanner, characters that are not letters are
// copied, and at each letter the rules are tried in a fixed order (the first
// that applies writes its output and moves the position). A rule that sees
// its keyword but cannot complete leaves the word as written; whatever no
// rule recognises is copied unchanged, so the database reports what it cannot
// run. The main query's first FROM and first WHERE are written as markers
// ("{MF}", "{MWH}") whose offsets are kept, so the finishing steps can find
// them; the last step turns exactly those markers back into keywords.
//
// Before the scan the text is checked for invalid multi-byte sequences: such a
// statement is refused with an SQL error (it cannot be cut into characters),
// and the scan then steps over whole characters without further checks.
#include "SqlTranslator.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "SqlTranslator_scan.h"
#include "myAlloc.h"
#include "myMultiByte.h"
#include "odiSqlText.h"

static QBX_ALLOC_POOL(g_translatorPool, "SqlTranslator");

namespace sqlt {

QBX_ALLOC_POOL(g_tempTabPool, "SQLT_TempTab");
QBX_ALLOC_POOL(g_tempIdxPool, "SQLT_TempIdx");
QBX_ALLOC_POOL(g_outerPool, "SQLT_Outer");

// ---------------------------------------------------------------------------
// Lexical helpers

int charLen(const char* p) {
  if (!*p) return 0;
  if (!mymb_ismb || static_cast<unsigned char>(*p) < 0x80) return 1;
  int l = my_utf8Len(p, mymb_cmax > 0 ? mymb_cmax : 6);
  return l > 0 ? l : 1;  // the text was checked before the scan
}

bool isLetter(const char* p) { return *p && mymbc_isalpha(p); }
bool isDigit(const char* p) { return *p >= '0' && *p <= '9'; }
bool isBlank(const char* p) { return *p && mymbc_isspace(p); }
bool isWordChar(const char* p) { return isLetter(p) || isDigit(p) || *p == '_'; }

const char* skipBlanks(const char* p) {
  while (isBlank(p)) p += charLen(p);
  return p;
}

const char* skipWord(const char* p) {
  while (isWordChar(p)) p += charLen(p);
  return p;
}

const char* matchKeyword(const char* p, const char* pattern) {
  for (const char* k = pattern; *k; k++) {
    if (*k == '?') {
      if (*p != ' ' && *p != '\t') return nullptr;
      while (*p == ' ' || *p == '\t') p++;
      continue;
    }
    if (!*p || (*p | 0x20) != (*k | 0x20) || static_cast<unsigned char>(*p) >= 0x80) return nullptr;
    p++;
  }
  return isWordChar(p) ? nullptr : p;
}

const char* readIdentifier(const char* p, const char* extra) {
  if (!isLetter(p) && !(*p && std::strchr(extra, *p))) return nullptr;
  p += charLen(p);
  while (isLetter(p) || isDigit(p) || (*p && std::strchr(extra, *p))) p += charLen(p);
  return p;
}

const char* readTableName(const char* p, std::string& name) {
  const char* e = readIdentifier(p);
  if (!e) return nullptr;
  const char* dot = skipBlanks(e);
  if (*dot == '.') {
    const char* q = skipBlanks(dot + 1);
    const char* e2 = readIdentifier(q);
    if (e2) {
      name.assign(p, e);
      name += '.';
      name.append(q, e2);
      return e2;
    }
  }
  name.assign(p, e);
  return e;
}

const char* readNumber(const char* p) {
  if (*p == '+' || *p == '-') p++;
  if (!isDigit(p)) return nullptr;
  while (isDigit(p)) p++;
  if (*p == '.' && isDigit(p + 1)) {
    p++;
    while (isDigit(p)) p++;
  }
  return p;
}

const char* readSizeClause(const char* p, int& n, int& m) {
  n = m = -1;
  const char* q = skipBlanks(p);
  if (*q != '(') return p;
  q = skipBlanks(q + 1);
  const char* e = readNumber(q);
  if (!e) return nullptr;
  n = std::atoi(q);
  q = skipBlanks(e);
  if (*q == ',') {
    q = skipBlanks(q + 1);
    e = readNumber(q);
    if (!e) return nullptr;
    m = std::atoi(q);
    q = skipBlanks(e);
  }
  if (*q != ')') return nullptr;
  return q + 1;
}

const char* readUnit(const char* p, int& unit) {
  static const char* const names[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND", "FRACTION"};
  for (int i = 0; i < 7; i++) {
    if (const char* e = matchKeyword(p, names[i])) {
      unit = i + 1;
      return e;
    }
  }
  return nullptr;
}

const char* readQualifier(const char* p, int& start, int& end, int& n) {
  p = readUnit(skipBlanks(p), start);
  if (!p) return nullptr;
  p = skipBlanks(p);
  if (!isLetter(p)) return nullptr;
  p = skipBlanks(skipWord(p));
  p = readUnit(p, end);
  if (!p || end < start) return nullptr;
  n = end == YEAR ? 4 : end == FRACTION ? 3 : 2;
  const char* q = skipBlanks(p);
  if (*q == '(') {
    if (end != FRACTION) return nullptr;
    q = skipBlanks(q + 1);
    if (!isDigit(q)) return nullptr;
    int v = 0;
    while (isDigit(q) && v < 100) v = v * 10 + (*q++ - '0');
    q = skipBlanks(q);
    if (*q != ')' || v < 1 || v > 5) return nullptr;
    n = v;
    p = q + 1;
  }
  return p;
}

const SqltTempTable* findTempTable(SqlTranslator* t, const char* p, const char** after) {
  for (const SqltTempTable* e = t->tempTables; e; e = e->next) {
    size_t len = std::strlen(e->informixName);
    if (len && strncasecmp(p, e->informixName, len) == 0 && !isWordChar(p + len)) {
      *after = p + len;
      return e;
    }
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Literals

namespace {

// Normal-mode literal at s.p (a quote, or "N" and a quote): copies it and
// moves past it; false, writing nothing, when the closing quote is missing.
bool literal(Scan& s) {
  const char* q = s.p;
  std::string buf;
  if (*q == 'N') buf += *q++;
  const char open = *q++;
  const bool dbl = s.sw().dblquotes != 0;
  const char delim = dbl ? '\'' : open;
  const bool mysql = s.dialect() == SQLT_MYSQL;
  buf += delim;
  while (*q) {
    if (*q == open) {
      if (q[1] == open) {
        if (open == '\'') {
          buf += "''";
          q += 2;
          continue;
        }
        if (dbl) {
          buf += '"';
          q += 2;
          continue;
        }
        // Without dblquotes the first quote is written and the second ends
        // the literal: the text stays as it was.
        buf += '"';
        q++;
      }
      buf += delim;
      s.emit(buf);
      s.p = q + 1;
      return true;
    }
    if (open == '"' && *q == '\'') {
      buf += dbl ? "''" : "'";
      q++;
      continue;
    }
    if (*q == '\\') {
      if (mysql && q[1] == '\\') {
        buf += "\\\\";
        q += 2;
      } else {
        buf += mysql ? "\\\\" : "\\";
        q++;
      }
      continue;
    }
    int l = charLen(q);
    buf.append(q, (size_t)l);
    q += l;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Statement classification and clause words

bool inQueryTypes(int type) {
  return type == SQLT_TYPE_SELECT || type == SQLT_TYPE_INSERT || type == SQLT_TYPE_SELECT_FOR_UPDATE;
}

bool inDefinitionTypes(int type) {
  return type == SQLT_TYPE_CREATE_TABLE || type == SQLT_TYPE_SELECT_INTO_TEMP ||
         type == SQLT_TYPE_CREATE_TEMP_TABLE || type == SQLT_TYPE_ALTER_TABLE;
}

// "ALTER TABLE", "CREATE TABLE", "UPDATE", "INSERT INTO", "DELETE FROM" and the table name.
Result tableStatement(Scan& s, const char* after, int type, const char* prefix) {
  const char* q = skipBlanks(after);
  std::string name;
  const char* e = readTableName(q, name);
  if (!e) return Failed;
  s.t->statementType = type;
  mystrb_setS(s.t->tableName, name.c_str());
  s.emit(prefix);
  const char* te = nullptr;
  const SqltTempTable* tmp = s.sw().temptables ? findTempTable(s.t, q, &te) : nullptr;
  if (tmp && te == e) {
    s.emit(tmp->targetName);
    mystrb_setS(s.t->tempTableTargetName, tmp->targetName);
  } else {
    s.emit(name);
  }
  s.p = e;
  return Applied;
}

// Whether the word OUTER follows in the text (outside literals): only then
// can the FROM list hold an Informix outer join.
bool outerFollows(const char* p) {
  while (*p) {
    if (*p == '\'' || *p == '"') {
      const char q = *p++;
      while (*p && *p != q) p++;
      if (*p) p++;
      continue;
    }
    if (isLetter(p)) {
      if (matchKeyword(p, "OUTER")) return true;
      p = skipWord(p);
      continue;
    }
    p += charLen(p);
  }
  return false;
}

// Row-limit clauses right after SELECT: SKIP, FIRST or LIMIT with a number.
bool rowLimitFollows(const char* p) {
  p = skipBlanks(p);
  for (const char* kw : {"SKIP", "FIRST", "LIMIT"}) {
    const char* e = matchKeyword(p, kw);
    if (e && isBlank(e) && readNumber(skipBlanks(e))) return true;
  }
  return false;
}

// The list-update form: SET followed by a parenthesised column list.
bool listUpdateForm(const char* text) {
  const char* p = text;
  while (*p) {
    if (*p == '\'' || *p == '"') {
      const char q = *p++;
      while (*p && *p != q) p++;
      if (*p) p++;
      continue;
    }
    if (isLetter(p)) {
      if (const char* e = matchKeyword(p, "SET")) return *skipBlanks(e) == '(';
      p = skipWord(p);
      continue;
    }
    p += charLen(p);
  }
  return false;
}

// The rules at a letter, in their order.
Result scanWord(Scan& s) {
  SqlTranslator* t = s.t;
  const SqlTranslatorSwitches& sw = s.sw();
  const int type = s.type();
  const int dialect = s.dialect();
  const char* p = s.p;
  const char* e;

  if (sw.today && matchKeyword(p, "TODAY")) return today(s);
  if (sw.current && matchKeyword(p, "CURRENT")) {
    int unit;
    const char* q = matchKeyword(p, "CURRENT");
    if (isBlank(q) && readUnit(skipBlanks(q), unit)) return currentQualified(s);
  }
  if (sw.length && (dialect == SQLT_SQLSERVER || dialect == SQLT_SYBASE) && (e = matchKeyword(p, "LENGTH")) &&
      *skipBlanks(e) == '(')
    return lengthFunction(s);
  if (sw.extend && (e = matchKeyword(p, "EXTEND")) && *skipBlanks(e) == '(') return extend(s);
  if (sw.rowid && (dialect == SQLT_DB2 || dialect == SQLT_POSTGRESQL) && matchKeyword(p, "ROWID")) return rowid(s);
  if (sw.matches && (e = matchKeyword(p, "MATCHES"))) {
    const char* q = skipBlanks(e);
    if (*q == '\'' || *q == '"' || (*q == 'N' && (q[1] == '\'' || q[1] == '"'))) return matches(s);
    if (*q == '?' && dialect == SQLT_SQLITE) return matches(s);
    return Failed;
  }
  if (inQueryTypes(type) && (e = matchKeyword(p, "FROM"))) {
    s.st.clause = 2;
    if (s.st.fromMarked) {
      s.emitN(p, (int)(e - p));
      s.p = e;
      return Applied;
    }
    s.st.fromMarked = true;
    if (sw.outers && outerFollows(e)) return outerFromList(s, e);
    s.emitMarker("{MF}", "from");
    s.emit(" ");
    s.p = e;
    return Applied;
  }
  if (sw.outers && s.st.clause == 3 && t->outerJoins) {
    Result r = joinCondition(s);
    if (r != NoMatch) return r;
  }
  if (type == SQLT_TYPE_OTHER && s.atStart()) {
    if ((e = matchKeyword(p, "ALTER?TABLE"))) return tableStatement(s, e, SQLT_TYPE_ALTER_TABLE, "alter table ");
    if ((e = matchKeyword(p, "CREATE?TABLE"))) return tableStatement(s, e, SQLT_TYPE_CREATE_TABLE, "create table ");
    if ((dialect == SQLT_ORACLE || dialect == SQLT_DB2 || dialect == SQLT_SQLSERVER || dialect == SQLT_SYBASE) &&
        (matchKeyword(p, "CREATE?UNIQUE?INDEX") || matchKeyword(p, "CREATE?INDEX")))
      return createIndex(s);
    if (matchKeyword(p, "DROP?INDEX")) return dropIndex(s);
    if (matchKeyword(p, "DROP?TABLE")) return dropTable(s);
  }
  if (sw.temptables) {
    if (type == SQLT_TYPE_OTHER && s.atStart() && matchKeyword(p, "CREATE?TEMP?TABLE")) return createTempTable(s);
    if (type == SQLT_TYPE_SELECT && matchKeyword(p, "INTO?TEMP")) return intoTemp(s);
  }
  if (sw.temptables &&
      (type == SQLT_TYPE_CREATE_TABLE || type == SQLT_TYPE_SELECT_INTO_TEMP || type == SQLT_TYPE_CREATE_TEMP_TABLE) &&
      matchKeyword(p, "WITH?NO?LOG"))
    return withNoLog(s);
  if (inDefinitionTypes(type)) {
    Result r = dataType(s);
    if (r != NoMatch) return r;
  }
  if (inQueryTypes(type)) {
    if ((e = matchKeyword(p, "GROUP?BY"))) {
      s.emit("group by");
      s.st.clause = 6;
      s.p = e;
      return Applied;
    }
    if ((e = matchKeyword(p, "ORDER?BY"))) {
      s.emit("order by");
      s.st.clause = 4;
      s.p = e;
      return Applied;
    }
  }
  if ((e = matchKeyword(p, "SELECT"))) {
    if (type == SQLT_TYPE_OTHER && s.atStart()) {
      t->statementType = SQLT_TYPE_SELECT;
      s.emit("select");
      s.st.clause = 1;
      s.p = e;
      if (sw.rowlimiting && rowLimitFollows(e)) return rowLimits(s);
      return Applied;
    }
    if (type == SQLT_TYPE_INSERT) {
      s.emit("select");
      s.st.clause = 1;
      s.p = e;
      return Applied;
    }
  }
  if (sw.selectunique && type != SQLT_TYPE_OTHER && !(type == SQLT_TYPE_CREATE_TABLE) &&
      type != SQLT_TYPE_CREATE_TEMP_TABLE && type != SQLT_TYPE_ALTER_TABLE && matchKeyword(p, "UNIQUE"))
    return selectUnique(s);
  if (type == SQLT_TYPE_SELECT && matchKeyword(p, "FOR?UPDATE")) return forUpdate(s);
  if (type == SQLT_TYPE_OTHER && s.atStart()) {
    if ((e = matchKeyword(p, "UPDATE"))) return tableStatement(s, e, SQLT_TYPE_UPDATE, "update ");
    if ((e = matchKeyword(p, "INSERT?INTO"))) return tableStatement(s, e, SQLT_TYPE_INSERT, "insert into ");
    if ((e = matchKeyword(p, "DELETE?FROM"))) return tableStatement(s, e, SQLT_TYPE_DELETE, "delete from ");
  }
  if ((type == SQLT_TYPE_UPDATE || type == SQLT_TYPE_DELETE) && matchKeyword(p, "WHERE?CURRENT?OF"))
    return whereCurrentOf(s);
  if (inQueryTypes(type) && (e = matchKeyword(p, "WHERE"))) {
    s.st.clause = 3;
    if (s.st.whereMarked) {
      s.emitN(p, (int)(e - p));
    } else {
      s.st.whereMarked = true;
      s.emitMarker("{MWH}", "where");
    }
    s.p = e;
    return Applied;
  }

  // The word as an identifier.
  const char* end = skipWord(p);
  if (sw.colsubs) {
    const char* q = skipBlanks(end);
    if (*q == '.') q = skipBlanks(skipWord(skipBlanks(q + 1)));
    if (*q == '[') return columnSubstring(s);
  }
  if (dialect == SQLT_ORACLE && sw.outers && s.st.clause == 3 && t->outerJoins) {
    Result r = outerColumnMarker(s);
    if (r != NoMatch) return r;
  }
  if (sw.temptables && t->tempTables) {
    const char* te = nullptr;
    if (const SqltTempTable* tmp = findTempTable(t, p, &te)) {
      s.emit(tmp->targetName);
      s.p = te;
      return Applied;
    }
  }
  if (inDefinitionTypes(type) && (sw.serial || sw.bigserial || sw.serial8)) {
    Result r = serialColumn(s, end);
    if (r != NoMatch) return r;
  }
  s.emitN(p, (int)(end - p));
  s.p = end;
  return Applied;
}

// Replaces the recorded markers of one buffer by their keywords, last first.
void replaceMarkers(State& st, StringBuffer* buffer) {
  std::string text(buffer->str, (size_t)buffer->len);
  bool changed = false;
  for (auto it = st.markers.rbegin(); it != st.markers.rend(); ++it) {
    if (it->buffer != buffer) continue;
    size_t n = std::strlen(it->text);
    if ((size_t)it->offset + n > text.size() || text.compare((size_t)it->offset, n, it->text) != 0) continue;
    text.replace((size_t)it->offset, n, it->replacement);
    changed = true;
  }
  if (changed) mystrb_setSN(buffer, text.data(), (int)text.size());
}

// Offset of the first invalid multi-byte sequence, or -1.
int invalidOffset(const char* sql) {
  if (!mymb_ismb) return -1;
  for (const char* p = sql; *p;) {
    if (static_cast<unsigned char>(*p) < 0x80) {
      p++;
      continue;
    }
    int l = my_utf8Len(p, mymb_cmax > 0 ? mymb_cmax : 6);
    if (l <= 0) return (int)(p - sql);
    p += l;
  }
  return -1;
}

void freeText(char*& text) {
  if (text) myFree(text);
  text = nullptr;
}

void freeOuterJoins(SqlTranslator* t) {
  for (SqltOuterJoin* o = t->outerJoins; o;) {
    SqltOuterJoin* next = o->next;
    freeText(o->outerTable);
    freeText(o->outerAlias);
    freeText(o->dominantTable);
    freeText(o->dominantAlias);
    freeText(o->condition);
    my_free_x(&g_outerPool, o);
    o = next;
  }
  t->outerJoins = nullptr;
}

}  // namespace
}  // namespace sqlt

using namespace sqlt;

extern "C" {

SqlTranslator* SqlTranslator_create(void) {
  auto* t = static_cast<SqlTranslator*>(my_malloc_x(&g_translatorPool, sizeof(SqlTranslator)));
  for (StringBuffer** b : {&t->sql1, &t->sql2, &t->tableName, &t->tempTableTargetName, &t->indexName,
                           &t->indexTargetName, &t->serialColumnName})
    *b = StringBuffer_create();
  t->state = new SqltState();
  return t;
}

void SqlTranslator_delete(SqlTranslator* t) {
  if (!t) return;
  for (SqltTempTable* e = t->tempTables; e;) {
    SqltTempTable* next = e->next;
    freeText(e->informixName);
    freeText(e->targetName);
    my_free_x(&g_tempTabPool, e);
    e = next;
  }
  for (SqltTempIndex* e = t->tempIndexes; e;) {
    SqltTempIndex* next = e->next;
    freeText(e->informixIndexName);
    freeText(e->targetIndexName);
    freeText(e->informixTableName);
    my_free_x(&g_tempIdxPool, e);
    e = next;
  }
  freeOuterJoins(t);
  s_free(&t->uniqueIdentifier);
  s_free(&t->tempTabPrefix);
  s_free(&t->tempTabTableSpace);
  s_free(&t->tempTabPrivatePrefix);
  for (StringBuffer* b : {t->sql1, t->sql2, t->tableName, t->tempTableTargetName, t->indexName, t->indexTargetName,
                          t->serialColumnName})
    StringBuffer_free(b);
  delete t->state;
  my_free_x(&g_translatorPool, t);
}

void SqlTranslator_setUniqueIdentifier(SqlTranslator* t, const char* text) {
  s_ass(&t->uniqueIdentifier, mystr_create(text));
}
void SqlTranslator_setTempTabPrefix(SqlTranslator* t, const char* text) { s_ass(&t->tempTabPrefix, mystr_create(text)); }
void SqlTranslator_setTempTabTableSpace(SqlTranslator* t, const char* text) {
  s_ass(&t->tempTabTableSpace, mystr_create(text));
}
void SqlTranslator_setTempTabPrivatePrefix(SqlTranslator* t, const char* text) {
  s_ass(&t->tempTabPrivatePrefix, mystr_create(text));
}

void SqlTranslator_setTempTabEmulation(SqlTranslator* t, int32_t mode) {
  t->tempTableMode = mode;
  if (mode == 1 && !t->tempTabTableSpace) SqlTranslator_setTempTabTableSpace(t, "temptabs");
  if (mode == 2 && !t->tempTabPrefix) SqlTranslator_setTempTabPrefix(t, "temptabs");
  if (mode == 3 && !t->tempTabPrivatePrefix) SqlTranslator_setTempTabPrivatePrefix(t, "ORA$PTT_");
}

int SqlTranslator_translateStatement(SqlTranslator* t, const char* sql) {
  t->statementType = SQLT_TYPE_OTHER;
  for (StringBuffer* b : {t->sql1, t->sql2, t->tableName, t->tempTableTargetName, t->indexName, t->indexTargetName,
                          t->serialColumnName})
    mystrb_clear(b);
  t->serialStartValue[0] = '\0';
  t->withNoLog = 0;
  freeOuterJoins(t);
  State& st = *t->state;
  st = State();
  if (!sql) sql = "";

  int bad = invalidOffset(sql);
  if (bad >= 0) {
    showDebugMsg("SqlTranslator", __LINE__, 1, "Illegal input sequence at position %d", bad, nullptr, nullptr);
    return SQLT_ERR_ILLEGAL_CHARACTER;
  }

  Scan s{t, sql, skipBlanks(sql), sql, st, t->sql1};
  while (*s.p) {
    const char c = *s.p;
    if ((c == '\'' || c == '"' || (c == 'N' && (s.p[1] == '\'' || s.p[1] == '"'))) && literal(s)) continue;
    if (c == '|' && s.p[1] == '|' && t->dialect == SQLT_SQLSERVER) {
      s.emit("+");
      s.p += 2;
      continue;
    }
    if (!isLetter(s.p)) {
      // A run that starts with a digit or "_" is never a keyword: copy it whole.
      const char* e = (c == '_' || isDigit(s.p)) ? skipWord(s.p) : s.p + charLen(s.p);
      s.emitN(s.p, (int)(e - s.p));
      s.p = e;
      continue;
    }
    const char* before = s.p;
    if (scanWord(s) == Failed) {
      // The keyword was seen but its rule cannot complete: the word stays as written.
      s.p = before;
      const char* e = skipWord(before);
      s.emitN(before, (int)(e - before));
      s.p = e;
    }
  }

  const int type = t->statementType;
  if (t->outerJoins && !joinListComplete(t)) {
    // An OUTER table that no join condition links to the rest of the FROM
    // list cannot be written as a LEFT OUTER JOIN without losing it: the
    // statement is translated again with the OUTER words left as written,
    // for the database to report.
    showDebugMsg("SqlTranslator", __LINE__, 1, "OUTER table without join condition: outer join not translated",
                 0, nullptr, nullptr);
    const int32_t outers = t->switches.outers;
    t->switches.outers = 0;
    int rc = SqlTranslator_translateStatement(t, sql);
    t->switches.outers = outers;
    return rc;
  }
  if (type == SQLT_TYPE_CREATE_TEMP_TABLE) finishCreateTempTable(t, st);
  if (type == SQLT_TYPE_CREATE_TEMP_INDEX) finishTempIndex(t, st);
  if (type == SQLT_TYPE_DROP_TEMP_TABLE) finishDropTempTable(t, st);
  if (t->switches.rowlimiting && !st.firstText.empty()) finishRowLimit(t, st);
  if ((type == SQLT_TYPE_SELECT || type == SQLT_TYPE_SELECT_FOR_UPDATE ||
       (type == SQLT_TYPE_INSERT && st.fromMarked)) &&
      t->outerJoins)
    finishJoinList(t, st);
  if (type == SQLT_TYPE_SELECT_INTO_TEMP) finishIntoTemp(t, st);
  if (type == SQLT_TYPE_UPDATE && t->switches.listupdate && listUpdateForm(t->sql1->str)) finishListUpdate(t, st);
  replaceMarkers(st, t->sql1);
  replaceMarkers(st, t->sql2);
  return 0;
}

static const char* orNull(StringBuffer* b) { return b->len ? b->str : nullptr; }

const char* SqlTranslator_getSql1(SqlTranslator* t) { return t->sql1->len ? t->sql1->str : ""; }
const char* SqlTranslator_getSql2(SqlTranslator* t) { return orNull(t->sql2); }
const char* SqlTranslator_getTableName(SqlTranslator* t) { return orNull(t->tableName); }
const char* SqlTranslator_getRealTempTableName(SqlTranslator* t) { return orNull(t->tempTableTargetName); }
const char* SqlTranslator_getSerialColumnName(SqlTranslator* t) { return orNull(t->serialColumnName); }
const char* SqlTranslator_getSerialStartValue(SqlTranslator* t) { return t->serialStartValue; }
int SqlTranslator_getInformixStatementType(SqlTranslator* t) { return t->statementType; }

const char* SqlTranslator_getFirstRealTempTableName(SqlTranslator* t) {
  t->tempTableCursor = t->tempTables;
  return t->tempTableCursor ? t->tempTableCursor->targetName : nullptr;
}

const char* SqlTranslator_getNextRealTempTableName(SqlTranslator* t) {
  if (!t->tempTableCursor) return nullptr;
  t->tempTableCursor = t->tempTableCursor->next;
  return t->tempTableCursor ? t->tempTableCursor->targetName : nullptr;
}

}  // extern "C"
