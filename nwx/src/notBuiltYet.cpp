// Entry points of the web-services library whose families are not built yet.
// Each stops the program with an internal error naming itself, so a call can
// never pass silently. One function per entry, sorted by name.
#include "myLog.h"

#define NWX_NOT_BUILT(name) msgInternalError("notBuiltYet", __LINE__, "%s is not built yet", name)

// The mapping pieces still to come: schema builders without a row and the
// schema names of the type compatibility table.
void nwxNotBuiltCodec(const char* name) { NWX_NOT_BUILT(name); }

// The older SOAP server the engine owns and releases; nothing creates it yet,
// so the engine only ever deletes a null pointer of this class.
#include "soap/SOAPServer.h"


// The SOAP and REST engines the dispatcher hands requests to, and the REST
// registry whose service classes come with the REST engine.
#include "webservice/WSServerEngines.h"

// The tree road of the SOAP engines (services with request handlers).
webservice::WSSOAPEngine* CreateSOAPDomEngine(int, webservice::HTTPServer*, webservice::WSFaultHandler*) {
  NWX_NOT_BUILT("webservice::WSSOAPDomEngine");
}


void nwxNotBuiltPart(const char* name) { NWX_NOT_BUILT(name); }

