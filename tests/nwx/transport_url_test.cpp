// URL model and URL query, checked against Python's urllib.parse where the
// two grammars agree, and against the rules of our own where they differ.
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Converter.h"
#include "TransportExceptions.h"
#include "net/URL.h"
#include "net/URLQuery.h"
#include "nwx_test_util.h"

using transport::URL;
using transport::URLQuery;

namespace {

// Every test runs with the converter set up for UTF-8. A fatal assertion in SetUp makes gtest skip
// the test body, so no test runs on a converter that failed to start, while TearDown is still
// called.
class TransportURL : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ConverterDefaultInitialize("UTF-8")); }
  void TearDown() override { ConverterDefaultFinalize(); }
};

// Copies by the stored length, so the result does not depend on a terminating zero.
std::string str(const VxmBuffer<char>& b) { return std::string(b.data, b.length); }

std::string composed(const URL& u) {
  VxmBuffer<char> b(64);
  u.toString(b, true);
  return str(b);
}

// getline yields no extra entry for a final newline, so the number of entries equals the number of
// lines printed. Blank lines in the middle are kept as empty strings.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The pairs as "k=v" ("k" alone for a null value), joined by "|".
std::string pairs(const URLQuery& q) {
  // The null check keeps a key without "=" apart from one with an empty value: "b=&c" comes out as
  // "b=|c".
  std::string r;
  for (uint32_t i = 0; i < q.size(); i++) {
    if (i) r += "|";
    r += q[i].key;
    if (q[i].value) r += std::string("=") + q[i].value;
  }
  return r;
}

}  // namespace

// Each text is parsed by us (decoding parse, host required) and by
// urlsplit; Python's verdict "err" covers a port it cannot read or that is 0,
// and user information, which our grammar refuses.
TEST_F(TransportURL, ParseAgreesWithPythonUrlsplit) {
  // None of these may be empty: the script skips blank lines, and the verdicts would then no
  // longer pair up with the texts by index. 65535 and 65536 sit on either side of the highest
  // valid port.
  const char* texts[] = {
      "http://example.com/a/b?x=1&y=2",
      "HTTP://Host:8080/a%20b?x=1",
      "https://127.0.0.1:443/",
      "http://[::1]:8080/p?q",
      "https://[fe80::1]/",
      "http://host",
      "http://h:65535/x",
      "tcp://h:5000",
      "http://h:0/x",
      "http://h:65536/x",
      "http://h:80a/x",
      "http://user:pw@h/x",
      "http://user@h/x",
      "http://h@/x",
      "http://[::1:8080/p",
      "http://h/p?x=1#frag",
      "http://h#frag",
  };
  std::string script =
      "import sys, urllib.parse as p\n"
      "for t in sys.stdin.read().split('\\n'):\n"
      "  if not t: continue\n"
      "  try:\n"
      "    s = p.urlsplit(t); port = s.port\n"
      "    if s.username is not None or port == 0 or not s.hostname: raise ValueError()\n"
      "    print('|'.join([s.scheme, s.hostname, str(port or 0), s.path or '/', s.query]))\n"
      "  except ValueError:\n"
      "    print('err')\n";
  std::string input;
  for (const char* t : texts) input += std::string(t) + "\n";
  // The script goes in through -c so that stdin stays free for the texts. The quoted PYEOF
  // delimiter keeps the shell from expanding anything in the script.
  std::vector<std::string> expected =
      lines(nwxtest::run("python3 -c \"$(cat <<'PYEOF'\n" + script + "PYEOF\n)\"", input));
  // Fatal, because the loop below indexes expected by the position in texts.
  ASSERT_EQ(expected.size(), std::size(texts));
  for (size_t i = 0; i < std::size(texts); i++) {
    SCOPED_TRACE(texts[i]);
    std::unique_ptr<URL> u(URL::Create(texts[i], true, true, nullptr));
    if (expected[i] == "err") {
      EXPECT_EQ(u, nullptr);
      continue;
    }
    ASSERT_NE(u, nullptr);
    // urlsplit lower-cases the host name while getHost keeps the case as written, so "Host" is
    // folded before the comparison. The cast to unsigned char is needed because tolower is
    // undefined for negative values other than EOF.
    std::string host = u->getHost();
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The encoded path is used because urlsplit does not decode: the second text gives
    // "http|host|8080|/a%20b|x=1" on both sides. A tcp URL has no path to compare, so it gets the
    // "/" that the script prints for an empty one.
    std::string ours = std::string(u->scheme) + "|" + host + "|" + std::to_string(u->port) + "|" +
                       (u->scheme == URL::TCP ? "/" : str(u->encodedDocument)) + "|" + str(u->queryText);
    EXPECT_EQ(ours, expected[i]);
    // The composed text parses back to the same URL.
    std::unique_ptr<URL> again(URL::Create(composed(*u).c_str(), true, true, nullptr));
    ASSERT_NE(again, nullptr) << composed(*u);
    EXPECT_TRUE(again->match(*u));
  }
}

