// Text built-ins: LENGTH, UPSHIFT/DOWNSHIFT, the || operator and the comma list of LET, SFMT,
// USING, ASCII, ORD, LSTR and the multi-byte measures.
// Lengths count characters when QBX_LOGICAL_CHARS is above 1, bytes when it is 1.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <cstring>
#include <memory>
#include <string>

#include "myAssign.h"
#include "myBlob.h"
#include "myConcat.h"
#include "myConv.h"
#include "myLocalStr.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myStack.h"
#include "myString.h"
#include "qbx_builtins.h"
#include "vm_builtins.h"
#include "vm_exception.h"

namespace {

// Text form of a value: texts as stored, anything else through its conversion;
// NULL gives the empty text.
std::string textForm(Field* f) {
  switch (f->type->ftType) {
    case T_String: {
      auto* s = *static_cast<MyString**>(f->data);
      return s ? std::string(s->chars, s->len) : std::string();
    }
    case T_Char:
    case T_Varchar:
      return static_cast<const char*>(f->data);
    default:
      break;
  }
  if (field_is_null(f)) return std::string();
  MyString* s = field_to_string(f);
  return s ? std::string(s->chars, s->len) : std::string();
}

// The text form of a value of another type than the text types, kept in *keep.
__attribute__((noinline)) const char* convertedText(Field* f, size_t* n, std::string* keep) {
  *keep = textForm(f);
  *n = keep->size();
  return keep->data();
}

// The bytes of a value's text form: in place for the text types, else kept
// in *keep. NULL gives the empty text.
inline const char* textOf(Field* f, size_t* n, std::string* keep) {
  switch (f->type->ftType) {
    case T_String: {
      auto* s = *static_cast<MyString**>(f->data);
      *n = s ? (size_t)s->len : 0;
      return s ? s->chars : "";
    }
    case T_Char:
    case T_Varchar:
      *n = std::strlen(static_cast<const char*>(f->data));
      return static_cast<const char*>(f->data);
    default:
      return convertedText(f, n, keep);
  }
}

// Whether each of the n bytes is one character to the multi-byte functions (1..127).
bool asciiChars(const char* t, size_t n) {
  if (mymb_ismb && mymb_cmax <= 0) return false;
  // Eight bytes at a time: a NUL borrows into its high bit, a byte above
  // 127 has it set.
  constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, t + i, sizeof w);
    if (((w - ones) | w) & highs) return false;
  }
  if (i < n && n >= 8) {  // the last eight bytes, partly seen already
    uint64_t w;
    std::memcpy(&w, t + n - 8, sizeof w);
    return !(((w - ones) | w) & highs);
  }
  for (; i < n; i++)
    if ((unsigned char)t[i] - 1u >= 0x7Fu) return false;
  return true;
}

int countLength(const char* text, int bytes) {
  return QBX_LOGICAL_CHARS > 1 ? mymbs_charIndex(text, bytes) : bytes;
}

int shift(int argc, MyString* (*convert)(MyString*)) {
  MyString* s;
  qbx_popMyStringP(&s);
  if (!s || (s->flags & MYSTR_QBXNULL)) {
    qbx_pushMyStringP(mystr_createQbxNull());
    return 1;
  }
  (void)argc;
  qbx_pushMyStringP(convert(s));
  return 1;
}

}  // namespace

int qbx_length(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Field* f;
  qbx_popFieldP(&f);
  int n = 0;
  if (f->type->ftType == T_Byte || f->type->ftType == T_Text) {
    auto* loc = *static_cast<MyLocator**>(f->data);
    n = loc ? myloc_length(loc) : 0;
  } else {
    std::string keep;
    size_t end;
    const char* t = textOf(f, &end, &keep);
    while (end > 0 && t[end - 1] == ' ') end--;
    if (QBX_LOGICAL_CHARS < 2 || asciiChars(t, end)) {
      n = (int)end;  // a byte per character
    } else {
      std::string w(t, end);
      n = countLength(w.c_str(), (int)end);
    }
  }
  qbx_pushInt(n);
  return 1;
}

int qbx_upshift(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return shift(argc, mystr_toUpperCase);
}

int qbx_downshift(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return shift(argc, mystr_toLowerCase);
}

