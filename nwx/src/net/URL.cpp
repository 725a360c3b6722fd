// URL model: parsing a URL text into scheme, host, port, path and query,
// composing it again, comparing URLs and editing their paths.
//
// Design. Every text field is a growable buffer kept zero-terminated with
// its length excluding the zero, so getHost()/getDocument() are C strings.
// Parsing never throws: the query code's URL exceptions are caught, deleted
// and turned into a failed parse. Ports outside 1-65535 are refused, and an
// IPv6 literal (stored without brackets) is composed with its brackets again,
// so that the text of a URL always parses back to the same URL.
#include "net/URL.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Converter.h"
#include "MD5.h"
#include "TransportExceptions.h"
#include "TransportLib.h"
#include "URLCoder.h"

namespace transport {

// Parses, composes and edits URLs. Create() and CreateRaw() run parseProtocol(), then
// parseHostAndPort() for the network schemes, then the path and query step; each step returns
// where the next one starts, or null to fail the whole parse. The scheme is one of these five
// pointers and is compared by address, not by text. Parsing with decoding fills both document, the
// decoded path, and encodedDocument, the path as sent, which toBaseUrl() needs. The editing
// methods change document only.
const char* const URL::HTTP = "http";
const char* const URL::HTTPS = "https";
const char* const URL::TCP = "tcp";
const char* const URL::TCPS = "tcps";
const char* const URL::FILE = "file";

namespace {

const char kSource[] = "src/net/URL";

void terminate(VxmBuffer<char>& b) {
  // append() counts the zero in length, so the decrement takes it out again while the byte stays
  // in place.
  if (b.append("", 1)) b.length--;
}

void setText(VxmBuffer<char>& b, const char* s, size_t n) {
  b.length = 0;
  if (n) b.append(s, static_cast<uint32_t>(n));
  terminate(b);
}

// A null text is stored as an empty one.
void setText(VxmBuffer<char>& b, const char* s) { setText(b, s ? s : "", s ? std::strlen(s) : 0); }

void addText(VxmBuffer<char>& b, const char* s, size_t n) {
  if (n) b.append(s, static_cast<uint32_t>(n));
  terminate(b);
}

void addText(VxmBuffer<char>& b, const char* s) { addText(b, s, std::strlen(s)); }

// The buffer's text (the zero is always there after the helpers above).
const char* text(const VxmBuffer<char>& b) { return b.length ? b.data : ""; }

std::string composed(const URL& url) {
  // The text always includes the query, so match() and getMD5() both depend on it.
  VxmBuffer<char> b(128);
  url.toString(b, true);
  return std::string(b.data, b.length);
}

bool isSchemeConstant(const char* s) {
  // Compares addresses: a caller's own "http" string is not accepted, since the rest of the class
  // tests the scheme by pointer too.
  return s == URL::HTTP || s == URL::HTTPS || s == URL::TCP || s == URL::TCPS || s == URL::FILE;
}

bool hostCharacter(unsigned char c) {
  // strchr() would also find the terminating zero for c == 0; the caller stops before the end of
  // the host, so that value does not arrive. "@" and "%" are not in the list, so user names and
  // escapes in a host are refused.
  return std::isalnum(c) || std::strchr("-._~!$&'()*+,;=", c) != nullptr;
}

bool dirTextAllowed(const char* s, size_t n, bool slashAllowed) {
  // A null or empty directory text is refused, not treated as "nothing to add".
  if (!s || n == 0) return false;
  for (size_t i = 0; i < n; i++) {
    if (s[i] == '*' || s[i] == ':' || s[i] == '?' || s[i] == '\0') return false;
    if (!slashAllowed && s[i] == '/') return false;
  }
  return true;
}

// An http or https URL text without its fragment: what follows "#" only
// concerns the client and is never sent.
std::string beforeFragment(const char* s) {
  const char* hash = std::strchr(s, '#');
  return hash ? std::string(s, hash) : std::string(s);
}

// The text between its leading and trailing "/" characters.
std::string trimSlashes(const char* s, size_t n) {
  // a and b bound the half-open range that is kept: "/a/b/" ends with a = 1 and b = 4, giving
  // "a/b". A text of slashes only gives an empty string.
  size_t a = 0, b = n;
  while (a < b && s[a] == '/') a++;
  while (b > a && s[b - 1] == '/') b--;
  return std::string(s + a, b - a);
}

}  // namespace

URL::URL()
    : scheme(nullptr),
      host(32),
      port(0),
      document(128),
      encodedDocument(128),
      queryText(32),
      queryDropped(false),
      ipv6Literal(false) {
  // Writes the terminating zero into each buffer, so the C string getters work before anything is
  // parsed.
  setText(host, "");
  setText(document, "");
  setText(encodedDocument, "");
  setText(queryText, "");
}

// The scheme pointer is stored, not copied, and must be one of the URL constants for the scheme
// tests to work. The host is given without brackets; a ":" in it marks an IPv6 literal.
URL::URL(const char* s, const char* h, int p) : URL() {
  scheme = s;
  setText(host, h);
  port = p;
  ipv6Literal = h && std::strchr(h, ':') != nullptr;
}

URL::URL(const URL& o)
    : scheme(o.scheme),
      host(o.host),
      port(o.port),
      document(o.document),
      encodedDocument(o.encodedDocument),
      queryText(o.queryText),
      query(o.query),
      queryDropped(o.queryDropped),
      ipv6Literal(o.ipv6Literal) {
  // The zero lies outside length, so it is written again here instead of relying on the buffer
  // copy to carry it.
  terminate(host);
  terminate(document);
  terminate(encodedDocument);
  terminate(queryText);
}

URL::~URL() = default;

// Returns the text after "://", or the whole text when there is no separator; the scheme is then
// defaultScheme, or FILE if that is null. An unknown scheme gives null.
const char* URL::parseProtocol(const char* s, const char* defaultScheme) {
  if (!s) return nullptr;
  const char* sep = std::strstr(s, "://");
  if (!sep) {
    scheme = defaultScheme ? defaultScheme : FILE;
    return s;
  }
  size_t n = static_cast<size_t>(sep - s);
  const char* found = nullptr;
  // The length is tested first, so "tcp" cannot match the start of "tcps". Case is ignored, and
  // found takes the constant that later pointer tests expect.
  if (n == 3 && !strncasecmp(s, "tcp", 3))
    found = TCP;
  else if (n == 4 && !strncasecmp(s, "http", 4))
    found = HTTP;
  else if (n == 4 && !strncasecmp(s, "tcps", 4))
    found = TCPS;
  else if (n == 4 && !strncasecmp(s, "file", 4))
    found = FILE;
  else if (n == 5 && !strncasecmp(s, "https", 5))
    found = HTTPS;
  if (!found) return nullptr;
  scheme = found;
  return sep + 3;
}

// Returns a pointer into s at the path, or at the final zero if there is none, so s must outlive
// the result. Host and port are stored only after their checks; a failed parse leaves the host
// empty and the port 0.
const char* URL::parseHostAndPort(const char* s, bool hostRequired) {
  setText(host, "");
  port = 0;
  ipv6Literal = false;
  if (!s) return nullptr;
  const char* hostStart;
  const char* hostEnd;
  const char* portStart = nullptr;
  const char* portEnd = nullptr;
  const char* rest;
  // For "[::1]:8080/x" the host is "::1", the port text "8080" and the rest "/x". The brackets are
  // needed to tell the colons of the address from the one before the port.
  if (*s == '[') {
    const char* close = std::strchr(s, ']');
    if (!close) return nullptr;
    hostStart = s + 1;
    hostEnd = close;
    const char* after = close + 1;
    if (*after == ':') {
      portStart = after + 1;
      portEnd = std::strchr(portStart, '/');
      if (!portEnd) portEnd = portStart + std::strlen(portStart);
      rest = portEnd;
    } else if (*after == '/' || *after == '\0') {
      rest = after;
    } else {
      // Only a port, a path or the end may follow the closing bracket.
      return nullptr;
    }
    if (hostStart == hostEnd) return nullptr;
    for (const char* p = hostStart; p < hostEnd; p++)
      if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != ':' && *p != '.') return nullptr;
    ipv6Literal = true;
  } else {
    // Text that does not start like a host, such as "/a/b", is all path when no host is required.
    if (!std::isalnum(static_cast<unsigned char>(*s))) return hostRequired ? nullptr : s;
    const char* slash = std::strchr(s, '/');
    const char* colon = std::strchr(s, ':');
    hostStart = s;
    // A colon after the first slash belongs to the path: "h/a:b" has no port.
    if (colon && (!slash || colon < slash)) {
      hostEnd = colon;
      portStart = colon + 1;
      portEnd = slash ? slash : colon + std::strlen(colon);
    } else {
      hostEnd = slash ? slash : s + std::strlen(s);
    }
    rest = slash ? slash : s + std::strlen(s);
    for (const char* p = hostStart; p < hostEnd; p++)
      if (!hostCharacter(static_cast<unsigned char>(*p))) return nullptr;
  }
  // An empty port, as in "h:/x", is accepted and leaves port at 0, meaning none was given.
  if (portStart && portEnd > portStart) {
    size_t n = static_cast<size_t>(portEnd - portStart);
    // Five digits give at most 99999, so value cannot overflow before the range check.
    if (n > 5) return nullptr;
    int value = 0;
    for (size_t i = 0; i < n; i++) {
      if (!std::isdigit(static_cast<unsigned char>(portStart[i]))) return nullptr;
      value = value * 10 + (portStart[i] - '0');
    }
    // A port is a 16-bit number other than 0.
    if (value < 1 || value > 65535) return nullptr;
    port = value;
  }
  setText(host, hostStart, static_cast<size_t>(hostEnd - hostStart));
  return rest;
}

