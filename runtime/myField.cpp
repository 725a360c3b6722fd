// Variables and type descriptors: in-band NULLs, preparation and release of values,
// the type-name table and the text form of type names with its parser.
//
// A value is reached through a Field {data, type}. Scalars keep their NULL in
// their own bits, so every test here is a look at the storage by type code.
// Storage inside records may sit at any offset the layout chose, so scalars
// are read and written with memcpy.
#include "myField.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "myArray.h"
#include "myAssign.h"
#include "myBlob.h"
#include "myBytes.h"
#include "myConv.h"
#include "myDatetime.h"
#include "myDecimal.h"
#include "myDictionary.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myString.h"

// Reports the text of the failed condition itself; FIELD_CHECK below takes a message of its own
// instead.
#define FIELD_ASSERT(cond) ((cond) ? (void)0 : msgInternalError("myField", __LINE__, "%s", #cond))
#define FIELD_CHECK(cond, text) ((cond) ? (void)0 : msgInternalError("myField", __LINE__, "%s", text))

namespace {

constexpr uint32_t kPtr = sizeof(void*);

// A DATETIME/INTERVAL value is a 16-bit qualifier followed by a dec_t.
constexpr size_t kDtDecOffset = 2;

using qbxbytes::load;
using qbxbytes::store;

// pos and ndgts of a dec_t at p.
bool decIsNull(const void* p) {
  int16_t pos = load<int16_t>(static_cast<const char*>(p) + offsetof(dec_t, pos));
  int16_t ndgts = load<int16_t>(static_cast<const char*>(p) + offsetof(dec_t, ndgts));
  // Two forms count as NULL: the negative pos that decSetNull writes, and pos and ndgts both 0, so
  // zero-filled storage also reads as NULL.
  return pos < 0 || (pos == 0 && ndgts == 0);
}
// Touches pos alone. The digits keep their old bytes, so test for NULL before reading them.
void decSetNull(void* p) { store<int16_t>(static_cast<char*>(p) + offsetof(dec_t, pos), -1); }

// Gives the storage itself as a pointer variable, so that myobj_assign can replace what it holds.
void*& slotPtr(void* data) { return *static_cast<void**>(data); }

}  // namespace

