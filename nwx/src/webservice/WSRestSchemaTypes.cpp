// REST service helpers: the schema-type registry with its conflict rule, the
// version-mode keywords, and the pruning and sorting of operations.
#include "webservice/WSRestSchemaTypes.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "webservice/WSRestOperation.h"

namespace webservice {

using FTI = FieldTypeInterface;

// addSchemaType keeps names unique, so the first entry with this name settles the answer.
int WSRestSchemaRegistry::findSchemaType(const FTI& type, const char* name) const {
  if (!name) return 0;
  for (const auto& e : entries)
    if (e.first == name) return e.second == type ? 1 : -1;
  return 0;
}

bool WSRestSchemaRegistry::hasSchemaType(const FTI& type, const char*& name) const {
  name = nullptr;
  for (const auto& e : entries)
    if (e.second == type) {
      // Points into the entry itself; a later addSchemaType may reallocate the vector, so use or
      // copy the text before registering more types.
      name = e.first.c_str();
      return true;
    }
  return false;
}

bool WSRestSchemaRegistry::addSchemaType(const FTI& given, const char*& conflict) {
  if (given == FTI::Null) return false;
  if (given.getType() == FTI::TYPE_DYNAMIC_ARRAY)
    return addSchemaType(given.getArrayInterface().getTypeInterfaceWithDim(), conflict);
  const char* declared = given.getName();
  if (declared && *declared) {
    const char* dot = std::strchr(declared, '.');
    std::string name = dot ? dot + 1 : declared;
    // Clones are stored and compared as the type they were cloned from, so two clones of one type
    // under the same name are no conflict.
    FTI key = given.getCloneOf() != FTI::Null ? given.getCloneOf() : given;
    switch (findSchemaType(key, name.c_str())) {
      case -1:
        // The entry's text outlives the call: the caller reports it.
        for (const auto& e : entries)
          if (e.first == name) conflict = e.first.c_str();
        return true;
      case 0: {
        bool taken = false;
        for (const auto& e : entries) taken = taken || strcasecmp(e.first.c_str(), name.c_str()) == 0;
        if (!taken) entries.emplace_back(name, key);
        break;
      }
      default: break;
    }
  }
  if (given.getType() != FTI::TYPE_RECORD) return false;
  MemberInterface members = given.getMemberInterface();
  for (int i = 0; i < given.getDimension(); i++) {
    FTI m = members.getTypeInterface(i);
    const char* n = m.getName();
    // An unnamed member is passed over, and an unnamed nested record with everything in it; an
    // unnamed dynamic array goes on, because its element type may have a name.
    if (!(n && *n) && m.getType() != FTI::TYPE_DYNAMIC_ARRAY) continue;
    if (m.getCloneOf() != FTI::Null) m = m.getCloneOf();
    // The first conflict ends the walk; entries added before it stay registered.
    if (addSchemaType(m, conflict)) return true;
  }
  return false;
}

int WSRestHelperVersionMode(const char* text) {
  if (!text || strcasecmp(text, "URI") == 0) return 0;
  if (strcasecmp(text, "HEADER") == 0) return 1;
  if (strcasecmp(text, "QUERY") == 0) return 2;
  return 0;
}

void WSRestRemoveUnnecessaryDefault(std::vector<WSRestOperation*>& ops) {
  auto isDefault = [](const WSRestOperation* o) { return strcasecmp(o->getVersionText(), "default") == 0; };
  // Decided for every operation before any is deleted: each test reads the others.
  std::vector<bool> redundant(ops.size(), false);
  // With GET /pets as "default" and GET /pets as "1.0", the default one is marked; if both were
  // "default", neither would be.
  for (size_t i = 0; i < ops.size(); i++) {
    if (!isDefault(ops[i])) continue;
    for (const WSRestOperation* other : ops)
      if (other != ops[i] && !isDefault(other) && other->getMethod() == ops[i]->getMethod() &&
          std::strcmp(other->getPath(), ops[i]->getPath()) == 0)
        redundant[i] = true;
  }
  std::vector<WSRestOperation*> kept;
  kept.reserve(ops.size());
  for (size_t i = 0; i < ops.size(); i++) {
    if (redundant[i])
      delete ops[i];
    else
      kept.push_back(ops[i]);
  }
  // The swap drops the deleted pointers from the caller's list, so an owner that deletes its
  // operations later does not free them twice.
  ops.swap(kept);
}

void WSRestSortOperations(std::vector<WSRestOperation*>& ops) {
  if (ops.size() < 2) return;
  // Stability keeps operations with equal paths in their earlier order, which decides the match
  // when the list is searched from the front. In byte order "/pets/count" comes before
  // "/pets/{id}", since "c" (0x63) is below "{" (0x7B).
  std::stable_sort(ops.begin(), ops.end(), [](const WSRestOperation* a, const WSRestOperation* b) {
    return std::strcmp(a->getPath(), b->getPath()) < 0;
  });
}

}  // namespace webservice
