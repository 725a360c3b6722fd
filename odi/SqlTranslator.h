// SQL translator: rewrites statements of the Informix dialect into the dialect
// of another database, one statement at a time (SqlTranslator_ family).
#pragma once

#include <stdint.h>

#include "myString.h"
#include "myStringBuffer.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Target dialects (SqlTranslator.dialect).
#define SQLT_ORACLE 2
#define SQLT_DB2 3
#define SQLT_POSTGRESQL 4
#define SQLT_MYSQL 5
#define SQLT_SQLSERVER 6
#define SQLT_SQLITE 7
#define SQLT_SYBASE 8
#define SQLT_PGFAMILY 9
#define SQLT_MYSQL2 10
#define SQLT_HANA 11

// Statement types (SqlTranslator_getInformixStatementType).
#define SQLT_TYPE_OTHER 0
#define SQLT_TYPE_SELECT 1
#define SQLT_TYPE_INSERT 2
#define SQLT_TYPE_UPDATE 3
#define SQLT_TYPE_DELETE 4
#define SQLT_TYPE_CREATE_TABLE 5
#define SQLT_TYPE_DROP_TABLE 6
#define SQLT_TYPE_SELECT_INTO_TEMP 7
#define SQLT_TYPE_CREATE_TEMP_TABLE 8
#define SQLT_TYPE_DROP_TEMP_TABLE 9
#define SQLT_TYPE_CREATE_INDEX 10
#define SQLT_TYPE_DROP_INDEX 11
#define SQLT_TYPE_CREATE_TEMP_INDEX 12
#define SQLT_TYPE_DROP_TEMP_INDEX 13
#define SQLT_TYPE_ALTER_TABLE 14
#define SQLT_TYPE_SELECT_FOR_UPDATE 16
#define SQLT_TYPE_UPDATE_CURRENT_OF 17
#define SQLT_TYPE_DELETE_CURRENT_OF 18

// Emulation switches, filled by the driver in one copy: 0 off, 1 on (serialMode:
// 0 no native serial types, 1 native, 2 native with the Oracle sequence form).
// float_ and char_ are the switches of FLOAT and CHAR (the plain names are C keywords).
typedef struct SqlTranslatorSwitches {
  int32_t temptables;
  int32_t outers;
  int32_t dblquotes;
  int32_t serialMode;
  int32_t today;
  int32_t current;
  int32_t selectunique;
  int32_t colsubs;
  int32_t matches;
  int32_t length;
  int32_t rowid;
  int32_t listupdate;
  int32_t extend;
  int32_t rowlimiting;
  int32_t nationalchars;
  int32_t date;
  int32_t datetime;
  int32_t money;
  int32_t smallfloat;
  int32_t float_;
  int32_t varchar;
  int32_t char_;
  int32_t decimal;
  int32_t serial;
  int32_t integer;
  int32_t smallint;
  int32_t interval;
  int32_t text;
  int32_t byte;
  int32_t bigint;
  int32_t bigserial;
  int32_t int8;
  int32_t serial8;
  int32_t boolean;
} SqlTranslatorSwitches;

// A registered temporary table (pool "SQLT_TempTab").
typedef struct SqltTempTable {
  char* informixName;
  char* targetName;
  struct SqltTempTable* next;
} SqltTempTable;

// A registered temporary index (pool "SQLT_TempIdx").
typedef struct SqltTempIndex {
  char* informixIndexName;
  char* targetIndexName;
  char* informixTableName;
  struct SqltTempIndex* next;
} SqltTempIndex;

// An outer-join relation of the current statement (pool "SQLT_Outer").
typedef struct SqltOuterJoin {
  char* outerTable;
  char* outerAlias;
  char* dominantTable;
  char* dominantAlias;
  char* condition;
  struct SqltOuterJoin* next;
} SqltOuterJoin;

struct SqltState;

// Bit of SqlTranslator.flags.
#define SQLT_UNICODE_COLUMNS 1

typedef struct SqlTranslator {
  int32_t dialect;
  int32_t serverVersion;
  SqlTranslatorSwitches switches;
  int32_t tempTableMode;
  const char* clobSize;  // not owned; "500K" when null
  const char* blobSize;  // not owned; "500K" when null
  int32_t statementType;
  SqltTempTable* tempTables;  // newest first
  SqltTempTable* tempTableCursor;
  SqltTempIndex* tempIndexes;  // newest first
  SqltOuterJoin* outerJoins;
  MyString* uniqueIdentifier;
  MyString* tempTabPrefix;
  MyString* tempTabTableSpace;
  MyString* tempTabPrivatePrefix;
  char serialStartValue[32];
  int32_t withNoLog;
  StringBuffer* sql1;
  StringBuffer* sql2;
  StringBuffer* tableName;
  StringBuffer* tempTableTargetName;
  StringBuffer* indexName;
  StringBuffer* indexTargetName;
  StringBuffer* serialColumnName;
  uint8_t flags;            // SQLT_UNICODE_COLUMNS
  struct SqltState* state;  // per-statement scan state, private to the translator
} SqlTranslator;

// The SQL error of a statement holding an invalid multi-byte sequence.
#define SQLT_ERR_ILLEGAL_CHARACTER (-202)

QBX_API SqlTranslator* SqlTranslator_create(void);
QBX_API void SqlTranslator_delete(SqlTranslator* t);
QBX_API void SqlTranslator_setUniqueIdentifier(SqlTranslator* t, const char* text);
QBX_API void SqlTranslator_setTempTabPrefix(SqlTranslator* t, const char* text);
QBX_API void SqlTranslator_setTempTabTableSpace(SqlTranslator* t, const char* text);
QBX_API void SqlTranslator_setTempTabPrivatePrefix(SqlTranslator* t, const char* text);
QBX_API void SqlTranslator_setTempTabEmulation(SqlTranslator* t, int32_t mode);
// 0, or SQLT_ERR_ILLEGAL_CHARACTER (nothing translated, type 0, sql1 empty).
QBX_API int SqlTranslator_translateStatement(SqlTranslator* t, const char* sql);
QBX_API const char* SqlTranslator_getSql1(SqlTranslator* t);
QBX_API const char* SqlTranslator_getSql2(SqlTranslator* t);
QBX_API const char* SqlTranslator_getTableName(SqlTranslator* t);
QBX_API const char* SqlTranslator_getRealTempTableName(SqlTranslator* t);
QBX_API const char* SqlTranslator_getSerialColumnName(SqlTranslator* t);
QBX_API const char* SqlTranslator_getSerialStartValue(SqlTranslator* t);
QBX_API int SqlTranslator_getInformixStatementType(SqlTranslator* t);
QBX_API const char* SqlTranslator_getFirstRealTempTableName(SqlTranslator* t);
QBX_API const char* SqlTranslator_getNextRealTempTableName(SqlTranslator* t);

QBX_EXTERN_C_END
