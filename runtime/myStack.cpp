// Value stack: cells, string space, pushes and pops, copying of returned values.
// Every expression, argument and result of the language passes through here.
//
// The stack is a doubly linked chain of cells that are never freed while the
// program runs: a pop moves the top down and the next push reuses the cell.
// A cell either refers to a variable (pushed by reference) or owns its value:
// scalars in its 40-byte value area, strings and objects in two counted slots,
// CHAR/VARCHAR texts in the string space, a chain of 256 KiB blocks taken and
// given back in stack order. Once warm, no push or pop allocates.
#include "myStack.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "myArray.h"
#include "myAssign.h"
#include "myBlob.h"
#include "myBytes.h"
#include "myConv.h"
#include "myDecimal.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myString.h"

#define STACK_CHECK(cond, text) ((cond) ? (void)0 : msgInternalError("myStack", __LINE__, "%s", text))

struct MyStringSpace {
  char data[MYSTACK_STRING_SPACE];
  int32_t freeBytes;
  char* cursor;  // next free byte
  MyStringSpace* next;
};

namespace {

MyStackCell* g_bottom = nullptr;
MyStackCell* g_last = nullptr;  // highest cell ever made
MyStringSpace* g_space = nullptr;
int32_t g_nextIndex = 0;

QBX_ALLOC_POOL(g_xxfieldPool, "XXField");

// The NULL qbx_pushNull pushes: a SMALLINT NULL held by the cell itself, so
// that code using the value as a target (an assignment, a FOR variable)
// changes only that cell.
const int16_t g_nullShort = QBX_NULL_SHORT;

using qbxbytes::load;

MyStringSpace* newBlock() {
  MyStringSpace* b = static_cast<MyStringSpace*>(myMalloc(sizeof(MyStringSpace)));
  b->freeBytes = MYSTACK_STRING_SPACE;
  b->cursor = b->data;
  b->next = nullptr;
  return b;
}

// Takes size bytes of string space for the top-most owner cell.
char* takeSpace(MyStackCell* cell, int32_t size) {
  STACK_CHECK(size <= MYSTACK_STRING_SPACE, "st->sSize <= MaxSize");
  MyStringSpace* b = g_space;
  MyStringSpace* last = nullptr;
  while (b && b->freeBytes < size) {
    last = b;
    b = b->next;
  }
  if (!b) {
    b = newBlock();
    last->next = b;
  }
  char* p = b->cursor;
  b->cursor += size;
  b->freeBytes -= size;
  if (!cell->block) mystack_spaceCells++;
  cell->block = b;
  cell->sSize = size;
  return p;
}

void giveBackSpace(MyStackCell* cell) {
  if (!cell->block) return;
  cell->block->freeBytes += cell->sSize;
  cell->block->cursor -= cell->sSize;
  cell->block = nullptr;
  mystack_spaceCells--;
  cell->sSize = 0;
}

// The cell a push writes into: the one above the top, or a new one.
MyStackCell* pushCell() {
  STACK_CHECK(mystack_top != nullptr, "mystack_top != NULL");
  MyStackCell* c = mystack_top->above ? mystack_top->above : mystack_grow();
  mystack_top = c;
  c->field = &c->own;
  return c;
}

void pushValue(const void* v, size_t size, FieldType* type) {
  MyStackCell* c = pushCell();
  std::memcpy(c->value.bytes, v, size);
  c->own.data = c->value.bytes;
  c->own.type = type;
}

// Pops the top value; *cellOut receives the popped cell (still intact).
Field* popChecked(MyStackCell** cellOut = nullptr) {
  STACK_CHECK(mystack_top != nullptr && mystack_top != g_bottom, "pop of the bottom of the stack");
  MyStackCell* c = mystack_top;
  Field* f = mystack_pop();
  if (cellOut) *cellOut = c;
  return f;
}

// Every string, locator and object in a copied value gains a reference; the
// copy's records get no weak reference of their own.
void retainCopy(char* p, FieldType* t) {
  switch (t->ftType) {
    case T_String: {
      MyString* s = load<MyString*>(p);
      if (s) {
        MyString* keep = nullptr;
        s_ass(&keep, s);
      }
      break;
    }
    case T_Byte: case T_Text: case T_DArray: case T_ObjectP: case T_Dictionary: case T_Interface:
      myobj_retain(load<void*>(p));
      break;
    case T_Struct: {
      std::memset(p, 0, sizeof(void*));
      FieldMember* m = t->ftMemberList;
      for (int32_t i = 0; m && i < t->ftDim; i++) retainCopy(p + m[i].offset, m[i].type);
      break;
    }
    case T_Array:
      if (fieldtype_owns(t->ftElementType))
        for (int32_t i = 0; i < t->ftDim; i++) retainCopy(p + (size_t)i * t->ftElementType->ftSize, t->ftElementType);
      break;
    default:
      break;
  }
}

void XXField_free(void* object) {
  XXField* box = static_cast<XXField*>(object);
  field_auto_free(&box->f);
  myFree(box->f.data);
  my_free_x(&g_xxfieldPool, box);
}

// Whether the cell's current value already belongs to the cell. The own
// reference does not say so by itself: member, element and substring
// references are kept there too, and they reach into a variable's storage,
// which may go away (a function's locals at its return). Only data in the
// cell (value area, string and object slots), in the cell's string space, or
// none at all (a list marker) is the cell's.
bool ownsValue(MyStackCell* c) {
  if (c->field == &c->own) {
    auto d = reinterpret_cast<uintptr_t>(c->own.data);
    auto cell = reinterpret_cast<uintptr_t>(c);
    if (d == 0 || (d >= cell && d < cell + sizeof *c)) return true;
    auto space = reinterpret_cast<uintptr_t>(c->block ? c->block->data : nullptr);
    return c->block && d >= space && d < space + MYSTACK_STRING_SPACE;
  }
  return c->obj && c->obj->myClass == &XXField__myClass && c->field == &reinterpret_cast<XXField*>(c->obj)->f;
}

void retAllocCell(MyStackCell* c) {
  Field* f = c->field;
  FieldType* t = f->type;
  switch (t->ftType) {
    case T_String:
      s_ass(&c->str, load<MyString*>(f->data));
      c->own = {&c->str, t};
      break;
    case T_Char: case T_Varchar: {
      if (!c->block) {
        int32_t size = t->ftSize > 0 ? t->ftSize : 1;
        char* copy = takeSpace(c, size);
        std::memcpy(copy, f->data, (size_t)size);
        c->own = {copy, t};
      } else {
        c->own = *f;
      }
      break;
    }
    case T_Datetime: case T_Interval: case T_decimal: case T_money: case T_double: case T_bigint:
    case T_int: case T_Date: case T_float: case T_Function: case T_short: case T_boolean: case T_tinyint: {
      size_t size = t->ftType == T_Function ? sizeof(void*) : (size_t)fieldtypeNames[t->ftType].size;
      std::memmove(c->value.bytes, f->data, size);
      c->own = {c->value.bytes, t};
      break;
    }
    case T_Byte: case T_Text: case T_DArray: case T_ObjectP: case T_Dictionary: case T_Interface:
      myobj_assign(reinterpret_cast<void**>(&c->obj), load<void*>(f->data));
      c->own = {&c->obj, t};
      break;
    case T_Struct: case T_Array: {
      XXField* box = static_cast<XXField*>(my_malloc_x(&g_xxfieldPool, sizeof(XXField)));
      box->header.myClass = &XXField__myClass;
      box->f.type = t;
      box->f.data = myMallocZero(t->ftSize > 0 ? (size_t)t->ftSize : 1);
      std::memcpy(box->f.data, f->data, (size_t)t->ftSize);
      retainCopy(static_cast<char*>(box->f.data), t);
      myobj_assign(reinterpret_cast<void**>(&c->obj), box);
      c->field = &box->f;
      return;
    }
    default:
      msgInternalError("myStack", __LINE__, "cannot copy a value of type %u", t->ftType);
  }
  c->field = &c->own;
}

}  // namespace