TEST_F(TransportURL, DecodingParseFields) {
  std::unique_ptr<URL> u(URL::Create("HTTP://Host:8080/a%20b?x=1", true, true, nullptr));
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->scheme, URL::HTTP);  // the constant itself
  EXPECT_STREQ(u->getHost(), "Host");
  EXPECT_EQ(u->port, 8080);
  EXPECT_STREQ(u->getDocument(), "/a b");
  EXPECT_EQ(str(u->encodedDocument), "/a%20b");
  EXPECT_EQ(pairs(u->query), "x=1");
}

TEST_F(TransportURL, OwnGrammarRules) {
  // The refusals and the composed forms belong together: an empty port is dropped but an explicit
  // 80 is kept, and a fragment may follow the host directly where a query may not.
  struct Case {
    const char* text;
    const char* composed;  // null: refused
  } cases[] = {
      {"tcp://h:5000/", "tcp://h:5000"},
      {"tcp://h:5000/x", nullptr},
      {"http://h:99999/", nullptr},
      {"http://h:123456/", nullptr},
      {"http://[::1]:8080/p", "http://[::1]:8080/p"},
      {"http://[::1]x/p", nullptr},
      {"http://h:80/", "http://h:80/"},
      {"http://h/", "http://h/"},
      {"http://h:/p", "http://h/p"},
      {"http://h/a:b", "http://h/a:b"},
      {"ftp://h/", nullptr},
      {"http://h?x", nullptr},
      {"file:///tmp/x", "file:///tmp/x"},
      {"example.com/path", "file://example.com/path"},
      // A fragment is never part of what is sent.
      {"http://h/p?x=1#frag", "http://h/p?x=1"},
      {"http://h/a#b?c", "http://h/a"},
      {"http://h#f", "http://h/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<URL> u(URL::Create(c.text, false, true, nullptr));
    if (!c.composed) {
      EXPECT_EQ(u, nullptr);
      continue;
    }
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(composed(*u), c.composed);
  }
  // An encoding parse writes the blank and the two-byte letter as escapes.
  std::unique_ptr<URL> e(URL::Create("http://h/a b\xc3\xa9", false, true, nullptr));
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->getDocument(), "/a%20b%c3%a9");
  // With the host not required, a bare path is accepted and takes its scheme from the last
  // argument. The host then reads as an empty string, not null.
  std::unique_ptr<URL> d(URL::Create("/x/y", true, false, URL::HTTPS));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->scheme, URL::HTTPS);
  EXPECT_STREQ(d->getHost(), "");
  // A malformed escape makes the decoding parse return null; URLQuery on its own throws for the
  // same "%zz".
  EXPECT_EQ(URL::Create("http://h/%zz", true, true, nullptr), nullptr);
  std::unique_ptr<URL> raw(URL::CreateRaw("http://h/a%20b?p=%41&q", true, nullptr));
  ASSERT_NE(raw, nullptr);
  EXPECT_STREQ(raw->getDocument(), "/a%20b");
  EXPECT_EQ(pairs(raw->query), "p=%41|q");
  // Raw: the query starts at the first "?", the fragment is left out.
  std::unique_ptr<URL> rawQuery(URL::CreateRaw("http://h/g?a=?b&c=%2F%26d#f", true, nullptr));
  ASSERT_NE(rawQuery, nullptr);
  EXPECT_STREQ(rawQuery->getDocument(), "/g");
  EXPECT_EQ(pairs(rawQuery->query), "a=?b|c=%2F%26d");
}

