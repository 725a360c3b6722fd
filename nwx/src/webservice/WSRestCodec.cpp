// REST parameter text codec: scalars through the value handles' fixed text
// forms, booleans as "true"/"false", records and dynamic arrays flattened
// into comma-separated pieces whose own commas are percent-escaped.
#include "webservice/WSRestCodec.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "URLCoder.h"
#include "webservice/WSRestPathResolver.h"

namespace webservice {

using FTI = FieldTypeInterface;

namespace {

// A member or element view, destroyed with the scope.
struct View {
  FieldInterface f;
  ~View() { f.destroy(); }
};

bool appendText(VxmBuffer<char>& b, const char* text, size_t n) {
  return b.append(text, static_cast<uint32_t>(n));
}

// Keeps the buffer zero-terminated without counting the terminator.
bool terminate(VxmBuffer<char>& b) {
  if (!b.append("", 1)) return false;
  b.length--;
  return true;
}

// The percent-decoded text (new, caller frees), or null when an escape does
// not decode or a NUL byte comes out: a NUL would silently cut the value.
char* percentDecoded(const char* text) {
  size_t n = std::strlen(text);
  char* r = static_cast<char*>(std::malloc(n + 1));
  if (!r) return nullptr;
  const char* cursor = text;
  int status = 0;
  int w = VXM_URLDecode(r, static_cast<int>(n), &cursor, &status);
  if (status != 1 || std::memchr(r, '\0', static_cast<size_t>(w))) {
    std::free(r);
    return nullptr;
  }
  r[w] = '\0';
  return r;
}

bool isScalarText(FTI::TypeInterface t) {
  switch (t) {
    case FTI::TYPE_SMALLINT: case FTI::TYPE_INTEGER: case FTI::TYPE_SMALLFLOAT: case FTI::TYPE_FLOAT:
    case FTI::TYPE_DECIMAL: case FTI::TYPE_DATE: case FTI::TYPE_DATETIME: case FTI::TYPE_CHAR:
    case FTI::TYPE_VARCHAR: case FTI::TYPE_STRING: case FTI::TYPE_TINYINT: case FTI::TYPE_BIGINT:
      return true;
    default:
      return false;
  }
}

// Cuts a copy of text at every ",", keeping empty pieces.
std::string nextPiece(const char*& cursor, bool& more) {
  const char* comma = std::strchr(cursor, ',');
  std::string piece = comma ? std::string(cursor, comma) : std::string(cursor);
  more = comma != nullptr;
  cursor = comma ? comma + 1 : cursor + piece.size();
  return piece;
}

}  // namespace

// ---- Reading

bool WSRestFieldCodec::DeserializeRestField(FieldInterface& v, const FTI& type, const char* text, bool urlDecode) {
  FTI::TypeInterface t = type.getType();
  if (isScalarText(t)) {
    if (!text || !urlDecode) return v.assignString(text);
    char* decoded = percentDecoded(text);
    bool ok = decoded && v.assignString(decoded);
    std::free(decoded);
    return ok;
  }
  switch (t) {
    case FTI::TYPE_BOOLEAN:
      if (text && strcasecmp(text, "true") == 0) return v.assignString("1");
      if (text && strcasecmp(text, "false") == 0) return v.assignString("0");
      return v.assignString(text);
    case FTI::TYPE_RECORD: return DeserializeRestFieldRecord(v, type, text);
    case FTI::TYPE_DYNAMIC_ARRAY: return DeserializeRestFieldDArray(v, type, text);
    default: return false;
  }
}

bool WSRestFieldCodec::DeserializeRestFieldRecord(FieldInterface& v, const FTI& type, const char* text) {
  v.setNull();
  if (!text) return false;
  MemberInterface members = type.getMemberInterface();
  int count = type.getDimension();
  const char* cursor = text;
  for (bool more = true; more;) {
    std::string name = nextPiece(cursor, more);
    // A name with no value after it: the text is cut short.
    if (!more) return false;
    std::string value = nextPiece(cursor, more);
    int i = 0;
    while (i < count && std::strcmp(members.getName(i), name.c_str()) != 0) i++;
    if (i == count) return false;
    View m{v.createRecordMember(i)};
    if (m.f == FieldInterface::Null) return false;
    FTI memberType = members.getTypeInterface(i);
    if (!DeserializeRestField(m.f, memberType, value.c_str(), true)) return false;
  }
  return true;
}

bool WSRestFieldCodec::DeserializeRestFieldDArray(FieldInterface& v, const FTI& type, const char* text) {
  v.setDynamicArrayNbElements(1, 0);
  if (!text) return false;
  FTI element = type.getArrayInterface().getTypeInterfaceWithDim();
  const char* cursor = text;
  int k = 0;
  for (bool more = true; more; k++) {
    std::string piece = nextPiece(cursor, more);
    v.setDynamicArrayNbElements(1, k + 1);
    View e{v.createArrayElement(k)};
    if (e.f == FieldInterface::Null) return false;
    if (!DeserializeRestField(e.f, element, piece.c_str(), true)) return false;
  }
  return true;
}

bool WSRestFieldCodec::DeserializeRestTemplateField(FieldInterface& v, const FTI& type, const char* text) {
  if (!WSRestPathResolver::IsSafeValue(text)) return false;
  return DeserializeRestField(v, type, text, true);
}

// ---- Writing

bool WSRestFieldCodec::SerializeRestField(FieldInterface& v, const FTI& type, VxmBuffer<char>& b, bool escapeCommas) {
  bool ok = false;
  switch (type.getType()) {
    case FTI::TYPE_SMALLINT: case FTI::TYPE_INTEGER: case FTI::TYPE_SMALLFLOAT: case FTI::TYPE_FLOAT:
    case FTI::TYPE_DECIMAL: case FTI::TYPE_DATE: case FTI::TYPE_DATETIME: case FTI::TYPE_TINYINT:
    case FTI::TYPE_BIGINT: {
      char text[64];
      ok = v.toString(text, sizeof text) && appendText(b, text, std::strlen(text));
      break;
    }
    case FTI::TYPE_CHAR: case FTI::TYPE_VARCHAR: case FTI::TYPE_STRING: {
      // The runtime keeps an empty text as NULL: inside a record or an array
      // it is the empty piece (which reads back as NULL); alone it cannot be
      // written.
      if (v.isNull()) return escapeCommas && terminate(b);
      const char* text = v.getString();
      if (!text) return false;
      if (!escapeCommas) {
        ok = appendText(b, text, std::strlen(text));
        break;
      }
      // Pieces are percent-decoded when read: "%" is escaped with the comma,
      // so that a text holding "%2C" comes back as it was, not as a comma.
      ok = true;
      for (const char* p = text; ok && *p;) {
        size_t n = std::strcspn(p, ",%");
        ok = appendText(b, p, n) && (!p[n] || appendText(b, p[n] == ',' ? "%2C" : "%25", 3));
        p += n + (p[n] ? 1 : 0);
      }
      break;
    }
    case FTI::TYPE_BOOLEAN: {
      char text[8];
      if (v.isNull() || !v.toString(text, sizeof text)) return false;
      if (std::strcmp(text, "1") == 0)
        ok = appendText(b, "true", 4);
      else if (std::strcmp(text, "0") == 0)
        ok = appendText(b, "false", 5);
      else
        return false;
      break;
    }
    case FTI::TYPE_RECORD: return SerializeRestFieldRecord(v, type, b);
    case FTI::TYPE_DYNAMIC_ARRAY: return SerializeRestFieldArray(v, type, b);
    default: return false;
  }
  return ok && terminate(b);
}

bool WSRestFieldCodec::SerializeRestFieldRecord(FieldInterface& v, const FTI& type, VxmBuffer<char>& b) {
  MemberInterface members = type.getMemberInterface();
  int count = type.getDimension();
  for (int i = 0; i < count; i++) {
    const char* name = members.getName(i);
    if ((i > 0 && !appendText(b, ",", 1)) || !appendText(b, name, std::strlen(name)) || !appendText(b, ",", 1))
      return false;
    View m{v.createRecordMember(i)};
    FTI memberType = members.getTypeInterface(i);
    if (m.f == FieldInterface::Null || !SerializeRestField(m.f, memberType, b, true)) return false;
  }
  return terminate(b);
}

bool WSRestFieldCodec::SerializeRestFieldArray(FieldInterface& v, const FTI& type, VxmBuffer<char>& b) {
  FTI element = type.getArrayInterface().getTypeInterfaceWithDim();
  int n = v.getDynamicArrayNbElements(1);
  for (int i = 0; i < n; i++) {
    if (i > 0 && !appendText(b, ",", 1)) return false;
    View e{v.createArrayElement(i)};
    if (e.f == FieldInterface::Null || !SerializeRestField(e.f, element, b, true)) return false;
  }
  return terminate(b);
}

}  // namespace webservice
