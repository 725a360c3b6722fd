// Helpers shared by the web-service classes (com.WebOperation,
// com.WebService, com.WebServiceEngine): variable arguments and the handler
// of engine exceptions.
#pragma once

#include "COMLibrary.h"
#include "CoreInterface.h"
#include "myLog.h"
#include "myStack.h"
#include "webservice/WSException.h"

namespace comweb {

// Pops a variable argument. The engine keeps the variables it is given
// (headers, faults, HTTP records, messages) and reads them on later
// requests, so a plain value, whose cell is reused once the method ends,
// would be read after its end: *isVariable tells a variable passed by
// reference from such a value.
inline Field* popVariable(bool* isVariable) {
  *isVariable = mystack_top->field != &mystack_top->own;
  Field* f = nullptr;
  qbx_popFieldP(&f);
  return f;
}

// The variable argument of a method whose engine keeps it, as *out; a plain
// value raises -15535 and answers false.
inline bool keptVariable(Field* variable, bool isVariable, webservice::FieldInterface* out) {
  if (!isVariable) {
    com::raise(-15535);
    return false;
  }
  *out = webservice::FieldInterface::ConvertFromField(variable, false);
  return true;
}

// Runs an engine operation that reports refusals by throwing a WSException:
// the exception's message becomes the detail text of code. True when
// nothing was thrown.
template <class Fn>
bool engineCall(int code, Fn fn) {
  try {
    fn();
    return true;
  } catch (webservice::WSException* e) {
    com::raise(code, e->getMessage());
    delete e;
    return false;
  }
}

}  // namespace comweb
