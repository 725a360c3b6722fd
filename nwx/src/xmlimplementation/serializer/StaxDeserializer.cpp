// StAX deserializer: binding, dispatch by type, the shared steps of the
// element forms (element test, absent element, xsi:type, nil), scalars and
// objects. Records are in StaxDeserializerRecord.cpp, arrays, lists and
// attribute wildcards in StaxDeserializerArray.cpp.
#include "StaxDeserializer.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "Converter.h"
#include "Dictionnary.h"
#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "XMLHelper.h"
#include "XSDSerializer.h"
#include "myAlloc.h"
#include "myStack.h"
#include "myString.h"

namespace webservice {

namespace {

using F = FieldTypeInterface;
const xmlChar* U(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }
const char* txt(const MyString* s) { return s ? s->chars : nullptr; }

// Two nulls are equal, a null and a text are not.
bool same(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

bool isArray(int code) { return code == F::TYPE_DYNAMIC_ARRAY || code == F::TYPE_STATIC_ARRAY; }
bool isText(int event) { return event == 3 || event == 4 || event == 14; }

// The XML Schema instance namespaces, 2001 first.
const char* const kXsi[3] = {"http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/2000/XMLSchema-instance",
                             "http://www.w3.org/1999/XMLSchema-instance"};

// A UTF-8 copy of a locale text, released at the end of its scope.
struct XmlText {
  explicit XmlText(const char* t) : text(t ? qbxXmlCreateXmlString(t) : nullptr) {}
  ~XmlText() { qbxXmlReleaseXmlString(text); }
  XmlText(const XmlText&) = delete;
  XmlText& operator=(const XmlText&) = delete;
  xmlChar* text;
};

// A value text (UTF-8) in the 4GL character set, written into the
// deserializer's one conversion area (a scalar converts one text at a
// time, and the area is reused, so no value costs an allocation); null
// when it cannot be converted. Values are converted directly, not through
// the caller's cache: a large array of distinct values would fill the
// cache for the life of the reader for no reuse.
struct LocaleText {
  LocaleText(const xmlChar* t, char** area, size_t* capacity)
      : text(t ? qbxXmlConvertString(t, area, capacity) : nullptr) {}
  const char* text;
};

// An xml.DomDocument object's payload begins with the document it wraps.
struct DomDocumentObject {
  MyObject header;
  xmlDocPtr document;
};

}  // namespace

StaxDeserializer::StaxDeserializer(XMLImplementation* implementation)
    : _implementation(implementation), _xsdDeserializer(implementation->xsdDeserializer) {
  _errorMessage.reserve(256);
  _currentRecordType = F::Null;
}

StaxDeserializer::~StaxDeserializer() { std::free(_text); }

StaxDeserializer* StaxDeserializer::init(XOPInterface* xop, QbxXmlStaxReader* reader, QBXDictionnary* dictionary) {
  _xop = xop;
  _reader = reader;
  _dictionary = dictionary;
  return this;
}

const char* StaxDeserializer::getLastErrorDescription() const {
  return _errorMessage.empty() ? nullptr : _errorMessage.c_str();
}

int StaxDeserializer::deserialize(const FieldInterface& value, const char* name, const char* ns, WSStyle style) {
  _style = style;
  _depth = 0;
  _currentRecordType = F::Null;
  XMLImplementation* settings = XMLImplementation::GetInstance();
  bool tracing = settings->debugLevel >= 1;
  if (tracing) startStackTrace("DESERIALIZER ERROR");
  // Nested calls share the outer call's entries; the outermost empties them.
  struct CallScope {
    StaxDeserializer& d;
    explicit CallScope(StaxDeserializer& self) : d(self) { d._calls++; }
    ~CallScope() {
      if (--d._calls != 0) return;
      d._types.clear();
      d._lastType = nullptr;
      d._lastInfo = nullptr;
    }
  } scope(*this);
  int result = deserialize(value.getTypeInterface(), value, name, ns, false);
  if (tracing) endStackTrace(result == -1);
  _currentRecordType = F::Null;
  return result;
}

// ---------------------------------------------------------------------------
// Error texts: the first one or two "%s" replaced literally, nothing else.

int StaxDeserializer::setErrorMsg(const char* text) {
  _errorMessage.assign(text ? text : "");
  return -1;
}

int StaxDeserializer::setErrorMsg(const char* format, const char* a) { return setErrorMsg(format, a, nullptr); }

int StaxDeserializer::setErrorMsg(const char* format, const char* a, const char* b) {
  _errorMessage.clear();
  if (!format) return -1;
  const char* args[2] = {a, b};
  int used = 0;
  for (const char* p = format; *p; p++) {
    if (used < 2 && p[0] == '%' && p[1] == 's') {
      if (args[used]) _errorMessage += args[used];
      used++;
      p++;
      continue;
    }
    _errorMessage += *p;
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Reader moves and queries

int StaxDeserializer::event() { return qbxXmlStaxReaderGetEventType(_reader); }
int StaxDeserializer::next() {
  _moves++;
  return qbxXmlStaxReaderNext(_reader);
}
int StaxDeserializer::nextTag() {
  _moves++;
  return qbxXmlStaxReaderNextTag(_reader);
}
int StaxDeserializer::nextSibling() {
  _moves++;
  return qbxXmlStaxReaderNextSibling(_reader);
}
bool StaxDeserializer::isEmpty() { return qbxXmlStaxReaderIsEmptyElement(_reader, nullptr) != 0; }

// An entity reference the document type does not declare (read under an
// external subset that is not loaded), met where a value's text is read:
// the value cannot be read whole, so the body is refused with the parser's
// reason rather than read without the reference's text. True when so, the
// message set.
bool StaxDeserializer::refusedForEntity(const char* name) {
  if (event() != 5 || !qbxXmlStaxReaderIsUndeclaredEntity(_reader)) return false;
  setErrorMsg("XML Element '%s': Entity '%s' not defined", name, C(qbxXmlStaxReaderGetLocalName(_reader)));
  return true;
}
MyString* StaxDeserializer::lookup(const unsigned char* text) { return text ? _dictionary->lookup(text) : nullptr; }

// ---------------------------------------------------------------------------
// Dispatch

int StaxDeserializer::deserialize(const Type& type, Value value, const char* name, const char* ns,
                                  bool nillableDefault) {
  if (_style == RPC && _depth == 1) ns = nullptr;
  int code = ti(type).code;
  int result;
  const char* label;
  if (code == F::TYPE_RECORD) {
    label = "RECORD";
    Type saved = _currentRecordType;
    _depth++;
    _currentRecordType = type;
    result = deserializeRecord(type, value, name, ns, nillableDefault);
    _currentRecordType = saved;
    _depth--;
  } else if (code == F::TYPE_OBJECT) {
    label = "OBJECT";
    result = deserializeObject(type, value, name, ns, nillableDefault);
  } else if (code == F::TYPE_DICTIONARY) {
    return setErrorMsg("Dictionary '%s' deserialization is not supported", name);
  } else if (isArray(code) && ti(type).has(F::XML_List)) {
    label = "LIST";
    result = deserializeList(type, value, name, ns, nillableDefault);
  } else if (isArray(code) && ti(type).has(F::XML_AnyAttribute)) {
    label = "ANY_ATTRIBUTE";
    result = deserializeAnyAttribute(type, value, name, ns, nillableDefault);
  } else if (isArray(code)) {
    label = "ARRAY";
    result = deserializeArray(type, value, name, ns, nillableDefault);
  } else {
    label = "PRIMITIVE";
    result = deserializePrimitive(type, value, name, ns, nillableDefault);
  }
  if (result == -1 && isTracing()) stackTrace(label, name, ns, type);
  return result;
}

// ---------------------------------------------------------------------------
// Shared steps of the element forms

// Whether a reader text names the 4GL text: in a UTF-8 locale a well-formed
// text is its own 4GL form and is compared as it is; otherwise through the
// caller's cache, which converts it.
bool StaxDeserializer::sameName(const unsigned char* text, const char* want) {
  if (!text) return !want;
  if (want) {
    // The usual case, tested in one pass: an ASCII name equal to the one wanted.
    const unsigned char* p = text;
    const unsigned char* q = reinterpret_cast<const unsigned char*>(want);
    while (*p && *p == *q && *p < 0x80) {
      p++;
      q++;
    }
    if (!*p && !*q && ConverterDefaultUtf8Unchanged("", 0)) return true;
  }
  if (ConverterDefaultUtf8Unchanged(C(text), std::strlen(C(text)))) return same(C(text), want);
  return same(txt(lookup(text)), want);
}

bool StaxDeserializer::elementMatches(const char* name, const char* ns) {
  if (event() != 1) return false;
  return sameName(qbxXmlStaxReaderGetLocalName(_reader), name) && sameName(qbxXmlStaxReaderGetNamespace(_reader), ns);
}

// 1 when the reader stands on the element (name, ns); otherwise 0 after
// setting an optional value NULL, or -1 with the reason.
int StaxDeserializer::absentElement(const Type& type, Value& value, const char* name, const char* ns) {
  if (elementMatches(name, ns)) return 1;
  if (ti(type).has(F::XML_Optional)) {
    value.setNull();
    return 0;
  }
  if (event() != 1) return setErrorMsg("XML '%s': Element event expected", name);
  const xmlChar* local = qbxXmlStaxReaderGetLocalName(_reader);
  MyString* l = lookup(local);
  if (!same(txt(l), name)) return setErrorMsg("XML '%s': Element not found, got '%s' instead", name, l ? l->chars : C(local));
  MyString* n = lookup(qbxXmlStaxReaderGetNamespace(_reader));
  return setErrorMsg("XML '%s': Namespace doesn't match, got '%s' instead", name, n ? n->chars : "none");
}

// Resolves the current element's xsi:type: 1 resolved, 0 absent or not
// resolved, -1 an unbound prefix. A prefix of 64 bytes or more is taken as
// unbound.
int StaxDeserializer::buildXSITypeQName() {
  const xmlChar* value = nullptr;
  _xsiTypeName = _xsiTypeNamespace = nullptr;
  // Most elements carry no attribute: no lookup then.
  if (qbxXmlStaxReaderGetAttributeCount(_reader) == 0) return 0;
  for (const char* uri : kXsi)
    if ((value = qbxXmlStaxReaderFindAttributeValue(_reader, U(uri), U("type")))) break;
  _xsiTypeName = _xsiTypeNamespace = nullptr;
  if (!value) return 0;
  const char* colon = std::strrchr(C(value), ':');
  if (!colon) {
    _xsiTypeName = lookup(value);
    _xsiTypeNamespace = lookup(qbxXmlStaxReaderLookupNamespace(_reader, nullptr));
    return _xsiTypeName ? 1 : 0;
  }
  size_t length = static_cast<size_t>(colon - C(value));
  if (length >= 64) return setErrorMsg("No matching namespace found");
  char prefix[64];
  std::memcpy(prefix, value, length);
  prefix[length] = 0;
  const xmlChar* uri = qbxXmlStaxReaderLookupNamespace(_reader, U(prefix));
  if (!uri) return setErrorMsg("No matching namespace found");
  _xsiTypeName = lookup(U(colon + 1));
  _xsiTypeNamespace = lookup(uri);
  return _xsiTypeName && _xsiTypeNamespace ? 1 : 0;
}

// The failure texts: message names the element, or the kind and then the
// element when a kind is given (the text is made only on failure).
int StaxDeserializer::xsiTypeTest(const Type& type, const char* name, const char* message, bool scalar,
                                  const char* kind) {
  int resolved = buildXSITypeQName();
  if (resolved < 0) return -1;
  bool ok = true;
  if (const char* t = ti(type).named(F::XML_Type, nullptr)) {
    ok = resolved == 1 && same(txt(_xsiTypeName), t) &&
         same(txt(_xsiTypeNamespace), ti(type).named(F::XML_TypeNamespace, nullptr));
  } else if (_implementation->useType && resolved == 1) {
    const char* xn = ti(type).named(F::XS_TypeName, nullptr);
    const char* xns = ti(type).named(F::XS_TypeNamespace, nullptr);
    if (xn && xns)
      ok = same(txt(_xsiTypeName), xn) && same(txt(_xsiTypeNamespace), xns);
    else
      ok = scalar && XMLHelper::HasValidXSDNamespace(txt(_xsiTypeNamespace));
  }
  return ok ? 1 : setErrorMsg(message, kind ? kind : name, kind ? name : nullptr);
}

// 1 nil, 0 not nil, -1 an invalid value.
int StaxDeserializer::nilState() {
  if (qbxXmlStaxReaderGetAttributeCount(_reader) == 0) return 0;
  if (const xmlChar* v = qbxXmlStaxReaderFindAttributeValue(_reader, U(kXsi[0]), U("nil"))) {
    if (same(C(v), "false") || same(C(v), "0")) return 0;
    if (same(C(v), "true") || same(C(v), "1")) return 1;
    return setErrorMsg("Invalid xsi:nil value");
  }
  const xmlChar* v = qbxXmlStaxReaderFindAttributeValue(_reader, U(kXsi[2]), U("null"));
  if (!v) v = qbxXmlStaxReaderFindAttributeValue(_reader, U(kXsi[1]), U("null"));
  if (!v) return 0;
  if (same(C(v), "0")) return 0;
  if (same(C(v), "1")) return 1;
  return setErrorMsg("Invalid xsi:null value");
}

// 0 not nil (read the content), 1 an accepted nil (value NULL, reader past
// the element), -1 an invalid or refused nil.
int StaxDeserializer::nilTest(const Type& type, Value& value, bool nillableDefault, const char* name,
                              const char* message, const char* kind) {
  int nil = nilState();
  if (nil <= 0) return nil;
  bool accepted = (_style == RPC && _depth == 1) || ti(type).has(F::XML_Nillable) ||
                  (nillableDefault && !ti(type).has(F::XML_Optional));
  if (!accepted) return setErrorMsg(message, kind ? kind : name, kind ? name : nullptr);
  value.setNull();
  // Past the whole element, whatever it holds: its content is not read.
  nextSibling();
  return 1;
}

// ---------------------------------------------------------------------------
// Scalars

int StaxDeserializer::deserializePrimitive(const Type& type, Value value, const char* name, const char* ns,
                                           bool nillableDefault) {
  switch (ti(type).nodeType(Literal)) {
    case F::Node_Element: return scalarElement(type, value, name, ns, nillableDefault);
    case F::Node_Attribute: return scalarAttribute(type, value, name, ns);
    case F::Node_Base: return baseText(type, value, name);
    case F::Node_Any:
      if (ti(type).code == F::TYPE_STRING) return setErrorMsg("Primitive'%s': Not implemented", name);
      return setErrorMsg("Unknown error");
    default: return setErrorMsg("Unexpected XML event");
  }
}

int StaxDeserializer::scalarElement(const Type& type, Value& value, const char* name, const char* ns,
                                    bool nillableDefault) {
  const char* rname = ti(type).named(F::XML_Name, name);
  const char* rns = ti(type).named(F::XML_Namespace, ns);
  int r = absentElement(type, value, rname, rns);
  if (r <= 0) return r;
  if (xsiTypeTest(type, rname, "Element '%s': bad xsi:type value", true) < 0) return -1;
  r = nilTest(type, value, nillableDefault, rname, "Element '%s': nil not allowed");
  if (r != 0) return r;
  XSDDeserializer* codec = _xsdDeserializer;
  bool poly = _xsiTypeName && _xsiTypeNamespace && XMLHelper::HasValidXSDNamespace(_xsiTypeNamespace->chars);
  if (isEmpty()) {
    if (poly) {
      int p = codec->polymorphicConvertFromXML(_xsiTypeName->chars, type, nullptr, value);
      if (p < 0) return setErrorMsg("XML Element '%s' polymorphic deserialization failed", rname);
      if (p == 1) {
        nextTag();
        return 0;
      }
    }
    if (ti(type).facets && !codec->checkFacet(type, nullptr))
      return setErrorMsg("XML Element '%s': facet constraint error", rname);
    if (!codec->convertFromXML(type, nullptr, value)) return setErrorMsg("XML Element '%s': conversion error", rname);
    if (!codec->checkFieldFacet(type, value)) return setErrorMsg("XML Element '%s': facet constraint error", rname);
    nextTag();
    return ti(type).code == F::TYPE_STRING ? 1 : 0;
  }
  int e = next();
  const char* text = nullptr;
  bool viaXOP = false;
  MyString* contentId = nullptr;
  std::optional<LocaleText> converted;
  if (isText(e)) {
    const xmlChar* raw = qbxXmlStaxReaderGetText(_reader);
    if (_xop && ti(type).code == F::TYPE_STRING && ti(type).swaRef) {
      if (!raw || std::strncmp(C(raw), "cid:", 4) != 0)
        return setErrorMsg("XML Element '%s': swaRef has an invalid cid value", rname);
      contentId = lookup(raw + 4);
      viaXOP = true;
    } else {
      bool facets = ti(type).facets;
      const unsigned char* processed = facets ? codec->handleWhiteSpaceFacet(type, raw) : raw;
      converted.emplace(processed, &_text, &_textCapacity);
      if (!converted->text) return setErrorMsg("XML Element '%s': charset conversion error", rname);
      if (facets && !codec->checkFacet(type, processed))
        return setErrorMsg("XML Element '%s': facet constraint error", rname);
      text = converted->text;
    }
  } else if (e == 15) {
    text = nullptr;
  } else if (e == 1 && _xop) {
    // An XOP include: <xop:Include href="cid:..."/>.
    if (!same(C(qbxXmlStaxReaderGetLocalName(_reader)), "Include") ||
        !same(C(qbxXmlStaxReaderGetNamespace(_reader)), xml_ns_xop))
      return setErrorMsg("XML Element '%s': XOP node not found", rname);
    const xmlChar* href = nullptr;
    bool found = false;
    int n = qbxXmlStaxReaderGetAttributeCount(_reader);
    for (int i = 0; i < n && !found; i++) {
      if (qbxXmlStaxReaderGetAttributeNamespace(_reader, i) ||
          !same(C(qbxXmlStaxReaderGetAttributeLocalName(_reader, i)), "href"))
        continue;
      found = true;
      href = qbxXmlStaxReaderGetAttributeValue(_reader, i);
    }
    if (!href) return setErrorMsg("XML Element '%s': XOP not href attribute found", rname);
    if (std::strncmp(C(href), "cid:", 4) != 0) return setErrorMsg("XML Element '%s': XOP href malformed", rname);
    contentId = lookup(href + 4);
    if (!isEmpty()) next();
    viaXOP = true;
  } else {
    if (refusedForEntity(rname)) return -1;
    return setErrorMsg("XML Element '%s': nextStax unexpected event", rname);
  }
  int result = 1;
  if (viaXOP) {
    if (!codec->convertFromXOP(type, txt(contentId), value, _xop))
      return setErrorMsg("XML Element '%s': XOP conversion error", rname);
    // A content id the cache could not convert: the value is what the
    // codec made of none, and counts as not read.
    if (!contentId) result = 0;
  } else if (!(_xop && codec->convertBinaryFromXOP(type, text, value, _xop))) {
    int p = poly ? codec->polymorphicConvertFromXML(_xsiTypeName->chars, type, text, value) : 0;
    if (p < 0) return setErrorMsg("XML Element '%s' polymorphic deserialization failed", rname);
    if (p == 0) {
      if (!codec->convertFromXML(type, text, value)) return setErrorMsg("XML Element '%s': conversion error", rname);
      if (!codec->checkFieldFacet(type, value)) return setErrorMsg("XML Element '%s': facet constraint error", rname);
    }
    if (!text) {
      // The END_ELEMENT was the event read: step past it.
      nextTag();
      return 0;
    }
  }
  if (next() != 15) {
    if (refusedForEntity(rname)) return -1;
    return setErrorMsg("'%s': expected '%s' event", rname, "END_ELEMENT");
  }
  nextTag();
  return result;
}

int StaxDeserializer::scalarAttribute(const Type& type, Value& value, const char* name, const char* ns) {
  const char* rname = ti(type).named(F::XML_Name, name);
  const char* rns = ti(type).named(F::XML_Namespace, ns);
  if (event() != 1) return setErrorMsg("'%s': expected '%s' event", rname, "START_ELEMENT");
  XmlText local(rname), uri(rns);
  const xmlChar* raw = qbxXmlStaxReaderFindAttributeValue(_reader, uri.text, local.text);
  if (!raw) {
    if (ti(type).has(F::XML_Optional)) {
      value.setNull();
      return 0;
    }
    return setErrorMsg("XML Attribute '%s': Attribute not found", rname);
  }
  XSDDeserializer* codec = _xsdDeserializer;
  bool facets = ti(type).facets;
  LocaleText s(facets ? codec->handleWhiteSpaceFacet(type, raw) : raw, &_text, &_textCapacity);
  if (!s.text) return setErrorMsg("XML Attribute '%s': charset conversion error", rname);
  if (_xop && ti(type).code == F::TYPE_STRING && ti(type).swaRef) {
    if (strncasecmp(s.text, "cid:", 4) != 0)
      return setErrorMsg("XML Attribute '%s': swaRef has an invalid cid value", rname);
    if (!codec->convertFromXOP(type, s.text + 4, value, _xop))
      return setErrorMsg("XML Attribute '%s': swaRef conversion error", rname);
    return 1;
  }
  if (facets && !codec->checkFacet(type, raw)) return setErrorMsg("XML Attribute '%s': facet constraint error", rname);
  if (!codec->convertFromXML(type, s.text, value)) return setErrorMsg("XML Attribute '%s': conversion error", rname);
  if (!codec->checkFieldFacet(type, value)) return setErrorMsg("XML Attribute '%s': facet constraint error", rname);
  return 1;
}

int StaxDeserializer::baseText(const Type& type, Value& value, const char* name) {
  XSDDeserializer* codec = _xsdDeserializer;
  if (isText(event())) {
    const xmlChar* raw = qbxXmlStaxReaderGetText(_reader);
    int result = 1;
    if (!raw) {
      value.setNull();
      result = 0;
    } else {
      bool facets = ti(type).facets;
      const unsigned char* processed = facets ? codec->handleWhiteSpaceFacet(type, raw) : raw;
      LocaleText s(processed, &_text, &_textCapacity);
      if (!s.text) return setErrorMsg("XML Text '%s': charset conversion error", name);
      if (facets && !codec->checkFacet(type, processed))
        return setErrorMsg("XML Text '%s': facet constraint error", name);
      if (!codec->convertFromXML(type, s.text, value)) return setErrorMsg("XML Text '%s': conversion error", name);
      if (!codec->checkFieldFacet(type, value)) return setErrorMsg("XML Text '%s': facet constraint error", name);
    }
    if (next() != 15) {
      if (refusedForEntity(name)) return -1;
      return setErrorMsg("'%s': expected '%s' event", name, "END_ELEMENT");
    }
    nextTag();
    return result;
  }
  if (refusedForEntity(name)) return -1;
  switch (ti(type).code) {
    case F::TYPE_CHAR:
    case F::TYPE_VARCHAR: value.setNull(); break;
    case F::TYPE_STRING:
      if (_implementation->supportEmptyStrings)
        value.setEmpty();
      else
        value.setNull();
      break;
    default: return setErrorMsg("XML Base : Base not found");
  }
  nextTag();
  return 0;
}

// ---------------------------------------------------------------------------
// Objects: a new xml.DomDocument holding a copy of one element

int StaxDeserializer::deserializeObject(const Type& type, Value value, const char* name, const char* ns,
                                        bool nillableDefault) {
  const char* rname = ti(type).named(F::XML_Name, name);
  const char* rns = ti(type).named(F::XML_Namespace, ns);
  F::XMLNodeType node = ti(type).nodeType(Literal);
  if (node != F::Node_Any && node != F::Node_Element) return setErrorMsg("Object '%s' deserialization failed", name);
  if (event() != 1) {
    if (ti(type).has(F::XML_Optional)) {
      value.setNull();
      return 0;
    }
    return setErrorMsg("XML '%s': Element event expected", rname);
  }
  const xmlChar* uri = qbxXmlStaxReaderGetNamespace(_reader);
  if (node == F::Node_Any) {
    if (!XMLHelper::HandleWildcard(type, uri, ns)) {
      if (ti(type).has(F::XML_Optional)) return 0;
      MyString* n = lookup(uri);
      return setErrorMsg("Object '%s': wrong XML namespace '%s'", name, n ? n->chars : "null");
    }
  } else {
    int r = nilTest(type, value, nillableDefault, rname, "object '%s': nil not allowed");
    if (r != 0) return r;
    const xmlChar* local = qbxXmlStaxReaderGetLocalName(_reader);
    if (!XMLHelper::CheckNodeNameAndNamespace(uri, local, rns, rname)) {
      if (ti(type).has(F::XML_Optional)) return 0;
      MyString* l = lookup(local);
      return setErrorMsg("Object '%s': unexpected XML node", name, l ? l->chars : C(local));
    }
  }
  int created = RunnerInterface::CallUsrFunction("xml.DomDocument.Create", 0);
  if (created != 1) {
    if (created > 0) mystack_decrN(created);
    return setErrorMsg("Object '%s': cannot call xml.DomDocument.Create", name);
  }
  MyObject* object = nullptr;
  myobj_assign(reinterpret_cast<void**>(&object), FieldInterface::pop().getObject("xml.DomDocument"));
  xmlDocPtr doc = object ? reinterpret_cast<DomDocumentObject*>(object)->document : nullptr;
  int result = 1;
  if (!doc) {
    result = setErrorMsg("Object '%s': xml.DomDocument not created", name);
  } else {
    bool empty = isEmpty();
    _moves++;
    if (!qbxXmlStaxReaderHelperConvertToDOM(_reader, doc))
      result = setErrorMsg("Object '%s': conversion error", name);
    else if (event() != (empty ? 1 : 15))
      result = setErrorMsg("'%s': expected '%s' event", name, empty ? "START_ELEMENT" : "END_ELEMENT");
    else if (!value.assignObject(object))
      result = setErrorMsg("Object '%s': cannot be assigned", name);
  }
  myobj_release(object);
  if (result == 1) nextTag();
  return result;
}

}  // namespace webservice
