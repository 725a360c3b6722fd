// bcrypt password hashing of the security library: salts and hashes in the
// "$2?$NN$" text form. The expensive key schedule (Provos and Mazieres) is
// written here over OpenSSL's Blowfish block function, the one deprecated
// libcrypto interface the library uses; it is part of libcrypto itself, not
// of the legacy provider.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

#include "Converter.h"
#include "Encoding.h"
#include "impl/Qbx_Security.h"

namespace {

const BF_LONG kInitialState[18 + 4 * 256] = {
#include "impl/Qbx_BlowfishInit.inc"
};

// The next 32-bit big-endian word of data, cycling over its length.
BF_LONG streamWord(const unsigned char* data, size_t length, size_t& at) {
  BF_LONG w = 0;
  for (int i = 0; i < 4; i++) {
    w = (w << 8) | data[at];
    at = at + 1 == length ? 0 : at + 1;
  }
  return w;
}

// Fills P and S by encrypting (L, R) in chain; with a salt, each pair is first
// mixed with the next two salt words.
void fillState(BF_KEY& k, const unsigned char* salt, size_t& saltAt) {
  BF_LONG lr[2] = {0, 0};
  BF_LONG* words[2] = {k.P, k.S};
  size_t counts[2] = {18, 4 * 256};
  for (int part = 0; part < 2; part++) {
    for (size_t i = 0; i < counts[part]; i += 2) {
      if (salt) {
        lr[0] ^= streamWord(salt, 16, saltAt);
        lr[1] ^= streamWord(salt, 16, saltAt);
      }
      BF_encrypt(lr, &k);
      words[part][i] = lr[0];
      words[part][i + 1] = lr[1];
    }
  }
}

void mixKey(BF_KEY& k, const unsigned char* key, size_t keyLength) {
  size_t at = 0;
  for (int i = 0; i < 18; i++) k.P[i] ^= streamWord(key, keyLength, at);
}

bool fail(const char* text) {
  Qbx_CryptoSetLastError(text);
  return false;
}

bool writeSalt(char* out, unsigned cost, char minor) {
  if (cost < 4 || cost > 31) return fail("Cost must be between 4 and 31");
  unsigned char raw[16];
  if (!Qbx_Random(raw, sizeof raw)) return false;
  char encoded[32];
  int n = BCryptBase64Encode(encoded, raw, 16);
  OPENSSL_cleanse(raw, sizeof raw);
  if (n != 22) return fail("Unable to encode salt in Base64");
  out[0] = '$';
  out[1] = '2';
  out[2] = minor;
  out[3] = '$';
  out[4] = static_cast<char>('0' + cost / 10);
  out[5] = static_cast<char>('0' + cost % 10);
  out[6] = '$';
  std::memcpy(out + 7, encoded, 22);
  out[29] = '\0';
  return true;
}

}  // namespace

