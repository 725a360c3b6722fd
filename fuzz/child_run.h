// Runs a child program of a fuzz target (the runtime ends a process on a bad
// module or an error stop by design, so whole programs run outside the
// fuzzer's process): its standard input is a file holding the given bytes,
// its working directory a fresh temporary directory removed afterwards, the
// sanitizers report with exit code 66. A child that dies by a signal or with
// that code is a finding.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace fuzzchild {

constexpr int kSanitizerExit = 66;

inline void removeTree(const std::string& dir) {
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = dir + "/" + name;
      if (e->d_type == DT_DIR)
        removeTree(path);
      else
        unlink(path.c_str());
    }
    closedir(d);
  }
  rmdir(dir.c_str());
}

struct Child {
  std::vector<std::string> args;                           // args[0] is the program
  std::vector<std::pair<std::string, std::string>> env;   // set in the child only
  std::vector<std::pair<std::string, std::string>> files;  // written into the working directory first
};

// Wait status of the child; quiet sends its output to /dev/null.
inline int run(const Child& c, const std::string& input, bool quiet) {
  char dir[] = "/tmp/qbxfuzzXXXXXX";
  if (!mkdtemp(dir)) return 0;
  std::string in = std::string(dir) + "/stdin";
  int status = 0;
  bool ok = true;
  auto writeFile = [&](const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    bool done = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    return done;
  };
  ok = writeFile(in, input);
  for (const auto& [name, bytes] : c.files) ok = ok && writeFile(std::string(dir) + "/" + name, bytes);
  if (ok) {
    pid_t pid = fork();
    if (pid == 0) {
      int fd = open(in.c_str(), O_RDONLY);
      dup2(fd, 0);
      if (quiet) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
      }
      if (chdir(dir) != 0) _exit(0);
      setenv("ASAN_OPTIONS", "exitcode=66:detect_leaks=0", 1);
      setenv("UBSAN_OPTIONS", "exitcode=66:halt_on_error=1", 1);
      for (const auto& [k, v] : c.env) setenv(k.c_str(), v.c_str(), 1);
      std::vector<char*> argv;
      for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(0);
    }
    waitpid(pid, &status, 0);
  }
  removeTree(dir);
  return status;
}

inline bool finding(int status) {
  return WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == kSanitizerExit);
}

// Runs quietly; on a finding runs again with the report visible and aborts.
inline void check(const Child& c, const std::string& input) {
  if (!finding(run(c, input, true))) return;
  run(c, input, false);
  std::abort();
}

}  // namespace fuzzchild
