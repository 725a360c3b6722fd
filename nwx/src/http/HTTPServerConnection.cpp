// HTTP server connection and weighted header lists.
//
// Design. The engines reuse one server connection for every request: per
// request readMethod, readHeaders, updateRequestURL, the body, reset, the
// response fields, sendResponse, the body and flush. The request line is
// parsed strictly (three fields separated by single blanks, a known method
// as a whole word, a known version) so that a request cannot be read one
// way here and another way by a proxy in front of the server.
#include "http/HTTPServerConnection.h"

#include <strings.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TransportExceptions.h"
#include "TransportLib.h"
#include "http/HTTPHelper.h"

namespace transport {

namespace {

const char* const kMethods[] = {HTTPHelper::GET,   HTTPHelper::POST,  HTTPHelper::HEAD,    HTTPHelper::LINK,
                                HTTPHelper::OPTIONS, HTTPHelper::PUT, HTTPHelper::TRACE,   HTTPHelper::UNLINK,
                                HTTPHelper::CONNECT, HTTPHelper::_DELETE, HTTPHelper::PATCH};

char* copyOrNull(const char* text) { return text ? strdup(text) : nullptr; }

const char kNoValidMethod[] = "No valid method";
const char kVersionNotSupported[] = "HTTP version not supported";

}  // namespace

HTTPServerConnection::HTTPServerConnection(const char* headerName, const char* headerValue, unsigned bodyCapacity,
                                           const char* host, int port)
    : HTTPConnection(SERVER_MODE, bodyCapacity),
      url(URL::HTTP, host, port),
      serverHeaderValue(copyOrNull(headerValue)),
      serverHeaderName(copyOrNull(headerName)) {}

HTTPServerConnection::~HTTPServerConnection() {
  std::free(serverHeaderValue);
  std::free(serverHeaderName);
}

bool HTTPServerConnection::readMethod() {
  headRequest = false;
  const char* line;
  do {
    line = buffered->readLine();
  } while (!*line);
  if (TransportLib::DebugLevel == 3) {
    trace::Message("src/TransportLib.h", 290, "Receive", line);
    std::fflush(stdout);
  }
  std::string copy(line);
  extractMethod(copy.data());
  return true;
}

void HTTPServerConnection::extractMethod(char* line) {
  // method SP target SP version, nothing more.
  char* firstBlank = std::strchr(line, ' ');
  char* lastBlank = std::strrchr(line, ' ');
  protocol = nullptr;
  method = nullptr;
  headRequest = false;
  if (!firstBlank || firstBlank == lastBlank)
    throw new HTTPServerException("HTTPServerConnection::extractMethod()", "Not HTTP Procotol");
  const char* version = lastBlank + 1;
  if (std::strcmp(version, "HTTP/1.1") == 0)
    protocol = HTTPHelper::HTTP11;
  else if (std::strcmp(version, "HTTP/1.0") == 0)
    protocol = HTTPHelper::HTTP10;
  else if (std::strncmp(version, "HTTP/", 5) == 0 && std::strlen(version) == 8 && version[6] == '.')
    throw new HTTPServerException("HTTPServerConnection::extractMethod()", kVersionNotSupported, 505);
  else
    throw new HTTPServerException("HTTPServerConnection::extractMethod()", "Not HTTP Procotol");
  *firstBlank = 0;
  *lastBlank = 0;
  // Method names are case-sensitive: "get" is no GET.
  for (const char* m : kMethods) {
    if (std::strcmp(line, m) == 0) {
      method = m;
      break;
    }
  }
  if (!method) throw new HTTPServerException("HTTPServerConnection::readMessage()", kNoValidMethod, 501);
  headRequest = method == HTTPHelper::HEAD;
  const char* target = firstBlank + 1;
  // One blank on each side: a target with blanks or control bytes in it is
  // no target.
  bool clean = *target != 0;
  for (const char* p = target; *p && clean; ++p) clean = static_cast<unsigned char>(*p) > ' ' && *p != 0x7f;
  // The absolute form (a request meant for a proxy, which a server must
  // take too): the authority names the host, the rest is the path.
  absoluteTarget = false;
  std::string path;
  if (clean && (strncasecmp(target, "http://", 7) == 0 || strncasecmp(target, "https://", 8) == 0)) {
    const char* authority = std::strstr(target, "//") + 2;
    size_t length = std::strcspn(authority, "/?");
    std::string hostAndPort(authority, length);
    const char* rest = url.parseHostAndPort(hostAndPort.c_str(), true);
    clean = rest && !*rest;
    path = authority[length] == '/' ? authority + length : "/" + std::string(authority + length);
    target = path.c_str();
    absoluteTarget = clean;
  }
  if (!clean || !url.parseHTTPDocumentAndQuery(target, true)) {
    method = nullptr;
    throw new HTTPServerException("HTTPServerConnection::readMessage()", "Cannot URL decode document path");
  }
}

void HTTPServerConnection::updateRequestURL() {
  bool found;
  const char* host = header.getHeader(HTTPHelper::HOST, found);
  // The authority of an absolute target names the host, not the field.
  if (found && host && !absoluteTarget) {
    const char* rest = url.parseHostAndPort(host, true);
    if (!rest || *rest) throw new HTTPServerException("HTTPServerConnection::updateRequestURL()", "Invalid Host field");
  }
  bool both = (header.getHeader(HTTPHelper::TRANSFERENCODING, found), found) &&
              (header.getHeader(HTTPHelper::CONTENTLENGTH, found), found);
  if (header.contains(HTTPHelper::CONNECTION, "keep-alive", nullptr))
    keepAlive = true;
  else if (header.contains(HTTPHelper::CONNECTION, "close", nullptr))
    keepAlive = false;
  else
    keepAlive = protocol != HTTPHelper::HTTP10;
  // A message framed both ways ends the connection (see readHeaders).
  if (both) keepAlive = false;
}

void HTTPServerConnection::reset() {
  acceptedCoding = header.getAcceptEncodingMode();
  resetHTTP(false);
  responseStarted = false;
  method = nullptr;
  url.parseHTTPDocumentAndQuery(nullptr, false);
}

void HTTPServerConnection::sendResponse(int status, const char* reason, bool closeConnection) {
  const char* text = protocol == HTTPHelper::HTTP10   ? "HTTP/1.0"
                     : protocol == HTTPHelper::HTTP11 ? "HTTP/1.1"
                     : protocol == HTTPHelper::HTTP20 ? "HTTP/2.0"
                                                      : nullptr;
  if (!text) throw new HTTPServerException("HTTPServerConnection::sendResponse()", "No HTTP protocol specified");
  char statusLine[64];
  int n = std::snprintf(statusLine, sizeof statusLine, "%s %i ", text, status);
  std::string line(statusLine, static_cast<size_t>(n));
  for (const char* p = reason ? reason : ""; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    line += c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c);
  }
  responseStarted = true;
  bodyMode = status == 204 || status == 304 ? DropBody : headRequest ? CountBody : SendBody;
  sentAtStatusLine = buffered->getSentCount();
  if (TransportLib::DebugLevel == 3) TransportLib::Debug("Send", line.data(), static_cast<int>(line.size()));
  line += "\r\n";
  buffered->send(reinterpret_cast<const unsigned char*>(line.data()), static_cast<int>(line.size()));
  if (serverHeaderName && serverHeaderValue) header.setHeader(serverHeaderName, serverHeaderValue, nullptr);
  if (closeConnection && protocol != HTTPHelper::HTTP10)
    header.setHeader(HTTPHelper::CONNECTION, HTTPHelper::MYCLOSE, nullptr);
  else if (!closeConnection && protocol == HTTPHelper::HTTP10)
    header.setHeader(HTTPHelper::CONNECTION, HTTPHelper::KEEPALIVE, nullptr);
  header.setHeader(HTTPHelper::DATE, HTTPHelper::GetCurrentDate(), nullptr);
  handleCompression();
  if (TransportLib::DebugLevel == 3) header.debugWriteHeader();
}

