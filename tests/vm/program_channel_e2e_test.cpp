// Programs running commands, reading their environment, ending with a status,
// initialising and validating variables, using DECIMAL maths, channels, string
// buffers, tokenizers and type information, run by qbxrun as users run them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "qbxasm.h"
#include "support.h"

extern char** environ;

namespace {

struct Result {
  int status;
  std::string out, err;
};

const std::string& dir() {
  static const std::string d = qbxtest::tempDir();
  return d;
}

// Assembles tests/vm/e2e/<name>.qasm and runs it with env before the command and args after it.
Result run(const std::string& name, const std::string& env = "", const std::string& args = "") {
  std::string module = dir() + "/" + name + ".42m";
  qbxasm::Bytes b = qbxasm::assemble(qbxtest::readFile(QBX_TEST_SOURCE_DIR "/vm/e2e/" + name + ".qasm"));
  qbxtest::writeFile(module, std::string(b.begin(), b.end()));
  std::string out = dir() + "/out", err = dir() + "/err";
  std::string cmd = "env " + env + " " QBX_TEST_QBXDIR "/bin/qbxrun " + module + " " + args + " >" + out + " 2>" + err;
  int raw = std::system(cmd.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, qbxtest::readFile(out), qbxtest::readFile(err)};
}

// Waits for a file a background command writes, until its last line is whole
// (a shell creates the file before it writes the line).
std::string waitForFile(const std::string& path) {
  std::string s;
  qbxtest::waitForFile(path, [](const std::string& c) { return !c.empty() && c.back() == '\n'; }, &s);
  return access(path.c_str(), F_OK) == 0 ? qbxtest::readFile(path) : "<missing>";
}

std::string capture(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

int freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// The commands see the environment the program set; RUN RETURNING gives the
// command's status as the shell returns it to the program (exit code times 256);
// a command started without waiting has its text interpreted by one shell only
// (the $ and the backquotes reach the file as written) and leaves no zombie child;
// EXIT PROGRAM ends with its status before the last line.
TEST(ProgramControl, RunEnvironmentArgumentsAndExit) {
  std::string marker = dir() + "/background";
  Result r = run("runprog", "B2_EMPTY= B2_OUT=" + marker, "one two");
  EXPECT_EQ(r.status, 7) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "     2|one||\n"
            "  hi there| ||\n"
            "child:  hi there\n"
            "        768\n"
            "          0\n"
            "0\n");
  EXPECT_EQ(waitForFile(marker), "$HOME;`id`\n");
}

// SLEEP ends at the interrupt (deferred, so the program goes on with INT_FLAG set).
TEST(ProgramControl, SleepEndsAtAnInterrupt) {
  std::string module = dir() + "/sleepprog.42m";
  qbxasm::Bytes b = qbxasm::assemble(qbxtest::readFile(QBX_TEST_SOURCE_DIR "/vm/e2e/sleepprog.qasm"));
  qbxtest::writeFile(module, std::string(b.begin(), b.end()));
  std::string out = dir() + "/sleep.out";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string qbxrun = QBX_TEST_QBXDIR "/bin/qbxrun";
  char* argv[] = {qbxrun.data(), module.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  // The interrupt must come after DEFER INTERRUPT ran: it is sent once the program sleeps
  // (its system call is nanosleep or clock_nanosleep), whatever the machine's load.
  EXPECT_TRUE(qbxtest::waitUntil([&] {
    return qbxtest::blockedIn(pid, {qbxtest::Sys::Nanosleep, qbxtest::Sys::ClockNanosleep});
  }));
  kill(pid, SIGINT);
  // The program sleeps 600 s: a SLEEP that went on after the interrupt would
  // still sleep when the bound of the wait ends it.
  int raw = 0;
  bool ended = qbxtest::waitForExit(pid, &raw);
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &raw, 0);
  }
  EXPECT_TRUE(ended) << "SLEEP went on after the interrupt";
  EXPECT_EQ(qbxtest::readFile(out), "woke          1\n");
  EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
}

