// File names: name parts, search paths, the installation directory, copies,
// directory chains, temporary files and wildcard expansion.
#include "myFileName.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "myos.h"
#include "support.h"

namespace {

// Copies by the stored length, not up to a NUL. A null pointer becomes the text "<null>", so a
// missing result can be compared in the same tables as ordinary text.
std::string S(const MyString* s) { return s ? std::string(s->chars, static_cast<size_t>(s->len)) : "<null>"; }
MyString* M(const char* t) { return mystr_create(t); }

TEST(FileNames, NameParts) {
  // The rows differ in where the last dot and slash stand. The dot of "dir.d/file" belongs to the
  // directory, so the extension is empty. The leading dot of ".profile" does not shorten the root
  // name, yet fn_extension returns "profile". "/a" has the directory "/" but no form without the
  // separator, and for "x/y/" the tail is the whole name.
  struct {
    const char* name;
    const char* root;
    const char* tail;
    const char* dir;
    const char* dirNoSep;
    const char* ext;
  } cases[] = {
      {".profile", ".profile", ".profile", "<null>", "<null>", "profile"},
      {"dir.d/file", "dir.d/file", "file", "dir.d/", "dir.d", ""},
      {"a.b.c", "a.b", "a.b.c", "<null>", "<null>", "c"},
      {"/a", "/a", "a", "/", "<null>", ""},
      {"x/y/", "x/y/", "x/y/", "x/y/", "x/y", ""},
      {"/p/m.42m", "/p/m", "m.42m", "/p/", "/p", "42m"},
  };
  // Each call gets a newly created string, so no result depends on what an earlier call did with
  // its argument.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(S(fn_rootName(M(c.name))), c.root);
    EXPECT_EQ(S(fn_tail(M(c.name))), c.tail);
    EXPECT_EQ(S(fn_dirName(M(c.name))), c.dir);
    EXPECT_EQ(S(fn_dirNameNoTrailingSep(M(c.name))), c.dirNoSep);
    EXPECT_STREQ(fn_extension(c.name), c.ext);
  }
  EXPECT_EQ(S(fn_ensureExt(M(".42m"), ".42m")), ".42m.42m");  // not longer than the extension
  EXPECT_EQ(S(fn_ensureExt(M("m.42m"), ".42m")), "m.42m");
  EXPECT_EQ(S(fn_ensureExt(M("m"), ".42m")), "m.42m");
  // The old extension is exchanged, not extended, and the directory part stays.
  EXPECT_EQ(S(fn_alterExt(M("a/m.4gl"), ".42m")), "a/m.42m");
  // A writable array, not a literal. Of the two extensions only the last, ".tar", goes, and the
  // two-byte letter passes unchanged.
  char text[] = "dir/é.x.tar";
  EXPECT_STREQ(fn_rootname(text), "dir/é.x");
  EXPECT_TRUE(fn_isRootDir("/"));
  EXPECT_FALSE(fn_isRootDir("//"));
}

// The current directory belongs to the whole process, so a test that changes it holds one of
// these. The destructor also runs when a failed ASSERT leaves the test early.
class CwdGuard {
 public:
  CwdGuard() { old_ = getcwd(buf_, sizeof buf_) ? buf_ : "/"; }
  // A destructor cannot use the fatal ASSERT forms, which return from the function, so a failed
  // return is reported with EXPECT.
  ~CwdGuard() { EXPECT_EQ(chdir(old_.c_str()), 0); }

 private:
  char buf_[4096];
  std::string old_;
};

