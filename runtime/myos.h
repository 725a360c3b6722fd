// Operating-system layer: the one portable interface through which the
// runtime reaches files, processes, the dynamic loader, locks and the clock.
#pragma once

#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <wchar.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Character-set facts of the platform, set by _myos_init: text is UTF-8 and
// multi-byte, at most 6 bytes per character.
QBX_API extern int32_t mymb_cmax;
QBX_API extern int32_t mymb_ismb;
QBX_API extern int32_t myUTF8;

QBX_API void _myos_init(void);

// Thin wrappers: each returns what the C library call returns.
QBX_API char* _myos_getenv(const char* name);
QBX_API int myos_putenv(char* text);
QBX_API int myos_stat(const char* path, struct stat* buf);
QBX_API FILE* myos_fopen(const char* path, const char* mode);
QBX_API int myos_open(const char* path, int flags, int mode);
QBX_API int myos_file_exists(const char* path);
QBX_API int myos_file_isReadable(const char* path);
QBX_API int myos_file_isWritable(const char* path);
QBX_API int myos_file_isHidden(const char* path);
QBX_API int myos_isFile(const char* path);
QBX_API int myos_isDirectory(const char* path);
QBX_API int myos_isLink(const char* path);
QBX_API int myos_isAbsolutePath(const char* path);
QBX_API int myos_system(const char* command);
// Runs command with "/bin/sh -c" and waits for it, as system(3) does, through
// the program's wait rule: an end a signal asks for stops the wait (the
// command goes on) and returns -1 with errno EINTR. SIGINT and SIGQUIT are
// ignored during the wait when ignoreInterrupt, ignoreQuit say so (a deferred
// signal), as system(3) ignores both. The status of waitpid, or -1.
QBX_API int myos_runCommand(const char* command, int ignoreInterrupt, int ignoreQuit);
QBX_API char* myos_dirname(char* path);
QBX_API char* myos_basename(char* path);
QBX_API char* myos_getcwd(char* buf, size_t size);
QBX_API int myos_mkdir(const char* path);
QBX_API int myos_chdir(const char* path);
QBX_API int myos_remove(const char* path);
QBX_API int myos_rename(const char* from, const char* to);
QBX_API DIR* myos_opendir(const char* path);
QBX_API int myos_closedir(DIR* dir);
QBX_API const char* myos_readdir(DIR* dir);
QBX_API const char* myos_dlerror(void);
QBX_API int myos_dlclose(void* lib);
QBX_API int myos_strcoll(const char* a, const char* b);
QBX_API const char* myos_socketError(int err);
QBX_API int myos_getErrno(void);
QBX_API void myos_setErrno(int err);
QBX_API int myos_mbstowcs(wchar_t* dst, const char* src, size_t max);
QBX_API int myos_wcstombs(char* dst, const wchar_t* src, size_t max);
QBX_API const char* myos_nl_langinfo_codeset(void);
QBX_API const char* myconvLocalToUtf8(const char* text);
QBX_API const char* myconvUtf8ToLocal(const char* text);

// Processes.
QBX_API FILE* myos_popen(const char* command, const char* mode);
QBX_API int myos_startProcess(const char* command, int* fromChild, int* toChild, int binary);
QBX_API int myos_waitProcess(int pid);
QBX_API int myos_fork(const char* command);

// Clock, mappings, paths.
QBX_API double myos_getClock(void);
QBX_API void* myos_mmap(const char* path, int32_t* size);
QBX_API char* myos_fullpath(char* dst, const char* path, int size);
QBX_API char* myos_getTempPath(char* dst, int size);
QBX_API int myos_getModuleFileName(char* buf);

// Dynamic loading: ".so" is appended to the name; a symbol is looked up a
// second time with a leading underscore.
QBX_API void* myos_dlopen(const char* name);
QBX_API void* myos_dlsym(void* lib, const char* name);

// Advisory write lock on the first byte of a file, shared with other processes.
QBX_API int myos_flock(int fd);
QBX_API int myos_funlock(int fd);

QBX_EXTERN_C_END
