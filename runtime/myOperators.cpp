// Operators of expressions on the value stack: the operator table, arithmetic with type
// promotion, comparison of any two values, three-valued logic, CASE and NVL tests.
//
// Every operator pops its operands (right on top), computes and pushes exactly one result, so
// the stack stays balanced even after an error has been raised through vm_exception. Operand
// pairs are classified through two kind tables indexed by the two type codes; integer results
// are computed in 64 (or 128) bits first and only then fitted, so no machine overflow can occur.
#include "myOperators.h"
#include "myBytes.h"
#include "myOperatorList.h"

#include <cmath>
#include <cstring>
#include <string>

#include "myConv.h"
#include "myDate.h"
#include "myDatetime.h"
#include "myDecimal.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myStack.h"
#include "myString.h"
#include "myos.h"

int rtsCarry = 0;

namespace {

#define OP_CHECK(cond, text) ((cond) ? (void)0 : msgInternalError("myOperators.c", __LINE__, "%s", text))

constexpr int kDateNull = QBX_NULL_DATE;
constexpr uint16_t kYearToDay = 0x804;

using qbxbytes::load;
using qbxbytes::store;

void raise(int cls, int status) {
  if (vm_exception) vm_exception(cls, status);
}

// A fatal error: reported and ended through the virtual machine's hook (which lets the
// debugger go on), or directly when no virtual machine is attached.
void fatal(int status) {
  if (vm_exception)
    vm_exception(32, status);
  else
    msgError(status);
}

Field* pop() {
  // Only the bottom cell has no cell below it.
  OP_CHECK(mystack_top != nullptr && mystack_top->below != nullptr, "pop of the bottom of the stack");
  return mystack_pop();
}

// Fast path of the loops and counters of programs: when the two values on top
// are INTEGER or BIGINT and neither is NULL, pops them and gives their values
// (big: at least one is a BIGINT). Anything else stays for the general path,
// which gives the same results for these types.
bool popIntegers(int64_t* a, int64_t* b, bool* big) {
  MyStackCell* rc = mystack_top;
  MyStackCell* lc = rc ? rc->below : nullptr;
  if (!lc || !lc->below) return false;
  const Field* r = rc->field;
  const Field* l = lc->field;
  uint32_t tl = l->type->ftType, tr = r->type->ftType;
  int64_t x, y;
  if (tl == T_int) {
    int32_t v = load<int32_t>(l->data);
    if (v == QBX_NULL_INT) return false;
    x = v;
  } else if (tl == T_bigint) {
    x = load<int64_t>(l->data);
    if (x == QBX_NULL_BIGINT) return false;
  } else {
    return false;
  }
  if (tr == T_int) {
    int32_t v = load<int32_t>(r->data);
    if (v == QBX_NULL_INT) return false;
    y = v;
  } else if (tr == T_bigint) {
    y = load<int64_t>(r->data);
    if (y == QBX_NULL_BIGINT) return false;
  } else {
    return false;
  }
  mystack_decr();
  mystack_decr();
  *a = x;
  *b = y;
  *big = tl == T_bigint || tr == T_bigint;
  return true;
}

uint32_t code(const Field* f) { return f->type->ftType; }

// ---- Kind tables ------------------------------------------------------------

// Column of a type code in the arithmetic block: text, DATETIME, INTERVAL, SMALLINT, INTEGER,
// DATE, SMALLFLOAT, FLOAT, DECIMAL, MONEY, BOOLEAN, TINYINT, BIGINT; -1 for every other code.
constexpr int arithColumn(int c) {
  switch (c) {
    case T_String: case T_Char: case T_sChar: case T_Varchar: return 0;
    case T_Datetime: return 1;
    case T_Interval: return 2;
    case T_short: return 3;
    case T_int: return 4;
    case T_Date: return 5;
    case T_float: return 6;
    case T_double: return 7;
    case T_decimal: return 8;
    case T_money: return 9;
    case T_boolean: return 10;
    case T_tinyint: return 11;
    case T_bigint: return 12;
    default: return -1;
  }
}

enum ArithKind : uint8_t {
  AK_SS = 0, AK_SI = 1, AK_IS = 2, AK_II = 3, AK_FLOAT = 4, AK_MONEY = 5, AK_DEC = 6,
  AK_DTIV = 7, AK_IVDT = 8, AK_DATEDATE = 9, AK_DATENUM = 10, AK_BIGINT = 11, AK_INT = 12, AK_INVALID = 13
};

constexpr uint8_t kArithBlock[13][13] = {
    // text DT IV  SI  IN  DA  SF  FL  DE  MO  BO  TI  BI
    {6, 8, 8, 6, 6, 9, 6, 6, 6, 5, 6, 6, 6},              // text
    {8, 8, 7, 7, 7, 8, 7, 7, 7, 7, 13, 13, 13},           // DATETIME
    {8, 7, 8, 8, 8, 7, 8, 8, 8, 8, 13, 13, 13},           // INTERVAL
    {6, 7, 8, 0, 1, 10, 4, 4, 6, 5, 12, 12, 11},          // SMALLINT
    {6, 7, 8, 2, 3, 10, 4, 4, 6, 5, 12, 12, 11},          // INTEGER
    {9, 8, 7, 10, 10, 9, 10, 10, 10, 10, 10, 10, 10},     // DATE
    {6, 7, 8, 4, 4, 10, 4, 4, 6, 5, 4, 4, 4},             // SMALLFLOAT
    {6, 7, 8, 4, 4, 10, 4, 4, 4, 5, 4, 4, 4},             // FLOAT
    {6, 7, 8, 6, 6, 10, 6, 4, 6, 5, 6, 6, 6},             // DECIMAL
    {5, 7, 8, 5, 5, 10, 5, 5, 5, 5, 5, 5, 5},             // MONEY
    {6, 13, 13, 12, 12, 10, 4, 4, 6, 5, 12, 12, 11},      // BOOLEAN
    {6, 13, 13, 12, 12, 10, 4, 4, 6, 5, 12, 12, 11},      // TINYINT
    {6, 13, 13, 11, 11, 10, 4, 4, 6, 5, 11, 11, 11},      // BIGINT
};

struct ArithTable {
  uint8_t kind[28][28];
};

constexpr ArithTable makeArithTable() {
  ArithTable t{};
  for (int l = 0; l < 28; l++)
    for (int r = 0; r < 28; r++) {
      int cl = arithColumn(l), cr = arithColumn(r);
      t.kind[l][r] = (cl < 0 || cr < 0) ? (uint8_t)AK_INVALID : kArithBlock[cl][cr];
    }
  return t;
}

// The arithmetic kind of every pair of type codes 0-27; codes 28-31 are outside and invalid.
constexpr ArithTable kArithKind = makeArithTable();

int arithKind(const Field* l, const Field* r) {
  uint32_t a = code(l), b = code(r);
  return (a < 28 && b < 28) ? (int)kArithKind.kind[a][b] : (int)AK_INVALID;
}

// Column of a type code in the comparison block: STRING, CHAR (also sChar, VARCHAR), DATETIME,
// INTERVAL, SMALLINT, INTEGER, DATE, SMALLFLOAT, FLOAT, DECIMAL, MONEY, BOOLEAN, TINYINT, BIGINT.
constexpr int cmpColumn(int c) {
  switch (c) {
    case T_String: return 0;
    case T_Char: case T_sChar: case T_Varchar: return 1;
    case T_Datetime: return 2;
    case T_Interval: return 3;
    case T_short: return 4;
    case T_int: return 5;
    case T_Date: return 6;
    case T_float: return 7;
    case T_double: return 8;
    case T_decimal: return 9;
    case T_money: return 10;
    case T_boolean: return 11;
    case T_tinyint: return 12;
    case T_bigint: return 13;
    default: return -1;
  }
}

constexpr uint8_t kCmpBlock[14][14] = {
    // ST CH DT IV SI IN DA SF FL DE MO BO TI BI
    {1, 2, 18, 16, 12, 12, 19, 8, 10, 12, 13, 12, 12, 12},   // STRING
    {3, 14, 18, 16, 12, 12, 19, 8, 10, 12, 13, 12, 12, 12},  // CHAR
    {18, 18, 18, 0, 0, 0, 18, 0, 0, 0, 0, 0, 0, 0},          // DATETIME
    {15, 15, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},           // INTERVAL
    {12, 12, 0, 0, 4, 5, 19, 9, 11, 12, 13, 24, 24, 23},     // SMALLINT
    {12, 12, 0, 0, 6, 7, 19, 9, 11, 12, 13, 24, 24, 23},     // INTEGER
    {19, 19, 18, 0, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19}, // DATE
    {8, 8, 0, 0, 9, 9, 19, 9, 11, 9, 13, 9, 9, 9},           // SMALLFLOAT
    {10, 10, 0, 0, 11, 11, 19, 11, 11, 11, 13, 11, 11, 11},  // FLOAT
    {12, 12, 0, 0, 12, 12, 19, 9, 11, 12, 13, 12, 12, 12},   // DECIMAL
    {13, 13, 0, 0, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13},  // MONEY
    {12, 12, 0, 0, 24, 24, 19, 9, 11, 12, 13, 25, 24, 23},   // BOOLEAN
    {12, 12, 0, 0, 24, 24, 19, 9, 11, 12, 13, 24, 24, 23},   // TINYINT
    {12, 12, 0, 0, 23, 23, 19, 9, 11, 12, 13, 23, 23, 23},   // BIGINT
};

struct CmpTable {
  uint8_t kind[QBX_TYPE_CODES][QBX_TYPE_CODES];
};

constexpr CmpTable makeCmpTable() {
  CmpTable t{};
  for (int l = 0; l < QBX_TYPE_CODES; l++)
    for (int r = 0; r < QBX_TYPE_CODES; r++) {
      int cl = cmpColumn(l), cr = cmpColumn(r);
      t.kind[l][r] = (cl < 0 || cr < 0) ? 0 : kCmpBlock[cl][cr];
    }
  t.kind[T_Struct][T_Struct] = 22;
  t.kind[T_DArray][T_DArray] = 21;
  t.kind[T_ObjectP][T_ObjectP] = 20;
  t.kind[T_Function][T_Function] = 26;
  return t;
}

// The comparison kind (0-26) of every pair of type codes.
constexpr CmpTable kCmpKind = makeCmpTable();

// ---- Reading operands ---------------------------------------------------------

// SMALLINT and INTEGER operands are read directly (their kinds guarantee the type).
int32_t smallOrInt(const Field* f) {
  return code(f) == T_short ? (int32_t)load<int16_t>(f->data) : load<int32_t>(f->data);
}

int64_t bigOf(const Field* f) { return load<int64_t>(f->data); }

// First nonzero status of a sequence of steps.
struct Status {
  int st = 0;
  void operator()(int s) {
    if (!st && s) st = s;
  }
};

int toDec(Field* f, dec_t* d, bool money) { return money ? field_to_money(f, d) : field_to_decimal(f, d); }

void decOfInt64(int64_t v, dec_t* d) {
  Field t{&v, &FT_bigint};
  field_to_decimal(&t, d);
}

void pushDec(const dec_t* d, bool money) {
  if (money)
    qbx_pushMoney(d);
  else
    qbx_pushDecimal(d);
}

// An INTEGER result when it is one, else the exact DECIMAL (INTEGER -2147483648 is the NULL).
void pushIntOrDec(int64_t v) {
  if (v > INT32_MAX || v < -INT32_MAX) {
    dec_t d;
    decOfInt64(v, &d);
    qbx_pushDecimal(&d);
  } else {
    qbx_pushInt((int32_t)v);
  }
}

// A DATE result; a day number that no 32-bit DATE can hold becomes the DATE NULL.
void pushDateWide(int64_t v) { qbx_pushDate((v > INT32_MAX || v <= INT32_MIN) ? kDateNull : (int32_t)v); }

void pushNullDatetime() {
  datetime_value v;
  std::memset(&v, 0, sizeof v);
  v.qualifier = DTQ_DEFAULT;
  datetimeSetNull(&v);
  qbx_pushDatetime(&v);
}

void pushNullInterval() {
  datetime_value v;
  std::memset(&v, 0, sizeof v);
  intervalSetNull(&v);
  qbx_pushInterval(&v);
}

uint16_t qualOf(const Field* f) {
  uint16_t q = load<uint16_t>(f->data);
  if (q == 0 && code(f) == T_Datetime) q = DTQ_DEFAULT;
  return q;
}

// A DATETIME operand, or a DATE taken as DATETIME YEAR TO DAY.
int asDatetime(Field* f, datetime_value* out) {
  if (code(f) == T_Date) {
    out->qualifier = kYearToDay;
    return dateToDatetime(load<int32_t>(f->data), out);
  }
  std::memcpy(out, f->data, sizeof *out);
  return 0;
}

int toInterval(Field* f, uint16_t q, datetime_value* out) {
  std::memset(out, 0, sizeof *out);
  out->qualifier = q;
  return field_to_interval(f, out);
}

int toDatetime(Field* f, uint16_t q, datetime_value* out) {
  std::memset(out, 0, sizeof *out);
  out->qualifier = q;
  return field_to_datetime(f, out);
}

// Day numbers of a DATE pair; false (after raising a conversion error) when either is NULL.
bool dayPair(Field* l, Field* r, int64_t* a, int64_t* b) {
  int x = kDateNull, y = kDateNull;
  Status st;
  st(field_to_date(l, &x));
  st(field_to_date(r, &y));
  if (st.st) raise(16, st.st);
  *a = x;
  *b = y;
  return x != kDateNull && y != kDateNull;
}

// Integer pairs of kinds 0-3 and 12 (BOOLEAN and TINYINT read through the conversion).
void intPair(int kind, Field* l, Field* r, int64_t* a, int64_t* b) {
  if (kind == AK_INT) {
    int x = 0, y = 0;
    Status st;
    st(field_to_int(l, &x));
    st(field_to_int(r, &y));
    if (st.st) raise(16, st.st);
    *a = x;
    *b = y;
  } else {
    *a = smallOrInt(l);
    *b = smallOrInt(r);
  }
}

bool bigPair(Field* l, Field* r, int64_t* a, int64_t* b) {
  int64_t x = QBX_NULL_BIGINT, y = QBX_NULL_BIGINT;
  Status st;
  st(field_to_bigint(l, &x));
  st(field_to_bigint(r, &y));
  if (st.st) raise(16, st.st);
  *a = x;
  *b = y;
  return x != QBX_NULL_BIGINT && y != QBX_NULL_BIGINT;
}

enum class Op { Add, Sub, Mul, Div };

// DECIMAL or MONEY arithmetic; conversion and routine statuses raise as expression errors.
void decArith(Op op, Field* l, Field* r, bool money) {
  dec_t a, b, res;
  Status st;
  st(toDec(l, &a, money));
  st(toDec(r, &b, money));
  int s = 0;
  switch (op) {
    case Op::Add: s = pdecadd(&a, &b, &res); break;
    case Op::Sub: s = pdecsub(&a, &b, &res); break;
    case Op::Mul: s = pdecmul(&a, &b, &res); break;
    case Op::Div: s = pdecdiv(&a, &b, &res); break;
  }
  st(s);
  if (st.st) raise(16, st.st);
  pushDec(&res, money);
}

// Exact DECIMAL result of a BIGINT pair whose 64-bit result overflowed.
void bigToDec(Op op, int64_t x, int64_t y) {
  dec_t a, b, res;
  decOfInt64(x, &a);
  decOfInt64(y, &b);
  int s = op == Op::Add ? pdecadd(&a, &b, &res) : op == Op::Sub ? pdecsub(&a, &b, &res) : pdecmul(&a, &b, &res);
  if (s) raise(16, s);
  qbx_pushDecimal(&res);
}

void floatArith(Op op, Field* l, Field* r) {
  double a = 0, b = 0;
  Status st;
  st(field_to_double(l, &a));
  st(field_to_double(r, &b));
  if (st.st) {
    raise(16, st.st);
    qbx_pushNull();
    return;
  }
  if (op == Op::Div) {
    if (b == 0) {
      raise(16, -1202);
      qbx_pushDouble(0);
    } else {
      qbx_pushDouble(a / b);
    }
    return;
  }
  double v = op == Op::Add ? a + b : op == Op::Sub ? a - b : a * b;
  if (std::isinf(v)) {
    raise(16, -1223);
    qbx_pushNull();
    return;
  }
  qbx_pushDouble(v);
}

// Common prologue: pops both operands; false (NULL pushed) when either is NULL.
bool popPair(Field** l, Field** r) {
  *r = pop();
  *l = pop();
  if (field_is_null(*l) || field_is_null(*r)) {
    qbx_pushNull();
    return false;
  }
  return true;
}

// Sum or difference of two INTEGER or BIGINT values, as the general path
// computes them: INTEGER with INTEGER overflows into DECIMAL, anything with a
// BIGINT is a BIGINT that overflows into DECIMAL.
void addIntegers(Op op, int64_t a, int64_t b, bool big) {
  if (!big) {
    pushIntOrDec(op == Op::Add ? a + b : a - b);
    return;
  }
  int64_t v;
  bool over = op == Op::Add ? __builtin_add_overflow(a, b, &v) : __builtin_sub_overflow(a, b, &v);
  if (over || v == QBX_NULL_BIGINT)
    bigToDec(op, a, b);
  else
    qbx_pushBigint((int32_t)(uint32_t)v, (int32_t)(v >> 32));
}

}  // namespace

