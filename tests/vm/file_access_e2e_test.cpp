// Files, large objects, the program's log and channels as a user who is not
// root: qbxrun runs the programs of tests/vm/e2e (locprog, logprog, eofprog)
// as uid 65534 (a child of the test drops root's rights; run by another user,
// the test runs them as that user) against a read-only folder, a file it may
// not write, a folder it may not search, and one file under two names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "qbxasm.h"
#include "support.h"

namespace {

constexpr uid_t kUser = 65534;
const char kQbxrun[] = QBX_TEST_QBXDIR "/bin/qbxrun";
const char kHello[] = "hello, world!\n";  // 14 bytes

struct Result {
  int status;
  std::string out, err;
};

bool root() { return geteuid() == 0; }

// Gives path to the user the programs run as (when the test runs as root).
void own(const std::string& path) {
  if (root()) {
    ASSERT_EQ(lchown(path.c_str(), kUser, kUser), 0) << path;
  }
}

// A folder of the user's, under a parent every user may search.
std::string userDir() {
  std::string d = qbxtest::tempDir();
  chmod(d.c_str(), 0755);
  own(d);
  return d;
}

// The modules, assembled once into a folder every user may read.
const std::string& modules() {
  static const std::string d = [] {
    std::string m = qbxtest::tempDir();
    chmod(m.c_str(), 0755);
    for (const char* name : {"locprog", "logprog", "eofprog"}) {
      qbxasm::Bytes b = qbxasm::assemble(qbxtest::readFile(QBX_TEST_SOURCE_DIR "/vm/e2e/" + std::string(name) + ".qasm"));
      qbxtest::writeFile(m + "/" + name + ".42m", std::string(b.begin(), b.end()));
    }
    return m;
  }();
  return d;
}

// Runs module name with args in folder cwd under umask mask; as kUser when
// the test runs as root and drop is set. Exit status 125: the rights could
// not be dropped; 124: kUser cannot reach qbxrun or the module.
Result run(const std::string& cwd, const std::string& name, const std::vector<std::string>& args, bool drop = true,
           mode_t mask = 022) {
  std::string out = qbxtest::tempDir() + "/out", err = out + ".err";
  int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::string module = modules() + "/" + name + ".42m";
  std::vector<const char*> argv = {kQbxrun, module.c_str()};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    if (dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(cwd.c_str()) != 0) _exit(125);
    if (drop && root() && (setgroups(0, nullptr) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0)) _exit(125);
    if (access(kQbxrun, X_OK) != 0 || access(module.c_str(), R_OK) != 0) _exit(124);
    umask(mask);
    execv(kQbxrun, const_cast<char* const*>(argv.data()));
    _exit(124);
  }
  close(o);
  close(e);
  int raw = 0;
  if (pid < 0 || !qbxtest::waitForExit(pid, &raw)) {
    if (pid > 0) kill(pid, SIGKILL);
    return {-1, "", "qbxrun did not end"};
  }
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, qbxtest::readFile(out), qbxtest::readFile(err)};
}

// Skips the test, saying why, when the programs cannot run as kUser here.
#define SKIP_UNLESS_USER_CAN_RUN(dir)                                                                     \
  do {                                                                                                    \
    Result probe_ = run(dir, "logprog", {"probe.log"});                                                   \
    if (probe_.status == 125) GTEST_SKIP() << "the rights of root cannot be dropped to uid 65534 here";   \
    if (probe_.status == 124) GTEST_SKIP() << "uid 65534 cannot reach " << kQbxrun << " or the modules"; \
  } while (0)

std::string modeOf(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "missing";
  char m[8];
  std::snprintf(m, sizeof m, "%04o", st.st_mode & 07777);
  return m;
}

// The user's folder with: self.txt (14 bytes, the user's), link.txt (a
// symbolic link to it), hard.txt (a hard link), ro/ (read-only, root's when
// the test is root, holding data.txt "old line", mode 0444), closed/ (a
// folder the user may not search, holding data.txt), zero.log (mode 0000).
struct Fixture {
  std::string dir = userDir();
  Fixture() {
    qbxtest::writeFile(dir + "/self.txt", kHello);
    own(dir + "/self.txt");
    EXPECT_EQ(symlink("self.txt", (dir + "/link.txt").c_str()), 0);
    own(dir + "/link.txt");
    EXPECT_EQ(link((dir + "/self.txt").c_str(), (dir + "/hard.txt").c_str()), 0);
    mkdir((dir + "/ro").c_str(), 0755);
    qbxtest::writeFile(dir + "/ro/data.txt", "old line\n");
    chmod((dir + "/ro/data.txt").c_str(), 0444);
    own(dir + "/ro/data.txt");
    chmod((dir + "/ro").c_str(), 0555);
    mkdir((dir + "/closed").c_str(), 0700);
    qbxtest::writeFile(dir + "/closed/data.txt", "hidden\n");
    if (!root()) chmod((dir + "/closed").c_str(), 0);
    qbxtest::writeFile(dir + "/zero.log", "");
    own(dir + "/zero.log");
    chmod((dir + "/zero.log").c_str(), 0);
  }
  ~Fixture() {
    chmod((dir + "/ro").c_str(), 0755);
    chmod((dir + "/closed").c_str(), 0700);
  }
  std::string file(const std::string& name) const { return qbxtest::readFile(dir + "/" + name); }
};

