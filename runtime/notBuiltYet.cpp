// Entry points whose families are not built yet. Each stops the program with
// an internal error naming itself, so a call can never pass silently.
#include <cstdio>
#include <cstdlib>

#include "myArray.h"
#include "myAssign.h"
#include "myBlob.h"
#include "myConv.h"
#include "myNumConv.h"
#include "myDatetime.h"
#include "myDictionary.h"
#include "myDate.h"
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
int qbxArray_getElement(Field*, int, Field*) { QBX_NOT_BUILT("qbxArray_getElement"); }
int qbxArray_setLength(Field*, int) { QBX_NOT_BUILT("qbxArray_setLength"); }
MyWeakReference* myweakref_new(Field*) { QBX_NOT_BUILT("myweakref_new"); }
void myloc_assignLoc(MyLocator**, MyLocator*) { QBX_NOT_BUILT("myloc_assignLoc"); }
void myloc_assignAsc(MyLocator*, const char*) { QBX_NOT_BUILT("myloc_assignAsc"); }
// Java arrays (Java bridge).
int JavaAarray_getElement(Field*, int) { QBX_NOT_BUILT("JavaAarray_getElement"); }
int JavaAarray_aload(Field*, int, Field*) { QBX_NOT_BUILT("JavaAarray_aload"); }
// DATETIME text and clock.
int datetimeCvAsc(const char*, datetime_value*, int) { QBX_NOT_BUILT("datetimeCvAsc"); }
int intervalCvAsc(const char*, datetime_value*) { QBX_NOT_BUILT("intervalCvAsc"); }
int datetimeCurrent(datetime_value*) { QBX_NOT_BUILT("datetimeCurrent"); }
int datetimeToAsc(const datetime_value*, char*, int) { QBX_NOT_BUILT("datetimeToAsc"); }
int intervalToAsc(const datetime_value*, char*, int) { QBX_NOT_BUILT("intervalToAsc"); }
int tinyintToAsc(char*, int, signed char, const AscFormat*) { QBX_NOT_BUILT("tinyintToAsc"); }
int shortToAsc(char*, int, short, const AscFormat*) { QBX_NOT_BUILT("shortToAsc"); }
int intToAsc(char*, int, int, const AscFormat*) { QBX_NOT_BUILT("intToAsc"); }
int bigintToAsc(char*, int, uint32_t, int32_t, const AscFormat*) { QBX_NOT_BUILT("bigintToAsc"); }
int booleanToAsc(char*, int, unsigned char, const AscFormat*) { QBX_NOT_BUILT("booleanToAsc"); }
int decimalToAsc(char*, int, const dec_t*, int, const AscFormat*) { QBX_NOT_BUILT("decimalToAsc"); }
int moneyToAsc(char*, int, const dec_t*, int, const AscFormat*) { QBX_NOT_BUILT("moneyToAsc"); }
int floatToAsc(char*, int, float, const AscFormat*) { QBX_NOT_BUILT("floatToAsc"); }
int doubleToAsc(char*, int, double, const AscFormat*) { QBX_NOT_BUILT("doubleToAsc"); }
// Conversions and number texts.
int field_to_tinyint(Field*, signed char*) { QBX_NOT_BUILT("field_to_tinyint"); }
int field_to_money(Field*, dec_t*) { QBX_NOT_BUILT("field_to_money"); }
short fieldToShort(Field*) { QBX_NOT_BUILT("fieldToShort"); }
int field_is_true(Field*) { QBX_NOT_BUILT("field_is_true"); }
int field_to_asc_x(Field*, char*, int) { QBX_NOT_BUILT("field_to_asc_x"); }
int field_format_len(Field*) { QBX_NOT_BUILT("field_format_len"); }
int strToBoolean(const char*, char*) { QBX_NOT_BUILT("strToBoolean"); }
int strToTinyint(const char*, signed char*) { QBX_NOT_BUILT("strToTinyint"); }
int strToShort(const char*, short*) { QBX_NOT_BUILT("strToShort"); }
int strToInt(const char*, int*) { QBX_NOT_BUILT("strToInt"); }
int strToBigint(const char*, int64_t*) { QBX_NOT_BUILT("strToBigint"); }
int strToDouble(const char*, double*) { QBX_NOT_BUILT("strToDouble"); }
int strToFloat(const char*, float*) { QBX_NOT_BUILT("strToFloat"); }
int strToDecimal(const char*, dec_t*) { QBX_NOT_BUILT("strToDecimal"); }
int strToMoney(const char*, dec_t*) { QBX_NOT_BUILT("strToMoney"); }

}  // extern "C"
