// HTTP client connection: request line and general headers of each request,
// TLS start, CONNECT tunnels, status line, redirects, challenges, cookies.
//
// Design. One object serves every exchange of its logical connection:
// sendMethod, the body transfer of HTTPConnection, then readResponse.
// readResponse never repeats a request itself; it sets one of three retry
// flags (redirect, 401, 407) that the request layer acts on. The target of
// a request is the pending redirect URL when there is one, else the request
// URL. Three rules keep a redirect chain safe: it is at most kMaxRedirects
// long, it only goes to http or https and never from https to http, and
// credentials (ours, the configuration's, and Authorization fields the
// caller set) only go to the origin (scheme, host, port) of the request
// URL. Cookies are sent and stored against the URL actually requested,
// by one rule set for both kinds: persistent ones in the process's jar,
// session ones in the store of the request object (shared with a copy of
// this connection made for the same object), each with its domain, path
// and flags; a Set-Cookie replaces the cookie of its name, domain and path
// in whichever store holds it.
// An answer framed by neither a length nor chunks is read to the server's
// close and never leaves its connection for the next request. On a reused
// connection, an end or a reset before the first byte of the answer is the
// keep-alive error, which the request layer may answer by sending the
// request once more on a new connection.
// The request target goes out with every control, space and non-ASCII byte
// percent-encoded, whatever form the URL was held in.
#include "http/HTTPClientConnection.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "TransportExceptions.h"
#include "TransportLib.h"
#include "http/HTTPHelper.h"
#include "net/Configuration.h"
#include "net/Cookie.h"
#include "net/Proxy.h"
#include "net/URL.h"
#include "security/SecurityID.h"

namespace transport {

namespace {

const char kSource[] = "src/http/HTTPClientConnection";

void setText(VxmBuffer<char>& b, const char* s, size_t n) {
  b.length = 0;
  b.append(s, static_cast<uint32_t>(n));
  b.append("", 1);
  b.length--;
}

void addText(VxmBuffer<char>& b, const char* s) {
  b.append(s, static_cast<uint32_t>(std::strlen(s)));
  b.append("", 1);
  b.length--;
}

int effectivePort(const URL& u) { return u.port > 0 ? u.port : u.getDefaultPort(); }

// Appends a request target, percent-encoding every byte that may not stand
// as it is in a request line: controls, space, DEL and bytes above 127. A
// URL taken as already encoded, or decoded from a redirect location, could
// otherwise end the request line early (CR LF: a header of the peer's
// choosing) or split it (a space).
void appendRequestTarget(VxmBuffer<char>& out, const char* text, uint32_t length) {
  static const char kHex[] = "0123456789abcdef";
  for (uint32_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c > 0x20 && c < 0x7f) {
      out.append(&text[i], 1);
    } else {
      char escape[3] = {'%', kHex[c >> 4], kHex[c & 15]};
      out.append(escape, 3);
    }
  }
  out.append("", 1);
  out.length--;
}

bool isScheme(const char* scheme, const char* name) { return scheme && strcasecmp(scheme, name) == 0; }

bool sameOrigin(const URL& a, const URL& b) {
  return isScheme(a.scheme, b.scheme ? b.scheme : "") && strcasecmp(a.getHost(), b.getHost()) == 0 &&
         effectivePort(a) == effectivePort(b);
}

}  // namespace

HTTPClientConnection::HTTPClientConnection(unsigned capacity)
    : HTTPConnection(CLIENT_MODE, capacity), responseMessage(256), document(256),
      sessionCookies(std::make_shared<CookieManager>()) {
  protocol = HTTPHelper::HTTP11;
  chunkingAllowed = true;
  keepAlive = false;
  sessionCookies->setMaxCookiesCount(kMaxSessionCookies);
}

void HTTPClientConnection::takeSettingsOf(const HTTPClientConnection& o) {
  httpVersion = o.httpVersion;
  keepAlive = o.keepAlive;
  autoCookies = o.autoCookies;
  chunkingAllowed = o.chunkingAllowed;
  sessionCookies = o.sessionCookies;
}

HTTPClientConnection::~HTTPClientConnection() { delete redirectURL; }

const URL* HTTPClientConnection::getTargetURL() const { return redirectURL ? redirectURL : requestURL; }

bool HTTPClientConnection::leavesOrigin() const {
  return redirectURL && requestURL && !sameOrigin(*redirectURL, *requestURL);
}

