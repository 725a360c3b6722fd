// Linker mode: loads a set of modules, binds their function references and
// writes the program file (.42r), the function index that tells the loader in
// which module each public function lives. The same loading prints the IMPORT
// QBX statements a set of modules needs.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "myFileName.h"
#include "myLog.h"
#include "myPCode.h"
#include "myPCode_reader.h"
#include "myString.h"
#include "vm.h"
#include "vm_pending.h"

#define LINK_ASSERT(cond, line) ((cond) ? (void)0 : msgInternalError("vm_link", (line), "%s", #cond))

namespace {

const char kInitializer[] = "<initializer>";

// Modules in the order they were loaded (the program keeps them newest first).
std::vector<Module*> modulesInOrder() {
  // Inserting at the front turns the newest-first list round: modules held as c, b, a come back as
  // a, b, c. Callers walk this copy, so a module added to vm_program during a loop is seen only
  // when the list is taken again.
  std::vector<Module*> v;
  for (Module* m = vm_program.modules; m; m = m->next) v.insert(v.begin(), m);
  return v;
}

// Functions of a module in definition order (the module keeps them newest first).
std::vector<QbxFunction*> functionsInOrder(Module* m) {
  std::vector<QbxFunction*> v;
  for (QbxFunction* f = m->functions; f; f = f->next) v.insert(v.begin(), f);
  return v;
}

void loadOperands(int count, char** operands, int linking) {
  vm_program.flags |= QBX_PROG_LINKING;
  for (int i = 0; i < count; i++) {
    MyString* path = fn_search(mystr_create(operands[i]), vm_program.modulePath ? vm_program.modulePath->chars : nullptr);
    if (!path) {
      errno = ENOENT;
      msgSysError(-4448, operands[i]);
    }
    vm_loadPCode(path->chars, linking);
  }
}

// Repeats until a whole pass meets no module with pending imports, since a module brought in by
// one pass may have imports of its own. The loop can end only if vm_doImports clears the pending
// flag.
void doAllImports() {
  for (bool again = true; again;) {
    again = false;
    for (Module* m : modulesInOrder()) {
      if (m->flags & QBX_MODULE_IMPORTS_PENDING) {
        vm_doImports(m);
        again = true;
      }
    }
  }
}

// Works in passes until one finds each module flagged QBX_MODULE_LINKED. A module gets its imports
// before it is bound, and modules that turn up meanwhile are met in the next pass. Any nonzero
// result makes vm_link stop with status 1.
int programLink() {
  int bits = 0;
  doAllImports();
  for (bool linked = true; linked;) {
    linked = false;
    for (Module* m : modulesInOrder()) {
      if (m->flags & QBX_MODULE_LINKED) continue;
      vm_doImports(m);
      bits |= vm_linkModule(m, 0);
      linked = true;
    }
  }
  return bits;
}

int libraryLink() {
  int bits = 0;
  vm_loadLibraries();
  for (Module* m : modulesInOrder()) bits |= vm_linkModule(m, 1);
  return bits;
}

// Checks every reference that names no module: ambiguous bindings and the
// argument and result counts. Returns false when a reference is ambiguous.
bool finalCheck(bool isProgram) {
  bool ok = true;
  for (Module* m : modulesInOrder()) {
    for (int32_t i = 0; i < m->methodRefC; i++) {
      MethodRef* ref = &m->methodRefs[i];
      if (ref->module || (ref->flags & QBX_METHODREF_INTERFACE)) continue;
      QbxFunction* f = ref->function;
      // A library may keep references that nothing binds yet; in a program each one must have been
      // bound by programLink().
      if (!f) {
        LINK_ASSERT(!isProgram, 191);
        continue;
      }
      // The bound function is marked ambiguous, so the name is looked up once more. Only when that
      // result is ambiguous too is the reference reported and the check failed.
      if (f->flags2 & QBX_FUNC2_AMBIGUOUS) {
        f = vm_findFunctionLt(ref->name);
        LINK_ASSERT(f != nullptr, 197);
        if (f->flags2 & QBX_FUNC2_AMBIGUOUS) {
          std::fprintf(stderr, "%s(-8401):", "ERROR");
          std::fprintf(stderr, "%s.4gl:", m->name->chars);
          std::fprintf(stderr, "Reference to %s is ambiguous.\n", ref->name);
          ok = false;
          continue;
        }
      }
      LINK_ASSERT(f->functionC || f->functionI || f->functionJ, 160);
      bool reportCall = ref->nPar == -1 && f->nRet == 0 && f->functionI && (f->functionI->flags & QBX_FUNCI_REPORT);
      // A negative count in the definition accepts any number. With a definition of (2,1), a call
      // of (2,0) is reported because the result counts differ. A mismatch sets vm_exitStatus but,
      // unlike an ambiguous name, does not make this function return false.
      if (!reportCall && ((f->nPar >= 0 && f->nPar != ref->nPar) || (f->nRet >= 0 && f->nRet != ref->nRet))) {
        char def[600], call[600];
        std::snprintf(def, sizeof def, "%s.%s(%d,%d)", f->module && f->module->name ? f->module->name->chars : "",
                      f->name, f->nPar, f->nRet);
        std::snprintf(call, sizeof call, "%s(%d,%d)", ref->name, ref->nPar, ref->nRet);
        vm_exitStatus = 1;
        msgError3(-6200, m->name->chars, def, call);
      }
    }
  }
  return ok;
}

bool exported(QbxFunction* f, bool isProgram) {
  // Only p-code functions that are not private enter the index, and the module initializer is left
  // out by name. Ambiguous functions are dropped from a program but kept in a library.
  return f->functionI && !(f->functionI->flags & QBX_FUNCI_PRIVATE) && (f->flags & QBX_FUNC_STATIC) &&
         std::strcmp(f->name, kInitializer) != 0 && !(isProgram && (f->flags2 & QBX_FUNC2_AMBIGUOUS));
}

void put16(std::string& out, unsigned v) {
  out += (char)(v & 0xff);
  out += (char)((v >> 8) & 0xff);
}

void putText(std::string& out, const char* s) {
  // The stored length includes the closing zero byte, so "main" is written as 5, 0, the four
  // letters and 0.
  put16(out, (unsigned)std::strlen(s) + 1);
  out += s;
  out += '\0';
}

std::string programFile(bool isProgram) {
  std::string entries;
  uint32_t count = 0;
  for (Module* m : modulesInOrder()) {
    for (QbxFunction* f : functionsInOrder(m)) {
      if (!exported(f, isProgram)) continue;
      std::string lname = f->lname ? f->lname->chars : f->name;
      for (char& c : lname) c = (char)std::tolower((unsigned char)c);
      putText(entries, lname.c_str());
      putText(entries, m->name->chars);
      put16(entries, (unsigned)(uint16_t)f->nPar);
      put16(entries, (unsigned)(uint16_t)f->nRet);
      count++;
    }
  }
  std::string out = "JJJJ";
  // The byte after the mark tells the width of the count: 2 for 16 bits, 3 for 32 bits with the
  // low half first. A count of 70000 (0x11170) gives the bytes 03 70 11 01 00.
  if (count < 65536) {
    out += '\2';
    put16(out, count);
  } else {
    out += '\3';
    put16(out, count & 0xffff);
    put16(out, count >> 16);
  }
  return out + entries;
}

// ---- IMPORT QBX listing ------------------------------------------------------

bool hasCodeOrVariables(Module* n) { return n->functions || n->variableC > 0; }

// Tells whether m uses n through a bound function or, in the full listing, through a field
// reference naming n. With missingOnly, a function reference that already names its module does
// not count, which leaves the modules whose import is still to be written.
bool imports(Module* m, Module* n, bool missingOnly) {
  if (n == m || !hasCodeOrVariables(n) || std::strcmp(n->name->chars, "qbxhelp") == 0) return false;
  for (int32_t i = 0; i < m->methodRefC; i++) {
    MethodRef* ref = &m->methodRefs[i];
    if (ref->function && ref->function->module == n && !(missingOnly && ref->module)) return true;
  }
  if (!missingOnly) {
    for (int32_t i = 0; i < m->fieldRefC; i++) {
      FieldRef* ref = &m->fieldRefs[i];
      if (ref->module && ref->module->name && std::strcmp(ref->module->name, n->name->chars) == 0) return true;
    }
  }
  return false;
}

// Prints the imports of m, then descends into the imported modules. The path holds the modules
// being worked on, so a cycle such as a, b, a stops at the second a; the printed set keeps a
// module reached by two routes from being listed twice.
void printModule(Module* m, bool missingOnly, std::set<Module*>& printed, std::vector<Module*>& path) {
  if (std::strcmp(m->name->chars, "qbxhelp") == 0 || printed.count(m)) return;
  std::vector<Module*> imported;
  for (Module* n : modulesInOrder())
    if (imports(m, n, missingOnly)) imported.push_back(n);
  for (size_t i = 0; i < imported.size(); i++) {
    if (i == 0) std::printf("-- in %s.4gl\n", m->name->chars);
    std::printf("IMPORT QBX %s\n", imported[i]->name->chars);
  }
  if (!imported.empty()) std::printf("\n");
  path.push_back(m);
  for (Module* n : imported) {
    bool onPath = false;
    for (Module* p : path) onPath = onPath || p == n;
    if (!onPath) printModule(n, missingOnly, printed, path);
  }
  path.pop_back();
  printed.insert(m);
}

}  // namespace

