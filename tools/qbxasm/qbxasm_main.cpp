// qbxasm: writes .42m modules and .42r program files from their text form.
// Usage: qbxasm [-o output] input.qasm   (input "-" reads standard input)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "qbxasm.h"

int main(int argc, char** argv) {
  const char* out = nullptr;
  const char* in = nullptr;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      out = argv[++i];
    } else if (!in) {
      in = argv[i];
    } else {
      in = nullptr;
      break;
    }
  }
  if (!in) {
    std::fprintf(stderr, "usage: qbxasm [-o output] input\n");
    return 2;
  }
  std::stringstream text;
  if (std::strcmp(in, "-") == 0) {
    text << std::cin.rdbuf();
  } else {
    std::ifstream f(in, std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "qbxasm: cannot open %s\n", in);
      return 1;
    }
    text << f.rdbuf();
  }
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
  try {
    qbxasm::Bytes b = qbxasm::assemble(text.str());
    std::ofstream o(outPath, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    if (!o) {
      std::fprintf(stderr, "qbxasm: cannot write %s\n", outPath.c_str());
      return 1;
    }
  } catch (const qbxasm::Error& e) {
    std::fprintf(stderr, "%s:%d: %s\n", in, e.line, e.what());
    return 1;
  }
  return 0;
}