void HTTPClientConnection::reinit() {
  // Cookies of the stores are added anew to each request; the program's
  // own come again with its header block.
  resetHTTP(false);
  responseCode = 0;
  setText(responseMessage, "", 0);
}

void HTTPClientConnection::extractRetCode(const char* text) {
  const char* p = text ? text : "";
  while (*p && *p != ' ') ++p;
  while (*p == ' ') ++p;
  // Three digits; anything else is no status line.
  int code = 0;
  int digits = 0;
  for (; *p && *p != ' '; ++p, ++digits) {
    if (*p < '0' || *p > '9' || digits >= 3) {
      code = -1;
      break;
    }
    code = code * 10 + (*p - '0');
  }
  if (code < 0 || digits != 3) {
    resetAuthentication();
    throw new HTTPClientException("HTTPClientConnection::readResponse()", "Not HTTP response");
  }
  responseCode = code;
  while (*p == ' ') ++p;
  setText(responseMessage, p, std::strlen(p));
}

void HTTPClientConnection::buildDocument(VxmBuffer<char>& out) {
  const URL* target = getTargetURL();
  if (method == HTTPHelper::OPTIONS && target->query.size() == 0 && std::strcmp(target->getDocument(), "/*") == 0) {
    addText(out, "*");
    return;
  }
  VxmBuffer<char> raw(256);
  target->toDocument(raw, true);
  appendRequestTarget(out, raw.data, raw.length);
}

void HTTPClientConnection::setGeneralHeaders(const char* scheme, const char* methodName) {
  bool found;
  header.getHeader(HTTPHelper::USERAGENT, found);
  if (found)
    header.setAndConcatHeader(HTTPHelper::USERAGENT, HTTPHelper::VEXMOORAGENT, nullptr, ' ');
  else
    header.setHeader(HTTPHelper::USERAGENT, HTTPHelper::VEXMOORAGENT, nullptr);

  header.getHeader(HTTPHelper::HOST, found);
  if (!found && connection) {
    int port = connection->getPort();
    const char* host = connection->getHost();
    std::string name = std::strchr(host, ':') ? "[" + std::string(host) + "]" : std::string(host);
    bool defaultPort = (isScheme(scheme, URL::HTTP) && port == 80) || (isScheme(scheme, URL::HTTPS) && port == 443);
    header.setHost(name.c_str(), defaultPort ? 0 : port);
  }

  header.getHeader(HTTPHelper::CONNECTION, found);
  if (!found) {
    if (keepAlive && protocol == HTTPHelper::HTTP10)
      header.setHeader(HTTPHelper::CONNECTION, HTTPHelper::KEEPALIVE, nullptr);
    else if (!keepAlive && protocol == HTTPHelper::HTTP11)
      header.setHeader(HTTPHelper::CONNECTION, HTTPHelper::MYCLOSE, nullptr);
  }

  header.getHeader(HTTPHelper::DATE, found);
  bool bodyMethod = methodName == HTTPHelper::POST || methodName == HTTPHelper::PUT ||
                    methodName == HTTPHelper::PATCH || methodName == HTTPHelper::_DELETE;
  if (!found && (TransportLib::GetInstance()->requestDateHeader || (bodyMethod && header.streamedBody)))
    header.setHeader(HTTPHelper::DATE, HTTPHelper::GetCurrentDate(), nullptr);
}

bool HTTPClientConnection::serverClosesConnection() {
  if (protocol == HTTPHelper::HTTP10) return !header.contains(HTTPHelper::CONNECTION, HTTPHelper::KEEPALIVE, nullptr);
  return header.contains(HTTPHelper::CONNECTION, HTTPHelper::MYCLOSE, nullptr) != nullptr;
}

void HTTPClientConnection::handleClientCookies() {
  if (!autoCookies || !getTargetURL()) return;
  const URL& url = cookieURL();
  time_t now = std::time(nullptr);
  std::vector<const HTTPServerCookie*> matched;
  if (CookieManager* jar = TransportLib::GetInstance()->cookieManager) jar->collect(url, matched, now);
  sessionCookies->collect(url, matched, now);
  // RFC 6265 5.4: longer paths first, then the earlier created.
  std::stable_sort(matched.begin(), matched.end(), [](const HTTPServerCookie* a, const HTTPServerCookie* b) {
    size_t pa = std::strlen(a->getPath() ? a->getPath() : ""), pb = std::strlen(b->getPath() ? b->getPath() : "");
    return pa != pb ? pa > pb : a->getCreation() < b->getCreation();
  });
  // A cookie the server set goes instead of one of its name the program
  // set itself.
  for (const HTTPServerCookie* c : matched) header.removeCookie(c->getName());
  for (const HTTPServerCookie* c : matched) header.appendStoredCookie(new HTTPClientCookie(*c));
}

