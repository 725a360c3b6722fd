// Message files: compile, map and look up; routing, locale fallback, the
// extra file, and refusal of damaged files.
#include "myMsg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "myFileName.h"
#include "support.h"

namespace {

// Drives the message-file compiler and reader from source text to looked-up message. Sources go
// into temporary directories, mf_compile turns them into .iem files, and the results are read back
// either directly with mf_open and mf_read or by number through mymsg_getEntS, which picks the
// file itself. The library keeps its directory and message files process-wide, so the fixture
// clears them around each test. A test that changes QBXDIR or the locale does so through ScopedEnv
// and must make its lookups while that object lives.
std::string compile(const std::string& dir, const std::string& name, const std::string& source) {
  std::string src = dir + "/" + name + ".msg";
  std::string out = dir + "/" + name + ".iem";
  qbxtest::writeFile(src, source);
  EXPECT_EQ(mf_compile(src.c_str(), out.c_str()), 0);
  return out;
}

// The message files are looked for under the installation directory the
// library start fixed, or under QBXDIR before any start; these tests choose
// theirs through QBXDIR. A directory an earlier start fixed is put aside for
// the test (the file-name family's own clean-up) and fixed again at its end.
class MessageFiles : public testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string before the clean-up below, because TearDown needs the value after the
    // library has dropped its own.
    if (qbx_topDir) started_ = qbx_topDir;
    _myFileName_cleanup();
    // A QBXDIR already present in the environment wins; the built-in test directory is only the
    // default.
    if (!std::getenv("QBXDIR")) env_.set("QBXDIR", QBX_TEST_QBXDIR);
    _myMessage_cleanup();
  }
  void TearDown() override {
    // The extra file is registered for the whole process, so one left by a test would still answer
    // lookups in the next.
    mf_openExtraMessageFile(nullptr);
    _myMessage_cleanup();
    if (started_) {
      // Holds the earlier directory in QBXDIR just for the call that fixes it again. It is undone
      // at the closing brace, before env_ is destroyed, so the two restore in reverse order of
      // setting.
      qbxtest::ScopedEnv top("QBXDIR", started_->c_str());
      _fn_setTopDir(0);
    }
  }
  qbxtest::ScopedEnv env_;
  // Empty when no directory had been fixed; TearDown then fixes none either.
  std::optional<std::string> started_;
};

// The source mixes a comment, text before the first number, a two-line message, a negative number
// and number 0. Of these, three messages survive: number 0 is dropped, which is why the count byte
// below is 3.
TEST_F(MessageFiles, CompileMapLookupRoundTrip) {
  std::string dir = qbxtest::tempDir();
  std::string path = compile(dir, "t",
                             "# comment\nignored before the first message\n"
                             ".5\nfive\nsecond line\n.-3\nminus three %s\n.40000\nlarge\n.0\nnobody's\n");
  std::string bytes = qbxtest::readFile(path);
  ASSERT_GE(bytes.size(), 4u);
  // The cast matters where char is signed: 0xFE would otherwise compare as -2.
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFE);
  EXPECT_EQ(bytes[1], 'i');  // 40000 needs 32-bit numbers
  EXPECT_EQ(bytes[3], 3);

  MessageFile* f = mf_open(path.c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(mf_read(f, 5), "five\nsecond line\n");
  EXPECT_STREQ(mf_read(f, -3), "minus three %s\n");
  EXPECT_STREQ(mf_read(f, 40000), "large\n");
  // Lookup goes by the signed number: -3 is stored, 3 is not.
  EXPECT_EQ(mf_read(f, 3), nullptr);
  EXPECT_EQ(mf_read(nullptr, 5), nullptr);
  int lo, hi;
  _mf_getRange(f, &lo, &hi);
  // The range is kept in absolute numbers, so -3 gives the lower bound 3.
  EXPECT_EQ(lo, 3);
  EXPECT_EQ(hi, 40000);
  mf_close(f);

  std::string listing;
  testing::internal::CaptureStdout();
  EXPECT_EQ(mf_decompile(path.c_str()), 0);
  listing = testing::internal::GetCapturedStdout();
  // Entries come out ordered by absolute number (3, 5, 40000), not in source order, and can be fed
  // back as source.
  EXPECT_EQ(listing, ".-3\nminus three %s\n.5\nfive\nsecond line\n.40000\nlarge\n");
}

