// REST context injection and security scopes: the checks and the context
// dictionary around the call of a REST operation's function, as the REST
// engine runs them for each request.
//
// Design. The state lives for the engine's life and is emptied at the end
// of every request: the negotiated media, the content-type override the
// function may leave, and the granted scopes. Whether scopes are checked is
// fixed when the engine starts, from the server's mode and the address its
// listener binds: behind the application-server proxy the proxy's header is
// trusted; a standalone listener on the loopback is a development setup whose
// checks are off unless QBXWSDEVSCOPE is set (then the header, written by
// the developer's client, decides); a standalone listener that the network
// can reach always checks, and since any client could write the header it
// takes neither the scopes header nor the other front-server headers
// ("X-Vexmoor-Environment-*") from its clients: a scoped operation there is
// refused, unless QBXWSSCOPEGRANT is "header", by which the operator says
// that the listener is reached only through a front server that writes them.
#pragma once

#include "CoreInterface.h"
#include "VxmBuffer.h"
#include "qbx_export.h"

namespace webservice {

class HTTPServer;
class WSRestOperation;

class QBX_API WSRestContext {
 public:
  // server: the endpoint of the requests (its mode and request headers).
  explicit WSRestContext(HTTPServer* server);
  WSRestContext(const WSRestContext&) = delete;
  WSRestContext& operator=(const WSRestContext&) = delete;

  // Whether scope checks are off for a server of that mode (0 standalone, 1
  // application server) whose listener binds listenAddress, with the value
  // of QBXWSDEVSCOPE (null when unset).
  static bool ScopeChecksOff(int mode, const char* listenAddress, const char* devScope);
  // Whether the front-server headers (the scopes header among them) of a
  // request are taken, with the value of QBXWSSCOPEGRANT (null when unset).
  static bool FrontHeadersTaken(int mode, const char* listenAddress, const char* devScope, const char* grant);
  // The start-up warning for a standalone server (null when none is due).
  static const char* StartWarning(int mode, const char* listenAddress, const char* devScope,
                                  const char* grant = nullptr);
  static bool IsLoopback(const char* address);

  // 0 allowed, -40 refused (answered 403 "Invalid scope"). The operation's
  // "wsscope", else the service's scope; one common scope between the
  // required list and the "X-Vexmoor-Environment-Scopes" header suffices.
  int checkScope(const WSRestOperation* operation, const char* serviceScope);
  // Fills the context dictionary (a null handle does nothing): every request
  // header (the prefix "X-Vexmoor-Environment-" taken off; headers with that
  // prefix only when front-server headers are taken), then the engine's
  // own entries "BaseURL", "RequestURL", "Media" and "Scope", which no
  // request header can therefore replace.
  void setContextInjection(const FieldInterface& context, const char* baseURL, const char* requestURL);
  // Loads the content-type override left by the function: "Content-Type", or
  // "<name>.Content-Type" for a named result.
  void retrieveContextInjection(const FieldInterface& context, const char* name);
  // 0, or -39 (answered 400 "Injection error") when the override does not
  // fit the wildcard media negotiated.
  int applyContextInjection();
  // Ends the request: the dictionary, the override and the granted scopes
  // are emptied (the scopes even without a dictionary).
  void clearContextInjection(const FieldInterface& context);

  bool scopeChecksOff() const { return checksOff; }
  bool frontHeadersTaken() const { return frontHeaders; }
  const char* getMedia() const { return media.length ? media.data : nullptr; }
  void setMedia(const char* text);
  const char* getGrantedScopes() const { return granted.length ? granted.data : nullptr; }
  const char* getOverride() const { return override.length ? override.data : nullptr; }

 private:
  static void set(VxmBuffer<char>& b, const char* text);
  static void setEntry(const FieldInterface& context, const char* key, const char* value);

  HTTPServer* server;
  bool checksOff;
  bool frontHeaders;
  VxmBuffer<char> media;
  VxmBuffer<char> override;
  VxmBuffer<char> granted;
};

}  // namespace webservice