bool HTTPServerConnection::withdrawResponse() {
  if (!responseStarted) return true;
  if (buffered->getSentCount() != sentAtStatusLine) return false;
  buffered->dropPending();
  responseStarted = false;
  resetHTTP(false);
  return true;
}

void HTTPServerConnection::handleCompression() {
  codingMode = header.getContentEncodingMode();
  // An answer without a coding of its own takes the one the request's
  // Accept-Encoding asked for, so caches must keep its forms apart (also
  // the plain one a request without it gets).
  if (codingMode == NoCompression && TransportLib::HandleAcceptEncoding) {
    codingMode = acceptedCoding;
    header.addListItem(HTTPHelper::VARY, HTTPHelper::ACCEPTENCODING);
  }
  // The deflate stream itself starts with the first body bytes (writeBody),
  // which also sets Content-Encoding; its failure is reported there.
}

int HTTPServerConnection::StatusForException(const ConnectionException* e) {
  if (dynamic_cast<const ConnectionOverflowException*>(e)) return 431;
  if (dynamic_cast<const ConnectionShutDownException*>(e)) return 0;
  if (dynamic_cast<const ConnectionIOException*>(e)) return 400;
  return 0;
}

int HTTPServerConnection::StatusForException(const HTTPException* e) { return e->getStatus() ? e->getStatus() : 400; }