// Encodes s in pieces of up to 255 bytes, with the coder moving cursor forward between calls.
// Status 0 is a failure, 1 means the text is finished, and anything else asks for another round.
// The pieces are appended, so the caller must empty document first.
bool URL::urlEncodeDocument(const char* s) {
  if (!s) return false;
  const char* cursor = s;
  char area[255];
  for (;;) {
    int status = 0;
    int n = VXM_URLEncode(area, sizeof area, &cursor, 0, &status);
    if (status == 0) return false;
    // A decoded NUL would end the path early (/a%00b read as /a).
    if (n > 0 && std::memchr(area, 0, static_cast<size_t>(n))) return false;
    if (n > 0) document.append(area, static_cast<uint32_t>(n));
    if (status == 1) break;
  }
  terminate(document);
  return true;
}

// Works in pieces like urlEncodeDocument() and also appends to document. On failure document may
// hold part of the path, and the callers give up the parse.
bool URL::urlDecodeDocument(const char* s) {
  if (!s) return false;
  const char* cursor = s;
  char area[255];
  for (;;) {
    int status = 0;
    int n = VXM_URLDecode(area, sizeof area, &cursor, &status);
    if (status == 0) return false;
    // A decoded NUL would end the path early (/a%00b read as /a).
    if (n > 0 && std::memchr(area, 0, static_cast<size_t>(n))) return false;
    if (n > 0) document.append(area, static_cast<uint32_t>(n));
    if (status == 1) break;
  }
  terminate(document);
  return true;
}

