// Entry points whose families are not built yet. Each stops the program with
// an internal error naming itself, so a call can never pass silently.
#include <cstdio>
#include <cstdlib>

#include "myConfig.h"
#include "myDate.h"
#include "myLog.h"

#define QBX_NOT_BUILT(name) msgInternalError(__FILE__, __LINE__, "%s is not built yet", name)

extern "C" {

const char* config_getValue(const char*) { QBX_NOT_BUILT("config_getValue"); }
int32_t dateSysDate(void) { QBX_NOT_BUILT("dateSysDate"); }
int dateToString(char*, int, int32_t) { QBX_NOT_BUILT("dateToString"); }

}  // extern "C"
