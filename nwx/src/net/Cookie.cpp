// Cookies: parsing and writing Cookie and Set-Cookie values, matching a
// stored cookie against a request URL, and the client jar (oldest first,
// 50 cookies by default).
//
// Design. Matching follows RFC 6265: a cookie that came without a Domain
// attribute is host-only; a Domain attribute must domain-match the host that
// set it, with a "." boundary; paths match on a "/" boundary; Max-Age wins
// over Expires, whatever their order. Expires is read with the date
// algorithm of RFC 6265 (IMF, dash and asctime forms); a date it cannot
// read leaves the attribute out. A received cookie keeps its name and value
// as written and goes back unchanged; only cookies this side makes are
// URL-encoded. SameSite says when a browser may send a cookie across sites
// and plays no part in which host receives it. A store (the process's jar
// of persistent cookies, or a request object's session cookies) keeps each
// cookie in its prepared form: domain in lower case (host-only: the host),
// path (the default path when none, or one not beginning with "/"), and a
// creation serial that orders cookies of equal path length when sent.
#include "net/Cookie.h"

#include <arpa/inet.h>
#include <strings.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "NWXUtils.h"
#include "TransportLib.h"
#include "URLCoder.h"
#include "net/URL.h"

namespace transport {

namespace {

const char kSource[] = "src/net/Cookie";

char* copy(const char* s) { return s ? strdup(s) : nullptr; }

void replace(char*& field, const char* s) {
  char* c = copy(s);
  std::free(field);
  field = c;
}

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) a++;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) b--;
  return s.substr(a, b - a);
}

bool encodeStrict(VxmBuffer<char>& out, const char* s) {
  const char* cursor = s;
  char area[255];
  for (;;) {
    int status = 0;
    int n = VXM_URLEncode(area, sizeof area, &cursor, 1, &status);
    if (status == 0) return false;
    if (n > 0) out.append(area, static_cast<uint32_t>(n));
    if (status == 1) return true;
  }
}

std::string lower(const char* s) {
  std::string r(s ? s : "");
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool isIPAddress(const char* host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host, buf) == 1 || inet_pton(AF_INET6, host, buf) == 1;
}

// RFC 6265 5.1.3: identical, or a suffix after a "." of a host name.
bool domainMatch(const char* host, const char* domain) {
  std::string h = lower(host), d = lower(domain);
  if (!d.empty() && d[0] == '.') d.erase(0, 1);
  if (d.empty() || h.empty()) return false;
  if (h == d) return true;
  if (h.size() <= d.size() || isIPAddress(h.c_str())) return false;
  return h.compare(h.size() - d.size(), d.size(), d) == 0 && h[h.size() - d.size() - 1] == '.';
}

bool hasControl(const std::string& s) {
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  return false;
}

// RFC 6265 5.1.1: the delimiters between the tokens of a cookie date.
bool isDateDelimiter(unsigned char c) {
  return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Leading digits of a token: between min and max of them, and no digit
// right after; their value in n.
bool leadingNumber(const std::string& t, size_t& at, size_t min, size_t max, int& n) {
  size_t start = at;
  n = 0;
  while (at < t.size() && isDigit(t[at]) && at - start < max) n = n * 10 + (t[at++] - '0');
  return at - start >= min && (at == t.size() || !isDigit(t[at]));
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The cookie-date algorithm of RFC 6265 5.1.1, which reads the IMF form,
// the dash form of RFC 850 (two-digit years too) and asctime's form alike.
// False for a text it cannot read.
bool parseCookieDate(const char* text, long long& seconds) {
  static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};
  bool haveTime = false, haveDay = false, haveMonth = false, haveYear = false;
  int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
  const char* p = text;
  while (*p) {
    while (*p && isDateDelimiter(static_cast<unsigned char>(*p))) ++p;
    const char* b = p;
    while (*p && !isDateDelimiter(static_cast<unsigned char>(*p))) ++p;
    if (p == b) break;
    std::string t(b, p);
    size_t at = 0;
    int h, mi, se;
    if (!haveTime && leadingNumber(t, at, 1, 2, h) && at < t.size() && t[at] == ':' &&
        leadingNumber(t, ++at, 1, 2, mi) && at < t.size() && t[at] == ':' && leadingNumber(t, ++at, 1, 2, se)) {
      haveTime = true;
      hour = h;
      minute = mi;
      second = se;
      continue;
    }
    at = 0;
    if (!haveDay && leadingNumber(t, at, 1, 2, day)) {
      haveDay = true;
      continue;
    }
    if (!haveMonth && t.size() >= 3) {
      std::string head = lower(t.substr(0, 3).c_str());
      for (int i = 0; i < 12 && !haveMonth; ++i)
        if (head == kMonths[i]) {
          haveMonth = true;
          month = i + 1;
        }
      if (haveMonth) continue;
    }
    at = 0;
    if (!haveYear && leadingNumber(t, at, 2, 4, year)) haveYear = true;
  }
  if (!haveTime || !haveDay || !haveMonth || !haveYear) return false;
  if (year >= 70 && year <= 99) year += 1900;
  if (year >= 0 && year <= 69) year += 2000;
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap) || year < 1601 || hour > 23 ||
      minute > 59 || second > 59)
    return false;
  seconds = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400LL + hour * 3600LL +
            minute * 60LL + second;
  return true;
}