// With decode the text is taken as sent: the path is unescaped and its raw form kept in
// encodedDocument. Without decode the text is plain and gets escaped, while encodedDocument and
// queryText stay empty.
bool URL::parseHTTPDocumentAndQuery(const char* s, bool decode) {
  setText(document, "");
  setText(encodedDocument, "");
  setText(queryText, "");
  query.clear();
  queryDropped = false;
  if (!s || !*s) {
    setText(document, "/");
    setText(encodedDocument, "/");
    return true;
  }
  if (*s != '.' && *s != '/' && *s != '*') return false;
  // The query is split off before any decoding, so an escaped "?" stays in the path: "/a%3Fb?c"
  // gives the path "/a?b" and the query "c".
  const char* mark = std::strchr(s, '?');
  std::string path = mark ? std::string(s, mark) : std::string(s);
  if (decode) {
    if (mark) {
      setText(queryText, mark + 1);
      try {
        queryDropped = query.urlDecodeQueryString(mark + 1);
      } catch (URLException* e) {
        delete e;
        return false;
      }
    }
    setText(encodedDocument, path.c_str(), path.size());
    if (!urlDecodeDocument(path.c_str())) return false;
    // Both forms of the path are brought to the local code page, so toBaseUrl() can search them
    // for the same segment.
    for (VxmBuffer<char>* b : {&document, &encodedDocument}) {
      char* converted = ConverterDefaultTranslateAllFromUTF8ToLCP(text(*b), b->length);
      if (!converted) {
        if (TransportLib::DebugLevel > 2)
          trace::Message(kSource, __LINE__, "URL-ERROR : conversion from UTF-8 failed", text(*b));
        return false;
      }
      // Measured with strlen(), which loses nothing because urlDecodeDocument() refuses a decoded
      // zero.
      setText(*b, converted);
      std::free(converted);
    }
    return true;
  }
  if (mark) {
    try {
      query.urlEncodeQueryString(mark + 1);
    } catch (URLException* e) {
      delete e;
      return false;
    }
  }
  // Conversion to UTF-8 comes before escaping, so the escapes stand for UTF-8 bytes.
  char* utf8 = ConverterDefaultTranslateAllFromLCPToUTF8(path.c_str(), path.size());
  if (!utf8) {
    if (TransportLib::DebugLevel > 2) trace::Message(kSource, __LINE__, "URL-ERROR : conversion to UTF-8 failed", path.c_str());
    return false;
  }
  bool ok = urlEncodeDocument(utf8);
  std::free(utf8);
  return ok;
}

