// The protocol log: records of two processes in one file, masked password
// values, the file's mode; the replay of a log with a child process over
// connections of its own; malformed logs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "RemoteUi.h"
#include "guilog.h"
#include "uitest.h"

namespace {

// mkdtemp fills in the X characters in place, so the template has to be a writable array. The name
// is copied into the returned string before that array goes away.
std::string makeTempDir() {
  char tmpl[] = "/tmp/glogXXXXXX";
  return mkdtemp(tmpl);
}
// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// getline drops the newline, and a newline at the very end adds no empty element, so the size is
// the number of written lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

class Guilog : public uitest::UiTree {
 protected:
  void SetUp() override {
    UiTree::SetUp();
    dir = makeTempDir();
    log = dir + "/gui.log";
    // Logging state lives in the environment as well as in the process. A variable left set would
    // point a later ui_initlog(nullptr) or a child at the wrong log.
    unsetenv(GUILOG_ENV);
  }
  void TearDown() override {
    // The log is closed before its directory is removed.
    ui_closelog();
    unsetenv(GUILOG_ENV);
    std::system(("rm -rf " + dir).c_str());
    UiTree::TearDown();
  }
  std::string dir, log;
};

TEST(GuilogRecord, ParsesTheRecordFormOnly) {
  struct Case {
    const char* line;
    bool ok;
    long pid, ms;
    char dir;
    const char* text;
  } cases[] = {
      {"12 345 o:om 1 {}", true, 12, 345, 'o', "om 1 {}"},
      {"7 0 i:event _om 1 {} {}", true, 7, 0, 'i', "event _om 1 {} {}"},
      {"7 0 i:a:b", true, 7, 0, 'i', "a:b"},  // the text starts after the first colon
      {"7 0 i:", true, 7, 0, 'i', ""},
      {"7 0 o", false, 0, 0, 0, ""},  // no colon
      {"x 0 o:t", false, 0, 0, 0, ""},
      {"7 o:t", false, 0, 0, 0, ""},
      {"", false, 0, 0, 0, ""},
      {"99999999999999999999 0 o:t", false, 0, 0, 0, ""},  // no overflow
  };
  // For rejected lines only the return value is compared; the zeros in their table rows are
  // fillers.
  for (const Case& k : cases) {
    GuilogRecord r;
    ASSERT_EQ(guilog_parseRecord(k.line, r), k.ok) << k.line;
    if (!k.ok) continue;
    EXPECT_EQ(r.pid, k.pid);
    EXPECT_EQ(r.ms, k.ms);
    EXPECT_EQ(r.direction, k.dir);
    EXPECT_EQ(r.text, k.text);
  }
}

TEST_F(Guilog, ParentAndChildWriteOneLogInTimeOrder) {
  ui_initlog(log.c_str());
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const char* inherited = std::getenv(GUILOG_ENV);
  ASSERT_NE(inherited, nullptr);
  // rfind with position 0 is a prefix test: the variable starts with the log's path and a colon.
  // What follows the colon is left open.
  EXPECT_EQ(std::string(inherited).rfind(log + ":", 0), 0u);
  // This text ends in a newline and "event parent" below does not. The comparison at the end
  // expects both without one, and the line count allows no blank lines between records.
  ui_log("om 0 {}\n", 'o');
  pid_t child = fork();
  if (child == 0) {
    // A started program: it opens the log through the inherited variable.
    ui_closelog();
    ui_initlog(nullptr);
    for (int i = 0; i < 50; i++) ui_log("om 1 {}\n", 'o');
    ui_log("event child", 'i');
    ui_closelog();
    // _exit keeps the child from running the fixture's TearDown, which would delete the directory
    // while the parent still uses it.
    _exit(0);
  }
  // The child may be writing at the same moment, so the order of the two processes' records is not
  // fixed. The checks below therefore go by pid.
  for (int i = 0; i < 50; i++) ui_log("event parent", 'i');
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(status, 0);
  ui_closelog();
  auto all = lines(readFile(log));
  // The header, the parent's one "om 0", 51 records of the child (50 and the event) and 50 parent
  // events: 103 lines.
  ASSERT_EQ(all.size(), 1u + 1 + 51 + 50);
  EXPECT_EQ(all[0], "guilog v2");
  std::map<long, long> lastMs;
  std::map<long, int> count;
  for (size_t i = 1; i < all.size(); i++) {
    GuilogRecord r;
    ASSERT_TRUE(guilog_parseRecord(all[i], r)) << all[i];
    ASSERT_TRUE(r.pid == getpid() || r.pid == child) << all[i];
    // Times are compared only within one process. A pid seen for the first time starts from 0 in
    // the map.
    EXPECT_GE(r.ms, lastMs[r.pid]);
    lastMs[r.pid] = r.ms;
    count[r.pid]++;
    EXPECT_EQ(r.text, r.direction == 'o' ? (r.pid == child ? "om 1 {}" : "om 0 {}")
                                         : (r.pid == child ? "event child" : "event parent"));
  }
  EXPECT_EQ(count[getpid()], 51);
  EXPECT_EQ(count[child], 51);
}

TEST_F(Guilog, PasswordValuesAreMaskedBothWays) {
  // The value belongs to the form field, but the password mark sits on the Edit node below it, so
  // masking has to connect the two. The second field has the same shape without the mark.
  DomNode* form = mydom_createChild(mydom_createChild(mydom_createChild(root, N_Window), N_Form), N_Grid);
  DomNode* pw = mydom_createChild(form, N_FormField);
  mydom_setAttrS(pw, A_value, "hunter2");
  DomNode* edit = mydom_createChild(pw, N_Edit);
  mydom_setAttrI(edit, A_isPassword, 1);
  DomNode* plain = mydom_createChild(form, N_FormField);
  mydom_setAttrS(plain, A_value, "visible");
  mydom_createChild(plain, N_Edit);
  std::string pwId = std::to_string(gui_nodeId(pw)), plainId = std::to_string(gui_nodeId(plain));
  ui_initlog(log.c_str());
  for (bool json : {false, true}) {
    // The first pass leaves "hunter3" here, so the second one, with JSON lines, has to set the
    // first password again.
    mydom_setAttrS(pw, A_value, "hunter2");
    RemoteLine line;
    remoteUi_beginLine(line, 1, json);
    remoteUi_addNode(line, form);
    remoteUi_endLine(line);
    // The built line still holds the clear password. Its absence from the file later is thus the
    // work of ui_log and not of the line builder.
    ASSERT_NE(line.text.find("hunter2"), std::string::npos) << line.text;
    ui_log(line.text.c_str(), 'o');
    mydom_setAttrS(pw, A_value, "hunter3");
    mydom_setAttrS(plain, A_value, "visible2");
    remoteUi_beginLine(line, 2, json);
    // Both fields travel in one update line, so masking has to pick out one value and leave its
    // neighbour readable.
    remoteUi_updateNode(line, pw);
    remoteUi_updateNode(line, plain);
    remoteUi_endLine(line);
    ui_log(line.text.c_str(), 'o');
  }
  // An incoming event names its node only by id, with no password mark in the text. This event and
  // the next have the same form, yet only the first may be masked.
  ui_log(("event _om 3 {} {{ConfigureEvent 0 {{idRef \"" + pwId + "\"} {value \"typed\"}} {}}}").c_str(), 'i');
  ui_log(("event _om 4 {} {{ConfigureEvent 0 {{idRef \"" + plainId + "\"} {value \"seen\"}} {}}}").c_str(), 'i');
  ui_closelog();
  std::string text = readFile(log);
  for (const char* secret : {"hunter2", "hunter3", "typed"}) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  for (const char* shown : {"visible", "visible2", "seen"}) EXPECT_NE(text.find(shown), std::string::npos) << shown;
  EXPECT_NE(text.find("********"), std::string::npos);
}

// Replay: each recorded process gets its own connection (a socket pair whose
// far end is kept to read what the front end would have received).
std::vector<int> g_farEnds;
// Stands in for the real connect during a replay. The Uic gets one end of the pair, the other is
// kept in order of connection, so g_farEnds[0] belongs to the first recorded process. The first
// line is sent here, which is why it heads each peer file.
Uic* pairConnect(const char* firstLine) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return nullptr;
  g_farEnds.push_back(fds[1]);
  Uic* c = uic_create(fds[0], false);
  uic_write(c, firstLine, static_cast<int>(std::strlen(firstLine)));
  return c;
}

