// Helpers of the lexer and preprocessor tests: fixture paths, golden files
// (rewritten when QBX_UPDATE_GOLDEN is set) and printable token texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support.h"

namespace qbxpptest {

inline std::string fixture(const std::string& name) {
  return std::string(QBX_TEST_SOURCE_DIR) + "/runtime/fixtures/qbxpp/" + name;
}

inline std::string escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

inline void expectGolden(const std::string& actual, const std::string& goldenPath) {
  if (std::getenv("QBX_UPDATE_GOLDEN")) qbxtest::writeFile(goldenPath, actual);
  EXPECT_EQ(actual, qbxtest::readFile(goldenPath)) << goldenPath;
}

}  // namespace qbxpptest
