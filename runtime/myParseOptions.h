// Command-line options: the table-driven parser of the virtual machine's
// command line with its help text, argument files, and a getopt-style parser.
#pragma once

#include <stdint.h>

#include "qbx_export.h"

#define OPTION_END 0
#define OPTION_OPTION 1
#define OPTION_TITLE 2

QBX_EXTERN_C_BEGIN

// One row of an option table; the table ends with a row of kind OPTION_END.
typedef struct OptionDescr {
  int32_t kind;             // OPTION_END, OPTION_OPTION or OPTION_TITLE
  int32_t shortName;        // 1..127, any other value for none
  const char* longName;     // without "--", or null; the title text for a title
  int32_t hasArg;           // nonzero when the option takes an argument
  const char* argName;      // shown in the help as " <name>"
  const char* help;         // null hides the option from the help
  int32_t* intTarget;
  const char** textTarget;
  void (*handler)(const struct OptionDescr* row, const char* argument);
  int32_t value;            // stored into intTarget when there is no argument
} OptionDescr;

// Long option of my_getopt_long; a table ends with a null name.
typedef struct MyLongOption {
  const char* name;
  int32_t hasArg;           // 0 none, 1 required, other values: only after "="
  int32_t* flag;
  int32_t value;
} MyLongOption;

QBX_API int myParseOptions(int argc, char** argv, const char* const* usageLines, const OptionDescr* table);
QBX_API void myPrintUsage(const char* const* usageLines);
QBX_API char** myReadArgFiles(char** argv, int* argc);
QBX_API char** myReadArgFile(const char* path, int* count);

QBX_API int my_getopt_long(int argc, char* const* argv, const char* shortOptions, const MyLongOption* longOptions,
                           int* longIndex);
QBX_API int my_getopt(int argc, char* const* argv, const char* shortOptions);
QBX_API int my_optind(void);
QBX_API const char* my_optarg(void);
QBX_API void my_getopt_reinitialize(void);

QBX_EXTERN_C_END
