// Concatenation buffer: turns a list of values into one line of text for the display statements.
//
// A growing buffer starts in its inline area and doubles on demand, so it never cuts a value; a
// fixed buffer holds at most the caller's size in characters and silently drops what does not
// fit. Each value is written by its type at the end of the text, numbers through the entry of
// the buffer's profile for their kind.
#include "myConcat.h"

#include <cstring>
#include <string>

#include "myBytes.h"
#include "myConv.h"
#include "myDate.h"
#include "myDatetime.h"
#include "myDatetimeText.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myStrUtil.h"
#include "myString.h"


// Entries: DECIMAL/MONEY, SMALLFLOAT, FLOAT, TINYINT, SMALLINT/BOOLEAN, INTEGER, BIGINT.
const AscFormat concatProfile1[7] = {{'g', 0, 0, 0},  {'g', 0, 0, 0},  {'g', 0, 0, 0}, {'d', 4, 0, 0},
                                     {'d', 6, 0, 0},  {'d', 11, 0, 0}, {'d', 20, 0, 0}};
const AscFormat concatProfile2[7] = {{'g', 0, 0, 1},  {'g', 0, 0, 1},  {'g', 0, 0, 1}, {'d', 4, 0, 1},
                                     {'d', 6, 0, 1},  {'d', 11, 0, 1}, {'d', 20, 0, 1}};
const AscFormat concatProfileDefault[7] = {{'g', 0, 0, 1},  {'g', 0, 0, 1},  {'g', 0, 0, 1}, {'d', 4, 0, 1},
                                           {'d', 6, 0, 1},  {'d', 11, 0, 1}, {'d', 20, 0, 1}};

namespace {

using qbxbytes::load;

int logical() { return QBX_LOGICAL_CHARS > 0 ? QBX_LOGICAL_CHARS : 1; }

// Makes room for a value of display width w; returns the bytes free, NUL included.
int makeRoom(ConcatBuffer* b, int w) {
  int q = logical();
  if (b->flags & CONCAT_GROWS) {
    int64_t need = (int64_t)b->length + (int64_t)w * q + 1;
    if ((int64_t)w * q >= b->capacity - b->length) {
      int64_t cap = b->capacity;
      while (cap < need) cap *= 2;
      char* block = static_cast<char*>(myMalloc((size_t)cap));
      std::memcpy(block, b->text, (size_t)b->length + 1);
      if (b->text != b->inlineArea) myFree(b->text);
      b->text = block;
      b->capacity = (int32_t)cap;
    }
    return b->capacity - b->length;
  }
  if (q > 1) return b->capacity - q * b->characters;
  return b->capacity - b->length;
}

// Index of the profile entry for a numeric type code, -1 for other codes.
int entryOf(uint32_t c) {
  switch (c) {
    case T_decimal: case T_money: return 0;
    case T_float: return 1;
    case T_double: return 2;
    case T_tinyint: return 3;
    case T_short: case T_boolean: return 4;
    case T_int: return 5;
    case T_bigint: return 6;
    default: return -1;
  }
}

// Writes the number into out (m + 1 bytes); the converter's text counts even on -1207.
void writeNumber(Field* f, const AscFormat* e, char* out, int size) {
  if (field_is_null(f)) {
    int n = e->rightJustify ? e->width : 0;
    if (n > size - 1) n = size - 1;
    std::memset(out, ' ', (size_t)n);
    out[n] = 0;
    return;
  }
  AscFormat fmt = *e;
  const void* p = f->data;
  switch (f->type->ftType) {
    case T_decimal: { dec_t d = load<dec_t>(p); decimalToAsc(out, size, &d, f->type->ftDim, &fmt); break; }
    case T_money: { dec_t d = load<dec_t>(p); moneyToAsc(out, size, &d, f->type->ftDim, &fmt); break; }
    case T_float: floatToAsc(out, size, load<float>(p), &fmt); break;
    case T_double: doubleToAsc(out, size, load<double>(p), &fmt); break;
    case T_tinyint: tinyintToAsc(out, size, load<signed char>(p), &fmt); break;
    case T_short: shortToAsc(out, size, load<short>(p), &fmt); break;
    case T_boolean: booleanToAsc(out, size, load<unsigned char>(p), &fmt); break;
    case T_int: intToAsc(out, size, load<int>(p), &fmt); break;
    case T_bigint: {
      int64_t v = load<int64_t>(p);
      bigintToAsc(out, size, (uint32_t)(uint64_t)v, (int32_t)(v >> 32), &fmt);
      break;
    }
    default: break;
  }
}

void copyText(const char* text, char* out, int m) { mystrCopyToVarChar(out, m, text ? text : ""); }

}  // namespace

