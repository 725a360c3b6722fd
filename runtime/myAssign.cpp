// Assignment between variables: the one assignment routine with a rule per target type, the
// assignment through a substring reference, of a parsed text, of defaults and of machine values.
//
// Every rule converts with the conversions family and returns its status (0 or a negative error
// number); the pairs that no conversion joins are the fatal error -1260. A NULL source makes
// the target NULL whatever the two types, except that BYTE and TEXT go on so the NULL indicator
// travels with the locator.
#include "myAssign.h"
#include "myJava.h"

#include <cmath>
#include <cstring>
#include <string>

#include "myArray.h"
#include "myBlob.h"
#include "myBytes.h"
#include "myConv.h"
#include "myDate.h"
#include "myDatetime.h"
#include "myDecimal.h"
#include "myDatetimeClock.h"
#include "myDatetimeText.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myNumConv.h"
#include "myStrUtil.h"
#include "myString.h"


namespace {

using qbxbytes::load;
using qbxbytes::store;

// Fatal -1260: through the virtual machine (which may go on under the debugger), else ended here.
int fatalMismatch() {
  if (vm_exception)
    vm_exception(32, -1260);
  else
    msgError(-1260);
  // Reached when the handler above comes back, so a caller can write return fatalMismatch() and
  // pass the mismatch on like an ordinary status.
  return -1260;
}

uint32_t code(const Field* f) { return f->type->ftType; }

// Two types belong together when this gives the same pointer for both. The link is followed one
// step, not to the end of a chain.
FieldType* family(FieldType* t) { return t->compatipleWith ? t->compatipleWith : t; }

// A DATETIME or INTERVAL target: the qualifier word comes from the type, then the conversion.
int assignDt(Field* target, Field* source, bool interval) {
  // The whole structure is cleared first because all its bytes are copied into the target below,
  // also when the conversion fails. The qualifier has to be in place before the call, as the
  // conversion receives it through v.
  datetime_value v;
  std::memset(&v, 0, sizeof v);
  v.qualifier = (uint16_t)target->type->ftDim;
  int st = interval ? field_to_interval(source, &v) : field_to_datetime(source, &v);
  std::memcpy(target->data, &v, sizeof v);
  return st;
}

int assignDecimal(Field* target, Field* source, bool money) {
  dec_t d;
  int st = money ? field_to_money(source, &d) : field_to_decimal(source, &d);
  // The declared dimension is applied only to a value that converted well. Its own status then
  // replaces the 0, so a number that converts but does not pass this step still reports an error.
  if (st == 0) st = decPostAssign(&d, target->type->ftDim);
  std::memcpy(target->data, &d, sizeof d);
  return st;
}

// The result is a view into the record's storage, not a copy, so writing through it changes the
// record. The index is not checked: i must be below the record's ftDim.
Field memberOf(Field* rec, int i) {
  FieldMember* m = rec->type->ftMemberList;
  return Field{static_cast<char*>(rec->data) + m[i].offset, m[i].type};
}

// Members walked in step; a non-record source is a record of one member, itself.
int assignRecord(Field* target, Field* source) {
  // An object variable is turned away here, before the rule below would take it for a record of
  // one member.
  if (code(source) == T_ObjectP) return fatalMismatch();
  int nt = target->type->ftDim;
  bool srcRec = code(source) == T_Struct;
  int ns = srcRec ? source->type->ftDim : 1;
  // Only the members both sides have are assigned. With 3 target members and 2 source members the
  // first two are assigned, the third keeps its value and the result is -1260.
  int n = nt < ns ? nt : ns;
  for (int i = 0; i < n; i++) {
    Field t = memberOf(target, i);
    // A plain source gives ns = 1, so the loop runs at most once and the value can reach the first
    // member only.
    Field s = srcRec ? memberOf(source, i) : *source;
    field_assign_field(&t, &s);  // member statuses are not reported
  }
  return nt == ns ? 0 : -1260;
}

// Copies element by element, so the two arrays may have different element types and lengths and
// share nothing afterwards, apart from objects that the elements themselves refer to.
int assignStaticArray(Field* target, Field* source) {
  FieldType* et = target->type->ftElementType;
  int nt = target->type->ftDim;
  int ns;
  if (code(source) == T_Array)
    ns = source->type->ftDim;
  else if (code(source) == T_DArray)
    ns = load<QbxArray*>(source->data) ? load<QbxArray*>(source->data)->length : 0;
  else
    return -1260;  // no other value can be read as an array
  // The target length rules. With 5 target elements and 3 in the source, elements 0 to 2 are
  // assigned and elements 3 and 4 become NULL; a longer source is cut.
  for (int i = 0; i < nt; i++) {
    Field t{static_cast<char*>(target->data) + (size_t)i * et->ftSize, et};
    if (i >= ns) {
      field_init_null(&t);
      continue;
    }
    if (code(source) == T_Array) {
      FieldType* st = source->type->ftElementType;
      Field s{static_cast<char*>(source->data) + (size_t)i * st->ftSize, st};
      field_assign_field(&t, &s);
    } else {
      // The pointer cannot be null here: a null array gave ns = 0, and the check above has already
      // dealt with every index.
      QbxArray* a = load<QbxArray*>(source->data);
      // A null slot is an element without storage, so there is nothing to convert and the target
      // element becomes NULL.
      if (!a->slots[i]) {
        field_init_null(&t);
      } else {
        Field s{a->slots[i], a->elementType};
        field_assign_field(&t, &s);
      }
    }
  }
  // The statuses of the single elements are not passed on; a failed element leaves the result at
  // 0.
  return 0;
}

// Two different meanings: a static source is copied into the array object the target already has,
// so other variables sharing that object see the new elements. A dynamic source is not copied;
// both variables then refer to one array.
int assignDynamicArray(Field* target, Field* source) {
  if (code(source) == T_Array) {
    QbxArray* a = load<QbxArray*>(target->data);
    if (!a) msgInternalError("myField", __LINE__, "%s", "dst != NULL && src != NULL");
    int n = source->type->ftDim;
    qbxArray_setLength(target, n);
    FieldType* st = source->type->ftElementType;
    for (int i = 0; i < n; i++) {
      Field t{nullptr, nullptr};
      qbxArray_getElement(target, i, &t);
      Field s{static_cast<char*>(source->data) + (size_t)i * st->ftSize, st};
      field_assign_field(&t, &s);
    }
    return 0;
  }
  // The array object itself is shared without converting its elements, so the two types must
  // belong to the same family.
  if (family(source->type) != family(target->type)) return fatalMismatch();
  void* slot = nullptr;
  // The local slot starts out null, so no earlier object is involved in this call. The target's
  // old array is released last, after the new pointer is stored, which keeps an array assigned to
  // itself alive.
  myobj_assign(&slot, load<void*>(source->data));
  void* old = load<void*>(target->data);
  store<void*>(target->data, slot);
  myobj_release(old);
  return 0;
}

void shareObject(Field* target, void* object) {
  // Retaining comes before releasing. If the target already holds this object with a count of 1,
  // the count goes 1, 2, 1; the other order would reach 0 and free the object about to be stored.
  if (object) myobj_retain(object);
  void* old = load<void*>(target->data);
  store<void*>(target->data, object);
  myobj_release(old);
}

// A STRING of ASCII text into a CHAR in character semantics with UTF-8
// known: the bytes field_to_asc_x and mystrExpandLen leave, written the
// same way (one byte a character): the text cut to the storage, then to
// the declared characters when the character count may exceed them, then
// blanks up to them. False (nothing written) in every other case.
bool asciiStringIntoChar(char* to, int size, const MyString* s) {
  if (size < 2 || QBX_LOGICAL_CHARS < 2 || !mymb_ismb || mymb_cmax <= 0 || !mystr_isAscii(s)) return false;
  const int lc = QBX_LOGICAL_CHARS;
  // The last byte of the storage is the terminator, and each declared character has lc bytes
  // reserved. A size of 41 with lc = 4 means 10 declared characters.
  const int declared = (size - 1) / lc;
  const int n = s->len < size - 1 ? s->len : size - 1;
  std::memcpy(to, s->chars, static_cast<size_t>(n));
  to[n] = '\0';
  int t = n;
  // With size 41 and lc 4, a text of 12 gives 48 >= 41 and 12 >= 10, so it is cut to 10. A text of
  // 10 gives 40, which is below 41, and stays as it is. The product is taken in 64 bits so that a
  // very long string cannot overflow it.
  if (static_cast<int64_t>(lc) * s->len >= size && n >= declared) {
    to[declared] = '\0';
    t = declared;
  }
  // A shorter text is filled up: 3 letters in a CHAR of 10 get 7 blanks, and the terminator moves
  // to position 10.
  if (t < declared) {
    std::memset(to + t, ' ', static_cast<size_t>(declared - t));
    to[declared] = '\0';
  }
  return true;
}

// NULL into the target. A BYTE or TEXT whose file cannot be emptied keeps
// its value and the assignment fails (-1358), as one of a value does.
int assignNull(Field* target) {
  if (code(target) == T_Byte || code(target) == T_Text) {
    // Passing a null text empties the value through the existing locator and reports its status.
    // Without a locator there is no file to empty, and the general NULL rule below applies.
    MyLocator* loc = load<MyLocator*>(target->data);
    if (loc) return myloc_assignAsc(loc, nullptr);
  }
  field_init_null(target);
  return 0;
}

}  // namespace