// ---------------------------------------------------------------- weighted lists

HTTPValuatedHeaderList::HTTPValuatedHeaderList() : items(static_cast<Entry**>(std::calloc(16, sizeof(Entry*)))) {}

HTTPValuatedHeaderList::~HTTPValuatedHeaderList() {
  for (unsigned i = 0; i < count; ++i) {
    std::free(items[i]->value);
    delete items[i];
  }
  std::free(items);
}

bool HTTPValuatedHeaderList::add(double weight, const char* value, size_t length) {
  if (count == capacity) {
    unsigned grown = capacity + 16;
    auto* p = static_cast<Entry**>(std::realloc(items, grown * sizeof(Entry*)));
    if (!p) return false;
    items = p;
    capacity = grown;
  }
  items[count++] = new Entry{weight, strndup(value, length)};
  return true;
}

HTTPValuatedHeaderList* HTTPValuatedHeaderList::Parse(const char* text) {
  auto* list = new HTTPValuatedHeaderList();
  if (!text) return list;
  std::string all(text);
  size_t from = 0;
  while (from <= all.size()) {
    size_t comma = all.find(',', from);
    std::string entry = all.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    from = comma == std::string::npos ? all.size() + 1 : comma + 1;
    double weight = 1;
    size_t semi = entry.find(';');
    if (semi != std::string::npos) {
      size_t q = entry.find("q=", semi + 1);
      if (q == std::string::npos) continue;
      const char* number = entry.c_str() + q + 2;
      char* end;
      weight = std::strtod(number, &end);
      if (end == number) weight = 0;
      entry.resize(semi);
    }
    size_t b = entry.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    size_t e = entry.find_last_not_of(" \t");
    list->add(weight, entry.c_str() + b, e - b + 1);
  }
  // Stable: entries of equal weight stay in the order the client wrote.
  std::stable_sort(list->items, list->items + list->count,
                   [](const Entry* a, const Entry* b) { return Compare(&a, &b) < 0; });
  return list;
}

int HTTPValuatedHeaderList::Compare(const void* a, const void* b) {
  double wa = (*static_cast<Entry* const*>(a))->weight;
  double wb = (*static_cast<Entry* const*>(b))->weight;
  return wa > wb ? -1 : wa < wb ? 1 : 0;
}

}  // namespace transport
