// base.StringBuffer (a growable text changed in place) and base.StringTokenizer
// (tokens of a text split at delimiter bytes, with an optional escape character
// and empty tokens). Positions are 1-based and count characters when
// QBX_LOGICAL_CHARS is above 1, bytes when it is 1.
#include "myMultiByte.h"
#include "myStack.h"
#include "myStrUtil.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "myVector.h"
#include "qbx_builtins.h"
#include "vm_builtins.h"

namespace {

// Bridges the 4GL stack to the mystrb_ and st_ routines that do the text work. Each method checks
// its argument count, pops its arguments in reverse order, with the receiver last, then calls the
// routine and returns the number of values it has pushed. After a null receiver is reported,
// control comes back here, so methods with a result still push one (null, or 0 for tests and
// counts) and the others do nothing. Positions arrive 1-based and are turned into 0-based ones for
// the library calls.
constexpr int kError = 4;
constexpr int kFatal = 32;

bool characterSemantics() { return QBX_LOGICAL_CHARS > 1; }

// The receiver: null, after raising -8083, when the variable holds no object;
// an object of another class stops the program.
template <class T>
T* popReceiver(const MyClass* cls) {
  // The receiver lies below the arguments on the stack, so callers pop every argument before they
  // come here. Leaving one behind would make this pop take the wrong value.
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  if (!o) {
    vm_exception(kError, -8083);
    return nullptr;
  }
  // The class is compared by descriptor address, an exact match. The cast below relies on it,
  // since T is not otherwise checked.
  if (o->myClass != cls) {
    vm_exception(kFatal, -1260);
    return nullptr;
  }
  return reinterpret_cast<T*>(o);
}

StringBuffer* popBuffer() { return popReceiver<StringBuffer>(&StringBuffer__myClass); }
StringTokenizer* popTokenizer() { return popReceiver<StringTokenizer>(&StringTokenizer__myClass); }

void pushNullString() { qbx_pushMyStringP(mystr_createQbxNull()); }

// A method that changes the buffer in place and returns nothing.
int inPlace(void (*op)(StringBuffer*)) {
  // A null receiver skips op. The 0 tells the interpreter that no value was pushed, in both cases.
  if (StringBuffer* b = popBuffer()) op(b);
  return 0;
}

// Character (or byte) count of the first n bytes of the buffer.
int positions(const StringBuffer* b, int n) { return characterSemantics() ? mystrCharIdx(b->str, n) : n; }

}  // namespace

