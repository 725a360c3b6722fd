// zlib wrapper against gzip and Python's zlib, the inflate limit, the
// directory scanner over a temporary tree, and the push-notification
// records against byte vectors built with Python's struct.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "APNS.h"
#include "Compression.h"
#include "DirectoryScanner.h"
#include "nwx_test_util.h"
#include "support.h"

namespace {

// Exercises a zlib wrapper, a directory scanner and the builders and parsers of push-notification
// records, taking much of the expected data from gzip and Python so that the code is not judged by
// its own output. Compression data goes through deflateAll and inflateAll, which hand the stream a
// small output area, make one call, append the number of bytes returned and start again. The area
// has to be set before each call, since the previous result has just been copied out of it. Tests
// share no handles: each creates and releases its own. The sample text is about 400 KB, far more
// than one input slice or output area.
std::string sampleText() {
  std::string s;
  for (int i = 0; i < 20000; i++) s += "line " + std::to_string(i * 7 % 1000) + " of the body\n";
  return s;
}

// Compresses with our wrapper through small output areas.
std::string deflateAll(const std::string& in, int type, size_t room = 1000) {
  CompressionStream* s = CompressionCreate();
  EXPECT_EQ(CompressionInitDeflate(s, type), 0);
  std::string out;
  std::vector<unsigned char> area(room);
  size_t off = 0;
  while (off < in.size()) {
    CompressionSetResultingBuffer(s, area.data(), static_cast<unsigned>(room));
    // On entry n is the number of bytes offered; the call overwrites it with the number not taken.
    unsigned n = static_cast<unsigned>(std::min<size_t>(in.size() - off, 4096));
    int more = 0;
    int got = CompressionDeflate(s, reinterpret_cast<const unsigned char*>(in.data()) + off, &n, &more);
    EXPECT_GE(got, 0);
    out.append(reinterpret_cast<char*>(area.data()), static_cast<size_t>(got));
    // The offered size has to be worked out again because n now holds the rest: with 4096 offered
    // and 96 left, off moves on by 4000 and those 96 bytes are offered again.
    off += std::min<size_t>(in.size() - off, 4096) - n;
  }
  // The compressor holds back data until it is flushed, so without this loop the end of the stream
  // would be missing. Starting more at 1 gives at least one flush, and a small area may need
  // several.
  for (int more = 1; more;) {
    CompressionSetResultingBuffer(s, area.data(), static_cast<unsigned>(room));
    int got = CompressionFlush(s, &more);
    EXPECT_GE(got, 0);
    out.append(reinterpret_cast<char*>(area.data()), static_cast<size_t>(got));
  }
  CompressionRelease(&s);
  return out;
}

// Inflates with our wrapper; the last result goes to *last.
std::string inflateAll(const std::string& in, int type, uint64_t limit = 0, int* last = nullptr) {
  CompressionStream* s = CompressionCreate();
  EXPECT_EQ(CompressionInitInflate(s, type), 0);
  CompressionSetInflateLimit(s, limit);
  std::string out;
  unsigned char area[777];
  unsigned n = static_cast<unsigned>(in.size());
  const unsigned char* data = reinterpret_cast<const unsigned char*>(in.data());
  int r = 0;
  for (;;) {
    CompressionSetResultingBuffer(s, area, sizeof area);
    int more = 0;
    // A copy is passed so that n keeps the offered size; n - left is then the number of bytes
    // consumed.
    unsigned left = n;
    r = CompressionInflate(s, data, &left, &more);
    // Leave before the append: a negative result cast to size_t would become a huge length.
    if (r < 0) break;
    out.append(reinterpret_cast<char*>(area), static_cast<size_t>(r));
    if (!more && left == 0 && r == 0) break;
    if (!more && !left && r < static_cast<int>(sizeof area)) {
      // Input taken: either the end of the stream or more output pending.
      unsigned zero = 0;
      // The bytes of the first call are already in out, so the whole area can be used again. The
      // call offers no input and just asks whether output is still pending; if it yields bytes,
      // the outer loop goes round again with n at 0.
      CompressionSetResultingBuffer(s, area, sizeof area);
      r = CompressionInflate(s, data, &zero, &more);
      if (r <= 0) break;
      out.append(reinterpret_cast<char*>(area), static_cast<size_t>(r));
    }
    data += n - left;
    n = left;
  }
  // The loop ends with r either zero or negative, so *last is 0 after a normal end and the error
  // code otherwise.
  if (last) *last = r;
  CompressionRelease(&s);
  return out;
}

TEST(Compression, GzipAndZlibFormsAgreeWithGzipAndPython) {
  std::string text = sampleText();
  std::string gz = deflateAll(text, COMPRESSION_GZIP);
  EXPECT_EQ(nwxtest::run("gzip -dc", gz), text);
  std::string theirs = nwxtest::run("gzip -c", text);
  EXPECT_EQ(inflateAll(theirs, COMPRESSION_GZIP), text);
  // An area of 64 bytes is much smaller than the 4096-byte input slices, so output has to be
  // carried over many calls.
  std::string z = deflateAll(text, COMPRESSION_ZLIB, 64);
  EXPECT_EQ(nwxtest::run("python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.decompress(sys.stdin.buffer.read()))'", z),
            text);
  std::string pz = nwxtest::run("python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.compress(sys.stdin.buffer.read()))'", text);
  EXPECT_EQ(inflateAll(pz, COMPRESSION_ZLIB), text);
  int last = 0;
  // The text does not begin with the gzip header bytes, so inflating reports -1.
  inflateAll("not compressed at all", COMPRESSION_GZIP, 0, &last);
  EXPECT_EQ(last, -1);
  CompressionStream* s = CompressionCreate();
  // Unknown types are refused at initialisation, but the stream still exists and has to be
  // released. Release takes the address of the pointer and sets it to null.
  EXPECT_EQ(CompressionInitDeflate(s, 3), -1);
  EXPECT_EQ(CompressionInitInflate(s, 0), -1);
  CompressionRelease(&s);
  EXPECT_EQ(s, nullptr);
}

TEST(Compression, FlushWithoutInputProducesNothing) {
  CompressionStream* s = CompressionCreate();
  ASSERT_EQ(CompressionInitDeflate(s, COMPRESSION_GZIP), 0);
  unsigned char area[64];
  CompressionSetResultingBuffer(s, area, sizeof area);
  // The odd starting value shows that the flush itself writes 0 here. A stream that was given no
  // input yields no bytes at all, not even an empty gzip member.
  int more = 7;
  EXPECT_EQ(CompressionFlush(s, &more), 0);
  EXPECT_EQ(more, 0);
  CompressionRelease(&s);
}

// 1 GB of zeros deflates to about 1 MB; inflating stops at the limit.
TEST(Compression, InflateStopsAtTheLimit) {
  CompressionStream* d = CompressionCreate();
  ASSERT_EQ(CompressionInitDeflate(d, COMPRESSION_GZIP), 0);
  std::vector<unsigned char> zeros(1 << 20, 0), area(1 << 16);
  std::string bomb;
  for (int i = 0; i < 1024; i++) {
    unsigned n = static_cast<unsigned>(zeros.size());
    while (n) {
      CompressionSetResultingBuffer(d, area.data(), static_cast<unsigned>(area.size()));
      int more;
      // As n counts down to what is left, size - n is the position of the first byte not yet
      // taken.
      int got = CompressionDeflate(d, zeros.data() + zeros.size() - n, &n, &more);
      ASSERT_GE(got, 0);
      bomb.append(reinterpret_cast<char*>(area.data()), static_cast<size_t>(got));
    }
  }
  for (int more = 1; more;) {
    CompressionSetResultingBuffer(d, area.data(), static_cast<unsigned>(area.size()));
    int got = CompressionFlush(d, &more);
    ASSERT_GE(got, 0);
    bomb.append(reinterpret_cast<char*>(area.data()), static_cast<size_t>(got));
  }
  CompressionRelease(&d);
  // Deflate shrinks data by at most about 1032 to 1, so 1 GiB of zeros needs a little over
  // 1,040,000 bytes; 2 MiB leaves room to spare.
  EXPECT_LT(bomb.size(), 2u << 20);
  int last = 0;
  std::string out = inflateAll(bomb, COMPRESSION_GZIP, 10u << 20, &last);
  // The output up to the limit is delivered in full before the limit is reported. 10,485,760 is
  // not a multiple of the 777-byte area, so at least one call must return a partly filled area.
  EXPECT_EQ(out.size(), 10u << 20);
  EXPECT_EQ(last, COMPRESSION_LIMIT_REACHED);
}

TEST(DirectoryScanner, RegularFilesByExtensionAndLongPaths) {
  std::string dir = qbxtest::tempDir();
  // The scan for "xml" is expected to leave out b.xml.xml as well as a.xml.bak, although the
  // former ends in .xml.
  for (const char* name : {"a.xml", "a.xml.bak", "b.xml.xml", "c.txt", "d.xml"}) qbxtest::writeFile(dir + "/" + name, "x");
  // A directory with a matching name is neither returned nor entered, so e.xml must not show up in
  // the first scan.
  ASSERT_EQ(mkdir((dir + "/sub.xml").c_str(), 0700), 0);
  qbxtest::writeFile(dir + "/sub.xml/e.xml", "x");
  // The link target is relative to the link's own directory and leads to a regular file, so the
  // link counts as one.
  ASSERT_EQ(symlink("a.xml", (dir + "/link.xml").c_str()), 0);
  DirectoryScanner* s = DirectoryScannerCreate(dir.c_str(), nullptr, "xml");
  ASSERT_NE(s, nullptr);
  // Directory order is not defined, hence the comparison as a set.
  std::set<std::string> got;
  for (const char* p = DirectoryScannerFirst(s); p; p = DirectoryScannerNext(s)) got.insert(p);
  EXPECT_EQ(got, (std::set<std::string>{dir + "/a.xml", dir + "/d.xml", dir + "/link.xml"}));
  EXPECT_EQ(std::string(DirectoryScannerGetPath(s)), dir);
  DirectoryScannerRelease(s);
  // The second argument names a subdirectory to join to the first; a null extension accepts e.xml
  // without a filter.
  s = DirectoryScannerCreate(dir.c_str(), "sub.xml", nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::string(DirectoryScannerFirst(s)), dir + "/sub.xml/e.xml");
  EXPECT_EQ(DirectoryScannerNext(s), nullptr);
  DirectoryScannerRelease(s);
  EXPECT_EQ(DirectoryScannerCreate(dir.c_str(), "missing", nullptr), nullptr);
  EXPECT_EQ(DirectoryScannerCreate((dir + "/c.txt").c_str(), nullptr, nullptr), nullptr);
  DirectoryScannerRelease(nullptr);
  // A path that does not fit the 4096-byte area is refused, not cut; a name
  // whose full path would not fit is skipped.
  std::string longSub(4096 - dir.size() - 1, 'n');
  // The directory, a slash and longSub come to 4096 characters, one more than fits beside the
  // terminating zero.
  EXPECT_EQ(DirectoryScannerCreate(dir.c_str(), longSub.c_str(), nullptr), nullptr);
  std::string deep = dir;
  // Each level adds 201 characters and must exist before the next is made. From a 20-character
  // directory, 20 levels give 4040, which leaves 53 characters for the name that fits.
  while (deep.size() < 3900) {
    deep += "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  std::string name(4094 - deep.size() - 1, 'f');  // the full path is 4094 bytes: fits
  qbxtest::writeFile(deep + "/" + name, "x");
  std::string longer(250, 'g');  // over 4095: skipped
  qbxtest::writeFile(deep + "/" + longer, "x");
  s = DirectoryScannerCreate(deep.c_str(), nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  std::vector<std::string> found;
  for (const char* p = DirectoryScannerFirst(s); p; p = DirectoryScannerNext(s)) found.push_back(p);
  EXPECT_EQ(found, (std::vector<std::string>{deep + "/" + name}));
  DirectoryScannerRelease(s);
}

// The expression lands inside a single-quoted shell argument, so it must not contain a single
// quote. Writing to stdout.buffer keeps the bytes free of text encoding.
std::string pyBytes(const std::string& expr) {
  return nwxtest::run("python3 -c 'import struct,sys; sys.stdout.buffer.write(" + expr + ")'");
}

TEST(APNS, NotificationLayouts) {
  std::string token(32, '\x11'), payload = "{\"aps\":{\"alert\":1}}X";
  ASSERT_EQ(payload.size(), 20u);
  APNS_Push* frame = APNS_Push_Create(2);
  EXPECT_EQ(APNS_Push_AddStringItem(frame, 1, token.data(), 32), 1);
  EXPECT_EQ(APNS_Push_AddStringItem(frame, 2, payload.data(), 20), 1);
  EXPECT_EQ(APNS_Push_AddItem4(frame, 3, 0x01020304), 1);
  EXPECT_EQ(APNS_Push_AddItem4(frame, 4, 1700000000), 1);
  EXPECT_EQ(APNS_Push_AddItem1(frame, 5, 10), 1);
  int size = 0;
  uint8_t* bin = APNS_Push_doBinFormat(frame, &size);
  // Five bytes of command and frame length, then items with a three-byte header each: 35 + 23 + 7
  // + 7 + 4 = 76, giving 81.
  EXPECT_EQ(size, 81);
  std::string want = pyBytes(
      "struct.pack(\">BIBH32sBH20sBHIBHIBHB\", 2, 76, 1, 32, b\"\\x11\"*32, 2, 20, b\"{\\\"aps\\\":{\\\"alert\\\":1}}X\", "
      "3, 4, 0x01020304, 4, 4, 1700000000, 5, 1, 10)");
  EXPECT_EQ(nwxtest::hex(std::string(reinterpret_cast<char*>(bin), static_cast<size_t>(size))), nwxtest::hex(want));
  APNS_Push_Release(frame);

  APNS_Push* enhanced = APNS_Push_Create(1);
  // This layout carries no item numbers, so fields are told apart by position; the calls follow
  // the order of the expected bytes. The size is 1 + 4 + 4 + 2 + 32 + 2 + 20 = 65.
  APNS_Push_AddItem4(enhanced, 3, 7);
  APNS_Push_AddItem4(enhanced, 4, 1700000000);
  EXPECT_EQ(APNS_Push_AddHexBinaryItem(enhanced, 1, std::string(64, 'a').c_str(), 64), 1);
  APNS_Push_AddStringItem(enhanced, 2, payload.data(), 20);
  bin = APNS_Push_doBinFormat(enhanced, &size);
  EXPECT_EQ(size, 65);
  want = pyBytes("struct.pack(\">BIIH32sH20s\", 1, 7, 1700000000, 32, b\"\\xaa\"*32, 20, b\"{\\\"aps\\\":{\\\"alert\\\":1}}X\")");
  EXPECT_EQ(nwxtest::hex(std::string(reinterpret_cast<char*>(bin), static_cast<size_t>(size))), nwxtest::hex(want));
  // Bad Base64 or hexadecimal adds nothing; the enhanced identifier must be 4 bytes.
  EXPECT_EQ(APNS_Push_AddBase64Item(enhanced, 2, "!!!!", 4), 0);
  EXPECT_EQ(APNS_Push_AddHexBinaryItem(enhanced, 2, "abc", 3), 0);
  EXPECT_EQ(APNS_Push_AddStringItem(enhanced, 3, "12", 2), 0);
  // The three refused items must leave the size as it was.
  EXPECT_EQ(enhanced->size, 65);
  // "QUJD" decodes to the three bytes "ABC", which are added without a length field: 65 + 3 = 68.
  EXPECT_EQ(APNS_Push_AddBase64Item(enhanced, 6, "QUJD", 4), 1);
  EXPECT_EQ(enhanced->size, 68);
  APNS_Push_Release(enhanced);
  APNS_Push* simple = APNS_Push_Create(0);
  APNS_Push_AddStringItem(simple, 1, "ab", 2);
  bin = APNS_Push_doBinFormat(simple, &size);
  // A zero command byte, the two-byte length 0002, then "ab" as 6162.
  EXPECT_EQ(nwxtest::hex(std::string(reinterpret_cast<char*>(bin), static_cast<size_t>(size))), "0000026162");
  APNS_Push_Release(simple);
  EXPECT_EQ(APNS_Push_Create(3), nullptr);
  APNS_Push_Release(nullptr);
}

TEST(APNS, ErrorAndFeedbackRecords) {
  std::string err = pyBytes("struct.pack(\">BBI\", 8, 7, 0x01020304)");
  APNS_Error* e = APNS_Error_Create(err.data(), 6);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(APNS_Error_Code(e), 7);
  EXPECT_STREQ(APNS_Error_UUIDBase64(e), "AQIDBA==");
  APNS_Error_Release(e);
  // An identifier of four zero bytes is reported as null rather than as Base64 text.
  std::string zero = pyBytes("struct.pack(\">BBI\", 8, 8, 0)");
  e = APNS_Error_Create(zero.data(), 6);
  EXPECT_EQ(APNS_Error_UUIDBase64(e), nullptr);
  APNS_Error_Release(e);
  EXPECT_EQ(APNS_Error_Create(err.data(), 5), nullptr);
  // Six bytes are enough, but the first one is 9 where an error record has 8. The size is passed
  // separately because the literal contains zero bytes.
  EXPECT_EQ(APNS_Error_Create("\x09\0\0\0\0\0", 6), nullptr);

  std::string fb = pyBytes(
      "struct.pack(\">IH32s\", 1700000000, 32, bytes(range(32))) + struct.pack(\">IH32s\", 5, 40, b\"\\xff\"*32)");
  // Each record takes 4 + 2 + 32 = 38 bytes. The second one claims a token of 40 bytes while
  // holding 32.
  ASSERT_EQ(fb.size(), 76u);
  List* items = APNS_Feedback_Create(fb.data(), 76);
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(APNS_Feedback_getItemCount(items), 2);
  EXPECT_EQ(APNS_Feedback_getTimestamp(items, 0), 1700000000);
  std::string b64 = nwxtest::run("python3 -c 'import base64; print(base64.b64encode(bytes(range(32))).decode())'");
  // Python's print ends its output with a newline, so one is added before comparing.
  EXPECT_EQ(std::string(APNs_Feedback_getDeviceIdBase64(items, 0)) + "\n", b64);
  EXPECT_EQ(APNS_Feedback_getTimestamp(items, 1), 5);
  // 32 bytes encode to 44 Base64 characters; the claimed 40 would have given 56.
  EXPECT_EQ(std::string(APNs_Feedback_getDeviceIdBase64(items, 1)).size(), 44u);  // length capped at 32
  APNS_Feedback_Release(items);
  // A short buffer is refused: never a read past its end.
  std::vector<char> exact(fb.begin(), fb.begin() + 75);
  // One byte short of two records refuses the whole buffer, including the first record, which is
  // complete.
  EXPECT_EQ(APNS_Feedback_Create(exact.data(), 75), nullptr);
  List* none = APNS_Feedback_Create(nullptr, 0);
  EXPECT_EQ(APNS_Feedback_getItemCount(none), 0);
  APNS_Feedback_Release(none);
  EXPECT_EQ(APNS_Feedback_getItemCount(nullptr), 0);
}

}  // namespace
