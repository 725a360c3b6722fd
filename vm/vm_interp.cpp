// P-code interpreter: the instruction loop, frames and locals, calls, and WHENEVER handling.
// One activation of vm_interprete_impl runs a 4GL function on the value stack,
// and the p-code functions it calls, inside the same loop (see Activation).
//
// Design. The loop keeps the instruction pointer in a local and publishes it in
// vm_ip after every opcode fetch, so error reports, the debugger and the stack
// printer always see the instruction being executed. Dispatch goes through a
// 256-entry label table (computed goto) with the dispatch sequence replicated
// at the end of every instruction; the only test on the common path is one
// byte compare of vm_flags (plus one pointer test when coverage is on). All
// control requests (exception, stop, debugger, asynchronous events) are folded
// into that byte, and their handling lives out of line at the "flags" label.
// The stack top lives in a local written through to mystack_top (see Top),
// and the common integer expression groups run fused, decoded once per
// function (see DecodedGroup).
// Frames and the locals of frames of at most 1000 bytes live in activation
// records kept in a stack of their own, so an ordinary call allocates
// nothing on the heap and does not grow the machine stack.
#include "vm_interp.h"

#include <alloca.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "myArray.h"
#include "myAssign.h"
#include "myDecimal.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myOperators.h"
#include "myStack.h"
#include "myString.h"
#include "qbx_builtins.h"
#include "qbxlib.h"
#include "vm.h"
#include "vm_exception.h"
#include "vm_opcodes.h"
#include "vm_pending.h"

// Dispatch uses labels as values (GCC and Clang, the compilers of every target).
#if !defined(__GNUC__)
#error "the interpreter needs computed goto"
#endif

#define VM_LIKELY(x) __builtin_expect(!!(x), 1)
#define VM_UNLIKELY(x) __builtin_expect(!!(x), 0)
// For the fast-path helpers of the loop: inlined, the local stack top they
// take by reference stays in a register instead of living in memory.
#define VM_INLINE inline __attribute__((always_inline))

// Internal assertions name this source as "vm_interp" with the line the
// runtime has always reported for them, so error texts stay comparable.
#define VM_ASSERT_AT(cond, line) \
  ((cond) ? (void)0 : msgInternalError("vm_interp", (line), "%s", #cond))

extern "C" {

volatile uint8_t vm_flags = 0;
int vm_stopFlag = 0;
VmStackFrame* vm_stackFrame = nullptr;
const uint8_t* vm_ip = nullptr;
VmCallHook vm_callHook = vm_defaultCallHook;

// Filled from rts_operatorTable when the library loads; kept writable so
// diagnostics and tests can wrap an entry.
VmOperatorFn vm_operatorTable[37];

}  // extern "C"

namespace {

int g_requestedStep = 0;
VmReturnHook g_returnHook = nullptr;
int g_activations = 0;

static_assert(sizeof(vm_operatorTable) / sizeof(vm_operatorTable[0]) == VM_OPERATOR_COUNT &&
                  VM_OPERATOR_COUNT == RTS_OPERATOR_COUNT,
              "operator table and operator names differ");

// libqbx is relocated before this library's initialisers run, so its table is ready.
// The operators with a fast path in the instruction loop.
enum FastOp : uint8_t { FO_None, FO_Add, FO_Sub, FO_Eq, FO_Ne, FO_Lt, FO_Le, FO_Gt, FO_Ge };

// g_libOperator keeps the library's own entries: an operator takes the
// interpreter's fast path only while its entry is not wrapped.
VmOperatorFn g_libOperator[RTS_OPERATOR_COUNT];
uint8_t g_fastOp[RTS_OPERATOR_COUNT];

FastOp fastOpOf(VmOperatorFn fn);

const bool g_operatorsLoaded = [] {
  for (int i = 0; i < RTS_OPERATOR_COUNT; i++) {
    vm_operatorTable[i] = g_libOperator[i] = rts_operatorTable[i].fn;
    g_fastOp[i] = fastOpOf(rts_operatorTable[i].fn);
  }
  return true;
}();

inline int u16(const uint8_t* p) { return p[0] | (p[1] << 8); }
inline int s16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }
inline int s24(const uint8_t* p) {
  int v = p[0] | (p[1] << 8) | (p[2] << 16);
  return v & 0x800000 ? v - 0x1000000 : v;
}

inline FieldType* baseType(FieldType* t) { return t->cloneOf ? t->cloneOf : t; }

// Line-number table: form byte (8: u32 offsets), u16 count, then entries.
struct LineTable {
  const uint8_t* entries = nullptr;
  int count = 0;
  int size = 4;
  explicit LineTable(const uint8_t* t) {
    if (!t) return;
    size = t[0] == 8 ? 6 : 4;
    count = u16(t + 1);
    entries = t + 3;
  }
  int line(int i) const { return u16(entries + i * size); }
  uint32_t offset(int i) const {
    const uint8_t* p = entries + i * size + 2;
    return size == 6 ? (uint32_t)(p[0] | (p[1] << 8) | (p[2] << 16)) | ((uint32_t)p[3] << 24) : (uint32_t)u16(p);
  }
};

// Coverage counters are 64-bit, kept as pairs of 32-bit words in the module.
inline void countLine(Module* m, int line) {
  if (!m->cov || line <= 0 || line >= m->covC) return;
  int64_t v;
  std::memcpy(&v, m->cov[line], sizeof v);
  v++;
  std::memcpy(m->cov[line], &v, sizeof v);
}

// Marks the code offsets at which a source line starts; built on the first
// turn with stepping or tracing on and kept with the body.
const uint8_t* lineStarts(FunctionI* body) {
  if (!body->vmTable) {
    uint8_t* map = static_cast<uint8_t*>(myMallocZero(body->fuSize > 0 ? (size_t)body->fuSize : 1));
    LineTable lt(body->lineNumberTable);
    for (int i = 0; i < lt.count; i++)
      if (lt.offset(i) < (uint32_t)body->fuSize) map[lt.offset(i)] = 1;
    body->vmTable = map;
  }
  return static_cast<const uint8_t*>(body->vmTable);
}

void resultMismatch(const uint8_t* position) {
  qbx_status = -1320;
  vm_errorStop(position, -1320);
}

// A FUNCTION value pushed by pushFuRef: the cell's own descriptor, code 22.
void pushFunctionValue(QbxFunction* f) {
  MyStackCell* c = mystack_top->above ? mystack_top->above : mystack_grow();
  mystack_top = c;
  std::memset(&c->ftCopy, 0, sizeof c->ftCopy);
  c->ftCopy.ftType = T_Function;
  c->ftCopy.ftSize = sizeof(QbxFunction*);
  c->ftCopy.ftAlign = alignof(QbxFunction*);
  std::memcpy(c->value.bytes, &f, sizeof f);
  c->own.data = c->value.bytes;
  c->own.type = &c->ftCopy;
  c->field = &c->own;
}

inline QbxFunction* boundFunction(MethodRef* ref) {
  if (VM_UNLIKELY(ref->function == nullptr)) qbxFunction_bind(ref);
  return ref->function;
}

// Leaves of the records among fields (records expanded recursively; arrays
// and other values count as one), appended in order.
void flatten(Field* f, Field* out, int* n, int cap) {
  if (f->type->ftType == T_Struct) {
    for (int i = 0; i < f->type->ftDim; i++) {
      FieldMember* m = &f->type->ftMemberList[i];
      Field member{static_cast<char*>(f->data) + m->offset, m->type};
      flatten(&member, out, n, cap);
    }
    return;
  }
  if (out && *n < cap) out[*n] = *f;
  (*n)++;
}

// Multiple assignment of the m values below the n targets on top of the stack.
// Returns 0, or -1320 when the two lists do not pair up.
int loadValues(int n, int m, int* firstError) {
  Field** cells = static_cast<Field**>(alloca(sizeof(Field*) * (size_t)(n + m + 1)));
  MyStackCell* c = mystack_top;
  for (int i = n + m - 1; i >= 0; i--, c = c->below) cells[i] = c->field;
  Field** values = cells;
  Field** targets = cells + m;
  mystack_decrN(n);
  mystack_decrN(m);
  int i = 0;
  for (; i < n && i < m; i++) {
    Field* t = targets[i];
    Field* v = values[i];
    if ((t->type->ftType == T_Struct || v->type->ftType == T_Struct) && baseType(t->type) != baseType(v->type))
      break;
    int r = field_assign_field(t, v);
    if (r && !*firstError) *firstError = r;
  }
  if (i == n && i == m) return 0;
  if (i == n || i == m) return -1320;
  // Record types differ: pair the remaining leaves one by one.
  int nt = 0, nv = 0;
  for (int k = i; k < n; k++) flatten(targets[k], nullptr, &nt, 0);
  for (int k = i; k < m; k++) flatten(values[k], nullptr, &nv, 0);
  if (nt != nv) return -1320;
  Field* lt = static_cast<Field*>(alloca(sizeof(Field) * (size_t)(nt + 1)));
  Field* lv = static_cast<Field*>(alloca(sizeof(Field) * (size_t)(nv + 1)));
  int jt = 0, jv = 0;
  for (int k = i; k < n; k++) flatten(targets[k], lt, &jt, nt);
  for (int k = i; k < m; k++) flatten(values[k], lv, &jv, nv);
  for (int k = 0; k < nt; k++) {
    int r = field_assign_field(&lt[k], &lv[k]);
    if (r && !*firstError) *firstError = r;
  }
  return 0;
}

// Interface dispatch: the receiver (first argument) holds a weak reference to
// a record; the record type's method of the reference's name and signature
// runs with the record itself as receiver. Returns results minus the
// method's result count (0: a correct call).
int invokeInterface(MethodRef* ref) {
  int k = ref->nPar;
  MyStackCell* cell = mystack_top;
  for (int i = 0; i < k - 1; i++) cell = cell->below;
  Field* x = cell->field;
  VM_ASSERT_AT(x->type->ftType == T_Interface, 351);
  MyWeakReference* w = nullptr;
  std::memcpy(&w, x->data, sizeof w);
  if (!w || !w->ref.data) {
    vm_exception_impl(4 | 0x8000, -8083);
    return 0;
  }
  FieldType* rt = w->ref.type;
  VM_ASSERT_AT(rt->ftType == T_Struct, 379);
  RecordMethods* methods = static_cast<RecordMethods*>(rt->ftX);
  VM_ASSERT_AT(methods != nullptr, 380);
  if (methods->count == 0 && rt->name) {
    // The methods come with the module that defines the type.
    const char* dot = std::strchr(rt->name, '.');
    size_t len = dot ? (size_t)(dot - rt->name) : std::strlen(rt->name);
    char* moduleName = static_cast<char*>(alloca(len + 1));
    std::memcpy(moduleName, rt->name, len);
    moduleName[len] = '\0';
    vm_moduleForName(moduleName);
  }
  for (int i = 0; i < methods->count; i++) {
    QbxFunction* f = methods->methods[i];
    const char* dot = std::strchr(f->name, '.');
    const char* name = dot ? dot + 1 : f->name;
    const char* sig = f->signature ? f->signature : "";
    if (std::strcmp(name, ref->name) != 0 || std::strcmp(sig, ref->signature ? ref->signature : "") != 0) continue;
    cell->own = w->ref;
    cell->field = &cell->own;
    VM_ASSERT_AT(f->nPar == ref->nPar, 398);
    VM_ASSERT_AT(f->nRet == ref->nRet, 399);
    return vm_callHook(f, f->nPar) - f->nRet;
  }
  VM_ASSERT_AT(0, 403);
  return 0;
}

// popRef: the reference local becomes the caller's record itself.
void popRecordReference(Field* dst) {
  Field* src = mystack_pop();
  VM_ASSERT_AT(dst->type->ftType == T_Reference, 63);
  VM_ASSERT_AT(src->type->ftType == T_Struct, 64);
  FieldType* target = dst->type->ftElementType;
  if (src->type != target && !(target && baseType(src->type) == baseType(target))) {
    std::fprintf(stderr, "%s.4gl:%d:Internal error: INOUT parameters must exactly match.\n", vm_getCurrFile(),
                 vm_getCurrLine());
    std::exit(1);
  }
  dst->data = src->data;
  dst->type = target;
}


// ---- Fast paths of the instruction loop -------------------------------------
// Loops, counters and recursion spend most of their time moving INTEGER and
// BIGINT values and combining them with + - and the comparisons. The helpers
// below do those cases in line and give up (touching nothing) on anything
// else, so the general path, which they mirror exactly, still decides every
// other type, NULL, overflow and error. A cell holding string space never
// takes a fast path: only the general pop gives that space back.

// The loop keeps the stack top in a local (a register) instead of reloading
// the exported mystack_top through memory on every push and pop. The local is
// written through: every move of it stores mystack_top too, so anything the
// loop calls sees the true top, and only after a call (which may move the
// stack) does the loop read mystack_top back. A Top is that local.
using Top = MyStackCell*;

// Moves the top, keeping mystack_top equal to it.
VM_INLINE void setTop(Top& top, MyStackCell* c) { top = mystack_top = c; }

// The cell a push writes into (mystack_pushCellInline on the local top).
VM_INLINE MyStackCell* pushCell(Top& top) {
  MyStackCell* c = top->above;
  if (VM_UNLIKELY(!c)) c = mystack_grow();
  setTop(top, c);
  return c;
}

// qbx_pushRef.
VM_INLINE void pushRef(Top& top, Field* f) { pushCell(top)->field = f; }

// qbx_pushInt.
VM_INLINE void pushInt(Top& top, int32_t v) { mystack_setOwnInline(pushCell(top), &v, sizeof v, &FT_int); }

// Whether the cell can be popped without the general pop: not the bottom
// cell, no string space to give back.
VM_INLINE bool plainCell(const MyStackCell* c) { return c->below != nullptr && c->block == nullptr; }

// A non-NULL INTEGER or BIGINT value of a field, widened.
VM_INLINE bool integerOf(const Field* f, int64_t* out, bool* big) {
  uint32_t t = f->type->ftType;
  if (t == T_int) {
    int32_t v;
    std::memcpy(&v, f->data, sizeof v);
    *out = v;
    *big = false;
    return v != QBX_NULL_INT;
  }
  if (t == T_bigint) {
    std::memcpy(out, f->data, sizeof *out);
    *big = true;
    return *out != QBX_NULL_BIGINT;
  }
  return false;
}


FastOp fastOpOf(VmOperatorFn fn) {
  return fn == rts_Op2Pl ? FO_Add : fn == rts_Op2Mi ? FO_Sub : fn == rts_Op2Eq ? FO_Eq : fn == rts_Op2Ne ? FO_Ne
         : fn == rts_Op2Lt ? FO_Lt : fn == rts_Op2Le ? FO_Le : fn == rts_Op2Gt ? FO_Gt : fn == rts_Op2Ge ? FO_Ge
                             : FO_None;
}

// The values of the two operands on top, when both are non-NULL INTEGER or
// BIGINT in cells a plain pop can drop (operands of the fast operators).
// The stack is not touched.
VM_INLINE bool integerOperands(Top top, int64_t* a, int64_t* b, bool* big) {
  MyStackCell* rc = top;
  MyStackCell* lc = rc->below;
  if (!lc || !plainCell(lc) || rc->block) return false;
  bool bigA, bigB;
  if (!integerOf(lc->field, a, &bigA) || !integerOf(rc->field, b, &bigB)) return false;
  *big = bigA || bigB;
  return true;
}

// The sum or difference of two non-NULL INTEGER/BIGINT values, false when the general path
// would give a DECIMAL instead; big says whether the result is a BIGINT.
VM_INLINE bool integerResult(FastOp op, int64_t a, int64_t b, bool big, int64_t* v) {
  if (!big) {
    *v = op == FO_Add ? a + b : a - b;  // two 32-bit values: no 64-bit overflow
    return *v <= INT32_MAX && *v >= -INT32_MAX;
  }
  bool over = op == FO_Add ? __builtin_add_overflow(a, b, v) : __builtin_sub_overflow(a, b, v);
  return !over && *v != QBX_NULL_BIGINT;
}

// Makes the cell own an INTEGER (big false) or BIGINT result.
VM_INLINE void setIntegerResult(MyStackCell* c, int64_t v, bool big) {
  if (big) {
    mystack_setOwnInline(c, &v, sizeof v, &FT_bigint);
  } else {
    int32_t r = (int32_t)v;
    mystack_setOwnInline(c, &r, sizeof r, &FT_int);
  }
}

// + or - of two non-NULL INTEGER/BIGINT operands on top, as rts_Op2Pl/Mi give
// it for them (their own integer path): INTEGER with INTEGER is an INTEGER
// unless the result leaves -2147483647..2147483647; with a BIGINT the result
// is a BIGINT unless it overflows or hits the BIGINT NULL. Those exceptions
// become DECIMAL on the general path, so here they give false with the stack
// untouched, as does any other operand. The result goes into the left
// operand's cell, the cell that popping both and pushing would reuse.
VM_INLINE bool integerArith(Top& top, FastOp op) {
  int64_t a, b, v;
  bool big;
  if (!integerOperands(top, &a, &b, &big) || !integerResult(op, a, b, big, &v)) return false;
  MyStackCell* lc = top->below;
  setTop(top, lc);
  setIntegerResult(lc, v, big);
  return true;
}

// + or - of two non-NULL DECIMAL values on top whose result a popArg that
// follows stores into a DECIMAL local: the general path's result (pdecadd or
// pdecsub of the two values) goes straight into the local, rounded to its
// type as the assignment does, without the cell that would carry it. False
// with nothing done for anything else, an operand cell holding string space,
// an overflow or a result the local's type cannot hold (the general path
// decides those).
VM_INLINE bool decimalArithInto(Top& top, FastOp op, const uint8_t* next, Field* loc) {
  if (next[0] != VM_OP_POPARG) return false;
  MyStackCell* rc = top;
  MyStackCell* lc = rc->below;
  if (!lc || !plainCell(lc) || rc->block) return false;
  Field* l = lc->field;
  Field* r = rc->field;
  Field* target = &loc[u16(next + 1)];
  if (l->type->ftType != T_decimal || r->type->ftType != T_decimal || target->type->ftType != T_decimal) return false;
  dec_t a, b, res;
  std::memcpy(&a, l->data, sizeof a);
  std::memcpy(&b, r->data, sizeof b);
  if (pdecisnull(&a) || pdecisnull(&b)) return false;
  // An overflow, or a result the type cannot hold: the general path decides.
  if (decAddAssign(&a, &b, op == FO_Sub, target->type->ftDim, &res) != 0) return false;
  std::memcpy(target->data, &res, sizeof res);
  setTop(top, lc->below);
  return true;
}

// The relation op between two INTEGER/BIGINT values. Without a branch on
// op: the outcome (0 less, 1 equal, 2 greater) selects a bit of the
// relation's three-bit truth row, rows in FastOp order from FO_Eq.
VM_INLINE bool compareIntegers(FastOp op, int64_t a, int64_t b) {
  static_assert(FO_Ne == FO_Eq + 1 && FO_Lt == FO_Eq + 2 && FO_Le == FO_Eq + 3 && FO_Gt == FO_Eq + 4 &&
                    FO_Ge == FO_Eq + 5,
                "truth rows follow the FastOp order");
  //                         Ge       Gt       Le       Lt       Ne       Eq
  constexpr uint32_t rows = 6u << 15 | 4u << 12 | 3u << 9 | 1u << 6 | 5u << 3 | 2u;
  unsigned outcome = (unsigned)(a >= b) + (unsigned)(a > b);
  return (rows >> ((unsigned)(op - FO_Eq) * 3 + outcome)) & 1;
}

// A comparison of two non-NULL INTEGER/BIGINT operands on top: pops them and
// gives 1 or 0, the SMALLINT the relations push for them. -1 with the stack
// untouched for any other operands.
VM_INLINE int integerCompare(Top& top, FastOp op) {
  int64_t a, b;
  bool big;
  if (!integerOperands(top, &a, &b, &big)) return -1;
  setTop(top, top->below->below);
  return compareIntegers(op, a, b);
}

VM_INLINE void pushSmallint(Top& top, int16_t v) { mystack_setOwnInline(pushCell(top), &v, sizeof v, &FT_short); }

// rts_OpBool for the SMALLINT a comparison leaves, or an INTEGER a built-in
// returns (FOREACH's row test): true when neither 0 nor NULL. -1 (stack
// untouched) for any other value.
VM_INLINE int smallintTruth(Top& top) {
  MyStackCell* c = top;
  if (!plainCell(c)) return -1;
  uint32_t t = c->field->type->ftType;
  if (t == T_short) {
    int16_t v;
    std::memcpy(&v, c->field->data, sizeof v);
    setTop(top, c->below);
    return v != 0 && v != QBX_NULL_SHORT;
  }
  if (t != T_int) return -1;
  int32_t v;
  std::memcpy(&v, c->field->data, sizeof v);
  setTop(top, c->below);
  return v != 0 && v != QBX_NULL_INT;
}

// The truth of the value on top, popped: rts_OpBool.
VM_INLINE int truth(Top& top) {
  int t = smallintTruth(top);
  if (t >= 0) return t;
  t = rts_OpBool();
  top = mystack_top;
  return t;
}

// Copies an INTEGER, BIGINT or SMALLINT value (fixed sizes: no library call;
// through a temporary, as the two may be the same bytes).
VM_INLINE void copyInteger(void* to, const void* from, uint32_t t) {
  if (t == T_bigint) {
    int64_t v;
    std::memcpy(&v, from, sizeof v);
    std::memcpy(to, &v, sizeof v);
  } else if (t == T_int) {
    int32_t v;
    std::memcpy(&v, from, sizeof v);
    std::memcpy(to, &v, sizeof v);
  } else {
    int16_t v;
    std::memcpy(&v, from, sizeof v);
    std::memcpy(to, &v, sizeof v);
  }
}

// stackPop into a local of the same INTEGER, BIGINT or SMALLINT type as the
// value on top: the bytes are the value (stackPop's direct assignment). A
// STRING value into a STRING, CHAR or VARCHAR local is assigned as stackPop
// assigns it (its counted reference, or field_assign_field), the cell
// popped first.
VM_INLINE void popInto(Top& top, Field* target) {
  MyStackCell* c = top;
  uint32_t t = target->type->ftType;
  if (plainCell(c)) {
    Field* source = c->field;
    uint32_t from = source->type->ftType;
    if (from == t && (t == T_int || t == T_bigint || t == T_short)) {
      copyInteger(target->data, source->data, t);
      setTop(top, c->below);
      return;
    }
    if (from == T_String && (t == T_String || t == T_Char || t == T_Varchar)) {
      setTop(top, c->below);
      if (t == T_String) {
        MyString* s;
        std::memcpy(&s, source->data, sizeof s);
        s_ass(static_cast<MyString**>(target->data), s);
      } else {
        field_assign_field(target, source);
      }
      top = mystack_top;
      return;
    }
  }
  stackPop(target);
  top = mystack_top;
}

// ---- Typed argument plan: DECIMAL, CHAR and VARCHAR ----
// Beside INTEGER, BIGINT and SMALLINT, the plan takes DECIMAL, CHAR and
// VARCHAR parameters: a value of the parameter's own type code is copied
// with what stackPop's assignment would do to it, without its dispatch,
// NULL tests and character counting. Where the assignment could change the
// value in a way the copy does not see cheaply, the value goes through
// stackPop.

// The plan's types beside the integers.
inline bool planTakesType(uint32_t t) {
  return t == T_int || t == T_bigint || t == T_short || t == T_decimal || t == T_Char || t == T_Varchar;
}

// Whether decPostAssign(d, dim) leaves the non-NULL d as it is, for a fixed
// scale: zero, or no digit past the scale and an integer part that fits
// (its tests, without the rounding). False means "ask decPostAssign".
VM_INLINE bool decimalFitsAsItIs(const dec_t& d, int dim) {
  const int p = (dim >> 8) & 0xFF, s = dim & 0xFF;
  if (dim == 0 || s == 255) return false;
  if (d.ndgts <= 0) return true;
  const int n = d.ndgts > DECMAXDGTS ? DECMAXDGTS : d.ndgts;
  return d.exp + s / 2 >= n && 2 * d.exp - (d.dgts[0] < 10 ? 1 : 0) <= p - s && d.exp <= 63;
}

// A DECIMAL value into a DECIMAL local, as stackPop assigns it: a NULL sets
// the target's sign word only (field_init_null); any other value is copied
// and fitted to the target's DECIMAL(p,s) (assignDecimal: the same bytes,
// then decPostAssign, which a value already fitting skips). The status of
// a value that does not fit is dropped, as the prologue drops stackPop's.
VM_INLINE void planDecimal(void* to, const void* from, int dim) {
  dec_t d;
  std::memcpy(&d, from, sizeof d);
  if (d.pos < 0 || (d.pos == 0 && d.ndgts == 0)) {
    int16_t null = DECPOSNULL;
    std::memcpy(static_cast<char*>(to) + offsetof(dec_t, pos), &null, sizeof null);
    return;
  }
  if (!decimalFitsAsItIs(d, dim)) decPostAssign(&d, dim);
  std::memcpy(to, &d, sizeof d);
}

// The length of the text at from (the place of its NUL, or bound when none
// lies in its first bound bytes), reading whole words; with Ascii, whether
// its bytes before the NUL are all ASCII.
template <bool Ascii>
VM_INLINE size_t scanText(const char* from, size_t bound, bool* ascii) {
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  uint64_t seen = 0;
  size_t i = 0;
  for (; i + 8 <= bound; i += 8) {
    uint64_t w;
    std::memcpy(&w, from + i, sizeof w);
    // The lowest byte marked is the first NUL (a mark above a NUL may be false).
    if (uint64_t nul = (w - ones) & ~w & highs) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      const unsigned k = (unsigned)__builtin_ctzll(nul) >> 3;
      if (Ascii) *ascii = ((seen | (w & (nul - 1))) & highs) == 0;
      return i + k;
#else
      break;
#endif
    }
    if (Ascii) seen |= w;
  }
  for (; i < bound && from[i]; i++)
    if (Ascii) seen |= (unsigned char)from[i];
  if (Ascii) *ascii = (seen & highs) == 0;
  return i;
}

// Copies n >= 1 bytes by whole words (the last ones overlapping), short
// texts without a library call.
VM_INLINE void copyText(char* to, const char* from, size_t n) {
  if (n >= 8) {
    uint64_t w;
    if (n > 16) {
      for (size_t i = 0; i + 8 < n; i += 8) {
        std::memcpy(&w, from + i, sizeof w);
        std::memcpy(to + i, &w, sizeof w);
      }
    } else {
      std::memcpy(&w, from, sizeof w);
      std::memcpy(to, &w, sizeof w);
    }
    std::memcpy(&w, from + n - 8, sizeof w);
    std::memcpy(to + n - 8, &w, sizeof w);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, from, sizeof a);
    std::memcpy(&b, from + n - 4, sizeof b);
    std::memcpy(to, &a, sizeof a);
    std::memcpy(to + n - 4, &b, sizeof b);
  } else {
    char a = from[0], b = from[n > 1 ? 1 : 0], c = from[n - 1];
    to[0] = a;
    to[n > 1 ? 1 : 0] = b;
    to[n - 1] = c;
  }
}

