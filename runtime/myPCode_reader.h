// Module reader, linker and C extension loader (vm_ family, module layer).
// Turns .42m/.42r files into registered modules and binds their references.
#pragma once

#include <stdint.h>

#include "myPCode.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Interpreter entry, stored by the virtual machine before any module is read:
// runs f with argc arguments on the value stack; 0 when it completed normally.
QBX_API extern int (*vm_interprete)(QbxFunction* f, int argc);

// Reading (module file reader).
QBX_API Module* vm_loadPCode(const char* path, int listed);
QBX_API char** vm_readModuleRefs(const char* path);
QBX_API int functionI_getDebC(FunctionI* f);
QBX_API int functionI_getDebL(FunctionI* f, int i);
QBX_API int functionI_getDebP(FunctionI* f, int i);
// Whether a program file's function index was read; its entries in file order.
QBX_API int vm_haveFunctionIndex(void);
QBX_API int vm_indexEntryCount(void);
QBX_API ExternFunction* vm_indexEntry(int i);
// Text listing of what the reader registered for a module (heap text, free
// with myFree): records, types with their layout, functions with their bodies.
QBX_API char* vm_dumpModule(Module* module);
// Forgets the reader's process state (library clean-up).
QBX_API void vm_readerCleanup(void);
// The module layer's clean-up steps, installed in vm_extensionCleanup.
QBX_API void vm_moduleLayerCleanup(int step);

// Search and linking.
QBX_API void vm_initVm(const char* programPath, int execute, const char* extensionList);
QBX_API char* vm_searchModule(const char* name, char* buffer, int size);
// "\nThe file <file> was looked for in ..." naming the folders of the module
// path in order (heap text, free with myFree): the tail of the messages of a
// module or extension file that is not found.
QBX_API char* vm_searchedFolders(const char* file);
QBX_API Module* vm_moduleForName(const char* name);
QBX_API Module* vm_importModule(const char* name, const char* path);
QBX_API void vm_loadLibraries(void);
QBX_API QbxFunction* qbxFunction_lookup(const char* name);
QBX_API QbxFunction* qbxFunction_lookupPR(const char* name, int nPar, int nRet);
QBX_API QbxFunction* vm_findFunctionLt(const char* name);
QBX_API QbxFunction* qbxFunction_forNamePR(const char* qualifiedName, int nPar, int nRet);
QBX_API void qbxFunction_bind(MethodRef* ref);
QBX_API void qbxField_bind(FieldRef* ref);
QBX_API void vm_doImports(Module* module);
QBX_API int vm_linkModule(Module* module, int loadReferenced);
QBX_API void vm_loadDeep(void);

// C extensions and built-in function rows.
typedef struct UsrFunction {
  const char* signature;       // "pkg.Class.name(params)results"
  int (*handler)(int argc);
  int32_t nPar;
  int32_t nRet;
  int32_t accessFlags;         // 0 function, 1 instance method, 2 class method
} UsrFunction;

// C type descriptor of a C variable registered as a 4GL global.
#define QBX_CTYPE_CHAR 0
#define QBX_CTYPE_DECIMAL 1
#define QBX_CTYPE_MONEY 2
#define QBX_CTYPE_INTEGER 3
#define QBX_CTYPE_SMALLINT 4
#define QBX_CTYPE_FLOAT 5
#define QBX_CTYPE_SMALLFLOAT 6
#define QBX_CTYPE_DATE 7
#define QBX_CTYPE_DATETIME 8
#define QBX_CTYPE_INTERVAL 9
#define QBX_CTYPE_VARCHAR 10
#define QBX_CTYPE_RECORD 11
#define QBX_CTYPE_ARRAY 12

typedef struct QbxCMember QbxCMember;
typedef struct QbxCType {
  int32_t ctype;               // QBX_CTYPE_*
  int32_t size;                // bytes
  int32_t dim;                 // record members, array elements, qualifier, precision << 8 | scale
  const struct QbxCType* element;  // static array
  const QbxCMember* members;   // record: dim rows
} QbxCType;
struct QbxCMember {
  int32_t offset;
  const QbxCType* type;
  const char* name;
};

QBX_API GlobalVar* vm_addNativeGlobal(const char* name, const QbxCType* cType, void* data);
QBX_API void vm_registerBuiltinFunctions(const UsrFunction* rows);
QBX_API QbxFunction* addNativeFunction(const UsrFunction* row, const char* defaultModule, int builtin);
QBX_API void vm_loadExtension(const char* name);
QBX_API void vm_finalize_extensions(int code);

QBX_EXTERN_C_END
