// Compiler error file: diagnostics of the source tools (preprocessor, lexer)
// printed on standard error, printed as a JSON record, or collected and
// written into "<source>.err", a copy of each source with the diagnostics
// inserted under the lines they concern.
#pragma once

#include <stdarg.h>
#include <stdint.h>

#include "qbx_export.h"

struct MyString;

QBX_EXTERN_C_BEGIN

// Source position of a diagnostic, as the lexer fills it.
typedef struct LexLoc {
  int32_t startLine;
  int32_t endLine;
  int32_t startCol;
  int32_t endCol;
  struct MyString* fileName;
  int32_t includeLine;                // line of the outermost file when the text is included
  struct MyString* includeFileName;   // the outermost file, or null
  int32_t flags;                      // bit 0: the token came from a macro expansion
} LexLoc;

#define QBXC_MODE_NORMAL 0
#define QBXC_MODE_IGNORE 1  // every diagnostic is dropped, nothing is counted
#define QBXC_MODE_JSON 2    // the first diagnostic is printed as JSON and the process ends

QBX_API extern int32_t qbxc_makeWarningIntoErrors;
QBX_API extern int32_t qbxc_warningsToErrFile;
QBX_API extern int32_t qbxc_disableErrFile;
QBX_API extern int32_t qbxc_errorCount;
QBX_API extern int32_t qbxc_warningCount;

// Report a diagnostic whose text is message `number` used as a printf format
// with the further arguments; return the number of collected diagnostics.
QBX_API int qbxc_error(const LexLoc* loc, int number, ...);
QBX_API int qbxc_warning(const LexLoc* loc, int number, ...);
QBX_API int qbxc_error_v(const LexLoc* loc, int number, va_list ap);
QBX_API int qbxc_warning_v(const LexLoc* loc, int number, va_list ap);

QBX_API void qbxc_createErrFile(void);
QBX_API int qbxc_configureErrFile(int prefixChar, int trailerNumber);
QBX_API int qbxc_disableErrors(int mode);

QBX_EXTERN_C_END
