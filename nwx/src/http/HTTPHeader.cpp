// HTTP header block: fields, cookies, Content-Length, content codings and
// the Content-Disposition file name, with the wire forms of messages and parts.
//
// Design. Fields live in a table that finds names without regard to case
// and keeps first-insertion order; repeated received fields are joined with
// ", " as HTTP allows for list fields. Set-Cookie is no list (an Expires
// date holds a comma): its lines are also kept one by one, and the fields
// by position show each of them. What crosses the wire is checked at
// both ends: a field set with CR, LF or a zero byte in it is refused, so a
// caller's text can never end a field or a message early (no request or
// response splitting); a received block is bounded (lines by the buffered
// connection, the block by kMaxHeaderBlockLength) and a line that two HTTP
// parsers could read differently (blanks before the colon, a name that is
// not a token, a Content-Length that is not plain digits or disagrees with
// another) is refused, since a proxy in front of us might frame the message
// otherwise. A received file name is reduced to its last path segment
// before anyone can use it to name a file.
#include "http/HTTPHeader.h"

#include <clocale>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <locale.h>
#include <strings.h>

#include "Converter.h"
#include "NWXUtils.h"
#include "TransportExceptions.h"
#include "TransportLib.h"
#include "URLCoder.h"
#include "http/HTTPHelper.h"

