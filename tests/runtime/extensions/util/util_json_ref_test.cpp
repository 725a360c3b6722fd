// The JSON engine against Python's json module on a generated corpus: every
// document parsed into a tree and written back reads as the same values in
// Python, and the written text parses again to the same text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../../ioTestSupport.h"
#include "../../mbSwitches.h"
#include "extensions/util/util_json.h"
#include "myString.h"

namespace {

std::string compact(const char* text) {
  JSONArray* a = JSONArray_parse(text);
  if (!a) return "";
  myobj_retain(a);
  std::string s = JSONArray_toString(a)->chars;
  myobj_release(a);
  return s;
}

TEST(JsonReference, CorpusMatchesPythonAndRoundTrips) {
  qbxtest::MbSwitches mb;
  qbxtest::DetailRecorder details;
  std::string base = "/tmp/qbx_json_ref." + std::to_string(getpid());
  std::string in = base + ".in", out = base + ".out", report = base + ".report";
  std::string script = std::string("python3 ") + QBX_TEST_SOURCE_DIR + "/ref/json_ref.py ";
  ASSERT_EQ(std::system((script + "gen 3000 20261214 " + in).c_str()), 0);

  std::ifstream docs(in);
  std::ofstream written(out);
  std::string line;
  int n = 0;
  while (std::getline(docs, line)) {
    n++;
    std::string text = compact(line.c_str());
    ASSERT_FALSE(text.empty()) << "line " << n << ": " << qbxtest::DetailRecorder::last() << "\n" << line;
    EXPECT_EQ(compact(text.c_str()), text) << "line " << n;
    written << text << "\n";
  }
  written.close();
  EXPECT_EQ(n, 3000);
  int rc = std::system((script + "check " + in + " " + out + " >" + report).c_str());
  std::ifstream r(report);
  std::string diffs((std::istreambuf_iterator<char>(r)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rc, 0) << diffs.substr(0, 4000);
  std::remove(in.c_str());
  std::remove(out.c_str());
  std::remove(report.c_str());
}

}  // namespace
