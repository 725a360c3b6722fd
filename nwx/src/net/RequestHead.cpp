// Request head check of the standalone listener.
//
// Design. The listener answers a request it cannot serve before the program
// sees it, so it reads the head at least as strictly as the HTTP layer will
// (HTTPServerConnection, HTTPHeader): lines end at LF with an optional CR
// before it; any other CR, a NUL or another control byte ends the request
// with 400, as do a folded line, a name that is not a token or is followed
// by blanks, and a Content-Length that is not plain digits or disagrees
// with another. A proxy in front of the server could read such a head
// otherwise, so none of it is guessed at. Method names are case-sensitive
// (RFC 9110): a token that is no method this server knows is 501, like a
// transfer coding it does not apply; a version other than HTTP/1.0 and
// HTTP/1.1 is 505; an HTTP/1.1 request needs exactly one Host field.
#include "net/RequestHead.h"

#include <strings.h>

#include <cstring>
#include <string>

namespace transport {

namespace {

const char* const kMethods[] = {"GET", "POST", "HEAD", "PUT", "DELETE", "PATCH",
                                "OPTIONS", "TRACE", "CONNECT", "LINK", "UNLINK"};

bool isTokenChar(unsigned char c) {
  if ((c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) return true;
  return c && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isToken(const char* s, size_t n) {
  if (n == 0) return false;
  for (size_t i = 0; i < n; ++i)
    if (!isTokenChar(static_cast<unsigned char>(s[i]))) return false;
  return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string trimmed(const char* b, const char* e) {
  while (b < e && (*b == ' ' || *b == '\t')) ++b;
  while (e > b && (e[-1] == ' ' || e[-1] == '\t')) --e;
  return std::string(b, static_cast<size_t>(e - b));
}

// The request line: 0, or the status that answers it.
int checkRequestLine(const char* line, size_t n, bool& http11) {
  const char* end = line + n;
  const char* first = static_cast<const char*>(std::memchr(line, ' ', n));
  if (!first) return 400;
  const char* second = static_cast<const char*>(std::memchr(first + 1, ' ', static_cast<size_t>(end - first - 1)));
  if (!second || std::memchr(second + 1, ' ', static_cast<size_t>(end - second - 1))) return 400;
  if (!isToken(line, static_cast<size_t>(first - line)) || second == first + 1) return 400;
  for (const char* p = first + 1; p < second; ++p)
    if (static_cast<unsigned char>(*p) <= ' ' || *p == 0x7f) return 400;
  // HTTP-version = "HTTP/" DIGIT "." DIGIT
  const char* v = second + 1;
  if (end - v != 8 || std::strncmp(v, "HTTP/", 5) != 0 || !isDigit(v[5]) || v[6] != '.' || !isDigit(v[7]))
    return 400;
  if (v[5] != '1' || (v[7] != '0' && v[7] != '1')) return 505;
  http11 = v[7] == '1';
  std::string method(line, static_cast<size_t>(first - line));
  for (const char* m : kMethods)
    if (method == m) return 0;
  return 501;
}

// A Content-Length value: plain digits; a value past maximumBody is
// reported as such (413) once the rest of the head is known good.
bool parseLength(const std::string& v, uint64_t& out, bool& tooLong, uint64_t maximumBody) {
  if (v.empty()) return false;
  uint64_t n = 0;
  for (char c : v) {
    if (!isDigit(c)) return false;
    if (n > (UINT64_MAX - 9) / 10) {
      tooLong = true;
      continue;
    }
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > maximumBody) tooLong = true;
  out = n;
  return true;
}

}  // namespace

bool IsFieldLine(const char* line, size_t n) {
  const char* colon = static_cast<const char*>(std::memchr(line, ':', n));
  if (!colon || !isToken(line, static_cast<size_t>(colon - line))) return false;
  for (const char* p = colon + 1; p < line + n; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if ((c < ' ' && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

long long ParseChunkSizeLine(const char* line, size_t n) {
  size_t i = 0;
  long long size = 0;
  for (; i < n; ++i) {
    char c = line[i];
    int v = isDigit(c) ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
    if (v < 0) break;
    size = size * 16 + v;
    if (size > 2147483647LL) return -1;
  }
  if (i == 0) return -1;
  while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i < n && line[i] != ';') return -1;
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(line[i]);
    if ((c < ' ' && c != '\t') || c == 0x7f) return -1;
  }
  return size;
}

int CheckRequestHead(const char* head, size_t length, uint64_t maximumBody, RequestHeadFacts& facts) {
  facts = RequestHeadFacts();
  const char* p = head;
  const char* end = head + length;
  while (p < end && (*p == '\r' || *p == '\n')) ++p;
  bool http11 = false;
  bool requestLine = true;
  int status = 0;
  int hosts = 0;
  bool lengthSeen = false;
  bool tooLong = false;
  std::string codings;
  bool codingsSeen = false;
  while (p < end) {
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!lf) return 400;
    const char* e = lf > p && lf[-1] == '\r' ? lf - 1 : lf;
    size_t n = static_cast<size_t>(e - p);
    const char* line = p;
    p = lf + 1;
    // A CR or NUL inside a line: two readers may split it differently.
    if (std::memchr(line, '\r', n) || std::memchr(line, '\0', n)) return 400;
    // The HTTP layer's longest line.
    if (n > static_cast<size_t>(kMaxLineLength)) return 431;
    if (requestLine) {
      requestLine = false;
      status = checkRequestLine(line, n, http11);
      // Malformed fields still answer 400 before an unknown method's 501.
      if (status == 400 || status == 505) return status;
      continue;
    }
    if (n == 0) break;
    // A folded line (starting with a blank) or any other non-field line.
    if (!IsFieldLine(line, n)) return 400;
    const char* colon = static_cast<const char*>(std::memchr(line, ':', n));
    size_t nameLength = static_cast<size_t>(colon - line);
    std::string value = trimmed(colon + 1, e);
    auto is = [&](const char* name) {
      return std::strlen(name) == nameLength && strncasecmp(line, name, nameLength) == 0;
    };
    if (is("Content-Length")) {
      uint64_t v = 0;
      bool over = false;
      if (!parseLength(value, v, over, maximumBody)) return 400;
      if (lengthSeen && v != facts.length) return 400;
      lengthSeen = true;
      facts.length = v;
      tooLong = tooLong || over;
    } else if (is("Transfer-Encoding")) {
      if (codingsSeen) codings += ",";
      codings += value;
      codingsSeen = true;
    } else if (is("Host")) {
      ++hosts;
    } else if (is("Expect")) {
      facts.expectContinue = facts.expectContinue || strcasestr(value.c_str(), "100-continue") != nullptr;
    }
  }
  if (requestLine) return 400;
  if (hosts > 1 || (http11 && hosts == 0)) return 400;
  if (status) return status;
  if (codingsSeen) {
    // Only "chunked", alone, frames a request body here.
    int count = 0;
    std::string last;
    size_t from = 0;
    for (;;) {
      size_t comma = codings.find(',', from);
      std::string entry = trimmed(codings.c_str() + from,
                                  codings.c_str() + (comma == std::string::npos ? codings.size() : comma));
      if (!entry.empty()) {
        ++count;
        last = entry;
      }
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    if (count != 1 || strcasecmp(last.c_str(), "chunked") != 0) return 501;
    facts.chunked = true;
    facts.length = 0;
    tooLong = false;
  }
  if (tooLong) return 413;
  facts.expectContinue = facts.expectContinue && http11 && (facts.chunked || facts.length > 0);
  return 0;
}

}  // namespace transport
