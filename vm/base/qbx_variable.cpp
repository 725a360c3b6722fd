// Variable built-ins: INITIALIZE, VALIDATE, the set-up of a FOR loop, CAST and
// INSTANCEOF, type attributes and the DECIMAL mathematical functions.
// The FOR set-up leaves rtsCarry at 1 when the body must not run at all.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "myDecimal.h"
#include "myDecimalConv.h"
#include "myLog.h"
#include "myPCode.h"
#include "qbxlib.h"

#include "myAssign.h"
#include "myConv.h"
#include "myJava.h"
#include "myStack.h"
#include "myString.h"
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

// INITIALIZE ... LIKE, VALIDATE ... LIKE, assignment as an expression, screen-array
// references, type attributes and the DECIMAL mathematical functions.
namespace {

// The i-th item of a text of items separated by '^'.
std::vector<std::string> splitItems(const char* text) {
  std::vector<std::string> items;
  std::string all = text ? text : "";
  size_t start = 0;
  for (;;) {
    size_t end = all.find('^', start);
    items.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return items;
}

// Descriptor of a screen-field reference: {record name, 0-based row}.
FieldType g_scrFldType = {T_ScrFld, (int32_t)(2 * sizeof(void*)), 0, nullptr, nullptr, nullptr,
                          (int32_t)alignof(void*), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

void pushDecimalResult(int status, const dec_t& r) {
  if (status != 0 || pdecisnull(&r)) {
    dec_t n{};
    n.pos = DECPOSNULL;
    qbx_pushDecimal(&n);
  } else {
    qbx_pushDecimal(&r);
  }
}

// sqrt, exp and logn: NULL for a NULL argument or one outside the domain.
int decimalUnary(int (*op)(const dec_t*, dec_t*)) {
  dec_t x{};
  qbx_popDecimal(&x);
  dec_t r{};
  int status = pdecisnull(&x) ? -1 : op(&x, &r);
  pushDecimalResult(status, r);
  return 1;
}

}  // namespace

extern "C" {

int rts_initZero(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Field* f;
  qbx_popFieldP(&f);
  field_auto_free(f);
  std::memset(f->data, 0, (size_t)f->type->ftSize);
  field_init_zero(f);
  return 0;
}

int rts_initLike(int argc) {
  VM_CHECK_ARGC(argc, 2);
  fieldlist list;
  qbx_popArgList(&list);
  char* text;
  qbx_popStr(&text);
  std::vector<std::string> items = splitItems(text);
  size_t i = 0;
  while (Field* f = fieldlist_next(&list)) {
    const std::string item = i < items.size() ? items[i] : std::string();
    i++;
    if (item.empty())
      field_init_null(f);
    else
      field_init_like(f, item.c_str());
  }
  return 0;
}

int rts_validateLike(int argc) {
  VM_CHECK_ARGC(argc, 2);
  fieldlist list;
  qbx_popArgList(&list);
  char* text;
  qbx_popStr(&text);
  std::vector<std::string> items = splitItems(text);
  size_t i = 0;
  while (Field* f = fieldlist_next(&list)) {
    const std::string item = i < items.size() ? items[i] : std::string();
    i++;
    if (!field_test_range(f, item.c_str())) {
      qbx_status = -1321;
      vm_exception(4, -1321);
      return 0;
    }
  }
  qbx_status = 0;
  return 0;
}

int rts_exprAssign(int argc) {
  VM_CHECK_ARGC(argc, 2);
  Field* b;
  Field* a;
  qbx_popFieldP(&b);
  qbx_popFieldP(&a);
  field_assign_field(a, b);
  qbx_pushFieldP(a);
  return 1;
}

int rts_opScrArr(int argc) {
  VM_CHECK_ARGC(argc, 2);
  int idx = 0;
  qbx_popInt(&idx);
  char* text;
  qbx_popStrClipped(&text);
  // The cell keeps the name's counted string alive as long as the reference.
  qbx_pushMyStringP(mystr_create(text));
  MyStackCell* c = mystack_top;
  char* name = c->str->chars;
  intptr_t row = idx == QBX_NULL_INT ? -1 : (intptr_t)idx - 1;
  std::memcpy(c->value.bytes, &name, sizeof name);
  std::memcpy(c->value.bytes + sizeof name, &row, sizeof row);
  c->own = {c->value.bytes, &g_scrFldType};
  c->field = &c->own;
  return 1;
}

int qbx_get_type_attribute(int argc) {
  VM_CHECK_ARGC(argc, 2);
  char* text;
  qbx_popStr(&text);
  std::string name = text ? text : "";
  Field* f;
  qbx_popFieldP(&f);
  const char* value = nullptr;
  if (f && f->type && f->type->ftAttr)
    for (QbxAttribute** a = f->type->ftAttr; *a; a++)
      if ((*a)->name && std::strcmp((*a)->name->chars, name.c_str()) == 0) {
        value = (*a)->value ? (*a)->value->chars : "";
        break;
      }
  std::string copy = value ? value : "";
  if (value)
    qbx_pushStr(copy.c_str());
  else
    qbx_pushMyStringP(mystr_createQbxNull());
  return 1;
}

int qbx_decimal_sqrt(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return decimalUnary(pdecsqrt);
}

int qbx_decimal_exp(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return decimalUnary(pdecexp);
}

int qbx_decimal_logn(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return decimalUnary(pdeclogn);
}

int qbx_decimal_power(int argc) {
  VM_CHECK_ARGC(argc, 2);
  dec_t y{};
  dec_t x{};
  qbx_popDecimal(&y);
  qbx_popDecimal(&x);
  dec_t r{};
  int status = pdecisnull(&x) || pdecisnull(&y) ? -1 : pdecpower(&x, &y, &r);
  pushDecimalResult(status, r);
  return 1;
}

int qbx_decimal_truncate(int argc) {
  VM_CHECK_ARGC(argc, 2);
  int scale = 0;
  qbx_popInt(&scale);
  dec_t x{};
  qbx_popDecimal(&x);
  if (!pdecisnull(&x) && scale >= 0 && scale != QBX_NULL_INT) pdectrunc(&x, scale);
  pushDecimalResult(0, x);
  return 1;
}

}  // extern "C"
