// Entry points of the web-services library whose families are not built yet.
// Each stops the program with an internal error naming itself, so a call can
// never pass silently.
#include "QbxXml.h"
#include "myLog.h"

#define NWX_NOT_BUILT(name) msgInternalError("notBuiltYet", __LINE__, "%s is not built yet", name)

// The OCSP responder client of the transport, which sends its request with
// the HTTP client.
#include "TransportLib.h"

int transport::TransportLib::DefaultOCSPHandler(const char*, unsigned char*, int, unsigned char**, int*) {
  NWX_NOT_BUILT("transport::TransportLib::DefaultOCSPHandler");
}

// The concrete requests of the request factory: HTTP (with its automatic
// cookies switch) and raw TCP.
#include "net/Request.h"

transport::Request* transport::NewHTTPRequest(Config*, URL*) { NWX_NOT_BUILT("transport::HTTPRequest"); }
transport::Request* transport::NewTCPRequest(Config*, URL*) { NWX_NOT_BUILT("transport::TCPRequest"); }
void transport::SetRequestAutoCookies(Request*, bool) { NWX_NOT_BUILT("transport::HTTPRequest::setAutoCookies"); }
