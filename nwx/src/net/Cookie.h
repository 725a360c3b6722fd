// Cookies: the cookie of a Cookie header, the cookie of a Set-Cookie header
// and the client jar that keeps persistent cookies between requests.
#pragma once

#include <ctime>
#include <vector>

#include "Vector.h"
#include "VxmBuffer.h"
#include "qbx_export.h"

namespace transport {

class URL;

class QBX_API HTTPCookie {
 public:
  HTTPCookie(const char* name, const char* value);
  HTTPCookie(const HTTPCookie& other);
  HTTPCookie& operator=(const HTTPCookie&) = delete;
  virtual ~HTTPCookie();
  // Appends name, "=" and value, both URL-encoded in the strict mode.
  virtual bool serializeCookie(VxmBuffer<char>& out) const;
  virtual bool isSession() const = 0;

  const char* getName() const { return name; }
  const char* getValue() const { return value; }
  void updateValue(const char* text);

 protected:
  HTTPCookie() : name(nullptr), value(nullptr) {}
  char* name;
  char* value;
};

class HTTPServerCookie;

class QBX_API HTTPClientCookie : public HTTPCookie {
 public:
  HTTPClientCookie();
  HTTPClientCookie(const char* name, const char* value);
  HTTPClientCookie(const HTTPClientCookie& other);
  explicit HTTPClientCookie(const HTTPServerCookie& server);

  // One name=value pair of a Cookie header; raw keeps both halves as written,
  // otherwise both are URL-decoded. Null for a malformed pair.
  static HTTPClientCookie* ParseCookieValue(const char* text, bool raw);
  bool serializeCookie(VxmBuffer<char>& out) const override;
  bool isSession() const override { return session; }
  bool isRaw() const { return raw; }

 private:
  bool session;
  bool raw;
};

class QBX_API HTTPServerCookie : public HTTPCookie {
 public:
  enum SameSiteValue { Lax = 0, Strict = 1, None = 2 };

  HTTPServerCookie();
  explicit HTTPServerCookie(const char* name);
  HTTPServerCookie(const char* name, const char* value, const char* path, const char* domain, long expires,
                   bool secure, bool httpOnly, SameSiteValue sameSite);
  HTTPServerCookie(const HTTPServerCookie& other);
  // A copy whose missing domain becomes defaultDomain (host-only: it is then
  // sent to that host alone) and whose missing path becomes defaultPath.
  HTTPServerCookie(const HTTPServerCookie& other, const char* defaultDomain, const char* defaultPath);
  ~HTTPServerCookie() override;

  // Parses a Set-Cookie value (the text is cut up while parsing). Null for a
  // malformed value.
  static HTTPServerCookie* ParseSetCookieValue(char* text);

  void setValue(const char* text) { updateValue(text); }
  void setPath(const char* text);
  void setDomain(const char* text);
  void setExpires(long seconds) { expires = seconds; }
  void setSecure(bool on) { secure = on; }
  void setHttpOnly(bool on) { httpOnly = on; }
  void setSameSite(SameSiteValue v) { sameSite = v; }
  bool serializeParams(VxmBuffer<char>& out) const;

  // Domain match of RFC 6265 (5.1.3): a host-only cookie goes to its own host
  // only; otherwise the host equals the domain or ends with "." + domain
  // (never for an IP address). Case-insensitive. True without a domain.
  bool matchDomain(const char* host) const;
  // Path match of RFC 6265 (5.1.4): equal, or the cookie path is a prefix
  // ending at a "/" of the request path. True without a path.
  bool matchPath(const char* path) const;
  bool hasExpired(time_t now) const { return expires != 0 && expires < now - 5; }
  bool isSession() const override { return expires == 0; }

