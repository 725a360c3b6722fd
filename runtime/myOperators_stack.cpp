// Stack-level operators: references to variables, members and elements, assignment, substrings,
// CLIPPED, SPACES, COLUMN and the FOR-loop steps.
//
// These work on references rather than scalar values: a member or element reference is kept in
// the cell's own Field, so it stays valid while the cell holds it. Loop steps compute in 64 bits
// and never store a value the loop variable's type cannot hold.
#include <cstring>
#include <string>

#include "myArray.h"
#include "myAssign.h"
#include "myBytes.h"
#include "myConv.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myOperators.h"
#include "myStack.h"
#include "myStrUtil.h"
#include "myString.h"

extern "C" {
// Java array access of the Java bridge.
int JavaAarray_getElement(Field* array, int index);
int JavaAarray_aload(Field* array, int index, Field* value);
}

namespace {

#define OP_CHECK(cond, text) ((cond) ? (void)0 : msgInternalError("myOperators.c", __LINE__, "%s", text))

using qbxbytes::load;
using qbxbytes::store;

void raise(int cls, int status) {
  if (vm_exception) vm_exception(cls, status);
}

void fatal(int status) {
  if (vm_exception)
    vm_exception(32, status);
  else
    msgError(status);
}

Field* pop() {
  OP_CHECK(mystack_depth() > 0, "pop of the bottom of the stack");
  return mystack_pop();
}

MyStackCell* top() {
  OP_CHECK(mystack_depth() > 0, "pop of the bottom of the stack");
  return mystack_top;
}

// Pushes a reference held in the cell's own Field (for references made here, like members).
void pushOwnRef(Field f) {
  qbx_pushNull();
  mystack_top->own = f;
  mystack_top->field = &mystack_top->own;
}

// Gives the top cell a private descriptor of the code and size, over its inline value area.
void retypeTop(uint32_t typeCode, int32_t size) {
  MyStackCell* c = mystack_top;
  std::memset(&c->ftCopy, 0, sizeof c->ftCopy);
  c->ftCopy.ftType = typeCode;
  c->ftCopy.ftSize = size;
  c->own = {c->value.bytes, &c->ftCopy};
  c->field = &c->own;
}

Field memberOf(Field* rec, int i) {
  FieldMember* m = rec->type->ftMemberList;
  OP_CHECK(i >= 0 && i < rec->type->ftDim && m != nullptr, "i >= 0 && i < f->type->ftDim");
  return Field{static_cast<char*>(rec->data) + m[i].offset, m[i].type};
}

// Pushes the members of a record from `from`, `count` of them (-1: all); nested records flatten.
int pushMembers(Field* rec, int from, int count) {
  int pushed = 0;
  for (int i = from; i < rec->type->ftDim && (count < 0 || pushed < count); i++, pushed++) {
    Field m = memberOf(rec, i);
    if (m.type->ftType == T_Struct)
      pushMembers(&m, 0, -1);
    else
      pushOwnRef(m);
  }
  return pushed;
}

}  // namespace

// ---- References, lists, records and arrays ------------------------------------

void op_pushV(Field* variable) { qbx_pushRef(variable); }
void op_pushC(Field* constant) { qbx_pushRef(constant); }

void op_genList(int n) {
  qbx_pushNull();
  retypeTop(T_List, n);
  mystack_top->own.data = nullptr;
}

int op_popFunctionArg(Field* parameter) { return stackPop(parameter); }
int op_retAlloc(int n) { return mystack_retAlloc(n); }

void rts_OpPop(void) { pop(); }

void op_recExpand(void) {
  Field rec = *pop();
  OP_CHECK(rec.type->ftType == T_Struct, "rec.* of a value that is no RECORD");
  pushMembers(&rec, 0, -1);
}

void op_recThru(int skip, int count) {
  Field rec = *pop();
  OP_CHECK(rec.type->ftType == T_Struct, "rec.a THRU rec.b of a value that is no RECORD");
  int pushed = pushMembers(&rec, skip, count);
  OP_CHECK(pushed == count, "s.curr");
}

