// File names, search paths, the installation directory, temporary files and
// wildcard expansion.
#include "myFileName.h"

extern "C" {

const char* qbx_topDir = nullptr;

}  // extern "C"
