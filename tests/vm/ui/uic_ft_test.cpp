// File transfer over a socket pair: the runtime's end is a real connection,
// the front end's end a small peer that speaks the same framing (plain and
// compressed) from its own thread. Files are compared with cmp.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "GuiLayer.h"
#include "child_process.h"
#include "fileToURL.h"
#include "uic_ft.h"
#include "uitest.h"

namespace {

void put32(std::string& m, uint32_t v) {
  for (int i = 3; i >= 0; i--) m += static_cast<char>(v >> (8 * i));
}
uint32_t get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
std::string ftHead(int sub, uint32_t id) {
  std::string m(1, static_cast<char>(sub));
  put32(m, id);
  return m;
}
std::string withName(std::string m, const std::string& name) {
  put32(m, static_cast<uint32_t>(name.size() + 1));
  return m + name + '\0';
}
std::string status(uint32_t id, uint32_t code) {
  std::string m = ftHead(UI_FT_STATUS, id);
  put32(m, code);
  return m;
}
std::string getReq(uint32_t id, const std::string& name, const std::string& exts = "") {
  return withName(withName(ftHead(UI_FT_GET_REQ, id), name), exts);
}
std::string nameOf(const std::string& b, size_t at) {
  uint32_t n = get32(b, at);
  return b.substr(at + 4, n ? n - 1 : 0);
}

// The front end's side: raw frames on its socket, its own zlib streams.
struct Peer {
  int fd;
  ZlibStreams* z = nullptr;
  explicit Peer(int f, bool compressed) : fd(f) {
    if (compressed) z = zlib_create();
  }
  ~Peer() { zlib_free(z); }
  void send(int type, const std::string& body) {
    std::string wire;
    if (z)
      zlib_compress(z, body.data(), body.size(), wire);  // appends to wire
    else
      wire = body;
    std::string h;
    put32(h, static_cast<uint32_t>(wire.size()));
    put32(h, static_cast<uint32_t>(body.size()));
    h += static_cast<char>(type);
    std::string all = h + wire;
    ASSERT_EQ(write(fd, all.data(), all.size()), static_cast<ssize_t>(all.size()));
  }
  void ft(const std::string& body) { send(UIC_FILE_TRANSFER, body); }
  bool readAll(char* p, size_t n) {
    while (n) {
      ssize_t r = read(fd, p, n);
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  // The next FILE_TRANSFER body (other types are skipped); empty on close.
  std::string recv() {
    for (;;) {
      unsigned char h[9];
      if (!readAll(reinterpret_cast<char*>(h), 9)) return "";
      uint32_t wire = (uint32_t{h[0]} << 24) | (uint32_t{h[1]} << 16) | (uint32_t{h[2]} << 8) | h[3];
      uint32_t size = (uint32_t{h[4]} << 24) | (uint32_t{h[5]} << 16) | (uint32_t{h[6]} << 8) | h[7];
      std::string raw(wire, '\0'), body;
      if (wire && !readAll(raw.data(), wire)) return "";
      if (z && wire)
        zlib_uncompress(z, raw.data(), wire, size, body);
      else
        body = raw;
      if (h[8] == UIC_FILE_TRANSFER) return body;
    }
  }
};

std::string makeTempDir() {
  char tmpl[] = "/tmp/uftXXXXXX";
  return mkdtemp(tmpl);
}
void writeFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
std::set<std::string> listDir(const std::string& dir) {
  std::set<std::string> out;
  FILE* p = popen(("ls -A " + dir).c_str(), "r");
  char line[512];
  while (fgets(line, sizeof line, p)) out.insert(line);
  pclose(p);
  return out;
}

class Transfer : public uitest::UiTree, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    UiTree::SetUp();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ui_status = 0;
    ui_type = 1;
    dir = makeTempDir();
    c = uic_create(fds[0], GetParam());
    ASSERT_NE(c, nullptr);
    c->pingTimeout = 120;  // a bound for a busy machine: the front end's answers end every read
    uic_setFramed(c, true, GetParam());
    uic_FT_setConnectedMode(c, 1 | 2 | (GetParam() ? 4 : 0));
    peer = new Peer(fds[1], GetParam());
  }
  void TearDown() override {
    if (front.joinable()) front.join();
    uic_free(c);
    uic_ftConnection = nullptr;
    delete peer;
    close(fds[1]);
    ui_status = 0;
    ui_type = 0;
    fileToURL_exit();
    unsetenv("QBXIMAGEPATH");
    std::system(("rm -rf " + dir).c_str());
    UiTree::TearDown();
  }
  // The front end answers in its own thread.
  void frontEnd(std::function<void(Peer&)> script) {
    front = std::thread([this, script] { script(*peer); });
  }
  // A front end that stores a pushed file and answers with code.
  void storingFrontEnd(const std::string& into, uint32_t code, std::string* pushedName = nullptr,
                       uint32_t* pushedSize = nullptr) {
    frontEnd([=](Peer& p) {
      std::string req = p.recv();
      ASSERT_EQ(req[0], UI_FT_PUSH_REQ);
      uint32_t id = get32(req, 1);
      if (pushedSize) *pushedSize = get32(req, 5);
      if (pushedName) *pushedName = nameOf(req, 9);
      p.ft(withName(ftHead(UI_FT_ACKFT_REQ, id), "x"));
      std::string data;
      for (;;) {
        std::string m = p.recv();
        ASSERT_FALSE(m.empty());
        ASSERT_EQ(get32(m, 1), id);
        if (m[0] == UI_FT_EOF) break;
        ASSERT_EQ(m[0], UI_FT_BODY);
        ASSERT_LE(m.size() - 5, static_cast<size_t>(UI_FT_CHUNK));
        data += m.substr(5);
      }
      writeFile(into, data);
      p.ft(status(id, code));
    });
  }
  // A front end that sends data for a get and expects the runtime's STATUS OK.
  void sendingFrontEnd(const std::string& data, std::string* askedName = nullptr) {
    frontEnd([=](Peer& p) {
      std::string req = p.recv();
      ASSERT_EQ(req[0], UI_FT_GET_REQ);
      uint32_t id = get32(req, 1);
      if (askedName) *askedName = nameOf(req, 5);
      p.ft(withName(ftHead(UI_FT_ACKFT_REQ, id), "x"));
      for (size_t at = 0; at < data.size(); at += 20000) p.ft(ftHead(UI_FT_BODY, id) + data.substr(at, 20000));
      p.ft(ftHead(UI_FT_EOF, id));
      std::string st = p.recv();
      EXPECT_EQ(st, status(id, UI_FT_OK));
    });
  }
  int fds[2];
  Uic* c = nullptr;
  Peer* peer = nullptr;
  std::thread front;
  std::string dir;
};

std::string binaryData(size_t n) {
  std::mt19937 gen(42);
  std::string s(n, '\0');
  for (char& ch : s) ch = static_cast<char>(gen());
  return s;
}

TEST_P(Transfer, PutAndGetEmptyLargeAndBinaryFiles) {
  struct Case {
    const char* what;
    std::string data;
  } cases[] = {{"empty", ""}, {"100 KB", std::string(100 * 1024, 'a') + "end"}, {"binary", binaryData(70001)}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::string src = dir + "/src", pushed = dir + "/pushed", got = dir + "/got";
    writeFile(src, k.data);
    std::string name;
    uint32_t size = 99;
    storingFrontEnd(pushed, UI_FT_OK, &name, &size);
    EXPECT_EQ(qbxPutFile(src.c_str(), "remote/file.bin"), 0);
    front.join();
    EXPECT_EQ(name, "remote/file.bin");
    EXPECT_EQ(size, k.data.size());
    EXPECT_EQ(std::system(("cmp -s " + src + " " + pushed).c_str()), 0);

    std::string asked;
    sendingFrontEnd(k.data, &asked);
    EXPECT_EQ(qbxGetFile("remote/file.bin", got.c_str()), 0);
    front.join();
    EXPECT_EQ(asked, "remote/file.bin");
    EXPECT_EQ(std::system(("cmp -s " + src + " " + got).c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(got.c_str(), &st), 0);
    EXPECT_NE(st.st_mode & 0444, 0u);  // an ordinary file, not the temporary file's 0600 only
    EXPECT_FALSE(uic_FT_pending(c));
  }
}

TEST_P(Transfer, StatusOfTheFrontEndMapsToTheResult) {
  std::string src = dir + "/src";
  writeFile(src, "data");
  struct Case {
    uint32_t code;
    int result;
  } cases[] = {{UI_FT_OK, 0},           {UI_FT_INTR, -8064},     {UI_FT_SOCK, -8065},
               {UI_FT_ABORTED, 0},      {UI_FT_SOURCE, -8067},   {UI_FT_DEST, -8066},
               {UI_FT_INVSTATE, -8068}, {UI_FT_NOTAVAIL, -8069}, {9, -8068}};
  for (const Case& k : cases) {
    storingFrontEnd(dir + "/pushed", k.code);
    EXPECT_EQ(qbxPutFile(src.c_str(), "r"), k.result) << k.code;
    front.join();
  }
}

TEST_P(Transfer, FailedGetLeavesNoFileAndKeepsAnExistingTarget) {
  std::string target = dir + "/kept.txt";
  writeFile(target, "old contents");
  auto before = listDir(dir);
  // The front end refuses at once with DEST ...
  frontEnd([](Peer& p) {
    std::string req = p.recv();
    p.ft(status(get32(req, 1), UI_FT_DEST));
  });
  EXPECT_EQ(qbxGetFile("r", target.c_str()), -8066);
  front.join();
  // ... or fails after part of the data.
  frontEnd([](Peer& p) {
    uint32_t id = get32(p.recv(), 1);
    p.ft(withName(ftHead(UI_FT_ACKFT_REQ, id), "x"));
    p.ft(ftHead(UI_FT_BODY, id) + "partial");
    p.ft(status(id, UI_FT_SOURCE));
  });
  EXPECT_EQ(qbxGetFile("r", target.c_str()), -8067);
  front.join();
  EXPECT_EQ(readFile(target), "old contents");
  EXPECT_EQ(listDir(dir), before);
  frontEnd([](Peer& p) { p.ft(status(get32(p.recv(), 1), UI_FT_DEST)); });
  EXPECT_EQ(qbxGetFile("r", (dir + "/new.txt").c_str()), -8066);
  front.join();
  EXPECT_EQ(listDir(dir), before);
}

// A get into a symbolic link writes the file it names and keeps the link; a
// file the user may not write is refused (-8066) before the front end is
// asked, and keeps its text, though the folder would let it be replaced.
TEST_P(Transfer, GetWritesThroughALinkAndRefusesAFileTheUserMayNotWrite) {
  std::string target = dir + "/kept.txt", link = dir + "/link.txt";
  writeFile(target, "old contents");
  ASSERT_EQ(symlink("kept.txt", link.c_str()), 0);
  sendingFrontEnd("new contents");
  EXPECT_EQ(qbxGetFile("r", link.c_str()), 0);
  front.join();
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(readFile(target), "new contents");

  ASSERT_EQ(chmod(target.c_str(), 0444), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
  auto before = listDir(dir);
  qbxtest::inChildProcess([&] {
    if (geteuid() == 0) {
      ASSERT_EQ(setgid(65534), 0);
      ASSERT_EQ(setuid(65534), 0);
    }
    EXPECT_EQ(qbxGetFile("r", target.c_str()), -8066);
    EXPECT_EQ(qbxGetFile("r", link.c_str()), -8066);
  });
  EXPECT_EQ(readFile(target), "new contents");
  EXPECT_EQ(listDir(dir), before);
}

// A get into a dangling link makes the file the link names and keeps the
// link. A loop of links is refused (-8066), and so is a link an open would
// not follow: another user's link in a sticky folder every user may write.
TEST_P(Transfer, GetIntoADanglingLinkMakesItsFile) {
  std::string link = dir + "/dangling.txt";
  ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("sub/made.txt", link.c_str()), 0);
  sendingFrontEnd("new contents");
  EXPECT_EQ(qbxGetFile("r", link.c_str()), 0);
  front.join();
  struct stat st;
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(readFile(dir + "/sub/made.txt"), "new contents");

  ASSERT_EQ(symlink("loop.b", (dir + "/loop.a").c_str()), 0);
  ASSERT_EQ(symlink("loop.a", (dir + "/loop.b").c_str()), 0);
  EXPECT_EQ(qbxGetFile("r", (dir + "/loop.a").c_str()), -8066);

  if (geteuid() != 0) GTEST_SKIP() << "another user's link in a sticky folder needs root to be made";
  std::string tmp = dir + "/tmp", planted = tmp + "/planted.txt";
  ASSERT_EQ(mkdir(tmp.c_str(), 0777), 0);
  ASSERT_EQ(chmod(tmp.c_str(), 01777), 0);
  writeFile(dir + "/secret.txt", "root's text");
  ASSERT_EQ(symlink((dir + "/secret.txt").c_str(), planted.c_str()), 0);
  ASSERT_EQ(lchown(planted.c_str(), 65534, 65534), 0);
  EXPECT_EQ(qbxGetFile("r", planted.c_str()), -8066);
  EXPECT_EQ(readFile(dir + "/secret.txt"), "root's text");
  ASSERT_EQ(lstat(planted.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_P(Transfer, LocalFileErrorsAndWrongStates) {
  EXPECT_EQ(qbxPutFile((dir + "/absent").c_str(), "r"), -8067);
  EXPECT_EQ(qbxGetFile("r", (dir + "/no/such/dir/f").c_str()), -8066);
  EXPECT_EQ(qbxPutFile(dir.c_str(), "r"), -8067);  // a directory is no source
  // A BODY before the acknowledgement is answered with INVSTATE, which ends
  // the transfer; messages for unknown ids and unknown subtypes are ignored.
  std::string src = dir + "/src";
  writeFile(src, "x");
  frontEnd([](Peer& p) {
    uint32_t id = get32(p.recv(), 1);
    p.ft(ftHead(UI_FT_BODY, id + 100) + "stray");
    p.ft(ftHead(UI_FT_EOF, id + 100));
    p.ft(ftHead(9, id + 100));
    p.ft(ftHead(UI_FT_BODY, id) + "early");
    EXPECT_EQ(p.recv(), status(id, UI_FT_INVSTATE));
  });
  EXPECT_EQ(qbxPutFile(src.c_str(), "r"), -8068);
  front.join();
  frontEnd([](Peer& p) {
    uint32_t id = get32(p.recv(), 1);
    p.ft(ftHead(42, id));
    EXPECT_EQ(p.recv(), status(id, UI_FT_INVSTATE));
  });
  EXPECT_EQ(qbxPutFile(src.c_str(), "r"), -8068);
  front.join();
}

TEST_P(Transfer, WithoutNegotiatedTransferOrOnTheConsoleNothingMoves) {
  std::string src = dir + "/src";
  writeFile(src, "x");
  uic_FT_setConnectedMode(c, 1);
  EXPECT_EQ(qbxPutFile(src.c_str(), "r"), -8069);
  EXPECT_EQ(qbxGetFile("r", (dir + "/g").c_str()), -8069);
  uic_FT_setConnectedMode(c, 3);
  for (int type : {0, -1, 2}) {
    ui_type = type;
    EXPECT_EQ(qbxPutFile(src.c_str(), "r"), -8069) << type;
  }
}

// A served file: the front end's GET_REQ answered with ACKFT_REQ and the data,
// or STATUS SOURCE, read back by this helper.
struct Served {
  std::string ack;   // the name in ACKFT_REQ, or "" for STATUS SOURCE
  std::string data;
};

Served serve(Uic* c, Peer& p, uint32_t id, const std::string& name, const std::string& exts = "") {
  Served out;
  std::thread reader([&] {
    std::string m = p.recv();
    if (m[0] == UI_FT_STATUS) {
      EXPECT_EQ(m, status(id, UI_FT_SOURCE));
      return;
    }
    EXPECT_EQ(m[0], UI_FT_ACKFT_REQ);
    out.ack = nameOf(m, 5);
    if (out.ack == UI_FT_CACHED) return;
    for (;;) {
      m = p.recv();
      if (m[0] != UI_FT_BODY) break;
      out.data += m.substr(5);
    }
    EXPECT_EQ(m, ftHead(UI_FT_EOF, id));
    p.ft(status(id, UI_FT_OK));
  });
  p.ft(getReq(id, name, exts));
  uic_pumpMessages(c);
  while (uic_FT_pending(c)) uic_pumpMessages(c);
  reader.join();
  return out;
}

TEST_P(Transfer, ServedRequestsFollowTheSecureLookup) {
  std::string img = dir + "/img", outside = dir + "/outside";
  mkdir(img.c_str(), 0755);
  mkdir(outside.c_str(), 0755);
  mkdir((dir + "/webcomponents").c_str(), 0755);
  writeFile(img + "/pic.png", "picture");
  writeFile(outside + "/secret.txt", "secret");
  writeFile(outside + "/shown.png", "shown");
  writeFile(dir + "/x", "x");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(img.c_str()), 0);
  // The tree shows one absolute image: an image field's value.
  DomNode* grid = mydom_createChild(mydom_createChild(mydom_createChild(root, N_Window), N_Form), N_Grid);
  DomNode* ff = mydom_createChild(grid, N_FormField);
  mydom_setAttrS(ff, A_value, (outside + "/shown.png").c_str());
  mydom_createChild(ff, N_Image);
  struct Case {
    bool withPath;
    std::string name;
    std::string exts;
    std::string served;  // data, or "" when refused
  } cases[] = {
      {true, "pic.png", "", "picture"},
      {true, "pic", ".gif;.png", "picture"},
      {true, img + "/pic.png", "", "picture"},
      {true, outside + "/secret.txt", "", ""},
      {true, img + "/../outside/secret.txt", "", ""},
      {true, "../outside/secret.txt", "", ""},
      {true, outside + "/shown.png", "", "shown"},
      {true, "webcomponents/../x", "", ""},
      {true, "wkz://../x", "", ""},
      {true, "wkz://" + dir + "/x", "", ""},
      {false, "pic.png", "", "picture"},  // relative, from the current directory
      {false, outside + "/secret.txt", "", ""},
      {false, "../outside/secret.txt", "", ""},
      {false, "/etc/passwd", "", ""},
      {false, outside + "/shown.png", "", "shown"},
      {false, "webcomponents/../x", "", ""},
  };
  uint32_t id = 1000;
  for (const Case& k : cases) {
    if (k.withPath)
      setenv("QBXIMAGEPATH", img.c_str(), 1);
    else
      unsetenv("QBXIMAGEPATH");
    uic_FT_free(c);  // the image path is taken when the transfers start
    uic_FT_setConnectedMode(c, 3);
    Served s = serve(c, *peer, ++id, k.name, k.exts);
    EXPECT_EQ(s.data, k.served) << k.name << (k.withPath ? " with" : " without") << " QBXIMAGEPATH";
    EXPECT_EQ(s.ack.empty(), k.served.empty()) << k.name;
  }
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_P(Transfer, CachedCopyIsNotSentAgain) {
  writeFile(dir + "/pic.png", "0123456789");
  setenv("QBXIMAGEPATH", dir.c_str(), 1);
  uic_FT_free(c);
  uic_FT_setConnectedMode(c, 3);
  struct stat st;
  ASSERT_EQ(stat((dir + "/pic.png").c_str(), &st), 0);
  std::string t = std::to_string(st.st_mtime);
  Served fresh = serve(c, *peer, 7, "pic.png?s=10&t=" + t);
  EXPECT_EQ(fresh.ack, UI_FT_CACHED);
  EXPECT_EQ(fresh.data, "");
  Served stale = serve(c, *peer, 8, "pic.png?s=9&t=" + t);
  EXPECT_EQ(stale.ack, dir + "/pic.png?s=10&t=" + t);
  EXPECT_EQ(stale.data, "0123456789");
  Served plain = serve(c, *peer, 9, "pic.png");
  EXPECT_EQ(plain.ack, dir + "/pic.png");
  // A runtime-served URL maps back to its file.
  fileToURL_init(0, 0, 1);
  std::string url = fileToURL("pic");
  ASSERT_EQ(url.rfind("__VM__/", 0), 0u);
  Served viaUrl = serve(c, *peer, 10, url);
  EXPECT_EQ(viaUrl.ack, UI_FT_CACHED);
  Served viaPath = serve(c, *peer, 11, url.substr(0, url.find('?')));
  EXPECT_EQ(viaPath.data, "0123456789");
}

// A file the front end asks for goes out while the program reads its lines:
// chunks wait while input is waiting, and the transfer's STATUS ends a read
// with nothing once no transfer is left.
TEST_P(Transfer, ServedInTheBackgroundOfReading) {
  writeFile(dir + "/pic.png", std::string(70000, 'p'));
  setenv("QBXIMAGEPATH", dir.c_str(), 1);
  uic_FT_free(c);
  uic_FT_setConnectedMode(c, 3);
  std::string data;
  frontEnd([&](Peer& p) {
    std::string m = p.recv();
    EXPECT_EQ(m[0], UI_FT_ACKFT_REQ);
    while ((m = p.recv())[0] == UI_FT_BODY) data += m.substr(5);
    EXPECT_EQ(m, ftHead(UI_FT_EOF, 5));
    p.ft(status(5, UI_FT_OK));
    p.send(UIC_AUI, "event b\n");
  });
  peer->ft(getReq(5, "pic.png"));
  peer->send(UIC_AUI, "event a\n");
  char buf[256];
  EXPECT_EQ(uic_read(c, buf, sizeof buf), 8);
  EXPECT_STREQ(buf, "event a\n");
  EXPECT_TRUE(uic_FT_pending(c));
  EXPECT_EQ(uic_read(c, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_FALSE(uic_FT_pending(c));
  EXPECT_EQ(uic_read(c, buf, sizeof buf), 8);
  EXPECT_STREQ(buf, "event b\n");
  front.join();
  EXPECT_EQ(data, std::string(70000, 'p'));
}

INSTANTIATE_TEST_SUITE_P(Zlib, Transfer, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "compressed" : "plain"; });

}  // namespace
