// Recording doubles for the virtual machine's hooks.
#include "recorders.h"

#include "myLog.h"
#include "myPCode_reader.h"
#include "myString.h"
#include "qbxlib.h"

namespace qbxtest {
namespace {
// Puts recording functions into the hook pointers through which C code reaches 4GL functions and
// raises exceptions. A call hook first lists the call, which also runs the test's onCall, and then
// either forwards to the hook saved at installation or makes up an answer. The lists, the
// answering mode and the saved hooks are globals shared by these functions, so a new installation
// replaces the mode of the one before, and uninstallRecorders ends both kinds of recording.
std::vector<RaisedException> g_raised;
void recordException(int exceptionClass, int status) { g_raised.push_back({exceptionClass, status}); }
std::vector<std::string> g_calls;
RecordedCalls g_how;
bool g_callHooksSet = false;
int (*g_prevInterprete)(QbxFunction*, int) = nullptr;
int (*g_prevInvoke)(QbxFunction*, int) = nullptr;
int (*g_prevCall4gl)(const char*, int) = nullptr;

// Takes null as well, which recordCall4gl passes for a name that no function has.
std::string moduleOf(QbxFunction* f) { return f && f->module ? f->module->name->chars : ""; }

void record(const std::string& what, int argc, const std::string& module) {
  // Listed before onCall runs, so calls that onCall sets off itself come later in the list.
  g_calls.push_back(what + "/" + std::to_string(argc));
  if (g_how.onCall) g_how.onCall(module);
}

// The answer of a call that is not passed on.
int answer(QbxFunction* f, int argc) {
  // A function that has a functionI gets the fixed answer even when it also has a functionC.
  if (g_how.go == RecordedCalls::RunNatives && f && !f->functionI && f->functionC) return f->functionC(argc);
  return g_how.answer;
}

int recordInterprete(QbxFunction* f, int argc) {
  record(moduleOf(f) + "." + f->name, argc, moduleOf(f));
  // With no earlier hook to pass on to, the call gets the fixed answer.
  if (g_how.go == RecordedCalls::PassOn && g_prevInterprete) return g_prevInterprete(f, argc);
  return answer(f, argc);
}

int recordInvoke(QbxFunction* f, int argc) {
  record(moduleOf(f) + "." + f->name, argc, moduleOf(f));
  if (g_how.go == RecordedCalls::PassOn && g_prevInvoke) return g_prevInvoke(f, argc);
  return answer(f, argc);
}

int recordCall4gl(const char* name, int argc) {
  QbxFunction* f = name ? qbxFunction_lookup(name) : nullptr;
  record(f ? moduleOf(f) + "." + f->name : std::string(name ? name : ""), argc, moduleOf(f));
  if (g_how.go == RecordedCalls::PassOn && g_prevCall4gl) return g_prevCall4gl(name, argc);
  return answer(f, argc);
}
}  // namespace

void installInterpreterRecorder(RecordedCalls how) {
  g_calls.clear();
  g_how = std::move(how);
  // A second installation must not save the recorders as the earlier hooks: PassOn would then call
  // itself without end.
  if (!g_callHooksSet) {
    g_prevInterprete = vm_interprete;
    g_prevInvoke = qbxFunction_invoke;
    g_prevCall4gl = qbx_call4gl;
    g_callHooksSet = true;
  }
  vm_interprete = recordInterprete;
  qbxFunction_invoke = recordInvoke;
  qbx_call4gl = recordCall4gl;
}

void installInterpreterRecorder(std::function<void(const std::string&)> onCall) {
  RecordedCalls how;
  how.onCall = std::move(onCall);
  installInterpreterRecorder(std::move(how));
}

std::vector<std::string>& interpretedCalls() { return g_calls; }

void installExceptionRecorder() {
  g_raised.clear();
  vm_exception = recordException;
}

void uninstallRecorders() {
  vm_exception = nullptr;
  if (g_callHooksSet) {
    vm_interprete = g_prevInterprete;
    qbxFunction_invoke = g_prevInvoke;
    qbx_call4gl = g_prevCall4gl;
    g_callHooksSet = false;
  }
  // Drops onCall with whatever it captured; the two lists stay readable until the next
  // installation.
  g_how = RecordedCalls();
}

std::vector<RaisedException>& raisedExceptions() { return g_raised; }

}  // namespace qbxtest
