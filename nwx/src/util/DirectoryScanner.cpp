// Listing of the regular files of a directory. Paths are formatted with
// snprintf into the scanner's 4096-byte areas; a path that would not fit is
// refused rather than cut.
#include "DirectoryScanner.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool fits(int n, size_t size) { return n >= 0 && static_cast<size_t>(n) < size; }

// The first occurrence of "." and the extension must end the name.
bool matches(const DirectoryScanner* s, const char* name) {
  if (!s->pattern) return true;
  const char* hit = std::strstr(name, s->pattern);
  return hit && hit[std::strlen(s->pattern)] == '\0';
}

}  // namespace

extern "C" {

DirectoryScanner* DirectoryScannerCreate(const char* dir, const char* subdir, const char* extension) {
  if (!dir) return nullptr;
  auto* s = static_cast<DirectoryScanner*>(std::calloc(1, sizeof(DirectoryScanner)));
  if (!s) return nullptr;
  int n = subdir ? std::snprintf(s->path, sizeof s->path, "%s/%s", dir, subdir)
                 : std::snprintf(s->path, sizeof s->path, "%s", dir);
  if (!fits(n, sizeof s->path)) {
    std::free(s);
    return nullptr;
  }
  if (extension) {
    size_t len = std::strlen(extension);
    s->pattern = static_cast<char*>(std::malloc(len + 2));
    if (!s->pattern) {
      std::free(s);
      return nullptr;
    }
    s->pattern[0] = '.';
    std::memcpy(s->pattern + 1, extension, len + 1);
    s->extensionLength = static_cast<int32_t>(len);
  }
  s->dir = opendir(s->path);
  if (!s->dir) {
    std::free(s->pattern);
    std::free(s);
    return nullptr;
  }
  return s;
}

const char* DirectoryScannerNext(DirectoryScanner* s) {
  if (!s || !s->dir) return nullptr;
  while (struct dirent* e = readdir(s->dir)) {
    if (!matches(s, e->d_name)) continue;
    struct stat st;
    if (fstatat(dirfd(s->dir), e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!fits(std::snprintf(s->current, sizeof s->current, "%s/%s", s->path, e->d_name), sizeof s->current)) continue;
    return s->current;
  }
  return nullptr;
}

const char* DirectoryScannerFirst(DirectoryScanner* s) { return DirectoryScannerNext(s); }

const char* DirectoryScannerGetPath(DirectoryScanner* s) { return s ? s->path : nullptr; }

void DirectoryScannerRelease(DirectoryScanner* s) {
  if (!s) return;
  std::free(s->pattern);
  if (s->dir) closedir(s->dir);
  std::free(s);
}

}  // extern "C"