// The character-set state the copy depends on, read once for several copies.
struct TextMode {
  int32_t lc;    // QBX_LOGICAL_CHARS
  bool mb;       // mymb_ismb
  int32_t cmax;  // mymb_cmax
};
VM_INLINE TextMode textMode() { return {QBX_LOGICAL_CHARS, mymb_ismb != 0, mymb_cmax}; }

// A CHAR or VARCHAR value into a local of the same kind. The assignment
// (field_to_asc_x, then for CHAR mystrExpandLen) copies a text shorter than
// the target's storage with its NUL, and pads a CHAR with blanks up to its
// declared characters. The copy is that when nothing is cut and no blank is
// added: the text ends inside both storages, and for CHAR it is ASCII (one
// byte a character) and at least as long as the declared length. False
// (nothing written) otherwise: multi-byte or short CHAR texts, texts that
// fill the storage.
template <bool Fixed>
VM_INLINE bool planText(const Field* target, const Field* source, const TextMode& mode = textMode()) {
  const char* from = static_cast<const char*>(source->data);
  char* to = static_cast<char*>(target->data);
  if (from[0] == 0) {  // NULL (empty): field_init_null
    to[0] = 0;
    return true;
  }
  const int size = target->type->ftSize;
  const int bound = std::min(size, source->type->ftSize);
  if (bound <= 1) return false;
  bool ascii = true;
  const size_t len = scanText<Fixed>(from, (size_t)bound, &ascii);
  if (len >= (size_t)bound) return false;
  if (Fixed) {
    // mystrExpandLen counts the declared characters, (size - 1) / lc: with
    // ASCII text and at least that many bytes it finds them all and adds
    // nothing. (len >= (size - 1) / lc is (len + 1) * lc > size - 1.)
    int lc = mode.lc;
    if (lc <= 0) lc = 1;
    if (!ascii || (len + 1) * (size_t)lc < (size_t)size || (lc >= 2 && mode.mb && mode.cmax <= 0)) return false;
  }
  // In character semantics field_to_asc_x cuts a text that may hold more
  // characters than the target declares (lc bytes each): not copied here.
  if (mode.lc >= 2 && mode.mb && len * (size_t)mode.lc >= (size_t)size) return false;
  copyText(to, from, len + 1);
  return true;
}

// The plan's copy of the value of variable source (a local pushed by
// reference, see DecodedCall) into the plan argument target, whose type
// code is t: true when done, false when the value needs stackPop (another
// type, a value the copy does not take).
VM_INLINE bool planCopyField(const Field* source, Field* target, uint32_t t) {
  if (source->type->ftType != t) return false;
  if (VM_LIKELY(t == T_int || t == T_bigint || t == T_short)) {
    copyInteger(target->data, source->data, t);
    return true;
  }
  if (t == T_decimal) {
    planDecimal(target->data, source->data, target->type->ftDim);
    return true;
  }
  return t == T_Char ? planText<true>(target, source) : planText<false>(target, source);
}

// The same copy from the value in cell c (the cell is then dropped as a pop
// would); false also when the cell holds string space to give back.
VM_INLINE bool planCopy(const MyStackCell* c, Field* target, uint32_t t) {
  return plainCell(c) && planCopyField(c->field, target, t);
}

// ---- Fused operand groups ----
// Integer expressions in loops and recursion are mostly "push a local, push a
// local, constant or literal, + - or a comparison", often followed by a store
// into a local (popArg) or by a conditional jump. When the fast paths above
// would take each of those instructions, the loop runs the group in one
// step: it reads the values from the variables themselves and puts the result
// straight where the last instruction would, instead of dispatching three or
// four instructions and moving two cells. It checks exactly the conditions of
// the fast paths it replaces (operand types and NULLs, operator entry not
// wrapped, cells without string space, result range, popArg target type), so
// the values, the locals and the stack top afterwards are those of running
// the instructions one by one. Only the free cells above the top that the
// pushes would have written are left as they were; every push sets a cell's
// reference before anything reads it. The loop calls it only with no control
// request pending and no line counting, as the fused comparison-and-jump.

// ---- Decoded operand groups ----
// The operands and the ending of every group the loop can fuse are fixed
// by the code and by the declared types of the locals and constants they
// name, so each function's groups are decoded once, at its first call, into
// a table beside the code: the operand kinds with their local indexes or
// literal values, the operator, and where the group ends (a store into a
// local, a conditional jump with its target, or a pushed result). Running a
// decoded group then checks only what the values decide: NULL operands, the
// result's range, the operator entry not wrapped and the cells above the top
// free of string space, the conditions of the fast paths the group replaces;
// when one fails the pushLoc runs alone. The only change code sees after the
// module is read is a debugger's planted breakpoint: a group whose later
// instructions carry one does not run fused, so the breakpoint is reached.

enum OperandKind : uint8_t { OK_IntLocal, OK_BigLocal, OK_Literal, OK_IntConst, OK_BigConst };
enum GroupEnd : uint8_t { GE_Push, GE_Store, GE_JumpIfTrue, GE_JumpIfFalse };

struct DecodedGroup;
// Where a group leaves execution and the stack top (both in registers; ip
// null: the group did not run).
struct GroupResult {
  const uint8_t* ip;
  MyStackCell* top;
};
using GroupRunner = GroupResult (*)(const DecodedGroup& g, const uint8_t* code, MyStackCell* top, Field* loc);

struct DecodedGroup {
  GroupRunner run;         // runGroup made for this group's kinds and ending
  int32_t a, b;            // local index or literal value
  const void* pa;          // constant value
  const void* pb;
  OperandKind kindA, kindB;
  VmOperatorFn fn;         // the library's entry of the operator
  FastOp op;
  uint8_t k;               // operator index
  GroupEnd end;
  bool big;                // the operation is on BIGINT values
  bool headJump;           // GE_Jump*: back to a loop head the register form enters (see loopHeadEntry)
  uint16_t store;          // GE_Store: the local
  int32_t after;           // code offset where execution goes on
  int32_t jump;            // GE_Jump*: code offset of the target
  int32_t second, oper, last;  // offsets of the group's later instructions
};

// Locals of a frame of at most kSmallStorage bytes are cleared with one
// fixed-size store sequence; frames of up to kInlineStorage bytes keep their
// locals in their activation record, larger ones on the heap.
constexpr size_t kSmallStorage = 64;
constexpr size_t kInlineStorage = 1000;

// Clears the inline storage of a record, n bytes (a multiple of 16, at most
// kInlineStorage). Up to 256 bytes by one 16-byte store each (a frame of a
// few CHAR or VARCHAR locals in character semantics, four bytes a
// character, is often past kSmallStorage), without the library call.
VM_INLINE void clearInlineStorage(char* p, size_t n) {
  typedef long long Chunk __attribute__((vector_size(16)));
  const Chunk zero = {0, 0};
#define VM_CLEAR16(i)             \
  case i:                         \
    std::memcpy(p + 16 * ((i) - 1), &zero, 16); \
    [[fallthrough]];
  switch (n >> 4) {
    VM_CLEAR16(16) VM_CLEAR16(15) VM_CLEAR16(14) VM_CLEAR16(13) VM_CLEAR16(12) VM_CLEAR16(11) VM_CLEAR16(10)
    VM_CLEAR16(9) VM_CLEAR16(8) VM_CLEAR16(7) VM_CLEAR16(6) VM_CLEAR16(5) VM_CLEAR16(4) VM_CLEAR16(3)
    VM_CLEAR16(2) VM_CLEAR16(1)
    case 0:
      break;
    default:
      std::memset(p, 0, n);
  }
#undef VM_CLEAR16
}

// Arguments the typed plan takes at most.
constexpr int kPlanArgs = 8;

// ---- Decoded calls ----
// A call of a p-code function whose arguments are all such operands or a
// + or - of two of them ("f(n - 1)", "add3(i, 1, s)") is decoded too: the
// arguments, then the call instruction. When the callee takes its whole
// prologue by the typed plan with exactly these argument types (INTEGER
// or BIGINT), and the call would run inside the loop by the quick entry,
// the values go straight from the caller's variables into the callee's
// locals, with no value-stack cell between them. The values are those the
// pushes and the plan's copy would give: an operand is copied as it stands
// (a NULL too, as the plan copies it); a sum or difference is taken only
// when the fast path would give it (no NULL operand, in range), else the
// instructions run one by one.
struct CallArgument {
  OperandKind kindA, kindB;
  FastOp op;   // FO_Add or FO_Sub; FO_None: the single operand a
  bool big;    // the value is a BIGINT
  uint8_t k;   // operator index
  int32_t a, b;  // local index, or literal value
  const void* pa;  // constant value, or the literal (a, b) once the call is in place
  const void* pb;
  VmOperatorFn fn;
};

struct DecodedCall {
  CallArgument args[kPlanArgs];  // in push order
  // A call whose arguments are all the caller's locals (pushLoc) of types
  // the plan takes: args[j].a is the local, argType its type code; typeKey
  // the types in the callee's plan order (see planKey).
  bool locals;
  uint8_t argType[kPlanArgs];
  uint64_t typeKey;
  uint8_t argc;
  uint8_t cells;       // value-stack cells the pushes would write
  uint16_t signature;  // argument types, in the callee's plan order (see planSignature)
  int16_t want;        // results the call instruction takes (-1: any number)
  uint16_t ref;        // method reference
  int32_t callAt;      // code offset of the call instruction
  int32_t after;       // code offset after it
  // A FOREACH turn (see decodeForeachStep) instead of a call: local holds
  // the INTO list's locals (argc of them), ref the list's binding
  // built-in, fetchRef the fetch, cursor the cursor's local and list the
  // fetch's list argument; callAt is the fetch's call instruction, jpzAt
  // the row test, after the offset after it and jump its offset from there.
  bool foreach;
  // The locals of a call of locals, or of a FOREACH turn's INTO list.
  uint16_t local[kPlanArgs];
  uint16_t fetchRef;
  uint16_t cursor;
  int16_t list;
  int32_t jpzAt;
  int32_t jump;
};

// The integer types a plan takes, two bits each (1 INTEGER, 2 BIGINT,
// 3 SMALLINT); 0 for its other types, which no signature holds.
inline uint16_t planTypeCode(uint32_t t) { return t == T_int ? 1 : t == T_bigint ? 2 : t == T_short ? 3 : 0; }

struct RegCode;

// Per function: the group index + 1 of each code offset (0: none; a
// negative one: -(index + 1) of a decoded call), then the groups and the
// calls; with the frame's plan, worked out at the same time.
struct DecodedCode {
  int32_t count;
  int32_t* index;
  DecodedGroup* groups;
  DecodedCall* calls;
  int32_t callCount;
  uint16_t planSignature;  // planTypeCode of each plan argument, the first lowest (0: not all integers)
  uint16_t quickSignature; // planSignature when quick and the plan takes arguments, else 0
  uint64_t planKey;        // when quick: each plan argument's type code + 1, a byte each, the first lowest; else 0
  bool clearStorage;       // some local is not written by the plan: clear the storage at entry
  bool plainLocals;  // no local needs initialising or releasing, none is a reference
  bool persistent;   // a REPORT or DIALOG body: locals kept in the body between calls
  bool heapStorage;  // the locals' storage is too large for the activation record
  // The activation record (see Activation): its size, where its Field array
  // and the locals' storage lie in it, and how many storage bytes to clear.
  uint32_t recordBytes;
  uint32_t fieldsOffset;
  uint32_t storageOffset;
  uint32_t storageBytes;
  // A call inside the loop may take the quick entry (enterQuick): plain
  // locals (or DECIMAL parameters) in the record, arguments all taken by
  // the typed plan.
  bool quick;
  // The typed argument plan: the prologue's leading popArg instructions
  // whose local is a non-reference INTEGER, BIGINT, SMALLINT, DECIMAL, CHAR
  // or VARCHAR, in order (their local and its type), and the code offset
  // after them.
  uint8_t argC;
  uint16_t argLocal[kPlanArgs];
  uint8_t argType[kPlanArgs];
  int32_t planEnd;
  bool planAll;  // the plan takes the whole prologue
  const RegCode* regs;  // the register form (see below), or null
  const int32_t* loopEntry;  // regs->loopEntry, or null: a backward jump tests this alone
};

bool plainLocalsOf(FunctionI* body);
bool plainLocalsBut(FunctionI* body, const std::vector<bool>& decimalArg);
void layOutRecord(const FunctionI* body, DecodedCode* d);

GroupRunner runnerFor(const DecodedGroup& g);

// The operand the instruction at p pushes, when it is an INTEGER or BIGINT
// by its declaration (a non-reference local, a literal, a constant);
// the instruction's length, 0 otherwise.
int decodeOperand(const uint8_t* p, const uint8_t* end, FunctionI* body, Module* mod, OperandKind* kind, int32_t* v,
                  const void** pv, bool* big) {
  if (end - p >= 2 && p[0] == VM_OP_PUSHLOC) {
    int i = p[1];
    if (i >= body->localC || (body->localIsRef && body->localIsRef[i])) return 0;
    uint32_t t = body->localVarTypes[i].type->ftType;
    if (t != T_int && t != T_bigint) return 0;
    *kind = t == T_int ? OK_IntLocal : OK_BigLocal;
    *v = i;
    *big = t == T_bigint;
    return 2;
  }
  if (end - p >= 3 && p[0] == VM_OP_PUSHINT) {
    *kind = OK_Literal;
    *v = s16(p + 1);
    *big = false;
    return 3;
  }
  if (end - p >= 2 && p[0] == VM_OP_PUSHCON) {
    if (p[1] >= mod->coC) return 0;
    const Field* c = &mod->constants[p[1]];
    uint32_t t = c->type->ftType;
    if (t != T_int && t != T_bigint) return 0;
    *kind = t == T_int ? OK_IntConst : OK_BigConst;
    *pv = c->data;
    *big = t == T_bigint;
    return 2;
  }
  return 0;
}

// The group starting at offset at (a pushLoc), or false.
bool decodeGroup(FunctionI* body, Module* mod, int32_t at, DecodedGroup* g) {
  const uint8_t* code = body->fuStart;
  const uint8_t* end = code + body->fuSize;
  const uint8_t* p = code + at;
  bool bigA, bigB;
  int lenA = decodeOperand(p, end, body, mod, &g->kindA, &g->a, &g->pa, &bigA);
  if (lenA == 0 || g->kindA == OK_Literal || g->kindA == OK_IntConst || g->kindA == OK_BigConst) return false;
  p += lenA;
  g->second = (int32_t)(p - code);
  int lenB = decodeOperand(p, end, body, mod, &g->kindB, &g->b, &g->pb, &bigB);
  if (lenB == 0) return false;
  p += lenB;
  g->oper = g->last = (int32_t)(p - code);
  if (end - p < 2 || p[0] != VM_OP_OPER || p[1] >= VM_OPERATOR_COUNT) return false;
  g->k = p[1];
  g->op = static_cast<FastOp>(g_fastOp[g->k]);
  if (g->op == FO_None) return false;
  g->fn = g_libOperator[g->k];
  p += 2;
  g->big = bigA || bigB;
  g->end = GE_Push;
  g->after = (int32_t)(p - code);
  if (g->op == FO_Add || g->op == FO_Sub) {
    if (end - p >= 3 && p[0] == VM_OP_POPARG) {
      int target = u16(p + 1);
      if (target < body->localC && !(body->localIsRef && body->localIsRef[target]) &&
          body->localVarTypes[target].type->ftType == (g->big ? (uint32_t)T_bigint : (uint32_t)T_int)) {
        g->end = GE_Store;
        g->store = (uint16_t)target;
        g->last = g->after;
        g->after += 3;
      }
    }
    return true;
  }
  int len = 0, off = 0;
  bool ifTrue = false;
  switch (end - p >= 1 ? p[0] : -1) {
    case VM_OP_JNZ8: len = 2; ifTrue = true; break;
    case VM_OP_JNZ16: len = 3; ifTrue = true; break;
    case VM_OP_JNZ24: len = 4; ifTrue = true; break;
    case VM_OP_JPZ8: len = 2; break;
    case VM_OP_JPZ16: len = 3; break;
    case VM_OP_JPZ24: len = 4; break;
    default: return true;
  }
  if (end - p < len) return true;
  off = len == 2 ? (int8_t)p[1] : len == 3 ? s16(p + 1) : s24(p + 1);
  g->end = ifTrue ? GE_JumpIfTrue : GE_JumpIfFalse;
  g->last = g->after;
  g->after += len;
  g->jump = g->after + off;
  return true;
}

