// Arrays, records and weak references (qbxArray_, si_, myweakref_, dfield_ families).
//
// Design. A dynamic array is a counted QbxArray whose slot vector holds one
// separately allocated storage block per element, so elements keep their
// address while the array grows, and insert, delete, move and sort only move
// slot pointers. A slot below the length may still be null: the element is
// made, NULL, on first access. Slots between the length and the capacity hold
// NULL elements kept for reuse after a delete, a clear or a shrink.
// Growth never ends the process: a length or slot count beyond the limits, or
// memory that cannot be had, is reported as -1326 and the array stays as it was,
// so one absurd subscript cannot abort the program or reserve gigabytes.
// A static array is ftDim elements in place; its operations move element bytes.
//
// A weak reference lets an INTERFACE variable name a record or object without
// keeping it alive. There is at most one per target, kept in the record's first
// storage word or in the object's _weakref; the target clears it when it dies.
#include "myArray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "myBytes.h"
#include "myConfig.h"
#include "myLog.h"
#include "myOperators.h"
#include "myPCode.h"
#include "myString.h"

using qbxbytes::load;
using qbxbytes::store;

#define FIELD_CHECK(cond, text) ((cond) ? (void)0 : msgInternalError("myField", __LINE__, "%s", text))

extern "C" int JavaAarray_getLength(Field* array);