extern "C" {

// Indexed by type code, so the order must match the T_ constants. Size 0 makes fieldtypeByName
// refuse the name; fieldtypeCodeSize overrides it for codes whose storage is a pointer.
const FieldTypeName fieldtypeNames[QBX_TYPE_CODES] = {
    {"STRING", kPtr},  {"UNUSED", 0},     {"CHAR", 1},    {"sChar", 1},        {"DATETIME", 24},
    {"INTERVAL", 24},  {"BYTE", kPtr},    {"VARCHAR", 1}, {"TEXT", kPtr},      {"SMALLINT", 2},
    {"INTEGER", 4},    {"DATE", 4},       {"SMALLFLOAT", 4}, {"FLOAT", 8},     {"DECIMAL", 22},
    {"MONEY", 22},     {"RECORD", 0},     {"ARRAY", 0},   {"ObjectP", 0},      {"ScrFld", 0},
    {"Column", 0},     {"List", 0},       {"FUNCTION", 0}, {"MODULE", 0},      {"ARRAY", 0},
    {"BOOLEAN", 1},    {"TINYINT", 1},    {"BIGINT", 8},  {"DICTIONARY", 0},   {"INTERFACE", 0},
    {"REFERENCE", 0},  {"DATA", 0},
};

#define FT_STATIC(code, size, dim) {code, size, dim, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}
FieldType FT_String = FT_STATIC(T_String, (int32_t)kPtr, 0);
FieldType FT_short = FT_STATIC(T_short, 2, 0);
FieldType FT_int = FT_STATIC(T_int, 4, 0);
FieldType FT_Date = FT_STATIC(T_Date, 4, 0);
FieldType FT_float = FT_STATIC(T_float, 4, 0);
FieldType FT_double = FT_STATIC(T_double, 8, 0);
// For decimals ftDim holds the precision in the high byte and the scale in the low one: 0x10FF is
// precision 16 with scale 255, which means no fixed scale and prints as plain DECIMAL.
FieldType FT_dec_t = FT_STATIC(T_decimal, 22, 0x10FF);
FieldType FT_money = FT_STATIC(T_money, 22, 0x10FF);
// 0x110D reads as length 17, start unit 0, end unit 13, the value fieldtypeByName computes for
// that range: 13 + 4 digits.
FieldType FT_Datetime = FT_STATIC(T_Datetime, 24, 0x110D);
FieldType FT_Interval = FT_STATIC(T_Interval, 24, 0);
FieldType FT_boolean = FT_STATIC(T_boolean, 1, 0);
FieldType FT_tinyint = FT_STATIC(T_tinyint, 1, 0);
FieldType FT_bigint = FT_STATIC(T_bigint, 8, 0);

// The codes listed first keep a pointer in the variable, whatever the table says about them. A
// code outside the table gives 0.
int fieldtypeCodeSize(int code) {
  switch (code) {
    case T_String: case T_Byte: case T_Text: case T_DArray: case T_ObjectP: case T_Function:
    case T_Dictionary: case T_Interface: case T_ScrFld: case T_Reference:
      return (int)kPtr;
    case T_Column:
      return 4;
    default:
      return (code >= 0 && code < QBX_TYPE_CODES) ? (int)fieldtypeNames[code].size : 0;
  }
}

int fieldtypeCodeAlign(int code) {
  switch (code) {
    case T_Char: case T_Varchar: case T_boolean: case T_tinyint: return 1;
    case T_short: case T_decimal: case T_money: case T_Datetime: case T_Interval: return 2;
    case T_int: case T_Date: case T_float: case T_Column: return 4;
    case T_double: case T_bigint: return 8;
    default: return (int)kPtr;  // pointer-holding codes, and records through their weak-reference slot
  }
}

static int bytesPerChar() { return QBX_LOGICAL_CHARS > 0 ? QBX_LOGICAL_CHARS : 1; }

// Bytes needed for a CHAR of this many characters, with one more for the terminating zero: length
// 10 needs 11 bytes at one byte per character and 41 at four. The product is formed in 64 bits so
// that an oversized length gives -1 instead of wrapping.
int fieldtypeCharSize(int length) {
  if (length < 0) return -1;
  int64_t size = (int64_t)length * bytesPerChar() + 1;
  return size > INT32_MAX ? -1 : (int)size;
}

// Inverse of fieldtypeCharSize: size 41 at four bytes per character gives 10. A size of 0 or 1 has
// no room for text and gives 0, which appendTypeName prints without a length; other types give -1.
int fieldtypeCharLength(const FieldType* t) {
  if (!t || (t->ftType != T_Char && t->ftType != T_Varchar)) return -1;
  return t->ftSize > 1 ? (t->ftSize - 1) / bytesPerChar() : 0;
}

// Tells whether field_auto_free has work to do for a type. Functions and references hold pointers
// too but are not owned, so they give 0. An array answers for its element type, through nested
// arrays if need be.
int fieldtype_owns(const FieldType* t) {
  if (!t) return 0;
  switch (t->ftType) {
    case T_String: case T_Byte: case T_Text: case T_DArray: case T_ObjectP: case T_Dictionary:
    case T_Interface: case T_Struct:  // a record may hold a weak reference in its first word
      return 1;
    case T_Array:
      return fieldtype_owns(t->ftElementType);
    default:
      return 0;
  }
}

// Reads the storage by type code and changes nothing. Types without a NULL of their own, such as
// TINYINT, records, arrays and dictionaries, fall to the default and are reported as not NULL.
int field_is_null(Field* f) {
  const void* p = f->data;
  switch (f->type->ftType) {
    case T_String: {
      const MyString* s = static_cast<const MyString*>(load<void*>(p));
      // A string is NULL in two ways, by an empty slot or by a flag on a real string object, so a
      // pointer test alone is not enough.
      return s == nullptr || (s->flags & MYSTR_QBXNULL) != 0;
    }
    case T_Char: case T_Varchar:
      // An empty CHAR or VARCHAR is the same as NULL.
      return *static_cast<const char*>(p) == 0;
    case T_Datetime: case T_Interval:
      return decIsNull(static_cast<const char*>(p) + kDtDecOffset);
    case T_Byte: case T_Text: {
      MyLocator* loc = static_cast<MyLocator*>(load<void*>(p));
      return loc == nullptr || myloc_isNull(loc) != 0;
    }
    case T_short: return load<int16_t>(p) == QBX_NULL_SHORT;
    case T_int: case T_Date: return load<int32_t>(p) == QBX_NULL_INT;
    // Any NaN counts as NULL, not just the bit pattern floatSetNan writes.
    case T_float: return std::isnan(load<float>(p));
    case T_double: return std::isnan(load<double>(p));
    case T_decimal: case T_money: return decIsNull(p);
    case T_boolean: return *static_cast<const uint8_t*>(p) == QBX_NULL_BOOLEAN;
    case T_bigint: return load<int64_t>(p) == QBX_NULL_BIGINT;
    case T_ObjectP: case T_Function:
      return load<void*>(p) == nullptr;
    // An interface slot points to a weak reference, not to the object, so it also reads as NULL
    // when that reference no longer has a target.
    case T_Interface: {
      const MyWeakReference* w = static_cast<const MyWeakReference*>(load<void*>(p));
      return w == nullptr || w->ref.data == nullptr;
    }
    default:
      return 0;
  }
}

// Elements lie inline, one after another, at a stride of the element type's ftSize. A dimension of
// 0 or less visits nothing.
static void elementsDo(Field* f, void (*fn)(Field*)) {
  FieldType* et = f->type->ftElementType;
  for (int32_t i = 0; i < f->type->ftDim; i++) {
    Field e{static_cast<char*>(f->data) + (size_t)i * et->ftSize, et};
    fn(&e);
  }
}

// For a record ftDim is the number of members, and each member sits at its stored offset. A type
// without a member list is passed over.
static void membersDo(Field* f, void (*fn)(Field*)) {
  FieldMember* m = f->type->ftMemberList;
  for (int32_t i = 0; m && i < f->type->ftDim; i++) {
    Field e{static_cast<char*>(f->data) + m[i].offset, m[i].type};
    fn(&e);
  }
}

// Sets a live variable to NULL. The storage must already hold a valid value, since old strings and
// objects are read from it and released; raw memory has to be zeroed and go through
// field_init_zero first.
void field_init_null(Field* f) {
  void* p = f->data;
  FieldType* t = f->type;
  switch (t->ftType) {
    case T_String: {
      MyString* s = static_cast<MyString*>(load<void*>(p));
      s_free(&s);
      // s_free worked on the local copy, so the slot has to be cleared by hand or it would keep
      // the old pointer.
      store<void*>(p, nullptr);
      break;
    }
    // TINYINT has no NULL value, so it becomes a plain 0, which field_is_null reports as not NULL.
    case T_Char: case T_Varchar: case T_tinyint:
      *static_cast<char*>(p) = 0;
      break;
    case T_sChar:
      field_assign_substring(f, nullptr);
      break;
    case T_Datetime: case T_Interval:
      decSetNull(static_cast<char*>(p) + kDtDecOffset);
      break;
    case T_Byte: case T_Text: {
      MyLocator* loc = static_cast<MyLocator*>(load<void*>(p));
      // The locator stays in place and is only marked NULL; an empty slot is left empty and reads
      // as NULL anyway.
      if (loc) myloc_initNull(loc);
      break;
    }
    case T_short: store<int16_t>(p, QBX_NULL_SHORT); break;
    case T_int: case T_Date: store<int32_t>(p, QBX_NULL_INT); break;
    case T_float: floatSetNan(static_cast<float*>(p)); break;
    case T_double: doubleSetNan(static_cast<double*>(p)); break;
    case T_decimal: case T_money: decSetNull(p); break;
    case T_boolean: *static_cast<uint8_t*>(p) = QBX_NULL_BOOLEAN; break;
    case T_bigint: store<int64_t>(p, QBX_NULL_BIGINT); break;
    case T_Struct: membersDo(f, field_init_null); break;
    case T_DArray: {
      QbxArray* a = static_cast<QbxArray*>(load<void*>(p));
      FIELD_CHECK(a != nullptr, "P_ARRAY(f) != NULL");
      // Elements are set NULL but kept, so a refill reuses their storage.
      for (int32_t i = 0; i < a->length; i++) {
        // A slot within the length may have no element storage yet; debugInto prints such a slot
        // as NULL.
        if (!a->slots[i]) continue;
        Field e{a->slots[i], a->elementType};
        field_init_null(&e);
      }
      // Must follow the loop, which uses the old length as its bound.
      a->length = 0;
      break;
    }
    case T_ObjectP: case T_Interface: {
      void* o = load<void*>(p);
      // The slot is emptied before the release, so code that runs as a result of it cannot reach
      // the object through this variable.
      store<void*>(p, nullptr);
      myobj_release(o);
      break;
    }
    case T_Array: elementsDo(f, field_init_null); break;
    case T_Dictionary: {
      Dictionary* d = static_cast<Dictionary*>(load<void*>(p));
      FIELD_CHECK(d != nullptr, "P_DICTIONARY(f) != NULL");
      // The dictionary object stays in the variable and is merely emptied, which is why a missing
      // one is an error here.
      Dictionary_clear(d);
      break;
    }
    default:
      if (t->ftSize > 0) {
        // Only a variable or a cell of its own has storage; code writing into
        // another value (a list marker) is not what the compiler writes.
        FIELD_CHECK(p != nullptr, "value without storage");
        std::memset(p, 0, (size_t)t->ftSize);
      }
      break;
  }
}

// Prepares storage that is already zero-filled. Types for which zero bytes will do are left alone,
// so an INTEGER starts as 0 while DECIMAL and DATETIME start as NULL. The result is 0 if nothing
// was done, 1 if the storage was set up in place and 3 if an array or dictionary object was
// created.
int field_init_zero(Field* f) {
  void* p = f->data;
  FieldType* t = f->type;
  switch (t->ftType) {
    case T_Datetime: case T_Interval:
      // The qualifier travels with the value in its first 16 bits, so it is written even though
      // the value is NULL.
      store<uint16_t>(p, (uint16_t)t->ftDim);
      decSetNull(static_cast<char*>(p) + kDtDecOffset);
      return 1;
    case T_decimal: case T_money:
      decSetNull(p);
      return 1;
    case T_Struct: {
      // The first word of a record is its weak-reference slot. A non-zero word means the storage
      // was not zeroed or is already in use.
      FIELD_CHECK(load<void*>(p) == nullptr, "p->_weakref == NULL");
      FieldMember* m = t->ftMemberList;
      for (int32_t i = 0; m && i < t->ftDim; i++) {
        Field e{static_cast<char*>(p) + m[i].offset, m[i].type};
        field_init_zero(&e);
      }
      return 1;
    }
    case T_DArray: {
      // Dynamic arrays carry no dimension of their own; further dimensions are nested as element
      // types.
      FIELD_CHECK(t->ftDim == 0, "type->ftDim == 0");
      QbxArray* a = QbxArray_create(t->ftElementType);
      myobj_assign(&slotPtr(p), a);
      return 3;
    }
    case T_Dictionary: {
      Dictionary* d = Dictionary_create(t);
      myobj_assign(&slotPtr(p), d);
      return 3;
    }
    case T_Array: {
      if (t->ftDim <= 0) return 0;
      FieldType* et = t->ftElementType;
      Field e{p, et};
      int r = field_init_zero(&e);
      // The elements share one type, so the first result speaks for the rest: an ARRAY[1000] OF
      // INTEGER stops after one call, while one of DECIMAL prepares the other 999 too.
      if (r != 0) {
        for (int32_t i = 1; i < t->ftDim; i++) {
          Field ei{static_cast<char*>(p) + (size_t)i * et->ftSize, et};
          field_init_zero(&ei);
        }
      }
      return r;
    }
    default:
      return 0;
  }
}

// Gives up what a variable owns when its life ends. Slots are cleared as they are released, so a
// second call does not release the same object again. Scalars keep their bits.
void field_auto_free(Field* f) {
  void* p = f->data;
  switch (f->type->ftType) {
    case T_String: {
      MyString* s = static_cast<MyString*>(load<void*>(p));
      s_free(&s);
      store<void*>(p, nullptr);
      break;
    }
    case T_Byte: case T_Text: case T_DArray: case T_ObjectP: case T_Interface: case T_Dictionary: {
      void* o = load<void*>(p);
      store<void*>(p, nullptr);
      myobj_release(o);
      break;
    }
    case T_Struct: {
      membersDo(f, field_auto_free);
      // Once the members are released, the record's own weak reference is detached from the first
      // word and cleared, so the storage no longer leads to it.
      MyWeakReference* w = static_cast<MyWeakReference*>(load<void*>(p));
      if (w) {
        store<void*>(p, nullptr);
        myweakref_clear(w);
      }
      break;
    }
    case T_Array:
      // Asking the type first spares a walk over large arrays of plain scalars.
      if (fieldtype_owns(f->type->ftElementType)) elementsDo(f, field_auto_free);
      break;
    default:
      break;
  }
}

// Setting every bit gives a NaN, since the exponent is all ones and the fraction is not zero. This
// is the NULL that field_is_null finds with isnan.
void floatSetNan(float* f) { std::memset(f, 0xFF, sizeof *f); }
void doubleSetNan(double* d) { std::memset(d, 0xFF, sizeof *d); }
// Only the infinities lie beyond the largest finite float. Comparisons with NaN are false, so a
// NULL is not taken for infinite.
int myisinff(float f) { return f > 3.40282347e+38F || f < -3.40282347e+38F; }
int myisinfd(double d) { return d > 1.7976931348623157e308 || d < -1.7976931348623157e308; }

}  // extern "C"