// The decoded call whose first argument starts at offset at (a pushLoc), or false.
bool decodeCall(FunctionI* body, Module* mod, int32_t at, DecodedCall* c) {
  const uint8_t* code = body->fuStart;
  const uint8_t* end = code + body->fuSize;
  const uint8_t* p = code + at;
  c->argc = 0;
  for (;;) {
    if (p < end && p[0] >= VM_OP_CALL0 && p[0] <= VM_OP_CALLN_W) break;
    if (c->argc == kPlanArgs) return false;
    CallArgument& a = c->args[c->argc];
    bool bigA = false, bigB = false;
    int lenA = decodeOperand(p, end, body, mod, &a.kindA, &a.a, &a.pa, &bigA);
    if (lenA == 0) return false;
    p += lenA;
    a.op = FO_None;
    a.big = bigA;
    int lenB = decodeOperand(p, end, body, mod, &a.kindB, &a.b, &a.pb, &bigB);
    if (lenB && end - (p + lenB) >= 2 && p[lenB] == VM_OP_OPER && p[lenB + 1] < VM_OPERATOR_COUNT) {
      FastOp op = static_cast<FastOp>(g_fastOp[p[lenB + 1]]);
      if (op == FO_Add || op == FO_Sub) {
        a.op = op;
        a.k = p[lenB + 1];
        a.fn = g_libOperator[a.k];
        a.big = bigA || bigB;
        p += lenB + 2;
      }
    }
    c->argc++;
  }
  int op = p[0];
  bool wide = op == VM_OP_CALL0_W || op == VM_OP_CALL1_W || op == VM_OP_CALLN_W;
  if (end - p < (wide ? 3 : 2) || c->argc == 0) return false;
  int n = wide ? u16(p + 1) : p[1];
  if (n >= mod->methodRefC || mod->methodRefs[n].nPar != c->argc) return false;
  c->ref = (uint16_t)n;
  // The pushes of an argument write one cell, two for a sum or difference.
  c->cells = 0;
  for (int j = 0; j < c->argc; j++) c->cells = (uint8_t)std::max<int>(c->cells, j + (c->args[j].op == FO_None ? 1 : 2));
  c->want = (int16_t)(op == VM_OP_CALL0 || op == VM_OP_CALL0_W ? 0 : op == VM_OP_CALL1 || op == VM_OP_CALL1_W ? 1 : -1);
  c->callAt = (int32_t)(p - code);
  c->after = c->callAt + (wide ? 3 : 2);
  c->signature = 0;
  // The plan takes the last argument pushed first.
  for (int j = 0; j < c->argc; j++)
    c->signature |= (uint16_t)(planTypeCode(c->args[j].big ? T_bigint : T_int) << (2 * (c->argc - 1 - j)));
  return true;
}

// The call whose arguments, starting at offset at, are all pushLoc of
// non-reference locals of types the plan takes ("f(i, price, code)"), or
// false.
bool decodeLocalCall(FunctionI* body, Module* mod, int32_t at, DecodedCall* c) {
  const uint8_t* code = body->fuStart;
  const uint8_t* end = code + body->fuSize;
  const uint8_t* p = code + at;
  c->argc = 0;
  while (p < end && (p[0] == VM_OP_PUSHLOC || p[0] == VM_OP_PUSHLOC_W)) {
    int len = p[0] == VM_OP_PUSHLOC ? 2 : 3;
    if (end - p < len || c->argc == kPlanArgs) return false;
    int i = len == 2 ? p[1] : u16(p + 1);
    if (i >= body->localC || (body->localIsRef && body->localIsRef[i])) return false;
    uint32_t t = body->localVarTypes[i].type->ftType;
    if (!planTakesType(t)) return false;
    c->args[c->argc].a = i;
    c->local[c->argc] = (uint16_t)i;
    c->argType[c->argc] = (uint8_t)t;
    c->argc++;
    p += len;
  }
  if (c->argc == 0 || p >= end || p[0] < VM_OP_CALL0 || p[0] > VM_OP_CALLN_W) return false;
  int op = p[0];
  bool wide = op == VM_OP_CALL0_W || op == VM_OP_CALL1_W || op == VM_OP_CALLN_W;
  if (end - p < (wide ? 3 : 2)) return false;
  int n = wide ? u16(p + 1) : p[1];
  if (n >= mod->methodRefC || mod->methodRefs[n].nPar != c->argc) return false;
  c->locals = true;
  c->ref = (uint16_t)n;
  c->cells = c->argc;
  c->want = (int16_t)(op == VM_OP_CALL0 || op == VM_OP_CALL0_W ? 0 : op == VM_OP_CALL1 || op == VM_OP_CALL1_W ? 1 : -1);
  c->callAt = (int32_t)(p - code);
  c->after = c->callAt + (wide ? 3 : 2);
  // The plan takes the last argument pushed first.
  c->typeKey = 0;
  for (int j = 0; j < c->argc; j++) c->typeKey |= (uint64_t)(c->argType[j] + 1) << (8 * (c->argc - 1 - j));
  return true;
}

// A compiled FOREACH turn starting at offset at:
//   pushLoc v1 ... pushLoc vn; genList n; call1 <bind>; pop;
//   pushLoc c; pushInt list; call1 <fetch>; jpz <end of the loop>
// with 1 <= n <= kPlanArgs INTO locals and c an object local. Whether
// <bind> and <fetch> are rts_sql_intovars and rts_cursorFetchForeach is
// checked where it runs (references bind late).
bool decodeForeachStep(FunctionI* body, Module* mod, int32_t at, DecodedCall* c) {
  const uint8_t* code = body->fuStart;
  const uint8_t* end = code + body->fuSize;
  const uint8_t* p = code + at;
  int n = 0;
  while (p < end && (p[0] == VM_OP_PUSHLOC || p[0] == VM_OP_PUSHLOC_W)) {
    int len = p[0] == VM_OP_PUSHLOC ? 2 : 3;
    if (end - p < len || n == kPlanArgs) return false;
    int i = len == 2 ? p[1] : u16(p + 1);
    if (i >= body->localC) return false;
    c->local[n++] = (uint16_t)i;
    p += len;
  }
  // genList n, call1 <bind>, pop, pushLoc c, pushInt list, call1 <fetch>, jpz.
  if (n == 0 || end - p < 2 + 2 + 1 + 2 + 3 + 2 + 2) return false;
  if (p[0] != VM_OP_GENLIST || p[1] != n || p[2] != VM_OP_CALL1 || p[4] != VM_OP_POP || p[5] != VM_OP_PUSHLOC ||
      p[7] != VM_OP_PUSHINT || p[10] != VM_OP_CALL1)
    return false;
  const int bind = p[3], cursor = p[6], fetch = p[11];
  if (bind >= mod->methodRefC || fetch >= mod->methodRefC || mod->methodRefs[bind].nPar != 1 ||
      mod->methodRefs[fetch].nPar != 2 || cursor >= body->localC ||
      (body->localIsRef && body->localIsRef[cursor]) ||
      body->localVarTypes[cursor].type->ftType != T_ObjectP)
    return false;
  const uint8_t* jpz = p + 12;
  int len = jpz[0] == VM_OP_JPZ8 ? 2 : jpz[0] == VM_OP_JPZ16 ? 3 : jpz[0] == VM_OP_JPZ24 ? 4 : 0;
  if (len == 0 || end - jpz < len) return false;
  c->jump = len == 2 ? (int8_t)jpz[1] : len == 3 ? s16(jpz + 1) : s24(jpz + 1);
  c->foreach = true;
  c->argc = (uint8_t)n;
  c->ref = (uint16_t)bind;
  c->fetchRef = (uint16_t)fetch;
  c->cursor = (uint16_t)cursor;
  c->list = (int16_t)s16(p + 8);
  c->want = 1;
  c->callAt = (int32_t)(p + 10 - code);
  c->jpzAt = (int32_t)(jpz - code);
  c->after = c->jpzAt + len;
  return true;
}

// A FOREACH turn (see decodeForeachStep and the loop's foreachStep): the
// row test's value, or -1 when the turn must run as instructions (its
// references are not the two built-ins, a hook or the debugger watches
// calls, a cell above the top holds string space, or the INTO list would be
// bound anew). Out of the instruction loop's function.
__attribute__((noinline)) int foreachTurn(const DecodedCall& dc, Module* mod, Field* loc, MyStackCell* top,
                                          const uint8_t* code) {
  QbxFunction* bind = mod->methodRefs[dc.ref].function;
  QbxFunction* fetch = mod->methodRefs[dc.fetchRef].function;
  if (!bind || !fetch || bind->functionI || bind->functionC != rts_sql_intovars || fetch->functionI ||
      fetch->functionC != rts_cursorFetchForeach || vm_callHook != vm_defaultCallHook || qdb_isEnabled ||
      mystack_spaceCells != 0)
    return -1;
  vm_ip = code + dc.callAt + 1;
  return qbxsql_foreachStep(loc, dc.local, top, dc.argc, static_cast<MyObject**>(loc[dc.cursor].data), dc.list);
}

// ---- Register form of integer functions ----
// A function whose locals are all INTEGER, BIGINT or SMALLINT and whose code
// only moves, adds, subtracts and compares such values, jumps, and calls
// such functions (recursion, counters, loops) is also translated, at its
// first call, into a register form: each local is a 64-bit register, each
// value-stack position a register too, and the pushes that feed an
// operation become its operands. Its calls keep no activation record and
// no value-stack cell: a frame of registers on a stack of its own, the
// arguments written into the callee's registers and the result into the
// caller's.
//
// The register form runs only what the instruction loop's fast paths would
// give for the same values and gives up on anything else: a NULL operand of
// an operation, a result out of range, a callee that is not in register
// form or expects other types, a control request pending (tested at every
// call and backward jump), a frame limit. Giving up happens before the
// instruction is run: every register frame becomes an activation record
// again, with its locals written back and its value-stack cells pushed as
// the instructions one by one would have left them (a pushed local as a
// reference to it, a result as a cell of its own), and the loop runs that
// instruction and everything after, so errors, WHENEVER, line numbers, the
// stack printer and the debugger all see the ordinary state. A call that
// returns to such a function in the loop takes it back into the register
// form at the instruction after the call. Nothing outside the register form
// runs while it runs, so it is entered only with no debugger, no call or
// return hook, no line counting and the operator entries it uses not
// wrapped.
//
// A function with other code (a DISPLAY, a built-in's arguments, values of
// other types) after a loop has a register form too: each such instruction
// becomes an exit that gives up before it, and the loop runs the rest of the
// function. Its loop then runs in registers and the code after it on the
// loop. An exit inside a loop would give up at every turn, and a loop
// reached only through an exit never runs in registers: such functions keep
// to the loop.
//
// DECIMAL(p,s) locals of an even fixed scale and p <= 18 are registers too:
// a signed count of 10^-s units, read from the record when the register form
// starts (it does not start when a local holds a value that is no whole
// number of units) and written back as the normalised record of that value,
// the one the arithmetic writes. The register form runs + and - of two such
// locals of one scale stored into a third (exact on units; NULL operands and
// sums the local cannot hold give up, so the loop makes the NULL), copies
// between locals of one type and INTEGER literals they hold; every other use
// of a DECIMAL value is an exit. Such a function keeps no quick entry (its
// locals start NULL), so it runs in registers as an entry frame only, never
// as a callee of another register frame.

// RT_Dec: a DECIMAL(p,s) local of an even fixed scale s and p <= 18, held
// as a signed count of 10^-s units (kDecNull: NULL); never an argument, a
// result or a value-stack temporary of its own (see translateRegisters).
enum RegType : uint8_t { RT_None = 0, RT_Int = 1, RT_Big = 2, RT_Small = 3, RT_Dec = 4 };  // as planTypeCode
constexpr int64_t kDecNull = INT64_MIN;
enum RegKind : uint8_t { RK_Local, RK_Temp, RK_Literal, RK_Const };

// One value-stack position as the code left it: a pushed local (a reference
// to it), a result (a cell of its own, in the register of its position), a
// literal or a constant.
struct RegEntry {
  RegKind kind;
  uint8_t type;
  uint16_t index;  // the local, or the constant
  int64_t value;   // a literal's or constant's value
  bool operator==(const RegEntry& o) const {
    return kind == o.kind && type == o.type && (kind == RK_Temp || (index == o.index && value == o.value));
  }
};

enum RegOp : uint8_t {
  RO_Movi, RO_Mov, RO_Add32, RO_Add32I, RO_Sub32, RO_Sub32I, RO_Add64, RO_Add64I, RO_Sub64, RO_Sub64I,
  RO_CmpJ, RO_CmpJI, RO_CmpV, RO_CmpVI, RO_TruthJ, RO_Goto, RO_Call, RO_Ret0, RO_Ret1, RO_Ret1I, RO_Check, RO_Exit,
  RO_AddDec, RO_SubDec, RO_MovDec,
  RO_Count
};

struct RegInst {
  RegOp op;
  uint8_t type;       // RO_Ret*: the result's type; RO_Call: the result's type expected
  int8_t want;        // RO_Call: results the call takes
  uint8_t argc;       // RO_Call
  uint16_t signature; // RO_Call: argument types in the callee's plan order (as planSignature)
  uint16_t ref;       // RO_Call: method reference
  uint16_t k;         // operator index (its entry must not be wrapped)
  int32_t dst, a;     // registers (RO_Call: a is the first argument's, and the result's)
  int32_t b;
  int64_t imm;        // the immediate operand; RO_TruthJ: the truth that jumps
  int64_t nullA, nullB;  // the NULL value of each operand's type
  uint32_t row;       // comparisons: truth by outcome (bit 0 less, 1 equal, 2 greater)
  int32_t target;     // jumps: instruction index
  int32_t orig;       // code offset of the instruction the loop runs instead
  int32_t snap, snapN;  // the value stack before it (entries in the pool)
  int32_t after;      // RO_Call: code offset after the call instruction
  int32_t snapAfter, snapAfterN;  // RO_Call: the value stack after it
};

struct RegCode {
  const RegInst* insts;
  const RegEntry* snaps;
  const int32_t* resumeAt;   // per code offset: the call whose continuation starts there, or -1
  const int32_t* loopEntry;  // per code offset: the loop head's instruction entered there, or -1; null: none
  const uint8_t* localType;  // RegType of each local
  int32_t count;
  int32_t nlocals;
  int32_t nregs;
  int32_t entry;             // the first instruction after the prologue
  int32_t entryOrig;         // its code offset (the value stack is empty there)
  bool entryExits;           // the first instruction gives up: the function starts on the loop
  int32_t nret;              // results of every return, -1 when they differ
  uint8_t retType;           // their type, RT_None when they differ
  uint8_t operC;
  uint8_t opers[8];          // operator entries the code uses
  bool decimals;             // a local is RT_Dec: never a callee of the register form
};

// The translation, before it is laid out beside the decoded form.
struct RegBuild {
  std::vector<RegInst> insts;
  std::vector<RegEntry> snaps;
  std::vector<int32_t> resumeAt;
  std::vector<int32_t> loopEntry;  // empty: no loop is entered at its head
  std::vector<uint8_t> localType;
  RegCode head{};
};

inline uint8_t regTypeOf(uint32_t t) { return t == T_int ? RT_Int : t == T_bigint ? RT_Big : t == T_short ? RT_Small : RT_None; }
inline int64_t nullOf(uint8_t type) {
  return type == RT_Big ? QBX_NULL_BIGINT : type == RT_Int ? (int64_t)QBX_NULL_INT : (int64_t)QBX_NULL_SHORT;
}

