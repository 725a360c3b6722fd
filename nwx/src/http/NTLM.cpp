// NTLM messages: building the negotiate and authenticate messages and
// reading the server's challenge.
//
// Design. Every message is held as one byte vector (fixed part, then the
// payload), so a field's offset is simply the vector's size when it is
// appended, and the payload grows with what it holds. Everything read from
// the network is bounds-checked before use: a challenge must be at least as
// long as its fixed fields through the server challenge, at most
// ntlm::kMaxChallengeLength bytes, and each of its security buffers must lie
// inside it; anything else is refused. The hashes come from the security
// library (MD4 through OpenSSL's legacy provider, HMAC-MD5).
#include "http/NTLM.h"

#include <openssl/crypto.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "Converter.h"
#include "impl/Qbx_Security.h"

namespace transport {

namespace {

// The closing zero is part of the signature: each build and check in this file copies or compares
// all 8 bytes.
const unsigned char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};

uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to 32 bits before its shift, because a top byte of 0x80 or more shifted as
// a signed int would reach the sign bit.
uint32_t get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Succeeds only when the digest came out at 16 bytes, so callers can treat out as completely
// filled. On false they return without using it.
bool hmacMd5(const unsigned char key[16], const unsigned char* data, size_t length, unsigned char out[16]) {
  unsigned int n = 0;
  return Qbx_CryptoHMAC(5, key, 16, data, static_cast<int>(length), out, &n) == 1 && n == 16;
}

// The result comes from malloc and belongs to the caller, who must free it. At least one byte is
// requested, so null means that memory ran out and not that the message was empty.
unsigned char* copyOut(const std::vector<unsigned char>& bytes, int* length) {
  unsigned char* r = static_cast<unsigned char*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
  if (!r) return nullptr;
  if (!bytes.empty()) std::memcpy(r, bytes.data(), bytes.size());
  if (length) *length = static_cast<int>(bytes.size());
  return r;
}

}  // namespace

// ---- Security buffers

void NTLMBuffer::encode(uint32_t at, uint16_t n) {
  length = allocated = n;
  // Rounds an odd position up to the next even one, so 35 becomes 36. The caller must add the
  // matching pad byte to its payload, or the offset and the data drift apart.
  offset = at + (at & 1);
}

// Reads the 8 bytes of one security buffer and returns the position after them, so consecutive
// buffers can be read in a chain. Nothing is checked here: the caller ensures that 8 bytes exist
// and then calls fits.
const unsigned char* NTLMBuffer::streamRead(const unsigned char* bytes) {
  length = get16(bytes);
  allocated = get16(bytes + 2);
  offset = get32(bytes + 4);
  return bytes + 8;
}

unsigned char* NTLMBuffer::streamWrite(unsigned char* bytes) const {
  put16(bytes, length);
  put16(bytes + 2, allocated);
  put32(bytes + 4, offset);
  return bytes + 8;
}

bool NTLMBuffer::fits(size_t messageLength) const {
  // The offset is compared first so that the subtraction cannot wrap. In a 48-byte message, offset
  // 40 with length 8 fits and length 9 does not. An empty buffer passes whatever its offset, since
  // no byte is read through it.
  return length == 0 || (offset <= messageLength && length <= messageLength - offset);
}

// Copies without a bounds check, so fits must already have accepted this buffer against the same
// message.
bool NTLMBuffer::getAsBuffer(const unsigned char* message, VxmBuffer<unsigned char>& out) const {
  out.length = 0;
  return out.append(message + offset, length);
}

bool NTLMBuffer::getAsStringBuffer(const unsigned char* message, VxmBuffer<char>& out, bool unicode) const {
  out.length = 0;
  // Unicode text is narrowed to ASCII: the low byte of each two-byte unit is kept, less its top
  // bit, so 41 00 gives 'A'. Other characters do not survive. An odd last byte is ignored, and at
  // most 255 characters are taken.
  if (unicode) {
    uint32_t n = length < 2 ? 0 : length / 2u;
    if (n > 255) n = 255;
    for (uint32_t i = 0; i < n; i++) {
      char c = static_cast<char>(message[offset + 2 * i] & 0x7F);
      if (!out.append(&c, 1)) return false;
    }
  } else if (!out.append(reinterpret_cast<const char*>(message + offset), length)) {
    return false;
  }
  // The terminating zero is appended and then taken off the length again, so data can be used as a
  // C string while length counts just the text.
  return out.append("", 1) && (out.length--, true);
}

