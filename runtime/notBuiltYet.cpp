// Entry points whose families are not built yet. Each stops the program with
// an internal error naming itself, so a call can never pass silently.
#include <cstdio>
#include <cstdlib>

#include "myLog.h"
#include "myTextDeps.h"

#define QBX_NOT_BUILT(name) msgInternalError(__FILE__, __LINE__, "%s is not built yet", name)

extern "C" {

void msgError(int) { QBX_NOT_BUILT("msgError"); }
void msgError1(int, const char*) { QBX_NOT_BUILT("msgError1"); }
void msgError2(int, const char*, const char*) { QBX_NOT_BUILT("msgError2"); }
void msgError3(int, const char*, const char*, const char*) { QBX_NOT_BUILT("msgError3"); }
void qbx_fatal(const char*, int, int) { QBX_NOT_BUILT("qbx_fatal"); }
void msgSysError(int, const char*) { QBX_NOT_BUILT("msgSysError"); }
void mymsg_print(int, const char*, const char*, const char*) { QBX_NOT_BUILT("mymsg_print"); }
void mymsg_printWarning(int, const char*, const char*, const char*) { QBX_NOT_BUILT("mymsg_printWarning"); }
char* msgFormat(char*, int, const char*) { QBX_NOT_BUILT("msgFormat"); }
void qbx_setErrMsg(const char*) { QBX_NOT_BUILT("qbx_setErrMsg"); }
const char* qbx_getErrMsg(void) { QBX_NOT_BUILT("qbx_getErrMsg"); }
void qbx_exception(int) { QBX_NOT_BUILT("qbx_exception"); }
void mylogSetRt(const RuntimeCallbacks*) { QBX_NOT_BUILT("mylogSetRt"); }
void mylog_start(const char*) { QBX_NOT_BUILT("mylog_start"); }
void mylog_close(void) { QBX_NOT_BUILT("mylog_close"); }
void mylog_log(const char*) { QBX_NOT_BUILT("mylog_log"); }
void mylog_logError(const char*, int, int) { QBX_NOT_BUILT("mylog_logError"); }

// Multi-byte text and C-string utilities.
int32_t mymb_ismb = 0;
int32_t mymb_cmax = 0;
int32_t QBX_LOGICAL_CHARS = 0;
int my_utf8Len(const char*, int) { QBX_NOT_BUILT("my_utf8Len"); }
int mymbs_toupper(char*, const char*) { QBX_NOT_BUILT("mymbs_toupper"); }
int mymbs_tolower(char*, const char*) { QBX_NOT_BUILT("mymbs_tolower"); }
int mymbs_substr(char*, const char*, int, int) { QBX_NOT_BUILT("mymbs_substr"); }
int mymbs_width(const char*) { QBX_NOT_BUILT("mymbs_width"); }
int mymbc_width(const char*) { QBX_NOT_BUILT("mymbc_width"); }
int mystrcasecmp(const char*, const char*) { QBX_NOT_BUILT("mystrcasecmp"); }
int mystrByteIdx(const char*, int) { QBX_NOT_BUILT("mystrByteIdx"); }
int mystrCharIdx(const char*, int) { QBX_NOT_BUILT("mystrCharIdx"); }

}  // extern "C"
