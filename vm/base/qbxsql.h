// SQL dispatcher of the virtual machine (qbxsql_ family): drivers and connections,
// cursors and statements, the SQL communication area, SQL error texts and the SQL trace.
// Every operation returns the new sqlcode (0, 100 or a negative error number).
#pragma once

#include <stdint.h>

#include "ODI_Driver.h"
#include "myAlloc.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// One loaded driver library.
typedef struct MyDriver {
  struct MyDriver* next;
  MyString* name;    // library name as requested; found again by exact comparison
  void* library;     // dynamic-loader handle
  ODI_Driver* ops;   // the driver's operation table
  uint8_t flags;     // MYDRIVER_IFX
} MyDriver;
#define MYDRIVER_IFX 0x01  // the driver's type text is "ifx": it owns message texts and connection names

// One open connection.
typedef struct MyConnection {
  struct MyConnection* next;
  MyString* name;      // "_1" for DATABASE, else the AS name or the connection string
  MyString* target;      // source (DATABASE), name (CREATE DATABASE) or connection string (CONNECT)
  void* handle;        // the driver's connection handle; null after CLOSE DATABASE
  MyDriver* driver;    // driver that owns the handle
} MyConnection;

// The cursor object, also the object of base.SqlHandle.
typedef struct MySqlHandle {
  MyObject hdr;
  MyString* name;            // internal name "cu<id>", the name given to the driver
  char* module;              // module of the statement that declared or prepared it
  char* declaredName;        // name written in the 4GL statement, or null
  struct MySqlHandle* next;  // cursor list, newest first
  StringBuffer* sql;         // text last prepared or declared
  SqlVars* useVars;          // input list bound at DECLARE, or the parameters
  SqlVars* intoVars;         // output list bound at DECLARE, or the result buffers
  void* priv;                // the driver's statement handle
  MyDriver* driver;          // driver that made priv
  MyConnection* connection;  // connection priv belongs to, or null
  int32_t id;                // index in the cursor-id table
  uint8_t flags;             // MYSQLHANDLE_DECLARED
  void* paramTypes;          // declared parameter types, or null
} MySqlHandle;
#define MYSQLHANDLE_DECLARED 0x01

QBX_API extern const MyClass MySqlHandle__myClass;
QBX_API extern FieldType* MySqlHandle__fieldType;

// The two communication areas; "sqlca" names one of them (qbxsql_registerSqlca).
QBX_API extern qbxsql_sqlca_t qbxsql_sqlca;
QBX_API extern qbxsql_sqlca_lc3_t qbxsql_sqlca_lc3;

// Dispatcher state, read by the built-ins, the reports and the tests.
QBX_API extern MyDriver* qbxsql_drivers;
QBX_API extern MyDriver* qbxsql_currentDriver;
QBX_API extern MyConnection* qbxsql_connections;
QBX_API extern MyConnection* qbxsql_currentConnection;
QBX_API extern MyConnection* qbxsql_defaultConnection;
QBX_API extern MySqlHandle* qbxsql_firstCursor;
QBX_API extern SqlVars* qbxsql_useVars;
QBX_API extern SqlVars* qbxsql_intoVars;

// ---- Drivers and connections ----------------------------------------------
QBX_API int qbxsql_database(const char* name, SqlVars* use, int exclusive);
QBX_API int qbxsql_closeDatabase(void);
QBX_API int qbxsql_createDatabase(const char* name, SqlVars* use);
QBX_API int qbxsql_connect(int type, const char* target, const char* asName, const char* user, const char* auth,
                           int flags);
QBX_API int qbxsql_setConnection(int type, const char* ident, int dormant);
QBX_API int qbxsql_disconnect(int type, const char* ident);
QBX_API void qbxsql_setInterrupt(int on);
QBX_API int qbxsql_interrupt(void);
// Stops the running statement whatever OPTIONS SQL INTERRUPT says (the program
// ends when it returns); only sets the driver's flags, from a signal handler.
QBX_API int qbxsql_interruptForEnd(void);
QBX_API const char* qbxsql_getDriverType(void);
QBX_API int qbxsql_sqlexit(void);
QBX_API void qbxsql_init(void);
QBX_API void qbxsql_stop(void);
QBX_API void qbxsql_reset(void);
QBX_API void _qbxsql_cleanup(void);

