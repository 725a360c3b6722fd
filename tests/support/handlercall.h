// Calling native handlers as the interpreter does: arguments pushed, the
// handler run with their count, results popped and shown as texts ("NULL" for
// a NULL value, "object" for an object). A table row can also see STATUS and
// the language errors the call raised (installExceptionRecorder).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "myAlloc.h"
#include "myArray.h"
#include "myConv.h"
#include "myLog.h"
#include "myField.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"
#include "recorders.h"

namespace qbxtest {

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
  mystack_release(n);  // references the result cells still hold (an argument's, say)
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
  mystack_release(1);  // the caller's reference is the one left
  return o;
}

// The detail text of the last qbx_setErrMsg, kept by installDetailRecorder().
inline std::string& recordedDetail() {
  static std::string text;
  return text;
}

// Runtime callbacks that keep the error detail text (and answer nothing else).
inline void installDetailRecorder() {
  static const RuntimeCallbacks callbacks = {
      [] { return 0; },
      [] { return "??"; },
      [] {},
      [](int, char*, int) { return 0; },
      [] { return recordedDetail().c_str(); },
      [](const char* text) { recordedDetail() = text ? text : ""; },
  };
  recordedDetail().clear();
  mylogSetRt(&callbacks);
}

// What one call did: its results' texts (joined by "|"), STATUS afterwards,
// the errors raised (their numbers joined by " ", "" for none) and the detail
// text stored with them (installDetailRecorder).
struct Outcome {
  std::string result;
  int status = 0;
  std::string raised;
  std::string detail;
};

// call() with STATUS preset to 1 (so a method that leaves it alone shows) and
// the exception recorder emptied before; needs installExceptionRecorder().
inline Outcome callOutcome(Handler h, const std::vector<Arg>& args) {
  raisedExceptions().clear();
  recordedDetail().clear();
  qbx_status = 1;
  Outcome o;
  std::vector<std::string> r = call(h, args);
  for (size_t i = 0; i < r.size(); i++) o.result += (i ? "|" : "") + r[i];
  o.status = qbx_status;
  for (const RaisedException& e : raisedExceptions())
    o.raised += (o.raised.empty() ? "" : " ") + std::to_string(e.status);
  raisedExceptions().clear();
  o.detail = recordedDetail();
  return o;
}

}  // namespace qbxtest
