// Handlers of the language's built-in functions (rts_ family) registered in rtsFunctions.
// Each pops its arguments, pushes its results and returns how many it pushed.
#pragma once

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Text and formatting.
QBX_API int qbx_length(int argc);
QBX_API int qbx_upshift(int argc);
QBX_API int qbx_downshift(int argc);
QBX_API int rts_Concat(int argc);
QBX_API int rts_doCat(int argc);
QBX_API int rts_sfmt(int argc);
QBX_API int rts_using(int argc);
QBX_API int rts_ascii(int argc);
QBX_API int rts_ord(int argc);
QBX_API int rts_lstr(int argc);
QBX_API int qbx_mblen(int argc);
QBX_API int qbx_width(int argc);

// String methods, LIKE and MATCHES.
QBX_API int String_append(int argc);
QBX_API int String_equals(int argc);
QBX_API int String_equalsIgnoreCase(int argc);
QBX_API int String_expandTabs(int argc);
QBX_API int String_getCharAt(int argc);
QBX_API int String_getIndexOf(int argc);
QBX_API int String_getLength(int argc);
QBX_API int String_matches(int argc);
QBX_API int String_replaceAll(int argc);
QBX_API int String_replaceFirst(int argc);
QBX_API int String_split(int argc);
QBX_API int String_subString(int argc);
QBX_API int String_toLowerCase(int argc);
QBX_API int String_toUpperCase(int argc);
QBX_API int String_trim(int argc);
QBX_API int String_trimLeft(int argc);
QBX_API int String_trimLeftWhiteSpace(int argc);
QBX_API int String_trimRight(int argc);
QBX_API int String_trimRightWhiteSpace(int argc);
QBX_API int String_trimWhiteSpace(int argc);
QBX_API int rts_like(int argc);
QBX_API int rts_likeEsc(int argc);
QBX_API int rts_matches(int argc);
QBX_API int rts_matchesEsc(int argc);

// Program control and environment.
QBX_API int qbx_num_args(int argc);
QBX_API int qbx_arg_val(int argc);
QBX_API int qbx_startlog(int argc);
QBX_API int qbx_errorlog(int argc);
QBX_API int rts_deferInterrupt(int argc);
QBX_API int rts_deferQuit(int argc);

// Variables.
QBX_API int rts_forInit(int argc);
QBX_API int rts_initNull(int argc);
// INSTANCEOF and CAST of Java objects.
QBX_API int rts_instanceof(int argc);
QBX_API int rts_cast(int argc);

// Date and time.
QBX_API int rts_current(int argc);
QBX_API int rts_date(int argc);
QBX_API int rts_datetime(int argc);
QBX_API int rts_day(int argc);
QBX_API int rts_extend(int argc);
QBX_API int rts_getDate(int argc);
QBX_API int rts_interval(int argc);
QBX_API int rts_mdy(int argc);
QBX_API int rts_month(int argc);
QBX_API int rts_time(int argc);
QBX_API int rts_time1(int argc);
QBX_API int rts_today(int argc);
QBX_API int rts_units(int argc);
QBX_API int rts_weekday(int argc);
QBX_API int rts_year(int argc);

// Application class.
QBX_API int Application_C_reloadResources(int argc);
QBX_API int Application_C_getArgument(int argc);
QBX_API int Application_C_getArgumentCount(int argc);
QBX_API int Application_C_getProgramDir(int argc);
QBX_API int Application_C_getProgramName(int argc);
QBX_API int Application_C_getQbxDir(int argc);
QBX_API int Application_C_getResourceEntry(int argc);
QBX_API int Application_C_getStackTrace(int argc);
QBX_API int Application_C_isMobile(int argc);

// BYTE and TEXT variables.
QBX_API int Byte_readFile(int argc);
QBX_API int Byte_writeFile(int argc);
QBX_API int Text_getLength(int argc);
QBX_API int Text_readFile(int argc);
QBX_API int Text_writeFile(int argc);

// Arrays.
QBX_API int Array_sort(int argc);
QBX_API int Array_appendElement(int argc);
QBX_API int Array_clear(int argc);
QBX_API int Array_copyTo(int argc);
QBX_API int Array_deleteElement(int argc);
QBX_API int Array_getLength(int argc);
QBX_API int Array_insertElement(int argc);
QBX_API int Array_search(int argc);
QBX_API int Array_searchRange(int argc);

// Dictionaries.
QBX_API int Dictionary_C_clear(int argc);
QBX_API int Dictionary_C_contains(int argc);
QBX_API int Dictionary_C_copyTo(int argc);
QBX_API int Dictionary_C_getKeys(int argc);
QBX_API int Dictionary_C_getLength(int argc);
QBX_API int Dictionary_C_remove(int argc);
QBX_API int rts_dictionary_subscript(int argc);

