// Variable built-ins: INITIALIZE ... TO NULL and the set-up of a FOR loop.
// The FOR set-up leaves rtsCarry at 1 when the body must not run at all.
#include <cstdint>
#include <string>

#include "myAssign.h"
#include "myConv.h"
#include "myJava.h"
#include "myStack.h"
#include "qbx_builtins.h"
#include "vm_builtins.h"

extern "C" int rtsCarry __attribute__((weak));

extern "C" {

int rts_initNull(int argc) {
  VM_CHECK_ARGC(argc, 1);
  fieldlist list;
  qbx_popArgList(&list);
  while (Field* f = fieldlist_next(&list)) field_init_null(f);
  return 0;
}

int rts_forInit(int argc) {
  VM_CHECK_ARGC(argc, 4);
  Field* end;
  Field* step;
  Field* start;
  Field* idx;
  qbx_popFieldP(&end);
  qbx_popFieldP(&step);
  qbx_popFieldP(&start);
  qbx_popFieldP(&idx);
  field_assign_field(idx, start);
  int carry;
  if (idx->type->ftType == T_bigint) {
    int64_t i = 0, e = 0, s = 0;
    field_to_bigint(idx, &i);
    field_to_bigint(end, &e);
    field_to_bigint(step, &s);
    carry = s < 0 ? i < e : i > e;
  } else {
    int i = 0, e = 0, s = 0;
    field_to_int(idx, &i);
    field_to_int(end, &e);
    field_to_int(step, &s);
    carry = s < 0 ? i < e : i > e;
  }
  if (&rtsCarry) rtsCarry = carry;
  return 0;
}

}  // extern "C"

// INSTANCEOF and CAST of Java objects: the class name comes last.
extern "C" {

int rts_instanceof(int argc) {
  VM_CHECK_ARGC(argc, 2);
  char* text = nullptr;
  qbx_popStr(&text);
  std::string name = text ? text : "";
  Field* f = nullptr;
  qbx_popFieldP(&f);
  int r = field_instanceof(f, name.c_str());
  qbx_pushInt(r);
  return 1;
}

// The object stays on the stack as the result.
int rts_cast(int argc) {
  VM_CHECK_ARGC(argc, 2);
  char* text = nullptr;
  qbx_popStr(&text);
  std::string name = text ? text : "";
  field_cast(mystack_top->field, name.c_str());
  return 1;
}

}  // extern "C"
