// Handlers of the language's built-in functions (rts_ family) registered in rtsFunctions.
// Each pops its arguments, pushes its results and returns how many it pushed.
#pragma once

#include <stdint.h>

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

// RUN, EXIT PROGRAM, SLEEP, the environment, error texts, help file and key labels.
QBX_API int rts_run(int argc);
QBX_API int rts_runReturning(int argc);
QBX_API int rts_runWithoutWaiting(int argc);
QBX_API int qbx_system(int argc);
QBX_API int rts_setDefaultRunInFormMode(int argc);
QBX_API int rts_exitProgram(int argc);
QBX_API int rts_sleep(int argc);
QBX_API int qbx_getpid(int argc);
QBX_API int qbx_getversion(int argc);
QBX_API int qbx_getenv(int argc);
QBX_API int qbx_setenv(int argc);
QBX_API int qbx_getresource(int argc);
QBX_API int qbx_get_application_name(int argc);
QBX_API int qbx_get_application_dir_name(int argc);
QBX_API int qbx_err_get(int argc);
QBX_API int qbx_err_quit(int argc);
QBX_API int qbx_gethelp(int argc);
QBX_API int qbx_setkeylabel(int argc);
QBX_API int qbx_keysetlabel(int argc);
QBX_API int qbx_getkeylabel(int argc);
QBX_API int qbx_keyval(int argc);
// Runs a command through the shell (waiting: its status; without waiting: 0; -2 for none).
QBX_API int qbxExec(const char* command, int noWait);
// The same after switching the user interface to line mode (0 for no command).
QBX_API int qbxRun(const char* command, int noWait);
// OPTIONS HELP FILE: the file named, or found along the form path, becomes the help file.
QBX_API void qbxOptionsHelpFile(const char* name);
QBX_API void qbx_reset(void);
QBX_API void qbx_cleanup(void);

// INITIALIZE, VALIDATE, expression assignment, screen arrays, type attributes, DECIMAL maths.
QBX_API int rts_initZero(int argc);
QBX_API int rts_initLike(int argc);
QBX_API int rts_validateLike(int argc);
QBX_API int rts_exprAssign(int argc);
QBX_API int rts_opScrArr(int argc);
QBX_API int qbx_get_type_attribute(int argc);
QBX_API int qbx_decimal_sqrt(int argc);
QBX_API int qbx_decimal_exp(int argc);
QBX_API int qbx_decimal_logn(int argc);
QBX_API int qbx_decimal_power(int argc);
QBX_API int qbx_decimal_truncate(int argc);

// base.Channel.
QBX_API int qbxdb_readLine(int argc);
QBX_API int qbxdb_sendSIGINT(int argc);
QBX_API int qbxdb_sendSIGTRAP(int argc);
QBX_API int Channel_close(int argc);
QBX_API int Channel_C_create(int argc);
QBX_API int Channel_dataAvailable(int argc);
QBX_API int Channel_isEof(int argc);
QBX_API int Channel_openClientSocket(int argc);
QBX_API int Channel_openFile(int argc);
QBX_API int Channel_openPipe(int argc);
QBX_API int Channel_openServerSocket(int argc);
QBX_API int Channel_read(int argc);
QBX_API int Channel_readLine(int argc);
QBX_API int Channel_readOctets(int argc);
QBX_API int Channel_setDelimiter(int argc);
QBX_API int Channel_write(int argc);
QBX_API int Channel_writeLine(int argc);
QBX_API int Channel_writeNoNL(int argc);

// base.MessageServer. The receive socket (0 when not connected) and its reading side:
// msgsrv_waitKey waits up to timeoutMs for a key event, 1 with its key name, 0 on
// timeout, -1 for a datagram refused (another host, or not a key event).
QBX_API int MessageServer_C_connect(int argc);
QBX_API int MessageServer_C_create(int argc);
QBX_API int MessageServer_C_listen(int argc);
QBX_API int MessageServer_C_send(int argc);
QBX_API extern int msgsrv_sock;
QBX_API int msgsrv_waitKey(int timeoutMs, char* keyName, int size);
QBX_API int msgsrv_parseEvent(const char* datagram, int length, char* keyName, int size);
struct sockaddr_in;
QBX_API int msgsrv_senderAllowed(const struct sockaddr_in* from);
// The event line (without its line feed) of one datagram received from
// `from`: 1 when the sender may send and the datagram is exactly one key
// event line, else 0 (the datagram is dropped).
QBX_API int msgsrv_eventLine(const char* datagram, int length, const struct sockaddr_in* from, char* line,
                             int size);
// Reads one waiting datagram without blocking: 1 with its event line, 0 when
// none was waiting or the one read was dropped.
QBX_API int msgsrv_readEventLine(char* line, int size);
QBX_API void msgsrv_reset(void);

// base.StringBuffer and base.StringTokenizer.
QBX_API int StringTokenizer_countTokens(int argc);
QBX_API int StringTokenizer_C_create(int argc);
QBX_API int StringTokenizer_C_createExt(int argc);
QBX_API int StringTokenizer_hasMoreTokens(int argc);
QBX_API int StringTokenizer_nextToken(int argc);
QBX_API int StringBuffer_append(int argc);
QBX_API int StringBuffer_clear(int argc);
QBX_API int StringBuffer_C_create(int argc);
QBX_API int StringBuffer_equals(int argc);
QBX_API int StringBuffer_equalsIgnoreCase(int argc);
QBX_API int StringBuffer_expandTabs(int argc);
QBX_API int StringBuffer_getCharAt(int argc);
QBX_API int StringBuffer_getIndexOf(int argc);
QBX_API int StringBuffer_getLength(int argc);
QBX_API int StringBuffer_insertAt(int argc);
QBX_API int StringBuffer_replace(int argc);
QBX_API int StringBuffer_replaceAt(int argc);
QBX_API int StringBuffer_subString(int argc);
QBX_API int StringBuffer_toLowerCase(int argc);
QBX_API int StringBuffer_toString(int argc);
QBX_API int StringBuffer_toUpperCase(int argc);
QBX_API int StringBuffer_trim(int argc);
QBX_API int StringBuffer_trimLeft(int argc);
QBX_API int StringBuffer_trimLeftWhiteSpace(int argc);
QBX_API int StringBuffer_trimRight(int argc);
QBX_API int StringBuffer_trimRightWhiteSpace(int argc);
QBX_API int StringBuffer_trimWhiteSpace(int argc);

// base.TypeInfo and its private document.
QBX_API int TypeInfo_C_create(int argc);
QBX_API int TypeInfo_C_describe(int argc);
QBX_API void TypeInfo_cleanup(void);
struct DomDocument;
QBX_API struct DomDocument* TypeInfo_document(void);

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
// One turn of a compiled FOREACH without the value stack: the pair
// "rts_sql_intovars(vars...); rts_cursorFetchForeach(cursor, list)" when the
// INTO list is already bound to exactly the n variables locals[index[i]], as
// the pushes above top would show them to rts_sql_intovars (which then
// leaves the list as it is). Gives rts_cursorFetchForeach's result (1: a
// row, 0: no more), or -1, with nothing done, when the list would be bound
// anew.
QBX_API int qbxsql_foreachStep(const struct Field* locals, const uint16_t* index, const struct MyStackCell* top,
                               int n, struct MyObject** cursor, int list);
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
