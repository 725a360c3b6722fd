// Module search, imports and linking: search paths, loading modules by name,
// function lookup through the program-wide table and the function index, and
// binding of method and field references (strict, tolerant and deep walks).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "myAlloc.h"
#include "myFileName.h"
#include "myHash.h"
#include "myJava.h"
#include "myLog.h"
#include "myMsg.h"
#include "myPCode_reader.h"
#include "myString.h"
#include "myos.h"

namespace {

// Finds modules and functions by name and ties references to them. vm_initVm must run first, since
// it builds the search path that every module search uses. Modules are loaded on demand by
// moduleByName, and functions come from the function index or the program-wide table. The result
// is cached in the reference or index entry, so later uses skip the search. References can be
// bound one at a time when used, per module by vm_linkModule, or over all loaded modules by
// vm_loadDeep, which also picks up modules loaded on the way.
std::string lower(const char* s) {
  std::string r(s);
  // tolower is undefined for negative values, so bytes above 127 go through unsigned char.
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string pathText(MyString* s) { return s ? s->chars : ""; }

}  // namespace

// Where a module or extension file was looked for, in the order of the
// module path, for the message of a file that is not found: a program run
// from another folder, or a missing QBXLDPATH, is the usual cause.
char* vm_searchedFolders(const char* file) {
  char cwd[4096];
  std::string here = getcwd(cwd, sizeof cwd) ? cwd : ".";
  std::string text = std::string("\nThe file ") + file + " was looked for in the current folder (" + here + ")";
  // The folders are listed in the order in which vm_initVm puts them on the path; a change there
  // has to be repeated here.
  if (vm_program.programDir) text += ", the program's folder (" + pathText(vm_program.programDir) + ")";
  const char* ld = std::getenv("QBXLDPATH");
  text += ld && *ld ? std::string(", QBXLDPATH (") + ld + ")" : std::string(", QBXLDPATH (not set)");
  text += " and the installation (" + pathText(fn_localName("lib")) + ").";
  // The caller frees the text with myFree.
  return myStrdup(text.c_str());
}

namespace {

std::string searchedText(const char* name) {
  char* text = vm_searchedFolders((std::string(name) + ".42m").c_str());
  std::string copy = text;
  myFree(text);
  return copy;
}

// Module by name: the loaded one, else the file found along the module path.
Module* moduleByName(const char* name, int listed) {
  if (Module* m = vm_moduleByName(name)) return m;
  char path[4096];
  if (!vm_searchModule(name, path, sizeof path)) msgError2(-6206, name, searchedText(name).c_str());
  Module* m = vm_loadPCode(path, listed);
  // The file must define the module it is named after: foo.42m holding module "bar" ends with
  // -6206. For a file with several modules the last one counts, and a file with an index alone
  // gives null.
  if (!m || !mystr_equalsS(m->name, name)) {
    std::fprintf(stderr, "bad module: %s contains: %s\n", name, m ? m->name->chars : "");
    msgError1(-6206, name);
  }
  return m;
}

Module* resolveModuleRef(ModuleRef* ref) {
  // Kept in the reference, so the search and a possible load happen once per reference.
  if (!ref->module) ref->module = moduleByName(ref->name, 0);
  return ref->module;
}

// Finding a function by its lower-cased name; errors: stop instead of null.
QbxFunction* findFunction(const char* name, bool errors) {
  // The function index is asked first and wins over the program-wide table. An entry loads its
  // module at first use and then keeps the function found.
  if (ExternFunction* e = vm_lookupExternFunction(name)) {
    if (e->function) return e->function;
    Module* m = moduleByName(e->moduleName, 0);
    QbxFunction* f = qbxModule_lookupFunction(m, name);
    if (!f) {
      if (errors) msgError2(-6606, name, e->moduleName);
      return nullptr;
    }
    e->function = f;
    return f;
  }
  if (QbxFunction* f = vm_lookupProgramFunction(name)) {
    // Several modules offer this name, so none is picked: an error when errors are wanted, else
    // the same null as for an unknown name.
    if (f->flags2 & QBX_FUNC2_AMBIGUOUS) {
      if (errors) msgError1(-8401, name);
      return nullptr;
    }
    return f;
  }
  if (errors) msgError1(-1338, name);
  return nullptr;
}

// Strict decides just what happens to a name without a module. A missing function in a named
// module and a wrong parameter or return count are errors in both modes.
void bindRef(MethodRef* ref, bool strict) {
  QbxFunction* f;
  if (ref->module) {
    Module* m = resolveModuleRef(ref->module);
    f = qbxModule_lookupFunction(m, ref->name);
    if (!f) msgError2(-6606, ref->name, m->name->chars);
  } else {
    f = findFunction(lower(ref->name).c_str(), strict);
    // The reference stays unbound; vm_loadDeep then prints its warning.
    if (!f) return;
  }
  // Counts are checked for p-code functions; a native function is bound without this test.
  if (FunctionI* b = f->functionI) {
    bool reportAnyArgs = (b->flags & QBX_FUNCI_REPORT) && ref->nPar == -1 && f->nRet == 0;
    // A count of -1 in the definition accepts any number. A function defined as (2,1) takes a call
    // (2,1) but not (3,1), while (-1,1) takes both. A report without return values may also be
    // referred to with a parameter count of -1.
    if (!reportAnyArgs && ((f->nPar != -1 && f->nPar != ref->nPar) || (f->nRet != -1 && f->nRet != ref->nRet))) {
      const char* mod = f->module ? f->module->name->chars : "";
      char def[81], call[81];
      std::snprintf(def, sizeof def, "%s.%s(%d,%d)", mod, f->name, f->nPar, f->nRet);
      std::snprintf(call, sizeof call, "%s(%d,%d)", f->name, ref->nPar, ref->nRet);
      msgError3(-6200, mod, def, call);
    }
  }
  ref->function = f;
}

// Plain references are bound by name here. Java ones go through linkJavaMethod, and interface ones
// depend on the object of each call.
bool isPlainRef(const MethodRef* ref) { return !(ref->flags & (QBX_METHODREF_JAVA | QBX_METHODREF_INTERFACE)); }

// A report line of the linker: the header, then message -1338 naming the function.
void reportMissing(const std::string& head, const char* function) {
  // The message text is searched for its "%s" and not used as a printf format, so a text without
  // the placeholder still prints.
  std::string text = mymsg_getEntS(-1338) ? mymsg_getEntS(-1338) : "%s\n";
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, function);
  std::fputs((head + text).c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

// Bit 0 of execute selects execute mode; the other bits are ignored here. An empty or null
// extension list loads "userextension" instead.
void vm_initVm(const char* programPath, int execute, const char* extensionList) {
  if (execute & 1)
    vm_program.flags |= QBX_PROG_EXECUTE;
  else
    vm_program.flags &= static_cast<uint8_t>(~QBX_PROG_EXECUTE);
  // With program /app/main.42r and QBXLDPATH=/opt/x the module path becomes ".:/app:/opt/x:"
  // followed by the installation's lib folder.
  std::string text = ".";
  if (programPath && *programPath) {
    MyString* full = fn_expand(mystr_create(programPath));
    MyString* dir = fn_dirNameNoTrailingSep(full);
    if (dir) {
      s_ass(&vm_program.programDir, dir);
      text += ":" + pathText(dir);
    }
  }
  if (const char* ld = std::getenv("QBXLDPATH")) text += std::string(":") + ld;
  // The source path branches off before the installation folder is added, and ends with
  // QBXSOURCEPATH instead.
  std::string source = text;
  if (const char* sp = std::getenv("QBXSOURCEPATH")) source += std::string(":") + sp;
  text += ":" + pathText(fn_localName("lib"));
  s_ass(&vm_program.sourcePath, mystr_create(source.c_str()));
  // Both paths must be set before the extensions load, because vm_loadExtension searches the
  // module path.
  s_ass(&vm_program.modulePath, mystr_create(text.c_str()));
  if (extensionList && *extensionList) {
    std::string list = extensionList;
    size_t start = 0;
    while (start <= list.size()) {
      size_t comma = list.find(',', start);
      std::string one = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      // Empty items are passed over, so "a,,b" loads a and b.
      if (!one.empty()) vm_loadExtension(one.c_str());
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else {
    vm_loadExtension("userextension");
  }
}

// Puts the path in the caller's buffer and returns that buffer; when nothing is found it returns
// null and leaves an empty string. A path longer than the buffer is cut.
char* vm_searchModule(const char* name, char* buffer, int size) {
  char file[4096];
  std::snprintf(file, sizeof file, "%s.42m", name);
  MyString* found = fn_search(mystr_create(file), vm_program.modulePath ? vm_program.modulePath->chars : nullptr);
  if (!found) {
    if (size > 0) buffer[0] = '\0';
    return nullptr;
  }
  std::snprintf(buffer, static_cast<size_t>(size), "%s", found->chars);
  return buffer;
}

Module* vm_moduleForName(const char* name) {
  // The name becomes a file name as it stands, so qualified names and paths must be split by the
  // caller.
  QBX_ASSERT(!std::strchr(name, '.') && !std::strchr(name, '/'));
  return moduleByName(name, 0);
}

// Returns null for a module that is not found, where moduleByName stops with an error. A given
// path skips the search, but a loaded module of that name still comes first.
Module* vm_importModule(const char* name, const char* path) {
  if (Module* m = vm_moduleByName(name)) return m;
  char buf[4096];
  if (!path) {
    path = vm_searchModule(name, buf, sizeof buf);
    if (!path) return nullptr;
  }
  return vm_loadPCode(path, 0);
}

void vm_loadLibraries(void) {
  // The count is asked again on each pass, since loading a file may add index entries.
  for (int i = 0; i < vm_indexEntryCount(); i++) {
    ExternFunction* e = vm_indexEntry(i);
    if (!e->function) e->function = qbxModule_lookupFunction(moduleByName(e->moduleName, 1), e->functionName);
  }
}

QbxFunction* qbxFunction_lookup(const char* name) {
  std::string l = lower(name);
  // findFunction drops ambiguous names from the program-wide table; this test covers functions
  // that came from the index.
  if (QbxFunction* f = findFunction(l.c_str(), false)) return (f->flags2 & QBX_FUNC2_AMBIGUOUS) ? nullptr : f;
  // The last dot splits the name: "pkg.mod.fn" looks for "fn" in module "pkg.mod". This part
  // searches loaded modules and loads none.
  size_t dot = l.rfind('.');
  if (dot == std::string::npos) return nullptr;
  std::string mod(name, dot);
  for (Module* m = vm_program.modules; m; m = m->next)
    if (mystr_equalsIgnoreCaseS(m->name, mod.c_str())) return qbxModule_lookupFunction(m, l.c_str() + dot + 1);
  return nullptr;
}

// Both counts must match exactly; a definition with -1 is not treated as open here.
QbxFunction* qbxFunction_lookupPR(const char* name, int nPar, int nRet) {
  QbxFunction* f = qbxFunction_lookup(name);
  return f && f->nPar == nPar && f->nRet == nRet ? f : nullptr;
}

// Asks the program-wide table before the index, the reverse of findFunction, and does not test for
// ambiguous names.
QbxFunction* vm_findFunctionLt(const char* name) {
  std::string l = lower(name);
  if (QbxFunction* f = vm_lookupProgramFunction(l.c_str())) return f;
  if (ExternFunction* e = vm_lookupExternFunction(name)) {
    if (!e->function) e->function = qbxModule_lookupFunction(moduleByName(e->moduleName, 1), name);
    return e->function;
  }
  return nullptr;
}

QbxFunction* qbxFunction_forNamePR(const char* q, int nPar, int nRet) {
  QbxFunction* f;
  // Splits at the first dot, because vm_moduleForName accepts no dot in a module name.
  if (const char* dot = std::strchr(q, '.')) {
    std::string mod(q, static_cast<size_t>(dot - q));
    Module* m = vm_moduleForName(mod.c_str());
    f = qbxModule_lookupFunction(m, dot + 1);
    if (!f) msgError2(-6207, mod.c_str(), dot + 1);
    // Private functions are not in the program-wide table but are found by a lookup in their
    // module, so they are refused here.
    if (f->functionI && (f->functionI->flags & QBX_FUNCI_PRIVATE)) msgError2(-8400, mod.c_str(), dot + 1);
  } else {
    f = findFunction(lower(q).c_str(), true);
  }
  char have[16], want[16];
  if (f->nPar != nPar) {
    std::snprintf(have, sizeof have, "%d", f->nPar);
    std::snprintf(want, sizeof want, "%d", nPar);
    msgError3(-8134, q, have, want);
  }
  if (f->nRet != nRet) {
    std::snprintf(have, sizeof have, "%d", f->nRet);
    std::snprintf(want, sizeof want, "%d", nRet);
    msgError3(-8135, q, have, want);
  }
  return f;
}

void qbxFunction_bind(MethodRef* ref) {
  // Java references get their own linker first. If that leaves the reference unbound, the next
  // line returns, since it is not a plain one.
  if (!ref->function && (ref->flags & QBX_METHODREF_JAVA)) linkJavaMethod(ref);
  if (ref->function || !isPlainRef(ref)) return;
  bindRef(ref, true);
}

void qbxField_bind(FieldRef* ref) {
  Module* m = resolveModuleRef(ref->module);
  for (int32_t i = 0; i < m->variableC; i++)
    if (m->variables[i].name && std::strcmp(m->variables[i].name, ref->name) == 0) {
      // Points into the module's own variable table, which must therefore stay where it is.
      ref->variable = &m->variables[i].var;
      return;
    }
  msgError2(-6223, ref->name, m->name->chars);
}

void vm_doImports(Module* m) {
  if (!(m->flags & QBX_MODULE_IMPORTS_PENDING)) return;
  // Cleared before the walk, so modules that import each other come to an end: when A imports B
  // and B imports A, the second visit to A returns at once.
  m->flags &= static_cast<uint8_t>(~QBX_MODULE_IMPORTS_PENDING);
  for (int32_t i = 0; i < m->methodRefC; i++) {
    MethodRef* ref = &m->methodRefs[i];
    if (!isPlainRef(ref) || !ref->module) continue;
    Module* target = resolveModuleRef(ref->module);
    vm_doImports(target);
    // A function that is missing stays unbound without a message; binding reports it later.
    if (!ref->function) ref->function = qbxModule_lookupFunction(target, ref->name);
  }
  // Modules named just by field references or type names are followed when both flags are set, the
  // import listing and linking.
  if (!(vm_program.flags & QBX_PROG_IMPORTLIST) || !(vm_program.flags & QBX_PROG_LINKING)) return;
  for (int32_t i = 0; i < m->fieldRefC; i++) vm_doImports(resolveModuleRef(m->fieldRefs[i].module));
  for (int32_t i = 0; i < m->_typeC; i++) {
    FieldType* t = m->_typeV[i];
    // The part before the first dot of a type name is its module: "geo.point" loads geo. Names
    // starting with "like:" or "function:", GLOBALS and the module's own types name no other
    // module to load.
    const char* dot = t && t->name ? std::strchr(t->name, '.') : nullptr;
    if (!dot) continue;
    std::string mod(t->name, static_cast<size_t>(dot - t->name));
    if (mod.rfind("like:", 0) == 0 || mod.rfind("function:", 0) == 0 || mod == "GLOBALS" ||
        mystr_equalsS(m->name, mod.c_str()))
      continue;
    vm_doImports(moduleByName(mod.c_str(), 0));
  }
}

// Returns 1 when a function is missing and loadReferenced is 0, else 0. With loadReferenced set,
// the modules named by references are loaded and missing functions pass without a message.
int vm_linkModule(Module* m, int loadReferenced) {
  if (m->flags & QBX_MODULE_LINKED) return 0;
  bool failed = false;
  for (int32_t i = 0; i < m->methodRefC; i++) {
    MethodRef* ref = &m->methodRefs[i];
    if (!isPlainRef(ref)) continue;
    if (!ref->module) {
      ref->function = vm_findFunctionLt(ref->name);
      if (!ref->function && !loadReferenced) {
        reportMissing("ERROR(-1338):", ref->name);
        failed = true;
      }
    } else if (loadReferenced) {
      resolveModuleRef(ref->module);
    }
  }
  // Set after a failure too, so a second call returns 0 and does not repeat the reports.
  m->flags |= QBX_MODULE_LINKED;
  return failed ? 1 : 0;
}

void vm_loadDeep(void) {
  // Binding may load further modules, which the current walk can miss, so the list is walked again
  // until a full pass links nothing new.
  bool linkedOne = true;
  while (linkedOne) {
    linkedOne = false;
    for (Module* m = vm_program.modules; m; m = m->next) {
      if (m->flags & QBX_MODULE_LINKED) continue;
      for (int32_t i = 0; i < m->methodRefC; i++) {
        MethodRef* ref = &m->methodRefs[i];
        if (ref->function) continue;
        if (ref->flags & QBX_METHODREF_INTERFACE) continue;  // bound per call through the object
        if (ref->flags & QBX_METHODREF_JAVA) continue;       // bound by the Java bridge
        // With a program file the index decides later; without one a missing
        // function is an error now.
        bindRef(ref, !vm_haveFunctionIndex());
        // Reached with a function index present: the missing name is a warning and the reference
        // stays unbound.
        if (!ref->function && !ref->module) {
          reportMissing(std::string("WARNING(-1338):") + m->name->chars + ".4gl:", ref->name);
        }
      }
      for (int32_t i = 0; i < m->fieldRefC; i++) qbxField_bind(&m->fieldRefs[i]);
      m->flags |= QBX_MODULE_LINKED;
      linkedOne = true;
    }
  }
}
