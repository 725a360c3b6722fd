// Operating-system layer over POSIX (Linux/glibc here, Bionic on the device).
// Most entries forward one call; process start, mappings, path normalisation,
// the temporary directory, the loader rules and record locks decide more.
//
// Every descriptor the library opens itself is close-on-exec, so a child
// process started by a program sees only the pipes meant for it.
#include "myos.h"
#include "myWait.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <libgen.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

extern "C" {

// The switches themselves live with the multi-byte text functions.
void _myos_init(void) {
  mymb_cmax = 6;
  mymb_ismb = 1;
  myUTF8 = 1;
}

char* _myos_getenv(const char* name) { return std::getenv(name); }
int myos_putenv(char* text) { return putenv(text); }
int myos_stat(const char* path, struct stat* buf) { return stat(path, buf); }

FILE* myos_fopen(const char* path, const char* mode) {
  // "e" asks for O_CLOEXEC: the stream must not leak into child processes.
  char m[16];
  size_t n = std::strlen(mode);
  if (n + 2 > sizeof m || std::strchr(mode, 'e')) return std::fopen(path, mode);
  std::memcpy(m, mode, n);
  m[n] = 'e';
  m[n + 1] = '\0';
  return std::fopen(path, m);
}

int myos_open(const char* path, int flags, int mode) {
  flags |= O_CLOEXEC;
  return mode ? open(path, flags, mode) : open(path, flags);
}

int myos_file_exists(const char* path) { return access(path, F_OK) == 0; }
int myos_file_isReadable(const char* path) { return access(path, R_OK) == 0; }
int myos_file_isWritable(const char* path) { return access(path, W_OK) == 0; }

int myos_file_isHidden(const char* path) {
  std::string copy(path ? path : "");
  return basename(copy.data())[0] == '.';
}

int myos_isFile(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int myos_isDirectory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int myos_isLink(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

int myos_isAbsolutePath(const char* path) { return path && path[0] == '/'; }
int myos_system(const char* command) { return std::system(command); }
char* myos_dirname(char* path) { return dirname(path); }
char* myos_basename(char* path) { return basename(path); }
char* myos_getcwd(char* buf, size_t size) { return getcwd(buf, size); }
int myos_mkdir(const char* path) { return mkdir(path, 0777); }
int myos_chdir(const char* path) { return chdir(path); }
int myos_remove(const char* path) { return std::remove(path); }
int myos_rename(const char* from, const char* to) { return std::rename(from, to); }
DIR* myos_opendir(const char* path) { return opendir(path); }
int myos_closedir(DIR* dir) { return closedir(dir); }

const char* myos_readdir(DIR* dir) {
  struct dirent* e = readdir(dir);
  return e ? e->d_name : nullptr;
}

const char* myos_dlerror(void) { return dlerror(); }
// Libraries stay loaded until the process ends: code of an extension may
// still be referenced by registered functions and classes.
int myos_dlclose(void*) { return 0; }
int myos_strcoll(const char* a, const char* b) { return strcoll(a, b); }
const char* myos_socketError(int err) { return std::strerror(err); }
int myos_getErrno(void) { return errno; }
void myos_setErrno(int err) { errno = err; }

int myos_mbstowcs(wchar_t* dst, const char* src, size_t max) {
  size_t r = std::mbstowcs(dst, src, max);
  if (r == static_cast<size_t>(-1) || (dst && r == max)) return -1;  // full means unterminated
  return static_cast<int>(r);
}

int myos_wcstombs(char* dst, const wchar_t* src, size_t max) {
  size_t r = std::wcstombs(dst, src, max);
  if (r == static_cast<size_t>(-1) || (dst && r == max)) return -1;
  return static_cast<int>(r);
}

const char* myos_nl_langinfo_codeset(void) { return "UTF-8"; }
const char* myconvLocalToUtf8(const char* text) { return text; }
const char* myconvUtf8ToLocal(const char* text) { return text; }

FILE* myos_popen(const char* command, const char* mode) {
  // The shell inherits ignored interrupt and quit signals, so a ^C meant for
  // the program does not kill the command behind the pipe.
  struct sigaction ign {}, oldInt {}, oldQuit {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGINT, &ign, &oldInt);
  sigaction(SIGQUIT, &ign, &oldQuit);
  char m[8];
  size_t n = std::strlen(mode);
  FILE* f;
  if (n + 2 <= sizeof m && !std::strchr(mode, 'e')) {
    std::memcpy(m, mode, n);
    m[n] = 'e';  // our end of the pipe stays out of later children
    m[n + 1] = '\0';
    f = popen(command, m);
  } else {
    f = popen(command, mode);
  }
  int saved = errno;
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  errno = saved;
  return f;
}

}  // extern "C"

namespace {

// Puts fd on target in the child; dup2 onto itself would keep close-on-exec.
bool moveTo(int fd, int target) {
  if (fd == target) return fcntl(fd, F_SETFD, 0) == 0;
  return dup2(fd, target) == target;
}

void closeIf(int fd) {
  if (fd >= 0) close(fd);
}

// Single-quotes a text for the shell: inside '...' nothing is expanded; a
// quote is written as '\''.
std::string shellQuote(const char* text) {
  std::string q = "'";
  for (const char* p = text; *p; ++p) {
    if (*p == '\'')
      q += "'\\''";
    else
      q += *p;
  }
  q += '\'';
  return q;
}

}  // namespace

extern "C" {

int myos_startProcess(const char* command, int* fromChild, int* toChild, int /*binary*/) {
  int in[2] = {-1, -1};   // child's standard input: in[0] child, in[1] us
  int out[2] = {-1, -1};  // child's standard output: out[1] child, out[0] us
  if (toChild && pipe2(in, O_CLOEXEC) != 0) return -1;
  if (fromChild && pipe2(out, O_CLOEXEC) != 0) {
    closeIf(in[0]);
    closeIf(in[1]);
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    int saved = errno;
    closeIf(in[0]);
    closeIf(in[1]);
    closeIf(out[0]);
    closeIf(out[1]);
    errno = saved;
    return -1;
  }
  if (pid == 0) {
    if (toChild && !moveTo(in[0], 0)) _exit(127);
    if (fromChild && !moveTo(out[1], 1)) _exit(127);
    signal(SIGQUIT, SIG_IGN);
    signal(SIGINT, SIG_IGN);
    execlp("sh", "sh", "-c", command, static_cast<char*>(nullptr));
    _exit(127);
  }
  closeIf(in[0]);
  closeIf(out[1]);
  if (toChild) *toChild = in[1];
  if (fromChild) *fromChild = out[0];
  return pid;
}

int myos_runCommand(const char* command, int ignoreInterrupt, int ignoreQuit) {
  struct sigaction ign {}, oldInt {}, oldQuit {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, mask;
  sigemptyset(&defaults);
  if (ignoreInterrupt) sigaction(SIGINT, &ign, &oldInt);
  if (ignoreQuit) sigaction(SIGQUIT, &ign, &oldQuit);
  // The command gets the dispositions the program had, as under system(3).
  if (ignoreInterrupt && oldInt.sa_handler != SIG_IGN) sigaddset(&defaults, SIGINT);
  if (ignoreQuit && oldQuit.sa_handler != SIG_IGN) sigaddset(&defaults, SIGQUIT);
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const char* argv[] = {"sh", "-c", command, nullptr};
  pid_t pid;
  int status = -1;
  int err = posix_spawn(&pid, "/bin/sh", nullptr, &attr, const_cast<char* const*>(argv), environ);
  posix_spawnattr_destroy(&attr);
  if (err == 0 && qbxwait_pid(pid, &status) < 0) status = -1;
  // The shell could not be started with this command (a command line past
  // the system's bound, no shell): as under system(3), whose child ends with
  // 127 when its exec fails. Only a process that could not be made is -1.
  if (err != 0 && err != EAGAIN && err != ENOMEM) status = 127 << 8;
  int saved = err ? err : errno;
  if (ignoreInterrupt) sigaction(SIGINT, &oldInt, nullptr);
  if (ignoreQuit) sigaction(SIGQUIT, &oldQuit, nullptr);
  errno = saved;
  return status;
}

int myos_waitProcess(int pid) {
  int status;
  return qbxwait_pid(pid, &status);
}

int myos_fork(const char* command) {
  // The outer shell (system) must pass the command through unchanged: both
  // the shell name and the command are single-quoted, so only the inner
  // shell interprets the command, exactly once.
  const char* shell = std::getenv("SHELL");
  if (!shell || !*shell) shell = "sh";
  std::string text = shellQuote(shell) + " -c " + shellQuote(command) + " &";
  return myos_system(text.c_str());
}

double myos_getClock(void) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

void* myos_mmap(const char* path, int32_t* size) {
  static char empty[1] = "";
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return nullptr;
  }
  // A directory opens read-only but cannot be mapped (ENODEV); say what it is.
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    errno = EISDIR;
    return nullptr;
  }
  if (st.st_size == 0) {
    close(fd);
    *size = 0;
    return empty;
  }
  // Sizes are 32-bit in every caller; a larger file is refused rather than
  // reported with a truncated size.
  if (st.st_size > INT32_MAX) {
    close(fd);
    errno = EFBIG;
    return nullptr;
  }
  void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  close(fd);
  if (p == MAP_FAILED) return nullptr;
  *size = static_cast<int32_t>(st.st_size);
  return p;
}

}  // extern "C"

namespace {

void copyBounded(char* dst, const std::string& src, int size) {
  if (size <= 0) return;
  size_t n = src.size() < static_cast<size_t>(size - 1) ? src.size() : static_cast<size_t>(size - 1);
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

}  // namespace

extern "C" {

char* myos_fullpath(char* dst, const char* path, int size) {
  std::string whole;
  if (path[0] != '/') {
    // The current directory is read whole (not cut at 255 bytes), so a deep
    // working directory still gives the right absolute path.
    std::vector<char> cwd(PATH_MAX + 1);
    if (getcwd(cwd.data(), cwd.size())) whole = cwd.data();
    whole += '/';
  }
  whole += path;
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= whole.size()) {
    size_t j = whole.find('/', i);
    if (j == std::string::npos) j = whole.size();
    std::string comp = whole.substr(i, j - i);
    if (comp.empty() || comp == ".") {
    } else if (comp == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(comp);
    }
    i = j + 1;
  }
  std::string result;
  for (const std::string& p : parts) result += "/" + p;
  if (result.empty()) result = "/";
  copyBounded(dst, result, size);
  return dst;
}

char* myos_getTempPath(char* dst, int size) {
  const char* t = std::getenv("TMPDIR");
  if (t && *t && access(t, R_OK | W_OK | X_OK) == 0)
    copyBounded(dst, t, size);
  else
    copyBounded(dst, "/tmp", size);
  return dst;
}

int myos_getModuleFileName(char* buf) {
  // The platform cannot name the library's own file: "0" (unterminated) and
  // the result 0 tell the caller that it is unknown.
  buf[0] = '0';
  return 0;
}

void* myos_dlopen(const char* name) {
  char file[4096];
  size_t n = std::strlen(name);
  if (n + 4 > sizeof file) return nullptr;
  std::memcpy(file, name, n);
  std::memcpy(file + n, ".so", 4);
  return dlopen(file, RTLD_LAZY);
}

void* myos_dlsym(void* lib, const char* name) {
  void* p = dlsym(lib, name);
  if (p) return p;
  char decorated[256];
  size_t n = std::strlen(name);
  if (n + 2 > sizeof decorated) return nullptr;
  decorated[0] = '_';
  std::memcpy(decorated + 1, name, n + 1);
  return dlsym(lib, decorated);
}

}  // extern "C"

namespace {

int lockFirstByte(int fd, short type, int cmd) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  int r;
  // A signal interrupting the wait is no reason to give up the lock.
  do {
    r = fcntl(fd, cmd, &fl);
  } while (r == -1 && errno == EINTR);
  return r;
}

}  // namespace

extern "C" {

int myos_flock(int fd) { return lockFirstByte(fd, F_WRLCK, F_SETLKW); }
int myos_funlock(int fd) { return lockFirstByte(fd, F_UNLCK, F_SETLK); }

}  // extern "C"
