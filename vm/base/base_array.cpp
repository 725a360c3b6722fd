// Sorting of base.Array: the method programs call on a static or dynamic array
// variable to order its elements, or records by a member named by a key.
#include <strings.h>

#include "myArray.h"
#include "myLog.h"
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
  if (!array || !array->data) {
    vm_exception(4, -8083);
  } else {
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

}  // extern "C"