int field_assign_field(Field* target, Field* source) {
  // After this test the rules below can count on a source that is not NULL, unless it is a BYTE or
  // TEXT.
  if (code(source) != T_Byte && code(source) != T_Text && field_is_null(source)) return assignNull(target);
  void* p = target->data;
  switch (code(target)) {
    case T_String: {
      MyString** slot = static_cast<MyString**>(p);
      s_ass(slot, field_to_string(source));
      return 0;
    }
    case T_Char: {
      // The quick route either writes the complete padded value or writes nothing, so falling
      // through to the general conversion is possible after a false.
      if (code(source) == T_String &&
          asciiStringIntoChar(static_cast<char*>(p), target->type->ftSize, load<MyString*>(source->data)))
        return 0;
      int st = field_to_asc_x(source, static_cast<char*>(p), target->type->ftSize);
      // Only negative results are errors. Any other result of the conversion becomes 0, in keeping
      // with the status this routine promises.
      if (st < 0) return st;
      mystrExpandLen(static_cast<char*>(p), target->type->ftSize);
      return 0;
    }
    case T_Varchar: {
      // Unlike CHAR, the text keeps its own length: no blanks are added after the conversion.
      int st = field_to_asc_x(source, static_cast<char*>(p), target->type->ftSize);
      return st < 0 ? st : 0;
    }
    case T_sChar:
      field_assign_substring(target, source);
      return 0;
    case T_Datetime: return assignDt(target, source, false);
    case T_Interval: return assignDt(target, source, true);
    case T_Byte: case T_Text: {
      MyLocator** slot = static_cast<MyLocator**>(p);
      if (code(source) == code(target)) {
        myloc_assignLoc(slot, load<MyLocator*>(source->data));
        return 0;
      }
      // A TEXT also takes character values, while a BYTE takes nothing but another BYTE.
      if (code(target) == T_Text && (code(source) == T_String || code(source) == T_Char || code(source) == T_Varchar)) {
        if (!*slot) return fatalMismatch();
        MyString* s = field_to_string(source);
        // A string without characters is passed as an empty text, because a null pointer would
        // mean NULL to this call, as assignNull uses it.
        return myloc_assignAsc(*slot, s && s->chars ? s->chars : "");
      }
      return fatalMismatch();
    }
    case T_short: {
      if (code(source) == T_short) {
        std::memcpy(p, source->data, 2);
        return 0;
      }
      // Preset to NULL and stored whatever the status, so a conversion that fails without touching
      // v leaves the target NULL, not at its old value. The INTEGER, DATE, BOOLEAN and BIGINT
      // rules work the same way.
      short v = QBX_NULL_SHORT;
      int st = field_to_short(source, &v);
      store(p, v);
      return st;
    }
    case T_int: {
      if (code(source) == T_int) {
        std::memcpy(p, source->data, 4);
        return 0;
      }
      int v = QBX_NULL_INT;
      int st = field_to_int(source, &v);
      store(p, v);
      return st;
    }
    case T_Date: {
      int v = QBX_NULL_DATE;
      int st = field_to_date(source, &v);
      store(p, v);
      return st;
    }
    case T_float: {
      float v = 0;
      int st = field_to_float(source, &v);
      // A conversion can succeed and still give infinity, for example when 1e300 is narrowed to a
      // float, whose limit is about 3.4e38. That is turned into -1222, and each failure then
      // stores the value set by floatSetNan.
      if (st == 0 && (std::isinf(v) || myisinff(v))) st = -1222;
      if (st != 0) floatSetNan(&v);
      store(p, v);
      return st;
    }
    case T_double: {
      double v = 0;
      int st = field_to_double(source, &v);
      store(p, v);
      return st;
    }
    case T_decimal: return assignDecimal(target, source, false);
    case T_money: return assignDecimal(target, source, true);
    case T_Struct: return assignRecord(target, source);
    case T_DArray: return assignDynamicArray(target, source);
    case T_ObjectP: {
      if (code(source) != T_ObjectP) {
        // A plain value boxes into a Java object of the target's class.
        MyObject* boxed = qbx_boxPrimitive(source, target);
        if (!boxed) return fatalMismatch();
        shareObject(target, boxed);
        return 0;
      }
      auto* object = load<MyObject*>(source->data);
      const MyClass* cls = target->type->ftClass;
      // The run-time class is looked at only for a non-null object, when the declared classes
      // differ and the target's is a Java class. Null fits each target class, and other classes
      // are shared without this test.
      if (object && cls != source->type->ftClass && qbx_isJavaClass(cls) && !qbx_isAssignableFrom(object, cls))
        return fatalMismatch();
      shareObject(target, object);
      return 0;
    }
    case T_Function:
      if (code(source) != T_Function) return fatalMismatch();
      std::memcpy(p, source->data, sizeof(void*));
      return 0;
    case T_Array: return assignStaticArray(target, source);
    case T_boolean: {
      char v = (char)QBX_NULL_BOOLEAN;
      int st = field_to_boolean(source, &v);
      store(p, v);
      return st;
    }
    case T_tinyint: {
      signed char v = 0;
      int st = field_to_tinyint(source, &v);
      store(p, v);
      return st;
    }
    case T_bigint: {
      int64_t v = QBX_NULL_BIGINT;
      int st = field_to_bigint(source, &v);
      store(p, v);
      return st;
    }
    case T_Dictionary:
      if (family(source->type) != family(target->type)) return fatalMismatch();
      shareObject(target, load<void*>(source->data));
      return 0;
    case T_Interface:
      if (code(source) == T_Struct) {
        // The interface variable holds the record's weak reference, not the record. It does not
        // keep the record alive, and the reference's data pointer becomes null when the record
        // dies.
        MyWeakReference* w = myweakref_new(source);
        shareObject(target, w);
        return 0;
      }
      if (code(source) == T_Interface) {
        shareObject(target, load<void*>(source->data));
        return 0;
      }
      // Unlike the default case, this mismatch is only returned as a status and does not raise the
      // fatal error.
      return -1260;
    default:  // UNUSED, ScrFld, Column, List, MODULE, REFERENCE, DATA
      return fatalMismatch();
  }
}

