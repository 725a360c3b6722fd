// Build information of module and program files (qbxrun -b): read from the
// file headers without loading the modules.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "myFileName.h"
#include "myPCode_reader.h"
#include "myString.h"
#include "vm_pending.h"

namespace {

// A failed read is sticky: once the file ends, ok stays false, so a caller may read several values
// in a row and test ok once afterwards. The reader does not close f.
struct Reader {
  FILE* f;
  bool ok = true;
  int byte() {
    int c = std::fgetc(f);
    if (c == EOF) ok = false;
    return c;
  }
  unsigned u16() {
    // Low byte first: the bytes 34 12 (hex) give 0x1234. The two initialisers run left to right,
    // which fixes the byte order.
    int lo = byte(), hi = byte();
    return ok ? (unsigned)(lo | (hi << 8)) : 0;
  }
  // A text: 16-bit length (counting the terminating zero) and the bytes.
  std::string text() {
    unsigned n = u16();
    std::string s;
    for (unsigned i = 0; i < n && ok; i++) {
      int c = byte();
      if (ok) s += (char)c;
    }
    // Only one trailing zero is dropped, the one the length counts: length 4 with "abc" and a zero
    // gives "abc".
    if (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  }
};

bool readable(const std::string& p) { return access(p.c_str(), R_OK) == 0; }

// Declared ahead because printProgram and printFile call each other.
int printFile(const std::string& path);

// Each entry is two texts and two 16-bit values. Only the second text, the module's name, is kept;
// the others are read to reach the next entry. Modules print once each, in order of first
// appearance.
int printProgram(Reader& r, unsigned long count) {
  std::vector<std::string> modules;
  for (unsigned long i = 0; i < count && r.ok; i++) {
    r.text();
    std::string m = r.text();
    r.u16();
    r.u16();
    if (!r.ok) break;
    bool seen = false;
    for (auto& x : modules) seen = seen || x == m;
    if (!seen) modules.push_back(m);
  }
  int result = 0;
  for (auto& m : modules) {
    char buf[4096];
    const char* found = vm_searchModule(m.c_str(), buf, sizeof buf);
    if (!found) {
      std::fprintf(stderr, "ERROR: can not load module %s\n.", m.c_str());
      result = 1;
      // A module that cannot be found makes the result 1, but the remaining ones are still
      // printed.
      continue;
    }
    if (printFile(found)) result = 1;
  }
  return result;
}

int printFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    std::fprintf(stderr, "ERROR: can not load %s\n", path.c_str());
    return 1;
  }
  Reader r{f};
  char magic[4] = {};
  if (std::fread(magic, 1, 4, f) != 4 || std::memcmp(magic, "JJJJ", 4) != 0) {
    std::fclose(f);
    std::fprintf(stderr, "ERROR: Invalid file format: %s\n", path.c_str());
    return 1;
  }
  unsigned version = 0;
  // Starts as failure, so the error paths that leave the loop need not set it.
  int result = 1;
  bool done = false;
  while (!done) {
    int tag = r.byte();
    if (!r.ok) {
      std::fprintf(stderr, "ERROR: Invalid file format: %s\n", path.c_str());
      break;
    }
    switch (tag) {
      case 0:
        version = r.u16();
        break;
      case 1: {
        std::string name = r.text(), compiler, built, source, sourceTag;
        bool haveSource = false, haveTag = false;
        // Attributes may come in any order; the first byte that is none of the three ends them, as
        // does the end of the file.
        for (bool attrs = true; attrs && r.ok;) {
          int a = r.byte();
          switch (a) {
            case 6: compiler = r.text(); break;
            case 7: built = r.text(); break;
            case 8:
              // A second source name makes the first one the tag.
              if (haveSource) {
                sourceTag = source;
                haveTag = true;
              }
              source = r.text();
              haveSource = true;
              break;
            default: attrs = false;
          }
        }
        if (!built.empty()) std::printf("%s ", built.c_str());
        std::printf("%s %s", compiler.empty() ? "unknown-compiler" : compiler.c_str(),
                    haveSource ? source.c_str() : name.c_str());
        std::printf(" %i", (int)version);
        if (haveTag) std::printf(" tag=%s", mystr_quote(mystr_create(sourceTag.c_str()))->chars);
        std::printf("\n");
        result = 0;
        done = true;
        break;
      }
      case 2:
        result = printProgram(r, r.u16());
        done = true;
        break;
      case 3: {
        // The count comes as two halves, low one first: 1 then 1 gives 65537.
        unsigned long lo = r.u16(), hi = r.u16();
        result = printProgram(r, lo | (hi << 16));
        done = true;
        break;
      }
      default:
        std::fprintf(stderr, "ERROR: Invalid file format: %s\n", path.c_str());
        done = true;
    }
  }
  std::fclose(f);
  // Flushed per file, so a module's line is out before a later module's error goes to stderr.
  std::fflush(stdout);
  return result;
}

}  // namespace

// The path is tried as given, then its root name with .42r, then with .42m, so a program wins over
// a module of the same name.
extern "C" int vm_printBuildInfo(const char* path) {
  std::string p = path;
  if (!readable(p)) {
    std::string root = fn_rootName(mystr_create(path))->chars;
    if (readable(root + ".42r")) {
      p = root + ".42r";
    } else if (readable(root + ".42m")) {
      p = root + ".42m";
    } else {
      std::fprintf(stderr, "ERROR: can not load %s\n", path);
      return 1;
    }
  }
  return printFile(p);
}
