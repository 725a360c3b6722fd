// Programs in memory for tests: modules and functions built directly on the
// program's registry, p-code bodies written with the qbxasm assembler, and
// native bodies registered as C extensions register theirs.
//
// Design. A TestModule is one vm_createModule module; its p-code functions
// get a body (code, line table, locals at consecutive offsets) whose bytes
// the TestModule keeps. The module stays in the registry when the
// TestModule goes, its bodies without code then: functions run only inside
// the TestModule's scope. What only describes a function (returned types,
// attributes, local names) is set on its body. A suite that includes this
// header links qbxasm_lib.
#pragma once

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "myAlloc.h"
#include "myPCode.h"
#include "myPCode_reader.h"
#include "myStack.h"
#include "myString.h"
#include "qbxasm.h"

namespace qbxtest::prog {

// An attribute of a function; a null value is an attribute without one.
struct Attr {
  const char* name;
  const char* value;
};

// The returned types a p-code function declares.
inline void declareReturns(QbxFunction* f, const std::vector<FieldType*>& types) {
  FunctionI* b = f->functionI;
  myFree(b->typeV);
  b->typeC = static_cast<uint16_t>(types.size());
  b->typeV = static_cast<FieldType**>(myMallocZero((types.size() + 1) * sizeof(FieldType*)));
  for (size_t i = 0; i < types.size(); i++) b->typeV[i] = types[i];
}

// The attribute list of a p-code function, in the given order.
inline void declareAttributes(QbxFunction* f, const std::vector<Attr>& attrs) {
  FunctionI* b = f->functionI;
  myFree(b->attrs);
  b->attrs = static_cast<QbxAttribute**>(myMallocZero((attrs.size() + 1) * sizeof(QbxAttribute*)));
  for (size_t i = 0; i < attrs.size(); i++)
    b->attrs[i] = vm_getAttribute(mystr_create(attrs[i].name), attrs[i].value ? mystr_create(attrs[i].value) : nullptr);
}

// A module whose function references are bound when added.
struct TestModule {
  Module* m;
  std::vector<MethodRef> refs;
  std::vector<std::vector<uint8_t>> keep;  // code and line tables live as long as the test

  explicit TestModule(const char* name) : m(vm_createModule(name)) {}

  // A p-code function; locals are given by type, at consecutive offsets,
  // each named "v" (see nameLocals).
  QbxFunction* function(const char* name, int nPar, int nRet, const std::string& code,
                        std::vector<FieldType*> locals = {}, uint8_t bodyFlags = 0, bool withLines = true) {
    QbxFunction* f = vm_createFunction(m, name, nPar, nRet);
    f->flags = QBX_FUNC_STATIC;
    FunctionI* b = vm_createFunctionI();
    qbxasm::AssembledCode a = qbxasm::assembleCode(code);
    keep.push_back(a.code);
    b->fuStart = keep.back().data();
    b->fuSize = (int32_t)a.code.size();
    if (withLines && !a.lines.empty()) {
      std::vector<uint8_t> t{0, (uint8_t)(a.lines.size() & 0xff), (uint8_t)(a.lines.size() >> 8)};
      for (auto& e : a.lines) {
        t.push_back(e.line & 0xff);
        t.push_back(e.line >> 8);
        t.push_back(e.offset & 0xff);
        t.push_back((e.offset >> 8) & 0xff);
      }
      keep.push_back(t);
      b->lineNumberTable = keep.back().data();
    }
    b->localC = (uint16_t)locals.size();
    if (!locals.empty()) {
      b->localVarTypes = static_cast<LocalVarType*>(myMallocZero(sizeof(LocalVarType) * locals.size()));
      int32_t off = 0;
      for (size_t i = 0; i < locals.size(); i++) {
        int align = locals[i]->ftAlign > 0 ? locals[i]->ftAlign : 8;
        off = (off + align - 1) / align * align;
        b->localVarTypes[i] = {off, locals[i], "v"};
        off += locals[i]->ftSize > 0 ? locals[i]->ftSize : 8;
      }
      b->frameSize = off;
    }
    b->flags = bodyFlags;
    f->functionI = b;
    return f;
  }