// An expiry in the form kept by a cookie: 0 is a session cookie and 1 a time
// long past, so every date up to 1 second after 1970 is 1.
long expiryOf(long long seconds) {
  if (seconds <= 1) return 1;
  if (seconds > static_cast<long long>(LONG_MAX)) return LONG_MAX;
  return static_cast<long>(seconds);
}

// RFC 6265 5.1.4: the directory of the request path.
std::string defaultPath(const char* path) {
  if (!path || path[0] != '/') return "/";
  const char* last = std::strrchr(path, '/');
  if (last == path) return "/";
  return std::string(path, last);
}

}  // namespace

HTTPCookie::HTTPCookie(const char* n, const char* v) : name(copy(n)), value(copy(v)) {}

HTTPCookie::HTTPCookie(const HTTPCookie& o) : name(copy(o.name)), value(copy(o.value)) {}

HTTPCookie::~HTTPCookie() {
  std::free(name);
  std::free(value);
}

void HTTPCookie::updateValue(const char* s) { replace(value, s); }

bool HTTPCookie::serializeCookie(VxmBuffer<char>& out) const {
  if (!name || !encodeStrict(out, name)) return false;
  if (value) {
    out.append("=", 1);
    if (!encodeStrict(out, value)) return false;
  }
  return true;
}

HTTPClientCookie::HTTPClientCookie() : HTTPCookie(), session(true), raw(false) {}

HTTPClientCookie::HTTPClientCookie(const char* n, const char* v) : HTTPCookie(n, v), session(true), raw(false) {}

HTTPClientCookie::HTTPClientCookie(const HTTPClientCookie& o) : HTTPCookie(o), session(o.session), raw(o.raw) {}

// A server cookie handed to a client is one a server set: it goes back as
// the server wrote it.
HTTPClientCookie::HTTPClientCookie(const HTTPServerCookie& s)
    : HTTPCookie(s.getName(), s.getValue()), session(s.isSession()), raw(true) {}

HTTPClientCookie* HTTPClientCookie::ParseCookieValue(const char* s, bool raw) {
  if (!s) return nullptr;
  const char* eq = std::strchr(s, '=');
  if (!eq) return nullptr;
  std::string rawName(s, eq), rawValue(eq + 1);
  std::string n = trim(rawName), v = trim(rawValue);
  if (n.empty() || (v.empty() && !rawValue.empty())) return nullptr;
  HTTPClientCookie* cookie;
  if (raw) {
    cookie = new HTTPClientCookie(n.c_str(), v.c_str());
  } else {
    char* dn = VXM_URLDecodeAll(n.c_str(), nullptr, nullptr);
    char* dv = VXM_URLDecodeAll(v.c_str(), nullptr, nullptr);
    if (!dn || !dv) {
      std::free(dn);
      std::free(dv);
      return nullptr;
    }
    cookie = new HTTPClientCookie(dn, dv);
    std::free(dn);
    std::free(dv);
  }
  cookie->raw = raw;
  return cookie;
}

bool HTTPClientCookie::serializeCookie(VxmBuffer<char>& out) const {
  if (!raw) return HTTPCookie::serializeCookie(out);
  if (!name) return false;
  out.append(name, static_cast<uint32_t>(std::strlen(name)));
  if (value) {
    out.append("=", 1);
    out.append(value, static_cast<uint32_t>(std::strlen(value)));
  }
  return true;
}

HTTPServerCookie::HTTPServerCookie()
    : HTTPCookie(), path(nullptr), domain(nullptr), expires(0), secure(false), httpOnly(false), sameSite(Lax),
      hostOnly(false) {}

