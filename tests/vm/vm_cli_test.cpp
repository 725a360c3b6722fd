// Command line of qbxrun: version texts, help, usage errors and their exit status.
// Runs the built program as a child process and looks at its output.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

struct Result {
  int status;
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

Result qbxrun(const std::string& args) {
  // CTest runs the cases in parallel processes: each gets files of its own.
  static int serial = 0;
  std::string base = QBX_TEST_BINARY_DIR "/tests/qbxrun_cli." + std::to_string(getpid()) + "." +
                     std::to_string(serial++);
  std::string out = base + ".out", err = base + ".err";
  std::string cmd = std::string(QBX_TEST_QBXDIR "/bin/qbxrun ") + args + " >" + out + " 2>" + err;
  int raw = std::system(cmd.c_str());
  Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

const char kUsage[] =
    "usage: qbxrun [<options>] module|program [args]\n"
    "   or: qbxrun -l [<link-options>] (<module>|<library>|@<argfile>)...\n"
    "   or: qbxrun <diagnostic-option>\n"
    "   or: qbxrun --merge-cov name.4gl [name.42m.cov]\n";

TEST(QbxrunCli, ShortVersion) {
  for (const char* opt : {"-v", "--shortversion", "-v -Z"}) {
    Result r = qbxrun(opt);
    EXPECT_EQ(r.status, 0) << opt;
    EXPECT_EQ(r.out, "qbxrun 4.01.01 rev-f4262d03\n") << opt;
  }
}

TEST(QbxrunCli, Version) {
  Result r = qbxrun("-V");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("qbxrun 4.01.01 rev-f4262d03\nVelmar virtual machine\n", 0), 0u) << r.out;
}

TEST(QbxrunCli, HelpListsTheOptionsInTableOrder) {
  Result r = qbxrun("-h");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind(kUsage, 0), 0u) << r.out;
  size_t d = r.out.find("start in debug mode"), l = r.out.find("Link options"),
         diag = r.out.find("Diagnostic options"), cov = r.out.find("Coverage options");
  EXPECT_TRUE(d < l && l < diag && diag < cov) << r.out;
  // Hidden options stay hidden.
  EXPECT_EQ(r.out.find("shortversion"), std::string::npos);
  EXPECT_EQ(r.out.find("send-SIGINT"), std::string::npos);
  EXPECT_EQ(qbxrun("--help").out, r.out);
}

TEST(QbxrunCli, BadCommandLinesExitWithStatusOne) {
  struct Case {
    const char* args;
    const char* err;
  } cases[] = {
      {"", "use -h for a list of possible options\n"},
      {"-Z prog", "qbxrun: invalid option '-Z'\nuse -h for a list of possible options\n"},
      {"--nosuch prog", "qbxrun: invalid option '--nosuch'\nuse -h for a list of possible options\n"},
      {"-o", "qbxrun: option '-o' requires an argument\nuse -h for a list of possible options\n"},
  };
  for (const Case& c : cases) {
    Result r = qbxrun(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << ": " << r.err;
  }
  EXPECT_EQ(qbxrun("").err, std::string(kUsage) + "use -h for a list of possible options\n");
}

}  // namespace
