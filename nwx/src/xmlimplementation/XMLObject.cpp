// DOM codec of xml.DomDocument objects: the document's root element is
// copied into the tree as the element (or as the any content).
#include <libxml/tree.h>

#include "QbxXmlDomApi.h"
#include "QbxXmlNode.h"
#include "QbxXmlTree.h"
#include "XMLComplexType.h"
#include "XMLDeserializer.h"
#include "XMLExceptions.h"
#include "XMLHelper.h"
#include "XMLSerializer.h"
#include "myAlloc.h"
#include "myStack.h"

namespace webservice {

using F = FieldTypeInterface;

namespace {

// An xml.DomDocument object's payload begins with the document it wraps.
struct DomDocumentObject {
  // The header must stay first and the document pointer directly behind it. rootOf and
  // buildDocument reach the pointer by casting a MyObject*, so a changed layout would make them
  // read other memory as the document.
  MyObject header;
  xmlDocPtr document;
};

// Throws by pointer and never returns, so callers go on without an else. The format must hold
// exactly one %s, which takes the name.
[[noreturn]] void fail(const char* format, const char* name) {
  throw new XMLSerializationException(XMLCodecError, format, name);
}

// The root element of the object's document, checked.
xmlNodePtr rootOf(MyObject* object, const char* name) {
  // The cast holds only for an xml.DomDocument object. Both callers get theirs from getObject with
  // that class name and refuse null before coming here.
  xmlDocPtr doc = reinterpret_cast<DomDocumentObject*>(object)->document;
  if (!doc) fail("Object '%s': no document", name);
  xmlNodePtr root = qbxXmlDocGetRootElement(doc);
  if (!root) fail("Object '%s': document is empty", name);
  return root;
}

// A deep copy of the root imported into the tree and appended to parent.
xmlNodePtr import(XMLSerializer& s, xmlNodePtr parent, xmlNodePtr root, const char* name) {
  // A libxml2 node belongs to one document, so the copy is made for the document it will live in:
  // the parent's, or the serializer's own when there is no parent.
  xmlDocPtr target = parent ? qbxXmlNodeGetOwnerDocument(parent) : s.document;
  xmlNodePtr copy = qbxXmlDocImportNode(target, root, 1);
  if (!copy) fail("Object '%s': cannot import document", name);
  if (parent) {
    if (!qbxXmlNodeAppendChild(parent, copy)) {
      // Until the append succeeds nothing else owns the copy, so it is released before the throw.
      qbxXmlNodeRelease(copy);
      fail("Object '%s': cannot import document", name);
    }
  } else if (!s.root) {
    // Without a parent the copy is not linked to anything here; it becomes the serializer's root
    // only when none is set yet, so an earlier root is kept.
    s.root = copy;
  }
  return copy;
}

}  // namespace

// Both node kinds end in import, which copies the root of the wrapped document; they differ in
// what the root must match. An any is checked by namespace alone, an element by name and
// namespace. A null result means that nothing was written, which happens only for a null value
// with an optional rule.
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
    // The test comes before import, so a refused document leaves the tree as it was.
    if (!XMLHelper::HandleWildcard(type, qbxXmlNodeGetNamespaceURI(root), ns))
      fail("Object '%s': wrong namespace", name);
    return import(s, parent, root, name);
  }
  if (kind != F::Node_Element) fail("Object '%s': serialization failed", name);
  // The type's own name and namespace win over those passed in. With XML_Name "Order" on a
  // variable passed as "ord", the root must be called "Order", while the mismatch message still
  // says "ord".
  const char* elementName = type.getXMLNamedAttribute(F::XML_Name, name);
  const char* elementNs = type.getXMLNamedAttribute(F::XML_Namespace, ns);
  if (value.isNull()) {
    // A null directly at depth 1 of an RPC body is written as a nil element before the optional
    // rule is looked at, so even an optional one is not left out here.
    if (s.style == RPC && s.depth == 1) return s.nilElement(parent, elementNs, elementName, type);
    F::XMLAttribute rule = type.getNillableOrOptionalAttribute(nillableDefault);
    if (rule == F::XML_Optional) return nullptr;
    if (rule == F::XML_Nillable) return s.nilElement(parent, elementNs, elementName, type);
    throw new XMLSerializationException(XMLCodecError, "%s '%s': cannot be null", "Object", elementName);
  }
  MyObject* object = value.getObject("xml.DomDocument");
  if (!object) fail("Object '%s': only xml.DomDocument supported", name);
  xmlNodePtr root = rootOf(object, name);
  // The root is itself the element and is not wrapped in a new one, so it must already carry the
  // expected name and namespace.
  if (!XMLHelper::CheckNodeNameAndNamespace(qbxXmlNodeGetNamespaceURI(root), qbxXmlNodeGetLocalName(root), elementNs,
                                            elementName))
    fail("Object '%s': unexpected node", name);
  xmlNodePtr copy = import(s, parent, root, name);
  const char* typeName = type.getXMLNamedAttribute(F::XML_Type, nullptr);
  const char* typeNs = type.getXMLNamedAttribute(F::XML_TypeNamespace, nullptr);
  // The type is set only when both its name and namespace are given, and on the copy, so the
  // program's own document is not changed.
  if (typeName && typeNs) s.setType(copy, typeNs, typeName);
  return copy;
}

