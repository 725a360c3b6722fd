// Runtime exceptions: a raise only records the error and sets the pending bit; at the next
// instruction boundary the running function's WHENEVER table decides what happens.
#include "vm_exception.h"

#include <cerrno>
#include <cstring>

#include "myAlloc.h"
#include "myConfig.h"
#include "myLog.h"
#include "myPCode_reader.h"
#include "myStack.h"
#include "myString.h"
#include "qbxcallback.h"
#include "qbxlib.h"
#include "vm_neighbours.h"

// Position services of the interpreter; without it there is no frame to report.
extern "C" int vm_getCurrLine(void) __attribute__((weak));
extern "C" char* vm_getCurrFile(void) __attribute__((weak));

extern "C" {

int vm_exceptionClass = 0;
int vm_exceptionStatus = 0;
int vm_mapAnyErrorToError = 0;

}  // extern "C"

namespace {

int g_errorLine = 0;
const char* g_errorFile = nullptr;
int g_errno = 0;
int g_inWheneverCall = 0;  // 1 while a WHENEVER CALL handler runs

constexpr int kErrorConditions = (1 << VM_WHEN_ERROR) | (1 << VM_WHEN_ANYERROR);

void drop() {
  __atomic_fetch_and(&vm_flags, (uint8_t)~VM_FLAG_EXCEPTION, __ATOMIC_RELAXED);
  vm_exceptionClass = 0;
}

void recordErrorPosition(QbxFunction* f) {
  g_errorLine = vm_getCurrLine ? vm_getCurrLine() : 0;
  g_errorFile = (f && f->module && f->module->name) ? f->module->name->chars : "??";
  g_errno = errno;
}

void popToBase(int base) {
  if (!mystack_top) return;
  int n = mystack_top->index - base;
  if (n > 0) mystack_decrN(n);
}

// WHENEVER ... RAISE: the function returns NULL results at once and its caller
// handles the same exception with its own table.
int raise(VmExceptionSite* site, int status) {
  QbxFunction* f = site->function;
  FunctionI* body = f ? f->functionI : nullptr;
  popToBase(site->stackBase);
  int pushed = 0;
  if (body && body->typeC > 0 && body->typeV) {
    for (int i = 0; i < body->typeC; i++) {
      FieldType* t = body->typeV[i];
      if (t && t->ftType == T_Struct) {
        // A record of NULL members, given a cell of its own before the temporary goes.
        void* storage = myMallocZero(t->ftSize > 0 ? (size_t)t->ftSize : 1);
        Field tmp{storage, t};
        field_init_zero(&tmp);
        field_init_null(&tmp);
        qbx_pushFieldP(&tmp);
        mystack_retAlloc(1);
        field_auto_free(&tmp);
        myFree(storage);
      } else {
        qbx_pushNull();
      }
      pushed++;
    }
  } else {
    int n = f ? f->nRet : 0;
    for (int i = 0; i < n; i++) qbx_pushNull();
    pushed = n > 0 ? n : 0;
  }
  if (site->outermost) vm_errorStop(site->ip, status);
  return pushed;
}

int perform(VmExceptionSite* site, const QbxExceptionRow* row, int status, bool logging) {
  if (row->action != VM_ACT_RAISE) drop();
  QbxFunction* f = site->function;
  switch (row->action) {
    case VM_ACT_CONTINUE:
      return VM_EXC_GO_ON;
    case VM_ACT_STOP:
      vm_errorStop(site->ip, status);
      return VM_EXC_GO_ON;
    case VM_ACT_CALL: {
      recordErrorPosition(f);
      if (logging) mylog_logError(g_errorFile, g_errorLine, status);
      if (g_inWheneverCall) {
        vm_errorStop(site->ip, -6219);
        return VM_EXC_GO_ON;
      }
      Module* m = f ? f->module : nullptr;
      if (!m || row->arg < 0 || row->arg >= m->methodRefC) {
        msgInternalError("vm_exception", __LINE__, "%s", "row->arg < module->methodRefC");
      }
      MethodRef* ref = &m->methodRefs[row->arg];
      if (!ref->function) qbxFunction_bind(ref);
      // The handler takes no arguments (NULL for any it declares) and what it
      // returns goes nowhere: the statement that failed finds its values as
      // it left them.
      g_inWheneverCall = 1;
      qbxFunction_callBackThrough(site->call, ref->function, 0, 0);
      g_inWheneverCall = 0;
      return VM_EXC_GO_ON;
    }
    case VM_ACT_GOTO:
      recordErrorPosition(f);
      if (logging) mylog_logError(g_errorFile, g_errorLine, status);
      [[fallthrough]];
    case VM_ACT_JUMP:
      site->ip = f->functionI->fuStart + (uint32_t)row->arg;
      popToBase(site->stackBase);
      return VM_EXC_GO_ON;
    case VM_ACT_RAISE:
      return raise(site, status);
    default:
      // An action outside the table's set: handled as the compiler's CONTINUE.
      return VM_EXC_GO_ON;
  }
}

}  // namespace

