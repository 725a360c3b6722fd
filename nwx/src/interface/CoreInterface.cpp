// Value handles: creation, views, NULLs, the fixed text forms, stack transfer,
// dynamic arrays, dictionaries, units, blobs, objects and comparisons.
#include "CoreInterface.h"

#include <cstdio>
#include <cstring>

#include "myLog.h"
#include "myOperators.h"
#include "myStack.h"
#include "myUsing.h"

namespace webservice {

namespace {

// Switches the numeric localization off for a conversion and puts back what
// it found on every path, so nested conversions leave the program's setting.
class PlainNumbers {
 public:
  // saved_ records which format was in force. A nested object finds the plain one and puts plain
  // back, so the outer conversion stays plain until its own object ends.
  PlainNumbers() : saved_(myNumConv_current) { setNumericLocalization(0); }
  ~PlainNumbers() { setNumericLocalization(saved_ == &myNumConv_plain ? 0 : 1); }
  PlainNumbers(const PlainNumbers&) = delete;
  PlainNumbers& operator=(const PlainNumbers&) = delete;

 private:
  const NumericFormat* saved_;
};

// Programming errors of the callers (never reached from document values,
// which the deserializers check first) stop the program.
#define CORE_ASSERT(cond, text, method)                                                                   \
  ((cond) ? (void)0                                                                                         \
          : msgInternalError(__FILE__, __LINE__, "webservice::FieldInterface::%s: assertion %s failed", method, \
                             text))

// Used for writing and for reading, so a DATE text from toString() can be read back by
// assignString().
const char kDatePattern[] = "YYYY-MM-DD";

// Class of the errors that stop the program unless its error handling says
// otherwise (the virtual machine's VM_EXC_FATAL).
constexpr int kFatalErrorClass = 32;

// Integer digits a DECIMAL or MONEY of that qualifier may hold; -1 for any.
int allowedIntegerDigits(int qualifier) {
  // The qualifier packs the total digits in its high byte and the fraction digits in its low byte,
  // where 0xff means a floating point. So 0x0802 allows 8 - 2 = 6 integer digits, 0x10ff gives -1,
  // and a qualifier of 0 allows 14.
  if (qualifier == 0) return 14;
  if ((qualifier & 0xff) == 0xff) return -1;
  return ((qualifier >> 8) & 0xff) - (qualifier & 0xff);
}

// Integer digits of a value: two per base-100 digit before the point, less
// one when the leading digit is a single decimal digit.
int integerDigits(const dec_t* d) {
  // For 12345.6 the base-100 digits are 1, 23, 45, 60 with exp 3: 2 * 3 less 1 for the single
  // leading digit gives 5. Zero and pure fractions have no integer digits.
  if (d->ndgts <= 0 || d->exp <= 0) return 0;
  return 2 * d->exp - (d->dgts[0] < 10 ? 1 : 0);
}

}  // namespace

// Null stands for "no handle" and is never given a field. The other statics below get their
// DECIMAL values in CreateGlobalFields() and must not be compared with before that.
FieldInterface FieldInterface::Null;
FieldInterface FieldInterface::minus128;
FieldInterface FieldInterface::plus127;
FieldInterface FieldInterface::plus255;
FieldInterface FieldInterface::minus32768;
FieldInterface FieldInterface::plus32767;
FieldInterface FieldInterface::plus65535;
FieldInterface FieldInterface::minus2147483648;
FieldInterface FieldInterface::plus2147483647;
FieldInterface FieldInterface::plus4294967295;
FieldInterface FieldInterface::minus9223372036854775808;
FieldInterface FieldInterface::plus9223372036854775807;
FieldInterface FieldInterface::plus18446744073709551615;
FieldInterface FieldInterface::zero;

// ---------------------------------------------------------------------------
// Creation and lifetime

// The text stays with this handle object; a copied handle starts without one.
FieldInterface& FieldInterface::operator=(const FieldInterface& o) {
  // Both handles now name the same field with the same owner flag, and nothing counts them. Call
  // destroy() on one of them only; the other must not be used afterwards.
  field_ = o.field_;
  owner_ = o.owner_;
  return *this;
}

// Frees the cached text but not the field, which only destroy() gives back. This is what lets
// handles be returned by value and dropped as temporaries.
FieldInterface::~FieldInterface() {
  if (text_) s_free(&text_);
}

FieldInterface FieldInterface::ConvertFromField(Field* field, bool nullAsNullHandle) {
  // Without the flag a NULL value still gets a handle on its field, so the caller can ask its type
  // or assign to it.
  if (nullAsNullHandle && QBX_RVX_Field_isNull(field)) return Null;
  return FieldInterface(field, false);
}

FieldInterface FieldInterface::PublishFromField(Field* field) {
  // Only a NULL SMALLINT becomes the Null handle here; a NULL of another type keeps its field.
  if (QBX_RVX_Field_getFieldType(field)->ftType == T_short && QBX_RVX_Field_isNull(field)) return Null;
  return FieldInterface(field, false);
}

FieldInterface FieldInterface::CreateField(const FieldTypeInterface& type) {
  // The owner flag is true because the field is created here, so destroy() will use
  // QBX_RVX_DField_delete.
  return FieldInterface(QBX_RVX_DField_create(type.getFieldType()), true);
}

FieldInterface FieldInterface::createField(FieldTypeInterface::TypeInterface type, int qualifier) {
  Field* f = QBX_RVX_DField_createSimple(FieldTypeInterface::toRunnerType(type), qualifier);
  // A failed creation gives the Null handle, so callers can test getField().
  return f ? FieldInterface(f, true) : Null;
}

FieldInterface FieldInterface::pop() {
  Field* f = nullptr;
  qbx_popFieldP(&f);
  return FieldInterface(f, false);
}

void FieldInterface::destroy() {
  if (!field_) return;
  // The flag picks the delete function that matches how the field was made: QBX_RVX_DField_delete
  // for the ones created here with their value, QBX_RVX_Field_delete for views.
  if (owner_)
    QBX_RVX_DField_delete(field_);
  else
    QBX_RVX_Field_delete(field_);
  // A second destroy() on this handle then returns at once. Copies of the handle are not reset.
  field_ = nullptr;
  owner_ = false;
  if (text_) s_free(&text_);
}

// A value that is no RECORD raises -1260 in the runtime; when the program's
// error handling goes on, there is no member: the Null handle.
FieldInterface FieldInterface::createRecordMember(int i) const {
  // The member is looked up in a local Field first, so a failed access allocates no view. On
  // success the view is a separate Field that the caller must destroy().
  Field member;
  if (!recordMemberIn(i, member).getField()) return Null;
  Field* view = QBX_RVX_Field_create();
  *view = member;
  return FieldInterface(view, false);
}

FieldInterface FieldInterface::recordMemberIn(int i, Field& storage) const {
  // Cleared first, so that a type still null after the call shows that no member was found.
  storage = Field{nullptr, nullptr};
  QBX_RVX_Field_doMember(field_, i, &storage);
  if (!storage.type) return Null;
  // The handle points at the caller's storage, which must outlive it. No Field is created, so
  // there is none to destroy().
  return FieldInterface(&storage, false);
}

// An index outside the array raises the virtual machine's array index error,
// as the interpreter does for a subscript; when the program's error handling
// goes on, the view is on element 0. An array that cannot grow that far gives
// no element at all: the Null handle.
FieldInterface FieldInterface::createArrayElement(int i) const {
  // Works as createRecordMember() does: look up locally, then copy into a Field of its own for the
  // caller to destroy().
  Field element;
  if (!arrayElementIn(i, element).getField()) return Null;
  Field* view = QBX_RVX_Field_create();
  *view = element;
  return FieldInterface(view, false);
}

FieldInterface FieldInterface::arrayElementIn(int i, Field& storage) const {
  storage = Field{nullptr, nullptr};
  int status = QBX_RVX_Field_doSubArr(field_, i, &storage);
  if (status != 0) {
    // vm_exception may be null, and then the error goes through msgError. Either call can return,
    // so the type test below still decides what the caller gets.
    if (vm_exception)
      vm_exception(kFatalErrorClass, status);
    else
      msgError(status);
  }
  if (!storage.type) return Null;
  return FieldInterface(&storage, false);
}

FieldTypeInterface FieldInterface::getTypeInterface() const {
  return field_ ? FieldTypeInterface(QBX_RVX_Field_getFieldType(field_)) : FieldTypeInterface::Null;
}

// ---------------------------------------------------------------------------
// NULL and assignment

bool FieldInterface::isNull() const { return QBX_RVX_Field_isNull(field_) != 0; }

void FieldInterface::setNull() { QBX_RVX_Field_initNull(field_); }

void FieldInterface::setEmpty() { QBX_RVX_Field_assignEmptyString(field_); }

bool FieldInterface::assign(FieldInterface source) {
  // The assignment may convert between numbers and text, and must do so without the program's
  // numeric localization.
  PlainNumbers plain;
  return QBX_RVX_Field_assign(field_, source.field_) == 0;
}

bool FieldInterface::popStack() { return assign(pop()); }

// ---------------------------------------------------------------------------
// Text

const char* FieldInterface::getString() const {
  PlainNumbers plain;
  MyString* s = nullptr;
  s_ass(&s, QBX_RVX_Field_to_string(field_));
  // A CHAR value is padded with blanks to its declared length, and the text is given without them.
  if (code() == T_Char) {
    MyString* trimmed = nullptr;
    s_ass(&trimmed, mystr_trimRight(s));
    s_free(&s);
    s = trimmed;
  }
  // The new text is complete before the old one goes. A pointer returned earlier by this handle
  // ends here; it also ends with destroy() or with the handle itself, so keep a copy if it is
  // needed longer.
  if (text_) s_free(&text_);
  text_ = s;  // the reference taken above
  return text_ ? text_->chars : "";
}

bool FieldInterface::toString(char* buffer, int size) const {
  if (!buffer || size <= 0) return false;
  PlainNumbers plain;
  const FieldType* type = QBX_RVX_Field_getFieldType(field_);
  // The general format is shared by the integer, floating and boolean cases, which leave their
  // result in rc for the test at the end. The other cases return on their own, except DATE, which
  // uses its pattern.
  const QbxNumFormat* g = QBX_RVX_NumFormat_getFormatG();
  int rc;
  switch (type->ftType) {
    case T_Datetime:
      return QBX_RVX_strCvDatetime(buffer, size, QBX_RVX_Field_getValueAsDatetime(field_)) >= 0;
    case T_Interval:
      rc = QBX_RVX_strCvInterval(buffer, size, QBX_RVX_Field_getValueAsInterval(field_));
      if (rc < 0) return false;
      // Drops a leading blank. The length taken before the move is one more than what remains, so
      // the final zero moves too: for " 5", two bytes are moved, '5' and the zero.
      if (buffer[0] == ' ') std::memmove(buffer, buffer + 1, std::strlen(buffer));
      return true;
    case T_Byte:
      QBX_RVX_Locator_toStr(QBX_RVX_Field_getValueAsLocator(field_), buffer, size);
      return true;
    case T_Text:
      return QBX_RVX_Locator_readBuffer(QBX_RVX_Field_getValueAsLocator(field_), buffer, size) > 0;
    case T_short: rc = QBX_RVX_strCvShort(buffer, size, *QBX_RVX_Field_getValueAsShort(field_), g); break;
    case T_int: rc = QBX_RVX_strCvInt(buffer, size, *QBX_RVX_Field_getValueAsInt(field_), g); break;
    case T_float: rc = QBX_RVX_strCvFlt(buffer, size, *QBX_RVX_Field_getValueAsFloat(field_), g); break;
    case T_double: rc = QBX_RVX_strCvDbl(buffer, size, *QBX_RVX_Field_getValueAsDouble(field_), g); break;
    case T_boolean: rc = QBX_RVX_strCvBoolean(buffer, size, *QBX_RVX_Field_getValueAsBoolean(field_), g); break;
    case T_tinyint: rc = QBX_RVX_strCvTinyint(buffer, size, *QBX_RVX_Field_getValueAsTinyint(field_), g); break;
    case T_bigint: rc = QBX_RVX_strCvBigint(buffer, size, *QBX_RVX_Field_getValueAsBigint(field_), g); break;
    case T_Date: rc = QBX_RVX_strCvDateF(buffer, size, *QBX_RVX_Field_getValueAsDate(field_), kDatePattern); break;
    case T_decimal: case T_money: {
      const dec_t* d = QBX_RVX_Field_getValueAsDecimal(field_);
      int q = type->ftDim;
      // MONEY and decimals with a fixed number of fraction digits are written in the fixed-point
      // format, with no trimming of zeros.
      if (type->ftType == T_money || q == 0 || (q & 0xff) != 0xff)
        return QBX_RVX_strCvDecimal(buffer, size, d, q, QBX_RVX_NumFormat_getFormatFixedPointDecimal()) >= 0;
      if (QBX_RVX_strCvDecimal(buffer, size, d, q, QBX_RVX_NumFormat_getFormatFloatingPointDecimal()) < 0)
        return false;
      // A floating decimal loses its trailing zeros, and the point too when nothing follows it:
      // "12.500" becomes "12.5" and "12.000" becomes "12".
      if (char* point = std::strchr(buffer, '.')) {
        char* end = buffer + std::strlen(buffer);
        while (end > point + 1 && end[-1] == '0') *--end = '\0';
        if (end == point + 1) *point = '\0';
        return true;
      }
      // Without a point, the text may be no longer than the declared precision: with qualifier
      // 0x10ff, at most 16 characters, a sign included.
      return static_cast<int>(std::strlen(buffer)) <= ((q >> 8) & 0xff);
    }
    default:
      return false;
  }
  return rc >= 0;
}

bool FieldInterface::assignString(const char* text) {
  if (!text) return false;
  PlainNumbers plain;
  const FieldType* type = QBX_RVX_Field_getFieldType(field_);
  switch (type->ftType) {
    case T_Datetime: return QBX_RVX_strToDatetime(text, QBX_RVX_Field_getValueAsDatetime(field_), 0) == 0;
    case T_Interval: return QBX_RVX_strToInterval(text, QBX_RVX_Field_getValueAsInterval(field_)) == 0;
    case T_Byte: case T_Text: {
      MyLocator** slot = QBX_RVX_Field_getValueAsLocator(field_);
      // The locator must be there already, as none is made here; autoLocate() is the method that
      // provides one.
      return QBX_RVX_Locator_isAllocated(slot) && QBX_RVX_Locator_assignStr(slot, text) == 0;
    }
    case T_short: return QBX_RVX_strToShort(text, QBX_RVX_Field_getValueAsShort(field_)) == 0;
    case T_int: return QBX_RVX_strToInt(text, QBX_RVX_Field_getValueAsInt(field_)) == 0;
    case T_float: return QBX_RVX_strToFloat(text, QBX_RVX_Field_getValueAsFloat(field_)) == 0;
    case T_double: return QBX_RVX_strToDouble(text, QBX_RVX_Field_getValueAsDouble(field_)) == 0;
    case T_boolean: return QBX_RVX_strToBoolean(text, QBX_RVX_Field_getValueAsBoolean(field_)) == 0;
    case T_tinyint: return QBX_RVX_strToTinyint(text, QBX_RVX_Field_getValueAsTinyint(field_)) == 0;
    case T_bigint: return QBX_RVX_strToBigint(text, QBX_RVX_Field_getValueAsBigint(field_)) == 0;
    case T_Date: return QBX_RVX_strToDate(text, QBX_RVX_Field_getValueAsDate(field_), kDatePattern, 0) == 0;
    case T_decimal: case T_money: {
      dec_t* d = QBX_RVX_Field_getValueAsDecimal(field_);
      // The text is parsed straight into the variable, so the failure paths below must set it to
      // NULL rather than leave a value its type does not allow.
      if (QBX_RVX_strToDecimal(text, d) != 0) return false;
      int q = type->ftDim;
      int allowed = allowedIntegerDigits(q);
      // A floating decimal has no fixed fraction to round to and no integer limit to check.
      if (allowed < 0) return true;
      // The value keeps the declared number of fraction digits, as any
      // assignment to the variable would, before its size is checked.
      if (q != 0 && d->pos != DECPOSNULL) {
        // With qualifier 0x0802, "123456.789" becomes 123456.79 and its 6 integer digits fit.
        // "999999.995" rounds up to 1000000.00, whose 7 digits exceed the limit, so the value
        // becomes NULL. Checking before the rounding would let it through.
        dec_t rounded;
        if (pdecround(d, &rounded, q & 0xff) != 0) {
          d->pos = DECPOSNULL;
          return false;
        }
        *d = rounded;
      }
      if (d->pos != DECPOSNULL && integerDigits(d) > allowed) {
        d->pos = DECPOSNULL;
        return false;
      }
      return true;
    }
    // The types not listed above, the character types among them, take the runtime's general text
    // assignment.
    default: return QBX_RVX_Field_assignStr(field_, text) == 0;
  }
}

char* FieldInterface::toUniqueString(char* buffer, unsigned int size) const {
  if (!buffer || size == 0) return buffer;
  // The text is the field's address, so copies of a handle give the same text. It is unique only
  // among fields that exist at the same time, since a freed address can be used again, and a short
  // buffer cuts it off.
  std::snprintf(buffer, size, "%p", static_cast<void*>(field_));
  return buffer;
}

// ---------------------------------------------------------------------------
// Stack transfer

bool FieldInterface::push() const {
  // One value goes on the stack through the push call of its type. A false answer means that
  // nothing was pushed, so the caller must not count an argument; RECORDs and arrays end there.
  switch (code()) {
    case T_String: qbx_pushMyStringP(QBX_RVX_Field_getValueAsString(field_)); break;
    case T_Datetime: qbx_pushDatetime(QBX_RVX_Field_getValueAsDatetime(field_)); break;
    case T_Interval: qbx_pushInterval(QBX_RVX_Field_getValueAsInterval(field_)); break;
    case T_Byte: qbx_pushMyByteP(*QBX_RVX_Field_getValueAsLocator(field_)); break;
    case T_Text: qbx_pushMyTextP(*QBX_RVX_Field_getValueAsLocator(field_)); break;
    case T_short: qbx_pushShort(*QBX_RVX_Field_getValueAsShort(field_)); break;
    case T_int: qbx_pushInt(*QBX_RVX_Field_getValueAsInt(field_)); break;
    case T_Date: qbx_pushDate(*QBX_RVX_Field_getValueAsDate(field_)); break;
    case T_float: qbx_pushFloat(*QBX_RVX_Field_getValueAsFloat(field_)); break;
    case T_double: qbx_pushDouble(*QBX_RVX_Field_getValueAsDouble(field_)); break;
    case T_decimal: qbx_pushDecimal(QBX_RVX_Field_getValueAsDecimal(field_)); break;
    case T_money: qbx_pushMoney(QBX_RVX_Field_getValueAsDecimal(field_)); break;
    case T_ObjectP:
      // The runtime pushes only real objects: an empty reference goes as NULL.
      if (MyObject* o = QBX_RVX_Field_getValueAsObject(field_))
        qbx_pushObj(o);
      else
        qbx_pushNull();
      break;
    case T_boolean: qbx_pushBoolean(static_cast<unsigned char>(*QBX_RVX_Field_getValueAsBoolean(field_))); break;
    case T_tinyint: qbx_pushTinyint(*QBX_RVX_Field_getValueAsTinyint(field_)); break;
    case T_bigint: {
      // The 64 bits travel as two 32-bit halves, low half first: 5000000000 gives 705032704 and 1,
      // and -2 gives -2 and -1. The unsigned copy keeps the shift free of sign bits.
      uint64_t v = static_cast<uint64_t>(*QBX_RVX_Field_getValueAsBigint(field_));
      qbx_pushBigint(static_cast<int32_t>(static_cast<uint32_t>(v)), static_cast<int32_t>(v >> 32));
      break;
    }
    default: return false;
  }
  return true;
}

void FieldInterface::pushStack() {
  if (getTypeInterface().getType() == FieldTypeInterface::TYPE_RECORD) {
    // op_recExpand() takes no argument and works on the record that op_pushC() has just put on the
    // stack, so the order is fixed.
    op_pushC(field_);
    op_recExpand();
  } else {
    op_pushV(field_);
  }
}

// ---------------------------------------------------------------------------
// Dynamic arrays

int FieldInterface::getDynamicArrayNbElements(int dim) const {
  // Dimensions count from 1, the outermost; each recursion step goes one level in and lowers dim
  // by one.
  CORE_ASSERT(dim > 0, "dim>0", "getDynamicArrayNbElements");
  if (code() != T_DArray) return -1;
  int length = QBX_RVX_Field_getArrayLength(field_);
  if (dim == 1) return length;
  // Rows may differ in length and the longest one counts: rows of 3, 5 and 0 elements give 5 for
  // dimension 2. An empty outer array gives 0, and so do elements that are not arrays, since their
  // -1 never exceeds the start value.
  int most = 0;
  for (int i = 0; i < length; i++) {
    FieldInterface e = createArrayElement(i);
    int n = e.getDynamicArrayNbElements(dim - 1);
    if (n > most) most = n;
    // createArrayElement() makes a view for each row, which would otherwise stay allocated.
    e.destroy();
  }
  return most;
}

void FieldInterface::setDynamicArrayNbElements(int dim, int n) {
  CORE_ASSERT(dim > 0, "dim>0", "setDynamicArrayNbElements");
  if (code() != T_DArray) return;
  if (dim == 1) {
    QBX_RVX_Field_setArrayLength(field_, n);
    return;
  }
  int length = QBX_RVX_Field_getArrayLength(field_);
  // An inner dimension is set on the rows that exist now, so the outer one must be sized first:
  // (1, 4) and then (2, 3) gives 4 rows of 3. On an empty outer array the second call changes
  // nothing.
  for (int i = 0; i < length; i++) {
    FieldInterface e = createArrayElement(i);
    e.setDynamicArrayNbElements(dim - 1, n);
    e.destroy();
  }
}

bool FieldInterface::isDynamicArrayElementInstantiated(int i) const {
  CORE_ASSERT(code() == T_DArray, "ftType==T_DArray", "isDynamicArrayElementInstantiated");
  return QBX_RVX_Field_isArrayElementInstantiated(field_, i) != 0;
}

// ---------------------------------------------------------------------------
// Dictionaries

int FieldInterface::getDictionaryLength() const {
  // This method and the next three take the field as a dictionary without looking at its type,
  // which the caller must know. The two key iterators further down check it themselves.
  return QBX_RVX_Field_DictionaryGetLength(QBX_RVX_Field_getValueAsDictionary(field_));
}

void FieldInterface::clearDictionary() { QBX_RVX_Field_DictionaryClear(QBX_RVX_Field_getValueAsDictionary(field_)); }

void FieldInterface::pushDictionaryField(const char* key) const {
  QBX_RVX_Field_DictionarySubscript(QBX_RVX_Field_getValueAsDictionary(field_), key,
                                    QBX_RVX_Field_getFieldType(field_)->ftElementType);
}

bool FieldInterface::hasDictionaryKey(const char* key) const {
  return QBX_RVX_Field_DictionaryContains(QBX_RVX_Field_getValueAsDictionary(field_), key) != 0;
}

// Starts a walk over the keys. The cursor holds the current cell of the dictionary itself, and the
// returned key belongs to that cell, so do not clear the dictionary during the walk. An empty
// dictionary gives a null key and a null cursor.
const char* FieldInterface::getFirstDictionayKey(void** cursor) const {
  if (!cursor || code() != T_Dictionary) return nullptr;
  Dictionary* d = QBX_RVX_Field_getValueAsDictionary(field_);
  DictionaryCell* first = d ? d->firstCell : nullptr;
  *cursor = first;
  return first ? first->key : nullptr;
}

const char* FieldInterface::getNextDictionayKey(void** cursor) const {
  if (!cursor || !*cursor || code() != T_Dictionary) return nullptr;
  // At the last cell the cursor becomes null, so further calls keep answering null instead of
  // starting again.
  DictionaryCell* next = static_cast<DictionaryCell*>(*cursor)->next;
  *cursor = next;
  return next ? next->key : nullptr;
}

// ---------------------------------------------------------------------------
// DATETIME and INTERVAL units

bool FieldInterface::setUnits(int sign, int year, int month, int day, int hour, int minute, int second,
                              int fraction) {
  int rc;
  switch (code()) {
    case T_Interval:
      rc = QBX_RVX_Field_setIntervalUnits(field_, year, month, day, hour, minute, second, fraction);
      break;
    case T_Datetime:
      rc = QBX_RVX_Field_setDatetimeUnits(field_, year, month, day, hour, minute, second, fraction);
      break;
    default: return false;
  }
  // The sign is set only once the units were accepted. If the sign is then refused the answer is
  // false, but the new units stay in the value.
  return rc == 0 && QBX_RVX_Field_setSign(field_, sign) == 0;
}

bool FieldInterface::getUnits(int& sign, int& year, int& month, int& day, int& hour, int& minute, int& second,
                              int& fraction) const {
  // For types other than INTERVAL and DATETIME the output arguments are left untouched.
  switch (code()) {
    case T_Interval:
      QBX_RVX_Field_getIntervalUnits(field_, &year, &month, &day, &hour, &minute, &second, &fraction);
      break;
    case T_Datetime:
      QBX_RVX_Field_getDatetimeUnits(field_, &year, &month, &day, &hour, &minute, &second, &fraction);
      break;
    default: return false;
  }
  return QBX_RVX_Field_getSign(field_, &sign) == 0;
}

datetime_value* FieldInterface::getDatetime() const {
  // The pointer leads into the field's own value, not to a copy, so it lasts no longer than the
  // field.
  return code() == T_Datetime ? QBX_RVX_Field_getValueAsDatetime(field_) : nullptr;
}

// ---------------------------------------------------------------------------
// BYTE and TEXT

MyLocator** FieldInterface::getBlob() const {
  int c = code();
  // Gives the slot that holds the locator and not the locator itself, so a caller can put another
  // one in its place.
  return (c == T_Byte || c == T_Text) ? QBX_RVX_Field_getValueAsLocator(field_) : nullptr;
}

int FieldInterface::getBlob(char*& bytes) const {
  // Only BYTE is served: TEXT gets -1, as does a value without an allocated locator, and bytes is
  // then not set.
  if (code() != T_Byte) return -1;
  MyLocator** slot = QBX_RVX_Field_getValueAsLocator(field_);
  if (!QBX_RVX_Locator_isAllocated(slot)) return -1;
  int size = 0;
  bytes = nullptr;
  myloc_getBuffer(*slot, &bytes, &size);
  // No buffer counts as empty, so a null pointer never comes with a positive size.
  if (!bytes) size = 0;
  return size;
}

bool FieldInterface::autoLocate() {
  int c = code();
  if (c != T_Byte && c != T_Text) return false;
  MyLocator** slot = QBX_RVX_Field_getValueAsLocator(field_);
  // A value already located, in memory or in a file, keeps its place. The null test comes first
  // because the slot may hold no locator yet. The last argument tells BYTE (true) from TEXT
  // (false).
  if (!*slot || !myloc_isLocated(*slot)) myloc_locateInMemory(slot, c == T_Byte);
  return true;
}

int FieldInterface::getMemorySize() const {
  int c = code();
  // BYTE and TEXT report the length of their content; other types report the size stored in their
  // type, whatever the value.
  if (c == T_Byte || c == T_Text) return QBX_RVX_Locator_getLength(QBX_RVX_Field_getValueAsLocator(field_));
  return QBX_RVX_Field_getFieldType(field_)->ftSize;
}

// ---------------------------------------------------------------------------
// Objects

MyObject* FieldInterface::getObject(const char* className) const {
  return QBX_RVX_Field_getObject(field_, className);
}

bool FieldInterface::assignObject(MyObject* object) { return QBX_RVX_Field_assignObject(field_, object) == 0; }

// ---------------------------------------------------------------------------
// Comparison: field_compare gives -1, 0, 1, or -32768 with a NULL operand.

int FieldInterface::compare(const FieldInterface& o) const { return field_compare(field_, o.field_); }

// Tests for -1 and not for below 0, because the -32768 of a NULL operand is below 0 as well.
bool FieldInterface::operator<(const FieldInterface& o) const { return compare(o) == -1; }
bool FieldInterface::operator<=(const FieldInterface& o) const { return compare(o) <= 0; }
bool FieldInterface::operator>(const FieldInterface& o) const { return compare(o) == 1; }
bool FieldInterface::operator>=(const FieldInterface& o) const { return compare(o) >= 0; }

// ---------------------------------------------------------------------------
// The range statics

namespace {

// The limits are kept as text because the largest, 18446744073709551615, is beyond a signed 64-bit
// integer, while a DECIMAL parsed from text holds it exactly.
struct RangeStatic {
  FieldInterface* handle;
  const char* text;
};

// The table holds the addresses of the handles, so it can be constant although the handles are
// filled and emptied later.
const RangeStatic kRangeStatics[] = {
    {&FieldInterface::minus2147483648, "-2147483648"},
    {&FieldInterface::plus2147483647, "2147483647"},
    {&FieldInterface::zero, "0"},
    {&FieldInterface::plus65535, "65535"},
    {&FieldInterface::minus32768, "-32768"},
    {&FieldInterface::plus32767, "32767"},
    {&FieldInterface::plus255, "255"},
    {&FieldInterface::minus128, "-128"},
    {&FieldInterface::plus127, "127"},
    {&FieldInterface::minus9223372036854775808, "-9223372036854775808"},
    {&FieldInterface::plus9223372036854775807, "9223372036854775807"},
    {&FieldInterface::plus4294967295, "4294967295"},
    {&FieldInterface::plus18446744073709551615, "18446744073709551615"},
};

}  // namespace

void RunnerInterface::CreateGlobalFields() {
  // Assigning the created handle copies its field and owner flag. The temporary then ends without
  // deleting the field, so the static is left as its owner.
  for (const RangeStatic& r : kRangeStatics) {
    *r.handle = FieldInterface::createField(FieldTypeInterface::TYPE_DECIMAL, 0x2000);
    // Qualifier 0x2000 means 32 digits with no fraction, so allowedIntegerDigits() gives 32 and
    // the longest limit, at 20 digits, fits.
    r.handle->assignString(r.text);
  }
}

void RunnerInterface::ReleaseGlobalFields() {
  // destroy() empties each handle, so a second release does nothing and CreateGlobalFields() can
  // fill them again. Copies of these handles must not be used after this.
  for (const RangeStatic& r : kRangeStatics) r.handle->destroy();
  // The library stops before the program's modules go: forget the function
  // record CallUsrFunction kept.
  ResetFunctionCache();
}

}  // namespace webservice
