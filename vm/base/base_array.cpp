// The base.Array methods programs call on a static or dynamic array variable:
// length, growth and shrinking, search, sort (of elements, or of records by a
// member named by a key) and deep copy into another array.
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "myArray.h"
#include "myAssign.h"
#include "myLog.h"
#include "myOperators.h"
#include "myStack.h"
#include "qbx_builtins.h"
#include "vm_builtins.h"

namespace {

// Index of the member of a record type named by key, ignoring case; -1 when none.
int memberNamed(FieldType* record, const char* key) {
  for (int i = 0; record->ftMemberList && i < record->ftDim; i++) {
    const char* name = record->ftMemberList[i].name;
    if (name && key && strcasecmp(name, key) == 0) return i;
  }
  return -1;
}

constexpr int kFatal = 32;
constexpr int kError = 4;

// An array that cannot grow as far as asked ends the program.
void checkGrowth(int status) {
  if (status == -1326) myOutOfMemory();
}

// The receiver of an array method: null (after raising -8083) when the
// variable holds no array; a value of another kind stops the program.
Field* receiver(Field* f) {
  if (!f || !f->data) {
    vm_exception(kError, -8083);
    return nullptr;
  }
  switch (f->type->ftType) {
    case T_Array:
      return f;
    case T_DArray:
      if (*static_cast<void**>(f->data)) return f;
      vm_exception(kError, -8083);
      return nullptr;
    default:
      vm_exception(kFatal, -1260);
      return nullptr;
  }
}

// The member a key selects in record elements: 0 for elements that are not
// records, -1 (after raising -8112) when the key names no member.
int selectMember(Field* array, const char* key) {
  FieldType* et = array->type->ftElementType;
  if (!et || et->ftType != T_Struct) return 0;
  int m = memberNamed(et, key);
  if (m < 0) vm_exception(kError, -8112);
  return m;
}

// First position in from..to (1-based, clipped to the array) whose element,
// or its selected member, equals value; 0 when none. NULL never matches.
int searchRange(Field* array, int member, Field* value, int64_t from, int64_t to) {
  int64_t start = std::max<int64_t>(from, 1);
  int64_t end = std::min<int64_t>(to, qbxArray_getLength(array));
  if (field_is_null(value)) return 0;
  bool records = array->type->ftElementType && array->type->ftElementType->ftType == T_Struct;
  for (int64_t i = start; i <= end; i++) {
    Field e;
    checkGrowth(qbxArray_getElement(array, static_cast<int>(i - 1), &e));
    Field m;
    Field* probe = &e;
    if (records) {
      field_get_member(&e, member, &m);
      probe = &m;
    }
    if (field_compare(probe, value) == 0) return static_cast<int>(i);
  }
  return 0;
}

void copyArray(Field* dst, Field* src);

// Deep copy of one value: records member by member (in declaration order, up
// to the shorter list), dynamic arrays element by element, anything else by
// assignment.
void copyValue(Field* dst, Field* src) {
  uint32_t dt = dst->type->ftType, st = src->type->ftType;
  if (dt == T_Struct && st == T_Struct) {
    int n = std::min(dst->type->ftDim, src->type->ftDim);
    for (int i = 0; i < n; i++) {
      Field d, s;
      field_get_member(dst, i, &d);
      field_get_member(src, i, &s);
      copyValue(&d, &s);
    }
    return;
  }
  if (dt == T_DArray && st == T_DArray && *static_cast<void**>(dst->data) && *static_cast<void**>(src->data)) {
    copyArray(dst, src);
    return;
  }
  field_assign_field(dst, src);
}

// Element i of dst receives a copy of element i of src for every position of
// src; a dynamic dst ends with src's length, a static one keeps its size and
// takes only the positions it has.
void copyArray(Field* dst, Field* src) {
  bool dynamic = dst->type->ftType == T_DArray;
  if (dynamic ? *static_cast<void**>(dst->data) == *static_cast<void**>(src->data) : dst->data == src->data) return;
  int n = qbxArray_getLength(src);
  int room = dynamic ? n : std::min(n, qbxArray_getLength(dst));
  for (int i = 0; i < room; i++) {
    Field d, s;
    checkGrowth(qbxArray_getElement(src, i, &s));
    checkGrowth(qbxArray_getElement(dst, i, &d));
    copyValue(&d, &s);
  }
  if (dynamic) checkGrowth(qbxArray_setLength(dst, n) < 0 ? -1326 : 0);
}

}  // namespace