extern "C" {

void vm_exception_impl(int exceptionClass, int status) {
  if (exceptionClass & VM_EXC_FATAL) {
    if (!(&qdb_isEnabled && qdb_isEnabled)) msgError(status);
    vm_exceptionClass = VM_EXC_FATAL;
    vm_exceptionStatus = status;
    qbx_status = status;
  } else {
    vm_exceptionClass = exceptionClass;
    vm_exceptionStatus = status;
    int base = exceptionClass & ~VM_EXC_NOT_CONTINUABLE;
    if (base != VM_EXC_ANYERROR && base != VM_EXC_WARNING) qbx_status = status;
  }
  __atomic_fetch_or(&vm_flags, (uint8_t)VM_FLAG_EXCEPTION, __ATOMIC_RELAXED);
}

void vm_exceptionInit(void) {
  vm_mapAnyErrorToError = config_getValueInt("qbxrun.mapAnyErrorToError") != 0;
  vm_exception = vm_exception_impl;
}

// Rows are sorted by offset; the last row in force below the position wins. The
// offset is compared in full: functions above 64 KiB carry 32-bit row offsets.
const QbxExceptionRow* vm_findExceptionRow(const FunctionI* body, uint32_t offset, int conditions) {
  if (!body || !body->exceptions) return nullptr;
  for (int i = body->exceptionC - 1; i >= 0; i--) {
    const QbxExceptionRow* row = &body->exceptions[i];
    if ((uint32_t)row->ip < offset && (conditions & (1 << row->exceptionClass))) return row;
  }
  return nullptr;
}

int vm_handleException(VmExceptionSite* site) {
  int c = vm_exceptionClass;
  int s = vm_exceptionStatus;
  FunctionI* body = site->function ? site->function->functionI : nullptr;
  uint32_t offset = (body && body->fuStart && site->ip) ? (uint32_t)(site->ip - body->fuStart) : 0;

  if ((c & VM_EXC_ANYERROR) && !vm_mapAnyErrorToError) {
    const QbxExceptionRow* row = vm_findExceptionRow(body, offset, kErrorConditions);
    if (!row) {
      drop();
      return VM_EXC_GO_ON;
    }
    if (row->exceptionClass == VM_WHEN_ANYERROR) {
      qbx_status = s;
      return perform(site, row, s, true);
    }
    if (row->action == VM_ACT_RAISE) return perform(site, row, s, true);
    drop();
    return VM_EXC_GO_ON;
  }
  if (c & (VM_EXC_ERROR | VM_EXC_ERROR2 | VM_EXC_ANYERROR)) {
    qbx_status = s;
    const QbxExceptionRow* row = vm_findExceptionRow(body, offset, kErrorConditions);
    if (!row) {
      drop();
      vm_errorStop(site->ip, s);
      return VM_EXC_GO_ON;
    }
    if ((c & VM_EXC_NOT_CONTINUABLE) && (row->action == VM_ACT_CONTINUE || row->action == VM_ACT_CALL)) {
      drop();
      vm_errorStop(site->ip, s);
      return VM_EXC_GO_ON;
    }
    return perform(site, row, s, true);
  }
  if (c & VM_EXC_WARNING) {
    const QbxExceptionRow* row = vm_findExceptionRow(body, offset, 1 << VM_WHEN_WARNING);
    if (!row) {
      drop();
      return VM_EXC_GO_ON;
    }
    if (row->action == VM_ACT_STOP || row->action == VM_ACT_CALL || row->action == VM_ACT_GOTO ||
        row->action == VM_ACT_JUMP)
      qbx_status = s;
    return perform(site, row, s, true);
  }
  if (c & VM_EXC_NOTFOUND) {
    const QbxExceptionRow* row = vm_findExceptionRow(body, offset, 1 << VM_WHEN_NOTFOUND);
    if (!row) {
      drop();
      return VM_EXC_GO_ON;
    }
    return perform(site, row, s, false);
  }
  if (c & VM_EXC_FATAL) {
    qbx_status = s;
    vm_errorStop(site->ip, s);
  }
  drop();
  return VM_EXC_GO_ON;
}

void vm_errorStop(const uint8_t* position, int status) {
  if (!qdb_errStop) {
    vm_flags = 0;
    msgError(status);
  }
  if (&qdb_isEnabled && qdb_isEnabled) {
    qdb_errStop(position, status);
    return;
  }
  // With the debugger off the report must not be taken for a new exception
  // while it is written.
  uint8_t saved = vm_flags;
  vm_flags = 0;
  qdb_errStop(position, status);
  vm_flags = saved;
}

int vm_swapWheneverCall(int running) {
  int was = g_inWheneverCall;
  g_inWheneverCall = running;
  return was;
}

int vm_errorLine(void) { return g_errorLine; }
const char* vm_errorFile(void) { return g_errorFile; }
int vm_errno(void) { return g_errno; }

}  // extern "C"
