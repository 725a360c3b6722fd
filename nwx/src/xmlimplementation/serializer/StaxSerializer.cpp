// StAX serializer: binding, dispatch by type, the shared steps (names,
// prefixes, nil, xsi:type), scalars, objects, wrapped arrays, lists and
// attribute wildcards. Records are in StaxSerializerRecord.cpp.
#include "StaxSerializer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Dictionnary.h"
#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "XMLHelper.h"
#include "XMLSimpleType.h"
#include "XSDManager.h"
#include "XSDSerializer.h"

namespace webservice {

namespace {

using F = FieldTypeInterface;
// These only change the pointer type. The bytes are not converted, so the text must already be
// UTF-8, and the result lives no longer than its argument.
const xmlChar* U(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// Lists and attribute wildcards are arrays by type code too, so a caller that must tell them apart
// tests the XML attributes as well.
bool isArray(int code) { return code == F::TYPE_DYNAMIC_ARRAY || code == F::TYPE_STATIC_ARRAY; }

// A UTF-8 copy of a value's text, released at the end of its scope.
struct XmlText {
  // A null input leaves text null rather than empty.
  explicit XmlText(const char* t) : text(t ? qbxXmlCreateXmlString(t) : nullptr) {}
  ~XmlText() { qbxXmlReleaseXmlString(text); }
  // A copy would release the same string twice.
  XmlText(const XmlText&) = delete;
  XmlText& operator=(const XmlText&) = delete;
  xmlChar* text;
};

// A member or element view, destroyed at the end of its scope.
struct View {
  // Takes over the view it is given: the caller must not destroy f itself.
  explicit View(FieldInterface f) : v(f) {}
  ~View() { v.destroy(); }
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  FieldInterface v;
};

}  // namespace

// The implementation is dereferenced here, so it must be non-null and already have its
// xsdSerializer, whose pointer is copied once.
StaxSerializer::StaxSerializer(XMLImplementation* implementation)
    : _implementation(implementation), _xsdSerializer(implementation->xsdSerializer) {
  _errorMessage.reserve(256);
}

// _utf8 is the conversion buffer that scalarText reuses from value to value; it is released only
// here.
StaxSerializer::~StaxSerializer() { qbxXmlReleaseXmlString(_utf8); }

// Must run before each serialize: it supplies the writer and dictionary and switches on smart
// ending, which serialize sets back to the saved value when it finishes.
void StaxSerializer::init(XOPInterface* xop, QbxXmlStaxWriter* writer, XMLDictionnary* dictionary,
                          const char* wsaToAddress, unsigned int firstPrefix) {
  _xsdNamespacesBound = false;
  _xop = xop;
  _writer = writer;
  _dictionary = dictionary;
  _prefixCounter = static_cast<int>(firstPrefix);
  // Cached names point into the previous dictionary, so they must go when the dictionary changes.
  forgetNames();
  _savedSmartEnding = qbxXmlStaxWriterSetSmartEndingElements(writer, 1) != 0;
  // The flag keeps a null address distinct from an empty one, which the string alone could not do.
  _hasWsaToAddress = wsaToAddress != nullptr;
  _wsaToAddress = wsaToAddress ? wsaToAddress : "";
  _session = nullptr;
}

// Returns 1 when something was written, 0 when the value was left out, and -1 on failure with the
// message set. The clean-up after the inner call runs in all three cases.
int StaxSerializer::serialize(const FieldInterface& value, const char* name, const char* ns, WSStyle style) {
  // Depth counts the enclosing records. A top-level record raises it to 1 before its members are
  // dispatched, and that is the depth the RPC rules test for.
  _depth = 0;
  _style = style;
  bool tracing = _implementation->debugLevel >= 1;
  if (tracing) startStackTrace("SERIALIZER ERROR");
  FieldTypeInfoCache::Scope scope(_types);
  int result = serialize(_types.get(value.getTypeInterface()), value, name, ns, false);
  // The table is keyed by address. After the return the caller may free its strings, and a later
  // string at the same address would otherwise get the old name.
  forgetNames();
  if (tracing) endStackTrace(result == -1);
  qbxXmlStaxWriterSetSmartEndingElements(_writer, _savedSmartEnding ? 1 : 0);
  return result;
}

// The pointer refers to the member string, so it is valid only until the next setErrorMsg.
const char* StaxSerializer::getLastErrorDescription() const {
  return _errorMessage.empty() ? nullptr : _errorMessage.c_str();
}

// ---------------------------------------------------------------------------
// Error texts: the first one or two "%s" replaced literally, nothing else.

int StaxSerializer::setErrorMsg(const char* text) {
  // Copies the text verbatim, so a "%" in a writer message survives. The constant -1 lets callers
  // report and fail in one return statement.
  _errorMessage.assign(text ? text : "");
  return -1;
}

int StaxSerializer::setErrorMsg(const char* format, const char* a) { return setErrorMsg(format, a, nullptr); }

// For example "Object '%s': unexpected XML node '%s'" with "doc" and "item" gives "Object 'doc':
// unexpected XML node 'item'". A null argument is replaced by nothing.
int StaxSerializer::setErrorMsg(const char* format, const char* a, const char* b) {
  _errorMessage.clear();
  if (!format) return -1;
  const char* args[2] = {a, b};
  int used = 0;
  for (const char* p = format; *p; p++) {
    // Reading p[1] stays within the string: when p[0] is '%', the next character is at worst the
    // terminator. Inserted text is not scanned again, so a name that contains "%s" is kept as it
    // is.
    if (used < 2 && p[0] == '%' && p[1] == 's') {
      if (args[used]) _errorMessage += args[used];
      used++;
      // Steps onto the 's'; the loop's own increment then passes it.
      p++;
      continue;
    }
    _errorMessage += *p;
  }
  return -1;
}

// Must be called before another writer call can replace the writer's error text.
int StaxSerializer::writerError() { return setErrorMsg(qbxXmlStaxWriterGetErrorDescription(_writer)); }

// ---------------------------------------------------------------------------
// Shared steps

const xmlChar* StaxSerializer::lookupText(const char* text) { return text ? _dictionary->lookup(text) : nullptr; }

namespace {

// The first slot of an address in a table of mask + 1 slots.
size_t slotOf(const char* text, size_t mask) {
  // The product is formed before the second shift, so its bits from 20 upwards choose the slot;
  // with a mask of 63 these are bits 20 to 25. The "&" acts as a modulo only while the table size
  // is a power of two.
  return ((reinterpret_cast<uintptr_t>(text) >> 3) * 0x9E3779B97F4A7C15ull >> 20) & mask;
}

}  // namespace

// Open addressing on the address, the table kept at most half full.
const xmlChar* StaxSerializer::X(const char* text) {
  // The key is the address, not the content. Pass only strings that keep both their address and
  // their text until forgetNames; for reused buffers and short-lived values use lookupText, which
  // skips the table.
  if (!text) return nullptr;
  size_t mask = _names.size() - 1, i = slotOf(text, mask);
  // The probe ends because at least half of the slots are empty. On a miss, i is left on the free
  // slot where the new entry goes.
  for (; _names[i].first; i = (i + 1) & mask)
    if (_names[i].first == text) return _names[i].second;
  const xmlChar* found = _dictionary->lookup(text);
  // A failed lookup is not stored, so the next call with this text tries again.
  if (!found) return nullptr;
  _names[i] = {text, found};
  // With 64 slots the 33rd name triggers growth, since 66 > 64, and the table becomes 128.
  // Doubling keeps the size a power of two, as the mask requires.
  if (++_namesUsed * 2 > _names.size()) {
    std::vector<std::pair<const char*, const xmlChar*>> old(_names.size() * 2);
    // After the swap, old holds the entries and _names is the empty, larger table.
    old.swap(_names);
    mask = _names.size() - 1;
    for (const auto& e : old) {
      if (!e.first) continue;
      // The slot depends on the mask, so each entry is placed afresh instead of being copied to
      // its old index.
      size_t j = slotOf(e.first, mask);
      while (_names[j].first) j = (j + 1) & mask;
      _names[j] = e;
    }
  }
  return found;
}

// Clears the entries but keeps the table's size, so a grown table need not grow again for the next
// document.
void StaxSerializer::forgetNames() {
  std::fill(_names.begin(), _names.end(), std::pair<const char*, const xmlChar*>{nullptr, nullptr});
  _namesUsed = 0;
}

// A counter at 1 gives "vxm1", then "vxm2". A number is used up even if the binding that follows
// fails.
const xmlChar* StaxSerializer::getNextPrefix() {
  std::snprintf(_prefix, sizeof _prefix, "vxm%i", _prefixCounter);
  _prefixCounter++;
  // _prefix is overwritten by each call, so the name must come from the dictionary directly. X
  // would find the buffer's address in its table and return the first prefix again.
  return lookupText(_prefix);
}

// Binds a new prefix to the namespace when none is in scope; the writer
// declares it where it is first used.
int StaxSerializer::bindMissing(const char* ns) {
  const xmlChar* uri = X(ns);
  // No namespace, or one already in scope, counts as success. No prefix number is used in either
  // case.
  if (!uri || qbxXmlStaxWriterHelperFindPrefix(_writer, uri)) return 1;
  return qbxXmlStaxWriterSetPrefix(_writer, getNextPrefix(), uri) ? 1 : writerError();
}

// Declares a new prefix for the namespace on the open element when none is
// in scope; the results are tested at the element's end.
int StaxSerializer::declareMissing(const char* ns) {
  const xmlChar* uri = X(ns);
  if (uri && !qbxXmlStaxWriterHelperFindPrefix(_writer, uri))
    qbxXmlStaxWriterDeclareNamespace(_writer, getNextPrefix(), uri);
  return 1;
}

// With empty set, the caller makes no end-element call but may still add attributes, as writeNil
// does. Without it, the caller must end the element itself.
int StaxSerializer::openElement(const char* name, const char* ns, bool empty) {
  const xmlChar* local = X(name);
  const xmlChar* uri = X(ns);
  int ok;
  if (uri) {
    // The start call is given only the URI, so a prefix for it has to be bound beforehand.
    if (bindMissing(ns) < 0) return -1;
    ok = empty ? qbxXmlStaxWriterEmptyElementNS(_writer, uri, local) : qbxXmlStaxWriterStartElementNS(_writer, uri, local);
  } else {
    ok = empty ? qbxXmlStaxWriterEmptyElement(_writer, local) : qbxXmlStaxWriterStartElement(_writer, local);
  }
  if (!ok) return writerError();
  // Runs once after init, on the first element opened here. It follows the start call because a
  // declaration needs an open element to go on.
  if (!_xsdNamespacesBound) {
    _xsdNamespacesBound = true;
    const struct {
      const char* prefix;
      const char* uri;
    } kSchema[] = {{"xsd", xml_ns_2001_xsd}, {"xsi", xml_ns_2001_xsi}};
    for (const auto& s : kSchema) {
      const xmlChar* u = X(s.uri);
      if (qbxXmlStaxWriterHelperFindPrefix(_writer, u)) continue;
      // With useType on, both schema prefixes are declared at once on this element, for its
      // descendants to share. Otherwise they are only bound, and a document that never uses them
      // carries no declaration.
      ok = _implementation->useType ? qbxXmlStaxWriterDeclareNamespace(_writer, X(s.prefix), u)
                                    : qbxXmlStaxWriterSetPrefix(_writer, X(s.prefix), u);
      if (!ok) return writerError();
    }
  }
  return 1;
}

int StaxSerializer::writeNil(const Type& type, const char* name, const char* ns) {
  // The element is opened as empty, so no end call follows. Its attributes, the type first and
  // then nil, have to be added right after it.
  if (openElement(name, ns, true) < 0 || setXSIType(type) < 0) return -1;
  const xmlChar* xsi = X(xml_ns_2001_xsi);
  if (!qbxXmlStaxWriterSetPrefix(_writer, X("xsi"), xsi) ||
      !qbxXmlStaxWriterAttributeNS(_writer, xsi, X("nil"), X("true")))
    return writerError();
  return 1;
}

// A null variable written as an element: omitted when optional, nil when
// nillable, refused otherwise; always nil for the direct members of the
// top-level record in RPC style.
int StaxSerializer::nullRule(const Type& type, bool nillableDefault, const char* name, const char* ns,
                             const char* message) {
  // Only records raise _depth. The items of an array that is itself a direct member therefore also
  // run at depth 1 and fall under this rule.
  if (_style == RPC && _depth == 1) return writeNil(type, name, ns);
  switch (type.nillableOrOptional(nillableDefault)) {
    // 0 tells the caller that nothing was written, which is not an error.
    case F::XML_Optional: return 0;
    case F::XML_Nillable: return writeNil(type, name, ns);
    default: return setErrorMsg(message, name);
  }
}

// The attribute's value is itself a prefixed name, such as "xsd:anyType". The writer sees it as
// plain text and cannot tell that it uses a prefix, so the prefix must be declared explicitly
// here.
int StaxSerializer::writeXSIType(const char* typeName, const char* typeNs) {
  const xmlChar* uri = X(typeNs);
  const xmlChar* prefix = qbxXmlStaxWriterHelperFindPrefix(_writer, uri);
  if (!prefix) {
    prefix = getNextPrefix();
    if (!qbxXmlStaxWriterDeclareNamespace(_writer, prefix, uri)) return setErrorMsg("Unable to declare namespace '%s'", typeNs);
  } else if (!qbxXmlStaxWriterHelperIsNamespaceDeclared(_writer, uri)) {
    if (!qbxXmlStaxWriterDeclareNamespace(_writer, prefix, uri)) return setErrorMsg("Unable to declare namespace '%s'", typeNs);
  }
  // An object's root element is opened by the DOM replay, not by
  // openElement: "xsi" may not be bound yet there.
  const xmlChar* xsi = X(xml_ns_2001_xsi);
  if (!qbxXmlStaxWriterHelperFindPrefix(_writer, xsi) && !qbxXmlStaxWriterSetPrefix(_writer, X("xsi"), xsi))
    return writerError();
  const xmlChar* local = X(typeName);
  std::string value = std::string(C(prefix)) + ":" + (local ? C(local) : "");
  if (!qbxXmlStaxWriterAttributeNS(_writer, xsi, X("type"), U(value.c_str())))
    return setErrorMsg("Unable to set xsi:type value '%s'", typeName);
  return 1;
}

// The first match wins: an explicit type name with its namespace, written even when useType is
// off; then, with useType on, the schema type name; then a built-in XSD type. A name without its
// namespace, or the reverse, is passed over.
int StaxSerializer::setXSIType(const Type& type) {
  const char* name = type.named(F::XML_Type, nullptr);
  const char* ns = type.named(F::XML_TypeNamespace, nullptr);
  if (name && ns) return writeXSIType(name, ns);
  int code = type.code;
  int x = type.xsd;
  // With useType off, only anyType is still marked, since the reader could not tell the actual
  // type otherwise.
  if (!_implementation->useType) return x == xsd::anyType ? writeXSIType("anyType", xml_ns_2001_xsd) : 1;
  name = type.named(F::XS_TypeName, nullptr);
  ns = type.named(F::XS_TypeNamespace, nullptr);
  if (name && ns) return writeXSIType(name, ns);
  // Records and arrays have no built-in XSD name to fall back on.
  if (code == F::TYPE_RECORD || isArray(code)) return 1;
  // The type carries no XSD code of its own: objects and dictionaries count as anyType, and for
  // scalars the mapper of the type code decides.
  if (x == F::XSD_None) {
    if (code == F::TYPE_OBJECT || code == F::TYPE_DICTIONARY) {
      x = xsd::anyType;
    } else if (XMLSimpleType* m = _implementation->getSimpleType(code)) {
      x = m->getXSDType(type.type);
    }
  }
  // NOTATION (and a type without mapper) has no name to write: no xsi:type.
  const char* builtin = x == xsd::NOTATION ? nullptr : XSDManager::XSDName(x);
  return builtin ? writeXSIType(builtin, xml_ns_2001_xsd) : 1;
}

// ---------------------------------------------------------------------------
// Dispatch

int StaxSerializer::serialize(const Type& type, const Value& value, const char* name, const char* ns,
                              bool nillableDefault) {
  // Drops the namespace proposed by the parent, so these elements are unqualified unless their
  // type has a namespace attribute of its own.
  if (_style == RPC && _depth == 1) ns = nullptr;
  int code = type.code;
  int result;
  const char* label;
  if (code == F::TYPE_RECORD) {
    label = "RECORD";
    // Raised only while the record's members are written: members of the top-level record see 1,
    // those of a record nested in it see 2.
    _depth++;
    result = serializeRecord(type, value, name, ns, nillableDefault);
    _depth--;
  } else if (isArray(code) && type.has(F::XML_List)) {
    // The list and wildcard tests must come before the plain array test, which would accept both.
    label = "LIST";
    result = serializeList(type, value, name, ns, nillableDefault);
  } else if (isArray(code) && type.has(F::XML_AnyAttribute)) {
    label = "ANY_ATTRIBUTE";
    result = serializeAnyAttribute(type, value, name, ns, nillableDefault);
  } else if (isArray(code)) {
    label = "ARRAY";
    result = serializeArray(type, value, name, ns, nillableDefault);
  } else if (code == F::TYPE_OBJECT) {
    label = "OBJECT";
    result = serializeObject(type, value, name, ns, nillableDefault);
  } else if (code == F::TYPE_DICTIONARY) {
    return setErrorMsg("Dictionary '%s' serialization is not supported", name);
  } else {
    label = "PRIMITIVE";
    result = serializePrimitive(type, value, name, ns, nillableDefault);
  }
  // As -1 travels up, each enclosing dispatch passes here in turn, so the trace runs from the
  // innermost value outwards.
  if (result == -1 && isTracing()) stackTrace(label, name, ns, type.type);
  return result;
}

// ---------------------------------------------------------------------------
// Scalars

// The lexical text of a scalar after the facet steps, in UTF-8: 1, or -1
// with the message of the failing step.
int StaxSerializer::scalarText(const Type& type, const Value& value, bool viaXOP, std::string& text,
                               const char* convMsg, const char* charsetMsg, const char* facetMsg, const char* name) {
  LocaleString* s =
      viaXOP ? _xsdSerializer->convertToXOP(type.type, value, _xop) : _xsdSerializer->convertToXML(type.type, value);
  if (!s) return setErrorMsg(convMsg, name);
  // Converts into the reusable member buffer, so utf8 stays valid after s is released.
  const xmlChar* utf8 = qbxXmlConvertXmlString(s->getText(), &_utf8, &_utf8Capacity);
  // Must be read before the release, because the text belongs to s.
  bool empty = !*s->getText();
  s->release();
  text.clear();
  // An empty value succeeds here with an empty text, before the facet steps.
  if (empty) return 1;
  // Without facets (the white-space one included) the text is checked by
  // its mapper only.
  const unsigned char* t = type.facets ? _xsdSerializer->handleWhiteSpaceFacet(type.type, utf8) : utf8;
  if (!t) return setErrorMsg(charsetMsg, name);
  // Two separate checks: the type's facets test the white-space-normalized text, while the field's
  // facet tests the original value and runs even when type.facets is not set.
  if ((type.facets && !_xsdSerializer->checkFacet(type.type, t)) || !_xsdSerializer->checkFieldFacet(type.type, value))
    return setErrorMsg(facetMsg, name);
  // Copied out, because the next conversion reuses the buffer.
  text.assign(C(t));
  return 1;
}

int StaxSerializer::serializePrimitive(const Type& type, const Value& value, const char* name, const char* ns,
                                       bool nillableDefault) {
  if (!name) return setErrorMsg("Unknown error");
  const char* rname = type.named(F::XML_Name, name);
  const char* rns = type.named(F::XML_Namespace, ns);
  // Its capacity is kept from value to value.
  std::string& text = _scalarText;
  switch (type.nodeType(Literal)) {
    case F::Node_Element: {
      if (value.isNull()) {
        // A null STRING that is neither optional nor nillable is written
        // with the text the codec gives it.
        bool plainString = type.code == F::TYPE_STRING && !(_style == RPC && _depth == 1) &&
                           type.nillableOrOptional(nillableDefault) != F::XML_Optional &&
                           type.nillableOrOptional(nillableDefault) != F::XML_Nillable;
        // Only the plain STRING case goes on below with a null value; other nulls end here.
        if (!plainString) return nullRule(type, nillableDefault, rname, rns, "XML Element '%s': cannot be null");
      }
      if (openElement(rname, rns, false) < 0 || setXSIType(type) < 0) return -1;
      // A null id means the value is not sent as an attachment, and its text is written inline
      // instead.
      LocaleString* id = _xop ? _xsdSerializer->convertToXOP(type.type, value, _xop) : nullptr;
      if (id) {
        // The reference is copied before id is released, since it is written afterwards.
        XmlText ref(id->getText());
        id->release();
        // With swaRef the reference is the element's text. Otherwise the element holds an
        // xop:Include child whose href carries it.
        if (type.swaRef) {
          if (!ref.text || !qbxXmlStaxWriterCharacters(_writer, ref.text)) return writerError();
        } else {
          // Tested at the element's end.
          const xmlChar* xop = X(xml_ns_xop);
          qbxXmlStaxWriterSetPrefix(_writer, X("xop"), xop);
          qbxXmlStaxWriterEmptyElementNS(_writer, xop, X("Include"));
          qbxXmlStaxWriterAttribute(_writer, X("href"), ref.text);
        }
      } else {
        if (scalarText(type, value, false, text, "XML Element '%s': conversion error",
                       "XML Element '%s': charset conversion error", "XML Element '%s': facet constraint error",
                       rname) < 0)
          return -1;
        // An empty text leaves the element open without content; the end call below still closes
        // it.
        if (!text.empty() && !qbxXmlStaxWriterCharacters(_writer, U(text.c_str())))
          return setErrorMsg("XML Element '%s': invalid XML characters", rname);
      }
      if (!qbxXmlStaxWriterEndElement(_writer)) return writerError();
      return 1;
    }
    case F::Node_Attribute: {
      if (value.isNull()) {
        // An attribute cannot be nil, so a null is either left out or refused.
        if (type.has(F::XML_Optional)) return 0;
        return setErrorMsg("XML Attribute '%s': variable cannot be null", rname);
      }
      // An attribute cannot hold an xop:Include child, so an attachment is possible here only as a
      // swaRef, whose reference is plain text.
      if (scalarText(type, value, _xop && type.swaRef, text, "XML Attribute '%s': conversion error",
                     "XML Attribute '%s': charset conversion error", "XML Attribute '%s': facet constraint error",
                     rname) < 0)
        return -1;
      int ok;
      if (rns) {
        if (bindMissing(rns) < 0) return -1;
        // Unlike element content, an empty text is still written, giving an attribute with an
        // empty value.
        ok = qbxXmlStaxWriterAttributeNS(_writer, X(rns), X(rname), U(text.c_str()));
      } else {
        ok = qbxXmlStaxWriterAttribute(_writer, X(rname), U(text.c_str()));
      }
      return ok ? 1 : writerError();
    }
    case F::Node_Base: {
      if (value.isNull()) {
        int code = type.code;
        // A base value is the bare text of the element already open, so a null character type
        // simply adds nothing. Other types have no text that could stand for null.
        if (code == F::TYPE_CHAR || code == F::TYPE_VARCHAR || code == F::TYPE_STRING) return 0;
        return setErrorMsg("XMLBase '%s': Base cannot be null", rname);
      }
      if (scalarText(type, value, false, text, "XMLBase '%s': conversion error",
                     "XML XMLBase '%s': charset conversion error", "XML XMLBase '%s': facet constraint error",
                     rname) < 0)
        return -1;
      if (!text.empty() && !qbxXmlStaxWriterCharacters(_writer, U(text.c_str()))) return writerError();
      // 0 for an empty text tells the caller that the element received no content.
      return text.empty() ? 0 : 1;
    }
    case F::Node_Any:
      if (value.isNull() && type.has(F::XML_Optional)) return 0;
      return setErrorMsg("any'%s': Not implemented", rname);
    default: return setErrorMsg("Unknown error");
  }
}

// ---------------------------------------------------------------------------
// Objects: the root element of an xml.DomDocument

namespace {

// An xml.DomDocument object's payload begins with the document it wraps.
struct DomDocumentObject {
  // serializeObject reaches document through a reinterpret_cast, so these fields must match the
  // object's real layout in order and type.
  MyObject header;
  xmlDocPtr document;
};

}  // namespace

// Called back during the DOM replay with the serializer as self. It follows the writer's
// convention, 0 for failure and 1 for success, not the -1 used elsewhere here. Only an explicit
// type name is written; the fallbacks of setXSIType do not apply.
int StaxSerializer::writeObjectXSIType(QbxXmlStaxWriter*, void* self) {
  auto* s = static_cast<StaxSerializer*>(self);
  int r = 1;
  if (s->_objectType) {
    const char* name = s->_objectType->named(F::XML_Type, nullptr);
    const char* ns = s->_objectType->named(F::XML_TypeNamespace, nullptr);
    if (name && ns) r = s->writeXSIType(name, ns);
  }
  // Lets serializeObject keep the message set here instead of replacing it with the writer's.
  if (r < 0) s->_callbackFailed = true;
  // Cleared after the first call, so that only the root element can receive the type.
  s->_objectType = nullptr;
  return r < 0 ? 0 : 1;
}

int StaxSerializer::serializeObject(const Type& type, const Value& value, const char* name, const char* ns,
                                    bool nillableDefault) {
  const char* rname = type.named(F::XML_Name, name);
  const char* rns = type.named(F::XML_Namespace, ns);
  F::XMLNodeType node = type.nodeType(Literal);
  if (node != F::Node_Element && node != F::Node_Any) return setErrorMsg("Object '%s' serialization failed", name);
  if (value.isNull()) {
    if (node == F::Node_Any) {
      if (type.has(F::XML_Optional)) return 0;
    } else {
      return nullRule(type, nillableDefault, rname, rns, "Object '%s' : cannot be null");
    }
  }
  // The cast below relies on this class check; an object of another class would not have the
  // expected layout.
  MyObject* object = value.getObject("xml.DomDocument");
  if (!object) return setErrorMsg("Object '%s': conversion error", name);
  xmlDocPtr doc = reinterpret_cast<DomDocumentObject*>(object)->document;
  if (!doc) return setErrorMsg("Object '%s': no xml.DomDocument", name);
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (!root) return setErrorMsg("Object '%s': Document is empty", name);
  const xmlChar* rootNs = root->ns ? root->ns->href : nullptr;
  if (node == F::Node_Element) {
    // The tree is replayed under its own names, so the root must already have the name and
    // namespace the type asks for.
    if (!XMLHelper::CheckNodeNameAndNamespace(rootNs, root->name, rns, rname))
      return setErrorMsg("Object '%s': unexpected XML node '%s'", name, C(root->name));
    _objectType = &type;
    _callbackFailed = false;
    int ok = qbxXmlStaxWriterHelperConvertFromDOM(_writer, root, writeObjectXSIType, this);
    _objectType = nullptr;
    if (!ok) return _callbackFailed ? -1 : writerError();
    return 1;
  }
  // A wildcard accepts a root of any name, and only its namespace is tested.
  if (!XMLHelper::HandleWildcard(type.type, rootNs, ns))
    return setErrorMsg("Object '%s': wrong XML namespace '%s'", name, rootNs ? C(rootNs) : "null");
  // No callback: a wildcard's root is written as the document has it, without an added xsi:type.
  if (!qbxXmlStaxWriterHelperConvertFromDOM(_writer, root, nullptr, nullptr)) return writerError();
  return 1;
}

// ---------------------------------------------------------------------------
// Arrays, lists and attribute wildcards

int StaxSerializer::computeListDynamicSize(const Value& value) {
  return value.isNull() ? 0 : value.getDynamicArrayNbElements(1);
}

// The position of the last non-null element: trailing nulls are not written.
int StaxSerializer::computeListStaticSize(const Value& value) {
  // With 5 elements of which only indexes 0 and 2 are set, the loop tests 4, 3 and 2 and returns
  // 3. The null at index 1 is still counted, so the caller handles it by the item's null rule.
  int n = value.getTypeInterface().getArrayInterface().getNbElements(1);
  for (int i = n; i > 0; i--) {
    View e(value.createArrayElement(i - 1));
    if (e.v.getField() && !e.v.isNull()) return i;
  }
  return 0;
}

int StaxSerializer::serializeArray(const Type& type, const Value& value, const char* name, const char* ns,
                                   bool nillableDefault) {
  ArrayInterface array = type.type.getArrayInterface();
  if (array.getDimension() != 1)
    return setErrorMsg("Array '%s' serialization error : only one dimentional arrays are supported", name);
  const char* rname = type.named(F::XML_Name, name);
  const char* rns = type.named(F::XML_Namespace, ns);
  const char* wrapper = rname ? rname : "array";
  const Type& element = _types.element(type);
  if (value.isNull()) {
    F::XMLAttribute a = type.nillableOrOptional(nillableDefault);
    // nullRule can only omit the array or write nil in these cases, so its refusal message is
    // never used and may be empty.
    if ((_style == RPC && _depth == 1) || a == F::XML_Optional || a == F::XML_Nillable)
      return nullRule(type, nillableDefault, wrapper, rns, "");
    // A null array that is neither optional nor nillable is written as an empty wrapper, but only
    // if its items are optional.
    if (!element.has(F::XML_Optional)) return setErrorMsg("Array '%s': array cannot be empty", rname);
    if (openElement(wrapper, rns, true) < 0 || setXSIType(type) < 0) return -1;
    return 1;
  }
  if (openElement(wrapper, rns, false) < 0 || setXSIType(type) < 0) return -1;
  int count = type.code == F::TYPE_DYNAMIC_ARRAY ? computeListDynamicSize(value) : computeListStaticSize(value);
  bool notAny = element.nodeType(Literal) != F::Node_Any;
  const char* itemName = element.named(F::XML_Name, "element");
  const char* itemNs = notAny ? element.named(F::XML_Namespace, nullptr) : nullptr;
  // An item's namespace comes from its own attribute, then from the array's schema type, then from
  // the array itself. Wildcard items skip the first step.
  if (!itemNs) itemNs = type.named(F::XS_TypeNamespace, rns);
  if (notAny) {
    // Declared once on the wrapper, so that the items find the prefix in scope and need not each
    // declare it.
    declareMissing(element.named(F::XML_Namespace, nullptr));
    declareMissing(element.named(F::XS_TypeNamespace, nullptr));
  }
  bool itemNillable = element.has(F::XML_ElementNillable);
  for (int i = 0; i < count; i++) {
    View e(value.createArrayElement(i));
    // A result of 0, for an omitted item, is not an error and the loop goes on.
    if (serialize(element, e.v, itemName, itemNs, itemNillable) == -1) {
      setLastArrIndex(i);
      return -1;
    }
  }
  if (!qbxXmlStaxWriterEndElement(_writer)) return writerError();
  return 1;
}

int StaxSerializer::serializeList(const Type& type, const Value& value, const char* name, const char* ns,
                                  bool nillableDefault) {
  ArrayInterface array = type.type.getArrayInterface();
  if (array.getDimension() != 1) return setErrorMsg("List '%s': only one dimentional arrays are supported", name);
  // A list has no element of its own that could be marked nil, so a null list writes nothing
  // whatever its attributes say.
  if (value.isNull()) return 0;
  int count = type.code == F::TYPE_DYNAMIC_ARRAY ? computeListDynamicSize(value) : computeListStaticSize(value);
  const Type& element = _types.element(type);
  // The items stand directly in the parent element, under their own name if they have one and
  // otherwise under the list's.
  const char* itemName = element.named(F::XML_Name, name);
  const char* itemNs = element.nodeType(Literal) != F::Node_Any
                           ? element.named(F::XML_Namespace, ns)
                           : ns;
  int written = 0;
  for (int i = 0; i < count; i++) {
    View e(value.createArrayElement(i));
    int r = serialize(element, e.v, itemName, itemNs, nillableDefault);
    if (r == -1) {
      setLastArrIndex(i);
      return -1;
    }
    // Becomes 1 once an item has been written, so a list whose items were all omitted reports 0,
    // as an empty one does.
    written |= r;
  }
  return written;
}

// The attributes go on the element currently open, so this must run before any content of that
// element is written.
int StaxSerializer::serializeAnyAttribute(const Type& type, const Value& value, const char* name, const char* ns,
                                          bool) {
  ArrayInterface array = type.type.getArrayInterface();
  if (array.getDimension() != 1)
    return setErrorMsg("AnyAttribute '%s': only one dimentional arrays are supported", name);
  if (value.isNull()) return 0;
  // The wildcard is the array type's xmlnamespace (HandleWildcard reads
  // it), the proposed namespace standing for the target namespace.
  int count = type.code == F::TYPE_DYNAMIC_ARRAY ? computeListDynamicSize(value) : 0;
  for (int i = 0; i < count; i++) {
    View e(value.createArrayElement(i));
    // The members of each item are, in order, namespace, name and value. These views are destroyed
    // before e, in reverse order of declaration, so none outlives its record.
    View ans(e.v.createRecordMember(0)), aname(e.v.createRecordMember(1)), aval(e.v.createRecordMember(2));
    if (!aname.v.getField() || aname.v.isNull()) return setErrorMsg("AnyAttribute '%s': attribute name is null", name);
    // lookupText rather than X: the string belongs to a view that ends with this pass, and its
    // address may return with another text.
    const xmlChar* local = lookupText(aname.v.getString());
    XmlText text(aval.v.getField() && !aval.v.isNull() ? aval.v.getString() : "");
    const xmlChar* v = text.text ? text.text : U("");
    // A null namespace means an unqualified attribute, which the wildcard must allow as well.
    if (!ans.v.getField() || ans.v.isNull()) {
      if (!XMLHelper::HandleWildcard(type.type, nullptr, ns))
        return setErrorMsg("AnyAttribute '%s': unqualified attribute doesn't match expected namespace", name);
      if (!qbxXmlStaxWriterAttribute(_writer, local, v))
        return setErrorMsg("AnyAttribute '%s': cannot serialize unqualified attribute", name);
      continue;
    }
    const xmlChar* uri = lookupText(ans.v.getString());
    if (!XMLHelper::HandleWildcard(type.type, uri, ns))
      return setErrorMsg("AnyAttribute '%s': qualified attribute doesn't match expected namespace", name);
    // A namespace that is already declared keeps its prefix. Otherwise one is made from the
    // position, "VxmAttr_1" for index 0, so two items never get the same generated prefix.
    if (!qbxXmlStaxWriterHelperIsNamespaceDeclared(_writer, uri)) {
      char prefix[24];
      std::snprintf(prefix, sizeof prefix, "VxmAttr_%i", i + 1);
      qbxXmlStaxWriterSetPrefix(_writer, lookupText(prefix), uri);
    }
    if (!qbxXmlStaxWriterAttributeNS(_writer, uri, local, v))
      return setErrorMsg("AnyAttribute '%s': cannot serialize namespace qualified attribute", name);
  }
  // Each pass either writes an attribute or returns an error, so a positive count means that at
  // least one was written.
  return count > 0 ? 1 : 0;
}

}  // namespace webservice
