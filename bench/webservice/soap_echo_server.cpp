// A SOAP 1.1 echo service of one small record served by the dispatcher and
// the streaming engine, for bench/webservice/run_soap.sh. Prints "port <n>"
// once listening and serves until killed. The operation's function is a C++
// callback reached through the interpreter's invocation hook.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Converter.h"
#include "QbxXmlLib.h"
#include "TypeInterface.h"
#include "myAssign.h"
#include "myField.h"
#include "myStack.h"
#include "qbxlib.h"
#include "typebuilder.h"
#include "webservice/WSEngine.h"
#include "webservice/WSRepository.h"
#include "webservice/WSServer.h"
#include "webservice/WSService.h"

using qbxtest::T;
using qbxtest::Var;
using namespace webservice;

namespace {
Var* in;
Var* out;
// Copies the request record into the response record.
int echo(QbxFunction*, int) {
  for (int i = 0; i < 2; i++) {
    Field from = in->member(i), to = out->member(i);
    field_assign_field(&to, &from);
  }
  return 0;
}
}  // namespace

int main() {
  myStack_init();
  qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ConverterDefaultInitialize("UTF-8");
  RunnerInterface::CreateAttributes();
  RunnerInterface::CreateGlobalFields();
  qbxFunction_invoke = echo;
  in = new Var(T::Record({{"a", T::Int()}, {"s", T::String()}}));
  out = new Var(T::Record({{"a", T::Int()}, {"s", T::String()}}));
  setenv("QBXAPPSERVER", "0", 1);
  WSEngine* engine = WSEngine::Instance();
  engine->repository = new WSRepository();
  engine->server = new WSServer();
  WSService* s = WSService::CreateWebService("Calc", "urn:calc");
  s->soap11 = true;
  std::unique_ptr<WSSoapOperationConfiguration> c(WSSoapOperationConfiguration::CreateSoapDocumentMethod(
      FunctionInterface(vm_createFunction(nullptr, "echo", 0, 0)), "Echo", FieldInterface(in->field(), false),
      FieldInterface(out->field(), false)));
  s->addSoapOperation(c.get(), "urn:echo");
  engine->repository->registerWebService(s);
  if (engine->server->start() != 0) return 1;
  std::printf("port %s\n", std::getenv("QBXAPPSERVER"));
  std::fflush(stdout);
  for (;;) engine->server->processServices(-1);
}
