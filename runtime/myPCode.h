// Program in memory: modules, functions, globals and the type registry (vm_ family).
// The interpreter reads these records directly; the module reader fills them.
#pragma once

#include <stdint.h>
#include <time.h>

#include "myAlloc.h"
#include "myField.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct MyHash MyHash;
typedef struct StringBuffer StringBuffer;
typedef struct Module Module;
typedef struct QbxFunction QbxFunction;
typedef struct FunctionI FunctionI;
typedef struct GlobalVar GlobalVar;

// Handler of a built-in function: pops argc arguments, returns the number of results pushed.
typedef int (*QbxNativeFunction)(int argc);

// Shared {name, value} attribute record; equal pairs share one record.
struct QbxAttribute {
  QbxAttribute* next;
  MyString* name;
  MyString* value;
};

// Program flags (QbxProgram.flags).
#define QBX_PROG_EXECUTE 0x01
#define QBX_PROG_LINKING 0x02
#define QBX_PROG_COVERAGE 0x04
#define QBX_PROG_IMPORTLIST 0x08

typedef struct QbxProgram {
  Module* modules;                    // newest first
  MyString* modulePath;
  MyString* sourcePath;
  GlobalVar* globals;                 // newest first
  QbxAttribute* attributes;           // shared attribute records
  MyString* programDir;
  QbxFunction* moduleLessFunctions;
  uint8_t flags;
} QbxProgram;

QBX_API extern QbxProgram vm_program;

typedef struct ModuleRef {
  Module* module;        // resolved on first use
  char kind;             // 'f' for a 4GL module
  const char* name;
} ModuleRef;

#define QBX_METHODREF_STATIC 0x01
#define QBX_METHODREF_JAVA 0x02
#define QBX_METHODREF_INTERFACE 0x04

typedef struct MethodRef {
  QbxFunction* function;     // resolved
  const char* name;
  FieldType* interfaceType;
  ModuleRef* module;         // or null
  const char* signature;     // or null
  uint8_t flags;
  int16_t nPar;
  int16_t nRet;
} MethodRef;

typedef struct FieldRef {
  Field* variable;           // resolved module variable or global, or null
  const char* name;
  ModuleRef* module;
} FieldRef;

typedef struct JavaFieldRef {
  void* field;               // bound by the Java bridge
  const char* name;
  ModuleRef* module;         // the Java class
  const char* signature;
  uint8_t flags;             // bit 0 static
} JavaFieldRef;

#define QBX_MODVAR_PRIVATE 0x01
#define QBX_MODVAR_KEPT 0x02
#define QBX_MODVAR_TYPE 0x04

// A module variable; its first two words are a Field.
typedef struct ModuleVar {
  Field var;
  const char* name;
  uint8_t flags;
} ModuleVar;

// Module flags (Module.flags).
#define QBX_MODULE_VM 0x01
#define QBX_MODULE_LINKED 0x02
#define QBX_MODULE_IMPORTS_PENDING 0x08
#define QBX_MODULE_LISTED 0x10

struct Module {
  Module* next;
  MyString* name;                 // interned constant
  ModuleRef* moduleRefs;
  MethodRef* methodRefs;
  FieldRef* fieldRefs;
  JavaFieldRef* javaFieldRefs;
  QbxFunction* functions;         // newest first
  QbxFunction* initializer;
  Field* constants;
  char** constantTexts;
  void* javaClass;
  ModuleVar* variables;
  GlobalVar** globalsUsed;
  int32_t variableC;
  int32_t globalsUsedC;
  FieldType** _typeV;
  QbxAttribute** attrV;
  uint8_t flags;
  int32_t codeSize;
  int32_t methodRefC;
  int32_t fieldRefC;
  int32_t javaFieldRefC;
  int32_t moduleRefC;
  int32_t coC;
  int32_t _typeC;
  int32_t attrC;
  time_t mtime;
  char* buildDate;
  char* buildNo;
  char* buildSource;
  char* sourceBuffer;
  char** sourceLines;             // line n at index n
  int32_t sourceLineC;
  MyString* sourcePath;
  MyHash* functionTable;          // lower-cased name -> QbxFunction
  char* fullPath;                 // coverage mode
  int32_t (*cov)[2];              // coverage counters, one pair per source line
  int32_t covC;
  void* variableStorage;          // one block holding the module variables' values
};

#define QBX_FUNC_STATIC 0x01
#define QBX_FUNC2_AMBIGUOUS 0x01

struct QbxFunction {
  char* name;                 // as written
  Module* module;
  const char* signature;
  int16_t nPar;               // -1: any number
  int16_t nRet;
  uint8_t flags;
  MyString* lname;            // lower-cased name
  void* vmReserved;
  uint8_t flags2;
  QbxFunction* next;          // next function of the module
  FunctionI* functionI;
  void* functionJ;
  QbxNativeFunction functionC;
};

typedef struct QbxExceptionRow {
  int32_t ip;
  uint8_t exceptionClass;
  uint8_t action;
  int32_t arg;
} QbxExceptionRow;

typedef struct LocalVarType {
  int32_t offset;
  FieldType* type;
  const char* name;
} LocalVarType;

#define QBX_FUNCI_PRIVATE 0x01
#define QBX_FUNCI_REPORT 0x02
#define QBX_FUNCI_DIALOG 0x04

