// Runtime wrapper layer (QBX_RVX_ family): the flat C functions through which
// the web-services library reaches the virtual machine's values.
//
// Design. Every function is a thin adapter over one function or one field of
// the base runtime (values, locators, dictionaries, messages, function
// records), so that the handle classes of src/interface never read the
// runtime's structure layouts themselves. Formatters take the caller's whole
// buffer size and give at most size - 1 characters and a NUL (the runtime's
// formatters already keep that byte, so the size passes through unchanged);
// they return the text length or the runtime's negative error. Parsers return
// 0 or a negative error and write the value into the storage given. "Storage"
// is a variable's data pointer, the first word of a Field.
#pragma once

#include <stdint.h>

#include "myArray.h"
#include "myBlob.h"
#include "myDatetime.h"
#include "myDecimal.h"
#include "myDictionary.h"
#include "myField.h"
#include "myNumConv.h"
#include "myPCode.h"
#include "myString.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Number format records handed to the formatters: {style, width, digits, alignment}.
typedef AscFormat QbxNumFormat;
QBX_API const QbxNumFormat* QBX_RVX_NumFormat_getFormatG(void);                      // {'g', 20, 16, 0}
QBX_API const QbxNumFormat* QBX_RVX_NumFormat_getFormatFixedPointDecimal(void);      // {'F', 0, 2, 0}
QBX_API const QbxNumFormat* QBX_RVX_NumFormat_getFormatFloatingPointDecimal(void);   // {'F', 0, 16, 0}

// Text formatters.
QBX_API int QBX_RVX_strCvBoolean(char* buffer, int size, char value, const QbxNumFormat* format);
QBX_API int QBX_RVX_strCvTinyint(char* buffer, int size, signed char value, const QbxNumFormat* format);
QBX_API int QBX_RVX_strCvShort(char* buffer, int size, short value, const QbxNumFormat* format);
QBX_API int QBX_RVX_strCvInt(char* buffer, int size, int value, const QbxNumFormat* format);
QBX_API int QBX_RVX_strCvBigint(char* buffer, int size, int64_t value, const QbxNumFormat* format);
QBX_API int QBX_RVX_strCvFlt(char* buffer, int size, float value, const QbxNumFormat* format);
QBX_API int QBX_RVX_strCvDbl(char* buffer, int size, double value, const QbxNumFormat* format);
QBX_API int QBX_RVX_strCvDecimal(char* buffer, int size, const dec_t* value, int qualifier,
                                 const QbxNumFormat* format);
QBX_API int QBX_RVX_strCvMoney(char* buffer, int size, const dec_t* value, int qualifier, const QbxNumFormat* format);
QBX_API int QBX_RVX_strCvDateF(char* buffer, int size, int32_t day, const char* pattern);
QBX_API int QBX_RVX_strCvDatetime(char* buffer, int size, const datetime_value* value);
QBX_API int QBX_RVX_strCvInterval(char* buffer, int size, const datetime_value* value);

// Text parsers.
QBX_API int QBX_RVX_strToBoolean(const char* text, char* storage);
QBX_API int QBX_RVX_strToTinyint(const char* text, signed char* storage);
QBX_API int QBX_RVX_strToShort(const char* text, short* storage);
QBX_API int QBX_RVX_strToInt(const char* text, int* storage);
QBX_API int QBX_RVX_strToBigint(const char* text, int64_t* storage);
QBX_API int QBX_RVX_strToFloat(const char* text, float* storage);
QBX_API int QBX_RVX_strToDouble(const char* text, double* storage);
QBX_API int QBX_RVX_strToDecimal(const char* text, dec_t* storage);
QBX_API int QBX_RVX_strToDate(const char* text, int32_t* day, const char* pattern, char century);
QBX_API int QBX_RVX_strToDatetime(const char* text, datetime_value* value, char century);
QBX_API int QBX_RVX_strToInterval(const char* text, datetime_value* value);

// Variables.
QBX_API Field* QBX_RVX_Field_create(void);
QBX_API void QBX_RVX_Field_delete(Field* f);
QBX_API Field* QBX_RVX_DField_create(FieldType* type);
QBX_API void QBX_RVX_DField_delete(Field* f);
QBX_API Field* QBX_RVX_DField_createSimple(int code, int qualifier);
QBX_API void QBX_RVX_Field_initNull(Field* f);
QBX_API int QBX_RVX_Field_isNull(Field* f);
QBX_API int QBX_RVX_Field_assignStr(Field* f, const char* text);
QBX_API int QBX_RVX_Field_assignEmptyString(Field* f);
QBX_API int QBX_RVX_Field_assign(Field* target, Field* source);
QBX_API MyString* QBX_RVX_Field_to_string(Field* f);
QBX_API void QBX_RVX_Field_doMember(Field* record, int index, Field* out);
QBX_API int QBX_RVX_Field_doSubArr(Field* array, int index, Field* out);
QBX_API FieldType* QBX_RVX_Field_getFieldType(Field* f);
QBX_API QbxFunction* QBX_RVX_Field_getFunction(Field* f);
QBX_API int QBX_RVX_Field_assignObject(Field* f, MyObject* object);
QBX_API MyObject* QBX_RVX_Field_getObject(Field* f, const char* className);

