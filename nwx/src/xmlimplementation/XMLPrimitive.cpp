// DOM codec of scalars: element, attribute, base text and any by the node
// kind of the type, with the null rules of elements.
#include <string>

#include "XMLComplexType.h"
#include "XMLDeserializer.h"
#include "XMLExceptions.h"
#include "XMLSerializer.h"

namespace webservice {

using F = FieldTypeInterface;

// The node kind of the type selects the branch. Base, attribute and element each create their node
// first and let encodeSimpleType fill it; any writes straight into the parent. A null result means
// that no node was produced, while a value that cannot be converted throws.
xmlNodePtr XMLPrimitive::serialize(XMLSerializer& s, xmlNodePtr parent, const char* ns, const char* name,
                                   const FieldTypeInterface& type, const FieldInterface& value, bool nillableDefault) {
  if (!name) return nullptr;
  bool null = value.isNull();
  switch (type.getXMLNodeTypeAttribute(s.mode)) {
    case F::Node_Base: {
      // Text and attributes have no nil form, so a null is either left out as optional or refused.
      if (null) {
        if (type.hasAttribute(F::XML_Optional)) return nullptr;
        throw new XMLSerializationException(XMLCodecError, "XMLBase '%s': Base cannot be null", name);
      }
      xmlNodePtr text = s.createDOMText(parent, nullptr);
      if (!s.encodeSimpleType(type, F::Node_Base, text, value))
        throw new XMLSerializationException(XMLCodecError, "XMLBase '%s': conversion error", name);
      return text;
    }
    case F::Node_Attribute: {
      if (null) {
        if (type.hasAttribute(F::XML_Optional)) return nullptr;
        throw new XMLSerializationException(XMLCodecError, "XML Attribute '%s': variable cannot be null", name);
      }
      xmlNodePtr attribute = s.createDOMAttribute(parent, ns, name);
      if (!s.encodeSimpleType(type, F::Node_Attribute, attribute, value))
        throw new XMLSerializationException(XMLCodecError, "XML Attribute '%s': conversion error", name);
      return attribute;
    }
    case F::Node_Element: {
      if (null) {
        // Tested ahead of the optional rule: at depth 1 of an RPC body a null is written as nil
        // even when the type is optional.
        if (s.style == RPC && s.depth == 1) return s.nilElement(parent, ns, name, type);
        F::XMLAttribute rule = type.getNillableOrOptionalAttribute(nillableDefault);
        if (rule == F::XML_Optional) return nullptr;
        if (rule == F::XML_Nillable) return s.nilElement(parent, ns, name, type);
        // A STRING passes this test and goes on with null still true. A NULL STRING called "city"
        // thus gives an empty city element, where a NULL INTEGER under the same rules throws.
        if (type.getType() != F::TYPE_STRING)
          throw new XMLSerializationException(XMLCodecError, "%s '%s': cannot be null", "XML Element", name);
      }
      xmlNodePtr element = s.createDOMElement(parent, ns, name);
      if (!element) throw new XMLSerializationException(XMLCodecError, "XML Element '%s': conversion error", name);
      s.annotate(element, type);
      // A NULL STRING is an empty element.
      if (!null && !s.encodeSimpleType(type, F::Node_Element, element, value))
        throw new XMLSerializationException(XMLCodecError, "XML Element '%s': conversion error", name);
      return element;
    }
    case F::Node_Any:
      // A null that is not optional is not refused here; encodeSimpleType gets it and its result
      // decides.
      if (null && type.hasAttribute(F::XML_Optional)) return nullptr;
      if (!s.encodeSimpleType(type, F::Node_Any, parent, value))
        throw new XMLSerializationException(XMLCodecError, "XML Any '%s': conversion error", name);
      // No node was created in this branch, so the parent's last child stands for what was
      // written; without a parent there is nothing to return.
      return parent ? parent->last : nullptr;
    default:
      return nullptr;
  }
}

// Status stays 0 unless a value or an accepted nil was read. Base is finished inside the switch;
// the other three kinds only choose their label there and share the steps below.
xmlNodePtr XMLPrimitive::deserialize(int& status, XMLDeserializer& d, xmlNodePtr node, const FieldTypeInterface& type,
                                     const char*, const char* name, const FieldInterface& constValue, bool nillable) {
  status = 0;
  FieldInterface value = constValue;
  F::XMLNodeType kind = type.getXMLNodeTypeAttribute(d.mode);
  const char* label;
  switch (kind) {
    case F::Node_Base:
      // Missing text gives null whether or not the type is optional, unlike the other kinds, which
      // throw unless XML_Optional is set.
      if (!node) {
        value.setNull();
        return node;
      }
      if (!d.decodeSimpleType(type, kind, node, value, name))
        throw new XMLDeserializationException(XMLCodecError, "XMLBase '%s': conversion error", name);
      status = 1;
      return node;
    case F::Node_Attribute: label = "XML Attribute"; break;
    case F::Node_Any: label = "XML Any"; break;
    case F::Node_Element: label = "XML Element"; break;
    // Any other kind returns with status 0 and the variable untouched.
    default: return node;
  }
  if (!node) {
    if (!type.hasAttribute(F::XML_Optional))
      throw new XMLDeserializationException(XMLCodecError, "CheckOptional '%s': %s not found", name, label);
    value.setNull();
    return node;
  }
  // xsi:type and nil are attributes, so only elements are tested for them. The type comes first: a
  // nil element with a type that does not match is refused.
  if (kind == F::Node_Element) {
    if (!d.xsiTypeMatches(node, type))
      throw new XMLDeserializationException(XMLCodecError, "XML Element '%s': xsi:type checking failed", name);
    // Settled before decoding, so that the empty content of a nil element is not converted as a
    // value.
    if (XMLDeserializer::readNil(node)) {
      if (!d.nilAccepted(type, nillable))
        throw new XMLDeserializationException(XMLCodecError, "CheckNil '%s': %s cannot be null", name, label);
      value.setNull();
      status = 1;
      return node;
    }
  }
  if (!d.decodeSimpleType(type, kind, node, value, name)) {
    // The label is joined into the format, leaving one %s for the name: for an attribute the
    // format reads "XML Attribute '%s': conversion error".
    std::string format = std::string(label) + " '%s': conversion error";
    throw new XMLDeserializationException(XMLCodecError, format.c_str(), name);
  }
  status = 1;
  return node;
}

}  // namespace webservice