QBX_API int qbxsql_loadDriver(const char* name, MyDriver** out);
// The default library name: "dbi.default.driver" through the alias table, else "dbmdefault".
QBX_API const char* qbxsql_defaultDriverName(void);
// The library name of a driver name: an alias gives its library, any other text itself.
QBX_API const char* qbxsql_driverAlias(const char* name);
// Loads the default driver when there is no current driver; 0 or the load's error.
QBX_API int qbxsql_needDriver(void);

// Parsed connection string: name['+'key='value',...]; fields are heap texts or null.
typedef struct QbxsqlDbTarget {
  char* name;
  char* resource;
  char* source;
  char* driver;
  char* username;
  char* password;
} QbxsqlDbTarget;
QBX_API int qbxsql_parseDatabaseTarget(const char* text, QbxsqlDbTarget* out);
QBX_API void qbxsql_freeDatabaseTarget(QbxsqlDbTarget* target);

#define QBXSQL_MAX_PARAMS 256
// Per-database profile entries "dbi.database.<name>.<key>": keys[] and values[]
// (null-terminated, at most QBXSQL_MAX_PARAMS); the texts point into the profile store.
QBX_API int qbxsql_getDatabaseParams(const char* name, char** keys, char** values);
QBX_API const char* qbxsql_lookupParam(const char* key, char** keys, char** values);

// Resolved connection parameters of a connection string (heap texts, or null).
typedef struct QbxsqlUserAuth {
  char* driver;
  char* source;
  char* user;
  char* password;
  char* keys[QBXSQL_MAX_PARAMS + 1];
  char* values[QBXSQL_MAX_PARAMS + 1];
} QbxsqlUserAuth;
QBX_API int getUserAuth(const char* target, QbxsqlUserAuth* out);
QBX_API void qbxsql_freeUserAuth(QbxsqlUserAuth* auth);

QBX_API MyConnection* qbxsql_findConnection(const char* name);

// ---- Cursors, statements and the communication area -----------------------
QBX_API int qbxsql_select(const char* sql, SqlVars* use, SqlVars* into);
QBX_API int qbxsql_execute(const char* sql, SqlVars* use);
QBX_API int qbxsql_beginWork(void);
QBX_API int qbxsql_commitWork(void);
QBX_API int qbxsql_rollbackWork(void);
QBX_API int qbxsql_savepoint(const char* name, int unique);
QBX_API int qbxsql_releaseSavepoint(const char* name);
QBX_API int qbxsql_rollbackWorkToSavepoint(const char* name);
QBX_API int qbxsql_setIsolationTo(int level);
QBX_API int qbxsql_setLockMode(int mode);
QBX_API int qbxsql_createProcedureFrom(const char* fileName);

// LOAD FROM fileName [DELIMITER delimiter] insertText, UNLOAD TO fileName [DELIMITER delimiter] selectText.
QBX_API int qbxsql_load(const char* fileName, const char* delimiter, const char* insertText);
QBX_API int qbxsql_unload(const char* fileName, const char* delimiter, const char* selectText, SqlVars* use);
// The SELECT of the target columns of INSERT INTO table [(columns)]: 0, or -809.
QBX_API int qbxsql_loadInsertToSelect(StringBuffer* out, const char* insertText);