TEST(FileNames, SearchAlongPaths) {
  CwdGuard cwd;
  std::string top = qbxtest::tempDir();
  std::string a = top + "/a", b = top + "/b", here = top + "/here";
  ASSERT_EQ(myos_mkdir_p(a.c_str()), 0);
  ASSERT_EQ(myos_mkdir_p(b.c_str()), 0);
  ASSERT_EQ(myos_mkdir_p(here.c_str()), 0);
  // m.42m exists in b alone, so finding it means going past a and the empty element of the path.
  // "both" exists in all three directories and shows which one wins.
  qbxtest::writeFile(b + "/m.42m", "");
  qbxtest::writeFile(a + "/both", "");
  qbxtest::writeFile(b + "/both", "");
  qbxtest::writeFile(here + "/both", "");
  ASSERT_EQ(chdir(here.c_str()), 0);
  std::string path = a + "::" + b;
  EXPECT_EQ(S(fn_search(M("both"), path.c_str())), "both");  // the current directory first
  EXPECT_EQ(S(fn_search(M("m.42m"), path.c_str())), b + "/m.42m");
  // A name with a directory of its own is not looked up by its last part: b holds an m.42m, yet
  // the result is null.
  EXPECT_EQ(S(fn_search(M("/no/such/m.42m"), path.c_str())), "<null>");
  EXPECT_EQ(S(fn_search(M("none"), path.c_str())), "<null>");
  // The trailing blanks go before the extension is added: "m   " becomes "m", then "m.42m", which
  // is found in b.
  EXPECT_EQ(S(fn_searchE(M("m   "), path.c_str(), ".42m")), b + "/m.42m");
  EXPECT_EQ(S(fn_searchStrict(M("both"), path.c_str())), a + "/both");  // not the current directory
  EXPECT_EQ(S(fn_searchStrict(M("./both"), path.c_str())), "./both");
  EXPECT_EQ(S(fn_searchStrict(M("x/both"), path.c_str())), "<null>");
  // An empty file has size 0, so a missing one needs -1 to be told apart.
  EXPECT_EQ(fn_size((b + "/m.42m").c_str()), 0);
  EXPECT_EQ(fn_size("/no/such"), -1);
  EXPECT_GT(fn_mTime((b + "/m.42m").c_str()), 0);
  char real[4096];
  // getcwd returns the path with symbolic links resolved, which can differ from the text of here
  // when the temporary directory is reached through a link.
  ASSERT_NE(getcwd(real, sizeof real), nullptr);
  // Neither x nor y exists, so "x/../y/." is reduced as text: x and ".." cancel out and the final
  // "." goes.
  EXPECT_EQ(S(fn_expand(M("x/../y/."))), std::string(real) + "/y");
}

TEST(FileNames, TopDirectoryComesFromQbxdir) {
  setenv("QBXDIR", "/opt/qbx", 1);
  // Reads QBXDIR at the time of the call, so the variable has to be set first.
  _fn_setTopDir(0);
  EXPECT_STREQ(qbx_topDir, "/opt/qbx");
  EXPECT_EQ(S(fn_getTopDir()), "/opt/qbx");
  EXPECT_EQ(S(fn_localName("etc/charmap.alias")), "/opt/qbx/etc/charmap.alias");
  _myFileName_cleanup();
  EXPECT_EQ(qbx_topDir, nullptr);
  // Gives the environment back its test value for later tests. qbx_topDir stays null, which the
  // next check needs.
  setenv("QBXDIR", QBX_TEST_QBXDIR, 1);
  // EXPECT_EXIT runs its statement in a child process, so the exit does not end the test program.
  // The setenv in the second check likewise changes the child's environment alone.
  EXPECT_EXIT(fn_getTopDir(), testing::ExitedWithCode(1), "INTERNAL ERROR:myFileName\\([0-9]+\\):topDir != NULL");
  EXPECT_EXIT(
      {
        setenv("QBXDIR", "", 1);
        _fn_setTopDir(0);
      },
      testing::ExitedWithCode(1), "INTERNAL ERROR:myFileName\\([0-9]+\\):QBXDIR is not set\\.");
}

