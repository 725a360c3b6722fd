// Channels: unload-style fields and escapes, CSV/TSV against Python's csv
// module, pipes in both directions, client and server sockets on 127.0.0.1,
// byte reads, and the open errors.
#include "myChannel.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ioTestSupport.h"
#include "myAssign.h"
#include "myDecimal.h"
#include "mySocket.h"
#include "high_descriptors.h"
#include "support.h"

namespace {

using Record = std::vector<std::string>;
const char* const kNull = "<NULL>";

// A channel that is freed at the end of the test.
struct Chan {
  MyChannel* c;
  Chan() : c(MyChannel_create()) {
    qbxtest::startText();
    myobj_retain(c);
  }
  ~Chan() { myobj_release(c); }
  operator MyChannel*() const { return c; }
};

// Reads every record: each field into a STRING variable (NULL shown as kNull).
std::vector<Record> readRecords(MyChannel* c, int fieldsPerRecord = -1) {
  std::vector<Record> out;
  while (mychnl_readLn(c) == 0) {
    Record r;
    for (int i = 0; fieldsPerRecord < 0 ? mychnl_hasMoreTokens(c) : i < fieldsPerRecord; i++) {
      MyString* s = nullptr;
      Field f = {&s, &FT_String};
      EXPECT_EQ(mychnl_readField(c, &f), 0);
      r.push_back(s ? std::string(s->chars, s->len) : kNull);
      field_auto_free(&f);
    }
    out.push_back(r);
  }
  return out;
}

std::string fileWithContent(const std::string& content) {
  std::string path = qbxtest::tempDir() + "/data";
  qbxtest::writeFile(path, content);
  return path;
}

std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(p), 0) << command;
  return out;
}

std::vector<Record> parseDump(const std::string& dump) {
  std::vector<Record> rows;
  size_t start = 0, end;
  while ((end = dump.find('\x1e', start)) != std::string::npos) {
    std::string row = dump.substr(start, end - start);
    Record r;
    size_t s = 0, e;
    while ((e = row.find('\x1f', s)) != std::string::npos) {
      r.push_back(row.substr(s, e - s));
      s = e + 1;
    }
    r.push_back(row.substr(s));
    rows.push_back(r);
    start = end + 1;
  }
  return rows;
}

const std::string kCsvRef = std::string(QBX_TEST_SOURCE_DIR) + "/ref/csv_ref.py";

TEST(MyChannel, UnloadFieldsAndEscapesAreRead) {
  struct Case {
    const char* delimiter;
    std::string text;
    std::vector<Record> records;
  } cases[] = {
      {"|", "a|b|c|\n", {{"a", "b", "c"}}},
      {"|", "a\\|b|\n", {{"a|b"}}},
      {"|", "x\\\\y|\\\n|z|\n", {{"x\\y", "\n", "z"}}},  // escaped backslash; escaped line feed (continuation)
      {"|", "a\\\nb|c|\n", {{"a\nb", "c"}}},             // a line ending with a backslash continues
      {";", "1;;3;\n", {{"1", kNull, "3"}}},  // an empty field assigns NULL
      {nullptr, "whole|line\n", {{"whole|line"}}},
  };
  for (const Case& k : cases) {
    Chan c;
    if (k.delimiter)
      ASSERT_EQ(mychnl_setDelimiter(c, k.delimiter), 0);
    else
      mychnl_noDelimiter(c);
    ASSERT_EQ(mychnl_openFile(c, fileWithContent(k.text).c_str(), "r", 0), 0);
    EXPECT_EQ(readRecords(c, k.delimiter ? -1 : 1), k.records) << testing::PrintToString(k.text);
    EXPECT_EQ(mychnl_isEof(c), 1);
  }
  // A read past the last field gives NULL; a second read of a whole line gives an empty text.
  Chan c;
  mychnl_setDelimiter(c, "|");
  ASSERT_EQ(mychnl_openFile(c, fileWithContent("a|b|c|\n").c_str(), "r", 0), 0);
  EXPECT_EQ(readRecords(c, 4), (std::vector<Record>{{"a", "b", "c", kNull}}));
}