std::string shown(int status, int isNull, const std::string& value, const std::string& error = "") {
  char head[64];
  std::snprintf(head, sizeof head, "status %11d null %6d\n", status, isNull);
  return head + (error.empty() ? "" : error + "\n\n") + "[" + value + "]\n";
}

// readFile and writeFile of a TEXT in a file onto that same file, under any
// of its names: the file keeps every byte and the call succeeds; as root too.
// A copy onto another file still copies, and a new file gets the mode of the
// umask.
TEST(FileAccess, LocatorCopyOntoItsOwnFileKeepsIt) {
  Fixture f;
  SKIP_UNLESS_USER_CAN_RUN(f.dir);
  for (bool drop : {true, false}) {
    for (const char* op : {"read", "write"}) {
      for (const std::string& name :
           std::vector<std::string>{"self.txt", "./self.txt", "link.txt", "hard.txt", f.dir + "/self.txt"}) {
        SCOPED_TRACE(std::string(op) + " " + name + (drop ? "" : " as the test's user"));
        Result r = run(f.dir, "locprog", {op, "self.txt", name}, drop);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, shown(0, 0, kHello));
        EXPECT_EQ(f.file("self.txt"), kHello);
      }
    }
  }
  Result r = run(f.dir, "locprog", {"write", "self.txt", "copy.txt"});
  EXPECT_EQ(r.out, shown(0, 0, kHello)) << r.err;
  EXPECT_EQ(f.file("copy.txt"), kHello);
  EXPECT_EQ(modeOf(f.dir + "/copy.txt"), "0644");
  r = run(f.dir, "locprog", {"write", "self.txt", "private.txt"}, true, 077);
  EXPECT_EQ(modeOf(f.dir + "/private.txt"), "0600");
  r = run(f.dir, "locprog", {"read", "copy.txt", "link.txt"});
  EXPECT_EQ(r.out, shown(0, 0, kHello)) << r.err;
}