void HTTPClientConnection::handleServerCookies() {
  if (!autoCookies || !getTargetURL()) return;
  const URL& url = cookieURL();
  CookieManager* jar = TransportLib::GetInstance()->cookieManager;
  time_t now = std::time(nullptr);
  bool traced = TransportLib::DebugLevel == 3 && header.getSetCookieCount() > 0;
  if (traced) trace::BlockHeader(kSource, __LINE__, "SetCookie");
  for (unsigned i = 0; i < header.getSetCookieCount(); ++i) {
    const HTTPServerCookie* cookie = header.getSetCookie(i);
    // A Secure cookie, session or persistent, is kept from https answers
    // only; and an answer over http neither replaces nor deletes a Secure
    // one it overlays (RFC 6265bis 5.7): whoever sits on a plain connection
    // could otherwise plant or end a session set over https.
    bool overHttps = url.scheme == URL::HTTPS;
    if (cookie->isSecure() && !overHttps) continue;
    std::unique_ptr<HTTPServerCookie> prepared(CookieManager::Prepare(url, *cookie));
    if (!prepared) continue;
    if (!overHttps && ((jar && jar->overlaysSecure(*prepared)) || sessionCookies->overlaysSecure(*prepared))) continue;
    // One cookie of a name, domain and path, in either store: a later one
    // replaces it (keeping its creation), an expired one deletes it, a
    // session one after a persistent one leaves the jar (RFC 6265 5.3).
    unsigned long long creation = 0;
    if (jar) jar->takeOut(*prepared, creation);
    sessionCookies->takeOut(*prepared, creation);
    if (prepared->hasExpired(now)) continue;
    prepared->setCreation(creation);
    bool persistent = jar && !prepared->isSession();
    if (!(persistent ? jar : sessionCookies.get())->insert(prepared.release())) continue;
    if (traced)
      trace::BlockLine(kSource, __LINE__, cookie->getName(),
                       persistent ? " registered as persistent" : " added as session");
  }
  if (traced) trace::BlockEnd(kSource, __LINE__);
}

void HTTPClientConnection::handleCompression() {
  codingMode = header.getContentEncodingMode();
  if (codingMode == NoCompression) return;
  CompressionRelease(&compression);
  compression = CompressionCreate();
  if (!compression || CompressionInitDeflate(compression, codingMode) != 0)
    throw new HTTPServerException("HTTPClientConnection::handleCompression()", "Cannot initialize compression");
  CompressionSetResultingBuffer(compression, body, bodyCapacity);
}

