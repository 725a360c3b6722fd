// Trusted certificate authorities of the TLS context: PEM files and the
// Android system key store read through the embedding application's Java
// class com/vexmoor/ptq/vm/KeyStoreScanner.
//
// Design. The key-store loader never starts a Java virtual machine: it uses
// the environment the launcher handed over with nwx_setJavaVM and answers 0
// without one. Each nextCA() call yields the DER bytes of one certificate;
// a certificate that does not decode is skipped, a Java exception thrown by
// nextCA ends the walk (what was loaded before stays trusted). Progress goes
// to the device log under "NWX:Security:<line>".
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdarg>
#include <cstdio>

#include "android_log.h"
#include "impl/Qbx_Security.h"
#include "util/NWXLib.h"
#include "impl/Qbx_OpenSSLError.h"

namespace {

void setTlsOpenSSLError(const char* fallback) {
  char text[1024];
  qbxOpenSSLErrorText(text, sizeof text, fallback);
  Qbx_SecureSocketSetLastError(text);
}

void keyStoreLog(int priority, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
void keyStoreLog(int priority, int line, const char* format, ...) {
  char tag[64];
  std::snprintf(tag, sizeof tag, "NWX:Security:%d", line);
  va_list ap;
  va_start(ap, format);
  __android_log_vprint(priority, tag, format, ap);
  va_end(ap);
}

#define KS_INFO(...) keyStoreLog(ANDROID_LOG_INFO, __LINE__, __VA_ARGS__)
#define KS_ERROR(...) keyStoreLog(ANDROID_LOG_ERROR, __LINE__, __VA_ARGS__)

// Adds one DER certificate to the store; logs its first commonName.
void addDerCertificate(X509_STORE* store, const unsigned char* der, long length) {
  ERR_clear_error();
  const unsigned char* p = der;
  X509* cert = d2i_X509(nullptr, &p, length);
  if (!cert) {
    unsigned long code = ERR_get_error();
    char text[1024];
    if (code)
      ERR_error_string_n(code, text, sizeof text);
    else
      std::snprintf(text, sizeof text, "Undecodable certificate");
    ERR_clear_error();
    Qbx_CryptoSetLastError(text);
    return;
  }
  if (X509_STORE_add_cert(store, cert) == 1) {
    char cn[256] = "";
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn);
    KS_INFO("Loaded CA cn=%s", cn);
  }
  ERR_clear_error();
  X509_free(cert);  // the store keeps its own reference
}

}  // namespace

int Qbx_SecureSocketSetGlobalCAFile(const char* file) {
  if (!file) return 1;
  auto* ctx = static_cast<SSL_CTX*>(Qbx_SecureSocketGetContext());
  ERR_clear_error();
  if (!ctx || SSL_CTX_load_verify_locations(ctx, file, nullptr) != 1) {
    setTlsOpenSSLError(ctx ? "Unable to load the CA file" : "The TLS layer is not initialized");
    return 0;
  }
  return 1;
}

int Qbx_SecureSocketSetGlobalCAFromKeyStore(void) {
  KS_INFO("Starting Qbx_SecureSocketSetGlobalCAFromKeyStore");
  JNIEnv* env = nwx_jni_env;
  if (!env) {
    KS_ERROR("ERROR: no JNI env set");
    return 0;
  }
  auto* ctx = static_cast<SSL_CTX*>(Qbx_SecureSocketGetContext());
  if (!ctx) {
    KS_ERROR("ERROR : no TLS context");
    return 0;
  }
  jclass cls = env->FindClass("com/vexmoor/ptq/vm/KeyStoreScanner");
  if (!cls) {
    env->ExceptionClear();
    KS_ERROR("ERROR : cannot load KeyStoreScanner");
    return 0;
  }
  KS_INFO("KeyStoreScanner class loaded");
  struct Method {
    const char* name;
    const char* signature;
    const char* missing;
    const char* loaded;
    jmethodID id;
  } methods[] = {
      {"<init>", "()V", "ERROR : cannot load KeyStoreScanner Constructor()", "KeyStoreScanner Constructor() loaded",
       nullptr},
      {"init", "()Z", "ERROR : cannot load KeyStoreScanner init()", "KeyStoreScanner init() loaded", nullptr},
      {"nextCA", "()[B", "ERROR : cannot load KeyStoreScanner nextCA()", "KeyStoreScanner nextCA() loaded", nullptr},
  };
  for (Method& m : methods) {
    m.id = env->GetMethodID(cls, m.name, m.signature);
    if (!m.id) {
      env->ExceptionClear();
      KS_ERROR("%s", m.missing);
      env->DeleteLocalRef(cls);
      return 0;
    }
    KS_INFO("%s", m.loaded);
  }
  jobject scanner = env->NewObject(cls, methods[0].id);
  if (!scanner || env->ExceptionCheck()) {
    env->ExceptionClear();
    KS_ERROR("ERROR : cannot instantiate KeyStoreScanner");
    if (scanner) env->DeleteLocalRef(scanner);
    env->DeleteLocalRef(cls);
    return 0;
  }
  KS_INFO("KeyStoreScanner instantiated");
  jboolean ready = env->CallBooleanMethod(scanner, methods[1].id);
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    ready = JNI_FALSE;
  }
  if (!ready) {
    KS_ERROR("ERROR : cannot initialize KeyStoreScanner");
    env->DeleteLocalRef(scanner);
    env->DeleteLocalRef(cls);
    return 0;
  }
  KS_INFO("KeyStoreScanner initialized");
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  for (;;) {
    auto array = static_cast<jbyteArray>(env->CallObjectMethod(scanner, methods[2].id));
    if (!array) {
      // The end, or nextCA threw: the walk stops here either way.
      env->ExceptionClear();
      break;
    }
    if (env->ExceptionCheck()) {
      env->ExceptionClear();
      KS_INFO("Loading CA raised exception");
      env->DeleteLocalRef(array);
      continue;
    }
    jsize length = env->GetArrayLength(array);
    jbyte* bytes = env->GetByteArrayElements(array, nullptr);
    if (!bytes) {
      env->ExceptionClear();
      KS_ERROR("GetByteArrayElements failed");
    } else {
      addDerCertificate(store, reinterpret_cast<const unsigned char*>(bytes), length);
      env->ReleaseByteArrayElements(array, bytes, JNI_ABORT);
    }
    env->DeleteLocalRef(array);
  }
  env->DeleteLocalRef(scanner);
  env->DeleteLocalRef(cls);
  KS_INFO("Qbx_SecureSocketSetGlobalCAFromKeyStore done.");
  return 1;
}