// A file URL has no query: the whole text, including any "?", is handled as the path.
bool URL::parseFileDocument(const char* s, bool decode) {
  query.clear();
  setText(document, "");
  if (!s) return false;
  if (decode) {
    if (!urlDecodeDocument(s)) return false;
    char* converted = ConverterDefaultTranslateAllFromUTF8ToLCP(text(document), document.length);
    if (!converted) return false;
    setText(document, converted);
    std::free(converted);
    return true;
  }
  char* utf8 = ConverterDefaultTranslateAllFromLCPToUTF8(s, std::strlen(s));
  if (!utf8) return false;
  bool ok = urlEncodeDocument(utf8);
  std::free(utf8);
  return ok;
}

// Returns a new URL that the caller owns, or null if a step fails; the unique_ptr then frees the
// partly filled object.
URL* URL::Create(const char* s, bool decode, bool hostRequired, const char* defaultScheme) {
  if (!s) return nullptr;
  std::unique_ptr<URL> url(new URL());
  const char* rest = url->parseProtocol(s, defaultScheme);
  if (!rest) return nullptr;
  if (url->scheme == HTTP || url->scheme == HTTPS) {
    // rest will point into target, so target has to live until the path has been parsed.
    std::string target = beforeFragment(rest);
    rest = url->parseHostAndPort(target.c_str(), hostRequired);
    if (!rest || !url->parseHTTPDocumentAndQuery(rest, decode)) return nullptr;
  } else if (url->scheme == TCP || url->scheme == TCPS) {
    rest = url->parseHostAndPort(rest, hostRequired);
    // A tcp or tcps URL names only host and port; a lone "/" after them is tolerated, any other
    // path is refused.
    if (!rest || (*rest && std::strcmp(rest, "/") != 0)) return nullptr;
  } else if (url->scheme == FILE) {
    if (!url->parseFileDocument(rest, decode)) return nullptr;
  }
  return url.release();
}

// Differs from Create() for http and https: the path is stored exactly as written and the query is
// only split, with no escaping or unescaping. File URLs still go through the encoding step.
URL* URL::CreateRaw(const char* s, bool hostRequired, const char* defaultScheme) {
  if (!s) return nullptr;
  std::unique_ptr<URL> url(new URL());
  const char* rest = url->parseProtocol(s, defaultScheme);
  if (!rest) return nullptr;
  if (url->scheme == HTTP || url->scheme == HTTPS) {
    std::string target = beforeFragment(rest);
    rest = url->parseHostAndPort(target.c_str(), hostRequired);
    if (!rest) return nullptr;
    if (!*rest) {
      setText(url->document, "/");
      return url.release();
    }
    if (*rest != '.' && *rest != '/') return nullptr;
    const char* mark = std::strchr(rest, '?');
    // The path ends at the "?" if there is one, else at the end of the text.
    setText(url->document, rest, mark ? static_cast<size_t>(mark - rest) : std::strlen(rest));
    if (mark) {
      try {
        url->query.urlSplitQueryString(mark + 1);
      } catch (URLException* e) {
        delete e;
        return nullptr;
      }
    }
  } else if (url->scheme == TCP || url->scheme == TCPS) {
    rest = url->parseHostAndPort(rest, hostRequired);
    if (!rest || (*rest && std::strcmp(rest, "/") != 0)) return nullptr;
  } else if (url->scheme == FILE) {
    if (!url->parseFileDocument(rest, false)) return nullptr;
  }
  return url.release();
}

