// Inside of the SQL translator: the scan position, the lexical helpers shared
// by every rule, and the rules each translator file supplies.
#pragma once

#include <string>
#include <vector>

#include "SqlTranslator.h"
#include "myAlloc.h"

namespace sqlt {

// A FROM or WHERE marker written into an output buffer, replaced by its
// keyword at the end of the translation (only these, never a copy of the
// marker text that came with the statement, e.g. inside a literal). A
// finishing step that moves text of a buffer moves its markers' offsets too.
struct Marker {
  StringBuffer* buffer;
  int offset;
  const char* text;         // "{MF}" or "{MWH}"
  const char* replacement;  // "from" or "where"
};

// Per-statement state of the scan.
struct State {
  int clause = 0;  // 1 select list, 2 FROM, 3 WHERE, 4 ORDER BY, 6 GROUP BY, 7 FOR UPDATE
  bool fromMarked = false;
  bool whereMarked = false;
  std::string skipText;
  std::string firstText;
  std::vector<Marker> markers;
};

// The scan of one statement.
struct Scan {
  SqlTranslator* t;
  const char* text;   // the statement
  const char* start;  // its first non-blank character
  const char* p;      // the current position
  State& st;
  StringBuffer* out;  // the translated text (t->sql1)

  const SqlTranslatorSwitches& sw() const { return t->switches; }
  // The dialect, with the second MySQL code folded onto the first.
  int dialect() const { return t->dialect == SQLT_MYSQL2 ? SQLT_MYSQL : t->dialect; }
  int type() const { return t->statementType; }
  bool atStart() const { return p == start; }
  void emit(const char* s) { mystrb_appendS(out, s); }
  void emit(const std::string& s) { mystrb_appendSN(out, s.data(), (int)s.size()); }
  void emitN(const char* s, int n) { mystrb_appendSN(out, s, n); }
  void emitMarker(const char* text, const char* replacement) {
    st.markers.push_back({out, out->len, text, replacement});
    emit(text);
  }
};

// What a rule did at the current word.
enum Result { NoMatch, Applied, Failed };

// Lexical helpers.
int charLen(const char* p);                 // bytes of the character at p, 0 at the end
bool isLetter(const char* p);               // a byte of a multi-byte character counts
bool isDigit(const char* p);
bool isBlank(const char* p);
bool isWordChar(const char* p);             // letter, digit or "_"
const char* skipBlanks(const char* p);
const char* skipWord(const char* p);        // past the run of letters, digits and "_"
// Position after the keyword pattern at p ("?" = one or more spaces or tabs), or null.
const char* matchKeyword(const char* p, const char* pattern);
// Position after an identifier starting at p (a letter or one of extra first), or null.
const char* readIdentifier(const char* p, const char* extra = "_");
// A table name (owner.table without the blanks, or an identifier), or null.
const char* readTableName(const char* p, std::string& name);
// A number: optional sign, digits, optional "." and digits; null when none.
const char* readNumber(const char* p);
// A size clause: p itself with n = m = -1 when there is none, null when malformed.
const char* readSizeClause(const char* p, int& n, int& m);
// Date-time units: YEAR 1 ... FRACTION 7.
enum Unit { YEAR = 1, MONTH, DAY, HOUR, MINUTE, SECOND, FRACTION };
const char* readUnit(const char* p, int& unit);
// A date-time qualifier "start TO end[(n)]"; null when it cannot be read.
const char* readQualifier(const char* p, int& start, int& end, int& n);
// The target name of a registered temporary table named at p (as a keyword), or null.
const SqltTempTable* findTempTable(SqlTranslator* t, const char* p, const char** after);

// Pools of the registry entries and outer-join relations.
extern AllocPool g_tempTabPool;
extern AllocPool g_tempIdxPool;
extern AllocPool g_outerPool;

// Text of an optional setting; null when unset or empty.
inline const char* settingText(const MyString* s) { return s && s->len > 0 ? s->chars : nullptr; }
// Whether the relations of the statement can all be written as a join list
// (every outer table has a join condition linking it to the list).
bool joinListComplete(SqlTranslator* t);
// Registers a temporary table (or finds it) and returns its target name.
const char* registerTempTable(SqlTranslator* t, const std::string& name);
// The target name of a registered temporary table with exactly this name, or null.
const char* tempTargetOf(SqlTranslator* t, const std::string& name);
// Whether the table or alias `name` is the outer table of a relation.
bool isOuterTable(SqlTranslator* t, const std::string& name);

// The translated text of sql1 with the offsets of its FROM and WHERE markers
// (npos when absent); with `joins`, the join list of the statement's
// relations is inserted after the FROM marker (not in Oracle, which keeps its
// FROM list).
struct JoinedText {
  std::string text;
  size_t from;
  size_t where;
};
JoinedText joinedText(SqlTranslator* t, State& st, bool joins);
// The text with the markers at these offsets replaced by their keywords.
std::string resolveMarkers(std::string text, size_t from, size_t where);
// Forgets the markers of a buffer whose text a finishing step has replaced.
void dropMarkers(State& st, StringBuffer* buffer);

// Rules of the data-type file.
Result dataType(Scan& s);
Result serialColumn(Scan& s, const char* identEnd);

// Rules of the expression, temporary-table and outer-join families.
Result today(Scan& s);
Result currentQualified(Scan& s);
Result lengthFunction(Scan& s);
Result extend(Scan& s);
Result rowid(Scan& s);
Result matches(Scan& s);
Result selectUnique(Scan& s);
Result columnSubstring(Scan& s);
Result outerFromList(Scan& s, const char* afterFrom);
Result joinCondition(Scan& s);
Result outerColumnMarker(Scan& s);
Result createIndex(Scan& s);
Result dropIndex(Scan& s);
Result dropTable(Scan& s);
Result createTempTable(Scan& s);
Result intoTemp(Scan& s);
Result withNoLog(Scan& s);
Result rowLimits(Scan& s);
Result forUpdate(Scan& s);
Result whereCurrentOf(Scan& s);
// Finishing steps of those families.
void finishCreateTempTable(SqlTranslator* t, State& st);
void finishTempIndex(SqlTranslator* t, State& st);
void finishDropTempTable(SqlTranslator* t, State& st);
void finishRowLimit(SqlTranslator* t, State& st);
void finishJoinList(SqlTranslator* t, State& st);
void finishIntoTemp(SqlTranslator* t, State& st);
void finishListUpdate(SqlTranslator* t, State& st);

}  // namespace sqlt

struct SqltState : sqlt::State {};
