// Module and function registry: the program record, loaded modules, functions,
// globals, the program-wide function table and the function index.
//
// A plain function name may be defined by several modules. Modules the
// loader's caller named ("listed") win over modules loaded lazily; two listed
// definitions are fatal (-6203); two lazy ones make the name ambiguous, so
// that a lookup by name finds nothing and the caller reports -8401.
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "myHash.h"
#include "myJava.h"
#include "myLog.h"
#include "myPCode.h"
#include "myString.h"
#include "myStringBuffer.h"

namespace {

// Each record type has its own pool, and a record must go back with my_free_x to the pool that
// my_malloc_x took it from. The strings and arrays hanging off a record are separate heap blocks,
// which the free functions below release first.
QBX_ALLOC_POOL(g_modulePool, "Module");
QBX_ALLOC_POOL(g_functionPool, "QbxFunction");
QBX_ALLOC_POOL(g_functionIPool, "FunctionI");
QBX_ALLOC_POOL(g_globalPool, "GlobalVar");
QBX_ALLOC_POOL(g_externPool, "ExternFunction");
QBX_ALLOC_POOL(g_attrPool, "QbxAttribute");

// Holds borrowed pointers: the functions belong to their module's list or to
// vm_program.moduleLessFunctions, so freeing this table frees no function.
MyHash* g_functions = nullptr;      // lower-cased name -> QbxFunction
MyHash* g_index = nullptr;          // function name -> ExternFunction
MyHash* g_indexModules = nullptr;   // module names of the index (set)
// Owning chain of the index entries; cleanup walks it to free them, while the two tables above
// only find them.
ExternFunction* g_indexList = nullptr;

// Function names are compared without case; names are ASCII identifiers.
MyString* lowerName(const char* name) {
  // Maps only the bytes A to Z, independent of the locale, so "Get_Id" becomes "get_id" and other
  // bytes stay as they are. Storing and looking up must both go through here, or keys would not
  // match.
  std::string l(name);
  for (char& c : l)
    if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  return mystr_create(l.c_str());
}

// A function without a module counts as not listed, so it can never displace an entry in
// vm_enterFunction.
bool isListed(QbxFunction* f) { return f->module && (f->module->flags & QBX_MODULE_LISTED); }

void freeFunction(QbxFunction* f) {
  myFree(f->functionJ);
  if (FunctionI* b = f->functionI) {
    // Static locals must have been released before this point; leftovers are only reported here,
    // not freed.
    if (b->staticLocals) msgInternalError("myPCode", __LINE__, "static locals of %s not released", f->name);
    myFree(b->exceptions);
    myFree(b->localVarTypes);
    myFree(b->localPairs);
    myFree(b->localIsRef);
    myFree(b->vmTable);
    myFree(b->vmReserved[1]);
    myFree(b->coverage);
    myFree(b->typeV);
    myFree(b->attrs);
    my_free_x(&g_functionIPool, b);
  }
  myFree(f->name);
  s_free(&f->lname);
  my_free_x(&g_functionPool, f);
}

// Releases everything the module owns, its functions included. The caller must already have taken
// the next pointer and must drop the module from vm_program.modules, since nothing is unlinked
// here.
void freeModule(Module* m) {
  s_free(&m->sourcePath);
  s_free(&m->name);
  // Values are released while their storage and type are still there, so this loop has to precede
  // freeing variableStorage and the type cleanup in _myPCode_cleanup.
  for (int32_t i = 0; i < m->variableC; i++)
    if (m->variables[i].var.data && m->variables[i].var.type) field_auto_free(&m->variables[i].var);
  myFree(m->variableStorage);
  myFree(m->variables);
  myFree(m->moduleRefs);
  myFree(m->methodRefs);
  myFree(m->fieldRefs);
  if (m->javaFieldRefs)
    for (int32_t i = 0; i < m->javaFieldRefC; i++) myFree(m->javaFieldRefs[i].field);
  myFree(m->javaFieldRefs);
  myFree(m->sourceBuffer);
  myFree(m->sourceLines);
  for (QbxFunction* f = m->functions; f;) {
    // The link is read first because freeFunction gives the record back to its pool.
    QbxFunction* next = f->next;
    freeFunction(f);
    f = next;
  }
  for (int32_t i = 0; m->constants && i < m->coC; i++) {
    Field* c = &m->constants[i];
    if (!c->type) continue;
    // For a string constant, data points to a slot that holds a MyString pointer. The string is
    // released through the slot, then the slot itself is freed like the data of other constants.
    if (c->type->ftType == T_String) {
      MyString** slot = static_cast<MyString**>(c->data);
      s_free(slot);
    }
    myFree(c->data);
  }
  myFree(m->constants);
  myFree(m->_typeV);
  MyHash_free(m->functionTable);
  myFree(m->constantTexts);
  myFree(m->globalsUsed);
  myFree(m->cov);
  myFree(m->fullPath);
  myFree(m->attrV);
  myFree(m->buildDate);
  myFree(m->buildNo);
  myFree(m->buildSource);
  my_free_x(&g_modulePool, m);
}

}  // namespace

