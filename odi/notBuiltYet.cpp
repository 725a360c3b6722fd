// Entry points of this library's families that are not built yet. Each stops
// the program with an internal error naming itself, so that a statement that
// needs one of these rewrites never passes untranslated in silence.
#include "SqlTranslator_scan.h"
#include "myLog.h"

#define QBX_NOT_BUILT(name) msgInternalError(__FILE_NAME__, __LINE__, "%s is not built yet", name)

namespace sqlt {

// Expressions, functions and date-time values.
Result today(Scan&) { QBX_NOT_BUILT("sqlt::today"); }
Result currentQualified(Scan&) { QBX_NOT_BUILT("sqlt::currentQualified"); }
Result lengthFunction(Scan&) { QBX_NOT_BUILT("sqlt::lengthFunction"); }
Result extend(Scan&) { QBX_NOT_BUILT("sqlt::extend"); }
Result rowid(Scan&) { QBX_NOT_BUILT("sqlt::rowid"); }
Result matches(Scan&) { QBX_NOT_BUILT("sqlt::matches"); }
Result selectUnique(Scan&) { QBX_NOT_BUILT("sqlt::selectUnique"); }
Result columnSubstring(Scan&) { QBX_NOT_BUILT("sqlt::columnSubstring"); }

// Temporary tables and their indexes.
Result createIndex(Scan&) { QBX_NOT_BUILT("sqlt::createIndex"); }
Result dropIndex(Scan&) { QBX_NOT_BUILT("sqlt::dropIndex"); }
Result dropTable(Scan&) { QBX_NOT_BUILT("sqlt::dropTable"); }
Result createTempTable(Scan&) { QBX_NOT_BUILT("sqlt::createTempTable"); }
Result intoTemp(Scan&) { QBX_NOT_BUILT("sqlt::intoTemp"); }
Result withNoLog(Scan&) { QBX_NOT_BUILT("sqlt::withNoLog"); }
void finishCreateTempTable(SqlTranslator*, State&) { QBX_NOT_BUILT("sqlt::finishCreateTempTable"); }
void finishTempIndex(SqlTranslator*, State&) { QBX_NOT_BUILT("sqlt::finishTempIndex"); }
void finishDropTempTable(SqlTranslator*, State&) { QBX_NOT_BUILT("sqlt::finishDropTempTable"); }
void finishIntoTemp(SqlTranslator*, State&) { QBX_NOT_BUILT("sqlt::finishIntoTemp"); }

// Outer joins, row limits and list updates.
Result outerFromList(Scan&, const char*) { QBX_NOT_BUILT("sqlt::outerFromList"); }
Result joinCondition(Scan&) { QBX_NOT_BUILT("sqlt::joinCondition"); }
Result outerColumnMarker(Scan&) { QBX_NOT_BUILT("sqlt::outerColumnMarker"); }
Result rowLimits(Scan&) { QBX_NOT_BUILT("sqlt::rowLimits"); }
Result forUpdate(Scan&) { QBX_NOT_BUILT("sqlt::forUpdate"); }
Result whereCurrentOf(Scan&) { QBX_NOT_BUILT("sqlt::whereCurrentOf"); }
void finishRowLimit(SqlTranslator*, State&) { QBX_NOT_BUILT("sqlt::finishRowLimit"); }
void finishJoinList(SqlTranslator*, State&) { QBX_NOT_BUILT("sqlt::finishJoinList"); }
void finishListUpdate(SqlTranslator*, State&) { QBX_NOT_BUILT("sqlt::finishListUpdate"); }

}  // namespace sqlt