namespace transport {

namespace {

const char kSource[] = "src/TransportLib.h";

bool isTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return c && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isToken(const char* s) {
  if (!s || !*s) return false;
  for (; *s; ++s)
    if (!isTokenChar(static_cast<unsigned char>(*s))) return false;
  return true;
}

bool hasLineBreak(const char* s) { return s && std::strpbrk(s, "\r\n") != nullptr; }

// Content-Length: one or more digits, within an int. -1 otherwise.
int parseContentLength(const char* v) {
  if (!v || !*v) return -1;
  long long n = 0;
  for (const char* p = v; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    n = n * 10 + (*p - '0');
    if (n > INT_MAX) return -1;
  }
  return static_cast<int>(n);
}

void setText(VxmBuffer<char>& b, const char* s, size_t n) {
  b.length = 0;
  b.append(s, static_cast<uint32_t>(n));
  b.append("", 1);
  b.length--;  // the zero follows the text without being counted
}

// Keeps the last path segment of a received file name; "." and ".." are no
// names. The result may be empty.
void keepBaseName(VxmBuffer<char>& name) {
  if (name.length == 0) return;
  std::string s(name.data, std::strlen(name.data));
  size_t cut = s.find_last_of("/\\");
  if (cut != std::string::npos) s.erase(0, cut + 1);
  if (s == "." || s == "..") s.clear();
  name.length = 0;
  if (!s.empty()) name.append(s.c_str(), static_cast<uint32_t>(s.size() + 1));
}

// Puts the cookie into the table under its name; true when it replaced a
// cookie of that name.
template <class Table, class Cookie>
bool putCookie(Table& table, std::unique_ptr<Cookie> c) {
  if (auto* e = table.find(c->getName())) {
    e->value = std::move(c);
    return true;
  }
  std::string name = c->getName();
  table.append(name.c_str(), std::move(c));
  return false;
}

// Copies every cookie of from into the table, each replacing the cookie of
// its name.
template <class Table>
void copyCookies(Table& table, const Table& from) {
  for (size_t i = 0; i < from.size(); ++i) {
    auto* e = from.at(i);
    using Cookie = std::remove_reference_t<decltype(*e->value)>;
    std::unique_ptr<Cookie> copy(new Cookie(*e->value));
    if (auto* mine = table.find(e->name.c_str()))
      mine->value = std::move(copy);
    else
      table.append(e->name.c_str(), std::move(copy));
  }
}

// The Cookie field of a client header, without its line end: the cookies
// of the table separated by ";".
template <class Table>
void renderCookieField(VxmBuffer<char>& out, const Table& cookies) {
  out.length = 0;
  out.append("Cookie: ", 8);
  for (size_t i = 0; i < cookies.size(); ++i) {
    if (i > 0) out.append(";", 1);
    cookies.at(i)->value->serializeCookie(out);
  }
}

// Adds a parsed cookie unless it is null or the table has one of its name
// (the first of a name stays).
template <class Table, class Cookie>
void addFirstCookie(Table& table, std::unique_ptr<Cookie> c) {
  if (!c || table.find(c->getName())) return;
  std::string name = c->getName();
  table.append(name.c_str(), std::move(c));
}

// The key of a Set-Cookie cookie: its name alone when it names neither a
// domain nor a path, else the name, the domain without its leading dot and
// the path (the table compares keys without regard to case).
std::string setCookieKey(const HTTPServerCookie& c) {
  std::string key = c.getName() ? c.getName() : "";
  const char* domain = c.getDomain();
  const char* path = c.getPath();
  if (!domain && !path) return key;
  if (domain && *domain == '.') ++domain;
  key += '\n';
  key += domain ? domain : "";
  key += '\n';
  key += path ? path : "";
  return key;
}

}  // namespace

HTTPHeader::HTTPHeader(HeaderMode m) : mode(m), scratch(256), dispositionFilename(4096) {}

HTTPHeader::HTTPHeader(const HTTPHeader& o)
    : streamedBody(o.streamedBody), mode(o.mode), scratch(o.scratch), contentLength(o.contentLength),
      dispositionFilename(256) {
  // A copy keeps the received file name (parts are made from copies).
  dispositionFilename.append(o.dispositionFilename.data, o.dispositionFilename.length);
  for (size_t i = 0; i < o.headers.size(); ++i) headers.append(o.headers.at(i)->name.c_str(), o.headers.at(i)->value);
  for (size_t i = 0; i < o.setCookies.size(); ++i) {
    auto* e = o.setCookies.at(i);
    setCookies.append(e->name.c_str(), std::unique_ptr<HTTPServerCookie>(new HTTPServerCookie(*e->value)));
  }
}

HTTPHeader::~HTTPHeader() = default;

void HTTPHeader::assignHeader(const HTTPHeader& o) {
  for (size_t i = 0; i < o.headers.size(); ++i)
    if (!headers.find(o.headers.at(i)->name.c_str())) headers.append(o.headers.at(i)->name.c_str(), o.headers.at(i)->value);
  dispositionFilename.length = 0;
  dispositionFilename.append(o.dispositionFilename.data, o.dispositionFilename.length);
  for (size_t i = 0; i < o.setCookies.size(); ++i) {
    auto* e = o.setCookies.at(i);
    if (!setCookies.find(e->name.c_str()))
      setCookies.append(e->name.c_str(), std::unique_ptr<HTTPServerCookie>(new HTTPServerCookie(*e->value)));
  }
  for (size_t i = 0; i < o.cookies.size(); ++i) {
    auto* e = o.cookies.at(i);
    if (!cookies.find(e->name.c_str()))
      cookies.append(e->name.c_str(), std::unique_ptr<HTTPClientCookie>(new HTTPClientCookie(*e->value)));
  }
}

void HTTPHeader::mergeHeader(const HTTPHeader& o) {
  for (size_t i = 0; i < o.headers.size(); ++i) {
    auto* e = o.headers.at(i);
    if (auto* mine = headers.find(e->name.c_str()))
      mine->value = e->value;
    else
      headers.append(e->name.c_str(), e->value);
  }
  dispositionFilename.length = 0;
  dispositionFilename.append(o.dispositionFilename.data, o.dispositionFilename.length);
  copyCookies(setCookies, o.setCookies);
  copyCookies(cookies, o.cookies);
}

void HTTPHeader::clear(bool keepSessionCookies) {
  headers.clear();
  setCookies.clear();
  if (keepSessionCookies)
    cookies.removeIf([](const NamedTable<std::unique_ptr<HTTPClientCookie>>::Entry& e) { return !e.value->isSession(); });
  else
    cookies.clear();
  contentLength = -1;
  dispositionFilename.length = 0;
}

// ---------------------------------------------------------------- fields

bool HTTPHeader::IsValidField(const char* name, const char* value, const char* parameter) {
  return isToken(name) && !hasLineBreak(value) && !hasLineBreak(parameter);
}

void HTTPHeader::storeValue(NamedTable<Value>::Entry* e, const char* value, const char* parameter) {
  e->value.present = true;
  e->value.text = value;
  e->value.lines.clear();
  e->value.after.clear();
  e->value.afterAt.clear();
  if (parameter) {
    e->value.text += "; ";
    e->value.text += parameter;
  }
}

bool HTTPHeader::setHeader(const char* name, const char* value, const char* parameter) {
  if (!IsValidField(name, value, parameter)) {
    if (TransportLib::DebugLevel > 0) trace::Message(kSource, __LINE__, "Warning", "Header field refused");
    return false;
  }
  auto* e = headers.find(name);
  if (!value) {
    if (!e) headers.append(name, Value());
    return false;
  }
  if (e) {
    storeValue(e, value, parameter);
    return true;
  }
  storeValue(headers.append(name, Value()), value, parameter);
  return false;
}

bool HTTPHeader::setAndConcatHeader(const char* name, const char* value, const char* parameter, char separator) {
  auto* e = headers.find(name);
  if (!e) return setHeader(name, value, parameter);
  if (!IsValidField(name, value, parameter) || !e->value.present || !value) return false;
  e->value.text += separator;
  e->value.text += ' ';
  e->value.text += value;
  if (parameter) {
    e->value.text += "; ";
    e->value.text += parameter;
  }
  return true;
}

bool HTTPHeader::addListItem(const char* name, const char* item) {
  bool found;
  const char* list = getHeader(name, found);
  if (!list || list[std::strspn(list, " \t")] == '\0') {
    setHeader(name, item, nullptr);
    return getHeader(name, found) != nullptr;
  }
  size_t n = std::strlen(item);
  for (const char* p = list; *p;) {
    const char* comma = std::strchr(p, ',');
    const char* b = p;
    const char* e = comma ? comma : p + std::strlen(p);
    while (b < e && (*b == ' ' || *b == '\t')) b++;
    while (e > b && (e[-1] == ' ' || e[-1] == '\t')) e--;
    size_t length = static_cast<size_t>(e - b);
    if ((length == 1 && *b == '*') || (length == n && strncasecmp(b, item, n) == 0)) return true;
    if (!comma) break;
    p = comma + 1;
  }
  return setAndConcatHeader(name, item, nullptr, ',');
}

const char* HTTPHeader::getHeader(const char* name, bool& found) const {
  auto* e = name ? headers.find(name) : nullptr;
  found = e != nullptr;
  return e && e->value.present ? e->value.text.c_str() : nullptr;
}

bool HTTPHeader::removeHeader(const char* name) { return name && headers.remove(name); }

const NamedTable<HTTPHeader::Value>::Entry* HTTPHeader::fieldAt(unsigned i, int& line) const {
  line = -1;
  const auto* cookies = headers.find(HTTPHelper::SET_COOKIE);
  size_t lines = cookies ? cookies->value.lines.size() : 0;
  if (lines <= 1) return headers.at(i);
  // Each field in order, the first Set-Cookie line in the field's place,
  // every later line right after the field that preceded it on the wire (a
  // field removed since: after the first line). One walk of the fields and
  // lines, so that a block of many lines stays cheap to enumerate.
  const Value& v = cookies->value;
  size_t own = headers.position(HTTPHelper::SET_COOKIE);
  auto anchorOf = [&](size_t j) {
    if (j - 1 >= v.after.size() || j - 1 >= v.afterAt.size()) return own;
    size_t at = v.afterAt[j - 1];
    const auto* e = headers.at(at);
    if (!e || strcasecmp(e->name.c_str(), v.after[j - 1].c_str()) != 0) at = headers.position(v.after[j - 1].c_str());
    return at < headers.size() ? at : own;
  };
  size_t k = 0;
  size_t j = 1;
  for (size_t e = 0; e < headers.size(); ++e) {
    if (k++ == i) {
      if (e == own) line = 0;
      return headers.at(e);
    }
    for (; j < lines && anchorOf(j) <= e; ++j) {
      if (k++ == i) {
        line = static_cast<int>(j);
        return cookies;
      }
    }
  }
  return nullptr;
}

unsigned HTTPHeader::getFieldCount() const {
  const auto* cookies = headers.find(HTTPHelper::SET_COOKIE);
  size_t lines = cookies ? cookies->value.lines.size() : 0;
  return static_cast<unsigned>(headers.size() + (lines > 1 ? lines - 1 : 0));
}

const char* HTTPHeader::getHeaderName(unsigned i) const {
  int line;
  auto* e = fieldAt(i, line);
  return e ? e->name.c_str() : nullptr;
}

const char* HTTPHeader::getHeaderValue(unsigned i) const {
  int line;
  auto* e = fieldAt(i, line);
  if (e && line >= 0) return e->value.lines[static_cast<size_t>(line)].c_str();
  return e && e->value.present ? e->value.text.c_str() : nullptr;
}

const char* HTTPHeader::contains(const char* name, const char* pattern, const char* parameter) {
  bool found;
  const char* v = getHeader(name, found);
  if (!v) return nullptr;
  setText(scratch, v, std::strlen(v));
  return HTTPHelper::CheckHeader(scratch, pattern, parameter);
}

bool HTTPHeader::matchMimeType(const char* list, const char* pattern) {
  if (!list || !pattern) return false;
  if (pattern[0] == '*' && pattern[1] && pattern[2] == '*') return true;
  setText(scratch, list, std::strlen(list));
  char* state = nullptr;
  for (char* entry = NWXUtils_Strtok_r(scratch.data, ",", &state); entry;
       entry = NWXUtils_Strtok_r(nullptr, ",", &state)) {
    if (char* semi = std::strchr(entry, ';')) *semi = 0;
    char* trimmed = NWXUtils_RemoveBlanks(entry);
    if (trimmed && HTTPHelper::MatchMediaType(trimmed, pattern)) return true;
  }
  return false;
}

// ---------------------------------------------------------------- specific fields

void HTTPHeader::setContentLength(int length) {
  contentLength = length;
  char text[16];
  std::snprintf(text, sizeof text, "%i", length);
  setHeader("Content-Length", text, nullptr);
}

void HTTPHeader::setContentType(const char* type, const char* charset) {
  if (!charset) {
    setHeader("Content-Type", type, nullptr);
    return;
  }
  std::string p = std::string("charset=") + charset;
  setHeader("Content-Type", type, p.c_str());
}

void HTTPHeader::setContentEncodingMode(CompressionMode m) {
  if (m == GzipCompression) setHeader("Content-Encoding", "gzip", nullptr);
  if (m == DeflateCompression) setHeader("Content-Encoding", "deflate", nullptr);
}

CompressionMode HTTPHeader::getContentEncodingMode() const {
  bool found;
  const char* v = getHeader("Content-Encoding", found);
  if (!v) return NoCompression;
  if (std::strstr(v, "deflate")) return DeflateCompression;
  if (std::strstr(v, "gzip")) return GzipCompression;
  return NoCompression;
}

CompressionMode HTTPHeader::getAcceptEncodingMode() const {
  bool found;
  const char* v = getHeader("Accept-Encoding", found);
  if (!v || !*v) return NoCompression;
  static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
  std::string copy(v);
  double best = 0;
  CompressionMode answer = NoCompression;
  size_t from = 0;
  while (from <= copy.size()) {
    size_t comma = copy.find(',', from);
    std::string entry = copy.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    from = comma == std::string::npos ? copy.size() + 1 : comma + 1;
    double weight = 1;
    size_t semi = entry.find(';');
    if (semi != std::string::npos) {
      std::string params = entry.substr(semi + 1);
      entry.erase(semi);
      weight = 0;
      size_t q = params.find('q');
      size_t eq = q == std::string::npos ? q : params.find('=', q);
      if (eq != std::string::npos) {
        std::string number = params.substr(eq + 1);
        const char* s = number.c_str();
        while (*s == ' ' || *s == '\t') ++s;
        char* end = nullptr;
        double w = strtod_l(s, &end, cLocale);
        if (end != s) {
          while (*end == ' ' || *end == '\t') ++end;
          if (!*end) weight = w;
        }
      } else {
        weight = 1;
      }
    }
    if (weight <= best) continue;
    if (entry.find("deflate") != std::string::npos)
      answer = DeflateCompression;
    else if (entry.find("gzip") != std::string::npos || entry.find('*') != std::string::npos)
      answer = GzipCompression;
    else
      continue;
    best = weight;
  }
  return answer;
}

void HTTPHeader::setHost(const char* host, int port) {
  if (port == 0) {
    setHeader("Host", host, nullptr);
    return;
  }
  std::string v = std::string(host ? host : "") + ":" + std::to_string(port);
  setHeader("Host", v.c_str(), nullptr);
}

// ---------------------------------------------------------------- Content-Disposition

void HTTPHeader::setContentDisposition(const char* type, const char* name, const char* filename) {
  std::string fileParam;
  if (filename) {
    const char* slash = std::strrchr(filename, '/');
    const char* base = slash ? slash + 1 : filename;
    size_t n = std::strlen(base);
    if (n > 4078) return;
    // The quoted form only for printable ASCII without quote or backslash;
    // anything else goes percent-encoded, where it cannot end the quotes.
    bool plain = true;
    for (const char* p = base; *p; ++p) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c >= 128 || c < 32 || c == '"' || c == '\\' || c == 127) plain = false;
    }
    if (plain) {
      fileParam = std::string("filename=\"") + base + "\"";
    } else if (char* utf8 = ConverterDefaultTranslateAllFromLCPToUTF8(base, n)) {
      char out[4092];
      const char* cursor = utf8;
      int status = 0;
      int k = VXM_URLEncode(out, sizeof out, &cursor, 1, &status);
      if (status == 1) fileParam = "filename*=UTF-8''" + std::string(out, static_cast<size_t>(k));
      std::free(utf8);
    }
  }
  std::string params;
  if (name) {
    // A quote in a form-field name is written %22, as browsers do.
    params = "name=\"";
    for (const char* p = name; *p; ++p) params += *p == '"' ? std::string("%22") : std::string(1, *p);
    params += "\"";
    if (!fileParam.empty()) params += "; " + fileParam;
  } else {
    params = fileParam;
  }
  setHeader("Content-Disposition", type, params.empty() ? nullptr : params.c_str());
}

