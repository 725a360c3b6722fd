// Helpers shared by the handlers of the om package.
#pragma once

#include <string>

#include "myLog.h"
#include "myStack.h"
#include "myString.h"
#include "om.h"
#include "qbxlib.h"

namespace om {

constexpr int kError = 4;

// A wrong argument count names the class's source, as "om/DomNode".
#define OM_CHECK_ARGC(argc, n, source) \
  ((argc) == (n) ? (void)0 : msgInternalError(source, __LINE__, "%s", "argc==" #n))

// STATUS, then the error when there is one.
inline void setStatusRaise(int r) {
  qbx_status = r;
  if (r != 0) vm_exception(kError, r);
}

inline void raiseNullObject() { vm_exception(kError, -8083); }

inline bool isNull(const MyString* s) { return !s || (s->flags & MYSTR_QBXNULL); }

// A STRING argument as the stack holds it (NULL included).
inline MyString* popString() {
  MyString* s;
  qbx_popMyStringP(&s);
  return s;
}

// An INTEGER argument (the NULL integer as it is).
inline int popInt() {
  int i = 0;
  qbx_popInt(&i);
  return i;
}

// A STRING result; a null pointer becomes the NULL string.
inline void pushString(MyString* s) { qbx_pushMyStringP(s ? s : mystr_createQbxNull()); }

// Decimal text to integer: optional leading blanks and sign, digits up to the
// first other character, 0 when there are none; clamped to the INTEGER range.
int textToInt(const char* text);

// Pushes an object of a class, or a NULL object of the class's type.
void pushObjectOf(const MyClass* cls, void* object);
// Pops an object expected of the class; another class stops the program (-1260).
MyObject* popObjectOf(const MyClass* cls);

// Text with trailing blanks removed.
std::string clipped(const MyString* s);

}  // namespace om
