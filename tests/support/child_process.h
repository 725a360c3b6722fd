// Test support: a test's work run in a child process of its own, for work
// that changes the process for good.
#pragma once

#include <functional>

namespace qbxtest {

// Runs BODY in a child process (fork) and reports its results here: each
// failure with its file, line and text, and a skip as this test's skip. For
// work that changes the process for good, such as creating a Java virtual
// machine (one per process; its signal handlers and locale stay). A child that
// dies or ends another way fails the test. Inside a death test's child the
// body runs in place, so that the death test's statement ends that process.
void inChildProcess(const std::function<void()>& body);

}  // namespace qbxtest
