// Entry points whose families are not built yet. Each stops the program with
// an internal error naming itself, so a call can never pass silently.
#include <cstdio>
#include <cstdlib>

#include "myArray.h"
#include "myAssign.h"
#include "myBlob.h"
#include "myConfig.h"
#include "myConvert.h"
#include "myDictionary.h"
#include "myDate.h"
#include "myDecimal.h"
#include "myLog.h"

#define QBX_NOT_BUILT(name) msgInternalError(__FILE__, __LINE__, "%s is not built yet", name)

extern "C" {

// Value model families used by variables and the value stack.
QbxArray* QbxArray_create(FieldType*) { QBX_NOT_BUILT("QbxArray_create"); }
void myweakref_clear(MyWeakReference*) { QBX_NOT_BUILT("myweakref_clear"); }
MyObject* fieldToObject(Field*) { QBX_NOT_BUILT("fieldToObject"); }
MyObject** fieldToObjectP(Field*) { QBX_NOT_BUILT("fieldToObjectP"); }
void* fieldToSF(Field*) { QBX_NOT_BUILT("fieldToSF"); }
int myloc_isNull(MyLocator*) { QBX_NOT_BUILT("myloc_isNull"); }
void myloc_initNull(MyLocator*) { QBX_NOT_BUILT("myloc_initNull"); }
void* myloc_getLoc(MyLocator*) { QBX_NOT_BUILT("myloc_getLoc"); }
int myloc_length(MyLocator*) { QBX_NOT_BUILT("myloc_length"); }
Dictionary* Dictionary_create(FieldType*) { QBX_NOT_BUILT("Dictionary_create"); }
void Dictionary_clear(Dictionary*) { QBX_NOT_BUILT("Dictionary_clear"); }
int field_to_int(Field*, int*) { QBX_NOT_BUILT("field_to_int"); }
int field_to_short(Field*, short*) { QBX_NOT_BUILT("field_to_short"); }
int field_to_bigint(Field*, int64_t*) { QBX_NOT_BUILT("field_to_bigint"); }
int field_to_float(Field*, float*) { QBX_NOT_BUILT("field_to_float"); }
int field_to_double(Field*, double*) { QBX_NOT_BUILT("field_to_double"); }
int field_to_decimal(Field*, dec_t*) { QBX_NOT_BUILT("field_to_decimal"); }
int field_to_boolean(Field*, char*) { QBX_NOT_BUILT("field_to_boolean"); }
int field_to_date(Field*, int*) { QBX_NOT_BUILT("field_to_date"); }
int field_to_datetime(Field*, datetime_value*) { QBX_NOT_BUILT("field_to_datetime"); }
int field_to_interval(Field*, datetime_value*) { QBX_NOT_BUILT("field_to_interval"); }
int fieldToInt(Field*) { QBX_NOT_BUILT("fieldToInt"); }
MyString* field_to_string(Field*) { QBX_NOT_BUILT("field_to_string"); }
int field_to_asc(Field*, char*, int) { QBX_NOT_BUILT("field_to_asc"); }
const char* field_to_a(Field*, char*, int) { QBX_NOT_BUILT("field_to_a"); }
int field_assign_field(Field*, Field*) { QBX_NOT_BUILT("field_assign_field"); }
int field_assign_substring(Field*, Field*) { QBX_NOT_BUILT("field_assign_substring"); }

// Number text conversions (DECIMAL literals of module constants).
int strToDecimalT(const char*, dec_t*) { QBX_NOT_BUILT("strToDecimalT"); }

}  // extern "C"