// ---- Arithmetic -----------------------------------------------------------------

void rts_Op2Pl(void) {
  int64_t a, b;
  bool big;
  if (popIntegers(&a, &b, &big)) {
    addIntegers(Op::Add, a, b, big);
    return;
  }
  Field *l, *r;
  if (!popPair(&l, &r)) return;
  int kind = arithKind(l, r);
  switch (kind) {
    case AK_SS: case AK_SI: case AK_IS: case AK_II: case AK_INT: {
      int64_t a, b;
      intPair(kind, l, r, &a, &b);
      pushIntOrDec(a + b);
      break;
    }
    case AK_FLOAT: floatArith(Op::Add, l, r); break;
    case AK_MONEY: decArith(Op::Add, l, r, true); break;
    case AK_DEC: decArith(Op::Add, l, r, false); break;
    case AK_DTIV: {
      Field* iv = code(l) == T_Interval ? l : code(r) == T_Interval ? r : nullptr;
      if (!iv) {
        raise(16, -1260);
        pushNullDatetime();
        break;
      }
      Field* other = iv == l ? r : l;
      datetime_value dt, in, res;
      std::memcpy(&in, iv->data, sizeof in);
      Status st;
      st(asDatetime(other, &dt));
      res = dt;
      if (!st.st) st(datetimeAdd(&dt, &in, &res));
      if (st.st) raise(16, st.st);
      qbx_pushDatetime(&res);
      break;
    }
    case AK_IVDT: {
      uint16_t q = code(l) == T_Interval ? qualOf(l) : code(r) == T_Interval ? qualOf(r) : 0;
      datetime_value a, b, res;
      Status st;
      st(toInterval(l, q, &a));
      st(toInterval(r, q, &b));
      st(intervalAdd(&a, &b, &res));
      if (st.st) raise(16, st.st);
      qbx_pushInterval(&res);
      break;
    }
    case AK_DATEDATE: case AK_DATENUM: {
      int64_t a, b;
      if (dayPair(l, r, &a, &b))
        pushDateWide(a + b);
      else
        qbx_pushDate(kDateNull);
      break;
    }
    case AK_BIGINT: {
      int64_t a, b, v;
      if (!bigPair(l, r, &a, &b)) {
        qbx_pushNull();
      } else if (__builtin_add_overflow(a, b, &v) || v == QBX_NULL_BIGINT) {
        bigToDec(Op::Add, a, b);
      } else {
        qbx_pushBigint((int32_t)(uint32_t)v, (int32_t)(v >> 32));
      }
      break;
    }
    default:
      fatal(-1260);
      qbx_pushNull();
      break;
  }
}