TEST(FileNames, CopyAndDirectoryChain) {
  std::string dir = qbxtest::tempDir();
  std::string big(5000, 'q');
  qbxtest::writeFile(dir + "/src", big);
  EXPECT_EQ(myos_copyfile((dir + "/src").c_str(), (dir + "/dst").c_str()), 0);
  EXPECT_EQ(qbxtest::readFile(dir + "/dst"), big);
  EXPECT_EQ(myos_copyfile((dir + "/missing").c_str(), (dir + "/d2").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(myos_copyfile((dir + "/src").c_str(), (dir + "/no/dir/d3").c_str()), -1);
  // The source itself as the target, under another name: nothing is copied
  // and nothing is emptied. A folder as the source leaves the target alone.
  ASSERT_EQ(symlink("src", (dir + "/alias").c_str()), 0);
  // The open descriptor provides a /proc name that leads to src without sharing any text with its
  // path. Comparing names would miss it, so the copy has to recognise the file itself. The
  // descriptor must stay open until the loop is done.
  int held = open((dir + "/src").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  const std::string viaProc = "/proc/self/fd/" + std::to_string(held);
  for (const std::string& same : {dir + "/src", dir + "/alias", dir + "/./src", viaProc}) {
    EXPECT_EQ(myos_copyfile((dir + "/src").c_str(), same.c_str()), 0) << same;
    // Both directions are tried, since the alias may be the source as well as the target.
    EXPECT_EQ(myos_copyfile(same.c_str(), (dir + "/src").c_str()), 0) << same;
    EXPECT_EQ(qbxtest::readFile(dir + "/src"), big) << same;
  }
  close(held);
  EXPECT_EQ(myos_copyfile(dir.c_str(), (dir + "/dst").c_str()), -1);
  EXPECT_EQ(errno, EISDIR);
  // dst still holds the earlier copy, so the failed call did not truncate it.
  EXPECT_EQ(qbxtest::readFile(dir + "/dst"), big);
  EXPECT_EQ(myos_mkdir_p((dir + "//x/y//z").c_str()), 0);
  EXPECT_TRUE(myos_isDirectory((dir + "/x/y/z").c_str()));
  EXPECT_EQ(myos_mkdir_p((dir + "/src/sub").c_str()), -1);  // a file is in the way
}

class TempFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = qbxtest::tempDir();
    // DBTEMP selects the directory for temporary files. A new one per test lets the tests predict
    // names and count files.
    setenv("DBTEMP", dir_.c_str(), 1);
  }
  void TearDown() override { unsetenv("DBTEMP"); }
  std::string dir_;
};

TEST_F(TempFiles, NamesHaveTheirShapeAndAreReservedExclusively) {
  std::string pid = std::to_string(getpid());
  std::string first = fn_getTempFileName("abc");
  ASSERT_EQ(first.rfind(dir_ + "/abc", 0), 0u) << first;
  ASSERT_EQ(first.substr(first.size() - pid.size()), pid);
  // Cuts the counter out from between "/abc" (4 characters) and the process id. With counter 7 and
  // pid 1234 the name ends in "/abc0071234": 11 - 4 - 4 leaves 3 characters, "007", read as 7.
  int counter = std::stoi(first.substr(dir_.size() + 4, first.size() - dir_.size() - 4 - pid.size()));
  struct stat st;
  // lstat does not follow links, so the mode is that of the name itself.
  ASSERT_EQ(lstat(first.c_str(), &st), 0);  // reserved: created empty, private
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Someone plants a link under the next predictable name: it is skipped.
  char next[64];
  snprintf(next, sizeof next, "/abc%3.3d%s", counter + 1, pid.c_str());
  std::string target = dir_ + "/victim";
  qbxtest::writeFile(target, "keep");
  ASSERT_EQ(symlink(target.c_str(), (dir_ + next).c_str()), 0);
  std::string second = fn_getTempFileName("abc");
  EXPECT_NE(second, dir_ + next);
  EXPECT_NE(second, first);
  // Writing through the second name proves that it does not lead to the planted link's target,
  // which must still read "keep".
  FILE* f = fopen(second.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fputs("data", f);
  fclose(f);
  EXPECT_EQ(qbxtest::readFile(target), "keep");

  fn_unlinkTempFile(first.c_str());
  EXPECT_FALSE(myos_file_exists(first.c_str()));
  std::string third = fn_getTempFileName("abc");  // the counter always advances
  EXPECT_NE(third, first);
  fn_unlinkTempFile(target.c_str());  // not registered: left alone
  EXPECT_TRUE(myos_file_exists(target.c_str()));

  char buf[4096];
  std::string plain = fn_makeTempName(buf, sizeof buf);
  EXPECT_EQ(plain.rfind(dir_ + "/qbx", 0), 0u);
  remove(plain.c_str());
  // Removes the names still registered, here second and third; first was already unlinked above.
  _mytmpfile_cleanup();
  EXPECT_FALSE(myos_file_exists(second.c_str()));
  EXPECT_FALSE(myos_file_exists(third.c_str()));
}

TEST_F(TempFiles, TmpfileIsRemovedOnClose) {
  FILE* f = mytmpfile();
  ASSERT_NE(f, nullptr);
  fputs("xyz", f);
  rewind(f);
  char buf[8] = "";
  ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
  EXPECT_STREQ(buf, "xyz");
  std::vector<std::string> before;
  GlobResult g{};
  myglob((dir_ + "/*").c_str(), 0, nullptr, &g);
  // The open file is visible under a name in the directory, and mytmpfclose has to remove it.
  EXPECT_EQ(g.count, 1);
  mytmpfclose(f);
  myglob((dir_ + "/*").c_str(), 0, nullptr, &g);
  EXPECT_EQ(g.count, 0);
  myglobfree(&g);

  setenv("DBTEMP", (dir_ + "/missing").c_str(), 1);
  EXPECT_EQ(mytmpfile(), nullptr);
  _mytmpfile_cleanup();
}

TEST(Glob, ExpandsPatternsInATempDirectory) {
  std::string d = qbxtest::tempDir();
  // b.c is created before a.c, so the expected order shows sorting. The hidden .x.c must not match
  // "*.c".
  for (const char* f : {"b.c", "a.c", ".x.c", "notes.txt"}) qbxtest::writeFile(d + "/" + f, "");
  ASSERT_EQ(myos_mkdir_p((d + "/src/one").c_str()), 0);
  ASSERT_EQ(myos_mkdir_p((d + "/src/two").c_str()), 0);
  qbxtest::writeFile(d + "/src/file", "");
  qbxtest::writeFile(d + "/src/one/x.c", "");

  auto glob = [](const std::string& pattern, int flags) {
    GlobResult g{};
    myglob(pattern.c_str(), flags, nullptr, &g);
    // The paths are copied into strings before myglobfree releases the result.
    std::vector<std::string> v(g.paths, g.paths + g.count);
    myglobfree(&g);
    return v;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(glob(d + "/*.c", 0), (V{d + "/a.c", d + "/b.c"}));
  EXPECT_EQ(glob(d + "/[ab].?", 0), (V{d + "/a.c", d + "/b.c"}));
  // A trailing slash restricts the match to directories: src/file is left out, and the slash stays
  // on the results.
  EXPECT_EQ(glob(d + "/src/*/", 0), (V{d + "/src/one/", d + "/src/two/"}));
  EXPECT_EQ(glob(d + "//src/*/x.c", 0), (V{d + "//src/one/x.c"}));
  EXPECT_EQ(glob(d + "/*.z", 0), V{});
  EXPECT_EQ(glob(d + "/*.z", MYGLOB_NOCHECK), V{d + "/*.z"});
  // Without wildcards the name is still checked: an absent file gives nothing, an existing one
  // gives itself.
  EXPECT_EQ(glob(d + "/absent", 0), V{});
  EXPECT_EQ(glob(d + "/notes.txt", 0), V{d + "/notes.txt"});

  CwdGuard cwd;
  ASSERT_EQ(chdir(d.c_str()), 0);
  GlobResult g{};
  const char* args[] = {"*.c", "literal-missing", "src/*/"};
  char* argv[3];
  for (int i = 0; i < 3; ++i) argv[i] = const_cast<char*>(args[i]);
  int argc = 3;
  char** out = myglob_expandArgs(&argc, argv, &g);
  // The three arguments become 2 + 1 + 2 = 5. An argument that matches nothing is kept as written,
  // and the order of the arguments is preserved.
  ASSERT_EQ(argc, 5);
  EXPECT_EQ(V(out, out + argc), (V{"a.c", "b.c", "literal-missing", "src/one/", "src/two/"}));
  myglobfree(&g);
}

}  // namespace
