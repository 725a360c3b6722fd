// Reads one module file with the real reader and cleans up: the child program
// of the reader fuzz target. Exit 0 or the reader's own stop (status 1).
#include "myPCode_reader.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  vm_loadPCode(argv[1], 1);
  _myPCode_cleanup();
  return 0;
}
