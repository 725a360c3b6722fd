// Localized string files: lookups across files in load order, duplicates by
// path, the format checks (-8070) and the missing-key warning.
#include "myLocalStr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "support.h"

namespace {

// Writes a .42s image: sorted entries over a string area.
std::string image(const std::map<std::string, std::string>& kv) {
  // The layout is a count, then a pair of offsets per entry (key, value), then the NUL-terminated
  // strings the offsets point into. For the single pair k and v the count is 1, the offsets are 0
  // and 2, and the file has 4 + 8 + 4 = 16 bytes.
  std::string area, entries;
  auto u32 = [](uint32_t v) {
    std::string s(4, '\0');
    // Numbers are stored with the low byte first, whatever the byte order of the machine running
    // the test.
    for (int i = 0; i < 4; i++) s[i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  for (auto& [k, v] : kv) {  // std::map iterates in byte order
    entries += u32(static_cast<uint32_t>(area.size()));
    area += k + '\0';
    entries += u32(static_cast<uint32_t>(area.size()));
    area += v + '\0';
  }
  // Even a file without entries must end in a NUL, since the reader refuses any other last byte.
  if (area.empty()) area = std::string(1, '\0');
  return u32(static_cast<uint32_t>(kv.size())) + entries + area;
}

// Loaded files stay in the process until myLStr_cleanup, so the fixture clears them before and
// after each test. The helper put writes a file into the test's own folder and returns its path.
class LocalizedStrings : public testing::Test {
 public:
  qbxtest::ScopedEnv env_;  // the variables the test sets, given back at its end
 protected:
  void SetUp() override {
    // The last argument 0 keeps a QBXDIR that is already set.
    setenv("QBXDIR", QBX_TEST_QBXDIR, 0);
    env_.set("LC_ALL", "en_US");
    myLStr_cleanup();
    dir_ = qbxtest::tempDir();
  }
  void TearDown() override { myLStr_cleanup(); }
  std::string put(const std::string& name, const std::string& content) {
    std::string p = dir_ + "/" + name;
    qbxtest::writeFile(p, content);
    return p;
  }
  std::string dir_;
};

}  // namespace

TEST_F(LocalizedStrings, FirstLoadedFileWins) {
  std::string a = put("a.42s", image({{"both", "from a"}, {"k1", "one"}, {"zz", "last"}}));
  std::string b = put("b.42s", image({{"both", "from b"}, {"only.b", "b text"}}));
  kvf_openFile(a.c_str(), "a", 0);
  kvf_openFile(b.c_str(), "b", 0);
  EXPECT_STREQ(kvf_getValue("both", "d"), "from a");
  EXPECT_STREQ(kvf_getValue("only.b", "d"), "b text");
  EXPECT_STREQ(kvf_getValue("k1", "d"), "one");
  EXPECT_STREQ(kvf_getValue("zz", "d"), "last");
  // "k" is only the beginning of the stored key "k1"; a key must match as a whole, otherwise the
  // caller's default comes back.
  EXPECT_STREQ(kvf_getValue("k", "dflt"), "dflt");
  EXPECT_STREQ(kvf_getValue("", "dflt"), "dflt");
}

TEST_F(LocalizedStrings, SameFileByTwoNamesLoadsOnce) {
  std::string a = put("a.42s", image({{"k", "v"}}));
  kvf_openFile(a.c_str(), "a", 0);
  std::string other = dir_ + "/./a.42s";
  kvf_openFile(other.c_str(), "a", 0);
  std::string b = put("b.42s", image({{"k", "from b"}}));
  kvf_openFile(b.c_str(), "b", 0);
  EXPECT_STREQ(kvf_getValue("k", "d"), "v");
  // After the cleanup b.42s is the only file loaded, so its value for the same key shows through.
  myLStr_cleanup();
  kvf_openFile(b.c_str(), "b", 0);
  EXPECT_STREQ(kvf_getValue("k", "d"), "from b");
}

TEST_F(LocalizedStrings, EmptyFileAndNoFile) {
  EXPECT_STREQ(kvf_getValue("k", "default"), "default");
  // Five bytes make the smallest valid file: a count of 0 and the closing NUL.
  std::string e = put("e.42s", std::string("\0\0\0\0\0", 5));
  kvf_openFile(e.c_str(), "e", 1);
  testing::internal::CaptureStderr();
  EXPECT_STREQ(kvf_getValue("k", "default"), "default");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARNING(-8008):"), std::string::npos) << err;
  EXPECT_NE(err.find("'k'"), std::string::npos) << err;
}

// Each image breaks one check. A count of 9 would need 4 + 72 bytes but the file has 5. In the
// last two cases the string area is the 2 bytes of "k", so the offsets 16 and 2 both lie outside
// it, 2 being the first that does.
TEST_F(LocalizedStrings, MalformedFilesStopWith8070) {
  std::string good = image({{"key", "value"}});
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"last byte not NUL", good + "x"},
      {"too short", std::string("\0\0\0", 3)},
      {"count past the end", std::string("\x09\0\0\0\0", 5)},
      {"huge count", std::string("\xff\xff\xff\xff\0", 5)},
      {"key offset outside", std::string("\x01\0\0\0" "\x10\0\0\0" "\0\0\0\0" "k\0", 14)},
      {"value offset outside", std::string("\x01\0\0\0" "\0\0\0\0" "\x02\0\0\0" "k\0", 14)},
  };
  // The same path can be rewritten for each case because the opening happens in a child process,
  // which leaves nothing loaded here.
  for (auto& c : cases) {
    std::string p = put("bad.42s", c.content);
    EXPECT_EXIT(kvf_openFile(p.c_str(), "bad", 0), testing::ExitedWithCode(1), "ERROR\\(-8070\\)") << c.name;
  }
  EXPECT_EXIT(kvf_openFile((dir_ + "/missing.42s").c_str(), "missing", 0), testing::ExitedWithCode(1),
              "ERROR\\(-8007\\):.*'missing'");
}

TEST_F(LocalizedStrings, OpenSearchesThePathWithTheExtension) {
  qbxtest::writeFile(dir_ + "/prog.42s", image({{"k", "found"}}));
  // The search skips a folder that does not exist and goes on to the next one after the colon. The
  // last argument decides whether finding no file is fatal: 1 stops with -8006, 0 carries on.
  kvf_open("prog", ("/nonexistent:" + dir_).c_str(), 0, 1);
  EXPECT_STREQ(kvf_getValue("k", "d"), "found");
  kvf_open("default", dir_.c_str(), 0, 0);  // optional and missing: nothing happens
  EXPECT_EXIT(kvf_open("required", dir_.c_str(), 0, 1), testing::ExitedWithCode(1), "ERROR\\(-8006\\).*'required'");
}
