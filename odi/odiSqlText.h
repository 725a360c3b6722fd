// SQL text utilities of the database-interface library: the SQL tokenizer,
// statement classification, host-variable inlining, MATCHES to LIKE/regex.
#pragma once

#include <stdint.h>

#include "myField.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Token codes of mysqllex; any other token is the code of its one character.
#define SQLTOK_END 0
#define SQLTOK_WORD 10001
#define SQLTOK_STRING 10002
#define SQLTOK_NUMBER 10003
#define SQLTOK_BLANKS 10004
#define SQLTOK_COMMENT 10005
// Invalid multi-byte text: the token length is the offset of the bad byte.
#define SQLTOK_INVALID (-1)

// Statement kinds reported by adaptStatement.
#define SQLKIND_OTHER 0
#define SQLKIND_SELECT 1
#define SQLKIND_INSERT 2
#define SQLKIND_UPDATE 3
#define SQLKIND_DELETE 4
#define SQLKIND_SELECT_FOR_UPDATE 5
#define SQLKIND_UPDATE_CURRENT_OF 6
#define SQLKIND_DELETE_CURRENT_OF 7
#define SQLKIND_SELECT_INTO_TEMP 8
#define SQLKIND_HINT_OTHER 5001

// Hint bit of qbxhint_no_ifxemul.
#define SQLHINT_NO_IFXEMUL 1
// adaptStatement option: drop FOR UPDATE and the rest of a SELECT.
#define SQLADAPT_DROP_FOR_UPDATE 1

// The SQL error of a statement holding an invalid multi-byte sequence ("An
// illegal character has been found in the statement.").
#define ODI_ERR_ILLEGAL_CHARACTER (-202)

// Host-variable list handed to drivers by the SQL layer (driver interface).
typedef struct SqlVars SqlVars;

// Callbacks of adaptStatement: the text for marker n (scratch holds 28 bytes),
// for WHERE CURRENT OF, and written in front of each string literal.
typedef const char* (*SqlMarkerCallback)(int marker, char* scratch);
typedef const char* (*SqlTextCallback)(void);
// Callback of replaceSqlParameters for DATETIME, INTERVAL, DATE and BOOLEAN
// values: 0 append the buffer, above 0 append nothing, below 0 fail.
typedef int (*SqlValueCallback)(int typeCode, int dim, void* value, StringBuffer* out);

QBX_API void showDebugMsg(const char* module, int line, int level, const char* format, int number,
                          const char* text1, const char* text2);
QBX_API int mysqllex(const char* text, int* tokenLength);
QBX_API int adaptStatement(const char* sql, int options, SqlMarkerCallback marker, SqlTextCallback currentOf,
                           SqlTextCallback literalPrefix, StringBuffer* out, MyString** cursorName, int* kind,
                           int* hints);
QBX_API int replaceSqlParameters(const char* sql, StringBuffer* out, SqlVars* vars, SqlValueCallback value);
QBX_API int getMatchesExpression(int options, const char* reName, MyString* column, MyString* pattern,
                                 StringBuffer* out);
QBX_API int scanConnectionSource(const char* source, char* out, char** params);
QBX_API int buildConnectionString(StringBuffer* out, const char* source, const char* user, const char* password,
                                  const char* extra);
QBX_API int mySleepMilliseconds(int ms);
QBX_API int mblenOrDie(const char* p);

// Options of getMatchesExpression.
#define SQLMATCH_RTRIM 1
#define SQLMATCH_BRACKETS 2
#define SQLMATCH_REGEX_FUNCTION 4
#define SQLMATCH_REGEX_OPERATOR 8

QBX_EXTERN_C_END