void rts_Op2Mi(void) {
  int64_t a, b;
  bool big;
  if (popIntegers(&a, &b, &big)) {
    addIntegers(Op::Sub, a, b, big);
    return;
  }
  Field *l, *r;
  if (!popPair(&l, &r)) return;
  int kind = arithKind(l, r);
  switch (kind) {
    case AK_SS: case AK_SI: case AK_IS: case AK_II: case AK_INT: {
      int64_t a, b;
      intPair(kind, l, r, &a, &b);
      pushIntOrDec(a - b);
      break;
    }
    case AK_FLOAT: floatArith(Op::Sub, l, r); break;
    case AK_MONEY: decArith(Op::Sub, l, r, true); break;
    case AK_DEC: decArith(Op::Sub, l, r, false); break;
    case AK_DTIV: {
      if (code(r) != T_Interval || (code(l) != T_Datetime && code(l) != T_Date)) {
        raise(16, -1260);
        pushNullDatetime();
        break;
      }
      datetime_value dt, in, res;
      std::memcpy(&in, r->data, sizeof in);
      Status st;
      st(asDatetime(l, &dt));
      res = dt;
      if (!st.st) st(datetimeSubIn(&dt, &in, &res));
      if (st.st) raise(16, st.st);
      qbx_pushDatetime(&res);
      break;
    }
    case AK_IVDT: {
      datetime_value a, b, res;
      Status st;
      if (code(l) != T_Interval && code(r) != T_Interval) {
        // The difference of two points in time.
        uint16_t q = code(l) == T_Datetime ? qualOf(l)
                     : code(l) == T_Date  ? kYearToDay
                     : code(r) == T_Datetime ? qualOf(r)
                     : code(r) == T_Date     ? kYearToDay
                                             : 0;
        st(toDatetime(l, q, &a));
        st(toDatetime(r, q, &b));
        std::memset(&res, 0, sizeof res);
        if (!st.st)
          st(datetimeSubDt(&a, &b, &res));
        else
          intervalSetNull(&res);
      } else {
        uint16_t q = code(l) == T_Interval ? qualOf(l) : qualOf(r);
        st(toInterval(l, q, &a));
        st(toInterval(r, q, &b));
        st(intervalSub(&a, &b, &res));
      }
      if (st.st) raise(16, st.st);
      qbx_pushInterval(&res);
      break;
    }
    case AK_DATEDATE: case AK_DATENUM: {
      int64_t a, b;
      bool ok = dayPair(l, r, &a, &b);
      if (kind == AK_DATEDATE)
        qbx_pushInt(ok ? (int32_t)(a - b) : QBX_NULL_INT);  // valid day numbers never overflow here
      else if (ok)
        pushDateWide(a - b);
      else
        qbx_pushDate(kDateNull);
      break;
    }
    case AK_BIGINT: {
      int64_t a, b, v;
      if (!bigPair(l, r, &a, &b)) {
        qbx_pushNull();
      } else if (__builtin_sub_overflow(a, b, &v) || v == QBX_NULL_BIGINT) {
        bigToDec(Op::Sub, a, b);
      } else {
        qbx_pushBigint((int32_t)(uint32_t)v, (int32_t)(v >> 32));
      }
      break;
    }
    default:
      fatal(-1260);
      qbx_pushNull();
      break;
  }
}