  const char* getPath() const { return path; }
  const char* getDomain() const { return domain; }
  long getExpires() const { return expires; }
  bool isSecure() const { return secure; }
  bool isHttpOnly() const { return httpOnly; }
  bool isHostOnly() const { return hostOnly; }
  SameSiteValue getSameSite() const { return sameSite; }
  // When the cookie entered a store (a serial of the process, 0 before):
  // among cookies of equal path length the earlier goes first. A cookie
  // that replaces a stored one keeps that one's time (RFC 6265 5.3).
  unsigned long long getCreation() const { return creation; }
  void setCreation(unsigned long long serial) { creation = serial; }

 private:
  char* path;
  char* domain;
  long expires;  // 0 session; 1 a date that could not be read
  bool secure;
  bool httpOnly;
  SameSiteValue sameSite;
  bool hostOnly;  // domain set from the request host, not by a Domain attribute
  unsigned long long creation = 0;
};

// Cookies handed to a request: the receiver takes ownership of each.
using ClientCookieList = Vector<HTTPClientCookie*>;

// A store of received cookies, each with its domain (host-only unless a
// Domain attribute named one), path, expiry and flags, oldest first. The
// process keeps one for persistent cookies (the jar); each HTTP request
// object keeps one for its session cookies. Both follow one rule set
// (RFC 6265 5.3 and 5.4): a cookie is the one of its name, domain and path,
// and a later one replaces it in whichever store holds it.
class QBX_API CookieManager {
 public:
  CookieManager();
  CookieManager(const CookieManager&) = delete;
  CookieManager& operator=(const CookieManager&) = delete;
  virtual ~CookieManager();

  void retrieveMatchingList(const URL& url, ClientCookieList& list);
  // Stores a persistent cookie received from url, replacing the one of its
  // name, domain and path; a session or expired cookie only takes that one
  // out. True when the cookie was stored.
  bool registerPersistentCookie(const URL& url, const HTTPServerCookie& cookie, time_t now);

  // The form a cookie received from url is stored in: its domain the host
  // (host-only) unless a Domain attribute names one, in lower case without
  // a leading dot; its path the default path of url (RFC 6265 5.1.4)
  // unless a Path attribute names one. Null when the host may not set it
  // (DomainAllowed).
  static HTTPServerCookie* Prepare(const URL& url, const HTTPServerCookie& cookie);
  // Takes out the stored cookie of the same name, domain and path as the
  // prepared one; its creation serial into creation. True when one was.
  bool takeOut(const HTTPServerCookie& prepared, unsigned long long& creation);
  // Stores a prepared cookie (taking ownership), the oldest going first
  // when the store is full; false when the store holds none (it is freed).
  bool insert(HTTPServerCookie* prepared);
  // Appends the live cookies that go with a request to url (RFC 6265 5.4:
  // domain, path, Secure only over https); expired ones leave the store.
  void collect(const URL& url, std::vector<const HTTPServerCookie*>& out, time_t now);
  // Whether a stored Secure cookie has the prepared one's name, a domain
  // that domain-matches its domain or the other way round, and a path its
  // path is on (RFC 6265bis 5.7): one an answer over http may not touch.
  bool overlaysSecure(const HTTPServerCookie& prepared) const;
  // A new creation serial of the process.
  static unsigned long long NextCreation();
  // Whether the host may set the cookie's Domain attribute: one that covers
  // it (RFC 6265 5.3), and no top-level name (no inner dot) but the host's
  // own, which would reach every host under it.
  static bool DomainAllowed(const char* host, const HTTPServerCookie& cookie);
  int getServerCookieIndex(const char* name, const char* host, const char* path, bool secure) const;
  void removeOlderCookie();
  void setMaxCookiesCount(unsigned n);

  unsigned count() const { return static_cast<unsigned>(cookies.size()); }
  const HTTPServerCookie* at(unsigned i) const { return cookies[i]; }
  unsigned getMaxCookiesCount() const { return maxCookies; }

 private:
  void removeAt(size_t i);
  std::vector<HTTPServerCookie*> cookies;  // owned, oldest first
  unsigned maxCookies;
};

}  // namespace transport