void HTTPHeader::setContentDisposition(const char* value) {
  dispositionFilename.length = 0;
  if (!value) return;
  auto warn = [&] {
    if (TransportLib::DebugLevel > 0) trace::Log(kSource, 323, "%s%s", "Warning", "\n");
    dispositionFilename.length = 0;
  };
  VxmBuffer<char> extended(256);
  if (HTTPHelper::ExtractValue(value, "filename*", extended)) {
    std::string text(extended.data, extended.length);
    size_t quote = text.rfind('\'');
    std::string charset = "UTF-8";
    if (quote != std::string::npos && quote != 0) {
      std::string prefix = text.substr(0, quote + 1);
      text.erase(0, quote + 1);
      charset = prefix.substr(0, prefix.find('\''));
    }
    const char* local = TransportLib::GetInstance()->localeCharset;
    Converter conv = charset.empty() ? nullptr : ConverterCreate(charset.c_str(), local);
    if (!conv) {
      warn();
    } else {
      char decoded[4096];
      const char* cursor = text.c_str();
      int status = 0;
      int k = VXM_URLDecode(decoded, sizeof decoded, &cursor, &status);
      char* converted = status == 1 ? ConverterTranslateAll(conv, decoded, static_cast<size_t>(k)) : nullptr;
      if (converted && std::strlen(converted) > 0) {
        dispositionFilename.append(converted, static_cast<uint32_t>(std::strlen(converted) + 1));
      } else {
        warn();
      }
      std::free(converted);
      ConverterRelease(&conv);
    }
  } else if (HTTPHelper::ExtractValue(value, "filename", dispositionFilename)) {
    dispositionFilename.append("", 1);
  }
  keepBaseName(dispositionFilename);
  headers.remove("Content-Disposition");
  setHeader("Content-Disposition", value, nullptr);
}