extern "C" {

// sort(key:STRING, reverse:INTEGER): stable; NULLs first ascending, last descending.
int Array_sort(int argc) {
  VM_CHECK_ARGC(argc, 3);
  int reverse = 0;
  qbx_popInt(&reverse);
  char* key = nullptr;
  qbx_popStrClipped(&key);
  Field* array;
  qbx_popFieldP(&array);
  if ((array = receiver(array))) {
    FieldType* et = array->type->ftElementType;
    int member = 0;
    if (et && et->ftType == T_Struct) member = memberNamed(et, key);
    if (member < 0)
      vm_exception(4, -8112);
    else
      qbxArray_sort(array, member, reverse == 0 || reverse == QBX_NULL_INT ? 1 : -1);
  }
  mystack_release(3);
  return 0;
}

// appendElement(): a dynamic array grows by one NULL element; a static one is unchanged.
int Array_appendElement(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Field* f;
  qbx_popFieldP(&f);
  if (Field* a = receiver(f)) {
    if (a->type->ftType == T_DArray) checkGrowth(qbxArray_appendElement(a));
  }
  mystack_release(1);
  return 0;
}

// clear(): every element NULL; a dynamic array's length becomes 0.
int Array_clear(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Field* f;
  qbx_popFieldP(&f);
  if (Field* a = receiver(f)) qbxArray_clear(a);
  mystack_release(1);
  return 0;
}

// copyTo(dst): deep copy into an array of the same element type.
int Array_copyTo(int argc) {
  VM_CHECK_ARGC(argc, 2);
  Field* dst;
  qbx_popFieldP(&dst);
  Field* f;
  qbx_popFieldP(&f);
  if (Field* src = receiver(f)) {
    bool isArray = dst && dst->data && (dst->type->ftType == T_Array ||
                                        (dst->type->ftType == T_DArray && *static_cast<void**>(dst->data)));
    if (!isArray || dst->type->ftElementType != src->type->ftElementType)
      vm_exception(kError, -8112);
    else
      copyArray(dst, src);
  }
  mystack_release(2);
  return 0;
}

// deleteElement(index): positions outside the array are ignored.
int Array_deleteElement(int argc) {
  VM_CHECK_ARGC(argc, 2);
  int index = 0;
  qbx_popInt(&index);
  Field* f;
  qbx_popFieldP(&f);
  if (Field* a = receiver(f)) {
    if (index >= 1 && index <= qbxArray_getLength(a)) qbxArray_deleteElement(a, index - 1);
  }
  mystack_release(2);
  return 0;
}

// getLength(): the current length, a static array's size, a Java array's length.
int Array_getLength(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Field* f;
  qbx_popFieldP(&f);
  Field* a = nullptr;
  if (f && f->data && f->type->ftType == T_ObjectP) {  // a Java array
    a = *static_cast<void**>(f->data) ? f : nullptr;
    if (!a) vm_exception(kError, -8083);
  } else {
    a = receiver(f);
  }
  int n = a ? qbxArray_getLength(a) : 0;
  mystack_release(1);
  if (a)
    qbx_pushInt(n);
  else
    qbx_pushInt(QBX_NULL_INT);
  return 1;
}

// insertElement(index): dynamic 1..length+1, static 1..size; elsewhere nothing.
int Array_insertElement(int argc) {
  VM_CHECK_ARGC(argc, 2);
  int index = 0;
  qbx_popInt(&index);
  Field* f;
  qbx_popFieldP(&f);
  if (Field* a = receiver(f)) {
    int64_t last = static_cast<int64_t>(qbxArray_getLength(a)) + (a->type->ftType == T_DArray ? 1 : 0);
    if (index >= 1 && index <= last) checkGrowth(qbxArray_insertElement(a, index - 1));
  }
  mystack_release(2);
  return 0;
}

// search(key, value): first position equal to value, 0 when none.
int Array_search(int argc) {
  VM_CHECK_ARGC(argc, 3);
  Field* value;
  qbx_popFieldP(&value);
  char* key = nullptr;
  qbx_popStrClipped(&key);
  Field* f;
  qbx_popFieldP(&f);
  Field* a = receiver(f);
  int found = 0;
  if (a) {
    int member = selectMember(a, key);
    if (member >= 0) found = searchRange(a, member, value, 1, qbxArray_getLength(a));
  }
  mystack_release(3);
  if (a)
    qbx_pushInt(found);
  else
    qbx_pushInt(QBX_NULL_INT);
  return 1;
}

// searchRange(key, value, from, to): search limited to from..to.
int Array_searchRange(int argc) {
  VM_CHECK_ARGC(argc, 5);
  int to = 0, from = 0;
  qbx_popInt(&to);
  qbx_popInt(&from);
  Field* value;
  qbx_popFieldP(&value);
  char* key = nullptr;
  qbx_popStrClipped(&key);
  Field* f;
  qbx_popFieldP(&f);
  Field* a = receiver(f);
  int found = 0;
  if (a) {
    int member = selectMember(a, key);
    if (member >= 0) found = searchRange(a, member, value, from, to);
  }
  mystack_release(5);
  if (a)
    qbx_pushInt(found);
  else
    qbx_pushInt(QBX_NULL_INT);
  return 1;
}

}  // extern "C"
