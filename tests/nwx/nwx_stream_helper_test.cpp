// Stream helpers over a scripted body stream: UTF-8 characters split
// between reads, the byte-order mark, invalid and truncated sequences,
// empty bodies into BYTE values and files, write failures with and without
// file data left, and text written in another character set. Part helpers
// over memory parts of every transfer encoding.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BlobInterface.h"
#include "Converter.h"
#include "NWXHelper.h"
#include "NWXStreamHelper.h"
#include "http/HTTPPart.h"
#include "myBlob.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "net/Request.h"

using webservice::BlobInterface;
using webservice::StreamReaderHelper;
using webservice::StreamWriterHelper;

namespace {

// A body that hands out data in reads of at most the given sizes (the last
// size repeats), then 0, or -1 when failRead is set; writes are kept until
// writeLimit bytes were taken, then answer -1.
class ScriptedBody : public transport::StreamingInterface {
 public:
  explicit ScriptedBody(std::string data = "", std::vector<unsigned> sizes = {1u << 30})
      : data_(std::move(data)), sizes_(std::move(sizes)) {}
  int readFromStream(unsigned char* buffer, unsigned size) override {
    reads++;
    if (pos_ >= data_.size()) return failRead ? -1 : 0;
    unsigned most = sizes_[std::min(step_++, sizes_.size() - 1)];
    size_t n = std::min<size_t>({size, most, data_.size() - pos_});
    std::memcpy(buffer, data_.data() + pos_, n);
    pos_ += n;
    return static_cast<int>(n);
  }
  int writeToStream(const unsigned char* data, unsigned length) override {
    if (written.size() >= writeLimit) return -1;
    size_t n = std::min<size_t>(length, writeLimit - written.size());
    written.append(reinterpret_cast<const char*>(data), n);
    return static_cast<int>(n);
  }
  bool failRead = false;
  size_t writeLimit = static_cast<size_t>(-1);
  std::string written;
  int reads = 0;

 private:
  std::string data_;
  std::vector<unsigned> sizes_;
  size_t pos_ = 0;
  size_t step_ = 0;
};

struct Buffer {
  StringBuffer* sb = StringBuffer_create();
  ~Buffer() { StringBuffer_free(sb); }
  std::string text() const { return std::string(sb->str, static_cast<size_t>(sb->len)); }
};

struct Locator {
  MyLocator* l = nullptr;
  Locator() { myloc_locateInMemory(&l, 1); }
  ~Locator() { myloc_unref(&l); }
  std::string text() const {
    char* data = nullptr;
    int size = 0;
    myloc_getBuffer(l, &data, &size);
    return data ? std::string(data, static_cast<size_t>(size)) : "<none>";
  }
};

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class StreamHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ConverterDefaultInitialize("UTF-8"));  // the locale's character set
    char t[] = "/tmp/nwxstreamXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir_ = t;
  }
  void TearDown() override {
    ConverterDefaultFinalize();
    std::system(("rm -rf " + dir_).c_str());
  }
  std::string dir_;
};

// "é" (C3 A9) placed so that its two bytes straddle the first 512-byte read.
std::string straddling() { return std::string(511, 'a') + "\xC3\xA9" + std::string(600, 'b') + "\xE2\x82\xAC"; }

