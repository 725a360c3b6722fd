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
  const MyClass* owner;            // the class of the Java module
  const MyClass** paramClasses;    // per parameter: the class of an "L" or "[" one, else null
  char resultChar;
  char text[1];
};

// Binding of a Java field reference (JavaFieldRef.field).
struct JavaFieldBinding {
  jfieldID field;
  jclass cls;
  const MyClass* valueClass;  // of an object or array field
  const MyClass* owner;       // the field's class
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

// The Java class of a class descriptor as a global reference, found on first
// use and kept; null (the lookup's error raised) when Java has no such class.
jclass qbxjava_classRef(const MyClass* cls);
// Whether ref (not null) is an instance of cls. When it is not, raises -8306
// in class 4 with a text naming the object's class, cls and what the object
// was for ("the receiver of NAME" for role "the receiver of ", "argument N
// of NAME" for an argument N above 0), and returns false; no Java call may
// then take the object. The text is made only then.
bool qbxjava_checkClass(jobject ref, const MyClass* cls, const char* role, const char* name, int argument = 0);
// Pops the top value and converts it for the descriptor character c, as
// popJValue does; returns 0 or the status of a conversion that failed, which
// the caller raises (class 16, as an assignment's error) before it goes on
// with the value the failed conversion left.
int qbxjava_popValue(jvalue* out, char c);
// A text (STRING, CHAR, VARCHAR) for a Java char: its first character as
// one UTF-16 unit; 0, or -1260 with the char 0 for a NULL or empty text or a
// first character outside the basic plane. A Java exception of the string's
// making is left pending, with 0 returned.
int qbxjava_textToChar(Field* f, jchar* out);
// The name of the class of a Java object (not null), as Java writes it.
std::string qbxjava_objectClassName(jobject ref);
