// Termcap entries (termcap_ family): finding a terminal's entry in a termcap
// file and reading its capabilities. Files are input: every scan stays within
// the text it is given and tc= chains are followed a bounded number of times.
#pragma once

#include <string>
#include <string_view>

#include "qbx_export.h"

namespace termcap {

// Largest entry text collected, tc= continuations included.
constexpr size_t kMaxEntry = 4096;
// Most tc= links followed from one entry.
constexpr int kMaxLinks = 16;

// Finds the entry of `name` in the text of a termcap file (continuation
// lines joined, comment lines skipped) and appends the capabilities of the
// entries its tc= fields name. False when no entry has that name.
QBX_API bool findEntry(std::string_view file, std::string_view name, std::string& entry);
// A string capability decoded by the termcap rules; false when absent.
QBX_API bool getString(std::string_view entry, const char* cap, std::string& value);
// A numeric capability, -1 when absent.
QBX_API int getNumber(std::string_view entry, const char* cap);
// A flag capability.
QBX_API bool getFlag(std::string_view entry, const char* cap);

}  // namespace termcap
