// The command-line tools as a user meets them: each wrong input is run as a
// child process and its standard error is checked line by line (one set of
// error lines, the reason named, no build machine's path) with the exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

namespace {

// The paths below are built from this one, so it has to come first: globals of one source file are
// initialised in the order they are written.
const std::string kBin = std::string(QBX_TEST_QBXDIR) + "/bin/";
const std::string kQbxrun = kBin + "qbxrun";
const std::string kQbxasm = kBin + "qbxasm";
const std::string kQbxmsgc = kBin + "qbxmsgc";

// What a finished command leaves behind. Standard output is kept whole for exact comparison,
// standard error is split so that each line can meet its own pattern.
struct Outcome {
  int status;
  std::string out;
  std::vector<std::string> err;
};

// A final newline adds no empty line, so "a\n" gives one entry and an empty text none; a blank
// line in the middle still counts.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Runs a shell command in dir with the device log unset (its default) and the
// locale neutral, so the message files come from en_US.
Outcome run(const std::string& dir, const std::string& cmd) {
  // The paths include dir, so the redirection does not depend on where the command itself moves
  // to.
  std::string out = dir + "/.out", err = dir + "/.err";
  // The parentheses put the whole command, pipes and leading variable assignments included, under
  // one pair of redirections. Standard input is empty unless the command pipes something in, so a
  // tool that reads it ends at once instead of waiting for a terminal.
  std::string full = "cd '" + dir + "' && unset QBX_ANDROID_LOG LC_ALL LC_CTYPE LANG; (" + cmd + ") >'" + out +
                     "' 2>'" + err + "' </dev/null";
  int raw = std::system(full.c_str());
  // The status is -1 when the shell did not exit normally. The files are read here, before the two
  // removals below.
  Outcome r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, qbxtest::readFile(out), lines(qbxtest::readFile(err))};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

// One command and all it may print. An empty err demands a silent standard error, and out, when
// left away, a silent standard output.
struct Case {
  const char* name;
  std::string cmd;
  int status;
  std::vector<std::string> err;  // one pattern per line, the whole line
  std::string out = "";
};

// The source tree holds the build tree: no message may carry a path into it.
const std::string kSourceRoot = std::string(QBX_TEST_SOURCE_DIR).substr(0, std::string(QBX_TEST_SOURCE_DIR).rfind('/'));

// Runs one case and compares status, output and error lines. The strings in c.err are regular
// expressions: an unescaped dot matches any character, while parentheses meant literally need a
// backslash.
void check(const std::string& dir, const Case& c) {
  Outcome r = run(dir, c.cmd);
  std::string all;
  for (auto& l : r.err) all += l + "\n";
  EXPECT_EQ(r.status, c.status) << c.name << "\n" << all;
  EXPECT_EQ(r.out, c.out) << c.name;
  // The counts must agree before the loop indexes both lists. A failed ASSERT leaves only this
  // function, so the caller's loop goes on with the next case.
  ASSERT_EQ(r.err.size(), c.err.size()) << c.name << "\n" << all;
  for (size_t i = 0; i < c.err.size(); i++) {
    // regex_match takes the whole line, so extra text before or after the expected message fails
    // too.
    EXPECT_TRUE(std::regex_match(r.err[i], std::regex(c.err[i]))) << c.name << " line " << i + 1 << ":\n"
                                                                   << r.err[i] << "\nwanted: " << c.err[i];
    EXPECT_EQ(r.err[i].find(kSourceRoot), std::string::npos) << c.name << ": " << r.err[i];
  }
}

// Each test gets its own SetUp() run, which fills a folder with one good module, two cut ones, a
// directory to be mistaken for a file, and two argument files that name nothing.
class CommandErrors : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = qbxtest::tempDir();
    std::string hello = qbxtest::readFile(std::string(QBX_TEST_BINARY_DIR) + "/examples/hello.42m");
    // Makes sure that the 40-byte copy below is really shorter than the module; otherwise the
    // truncation case would run a complete program.
    ASSERT_GT(hello.size(), 40u);
    qbxtest::writeFile(dir_ + "/hello.42m", hello);
    // Forty bytes are enough for the loader to learn the module's name, so its error says 'hello'.
    // With the four bytes of magic.42m it can only give the file name.
    qbxtest::writeFile(dir_ + "/cut.42m", hello.substr(0, 40));
    qbxtest::writeFile(dir_ + "/magic.42m", hello.substr(0, 4));
    ASSERT_EQ(mkdir((dir_ + "/adir").c_str(), 0755), 0);
    qbxtest::writeFile(dir_ + "/empty.args", "");
    // Holds a comment, an empty line and a line of blanks, which must all count as nothing.
    qbxtest::writeFile(dir_ + "/comments.args", "# nothing here\n\n   \n");
  }
  std::string dir_;
};

