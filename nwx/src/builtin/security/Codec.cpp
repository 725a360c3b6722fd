// security.Base64 and security.HexBinary: conversions between BYTE values,
// STRING values, Base64 text, hexadecimal text and files, and a byte-wise XOR.
//
// Design. The two classes are mirror images with different text forms and a
// few differently worded failures; each method decodes its whole input
// before it touches an output (a BYTE, a file), so bad text never leaves a
// half-written or emptied target behind.
#include "SecurityMethod.h"

#include <cstring>

#include "myBlob.h"

using namespace secmethod;
using xmlmethod::isNull;
using xmlmethod::popString;

namespace {

// Shared by both classes. kEmpty serves methods that need one argument, including the two charset
// methods, because there only the text is required and a missing charset is accepted. kEmptyPair
// serves methods that cannot work without both.
const char* const kEmpty = "Parameter cannot be empty or NULL";
const char* const kEmptyPair = "Parameters cannot be empty or NULL";
const char* const kNotSameLength = "Parameters do not have same length";
const char* const kBadBase64 = "Invalid base64 string";

// An absent charset turns into an empty name, which toLocale and fromLocale take as the locale's
// own set and answer with a plain copy. A missing charset is therefore not a failure.
const char* charsetOf(const MyString* s) { return isNull(s) ? "" : s->chars; }

// Decodes a hexadecimal argument, reporting the class's texts for an odd
// length and a bad digit; false after a failure was raised.
bool hexArgument(const MyString* s, Bytes& out, const char* oddText, const char* digitText) {
  // fromHex tests the length before the digits, so "xyz" is reported with oddText although its
  // digits are bad too. The failure is raised here but nothing is pushed: the caller still has to
  // push NULL or end the call without a result.
  switch (fromHex(s->chars, s->len, out)) {
    case HexError::OddLength: xmlmethod::raise(kFailed, oddText); return false;
    case HexError::BadDigit: xmlmethod::raise(kFailed, digitText); return false;
    case HexError::None: break;
  }
  return true;
}

// The "hex binary" texts of ToString, ToStringWithCharset, ToBase64, FromHexBinary.
bool hexText(const MyString* s, Bytes& out) {
  // On false the error is already raised, so callers with a result follow with nullResult and not
  // with fail, which would raise again.
  return hexArgument(s, out, "Invalid hex binary string length", "Invalid hex binary string");
}

// The hexadecimal form is upper case here, unlike encodeOwn, which leaves toHex at its lower-case
// default: the bytes 0A FF give "0AFF" from this method and "0aff" from fromString.
int fromByte(int argc, bool hex) {
  QBX_XML_ARGC(argc == 1);
  MyLocator* data = nullptr;
  qbx_popMyByteP(&data);
  const unsigned char* bytes = nullptr;
  int size = 0;
  if (const char* refused = byteBuffer(data, &bytes, &size)) return fail(argc, true, kBadArgument, refused);
  return pushText(argc, hex ? toHex(bytes, static_cast<size_t>(size), true) : toBase64(bytes, static_cast<size_t>(size)));
}

// ToByte: the decoded bytes replace a BYTE held in memory. A BYTE held in a
// file is refused: the bytes would have nowhere to go.
int toByte(int argc, bool hex) {
  QBX_XML_ARGC(argc == 2);
  MyLocator* data = nullptr;
  qbx_popMyByteP(&data);
  // Arguments come off the stack last first, so the BYTE is the second argument and the text the
  // first.
  MyString* text = popString();
  if (isNull(text)) return fail(argc, false, kBadArgument, kEmptyPair);
  // A BYTE that is located but holds NULL is accepted, because it is a target and not a source.
  // byteBuffer would refuse it, which is why it is not used here.
  if (!data || !myloc_isLocated(data)) return fail(argc, false, kBadArgument, "Parameter cannot be empty");
  if (data->loc.location != MYLOC_MEMORY) return fail(argc, false, kBadArgument, "Byte should be located in memory");
  Bytes bytes;
  if (hex) {
    // hexArgument has raised the failure, so the frame is closed with plain done. doneNoResult
    // would set STATUS to 0 after an error.
    if (!hexArgument(text, bytes, "Invalid HexBinary string length", "Invalid HexBinary string"))
      return xmlmethod::done(argc, 0);
  } else if (!fromBase64(text->chars, text->len, bytes)) {
    return fail(argc, false, kFailed, "Invalid Base64 string");
  }
  // Reached after the target checks and the decoding have passed, so a refused call leaves the
  // BYTE as it was.
  myloc_putData(data, 0, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
  return doneNoResult(argc);
}

// Decodes the class's own text form for ToString/ToStringWithCharset/
// FromBase64/ToBase64; false after a failure was raised.
bool decodeOwn(const MyString* text, bool hex, Bytes& out) {
  // hexText raises its own failure, while fromBase64 merely answers false. The raise below evens
  // this out, so callers treat both forms alike.
  if (hex) return hexText(text, out);
  if (fromBase64(text->chars, text->len, out)) return true;
  xmlmethod::raise(kFailed, kBadBase64);
  return false;
}

std::string encodeOwn(const unsigned char* data, size_t n, bool hex) {
  return hex ? toHex(data, n) : toBase64(data, n);
}

// The decoded bytes become a STRING that stops at the first zero byte: hexadecimal "610062"
// decodes to 61 00 62 and yields "a".
int toString(int argc, bool hex) {
  QBX_XML_ARGC(argc == 1);
  MyString* text = popString();
  if (isNull(text)) return fail(argc, true, kBadArgument, kEmpty);
  Bytes bytes;
  if (!decodeOwn(text, hex, bytes)) return nullResult(argc);
  return pushBytesAsText(argc, bytes);
}

// Unlike toString, this hands the converted text on at its full length, zero bytes included, even
// when the charset is missing and the bytes are merely copied.
int toStringWithCharset(int argc, bool hex) {
  QBX_XML_ARGC(argc == 2);
  MyString* charset = popString();
  MyString* text = popString();
  if (isNull(text)) return fail(argc, true, kBadArgument, kEmpty);
  Bytes bytes;
  if (!decodeOwn(text, hex, bytes)) return nullResult(argc);
  std::string out;
  // The text itself decoded well at this point; what fails is the conversion, for example because
  // the charset is unknown.
  if (!toLocale(charsetOf(charset), bytes, out))
    return fail(argc, true, kFailed, "String conversion to the local charset failed");
  return pushText(argc, out);
}

// Encodes the STRING's bytes as they stand, in the locale's set: "AB" gives "QUI=" in Base64 and
// "4142" in hexadecimal.
int fromString(int argc, bool hex) {
  QBX_XML_ARGC(argc == 1);
  MyString* text = popString();
  if (isNull(text)) return fail(argc, true, kBadArgument, kEmpty);
  return pushText(argc, encodeOwn(reinterpret_cast<const unsigned char*>(text->chars), static_cast<size_t>(text->len), hex));
}

int fromStringWithCharset(int argc, bool hex) {
  QBX_XML_ARGC(argc == 2);
  MyString* charset = popString();
  MyString* text = popString();
  if (isNull(text)) return fail(argc, true, kBadArgument, kEmpty);
  std::string out;
  if (!fromLocale(charsetOf(charset), text->chars, static_cast<size_t>(text->len), out))
    return fail(argc, true, kFailed, "String conversion from the local charset failed");
  // Pointer and size of the converted text are used, not a terminator, so the zero bytes of a
  // UTF-16 result are encoded as well.
  return pushText(argc, encodeOwn(reinterpret_cast<const unsigned char*>(out.data()), out.size(), hex));
}

// FromHexBinary of Base64 and FromBase64 of HexBinary: the other form in, own form out.
int fromOther(int argc, bool hex) {
  QBX_XML_ARGC(argc == 1);
  MyString* text = popString();
  if (isNull(text)) return fail(argc, true, kBadArgument, kEmpty);
  Bytes bytes;
  // The inverted flag picks the decoder of the other class, and the plain flag below picks the
  // encoder. With hex false, "4142" is read as hexadecimal and comes out as "QUI=".
  if (!decodeOwn(text, !hex, bytes)) return nullResult(argc);
  return pushText(argc, encodeOwn(bytes.data(), bytes.size(), hex));
}

int xorBase64(int argc) {
  QBX_XML_ARGC(argc == 2);
  MyString* b = popString();
  MyString* a = popString();
  if (isNull(a) || isNull(b)) return fail(argc, true, kBadArgument, kEmptyPair);
  // A cheap comparison of the group counts before decoding. It cannot settle the matter: "QQ=="
  // and "QUI=" both have one group but decode to one and two bytes.
  if (a->len / 4 != b->len / 4) return fail(argc, true, kFailed, kNotSameLength);
  Bytes x, y;
  if (!fromBase64(a->chars, a->len, x) || !fromBase64(b->chars, b->len, y)) return fail(argc, true, kFailed, kBadBase64);
  // The loop below indexes y by the size of x, so the decoded sizes must match exactly or it would
  // read past the end of y.
  if (x.size() != y.size()) return fail(argc, true, kFailed, kNotSameLength);
  for (size_t i = 0; i < x.size(); i++) x[i] ^= y[i];
  return pushText(argc, toBase64(x.data(), x.size()));
}

int xorHex(int argc) {
  QBX_XML_ARGC(argc == 2);
  MyString* b = popString();
  MyString* a = popString();
  if (isNull(a) || isNull(b)) return fail(argc, true, kBadArgument, kEmptyPair);
  // Tested before the comparison of lengths, so "abc" with "ab" is reported as an invalid length
  // and not as a difference in length.
  if (a->len % 2 || b->len % 2) return fail(argc, true, kFailed, "Invalid hexBinary string length");
  // fromHex yields exactly one byte for two digits, so equal text lengths mean equal byte counts
  // and the loop needs no second size check.
  if (a->len != b->len) return fail(argc, true, kFailed, kNotSameLength);
  Bytes x, y;
  // Odd lengths were refused above, so a result other than None means a bad digit here.
  if (fromHex(a->chars, a->len, x) != HexError::None || fromHex(b->chars, b->len, y) != HexError::None)
    return fail(argc, true, kFailed, "Invalid hexBinary string");
  // The result replaces x in place: "0f" with "ff" gives "f0".
  for (size_t i = 0; i < x.size(); i++) x[i] ^= y[i];
  return pushText(argc, toHex(x.data(), x.size()));
}

// The name goes on unchecked because loadBinary itself refuses a missing one.
int load(int argc, bool hex) {
  QBX_XML_ARGC(argc == 1);
  return loadBinary(argc, popString(), hex);
}

int save(int argc, bool hex) {
  QBX_XML_ARGC(argc == 2);
  MyString* text = popString();
  MyString* name = popString();
  // saveBinary passes the name straight to fopen without a check, so a missing name has to be
  // caught here.
  if (isNull(name) || isNull(text)) return fail(argc, false, kBadArgument, kEmptyPair);
  Bytes bytes;
  if (hex) {
    if (!hexArgument(text, bytes, "Invalid hexBinary string length", "Could not decode hexBinarydata"))
      return xmlmethod::done(argc, 0);
    return saveBinary(argc, name, bytes, "Access denied");
  }
  // Decoding must stay ahead of saveBinary, whose open empties an existing file.
  if (!fromBase64(text->chars, text->len, bytes)) return fail(argc, false, kFailed, "could not decode base64 data");
  return saveBinary(argc, name, bytes, "Could not open the file, access denied");
}

}  // namespace

extern "C" {

// The entry points of Base64 pass false for the hex flag and those of HexBinary pass true; the
// flag is what separates the two classes in the shared functions above. Xor has a function for
// each form because the length checks differ.
QBX_API int Base64_C_FromByte(int argc) { return fromByte(argc, false); }
QBX_API int Base64_C_ToByte(int argc) { return toByte(argc, false); }
QBX_API int Base64_C_ToString(int argc) { return toString(argc, false); }
QBX_API int Base64_C_ToStringWithCharset(int argc) { return toStringWithCharset(argc, false); }
QBX_API int Base64_C_FromString(int argc) { return fromString(argc, false); }
QBX_API int Base64_C_FromStringWithCharset(int argc) { return fromStringWithCharset(argc, false); }
QBX_API int Base64_C_FromHexBinary(int argc) { return fromOther(argc, false); }
QBX_API int Base64_C_Xor(int argc) { return xorBase64(argc); }
QBX_API int Base64_C_LoadBinary(int argc) { return load(argc, false); }
QBX_API int Base64_C_SaveBinary(int argc) { return save(argc, false); }

// Does the same conversion with the same failure texts as HexBinary_C_FromBase64, which runs
// through fromOther. A change to one should be carried over to the other.
QBX_API int Base64_C_ToHexBinary(int argc) {
  QBX_XML_ARGC(argc == 1);
  MyString* text = popString();
  if (isNull(text)) return fail(argc, true, kBadArgument, kEmpty);
  Bytes bytes;
  if (!fromBase64(text->chars, text->len, bytes)) return fail(argc, true, kFailed, kBadBase64);
  return pushText(argc, toHex(bytes.data(), bytes.size()));
}

QBX_API int HexBinary_C_FromByte(int argc) { return fromByte(argc, true); }
QBX_API int HexBinary_C_ToByte(int argc) { return toByte(argc, true); }
QBX_API int HexBinary_C_ToString(int argc) { return toString(argc, true); }
QBX_API int HexBinary_C_ToStringWithCharset(int argc) { return toStringWithCharset(argc, true); }
QBX_API int HexBinary_C_FromString(int argc) { return fromString(argc, true); }
QBX_API int HexBinary_C_FromStringWithCharset(int argc) { return fromStringWithCharset(argc, true); }
QBX_API int HexBinary_C_FromBase64(int argc) { return fromOther(argc, true); }
QBX_API int HexBinary_C_Xor(int argc) { return xorHex(argc); }
QBX_API int HexBinary_C_LoadBinary(int argc) { return load(argc, true); }
QBX_API int HexBinary_C_SaveBinary(int argc) { return save(argc, true); }

// Counterpart of Base64_C_FromHexBinary. hexText has already raised the odd-length or bad-digit
// error, so just the NULL result is left to push.
QBX_API int HexBinary_C_ToBase64(int argc) {
  QBX_XML_ARGC(argc == 1);
  MyString* text = popString();
  if (isNull(text)) return fail(argc, true, kBadArgument, kEmpty);
  Bytes bytes;
  if (!hexText(text, bytes)) return nullResult(argc);
  return pushText(argc, toBase64(bytes.data(), bytes.size()));
}

}  // extern "C"
