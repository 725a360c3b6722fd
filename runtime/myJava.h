// The Java bridge: the JNI environment, Java objects and value boxing, Java
// classes and method calls, fields, arrays and casts.
// Every Java call of the system goes through the environment held here; it is
// handed over by a launcher (qbxvm_setJavaVM) or created from libjvm.
#pragma once

#include <jni.h>
#include <stdint.h>

#include "myField.h"
#include "myPCode.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct dec_t dec_t;
typedef struct datetime_value datetime_value;
typedef struct MyLocator MyLocator;

// ---- Virtual machine attachment --------------------------------------------

// The process-wide bridge state; every field starts zero.
typedef struct JavaBridge {
  JNIEnv* environment;
  JavaVM* virtualMachine;   // set only when the bridge created the virtual machine
  int ready;
  int optionCount;
  char** options;           // the caller's array, not a copy
  jclass stringClass;       // global references from here on
  jmethodID stringGetBytes, stringInit, stringToLowerCase, stringToUpperCase, stringGetBytesCs, stringInitCs;
  jclass objectClass;
  jmethodID objectToString;
  jobject utf8Charset;
} JavaBridge;

QBX_API extern JavaBridge qbx_javaBridge;

QBX_API int qbxvm_setJavaVM(JNIEnv* environment);
QBX_API int vm_setJavaOptions(int count, char** options);
QBX_API void my_CreateJavaVM(JavaVM** vm, JNIEnv** environment);
QBX_API jstring JNU_NewStringNative(JNIEnv* environment, const char* text);
QBX_API char* JNU_GetStringNativeChars(JNIEnv* environment, jstring string);
QBX_API char* _JNU_toUpperCase(char* dst, const char* src);
QBX_API char* _JNU_toLowerCase(char* dst, const char* src);

// Creates the virtual machine when no environment is installed and runs the
// bridge initialisation once; returns the environment.
QBX_API JNIEnv* ensureJavaVM(void);
QBX_API void initJavaBridge(void);
// Turns the pending exception into error -8306 of the given class.
QBX_API void raiseJavaException(jthrowable exception, int exceptionClass);
// Raises a pending exception with the class; returns 1 when there was one.
QBX_API int checkJavaException(int exceptionClass);
QBX_API jclass findJavaClass(const char* name);
QBX_API jmethodID getJavaMethodId(jclass cls, const char* name, const char* signature);
QBX_API int copyJavaStringBytes(JNIEnv* environment, jstring string, char* buffer, int size);
// The option list a creation of the virtual machine passes on (for tests and
// my_CreateJavaVM): texts the caller frees with myFree, count in *count.
QBX_API char** vm_javaVMOptions(int* count);

// ---- Java objects and value boxing --------------------------------------

// The value of every variable of a Java class type.
typedef struct JavaObject {
  MyObject header;
  jobject ref;   // a JNI global reference, or null
} JavaObject;

QBX_API int qbx_isJavaObject(const MyObject* object);
QBX_API jobject qbx_javaRef(const MyObject* object);
// Pushes ref (kept by the caller) as an object of the class; null gives a null object.
QBX_API void pushJavaRef(jobject ref, const MyClass* cls);
QBX_API void push_JavaObject(jobject ref);

QBX_API jobject qbxj_NewQbxDate(JNIEnv* env, const int32_t* day);
QBX_API void qbxj_getDate(JNIEnv* env, jobject object, int32_t* day);
QBX_API jobject qbxj_NewQbxDecimal(JNIEnv* env, const dec_t* value);
QBX_API void qbxj_getDecimal(JNIEnv* env, jobject object, dec_t* value);
QBX_API jobject qbxj_NewQbxDateTime(JNIEnv* env, const datetime_value* value);
QBX_API void qbxj_getDateTime(JNIEnv* env, jobject object, datetime_value* value);
QBX_API jobject qbxj_NewQbxInterval(JNIEnv* env, const datetime_value* value);
QBX_API void qbxj_getInterval(JNIEnv* env, jobject object, datetime_value* value);
QBX_API jobject qbxj_NewQbxByteBlob(JNIEnv* env, MyLocator* locator);
QBX_API jobject qbxj_NewQbxTextBlob(JNIEnv* env, MyLocator* locator);
QBX_API MyLocator* qbxj_getByteBlob(JNIEnv* env, jobject object, MyLocator** out);
QBX_API MyLocator* qbxj_getTextBlob(JNIEnv* env, jobject object, MyLocator** out);
QBX_API void qbxj_disposeByteBlob(JNIEnv* env, jobject object);
QBX_API void qbxj_disposeTextBlob(JNIEnv* env, jobject object);
// Whether type is a record type whose image the bridge handed to Java.
QBX_API int qbxj_isRecordType(const FieldType* type);
// Releases the references held by a QbxRecord's image and empties it.
QBX_API void qbxj_disposeRecord(JNIEnv* env, jobject object);

QBX_API int qbx_unboxDate(MyObject* object, int32_t* out);
QBX_API int qbx_unboxDecimal(MyObject* object, dec_t* out);
QBX_API int qbx_unboxInterval(MyObject* object, datetime_value* out);
QBX_API int qbx_unboxDateTime(MyObject* object, datetime_value* out);
QBX_API int qbx_unboxByteBlob(MyObject* object, MyLocator** out);
QBX_API int qbx_unboxTextBlob(MyObject* object, MyLocator** out);
QBX_API int qbx_unboxRecord(MyObject* object, Field* record);
QBX_API int qbx_unboxString(MyObject* object, MyString** out);
QBX_API int qbx_objectToAsc(char* buffer, int size, MyObject* object);
QBX_API MyObject* qbx_boxPrimitive(Field* source, Field* target);
QBX_API int qbx_isAssignableFrom(MyObject* object, const MyClass* cls);
QBX_API int qbx_isJavaClass(const MyClass* cls);

// ---- Java classes and method calls ---------------------------------------

QBX_API const MyClass* getJavaClass(const char* name);
QBX_API const MyClass* getJavaClassInternal(const char* descriptor);
QBX_API FieldType* vm_typeForClassName(const char* name);
QBX_API Module* getJavaModule(ModuleRef* classRef);
QBX_API void linkJavaMethod(MethodRef* ref);
QBX_API int callJava(QbxFunction* f, int argc);
QBX_API void popJValue(jvalue* out, char c);
QBX_API void pushNull(char c, const MyClass* cls);
// Frees the Java class descriptors (module clean-up).
QBX_API void _myJava_cleanup(void);

// ---- Fields, arrays and casts ----------------------------------------------

QBX_API void* qbxJavaField_bind(JavaFieldRef* ref);
QBX_API void getStaticJavaField(JavaFieldRef* ref);
QBX_API void getJavaField(JavaFieldRef* ref);
QBX_API void setStaticJavaField(JavaFieldRef* ref);
QBX_API void setJavaField(JavaFieldRef* ref);
QBX_API int JavaAarray_getLength(Field* array);
QBX_API int JavaAarray_getElement(Field* array, int index);
QBX_API int JavaAarray_aload(Field* array, int index, Field* value);
QBX_API int JavaArray_getLength(MyObject* object);
QBX_API int field_instanceof(Field* variable, const char* className);
QBX_API void field_cast(Field* variable, const char* className);

QBX_EXTERN_C_END