TEST_F(CommandErrors, Qbxrun) {
  // The numbers 2 and 21 are ENOENT and EISDIR on Linux; the system's line follows the tool's own
  // message.
  const std::string sysNoEntry = R"(SYS ERROR\(2\):No such file or directory)";
  const std::string sysIsDir = R"(SYS ERROR\(21\):Is a directory)";
  // Every failure here must end with status 1, and only "runs" and "information" with 0. The
  // process number 2147483647 lies above any that Linux hands out, so that signal cannot reach a
  // real process.
  Case cases[] = {
      // Without QBX_ANDROID_LOG the device log says nothing: the output is the program's alone.
      {"runs", kQbxrun + " hello.42m", 0, {}, "hello, world\n"},
      {"directory as program", kQbxrun + " adir", 1, {R"(ERROR\(-4448\):The file 'adir' cannot be opened\.)", sysIsDir}},
      {"missing program", kQbxrun + " nosuch.42m", 1,
       {R"(ERROR\(-4448\):The file 'nosuch\.42m' cannot be opened\.)", sysNoEntry}},
      {"truncated module", kQbxrun + " cut.42m", 1,
       {R"(Error number -6204\.)", R"(The module 'hello' is corrupted or truncated\.)",
        R"(File 'cut\.42m', offset [0-9]+: record runs past the end of the file\.)"}},
      {"4-byte module", kQbxrun + " magic.42m", 1,
       {R"(Error number -6204\.)", R"(The module 'magic\.42m' is corrupted or truncated\.)",
        R"(File 'magic\.42m', offset 4: the file ends before its module or function index\.)"}},
      // The explanation alone, without an "Unknown error message" line before it.
      {"wrong QBXDIR", "QBXDIR=/nonexistent " + kQbxrun + " hello.42m", 1,
       {R"(ERROR\(-6323\):The message file all\.iem is not in /nonexistent/msg/en_US \(installation directory '/nonexistent', from QBXDIR\)\.)",
        sysNoEntry}},
      // Signals go to one process: 0 (the own process group) is refused, not sent.
      {"signal to no process", kQbxrun + " --send-SIGINT 0", 1, {R"(ERROR: kill:Invalid argument)"}},
      {"signal to a process that does not exist", kQbxrun + " --send-SIGTRAP 2147483647", 1,
       {R"(ERROR: kill\(\): No such process)"}},
      {"information", kQbxrun + " -i", 0,
       {"Charmap      : UTF-8", "Multibyte    : yes", "Stateless    : yes", "Length Semantics : CHAR"}},
      {"empty argument file", kQbxrun + " -l @empty.args", 1,
       {"qbxrun: nothing to link: the argument files name no module or library"}},
      {"argument file of comments", kQbxrun + " --print-imports @comments.args", 1,
       {"qbxrun: nothing to list: the argument files name no module or library"}},
      {"argument file is a directory", kQbxrun + " -l @adir", 1,
       {R"(ERROR\(-4448\):The file 'adir' cannot be opened\.)", sysIsDir}},
      {"missing argument file", kQbxrun + " -l @nosuch.args", 1,
       {R"(ERROR\(-4448\):The file 'nosuch\.args' cannot be opened\.)", sysNoEntry}},
  };
  for (const Case& c : cases) check(dir_, c);
}