// ---- Type names ------------------------------------------------------------

namespace {

std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* format, ...) {
  // Longer results are cut to 159 characters. Names of unknown length are therefore appended to
  // the string directly and not formatted here.
  char buf[160];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

// Turns an internal class name into dotted form, for example java/lang/String; into
// java.lang.String.
std::string javaClassName(std::string s) {
  if (s.find_first_of("/$") != std::string::npos) {
    for (char& c : s)
      if (c == '/' || c == '$') c = '.';
    if (!s.empty() && s.back() == ';') s.pop_back();
  }
  return s;
}

// Java array signature "[[I" -> "ARRAY [][] OF INTEGER"; kept within 80 bytes.
std::string javaArrayName(const char* sig) {
  std::string out = "ARRAY ";
  const char* q = sig;
  while (*q == '[') {
    out += "[]";
    q++;
  }
  out += " OF ";
  switch (*q) {
    case 'B': out += "TINYINT"; break;
    case 'C': out += "CHAR"; break;
    // FLOAT is the 8-byte type in fieldtypeNames and so stands for a Java double; the 4-byte Java
    // float is SMALLFLOAT.
    case 'D': out += "FLOAT"; break;
    case 'F': out += "SMALLFLOAT"; break;
    case 'I': out += "INTEGER"; break;
    case 'J': out += "BIGINT"; break;
    case 'S': out += "SMALLINT"; break;
    case 'V': out += "void"; break;
    case 'Z': out += "BOOLEAN"; break;
    case 'L': out += javaClassName(q + 1); break;
    default: out += q; break;
  }
  if (out.size() > 79) out.resize(79);
  return out;
}

// The mask keeps the index within the 16 unit names.
const char* unitName(int u) { return dtUnitNames[u & 0xF]; }

// Builds the text by recursion through element types. x selects the declared name of a record or
// interface in place of the bare keyword, and is passed down to the elements.
void appendTypeName(std::string& out, FieldType* t, bool x) {
  if (!t) {
    out += "** unknown **";
    return;
  }
  uint32_t code = t->ftType;
  switch (code) {
    case T_Char: case T_Varchar: {
      int n = fieldtypeCharLength(t);
      out += n == 0 ? std::string(fieldtypeNames[code].name) : fmt("%s(%d)", fieldtypeNames[code].name, n);
      return;
    }
    case T_sChar:
      out += fmt("%s(%d)", "sChar", t->ftSize);
      return;
    case T_Datetime: case T_Interval: {
      // The qualifier holds the digit count in its high byte, then the start unit and the end unit
      // in four bits each.
      int q = t->ftDim, s = (q >> 4) & 0xF, e = q & 0xF, len = (q >> 8) & 0xFF;
      std::string start = s > 10 ? "FRACTION" : unitName(s);
      if (code == T_Interval && s <= 10) {
        // Recovers the digits of the leading unit from the total length. For 0xB4A, start 4, end
        // 10 and length 11 give 4 + 11 - 10 = 5, so (5) is printed. The usual widths, 2 or 4 for
        // unit 0, are left out.
        int p = s + len - e;
        if (!(p == 2 || (p == 4 && s == 0))) start = fmt("%s(%d)", unitName(s), p);
      }
      out += fmt("%s %s TO %s", code == T_Datetime ? "DATETIME" : "INTERVAL", start.c_str(), unitName(e));
      return;
    }
    case T_decimal: {
      // An unset dimension is treated as precision 16, scale 2. Otherwise 0x0A02 prints as
      // DECIMAL(10,2) and 0x05FF, with no fixed scale, as DECIMAL(5).
      int dim = t->ftDim ? t->ftDim : 0x1002;
      int p = (dim >> 8) & 0xFF, s = dim & 0xFF;
      if (s == 255)
        out += p == 16 ? std::string("DECIMAL") : fmt("DECIMAL(%d)", p);
      else
        out += fmt("DECIMAL(%d,%d)", p, s);
      return;
    }
    case T_money: {
      int p = (t->ftDim >> 8) & 0xFF, s = t->ftDim & 0xFF;
      if (t->ftDim == 0 || (s == 2 && p == 16))
        out += "MONEY";
      else if (s == 2)
        out += fmt("MONEY(%d)", p);
      else
        out += fmt("MONEY(%d,%d)", p, s);
      return;
    }
    case T_Struct:
      if (x && t->name) {
        if (std::strncmp(t->name, "like:", 5) == 0) {
          // The name after the prefix must contain a dot, and the first one becomes a colon:
          // like:stores.items prints as RECORD LIKE stores:items.*
          std::string tab = t->name + 5;
          size_t dot = tab.find('.');
          FIELD_ASSERT(dot != std::string::npos);
          tab[dot] = ':';
          out += "RECORD LIKE " + tab + ".*";
        } else {
          out += t->name;
        }
      } else {
        out += "RECORD";
      }
      return;
    case T_DArray: {
      FieldType* e = t->ftElementType;
      if (e && e->ftType == T_DArray) {
        // Counts the nested levels into one number. With one dynamic array inside another, the
        // loop runs once and d ends at 2; e is then the innermost element type.
        int d = 1;
        while (e && e->ftType == T_DArray) {
          d++;
          e = e->ftElementType;
        }
        out += fmt("DYNAMIC ARRAY WITH DIMENSION %d OF ", d);
      } else {
        out += "DYNAMIC ARRAY OF ";
      }
      appendTypeName(out, e, x);
      return;
    }
    case T_Array: {
      out += fmt("ARRAY[%d", t->ftDim);
      FieldType* e = t->ftElementType;
      // Nested dimensions are joined in one bracket, as in ARRAY[3,4]. A dynamic level has ftDim 0
      // and shows as 0.
      while (e && (e->ftType == T_Array || e->ftType == T_DArray)) {
        out += fmt(",%d", e->ftDim);
        e = e->ftElementType;
      }
      out += "] OF ";
      appendTypeName(out, e, x);
      return;
    }
    case T_ObjectP: {
      const char* cn = t->ftClass ? t->ftClass->name : nullptr;
      if (!cn) {
        out += "ObjectP";
      } else if (cn[0] == '[') {
        out += javaArrayName(cn);
      } else {
        std::string n = javaClassName(cn);
        // The 79-character limit applies to names that were rewritten; a name that needed no
        // change is kept whole.
        if (n.size() > 79 && n != cn) n.resize(79);
        out += n;
      }
      return;
    }
    case T_Function: {
      out += "FUNCTION";
      // For a function type ftX points to a char pointer that holds the signature text, hence the
      // double indirection.
      const char* sig = t->ftX ? *static_cast<const char* const*>(t->ftX) : nullptr;
      if (sig) out += sig;
      return;
    }
    case T_Dictionary:
      out += "DICTIONARY OF ";
      appendTypeName(out, t->ftElementType, x);
      return;
    case T_Reference:
      out += "*";
      appendTypeName(out, t->ftElementType, x);
      return;
    case T_Interface:
      out += (x && t->name) ? t->name : "INTERFACE";
      return;
    default:
      // code is unsigned, so this one comparison also catches negative values.
      out += code < QBX_TYPE_CODES ? fieldtypeNames[code].name : "** unknown **";
      return;
  }
}

// The library's type-name buffer: starts at 80 bytes, grows, lives until exit.
char* g_nameBuf = nullptr;
size_t g_nameCap = 0;

// Every type name is returned in this one buffer. The next call overwrites it and may move it, so
// a caller that needs two names at once must copy the first.
const char* intoNameBuffer(const std::string& s) {
  if (g_nameCap < s.size() + 1) {
    // Doubles from 80 until the text and its zero fit: a 100-character name needs 101 bytes and
    // gets 160.
    size_t cap = g_nameCap ? g_nameCap : 80;
    while (cap < s.size() + 1) cap *= 2;
    g_nameBuf = static_cast<char*>(myRealloc(g_nameBuf, cap));
    g_nameCap = cap;
  }
  std::memcpy(g_nameBuf, s.c_str(), s.size() + 1);
  return g_nameBuf;
}

// Holds the result of fieldtypeByName, so each successful call overwrites the descriptor returned
// before.
FieldType g_parsed;

// Returns the position of the name in the unit table, which is the unit code used in qualifiers,
// or -1. Empty entries are gaps in the numbering and are skipped.
int unitByName(const char* w) {
  for (int u = 0; u < 16; u++)
    if (dtUnitNames[u][0] && std::strcmp(dtUnitNames[u], w) == 0) return u;
  return -1;
}

}  // namespace