TEST_F(MessageFiles, CompilerIncludesAndReportsDuplicates) {
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/inc.msg", ".7\nincluded\n");
  std::string src = dir + "/main.msg", out = dir + "/main.iem";
  qbxtest::writeFile(src, ".7\nfirst\n.include " + dir + "/inc.msg\n.8\neight\n");
  // A duplicate is reported on stderr but does not stop the compiler; the output is still written
  // and opened below.
  std::string err = qbxtest::captureStderr([&] { mf_compile(src.c_str(), out.c_str()); });
  EXPECT_EQ(err, "Duplicate message number : 7\n");
  std::string bytes = qbxtest::readFile(out);
  EXPECT_EQ(bytes[1], 'h');
  MessageFile* f = mf_open(out.c_str());
  ASSERT_NE(f, nullptr);
  // Both messages numbered 7 are kept beside 8, hence three entries.
  EXPECT_EQ(f->count, 3);
  EXPECT_STREQ(mf_read(f, 8), "eight\n");
  mf_close(f);

  std::string empty = compile(dir, "empty", "");
  // The explicit length 4 keeps the two zero count bytes, which would otherwise end the string. An
  // empty source still gives a valid header with no entries.
  EXPECT_EQ(qbxtest::readFile(empty), std::string("\xFE\x68\x00\x00", 4));
}

TEST_F(MessageFiles, CompilerFailuresEndTheProcess) {
  // mf_compile exits instead of returning on these errors, so EXPECT_EXIT runs it in a child
  // process and matches the child's stderr against a pattern.
  EXPECT_EXIT(mf_compile("/nonexistent/x.msg", "/tmp/x.iem"), testing::ExitedWithCode(1),
              "Could not open input file '/nonexistent/x.msg'.");
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/a.msg", ".1\none\n");
  EXPECT_EXIT(mf_compile((dir + "/a.msg").c_str(), "/nonexistent/dir/a.iem"), testing::ExitedWithCode(1),
              "Output file could not be opened.");
  // The file includes itself; the cycle is reported with file and line rather than followed
  // without end.
  qbxtest::writeFile(dir + "/loop.msg", ".include " + dir + "/loop.msg\n");
  EXPECT_EXIT(mf_compile((dir + "/loop.msg").c_str(), (dir + "/loop.iem").c_str()), testing::ExitedWithCode(1),
              "loop.msg:1: include cycle: '.*/loop.msg' is already being read");
}

