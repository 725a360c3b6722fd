// Runtime wrapper layer (QBX_RVX_ family): each function forwards to one
// function or field of the base runtime; see RuntimeWrapper.h for the rules.
#include "RuntimeWrapper.h"

#include <cstdlib>
#include <cstring>

#include "myAssign.h"
#include "myConv.h"
#include "myDate.h"
#include "myDatetimeClock.h"
#include "myDatetimeText.h"
#include "myHash.h"
#include "myLog.h"
#include "myMsg.h"
#include "myStringBuffer.h"

namespace {

// The formats have static storage and the getters below hand out their addresses, so callers must
// neither free nor change them.
const QbxNumFormat kFormatG = {'g', 20, 16, 0};
const QbxNumFormat kFormatFixedPointDecimal = {'F', 0, 2, 0};
const QbxNumFormat kFormatFloatingPointDecimal = {'F', 0, 16, 0};

inline int codeOf(const Field* f) { return static_cast<int>(f->type->ftType); }

template <class T>
inline T* storage(Field* f) {
  // An unchecked cast: the caller must already know from the type code what the variable holds.
  // For strings, objects and locators T is itself a pointer type, since the variable's storage is
  // a slot holding a pointer.
  return static_cast<T*>(f->data);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------
// Number formats and text formatters

const QbxNumFormat* QBX_RVX_NumFormat_getFormatG(void) { return &kFormatG; }
const QbxNumFormat* QBX_RVX_NumFormat_getFormatFixedPointDecimal(void) { return &kFormatFixedPointDecimal; }
const QbxNumFormat* QBX_RVX_NumFormat_getFormatFloatingPointDecimal(void) { return &kFormatFloatingPointDecimal; }

int QBX_RVX_strCvBoolean(char* buffer, int size, char value, const QbxNumFormat* format) {
  // The cast keeps a char with its high bit set from reaching booleanToAsc as a negative number on
  // platforms where char is signed.
  return booleanToAsc(buffer, size, static_cast<unsigned char>(value), format);
}

int QBX_RVX_strCvTinyint(char* buffer, int size, signed char value, const QbxNumFormat* format) {
  return tinyintToAsc(buffer, size, value, format);
}

int QBX_RVX_strCvShort(char* buffer, int size, short value, const QbxNumFormat* format) {
  return shortToAsc(buffer, size, value, format);
}

int QBX_RVX_strCvInt(char* buffer, int size, int value, const QbxNumFormat* format) {
  return intToAsc(buffer, size, value, format);
}

int QBX_RVX_strCvBigint(char* buffer, int size, int64_t value, const QbxNumFormat* format) {
  // bigintToAsc takes the value as an unsigned low half and a signed high half. 5000000000 is
  // passed as low 705032704 and high 1, and -1 as low 4294967295 and high -1. Shifting the
  // unsigned copy avoids a right shift of a negative number.
  uint64_t u = static_cast<uint64_t>(value);
  return bigintToAsc(buffer, size, static_cast<uint32_t>(u), static_cast<int32_t>(u >> 32), format);
}

int QBX_RVX_strCvFlt(char* buffer, int size, float value, const QbxNumFormat* format) {
  return floatToAsc(buffer, size, value, format);
}

int QBX_RVX_strCvDbl(char* buffer, int size, double value, const QbxNumFormat* format) {
  return doubleToAsc(buffer, size, value, format);
}

int QBX_RVX_strCvDecimal(char* buffer, int size, const dec_t* value, int qualifier, const QbxNumFormat* format) {
  return decimalToAsc(buffer, size, value, qualifier, format);
}

int QBX_RVX_strCvMoney(char* buffer, int size, const dec_t* value, int qualifier, const QbxNumFormat* format) {
  return moneyToAsc(buffer, size, value, qualifier, format);
}

int QBX_RVX_strCvDateF(char* buffer, int size, int32_t day, const char* pattern) {
  return dateToStringF(buffer, size, day, pattern);
}

int QBX_RVX_strCvDatetime(char* buffer, int size, const datetime_value* value) {
  // The base formatter takes the value first and the buffer after it, the reverse of this family's
  // order; the same holds for intervalToAsc below.
  return datetimeToAsc(value, buffer, size);
}

int QBX_RVX_strCvInterval(char* buffer, int size, const datetime_value* value) {
  return intervalToAsc(value, buffer, size);
}

// ---------------------------------------------------------------------------
// Text parsers

int QBX_RVX_strToBoolean(const char* text, char* storage) { return strToBoolean(text, storage); }
int QBX_RVX_strToTinyint(const char* text, signed char* storage) { return strToTinyint(text, storage); }
int QBX_RVX_strToShort(const char* text, short* storage) { return strToShort(text, storage); }
int QBX_RVX_strToInt(const char* text, int* storage) { return strToInt(text, storage); }
int QBX_RVX_strToBigint(const char* text, int64_t* storage) { return strToBigint(text, storage); }
int QBX_RVX_strToFloat(const char* text, float* storage) { return strToFloat(text, storage); }
int QBX_RVX_strToDouble(const char* text, double* storage) { return strToDouble(text, storage); }
int QBX_RVX_strToDecimal(const char* text, dec_t* storage) { return strToDecimal(text, storage); }

// The pattern and the century rule come from the caller, and the status of the base parser is
// passed on unchanged, as in the other parsers here.
int QBX_RVX_strToDate(const char* text, int32_t* day, const char* pattern, char century) {
  return strToDate(text, day, pattern, century);
}

int QBX_RVX_strToDatetime(const char* text, datetime_value* value, char century) {
  return datetimeCvAsc(text, value, century);
}

int QBX_RVX_strToInterval(const char* text, datetime_value* value) { return intervalCvAsc(text, value); }

// ---------------------------------------------------------------------------
// Variables

Field* QBX_RVX_Field_create(void) { return static_cast<Field*>(myMalloc(sizeof(Field))); }

// Frees the Field record and nothing it points to. It pairs with QBX_RVX_Field_create; a variable
// made by one of the DField functions owns storage as well and must go to QBX_RVX_DField_delete.
void QBX_RVX_Field_delete(Field* f) { myFree(f); }

Field* QBX_RVX_DField_create(FieldType* type) { return dfield_create(type); }

void QBX_RVX_DField_delete(Field* f) { dfield_free(f); }

// The descriptor is built on this call's own stack: dfield_create copies it
// into the heap variable (none of these codes is a container that would keep
// a pointer to it), so no work record outlives the call or is shared by two.
Field* QBX_RVX_DField_createSimple(int code, int qualifier) {
  // Zeroed so that members a case does not set, such as the class pointer of an object type, are
  // null rather than stack garbage.
  FieldType t{};
  switch (code) {
    // Types without a length or qualifier use the shared FT_ descriptors and return at once. The
    // cases that break instead fill in t and go on to the common creation below.
    case T_String: return dfield_create(&FT_String);
    case T_Unused: case T_Char: case T_sChar:
    case T_Varchar:
      // The qualifier is the declared length in characters; the storage
      // is sized as the program loader sizes a declared CHAR/VARCHAR.
      t.ftSize = fieldtypeCharSize(qualifier);
      // A length that fieldtypeCharSize refuses ends here, before anything is allocated. T_Unused
      // and T_sChar share this path and come out as plain CHAR variables.
      if (t.ftSize < 0) return nullptr;
      t.ftType = code == T_Varchar ? T_Varchar : T_Char;
      break;
    case T_Datetime:
    case T_Interval:
      t.ftType = static_cast<uint32_t>(code);
      t.ftSize = 24;
      // Zero stands for "no qualifier given" and is replaced by the default for DATETIME alone. An
      // INTERVAL keeps the qualifier as passed, so its caller has to supply a real one.
      t.ftDim = (code == T_Datetime && qualifier == 0) ? DTQ_DEFAULT : qualifier;
      break;
    case T_Byte: case T_Text:
      t.ftType = static_cast<uint32_t>(code);
      t.ftSize = fieldtypeCodeSize(code);
      break;
    case T_short: return dfield_create(&FT_short);
    case T_int: return dfield_create(&FT_int);
    case T_Date: return dfield_create(&FT_Date);
    case T_float: return dfield_create(&FT_float);
    case T_double: return dfield_create(&FT_double);
    case T_decimal: case T_money:
      t.ftType = static_cast<uint32_t>(code);
      t.ftSize = 22;
      // Here too a zero qualifier selects a default, while other values are stored as they are.
      // DECIMAL and MONEY differ only in the type code.
      t.ftDim = qualifier == 0 ? 0x10FF : qualifier;
      break;
    // Structures and dynamic arrays are not built here: all three codes give an object reference.
    // Its descriptor names no class, so QBX_RVX_Field_getObject answers null for it.
    case T_Struct: case T_DArray: case T_ObjectP:
      t.ftType = T_ObjectP;
      t.ftSize = fieldtypeCodeSize(T_ObjectP);
      break;
    case T_boolean: return dfield_create(&FT_boolean);
    case T_tinyint: return dfield_create(&FT_tinyint);
    case T_bigint: return dfield_create(&FT_bigint);
    default: return nullptr;
  }
  // Taken from the final type code, not from the code argument, because the switch above may have
  // replaced one by the other, for instance T_Struct by T_ObjectP.
  t.ftAlign = fieldtypeCodeAlign(static_cast<int>(t.ftType));
  Field* f = dfield_create(&t);
  // The descriptor alone is not enough for these types. The datetime functions read the qualifier
  // from the value itself, and TEXT and BYTE variables need a locator placed in memory before
  // content can be stored.
  switch (t.ftType) {
    case T_Datetime: case T_Interval:
      storage<datetime_value>(f)->qualifier = static_cast<uint16_t>(t.ftDim);
      break;
    case T_Byte: myloc_locateInMemory(storage<MyLocator*>(f), 1); break;
    case T_Text: myloc_locateInMemory(storage<MyLocator*>(f), 0); break;
    default: break;
  }
  return f;
}

void QBX_RVX_Field_initNull(Field* f) { field_init_null(f); }

int QBX_RVX_Field_isNull(Field* f) { return field_is_null(f); }

int QBX_RVX_Field_assignStr(Field* f, const char* text) { return field_assign_str(f, text); }

int QBX_RVX_Field_assignEmptyString(Field* f) {
  // A temporary STRING variable is set up around the shared blank string and assigned like any
  // other source, which leaves the conversion to the target's type to field_assign_field. The
  // record lives on the stack and is not freed.
  MyString* blank = mystr_getBlank();
  Field empty{&blank, &FT_String};
  return field_assign_field(f, &empty);
}

int QBX_RVX_Field_assign(Field* target, Field* source) { return field_assign_field(target, source); }

MyString* QBX_RVX_Field_to_string(Field* f) { return field_to_string(f); }

void QBX_RVX_Field_doMember(Field* record, int index, Field* out) { field_get_member(record, index, out); }

int QBX_RVX_Field_doSubArr(Field* array, int index, Field* out) { return qbxArray_getElement(array, index, out); }

FieldType* QBX_RVX_Field_getFieldType(Field* f) { return f->type; }

QbxFunction* QBX_RVX_Field_getFunction(Field* f) {
  // The type code is tested before the storage is read, since the storage of another type does not
  // hold a function pointer. FunctionInterface::ConvertFromField is described as giving Null for
  // such values.
  return codeOf(f) == T_Function ? *storage<QbxFunction*>(f) : nullptr;
}

// Objects of the same class share the type descriptor their class registered.
int QBX_RVX_Field_assignObject(Field* f, MyObject* object) {
  // Returns 0 when the object is stored and 1 when it is refused, in which case the variable keeps
  // what it had. A null object is refused as well, so this call cannot clear a variable.
  if (codeOf(f) != T_ObjectP || !object || !object->myClass) return 1;
  const MyClass* declared = f->type->ftClass;
  const MyClass* actual = object->myClass;
  if (declared != actual) {
    // Two different class records still match when their type slots hold the same descriptor. If a
    // class or a slot is missing there is nothing to compare, and the assignment is refused.
    if (!declared || !declared->typeSlot || !actual->typeSlot || *declared->typeSlot != *actual->typeSlot) return 1;
  }
  MyObject** slot = storage<MyObject*>(f);
  // Assigning the object already held succeeds without touching its reference count.
  if (*slot == object) return 0;
  myobj_assign(reinterpret_cast<void**>(slot), object);
  return 0;
}

MyObject* QBX_RVX_Field_getObject(Field* f, const char* className) {
  if (codeOf(f) != T_ObjectP || !className) return nullptr;
  const MyClass* c = f->type->ftClass;
  // The test is an exact match on the class the variable was declared with, not on the class of
  // the object it holds at the moment. A variable whose type has no class or no class name gives
  // null.
  if (!c || !c->name || std::strcmp(c->name, className) != 0) return nullptr;
  return fieldToObject(f);
}

// ---------------------------------------------------------------------------
// Storage access

short* QBX_RVX_Field_getValueAsShort(Field* f) { return storage<short>(f); }
// These accessors return the address inside the variable, so writing through it changes the
// variable directly. None of them looks at the type code or at whether the value is null.
int* QBX_RVX_Field_getValueAsInt(Field* f) { return storage<int>(f); }
float* QBX_RVX_Field_getValueAsFloat(Field* f) { return storage<float>(f); }
double* QBX_RVX_Field_getValueAsDouble(Field* f) { return storage<double>(f); }
int64_t* QBX_RVX_Field_getValueAsBigint(Field* f) { return storage<int64_t>(f); }
char* QBX_RVX_Field_getValueAsBoolean(Field* f) { return storage<char>(f); }
signed char* QBX_RVX_Field_getValueAsTinyint(Field* f) { return storage<signed char>(f); }
int32_t* QBX_RVX_Field_getValueAsDate(Field* f) { return storage<int32_t>(f); }
dec_t* QBX_RVX_Field_getValueAsDecimal(Field* f) { return storage<dec_t>(f); }
datetime_value* QBX_RVX_Field_getValueAsDatetime(Field* f) { return storage<datetime_value>(f); }
datetime_value* QBX_RVX_Field_getValueAsInterval(Field* f) { return storage<datetime_value>(f); }
// Gives the address of the slot, not the locator, because the QBX_RVX_Locator_ functions below
// take the slot and read the pointer from it.
MyLocator** QBX_RVX_Field_getValueAsLocator(Field* f) { return storage<MyLocator*>(f); }
// This and the next two return the pointer held in the slot. No reference is added, so the result
// must not be released on the strength of this call.
MyString* QBX_RVX_Field_getValueAsString(Field* f) { return *storage<MyString*>(f); }
MyObject* QBX_RVX_Field_getValueAsObject(Field* f) { return *storage<MyObject*>(f); }
Dictionary* QBX_RVX_Field_getValueAsDictionary(Field* f) { return *storage<Dictionary*>(f); }

// ---------------------------------------------------------------------------
// Units and signs

int QBX_RVX_Field_setIntervalUnits(Field* f, int year, int month, int day, int hour, int minute, int second,
                                   int fraction) {
  return intervalSetUnits(storage<datetime_value>(f), year, month, day, hour, minute, second, fraction);
}

int QBX_RVX_Field_setDatetimeUnits(Field* f, int year, int month, int day, int hour, int minute, int second,
                                   int fraction) {
  return datetimeSetUnits(storage<datetime_value>(f), year, month, day, hour, minute, second, fraction);
}

void QBX_RVX_Field_getIntervalUnits(Field* f, int* year, int* month, int* day, int* hour, int* minute, int* second,
                                    int* fraction) {
  intervalGetUnits(storage<datetime_value>(f), year, month, day, hour, minute, second, fraction);
}

void QBX_RVX_Field_getDatetimeUnits(Field* f, int* year, int* month, int* day, int* hour, int* minute, int* second,
                                    int* fraction) {
  datetimeGetUnits(storage<datetime_value>(f), year, month, day, hour, minute, second, fraction);
}

// Works on a bare value instead of a variable. The qualifier has to be set beforehand, as
// RunnerInterface does before it builds its time shift.
int QBX_RVX_Interval_setUnits(datetime_value* value, int year, int month, int day, int hour, int minute, int second,
                              int fraction) {
  return intervalSetUnits(value, year, month, day, hour, minute, second, fraction);
}

void QBX_RVX_datetime_getUnits(const datetime_value* value, int* year, int* month, int* day, int* hour, int* minute,
                               int* second, int* fraction) {
  datetimeGetUnits(value, year, month, day, hour, minute, second, fraction);
}

void QBX_RVX_date_getUnits(const int32_t* day, int* year, int* month, int* dayOfMonth) {
  // dateToMdy delivers month, day, year, while this family uses year, month, day, so the pointers
  // are reordered here. Swapping them would go unnoticed by the compiler because all three are int
  // pointers.
  dateToMdy(*day, month, dayOfMonth, year);
}

// DATETIME and INTERVAL carry the sign in their decimal value, DECIMAL and
// MONEY in the dec_t sign word: 1 positive, 0 negative.
static int16_t* signWord(Field* f) {
  // Returns the address of the sign word so that reading and writing share one list of types. Null
  // means that the type keeps no separate sign, which both callers report as -1.
  switch (codeOf(f)) {
    case T_Datetime: case T_Interval: return &storage<datetime_value>(f)->value.pos;
    case T_decimal: case T_money: return &storage<dec_t>(f)->pos;
    default: return nullptr;
  }
}

// The return value is the status and the sign goes to the out parameter, which is left unset on
// failure. A sign word other than 1 reads as -1, so the 0 written by QBX_RVX_Field_setSign(f, -1)
// comes back as -1.
int QBX_RVX_Field_getSign(Field* f, int* sign) {
  int16_t* w = signWord(f);
  if (!w) return -1;
  *sign = *w == 1 ? 1 : -1;
  return 0;
}

int QBX_RVX_Field_setSign(Field* f, int sign) {
  // Zero is not a valid sign and is rejected before the variable is looked at.
  if (sign != 1 && sign != -1) return -1;
  int16_t* w = signWord(f);
  if (!w) return -1;
  *w = sign == 1 ? 1 : 0;
  return 0;
}

// The callers in RunnerInterface set the qualifier of result beforehand and use the result only
// when the status is 0.
int QBX_RVX_datetimeAdd(const datetime_value* dt, const datetime_value* iv, datetime_value* result) {
  return datetimeAdd(dt, iv, result);
}

int QBX_RVX_datetimeSubInterval(const datetime_value* dt, const datetime_value* iv, datetime_value* result) {
  return datetimeSubIn(dt, iv, result);
}

int QBX_RVX_intervalAdd(const datetime_value* a, const datetime_value* b, datetime_value* result) {
  return intervalAdd(a, b, result);
}

int QBX_RVX_intervalSub(const datetime_value* a, const datetime_value* b, datetime_value* result) {
  return intervalSub(a, b, result);
}

int QBX_RVX_datetimeCurrent(char* buffer, int size) {
  datetime_value now{};
  // Set before the clock is read, since the qualifier tells datetimeCurrent which units to fill
  // in.
  now.qualifier = 0xE0A;  // YEAR TO SECOND
  datetimeCurrent(&now);
  return QBX_RVX_strCvDatetime(buffer, size, &now);
}

// ---------------------------------------------------------------------------
// Arrays and dictionaries

int QBX_RVX_Field_getArrayLength(Field* array) { return qbxArray_getLength(array); }
int QBX_RVX_Field_setArrayLength(Field* array, int length) { return qbxArray_setLength(array, length); }
int QBX_RVX_Field_isArrayElementInstantiated(Field* array, int index) {
  return qbxArray_elementExists(array, index);
}

int QBX_RVX_Field_DictionaryGetLength(Dictionary* d) { return Dictionary_getLength(d); }
void QBX_RVX_Field_DictionaryClear(Dictionary* d) { Dictionary_clear(d); }
void QBX_RVX_Field_DictionarySubscript(Dictionary* d, const char* key, FieldType* elementType) {
  Dictionary_subscript(d, key, elementType);
}
int QBX_RVX_Field_DictionaryContains(Dictionary* d, const char* key) {
  // A null dictionary or key counts as not contained. The hash is asked directly and not through
  // Dictionary_subscript, which would need an element type.
  return d && key && myhash_get(d->h, key) != nullptr;
}

// ---------------------------------------------------------------------------
// Locators

int QBX_RVX_Locator_readBuffer(MyLocator** slot, char* buffer, int size) { return myloc_toAsc(*slot, buffer, size); }
int QBX_RVX_Locator_getLength(MyLocator** slot) { return myloc_length(*slot); }
int QBX_RVX_Locator_assignStr(MyLocator** slot, const char* text) { return myloc_assignAsc(*slot, text); }
// Checks the slot first, so a variable without a locator answers 0 instead of being passed on to
// myloc_getLoc.
int QBX_RVX_Locator_isAllocated(MyLocator** slot) { return *slot && myloc_getLoc(*slot) != nullptr; }

// The content (TEXT as is, BYTE as hexadecimal) without a terminating NUL,
// at most size bytes; the number of bytes copied.
int QBX_RVX_Locator_toStr(MyLocator** slot, char* buffer, int size) {
  // Leaves before the text buffer is created, so a negative size can reach neither
  // StringBuffer_createN nor the memcpy length.
  if (size <= 0) return 0;
  StringBuffer* sb = StringBuffer_createN(size);
  myloc_toBuffer(*slot, sb);
  // The buffer's length may exceed size, and the surplus is dropped. A BYTE value of 3 bytes makes
  // 6 hexadecimal digits, so with size 5 the last pair is cut in half. A result equal to size can
  // mean either an exact fit or a cut.
  int n = sb->len < size ? sb->len : size;
  std::memcpy(buffer, sb->str, static_cast<size_t>(n));
  StringBuffer_free(sb);
  return n;
}

// ---------------------------------------------------------------------------
// Functions, messages, events

LocalVarType* QBX_RVX_Function_getLocalVarTypes(QbxFunction* function) {
  // A null function or one without a p-code body has no local variables: this gives null where
  // QBX_RVX_Function_getLocalVarCount gives 0, so a loop bounded by the count never touches the
  // null table.
  return function && function->functionI ? function->functionI->localVarTypes : nullptr;
}

int QBX_RVX_Function_getLocalVarCount(QbxFunction* function) {
  return function && function->functionI ? function->functionI->localC : 0;
}

int QBX_RVX_Function_getLocalVarSize(QbxFunction* function) {
  return function && function->functionI ? function->functionI->frameSize : 0;
}

int QBX_RVX_msgInit(const char* messageFile) { return mf_openExtraMessageFile(messageFile); }

void QBX_RVX_mymsg_print(int number, const char* text) { mymsg_print(number, text, nullptr, nullptr); }

// Events of the front end are read by the virtual machine's own loop.
void QBX_RVX_consumeAsyncEvents(void) {}

}  // extern "C"
