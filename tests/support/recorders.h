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

// How the interpreter recorder answers a recorded call.
struct RecordedCalls {
  enum Go {
    Answer,      // nothing runs; the call answers `answer`
    RunNatives,  // a native body runs as the machine runs it; other calls answer `answer`
    PassOn,      // the hook installed before takes the call (the interpreter's, say)
  } go = Answer;
  int answer = 0;
  // Runs after the call is recorded, with the called function's module name
  // ("" for a function of no module or a name no function has), so a test can
  // make an initializer load further modules.
  std::function<void(const std::string& module)> onCall;
};

// Installs hooks for every way C code calls into 4GL functions: vm_interprete
// (initializers, callbacks of the runtime), qbxFunction_invoke (a function
// record) and qbx_call4gl (a name). Each call is recorded in
// interpretedCalls() as "module.function/argc" (the module empty for a
// function of none); a call by a name no function has as "name/argc". The
// list is cleared; uninstallRecorders() puts the hooks back as they were.
void installInterpreterRecorder(RecordedCalls how);
void installInterpreterRecorder(std::function<void(const std::string& module)> onCall = {});
std::vector<std::string>& interpretedCalls();

}  // namespace qbxtest
