// Fuzz target of the whole module reader. The structural check runs in the
// fuzzer's process (coverage-guided); an image it accepts is read by the real
// reader in the separate program pcode_load, since a bad module ends a process
// by design. That program dying by a signal or with the sanitizers' exit code
// fails the run.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "myPCode_check.h"

namespace {
constexpr int kSanitizerExit = 66;

int runReader(const uint8_t* data, size_t size, bool quiet) {
  char path[] = "/tmp/qbxfuzzXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return 0;
  bool ok = write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  int status = 0;
  if (ok) {
    pid_t pid = fork();
    if (pid == 0) {
      if (quiet) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
      }
      setenv("ASAN_OPTIONS", "exitcode=66:detect_leaks=0", 1);
      setenv("UBSAN_OPTIONS", "exitcode=66:halt_on_error=1", 1);
      execl(PCODE_LOAD, PCODE_LOAD, path, static_cast<char*>(nullptr));
      _exit(0);
    }
    waitpid(pid, &status, 0);
  }
  unlink(path);
  return status;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  PCodeCheck r;
  if (vm_checkPCode(image.data(), image.size(), 0, &r) != 0) return 0;
  int status = runReader(data, size, true);
  if (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == kSanitizerExit)) {
    runReader(data, size, false);  // again, with the report visible
    std::abort();
  }
  return 0;
}
