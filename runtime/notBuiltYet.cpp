// Entry points whose families are not built yet. Each stops the program with
// an internal error naming itself, so a call can never pass silently.
#include <cstdio>
#include <cstdlib>

#include "myConfig.h"
#include "myDate.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myStrUtil.h"

#define QBX_NOT_BUILT(name) msgInternalError(__FILE__, __LINE__, "%s is not built yet", name)

extern "C" {

const char* config_getValue(const char*) { QBX_NOT_BUILT("config_getValue"); }

}  // extern "C"