// Writes one record of the values 1, NULL, "", "x|y", CHAR "ab  ", 2.5 (DECIMAL) and returns the text.
std::string writeSample(const char* delimiter) {
  Chan c;
  mychnl_setDelimiter(c, delimiter);
  StringBuffer* out = StringBuffer_create();
  myobj_retain(out);
  EXPECT_EQ(mychnl_openString(c, out, "w"), 0);
  int one = 1;
  MyString* strs[3] = {nullptr, nullptr, nullptr};
  s_ass(&strs[1], mystr_create(""));
  s_ass(&strs[2], mystr_create("x|y,\"q\""));
  char chr[5] = "ab  ";
  FieldType charType = {T_Char, 5, 4, nullptr, nullptr, nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  dec_t d;
  Field num = {&d, &FT_dec_t};
  field_assign_str(&num, "2.5");
  Field fields[] = {{&one, &FT_int}, {&strs[0], &FT_String}, {&strs[1], &FT_String},
                    {&strs[2], &FT_String}, {chr, &charType}, num};
  for (Field& f : fields) EXPECT_EQ(mychnl_writeField(c, &f), 0);
  EXPECT_EQ(mychnl_writeLn(c), 0);
  mychnl_close(c);
  std::string text(out->str, out->len);
  for (MyString*& s : strs) s_free(&s);
  myobj_release(out);
  return text;
}

TEST(MyChannel, FieldsAreWrittenWithEscapesOrQuotes) {
  // NULL is an empty field; an empty text is one blank, so it reads back as a value.
  EXPECT_EQ(writeSample("|"), "1|| |x\\|y,\"q\"|ab|2.5|\n");
  EXPECT_EQ(writeSample("CSV"), "1,, ,\"x|y,\"\"q\"\"\",ab,2.5\n");
}

TEST(MyChannel, CsvReadMatchesPythonCsv) {
  for (const char* d : {",", "tab"}) {
    std::string path = qbxtest::tempDir() + "/gen.csv";
    std::string want = run("python3 " + kCsvRef + " gen 7 " + d + " " + path);
    Chan c;
    ASSERT_EQ(mychnl_setDelimiter(c, std::string(d) == "," ? "CSV" : "tsv"), 0);
    ASSERT_EQ(mychnl_openFile(c, path.c_str(), "r", 0), 0);
    std::vector<Record> got;
    while (mychnl_readLn(c) == 0) {
      Record r;
      do {
        MyString* s = nullptr;
        Field f = {&s, &FT_String};
        EXPECT_EQ(mychnl_readField(c, &f), 0);
        r.push_back(s ? std::string(s->chars, s->len) : "");
        field_auto_free(&f);
      } while (c.c->cursor);  // a CSV record ends when the cursor does
      got.push_back(r);
    }
    EXPECT_EQ(got, parseDump(want)) << d;
  }
}

TEST(MyChannel, CsvWriteIsReadBackByPythonCsv) {
  std::vector<Record> records = {{"plain", "with,comma", "with \"quote\""},
                                 {"two\nlines", "tab\there", "é"},
                                 {"x"}};
  for (const char* d : {"CSV", "TSV"}) {
    std::string path = qbxtest::tempDir() + "/out.csv";
    Chan c;
    mychnl_setDelimiter(c, d);
    ASSERT_EQ(mychnl_openFile(c, path.c_str(), "w", 0), 0);
    for (const Record& r : records) {
      for (const std::string& v : r) {
        MyString* s = nullptr;
        s_ass(&s, mystr_create(v.c_str()));
        Field f = {&s, &FT_String};
        mychnl_writeField(c, &f);
        s_free(&s);
      }
      mychnl_writeLn(c);
    }
    mychnl_close(c);
    std::string dump = run("python3 " + kCsvRef + " read " + (d[0] == 'C' ? "," : "tab") + " " + path);
    EXPECT_EQ(parseDump(dump), records) << d;
  }
}

TEST(MyChannel, PipesReadWriteAndBoth) {
  Chan r;
  mychnl_setDelimiter(r, "|");
  ASSERT_EQ(mychnl_openPipe(r, "printf 'a|b|\\nc|d|\\n'", "r"), 0);
  EXPECT_EQ(readRecords(r), (std::vector<Record>{{"a", "b"}, {"c", "d"}}));

  std::string path = qbxtest::tempDir() + "/piped";
  Chan w;
  ASSERT_EQ(mychnl_openPipe(w, ("cat > " + path).c_str(), "w"), 0);
  EXPECT_EQ(mychnl_isEof(w), 1);
  EXPECT_EQ(mychnl_writeLine(w, mystr_create("to the child")), 0);
  mychnl_close(w);
  EXPECT_EQ(qbxtest::readFile(path), "to the child\n");

  Chan u;
  ASSERT_EQ(mychnl_openPipe(u, "cat", "u"), 0);
  EXPECT_GT(u.c->pid, 0);
  for (const char* line : {"ping", "second"}) {
    EXPECT_EQ(mychnl_writeLine(u, mystr_create(line)), 0);
    MyString* back = mychnl_readLine(u);  // flushes the writer first
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->chars, line);
  }
  mychnl_close(u);
  EXPECT_EQ(u.c->pid, 0);

  EXPECT_EQ(mychnl_openPipe(u, "cat", "x"), MYCHNL_E_PIPEMODE);
}

