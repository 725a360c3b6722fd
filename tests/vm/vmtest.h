// Programs in memory for interpreter tests: modules, functions and natives built directly,
// code written with the qbxasm assembler.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "myAlloc.h"
#include "myPCode.h"
#include "myStack.h"
#include "qbxasm.h"
#include "vm_interp.h"
#include "vm_pending.h"

namespace vmtest {

// A module whose function references are bound when added.
struct TestModule {
  Module* m;
  std::vector<MethodRef> refs;
  std::vector<std::vector<uint8_t>> keep;  // code and line tables live as long as the test

  explicit TestModule(const char* name) : m(vm_createModule(name)) {}

  // A p-code function; locals are given by type, at consecutive offsets.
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

// A built-in with a C handler.
inline QbxFunction* native(const char* name, int nPar, int nRet, QbxNativeFunction fn) {
  QbxFunction* f = vm_createFunction(nullptr, name, nPar, nRet);
  f->flags = QBX_FUNC_STATIC;
  f->functionC = fn;
  return f;
}

inline int popInt() {
  int v = 0;
  qbx_popInt(&v);
  return v;
}

}  // namespace vmtest
