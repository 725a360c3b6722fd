// C extension libraries and built-in function rows: registers rows as
// functions of pseudo-modules, loads extension libraries by name along the
// module path and starts and finishes them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "myField.h"
#include "myFileName.h"
#include "myLog.h"
#include "myPCode_reader.h"
#include "myString.h"
#include "myos.h"
#include "extensions/util/util_json.h"


namespace {

// Loads C extension libraries and turns their function rows into functions of modules that have no
// module file. vm_loadExtension searches the library, records it in g_extensions, registers its
// rows and classes and, in execute mode, calls its start function. Each row goes through
// addNativeFunction, which derives module and function name from the signature. The record keeps
// the library handle, an owned copy of the base name and the finish function for the clean-up,
// where finishing must come before the libraries are closed.
struct Extension {
  void* handle;
  char* base;
  void (*fini)(int);
  Extension* next;
};

QBX_ALLOC_POOL(g_extPool, "Extension");
Extension* g_extensions = nullptr;  // newest first
bool g_utilLoaded = false;

Module* pseudoModule(const char* name) {
  // An existing module of that name is reused, so rows of several tables can add to one module.
  if (Module* m = vm_moduleByName(name)) return m;
  Module* m = vm_createModule(name);
  // Marked as linked because it has no references to bind; the linker's walks then pass over it.
  m->flags |= QBX_MODULE_LINKED | QBX_MODULE_LISTED;
  return m;
}

}  // namespace

// Clean-up steps of the module layer: 4 finishes extensions and forgets the
// reader's state, 8 closes the extension libraries.
void vm_moduleLayerCleanup(int step) {
  // Step 4 has to come before the closing step: the finish functions are code inside the libraries
  // that are closed below.
  if (step == 4) {
    vm_finalize_extensions(1);
    vm_readerCleanup();
    return;
  }
  while (g_extensions) {
    Extension* e = g_extensions;
    // The list head moves on before the record goes back to its pool.
    g_extensions = e->next;
    if (e->handle) myos_dlclose(e->handle);
    myFree(e->base);
    my_free_x(&g_extPool, e);
  }
  // The built-in "util" rows have no library to close, so resetting the flag is what lets a later
  // load register them again.
  g_utilLoaded = false;
}

namespace {

// The reader sets the same hook, but vm_initVm loads extensions before a module has been read.
void installCleanup() { vm_extensionCleanup = vm_moduleLayerCleanup; }

void registerRows(const UsrFunction* rows, const char* defaultModule) {
  // A row without a signature ends the table, and a null table registers nothing.
  for (const UsrFunction* r = rows; r && r->signature; r++) addNativeFunction(r, defaultModule, 0);
}

void registerClasses(const MyClass* const* classes) {
  for (const MyClass* const* c = classes; c && *c; c++) vm_registerClass(*c);
}

}  // namespace

// Splits the row's signature at its last dot: "a.b.c(int)" becomes function "c" of module "a.b",
// while "f(int)" goes to defaultModule.
QbxFunction* addNativeFunction(const UsrFunction* row, const char* defaultModule, int builtin) {
  std::string qn = row->signature;
  size_t paren = qn.find('(');
  // The parameter list is cut off first, so dots inside it cannot be taken for the one before the
  // function name.
  if (paren != std::string::npos) qn.resize(paren);
  QbxFunction* f;
  size_t dot = qn.rfind('.');
  if (dot != std::string::npos) {
    // A class or package member: reached through its module only.
    Module* m = pseudoModule(qn.substr(0, dot).c_str());
    f = vm_createFunction(m, qn.c_str() + dot + 1, row->nPar, row->nRet);
    if (row->accessFlags == 2) f->flags |= QBX_FUNC_STATIC;
  } else {
    // A row without a class or package must not carry access flags.
    QBX_ASSERT(row->accessFlags == 0);
    Module* m = pseudoModule(defaultModule);
    f = vm_createFunction(m, qn.c_str(), row->nPar, row->nRet);
    f->flags |= QBX_FUNC_STATIC;
    if (!builtin) vm_enterNativeFunction(f);
  }
  f->functionC = row->handler;
  return f;
}

void vm_registerBuiltinFunctions(const UsrFunction* rows) {
  for (const UsrFunction* r = rows; r && r->signature; r++) addNativeFunction(r, "<builtin>", 1);
}

