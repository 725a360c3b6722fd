// com.WebService: one SOAP service a program builds before it registers it:
// name and namespace, state, comment, headers and faults, published
// operations, features, handler functions, HTTP records, and its WSDL.
//
// Design. The payload is the engine's WSService. The object owns it until
// com.WebServiceEngine.RegisterService hands it to the repository (the
// service's registered flag); from then on the release leaves it alive and
// every method that would change it refuses, some by an exception and some
// by STATUS alone, as the table kRefusal below records.
#include <cstring>

#include "COMLibrary.h"
#include "ComWebCommon.h"
#include "FunctionInterface.h"
#include "builtin/xml/XMLLibrary.h"
#include "myStack.h"
#include "myString.h"
#include "qbxlib.h"
#include "webservice/WSException.h"
#include "webservice/WSService.h"
#include "webservice/WSSoapOperation.h"

using com::done;
using com::isEmpty;
using com::popInt;
using com::popString;
using com::raise;
using webservice::FieldInterface;
using webservice::FunctionInterface;
using webservice::WSService;
using webservice::WSSoapOperationConfiguration;

namespace {

using Frame = com::Frame<WSService, qbx_popWebServiceP>;

// How a method answers a registered service: an exception, or STATUS only.
enum class Refusal { Raise, Status };

// True (and the refusal done) when the service is registered.
bool refusedAsRegistered(const WSService* s, Refusal how) {
  if (!s->isRegistered) return false;
  if (how == Refusal::Raise)
    raise(-15545);
  else
    qbx_status = -15545;
  return true;
}

int create(int argc, bool stateful) {
  QBX_COM_ARGC(argc, stateful ? 3 : 2);
  bool stateIsVariable = true;
  Field* state = stateful ? comweb::popVariable(&stateIsVariable) : nullptr;
  MyString* ns = popString();
  MyString* name = popString();
  WSService* s = nullptr;
  if (isEmpty(name) || isEmpty(ns) || !stateIsVariable) {
    raise(-15535);
  } else {
    s = stateful ? WSService::CreateStatefulWebService(name->chars, ns->chars,
                                                       FieldInterface::ConvertFromField(state, false))
                 : WSService::CreateWebService(name->chars, ns->chars);
    if (!s) raise(-15537, name->chars);
  }
  com::pushNew(s, WebService__New, qbx_pushWebServiceP);
  return done(argc, 1);
}

// createHeader / createFault: the engine's refusal becomes -15544 / -15570.
int createPart(int argc, bool fault) {
  QBX_COM_ARGC(argc, 3);
  int encoded = popInt();
  bool isVariable = false;
  Field* variable = comweb::popVariable(&isVariable);
  Frame f(argc, false);
  if (f.stop) return f.ret;
  FieldInterface v;
  if (refusedAsRegistered(f.r, Refusal::Raise) || !comweb::keptVariable(variable, isVariable, &v))
    return done(argc, 0);
  bool ok = fault ? comweb::engineCall(-15570, [&] { f.r->createFault(v, encoded != 0); })
                  : comweb::engineCall(-15544, [&] { f.r->createHeader(v, encoded != 0); });
  if (ok) com::setStatusOk();
  return done(argc, 0);
}

// The three handler registrations: a function of one parameter and one result.
enum class Handler { Wsdl, InputRequest, OutputRequest };

int registerHandler(int argc, Handler which) {
  QBX_COM_ARGC(argc, 2);
  MyString* name = popString();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  if (refusedAsRegistered(f.r, Refusal::Status)) return done(argc, 0);
  if (isEmpty(name)) {
    raise(-15535);
    return done(argc, 0);
  }
  FunctionInterface fn = FunctionInterface::getByName(name->chars);
  if (fn == FunctionInterface::Null) {
    raise(-15568, name->chars);
  } else if (fn.getNbInputParameters() != 1 || fn.getNbOutputParameters() != 1) {
    raise(-15569, name->chars);
  } else {
    switch (which) {
      case Handler::Wsdl: f.r->registerWSDLHandler(fn); break;
      case Handler::InputRequest: f.r->registerInputRequestHandler(fn); break;
      case Handler::OutputRequest: f.r->registerOutputRequestHandler(fn); break;
    }
    com::setStatusOk();
  }
  return done(argc, 0);
}

int registerHttpVariable(int argc, bool output) {
  QBX_COM_ARGC(argc, 2);
  bool isVariable = false;
  Field* variable = comweb::popVariable(&isVariable);
  Frame f(argc, false);
  if (f.stop) return f.ret;
  FieldInterface v;
  if (refusedAsRegistered(f.r, Refusal::Raise) || !comweb::keptVariable(variable, isVariable, &v))
    return done(argc, 0);
  if (output)
    f.r->registerOutputHttpVariable(v);
  else
    f.r->registerInputHttpVariable(v);
  com::setStatusOk();
  return done(argc, 0);
}

// The values of setFeature: "true"/"false"/"required" in any case, or
// exactly "1"/"0". -1 for any other text.
enum FeatureValue { Off = 0, On = 1, Required = 2 };
int featureValue(const char* v) {
  if (strcasecmp(v, "true") == 0 || strcmp(v, "1") == 0) return On;
  if (strcasecmp(v, "false") == 0 || strcmp(v, "0") == 0) return Off;
  if (strcasecmp(v, "required") == 0) return Required;
  return -1;
}

// One feature: its exact name and the flags it sets; a feature without a
// required flag refuses "required".
struct Feature {
  const char* name;
  bool WSService::*enabled;
  bool WSService::*required;
};
const Feature kFeatures[] = {
    {"Soap1.1", &WSService::soap11, nullptr},
    {"Soap1.2", &WSService::soap12, nullptr},
    {"WS-Addressing1.0", &WSService::wsAddressing, &WSService::wsAddressingRequired},
    {"MTOM", &WSService::mtom, &WSService::mtomRequired},
};

}  // namespace

