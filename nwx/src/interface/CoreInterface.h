// Value handles (webservice::FieldInterface): the web-services library's only
// view of one 4GL value.
//
// Design. A handle wraps a runtime variable reference (Field*) and says
// whether it owns it. Three kinds exist: borrowed handles on a variable the
// virtual machine owns (pop, ConvertFromField, PublishFromField, the
// constructor), views on a record member or array element (a heap Field
// record pointing into the parent's storage, freed by destroy), and owned
// heap variables (CreateField, createField, freed with their value by
// destroy). Copies are cheap and share the variable; whoever created a view
// or an owned variable destroys exactly one copy. Every access to the value
// goes through the QBX_RVX_ layer, never through the storage layout.
//
// Text forms are fixed and never localized: every conversion runs with the
// runtime's numeric localization off ("." decimal separator, no grouping,
// DATE as YYYY-MM-DD) and puts back the setting it found. getString keeps its
// text in the handle itself, so two handles' texts are valid at once; a text
// stays valid until the next getString on the same handle object, destroy, or
// the handle's end.
#pragma once

#include "RuntimeWrapper.h"
#include "TypeInterface.h"

namespace webservice {

class QBX_API FieldInterface {
 public:
  static FieldInterface Null;
  // Owned DECIMAL(32,0) values between RunnerInterface::CreateGlobalFields and
  // ReleaseGlobalFields (null references outside): the integer range bounds.
  static FieldInterface minus128, plus127, plus255, minus32768, plus32767, plus65535, minus2147483648,
      plus2147483647, plus4294967295, minus9223372036854775808, plus9223372036854775807, plus18446744073709551615,
      zero;

  FieldInterface() = default;
  FieldInterface(Field* field, bool owner) : field_(field), owner_(owner) {}
  FieldInterface(const FieldInterface& o) : field_(o.field_), owner_(o.owner_) {}
  FieldInterface& operator=(const FieldInterface& o);
  ~FieldInterface();

  // Creation and lifetime.
  static FieldInterface ConvertFromField(Field* field, bool nullAsNullHandle);
  static FieldInterface PublishFromField(Field* field);
  static FieldInterface CreateField(const FieldTypeInterface& type);
  static FieldInterface createField(FieldTypeInterface::TypeInterface type, int qualifier);
  static FieldInterface pop();
  void destroy();
  FieldInterface createRecordMember(int i) const;
  // The same member or element in a Field the caller keeps (a reader's
  // loop makes no handle object per value): never destroyed, valid while
  // storage is.
  FieldInterface recordMemberIn(int i, Field& storage) const;
  FieldInterface createArrayElement(int i) const;
  FieldInterface arrayElementIn(int i, Field& storage) const;
  FieldTypeInterface getTypeInterface() const;
  bool operator==(const FieldInterface& o) const { return field_ == o.field_; }
  bool operator!=(const FieldInterface& o) const { return field_ != o.field_; }
  Field* getField() const { return field_; }
  bool isOwner() const { return owner_; }

  // NULL and assignment.
  bool isNull() const;
  void setNull();
  void setEmpty();
  bool assign(FieldInterface source);
  bool popStack();

  // Text.
  const char* getString() const;
  bool toString(char* buffer, int size) const;
  bool assignString(const char* text);
  char* toUniqueString(char* buffer, unsigned int size) const;

  // Stack transfer.
  bool push() const;
  void pushStack();

  // Dynamic arrays; dim counts levels from the outermost, starting at 1.
  int getDynamicArrayNbElements(int dim) const;
  void setDynamicArrayNbElements(int dim, int n);
  bool isDynamicArrayElementInstantiated(int i) const;

  // Dictionaries; keys in insertion order through a cursor the caller keeps.
  int getDictionaryLength() const;
  void clearDictionary();
  void pushDictionaryField(const char* key) const;
  bool hasDictionaryKey(const char* key) const;
  const char* getFirstDictionayKey(void** cursor) const;
  const char* getNextDictionayKey(void** cursor) const;

  // DATETIME and INTERVAL units (fraction in millionths of a second).
  bool setUnits(int sign, int year, int month, int day, int hour, int minute, int second, int fraction);
  bool getUnits(int& sign, int& year, int& month, int& day, int& hour, int& minute, int& second,
                int& fraction) const;
  datetime_value* getDatetime() const;

  // BYTE and TEXT.
  MyLocator** getBlob() const;
  int getBlob(char*& bytes) const;
  bool autoLocate();
  int getMemorySize() const;

  // Objects.
  MyObject* getObject(const char* className) const;
  bool assignObject(MyObject* object);

  // Comparison of the values; a NULL operand makes <= true and the others false.
  bool operator<(const FieldInterface& o) const;
  bool operator<=(const FieldInterface& o) const;
  bool operator>(const FieldInterface& o) const;
  bool operator>=(const FieldInterface& o) const;

 private:
  int code() const { return static_cast<int>(QBX_RVX_Field_getFieldType(field_)->ftType); }
  int compare(const FieldInterface& o) const;

  Field* field_ = nullptr;
  bool owner_ = false;
  mutable MyString* text_ = nullptr;  // this handle's getString text, one reference
};

}  // namespace webservice
