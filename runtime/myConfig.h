// Profile store: key = value settings from the installation profile, the files
// of QBXPROFILE and the per-program defaults, kept under lower-cased keys.
#pragma once

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct ProfileEntry {
  char* key;    // lower-cased key (heap copy); also the table's key
  char* value;  // value text (heap copy)
} ProfileEntry;

// Settings read at the end of loading for the array and number-text code.
QBX_API extern int qbxArray_ignoreRangeError;
QBX_API extern int qbxrun_decToCharScale2;
QBX_API extern int qbxrun_floatToCharScale2;

// Loads every profile file once per process; later calls return at once.
QBX_API int config_loadQbxprofile(const char* programName);
// The value of a key (looked up lower-cased), or null when absent.
QBX_API const char* config_getValue(const char* key);
// The value read with atoi semantics, 0 when absent.
QBX_API int config_getValueInt(const char* key);
// Walk of the keys in the order they were first set (the profile files'
// order): each slot points at a stored lower-cased key; null at the end or
// when nothing was loaded. Setting a new key ends a walk in progress.
QBX_API char** config_getFirst(void);
QBX_API char** config_getNext(char** slot);
QBX_API void _myProfile_cleanup(void);

QBX_EXTERN_C_END