extern "C" {

MyStackCell* mystack_top = nullptr;
int32_t mystack_spaceCells = 0;
const MyClass XXField__myClass = {"base.XXField", XXField_free, nullptr, 0};

MyStackCell* myStack_init(void) {
  if (!g_bottom) {
    g_space = newBlock();
    g_nextIndex = 0;
    g_bottom = static_cast<MyStackCell*>(myMallocZero(sizeof(MyStackCell)));
    g_bottom->index = g_nextIndex++;
    g_bottom->field = &g_bottom->own;
    g_last = g_bottom;
  } else {
    // Every cell above the bottom is free again, and so is their string space.
    // A cell keeps its counted string and object after a pop until it is
    // used again: they are released here, the objects once the stack is
    // empty (releasing one may run code that uses the stack), so none is
    // released later, after the layers it belongs to were reset.
    std::vector<MyObject*> held;
    for (MyStackCell* c = g_bottom; c; c = c->above) {
      c->block = nullptr;
      c->sSize = 0;
      s_free(&c->str);
      if (c->obj) held.push_back(c->obj);
      c->obj = nullptr;
      c->field = &c->own;
    }
    mystack_spaceCells = 0;
    for (MyStringSpace* b = g_space; b; b = b->next) {
      b->freeBytes = MYSTACK_STRING_SPACE;
      b->cursor = b->data;
    }
    mystack_top = g_bottom;
    for (MyObject* o : held) myobj_release(o);
  }
  mystack_top = g_bottom;
  return g_bottom;
}

void _myStack_cleanup(void) {
  MyStackCell* c = g_bottom;
  while (c) {
    MyStackCell* above = c->above;
    s_free(&c->str);
    MyObject* o = c->obj;
    c->obj = nullptr;
    myobj_release(o);
    myFree(c);
    c = above;
  }
  while (g_space) {
    MyStringSpace* next = g_space->next;
    myFree(g_space);
    g_space = next;
  }
  g_bottom = g_last = nullptr;
  mystack_top = nullptr;
  mystack_spaceCells = 0;
}

MyStackCell* mystack_grow(void) {
  STACK_CHECK(mystack_top != nullptr, "mystack_top != NULL");
  MyStackCell* c = static_cast<MyStackCell*>(myMallocZero(sizeof(MyStackCell)));
  c->index = g_nextIndex++;
  c->field = &c->own;
  // Cells above the top are always reused before the stack grows, so the top is the highest cell.
  c->below = mystack_top;
  c->above = mystack_top->above;
  mystack_top->above = c;
  if (g_last == mystack_top) g_last = c;
  return c;
}

Field* mystack_pop(void) {
  STACK_CHECK(mystack_top != nullptr && mystack_top != g_bottom, "pop of the bottom of the stack");
  Field* f = mystack_top->field;
  giveBackSpace(mystack_top);
  mystack_top = mystack_top->below;
  return f;
}

void mystack_decr(void) {
  STACK_CHECK(mystack_top != nullptr && mystack_top != g_bottom, "mystack_top != NULL");
  giveBackSpace(mystack_top);
  mystack_top = mystack_top->below;
}

void mystack_decrN(int n) {
  while (n-- > 0) mystack_decr();
}

void mystack_freeStringSpace(void) {
  if (mystack_top) giveBackSpace(mystack_top);
}

void mystack_release(int n) {
  MyStackCell* c = mystack_top;
  for (int i = 0; i < n && c; i++) {
    c = c->above;
    if (!c) break;
    MyObject* o = c->obj;
    c->obj = nullptr;
    myobj_release(o);
  }
}

int mystack_retAlloc(int n) {
  STACK_CHECK(mystack_top != nullptr, "mystack_top != NULL");
  MyStackCell* c = mystack_top;
  for (int i = 0; i < n; i++) {
    STACK_CHECK(c != g_bottom, "retAlloc over more values than the stack holds");
    if (!ownsValue(c)) retAllocCell(c);
    c = c->below;
  }
  return n;
}

int mystack_depth(void) { return mystack_top ? mystack_top->index - (g_bottom ? g_bottom->index : 0) : 0; }

// ---- Pushes ----------------------------------------------------------------

void qbx_pushRef(Field* f) {
  MyStackCell* c = pushCell();
  c->field = f;
}

void qbx_pushFieldP(Field* f) {
  if (!f) {
    qbx_pushNull();
    return;
  }
  MyStackCell* c = pushCell();
  c->field = f;
  mystack_retAlloc(1);
  // A boxed value keeps the registry's descriptor: the box may outlive the cell's type copy.
  if (c->field == &c->own) {
    c->ftCopy = *f->type;
    c->own.type = &c->ftCopy;
  }
}

void qbx_pushMyStringP(MyString* s) {
  MyStackCell* c = pushCell();
  s_ass(&c->str, s);
  c->own = {&c->str, &FT_String};
}

void qbx_pushStr(const char* text) {
  qbx_pushMyStringP(text && *text ? mystr_create(text) : mystr_createQbxNull());
}

void qbx_pushQuote(const char* text, int length) {
  qbx_pushMyStringP(text && length > 0 && *text ? mystr_createN(text, length) : mystr_createQbxNull());
}

void stPushChar2(const char* text, int length, int code) {
  if (length < 0) length = 0;
  MyStackCell* c = pushCell();
  std::memset(&c->ftCopy, 0, sizeof c->ftCopy);
  c->ftCopy.ftType = (uint32_t)code;
  c->ftCopy.ftSize = length + 1;
  char* copy = takeSpace(c, length + 1);
  if (length > 0) std::memcpy(copy, text, (size_t)length);
  copy[length] = 0;
  c->own = {copy, &c->ftCopy};
}

void qbx_pushInt(int i) {
  int32_t v = i;
  pushValue(&v, sizeof v, &FT_int);
}
void qbx_pushShort(int i) {
  int16_t v = (int16_t)i;
  pushValue(&v, sizeof v, &FT_short);
}
void qbx_pushTinyint(int i) {
  int8_t v = (int8_t)i;
  pushValue(&v, sizeof v, &FT_tinyint);
}
void qbx_pushBoolean(int i) {
  uint8_t v = (uint8_t)i;
  pushValue(&v, sizeof v, &FT_boolean);
}
void qbx_pushBigint(int32_t low, int32_t high) {
  int64_t v = (int64_t)(((uint64_t)(uint32_t)high << 32) | (uint32_t)low);
  pushValue(&v, sizeof v, &FT_bigint);
}
void qbx_pushDouble(double d) { pushValue(&d, sizeof d, &FT_double); }
void qbx_pushFloat(float f) { pushValue(&f, sizeof f, &FT_float); }
void qbx_pushDate(int day) {
  int32_t v = day;
  pushValue(&v, sizeof v, &FT_Date);
}
void qbx_pushDecimal(const dec_t* d) { pushValue(d, 22, &FT_dec_t); }
void qbx_pushMoney(const dec_t* d) { pushValue(d, 22, &FT_money); }

static void pushDt(const datetime_value* dt, uint32_t code) {
  MyStackCell* c = pushCell();
  std::memcpy(c->value.bytes, dt, 24);
  std::memset(&c->ftCopy, 0, sizeof c->ftCopy);
  c->ftCopy.ftType = code;
  c->ftCopy.ftSize = 24;
  c->ftCopy.ftDim = load<uint16_t>(dt);
  c->own = {c->value.bytes, &c->ftCopy};
}
void qbx_pushDatetime(const datetime_value* dt) { pushDt(dt, T_Datetime); }
void qbx_pushInterval(const datetime_value* dt) { pushDt(dt, T_Interval); }

void qbx_pushNull(void) { pushValue(&g_nullShort, sizeof g_nullShort, &FT_short); }

void qbx_pushObj(void* object) {
  STACK_CHECK(object != nullptr, "obj != NULL");
  MyStackCell* c = pushCell();
  MyObject* o = static_cast<MyObject*>(object);
  myobj_assign(reinterpret_cast<void**>(&c->obj), o);
  FieldType* t = o->myClass && o->myClass->typeSlot ? *o->myClass->typeSlot : nullptr;
  c->own = {&c->obj, t};
}

void qbx_retArray(Field* arrayVariable) {
  void* a = load<void*>(arrayVariable->data);
  STACK_CHECK(a != nullptr, "obj != NULL");
  MyStackCell* c = pushCell();
  myobj_assign(reinterpret_cast<void**>(&c->obj), a);
  c->own = {&c->obj, arrayVariable->type};
  myobj_release(a);  // the variable's reference passes to the cell
}

void fieldlist_init(fieldlist* walker, int n) {
  if (n > 0) mystack_decrN(n);
  walker->remaining = n > 0 ? n : 0;
  walker->cell = mystack_top;
}

Field* fieldlist_next(fieldlist* walker) {
  if (walker->remaining <= 0) return nullptr;
  walker->remaining--;
  walker->cell = walker->cell->above;
  return walker->cell->field;
}

// ---- Pops ------------------------------------------------------------------

void qbx_pop(void) { popChecked(); }

void qbx_popFieldP(Field** out) { *out = popChecked(); }

int qbx_popBoolean(char* out) {
  Field* f = popChecked();
  if (f->type->ftType == T_boolean) {
    *out = *static_cast<char*>(f->data);
    return 0;
  }
  return field_to_boolean(f, out);
}

// INTEGER and SMALLINT read directly; everything else through the conversions.
static bool directInt(Field* f, int* out) {
  switch (f->type->ftType) {
    case T_int: case T_Date: *out = load<int32_t>(f->data); return true;
    case T_short: *out = load<int16_t>(f->data); return true;
    default: return false;
  }
}

int qbx_popShort(short* out) {
  int v = 0;
  Field* f = popChecked();
  if (!field_is_null(f) && !directInt(f, &v)) v = fieldToInt(f);
  *out = (short)v;
  return v;
}

int qbx_popShortNull(short* out) {
  Field* f = popChecked();
  if (field_is_null(f)) {
    *out = QBX_NULL_SHORT;
    return 0;
  }
  if (f->type->ftType == T_short) {
    *out = load<int16_t>(f->data);
    return 0;
  }
  return field_to_short(f, out);
}

int qbx_popInt(int* out) {
  int v = 0;
  Field* f = popChecked();
  if (!field_is_null(f) && !directInt(f, &v)) v = fieldToInt(f);
  *out = v;
  return v;
}

void qbx_popIntAsBool(int* out) {
  int v;
  qbx_popInt(&v);
  *out = v != 0;
}

int qbx_popIntNull(int* out) {
  Field* f = popChecked();
  if (field_is_null(f)) {
    *out = QBX_NULL_INT;
    return 0;
  }
  if (f->type->ftType != T_Date && directInt(f, out)) return 0;
  return field_to_int(f, out);
}

int qbx_popBigint(int64_t* out) {
  Field* f = popChecked();
  if (field_is_null(f)) {
    *out = QBX_NULL_BIGINT;
    return 0;
  }
  int v;
  if (f->type->ftType == T_bigint) {
    *out = load<int64_t>(f->data);
    return 0;
  }
  if (f->type->ftType != T_Date && directInt(f, &v)) {
    *out = v;
    return 0;
  }
  return field_to_bigint(f, out);
}

int qbx_popFloat(float* out) {
  Field* f = popChecked();
  if (field_is_null(f)) {
    floatSetNan(out);
    return 0;
  }
  if (f->type->ftType == T_float) {
    *out = load<float>(f->data);
    return 0;
  }
  return field_to_float(f, out);
}

int qbx_popDouble(double* out) {
  Field* f = popChecked();
  if (field_is_null(f)) {
    doubleSetNan(out);
    return 0;
  }
  int v;
  switch (f->type->ftType) {
    case T_double: *out = load<double>(f->data); return 0;
    case T_float: *out = load<float>(f->data); return 0;
    case T_int: case T_short:
      directInt(f, &v);
      *out = v;
      return 0;
    default: return field_to_double(f, out);
  }
}

int qbx_popDecimal(dec_t* out) {
  Field* f = popChecked();
  if (f->type->ftType == T_decimal || f->type->ftType == T_money) {
    std::memcpy(out, f->data, 22);
    return 0;
  }
  return field_to_decimal(f, out);
}

int qbx_popDate(int* out) {
  Field* f = popChecked();
  if (field_is_null(f)) {
    *out = QBX_NULL_DATE;
    return 0;
  }
  if (f->type->ftType == T_Date) {
    *out = load<int32_t>(f->data);
    return 0;
  }
  return field_to_date(f, out);
}

static int popDt(datetime_value* out, int qualifier, bool interval) {
  Field* f = popChecked();
  uint16_t q = (uint16_t)qualifier;
  std::memcpy(out, &q, sizeof q);
  if (field_is_null(f)) {
    int16_t pos = -1;
    std::memcpy(reinterpret_cast<char*>(out) + 2 + offsetof(dec_t, pos), &pos, sizeof pos);
    return 0;
  }
  return interval ? field_to_interval(f, out) : field_to_datetime(f, out);
}

int qbx_popDateTime(datetime_value* out, int qualifier) { return popDt(out, qualifier, false); }
int qbx_popInterval(datetime_value* out, int qualifier) { return popDt(out, qualifier, true); }

void qbx_popMyStringP(MyString** out) {
  MyStackCell* c;
  Field* f = popChecked(&c);
  MyString* s;
  if (f->type->ftType == T_String) {
    s = load<MyString*>(f->data);
    if (!s) s = mystr_createQbxNull();
  } else if (field_is_null(f)) {
    s = mystr_createQbxNull();
  } else {
    s = field_to_string(f);
  }
  s_ass(&c->str, s);  // lives at least until the cell is reused
  *out = s;
}

// Text of a popped value kept in the popped cell (value area or str slot).
static char* keepText(MyStackCell* c, const char* text, size_t len) {
  if (len <= 39) {
    std::memmove(c->value.bytes, text, len);
    c->value.bytes[len] = 0;
    return c->value.bytes;
  }
  s_ass(&c->str, mystr_createN(text, (int)len));
  return c->str->chars;
}

static char* popText(MyStackCell** cellOut, Field** fieldOut) {
  MyStackCell* c;
  Field* f = popChecked(&c);
  *cellOut = c;
  *fieldOut = f;
  switch (f->type->ftType) {
    case T_String: {
      MyString* s = load<MyString*>(f->data);
      return s ? s->chars : const_cast<char*>("");
    }
    case T_Char: case T_Varchar:
      return static_cast<char*>(f->data);
    case T_ScrFld: {
      char* name = load<char*>(f->data);
      return name ? name : const_cast<char*>("");
    }
    default:
      break;
  }
  if (field_is_null(f)) return const_cast<char*>("");
  char buf[160];
  const char* t = field_to_a(f, buf, sizeof buf);
  return keepText(c, t, std::strlen(t));
}

void qbx_popStr(char** out) {
  MyStackCell* c;
  Field* f;
  *out = popText(&c, &f);
}

void qbx_popStrClipped(char** out) {
  MyStackCell* c;
  Field* f;
  char* t = popText(&c, &f);
  size_t len = std::strlen(t), n = len;
  while (n > 0 && t[n - 1] == ' ') n--;
  if (n == len) {
    *out = t;
  } else if (t == c->value.bytes) {
    t[n] = 0;
    *out = t;
  } else {
    MyString* s = mystr_createN(t, (int)n);
    s_ass(&c->str, s);
    *out = s->chars;
  }
}

// Display text of a popped value into buffer: texts that fit are copied
// directly, everything else goes through field_to_asc.
static int popAsc(Field* f, char* buffer, int size) {
  if (size < 1) return 0;
  if (field_is_null(f)) {
    buffer[0] = 0;
    return 0;
  }
  const char* text = nullptr;
  switch (f->type->ftType) {
    case T_String: text = load<MyString*>(f->data)->chars; break;
    case T_Char: case T_Varchar: text = static_cast<const char*>(f->data); break;
    default: break;
  }
  if (text) {
    size_t len = std::strlen(text);
    if (len < (size_t)size) {
      std::memcpy(buffer, text, len + 1);
      return 0;
    }
  }
  return field_to_asc(f, buffer, size);
}

int qbx_popVarChar(char* buffer, int size) { return popAsc(popChecked(), buffer, size); }

int qbx_popQuote(char* buffer, int size) {
  Field* f = popChecked();
  if (size < 1) return 0;
  if (field_is_null(f)) {
    buffer[0] = 0;
    return 0;
  }
  popAsc(f, buffer, size);
  int len = (int)std::strlen(buffer);
  if (len > 0) {
    while (len < size - 1) buffer[len++] = ' ';
    buffer[len] = 0;
  }
  return len;
}

int qbx_popString(char* buffer, int size) {
  int r = popAsc(popChecked(), buffer, size);
  if (size < 1) return r;
  int len = (int)std::strlen(buffer);
  if (len == 0) return r;
  int n = len;
  while (n > 0 && buffer[n - 1] == ' ') n--;
  buffer[n] = 0;
  return len;
}

void qbx_popLocator(void** out) {
  Field* f = popChecked();
  MyLocator* loc = (f->type->ftType == T_Byte || f->type->ftType == T_Text) ? load<MyLocator*>(f->data)
                                                                          : reinterpret_cast<MyLocator*>(fieldToObject(f));
  *out = loc ? myloc_getLoc(loc) : nullptr;
}

static MyLocator* popLocatorOf(uint32_t code) {
  Field* f = popChecked();
  if (f->type->ftType != code) msgError(-1260);
  return load<MyLocator*>(f->data);
}
void qbx_popMyByteP(MyLocator** out) { *out = popLocatorOf(T_Byte); }
void qbx_popMyTextP(MyLocator** out) { *out = popLocatorOf(T_Text); }

void qbx_popObjectP(MyObject** out) {
  Field* f = popChecked();
  if (f->type->ftType == T_ObjectP)
    *out = load<MyObject*>(f->data);
  else if (field_is_null(f))
    *out = nullptr;
  else
    *out = fieldToObject(f);
}

void qbx_popObjectPP(MyObject*** out) {
  Field* f = popChecked();
  switch (f->type->ftType) {
    case T_ObjectP: case T_Byte: case T_Text: *out = static_cast<MyObject**>(f->data); break;
    default: *out = fieldToObjectP(f); break;
  }
}

void qbx_popSFP(void** out) {
  Field* f = popChecked();
  *out = f->type->ftType == T_ScrFld ? f->data : fieldToSF(f);
}

void qbx_popArgList(fieldlist* walker) {
  Field* f = popChecked();
  if (f->type->ftType == T_List) {
    fieldlist_init(walker, f->type->ftSize);
  } else {
    walker->remaining = 1;
    walker->cell = mystack_top;
  }
}

// Same-type scalar pops need no conversion: the bytes are the value.
static bool directAssign(Field* target, Field* source) {
  FieldType* t = target->type;
  FieldType* s = source->type;
  if (t->ftType != s->ftType) return false;
  switch (t->ftType) {
    case T_short: case T_int: case T_Date: case T_float: case T_double: case T_boolean: case T_tinyint:
    case T_bigint:
      std::memmove(target->data, source->data, fieldtypeNames[t->ftType].size);
      return true;
    case T_String: {
      MyString** slot = static_cast<MyString**>(target->data);
      s_ass(slot, load<MyString*>(source->data));
      return true;
    }
    default:
      return false;
  }
}

int stackPop(Field* target) {
  STACK_CHECK(mystack_top != nullptr && mystack_top != g_bottom, "pop of the bottom of the stack");
  FieldType* t = target->type;
  if (t->ftType == T_Struct) {
    FieldType* top = mystack_top->field->type;
    if (!(top->ftType == T_Struct && top->ftDim == t->ftDim && top->ftSize == t->ftSize)) {
      int status = 0;
      for (int32_t i = t->ftDim - 1; i >= 0; i--) {
        Field m{static_cast<char*>(target->data) + t->ftMemberList[i].offset, t->ftMemberList[i].type};
        int r = stackPop(&m);
        if (r != 0 && status == 0) status = r;
      }
      return status;
    }
  }
  Field* source = mystack_pop();
  if (directAssign(target, source)) return 0;
  return field_assign_field(target, source);
}

}  // extern "C"