extern "C" {

const char* fieldtypeName(FieldType* t) {
  std::string s;
  appendTypeName(s, t, false);
  return intoNameBuffer(s);
}

const char* fieldtypeNameX(FieldType* t) {
  std::string s;
  appendTypeName(s, t, true);
  return intoNameBuffer(s);
}

// Objects are reported as "object" whatever their class. A missing type goes on to fieldtypeName,
// which gives the unknown marker.
const char* field_type_name(Field* f) {
  if (f->type && f->type->ftType == T_ObjectP) return "object";
  return fieldtypeName(f->type);
}

// Parses a simple type name such as CHAR(10) into the shared g_parsed, or returns null for an
// unknown name. Details that cannot be read fall back to defaults instead of failing.
FieldType* fieldtypeByName(const char* name) {
  if (!name) return nullptr;
  char word[21];
  int used = 0;
  if (std::sscanf(name, "%20[A-Z]%n", word, &used) != 1) return nullptr;
  const char* rest = name + used;
  while (*rest == ' ') rest++;
  int code = -1;
  for (int i = 0; i < QBX_TYPE_CODES; i++)
    if (std::strcmp(fieldtypeNames[i].name, word) == 0) {
      code = i;
      break;
    }
  // Refuses types whose size is not known from the name alone, such as RECORD or ARRAY.
  if (code < 0 || fieldtypeNames[code].size == 0 || code == T_sChar) return nullptr;
  std::memset(&g_parsed, 0, sizeof g_parsed);
  g_parsed.ftType = (uint32_t)code;
  g_parsed.ftSize = (int32_t)fieldtypeNames[code].size;
  char a[21], b[21];
  switch (code) {
    case T_Char: case T_Varchar: {
      int n;
      // CHAR without a length means one character.
      if (std::sscanf(rest, "(%d)", &n) != 1) n = 1;
      g_parsed.ftSize = n * (QBX_LOGICAL_CHARS > 0 ? QBX_LOGICAL_CHARS : 1) + 1;
      break;
    }
    case T_Datetime: {
      int s = -1, e = -1;
      if (std::sscanf(rest, "%20s TO %20s", a, b) == 2) {
        s = unitByName(a);
        e = unitByName(b);
      }
      // Unit 0 takes 4 digits and the others 2, with codes two apart for two digits. Start 0 to
      // end 4 gives length 8, or 0x804; start 6 to end 10 gives 10 - 6 + 2 = 6, or 0x66A. An
      // unknown unit selects the default 0xE0A.
      if (s < 0 || e < 0)
        g_parsed.ftDim = 0xE0A;
      else if (s == 0)
        g_parsed.ftDim = e | (e + 4) << 8;
      else
        g_parsed.ftDim = e | s << 4 | (e - s + 2) << 8;
      break;
    }
    case T_Interval: {
      int s = -1, e = -1, p = 0;
      // The first pattern fails at an opening parenthesis, so a start unit with an explicit digit
      // count is left to the second. Without a count, p depends on the start unit.
      if (std::sscanf(rest, "%20[A-Z] TO %20s", a, b) == 2) {
        s = unitByName(a);
        e = unitByName(b);
        p = s == 0 ? 4 : s == 13 ? 3 : 2;
      } else if (std::sscanf(rest, "%20[A-Z](%d) TO %20s", a, &p, b) == 3) {
        s = unitByName(a);
        e = unitByName(b);
      }
      g_parsed.ftDim = (s < 0 || e < 0) ? 0xB4A : (e | s << 4 | (p + e - s) << 8);
      break;
    }
    case T_decimal: case T_money: {
      int p, sc;
      // The pair has to be tried first: sscanf would also return 1 for "(10,2)" against "(%d)",
      // because the unmatched parenthesis does not lower the count, and the scale would be lost.
      // Here (10,2) becomes 0x0A02.
      if (std::sscanf(rest, "(%d,%d)", &p, &sc) == 2)
        g_parsed.ftDim = p << 8 | sc;
      else if (std::sscanf(rest, "(%d)", &p) == 1)
        g_parsed.ftDim = p << 8 | (code == T_decimal ? 255 : 2);
      else
        g_parsed.ftDim = code == T_decimal ? 0x10FF : 0x1002;
      break;
    }
    default:
      break;
  }
  return &g_parsed;
}

// ---- Debug dump ------------------------------------------------------------

static void debugInto(std::string& out, Field* f) {
  // Records and arrays are printed by recursion and return before the NULL test, which has no
  // answer for them.
  FieldType* t = f->type;
  switch (t->ftType) {
    case T_Struct: {
      out += '{';
      FieldMember* m = t->ftMemberList;
      for (int32_t i = 0; m && i < t->ftDim; i++) {
        if (i) out += ',';
        Field e{static_cast<char*>(f->data) + m[i].offset, m[i].type};
        debugInto(out, &e);
      }
      out += '}';
      return;
    }
    case T_Array: {
      out += '{';
      FieldType* et = t->ftElementType;
      for (int32_t i = 0; i < t->ftDim; i++) {
        if (i) out += ',';
        Field e{static_cast<char*>(f->data) + (size_t)i * et->ftSize, et};
        debugInto(out, &e);
      }
      out += '}';
      return;
    }
    case T_DArray: {
      out += '{';
      QbxArray* a = static_cast<QbxArray*>(load<void*>(f->data));
      for (int32_t i = 0; a && i < a->length; i++) {
        if (i) out += ',';
        if (!a->slots[i]) {
          out += "NULL";
          continue;
        }
        Field e{a->slots[i], a->elementType};
        debugInto(out, &e);
      }
      out += '}';
      return;
    }
    default:
      break;
  }
  if (field_is_null(f)) {
    out += "NULL";
    return;
  }
  if (t->ftType == T_ObjectP) {
    MyObject* o = static_cast<MyObject*>(load<void*>(f->data));
    // Objects show class and address only, so no conversion is run on them.
    out += fmt("<%s:%p>", o->myClass ? o->myClass->name : "?", static_cast<void*>(o));
    return;
  }
  char buf[160];
  // Trailing spaces are then dropped, so the dump does not show whether a value was padded.
  std::string text = field_to_a(f, buf, sizeof buf);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // Numbers and booleans are printed bare. Other values are quoted with inner quotes and
  // backslashes escaped, so the string NULL can be told from a real NULL.
  switch (t->ftType) {
    case T_short: case T_int: case T_float: case T_double: case T_decimal: case T_money:
    case T_boolean: case T_tinyint: case T_bigint:
      out += text;
      return;
    default:
      out += '"';
      for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
      }
      out += '"';
      return;
  }
}

// Collects the whole text first and writes it to stderr in one call, without a newline.
void field_debug(Field* f) {
  std::string s;
  debugInto(s, f);
  std::fputs(s.c_str(), stderr);
}

}  // extern "C"
