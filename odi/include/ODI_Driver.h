// Database driver interface: the operation table a driver library returns from
// ODI_createDriver, and the records that cross between the SQL layer and drivers.
//
// A driver is a shared library <QBXDIR>/dbdrivers/<name>.so with one exported
// entry, ODI_createDriver, returning a static ODI_Driver: the interface version
// (ODI_INTERFACE_VERSION) and 43 operations in the fixed slot order of
// ODI_SLOT_LIST. The SQL layer of the virtual machine calls drivers only through
// this table; drivers read host-variable lists (SqlVars) and fill the byte form of
// the SQL communication area (qbxsql_sqlca) after every operation (slot 3).
//
// Handles are opaque: a connection handle comes from slots 11, 12 and 14 and is
// given back in every connection-level call; a statement handle comes from slot 27
// and is given back in every statement call until slot 28 frees it.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "myAlloc.h"
#include "myField.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "qbx_export.h"

#define ODI_INTERFACE_VERSION 400
#define ODI_SLOT_COUNT 43

QBX_EXTERN_C_BEGIN

// Host-variable list handed to a driver. A driver reads size and hostVar only:
// variable i binds parameter marker i+1 or receives result column i.
typedef struct SqlVars {
  int32_t nMax;        // capacity
  Field* hostVar;      // {data, type} of each bound variable
  uint8_t* dir;        // direction of each: SQLVARS_IN or SQLVARS_OUT
  Field** owned;       // variables the SQL layer created for the list (or null)
  MyObject** objects;  // counted references to objects holding bound variables (or null)
  int32_t size;        // number bound
} SqlVars;

#define SQLVARS_IN 1
#define SQLVARS_OUT 4

// The SQL communication area in byte semantics: the record drivers fill. The
// record header is the weak-reference slot every RECORD variable starts with, one
// pointer wide; the members follow at their natural alignment.
typedef struct qbxsql_sqlca_t {
  void* header;          // always null
  int32_t sqlcode;       // result of the last statement
  char sqlerrm[72];      // VARCHAR(71): message parameter
  char sqlerrp[8];       // CHAR(7)
  int32_t sqlerrd[6];    // [1] native error code or last SERIAL, [2] rows processed
  char sqlawarn[8];      // CHAR(7): [0] 'W' when any warning, [1]-[6] the flags
} qbxsql_sqlca_t;

// The same area in character semantics (4 bytes per character); never given to a driver.
typedef struct qbxsql_sqlca_lc3_t {
  void* header;
  int32_t sqlcode;
  char sqlerrm[285];
  char sqlerrp[29];
  int32_t sqlerrd[6];
  char sqlawarn[29];
} qbxsql_sqlca_lc3_t;

// A driver's record of the last operation's outcome.
typedef struct SqlLastError {
  char warnings[8];       // sqlawarn text; first byte 0: no warning
  int32_t rows;           // rows affected or delivered
  int64_t serial;         // SERIAL value of the last INSERT, 0 if none
  StringBuffer* message;  // native error message, empty if none
  char sqlState[6];       // five characters and NUL; empty if not set
  int32_t nativeCode;     // native error code, 0 if none
} SqlLastError;

