// NTLM messages: the negotiate message's bytes, the published NTLMv2
// vectors (fixed time stamp and client challenge), authenticate-message
// flags, fields and domain forms, and challenges refused for their bounds.
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Converter.h"
#include "http/NTLM.h"
#include "impl/Qbx_Security.h"
#include "nwx_test_util.h"

using transport::NTLM_AuthChallenge;
using transport::NTLM_AuthRequest;
using transport::NTLM_AuthResponse;

namespace {

std::string le16(unsigned v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
std::string le32(unsigned v) { return le16(v & 0xFFFF) + le16(v >> 16); }
std::string utf16(const std::string& ascii) {
  std::string r;
  for (char c : ascii) r += std::string{c, '\0'};
  return r;
}
std::string unhex(const std::string& h) {
  std::string r;
  for (size_t i = 0; i + 1 < h.size(); i += 2) r += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return r;
}
std::string hexOf(const unsigned char* p, size_t n) { return nwxtest::hex(std::string(reinterpret_cast<const char*>(p), n)); }

// A challenge message: fixed part of 48 bytes, then the target name and the
// target information.
std::string challengeMessage(unsigned flags, const std::string& name, const std::string& info,
                             const std::string& serverChallenge = unhex("0123456789abcdef")) {
  std::string m = std::string("NTLMSSP", 8) + le32(2);
  m += le16(static_cast<unsigned>(name.size())) + le16(static_cast<unsigned>(name.size())) + le32(48);
  m += le32(flags) + serverChallenge + std::string(8, '\0');
  m += le16(static_cast<unsigned>(info.size())) + le16(static_cast<unsigned>(info.size())) +
       le32(48 + static_cast<unsigned>(name.size()));
  return m + name + info;
}

bool parse(NTLM_AuthChallenge& c, const std::string& m) {
  return c.parseStream(reinterpret_cast<const unsigned char*>(m.data()), m.size());
}

// The published example's target information: NetBIOS domain "Domain",
// NetBIOS computer "Server", end of list.
const std::string kAvPairs = le16(2) + le16(12) + utf16("Domain") + le16(1) + le16(12) + utf16("Server") + le32(0);
const unsigned char kClient[8] = {0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa};

std::string stream(const NTLM_AuthResponse& r) {
  int n = 0;
  unsigned char* m = r.toStream(&n);
  std::string s(reinterpret_cast<char*>(m), static_cast<size_t>(n));
  std::free(m);
  return s;
}

class NwxNtlm : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Qbx_CryptoInitialize(), 1);
    ASSERT_TRUE(ConverterDefaultInitialize("UTF-8"));
  }
  void TearDown() override {
    ConverterDefaultFinalize();
    Qbx_CryptoTerminate();
  }
};

}  // namespace

TEST_F(NwxNtlm, NegotiateMessage) {
  NTLM_AuthRequest r;
  int n = 0;
  unsigned char* m = r.toStream(&n);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(m), static_cast<size_t>(n)),
            std::string("NTLMSSP", 8) + le32(1) + le32(0x00088205) + std::string(16, '\0'));
  std::free(m);
  NTLM_AuthRequest named;
  named.setDomain("DOM");
  named.setWorkstation("WS");
  m = named.toStream(&n);
  std::string s(reinterpret_cast<char*>(m), static_cast<size_t>(n));
  std::free(m);
  // Domain at 32, workstation at the next even offset after one padding byte.
  EXPECT_EQ(s.substr(16, 16), le16(3) + le16(3) + le32(32) + le16(2) + le16(2) + le32(36));
  EXPECT_EQ(s.substr(32), std::string("DOM\0WS", 6));
}

