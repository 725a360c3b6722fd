// REST services and resources: what one base path publishes (a module as a
// WSRestResource, several as a WSRestResourceComposition).
//
// Design. A service is built once, when the program registers it, and is
// read-only from then on: its operations (sorted by path), its error
// variables, its rendered info record, its scope and the registry of named
// types that its OpenAPI description refers to. Building never throws; a
// naming conflict of the registry is handed back as the conflicting name and
// the caller discards the object. A resource of a composition takes the
// composition's version and fills the composition's registry.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "CoreInterface.h"
#include "VxmBuffer.h"
#include "qbx_export.h"
#include "webservice/WSRestSchemaTypes.h"

struct Module;

namespace webservice {

class WSRestOperation;
class WSRestPathResolver;
class WSRestJSONWriter;
class WSRestYAMLWriter;
class WSRestWriter;

// Base path, version, version mode, default flag, scope and type registry.
class QBX_API WSRestService {
 public:
  enum versionMode : int { VERSION_URI = 0, VERSION_HEADER = 1, VERSION_QUERY = 2, VERSION_NONE = 3 };

  // segment: the repository's application group or null; version null for
  // an unversioned service.
  WSRestService(const char* segment, const char* name, const char* version, int mode, bool isDefault);
  WSRestService(const WSRestService&) = delete;
  WSRestService& operator=(const WSRestService&) = delete;
  virtual ~WSRestService();

  virtual WSRestJSONWriter* getInfoJSON() const = 0;
  virtual WSRestYAMLWriter* getInfoYAML() const = 0;
  virtual unsigned getErrorVariableCount() const = 0;
  virtual bool hasSecurity() const = 0;
  virtual const char* getName() const = 0;
  virtual bool isComposition() const;
  virtual int getServiceVerMode() const { return mode; }

  const char* getBasePath() const { return basePath.c_str(); }
  const char* getScope() const { return hasScope ? scope.c_str() : nullptr; }
  const char* getVersion() const { return hasVersion ? version.c_str() : nullptr; }
  bool isDefault() const { return defaultFlag; }

  static int helperVersionMode(const char* text) { return WSRestHelperVersionMode(text); }
  // The registry is that of owner (callers pass the service itself, or the
  // composition a resource belongs to).
  static bool addSchemaType(WSRestService* owner, const FieldTypeInterface& type, const char*& conflict) {
    return owner->registry.addSchemaType(type, conflict);
  }
  int findSchemaType(const FieldTypeInterface& type, const char* name) const {
    return registry.findSchemaType(type, name);
  }
  bool hasSchemaType(const FieldTypeInterface& type, const char*& name) const {
    return registry.hasSchemaType(type, name);
  }
  const WSRestSchemaRegistry& getSchemaRegistry() const { return registry; }

 protected:
  void setScope(const char* text);
  // Renders the info variable into a fresh JSON and YAML(2) writer pair.
  static void RenderInfo(const FieldInterface& info, WSRestJSONWriter*& json, WSRestYAMLWriter*& yaml);

  std::string basePath;
  WSRestSchemaRegistry registry;
  std::string scope;
  bool hasScope = false;
  std::string version;
  bool hasVersion = false;
  int mode;
  bool defaultFlag;
};

class WSRestResourceComposition;

// One module: its operations, context variable, error variables and info record.
class QBX_API WSRestResource : public WSRestService {
 public:
  WSRestResource(const char* segment, const char* name, Module* module, bool info, const char* version, int mode,
                 bool isDefault);
  ~WSRestResource() override;

  // Fills the resource from the module's functions and variables. conflict
  // is null on success, else the schema name two types both claim.
  static WSRestResource* Create(WSRestResource* resource, WSRestResourceComposition* composition, Module* module,
                                const char*& conflict, bool info);

  WSRestJSONWriter* getInfoJSON() const override { return infoJSON; }
  WSRestYAMLWriter* getInfoYAML() const override { return infoYAML; }
  unsigned getErrorVariableCount() const override { return static_cast<unsigned>(errorVariables.size()); }
  bool hasSecurity() const override;
  const char* getName() const override;

  Module* getModule() const { return module; }
  const FieldInterface& getContextVariable() const { return context; }
  unsigned getOperationCount() const { return static_cast<unsigned>(operations.size()); }
  WSRestOperation* getOperation(unsigned i) const { return i < operations.size() ? operations[i] : nullptr; }

  // The first operation in stored order that matches, the resolver cleared
  // before each try; null when none does. method: an HTTPHelper constant.
  WSRestOperation* findMatchingOperation(WSRestPathResolver& resolver, VxmBuffer<char>& work, const char* method,
                                         const VxmBuffer<char>& rest, const char* accept, const char* contentType);
  // The module's error variable of that name, compared without regard to
  // case; the null handle when none.
  FieldInterface getErrorVariableByQbxName(const char* name) const;
  using ErrorVariables = std::vector<std::pair<std::string, FieldInterface*>>;
  ErrorVariables::const_iterator getErrorVariableBegin() const { return errorVariables.begin(); }
  ErrorVariables::const_iterator getErrorVariableEnd() const { return errorVariables.end(); }

  static bool Compare(const WSRestOperation* a, const WSRestOperation* b);
  void removeUnnecessaryDefault();

 private:
  Module* module;
  FieldInterface context;
  WSRestJSONWriter* infoJSON = nullptr;
  WSRestYAMLWriter* infoYAML = nullptr;
  std::vector<WSRestOperation*> operations;
  ErrorVariables errorVariables;
};

// Several resources under one base path, selected by the next path segment.
class QBX_API WSRestResourceComposition : public WSRestService {
 public:
  WSRestResourceComposition(const char* segment, const char* name, const FieldInterface& info, const char* scope,
                            const char* version, int mode, bool isDefault);
  ~WSRestResourceComposition() override;

  WSRestJSONWriter* getInfoJSON() const override { return infoJSON; }
  WSRestYAMLWriter* getInfoYAML() const override { return infoYAML; }
  unsigned getErrorVariableCount() const override;
  bool hasSecurity() const override;
  // The first segment of the base path: "ws" in the application-server
  // layout, the composition's name otherwise.
  const char* getName() const override { return name.c_str(); }
  bool isComposition() const override { return true; }

  void addResource(WSRestResource* resource) { resources.push_back(resource); }
  std::vector<WSRestResource*>::const_iterator getResourceBegin() const { return resources.begin(); }
  std::vector<WSRestResource*>::const_iterator getResourceEnd() const { return resources.end(); }

 private:
  std::string name;
  WSRestJSONWriter* infoJSON = nullptr;
  WSRestYAMLWriter* infoYAML = nullptr;
  std::vector<WSRestResource*> resources;
};

}  // namespace webservice
