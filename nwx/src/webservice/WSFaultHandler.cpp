// Per-call fault state of the running operation, shared by the dispatcher
// and the engines. It holds nothing until the engines that fill it exist.
#include "webservice/WSServerEngines.h"

namespace webservice {

WSFaultHandler::WSFaultHandler() = default;
WSFaultHandler::~WSFaultHandler() = default;

}  // namespace webservice
