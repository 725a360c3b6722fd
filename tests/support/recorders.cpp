// Recording doubles for the virtual machine's hooks.
#include "recorders.h"

#include "myLog.h"
#include "myPCode_reader.h"
#include "myString.h"

namespace qbxtest {
namespace {
std::vector<RaisedException> g_raised;
void recordException(int exceptionClass, int status) { g_raised.push_back({exceptionClass, status}); }
std::vector<std::string> g_calls;
std::function<void(const std::string&)> g_onCall;
int recordCall(QbxFunction* f, int argc) {
  std::string module = f->module ? f->module->name->chars : "";
  g_calls.push_back(module + "." + f->name + "/" + std::to_string(argc));
  if (g_onCall) g_onCall(module);
  return 0;
}
}  // namespace

void installInterpreterRecorder(std::function<void(const std::string&)> onCall) {
  g_calls.clear();
  g_onCall = std::move(onCall);
  vm_interprete = recordCall;
}

std::vector<std::string>& interpretedCalls() { return g_calls; }

void installExceptionRecorder() {
  g_raised.clear();
  vm_exception = recordException;
}

void uninstallRecorders() {
  vm_exception = nullptr;
  vm_interprete = nullptr;
  g_onCall = nullptr;
}

std::vector<RaisedException>& raisedExceptions() { return g_raised; }

}  // namespace qbxtest