// MS-NLMP 4.2.4: user "User", domain "Domain", password "Password", server
// challenge 0123456789abcdef, client challenge aa..aa, time stamp 0.
TEST_F(NwxNtlm, PublishedNtlmV2Vectors) {
  NTLM_AuthChallenge c;
  ASSERT_TRUE(parse(c, challengeMessage(0x00888205, utf16("Server"), kAvPairs)));
  EXPECT_STREQ(c.getTargetName(), "Server");
  NTLM_AuthResponse r(c);
  r.setTimestamp(0);
  ASSERT_TRUE(r.compute(c, "Domain\\\\User", "Password", nullptr, kClient));
  EXPECT_EQ(hexOf(r.getNTHash(), 16), "a4f49c406510bdcab6824ee7c30fd852");
  EXPECT_EQ(hexOf(r.getNTLMV2Hash(), 16), "0c868a403bfd7a93a3001ef22ef02e3f");
  unsigned char lm[24];
  ASSERT_TRUE(r.createLmV2Response(c.getChallenge(), kClient, lm));
  EXPECT_EQ(hexOf(lm, 24), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");

  std::string m = stream(r);
  NTLM_AuthResponse read(reinterpret_cast<const unsigned char*>(m.data()), m.size());
  ASSERT_TRUE(read.isValid());
  VxmBuffer<unsigned char> nt(64);
  ASSERT_TRUE(read.getntlmResponse(nt));
  ASSERT_EQ(nt.length, 48u + kAvPairs.size());
  EXPECT_EQ(hexOf(nt.data, 16), "68cd0ab851e51c96aabc927bebef6a1c");
  EXPECT_EQ(hexOf(nt.data + 16, 28), "0101000000000000" "0000000000000000" "aaaaaaaaaaaaaaaa" "00000000");
  EXPECT_EQ(std::string(reinterpret_cast<char*>(nt.data) + 44, kAvPairs.size() + 4), kAvPairs + le32(0));
  VxmBuffer<unsigned char> lmField(32);
  EXPECT_FALSE(read.getlmResponse(lmField));  // target information present: no LMv2
  VxmBuffer<char> text(32);
  ASSERT_TRUE(read.getDomain(text));
  EXPECT_STREQ(text.data, "Domain");
  ASSERT_TRUE(read.getUser(text));
  EXPECT_STREQ(text.data, "User");
  EXPECT_FALSE(read.getWorkstation(text));
  // The challenge's extended session security and Unicode, echoed.
  EXPECT_EQ(read.getFlags(), 0x00800201u | 0x80000u | 0x8000u);
}

// Without a fixed time stamp the blob carries the real FILETIME, full
// precision, most significant byte untouched.
TEST_F(NwxNtlm, TimeStampIsTheCurrentFileTime) {
  NTLM_AuthChallenge c;
  ASSERT_TRUE(parse(c, challengeMessage(0x00888205, utf16("Server"), kAvPairs)));
  NTLM_AuthResponse r(c);
  uint64_t before = NTLM_AuthResponse::CurrentFileTime();
  ASSERT_TRUE(r.compute(c, "User", "Password", nullptr, kClient));
  uint64_t after = NTLM_AuthResponse::CurrentFileTime();
  std::string m = stream(r);
  NTLM_AuthResponse read(reinterpret_cast<const unsigned char*>(m.data()), m.size());
  VxmBuffer<unsigned char> nt(64);
  ASSERT_TRUE(read.getntlmResponse(nt));
  uint64_t t = 0;
  for (int i = 7; i >= 0; i--) t = (t << 8) | nt.data[24 + i];
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
  EXPECT_GT(before, 116444736000000000ULL + 1700000000ULL * 10000000ULL);
}

TEST_F(NwxNtlm, LmV2OnlyWithoutTargetInfoAndDomainForms) {
  NTLM_AuthChallenge c;
  ASSERT_TRUE(parse(c, challengeMessage(0x00088205, utf16("DOM"), "")));
  struct {
    const char* user;
    const char* workstation;
  } forms[] = {{"DOM\\\\bob", nullptr}, {"bob@DOM", nullptr}, {"bob", nullptr}};
  std::string firstDomainField;
  for (const auto& f : forms) {
    NTLM_AuthResponse r(c);
    r.setTimestamp(0);
    ASSERT_TRUE(r.compute(c, f.user, "pw", f.workstation, kClient)) << f.user;
    std::string m = stream(r);
    NTLM_AuthResponse read(reinterpret_cast<const unsigned char*>(m.data()), m.size());
    VxmBuffer<char> text(32);
    ASSERT_TRUE(read.getDomain(text));
    EXPECT_STREQ(text.data, "DOM") << f.user;
    ASSERT_TRUE(read.getUser(text));
    EXPECT_STREQ(text.data, "bob") << f.user;
    VxmBuffer<unsigned char> lm(32);
    ASSERT_TRUE(read.getlmResponse(lm)) << f.user;
    EXPECT_EQ(lm.length, 24u);
    EXPECT_EQ(read.getFlags(), 0x00888201u);
  }
  // One backslash is not a separator; a user without domain, target name
  // or workstation is refused; so is a missing password.
  NTLM_AuthChallenge anonymous;
  ASSERT_TRUE(parse(anonymous, challengeMessage(0x00088205, "", "")));
  NTLM_AuthResponse r(anonymous);
  EXPECT_FALSE(r.compute(anonymous, "bob", "pw", nullptr, kClient));
  EXPECT_TRUE(r.compute(anonymous, "bob", "pw", "WS1", kClient));
  EXPECT_FALSE(r.compute(anonymous, "bob", nullptr, "WS1", kClient));
  EXPECT_FALSE(r.compute(anonymous, nullptr, "pw", "WS1", kClient));
}

// OEM mode (no Unicode flag): texts one byte per character, an odd-length
// domain followed by one padding byte.
TEST_F(NwxNtlm, OemModePadsOddFields) {
  NTLM_AuthChallenge c;
  ASSERT_TRUE(parse(c, challengeMessage(0x00000204, "ODD", "")));
  EXPECT_STREQ(c.getTargetName(), "ODD");
  NTLM_AuthResponse r(c);
  ASSERT_TRUE(r.compute(c, "bob", "pw", nullptr, kClient));
  std::string m = stream(r);
  EXPECT_EQ(m.substr(28, 8), le16(3) + le16(3) + le32(64));  // domain
  EXPECT_EQ(m.substr(36, 8), le16(3) + le16(3) + le32(68));  // user after one padding byte
  EXPECT_EQ(m.substr(64, 7), std::string("ODD\0bob", 7));
  EXPECT_EQ(m.substr(60, 4), le32(0x00800203));
}

// Only challenges whose fields lie inside the received bytes are accepted.
TEST_F(NwxNtlm, ChallengesRefusedForTheirBounds) {
  std::string good = challengeMessage(0x00888205, utf16("Server"), kAvPairs);
  std::string badOffset = good;
  badOffset.replace(44, 4, le32(static_cast<unsigned>(good.size())));  // target info past the end
  std::string badLength = good;
  badLength.replace(12, 2, le16(0xFFFF));  // target name longer than the message
  std::string type3 = good;
  type3.replace(8, 4, le32(3));
  std::string wrongSignature = good;
  wrongSignature[0] = 'X';
  std::string oversize = challengeMessage(0x00888205, "", std::string(transport::ntlm::kMaxChallengeLength, 'i'));
  struct {
    const char* what;
    std::string bytes;
    bool accepted;
  } cases[] = {
      {"whole", good, true},
      {"through the server challenge", challengeMessage(0x00088205, "", "").substr(0, 32), true},
      {"target name cut off", good.substr(0, 32), false},
      {"cut inside the server challenge", good.substr(0, 31), false},
      {"cut inside the target information", good.substr(0, good.size() - 1), false},
      {"target information past the end", badOffset, false},
      {"target name longer than the message", badLength, false},
      {"type 3", type3, false},
      {"wrong signature", wrongSignature, false},
      {"oversize", oversize, false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    NTLM_AuthChallenge parsed;
    EXPECT_EQ(parse(parsed, c.bytes), c.accepted) << c.what;
  }
  NTLM_AuthChallenge shortOne;
  ASSERT_TRUE(parse(shortOne, challengeMessage(0x00088205, "", "").substr(0, 32)));
  int n = -1;
  EXPECT_EQ(shortOne.getTargetInfoBuf(&n), nullptr);
  EXPECT_EQ(n, 0);
  // The reading side of the authenticate message checks its bounds too.
  std::string t3 = std::string("NTLMSSP", 8) + le32(3) + le16(16) + le16(16) + le32(60) + std::string(44, '\0');
  NTLM_AuthResponse read(reinterpret_cast<const unsigned char*>(t3.data()), t3.size());
  EXPECT_FALSE(read.isValid());
}

// Without OpenSSL's legacy provider there is no MD4: the answer fails
// with OpenSSL's error, nothing else of the message is made.
TEST(NwxCryptoNoLegacy, NtlmAnswerFails) {
  if (!std::getenv("QBX_TEST_NO_LEGACY")) GTEST_SKIP() << "needs OPENSSL_MODULES pointing to an empty folder";
  ASSERT_EQ(Qbx_CryptoInitialize(), 1);
  ASSERT_TRUE(ConverterDefaultInitialize("UTF-8"));
  NTLM_AuthChallenge c;
  ASSERT_TRUE(parse(c, challengeMessage(0x00888205, utf16("Server"), kAvPairs)));
  NTLM_AuthResponse r(c);
  EXPECT_FALSE(r.compute(c, "User", "Password", nullptr, kClient));
  EXPECT_STRNE(Qbx_CryptoGetLastError(), "");
  ConverterDefaultFinalize();
  Qbx_CryptoTerminate();
}
