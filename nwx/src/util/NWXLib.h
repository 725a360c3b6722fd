// The web-services library's start: the Java environment handed over by the
// Android launcher, through which the transport reaches the device key store.
#pragma once

#include <jni.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// The JNIEnv pointer of the thread that runs the program; null until
// nwx_setJavaVM has run.
QBX_API extern JNIEnv* nwx_jni_env;

// The first call stores env and returns 1; a later call returns 0 and must
// pass the same pointer (another one is an internal error).
QBX_API int nwx_setJavaVM(JNIEnv* env);

QBX_EXTERN_C_END
