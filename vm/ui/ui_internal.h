// Helpers shared by the ui package's class and built-in handlers.
#pragma once

#include "myLog.h"

// A wrong argument count names the class's source, as "ui/Form".
#define UI_CHECK_ARGC(argc, n, source) \
  ((argc) == (n) ? (void)0 : msgInternalError(source, __LINE__, "%s", "argc==" #n))
