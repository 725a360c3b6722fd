// com.APNS and com.util, called as the interpreter calls them. APNS frames,
// error responses and feedback records are checked against byte vectors
// built with Python's struct module; the single-instance lock runs in forked
// processes, since a process tries to lock only once.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NWXLibClass.h"
#include "builtin/com/COMLibrary.h"
#include "handlercall.h"
#include "myArray.h"
#include "myBlob.h"
#include "../nwx_test_util.h"
#include "recorders.h"
#include "support.h"
#include "typebuilder.h"

using qbxtest::Arg;
using qbxtest::callOutcome;
using qbxtest::T;

extern "C" {
int APNS_C_EncodeMessage(int);
int APNS_C_DecodeError(int);
int APNS_C_DecodeFeedback(int);
int Util_C_UniqueApplicationInstance(int);
}

namespace {

// Output lines of a Python program (struct and base64 at hand).
std::vector<std::string> python(const std::string& program) {
  std::string out = nwxtest::run("python3 -c 'import struct, base64\n" + program + "'");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string unhex(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return out;
}

// A BYTE variable: never located, in memory or in a file.
struct Byte {
  MyLocator* loc = nullptr;
  explicit Byte(int where = 1, const std::string& file = std::string()) {
    myloc_create(&loc, 0);
    if (where == 1) myloc_locateInMemory(&loc, 1);
    if (where == 2) myloc_locateInFile(&loc, 1, file.c_str());
  }
  ~Byte() { myloc_unref(&loc); }
  Arg arg() {
    return Arg(std::function<void()>([this] { qbx_pushMyByteP(loc); }));
  }
  void set(const std::string& bytes) { myloc_putData(loc, 0, bytes.data(), static_cast<int>(bytes.size())); }
  std::string content() {
    char* buffer = nullptr;
    int size = 0;
    myloc_getBuffer(loc, &buffer, &size);
    return myloc_isNull(loc) ? "NULL" : std::string(buffer ? buffer : "", static_cast<size_t>(size));
  }
};

Arg ref(Field* f) {
  return Arg(std::function<void()>([f] { qbx_pushRef(f); }));
}

class ComApns : public ::testing::Test {
 public:
  void SetUp() override {
    myStack_init();
    qbxtest::installExceptionRecorder();
    qbxtest::installDetailRecorder();
    static bool started = false;
    if (!started) {
      qbxlib_init(1);
      started = true;
    }
    // The message goes to UTF-8 through the library's default converter.
    ASSERT_EQ(webservice::NWXLib::Initialize(), 1);
  }
  void TearDown() override {
    webservice::NWXLib::Terminate();
    qbxtest::uninstallRecorders();
    mylogSetRt(nullptr);
  }
};

const char* const kToken = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";  // bytes 0..31

TEST_F(ComApns, EncodeMessageFrames) {
  std::vector<std::string> expected = python(
      "def item(i, d): return struct.pack(\">BH\", i, len(d)) + d\n"
      "def frame(*items): b = b\"\".join(items); print((struct.pack(\">BI\", 2, len(b)) + b).hex())\n"
      "t = bytes(range(32)); m = b\"{\\\"aps\\\":{}}\"\n"
      "frame(item(1, t), item(2, m))\n"
      "frame(item(1, t), item(2, m), item(3, b\"\\0\\0\\0\\1\"), item(4, struct.pack(\">I\", 0)), item(5, bytes([10])))\n"
      "frame(item(1, t), item(2, m), item(4, struct.pack(\">i\", -1)), item(5, bytes([5])))\n");
  ASSERT_EQ(expected.size(), 3u);
  struct Row {
    const char* identifier;
    Arg expiry;
    Arg priority;
    std::string frame;
  } rows[] = {
      {"", Arg::null(), Arg::null(), expected[0]},           // items 1 and 2 only
      {"AAAAAQ==", Arg(0), Arg(266), expected[1]},           // expiry 0 written; priority's low byte
      {"", Arg(-1), Arg(5), expected[2]},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.frame);
    Byte data;
    data.set("previous");
    qbxtest::Outcome o =
        callOutcome(APNS_C_EncodeMessage, {data.arg(), kToken, "{\"aps\":{}}", row.identifier, row.expiry, row.priority});
    EXPECT_EQ(o.raised, "") << o.detail;
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(nwxtest::hex(data.content()), row.frame);
  }
}

TEST_F(ComApns, EncodeMessageRefusals) {
  struct Row {
    int where;  // 0 never located, 1 memory
    const char* token;
    const char* message;
    const char* identifier;
    const char* raised;
    const char* detail;
  } rows[] = {
      {0, kToken, "m", "", "-15535", ""},
      {1, "", "m", "", "-15566", "Device Id is mandatory"},
      {1, kToken, "", "", "-15566", "Message is mandatory"},
      {1, "!!!!", "m", "", "-15566", "Invalid base64 string for device Id"},
      {1, "AB", "m", "", "-15566", "Invalid base64 string for device Id"},  // decodes to nothing
      // Short padding: refused, never decoded past the size 3 per 4 characters.
      {1, "AAEFRYXGBkaGxwdHh8=", "m", "", "-15566", "Invalid base64 string for device Id"},
      {1, kToken, "m", "@@@@", "-15566", "Invalid base64 string for UUID"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.detail);
    Byte data(row.where);
    if (row.where) data.set("kept");
    qbxtest::Outcome o =
        callOutcome(APNS_C_EncodeMessage, {data.arg(), row.token, row.message, row.identifier, Arg::null(), Arg::null()});
    EXPECT_EQ(o.raised, row.raised);
    EXPECT_EQ(o.detail, row.detail);
    if (row.where) { EXPECT_EQ(data.content(), "kept"); }
  }
  // A BYTE held in a file is left as it is.
  std::string dir = qbxtest::tempDir();
  qbxtest::writeFile(dir + "/frame.bin", "file");
  Byte file(2, dir + "/frame.bin");
  qbxtest::Outcome o = callOutcome(APNS_C_EncodeMessage, {file.arg(), kToken, "m", "", Arg::null(), Arg::null()});
  EXPECT_EQ(o.raised, "");
  EXPECT_EQ(qbxtest::readFile(dir + "/frame.bin"), "file");
  nwxtest::run("rm -rf '" + dir + "'");
}

TEST_F(ComApns, DecodeError) {
  struct Row {
    std::string bytes;  // "never": a BYTE never located
    const char* results;
    const char* raised;
  } rows[] = {
      {std::string("\x08\x07\0\0\0\0", 6), "NULL|7", ""},
      {std::string("\x08\x08\0\0\0\x01", 6), "AAAAAQ==|8", ""},
      {std::string("\x08\x08\0\0\0", 5), "NULL|0", "-15566"},
      {std::string("\x09\x08\0\0\0\x01", 6), "NULL|0", "-15566"},
      {"never", "NULL|0", "-15535"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(nwxtest::hex(row.bytes));
    Byte data(row.bytes == "never" ? 0 : 1);
    if (row.bytes != "never") data.set(row.bytes);
    qbxtest::Outcome o = callOutcome(APNS_C_DecodeError, {data.arg()});
    EXPECT_EQ(o.result, row.results);
    EXPECT_EQ(o.raised, row.raised);
    if (!*row.raised) { EXPECT_EQ(o.status, 1) << "STATUS untouched on success"; }
    if (std::string(row.raised) == "-15566") { EXPECT_EQ(o.detail, "Unable to decode error protocol"); }
  }
}

// The records of an array variable as "time/token" texts joined by "|".
std::string records(Field* array) {
  std::string out;
  for (int i = 0; i < qbxArray_getLength(array); i++) {
    Field e, m;
    qbxArray_getElement(array, i, &e);
    out += i ? "|" : "";
    field_get_member(&e, 0, &m);
    out += std::string(field_to_string(&m)->chars) + "/";
    field_get_member(&e, 1, &m);
    out += field_to_string(&m)->chars;
  }
  return out;
}

TEST_F(ComApns, DecodeFeedback) {
  std::vector<std::string> v = python(
      "def rec(t, tok, n=None): return struct.pack(\">iH\", t, len(tok) if n is None else n) + tok.ljust(32, b\"\\0\")\n"
      "a = bytes(range(32)); b = bytes(range(100, 116))\n"
      "print((rec(1700000000, a) + rec(-1, b)).hex())\n"
      "print(\"1700000000/%s|-1/%s\" % (base64.b64encode(a).decode(), base64.b64encode(b).decode()))\n"
      "print(rec(5, a, 33).hex())\n");
  ASSERT_EQ(v.size(), 3u);
  FieldType* good = T::DynamicArray(T::Record({{"t", T::Int()}, {"token", T::String()}}));
  struct Row {
    std::string bytes;
    const char* filled;
    const char* raised;
    const char* detail;
  } rows[] = {
      {unhex(v[0]), v[1].c_str(), "", ""},
      {"", "", "", ""},  // an empty BYTE in memory: no record
      {std::string(39, '\0'), "", "-15566", "Unable to decode feedback protocol"},
      // A token length past the record's 32 bytes is refused, not cut.
      {unhex(v[2]), "", "-15566", "Unable to decode feedback protocol"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.filled);
    qbxtest::Var array(good);
    array.element(0);  // one stale record: the array is emptied first
    Byte data;
    data.set(row.bytes);
    if (row.bytes.empty()) myloc_putData(data.loc, 0, "", 0);
    qbxtest::Outcome o = callOutcome(APNS_C_DecodeFeedback, {data.arg(), ref(array)});
    EXPECT_EQ(o.raised, row.raised);
    EXPECT_EQ(o.detail, row.detail);
    EXPECT_EQ(records(array), row.filled);
    if (!*row.raised) { EXPECT_EQ(o.status, 0); }
  }
}

TEST_F(ComApns, DecodeFeedbackChecksTheArray) {
  struct Row {
    FieldType* type;
    const char* detail;
  } rows[] = {
      {T::Int(), "Dynamic array expected"},
      {T::Array(3, T::Record({{"t", T::Int()}, {"token", T::String()}})), "Dynamic array expected"},
      {T::DynamicArray(T::DynamicArray(T::Record({{"t", T::Int()}, {"token", T::String()}}))),
       "One dimentional array expected"},
      {T::DynamicArray(T::Int()), "Expected array of record"},
      {T::DynamicArray(T::Record({{"t", T::Int()}, {"token", T::String()}, {"x", T::Int()}})),
       "Expected array of record with 2 members"},
      {T::DynamicArray(T::Record({{"t", T::String()}, {"token", T::String()}})),
       "Expected array of record with first member of type INTEGER"},
      {T::DynamicArray(T::Record({{"t", T::Int()}, {"token", T::Int()}})),
       "Expected array of record with second member of type STRING"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.detail);
    qbxtest::Var target(row.type);
    Byte data;
    data.set(std::string(38, '\0'));
    qbxtest::Outcome o = callOutcome(APNS_C_DecodeFeedback, {data.arg(), ref(target)});
    EXPECT_EQ(o.raised, "-15566");
    EXPECT_EQ(o.detail, row.detail);
  }
  qbxtest::Var ok(T::DynamicArray(T::Record({{"t", T::Int()}, {"token", T::String()}})));
  Byte never(0);
  EXPECT_EQ(callOutcome(APNS_C_DecodeFeedback, {never.arg(), ref(ok)}).raised, "-15535");
}

// ---- com.util: every call runs in a child process of its own.

// Reads one line written by a child.
std::string readLine(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// A child that calls the method once per path, writes "result status
// raised [detail]" per call on the pipe and, with hold, keeps running until
// the parent writes to its release pipe, then exits normally (exit hooks run).
struct Child {
  pid_t pid = -1;
  int out = -1;
  int release = -1;
  Child(const std::vector<std::string>& paths, bool hold, const std::string& fdListing = std::string()) {
    int o[2], r[2];
    if (pipe(o) != 0 || pipe(r) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(o[0]);
      close(r[1]);
      for (const std::string& p : paths) {
        qbxtest::Outcome c = callOutcome(Util_C_UniqueApplicationInstance, {p});
        std::string line = c.result + " " + std::to_string(c.status) + " [" + c.raised + "] " + c.detail + "\n";
        if (write(o[1], line.data(), line.size()) < 0) _exit(2);
      }
      // The descriptors of a program this process starts.
      if (!fdListing.empty()) std::system(("ls -l /proc/self/fd/ > '" + fdListing + "' 2>&1").c_str());
      if (write(o[1], "ready\n", 6) < 0) _exit(2);
      if (hold) {
        char c;
        if (read(r[0], &c, 1) < 0) _exit(2);
        std::exit(0);
      }
      _exit(0);
    }
    close(o[1]);
    close(r[0]);
    out = o[0];
    release = r[1];
  }
  std::string next() { return readLine(out); }
  void finish() {
    if (write(release, "x", 1) < 0) return;
    waitpid(pid, nullptr, 0);
  }
  ~Child() {
    close(out);
    close(release);
    if (pid > 0) waitpid(pid, nullptr, WNOHANG);
  }
};

class ComUtil : public ComApns {
 public:
  std::string dir;
  void SetUp() override {
    ComApns::SetUp();
    dir = qbxtest::tempDir();
  }
  void TearDown() override {
    nwxtest::run("rm -rf '" + dir + "'");
    ComApns::TearDown();
  }
};

TEST_F(ComUtil, OneInstanceAtATime) {
  std::string lock = dir + "/app.lock";
  std::string listing = dir + "/fds.txt";
  Child first({lock}, true, listing);
  EXPECT_EQ(first.next(), "1 0 [] ");
  ASSERT_EQ(first.next(), "ready");
  struct stat st;
  ASSERT_EQ(stat(lock.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A program the holder starts does not inherit the lock's descriptor.
  std::string fds = qbxtest::readFile(listing);
  EXPECT_NE(fds.find("/proc/"), std::string::npos) << fds;
  EXPECT_EQ(fds.find("app.lock"), std::string::npos) << fds;
  // A second process is refused without an exception.
  Child second({lock}, false);
  EXPECT_EQ(second.next(), "0 -15572 [] ");
  EXPECT_EQ(second.next(), "ready");
  first.finish();
  // The holder's exit removed the file.
  EXPECT_NE(access(lock.c_str(), F_OK), 0);
}

TEST_F(ComUtil, OneAttemptPerProcessAndOpenFailures) {
  std::string lock = dir + "/app.lock";
  std::string readOnly = dir + "/ro";
  mkdir(readOnly.c_str(), 0500);
  symlink((dir + "/target").c_str(), (dir + "/link").c_str());
  struct Row {
    std::vector<std::string> paths;
    std::vector<std::string> lines;
  };
  std::vector<Row> rows = {
      // A second call, with any path, after success or failure.
      {{lock, dir + "/other.lock"}, {"1 0 [] ", "0 -15566 [] Instance already locked."}},
      {{dir + "/missing/x.lock", lock},
       {"0 -15566 [] Could not create the file.", "0 -15566 [] Instance already locked."}},
      // The empty path is no attempt: the next call still tries (and locks
      // the file the earlier child left without running its exit hooks).
      {{"", lock}, {"0 -15567 [] ", "1 0 [] "}},
      // A symbolic link is not followed.
      {{dir + "/link"}, {"0 -15566 [] Internal file error, errno=40."}},
  };
  // No permission (root has it everywhere).
  if (geteuid() != 0) rows.push_back({{readOnly + "/x.lock"}, {"0 -15572 [] "}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.paths[0]);
    Child c(row.paths, false);
    for (const std::string& line : row.lines) EXPECT_EQ(c.next(), line);
    EXPECT_EQ(c.next(), "ready");
    waitpid(c.pid, nullptr, 0);
    c.pid = -1;
  }
  EXPECT_NE(access((dir + "/target").c_str(), F_OK), 0) << "nothing made through the link";
}

}  // namespace