extern "C" {

int vm_link(const char* outName, int count, char** operands) {
  std::string out;
  if (outName) {
    out = outName;
    // The old file goes before anything is loaded, so a link that fails later leaves no outdated
    // program file behind.
    std::remove(out.c_str());
    loadOperands(count, operands, 1);
  } else {
    loadOperands(count, operands, 1);
    QbxFunction* main = vm_findFunctionLt("main");
    if (!main || !main->functionI) msgError1(-1338, "main");
    out = std::string(main->module->name->chars) + ".42r";
    std::remove(out.c_str());
  }
  QbxFunction* main = vm_findFunctionLt("main");
  bool isProgram = main != nullptr;
  if (isProgram) LINK_ASSERT(main->functionI != NULL, 120);
  int bits = isProgram ? programLink() : libraryLink();
  if (bits || !finalCheck(isProgram)) std::exit(1);

  std::string bytes = programFile(isProgram);
  FILE* f = std::fopen(out.c_str(), "w");
  if (!f) msgSysError(-4448, out.c_str());
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may reach the disk only on closing, so a failed fclose counts as a write error
  // as well.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) msgSysError(-4448, out.c_str());
  return 0;
}

int vm_printImports(int count, char** operands, int missingOnly) {
  if (!missingOnly) vm_program.flags |= QBX_PROG_IMPORTLIST;
  loadOperands(count, operands, 0);
  QbxFunction* main = vm_findFunctionLt("main");
  doAllImports();
  std::set<Module*> printed;
  std::vector<Module*> path;
  if (main) {
    programLink();
    printModule(main->module, missingOnly != 0, printed, path);
  } else {
    libraryLink();
    for (Module* m : modulesInOrder())
      if (m->methodRefC > 0) printModule(m, missingOnly != 0, printed, path);
  }
  std::fflush(stdout);
  return 0;
}

}  // extern "C"
