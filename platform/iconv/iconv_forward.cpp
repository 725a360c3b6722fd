// Stand-in for the character-set library libiconv: this machine's C library
// carries iconv itself and there is no separate libiconv.so, yet the launcher
// opens one by name. The three entry points forward to the C library's own.
#include <dlfcn.h>
#include <errno.h>
#include <iconv.h>

namespace {

using OpenFn = iconv_t (*)(const char*, const char*);
using ConvertFn = size_t (*)(iconv_t, char**, size_t*, char**, size_t*);
using CloseFn = int (*)(iconv_t);

struct CLibrary {
  OpenFn open = nullptr;
  ConvertFn convert = nullptr;
  CloseFn close = nullptr;
  CLibrary() {
    // Looked up in the C library itself: asked by plain name, the loader
    // could hand back these very functions.
    void* libc = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!libc) return;
    open = reinterpret_cast<OpenFn>(dlsym(libc, "iconv_open"));
    convert = reinterpret_cast<ConvertFn>(dlsym(libc, "iconv"));
    close = reinterpret_cast<CloseFn>(dlsym(libc, "iconv_close"));
    dlclose(libc);
  }
};

const CLibrary& cLibrary() {
  static const CLibrary lib;
  return lib;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) iconv_t iconv_open(const char* to, const char* from) {
  if (!cLibrary().open) {
    errno = ENOSYS;
    return reinterpret_cast<iconv_t>(-1);
  }
  return cLibrary().open(to, from);
}

__attribute__((visibility("default"))) size_t iconv(iconv_t cd, char** in, size_t* inLeft, char** out, size_t* outLeft) {
  if (!cLibrary().convert) {
    errno = ENOSYS;
    return static_cast<size_t>(-1);
  }
  return cLibrary().convert(cd, in, inLeft, out, outLeft);
}

__attribute__((visibility("default"))) int iconv_close(iconv_t cd) {
  if (!cLibrary().close) {
    errno = ENOSYS;
    return -1;
  }
  return cLibrary().close(cd);
}

}  // extern "C"
