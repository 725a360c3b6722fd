// com.WebOperation: one SOAP operation a program describes before it publishes
// it in a com.WebService: its 4GL function, input and output variables,
// style, encoding, actions, headers, faults, comment and session flag.
//
// Design. The payload is the engine's WSSoapOperationConfiguration, made by
// one of its four factories and owned by the object; publishing copies it,
// so the object may change or go afterwards. The methods pop, forward one
// call and map a refusal or an engine exception to the class's code.
#include "COMLibrary.h"
#include "ComWebCommon.h"
#include "FunctionInterface.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"
#include "webservice/WSException.h"
#include "webservice/WSSoapOperation.h"

using com::done;
using com::isEmpty;
using com::popInt;
using com::popString;
using com::raise;
using webservice::FieldInterface;
using webservice::FunctionInterface;
using webservice::WSSoapOperationConfiguration;

namespace {

using Config = WSSoapOperationConfiguration;
using Frame = com::Frame<Config, qbx_popWebOperationP>;

// The four creators differ only in the factory and whether there is an
// output variable.
enum class Creator { Rpc, OneWayRpc, Doc, OneWayDoc };

int create(int argc, Creator kind) {
  bool requestResponse = kind == Creator::Rpc || kind == Creator::Doc;
  QBX_COM_ARGC(argc, requestResponse ? 4 : 3);
  bool outVariable = true, inVariable = true;
  Field* out = requestResponse ? comweb::popVariable(&outVariable) : nullptr;
  Field* in = comweb::popVariable(&inVariable);
  MyString* operation = popString();
  MyString* function = popString();

  // A message is a variable or NULL (no message); any other value is refused.
  bool messagesUsable = (inVariable || FieldInterface::PublishFromField(in) == FieldInterface::Null) &&
                        (outVariable || FieldInterface::PublishFromField(out) == FieldInterface::Null);
  Config* c = nullptr;
  if (isEmpty(function) || isEmpty(operation) || !messagesUsable) {
    raise(-15535);
  } else if (FunctionInterface f = FunctionInterface::getByName(function->chars); f == FunctionInterface::Null) {
    raise(-15540, function->chars);
  } else if (f.getNbInputParameters() > 0 || f.getNbOutputParameters() > 0) {
    raise(-15541, function->chars);
  } else {
    FieldInterface input = FieldInterface::PublishFromField(in);
    FieldInterface output = requestResponse ? FieldInterface::PublishFromField(out) : FieldInterface::Null;
    switch (kind) {
      case Creator::Rpc: c = Config::CreateSoapRpcMethod(f, operation->chars, input, output); break;
      case Creator::OneWayRpc: c = Config::CreateOneWaySoapRpcMethod(f, operation->chars, input); break;
      case Creator::Doc: c = Config::CreateSoapDocumentMethod(f, operation->chars, input, output); break;
      case Creator::OneWayDoc: c = Config::CreateOneWaySoapDocumentMethod(f, operation->chars, input); break;
    }
    if (!c) raise(-15538, operation->chars);
  }
  com::pushNew(c, WebOperation__New, qbx_pushWebOperationP);
  return done(argc, 1);
}

// setInputEncoded / setOutputEncoded: every refusal has the same text.
int setEncoded(int argc, bool output) {
  QBX_COM_ARGC(argc, 2);
  int flag = popInt();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  bool ok = output ? f.r->setOutputEncoded(flag != 0) : f.r->setInputEncoded(flag != 0);
  if (ok)
    com::setStatusOk();
  else
    raise(-15547, "Document style doesn't support encoding");
  return done(argc, 0);
}

int setAction(int argc, bool output) {
  QBX_COM_ARGC(argc, 2);
  MyString* action = popString();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  const char* text = isEmpty(action) ? nullptr : action->chars;
  if (output)
    f.r->setOutputAction(text);
  else
    f.r->setInputAction(text);
  com::setStatusOk();
  return done(argc, 0);
}

// addInputHeader / addOutputHeader: the engine's refusal becomes -15544.
int addHeader(int argc, bool output) {
  QBX_COM_ARGC(argc, 2);
  bool isVariable = false;
  Field* variable = comweb::popVariable(&isVariable);
  Frame f(argc, false);
  if (f.stop) return f.ret;
  FieldInterface v;
  if (!comweb::keptVariable(variable, isVariable, &v)) return done(argc, 0);
  if (comweb::engineCall(-15544, [&] {
        if (output)
          f.r->addOutputHeader(v);
        else
          f.r->addInputHeader(v);
      }))
    com::setStatusOk();
  return done(argc, 0);
}

}  // namespace

extern "C" {

// The payload end of the object's release.
void _qbxComDeleteWebOperation(void* configuration) { delete static_cast<Config*>(configuration); }

QBX_API int WebOperation_C_CreateRPCStyle(int argc) { return create(argc, Creator::Rpc); }
QBX_API int WebOperation_C_CreateOneWayRPCStyle(int argc) { return create(argc, Creator::OneWayRpc); }
QBX_API int WebOperation_C_CreateDOCStyle(int argc) { return create(argc, Creator::Doc); }
QBX_API int WebOperation_C_CreateOneWayDOCStyle(int argc) { return create(argc, Creator::OneWayDoc); }

QBX_API int WebOperation_X_setInputEncoded(int argc) { return setEncoded(argc, false); }
QBX_API int WebOperation_X_setOutputEncoded(int argc) { return setEncoded(argc, true); }
QBX_API int WebOperation_X_setInputAction(int argc) { return setAction(argc, false); }
QBX_API int WebOperation_X_setOutputAction(int argc) { return setAction(argc, true); }
QBX_API int WebOperation_X_addInputHeader(int argc) { return addHeader(argc, false); }
QBX_API int WebOperation_X_addOutputHeader(int argc) { return addHeader(argc, true); }

QBX_API int WebOperation_X_addFault(int argc) {
  QBX_COM_ARGC(argc, 3);
  MyString* action = popString();
  bool isVariable = false;
  Field* variable = comweb::popVariable(&isVariable);
  Frame f(argc, false);
  if (f.stop) return f.ret;
  FieldInterface v;
  if (!comweb::keptVariable(variable, isVariable, &v)) return done(argc, 0);
  const char* text = isEmpty(action) ? nullptr : action->chars;
  if (comweb::engineCall(-15570, [&] { f.r->addFault(v, text); })) com::setStatusOk();
  return done(argc, 0);
}

// The comment is handed on as popped; STATUS is left as it was.
QBX_API int WebOperation_X_setComment(int argc) {
  QBX_COM_ARGC(argc, 2);
  MyString* text = popString();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  f.r->setComment(text ? text->chars : "");
  return done(argc, 0);
}

QBX_API int WebOperation_X_initiateSession(int argc) {
  QBX_COM_ARGC(argc, 2);
  int flag = popInt();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  if (f.r->setInitiateSession(flag != 0))
    com::setStatusOk();
  else
    raise(-15571, "not allowed on an One-Way operation");
  return done(argc, 0);
}

}  // extern "C"