HTTPServerCookie::HTTPServerCookie(const char* n) : HTTPServerCookie() { name = copy(n); }

HTTPServerCookie::HTTPServerCookie(const char* n, const char* v, const char* p, const char* d, long e, bool s,
                                   bool h, SameSiteValue ss)
    : HTTPCookie(n, v), path(copy(p)), domain(copy(d)), expires(e), secure(s), httpOnly(h), sameSite(ss),
      hostOnly(false) {}

HTTPServerCookie::HTTPServerCookie(const HTTPServerCookie& o)
    : HTTPCookie(o), path(copy(o.path)), domain(copy(o.domain)), expires(o.expires), secure(o.secure),
      httpOnly(o.httpOnly), sameSite(o.sameSite), hostOnly(o.hostOnly), creation(o.creation) {}

HTTPServerCookie::HTTPServerCookie(const HTTPServerCookie& o, const char* defaultDomain, const char* defaultPathText)
    : HTTPServerCookie(o) {
  if (!domain && defaultDomain) {
    domain = copy(defaultDomain);
    hostOnly = true;
  }
  if (!path && defaultPathText) path = copy(defaultPathText);
}

HTTPServerCookie::~HTTPServerCookie() {
  std::free(path);
  std::free(domain);
}

void HTTPServerCookie::setPath(const char* s) { replace(path, s); }

void HTTPServerCookie::setDomain(const char* s) {
  replace(domain, s);
  hostOnly = false;
}

HTTPServerCookie* HTTPServerCookie::ParseSetCookieValue(char* s) {
  if (!s) return nullptr;
  HTTPServerCookie* cookie = nullptr;
  bool haveMaxAge = false;
  long maxAgeExpiry = 0;
  time_t now = std::time(nullptr);
  char* save = nullptr;
  for (char* item = strtok_r(s, ";", &save); item; item = strtok_r(nullptr, ";", &save)) {
    char* eq = std::strchr(item, '=');
    std::string rawKey = eq ? std::string(item, eq) : std::string(item);
    std::string key = trim(rawKey);
    std::string rawValue = eq ? std::string(eq + 1) : std::string();
    std::string val = trim(rawValue);
    if (!cookie) {
      if (key.empty() && !eq) continue;  // an empty item before the pair
      // RFC 6265 5.2: name and value lose the blanks around them; an empty
      // value is a value ("sid= ; Max-Age=0" is a log-out).
      if (key.empty() || !eq) return nullptr;
      // Name and value are kept as written: the server alone knows their
      // encoding, and a value goes back to it byte for byte. Control bytes
      // (a tab aside) would go back too, to every host the cookie matches,
      // and some refuse any request that carries them: such a cookie is
      // ignored (RFC 6265bis 5.7).
      if (hasControl(key) || hasControl(val)) return nullptr;
      cookie = new HTTPServerCookie(key.c_str(), val.c_str(), nullptr, nullptr, 0, false, false, Lax);
      continue;
    }
    if (key.empty()) continue;
    const char* k = key.c_str();
    bool withValue = eq && !val.empty();
    if (!strcasecmp(k, "path")) {
      // RFC 6265 5.2.4: a path that does not begin with "/" stands for the
      // default path.
      cookie->setPath(withValue && val[0] == '/' ? val.c_str() : nullptr);
    } else if (!strcasecmp(k, "domain")) {
      cookie->setDomain(withValue ? val.c_str() : nullptr);
    } else if (!strcasecmp(k, "httponly")) {
      cookie->httpOnly = true;
    } else if (!strcasecmp(k, "secure")) {
      cookie->secure = true;
    } else if (!strcasecmp(k, "samesite")) {
      if (!withValue || !strcasecmp(val.c_str(), "lax"))
        cookie->sameSite = Lax;
      else if (!strcasecmp(val.c_str(), "strict"))
        cookie->sameSite = Strict;
      else if (!strcasecmp(val.c_str(), "none"))
        cookie->sameSite = None;
      else {
        delete cookie;
        return nullptr;
      }
    } else if (!strcasecmp(k, "expires")) {
      // RFC 6265 5.2.1: a date that cannot be read leaves the attribute out.
      long long t = 0;
      if (withValue && parseCookieDate(val.c_str(), t)) cookie->expires = expiryOf(t);
    } else if (!strcasecmp(k, "max-age") && withValue) {
      // RFC 6265 5.2.2: digits after an optional "-"; zero or less expires
      // now; anything else leaves the attribute out. A later one wins.
      const char* d = val.c_str() + (val[0] == '-' ? 1 : 0);
      if (*d && std::strspn(d, "0123456789") == std::strlen(d)) {
        haveMaxAge = true;
        if (val[0] == '-' || std::strspn(d, "0") == std::strlen(d)) {
          maxAgeExpiry = 1;
        } else {
          // At most about a hundred years ahead: no sum can overflow.
          errno = 0;
          long long n = std::strtoll(d, nullptr, 10);
          const long long kCap = 100LL * 366 * 86400;
          if (errno == ERANGE || n > kCap) n = kCap;
          maxAgeExpiry = expiryOf(static_cast<long long>(now) + n);
        }
      }
    }
  }
  if (!cookie) return nullptr;
  if (haveMaxAge) cookie->expires = maxAgeExpiry;
  if (cookie->sameSite == None && !cookie->secure) {
    delete cookie;
    return nullptr;
  }
  return cookie;
}