extern "C" {

// New salts carry the current revision "2b".
int Qbx_BCrypt_GenerateSalt(char* out, int cost) {
  if (!out) return 0;
  return writeSalt(out, cost < 0 ? 0u : static_cast<unsigned>(cost), 'b') ? 1 : 0;
}

int Qbx_BCrypt_HashPassword(const char* password, int passwordLength, const char* salt, int saltLength, char* out) {
  if (!password || passwordLength < 0 || !out) return 0;
  char generated[30];
  if (saltLength == 0) {
    if (!writeSalt(generated, 10, 'b')) return 0;
    salt = generated;
  } else if (!salt || saltLength < 29 || std::strlen(salt) < 29) {
    Qbx_CryptoSetLastError("Invalid salt");
    return 0;
  }
  if (salt[0] != '$' || salt[1] != '2' || salt[3] != '$' || salt[6] != '$') {
    Qbx_CryptoSetLastError("Invalid salt revision");
    return 0;
  }
  if (salt[4] < '0' || salt[4] > '9' || salt[5] < '0' || salt[5] > '9') {
    Qbx_CryptoSetLastError("Invalid salt cost value");
    return 0;
  }
  unsigned cost = static_cast<unsigned>((salt[4] - '0') * 10 + (salt[5] - '0'));
  if (cost < 4 || cost > 31) {
    Qbx_CryptoSetLastError("Invalid salt cost value");
    return 0;
  }
  unsigned char saltBytes[18];
  if (BCryptBase64Decode(saltBytes, salt + 7, 22) < 16) {
    Qbx_CryptoSetLastError("Unable to decode salt value");
    return 0;
  }
  char* utf8 = ConverterDefaultTranslateAllFromLCPToUTF8(password, static_cast<size_t>(passwordLength));
  if (!utf8) {
    Qbx_CryptoSetLastError("Unable to convert the password to UTF-8");
    return 0;
  }
  // The limit holds for the bytes bcrypt actually reads: the UTF-8 form.
  size_t utf8Length = std::strlen(utf8);
  if (utf8Length > 72) {
    OPENSSL_cleanse(utf8, utf8Length);
    std::free(utf8);
    Qbx_CryptoSetLastError("Password length exceeds 72 bytes");
    return 0;
  }
  char minor = salt[2];
  size_t keyLength = minor >= 'a' ? utf8Length + 1 : utf8Length;  // the terminating zero counts
  if (minor == 'b' && keyLength > 73) keyLength = 73;
  // An empty key (no zero counted) is one zero byte.
  unsigned char zero = 0;
  const unsigned char* key = keyLength ? reinterpret_cast<unsigned char*>(utf8) : &zero;
  if (!keyLength) keyLength = 1;

  BF_KEY* state = static_cast<BF_KEY*>(std::malloc(sizeof(BF_KEY)));
  if (!state) {
    OPENSSL_cleanse(utf8, utf8Length);
    std::free(utf8);
    return 0;
  }
  std::memcpy(state->P, kInitialState, sizeof state->P);
  std::memcpy(state->S, kInitialState + 18, sizeof state->S);
  mixKey(*state, key, keyLength);
  size_t saltAt = 0;
  fillState(*state, saltBytes, saltAt);
  for (unsigned long long round = 0, rounds = 1ULL << cost; round < rounds; round++) {
    mixKey(*state, key, keyLength);
    fillState(*state, nullptr, saltAt);
    mixKey(*state, saltBytes, 16);
    fillState(*state, nullptr, saltAt);
  }
  static const char magic[] = "OrpheanBeholderScryDoubt";
  BF_LONG text[6];
  size_t at = 0;
  for (BF_LONG& w : text) w = streamWord(reinterpret_cast<const unsigned char*>(magic), 24, at);
  for (int i = 0; i < 64; i++)
    for (int j = 0; j < 6; j += 2) BF_encrypt(text + j, state);
  unsigned char result[24];
  for (int i = 0; i < 6; i++) {
    result[4 * i] = static_cast<unsigned char>(text[i] >> 24);
    result[4 * i + 1] = static_cast<unsigned char>(text[i] >> 16);
    result[4 * i + 2] = static_cast<unsigned char>(text[i] >> 8);
    result[4 * i + 3] = static_cast<unsigned char>(text[i]);
  }
  char encoded[40];
  int n = BCryptBase64Encode(encoded, result, 23);
  OPENSSL_cleanse(state, sizeof(BF_KEY));
  std::free(state);
  OPENSSL_cleanse(result, sizeof result);
  OPENSSL_cleanse(text, sizeof text);
  OPENSSL_cleanse(utf8, utf8Length);
  std::free(utf8);
  if (n != 31) {
    Qbx_CryptoSetLastError("Unable to encode Base64 result");
    return 0;
  }
  std::memcpy(out, salt, 29);
  std::memcpy(out + 29, encoded, 31);
  return 1;
}

}  // extern "C"
