// BYTE value mapper: Base64 and hexadecimal forms and XOP attachments.
//
// The content goes straight between bytes and Base64: a BYTE held in memory
// is read in place and filled in place; one held in a file is read through
// its hexadecimal text and filled by handing the VM that text, which it
// decodes into the file. Hexadecimal text read from XML is always handed to
// the VM.
#include "XMLByte.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "Encoding.h"
#include "URLCoder.h"
#include "XMLImplementation.h"
#include "impl/Qbx_Security.h"
#include "myBlob.h"

namespace webservice {

namespace {

// The content of a BYTE: the n bytes in place when it is in memory, else a
// decoded heap copy in *owned (freed by the caller). Null on failure.
const unsigned char* contentBytes(const FieldInterface& value, int n, unsigned char** owned) {
  *owned = nullptr;
  char* inPlace = nullptr;
  if (value.getBlob(inPlace) == n && inPlace) return reinterpret_cast<const unsigned char*>(inPlace);
  if (n > (INT32_MAX - 1) / 2) return nullptr;
  char* hex = static_cast<char*>(std::malloc(static_cast<size_t>(2 * n) + 1));
  unsigned char* bytes = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(n)));
  bool ok = hex && bytes && value.toString(hex, 2 * n);
  if (ok) {
    hex[2 * n] = '\0';
    ok = HexBinaryDecodedSize(2 * n) == n && HexBinaryDecode(bytes, hex, 2 * n) == n;
  }
  std::free(hex);
  if (!ok) {
    std::free(bytes);
    return nullptr;
  }
  *owned = bytes;
  return bytes;
}

// Stores the bytes into a BYTE held in memory (located first); false, with
// the value untouched, when it is held in a file.
bool storeInMemory(FieldInterface& value, const unsigned char* bytes, int n) {
  if (!value.autoLocate()) return false;
  MyLocator** slot = value.getBlob();
  if (!slot || !*slot || myloc_getFileName(*slot)) return false;
  return myloc_putData(*slot, 0, reinterpret_cast<const char*>(bytes), n) == n;
}

// Writes len bytes of an encoder's output into the pooled output string.
template <class Encode>
bool encodeInto(LocaleString* out, int len, Encode encode) {
  if (!out || len < 0) return false;
  char* text = out->prepare(static_cast<unsigned>(len));
  if (!text) return false;
  int written = encode(text);
  if (written < 0 || written > len) return false;
  text[written] = '\0';
  return true;
}

bool writeBytes(const FieldInterface& value, LocaleString* out, bool base64) {
  int n = value.getMemorySize();
  if (n < 1) return false;
  unsigned char* owned = nullptr;
  const unsigned char* bytes = contentBytes(value, n, &owned);
  if (!bytes) return false;
  bool ok = base64 ? encodeInto(out, Base64EncodedSize(n), [&](char* t) { return Base64Encode(t, bytes, n); })
                   : encodeInto(out, HexBinaryEncodedSize(n), [&](char* t) { return HexBinaryEncode(t, bytes, n); });
  std::free(owned);
  return ok;
}

}  // namespace

XMLByte::~XMLByte() = default;

const int* XMLByte::getSupportedXSDType(int& count) const {
  count = static_cast<int>(std::size(XMLSimpleTypeSupport::XMLByte));
  return support;
}

XMLSimpleType::XSDAttribute XMLByte::getXSDType(const FieldTypeInterface&) const {
  return static_cast<XSDAttribute>(xsd::base64Binary);
}

FieldInterface XMLByte::createVariable(XSDAttribute) const { return FieldInterface::Null; }

bool XMLByte::convertToXML(XSDAttribute xsdType, const FieldInterface& value, LocaleString* out) const {
  switch (static_cast<int>(xsdType)) {
    case FieldTypeInterface::XSD_None:
    case xsd::base64Binary: return ByteToXMLBase64Binary(value, out);
    case xsd::hexBinary: return ByteToXMLHexBinary(value, out);
    default: return false;
  }
}

bool XMLByte::convertFromXML(XSDAttribute xsdType, const LocaleString* in, FieldInterface& value) const {
  if (!in || !in->getText()) return false;
  switch (static_cast<int>(xsdType)) {
    case FieldTypeInterface::XSD_None:
    case xsd::base64Binary: return XMLBase64BinaryToByte(in, value);
    case xsd::hexBinary: return XMLHexBinaryToByte(in, value);
    default: return false;
  }
}

bool XMLByte::ByteToXMLBase64Binary(const FieldInterface& value, LocaleString* out) {
  return writeBytes(value, out, true);
}

// Upper-case digits, whatever the VM's own text form.
bool XMLByte::ByteToXMLHexBinary(const FieldInterface& value, LocaleString* out) {
  return writeBytes(value, out, false);
}

bool XMLByte::XMLBase64BinaryToByte(const LocaleString* in, FieldInterface& value) {
  if (!in || !in->getText()) return false;
  size_t len = std::strlen(in->getText());
  if (len > INT32_MAX) return false;
  int n = static_cast<int>(len);
  int size = Base64DecodedSize(n);
  if (size < 0) return false;
  unsigned char* bytes = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(size) + 1));
  if (!bytes) return false;
  int decoded = Base64Decode(bytes, in->getText(), n);
  bool ok = false;
  if (decoded > 0 && storeInMemory(value, bytes, decoded)) {
    ok = true;
  } else if (decoded >= 0 && decoded <= (INT32_MAX - 1) / 2) {
    char* hex = static_cast<char*>(std::malloc(static_cast<size_t>(2 * decoded) + 1));
    if (hex) {
      int h = HexBinaryEncode(hex, bytes, decoded);
      hex[h < 0 ? 0 : h] = '\0';
      ok = h >= 0 && value.autoLocate() && value.assignString(hex);
      std::free(hex);
    }
  }
  std::free(bytes);
  return ok;
}

bool XMLByte::XMLHexBinaryToByte(const LocaleString* in, FieldInterface& value) {
  if (!in || !in->getText()) return false;
  return value.autoLocate() && value.assignString(in->getText());
}

bool XMLByte::convertToXOP(const FieldTypeInterface&, const FieldInterface& value, LocaleString* out,
                           XOPInterface* xop) const {
  if (!xop || !out) return false;
  if (value.getMemorySize() < xop->getXOPThreshold()) return false;
  char uuid[64];
  if (Qbx_GenerateUUID(uuid, "cid:") != 1) return false;
  std::string contentId = std::string(uuid) + "@" + kContentIdHost;
  char* text = out->prepare(static_cast<unsigned>(contentId.size()));
  if (!text) return false;
  std::memcpy(text, contentId.c_str(), contentId.size() + 1);
  std::string key = "<" + contentId.substr(4) + ">";
  return xop->add2XOPTable(XOPInterface::Serializing, key.c_str(), value, false);
}

bool XMLByte::convertFromXOP(const FieldTypeInterface&, const LocaleString* contentId, FieldInterface& value,
                             XOPInterface* xop) const {
  // The part's bytes are written through the value's locator once the
  // request is read: an unlocated BYTE is located in memory first, as for
  // an inline value.
  if (!xop || !contentId || !contentId->getText() || !value.autoLocate()) return false;
  char* key = VXM_URLDecodeAll(contentId->getText(), "<", ">");
  if (!key) return false;
  bool ok = xop->add2XOPTable(XOPInterface::Deserializing, key, value, false);
  std::free(key);
  return ok;
}

bool XMLByte::checkFieldFacet(const FieldTypeInterface&, const FieldInterface&) const { return true; }

}  // namespace webservice