void rts_Op2Mu(void) {
  Field *l, *r;
  if (!popPair(&l, &r)) return;
  int kind = arithKind(l, r);
  switch (kind) {
    case AK_SS: case AK_SI: case AK_IS: case AK_II: case AK_INT: {
      int64_t a, b;
      intPair(kind, l, r, &a, &b);
      pushIntOrDec(a * b);  // both within 32 bits: the 64-bit product is exact
      break;
    }
    case AK_FLOAT: floatArith(Op::Mul, l, r); break;
    case AK_MONEY: decArith(Op::Mul, l, r, true); break;
    case AK_DEC: decArith(Op::Mul, l, r, false); break;
    case AK_DTIV:
      raise(16, -1260);
      pushNullDatetime();
      break;
    case AK_IVDT: {
      Field* iv = code(l) == T_Interval ? l : code(r) == T_Interval ? r : nullptr;
      if (!iv) {
        pushNullInterval();
        break;
      }
      Field* other = iv == l ? r : l;
      datetime_value in, res;
      std::memcpy(&in, iv->data, sizeof in);
      double x = 0;
      Status st;
      st(field_to_double(other, &x));
      res = in;
      if (!st.st) st(intervalMul(&in, x, &res));
      else intervalSetNull(&res);
      if (st.st) raise(16, st.st);
      qbx_pushInterval(&res);
      break;
    }
    case AK_DATEDATE: case AK_DATENUM: {
      int64_t a, b;
      if (dayPair(l, r, &a, &b))
        pushDateWide(a * b);
      else
        qbx_pushDate(kDateNull);
      break;
    }
    case AK_BIGINT: {
      int64_t a, b, v;
      if (!bigPair(l, r, &a, &b)) {
        qbx_pushNull();
      } else if (__builtin_mul_overflow(a, b, &v) || v == QBX_NULL_BIGINT) {
        bigToDec(Op::Mul, a, b);
      } else {
        qbx_pushBigint((int32_t)(uint32_t)v, (int32_t)(v >> 32));
      }
      break;
    }
    default:
      fatal(-1260);
      qbx_pushNull();
      break;
  }
}

