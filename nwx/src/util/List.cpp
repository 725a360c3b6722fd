// Growable array of untyped pointers (the utility library's List).
#include "List.h"

#include <cstdlib>
#include <cstring>

#include "myLog.h"

extern "C" {

// The list is a heap record plus a separate pointer array that only an add enlarges. Removals and
// clearing shrink size and keep the allocation. Elements are never freed here directly; the
// caller's release callback, where given, does it.
List* ListCreateCapacity(int capacity) {
  if (capacity < 1) capacity = 1;
  auto* l = static_cast<List*>(std::malloc(sizeof(List)));
  if (!l) return nullptr;
  l->elements = static_cast<void**>(std::calloc(static_cast<size_t>(capacity), sizeof(void*)));
  if (!l->elements) {
    std::free(l);
    return nullptr;
  }
  l->capacity = capacity;
  l->size = 0;
  return l;
}

List* ListCreate(void) { return ListCreateCapacity(16); }

List* ListCopy(List* list, ListCopyFn copy) {
  List* c = ListCreateCapacity(list->capacity);
  if (!c) return nullptr;
  // Without a copy function both lists share the same element pointers, so only one of them should
  // release them.
  for (int i = 0; i < list->size; i++) c->elements[i] = copy ? copy(list->elements[i]) : list->elements[i];
  c->size = list->size;
  return c;
}

int ListSize(List* list) { return list->size; }

void* ListElementAt(List* list, int index) {
  QBX_ASSERT(index >= 0 && index < list->size);
  return list->elements[index];
}

void** ListAsArray(List* list, int* count) {
  *count = list->size;
  // This is the list's own array, so the pointer goes stale once an add replaces the array.
  return list->size ? list->elements : nullptr;
}

int ListAddElement(List* list, void* element) {
  // The array is replaced when the new size reaches the capacity, so one
  // slot past the last element is always free.
  if (list->size + 1 >= list->capacity) {
    // With capacity 16, the add made at size 15 already moves to 32 slots.
    int cap = list->capacity + 16 > list->size + 1 ? list->capacity + 16 : list->size + 1;
    auto* p = static_cast<void**>(std::calloc(static_cast<size_t>(cap), sizeof(void*)));
    // The old array is still in place here, which leaves the list usable after a failed
    // allocation.
    if (!p) return 0;
    if (list->size) std::memcpy(p, list->elements, sizeof(void*) * static_cast<size_t>(list->size));
    std::free(list->elements);
    list->elements = p;
    list->capacity = cap;
  }
  list->elements[list->size++] = element;
  return 1;
}

void ListSetElementAt(List* list, int index, void* element, ListReleaseFn release) {
  QBX_ASSERT(index >= 0 && index < list->size);
  if (release) release(list->elements[index]);
  // The old element is already released here, so passing the same pointer with a release function
  // would store a dead one.
  list->elements[index] = element;
}

void ListRemoveFirstElement(List* list, ListReleaseFn release) {
  if (list->size == 0) return;
  if (release) release(list->elements[0]);
  list->size--;
  // Size is already reduced, so it counts the elements to shift: of three, two move down and slot
  // 2 is nulled. The ranges overlap, hence memmove.
  std::memmove(list->elements, list->elements + 1, sizeof(void*) * static_cast<size_t>(list->size));
  list->elements[list->size] = nullptr;
}

void ListRemoveLastElement(List* list, ListReleaseFn release) {
  if (list->size == 0) return;
  list->size--;
  if (release) release(list->elements[list->size]);
  list->elements[list->size] = nullptr;
}

void ListClear(List* list, ListReleaseFn release) {
  if (release)
    for (int i = 0; i < list->size; i++) release(list->elements[i]);
  // Capacity and the old slot values stay; only size marks them as gone.
  list->size = 0;
}

void ListRelease(List** list, ListReleaseFn release) {
  if (!list || !*list) return;
  if ((*list)->size) ListClear(*list, release);
  std::free((*list)->elements);
  std::free(*list);
  *list = nullptr;
}

}  // extern "C"
