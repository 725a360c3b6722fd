// Shared skeleton of the security classes: result pushes, the Base64 and
// hexadecimal text forms, character-set conversions, BYTE access and the
// whole-file read and write of LoadBinary and SaveBinary.
#include "SecurityMethod.h"

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Converter.h"
#include "Encoding.h"
#include "myBlob.h"
#include "myCharset.h"

namespace secmethod {

using xmlmethod::done;

// 0 can also be a regular answer, such as a key that does not match, so a caller tells the two
// apart by the raised error and not by the value.
int failInt(int argc, int code, const char* detail) {
  xmlmethod::raise(code, detail);
  qbx_pushInt(0);
  return done(argc, 1);
}

int pushText(int argc, const std::string& text) {
  qbx_status = 0;
  qbx_pushMyStringP(mystr_createN(text.data(), static_cast<int>(text.size())));
  return done(argc, 1);
}

// The scan is bounded by the vector's size because decoded bytes carry no terminator: 41 00 42
// yields "A", and bytes without a zero are kept whole.
int pushBytesAsText(int argc, const Bytes& bytes) {
  size_t n = 0;
  while (n < bytes.size() && bytes[n]) n++;
  return pushText(argc, std::string(reinterpret_cast<const char*>(bytes.data()), n));
}

int pushInt(int argc, int value) {
  qbx_status = 0;
  qbx_pushInt(value);
  return done(argc, 1);
}

// For success alone: after a raised failure, call done(argc, 0) instead, since this resets STATUS.
int doneNoResult(int argc) {
  qbx_status = 0;
  return done(argc, 0);
}

// The computed size serves as room for the encoder; the count it returns then sets the final
// length.
std::string toBase64(const unsigned char* data, size_t n) {
  if (!n) return std::string();
  std::string out(static_cast<size_t>(Base64EncodedSize(static_cast<int>(n))), '\0');
  out.resize(static_cast<size_t>(Base64Encode(out.data(), data, static_cast<int>(n))));
  return out;
}

// Two digits for each byte make the size exact, so the string is not trimmed afterwards.
std::string toHex(const unsigned char* data, size_t n, bool upper) {
  std::string out(2 * n, '\0');
  if (upper)
    HexBinaryEncode(out.data(), data, static_cast<int>(n));
  else
    HexBinaryLowerEncode(out.data(), data, static_cast<int>(n));
  return out;
}

// The extra byte keeps the buffer non-empty even for an empty text. On false, out still has its
// working size and its content must not be used.
bool fromBase64(const char* text, int n, Bytes& out) {
  // (n / 4) * 3 + 1 bytes: white space only makes the value shorter.
  out.assign(static_cast<size_t>(Base64DecodedSize(n)) + 1, 0);
  int m = Base64Decode(out.data(), text, n);
  if (m < 0) return false;
  out.resize(static_cast<size_t>(m));
  return true;
}

HexError fromHex(const char* text, int n, Bytes& out) {
  if (n % 2) return HexError::OddLength;
  out.assign(static_cast<size_t>(n / 2), 0);
  // An empty text is valid and gives no bytes; the decoder is not called for it.
  if (n && HexBinaryDecode(out.data(), text, n) < 0) return HexError::BadDigit;
  return HexError::None;
}

bool convert(const char* from, const char* to, const char* data, size_t n, std::string& out) {
  Converter c = ConverterCreate(from, to);
  if (!c) return false;
  // Every converted byte is kept, zero bytes included: a UTF-16 or UTF-32
  // text is whole, not cut at its first zero byte.
  out.assign(4 * n + 16, '\0');
  const char* in = data;
  size_t inLeft = n;
  size_t used = 0;
  int r;
  for (;;) {
    // Worked out anew in each pass, because the resize below can move the string's storage. in and
    // inLeft carry over, so the conversion goes on where it stopped.
    char* at = out.data() + used;
    size_t outLeft = out.size() - used;
    r = ConverterTranslate(c, &in, &inLeft, &at, &outLeft);
    used = static_cast<size_t>(at - out.data());
    // Input left over with a positive result means more room is needed. For 10 input bytes the
    // area starts at 56 and doubles to 112.
    if (r > 0 && inLeft) {  // the output area is full
      out.resize(2 * out.size());
      continue;
    }
    break;
  }
  ConverterRelease(&c);
  // Tested after the release, so the converter is freed on failure too.
  if (r < 0) return false;
  out.resize(used);
  return true;
}

bool toLocale(const char* charset, const Bytes& in, std::string& out) {
  const char* data = reinterpret_cast<const char*>(in.data());
  // charset is dereferenced without a check, so callers must pass an empty name and not a null
  // pointer.
  if (!*charset) {
    out.assign(data, in.size());
    return true;
  }
  return convert(charset, mycodesetname(), data, in.size(), out);
}

bool fromLocale(const char* charset, const char* text, size_t n, std::string& out) {
  if (!*charset) {
    out.assign(text, n);
    return true;
  }
  // Mirror of toLocale: the locale's set is the source here and the charset the target.
  return convert(mycodesetname(), charset, text, n, out);
}

// bytes and size are set only when the answer is null; after a refusal the caller must not read
// them.
const char* byteBuffer(MyLocator* data, const unsigned char** bytes, int* size) {
  if (!data || !myloc_isLocated(data) || myloc_isNull(data)) return "Parameter cannot be empty or NULL";
  if (data->loc.location != MYLOC_MEMORY) return "Byte should be located in memory";
  char* buffer = nullptr;
  myloc_getBuffer(data, &buffer, size);
  *bytes = reinterpret_cast<const unsigned char*>(buffer);
  return nullptr;
}

int loadBinary(int argc, MyString* name, bool hex) {
  if (xmlmethod::isNull(name)) return fail(argc, true, kBadArgument, "Parameter cannot be empty or NULL");
  FILE* f = std::fopen(name->chars, "rb");
  if (!f) {
    // errno is read directly after the failed fopen, before another library call can change it.
    if (errno == ENOENT) return fail(argc, true, kBadArgument, "File does not exist");
    if (errno == EACCES) return fail(argc, true, kAccessDenied, "Access denied");
    return fail(argc, true, kBadArgument, "Could not open the specified file");
  }
  // Starting at -1 lets a failed seek and a failed ftell end in the same test below.
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || size > INT32_MAX || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return fail(argc, true, kFailed, "Could not get the size of the specified file");
  }
  Bytes content(static_cast<size_t>(size));
  // An empty file skips the read, gets 0 bytes and ends as an empty text, not as an error.
  size_t got = size ? std::fread(content.data(), 1, content.size(), f) : 0;
  // The stream state has to be fetched before fclose, after which f is no longer valid.
  bool readError = std::ferror(f) && !std::feof(f);
  std::fclose(f);
  if (readError) return fail(argc, true, kFailed, "Could not read the specified file");
  // Catches a short read without a stream error, for example when the file shrank after it was
  // measured.
  if (got != content.size()) return fail(argc, true, kFailed, "Internal file reading error");
  return pushText(argc, hex ? toHex(content.data(), content.size()) : toBase64(content.data(), content.size()));
}

int saveBinary(int argc, MyString* name, const Bytes& bytes, const char* deniedText) {
  // This mode creates the file or cuts an existing one to nothing, so from here on the old content
  // is gone even if the write fails.
  FILE* f = std::fopen(name->chars, "w+b");
  if (!f) {
    if (errno == EACCES) return fail(argc, false, kAccessDenied, deniedText);
    return fail(argc, false, kBadArgument, "Could not open or create the file");
  }
  // No bytes is a valid input and leaves an empty file.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::fclose(f);
    return fail(argc, false, kFailed, "could not write the file properly");
  }
  // fwrite may just fill the stream's buffer, so an error such as a full disk can first show up at
  // this flush.
  if (std::fflush(f) != 0) {
    std::fclose(f);
    return fail(argc, false, kFailed, "could not flush the data");
  }
  std::fclose(f);
  return doneNoResult(argc);
}

}  // namespace secmethod
