// Java strings as UTF-8 text. The conversion goes through String.getBytes and
// new String(byte[], charset): JNI's own "UTF" functions speak modified UTF-8,
// which differs for NUL and for characters outside the basic plane.
#include <cstring>

#include "qbxwrapper.h"

namespace qbxwrapper {
namespace {

struct StringIds {
  jclass stringClass = nullptr;  // global references
  jobject utf8 = nullptr;
  jmethodID getBytes = nullptr;
  jmethodID init = nullptr;
};

const StringIds& ids(JNIEnv* env) {
  static StringIds s;
  if (!s.stringClass) {
    jclass str = env->FindClass("java/lang/String");
    jclass charsets = env->FindClass("java/nio/charset/StandardCharsets");
    jfieldID utf8Field = env->GetStaticFieldID(charsets, "UTF_8", "Ljava/nio/charset/Charset;");
    jobject utf8 = env->GetStaticObjectField(charsets, utf8Field);
    s.getBytes = env->GetMethodID(str, "getBytes", "(Ljava/nio/charset/Charset;)[B");
    s.init = env->GetMethodID(str, "<init>", "([BLjava/nio/charset/Charset;)V");
    s.utf8 = env->NewGlobalRef(utf8);
    s.stringClass = static_cast<jclass>(env->NewGlobalRef(str));
    env->DeleteLocalRef(utf8);
    env->DeleteLocalRef(charsets);
    env->DeleteLocalRef(str);
  }
  return s;
}

}  // namespace

std::string utf8Of(JNIEnv* env, jstring s) {
  if (!s) return std::string();
  const StringIds& i = ids(env);
  jbyteArray bytes = static_cast<jbyteArray>(env->CallObjectMethod(s, i.getBytes, i.utf8));
  if (!bytes) return std::string();
  std::string out(static_cast<size_t>(env->GetArrayLength(bytes)), '\0');
  env->GetByteArrayRegion(bytes, 0, static_cast<jsize>(out.size()), reinterpret_cast<jbyte*>(out.data()));
  env->DeleteLocalRef(bytes);
  // The runtime works on NUL-terminated texts: an embedded NUL ends the text.
  out.resize(std::strlen(out.c_str()));
  return out;
}

jstring newUtf8String(JNIEnv* env, const std::string& text) {
  const StringIds& i = ids(env);
  jbyteArray bytes = env->NewByteArray(static_cast<jsize>(text.size()));
  if (!bytes) return nullptr;
  env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(text.size()), reinterpret_cast<const jbyte*>(text.data()));
  jstring s = static_cast<jstring>(env->NewObject(i.stringClass, i.init, bytes, i.utf8));
  env->DeleteLocalRef(bytes);
  return s;
}

}  // namespace qbxwrapper