// Hand-made files: header, entry table and texts are checked against the
// mapping before anything is read.
TEST_F(MessageFiles, DamagedFilesAreRefused) {
  std::string dir = qbxtest::tempDir();
  auto file = [&](const std::string& name, const std::string& bytes) {
    std::string p = dir + "/" + name;
    qbxtest::writeFile(p, bytes);
    return p;
  };
  // One 'h' entry: number 1, length 2, offset 12 -> "ab\0".
  std::string good("\xFE" "h\x00\x01" "\x00\x01\x00\x02\x00\x00\x00\x0C" "ab\0", 15);
  MessageFile* f = mf_open(file("good", good).c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(mf_read(f, 1), "ab");
  mf_close(f);

  // Damage shows at two levels. A bad header makes mf_open refuse the file: count 5 would need 4 +
  // 5 * 8 = 44 bytes, but there are 15. A bad entry leaves the file open and only its message
  // unreadable: length 9 from offset 12 ends at 21, past 15, and "abc" has no NUL at byte 14.
  struct Case {
    const char* what;
    std::string bytes;
    bool opens;
  } cases[] = {
      {"shorter than 4 bytes", std::string("\xFE" "h\x00", 3), false},
      {"count beyond the file", std::string("\xFE" "h\x00\x05" "\x00\x01\x00\x02\x00\x00\x00\x0C" "ab\0", 15), false},
      {"offset equal to the size", std::string("\xFE" "h\x00\x01" "\x00\x01\x00\x02\x00\x00\x00\x0F" "ab\0", 15), true},
      {"offset far outside", std::string("\xFE" "h\x00\x01" "\x00\x01\x00\x02\x7F\x00\x00\x00" "ab\0", 15), true},
      {"length past the end", std::string("\xFE" "h\x00\x01" "\x00\x01\x00\x09\x00\x00\x00\x0C" "ab\0", 15), true},
      {"missing NUL", std::string("\xFE" "h\x00\x01" "\x00\x01\x00\x02\x00\x00\x00\x0C" "abc", 15), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MessageFile* m = mf_open(file("bad", c.bytes).c_str());
    EXPECT_EQ(m != nullptr, c.opens);
    // Covers both outcomes, as mf_read also answers null for a null file.
    EXPECT_EQ(mf_read(m, 1), nullptr);
    mf_close(m);
  }
  // Not a message file: opens with no entries.
  MessageFile* other = mf_open(file("other", "hello world").c_str());
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->count, 0);
  int lo, hi;
  _mf_getRange(other, &lo, &hi);
  // The low bound lies above the high one, so no number falls inside the range of a file without
  // entries.
  EXPECT_EQ(lo, 2147483647);
  EXPECT_EQ(hi, 0);
  mf_close(other);
  EXPECT_EQ(mf_open((dir + "/missing").c_str()), nullptr);
  EXPECT_EQ(mf_open(file("empty", "").c_str()), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(mf_decompile((dir + "/missing").c_str()), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not open input file '" + dir + "/missing'.\n");
}

TEST_F(MessageFiles, RoutingUsesTheAbsoluteNumber) {
  qbxtest::ScopedEnv all("LC_ALL", "en_US");
  EXPECT_STREQ(mymsg_getEntS(-1338), "The function '%s' is not defined in any module of the program.\n");
  EXPECT_STREQ(mymsg_getEntS(1310), "Program error at '%s', line number %d.\n");
  // -6330 and 6330 both route to all.iem, but only the stored -6330 is there.
  EXPECT_STRNE(mymsg_getEntS(-6330), "Unknown error message -6330.\n");
  // The fallback text carries the number with its sign, and is the same whether the number has no
  // file or the file has no such entry.
  EXPECT_STREQ(mymsg_getEntS(6330), "Unknown error message 6330.\n");
  EXPECT_STREQ(mymsg_getEntS(150), "Unknown error message 150.\n");
  EXPECT_STREQ(mymsg_getEntS(-7000), "Unknown error message -7000.\n");
}

TEST_F(MessageFiles, LocaleDirectoryThenEnUs) {
  std::string top = qbxtest::tempDir();
  std::string fr = top + "/msg/fr_FR", en = top + "/msg/en_US";
  ASSERT_EQ(system(("mkdir -p " + fr + " " + en).c_str()), 0);
  compile(fr, "rds", ".-1200\ndepassement\n");
  compile(en, "rds", ".-1200\noverflow\n");
  compile(en, "4gl", ".-4448\nno file\n");
  qbxtest::ScopedEnv q("QBXDIR", top.c_str());
  {
    // LC_ALL takes precedence over LC_CTYPE, so a value inherited from outside would hide fr_FR
    // unless it is overridden here.
    qbxtest::ScopedEnv locale{{"LC_ALL", ""}, {"LC_CTYPE", "fr_FR"}};
    // Has to follow the change of environment, so that files found under the previous directory or
    // locale are not used again.
    _myMessage_cleanup();
    EXPECT_STREQ(mymsg_getEntS(-1200), "depassement\n");
    EXPECT_STREQ(mymsg_getEntS(-4448), "no file\n");  // no fr_FR/4gl.iem
  }
  {
    qbxtest::ScopedEnv all("LC_ALL", "de_DE");
    _myMessage_cleanup();
    // There is no de_DE directory at all, so the text comes from en_US.
    EXPECT_STREQ(mymsg_getEntS(-1200), "overflow\n");
  }
}

TEST_F(MessageFiles, ExtraFileKeepsOnlyTheLastRegistration) {
  std::string top = qbxtest::tempDir();
  std::string en = top + "/msg/en_US";
  ASSERT_EQ(system(("mkdir -p " + en).c_str()), 0);
  compile(en, "a", ".-20001\nfrom a\n.-20005\nfive\n");
  compile(en, "b", ".-30001\nfrom b\n.1200\nshadowed\n");
  qbxtest::ScopedEnv q("QBXDIR", top.c_str());
  qbxtest::ScopedEnv all("LC_ALL", "en_US");
  EXPECT_EQ(mf_openExtraMessageFile("a.iem"), 1);
  EXPECT_STREQ(mymsg_getEntS(-20005), "five\n");
  EXPECT_EQ(mf_openExtraMessageFile("b.iem"), 1);
  // Registering b.iem replaced a.iem, so a number only a.iem holds is unknown again.
  EXPECT_STREQ(mymsg_getEntS(-20001), "Unknown error message -20001.\n");
  EXPECT_STREQ(mymsg_getEntS(-30001), "from b\n");
  EXPECT_EQ(mf_openExtraMessageFile("missing.iem"), 0);
  // A failed registration does not keep the previous file: b.iem is gone too.
  EXPECT_STREQ(mymsg_getEntS(-30001), "Unknown error message -30001.\n");
}

}  // namespace
