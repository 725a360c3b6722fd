// HTTP helpers: header parameters and media-type lists on tables of cases,
// the Digest hashes against RFC 2617's worked example and Python's hashlib,
// temporary names in a private TMPDIR (links not followed) and byte-order
// marks.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "http/HTTPHelper.h"
#include "nwx_test_util.h"
#include "support.h"

using transport::HTTPHelper;

namespace {

// The 64 is only a starting size, since a 5000-character name also goes through here. No
// terminator is appended, so the functions given this buffer have to go by its length, and buf("")
// has length zero.
VxmBuffer<char> buf(const std::string& s) {
  VxmBuffer<char> b(64);
  b.append(s.data(), static_cast<uint32_t>(s.size()));
  return b;
}

// "<value>" when found, "false" otherwise.
std::string extract(bool (*f)(const char*, const char*, VxmBuffer<char>&), const char* text, const char* name) {
  // It starts smaller than some expected values, such as the 34-character nonce, so the extractor
  // has to enlarge the buffer itself.
  VxmBuffer<char> out(16);
  if (!f(text, name, out)) return "false";
  // The angle brackets keep an empty value that was found, "<>", apart from "false" for one that
  // was not. The text is built from the length, so no terminator is relied on.
  return "<" + std::string(out.data, out.length) + ">";
}

// Unlike buf, this appends the terminator too (strlen + 1). The result is copied into the returned
// string before b is destroyed, and a null result becomes the word "null" because a std::string
// cannot be built from a null pointer.
std::string check(const char* list, const char* pattern, const char* parameter) {
  VxmBuffer<char> b(64);
  b.append(list, static_cast<uint32_t>(std::strlen(list) + 1));
  char* r = HTTPHelper::CheckHeader(b, pattern, parameter);
  return r ? r : "null";
}

}  // namespace

TEST(NwxHttpHelper, ConstantsAndQuoting) {
  EXPECT_STREQ(HTTPHelper::HTTP11, "HTTP/1.1");
  EXPECT_STREQ(HTTPHelper::_DELETE, "DELETE");
  EXPECT_STREQ(HTTPHelper::AUTHENTICATION, "Authorization");
  // 17 is the length of the fixed prefix. The text between it and the closing parenthesis is left
  // open, so a new build does not break the test.
  EXPECT_EQ(std::strncmp(HTTPHelper::VEXMOORAGENT, "NWX Agent (Build ", 17), 0);
  EXPECT_EQ(HTTPHelper::VEXMOORAGENT[std::strlen(HTTPHelper::VEXMOORAGENT) - 1], ')');
  EXPECT_STREQ(HTTPHelper::GetQuoteString("abc"), "\"abc\"");
  EXPECT_STREQ(HTTPHelper::GetQuoteString(""), "\"\"");
  EXPECT_STREQ(HTTPHelper::GetQuoteString(nullptr), "\"\"");
  // A null value means that a null pointer is expected, which is not the same as an empty one:
  // "a=" has an empty value, while an unclosed quote or a missing "=" has none.
  struct {
    const char* text;
    const char* value;
  } rvalues[] = {{"charset=\"utf-8\"", "utf-8"}, {"a=b", "b"}, {"a='x y'", "x y"}, {"a=", ""},
                 {"a=\"b", nullptr},           {"abc", nullptr}};
  for (const auto& c : rvalues) {
    const char* r = HTTPHelper::GetHeaderRValue(c.text);
    if (c.value)
      EXPECT_STREQ(r, c.value) << c.text;
    else
      EXPECT_EQ(r, nullptr) << c.text;
  }
  // RFC 822 form in GMT, C month and day names.
  std::string date = HTTPHelper::GetCurrentDate();
  // The width is fixed: weekday with comma and space 5, day 3, month 4, year 5, time 9 and GMT 3
  // make 29, so a one-digit day must be padded.
  EXPECT_EQ(date.size(), 29u) << date;
  EXPECT_EQ(date.substr(date.size() - 4), " GMT");
}

