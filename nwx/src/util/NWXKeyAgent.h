// What the library and a key-password agent must agree on: the filler bytes
// around the caller's identity in the authentication block, the default HMAC
// key and the two-byte length header of the exchanged public keys.
#pragma once

#include <cstddef>
#include <cstdint>

namespace webservice::keyagent {

constexpr int kBlockSize = 128;   // authentication block, and RSA-1024 output
constexpr int kAnswerLimit = 1024;  // bytes the agent may answer
constexpr int kKeyTextLimit = 1023;  // the length header holds 10 bits
constexpr unsigned char kFillerBefore = 0x5C;
constexpr unsigned char kFillerAfter = 0xA3;

// The HMAC key used when `security.global.agent.key` is not set (hexadecimal
// digits there); an agent must be given the same key.
constexpr unsigned char kDefaultKey[17] = {0x71, 0x62, 0x78, 0x2D, 0x6B, 0x65, 0x79, 0x2D, 0x61,
                                           0x67, 0x65, 0x6E, 0x74, 0x2D, 0x76, 0x31, 0x07};

// Byte 0: bits 0-7 of the length; byte 1: bits 8-9 in its two top bits.
inline void EncodeLength(int length, unsigned char out[2]) {
  out[0] = static_cast<unsigned char>(length & 0xFF);
  out[1] = static_cast<unsigned char>(((length >> 8) & 0x03) << 6);
}

inline int DecodeLength(const unsigned char in[2]) { return in[0] | ((in[1] >> 6) << 8); }

// The 128-byte block: the identity centred, kFillerBefore on its left
// ((128 - length) / 2 bytes), kFillerAfter up to the end. False when the
// identity does not fit.
inline bool BuildBlock(const char* identity, size_t length, unsigned char block[kBlockSize]) {
  if (length > static_cast<size_t>(kBlockSize)) return false;
  size_t before = (kBlockSize - length) / 2;
  for (size_t i = 0; i < static_cast<size_t>(kBlockSize); i++)
    block[i] = i < before ? kFillerBefore : (i < before + length ? static_cast<unsigned char>(identity[i - before])
                                                                : kFillerAfter);
  return true;
}

}  // namespace webservice::keyagent
