// Objects, classes and allocation pools.
// All libraries of the process share one list of pools, so one report shows
// every record kind still alive at program end.
#include "myAlloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "myArray.h"
#include "myLog.h"

namespace {
AllocPool* g_pools = nullptr;  // head: the pool first used last

}  // namespace

extern "C" {

void myOutOfMemory(void) {
  std::fputs("Out of memory error. Program ends.\n", stderr);
  std::fflush(nullptr);
  std::_Exit(1);
}

void* myMalloc(size_t size) {
  void* p = std::malloc(size);
  if (!p && size != 0) myOutOfMemory();
  return p;
}

void* myMallocZero(size_t size) {
  void* p = myMalloc(size);
  if (p) std::memset(p, 0, size);
  return p;
}

void* myRealloc(void* block, size_t size) {
  void* p = std::realloc(block, size);
  if (!p && size != 0) myOutOfMemory();
  return p;
}

void myFree(void* block) { std::free(block); }

char* myStrdup(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(myMalloc(n));
  std::memcpy(copy, text, n);
  return copy;
}

char* my_setstr(char** slot, const char* text) {
  myFree(*slot);
  *slot = myStrdup(text);
  return *slot;
}

void* my_malloc_raw_x(AllocPool* pool, size_t size) {
  if (pool->allocCount == 0) {  // first use: link at the head
    pool->next = g_pools;
    g_pools = pool;
  }
  pool->allocCount++;
  return myMalloc(size);
}

void* my_malloc_x(AllocPool* pool, size_t size) {
  void* p = my_malloc_raw_x(pool, size);
  if (p) std::memset(p, 0, size);
  return p;
}

void my_free_x(AllocPool* pool, void* record) {
  if (!record) return;
  pool->freeCount++;
  myFree(record);
}

int my_malloc_debug(int all) {
  int differing = 0;
  for (AllocPool* p = g_pools; p; p = p->next) {
    int diff = p->allocCount - p->freeCount;
    if (diff != 0) differing++;
    if (all || diff != 0) std::fprintf(stderr, "%-16s: %6d - %6d = %6d\n", p->name, p->allocCount, p->freeCount, diff);
  }
  return differing;
}

AllocPool* my_allocPools(void) { return g_pools; }

int mysetenv(const char* name, const char* value, int overwrite) { return setenv(name, value, overwrite); }
int myunsetenv(const char* name) { return unsetenv(name); }
char* myos_getenv(const char* name) { return std::getenv(name); }

void myobj_retain(void* object) {
  if (object) static_cast<MyObject*>(object)->refCount++;
}

void myobj_release(void* object) {
  if (!object) return;
  MyObject* o = static_cast<MyObject*>(object);
  // A count already at 0 means the holder's reference was dropped before:
  // calling the free function again would free the object twice.
  if (o->refCount <= 0)
    msgInternalError(__FILE__, __LINE__, "release of %s with reference count %d", o->myClass ? o->myClass->name : "?",
                     o->refCount);
  if (--o->refCount == 0) {
    // An INTERFACE variable may still hold the object's weak reference: it must
    // see the object gone, whatever the class's own release function does.
    if (MyWeakReference* w = o->_weakref) {
      o->_weakref = nullptr;
      myweakref_clear(w);
    }
    o->myClass->release(o);
  }
}

void myobj_assign(void** slot, void* object) {
  if (*slot == object) return;
  myobj_retain(object);
  void* old = *slot;
  *slot = object;
  myobj_release(old);
}

}  // extern "C"