// ---- Substring assignment ---------------------------------------------------------------

namespace {

// Byte positions: the substring's bytes are replaced in place, the rest of the base kept.
void substringBytes(FieldSubstring& sub, Field* source) {
  char* base = sub.base;
  // The first position is 0-based and end is the byte just after the substring. The base has
  // baseLen bytes plus a terminator.
  int first = sub.first, end = sub.first + sub.length;
  int have = (int)strnlen(base, (size_t)sub.baseLen + 1);
  // An empty CHAR is first filled with blanks, so that the bytes around the substring exist and
  // read as blanks afterwards.
  if (sub.baseType == T_Char && have == 0) {
    std::memset(base, ' ', (size_t)sub.baseLen);
    base[sub.baseLen] = 0;
    have = sub.baseLen;
  }
  // A VARCHAR that ends before the substring is padded up to it: "ab" with first = 4 gets two
  // blanks, so that no terminator is left in front of the new text.
  if (sub.baseType == T_Varchar && have < first) {
    std::memset(base + have, ' ', (size_t)(first - have));
    base[first] = 0;
    have = first;
  }
  // Characters that straddle the substring's edges (multi-byte locales).
  int cutStart = -1, cutEnd = -1, cutEndLen = 0;
  // This walk must come before the new bytes are written, since it needs the old characters whole
  // to find their limits. Nothing but blanks for invalid bytes is written here; the cut characters
  // are only noted.
  if (mymb_ismb) {
    for (int pos = 0; pos < have;) {
      int l = my_utf8Len(base + pos, mymb_cmax);
      if (l <= 0) {
        if (pos < first) {  // an invalid sequence before the substring becomes blanks
          base[pos] = ' ';
          pos++;
          continue;
        }
        // From the substring's start onwards an invalid sequence ends the walk, and a character
        // cut later on is then not looked for.
        break;
      }
      if (pos < first && pos + l > first) cutStart = pos;
      if (pos < end && pos + l > end) {
        cutEnd = pos;
        cutEndLen = l;
      }
      pos += l;
    }
  }
  if (source) {
    // The text is converted into a buffer of its own and then padded to the full width: "ab" into
    // a substring of 5 bytes writes two letters and three blanks. The extra byte is for the
    // terminator, which is not copied into the base.
    std::string text((size_t)sub.length + 1, '\0');
    field_to_asc(source, text.data(), sub.length + 1);
    size_t n = strnlen(text.c_str(), (size_t)sub.length);
    std::memcpy(base + first, text.c_str(), n);
    std::memset(base + first + n, ' ', (size_t)sub.length - n);
    if (have <= end) base[end] = 0;  // a VARCHAR shorter than the substring ends with it
  } else if (sub.baseType == T_Char) {
    // NULL blanks just the substring in a CHAR. In a VARCHAR it ends the value at the substring,
    // so the text behind it goes too.
    std::memset(base + first, ' ', (size_t)sub.length);
  } else {
    base[first] = 0;
  }
  // Replacing part of a multi-byte character leaves bytes that mean nothing alone. A 2-byte
  // character at byte 2 with first = 3 leaves byte 2 behind, which becomes a blank.
  if (cutStart >= 0)
    for (int i = cutStart; i < first; i++) base[i] = ' ';
  // The same for the far edge: a 3-byte character at byte 4 with end = 5 leaves bytes 5 and 6. The
  // tests for zero keep the terminator from being overwritten with a blank.
  if (cutEnd >= 0 && base[end] != 0)
    for (int i = end; i < cutEnd + cutEndLen && base[i]; i++) base[i] = ' ';
}

// Character positions: the characters of the substring are replaced; the rest of the base
// moves when the byte lengths differ.
void substringChars(FieldSubstring& sub, Field* source) {
  // The work is done on a copy that can grow and shrink freely; the variable's storage is written
  // once, at the end. Here sub.first and sub.length count characters, while baseLen counts bytes.
  std::string base(sub.base);
  int cap = sub.baseLen + 1;
  // Walk to the first position, padding a short base.
  size_t startByte = 0;
  int chars = 0;
  while (chars < sub.first) {
    if (startByte >= base.size()) {
      base.push_back(' ');
    } else {
      int l = my_utf8Len(base.c_str() + startByte, mymb_cmax);
      startByte += (size_t)(l > 0 ? l : 1);
    }
    chars++;
  }
  if (!source) {
    if (sub.baseType == T_Varchar) {
      base.resize(startByte);
    } else {
      size_t endByte = startByte;
      for (int i = 0; i < sub.length && endByte < base.size(); i++) {
        // A sequence that is not valid counts as a character of one byte, so the walk moves on in
        // any case.
        int l = my_utf8Len(base.c_str() + endByte, mymb_cmax);
        endByte += (size_t)(l > 0 ? l : 1);
      }
      // Each replaced character becomes a blank of one byte. Three characters of 2 bytes turn 6
      // bytes into 3, and the text behind them moves forward.
      base.replace(startByte, endByte - startByte, (size_t)sub.length, ' ');
    }
  } else {
    // Room for the longest encoding of the substring plus a terminator: 3 characters at 4 bytes
    // each need 13 bytes. The text is then padded to the declared characters and trimmed to its
    // real byte length.
    int size = sub.length * QBX_LOGICAL_CHARS + 1;
    std::string text((size_t)size, '\0');
    field_to_asc_x(source, text.data(), size);
    mystrExpandLen(text.data(), size);
    text.resize(std::strlen(text.c_str()));
    size_t endByte = startByte;
    int i = 0;
    for (; i < sub.length && endByte < base.size(); i++) {
      int l = my_utf8Len(base.c_str() + endByte, mymb_cmax);
      endByte += (size_t)(l > 0 ? l : 1);
    }
    if (i < sub.length)
      base.replace(startByte, std::string::npos, text);  // the base ended inside the substring
    else
      base.replace(startByte, endByte - startByte, text);
  }
  // The new text can need more bytes than the old one. At most baseLen bytes go back: with baseLen
  // 10 and a result of 14 bytes, the last 4 are dropped and the terminator lands on byte 10.
  size_t n = base.size() < (size_t)cap - 1 ? base.size() : (size_t)cap - 1;
  std::memcpy(sub.base, base.data(), n);
  sub.base[n] = 0;
}

}  // namespace