// ---- Negotiate message

NTLM_AuthRequest::NTLM_AuthRequest() : flags(ntlm::kNegotiateFlags) {}
NTLM_AuthRequest::~NTLM_AuthRequest() = default;

namespace {
// Adds text to the payload and points field at it; a null text leaves both untouched. With 32
// fixed bytes, "LAB" goes to offset 32 and ends at 35, so the next field gets a pad byte and
// starts at 36. Setting the same field twice points it at the newer text, but the older bytes stay
// in the payload.
void appendField(std::vector<unsigned char>& payload, size_t fixed, NTLMBuffer& field, const char* text) {
  if (!text) return;
  size_t n = std::strlen(text);
  // The length field has 16 bits, so longer text is cut to 65535 bytes.
  if (n > 0xFFFF) n = 0xFFFF;
  size_t at = fixed + payload.size();
  if (at & 1) payload.push_back(0);
  field.encode(static_cast<uint32_t>(at), static_cast<uint16_t>(n));
  payload.insert(payload.end(), text, text + n);
}
}  // namespace

void NTLM_AuthRequest::setDomain(const char* text) { appendField(payload, 32, domain, text); }
void NTLM_AuthRequest::setWorkstation(const char* text) { appendField(payload, 32, workstation, text); }

unsigned char* NTLM_AuthRequest::toStream(int* length) const {
  // The 32 fixed bytes are the signature, type 1 at 8, flags at 12, domain buffer at 16 and
  // workstation buffer at 24. The setters computed their offsets from this same 32, so the two
  // must change together.
  std::vector<unsigned char> m(32);
  std::memcpy(m.data(), kSignature, 8);
  put32(&m[8], 1);
  put32(&m[12], flags);
  domain.streamWrite(&m[16]);
  workstation.streamWrite(&m[24]);
  m.insert(m.end(), payload.begin(), payload.end());
  return copyOut(m, length);
}

// ---- Challenge message

NTLM_AuthChallenge::NTLM_AuthChallenge() = default;
NTLM_AuthChallenge::~NTLM_AuthChallenge() { clear(); }

void NTLM_AuthChallenge::clear() {
  std::free(targetName);
  std::free(targetInfo);
  targetName = nullptr;
  targetInfo = nullptr;
  targetInfoLength = 0;
  targetNameBuffer = NTLMBuffer();
  targetInfoBuffer = NTLMBuffer();
  flags = 0;
  std::memset(challenge, 0, sizeof challenge);
}

bool NTLM_AuthChallenge::parseStream(const unsigned char* bytes, size_t length) {
  // Old values go first, so a refused challenge leaves the object empty and not with the previous
  // server's data.
  clear();
  if (!bytes || length < 32 || length > ntlm::kMaxChallengeLength) return false;
  if (std::memcmp(bytes, kSignature, 8) != 0 || get32(bytes + 8) != 2) return false;
  targetNameBuffer.streamRead(bytes + 12);
  flags = get32(bytes + 20);
  std::memcpy(challenge, bytes + 24, 8);
  // Bytes 32-39 are the context, not used. The target information is read
  // only when the message holds its whole security buffer.
  if (length >= 48) targetInfoBuffer.streamRead(bytes + 40);
  // Both buffers are checked before either is followed. In a message of 32 to 47 bytes the target
  // information buffer is still zero from clear and passes as empty.
  if (!targetNameBuffer.fits(length) || !targetInfoBuffer.fits(length)) {
    clear();
    return false;
  }
  if (targetNameBuffer.length > 0) {
    VxmBuffer<char> name(256);
    // The flags decide how the name is read, so they have to be parsed before this point. strdup
    // gives the object its own copy, which outlives the local buffer.
    if (!targetNameBuffer.getAsStringBuffer(bytes, name, (flags & ntlm::kUnicode) != 0) ||
        !(targetName = strdup(name.data))) {
      clear();
      return false;
    }
  }
  if (targetInfoBuffer.length > 0) {
    targetInfo = static_cast<unsigned char*>(std::malloc(targetInfoBuffer.length));
    if (!targetInfo) {
      clear();
      return false;
    }
    std::memcpy(targetInfo, bytes + targetInfoBuffer.offset, targetInfoBuffer.length);
    targetInfoLength = targetInfoBuffer.length;
  }
  return true;
}