namespace {

QBX_ALLOC_POOL(g_arrayPool, "QbxArray");
QBX_ALLOC_POOL(g_weakPool, "MyWeakReference");
QBX_ALLOC_POOL(g_dfieldPool, "DField2");

constexpr int kIndexError = -1326;
// Slot vectors up to this many slots grow in place when they can.
constexpr int64_t kReallocSlots = 1 << 20;

void QbxArray_free(void* object);
const MyClass QbxArray__myClass = {"base.Array", QbxArray_free, nullptr, 0};

// Fatal -1260 for a variable of the wrong kind; returns only under the debugger.
void fatalMismatch() {
  if (vm_exception)
    vm_exception(32, -1260);
  else
    msgError(-1260);
}

inline uint32_t code(const Field* f) { return f->type->ftType; }

QbxArray* arrayOf(Field* f) {
  QbxArray* a = load<QbxArray*>(f->data);
  FIELD_CHECK(a != nullptr, "P_ARRAY(f) != NULL");
  return a;
}

void checkArray(Field* f) {
  if (code(f) != T_DArray && code(f) != T_Array) FIELD_CHECK(false, "f->type->ftType == T_DArray");
}

size_t storageSize(const FieldType* t) { return t->ftSize > 0 ? static_cast<size_t>(t->ftSize) : 1; }

// A new element: zero bytes prepared as the type says, then NULL.
void* newElement(FieldType* t) {
  void* p = myMallocZero(storageSize(t));
  Field e{p, t};
  field_init_zero(&e);
  field_init_null(&e);
  return p;
}

void freeElement(void* p, FieldType* t) {
  if (!p) return;
  if (fieldtype_owns(t)) {
    Field e{p, t};
    field_auto_free(&e);
  }
  myFree(p);
}

// The element released and prepared again as NULL, keeping its storage.
void resetElement(void* p, FieldType* t) {
  Field e{p, t};
  field_auto_free(&e);
  std::memset(p, 0, storageSize(t));
  field_init_zero(&e);
  field_init_null(&e);
}

// Resizes to length n (negative counts as 0); false, with the array unchanged,
// when the length or the slot vector it needs cannot be had.
bool resize(QbxArray* a, int64_t n) {
  if (n < 0) n = 0;
  if (n <= a->capacity) {
    for (int64_t i = n; i < a->length; i++) {
      freeElement(a->slots[i], a->elementType);
      a->slots[i] = nullptr;
    }
    a->length = static_cast<int32_t>(n);
    return true;
  }
  if (n > QBXARRAY_MAX_LENGTH) return false;
  int64_t cap = 2 * static_cast<int64_t>(a->capacity) > n ? 2 * static_cast<int64_t>(a->capacity) : n + 32;
  if (cap > QBXARRAY_MAX_CAPACITY) return false;
  void** slots;
  if (cap <= kReallocSlots) {
    slots = static_cast<void**>(std::realloc(a->slots, sizeof(void*) * static_cast<size_t>(cap)));
    if (!slots) return false;
    std::memset(slots + a->capacity, 0, sizeof(void*) * static_cast<size_t>(cap - a->capacity));
  } else {
    // A large vector comes from calloc, not realloc and a fill: its new slots
    // stay untouched pages until the program really uses them.
    slots = static_cast<void**>(std::calloc(static_cast<size_t>(cap), sizeof(void*)));
    if (!slots) return false;
    if (a->capacity) std::memcpy(slots, a->slots, sizeof(void*) * static_cast<size_t>(a->capacity));
    std::free(a->slots);
  }
  a->slots = slots;
  a->capacity = static_cast<int32_t>(cap);
  a->length = static_cast<int32_t>(n);
  return true;
}

void QbxArray_free(void* object) {
  QbxArray* a = static_cast<QbxArray*>(object);
  bool owns = fieldtype_owns(a->elementType);
  for (int32_t i = 0; i < a->capacity; i++) {
    void* p = a->slots[i];
    if (!p) continue;
    if (owns) {
      Field e{p, a->elementType};
      field_auto_free(&e);
    }
    myFree(p);
  }
  std::free(a->slots);
  a->slots = nullptr;
  a->length = a->capacity = 0;
  if (MyWeakReference* w = a->header._weakref) {
    a->header._weakref = nullptr;
    myweakref_clear(w);
  }
  my_free_x(&g_arrayPool, a);
}

// Storage of element i of a static array.
inline char* staticElement(Field* f, int i) {
  return static_cast<char*>(f->data) + static_cast<size_t>(i) * static_cast<size_t>(f->type->ftElementType->ftSize);
}

// Slot pointers of a dynamic array moved so the element at f ends at t.
void rotateSlots(QbxArray* a, int f, int t) {
  void** s = a->slots;
  if (f < t)
    std::rotate(s + f, s + f + 1, s + t + 1);
  else
    std::rotate(s + t, s + f, s + f + 1);
}

// Records of a static array whose bytes moved: a weak reference travels in the
// record's first word and must follow it to its new storage.
void rebindWeakReferences(Field* f) {
  switch (code(f)) {
    case T_Struct: {
      if (MyWeakReference* w = load<MyWeakReference*>(f->data)) w->ref.data = f->data;
      FieldMember* m = f->type->ftMemberList;
      for (int32_t i = 0; m && i < f->type->ftDim; i++) {
        Field e{static_cast<char*>(f->data) + m[i].offset, m[i].type};
        rebindWeakReferences(&e);
      }
      break;
    }
    case T_Array:
      for (int32_t i = 0; i < f->type->ftDim; i++) {
        Field e{staticElement(f, i), f->type->ftElementType};
        rebindWeakReferences(&e);
      }
      break;
    default:
      break;
  }
}

// Whether moving a value of this type can carry a weak reference along.
bool mayHoldWeakReference(const FieldType* t) {
  switch (t->ftType) {
    case T_Struct: return true;
    case T_Array: return mayHoldWeakReference(t->ftElementType);
    default: return false;
  }
}

void afterStaticMove(Field* f) {
  if (mayHoldWeakReference(f->type->ftElementType)) rebindWeakReferences(f);
}

void staticInsert(Field* f, int i) {
  FieldType* et = f->type->ftElementType;
  int dim = f->type->ftDim;
  if (i < 0 || i >= dim) return;
  size_t size = static_cast<size_t>(et->ftSize);
  Field last{staticElement(f, dim - 1), et};
  field_auto_free(&last);
  std::memmove(staticElement(f, i + 1), staticElement(f, i), size * static_cast<size_t>(dim - 1 - i));
  std::memset(staticElement(f, i), 0, size);
  Field e{staticElement(f, i), et};
  field_init_zero(&e);
  field_init_null(&e);
  afterStaticMove(f);
}

void staticDelete(Field* f, int i) {
  FieldType* et = f->type->ftElementType;
  int dim = f->type->ftDim;
  if (i < 0 || i >= dim) return;
  size_t size = static_cast<size_t>(et->ftSize);
  Field gone{staticElement(f, i), et};
  field_auto_free(&gone);
  std::memmove(staticElement(f, i), staticElement(f, i + 1), size * static_cast<size_t>(dim - 1 - i));
  std::memset(staticElement(f, dim - 1), 0, size);
  Field e{staticElement(f, dim - 1), et};
  field_init_zero(&e);
  field_init_null(&e);
  afterStaticMove(f);
}

// Element bytes rotated so the element at from ends at to, its value untouched.
void staticMove(Field* f, int from, int to) {
  size_t size = static_cast<size_t>(f->type->ftElementType->ftSize);
  std::vector<char> saved(staticElement(f, from), staticElement(f, from) + size);
  if (from < to)
    std::memmove(staticElement(f, from), staticElement(f, from + 1), size * static_cast<size_t>(to - from));
  else
    std::memmove(staticElement(f, to + 1), staticElement(f, to), size * static_cast<size_t>(from - to));
  std::memcpy(staticElement(f, to), saved.data(), size);
  afterStaticMove(f);
}

// ---- Sorting ------------------------------------------------------------------------

// A NULL key sorts before any value.
inline int nullFirst(bool an, bool bn) { return static_cast<int>(bn) - static_cast<int>(an); }

// The order of the elements sorted by the keys at keys[i]: a stable sort, so
// equal keys keep their order in both directions; the direction turns every
// nonzero comparison, so NULLs come first ascending and last descending.
using Order = std::vector<int32_t>;

// Integer keys: their in-band NULL is the least value of the type, so the plain
// order of the numbers already puts NULL first. Keys are copied next to their
// index, which keeps the sort on one compact vector.
template <class T>
Order sortPlain(const std::vector<char*>& keys, int direction) {
  struct Item {
    T key;
    int32_t index;
  };
  std::vector<Item> items(keys.size());
  for (size_t i = 0; i < keys.size(); i++) items[i] = Item{load<T>(keys[i]), static_cast<int32_t>(i)};
  if (direction > 0)
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
  else
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return b.key < a.key; });
  Order order(keys.size());
  for (size_t i = 0; i < keys.size(); i++) order[i] = items[i].index;
  return order;
}

