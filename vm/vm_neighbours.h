// Entry points of virtual-machine families that are built beside this code (debugger,
// SQL layer, user interface). Declared weak: callers test for null and take the plain path.
#pragma once

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Debugger core: program exit, error stop and attach.
void vm_exit(int status) __attribute__((weak));
void qdb_errStop(const unsigned char* position, int status) __attribute__((weak));
void vm_attachDebugger(int how) __attribute__((weak));
extern int qdb_isEnabled __attribute__((weak));

// SQL layer.
void qbxsql_init(void) __attribute__((weak));
void qbxsql_stop(void) __attribute__((weak));
void qbxsql_reset(void) __attribute__((weak));
void qbxsql_setInterrupt(int on) __attribute__((weak));
int qbxsql_interrupt(void) __attribute__((weak));
int qbxsql_interruptForEnd(void) __attribute__((weak));
void Sql_cleanup(void) __attribute__((weak));

// Other base-package families with clean-up or reset entries.
void TypeInfo_cleanup(void) __attribute__((weak));
void qbx_cleanup(void) __attribute__((weak));
void qbx_reset(void) __attribute__((weak));
void msgsrv_reset(void) __attribute__((weak));

// User interface.
void ui_setLineMode(void) __attribute__((weak));
void ui_reloadActionDefaults(void) __attribute__((weak));
void ui_announceChildStart(void) __attribute__((weak));
void ui_refreshConsole(void) __attribute__((weak));
void ui_consumeAsyncEvents(void) __attribute__((weak));

QBX_EXTERN_C_END
