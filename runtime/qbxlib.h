// Library start and clean-up of libqbx, with the version banner and the usage
// printer of the virtual machine's command line.
#pragma once

#include <stdint.h>

#include "qbx_export.h"

struct QbxFunction;

QBX_EXTERN_C_BEGIN

// Storage shared with the other libraries of the system.
QBX_API extern int32_t qbxsql_debugLevel;  // SQL trace level
QBX_API extern int32_t rtsAccu;            // the interpreter's accumulator
// Filled by the virtual machine: calls a 4GL function with argc values pushed.
QBX_API extern int (*qbxFunction_invoke)(struct QbxFunction* function, int argc);
// Filled by the virtual machine: calls the 4GL function of that name with nargs values pushed.
QBX_API extern int (*qbx_call4gl)(const char* name, int nargs);
// The language's STATUS, INT_FLAG and QUIT_FLAG variables (native globals of programs).
QBX_API extern int32_t qbx_status;
QBX_API extern int32_t qbx_intflag;
QBX_API extern int32_t qbx_quitflag;
// Nonzero once a signal (SIGTERM, or SIGINT or SIGQUIT not deferred) asked the
// program to end: 1 from the signal handler on, 2 once the end runs on the
// program's thread. Waits of the program's thread end when they see it, so
// the interpreter can run the end; cleared only for another run.
QBX_API extern volatile int32_t qbx_signalEnd;
// Nonzero while the program's terminate function is due: a SIGTERM came and
// the function has not started yet. Waits of the program's thread call
// qbx_takeSignals for it (a channel, the standard input, the front end) or
// return as if their time were up (the server's wait for a request), so the
// function runs on the program's thread, and then the program goes on.
QBX_API extern volatile int32_t qbx_terminateDue;
// Nonzero while the end of the program waits for the commands it wrote into
// (bw_endCommands): a termination request there ends the program through the
// signal's last resort, as it ends the wait of FINISH REPORT or close().
QBX_API extern volatile int32_t qbx_endWaitsForCommands;
// Filled by the virtual machine: runs what the signal handlers recorded (the
// end) on the program's thread; called by a wait of the program that a
// signal interrupted while qbx_signalEnd is set, instead of waiting on.
QBX_API extern void (*qbx_takeSignals)(void);
// Called by the hang-up's handler just before the process ends: tells the
// clients of the program's servers that their exchanges are cut. Set by the
// web-services library; async-signal-safe.
QBX_API extern void (*volatile qbx_hangupHook)(void);

// Initialises the library once; later calls return 1 and change nothing.
QBX_API int qbxlib_init(int fromEnvironment);
// Calls the clean-up routine of every family in a fixed order.
QBX_API void qbxlib_cleanup(void);
QBX_API int qbxPrintVersion(const char* programName, const char* detailLine);
[[noreturn]] QBX_API void qbxShowUsage(int messageNumber, int status);
QBX_API const char* _qbx_copyright(void);

// Observer of the clean-up: called with the name of each step, in order, and
// whether its family is linked into the library (a trace for diagnostics).
QBX_API extern void (*qbxlib_cleanupTrace)(const char* step, int linked);

QBX_EXTERN_C_END
