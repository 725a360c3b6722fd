// security.PBKDF2 and security.BCrypt: password-based key derivation and
// bcrypt password hashes over the security library.
//
// Design. Both checking methods derive again and compare the bytes in
// constant time (CRYPTO_memcmp): a stored key is compared as the decoded
// bytes, a bcrypt hash as its 60 characters, so neither leaks through timing
// how much of a guess matched. Working copies of derived keys, salts and
// hashes are cleared before the method returns. New bcrypt salts carry the
// revision "2b"; hashes of every revision ("2", "2a", "2b", "2y") verify.
#include "SecurityMethod.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

#include "impl/Qbx_Security.h"

using namespace secmethod;
using xmlmethod::isNull;
using xmlmethod::popInt;
using xmlmethod::popString;

namespace {

// The decoded salt of a PBKDF2 call: empty stays empty, anything else must be
// Base64 of at least four characters.
bool pbkdf2Salt(const MyString* salt, Bytes& out) {
  out.clear();
  if (isNull(salt)) return true;
  return salt->len >= 4 && fromBase64(salt->chars, salt->len, out);
}

const char* hashName(const MyString* hash) { return isNull(hash) ? nullptr : hash->chars; }

// A derived key in a buffer that is cleared and freed when it goes.
struct DerivedKey {
  unsigned char* bytes = nullptr;
  int size = 0;
  ~DerivedKey() {
    if (bytes) {
      OPENSSL_cleanse(bytes, static_cast<size_t>(size));
      std::free(bytes);
    }
  }
};

bool derive(const MyString* password, const Bytes& salt, const MyString* hash, int iterations, int size,
            DerivedKey& key) {
  key.size = size;
  key.bytes = Qbx_PBKDF2_GenerateKey(password->chars, password->len, salt.data(), static_cast<int>(salt.size()),
                                     iterations, hashName(hash), size);
  return key.bytes != nullptr;
}

const char* libraryError() {
  const char* text = Qbx_CryptoGetLastError();
  return text && *text ? text : "Operation failed";
}

// A bcrypt hash of a password with a salt text (empty: a new cost-10 salt);
// false after -15700 was raised.
bool bcryptHash(const MyString* password, const char* salt, int saltLength, char out[61]) {
  if (password && password->len > 72) {
    xmlmethod::raise(kFailed, "Password length exceeds 72 bytes");
    return false;
  }
  const char* chars = password ? password->chars : "";
  int length = password ? password->len : 0;
  if (!Qbx_BCrypt_HashPassword(chars, length, salt, saltLength, out)) {
    xmlmethod::raise(kFailed, libraryError());
    return false;
  }
  out[60] = '\0';
  return true;
}

}  // namespace

extern "C" {

QBX_API int PBKDF2_C_GenerateKey(int argc) {
  QBX_XML_ARGC(argc == 5);
  int size = popInt();
  int iterations = popInt();
  MyString* hash = popString();
  MyString* salt = popString();
  MyString* password = popString();
  if (isNull(password)) return fail(argc, true, kBadArgument, "Password cannot be empty or NULL");
  if (iterations < 1) return fail(argc, true, kBadArgument, "Iteration cannot be 0 or negative");
  if (size < 1) return fail(argc, true, kBadArgument, "Key size cannot be negative");
  Bytes saltBytes;
  if (!pbkdf2Salt(salt, saltBytes)) return fail(argc, true, kBadArgument, "Invalid base64 salt value");
  DerivedKey key;
  if (!derive(password, saltBytes, hash, iterations, size, key)) return fail(argc, true, kFailed, libraryError());
  return pushText(argc, toBase64(key.bytes, static_cast<size_t>(key.size)));
}

QBX_API int PBKDF2_C_CheckKey(int argc) {
  QBX_XML_ARGC(argc == 5);
  MyString* stored = popString();
  int iterations = popInt();
  MyString* hash = popString();
  MyString* salt = popString();
  MyString* password = popString();
  if (isNull(password)) return failInt(argc, kBadArgument, "Password cannot be empty or NULL");
  if (isNull(stored)) return failInt(argc, kBadArgument, "Hashed key cannot be empty");
  if (iterations < 1) return failInt(argc, kBadArgument, "Iteration cannot be 0 or negative");
  Bytes saltBytes;
  if (!pbkdf2Salt(salt, saltBytes)) return failInt(argc, kBadArgument, "Invalid base64 salt value");
  Bytes expected;
  if (!fromBase64(stored->chars, stored->len, expected) || expected.empty())
    return failInt(argc, kBadArgument, "Invalid base64 hashed key");
  DerivedKey key;
  if (!derive(password, saltBytes, hash, iterations, static_cast<int>(expected.size()), key))
    return failInt(argc, kFailed, libraryError());
  int equal = CRYPTO_memcmp(key.bytes, expected.data(), expected.size()) == 0;
  OPENSSL_cleanse(expected.data(), expected.size());
  return pushInt(argc, equal);
}

QBX_API int BCrypt_C_GenerateSalt(int argc) {
  QBX_XML_ARGC(argc == 1);
  int cost = popInt();
  if (cost < 4 || cost > 31) return fail(argc, true, kFailed, "Cost must be between 4 and 31");
  char salt[30] = {0};
  if (!Qbx_BCrypt_GenerateSalt(salt, cost)) return fail(argc, true, kFailed, libraryError());
  std::string text(salt);
  OPENSSL_cleanse(salt, sizeof salt);
  return pushText(argc, text);
}

QBX_API int BCrypt_C_HashPassword(int argc) {
  QBX_XML_ARGC(argc == 2);
  MyString* salt = popString();
  MyString* password = popString();
  char out[61] = {0};
  if (!bcryptHash(password, isNull(salt) ? nullptr : salt->chars, isNull(salt) ? 0 : salt->len, out))
    return nullResult(argc);
  std::string text(out, 60);
  OPENSSL_cleanse(out, sizeof out);
  return pushText(argc, text);
}

QBX_API int BCrypt_C_CheckPassword(int argc) {
  QBX_XML_ARGC(argc == 2);
  MyString* stored = popString();
  MyString* password = popString();
  if (!stored || stored->len != 60) return failInt(argc, kBadArgument, "Invalid hashed password");
  char out[61] = {0};
  if (!bcryptHash(password, stored->chars, 29, out)) {
    qbx_pushInt(0);
    return xmlmethod::done(argc, 1);
  }
  int equal = CRYPTO_memcmp(out, stored->chars, 60) == 0;
  OPENSSL_cleanse(out, sizeof out);
  return pushInt(argc, equal);
}

}  // extern "C"
