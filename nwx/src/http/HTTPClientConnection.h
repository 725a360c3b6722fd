// HTTP client connection: the client side of HTTP over one socket. Request
// line and general headers, TLS start, CONNECT tunnels, status line,
// redirects, 401/407 challenges, cookies and the response body framing.
#pragma once

#include <memory>

#include "VxmBuffer.h"
#include "http/Authenticate.h"
#include "http/HTTPConnection.h"
#include "qbx_export.h"

namespace transport {

class Config;
class CookieManager;
class Proxy;
class SecurityID;
class URL;

class QBX_API HTTPClientConnection : public HTTPConnection, public AuthenticateInterface {
 public:
  enum HTTPVersion { HTTP_1_0 = 0, HTTP_1_1 = 1 };
  // The longest redirect chain followed; one more 3xx answer is an error.
  static constexpr int kMaxRedirects = 20;
  // The most session cookies a request object keeps; the oldest goes first.
  static constexpr unsigned kMaxSessionCookies = 1000;

  explicit HTTPClientConnection(unsigned bodyCapacity);
  ~HTTPClientConnection() override;

  void setProtocol(HTTPVersion version) { httpVersion = version; }
  HTTPVersion getProtocol() const { return httpVersion; }
  void setAutoCookies(bool on) { autoCookies = on; }
  bool getAutoCookies() const { return autoCookies; }
  // The session cookies of the request object: kept with their domain and
  // path like the jar's, for as long as the object (and any connection
  // copied from it) lives.
  CookieManager& getSessionCookies() const { return *sessionCookies; }
  // What the program set on another connection of the same request object
  // (protocol, keep-alive, automatic cookies, chunked bodies), and its
  // session cookies, shared.
  void takeSettingsOf(const HTTPClientConnection& other);

  void reinit();
  int getResponseCode() const { return responseCode; }
  const char* getResponseMessage() const { return responseMessage.length ? responseMessage.data : nullptr; }
  URL* getRedirectURL() const { return redirectURL; }
  const URL* getRequestURL() const { return requestURL; }
  // The URL the next request goes to: the redirect URL or the request URL.
  const URL* getTargetURL() const;
  const char* getMethod() const { return method; }
  void resetAuthentication() { proxyAuthenticationRetry = authenticationRetry = false; }
  bool mustRetryProxyAuthentication() const { return proxyAuthenticationRetry; }
  bool mustRetryAuthentication() const { return authenticationRetry; }
  bool mustRedirect() const { return redirectRetry; }
  // Redirects followed in the current chain (0 after a final answer).
  int getRedirectCount() const { return redirectCount; }
  void resetRedirects() { redirectCount = 0; }

  void extractRetCode(const char* text);
  void buildDocument(VxmBuffer<char>& out);
  void setGeneralHeaders(const char* scheme, const char* methodName);
  bool serverClosesConnection();
  void handleClientCookies();
  void handleServerCookies();
  void handleCompression();

  // Starts a request: request line, credentials and general headers; they
  // leave with the first body write or flush.
  void sendMethod(const char* methodName, const char* query, unsigned queryLength);
  void post();
  void put();
  void options();
  void get();
  void _delete();
  void head();
  void trace();
  void patch();
  void getUrlEncoded(const char* query, unsigned length);

  // Reads the status line and header block of the answer (skipping 100
  // answers) and sets the retry flags; the response code.
  int readResponse(bool withBody);
  // Opens a CONNECT tunnel through the socket's proxy; false when the proxy
  // asked for credentials that are now computed (a new socket must repeat).
  bool connectViaProxy();
  bool init(Config* configuration);
  bool init(URL* url, Config* configuration);

 private:
  // Whether the target of the next request is another origin (scheme, host,
  // port) than the request URL: credentials are not sent there.
  bool leavesOrigin() const;
  void handleRedirect(const char* location);
  // The reference URL of cookies: the URL actually requested.
  const URL& cookieURL() const { return *getTargetURL(); }

  HTTPVersion httpVersion = HTTP_1_1;
  int responseCode = 0;
  VxmBuffer<char> responseMessage;
  const char* method = nullptr;
  VxmBuffer<char> document;
  Proxy* proxy = nullptr;
  URL* requestURL = nullptr;
  Config* configuration = nullptr;
  URL* redirectURL = nullptr;
  bool proxyAuthenticationRetry = false;
  bool authenticationRetry = false;
  bool redirectRetry = false;
  bool autoCookies = false;
  int redirectCount = 0;
  // Shown to a TLS server when no configuration names an identity: no
  // client certificate, only the trusted authorities of the process.
  std::unique_ptr<SecurityID> anonymousIdentity;
  std::shared_ptr<CookieManager> sessionCookies;
};

}  // namespace transport
