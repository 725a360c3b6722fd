// Test support shared by every suite: capture of standard error and of the
// device log, and small file helpers.
#pragma once

#include <string>

namespace qbxtest {

// Runs fn with standard error redirected to a temporary file; returns what
// was written.
template <class Fn>
std::string captureStderr(Fn&& fn);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& content);
std::string tempDir();  // a fresh directory under the temporary directory

}  // namespace qbxtest

#include <gtest/gtest.h>

template <class Fn>
std::string qbxtest::captureStderr(Fn&& fn) {
  testing::internal::CaptureStderr();
  fn();
  return testing::internal::GetCapturedStderr();
}