// Display statements.
QBX_API int rts_display(int argc);

// SQL connections, cursors and diagnosis.
QBX_API int rts_sql_usevars(int argc);
QBX_API int rts_sql_intovars(int argc);
QBX_API int rts_sql_database(int argc);
QBX_API int rts_sql_createDatabase(int argc);
QBX_API int rts_sql_closeDatabase(int argc);
QBX_API int rts_sql_connect(int argc);
QBX_API int rts_sql_setConnection(int argc);
QBX_API int rts_sql_disconnect(int argc);
QBX_API int rts_cursorPrepare(int argc);
QBX_API int rts_cursorDeclare(int argc);
QBX_API int rts_cursorDeclareForStmt(int argc);
QBX_API int rts_cursorOpen(int argc);
QBX_API int rts_cursorFetch(int argc);
QBX_API int rts_cursorFetchForeach(int argc);
QBX_API int rts_cursorPut(int argc);
QBX_API int rts_cursorFlush(int argc);
QBX_API int rts_cursorClose(int argc);
QBX_API int rts_cursorFree(int argc);
QBX_API int rts_sqlstate(int argc);
QBX_API int rts_sqlerrmessage(int argc);
QBX_API int qbx_db_driver_type(int argc);
QBX_API int qbx_sqldebug(int argc);
// SQL statements, LOAD and UNLOAD, large-object locators.
QBX_API int rts_sql_usevarsinout(int argc);
QBX_API int rts_sql_usevarsexcept(int argc);
QBX_API int rts_sql_select(int argc);
QBX_API int rts_sql_insert(int argc);
QBX_API int rts_sql_update(int argc);
QBX_API int rts_sql_delete(int argc);
QBX_API int rts_sql_execute(int argc);
QBX_API int rts_sql_executeuse(int argc);
QBX_API int rts_sql_executestmt(int argc);
QBX_API int rts_sql_beginwork(int argc);
QBX_API int rts_sql_commitwork(int argc);
QBX_API int rts_sql_rollbackwork(int argc);
QBX_API int rts_sql_savepoint(int argc);
QBX_API int rts_sql_releaseSavepoint(int argc);
QBX_API int rts_sql_rollbackWorkToSavepoint(int argc);
QBX_API int rts_sql_setIsolationTo(int argc);
QBX_API int rts_sql_setLockMode(int argc);
QBX_API int rts_sql_createprocedurefrom(int argc);
QBX_API int rts_sql_load(int argc);
QBX_API int rts_sql_unload(int argc);
QBX_API int rts_locateInMemory(int argc);
QBX_API int rts_locateInFile(int argc);
QBX_API int rts_blobFree(int argc);
QBX_API int qbx_inetlogin(int argc);
// The statement text with WHERE CURRENT OF <name> naming the internal cursor
// declared as name in module; the text itself when it does not end so.
QBX_API const char* qbxsql_rewriteCurrentOf(const char* sql, const char* module);
// base.SqlHandle.
QBX_API int SqlHandle_C_create(int argc);
QBX_API int SqlHandle_X_prepare(int argc);
QBX_API int SqlHandle_X_setParameter(int argc);
QBX_API int SqlHandle_X_setParameterType(int argc);
QBX_API int SqlHandle_X_execute(int argc);
QBX_API int SqlHandle_X_open(int argc);
QBX_API int SqlHandle_X_openScrollCursor(int argc);
QBX_API int SqlHandle_X_fetch(int argc);
QBX_API int SqlHandle_X_fetchPrevious(int argc);
QBX_API int SqlHandle_X_fetchFirst(int argc);
QBX_API int SqlHandle_X_fetchLast(int argc);
QBX_API int SqlHandle_X_fetchAbsolute(int argc);
QBX_API int SqlHandle_X_fetchRelative(int argc);
QBX_API int SqlHandle_X_put(int argc);
QBX_API int SqlHandle_X_flush(int argc);
QBX_API int SqlHandle_X_close(int argc);
QBX_API int SqlHandle_X_getResultCount(int argc);
QBX_API int SqlHandle_X_getResultName(int argc);
QBX_API int SqlHandle_X_getResultType(int argc);
QBX_API int SqlHandle_X_getResultValue(int argc);
// The number of parameter markers of an SQL text (quotes and comments skipped), and
// whether the text is a query (its first word, after blanks and comments, SELECT or WITH).
QBX_API int SqlHandle_countParameters(const char* sql);
QBX_API int SqlHandle_isQuery(const char* sql);
// The result of the latest SQL statement built-in.
QBX_API int Sql_lastResult(void);
QBX_API void Sql_cleanup(void);

QBX_EXTERN_C_END
