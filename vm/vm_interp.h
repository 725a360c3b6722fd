// P-code interpreter, calls and frames, exceptions (vm_ family of libqbxvm).
// The C interface through which the launcher, the debugger, the profiler and built-ins reach the running program.
#pragma once

#include <stdint.h>

#include "myPCode.h"
#include "vm_exception.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Bits of the control byte vm_flags, read once per instruction.
#define VM_FLAG_STEP 0x02
#define VM_FLAG_TRACE 0x04
#define VM_FLAG_STOP 0x08
#define VM_FLAG_INTERRUPT 0x10
#define VM_FLAG_ASYNC 0x20
#define VM_FLAG_DETACH 0x40
#define VM_FLAG_SIGNAL 0x80  // a signal handler recorded a request (runtime_takeSignals)

// Other threads and signal handlers change it with atomic byte operations,
// so that no request is lost to another one set at the same moment.
QBX_API extern volatile uint8_t vm_flags;
QBX_API extern int vm_stopFlag;

// One activation of the interpreter; lives in the activation's machine stack.
typedef struct VmStackFrame {
  int32_t serial;
  struct VmStackFrame* previous;
  QbxFunction* function;
  Field* locals;
  const uint8_t* position;
  int32_t returnNotify;
} VmStackFrame;

QBX_API extern VmStackFrame* vm_stackFrame;
// Position of the next code byte of the innermost activation (published
// whenever the interpreter calls out, so error reports can find the line).
QBX_API extern const uint8_t* vm_ip;

// Control-byte setters (safe from other threads and signal handlers: one
// atomic byte operation each).
QBX_API int vm_setInterrupted(int on);
// Asks the interpreter to act on what a signal handler recorded, at its next
// instruction boundary (async-signal-safe).
QBX_API void vm_setSignalled(void);
QBX_API int vm_setSingleStep(int s);
QBX_API int vm_setTrace(int t);
QBX_API int vm_setStop(int s);
QBX_API int vm_setAsyncEvent(int a);
QBX_API void vm_attachDebugger2(void);
QBX_API void vm_detachDebugger2(void);
QBX_API void vm_clearException(void);
// Back to the state before any function ran: no activation, no request in
// the control byte. For a host that runs the program again in this process
// after it ended with functions still active (a jump out of exit).
QBX_API void vm_resetInterpreter(void);

// Interpreter entries.
QBX_API int vm_interprete_impl(QbxFunction* f, int argc);
QBX_API int vm_interpreteD_impl(QbxFunction* d, int argc);
QBX_API int vm_d4gl_call(const char* name, int nargs);

// The call hook every call goes through; the profiler and tracer replace it.
typedef int (*VmCallHook)(QbxFunction* f, int argc);
typedef void (*VmReturnHook)(void);
QBX_API int vm_defaultCallHook(QbxFunction* f, int argc);
QBX_API VmCallHook vm_setCallHook(VmCallHook hook);
QBX_API VmReturnHook vm_setReturnHook(VmReturnHook hook);
QBX_API extern VmCallHook vm_callHook;

// Positions and frames.
QBX_API int vm_ip2line(QbxFunction* f, const uint8_t* ip);
QBX_API int vm_getCurrLine(void);
QBX_API const char* vm_getCurrFile(void);
QBX_API int vm_printStack(int n);
QBX_API QbxFunction* vm_currentFunction(void);

// The operator table: operator n of the oper instruction. Kept as data so
// diagnostics can wrap an entry; the names are vm_operators of vm_opcodes.h.
typedef void (*VmOperatorFn)(void);
QBX_API extern VmOperatorFn vm_operatorTable[37];

// Releases the persistent locals of every function (memory-debug exit).
QBX_API void vm_freeStaticLocals(void);

// Whether f was translated into the register form of integer functions
// (made at its first call): for diagnostics and tests.
QBX_API int vm_hasRegisterForm(QbxFunction* f);

QBX_EXTERN_C_END