extern "C" {

QbxProgram vm_program = {};
Module* vm_loadingModule = nullptr;
void (*vm_extensionCleanup)(int step) = nullptr;

// Puts the module at the head of the program's list without looking for an existing one of the
// same name; vm_moduleByName would then find the newer one.
Module* vm_createModule(const char* name) {
  Module* m = static_cast<Module*>(my_malloc_x(&g_modulePool, sizeof(Module)));
  s_ass(&m->name, mystr_create(name));
  m->next = vm_program.modules;
  vm_program.modules = m;
  return m;
}

Module* vm_moduleByName(const char* name) {
  for (Module* m = vm_program.modules; m; m = m->next)
    if (mystr_equalsS(m->name, name)) return m;
  return nullptr;
}

// Creates the function and makes it known to its module only. Visibility by plain name across the
// program needs a separate vm_enterFunction or vm_enterNativeFunction call. The parameter and
// result counts are narrowed to 16 bits.
QbxFunction* vm_createFunction(Module* module, const char* name, int nPar, int nRet) {
  QbxFunction* f = static_cast<QbxFunction*>(my_malloc_x(&g_functionPool, sizeof(QbxFunction)));
  f->name = myStrdup(name);
  s_ass(&f->lname, lowerName(name));
  f->nPar = (int16_t)nPar;
  f->nRet = (int16_t)nRet;
  f->module = module;
  if (module) {
    f->next = module->functions;
    module->functions = f;
    // The table is made with the first function, so a module without functions has none and
    // qbxModule_lookupFunction must test for that.
    if (!module->functionTable) module->functionTable = MyHash_create();
    myhash_set(module->functionTable, f->lname->chars, f);
  } else {
    f->next = vm_program.moduleLessFunctions;
    vm_program.moduleLessFunctions = f;
  }
  return f;
}

FunctionI* vm_createFunctionI(void) {
  return static_cast<FunctionI*>(my_malloc_x(&g_functionIPool, sizeof(FunctionI)));
}

// Enters f under its lower-cased name and settles clashes. Example: lazy A and then lazy B leave A
// in the table with both marked ambiguous; a listed C then takes the cell unmarked; a later lazy D
// is marked and C stays.
void vm_enterFunction(QbxFunction* f) {
  if (!g_functions) g_functions = MyHash_create();
  void** cell = myhash_try(g_functions, f->lname->chars);
  QbxFunction* e = static_cast<QbxFunction*>(*cell);
  if (!e) {
    *cell = f;
    return;
  }
  if (isListed(f)) {
    if (isListed(e)) msgError3(-6203, f->module->name->chars, f->name, e->module->name->chars);
    e->flags2 |= QBX_FUNC2_AMBIGUOUS;
    // The key is replaced together with the value, because the old key text belongs to the
    // displaced function's lname.
    myhash_setcell(g_functions, cell, f->lname->chars, f);
    return;
  }
  f->flags2 |= QBX_FUNC2_AMBIGUOUS;
  if (!isListed(e)) e->flags2 |= QBX_FUNC2_AMBIGUOUS;
}

// Unlike vm_enterFunction, this gives listed modules no preference: on a clash the first entry
// keeps the cell and both functions are marked ambiguous.
void vm_enterNativeFunction(QbxFunction* f) {
  if (!g_functions) g_functions = MyHash_create();
  void** cell = myhash_try(g_functions, f->lname->chars);
  QbxFunction* e = static_cast<QbxFunction*>(*cell);
  if (!e) {
    *cell = f;
    return;
  }
  e->flags2 |= QBX_FUNC2_AMBIGUOUS;
  f->flags2 |= QBX_FUNC2_AMBIGUOUS;
}

// Returns the table entry even when it carries QBX_FUNC2_AMBIGUOUS; the flag is not tested here,
// so callers that need a unique name must look at it.
QbxFunction* vm_lookupProgramFunction(const char* name) {
  if (!g_functions || !name) return nullptr;
  MyString* l = lowerName(name);
  return static_cast<QbxFunction*>(myhash_get(g_functions, l->chars));
}

QbxFunction* qbxModule_lookupFunction(Module* module, const char* name) {
  if (!module || !module->functionTable || !name) return nullptr;
  MyString* l = lowerName(name);
  return static_cast<QbxFunction*>(myhash_get(module->functionTable, l->chars));
}

// Gives null for a function that has no functionI, even if its module field is set.
Module* qbxFunction_getModule(QbxFunction* f) { return f && f->functionI ? f->module : nullptr; }
const char* qbxFunction_getName(QbxFunction* f) { return f->name; }
int qbxFunction_getNPar(QbxFunction* f) { return f->nPar; }
int qbxFunction_getNRet(QbxFunction* f) { return f->nRet; }

// The data pointer is stored as passed, not copied, so it must outlive the global. Cleanup frees
// the name and the record but not the data.
GlobalVar* vm_createGlobal(const char* name, FieldType* type, void* data) {
  GlobalVar* g = static_cast<GlobalVar*>(my_malloc_x(&g_globalPool, sizeof(GlobalVar)));
  g->var.data = data;
  g->var.type = type;
  g->name = myStrdup(name);
  g->next = vm_program.globals;
  vm_program.globals = g;
  return g;
}

GlobalVar* vm_lookupGlobal(const char* name) {
  if (!name) return nullptr;
  for (GlobalVar* g = vm_program.globals; g; g = g->next)
    if (strcasecmp(g->name, name) == 0) return g;
  return nullptr;
}

// Module variables hide globals of the same name. With a null module the search goes straight to
// the globals.
Field* vm_lookupVariable(Module* module, const char* name) {
  if (!name) return nullptr;
  for (int32_t i = 0; module && i < module->variableC; i++)
    if (module->variables[i].name && strcasecmp(module->variables[i].name, name) == 0)
      return &module->variables[i].var;
  GlobalVar* g = vm_lookupGlobal(name);
  return g ? &g->var : nullptr;
}

// Tests by address whether the pointer is a variable of this module or a global. The pointer is
// only compared, never read through, and comes back unchanged or as null.
Field* vm_isVariable(Module* module, Field* variable) {
  for (int32_t i = 0; module && i < module->variableC; i++)
    if (&module->variables[i].var == variable) return variable;
  for (GlobalVar* g = vm_program.globals; g; g = g->next)
    if (&g->var == variable) return variable;
  return nullptr;
}

ExternFunction* vm_addExternFunction(const char* moduleName, const char* functionName, int nPar, int nRet) {
  // Both tables are created together, so testing one is enough.
  if (!g_index) {
    g_index = MyHash_create();
    g_indexModules = MyHash_create();
  }
  ExternFunction* e = static_cast<ExternFunction*>(my_malloc_x(&g_externPool, sizeof(ExternFunction)));
  e->moduleName = myStrdup(moduleName);
  e->functionName = myStrdup(functionName);
  e->nPar = nPar;
  e->nRet = nRet;
  e->next = g_indexList;
  g_indexList = e;
  myhash_set(g_index, e->functionName, e);
  // This table serves as a set: the value is the module name itself, just to be non-null for
  // vm_isIndexedModule.
  myhash_set(g_indexModules, e->moduleName, const_cast<char*>(e->moduleName));
  return e;
}

ExternFunction* vm_lookupExternFunction(const char* functionName) {
  return g_index ? static_cast<ExternFunction*>(myhash_get(g_index, functionName)) : nullptr;
}

int vm_isIndexedModule(const char* moduleName) {
  return g_indexModules && myhash_get(g_indexModules, moduleName) != nullptr;
}

QbxAttribute* vm_getAttribute(MyString* name, MyString* value) {
  // Name and value are compared by address, not by text, so a record is shared only when the
  // caller passes the same MyString objects again.
  for (QbxAttribute* a = vm_program.attributes; a; a = a->next)
    if (a->name == name && a->value == value) return a;
  QbxAttribute* a = static_cast<QbxAttribute*>(my_malloc_x(&g_attrPool, sizeof(QbxAttribute)));
  s_ass(&a->name, name);
  s_ass(&a->value, value);
  a->next = vm_program.attributes;
  vm_program.attributes = a;
  return a;
}

// Finds the module's .4gl source, loads it and splits it into lines. Returns 0 on success or if
// already loaded, and -1 if the source is missing, unreadable or newer than the module; in the
// last case the text stays loaded.
int vm_openSource(Module* m) {
  if (m->sourceBuffer) return 0;
  std::string file = std::string(m->name->chars) + ".4gl";
  std::string found;
  std::string path = vm_program.sourcePath ? vm_program.sourcePath->chars : ".";
  size_t start = 0;
  // The <= lets an empty last entry count, and empty entries mean the current folder: "a::b" tries
  // a, then ".", then b, and an empty path tries ".". The first regular file wins.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    std::string cand = (dir.empty() ? std::string(".") : dir) + "/" + file;
    struct stat st;
    if (stat(cand.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      found = cand;
      break;
    }
    start = end + 1;
  }
  if (found.empty()) return -1;
  FILE* fp = std::fopen(found.c_str(), "rb");
  if (!fp) return -1;
  s_ass(&m->sourcePath, mystr_create(found.c_str()));
  std::string text;
  char buf[8192];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) text.append(buf, n);
  std::fclose(fp);
  m->sourceBuffer = static_cast<char*>(myMalloc(text.size() + 1));
  // The extra byte copies the terminating zero, which ends a last line that has no newline.
  std::memcpy(m->sourceBuffer, text.data(), text.size() + 1);
  // Line n at index n: cut at every newline.
  int32_t lines = 0;
  for (char c : text) lines += c == '\n';
  if (!text.empty() && text.back() != '\n') lines++;
  // Two extra slots: index 0 stays unused because lines count from 1, and one null follows the
  // last line. For "a\nb" there are 2 lines and 4 slots, with "a" at 1 and "b" at 2.
  m->sourceLines = static_cast<char**>(myMallocZero(sizeof(char*) * (size_t)(lines + 2)));
  char* p = m->sourceBuffer;
  char* endp = m->sourceBuffer + text.size();
  int32_t k = 0;
  while (p < endp) {
    m->sourceLines[++k] = p;
    char* nl = static_cast<char*>(std::memchr(p, '\n', (size_t)(endp - p)));
    if (!nl) break;
    *nl = 0;
    p = nl + 1;
  }
  m->sourceLineC = k;
  struct stat st;
  // A module time of 0 means there is nothing to compare with, so the age test is skipped.
  if (stat(found.c_str(), &st) == 0 && m->mtime != 0 && st.st_mtime > m->mtime) return -1;
  return 0;
}