// The pointer still belongs to the challenge and ends with its next parse, clear or destruction.
// Null means that no target information came, which compute uses to decide whether to send an LM
// response.
const unsigned char* NTLM_AuthChallenge::getTargetInfoBuf(int* length) const {
  if (length) *length = targetInfoLength;
  return targetInfoLength > 0 ? targetInfo : nullptr;
}

// ---- Authenticate message

NTLM_AuthResponse::NTLM_AuthResponse(const NTLM_AuthChallenge& challenge) : message(64) {
  // Of the server's flags, just these choices are taken over: session security, signing and the
  // text encoding. The rest of the answer's flags come from the constant.
  uint32_t c = challenge.getFlags();
  flags = ntlm::kAuthenticateFlags;
  if (c & ntlm::kExtendedSessionSecurity) flags |= ntlm::kExtendedSessionSecurity;
  if (c & ntlm::kAlwaysSign) flags |= ntlm::kAlwaysSign;
  unicode = (c & ntlm::kUnicode) != 0;
  if (!unicode) flags |= ntlm::kOem;
  if (unicode) converter = ConverterCreate(nullptr, "UTF-16LE");
  valid = true;
}

// Reads a finished authenticate message. On a refusal it returns before valid is set, and the
// getters depend on that flag.
NTLM_AuthResponse::NTLM_AuthResponse(const unsigned char* bytes, size_t length) {
  if (!bytes || length < 64 || std::memcmp(bytes, kSignature, 8) != 0 || get32(bytes + 8) != 3) return;
  const unsigned char* p = bytes + 12;
  // The six buffers take bytes 12 to 59 in this order, 8 bytes each, which puts the flags at 60.
  // toStream writes them in the same order.
  for (NTLMBuffer* b : {&lmResponse, &ntlmResponse, &domain, &user, &workstation, &sessionKey}) {
    p = b->streamRead(p);
    if (!b->fits(length)) return;
  }
  flags = get32(bytes + 60);
  unicode = (flags & ntlm::kUnicode) != 0;
  message.assign(bytes, bytes + length);
  valid = true;
}

NTLM_AuthResponse::~NTLM_AuthResponse() {
  ConverterRelease(&converter);
  // OPENSSL_cleanse is used because a plain memset just before the object dies may be optimised
  // away, leaving the hashes in memory.
  OPENSSL_cleanse(ntHash, sizeof ntHash);
  OPENSSL_cleanse(ntlmV2Hash, sizeof ntlmV2Hash);
}

// Makes later responses use this time in place of the clock, so the same inputs give the same
// bytes. It must be called before compute.
void NTLM_AuthResponse::setTimestamp(uint64_t fileTime) {
  fixedTime = true;
  timestamp = fileTime;
}

uint64_t NTLM_AuthResponse::CurrentFileTime() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  // File time counts units of 100 nanoseconds: 1.5 seconds after the Unix epoch is 15,000,000
  // units, plus the constant that shifts the starting point.
  return static_cast<uint64_t>(ts.tv_sec) * 10000000ULL + static_cast<uint64_t>(ts.tv_nsec) / 100ULL +
         ntlm::kFileTimeUnixEpoch;
}

// A text as it goes into the message: UTF-16LE in Unicode mode (converted
// from the locale's character set), its bytes otherwise.
bool NTLM_AuthResponse::encodeText(const char* text, std::vector<unsigned char>& out) const {
  out.clear();
  size_t n = std::strlen(text);
  if (!unicode) {
    out.assign(text, text + n);
    return true;
  }
  if (!converter) return false;
  // Four output bytes per input byte, plus four, leave ample room for UTF-16, so one conversion
  // call is enough.
  out.resize(4 * n + 4);
  const char* in = text;
  size_t inLeft = n;
  char* o = reinterpret_cast<char*>(out.data());
  size_t outLeft = out.size();
  ConverterTranslate(converter, nullptr, nullptr, nullptr, nullptr);  // reset the shift state
  // Input left over counts as failure, because a name or password converted in part would produce
  // a wrong hash.
  if (ConverterTranslate(converter, &in, &inLeft, &o, &outLeft) < 0 || inLeft != 0) return false;
  // Cuts the vector to what was written: "AB" starts with 12 bytes, leaves 8 unused and ends as 4.
  out.resize(out.size() - outLeft);
  return true;
}

