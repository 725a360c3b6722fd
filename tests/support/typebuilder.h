// Test-side builder of 4GL types and values on the real libqbx type API.
//
// Types. qbxtest::T describes a type in a short fluent form and builds the
// runtime's descriptor the way the module reader does: records laid out
// after their weak-reference slot with each member aligned, attribute lists
// of shared {name, value} records (vm_getAttribute) with interned names, and
// every descriptor filed in the type registry (getUniqueType, getNamedType,
// getClonedType), so two equal descriptions give one descriptor and the
// attributes are compared by identity exactly as for a loaded program:
//
//   using qbxtest::T;
//   FieldType* t = T::Record({{"id", T::Int().attr("xmlattribute")},
//                             {"name", T::Varchar(20).attr("xmlname", "Name")},
//                             {"tags", T::DynamicArray(T::String()).attr("xmllist")}})
//                      .attr("xmlname", "root")
//                      .attr("xmlsequence", "nested");
//
// attr(name) adds an attribute without a value (its value pointer is null),
// attr(name, "") one with the empty value; the order of the calls is the
// order of the list. named("mod.Type") files the type under a qualified name
// (FieldTypeInterface::getName gives it), and clone() starts a type cloned
// from such a named type, to which further attr() calls add the clone's own
// attributes (cloneOf then leads back to the named type). Builders are
// values: every call returns a new description and leaves its receiver as it
// was, so a description can serve as the base of several types. The
// descriptor is built on the first type() (or conversion to FieldType*) and
// kept; descriptors live for the rest of the process, as a program's do.
//
// Objects. T::Object("xml.DomDocument") is an object type of the class of
// that name: a class registered with the runtime is used as it is, any other
// name gets a test class (qbxtest::testClass), registered once, whose objects
// testObject() makes (reference count 0, freed by the class when released).
//
// Values. qbxtest::Var holds a heap variable (dfield_create) of a built type
// and frees it with everything it owns when it goes. set() assigns a text
// with the runtime's plain (non-localized) number forms, as a program's
// literal would be read, and a DATE in the form YYYY-MM-DD whatever DBDATE
// says; member(), element() and entry() give variables
// inside it (arrays grow to the index, dictionaries make a missing key).
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "myAlloc.h"
#include "myField.h"

namespace qbxtest {

class T {
 public:
  // Scalars.
  static T String();
  static T Char(int length);
  static T Varchar(int length);
  static T Smallint();
  static T Int();
  static T Bigint();
  static T Tinyint();
  static T Boolean();
  static T Smallfloat();
  static T Float();
  static T Date();
  static T Text();
  static T Byte();
  // scale -1: a floating DECIMAL of that precision.
  static T Decimal(int precision, int scale);
  static T Money(int precision, int scale);
  // Units are the runtime's DTU_ codes; the leading unit of a DATETIME has
  // its usual digits (4 for YEAR, 2 otherwise), an INTERVAL's are given.
  static T Datetime(int start, int end);
  static T Interval(int start, int leadingDigits, int end);
  // A bare descriptor of any code (the reserved code, substrings, FUNCTION...).
  static T Code(int code, int size, int dim = 0);

  // Containers.
  static T Record(std::initializer_list<std::pair<std::string, T>> members);
  static T Record(const std::vector<std::pair<std::string, T>>& members);
  static T DynamicArray(const T& element);
  static T Array(int size, const T& element);
  static T Dictionary(const T& element);
  static T Object(const char* className);

  T attr(const char* name) const;
  T attr(const char* name, const char* value) const;
  T named(const char* qualifiedName) const;
  T clone() const;

  FieldType* type() const;
  operator FieldType*() const { return type(); }

  // The description behind a builder (typebuilder.cpp).
  struct Desc;

 private:
  explicit T(std::shared_ptr<Desc> s) : s_(std::move(s)) {}
  T with(void (*change)(Desc&, const char*, const char*), const char* a, const char* b) const;
  std::shared_ptr<Desc> s_;
};

// A class the runtime knows by that name (registered on first use when it
// is not yet known), and a new object of it.
const MyClass* testClass(const char* name);
MyObject* testObject(const MyClass* c);

// An owned heap variable of a type.
class Var {
 public:
  explicit Var(FieldType* type);
  ~Var();
  Var(const Var&) = delete;
  Var& operator=(const Var&) = delete;

  Field* field() const { return f_; }
  operator Field*() const { return f_; }

  // Assigns the text in the plain number forms; the runtime's status.
  int set(const char* text);
  // The text of the value as a program converts it to STRING ("" for NULL).
  std::string text() const;

  // Variables inside the value, valid while it holds them.
  Field member(int i) const;
  Field element(int i) const;
  Field entry(const char* key) const;

 private:
  Field* f_;
};

// Assigns a text to any variable in the plain number forms (DATE: YYYY-MM-DD).
int setText(Field* f, const char* text);

}  // namespace qbxtest
