// The start-up of the end-to-end tests that run a program of tests/vm/e2e
// with qbxrun as a user runs it, in a directory of their own, optionally
// against the line-mode front end (extension uilineext) that hands out one
// line of the given events per wait and logs the tree it is sent.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qbxasm.h"
#include "support.h"

namespace e2e {

// The forms of the user-interface tests, as a setting for `run`.
#define QBX_E2E_FORMS "QBXRESOURCEPATH=" QBX_TEST_SOURCE_DIR "/vm/ui/forms"

struct Result {
  int status;
  std::string out, err, log;
};

// Assembles tests/vm/e2e/<name>.qasm into dir; the module's path.
inline std::string assemble(const std::string& dir, const std::string& name) {
  std::string module = dir + "/" + name + ".42m";
  qbxasm::Bytes b = qbxasm::assemble(qbxtest::readFile(QBX_TEST_SOURCE_DIR "/vm/e2e/" + name + ".qasm"));
  qbxtest::writeFile(module, std::string(b.begin(), b.end()));
  return module;
}

// Runs tests/vm/e2e/<name>.qasm with the settings of `env` (NAME=value ...);
// against the line-mode front end fed `events` when lineFrontEnd is set.
inline Result run(const std::string& name, const std::string& events, const std::string& env = "",
                  bool lineFrontEnd = true) {
  static const std::string dir = qbxtest::tempDir();
  std::string module = assemble(dir, name);
  std::string out = dir + "/out", err = dir + "/err", log = dir + "/ui.log", ev = dir + "/events";
  std::string settings = env;
  if (lineFrontEnd) {
    std::remove(log.c_str());
    qbxtest::writeFile(ev, events);
    settings = "QBXLDPATH=" QBX_TEST_BINARY_DIR "/tests/e2e QBX_TEST_UILOG=" + log + " QBX_TEST_UIEVENTS=" + ev +
               " " + env;
  }
  std::string cmd = "cd " + dir + " && " + (settings.empty() ? "" : "env " + settings + " ") +
                    QBX_TEST_QBXDIR "/bin/qbxrun " + (lineFrontEnd ? "-e uilineext " : "") + module + " >" + out +
                    " 2>" + err;
  int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, qbxtest::readFile(out), qbxtest::readFile(err),
          lineFrontEnd ? qbxtest::readFile(log) : std::string()};
}

}  // namespace e2e