// Lines count from 1. Before vm_openSource has loaded text the line count is 0, so every n gives
// null. The result lives in the caller's buffer and lasts only until that buffer changes.
const char* vm_getSourceLine(StringBuffer* buffer, Module* m, int n) {
  if (!m || n < 1 || n > m->sourceLineC) return nullptr;
  mystrb_setS(buffer, m->sourceLines[n]);
  mystrb_expandTabs(buffer);
  return buffer->str;
}

// Tears down in order of dependence: modules go before _myTypes_cleanup because freeing their
// variables and constants reads the field types. Heads and tables are reset to null so that later
// lookups find nothing rather than freed records.
void _myPCode_cleanup(void) {
  for (GlobalVar* g = vm_program.globals; g;) {
    GlobalVar* next = g->next;
    myFree(g->name);
    my_free_x(&g_globalPool, g);
    g = next;
  }
  vm_program.globals = nullptr;
  for (Module* m = vm_program.modules; m;) {
    Module* next = m->next;
    freeModule(m);
    m = next;
  }
  vm_program.modules = nullptr;
  for (ExternFunction* e = g_indexList; e;) {
    ExternFunction* next = e->next;
    myFree(const_cast<char*>(e->moduleName));
    myFree(const_cast<char*>(e->functionName));
    my_free_x(&g_externPool, e);
    e = next;
  }
  g_indexList = nullptr;
  MyHash_free(g_index);
  MyHash_free(g_indexModules);
  MyHash_free(g_functions);
  g_index = g_indexModules = g_functions = nullptr;
  for (QbxFunction* f = vm_program.moduleLessFunctions; f;) {
    QbxFunction* next = f->next;
    freeFunction(f);
    f = next;
  }
  vm_program.moduleLessFunctions = nullptr;
  // The hook is optional and runs twice: step 4 once modules and functions are gone but types
  // still exist, step 8 after everything here is released.
  if (vm_extensionCleanup) vm_extensionCleanup(4);
  s_free(&vm_program.modulePath);
  s_free(&vm_program.sourcePath);
  s_free(&vm_program.programDir);
  _myTypes_cleanup();
  _myJava_cleanup();
  for (QbxAttribute* a = vm_program.attributes; a;) {
    QbxAttribute* next = a->next;
    s_free(&a->name);
    s_free(&a->value);
    my_free_x(&g_attrPool, a);
    a = next;
  }
  vm_program.attributes = nullptr;
  if (vm_extensionCleanup) vm_extensionCleanup(8);
}

}  // extern "C"