TEST_F(StreamHelpers, TextAcrossReadsBomAndCharsets) {
  struct Row {
    const char* name;
    std::string body;
    std::vector<unsigned> sizes;
    const char* charset;
    const char* contentType;
    int code;
    std::string text;
  } rows[] = {
      {"split at 512", straddling(), {512}, "UTF-8", nullptr, 0, straddling()},
      {"split in tiny reads", straddling(), {1, 2, 3}, "UTF-8", nullptr, 0, straddling()},
      {"bom skipped", "\xEF\xBB\xBF{\"a\":1}", {512}, "UTF-8", "application/json; charset=UTF-8", 0, "{\"a\":1}"},
      {"bom kept for xml", "\xEF\xBB\xBF<a/>", {512}, "UTF-8", "text/xml", 0, "\xEF\xBB\xBF<a/>"},
      {"latin-1 by default", "caf\xE9", {512}, nullptr, nullptr, 0, "caf\xC3\xA9"},
      {"invalid sequence", "ok\xFF\xFEno", {512}, "UTF-8", nullptr, 1, ""},
      {"truncated at the end", "abc\xE2\x82", {512}, "UTF-8", nullptr, 1, "abc"},
      {"unknown charset", "x", {512}, "NO-SUCH-CHARSET", nullptr, 1, ""},
      {"empty", "", {512}, "UTF-8", nullptr, 0, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ScriptedBody body(r.body, r.sizes);
    Buffer out;
    EXPECT_EQ(StreamReaderHelper::ReadStringBuf(&body, r.charset, r.contentType, out.sb), r.code);
    EXPECT_EQ(out.text(), r.text);
  }

  ScriptedBody failing("abc");
  failing.failRead = true;
  Buffer out;
  EXPECT_EQ(StreamReaderHelper::ReadStringBuf(&failing, "UTF-8", nullptr, out.sb), 2);
}

// With the body's set and the locale's both UTF-8, well-formed text is taken
// as it is. "ISO-10646/UTF8/" is UTF-8 to the converter under a name the
// helpers do not take for it, so it still converts: every body, read in every
// pattern, must give the same verdict and the same text (the text read before
// a failure included, which programs see) both ways.
TEST_F(StreamHelpers, Utf8TakenAsItIsAgreesWithTheConverter) {
  const char* converted = "ISO-10646/UTF8/";
  std::string mixed;
  for (int i = 0; i < 150; i++) mixed += "h\xC3\xA9llo \xE2\x82\xAC\xF0\x9F\x98\x80 ";
  const std::string bodies[] = {
      straddling(),
      mixed,
      std::string(510, 'a') + "\xF0\x9F\x98\x80" "b",      // four bytes across the first read
      std::string("a\0b", 3),                                 // a NUL byte is text too
      "ok\xFF\xFEno",                                         // invalid in the first block
      std::string(600, 'a') + "\xFF tail",                     // invalid after a valid block
      std::string(509, 'a') + "\xF4\x90\x80\x80zz",            // beyond U+10FFFF, cut by the read
      std::string(511, 'a') + "\xED\xA0\x80",                  // a surrogate, cut by the read
      "\xC0\xAF overlong",
      "abc\xE2\x82",                                          // truncated at the end
      "abc\xFF",
      "\xEF\xBB\xBF{\"a\":\"\xC3\xA9\"}",                       // byte-order mark skipped
      "",
  };
  const std::vector<unsigned> patterns[] = {{512}, {1, 2, 3}, {7}, {100, 511}};
  for (const std::string& text : bodies) {
    for (const auto& sizes : patterns) {
      SCOPED_TRACE(::testing::PrintToString(text.substr(0, 24)) + " in reads of " +
                   ::testing::PrintToString(sizes));
      ScriptedBody taken(text, sizes), reference(text, sizes);
      Buffer a, b;
      int code = StreamReaderHelper::ReadStringBuf(&taken, "UTF-8", "application/json", a.sb);
      EXPECT_EQ(code, StreamReaderHelper::ReadStringBuf(&reference, converted, "application/json", b.sb));
      EXPECT_EQ(a.text(), b.text());
    }
    SCOPED_TRACE(::testing::PrintToString(text.substr(0, 24)) + " written");
    for (size_t limit : {static_cast<size_t>(-1), size_t{700}}) {
      ScriptedBody taken, reference;
      taken.writeLimit = reference.writeLimit = limit;
      MyString* value = mystr_createN(text.data(), static_cast<int>(text.size()));
      EXPECT_EQ(StreamWriterHelper::WriteString(&taken, "UTF-8", value),
                StreamWriterHelper::WriteString(&reference, converted, value));
      EXPECT_EQ(taken.written, reference.written);
    }
  }
  // The valid bodies come back whole (the test above would pass on two
  // equally wrong paths).
  ScriptedBody body(mixed, {100});
  Buffer out;
  EXPECT_EQ(StreamReaderHelper::ReadStringBuf(&body, "UTF-8", nullptr, out.sb), 0);
  EXPECT_EQ(out.text(), mixed);
}

TEST_F(StreamHelpers, BodiesIntoByteValuesAndFiles) {
  std::string bytes;
  for (int i = 0; i < 140000; i++) bytes += static_cast<char>(i % 251);
  {
    ScriptedBody body(bytes, {70000});
    Locator loc;
    BlobInterface blob(loc.l, false);
    EXPECT_EQ(StreamReaderHelper::ReadBlob(&body, blob), 0);
    EXPECT_EQ(loc.text(), bytes);
  }
  {
    ScriptedBody empty;
    Locator loc;
    myloc_putData(loc.l, 0, "old", 3);
    BlobInterface blob(loc.l, false);
    EXPECT_EQ(StreamReaderHelper::ReadBlob(&empty, blob), 0);
    EXPECT_NE(myloc_isNull(loc.l), 0) << "an empty body makes the value NULL";
  }
  {
    ScriptedBody failing("abc");
    failing.failRead = true;
    Locator loc;
    BlobInterface blob(loc.l, false);
    EXPECT_EQ(StreamReaderHelper::ReadBlob(&failing, blob), 2);
  }

  std::string path = dir_ + "/body.bin";
  {
    ScriptedBody body(bytes, {1000, 65535});
    Buffer out;
    EXPECT_EQ(StreamReaderHelper::ReadFile(&body, path.c_str(), out.sb), 0);
    EXPECT_EQ(out.text(), path);
    EXPECT_EQ(fileText(path), bytes);
  }
  {
    ScriptedBody empty;
    Buffer out;
    mystrb_appendS(out.sb, "previous");
    EXPECT_EQ(StreamReaderHelper::ReadFile(&empty, path.c_str(), out.sb), 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(fileText(path), "") << "created or truncated";
  }
  {
    ScriptedBody body("x");
    Buffer out;
    EXPECT_EQ(StreamReaderHelper::ReadFile(&body, (dir_ + "/missing/dir/f").c_str(), out.sb), 5);
    ScriptedBody failing("abc");
    failing.failRead = true;
    EXPECT_EQ(StreamReaderHelper::ReadFile(&failing, path.c_str(), out.sb), 2);
    ScriptedBody full("abc");
    EXPECT_EQ(StreamReaderHelper::ReadFile(&full, "/dev/full", out.sb), 7) << "a full disk, seen when the file closes";
    EXPECT_EQ(out.text(), "") << "no name for a file that was not written";
  }
}

TEST_F(StreamHelpers, ValuesIntoBodies) {
  {
    ScriptedBody body;
    EXPECT_EQ(StreamWriterHelper::WriteString(&body, nullptr, mystr_create("caf\xC3\xA9 \xE2\x82\xAC")), 1)
        << "the euro sign has no ISO-8859-1 form";
    EXPECT_EQ(body.written, "") << "a partial area is not written";
  }
  {
    ScriptedBody body;
    std::string text = straddling() + straddling();
    EXPECT_EQ(StreamWriterHelper::WriteString(&body, "UTF-16LE", mystr_create(text.c_str())), 0);
    Converter back = ConverterCreate("UTF-16LE", "UTF-8");
    char* decoded = ConverterTranslateAll(back, body.written.data(), body.written.size());
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded, text);
    std::free(decoded);
    ConverterRelease(&back);
  }
  {
    ScriptedBody refusing;
    refusing.writeLimit = 0;
    EXPECT_EQ(StreamWriterHelper::WriteString(&refusing, "UTF-8", mystr_create("abc")), 3);
    EXPECT_EQ(StreamWriterHelper::WriteString(&refusing, "NO-SUCH-CHARSET", mystr_create("abc")), 1);
  }

  std::string bytes(200000, 'z');
  bytes[199999] = 'E';
  {
    Locator loc;
    myloc_putData(loc.l, 0, bytes.data(), static_cast<int>(bytes.size()));
    BlobInterface blob(loc.l, false);
    ScriptedBody body;
    EXPECT_EQ(StreamWriterHelper::WriteBlob(&body, blob), 0);
    EXPECT_EQ(body.written, bytes);
  }
  {
    Locator loc;
    myloc_putData(loc.l, 0, bytes.data(), static_cast<int>(bytes.size()));
    BlobInterface blob(loc.l, false);
    ScriptedBody body;
    body.writeLimit = 1000;
    EXPECT_EQ(StreamWriterHelper::WriteBlob(&body, blob), 3);
  }

  std::string path = dir_ + "/send.bin";
  std::ofstream(path, std::ios::binary) << bytes;
  struct {
    size_t limit;
    int code;
  } rows[] = {
      {static_cast<size_t>(-1), 0},
      {1000, 6},     // the file had more after the failed block
      {150000, 6},   // failed in the third of four blocks
      {198000, 3},   // the failed write carried the file's last block
  };
  for (const auto& r : rows) {
    ScriptedBody body;
    body.writeLimit = r.limit;
    EXPECT_EQ(StreamWriterHelper::WriteFile(&body, path.c_str()), r.code) << r.limit;
    if (r.code == 0) {
      EXPECT_EQ(body.written, bytes);
    }
  }
  ScriptedBody body;
  EXPECT_EQ(StreamWriterHelper::WriteFile(&body, (dir_ + "/missing").c_str()), 5);
  // A directory opens for reading, and its first read fails.
  EXPECT_EQ(StreamWriterHelper::WriteFile(&body, dir_.c_str()), 8);
  EXPECT_EQ(body.written, "");
}

// A memory part with the content and headers given (Content-Transfer-Encoding
// through the part's defaults, as the transport's own parts get it).
struct MemPart {
  transport::HTTPMemPart* p;
  MemPart(const std::string& content, const char* encoding, const char* charset) {
    p = transport::HTTPMemPart::Build(reinterpret_cast<const unsigned char*>(content.data()),
                                      static_cast<unsigned>(content.size()));
    std::string e = encoding ? encoding : "";
    if (e == "8bits") {
      p->setDefaultString(charset);
    } else if (e == "base64") {
      p->setDefaultBase64();
    } else if (e == "binary") {
      p->setDefaultBinary();
    } else if (!e.empty()) {
      p->header.setHeader("Content-Transfer-Encoding", encoding, nullptr);
    }
  }
  ~MemPart() { delete p; }
};

std::string orNone(const char* error) { return error ? error : "<none>"; }

TEST_F(StreamHelpers, PartsAsTextAndBytes) {
  std::string longText;
  for (int i = 0; i < 40000; i++) longText += "\xC3\xA9";  // 80000 bytes: the blocks cut characters
  struct Row {
    const char* name;
    std::string content;
    const char* encoding;
    const char* charset;
    std::string textError, text, dataError, data;
  } rows[] = {
      {"7bits", "plain", nullptr, nullptr, "<none>", "plain", "<none>", "plain"},
      {"8bits latin-1", "caf\xE9", "8bits", "ISO-8859-1", "<none>", "caf\xC3\xA9", "<none>", "caf\xC3\xA9"},
      {"8bits utf-8 long", longText, "8bits", "UTF-8", "<none>", longText, "<none>", longText},
      {"8bits no charset", "x", "8bits", nullptr,
       "part cannot be converted to a string because charset is unknown", "",
       "part cannot be converted to a string because charset is unknown", "<none>"},
      {"8bits unknown charset", "x", "8bits", "NO-SUCH", "Cannot create charset converter", "",
       "Cannot create charset converter", "<none>"},
      {"8bits invalid", "a\xFF", "8bits", "UTF-8", "Charset conversion error", "", "Charset conversion error", "<none>"},
      {"8bits truncated", "a\xC3", "8bits", "UTF-8", "Charset conversion error", "a", "Charset conversion error",
       "<none>"},
      {"base64", "aGVsbG8=", "base64", nullptr, "<none>", "aGVsbG8=", "<none>", "hello"},
      {"base64 empty", "", "base64", nullptr, "<none>", "", "Invalid base64 string length", "<none>"},
      {"base64 invalid", "a*b=", "base64", nullptr, "<none>", "a*b=", "Invalid base64 string", "<none>"},
      {"binary", std::string("\0\1\2", 3), "binary", nullptr, "part cannot be converted to a string", "", "<none>",
       std::string("\0\1\2", 3)},
      {"other coding", "q", "quoted-printable", nullptr, "part cannot be converted to a string", "", "<none>", "q"},
      {"empty binary", "", "binary", nullptr, "part cannot be converted to a string", "", "<none>", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    {
      MemPart part(r.content, r.encoding, r.charset);
      Buffer out;
      EXPECT_EQ(orNone(webservice::NWXHelper::HTTPPartGetContentAsString(part.p, out.sb)), r.textError);
      if (r.textError == "<none>") {
        EXPECT_EQ(out.text(), r.text);
      }
    }
    {
      MemPart part(r.content, r.encoding, r.charset);
      Locator loc;
      myloc_putData(loc.l, 0, "old", 3);
      EXPECT_EQ(orNone(webservice::NWXHelper::HTTPPartGetContentAsData(part.p, &loc.l)), r.dataError);
      if (r.dataError == "<none>") {
        EXPECT_EQ(loc.text(), r.data);
      }
    }
  }
}

}  // namespace