TEST_F(CommandErrors, QbxrunHelpSpellsItsOptions) {
  // Only one option's text is looked for, so the rest of the help may change without breaking this
  // test.
  Outcome r = run(dir_, kQbxrun + " -h");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("listen for GUI connections from a mobile development client\n"), std::string::npos) << r.out;
}

// Without QBXDIR, qbxrun takes the tree around itself; when that tree lacks
// the message files the text says where it looked and why there, naming the
// file qbxrun runs from (a copy under another name in a folder of its own too).
TEST_F(CommandErrors, QbxrunNamesTheTreeItFoundWithoutQbxdir) {
  // Two trees without message files are laid out: inst has a profile, tools has none. The copied
  // program should take the folder two levels above itself as its installation, so tools/x/myrun
  // leads to tools.
  std::string inst = dir_ + "/inst";
  ASSERT_EQ(std::system(("mkdir -p '" + inst + "/bin' '" + inst + "/etc' '" + dir_ + "/tools/x' && cp '" + kQbxrun +
                         "' '" + inst + "/bin/' && cp '" + kQbxrun + "' '" + dir_ + "/tools/x/myrun' && cp '" +
                         QBX_TEST_QBXDIR + "/etc/qbxprofile' '" + inst + "/etc/'")
                            .c_str()),
            0);
  // env -u removes any QBXDIR inherited from the test run, which would otherwise decide the
  // installation. The error keeps number -4448 and the line "Is a directory", since opening adir
  // is still what failed; only its text could not be found. The folder's path goes into the
  // pattern unescaped, so its dots match any character.
  check(dir_, {"tree around qbxrun", "env -u QBXDIR " + inst + "/bin/qbxrun adir", 1,
               {"ERROR\\(-4448\\):The message file 4gl\\.iem is not in " + inst +
                    "/msg/en_US \\(installation directory '" + inst + "', two folders above " + inst +
                    "/bin/qbxrun, the program running; QBXDIR chooses another\\)\\.",
                R"(SYS ERROR\(21\):Is a directory)"}});
  // The copy's tree has no profile either: that is the first error.
  check(dir_, {"copy under another name", "env -u QBXDIR " + dir_ + "/tools/x/myrun adir", 1,
               {"ERROR\\(-6323\\):The message file all\\.iem is not in " + dir_ +
                    "/tools/msg/en_US \\(installation directory '" + dir_ + "/tools', two folders above " + dir_ +
                    "/tools/x/myrun, the program running; QBXDIR chooses another\\)\\.",
                R"(SYS ERROR\(2\):No such file or directory)"}});
}

// A program file run from another folder whose module is not on the module
// path: the message names every place the module was looked for.
TEST_F(CommandErrors, MissingModuleNamesTheSearchPath) {
  // An installation of its own, so that no path of the message leads into the build tree.
  ASSERT_EQ(std::system(("cd '" + dir_ + "' && mkdir prog qd && ln -s '" + QBX_TEST_QBXDIR + "/msg' '" +
                         QBX_TEST_QBXDIR + "/etc' qd/ && cp hello.42m prog/ && " + kQbxrun +
                         " -l -o prog/hello.42r prog/hello.42m >/dev/null 2>&1 && rm prog/hello.42m")
                            .c_str()),
            0);
  // Run from adir so that the current folder and the program's folder differ and the message has
  // to name both. The copy of hello.42m in dir_ lies in none of the four places searched, and qd
  // holds only links to msg and etc, so the module cannot turn up by accident.
  check(dir_ + "/adir", {"module not found", "QBXDIR=" + dir_ + "/qd QBXLDPATH=/nowhere " + kQbxrun +
                                                 " ../prog/hello.42r", 1,
                         {R"(Error number -6206\.)", R"(The module 'hello' cannot be loaded\.)",
                          "The file hello\\.42m was looked for in the current folder \\(" + dir_ +
                              "/adir\\), the program's folder \\(" + dir_ + "/prog\\), QBXLDPATH \\(/nowhere\\) and "
                              "the installation \\(" + dir_ + "/qd/lib\\)\\."}});
}

