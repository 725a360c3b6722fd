// Hash tables: open addressing from NUL-terminated byte keys to pointers.
// The table stays at most about half full; deleted slots keep a marker so
// probe paths through them stay intact, and rebuilds drop the markers.
//
// Design. Keys come from outside the process (JSON member names, request
// bodies, files): the intern table alone files every text the process
// makes. A hash anyone can compute lets a sender pick thousands of keys
// that share one probe path, and each insertion then walks all of them. So
// the hash is keyed: a multiply-mix hash (wyhash's construction) whose seed
// and secret come from a key drawn once per process from the system's
// random source, through SipHash. Without the key, keys of one path can
// only be found by chance, and a short key still costs two multiplies, so
// the intern table pays about what the unkeyed byte sum cost it. The key stays for the life of the process (a forked
// child keeps it, with the tables it inherits), so slot order differs from
// one run to the next: callers that show entries in order keep their own.
#include "myHash.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#if __has_include(<sys/random.h>)
#include <sys/random.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "myAlloc.h"
#include "myLog.h"

namespace {

QBX_ALLOC_POOL(hashPool, "MyHash");

constexpr int32_t kPrimes[] = {53,       97,       193,       389,       769,       1543,     3079,
                               6151,     12289,    24593,     49157,     98317,     196613,   393241,
                               786433,   1572869,  3145739,   6291469,   12582917,  25165843, 50331653,
                               100663319, 201326611, 402653189, 805306457, 1610612741};
constexpr int32_t kPrimeCount = sizeof kPrimes / sizeof kPrimes[0];
constexpr int32_t kStartIndex = 2;  // 193 slots

// ---- the keyed hash

struct HashKey {
  uint64_t k0, k1;
};

// What the table's hash keeps of the process's key: the seed its state
// starts from and the secret it multiplies by.
struct TableKey {
  uint64_t seed, secret;
};

inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline uint64_t load64(const unsigned char* p) {
  uint64_t x;
  std::memcpy(&x, p, sizeof x);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  x = __builtin_bswap64(x);
#endif
  return x;  // the first byte lowest
}

// SipHash with C compression and D finalization rounds over n bytes.
template <int C, int D>
uint64_t sipHash(const unsigned char* p, size_t n, uint64_t k0, uint64_t k1) {
  uint64_t v0 = k0 ^ 0x736f6d6570736575ull, v1 = k1 ^ 0x646f72616e646f6dull;
  uint64_t v2 = k0 ^ 0x6c7967656e657261ull, v3 = k1 ^ 0x7465646279746573ull;
  auto rounds = [&](int count) {
    for (int r = 0; r < count; r++) {
      v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
      v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
      v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
      v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
    }
  };
  const unsigned char* end = p + (n & ~size_t{7});
  for (; p < end; p += 8) {
    uint64_t m = load64(p);
    v3 ^= m;
    rounds(C);
    v0 ^= m;
  }
  // The last word: the bytes left, the length's low byte on top.
  uint64_t b = static_cast<uint64_t>(n) << 56;
  switch (n & 7) {
    case 7: b |= static_cast<uint64_t>(p[6]) << 48; [[fallthrough]];
    case 6: b |= static_cast<uint64_t>(p[5]) << 40; [[fallthrough]];
    case 5: b |= static_cast<uint64_t>(p[4]) << 32; [[fallthrough]];
    case 4: b |= static_cast<uint64_t>(p[3]) << 24; [[fallthrough]];
    case 3: b |= static_cast<uint64_t>(p[2]) << 16; [[fallthrough]];
    case 2: b |= static_cast<uint64_t>(p[1]) << 8; [[fallthrough]];
    case 1: b |= static_cast<uint64_t>(p[0]); break;
    default: break;
  }
  v3 ^= b;
  rounds(C);
  v0 ^= b;
  v2 ^= 0xff;
  rounds(D);
  return v0 ^ v1 ^ v2 ^ v3;
}

// Fills buf from the system's random source: getrandom, then /dev/urandom.
bool systemRandom(void* buf, size_t n) {
  unsigned char* p = static_cast<unsigned char*>(buf);
  size_t done = 0;
#if __has_include(<sys/random.h>)
  while (done < n) {
    ssize_t got = getrandom(p + done, n - done, GRND_NONBLOCK);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  if (done == n) return true;
#endif
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  while (done < n) {
    ssize_t got = read(fd, p + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  return done == n;
}

// The process's key, drawn on first use. Without a random source (an early
// boot, a sandbox that refuses both) the key mixes what differs between
// processes and runs: the clocks, the process and the addresses the loader
// chose; weaker, but still no key a sender can compute in advance.
HashKey drawKey() {
  HashKey k{};
  if (systemRandom(&k, sizeof k)) return k;
  timespec real{}, mono{};
  clock_gettime(CLOCK_REALTIME, &real);
  clock_gettime(CLOCK_MONOTONIC, &mono);
  uint64_t seed[4] = {static_cast<uint64_t>(real.tv_sec) ^ static_cast<uint64_t>(real.tv_nsec) << 32,
                      static_cast<uint64_t>(mono.tv_sec) << 32 ^ static_cast<uint64_t>(mono.tv_nsec),
                      static_cast<uint64_t>(getpid()) ^ reinterpret_cast<uintptr_t>(&k),
                      reinterpret_cast<uintptr_t>(&drawKey) ^ reinterpret_cast<uintptr_t>(&errno)};
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(seed);
  k.k0 = sipHash<2, 4>(bytes, sizeof seed, 0x0706050403020100ull, 0x0f0e0d0c0b0a0908ull);
  k.k1 = sipHash<2, 4>(bytes, sizeof seed, k.k0, ~k.k0);
  return k;
}

// 64 x 64 -> 128-bit product, its halves folded: the table hash's mixing
// step (one multiply instruction on 64-bit machines).
inline uint64_t mix(uint64_t a, uint64_t b) {
  const unsigned __int128 r = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

// The table key, derived from the drawn key. The secret is a multiplier:
// odd, with about as many bits set as clear (a sparse one spreads little),
// so words are drawn from the key's SipHash stream until one qualifies.
TableKey deriveTableKey() {
  const HashKey k = drawKey();
  TableKey t{};
  uint64_t counter = 0;
  do {
    t.secret = sipHash<2, 4>(reinterpret_cast<const unsigned char*>(&counter), sizeof counter, k.k0, k.k1) | 1;
    counter++;
  } while (__builtin_popcountll(t.secret) < 28 || __builtin_popcountll(t.secret) > 36);
  t.seed = k.k0 ^ mix(k.k0 ^ 0xa0761d6478bd642full, t.secret);
  return t;
}

// Drawn once, whichever thread hashes first (a thread-safe local static).
inline const TableKey& tableKey() {
  static const TableKey key = deriveTableKey();
  return key;
}

inline uint64_t load32(const unsigned char* p) {
  uint32_t x;
  std::memcpy(&x, p, sizeof x);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  x = __builtin_bswap32(x);
#endif
  return x;
}

// The table hash of n bytes: a keyed multiply-mix hash of the wyhash family
// (the kind Go's and Zig's hash maps use), sixteen bytes a step. Short keys,
// the common case, take two loads and two multiplies. Without the secret and
// the seed no sender can tell which keys share a slot or a probe path.
uint64_t tableHash(const unsigned char* p, size_t n) {
  const TableKey& k = tableKey();
  uint64_t seed = k.seed, a, b;
  if (n <= 16) {
    if (n >= 4) {
      const size_t q = (n >> 3) << 2;  // 4 when n >= 8: the two halves overlap less
      a = load32(p) << 32 | load32(p + q);
      b = load32(p + n - 4) << 32 | load32(p + n - 4 - q);
    } else if (n > 0) {
      a = static_cast<uint64_t>(p[0]) << 16 | static_cast<uint64_t>(p[n >> 1]) << 8 | p[n - 1];
      b = 0;
    } else {
      a = b = 0;
    }
  } else {
    size_t left = n;
    for (; left > 16; left -= 16, p += 16) seed = mix(load64(p) ^ k.secret, load64(p + 8) ^ seed);
    a = load64(p + left - 16);
    b = load64(p + left - 8);
  }
  return mix(k.secret ^ n, mix(a ^ k.secret, b ^ seed));
}

void allocSlots(MyHash* h, int32_t primeIndex) {
  h->primeIndex = primeIndex;
  h->size = kPrimes[primeIndex];
  h->key = static_cast<char**>(myMallocZero(sizeof(char*) * h->size));
  h->content = static_cast<void**>(myMallocZero(sizeof(void*) * h->size));
  h->status = static_cast<uint8_t*>(myMallocZero(h->size));
  h->hash = static_cast<uint32_t*>(myMallocZero(sizeof(uint32_t) * h->size));
  h->countValid = 0;
  h->countDeleted = 0;
}

void freeSlots(MyHash* h) {
  myFree(h->key);
  myFree(h->content);
  myFree(h->status);
  myFree(h->hash);
}

// Slot of key: the slot holding it (state VALIDCELL), else where a new entry
// goes: the first deleted slot on the probe path, or the empty slot ending it.
// A probe reads the slot's stored hash, which is 0 exactly when the slot
// holds no entry (myhash_hash is never 0): the state is read only for such
// a slot, and the key text only when the hashes agree. One array, not two,
// is touched for each slot passed on the way.
int32_t findSlot(const MyHash* h, const char* key, uint32_t hash) {
  const uint32_t size = static_cast<uint32_t>(h->size);
  uint32_t i = hash % size;
  const uint32_t step = hash % (size - 1) + 1;
  int32_t firstDeleted = -1;
  for (uint32_t n = 0; n < size; n++) {
    const uint32_t stored = h->hash[i];
    if (stored == hash) {
      if (std::strcmp(h->key[i], key) == 0) return static_cast<int32_t>(i);
    } else if (stored == 0) {
      if (h->status[i] == MYHASH_EMPTY) return firstDeleted >= 0 ? firstDeleted : static_cast<int32_t>(i);
      if (firstDeleted < 0) firstDeleted = static_cast<int32_t>(i);
    }
    i += step;
    if (i >= size) i -= size;
  }
  QBX_ASSERT(firstDeleted >= 0);
  return firstDeleted;
}

// Files an entry in the first empty slot of its probe path (a table without
// markers that does not hold the key).
void place(MyHash* h, char* key, void* content, uint32_t hash) {
  const uint32_t size = static_cast<uint32_t>(h->size);
  uint32_t i = hash % size;
  const uint32_t step = hash % (size - 1) + 1;
  while (h->hash[i] != 0) {
    i += step;
    if (i >= size) i -= size;
  }
  h->status[i] = VALIDCELL;
  h->key[i] = key;
  h->hash[i] = hash;
  h->content[i] = content;
  h->countValid++;
}

// Rebuild: one prime up into fresh arrays when live entries outnumber the
// markers, otherwise the same size with the markers dropped. The same-size
// rebuild (a table whose entries come and go, like the intern table's) sets
// the live entries aside and refiles them into its own cleared arrays: fresh
// arrays of a large table cost a page fault per page at every rebuild.
void rebuild(MyHash* h) {
  if (h->countValid <= h->countDeleted) {
    struct Live {
      char* key;
      void* content;
      uint32_t hash;
    };
    Live* live = static_cast<Live*>(myMalloc(sizeof(Live) * static_cast<size_t>(h->countValid + 1)));
    int32_t n = 0;
    for (int32_t j = 0; j < h->size; j++)
      if (h->status[j] == VALIDCELL) live[n++] = {h->key[j], h->content[j], h->hash[j]};
    myhash_clear(h);
    for (int32_t j = 0; j < n; j++) place(h, live[j].key, live[j].content, live[j].hash);
    myFree(live);
    return;
  }
  MyHash old = *h;
  QBX_ASSERT(h->primeIndex + 1 < kPrimeCount);
  allocSlots(h, h->primeIndex + 1);
  for (int32_t j = 0; j < old.size; j++)
    if (old.status[j] == VALIDCELL) place(h, old.key[j], old.content[j], old.hash[j]);
  freeSlots(&old);
}

// Applied before every operation that may add an entry.
inline void loadLimit(MyHash* h) {
  if (h->countValid + h->countDeleted > h->size / 2) rebuild(h);
}

// Claims slot i (not VALIDCELL) for key, whose myhash_hash is hash.
inline void claim(MyHash* h, int32_t i, const char* key, uint32_t hash) {
  if (h->status[i] == MYHASH_DELETED) h->countDeleted--;
  h->status[i] = VALIDCELL;
  h->key[i] = const_cast<char*>(key);
  h->hash[i] = hash;
  h->content[i] = nullptr;
  h->countValid++;
}

// Turns the entry of slot i into a deletion marker.
inline void vacate(MyHash* h, int32_t i) {
  h->status[i] = MYHASH_DELETED;
  h->key[i] = nullptr;
  h->content[i] = nullptr;
  h->hash[i] = 0;
  h->countValid--;
  h->countDeleted++;
}

}  // namespace

extern "C" {

uint64_t myhash_siphash13(const void* data, size_t n, uint64_t k0, uint64_t k1) {
  return sipHash<1, 3>(static_cast<const unsigned char*>(data), n, k0, k1);
}

uint32_t myhash_hash(const char* key) { return myhash_hashBytes(key, std::strlen(key)); }

uint32_t myhash_hashBytes(const void* data, size_t n) {
  uint64_t h = tableHash(static_cast<const unsigned char*>(data), n);
  uint32_t folded = static_cast<uint32_t>(h ^ (h >> 32));
  return folded ? folded : 1;  // 0 marks a slot without entry
}

MyHash* MyHash_create(void) {
  MyHash* h = static_cast<MyHash*>(my_malloc_x(&hashPool, sizeof(MyHash)));
  allocSlots(h, kStartIndex);
  return h;
}

void MyHash_free(MyHash* h) {
  if (!h) return;
  freeSlots(h);
  my_free_x(&hashPool, h);
}

void MyHash_freeX(MyHash* h) {
  if (!h) return;
  for (int32_t i = 0; i < h->size; i++) std::free(h->content[i]);
  MyHash_free(h);
}

void* myhash_get(MyHash* h, const char* key) {
  if (!key) return nullptr;
  int32_t i = findSlot(h, key, myhash_hash(key));
  return h->status[i] == VALIDCELL ? h->content[i] : nullptr;
}

void myhash_insert(MyHash* h, const char* key, void* value) {
  if (!key) return;
  loadLimit(h);
  uint32_t hash = myhash_hash(key);
  int32_t i = findSlot(h, key, hash);
  if (h->status[i] == VALIDCELL) return;
  claim(h, i, key, hash);
  h->content[i] = value;
}

int myhash_set(MyHash* h, const char* key, void* value) {
  if (!key) return 0;
  loadLimit(h);
  uint32_t hash = myhash_hash(key);
  int32_t i = findSlot(h, key, hash);
  if (h->status[i] != VALIDCELL) claim(h, i, key, hash);
  h->key[i] = const_cast<char*>(key);
  h->content[i] = value;
  return i;
}

void** myhash_try(MyHash* h, const char* key) {
  QBX_ASSERT(key != NULL);
  return myhash_tryHashed(h, key, myhash_hash(key));
}

void** myhash_tryHashed(MyHash* h, const char* key, uint32_t hash) {
  QBX_ASSERT(key != NULL && hash != 0);
  loadLimit(h);
  int32_t i = findSlot(h, key, hash);
  if (h->status[i] != VALIDCELL) claim(h, i, key, hash);
  return &h->content[i];
}

void myhash_setcell(MyHash* h, void** cell, const char* key, void* value) {
  QBX_ASSERT(cell >= h->content && cell < h->content + h->size);
  ptrdiff_t i = cell - h->content;
  QBX_ASSERT(h->status[i] == VALIDCELL);
  h->key[i] = const_cast<char*>(key);
  h->content[i] = value;
}

void myhash_remove(MyHash* h, const char* key) {
  if (!key) return;
  int32_t i = findSlot(h, key, myhash_hash(key));
  if (h->status[i] != VALIDCELL) return;
  vacate(h, i);
}

int myhash_removeValue(MyHash* h, const char* key, const void* value) {
  if (!key) return 0;
  return myhash_removeValueHashed(h, key, value, myhash_hash(key));
}

int myhash_removeValueHashed(MyHash* h, const char* key, const void* value, uint32_t hash) {
  if (!key) return 0;
  int32_t i = findSlot(h, key, hash);
  if (h->status[i] != VALIDCELL || h->content[i] != value) return 0;
  vacate(h, i);
  return 1;
}

void myhash_clear(MyHash* h) {
  const size_t size = static_cast<size_t>(h->size);
  std::memset(h->status, MYHASH_EMPTY, size);
  std::memset(h->key, 0, sizeof(char*) * size);
  std::memset(h->content, 0, sizeof(void*) * size);
  std::memset(h->hash, 0, sizeof(uint32_t) * size);
  h->countValid = 0;
  h->countDeleted = 0;
}

void myhash_reset(MyHash* h, int32_t minSlots) {
  int32_t index = kStartIndex;
  while (index + 1 < kPrimeCount && kPrimes[index] < minSlots) index++;
  freeSlots(h);
  allocSlots(h, index);
}

char** myhash_first(MyHash* h) {
  for (int32_t i = 0; i < h->size; i++)
    if (h->status[i] == VALIDCELL) return &h->key[i];
  return nullptr;
}

char** myhash_next(MyHash* h, char** keyCell) {
  if (!keyCell) return nullptr;
  QBX_ASSERT(keyCell >= h->key && keyCell < h->key + h->size);
  for (ptrdiff_t i = keyCell - h->key + 1; i < h->size; i++)
    if (h->status[i] == VALIDCELL) return &h->key[i];
  return nullptr;
}

}  // extern "C"
