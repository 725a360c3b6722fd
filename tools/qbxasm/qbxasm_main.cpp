// qbxasm: writes .42m modules and .42r program files from their text form.
// Usage: qbxasm [-o output] input.qasm   (input "-" reads standard input and needs -o)
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "qbxasm.h"

namespace {

const char kUsage[] =
    "usage: qbxasm [-o output] input.qasm\n"
    "  Assembles the text form of a module (or program file) into its binary form.\n"
    "  The output defaults to the input's name with .42m in place of its extension.\n"
    "  -o output   the file to write\n"
    "  -h, --help  display this help\n"
    "  An input of - reads the text from standard input; -o is then required.\n";

// A wrong command line: what is wrong, then the usage line (the rest is -h).
int usageError(const std::string& what) {
  std::fprintf(stderr, "qbxasm: %s\n%.*s", what.c_str(), static_cast<int>(std::strchr(kUsage, '\n') - kUsage + 1),
               kUsage);
  return 2;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "qbxasm: %s\n", what.c_str());
  return 1;
}

// Reads a whole stream; false with errno set on a read error.
bool readAll(FILE* f, std::string& text) {
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  return !std::ferror(f);
}

// Reads the source; an empty text means an error was already reported.
bool readSource(const char* in, std::string& text) {
  if (std::strcmp(in, "-") == 0) {
    if (!readAll(stdin, text)) {
      fail(std::string("cannot read standard input: ") + std::strerror(errno));
      return false;
    }
    return true;
  }
  FILE* f = std::fopen(in, "rb");
  if (!f) {
    fail(std::string("cannot open ") + in + ": " + std::strerror(errno));
    return false;
  }
  struct stat st;
  bool ok;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    ok = false;
  } else {
    ok = readAll(f, text);
  }
  int err = errno;
  std::fclose(f);
  if (!ok) fail(std::string("cannot read ") + in + ": " + std::strerror(err));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const char* out = nullptr;
  const char* in = nullptr;
  for (int i = 1; i < argc; i++) {
    const char* a = argv[i];
    if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(a, "-o") == 0) {
      if (i + 1 >= argc) return usageError("-o needs an output file name");
      out = argv[++i];
    } else if (a[0] == '-' && a[1] != '\0') {
      return usageError(std::string("unknown option '") + a + "'");
    } else if (in) {
      return usageError("only one input file is assembled at a time");
    } else {
      in = a;
    }
  }
  if (!in) return usageError("no input file");
  bool fromStdin = std::strcmp(in, "-") == 0;
  if (fromStdin && !out) return usageError("reading standard input (-) needs -o to name the output file");

  std::string text;
  if (!readSource(in, text)) return 1;
  const char* shown = fromStdin ? "<stdin>" : in;

  std::string outPath;
  if (out) {
    outPath = out;
  } else {
    // input.qasm -> input.42m
    outPath = in;
    auto dot = outPath.rfind('.');
    auto slash = outPath.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) outPath.resize(dot);
    outPath += ".42m";
  }
  qbxasm::Bytes b;
  try {
    qbxasm::File file = qbxasm::parse(text);
    // A source of blanks and comments would give a file of the magic alone,
    // which nothing can load: say so instead of writing it.
    if (file.modules.empty() && file.index.empty() && file.raws.empty() && file.order.empty())
      return fail(std::string(shown) + ": nothing to assemble (no module, index or raw statement)");
    b = file.encode();
  } catch (const qbxasm::Error& e) {
    std::fprintf(stderr, "%s:%d: %s\n", shown, e.line, e.what());
    return 1;
  }
  FILE* o = std::fopen(outPath.c_str(), "wb");
  if (!o) return fail("cannot write " + outPath + ": " + std::strerror(errno));
  bool ok = std::fwrite(b.data(), 1, b.size(), o) == b.size();
  int err = errno;
  if (std::fclose(o) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) return fail("cannot write " + outPath + ": " + std::strerror(err));
  return 0;
}