// The register form of a function (see above), or null when it has none.
std::unique_ptr<RegBuild> translateRegisters(FunctionI* body, Module* mod, const DecodedCode& d) {
  if (!d.planAll || d.heapStorage || d.persistent || body->coverage || body->localC > 250) return nullptr;
  auto out = std::make_unique<RegBuild>();
  const int nloc = body->localC;
  std::vector<int> decDim((size_t)std::max(nloc, 0));  // RT_Dec locals: their type's precision * 256 + scale
  std::vector<bool> decimal((size_t)std::max(nloc, 0));
  for (int i = 0; i < nloc; i++) {
    const FieldType* lt = body->localVarTypes[i].type;
    uint8_t t = regTypeOf(lt->ftType);
    if (lt->ftType == T_decimal) {
      const int dim = lt->ftDim, p = (dim >> 8) & 0xFF, sc = dim & 0xFF;
      if (dim != 0 && sc != 255 && (sc & 1) == 0 && sc <= p && p <= 18) t = RT_Dec, decDim[(size_t)i] = dim;
      decimal[(size_t)i] = true;
    }
    if (t == RT_None || (body->localIsRef && body->localIsRef[i])) return nullptr;
    out->localType.push_back(t);
    if (t == RT_Dec) out->head.decimals = true;
  }
  // DECIMAL locals need their initial NULL, so such a function has no quick
  // entry; its register form runs it as an entry frame only (never as a
  // callee of another register frame), which needs the locals otherwise plain.
  if (!d.quick && !(out->head.decimals && plainLocalsBut(body, decimal))) return nullptr;
  auto decScale = [&](int i) { return decDim[(size_t)i] & 0xFF; };
  auto decLimit = [&](int i) {  // 10^p units: the first magnitude the local cannot hold
    int64_t l = 1;
    for (int k = (decDim[(size_t)i] >> 8) & 0xFF; k > 0; k--) l *= 10;
    return l;
  };
  // An INTEGER literal or constant v as units of the RT_Dec local i, when it fits.
  auto decUnits = [&](int i, int64_t v, int64_t* u) {
    int64_t m = v;
    for (int k = decScale(i); k > 0; k--)
      if (__builtin_mul_overflow(m, 10, &m)) return false;
    if (m >= decLimit(i) || m <= -decLimit(i)) return false;
    *u = m;
    return true;
  };
  // Each local a register of its own: locals sharing storage are left to the loop.
  std::vector<std::pair<int32_t, int32_t>> spans;
  for (int i = 0; i < nloc; i++) {
    int32_t at = body->localVarTypes[i].offset;
    const uint8_t lt = out->localType[(size_t)i];
    spans.emplace_back(at, at + (lt == RT_Dec ? (int32_t)sizeof(dec_t) : lt == RT_Big ? 8 : lt == RT_Int ? 4 : 2));
  }
  std::sort(spans.begin(), spans.end());
  for (size_t i = 1; i < spans.size(); i++)
    if (spans[i].first < spans[i - 1].second) return nullptr;
  const uint8_t* code = body->fuStart;
  const int32_t size = body->fuSize;
  if (size <= 0) return nullptr;
  auto lengthAt = [&](int32_t at) -> int32_t {
    uint8_t op = code[at];
    return op < VM_OP_COUNT ? 1 + vm_formatSize[vm_opcodes[op].format] : 1;
  };
  auto jumpTarget = [&](int32_t at) -> int32_t {
    int32_t len = lengthAt(at);
    uint8_t f = vm_opcodes[code[at]].format;
    int32_t off = f == VM_FMT_J8 ? (int8_t)code[at + 1] : f == VM_FMT_I16 ? s16(code + at + 1) : s24(code + at + 1);
    return at + len + off;
  };
  auto isCondJump = [](uint8_t op) {
    return op == VM_OP_JNZ8 || op == VM_OP_JNZ16 || op == VM_OP_JNZ24 || op == VM_OP_JPZ8 || op == VM_OP_JPZ16 ||
           op == VM_OP_JPZ24;
  };
  auto isGoto = [](uint8_t op) { return op == VM_OP_GOTO8 || op == VM_OP_GOTO16 || op == VM_OP_GOTO24; };
  // The result type a call is expected to give: the callee's, when it is
  // known and in register form, else INTEGER (checked at each call).
  auto resultTypeOf = [&](int ref) -> uint8_t {
    QbxFunction* f = mod->methodRefs[ref].function;
    FunctionI* fb = f ? f->functionI : nullptr;
    const DecodedCode* fd = fb ? static_cast<const DecodedCode*>(fb->vmReserved[1]) : nullptr;
    const RegCode* rc = fd ? fd->regs : nullptr;
    return rc && rc->nret == 1 && rc->retType != RT_None ? rc->retType : (uint8_t)RT_Int;
  };
  auto refOf = [&](int32_t at) { return code[at] & 1 ? code[at + 1] : u16(code + at + 1); };

  // The value stack before each reachable instruction, the same on every
  // path into it.
  using State = std::vector<RegEntry>;
  std::vector<std::optional<State>> states((size_t)size);
  std::vector<bool> targeted((size_t)size + 1);
  std::vector<bool> loopHead((size_t)size + 1);  // target of a backward jump
  std::vector<bool> exitAt((size_t)size + 1);    // an instruction the register form leaves to the loop
  std::vector<std::pair<int32_t, int32_t>> loops;  // backward jumps: target, jump
  std::vector<int32_t> work;
  auto reach = [&](int32_t at, const State& s) {
    if (at < 0 || at >= size) return false;
    auto& st = states[(size_t)at];
    if (!st) {
      st = s;
      work.push_back(at);
      return true;
    }
    return *st == s;
  };
  if (!reach(d.planEnd, State{})) return nullptr;
  // Loop heads the code from the start reaches only through an exit (code
  // the register form does not run, such as a DISPLAY before the loop) are
  // analysed from an empty value stack: the loop enters the register form
  // there when its value stack is empty (see loopHeadEntry).
  std::vector<bool> headEntry((size_t)size + 1);
  bool seeded = false;
again:
  while (!work.empty()) {
    int32_t at = work.back();
    work.pop_back();
    State s = *states[(size_t)at];
    uint8_t op = code[at];
    int32_t next = at + lengthAt(at);
    auto pop = [&](int n) {
      if ((int)s.size() < n) return false;
      s.resize(s.size() - (size_t)n);
      return true;
    };
    switch (op) {
      case VM_OP_PUSHLOC: case VM_OP_PUSHLOC_W: {
        int i = op == VM_OP_PUSHLOC ? code[at + 1] : u16(code + at + 1);
        if (i >= nloc) return nullptr;
        s.push_back(RegEntry{RK_Local, out->localType[(size_t)i], (uint16_t)i, 0});
        break;
      }
      case VM_OP_PUSHINT: s.push_back(RegEntry{RK_Literal, RT_Int, 0, s16(code + at + 1)}); break;
      case VM_OP_PUSHCON: case VM_OP_PUSHCON_W: {
        int k = op == VM_OP_PUSHCON ? code[at + 1] : u16(code + at + 1);
        if (k >= mod->coC) return nullptr;
        const Field* c = &mod->constants[k];
        uint8_t t = regTypeOf(c->type->ftType);
        int64_t v = 0;
        if (t == RT_Int) {
          int32_t x;
          std::memcpy(&x, c->data, sizeof x);
          v = x;
        } else if (t == RT_Big) {
          std::memcpy(&v, c->data, sizeof v);
        }
        if (t == RT_None || v == nullOf(t)) {
          exitAt[(size_t)at] = true;
          continue;
        }
        s.push_back(RegEntry{RK_Const, t, (uint16_t)k, v});
        break;
      }
      case VM_OP_OPER: {
        int k = code[at + 1];
        uint8_t ta = s.size() >= 2 ? s[s.size() - 2].type : (uint8_t)RT_None, tb = s.empty() ? (uint8_t)RT_None : s.back().type;
        if (ta == RT_Dec && tb == RT_Dec) {
          // + or - of two DECIMAL locals stored by the popArg that follows
          // into a DECIMAL local, all three of one scale: a sum of units.
          // Anything else of DECIMAL values is left to the loop.
          const RegEntry& A = s[s.size() - 2];
          const RegEntry& B = s.back();
          FastOp fo = k < VM_OPERATOR_COUNT ? static_cast<FastOp>(g_fastOp[k]) : FO_None;
          int dst = next + 3 <= size && code[next] == VM_OP_POPARG ? u16(code + next + 1) : -1;
          if ((fo != FO_Add && fo != FO_Sub) || A.kind != RK_Local || B.kind != RK_Local || dst < 0 || dst >= nloc ||
              out->localType[(size_t)dst] != RT_Dec || decScale(A.index) != decScale(dst) ||
              decScale(B.index) != decScale(dst)) {
            exitAt[(size_t)at] = true;
            continue;
          }
          pop(2);
          s.push_back(RegEntry{RK_Temp, RT_Dec, 0, 0});
          break;
        }
        if (k >= VM_OPERATOR_COUNT || g_fastOp[k] == FO_None || (ta != RT_Int && ta != RT_Big) ||
            (tb != RT_Int && tb != RT_Big)) {
          exitAt[(size_t)at] = true;
          continue;
        }
        FastOp fo = static_cast<FastOp>(g_fastOp[k]);
        pop(2);
        uint8_t t = fo == FO_Add || fo == FO_Sub ? (ta == RT_Big || tb == RT_Big ? RT_Big : RT_Int) : RT_Small;
        s.push_back(RegEntry{RK_Temp, t, 0, 0});
        break;
      }
      case VM_OP_POPARG: {
        int i = u16(code + at + 1);
        if (i >= nloc || s.empty()) return nullptr;
        // A value of the local's own type is copied; an INTEGER literal or
        // constant also goes into a BIGINT (the same number, never NULL).
        const RegEntry& e = s.back();
        uint8_t t = out->localType[(size_t)i];
        if (t == RT_Dec || e.type == RT_Dec) {
          // Into a DECIMAL local: a sum of the same scale (see VM_OP_OPER),
          // another DECIMAL local of the same type, or an INTEGER literal or
          // constant it holds; anything else is left to the loop.
          int64_t u;
          bool ok = t == RT_Dec && (e.kind == RK_Temp ? e.type == RT_Dec
                                    : e.kind == RK_Local ? e.type == RT_Dec && decDim[e.index] == decDim[(size_t)i]
                                    : (e.type == RT_Int || e.type == RT_Big) && decUnits(i, e.value, &u));
          if (!ok) {
            exitAt[(size_t)at] = true;
            continue;
          }
          pop(1);
          break;
        }
        if (e.type != t && !(t == RT_Big && e.type == RT_Int && (e.kind == RK_Literal || e.kind == RK_Const)))
          return nullptr;
        pop(1);
        break;
      }
      case VM_OP_POP:
        if (!pop(1)) return nullptr;
        break;
      case VM_OP_NOOP: break;
      case VM_OP_CALL0: case VM_OP_CALL0_W: case VM_OP_CALL1: case VM_OP_CALL1_W: {
        int ref = refOf(at);
        if (ref >= mod->methodRefC) return nullptr;
        MethodRef* r = &mod->methodRefs[ref];
        if (r->flags & (QBX_METHODREF_JAVA | QBX_METHODREF_INTERFACE)) return nullptr;
        int argc = r->nPar;
        if (argc < 0 || argc > kPlanArgs || (int)s.size() < argc) return nullptr;
        if (std::any_of(s.end() - argc, s.end(), [](const RegEntry& e) { return e.type == RT_Dec; })) {
          exitAt[(size_t)at] = true;
          continue;
        }
        pop(argc);
        if (op == VM_OP_CALL1 || op == VM_OP_CALL1_W) s.push_back(RegEntry{RK_Temp, resultTypeOf(ref), 0, 0});
        break;
      }
      case VM_OP_RETALL: case VM_OP_RETALL_W:
        if ((op == VM_OP_RETALL ? code[at + 1] : u16(code + at + 1)) > 1) return nullptr;
        if (!s.empty() && s.back().type == RT_Dec) exitAt[(size_t)at] = true;  // a DECIMAL result
        continue;
      case VM_OP_RET: continue;
      default:
        if (isGoto(op) || isCondJump(op)) {
          // A conditional jump takes a truth value (a comparison's SMALLINT).
          if (isCondJump(op) && (s.empty() || s.back().type != RT_Small)) return nullptr;
          if (isCondJump(op)) pop(1);
          int32_t t = jumpTarget(at);
          if (t < 0 || t >= size) return nullptr;
          targeted[(size_t)t] = true;
          if (t <= at) loopHead[(size_t)t] = true, loops.emplace_back(t, at);
          if (!reach(t, s)) return nullptr;
          if (isGoto(op)) continue;
          break;
        }
        if (op >= VM_OP_COUNT) break;  // does nothing
        exitAt[(size_t)at] = true;
        continue;
    }
    if (!reach(next, s)) return nullptr;
  }
  if (!seeded) {
    seeded = true;
    for (int32_t at = d.planEnd; at < size; at += lengthAt(at)) {
      uint8_t op = code[at];
      if (!isGoto(op) && !isCondJump(op)) continue;
      if (at + lengthAt(at) > size) break;  // a jump cut short by the end of the code
      int32_t t = jumpTarget(at);
      if (t >= 0 && t <= at && !states[(size_t)t]) {
        headEntry[(size_t)t] = true;
        reach(t, State{});
      }
    }
    if (!work.empty()) goto again;
  }
  // Exits only outside loops, and only where a loop gains by the registers.
  bool exits = std::find(exitAt.begin(), exitAt.end(), true) != exitAt.end();
  if (exits) {
    if (loops.empty()) return nullptr;
    for (auto& [from, to] : loops)
      for (int32_t at = from; at <= to; at++)
        if (exitAt[(size_t)at]) return nullptr;
  }

  // The instructions, in code order; an offset's label is the first
  // register instruction at or after it.
  std::vector<int32_t> label((size_t)size + 1, -1);
  std::vector<std::pair<size_t, int32_t>> jumps;  // instruction, code offset of its target
  out->resumeAt.assign((size_t)size + 1, -1);
  int32_t nret = -2;
  uint8_t retType = RT_None;
  std::vector<uint8_t> opers;
  auto useOperator = [&](int k) {
    if (std::find(opers.begin(), opers.end(), (uint8_t)k) == opers.end()) opers.push_back((uint8_t)k);
  };
  auto regOf = [&](const RegEntry& e, size_t pos) { return e.kind == RK_Local ? (int32_t)e.index : nloc + (int32_t)pos; };
  int32_t maxDepth = 0;
  for (int32_t at = d.planEnd; at < size;) {
    int32_t len = lengthAt(at);
    if (!states[(size_t)at]) {
      at += len;
      continue;
    }
    label[(size_t)at] = (int32_t)out->insts.size();
    const State& s = *states[(size_t)at];
    if (headEntry[(size_t)at] && loopHead[(size_t)at]) {
      if (out->loopEntry.empty()) out->loopEntry.assign((size_t)size + 1, -1);
      out->loopEntry[(size_t)at] = (int32_t)out->insts.size();
    }
    if (loopHead[(size_t)at]) {
      // A loop's head tests the control byte, as the end of the jump
      // instruction before it would, with the value stack of the head.
      RegInst c{};
      c.op = RO_Check;
      c.orig = at;
      c.snap = (int32_t)out->snaps.size();
      c.snapN = (int32_t)s.size();
      out->snaps.insert(out->snaps.end(), s.begin(), s.end());
      out->insts.push_back(c);
    }
    maxDepth = std::max(maxDepth, (int32_t)s.size() + 1);
    uint8_t op = code[at];
    int32_t next = at + len;
    RegInst ins{};
    ins.orig = at;
    ins.snap = -1;
    ins.snapN = (int32_t)s.size();
    // Every instruction made here has the value stack before this one.
    auto emit = [&](RegInst i) {
      if (ins.snap < 0) {
        ins.snap = (int32_t)out->snaps.size();
        out->snaps.insert(out->snaps.end(), s.begin(), s.end());
      }
      i.snap = ins.snap;
      out->insts.push_back(i);
    };
    // A value into its register: a literal or constant needs an instruction.
    auto intoRegister = [&](const RegEntry& e, size_t pos) {
      int32_t r = regOf(e, pos);
      if (e.kind == RK_Literal || e.kind == RK_Const) {
        RegInst m = ins;
        m.op = RO_Movi;
        m.dst = r;
        m.imm = e.value;
        emit(m);
      }
      return r;
    };
    // An instruction taking one value: an immediate one, or its register.
    auto takeValue = [&](RegInst& i, const RegEntry& e, size_t pos, RegOp immOp, RegOp regOp) {
      if (e.kind == RK_Literal || e.kind == RK_Const) {
        i.op = immOp;
        i.imm = e.value;
      } else {
        i.op = regOp;
        i.a = regOf(e, pos);
      }
    };
    // The instruction after this one, when only this one leads to it.
    bool nextFusable = next < size && !targeted[(size_t)next] && states[(size_t)next];
    if (exitAt[(size_t)at]) {
      ins.op = RO_Exit;
      emit(ins);
      at = next;
      continue;
    }
    switch (op) {
      case VM_OP_OPER: {
        int k = code[at + 1];
        useOperator(k);
        FastOp fo = static_cast<FastOp>(g_fastOp[k]);
        size_t pa = s.size() - 2, pb = s.size() - 1;
        if (s[pa].type == RT_Dec) {
          // Only as the analysis allowed it: straight into the local of the popArg after it.
          if (!nextFusable) return nullptr;
          ins.op = fo == FO_Add ? RO_AddDec : RO_SubDec;
          ins.k = (uint16_t)k;
          ins.a = s[pa].index;
          ins.b = s[pb].index;
          ins.dst = u16(code + next + 1);
          ins.imm = decLimit(ins.dst);
          next += lengthAt(next);
          emit(ins);
          break;
        }
        const RegEntry& A = s[pa];
        const RegEntry& B = s[pb];
        ins.k = (uint16_t)k;
        ins.a = intoRegister(A, pa);
        bool immB = B.kind == RK_Literal || B.kind == RK_Const;
        if (immB) ins.imm = B.value; else ins.b = regOf(B, pb);
        ins.nullA = nullOf(A.type);
        ins.nullB = nullOf(B.type);
        ins.dst = nloc + (int32_t)pa;
        if (fo == FO_Add || fo == FO_Sub) {
          bool big = A.type == RT_Big || B.type == RT_Big;
          ins.op = fo == FO_Add ? (big ? (immB ? RO_Add64I : RO_Add64) : (immB ? RO_Add32I : RO_Add32))
                                : (big ? (immB ? RO_Sub64I : RO_Sub64) : (immB ? RO_Sub32I : RO_Sub32));
          // Straight into the local a popArg that follows stores it in.
          if (nextFusable && code[next] == VM_OP_POPARG) {
            int i = u16(code + next + 1);
            ins.dst = i;
            next += lengthAt(next);
          }
          emit(ins);
        } else {
          // Truth rows as compareIntegers has them.
          constexpr uint32_t rows[] = {2u, 5u, 1u, 3u, 4u, 6u};
          uint32_t row = rows[fo - FO_Eq];
          if (nextFusable && isCondJump(code[next])) {
            uint8_t j = code[next];
            bool ifTrue = j == VM_OP_JNZ8 || j == VM_OP_JNZ16 || j == VM_OP_JNZ24;
            ins.row = ifTrue ? row : (~row & 7u);
            ins.op = immB ? RO_CmpJI : RO_CmpJ;
            int32_t t = jumpTarget(next);
            jumps.emplace_back(out->insts.size(), t);
            next += lengthAt(next);
          } else {
            ins.row = row;
            ins.op = immB ? RO_CmpVI : RO_CmpV;
          }
          emit(ins);
        }
        break;
      }
      case VM_OP_POPARG: {
        ins.dst = u16(code + at + 1);
        const RegEntry& e = s.back();
        if (out->localType[(size_t)ins.dst] == RT_Dec) {
          if (e.kind == RK_Local) {
            ins.op = RO_MovDec;
            ins.a = e.index;
            ins.imm = decLimit(ins.dst);
          } else if (e.kind != RK_Temp && decUnits(ins.dst, e.value, &ins.imm)) {
            ins.op = RO_Movi;
          } else {
            return nullptr;
          }
          emit(ins);
          break;
        }
        takeValue(ins, e, s.size() - 1, RO_Movi, RO_Mov);
        emit(ins);
        break;
      }
      case VM_OP_CALL0: case VM_OP_CALL0_W: case VM_OP_CALL1: case VM_OP_CALL1_W: {
        int ref = refOf(at);
        int argc = mod->methodRefs[ref].nPar;
        size_t base = s.size() - (size_t)argc;
        // Every argument into the register of its position.
        for (size_t p = base; p < s.size(); p++) {
          const RegEntry& e = s[p];
          if (e.kind == RK_Temp) continue;
          RegInst m = ins;
          m.dst = nloc + (int32_t)p;
          takeValue(m, e, p, RO_Movi, RO_Mov);
          emit(m);
        }
        ins.op = RO_Call;
        ins.ref = (uint16_t)ref;
        ins.argc = (uint8_t)argc;
        ins.a = nloc + (int32_t)base;
        ins.want = (int8_t)(op == VM_OP_CALL1 || op == VM_OP_CALL1_W ? 1 : 0);
        ins.after = next;
        for (int j = 0; j < argc; j++)
          ins.signature |= (uint16_t)(s[base + (size_t)j].type << (2 * (argc - 1 - j)));
        const State& sa = *states[(size_t)next];
        ins.type = ins.want ? sa.back().type : (uint8_t)RT_None;
        ins.snapAfterN = (int32_t)sa.size();
        out->resumeAt[(size_t)next] = (int32_t)out->insts.size();
        size_t callIndex = out->insts.size();
        emit(ins);
        out->insts[callIndex].snapAfter = (int32_t)out->snaps.size();
        out->snaps.insert(out->snaps.end(), sa.begin(), sa.end());
        break;
      }
      case VM_OP_RETALL: case VM_OP_RETALL_W: case VM_OP_RET: {
        int n = op == VM_OP_RET ? 0 : op == VM_OP_RETALL ? code[at + 1] : u16(code + at + 1);
        if (n == 0) {
          ins.op = RO_Ret0;
          ins.type = RT_None;
        } else {
          ins.type = s.back().type;
          takeValue(ins, s.back(), s.size() - 1, RO_Ret1I, RO_Ret1);
        }
        if (nret == -2) {
          nret = n;
          retType = ins.type;
        } else if (nret != n || retType != ins.type) {
          nret = -1;
          retType = RT_None;
        }
        emit(ins);
        break;
      }
      default:
        if (isGoto(op) || isCondJump(op)) {
          int32_t t = jumpTarget(at);
          if (isGoto(op)) {
            ins.op = RO_Goto;
          } else {
            ins.op = RO_TruthJ;
            ins.a = regOf(s.back(), s.size() - 1);
            ins.imm = op == VM_OP_JNZ8 || op == VM_OP_JNZ16 || op == VM_OP_JNZ24;
          }
          jumps.emplace_back(out->insts.size(), t);
          emit(ins);
        }
        break;  // pushes, pop and noOp: nothing to run
    }
    at = next;
  }
  for (auto& [i, t] : jumps) {
    // A label is the first instruction at or after its offset.
    int32_t l = -1;
    for (int32_t o = t; o < size && l < 0; o++) l = label[(size_t)o];
    if (l < 0) return nullptr;
    out->insts[i].target = l;
  }
  if (label[(size_t)d.planEnd] < 0 || opers.size() > sizeof(RegCode::opers)) return nullptr;
  RegCode& h = out->head;
  h.count = (int32_t)out->insts.size();
  h.nlocals = nloc;
  h.nregs = nloc + maxDepth + 1;
  h.entry = label[(size_t)d.planEnd];
  h.entryOrig = d.planEnd;
  h.entryExits = out->insts[(size_t)h.entry].op == RO_Exit;
  h.nret = nret < 0 ? -1 : nret;
  h.retType = retType;
  h.operC = (uint8_t)opers.size();
  std::copy(opers.begin(), opers.end(), h.opers);
  return out;
}

const DecodedCode* decodedCode(FunctionI* body, Module* mod) {
  if (body->vmReserved[1]) return static_cast<const DecodedCode*>(body->vmReserved[1]);
  VM_ASSERT_AT(body->fuStart != nullptr, 900);
  int32_t size = body->fuSize > 0 ? body->fuSize : 0;
  // First the groups, then one block: the header, the index, the groups.
  std::vector<std::pair<int32_t, DecodedGroup>> found;
  std::vector<std::pair<int32_t, DecodedCall>> calls;
  for (int32_t at = 0; at + 1 < size; at++) {
    if (body->fuStart[at] != VM_OP_PUSHLOC) continue;
    DecodedCall c{};
    if (decodeCall(body, mod, at, &c) || (c = DecodedCall{}, decodeLocalCall(body, mod, at, &c)) ||
        (c = DecodedCall{}, decodeForeachStep(body, mod, at, &c))) {
      calls.emplace_back(at, c);
      continue;
    }
    DecodedGroup g{};
    if (decodeGroup(body, mod, at, &g)) {
      g.run = runnerFor(g);
      found.emplace_back(at, g);
    }
  }
  size_t head = (sizeof(DecodedCode) + 7) & ~(size_t)7;
  size_t indexBytes = ((sizeof(int32_t) * (size_t)(size + 1)) + 7) & ~(size_t)7;
  size_t groupBytes = sizeof(DecodedGroup) * (found.size() + 1);
  char* block = static_cast<char*>(
      myMallocZero(head + indexBytes + groupBytes + sizeof(DecodedCall) * (calls.size() + 1)));
  DecodedCode* d = reinterpret_cast<DecodedCode*>(block);
  d->index = reinterpret_cast<int32_t*>(block + head);
  d->groups = reinterpret_cast<DecodedGroup*>(block + head + indexBytes);
  d->calls = reinterpret_cast<DecodedCall*>(block + head + indexBytes + groupBytes);
  d->count = (int32_t)found.size();
  d->callCount = (int32_t)calls.size();
  d->plainLocals = plainLocalsOf(body);
  d->persistent = (body->flags & (QBX_FUNCI_REPORT | QBX_FUNCI_DIALOG)) != 0;
  layOutRecord(body, d);
  int32_t at = 0;
  while (d->argC < kPlanArgs && at + 3 <= size && body->fuStart[at] == VM_OP_POPARG) {
    int i = u16(body->fuStart + at + 1);
    if (i >= body->localC || (body->localIsRef && body->localIsRef[i])) break;
    uint32_t t = body->localVarTypes[i].type->ftType;
    if (!planTakesType(t)) break;
    d->argLocal[d->argC] = (uint16_t)i;
    d->argType[d->argC] = (uint8_t)t;
    d->argC++;
    at += 3;
  }
  d->planEnd = at;
  d->planAll = !(at < size && (body->fuStart[at] == VM_OP_POPARG || body->fuStart[at] == VM_OP_POPREF));
  // Locals every entry writes whole before anything reads them: the plan's
  // integers. A DECIMAL, CHAR or VARCHAR argument may write part of its
  // local (a NULL's sign word, a text and its NUL) over the cleared
  // storage, as the general entry does, so the storage is cleared when one
  // exists. A DECIMAL local needs no other set-up in the record than that:
  // the general entry's initial NULL (field_init_zero: the sign word over
  // cleared bytes) is overwritten whole by a value, and a NULL, the plan's
  // or stackPop's, writes the sign word alone; so a DECIMAL plan argument
  // does not keep the function from the quick entry.
  const size_t localC = (size_t)std::max((int)body->localC, 0);
  std::vector<bool> written(localC), taken(localC), decimalArg(localC);
  bool twice = false;  // two arguments into one local: decoded calls would write them in another order
  bool integers = true;  // every plan argument an INTEGER, BIGINT or SMALLINT
  for (int i = 0; i < d->argC; i++) {
    const int l = d->argLocal[i];
    const uint16_t code = planTypeCode(d->argType[i]);
    twice = twice || taken[l];
    taken[l] = true;
    if (code) written[l] = true;
    if (d->argType[i] == T_decimal) decimalArg[l] = true;
    integers = integers && code;
    d->planSignature |= (uint16_t)(code << (2 * i));
  }
  if (!integers) d->planSignature = 0;
  const bool plainLocals = d->plainLocals || plainLocalsBut(body, decimalArg);
  d->quick = plainLocals && !d->persistent && !d->heapStorage && d->planAll && !body->coverage;
  d->clearStorage = std::find(written.begin(), written.end(), false) != written.end();
  // Decoded calls write INTEGER and BIGINT values only: a plan with another
  // type never matches one.
  d->quickSignature = d->quick && !twice && integers ? d->planSignature : 0;
  if (d->quick && !twice)
    for (int i = 0; i < d->argC; i++) d->planKey |= (uint64_t)(d->argType[i] + 1) << (8 * i);
  if (std::unique_ptr<RegBuild> regs = translateRegisters(body, mod, *d)) {
    // The register form goes at the end of the same block, freed with it.
    size_t used = head + indexBytes + groupBytes + sizeof(DecodedCall) * (calls.size() + 1);
    used = (used + 7) & ~(size_t)7;
    auto align = [](size_t n) { return (n + 7) & ~(size_t)7; };
    size_t codeBytes = align(sizeof(RegCode));
    size_t instBytes = align(sizeof(RegInst) * regs->insts.size());
    size_t snapBytes = align(sizeof(RegEntry) * regs->snaps.size());
    size_t resumeBytes = align(sizeof(int32_t) * regs->resumeAt.size());
    size_t entryBytes = align(sizeof(int32_t) * regs->loopEntry.size());
    size_t typeBytes = align(regs->localType.size());
    char* bigger = static_cast<char*>(
        myMallocZero(used + codeBytes + instBytes + snapBytes + resumeBytes + entryBytes + typeBytes));
    // Only the header is filled yet.
    std::memcpy(bigger, block, head);
    myFree(block);
    block = bigger;
    d = reinterpret_cast<DecodedCode*>(block);
    d->index = reinterpret_cast<int32_t*>(block + head);
    d->groups = reinterpret_cast<DecodedGroup*>(block + head + indexBytes);
    d->calls = reinterpret_cast<DecodedCall*>(block + head + indexBytes + groupBytes);
    char* at = block + used;
    RegCode* rc = reinterpret_cast<RegCode*>(at);
    *rc = regs->head;
    at += codeBytes;
    RegInst* insts = reinterpret_cast<RegInst*>(at);
    std::copy(regs->insts.begin(), regs->insts.end(), insts);
    at += instBytes;
    RegEntry* snaps = reinterpret_cast<RegEntry*>(at);
    std::copy(regs->snaps.begin(), regs->snaps.end(), snaps);
    at += snapBytes;
    int32_t* resumeAt = reinterpret_cast<int32_t*>(at);
    std::copy(regs->resumeAt.begin(), regs->resumeAt.end(), resumeAt);
    at += resumeBytes;
    int32_t* loopEntry = regs->loopEntry.empty() ? nullptr : reinterpret_cast<int32_t*>(at);
    std::copy(regs->loopEntry.begin(), regs->loopEntry.end(), reinterpret_cast<int32_t*>(at));
    at += entryBytes;
    std::copy(regs->localType.begin(), regs->localType.end(), reinterpret_cast<uint8_t*>(at));
    rc->insts = insts;
    rc->snaps = snaps;
    rc->resumeAt = resumeAt;
    rc->loopEntry = loopEntry;
    d->loopEntry = loopEntry;
    rc->localType = reinterpret_cast<uint8_t*>(at);
    d->regs = rc;
  }
  for (size_t i = 0; i < found.size(); i++) {
    DecodedGroup& g = d->groups[i];
    g = found[i].second;
    g.headJump = d->loopEntry && (g.end == GE_JumpIfTrue || g.end == GE_JumpIfFalse) && g.jump <= found[i].first &&
                 d->loopEntry[g.jump] >= 0;
    d->index[found[i].first] = (int32_t)i + 1;
  }
  for (size_t i = 0; i < calls.size(); i++) {
    DecodedCall& c = d->calls[i];
    c = calls[i].second;
    // Literals are read where they lie, as constants are.
    for (int j = 0; j < c.argc; j++) {
      if (c.args[j].kindA == OK_Literal) c.args[j].pa = &c.args[j].a;
      if (c.args[j].kindB == OK_Literal) c.args[j].pb = &c.args[j].b;
    }
    d->index[calls[i].first] = -(int32_t)i - 1;
  }
  body->vmReserved[1] = block;
  return d;
}

