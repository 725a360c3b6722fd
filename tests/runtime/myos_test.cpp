// Operating-system layer: path normalisation, temporary directory, mappings,
// child processes with pipes, background commands, record locks, the loader.
#include "myos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support.h"

namespace {

class CwdGuard {
 public:
  CwdGuard() { old_ = getcwd(buf_, sizeof buf_) ? buf_ : "/"; }
  ~CwdGuard() { EXPECT_EQ(chdir(old_.c_str()), 0); }

 private:
  char buf_[4096];
  std::string old_;
};

std::string fullpath(const char* p, int size = 4096) {
  std::string buf(static_cast<size_t>(size), '\0');
  return myos_fullpath(buf.data(), p, size);
}

TEST(MyOs, FullPathNormalises) {
  CwdGuard cwd;
  std::string dir = qbxtest::tempDir();
  ASSERT_EQ(chdir(dir.c_str()), 0);
  char real[4096];
  ASSERT_NE(getcwd(real, sizeof real), nullptr);
  EXPECT_EQ(fullpath("a/./b/../c"), std::string(real) + "/a/c");
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"/..", "/"}, {"/a//b/", "/a/b"}, {"/", "/"}, {"/a/../../b/./c", "/b/c"}, {"/x/y/..", "/x"}};
  for (auto& c : cases) EXPECT_EQ(fullpath(c.in), c.out) << c.in;
  EXPECT_EQ(fullpath("/abc/def", 5), "/abc");  // always terminated
}

TEST(MyOs, TempPathNeedsAUsableTmpdir) {
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  std::string dir = qbxtest::tempDir();
  char buf[4096];
  setenv("TMPDIR", dir.c_str(), 1);
  EXPECT_EQ(std::string(myos_getTempPath(buf, sizeof buf)), dir);
  setenv("TMPDIR", (dir + "/missing").c_str(), 1);
  EXPECT_STREQ(myos_getTempPath(buf, sizeof buf), "/tmp");
  if (geteuid() != 0) {  // root may write anywhere
    ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
    setenv("TMPDIR", dir.c_str(), 1);
    EXPECT_STREQ(myos_getTempPath(buf, sizeof buf), "/tmp");
    chmod(dir.c_str(), 0700);
  }
  setenv("TMPDIR", "", 1);
  EXPECT_STREQ(myos_getTempPath(buf, sizeof buf), "/tmp");
  if (old)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

TEST(MyOs, MapWholeFile) {
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/f", "content");
  qbxtest::writeFile(dir + "/empty", "");
  int32_t size = -1;
  const char* p = static_cast<const char*>(myos_mmap((dir + "/f").c_str(), &size));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(size, 7);
  EXPECT_EQ(std::string(p, 7), "content");
  p = static_cast<const char*>(myos_mmap((dir + "/empty").c_str(), &size));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_STREQ(p, "");
  EXPECT_EQ(myos_mmap((dir + "/missing").c_str(), &size), nullptr);
}

TEST(MyOs, FileTests) {
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/.hidden", "x");
  ASSERT_EQ(symlink((dir + "/.hidden").c_str(), (dir + "/link").c_str()), 0);
  EXPECT_TRUE(myos_isDirectory(dir.c_str()));
  EXPECT_TRUE(myos_isFile((dir + "/.hidden").c_str()));
  EXPECT_TRUE(myos_file_isHidden((dir + "/.hidden").c_str()));
  EXPECT_FALSE(myos_file_isHidden((dir + "/link").c_str()));
  EXPECT_TRUE(myos_isLink((dir + "/link").c_str()));
  EXPECT_FALSE(myos_file_exists((dir + "/nope").c_str()));
  EXPECT_TRUE(myos_isAbsolutePath("/a"));
  EXPECT_FALSE(myos_isAbsolutePath("a"));
  EXPECT_FALSE(myos_isAbsolutePath(nullptr));
}

TEST(MyOs, ChildProcessWithPipesGetsOnlyItsDescriptors) {
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/f", "x");
  int own = myos_open((dir + "/f").c_str(), O_RDONLY, 0);
  ASSERT_GE(own, 0);
  std::string cmd = "tr a-z A-Z; test -e /proc/self/fd/" + std::to_string(own) + " && echo leaked || echo private";
  int from = -1, to = -1;
  int pid = myos_startProcess(cmd.c_str(), &from, &to, 0);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(write(to, "hello\n", 6), 6);
  close(to);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(from, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(from);
  EXPECT_EQ(myos_waitProcess(pid), pid);
  EXPECT_EQ(out, "HELLO\nprivate\n");
  close(own);

  // Output side only; the exec failure of a missing command is status 127 of sh.
  pid = myos_startProcess("echo only", &from, nullptr, 0);
  ASSERT_GT(pid, 0);
  n = read(from, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n > 0 ? n : 0)), "only\n");
  close(from);
  EXPECT_EQ(myos_waitProcess(pid), pid);

  FILE* p = myos_popen("echo piped", "r");
  ASSERT_NE(p, nullptr);
  ASSERT_NE(fgets(buf, sizeof buf, p), nullptr);
  EXPECT_STREQ(buf, "piped\n");
  pclose(p);
}

// Waits until the file a background command writes ends with a whole line.
std::string waitForFile(const std::string& path) {
  std::string s;
  qbxtest::waitForFile(path, [](const std::string& c) { return !c.empty() && c.back() == '\n'; }, &s);
  return s.empty() ? qbxtest::readFile(path) : s;
}