int field_assign_substring(Field* target, Field* source) {
  // Only the description is copied; its base pointer still leads to the original variable's
  // characters, which are what changes.
  FieldSubstring sub = load<FieldSubstring>(target->data);
  // A NULL value and a missing source are made the same here, so the two routines below have just
  // one NULL case, the null pointer.
  if (source && field_is_null(source)) source = nullptr;
  if (QBX_LOGICAL_CHARS > 1)
    substringChars(sub, source);
  else
    substringBytes(sub, source);
  return 0;
}

// ---- Texts, defaults and machine values -------------------------------------------------

int field_assign_str_format(Field* target, const char* text, const char* format, int century) {
  // An empty text means NULL for every target type, including the character types.
  if (!text || !*text) return assignNull(target);
  void* p = target->data;
  // The declared length in characters, used for CHAR and VARCHAR: size 41 with 4 bytes a character
  // gives 10. The inner test avoids dividing by zero.
  int n = (target->type->ftSize - 1) / (QBX_LOGICAL_CHARS > 0 ? QBX_LOGICAL_CHARS : 1);
  switch (code(target)) {
    case T_String: {
      MyString** slot = static_cast<MyString**>(p);
      s_ass(slot, mystr_create(text));
      return 0;
    }
    case T_Char: mystrCopyToFixChar(static_cast<char*>(p), n, text); return 0;
    case T_Varchar: mystrCopyToVarChar(static_cast<char*>(p), n, text); return 0;
    case T_sChar: {
      // The text is dressed up as a CHAR variable so the substring rules can be reused. The type
      // lives on the stack, which is enough because the reference is used only during the call,
      // and the size includes the terminator.
      FieldType ct{};
      ct.ftType = T_Char;
      ct.ftSize = (int32_t)std::strlen(text) + 1;
      Field src{const_cast<char*>(text), &ct};
      return field_assign_substring(target, &src);
    }
    case T_Datetime: case T_Interval: {
      datetime_value v;
      std::memset(&v, 0, sizeof v);
      v.qualifier = (uint16_t)target->type->ftDim;
      // The century setting matters for a DATETIME and a DATE; an INTERVAL is parsed without it.
      // The format is used for a DATE alone.
      int st = code(target) == T_Datetime ? datetimeCvAsc(text, &v, century) : intervalCvAsc(text, &v);
      std::memcpy(p, &v, sizeof v);
      return st;
    }
    case T_Byte: case T_Text: {
      MyLocator* loc = load<MyLocator*>(p);
      if (!loc) return fatalMismatch();
      return myloc_assignAsc(loc, text);
    }
    case T_short: { short v; int st = strToShort(text, &v); store(p, v); return st; }
    case T_int: { int v; int st = strToInt(text, &v); store(p, v); return st; }
    case T_Date: { int32_t v = QBX_NULL_DATE; int st = strToDate(text, &v, format, century); store(p, v); return st; }
    case T_float: { float v; int st = strToFloat(text, &v); store(p, v); return st; }
    case T_double: { double v; int st = strToDouble(text, &v); store(p, v); return st; }
    case T_decimal: case T_money: {
      dec_t d;
      int st = code(target) == T_decimal ? strToDecimal(text, &d) : strToMoney(text, &d);
      if (st == 0) st = decPostAssign(&d, target->type->ftDim);
      std::memcpy(p, &d, sizeof d);
      return st;
    }
    case T_boolean: { char v; int st = strToBoolean(text, &v); store(p, v); return st; }
    case T_tinyint: { signed char v; int st = strToTinyint(text, &v); store(p, v); return st; }
    case T_bigint: { int64_t v; int st = strToBigint(text, &v); store(p, v); return st; }
    default:
      return fatalMismatch();
  }
}

