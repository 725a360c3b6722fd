// Shared fixture of the om package tests: handlers called as the interpreter
// calls them (receiver pushed first, arguments after, results read from the
// stack), objects held by the test, node pools checked balanced.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "myAlloc.h"
#include "myConv.h"
#include "myPCode.h"
#include "myStack.h"
#include "myString.h"
#include "om/om.h"
#include "qbxlib.h"
#include "recorders.h"
#include "support.h"

namespace omtest {

inline std::map<std::string, int> livePools() {
  std::map<std::string, int> m;
  for (AllocPool* p = my_allocPools(); p; p = p->next) m[p->name] += p->allocCount - p->freeCount;
  return m;
}

class Om : public ::testing::Test {
 protected:
  std::map<std::string, int> pools;
  void SetUp() override {
    qbxlib_init(1);
    myStack_init();
    qbxtest::installExceptionRecorder();
    om_vmInit();
    pools = livePools();
  }
  void TearDown() override {
    // Popped cells would keep the test's objects (a document and its nodes)
    // alive into the next test.
    mystack_release(64);
    qbxtest::uninstallRecorders();
    EXPECT_EQ(mystack_depth(), 0);
  }
  // Everything made by the test is gone once its objects are released.
  void expectBalanced() {
    mystack_release(64);  // popped cells keep their objects until reused
    auto now = livePools();
    for (const char* k : {"DomNode", "DomDocument", "NodeProxy", "NodeList", "SaxAttributes"})
      EXPECT_EQ(now[k], pools[k]) << k;
  }
  static std::vector<int> raised() {
    std::vector<int> out;
    for (auto& e : qbxtest::raisedExceptions()) out.push_back(e.status);
    qbxtest::raisedExceptions().clear();
    return out;
  }
};

// A held object reference, released at the end of the scope.
struct Ref {
  MyObject* o = nullptr;
  Ref() = default;
  explicit Ref(MyObject* obj) : o(obj) {
    if (o) myobj_retain(o);
  }
  Ref(const Ref& r) : Ref(r.o) {}
  Ref& operator=(const Ref& r) {
    myobj_assign(reinterpret_cast<void**>(&o), r.o);
    return *this;
  }
  ~Ref() {
    if (o) myobj_release(o);
  }
  DomNode* node() const { return o ? reinterpret_cast<NodeProxy*>(o)->node : nullptr; }
  bool operator==(const Ref& r) const { return o == r.o; }
};

// Arguments of a call: a held object, text, integer, or NULL.
struct Arg {
  enum { OBJ, STR, INT, NUL } kind;
  MyObject* o = nullptr;
  const char* s = nullptr;
  int i = 0;
  Arg(const Ref& r) : kind(OBJ), o(r.o) {}
  Arg(const char* t) : kind(t ? STR : NUL), s(t) {}
  Arg(int n) : kind(INT), i(n) {}
  Arg(std::nullptr_t) : kind(NUL) {}
};

inline void pushArg(const Arg& a) {
  switch (a.kind) {
    case Arg::OBJ:
      if (a.o) qbx_pushObj(a.o); else qbx_pushNull();
      break;
    case Arg::STR: qbx_pushMyStringP(mystr_create(a.s)); break;
    case Arg::INT: qbx_pushInt(a.i); break;
    case Arg::NUL: qbx_pushNull(); break;
  }
}

inline void callV(int (*h)(int), std::initializer_list<Arg> args) {
  for (auto& a : args) pushArg(a);
  EXPECT_EQ(h((int)args.size()), 0);
}

inline Ref callO(int (*h)(int), std::initializer_list<Arg> args) {
  for (auto& a : args) pushArg(a);
  EXPECT_EQ(h((int)args.size()), 1);
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  return Ref(o);
}

inline std::string callS(int (*h)(int), std::initializer_list<Arg> args) {
  for (auto& a : args) pushArg(a);
  EXPECT_EQ(h((int)args.size()), 1);
  Field* f;
  qbx_popFieldP(&f);
  if (field_is_null(f)) return "<null>";
  MyString* s = field_to_string(f);
  return std::string(s->chars, (size_t)s->len);
}

inline int callI(int (*h)(int), std::initializer_list<Arg> args) {
  for (auto& a : args) pushArg(a);
  EXPECT_EQ(h((int)args.size()), 1);
  int v = 0;
  qbx_popInt(&v);
  return v;
}

}  // namespace omtest
