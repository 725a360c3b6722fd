// Module file checker: walks a whole .42m/.42r image and proves every length,
// count, index and code offset lies inside the file and its tables.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Outcome of a check: code 0, or the error number the reader reports
// (-6202 magic, -6201 version, -6204 malformed), with the text the error
// names (the path, the module name, or nothing) and a detail for diagnostics.
typedef struct PCodeCheck {
  int code;
  int argIsModule;    // the error names the module being read, not the file
  int noArgument;     // the error has no argument (unknown constant kind)
  char module[128];   // module being read when the error was found
  char detail[160];
  size_t offset;      // file offset where the fault was found
  char function[128]; // function whose code holds the fault (empty: none)
  long codeOffset;    // offset of the faulty instruction in that code
} PCodeCheck;

// Checks the image; returns result->code. The reader registers nothing from
// a file that fails, so no half-read module is ever visible. importListing:
// the program lists imports (named Java-array entries carry attributes).
QBX_API int vm_checkPCode(const uint8_t* data, size_t size, int importListing, PCodeCheck* result);

QBX_EXTERN_C_END

#ifdef __cplusplus
#include <utility>
#include <vector>
// The file offset and length of every function's code the walk reaches, for
// tools that work on code alone (the code mutation fuzz target).
std::vector<std::pair<size_t, size_t>> vm_pcodeCodeSpans(const uint8_t* data, size_t size);
// The file offset and length of the tables code refers to (constants, types,
// method, field and Java field references, module references), for the
// table mutation of the same target; refRows, when given, receives the file
// offset of each method reference's row (its flags word, then its target).
std::vector<std::pair<size_t, size_t>> vm_pcodeTableSpans(const uint8_t* data, size_t size,
                                                          std::vector<size_t>* refRows = nullptr);
#endif
