// Crypto primitives against the openssl command on tables of vectors (MD4
// and Blowfish through the legacy provider on both sides), the layer without
// the legacy provider, and the random values' forms.
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "Converter.h"
#include "impl/Qbx_Security.h"
#include "nwx_test_util.h"

namespace {

// Appended to openssl commands whose algorithms need the legacy provider. Once a provider is named
// on the command line, openssl no longer loads the default one by itself, so both must be named:
// legacy for MD4 and Blowfish, default for the rest. The leading space lets it follow a command or
// option directly.
const char kProviders[] = " -provider legacy -provider default";

// The length is passed separately, so zero bytes in a digest, key or IV are kept.
std::string hexOf(const unsigned char* p, size_t n) { return nwxtest::hex(std::string(reinterpret_cast<const char*>(p), n)); }

// First word of the command's output, lower case, colons removed.
std::string firstWord(std::string s) {
  // Digest output made with -r has the file name after a space; kdf output is one word and a
  // newline. With neither present, find_first_of gives npos and the whole string is kept.
  s = s.substr(0, s.find_first_of(" \n"));
  std::string r;
  // Key derivation output such as "0C:60:C8" becomes "0c60c8", the form hexOf gives. The cast to
  // unsigned char is needed because tolower is undefined for negative char values.
  for (char c : s)
    if (c != ':') r += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Starts the crypto layer and the converter anew for each test and ends them in the reverse order.
// A failed ASSERT in SetUp makes gtest skip the test body, though TearDown still runs.
class NwxCrypto : public ::testing::Test {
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

// Gives the digest in hex, or the word "null" when no digest object could be made and "fail" when
// the final step fails. Neither word can equal a hex digest, so an error shows up as a plain
// mismatch in the caller's EXPECT_EQ.
std::string digest(const char* name, const std::string& data) {
  QbxDigest* d = Qbx_CreateDigest(name);
  if (!d) return "null";
  // Fed in two steps to exercise the update.
  Qbx_UpdateDigest(d, data.data(), static_cast<int>(data.size() / 2));
  // The second step takes what the halving left over: "abc" is fed as 1 and 2 bytes, and an empty
  // input as two updates of length 0.
  Qbx_UpdateDigest(d, data.data() + data.size() / 2, static_cast<int>(data.size() - data.size() / 2));
  unsigned char* out = nullptr;
  int n = 0;
  std::string r = Qbx_DoDigest(d, &out, &n) ? hexOf(out, static_cast<size_t>(n)) : "fail";
  // The result buffer is allocated by Qbx_DoDigest and belongs to the caller. Its bytes are
  // already copied into r, and free accepts the null that remains if nothing was allocated.
  std::free(out);
  Qbx_ReleaseDigest(&d);
  return r;
}

}  // namespace

TEST_F(NwxCrypto, DigestsEqualOpensslDgst) {
  // No bytes at all, less than one block, and 1002 bytes, which span several blocks of each digest
  // and end in two bytes that are not printable text.
  std::string inputs[] = {"", "abc", std::string(1000, 'x') + "\x01\xff"};
  // The mixed case is deliberate: the layer gets each name as written here, while the openssl
  // command gets it in lower case.
  for (const char* name : {"md4", "MD5", "sha1", "SHA224", "sha256", "sha384", "sha512"}) {
    for (const std::string& in : inputs) {
      std::string lowerName = name;
      for (char& c : lowerName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // The option -r puts the digest first on the line, where firstWord looks for it. For the
      // empty input the command reads /dev/null and so meets the end of its input at once.
      std::string ref = firstWord(nwxtest::run("openssl dgst -" + lowerName + kProviders + " -r" +
                                               (in.empty() ? " </dev/null" : ""), in));
      EXPECT_EQ(digest(name, in), ref) << name << " of " << in.size() << " bytes";
    }
  }
  // Case is ignored but a hyphen is not: "sha256" is accepted above, "SHA-256" is refused.
  EXPECT_EQ(digest("SHA-256", "abc"), "null");
  EXPECT_STREQ(Qbx_CryptoGetLastError(), "Unsupported hash");
  QbxDigest* d = Qbx_CreateDigest(nullptr);  // null is SHA-1
  ASSERT_NE(d, nullptr);
  // These four bytes must leave no trace after the reinit. If they did, the result would differ
  // from the one-call SHA-1 of "abc" below.
  Qbx_UpdateDigest(d, "junk", 4);
  ASSERT_EQ(Qbx_ReinitDigest(d), 1);
  Qbx_UpdateDigest(d, "abc", 3);
  unsigned char* out = nullptr;
  int n = 0;
  ASSERT_EQ(Qbx_DoDigest(d, &out, &n), 1);
  unsigned char sha1[20];
  ASSERT_EQ(Qbx_CryptoSHA1("abc", 3, sha1), 1);
  EXPECT_EQ(hexOf(out, static_cast<size_t>(n)), hexOf(sha1, 20));
  // The known SHA-1 of "abc" pins the value itself; the line before only shows that the two ways
  // of computing it agree.
  EXPECT_EQ(hexOf(sha1, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  std::free(out);
  Qbx_ReleaseDigest(&d);
}

TEST_F(NwxCrypto, HmacAndPbkdf2EqualOpenssl) {
  // The key holds a control byte and a space, so it goes to openssl as hexkey, in a form the shell
  // cannot alter.
  const std::string key = "k\x01y secret";
  const std::string data = "what do ya want for nothing?";
  // The code passed to the layer is the bit length for the SHA-2 digests, but 5 selects MD5 and
  // 1024 selects SHA-1.
  struct Size {
    int code;
    const char* name;
  } sizes[] = {{5, "md5"}, {224, "sha224"}, {256, "sha256"}, {384, "sha384"}, {512, "sha512"}, {1024, "sha1"}};
  for (const Size& s : sizes) {
    // 64 bytes hold the longest result, that of SHA-512; n receives the length actually written.
    unsigned char out[64];
    unsigned int n = 0;
    ASSERT_EQ(Qbx_CryptoHMAC(s.code, key.data(), static_cast<int>(key.size()), data.data(),
                             static_cast<int>(data.size()), out, &n), 1);
    std::string ref = firstWord(nwxtest::run(std::string("openssl dgst -") + s.name + " -mac HMAC -macopt hexkey:" +
                                                 nwxtest::hex(key) + " -r",
                                             data));
    EXPECT_EQ(hexOf(out, n), ref) << s.name;
  }
  unsigned char out[64];
  unsigned int n = 0;
  // A code outside the table returns 0 and sets the last error, with no fallback to another
  // digest.
  EXPECT_EQ(Qbx_CryptoHMAC(100, "k", 1, "d", 1, out, &n), 0);
  EXPECT_STREQ(Qbx_CryptoGetLastError(), "Unsupported SHA size");

  // One derivation, with the digest named twice: hash as the layer takes it, opensslDigest as the
  // command takes it. The MD4 row is why the kdf command needs kProviders.
  struct Kdf {
    const char* password;
    const char* salt;
    int iterations;
    const char* hash;
    const char* opensslDigest;
    int length;
  } kdfs[] = {
      {"password", "salt", 1, "SHA1", "SHA1", 20},
      {"p\xc3\xa4ss word", "NaCl-salt", 1000, "sha256", "SHA256", 32},
      {"pw", "s", 100, "SHA512", "SHA512", 64},
      {"pw", "s", 10, "md4", "MD4", 16},
  };
  for (const Kdf& k : kdfs) {
    unsigned char* key2 = Qbx_PBKDF2_GenerateKey(k.password, static_cast<int>(std::strlen(k.password)),
                                                  reinterpret_cast<const unsigned char*>(k.salt),
                                                  static_cast<int>(std::strlen(k.salt)), k.iterations, k.hash, k.length);
    ASSERT_NE(key2, nullptr) << k.hash << ": " << Qbx_CryptoGetLastError();
    // Password and salt travel as hex because one row has a space and bytes beyond ASCII, which
    // would otherwise depend on shell quoting.
    std::string ref = firstWord(nwxtest::run(
        std::string("openssl kdf") + kProviders + " -keylen " + std::to_string(k.length) + " -kdfopt digest:" +
        k.opensslDigest + " -kdfopt hexpass:" + nwxtest::hex(k.password) + " -kdfopt hexsalt:" + nwxtest::hex(k.salt) +
        " -kdfopt iter:" + std::to_string(k.iterations) + " PBKDF2"));
    EXPECT_EQ(hexOf(key2, static_cast<size_t>(k.length)), ref) << k.hash;
    // The derived key is a heap buffer of k.length bytes that the caller must free.
    std::free(key2);
  }
  // The salt is null with length 0 here, but the message shows that the hyphenated hash name is
  // what gets refused, as in Qbx_CreateDigest.
  EXPECT_EQ(Qbx_PBKDF2_GenerateKey("p", 1, nullptr, 0, 1, "SHA-1", 16), nullptr);
  EXPECT_STREQ(Qbx_CryptoGetLastError(), "Unsupported hash");
}

TEST_F(NwxCrypto, CiphersEqualOpensslEnc) {
  // keyBytes and ivBytes say how much of the key object's buffers to print for the command. An
  // ivBytes of 0 marks an ECB mode, which uses no IV, so the -iv option is left out.
  struct Cipher {
    const char* name;
    int keyBytes;
    int ivBytes;
  } ciphers[] = {{"aes-256-cbc", 32, 16}, {"aes-128-ecb", 16, 0}, {"bf-cbc", 16, 8}, {"bf-ecb", 16, 0},
                 {"des-ede3-cbc", 24, 8}};
  // These 41 bytes are no multiple of a block, so padding is exercised: with 16-byte AES blocks
  // and 8-byte Blowfish or DES blocks alike they grow to 48.
  const std::string plain = "Seventeen bytes!! and then some more text";
  for (const Cipher& c : ciphers) {
    SCOPED_TRACE(c.name);
    QbxSymmetricKey* k = Qbx_CryptoSymCreate(c.name);
    ASSERT_NE(k, nullptr) << Qbx_CryptoGetLastError();
    // The key is generated, not fixed, so the reference cannot be a constant. The command below is
    // given the key and IV read back from k.
    ASSERT_EQ(Qbx_CryptoSymGenerateKey(k), 1);
    unsigned char out[128], back[128];
    int n = 0, m = 0;
    ASSERT_EQ(Qbx_CryptoSymEncrypt(k, static_cast<int>(plain.size()), reinterpret_cast<const unsigned char*>(plain.data()),
                                   &n, out), 1);
    std::string cmd = std::string("openssl enc -") + c.name + kProviders + " -K " + hexOf(k->key, static_cast<size_t>(c.keyBytes)) +
                      (c.ivBytes ? " -iv " + hexOf(k->iv, static_cast<size_t>(c.ivBytes)) : std::string());
    // Compared as hex, so a mismatch in binary output stays readable in the failure message.
    EXPECT_EQ(hexOf(out, static_cast<size_t>(n)), nwxtest::hex(nwxtest::run(cmd, plain)));
    ASSERT_EQ(Qbx_CryptoSymDecrypt(k, n, out, &m, back), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), static_cast<size_t>(m)), plain);
    out[n - 1] ^= 0x55;  // a damaged last block fails its padding check (or decrypts to something else)
    // Either outcome is accepted because a garbled block can by chance end in valid padding, for
    // example a single 0x01 byte. In that case the text must at least differ.
    if (Qbx_CryptoSymDecrypt(k, n, out, &m, back)) {
      EXPECT_NE(std::string(reinterpret_cast<char*>(back), static_cast<size_t>(m)), plain);
    }
    Qbx_CryptoSymRelease(k);
  }
  EXPECT_EQ(Qbx_CryptoSymCreate("no-such-cipher"), nullptr);
  // Only the presence of a message is required here, not its wording.
  EXPECT_STRNE(Qbx_CryptoGetLastError(), "");
}

TEST_F(NwxCrypto, RandomValuesAndSharedSecret) {
  char uuid[64];
  ASSERT_EQ(Qbx_GenerateUUID(uuid, "uuid:"), 1);
  // 5 characters for the prefix "uuid:" and 36 for the UUID with its hyphens.
  EXPECT_EQ(std::strlen(uuid), 41u);
  // uuid + 5 skips the prefix. Python then checks that the value is a version 4 UUID of the RFC
  // 4122 variant and that it is written in upper case with the hyphens in their usual places.
  std::string version = nwxtest::run(std::string("python3 -c \"import uuid; u = uuid.UUID('") + (uuid + 5) +
                                     "'); print(u.version, u.variant == uuid.RFC_4122, str(u).upper() == '" + (uuid + 5) + "')\"");
  EXPECT_EQ(version, "4 True True\n") << uuid;
  char* s = Qbx_GenerateRandomString(16);
  ASSERT_NE(s, nullptr);
  // The length and ending fit Base64 of 16 bytes: five groups of three give 20 characters, and the
  // one byte left over gives two more and "==".
  EXPECT_EQ(std::strlen(s), 24u);
  EXPECT_EQ(std::string(s).substr(22), "==");
  std::free(s);
  EXPECT_EQ(Qbx_GenerateRandomString(0), nullptr);
  // Both start at 0, so a call that reported success without writing its value twice over would
  // also fail the comparison.
  int64_t a = 0, b = 0;
  ASSERT_EQ(Qbx_GetRandomNumber(&a), 1);
  ASSERT_EQ(Qbx_GetRandomNumber(&b), 1);
  EXPECT_NE(a, b);

  // DES keys carry odd parity: the lowest bit of each byte is set so that the number of one bits
  // is odd. A zero byte therefore becomes 0x01.
  unsigned char zeros[24] = {}, key[24];
  ASSERT_EQ(Qbx_TripleDESFromSharedSecret(zeros, 24, key, 24), 1);
  for (unsigned char c : key) EXPECT_EQ(c, 0x01);
  unsigned char mixed[24];
  // The cast keeps the low eight bits, so the 24 values vary in parity: i = 1 gives 0x25 with
  // three one bits, which stays, while i = 3 gives 0x6F with six, which must become 0x6E.
  for (int i = 0; i < 24; i++) mixed[i] = static_cast<unsigned char>(i * 37);
  ASSERT_EQ(Qbx_TripleDESFromSharedSecret(mixed, 24, key, 24), 1);
  for (int i = 0; i < 24; i++) {
    EXPECT_EQ(__builtin_popcount(key[i]) % 2, 1);
    // Only the parity bit may change; the upper seven bits of each byte come from the secret.
    EXPECT_EQ(key[i] & 0xFE, mixed[i] & 0xFE);
  }
  // One byte too few is refused on either side, and separate messages tell a short secret from a
  // short key buffer.
  EXPECT_EQ(Qbx_TripleDESFromSharedSecret(zeros, 23, key, 24), 0);
  EXPECT_STREQ(Qbx_CryptoGetLastError(), "Invalid shared secret length");
  EXPECT_EQ(Qbx_TripleDESFromSharedSecret(zeros, 24, key, 23), 0);
  EXPECT_STREQ(Qbx_CryptoGetLastError(), "Invalid tripleDES key buffer length");
}

// Run by ctest with OPENSSL_MODULES set to an empty folder.
TEST(NwxCryptoNoLegacy, Md4AndBlowfishFailOthersWork) {
  // In an ordinary run the legacy provider may load and the failures expected below would not
  // happen, so the test skips itself unless the variable is set.
  if (!std::getenv("QBX_TEST_NO_LEGACY")) GTEST_SKIP() << "needs OPENSSL_MODULES pointing to an empty folder";
  // The start itself must succeed without the legacy provider; only the algorithms that need it
  // fail, and only when they are asked for.
  ASSERT_EQ(Qbx_CryptoInitialize(), 1);
  EXPECT_EQ(Qbx_CreateDigest("md4"), nullptr);
  EXPECT_STRNE(Qbx_CryptoGetLastError(), "");
  EXPECT_STRNE(Qbx_CryptoGetLastError(), "Unsupported hash");  // OpenSSL's own error
  EXPECT_EQ(Qbx_CryptoSymCreate("bf-cbc"), nullptr);
  EXPECT_STRNE(Qbx_CryptoGetLastError(), "");
  EXPECT_EQ(digest("sha256", "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  QbxSymmetricKey* k = Qbx_CryptoSymCreate("aes-128-cbc");
  ASSERT_NE(k, nullptr);
  unsigned char out[32];
  int n = 0;
  EXPECT_EQ(Qbx_CryptoSymEncrypt(k, 5, reinterpret_cast<const unsigned char*>("hello"), &n, out), 1);
  // 5 bytes are padded to one AES block of 16. The ciphertext is not compared, since this only
  // shows that a cipher from the default provider still works.
  EXPECT_EQ(n, 16);
  Qbx_CryptoSymRelease(k);
  Qbx_CryptoTerminate();
}

// bcrypt hashes equal those of the C library's crypt as Python calls it.
TEST_F(NwxCrypto, BCryptEqualsPythonCrypt) {
  // The salts cover the revisions 2a, 2y and 2b and costs from 4 to 10; the passwords include an
  // empty one, one with UTF-8 characters and one at the limit of 72 bytes.
  struct Case {
    const char* password;
    const char* salt;
  } cases[] = {
      {"U*U", "$2a$05$CCCCCCCCCCCCCCCCCCCCC."},
      {"", "$2a$04$......................"},
      {"caf\xc3\xa9 cr\xc3\xa8me", "$2a$06$abcdefghijklmnopqrstuu"},
      {"0123456789012345678901234567890123456789012345678901234567890123456789AB", "$2a$04$0123456789ABCDEFGHIJKO"},
      {"password", "$2y$10$WvvTPHKwdBJ3uk0Z37EMR."},
      {"password", "$2b$07$WvvTPHKwdBJ3uk0Z37EMRO"},
  };
  // Passwords are sent as hex so that spaces, UTF-8 and the empty one survive the line format:
  // "U*U" becomes "552a55|" and its salt. Neither hex nor a salt contains the separator "|".
  std::string input;
  for (const Case& c : cases) input += nwxtest::hex(c.password) + "|" + c.salt + "\n";
  // One Python process hashes all cases and prints one hash per line in the order of the table,
  // which the loop below relies on. The option -W ignore silences warnings about the crypt module.
  std::string expected = nwxtest::run(
      "python3 -W ignore -c \"import crypt,sys\nfor l in sys.stdin:\n  p,s=l.strip().split('|')\n  "
      "print(crypt.crypt(bytes.fromhex(p).decode(), s))\"",
      input);
  size_t at = 0;
  for (const Case& c : cases) {
    // 60 characters of hash and a terminator. The zero fill keeps the array a proper string for
    // the comparison below.
    char out[61] = {};
    // 29 is the length of a bare salt: 7 characters such as "$2a$05$" and 22 of salt text.
    ASSERT_EQ(Qbx_BCrypt_HashPassword(c.password, static_cast<int>(std::strlen(c.password)), c.salt, 29, out), 1)
        << Qbx_CryptoGetLastError();
    size_t end = expected.find('\n', at);
    EXPECT_EQ(std::string(out, 60), expected.substr(at, end - at)) << c.password;
    at = end + 1;
    // A whole hash serves as salt and gives itself back.
    char again[61] = {};
    ASSERT_EQ(Qbx_BCrypt_HashPassword(c.password, static_cast<int>(std::strlen(c.password)), out, 60, again), 1);
    EXPECT_STREQ(again, out);
  }

  char salt[30];
  // 3 and 32 lie just outside the accepted range of costs, 4 to 31.
  EXPECT_EQ(Qbx_BCrypt_GenerateSalt(salt, 3), 0);
  EXPECT_STREQ(Qbx_CryptoGetLastError(), "Cost must be between 4 and 31");
  EXPECT_EQ(Qbx_BCrypt_GenerateSalt(salt, 32), 0);
  ASSERT_EQ(Qbx_BCrypt_GenerateSalt(salt, 5), 1);
  // A generated salt has revision 2b and its cost in two digits, so 5 is written "05". With the 22
  // characters that follow it has 29, and salt has one more for the terminator.
  EXPECT_EQ(std::string(salt).substr(0, 7), "$2b$05$");
  EXPECT_EQ(std::strlen(salt), 29u);
  char out[61] = {};
  ASSERT_EQ(Qbx_BCrypt_HashPassword("pw", 2, salt, 29, out), 1);
  // The hash goes in through standard input because the shell would expand its "$" signs inside
  // double quotes. Used as the salt, it must give itself back, plus the newline that print adds.
  EXPECT_EQ(nwxtest::run("python3 -W ignore -c \"import crypt,sys; print(crypt.crypt('pw', sys.stdin.read()))\"", out),
            std::string(out) + "\n");

  // One byte over the limit. It is declared before the table because the first row keeps a pointer
  // into it.
  const std::string long73(73, 'a');
  // The second password has fewer than 72 characters but more than 72 bytes, which shows that the
  // limit counts bytes. The other rows each break one part of the salt: revision, cost, length.
  struct Bad {
    const char* password;
    const char* salt;
    const char* error;
  } bads[] = {
      {long73.c_str(), "$2a$04$......................", "Password length exceeds 72 bytes"},
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
       "$2a$04$......................", "Password length exceeds 72 bytes"},
      {"pw", "$3a$04$......................", "Invalid salt revision"},
      {"pw", "$2a$x4$......................", "Invalid salt cost value"},
      {"pw", "$2a$04$....", "Invalid salt"},
  };
  for (const Bad& b : bads) {
    EXPECT_EQ(Qbx_BCrypt_HashPassword(b.password, static_cast<int>(std::strlen(b.password)), b.salt,
                                      static_cast<int>(std::strlen(b.salt)), out),
              0);
    EXPECT_STREQ(Qbx_CryptoGetLastError(), b.error) << b.salt;
  }
}

// RSA and DSA signatures over texts, both ways against openssl dgst with
// keys made by openssl genpkey in a private folder.
TEST_F(NwxCrypto, SignaturesAgreeWithOpensslDgst) {
  // A writable array is needed because mkdtemp replaces the six X characters in place. The folder
  // it makes is open to its owner alone.
  char dirTemplate[] = "/tmp/nwxsigXXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  std::string dir = dirTemplate;
  // DSA needs two steps, parameters first and then a key from them. The steps are joined by &&, so
  // one that fails stops the rest and shows up as a null key in the asserts below.
  nwxtest::run("cd " + dir + " && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.pem 2>/dev/null"
               " && openssl pkey -in rsa.pem -pubout -out rsa.pub"
               " && openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out dsap.pem 2>/dev/null"
               " && openssl genpkey -paramfile dsap.pem -out dsa.pem && openssl pkey -in dsa.pem -pubout -out dsa.pub");
  // Gives null if the file is missing or holds no readable key. The caller owns the key and frees
  // it with EVP_PKEY_free.
  auto load = [&](const char* name) {
    FILE* f = std::fopen((dir + "/" + name).c_str(), "r");
    EVP_PKEY* k = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
    if (f) std::fclose(f);
    return k;
  };
  EVP_PKEY* rsa = load("rsa.pem");
  EVP_PKEY* dsa = load("dsa.pem");
  ASSERT_NE(rsa, nullptr);
  ASSERT_NE(dsa, nullptr);
  const std::string text = "The text that is signed.";
  std::string textFile = dir + "/text";
  // The file must hold exactly the bytes of text, with no newline added, or the signatures of the
  // two sides would not match.
  nwxtest::run("cat > " + textFile, text);
  struct Case {
    int code;
    const char* dgst;
  } cases[] = {{224, "sha224"}, {256, "sha256"}, {384, "sha384"}, {512, "sha512"}, {1024, "sha1"}};
  for (const Case& c : cases) {
    unsigned char sig[512];
    unsigned int n = 0;
    ASSERT_EQ(Qbx_CryptoRSASign(c.code, text.c_str(), sig, &n, rsa), 1) << Qbx_CryptoGetLastError();
    // PKCS#1 v1.5 is deterministic: the same bytes as openssl's signature.
    std::string ref = nwxtest::run(std::string("openssl dgst -") + c.dgst + " -sign " + dir + "/rsa.pem " + textFile);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sig), n), ref) << c.dgst;
    // The private key object also contains the public part, so the same rsa serves for signing and
    // verifying.
    EXPECT_EQ(Qbx_CryptoRSAVerify(c.code, text.c_str(), reinterpret_cast<const unsigned char*>(ref.data()),
                                  static_cast<unsigned>(ref.size()), rsa), 1);
    // One changed bit must make the signature invalid, which is reported as 0.
    sig[10] ^= 1;
    EXPECT_EQ(Qbx_CryptoRSAVerify(c.code, text.c_str(), sig, n, rsa), 0);
  }
  unsigned char sig[512];
  unsigned int n = 0;
  EXPECT_EQ(Qbx_CryptoRSASign(100, text.c_str(), sig, &n, rsa), 0);
  EXPECT_STREQ(Qbx_CryptoGetLastError(), "Unsupported SHA size");

  // A DSA signature contains a random value and differs each time, so the bytes cannot be
  // compared. Instead, each side verifies what the other signed.
  ASSERT_EQ(Qbx_CryptoDSASign(text.c_str(), sig, &n, dsa), 1) << Qbx_CryptoGetLastError();
  nwxtest::run("cat > " + dir + "/dsa.sig", std::string(reinterpret_cast<char*>(sig), n));
  EXPECT_EQ(nwxtest::run("openssl dgst -sha1 -verify " + dir + "/dsa.pub -signature " + dir + "/dsa.sig " + textFile),
            "Verified OK\n");
  std::string ref = nwxtest::run("openssl dgst -sha1 -sign " + dir + "/dsa.pem " + textFile);
  EXPECT_EQ(Qbx_CryptoDSAVerify(text.c_str(), reinterpret_cast<const unsigned char*>(ref.data()),
                                static_cast<unsigned>(ref.size()), dsa), 1);
  // The same valid signature must not verify over a different text.
  EXPECT_EQ(Qbx_CryptoDSAVerify("another text", reinterpret_cast<const unsigned char*>(ref.data()),
                                static_cast<unsigned>(ref.size()), dsa), 0);

  // The identity functions: PKCS#1 v1.5 encryption both ways with openssl
  // pkeyutl, and signatures over a ready MD5+SHA-1 digest.
  _QBXSID id{nullptr, rsa};
  // The size is in bytes: the 2048-bit key gives 256, which is also the size of each ciphertext
  // and signature below.
  EXPECT_EQ(Qbx_CryptoGetKeySize(&id), 256);
  unsigned char enc[256], dec[256];
  // This padding is random, so the ciphertext cannot be compared with openssl's; openssl decrypts
  // it instead, and the reverse direction follows.
  ASSERT_EQ(Qbx_CryptoEncrypt(&id, 6, reinterpret_cast<const unsigned char*>("secret"), enc), 256);
  nwxtest::run("cat > " + dir + "/enc.bin", std::string(reinterpret_cast<char*>(enc), 256));
  EXPECT_EQ(nwxtest::run("openssl pkeyutl -decrypt -inkey " + dir + "/rsa.pem -pkeyopt rsa_padding_mode:pkcs1 -in " +
                         dir + "/enc.bin"),
            "secret");
  std::string theirs = nwxtest::run("openssl pkeyutl -encrypt -pubin -inkey " + dir +
                                        "/rsa.pub -pkeyopt rsa_padding_mode:pkcs1",
                                    "hello");
  ASSERT_EQ(theirs.size(), 256u);
  // The return value is the length of the decrypted text. Nothing here relies on a terminator in
  // dec, so the string is built with that length.
  ASSERT_EQ(Qbx_CryptoDecrypt(&id, 256, reinterpret_cast<const unsigned char*>(theirs.data()), dec), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dec), 5), "hello");
  FILE* pubFile = std::fopen((dir + "/rsa.pub").c_str(), "r");
  ASSERT_NE(pubFile, nullptr);
  EVP_PKEY* pub = PEM_read_PUBKEY(pubFile, nullptr, nullptr, nullptr);
  std::fclose(pubFile);
  // An identity with the public key alone: it must refuse to decrypt, yet it is enough to verify
  // signatures.
  _QBXSID pubId{nullptr, pub};
  EXPECT_EQ(Qbx_CryptoDecrypt(&pubId, 256, enc, dec), -1);
  EXPECT_STREQ(Qbx_CryptoGetLastError(), "No private key defined, cannot decrypt");
  // 36 bytes are the 16 of an MD5 and the 20 of a SHA-1 digest. Their content does not matter,
  // since the functions sign them as they are without hashing again.
  std::string digest36(36, '\x5a');
  unsigned char rsaSig[256];
  ASSERT_EQ(Qbx_CryptoSign(&id, 36, reinterpret_cast<const unsigned char*>(digest36.data()), rsaSig), 256);
  // Signing with this padding is deterministic, so here the bytes can be compared directly.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rsaSig), 256),
            nwxtest::run("openssl pkeyutl -sign -inkey " + dir + "/rsa.pem -pkeyopt digest:md5-sha1", digest36));
  EXPECT_EQ(Qbx_CryptoVerify(&pubId, 36, reinterpret_cast<const unsigned char*>(digest36.data()), rsaSig), 1);
  rsaSig[0] ^= 1;
  EXPECT_EQ(Qbx_CryptoVerify(&pubId, 36, reinterpret_cast<const unsigned char*>(digest36.data()), rsaSig), 0);
  // The keys are freed only now because id and pubId refer to them up to the last verification.
  EVP_PKEY_free(pub);
  EVP_PKEY_free(rsa);
  EVP_PKEY_free(dsa);
  nwxtest::run("rm -rf " + dir);
}

// The layer ended and started again in one process: OpenSSL keeps its
// algorithms in between (random bytes drawn for the first time, a UUID, a
// digest fetched without a start, as after the XML library's end) and after.
TEST(NwxCryptoRestart, OpenSSLUsableBetweenAndAfterRestarts) {
  // The second round shows that the layer can be started again after it was ended and OpenSSL was
  // used in between.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round);
    ASSERT_EQ(Qbx_CryptoInitialize(), 1);
    EXPECT_EQ(digest("sha256", "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    Qbx_CryptoTerminate();
    // A null first argument means OpenSSL's default library context, so this fails if ending the
    // layer had shut that context down.
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    EXPECT_NE(md, nullptr);
    EVP_MD_free(md);
    unsigned char bytes[16];
    // Called while the layer is ended: random bytes and the UUID must work without
    // Qbx_CryptoInitialize.
    EXPECT_EQ(Qbx_Random(bytes, sizeof bytes), 1);
    char uuid[64];
    EXPECT_EQ(Qbx_GenerateUUID(uuid, "cid:"), 1);
  }
}