// The decoded form of a function, made at its first call.
VM_INLINE const DecodedCode* decodedCodeOf(FunctionI* body, Module* mod) {
  if (VM_LIKELY(body->vmReserved[1] != nullptr)) return static_cast<const DecodedCode*>(body->vmReserved[1]);
  return decodedCode(body, mod);
}

template <OperandKind Kind>
VM_INLINE bool groupOperand(int32_t i, const void* pv, const Field* loc, int64_t* out) {
  if constexpr (Kind == OK_IntLocal || Kind == OK_IntConst) {
    int32_t v;
    std::memcpy(&v, Kind == OK_IntLocal ? loc[i].data : pv, sizeof v);
    *out = v;
    return v != QBX_NULL_INT;
  } else if constexpr (Kind == OK_BigLocal || Kind == OK_BigConst) {
    std::memcpy(out, Kind == OK_BigLocal ? loc[i].data : pv, sizeof *out);
    return *out != QBX_NULL_BIGINT;
  } else {
    *out = i;
    return true;
  }
}

// Runs a decoded group; null with nothing done when a value or the stack
// does not allow it. Made for each combination of operand kinds and ending,
// so that only the tests the values decide are left.
template <OperandKind A, OperandKind B, FastOp Arith, GroupEnd End>
GroupResult runGroup(const DecodedGroup& g, const uint8_t* code, MyStackCell* top, Field* loc) {
  constexpr bool big = A == OK_BigLocal || B == OK_BigLocal || B == OK_BigConst;
  const GroupResult none{nullptr, top};
  int64_t a, b;
  if (!groupOperand<A>(g.a, g.pa, loc, &a) || !groupOperand<B>(g.b, g.pb, loc, &b)) return none;
  if (vm_operatorTable[g.k] != g.fn) return none;
  MyStackCell* c1 = top->above;
  // A group that pushes its result needs the cell above the top to exist
  // already (the instructions one by one grow the stack), so the handler
  // calls nothing.
  if constexpr (End == GE_Push) {
    if (!c1) return none;
  }
  // Rarely either: a debugger, which may have planted a breakpoint on a
  // later instruction of the group; cells holding string space.
  if (VM_UNLIKELY((qdb_isEnabled != 0) | (mystack_spaceCells != 0))) {
    if (qdb_isEnabled && (code[g.second] == VM_OP_BREAKPOINT || code[g.oper] == VM_OP_BREAKPOINT ||
                          code[g.last] == VM_OP_BREAKPOINT))
      return none;
    if (c1 && (c1->block || (c1->above && c1->above->block))) return none;
  }
  if constexpr (Arith != FO_None) {
    int64_t v;
    if (!integerResult(Arith, a, b, big, &v)) return none;
    if constexpr (End == GE_Store) {
      if constexpr (big) {
        std::memcpy(loc[g.store].data, &v, sizeof v);
      } else {
        int32_t r = (int32_t)v;
        std::memcpy(loc[g.store].data, &r, sizeof r);
      }
    } else {
      setTop(top, c1);
      setIntegerResult(c1, v, big);
    }
    return {code + g.after, top};
  } else {
    bool holds = compareIntegers(g.op, a, b);
    if constexpr (End == GE_JumpIfTrue) return {code + (holds ? g.jump : g.after), top};
    if constexpr (End == GE_JumpIfFalse) return {code + (holds ? g.after : g.jump), top};
    setTop(top, c1);
    int16_t r = holds;
    mystack_setOwnInline(c1, &r, sizeof r, &FT_short);
    return {code + g.after, top};
  }
}

// arith: FO_Add or FO_Sub, FO_None for a comparison.
template <OperandKind A, OperandKind B>
GroupRunner runnerFor(FastOp arith, GroupEnd end) {
  if (arith == FO_Add) return end == GE_Store ? runGroup<A, B, FO_Add, GE_Store> : runGroup<A, B, FO_Add, GE_Push>;
  if (arith == FO_Sub) return end == GE_Store ? runGroup<A, B, FO_Sub, GE_Store> : runGroup<A, B, FO_Sub, GE_Push>;
  switch (end) {
    case GE_JumpIfTrue: return runGroup<A, B, FO_None, GE_JumpIfTrue>;
    case GE_JumpIfFalse: return runGroup<A, B, FO_None, GE_JumpIfFalse>;
    default: return runGroup<A, B, FO_None, GE_Push>;
  }
}

template <OperandKind A>
GroupRunner runnerFor(OperandKind b, FastOp arith, GroupEnd end) {
  switch (b) {
    case OK_IntLocal: return runnerFor<A, OK_IntLocal>(arith, end);
    case OK_BigLocal: return runnerFor<A, OK_BigLocal>(arith, end);
    case OK_Literal: return runnerFor<A, OK_Literal>(arith, end);
    case OK_IntConst: return runnerFor<A, OK_IntConst>(arith, end);
    default: return runnerFor<A, OK_BigConst>(arith, end);
  }
}

GroupRunner runnerFor(const DecodedGroup& g) {
  FastOp arith = g.op == FO_Add || g.op == FO_Sub ? g.op : FO_None;
  return g.kindA == OK_IntLocal ? runnerFor<OK_IntLocal>(g.kindB, arith, g.end)
                                : runnerFor<OK_BigLocal>(g.kindB, arith, g.end);
}

// mystack_retAlloc for results that are INTEGER, BIGINT or SMALLINT: a value
// the cell does not hold yet is copied into its value area (retAllocCell);
// anything else goes to mystack_retAlloc.
inline void retAllocResults(int nret) {
  MyStackCell* c = mystack_top;
  for (int i = 0; i < nret; i++, c = c->below) {
    Field* f = c->field;
    uint32_t t = f->type->ftType;
    if (!c->below || !(t == T_int || t == T_bigint || t == T_short)) {
      mystack_retAlloc(nret);
      return;
    }
    if (f->data == c->value.bytes && f == &c->own) continue;
    FieldType* type = f->type;
    copyInteger(c->value.bytes, f->data, t);
    c->own.data = c->value.bytes;
    c->own.type = type;
    c->field = &c->own;
  }
}

// vm_callHook(f, argc) for the call instructions. The default hook runs a
// p-code function straight away unless the user is stepping: so does this,
// without the two calls through it; any other hook or case goes to the hook.
inline int callHook(QbxFunction* f, int argc) {
  if (vm_callHook == vm_defaultCallHook) {
    // What vm_defaultCallHook does, without the call through the hook.
    if (f->functionI && !(vm_flags & VM_FLAG_STEP)) return vm_interprete_impl(f, argc);
    if (!f->functionI && f->functionC) return f->functionC(argc);
  }
  return vm_callHook(f, argc);
}

// ---- Machine-stack room ----
// Every activation of the loop runs on the machine stack, so a program that
// recurses without end through calls from C (callbacks, call hooks) would
// overflow it. Each activation first checks that its frame lies above a
// limit kept well clear of the stack's end; beyond it the call fails with a
// fatal language error instead. The limit is worked out for the thread that
// enters the outermost activation. Calls inside the loop have their own
// bound (see Activation).
constexpr int kErrFrameSpace = -6229;
uintptr_t g_stackLimit = 0;
pthread_t g_stackThread;

void findStackLimit() {
  uintptr_t low = 0;
  size_t size = 0;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* addr = nullptr;
    if (pthread_attr_getstack(&attr, &addr, &size) != 0) size = 0;
    low = reinterpret_cast<uintptr_t>(addr);
    pthread_attr_destroy(&attr);
  }
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (size == 0 || here < low || here - low > size) {
    // Unknown bounds: assume the usual 8 MB below the current frame.
    size = 8u << 20;
    low = here > size ? here - size : 0;
  }
  // Room kept for what a function at the limit may still call (built-ins,
  // error reporting): an eighth of the stack, between 256 KB and 1 MB.
  size_t margin = std::clamp<size_t>(size / 8, 256u << 10, 1u << 20);
  g_stackLimit = here - low > 2 * margin ? low + margin : low;
  g_stackThread = pthread_self();
}

// The frame space is exhausted: a fatal error (the program stops unless a
// debugger takes it), or, with the debugger, NULL results in place of the
// call with the error pending for the caller.
int frameSpaceExhausted(QbxFunction* f, int argc) {
  vm_exception_impl(VM_EXC_FATAL, kErrFrameSpace);
  if (mystack_depth() >= argc) mystack_decrN(argc);
  for (int i = 0; i < f->nRet; i++) qbx_pushNull();
  return f->nRet;
}

// Whether field_init_zero does anything for a local of this type: the
// storage is already zeroed, which is every other type's initial value.
inline bool needsInitialValue(const FieldType* t) {
  switch (t->ftType) {
    case T_Datetime: case T_Interval: case T_decimal: case T_money: case T_Struct: case T_DArray:
    case T_Dictionary: case T_Array:
      return true;
    default:
      return false;
  }
}

// Locals of one activation. Persistent locals (reports, flag 0x04) live in
// one heap block kept in the body: the Field array, then the storage.
struct Locals {
  Field* fields = nullptr;
  void* heapStorage = nullptr;
  bool persistent = false;
  bool owning = false;  // some local may hold something releaseLocals frees
};

Field* persistentLocals(FunctionI* body) {
  if (!body->staticLocals) {
    size_t n = body->localC;
    size_t head = sizeof(Field) * (n ? n : 1);
    head = (head + 15) & ~(size_t)15;
    char* block = static_cast<char*>(myMallocZero(head + (size_t)(body->frameSize > 0 ? body->frameSize : 0)));
    Field* fields = reinterpret_cast<Field*>(block);
    for (size_t i = 0; i < n; i++) {
      fields[i].data = block + head + body->localVarTypes[i].offset;
      fields[i].type = body->localVarTypes[i].type;
      field_init_zero(&fields[i]);
    }
    body->staticLocals = block;
  }
  return static_cast<Field*>(body->staticLocals);
}

// fieldtype_owns, without the call for the scalar types of most locals.
VM_INLINE bool typeOwns(const FieldType* t) {
  switch (t->ftType) {
    case T_int: case T_bigint: case T_short: case T_Date: case T_float: case T_decimal:
      return false;
    default:
      return fieldtype_owns(t) != 0;
  }
}

// Whether the frame set-up has nothing to do for any local but point it at
// its storage (worked out once, with the decoded groups).
bool plainLocalsOf(FunctionI* body) {
  for (int i = 0; i < body->localC; i++) {
    if (body->localIsRef && body->localIsRef[i]) return false;
    FieldType* type = body->localVarTypes[i].type;
    if (needsInitialValue(type) || (type->ftType != T_Reference && typeOwns(type))) return false;
  }
  return true;
}

// plainLocalsOf, with the DECIMAL locals the typed plan takes counted as
// plain (see decodedCode).
bool plainLocalsBut(FunctionI* body, const std::vector<bool>& decimalArg) {
  for (int i = 0; i < body->localC; i++) {
    if (decimalArg[i]) continue;
    if (body->localIsRef && body->localIsRef[i]) return false;
    FieldType* type = body->localVarTypes[i].type;
    if (needsInitialValue(type) || (type->ftType != T_Reference && typeOwns(type))) return false;
  }
  return true;
}

inline bool ownedLocal(FunctionI* body, int i) {
  if (body->localIsRef && body->localIsRef[i]) return false;
  FieldType* t = body->localVarTypes[i].type;
  return t->ftType != T_Reference;
}

// A call of a function whose locals are all scalars (most of them) skips the
// walk: the setup found none that releaseLocals would free.
inline void releaseLocals(FunctionI* body, Locals& l) {
  if (l.persistent) return;
  if (l.owning)
    for (int i = 0; i < body->localC; i++)
      if (ownedLocal(body, i) && fieldtype_owns(body->localVarTypes[i].type)) field_auto_free(&l.fields[i]);
  if (l.heapStorage) myFree(l.heapStorage);
}

// ---- Activation records ----
// Every running 4GL function has an activation record: its published frame
// (VmStackFrame), its locals, and what the instruction loop keeps in
// registers while the function runs. A p-code function called from p-code
// runs in the same activation of the loop as its caller: the call places a
// record and goes on at the callee's first instruction, the return removes
// the record and goes on in the caller, so the machine stack does not grow
// with the depth of 4GL calls. Calls from C (the launcher, callbacks,
// built-ins calling back, the call hooks of the profiler, the tracer and
// stepping, WHENEVER CALL) enter the loop anew, with a record of their own.
// The records live in one last-in-first-out stack of chunks, bounded on its
// own: past kMaxActivations records, or when the chunks would pass
// kMaxRecordBytes, a call fails with the frame-space error, as an activation
// of the loop does when the machine stack runs short.
constexpr int kMaxActivations = 100000;
constexpr size_t kMaxRecordBytes = size_t{256} << 20;
constexpr size_t kChunkBytes = size_t{256} << 10;

struct RecordChunk {
  RecordChunk* prev;
  RecordChunk* next;
  size_t size;  // bytes for records
  size_t used;
};
constexpr size_t kChunkHead = (sizeof(RecordChunk) + 15) & ~size_t{15};
inline char* chunkData(RecordChunk* c) { return reinterpret_cast<char*>(c) + kChunkHead; }

RecordChunk* g_chunk = nullptr;  // the chunk records are placed in
int g_records = 0;
size_t g_chunkBytes = 0;

struct Activation {
  VmStackFrame frame;       // published through vm_stackFrame while the function runs
  Activation* caller;       // the p-code caller in the same loop; null: entered from C
  QbxFunction* f;
  FunctionI* body;
  const DecodedCode* decoded;
  Module* mod;
  const uint16_t* covLines;  // coverage line of each code offset, null when not counting
  Field* loc;
  const uint8_t* ip;        // while a callee runs: where this function goes on
  const uint8_t* callerIp;  // vm_ip at the call, published again at the return
  Locals locals;
  MyObject* receiver;       // a method's receiver, kept alive while it runs
  bool plainExit;           // nothing to release at the return: locals and receiver are not set
  bool loopEntryOff;        // a loop entered in registers at its head gave up inside: not again
  RecordChunk* chunk;       // where the record lies, and the chunk's use before it
  size_t chunkUsed;
  int stack0;               // value-stack index of the frame's base
  int activationArgc;
  int lastLine;             // last line counted for coverage
  int want;                 // results the calling instruction takes (-1: any number)
};
constexpr size_t kRecordHead = (sizeof(Activation) + 15) & ~size_t{15};

void layOutRecord(const FunctionI* body, DecodedCode* d) {
  size_t n = body->localC > 0 ? (size_t)body->localC : 0;
  // The Field array ends with an empty entry.
  size_t fields = d->persistent ? 0 : ((sizeof(Field) * (n + 1) + 15) & ~size_t{15});
  if (d->persistent) n = 0;
  size_t frame = body->frameSize > 0 ? (size_t)body->frameSize : 0;
  size_t storage = 0;
  if (n) {
    if (frame <= kSmallStorage)
      storage = kSmallStorage;
    else if (frame <= kInlineStorage)
      storage = (frame + 15) & ~size_t{15};
    else
      d->heapStorage = true;
  }
  d->fieldsOffset = (uint32_t)kRecordHead;
  d->storageOffset = (uint32_t)(kRecordHead + fields);
  d->storageBytes = (uint32_t)storage;
  d->recordBytes = (uint32_t)(kRecordHead + fields + storage);
}

// Moves to the next chunk (made when missing or too small); null when the
// frame space is exhausted.
Activation* placeRecordSlow(size_t bytes) {
  if (g_records >= kMaxActivations) return nullptr;
  RecordChunk* next = g_chunk ? g_chunk->next : nullptr;
  if (next && next->size < bytes) {
    // Chunks after the current one hold no record: drop them.
    for (RecordChunk* c = next; c;) {
      RecordChunk* after = c->next;
      g_chunkBytes -= c->size;
      myFree(c);
      c = after;
    }
    g_chunk->next = next = nullptr;
  }
  if (!next) {
    size_t size = std::max(kChunkBytes, bytes);
    if (g_chunkBytes + size > kMaxRecordBytes) return nullptr;
    next = static_cast<RecordChunk*>(myMalloc(kChunkHead + size));
    next->prev = g_chunk;
    next->next = nullptr;
    next->size = size;
    if (g_chunk) g_chunk->next = next;
    g_chunkBytes += size;
  }
  next->used = 0;
  g_chunk = next;
  Activation* a = reinterpret_cast<Activation*>(chunkData(next));
  a->chunk = next;
  a->chunkUsed = 0;
  next->used = bytes;
  g_records++;
  return a;
}

// A record of the given size on top of the others; null when the frame
// space is exhausted.
VM_INLINE Activation* placeRecord(size_t bytes) {
  RecordChunk* c = g_chunk;
  if (VM_UNLIKELY(!c || c->size - c->used < bytes || g_records >= kMaxActivations)) return placeRecordSlow(bytes);
  Activation* a = reinterpret_cast<Activation*>(chunkData(c) + c->used);
  a->chunk = c;
  a->chunkUsed = c->used;
  c->used += bytes;
  g_records++;
  return a;
}

VM_INLINE void removeRecord(Activation* a) {
  g_chunk = a->chunk;
  g_chunk->used = a->chunkUsed;
  g_records--;
}

// ---- Entering and leaving a function ----
// The two places every activation passes, whether the loop was entered from
// C or the call was made inside it: the debugger's entry and return hooks,
// the return hook of the profiler, coverage of the first line and the
// published frame and position are all here.

