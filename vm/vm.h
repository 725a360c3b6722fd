// Virtual machine start-up and main entry (vm_ family of libqbxvm).
// The command line of qbxrun, the order in which the runtime starts, and its orderly end.
#pragma once

#include "myPCode.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Modes of the command line; the last mode option wins.
enum {
  VM_MODE_RUN = 0,
  VM_MODE_LINK = 1,
  VM_MODE_DEBUG = 2,
  VM_MODE_PRINT_IMPORTS = 3,
  VM_MODE_PRINT_MISSING_IMPORTS = 4,
  VM_MODE_MERGE_COVERAGE = 5,
  VM_MODE_PRINT_REFS = 6
};

QBX_API extern char* guiLogFile;
QBX_API extern char* outName;
QBX_API extern int vm_exitStatus;
QBX_API extern int vm_canExitDirect;

QBX_API int vm_main(int argc, char** argv);
QBX_API int vm_start(int argc, char** argv);
QBX_API int qbxvm_start(const char* arg);
QBX_API int vm_exitRuntime(int status);
QBX_API void vm_resetRuntime(void);
// The program's variables as a new process has them: globals, module
// variables and persistent locals fresh, module initializers run again.
QBX_API void vm_freshProgram(void);
// The started runtime back as it was before the program's main function first
// ran, the program kept loaded: no activation left, no error stop under way,
// the debugger as new, fresh variables, the layers reset. For a host that runs
// the loaded program again in this process, also after it ended through exit
// (the fuzz targets of whole programs jump out of exit).
QBX_API void vm_restartProgram(void);

// 0 not started, 1 started (run or debug mode reached), 2 exiting.
QBX_API int vm_runtimeState(void);
// Start-up settings seen by later families and by tests.
QBX_API int vm_mode(void);
QBX_API int vm_memoryDebugLevel(void);
QBX_API const char* vm_extensionList(void);
QBX_API int vm_javaOptionCount(void);
QBX_API const char* vm_javaOption(int i);
QBX_API int vm_listenPort(void);
QBX_API int vm_profilerFlag(void);
QBX_API int vm_tracerFlag(void);
QBX_API void* vm_loadedProgram(void);

// Program-file resolution of an operand (run and debug modes, -r, -s).
QBX_API void* vm_loadProgramFile(const char* name);

QBX_EXTERN_C_END
