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

// Multi-byte text and C-string utilities.
int32_t QBX_LOGICAL_CHARS = 0;
int my_utf8Len(const char*, int) { QBX_NOT_BUILT("my_utf8Len"); }
char* mymbs_toupper(char*, const char*) { QBX_NOT_BUILT("mymbs_toupper"); }
char* mymbs_tolower(char*, const char*) { QBX_NOT_BUILT("mymbs_tolower"); }
int mymbs_substr(char*, const char*, int, int) { QBX_NOT_BUILT("mymbs_substr"); }
int mymbs_width(const char*) { QBX_NOT_BUILT("mymbs_width"); }
int mymbc_width(const char*) { QBX_NOT_BUILT("mymbc_width"); }
int mystrcasecmp(const char*, const char*) { QBX_NOT_BUILT("mystrcasecmp"); }
int mystrByteIdx(const char*, int) { QBX_NOT_BUILT("mystrByteIdx"); }
int mystrCharIdx(const char*, int) { QBX_NOT_BUILT("mystrCharIdx"); }

}  // extern "C"
