// REST services and resources: base paths, resources built from a module's
// functions and variables, compositions of several resources.
#include "webservice/WSRestService.h"

#include <strings.h>

#include <algorithm>

#include "FunctionInterface.h"
#include "myPCode.h"
#include "myString.h"
#include "webservice/WSRestOperation.h"
#include "webservice/WSRestPathResolver.h"
#include "webservice/WSRestWriter.h"
#include "webservice/WSRestYAML3Generator.h"
#include "webservice/WSRestYAMLWriter.h"

namespace webservice {

// ---------------------------------------------------------------- WSRestService

WSRestService::WSRestService(const char* segment, const char* name, const char* version, int mode, bool isDefault)
    : mode(mode), defaultFlag(isDefault) {
  // Segment "app" and name "pets" give "/ws/r/app/pets"; a null segment gives "/pets".
  if (segment) basePath = std::string("/ws/r/") + segment;
  basePath += "/";
  basePath += name ? name : "";
  if (version) {
    this->version = version;
    // The flag separates an empty version text from none: getVersion returns null for an
    // unversioned service alone.
    hasVersion = true;
  }
}

WSRestService::~WSRestService() = default;

bool WSRestService::isComposition() const { return false; }

void WSRestService::setScope(const char* text) {
  // An empty text still counts as a scope; null removes it, and getScope then returns null.
  hasScope = text != nullptr;
  scope = text ? text : "";
}

void WSRestService::RenderInfo(const FieldInterface& info, WSRestJSONWriter*& json, WSRestYAMLWriter*& yaml) {
  // Both pointers must be null or own their writer on entry. A second info variable therefore
  // replaces the rendering of the first without leaking it.
  delete json;
  delete yaml;
  json = new WSRestJSONWriter();
  yaml = new WSRestYAMLWriter(2);
  for (WSRestWriter* w : {static_cast<WSRestWriter*>(json), static_cast<WSRestWriter*>(yaml)}) {
    w->startWriter();
    WSRestYAML3Generator::HelperGenerateRecord(w, info, true);
    w->endWriter();
  }
}

// ---------------------------------------------------------------- WSRestResource

WSRestResource::WSRestResource(const char* segment, const char* name, Module* module, bool info, const char* version,
                               int mode, bool isDefault)
    : WSRestService(segment, name, version, mode, isDefault), module(module) {
  operations.reserve(16);
  // The writers exist from here on even if the module turns out to have no info variable; Create
  // replaces them when it finds one.
  if (info) {
    infoJSON = new WSRestJSONWriter();
    infoYAML = new WSRestYAMLWriter(2);
  }
}

WSRestResource::~WSRestResource() {
  for (WSRestOperation* op : operations) delete op;
  for (auto& e : errorVariables) delete e.second;
  delete infoJSON;
  delete infoYAML;
}

namespace {

// Module variables that are kept across calls or only name a type are not published.
constexpr uint8_t kSkippedVariable = QBX_MODVAR_KEPT | QBX_MODVAR_TYPE;

}  // namespace

// Works in two passes, functions first and then variables, and registers the named types of both.
// The resource is returned on a conflict too, filled up to that point, so callers must test
// conflict and not the result. The conflict text lives in the owner's registry: read it before
// deleting that object.
WSRestResource* WSRestResource::Create(WSRestResource* resource, WSRestResourceComposition* composition,
                                       Module* module, const char*& conflict, bool info) {
  conflict = nullptr;
  const char* version = composition ? composition->getVersion() : resource->getVersion();
  // Resources of a composition share its registry, so two modules that claim one schema name for
  // different types conflict as well.
  WSRestService* owner = composition ? static_cast<WSRestService*>(composition) : resource;
  if (!module) return resource;

  // The module keeps its functions newest first: walk them in declaration order.
  std::vector<QbxFunction*> order;
  for (QbxFunction* f = module->functions; f; f = f->next) order.push_back(f);
  std::reverse(order.begin(), order.end());
  for (QbxFunction* f : order) {
    FunctionI* body = f->functionI;
    if (!body || (body->flags & QBX_FUNCI_PRIVATE)) continue;
    FunctionInterface fi(f);
    int verb = fi.getWSVerb();
    if (verb == 0) continue;
    // An unversioned service skips this test and takes functions of whatever version.
    if (version && !RunnerInterface::CheckVersion(fi, version)) continue;
    WSRestOperation* op = new WSRestOperation(verb, fi, resource);
    // Stored before its types are registered, so that the resource's destructor frees the
    // operation if a conflict returns early.
    resource->operations.push_back(op);
    const char* name = nullptr;
    for (unsigned i = 0; i < op->getBodyInputCount(); i++)
      if (addSchemaType(owner, op->getConsumeMediaFieldType(i, name), conflict)) return resource;
    for (unsigned i = 0; i < op->getBodyOutputCount(); i++)
      if (addSchemaType(owner, op->getProduceMediaFieldType(i, name), conflict)) return resource;
  }
  // Has to wait until the list is complete, because a default operation is dropped on account of
  // another one that may be declared later.
  if (version) resource->removeUnnecessaryDefault();
  if (resource->operations.size() >= 2) WSRestSortOperations(resource->operations);

  for (int32_t i = 0; i < module->variableC; i++) {
    ModuleVar& v = module->variables[i];
    if ((v.flags & kSkippedVariable) || !v.var.data || !v.var.type) continue;
    FieldTypeInterface type(v.var.type);
    // The tests exclude each other in this order: a context variable is not looked at as info or
    // error variable. If several variables carry the context attribute, the last one stays.
    if (type.hasWSParamAttribute(FieldTypeInterface::WS_Context)) {
      resource->context = FieldInterface(&v.var, false);
    } else if (info && type.hasWSParamAttribute(FieldTypeInterface::WS_Info)) {
      if (const char* s = type.getWSNamedParamAttribute(FieldTypeInterface::WS_Scope)) resource->setScope(s);
      RenderInfo(FieldInterface(&v.var, false), resource->infoJSON, resource->infoYAML);
    } else if (type.getWSNamedParamAttribute(FieldTypeInterface::WS_Error)) {
      const char* name = v.name ? v.name : "";
      // The first variable of a name wins, compared without regard to case; the type of a later
      // one is still registered below.
      if (!resource->getErrorVariableByQbxName(name).getField())
        resource->errorVariables.emplace_back(name, new FieldInterface(&v.var, false));
      if (addSchemaType(owner, type, conflict)) return resource;
    }
  }
  return resource;
}

bool WSRestResource::hasSecurity() const {
  for (const WSRestOperation* op : operations)
    if (op->getSecurityScope()) return true;
  return false;
}

const char* WSRestResource::getName() const { return module && module->name ? module->name->chars : ""; }

// Candidates are tried in stored order and the first match wins, so the sorting done in Create
// decides between operations that would both match.
WSRestOperation* WSRestResource::findMatchingOperation(WSRestPathResolver& resolver, VxmBuffer<char>& work,
                                                       const char* method, const VxmBuffer<char>& rest,
                                                       const char* accept, const char* contentType) {
  // The path is cut and Accept parsed once for all candidates.
  std::string path(rest.data ? rest.data : "", rest.data ? rest.length : 0);
  WSRestMatchRequest request(method, path.c_str(), accept, contentType);
  for (WSRestOperation* op : operations) {
    // The resolver keeps the first value added for a key, so a capture left by a failed candidate
    // would hide the one made by the next. After a null result it may still hold captures of the
    // last try.
    resolver.clear();
    if (op->match(resolver, work, request)) return op;
  }
  return nullptr;
}

FieldInterface WSRestResource::getErrorVariableByQbxName(const char* name) const {
  if (name)
    for (const auto& e : errorVariables)
      if (strcasecmp(e.first.c_str(), name) == 0) return *e.second;
  return FieldInterface();
}

// Same order as WSRestSortOperations.
bool WSRestResource::Compare(const WSRestOperation* a, const WSRestOperation* b) {
  return std::strcmp(a->getPath(), b->getPath()) < 0;
}

void WSRestResource::removeUnnecessaryDefault() { WSRestRemoveUnnecessaryDefault(operations); }

// ---------------------------------------------------------------- WSRestResourceComposition

WSRestResourceComposition::WSRestResourceComposition(const char* segment, const char* name, const FieldInterface& info,
                                                     const char* scope, const char* version, int mode, bool isDefault)
    : WSRestService(segment, name, version, mode, isDefault) {
  resources.reserve(16);
  // The first segment of the base path ("ws" under /ws/r/...).
  size_t end = basePath.find('/', 1);
  // For "/ws/r/app/pets" the second slash is at 3, so two characters from position 1 give "ws";
  // "/shop" has no second slash and gives "shop".
  this->name = basePath.substr(1, end == std::string::npos ? std::string::npos : end - 1);
  // Without an info variable both writers stay null, unlike in a resource built with info set.
  if (info.getField()) RenderInfo(info, infoJSON, infoYAML);
  setScope(scope);
}

WSRestResourceComposition::~WSRestResourceComposition() {
  // The composition owns what addResource was given; a resource added to it must not be deleted
  // elsewhere.
  for (WSRestResource* r : resources) delete r;
  delete infoJSON;
  delete infoYAML;
}

unsigned WSRestResourceComposition::getErrorVariableCount() const {
  unsigned n = 0;
  // A plain sum: error variables of the same name in two resources count twice.
  for (const WSRestResource* r : resources) n += r->getErrorVariableCount();
  return n;
}

bool WSRestResourceComposition::hasSecurity() const {
  // One secured operation in one resource is enough to make the whole composition count as
  // secured.
  for (const WSRestResource* r : resources)
    if (r->hasSecurity()) return true;
  return false;
}

}  // namespace webservice