int field_assign_str(Field* target, const char* text) { return field_assign_str_format(target, text, nullptr, 0); }

int field_init_like(Field* target, const char* text) {
  // The text is tried as an ordinary value first, and the words below count only if that fails. A
  // STRING thus receives the letters TODAY, while a DATE that cannot read them gets the system
  // date.
  int st = field_assign_str(target, text);
  if (st == 0 || !text) return st;
  // The words are recognised in all capitals or all small letters; a mixed form such as Today
  // keeps the status of the first attempt.
  if (std::strcmp(text, "TODAY") == 0 || std::strcmp(text, "today") == 0) return field_cv_date(target, dateSysDate());
  if (std::strcmp(text, "CURRENT") == 0 || std::strcmp(text, "current") == 0) {
    datetime_value v;
    std::memset(&v, 0, sizeof v);
    v.qualifier = DTQ_DEFAULT;
    int s = datetimeCurrent(&v);
    if (s) return s;
    return field_cv_datetime(target, &v);
  }
  return st;
}

namespace {

template <class T>
int assignMachine(Field* target, T value, FieldType* type) {
  // The value is this function's own copy, so its address holds for the whole call. T must have
  // the width that the given type stands for, since the assignment reads the bytes by the type
  // code alone.
  Field tmp{&value, type};
  return field_assign_field(target, &tmp);
}

int assignDecTyped(Field* target, const dec_t* d, int dim, uint32_t typeCode) {
  // Unlike the fixed types used above, a decimal type depends on dim, so a temporary one is built
  // for this call. The caller's number is copied because a variable needs data that is not const.
  FieldType t{};
  t.ftType = typeCode;
  t.ftSize = 22;
  t.ftDim = dim;
  dec_t v = *d;
  Field tmp{&v, &t};
  return field_assign_field(target, &tmp);
}

int assignDtTyped(Field* target, const datetime_value* dt, uint32_t typeCode) {
  FieldType t{};
  t.ftType = typeCode;
  t.ftSize = 24;
  // The temporary type takes its qualifier from the value itself, so type and value agree before
  // the target's rule converts it.
  t.ftDim = dt->qualifier;
  datetime_value v = *dt;
  Field tmp{&v, &t};
  return field_assign_field(target, &tmp);
}

}  // namespace

