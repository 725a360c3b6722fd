// SQL translator: temporary tables and their indexes.
//
// Every temporary table gets a target name in the form the target database
// needs ("#t", "session.t", "tt42_t" ...); the pair is kept in the
// translator's registry so later statements naming the table are rewritten.
// SELECT ... INTO TEMP becomes the target's way of creating a table from a
// query: one statement where the target has it, otherwise an empty table
// created from the query (sql1) and an INSERT ... SELECT that fills it (sql2).
#include <strings.h>

#include <cstring>
#include <string>

#include "SqlTranslator_scan.h"

namespace sqlt {

namespace {

// The myStrdup texts of the registry entries are released here, and a null pointer is skipped.
void freeText(char* text) {
  if (text) myFree(text);
}

// The Oracle beginning of a temporary table's CREATE statement.
const char* oracleCreate(int mode) {
  // Modes 2 and 3 select the two temporary forms. Any other mode creates an ordinary table, which
  // is why registerTempTable builds the "tt..._" name for those modes.
  return mode == 2 ? "create global temporary table " : mode == 3 ? "create private temporary table " : "create table ";
}

// The Oracle suffix of a temporary table's CREATE statement.
std::string oracleSuffix(SqlTranslator* t) {
  std::string tablespace;
  // settingText gives null when there is no tablespace to name, and the clause then stays empty.
  if (const char* ts = settingText(t->tempTabTableSpace)) tablespace = std::string(" tablespace ") + ts;
  // The position of the tablespace clause depends on the mode: it comes first in mode 1 and after
  // the "on commit" clause in modes 2 and 3. WITH NO LOG only has an effect in mode 1.
  switch (t->tempTableMode) {
    case 1: return tablespace + (t->withNoLog ? " nologging" : "");
    case 2: return " on commit preserve rows" + tablespace;
    case 3: return " on commit preserve definition" + tablespace;
    default: return {};
  }
}

// Position after a keyword pattern in text (outside literals), or npos; the
// start of the match in `at`.
size_t findKeyword(const std::string& text, size_t from, const char* pattern, size_t* at = nullptr) {
  const char* base = text.c_str();
  const char* p = base + from;
  while (*p) {
    // A quoted stretch is skipped whole, so a keyword inside a literal or quoted name is no match.
    // A doubled quote reads as two adjacent literals, which gives the same result. An unclosed
    // quote runs to the end of the text.
    if (*p == '\'' || *p == '"') {
      const char q = *p++;
      while (*p && *p != q) p++;
      if (*p) p++;
      continue;
    }
    // A match may start only at the beginning of a word, so the tail of a longer identifier is not
    // taken for the keyword.
    if (isLetter(p) && (p == base || !isWordChar(p - 1))) {
      if (const char* e = matchKeyword(p, pattern)) {
        if (at) *at = (size_t)(p - base);
        return (size_t)(e - base);
      }
      p = skipWord(p);
      continue;
    }
    p += charLen(p);
  }
  return std::string::npos;
}

}  // namespace

// The search ignores case but compares the name as written, owner included, so "o.t" and "t" are
// different entries. The returned pointer belongs to the entry and is valid only until dropTable
// frees it.
const char* tempTargetOf(SqlTranslator* t, const std::string& name) {
  for (const SqltTempTable* e = t->tempTables; e; e = e->next)
    if (strcasecmp(e->informixName, name.c_str()) == 0) return e->targetName;
  return nullptr;
}

// A name already in the registry keeps its first target, even if the settings have changed since,
// so the statements for one table agree. Otherwise a new pair is built and put at the head of the
// list. Both ways leave the target in tempTableTargetName for the finishing functions. With the
// identifier 42, "t" becomes "tt42_t" in Oracle's ordinary-table mode and "#t" on SQL Server.
const char* registerTempTable(SqlTranslator* t, const std::string& name) {
  const char* known = tempTargetOf(t, name);
  if (!known) {
    std::string target;
    std::string plain = name;
    size_t dot = name.find('.');
    // The owner is split off so that the dialect's prefix lands directly before the bare table
    // name.
    if (dot != std::string::npos) {
      target = name.substr(0, dot + 1);
      plain = name.substr(dot + 1);
    }
    switch (t->dialect) {
      case SQLT_ORACLE:
        if (const char* prefix = settingText(t->tempTabPrefix)) target += std::string(prefix) + ".";
        // Mode 2 adds nothing more to the name, and mode 3 adds only the private prefix when one
        // is set. The remaining modes use a real table, so the unique identifier goes into its
        // name.
        if (t->tempTableMode == 3) {
          if (const char* pp = settingText(t->tempTabPrivatePrefix)) target += pp;
        } else if (t->tempTableMode != 2) {
          const char* id = settingText(t->uniqueIdentifier);
          target += std::string("tt") + (id ? id : "") + "_";
        }
        break;
      case SQLT_DB2: target += "session."; break;
      case SQLT_SQLSERVER:
      case SQLT_SYBASE:
      case SQLT_HANA: target += "#"; break;
      // For the remaining dialects the target equals the name as written, because the owner part
      // and the bare name are simply joined again.
      default: break;
    }
    target += plain;
    auto* e = static_cast<SqltTempTable*>(my_malloc_x(&g_tempTabPool, sizeof(SqltTempTable)));
    e->informixName = myStrdup(name.c_str());
    e->targetName = myStrdup(target.c_str());
    e->next = t->tempTables;
    t->tempTables = e;
    known = e->targetName;
  }
  mystrb_setS(t->tempTableTargetName, known);
  return known;
}

// Only the head of the statement is written here. The column list stays in the input for the scan,
// and finishCreateTempTable appends the closing clauses. A name that cannot be read returns Failed
// before any state has changed.
Result createTempTable(Scan& s) {
  SqlTranslator* t = s.t;
  const char* q = skipBlanks(matchKeyword(s.p, "CREATE?TEMP?TABLE"));
  std::string name;
  const char* e = readTableName(q, name);
  if (!e) return Failed;
  mystrb_setS(t->tableName, name.c_str());
  // The target is copied into a string of its own, so the code below does not depend on the
  // registry entry.
  const std::string target = registerTempTable(t, name);
  t->statementType = SQLT_TYPE_CREATE_TEMP_TABLE;
  switch (s.dialect()) {
    case SQLT_ORACLE: s.emit(oracleCreate(t->tempTableMode) + target); break;
    case SQLT_DB2: s.emit("declare global temporary table " + target); break;
    // The dialects that emit name rather than target have no name change, so this statement's own
    // spelling is kept.
    case SQLT_MYSQL: s.emit("create temporary table " + name); break;
    case SQLT_SQLSERVER:
    case SQLT_SYBASE: s.emit("create table " + target); break;
    case SQLT_HANA: s.emit("create local temporary table " + target); break;
    default: s.emit("create temp table " + name); break;
  }
  s.p = e;
  return Applied;
}

// These clauses must follow the column list, so they can be appended only once sql1 holds the
// whole statement. By then withNoLog has recorded whether WITH NO LOG was present.
void finishCreateTempTable(SqlTranslator* t, State&) {
  switch (t->dialect) {
    case SQLT_ORACLE: mystrb_appendS(t->sql1, oracleSuffix(t).c_str()); break;
    case SQLT_DB2:
      mystrb_appendS(t->sql1, " on commit preserve rows");
      if (t->withNoLog) mystrb_appendS(t->sql1, " not logged");
      break;
    case SQLT_HANA:
      if (t->withNoLog) mystrb_appendS(t->sql1, " no logging");
      break;
    default: break;
  }
}

// The clause is consumed without output, because its place and wording differ by dialect. The flag
// carries it to finishCreateTempTable and oracleSuffix.
Result withNoLog(Scan& s) {
  s.t->withNoLog = 1;
  s.p = matchKeyword(s.p, "WITH?NO?LOG");
  return Applied;
}

// The clause is taken out of the query and nothing is emitted for it. The table name, the
// registered target and the statement type are what finishIntoTemp needs to rebuild the statement.
Result intoTemp(Scan& s) {
  const char* q = skipBlanks(matchKeyword(s.p, "INTO?TEMP"));
  std::string name;
  const char* e = readTableName(q, name);
  if (!e) return Failed;
  mystrb_setS(s.t->tableName, name.c_str());
  registerTempTable(s.t, name);
  s.t->statementType = SQLT_TYPE_SELECT_INTO_TEMP;
  s.p = e;
  return Applied;
}

namespace {

// The copy of the query that creates the empty table: the condition becomes
// "where 1=2", ORDER BY and UNION parts are left out. `from` and `where` are
// the marker offsets in text (npos when absent), `marker` the FROM marker's
// replacement text.
std::string creatingText(const std::string& text, size_t from, size_t where, const std::string& fromText) {
  std::string r;
  // Everything from the first ORDER BY or UNION SELECT onwards is cut off. The first SELECT is
  // enough to fix the columns, and the table is meant to stay empty.
  size_t stop = text.size();
  size_t at;
  if (findKeyword(text, 0, "ORDER?BY", &at) != std::string::npos) stop = std::min(stop, at);
  if (findKeyword(text, 0, "UNION?SELECT", &at) != std::string::npos) stop = std::min(stop, at);
  bool whereSeen = false, groupSeen = false;
  size_t i = 0;
  while (i < stop) {
    if (i == from) {
      // The four characters at the FROM offset give way to fromText, which for SQL Server and
      // Sybase also carries the INTO clause.
      r += " " + fromText + " ";
      i += 4;
      continue;
    }
    if (i == where) {
      r += " where 1=2";
      whereSeen = true;
      // The original condition is jumped over up to GROUP BY. For example "where b=1 group by a
      // order by a" becomes "where 1=2 group by a". A GROUP BY at or beyond the stop was cut off
      // with its part of the query and does not count.
      size_t g = findKeyword(text, i, "GROUP?BY", &at);
      if (g == std::string::npos || at >= stop) {
        i = stop;
        break;
      }
      r += " group by";
      groupSeen = true;
      i = g;
      continue;
    }
    // A query without WHERE still needs the false condition, and it has to stand before GROUP BY.
    // Only a GROUP BY starting exactly at i is acted on; a later one is handled when the copy
    // reaches it.
    if (!whereSeen && !groupSeen) {
      size_t g = findKeyword(text, i, "GROUP?BY", &at);
      if (g != std::string::npos && at == i && at < stop) {
        r += " where 1=2 group by";
        groupSeen = true;
        i = g;
        continue;
      }
    }
    r += text[i++];
  }
  // With neither WHERE nor GROUP BY in the query, the condition can simply go at the end.
  if (!whereSeen && !groupSeen) r += " where 1=2";
  return r;
}

}  // namespace

// Runs after the scan, because the whole query text is needed to build the statement. The FROM and
// WHERE offsets refer to x.text, so any insertion ahead of them has to move them before
// resolveMarkers is called.
void finishIntoTemp(SqlTranslator* t, State& st) {
  JoinedText x = joinedText(t, st, true);
  const std::string name = SqlTranslator_getTableName(t) ? SqlTranslator_getTableName(t) : "";
  const std::string target = SqlTranslator_getRealTempTableName(t) ? SqlTranslator_getRealTempTableName(t) : name;
  const int d = t->dialect == SQLT_MYSQL2 ? SQLT_MYSQL : t->dialect;
  std::string sql1, sql2;
  switch (d) {
    case SQLT_POSTGRESQL:
    case SQLT_PGFAMILY: {
      // Before the FROM marker: both markers at or after it move.
      std::string r = x.text;
      size_t f = x.from, w = x.where;
      // For a table "t" the inserted text is 13 characters long, so a FROM offset of 9 becomes 22
      // and a WHERE offset of 16 becomes 29.
      if (f != std::string::npos) {
        const std::string ins = " into temp " + name + " ";
        r.insert(f, ins);
        if (w != std::string::npos && w > f) w += ins.size();
        f += ins.size();
      }
      sql1 = resolveMarkers(r, f, w);
      break;
    }
    case SQLT_MYSQL: sql1 = "create temporary table " + name + " " + resolveMarkers(x.text, x.from, x.where); break;
    case SQLT_SQLITE: sql1 = "create temporary table " + name + " as " + resolveMarkers(x.text, x.from, x.where); break;
    case SQLT_HANA:
      sql1 = "create local temporary table " + target + " as (" + resolveMarkers(x.text, x.from, x.where) + ")";
      break;
    case SQLT_ORACLE:
    case SQLT_DB2:
    case SQLT_SQLSERVER:
    case SQLT_SYBASE: {
      const bool ms = d == SQLT_SQLSERVER || d == SQLT_SYBASE;
      std::string query = resolveMarkers(x.text, x.from, x.where);
      size_t at;
      // The order of rows has no meaning for an INSERT, so the query is cut at ORDER BY. UNION
      // parts stay, because sql2 has to bring in all the rows although sql1 was built from the
      // first part only.
      if (findKeyword(query, 0, "ORDER?BY", &at) != std::string::npos) query.resize(at);
      // On SQL Server and Sybase the text "{collist}" is written into sql2 literally as a
      // placeholder for the column list.
      sql2 = "insert into " + target + " " + (ms ? "( {collist} ) " : " (") + query + (ms ? "" : ")");
      std::string creating = creatingText(x.text, x.from, x.where, ms ? "into " + target + " from" : "from");
      if (d == SQLT_ORACLE)
        sql1 = oracleCreate(t->tempTableMode) + target + oracleSuffix(t) + " as ( " + creating + ")";
      else if (d == SQLT_DB2)
        sql1 = "declare global temporary table " + target + " as ( " + creating +
               " ) definition only on commit preserve rows";
      else
        sql1 = creating;
      break;
    }
    default: return;
  }
  // dropMarkers is given sql1 while it still holds the scanned text, so it has to run before that
  // text is replaced.
  dropMarkers(st, t->sql1);
  mystrb_setS(t->sql1, sql1.c_str());
  // The dialects that need one statement leave sql2 untouched here.
  if (!sql2.empty()) mystrb_setS(t->sql2, sql2.c_str());
}

// A table missing from the registry, or any table while the temptables switch is off, is copied
// through as an ordinary DROP TABLE. A registered one is dropped by its target name, and its entry
// and index entries are removed, so later statements no longer rewrite the name.
Result dropTable(Scan& s) {
  SqlTranslator* t = s.t;
  const char* q = skipBlanks(matchKeyword(s.p, "DROP?TABLE"));
  std::string name;
  const char* e = readTableName(q, name);
  if (!e) return Failed;
  mystrb_setS(t->tableName, name.c_str());
  const char* target = s.sw().temptables ? tempTargetOf(t, name) : nullptr;
  if (!target) {
    t->statementType = SQLT_TYPE_DROP_TABLE;
    s.emitN(s.p, (int)(e - s.p));
    s.p = e;
    return Applied;
  }
  t->statementType = SQLT_TYPE_DROP_TEMP_TABLE;
  // target points into the registry entry that is freed below, so both uses of it must come before
  // the loops.
  mystrb_setS(t->tempTableTargetName, target);
  s.emit(std::string("drop table ") + target);
  // Walking by the address of each link lets an entry be unlinked without a special case for the
  // list head. pi stays put after a removal, because the link already leads to the next entry.
  for (SqltTempIndex** pi = &t->tempIndexes; *pi;) {
    SqltTempIndex* i = *pi;
    if (strcasecmp(i->informixTableName, name.c_str()) == 0) {
      *pi = i->next;
      freeText(i->informixIndexName);
      freeText(i->targetIndexName);
      freeText(i->informixTableName);
      my_free_x(&g_tempIdxPool, i);
    } else {
      pi = &i->next;
    }
  }
  for (SqltTempTable** pe = &t->tempTables; *pe;) {
    SqltTempTable* x = *pe;
    if (strcasecmp(x->informixName, name.c_str()) == 0) {
      *pe = x->next;
      // A cursor standing on this entry would otherwise point to freed memory.
      if (t->tempTableCursor == x) t->tempTableCursor = nullptr;
      freeText(x->informixName);
      freeText(x->targetName);
      my_free_x(&g_tempTabPool, x);
    } else {
      pe = &x->next;
    }
  }
  s.p = e;
  return Applied;
}

// In mode 2 the rows are deleted and the table definition stays, since an Oracle global temporary
// table is a permanent schema object. The registry entry is already gone at this point, so the
// name comes from tempTableTargetName.
void finishDropTempTable(SqlTranslator* t, State&) {
  if (t->dialect == SQLT_ORACLE && t->tempTableMode == 2) {
    std::string r = std::string("delete from ") + (t->tempTableTargetName->len ? t->tempTableTargetName->str : "");
    mystrb_setS(t->sql1, r.c_str());
  }
}

// The caller must already have matched one of the two forms, since e is used without a null check.
// The names are parsed completely before any state is stored, so a Failed return leaves the
// translator as it was. The column list after the table name stays in the input.
Result createIndex(Scan& s) {
  SqlTranslator* t = s.t;
  const char* e = matchKeyword(s.p, "CREATE?UNIQUE?INDEX");
  const bool unique = e != nullptr;
  if (!e) e = matchKeyword(s.p, "CREATE?INDEX");
  std::string index, table;
  const char* q = skipBlanks(e);
  e = readTableName(q, index);
  if (!e || !isBlank(e)) return Failed;
  q = skipBlanks(e);
  e = readIdentifier(q);  // ON
  if (!e || !isBlank(e)) return Failed;
  q = skipBlanks(e);
  e = readTableName(q, table);
  if (!e) return Failed;
  mystrb_setS(t->indexName, index.c_str());
  mystrb_setS(t->tableName, table.c_str());
  const char* tableTarget = s.sw().temptables ? tempTargetOf(t, table) : nullptr;
  std::string indexOut = index, tableOut = table;
  if (tableTarget) {
    mystrb_setS(t->tempTableTargetName, tableTarget);
    tableOut = tableTarget;
    const char* known = nullptr;
    // The search goes by index name alone. A hit reuses the stored target name and adds no second
    // entry.
    for (const SqltTempIndex* i = t->tempIndexes; i && !known; i = i->next)
      if (strcasecmp(i->informixIndexName, index.c_str()) == 0) known = i->targetIndexName;
    if (known) {
      indexOut = known;
    } else {
      std::string target;
      switch (s.dialect()) {
        case SQLT_ORACLE: {
          if (const char* prefix = settingText(t->tempTabPrefix)) target = std::string(prefix) + ".";
          // In modes 2 and 3 the index keeps its own name. Otherwise the identifier goes into it,
          // as it does for the table, so "i" becomes "tx42_i" with the identifier 42.
          if (t->tempTableMode == 2 || t->tempTableMode == 3) {
            target += index;
          } else {
            const char* id = settingText(t->uniqueIdentifier);
            target += std::string("tx") + (id ? id : "") + "_" + index;
          }
          break;
        }
        case SQLT_DB2: target = "session." + index; break;
        default: target = index; break;
      }
      auto* i = static_cast<SqltTempIndex*>(my_malloc_x(&g_tempIdxPool, sizeof(SqltTempIndex)));
      i->informixIndexName = myStrdup(index.c_str());
      i->targetIndexName = myStrdup(target.c_str());
      // The table name is kept with the index so that dropTable can find and remove the entries of
      // the table it drops.
      i->informixTableName = myStrdup(table.c_str());
      i->next = t->tempIndexes;
      t->tempIndexes = i;
      indexOut = target;
    }
    mystrb_setS(t->indexTargetName, indexOut.c_str());
    t->statementType = SQLT_TYPE_CREATE_TEMP_INDEX;
  } else {
    t->statementType = SQLT_TYPE_CREATE_INDEX;
  }
  s.emit(std::string("create ") + (unique ? "unique " : "") + "index " + indexOut + " on " + tableOut);
  s.p = e;
  return Applied;
}

// The tablespace clause belongs after the column list, which createIndex leaves to the scan, so it
// is appended at the end.
void finishTempIndex(SqlTranslator* t, State&) {
  if (t->dialect != SQLT_ORACLE) return;
  if (const char* ts = settingText(t->tempTabTableSpace)) {
    mystrb_appendS(t->sql1, " tablespace ");
    mystrb_appendS(t->sql1, ts);
  }
}

Result dropIndex(Scan& s) {
  SqlTranslator* t = s.t;
  const char* q = skipBlanks(matchKeyword(s.p, "DROP?INDEX"));
  std::string index;
  const char* e = readTableName(q, index);
  if (!e) return Failed;
  mystrb_setS(t->indexName, index.c_str());
  // The address of the link is remembered rather than the entry itself, so the entry can be
  // unlinked without a second walk. An entry without a target name is passed over.
  SqltTempIndex** found = nullptr;
  if (s.sw().temptables)
    for (SqltTempIndex** pi = &t->tempIndexes; *pi && !found; pi = &(*pi)->next)
      if (strcasecmp((*pi)->informixIndexName, index.c_str()) == 0 && (*pi)->targetIndexName) found = pi;
  // This also covers an index whose temporary table was dropped earlier, because dropTable has
  // removed its entry.
  if (!found) {
    t->statementType = SQLT_TYPE_DROP_INDEX;
    s.emitN(s.p, (int)(e - s.p));
    s.p = e;
    return Applied;
  }
  SqltTempIndex* i = *found;
  t->statementType = SQLT_TYPE_DROP_TEMP_INDEX;
  // The target name is stored and emitted before the entry that owns it is freed.
  mystrb_setS(t->indexTargetName, i->targetIndexName);
  s.emit(std::string("drop index ") + i->targetIndexName);
  *found = i->next;
  freeText(i->informixIndexName);
  freeText(i->targetIndexName);
  freeText(i->informixTableName);
  my_free_x(&g_tempIdxPool, i);
  s.p = e;
  return Applied;
}

}  // namespace sqlt