// INITIALIZE LIKE takes each ^-separated default by the variable's type (an empty
// one gives NULL, "today" gives TODAY); VALIDATE accepts values and ranges of the
// include list and sets STATUS to -1321 for the first value outside it.
TEST(VariableBuiltins, InitializeValidateAndDecimalMaths) {
  Result r = run("varprog");
  EXPECT_EQ(r.status, 0) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);) got.push_back(l);
  ASSERT_EQ(got.size(), 16u) << r.out;
  EXPECT_EQ(got[0], "          5|     1|     1");
  EXPECT_EQ(got[1], "          0");
  EXPECT_EQ(got[2], "          0");
  EXPECT_EQ(got[3], "      -1321");
  // sqrt(2), exp(1), ln(10), 2 ** 0.5, 2 ** 10 and 1.5 ** -3 shown with all their digits,
  // beside Python's decimal at 32 digits: equal within the runtime's own bound
  // (a relative 1E-28, the e constant carrying 28 decimal places into e^x and x^y).
  std::string shown;
  for (int i = 4; i < 10; i++) shown += " " + got[i];
  std::string verdict = capture(
      "python3 -c \"import decimal as d, sys; d.getcontext().prec = 32; D = d.Decimal; "
      "ref = [D(2).sqrt(), D(1).exp(), D(10).ln(), D(2) ** D('0.5'), D(2) ** 10, D('1.5') ** -3]; "
      "bad = [f'{a} vs {b}' for a, b in zip(map(D, sys.argv[1:]), ref) if abs(a - b) > abs(b) * D('1E-28')]; "
      "print('; '.join(bad) if bad or len(sys.argv) != 7 else 'ok')\"" + shown);
  EXPECT_EQ(verdict, "ok\n") << shown;
  EXPECT_EQ(got[8], "1024.000000000000000000000000000000");
  // truncate(1.999, 2), truncate(-1.999, 0) and truncate(1.999, -1) (unchanged);
  // sqrt(-1), logn(0) and exp(NULL) are NULL.
  EXPECT_EQ(got[10], "                   1.99");
  EXPECT_EQ(got[11], "                   -1.0");
  EXPECT_EQ(got[12], "                  1.999");
  for (int i = 13; i < 16; i++) EXPECT_EQ(got[i].find_first_not_of(' '), std::string::npos) << got[i];
}

}  // namespace

namespace {

// Records of a file written by Python's csv module are read with the CSV (or TSV)
// delimiter and written back; Python's csv reads the copy as the same records
// (each padded to six fields: missing and empty fields read as NULL). The rest
// of the program checks the default delimiter, reading on a write-only channel,
// a refused delimiter, pipes both ways and a server socket on 127.0.0.1 serving
// a Python client and then a client channel of its own.
TEST(Channels, FilesPipesAndSockets) {
  // The free port found here stays free: no other process on the machine sees this network.
  qbxtest::PrivateNetwork net;
  for (const char* mode : {"CSV", "TSV"}) {
    SCOPED_TRACE(mode);
    const std::string d = dir() + "/" + mode;
    ASSERT_EQ(std::system(("mkdir -p " + d).c_str()), 0);
    const std::string py = QBX_TEST_SOURCE_DIR "/ref/csv_ref.py";
    const char* sep = mode[0] == 'C' ? "," : "tab";
    capture("python3 " + py + " gen 11 " + sep + " " + d + "/in.csv");
    int port = freePort();
    Result r = run("chanprog",
                   "B2_PY=" QBX_TEST_SOURCE_DIR "/vm/e2e/lineclient.py B2_PORT=" + std::to_string(port) +
                       " B2_CLIENT_OUT=" + d + "/client.out",
                   d + "/in.csv " + d + "/out.csv " + mode + " " + d + "/delim " + std::to_string(port));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "          1|1|     1|a|b|\n"
              "          1|x|     0||\n"
              "          1|p\nc|     1||\n"
              "          0|          1\n"
              "          0|      -6346\n"
              "     -10099\n"
              "l1|l2|     1|          1\n"
              "<hi>\n"
              "hello|world\n"
              "again\n");
    EXPECT_EQ(qbxtest::readFile(d + "/delim"), "1||a\\|b|\nx|y\np\\\nc|\n");
    EXPECT_EQ(waitForFile(d + "/client.out"), "got 2\n");
    std::string same = capture(
        "python3 -c \"import csv, sys\n"
        "def rows(p):\n"
        "    with open(p, newline='', encoding='utf-8') as f:\n"
        "        return [r + [''] * (6 - len(r)) for r in csv.reader(f, delimiter=sys.argv[3])]\n"
        "a, b = rows(sys.argv[1]), rows(sys.argv[2])\n"
        "print(len(a), 'same' if a == b else next(f'{x} != {y}' for x, y in zip(a + [[]], b + [[]]) if x != y))\" " +
        d + "/in.csv " + d + "/out.csv " + (mode[0] == 'C' ? "," : "'\t'"));
    EXPECT_EQ(same, "300 same\n");
  }
}

// A variable holding no channel: each value-returning method raises -8083 and
// gives NULL, which WHENEVER ERROR CONTINUE lets the program see.
TEST(Channels, NoChannelGivesNull) {
  Result r = run("channull");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "     1|      -8083\n"
            "     1|      -8083\n"
            "     1|      -8083\n"
            "     1\n");
}

// A buffer edited in place, a tokenizer with an escape character and empty
// tokens, and the type of a record described and turned into a node.
TEST(StringBuffersAndTypeInfo, InAProgram) {
  Result r = run("sbprog");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "xYzzbc|          6|          3|Yzz\n"
            "          3\n"
            "[a,b]\n"
            "[]\n"
            "[c]\n"
            "Field type is :\n"
            "  RECORD (2 members)\n"
            "    a:INTEGER\n"
            "    b:CHAR(3)\n"
            "Field type end.\n"
            "     0\n");
}

}  // namespace
