// Calls from the runtime into program code. The interpreter checks the values a
// call instruction's callee returns against what the instruction expects; a call
// the runtime makes has no instruction behind it, so the check and the clean-up
// are made here once for every such caller: the value stack is left as found.
#include "qbxcallback.h"

#include "myPCode.h"
#include "myStack.h"
#include "qbxlib.h"

extern "C" {

int qbxFunction_callBackThrough(int (*call)(QbxFunction*, int), QbxFunction* f, int argc, int want) {
  if (argc < 0) argc = 0;
  const int base = mystack_top->index - argc;
  if (!call || !f) {
    mystack_decrN(argc);
    return -1;
  }
  // The function pops what it declares (a native one of any count takes them
  // all): never fewer, never more than were pushed.
  if (f->nPar >= 0) {
    for (; argc < f->nPar; argc++) qbx_pushNull();
    if (argc > f->nPar) {
      mystack_decrN(argc - f->nPar);
      argc = f->nPar;
    }
  }
  call(f, argc);
  // The count is read from the stack: it is what the function left there.
  int returned = mystack_top->index - base;
  if (returned < 0) returned = 0;
  if (returned != want && returned > 0) mystack_decrN(returned);
  return returned;
}

int qbxFunction_callBack(QbxFunction* f, int argc, int want) {
  return qbxFunction_callBackThrough(qbxFunction_invoke, f, argc, want);
}

}  // extern "C"