// dataAvailable asks without waiting whether a read would find data; a
// channel whose descriptor is numbered past FD_SETSIZE (a process with many
// files open) is asked like any other.
TEST(MyChannel, DataAvailableOnADescriptorPastTheSelectLimit) {
  qbxtest::HighDescriptors high;
  if (!high.ready()) GTEST_SKIP() << "the descriptor limit does not reach past FD_SETSIZE";
  Chan u;
  ASSERT_EQ(mychnl_openPipe(u, "cat", "u"), 0);
  EXPECT_GE(u.c->reader->fd, FD_SETSIZE);
  EXPECT_EQ(mychnl_dataAvailable(u), 0);
  EXPECT_EQ(mychnl_writeLine(u, mystr_create("back")), 0);
  EXPECT_EQ(mychnl_flush(u), 0);
  EXPECT_TRUE(qbxtest::waitUntil([&] { return mychnl_dataAvailable(u) == 1; }));
  MyString* back = mychnl_readLine(u);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->chars, "back");
  mychnl_close(u);
}

int boundPort(int fd) {
  sockaddr_in a{};
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

std::string readAll(int fd) {
  std::string s;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}

TEST(MyChannel, ClientSocketTalksToListener) {
  // The closed port stays closed: no other process on the machine sees this network.
  qbxtest::PrivateNetwork net;
  int server = -1;
  ASSERT_EQ(mysocket_listen(&server, "127.0.0.1", 0), 0);
  int port = boundPort(server);
  std::string heard;
  std::thread peer([&] {
    int fd = accept(server, nullptr, nullptr);
    char buf[5];
    ASSERT_EQ(read(fd, buf, 5), 5);
    heard.assign(buf, 5);
    ASSERT_EQ(write(fd, "pong|1|\n", 8), 8);
    close(fd);
  });
  Chan c;
  mychnl_setDelimiter(c, "|");
  ASSERT_EQ(mychnl_openClientSocket(c, "127.0.0.1", port, "u", 5), 0);
  EXPECT_EQ(mychnl_writeLine(c, mystr_create("ping")), 0);
  EXPECT_EQ(mychnl_flush(c), 0);
  EXPECT_EQ(readRecords(c), (std::vector<Record>{{"pong", "1"}}));
  peer.join();
  EXPECT_EQ(heard, "ping\n");
  mychnl_close(c);
  mysocket_close(server);
  EXPECT_EQ(mychnl_openClientSocket(c, "127.0.0.1", port, "rw", 5), MYCHNL_E_SOCKMODE);
  EXPECT_EQ(mychnl_openClientSocket(c, "127.0.0.1", port, "r", 5), MYCHNL_E_CONNECT);
}

TEST(MyChannel, ServerSocketServesOneClientAtATime) {
  // The probed port stays free until it is listened on: no other process on
  // the machine sees this network.
  qbxtest::PrivateNetwork net;
  int probe = -1;
  ASSERT_EQ(mysocket_listen(&probe, "127.0.0.1", 0), 0);
  int port = boundPort(probe);
  mysocket_close(probe);
  Chan s;
  ASSERT_EQ(mychnl_openServerSocket(s, "127.0.0.1", port, "u"), 0);
  EXPECT_EQ(mychnl_readLn(s), MYCHNL_E_NOREAD);  // only readLine accepts
  std::vector<std::string> replies;
  std::thread clients([&] {
    for (const char* hello : {"first\n", "second\n"}) {
      int fd = -1;
      ASSERT_EQ(mysocket_connect(&fd, "127.0.0.1", port, 5), 0);
      ASSERT_GT(write(fd, hello, strlen(hello)), 0);
      replies.push_back(readAll(fd));  // ends when the server drops the client
      close(fd);
    }
  });
  for (const char* want : {"first", "second"}) {
    MyString* line = mychnl_readLine(s);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line->chars, want);
    EXPECT_EQ(mychnl_writeLine(s, mystr_create((std::string("re:") + want).c_str())), 0);
    EXPECT_EQ(mychnl_writeLine(s, mystr_create("\x1a")), 0);  // control-Z: drop this client
    EXPECT_EQ(s.c->acceptPending, 1);
  }
  clients.join();
  EXPECT_EQ(replies, (std::vector<std::string>{"re:first\n", "re:second\n"}));
  EXPECT_EQ(mychnl_openServerSocket(s, "127.0.0.1", port, "r"), MYCHNL_E_SOCKMODE);
}