// Any other key type goes through the collating comparison of the operators.
Order sortCollated(const std::vector<char*>& keys, FieldType* type, int direction) {
  auto cmp = [type](char* a, char* b) {
    Field fa{a, type}, fb{b, type};
    int r = field_collate(&fa, &fb);
    if (r == FIELD_CMP_UNKNOWN) return nullFirst(field_is_null(&fa) != 0, field_is_null(&fb) != 0);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  };
  Order order(keys.size());
  for (size_t i = 0; i < keys.size(); i++) order[i] = static_cast<int32_t>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](int32_t a, int32_t b) { return cmp(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)]) * direction < 0; });
  return order;
}

Order sortKeys(const std::vector<char*>& keys, FieldType* keyType, int direction) {
  switch (keyType->ftType) {
    case T_int: case T_Date: return sortPlain<int32_t>(keys, direction);
    case T_short: return sortPlain<int16_t>(keys, direction);
    case T_bigint: return sortPlain<int64_t>(keys, direction);
    default: return sortCollated(keys, keyType, direction);
  }
}

// ---- Weak references ----------------------------------------------------------------

const char* kWeakClass = "base.WeakReference";

}  // namespace

extern "C" {

const MyClass MyWeakReference__myClass = {kWeakClass, reinterpret_cast<void (*)(void*)>(MyWeakReference_free),
                                          nullptr, 0};

// ---- Dynamic array object -------------------------------------------------------------

QbxArray* QbxArray_create(FieldType* elementType) {
  QbxArray* a = static_cast<QbxArray*>(my_malloc_x(&g_arrayPool, sizeof(QbxArray)));
  a->header.myClass = &QbxArray__myClass;
  a->elementType = elementType;
  return a;
}

int qbxArray_getElement(Field* array, int index, Field* out) {
  int status = 0;
  if (code(array) == T_DArray) {
    QbxArray* a = arrayOf(array);
    if (index >= 0 && index < a->length && a->slots[index] && array->type->ftElementType) {
      *out = Field{a->slots[index], array->type->ftElementType};
      return 0;
    }
    if (index < 0) {
      index = 0;
      status = qbxArray_ignoreRangeError ? 0 : kIndexError;
    }
    if (index >= a->length && !resize(a, static_cast<int64_t>(index) + 1)) return kIndexError;
    FieldType* et = array->type->ftElementType;
    FIELD_CHECK(et != nullptr, "elementType != NULL");
    if (!a->slots[index]) a->slots[index] = newElement(a->elementType);
    *out = Field{a->slots[index], et};
    return status;
  }
  if (code(array) != T_Array) FIELD_CHECK(false, "f->type->ftType == T_DArray");
  if (index < 0 || index >= array->type->ftDim) {
    index = 0;
    status = qbxArray_ignoreRangeError ? 0 : kIndexError;
  }
  *out = Field{staticElement(array, index), array->type->ftElementType};
  return status;
}

int qbxArray_getLength(Field* array) {
  switch (code(array)) {
    case T_DArray: return arrayOf(array)->length;
    case T_Array: return array->type->ftDim;
    case T_ObjectP: return JavaAarray_getLength(array);
    default: FIELD_CHECK(false, "f->type->ftType == T_DArray"); return 0;
  }
}

int qbxArray_isFixed(Field* array) {
  checkArray(array);
  return code(array) == T_Array;
}

int qbxArray_setLength(Field* array, int length) {
  checkArray(array);
  if (code(array) == T_Array) return 1;
  QbxArray* a = arrayOf(array);
  if (!resize(a, length)) return kIndexError;
  return a->length;
}

int qbxArray_elementExists(Field* array, int index) {
  checkArray(array);
  int n = code(array) == T_Array ? array->type->ftDim : arrayOf(array)->length;
  return index >= 0 && index < n;
}

int qbxArray_appendElement(Field* array) {
  if (code(array) == T_DArray) {
    QbxArray* a = arrayOf(array);
    if (a->length < a->capacity) {  // growing within the capacity makes nothing
      a->length++;
      return 0;
    }
  }
  checkArray(array);
  if (code(array) == T_Array) return 0;
  QbxArray* a = arrayOf(array);
  return resize(a, static_cast<int64_t>(a->length) + 1) ? 0 : kIndexError;
}

int qbxArray_insertElement(Field* array, int index) {
  checkArray(array);
  if (code(array) == T_Array) {
    staticInsert(array, index);
    return 0;
  }
  QbxArray* a = arrayOf(array);
  int32_t old = a->length;
  if (index < 0 || index > old) return 0;
  if (!resize(a, static_cast<int64_t>(old) + 1)) return kIndexError;
  rotateSlots(a, old, index);  // the slot at the old length (null or a kept NULL element) moves to index
  return 0;
}

void qbxArray_deleteElement(Field* array, int index) {
  checkArray(array);
  if (code(array) == T_Array) {
    staticDelete(array, index);
    return;
  }
  QbxArray* a = arrayOf(array);
  if (index < 0 || index >= a->length) return;
  if (a->slots[index]) resetElement(a->slots[index], a->elementType);
  rotateSlots(a, index, a->length - 1);  // kept for reuse just past the new end
  a->length--;
}

void qbxArray_moveElement(Field* array, int from, int to) {
  checkArray(array);
  int n = code(array) == T_Array ? array->type->ftDim : arrayOf(array)->length;
  if (from == to || from < 0 || to < 0 || from >= n || to >= n) return;
  if (code(array) == T_Array)
    staticMove(array, from, to);
  else
    rotateSlots(arrayOf(array), from, to);
}

void qbxArray_moveRange(Field* array, int from, int to, int count) {
  for (int k = 0; k < count; k++) {
    if (to < from)
      qbxArray_moveElement(array, from + count - 1, to);
    else
      qbxArray_moveElement(array, from, to - 1);
  }
}

void qbxArray_clear(Field* array) {
  checkArray(array);
  field_init_null(array);
}

void qbxArray_sort(Field* array, int member, int direction) {
  checkArray(array);
  bool dynamic = code(array) == T_DArray;
  int n = dynamic ? arrayOf(array)->length : array->type->ftDim;
  if (n < 2) return;
  FieldType* et = array->type->ftElementType;
  FIELD_CHECK(et != nullptr, "elementType != NULL");
  // The key of every element lies at the same offset with the same type.
  size_t offset = 0;
  FieldType* keyType = et;
  if (et->ftType == T_Struct) {
    FIELD_CHECK(member >= 0 && member < et->ftDim, "i >= 0 && i < f->type->ftDim");
    offset = static_cast<size_t>(et->ftMemberList[member].offset);
    keyType = et->ftMemberList[member].type;
  }
  std::vector<char*> keys(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    Field e;
    qbxArray_getElement(array, i, &e);  // makes the missing elements of a dynamic array
    keys[static_cast<size_t>(i)] = static_cast<char*>(e.data) + offset;
  }
  Order order = sortKeys(keys, keyType, direction < 0 ? -1 : 1);
  if (dynamic) {
    QbxArray* a = arrayOf(array);
    std::vector<void*> slots(a->slots, a->slots + n);
    for (int i = 0; i < n; i++) a->slots[i] = slots[static_cast<size_t>(order[static_cast<size_t>(i)])];
    return;
  }
  size_t size = static_cast<size_t>(et->ftSize);
  std::vector<char> copy(static_cast<char*>(array->data), static_cast<char*>(array->data) + size * static_cast<size_t>(n));
  for (int i = 0; i < n; i++)
    std::memcpy(staticElement(array, i), copy.data() + size * static_cast<size_t>(order[static_cast<size_t>(i)]), size);
  afterStaticMove(array);
}

void makeDynamicArrayOf(Field* out, int dimensions, int elementCode, void* storage) {
  QBX_ASSERT(elementCode == T_String || elementCode == T_int);
  QBX_ASSERT(dimensions == 1 || dimensions == 2);
  FieldType element{};
  element.ftType = static_cast<uint32_t>(elementCode);
  element.ftSize = elementCode == T_String ? static_cast<int32_t>(sizeof(void*)) : 4;
  element.ftAlign = element.ftSize;
  FieldType* t = getUniqueType(&element);
  for (int d = 0; d < dimensions; d++) {
    FieldType arr{};
    arr.ftType = T_DArray;
    arr.ftSize = static_cast<int32_t>(sizeof(void*));
    arr.ftElementType = t;
    arr.ftAlign = static_cast<int32_t>(sizeof(void*));
    t = getUniqueType(&arr);
  }
  store<void*>(storage, nullptr);
  *out = Field{storage, t};
  field_init_zero(out);
}

void makeDynamicArrayOfString(Field* out, void* storage) { makeDynamicArrayOf(out, 1, T_String, storage); }

// ---- Records --------------------------------------------------------------------------

void field_get_member(Field* record, int i, Field* out) {
  if (code(record) != T_Struct) {
    fatalMismatch();
    *out = Field{nullptr, nullptr};
    return;
  }
  FIELD_CHECK(i >= 0 && i < record->type->ftDim, "i >= 0 && i < f->type->ftDim");
  const FieldMember& m = record->type->ftMemberList[i];
  *out = Field{static_cast<char*>(record->data) + m.offset, m.type};
}

static Field* si_take(StructIterator* s, FieldMember* row) {
  s->last = row;
  s->member = Field{s->data + row->offset, row->type};
  s->curr = &s->member;
  s->remaining--;
  return s->curr;
}

static Field* si_start(StructIterator* s, Field* f, bool backwards) {
  s->last = nullptr;
  if (code(f) != T_Struct) {
    s->data = nullptr;
    s->remaining = 0;
    s->row = nullptr;
    s->curr = f;
    return f;
  }
  s->data = static_cast<char*>(f->data);
  s->remaining = f->type->ftMemberList ? f->type->ftDim : 0;
  FieldMember* first = f->type->ftMemberList;
  s->row = backwards && first ? first + s->remaining - 1 : first;
  if (s->remaining <= 0) {
    s->curr = nullptr;
    return nullptr;
  }
  Field* r = si_take(s, s->row);
  s->row = backwards ? s->row - 1 : s->row + 1;
  return r;
}

static Field* si_step(StructIterator* s, bool backwards) {
  if (s->remaining <= 0) {
    s->curr = nullptr;
    return nullptr;
  }
  Field* r = si_take(s, s->row);
  s->row = backwards ? s->row - 1 : s->row + 1;
  return r;
}

Field* si_init(StructIterator* s, Field* f) { return si_start(s, f, false); }
Field* si_next(StructIterator* s) { return si_step(s, false); }
Field* si_initr(StructIterator* s, Field* f) { return si_start(s, f, true); }
Field* si_prev(StructIterator* s) { return si_step(s, true); }
const char* si_name(StructIterator* s) { return s->last ? s->last->name : nullptr; }

// ---- Weak references --------------------------------------------------------------------

MyWeakReference* myweakref_new(Field* f) {
  if (!f || !f->data) return nullptr;
  MyWeakReference** slot;
  MyObject* target = nullptr;
  switch (code(f)) {
    case T_Struct:
      slot = static_cast<MyWeakReference**>(f->data);
      break;
    case T_DArray: case T_ObjectP: case T_Dictionary:
      target = load<MyObject*>(f->data);
      if (!target) return nullptr;
      slot = &target->_weakref;
      break;
    default:
      msgInternalError("myField", __LINE__, "%s", "weak reference of a variable that is no record or object");
  }
  MyWeakReference* w = load<MyWeakReference*>(slot);
  if (w) {
    FIELD_CHECK(w->header.myClass == &MyWeakReference__myClass, "(*x)->myClass == &MyWeakReference__myClass");
    FIELD_CHECK(w->ref.type == f->type, "(*x)->ref.type == ref->type");
    FIELD_CHECK(target ? w->o == target : w->ref.data == f->data, "(*x)->ref.data == ref->data");
    return w;
  }
  w = static_cast<MyWeakReference*>(my_malloc_x(&g_weakPool, sizeof(MyWeakReference)));
  w->header.refCount = 1;  // the slot's
  w->header.myClass = &MyWeakReference__myClass;
  if (target) {
    w->o = target;
    w->ref = Field{&w->o, f->type};
  } else {
    w->ref = Field{f->data, f->type};
  }
  store<MyWeakReference*>(slot, w);
  return w;
}

Field* myweakref_get(MyWeakReference* x) { return x && x->ref.data ? &x->ref : nullptr; }

void myweakref_clear(MyWeakReference* x) {
  if (!x) return;
  FIELD_CHECK(x->header.refCount > 0, "x->refCount > 0");
  x->ref.data = nullptr;
  x->o = nullptr;
  myobj_release(x);
}

void MyWeakReference_free(MyWeakReference* x) {
  FIELD_CHECK(x->ref.data == nullptr, "x->ref.data == NULL");
  my_free_x(&g_weakPool, x);
}

// ---- Objects behind variables -------------------------------------------------------------

MyObject** fieldToObjectP(Field* f) {
  switch (code(f)) {
    case T_Byte: case T_Text: case T_ObjectP: return static_cast<MyObject**>(f->data);
    default:
      if (field_is_null(f)) return nullptr;
      fatalMismatch();
      return nullptr;
  }
}

MyObject* fieldToObject(Field* f) {
  switch (code(f)) {
    case T_Byte: case T_Text: case T_ObjectP: return load<MyObject*>(f->data);
    default:
      if (field_is_null(f)) return nullptr;
      fatalMismatch();
      return nullptr;
  }
}

MyLocator* field_get_locator(Field* f) {
  if (code(f) != T_Byte && code(f) != T_Text) {
    fatalMismatch();
    return nullptr;
  }
  return load<MyLocator*>(f->data);
}

// The text of a STRING given as a screen-field reference lives in this word
// until the next call.
static const char* g_sfText = nullptr;

void* fieldToSF(Field* f) {
  switch (code(f)) {
    case T_ScrFld: return f->data;
    case T_String: {
      MyString* s = load<MyString*>(f->data);
      g_sfText = s ? s->chars : "";
      return &g_sfText;
    }
    default:
      fatalMismatch();
      return nullptr;
  }
}

Field* field_bind(Field* target, const Field* source) {
  *target = *source;
  return target;
}

// ---- Heap variables -------------------------------------------------------------------

namespace {
struct DField {
  Field f;
  FieldType type;
};
}  // namespace

Field* dfield_create(FieldType* type) {
  DField* d = static_cast<DField*>(my_malloc_x(&g_dfieldPool, sizeof(DField)));
  if (type) {
    d->type = *type;
  } else {
    d->type.ftType = T_short;
    d->type.ftSize = 2;
  }
  // Containers refer to the descriptor they were made for, so those keep the given one.
  bool shared = type && (type->ftType == T_DArray || type->ftType == T_Dictionary);
  d->f.type = shared ? type : &d->type;
  d->f.data = myMallocZero(storageSize(&d->type));
  field_init_zero(&d->f);
  field_init_null(&d->f);
  return &d->f;
}

void dfield_free(Field* f) {
  if (!f) return;
  field_auto_free(f);
  myFree(f->data);
  my_free_x(&g_dfieldPool, reinterpret_cast<DField*>(f));
}

}  // extern "C"