int field_cv_boolean(Field* target, int v) { return assignMachine<uint8_t>(target, (uint8_t)v, &FT_boolean); }
int field_cv_tinyint(Field* target, int v) { return assignMachine<int8_t>(target, (int8_t)v, &FT_tinyint); }
// The cast to 16 bits happens before the assignment, whatever the target type: 70000 arrives as
// 4464 even in an INTEGER. Callers must pass values in the range of the named type, and the same
// holds for the BOOLEAN and TINYINT forms.
int field_cv_short(Field* target, int v) { return assignMachine<int16_t>(target, (int16_t)v, &FT_short); }
int field_cv_int(Field* target, int v) { return assignMachine<int32_t>(target, v, &FT_int); }
int field_cv_bigint(Field* target, int64_t v) { return assignMachine<int64_t>(target, v, &FT_bigint); }
int field_cv_date(Field* target, int day) { return assignMachine<int32_t>(target, day, &FT_Date); }
int field_cv_float(Field* target, float v) { return assignMachine<float>(target, v, &FT_float); }
int field_cv_double(Field* target, double v) { return assignMachine<double>(target, v, &FT_double); }
int field_cv_decimal(Field* target, const dec_t* d, int dim) { return assignDecTyped(target, d, dim, T_decimal); }
int field_cv_money(Field* target, const dec_t* d, int dim) { return assignDecTyped(target, d, dim, T_money); }
int field_cv_datetime(Field* target, const datetime_value* v) { return assignDtTyped(target, v, T_Datetime); }
int field_cv_interval(Field* target, const datetime_value* v) { return assignDtTyped(target, v, T_Interval); }
int field_cv_asc(Field* target, const char* text) { return field_assign_str(target, text); }