void rts_Op2Di(void) {
  Field *l, *r;
  if (!popPair(&l, &r)) return;
  int kind = arithKind(l, r);
  switch (kind) {
    case AK_SS: case AK_SI: case AK_IS: case AK_II: case AK_DEC: case AK_BIGINT: case AK_INT:
      decArith(Op::Div, l, r, false);
      break;
    case AK_FLOAT: floatArith(Op::Div, l, r); break;
    case AK_MONEY: decArith(Op::Div, l, r, true); break;
    case AK_IVDT: {
      if (code(l) != T_Interval) {
        pushNullInterval();
        break;
      }
      datetime_value a;
      std::memcpy(&a, l->data, sizeof a);
      Status st;
      if (code(r) == T_Interval) {
        datetime_value b;
        std::memcpy(&b, r->data, sizeof b);
        double q = 0;
        st(intervalDivInv(&a, &b, &q));
        if (st.st) raise(16, st.st);
        if (st.st) doubleSetNan(&q);
        qbx_pushDouble(q);
      } else {
        double x = 0;
        datetime_value res = a;
        st(field_to_double(r, &x));
        if (!st.st) st(intervalDivDbl(&a, x, &res));
        else intervalSetNull(&res);
        if (st.st) raise(16, st.st);
        qbx_pushInterval(&res);
      }
      break;
    }
    case AK_DATEDATE: case AK_DATENUM: {
      int64_t a, b;
      if (!dayPair(l, r, &a, &b)) {
        qbx_pushInt(QBX_NULL_INT);
      } else if (b == 0) {
        raise(16, -1202);
        qbx_pushInt(QBX_NULL_INT);
      } else {
        int64_t q = a / b;
        qbx_pushInt((q > INT32_MAX || q <= INT32_MIN) ? QBX_NULL_INT : (int32_t)q);
      }
      break;
    }
    default:  // kinds 7 and 13
      fatal(-1260);
      qbx_pushNull();
      break;
  }
}