// Storage access: the variable's storage, typed; the type is not checked.
QBX_API short* QBX_RVX_Field_getValueAsShort(Field* f);
QBX_API int* QBX_RVX_Field_getValueAsInt(Field* f);
QBX_API float* QBX_RVX_Field_getValueAsFloat(Field* f);
QBX_API double* QBX_RVX_Field_getValueAsDouble(Field* f);
QBX_API int64_t* QBX_RVX_Field_getValueAsBigint(Field* f);
QBX_API char* QBX_RVX_Field_getValueAsBoolean(Field* f);
QBX_API signed char* QBX_RVX_Field_getValueAsTinyint(Field* f);
QBX_API int32_t* QBX_RVX_Field_getValueAsDate(Field* f);
QBX_API dec_t* QBX_RVX_Field_getValueAsDecimal(Field* f);
QBX_API datetime_value* QBX_RVX_Field_getValueAsDatetime(Field* f);
QBX_API datetime_value* QBX_RVX_Field_getValueAsInterval(Field* f);
QBX_API MyLocator** QBX_RVX_Field_getValueAsLocator(Field* f);
QBX_API MyString* QBX_RVX_Field_getValueAsString(Field* f);
QBX_API MyObject* QBX_RVX_Field_getValueAsObject(Field* f);
QBX_API Dictionary* QBX_RVX_Field_getValueAsDictionary(Field* f);

// Units and signs. Fractions are in millionths of a second.
QBX_API int QBX_RVX_Field_setIntervalUnits(Field* f, int year, int month, int day, int hour, int minute, int second,
                                           int fraction);
QBX_API int QBX_RVX_Field_setDatetimeUnits(Field* f, int year, int month, int day, int hour, int minute, int second,
                                           int fraction);
QBX_API void QBX_RVX_Field_getIntervalUnits(Field* f, int* year, int* month, int* day, int* hour, int* minute,
                                            int* second, int* fraction);
QBX_API void QBX_RVX_Field_getDatetimeUnits(Field* f, int* year, int* month, int* day, int* hour, int* minute,
                                            int* second, int* fraction);
QBX_API int QBX_RVX_Interval_setUnits(datetime_value* value, int year, int month, int day, int hour, int minute,
                                      int second, int fraction);
QBX_API void QBX_RVX_datetime_getUnits(const datetime_value* value, int* year, int* month, int* day, int* hour,
                                       int* minute, int* second, int* fraction);
QBX_API void QBX_RVX_date_getUnits(const int32_t* day, int* year, int* month, int* dayOfMonth);
QBX_API int QBX_RVX_Field_getSign(Field* f, int* sign);
QBX_API int QBX_RVX_Field_setSign(Field* f, int sign);
QBX_API int QBX_RVX_datetimeAdd(const datetime_value* dt, const datetime_value* iv, datetime_value* result);
QBX_API int QBX_RVX_datetimeSubInterval(const datetime_value* dt, const datetime_value* iv, datetime_value* result);
QBX_API int QBX_RVX_intervalAdd(const datetime_value* a, const datetime_value* b, datetime_value* result);
QBX_API int QBX_RVX_intervalSub(const datetime_value* a, const datetime_value* b, datetime_value* result);
QBX_API int QBX_RVX_datetimeCurrent(char* buffer, int size);

// Arrays and dictionaries.
QBX_API int QBX_RVX_Field_getArrayLength(Field* array);
QBX_API int QBX_RVX_Field_setArrayLength(Field* array, int length);
QBX_API int QBX_RVX_Field_isArrayElementInstantiated(Field* array, int index);
QBX_API int QBX_RVX_Field_DictionaryGetLength(Dictionary* d);
QBX_API void QBX_RVX_Field_DictionaryClear(Dictionary* d);
QBX_API void QBX_RVX_Field_DictionarySubscript(Dictionary* d, const char* key, FieldType* elementType);
QBX_API int QBX_RVX_Field_DictionaryContains(Dictionary* d, const char* key);

// Locators (each takes the address of a locator slot).
QBX_API int QBX_RVX_Locator_readBuffer(MyLocator** slot, char* buffer, int size);
QBX_API int QBX_RVX_Locator_getLength(MyLocator** slot);
QBX_API int QBX_RVX_Locator_assignStr(MyLocator** slot, const char* text);
QBX_API int QBX_RVX_Locator_isAllocated(MyLocator** slot);
QBX_API int QBX_RVX_Locator_toStr(MyLocator** slot, char* buffer, int size);

// Functions, messages, events.
QBX_API LocalVarType* QBX_RVX_Function_getLocalVarTypes(QbxFunction* function);
QBX_API int QBX_RVX_Function_getLocalVarCount(QbxFunction* function);
QBX_API int QBX_RVX_Function_getLocalVarSize(QbxFunction* function);
QBX_API int QBX_RVX_msgInit(const char* messageFile);
QBX_API void QBX_RVX_mymsg_print(int number, const char* text);
QBX_API void QBX_RVX_consumeAsyncEvents(void);

QBX_EXTERN_C_END
