// Entry points whose families are not built yet. Each stops the program with
// an internal error naming itself, so a call can never pass silently.
#include <cstdio>
#include <cstdlib>

#include "myLog.h"

#define QBX_NOT_BUILT(name) msgInternalError(__FILE__, __LINE__, "%s is not built yet", name)

struct MyString;

extern "C" {

// File names (myFileName).
void _fn_setTopDir(int) { QBX_NOT_BUILT("_fn_setTopDir"); }
MyString* fn_localName(const char*) { QBX_NOT_BUILT("fn_localName"); }

}  // extern "C"
