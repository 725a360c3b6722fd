// Entry points whose families are not built yet. Each stops the program with
// an internal error naming itself, so a call can never pass silently.
#include <cstdio>
#include <cstdlib>

#include "myArray.h"
#include "myAssign.h"
#include "myBlob.h"
#include "myConv.h"
#include "myDatetime.h"
#include "myDecimal.h"
#include "myDictionary.h"
#include "myDate.h"
#include "myLog.h"
#include "myPCode.h"

#define QBX_NOT_BUILT(name) msgInternalError(__FILE__, __LINE__, "%s is not built yet", name)

extern "C" {


// Value model families used by variables and the value stack.
// Java arrays (Java bridge).
int JavaAarray_getLength(Field*) { QBX_NOT_BUILT("JavaAarray_getLength"); }
int JavaAarray_getElement(Field*, int) { QBX_NOT_BUILT("JavaAarray_getElement"); }
int JavaAarray_aload(Field*, int, Field*) { QBX_NOT_BUILT("JavaAarray_aload"); }

// The entries below are declared by the virtual machine until their families'
// headers land, so they are exported here explicitly.
#pragma GCC visibility push(default)

// Module search, linking, C extensions and the Java bridge.
void* qbxJavaField_bind(JavaFieldRef*) { QBX_NOT_BUILT("qbxJavaField_bind"); }
void getStaticJavaField(JavaFieldRef*) { QBX_NOT_BUILT("getStaticJavaField"); }
void getJavaField(JavaFieldRef*) { QBX_NOT_BUILT("getJavaField"); }
void setStaticJavaField(JavaFieldRef*) { QBX_NOT_BUILT("setStaticJavaField"); }
void setJavaField(JavaFieldRef*) { QBX_NOT_BUILT("setJavaField"); }
int callJava(QbxFunction*, int) { QBX_NOT_BUILT("callJava"); }
void vm_setJavaOptions(int, char**) { QBX_NOT_BUILT("vm_setJavaOptions"); }

#pragma GCC visibility pop
// The Java value bridge, used by the conversions of values.
int qbx_unboxDecimal(MyObject*, dec_t*) { QBX_NOT_BUILT("qbx_unboxDecimal"); }
int qbx_unboxDate(MyObject*, int32_t*) { QBX_NOT_BUILT("qbx_unboxDate"); }
int qbx_unboxDateTime(MyObject*, datetime_value*) { QBX_NOT_BUILT("qbx_unboxDateTime"); }
int qbx_unboxInterval(MyObject*, datetime_value*) { QBX_NOT_BUILT("qbx_unboxInterval"); }
int qbx_unboxString(MyObject*, MyString**) { QBX_NOT_BUILT("qbx_unboxString"); }
int qbx_objectToAsc(char*, int, MyObject*) { QBX_NOT_BUILT("qbx_objectToAsc"); }

}  // extern "C"
