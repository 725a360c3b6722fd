// The web-services library's start and end: counting, undoing a failed start,
// the profile's transport settings row by row (profiles read through
// QBXPROFILE), the debug level, and the private-key password callback with a
// script and with a Python key-password agent on 127.0.0.1.
// Every scenario runs in a child process: the profile is the process's.
#include <fcntl.h>
#include <net/if.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "NWXKeyAgent.h"
#include "NWXLibClass.h"
#include "TransportLib.h"
#include "android_log.h"
#include "http/AuthenticateManager.h"
#include "impl/Qbx_Security.h"
#include "myConfig.h"
#include "myJava.h"
#include "net/Configuration.h"
#include "net/ProxyManager.h"
#include "nwx_test_util.h"
#include "qbxlib.h"
#include "security/SecurityManager.h"
#include "support.h"
#include "util/NWXLib.h"

using webservice::NWXLib;

namespace {

// Lives in the child process and is counted up there by expect. The parent does not see the
// number: finish turns it into the exit status that EXPECT_EXIT compares, and the printed texts
// explain it.
int g_failures = 0;

// Child side: reports a failed check on standard error and counts it.
void expect(bool ok, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Prints nothing when the check holds. A failed check does not stop the scenario, so one run can
// report several, and code after it must still guard the pointers it goes on to use.
void expect(bool ok, const char* format, ...) {
  if (ok) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  g_failures++;
}

// EXPECT_EXIT needs its statement to end the process, so each scenario ends here. _exit runs no
// destructors and no exit handlers: whatever must be closed or waited for has to be gone before
// this call.
[[noreturn]] void finish() { _exit(g_failures == 0 ? 0 : 1); }

// Files made once per test: an identity (self-signed certificate and key),
// an encrypted key whose name holds blanks and ";", and a scratch folder.
struct Files {
  // Must stay the first member: the default initializers run in declaration order and the paths
  // below are built from it.
  std::string dir = qbxtest::tempDir();
  std::string cert = dir + "/id.pem";
  std::string key = dir + "/id.key";
  // A blank or ";" taken as a separator would break this name apart, which is what the script and
  // agent scenarios look for. agentCases repeats the base name as a literal, so change both
  // together.
  std::string lockedKey = dir + "/my key;1.pem";
};

// With -nodes the key is written unencrypted, so registering this identity needs no password
// source. The command's messages are discarded; if it fails, that shows later, when a row that
// needs the files does not start.
void makeIdentity(const Files& f) {
  nwxtest::run("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + f.key + "' -out '" + f.cert +
               "' -days 2 -subj /CN=nwxlib-test 2>/dev/null");
}

// The password abcd must be the one that pw.sh prints in scriptCases and that the first agent in
// agentCases is given, or the key cannot be opened there.
void makeLockedKey(const Files& f) {
  nwxtest::run("openssl genrsa -aes128 -passout pass:abcd -out '" + f.lockedKey + "' 2048 2>/dev/null");
}

void writeScript(const std::string& path, const std::string& body) {
  qbxtest::writeFile(path, "#!/bin/sh\n" + body);
  // The execute bit is needed because the profile names the script itself as the program, not as
  // an argument of a shell.
  chmod(path.c_str(), 0755);
}

// The key password agent of fixtures/key_agent.py, given the filler bytes
// and the default key of the library's own header.
struct Agent {
  // Stays -1, as input does, when the pipes cannot be made; the destructor then has nothing to
  // close or wait for.
  pid_t pid = -1;
  int input = -1;  // closing it ends the agent
  int port = 0;
  std::string log;

  // Builds the command line, starts the agent with pipes on its standard input and output, and
  // returns once its port line has been read. If the agent cannot be started the port is 0, which
  // the first agent scenario checks for.
  explicit Agent(const std::string& dir, std::vector<std::string> options) {
    log = dir + "/agent" + std::to_string(counter()++) + ".log";
    char hex[3];
    std::string key;
    for (unsigned char b : webservice::keyagent::kDefaultKey) {
      // Two digits for each byte, with the leading zero kept: 0x0a gives "0a". The buffer of three
      // holds the digits and the terminating null.
      std::snprintf(hex, sizeof hex, "%02x", b);
      key += hex;
    }
    std::snprintf(hex, sizeof hex, "%02x", webservice::keyagent::kFillerBefore);
    std::string before = hex;
    std::snprintf(hex, sizeof hex, "%02x", webservice::keyagent::kFillerAfter);
    std::string after = hex;
    std::vector<std::string> args = {"python3", std::string(QBX_TEST_SOURCE_DIR) + "/nwx/fixtures/key_agent.py",
                                     "--key", key, "--before", before, "--after", after, "--log", log};
    // A "--key" among the options replaces the default key instead of being added a second time.
    // args[3] is the value after "--key" in the list above, so that list's first four entries must
    // keep their places. With {"--key", "00112233"} args[3] becomes 00112233 and nothing is
    // appended; other options go to the end in their order.
    for (size_t i = 0; i < options.size(); i++) {
      if (options[i] == "--key" && i + 1 < options.size()) {
        args[3] = options[++i];
        continue;
      }
      args.push_back(options[i]);
    }
    // in feeds the agent's standard input and out brings back its standard output; index 0 is the
    // reading end and index 1 the writing end.
    int in[2], out[2];
    // Close-on-exec: an agent started later must not hold this one's input.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid = fork();
    if (pid == 0) {
      // The copies made by dup2 do not inherit close-on-exec, so descriptors 0 and 1 survive the
      // exec while the pipe ends they came from are closed by it.
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<char*> argv;
      // The pointers lead into the strings of args, which must not be changed or moved until
      // execvp has taken them. The list ends with a null pointer, as execvp requires.
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("python3", argv.data());
      // Reached when execvp fails. Leaving at once keeps the forked copy from running on as a
      // second test process, and closing its output ends the parent's wait for the port line.
      _exit(127);
    }
    // The parent gives up the ends that belong to the child. If it kept out[1], the read loop
    // below would see no end of input when the agent dies before writing its port, and would wait
    // forever.
    close(in[0]);
    close(out[1]);
    input = in[1];
    // The first line is the port: the agent listens once it is written.
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    // An empty line, left when the agent ended without writing, gives 0.
    port = std::atoi(line.c_str());
  }
  // The order matters: the agent runs until its input closes, so waiting before closing would
  // hang. The wait also collects the ended process, so it does not stay behind as a zombie.
  ~Agent() {
    if (input >= 0) close(input);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
  // Reads the log file anew on each call, so the result grows with the agent's exchanges. Text
  // after the last newline is left out, which keeps a half-written line from being taken for a
  // whole one.
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::string text = qbxtest::readFile(log), line;
    for (char c : text) {
      if (c == '\n') {
        result.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return result;
  }
  // Numbers the log files within the process (agent0.log, agent1.log and so on), so several agents
  // sharing one folder do not write to the same log.
  static int& counter() {
    static int n = 0;
    return n;
  }
};

// Child side: the runtime started once, then a profile made the process's
// own (read again from a fresh file) and a fresh transport.
void useProfile(const std::string& text) {
  // The runtime is started on the first call and kept for the rest of the process, while the
  // profile and the transport are replaced on each call.
  static bool started = false;
  if (!started) {
    qbxlib_init(1);
    started = true;
  }
  static int n = 0;
  // A new name for each profile (profile0, profile1 and so on), so no earlier text is overwritten.
  std::string file = qbxtest::tempDir() + "/profile" + std::to_string(n++);
  qbxtest::writeFile(file, text);
  // The order matters: the old profile is dropped, QBXPROFILE is pointed at the new file, and then
  // it is loaded. The transport instance is freed last, so the next GetInstance does not hand back
  // settings of the previous profile. The scenarios call this with no start outstanding: each
  // earlier one has failed or been ended.
  _myProfile_cleanup();
  setenv("QBXPROFILE", file.c_str(), 1);
  config_loadQbxprofile("prog");
  transport::TransportLib::FreeInstance();
}

// Initialize with its standard error captured.
int start(std::string* err) {
  int result = 0;
  // The capture spans just this one call. With a null err the printed text is dropped, so callers
  // that pass null judge by the result alone.
  std::string text = qbxtest::captureStderr([&] { result = NWXLib::Initialize(); });
  if (err) *err = text;
  return result;
}

// Asks for the instance on each use. Keeping the pointer across useProfile would leave it
// dangling, because the instance is freed there.
transport::TransportLib* lib() { return transport::TransportLib::GetInstance(); }

// One start of the library under one profile. result is what Initialize must give, 1 for started
// and 0 for failed; message is a part of the printed text, not the whole; check looks at the
// settings while the library is still started.
struct Row {
  const char* name;
  std::string profile;
  int result;
  const char* message;  // what the failure prints; null: nothing
  std::function<bool()> check;
};

// Takes each row through a fresh profile, one start, the comparison and, if it started, one end.
// Rows therefore do not build on each other, and a failing row does not keep the later ones from
// running.
void runRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    useProfile(row.profile);
    std::string err;
    int result = start(&err);
    expect(result == row.result, "%s: Initialize gave %d", row.name, result);
    // A null message demands silence, even from a failing start: the rows "script and agent" and
    // "agent key not hexadecimal" expect result 0 with nothing printed.
    if (row.message)
      expect(err.find(row.message) != std::string::npos, "%s: printed \"%s\"", row.name, err.c_str());
    else
      expect(err.empty(), "%s: printed \"%s\"", row.name, err.c_str());
    // Goes by the actual result, not the expected one, so an unexpected success is ended too. A
    // failed start has undone itself and must not be ended again. The check comes before Terminate
    // because it reads the running library's settings.
    if (result == 1) {
      if (row.check) expect(row.check(), "%s: settings not as expected", row.name);
      NWXLib::Terminate();
    }
    // Holds for both outcomes: a failed start has lowered the counter itself, and a successful one
    // was ended just above.
    expect(NWXLib::_initialized == 0, "%s: counter %d", row.name, NWXLib::_initialized);
  }
}

class NwxLib : public testing::Test {
 protected:
  // In this style the child runs the test binary again from its beginning instead of continuing a
  // bare fork, so it inherits no threads or locks in an unknown state. The lines of a test ahead
  // of EXPECT_EXIT therefore run in both processes.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

// Follows the counter through 1, 2, 1, 0, then 0 again for the surplus end, then up and down once
// more. The surplus end must not take it below 0, or the restart after it would not count from 1.
TEST_F(NwxLib, CountedStartAndEnd) {
  EXPECT_EXIT(
      {
        useProfile("");
        expect(start(nullptr) == 1 && start(nullptr) == 1, "two starts");
        expect(NWXLib::_initialized == 2, "counter %d", NWXLib::_initialized);
        NWXLib::Terminate();
        expect(NWXLib::_initialized == 1, "one end left it started");
        NWXLib::Terminate();
        expect(NWXLib::_initialized == 0, "second end");
        NWXLib::Terminate();  // one end too many does nothing
        expect(NWXLib::_initialized == 0, "extra end");
        // Started again after its end, in the same process.
        expect(start(nullptr) == 1, "restart");
        NWXLib::Terminate();
        finish();
      },
      testing::ExitedWithCode(0), "");
}

// A failed start undoes its steps and lowers the counter: the next call runs
// the start again and reports the failure again, and a mended profile starts.
TEST_F(NwxLib, FailedStartIsUndoneAndReportedAgain) {
  Files f;
  makeIdentity(f);
  EXPECT_EXIT(
      {
        useProfile("ip.global.version = \"IPv6\"\n");
        for (int i = 0; i < 2; i++) {
          std::string err;
          // The profile is loaded once, before the loop. The second pass thus meets whatever the
          // first failure left behind, and it must fail with the same message instead of passing
          // as already started.
          expect(start(&err) == 0, "start %d did not fail", i);
          expect(err.find("The IP version IPv6 is not valid") != std::string::npos, "message %d: %s", i, err.c_str());
          expect(NWXLib::_initialized == 0, "counter %d after failure", NWXLib::_initialized);
        }
        // Steps that registered something before the failure are undone too:
        // the second start meets no duplicate identity.
        std::string global = "security.global.certificate = \"" + f.cert + "\"\nsecurity.global.privatekey = \"" +
                             f.key + "\"\n";
        useProfile(global + "security.global.cipher = \"NO-SUCH-CIPHER\"\n");
        for (int i = 0; i < 2; i++) {
          std::string err;
          // The identity in this profile is valid and the cipher is not. If the first pass left
          // "global" registered, the second would stop at the identity and print another message
          // than the one about the cipher.
          expect(start(&err) == 0, "start %d with a bad cipher did not fail", i);
          expect(err.find("The cipher list NO-SUCH-CIPHER") != std::string::npos, "message %d: %s", i, err.c_str());
        }
        // Ended and started again: the profile's identity, proxy and service
        // are registered afresh.
        useProfile(global + "proxy.http.location = \"127.0.0.1:3128\"\nws.s.url = \"http://s.example.test/\"\n");
        for (int i = 0; i < 2; i++) {
          std::string err;
          expect(start(&err) == 1, "start %d after an end: %s", i, err.c_str());
          // Both passes use the one profile loaded before the loop, so finding the identity and
          // the service in the second pass shows that Terminate did not use up what the profile
          // says.
          expect(lib()->securityManager->existID("global") && lib()->configurationManager->existID("s"), "settings %d", i);
          NWXLib::Terminate();
        }
        useProfile("ip.global.version = \"6\"\n");
        expect(start(nullptr) == 1, "mended profile");
        expect(lib()->ipVersion == transport::NWX_IP_V6, "IPv6 only");
        NWXLib::Terminate();
        finish();
      },
      testing::ExitedWithCode(0), "");
}

namespace {

// The two helpers fetch their manager when a check runs, not when the table is built, so each row
// sees the instance made for its own profile. The checks capture locals by reference, which holds
// because runRows finishes before this function ends.
void profileTable(const Files& f) {
  auto security = [] { return lib()->securityManager; };
  auto config = [](const char* id) { return lib()->configurationManager->getConfiguration(id); };
  // 0 when there is no interface of that name. The row "scope name" asks for a value other than 0,
  // so that a scope left at its default cannot pass for a match.
  unsigned lo = if_nametoindex("lo");
  std::string id = "security.svc.certificate = \"" + f.cert + "\"\nsecurity.svc.privatekey = \"" + f.key + "\"\n";
  std::string global =
      "security.global.certificate = \"" + f.cert + "\"\nsecurity.global.privatekey = \"" + f.key + "\"\n";
  std::string missingCA = "The certificate authority file " + f.dir + "/none.pem cannot be loaded";
  // Each row gives name, profile text, expected result, expected message and check. The messages
  // are plain pointers, so missingCA, whose text one row uses, must outlive the table.
  std::vector<Row> rows = {
      {"nothing set", "", 1, nullptr,
       [&] {
         return lib()->ipVersion == transport::NWX_IP_V4 && lib()->ipv6ScopeId == 0 &&
                !lib()->requestDateHeader && !security()->existID("global");
       }},
      {"IPv4", "ip.global.version = \"4\"\n", 1, nullptr, [] { return lib()->ipVersion == transport::NWX_IP_V4; }},
      {"any IP", "ip.global.version = \"undefined\"\n", 1, nullptr,
       [] { return lib()->ipVersion == transport::NWX_IP_ANY; }},
      {"IP word", "ip.global.version = \"IPv6\"\n", 0, "The IP version IPv6 is not valid", nullptr},
      {"IP case", "ip.global.version = \"Undefined\"\n", 0, "The IP version Undefined is not valid", nullptr},
      {"scope name", "ip.global.v6.interface.name = \"lo\"\n", 1, nullptr,
       [&] { return lo != 0 && lib()->ipv6ScopeId == lo; }},
      {"scope id", "ip.global.v6.interface.id = \"7\"\n", 1, nullptr, [] { return lib()->ipv6ScopeId == 7; }},
      {"unknown interface", "ip.global.v6.interface.name = \"nwx-none9\"\n", 0,
       "The network interface nwx-none9 does not exist", nullptr},
      {"CA file", "security.global.ca = \"" + f.cert + "\"\n", 1, nullptr, nullptr},
      {"CA directories", "security.global.ca.lookuppath = \"" + f.dir + ";" + f.dir + "/none\"\n", 1, nullptr, nullptr},
      {"missing CA file", "security.global.ca = \"" + f.dir + "/none.pem\"\n", 0, missingCA.c_str(), nullptr},
      {"windows CA in capitals", "security.global.windowsca = \"TRUE\"\n", 0, "The system certificate authorities (TRUE)", nullptr},
      {"windows CA off", "security.global.windowsca = \"false\"\nsecurity.global.systemca = \"false\"\n", 1,
       nullptr, nullptr},
      {"global identity", global, 1, nullptr, [&] { return security()->existID("GLOBAL"); }},
      {"global identity missing key",
       "security.global.certificate = \"" + f.cert + "\"\nsecurity.global.privatekey = \"" + f.dir +
           "/none.key\"\n",
       0, "The security identity global cannot be registered", nullptr},
      {"global key subject", "security.global.keysubject = \"CN=x\"\n", 0, "The security identity global cannot be taken", nullptr},
      {"cipher", "security.global.cipher = \"HIGH:!aNULL\"\n", 1, nullptr, nullptr},
      {"bad cipher", "security.global.cipher = \"NO-SUCH-CIPHER\"\n", 0, "The cipher list NO-SUCH-CIPHER", nullptr},
      {"named identity", id, 1, nullptr,
       [&] { return security()->existID("SVC") && !security()->existID("global"); }},
      {"named identity without key", "security.half.certificate = \"" + f.cert + "\"\n", 0,
       "The security identity half cannot be registered", nullptr},
      {"named key subject", "security.st.keysubject = \"CN=x\"\n", 0, "The security identity st cannot be taken",
       nullptr},
      {"credential", "authenticate.web.login = \"u\"\nauthenticate.web.password = \"p\"\n", 1, nullptr,
       [] { return lib()->authenticateManager->existID("WEB"); }},
      {"credential without password", "authenticate.np.login = \"u\"\n", 1, nullptr,
       [] { return !lib()->authenticateManager->existID("np"); }},
      {"credential without login", "authenticate.nl.password = \"p\"\n", 0,
       "The authentication nl cannot be created", nullptr},
      {"password for an identity",
       id + "authenticate.ep.login = \"u\"\nauthenticate.ep.password.nobody = \"x\"\n"
            "authenticate.ep.password.svc = \"AAAA\"\n",
       1, nullptr, [] { return lib()->authenticateManager->existID("ep"); }},
      {"password for an identity without login", id + "authenticate.ep2.password.svc = \"AAAA\"\n", 0,
       "The authentication ep2 cannot be created: its password cannot be decrypted", nullptr},
      {"http proxy",
       "proxy.http.location = \"127.0.0.1:3128\"\nauthenticate.px.login = \"u\"\n"
       "authenticate.px.password = \"p\"\nproxy.http.authenticate = \"px\"\n",
       1, nullptr, [] { return lib()->proxyManager->getGlobalProxy("http") != nullptr; }},
      {"http proxy unknown credential",
       "proxy.http.location = \"127.0.0.1:3128\"\nproxy.http.authenticate = \"nobody\"\n", 0,
       "The HTTP proxy cannot use the authentication nobody", nullptr},
      {"https proxy unknown credential",
       "proxy.https.location = \"127.0.0.1:3128\"\nproxy.https.authenticate = \"nobody\"\n", 0,
       "The HTTPS proxy cannot use the authentication nobody", nullptr},
      {"date header", "http.global.request.date = \"TRUE\"\n", 1, nullptr, [] { return lib()->requestDateHeader; }},
      {"date header other", "http.global.request.date = \"yes\"\n", 1, nullptr,
       [] { return !lib()->requestDateHeader; }},
      {"server limits",
       "http.global.server.headtimeout = \"3\"\nhttp.global.server.bodyminrate = \"500\"\n"
       "http.global.server.maxconnections = \"64\"\n",
       1, nullptr,
       [] {
         // The three numbers differ, so a value stored in the wrong field is noticed.
         return lib()->serverHeadTimeOut == 3 && lib()->serverBodyMinimumRate == 500 &&
                lib()->serverMaximumConnections == 64;
       }},
      // A value that is no positive number keeps the listener's default.
      {"server limits not numbers",
       "http.global.server.headtimeout = \"soon\"\nhttp.global.server.maxconnections = \"-2\"\n", 1, nullptr,
       [] { return lib()->serverHeadTimeOut == 0 && lib()->serverMaximumConnections == 0; }},
      // No identity is bound unless the profile names one, whatever the scheme.
      {"https service without identity", "ws.a.url = \"HTTPS://svc.example.test/api\"\n", 1, nullptr,
       [&] { return config("a") && !config("a")->getSecurityID() && !security()->existID("global"); }},
      {"service with global identity",
       global + "ws.b.url = \"https://svc.example.test/b\"\nws.b.security = \"global\"\n", 1, nullptr,
       [&] { return config("b") && config("b")->getSecurityID() == security()->getSecurityID("global"); }},
      {"service with named identity, no check",
       id + "ws.c.url = \"https://svc.example.test/c\"\nws.c.security = \"svc\"\nws.c.verifyserver = \"FALSE\"\n"
            "ws.c.cipher = \"HIGH\"\n",
       1, nullptr,
       [&] {
         // The lookup is tested for null before it is used. Comparing the bound identity with the
         // one registered as "svc" shows that the service refers to that identity and not merely
         // to some identity.
         return config("c") && config("c")->getSecurityID() == security()->getSecurityID("svc") &&
                !config("c")->getVerifyRemoteHost();
       }},
      {"service by expression", "ws.r.regex.url = \"https://rx\\.example\\.test/[a-z]+\"\n", 1, nullptr,
       [&] {
         // "abc" fits [a-z]+ and must lead to r, while "9" does not and must find nothing. The
         // separate test of config("r") is needed because two null results would also compare
         // equal.
         return lib()->configurationManager->findConfiguration("https://rx.example.test/abc") == config("r") &&
                config("r") && !lib()->configurationManager->findConfiguration("https://rx.example.test/9");
       }},
      {"service cipher without url", "ws.d.cipher = \"HIGH\"\n", 0,
       "The web service configuration d cannot be created", nullptr},
      {"service bad expression", "ws.e.regex.url = \"[a-\"\n", 0, "The web service configuration e cannot be created", nullptr},
      {"service unknown credential", "ws.f.url = \"http://f.example.test/\"\nws.f.authenticate = \"nobody\"\n", 0,
       "The web service configuration f names an unknown authentication", nullptr},
      {"service unknown identity", "ws.g.url = \"http://g.example.test/\"\nws.g.security = \"nobody\"\n", 0,
       "The web service configuration g names an unknown security identity", nullptr},
      {"script and agent", "security.global.script = \"/bin/true\"\nsecurity.global.agent = \"0\"\n", 0, nullptr,
       nullptr},
      {"agent from an unset variable", "security.global.agent = \"$NWX_TEST_UNSET_PORT\"\n", 1, nullptr, nullptr},
      {"agent key not hexadecimal", "security.global.agent = \"1\"\nsecurity.global.agent.key = \"xyz\"\n", 0,
       nullptr, nullptr},
      {"json schema", "nwx.jsonschema.support = \"1\"\n", 1, nullptr, [] { return NWXLib::_jsonSchema == 1; }},
  };
  // The row "agent from an unset variable" depends on this name being absent, and the process may
  // have inherited it from its surroundings.
  unsetenv("NWX_TEST_UNSET_PORT");
  runRows(rows);
  finish();
}

}  // namespace

TEST_F(NwxLib, ProfileTableRowByRow) {
  Files f;
  makeIdentity(f);
  EXPECT_EXIT(profileTable(f), testing::ExitedWithCode(0), "");
}

// QBXWSDEBUG sets the level (clamped to 3); the callback's warnings reach the
// device log only above 0.
namespace {

// Runs the same callback at three levels, once without and twice with an expected warning block.
// QBXWSDEBUG is set ahead of each start, and the value 9 must come out as 3.
void debugLevels() {
  qbx_androidlog_capture(1);
  struct {
    const char* value;
    int level;
  } cases[] = {{"0", 0}, {"2", 2}, {"9", 3}};
  for (auto& c : cases) {
    setenv("QBXWSDEBUG", c.value, 1);
    useProfile("");
    expect(start(nullptr) == 1, "start");
    expect(NWXLib::_debugLevel == c.level, "QBXWSDEBUG=%s gave %d", c.value, NWXLib::_debugLevel);
    // Drops what the start itself may have logged, so that the comparison below covers the
    // callback alone.
    qbx_androidlog_clear();
    char buffer[64];
    // The empty profile names neither script nor agent, so there is no password to give and the
    // length returned is 0.
    expect(NWXLib::KeyPasswordCallback(buffer, sizeof buffer, 0, "k.pem") == 0, "no source");
    std::string log = qbx_androidlog_captured();
    // The comparison is exact and includes the file name and the numbers 55 to 57. Moving those
    // statements in NWXLib.h means changing this text as well.
    std::string block =
        "E/QBX:WS:src/util/NWXLib.h:55: \nWS-DEBUG (Security Warning)\n"
        "E/QBX:WS:src/util/NWXLib.h:56: No script nor agent defined to retrieve key password\n"
        "E/QBX:WS:src/util/NWXLib.h:57: \nWS-DEBUG END\n\n";
    expect(log == (c.level > 0 ? block : ""), "level %d log: [%s]", c.level, log.c_str());
    NWXLib::Terminate();
  }
  finish();
}

}  // namespace

TEST_F(NwxLib, DebugLevelAndWarnings) { EXPECT_EXIT(debugLevels(), testing::ExitedWithCode(0), ""); }

namespace {

// The callback once, with the debug blocks it wrote.
int askPassword(const char* keyFile, char* buffer, int size, std::string* log) {
  // Clearing first makes the returned log belong to this one call, which lets callers demand an
  // empty log when no warning is due.
  qbx_androidlog_clear();
  int n = NWXLib::KeyPasswordCallback(buffer, size, 0, keyFile);
  *log = qbx_androidlog_captured();
  return n;
}

void scriptCases(const Files& f) {
  // Level 1 is enough to bring the callback's warnings into the captured log, where the cases
  // below look for them. It is set before the first start.
  setenv("QBXWSDEBUG", "1", 1);
  qbx_androidlog_capture(1);
  // The file name reaches the script as one argument, after the script's own.
  writeScript(f.dir + "/pw.sh",
              "{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > \"$(dirname \"$0\")/args\"\n"
              "printf 'abcd\\nsecond line\\n'\n");
  // pw.sh writes its argument count and arguments to a file "args" beside itself, then prints two
  // lines, of which the first is the password. The option in the profile text lets the check below
  // see the order of the arguments.
  useProfile("security.global.script = \"" + f.dir + "/pw.sh --first\"\n");
  expect(start(nullptr) == 1, "start with a script");
  // Opening the encrypted key goes the whole way: the password callback runs the script, and the
  // key opens only if exactly abcd arrives.
  _QBXSID* identity = Qbx_CryptoGetSecurityIDFromFile(nullptr, f.lockedKey.c_str());
  expect(identity != nullptr, "encrypted key not opened: %s", Qbx_CryptoGetLastError());
  if (identity) Qbx_CryptoReleaseSecurityID(identity);
  std::string args = qbxtest::readFile(f.dir + "/args");
  // The count is 2, for --first and the key's path. Had the path been split at its blank, the
  // script would have counted 3.
  expect(args == "2\n--first\n" + f.lockedKey + "\n", "arguments: [%s]", args.c_str());
  NWXLib::Terminate();

  // These scripts cover the edges of reading the first line. "abcd\r\n" must give 4 characters, so
  // the carriage return is dropped too; an empty first line gives an empty password without a
  // warning and the second line is not used instead; no output at all gives a warning.
  writeScript(f.dir + "/crlf.sh", "printf 'abcd\\r\\n'\n");
  writeScript(f.dir + "/empty.sh", "printf '\\nabcd\\n'\n");
  writeScript(f.dir + "/silent.sh", "exit 0\n");
  struct {
    std::string script;
    int result;
    const char* password;
    const char* warning;  // null: none
  } cases[] = {
      {f.dir + "/pw.sh", 4, "abcd", nullptr},
      {"'" + f.dir + "/crlf.sh'", 4, "abcd", nullptr},
      {f.dir + "/empty.sh", 0, "", nullptr},
      {f.dir + "/silent.sh", 0, "", "Cannot get return parameter of the security script."},
      {f.dir + "/none.sh", 0, "", "Cannot execute security script."},
      // No shell reads the text: a ";" belongs to the word it stands in.
      {f.dir + "/pw.sh;touch " + f.dir + "/ran", 0, "", "Cannot execute security script."},
  };
  for (auto& c : cases) {
    useProfile("security.global.script = \"" + c.script + "\"\n");
    expect(start(nullptr) == 1, "start with %s", c.script.c_str());
    char buffer[64] = "";
    std::string log;
    int n = askPassword("/keys/k.pem", buffer, sizeof buffer, &log);
    // The password is cut by the returned length, not by a terminating null. The guard matters
    // because a negative length would turn into a huge size in the string constructor.
    expect(n == c.result && std::string(buffer, n > 0 ? n : 0) == c.password, "%s gave %d [%s]", c.script.c_str(), n,
           buffer);
    if (c.warning)
      expect(log.find(c.warning) != std::string::npos, "%s: log [%s]", c.script.c_str(), log.c_str());
    else
      expect(log.empty(), "%s: log [%s]", c.script.c_str(), log.c_str());
    NWXLib::Terminate();
  }
  // The last case holds "pw.sh;touch" and a path as its words. A shell would have run pw.sh and
  // then created this file; taken as words, the first one names no existing program.
  expect(access((f.dir + "/ran").c_str(), F_OK) != 0, "the script text went through a shell");
  finish();
}

}  // namespace

TEST_F(NwxLib, KeyPasswordFromScript) {
  Files f;
  makeLockedKey(f);
  EXPECT_EXIT(scriptCases(f), testing::ExitedWithCode(0), "");
}

namespace {

// Goes through three groups: a real key opened with an agent's help, single callback calls against
// agents with different options, and profiles whose agent cannot be reached. The first agent lives
// in its own block, so it has ended before the next ones start.
void agentCases(const Files& f) {
  setenv("QBXWSDEBUG", "1", 1);
  qbx_androidlog_capture(1);
  std::string name = "my key;1.pem";
  {
    Agent agent(f.dir, {"--password", name + "=abcd"});
    expect(agent.port > 0, "agent did not start");
    // The port is known only once the agent runs, so it is handed over through a variable that the
    // profile names with "$". This also covers a variable that is set, beside the unset ones
    // elsewhere.
    setenv("NWX_TEST_AGENT_PORT", std::to_string(agent.port).c_str(), 1);
    useProfile("security.global.agent = \"$NWX_TEST_AGENT_PORT\"\n");
    expect(start(nullptr) == 1, "start with an agent");
    // Two openings make two exchanges with the agent, which the comparison of its log lines below
    // needs.
    for (int i = 0; i < 2; i++) {
      _QBXSID* identity = Qbx_CryptoGetSecurityIDFromFile(nullptr, f.lockedKey.c_str());
      expect(identity != nullptr, "encrypted key %d not opened: %s", i, Qbx_CryptoGetLastError());
      if (identity) Qbx_CryptoReleaseSecurityID(identity);
    }
    // The base name only; the same key pair for both exchanges.
    std::vector<std::string> lines = agent.lines();
    // The size is tested first because the lines are then indexed. rfind with position 0 compares
    // only the beginning; the rest of the line, from "key=" on, is covered by the two lines being
    // equal.
    expect(lines.size() == 2 && lines[0] == lines[1] && lines[0].rfind("name=" + name + " auth=ok key=", 0) == 0,
           "agent saw [%s]", qbxtest::readFile(agent.log).c_str());
    // A password that does not fit the caller's buffer is refused.
    char small[4];
    std::string log;
    // abcd has 4 characters and the buffer 4 bytes, and still it is refused: the password must be
    // shorter than the buffer.
    expect(askPassword(f.lockedKey.c_str(), small, sizeof small, &log) == 0, "password larger than the buffer");
    expect(log.find("Agent password does not fit") != std::string::npos, "log [%s]", log.c_str());
    NWXLib::Terminate();
  }

  // One agent per set of options, shared by the cases that use it; the file
  // name picks the agent's answer (fixtures/key_agent.py).
  std::map<std::string, std::unique_ptr<Agent>> agents;
  // A result of 2 is the length of "pw". The expected log line shows how far a failing case got:
  // auth=ok with a warning means the request was accepted and the answer was the problem, auth=bad
  // means the two ends did not agree on the key or the group setting.
  struct {
    const char* title;
    std::vector<std::string> agentOptions;
    std::string profile;  // beside the port
    const char* keyFile;
    int result;
    const char* warning;  // null: none
    const char* seen;     // the agent's log line begins with it
  } cases[] = {
      {"oversize answer", {}, "", "/keys/oversize.pem", 0, "Agent answer is too long", "name=oversize.pem auth=ok"},
      {"no answer", {}, "", "/keys/silent.pem", 0, "Unable to decrypt password", "name=silent.pem auth=ok"},
      {"other key at the agent", {"--key", "00112233"}, "", "k.pem", 0, "Unable to decrypt password",
       "name=k.pem auth=bad"},
      {"key changed at both ends", {"--key", "a1b2c3d4", "--password", "k.pem=pw"},
       "security.global.agent.key = \"A1B2C3D4\"\n", "k.pem", 2, nullptr, "name=k.pem auth=ok"},
      {"group number only", {"--gid-only", "--password", "k.pem=pw"}, "security.global.agent.gid = \"TRUE\"\n",
       "k.pem", 2, nullptr, "name=k.pem auth=ok"},
      {"group number only at the agent", {"--gid-only", "--password", "k.pem=pw"}, "", "k.pem", 0,
       "Unable to decrypt password", "name=k.pem auth=bad"},
  };
  for (auto& c : cases) {
    std::string options;
    for (const std::string& o : c.agentOptions) options += o + " ";
    // The joined options are the map's key, so equal options share one agent: the six cases need
    // four. The first lookup creates an empty entry, which the next line fills through the
    // reference.
    std::unique_ptr<Agent>& agent = agents[options];
    if (!agent) agent = std::make_unique<Agent>(f.dir, c.agentOptions);
    // The port belongs to the agent picked above, so it is written into each profile anew. The
    // case's own lines follow it; one of them spells the key in capitals where the agent got small
    // letters, and the two must still agree.
    useProfile("security.global.agent = \"" + std::to_string(agent->port) + "\"\n" + c.profile);
    expect(start(nullptr) == 1, "%s: start", c.title);
    char buffer[64] = "";
    std::string log;
    int n = askPassword(c.keyFile, buffer, sizeof buffer, &log);
    expect(n == c.result, "%s: gave %d", c.title, n);
    if (c.warning)
      expect(log.find(c.warning) != std::string::npos, "%s: log [%s]", c.title, log.c_str());
    else
      expect(log.empty(), "%s: log [%s]", c.title, log.c_str());
    std::vector<std::string> seen = agent->lines();
    // An agent shared by two cases keeps adding to one log, so the last line is the one that
    // belongs to this case.
    expect(!seen.empty() && seen.back().rfind(c.seen, 0) == 0, "%s: agent saw [%s]", c.title,
           qbxtest::readFile(agent->log).c_str());
    NWXLib::Terminate();
  }
  // Ends the agents and waits for them here, because finish leaves through _exit and would not run
  // the map's destructor.
  agents.clear();

  // No agent: a variable that is not set, or port 0; a port nobody listens on.
  int closedPort = 0;
  {
    // Binding to port 0 lets the system pick a free port, and getsockname tells which. The socket
    // does not listen and is closed again, so a connection to that port is refused. If either call
    // fails the port stays 0, and the last case below then fails on its message instead of passing
    // unnoticed.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      closedPort = ntohs(a.sin_port);
    close(s);
  }
  unsetenv("NWX_TEST_NO_PORT");
  struct {
    std::string value;
    const char* warning;
  } none[] = {{"$NWX_TEST_NO_PORT", "No script nor agent defined"},
              {"0", "No script nor agent defined"},
              {std::to_string(closedPort), "Agent connection error"}};
  for (auto& c : none) {
    // The start must succeed in all three cases, even with a port where nobody listens: the
    // missing agent shows when a password is asked for.
    useProfile("security.global.agent = \"" + c.value + "\"\n");
    expect(start(nullptr) == 1, "start with agent %s", c.value.c_str());
    char buffer[64];
    std::string log;
    expect(askPassword("k.pem", buffer, sizeof buffer, &log) == 0, "agent %s", c.value.c_str());
    expect(log.find(c.warning) != std::string::npos, "agent %s: log [%s]", c.value.c_str(), log.c_str());
    NWXLib::Terminate();
  }
  finish();
}

}  // namespace

TEST_F(NwxLib, KeyPasswordFromAgent) {
  Files f;
  makeLockedKey(f);
  EXPECT_EXIT(agentCases(f), testing::ExitedWithCode(0), "");
}

namespace {

// The device key store through a real Java machine handed over with
// nwx_setJavaVM, with the stand-in KeyStoreScanner class of
// fixtures/java: a profile without CA keys loads it, and a store that cannot
// be read fails the start.
void keyStoreCases(const std::string& classes, const std::string& store) {
  // These strings must stay unchanged while texts points into them. The options and JAVA_HOME are
  // set before the machine is created, since a running machine does not take a new class path from
  // them.
  std::vector<std::string> options = {"-Djava.class.path=" + classes, "-Dqbxtest.keystore=refusing",
                                      "-Dqbxtest.keystore.dir=" + store};
  std::vector<char*> texts;
  for (std::string& o : options) texts.push_back(o.data());
  vm_setJavaOptions(static_cast<int>(texts.size()), texts.data());
  setenv("JAVA_HOME", QBX_TEST_JAVA_HOME, 1);
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  my_CreateJavaVM(&vm, &env);
  expect(env != nullptr, "no Java machine");
  // Without an environment nothing below can run. finish reports the check that has just failed.
  if (!env) finish();
  // The first call takes the machine over and gives 1; the second finds it taken and gives 0. The
  // && keeps the calls in this order, and the last part checks that the environment was
  // remembered.
  expect(nwx_setJavaVM(env) == 1 && nwx_setJavaVM(env) == 0 && nwx_jni_env == env, "nwx_setJavaVM");
  useProfile("");
  std::string err;
  // The same empty profile starts in CountedStartAndEnd, where no Java machine has been handed
  // over. Here the start goes to the device's store, which refuses, and so it must fail.
  expect(start(&err) == 0, "a store that refuses did not fail the start");
  expect(err.find("The system certificate authorities") != std::string::npos, "printed [%s]", err.c_str());
  // Without the store (systemca off) the start succeeds.
  useProfile("security.global.systemca = \"false\"\n");
  expect(start(nullptr) == 1, "systemca off");
  NWXLib::Terminate();
  finish();
}

}  // namespace

TEST_F(NwxLib, KeyStoreThroughTheJavaMachine) {
  std::string home = QBX_TEST_JAVA_HOME;
  // Skipping leaves the test body at once, so a machine without a Java compiler reports the test
  // as skipped and not as failed.
  if (access((home + "/bin/javac").c_str(), X_OK) != 0) GTEST_SKIP() << "no JDK at " << home;
  std::string dir = qbxtest::tempDir();
  nwxtest::run(home + "/bin/javac -nowarn -d " + dir + "/classes " + QBX_TEST_SOURCE_DIR +
               "/nwx/fixtures/java/com/vexmoor/ptq/vm/KeyStoreScanner.java 2>&1");
  // run gives back the compiler's text but not its exit status, so the class file itself is the
  // proof that it compiled. Stopping here keeps a failed compilation from showing up as a key
  // store failure.
  ASSERT_EQ(access((dir + "/classes/com/vexmoor/ptq/vm/KeyStoreScanner.class").c_str(), F_OK), 0);
  EXPECT_EXIT(keyStoreCases(dir + "/classes", dir), testing::ExitedWithCode(0), "");
}