QBX_API int qbxsql_cuPrepareStmt(MySqlHandle* cu, const char* sql);
QBX_API int qbxsql_cuDeclare(MySqlHandle* cu, int scroll, SqlVars* use, SqlVars* into, const char* sql, int hold);
QBX_API int qbxsql_cuDeclarePrepared(MySqlHandle* cu, int scroll, MySqlHandle* prepared, int hold);
QBX_API int qbxsql_cuOpen(MySqlHandle* cu, SqlVars* use, int reoptimize);
QBX_API int qbxsql_cuFetch(MySqlHandle* cu, SqlVars* into, int fetchType, int offset);
QBX_API int qbxsql_cuPut(MySqlHandle* cu, SqlVars* use);
QBX_API int qbxsql_cuFlush(MySqlHandle* cu);
QBX_API int qbxsql_cuClose(MySqlHandle* cu);
QBX_API int qbxsql_cuFree(MySqlHandle* cu);
QBX_API int qbxsql_cuExecuteStmt(MySqlHandle* cu, SqlVars* use, SqlVars* into);
QBX_API int qbxsql_cuCreateResultBuffers(MySqlHandle* cu);
QBX_API const char* qbxsql_getResultName(MySqlHandle* cu, int index0);

QBX_API int qbxsql_fillSqlca(int code);
QBX_API int qbxsql_setCode(int code);
QBX_API int qbxsql_setCodeRows(int rows);
QBX_API int qbxsql_getSqlWarning(void);
QBX_API int qbxsql_getLiteral(int typeCode, int qualifier, void* data, StringBuffer* out);
QBX_API int qbxsql_getMatches(MyString* column, MyString* pattern, StringBuffer* out);
// Clears the byte record (and the character record when QBX_LOGICAL_CHARS is above 1, with both = 1).
QBX_API void qbxsql_clearSqlca(int both);
// Stores code as sqlcode of both records and returns it.
QBX_API int qbxsql_storeCode(int code);
// Registers the record of the current semantics as the 4GL global "sqlca".
QBX_API void qbxsql_registerSqlca(void);

// A new cursor object with its statement on the current connection; when no driver
// can be loaded the cursor has no statement and the load's error is returned.
QBX_API int qbxsql_newCursor(MySqlHandle** out);
// A new cursor object; when no driver can be loaded the load's error is raised as an SQL error.
QBX_API MySqlHandle* MySqlHandle_create(void);
QBX_API void MySqlHandle_free(MySqlHandle* cu);
QBX_API void MySqlHandle_release(void* cu);

QBX_API SqlVars* sqlvars_newUseVars(int n);
QBX_API SqlVars* sqlvars_newIntoVars(int n);
QBX_API void sqlvars_bind(SqlVars* v, Field* f, int dir);
QBX_API void SqlVars_free(SqlVars* v);
// Frees the owned variables and drops the object references of a list, leaving it empty.
QBX_API void sqlvars_clear(SqlVars* v);

// ---- Error texts and the trace ---------------------------------------------
QBX_API char* runtime_err_get(char* buf, int size, int code);
QBX_API char* qbxsql_getSqlMessage(int code, char* buf, int size);
QBX_API const char* qbxsql_getErrMsg(void);
QBX_API void qbxsql_setErrMsg(const char* text);
QBX_API MyString* qbxsql_getSqlErrMessage(void);
QBX_API MyString* qbxsql_getSqlState(void);
QBX_API void qbxsql_sqldebug(int level);
QBX_API void qbxsql_traceBegin(const char* label, const char* fragment);
QBX_API void qbxsql_traceEnd(MySqlHandle* cursor, SqlVars* use, SqlVars* into, int scroll, int hold, int flags,
                             int withCode);
QBX_API void qbxsql_traceLine(const char* format, const char* argument);
QBX_API void qbxsql_traceLineInt(const char* format, int argument);
// The shown value of a variable in the trace (escaped, at most 64 columns).
QBX_API void qbxsql_traceValue(Field* f, StringBuffer* out);
// Releases the trace label, fragment and the stored message.
QBX_API void qbxsql_traceCleanup(void);
// The runtime's error callbacks over the SQL layer (installed at machine start).
QBX_API int qbxsql_formatError(int code, char* buf, int size);

QBX_EXTERN_C_END
