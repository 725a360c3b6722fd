// Line coverage: the counters of each module are added at program end to
// "<module file>.cov" under an exclusive lock, so that several runs, also
// concurrent ones, accumulate; --merge-cov turns a counter file and its source
// into an annotated listing.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "myAlloc.h"
#include "myPCode.h"
#include "myos.h"
#include "vm_pending.h"

namespace {

int64_t counter(Module* m, int line) {
  int64_t v;
  std::memcpy(&v, m->cov[line], sizeof v);
  return v;
}

void setCounter(Module* m, int line, int64_t v) { std::memcpy(m->cov[line], &v, sizeof v); }

void dropCounters(Module* m) {
  myFree(m->cov);
  m->cov = nullptr;
  m->covC = 0;
}

void writeModule(Module* m) {
  char path[4096];
  std::snprintf(path, sizeof path, "%s.cov", m->fullPath);
  int lines = m->covC - 1;  // counters of lines 1 .. covC-1
  FILE* f = std::fopen(path, "r+");
  if (f) {
    myos_flock(fileno(f));
    char buf[20];
    for (int line = 1; line <= lines && std::fgets(buf, sizeof buf, f); line++) {
      long long add = std::atoll(buf);
      if (add >= 1 && counter(m, line) >= 0) setCounter(m, line, counter(m, line) + add);
    }
    std::rewind(f);
  } else {
    f = std::fopen(path, "w");
    if (!f) {
      std::fprintf(stderr, "QBXCOV: open %s: %s\n", path, std::strerror(errno));
      dropCounters(m);
      return;
    }
    myos_flock(fileno(f));
  }
  for (int line = 1; line <= lines; line++) std::fprintf(f, "%lld\n", (long long)counter(m, line));
  // The new text may be shorter than the old (a stray negative count): cut
  // what is left of the old one, or it would read as further lines.
  std::fflush(f);
  if (ftruncate(fileno(f), ftell(f)) != 0) std::fprintf(stderr, "QBXCOV: truncate %s: %s\n", path, std::strerror(errno));
  std::fclose(f);
  dropCounters(m);
}

int usage() {
  std::fprintf(stderr, "Usage: qbxrun --merge-cov name.4gl [name.42m.cov]\n");
  return 1;
}

bool endsWith(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

int cannotOpen(const char* name) {
  std::fprintf(stderr, "qbxcov: %s: %s\n", name, std::strerror(errno));
  return 1;
}

}  // namespace

extern "C" {

void vm_writeCoverage(void) {
  if (!(vm_program.flags & QBX_PROG_COVERAGE)) return;
  std::vector<Module*> order;
  for (Module* m = vm_program.modules; m; m = m->next) order.insert(order.begin(), m);
  for (Module* m : order)
    if (m->cov && m->fullPath) writeModule(m);
}

int vm_mergeCoverage(const char* source, const char* counters) {
  std::string s = source;
  if (s.size() <= 4 || !endsWith(s, ".4gl")) return usage();
  std::string c = counters ? counters : s.substr(0, s.size() - 4) + ".42m.cov";
  if (c.size() < 9 || !endsWith(c, ".42m.cov")) return usage();
  std::string listing = s + ".cov";
  FILE* src = std::fopen(s.c_str(), "r");
  if (!src) return cannotOpen(s.c_str());
  FILE* cov = std::fopen(c.c_str(), "r");
  if (!cov) {
    int e = errno;
    std::fclose(src);
    errno = e;
    return cannotOpen(c.c_str());
  }
  FILE* out = std::fopen(listing.c_str(), "w");
  if (!out) {
    int e = errno;
    std::fclose(src);
    std::fclose(cov);
    errno = e;
    return cannotOpen(listing.c_str());
  }
  char piece[256];
  bool lineStart = true;
  int lineNo = 0;
  while (std::fgets(piece, sizeof piece, src)) {
    if (lineStart) {
      char count[20];
      const char* field = "-";
      long long n = -1;
      if (std::fgets(count, sizeof count, cov)) n = std::atoll(count);
      lineNo++;
      if (n == 0) {
        field = "=====";
      }
      if (n > 0)
        std::fprintf(out, "%9lld:", n);
      else
        std::fprintf(out, "%9s:", field);
      std::fprintf(out, "%5d:", lineNo);
    }
    std::fputs(piece, out);
    lineStart = std::strchr(piece, '\n') != nullptr;
  }
  std::fclose(src);
  std::fclose(cov);
  std::fclose(out);
  std::printf("qbxcov: %s created\n", listing.c_str());
  std::fflush(stdout);
  return 0;
}

}  // extern "C"