const char* HTTPHeader::getContentDisposition() const {
  bool found;
  return getHeader("Content-Disposition", found);
}

const char* HTTPHeader::getContentDisposition(VxmBuffer<char>& filename) const {
  bool found;
  const char* v = getHeader("Content-Disposition", found);
  if (!found) return nullptr;
  filename.length = 0;
  filename.append(dispositionFilename.data, dispositionFilename.length);
  return v;
}

// ---------------------------------------------------------------- cookies

bool HTTPHeader::addSetCookie(const HTTPServerCookie* cookie) {
  std::unique_ptr<HTTPServerCookie> c(const_cast<HTTPServerCookie*>(cookie));
  std::string key = setCookieKey(*c);
  if (auto* e = setCookies.find(key.c_str())) {
    e->value = std::move(c);
    return true;
  }
  setCookies.append(key.c_str(), std::move(c));
  return false;
}

bool HTTPHeader::addCookie(const HTTPClientCookie* cookie) {
  return putCookie(cookies, std::unique_ptr<HTTPClientCookie>(const_cast<HTTPClientCookie*>(cookie)));
}

void HTTPHeader::appendStoredCookie(const HTTPClientCookie* cookie) {
  std::unique_ptr<HTTPClientCookie> c(const_cast<HTTPClientCookie*>(cookie));
  std::string key;
  do key = "\n" + std::to_string(++storedCookies);
  while (cookies.find(key.c_str()));  // a key copied from another block
  cookies.append(key.c_str(), std::move(c));
}

