// Simple-type mapper interface: the defaults of the base class.
#include "XMLSimpleType.h"

#include <cstring>

namespace webservice {

// Gives mappers that override nothing a refusal for each attachment conversion, leaving the
// arguments untouched, and supplies static helpers for type lookup, text output and guarded
// assignment. The helpers share no state and report failure only through their result.
XMLSimpleType::~XMLSimpleType() = default;

bool XMLSimpleType::convertToXOP(const FieldTypeInterface&, const FieldInterface&, LocaleString*, XOPInterface*) const {
  return false;
}

bool XMLSimpleType::convertFromXOP(const FieldTypeInterface&, const LocaleString*, FieldInterface&,
                                   XOPInterface*) const {
  return false;
}

bool XMLSimpleType::convertBinaryFromXOP(const FieldTypeInterface&, const char*, FieldInterface&, XOPInterface*) const {
  return false;
}

bool XMLSimpleType::Serves(const int* support, int count, int xsdType) {
  if (xsdType == FieldTypeInterface::XSD_None) return true;
  for (int i = 0; i < count; i++)
    if (support[i] == xsdType) return true;
  return false;
}

bool XMLSimpleType::WriteText(LocaleString* out, const char* text, size_t len) {
  // The length cap keeps the cast to unsigned below lossless.
  if (!out || !text || len > 0x7fffffffu) return false;
  char* room = out->prepare(static_cast<unsigned>(len));
  if (!room) return false;
  std::memcpy(room, text, len);
  // The terminator lands one past the text, so prepare(len) must provide len + 1 writable bytes.
  room[len] = '\0';
  return true;
}

bool XMLSimpleType::AssignKeeping(FieldInterface& value, const FieldInterface& source) {
  FieldInterface copy = FieldInterface::CreateField(value.getTypeInterface());
  if (!copy.getField()) return false;
  // Short-circuiting matters: value is touched only once copy has accepted the source. The copy is
  // destroyed on either outcome.
  bool ok = copy.assign(source) && value.assign(copy);
  copy.destroy();
  return ok;
}

bool XMLSimpleType::WriteText(LocaleString* out, const char* text) {
  return text && WriteText(out, text, std::strlen(text));
}

}  // namespace webservice
