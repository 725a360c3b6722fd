// Entry points of the web-services library whose families are not built yet.
// Each stops the program with an internal error naming itself, so a call can
// never pass silently.
#include "QbxXml.h"
#include "myLog.h"

#define NWX_NOT_BUILT(name) msgInternalError("notBuiltYet", __LINE__, "%s is not built yet", name)