void op_recMember(int i) {
  MyStackCell* c = top();
  Field rec = *c->field;
  if (rec.type->ftType != T_Struct) {
    fatal(-1260);
    return;
  }
  c->own = memberOf(&rec, i);
  c->field = &c->own;
}

void op_arrSub(void) {
  Field* idxField = pop();
  int index;
  switch (idxField->type->ftType) {
    case T_short: index = load<int16_t>(idxField->data) - 1; break;
    case T_int: {
      int v = load<int32_t>(idxField->data);
      index = v == QBX_NULL_INT ? v : v - 1;
      break;
    }
    default: {
      int v = fieldToInt(idxField);
      index = v == QBX_NULL_INT ? v : v - 1;
      break;
    }
  }
  MyStackCell* c = top();
  Field array = *c->field;
  int status;
  if (array.type->ftType == T_ObjectP) {
    status = JavaAarray_getElement(&array, index);
  } else {
    Field element{nullptr, nullptr};
    status = qbxArray_getElement(&array, index, &element);
    if (status == 0) {
      c->own = element;
      c->field = &c->own;
    }
  }
  if (status != 0) fatal(-1326);
}

void rts_OpAload(void) {
  Field* value = pop();
  Field* idx = pop();
  Field* array = pop();
  int index = fieldToInt(idx);
  JavaAarray_aload(array, index - 1, value);
}

// ---- Assignment --------------------------------------------------------------------

int op_AssR(void) {
  Field* value = pop();
  Field* target = pop();
  return field_assign_field(target, value);
}

int op_AssF(void) {
  Field* value = pop();
  Field* target = pop();
  OP_CHECK(target != nullptr, "dst != NULL");
  int status = field_assign_field(target, value);
  if (status != 0) {
    raise(16, status);
    mystack_release(2);
  }
  return status;
}

// ---- Text operators ------------------------------------------------------------------

void rts_Op1Clipp(void) {
  MyStackCell* c = top();
  Field* f = c->field;
  switch (f->type->ftType) {
    case T_String: {
      MyString* s = load<MyString*>(f->data);
      if (!s) return;
      MyString* keep = nullptr;
      s_ass(&keep, s);  // the string must outlive the cell it is popped from
      pop();
      qbx_pushMyStringP(mystr_trimRight(keep));
      s_free(&keep);
      break;
    }
    case T_Char: case T_Varchar: {
      const char* text = static_cast<const char*>(f->data);
      int len = mystrclippedlen(text);
      MyString* s = len > 0 ? mystr_createN(text, len) : mystr_createQbxNull();
      pop();
      qbx_pushMyStringP(s);
      break;
    }
    case T_sChar:
      fatal(-1260);
      break;
    default:
      break;  // every other value stays as it is
  }
}

void rts_Op1Spaces(void) {
  int n = fieldToShort(pop());
  if (n < 0) n = 0;
  std::string blanks((size_t)n, ' ');
  qbx_pushQuote(blanks.c_str(), n);
}

void rts_Op1Column(void) {
  int n = fieldToShort(pop());
  qbx_pushInt(n);
  retypeTop(T_Column, 4);
}

// ---- Substrings --------------------------------------------------------------------------

namespace {

void substring(bool twoIndexes, bool target) {
  int j = fieldToInt(pop());
  int i = twoIndexes ? fieldToInt(pop()) : j;
  MyStackCell* c = top();
  Field base = *c->field;
  uint32_t bt = base.type->ftType;
  if (bt != T_Char && bt != T_Varchar) {
    fatal(-1260);
    pop();
    qbx_pushNull();
    return;
  }
  const int64_t perChar = QBX_LOGICAL_CHARS > 1 ? QBX_LOGICAL_CHARS : 1;
  int64_t length = (int64_t)j - i + 1;
  if (i < 1 || length < 0 || (int64_t)j * perChar >= base.type->ftSize) {
    fatal(-1332);
    i = 1;  // the debugger may go on: with the first character
    length = 1;
  }
  if (target) {
    FieldSubstring sub{(int32_t)bt, i - 1, base.type->ftSize - 1, (int32_t)length, static_cast<char*>(base.data)};
    store(c->value.bytes, sub);
    retypeTop(T_sChar, (int32_t)sizeof sub);
    return;
  }
  std::string buffer((size_t)(length * perChar + 1), '\0');
  const char* text = static_cast<const char*>(base.data);
  if (*text && (int64_t)std::strlen(text) >= i - 1 && length > 0) mymbs_substr_x(buffer.data(), text, i - 1, (int)length);
  pop();
  stPushChar2(buffer.c_str(), (int)std::strlen(buffer.c_str()), (int)bt);
  // The value keeps the declared size of the substring.
  mystack_top->ftCopy.ftSize = (int32_t)(length * perChar + 1);
}

}  // namespace

