// Records and helpers shared by the Java bridge's source files only.
#pragma once

#include <jni.h>

#include <string>

#include "myJava.h"

// Java method data of a bound method (QbxFunction.functionJ), one allocation:
// text holds the parameter characters, a NUL, then the descriptor and a NUL.
struct JavaMethod {
  jmethodID method;          // null for an array-class constructor
  jclass cls;                // the class of the Java module (a global reference)
  int paramCount;
  uint8_t flags;             // bit 0: constructor
  const MyClass* resultClass;
  char resultChar;
  char text[1];
};

// Binding of a Java field reference (JavaFieldRef.field).
struct JavaFieldBinding {
  jfieldID field;
  jclass cls;
  const MyClass* valueClass;  // of an object or array field
  char typeChar;              // descriptor's first character, 'X' for the pseudo-field class
};

// The release function shared by every Java class descriptor.
extern void (*const qbx_javaObjectRelease)(void*);

// A new QbxRecord image of the record, a local reference.
jobject qbxjava_boxRecord(JNIEnv* env, Field* record);
// A new Java array of the array class with length elements, a local reference.
jobject qbxjava_newArray(const char* arrayClass, jint length);
// Pushes a JNI value by its descriptor character.
void qbxjava_pushValue(char c, const jvalue& v, const MyClass* cls);
// A Java char as a language text.
std::string qbxjava_charText(jchar ch);
