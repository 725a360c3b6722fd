// REST context injection and security scopes: the scope check against the
// proxy's header, the context dictionary filled before the call, and the
// content-type override read after it.
#include "webservice/WSRestContext.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "NWXLog.h"
#include "net/Connection.h"
#include "webservice/HTTPServer.h"
#include "webservice/WSRestOperation.h"

namespace webservice {

namespace {

const char kScopesHeader[] = "X-Vexmoor-Environment-Scopes";
// The scopes header starts with this prefix too, so when front headers are taken it also lands in
// the dictionary, as "Scopes", beside the engine's own "Scope".
const char kPrefix[] = "X-Vexmoor-Environment-";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Calls fn(piece, length) for each non-blank, trimmed piece of a
// comma-separated list until it answers true.
template <class Fn>
bool anyPiece(const char* list, Fn fn) {
  for (const char* p = list; p && *p;) {
    const char* comma = std::strchr(p, ',');
    const char* b = p;
    const char* e = comma ? comma : p + std::strlen(p);
    while (b < e && isBlank(*b)) b++;
    while (e > b && isBlank(e[-1])) e--;
    if (b < e && fn(b, static_cast<size_t>(e - b))) return true;
    if (!comma) break;
    p = comma + 1;
  }
  return false;
}

}  // namespace

bool WSRestContext::IsLoopback(const char* address) {
  if (!address) return false;
  in_addr a4{};
  if (inet_pton(AF_INET, address, &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
  in6_addr a6{};
  if (inet_pton(AF_INET6, address, &a6) == 1) return IN6_IS_ADDR_LOOPBACK(&a6);
  return strcasecmp(address, "localhost") == 0;
}

bool WSRestContext::ScopeChecksOff(int mode, const char* listenAddress, const char* devScope) {
  // All three conditions must hold. A null listen address is not loopback, so the checks then stay
  // on.
  return mode == 0 && IsLoopback(listenAddress) && !devScope;
}

// Decides whether X-Vexmoor-Environment-* request headers are believed. In mode 0 that takes a
// grant of exactly "header", or a loopback listener with devScope set, whose value does not
// matter.
bool WSRestContext::FrontHeadersTaken(int mode, const char* listenAddress, const char* devScope, const char* grant) {
  if (mode != 0) return true;
  if (grant && std::strcmp(grant, "header") == 0) return true;
  return IsLoopback(listenAddress) && devScope;
}

const char* WSRestContext::StartWarning(int mode, const char* listenAddress, const char* devScope,
                                        const char* grant) {
  if (mode != 0) return nullptr;
  if (!IsLoopback(listenAddress)) {
    if (FrontHeadersTaken(mode, listenAddress, devScope, grant))
      return "qbxws: warning: standalone REST listener reachable from the network: QBXWSSCOPEGRANT=header, the "
             "scopes header and the other X-Vexmoor-Environment-* headers of every request are trusted";
    return "qbxws: warning: standalone REST listener reachable from the network: security scopes are checked and a "
           "scoped operation is refused, since the scopes header of a client is not trusted (set "
           "QBXWSSCOPEGRANT=header when a front server that writes it is the only way in)";
  }
  if (!devScope)
    return "qbxws: warning: standalone REST listener on the loopback: security scopes are not checked (set "
           "QBXWSDEVSCOPE to check them; a listener reachable from the network always checks them)";
  return nullptr;
}

// The environment and listen address are read here only, so a later change does not affect an
// existing context. A null server counts as mode 0.
WSRestContext::WSRestContext(HTTPServer* s) : server(s), media(64), override(64), granted(64) {
  int mode = s ? s->getMode() : 0;
  const char* address = transport::ConnectionFactory::ListenInterface();
  const char* dev = std::getenv("QBXWSDEVSCOPE");
  const char* grant = std::getenv("QBXWSSCOPEGRANT");
  checksOff = ScopeChecksOff(mode, address, dev);
  frontHeaders = FrontHeadersTaken(mode, address, dev, grant);
  if (const char* w = StartWarning(mode, address, dev, grant)) std::fprintf(stderr, "%s\n", w);
  set(media, nullptr);
  set(override, nullptr);
  set(granted, nullptr);
}

// Leaves the buffer zero-terminated with the terminator uncounted, so data can be read as a C
// string while length 0 means "no value". Null and "" end up the same.
void WSRestContext::set(VxmBuffer<char>& b, const char* text) {
  b.length = 0;
  if (text) b.append(text, static_cast<uint32_t>(std::strlen(text)));
  b.append("", 1);
  b.length--;
}

void WSRestContext::setMedia(const char* text) { set(media, text); }

// Returns 0 when the call may go on, -40 when it is refused. The operation's own scope replaces
// the service's; the two are not combined.
int WSRestContext::checkScope(const WSRestOperation* op, const char* serviceScope) {
  const char* required = op ? op->getSecurityScope() : nullptr;
  if (!required) required = serviceScope;
  if (!required) return 0;
  // Nothing is granted on this path, so the "Scope" entry is still NULL although the operation
  // runs.
  if (checksOff) {
    NWX_WS_DEBUG("Security Scope", "%s", "disabled");
    return 0;
  }
  bool found = false;
  // When front headers are not taken the header stays null, and an operation that requires a scope
  // ends in -40.
  const char* header = server && frontHeaders ? server->getRequestHeader(kScopesHeader, found) : nullptr;
  if (found && header) {
    // One common scope is enough: required "read, admin" against header "admin,audit" matches on
    // "admin". The comparison is case-sensitive and on whole pieces. On a match the full header
    // text is kept, not just the matching piece.
    bool match = anyPiece(required, [&](const char* r, size_t rn) {
      return anyPiece(header, [&](const char* g, size_t gn) { return rn == gn && std::memcmp(r, g, rn) == 0; });
    });
    if (match) {
      set(granted, header);
      return 0;
    }
    set(granted, nullptr);
  }
  NWX_WS_DEBUG("Security Scope Failed", "%s", required);
  return -40;
}

// pushDictionaryField leaves the entry on the runtime stack, and the pop must follow at once to
// take it back off.
void WSRestContext::setEntry(const FieldInterface& context, const char* key, const char* value) {
  context.pushDictionaryField(key);
  FieldInterface entry = FieldInterface::pop();
  if (value)
    entry.assignString(value);
  else
    entry.setNull();
}

// Runs after checkScope, which fills the granted scopes, and before clearContextInjection, which
// drops them.
void WSRestContext::setContextInjection(const FieldInterface& context, const char* baseURL, const char* requestURL) {
  if (context == FieldInterface::Null) return;
  if (server) {
    unsigned n = server->getRequestHeaderCount();
    size_t prefix = sizeof kPrefix - 1;
    for (unsigned i = 0; i < n; i++) {
      const char* name = server->getRequestHeaderName(i);
      if (!name) continue;
      bool front = strncasecmp(name, kPrefix, prefix) == 0;
      // Dropped entirely rather than passed under its full name, so the program never sees an
      // untrusted environment value. Other headers keep their names.
      if (front && !frontHeaders) continue;
      setEntry(context, front ? name + prefix : name, server->getRequestHeaderValue(i));
    }
  }
  // The engine's own entries come last: a client cannot pass a header of its
  // own for them, and "Scope" is NULL unless a scope check granted one.
  setEntry(context, "BaseURL", baseURL);
  setEntry(context, "RequestURL", requestURL);
  setEntry(context, "Media", getMedia());
  setEntry(context, "Scope", getGrantedScopes());
}

void WSRestContext::retrieveContextInjection(const FieldInterface& context, const char* name) {
  if (context == FieldInterface::Null) return;
  std::string key = name ? std::string(name) + ".Content-Type" : "Content-Type";
  // Tested first because pushDictionaryField is also how setEntry makes entries. Without the key,
  // the override keeps its earlier value.
  if (!context.hasDictionaryKey(key.c_str())) return;
  context.pushDictionaryField(key.c_str());
  FieldInterface entry = FieldInterface::pop();
  set(override, entry.isNull() ? nullptr : entry.getString());
}

int WSRestContext::applyContextInjection() {
  if (!override.length || !media.length || !std::strchr(media.data, '*')) return 0;
  // An override outside the negotiated range gives -39 and leaves media unchanged.
  if (!WSRestOperation::CheckMime(override.data, media.data)) return -39;
  std::string chosen(override.data, override.length);
  set(media, chosen.c_str());
  return 0;
}

// Ends a request's use of the context, so that its headers, override and granted scopes do not
// reach the next one. The media is kept until setMedia replaces it.
void WSRestContext::clearContextInjection(const FieldInterface& context) {
  if (context != FieldInterface::Null) FieldInterface(context).clearDictionary();
  set(override, nullptr);
  set(granted, nullptr);
}

}  // namespace webservice