ConcatBuffer* initConcatBuffer(ConcatBuffer* b, int profile, int size) {
  b->profile = profile == 1 ? concatProfile1 : profile == 2 ? concatProfile2 : concatProfileDefault;
  b->length = 0;
  b->characters = 0;
  if (size <= 0) {
    b->flags = CONCAT_GROWS;
    b->capacity = CONCAT_INLINE;
    b->text = b->inlineArea;
  } else {
    b->flags = 0;
    int64_t cap = (int64_t)size * logical() + 1;
    b->capacity = (int32_t)cap;
    b->text = cap <= CONCAT_INLINE ? b->inlineArea : static_cast<char*>(myMalloc((size_t)cap));
  }
  b->text[0] = 0;
  return b;
}

void deleteConcatBuffer(ConcatBuffer* b) {
  if (b->text && b->text != b->inlineArea) myFree(b->text);
  b->text = nullptr;
}

void appendFieldToConcatBuffer(ConcatBuffer* b, Field* f) {
  uint32_t c = f->type->ftType;
  if (c == T_sChar) msgInternalError("myConcat", __LINE__, "%s", "substring reference in a value list");
  int w = field_format_len(f);
  if (w < 0) w = 0;
  int free = makeRoom(b, w);
  if (free <= 1) return;  // a fixed buffer that is full drops the value
  int m = (free - 1) / logical();
  char* out = b->text + b->length;
  out[0] = 0;
  switch (c) {
    case T_String: {
      MyString* s = load<MyString*>(f->data);
      if (s) copyText(s->chars, out, m);
      break;
    }
    case T_Varchar: copyText(static_cast<const char*>(f->data), out, m); break;
    case T_Char: mystrCopyToFixChar(out, w < m ? w : m, static_cast<const char*>(f->data)); break;
    case T_Datetime: {
      if (field_is_null(f)) break;
      datetime_value v = load<datetime_value>(f->data);
      datetimeToAsc(&v, out, m + 1);
      break;
    }
    case T_Interval: {
      if (field_is_null(f)) {
        out[0] = ' ';
        out[1] = 0;
        break;
      }
      datetime_value v = load<datetime_value>(f->data);
      intervalToAsc(&v, out, m + 1);
      break;
    }
    case T_Text: case T_ObjectP: {
      MyString* s = field_to_string(f);
      if (s && !(s->flags & MYSTR_QBXNULL)) copyText(s->chars, out, m);
      break;
    }
    case T_Date: {
      if (field_is_null(f)) break;
      dateToString(out, m + 1, load<int32_t>(f->data));
      break;
    }
    case T_Column: {
      int col = load<int32_t>(f->data);
      const char* nl = std::strrchr(b->text, '\n');
      int width = mymbs_width(nl ? nl + 1 : b->text);
      int pad = col - 1 - width;
      if (pad > m) pad = m;
      if (pad > 0) {
        std::memset(out, ' ', (size_t)pad);
        out[pad] = 0;
      }
      break;
    }
    default: {
      int e = entryOf(c);
      if (e >= 0) writeNumber(f, &b->profile[e], out, m + 1);
      break;  // BYTE, RECORD, arrays and other objects write nothing
    }
  }
  int written = (int)strnlen(out, (size_t)(b->capacity - b->length - 1));
  b->length += written;
  b->text[b->length] = 0;
  if (logical() > 1) b->characters += mystrCharLen(out);
}