TEST_F(TransportURL, PathEditsAndRelativeReferences) {
  std::unique_ptr<URL> base(URL::Create("http://h/a/b", false, true, nullptr));
  ASSERT_NE(base, nullptr);
  struct Rel {
    const char* location;
    const char* path;
  } rels[] = {{"c", "/a/c"}, {"./c", "/a/c"}, {"/x?k=v", "/x"}};
  for (const Rel& r : rels) {
    // A bare segment would read as a host name: such a reference is made by hand.
    std::unique_ptr<URL> rel(r.location[0] == '.' || r.location[0] == '/' ? URL::Create(r.location, true, false, URL::HTTP)
                                                                          : new URL(URL::HTTP, nullptr, 0));
    ASSERT_NE(rel, nullptr) << r.location;
    if (r.location[0] == 'c') rel->replaceDocument(r.location, 0);
    // The reference replaces what follows the last "/" of the base path, so "c" against "/a/b"
    // gives "/a/c". One that starts with "/" replaces the whole path.
    std::unique_ptr<URL> res(URL::Create(*base, *rel));
    EXPECT_STREQ(res->getDocument(), r.path);
  }
  // This one object serves the remaining path checks; each sets its own document first, so nothing
  // carries over from the previous one.
  URL u(URL::HTTP, "h", 0);
  struct Remove {
    const char* path;
    const char* after;
    bool result;
  } removes[] = {{"/a/b", "/a", true}, {"/", "/", true}, {"abc", "", false}};
  // The result does not tell whether the path changed: "/" stays as it is and still gives true. A
  // path without any "/" is emptied and gives false.
  for (const Remove& r : removes) {
    u.replaceDocument(r.path, 0);
    EXPECT_EQ(u.removeFilename(), r.result);
    EXPECT_STREQ(u.getDocument(), r.after);
  }
  // The joining "/" is added only when the path does not already end in one.
  for (const char* p : {"/a/", "/a"}) {
    u.replaceDocument(p, 0);
    u.appendDocument("c", 0);
    EXPECT_STREQ(u.getDocument(), "/a/c");
  }
  u.replaceDocument("/d/f.txt", 0);
  EXPECT_STREQ(u.getFilename(), "f.txt");
  EXPECT_EQ(u.getNbDirectories(), 1);
  u.replaceDocument("/d/", 0);
  // A path ending in "/" has a null file name, not an empty one.
  EXPECT_EQ(u.getFilename(), nullptr);
  struct Norm {
    const char* in;
    const char* out;
  } norms[] = {{"/a/./b", "/a/b"}, {"//a//b", "/a/b"}, {"/a/../b", "/b"}, {"/../b", "/b"}};
  // Repeated slashes collapse, and a ".." at the root is dropped instead of climbing above it.
  for (const Norm& n : norms) {
    u.replaceDocument(n.in, 0);
    u.normalize();
    EXPECT_STREQ(u.getDocument(), n.out);
  }
  // True does not mean that the escapes are well formed, as "%of" is not a hex pair. The blank is
  // what turns the second text down.
  EXPECT_TRUE(URL::IsUrlEncoded("50%off"));
  EXPECT_FALSE(URL::IsUrlEncoded("50% off"));
  EXPECT_FALSE(URL::IsUrlEncoded(nullptr));
}

