// DOM codec of xml.DomDocument objects: the document's root element is
// copied into the tree as the element (or as the any content).
#include <libxml/tree.h>

#include "QbxXmlDomApi.h"
#include "QbxXmlNode.h"
#include "QbxXmlTree.h"
#include "XMLComplexType.h"
#include "XMLExceptions.h"
#include "XMLHelper.h"
#include "XMLSerializer.h"
#include "myAlloc.h"

void nwxNotBuiltCodec(const char* name);

namespace webservice {

using F = FieldTypeInterface;

namespace {

// An xml.DomDocument object's payload begins with the document it wraps.
struct DomDocumentObject {
  MyObject header;
  xmlDocPtr document;
};

[[noreturn]] void fail(const char* format, const char* name) {
  throw new XMLSerializationException(XMLCodecError, format, name);
}

// The root element of the object's document, checked.
xmlNodePtr rootOf(MyObject* object, const char* name) {
  xmlDocPtr doc = reinterpret_cast<DomDocumentObject*>(object)->document;
  if (!doc) fail("Object '%s': no document", name);
  xmlNodePtr root = qbxXmlDocGetRootElement(doc);
  if (!root) fail("Object '%s': document is empty", name);
  return root;
}

// A deep copy of the root imported into the tree and appended to parent.
xmlNodePtr import(XMLSerializer& s, xmlNodePtr parent, xmlNodePtr root, const char* name) {
  xmlDocPtr target = parent ? qbxXmlNodeGetOwnerDocument(parent) : s.document;
  xmlNodePtr copy = qbxXmlDocImportNode(target, root, 1);
  if (!copy) fail("Object '%s': cannot import document", name);
  if (parent) {
    if (!qbxXmlNodeAppendChild(parent, copy)) {
      qbxXmlNodeRelease(copy);
      fail("Object '%s': cannot import document", name);
    }
  } else if (!s.root) {
    s.root = copy;
  }
  return copy;
}

}  // namespace

xmlNodePtr XMLObject::serialize(XMLSerializer& s, xmlNodePtr parent, const char* ns, const char* name,
                                const FieldTypeInterface& type, const FieldInterface& value, bool nillableDefault) {
  F::XMLNodeType kind = type.getXMLNodeTypeAttribute(s.mode);
  if (kind == F::Node_Any) {
    if (value.isNull()) {
      if (type.hasAttribute(F::XML_Optional)) return nullptr;
      fail("Object '%s': no document", name);
    }
    MyObject* object = value.getObject("xml.DomDocument");
    if (!object) fail("Object '%s': only xml.DomDocument supported", name);
    xmlNodePtr root = rootOf(object, name);
    if (!XMLHelper::HandleWildcard(type, qbxXmlNodeGetNamespaceURI(root), ns))
      fail("Object '%s': wrong namespace", name);
    return import(s, parent, root, name);
  }
  if (kind != F::Node_Element) fail("Object '%s': serialization failed", name);
  const char* elementName = type.getXMLNamedAttribute(F::XML_Name, name);
  const char* elementNs = type.getXMLNamedAttribute(F::XML_Namespace, ns);
  if (value.isNull()) {
    if (s.style == RPC && s.depth == 1) return s.nilElement(parent, elementNs, elementName, type);
    F::XMLAttribute rule = type.getNillableOrOptionalAttribute(nillableDefault);
    if (rule == F::XML_Optional) return nullptr;
    if (rule == F::XML_Nillable) return s.nilElement(parent, elementNs, elementName, type);
    throw new XMLSerializationException(XMLCodecError, "%s '%s': cannot be null", "Object", elementName);
  }
  MyObject* object = value.getObject("xml.DomDocument");
  if (!object) fail("Object '%s': only xml.DomDocument supported", name);
  xmlNodePtr root = rootOf(object, name);
  if (!XMLHelper::CheckNodeNameAndNamespace(qbxXmlNodeGetNamespaceURI(root), qbxXmlNodeGetLocalName(root), elementNs,
                                            elementName))
    fail("Object '%s': unexpected node", name);
  xmlNodePtr copy = import(s, parent, root, name);
  const char* typeName = type.getXMLNamedAttribute(F::XML_Type, nullptr);
  const char* typeNs = type.getXMLNamedAttribute(F::XML_TypeNamespace, nullptr);
  if (typeName && typeNs) s.setType(copy, typeNs, typeName);
  return copy;
}

xmlNodePtr XMLObject::deserialize(int& status, XMLDeserializer&, xmlNodePtr node, const FieldTypeInterface&,
                                  const char*, const char*, const FieldInterface&, bool) {
  status = 0;
  nwxNotBuiltCodec("webservice::XMLObject::deserialize");
  return node;
}

}  // namespace webservice
