// Fuzz target of the code verifier and the interpreter. Inputs are module
// images; the mutator changes only bytes inside the functions' code (an
// opcode for another of its operand format or a small operand, which keeps
// the layout and often passes the verifier; 1 to 3 bytes; or a libFuzzer
// mutation of one code span kept at its length), so the modules stay well
// formed around code that is not. An image the reader's
// check accepts is run by the separate program pcode_run (the reader and the
// runtime end a process on a bad module or an error by design), under a time
// budget. That program dying by a signal or with the sanitizers' exit code
// fails the run.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "myPCode_check.h"
#include "vm_opcodes.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {
constexpr int kSanitizerExit = 66;
size_t g_run = 0;  // images the check accepted, run by pcode_run

int runModule(const uint8_t* data, size_t size, bool quiet) {
  char dir[] = "/tmp/qbxfuzzcodeXXXXXX";
  if (!mkdtemp(dir)) return 0;
  std::string path = std::string(dir) + "/m.42m";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int status = 0;
  if (fd >= 0) {
    bool ok = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    if (ok) {
      pid_t pid = fork();
      if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        if (quiet) {
          dup2(null, 1);
          dup2(null, 2);
        }
        if (chdir(dir) != 0) _exit(0);
        setenv("QBXDIR", QBX_SOURCE_DIR, 1);  // the profile; messages print by number
        setenv("ASAN_OPTIONS", "exitcode=66:detect_leaks=0", 1);
        setenv("UBSAN_OPTIONS", "exitcode=66:halt_on_error=1", 1);
        execl(PCODE_RUN, PCODE_RUN, path.c_str(), static_cast<char*>(nullptr));
        _exit(0);
      }
      waitpid(pid, &status, 0);
    }
  }
  unlink(path.c_str());
  rmdir(dir);
  return status;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit([] { std::fprintf(stderr, "fuzz_code: %zu accepted images run\n", g_run); });
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  std::vector<std::pair<size_t, size_t>> spans = vm_pcodeCodeSpans(data, size);
  std::vector<std::pair<size_t, size_t>> usable;
  for (auto& s : spans)
    if (s.second > 0 && s.first + s.second <= size) usable.push_back(s);
  if (usable.empty()) return size;
  std::minstd_rand rng(seed);
  auto [at, len] = usable[rng() % usable.size()];
  if (rng() % 2 == 0) {
    // Most byte changes make code the verifier refuses; these keep the
    // instruction layout: another opcode of the same operand format, or a
    // small operand (indexes, counts, operators).
    std::vector<size_t> starts;
    for (size_t i = 0; i < len;) {
      starts.push_back(at + i);
      uint8_t op = data[at + i];
      i += 1 + (op < VM_OP_COUNT ? vm_formatSize[vm_opcodes[op].format] : 0);
    }
    int changes = 1 + static_cast<int>(rng() % 2);
    for (int k = 0; k < changes; k++) {
      size_t i = starts[rng() % starts.size()];
      uint8_t op = data[i];
      uint8_t format = op < VM_OP_COUNT ? vm_opcodes[op].format : 0;
      if (format != 0 && i + 1 < at + len && rng() % 2) {
        data[i + 1] = static_cast<uint8_t>(op == VM_OP_OPER ? rng() % VM_OPERATOR_COUNT : rng() % 4);
        continue;
      }
      std::vector<uint8_t> same;
      for (int o = 0; o < VM_OP_COUNT; o++)
        if (vm_opcodes[o].format == format) same.push_back(static_cast<uint8_t>(o));
      data[i] = same[rng() % same.size()];
    }
    return size;
  }
  if (rng() % 4 == 0) {
    // A libFuzzer mutation of the whole span, kept at its length (noOps pad it).
    std::vector<uint8_t> code(data + at, data + at + len);
    size_t n = LLVMFuzzerMutate(code.data(), len, len);
    if (n < len) std::memset(code.data() + n, 0, len - n);
    std::memcpy(data + at, code.data(), len);
  } else {
    int changes = 1 + static_cast<int>(rng() % 3);
    for (int k = 0; k < changes; k++) {
      size_t i = at + rng() % len;
      switch (rng() % 3) {
        case 0: data[i] = static_cast<uint8_t>(rng()); break;                 // any byte
        case 1: data[i] = static_cast<uint8_t>(rng() % 75); break;            // an opcode
        default: data[i] = static_cast<uint8_t>(data[i] + 1 - rng() % 3); break;  // an operand nudged
      }
    }
  }
  (void)maxSize;
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(data, data + size);
  PCodeCheck r;
  if (vm_checkPCode(image.data(), image.size(), 0, &r) != 0) return 0;
  g_run++;
  int status = runModule(data, size, true);
  if (WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == kSanitizerExit)) {
    runModule(data, size, false);  // again, with the report visible
    std::abort();
  }
  return 0;
}