TEST_F(CommandErrors, Qbxasm) {
  // Writes one assembler source into the test's folder, where the commands find it by its bare
  // name.
  auto source = [&](const std::string& name, const std::string& text) { qbxtest::writeFile(dir_ + "/" + name, text); };
  source("empty.qasm", "");
  source("comments.qasm", "# only a comment\n\n");
  const std::string fn = " function main\n  code\n";
  const std::string end = "   ret\n  end\n end\nend\n";
  // The only type has index 0, so the global's index 1 is the first one out of range.
  source("type.qasm", "module m\n type integer\n global g 1\nend\n");
  // Type 1 does exist, on the next line, but an entry may refer only to types before it; hence a
  // message of its own instead of "out of range".
  source("earlier.qasm", "module m\n type array 0 1\n type integer\nend\n");
  source("local.qasm", "module m\n type integer\n" + fn + "   pushLoc 0\n" + end);
  source("localtype.qasm", "module m\n function main\n  local x 0\n  code\n" + end);
  source("const.qasm", "module m\n const string \"a\"\n" + fn + "   pushCon 1\n" + end);
  source("call.qasm", "module m\n methodref f 0 0\n" + fn + "   call0 1\n" + end);
  source("modref.qasm", "module m\n methodref f 0 0 module 0\nend\n");
  source("bad.qasm", "module m\n unknown\nend\n");
  const std::string usage = R"(usage: qbxasm \[-o output\] input\.qasm)";
  // Wrong use of the command line ends with status 2 and the usage line, a fault in the input with
  // status 1 and one message. The counts also check the wording: "1 type" but "0 types", "1
  // method-reference entry" but "0 module-reference entries".
  Case cases[] = {
      {"no input", kQbxasm, 2, {"qbxasm: no input file", usage}},
      {"nosuch", kQbxasm + " nosuch.qasm", 1, {"qbxasm: cannot open nosuch.qasm: No such file or directory"}},
      {"directory", kQbxasm + " adir", 1, {"qbxasm: cannot read adir: Is a directory"}},
      {"empty", kQbxasm + " empty.qasm", 1, {R"(qbxasm: empty\.qasm: nothing to assemble \(no module, index or raw statement\))"}},
      {"comments only", kQbxasm + " comments.qasm", 1,
       {R"(qbxasm: comments\.qasm: nothing to assemble \(no module, index or raw statement\))"}},
      {"stdin without -o", kQbxasm + " -", 2,
       {R"(qbxasm: reading standard input \(-\) needs -o to name the output file)", usage}},
      {"unknown option", kQbxasm + " -x a.qasm", 2, {"qbxasm: unknown option '-x'", usage}},
      {"type index", kQbxasm + " type.qasm", 1, {"type.qasm:3: type index 1 out of range: the module has 1 type"}},
      {"earlier type", kQbxasm + " earlier.qasm", 1,
       {R"(earlier\.qasm:2: type index 1 does not name an earlier type \(this entry is type 0\))"}},
      {"local index", kQbxasm + " local.qasm", 1, {"local.qasm:5: local index 0 out of range: the function has 0 locals"}},
      {"local type", kQbxasm + " localtype.qasm", 1,
       {"localtype.qasm:3: type index 0 out of range: the module has 0 types"}},
      {"constant index", kQbxasm + " const.qasm", 1,
       {"const.qasm:5: constant index 1 out of range: the module has 1 constant"}},
      {"method reference", kQbxasm + " call.qasm", 1,
       {"call.qasm:5: method-reference index 1 out of range: the module has 1 method-reference entry"}},
      {"module reference", kQbxasm + " modref.qasm", 1,
       {"modref.qasm:2: module-reference index 0 out of range: the module has 0 module-reference entries"}},
      {"syntax", kQbxasm + " bad.qasm", 1, {"bad.qasm:2: unknown module statement 'unknown'"}},
  };
  for (const Case& c : cases) check(dir_, c);
  // These are the names an output would get from its input when -o is not given. A failed run must
  // leave none of them behind, so access() has to fail for each.
  for (const char* out : {"empty.42m", "comments.42m", "adir.42m", "-.42m", "type.42m"})
    EXPECT_NE(access((dir_ + "/" + out).c_str(), F_OK), 0) << out << " was written";

  // Help goes to standard output; standard input with -o assembles.
  Outcome help = run(dir_, kQbxasm + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.err.empty());
  // rfind with position 0 can match only at the start, so the usage line must open the help text.
  EXPECT_EQ(help.out.rfind("usage: qbxasm [-o output] input.qasm\n", 0), 0u) << help.out;
  // The status of a pipeline is that of its last command, here qbxasm, so a failure of the
  // assembler is not hidden by cat.
  Outcome in = run(dir_, "cat '" + std::string(QBX_TEST_SOURCE_DIR) + "/../examples/hello.qasm' | " + kQbxasm +
                         " -o piped.42m -");
  EXPECT_EQ(in.status, 0);
  EXPECT_TRUE(in.err.empty());
  // Assembling from standard input must give the same bytes as the module the fixture copied from
  // the build.
  EXPECT_EQ(qbxtest::readFile(dir_ + "/piped.42m"), qbxtest::readFile(dir_ + "/hello.42m"));
}

