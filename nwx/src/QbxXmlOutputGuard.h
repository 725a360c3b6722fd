// Output callbacks of a caller called from libxml2's output buffers: an
// exception one throws (the HTTP body writer does on a lost connection) must
// not unwind through libxml2's C frames, which would leave the buffer and the
// writer half-done. The guard holds it, libxml2 sees a failed write or close,
// and the exception goes on from the writer's own frame once libxml2 has
// returned (rethrow).
#pragma once

#include <exception>

struct QbxXmlOutputGuard {
  int (*write)(void* context, const char* data, int length);
  int (*close)(void* context);
  void* context;
  std::exception_ptr failure;

  static int Write(void* guard, const char* data, int length) noexcept {
    auto* g = static_cast<QbxXmlOutputGuard*>(guard);
    if (g->failure) return -1;
    try {
      return g->write(g->context, data, length);
    } catch (...) {
      g->failure = std::current_exception();
      return -1;
    }
  }
  static int Close(void* guard) noexcept {
    auto* g = static_cast<QbxXmlOutputGuard*>(guard);
    if (!g->close) return 0;
    try {
      return g->close(g->context);
    } catch (...) {
      if (!g->failure) g->failure = std::current_exception();
      return -1;
    }
  }
  // Throws the held exception, once.
  void rethrow() {
    if (!failure) return;
    std::exception_ptr f = failure;
    failure = nullptr;
    std::rethrow_exception(f);
  }
};