HTTPClientCookie* HTTPHeader::findCookie(const char* name) const {
  auto* e = name ? cookies.find(name) : nullptr;
  return e ? e->value.get() : nullptr;
}

HTTPServerCookie* HTTPHeader::findSetCookie(const char* name) const {
  for (size_t i = 0; name && i < setCookies.size(); ++i) {
    HTTPServerCookie* c = setCookies.at(i)->value.get();
    if (c->getName() && strcasecmp(c->getName(), name) == 0) return c;
  }
  return nullptr;
}

void HTTPHeader::removeCookies() { cookies.clear(); }

void HTTPHeader::buildCookieTable(char* value) {
  if (!value || std::strlen(value) > 4096) return;
  char* state = nullptr;
  for (char* piece = NWXUtils_Strtok_r(value, ";", &state); piece; piece = NWXUtils_Strtok_r(nullptr, ";", &state)) {
    addFirstCookie(cookies, std::unique_ptr<HTTPClientCookie>(HTTPClientCookie::ParseCookieValue(piece, false)));
  }
}

void HTTPHeader::buildSetCookieTable(char* value) {
  if (!value || std::strlen(value) > 4096) return;
  // A later cookie of the same name, domain and path replaces the earlier
  // one (RFC 6265 5.3), as a later answer's would.
  if (HTTPServerCookie* c = HTTPServerCookie::ParseSetCookieValue(value)) addSetCookie(c);
}

