// Helpers of the tests that run a program in a tmux pane: a shell command's
// output, a polling wait, and the lines the program's DISPLAY statements
// wrote in the bytes recorded from the pane.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tmuxtest {

// What the shell command wrote on its standard output.
inline std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

inline bool haveTmux() { return !run("command -v tmux").empty(); }

// Asks done() every 50 ms, at most `tries` times.
inline bool waitFor(const std::function<bool()>& done, int tries) {
  for (int i = 0; i < tries; i++) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The lines of the recorded output matching `shown`: every escape sequence
// ends a line, carriage returns are dropped.
inline std::vector<std::string> displayed(const std::string& raw, const std::regex& shown) {
  static const std::regex escape("\x1b(\\[[0-9;?]*[A-Za-z]|[=>])");
  std::string text = std::regex_replace(raw, escape, "\n");
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
    if (std::regex_match(line, shown)) out.push_back(line);
  }
  return out;
}

}  // namespace tmuxtest
