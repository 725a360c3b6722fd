// Buffered reader and writer: line ends, byte-order mark, invalid sequences,
// byte reads, writers on files, pipes, strings and the standard streams.
#include "myIo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "ioTestSupport.h"
#include "myStringBuffer.h"
#include "support.h"

namespace {

// Every line of a file (read until -1), each with the reader's LF flag.
std::vector<std::string> readLines(const std::string& content) {
  qbxtest::startText();
  std::string path = qbxtest::tempDir() + "/f";
  qbxtest::writeFile(path, content);
  BufferedReader* r = br_fopen(path.c_str());
  EXPECT_NE(r, nullptr);
  // A function that returns a value cannot use ASSERT, so a failed open is reported above and
  // yields no lines.
  if (!r) return {};
  StringBuffer* line = StringBuffer_create();
  std::vector<std::string> out;
  int rc;
  while ((rc = br_readln(r, line)) == 0) out.emplace_back(line->str, line->len);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(br_readln(r, line), -1);  // the end stays the end
  StringBuffer_free(line);
  BufferedReader_free(r);
  return out;
}

using Lines = std::vector<std::string>;

TEST(MyIo, LineEndsByteOrderMarkAndInvalidBytes) {
  // A byte-order mark is dropped at the start of the file alone; the one before y stays. A file of
  // just the mark still has one empty line, while an empty file has none. The byte FF is replaced
  // by "?". The literal is split after \xFF because the hex escape would otherwise take in the B.
  struct Case {
    std::string content;
    Lines lines;
  } cases[] = {
      {"a\r\nb", {"a", "b"}},
      {"a\rb", {"a\rb"}},
      {"a\r\r\nb\r", {"a\r", "b\r"}},  // one CR goes with the LF; an unterminated line keeps its CR
      {"", {}},
      {"\n", {""}},
      {"\n\n", {"", ""}},
      {"\xEF\xBB\xBFx\n\xEF\xBB\xBFy\n", {"x", "\xEF\xBB\xBFy"}},
      {"\xEF\xBB\xBF", {""}},
      {"A\xFF" "B\n\xC3\xA9\n", {"A?B", "\xC3\xA9"}},
  };
  for (const Case& c : cases) EXPECT_EQ(readLines(c.content), c.lines) << testing::PrintToString(c.content);
}

TEST(MyIo, LongLinesAreAssembledAcrossBuffers) {
  std::string big(10000, 'x');
  // Index 4095 is the last byte of the first 4096. The odd letter there reveals a byte lost,
  // doubled or moved at that boundary.
  big[4095] = 'y';
  EXPECT_EQ(readLines(big + "\r\nz\n" + big), (Lines{big, "z", big}));
}

TEST(MyIo, OctetsAreReturnedAsRead) {
  qbxtest::startText();
  std::string path = qbxtest::tempDir() + "/bin";
  // The length is given because the data contains a NUL, at which the plain constructor would
  // stop.
  std::string data("\xEF\xBB\xBF\xFF\x00\xC3(", 7);
  qbxtest::writeFile(path, data + "rest\nmore");
  BufferedReader* r = br_fopen(path.c_str());
  ASSERT_NE(r, nullptr);
  StringBuffer* b = StringBuffer_create();
  // Byte reads change nothing: the mark, the invalid FF and the NUL all arrive as stored.
  ASSERT_EQ(br_readOctets(r, b, 7), 0);
  EXPECT_EQ(std::string(b->str, b->len), data);
  ASSERT_EQ(br_readln(r, b), 0);
  EXPECT_STREQ(b->str, "rest");  // no byte-order mark is looked for after a byte read
  // Ten bytes are asked for but four are left, so the call reports the end.
  EXPECT_EQ(br_readOctets(r, b, 10), -1);
  EXPECT_EQ(std::string(b->str, b->len), "more");  // what was read stays
  StringBuffer_free(b);
  BufferedReader_free(r);
}

TEST(MyIo, OpenFailuresStoreTheirDetail) {
  qbxtest::DetailRecorder rec;
  std::string dir = qbxtest::tempDir();
  // Cleared first, so that EISDIR can only come from the open below.
  errno = 0;
  EXPECT_EQ(br_fopen(dir.c_str()), nullptr);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(rec.last(), dir + ": Is a directory");
  EXPECT_EQ(br_fopen((dir + "/none").c_str()), nullptr);
  EXPECT_EQ(rec.last(), dir + "/none: No such file or directory");
  EXPECT_EQ(bw_fopen((dir + "/no/such").c_str(), "w"), nullptr);
  EXPECT_EQ(rec.last(), dir + "/no/such: No such file or directory");
}

TEST(MyIo, FileWritersTruncateOrAppend) {
  std::string path = qbxtest::tempDir() + "/out";
  qbxtest::writeFile(path, "old content\n");
  BufferedWriter* w = bw_fopen(path.c_str(), "w");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(bw_writeS(w, "n="), 0);
  EXPECT_EQ(bw_writeI(w, -42), 0);
  EXPECT_EQ(bw_writeln(w), 0);
  EXPECT_EQ(qbxtest::readFile(path), "");  // nothing written before a flush
  // Freeing a writer also flushes what it still holds, so the line reaches the file before it is
  // opened again for appending.
  BufferedWriter_free(w);
  w = bw_fopen(path.c_str(), "a");
  std::string big(5000, 'b');
  bw_writeSN(w, big.data(), static_cast<int>(big.size()));
  EXPECT_EQ(qbxtest::readFile(path).size(), 5u + 4096u);  // a full buffer goes out at once
  BufferedWriter_free(w);
  EXPECT_EQ(qbxtest::readFile(path), "n=-42\n" + big);
}

TEST(MyIo, FailedFlushLosesPendingDataAndKeepsErrno) {
  qbxtest::DetailRecorder rec;
  // On Linux, writes to /dev/full fail with ENOSPC, while opening it succeeds.
  BufferedWriter* w = bw_fopen("/dev/full", "w");
  ASSERT_NE(w, nullptr);
  bw_writeS(w, "data");
  EXPECT_EQ(bw_flush(w), -1);
  EXPECT_EQ(bw_getStatus(w), ENOSPC);
  EXPECT_EQ(rec.last(), "No space left on device");
  // The unwritten bytes are dropped with the failure, so the free below has nothing left to send.
  EXPECT_EQ(w->count, 0);
  BufferedWriter_free(w);
}

TEST(MyIo, AutoFlushWritesLineByLine) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Without this the read of a still empty pipe would block the test instead of returning -1.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  BufferedWriter* w = bw_fdopen(fds[1]);
  char buf[64];
  bw_writeS(w, "one");
  bw_writeln(w);
  EXPECT_EQ(read(fds[0], buf, sizeof buf), -1);  // buffered
  bw_setAutoFlush(w);
  bw_writeS(w, "two");
  bw_writeln(w);
  // The line buffered earlier goes out together with the new one: 4 + 4 = 8 bytes, in their
  // original order.
  EXPECT_EQ(read(fds[0], buf, sizeof buf), 8);
  EXPECT_EQ(std::string(buf, 8), "one\ntwo\n");
  BufferedWriter_free(w);  // closes a descriptor above 2
  // F_GETFD fails on a closed descriptor, which proves that the free closed it.
  EXPECT_EQ(fcntl(fds[1], F_GETFD), -1);
  close(fds[0]);

