// Built-in function table (rtsFunctions) and the handler contract shared by its rows.
// Handlers pop their arguments (last first, an instance method's object last) and return the count they push.
#pragma once

#include "myLog.h"
#include "myPCode_reader.h"
#include "qbx_export.h"

#define RTS_FUNCTION_COUNT 591

QBX_EXTERN_C_BEGIN

// 591 rows, then a row whose signature is null. Registered under "<builtin>"
// with vm_registerBuiltinFunctions at start-up.
QBX_API extern const UsrFunction rtsFunctions[RTS_FUNCTION_COUNT + 1];
// Family that builds each row's handler, in table order.
QBX_API extern const char* const rtsFunctionOwners[RTS_FUNCTION_COUNT];

// The shared handler of rows whose family is not built yet: stops the program
// with an internal error naming the row's signature.
[[noreturn]] QBX_API void vm_builtinNotBuilt(int row);
// 1 when row i has its own handler, 0 when it still stops as not built.
QBX_API int vm_builtinIsBuilt(int row);

// The source name of a file as internal errors print it: no directories, no extension.
QBX_API const char* vm_sourceName(const char* file);

QBX_EXTERN_C_END

#ifdef __cplusplus
// One entry per row that reaches vm_builtinNotBuilt with the row's index, so
// the stop can name the signature although a handler receives only argc.
template <int Row>
int vm_notBuiltHandler(int) {
  vm_builtinNotBuilt(Row);
}
#endif

// Argument-count check of a handler: an internal error naming the source file
// and the expected count ("argc==1").
#define VM_CHECK_ARGC(argc, n)                                                       \
  ((argc) == (n) ? (void)0                                                           \
                 : msgInternalError(vm_sourceName(__FILE__), __LINE__, "%s", "argc==" #n))
