// Multipart bodies: the builder's Content-Type and wire layout (read back by
// Python's email package), boundary bounds, charset conversion of parts; the
// parser's table of bodies and failures, a canned MTOM message, the caps on
// part count and size, and received files in the private folder.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Converter.h"
#include "TransportExceptions.h"
#include "TransportLib.h"
#include "http/HTTPHelper.h"
#include "http/HTTPMultipart.h"
#include "net/Connection.h"
#include "nwx_test_util.h"
#include "pair_connection.h"

using namespace transport;

namespace multiparttest {

// An HTTP message layer over a socket pair: what it writes can be collected,
// and a body given at construction is read as a Content-Length body.
struct Wire : HTTPConnection {
  // The feed is declared in this struct, so it does not exist yet while the HTTPConnection base is
  // being constructed. That is why the connection is attached in the body rather than passed to
  // the base. Without a body the feed starts empty and no headers are read, which is enough for
  // the builder tests because they only write.
  explicit Wire(const std::string& body = "", bool withBody = false)
      : HTTPConnection(SERVER_MODE, 32000),
        feed(withBody ? "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body : "", 1 << 21) {
    setConnection(feed.pair.get());
    protocol = HTTPHelper::HTTP11;
    // Consumes the Content-Length line and the blank line after it, so the parser's first read
    // starts at the first byte of the multipart body.
    if (withBody) readHeaders();
  }
  // Members of this struct are destroyed before the base destructor runs, so the raw pointer is
  // cleared here. Otherwise the base would still hold a pointer into the destroyed feed.
  ~Wire() override { setConnection(nullptr); }
  // Flushes before collecting, so output still held in the HTTP layer is part of the result.
  std::string sent() {
    flush();
    return feed.sent();
  }
  nwxtest::FedPair feed;
};

class TransportMultipart : public ::testing::Test {
 protected:
  // A failed ASSERT here makes GoogleTest skip the test body, but TearDown still runs.
  void SetUp() override {
    ASSERT_TRUE(ConverterDefaultInitialize("UTF-8"));
    TransportLib::GetInstance()->initialize("UTF-8", "SSLv23", NWX_IP_ANY);
  }
  // Undoes SetUp in reverse order: the library instance goes first, while the converter it was
  // initialized after is still available.
  void TearDown() override {
    TransportLib::FreeInstance();
    ConverterDefaultFinalize();
  }
};

// The root's media type is split for the outer header: application/xop+xml becomes type, and its
// own type parameter, text/xml, becomes start-info. The root part's header keeps the value whole
// and gains the charset. A null boundary selects MIME_boundary.
TEST_F(TransportMultipart, BuilderContentTypeAndRootHeaders) {
  Wire w;
  PartContainer parts;
  std::unique_ptr<HTTPMultipartBuilder> b(HTTPMultipartBuilder::Create("related", "<root>", nullptr, &w, &parts));
  ASSERT_TRUE(b);
  EXPECT_STREQ(b->initRootPart("application/xop+xml; type=\"text/xml\"", "UTF-8", nullptr),
               "multipart/related; boundary=MIME_boundary; start=\"<root>\"; type=\"application/xop+xml\"; "
               "charset=UTF-8; start-info=\"text/xml\"");
  bool found;
  EXPECT_STREQ(b->header.getHeader("Content-Type", found), "application/xop+xml; type=\"text/xml\"; charset=UTF-8");
  EXPECT_STREQ(b->header.getHeader("Content-ID", found), "<root>");
  EXPECT_STREQ(parts.getType(), "related");

  // Each row has one of three outcomes: null means Create must return null, an empty string means
  // it must succeed with the header text left unchecked, and other text must match exactly. Values
  // with = or ? come out quoted, while plain-1 stays bare. A line break or a double quote is
  // refused, since either would end the quoted value or the header line early.
  struct Case {
    std::string boundary;
    const char* contentType;  // null: refused
  } cases[] = {
      {std::string(69, 'b'), nullptr},
      {std::string(70, 'b'), nullptr},
      {"a=b", "multipart/mixed; boundary=\"a=b\""},
      {"a?b", "multipart/mixed; boundary=\"a?b\""},
      {"plain-1", "multipart/mixed; boundary=plain-1"},
      {"", nullptr},
      {"a\r\nX-Injected: 1", nullptr},
      {"a\"b", nullptr},
  };
  // Turns the first row into "accepted, text unchecked". Together with the second row it pins the
  // length limit: 69 characters pass and 70 are refused.
  cases[0].contentType = "";
  for (const Case& c : cases) {
    PartContainer other;
    std::unique_ptr<HTTPMultipartBuilder> m(HTTPMultipartBuilder::Create("mixed", nullptr, c.boundary.c_str(), &w, &other));
    if (!c.contentType) {
      EXPECT_FALSE(m) << c.boundary;
      continue;
    }
    ASSERT_TRUE(m) << c.boundary;
    if (*c.contentType) {
      EXPECT_STREQ(m->buildContentType(nullptr, nullptr), c.contentType);
    }
  }
  // The subtype is mandatory: a null one yields no builder.
  EXPECT_EQ(HTTPMultipartBuilder::Create(nullptr, nullptr, nullptr, &w, &parts), nullptr);
}

TEST_F(TransportMultipart, EmptyContainerWritesOnlyTheClosingDelimiter) {
  Wire w;
  // With chunking off, the bytes after the blank line are the multipart body itself, with no
  // chunk-size lines mixed in, so they can be compared directly.
  w.chunkingAllowed = false;
  PartContainer parts;
  std::unique_ptr<HTTPMultipartBuilder> b(HTTPMultipartBuilder::Create("mixed", nullptr, "XyZ", &w, &parts));
  b->writeAllParts();
  std::string out = w.sent();
  // Skips the HTTP headers by cutting after the first blank line. The CRLF in front of the dashes
  // belongs to the delimiter, so it is written even when no part precedes it.
  EXPECT_EQ(out.substr(out.find("\r\n\r\n") + 4), "\r\n--XyZ--\r\n");
}

// A complete message (root and three parts of the three stores) read by
// Python's email package.
TEST_F(TransportMultipart, BuilderOutputReadsBackWithPythonEmail) {
  // A writable array is required because mkdtemp replaces the X characters in place.
  char dir[] = "/tmp/qbxmpXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  // The blank in the name checks that the filename parameter is written so that a mail parser
  // reads it back whole.
  std::string file = std::string(dir) + "/report data.bin";
  std::string binary;
  // Since 7 and 256 share no factor, the low byte of i * 7 runs through all 256 values, including
  // zero, CR and LF. Any text handling of the file part would change the length or content.
  for (int i = 0; i < 5000; ++i) binary += static_cast<char>(i * 7);
  FILE* f = std::fopen(file.c_str(), "wb");
  std::fwrite(binary.data(), 1, binary.size(), f);
  std::fclose(f);

  Wire w;
  w.chunkingAllowed = false;
  PartContainer parts;
  std::unique_ptr<HTTPMultipartBuilder> b(HTTPMultipartBuilder::Create("mixed", nullptr, "b=1", &w, &parts));
  w.header.setHeader("MIME-Version", "1.0", nullptr);
  // One call serves two places: the returned string is the outer message's Content-Type, and the
  // builder's own header is filled for the root part. It must come before writeRootStart, which
  // begins the output.
  w.header.setHeader("Content-Type", b->initRootPart("text/plain", nullptr, nullptr), nullptr);
  b->writeRootStart();
  // The root body is written straight to the connection, between writeRootStart and writeAllParts.
  // The builder only frames it.
  w.writeBody(reinterpret_cast<const unsigned char*>("root body"), 9);

  // The five input bytes become four: the pair c3 a9 turns into the single byte e9, so Python is
  // expected to report length 4 and 636166e9.
  HTTPMemPart* text = PartFactory::CreateHTTPStringPart("caf\xc3\xa9", 5);  // UTF-8 in, Latin-1 on the wire
  text->header.setContentType("text/plain", "ISO-8859-1");
  text->setHeader("Content-ID", "<t>");
  HTTPFilePart* data = PartFactory::CreateHTTPFilePart(file.c_str(), "application/x-test");
  const char* streamed = "streamed";
  HTTPStreamedPart* s = PartFactory::CreateHTTPReaderPart(
      const_cast<char*>(streamed),
      [](void* u, unsigned char* out, unsigned n) {
        // The lambda captures nothing, so its progress lives in a static. The first call delivers
        // the eight bytes, and the second returns 0 for the end and resets the flag so a later
        // reading starts afresh.
        static bool done = false;
        if (done) return (done = false, 0);
        done = true;
        std::memcpy(out, u, std::min<unsigned>(n, 8));
        return 8;
      },
      nullptr, nullptr);
  for (Part* p : std::initializer_list<Part*>{text, data, s}) {
    ASSERT_TRUE(parts.addPart(p));
    // Gives up the test's own hold on the part. The container keeps its hold, so writeAllParts can
    // still send the part afterwards.
    Part::Destroy(p);
  }
  b->writeAllParts();
  std::string message = w.sent();
  // The script drops everything up to the first " 200 ", or keeps the whole input if that does not
  // occur. It then prints one line for the container and one per leaf part, with the decoded
  // length and the first nine bytes in hex. It uses only single quotes because the shell command
  // wraps it in double quotes.
  std::string script =
      "import sys,email\n"
      "m=email.message_from_bytes(sys.stdin.buffer.read().split(b' 200 ',1)[-1])\n"
      "print(m.get_content_type(), m.get_param('boundary'))\n"
      "for p in m.walk():\n"
      "  if p.is_multipart(): continue\n"
      "  b=p.get_payload(decode=True)\n"
      "  print(p.get_content_type(), p.get('Content-ID'), p.get_filename(), len(b), b[:9].hex())\n";
  std::string got = nwxtest::run("python3 -c \"" + script + "\"", message);
  std::string head = binary.substr(0, 9);
  EXPECT_EQ(got,
            "multipart/mixed b=1\n"
            "text/plain None None 9 " + nwxtest::hex("root body") + "\n"
            "text/plain <t> None 4 636166e9\n"
            "application/x-test None report data.bin 5000 " + nwxtest::hex(head) + "\n"
            "application/octet-stream None None 8 " + nwxtest::hex("streamed") + "\n")
      << message.substr(0, 600);
  std::system((std::string("rm -rf ") + dir).c_str());
}

// A character the target charset cannot represent must raise an error instead of being replaced or
// dropped, and the failure must not leave the part open.
TEST_F(TransportMultipart, UnconvertiblePartFailsTheSending) {
  Wire w;
  PartContainer parts;
  std::unique_ptr<HTTPMultipartBuilder> b(HTTPMultipartBuilder::Create("mixed", nullptr, nullptr, &w, &parts));
  HTTPMemPart* p = PartFactory::CreateHTTPStringPart("\xe2\x82\xac", 3);  // the euro sign has no Latin-1 byte
  p->header.setContentType("text/plain", "ISO-8859-1");
  parts.addPart(p);
  Part::Destroy(p);
  try {
    b->writeAllParts();
    ADD_FAILURE() << "sent";
  } catch (HTTPException* e) {
    EXPECT_STREQ(e->getMessage(), "Conversion error during part sending");
    // The exception is thrown as a pointer, so whoever catches it has to delete it.
    delete e;
  }
  // The pointer is still usable after Destroy because the container holds the part.
  EXPECT_TRUE(p->openForRead());  // closed again
  p->close();
}

// Reads a whole body: the stored parts as "id|store|body" and the root.
struct Parsed {
  // Holds the text of the caught exception, "not multipart" if Create returned null, or nothing on
  // success.
  std::string error;
  std::string root;
  std::string rootHeader;
  std::vector<std::string> parts;
  // Names only: parse removes the files from disk before it returns.
  std::vector<std::string> files;
};

// Runs the parser in the order it needs. If readFirstPart returns a part, the root comes later, so
// parts are read until readNextPart returns null at the root. The root is then drained, and the
// second loop reads what follows. In the "related start" row, <a> is stored first, then <b> is
// read as the root, then <c> is stored.
Parsed parse(const std::string& contentType, const std::string& body) {
  Parsed r;
  Wire w(body, true);
  PartContainer parts;
  try {
    std::unique_ptr<HTTPMultipartParser> p(HTTPMultipartParser::Create(contentType.c_str(), &w, &parts));
    if (!p) {
      r.error = "not multipart";
      return r;
    }
    HTTPPart* first = p->readFirstPart();
    if (first)
      while (p->readNextPart()) {
      }
    bool found;
    const char* id = p->header.getHeader("Content-ID", found);
    r.rootHeader = id ? id : "";
    if (!p->header.getHeaderName(0) && !first && parts.count == 0) r.rootHeader = "<none>";
    // A tiny buffer forces many readRootPart calls, so a root longer than seven bytes has to be
    // delivered correctly in pieces.
    unsigned char buf[7];
    for (int n; (n = p->readRootPart(buf, sizeof buf)) > 0;) r.root.append(reinterpret_cast<char*>(buf), n);
    while (p->readNextPart()) {
    }
  } catch (HTTPException* e) {
    // Only the message is kept, and the function goes on, so parts stored before the failure are
    // still reported.
    r.error = e->getMessage();
    delete e;
  }
  for (unsigned i = 0; i < parts.count; ++i) {
    auto* part = dynamic_cast<HTTPPart*>(parts.get(i));
    // readAll hands over a buffer that the caller must free. File parts are read from disk here,
    // so this has to happen before the files are removed below.
    std::unique_ptr<VxmBuffer<unsigned char>> all(part->readAll());
    const char* id = part->getHeader("Content-ID");
    r.parts.push_back(std::string(id ? id : "") + "|" + (part->getType() == 0 ? "file" : "mem") + "|" +
                      std::string(reinterpret_cast<char*>(all->data), all->length));
    if (auto* fp = dynamic_cast<HTTPFilePart*>(part)) r.files.push_back(fp->getFilename(true));
  }
  PartContainer::RemoveAllPartFilesOnDisk(&parts);
  return r;
}

std::string body(std::initializer_list<const char*> segments) {
  std::string s;
  for (const char* p : segments) s += p;
  return s;
}

TEST_F(TransportMultipart, ParserTable) {
  const std::string R = "multipart/related; boundary=B; start=\"<b>\"";
  const std::string M = "multipart/mixed; boundary=\"B\"";
  const std::string F = "multipart/form-data; boundary=B";
  // Messages are compared exactly, spelling included. The "stores" row shows how the store is
  // chosen: base64 stays in memory, with QUJD left undecoded, while binary or an attachment
  // filename goes to a file. In the "no end" row the unfinished part 9 is not stored. The last row
  // puts near-delimiters after 2040 bytes, and these must come back as root data.
  struct Case {
    const char* name;
    std::string contentType;
    std::string body;
    std::string error;
    // What was read of the root before any failure, so a row can expect both an error and root
    // text.
    std::string root;
    std::string parts;  // joined by ","
  } cases[] = {
      {"preamble skipped", M, "junk line\r\n--B\r\n\r\nroot\r\n--B--\r\n", "", "root", ""},
      {"no part", M, "--B--\r\nepilogue", "", "", ""},
      {"blank after delimiter", M, "--B \r\n\r\nx\r\n--B--\r\n", "Mulitpart protocol error 3", "", ""},
      {"related start", R,
       "--B\r\nContent-ID: <a>\r\nContent-Transfer-Encoding: base64\r\n\r\nAAA\r\n--B\r\nContent-ID: <b>\r\n\r\n"
       "the root\r\n--B\r\nContent-ID: <c>\r\nContent-Transfer-Encoding: binary\r\n\r\nCCC\r\n--B--\r\n",
       "", "the root", "<a>|mem|AAA,<c>|file|CCC"},
      {"related id missing", R,
       "--B\r\nContent-ID: <b>\r\n\r\nr\r\n--B\r\n\r\nx\r\n--B--\r\n", "Content-ID is missing for multipart/related",
       "r", ""},
      {"form-data attachment", F, "--B\r\nContent-Disposition: attachment\r\n\r\nx\r\n--B--\r\n",
       "form-data missing multipart/form-data", "", ""},
      {"stores", M,
       "--B\r\n\r\nr\r\n--B\r\nContent-ID: 1\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n--B\r\n"
       "Content-ID: 2\r\nContent-Transfer-Encoding: binary\r\n\r\n\x01\x02\r\n--B\r\nContent-ID: 3\r\n"
       "Content-Disposition: attachment; filename=\"../../etc/x\"\r\n\r\nfile\r\n--B--\r\n",
       "", "r", "1|mem|QUJD,2|file|\x01\x02,3|file|file"},
      {"no end", M, "--B\r\n\r\nr\r\n--B\r\nContent-ID: 9\r\n\r\nnever ends", "Unexpected end of multipart protocol",
       "r", ""},
      {"no first boundary", M, "nothing here", "Unable to detect first multipart boundary", "", ""},
      {"quotes only", "multipart/mixed; boundary=\"\"", "", "Invalid Multipart boundary", "", ""},
      {"blank boundary", "multipart/mixed; boundary= ", "", "No Multipart boundary found", "", ""},
      {"no boundary", "multipart/mixed", "--\r\n\r\nx\r\n----\r\n", "No Multipart boundary found", "", ""},
      {"capitals", "MULTIPART/RELATED; boundary=B", "", "not multipart", "", ""},
      {"delimiter split across reads", M,
       "--B\r\n\r\n" + std::string(2040, 'r') + "\r\n-\r\n--X\r\n--B--\r\n", "", std::string(2040, 'r') + "\r\n-\r\n--X", ""},
  };
  for (const Case& c : cases) {
    Parsed r = parse(c.contentType, c.body);
    EXPECT_EQ(r.error, c.error) << c.name;
    EXPECT_EQ(r.root, c.root) << c.name;
    std::string joined;
    for (const std::string& p : r.parts) joined += (joined.empty() ? "" : ",") + p;
    EXPECT_EQ(joined, c.parts) << c.name;
  }
}

TEST_F(TransportMultipart, ReceivedFilesGetPrivateNamesAndThePeerNameStaysMetadata) {
  // The peer's filename climbs out of its directory. It may survive in the part's header but must
  // not influence where the data is stored.
  std::string b =
      "--B\r\n\r\nr\r\n--B\r\nContent-Disposition: attachment; filename=\"../../x.sh\"\r\n\r\ndata\r\n--B--\r\n";
  Wire w(b, true);
  PartContainer parts;
  std::unique_ptr<HTTPMultipartParser> p(HTTPMultipartParser::Create("multipart/mixed; boundary=B", &w, &parts));
  // A null result means the reader stands at the root: with no start parameter, the first part is
  // the root.
  EXPECT_EQ(p->readFirstPart(), nullptr);
  unsigned char buf[16];
  // The root has to be drained before readNextPart can move on to the attachment.
  while (p->readRootPart(buf, sizeof buf) > 0) {
  }
  while (p->readNextPart()) {
  }
  ASSERT_EQ(parts.count, 1u);
  auto* f = dynamic_cast<HTTPFilePart*>(parts.get(0));
  ASSERT_TRUE(f);
  std::string dir = HTTPHelper::GetPrivateTemporaryDirectory();
  ASSERT_FALSE(dir.empty());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: the
  // full path must lie inside the private directory.
  EXPECT_EQ(std::string(f->getFilename(true)).rfind(dir + "/", 0), 0u) << f->getFilename(true);
  EXPECT_EQ(std::string(f->getFilename(false)).find("x.sh"), std::string::npos);
  EXPECT_NE(std::strstr(f->getHeader("Content-Disposition"), "x.sh"), nullptr);
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(f->getFilename(true), &st), 0);
  // Masks the group and other bits, so the file must be accessible to its owner alone.
  EXPECT_EQ(st.st_mode & 0077, 0u);
  PartContainer::RemoveAllPartFilesOnDisk(&parts);