// Non-blocking mode ends the loop once the buffered data is used up. A blocking read would wait
// for ever on a connection that is still open.
std::string drainFd(int fd) {
  std::string out;
  fcntl(fd, F_SETFL, O_NONBLOCK);
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

TEST_F(Guilog, ReplayOpensAConnectionPerProcessAndClosesItAtTheEnd) {
  // The hundred digits make this event too long for one display line, which brings out the
  // shortening checked below.
  std::string longEvent = "event _om 1 {} {{ActionEvent 0 {{idRef \"" + std::string(100, '9') + "\"}} {}}}";
  // The temporary stream is destroyed at the end of the statement, so the whole log is on disk
  // before the replay opens it.
  std::ofstream(log) << "guilog v2\n"
                     << "100 0 o:meta Connection {{encapsulation \"0\"}}\n"
                     << "100 1 i:meta Client {}\n"
                     << "100 2 o:om 0 {{an 0 UserInterface 0 {} {}}}\n"
                     << "200 3 o:meta Connection {{procId \"child\"}}\n"
                     << "200 4 o:om 0 {{an 0 UserInterface 0 {} {}}}\n"
                     << "100 5 i:" << longEvent << "\n"
                     << "100 6 o:om 1 {{un 0 {{text \"back\"}}}}\n"
                     << "200 7 o:om 1 {{rn 0}}\n"
                     << "100 8 o:something else\n"
                     << "100 9 o:[\"om\",2,[[\"r\",0]]]\n";
  std::string out = dir + "/out", in = dir + "/in";
  std::ofstream(in) << "\nc\n";  // one step, then continue
  // The replay runs in a child because it takes over stdin and stdout and sets the connect hook;
  // the test program keeps its own.
  pid_t child = fork();
  if (child == 0) {
    freopen(in.c_str(), "r", stdin);
    freopen(out.c_str(), "w", stdout);
    unsetenv("COLUMNS");
    ui_logconnectImpl = pairConnect;
    ui_runlog(log.c_str());
    // The parent cannot see the child's sockets, so what each far end received is handed over in
    // files.
    for (size_t i = 0; i < g_farEnds.size(); i++)
      std::ofstream(dir + "/peer" + std::to_string(i)) << drainFd(g_farEnds[i]);
    // _exit does not flush stdio, so the replay's output must have been written out by the time
    // ui_runlog returns.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(status, 0);
  // Only 'o' records reach the connection: the two 'i' records of process 100 are missing here,
  // and so is "something else", which is not shown either.
  EXPECT_EQ(readFile(dir + "/peer0"),
            "meta Connection {{encapsulation \"0\"}}\n"
            "om 0 {{an 0 UserInterface 0 {} {}}}\n"
            "om 1 {{un 0 {{text \"back\"}}}}\n"
            "[\"om\",2,[[\"r\",0]]]\n");
  EXPECT_EQ(readFile(dir + "/peer1"),
            "meta Connection {{procId \"child\"}}\n"
            "om 0 {{an 0 UserInterface 0 {} {}}}\n"
            "om 1 {{rn 0}}\n");
  std::string shown = readFile(out);
  // The two "$" prompts use up the two input lines: the empty one steps on, "c" ends the
  // prompting. The long event is cut to 73 characters, so with "<< " and " ..." it fills 3 + 73 +
  // 4 = 80 columns. Removal of node 0, as "rn 0" or as ["r",0], is followed by the termination
  // notice.
  EXPECT_EQ(shown,
            "enter: one step; c: continue\n"
            "*** new process\n"
            ">> meta Connection {{encapsulation \"0\"}}\n"
            "<< meta Client {}\n$"
            ">> om 0 {{an 0 UserInterface 0 {} {}}}\n$"
            "*** new process\n"
            ">> meta Connection {{procId \"child\"}}\n"
            ">> om 0 {{an 0 UserInterface 0 {} {}}}\n"
            "*** process changed\n"
            "<< " + longEvent.substr(0, 73) + " ...\n"
            ">> om 1 {{un 0 {{text \"back\"}}}}\n"
            "*** process changed\n"
            ">> om 1 {{rn 0}}\n"
            "*** process terminated\n"
            "*** process changed\n"
            ">> [\"om\",2,[[\"r\",0]]]\n"
            "*** process terminated\n"
            "bye!\n");
}

TEST_F(Guilog, MalformedLogsStopWithTheLineNumber) {
  std::ofstream(log) << "guilog v1\n";
  EXPECT_EXIT(ui_runlog(log.c_str()), testing::ExitedWithCode(1), "ERROR: .*/gui.log:1: log format error");
  std::ofstream(log) << "guilog v2\n1 2 o:om 0 {}\nnot a record\n";
  EXPECT_EXIT(
      {
        ui_logconnectImpl = pairConnect;
        ui_runlog(log.c_str());
      },
      testing::ExitedWithCode(1), "ERROR: .*/gui.log:3: log format error");
  // A log that cannot be opened for replay and one that cannot be created end alike, with exit
  // code 1 and the same error number.
  EXPECT_EXIT(ui_runlog((dir + "/absent").c_str()), testing::ExitedWithCode(1), "ERROR\\(-4448\\)");
  EXPECT_EXIT(ui_initlog((dir + "/no/dir/log").c_str()), testing::ExitedWithCode(1), "ERROR\\(-4448\\)");
}

}  // namespace
