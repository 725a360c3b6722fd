// Fuzz target of the code verifier, the linker and the interpreter. Inputs
// are module images; the mutator changes only bytes inside the functions'
// code (an opcode for another of its operand format or a small operand, which
// keeps the layout and often passes the verifier; 1 to 3 bytes; or a
// libFuzzer mutation of one code span kept at its length), or, one time in
// three, bytes of the tables the code names (constants, types, method, field
// and module references: flags, indexes, counts and kinds nudged or replaced),
// so the modules stay well formed around code or references that are not. An image the reader's
// check accepts is run by the separate program pcode_run (the reader and the
// runtime end a process on a bad module or an error by design), under a time
// budget. That program dying by a signal or with the sanitizers' exit code
// fails the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "child_run.h"
#include "myPCode_check.h"
#include "vm_opcodes.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {
size_t g_run = 0;  // images the check accepted, run by pcode_run
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit([] { std::fprintf(stderr, "fuzz_code: %zu accepted images run\n", g_run); });
  return 0;
}

namespace {

// Half the time one method reference's row: its Java, interface or static
// flag toggled, or its module reference changed (what makes a reference's
// kind and its module disagree); otherwise 1 to 3 bytes of one table changed
// in place: a flag bit flipped, a small value (an index, a count, a kind), a
// neighbour value, or any byte.
bool mutateTables(uint8_t* data, size_t size, std::minstd_rand& rng) {
  std::vector<std::pair<size_t, size_t>> usable;
  std::vector<size_t> rows;
  for (auto& s : vm_pcodeTableSpans(data, size, &rows))
    if (s.second > 0 && s.first + s.second <= size) usable.push_back(s);
  if (usable.empty()) return false;
  if (!rows.empty() && rng() % 2 == 0) {
    size_t row = rows[rng() % rows.size()];
    if (row + 4 > size) return false;
    static const uint8_t kFlags[] = {0x08, 0x08, 0x04, 0x01};
    if (rng() % 4)
      data[row] = static_cast<uint8_t>(data[row] ^ kFlags[rng() % 4]);
    else
      data[row + 2] = static_cast<uint8_t>(rng() % 4);  // the module reference (low byte)
    return true;
  }
  auto [at, len] = usable[rng() % usable.size()];
  int changes = 1 + static_cast<int>(rng() % 3);
  for (int k = 0; k < changes; k++) {
    uint8_t& b = data[at + rng() % len];
    switch (rng() % 4) {
      case 0: b = static_cast<uint8_t>(b ^ (1u << (rng() % 8))); break;
      case 1: b = static_cast<uint8_t>(rng() % 5); break;
      case 2: b = static_cast<uint8_t>(b + 1 - rng() % 3); break;
      default: b = static_cast<uint8_t>(rng()); break;
    }
  }
  return true;
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  std::minstd_rand tableRng(seed ^ 0x5bd1e995u);
  if (tableRng() % 3 == 0 && mutateTables(data, size, tableRng)) return size;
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
  fuzzchild::Child c;
  c.args = {PCODE_RUN, "m.42m"};
  c.env = {{"QBXDIR", QBX_SOURCE_DIR}};  // the profile; messages print by number
  c.files = {{"m.42m", std::string(reinterpret_cast<const char*>(data), size)}};
  fuzzchild::check(c, "");
  return 0;
}
