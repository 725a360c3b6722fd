// The reference parameters of a stateful service's session: their element
// names and namespace, the endpoint-reference types that carry them, and
// their sealed text.
#include "webservice/WSSessionReference.h"

#include <cstring>

#include "webservice/WSService.h"
#include "webservice/WSSessionSeal.h"

namespace webservice {

namespace {

bool SameText(const char* a, const char* b) { return a && b ? std::strcmp(a, b) == 0 : a == b; }

// The element name of member i of a reference-parameters record, null when
// the member is not of a simple type.
const char* MemberElementName(const FieldTypeInterface& params, int i) {
  MemberInterface members = params.getMemberInterface();
  FieldTypeInterface type = members.getTypeInterface(i);
  if (!type.isSimpleType()) return nullptr;
  const char* name = type.getXMLNamedAttribute(FieldTypeInterface::XML_Name, nullptr);
  return name ? name : members.getName(i);
}

}  // namespace

WSSessionReference::WSSessionReference(const WSService* service) {
  if (!service || service->stateKind != 1) return;
  stateType_ = service->stateVariable.getTypeInterface();
  params_ = stateType_.getMemberInterface().getTypeInterface(1);
  ns_ = stateType_.getXMLNamedAttribute(FieldTypeInterface::XML_Namespace, service->cNamespace);
  count_ = static_cast<int>(service->stateValueCount);
}

const char* WSSessionReference::name(int i) const {
  if (i < 0 || i >= count_) return nullptr;
  return MemberElementName(params_, i);
}

bool WSSessionReference::matches(const FieldTypeInterface& epr) const {
  if (!active() || epr.getDimension() < 2) return false;
  for (int i = 0; i < count_; i++)
    if (!name(i)) return false;
  if (epr == stateType_) return true;
  FieldTypeInterface params = epr.getMemberInterface().getTypeInterface(1);
  if (params.getType() != FieldTypeInterface::TYPE_RECORD || params.getDimension() != count_ ||
      !SameText(epr.getXMLNamedAttribute(FieldTypeInterface::XML_Namespace, nullptr),
                stateType_.getXMLNamedAttribute(FieldTypeInterface::XML_Namespace, nullptr)))
    return false;
  for (int i = 0; i < count_; i++)
    if (!SameText(MemberElementName(params, i), name(i))) return false;
  return true;
}

bool WSSessionReference::Seal(const FieldInterface& value, VxmBuffer<char>& sealed) {
  const char* text = value.isNull() ? "" : value.getString();
  return WSSessionSeal(text ? text : "", sealed);
}

}  // namespace webservice
