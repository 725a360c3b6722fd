// Sealed session cookie: the state a stateful service keeps in VSESSIONID is
// sent to the client with an HMAC-SHA256 under a key drawn once per process,
// so a client can hand back only a value this process gave out.
#include "webservice/WSSessionSeal.h"

#include <openssl/crypto.h>

#include <cstring>
#include <string>

#include "Encoding.h"
#include "impl/Qbx_Security.h"

namespace webservice {

namespace {

constexpr int kKeyLength = 32;
constexpr int kMacLength = 32;

// The key lives in the process only; a restarted server forgets the
// sessions it sealed, which then read as absent.
const unsigned char* sealKey() {
  static unsigned char key[kKeyLength];
  static bool ready = false;
  if (!ready) ready = Qbx_Random(key, kKeyLength) == 1;
  return ready ? key : nullptr;
}

bool mac(const std::string& text, unsigned char out[kMacLength]) {
  const unsigned char* key = sealKey();
  unsigned int n = 0;
  unsigned char full[64];
  if (!key || !Qbx_CryptoHMAC(256, key, kKeyLength, text.data(), static_cast<int>(text.size()), full, &n) ||
      n != kMacLength)
    return false;
  std::memcpy(out, full, kMacLength);
  return true;
}

void setText(VxmBuffer<char>& b, const std::string& s) {
  b.length = 0;
  b.append(s.c_str(), static_cast<uint32_t>(s.size() + 1));
}

}  // namespace

bool WSSessionSeal(const char* value, VxmBuffer<char>& out) {
  if (!value) return false;
  int n = static_cast<int>(std::strlen(value));
  std::string hex(static_cast<size_t>(HexBinaryEncodedSize(n)), '\0');
  HexBinaryLowerEncode(hex.data(), reinterpret_cast<const unsigned char*>(value), n);
  unsigned char m[kMacLength];
  if (!mac(hex, m)) return false;
  std::string seal(2 * kMacLength, '\0');
  HexBinaryLowerEncode(seal.data(), m, kMacLength);
  setText(out, hex + "." + seal);
  return true;
}

bool WSSessionUnseal(const char* sealed, VxmBuffer<char>& out) {
  if (!sealed) return false;
  const char* dot = std::strchr(sealed, '.');
  if (!dot || std::strlen(dot + 1) != 2 * kMacLength) return false;
  std::string hex(sealed, dot);
  unsigned char expected[kMacLength], given[kMacLength];
  if (HexBinaryDecode(given, dot + 1, 2 * kMacLength) != kMacLength || !mac(hex, expected) ||
      CRYPTO_memcmp(expected, given, kMacLength) != 0)
    return false;
  int n = HexBinaryDecodedSize(static_cast<int>(hex.size()));
  if (n < 0) return false;
  std::string value(static_cast<size_t>(n), '\0');
  if (n && HexBinaryDecode(reinterpret_cast<unsigned char*>(value.data()), hex.data(), static_cast<int>(hex.size())) != n)
    return false;
  // A value holding a zero byte would be cut short by every reader.
  if (value.find('\0') != std::string::npos) return false;
  setText(out, value);
  return true;
}

}  // namespace webservice