// Where the copy cannot be made, the call fails with -8087 and the cause, and
// no file that the program could not write changes.
TEST(FileAccess, LocatorCopyThatCannotBeMadeFails) {
  Fixture f;
  SKIP_UNLESS_USER_CAN_RUN(f.dir);
  if (!root() && geteuid() != kUser) GTEST_SKIP() << "needs root (to drop to uid 65534) or uid 65534";
  const std::string text = "The file of a large object cannot be read or written. ";
  struct Case {
    const char* op;
    const char* file;  // LOCATE t IN FILE
    const char* path;  // readFile / writeFile
    std::string out;
  } cases[] = {
      {"write", "self.txt", "ro/new.txt", shown(-8087, 0, kHello, text + "self.txt to ro/new.txt: Permission denied")},
      {"write", "self.txt", "ro/data.txt", shown(-8087, 0, kHello, text + "self.txt to ro/data.txt: Permission denied")},
      {"write", "self.txt", "closed/data.txt",
       shown(-8087, 0, kHello, text + "self.txt to closed/data.txt: Permission denied")},
      // A read that fails leaves the TEXT NULL, its file emptied where it can be.
      {"read", "self.txt", "closed/data.txt", shown(-8087, 1, "", text + "closed/data.txt to self.txt: Permission denied")},
      {"read", "ro/data.txt", "self.txt",
       shown(-8087, 1, "old line\n", text + "self.txt to ro/data.txt: Permission denied")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.file + " " + c.path);
    Result r = run(f.dir, "locprog", {c.op, c.file, c.path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(f.file("ro/data.txt"), "old line\n");
    EXPECT_EQ(modeOf(f.dir + "/ro/data.txt"), "0444");
    EXPECT_EQ(modeOf(f.dir + "/ro/new.txt"), "missing");
    if (std::string(c.file) == "self.txt" && std::string(c.op) == "write") {
      EXPECT_EQ(f.file("self.txt"), kHello);
    }
  }
  if (root()) {
    EXPECT_EQ(f.file("closed/data.txt"), "hidden\n");
  }
}

// A copy whose write fails after the target was opened (a device that answers
// ENOSPC) fails with the cause and removes nothing that is no copy: neither
// a symbolic link that leads to the device nor a device node itself.
TEST(FileAccess, AFailedCopyLeavesADeviceAndALinkToIt) {
  Fixture f;
  SKIP_UNLESS_USER_CAN_RUN(f.dir);
  const std::string text = "The file of a large object cannot be read or written. ";
  std::vector<std::string> targets = {"full.lnk"};
  ASSERT_EQ(symlink("/dev/full", (f.dir + "/full.lnk").c_str()), 0);
  own(f.dir + "/full.lnk");
  bool node = root() && mknod((f.dir + "/full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0 &&
              chmod((f.dir + "/full").c_str(), 0666) == 0;
  if (node) targets.push_back("full");
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    Result r = run(f.dir, "locprog", {"write", "self.txt", target});
    EXPECT_EQ(r.out, shown(-8087, 0, kHello, text + "self.txt to " + target + ": No space left on device")) << r.err;
    struct stat st;
    ASSERT_EQ(lstat((f.dir + "/" + target).c_str(), &st), 0);
    EXPECT_TRUE(target == "full" ? S_ISCHR(st.st_mode) : S_ISLNK(st.st_mode));
  }
  if (!node) GTEST_SKIP() << "a device node cannot be made here (needs root): only the link to /dev/full was tried";
}

// LET t = NULL on a TEXT whose file cannot be emptied fails with -1358 and
// the cause, as the assignment of a value does; the file and the variable
// keep the old text. A file that can be emptied is.
TEST(FileAccess, NullIntoALocatorWhoseFileCannotBeEmptied) {
  Fixture f;
  SKIP_UNLESS_USER_CAN_RUN(f.dir);
  if (!root() && geteuid() != kUser) GTEST_SKIP() << "needs root (to drop to uid 65534) or uid 65534";
  const std::string text = "The file of a large object cannot be opened for writing. ";
  Result r = run(f.dir, "locprog", {"null", "ro/data.txt", ""});
  EXPECT_EQ(r.out, shown(-1358, 0, "old line\n", text + "ro/data.txt: Permission denied")) << r.err;
  r = run(f.dir, "locprog", {"set", "ro/data.txt", "new line"});
  EXPECT_EQ(r.out, shown(-1358, 1, "old line\n", text + "ro/data.txt: Permission denied")) << r.err;
  r = run(f.dir, "locprog", {"null", "closed/data.txt", ""});
  EXPECT_EQ(r.out, shown(-1358, 0, "", text + "closed/data.txt: Permission denied")) << r.err;
  EXPECT_EQ(f.file("ro/data.txt"), "old line\n");
  EXPECT_EQ(modeOf(f.dir + "/ro/data.txt"), "0444");
  r = run(f.dir, "locprog", {"null", "self.txt", ""});
  EXPECT_EQ(r.out, shown(0, 1, "")) << r.err;
  EXPECT_EQ(f.file("hard.txt"), "");
}

// A STARTLOG whose file cannot be opened says so once on standard error and
// the program goes on: ERRORLOG writes nothing, however often it is called,
// and a later STARTLOG of a file that can be written logs again. Without
// STARTLOG, ERRORLOG still stops the program with -1340.
TEST(FileAccess, ALogThatCannotBeOpenedLeavesTheProgramItsCourse) {
  Fixture f;
  SKIP_UNLESS_USER_CAN_RUN(f.dir);
  if (!root() && geteuid() != kUser) GTEST_SKIP() << "needs root (to drop to uid 65534) or uid 65534";
  struct Case {
    const char* path;
    const char* cause;
  } cases[] = {{"ro/log.txt", "Permission denied"},
               {"zero.log", "Permission denied"},
               {"closed/log.txt", "Permission denied"},
               {"missing/log.txt", "No such file or directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Result r = run(f.dir, "logprog", {c.path, "later.log"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "after           0\n");
    EXPECT_EQ(r.err, std::string("The program's log cannot be opened: ") + c.path + ": " + c.cause + ".\n");
    std::string later = f.file("later.log");
    EXPECT_TRUE(later.size() >= 14 && later.compare(later.size() - 14, 14, "a second line\n") == 0) << later;
    EXPECT_EQ(later.find("a line"), std::string::npos) << later;
  }
  EXPECT_EQ(modeOf(f.dir + "/ro/log.txt"), "missing");
  EXPECT_EQ(f.file("zero.log"), "");
  Result r = run(f.dir, "logprog", {"-"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("Error number -1340.\nThe error log has not been started."), std::string::npos) << r.err;
  r = run(f.dir, "logprog", {"ok.log"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(f.file("ok.log").find("a line"), std::string::npos);
  EXPECT_EQ(modeOf(f.dir + "/ok.log"), "0644");
}

// WHILE NOT ch.isEof() over a read that fails (EIO): the error comes once with
// its cause, the loop ends, and a later read gives NULL at once, STATUS 0. The
// end of input ends it as before.
TEST(FileAccess, AnIsEofLoopOverAFailingReadEnds) {
  std::string d = userDir();
  qbxtest::writeFile(d + "/two.txt", "a\nb\n");
  Result r = run(d, "eofprog", {"/proc/self/mem"}, false);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "turn           1 status       -6340 null      1\n"
            "again status           0 null      1 eof           1\n");
  r = run(d, "eofprog", {"two.txt"}, false);
  EXPECT_EQ(r.out,
            "turn           1 status           0 null      0\n"
            "turn           2 status           0 null      0\n"
            "turn           3 status           0 null      1\n"
            "again status           0 null      1 eof           1\n");
}

}  // namespace