  // A link planted where a part is written is not followed.
  std::string victim = dir + "/victim";
  std::string link = dir + "/planted";
  FILE* v = std::fopen(victim.c_str(), "wb");
  std::fputs("keep", v);
  std::fclose(v);
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  HTTPFilePart* planted = HTTPFilePart::Build(link.c_str());
  // Opening must fail because the last path component is a symbolic link, even though its target
  // exists and is writable.
  EXPECT_FALSE(planted->openForWrite());
  delete planted;
  // Unchanged content shows that the target was neither truncated nor written through the link.
  EXPECT_EQ(nwxtest::run("cat " + victim), "keep");
  unlink(link.c_str());
  unlink(victim.c_str());
}

TEST_F(TransportMultipart, CapsOnPartCountAndSize) {
  // The limits are static and shared by all tests in the process, so they are saved here and
  // restored at the end. The checks in between are EXPECTs, which do not return early and so
  // cannot skip the restoring.
  unsigned savedParts = BodyLimits::maximumParts;
  uint64_t savedLength = BodyLimits::maximumBodyLength;
  std::string many = "--B\r\n\r\nr";
  // Builds a root followed by five parts with the ids 0 to 4. The root does not count towards the
  // cap: a limit of 5 lets the whole message through, while a limit of 3 stores ids 0 to 2 and
  // fails on the next one.
  for (int i = 0; i < 5; ++i) many += "\r\n--B\r\nContent-ID: " + std::to_string(i) + "\r\n\r\nx";
  many += "\r\n--B--\r\n";
  BodyLimits::maximumParts = 3;
  Parsed r = parse("multipart/mixed; boundary=B", many);
  EXPECT_EQ(r.error, "Too many parts in multipart body");
  EXPECT_EQ(r.parts.size(), 3u);  // those stored before stay
  BodyLimits::maximumParts = 5;
  EXPECT_EQ(parse("multipart/mixed; boundary=B", many).error, "");

  std::string big = "--B\r\n\r\nr\r\n--B\r\nContent-ID: 1\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
                    std::string(100000, 'z') + "\r\n--B--\r\n";
  // The single part of 100000 bytes exceeds this limit midway. The partly received part must not
  // remain in the container, whereas 200000 lets the same message pass.
  BodyLimits::maximumBodyLength = 50000;
  r = parse("multipart/mixed; boundary=B", big);
  EXPECT_EQ(r.error, "Multipart body longer than allowed");
  EXPECT_TRUE(r.parts.empty());
  BodyLimits::maximumBodyLength = 200000;
  EXPECT_EQ(parse("multipart/mixed; boundary=B", big).error, "");
  BodyLimits::maximumParts = savedParts;
  BodyLimits::maximumBodyLength = savedLength;
}

