// Resolved XML mapping of a type (webservice::FieldTypeInfo) and the cache
// that resolves each type once (webservice::FieldTypeInfoCache), for the
// StAX codecs that query the same attributes at every value.
//
// Design. A type's attribute list never changes while a program runs, yet
// every query walks it (names are compared by identity, but a record member
// asks for its name, namespace, node kind, null rule and facets at each of
// its values). A FieldTypeInfo holds the answers of those queries, computed
// once by the same FieldTypeInterface functions, so the answers are the same
// by construction; record members and array elements are linked lazily to
// their own entries. Texts point into the type's attribute list and live as
// long as the type.
//
// Lifetime. Types live until the runtime frees its type registry at the end
// of a program, and their memory is reused afterwards: an entry must never
// outlive the call it was made for. A cache therefore belongs to one codec
// call: the codec clears it when the call ends (FieldTypeInfoCache::Scope),
// and nothing keeps an entry or a pointer into one across calls.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "TypeInterface.h"
#include "qbx_export.h"

namespace webservice {

struct QBX_API FieldTypeInfo {
  using F = FieldTypeInterface;

  explicit FieldTypeInfo(const F& type);

  // The value of getXMLNamedAttribute(attribute, defaultValue).
  const char* named(F::XMLNamedAttribute attribute, const char* defaultValue) const {
    return (namedSet >> attribute) & 1u ? namedText[attribute] : defaultValue;
  }
  // The value of hasAttribute(attribute).
  bool has(F::XMLAttribute attribute) const { return (attributes >> attribute) & 1u; }
  // The value of getNillableOrOptionalAttribute(nillableByDefault).
  F::XMLAttribute nillableOrOptional(bool nillableByDefault) const { return nullRule[nillableByDefault ? 1 : 0]; }
  F::XMLNodeType nodeType(EncodingMode mode) const { return node[mode == Literal ? 1 : 0]; }
  XSNodeType recordForm(EncodingMode mode) const { return form[mode == Literal ? 1 : 0]; }
  bool isArray() const { return code == F::TYPE_DYNAMIC_ARRAY || code == F::TYPE_STATIC_ARRAY; }

  F type;
  F::TypeInterface code;
  F::XSDAttribute xsd;
  bool swaRef;
  // Any of the twelve facets, the white-space facet included.
  bool facets;
  // getDimension(): the member count of a record.
  int dimension;

 private:
  friend class FieldTypeInfoCache;
  const char* namedText[9];
  unsigned namedSet = 0;
  unsigned attributes = 0;
  F::XMLAttribute nullRule[2];
  F::XMLNodeType node[2];
  XSNodeType form[2];
  // Filled on first use by the cache.
  mutable const FieldTypeInfo* element = nullptr;
  mutable std::vector<const FieldTypeInfo*> members;
};

class QBX_API FieldTypeInfoCache {
 public:
  FieldTypeInfoCache() = default;
  FieldTypeInfoCache(const FieldTypeInfoCache&) = delete;
  FieldTypeInfoCache& operator=(const FieldTypeInfoCache&) = delete;

  // The entry of a type (not the Null handle), made on first use.
  const FieldTypeInfo& get(const FieldTypeInterface& type);
  // The entry of a record's member i (0 <= i < dimension).
  const FieldTypeInfo& member(const FieldTypeInfo& record, int i);
  // The entry of an array's element type.
  const FieldTypeInfo& element(const FieldTypeInfo& array);
  void clear() { entries_.clear(); }
  size_t size() const { return entries_.size(); }

  // Empties the cache when a codec call ends, whatever way it ends.
  class Scope {
   public:
    explicit Scope(FieldTypeInfoCache& cache) : cache_(cache) {}
    ~Scope() { cache_.clear(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    FieldTypeInfoCache& cache_;
  };

 private:
  std::unordered_map<FieldType*, std::unique_ptr<FieldTypeInfo>> entries_;
};

}  // namespace webservice
