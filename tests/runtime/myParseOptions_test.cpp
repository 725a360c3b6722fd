// Command-line options: option vectors against a table, the usage errors and
// their exit status, the help layout, argument files and the getopt parser.
#include "myParseOptions.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support.h"

namespace {

// Targets of the option table, which stores their addresses. They keep their values between calls,
// so parse clears them first.
int verbose, level;
const char* output;
std::vector<std::string> handled;

// The option x takes no argument and so passes null, which is recorded as text; d requires one, so
// onD can append it unchecked.
void onX(const OptionDescr*, const char* argument) { handled.push_back(argument ? argument : "(null)"); }
void onD(const OptionDescr*, const char* argument) { handled.push_back(std::string("d=") + argument); }

// A row has either a place to store its value or a handler, and h has neither because the parser
// answers it itself. For v the last column is the value stored, 7. The rows x and d have no
// description, which keeps them out of the help text. OPTION_END closes the table.
const OptionDescr kTable[] = {
    {OPTION_TITLE, 0, "Run options:", 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {OPTION_OPTION, 'o', "output", 1, "file", "write to file", nullptr, &output, nullptr, 0},
    {OPTION_OPTION, 'v', nullptr, 0, nullptr, "verbose", &verbose, nullptr, nullptr, 7},
    {OPTION_OPTION, 0, "level", 1, "n", "level", &level, nullptr, nullptr, 0},
    {OPTION_OPTION, 'x', nullptr, 0, nullptr, nullptr, nullptr, nullptr, onX, 0},
    {OPTION_OPTION, 'd', "define", 1, "name", nullptr, nullptr, nullptr, onD, 0},
    {OPTION_TITLE, 0, "Other:", 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
    {OPTION_OPTION, 0, "a-very-long-option-name", 1, "value", "long one", nullptr, nullptr, onX, 0},
    {OPTION_OPTION, 'h', "help", 0, nullptr, "this help", nullptr, nullptr, nullptr, 0},
    {OPTION_END, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};
// An entry starting with a blank continues the line before it, so it is printed without "or:".
const char* const kUsage[] = {"qbxrun [options] program", "qbxrun -l module", " more modules", nullptr};

int parse(std::vector<std::string> args) {
  verbose = level = 0;
  output = nullptr;
  handled.clear();
  // The strings stay alive after the return because output and the handlers' arguments point into
  // them; they are valid until the next call.
  static std::vector<std::string> keep;
  keep = args;
  keep.insert(keep.begin(), "qbxrun");
  static std::vector<char*> argv;
  argv.clear();
  // Pointers are taken only after the program name has been inserted, as the insertion moves the
  // strings.
  for (std::string& s : keep) argv.push_back(s.data());
  argv.push_back(nullptr);
  return myParseOptions(static_cast<int>(keep.size()), argv.data(), kUsage, kTable);
}

TEST(MyParseOptions, OptionsAreStoredAndTheOperandIndexReturned) {
  // The result is an index into argv with the program name at 0, so with -ofile at 1 the operand
  // prog is at 2.
  EXPECT_EQ(parse({"-ofile", "prog"}), 2);
  EXPECT_STREQ(output, "file");
  EXPECT_EQ(parse({"-o", "file", "prog"}), 3);
  EXPECT_STREQ(output, "file");
  EXPECT_EQ(parse({"-o", "-dash", "prog"}), 3);  // a short option takes the next argument whatever it is
  EXPECT_STREQ(output, "-dash");
  EXPECT_EQ(parse({"--output=a=b", "prog"}), 2);
  EXPECT_STREQ(output, "a=b");
  EXPECT_EQ(parse({"--output", "f", "prog", "-v"}), 3);
  EXPECT_EQ(verbose, 0);  // options stop at the operand
  // A single "-" is an operand and ends the options at index 4. The number for level is read up to
  // its first other character, so "12abc" gives 12.
  EXPECT_EQ(parse({"-vx", "--level", "12abc", "-", "x"}), 4);
  EXPECT_EQ(verbose, 7);
  EXPECT_EQ(level, 12);
  EXPECT_EQ(handled, std::vector<std::string>{"(null)"});
  // In a group of short options the last one may take its argument from the next word: x, v and
  // then o with "f". Handlers run in the order of the options.
  EXPECT_EQ(parse({"-xvo", "f", "-ddef", "--define=g", "p"}), 5);
  EXPECT_STREQ(output, "f");
  EXPECT_EQ(handled, (std::vector<std::string>{"(null)", "d=def", "d=g"}));
  EXPECT_EQ(parse({"-o", "a", "-o", "b", "p"}), 5);
  EXPECT_STREQ(output, "b");  // later occurrences win
  EXPECT_EQ(parse({"--level+junk", "5", "p"}), 3);  // text after the name that is not "=" is ignored
  EXPECT_EQ(level, 5);
}

TEST(MyParseOptions, WrongUsageEndsWithStatus1) {
  // The messages are regular expressions, hence the escaped brackets. "--" is an unknown option
  // here and does not end the options. A long option refuses a next argument that starts with "-",
  // unlike the short form above. Options without any operand print the usage.
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"-q", "p"}, "qbxrun: invalid option '-q'\nuse -h for a list of possible options\n"},
      {{"--nope", "p"}, "qbxrun: invalid option '--nope'\n"},
      {{"--", "p"}, "qbxrun: invalid option '--'\n"},
      {{"-v-x", "p"}, "qbxrun: invalid option '-v-x'\n"},
      {{"-o"}, "qbxrun: option '-o' requires an argument\n"},
      {{"--output", "-v", "p"}, "qbxrun: option '--output' requires an argument\n"},
      {{"--help=1", "p"}, "qbxrun: option '--help' doesn't allow an argument\n"},
      {{"-v"}, "usage: qbxrun \\[options\\] program\n   or: qbxrun -l module\n        more modules\nuse -h"},
  };
  for (const Case& c : cases) EXPECT_EXIT(parse(c.args), testing::ExitedWithCode(1), c.message);
}

TEST(MyParseOptions, HelpTextLayout) {
  std::string out = qbxtest::tempDir() + "/help.txt";
  for (const char* ask : {"-h", "--help"}) {
    // The help goes to standard output, while EXPECT_EXIT looks at standard error only, so the
    // child sends descriptor 1 to a file. The flush comes first, or text buffered earlier would
    // end up in that file too.
    EXPECT_EXIT(
        {
          std::fflush(stdout);
          int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          dup2(fd, 1);
          parse({"-v", ask, "p"});
        },
        testing::ExitedWithCode(0), "");
    std::string pad28(28, ' ');
    EXPECT_EQ(qbxtest::readFile(out),
              "usage: qbxrun [options] program\n"
              "   or: qbxrun -l module\n"
              "        more modules\n"
              "\n"
              "Run options:\n"
              "    -o, --output <file>     write to file\n"
              "    -v                      verbose\n"
              "    --level <n>             level\n"
              "\n"
              "Other:\n"
              "    --a-very-long-option-name <value>\n" +
                  pad28 +
                  "long one\n"
                  "    -h, --help              this help\n"
                  "\n");
  }
}

TEST(MyParseOptions, ArgumentFilesReplaceTheirArgument) {
  std::string dir = qbxtest::tempDir();
  // Blank lines and lines starting with "#" are dropped and the others trimmed at both ends. "-o
  // out" stays one argument, and "@nested" is not opened in turn.
  qbxtest::writeFile(dir + "/lf", "-v\n  # note\n\n\t-o out  \n@nested\nprog");  // last line without line feed
  qbxtest::writeFile(dir + "/crlf", "-v\r\n  # note\r\n\r\n\t-o out  \r\n@nested\r\nprog\r\n");
  qbxtest::writeFile(dir + "/comments", "# only\n\n   \n#x\n");
  for (const char* name : {"lf", "crlf"}) {
    std::string a0 = "qbxrun", a1 = "@" + dir + "/comments", a2 = "@" + dir + "/" + name, a3 = "tail";
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
    // Four arguments go in and six come out: the comments file vanishes, the other one turns into
    // four, and the name and tail keep their places. argc is updated and the null at the end is
    // kept.
    int argc = 4;
    char** out = myReadArgFiles(argv, &argc);
    std::vector<std::string> got(out, out + argc);
    EXPECT_EQ(got, (std::vector<std::string>{"qbxrun", "-v", "-o out", "@nested", "prog", "tail"})) << name;
    EXPECT_EQ(out[argc], nullptr);
  }
  // Starts at -1 so that a count of 0 shows it was really set.
  int count = -1;
  myReadArgFile((dir + "/comments").c_str(), &count);
  EXPECT_EQ(count, 0);
  EXPECT_EXIT(myReadArgFile((dir + "/missing").c_str(), &count), testing::ExitedWithCode(1), "-4448");
}

TEST(MyParseOptions, GetoptStyleParser) {
  // The options come in each form: grouped, with the argument attached, with the argument in the
  // next word, and long with "=" or a blank. An unknown option and an operand follow.
  std::string s[] = {"prog", "-ab", "-cval", "-c", "v2", "--name=n", "--flag", "--req", "r", "-z", "operand"};
  char* argv[12];
  for (int i = 0; i < 11; i++) argv[i] = s[i].data();
  argv[11] = nullptr;
  int flag = 0;
  const MyLongOption longs[] = {{"name", 1, nullptr, 'N'}, {"flag", 0, &flag, 'F'}, {"req", 1, nullptr, 'R'},
                                {nullptr, 0, nullptr, 0}};
  // The parser keeps its position between calls, so each new argument vector needs this first.
  my_getopt_reinitialize();
  std::vector<std::string> seen;
  int idx = -1, c;
  std::string err = qbxtest::captureStderr([&] {
    while ((c = my_getopt_long(11, argv, "abc:", longs, &idx)) != -1)
      seen.push_back(std::string(1, static_cast<char>(c)) + (my_optarg() ? my_optarg() : ""));
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "cval", "cv2", "Nn", "F", "Rr", "?"}));
  // Unlike GNU getopt_long, which returns 0 when a flag pointer is given, this parser stores the
  // value and returns it as well.
  EXPECT_EQ(flag, 'F');
  // The index is that of the last long option, req; -z leaves it alone. Reading stops at the
  // operand, index 10.
  EXPECT_EQ(idx, 2);
  EXPECT_EQ(my_optind(), 10);
  EXPECT_EQ(err, "prog: invalid option '-z'\n");

  my_getopt_reinitialize();
  char* argv2[] = {s[0].data(), s[3].data(), nullptr};  // "-c" without its argument
  err = qbxtest::captureStderr([&] { EXPECT_EQ(my_getopt(2, argv2, "c:"), '?'); });
  EXPECT_EQ(err, "prog: option requires an argument -- c\n");
}

}  // namespace
