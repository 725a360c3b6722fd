// Calling util package handlers as the interpreter does: arguments pushed,
// the handler run with their count, results popped and shown as texts
// ("NULL" for a NULL value).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../../ioTestSupport.h"
#include "../../mbSwitches.h"
#include "myAlloc.h"
#include "myArray.h"
#include "myConv.h"
#include "myField.h"
#include "myLog.h"
#include "myPCode_reader.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"
#include "recorders.h"
#include "extensions/util/util_json.h"
#include "extensions/util/util_table.h"

namespace utiltest {

using Handler = int (*)(int);

// An argument of a handler call.
struct Arg {
  enum Kind { Text, Int, Double, Null, Object, Pushed } kind;
  std::string text;
  int i = 0;
  double d = 0;
  MyObject* object = nullptr;
  std::function<void()> pusher;  // pushes the value itself
  Arg(const char* s) : kind(Text), text(s) {}
  Arg(const std::string& s) : kind(Text), text(s) {}
  Arg(int v) : kind(Int), i(v) {}
  Arg(double v) : kind(Double), d(v) {}
  Arg(MyObject* o) : kind(o ? Object : Null), object(o) {}
  Arg(std::function<void()> p) : kind(Pushed), pusher(std::move(p)) {}
  static Arg null() { return Arg(static_cast<MyObject*>(nullptr)); }
};

inline void push(const Arg& a) {
  switch (a.kind) {
    case Arg::Text: qbx_pushQuote(a.text.data(), static_cast<int>(a.text.size())); break;
    case Arg::Int: qbx_pushInt(a.i); break;
    case Arg::Double: qbx_pushDouble(a.d); break;
    case Arg::Null: qbx_pushNull(); break;
    case Arg::Object: qbx_pushObj(a.object); break;
    case Arg::Pushed: a.pusher(); break;
  }
}

// Text of a scalar value or, for an array, its elements separated by "|"
// (rows of a two-dimensional array in brackets).
inline std::string show(Field* f) {
  if (!f->type) return "NULL";
  uint32_t code = f->type->ftType;
  if (code == T_DArray) {
    std::string out;
    int n = qbxArray_getLength(f);
    for (int i = 0; i < n; i++) {
      Field e;
      qbxArray_getElement(f, i, &e);
      if (i) out += "|";
      out += e.type->ftType == T_DArray ? "[" + show(&e) + "]" : show(&e);
    }
    return out;
  }
  if (field_is_null(f)) return "NULL";
  if (code == T_ObjectP) return "object";
  return field_to_string(f)->chars;
}

// Pushes the arguments, runs the handler and returns its results' texts in
// push order; the stack is left as it was.
inline std::vector<std::string> call(Handler h, const std::vector<Arg>& args) {
  int depth = mystack_depth();
  for (const Arg& a : args) push(a);
  int n = h(static_cast<int>(args.size()));
  std::vector<std::string> out(static_cast<size_t>(n));
  for (int i = n - 1; i >= 0; i--) {
    Field* f;
    qbx_popFieldP(&f);
    out[static_cast<size_t>(i)] = show(f);
  }
  EXPECT_EQ(mystack_depth(), depth);
  return out;
}

inline std::string call1(Handler h, const std::vector<Arg>& args) {
  std::vector<std::string> r = call(h, args);
  return r.size() == 1 ? r[0] : "(" + std::to_string(r.size()) + " results)";
}

// The object a handler returned, with a reference of the caller's; null for NULL.
inline MyObject* callObject(Handler h, const std::vector<Arg>& args) {
  for (const Arg& a : args) push(a);
  EXPECT_EQ(h(static_cast<int>(args.size())), 1);
  Field* f;
  qbx_popFieldP(&f);
  MyObject* o = field_is_null(f) ? nullptr : fieldToObject(f);
  if (o) myobj_retain(o);
  return o;
}

// Value stack, the util package's classes, an exception recorder and the
// error detail text.
class UtilTest : public ::testing::Test {
 protected:
  qbxtest::DetailRecorder details;
  void SetUp() override {
    myStack_init();
    vm_loadExtension("util");
    qbxtest::installExceptionRecorder();
    qbx_status = 0;
  }
  void TearDown() override { qbxtest::uninstallRecorders(); }
  static std::vector<qbxtest::RaisedException>& raised() { return qbxtest::raisedExceptions(); }
  // The raises since the last look, as "class:status" separated by blanks.
  static std::string takeRaised() {
    std::string s;
    for (auto& r : raised()) s += (s.empty() ? "" : " ") + std::to_string(r.exceptionClass) + ":" + std::to_string(r.status);
    raised().clear();
    return s;
  }
  static std::string errMsg() { return qbx_getErrMsg() ? qbx_getErrMsg() : ""; }
};

}  // namespace utiltest
