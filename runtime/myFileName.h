// File names, search paths, the installation directory, temporary files and
// wildcard expansion.
// Names are MyString values unless a C text is said; results are borrowed.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "myString.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// The installation top directory (QBXDIR) once the library start has set it.
QBX_API extern const char* qbx_topDir;

// Name parts (no file-system access).
QBX_API MyString* fn_ensureExt(MyString* name, const char* ext);
QBX_API MyString* fn_rootName(MyString* name);
QBX_API MyString* fn_alterExt(MyString* name, const char* ext);
QBX_API MyString* fn_tail(MyString* name);
QBX_API MyString* fn_dirName(MyString* name);
QBX_API MyString* fn_dirNameNoTrailingSep(MyString* name);
QBX_API const char* fn_extension(const char* text);
QBX_API char* fn_rootname(char* text);
QBX_API int fn_isRootDir(const char* text);

// File tests.
QBX_API int fn_exists(MyString* name);
QBX_API int fn_isReadable(MyString* name);
QBX_API int32_t fn_mTime(const char* path);
QBX_API int32_t fn_size(const char* path);

// Search along a colon-separated path (C text); null when not found.
QBX_API MyString* fn_search(MyString* name, const char* path);
QBX_API MyString* fn_searchE(MyString* name, const char* path, const char* ext);
QBX_API MyString* fn_searchStrict(MyString* name, const char* path);

// Installation directory.
QBX_API void _fn_setTopDir(int flag);
QBX_API MyString* fn_getTopDir(void);
QBX_API MyString* fn_localName(const char* text);
QBX_API MyString* fn_expand(MyString* name);
QBX_API void _myFileName_cleanup(void);

// Files and directories (C texts): 0, or -1 with errno.
QBX_API int myos_copyfile(const char* from, const char* to);
QBX_API int myos_mkdir_p(const char* path);

// Temporary files in DBTEMP, TMPDIR or /tmp. Every name is reserved by
// creating the file exclusively (mode 0600) before it is handed out.
QBX_API char* fn_makeTempName(char* dst, int size);
QBX_API const char* fn_getTempFileName(const char* prefix);
QBX_API void fn_unlinkTempFile(const char* path);
QBX_API FILE* mytmpfile(void);
QBX_API void mytmpfclose(FILE* file);
QBX_API void _mytmpfile_cleanup(void);

// Wildcard expansion of program arguments.
typedef struct GlobResult {
  int32_t count;
  char** paths;  // heap copies owned by the result
  int32_t capacity;
} GlobResult;

enum { MYGLOB_NOCHECK = 1, MYGLOB_APPEND = 2 };

QBX_API int myglob(const char* pattern, int flags, void* ignored, GlobResult* result);
QBX_API void myglobfree(GlobResult* result);
QBX_API char** myglob_expandArgs(int* argc, char** argv, GlobResult* result);

QBX_EXTERN_C_END