// Appends data to the message and records its place in field. A length above 65535 is refused here
// and not cut, since a shortened response would be worthless.
bool NTLM_AuthResponse::place(NTLMBuffer& field, const unsigned char* data, size_t length) {
  if (length > 0xFFFF) return false;
  // The padding must come before encode: once the size is even, encode leaves the offset alone and
  // it matches where the data is inserted.
  if (message.size() & 1) message.push_back(0);
  field.encode(static_cast<uint32_t>(message.size()), static_cast<uint16_t>(length));
  if (message.size() + length > UINT32_MAX) return false;
  message.insert(message.end(), data, data + length);
  return true;
}

bool NTLM_AuthResponse::buildNTLMHash(const char* password) {
  // The hash is built once per object: after a success, later calls return here without looking at
  // the password.
  if (hashBuilt) return true;
  std::vector<unsigned char> bytes;
  if (!encodeText(password, bytes)) return false;
  QbxDigest* d = Qbx_CreateDigest("md4");
  if (!d) {
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return false;
  }
  unsigned char* out = nullptr;
  int n = 0;
  bool ok = Qbx_UpdateDigest(d, bytes.data(), static_cast<int>(bytes.size())) == 1 && Qbx_DoDigest(d, &out, &n) == 1 &&
            n == 16;
  if (ok) std::memcpy(ntHash, out, 16);
  // The digest and, below, the converted password are wiped before their memory is given up, since
  // the NT hash is enough to answer a challenge in place of the password.
  if (out) OPENSSL_cleanse(out, static_cast<size_t>(n));
  std::free(out);
  Qbx_ReleaseDigest(&d);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  hashBuilt = ok;
  return ok;
}

// Needs ntHash, which is the HMAC key, so buildNTLMHash must have succeeded first. Just the user
// name is upper-cased: "alice" and "Corp" are hashed as "ALICECorp". The domain keeps its case and
// must be the same text that goes into the message.
bool NTLM_AuthResponse::buildNTLMV2Hash(const char* domainText, const char* userText) {
  std::string upper(userText);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string joined = upper + domainText;
  std::vector<unsigned char> bytes;
  if (!encodeText(joined.c_str(), bytes)) return false;
  return hmacMd5(ntHash, bytes.data(), bytes.size(), ntlmV2Hash);
}

// The 24 bytes are a 16-byte HMAC over both challenges, followed by the client challenge, which
// the server needs to repeat the calculation.
bool NTLM_AuthResponse::createLmV2Response(const unsigned char* serverChallenge, const unsigned char* clientChallenge,
                                           unsigned char out[24]) const {
  unsigned char data[16];
  std::memcpy(data, serverChallenge, 8);
  std::memcpy(data + 8, clientChallenge, 8);
  if (!hmacMd5(ntlmV2Hash, data, 16, out)) return false;
  std::memcpy(out + 16, clientChallenge, 8);
  return true;
}

bool NTLM_AuthResponse::createNtlmV2Response(const unsigned char* serverChallenge, const unsigned char* targetInfo,
                                             int targetInfoLength, const unsigned char* clientChallenge,
                                             std::vector<unsigned char>& out) const {
  if (targetInfoLength < 0 || (targetInfoLength > 0 && !targetInfo)) return false;
  // The blob: version 1.1, reserved, time stamp, client challenge, reserved,
  // the target information as received, reserved.
  std::vector<unsigned char> blob(28, 0);
  blob[0] = 0x01;
  blob[1] = 0x01;
  uint64_t t = fixedTime ? timestamp : CurrentFileTime();
  // The time goes in low byte first, at bytes 8 to 15, directly before the client challenge at 16.
  for (int i = 0; i < 8; i++) blob[8 + i] = static_cast<unsigned char>(t >> (8 * i));
  std::memcpy(&blob[16], clientChallenge, 8);
  if (targetInfoLength > 0) blob.insert(blob.end(), targetInfo, targetInfo + targetInfoLength);
  blob.insert(blob.end(), 4, 0);
  // The proof covers the server challenge followed by the blob, but the response carries the proof
  // and the blob alone, as the server knows its own challenge. With 10 bytes of target information
  // the blob has 42 bytes and the response 58.
  std::vector<unsigned char> data(serverChallenge, serverChallenge + 8);
  data.insert(data.end(), blob.begin(), blob.end());
  unsigned char proof[16];
  if (!hmacMd5(ntlmV2Hash, data.data(), data.size(), proof)) return false;
  out.assign(proof, proof + 16);
  out.insert(out.end(), blob.begin(), blob.end());
  return true;
}