// The 43 operations in slot order: X(slot, name, result, parameters).
#define ODI_SLOT_LIST(X)                                                                                        \
  X(1, ODI_releaseDriver, void, (void))                                                                         \
  X(2, ODI_Stop, int, (void))                                                                                   \
  X(3, ODI_getSqlca, void, (qbxsql_sqlca_t * sqlca))                                                            \
  X(4, ODI_getSqlState, MyString*, (void))                                                                      \
  X(5, ODI_getErrMessage, MyString*, (void))                                                                    \
  X(6, ODI_getSqlMessage, MyString*, (int code))                                                                \
  X(7, ODI_getLiteral, int, (int typeCode, int qualifier, void* data, StringBuffer* out))                       \
  X(8, ODI_setInterrupt, int, (int enabled))                                                                    \
  X(9, ODI_interrupt, int, (void))                                                                              \
  X(10, ODI_getDriverType, const char*, (void))                                                                 \
  X(11, ODI_createDatabase, int, (void** connOut, const char* name, SqlVars* use))                              \
  X(12, ODI_database, int,                                                                                      \
    (void** connOut, const char* source, int exclusive, const char* user, const char* password, char** keys,  \
     char** values))                                                                                            \
  X(13, ODI_closeDatabase, int, (void* conn))                                                                   \
  X(14, ODI_Connect, int,                                                                                       \
    (void** connOut, int type, const char* source, const char* connName, const char* user, const char* auth,  \
     int flags, char** keys, char** values))                                                                    \
  X(15, ODI_setConnection, int, (int type, const char* ident, int dormant, void* conn))                         \
  X(16, ODI_disconnect, int, (int type, const char* ident, void* conn))                                         \
  X(17, ODI_createProcedureFrom, int, (void* conn, const char* fileName))                                       \
  X(18, ODI_setIsolation, int, (void* conn, int level))                                                         \
  X(19, ODI_setLockMode, int, (void* conn, int mode))                                                           \
  X(20, ODI_beginWork, int, (void* conn))                                                                       \
  X(21, ODI_commitWork, int, (void* conn))                                                                      \
  X(22, ODI_rollbackWork, int, (void* conn))                                                                    \
  X(23, ODI_savepoint, int, (void* conn, const char* name, int unique))                                         \
  X(24, ODI_releaseSavepoint, int, (void* conn, const char* name))                                              \
  X(25, ODI_rollbackToSavepoint, int, (void* conn, const char* name))                                           \
  X(26, ODI_execImmediate, int, (void* conn, const char* sql, SqlVars* use, SqlVars* into))                     \
  X(27, ODI_newStatement, void*, (void* conn, const char* name))                                                \
  X(28, ODI_freeStatement, void, (void* stmt))                                                                  \
  X(29, ODI_prepare, int, (void* stmt, const char* sql))                                                        \
  X(30, ODI_execute, int, (void* stmt, SqlVars* use, SqlVars* into))                                            \
  X(31, ODI_declare, int, (void* stmt, const char* sql, SqlVars* use, SqlVars* into, int scroll, int hold))     \
  X(32, ODI_declarePrepared, int, (void* stmt, void* prepared, SqlVars* use, SqlVars* into, int scroll, int hold)) \
  X(33, ODI_open, int, (void* stmt, SqlVars* use, int reoptimize))                                              \
  X(34, ODI_fetch, int, (void* stmt, int fetchType, int offset, SqlVars* into))                                 \
  X(35, ODI_put, int, (void* stmt, SqlVars* use))                                                               \
  X(36, ODI_flush, int, (void* stmt))                                                                           \
  X(37, ODI_close, int, (void* stmt))                                                                           \
  X(38, ODI_free, int, (void* stmt))                                                                            \
  X(39, ODI_getStatementText, MyString*, (void* stmt))                                                          \
  X(40, ODI_getResultCount, int, (void* stmt))                                                                  \
  X(41, ODI_getResultType, FieldType*, (void* stmt, int index, FieldType* out))                                 \
  X(42, ODI_getMatches, int, (MyString * column, MyString* pattern, StringBuffer* out))                         \
  X(43, ODI_getResultName, const char*, (void* stmt, int index))

// The operation table: the version word, then one pointer per slot.
#define ODI_SLOT_FIELD(slot, name, result, params) result(*name) params;
typedef struct ODI_Driver {
  int32_t version;
  ODI_SLOT_LIST(ODI_SLOT_FIELD)
} ODI_Driver;
#undef ODI_SLOT_FIELD

// The one entry of a driver library.
typedef ODI_Driver* (*ODI_createDriver_fn)(void);

QBX_EXTERN_C_END

#ifdef __cplusplus
// The area's layout is part of the driver interface: every member sits where the
// record header (one pointer) plus the fixed member offsets put it.
#define QBXSQL_HDR ((size_t)sizeof(void*))
static_assert(offsetof(qbxsql_sqlca_t, sqlcode) == QBXSQL_HDR, "sqlcode after the header");
static_assert(offsetof(qbxsql_sqlca_t, sqlerrm) == QBXSQL_HDR + 4, "sqlerrm");
static_assert(offsetof(qbxsql_sqlca_t, sqlerrp) == QBXSQL_HDR + 76, "sqlerrp");
static_assert(offsetof(qbxsql_sqlca_t, sqlerrd) == QBXSQL_HDR + 84, "sqlerrd");
static_assert(offsetof(qbxsql_sqlca_t, sqlerrd[1]) == QBXSQL_HDR + 88, "sqlerrd element 2");
static_assert(offsetof(qbxsql_sqlca_t, sqlerrd[2]) == QBXSQL_HDR + 92, "sqlerrd element 3");
static_assert(offsetof(qbxsql_sqlca_t, sqlawarn) == QBXSQL_HDR + 108, "sqlawarn");
static_assert(sizeof(qbxsql_sqlca_t) == (QBXSQL_HDR + 116 + QBXSQL_HDR - 1) / QBXSQL_HDR * QBXSQL_HDR, "size");
static_assert(offsetof(qbxsql_sqlca_lc3_t, sqlcode) == QBXSQL_HDR, "lc3 sqlcode");
static_assert(offsetof(qbxsql_sqlca_lc3_t, sqlerrm) == QBXSQL_HDR + 4, "lc3 sqlerrm");
static_assert(offsetof(qbxsql_sqlca_lc3_t, sqlerrp) == QBXSQL_HDR + 289, "lc3 sqlerrp");
static_assert(offsetof(qbxsql_sqlca_lc3_t, sqlerrd) == QBXSQL_HDR + 320, "lc3 sqlerrd");
static_assert(offsetof(qbxsql_sqlca_lc3_t, sqlawarn) == QBXSQL_HDR + 344, "lc3 sqlawarn");
static_assert(sizeof(ODI_Driver) == sizeof(void*) * (ODI_SLOT_COUNT + 1), "version word and 43 slots");
static_assert(offsetof(ODI_Driver, ODI_getResultName) == sizeof(void*) * ODI_SLOT_COUNT, "slot 43 last");
#endif
