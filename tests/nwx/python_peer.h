// A Python peer of tests/nwx/fixtures for the web-services tests: started
// under `timeout 300`, ready once it printed "port N" (its listening port)
// on standard output, ended with SIGTERM.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace nwxtest {

class PythonPeer {
 public:
  // Runs the fixture script with the arguments; its standard error goes to
  // errorFile when one is named. port stays 0 when it did not start.
  explicit PythonPeer(const char* fixture, const std::vector<std::string>& args = {},
                      const std::string& errorFile = std::string()) {
    int out[2];
    if (pipe(out) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      close(out[0]);
      if (!errorFile.empty()) {
        if (std::FILE* err = std::fopen(errorFile.c_str(), "w")) dup2(fileno(err), 2);
      }
      std::string script = std::string(QBX_TEST_SOURCE_DIR) + "/nwx/fixtures/" + fixture;
      std::vector<const char*> argv = {"timeout", "300", "python3", script.c_str()};
      for (const std::string& a : args) argv.push_back(a.c_str());
      argv.push_back(nullptr);
      execvp("timeout", const_cast<char**>(argv.data()));
      _exit(127);
    }
    close(out[1]);
    std::FILE* f = fdopen(out[0], "r");
    if (!f || std::fscanf(f, "port %d", &port) != 1) port = 0;
    if (f) std::fclose(f);
  }
  ~PythonPeer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  PythonPeer(const PythonPeer&) = delete;
  PythonPeer& operator=(const PythonPeer&) = delete;

  int port = 0;

 private:
  pid_t pid = -1;
};

}  // namespace nwxtest
