// The older function-style web-service interface: nine native functions over
// the engine's RPC SOAP server (publication, start, one request per process
// call, fault text, namespace), the rpc/encoded WSDL file of what is
// published, and the engine's option table.
//
// Design. Each function pops its arguments (last first), works through the
// engine singleton and its legacy server, both made on first use so that any
// of them may be called first, pushes its result and releases the popped
// cells. Failures of start, publication and the option functions are raised
// with qbx_exception; process and generatewsdl answer with their result
// only. None of them sets STATUS.
#include <string>

#include "COMLibrary.h"
#include "myLog.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"
#include "soap/SOAPServer.h"
#include "webservice/WSEngine.h"
#include "wsdl/WsdlGen.h"

using com::done;
using com::isEmpty;
using com::popInt;
using com::popString;
using webservice::SOAPServer;
using webservice::WSEngine;

namespace {

#define QBX_WS_SOURCE "src/builtin/com/WebServiceAPI"
#define QBX_WS_ARGC(argc, n)                                                           \
  do {                                                                                 \
    if ((argc) != (n)) msgInternalError(QBX_WS_SOURCE, __LINE__, "argc==%d", (n));     \
  } while (0)

// One popped STRING argument: its text, and whether it was NULL or empty
// (handed on as none).
struct Text {
  std::string text;
  bool none = true;
  const char* get() const { return none ? nullptr : text.c_str(); }
  // The text as popped, empty for NULL.
  const char* asPopped() const { return text.c_str(); }
};

Text popText() {
  Text t;
  MyString* s = popString();
  if (!isEmpty(s)) {
    t.text.assign(s->chars, static_cast<size_t>(s->len));
    t.none = false;
  }
  return t;
}

SOAPServer* server() {
  WSEngine::Instance();
  return SOAPServer::Instance();
}

void raiseIfNegative(int result) {
  if (result < 0) com::raise(result, nullptr);
}

}  // namespace

extern "C" {

QBX_API int qbx_ws_server_start(int argc) {
  QBX_WS_ARGC(argc, 1);
  Text port = popText();
  if (int code = server()->start(port.asPopped()); code < 0) com::raise(code, server()->startFailure().c_str());
  return done(argc, 0);
}

QBX_API int qbx_ws_server_process(int argc) {
  QBX_WS_ARGC(argc, 1);
  short timeout = 0;
  qbx_popShort(&timeout);
  int result = server()->process(timeout);
  qbx_pushInt(result);
  return done(argc, 1);
}

QBX_API int qbx_ws_server_setfault(int argc) {
  QBX_WS_ARGC(argc, 1);
  Text fault = popText();
  server()->setFault(fault.get());
  return done(argc, 0);
}

QBX_API int qbx_ws_server_getfault(int argc) {
  QBX_WS_ARGC(argc, 0);
  const char* fault = server()->getFault();
  qbx_pushMyStringP(mystr_create(fault ? fault : ""));
  return done(argc, 1);
}

QBX_API int qbx_ws_server_setnamespace(int argc) {
  QBX_WS_ARGC(argc, 1);
  Text ns = popText();
  server()->setNamespace(ns.get());
  return done(argc, 0);
}

QBX_API int qbx_ws_server_publishfunction(int argc) {
  QBX_WS_ARGC(argc, 6);
  Text function = popText();
  Text outputRecord = popText();
  Text outputNamespace = popText();
  Text inputRecord = popText();
  Text inputNamespace = popText();
  Text operation = popText();
  raiseIfNegative(server()->publishFunction(operation.asPopped(), inputNamespace.asPopped(), inputRecord.asPopped(),
                                            outputNamespace.asPopped(), outputRecord.asPopped(),
                                            function.asPopped()));
  return done(argc, 0);
}

QBX_API int qbx_ws_server_generatewsdl(int argc) {
  QBX_WS_ARGC(argc, 3);
  Text file = popText();
  Text address = popText();
  Text service = popText();
  server();
  qbx_pushInt(webservice::WsdlGen::generateWsdl(file.get(), service.asPopped(), address.get()));
  return done(argc, 1);
}

QBX_API int qbx_ws_setoption(int argc) {
  QBX_WS_ARGC(argc, 2);
  int value = popInt();
  Text name = popText();
  if (!WSEngine::Instance()->getsetOptions(name.get(), &value, true)) com::raise(-15511, name.get());
  return done(argc, 0);
}

QBX_API int qbx_ws_getoption(int argc) {
  QBX_WS_ARGC(argc, 1);
  Text name = popText();
  int value = 0;
  if (!WSEngine::Instance()->getsetOptions(name.get(), &value, false)) {
    value = 0;
    com::raise(-15511, name.get());
  }
  qbx_pushInt(value);
  return done(argc, 1);
}

}  // extern "C"