// ---------------------------------------------------------------- wire forms

void HTTPHeader::readBlock(BufferedConnection* connection, bool part) {
  const char* where = part ? "HTTPHeader::readMultipart()" : "HTTPHeader::read()";
  bool trace = !part && TransportLib::DebugLevel == 3;
  bool unfold = !part && mode == CLIENT_MODE;
  if (trace) trace::BlockHeader(kSource, __LINE__, "Receive");
  int blockLength = 0;
  bool lengthSeen = false;
  // A field line waits here until the next line shows whether it goes on.
  std::string field;
  bool pending = false;
  for (;;) {
    const char* line = connection->readLine();
    int n = connection->getLineLength();
    blockLength += n + 2;
    if (blockLength > kMaxHeaderBlockLength)
      throw new ConnectionOverflowException(where, "Header block longer than 65536 bytes.");
    if (n > 0 && trace) trace::BlockLine(kSource, __LINE__, line, "\n");
    if (n > 0 && pending && unfold && (line[0] == ' ' || line[0] == '\t')) {
      // obs-fold: the blanks on both sides of the line end become one space.
      while (!field.empty() && (field.back() == ' ' || field.back() == '\t')) field.pop_back();
      size_t skip = std::strspn(line, " \t");
      field += ' ';
      field.append(line + skip, static_cast<size_t>(n) - skip);
      if (field.size() > static_cast<size_t>(kMaxLineLength))
        throw new ConnectionOverflowException(where, "Field longer than 16384 bytes.");
      continue;
    }
    if (pending) readField(field, part, lengthSeen, where);
    pending = false;
    if (n == 0) {
      if (trace) {
        trace::BlockEnd(kSource, __LINE__);
        std::fflush(stdout);
      }
      return;
    }
    field.assign(line, static_cast<size_t>(n));
    pending = true;
  }
}

