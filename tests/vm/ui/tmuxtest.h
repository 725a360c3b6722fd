// Helpers of the tests that run a program in a tmux pane: a shell command's
// output, a wait on what the pane shows, a gate that holds the program until
// the pane is set up, and the lines the program's DISPLAY statements wrote in
// the bytes recorded from the pane.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// Asks done() until it holds, after a pause that grows from 1 ms to 50 ms:
// for what tmux itself holds (the pane's screen, its sessions), which no
// event of ours announces; what the pane records in a file is awaited with
// qbxtest::waitForFile instead. The bound only ends a wait whose condition
// never comes (false then); it is generous because the machine may be many
// times slower than usual.
inline bool waitFor(const std::function<bool()>& done, int seconds = 120) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  auto pause = std::chrono::milliseconds(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
  return true;
}

// The start of a pane's command that holds the rest until openGate(): the
// program's first bytes then reach a pipe-pane set up after the session began.
// `tmux` is the test's "tmux -S SOCKET -f /dev/null " prefix.
inline std::string gate(const std::string& tmux) { return tmux + "wait-for qbxtest-gate; "; }
inline bool openGate(const std::string& tmux) { return std::system((tmux + "wait-for -S qbxtest-gate").c_str()) == 0; }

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
