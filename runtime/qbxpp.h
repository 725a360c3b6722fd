// Source preprocessor and source lexer: 4GL source text (with its SQL and
// screen sections) cut into tokens after conditional sections, macros and
// file inclusion in the manner of the C preprocessor, with "#" or "&" as the
// directive character. A service for compilers and tools built on the library.
#pragma once

#include <stdint.h>

#include "qbx_export.h"
#include "qbxcErrFile.h"

struct MyString;
struct StringBuffer;

QBX_EXTERN_C_BEGIN

// Token kinds; below 128 a token is the single character of that code.
#define LEX_END 0
#define LEX_IDENT 10001
#define LEX_INTEGER 10002     // integer literal up to 2147483647
#define LEX_NUMBER 10003      // fraction, exponent or a larger integer
#define LEX_STRING 10004
#define LEX_POWER 10007       // "**"
#define LEX_SCREEN_LINE 10008
#define LEX_SQL_HINT 10009
#define LEX_SPACE 10010
#define LEX_COMMENT 10011
#define LEX_ASSIGN 10012      // ":="
#define LEX_PASTE 10015       // "##"
#define LEX_NONASCII 10016

typedef struct Lex Lex;

// Token hook: inactive, macro, file, start line, start column, end line, end
// column, kind, text. Line hook: each line of the outermost file as it is read.
typedef void (*LexTokenHook)(int inactive, int macro, struct MyString* file, int startLine, int startCol, int endLine,
                             int endCol, int kind, const char* text);
typedef void (*LexLineHook)(const char* line);

// Preprocessing modes of qbxpp_openFile.
#define QBXPP_NONE 0
#define QBXPP_HASH '#'
#define QBXPP_AMP '&'
#define QBXPP_AUTO '*'

QBX_API Lex* qbxpp_openFile(const char* fileName, int ppmode);
QBX_API int qbxpp_preprocessFile(const char* fileName, int ppmode);
QBX_API void qbxpp_free(Lex* lex);
QBX_API int qbxpp_disableLineNumbers(int flag);
QBX_API const char* qbxpp_addIncludePath(const char* dir);
QBX_API const char* qbxpp_addPredefinedMacro(const char* definition);
QBX_API const char* qbxpp_addUndefinedMacro(const char* name);
QBX_API void qbxpp_exit(void);
QBX_API int nextPpToken(Lex* lex);

QBX_API int lexGetToken(Lex* lex);
QBX_API const char* lexGetText(Lex* lex);
QBX_API struct MyString* lexGetApiDoc(Lex* lex);
QBX_API int lexGetLoc(Lex* lex, LexLoc* loc);
QBX_API void lexSetTokenHook(Lex* lex, LexTokenHook tokenHook, LexLineHook lineHook);
QBX_API void lexSetScanNormal(Lex* lex);
QBX_API void lexSetScanSql(Lex* lex);
QBX_API void lexSetScanScreen(Lex* lex);
QBX_API void lexSetBuffer(Lex* lex, struct StringBuffer* buffer);
QBX_API void lexSetGlobalsLoc(const LexLoc* loc);

QBX_EXTERN_C_END