void HTTPHeader::readField(std::string& line, bool part, bool& lengthSeen, const char* where) {
  size_t colon = line.find(':');
  std::string name(line, 0, colon == std::string::npos ? 0 : colon);
  // No colon, or a name with blanks (before the colon, or a line that
  // begins with a blank where no fold is taken).
  if (colon == std::string::npos || !isToken(name.c_str()))
    throw new ConnectionIOException(where, "No valid header on HTTP request.");
  // The value without blanks at either end; blanks only: no value.
  const char* b = line.c_str() + colon + 1;
  const char* e = line.c_str() + line.size();
  bool blanksOnly = b != e && std::strspn(b, " \t") == static_cast<size_t>(e - b);
  while (b < e && (*b == ' ' || *b == '\t')) ++b;
  while (e > b && (e[-1] == ' ' || e[-1] == '\t')) --e;
  std::string valueText(b, static_cast<size_t>(e - b));
  const char* v = blanksOnly ? nullptr : valueText.c_str();
  if (strcasecmp(name.c_str(), "Content-Length") == 0) {
    int length = parseContentLength(v);
    if (length < 0 || (lengthSeen && length != contentLength))
      throw new ConnectionIOException(where, "Invalid Content-Length.");
    lengthSeen = true;
    contentLength = length;
    // Repeated equal values are one field.
    if (headers.find(name.c_str())) return;
  }
  setAndConcatHeader(name.c_str(), v, nullptr, ',');
  if (!v) return;
  if (strcasecmp(name.c_str(), HTTPHelper::SET_COOKIE) == 0) {
    auto* entry = headers.find(name.c_str());
    if (entry && entry->value.present) {
      if (!entry->value.lines.empty()) {
        entry->value.after.push_back(headers.at(headers.size() - 1)->name);
        entry->value.afterAt.push_back(headers.size() - 1);
      }
      entry->value.lines.push_back(valueText);
    }
  }
  if (strcasecmp(name.c_str(), "Content-Disposition") == 0) {
    setContentDisposition(v);
  } else if (!part && mode == SERVER_MODE && strcasecmp(name.c_str(), "Cookie") == 0) {
    buildCookieTable(&valueText[0]);
  } else if (!part && mode == CLIENT_MODE && strcasecmp(name.c_str(), "Set-Cookie") == 0) {
    buildSetCookieTable(&valueText[0]);
  }
}

