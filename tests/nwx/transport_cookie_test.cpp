// Cookies: Set-Cookie lines sent by a Python http.server, Cookie pairs, the
// written forms, and the jar's matching rules (RFC 6265 domain and path
// matching, host-only cookies, Max-Age over Expires, the 50-cookie limit).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Converter.h"
#include "net/Cookie.h"
#include "net/URL.h"

using transport::CookieManager;
using transport::HTTPClientCookie;
using transport::HTTPServerCookie;
using transport::URL;

namespace {

std::unique_ptr<HTTPServerCookie> parse(const std::string& text) {
  std::string copy = text;
  return std::unique_ptr<HTTPServerCookie>(HTTPServerCookie::ParseSetCookieValue(copy.data()));
}

std::string written(const transport::HTTPCookie& c) {
  VxmBuffer<char> b(64);
  c.serializeCookie(b);
  if (auto* s = dynamic_cast<const HTTPServerCookie*>(&c)) s->serializeParams(b);
  return std::string(b.data, b.length);
}

// The Set-Cookie values of one GET answered by a Python http.server bound to
// 127.0.0.1 port 0; the server prints its port, which is the signal to connect.
std::map<std::string, std::string> setCookieLinesFromPython() {
  const char* script =
      "import http.server, http.cookies, sys\n"
      "class H(http.server.BaseHTTPRequestHandler):\n"
      "  def do_GET(self):\n"
      "    c = http.cookies.SimpleCookie()\n"
      "    c['sid'] = 'abc'; c['sid']['path'] = '/app'; c['sid']['httponly'] = True\n"
      "    c['sid']['samesite'] = 'Strict'\n"
      "    c['pref'] = '1'; c['pref']['max-age'] = 60; c['pref']['secure'] = True\n"
      "    c['old'] = '1'; c['old']['expires'] = 'Sun, 06 Nov 1994 08:49:37 GMT'\n"
      "    self.send_response(200)\n"
      "    for m in c.values(): self.send_header('Set-Cookie', m.OutputString())\n"
      "    self.send_header('Set-Cookie', 'bad=1; SameSite=Foo')\n"
      "    self.send_header('Set-Cookie', 'none=1; SameSite=None')\n"
      "    self.send_header('Content-Length', '0'); self.end_headers()\n"
      "  def log_message(self, *a): pass\n"
      "s = http.server.HTTPServer(('127.0.0.1', 0), H)\n"
      "print(s.server_address[1], flush=True)\n"
      "s.handle_request()\n";
  std::map<std::string, std::string> lines;
  std::string cmd = "python3 -c \"$(cat <<'PYEOF'\n" + std::string(script) + "PYEOF\n)\"";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return lines;
  int port = 0;
  if (fscanf(p, "%d", &port) != 1) {
    pclose(p);
    return lines;
  }
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const char req[] = "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    if (write(s, req, sizeof req - 1) == static_cast<ssize_t>(sizeof req - 1)) {
      char buf[4096];
      ssize_t n;
      while ((n = read(s, buf, sizeof buf)) > 0) response.append(buf, static_cast<size_t>(n));
    }
  }
  close(s);
  pclose(p);
  size_t pos = 0;
  while ((pos = response.find("\r\nSet-Cookie: ", pos)) != std::string::npos) {
    pos += 14;
    std::string value = response.substr(pos, response.find("\r\n", pos) - pos);
    lines[value.substr(0, value.find('='))] = value;
  }
  return lines;
}

}  // namespace

TEST(TransportCookie, SetCookieLinesFromPythonServer) {
  std::map<std::string, std::string> lines = setCookieLinesFromPython();
  ASSERT_EQ(lines.size(), 5u);
  time_t now = std::time(nullptr);

  auto sid = parse(lines["sid"]);
  ASSERT_NE(sid, nullptr) << lines["sid"];
  EXPECT_STREQ(sid->getValue(), "abc");
  EXPECT_STREQ(sid->getPath(), "/app");
  EXPECT_TRUE(sid->isHttpOnly());
  EXPECT_EQ(sid->getSameSite(), HTTPServerCookie::Strict);
  EXPECT_TRUE(sid->isSession());

  auto pref = parse(lines["pref"]);  // Max-Age alone makes a persistent cookie
  ASSERT_NE(pref, nullptr) << lines["pref"];
  EXPECT_TRUE(pref->isSecure());
  EXPECT_GE(pref->getExpires(), now + 59);
  EXPECT_LE(pref->getExpires(), std::time(nullptr) + 60);

  auto old = parse(lines["old"]);
  ASSERT_NE(old, nullptr) << lines["old"];
  EXPECT_EQ(old->getExpires(), 784111777L);
  EXPECT_TRUE(old->hasExpired(now));

  EXPECT_EQ(parse(lines["bad"]), nullptr);
  EXPECT_EQ(parse(lines["none"]), nullptr);
}