// Starts f, whose argc arguments are on the value stack: places its record,
// publishes its frame, sets up the locals and takes the arguments (the
// prologue). The record's ip is the function's first instruction after the
// prologue. Null with nothing done when the frame space is exhausted.
VM_INLINE Activation* enterFunction(QbxFunction* f, int argc, Activation* caller, int want) {
  FunctionI* body = f->functionI;
  const DecodedCode* decoded = decodedCodeOf(body, f->module);
  Activation* a = placeRecord(decoded->recordBytes);
  if (VM_UNLIKELY(!a)) return nullptr;
  a->activationArgc = (body->flags & QBX_FUNCI_REPORT) ? argc : f->nPar;
  const int entryTop = mystack_top->index;

  a->frame.serial = g_activations++;
  a->callerIp = vm_ip;
  if (vm_stackFrame) vm_stackFrame->position = vm_ip;
  a->frame.previous = vm_stackFrame;
  a->frame.function = f;
  a->frame.position = nullptr;
  a->frame.returnNotify = 0;
  vm_stackFrame = &a->frame;
  a->caller = caller;
  a->f = f;
  a->body = body;
  a->decoded = decoded;
  a->want = want;
  a->receiver = nullptr;
  a->plainExit = false;

  const uint8_t* const code = body->fuStart;
  const uint8_t* ip = code;
  vm_ip = ip;
  Locals& locals = a->locals;
  locals = Locals{};
  if (decoded->persistent) {
    locals.fields = persistentLocals(body);
    locals.persistent = true;
  } else {
    int n = body->localC;
    locals.fields = reinterpret_cast<Field*>(reinterpret_cast<char*>(a) + decoded->fieldsOffset);
    // Entries 0..n-1 are all set below; only the end marker needs clearing.
    locals.fields[n] = Field{};
    if (n) {
      char* storage;
      if (VM_LIKELY(decoded->storageBytes == kSmallStorage)) {
        // Most functions: a fixed size clears in a few stores.
        storage = reinterpret_cast<char*>(a) + decoded->storageOffset;
        std::memset(storage, 0, kSmallStorage);
      } else if (!decoded->heapStorage) {
        storage = reinterpret_cast<char*>(a) + decoded->storageOffset;
        std::memset(storage, 0, decoded->storageBytes);
      } else {
        size_t size = (size_t)body->frameSize;
        locals.heapStorage = myMalloc(size);
        storage = static_cast<char*>(locals.heapStorage);
        std::memset(storage, 0, size);
      }
      const LocalVarType* rows = body->localVarTypes;
      if (decoded->plainLocals) {
        for (int i = 0; i < n; i++) locals.fields[i] = Field{storage + rows[i].offset, rows[i].type};
      } else {
        for (int i = 0; i < n; i++) {
          FieldType* type = rows[i].type;
          locals.fields[i].data = storage + rows[i].offset;
          locals.fields[i].type = type;
          // A reference local is neither initialised nor released (ownedLocal).
          if (body->localIsRef && body->localIsRef[i]) continue;
          if (needsInitialValue(type)) field_init_zero(&locals.fields[i]);
          if (!locals.owning && type->ftType != T_Reference && typeOwns(type)) locals.owning = true;
        }
      }
    }
  }
  Field* const loc = locals.fields;
  a->loc = loc;
  a->frame.locals = loc;

  // Prologue: the arguments, last first, into their locals. The typed plan
  // takes the leading INTEGER, BIGINT, SMALLINT, DECIMAL, CHAR and VARCHAR
  // ones: a value of the local's own type is copied as stackPop would
  // assign it (planCopy), anything else goes through stackPop. A debugger
  // may plant breakpoints in the prologue, so with one enabled the
  // instructions run one by one.
  Top top = mystack_top;
  if (decoded->argC && !qdb_isEnabled) {
    for (int i = 0; i < decoded->argC; i++) {
      MyStackCell* c = top;
      Field* target = &loc[decoded->argLocal[i]];
      uint32_t t = decoded->argType[i];
      if (planCopy(c, target, t)) {
        setTop(top, c->below);
      } else {
        stackPop(target);
        top = mystack_top;
      }
    }
    ip = code + decoded->planEnd;
  }
  if (!decoded->planAll || qdb_isEnabled) {
    for (;;) {
      if (*ip == VM_OP_POPARG) {
        popInto(top, &loc[u16(ip + 1)]);
        ip += 3;
      } else if (*ip == VM_OP_POPREF) {
        vm_ip = ip + 1;
        popRecordReference(&loc[u16(ip + 1)]);
        top = mystack_top;
        ip += 3;
      } else {
        break;
      }
    }
  }
  a->stack0 = decoded->persistent ? entryTop - a->activationArgc : top->index;

  // A method keeps its receiver alive while it runs.
  if (!(f->flags & QBX_FUNC_STATIC) && top->above && top->above->obj) {
    a->receiver = top->above->obj;
    myobj_retain(a->receiver);
  }
  // The debugger's entry hook.
  if (body->vmReserved[0]) qdb_vm_enterFunction(0);

  Module* const mod = f->module;
  a->mod = mod;
  a->covLines = (body->coverage && mod->cov) ? body->coverage : nullptr;
  a->lastLine = 0;
  a->loopEntryOff = false;
  if (body->firstLine && a->covLines) {
    countLine(mod, body->firstLine);
    a->lastLine = body->firstLine;
  }
  a->ip = ip;
  return a;
}

// enterFunction for the common call inside the loop, with what it tests
// known: a static function (no receiver) whose decoded form allows the quick
// entry, no coverage, no debugger, the caller's frame the published one.
// Places the callee's record and sets up its locals; the arguments are the
// caller's to write (enterQuick, or a decoded call). callerIp is vm_ip at
// the call instruction. Null when the frame space is exhausted.
VM_INLINE Activation* placeQuick(QbxFunction* f, const DecodedCode* decoded, Activation* caller, int want,
                                 const uint8_t* callerIp) {
  Activation* a = placeRecord(decoded->recordBytes);
  if (VM_UNLIKELY(!a)) return nullptr;
  FunctionI* body = f->functionI;
  a->frame.serial = g_activations++;
  a->callerIp = callerIp;
  caller->frame.position = callerIp;
  a->frame.previous = &caller->frame;
  a->frame.function = f;
  a->frame.position = nullptr;
  a->frame.returnNotify = 0;
  vm_stackFrame = &a->frame;
  a->caller = caller;
  a->f = f;
  a->body = body;
  a->decoded = decoded;
  a->want = want;
  // Plain locals in the record, no receiver: the return releases nothing.
  a->plainExit = true;
  a->activationArgc = f->nPar;
  a->mod = f->module;
  a->covLines = nullptr;
  a->lastLine = 0;
  a->loopEntryOff = false;

  Field* loc = reinterpret_cast<Field*>(reinterpret_cast<char*>(a) + kRecordHead);
  a->loc = loc;
  a->frame.locals = loc;
  int n = body->localC;
  loc[n] = Field{};
  if (n) {
    char* storage = reinterpret_cast<char*>(a) + decoded->storageOffset;
    if (decoded->clearStorage) clearInlineStorage(storage, decoded->storageBytes);
    const LocalVarType* rows = body->localVarTypes;
    // Most functions have a few locals: those without a loop.
#define VM_LOCAL(i) loc[i] = Field{storage + rows[i].offset, rows[i].type}
    switch (n) {
      case 8: VM_LOCAL(7); [[fallthrough]];
      case 7: VM_LOCAL(6); [[fallthrough]];
      case 6: VM_LOCAL(5); [[fallthrough]];
      case 5: VM_LOCAL(4); [[fallthrough]];
      case 4: VM_LOCAL(3); [[fallthrough]];
      case 3: VM_LOCAL(2); [[fallthrough]];
      case 2: VM_LOCAL(1); [[fallthrough]];
      case 1: VM_LOCAL(0); break;
      default:
        for (int i = 0; i < n; i++) VM_LOCAL(i);
    }
#undef VM_LOCAL
  }
  a->ip = body->fuStart + decoded->planEnd;
  return a;
}

// The quick entry of a call whose arguments are on the value stack (see
// placeQuick). Gives the callee's record (null: the frame space is
// exhausted) with the stack top moved below the arguments.
VM_INLINE Activation* enterQuick(QbxFunction* f, const DecodedCode* decoded, Activation* caller, int want, Top& top) {
  Activation* a = placeQuick(f, decoded, caller, want, vm_ip);
  if (VM_UNLIKELY(!a)) return nullptr;
  Field* loc = a->loc;
  // The arguments: the stack top is published once, after them, unless a
  // value needs stackPop.
  MyStackCell* c = top;
  for (int i = 0; i < decoded->argC; i++) {
    Field* target = &loc[decoded->argLocal[i]];
    uint32_t t = decoded->argType[i];
    if (planCopy(c, target, t)) {
      c = c->below;
    } else {
      // An error of the conversion is the callee's, at its start.
      vm_ip = a->body->fuStart;
      mystack_top = c;
      stackPop(target);
      c = mystack_top;
    }
  }
  setTop(top, c);
  a->stack0 = c->index;
  return a;
}

