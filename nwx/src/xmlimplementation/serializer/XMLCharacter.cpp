// Character value mappers: CHAR, VARCHAR, STRING and TEXT, and the STRING
// attachments.
//
// An attachment STRING names a file. Written, the file's name goes into the
// attachment table under a fresh content id; read, the value receives the
// name of a new temporary file (created exclusively by the transport's
// temporary names) into which the attachment's content will be stored, or
// that already holds the content when it came inline as Base64. A value is
// changed only when the whole operation succeeded.
#include "XMLCharacter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "Encoding.h"
#include "http/HTTPHelper.h"
#include "URLCoder.h"
#include "XMLImplementation.h"
#include "impl/Qbx_Security.h"

namespace webservice {

namespace {

template <class Support>
const int* supportOf(const Support& array, int& count) {
  count = static_cast<int>(std::size(array));
  return array;
}

// True when the XSD type is in the whole support array, or is 1.
template <size_t N>
bool servesAny(const int (&support)[N], int xsdType) {
  return XMLSimpleType::Serves(support, static_cast<int>(N), xsdType);
}

XMLSimpleType::XSDAttribute stringType() { return static_cast<XMLSimpleType::XSDAttribute>(xsd::string); }

// CHAR without its trailing blanks, VARCHAR and STRING as they are.
bool writeString(const FieldInterface& value, LocaleString* out) {
  return XMLSimpleType::WriteText(out, value.getString());
}

bool readString(const LocaleString* in, FieldInterface& value) {
  return in && in->getText() && value.assignString(in->getText());
}

// An empty text read into a STRING is the empty string, not NULL, when the
// profile asks for it.
bool readStringValue(const LocaleString* in, FieldInterface& value) {
  if (!in || !in->getText()) return false;
  if (!in->getText()[0] && XMLImplementation::GetInstance()->supportEmptyStrings) {
    value.setEmpty();
    return true;
  }
  return value.assignString(in->getText());
}

bool optimized(const FieldTypeInterface& type) {
  return type.getFieldType() && type.hasNamedAttribute(FieldTypeInterface::XML_OptimizedContent);
}

// A new temporary file name, or null.
const char* temporaryName() {
  const char* name = transport::HTTPHelper::GetTemporaryUUIDFilename();
  return name && name[0] ? name : nullptr;
}

// Writes all bytes to the file; false on any failure.
bool writeFile(const char* name, const unsigned char* bytes, size_t n) {
  std::FILE* f = std::fopen(name, "w");
  if (!f) return false;
  size_t done = 0;
  while (done < n) {
    size_t w = std::fwrite(bytes + done, 1, n - done, f);
    if (w == 0) break;
    done += w;
  }
  bool ok = done == n;
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// CHAR

XMLChar::~XMLChar() = default;
const int* XMLChar::getSupportedXSDType(int& count) const { return supportOf(XMLSimpleTypeSupport::XMLChar, count); }
XMLSimpleType::XSDAttribute XMLChar::getXSDType(const FieldTypeInterface&) const { return stringType(); }

FieldInterface XMLChar::createVariable(XSDAttribute xsdType) const {
  if (!Serves(support, 1, xsdType)) return FieldInterface::Null;
  return FieldInterface::createField(FieldTypeInterface::TYPE_CHAR, 0);
}

bool XMLChar::convertToXML(XSDAttribute xsdType, const FieldInterface& value, LocaleString* out) const {
  return Serves(support, 1, xsdType) && CharToXMLString(value, out);
}

bool XMLChar::convertFromXML(XSDAttribute xsdType, const LocaleString* in, FieldInterface& value) const {
  return Serves(support, 1, xsdType) && XMLStringToChar(in, value);
}

bool XMLChar::checkFieldFacet(const FieldTypeInterface&, const FieldInterface&) const { return true; }
bool XMLChar::CharToXMLString(const FieldInterface& value, LocaleString* out) { return writeString(value, out); }
bool XMLChar::XMLStringToChar(const LocaleString* in, FieldInterface& value) { return readString(in, value); }

// ---------------------------------------------------------------------------
// VARCHAR

XMLVarChar::~XMLVarChar() = default;
const int* XMLVarChar::getSupportedXSDType(int& count) const {
  return supportOf(XMLSimpleTypeSupport::XMLVarChar, count);
}
XMLSimpleType::XSDAttribute XMLVarChar::getXSDType(const FieldTypeInterface&) const { return stringType(); }
FieldInterface XMLVarChar::createVariable(XSDAttribute) const { return FieldInterface::Null; }

bool XMLVarChar::convertToXML(XSDAttribute xsdType, const FieldInterface& value, LocaleString* out) const {
  return servesAny(XMLSimpleTypeSupport::XMLVarChar, xsdType) && writeString(value, out);
}

bool XMLVarChar::convertFromXML(XSDAttribute xsdType, const LocaleString* in, FieldInterface& value) const {
  return servesAny(XMLSimpleTypeSupport::XMLVarChar, xsdType) && readString(in, value);
}

bool XMLVarChar::checkFieldFacet(const FieldTypeInterface&, const FieldInterface&) const { return true; }

#define QBX_XML_VARCHAR_DEFINE(F)                                                                                \
  bool XMLVarChar::VarCharToXML##F(const FieldInterface& value, LocaleString* out) { return writeString(value, out); } \
  bool XMLVarChar::XML##F##ToVarChar(const LocaleString* in, FieldInterface& value) { return readString(in, value); }
QBX_XML_STRING_FORMS(QBX_XML_VARCHAR_DEFINE)
#undef QBX_XML_VARCHAR_DEFINE

// ---------------------------------------------------------------------------
// STRING

XMLString::~XMLString() = default;
const int* XMLString::getSupportedXSDType(int& count) const {
  return supportOf(XMLSimpleTypeSupport::XMLString, count);
}
XMLSimpleType::XSDAttribute XMLString::getXSDType(const FieldTypeInterface&) const { return stringType(); }

FieldInterface XMLString::createVariable(XSDAttribute xsdType) const {
  if (!servesAny(XMLSimpleTypeSupport::XMLString, xsdType))
    return FieldInterface::Null;
  return FieldInterface::createField(FieldTypeInterface::TYPE_STRING, 0);
}

bool XMLString::convertToXML(XSDAttribute xsdType, const FieldInterface& value, LocaleString* out) const {
  return servesAny(XMLSimpleTypeSupport::XMLString, xsdType) && writeString(value, out);
}

bool XMLString::convertFromXML(XSDAttribute xsdType, const LocaleString* in, FieldInterface& value) const {
  return servesAny(XMLSimpleTypeSupport::XMLString, xsdType) && readStringValue(in, value);
}

bool XMLString::checkFieldFacet(const FieldTypeInterface&, const FieldInterface&) const { return true; }

#define QBX_XML_STRING_DEFINE(F)                                                                                 \
  bool XMLString::StringToXML##F(const FieldInterface& value, LocaleString* out) { return writeString(value, out); } \
  bool XMLString::XML##F##ToString(const LocaleString* in, FieldInterface& value) { return readStringValue(in, value); }
QBX_XML_STRING_FORMS(QBX_XML_STRING_DEFINE)
#undef QBX_XML_STRING_DEFINE

// The content id is "cid:" and an upper-case UUID; the table's key is the
// UUID between angle brackets, its value the file name the STRING holds.
// The XOP size threshold does not apply to STRING values.
bool XMLString::convertToXOP(const FieldTypeInterface& type, const FieldInterface& value, LocaleString* out,
                             XOPInterface* xop) const {
  if (!xop || !out || !optimized(type)) return false;
  char contentId[64];
  if (Qbx_GenerateUUID(contentId, "cid:") != 1) return false;
  if (!WriteText(out, contentId)) return false;
  std::string key = std::string("<") + (contentId + 4) + ">";
  return xop->add2XOPTable(XOPInterface::Serializing, key.c_str(), value, true);
}

// The reference comes without its "cid:". The value receives a new
// temporary file name; when the table refuses the row, it gets its previous
// text back.
bool XMLString::convertFromXOP(const FieldTypeInterface& type, const LocaleString* contentId, FieldInterface& value,
                               XOPInterface* xop) const {
  if (!xop || !optimized(type) || !contentId || !contentId->getText()) return false;
  char* key = VXM_URLDecodeAll(contentId->getText(), "<", ">");
  if (!key) return false;
  bool wasNull = value.isNull();
  std::string previous = wasNull ? std::string() : value.getString();
  const char* name = temporaryName();
  bool ok = name && value.assignString(name);
  if (ok && !xop->add2XOPTable(XOPInterface::Deserializing, key, value, true)) {
    ok = false;
    if (wasNull)
      value.setNull();
    else
      value.assignString(previous.c_str());
  }
  std::free(key);
  return ok;
}

// Attachment content that came inline as Base64: decoded first, so that a
// text that is no Base64 leaves no file behind and the value unchanged; a
// file that cannot be written completely is removed.
bool XMLString::convertBinaryFromXOP(const FieldTypeInterface& type, const char* text, FieldInterface& value,
                                     XOPInterface* xop) const {
  if (!xop || !optimized(type) || !text) return false;
  size_t len = std::strlen(text);
  if (len > 0x7fffffffu) return false;
  int n = static_cast<int>(len);
  int size = Base64DecodedSize(n);
  if (size < 0) return false;
  unsigned char* bytes = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size) + 1));
  if (!bytes) return false;
  int decoded = Base64Decode(bytes, text, n);
  bool ok = false;
  if (decoded >= 0) {
    const char* name = temporaryName();
    std::string file = name ? name : "";
    if (name && writeFile(file.c_str(), bytes, static_cast<size_t>(decoded))) {
      ok = value.assignString(file.c_str());
      if (!ok) std::remove(file.c_str());
    } else if (name) {
      std::remove(file.c_str());
    }
  }
  std::free(bytes);
  return ok;
}

