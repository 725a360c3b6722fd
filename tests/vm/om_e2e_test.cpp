// A program building a document, writing it with writeXml and with an XML
// writer, and reading it back with the pull reader and through a handler
// module bound by name, run by qbxrun as users run it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "qbxasm.h"
#include "support.h"

namespace {

// The status is the exit code, or -1 when the shell did not exit normally.
struct Result {
  int status;
  std::string out, err;
};

// The folder is made on first use and then shared by both tests, so each run overwrites the out
// and err files of the one before.
const std::string& dir() {
  static const std::string d = qbxtest::tempDir();
  return d;
}

void assembleTo(const std::string& text, const std::string& name) {
  qbxasm::Bytes b = qbxasm::assemble(text);
  qbxtest::writeFile(dir() + "/" + name + ".42m", std::string(b.begin(), b.end()));
}

std::string source(const std::string& name) { return qbxtest::readFile(QBX_TEST_SOURCE_DIR "/vm/e2e/" + name + ".qasm"); }

// Runs omprog in the test folder (where the handler modules are found).
Result run(const std::string& handlerModule) {
  // The output paths are absolute because the command changes folder first; omprog.42m is found
  // relative to that folder.
  std::string out = dir() + "/out", err = dir() + "/err";
  std::string cmd = "cd " + dir() + " && " QBX_TEST_QBXDIR "/bin/qbxrun omprog.42m " + dir() + "/a.xml " + dir() +
                    "/b.xml " + handlerModule + " >" + out + " 2>" + err;
  int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, qbxtest::readFile(out), qbxtest::readFile(err)};
}

// Canonical form removes differences of notation, such as `<item/>` against `<item></item>`, but
// keeps whitespace between elements. Error text from xmllint is captured too, so a file it can't
// parse shows up in the failed comparison.
std::string c14n(const std::string& path) {
  std::string out;
  FILE* p = popen(("xmllint --c14n " + path + " 2>&1").c_str(), "r");
  char buf[4096];
  for (size_t n; p && (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  if (p) pclose(p);
  return out;
}

class OmProgram : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite; both tests use the three modules assembled here.
  static void SetUpTestSuite() {
    assembleTo(source("omprog"), "omprog");
    std::string handler = source("omhandler");
    assembleTo(handler, "omhandler");
    // The same module without its "characters" function.
    std::string lacking = handler;
    // 16 is the length of "module omhandler". Without that text in the source, find gives npos and
    // replace throws.
    lacking.replace(lacking.find("module omhandler"), 16, "module omnochars");
    // Both marker comments must stay in omhandler.qasm, in this order. The erase starts at the
    // first and stops just before the second; if the second were absent, everything to the end of
    // the text would go.
    size_t from = lacking.find("  # characters\n"), to = lacking.find("  # end characters\n");
    lacking.erase(from, to - from);
    assembleTo(lacking, "omnochars");
  }
};

TEST_F(OmProgram, WritesAndReadsBack) {
  Result r = run("omhandler");
  EXPECT_EQ(r.status, 0) << r.err;
  // The second item is empty, so neither half of the output has a characters line for it.
  EXPECT_EQ(r.out,
            "event StartDocument:\n"
            "event StartElement:list\n"
            "event StartElement:item\n"
            "event Characters:item\n"
            "event EndElement:item\n"
            "event StartElement:item\n"
            "event EndElement:item\n"
            "event EndElement:list\n"
            "event EndDocument:list\n"
            "startDocument\n"
            "startElement list attributes:           0\n"
            "startElement item attributes:           1\n"
            "characters [one & two]\n"
            "endElement item\n"
            "startElement item attributes:           1\n"
            "endElement item\n"
            "endElement list\n"
            "endDocument\n");
  // The line breaks and indentation count, so both writers must indent alike.
  const std::string expected = "<list>\n  <item id=\"1\">one &amp; two</item>\n  <item id=\"2\"></item>\n</list>";
  EXPECT_EQ(c14n(dir() + "/a.xml"), expected);
  EXPECT_EQ(c14n(dir() + "/b.xml"), expected);
}

TEST_F(OmProgram, HandlerModuleFaultsStopTheProgram) {
  Result lacking = run("omnochars");
  EXPECT_NE(lacking.status, 0);
  EXPECT_NE(lacking.err.find("-6207"), std::string::npos) << lacking.err;
  EXPECT_NE(lacking.err.find("characters"), std::string::npos) << lacking.err;
  Result missing = run("nosuchmodule");
  EXPECT_NE(missing.status, 0);
  EXPECT_NE(missing.err.find("-6206"), std::string::npos) << missing.err;
  // A name with a path gives the same error number as a module that doesn't exist, although plain
  // omhandler loads.
  Result path = run("../omhandler");
  EXPECT_NE(path.err.find("-6206"), std::string::npos) << path.err;
}

}  // namespace
