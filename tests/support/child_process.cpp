// Test support: a test's work run in a child process, its results carried
// back to the test over a pipe.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "child_process.h"

namespace qbxtest {

namespace {

// Runs a test body in a forked child and replays its results in the parent. The child collects the
// results in an array, encode() turns them into length-prefixed texts, and writeAll() sends them
// through a pipe. The parent reads to the end of the pipe, waits for the child, then decodes with
// take() and raises the failures again as its own. put() and take() must stay mirror images; the
// length is in native byte order, which both processes share.
void put(std::string& out, const std::string& text) {
  uint32_t n = static_cast<uint32_t>(text.size());
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
  out += text;
}

// Returns false when the length or the text is cut short. The offset never passes the end of the
// data while calls succeed, so the subtraction cannot wrap.
bool take(const std::string& in, size_t& at, std::string& text) {
  uint32_t n = 0;
  if (in.size() - at < sizeof n) return false;
  std::memcpy(&n, in.data() + at, sizeof n);
  at += sizeof n;
  if (in.size() - at < n) return false;
  text.assign(in, at, n);
  at += n;
  return true;
}

// Every result as four texts: type, file, line, message; then the end mark,
// which tells a body that ran to its end from one that ended the process.
const char kEnd[] = "end";

std::string encode(const testing::TestPartResultArray& results) {
  std::string out;
  for (int i = 0; i < results.size(); i++) {
    const testing::TestPartResult& r = results.GetTestPartResult(i);
    put(out, std::to_string(static_cast<int>(r.type())));
    put(out, r.file_name() ? r.file_name() : "");
    put(out, std::to_string(r.line_number()));
    put(out, r.message());
  }
  put(out, kEnd);
  return out;
}

void writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string readAll(int fd) {
  std::string data;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return data;
    data.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

void inChildProcess(const std::function<void()>& body) {
  if (!GTEST_FLAG_GET(internal_run_death_test).empty()) {
    body();
    return;
  }
  int fds[2];
  ASSERT_EQ(pipe(fds), 0) << std::strerror(errno);
  // Buffered output would otherwise be copied into the child and printed twice, since the child
  // flushes too.
  std::fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0) << std::strerror(errno);
  if (pid == 0) {
    close(fds[0]);
    testing::TestPartResultArray results;
    {
      testing::ScopedFakeTestPartResultReporter reporter(
          testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
      body();
    }
    writeAll(fds[1], encode(results));
    std::fflush(nullptr);
    // Skips the exit handlers and static destructors inherited from the parent.
    _exit(0);
  }
  // While the parent holds a write end, readAll() would never see the end of the data.
  close(fds[1]);
  // Reading comes before waiting: a child with more results than the pipe holds blocks until they
  // are read.
  std::string data = readAll(fds[0]);
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::string skip;
  bool skipped = false, ended = false;
  size_t at = 0;
  std::string type, file, line, message;
  while (take(data, at, type)) {
    // Types are sent as numbers, so none can equal the end mark.
    if (type == kEnd) {
      ended = true;
      break;
    }
    if (!take(data, at, file) || !take(data, at, line) || !take(data, at, message)) break;
    auto kind = static_cast<testing::TestPartResult::Type>(std::stoi(type));
    if (kind == testing::TestPartResult::kSkip) {
      skipped = true;
      skip = message;
    } else if (kind != testing::TestPartResult::kSuccess) {
      ADD_FAILURE_AT(file.empty() ? nullptr : file.c_str(), std::stoi(line)) << message;
    }
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the test's child process "
                  << (WIFSIGNALED(status) ? "died of signal " + std::to_string(WTERMSIG(status))
                                          : "ended with status " + std::to_string(WEXITSTATUS(status)));
    return;
  }
  // Catches a body that calls exit(0): the status looks good, but no end mark arrived.
  if (!ended) {
    ADD_FAILURE() << "the test's child process ended before its work did";
    return;
  }
  if (skipped && !testing::Test::HasFailure()) GTEST_SKIP() << skip;
}

}  // namespace qbxtest