// Resolves relative against base: scheme, host and port come from base, the query from relative.
// With base path "/a/b.html", "c.html" gives "/a/c.html" and "/x" gives "/x". A "../c" gives
// "/a/../c", which stays so until normalize() is called. The caller owns the result.
URL* URL::Create(const URL& base, const URL& relative) {
  URL* url = new URL(base);
  const char* path = text(relative.document);
  if (*path == '/') {
    url->replaceDocument(path, 0);
  } else {
    url->removeFilename();
    if (*path) url->appendDocument(path, 0);
  }
  url->query.assign(relative.query);
  return url;
}

void URL::toProtocol(VxmBuffer<char>& out) const {
  const char* s = scheme ? scheme : "";
  out.append(s, static_cast<uint32_t>(std::strlen(s)));
  out.append("://", 3);
}

void URL::toHostAndPort(VxmBuffer<char>& out) const {
  if (ipv6Literal) out.append("[", 1);
  out.append(host.data, host.length);
  if (ipv6Literal) out.append("]", 1);
  if (port > 0) {
    // A positive int has at most 10 digits, so with the colon and the zero 12 bytes are enough.
    char digits[16];
    int n = std::snprintf(digits, sizeof digits, ":%d", port);
    out.append(digits, static_cast<uint32_t>(n));
  }
}

void URL::toQueryString(VxmBuffer<char>& out) const {
  for (uint32_t i = 0; i < query.size(); i++) {
    out.append(i == 0 ? "?" : "&", 1);
    out.append(query[i].key, static_cast<uint32_t>(std::strlen(query[i].key)));
    // A null value and an empty one differ: the first is written as "a", the second as "a=".
    if (query[i].value) {
      out.append("=", 1);
      out.append(query[i].value, static_cast<uint32_t>(std::strlen(query[i].value)));
    }
  }
}

void URL::toDocument(VxmBuffer<char>& out, bool withQuery) const {
  out.append(document.data, document.length);
  if (withQuery) toQueryString(out);
}

void URL::toSubDocument(VxmBuffer<char>& out, unsigned from) const {
  // A start at or past the end adds nothing, and the subtraction cannot wrap below zero.
  if (from < document.length) out.append(document.data + from, document.length - from);
}

void URL::toString(VxmBuffer<char>& out, bool withQuery) const {
  toProtocol(out);
  // tcp URLs have no path to write and file URLs no host; the remaining schemes write both.
  if (scheme == TCP || scheme == TCPS) {
    toHostAndPort(out);
  } else if (scheme == FILE) {
    toDocument(out, withQuery);
  } else {
    toHostAndPort(out);
    toDocument(out, withQuery);
  }
}

// Splits the URL after a path segment: for "/app/x/y" and "/app" the new URL has the path "/app"
// and rest receives "/x/y". Returns null, leaving rest alone, if the segment is absent or does not
// end at a "/" or the end of the path. The caller owns the new URL.
URL* URL::toBaseUrl(const char* segment, VxmBuffer<char>& rest) const {
  if (!segment || !*segment) return nullptr;
  const char* doc = text(document);
  // Only the first occurrence in the decoded path is tested, so "/app" is not found in
  // "/apple/app".
  const char* at = std::strstr(doc, segment);
  if (!at) return nullptr;
  size_t n = std::strlen(segment);
  const char* after = at + n;
  if (*after != '/' && *after != '\0') return nullptr;
  // The rest is taken from the path as sent: there too the segment must end
  // at a "/", or the separator was an encoded one ("/v%2Fx"), which is data
  // and no segment boundary.
  const char* encAt = nullptr;
  if (*after) {
    const char* enc = text(encodedDocument);
    for (encAt = std::strstr(enc, segment); encAt && encAt[n] != '/'; encAt = std::strstr(encAt + 1, segment)) {
    }
    if (!encAt) return nullptr;
  }
  URL* url = new URL(*this);
  setText(url->document, doc, static_cast<size_t>(after - doc));
  // rest stays empty when the path ends with the segment, because encAt is null then.
  setText(rest, "");
  if (encAt) {
    const char* enc = text(encodedDocument);
    // Copied from encodedDocument, so the rest is still escaped and the receiver has to decode it.
    setText(rest, encAt + n);
    setText(url->encodedDocument, enc, static_cast<size_t>(encAt + n - enc));
  }
  return url;
}

