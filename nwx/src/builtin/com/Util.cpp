// com.util: UniqueApplicationInstance, with which a program makes sure it
// runs only once at a time: the first instance holds an exclusive lock on a
// lock file until it ends, a second one trying the same file is refused.
//
// Design. The lock is an advisory flock on the whole file, taken without
// waiting; the descriptor stays open (and the lock with it) for the rest of
// the process, is closed on exec so that child programs do not keep the lock
// alive, and the file is removed by COMLibrary's exit hook. A process tries
// at most once: the path is kept from the first call that gets past the
// argument check, whatever the outcome. The method reports through STATUS and
// the error message only, never through an exception. The file is created
// with mode 0600 (it holds nothing to execute) and never through a symbolic
// link, so a planted link cannot make the program create or remove another
// file.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "COMLibrary.h"
#include "myLog.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"

using com::done;
using com::isEmpty;
using com::popString;

namespace {

std::string* g_keptPath = nullptr;  // set by the first call past the argument check
int g_lockDescriptor = -1;          // open until the process ends

// The whole-file lock of the descriptor; length is not used (flock locks the
// whole file). 0, or -1 with errno kept.
int lockWhole(int descriptor, int operation, long /*length*/) { return flock(descriptor, operation); }

// STATUS and, when text is given, the error message; no exception.
void report(int status, const char* text) {
  if (text) qbx_setErrMsg(text);
  qbx_status = status;
}

void reportErrno(const char* format, int error) {
  char text[64];
  std::snprintf(text, sizeof text, format, error);
  report(-15566, text);
}

// Steps after the argument checks: 1 when the lock is now held.
int takeLock(const char* path) {
  int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    int error = errno;
    if (error == ENOENT)
      report(-15566, "Could not create the file.");
    else if (error == EACCES || error == EROFS)
      report(-15572, nullptr);
    else
      reportErrno("Internal file error, errno=%i.", error);
    return 0;
  }
  if (lockWhole(fd, LOCK_EX | LOCK_NB, 0) != 0) {
    int error = errno;
    if (error == EWOULDBLOCK || error == EAGAIN || error == EACCES)
      report(-15572, nullptr);
    else if (error == EBADF)
      report(-15566, "Could not lock the file, bad descriptor.");
    else
      reportErrno("Internal locking error, errno=%i.", error);
    // The descriptor stays open: this process never tries again.
    g_lockDescriptor = fd;
    return 0;
  }
  g_lockDescriptor = fd;
  // Opened close-on-exec already; the flags are set again so that a system
  // without O_CLOEXEC support in open still gets them.
  int flags = fcntl(fd, F_GETFD);
  if (flags < 0) qbx_setErrMsg("Failed to get fcntl on lock file");
  if (fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0) qbx_setErrMsg("Failed to set fcntl on lock file");
  comRegisterLockFileExitHook(path);
  qbx_status = 0;
  return 1;
}

}  // namespace

extern "C" {

QBX_API int Util_C_UniqueApplicationInstance(int argc) {
  QBX_COM_ARGC(argc, 1);
  MyString* path = popString();
  int result = 0;
  if (isEmpty(path)) {
    report(-15567, nullptr);
  } else if (g_keptPath) {
    report(-15566, "Instance already locked.");
  } else {
    g_keptPath = new std::string(path->chars, static_cast<size_t>(path->len));
    result = takeLock(g_keptPath->c_str());
  }
  qbx_pushInt(result);
  return done(argc, 1);
}

}  // extern "C"