void rts_Op2Mo(void) {
  Field *l, *r;
  if (!popPair(&l, &r)) return;
  if (code(l) == T_bigint) {
    int64_t a, b;
    if (!bigPair(l, r, &a, &b)) {
      qbx_pushInt(QBX_NULL_INT);
    } else if (b == 0) {
      raise(16, -1202);
      qbx_pushInt(QBX_NULL_INT);
    } else {
      int64_t v = (b == -1) ? 0 : a % b;
      qbx_pushBigint((int32_t)(uint32_t)v, (int32_t)(v >> 32));
    }
    return;
  }
  int a = QBX_NULL_INT, b = QBX_NULL_INT;
  Status st;
  st(field_to_int(l, &a));
  st(field_to_int(r, &b));
  if (st.st) raise(16, st.st);
  if (a == QBX_NULL_INT || b == QBX_NULL_INT) {
    qbx_pushInt(QBX_NULL_INT);
  } else if (b == 0) {
    raise(16, -1202);
    qbx_pushInt(QBX_NULL_INT);
  } else {
    qbx_pushInt((int32_t)((int64_t)a % b));
  }
}

void rts_Op2Po(void) {
  Field *l, *r;
  if (!popPair(&l, &r)) return;
  int n = fieldToInt(r);
  dec_t x, res;
  Status st;
  st(field_to_decimal(l, &x));
  st(pdecpow(&x, n, &res));
  if (st.st) raise(16, st.st);
  qbx_pushDecimal(&res);
}

void rts_Op1UMi(void) {
  Field* f = pop();
  if (field_is_null(f)) {
    qbx_pushNull();
    return;
  }
  switch (code(f)) {
    case T_Interval: {
      datetime_value v;
      std::memcpy(&v, f->data, sizeof v);
      pdecneg(&v.value, &v.value);
      qbx_pushInterval(&v);
      break;
    }
    case T_short: qbx_pushShort(-(int32_t)load<int16_t>(f->data)); break;
    case T_int: qbx_pushInt(-load<int32_t>(f->data)); break;  // never INT32_MIN: that is the NULL
    case T_float: qbx_pushFloat(-load<float>(f->data)); break;
    case T_double: {
      uint64_t bits = load<uint64_t>(f->data) ^ 0x8000000000000000ULL;
      double d;
      std::memcpy(&d, &bits, sizeof d);
      qbx_pushDouble(d);
      break;
    }
    case T_decimal: case T_money: {
      dec_t d;
      std::memcpy(&d, f->data, sizeof d);
      pdecneg(&d, &d);
      qbx_pushDecimal(&d);
      break;
    }
    case T_tinyint: {
      int v = -(int)load<int8_t>(f->data);
      // -(-128) has no TINYINT form: the exact value goes up one size.
      if (v > 127)
        qbx_pushShort(v);
      else
        qbx_pushTinyint(v);
      break;
    }
    case T_bigint: {
      int64_t v = -bigOf(f);  // never INT64_MIN: that is the NULL
      qbx_pushBigint((int32_t)(uint32_t)v, (int32_t)(v >> 32));
      break;
    }
    default:
      fatal(-1260);
      qbx_pushNull();
      break;
  }
}

namespace {

// Integer-only operators: NULL reads as 0; a result outside 32 bits raises -1215 (class 4)
// and the wrapped value is pushed, computed without machine overflow.
void intOnly(Op op) {
  int64_t b = fieldToInt(pop());
  int64_t a = fieldToInt(pop());
  int64_t v;
  if (op == Op::Div) {
    if (b == 0) {
      raise(16, -1202);
      qbx_pushInt(QBX_NULL_INT);
      return;
    }
    v = a / b;
  } else {
    v = op == Op::Add ? a + b : op == Op::Sub ? a - b : a * b;
  }
  if (v > INT32_MAX || v < -INT32_MAX) raise(4, -1215);
  qbx_pushInt((int32_t)(uint32_t)(uint64_t)v);
}

}  // namespace

void rts_Op2IntPl(void) { intOnly(Op::Add); }
void rts_Op2IntMi(void) { intOnly(Op::Sub); }
void rts_Op2IntMu(void) { intOnly(Op::Mul); }
void rts_Op2IntDi(void) { intOnly(Op::Div); }

// ---- Comparison -----------------------------------------------------------------

