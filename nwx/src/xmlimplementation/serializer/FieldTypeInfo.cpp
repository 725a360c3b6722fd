// Resolved XML mapping of a type and its per-call cache (see FieldTypeInfo.h).
#include "FieldTypeInfo.h"

namespace webservice {

FieldTypeInfo::FieldTypeInfo(const F& t)
    : type(t),
      code(t.getType()),
      xsd(t.getXSDAttribute()),
      swaRef(t.hasSwaRefAttribute()),
      facets(t.hasFacetAttributes()),
      dimension(t.getDimension()) {
  // An absent or valueless attribute gives the caller's default; the
  // sentinel default tells it apart from a present one (even a null text).
  static const char kAbsent[] = "";
  for (int a = F::XML_Name; a <= F::XML_OptimizedContent; a++) {
    const char* v = t.getXMLNamedAttribute(static_cast<F::XMLNamedAttribute>(a), kAbsent);
    namedText[a] = v == kAbsent ? nullptr : v;
    if (v != kAbsent) namedSet |= 1u << a;
  }
  for (int a = F::XML_Optional; a <= F::XML_ElementNillable; a++)
    if (t.hasAttribute(static_cast<F::XMLAttribute>(a))) attributes |= 1u << a;
  nullRule[0] = t.getNillableOrOptionalAttribute(false);
  nullRule[1] = t.getNillableOrOptionalAttribute(true);
  node[0] = t.getXMLNodeTypeAttribute(Encoded);
  node[1] = t.getXMLNodeTypeAttribute(Literal);
  form[0] = t.getXSNodeTypeAttribute(Encoded);
  form[1] = t.getXSNodeTypeAttribute(Literal);
  if (code == F::TYPE_RECORD) members.assign(static_cast<size_t>(dimension > 0 ? dimension : 0), nullptr);
}

const FieldTypeInfo& FieldTypeInfoCache::get(const FieldTypeInterface& type) {
  std::unique_ptr<FieldTypeInfo>& slot = entries_[type.getFieldType()];
  if (!slot) slot = std::make_unique<FieldTypeInfo>(type);
  return *slot;
}

const FieldTypeInfo& FieldTypeInfoCache::member(const FieldTypeInfo& record, int i) {
  const FieldTypeInfo*& m = record.members[static_cast<size_t>(i)];
  if (!m) m = &get(record.type.getMemberInterface().getTypeInterface(i));
  return *m;
}

const FieldTypeInfo& FieldTypeInfoCache::element(const FieldTypeInfo& array) {
  if (!array.element) array.element = &get(array.type.getArrayInterface().getTypeInterface());
  return *array.element;
}

}  // namespace webservice