void HTTPHeader::read(BufferedConnection* connection) { readBlock(connection, false); }

void HTTPHeader::readMultipart(BufferedConnection* connection) { readBlock(connection, true); }

void HTTPHeader::renderField(const NamedTable<Value>::Entry& e) {
  scratch.length = 0;
  scratch.append(e.name.data(), static_cast<uint32_t>(e.name.size()));
  scratch.append(": ", 2);
  if (e.value.present) scratch.append(e.value.text.data(), static_cast<uint32_t>(e.value.text.size()));
  scratch.append("\r\n", 2);
}

void HTTPHeader::write(BufferedConnection* connection) {
  auto put = [&] { connection->send(reinterpret_cast<const unsigned char*>(scratch.data), static_cast<int>(scratch.length)); };
  for (size_t i = 0; i < headers.size(); ++i) {
    renderField(*headers.at(i));
    put();
  }
  if (mode == SERVER_MODE) {
    for (size_t i = 0; i < setCookies.size(); ++i) {
      scratch.length = 0;
      scratch.append("Set-Cookie: ", 12);
      HTTPServerCookie* c = setCookies.at(i)->value.get();
      if (!c->serializeCookie(scratch)) continue;
      c->serializeParams(scratch);
      scratch.append("\r\n", 2);
      put();
    }
  }
  if (mode == CLIENT_MODE && cookies.size() > 0) {
    renderCookieField(scratch, cookies);
    scratch.append("\r\n", 2);
    put();
  }
  connection->send(reinterpret_cast<const unsigned char*>("\r\n"), 2);
}

void HTTPHeader::writeMultipart(VxmBuffer<char>& out) {
  out.length = 0;
  for (size_t i = 0; i < headers.size(); ++i) {
    renderField(*headers.at(i));
    out.append(scratch.data, scratch.length);
  }
  out.append("\r\n", 2);
}

void HTTPHeader::debugWriteHeader() {
  trace::BlockHeader(kSource, 296, "Send");
  for (size_t i = 0; i < headers.size(); ++i) {
    renderField(*headers.at(i));
    TransportLib::DebugMsg(scratch.data, static_cast<int>(scratch.length - 2), true);
  }
  trace::BlockLine(kSource, __LINE__, "Content-Length: ???", "\n");
  trace::BlockLine(kSource, __LINE__, "Content-Encoding: ???", "\n");
  if (mode == SERVER_MODE) {
    for (size_t i = 0; i < setCookies.size(); ++i) {
      scratch.length = 0;
      scratch.append("Set-Cookie: ", 12);
      HTTPServerCookie* c = setCookies.at(i)->value.get();
      if (!c->serializeCookie(scratch)) {
        TransportLib::Debug("ERROR", scratch.data, static_cast<int>(scratch.length));
        continue;
      }
      c->serializeParams(scratch);
      TransportLib::DebugMsg(scratch.data, static_cast<int>(scratch.length), true);
    }
  }
  if (mode == CLIENT_MODE && cookies.size() > 0) {
    renderCookieField(scratch, cookies);
    TransportLib::DebugMsg(scratch.data, static_cast<int>(scratch.length), true);
  }
  trace::BlockEnd(kSource, __LINE__);
  std::fflush(stdout);
}

}  // namespace transport
