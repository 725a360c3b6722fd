// Recording doubles for the hooks the virtual machine fills at its start.
// A test installs them, runs code of the library and looks at what was raised.
#pragma once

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

}  // namespace qbxtest