TEST_F(TransportURL, BaseUrlLookup) {
  std::unique_ptr<URL> u(URL::Create("http://h/svc/api/res%201", true, true, nullptr));
  ASSERT_NE(u, nullptr);
  VxmBuffer<char> rest(16);
  // The remainder is handed back still encoded, although the URL came from a decoding parse.
  std::unique_ptr<URL> b(u->toBaseUrl("/svc/api", rest));
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(b->getDocument(), "/svc/api");
  EXPECT_EQ(str(rest), "/res%201");
  // The base has to end at a segment boundary; "/svc/ap" stops in the middle of "api".
  EXPECT_EQ(u->toBaseUrl("/svc/ap", rest), nullptr);
  // An encoded "/" after the base is data, not the end of its segment.
  std::unique_ptr<URL> slash(URL::Create("http://h/v%2Fec16", true, true, nullptr));
  ASSERT_NE(slash, nullptr);
  EXPECT_EQ(slash->toBaseUrl("v", rest), nullptr);
}

TEST_F(TransportURL, QueryDecodingAgreesWithParseQsl) {
  // Covers an empty pair, which is skipped, and a repeated key, which is kept in order. A pair is
  // split at its first "=" before decoding, so "d=x%3Dy=z" gives the value "x=y=z".
  const char* text = "a=1&&b=&c&d=x%3Dy=z&e=%C3%A9+%41&a=2";
  URLQuery q;
  EXPECT_FALSE(q.urlDecodeQueryString(text));
  // parse_qsl gives an empty value for a key without "=" where we keep no
  // value at all ("c" against "c=").
  std::string py = nwxtest::run(
      "python3 -c \"import urllib.parse as p,sys;print('|'.join(k+'='+v for k,v in "
      "p.parse_qsl(sys.argv[1],keep_blank_values=True)))\" '" + std::string(text) + "'");
  // Drops the newline that print adds.
  py.pop_back();
  EXPECT_EQ(pairs(q), "a=1|b=|c|d=x=y=z|e=\xc3\xa9 A|a=2");
  std::string ours = pairs(q);
  // The search needs "c" to stand between two other pairs; at either end of the text "|c|" would
  // not be found and replace would throw.
  ours.replace(ours.find("|c|"), 3, "|c=|");
  EXPECT_EQ(ours, py);

  // The decoded CR LF pair arrives as a single "\n".
  URLQuery crlf;
  crlf.urlDecodeQueryString("q=a+b%20c%0D%0Ad");
  EXPECT_STREQ(crlf[0].value, "a b c\nd");
}

TEST_F(TransportURL, QueryErrorsEncodingAndSplitting) {
  // Pairs read before the error stay in the query and the failing one is left out whole: "a=1&=2"
  // keeps "a=1", while "v=%zz" does not even keep the key.
  struct Bad {
    const char* text;
    const char* message;
    const char* kept;
  } bads[] = {
      {"=1", "Invalid query string, key part missing", ""},
      {"a=1&=2", "Invalid query string, key part missing", "a=1"},
      {"v=%zz", "%zz", ""},
  };
  for (const Bad& b : bads) {
    URLQuery q;
    std::unique_ptr<transport::URLException> e;
    try {
      q.urlDecodeQueryString(b.text);
    } catch (transport::URLException* caught) {
      // The exception is thrown as a pointer, so the catcher has to delete it.
      e.reset(caught);
    }
    ASSERT_TRUE(e) << b.text;
    EXPECT_STREQ(e->getMessage(), b.message);
    EXPECT_STREQ(e->getClassName(), "URLQuery");
    EXPECT_EQ(pairs(q), b.kept);
  }
  URLQuery enc;
  // In a query a blank is encoded as "+", whereas the encoding parse of a path writes "%20".
  enc.urlEncodeQueryString("name=A B&x=\xc3\xa9");
  EXPECT_EQ(pairs(enc), "name=A+B|x=%c3%a9");
  URLQuery split;
  split.urlSplitQueryString("p=%41&q");
  EXPECT_EQ(pairs(split), "p=%41|q");
  // A second split appends to the pairs already there; clear() is needed to start afresh.
  split.urlSplitQueryString("r=1");
  EXPECT_EQ(pairs(split), "p=%41|q|r=1");
  // The source is cleared and refilled before the copy is read, which shows that the copy does not
  // depend on the source's pairs.
  URLQuery copy(split);
  split.clear();
  split.urlSplitQueryString("s");
  EXPECT_EQ(pairs(split), "s");
  EXPECT_EQ(pairs(copy), "p=%41|q|r=1");
}