namespace {

[[noreturn]] void failRead(const char* format, const char* name) {
  throw new XMLDeserializationException(XMLCodecError, format, name);
}

// A new xml.DomDocument whose root element is a deep copy of the node,
// assigned to the value.
void buildDocument(xmlNodePtr node, FieldInterface& value, const char* name) {
  // The result is the number of values left on the stack, and exactly one is expected. With 2,
  // both are dropped before the throw, so that the stack is balanced again; with 0 or less there
  // is nothing to drop.
  int created = RunnerInterface::CallUsrFunction("xml.DomDocument.Create", 0);
  if (created != 1) {
    if (created > 0) mystack_decrN(created);
    failRead("Object '%s': cannot call xml.DomDocument.create", name);
  }
  MyObject* object = nullptr;
  // The object is held through myobj_assign while the function works on it, matched by the one
  // myobj_release at the end.
  myobj_assign(reinterpret_cast<void**>(&object), FieldInterface::pop().getObject("xml.DomDocument"));
  xmlDocPtr doc = object ? reinterpret_cast<DomDocumentObject*>(object)->document : nullptr;
  // Failures from here on are noted instead of thrown, so that every path reaches the release.
  const char* error = nullptr;
  if (!doc) {
    error = "Object '%s': xml.DomDocument not created";
  } else {
    xmlNodePtr copy = qbxXmlDocImportNode(doc, node, 1);
    if (!copy || !qbxXmlDocAppendNode(doc, copy)) {
      // A copy that was not appended has no owner yet and is released here. Once appended it
      // belongs to the document and must not be released separately.
      if (copy) qbxXmlNodeRelease(copy);
      error = "Object '%s': conversion error";
    } else if (!value.assignObject(object)) {
      error = "Object '%s': conversion error";
    }
  }
  myobj_release(object);
  // Throws only now, as failRead does not return and would skip the release above.
  if (error) failRead(error, name);
}

}  // namespace

// Sets status to 1 when the node was read, also as nil, and leaves it 0 when an optional node is
// absent. The value is null in the last two cases, so only status tells them apart. Failures are
// thrown.
xmlNodePtr XMLObject::deserialize(int& status, XMLDeserializer& d, xmlNodePtr node, const FieldTypeInterface& type,
                                  const char* ns, const char* name, const FieldInterface& constValue, bool nillable) {
  status = 0;
  FieldInterface value = constValue;
  F::XMLNodeType kind = type.getXMLNodeTypeAttribute(d.mode);
  if (kind != F::Node_Any && kind != F::Node_Element) failRead("Object '%s': deserialization failed", name);
  if (!node) {
    if (type.hasAttribute(F::XML_Optional)) {
      value.setNull();
      return node;
    }
    if (kind == F::Node_Any) failRead("Object '%s': object not found", name);
    throw new XMLDeserializationException(XMLCodecError, "CheckOptional '%s': %s not found", name, "Object");
  }
  if (kind == F::Node_Any) {
    if (!XMLHelper::HandleWildcard(type, qbxXmlNodeGetNamespaceURI(node), ns))
      failRead("Object '%s': wrong namespace", name);
  } else {
    // A nil element has no content to copy, so it is settled before the root checks and
    // buildDocument.
    if (XMLDeserializer::readNil(node)) {
      if (!d.nilAccepted(type, nillable))
        throw new XMLDeserializationException(XMLCodecError, "CheckNil '%s': %s cannot be null", name, "Object");
      value.setNull();
      status = 1;
      return node;
    }
    // Compared before buildDocument, so on a mismatch the variable still has its old value.
    if (!XMLHelper::CheckNodeNameAndNamespace(qbxXmlNodeGetNamespaceURI(node), qbxXmlNodeGetLocalName(node),
                                              type.getXMLNamedAttribute(F::XML_Namespace, ns),
                                              type.getXMLNamedAttribute(F::XML_Name, name)))
      failRead("Object '%s': unexpected node", name);
  }
  buildDocument(node, value, name);
  status = 1;
  return node;
}

}  // namespace webservice