TEST_F(TransportMultipart, CannedMtomMessage) {
  std::string ct =
      "multipart/related; type=\"application/xop+xml\"; boundary=\"uuid:0ca0e16e-feb1-426c-97d8-c4508ada5e82\"; "
      "start=\"<root.message@cxf.apache.org>\"; start-info=\"text/xml\"";
  // The image data holds lookalikes: a line starting with two dashes and a CRLF of its own at the
  // end. Only the last CRLF before the real delimiter belongs to the framing, so the image must
  // keep the first one.
  std::string b =
      "--uuid:0ca0e16e-feb1-426c-97d8-c4508ada5e82\r\n"
      "Content-Type: application/xop+xml; charset=UTF-8; type=\"text/xml\"\r\n"
      "Content-Transfer-Encoding: binary\r\n"
      "Content-ID: <root.message@cxf.apache.org>\r\n\r\n"
      "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><d><xop:Include "
      "xmlns:xop=\"http://www.w3.org/2004/08/xop/include\" href=\"cid:img@example.org\"/></d></soap:Body>"
      "</soap:Envelope>\r\n"
      "--uuid:0ca0e16e-feb1-426c-97d8-c4508ada5e82\r\n"
      "Content-Type: application/octet-stream\r\n"
      "Content-Transfer-Encoding: binary\r\n"
      "Content-ID: <img@example.org>\r\n\r\n"
      "\x89PNG\r\n\x1a\n--not-the-boundary\r\n"
      "\r\n--uuid:0ca0e16e-feb1-426c-97d8-c4508ada5e82--\r\n";
  Wire w(b, true);
  PartContainer parts;
  std::unique_ptr<HTTPMultipartParser> p(HTTPMultipartParser::Create(ct.c_str(), &w, &parts));
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->xop);
  EXPECT_STREQ(p->startInfo.data, "text/xml");
  EXPECT_STREQ(p->getContentType(), "multipart/related");
  EXPECT_EQ(p->readFirstPart(), nullptr);
  // The pattern names only the +xml suffix, which application/xop+xml has to satisfy.
  EXPECT_NE(p->mimeTypeContains("*/+xml", nullptr), nullptr);
  std::string root;
  unsigned char buf[100];
  for (int n; (n = p->readRootPart(buf, sizeof buf)) > 0;) root.append(reinterpret_cast<char*>(buf), n);
  EXPECT_TRUE(p->rootDone);
  EXPECT_EQ(root.rfind("<soap:Envelope", 0), 0u);
  // The closing tag is 16 characters long. Finding it at the very end shows that the CRLF before
  // the delimiter was not handed out as root data.
  EXPECT_EQ(root.substr(root.size() - 16), "</soap:Envelope>");
  EXPECT_EQ(p->readNextPart() != nullptr, true);
  EXPECT_EQ(p->readNextPart(), nullptr);
  // The lookup uses the Content-ID with its angle brackets. The returned part must be released
  // with Destroy, which is done once its data has been compared.
  Part* img = PartContainer::RetrievePartFromContentID(&parts, "<img@example.org>");
  ASSERT_TRUE(img);
  std::unique_ptr<VxmBuffer<unsigned char>> all(static_cast<HTTPPart*>(img)->readAll());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(all->data), all->length), "\x89PNG\r\n\x1a\n--not-the-boundary\r\n");
  Part::Destroy(img);
  PartContainer::RemoveAllPartFilesOnDisk(&parts);
}