// Fills the message in the order domain, user, workstation, LM response, NTLM response.
// workstationText may be null and is then left out; the other pointers are required. After a false
// return the message may be partly filled and should not be sent.
bool NTLM_AuthResponse::compute(const NTLM_AuthChallenge& challenge, const char* userText, const char* password,
                                const char* workstationText, const unsigned char* clientChallenge) {
  if (!userText || !password || !clientChallenge || !valid) return false;
  std::string domainPart, userPart;
  if (const char* bs = std::strstr(userText, "\\\\")) {
    domainPart.assign(userText, bs);
    userPart = bs + 2;
  } else if (const char* at = std::strchr(userText, '@')) {
    // "alice@lab" gives user "alice" and domain "lab". A name without a separator takes the domain
    // from the server's target name, else from the workstation, and fails when there is neither.
    userPart.assign(userText, at);
    domainPart = at + 1;
  } else {
    userPart = userText;
    if (challenge.getTargetName())
      domainPart = challenge.getTargetName();
    else if (workstationText)
      domainPart = workstationText;
    else
      return false;
  }
  // Starts the payload afresh after 64 zero bytes. That space is reserved for the fixed part, so
  // the offsets recorded by place are already final.
  message.assign(64, 0);
  std::vector<unsigned char> text;
  if (!encodeText(domainPart.c_str(), text) || !place(domain, text.data(), text.size())) return false;
  if (!encodeText(userPart.c_str(), text) || !place(user, text.data(), text.size())) return false;
  if (workstationText && (!encodeText(workstationText, text) || !place(workstation, text.data(), text.size())))
    return false;
  if (!buildNTLMHash(password) || !buildNTLMV2Hash(domainPart.c_str(), userPart.c_str())) return false;
  int infoLength = 0;
  const unsigned char* info = challenge.getTargetInfoBuf(&infoLength);
  // The LM response goes in just when the challenge had no target information; otherwise nothing
  // is placed for it.
  if (!info) {
    unsigned char lm[24];
    if (!createLmV2Response(challenge.getChallenge(), clientChallenge, lm) || !place(lmResponse, lm, sizeof lm))
      return false;
  }
  std::vector<unsigned char> nt;
  if (!createNtlmV2Response(challenge.getChallenge(), info, infoLength, clientChallenge, nt) ||
      !place(ntlmResponse, nt.data(), nt.size()))
    return false;
  return true;
}

unsigned char* NTLM_AuthResponse::toStream(int* length) const {
  // The fixed part is written into a copy at this late point because the buffers are complete only
  // after compute. The stored message keeps its payload unchanged, so the call can be repeated.
  std::vector<unsigned char> m = message;
  if (m.size() < 64) m.resize(64);
  std::memcpy(m.data(), kSignature, 8);
  put32(&m[8], 3);
  unsigned char* p = &m[12];
  for (const NTLMBuffer* b : {&lmResponse, &ntlmResponse, &domain, &user, &workstation, &sessionKey})
    p = b->streamWrite(p);
  put32(&m[60], flags);
  return copyOut(m, length);
}

// False means that the message is not valid, the field is empty or memory ran out, so an absent
// name is reported as a failure and not as empty text.
bool NTLM_AuthResponse::readText(const NTLMBuffer& field, VxmBuffer<char>& out) const {
  if (!valid || field.length == 0 || message.empty()) return false;
  return field.getAsStringBuffer(message.data(), out, unicode);
}

bool NTLM_AuthResponse::getDomain(VxmBuffer<char>& out) const { return readText(domain, out); }
bool NTLM_AuthResponse::getUser(VxmBuffer<char>& out) const { return readText(user, out); }
bool NTLM_AuthResponse::getWorkstation(VxmBuffer<char>& out) const { return readText(workstation, out); }

// The raw getters return the bytes as they stand in the message. Testing valid first matters,
// since a refused message may have left buffers that were read but did not fit.
bool NTLM_AuthResponse::getlmResponse(VxmBuffer<unsigned char>& out) const {
  return valid && lmResponse.length > 0 && lmResponse.getAsBuffer(message.data(), out);
}
bool NTLM_AuthResponse::getntlmResponse(VxmBuffer<unsigned char>& out) const {
  return valid && ntlmResponse.length > 0 && ntlmResponse.getAsBuffer(message.data(), out);
}
bool NTLM_AuthResponse::getSessionKey(VxmBuffer<unsigned char>& out) const {
  return valid && sessionKey.length > 0 && sessionKey.getAsBuffer(message.data(), out);
}

}  // namespace transport
