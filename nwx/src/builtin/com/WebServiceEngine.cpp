// com.WebServiceEngine: the program's handle on the server side: service
// registration, the HTTP server's start and request loop, raw requests,
// early flush, the fault and REST error of the running operation, and the
// engine and transport options; and the REST registration of 4GL modules.
//
// Design. The class has class methods only and keeps no state: everything
// lives in the process-wide engine (WSEngine with its dispatcher WSServer and
// registry WSRepository, each made by its first user) and the transport's
// settings. The dispatcher never raises; its status codes reach the program
// as values, except the few this file maps to errors. The option keys are
// one table (kOptions) of kind and accessors. A REST registration makes one
// service object per version and registers them together: when one is
// refused, those registered before it in the same call are taken back out,
// so a failed call leaves the registry as it was.
#include <strings.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "COMLibrary.h"
#include "HashInstances.h"
#include "ComWebCommon.h"
#include "QbxXml.h"
#include "TransportLib.h"
#include "TypeInterface.h"
#include "http/HTTPServerRequestResponse.h"
#include "myField.h"
#include "myPCode.h"
#include "myPCode_reader.h"
#include "myStack.h"
#include "myString.h"
#include "net/Cookie.h"
#include "qbxlib.h"
#include "webservice/WSEngine.h"
#include "webservice/WSFaultHandler.h"
#include "webservice/WSRepository.h"
#include "webservice/WSRestService.h"
#include "webservice/WSServer.h"
#include "webservice/WSService.h"

using com::done;
using com::isEmpty;
using com::popInt;
using com::popString;
using com::raise;
using webservice::FieldInterface;
using webservice::WSEngine;
using webservice::WSFaultHandler;
using webservice::WSRepository;
using webservice::WSServer;
using webservice::WSService;

namespace {

WSServer* server() {
  WSEngine* e = WSEngine::Instance();
  if (!e->server) e->server = new WSServer();
  return e->server;
}

WSRepository* repository() {
  WSEngine* e = WSEngine::Instance();
  if (!e->repository) e->repository = new WSRepository();
  return e->repository;
}

// The fault state of the operation that is running, or null when none runs.
WSFaultHandler* runningOperation() {
  WSFaultHandler* h = server()->getFaultHandler();
  return h && (h->soapOperation || h->restOperation) ? h : nullptr;
}

const char* textOrNull(const MyString* s) { return isEmpty(s) ? nullptr : s->chars; }

transport::TransportLib& transportSettings() { return *transport::TransportLib::GetInstance(); }

// ---- Options.

enum class Kind { Boolean, Number, SetOnly, Uri, Media };

struct Option {
  const char* key;
  Kind kind;
  int (*get)();
  void (*set)(int value);
};

WSEngine& engine() { return *WSEngine::Instance(); }

const Option kOptions[] = {
    {"wsdl_stringsize", Kind::Boolean, [] { return engine().wsdlStringSize ? 1 : 0; },
     [](int v) { engine().setWSDLOptionStringSize(v != 0); }},
    {"wsdl_arraysize", Kind::Boolean, [] { return engine().wsdlArraySize ? 1 : 0; },
     [](int v) { engine().setWSDLOptionArraySize(v != 0); }},
    {"wsdl_decimalsize", Kind::Boolean, [] { return engine().wsdlDecimalSize ? 1 : 0; },
     [](int v) { engine().setWSDLOptionDecimalSize(v != 0); }},
    {"readwritetimeout", Kind::Number, [] { return transportSettings().readWriteTimeOut; },
     [](int v) { transportSettings().setReadWriteTimeOut(v); }},
    {"http_invoketimeout", Kind::Number, [] { return transportSettings().readWriteTimeOut; },
     [](int v) { transportSettings().setReadWriteTimeOut(v); }},
    {"server_readwritetimeout", Kind::SetOnly, nullptr,
     [](int v) { transportSettings().setServerReadWriteTimeOut(v); }},
    {"connectiontimeout", Kind::Number, [] { return transportSettings().connectionTimeOut; },
     [](int v) { transportSettings().setConnectionTimeOut(v); }},
    {"tcp_connectiontimeout", Kind::Number, [] { return transportSettings().connectionTimeOut; },
     [](int v) { transportSettings().setConnectionTimeOut(v); }},
    {"maximumresponselength", Kind::Number, [] { return transportSettings().maximumResponseLength; },
     [](int v) { transportSettings().setMaximumResponseLength(v); }},
    {"SoapModuleURI", Kind::Uri, nullptr, nullptr},
    {"maximumpersistentcookies", Kind::Number,
     [] {
       transport::CookieManager* m = transportSettings().cookieManager;
       return m ? static_cast<int>(m->getMaxCookiesCount()) : 0;
     },
     [](int v) {
       // 0 or below is accepted and changes nothing.
       if (v > 0 && transportSettings().cookieManager)
         transportSettings().cookieManager->setMaxCookiesCount(static_cast<unsigned>(v));
     }},
    {"autocookiesmanagement", Kind::Boolean, [] { return transportSettings().autoCookiesManagement ? 1 : 0; },
     [](int v) { transportSettings().setAutoCookiesManagement(v != 0); }},
    {"server_restdefaultformat", Kind::Media, nullptr, nullptr},
};

const Option* findOption(const char* name) {
  for (const Option& o : kOptions)
    if (strcasecmp(name, o.key) == 0) return &o;
  return nullptr;
}

// "true"/"false" in any case, or exactly "1"/"0"; -1 for any other text.
int booleanValue(const char* v) {
  if (strcasecmp(v, "true") == 0 || strcmp(v, "1") == 0) return 1;
  if (strcasecmp(v, "false") == 0 || strcmp(v, "0") == 0) return 0;
  return -1;
}

// The leading decimal integer (an optional sign, then digits; none gives 0),
// bounded to the range of an INTEGER.
int numberValue(const char* v) {
  long long n = strtoll(v, nullptr, 10);
  if (n > 2147483647LL) return 2147483647;
  if (n < -2147483647LL) return -2147483647;
  return static_cast<int>(n);
}

// The UTF-8 node URI in the locale's character set (empty on a conversion
// failure).
std::string localeText(const unsigned char* utf8) {
  std::string out;
  const char* in = reinterpret_cast<const char*>(utf8);
  size_t inLeft = strlen(in);
  char buffer[256];
  while (inLeft > 0) {
    char* o = buffer;
    size_t outLeft = sizeof buffer;
    int r = qbxXmlXml2String(&in, &inLeft, &o, &outLeft);
    out.append(buffer, static_cast<size_t>(o - buffer));
    if (r < 0) break;
  }
  return out;
}

// The status variable of HandleRequest must be an integer type.
bool integerVariable(const Field* f) {
  uint32_t code = f && f->type ? f->type->ftType : static_cast<uint32_t>(T_Unused);
  return code == T_short || code == T_int || code == T_bigint;
}

// A raw request handed to the program as a com.HttpServiceRequest.
void pushRequest(transport::HTTPServerRequestResponse* r) {
  ComObject* o = HttpServiceRequest__New();
  o->payload = r;
  qbx_pushHttpServiceRequestP(o);
}

}  // namespace

