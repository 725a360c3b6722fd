// C extension interface: the stable functions through which C extensions read
// their arguments, push their results and call 4GL functions. Each is a thin
// layer over the value stack and the typed pushes; misuse stops the program
// with an internal error naming the violated condition.
#include "qbxcapi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "myBytes.h"
#include "myConv.h"
#include "myField.h"
#include "myLog.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"

// An expression rather than a block, so it works as one statement, and __LINE__ gives the line of
// the check that failed. The text is written by hand and can differ from the tested condition. It
// goes through "%s", so a percent sign in it would not be read as a format.
#define CAPI_CHECK(cond, text) ((cond) ? (void)0 : msgInternalError("myCApi", __LINE__, "%s", text))

namespace {

using qbxbytes::load;

// The value at a depth below the top (0 is the top).
Field* valueAt(int depth) {
  // Walks down the "below" links from the top, one cell for each step of depth. The returned Field
  // still belongs to the stack: nothing is popped or copied, so it must be used before the cell
  // goes away.
  MyStackCell* x = mystack_top;
  CAPI_CHECK(x != nullptr, "(x = mystack_top)!=NULL");
  CAPI_CHECK(depth >= 0, "pos >= 0");
  for (int i = 0; i < depth; i++) {
    x = x->below;
    // A cell with nothing below it is the bottom one, so reaching it already means the depth is
    // too large. With two values on the stack, depths 0 and 1 pass and depth 2 stops here. On an
    // empty stack depth 0 skips this loop, and the check after it does the stopping.
    CAPI_CHECK(x != nullptr && x->below != nullptr, "(x = x->prev)!=NULL");
  }
  // The bottom cell holds no value.
  CAPI_CHECK(x->below != nullptr && x->field != nullptr, "x->field != NULL");
  return x->field;
}

uint32_t codeAt(Field* f) { return f->type->ftType; }

// DECIMAL or MONEY whose type is the cell's own descriptor.
void pushDecVar(const dec_t* v, int precisionScale, uint32_t code) {
  // The typed push comes first because it makes the cell that the lines below then change.
  if (code == T_money)
    qbx_pushMoney(v);
  else
    qbx_pushDecimal(v);
  MyStackCell* c = mystack_top;
  // The descriptor is kept inside the cell, so it lives as long as the value and the type's shared
  // descriptor stays unchanged. Clearing it first leaves no stale member from an earlier use of
  // the cell.
  std::memset(&c->ftCopy, 0, sizeof c->ftCopy);
  c->ftCopy.ftType = code;
  c->ftCopy.ftSize = 22;
  // This is the number qbxcapi_peekStackTypePrecisionAt hands back for the cell.
  c->ftCopy.ftDim = precisionScale;
  c->own.type = &c->ftCopy;
}

int popMoney(dec_t* out) {
  Field* f = nullptr;
  qbx_popFieldP(&f);
  return field_to_money(f, out);
}

}  // namespace

