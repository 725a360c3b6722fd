// Text built-ins: LENGTH, UPSHIFT/DOWNSHIFT and the || operator.
// Lengths count characters when QBX_LOGICAL_CHARS is above 1, bytes when it is 1.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "myBlob.h"
#include "myConv.h"
#include "myMultiByte.h"
#include "myStack.h"
#include "myString.h"
#include "qbx_builtins.h"
#include "vm_builtins.h"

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
    std::string t = textForm(f);
    size_t end = t.size();
    while (end > 0 && t[end - 1] == ' ') end--;
    t.resize(end);
    n = countLength(t.c_str(), (int)end);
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
  std::string right = field_is_null(b) ? std::string() : textForm(b);
  bool nullB = field_is_null(b);
  qbx_popFieldP(&a);
  if (nullB || field_is_null(a)) {
    qbx_pushMyStringP(mystr_createQbxNull());
    return 1;
  }
  std::string all = textForm(a);
  // A string holds at most INT32_MAX - 1 bytes: a longer result cannot be
  // made, which ends the program as any allocation that cannot be met.
  if (all.size() + right.size() > static_cast<size_t>(INT32_MAX) - 1) {
    std::fputs("Out of memory error. Program ends.\n", stderr);
    std::exit(1);
  }
  all += right;
  qbx_pushMyStringP(mystr_createN(all.data(), (int)all.size()));
  return 1;
}