TEST(MyOs, BackgroundCommandIsExpandedOnceByTheUsersShell) {
  const char* old = std::getenv("SHELL");
  std::string saved = old ? old : "";
  std::string dir = qbxtest::tempDir();
  // The outer shell must not expand $NOPE or the quotes: the inner shell sees
  // the command exactly as written.
  std::string out = dir + "/out";
  setenv("SHELL", "", 1);  // empty: "sh"
  EXPECT_EQ(myos_fork(("printf '%s\\n' '$NOPE' \"it's\" > " + out).c_str()), 0);
  EXPECT_EQ(waitForFile(out), "$NOPE\nit's\n");
  // SHELL names the shell that runs it.
  std::string shell = dir + "/myshell";
  qbxtest::writeFile(shell, "#!/bin/sh\necho via-myshell > " + dir + "/marker\nexec /bin/sh \"$@\"\n");
  chmod(shell.c_str(), 0755);
  setenv("SHELL", shell.c_str(), 1);
  EXPECT_EQ(myos_fork(("echo ran > " + dir + "/out2").c_str()), 0);
  EXPECT_EQ(waitForFile(dir + "/out2"), "ran\n");
  EXPECT_EQ(waitForFile(dir + "/marker"), "via-myshell\n");
  if (old)
    setenv("SHELL", saved.c_str(), 1);
  else
    unsetenv("SHELL");
}

// RUN's statuses are those of system(3): a command the shell cannot even be
// started for (one argument past the system's bound) ends with 127 << 8,
// as system's child does when its exec fails, never -1.
TEST(MyOs, RunCommandStatusesAreThoseOfSystem) {
  std::string huge(200 * 1024, ' ');
  huge += "true";
  for (const std::string& command : {huge, std::string("exit 3"), std::string("true")}) {
    EXPECT_EQ(myos_runCommand(command.c_str(), 0, 0), std::system(command.c_str())) << command.size() << " bytes";
  }
  EXPECT_EQ(myos_runCommand(huge.c_str(), 0, 0), 127 << 8);
}

// Returns the exit status of a child that tries to take the lock without waiting.
int childTriesLock(const std::string& path) {
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(path.c_str(), O_RDWR);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_len = 1;
    _exit(fcntl(fd, F_SETLK, &fl) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WEXITSTATUS(status);
}

TEST(MyOs, RecordLockSeenFromAnotherProcess) {
  std::string path = qbxtest::tempDir() + "/counter";
  qbxtest::writeFile(path, "0");
  int fd = myos_open(path.c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(myos_flock(fd), 0);
  EXPECT_EQ(childTriesLock(path), 1);
  ASSERT_EQ(myos_funlock(fd), 0);
  EXPECT_EQ(childTriesLock(path), 0);

  // A child waiting in myos_flock gets the lock once we release it.
  ASSERT_EQ(myos_flock(fd), 0);
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int cfd = open(path.c_str(), O_RDWR);
    myos_flock(cfd);
    (void)!write(done[1], "L", 1);
    _exit(0);
  }
  close(done[1]);
  // The child is blocked in fcntl (F_SETLKW) on the lock we hold: it has
  // asked for it and not got it.
  EXPECT_TRUE(qbxtest::waitUntil([&] { return qbxtest::blockedIn(pid, {qbxtest::Sys::Fcntl}); }));
  fcntl(done[0], F_SETFL, O_NONBLOCK);
  char c;
  EXPECT_EQ(read(done[0], &c, 1), -1);  // still waiting
  myos_funlock(fd);
  fcntl(done[0], F_SETFL, 0);
  EXPECT_EQ(read(done[0], &c, 1), 1);
  waitpid(pid, nullptr, 0);
  close(done[0]);
  close(fd);
}

TEST(MyOs, DynamicLoaderAppendsSoAndRetriesWithUnderscore) {
  void* lib = myos_dlopen(QBX_TEST_DLLIB);
  ASSERT_NE(lib, nullptr) << myos_dlerror();
  auto answer = reinterpret_cast<int (*)(void)>(myos_dlsym(lib, "qbxtest_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  auto under = reinterpret_cast<int (*)(void)>(myos_dlsym(lib, "qbxtest_underscored"));
  ASSERT_NE(under, nullptr);
  EXPECT_EQ(under(), 7);
  EXPECT_EQ(myos_dlsym(lib, "qbxtest_missing"), nullptr);
  EXPECT_EQ(myos_dlclose(lib), 0);
  EXPECT_EQ(myos_dlopen(QBX_TEST_DLLIB ".so"), nullptr);  // would be .so.so
  EXPECT_EQ(myos_dlopen(std::string(5000, 'x').c_str()), nullptr);
}

TEST(MyOs, CharacterSetFacts) {
  _myos_init();
  EXPECT_EQ(mymb_cmax, 6);
  EXPECT_EQ(mymb_ismb, 1);
  EXPECT_EQ(myUTF8, 1);
  EXPECT_STREQ(myos_nl_langinfo_codeset(), "UTF-8");
  char buf[8];
  EXPECT_EQ(myos_getModuleFileName(buf), 0);
  EXPECT_EQ(buf[0], '0');
  EXPECT_GT(myos_getClock(), 1.7e9);
}

}  // namespace