int rts_Concat(int argc) {
  VM_CHECK_ARGC(argc, 2);
  Field* b;
  Field* a;
  qbx_popFieldP(&b);
  bool nullB = field_is_null(b);
  // The right text is copied before the left operand is popped; short texts
  // are put together on the machine stack.
  char shortText[256];
  std::string keep;
  std::unique_ptr<char[]> right;  // a longer right text
  size_t nb = 0;
  const char* tb = nullB ? "" : textOf(b, &nb, &keep);
  if (nb <= sizeof shortText) {
    std::memcpy(shortText, tb, nb);
  } else {
    right.reset(new char[nb]);
    std::memcpy(right.get(), tb, nb);
  }
  qbx_popFieldP(&a);
  if (nullB || field_is_null(a)) {
    qbx_pushMyStringP(mystr_createQbxNull());
    return 1;
  }
  size_t na = 0;
  const char* ta = textOf(a, &na, &keep);
  // A string holds at most INT32_MAX - 1 bytes: a longer result cannot be
  // made, which ends the program as any allocation that cannot be met.
  if (na + nb > static_cast<size_t>(INT32_MAX) - 1) {
    myOutOfMemory();
  }
  const char* rb = nb <= sizeof shortText ? shortText : right.get();
  char both[512];
  std::unique_ptr<char[]> all;  // a longer result
  char* out = both;
  if (na + nb + 1 > sizeof both) {
    all.reset(new char[na + nb + 1]);
    out = all.get();
  }
  std::memcpy(out, ta, na);
  std::memcpy(out + na, rb, nb);
  // Terminated here, the text is interned where it lies (mystr_createN
  // ends a text at a NUL inside its bytes, the first one when the texts
  // hold one too).
  out[na + nb] = '\0';
  qbx_pushMyStringP(mystr_createN(out, (int)(na + nb + 1)));
  return 1;
}

namespace {

bool isLob(Field* f) { return f->type->ftType == T_Byte || f->type->ftType == T_Text; }

void pushText(const std::string& t) { qbx_pushMyStringP(mystr_createN(t.data(), (int)t.size())); }

// Expands one SFMT directive starting after the '%' at p; advances p past it.
// Returns 0, or the error number that ends the whole format.
int sfmtDirective(const char*& p, fieldlist values, int count, std::string& out) {
  if (*p == '%') {
    out += '%';
    p++;
    return 0;
  }
  if (*p >= '0' && *p <= '9') {
    int64_t n = 0;
    for (int digits = 0; digits < 10 && *p >= '0' && *p <= '9'; digits++) n = n * 10 + (*p++ - '0');
    if (n < 1 || n > count) {
      qbx_setErrMsg(std::to_string(n).c_str());
      return -8017;
    }
    Field* f = nullptr;
    for (int64_t i = 0; i < n; i++) f = fieldlist_next(&values);
    if (!field_is_null(f)) {
      MyString* t = field_to_string(f);
      if (t) out.append(t->chars, (size_t)t->len);
    }
    return 0;
  }
  if (*p == '(') {
    const char* close = std::strchr(p, ')');
    if (!close) return -8018;
    std::string name(p + 1, close);
    if (strcasecmp(name.c_str(), "ERRORFILE") == 0) {
      const char* file = vm_errorFile();
      out += file ? file : "";
    } else if (strcasecmp(name.c_str(), "ERRORLINE") == 0) {
      out += std::to_string(vm_errorLine());
    } else if (strcasecmp(name.c_str(), "ERRNO") == 0) {
      out += std::to_string(vm_errno());
    } else if (strcasecmp(name.c_str(), "STRERROR") == 0) {
      out += std::strerror(vm_errno());
    } else {
      return -8018;
    }
    p = close + 1;
    return 0;
  }
  return -8018;
}

}  // namespace

