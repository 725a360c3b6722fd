// Skeleton helpers of the security classes (random numbers, Base64,
// hexadecimal, digests, PBKDF2, bcrypt): argument checks, failures with their
// detail text, result pushes and the two text forms of bytes.
//
// Design. These classes report every failure through the language's error
// mechanism (detail text, then the code) and answer NULL, or 0 for an INTEGER
// result; a success sets STATUS to 0. They share the method skeleton of the
// xml classes (XMLMethod.h): arguments popped last first, the result pushed,
// the argument cells released. Decoders answer false on undecodable text so
// that no method writes anything (a file, a BYTE) before its input is known
// to be good.
#pragma once

#include <string>
#include <vector>

#include "builtin/xml/XMLLibrary.h"
#include "builtin/xml/XMLMethod.h"

struct MyLocator;

namespace secmethod {

using Bytes = std::vector<unsigned char>;

// Codes of these classes.
enum { kFailed = -15700, kBadArgument = -15701, kAccessDenied = -15702, kBadDigest = -15704,
       kInvalidObject = -15705 };

// Failure of a method with a result (NULL pushed) or without one.
inline int fail(int argc, bool hasResult, int code, const char* detail) {
  return xmlmethod::fail(argc, hasResult, code, detail);
}
// NULL result after a failure already raised.
inline int nullResult(int argc) {
  qbx_pushNull();
  return xmlmethod::done(argc, 1);
}
// Failure of a method with an INTEGER result: 0 pushed.
int failInt(int argc, int code, const char* detail);

// Success pushes; each sets STATUS to 0.
int pushText(int argc, const std::string& text);
int pushBytesAsText(int argc, const Bytes& bytes);  // the bytes as a STRING, up to a first zero byte
int pushInt(int argc, int value);
int doneNoResult(int argc);

// Text forms. Base64 skips white space between groups; hexadecimal accepts
// both cases. Each answers false for undecodable text.
std::string toBase64(const unsigned char* data, size_t n);
std::string toHex(const unsigned char* data, size_t n, bool upper = false);
bool fromBase64(const char* text, int n, Bytes& out);
enum class HexError { None, OddLength, BadDigit };
HexError fromHex(const char* text, int n, Bytes& out);

// A conversion between the locale's character set and `charset` (an empty
// name is the locale's set: the bytes pass unchanged). toLocale converts
// charset bytes to the locale set; fromLocale the other way. Every converted
// byte is kept (zero bytes of UTF-16 included). False on failure, also for
// an unknown charset or an input that ends inside a character.
bool convert(const char* from, const char* to, const char* data, size_t n, std::string& out);
bool toLocale(const char* charset, const Bytes& in, std::string& out);
bool fromLocale(const char* charset, const char* text, size_t n, std::string& out);

// The bytes of a BYTE held in memory. Answers 0 when usable, or the detail
// text of the -15701 failure: missing, not located or NULL; held in a file.
const char* byteBuffer(MyLocator* data, const unsigned char** bytes, int* size);

// LoadBinary of both classes: the whole file in Base64 or lower-case hex.
int loadBinary(int argc, MyString* name, bool hex);
// Writes already decoded bytes; the file is opened only now, so a text that
// cannot be decoded never empties an existing file.
// deniedText is the class's detail for an open refused with EACCES.
int saveBinary(int argc, MyString* name, const Bytes& bytes, const char* deniedText);

}  // namespace secmethod