void HTTPClientConnection::sendMethod(const char* methodName, const char* query, unsigned queryLength) {
  const char* where = "HTTPClientConnection::sendMethod()";
  if (!connection) throw new ConnectionException(where, "No connection");
  const URL* target = getTargetURL();
  if (!target) throw new ConnectionException(where, "No connection");
  bodyCount = 0;
  method = methodName;

  if (!connection->isSecured() && target->scheme == URL::HTTPS) {
    const SecurityID* identity = configuration ? configuration->getSecurityID() : nullptr;
    const char* ciphers = configuration ? configuration->getCipher() : nullptr;
    bool verify = configuration ? configuration->getVerifyRemoteHost() : true;
    if (!identity) {
      if (!anonymousIdentity) {
        auto* none = static_cast<_QBXSID*>(std::calloc(1, sizeof(_QBXSID)));
        if (!none) throw new ConnectionException(where, "Configuration needed to perform HTTPS connection.");
        anonymousIdentity.reset(new SecurityID(none));
      }
      identity = anonymousIdentity.get();
    }
    if (!connection->createSecureConnection(identity, ciphers, verify))
      throw new ConnectionIOException(where, "Cannot create secure connection");
  }
  bool secure = connection->isSecured();
  setSecureTransport(secure);
  if (configuration) configuration->setSecureTransport(secure);

  protocol = httpVersion == HTTP_1_1 ? HTTPHelper::HTTP11 : HTTPHelper::HTTP10;

  VxmBuffer<char> line(256);
  addText(line, methodName);
  addText(line, " ");
  bool throughHttpProxy = proxy && proxy->getScheme() == Proxy::HTTP;
  if (throughHttpProxy) {
    VxmBuffer<char> absolute(256);
    target->toString(absolute, true);
    appendRequestTarget(line, absolute.data, absolute.length);
    header.setHeader(HTTPHelper::PRAGMA, HTTPHelper::NOCACHE, nullptr);
    if (proxy->getAuthenticate()) {
      VxmBuffer<char> raw(256);
      target->toDocument(raw, true);
      setText(document, "", 0);
      appendRequestTarget(document, raw.data, raw.length);
      proxy->calcCredential(methodName, document.data);
      if (proxy->getCredential()) header.setHeader(HTTPHelper::PROXYAUTHORIZATION, proxy->getCredential(), nullptr);
    }
  } else {
    setText(document, "", 0);
    buildDocument(document);
    line.append(document.data, document.length);
  }
  if (query) {
    line.append(target->query.size() > 0 ? "&" : "?", 1);
    line.append(query, queryLength ? queryLength : static_cast<uint32_t>(std::strlen(query)));
  }
  addText(line, " ");
  addText(line, protocol);
  if (TransportLib::DebugLevel == 3) TransportLib::Debug("Send", line.data, static_cast<int>(line.length));
  addText(line, HTTPHelper::CRLF);
  sendMapped(reinterpret_cast<const unsigned char*>(line.data), static_cast<int>(line.length), where);

  if (leavesOrigin()) {
    // Another origin never sees the credentials meant for this one.
    header.removeHeader(HTTPHelper::AUTHENTICATION);
    header.removeHeader(HTTPHelper::PROXYAUTHORIZATION);
  } else {
    AuthenticateInterface* state = getAuthenticate() ? static_cast<AuthenticateInterface*>(this)
                                   : configuration && configuration->getAuthenticate() ? configuration
                                                                                       : nullptr;
    if (state) {
      setText(document, "", 0);
      buildDocument(document);
      state->calcCredential(methodName, document.data);
      if (state->getCredential()) header.setHeader(HTTPHelper::AUTHENTICATION, state->getCredential(), nullptr);
    }
  }

  setGeneralHeaders(target->scheme, methodName);
  handleClientCookies();
  handleCompression();
  if (TransportLib::DebugLevel == 3) header.debugWriteHeader();
}

void HTTPClientConnection::post() { sendMethod(HTTPHelper::POST, nullptr, 0); }
void HTTPClientConnection::put() { sendMethod(HTTPHelper::PUT, nullptr, 0); }
void HTTPClientConnection::options() { sendMethod(HTTPHelper::OPTIONS, nullptr, 0); }
void HTTPClientConnection::get() { sendMethod(HTTPHelper::GET, nullptr, 0); }
void HTTPClientConnection::_delete() { sendMethod(HTTPHelper::_DELETE, nullptr, 0); }
void HTTPClientConnection::head() { sendMethod(HTTPHelper::HEAD, nullptr, 0); }
void HTTPClientConnection::trace() { sendMethod(HTTPHelper::TRACE, nullptr, 0); }
void HTTPClientConnection::patch() { sendMethod(HTTPHelper::PATCH, nullptr, 0); }
void HTTPClientConnection::getUrlEncoded(const char* query, unsigned length) {
  sendMethod(HTTPHelper::GET, query, length);
}

