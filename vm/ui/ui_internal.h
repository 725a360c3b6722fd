// Helpers shared by the ui package's class and built-in handlers.
#pragma once

#include <string>
#include <vector>

#include "myConv.h"
#include "myField.h"
#include "myLog.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"
#include "vm_exception.h"

// A wrong argument count names the class's source, as "ui/Form".
#define UI_CHECK_ARGC(argc, n, source) \
  ((argc) == (n) ? (void)0 : msgInternalError(source, __LINE__, "%s", "argc==" #n))

namespace uihelp {

// A popped STRING argument; NULL arrives as the NULL string, never a null pointer.
inline MyString* popString() {
  MyString* s = nullptr;
  qbx_popMyStringP(&s);
  return s ? s : mystr_createQbxNull();
}

inline int popInt() {
  int i = 0;
  qbx_popInt(&i);
  return i;
}

// The text as it stands; "" for NULL.
inline std::string textOf(const MyString* s) {
  if (!s || (s->flags & MYSTR_QBXNULL)) return std::string();
  return std::string(s->chars, static_cast<size_t>(s->len));
}

// The text of a value of any type as it stands; "" for NULL.
inline std::string textOf(Field* f) {
  if (!f || field_is_null(f)) return std::string();
  MyString* s = field_to_string(f);
  return s ? std::string(s->chars, static_cast<size_t>(s->len)) : std::string();
}

inline std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The text without trailing blanks; "" for NULL.
inline std::string clipped(const MyString* s) { return rtrim(textOf(s)); }

// The values an operation reads from popped lists stay above the top: the
// top is raised over them while it runs, so its own pushes keep off them.
struct KeepPopped {
  MyStackCell* popped;
  explicit KeepPopped(MyStackCell* before) : popped(mystack_top) { mystack_top = before; }
  ~KeepPopped() { mystack_top = popped; }
};

// The blank-separated words of a text (none for a null text).
inline std::vector<std::string> blankWords(const char* text) {
  std::vector<std::string> words;
  std::string all = text ? text : "";
  size_t i = 0;
  while (i < all.size()) {
    while (i < all.size() && all[i] == ' ') i++;
    size_t j = all.find(' ', i);
    if (j == std::string::npos) j = all.size();
    if (j > i) words.push_back(all.substr(i, j - i));
    i = j;
  }
  return words;
}

// STATUS set to the status, which is raised unless 0.
inline void raiseStatus(int status) {
  qbx_status = status;
  if (status != 0) vm_exception(VM_EXC_ERROR, status);
}

// Empties a variable slot, letting go of the object it held.
inline void clearSlot(MyObject** slot) {
  if (!slot) return;
  MyObject* o = *slot;
  *slot = nullptr;
  if (o) myobj_release(o);
}

}  // namespace uihelp