bool URL::match(const char* s) const { return s && strcasecmp(composed(*this).c_str(), s) == 0; }

bool URL::match(const URL& other) const { return strcasecmp(composed(*this).c_str(), composed(other).c_str()) == 0; }

int URL::getDefaultPort() const {
  if (scheme == HTTP) return 80;
  if (scheme == HTTPS) return 443;
  // 0 means that the scheme has no default port.
  return 0;
}

// Returns null when the path is empty or ends in "/". The pointer leads into document and is valid
// only until the path changes.
const char* URL::getFilename() const {
  if (document.length == 0) return nullptr;
  const char* doc = text(document);
  if (doc[document.length - 1] == '/') return nullptr;
  const char* slash = std::strrchr(doc, '/');
  return slash ? slash + 1 : doc;
}

int URL::getNbDirectories() const {
  int n = 0;
  // Starts at 1 to skip a leading slash: "/a/b/c" counts 2, for "a" and "b".
  for (uint32_t i = 1; i < document.length; i++)
    if (document.data[i] == '/') n++;
  return n;
}

const char* URL::getMD5(const char* suffix) const {
  // One static string serves all URLs: the next call replaces the text returned by this one, so
  // copy it to keep it.
  static std::string result;
  std::string whole = composed(*this);
  MD5Context ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, whole.data(), static_cast<unsigned>(whole.size()));
  unsigned char digest[16];
  MD5Final(digest, &ctx);
  static const char hex[] = "0123456789abcdef";
  result.clear();
  for (unsigned char c : digest) {
    // High half first, then low half: the byte 0x2f becomes "2f", and the 16 bytes give 32
    // characters.
    result += hex[c >> 4];
    result += hex[c & 15];
  }
  if (suffix) result += suffix;
  return result.c_str();
}

bool URL::IsUrlEncoded(const char* s) {
  if (!s) return false;
  for (const char* p = std::strchr(s, '%'); p; p = std::strchr(p + 1, '%'))
    if (std::isalnum(static_cast<unsigned char>(p[1])) && std::isalnum(static_cast<unsigned char>(p[2]))) return true;
  return false;
}

bool URL::switchProtocol(const char* s) {
  // Takes only the URL constants, because the pointer itself becomes the scheme.
  if (!isSchemeConstant(s)) return false;
  scheme = s;
  return true;
}

bool URL::replaceDocument(const char* s, unsigned length) {
  if (!s) return false;
  // A length of 0 stands for the whole string, not for an empty path.
  setText(document, s, length ? length : std::strlen(s));
  return true;
}

bool URL::replaceQuery(const URLQuery& q) {
  query.assign(q);
  // The result tells whether the new query has entries, not whether the call worked; an empty
  // query is assigned too.
  return query.size() > 0;
}

// Cuts the path at its last slash: "/a/b" becomes "/a". Without any slash the path becomes empty
// and the result is false.
bool URL::removeFilename() {
  const char* doc = text(document);
  const char* slash = document.length ? std::strrchr(doc, '/') : nullptr;
  if (!slash) {
    setText(document, "");
    return false;
  }
  size_t cut = static_cast<size_t>(slash - doc);
  // A slash at position 0 is the root and is kept, so "/b" becomes "/" and the path stays
  // absolute.
  document.length = static_cast<uint32_t>(cut == 0 ? 1 : cut);
  terminate(document);
  return true;
}

// Joins s to the path with one "/" added where the path does not end in one: "/a" and "c" give
// "/a/c". tcp and tcps URLs carry no path, so they are refused.
bool URL::appendDocument(const char* s, unsigned length) {
  if (!s || scheme == TCP || scheme == TCPS) return false;
  size_t n = length ? length : std::strlen(s);
  // A leading "./" adds nothing and is dropped; n > 2 makes sure that something is left after it.
  if (n > 2 && s[0] == '.' && s[1] == '/') {
    s += 2;
    n -= 2;
  }
  if (document.length) {
    if (document.data[document.length - 1] != '/') addText(document, "/");
  } else {
    // An empty file path starts as "./" to stay relative, while other schemes start at the root.
    setText(document, scheme == FILE ? "./" : "/");
  }
  addText(document, s, n);
  return true;
}

