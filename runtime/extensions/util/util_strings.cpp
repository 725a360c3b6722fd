// util.Strings: URL encoding and decoding, and Base64 between texts,
// hexadecimal texts and files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "myAlloc.h"
#include "myBlob.h"
#include "myLog.h"
#include "myMultiByte.h"
#include "myStack.h"
#include "myString.h"
#include "myos.h"
#include "qbxlib.h"
#include "util_table.h"

namespace {

// Functions called from the virtual machine, with arguments and results on its stack. Each one
// checks its argument count, takes its texts with popText, works on bytes held in a std::string,
// pushes its result if it has one, and ends through done. Conversions to and from Base64 share
// pushBase64 and decode, so the hexadecimal and file variants differ only in where the bytes come
// from or go.
constexpr char kUpperHex[] = "0123456789ABCDEF";
constexpr char kLowerHex[] = "0123456789abcdef";

// Squares the stack count after the results are pushed: one argument and one result release 0, two
// arguments and no result release 2. The return value tells the caller how many results there are.
int done(int argc, int results) {
  mystack_release(argc - results);
  return results;
}

// Arguments come off last first. The pointer refers to the popped string's own characters, or to
// "" when it has none.
const char* popText() {
  MyString* s;
  qbx_popMyStringP(&s);
  return s->chars ? s->chars : "";
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// These are the characters a URL may carry unescaped; a space is not among them and becomes %20,
// not a plus sign.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The decoded bytes of a Base64 text; false when the text is not Base64.
bool decode(const char* text, std::string& bytes) {
  int length = 0;
  unsigned char* raw = mybase64decode(text, &length);
  if (!raw) return false;
  bytes.assign(reinterpret_cast<const char*>(raw), static_cast<size_t>(length));
  myFree(raw);
  return true;
}

void pushBase64(const std::string& bytes) {
  char* b64 = mybase64encode(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  qbx_pushStr(b64);
  myFree(b64);
}

// A file that cannot be opened is an error of the program, reported with its
// name and the system's reason.
void raiseOpen(const char* path) {
  std::string detail = std::string(path) + ": " + std::strerror(errno);
  qbx_setErrMsg(detail.c_str());
  vm_exception(4, -6340);
}

}  // namespace

extern "C" {

int util_Strings_urlEncode(int argc) {
  UTIL_CHECK_ARGC("util_strings", argc, 1);
  const char* utf8 = myconvLocalToUtf8(popText());
  std::string out;
  // Works byte by byte on the UTF-8 form, so é, the bytes C3 A9, becomes %C3%A9. The bytes must be
  // unsigned, or the shift below would give a negative index for those above 7F.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p; p++) {
    if (unreserved(*p)) {
      out += static_cast<char>(*p);
    } else {
      out += '%';
      out += kUpperHex[*p >> 4];
      out += kUpperHex[*p & 15];
    }
  }
  qbx_pushMyStringP(mystr_createN(out.data(), static_cast<int>(out.size())));
  return done(argc, 1);
}

int util_Strings_urlDecode(int argc) {
  UTIL_CHECK_ARGC("util_strings", argc, 1);
  const char* s = popText();
  std::string out;
  for (size_t i = 0; s[i]; i++) {
    int high, low;
    // The order of the tests keeps the read inside the text: when % is the last character,
    // hexValue of the ending NUL is -1 and s[i + 2] is not touched. An incomplete escape such as
    // %4 is copied as it stands, and so is a plus sign.
    if (s[i] == '%' && (high = hexValue(s[i + 1])) >= 0 && (low = hexValue(s[i + 2])) >= 0) {
      out += static_cast<char>(high << 4 | low);
      i += 2;
    } else {
      out += s[i];
    }
  }
  qbx_pushStr(myconvUtf8ToLocal(out.c_str()));
  return done(argc, 1);
}

int util_Strings_base64EncodeFromString(int argc) {
  UTIL_CHECK_ARGC("util_strings", argc, 1);
  pushBase64(popText());
  return done(argc, 1);
}

int util_Strings_base64EncodeFromHexString(int argc) {
  UTIL_CHECK_ARGC("util_strings", argc, 1);
  const char* s = popText();
  size_t n = std::strlen(s);
  std::string bytes;
  bool ok = n % 2 == 0;
  for (size_t i = 0; ok && i < n; i += 2) {
    int high = hexValue(s[i]), low = hexValue(s[i + 1]);
    // A bad digit ends the loop, and the byte added from it is not used because the result is
    // pushed only when ok holds.
    ok = high >= 0 && low >= 0;
    bytes += static_cast<char>(high << 4 | low);
  }
  if (ok) {
    pushBase64(bytes);
  } else {
    vm_exception(4, -10098);
    qbx_pushNull();
  }
  return done(argc, 1);
}

int util_Strings_base64DecodeToString(int argc) {
  UTIL_CHECK_ARGC("util_strings", argc, 1);
  std::string bytes;
  // Zero bytes at the end are stripped before the check below, so the bytes 61 62 00 still give
  // "ab"; a zero byte further in makes the result null.
  bool ok = decode(popText(), bytes);
  while (ok && !bytes.empty() && bytes.back() == 0) bytes.pop_back();
  // Only whole UTF-8 characters, and no NUL byte inside the text.
  for (size_t i = 0; ok && i < bytes.size();) {
    int l = my_utf8Len(bytes.c_str() + i, static_cast<int>(bytes.size() - i));
    ok = l > 0;
    i += ok ? static_cast<size_t>(l) : 0;
  }
  if (ok)
    qbx_pushMyStringP(mystr_createN(bytes.data(), static_cast<int>(bytes.size())));
  else
    qbx_pushNull();
  return done(argc, 1);
}

int util_Strings_base64DecodeToHexString(int argc) {
  UTIL_CHECK_ARGC("util_strings", argc, 1);
  std::string bytes;
  if (!decode(popText(), bytes)) {
    qbx_pushNull();
    return done(argc, 1);
  }
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    hex += kLowerHex[c >> 4];
    hex += kLowerHex[c & 15];
  }
  qbx_pushMyStringP(mystr_createN(hex.data(), static_cast<int>(hex.size())));
  return done(argc, 1);
}

int util_Strings_base64Encode(int argc) {
  UTIL_CHECK_ARGC("util_strings", argc, 1);
  const char* path = popText();
  FILE* f = std::fopen(path, "rbe");
  if (!f) {
    raiseOpen(path);
    qbx_pushNull();
    return done(argc, 1);
  }
  // The file is gathered whole before encoding. Base64 works on groups of three bytes and 65536 is
  // not a multiple of three, so encoding block by block would put padding in the middle.
  std::string bytes;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    raiseOpen(path);
    qbx_pushNull();
  } else {
    pushBase64(bytes);
  }
  return done(argc, 1);
}

int util_Strings_base64Decode(int argc) {
  UTIL_CHECK_ARGC("util_strings", argc, 2);
  // The path is the second argument and so comes off first. It is copied so that it does not
  // depend on the string popped next.
  std::string path = popText();
  std::string bytes;
  bool decoded = decode(popText(), bytes);
  // Checked before the file is opened, because opening for writing empties an existing file; a bad
  // text leaves it as it was.
  if (!decoded) {
    vm_exception(4, -10098);
    return done(argc, 0);
  }
  FILE* f = std::fopen(path.c_str(), "wbe");
  if (!f) {
    raiseOpen(path.c_str());
    return done(argc, 0);
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a short write. Buffered data may not
  // reach the disk until then, so its result counts as part of the write.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) raiseOpen(path.c_str());
  return done(argc, 0);
}

}  // extern "C"