void rts_OpSubStr1(void) { substring(false, false); }
void rts_OpSubStr2(void) { substring(true, false); }
void rts_OpSubStr1Left(void) { substring(false, true); }
void rts_OpSubStr2Left(void) { substring(true, true); }

// ---- FOR loops ------------------------------------------------------------------------------

namespace {

int64_t limitOf(Field* f) {
  switch (f->type->ftType) {
    case T_short: return load<int16_t>(f->data);
    case T_int: return load<int32_t>(f->data);
    case T_tinyint: return load<int8_t>(f->data);
    default: return fieldToInt(f);
  }
}

// A BIGINT operand of a loop; NULL and failures count as 0.
int64_t bigOrZero(Field* f) {
  int64_t v = QBX_NULL_BIGINT;
  if (field_to_bigint(f, &v) != 0 || v == QBX_NULL_BIGINT) return 0;
  return v;
}

bool passed(int64_t value, int64_t step, int64_t limit) { return step < 0 ? value < limit : limit < value; }

// Adds step to the loop variable and sets rtsCarry; stepForm tells rts_OpForStep from rts_OpFor.
void forStep(Field* var, Field* stepField, Field* limitField) {
  bool stepForm = stepField != nullptr;
  switch (var->type->ftType) {
    case T_short: case T_tinyint: {
      bool tiny = var->type->ftType == T_tinyint;
      int64_t v = tiny ? load<int8_t>(var->data) : load<int16_t>(var->data);
      int64_t step = stepForm ? fieldToInt(stepField) : 1;
      int64_t limit = stepForm ? fieldToInt(limitField) : limitOf(limitField);
      int64_t nv = v + step;
      bool out = tiny ? (nv < -128 || nv > 127) : (nv > 32767 || nv < -32767);
      if (out) {
        raise(4, tiny ? -8097 : -1214);
        return;
      }
      if (tiny)
        store<int8_t>(var->data, (int8_t)nv);
      else
        store<int16_t>(var->data, (int16_t)nv);
      rtsCarry = passed(nv, step, limit) ? 1 : 0;
      break;
    }
    case T_int: {
      int64_t v = load<int32_t>(var->data);
      int64_t step = stepForm ? fieldToInt(stepField) : 1;
      int64_t limit = stepForm ? fieldToInt(limitField) : limitOf(limitField);
      int64_t nv = v + step;
      // Past the INTEGER range the loop ends instead of wrapping into the NULL value.
      if (nv > INT32_MAX || nv <= INT32_MIN) {
        rtsCarry = 1;
        return;
      }
      store<int32_t>(var->data, (int32_t)nv);
      rtsCarry = passed(nv, step, limit) ? 1 : 0;
      break;
    }
    case T_bigint: {
      int64_t v = load<int64_t>(var->data);
      int64_t step = stepForm ? bigOrZero(stepField) : 1;
      int64_t limit = bigOrZero(limitField);
      int64_t nv;
      if (__builtin_add_overflow(v, step, &nv) || nv == QBX_NULL_BIGINT) {
        rtsCarry = 1;
        return;
      }
      store<int64_t>(var->data, nv);
      rtsCarry = passed(nv, step, limit) ? 1 : 0;
      break;
    }
    default:
      msgInternalError("myOperators.c", __LINE__, "FOR loop over a %s variable", fieldtypeName(var->type));
  }
}

}  // namespace

void rts_OpFor(void) {
  Field* limit = pop();
  Field* var = pop();
  forStep(var, nullptr, limit);
}

void rts_OpForStep(void) {
  Field* limit = pop();
  Field* step = pop();
  Field* var = pop();
  forStep(var, step, limit);
}
