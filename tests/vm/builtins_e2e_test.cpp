// Programs calling the array, dictionary, application, date and util built-ins, run
// by qbxrun as users run them and checked by their DISPLAY output.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "qbxasm.h"
#include "support.h"

namespace {

struct Result {
  int status;
  std::string out, err;
};

// Assembles tests/vm/e2e/<name>.qasm and runs it with env before the command,
// options before the module and args after it.
Result run(const std::string& name, const std::string& env = "", const std::string& options = "",
           const std::string& args = "") {
  static const std::string dir = qbxtest::tempDir();
  std::string module = dir + "/" + name + ".42m";
  qbxasm::Bytes b = qbxasm::assemble(qbxtest::readFile(QBX_TEST_SOURCE_DIR "/vm/e2e/" + name + ".qasm"));
  qbxtest::writeFile(module, std::string(b.begin(), b.end()));
  std::string out = dir + "/out", err = dir + "/err";
  std::string cmd = "env QBXLDPATH=" QBX_TEST_BINARY_DIR "/tests/e2e " + env + " " QBX_TEST_QBXDIR "/bin/qbxrun " + options + " " +
                    module + " " + args + " >" + out + " 2>" + err;
  int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, qbxtest::readFile(out), qbxtest::readFile(err)};
}

// Sort with a NULL both ways, search, copy into a smaller static array (which
// takes only the positions it has), insert and delete outside and inside the
// accepted positions, and a dictionary's keys after a removal.
TEST(BuiltinPrograms, ArraysAndDictionaries) {
  Result r = run("arrdict");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "          2          2          1           |\n"
            "          3          2          4\n"
            "          2          2          1\n"
            "          4\n"
            "abx     1          3          2\n");
}

// The class names base.Text and base.Dictionary as types: a variable named by
// base.Text, with or without an attribute, is a TEXT; one named by
// base.Dictionary an object of that class, NULL until it is given one.
TEST(BuiltinPrograms, ClassNamesOfTextAndDictionaryAsTypes) {
  Result r = run("classtypes");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "          9|some text|     1\n");
}

TEST(BuiltinPrograms, DatesUnderAPinnedClock) {
  // 2021-03-04 05:06:07.25 UTC, a Thursday.
  Result r = run("dates", "TZ=UTC DBDATE=MDY4/ QBX_TEST_CLOCK=1614834367.25", "-e clockext");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "03/04/2021|2021-03-04 05:06:07|05:06:07\n"
            "|      -1206\n"
            "02/28/2021|          0\n"
            "     4     4     3  2021\n"
            "       3|12/31/1999|2021-03-04 00:00\n");
}

TEST(BuiltinPrograms, ApplicationArgumentsResourcesAndStack) {
  static const std::string dir = qbxtest::tempDir();
  std::string profile = dir + "/profile";
  qbxtest::writeFile(profile, "app.greeting = \"hello there\"\n");
  Result r = run("application", "QBXPROFILE=" + profile, "", "one two");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "          2|two|||application|          1\n"
            "hello there||\n"
            "#0 inner() at application.4gl:8\n"
            "#1 main() at application.4gl:6\n\n");
}

// Regular expressions and the util text functions from a program; the last
// line compiles a bad pattern, whose error ends the program.
TEST(BuiltinPrograms, RegularExpressionsAndStrings) {
  Result r = run("regexp");
  EXPECT_EQ(r.out,
            "     1|bob@host\n"
            "          3         10\n"  // "bob@host" after "é ": positions in characters
            "host:bob, srv:al\n"
            "x | y\n"
            "al@srv|al|srv\n"
            "a%20b%26%C3%A9|YWJj\n"
            "          7|ff\n");  // the first random number of a fresh process: 16807 mod 10
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Invalid regular expression: missing closing parenthesis"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// The secure image lookup: a name on the path list with an extension is
// found; a file outside the list named through ".." is not handed out.
TEST(BuiltinPrograms, SecureImageLookup) {
  static const std::string dir = qbxtest::tempDir();
  std::string img = dir + "/img";
  mkdir(img.c_str(), 0755);
  qbxtest::writeFile(img + "/pic.png", "png");
  qbxtest::writeFile(dir + "/secret.txt", "secret");
  Result r = run("secureimage", "", "", img + " " + img + "/../secret.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, img + "/pic.png||\n");
}

}  // namespace
