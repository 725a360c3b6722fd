// Built-in table support: the stop of rows not built yet, and the built/not-built query.
// The rows themselves are data in vm_builtins_table.cpp.
#include "vm_builtins.h"

#include <array>
#include <cstring>
#include <utility>
#include <string>

namespace {

// The stopping handler of every row, by row index.
template <int... I>
std::array<QbxNativeFunction, sizeof...(I)> stopHandlers(std::integer_sequence<int, I...>) {
  return {&vm_notBuiltHandler<I>...};
}

const std::array<QbxNativeFunction, RTS_FUNCTION_COUNT> g_stop =
    stopHandlers(std::make_integer_sequence<int, RTS_FUNCTION_COUNT>{});

}  // namespace

void vm_builtinNotBuilt(int row) {
  const char* sig = (row >= 0 && row < RTS_FUNCTION_COUNT) ? rtsFunctions[row].signature : "?";
  msgInternalError(vm_sourceName(__FILE__), __LINE__, "%s is not built yet", sig);
}

int vm_builtinIsBuilt(int row) {
  if (row < 0 || row >= RTS_FUNCTION_COUNT) return 0;
  return rtsFunctions[row].handler != g_stop[row];
}

const char* vm_sourceName(const char* file) {
  // Kept per call site in a small ring so several names can be alive at once.
  static thread_local std::string ring[4];
  static thread_local int next = 0;
  const char* slash = std::strrchr(file, '/');
  std::string name = slash ? slash + 1 : file;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  std::string& slot = ring[next++ & 3];
  slot = name;
  return slot.c_str();
}
