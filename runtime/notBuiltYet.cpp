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
QbxArray* QbxArray_create(FieldType*) { QBX_NOT_BUILT("QbxArray_create"); }
void myweakref_clear(MyWeakReference*) { QBX_NOT_BUILT("myweakref_clear"); }
MyObject* fieldToObject(Field*) { QBX_NOT_BUILT("fieldToObject"); }
MyObject** fieldToObjectP(Field*) { QBX_NOT_BUILT("fieldToObjectP"); }
void* fieldToSF(Field*) { QBX_NOT_BUILT("fieldToSF"); }
Dictionary* Dictionary_create(FieldType*) { QBX_NOT_BUILT("Dictionary_create"); }
void Dictionary_clear(Dictionary*) { QBX_NOT_BUILT("Dictionary_clear"); }
// Arrays and weak references used by assignment and element references.
int qbxArray_getElement(Field*, int, Field*) { QBX_NOT_BUILT("qbxArray_getElement"); }
int qbxArray_setLength(Field*, int) { QBX_NOT_BUILT("qbxArray_setLength"); }
MyWeakReference* myweakref_new(Field*) { QBX_NOT_BUILT("myweakref_new"); }


}  // extern "C"
