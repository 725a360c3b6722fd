// Entry points of the virtual machine's debugger, tracer, linker and coverage
// families, declared in one place for the interpreter and the launcher.
#pragma once

#include <stdint.h>

#include "myJava.h"
#include "myOperators.h"
#include "myPCode.h"
#include "myPCode_reader.h"
#include "myRuntime.h"
#include "qbx_export.h"
#include "qbxlib.h"
#include "vm_builtins.h"

QBX_EXTERN_C_BEGIN


// ---- debugger, tracer, linker, coverage --------------------------------------
// Debugger core and signals.
QBX_API extern int qdb_isEnabled;
QBX_API extern int qdb_attached;
QBX_API extern int qdb_stepInto;
QBX_API int qdb_debug(QbxFunction* main, int debug);
QBX_API void qdb_errStop(const uint8_t* position, int status);
QBX_API void qdb_vm_step(const uint8_t* position, int step);
QBX_API int qdb_vm_breakpoint(const uint8_t* position);
QBX_API void qdb_vm_interrupt(const uint8_t* position);
QBX_API void qdb_detach(void);
QBX_API void qdb_reset(void);
QBX_API void qdb_vm_return(int n);
QBX_API void qdb_vm_enterFunction(int n);
QBX_API void qdb_sendSignal(int pid, int attach);
// Remote mode of the debugger (server socket and client).
QBX_API void qdb_enableRemoteDebugging(void);
// Profiler, tracer, linker mode, coverage, module dump.
QBX_API int vm_trace(QbxFunction* main);
QBX_API int vm_link(const char* outName, int count, char** files);
QBX_API int vm_printImports(int count, char** files, int missingOnly);
QBX_API int vm_mergeCoverage(const char* source, const char* counters);
QBX_API void vm_writeCoverage(void);
QBX_API int vm_printBuildInfo(const char* file);
QBX_API void vm_printModuleDump(const char* file);
QBX_API void vm_sizeStatistics(const char* file);
QBX_API void vm_reassemble(void* loaded);
// User interface.
QBX_API void ui_vmInit(void);
QBX_API void om_vmInit(void);
QBX_API void ui_init(void);
QBX_API void ui_exit(int status);
QBX_API void ui_reset(void);
QBX_API void ui_cleanup(void);
QBX_API void ui_setLineMode(void);
// The user-interface type: 0 the text terminal, 1 a graphical front end.
QBX_API extern int32_t ui_type;
// A graphical front end is in use: QBXGUI selects one explicitly, or one has connected.
QBX_API int gui_frontEndInUse(void);
QBX_API void ui_initlog(const char* file);
QBX_API void ui_log(const char* text, char direction);
QBX_API void ui_closelog(void);
QBX_API void fileToURL_init(int webMode, int resolve, int served);
QBX_API void fileToURL_exit(void);
QBX_API void ui_listen(int port);
QBX_API void ui_consumeAsyncEvents(void);
QBX_API void ui_replayGuilog(const char* file);
QBX_API void myconvSetRemoteEncoding(const char* encoding);
// SQL layer and report writer.
QBX_API extern void* runtime_currReport;
QBX_API void base_Report__setOperation(int argc);

QBX_EXTERN_C_END
