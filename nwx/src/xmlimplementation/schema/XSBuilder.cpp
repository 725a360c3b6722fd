// Schema builder framework: the schemas of the namespaces and the dispatch
// of a type to the builder of its kind.
#include "schema/XSBuilder.h"

#include <cstdio>
#include <cstring>

#include "QbxXmlDomApi.h"
#include "myLog.h"
#include "schema/XSSchema.h"

namespace webservice {

XSBuilder::XSBuilder(bool m, XSComplexType* const* complex, XSSimpleType* const* simple)
    : mtom(m), simpleBuilders(simple), complexBuilders(complex) {}

XSBuilder::~XSBuilder() {
  reset();
  delete addressingSchema;
}

XSSchema* XSBuilder::createSchema(xmlDocPtr doc, const char* ns, bool attributeQualified, bool ownsDocument) {
  if (!ns) {
    if (!noNamespaceSchema) {
      noNamespaceSchema = new XSSchema(doc, "s0", nullptr, true, attributeQualified, ownsDocument);
      qbxXmlDocAppendNode(doc, noNamespaceSchema->getSchemaElement());
    }
    return noNamespaceSchema;
  }
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "s%zu", schemas.size() + 1);
  XSSchema* schema = new XSSchema(doc, prefix, ns, true, attributeQualified, ownsDocument);
  // A document with a root element already (the WSDL document) keeps it:
  // its generator places the schema element itself.
  qbxXmlDocAppendNode(doc, schema->getSchemaElement());
  schemas.emplace_back(ns, schema);
  return schema;
}

XSSchema* XSBuilder::schemaForNamespace(const char* ns, bool attributeQualified) {
  if (ns)
    for (auto& entry : schemas)
      if (entry.first == ns) return entry.second;
  return createSchema(ns, attributeQualified);
}

void XSBuilder::reset() {
  for (auto& entry : schemas) delete entry.second;
  schemas.clear();
  delete noNamespaceSchema;
  noNamespaceSchema = nullptr;
}

void XSBuilder::emptySchemaImportWSAddressingSchema(xmlDocPtr doc) {
  if (!addressingSchema) addressingSchema = new XSSchema(doc, nullptr, nullptr, false, false, false);
  addressingSchema->importWSAddressing();
}

const XSNode* XSBuilder::setResult(ResultSlot slot, xmlNodePtr node, XSSchema* schema, bool declaration, bool named,
                                   const xmlChar* typeName, bool group) {
  XSNode& r = results[slot];
  r.node = node;
  r.schema = schema;
  r.isDeclaration = declaration;
  r.isNamedType = named;
  r.isGroup = group;
  r.typeName = typeName;
  return &r;
}

// ---------------------------------------------------------------------------
// Dispatch

namespace {

// Restores the two kind words and the name path when a step ends, also
// when its builder throws.
class DispatchScope {
 public:
  DispatchScope(XSBuilder& b, int kind, const char* pushedName, bool push)
      : builder(b), savedParent(b.parentKind), pushed(push) {
    builder.parentKind = builder.currentKind;
    builder.currentKind = kind;
    if (pushed) builder.pushTypeName(pushedName);
  }
  ~DispatchScope() {
    if (pushed) builder.popTypeName();
    builder.currentKind = builder.parentKind;
    builder.parentKind = savedParent;
  }
  DispatchScope(const DispatchScope&) = delete;
  DispatchScope& operator=(const DispatchScope&) = delete;

 private:
  XSBuilder& builder;
  int savedParent;
  bool pushed;
};

const char* const kBuilderNames[] = {"webservice::XSPrimitive", "webservice::XSArray", "webservice::XSRecord",
                                     "webservice::XSObject"};

}  // namespace

const XSNode* XSBuilder::buildXSType(XSSchema* schema, const FieldTypeInterface& type, const char* name,
                                     const char* ns) {
  int kind;
  switch (type.getType()) {
    case FieldTypeInterface::TYPE_RECORD:
      kind = XMLImplementation::Kind_Record;
      break;
    case FieldTypeInterface::TYPE_DYNAMIC_ARRAY:
    case FieldTypeInterface::TYPE_STATIC_ARRAY:
      kind = XMLImplementation::Kind_Array;
      break;
    case FieldTypeInterface::TYPE_OBJECT:
      kind = XMLImplementation::Kind_Object;
      break;
    default:
      kind = XMLImplementation::Kind_Primitive;
      break;
  }
  bool push = kind == XMLImplementation::Kind_Record || kind == XMLImplementation::Kind_Array;
  DispatchScope scope(*this, kind, name, push);
  const XSComplexType* builder = complexBuilders ? complexBuilders[kind] : nullptr;
  // Every table of the implementation has a builder per kind; a builder
  // used before its encoding chose a table has none.
  if (!builder) msgInternalError(__FILE__, __LINE__, "no schema builder for %s", kBuilderNames[kind]);
  return builder->buildXSComplexType(this, schema, type, name, ns);
}

}  // namespace webservice