// Expires is read with the cookie-date algorithm of RFC 6265 (IMF, dash and
// asctime forms, two-digit years); a date it cannot read is left out, never
// taken as a date past. Max-Age counts alone and wins over Expires in either
// order; one that is no number is left out.
TEST(TransportCookie, SetCookieAttributes) {
  time_t now = std::time(nullptr);
  const long kSession = 0, kPast = -1, kMinute = -2, kCapped = -3;
  struct Case {
    const char* text;
    bool accepted;
    long expires;  // kSession, kPast, kMinute (now + 60), kCapped (about a century on), or the date itself
  } cases[] = {
      {"a=1; Path=/x; SameSite=Strict", true, kSession},
      {"a=b; SameSite=None; Secure", true, kSession},
      {"a=b; SameSite=None", false, kSession},
      {"a=b; expires=Sun, 06 Nov 1994 08:49:37 GMT; Max-Age=60", true, kMinute},
      {"a=b; Max-Age=60; expires=Sun, 06 Nov 1994 08:49:37 GMT", true, kMinute},
      {"a=b; Max-Age=60", true, kMinute},
      {"a=b; Max-Age=0", true, kPast},
      {"a=b; Max-Age=-5", true, kPast},
      {"a=b; Max-Age=soon", true, kSession},
      {"a=b; Max-Age=+60", true, kSession},
      {"a=b; Max-Age=99999999999999999999999", true, kCapped},
      {"a=b; expires=Wed, 09 Jun 2100 10:18:14 GMT", true, 4116219494L},
      {"a=b; Expires=Thu, 01-Jan-2099 00:00:00 GMT", true, 4070908800L},
      {"a=b; Expires=Thursday, 01-Jan-37 00:00:00 GMT", true, 2114380800L},
      {"a=b; Expires=Thu Jan  1 00:00:00 2099", true, 4070908800L},
      {"a=b; Expires=thu, 1 JAN 2099 0:0:0", true, 4070908800L},
      {"a=b; Expires=Thu, 01 Jan 1970 00:00:00 GMT", true, kPast},
      {"a=b; Expires=Sun, 06 Nov 1994 08:49:37 GMT", true, kPast},
      {"a=b; expires=tomorrow", true, kSession},
      {"a=b; Expires=", true, kSession},
      {"a=b; Expires=Wed, 31 Feb 2099 00:00:00 GMT", true, kSession},
      {"a=b; Expires=Thu, 01 Jan 2099 24:00:00 GMT", true, kSession},
      {"a=b; Expires=Thu, 01 Jan 1600 00:00:00 GMT", true, kSession},
      {"a=b; Expires=Wed, 09 Jun 2100 10:18:14 GMT; Expires=never", true, 4116219494L},
      {"a=b; Expires=99999999999999999999 Jan 2099 00:00:00", true, kSession},
      {"a=b; Expires=1 Jan 2099 00:00:00:99999999999999999999", true, 4070908800L},
      {"a=b; Max-Age=-99999999999999999999999", true, kPast},
      {"a=b; Max-Age=-", true, kSession},
      {"a=; path=/", true, kSession},
      {"a=   ; path=/", true, kSession},  // name and value trimmed, the empty value kept
      {"sid= ; Max-Age=0", true, kPast},
      {" e = ; Max-Age=60", true, kMinute},
      {"a", false, kSession},
      {"=v", false, kSession},
      {"a=b\x01" "c", false, kSession},
      {"a\x7f=b", false, kSession},
      {"a=b\tc", true, kSession},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto k = parse(c.text);
    ASSERT_EQ(k != nullptr, c.accepted);
    if (!k) continue;
    if (c.expires == kSession) {
      EXPECT_TRUE(k->isSession()) << k->getExpires();
    } else if (c.expires == kPast) {
      EXPECT_TRUE(k->hasExpired(now));
      EXPECT_FALSE(k->isSession());
    } else if (c.expires == kMinute) {
      EXPECT_NEAR(static_cast<double>(k->getExpires()), static_cast<double>(now + 60), 5.0);
    } else if (c.expires == kCapped) {
      EXPECT_GT(k->getExpires(), now + 50L * 365 * 86400);
    } else {
      EXPECT_EQ(k->getExpires(), c.expires);
    }
  }
  auto blank = parse(" e = ; Max-Age=60");
  ASSERT_NE(blank, nullptr);
  EXPECT_STREQ(blank->getName(), "e");
  EXPECT_STREQ(blank->getValue(), "");
}

