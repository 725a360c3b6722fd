// Entry points of the web-services library whose families are not built yet.
// Each stops the program with an internal error naming itself, so a call can
// never pass silently.
#include "QbxXml.h"
#include "myLog.h"

#define NWX_NOT_BUILT(name) msgInternalError("notBuiltYet", __LINE__, "%s is not built yet", name)

// The parts the engine owns and releases: the dispatcher, the registry and
// the older SOAP server. Nothing creates them yet, so the engine only ever
// deletes null pointers of these classes.
#include "soap/SOAPServer.h"
#include "webservice/WSRepository.h"
#include "webservice/WSServer.h"

webservice::WSServer::~WSServer() { NWX_NOT_BUILT("webservice::WSServer"); }
webservice::WSRepository::~WSRepository() { NWX_NOT_BUILT("webservice::WSRepository"); }
webservice::SOAPServer::~SOAPServer() { NWX_NOT_BUILT("webservice::SOAPServer"); }