// A read that fails ends the input of that client only: after a client
// that reset its connection, the next client of the server is read.
TEST(MyChannel, AServerReadsTheNextClientAfterAResetOne) {
  qbxtest::PrivateNetwork net;
  int probe = -1;
  ASSERT_EQ(mysocket_listen(&probe, "127.0.0.1", 0), 0);
  int port = boundPort(probe);
  mysocket_close(probe);
  Chan s;
  ASSERT_EQ(mychnl_openServerSocket(s, "127.0.0.1", port, "u"), 0);
  std::thread clients([&] {
    int fd = -1;
    ASSERT_EQ(mysocket_connect(&fd, "127.0.0.1", port, 5), 0);
    ASSERT_EQ(write(fd, "first\n", 6), 6);
    char go[3];
    ASSERT_EQ(read(fd, go, 3), 3);  // the server has read "first"
    struct linger reset = {1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);  // a reset, not an end of input
    ASSERT_EQ(mysocket_connect(&fd, "127.0.0.1", port, 5), 0);
    ASSERT_EQ(write(fd, "second\n", 7), 7);
    readAll(fd);
    close(fd);
  });
  MyString* line = mychnl_readLine(s);
  ASSERT_NE(line, nullptr);
  EXPECT_STREQ(line->chars, "first");
  EXPECT_EQ(mychnl_writeLine(s, mystr_create("go")), 0);
  EXPECT_EQ(mychnl_flush(s), 0);
  EXPECT_EQ(mychnl_readLine(s), nullptr);
  EXPECT_EQ(mychnl_readError(s), MYCHNL_E_CONNECT);
  EXPECT_EQ(mychnl_isEof(s), 1);
  EXPECT_EQ(mychnl_readLine(s), nullptr);  // nothing more from that client
  EXPECT_EQ(mychnl_readError(s), 0);
  mychnl_writeLine(s, mystr_create("\x1a"));  // drop it: its write may fail
  line = mychnl_readLine(s);
  ASSERT_NE(line, nullptr);
  EXPECT_STREQ(line->chars, "second");
  EXPECT_EQ(mychnl_writeLine(s, mystr_create("\x1a")), 0);
  clients.join();
}

