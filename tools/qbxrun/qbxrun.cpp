// qbxrun: the command-line front of the virtual machine.
// Starts the base runtime the way the launcher does on the device, then hands the command line to vm_main.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "myMsg.h"
#include "qbxlib.h"
#include "vm.h"

// The installation directory is the one holding bin/qbxrun, unless QBXDIR
// says otherwise; the library start reads it from the environment.
static void setInstallationDir() {
  const char* env = std::getenv("QBXDIR");
  if (env && *env) return;
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return;
  path[n] = '\0';
  std::string self = path;  // the file this program runs from, under whatever name it was copied
  for (int up = 0; up < 2; up++) {
    char* slash = std::strrchr(path, '/');
    if (!slash) return;
    *slash = '\0';
  }
  const char* dir = path[0] ? path : "/";
  setenv("QBXDIR", dir, 1);
  std::string how = "two folders above " + self + ", the program running";
  mymsg_setInstallationOrigin(how.c_str());
}

int main(int argc, char** argv) {
  setInstallationDir();
  qbxlib_init(0);
  return vm_main(argc, argv);
}
