// Dictionaries (Dictionary_ family): text keys to variables of one element type.
//
// Design. The hash table maps each key to a counted DictionaryCell, and the
// cells form a doubly linked list in insertion order, which is the order of
// iteration; a removed key added again goes to the end. The cell owns its key
// copy, which is also the table's key pointer, and its value storage. The
// dictionary holds one reference to each cell it contains; a stack reference
// to an element holds one more, so the element stays readable and writable
// after its entry is removed, detached from the dictionary.
#include "myDictionary.h"

#include <cstring>

#include "myArray.h"
#include "myAssign.h"
#include "myLog.h"
#include "myStack.h"

#define HASH_CHECK(cond, text) ((cond) ? (void)0 : msgInternalError("myHash", __LINE__, "%s", text))

namespace {

QBX_ALLOC_POOL(g_dictionaryPool, "Dictionary");
QBX_ALLOC_POOL(g_cellPool, "DictionaryCell");

size_t storageSize(const FieldType* t) { return t->ftSize > 0 ? static_cast<size_t>(t->ftSize) : 1; }

void unlink(Dictionary* d, DictionaryCell* c) {
  if (c->prev)
    c->prev->next = c->next;
  else
    d->firstCell = c->next;
  if (c->next)
    c->next->prev = c->prev;
  else
    d->lastCell = c->prev;
}

// The cell leaves the dictionary: its key copy goes and the dictionary's
// reference is dropped (the cell lives on while the stack refers to it).
void detach(DictionaryCell* c) {
  myFree(c->key);
  c->key = nullptr;
  c->prev = c->next = nullptr;
  myobj_release(c);
}

}  // namespace

extern "C" {

FieldType* Dictionary__fieldType = nullptr;
const MyClass Dictionary__myClass = {"base.Dictionary", reinterpret_cast<void (*)(void*)>(Dictionary_free),
                                     &Dictionary__fieldType, 0};
const MyClass DictionaryCell__myClass = {"base.DictionaryCell",
                                         reinterpret_cast<void (*)(void*)>(DictionaryCell_free), nullptr, 0};

Dictionary* Dictionary_create(FieldType* dictionaryType) {
  Dictionary* d = static_cast<Dictionary*>(my_malloc_x(&g_dictionaryPool, sizeof(Dictionary)));
  d->header.myClass = &Dictionary__myClass;
  d->h = MyHash_create();
  d->elementType = dictionaryType->ftElementType;
  return d;
}

void Dictionary_free(Dictionary* d) {
  Dictionary_clear(d);
  MyHash_free(d->h);
  d->h = nullptr;
  if (MyWeakReference* w = d->header._weakref) {
    d->header._weakref = nullptr;
    myweakref_clear(w);
  }
  my_free_x(&g_dictionaryPool, d);
}

DictionaryCell* Dictionary_getCell(Dictionary* d, const char* key) {
  HASH_CHECK(key != nullptr, "key != NULL");
  void** slot = myhash_try(d->h, key);
  if (*slot) return static_cast<DictionaryCell*>(*slot);
  DictionaryCell* c = static_cast<DictionaryCell*>(my_malloc_x(&g_cellPool, sizeof(DictionaryCell)));
  c->header.myClass = &DictionaryCell__myClass;
  c->key = myStrdup(key);
  myhash_setcell(d->h, slot, c->key, c);
  c->value = Field{myMallocZero(storageSize(d->elementType)), d->elementType};
  field_init_zero(&c->value);
  field_init_null(&c->value);
  c->prev = d->lastCell;
  if (d->lastCell)
    d->lastCell->next = c;
  else
    d->firstCell = c;
  d->lastCell = c;
  c->header.refCount = 1;  // the dictionary's
  return c;
}

void Dictionary_subscript(Dictionary* d, const char* key, FieldType* type) {
  HASH_CHECK(key != nullptr, "key != NULL");
  DictionaryCell* c = Dictionary_getCell(d, key);
  qbx_pushObj(c);  // the stack cell keeps the entry alive
  MyStackCell* top = mystack_top;
  if (!type || type == d->elementType) {
    top->field = &c->value;
  } else {
    top->own = Field{c->value.data, type};
    top->field = &top->own;
  }
}

void Dictionary_remove(Dictionary* d, const char* key) {
  if (!key) return;
  DictionaryCell* c = static_cast<DictionaryCell*>(myhash_get(d->h, key));
  if (!c) return;
  unlink(d, c);
  myhash_remove(d->h, key);  // before the key copy, which may be key itself, goes
  detach(c);
}

void Dictionary_clear(Dictionary* d) {
  for (DictionaryCell* c = d->firstCell; c;) {
    DictionaryCell* next = c->next;
    detach(c);
    c = next;
  }
  d->firstCell = d->lastCell = nullptr;
  myhash_clear(d->h);
}

int Dictionary_copy(Dictionary* destination, Dictionary* source) {
  if (destination == source) return Dictionary_getLength(source);
  Dictionary_clear(destination);
  int32_t n = source->h->countValid;
  if (destination->h->size / 2 < n) myhash_reset(destination->h, 2 * n);
  for (DictionaryCell* s = source->firstCell; s; s = s->next) {
    DictionaryCell* t = Dictionary_getCell(destination, s->key);
    field_assign_field(&t->value, &s->value);
  }
  HASH_CHECK(destination->h->countValid == n, "dst->h->countValid == src->h->countValid");
  return n;
}

int Dictionary_getLength(Dictionary* d) { return d->h->countValid; }

void DictionaryCell_free(DictionaryCell* c) {
  HASH_CHECK(c->prev == nullptr && c->next == nullptr && c->key == nullptr, "cell detached");
  if (fieldtype_owns(c->value.type)) field_auto_free(&c->value);
  myFree(c->value.data);
  my_free_x(&g_cellPool, c);
}

}  // extern "C"
