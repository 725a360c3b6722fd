// Test-side builder of 4GL types and values (see typebuilder.h).
#include "typebuilder.h"

#include <cstring>
#include <deque>

#include "myArray.h"
#include "myAssign.h"
#include "myConv.h"
#include "myDate.h"
#include "myDatetime.h"
#include "myDictionary.h"
#include "myMultiByte.h"
#include "myPCode.h"
#include "myString.h"
#include "myUsing.h"

namespace qbxtest {

namespace {

// Width of the pointer that a dynamic array, dictionary or object variable holds, and of the slot
// at the start of each record.
constexpr int kPtr = static_cast<int>(sizeof(void*));

// hasValue keeps a missing value apart from an empty one: attributeList() passes a null pointer
// for the first and an interned "" for the second.
struct AttrDesc {
  std::string name;
  bool hasValue;
  std::string value;
};

// Value-initialised, so every field not set here is zero or null until type() fills in its own
// copy.
FieldType scalar(int code, int size, int dim) {
  FieldType x{};
  x.ftType = static_cast<uint32_t>(code);
  x.ftSize = size;
  x.ftDim = dim;
  x.ftAlign = fieldtypeCodeAlign(code);
  return x;
}

// Member names live as long as the process, as a loaded module's do.
char* memberName(const std::string& text) {
  // A deque does not move its elements when it grows, so the pointers handed out earlier stay
  // valid. In a vector, growth would move the strings and short names would change address.
  static std::deque<std::string> names;
  names.push_back(text);
  return names.back().data();
}

}  // namespace

// What the fluent calls collect and type() turns into a descriptor. Only the parts that suit the
// kind are filled: members for records, element for arrays and dictionaries, cls for objects,
// cloneOf for clones.
struct T::Desc {
  FieldType base{};
  std::vector<std::pair<std::string, T>> members;
  // A vector serves as an optional here because T has no default constructor.
  std::vector<T> element;  // none or one
  const MyClass* cls = nullptr;
  std::vector<AttrDesc> attrs;
  std::string name;
  std::vector<T> cloneOf;  // none or one
  // The result of the first type() call; with() clears it in the copy it makes.
  FieldType* built = nullptr;
};

// ---------------------------------------------------------------------------
// Descriptions

static T::Desc* fresh(FieldType base) {
  // The caller wraps the raw pointer in a shared_ptr, which then owns it.
  auto* s = new T::Desc;
  s->base = base;
  return s;
}

#define QBXTEST_SCALAR(fn, code) \
  T T::fn() { return T(std::shared_ptr<Desc>(fresh(scalar(code, fieldtypeCodeSize(code), 0)))); }
QBXTEST_SCALAR(String, T_String)
QBXTEST_SCALAR(Smallint, T_short)
QBXTEST_SCALAR(Int, T_int)
QBXTEST_SCALAR(Bigint, T_bigint)
QBXTEST_SCALAR(Tinyint, T_tinyint)
QBXTEST_SCALAR(Boolean, T_boolean)
QBXTEST_SCALAR(Smallfloat, T_float)
QBXTEST_SCALAR(Float, T_double)
QBXTEST_SCALAR(Date, T_Date)
QBXTEST_SCALAR(Text, T_Text)
QBXTEST_SCALAR(Byte, T_Byte)
#undef QBXTEST_SCALAR

// Sized as the program loader sizes them: a character takes up to
// QBX_LOGICAL_CHARS bytes once the library has started.
static int charStorage(int length) { return length * (QBX_LOGICAL_CHARS > 0 ? QBX_LOGICAL_CHARS : 1) + 1; }
// With 4 bytes per character, Char(20) takes 20 * 4 + 1 = 81 bytes; before the library has started
// it takes 21. The size is fixed by this call, not by type().
T T::Char(int length) { return T(std::shared_ptr<Desc>(fresh(scalar(T_Char, charStorage(length), 0)))); }
T T::Varchar(int length) { return T(std::shared_ptr<Desc>(fresh(scalar(T_Varchar, charStorage(length), 0)))); }

T T::Decimal(int precision, int scale) {
  // Precision goes in the bits above the low byte and scale in the low byte, with 255 for a
  // floating scale: (10, 2) gives 2562 and (16, -1) gives 4351.
  return T(std::shared_ptr<Desc>(fresh(scalar(T_decimal, 22, precision << 8 | (scale < 0 ? 255 : scale)))));
}

T T::Money(int precision, int scale) {
  return T(std::shared_ptr<Desc>(fresh(scalar(T_money, 22, precision << 8 | (scale < 0 ? 255 : scale)))));
}

T T::Datetime(int start, int end) {
  // The digit count lead + end - start relies on unit codes that grow by two digits per unit. YEAR
  // to YEAR gives 4 + 0 = 4.
  int lead = start == DTU_YEAR ? 4 : 2;
  return T(std::shared_ptr<Desc>(fresh(scalar(T_Datetime, 24, DTQ_MAKE(lead + end - start, start, end)))));
}

T T::Interval(int start, int leadingDigits, int end) {
  return T(std::shared_ptr<Desc>(fresh(scalar(T_Interval, 24, DTQ_MAKE(leadingDigits + end - start, start, end)))));
}

T T::Code(int code, int size, int dim) { return T(std::shared_ptr<Desc>(fresh(scalar(code, size, dim)))); }

T T::Record(std::initializer_list<std::pair<std::string, T>> members) {
  return Record(std::vector<std::pair<std::string, T>>(members));
}

T T::Record(const std::vector<std::pair<std::string, T>>& members) {
  // ftDim carries the number of members; the size stays 0 until type() has laid them out.
  Desc* s = fresh(scalar(T_Struct, 0, static_cast<int>(members.size())));
  s->members = members;
  return T(std::shared_ptr<Desc>(s));
}

T T::DynamicArray(const T& element) {
  Desc* s = fresh(scalar(T_DArray, kPtr, 0));
  s->element.push_back(element);
  return T(std::shared_ptr<Desc>(s));
}

T T::Array(int size, const T& element) {
  Desc* s = fresh(scalar(T_Array, 0, size));
  s->element.push_back(element);
  return T(std::shared_ptr<Desc>(s));
}

T T::Dictionary(const T& element) {
  Desc* s = fresh(scalar(T_Dictionary, kPtr, 0));
  s->element.push_back(element);
  return T(std::shared_ptr<Desc>(s));
}

T T::Object(const char* className) {
  Desc* s = fresh(scalar(T_ObjectP, kPtr, 0));
  // The class is looked up here, so an unknown name is registered even if type() is never called.
  s->cls = testClass(className);
  return T(std::shared_ptr<Desc>(s));
}

// Copies the description, so other builders that share it see no change. The change is a plain
// function pointer, which is why the callers' lambdas capture nothing and get their texts as
// arguments.
T T::with(void (*change)(Desc&, const char*, const char*), const char* a, const char* b) const {
  auto s = std::make_shared<Desc>(*s_);
  // Without this the copy would return the receiver's descriptor and the change would be lost.
  s->built = nullptr;
  change(*s, a, b);
  return T(s);
}

T T::attr(const char* name) const {
  return with([](Desc& s, const char* n, const char*) { s.attrs.push_back({n, false, ""}); }, name, nullptr);
}

T T::attr(const char* name, const char* value) const {
  return with([](Desc& s, const char* n, const char* v) { s.attrs.push_back({n, true, v}); }, name, value);
}

T T::named(const char* qualifiedName) const {
  return with([](Desc& s, const char* n, const char*) { s.name = n; }, qualifiedName, nullptr);
}

T T::clone() const {
  Desc* s = fresh(FieldType{});
  // The base description is kept whole, its own attributes included, so the new list holds only
  // what is added after this call.
  s->cloneOf.push_back(*this);
  return T(std::shared_ptr<Desc>(s));
}

// ---------------------------------------------------------------------------
// Building

static QbxAttribute** attributeList(const std::vector<AttrDesc>& attrs) {
  if (attrs.empty()) return nullptr;
  // One zeroed entry more than needed ends the list with a null pointer.
  auto** list = static_cast<QbxAttribute**>(myMallocZero((attrs.size() + 1) * sizeof(QbxAttribute*)));
  for (size_t i = 0; i < attrs.size(); i++)
    list[i] = vm_getAttribute(mystr_create(attrs[i].name.c_str()),
                              attrs[i].hasValue ? mystr_create(attrs[i].value.c_str()) : nullptr);
  return list;
}

// Builds the types inside first, by recursion, because a record or fixed array needs their sizes
// and alignments before its own can be worked out.
FieldType* T::type() const {
  Desc& s = *s_;
  if (s.built) return s.built;
  if (!s.cloneOf.empty()) {
    FieldType* base = s.cloneOf[0].type();
    return s.built = getClonedType(base, attributeList(s.attrs));
  }
  FieldType x = s.base;
  switch (x.ftType) {
    case T_Struct: {
      size_t n = s.members.empty() ? 1 : s.members.size();
      auto* rows = static_cast<FieldMember*>(myMallocZero(n * sizeof(FieldMember)));
      int off = kPtr;  // the record's weak-reference slot comes first
      int align = kPtr;
      for (size_t i = 0; i < s.members.size(); i++) {
        FieldType* t = s.members[i].second.type();
        // Rounds up to the member's alignment. With 8-byte pointers, a 4-byte member goes to 8 and
        // an 8-byte one after it to 16, not 12, which makes the record 24 bytes.
        off = (off + t->ftAlign - 1) / t->ftAlign * t->ftAlign;
        rows[i] = FieldMember{off, t, memberName(s.members[i].first)};
        off += t->ftSize;
        if (t->ftAlign > align) align = t->ftAlign;
      }
      x.ftMemberList = rows;
      x.ftAlign = align;
      // The size is a multiple of the alignment, so records placed one after another in a fixed
      // array all stay aligned.
      x.ftSize = (off + align - 1) / align * align;
      break;
    }
    case T_DArray: case T_Dictionary:
      if (!s.element.empty()) x.ftElementType = s.element[0].type();
      break;
    case T_Array: {
      if (s.element.empty()) break;  // a bare descriptor (T::Code)
      FieldType* e = s.element[0].type();
      x.ftElementType = e;
      x.ftSize = x.ftDim * e->ftSize;
      x.ftAlign = e->ftAlign;
      break;
    }
    case T_ObjectP: {
      if (!s.cls) break;
      FieldType* classType = *s.cls->typeSlot;
      // A plain object type is the class's own descriptor; only attributes or a name call for a
      // separate one, made from a copy.
      if (s.attrs.empty() && s.name.empty()) return s.built = classType;
      x = *classType;
      break;
    }
    default:
      break;
  }
  // The copy of a class's descriptor may carry that descriptor's links and name, which must not be
  // filed again with the new type.
  x.ftNext = nullptr;
  x.name = nullptr;
  x.cloneOf = nullptr;
  x.compatipleWith = nullptr;
  x.ftAttr = attributeList(s.attrs);
  return s.built = s.name.empty() ? getUniqueType(&x) : getNamedType(s.name.c_str(), &x, 0);
}

// ---------------------------------------------------------------------------
// Test classes and objects

namespace {

// cls points at name and type in the same object, so a TestClass must stay where it was created;
// the deque in testClasses() sees to that.
struct TestClass {
  MyClass cls;
  FieldType* type = nullptr;
  std::string name;
};

std::deque<TestClass>& testClasses() {
  static std::deque<TestClass> all;
  return all;
}

void releaseTestObject(void* object) { myFree(object); }

}  // namespace

const MyClass* testClass(const char* name) {
  // This also finds the test classes registered by earlier calls, so a name is registered once.
  if (const MyClass* c = vm_lookupClass(name)) return c;
  TestClass& t = testClasses().emplace_back();
  // The name is stored first because cls keeps a pointer to its characters.
  t.name = name;
  t.cls = MyClass{t.name.c_str(), releaseTestObject, &t.type, 0};
  vm_registerClass(&t.cls);
  return &t.cls;
}

MyObject* testObject(const MyClass* c) {
  auto* o = static_cast<MyObject*>(myMallocZero(sizeof(MyObject)));
  o->myClass = c;
  return o;
}

// ---------------------------------------------------------------------------
// Values

int setText(Field* f, const char* text) {
  // A date returns before the number forms are touched, since its format is given outright.
  if (f->type->ftType == T_Date) return strToDate(text, static_cast<int32_t*>(f->data), "YYYY-MM-DD", 0);
  const NumericFormat* saved = myNumConv_current;
  setNumericLocalization(0);
  int rc = field_assign_str(f, text);
  // The setter takes a switch, not a pointer, so the saved pointer only tells whether the plain
  // forms were in use before.
  setNumericLocalization(saved == &myNumConv_plain ? 0 : 1);
  return rc;
}

Var::Var(FieldType* type) : f_(dfield_create(type)) {}
Var::~Var() { dfield_free(f_); }

int Var::set(const char* text) { return setText(f_, text); }

std::string Var::text() const {
  MyString* s = field_to_string(f_);
  // Copies by length, so the text does not end at a zero byte inside the value.
  return s && !(s->flags & MYSTR_QBXNULL) ? std::string(s->chars, static_cast<size_t>(s->len)) : std::string();
}

Field Var::member(int i) const {
  Field out;
  field_get_member(f_, i, &out);
  return out;
}

Field Var::element(int i) const {
  Field out;
  qbxArray_getElement(f_, i, &out);
  return out;
}

Field Var::entry(const char* key) const {
  // The variable's data holds a pointer to the dictionary, hence the extra dereference.
  return Dictionary_getCell(*static_cast<struct Dictionary**>(f_->data), key)->value;
}

}  // namespace qbxtest
