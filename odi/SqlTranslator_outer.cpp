// SQL translator: Informix OUTER joins, row limits, FOR UPDATE, WHERE CURRENT
// OF and list updates.
//
// An OUTER join is written in the FROM list ("a, OUTER (b, OUTER c)") with
// its join conditions in the WHERE clause. The FROM list is read into levels
// (one more per OUTER); every table of a level may pair with every table one
// level up, and each pairing is a relation. The conditions of the WHERE
// clause that join the two tables of a relation are taken out of the WHERE
// clause (replaced by "1=1") and kept with the relation; the finishing step
// then writes the FROM list as nested LEFT OUTER JOINs. Oracle keeps the FROM
// list and marks the outer columns with "(+)" instead.
#include <strings.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "SqlTranslator_scan.h"
#include "odiSqlText.h"

namespace sqlt {

namespace {

// Level 0 holds the tables outside any OUTER, so kMaxOuters nested OUTERs use levels 1 to 9 and
// just fill the array. Raise the two limits together.
constexpr int kMaxLevels = 10;
constexpr int kMaxTables = 50;
constexpr int kMaxOuters = 9;

bool sameName(const std::string& a, const char* b) { return b && strcasecmp(a.c_str(), b) == 0; }

// A relation's tables are known by their alias when they have one.
const char* outerId(const SqltOuterJoin* o) { return o->outerAlias ? o->outerAlias : o->outerTable; }
const char* dominantId(const SqltOuterJoin* o) { return o->dominantAlias ? o->dominantAlias : o->dominantTable; }

bool stopWord(const char* p) {
  for (const char* kw : {"WHERE", "GROUP", "HAVING", "ORDER", "UNION", "FOR", "INTO"})
    if (matchKeyword(p, kw)) return true;
  return false;
}

// An empty alias becomes null, not "": outerId and dominantId test the pointer to decide whether
// the table name stands in for it.
char* dupOrNull(const std::string& s) { return s.empty() ? nullptr : myStrdup(s.c_str()); }

struct Table {
  std::string name;
  std::string alias;
};

// The tables found at one nesting depth, pooled from all OUTERs of that depth. paren tells whether
// the OUTER last opened here had a "(", which decides whether a comma or a ")" ends it.
struct Level {
  std::vector<Table> tables;
  bool paren = false;
};

}  // namespace

// A table with an alias is found by the alias only: for "OUTER b x" the name "x" matches and "b"
// does not.
bool isOuterTable(SqlTranslator* t, const std::string& name) {
  for (const SqltOuterJoin* o = t->outerJoins; o; o = o->next)
    if (sameName(name, outerId(o))) return true;
  return false;
}

// Reads the FROM list with a level counter. In "a, OUTER (b, OUTER c)" a lands on level 0, b on 1
// and c on 2, which gives the relations b to a and c to b. Relations are created only after the
// whole list has been read, so giving up leaves t->outerJoins untouched.
Result outerFromList(Scan& s, const char* afterFrom) {
  SqlTranslator* t = s.t;
  s.emitMarker("{MF}", "from");
  Level levels[kMaxLevels];
  int level = 0, outers = 0;
  bool givenUp = false;
  std::string list;
  const char* p = skipBlanks(afterFrom);
  while (*p && !givenUp) {
    if (isLetter(p) && stopWord(p)) break;
    if (const char* e = matchKeyword(p, "OUTER")) {
      if (outers == kMaxOuters || level == kMaxLevels - 1) {
        givenUp = true;
        break;
      }
      outers++;
      level++;
      levels[level].paren = false;
      p = skipBlanks(e);
      if (*p == '(') {
        levels[level].paren = true;
        p = skipBlanks(p + 1);
      }
      continue;
    }
    if (*p == '(') {
      givenUp = true;
      break;
    }
    if (*p == ')') {
      // A ")" with no OUTER open belongs to something around the list, such as an enclosing
      // subquery, so the list is left to the ordinary scan.
      if (level == 0) {
        givenUp = true;
        break;
      }
      const bool paren = levels[level].paren;
      level--;
      // An OUTER without parentheses has no ")" of its own, so this one closes the level around it
      // as well. In "a, OUTER (b, OUTER c)" it takes the level from 2 to 0.
      if (!paren && level > 0) level--;
      p++;
      continue;
    }
    if (*p == ',') {
      // A comma ends an OUTER without parentheses: in "a, OUTER b, d" the table d is back on level
      // 0. Inside parentheses the level stays open.
      if (level > 0 && !levels[level].paren) level--;
      list += ',';
      p++;
      continue;
    }
    if (isWordChar(p)) {
      if ((int)levels[level].tables.size() == kMaxTables) break;
      // ANSI joins and subqueries are left to the ordinary scan.
      if (matchKeyword(p, "JOIN") || matchKeyword(p, "SELECT")) {
        givenUp = true;
        break;
      }
      const char* e = skipWord(p);
      Table tab{std::string(p, e), {}};
      // The relation stores the target name of a temporary table. joinCondition and
      // outerColumnMarker translate their names the same way before comparing; the three must stay
      // in step.
      if (s.sw().temptables)
        if (const char* target = tempTargetOf(t, tab.name)) tab.name = target;
      const char* q = skipBlanks(e);
      if (const char* as = matchKeyword(q, "AS")) q = skipBlanks(as);
      if (isLetter(q) && !stopWord(q) && !matchKeyword(q, "OUTER") && !matchKeyword(q, "JOIN")) {
        const char* ae = skipWord(q);
        tab.alias.assign(q, ae);
        e = ae;
      }
      // Only names, aliases, commas and blanks reach the list, so "a, OUTER (b, OUTER c)" becomes
      // "a, b, c", the flat form Oracle needs.
      list += tab.name;
      if (!tab.alias.empty()) list += " " + tab.alias;
      levels[level].tables.push_back(tab);
      p = e;
      continue;
    }
    int l = charLen(p);
    list.append(p, (size_t)l);
    p += l;
  }
  // In "a, OUTER b" nothing follows to close the last OUTER, so it is closed here. Any other level
  // still open means unbalanced parentheses or directly nested OUTERs.
  if (!givenUp && level == 1 && !levels[1].paren) level = 0;
  if (givenUp || level != 0 || outers == 0) {
    // No relations: the FROM list is read by the ordinary scan.
    s.emit(" ");
    s.p = afterFrom;
    return Applied;
  }
  // Every table of a level may be joined to every table one level up.
  for (int l = 1; l <= outers && l < kMaxLevels; l++) {
    for (const Table& outer : levels[l].tables) {
      for (const Table& dom : levels[l - 1].tables) {
        auto* o = static_cast<SqltOuterJoin*>(my_malloc_x(&g_outerPool, sizeof(SqltOuterJoin)));
        o->outerTable = myStrdup(outer.name.c_str());
        o->outerAlias = dupOrNull(outer.alias);
        o->dominantTable = myStrdup(dom.name.c_str());
        o->dominantAlias = dupOrNull(dom.alias);
        // Relations are put in front, so walks over the list meet the last pair first. With "a,
        // OUTER b, OUTER c" the join to c is written before the join to b.
        o->next = t->outerJoins;
        t->outerJoins = o;
      }
    }
  }
  // For the other dialects nothing but a blank follows the FROM marker here; joinedText inserts
  // the join list at that place later.
  if (s.dialect() == SQLT_ORACLE) s.emit(" " + list);
  s.emit(" ");
  s.st.clause = 2;
  s.p = p;
  return Applied;
}

// Reads "x.c1 = y.c2". Until the whole pattern has been read nothing is emitted and s.p stays put,
// so NoMatch lets another rule try the same text.
Result joinCondition(Scan& s) {
  SqlTranslator* t = s.t;
  const char* p = s.p;
  const char* e = readIdentifier(p);
  if (!e) return NoMatch;
  std::string x(p, e);
  p = skipBlanks(e);
  if (*p != '.') return NoMatch;
  p = skipBlanks(p + 1);
  if (!(e = readIdentifier(p))) return NoMatch;
  std::string c1(p, e);
  p = skipBlanks(e);
  if (*p != '=') return NoMatch;
  p = skipBlanks(p + 1);
  if (!(e = readIdentifier(p))) return NoMatch;
  std::string y(p, e);
  p = skipBlanks(e);
  if (*p != '.') return NoMatch;
  p = skipBlanks(p + 1);
  if (!(e = readIdentifier(p))) return NoMatch;
  std::string c2(p, e);
  p = skipBlanks(e);
  if (s.sw().temptables) {
    if (const char* tx = tempTargetOf(t, x)) x = tx;
    if (const char* ty = tempTargetOf(t, y)) y = ty;
  }
  SqltOuterJoin* rel = nullptr;
  std::string outer, dominant;
  // The outer table may stand on either side of "=". The left side is tried first, then the right,
  // and the first relation that fits wins, so a condition is attached to one relation only.
  for (SqltOuterJoin* o = t->outerJoins; o && !rel; o = o->next)
    if (sameName(x, outerId(o)) && sameName(y, dominantId(o))) {
      rel = o;
      outer = x + "." + c1;
      dominant = y + "." + c2;
    }
  for (SqltOuterJoin* o = t->outerJoins; o && !rel; o = o->next)
    if (sameName(y, outerId(o)) && sameName(x, dominantId(o))) {
      rel = o;
      outer = y + "." + c2;
      dominant = x + "." + c1;
    }
  if (!rel) {
    s.emit(" " + x + "." + c1 + "=" + y + "." + c2 + " ");
  } else if (s.dialect() == SQLT_ORACLE) {
    // The sides are put in a fixed order: with b outer, both "a.id=b.id" and "b.id=a.id" come out
    // as "a.id=b.id(+)".
    s.emit(" " + dominant + "=" + outer + "(+) ");
  } else {
    // Several conditions on the same pair add up, as in "(a.x=b.x) and (a.y=b.y)". The old text is
    // copied into cond before it is freed.
    std::string cond = rel->condition ? std::string(rel->condition) + " and " : std::string();
    cond += "(" + dominant + "=" + outer + ")";
    if (rel->condition) myFree(rel->condition);
    rel->condition = myStrdup(cond.c_str());
    // The placeholder keeps the WHERE clause well formed, whatever AND or OR stands around the
    // condition that was taken out.
    s.emit(" 1=1 ");
  }
  s.p = p;
  return Applied;
}

// Rewrites a single "table.column", adding "(+)" when the table is the outer one of a relation.
// The dialect is not tested here, so the caller has to apply the rule only where "(+)" is
// understood.
Result outerColumnMarker(Scan& s) {
  const char* e = readIdentifier(s.p);
  if (!e) return NoMatch;
  std::string table(s.p, e);
  const char* q = skipBlanks(e);
  if (*q != '.') return NoMatch;
  q = skipBlanks(q + 1);
  const char* ce = readIdentifier(q);
  if (!ce) return NoMatch;
  if (s.sw().temptables)
    if (const char* target = tempTargetOf(s.t, table)) table = target;
  s.emit(" " + table + "." + std::string(q, ce) + (isOuterTable(s.t, table) ? "(+)" : "") + " ");
  s.p = ce;
  return Applied;
}

namespace {

void writeTable(std::string& r, const char* name, const char* alias) {
  r += name;
  if (alias) {
    r += ' ';
    r += alias;
  }
}

// The joins of the table known as `id`, nested; `written` collects the names
// of the tables written.
void writeJoins(SqlTranslator* t, const char* id, std::string& r, std::set<std::string>& written, int depth) {
  // A name used on more than one level can make relations lead back to each other; the depth limit
  // ends that recursion.
  if (depth > kMaxLevels) return;
  for (const SqltOuterJoin* o = t->outerJoins; o; o = o->next) {
    if (!o->condition || strcasecmp(dominantId(o), id) != 0) continue;
    std::string inner;
    // The joined table is built apart so that its own joins come before its ON clause: "a left
    // outer join b left outer join c on ( (b.y=c.y) ) on ( (a.x=b.x) )".
    writeTable(inner, o->outerTable, o->outerAlias);
    written.insert(outerId(o));
    const size_t plain = inner.size();
    writeJoins(t, outerId(o), inner, written, depth + 1);
    // SQLite reads a nested join only in parentheses.
    if (inner.size() > plain && t->dialect == SQLT_SQLITE) inner = "(" + inner + ")";
    r += " left outer join " + inner;
    r += " on ( ";
    r += o->condition;
    r += " )";
  }
}

// Starts from the root tables, the dominant ones that are not outer in any relation, and lets
// writeJoins hang the rest below them. A root that occurs in several relations is written once;
// roots are separated by commas.
std::string joinList(SqlTranslator* t, std::set<std::string>& written) {
  std::string r;
  std::vector<const char*> roots;
  for (const SqltOuterJoin* o = t->outerJoins; o; o = o->next) {
    const char* dom = dominantId(o);
    bool isOuter = false;
    for (const SqltOuterJoin* x = t->outerJoins; x && !isOuter; x = x->next)
      if (strcasecmp(outerId(x), dom) == 0) isOuter = true;
    if (isOuter) continue;
    bool seen = false;
    for (const char* d : roots)
      if (strcasecmp(d, dom) == 0) seen = true;
    if (seen) continue;
    roots.push_back(dom);
    if (!r.empty()) r += ", ";
    writeTable(r, o->dominantTable, o->dominantAlias);
    written.insert(dom);
    writeJoins(t, dom, r, written, 0);
  }
  return r;
}

std::string lower(const char* s) {
  std::string r(s);
  for (char& c : r) c = (char)std::tolower((unsigned char)c);
  return r;
}

}  // namespace

// Builds the join list as a trial and keeps only the names written. An outer table without a join
// condition is never reached by writeJoins, so its name is absent and the answer is false. Names
// are lowered first because the set compares case while the relations do not.
bool joinListComplete(SqlTranslator* t) {
  if (!t->outerJoins || t->dialect == SQLT_ORACLE) return true;
  std::set<std::string> written, lowered;
  joinList(t, written);
  for (const std::string& w : written) lowered.insert(lower(w.c_str()));
  for (const SqltOuterJoin* o = t->outerJoins; o; o = o->next)
    if (!lowered.count(lower(outerId(o))) || !lowered.count(lower(dominantId(o)))) return false;
  return true;
}

// An offset of npos, or one where the marker text does not stand, is left alone. Each marker is as
// long as its keyword (4 and 5 characters), and the later one is replaced first, so the other
// offset would hold even if the lengths came to differ.
std::string resolveMarkers(std::string text, size_t from, size_t where) {
  auto put = [&](size_t at, const char* marker, const char* keyword) {
    size_t n = std::strlen(marker);
    if (at != std::string::npos && at + n <= text.size() && text.compare(at, n, marker) == 0)
      text.replace(at, n, keyword);
  };
  if (where != std::string::npos && from != std::string::npos && where < from) {
    put(from, "{MF}", "from");
    put(where, "{MWH}", "where");
  } else {
    put(where, "{MWH}", "where");
    put(from, "{MF}", "from");
  }
  return text;
}

// Has to follow any step that replaces a buffer's text, since the old offsets would point into
// unrelated text. Markers of other buffers are kept.
void dropMarkers(State& st, StringBuffer* buffer) {
  std::vector<Marker> kept;
  for (const Marker& m : st.markers)
    if (m.buffer != buffer) kept.push_back(m);
  st.markers.swap(kept);
}

// Works on a copy and leaves sql1 and the markers as they are. When the statement has several FROM
// or WHERE markers, the first of each kind in sql1 counts.
JoinedText joinedText(SqlTranslator* t, State& st, bool joins) {
  JoinedText x{std::string(t->sql1->str ? t->sql1->str : "", (size_t)t->sql1->len), std::string::npos,
               std::string::npos};
  for (const Marker& m : st.markers) {
    if (m.buffer != t->sql1) continue;
    if (std::strcmp(m.text, "{MF}") == 0 && x.from == std::string::npos) x.from = (size_t)m.offset;
    if (std::strcmp(m.text, "{MWH}") == 0 && x.where == std::string::npos) x.where = (size_t)m.offset;
  }
  if (joins && t->outerJoins && t->dialect != SQLT_ORACLE && x.from != std::string::npos) {
    std::set<std::string> written;
    const std::string ins = " " + joinList(t, written);
    // The 4 is the length of "{MF}": the list goes right behind the marker, and a WHERE marker
    // further on moves by the inserted length.
    x.text.insert(x.from + 4, ins);
    if (x.where != std::string::npos && x.where > x.from) x.where += ins.size();
  }
  return x;
}

void finishJoinList(SqlTranslator* t, State& st) {
  // The markers must be read before dropMarkers forgets them; x holds its own copy of the text, so
  // sql1 can then be overwritten.
  JoinedText x = joinedText(t, st, true);
  dropMarkers(st, t->sql1);
  mystrb_setS(t->sql1, resolveMarkers(x.text, x.from, x.where).c_str());
}

// ---------------------------------------------------------------------------
// Row limits, FOR UPDATE, WHERE CURRENT OF

Result rowLimits(Scan& s) {
  const char* p = skipBlanks(s.p);
  std::string skip;
  if (const char* e = matchKeyword(p, "SKIP")) {
    const char* n = skipBlanks(e);
    // A blank and a number must follow, so a column that happens to be called skip is not taken
    // for the clause. FIRST and LIMIT are tested the same way below.
    const char* ne = isBlank(e) ? readNumber(n) : nullptr;
    if (ne) {
      skip.assign(n, ne);
      p = skipBlanks(ne);
    }
  }
  const char* e = matchKeyword(p, "FIRST");
  if (!e) e = matchKeyword(p, "LIMIT");
  const char* n = e ? skipBlanks(e) : nullptr;
  const char* ne = e && isBlank(e) ? readNumber(n) : nullptr;
  if (!ne) {
    // SKIP alone has no row-limit form that keeps its meaning in every
    // target: the clause stays as written, for the database to report.
    return Applied;
  }
  // Nothing is emitted: the numbers wait in the state until finishRowLimit writes them at the end
  // of the statement.
  s.st.skipText = skip;
  s.st.firstText.assign(n, ne);
  s.st.clause = 1;
  s.p = ne;
  return Applied;
}

// "skip 5 first 10" becomes " offset 5 rows fetch first 10 rows only" or " limit 10 offset 5". The
// first form writes an offset of 0 when there was no SKIP. The text is appended, so sql1 must
// already be complete, and firstText must be set.
void finishRowLimit(SqlTranslator* t, State& st) {
  std::string r;
  switch (t->dialect) {
    case SQLT_ORACLE:
    case SQLT_DB2:
    case SQLT_POSTGRESQL:
    case SQLT_SQLSERVER:
    case SQLT_SYBASE:
      r = " offset " + (st.skipText.empty() ? std::string("0") : st.skipText) + " rows fetch first " + st.firstText +
          " rows only";
      break;
    default:
      r = " limit " + st.firstText;
      if (!st.skipText.empty()) r += " offset " + st.skipText;
      break;
  }
  mystrb_appendS(t->sql1, r.c_str());
}

Result forUpdate(Scan& s) {
  s.emit("for update");
  s.t->statementType = SQLT_TYPE_SELECT_FOR_UPDATE;
  s.st.clause = 7;
  // The caller must already have matched this pattern at s.p, since matchKeyword gives null
  // otherwise. The same holds for whereCurrentOf.
  s.p = matchKeyword(s.p, "FOR?UPDATE");
  return Applied;
}

Result whereCurrentOf(Scan& s) {
  s.emit("where current of");
  // Reads the type before overwriting it: UPDATE gets its own code, and whatever else comes here
  // is treated as a DELETE.
  s.t->statementType = s.type() == SQLT_TYPE_UPDATE ? SQLT_TYPE_UPDATE_CURRENT_OF : SQLT_TYPE_DELETE_CURRENT_OF;
  s.p = matchKeyword(s.p, "WHERE?CURRENT?OF");
  return Applied;
}

// ---------------------------------------------------------------------------
// UPDATE t SET (a, b) = (x, y)

namespace {

// Past a literal starting at p (its closing quote), or null when unclosed.
const char* skipLiteral(const char* p) {
  const char q = *p++;
  while (*p) {
    if (*p == q) {
      // A doubled quote is part of the literal, so 'it''s' is passed as one. A backslash likewise
      // takes the next character with it.
      if (p[1] == q) {
        p += 2;
        continue;
      }
      return p + 1;
    }
    if (*p == '\\' && p[1]) {
      p += 2;
      continue;
    }
    p += charLen(p);
  }
  return nullptr;
}

}  // namespace

// Turns "update t set (a, b) = (1, f(2, 3)) where c = 1" into "update t set a=1, b= f(2, 3)  where
// c = 1". Each early return leaves sql1 and its markers untouched, so a statement of another shape
// passes through as it was.
void finishListUpdate(SqlTranslator* t, State& st) {
  // The pointers below run through this copy, which stays valid when sql1 is replaced at the end.
  const std::string text(t->sql1->str ? t->sql1->str : "", (size_t)t->sql1->len);
  const char* p = matchKeyword(text.c_str(), "UPDATE");
  if (!p || !isBlank(p)) return;
  p = skipBlanks(p);
  const char* e = readIdentifier(p, "_#~!@$%^&*?<>");
  if (!e) return;
  std::string r = "update " + std::string(p, e);
  p = skipBlanks(e);
  if (*p == '.') {  // owner.table
    const char* q = readIdentifier(p + 1, "_#~!@$%^&*?<>");
    if (!q) return;
    r.append(p, q);
    p = skipBlanks(q);
  }
  if (!(p = matchKeyword(p, "SET"))) return;
  r += " set ";
  p = skipBlanks(p);
  if (*p != '(') return;
  std::vector<std::string> columns;
  p = skipBlanks(p + 1);
  for (;;) {
    e = readIdentifier(p);
    if (!e) return;
    columns.emplace_back(p, e);
    p = skipBlanks(e);
    if (*p == ',') {
      p = skipBlanks(p + 1);
      continue;
    }
    if (*p == ')') break;
    return;
  }
  p = skipBlanks(p + 1);
  if (*p != '=') return;
  p = skipBlanks(p + 1);
  if (*p != '(') return;
  p++;
  std::vector<std::string> values;
  const char* v = p;
  // Only commas at depth 0 separate values: in "(1, f(2, 3))" the comma inside f belongs to the
  // second value. Literals are skipped whole, so commas and parentheses in quotes do not count.
  int depth = 0;
  for (;;) {
    if (!*p) return;
    if (*p == '\'' || *p == '"') {
      if (!(p = skipLiteral(p))) return;
      continue;
    }
    if (*p == '(') depth++;
    if (*p == ')') {
      if (depth == 0) break;
      depth--;
    }
    if (*p == ',' && depth == 0) {
      values.emplace_back(v, p);
      v = p + 1;
    }
    p += charLen(p);
  }
  // The last value ends at the closing ")" and not at a comma, so it is added here.
  values.emplace_back(v, p);
  // Columns and values pair by position, so differing counts leave the statement as written.
  if (values.size() != columns.size()) return;
  for (size_t i = 0; i < columns.size(); i++) {
    if (i) r += ", ";
    r += columns[i] + "=" + values[i];
  }
  r += " ";
  r += p + 1;
  // The rewrite moves text: the statement's markers are of no use any more.
  dropMarkers(st, t->sql1);
  mystrb_setS(t->sql1, r.c_str());
}

}  // namespace sqlt