extern "C" {

// The payload end of the object's release: a registered service belongs to
// the repository.
void _qbxComDeleteWebService(void* service) {
  auto* s = static_cast<WSService*>(service);
  if (!s->isRegistered) delete s;
}

QBX_API int WebService_C_CreateWebService(int argc) { return create(argc, false); }
QBX_API int WebService_C_CreateStatefulWebService(int argc) { return create(argc, true); }

QBX_API int WebService_X_setComment(int argc) {
  QBX_COM_ARGC(argc, 2);
  MyString* text = popString();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  if (!refusedAsRegistered(f.r, Refusal::Raise)) {
    f.r->setComment(text ? text->chars : "");
    com::setStatusOk();
  }
  return done(argc, 0);
}

QBX_API int WebService_X_createHeader(int argc) { return createPart(argc, false); }
QBX_API int WebService_X_createFault(int argc) { return createPart(argc, true); }

QBX_API int WebService_X_publishOperation(int argc) {
  QBX_COM_ARGC(argc, 3);
  MyString* action = popString();
  void* op = nullptr;
  qbx_popWebOperationP(&op);
  Frame f(argc, false);
  if (f.stop) return f.ret;
  if (refusedAsRegistered(f.r, Refusal::Status)) return done(argc, 0);
  auto* configuration =
      op ? static_cast<WSSoapOperationConfiguration*>(static_cast<ComObject*>(op)->payload) : nullptr;
  if (!configuration) {
    raise(-15535);
    return done(argc, 0);
  }
  const char* soapAction = isEmpty(action) ? nullptr : action->chars;
  if (comweb::engineCall(-15539, [&] { f.r->addSoapOperation(configuration, soapAction); })) com::setStatusOk();
  return done(argc, 0);
}

QBX_API int WebService_X_setFeature(int argc) {
  QBX_COM_ARGC(argc, 3);
  MyString* value = popString();
  MyString* name = popString();
  Frame f(argc, false);
  if (f.stop) return f.ret;
  if (refusedAsRegistered(f.r, Refusal::Status)) return done(argc, 0);
  if (isEmpty(name) || isEmpty(value)) {
    raise(-15535);
    return done(argc, 0);
  }
  const Feature* feature = nullptr;
  for (const Feature& c : kFeatures)
    if (strcmp(name->chars, c.name) == 0) feature = &c;
  int v = featureValue(value->chars);
  if (!feature || v < 0 || (v == Required && !feature->required)) {
    raise(-15546);
    return done(argc, 0);
  }
  f.r->*feature->enabled = v != Off;
  if (feature->required) f.r->*feature->required = v == Required;
  com::setStatusOk();
  return done(argc, 0);
}

QBX_API int WebService_X_generateWSDL(int argc) {
  QBX_COM_ARGC(argc, 2);
  MyString* location = popString();
  Frame f(argc, true);
  if (f.stop) return f.ret;
  xmlDoc* doc = nullptr;
  // A generator refusal (an rpc message that is no RECORD) is a failed
  // generation like a null document.
  bool generated = comweb::engineCall(-15551, [&] { doc = f.r->generateWSDL(location ? location->chars : nullptr); });
  if (!doc) {
    if (generated) raise(-15551);
    qbx_pushNull();
  } else {
    com::setStatusOk();
    qbx_push_DOMDocumentP(_DOMDocument__ForDoc(doc));
  }
  return done(argc, 1);
}

QBX_API int WebService_X_saveWSDL(int argc) {
  QBX_COM_ARGC(argc, 2);
  MyString* location = popString();
  void* o = nullptr;
  qbx_popWebServiceP(&o);
  auto* self = static_cast<ComObject*>(o);
  if (!self) return com::nullObject(argc, true);
  int result = -1;
  if (!self->payload) {
    raise(-15534);
  } else {
    auto* s = static_cast<WSService*>(self->payload);
    try {
      result = s->saveWSDL(location ? location->chars : nullptr) ? 0 : -1;
    } catch (webservice::WSException* e) {
      delete e;  // reported through the result alone
    }
  }
  qbx_pushInt(result);
  return done(argc, 1);
}

QBX_API int WebService_X_registerWSDLHandler(int argc) { return registerHandler(argc, Handler::Wsdl); }
QBX_API int WebService_X_registerInputRequestHandler(int argc) {
  return registerHandler(argc, Handler::InputRequest);
}
QBX_API int WebService_X_registerOutputRequestHandler(int argc) {
  return registerHandler(argc, Handler::OutputRequest);
}
QBX_API int WebService_X_registerInputHttpVariable(int argc) { return registerHttpVariable(argc, false); }
QBX_API int WebService_X_registerOutputHttpVariable(int argc) { return registerHttpVariable(argc, true); }

}  // extern "C"