extern "C" {

const char* qbxcapi_peekStackTypeAt(int depth) { return fieldtypeName(valueAt(depth)->type); }
const char* qbxcapi_peekStackType(void) { return qbxcapi_peekStackTypeAt(0); }

// What the number means depends on the type: ftDim unchanged for the first group, a text length
// for character types, and the storage size for the rest.
int qbxcapi_peekStackTypePrecisionAt(int depth) {
  Field* f = valueAt(depth);
  FieldType* t = f->type;
  switch (t->ftType) {
    case T_Datetime: case T_Interval: case T_decimal: case T_money: return t->ftDim;
    // The size counts the terminating NUL, so a size of 11 gives 10.
    case T_Char: case T_Varchar: return t->ftSize - 1;
    case T_String: {
      // A STRING has no declared length, so its current one is used, kept below 65536; a null
      // pointer counts as 0.
      MyString* s = load<MyString*>(f->data);
      return s ? (int)(s->len % 65536) : 0;
    }
    default: return t->ftSize % 65536;
  }
}
int qbxcapi_peekStackTypePrecision(void) { return qbxcapi_peekStackTypePrecisionAt(0); }

int qbxcapi_peekStackIsNullAt(int depth) { return field_is_null(valueAt(depth)) ? 1 : 0; }
int qbxcapi_peekStackIsNull(void) { return qbxcapi_peekStackIsNullAt(0); }

// Bytes needed for the value as text, with the terminating NUL: "abc" gives 4 and a null STRING
// gives 1. A buffer of this size lets qbxcapi_peekStackCharsAt copy a character value uncut.
int qbxcapi_peekStackBufferSizeAt(int depth) {
  Field* f = valueAt(depth);
  switch (codeAt(f)) {
    case T_String: {
      MyString* s = load<MyString*>(f->data);
      return s ? s->len + 1 : 1;
    }
    case T_Char: case T_Varchar: return (int)std::strlen(static_cast<const char*>(f->data)) + 1;
    default: return field_format_len(f) + 1;
  }
}
int qbxcapi_peekStackBufferSize(void) { return qbxcapi_peekStackBufferSizeAt(0); }

void qbxcapi_peekStackCharsAt(int depth, char* buffer, int size) {
  Field* f = valueAt(depth);
  uint32_t c = codeAt(f);
  // Tested before the size, so a value of another type stops the program even when the buffer has
  // no room.
  CAPI_CHECK(c == T_String || c == T_Char || c == T_Varchar,
             "f->type->ftType == T_String || f->type->ftType == T_Char || f->type->ftType == T_Varchar");
  if (size < 1) return;
  const char* text;
  size_t len;
  if (c == T_String) {
    MyString* s = load<MyString*>(f->data);
    text = s && s->chars ? s->chars : "";
    len = s ? (size_t)s->len : 0;
  } else {
    text = static_cast<const char*>(f->data);
    len = std::strlen(text);
  }
  // One byte is kept for the NUL: "hello" with size 4 is stored as "hel".
  if (len > (size_t)(size - 1)) len = (size_t)(size - 1);
  std::memcpy(buffer, text, len);
  buffer[len] = 0;
}

// The typed peeks convert nothing: a SMALLINT on the stack stops the program here. They don't
// report NULL either, so ask qbxcapi_peekStackIsNullAt first.
int qbxcapi_peekStackIntAt(int depth) {
  Field* f = valueAt(depth);
  CAPI_CHECK(codeAt(f) == T_int, "f->type->ftType == T_int");
  return load<int32_t>(f->data);
}

int qbxcapi_peekStackShortAt(int depth) {
  Field* f = valueAt(depth);
  CAPI_CHECK(codeAt(f) == T_short, "f->type->ftType == T_short");
  return load<int16_t>(f->data);
}

float qbxcapi_peekStackFloatAt(int depth) {
  Field* f = valueAt(depth);
  CAPI_CHECK(codeAt(f) == T_float, "f->type->ftType == T_float");
  return load<float>(f->data);
}

double qbxcapi_peekStackDoubleAt(int depth) {
  Field* f = valueAt(depth);
  CAPI_CHECK(codeAt(f) == T_double, "f->type->ftType == T_double");
  return load<double>(f->data);
}

void qbxcapi_peekStackDecAt(int depth, dec_t* out) {
  Field* f = valueAt(depth);
  CAPI_CHECK(codeAt(f) == T_decimal || codeAt(f) == T_money,
             "f->type->ftType == T_decimal || f->type->ftType == T_money");
  std::memcpy(out, f->data, sizeof *out);
}

int qbxcapi_popMInt(int* out) { return qbx_popIntNull(out); }
// Gives back the caller's pointer instead of the status that qbxcapi_popMInt returns for the same
// pop.
int* qbxcapi_popInt4(int* out) {
  qbx_popIntNull(out);
  return out;
}
int qbxcapi_popInt2(short* out) { return qbx_popShortNull(out); }
int64_t* qbxcapi_popBigint(int64_t* out) {
  qbx_popBigint(out);
  return out;
}
int qbxcapi_popFloat(float* out) { return qbx_popFloat(out); }
int qbxcapi_popDouble(double* out) { return qbx_popDouble(out); }
int* qbxcapi_popDate(int* out) {
  qbx_popDate(out);
  return out;
}
int qbxcapi_popDateTime(datetime_value* out, int qualifier) {
  // The qualifier is set in the result before the pop, so it is already there when qbx_popDateTime
  // runs.
  out->qualifier = (uint16_t)qualifier;
  return qbx_popDateTime(out, qualifier);
}
int qbxcapi_popInterval(datetime_value* out, int qualifier) {
  out->qualifier = (uint16_t)qualifier;
  return qbx_popInterval(out, qualifier);
}
int qbxcapi_popDecimal(dec_t* out) { return qbx_popDecimal(out); }
int qbxcapi_popDecimalVar(dec_t* out, int precisionScale) {
  qbx_popDecimal(out);
  return decPostAssign(out, precisionScale);
}
int qbxcapi_popMoney(dec_t* out) { return popMoney(out); }
int qbxcapi_popMoneyVar(dec_t* out, int precisionScale) {
  popMoney(out);
  return decPostAssign(out, precisionScale);
}
int qbxcapi_popQuote(char* buffer, int size) { return qbx_popQuote(buffer, size); }
int qbxcapi_popVarChar(char* buffer, int size) { return qbx_popVarChar(buffer, size); }
int qbxcapi_popString(char* buffer, int size) { return qbx_popString(buffer, size); }
void qbxcapi_popLocator(void** out) { qbx_popLocator(out); }

void qbxcapi_pushMInt(int v) { qbx_pushInt(v); }
void qbxcapi_pushInt4(int v) { qbx_pushInt(v); }
// Returning a value to 4GL is pushing it, so each ret function makes the same kind of push as its
// partner.
void qbxcapi_retMInt(int v) { qbx_pushInt(v); }
void qbxcapi_retInt4(int v) { qbx_pushInt(v); }
void qbxcapi_pushInt2(int v) { qbx_pushShort((int16_t)v); }
void qbxcapi_retInt2(int v) { qbx_pushShort((int16_t)v); }
// The push takes two 32-bit halves, low one first: 4294967298 goes as 2 and 1, and -1 as -1 and
// -1.
void qbxcapi_pushBigint(int64_t v) { qbx_pushBigint((int32_t)(uint32_t)v, (int32_t)(v >> 32)); }
void qbxcapi_pushFloat(float* v) { qbx_pushFloat(*v); }
void qbxcapi_retFloat(float* v) { qbx_pushFloat(*v); }
void qbxcapi_pushDouble(double* v) { qbx_pushDouble(*v); }
void qbxcapi_retDouble(double* v) { qbx_pushDouble(*v); }
void qbxcapi_pushDate(int day) { qbx_pushDate(day); }
void qbxcapi_retDate(int day) { qbx_pushDate(day); }
void qbxcapi_pushDatetime(datetime_value* v) { qbx_pushDatetime(v); }
void qbxcapi_retDateTime(datetime_value* v) { qbx_pushDatetime(v); }
void qbxcapi_pushInterval(datetime_value* v) { qbx_pushInterval(v); }
void qbxcapi_retInterval(datetime_value* v) { qbx_pushInterval(v); }
void qbxcapi_pushDecimal(dec_t* v) { qbx_pushDecimal(v); }
void qbxcapi_retDecimal(dec_t* v) { qbx_pushDecimal(v); }
void qbxcapi_pushMoney(dec_t* v) { qbx_pushMoney(v); }
void qbxcapi_retMoney(dec_t* v) { qbx_pushMoney(v); }
void qbxcapi_pushDecimalVar(dec_t* v, int precisionScale) { pushDecVar(v, precisionScale, T_decimal); }
void qbxcapi_pushMoneyVar(dec_t* v, int precisionScale) { pushDecVar(v, precisionScale, T_money); }
void qbxcapi_pushQuote(const char* text, int length) { qbx_pushQuote(text, length); }
void qbxcapi_pushVarChar(const char* text, int length) { qbx_pushQuote(text, length); }
void qbxcapi_retQuote(const char* text) { qbx_pushStr(text); }
void qbxcapi_retVarChar(const char* text) { qbx_pushStr(text); }

int qbxcapi_call4gl(const char* name, int nargs) {
  // Tested before the call, since calling through a null pointer would crash without saying why.
  if (!qbx_call4gl) {
    std::fputs("ERROR(-6218): No runtime. You must call qbx_start() before calling qbx_call4gl().\n", stderr);
    std::exit(1);
  }
  return qbx_call4gl(name, nargs);
}

}  // extern "C"
