// Entry points of the web-services library whose families are not built yet.
// Each stops the program with an internal error naming itself, so a call can
// never pass silently. One function per entry, sorted by name.
#include "myLog.h"

#define NWX_NOT_BUILT(name) msgInternalError("notBuiltYet", __LINE__, "%s is not built yet", name)

// The DOM codecs of the families still to come: the record codec and the
// schema names of the type compatibility table.
void nwxNotBuiltCodec(const char* name) { NWX_NOT_BUILT(name); }

// The parts the engine owns and releases: the older SOAP server, the
// registry and the dispatcher. Nothing creates them yet, so the engine only
// ever deletes null pointers of these classes.
#include "soap/SOAPServer.h"
#include "webservice/WSRepository.h"
#include "webservice/WSServer.h"

webservice::SOAPServer::~SOAPServer() { NWX_NOT_BUILT("webservice::SOAPServer"); }

webservice::WSRepository::~WSRepository() { NWX_NOT_BUILT("webservice::WSRepository"); }

webservice::WSServer::~WSServer() { NWX_NOT_BUILT("webservice::WSServer"); }

// Payload ends of the com engine classes (com.WebService, com.WebOperation,
// com.HttpServiceRequest); nothing creates these payloads yet.
extern "C" {
void _qbxComDeleteWebOperation(void*) { NWX_NOT_BUILT("_qbxComDeleteWebOperation"); }

void _qbxComDeleteWebService(void*) { NWX_NOT_BUILT("_qbxComDeleteWebService"); }

void _qbxComEndServiceRequest(void* request) {
  if (request) NWX_NOT_BUILT("_qbxComEndServiceRequest");
}

}  // extern "C"