namespace {

// The text of a STRING, CHAR, VARCHAR or substring-reference operand.
std::string textOf(Field* f) {
  switch (code(f)) {
    case T_String: {
      MyString* s = load<MyString*>(f->data);
      return s && s->chars ? std::string(s->chars, (size_t)s->len) : std::string();
    }
    case T_sChar: {
      FieldSubstring sub = load<FieldSubstring>(f->data);
      int from = QBX_LOGICAL_CHARS > 1 ? mymbs_byteIndex(sub.base, sub.first) : sub.first;
      int to = QBX_LOGICAL_CHARS > 1 ? mymbs_byteIndex(sub.base, sub.first + sub.length) : sub.first + sub.length;
      int have = (int)std::strlen(sub.base);
      if (from > have) from = have;
      if (to > have) to = have;
      return std::string(sub.base + from, (size_t)(to - from));
    }
    default:
      return std::string(static_cast<const char*>(f->data));
  }
}

int sign3(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Byte order; a text equals itself followed by blanks. In the longer text's rest the first
// non-blank byte decides: below the blank the longer text is lower, above it higher.
int bytesCompare(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; i++) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (x != y) return x < y ? -1 : 1;
  }
  const std::string& longer = a.size() > b.size() ? a : b;
  int longerSign = a.size() > b.size() ? 1 : -1;
  for (size_t i = n; i < longer.size(); i++) {
    unsigned char c = (unsigned char)longer[i];
    if (c == ' ') continue;
    return c < ' ' ? -longerSign : longerSign;
  }
  return 0;
}

template <class T>
int cmpNumbers(T a, T b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

// The common qualifier of a DATETIME comparison (kind 18).
uint16_t commonQualifier(Field* l, Field* r) {
  auto qual = [](Field* f) -> int {
    if (code(f) == T_Date) return kYearToDay;
    if (code(f) == T_Datetime) return qualOf(f);
    return -1;  // a text takes the other operand's qualifier
  };
  int a = qual(l), b = qual(r);
  if (a < 0) return (uint16_t)b;
  if (b < 0) return (uint16_t)a;
  int start = std::min(DTQ_START(a), DTQ_START(b));
  int end = std::max(DTQ_END(a), DTQ_END(b));
  int len = end - start + (start == DTU_YEAR ? 4 : 2);
  return DTQ_MAKE(len, start, end);
}

int compareRecords(Field* l, Field* r, int (*cmp)(Field*, Field*)) {
  int nl = l->type->ftDim, nr = r->type->ftDim;
  FieldMember* ml = l->type->ftMemberList;
  FieldMember* mr = r->type->ftMemberList;
  int n = std::min(nl, nr);
  for (int i = 0; i < n; i++) {
    Field a{static_cast<char*>(l->data) + ml[i].offset, ml[i].type};
    Field b{static_cast<char*>(r->data) + mr[i].offset, mr[i].type};
    bool na = field_is_null(&a), nb = field_is_null(&b);
    if (na && nb) continue;
    if (cmp(&a, &b) != 0) return 1;
  }
  // Records of different shapes are never equal.
  return nl == nr ? 0 : 1;
}

int compareAny(Field* l, Field* r, bool collate) {
  if (field_is_null(l) || field_is_null(r)) return FIELD_CMP_UNKNOWN;
  switch (kCmpKind.kind[code(l)][code(r)]) {
    case 1: case 2: case 3: case 14: {
      std::string a = textOf(l), b = textOf(r);
      if (collate) return myos_strcoll(a.c_str(), b.c_str());
      return bytesCompare(a, b);
    }
    case 4: case 5: case 6: case 7:
      return cmpNumbers(smallOrInt(l), smallOrInt(r));
    case 8: case 9: {
      float a = 0, b = 0;
      if (field_to_float(l, &a) || field_to_float(r, &b)) return FIELD_CMP_UNKNOWN;
      // A value that converted to no number cannot be ordered.
      if (std::isnan(a) || std::isnan(b)) return FIELD_CMP_UNKNOWN;
      return cmpNumbers(a, b);
    }
    case 10: case 11: {
      double a = 0, b = 0;
      if (field_to_double(l, &a) || field_to_double(r, &b)) return FIELD_CMP_UNKNOWN;
      if (std::isnan(a) || std::isnan(b)) return FIELD_CMP_UNKNOWN;
      return cmpNumbers(a, b);
    }
    case 12: case 13: {
      bool money = kCmpKind.kind[code(l)][code(r)] == 13;
      dec_t a, b;
      if (toDec(l, &a, money) || toDec(r, &b, money)) return FIELD_CMP_UNKNOWN;
      if (pdecisnull(&a) || pdecisnull(&b)) return FIELD_CMP_UNKNOWN;
      return pdeccmp(&a, &b);
    }
    case 15: case 16: case 17: {
      uint16_t q = code(l) == T_Interval ? qualOf(l) : qualOf(r);
      datetime_value a, b;
      if (toInterval(l, q, &a) || toInterval(r, q, &b)) return FIELD_CMP_UNKNOWN;
      if (intervalIsNull(&a) || intervalIsNull(&b)) return FIELD_CMP_UNKNOWN;
      return sign3(intervalCmp(&a, &b));
    }
    case 18: {
      uint16_t q = commonQualifier(l, r);
      datetime_value a, b;
      if (toDatetime(l, q, &a) || toDatetime(r, q, &b)) return FIELD_CMP_UNKNOWN;
      if (datetimeIsNull(&a) || datetimeIsNull(&b)) return FIELD_CMP_UNKNOWN;
      return sign3(datetimeCmp(&a, &b));
    }
    case 19: {
      int a = kDateNull, b = kDateNull;
      if (field_to_date(l, &a) || field_to_date(r, &b)) return FIELD_CMP_UNKNOWN;
      if (a == kDateNull || b == kDateNull) return FIELD_CMP_UNKNOWN;
      return cmpNumbers(a, b);
    }
    case 20: case 26:
      // Objects and functions have identity but no order.
      return load<void*>(l->data) == load<void*>(r->data) ? 0 : 1;
    case 22:
      return compareRecords(l, r, collate ? field_collate : field_compare);
    case 23: {
      int64_t a, b;
      if (field_to_bigint(l, &a) || field_to_bigint(r, &b)) return FIELD_CMP_UNKNOWN;
      if (a == QBX_NULL_BIGINT || b == QBX_NULL_BIGINT) return FIELD_CMP_UNKNOWN;
      return cmpNumbers(a, b);
    }
    case 24: {
      int a, b;
      if (field_to_int(l, &a) || field_to_int(r, &b)) return FIELD_CMP_UNKNOWN;
      if (a == QBX_NULL_INT || b == QBX_NULL_INT) return FIELD_CMP_UNKNOWN;
      return cmpNumbers(a, b);
    }
    case 25:
      return cmpNumbers(load<int8_t>(l->data), load<int8_t>(r->data));
    default:  // 0 and 21: incomparable
      return FIELD_CMP_UNKNOWN;
  }
}

enum class Rel { Eq, Ne, Lt, Le, Gt, Ge };

void relation(Rel rel) {
  int64_t a, b;
  bool big;
  int c;
  if (popIntegers(&a, &b, &big)) {
    c = a < b ? -1 : a > b ? 1 : 0;
  } else {
    Field* r = pop();
    Field* l = pop();
    c = field_compare(l, r);
  }
  if (c == FIELD_CMP_UNKNOWN) {
    qbx_pushShort(QBX_NULL_SHORT);
    return;
  }
  bool holds = false;
  switch (rel) {
    case Rel::Eq: holds = c == 0; break;
    case Rel::Ne: holds = c != 0; break;
    case Rel::Lt: holds = c < 0; break;
    case Rel::Le: holds = c <= 0; break;
    case Rel::Gt: holds = c > 0; break;
    case Rel::Ge: holds = c >= 0; break;
  }
  qbx_pushShort(holds ? 1 : 0);
}

int truthOf(Field* f) { return field_is_true(f); }

}  // namespace

