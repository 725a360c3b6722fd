// Calls from the runtime into program code (qbxFunction_callBack): handlers,
// callbacks and front-end functions that the runtime, not the program, calls.
#pragma once

#include "qbx_export.h"

struct QbxFunction;

QBX_EXTERN_C_BEGIN

// Runs f through qbxFunction_invoke with the argc arguments the caller pushed.
// A function that declares fewer parameters gets only the first ones (the others
// are dropped), one that declares more gets NULL for the missing ones, so the
// function never takes a value of the caller's. Of what it returns, exactly
// `want` values stay on the value stack for the caller, and only when it
// returned that many; otherwise all its values are dropped. The stack is left
// as it was before the arguments were pushed, plus those results.
// Returns the number of values the function returned (-1 when there is no
// interpreter): the caller that needs results compares it with `want`.
QBX_API int qbxFunction_callBack(struct QbxFunction* f, int argc, int want);

// The same through another call entry (the interpreter's call hook of a frame).
QBX_API int qbxFunction_callBackThrough(int (*call)(struct QbxFunction*, int), struct QbxFunction* f, int argc,
                                        int want);

QBX_EXTERN_C_END