// A received cookie keeps its name and value as the server wrote them and
// goes back so; escapes it holds are not decoded.
TEST(TransportCookie, ReceivedValuesGoBackByteForByte) {
  for (const char* value : {"dG9rZW4=", "c=3, d=4", "a%2Fb", "%zz", "\"q\"", "x y"}) {
    SCOPED_TRACE(value);
    auto k = parse(std::string("n=") + value + "; Path=/");
    ASSERT_NE(k, nullptr);
    EXPECT_STREQ(k->getValue(), value);
    HTTPClientCookie sent(*k);
    EXPECT_EQ(written(sent), std::string("n=") + value);
  }
}

TEST(TransportCookie, WrittenForms) {
  HTTPServerCookie plain("n", "v", nullptr, nullptr, 0, false, false, HTTPServerCookie::Lax);
  EXPECT_EQ(written(plain), "n=v; SameSite=Lax");
  HTTPServerCookie full("n", "a b", "/p", "example.com", 784111777L, true, true, HTTPServerCookie::Strict);
  EXPECT_EQ(written(full),
            "n=a%20b; path=/p; domain=example.com; expires=Sun, 06 Nov 1994 08:49:37 GMT; SameSite=Strict; HttpOnly; "
            "Secure");
  std::unique_ptr<HTTPClientCookie> decoded(HTTPClientCookie::ParseCookieValue(" na%20me = va%3Bl ", false));
  ASSERT_NE(decoded, nullptr);
  EXPECT_STREQ(decoded->getName(), "na me");
  EXPECT_STREQ(decoded->getValue(), "va;l");
  EXPECT_EQ(written(*decoded), "na%20me=va%3bl");
  std::unique_ptr<HTTPClientCookie> raw(HTTPClientCookie::ParseCookieValue("na%20me=va%3Bl", true));
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(written(*raw), "na%20me=va%3Bl");
  EXPECT_EQ(HTTPClientCookie::ParseCookieValue("novalue", false), nullptr);
  EXPECT_EQ(HTTPClientCookie::ParseCookieValue("a=%g1", false), nullptr);
}

class TransportCookieJar : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ConverterDefaultInitialize("UTF-8")); }
  void TearDown() override { ConverterDefaultFinalize(); }

  std::unique_ptr<URL> url(const char* text) { return std::unique_ptr<URL>(URL::Create(text, false, true, nullptr)); }

  bool store(const char* from, const char* setCookie) {
    auto c = parse(setCookie);
    return c && jar.registerPersistentCookie(*url(from), *c, std::time(nullptr));
  }

  // The names of the cookies the jar sends to a URL, joined by ",".
  std::string sent(const char* to) {
    transport::ClientCookieList list;
    jar.retrieveMatchingList(*url(to), list);
    std::string names;
    for (uint32_t i = 0; i < list.size(); i++) {
      names += (i ? "," : "") + std::string(list[i]->getName());
      delete list[i];
    }
    return names;
  }

  CookieManager jar;
};

TEST_F(TransportCookieJar, DomainAndPathMatching) {
  const char* age = "; Max-Age=3600";
  ASSERT_TRUE(store("http://a.example.com/", (std::string("hostonly=1") + age).c_str()));
  ASSERT_TRUE(store("http://www.example.com/", (std::string("dom=1; Domain=.Example.com") + age).c_str()));
  ASSERT_TRUE(store("https://www.example.com/", (std::string("none=1; SameSite=None; Secure; Domain=example.com") + age).c_str()));
  ASSERT_TRUE(store("http://h.test/app/page", (std::string("deflt=1") + age).c_str()));
  ASSERT_TRUE(store("http://h.test/", (std::string("app=1; Path=/app") + age).c_str()));
  EXPECT_FALSE(store("http://www.example.com/", (std::string("cross=1; Domain=other.com") + age).c_str()));
  EXPECT_FALSE(store("http://www.example.com/", (std::string("sub=1; Domain=sub.www.example.com") + age).c_str()));
  EXPECT_FALSE(store("http://127.0.0.1/", (std::string("ip=1; Domain=0.0.1") + age).c_str()));
  // A top-level name would reach every host under it; the host's own is its.
  EXPECT_FALSE(store("http://a.test/", (std::string("tld=1; Domain=test") + age).c_str()));
  EXPECT_FALSE(store("http://www.example.com/", (std::string("tld=1; Domain=.COM") + age).c_str()));
  ASSERT_TRUE(store("http://localhost/", (std::string("local=1; Domain=localhost") + age).c_str()));
  // An address as Domain is the host's own: host-only, as without one.
  ASSERT_TRUE(store("http://127.0.0.1/", (std::string("ip=2; Domain=127.0.0.1") + age).c_str()));
  EXPECT_TRUE(jar.at(jar.count() - 1)->isHostOnly());
  EXPECT_FALSE(store("http://x.127.0.0.1/", (std::string("ip=3; Domain=127.0.0.1") + age).c_str()));

  struct Case {
    const char* to;
    const char* names;
  } cases[] = {
      {"http://a.example.com/", "hostonly,dom"},
      {"http://b.a.example.com/", "dom"},         // host-only stays on its host
      {"http://example.com/", "dom"},
      {"https://x.example.com/", "dom,none"},
      {"http://x.example.com/", "dom"},            // secure cookie not sent over http
      {"http://badexample.com/", ""},              // no suffix without a dot boundary
      {"https://evil.test/", ""},                   // SameSite=None is no licence for any host
      {"http://h.test/app", "deflt,app"},
      {"http://h.test/app/x", "deflt,app"},
      {"http://h.test/application", ""},            // path match on a "/" boundary
      {"http://h.test/", ""},
      {"http://b.test/", ""},
      {"http://localhost/", "local"},
      {"http://127.0.0.1/", "ip"},
      {"http://x.127.0.0.1/", ""},  // a name ending in the address is another host
  };
  for (const Case& c : cases) EXPECT_EQ(sent(c.to), c.names) << c.to;
}

