// What a REST service keeps besides its operations, built ahead of the
// service classes: the registry of named types that its OpenAPI description
// refers to, the version-mode keywords, and the ordering and pruning of a
// resource's operations.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "CoreInterface.h"
#include "qbx_export.h"

namespace webservice {

class WSRestOperation;

// Schema name -> type, in insertion order; names compare without regard to
// case when an entry is added and byte for byte when one is looked up.
class QBX_API WSRestSchemaRegistry {
 public:
  // Registers the type (a dynamic array: its element type) under the part of
  // its declared name after the first "." (the whole name when it has none),
  // then the named and dynamic-array members of a record, recursively. true
  // when a name is already taken by another type: conflict then names it.
  bool addSchemaType(const FieldTypeInterface& type, const char*& conflict);
  // 1 the name is registered for this type, -1 for another type, 0 not registered.
  int findSchemaType(const FieldTypeInterface& type, const char* name) const;
  // Whether the type is registered; its name then in name.
  bool hasSchemaType(const FieldTypeInterface& type, const char*& name) const;
  unsigned getCount() const { return static_cast<unsigned>(entries.size()); }
  const char* getName(unsigned i) const { return i < entries.size() ? entries[i].first.c_str() : nullptr; }
  FieldTypeInterface getType(unsigned i) const {
    return i < entries.size() ? entries[i].second : FieldTypeInterface::Null;
  }

 private:
  std::vector<std::pair<std::string, FieldTypeInterface>> entries;
};

// 0 for null or "URI", 1 "HEADER", 2 "QUERY" (any case); 0 for anything else.
QBX_API int WSRestHelperVersionMode(const char* text);
// Deletes each operation whose version text is "default" (any case) when an
// operation with another version text has the same path and method; the
// others keep their order.
QBX_API void WSRestRemoveUnnecessaryDefault(std::vector<WSRestOperation*>& operations);
// Ascending byte order of the paths (getPath).
QBX_API void WSRestSortOperations(std::vector<WSRestOperation*>& operations);

}  // namespace webservice