extern "C" {

int StringBuffer_C_create(int argc) {
  VM_CHECK_ARGC(argc, 0);
  qbx_pushObj(StringBuffer_create());
  return 1;
}

int StringBuffer_append(int argc) {
  VM_CHECK_ARGC(argc, 2);
  MyString* s;
  qbx_popMyStringP(&s);
  // The text was popped before the receiver is tested, so the stack is balanced even when nothing
  // is appended.
  if (StringBuffer* b = popBuffer()) mystrb_append(b, s);
  return 0;
}

int StringBuffer_clear(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return inPlace(mystrb_clear);
}

int StringBuffer_toString(int argc) {
  VM_CHECK_ARGC(argc, 1);
  StringBuffer* b = popBuffer();
  if (!b) {
    pushNullString();
    return 1;
  }
  // An empty buffer gives the blank string, not the null string, which is kept for a missing
  // receiver.
  qbx_pushMyStringP(b->len ? mystr_createN(b->str, b->len) : mystr_getBlank());
  return 1;
}

int StringBuffer_getLength(int argc) {
  VM_CHECK_ARGC(argc, 1);
  StringBuffer* b = popBuffer();
  if (!b) {
    qbx_pushNull();
    return 1;
  }
  qbx_pushInt(positions(b, b->len));
  return 1;
}

int StringBuffer_getCharAt(int argc) {
  VM_CHECK_ARGC(argc, 2);
  int index = 0;
  qbx_popInt(&index);
  StringBuffer* b = popBuffer();
  if (!b) {
    pushNullString();
    return 1;
  }
  // The work is handed to String_getCharAt, which takes its operands from the stack. The text and
  // then the index are pushed again in the order a direct call would have left them, and its
  // result and return count become this method's own. The index is not checked here.
  qbx_pushMyStringP(mystr_createN(b->str, b->len));
  qbx_pushInt(index);
  return String_getCharAt(2);
}

int StringBuffer_getIndexOf(int argc) {
  VM_CHECK_ARGC(argc, 3);
  int start = 0;
  qbx_popInt(&start);
  MyString* s;
  qbx_popMyStringP(&s);
  StringBuffer* b = popBuffer();
  if (!b) {
    qbx_pushNull();
    return 1;
  }
  int length = positions(b, b->len);
  int found = 0;
  // A start outside 1 to length finds nothing and yields 0. That includes an empty buffer, where
  // length is 0 and no start qualifies, even for the empty text.
  if (start >= 1 && start <= length && start != QBX_NULL_INT) {
    if (s->len == 0) {
      found = length + 1;  // the empty text is found at the end
    } else {
      // The search works with 0-based positions: start 4 is passed as 3, and a match reported at 5
      // is returned as 6. A negative answer becomes 0, which is free to mean "not found" because
      // positions begin at 1.
      int at = mystrb_getIndexOfStr_x(b, s, start - 1);
      found = at < 0 ? 0 : at + 1;
    }
  }
  qbx_pushInt(found);
  return 1;
}

int StringBuffer_subString(int argc) {
  VM_CHECK_ARGC(argc, 3);
  int end = 0, start = 0;
  qbx_popInt(&end);
  qbx_popInt(&start);
  StringBuffer* b = popBuffer();
  if (!b || start < 1 || end < start || end > b->len) {
    pushNullString();
    return 1;
  }
  // Both ends are inclusive and both move down by one: 2 to 4 is passed as 1 and 3. A null piece
  // is turned into the null string, so one value is pushed on every path.
  MyString* piece = mystrb_subString_x(b, start - 1, end - 1);
  if (piece)
    qbx_pushMyStringP(piece);
  else
    pushNullString();
  return 1;
}

int StringBuffer_equals(int argc) {
  VM_CHECK_ARGC(argc, 2);
  MyString* s;
  qbx_popMyStringP(&s);
  StringBuffer* b = popBuffer();
  // A null receiver compares as unequal; the b test also keeps mystrb_equals from being called
  // with null.
  qbx_pushInt(b && mystrb_equals(b, s) ? 1 : 0);
  return 1;
}

int StringBuffer_equalsIgnoreCase(int argc) {
  VM_CHECK_ARGC(argc, 2);
  MyString* s;
  qbx_popMyStringP(&s);
  StringBuffer* b = popBuffer();
  qbx_pushInt(b && mystrb_equalsIgnoreCase(b, s) ? 1 : 0);
  return 1;
}

int StringBuffer_expandTabs(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return inPlace(mystrb_expandTabs);
}

int StringBuffer_toLowerCase(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return inPlace(mystrb_toLowerCase);
}

int StringBuffer_toUpperCase(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return inPlace(mystrb_toUpperCase);
}

int StringBuffer_trim(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return inPlace(mystrb_trim);
}

int StringBuffer_trimLeft(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return inPlace(mystrb_trimLeft);
}

int StringBuffer_trimRight(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return inPlace(mystrb_trimRight);
}

int StringBuffer_trimWhiteSpace(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return inPlace(mystrb_trimWhiteSpace);
}

int StringBuffer_trimLeftWhiteSpace(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return inPlace(mystrb_trimLeftWhiteSpace);
}

int StringBuffer_trimRightWhiteSpace(int argc) {
  VM_CHECK_ARGC(argc, 1);
  return inPlace(mystrb_trimRightWhiteSpace);
}

int StringBuffer_insertAt(int argc) {
  VM_CHECK_ARGC(argc, 3);
  MyString* s;
  qbx_popMyStringP(&s);
  int index = 0;
  qbx_popInt(&index);
  StringBuffer* b = popBuffer();
  // Only positions of existing characters are accepted. With "ABC", 1 to 3 insert before that
  // character, while 4 leaves the buffer unchanged; an empty buffer accepts no index.
  if (!b || index < 1 || index == QBX_NULL_INT || index > positions(b, b->len)) return 0;
  // mystrb_insertAt takes a byte offset, so a character position is converted first. In byte mode,
  // index 3 is simply offset 2.
  int at = characterSemantics() ? mystrByteIdx(b->str, index - 1) : index - 1;
  mystrb_insertAt(b, at, s);
  return 0;
}

int StringBuffer_replaceAt(int argc) {
  VM_CHECK_ARGC(argc, 4);
  MyString* s;
  qbx_popMyStringP(&s);
  int length = 0, index = 0;
  qbx_popInt(&length);
  qbx_popInt(&index);
  StringBuffer* b = popBuffer();
  // Nulls are rejected before the subtraction below, which would otherwise turn a null index into
  // an ordinary number.
  if (!b || index == QBX_NULL_INT || length == QBX_NULL_INT) return 0;
  mystrb_replaceAt_x(b, index - 1, length, s);
  return 0;
}

int StringBuffer_replace(int argc) {
  VM_CHECK_ARGC(argc, 4);
  int occurrences = 0;
  qbx_popInt(&occurrences);
  MyString* newStr;
  MyString* oldStr;
  qbx_popMyStringP(&newStr);
  qbx_popMyStringP(&oldStr);
  StringBuffer* b = popBuffer();
  // An empty buffer returns before the empty-text case below, so replacing the empty text in it
  // appends nothing. An occurrences value of 0 is passed on to mystrb_replace.
  if (!b || b->len == 0 || occurrences < 0 || occurrences == QBX_NULL_INT) return 0;
  if (oldStr->len == 0) {
    // The empty text is found once, at the end of the text.
    if (newStr->len) mystrb_append(b, newStr);
    return 0;
  }
  mystrb_replace(b, oldStr, newStr, occurrences);
  return 0;
}

int StringTokenizer_C_create(int argc) {
  VM_CHECK_ARGC(argc, 2);
  MyString* delimiters;
  MyString* source;
  qbx_popMyStringP(&delimiters);
  qbx_popMyStringP(&source);
  qbx_pushObj(st_create(source, delimiters));
  return 1;
}

int StringTokenizer_C_createExt(int argc) {
  VM_CHECK_ARGC(argc, 4);
  int withNulls = 0;
  qbx_popInt(&withNulls);
  MyString* escape;
  MyString* delimiters;
  MyString* source;
  qbx_popMyStringP(&escape);
  qbx_popMyStringP(&delimiters);
  qbx_popMyStringP(&source);
  // An empty escape is passed as a null pointer, meaning no escape character. A null withNulls
  // counts as false, so it has to be tested apart from 0.
  StringTokenizer* t =
      st_createExt(source, delimiters, escape->len ? escape : nullptr, withNulls != 0 && withNulls != QBX_NULL_INT);
  qbx_pushObj(t);
  return 1;
}

int StringTokenizer_hasMoreTokens(int argc) {
  VM_CHECK_ARGC(argc, 1);
  StringTokenizer* t = popTokenizer();
  qbx_pushInt(t ? st_hasMoreTokens(t) : 0);
  return 1;
}

int StringTokenizer_nextToken(int argc) {
  VM_CHECK_ARGC(argc, 1);
  StringTokenizer* t = popTokenizer();
  // A null token means there is none to return and gives the null string. An empty token gives the
  // blank string instead, so a caller that asked for empty tokens can tell the two apart.
  MyString* token = t ? st_nextToken(t) : nullptr;
  if (!token)
    pushNullString();
  else
    qbx_pushMyStringP(token->len ? token : mystr_getBlank());
  return 1;
}

int StringTokenizer_countTokens(int argc) {
  VM_CHECK_ARGC(argc, 1);
  StringTokenizer* t = popTokenizer();
  qbx_pushInt(t ? st_countTokens(t) : 0);
  return 1;
}

}  // extern "C"