extern "C" {

// Part of the release of a com.HttpServiceRequest: the dispatcher stops
// holding the request when it is the one handed out, so the next wait does
// not answer -16. Requests the dispatcher never made are left alone.
void _qbxComEndServerRequest(void* request) {
  WSEngine* e = WSEngine::_instance;
  if (!request || !e || !e->server) return;
  e->server->endHTTPRequest(static_cast<transport::HTTPServerRequestResponse*>(request));
}

QBX_API int WebServiceEngine_C_RegisterService(int argc) {
  QBX_COM_ARGC(argc, 1);
  void* o = nullptr;
  qbx_popWebServiceP(&o);
  auto* service = o ? static_cast<WSService*>(static_cast<ComObject*>(o)->payload) : nullptr;
  if (!service) {
    raise(-15535);
  } else if (comweb::engineCall(-15536, [&] { repository()->registerWebService(service); })) {
    com::setStatusOk();
  }
  return done(argc, 0);
}

QBX_API int WebServiceEngine_C_Start(int argc) {
  QBX_COM_ARGC(argc, 0);
  int code = server()->start();
  if (code < 0) raise(code, server()->startFailure().c_str());
  return done(argc, 0);
}

QBX_API int WebServiceEngine_C_ProcessServices(int argc) {
  QBX_COM_ARGC(argc, 1);
  int timeout = popInt();
  qbx_pushInt(server()->processServices(timeout));
  return done(argc, 1);
}

QBX_API int WebServiceEngine_C_Flush(int argc) {
  QBX_COM_ARGC(argc, 0);
  qbx_pushInt(server()->flushWebServiceOutput());
  return done(argc, 1);
}

QBX_API int WebServiceEngine_C_SetRestError(int argc) {
  QBX_COM_ARGC(argc, 2);
  Field* error = nullptr;
  qbx_popFieldP(&error);
  int code = popInt();
  if (WSFaultHandler* h = runningOperation()) {
    int detailsMustBeNull = 0;
    if (h->setRestError(code, FieldInterface::ConvertFromField(error, true), detailsMustBeNull))
      com::setStatusOk();
    else
      raise(-15570, detailsMustBeNull ? "Details of the error must be NULL" : "Variable not expected as a fault");
  }
  return done(argc, 0);
}

QBX_API int WebServiceEngine_C_SetFaultCode(int argc) {
  QBX_COM_ARGC(argc, 2);
  MyString* ns = popString();
  MyString* code = popString();
  if (WSFaultHandler* h = runningOperation()) h->setFaultCode(textOrNull(code), textOrNull(ns));
  return done(argc, 0);
}

QBX_API int WebServiceEngine_C_SetFaultString(int argc) {
  QBX_COM_ARGC(argc, 1);
  MyString* text = popString();
  if (WSFaultHandler* h = runningOperation()) h->setFaultString(textOrNull(text));
  return done(argc, 0);
}

QBX_API int WebServiceEngine_C_SetFaultDetail(int argc) {
  QBX_COM_ARGC(argc, 1);
  Field* detail = nullptr;
  qbx_popFieldP(&detail);
  if (WSFaultHandler* h = runningOperation()) {
    if (h->setFaultDetail(FieldInterface::ConvertFromField(detail, false)))
      com::setStatusOk();
    else
      raise(-15570, "Variable not expected as a fault");
  }
  return done(argc, 0);
}

QBX_API int WebServiceEngine_C_SetOption(int argc) {
  QBX_COM_ARGC(argc, 2);
  MyString* value = popString();
  MyString* name = popString();
  if (isEmpty(name)) {
    raise(-15535);
    return done(argc, 0);
  }
  const Option* o = findOption(name->chars);
  if (!o) return done(argc, 0);  // unknown keys are ignored
  if (isEmpty(value)) {
    raise(-15546);
    return done(argc, 0);
  }
  switch (o->kind) {
    case Kind::Boolean: {
      int b = booleanValue(value->chars);
      if (b < 0) {
        raise(-15546);
        return done(argc, 0);
      }
      o->set(b);
      break;
    }
    case Kind::Number:
    case Kind::SetOnly: o->set(numberValue(value->chars)); break;
    case Kind::Uri: engine().setSoapNodeURI(value->chars); break;
    case Kind::Media:
      // Leaves STATUS as it was on success.
      if (!webservice::FieldTypeInterface::setWSDefaultMedia(value->chars)) raise(-15546);
      return done(argc, 0);
  }
  com::setStatusOk();
  return done(argc, 0);
}

QBX_API int WebServiceEngine_C_GetOption(int argc) {
  QBX_COM_ARGC(argc, 1);
  MyString* name = popString();
  const Option* o = isEmpty(name) ? nullptr : findOption(name->chars);
  if (isEmpty(name) || !o || o->kind == Kind::SetOnly) {
    qbx_pushNull();
    raise(isEmpty(name) ? -15535 : -15546);
    return done(argc, 1);
  }
  switch (o->kind) {
    case Kind::Boolean: qbx_pushMyStringP(mystr_create(o->get() ? "true" : "false")); break;
    case Kind::Number: qbx_pushMyStringP(mystr_create(std::to_string(o->get()).c_str())); break;
    case Kind::Uri:
      if (const unsigned char* uri = engine().getSoapNodeURI())
        qbx_pushMyStringP(mystr_create(localeText(uri).c_str()));
      else
        qbx_pushNull();
      break;
    case Kind::Media: qbx_pushMyStringP(mystr_create(webservice::FieldTypeInterface::getWSDefaultMedia())); break;
    case Kind::SetOnly: break;
  }
  com::setStatusOk();
  return done(argc, 1);
}

QBX_API int WebServiceEngine_C_GetHTTPServiceRequest(int argc) {
  QBX_COM_ARGC(argc, 1);
  int timeout = popInt();
  int code = 0;
  transport::HTTPServerRequestResponse* r = server()->beginHTTPRequest(timeout, code);
  if (code == WSServer::Ok && r) {
    com::setStatusOk();
    pushRequest(r);
    return done(argc, 1);
  }
  qbx_pushNull();
  if (code == WSServer::WaitTimeOut)
    com::setStatusOk();
  else if (code == WSServer::ProxyDisconnected)
    raise(-15575, "Disconnected by HLM");
  else if (code == WSServer::PeerDisconnected)
    raise(-15575, "Disconnected by peer");
  else
    qbx_exception(-15565);  // the dispatcher stored the detail text
  return done(argc, 1);
}

QBX_API int WebServiceEngine_C_HandleRequest(int argc) {
  QBX_COM_ARGC(argc, 2);
  Field* status = nullptr;
  qbx_popFieldP(&status);
  int timeout = popInt();
  if (!integerVariable(status)) {
    raise(-15535);
    qbx_pushNull();
    return done(argc, 1);
  }
  int code = 0;
  transport::HTTPServerRequestResponse* r = server()->handleAnyRequest(timeout, code);
  int value = code;
  if (r) {
    com::setStatusOk();
    value = 1;
    pushRequest(r);
  } else {
    qbx_pushNull();
    if (code == WSServer::ProxyDisconnected) raise(-15575, "Disconnected by HLM");
    if (code == WSServer::PeerDisconnected) raise(-15575, "Disconnected by peer");
  }
  FieldInterface(status, false).assignString(std::to_string(value).c_str());
  return done(argc, 1);
}


}  // extern "C"

