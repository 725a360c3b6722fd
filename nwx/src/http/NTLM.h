// NTLM messages: the negotiate (type 1), challenge (type 2) and authenticate
// (type 3, NTLMv2 and LMv2 answers) messages of NTLM over HTTP.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "VxmBuffer.h"
#include "qbx_export.h"

namespace transport {

// A security buffer: length, allocated length and offset of a field's data
// from the first byte of the message; 8 bytes on the wire, little-endian.
class QBX_API NTLMBuffer {
 public:
  uint16_t length = 0;
  uint16_t allocated = 0;
  uint32_t offset = 0;

  // Both lengths and the offset, raised to the next even number when odd.
  void encode(uint32_t offset, uint16_t length);
  const unsigned char* streamRead(const unsigned char* bytes);
  unsigned char* streamWrite(unsigned char* bytes) const;
  // True when the data lies inside a message of messageLength bytes.
  bool fits(size_t messageLength) const;
  bool getAsBuffer(const unsigned char* message, VxmBuffer<unsigned char>& out) const;
  // The data as a zero-terminated text; with unicode the low byte of every
  // UTF-16LE unit with its top bit cleared, at most 255 characters.
  bool getAsStringBuffer(const unsigned char* message, VxmBuffer<char>& out, bool unicode) const;
};

namespace ntlm {
constexpr uint32_t kUnicode = 0x1;
constexpr uint32_t kOem = 0x2;
constexpr uint32_t kRequestTarget = 0x4;
constexpr uint32_t kNtlm = 0x200;
constexpr uint32_t kAlwaysSign = 0x8000;
constexpr uint32_t kExtendedSessionSecurity = 0x80000;
constexpr uint32_t kTargetInfo = 0x800000;
constexpr uint32_t kNegotiateFlags = 0x00088205;
constexpr uint32_t kAuthenticateFlags = 0x00800201;
// A challenge message longer than this is refused: real ones carry a few
// hundred bytes of target information.
constexpr size_t kMaxChallengeLength = 8192;
// Difference between the FILETIME epoch (1601) and the Unix epoch, in
// 100-nanosecond units.
constexpr uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;
}  // namespace ntlm

class QBX_API NTLM_AuthRequest {
 public:
  NTLM_AuthRequest();
  virtual ~NTLM_AuthRequest();
  void setDomain(const char* text);
  void setWorkstation(const char* text);
  // A new message (free() it) of *length bytes.
  unsigned char* toStream(int* length) const;

  uint32_t flags;

 private:
  NTLMBuffer domain, workstation;
  std::vector<unsigned char> payload;
};

class QBX_API NTLM_AuthChallenge {
 public:
  NTLM_AuthChallenge();
  virtual ~NTLM_AuthChallenge();
  NTLM_AuthChallenge(const NTLM_AuthChallenge&) = delete;
  NTLM_AuthChallenge& operator=(const NTLM_AuthChallenge&) = delete;
  // True when the message is a challenge whose every field lies inside its
  // length bytes (at least through the server challenge, at most
  // kMaxChallengeLength).
  bool parseStream(const unsigned char* bytes, size_t length);
  const char* getTargetName() const { return targetName; }
  const unsigned char* getTargetInfoBuf(int* length) const;
  const unsigned char* getChallenge() const { return challenge; }
  uint32_t getFlags() const { return flags; }

 private:
  void clear();
  NTLMBuffer targetNameBuffer, targetInfoBuffer;
  uint32_t flags = 0;
  unsigned char challenge[8] = {};
  char* targetName = nullptr;
  unsigned char* targetInfo = nullptr;
  int targetInfoLength = 0;
};

class QBX_API NTLM_AuthResponse {
 public:
  explicit NTLM_AuthResponse(const NTLM_AuthChallenge& challenge);
  // The reading side: a received authenticate message (bounds checked;
  // isValid() tells whether it was accepted).
  NTLM_AuthResponse(const unsigned char* bytes, size_t length);
  virtual ~NTLM_AuthResponse();
  NTLM_AuthResponse(const NTLM_AuthResponse&) = delete;
  NTLM_AuthResponse& operator=(const NTLM_AuthResponse&) = delete;

  // Fills the message: user as "DOMAIN\\\\user", "user@DOMAIN" or "user"
  // (domain then the challenge's target name, else the workstation);
  // clientChallenge is 8 bytes. False when a user, password or domain is
  // missing, a text cannot be converted, or a hash cannot be made (MD4 comes
  // from OpenSSL's legacy provider).
  bool compute(const NTLM_AuthChallenge& challenge, const char* user, const char* password, const char* workstation,
               const unsigned char* clientChallenge);
  unsigned char* toStream(int* length) const;

  // The time stamp of the NTLMv2 blob (FILETIME): the current time unless
  // one was set here (published vectors use fixed ones).
  void setTimestamp(uint64_t fileTime);
  static uint64_t CurrentFileTime();

  bool buildNTLMHash(const char* password);
  bool buildNTLMV2Hash(const char* domain, const char* user);
  bool createLmV2Response(const unsigned char* serverChallenge, const unsigned char* clientChallenge,
                          unsigned char out[24]) const;
  bool createNtlmV2Response(const unsigned char* serverChallenge, const unsigned char* targetInfo,
                            int targetInfoLength, const unsigned char* clientChallenge,
                            std::vector<unsigned char>& out) const;
  const unsigned char* getNTHash() const { return ntHash; }
  const unsigned char* getNTLMV2Hash() const { return ntlmV2Hash; }

  bool isValid() const { return valid; }
  uint32_t getFlags() const { return flags; }
  bool getDomain(VxmBuffer<char>& out) const;
  bool getUser(VxmBuffer<char>& out) const;
  bool getWorkstation(VxmBuffer<char>& out) const;
  bool getlmResponse(VxmBuffer<unsigned char>& out) const;
  bool getntlmResponse(VxmBuffer<unsigned char>& out) const;
  bool getSessionKey(VxmBuffer<unsigned char>& out) const;

 private:
  bool encodeText(const char* text, std::vector<unsigned char>& out) const;
  bool place(NTLMBuffer& field, const unsigned char* data, size_t length);
  bool readText(const NTLMBuffer& field, VxmBuffer<char>& out) const;

  uint32_t flags = 0;
  bool unicode = false;
  bool valid = false;
  NTLMBuffer lmResponse, ntlmResponse, domain, user, workstation, sessionKey;
  // Fixed part and payload together: the message as it will be sent.
  std::vector<unsigned char> message;
  void* converter = nullptr;
  bool hashBuilt = false;
  unsigned char ntHash[16] = {};
  unsigned char ntlmV2Hash[16] = {};
  bool fixedTime = false;
  uint64_t timestamp = 0;
};

}  // namespace transport