extern "C" {

// SFMT: %1.. take the values' text forms, %% one '%', %(NAME) the last error's details.
int rts_sfmt(int argc) {
  VM_CHECK_ARGC(argc, 2);
  fieldlist values;
  qbx_popArgList(&values);
  int count = values.remaining;
  MyString* pattern;
  qbx_popMyStringP(&pattern);
  if (pattern->len == 0) {
    qbx_pushMyStringP(mystr_getBlank());
    return 1;
  }
  std::string out;
  int status = 0;
  for (const char* p = pattern->chars; *p && status == 0;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    p++;
    status = sfmtDirective(p, values, count, out);
  }
  if (status != 0) {
    if (status == -8018) qbx_setErrMsg(pattern->chars);
    vm_exception(VM_EXC_ERROR, status);
    qbx_pushMyStringP(mystr_createQbxNull());
  } else {
    pushText(out);
  }
  return 1;
}

// USING: the value through the format into a fixed area; an empty result is NULL.
int rts_using(int argc) {
  VM_CHECK_ARGC(argc, 2);
  char* format;
  qbx_popStr(&format);
  Field* f;
  qbx_popFieldP(&f);
  char area[512];
  field_format(area, sizeof area, f, format);
  qbx_pushMyStringP(area[0] ? mystr_create(area) : mystr_createQbxNull());
  return 1;
}

// ASCII: 0 gives a blank; a negative value the byte of its value modulo 256; a positive one the
// byte modulo 256 (byte semantics) or the character of that code point; a zero byte gives NULL.
int rts_ascii(int argc) {
  VM_CHECK_ARGC(argc, 1);
  int val = 0;
  qbx_popInt(&val);
  char text[8] = {0};
  if (val == 0) {
    text[0] = ' ';
  } else if (val < 0 || QBX_LOGICAL_CHARS <= 1) {
    text[0] = (char)(uint8_t)(((int64_t)val % 256 + 256) % 256);
  } else if (val <= 0x10FFFF && (val < 0xD800 || val > 0xDFFF)) {
    int n = my_wcToUtf8(text, (wchar_t)val);
    if (n < 0) n = 0;
    text[n] = '\0';
  }
  qbx_pushMyStringP(text[0] ? mystr_create(text) : mystr_createQbxNull());
  return 1;
}

// ORD: the code of the first character of the value's text form; NULL for NULL.
int rts_ord(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Field* f;
  qbx_popFieldP(&f);
  if (field_is_null(f)) {
    qbx_pushInt(QBX_NULL_INT);
    return 1;
  }
  std::string t = textForm(f);
  int code = 0;
  if (QBX_LOGICAL_CHARS > 1) {
    uint32_t cp = 0;
    if (my_utf8ToUc(&cp, t.c_str(), (int)t.size()) > 0) code = (int)cp;
  } else if (!t.empty()) {
    code = (uint8_t)t[0];
  }
  qbx_pushInt(code);
  return 1;
}

// LSTR: the localized text of the key, else the key itself.
int rts_lstr(int argc) {
  VM_CHECK_ARGC(argc, 1);
  MyString* key;
  qbx_popMyStringP(&key);
  if (key->len == 0) {
    qbx_pushMyStringP(key);
    return 1;
  }
  const char* text = kvf_getValue(key->chars, key->chars);
  qbx_pushMyStringP(text == key->chars ? key : mystr_create(text));
  return 1;
}

// Byte length of the first character (multi-byte locale), else 1 or 0; -1 for BYTE and TEXT.
int qbx_mblen(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Field* f;
  qbx_popFieldP(&f);
  int n = -1;
  if (!isLob(f)) {
    std::string t = textForm(f);
    n = !mymb_ismb ? (t.empty() ? 0 : 1) : t.empty() ? 0 : my_utf8Len(t.c_str(), mymb_cmax);
  }
  qbx_pushInt(n);
  return 1;
}

// Display width in terminal columns; -1 for BYTE and TEXT.
int qbx_width(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Field* f;
  qbx_popFieldP(&f);
  qbx_pushInt(isLob(f) ? -1 : mymbs_width(textForm(f).c_str()));
  return 1;
}

// LET dst = v1, v2, ...: the values' texts one after another, cut at dst's declared length.
int rts_doCat(int argc) {
  VM_CHECK_ARGC(argc, 2);
  fieldlist values;
  qbx_popArgList(&values);
  Field* dst;
  qbx_popFieldP(&dst);
  int size = 0;
  switch (dst->type->ftType) {
    case T_Char:
    case T_Varchar: size = field_format_len(dst); break;
    case T_sChar: size = static_cast<FieldSubstring*>(dst->data)->length; break;
    case T_String: size = 0; break;
    default:
      msgInternalError(vm_sourceName(__FILE__), __LINE__, "%s", "dst is CHAR, VARCHAR or STRING");
  }
  // A declared length is never 0 or negative; were it so, nothing is kept rather than a
  // buffer that grows without bound.
  if (dst->type->ftType != T_String && size <= 0) {
    field_assign_str(dst, "");
    return 0;
  }
  ConcatBuffer b;
  initConcatBuffer(&b, 0, size);
  while (Field* v = fieldlist_next(&values)) appendFieldToConcatBuffer(&b, v);
  field_assign_str(dst, b.text);
  deleteConcatBuffer(&b);
  return 0;
}

}  // extern "C"