// A Path attribute that does not begin with "/" (or is empty) stands for the
// default path, the directory of the request path (RFC 6265 5.2.4, 5.1.4).
TEST_F(TransportCookieJar, PathNotBeginningWithSlashIsTheDefaultPath) {
  for (const char* attribute : {"Path=abc", "Path=", "Path= x/y", "Path"}) {
    SCOPED_TRACE(attribute);
    ASSERT_TRUE(store("http://h.test/dir/page", (std::string("p=1; Max-Age=60; ") + attribute).c_str()));
    EXPECT_EQ(sent("http://h.test/dir/x"), "p");
    EXPECT_EQ(sent("http://h.test/other"), "");
    jar.setMaxCookiesCount(0);
    jar.setMaxCookiesCount(50);
  }
  ASSERT_TRUE(store("http://h.test/dir/page", "p=1; Max-Age=60; Path=/"));
  EXPECT_EQ(sent("http://h.test/other"), "p");
}

TEST_F(TransportCookieJar, IdentityExpiryAndLimit) {
  ASSERT_TRUE(store("http://h.test/", "a=1; Max-Age=3600"));
  long expiry = jar.at(0)->getExpires();
  EXPECT_GT(expiry, 0);
  ASSERT_TRUE(store("http://h.test/", "a=2; Max-Age=3600"));  // a later one replaces it
  ASSERT_EQ(jar.count(), 1u);
  EXPECT_STREQ(jar.at(0)->getValue(), "2");
  EXPECT_FALSE(store("http://h.test/", "a=3; Max-Age=0"));  // an expired cookie removes the stored one
  EXPECT_EQ(jar.count(), 0u);
  ASSERT_TRUE(store("http://h.test/", "a=1; Max-Age=3600"));
  EXPECT_FALSE(store("http://h.test/", "a=2"));  // a session one takes it out (it lives with its object)
  EXPECT_EQ(jar.count(), 0u);
  EXPECT_FALSE(store("http://h.test/", "s=1"));  // session cookies stay out of the jar

  // Expired less than five seconds ago: still sent, then dropped once older.
  HTTPServerCookie recent("r", "1", nullptr, nullptr, static_cast<long>(std::time(nullptr)) - 2, false, false,
                          HTTPServerCookie::Lax);
  ASSERT_TRUE(jar.registerPersistentCookie(*url("http://h.test/"), recent, std::time(nullptr)));
  EXPECT_EQ(sent("http://h.test/"), "r");
  jar.removeOlderCookie();

  for (int i = 0; i < 51; i++)
    ASSERT_TRUE(store("http://h.test/", ("c" + std::to_string(i) + "=1; Max-Age=3600").c_str()));
  EXPECT_EQ(jar.count(), 50u);
  EXPECT_STREQ(jar.at(0)->getName(), "c1");
  jar.setMaxCookiesCount(10);
  EXPECT_EQ(jar.count(), 10u);
  EXPECT_STREQ(jar.at(0)->getName(), "c41");
}

// The query of a request URL is no part of its path: neither of the default
// path a cookie takes nor of the path it is matched against.
TEST_F(TransportCookieJar, QueryIsNoPartOfThePath) {
  ASSERT_TRUE(store("http://h.test/a/b?q=/x/y", "d=1; Max-Age=60"));
  ASSERT_TRUE(store("http://h.test/", "p=1; Max-Age=60; Path=/a"));
  EXPECT_EQ(sent("http://h.test/a/c"), "d,p");
  EXPECT_EQ(sent("http://h.test/a?x=1"), "d,p");
  EXPECT_EQ(sent("http://h.test/a/?x=/y"), "d,p");
  EXPECT_EQ(sent("http://h.test/ab?x=/a/"), "");
}
