// Entry points whose families are not built yet. Each stops the program with
// an internal error naming itself, so a call can never pass silently.
#include <cstdio>
#include <cstdlib>

#include "myArray.h"
#include "myAssign.h"
#include "myBlob.h"
#include "myConv.h"
#include "myDatetime.h"
#include "myDecimal.h"
#include "myDictionary.h"
#include "myDate.h"
#include "myLog.h"
#include "myPCode.h"
#include "extensions/util/util_json.h"
#include "extensions/util/util_table.h"

#define QBX_NOT_BUILT(name) msgInternalError(__FILE__, __LINE__, "%s is not built yet", name)

extern "C" {



}  // extern "C"
