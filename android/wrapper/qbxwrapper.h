// Helpers shared by the natives of the Java value classes: Java strings as
// UTF-8 text in both directions, and buffers sized from their input.
#pragma once

#include <jni.h>

#include <string>

namespace qbxwrapper {

// The string's UTF-8 bytes (the whole string); null gives "".
std::string utf8Of(JNIEnv* env, jstring s);
// A new Java string decoded from UTF-8 bytes (a local reference).
jstring newUtf8String(JNIEnv* env, const std::string& text);
inline jstring newUtf8String(JNIEnv* env, const char* text) { return newUtf8String(env, std::string(text ? text : "")); }

}  // namespace qbxwrapper