int field_compare(Field* left, Field* right) { return compareAny(left, right, false); }
int field_collate(Field* left, Field* right) { return compareAny(left, right, true); }

void rts_Op2Eq(void) { relation(Rel::Eq); }
void rts_Op2Ne(void) { relation(Rel::Ne); }
void rts_Op2Lt(void) { relation(Rel::Lt); }
void rts_Op2Le(void) { relation(Rel::Le); }
void rts_Op2Gt(void) { relation(Rel::Gt); }
void rts_Op2Ge(void) { relation(Rel::Ge); }

void rts_Op2Test(void) {
  Field* candidate = pop();
  OP_CHECK(mystack_depth() > 0, "CASE test without a selector");
  Field* selector = mystack_top->field;
  if (field_compare(selector, candidate) == 0) {
    pop();
    rtsCarry = 1;
    qbx_pushShort(1);
  } else {
    rtsCarry = 0;
    qbx_pushShort(0);
  }
}

void rts_Op2And(void) {
  Field* r = pop();
  Field* l = pop();
  int a = truthOf(l);
  if (a == 0) {
    qbx_pushShort(0);
    return;
  }
  int b = truthOf(r);
  qbx_pushShort(b == 0 ? 0 : (a == 1 && b == 1) ? 1 : QBX_NULL_SHORT);
}

void rts_Op2Or(void) {
  Field* r = pop();
  Field* l = pop();
  int a = truthOf(l);
  if (a == 1) {
    qbx_pushShort(1);
    return;
  }
  int b = truthOf(r);
  qbx_pushShort(b == 1 ? 1 : (a == FIELD_CMP_UNKNOWN || b == FIELD_CMP_UNKNOWN) ? QBX_NULL_SHORT : 0);
}

void rts_Op1Not(void) {
  int t = truthOf(pop());
  qbx_pushShort(t == FIELD_CMP_UNKNOWN ? QBX_NULL_SHORT : t == 0 ? 1 : 0);
}

void rts_Op1IsNull(void) { qbx_pushShort(field_is_null(pop()) ? 1 : 0); }
void rts_Op1IsNotNull(void) { qbx_pushShort(field_is_null(pop()) ? 0 : 1); }

void rts_Op1And(void) {
  int t = truthOf(pop());
  rtsCarry = t == 0 ? 1 : 0;
  qbx_pushShort(t);
}

void rts_Op1Or(void) {
  int t = truthOf(pop());
  rtsCarry = t == 1 ? 1 : 0;
  qbx_pushShort(t);
}

void rts_Op1NVL(void) {
  OP_CHECK(mystack_depth() > 0, "pop of the bottom of the stack");
  if (field_is_null(mystack_top->field)) {
    pop();
    rtsCarry = 0;
  } else {
    rtsCarry = 1;
  }
}

int rts_OpBool(void) { return truthOf(pop()) == 1 ? 1 : 0; }

// ---- The operator table -----------------------------------------------------------

#define RTS_OPERATOR_ROW(fn, operands) {fn, #fn, operands},
const RtsOperator rts_operatorTable[RTS_OPERATOR_COUNT] = {RTS_OPERATOR_LIST(RTS_OPERATOR_ROW)};
#undef RTS_OPERATOR_ROW
#define RTS_OPERATOR_ONE(fn, operands) +1
static_assert(0 RTS_OPERATOR_LIST(RTS_OPERATOR_ONE) == RTS_OPERATOR_COUNT, "operator list and count differ");
#undef RTS_OPERATOR_ONE