// The value of a decoded call's argument: false when the fast path would
// not give it (a NULL operand of + or -, a result out of range, the
// operator's entry wrapped).
VM_INLINE int64_t operandValue(OperandKind kind, int32_t i, const void* pv, const Field* loc) {
  const void* p = kind == OK_IntLocal || kind == OK_BigLocal ? loc[i].data : pv;
  if (kind == OK_BigLocal || kind == OK_BigConst) {
    int64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

VM_INLINE bool argumentValue(const CallArgument& arg, const Field* loc, int64_t* out) {
  int64_t a = operandValue(arg.kindA, arg.a, arg.pa, loc);
  if (arg.op == FO_None) {
    *out = a;  // copied as it stands, NULL or not
    return true;
  }
  int64_t b = operandValue(arg.kindB, arg.b, arg.pb, loc);
  if (arg.big ? (a == QBX_NULL_BIGINT || b == QBX_NULL_BIGINT) : (a == QBX_NULL_INT || b == QBX_NULL_INT))
    return false;
  if (vm_operatorTable[arg.k] != arg.fn) return false;
  return integerResult(arg.op, a, b, arg.big, out);
}

// Removes the activation a: releases its locals and its receiver, publishes
// the caller's frame and position again. Gives the caller's record, null
// when a was entered from C.
VM_INLINE Activation* dropActivation(Activation* a) {
  vm_stackFrame = a->frame.previous;
  vm_ip = a->callerIp;
  Activation* caller = a->caller;
  if (VM_LIKELY(a->plainExit)) {
    removeRecord(a);
    return caller;
  }
  releaseLocals(a->body, a->locals);
  MyObject* receiver = a->receiver;
  removeRecord(a);
  if (receiver) myobj_release(receiver);
  return caller;
}

// The return of a with its nret results on top of the value stack (the
// count checked), ip after its last instruction: the debugger's return hook
// and the profiler's, then dropActivation.
VM_INLINE Activation* leaveFunction(Activation* a, const uint8_t* ip, int nret) {
  if (VM_UNLIKELY(a->frame.returnNotify || g_returnHook)) {
    // The hooks see the position of the return.
    a->frame.position = ip - 1;
    // The debugger's return hook.
    if (a->frame.returnNotify) qdb_vm_return(nret);
    if (g_returnHook) g_returnHook();
  }
  return dropActivation(a);
}

// The quick entry of a decoded call (see DecodedCall) from the caller A,
// the stack top top, under the conditions the loop has tested: the callee's
// record with every argument in its local and A's position after the call,
// or null, with nothing seen of the record, when the instructions must run
// one by one (a cell above the top holds string space the pops would give
// back, the frame space is exhausted, or a value the copy does not take).
// Out of the instruction loop's function, which then keeps its own state
// (ip, the stack top) in machine registers; the copy loop unrolled, as
// calls have few arguments.
__attribute__((noinline)) Activation* enterDecoded(const DecodedCall& dc, QbxFunction* callee,
                                                   const DecodedCode* cd, Activation* A, MyStackCell* top,
                                                   const uint8_t* code) {
  const Field* loc = A->loc;
  // The cells the pushes would write (at most one more than the arguments)
  // hold no string space, as the groups require: the pops of the
  // instructions one by one would give it back. No cell holds any in the
  // common case, which one counter tells without the walk.
  if (VM_UNLIKELY(mystack_spaceCells != 0)) {
    MyStackCell* c = top;
    for (int j = dc.cells; j > 0; j--) {
      c = c->above;
      if (!c) break;
      if (c->block) return nullptr;
    }
  }
  const uint8_t* position = A->frame.position;
  Activation* next = placeQuick(callee, cd, A, dc.want, code + dc.callAt + 1);
  if (!next) return nullptr;
  // Each value into its local: the plan takes the last argument pushed first.
  Field* to = next->loc;
  const uint16_t* target = cd->argLocal + dc.argc - 1;
  const int argc = dc.argc;
  int j = 0;
  if (dc.locals) {
    // As the plan copies the value a pushed reference shows
    // (planCopyField): argType is the declared type of the caller's local
    // and typeKey matched the plan's, so the types agree and the copy goes
    // by the type alone.
    const TextMode mode = textMode();
#pragma GCC unroll 8
    for (; j < argc; j++) {
      const Field& from = loc[dc.local[j]];
      Field& into = to[target[-j]];
      const uint32_t t = dc.argType[j];
      if (VM_LIKELY(t == T_int)) {
        std::memcpy(into.data, from.data, sizeof(int32_t));
      } else if (t == T_decimal) {
        planDecimal(into.data, from.data, into.type->ftDim);
      } else if (t == T_Varchar) {
        if (VM_UNLIKELY(!planText<false>(&into, &from, mode))) break;
      } else if (t == T_Char) {
        if (VM_UNLIKELY(!planText<true>(&into, &from, mode))) break;
      } else {
        copyInteger(into.data, from.data, t);
      }
    }
  } else {
    for (; j < argc; j++) {
      const CallArgument& arg = dc.args[j];
      int64_t v;
      if (VM_UNLIKELY(!argumentValue(arg, loc, &v))) break;
      void* data = to[target[-j]].data;
      if (arg.big) {
        std::memcpy(data, &v, sizeof v);
      } else {
        int32_t r = (int32_t)v;
        std::memcpy(data, &r, sizeof r);
      }
    }
  }
  if (VM_LIKELY(j == argc)) {
    A->ip = code + dc.after;
    next->stack0 = top->index;
    return next;
  }
  // A value the fast path would not give: the record goes again, with
  // nothing seen of it.
  removeRecord(next);
  g_activations--;
  vm_stackFrame = &A->frame;
  A->frame.position = position;
  return nullptr;
}

// Whether a call instruction runs f inside the loop: a p-code function that
// is not a REPORT or DIALOG body, with the default call hook and no stepping
// (the conditions under which callHook would enter the loop anew).
VM_INLINE bool callsInLoop(QbxFunction* f) {
  return f->functionI && vm_callHook == vm_defaultCallHook && !(vm_flags & VM_FLAG_STEP) &&
         !(f->functionI->flags & (QBX_FUNCI_REPORT | QBX_FUNCI_DIALOG));
}


// ---- Running the register form ----
// Frames of registers lie one after the other on a stack of their own.
struct RegFrame {
  const RegCode* rc;
  QbxFunction* f;
  RegFrame* caller;
  const RegInst* call;  // in the caller: the call instruction this frame returns to
  int64_t* regs() { return reinterpret_cast<int64_t*>(this + 1); }
};
static_assert(sizeof(RegFrame) % sizeof(int64_t) == 0, "registers follow the frame");
constexpr size_t kRegSlots = size_t{1} << 21;  // 16 MB of registers
int64_t* g_regStack = nullptr;

inline int64_t readLocal(const Field& f, uint8_t type) {
  if (type == RT_Int) {
    int32_t v;
    std::memcpy(&v, f.data, sizeof v);
    return v;
  }
  if (type == RT_Big) {
    int64_t v;
    std::memcpy(&v, f.data, sizeof v);
    return v;
  }
  int16_t v;
  std::memcpy(&v, f.data, sizeof v);
  return v;
}

// A DECIMAL local's register: its units (see RT_Dec), kDecNull for NULL;
// false when the value is not a whole number of units below the type's
// limit (the register form then does not start).
inline bool readDecimal(const Field& f, int64_t* v) {
  dec_t d;
  std::memcpy(&d, f.data, sizeof d);
  if (pdecisnull(&d)) {
    *v = kDecNull;
    return true;
  }
  return decToUnits(&d, f.type->ftDim, v) != 0;
}

inline void writeLocal(const Field& f, uint8_t type, int64_t v) {
  if (type == RT_Dec) {
    // The register form makes no NULL: a NULL register is the local as it
    // was read, left as it is. A value is written as the arithmetic writes
    // it (the normalised record of that value).
    if (v == kDecNull) return;
    dec_t d;
    int st = decFromUnits(v < 0 ? 0 - (uint64_t)v : (uint64_t)v, v < 0, (f.type->ftDim & 0xFF) / 2, f.type->ftDim, &d);
    VM_ASSERT_AT(st == 0, __LINE__);
    std::memcpy(f.data, &d, sizeof d);
    return;
  }
  if (type == RT_Int) {
    int32_t x = (int32_t)v;
    std::memcpy(f.data, &x, sizeof x);
  } else if (type == RT_Big) {
    std::memcpy(f.data, &v, sizeof v);
  } else {
    int16_t x = (int16_t)v;
    std::memcpy(f.data, &x, sizeof x);
  }
}

// A value of its own in a new cell on top.
inline void pushTyped(Top& top, uint8_t type, int64_t v) {
  if (type == RT_Int) {
    pushInt(top, (int32_t)v);
  } else if (type == RT_Big) {
    mystack_setOwnInline(pushCell(top), &v, sizeof v, &FT_bigint);
  } else {
    pushSmallint(top, (int16_t)v);
  }
}

// Pushes the value-stack entries of a frame as the instructions one by one
// would have left them.
void pushEntries(Top& top, const RegEntry* e, int n, const Field* loc, Module* mod, const int64_t* regs, int nloc) {
  for (int p = 0; p < n; p++) {
    switch (e[p].kind) {
      case RK_Local: pushRef(top, const_cast<Field*>(&loc[e[p].index])); break;
      case RK_Const: pushRef(top, &mod->constants[e[p].index]); break;
      case RK_Literal: pushInt(top, (int32_t)e[p].value); break;
      case RK_Temp: pushTyped(top, e[p].type, regs[nloc + p]); break;
    }
  }
}

// Whether the register form may run: nothing outside it would have to see
// its instructions or its frames.
VM_INLINE bool registersAllowed() {
  return vm_flags == 0 && vm_callHook == vm_defaultCallHook && !qdb_isEnabled && !g_returnHook;
}

VM_INLINE bool operatorsUnwrapped(const RegCode* rc) {
  for (int i = 0; i < rc->operC; i++)
    if (VM_UNLIKELY(vm_operatorTable[rc->opers[i]] != g_libOperator[rc->opers[i]])) return false;
  return true;
}

// The registers of a's locals; false when a DECIMAL local holds no whole
// number of units (see RT_Dec). Kept out of runRegisters, whose dispatch
// loop keeps its state in machine registers.
__attribute__((noinline)) bool readRegisters(const Activation* a, const RegCode* rc, int64_t* r) {
  for (int j = 0; j < rc->nlocals; j++) {
    if (VM_UNLIKELY(rc->localType[j] == RT_Dec)) {
      if (!readDecimal(a->loc[j], &r[j])) return false;
    } else {
      r[j] = readLocal(a->loc[j], rc->localType[j]);
    }
  }
  return true;
}

// How a run of the register form ended: the entry frame returned (its
// results pushed), it gave up (the activation the loop goes on with, at its
// ip), or it did not start.
struct RegOutcome {
  Activation* resume;  // gave up: the innermost activation
  int nret;            // returned: the results pushed; -1: did not start
  bool atExit;         // gave up at an instruction the register form leaves to the loop
};

// Every register frame from the entry frame (the activation a) to the
// innermost one (giving up at instruction at) becomes an activation record
// again; gives the innermost.
Activation* leaveRegisters(Activation* a, RegFrame* inner, int32_t orig, const RegEntry* snap, int snapN) {
  if (!inner->caller) {
    // The entry frame alone (an exit of a function's own code): no frames to make.
    const RegCode* rc = inner->rc;
    const int64_t* r = inner->regs();
    for (int j = 0; j < rc->nlocals; j++) writeLocal(a->loc[j], rc->localType[j], r[j]);
    Top top = mystack_top;
    pushEntries(top, snap, snapN, a->loc, a->mod, r, rc->nlocals);
    a->ip = inner->f->functionI->fuStart + orig;
    return a;
  }
  std::vector<RegFrame*> frames;
  for (RegFrame* f = inner; f; f = f->caller) frames.push_back(f);
  std::reverse(frames.begin(), frames.end());
  Top top = mystack_top;
  for (size_t i = 0; i < frames.size(); i++) {
    RegFrame* fr = frames[i];
    const RegCode* rc = fr->rc;
    int64_t* r = fr->regs();
    if (i > 0) {
      RegFrame* up = frames[i - 1];
      const RegInst* call = fr->call;
      QbxFunction* f = fr->f;
      const DecodedCode* cd = static_cast<const DecodedCode*>(f->functionI->vmReserved[1]);
      Activation* next = placeQuick(f, cd, a, call->want, up->f->functionI->fuStart + call->orig + 1);
      VM_ASSERT_AT(next != nullptr, __LINE__);
      a->ip = up->f->functionI->fuStart + call->after;
      next->stack0 = top->index;
      a = next;
    }
    for (int j = 0; j < rc->nlocals; j++) writeLocal(a->loc[j], rc->localType[j], r[j]);
    if (i + 1 < frames.size()) {
      // A caller keeps the entries below its call's arguments (the callee took those).
      const RegInst* call = frames[i + 1]->call;
      pushEntries(top, rc->snaps + call->snap, call->snapN - call->argc, a->loc, a->mod, r, rc->nlocals);
    } else {
      pushEntries(top, snap, snapN, a->loc, a->mod, r, rc->nlocals);
      a->ip = fr->f->functionI->fuStart + orig;
    }
  }
  return a;
}

// Runs the activation a in register form from instruction start. With
// resume (a call of a's whose continuation starts there), first takes the
// value-stack entries after that call back into registers, or does not
// start when the cells are not what the register form expects.
__attribute__((noinline)) RegOutcome runRegisters(Activation* a, const RegCode* rc, int32_t start,
                                                  const RegInst* resume) {
  if (VM_UNLIKELY(!g_regStack)) g_regStack = static_cast<int64_t*>(myMalloc(kRegSlots * sizeof(int64_t)));
  RegFrame* F = reinterpret_cast<RegFrame*>(g_regStack);
  int64_t* r = F->regs();
  const int64_t* const limit = g_regStack + kRegSlots;
  if (!readRegisters(a, rc, r)) return {nullptr, -1, false};
  if (resume) {
    // The entries after the call are the frame's whole value stack.
    MyStackCell* c = mystack_top;
    int n = resume->snapAfterN;
    if (c->index - a->stack0 != n) return {nullptr, -1, false};
    const RegEntry* e = rc->snaps + resume->snapAfter;
    for (int p = n - 1; p >= 0; p--, c = c->below) {
      if (c->block) return {nullptr, -1, false};
      const Field* v = c->field;
      switch (e[p].kind) {
        case RK_Local:
          if (v != &a->loc[e[p].index]) return {nullptr, -1, false};
          break;
        case RK_Const:
          if (v != &a->mod->constants[e[p].index]) return {nullptr, -1, false};
          break;
        case RK_Literal:
        case RK_Temp: {
          if (regTypeOf(v->type->ftType) != (e[p].kind == RK_Literal ? (uint8_t)RT_Int : e[p].type)) return {nullptr, -1, false};
          int64_t x = readLocal(*v, e[p].kind == RK_Literal ? (uint8_t)RT_Int : e[p].type);
          if (e[p].kind == RK_Literal && x != e[p].value) return {nullptr, -1, false};
          r[rc->nlocals + p] = x;
          break;
        }
      }
    }
    mystack_top = c;
  }
  F->rc = rc;
  F->f = a->f;
  F->caller = nullptr;
  F->call = nullptr;
  int depth = 0;  // frames above the entry frame
  const RegInst* code = rc->insts;
  const RegInst* ip = code + start;
  int64_t result = 0;

  static const void* const handlers[RO_Count] = {
      &&R_Movi, &&R_Mov, &&R_Add32, &&R_Add32I, &&R_Sub32, &&R_Sub32I, &&R_Add64, &&R_Add64I, &&R_Sub64, &&R_Sub64I,
      &&R_CmpJ, &&R_CmpJI, &&R_CmpV, &&R_CmpVI, &&R_TruthJ, &&R_Goto, &&R_Call, &&R_Ret0, &&R_Ret1, &&R_Ret1I,
      &&R_Check, &&R_Exit, &&R_AddDec, &&R_SubDec, &&R_MovDec};
#define R_DISPATCH() goto* handlers[ip->op]
#define R_NEXT()  \
  do {            \
    ip++;         \
    R_DISPATCH(); \
  } while (0)
#define R_JUMP(cond)                \
  do {                              \
    if (cond)                       \
      ip = code + ip->target;       \
    else                            \
      ip++;                         \
    R_DISPATCH();                   \
  } while (0)
#define R_ARITH32(add, expr)                                                    \
  {                                                                             \
    int64_t x = r[ip->a], y = (expr);                                           \
    if (VM_UNLIKELY(x == ip->nullA || y == ip->nullB)) goto giveUp;             \
    int64_t v = (add) ? x + y : x - y;  /* two 32-bit values: no overflow */    \
    if (VM_UNLIKELY(v > INT32_MAX || v < -INT32_MAX)) goto giveUp;              \
    r[ip->dst] = v;                                                             \
    R_NEXT();                                                                   \
  }
#define R_ARITH64(add, expr)                                                    \
  {                                                                             \
    int64_t x = r[ip->a], y = (expr), v;                                        \
    if (VM_UNLIKELY(x == ip->nullA || y == ip->nullB)) goto giveUp;             \
    if (VM_UNLIKELY((add) ? __builtin_add_overflow(x, y, &v) : __builtin_sub_overflow(x, y, &v)) || \
        VM_UNLIKELY(v == QBX_NULL_BIGINT))                                      \
      goto giveUp;                                                              \
    r[ip->dst] = v;                                                             \
    R_NEXT();                                                                   \
  }
  R_DISPATCH();

R_Movi:
  r[ip->dst] = ip->imm;
  R_NEXT();
R_Mov:
  r[ip->dst] = r[ip->a];
  R_NEXT();
R_Add32: R_ARITH32(true, r[ip->b])
R_Add32I: R_ARITH32(true, ip->imm)
R_Sub32: R_ARITH32(false, r[ip->b])
R_Sub32I: R_ARITH32(false, ip->imm)
R_Add64: R_ARITH64(true, r[ip->b])
R_Add64I: R_ARITH64(true, ip->imm)
R_Sub64: R_ARITH64(false, r[ip->b])
R_Sub64I: R_ARITH64(false, ip->imm)
R_CmpJ:
R_CmpJI: {
  int64_t x = r[ip->a], y = ip->op == RO_CmpJ ? r[ip->b] : ip->imm;
  if (VM_UNLIKELY(x == ip->nullA || y == ip->nullB)) goto giveUp;
  unsigned outcome = (unsigned)(x >= y) + (unsigned)(x > y);
  R_JUMP((ip->row >> outcome) & 1);
}
R_CmpV:
R_CmpVI: {
  int64_t x = r[ip->a], y = ip->op == RO_CmpV ? r[ip->b] : ip->imm;
  if (VM_UNLIKELY(x == ip->nullA || y == ip->nullB)) goto giveUp;
  unsigned outcome = (unsigned)(x >= y) + (unsigned)(x > y);
  r[ip->dst] = (ip->row >> outcome) & 1;
  R_NEXT();
}
R_TruthJ: {
  int64_t x = r[ip->a];
  R_JUMP((x != 0 && x != QBX_NULL_SHORT) == ip->imm);
}
R_Goto:
  ip = code + ip->target;
  R_DISPATCH();
R_Call: {
  // The callee must be in register form and take exactly these values
  // (see the quick entry); anything else runs as the loop runs it.
  QbxFunction* callee = F->f->module->methodRefs[ip->ref].function;
  if (VM_UNLIKELY(!callee || !callee->functionI)) goto giveUp;
  FunctionI* cb = callee->functionI;
  const DecodedCode* cd = static_cast<const DecodedCode*>(cb->vmReserved[1]);
  if (VM_UNLIKELY(!cd)) cd = decodedCode(cb, callee->module);
  const RegCode* crc = cd->regs;
  if (VM_UNLIKELY(!crc || crc->entryExits || crc->decimals || cd->planSignature != ip->signature || crc->nret != ip->want ||
                  (ip->want && crc->retType != ip->type) || !(callee->flags & QBX_FUNC_STATIC) ||
                  cb->vmReserved[0] || cb->coverage))
    goto giveUp;
  RegFrame* G = reinterpret_cast<RegFrame*>(r + F->rc->nregs);
  int64_t* gr = G->regs();
  if (VM_UNLIKELY(gr + crc->nregs > limit || depth + g_records + 2 >= kMaxActivations || !operatorsUnwrapped(crc)))
    goto giveUp;
  G->rc = crc;
  G->f = callee;
  G->caller = F;
  G->call = ip;
  if (cd->clearStorage) std::memset(gr, 0, sizeof(int64_t) * (size_t)crc->nlocals);
  // The plan takes the last argument pushed first.
  const int64_t* arg = r + ip->a + ip->argc - 1;
  for (int j = 0; j < ip->argc; j++) gr[cd->argLocal[j]] = arg[-j];
  depth++;
  F = G;
  r = gr;
  code = crc->insts;
  ip = code + crc->entry;
  // A control request is seen at the callee's start, as the loop sees it
  // after the prologue.
  if (VM_UNLIKELY(vm_flags != 0)) return {leaveRegisters(a, F, crc->entryOrig, nullptr, 0), 0, false};
  R_DISPATCH();
}
R_Check:
  if (VM_UNLIKELY(vm_flags != 0)) goto giveUp;
  R_NEXT();
R_AddDec:
R_SubDec:
R_MovDec: {
  // Units of one scale: exact; a NULL operand or a sum the local cannot
  // hold is left to the loop, which stores the NULL the assignment gives.
  // A copy is a sum with 0 (its limit is that of its own type).
  int64_t x = r[ip->a], y = ip->op == RO_MovDec ? 0 : r[ip->b];
  if (VM_UNLIKELY(x == kDecNull || y == kDecNull)) goto giveUp;
  int64_t v = ip->op == RO_SubDec ? x - y : x + y;  // below 2 * 10^18 in magnitude
  if (VM_UNLIKELY(v >= ip->imm || v <= -ip->imm)) goto giveUp;
  r[ip->dst] = v;
  R_NEXT();
}
R_Exit:
  return {leaveRegisters(a, F, ip->orig, F->rc->snaps + ip->snap, ip->snapN), 0, true};
R_Ret1:
  result = r[ip->a];
  goto returned;
R_Ret1I:
  result = ip->imm;
  goto returned;
R_Ret0:
returned:
  if (F->caller) {
    const RegInst* call = F->call;
    F = F->caller;
    r = F->regs();
    code = F->rc->insts;
    if (call->want) r[call->a] = result;
    depth--;
    ip = call + 1;
    R_DISPATCH();
  } else {
    Top top = mystack_top;
    if (ip->op != RO_Ret0) pushTyped(top, ip->type, result);
    return {nullptr, ip->op == RO_Ret0 ? 0 : 1, false};
  }
giveUp:
  return {leaveRegisters(a, F, ip->orig, F->rc->snaps + ip->snap, ip->snapN), 0, false};
#undef R_DISPATCH
#undef R_NEXT
#undef R_JUMP
#undef R_ARITH32
#undef R_ARITH64
}

}  // namespace

extern "C" {

// ---- Control byte ----------------------------------------------------------

static inline void setBit(uint8_t bit, int on) {
  // One atomic byte operation: the interpreter reads the byte once per
  // instruction, and a bit that a signal handler sets between a read and a
  // write of this thread is kept.
  if (on)
    __atomic_fetch_or(&vm_flags, bit, __ATOMIC_RELAXED);
  else
    __atomic_fetch_and(&vm_flags, (uint8_t)~bit, __ATOMIC_RELAXED);
}

void vm_setSignalled(void) { setBit(VM_FLAG_SIGNAL, 1); }

int vm_setInterrupted(int on) {
  setBit(VM_FLAG_INTERRUPT, 1);
  return on;
}
int vm_setSingleStep(int s) {
  g_requestedStep = s;
  setBit(VM_FLAG_STEP, s & 1);
  return s;
}
int vm_setTrace(int t) {
  setBit(VM_FLAG_TRACE, t & 1);
  return t;
}
int vm_setStop(int s) {
  vm_stopFlag = s;
  setBit(VM_FLAG_STOP, s & 1);
  return s;
}
int vm_setAsyncEvent(int a) {
  setBit(VM_FLAG_ASYNC, a & 1);
  return a;
}
void vm_attachDebugger2(void) {
  setBit(VM_FLAG_DETACH, 0);
  qdb_isEnabled = 1;
  qdb_attached = 1;
  vm_setInterrupted(1);
}
void vm_detachDebugger2(void) { setBit(VM_FLAG_DETACH, 1); }
void vm_clearException(void) {
  setBit(VM_FLAG_EXCEPTION, 0);
  vm_exceptionClass = 0;
  vm_exceptionStatus = 0;
}

void vm_resetInterpreter(void) {
  // Activations left without returning are removed innermost first, their
  // locals and receivers released as their return would release them (every
  // published frame is the frame of an activation record). The chunks stay
  // for the next run, emptied from the first one on.
  static_assert(offsetof(Activation, frame) == 0, "a frame is the start of its activation record");
  while (vm_stackFrame) dropActivation(reinterpret_cast<Activation*>(vm_stackFrame));
  while (g_chunk && g_chunk->prev) g_chunk = g_chunk->prev;
  if (g_chunk) g_chunk->used = 0;
  g_records = 0;
  vm_stackFrame = nullptr;
  vm_ip = nullptr;
  g_requestedStep = 0;
  vm_stopFlag = 0;
  // A signal's request outlives the run it came in: the runtime decides.
  __atomic_fetch_and(&vm_flags, (uint8_t)VM_FLAG_SIGNAL, __ATOMIC_RELAXED);
  vm_exceptionClass = 0;
  vm_exceptionStatus = 0;
}

// ---- Positions and frames --------------------------------------------------

int vm_ip2line(QbxFunction* f, const uint8_t* ip) {
  if (!f || !f->functionI || !f->functionI->lineNumberTable) return 0;
  LineTable lt(f->functionI->lineNumberTable);
  if (lt.count == 0) return 0;
  if (!ip) return lt.line(0);
  uint32_t dist = (uint32_t)(ip - f->functionI->fuStart);
  for (int i = 0; i + 1 < lt.count; i++)
    if (lt.offset(i) <= dist && lt.offset(i + 1) > dist) return lt.line(i);
  return lt.line(lt.count - 1);
}

int vm_getCurrLine(void) {
  if (!vm_stackFrame) return 0;
  return vm_ip2line(vm_stackFrame->function, vm_ip ? vm_ip - 1 : nullptr);
}

const char* vm_getCurrFile(void) {
  if (!vm_stackFrame) return "??";
  Module* m = vm_stackFrame->function->module;
  return m && m->name ? m->name->chars : "??";
}

int vm_hasRegisterForm(QbxFunction* f) {
  const DecodedCode* d = f && f->functionI ? static_cast<const DecodedCode*>(f->functionI->vmReserved[1]) : nullptr;
  return d && d->regs ? 1 : 0;
}

QbxFunction* vm_currentFunction(void) { return vm_stackFrame ? vm_stackFrame->function : nullptr; }

int vm_printStack(int n) {
  if (!vm_stackFrame) return n;
  vm_stackFrame->position = vm_ip ? vm_ip - 1 : nullptr;
  int r = n;
  for (VmStackFrame* fr = vm_stackFrame; fr; fr = fr->previous) {
    Module* m = fr->function->module;
    r = std::fprintf(stderr, "%s at line %d in %s.4gl\n", fr->function->name, vm_ip2line(fr->function, fr->position),
                     m && m->name ? m->name->chars : "??");
  }
  return r;
}

// ---- Calls -----------------------------------------------------------------

int vm_defaultCallHook(QbxFunction* f, int argc) {
  if (f->functionI) {
    if ((vm_flags & VM_FLAG_STEP) && !qdb_stepInto) {
      // The user stepped over this call: run it without stepping.
      setBit(VM_FLAG_STEP, 0);
      int n = vm_interprete_impl(f, argc);
      setBit(VM_FLAG_STEP, g_requestedStep & 1);
      return n;
    }
    return vm_interprete_impl(f, argc);
  }
  if (f->functionC) return f->functionC(argc);
  if (f->functionJ) return callJava(f, argc);
  msgInternalError("vm_interp", 323, "%s", "0");
}

VmCallHook vm_setCallHook(VmCallHook hook) {
  vm_callHook = hook;
  return hook;
}

VmReturnHook vm_setReturnHook(VmReturnHook hook) {
  g_returnHook = hook;
  return hook;
}

int vm_interpreteD_impl(QbxFunction* d, int argc) {
  VM_ASSERT_AT(d->nPar == argc, 470);
  return vm_callHook(d, argc);
}

int vm_d4gl_call(const char* name, int nargs) {
  if (vm_runtimeState() != 1) {
    std::fputs("ERROR(-6218): No runtime. You must call qbx_start() before calling qbx_call4gl().\n", stderr);
    std::exit(1);
  }
  QbxFunction* f = qbxFunction_lookup(name);
  if (f && f->functionI) return vm_interprete(f, nargs);
  msgError1(-1338, name);
}

void vm_freeStaticLocals(void) {
  for (Module* m = vm_program.modules; m; m = m->next)
    for (QbxFunction* f = m->functions; f; f = f->next) {
      FunctionI* body = f->functionI;
      if (!body || !body->staticLocals) continue;
      Field* fields = static_cast<Field*>(body->staticLocals);
      for (int i = 0; i < body->localC; i++)
        if (fieldtype_owns(fields[i].type)) field_auto_free(&fields[i]);
      myFree(body->staticLocals);
      body->staticLocals = nullptr;
    }
}

// ---- The interpreter -------------------------------------------------------

int vm_interprete_impl(QbxFunction* f, int argc) {
  if (!vm_stackFrame && (!g_stackLimit || !pthread_equal(g_stackThread, pthread_self()))) findStackLimit();
  if (VM_UNLIKELY(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < g_stackLimit))
    return frameSpaceExhausted(f, argc);
  // The activation the loop runs; its caller chain within this loop ends at
  // the record entered here.
  Activation* A = enterFunction(f, argc, nullptr, -1);
  if (VM_UNLIKELY(!A)) return frameSpaceExhausted(f, argc);

  // What the loop keeps in registers of the running activation (see
  // LOAD_ACTIVATION), and the stack top (see Top).
  const uint8_t* code;
  const uint8_t* ip;
  const DecodedCode* decoded;
  Field* loc;
  Module* mod;
  const uint16_t* covLines;
  Top top = mystack_top;

  int nret = 0;
  int n;
  int want;
  // Where the register form starts (see runRegisters).
  int32_t regStart = 0;
  const RegInst* regResume = nullptr;

#define L8(x) &&x, &&x, &&x, &&x, &&x, &&x, &&x, &&x
  static const void* const table[256] = {
      &&L_noOp, &&L_pushLoc, &&L_pushLocW, &&L_pushMod, &&L_pushModW, &&L_pushGlb, &&L_pushGlbW, &&L_pushCon,
      &&L_pushConW, &&L_pushInt, &&L_pushNull, &&L_popArg, &&L_thru, &&L_genList, &&L_genListW, &&L_assF,
      &&L_assR, &&L_load, &&L_loadW, &&L_call0, &&L_call0W, &&L_call1, &&L_call1W, &&L_callN,
      &&L_callNW, &&L_callRep, &&L_oper, &&L_retAll, &&L_retAllW, &&L_ret, &&L_goto8, &&L_goto16,
      &&L_jnz8, &&L_jnz16, &&L_jpz8, &&L_jpz16, &&L_jnc8, &&L_jnc16, &&L_jpc8, &&L_jpc16,
      &&L_jpe16, &&L_extend, &&L_member, &&L_memberW, &&L_arrSub, &&L_strSub, &&L_strSub2, &&L_strSubL,
      &&L_strSubL2, &&L_repSetOp, &&L_goto24, &&L_jnz24, &&L_jpz24, &&L_jnc24, &&L_jpc24, &&L_jpe24,
      &&L_callNative, &&L_breakpoint, &&L_pop, &&L_pushImp, &&L_pushImpW, &&L_getstatic, &&L_getstaticW, &&L_getfield,
      &&L_getfieldW, &&L_setstatic, &&L_setstaticW, &&L_setfield, &&L_setfieldW, &&L_pushFuRef, &&L_callRef, &&L_dup,
      &&L_callIface, &&L_callIfaceW, &&L_popRef,
      // 75 to 255 do nothing.
      &&L_noOp, &&L_noOp, &&L_noOp, &&L_noOp, &&L_noOp,
      L8(L_noOp), L8(L_noOp), L8(L_noOp), L8(L_noOp), L8(L_noOp), L8(L_noOp), L8(L_noOp), L8(L_noOp),
      L8(L_noOp), L8(L_noOp), L8(L_noOp), L8(L_noOp), L8(L_noOp), L8(L_noOp), L8(L_noOp), L8(L_noOp),
      L8(L_noOp), L8(L_noOp), L8(L_noOp), L8(L_noOp), L8(L_noOp), L8(L_noOp)};
#undef L8
#define CASE(label) label:

  // The end of every instruction: one byte test, coverage, fetch, dispatch.
#define COVERAGE()                                                   \
  do {                                                               \
    if (covLines) {                                                  \
      int line_ = covLines[ip - code];                               \
      if (line_ && line_ != A->lastLine) {                              \
        countLine(mod, line_);                                       \
        A->lastLine = line_;                                            \
      }                                                              \
    }                                                                \
  } while (0)

  // NEXT_FAST ends the instructions that moved the stack only through the
  // local top (or not at all); NEXT ends all others: whatever they called may
  // have moved the stack, so the local top is read back first.
#define NEXT_FAST()                              \
  do {                                           \
    if (VM_UNLIKELY(vm_flags != 0)) goto flags;  \
    COVERAGE();                                  \
    vm_ip = ip + 1;                              \
    goto* table[*ip++];                          \
  } while (0)
#define NEXT()          \
  do {                  \
    top = mystack_top;  \
    NEXT_FAST();        \
  } while (0)
  // A backward jump in a function with loops the register form enters at
  // their heads goes to loopHeadEntry (after the jump's own work).
#define JUMP(off)                                                \
  do {                                                           \
    int off_ = (off);                                            \
    ip += off_;                                                  \
    if (off_ < 0) {                                              \
      A->lastLine = 0;                                           \
      if (VM_UNLIKELY(decoded->loopEntry != nullptr)) goto loopHeadEntry; \
    }                                                            \
  } while (0)
#define CALL_CHECK(got, want)                      \
  do {                                             \
    if (VM_UNLIKELY((got) != (want))) {            \
      if (vm_flags & VM_FLAG_STOP) goto stop;      \
      resultMismatch(vm_ip);                       \
    }                                              \
  } while (0)

#define LOAD_ACTIVATION()        \
  do {                           \
    code = A->body->fuStart;     \
    ip = A->ip;                  \
    decoded = A->decoded;        \
    loc = A->loc;                \
    mod = A->mod;                \
    covLines = A->covLines;      \
  } while (0)

  LOAD_ACTIVATION();
  if (decoded->regs && ip == code + decoded->planEnd && !decoded->regs->entryExits && registersAllowed() &&
      !covLines && (A->f->flags & QBX_FUNC_STATIC) && !A->body->vmReserved[0] && operatorsUnwrapped(decoded->regs)) {
    regStart = decoded->regs->entry;
    goto regRun;
  }
  NEXT();

flags : {
  // Control requests, in their order of precedence. A signal's end comes
  // first: it stops the program whatever else is pending. The terminate
  // function comes after a pending error: the error is the program's, its
  // WHENEVER handles it as without the signal (runtime_takeSignals leaves
  // the function due), and the function runs at this boundary once the
  // error is handled, or at the first one without an error (after a RAISE).
  if (vm_flags & VM_FLAG_SIGNAL) {
    setBit(VM_FLAG_SIGNAL, 0);
    vm_ip = ip;
    runtime_takeSignals();
    if (vm_flags & VM_FLAG_STOP) goto stop;
  }
  if (vm_flags & VM_FLAG_EXCEPTION) {
    // The running function's WHENEVER table decides; a GOTO moves the position,
    // a RAISE returns NULL results with the exception still pending.
    vm_ip = ip;
    VmExceptionSite site{A->f, ip, A->stack0, A->frame.previous == nullptr, vm_callHook};
    int r = vm_handleException(&site);
    if (site.ip != ip) {
      ip = site.ip;
      A->lastLine = 0;
    }
    if (r != VM_EXC_GO_ON) {
      nret = r;
      goto do_return;
    }
    if ((vm_flags & (VM_FLAG_SIGNAL | VM_FLAG_EXCEPTION)) == VM_FLAG_SIGNAL) {
      setBit(VM_FLAG_SIGNAL, 0);
      vm_ip = ip;
      runtime_takeSignals();
      if (vm_flags & VM_FLAG_STOP) goto stop;
    }
  }
  if (vm_flags & VM_FLAG_ASYNC) {
    setBit(VM_FLAG_ASYNC, 0);
    vm_ip = ip;
    ui_consumeAsyncEvents();
  }
  if (vm_flags & VM_FLAG_STOP) goto stop;
  if (vm_flags & VM_FLAG_INTERRUPT) {
    setBit(VM_FLAG_INTERRUPT, 0);
    vm_ip = ip;
    qdb_vm_interrupt(ip);
  }
  if (vm_flags & VM_FLAG_DETACH) {
    setBit(VM_FLAG_DETACH, 0);
    qdb_detach();
  }
  if (vm_flags & (VM_FLAG_STEP | VM_FLAG_TRACE)) {
    const uint8_t* starts = lineStarts(A->body);
    uint32_t at = (uint32_t)(ip - code);
    if (at < (uint32_t)A->body->fuSize && starts[at]) {
      vm_ip = ip;
      qdb_vm_step(ip, vm_flags & VM_FLAG_STEP);
    }
  }
  if (vm_flags & VM_FLAG_STOP) goto stop;
  top = mystack_top;
  COVERAGE();
  vm_ip = ip + 1;
  // A request may still be pending (stepping, tracing): a pushLoc dispatched
  // from here must not start a fused group (see L_pushLoc).
  if (*ip == VM_OP_PUSHLOC) {
    ip++;
    goto pushLocSingle;
  }
  goto* table[*ip++];
}

  CASE(L_noOp) NEXT_FAST();
  CASE(L_pushLoc) {
    // A group passes one test of the control byte for its three or four
    // instructions: only when no request is pending and no line counting,
    // under which every instruction must pass its own. The table sends here
    // only from the test at the end of an instruction, which found no request
    // pending; the flags handler and breakpoints, which may dispatch with one
    // pending, go to pushLocSingle instead.
    // A group that ends where another starts runs it straight away (a
    // loop's body and its test): between the two only the control byte is
    // tested, as the end of an instruction does, so a request still stops
    // the chain at the group's boundary; vm_ip is set by the group that
    // cannot run, as the dispatch would have. A breakpoint planted on the
    // next group's pushLoc shows as another opcode and ends the chain.
    // A decoded call (negative index) starts at its first argument's
    // pushLoc, ip at that instruction.
    if (!covLines) {
      int32_t g = decoded->index[ip - 1 - code];
      if (g > 0) {
        const DecodedGroup* group = &decoded->groups[g - 1];
        GroupResult r = group->run(*group, code, top, loc);
        if (r.ip) {
          for (;;) {
            ip = r.ip;
            top = r.top;
            // A group that jumped back to a loop's head (see JUMP).
            if (VM_UNLIKELY(group->headJump) && ip == code + group->jump) goto loopHeadEntry;
            if (VM_UNLIKELY(vm_flags != 0) || *ip != VM_OP_PUSHLOC) NEXT_FAST();
            g = decoded->index[ip - code];
            if (g > 0) {
              group = &decoded->groups[g - 1];
              r = group->run(*group, code, top, loc);
              if (r.ip) continue;
            } else if (g < 0) {
              n = -g - 1;
              goto decodedCall;
            }
            // The pushLoc runs alone, dispatched as the loop would.
            vm_ip = ip + 1;
            ip++;
            goto pushLocSingle;
          }
        }
      } else if (g < 0) {
        n = -g - 1;
        ip--;
        goto decodedCall;
      }
    }
  pushLocSingle:
    pushRef(top, &loc[*ip++]);
    NEXT_FAST();
  }
  CASE(L_pushLocW) pushRef(top, &loc[u16(ip)]); ip += 2; NEXT_FAST();
  CASE(L_pushMod) pushRef(top, &mod->variables[*ip++].var); NEXT_FAST();
  CASE(L_pushModW) pushRef(top, &mod->variables[u16(ip)].var); ip += 2; NEXT_FAST();
  CASE(L_pushGlb) pushRef(top, &mod->globalsUsed[*ip++]->var); NEXT_FAST();
  CASE(L_pushGlbW) pushRef(top, &mod->globalsUsed[u16(ip)]->var); ip += 2; NEXT_FAST();
  CASE(L_pushCon) pushRef(top, &mod->constants[*ip++]); NEXT_FAST();
  CASE(L_pushConW) pushRef(top, &mod->constants[u16(ip)]); ip += 2; NEXT_FAST();
  CASE(L_pushInt) pushInt(top, s16(ip)); ip += 2; NEXT_FAST();
  CASE(L_pushNull) qbx_pushNull(); NEXT();
  CASE(L_popArg) popInto(top, &loc[u16(ip)]); ip += 2; NEXT_FAST();
  CASE(L_thru) op_recThru(u16(ip), u16(ip + 2)); ip += 4; NEXT();
  CASE(L_genList) op_genList(*ip++); NEXT();
  CASE(L_genListW) op_genList(u16(ip)); ip += 2; NEXT();
  CASE(L_assF) op_AssF(); NEXT();
  CASE(L_assR) op_AssR(); NEXT();
  CASE(L_load) n = *ip++; goto load;
  CASE(L_loadW) n = u16(ip); ip += 2; goto load;
  CASE(L_call0) n = *ip++; goto call0;
  CASE(L_call0W) n = u16(ip); ip += 2; goto call0;
  CASE(L_call1) n = *ip++; goto call1;
  CASE(L_call1W) n = u16(ip); ip += 2; goto call1;
  CASE(L_callN) n = *ip++; goto callN;
  CASE(L_callNW) n = u16(ip); ip += 2; goto callN;
  CASE(L_callRep) {
    MethodRef* ref = &mod->methodRefs[u16(ip)];
    int argn = u16(ip + 2);
    ip += 4;
    void* report = runtime_currReport;
    vm_callHook(boundFunction(ref), argn);
    runtime_currReport = report;
    NEXT();
  }
  CASE(L_oper) {
    unsigned k = *ip++;
    if (VM_UNLIKELY(k >= VM_OPERATOR_COUNT)) msgInternalError("vm_interp", __LINE__, "operator %u", k);
    VmOperatorFn fn = vm_operatorTable[k];
    FastOp fo = static_cast<FastOp>(g_fastOp[k]);
    if (fo == FO_None || fn != g_libOperator[k]) {
      fn();
      NEXT();
    }
    if (fo == FO_Add || fo == FO_Sub) {
      if (integerArith(top, fo)) NEXT_FAST();
      // Into the popArg that follows only when nothing would happen between
      // the two (as the comparison and its jump below).
      if (vm_flags == 0 && !covLines && decimalArithInto(top, fo, ip, loc)) {
        ip += 3;
        NEXT_FAST();
      }
      fn();
      NEXT();
    }
    int holds = integerCompare(top, fo);
    if (holds < 0) {
      fn();
      NEXT();
    }
    // A comparison followed by a conditional jump (a loop or IF test): the
    // jump takes the truth directly instead of pushing and popping it. Only
    // when nothing would happen between the two instructions: no control
    // request pending (the one flag test of the jump is made here) and no
    // line counting; a breakpoint on the jump shows as another opcode.
    if (vm_flags == 0 && !covLines) {
      switch (*ip) {
        case VM_OP_JNZ8: ip += 2; if (holds) JUMP((int8_t)ip[-1]); NEXT_FAST();
        case VM_OP_JNZ16: ip += 3; if (holds) JUMP(s16(ip - 2)); NEXT_FAST();
        case VM_OP_JNZ24: ip += 4; if (holds) JUMP(s24(ip - 3)); NEXT_FAST();
        case VM_OP_JPZ8: ip += 2; if (!holds) JUMP((int8_t)ip[-1]); NEXT_FAST();
        case VM_OP_JPZ16: ip += 3; if (!holds) JUMP(s16(ip - 2)); NEXT_FAST();
        case VM_OP_JPZ24: ip += 4; if (!holds) JUMP(s24(ip - 3)); NEXT_FAST();
        default: break;
      }
    }
    pushSmallint(top, (int16_t)holds);
    NEXT_FAST();
  }
  CASE(L_retAll) nret = *ip++; goto retAll;
  CASE(L_retAllW) nret = u16(ip); ip += 2; goto retAll;
  CASE(L_ret) nret = 0; goto do_return;
  CASE(L_goto8) ip += 1; JUMP((int8_t)ip[-1]); NEXT_FAST();
  CASE(L_goto16) ip += 2; JUMP(s16(ip - 2)); NEXT_FAST();
  CASE(L_goto24) ip += 3; JUMP(s24(ip - 3)); NEXT_FAST();
  CASE(L_jnz8) ip += 1; if (truth(top)) JUMP((int8_t)ip[-1]); NEXT_FAST();
  CASE(L_jnz16) ip += 2; if (truth(top)) JUMP(s16(ip - 2)); NEXT_FAST();
  CASE(L_jnz24) ip += 3; if (truth(top)) JUMP(s24(ip - 3)); NEXT_FAST();
  CASE(L_jpz8) ip += 1; if (!truth(top)) JUMP((int8_t)ip[-1]); NEXT_FAST();
  CASE(L_jpz16) ip += 2; if (!truth(top)) JUMP(s16(ip - 2)); NEXT_FAST();
  CASE(L_jpz24) ip += 3; if (!truth(top)) JUMP(s24(ip - 3)); NEXT_FAST();
  CASE(L_jnc8) ip += 1; if (rtsCarry == 0) JUMP((int8_t)ip[-1]); NEXT_FAST();
  CASE(L_jnc16) ip += 2; if (rtsCarry == 0) JUMP(s16(ip - 2)); NEXT_FAST();
  CASE(L_jnc24) ip += 3; if (rtsCarry == 0) JUMP(s24(ip - 3)); NEXT_FAST();
  CASE(L_jpc8) ip += 1; if (rtsCarry != 0) JUMP((int8_t)ip[-1]); NEXT_FAST();
  CASE(L_jpc16) ip += 2; if (rtsCarry != 0) JUMP(s16(ip - 2)); NEXT_FAST();
  CASE(L_jpc24) ip += 3; if (rtsCarry != 0) JUMP(s24(ip - 3)); NEXT_FAST();
  CASE(L_jpe16) ip += 4; if (rtsAccu == s16(ip - 4)) JUMP(s16(ip - 2)); NEXT_FAST();
  CASE(L_jpe24) ip += 5; if (rtsAccu == s16(ip - 5)) JUMP(s24(ip - 3)); NEXT_FAST();
  CASE(L_extend) op_recExpand(); NEXT();
  CASE(L_member) op_recMember(*ip++); NEXT();
  CASE(L_memberW) op_recMember(u16(ip)); ip += 2; NEXT();
  CASE(L_arrSub) op_arrSub(); NEXT();
  CASE(L_strSub) rts_OpSubStr1(); NEXT();
  CASE(L_strSub2) rts_OpSubStr2(); NEXT();
  CASE(L_strSubL) rts_OpSubStr1Left(); NEXT();
  CASE(L_strSubL2) rts_OpSubStr2Left(); NEXT();
  CASE(L_repSetOp) {
    // The operation code and its values are the report's arguments, all
    // still above the frame's base (a report run without any, or whose code
    // popped them, would have the operation read below its frame).
    if (VM_UNLIKELY(A->activationArgc < 1 || mystack_top->index - A->stack0 < A->activationArgc))
      msgInternalError("vm_interp", __LINE__, "%s", "report operation without its values");
    base_Report__setOperation(A->activationArgc);
    if (vm_exceptionClass != 0) {
      if (mystack_top->index > A->stack0) mystack_decrN(mystack_top->index - A->stack0);
      nret = 0;
      goto do_return;
    }
    NEXT();
  }
  CASE(L_callNative) {
    MethodRef* ref = &mod->methodRefs[u16(ip)];
    int argn = u16(ip + 2);
    ip += 4;
    vm_callHook(boundFunction(ref), argn);
    NEXT();
  }
  CASE(L_breakpoint) {
    if (!qdb_isEnabled) NEXT();
    int op = qdb_vm_breakpoint(ip - 1);
    if (op != 0 && vm_stopFlag == 0) {
      vm_ip = ip;
      top = mystack_top;
      if ((op & 0xff) == VM_OP_PUSHLOC) goto pushLocSingle;
      goto* table[op & 0xff];
    }
    NEXT();
  }
  CASE(L_pop) qbx_pop(); NEXT();
  CASE(L_pushImp) n = *ip++; goto pushImp;
  CASE(L_pushImpW) n = u16(ip); ip += 2; goto pushImp;
  CASE(L_getstatic) n = *ip++; goto getstatic;
  CASE(L_getstaticW) n = u16(ip); ip += 2; goto getstatic;
  CASE(L_getfield) n = *ip++; goto getfield;
  CASE(L_getfieldW) n = u16(ip); ip += 2; goto getfield;
  CASE(L_setstatic) n = *ip++; goto setstatic;
  CASE(L_setstaticW) n = u16(ip); ip += 2; goto setstatic;
  CASE(L_setfield) n = *ip++; goto setfield;
  CASE(L_setfieldW) n = u16(ip); ip += 2; goto setfield;
  CASE(L_pushFuRef) {
    MethodRef* ref = &mod->methodRefs[u16(ip)];
    ip += 2;
    pushFunctionValue(boundFunction(ref));
    NEXT();
  }
  CASE(L_callRef) {
    Field* v = mystack_pop();
    if (VM_UNLIKELY(v->type->ftType != T_Function))
      msgInternalError("vm_interp", 413, "%s in %s", "f->type->ftType == T_Function", "callFunctionRef");
    QbxFunction* target;
    std::memcpy(&target, v->data, sizeof target);
    if (!target) {
      vm_exception_impl(32, -8083);
      NEXT();
    }
    FunctionDescr* sig = static_cast<FunctionDescr*>(v->type->ftX);
    int want = sig ? sig->returnC : target->nRet;
    int got = vm_callHook(target, target->nPar);
    CALL_CHECK(got, want);
    NEXT();
  }
  CASE(L_dup) qbx_pushRef(mystack_top->field); NEXT();
  CASE(L_callIface) n = *ip++; goto callIface;
  CASE(L_callIfaceW) n = u16(ip); ip += 2; goto callIface;
  CASE(L_popRef) popRecordReference(&loc[u16(ip)]); ip += 2; NEXT();

load : {
  int m = (mystack_top->index - A->stack0) - n;
  int firstError = 0;
  if (m < 0 || loadValues(n, m, &firstError) != 0) resultMismatch(vm_ip);
  if (firstError) vm_exception_impl(16, firstError);
  NEXT();
}
call0:
  want = 0;
  goto call;
call1:
  want = 1;
  goto call;
callN:
  want = -1;
call : {
  // A p-code callee runs in this loop: its record goes on top and the loop
  // goes on at its first instruction; its return (do_return) comes back
  // here, after the call instruction, with the result check below.
  MethodRef* ref = &mod->methodRefs[n];
  QbxFunction* callee = boundFunction(ref);
  FunctionI* cb = callee->functionI;
  const DecodedCode* cd = cb ? static_cast<const DecodedCode*>(cb->vmReserved[1]) : nullptr;
  int got;
  if (VM_LIKELY(cd && cd->quick && vm_flags == 0 && vm_callHook == vm_defaultCallHook && !qdb_isEnabled &&
                (callee->flags & QBX_FUNC_STATIC) && !cb->vmReserved[0])) {
    // The common case (see enterQuick); the conditions of callsInLoop hold.
    A->ip = ip;
    if (Activation* next = enterQuick(callee, cd, A, want, top)) {
      A = next;
      LOAD_ACTIVATION();
      if (cd->regs && !cd->regs->entryExits && !g_returnHook && operatorsUnwrapped(cd->regs)) {
        regStart = cd->regs->entry;
        goto regRun;
      }
      NEXT_FAST();
    }
    got = frameSpaceExhausted(callee, ref->nPar);
  } else if (callsInLoop(callee)) {
    A->ip = ip;
    if (Activation* next = enterFunction(callee, ref->nPar, A, want)) {
      A = next;
      LOAD_ACTIVATION();
      NEXT();
    }
    got = frameSpaceExhausted(callee, ref->nPar);
  } else {
    got = callHook(callee, ref->nPar);
  }
  if (want >= 0) CALL_CHECK(got, want);
  NEXT();
}
decodedCall : {
  // A decoded call (see DecodedCall), ip at its first pushLoc, no request
  // pending, no line counting: under the conditions of the quick entry the
  // arguments go straight into the callee's locals; otherwise the
  // instructions run one by one.
  const DecodedCall& dc = decoded->calls[n];
  if (VM_UNLIKELY(dc.foreach)) goto foreachStep;
  QbxFunction* callee = mod->methodRefs[dc.ref].function;
  FunctionI* cb = callee ? callee->functionI : nullptr;
  const DecodedCode* cd = cb ? static_cast<const DecodedCode*>(cb->vmReserved[1]) : nullptr;
  // quickSignature holds the plan's argument count and types (every type
  // code is non-zero) and is 0 unless the quick entry is allowed; planKey
  // the same for calls of locals.
  if (cd && (dc.locals ? cd->planKey == dc.typeKey : cd->quickSignature == dc.signature) &&
      vm_callHook == vm_defaultCallHook && !qdb_isEnabled &&
      (callee->flags & QBX_FUNC_STATIC) && !cb->vmReserved[0]) {
    if (Activation* next = enterDecoded(dc, callee, cd, A, top, code)) {
      A = next;
      LOAD_ACTIVATION();
      if (cd->regs && !cd->regs->entryExits && !g_returnHook && operatorsUnwrapped(cd->regs)) {
        regStart = cd->regs->entry;
        goto regRun;
      }
      NEXT_FAST();
    }
  }
  vm_ip = ip + 1;
  ip++;
  goto pushLocSingle;
}
foreachStep : {
  // A FOREACH turn (see decodeForeachStep), ip at its first pushLoc, no
  // request pending, no line counting: when its references are the two
  // built-ins, called the default way, and no cell above the top holds
  // string space, the INTO list already bound to these locals and the row
  // fetched without the value stack (foreachTurn); the row test's jump taken
  // here, or, with a request pending after the fetch (an exception), the
  // test's value pushed and the loop going on at the jpz, as after the
  // fetch's call. Otherwise (the first turn binds the list) the instructions
  // run.
  const DecodedCall& dc = decoded->calls[n];
  int row = foreachTurn(dc, mod, loc, top, code);
  if (row >= 0) {
    top = mystack_top;
    if (VM_UNLIKELY(vm_flags != 0)) {
      pushInt(top, row);
      ip = code + dc.jpzAt;
      NEXT_FAST();
    }
    ip = code + dc.after;
    if (!row) JUMP(dc.jump);
    NEXT_FAST();
  }
  vm_ip = ip + 1;
  ip++;
  goto pushLocSingle;
}
callIface : {
  int diff = invokeInterface(&mod->methodRefs[n]);
  CALL_CHECK(diff, 0);
  NEXT();
}
pushImp : {
  FieldRef* ref = &mod->fieldRefs[n];
  if (!ref->variable) qbxField_bind(ref);
  qbx_pushRef(ref->variable);
  NEXT();
}
getstatic : {
  JavaFieldRef* ref = &mod->javaFieldRefs[n];
  if (!ref->field) qbxJavaField_bind(ref);
  getStaticJavaField(ref);
  NEXT();
}
getfield : {
  JavaFieldRef* ref = &mod->javaFieldRefs[n];
  if (!ref->field) qbxJavaField_bind(ref);
  getJavaField(ref);
  NEXT();
}
setstatic : {
  JavaFieldRef* ref = &mod->javaFieldRefs[n];
  if (!ref->field) qbxJavaField_bind(ref);
  setStaticJavaField(ref);
  NEXT();
}
setfield : {
  JavaFieldRef* ref = &mod->javaFieldRefs[n];
  if (!ref->field) qbxJavaField_bind(ref);
  setJavaField(ref);
  NEXT();
}

retAll:
  // The values returned are exactly those above the frame's base (the
  // local top is the published one at an instruction's start).
  if (VM_UNLIKELY(nret != top->index - A->stack0))
    msgInternalError("vm_interp", 1148, "%s", "nret == mystack_top->index - stack0");
  retAllocResults(nret);
  goto returned;
do_return:
  if (VM_UNLIKELY(nret != mystack_top->index - A->stack0))
    msgInternalError("vm_interp", 1148, "%s", "nret == mystack_top->index - stack0");
returned : {
  // Back to a caller in this loop (after its call instruction, with the
  // check of its result count) or, for the record entered from C, out of
  // the loop.
  int wanted = A->want;
  Activation* caller = leaveFunction(A, ip, nret);
  if (!caller) return nret;
  A = caller;
  LOAD_ACTIVATION();
  top = mystack_top;
  if (wanted >= 0) CALL_CHECK(nret, wanted);
  // Back into the register form after one of its calls (see runRegisters).
  if (decoded->regs && registersAllowed() && !covLines) {
    int32_t c = decoded->regs->resumeAt[ip - code];
    if (c >= 0 && (A->f->flags & QBX_FUNC_STATIC) && !A->body->vmReserved[0] && operatorsUnwrapped(decoded->regs)) {
      regStart = c + 1;
      regResume = &decoded->regs->insts[c];
      goto regRun;
    }
  }
  // The result stored into a local ("LET x = f(...)"): the popArg runs here,
  // as the dispatch would run it with no request pending and no line
  // counting.
  if (VM_LIKELY(vm_flags == 0) && *ip == VM_OP_POPARG && !covLines) {
    vm_ip = ip + 1;
    popInto(top, &loc[u16(ip + 1)]);
    ip += 3;
  }
  NEXT_FAST();
}
loopHeadEntry : {
  // ip at the head of a loop (a backward jump was taken): the register form
  // goes on from there when it has an entry at this head, nothing outside it
  // must see the instructions, and the frame's value stack is empty, as the
  // head was analysed. An activation whose loop gave up inside once (a NULL,
  // a sum out of range, a request) stays on the instruction loop, so such a
  // loop does not enter and leave at every turn.
  int32_t e = decoded->loopEntry[ip - code];
  if (e < 0 || A->loopEntryOff || !registersAllowed() || covLines || !(A->f->flags & QBX_FUNC_STATIC) ||
      A->body->vmReserved[0] || mystack_top->index != A->stack0 || !operatorsUnwrapped(decoded->regs))
    NEXT_FAST();
  Activation* entered = A;
  RegOutcome o = runRegisters(A, decoded->regs, e, nullptr);
  if (o.resume) {
    if (!o.atExit) entered->loopEntryOff = true;
    A = o.resume;
    LOAD_ACTIVATION();
  } else if (o.nret >= 0) {
    nret = o.nret;
    goto returned;
  } else {
    // Not started (a DECIMAL local holds no whole number of units): not
    // tried again at every turn.
    entered->loopEntryOff = true;
  }
  NEXT();
}
regRun : {
  // The register form runs the activation until it returns (its results
  // pushed) or gives up (the loop goes on with the innermost activation).
  RegOutcome o = runRegisters(A, decoded->regs, regStart, regResume);
  regResume = nullptr;
  if (o.resume) {
    A = o.resume;
    LOAD_ACTIVATION();
  } else if (o.nret >= 0) {
    nret = o.nret;
    goto returned;
  }
  NEXT();
}

stop:
  // A stop request ends every activation of this loop (the activations of
  // the loops outside stop in turn as their calls come back).
  for (;;) {
    Activation* caller = dropActivation(A);
    if (!caller) return 0;
    A = caller;
  }
}

}  // extern "C"
