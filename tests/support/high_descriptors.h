// Descriptors numbered past FD_SETSIZE, as a process with many files or
// sockets open has them: while a HighDescriptors lives, the descriptor limit
// is raised and the low numbers are taken, so the next open, socket or pipe
// gets a number an fd_set cannot hold.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <unistd.h>

#include <vector>

namespace qbxtest {

class HighDescriptors {
 public:
  // room: how many descriptors past FD_SETSIZE the test may still open.
  explicit HighDescriptors(int room = 64) {
    if (getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
    const rlim_t high = static_cast<rlim_t>(FD_SETSIZE + room);
    if (saved_.rlim_max != RLIM_INFINITY && saved_.rlim_max <= high) return;
    rlimit raised = saved_;
    if (raised.rlim_cur != RLIM_INFINITY && raised.rlim_cur <= high) raised.rlim_cur = high + 1;
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) return;
    raised_ = true;
    for (int fd = 0; fd >= 0 && fd < FD_SETSIZE + 8;) {
      fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd >= 0) fillers_.push_back(fd);
    }
  }
  ~HighDescriptors() {
    for (int fd : fillers_) close(fd);
    if (raised_) setrlimit(RLIMIT_NOFILE, &saved_);
  }
  HighDescriptors(const HighDescriptors&) = delete;
  HighDescriptors& operator=(const HighDescriptors&) = delete;

  // False when the hard limit does not reach past FD_SETSIZE (the test skips).
  bool ready() const { return raised_ && !fillers_.empty() && fillers_.back() >= FD_SETSIZE; }

 private:
  rlimit saved_{};
  bool raised_ = false;
  std::vector<int> fillers_;
};

}  // namespace qbxtest
