// base.String: the methods programs call on STRING values, and the LIKE and MATCHES operators.
// Positions seen by programs are 1-based and count characters when QBX_LOGICAL_CHARS is above 1,
// bytes when it is 1. A NULL receiver reads as the empty text; no method fails on it.
#include <cstring>

#include "myArray.h"
#include "myMultiByte.h"
#include "myRegex.h"
#include "myStack.h"
#include "myStrUtil.h"
#include "myString.h"
#include "qbx_builtins.h"
#include "vm_builtins.h"

namespace {

bool characterSemantics() { return QBX_LOGICAL_CHARS > 1; }
bool isNull(const MyString* s) { return s->flags & MYSTR_QBXNULL; }

// Byte offset of the 0-based position pos of s, or -1 when pos lies at or beyond its end.
int byteOffset(const MyString* s, int pos) {
  if (pos < 0 || pos >= s->len) return -1;
  if (!characterSemantics()) return pos;
  int b = mystrByteIdx(s->chars, pos);
  return b < s->len ? b : -1;
}

// A method of the receiver alone returning a string: pops it, pushes op(s).
int unary(MyString* (*op)(MyString*)) {
  MyString* s;
  qbx_popMyStringP(&s);
  qbx_pushMyStringP(isNull(s) ? s : op(s));
  return 1;
}

// rts_like / rts_matches: NULL when the text or the pattern is empty, else 1 or 0.
int pattern(int (*matcher)(const char*, const char*, int), bool withEscape) {
  int escape = '\\';
  if (withEscape) {
    char* e;
    qbx_popStr(&e);
    escape = static_cast<unsigned char>(e[0]);
  }
  char* pat;
  char* text;
  qbx_popStr(&pat);
  qbx_popStr(&text);
  if (!*text || !*pat)
    qbx_pushShort(QBX_NULL_SHORT);
  else
    qbx_pushShort(matcher(pat, text, escape) ? 1 : 0);
  return 1;
}

}  // namespace