  // The same, known to the program by its name as a loaded module's
  // function is (found by qbxFunction_lookup without the module prefix).
  QbxFunction* entered(const char* name, int nPar, int nRet, const std::string& code,
                       std::vector<FieldType*> locals = {}, uint8_t bodyFlags = 0) {
    QbxFunction* f = function(name, nPar, nRet, code, std::move(locals), bodyFlags);
    vm_enterFunction(f);
    return f;
  }

  // A function described, never run (its body only returns), known to the
  // program by its name: locals by type (parameters first), the returned
  // types it declares and its attributes.
  QbxFunction* declared(const char* name, int nPar, int nRet, std::vector<FieldType*> locals = {},
                        const std::vector<FieldType*>& returned = {}, const std::vector<Attr>& attrs = {},
                        uint8_t bodyFlags = 0) {
    QbxFunction* f = entered(name, nPar, nRet, "ret\n", std::move(locals), bodyFlags);
    declareReturns(f, returned);
    declareAttributes(f, attrs);
    return f;
  }

  // Reference n of the module, pre-bound (as a reference bound at read time).
  int ref(QbxFunction* f, int nPar = -2, int nRet = -2) {
    MethodRef r{};
    r.function = f;
    r.name = f->name;
    r.flags = 0x04;
    r.nPar = (int16_t)(nPar == -2 ? f->nPar : nPar);
    r.nRet = (int16_t)(nRet == -2 ? f->nRet : nRet);
    refs.push_back(r);
    publish();
    return (int)refs.size() - 1;
  }

  void publish() {
    myFree(m->methodRefs);
    m->methodRefs = static_cast<MethodRef*>(myMalloc(sizeof(MethodRef) * refs.size()));
    std::memcpy(m->methodRefs, refs.data(), sizeof(MethodRef) * refs.size());
    m->methodRefC = (int32_t)refs.size();
  }
};

// Names the first locals of a p-code function (the texts must outlive it).
inline void nameLocals(QbxFunction* f, const std::vector<const char*>& names) {
  for (size_t i = 0; i < names.size() && i < f->functionI->localC; i++) f->functionI->localVarTypes[i].name = names[i];
}

// A built-in with a C handler, known to no module and to no name table:
// reached through a module's reference (TestModule::ref) or its record.
inline QbxFunction* native(const char* name, int nPar, int nRet, QbxNativeFunction fn) {
  QbxFunction* f = vm_createFunction(nullptr, name, nPar, nRet);
  f->flags = QBX_FUNC_STATIC;
  f->functionC = fn;
  return f;
}

// A native function registered as a C extension's row is: a plain name in
// the pseudo-module "<test>" and in the program's table of native functions,
// "pkg.Class.method" as a class method of the pseudo-module "pkg.Class".
// Registering a name again gives the first registration, its handler
// replaced, so fixtures of several tests share one function.
inline QbxFunction* registerNative(const char* signature, int nPar, int nRet, QbxNativeFunction fn) {
  std::string name = signature;
  name.resize(name.find('(') == std::string::npos ? name.size() : name.find('('));
  bool member = name.find('.') != std::string::npos;
  if (QbxFunction* f = member ? qbxFunction_lookup(name.c_str()) : vm_lookupProgramFunction(name.c_str())) {
    if (f->functionC) {
      f->functionC = fn;
      return f;
    }
  }
  UsrFunction row{signature, fn, nPar, nRet, member ? 2 : 0};
  return addNativeFunction(&row, "<test>", 0);
}

inline int popInt() {
  int v = 0;
  qbx_popInt(&v);
  return v;
}

// The module's variables for the length of a test; the values stay with the caller.
struct ModuleVars {
  ModuleVars(const ModuleVars&) = delete;
  ModuleVars& operator=(const ModuleVars&) = delete;
  Module* m;
  std::vector<ModuleVar> vars;
  ModuleVars(Module* m, std::vector<ModuleVar> v) : m(m), vars(std::move(v)) {
    m->variables = vars.data();
    m->variableC = static_cast<int32_t>(vars.size());
  }
  ~ModuleVars() {
    m->variables = nullptr;
    m->variableC = 0;
  }
};

}  // namespace qbxtest::prog
