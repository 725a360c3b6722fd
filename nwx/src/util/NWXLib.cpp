// The Java environment of the web-services library.
#include "NWXLib.h"

#include "myLog.h"

extern "C" {

JNIEnv* nwx_jni_env = nullptr;

int nwx_setJavaVM(JNIEnv* e) {
  if (!nwx_jni_env) {
    nwx_jni_env = e;
    return 1;
  }
  // The environment belongs to the one thread that runs programs.
  QBX_ASSERT(nwx_jni_env == e);
  return 0;
}

}  // extern "C"