void vm_loadExtension(const char* name) {
  installCleanup();
  const char* slash = std::strrchr(name, '/');
  // Extensions are told apart by base name alone: after "x/foo" is loaded, a request for "y/foo"
  // does nothing.
  std::string base = slash ? slash + 1 : name;
  if (base == "util") {
    if (g_utilLoaded) return;
    g_utilLoaded = true;
    registerRows(util_userFunctions, "util");
    registerClasses(util_userClasses);
    return;
  }
  for (Extension* e = g_extensions; e; e = e->next)
    if (base == e->base) return;

  std::string file = std::string(name) + ".so";
  // Cleared so that a value seen after the search comes from the search; if it is still 0, the
  // message uses ENOENT.
  errno = 0;
  MyString* found = fn_searchStrict(mystr_create(file.c_str()), vm_program.modulePath ? vm_program.modulePath->chars : nullptr);
  if (!found) {
    if (base == "userextension") return;  // the default extension is optional
    int err = errno ? errno : ENOENT;
    char* folders = vm_searchedFolders(file.c_str());
    std::string why = std::string(std::strerror(err)) + "." + folders;
    myFree(folders);
    // Does not return, so found is set from here on.
    msgError2(-6220, name, why.c_str());
  }
  std::string path = fn_expand(found)->chars;
  if (path.size() > 3 && path.compare(path.size() - 3, 3, ".so") == 0) path.resize(path.size() - 3);
  void* lib = myos_dlopen(path.c_str());
  if (!lib) {
    const char* why = myos_dlerror();
    msgError2(-6220, name, why ? why : "");
  }
  auto* e = static_cast<Extension*>(my_malloc_x(&g_extPool, sizeof(Extension)));
  e->handle = lib;
  e->base = myStrdup(base.c_str());
  e->next = g_extensions;
  // Entered before the start function runs, so a load of the same name made from there ends at the
  // check above.
  g_extensions = e;

  // Both tables are optional; a library may export rows, classes or neither.
  if (auto* rows = static_cast<const UsrFunction*>(myos_dlsym(lib, "usrFunctions"))) registerRows(rows, e->base);
  if (auto* classes = static_cast<const MyClass* const*>(myos_dlsym(lib, "usrClasses"))) registerClasses(classes);
  // Tools that do not run programs need the rows and classes but must not start the library.
  if (!(vm_program.flags & QBX_PROG_EXECUTE)) return;
  e->fini = reinterpret_cast<void (*)(int)>(myos_dlsym(lib, "qbxextfini"));
  if (auto init = reinterpret_cast<int (*)(int)>(myos_dlsym(lib, "qbxextinit"))) {
    int rc = init(0);
    // A negative result reports a failed start; 0 and above count as success.
    if (rc < 0) {
      char text[16];
      std::snprintf(text, sizeof text, "%d", rc);
      msgError1(-6221, text);
    }
  }
}

namespace {

int codeAlign(uint32_t code) {
  switch (code) {
    case T_Char: case T_Varchar: return 1;
    case T_Datetime: case T_Interval: case T_short: case T_decimal: case T_money: return 2;
    case T_double: return 8;
    default: return 4;
  }
}

FieldType* typeOfCType(const QbxCType* u) {
  // Indexed by the C type number, so the order must match the QBX_CTYPE constants, with the array
  // type last.
  static const uint32_t codes[] = {T_Char, T_decimal, T_money, T_int, T_short, T_double, T_float,
                                   T_Date, T_Datetime, T_Interval, T_Varchar, T_Struct, T_Array};
  if (!(u->ctype >= 0 && u->ctype <= QBX_CTYPE_ARRAY))
    msgInternalError("myPCode", __LINE__, "%s", "u->ctype <= QBX_CTYPE_ARRAY");
  FieldType x{};
  x.ftType = codes[u->ctype];
  x.ftSize = u->size;
  x.ftDim = u->dim;
  if (u->ctype == QBX_CTYPE_ARRAY) {
    x.ftElementType = typeOfCType(u->element);
    x.ftAlign = x.ftElementType->ftAlign;
  } else if (u->ctype == QBX_CTYPE_RECORD) {
    auto* members = static_cast<FieldMember*>(myMallocZero((u->dim > 0 ? u->dim : 1) * sizeof(FieldMember)));
    int align = 1;
    for (int32_t i = 0; i < u->dim; i++) {
      // Offsets are taken from the C struct's description, not computed as readType does for
      // module records, since C code uses the same memory.
      members[i].offset = u->members[i].offset;
      members[i].type = typeOfCType(u->members[i].type);
      members[i].name = const_cast<char*>(u->members[i].name);
      // The strictest member decides: a record of a char and a double gets alignment 8.
      if (members[i].type->ftAlign > align) align = members[i].type->ftAlign;
    }
    x.ftMemberList = members;
    x.ftAlign = align;
  } else {
    x.ftAlign = codeAlign(x.ftType);
  }
  return getUniqueType(&x);
}

}  // namespace

// The storage stays with the caller; it is not put in the reader's list of globals to free. A name
// already in use is an internal error.
GlobalVar* vm_addNativeGlobal(const char* name, const QbxCType* cType, void* data) {
  if (vm_lookupGlobal(name)) msgInternalError("myPCode", __LINE__, "native global %s exists already", name);
  GlobalVar* g = vm_createGlobal(name, typeOfCType(cType), data);
  g->flags |= QBX_GLOBAL_NATIVE;
  return g;
}

void vm_finalize_extensions(int code) {
  // Each finish function runs once: the virtual machine's exit and the library
  // clean-up both finish extensions, and a second call could free twice.
  for (Extension* e = g_extensions; e; e = e->next)
    if (auto fini = e->fini) {
      // Cleared before the call, so a finish function that itself leads back here is not entered
      // twice.
      e->fini = nullptr;
      fini(code);
    }
}
