// Localized string files: load, check and binary search of .42s files.
// A file is {u32 N; N entries {u32 key offset; u32 value offset} sorted by key;
// string area of NUL-terminated texts}; it stays mapped while it is listed.
#include "myLocalStr.h"

#include <cstdio>
#include <cstring>

#include "myAlloc.h"
#include "myFileName.h"
#include "myLog.h"
#include "myString.h"
#include "myos.h"

namespace {

struct LocalizedStringFile {
  MyString* path;          // expanded path (interned, one reference)
  const uint8_t* entries;  // first entry
  const char* strings;     // string area
  int32_t count;
  int32_t warnMissing;
  LocalizedStringFile* next;
};

QBX_ALLOC_POOL(lsfPool, "LocalizedStringFile");
LocalizedStringFile* files = nullptr;  // load order

uint32_t le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Binary search of one file; null when the key is not there.
const char* lookup(const LocalizedStringFile* f, const char* key) {
  int32_t lo = 0, hi = f->count - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    const uint8_t* e = f->entries + 8 * static_cast<size_t>(mid);
    int c = std::strcmp(key, f->strings + le32(e));
    if (c == 0) return f->strings + le32(e + 4);
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return nullptr;
}

}  // namespace

void kvf_openFile(const char* path, const char* name, int warnMissing) {
  char full[4096];
  if (!myos_fullpath(full, path, sizeof full)) std::snprintf(full, sizeof full, "%s", path);
  MyString* expanded = mystr_create(full);
  for (LocalizedStringFile* f = files; f; f = f->next)
    if (f->path == expanded) return;  // interned: same text, same string

  int32_t size = 0;
  const uint8_t* data = static_cast<const uint8_t*>(myos_mmap(full, &size));
  if (!data) msgError1(-8007, name);
  // The last byte is a NUL, the count and its entries fit, and every offset
  // lies inside the string area: then every key and value is terminated.
  uint64_t n = size >= 4 ? le32(data) : 0;
  if (size < 5 || data[size - 1] != 0 || 4 + 8 * n >= static_cast<uint64_t>(size))
    msgError1(-8070, full);
  uint64_t areaSize = static_cast<uint64_t>(size) - 4 - 8 * n;
  for (uint64_t i = 0; i < 2 * n; i++)
    if (le32(data + 4 + 4 * i) >= areaSize) msgError1(-8070, full);

  auto* f = static_cast<LocalizedStringFile*>(my_malloc_x(&lsfPool, sizeof(LocalizedStringFile)));
  f->path = nullptr;
  s_ass(&f->path, expanded);
  f->entries = data + 4;
  f->strings = reinterpret_cast<const char*>(data + 4 + 8 * n);
  f->count = static_cast<int32_t>(n);
  f->warnMissing = warnMissing;
  f->next = nullptr;
  LocalizedStringFile** tail = &files;
  while (*tail) tail = &(*tail)->next;
  *tail = f;
}

const char* kvf_getValue(const char* key, const char* defaultText) {
  if (!files) return defaultText;
  for (LocalizedStringFile* f = files; f; f = f->next)
    if (const char* v = lookup(f, key)) return v;
  if (files->warnMissing) mymsg_printWarning(-8008, key, nullptr, nullptr);
  return defaultText;
}

void myLStr_cleanup(void) {
  while (files) {
    LocalizedStringFile* f = files;
    files = f->next;
    s_free(&f->path);
    my_free_x(&lsfPool, f);  // the mapping stays: mappings live as long as the process
  }
}

void kvf_open(const char* name, const char* searchPath, int warnMissing, int mustExist) {
  MyString* found = fn_searchE(mystr_create(name), searchPath, ".42s");
  if (!found) {
    if (mustExist) msgError1(-8006, name);
    return;
  }
  kvf_openFile(found->chars, name, warnMissing);
}
