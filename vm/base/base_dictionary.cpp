// The base.Dictionary methods programs call on a DICTIONARY variable, and the
// subscript through which compiled code reaches a value by its key. Keys are
// taken without trailing blanks; a NULL key is the empty text.
#include "myArray.h"
#include "myAssign.h"
#include "myDictionary.h"
#include "myLog.h"
#include "myStack.h"
#include "myString.h"
#include "qbx_builtins.h"
#include "vm_builtins.h"

namespace {

constexpr int kFatal = 32;
constexpr int kError = 4;

// The dictionary a variable holds: null (after raising -8083) when it holds
// none; a variable of another kind stops the program.
Dictionary* dictionaryOf(Field* f) {
  if (f && f->data && f->type->ftType != T_Dictionary) {
    vm_exception(kFatal, -1260);
    return nullptr;
  }
  Dictionary* d = f && f->data ? *static_cast<Dictionary**>(f->data) : nullptr;
  if (!d) vm_exception(kError, -8083);
  return d;
}

Dictionary* popReceiver() {
  Field* f;
  qbx_popFieldP(&f);
  return dictionaryOf(f);
}

}  // namespace

extern "C" {

// clear(): removes every entry.
int Dictionary_C_clear(int argc) {
  VM_CHECK_ARGC(argc, 1);
  if (Dictionary* d = popReceiver()) Dictionary_clear(d);
  mystack_release(1);
  return 0;
}

// contains(key): TRUE when the key has an entry.
int Dictionary_C_contains(int argc) {
  VM_CHECK_ARGC(argc, 2);
  char* key;
  qbx_popStrClipped(&key);
  Dictionary* d = popReceiver();
  int found = d && myhash_get(d->h, key) != nullptr;
  mystack_release(2);
  if (d)
    qbx_pushBoolean(found);
  else
    qbx_pushNull();
  return 1;
}

// copyTo(dst): dst becomes a copy of the receiver, keys in the same order.
int Dictionary_C_copyTo(int argc) {
  VM_CHECK_ARGC(argc, 2);
  Field* dst;
  qbx_popFieldP(&dst);
  Dictionary* src = popReceiver();
  if (src) {
    if (!dst || !dst->data || dst->type->ftType != T_Dictionary) {
      vm_exception(kFatal, -1260);
    } else if (Dictionary* d = dictionaryOf(dst)) {
      // The element types must agree; a program that goes on after the error still gets the copy.
      if (d->elementType != src->elementType) vm_exception(kError, -8112);
      Dictionary_copy(d, src);
    }
  }
  mystack_release(2);
  return 0;
}

// getKeys(): a new DYNAMIC ARRAY OF STRING of the keys in insertion order.
int Dictionary_C_getKeys(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Dictionary* d = popReceiver();
  mystack_release(1);
  if (!d) {
    qbx_pushNull();
    return 1;
  }
  void* storage = nullptr;
  Field keys;
  makeDynamicArrayOfString(&keys, &storage);
  int i = 0;
  for (DictionaryCell* c = d->firstCell; c; c = c->next, i++) {
    Field e;
    qbxArray_getElement(&keys, i, &e);
    // Kept exactly: the empty key stays an empty text, not NULL.
    s_ass(static_cast<MyString**>(e.data), mystr_create(c->key));
  }
  qbx_retArray(&keys);
  return 1;
}

// getLength(): the number of entries.
int Dictionary_C_getLength(int argc) {
  VM_CHECK_ARGC(argc, 1);
  Dictionary* d = popReceiver();
  int n = d ? Dictionary_getLength(d) : 0;
  mystack_release(1);
  qbx_pushInt(d ? n : QBX_NULL_INT);
  return 1;
}

// remove(key): removes the key's entry; an absent key does nothing.
int Dictionary_C_remove(int argc) {
  VM_CHECK_ARGC(argc, 2);
  char* key;
  qbx_popStrClipped(&key);
  if (Dictionary* d = popReceiver()) Dictionary_remove(d, key);
  mystack_release(2);
  return 0;
}

// rts_dictionary_subscript(f, key): a reference to the key's value, made NULL
// when the key is new; the stack cell keeps the entry alive.
int rts_dictionary_subscript(int argc) {
  VM_CHECK_ARGC(argc, 2);
  char* key;
  qbx_popStrClipped(&key);
  Field* f;
  qbx_popFieldP(&f);
  Dictionary* d = dictionaryOf(f);
  if (!d) {
    mystack_release(2);
    qbx_pushNull();
    return 1;
  }
  FieldType* type = f->type->ftElementType;
  // The key may live in its popped cell, above the one the push takes.
  Dictionary_subscript(d, key, type);
  mystack_release(1);
  return 1;
}

}  // extern "C"
