// Fuzz target of the termcap reader: each input is a termcap file; the entry
// of a name taken from its first line is looked up (following tc= links) and
// every capability the text terminal reads is decoded from it. Entries and
// values must stay within the text, and tc= loops must end.
#include <cstdint>
#include <string>

#include "myConsole_termcap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string file(reinterpret_cast<const char*>(data), size);
  // The name: the first name of the first entry line, or a fixed one.
  std::string name = "qbxansi";
  size_t bar = file.find_first_of("|:\n");
  if (bar != std::string::npos && bar > 0 && bar < 64 && file[0] != '#') name = file.substr(0, bar);
  std::string entry, value;
  if (!termcap::findEntry(file, name, entry)) return 0;
  if (entry.size() > termcap::kMaxEntry) __builtin_trap();
  static const char* const caps[] = {"cm", "do", "cl", "ce", "bl", "so", "se", "ul", "md", "mh", "me", "ZA",
                                     "gs", "ge", "gb", "gt", "ti", "te", "ks", "ke", "kf", "kg", "k0", "kA",
                                     "kl", "kb", "kr", "ku", "kd", "ki", "ka", "kj", "tc"};
  for (const char* cap : caps) termcap::getString(entry, cap, value);
  termcap::getNumber(entry, "co");
  termcap::getNumber(entry, "li");
  termcap::getFlag(entry, "am");
  termcap::getFlag(entry, "xn");
  return 0;
}