// Replaces what follows the last slash: "c" turns both "/a/b" and "/a/" into "/a/c". A name with a
// slash or one of the other listed characters is refused, so it cannot add a directory.
bool URL::setFilename(const char* name) {
  if (!name || !*name || std::strpbrk(name, "*/:?")) return false;
  const char* doc = text(document);
  const char* slash = std::strrchr(doc, '/');
  std::string path = slash ? std::string(doc, slash + 1) : std::string();
  path += name;
  setText(document, path.c_str(), path.size());
  return true;
}

// Puts directories before the path and keeps it absolute or relative: "x/" before "/b/c" gives
// "/x/b/c", and "x" before "b" gives "x/b".
bool URL::prependDir(const char* s, unsigned length) {
  size_t n = s && length ? length : s ? std::strlen(s) : 0;
  if (!dirTextAllowed(s, n, true)) return false;
  std::string dir = trimSlashes(s, n);
  const char* doc = text(document);
  std::string path;
  if (*doc == '/')
    path = "/" + dir + doc;
  else
    path = dir + "/" + doc;
  setText(document, path.c_str(), path.size());
  return true;
}

// Inserts directories between the path's own and its filename: "d" turns "/a/f" into "/a/d/f", and
// "f" into "d/f".
bool URL::appendDir(const char* s, unsigned length) {
  size_t n = s && length ? length : s ? std::strlen(s) : 0;
  if (!dirTextAllowed(s, n, true)) return false;
  std::string dir = trimSlashes(s, n);
  const char* doc = text(document);
  const char* slash = std::strrchr(doc, '/');
  std::string path = slash ? std::string(doc, slash + 1) : std::string();
  path += dir + "/" + (slash ? slash + 1 : doc);
  setText(document, path.c_str(), path.size());
  return true;
}

bool URL::prependDir(const URL& other) {
  if (other.scheme != scheme) return false;
  const char* doc = text(other.document);
  const char* slash = std::strrchr(doc, '/');
  // Without a slash the other path has no directory part, so there is nothing to add and that
  // counts as success.
  if (!slash) return true;
  return prependDir(doc, static_cast<unsigned>(slash - doc + 1));
}

bool URL::appendDir(const URL& other) {
  if (other.scheme != scheme) return false;
  const char* doc = text(other.document);
  const char* slash = std::strrchr(doc, '/');
  if (!slash) return true;
  // The + 1 takes in the slash, so the length is never 0, which would mean the whole text with its
  // filename.
  return appendDir(doc, static_cast<unsigned>(slash - doc + 1));
}

// Removes empty and "." segments and resolves ".." against the segment before it: "/a/./b/../c/"
// keeps "a" and "c" and becomes "/a/c/".
void URL::normalize() {
  std::string path(text(document));
  if (path.empty()) return;
  bool absolute = path[0] == '/';
  // The root "/" alone does not count as a directory ending, since its slash is written by the
  // absolute case.
  bool directory = path.size() > 1 && path.back() == '/';
  std::vector<std::string> kept;
  size_t i = 0;
  // The <= allows one last round for the empty piece after a final slash; i then passes the size
  // and the loop ends.
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string seg = path.substr(i, j - i);
    if (seg == "..") {
      // A ".." removes the last kept segment unless that is itself a "..". With nothing to remove,
      // an absolute path drops it ("/../a" becomes "/a") and a relative one keeps it ("../a"
      // stays).
      if (!kept.empty() && kept.back() != "..")
        kept.pop_back();
      else if (!absolute)
        kept.push_back(seg);
    } else if (!seg.empty() && seg != ".") {
      kept.push_back(seg);
    }
    i = j + 1;
  }
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < kept.size(); k++) {
    if (k) out += "/";
    out += kept[k];
  }
  // Without the test for kept segments "/a/../" would become "//" instead of "/".
  if (directory && !kept.empty()) out += "/";
  setText(document, out.c_str(), out.size());
}

}  // namespace transport