bool HTTPServerCookie::serializeParams(VxmBuffer<char>& out) const {
  auto add = [&](const char* s) { out.append(s, static_cast<uint32_t>(std::strlen(s))); };
  if (path) {
    add("; path=");
    add(path);
  }
  if (domain && !hostOnly) {
    add("; domain=");
    add(domain);
  }
  if (expires > 0) {
    add("; expires=");
    add(NWXUtils_DateToRFC822(static_cast<time_t>(expires)));
  }
  add("; SameSite=");
  add(sameSite == Strict ? "Strict" : sameSite == None ? "None" : "Lax");
  if (httpOnly) add("; HttpOnly");
  if (secure) add("; Secure");
  return true;
}

bool HTTPServerCookie::matchDomain(const char* host) const {
  if (!domain) return true;
  if (!host) return false;
  if (hostOnly) return strcasecmp(host, domain) == 0;
  return domainMatch(host, domain);
}

bool HTTPServerCookie::matchPath(const char* requestPath) const {
  if (!path) return true;
  const char* rp = requestPath && *requestPath ? requestPath : "/";
  size_t n = std::strlen(path);
  if (std::strncmp(rp, path, n) != 0) return false;
  return rp[n] == '\0' || (n > 0 && path[n - 1] == '/') || rp[n] == '/';
}

CookieManager::CookieManager() : maxCookies(50) { cookies.reserve(16); }

CookieManager::~CookieManager() {
  for (HTTPServerCookie* c : cookies) delete c;
}

void CookieManager::removeAt(size_t i) {
  delete cookies[i];
  cookies.erase(cookies.begin() + static_cast<std::ptrdiff_t>(i));
}

int CookieManager::getServerCookieIndex(const char* n, const char* host, const char* path, bool secure) const {
  for (size_t i = 0; i < cookies.size(); i++) {
    const HTTPServerCookie* c = cookies[i];
    if (n && c->getName() && !strcasecmp(c->getName(), n) && c->isSecure() == secure && c->matchDomain(host) &&
        c->matchPath(path))
      return static_cast<int>(i);
  }
  return -1;
}

void CookieManager::removeOlderCookie() {
  if (!cookies.empty()) removeAt(0);
}

void CookieManager::setMaxCookiesCount(unsigned n) {
  // Lowering the maximum keeps the n youngest cookies.
  while (cookies.size() > n) removeAt(0);
  maxCookies = n;
}

unsigned long long CookieManager::NextCreation() {
  static std::atomic<unsigned long long> serial{0};
  return ++serial;
}

void CookieManager::collect(const URL& url, std::vector<const HTTPServerCookie*>& out, time_t now) {
  if (cookies.empty()) return;
  bool traced = TransportLib::DebugLevel >= 3;
  if (traced) trace::BlockHeader(kSource, __LINE__, "Cookie");
  for (size_t i = 0; i < cookies.size();) {
    HTTPServerCookie* c = cookies[i];
    if (c->hasExpired(now)) {
      if (traced) {
        trace::BlockLine(kSource, __LINE__, c->getName(), "");
        trace::BlockLine(kSource, __LINE__, " has expired", "\n");
      }
      removeAt(i);
      continue;
    }
    if ((!c->isSecure() || url.scheme == URL::HTTPS) && c->matchDomain(url.getHost()) &&
        c->matchPath(url.getDocument())) {
      if (traced) {
        trace::BlockLine(kSource, __LINE__, c->getName(), "");
        trace::BlockLine(kSource, __LINE__, " required", "\n");
      }
      out.push_back(c);
    }
    i++;
  }
  if (traced) {
    trace::BlockEnd(kSource, __LINE__);
    std::fflush(stdout);
  }
}