struct FunctionI {
  const uint8_t* lineNumberTable;
  QbxExceptionRow* exceptions;
  const uint8_t* fuStart;
  LocalVarType* localVarTypes;
  uint16_t* localPairs;           // two u16 per local, or null
  int32_t frameSize;
  uint8_t* localIsRef;
  void* vmTable;                  // built by the virtual machine, freed with the body
  uint16_t exceptionC;
  uint16_t localC;
  int32_t fuSize;
  void* vmReserved[2];             // [0] debugger entry word; [1] decoded operand groups (owned by the virtual machine, freed with the body)
  uint8_t flags;
  void* staticLocals;             // owned by the virtual machine
  uint16_t* coverage;
  uint16_t firstLine;
  uint16_t typeC;
  uint16_t sub14;
  FieldType** typeV;
  QbxAttribute** attrs;           // null-terminated
};

#define QBX_GLOBAL_NATIVE 0x01

struct GlobalVar {
  Field var;
  char* name;
  GlobalVar* next;
  uint8_t flags;
  const char* constText;
};

typedef struct ExternFunction {
  const char* moduleName;
  const char* functionName;
  int32_t nPar;
  int32_t nRet;
  QbxFunction* function;
  struct ExternFunction* next;
} ExternFunction;

// The module currently being read; the reader sets it so that the type
// registry can name it in -1337.
QBX_API extern Module* vm_loadingModule;

// Hook called by _myPCode_cleanup at step 4 (finish C extensions, with 1) and
// step 8 (close extension libraries, with 0); installed by the extension loader.
QBX_API extern void (*vm_extensionCleanup)(int step);

// Modules and functions.
QBX_API Module* vm_createModule(const char* name);
QBX_API Module* vm_moduleByName(const char* name);
QBX_API QbxFunction* vm_createFunction(Module* module, const char* name, int nPar, int nRet);
QBX_API FunctionI* vm_createFunctionI(void);
QBX_API void vm_enterFunction(QbxFunction* f);
QBX_API void vm_enterNativeFunction(QbxFunction* f);
QBX_API QbxFunction* vm_lookupProgramFunction(const char* name);
QBX_API QbxFunction* qbxModule_lookupFunction(Module* module, const char* name);
QBX_API Module* qbxFunction_getModule(QbxFunction* f);
QBX_API const char* qbxFunction_getName(QbxFunction* f);
QBX_API int qbxFunction_getNPar(QbxFunction* f);
QBX_API int qbxFunction_getNRet(QbxFunction* f);

// Globals and variables.
QBX_API GlobalVar* vm_createGlobal(const char* name, FieldType* type, void* data);
QBX_API GlobalVar* vm_lookupGlobal(const char* name);
QBX_API Field* vm_lookupVariable(Module* module, const char* name);
QBX_API Field* vm_isVariable(Module* module, Field* variable);

// Function index of a program file.
QBX_API ExternFunction* vm_addExternFunction(const char* moduleName, const char* functionName,
                                             int nPar, int nRet);
QBX_API ExternFunction* vm_lookupExternFunction(const char* functionName);
QBX_API int vm_isIndexedModule(const char* moduleName);

// Shared attribute records.
QBX_API QbxAttribute* vm_getAttribute(MyString* name, MyString* value);

// Sources for the debugger.
QBX_API int vm_openSource(Module* module);
QBX_API const char* vm_getSourceLine(StringBuffer* buffer, Module* module, int n);

QBX_API void _myPCode_cleanup(void);

// Type registry --------------------------------------------------------------

// FUNCTION signature (ftX of code 22).
typedef struct FunctionDescr {
  const char* name;
  int32_t word1;
  int32_t word2;
  int32_t paramC;
  int32_t returnC;
  FieldType** params;
  FieldType** results;
} FunctionDescr;

// One INTERFACE method (ftX of code 29 holds ftDim of them).
typedef struct InterfaceMethod {
  const char* name;
  const char* signature;
} InterfaceMethod;

// Methods of a named RECORD (ftX of code 16).
typedef struct RecordMethods {
  int32_t count;
  int32_t capacity;
  QbxFunction** methods;
} RecordMethods;

QBX_API FieldType* getUniqueType(FieldType* x);
QBX_API FieldType* getNamedType(const char* name, FieldType* x, int distinct);
QBX_API FieldType* getAliasFor(const char* name, FieldType* x, QbxAttribute** attributes);
QBX_API FieldType* getClonedType(FieldType* x, QbxAttribute** attributes);
QBX_API int typeEquals(FieldType* a, FieldType* b, int strict, int compatible);
QBX_API int typeEqualsExisting(FieldType* a, FieldType* b, int strict, int compatible);
QBX_API int FunctionDescrEquals(FunctionDescr* f1, FunctionDescr* f2);
QBX_API FieldType* vm_lookupNamedType(const char* name);
QBX_API void vm_registerClass(const MyClass* c);
QBX_API const MyClass* vm_lookupClass(const char* name);
QBX_API long vm_getUniqueTypesSize(void);
QBX_API int vm_getMemberCount(FieldType* type);
QBX_API int qbx_isSameObject(MyObject* a, MyObject* b);
// Unique STRING and INTEGER types used for module constants.
QBX_API FieldType* vm_constStringType(void);
QBX_API FieldType* vm_constIntType(void);
// Root of a type's compatibility family (compatipleWith, or the type itself).
QBX_API FieldType* fieldtype_root(FieldType* t);
// Releases the lists owned by a scratch descriptor (members, methods, signature, attributes).
QBX_API void fieldtype_freeLists(FieldType* t);
// Equality of two attribute lists.
QBX_API int attrListEquals(QbxAttribute** a, QbxAttribute** b);
// Releases the tables of the type registry (cleanup step 6 and 9).
QBX_API void _myTypes_cleanup(void);

QBX_EXTERN_C_END