// ---- REST registration.

namespace {

using webservice::RunnerInterface;
using webservice::WSRestResource;
using webservice::WSRestResourceComposition;
using webservice::WSRestService;

// The refusal of a module name that contains a path separator or a dot,
// null for an acceptable name.
const char* badModuleName(const char* name) {
  if (std::strchr(name, '/')) return "The module name must not contain a '/'";
  if (std::strchr(name, '.')) return "The module name must not contain a '.'";
  return nullptr;
}

// The module of that name, loaded when needed; null when there is no such
// module (the loader itself would end the program for a missing file).
Module* findModule(const char* name) {
  if (Module* m = vm_moduleByName(name)) return m;
  char path[4096];
  if (!vm_searchModule(name, path, sizeof path)) return nullptr;
  return vm_moduleForName(name);
}

// Adds the distinct non-default versions of the module's functions, in the
// order met, to versions.
void collectVersions(Module* module, std::vector<std::string>& versions) {
  CharHash<const char*> names;
  RunnerInterface::CollectVersions(module, names);
  for (auto* e = names.head; e; e = e->next)
    if (std::find(versions.begin(), versions.end(), e->key) == versions.end()) versions.emplace_back(e->key);
}

// The service objects of one call, registered as they are built. A refusal
// raises the method's error and takes back out and deletes every object of
// the call.
class RestBatch {
 public:
  ~RestBatch() {
    if (failed)
      for (WSRestService* s : registered)
        if (repository()->unregisterRestService(s)) delete s;
  }
  // False when the service was refused (it is deleted then).
  bool add(WSRestService* service, const char* conflict) {
    if (conflict) {
      raise(-15580, conflict);
    } else if (!repository()->registerRestService(service)) {
      raise(-15536, "Path already registered");
    } else {
      registered.push_back(service);
      return true;
    }
    delete service;
    failed = true;
    return false;
  }