extern "C" {

int String_append(int argc) {
  VM_CHECK_ARGC(argc, 2);
  MyString* str;
  MyString* s;
  qbx_popMyStringP(&str);
  qbx_popMyStringP(&s);
  qbx_pushMyStringP(mystr_append(s, str));
  return 1;
}

int String_equals(int argc) {
  VM_CHECK_ARGC(argc, 2);
  MyString* str;
  MyString* s;
  qbx_popMyStringP(&str);
  qbx_popMyStringP(&s);
  // Byte for byte; NULL and the blank string are both empty and so equal.
  qbx_pushInt(s->len == str->len && std::memcmp(s->chars, str->chars, (size_t)s->len) == 0);
  return 1;
}

int String_equalsIgnoreCase(int argc) {
  VM_CHECK_ARGC(argc, 2);
  MyString* str;
  MyString* s;
  qbx_popMyStringP(&str);
  qbx_popMyStringP(&s);
  qbx_pushInt(mystr_equalsIgnoreCase(s, str) ? 1 : 0);
  return 1;
}

int String_expandTabs(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return unary(mystr_expandTabs);
}

// The whole character at index; NULL outside the text (never a read past its end).
int String_getCharAt(int argc) {
  VM_CHECK_ARGC(argc, 2);
  int index = 0;
  qbx_popInt(&index);
  MyString* s;
  qbx_popMyStringP(&s);
  int at = index >= 1 ? byteOffset(s, index - 1) : -1;
  if (at < 0) {
    qbx_pushMyStringP(mystr_createQbxNull());
    return 1;
  }
  char ch[8];
  mymbs_charat(ch, s->chars, at);
  qbx_pushMyStringP(mystr_create(ch));
  return 1;
}

int String_getIndexOf(int argc) {
  VM_CHECK_ARGC(argc, 3);
  int start = 0;
  qbx_popInt(&start);
  MyString* str;
  MyString* s;
  qbx_popMyStringP(&str);
  qbx_popMyStringP(&s);
  int found = start >= 1 ? mystr_getIndexOfStr_x(s, str, start - 1) : -1;
  qbx_pushInt(found < 0 ? 0 : found + 1);
  return 1;
}

int String_getLength(int argc) {
  VM_CHECK_ARGC(argc, 1);
  MyString* s;
  qbx_popMyStringP(&s);
  // An ASCII text has a character per byte: its length is known without a scan.
  bool bytes = !characterSemantics() || (mystr_isAscii(s) && (!mymb_ismb || mymb_cmax > 0));
  qbx_pushInt(bytes ? s->len : mystrCharIdx(s->chars, s->len));
  return 1;
}

int String_matches(int argc) {
  VM_CHECK_ARGC(argc, 2);
  MyString* regex;
  MyString* s;
  qbx_popMyStringP(&regex);
  qbx_popMyStringP(&s);
  int found = myregex_matches(s, regex);
  qbx_pushBoolean(found);
  return 1;
}

static int replace(int all) {
  MyString* with;
  MyString* regex;
  MyString* s;
  qbx_popMyStringP(&with);
  qbx_popMyStringP(&regex);
  qbx_popMyStringP(&s);
  MyString* r = myregex_replace(s, regex, with, all);
  qbx_pushMyStringP(r ? r : mystr_createQbxNull());
  return 1;
}

int String_replaceAll(int argc) {
  VM_CHECK_ARGC(argc, 3);
  return replace(1);
}

int String_replaceFirst(int argc) {
  VM_CHECK_ARGC(argc, 3);
  return replace(0);
}

int String_split(int argc) {
  VM_CHECK_ARGC(argc, 2);
  MyString* regex;
  MyString* s;
  qbx_popMyStringP(&regex);
  qbx_popMyStringP(&s);
  void* storage;
  Field pieces;
  makeDynamicArrayOfString(&pieces, &storage);
  myregex_split(s, regex, &pieces);
  qbx_retArray(&pieces);
  return 1;
}

// Positions start..end inclusive; NULL when the range is reversed, starts before the text or
// ends beyond its byte length, so no position outside the text is ever read.
int String_subString(int argc) {
  VM_CHECK_ARGC(argc, 3);
  int end = 0, start = 0;
  qbx_popInt(&end);
  qbx_popInt(&start);
  MyString* s;
  qbx_popMyStringP(&s);
  if (start < 1 || end < start || end > s->len) {
    qbx_pushMyStringP(mystr_createQbxNull());
    return 1;
  }
  MyString* piece = mystr_subString_x(s, start - 1, end - 1);
  qbx_pushMyStringP(piece ? piece : mystr_createQbxNull());
  return 1;
}

int String_toLowerCase(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return unary(mystr_toLowerCase);
}

int String_toUpperCase(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return unary(mystr_toUpperCase);
}

int String_trim(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return unary(mystr_trim);
}

int String_trimLeft(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return unary(mystr_trimLeft);
}

int String_trimLeftWhiteSpace(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return unary(mystr_trimLeftWhiteSpace);
}

int String_trimRight(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return unary(mystr_trimRight);
}

int String_trimRightWhiteSpace(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return unary(mystr_trimRightWhiteSpace);
}

int String_trimWhiteSpace(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return unary(mystr_trimWhiteSpace);
}

int rts_like(int argc) {
  VM_CHECK_ARGC(argc, 2);
  return pattern(mystrlike, false);
}

int rts_likeEsc(int argc) {
  VM_CHECK_ARGC(argc, 3);
  return pattern(mystrlike, true);
}

int rts_matches(int argc) {
  VM_CHECK_ARGC(argc, 2);
  return pattern(mystrmatches, false);
}

int rts_matchesEsc(int argc) {
  VM_CHECK_ARGC(argc, 3);
  return pattern(mystrmatches, true);
}

}  // extern "C"
