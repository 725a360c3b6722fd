// Test support for hash flooding: texts that all share one value of the
// unkeyed byte-sum hash h = byte + 9 * h, random texts of the same shape,
// the JSON bodies made of them, and work run in a child under a CPU bound.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"

namespace qbxtest::flood {

// The byte-sum hash, the reference the colliding texts are checked against.
inline uint32_t byteSum(const std::string& text) {
  uint32_t h = 0;
  for (unsigned char c : text) h = c + 9u * h;
  return h;
}

// The 32,768 10-byte texts made of five pieces out of ax bo cf eT fK gB h9
// i0: each piece adds 9 * first + second = 993 at its place, so every text
// of five pieces has one byte sum.
inline std::vector<std::string> collidingTexts() {
  static const char* const pieces[] = {"ax", "bo", "cf", "eT", "fK", "gB", "h9", "i0"};
  std::vector<std::string> out;
  for (int n = 0; n < 8 * 8 * 8 * 8 * 8; n++) {
    std::string t;
    for (int k = n, i = 0; i < 5; i++, k /= 8) t += pieces[k % 8];
    out.push_back(t);
  }
  return out;
}

// As many distinct random 10-byte texts of letters and digits.
inline std::vector<std::string> randomTexts(size_t count, unsigned seed = 149) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::mt19937 rng(seed);
  std::set<std::string> seen;
  std::vector<std::string> out;
  while (out.size() < count) {
    std::string t(10, ' ');
    for (char& c : t) c = alphabet[rng() % 62];
    if (seen.insert(t).second) out.push_back(t);
  }
  return out;
}

// The two shapes of a test: the colliding texts, and as many random ones.
struct Shape {
  const char* name;
  std::vector<std::string> texts;
};
inline std::vector<Shape> shapes() { return {{"colliding", collidingTexts()}, {"random", randomTexts(32768)}}; }

// ["t1","t2",...]
inline std::string jsonArray(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (const std::string& t : texts) out += (out.size() > 1 ? ",\"" : "\"") + t + "\"";
  return out + "]";
}

// {"t1":1,"t2":2,...}
inline std::string jsonObject(const std::vector<std::string>& texts) {
  std::string out = "{";
  int n = 0;
  for (const std::string& t : texts) {
    out += (n ? ",\"" : "\"") + t + "\":";
    out += std::to_string(++n);
  }
  return out + "}";
}

// [{"name":"t1"},{"name":"t2"},...]
inline std::string jsonRecords(const std::vector<std::string>& texts, const char* member) {
  std::string out = "[";
  for (const std::string& t : texts) out += std::string(out.size() > 1 ? "," : "") + "{\"" + member + "\":\"" + t + "\"}";
  return out + "]";
}

// Runs body in a child process whose CPU time is bounded to `seconds`, an
// order of magnitude above what linear work needs even in the sanitizer
// build; a child the bound stops fails the test (signal SIGXCPU).
inline void withinCpuSeconds(int seconds, const std::function<void()>& body) {
  inChildProcess([&] {
    rlimit limit{static_cast<rlim_t>(seconds), static_cast<rlim_t>(seconds)};
    setrlimit(RLIMIT_CPU, &limit);
    body();
  });
}

}  // namespace qbxtest::flood