TEST(MyChannel, ByteReadsReturnTheBytesUnchanged) {
  std::string bytes;
  for (int i = 1; i < 256; i++) bytes.push_back(static_cast<char>(i));
  bytes += "\r\n\xEF\xBB\xBF\xFF\r";
  Chan c;
  ASSERT_EQ(mychnl_openFile(c, fileWithContent(bytes).c_str(), "r", 0), 0);
  MyString* got = mychnl_readOctets(c, static_cast<int>(bytes.size()));
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::string(got->chars, got->len), bytes);
  EXPECT_EQ(mychnl_isEof(c), 0);
  EXPECT_EQ(mychnl_readOctets(c, 1), nullptr);
  EXPECT_EQ(mychnl_isEof(c), 1);
}

TEST(MyChannel, OpenAndModeErrors) {
  Chan c;
  EXPECT_EQ(mychnl_setDelimiter(c, "7"), MYCHNL_E_DELIMITER);
  EXPECT_EQ(mychnl_openFile(c, fileWithContent("x\n").c_str(), "r", 0), MYCHNL_E_DELIMITER);
  for (const char* bad : {"\\", "a", "F"}) EXPECT_EQ(mychnl_setDelimiter(c, bad), MYCHNL_E_DELIMITER) << bad;
  EXPECT_EQ(mychnl_setDelimiter(c, nullptr), 0);

  qbxtest::DetailRecorder rec;
  EXPECT_EQ(mychnl_openFile(c, "", "r", 0), MYCHNL_E_OPEN);
  EXPECT_EQ(mychnl_openFile(c, "/no/such/dir/f", "r", 0), MYCHNL_E_OPEN);
  EXPECT_NE(rec.last().find("/no/such/dir/f"), std::string::npos);
  EXPECT_EQ(mychnl_openFile(c, "/tmp/x", "rw", 0), MYCHNL_E_MODE);

  // A write-only channel is at its end for reading.
  std::string dir = qbxtest::tempDir();
  ASSERT_EQ(mychnl_openFile(c, (dir + "/w").c_str(), "w", 0), 0);
  EXPECT_EQ(mychnl_isEof(c), 1);
  EXPECT_EQ(mychnl_readLn(c), MYCHNL_E_NOREAD);
  EXPECT_EQ(mychnl_readLine(c), nullptr);
  mychnl_close(c);
  EXPECT_EQ(mychnl_writeS(c, "x"), MYCHNL_E_NOWRITE);
  EXPECT_EQ(mychnl_close(c), 0);  // closing a closed channel does nothing

  // File names never reach a shell: this one is created as it is spelt.
  std::string odd = dir + "/$(echo x);y 'z' *";
  ASSERT_EQ(mychnl_openFile(c, odd.c_str(), "w", 0), 0);
  mychnl_close(c);
  EXPECT_EQ(access(odd.c_str(), F_OK), 0);

  StringBuffer* b = StringBuffer_create();
  myobj_retain(b);
  EXPECT_EQ(mychnl_openString(c, b, "r"), MYCHNL_E_MODE);
  myobj_release(b);
}

TEST(MyChannel, AppendModeAndStandardStreams) {
  std::string path = qbxtest::tempDir() + "/a";
  qbxtest::writeFile(path, "one\n");
  Chan c;
  ASSERT_EQ(mychnl_openFile(c, path.c_str(), "a", 0), 0);
  mychnl_writeLine(c, mystr_create("two"));
  mychnl_close(c);
  EXPECT_EQ(qbxtest::readFile(path), "one\ntwo\n");
  // Standard output is shared, not closed, by a channel.
  ASSERT_EQ(mychnl_openFile(c, nullptr, "w", 1), 0);
  EXPECT_EQ(c.c->writer->fd, 1);
  mychnl_close(c);
  EXPECT_NE(fcntl(1, F_GETFD), -1);
}

}  // namespace