// ---------------------------------------------------------------------------
// TEXT

XMLText::~XMLText() = default;
const int* XMLText::getSupportedXSDType(int& count) const { return supportOf(XMLSimpleTypeSupport::XMLText, count); }
XMLSimpleType::XSDAttribute XMLText::getXSDType(const FieldTypeInterface&) const { return stringType(); }
FieldInterface XMLText::createVariable(XSDAttribute) const { return FieldInterface::Null; }

bool XMLText::convertToXML(XSDAttribute xsdType, const FieldInterface& value, LocaleString* out) const {
  return Serves(support, 1, xsdType) && TextToXMLString(value, out);
}

bool XMLText::convertFromXML(XSDAttribute xsdType, const LocaleString* in, FieldInterface& value) const {
  return Serves(support, 1, xsdType) && XMLStringToText(in, value);
}

bool XMLText::checkFieldFacet(const FieldTypeInterface&, const FieldInterface&) const { return true; }

bool XMLText::TextToXMLString(const FieldInterface& value, LocaleString* out) {
  int size = value.getMemorySize();
  if (size < 1 || size > 0x7ffffff0) return false;
  char* text = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 2));
  if (!text) return false;
  bool ok = value.toString(text, size + 1);
  if (ok) {
    text[size] = '\0';
    ok = WriteText(out, text);
  }
  std::free(text);
  return ok;
}

bool XMLText::XMLStringToText(const LocaleString* in, FieldInterface& value) {
  return in && in->getText() && value.autoLocate() && value.assignString(in->getText());
}

}  // namespace webservice
