// qbxmsgc: the message compiler. Turns a message source into a binary .iem
// file, or lists a compiled file with -d.
#include <cstdio>
#include <cstring>

#include "myMsg.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "-d") == 0) return mf_decompile(argv[2]);
  if (argc == 3) return mf_compile(argv[1], argv[2]);
  std::fprintf(stderr, "usage: qbxmsgc <source.msg> <output.iem>\n       qbxmsgc -d <file.iem>\n");
  return 2;
}