void CookieManager::retrieveMatchingList(const URL& url, ClientCookieList& list) {
  list.clear();
  std::vector<const HTTPServerCookie*> matched;
  collect(url, matched, std::time(nullptr));
  for (const HTTPServerCookie* c : matched) {
    HTTPClientCookie* sent = new HTTPClientCookie(*c);
    if (!list.append(sent)) delete sent;
  }
}

bool CookieManager::DomainAllowed(const char* host, const HTTPServerCookie& cookie) {
  if (!cookie.getDomain() || cookie.isHostOnly()) return true;
  if (!host || !domainMatch(host, cookie.getDomain())) return false;
  std::string d = lower(cookie.getDomain());
  if (!d.empty() && d[0] == '.') d.erase(0, 1);
  return d.find('.') != std::string::npos || d == lower(host);
}

HTTPServerCookie* CookieManager::Prepare(const URL& url, const HTTPServerCookie& cookie) {
  const char* host = url.getHost();
  // A Domain attribute must cover the host that set the cookie.
  if (!DomainAllowed(host, cookie)) return nullptr;
  bool hostOnly = !cookie.getDomain() || cookie.isHostOnly();
  // Kept in the form that is compared: lower case, no leading dot.
  std::string domain = lower(hostOnly ? host : cookie.getDomain());
  if (!domain.empty() && domain[0] == '.') domain.erase(0, 1);
  // An address names one host: a Domain attribute that is one is the
  // host's own (a host-only cookie), or refused; never a domain for names
  // that end in it.
  if (!hostOnly && isIPAddress(domain.c_str())) {
    if (domain != lower(host)) return nullptr;
    hostOnly = true;
  }
  std::string path = defaultPath(url.getDocument());
  if (!hostOnly) {
    HTTPServerCookie* prepared = new HTTPServerCookie(cookie, nullptr, path.c_str());
    prepared->setDomain(domain.c_str());
    return prepared;
  }
  HTTPServerCookie bare(cookie);
  bare.setDomain(nullptr);
  return new HTTPServerCookie(bare, domain.c_str(), path.c_str());
}

bool CookieManager::takeOut(const HTTPServerCookie& p, unsigned long long& creation) {
  for (size_t i = 0; i < cookies.size(); i++) {
    const HTTPServerCookie* c = cookies[i];
    if (c->getName() && p.getName() && !strcasecmp(c->getName(), p.getName()) && c->getDomain() &&
        p.getDomain() && !strcasecmp(c->getDomain(), p.getDomain()) && c->getPath() && p.getPath() &&
        !std::strcmp(c->getPath(), p.getPath())) {
      creation = c->getCreation();
      removeAt(i);
      return true;
    }
  }
  return false;
}

bool CookieManager::overlaysSecure(const HTTPServerCookie& p) const {
  if (!p.getName() || !p.getDomain()) return false;
  for (const HTTPServerCookie* c : cookies)
    if (c->isSecure() && c->getName() && !strcasecmp(c->getName(), p.getName()) && c->getDomain() &&
        (domainMatch(c->getDomain(), p.getDomain()) || domainMatch(p.getDomain(), c->getDomain())) &&
        c->matchPath(p.getPath()))
      return true;
  return false;
}

bool CookieManager::insert(HTTPServerCookie* prepared) {
  if (maxCookies == 0) {
    delete prepared;
    return false;
  }
  while (cookies.size() >= maxCookies) removeAt(0);
  if (prepared->getCreation() == 0) prepared->setCreation(NextCreation());
  cookies.push_back(prepared);
  return true;
}

bool CookieManager::registerPersistentCookie(const URL& url, const HTTPServerCookie& cookie, time_t now) {
  std::unique_ptr<HTTPServerCookie> prepared(Prepare(url, cookie));
  if (!prepared) return false;
  // The stored cookie of the same name, domain and path is replaced, or
  // taken out by an expired or a session one (RFC 6265 5.3 step 11),
  // whatever the path of the request whose answer named it: a log-out
  // answered at another path reaches it.
  unsigned long long creation = 0;
  takeOut(*prepared, creation);
  if (prepared->isSession() || prepared->hasExpired(now)) return false;
  prepared->setCreation(creation);
  return insert(prepared.release());
}

}  // namespace transport
