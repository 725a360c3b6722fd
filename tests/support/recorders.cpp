// Recording doubles for the virtual machine's hooks.
#include "recorders.h"

#include "myLog.h"

namespace qbxtest {
namespace {
std::vector<RaisedException> g_raised;
void recordException(int exceptionClass, int status) { g_raised.push_back({exceptionClass, status}); }
}  // namespace

void installExceptionRecorder() {
  g_raised.clear();
  vm_exception = recordException;
}

void uninstallRecorders() { vm_exception = nullptr; }

std::vector<RaisedException>& raisedExceptions() { return g_raised; }

}  // namespace qbxtest