void HTTPClientConnection::handleRedirect(const char* location) {
  const char* where = "HTTPClientConnection::readResponse()";
  const URL* current = getTargetURL();
  if (!location || !current) {
    delete redirectURL;
    redirectURL = nullptr;
    redirectCount = 0;
    return;
  }
  // An absolute Location names its scheme; only http and https are followed.
  size_t schemeLength = std::strspn(location, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-");
  bool absolute = schemeLength > 0 && location[schemeLength] == ':' && std::isalpha(static_cast<unsigned char>(location[0]));
  if (absolute && !isScheme(std::string(location, schemeLength).c_str(), URL::HTTP) &&
      !isScheme(std::string(location, schemeLength).c_str(), URL::HTTPS)) {
    std::string text = "Redirect to a " + std::string(location, schemeLength) +
                       " URL refused: only http and https are followed.";
    throw new HTTPClientException(where, text.c_str());
  }
  std::string text = location;
  if (!absolute && text.compare(0, 2, "//") == 0) {
    text = std::string(current->scheme) + ":" + text;  // same scheme, another authority
    absolute = true;
  } else if (!absolute && text[0] != '/' && text[0] != '.') {
    text = "./" + text;  // a path relative to the current folder
  }
  std::unique_ptr<URL> next;
  try {
    // Kept as the server wrote it: decoding the escapes would change what
    // the target means (an encoded "&" in a query value would split it).
    next.reset(URL::CreateRaw(text.c_str(), false, current->scheme));
  } catch (URLException* e) {
    delete e;
  }
  if (next && !absolute && next->host.length == 0 && location[0] == '?') {
    // A query alone: the path just requested with that query.
    std::unique_ptr<URL> same(new URL(*current));
    same->query.assign(next->query);
    next = std::move(same);
  } else if (next && !absolute && next->host.length == 0) {
    // A path alone: resolved against the URL just requested.
    next.reset(URL::Create(*current, *next));
    next->normalize();
  }
  if (!next) {
    delete redirectURL;
    redirectURL = nullptr;
    redirectCount = 0;
    return;
  }
  if ((next->scheme != URL::HTTP && next->scheme != URL::HTTPS) || next->host.length == 0) {
    delete redirectURL;
    redirectURL = nullptr;
    redirectCount = 0;
    return;
  }
  if (current->scheme == URL::HTTPS && next->scheme == URL::HTTP)
    throw new HTTPClientException(where, "Redirect from https to http refused.");
  if (redirectURL && redirectURL->match(*next)) {
    // Sent back to where the client already was: the chain ends here.
    delete redirectURL;
    redirectURL = nullptr;
    redirectCount = 0;
    return;
  }
  if (++redirectCount > kMaxRedirects) {
    redirectCount = 0;
    char text[96];
    std::snprintf(text, sizeof text, "Too many redirects: more than %d.", kMaxRedirects);
    throw new HTTPClientException(where, text);
  }
  delete redirectURL;
  redirectURL = next.release();
  redirectRetry = true;
}

int HTTPClientConnection::readResponse(bool withBody) {
  const char* where = "HTTPClientConnection::readResponse()";
  reinit();
  for (;;) {
    const char* line;
    try {
      line = buffered->readLine();
    } catch (ConnectionIOException* e) {
      // On a reused connection, an end or a reset before the first byte of
      // the answer: the server closed it, and the request may go out again.
      if (!keepAliveErrorAllowed || connection->getNbBytesRead() > 0) throw;
      delete e;
      keepAliveErrorAllowed = false;
      keptConnectionLost = true;
      throw new HTTPKeepAliveException(where, "Keep alive error: remote connection is down");
    }
    // The answer has begun: whatever fails from here fails the request.
    keepAliveErrorAllowed = false;
    if (TransportLib::DebugLevel == 3)
      trace::Log("src/TransportLib.h", 290, "\nWS-DEBUG (%s)\n%s\nWS-DEBUG END\n\n", "Receive", line);
    if (std::strncmp(line, "HTTP/1.0", 8) == 0 && (line[8] == ' ' || line[8] == 0)) {
      protocol = HTTPHelper::HTTP10;
    } else if (std::strncmp(line, "HTTP/1.1", 8) == 0 && (line[8] == ' ' || line[8] == 0)) {
      protocol = HTTPHelper::HTTP11;
    } else {
      resetAuthentication();
      throw new HTTPClientException(where, "Not HTTP response");
    }
    extractRetCode(line + 8);
    readHeaders();
    handleServerCookies();
    proxyAuthenticationRetry = authenticationRetry = redirectRetry = false;

    bool found;
    if (responseCode >= 300 && responseCode <= 399) {
      const char* location = header.getHeader(HTTPHelper::LOCATION, found);
      handleRedirect(location);
    } else if (responseCode >= 200) {
      redirectCount = 0;
    }
    if (responseCode == 407 && proxy && proxy->getAuthenticate()) {
      const char* challenge = header.getHeader(HTTPHelper::PROXYAUTHENTICATE, found);
      if (challenge && proxy->setServerResponse(challenge)) proxyAuthenticationRetry = true;
    }
    if (responseCode == 401 && !leavesOrigin()) {
      const char* challenge = header.getHeader(HTTPHelper::WWWAUTHENTICATE, found);
      AuthenticateInterface* state = getAuthenticate() ? static_cast<AuthenticateInterface*>(this)
                                     : configuration && configuration->getAuthenticate() ? configuration
                                                                                         : nullptr;
      if (challenge && state && state->setServerResponse(challenge)) authenticationRetry = true;
    }
    // Interim answers (100 Continue, 102, 103) precede the real one; 101
    // switches protocols and is left to the caller.
    if (responseCode >= 100 && responseCode <= 199 && responseCode != 101) {
      reinit();
      continue;
    }
    break;
  }
  if (!withBody || responseCode == 204 || responseCode == 304) {
    // No body follows: nothing to frame.
    bodyCount = 0;
    chunked = false;
    readUntilClose = false;
    return responseCode;
  }
  if (chunked || header.contains(HTTPHelper::TRANSFERENCODING, HTTPHelper::CHUNKED, nullptr)) {
    if (protocol == HTTPHelper::HTTP10) throw new HTTPClientException(where, "HTTP 1.0 does not support chunk");
    return responseCode;
  }
  if (readUntilClose || header.getContentLength() >= 0) return responseCode;
  // Neither a length nor chunks: the server's close ends the body, whatever
  // the version and the Connection field say; the connection ends with it.
  readUntilClose = true;
  return responseCode;
}

bool HTTPClientConnection::connectViaProxy() {
  const char* where = "HTTPClientConnection::connectViaProxy()";
  bool oldDebug = connection->setDebug(TransportLib::DebugLevel > 2);
  method = HTTPHelper::CONNECT;
  setText(document, "", 0);
  const char* host = connection->getHost();
  if (std::strchr(host, ':')) {
    addText(document, "[");
    addText(document, host);
    addText(document, "]");
  } else {
    addText(document, host);
  }
  char port[16];
  std::snprintf(port, sizeof port, ":%d", connection->getPort());
  addText(document, port);

  std::string line = std::string("CONNECT ") + document.data + " HTTP/1.0\r\n";
  sendMapped(reinterpret_cast<const unsigned char*>(line.data()), static_cast<int>(line.size()), where);
  if (proxy->getAuthenticate()) {
    proxy->calcCredential(HTTPHelper::CONNECT, document.data);
    if (proxy->getCredential()) header.setHeader(HTTPHelper::PROXYAUTHORIZATION, proxy->getCredential(), nullptr);
  }
  header.setHeader(HTTPHelper::PRAGMA, HTTPHelper::NOCACHE, nullptr);
  const char* saved = protocol;
  protocol = HTTPHelper::HTTP10;
  // The tunnel request is always HTTP/1.0 and never asks to keep the
  // connection: setGeneralHeaders must not add "Connection: close".
  bool savedKeepAlive = keepAlive;
  keepAlive = true;
  setGeneralHeaders(URL::HTTPS, HTTPHelper::CONNECT);
  keepAlive = savedKeepAlive;
  header.removeHeader(HTTPHelper::CONNECTION);
  protocol = saved;
  writeHeaders();
  buffered->flush();
  connection->setDebug(oldDebug);

  readResponse(false);
  if (responseCode == 407) {
    if (proxyAuthenticationRetry) return false;
    throw new HTTPClientException(where, "Proxy authenticate failed");
  }
  if (responseCode != 200) {
    const char* message = getResponseMessage();
    throw new HTTPClientException(where, message ? message : "");
  }
  reinit();
  return true;
}

bool HTTPClientConnection::init(Config* config) { return init(config ? config->getURL() : nullptr, config); }

bool HTTPClientConnection::init(URL* url, Config* config) {
  if (!connection) throw new ConnectionException("HTTPClientConnection::init()", "No connection");
  reinit();
  configuration = config;
  URL* next = config ? config->getURL() : url;
  if (redirectURL && requestURL && next && !requestURL->match(*next)) {
    delete redirectURL;
    redirectURL = nullptr;
    redirectCount = 0;
  }
  requestURL = next;
  proxy = connection->getProxy();
  if (proxy && proxy->getScheme() == Proxy::HTTPS) return connectViaProxy();
  return true;
}

}  // namespace transport