// Parameters are whole names: "name" is not found inside "filename", a
// quote of another parameter is not taken, ";" ends a token value.
TEST(NwxHttpHelper, ExtractValueTable) {
  // Names are given without "=", match in either case and may have spaces around the "=". A comma
  // ends a token just as a semicolon does. Inside quotes a backslash is dropped before a quote but
  // kept elsewhere, so the Windows path comes back whole. An empty quoted value counts as found,
  // an unclosed one does not.
  struct {
    const char* text;
    const char* name;
    const char* expected;
  } cases[] = {
      {"form-data; filename=\"a b.txt\"", "filename", "<a b.txt>"},
      {"attachment; filename=a.txt; size=3", "filename", "<a.txt>"},
      {"attachment; filename=a.txt; size=3", "size", "<3>"},
      {"x; name=abc,def", "name", "<abc>"},
      {"x; name=abc, def", "name", "<abc>"},
      {"multipart/related; boundary=abc; start=\"x\"", "boundary", "<abc>"},
      {"multipart/related; boundary=abc; start=\"x\"", "start", "<x>"},
      {"form-data; filename=\"a\"; name=\"b\"", "name", "<b>"},
      {"form-data; filename=\"a\"", "name", "false"},
      {"form-data; NAME=\"v\"", "name", "<v>"},
      {"form-data; name = \"spaced\"", "name", "<spaced>"},
      {"form-data; name=\"q\\\"uote\"", "name", "<q\"uote>"},
      {"form-data; filename=\"C:\\dir\\a.txt\"", "filename", "<C:\\dir\\a.txt>"},
      {"form-data; name=\"open", "name", "false"},
      {"form-data; name=\"\"", "name", "<>"},
      {"form-data", "name", "false"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(extract(HTTPHelper::ExtractValue, c.text, c.name), c.expected) << c.text << " / " << c.name;
}

TEST(NwxHttpHelper, ExtractQuotedAndUnquotedValues) {
  const char* digest = "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", algorithm=MD5-sess, "
                       "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"";
  // Here the names carry their "=", unlike those passed to ExtractValue. The comma inside the
  // quoted qop value belongs to it, whereas the comma after MD5-sess ends that token. In the last
  // row the search must not run on from the unquoted realm to the quotes of nonce.
  struct {
    bool quoted;
    const char* text;
    const char* name;
    const char* expected;
  } cases[] = {
      {true, digest, "realm=", "<testrealm@host.com>"},
      {true, digest, "nonce=", "<dcd98b7102dd2f0e8b11d0f600bfb0c093>"},
      {true, digest, "qop=", "<auth,auth-int>"},
      {true, digest, "algorithm=", "false"},  // a token, not a quoted value
      {false, digest, "algorithm=", "<MD5-sess>"},
      {false, digest, "stale=", "false"},
      // A parameter whose name ends in "realm" is another parameter.
      {true, "Digest xrealm=\"evil\", realm=\"good\"", "realm=", "<good>"},
      {true, "Digest realm=plain, nonce=\"n\"", "realm=", "false"},
  };
  for (const auto& c : cases) {
    auto f = c.quoted ? HTTPHelper::ExtractQuotedValue : HTTPHelper::ExtractUnQuotedValue;
    EXPECT_EQ(extract(f, c.text, c.name), c.expected) << c.text << " / " << c.name;
  }
  // A failed search must leave the output as it was. The buffer is filled beforehand so that
  // clearing it or appending to it would show.
  VxmBuffer<char> out(16);
  out.append("keep", 4);
  EXPECT_FALSE(HTTPHelper::ExtractQuotedValue(digest, "missing=", out));
  EXPECT_EQ(std::string(out.data, out.length), "keep");
}

TEST(NwxHttpHelper, CheckHeaderMediaTypes) {
  const char* list = "text/html;level=1, application/soap+xml; charset=utf-8";
  struct {
    const char* list;
    const char* pattern;
    const char* parameter;
    const char* expected;
  } cases[] = {
      {list, "*/+xml", nullptr, "application/soap+xml"},
      {list, "*/+xml", "charset", "charset=utf-8"},
      {list, "*/+xml", "CHARSET", "charset=utf-8"},
      {list, "text/*", nullptr, "text/html"},
      {list, "text/*", "charset", "null"},
      {list, "text/*", "level", "level=1"},
      {list, "image/png", nullptr, "null"},
      {list, "*", nullptr, "text/html"},
      {list, "*/*", nullptr, "text/html"},
      {"application/xml", "*/+xml", nullptr, "application/xml"},
      {"image/svg+xml", "*/+xml", nullptr, "image/svg+xml"},
      {"text/xml", "*/xml", nullptr, "text/xml"},
      {"text/plain", "*/xml", nullptr, "null"},
      {"application/*", "*/xml", nullptr, "application/*"},
      {"TEXT/XML", "text/xml", nullptr, "TEXT/XML"},
      {"texts/html", "text/*", nullptr, "null"},
      {"text/+html", "text/+html", nullptr, "text/+html"},
      {"text/html", "text/+html", nullptr, "null"},
      {"*/*", "text/*", nullptr, "null"},
      {"  application/json  ; charset=utf-8", "application/json", nullptr, "application/json"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check(c.list, c.pattern, c.parameter), c.expected)
        << c.list << " / " << c.pattern << " / " << (c.parameter ? c.parameter : "-");
}

// RFC 2617 section 3.5, then MD5-sess and the form without qop against
// Python's hashlib.
TEST(NwxHttpHelper, DigestHashes) {
  // The odd case of "md5-SESS" checks that the algorithm name is compared without regard to case.
  // The empty qop buffer selects the older response form.
  VxmBuffer<char> md5 = buf("MD5"), realm = buf("testrealm@host.com"), password = buf("Circle Of Life"),
                  nonce = buf("dcd98b7102dd2f0e8b11d0f600bfb0c093"), qop = buf("auth"), uri = buf("/dir/index.html"),
                  none = buf(""), sess = buf("md5-SESS");
  // Each holds 32 hexadecimal digits and a terminator.
  char ha1[33] = {}, response[33] = {};
  // This has to come first and succeed, because ha1 feeds both responses below and is pasted into
  // the Python reference.
  ASSERT_TRUE(HTTPHelper::CalcDigestHA1(md5, "Mufasa", realm, password, nonce, "0a4f113b", ha1));
  ASSERT_TRUE(HTTPHelper::CalcDigestResponse(ha1, nonce, "00000001", "0a4f113b", qop, "GET", uri, response));
  EXPECT_STREQ(response, "6629fae49393a05397450978507c4ef1");

  char sessHa1[33] = {};
  ASSERT_TRUE(HTTPHelper::CalcDigestHA1(sess, "Mufasa", realm, password, nonce, "0a4f113b", sessHa1));
  char plain[33] = {};
  // The count "x" and client nonce "y" are deliberately meaningless: without qop they must not
  // enter the hash, and the reference joins only ha1, the nonce and the hash of method and URI.
  ASSERT_TRUE(HTTPHelper::CalcDigestResponse(ha1, nonce, "x", "y", none, "GET", uri, plain));
  // One Python run prints: MD5-sess over the raw first hash, the same over
  // its hexadecimal text (which must differ), and the response without qop.
  std::string ref = nwxtest::run(
      "python3 -c 'import hashlib\nm=lambda b: hashlib.md5(b)\n"
      "h=m(b\"Mufasa:testrealm@host.com:Circle Of Life\")\nt=b\":dcd98b7102dd2f0e8b11d0f600bfb0c093:0a4f113b\"\n"
      "print(m(h.digest()+t).hexdigest())\nprint(m(h.hexdigest().encode()+t).hexdigest())\n"
      "print(m(b\"" + std::string(ha1) + ":dcd98b7102dd2f0e8b11d0f600bfb0c093:\"+m(b\"GET:/dir/index.html\").hexdigest().encode()).hexdigest())'");
  // Three lines of 32 digits plus a newline make 99, so the hashes start at 0, 33 and 66. Stopping
  // here keeps a failed Python run from being compared as if it held hashes.
  ASSERT_EQ(ref.size(), 99u) << ref;
  EXPECT_EQ(sessHa1, ref.substr(0, 32));
  EXPECT_NE(sessHa1, ref.substr(33, 32));
  EXPECT_EQ(plain, ref.substr(66, 32));
}

TEST(NwxHttpHelper, ByteOrderMarks) {
  const unsigned char bom[] = {0xEF, 0xBB, 0xBF, 0x7B};
  // Only the first row moves past the mark. In the second the length covers the mark alone, with
  // no body byte after it; the last two have a type that is not JSON, or none.
  struct {
    const char* type;
    int length;
    bool skipped;
  } cases[] = {{"application/json; charset=utf-8", 4, true},
               {"application/json", 3, false},
               {"text/plain", 4, false},
               {nullptr, 4, false}};
  for (const auto& c : cases) {
    // Pointer and length are both changed by the call, so each row starts from fresh copies. They
    // must move together, here by 3 and from 4 to 1, or a reader would run past the end.
    const unsigned char* p = bom;
    int n = c.length;
    EXPECT_EQ(HTTPHelper::SkipUTF8BOM(c.type, &p, &n), c.skipped) << (c.type ? c.type : "null");
    EXPECT_EQ(p, c.skipped ? bom + 3 : bom);
    EXPECT_EQ(n, c.skipped ? c.length - 3 : c.length);
  }
  EXPECT_STREQ(HTTPHelper::GetBodyDefaultCharsetBasedOnContentType("application/json"), "UTF-8");
  EXPECT_EQ(HTTPHelper::GetBodyDefaultCharsetBasedOnContentType("text/xml"), nullptr);
}

// Names inside a private folder under TMPDIR: "_1", "_2" while taken,
// created exclusively so that a link placed there is never followed.
TEST(NwxHttpHelper, TemporaryNamesInPrivateFolder) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array.
  char tmp[] = "/tmp/nwxhelperXXXXXX";
  ASSERT_NE(mkdtemp(tmp), nullptr);
  qbxtest::ScopedEnv tmpdir("TMPDIR", tmp);
  // The folder is made at its first use in the process: one that an earlier
  // test made goes, to be made again under TMPDIR.
  std::string dir = HTTPHelper::GetPrivateTemporaryDirectory();
  if (dir.rfind(std::string(tmp) + "/", 0) != 0) {
    nwxtest::run("rm -rf '" + dir + "'");
    dir = HTTPHelper::GetPrivateTemporaryDirectory();
  }
  ASSERT_EQ(dir.compare(0, std::strlen(tmp) + 1, std::string(tmp) + "/"), 0) << dir;
  struct stat st {};
  // lstat does not follow links, so a link to a directory would fail the next check.
  ASSERT_EQ(lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The order of the rows matters, because each call leaves a file that the later ones run into:
  // report.pdf is taken by the first row, so the next two get _1 and _2. Folders are cut off at
  // either kind of slash, and the number goes before the last dot only, giving archive.tar_1.gz.
  struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"C:\\Users\\me\\report.pdf", "/report.pdf"}, {"report.pdf", "/report_1.pdf"},
      {"/x/y/report.pdf", "/report_2.pdf"},        {"archive.tar.gz", "/archive.tar.gz"},
      {"archive.tar.gz", "/archive.tar_1.gz"},     {"noext", "/noext"},
      {"noext", "/noext_1"},
  };
  for (const auto& c : cases) {
    const char* r = HTTPHelper::GetTemporaryUniqueFilename(buf(c.name));
    ASSERT_NE(r, nullptr) << c.name;
    EXPECT_EQ(std::string(r), dir + c.expected) << c.name;
    // The file already exists on return, which is what reserves the name against the next call.
    EXPECT_EQ(access(r, F_OK), 0);
  }
  // No file name is left in the first two cases, and the third is longer than the file system
  // allows for one name.
  EXPECT_EQ(HTTPHelper::GetTemporaryUniqueFilename(buf("")), nullptr);
  EXPECT_EQ(HTTPHelper::GetTemporaryUniqueFilename(buf("dir/")), nullptr);
  EXPECT_EQ(HTTPHelper::GetTemporaryUniqueFilename(buf(std::string(5000, 'a'))), nullptr);

  // A link placed under the next name is skipped, and its target is not
  // created.
  std::string victim = std::string(tmp) + "/victim";
  // The link dangles, since victim does not exist. A check that follows links would take link.txt
  // for a free name, and a plain create would then make victim.
  ASSERT_EQ(symlink(victim.c_str(), (dir + "/link.txt").c_str()), 0);
  const char* r = HTTPHelper::GetTemporaryUniqueFilename(buf("link.txt"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::string(r), dir + "/link_1.txt");
  EXPECT_NE(access(victim.c_str(), F_OK), 0);
  struct stat lst {};
  ASSERT_EQ(lstat(r, &lst), 0);
  EXPECT_TRUE(S_ISREG(lst.st_mode));

  std::string uuid = HTTPHelper::GetTemporaryUUIDFilename();
  // One slash and the 36 characters of a UUID, 32 digits and 4 hyphens, follow the folder. Index
  // 14 within it (8 + 1 + 4 + 1) is the version digit, 4 for a random UUID.
  ASSERT_EQ(uuid.size(), dir.size() + 1 + 36) << uuid;
  EXPECT_EQ(uuid[dir.size() + 1 + 14], '4');
  EXPECT_EQ(access(uuid.c_str(), F_OK), 0);

  // A private folder replaced by a link to another folder is not used.
  nwxtest::run("rm -rf '" + dir + "' && mkdir '" + std::string(tmp) + "/other' && ln -s '" + std::string(tmp) +
               "/other' '" + dir + "'");
  // The remembered path still leads to a real directory, but through a link, so checking it with a
  // call that follows links would accept it.
  std::string again = HTTPHelper::GetPrivateTemporaryDirectory();
  EXPECT_NE(again, dir);
  nwxtest::run("rm -rf '" + std::string(tmp) + "'");
}