TEST_F(CommandErrors, Qbxmsgc) {
  // Too big for 32 bits; the message has to repeat the number as written, not a wrapped value.
  qbxtest::writeFile(dir_ + "/big.msg", ".99999999999\ntoo big\n");
  qbxtest::writeFile(dir_ + "/low.msg", ".1\none\n.-2147483649\ntoo low\n");
  // Both ends of the range are valid. The high number comes first on purpose: the listing at the
  // end of the test shows them sorted.
  qbxtest::writeFile(dir_ + "/edge.msg", ".2147483647\nhigh\n.-2147483648\nlow\n");
  qbxtest::writeFile(dir_ + "/incdir.msg", ".1\none\n.include adir\n");
  qbxtest::writeFile(dir_ + "/a.msg", ".1\none\n.include b.msg\n");
  qbxtest::writeFile(dir_ + "/b.msg", "# b includes a again\n.include a.msg\n");
  Case cases[] = {
      {"number too big", kQbxmsgc + " big.msg big.iem", 1,
       {"big.msg:1: message number 99999999999 is outside the range -2147483648 to 2147483647"}},
      {"number too low", kQbxmsgc + " low.msg low.iem", 1,
       {"low.msg:3: message number -2147483649 is outside the range -2147483648 to 2147483647"}},
      {"range edges", kQbxmsgc + " edge.msg edge.iem", 0, {}},
      {"include of a directory", kQbxmsgc + " incdir.msg x.iem", 1,
       {"incdir.msg:3: cannot include 'adir': a directory, not a regular file"}},
      {"include cycle", kQbxmsgc + " a.msg x.iem", 1, {"b.msg:2: include cycle: 'a.msg' is already being read"}},
      {"source is a directory", kQbxmsgc + " adir x.iem", 1,
       {"Could not open input file 'adir': a directory, not a regular file."}},
  };
  for (const Case& c : cases) check(dir_, c);
  // Reads edge.iem, which the "range edges" case wrote, so the loop has to run first. The output
  // comes back in ascending order, the negative number before the positive one.
  Outcome listed = run(dir_, kQbxmsgc + " -d edge.iem");
  EXPECT_EQ(listed.out, ".-2147483648\nlow\n.2147483647\nhigh\n");
}

}  // namespace
