// Blob handles: read and write sequences over memory and file locators, the
// stream callbacks, a pass of writes replacing a longer file, and a file size
// limit (standing for a full disk) reported as an error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "BlobInterface.h"
#include "support.h"

using webservice::BlobInterface;

namespace {

unsigned char* B(const char* s) { return reinterpret_cast<unsigned char*>(const_cast<char*>(s)); }

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string memText(MyLocator* l) {
  char* data = nullptr;
  int size = 0;
  myloc_getBuffer(l, &data, &size);
  return data ? std::string(data, static_cast<size_t>(size)) : "<none>";
}

// Reads with a buffer of n bytes until the end; the counts and the content.
std::string drain(BlobInterface& b, unsigned n, std::string* counts) {
  std::string out;
  unsigned char buf[64];
  for (int guard = 0; guard < 100; guard++) {
    int r = b.read(buf, n);
    *counts += std::to_string(r) + " ";
    if (r <= 0) break;
    out.append(reinterpret_cast<char*>(buf), static_cast<size_t>(r));
  }
  return out;
}

struct Locator {
  MyLocator* l = nullptr;
  ~Locator() { myloc_unref(&l); }
};

TEST(BlobHandles, MemoryWritesReplaceThenAppend) {
  Locator m;
  ASSERT_EQ(myloc_locateInMemory(&m.l, 1), 0);
  ASSERT_GE(myloc_putData(m.l, 0, "old content", 11), 0);
  {
    BlobInterface b(m.l, false);
    EXPECT_EQ(m.l->hdr.refCount, 2);
    EXPECT_EQ(b.write(B("abc"), 3), 3);
    EXPECT_EQ(b.write(B("defg"), 4), 4);
  }
  EXPECT_EQ(m.l->hdr.refCount, 1);
  EXPECT_EQ(memText(m.l), "abcdefg");
  BlobInterface empty(m.l, true);
  EXPECT_EQ(empty.write(B(""), 0), 0);
  EXPECT_EQ(myloc_isNull(m.l), 0);
  EXPECT_EQ(myloc_length(m.l), 0);
}

TEST(BlobHandles, MemoryReadsInChunksAndRestartAfterClose) {
  Locator m;
  myloc_locateInMemory(&m.l, 1);
  myloc_putData(m.l, 0, "0123456789", 10);
  auto* b = new BlobInterface(m.l, false);
  std::string counts;
  EXPECT_EQ(drain(*b, 4, &counts), "0123456789");
  EXPECT_EQ(counts, "4 4 2 0 ");
  BlobInterface::QbxByteStreamClosedCallback(b);
  unsigned char buf[4];
  EXPECT_EQ(BlobInterface::QbxByteStreamReaderCallback(b, buf, 4), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "0123");
  BlobInterface::QbxByteStreamReleasedCallback(b);  // deletes it (ASan checks)
  BlobInterface::QbxByteStreamReleasedCallback(nullptr);
  EXPECT_EQ(m.l->hdr.refCount, 1);
}

TEST(BlobHandles, NotLocatedOrNullValueFails) {
  Locator none;
  myloc_create(&none.l, 0);
  BlobInterface b(none.l, false);
  unsigned char buf[4];
  EXPECT_EQ(b.read(buf, 4), -1);
  EXPECT_EQ(b.write(B("x"), 1), -1);
  BlobInterface nothing(nullptr, false);
  EXPECT_EQ(nothing.read(buf, 4), -1);
  EXPECT_EQ(nothing.write(B("x"), 1), -1);
  Locator m;
  myloc_locateInMemory(&m.l, 1);  // located, value NULL
  BlobInterface n(m.l, false);
  EXPECT_EQ(n.read(buf, 4), -1);
}

TEST(BlobHandles, FileWritesReplaceTheContentAndReadBack) {
  std::string path = qbxtest::tempDir() + "/blob";
  {
    std::ofstream(path) << "XXXXXXXXXXXXXXXXtail";
  }
  Locator f;
  ASSERT_EQ(myloc_locateInFile(&f.l, 1, path.c_str()), 0);
  BlobInterface w(f.l, true);
  EXPECT_EQ(w.write(B("abc"), 3), 3);
  EXPECT_EQ(w.write(B("defg"), 4), 4);
  EXPECT_EQ(w.write(B(""), 0), 0);
  EXPECT_EQ(w.getPosition(), 7);
  // The first write replaced the longer old content; later ones appended.
  EXPECT_EQ(fileText(path), "abcdefg");
  BlobInterface r(f.l, true);
  std::string counts;
  EXPECT_EQ(drain(r, 5, &counts), "abcdefg");
  EXPECT_EQ(counts, "5 2 0 ");
  EXPECT_EQ(r.read(reinterpret_cast<unsigned char*>(&counts[0]), 1), 0);  // still at the end
  // A new pass on the same object replaces the content again.
  BlobInterface::QbxByteStreamClosedCallback(&w);
  EXPECT_EQ(w.write(B("xy"), 2), 2);
  EXPECT_EQ(fileText(path), "xy");
  r.initNull();
  EXPECT_EQ(myloc_isNull(f.l), 1);
  EXPECT_EQ(fileText(path), "");
  // A NULL value written again holds the bytes; an empty first write
  // leaves an empty, not NULL, value.
  BlobInterface again(f.l, false);
  EXPECT_EQ(again.write(B("z"), 1), 1);
  EXPECT_EQ(myloc_isNull(f.l), 0);
  EXPECT_EQ(fileText(path), "z");
  BlobInterface empty(f.l, false);
  EXPECT_EQ(empty.write(B(""), 0), 0);
  EXPECT_EQ(myloc_isNull(f.l), 0);
  EXPECT_EQ(fileText(path), "");
  // A missing file: reading fails, writing creates it.
  std::string fresh = qbxtest::tempDir() + "/new";
  Locator g;
  myloc_locateInFile(&g.l, 1, fresh.c_str());
  BlobInterface gb(g.l, false);
  unsigned char buf[4];
  EXPECT_EQ(gb.read(buf, 4), -1);
  EXPECT_EQ(gb.write(B("hi"), 2), 2);
  EXPECT_EQ(fileText(fresh), "hi");
}

// Child side of FileSizeLimitIsReportedAsAnError; exits 0 when all held.
void writePastLimit(MyLocator* l, const std::string& path) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit lim = {100, 100};
  if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(10);
  BlobInterface b(l, false);
  std::string big(80, 'a');
  if (b.write(B(big.c_str()), 80) != 80) _exit(11);
  if (b.write(B(big.c_str()), 80) != -1) _exit(12);
  if (b.getPosition() != 100) _exit(13);
  if (fileText(path).size() != 100) _exit(14);
  _exit(0);
}

// A file that cannot grow past 100 bytes: the write that crosses the limit
// answers -1, and the position counts only the bytes that reached the file.
// Run in a child process, so the limit stays there.
TEST(BlobHandles, FileSizeLimitIsReportedAsAnError) {
  std::string path = qbxtest::tempDir() + "/full";
  Locator f;
  myloc_locateInFile(&f.l, 1, path.c_str());
  EXPECT_EXIT(writePastLimit(f.l, path), testing::ExitedWithCode(0), "");
}

}  // namespace