  BufferedWriter* out = bw_stdout();
  EXPECT_EQ(out->fd, 1);
  EXPECT_TRUE(out->flags & BW_FLAG_AUTOFLUSH);
  BufferedWriter* err = bw_stderr();
  EXPECT_EQ(err->fd, 2);
  EXPECT_FALSE(err->flags & BW_FLAG_AUTOFLUSH);
  // Freeing these wrappers must leave descriptors 0 to 2 open, or the rest of the test program
  // would lose its input and output.
  BufferedWriter_free(out);
  BufferedWriter_free(err);
  BufferedReader_free(br_stdin());
  for (int fd : {0, 1, 2}) EXPECT_NE(fcntl(fd, F_GETFD), -1) << "standard descriptor " << fd << " stays open";
}

TEST(MyIo, StringWriterAppendsToItsBuffer) {
  StringBuffer* b = StringBuffer_create();
  // Freeing the writer gives up one reference, so the test takes an extra one first. The count
  // goes from 2 to 1, and b stays valid for the last check and its own release.
  myobj_retain(b);
  mystrb_appendS(b, ">");
  BufferedWriter* w = bw_stringWriter(b);
  EXPECT_EQ(b->hdr.refCount, 2);
  bw_writeS(w, "a");
  bw_writeI(w, 5);
  bw_writeln(w);
  EXPECT_EQ(bw_isatty(w), 0);
  EXPECT_STREQ(b->str, ">a5\n");
  BufferedWriter_free(w);
  EXPECT_EQ(b->hdr.refCount, 1);
  myobj_release(b);
}

TEST(MyIo, PipesBothWays) {
  qbxtest::startText();
  std::string path = qbxtest::tempDir() + "/piped";
  BufferedWriter* w = bw_popen(("cat > " + path).c_str(), nullptr);
  ASSERT_NE(w, nullptr);
  bw_writeS(w, "through\r\nthe pipe\n");
  // The wait matters because the next command reads the file that this one writes.
  BufferedWriter_free(w);  // waits for the command
  BufferedReader* r = br_popen(("cat " + path).c_str());
  ASSERT_NE(r, nullptr);
  StringBuffer* b = StringBuffer_create();
  ASSERT_EQ(br_readln(r, b), 0);
  // The CR written before the LF is removed by the reader, on a pipe just as on a file.
  EXPECT_STREQ(b->str, "through");
  ASSERT_EQ(br_readln(r, b), 0);
  EXPECT_STREQ(b->str, "the pipe");
  EXPECT_EQ(br_readln(r, b), -1);
  StringBuffer_free(b);
  BufferedReader_free(r);
}

}  // namespace
