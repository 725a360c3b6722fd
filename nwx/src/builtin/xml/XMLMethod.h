// Skeleton helpers shared by the method functions of the xml classes: error
// raising, the release of the argument cells and the common pops.
#pragma once

#include "QbxXml.h"
#include "myLog.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"

namespace xmlmethod {

inline void raise(int code, const char* detail = nullptr) {
  qbx_setErrMsg(detail);
  qbx_exception(code);
}

// Releases the argument cells left above the top and answers the push count.
inline int done(int argc, int pushed) {
  if (pushed) {
    if (argc > 1) mystack_release(argc - 1);
  } else {
    mystack_release(argc);
  }
  return pushed;
}

// Failure with the result NULL, or nothing for a method without result.
inline int fail(int argc, bool hasResult, int code, const char* detail = nullptr) {
  raise(code, detail);
  if (hasResult) qbx_pushNull();
  return done(argc, hasResult ? 1 : 0);
}

// A method called on a NULL object.
inline int nullObject(int argc, bool hasResult) {
  vm_exception(4, -8083);
  if (hasResult) qbx_pushNull();
  return done(argc, hasResult ? 1 : 0);
}

inline MyString* popString() {
  MyString* s = nullptr;
  qbx_popMyStringP(&s);
  return s;
}

inline int popInt() {
  int i = 0;
  qbx_popInt(&i);
  return i;
}

// An empty argument: NULL or zero-length.
inline bool isNull(const MyString* s) { return !s || s->len == 0; }

// A program text converted to UTF-8 for the XML library during one call
// (null for an empty one); `bad` when the conversion failed.
struct XText {
  xmlChar* text = nullptr;
  bool bad = false;
  explicit XText(const MyString* s) {
    if (isNull(s)) return;
    text = qbxXmlCreateXmlString(s->chars);
    bad = text == nullptr;
  }
  ~XText() {
    if (text) qbxXmlReleaseXmlString(text);
  }
  XText(const XText&) = delete;
  XText& operator=(const XText&) = delete;
  operator const xmlChar*() const { return text; }
};

}  // namespace xmlmethod