 private:
  std::vector<WSRestService*> registered;
  bool failed = false;
};

// One resource of module under path for each version (an unversioned one
// when there is none).
void registerModule(const char* path, Module* m) {
  std::vector<std::string> versions;
  collectVersions(m, versions);
  const char* modeText = nullptr;
  const char* fallback = RunnerInterface::GetVersionParameters(m, modeText);
  std::string defaultVersion = fallback ? fallback : "";
  if (fallback && std::find(versions.begin(), versions.end(), defaultVersion) == versions.end())
    versions.push_back(defaultVersion);
  const char* segment = repository()->applicationSegment();
  RestBatch batch;
  if (versions.empty()) {
    auto* r = new WSRestResource(segment, path, m, true, nullptr, WSRestService::VERSION_NONE, true);
    const char* conflict = nullptr;
    WSRestResource::Create(r, nullptr, m, conflict, true);
    if (batch.add(r, conflict)) com::setStatusOk();
    return;
  }
  int mode = WSRestService::helperVersionMode(modeText);
  for (const std::string& v : versions) {
    auto* r = new WSRestResource(segment, path, m, true, v.c_str(), mode, fallback && v == defaultVersion);
    const char* conflict = nullptr;
    WSRestResource::Create(r, nullptr, m, conflict, true);
    if (!batch.add(r, conflict)) return;
  }
  com::setStatusOk();
}

// The module list of RegisterRestResources: its modules, or the refusal
// raised (false).
bool checkModules(const std::vector<Field*>& list, std::vector<std::string>& names, std::vector<Module*>& modules) {
  for (Field* f : list) {
    FieldInterface v = FieldInterface::ConvertFromField(f, true);
    if (v == FieldInterface::Null || v.isNull()) {
      raise(-15536, "The module name must not be empty or be NULL");
      return false;
    }
    if (v.getTypeInterface().getType() != webservice::FieldTypeInterface::TYPE_STRING) {
      raise(-15536, "The module name must be a STRING");
      return false;
    }
    const char* text = v.getString();
    std::string name = text ? text : "";
    if (name.empty()) {
      raise(-15536, "The module name must not be empty or be NULL");
      return false;
    }
    if (std::find(names.begin(), names.end(), name) != names.end()) {
      raise(-15536, "The same module appears several times in the list of modules");
      return false;
    }
    if (const char* bad = badModuleName(name.c_str())) {
      raise(-15536, bad);
      return false;
    }
    Module* m = findModule(name.c_str());
    if (!m) {
      raise(-15536, name.c_str());
      return false;
    }
    names.push_back(name);
    modules.push_back(m);
  }
  return true;
}

}  // namespace

