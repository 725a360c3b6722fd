// Runtime set-up of a program (runtime_ family): name, directory, arguments, search path,
// localized strings, standard streams, signal handlers with INT_FLAG/QUIT_FLAG, OPTIONS handlers.
#pragma once

#include "myString.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

QBX_API extern MyString* runtime_programName;
QBX_API extern char* runtime_appDir;
QBX_API extern char* runtime_appDir2;
QBX_API extern int runtime_argc;
QBX_API extern char** runtime_argv;
QBX_API extern MyString* runtime_formPath;
// What an interrupt (SIGINT, SIGURG, SIGUSR1) or a quit request (SIGQUIT) runs;
// the debugger swaps them while it runs.
QBX_API extern void (*runtime_sigintHandler)(void);
QBX_API extern void (*runtime_sigquitHandler)(void);
QBX_API extern volatile int runtime_intCount;
QBX_API extern int runtime_closeappflag;

// Base package life cycle.
QBX_API void base_vmInit(void);
QBX_API void base_init(int argc, char** argv);
QBX_API void base_stop(void);
QBX_API void base_cleanup(void);
QBX_API void base_reset(void);

QBX_API void myRuntime_init(int argc, char** argv);
QBX_API void myRuntime_reset(void);
QBX_API void myRuntime_cleanup(void);
QBX_API void runtime_setProgramArgs(int count, char** args, int withName);

// DEFER QUIT / DEFER INTERRUPT and the OPTIONS handlers.
QBX_API void deferQuit(void);
QBX_API void deferInterrupt(void);
QBX_API void setSqlInterrupt(int on);
QBX_API void qbxSetTerminateHandler(MyString* name);
QBX_API void qbxSetCloseHandler(MyString* setting);
QBX_API void runtime_handleCloseApplication(int unused);

// The default actions of an interrupt and a quit request. Called from a
// signal handler (runtime_signalDepth > 0 in a handler of another family)
// they only record an end, else they end the program at once.
QBX_API void runtime_defaultInterrupt(void);
QBX_API void runtime_defaultQuit(void);
QBX_API extern volatile int runtime_signalDepth;
// Acts on what the signal handlers recorded: the end with status 1, or the
// terminate function (a request during it is acted on when it returns).
// Called by the interpreter between instructions. The function is left due
// while a primitive holds the waits or an error is pending (the program's
// WHENEVER handles it first).
QBX_API void runtime_takeSignals(void);
// The last resort's time in seconds for the text of QBXSIGNALENDTIMEOUT (or
// qbxrun.signalEndTimeout): 5 when it is no positive number, a fraction
// kept, at most 1e9 (about 31 years).
QBX_API double runtime_signalEndSeconds(const char* text);
// 1 when sig (SIGINT or SIGQUIT) is deferred: it only sets its flag.
QBX_API int runtime_deferred(int sig);

QBX_EXTERN_C_END
