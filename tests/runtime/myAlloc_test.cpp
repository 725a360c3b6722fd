// Allocation pools, the pool report and the object reference rule.
#include "myAlloc.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "myHash.h"

#include "support.h"

namespace {

QBX_ALLOC_POOL(poolA, "TestPoolA");
QBX_ALLOC_POOL(poolB, "TestPoolB");
QBX_ALLOC_POOL(poolUnused, "TestPoolUnused");

// The pools of the process are shared: records an earlier test keeps alive
// (a started library's strings) stay counted, so the report is read against
// the one taken before this test's pools were used.
TEST(MyAlloc, PoolsListedFromLastFirstUsedAndCounted) {
  int earlier = 0;
  std::string earlierLines = qbxtest::captureStderr([&] { earlier = my_malloc_debug(0); });
  void* a = my_malloc_x(&poolA, 16);
  void* b = my_malloc_x(&poolB, 32);
  EXPECT_EQ(my_allocPools(), &poolB);
  EXPECT_EQ(poolB.next, &poolA);
  EXPECT_EQ(static_cast<unsigned char*>(b)[31], 0);  // zero-filled

  std::string all = qbxtest::captureStderr([] { my_malloc_debug(1); });
  EXPECT_NE(all.find("TestPoolB       :      1 -      0 =      1\n"), std::string::npos);
  EXPECT_EQ(all.find("TestPoolUnused"), std::string::npos);

  int before = poolA.freeCount;
  my_free_x(&poolA, nullptr);
  EXPECT_EQ(poolA.freeCount, before);
  my_free_x(&poolA, a);
  my_free_x(&poolB, b);
  int now = 0;
  std::string differing = qbxtest::captureStderr([&] { now = my_malloc_debug(0); });
  EXPECT_EQ(now, earlier) << differing;
  EXPECT_EQ(differing, earlierLines);
  EXPECT_EQ(poolUnused.allocCount, 0);
}

struct Probe {
  MyObject hdr;
  int* freed;
};
void probeRelease(void* o) { ++*static_cast<Probe*>(o)->freed; }
const MyClass probeClass = {"test.Probe", probeRelease, nullptr, 0};

TEST(MyAlloc, ReferenceRuleReleasesOnceAtZero) {
  int freed = 0;
  Probe p{{0, &probeClass, nullptr}, &freed};
  void* slot = nullptr;
  myobj_assign(&slot, &p);
  EXPECT_EQ(p.hdr.refCount, 1);
  myobj_assign(&slot, &p);  // same object: nothing changes
  EXPECT_EQ(p.hdr.refCount, 1);
  myobj_assign(&slot, nullptr);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(slot, nullptr);
}

TEST(MyAllocDeathTest, ReleasingAtZeroIsAnInternalErrorNotADoubleFree) {
  int freed = 0;
  Probe p{{0, &probeClass, nullptr}, &freed};
  EXPECT_EXIT(myobj_release(&p), testing::ExitedWithCode(1), "INTERNAL ERROR:.*release of test.Probe");
}

// Memory runs out while a hash table rebuilds its slots (the intern table's
// case): the program ends with the message and status 1 at once. The exit
// handler stands for the libraries' clean-up, which would walk the
// half-rebuilt table: it must not run (it would end the process with SIGABRT).
// Address-space limits do not mix with the sanitizers' shadow memory.
#if !defined(__SANITIZE_ADDRESS__) && !defined(QBX_TEST_NO_RLIMIT)
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QBX_TEST_NO_RLIMIT
#endif
#endif
#endif
#ifndef QBX_TEST_NO_RLIMIT
long addressSpaceBytes() {
  long pages = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  return pages * 4096;
}

void fillUntilMemoryRunsOut() {
  std::atexit([] { std::abort(); });
  rlim_t limit = static_cast<rlim_t>(addressSpaceBytes()) + (64u << 20);
  struct rlimit r = {limit, limit};
  setrlimit(RLIMIT_AS, &r);
  MyHash* h = MyHash_create();
  char key[32];
  for (long i = 0;; i++) {
    std::snprintf(key, sizeof key, "k%ld", i);
    myhash_insert(h, myStrdup(key), nullptr);
  }
}

TEST(MyAllocDeathTest, OutOfMemoryEndsAtOnceWithoutExitHandlers) {
  EXPECT_EXIT(fillUntilMemoryRunsOut(), testing::ExitedWithCode(1), "Out of memory error. Program ends.");
}
#endif

}  // namespace
