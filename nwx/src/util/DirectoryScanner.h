// Listing of the regular files of a directory, optionally by extension.
#pragma once

#include <dirent.h>
#include <stdint.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct DirectoryScanner {
  DIR* dir;
  char* pattern;  // "." and the extension; null: every file
  int32_t extensionLength;
  char path[4096];
  char current[4096];
} DirectoryScanner;

// Null when the path does not exist, cannot be opened as a directory or
// does not fit the 4096-byte path area.
QBX_API DirectoryScanner* DirectoryScannerCreate(const char* dir, const char* subdir, const char* extension);
// The next matching regular file as "<path>/<name>", valid until the next
// call; null at the end. Names whose full path would not fit are skipped.
QBX_API const char* DirectoryScannerFirst(DirectoryScanner* scanner);
QBX_API const char* DirectoryScannerNext(DirectoryScanner* scanner);
QBX_API const char* DirectoryScannerGetPath(DirectoryScanner* scanner);
QBX_API void DirectoryScannerRelease(DirectoryScanner* scanner);

QBX_EXTERN_C_END
