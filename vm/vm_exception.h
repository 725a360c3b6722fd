// Runtime exceptions and WHENEVER handling (vm_exception family): the raise entry, the
// pending state, the per-function exception table and the six actions, and the error stop.
#pragma once

#include <stdint.h>

#include "myPCode.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Classes of a pending exception (bits of vm_exceptionClass).
#define VM_EXC_WARNING 1
#define VM_EXC_NOTFOUND 2
#define VM_EXC_ERROR 4
#define VM_EXC_ERROR2 8
#define VM_EXC_ANYERROR 16
#define VM_EXC_FATAL 32
#define VM_EXC_NOT_CONTINUABLE 0x8000

// Conditions and actions of an exception-table row.
#define VM_WHEN_WARNING 0
#define VM_WHEN_NOTFOUND 1
#define VM_WHEN_ERROR 2
#define VM_WHEN_ANYERROR 3
#define VM_ACT_CONTINUE 0
#define VM_ACT_STOP 1
#define VM_ACT_CALL 2
#define VM_ACT_GOTO 3
#define VM_ACT_RAISE 4
#define VM_ACT_JUMP 5  // GOTO without an error record

// Control byte read by the interpreter between instructions; bit 0x01: exception pending.
QBX_API extern volatile uint8_t vm_flags;
#define VM_FLAG_EXCEPTION 0x01

QBX_API extern int vm_exceptionClass;
QBX_API extern int vm_exceptionStatus;
QBX_API extern int vm_mapAnyErrorToError;

// The raise entry, installed in the hook vm_exception.
QBX_API void vm_exception_impl(int exceptionClass, int status);
QBX_API void vm_clearException(void);
// Reads "qbxrun.mapAnyErrorToError" and installs the raise entry (machine start).
QBX_API void vm_exceptionInit(void);

// The frame in which a pending exception is handled, filled by the interpreter.
typedef struct VmExceptionSite {
  QbxFunction* function;                       // the running function
  const uint8_t* ip;                           // in: after the raising instruction; out: where to go on
  int stackBase;                               // value-stack index of the frame's base
  int outermost;                               // 1 when no caller frame exists
  int (*call)(QbxFunction* f, int argc);       // the current call hook (WHENEVER CALL)
} VmExceptionSite;

#define VM_EXC_GO_ON (-1)
// Applies the running function's exception table to the pending exception.
// VM_EXC_GO_ON: execution goes on at site->ip (moved by GOTO). n >= 0 (RAISE): n NULL
// results were pushed and the function returns them now, the exception still pending.
QBX_API int vm_handleException(VmExceptionSite* site);

// The row of the table that decides for a condition set at a code offset, or null.
// conditions: bit (1 << condition) for each condition that may match.
QBX_API const QbxExceptionRow* vm_findExceptionRow(const FunctionI* body, uint32_t offset, int conditions);

// Whether a WHENEVER CALL handler runs (1) or not (0); sets it and returns
// what it was. Code that is no part of the handler though it runs inside it
// (the terminate function) runs with 0, so its own WHENEVER CALL applies.
QBX_API int vm_swapWheneverCall(int running);

// Error stop: reports the error and ends the program with status 1 (or enters the debugger).
QBX_API void vm_errorStop(const uint8_t* position, int status);

// The error record of the last WHENEVER action.
QBX_API int vm_errorLine(void);
QBX_API const char* vm_errorFile(void);
QBX_API int vm_errno(void);

QBX_EXTERN_C_END