TEST_F(TransportMultipart, AttachmentPatternsGoThroughTheRegexCallback) {
  TransportLib::GetInstance()->regexCheck = [](const char* text, const char* pattern) {
    if (std::strcmp(pattern, "broken") == 0) return -1;
    return std::strstr(text, pattern) ? 0 : -2;
  };
  struct Case {
    const char* pattern;
    const char* error;
  } cases[] = {{".png", ""}, {".jpg", "Filename does not match pattern"}, {"broken", "Regex error"}};
  for (const Case& c : cases) {
    // Field a comes first and is therefore the root. Field f carries the filename x.png, which is
    // what the pattern is tested against.
    std::string b = "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B\r\n"
                    "Content-Disposition: form-data; name=\"f\"; filename=\"x.png\"\r\n\r\nPNG\r\n--B--\r\n";
    Wire w(b, true);
    PartContainer parts;
    std::unique_ptr<HTTPMultipartParser> p(HTTPMultipartParser::Create("multipart/form-data; boundary=B", &w, &parts));
    // Patterns are set before reading starts, since the filename is checked as the parts are read.
    // The first pattern for a name wins, and the second call leaves it unchanged.
    p->setAttachmentPattern("f", c.pattern);
    p->setAttachmentPattern("f", "ignored");
    EXPECT_STREQ(p->getAttachmentPattern("f"), c.pattern);
    std::string error;
    try {
      p->readFirstPart();
      unsigned char buf[16];
      while (p->readRootPart(buf, sizeof buf) > 0) {
      }
      while (p->readNextPart()) {
      }
    } catch (HTTPException* e) {
      error = e->getMessage();
      delete e;
    }
    EXPECT_EQ(error, c.error) << c.pattern;
    // A refused file leaves nothing in the container. An accepted one counts as one part, because
    // the root field is not stored there.
    EXPECT_EQ(parts.count, *c.error ? 0u : 1u);
    PartContainer::RemoveAllPartFilesOnDisk(&parts);
  }
}

}  // namespace multiparttest
