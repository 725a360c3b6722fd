// Recording doubles for the hooks the virtual machine fills at its start.
// A test installs them, runs code of the library and looks at what was raised.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace qbxtest {

struct RaisedException {
  int exceptionClass;
  int status;
};

// Installs a vm_exception hook that appends every raise to raisedExceptions();
// clears the list. uninstallRecorders() empties the hook again.
void installExceptionRecorder();
void uninstallRecorders();
std::vector<RaisedException>& raisedExceptions();

// Installs a vm_interprete hook that records "module.function/argc" for every
// call and then runs onCall (when set) with the module name, so a test can
// make an initializer load further modules. uninstallRecorders() empties it.
void installInterpreterRecorder(std::function<void(const std::string& module)> onCall = {});
std::vector<std::string>& interpretedCalls();

}  // namespace qbxtest