extern "C" {

QBX_API int WebServiceEngine_C_RegisterRestService(int argc) {
  QBX_COM_ARGC(argc, 2);
  MyString* path = popString();
  MyString* module = popString();
  if (isEmpty(module) || isEmpty(path)) {
    raise(-15567);
  } else if (std::strchr(path->chars, '/')) {
    raise(-15536, "Incorrect path");
  } else if (const char* bad = badModuleName(module->chars)) {
    raise(-15536, bad);
  } else if (Module* m = findModule(module->chars)) {
    registerModule(path->chars, m);
  } else {
    raise(-15536, module->chars);
  }
  return done(argc, 0);
}

// A class method, although exported with the instance methods' form of the
// name: path, info record (or NULL), scope, then one or more module names.
QBX_API int WebServiceEngine_X_RegisterRestResources(int argc) {
  if (argc < 3) msgInternalError(QBX_COM_SOURCE, __LINE__, "argc>=3");
  std::vector<Field*> list(static_cast<size_t>(argc - 3));
  for (size_t i = list.size(); i-- > 0;) qbx_popFieldP(&list[i]);
  MyString* scope = popString();
  Field* infoField = nullptr;
  qbx_popFieldP(&infoField);
  MyString* path = popString();
  FieldInterface info = FieldInterface::ConvertFromField(infoField, true);
  std::vector<std::string> names;
  std::vector<Module*> modules;
  if (isEmpty(path) || list.empty()) {
    raise(-15567);
  } else if (std::strchr(path->chars, '/')) {
    raise(-15536, "Incorrect path");
  } else if (info != FieldInterface::Null &&
             info.getTypeInterface().getType() != webservice::FieldTypeInterface::TYPE_RECORD) {
    raise(-15536, "Info parameter must be a record or be NULL");
  } else if (checkModules(list, names, modules)) {
    std::vector<std::string> versions;
    for (Module* m : modules) collectVersions(m, versions);
    const char* fallback = nullptr;
    const char* modeText = nullptr;
    if (info != FieldInterface::Null) {
      webservice::FieldTypeInterface type = info.getTypeInterface();
      fallback = type.getWSNamedParamAttribute(webservice::FieldTypeInterface::WS_Version);
      modeText = type.getWSNamedParamAttribute(webservice::FieldTypeInterface::WS_VersionMode);
    }
    std::string defaultVersion = fallback ? fallback : "";
    if (fallback && std::find(versions.begin(), versions.end(), defaultVersion) == versions.end())
      versions.push_back(defaultVersion);
    const char* segment = repository()->applicationSegment();
    const char* scopeText = isEmpty(scope) ? nullptr : scope->chars;
    bool unversioned = versions.empty();
    if (unversioned) versions.emplace_back();
    int mode = unversioned ? WSRestService::VERSION_NONE : WSRestService::helperVersionMode(modeText);
    RestBatch batch;
    bool ok = true;
    for (size_t v = 0; ok && v < versions.size(); v++) {
      const char* version = unversioned ? nullptr : versions[v].c_str();
      bool isDefault = unversioned || (fallback && versions[v] == defaultVersion);
      auto* c = new WSRestResourceComposition(segment, path->chars, info, scopeText, version, mode, isDefault);
      const char* conflict = nullptr;
      for (size_t i = 0; i < modules.size(); i++) {
        auto* r = new WSRestResource(nullptr, names[i].c_str(), modules[i], false, nullptr, mode, false);
        WSRestResource::Create(r, c, modules[i], conflict, false);
        c->addResource(r);
        if (conflict) break;
      }
      ok = batch.add(c, conflict);
    }
    if (ok) com::setStatusOk();
  }
  return done(argc, 0);
}

}  // extern "C"
