// Localized string files (kvf_ family): compiled translations (.42s) of the
// keys of localized texts, mapped and searched in place in load order.
#pragma once

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Loads the file "name" (extension .42s ensured) found along searchPath.
// mustExist makes a missing file fatal (-8006); a file that cannot be mapped is
// fatal (-8007), one that fails the format checks too (-8070).
QBX_API void kvf_open(const char* name, const char* searchPath, int warnMissing, int mustExist);
// Loads a file already found at path; name is what errors report for -8007.
QBX_API void kvf_openFile(const char* path, const char* name, int warnMissing);
// The text of key from the first loaded file that has it, else defaultText
// (after warning -8008 when the first file asks for it).
QBX_API const char* kvf_getValue(const char* key, const char* defaultText);
// Forgets every loaded file.
QBX_API void myLStr_cleanup(void);

QBX_EXTERN_C_END
