// Shared services of the web-services library: the MIME type table from a
// fixture mime.cfg, RSA texts both ways against openssl pkeyutl with PKCS #1
// v1.5 padding, SHA-1, and the XML Schema regular-expression check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "Converter.h"
#include "NWXHelper.h"
#include "NWXLibClass.h"
#include "impl/Qbx_Security.h"
#include "myFileName.h"
#include "nwx_test_util.h"

using webservice::NWXHelper;
using webservice::NWXLib;

namespace {

// mkdtemp overwrites the six trailing X characters in place, so it works on the string's own
// writable buffer. An empty result means the folder could not be made, and both fixtures check for
// it.
std::string makeDir(const char* prefix) {
  std::string t = std::string("/tmp/") + prefix + "XXXXXX";
  return mkdtemp(t.data()) ? t : std::string();
}

// An installation folder whose lib/wse/mime.cfg holds text (none when null).
class MimeTypes : public ::testing::Test {
 protected:
  // Called first by each MIME test. The order matters: the file is complete on disk before
  // qbx_topDir points at the new folder, and the table is released last so that the next lookup
  // loads from there.
  void install(const char* text) {
    dir_ = makeDir("nwxmime");
    ASSERT_FALSE(dir_.empty());
    if (text) {
      nwxtest::run("mkdir -p " + dir_ + "/lib/wse");
      // The temporary stream closes at the end of this statement, so the text is flushed before a
      // lookup can read it.
      std::ofstream(dir_ + "/lib/wse/mime.cfg") << text;
    }
    saved_ = qbx_topDir;
    // Only the pointer is stored, so dir_ must stay unchanged for as long as qbx_topDir refers to
    // it.
    qbx_topDir = dir_.c_str();
    NWXLib::MimeTypeRelease();
  }
  void TearDown() override {
    NWXLib::MimeTypeRelease();
    if (saved_) qbx_topDir = saved_;
    if (!dir_.empty()) nwxtest::run("rm -rf " + dir_);
  }
  std::string dir_;
  // Still null when install stops at its folder check; qbx_topDir has not been touched then.
  const char* saved_ = nullptr;
};

TEST_F(MimeTypes, TableFromTheInstallationFile) {
  // The lines mix separators and endings: spaces, tabs, a blank line, a carriage return, trailing
  // blanks, an indented comment and a type without extensions. The carriage return must not become
  // part of "png", or the "Png" row below would get the default type.
  install("# types of the test\n"
          "text/html htm html\n"
          "   \t\n"
          "\timage/png\tpng\r\n"
          "application/json json  \n"
          "text/plain txt htm\n"
          "  # an indented comment\n"
          "text/x-lonely\n");
  struct {
    const char* extension;
    const char* type;
  } rows[] = {
      {"htm", "text/html"},  // the first mapping wins over text/plain's
      {"html", "text/html"},
      {"HTML", "text/html"},
      {"Png", "image/png"},
      {"json", "application/json"},
      {"txt", "text/plain"},
      {"x-lonely", "application/octet-stream"},
      {"#", "application/octet-stream"},
      {"exe", "application/octet-stream"},
      {"", "application/octet-stream"},
  };
  for (const auto& r : rows) EXPECT_STREQ(NWXLib::GetMimeTypeFromExtension(r.extension), r.type) << r.extension;
  EXPECT_STREQ(NWXLib::GetMimeTypeFromExtension(nullptr), "application/octet-stream");

  // Loaded once: a changed file is not read again until the table is freed.
  std::ofstream(dir_ + "/lib/wse/mime.cfg") << "text/other htm\n";
  NWXLib::MimeTypeLoad();
  EXPECT_STREQ(NWXLib::GetMimeTypeFromExtension("htm"), "text/html");
  NWXLib::MimeTypeRelease();
  // No explicit load is needed here: after the release, the lookup itself reads the changed file.
  EXPECT_STREQ(NWXLib::GetMimeTypeFromExtension("htm"), "text/other");
}

TEST_F(MimeTypes, MissingFileGivesTheDefault) {
  install(nullptr);
  EXPECT_STREQ(NWXLib::GetMimeTypeFromExtension("html"), "application/octet-stream");
}

class NwxRsa : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Qbx_CryptoInitialize(), 1);
    dir_ = makeDir("nwxrsa");
    ASSERT_FALSE(dir_.empty());
    // pub.pem is extracted from key.pem, so the two files are one key pair. The && chain stops at
    // the first command that fails.
    nwxtest::run("cd " + dir_ +
                 " && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out key.pem 2>/dev/null"
                 " && openssl pkey -in key.pem -pubout -out pub.pem 2>/dev/null");
  }
  void TearDown() override {
    Qbx_CryptoTerminate();
    nwxtest::run("rm -rf " + dir_);
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }
  std::string dir_;
};

TEST_F(NwxRsa, RoundTripsWithOpensslPkcs1) {
  const std::string text = "pass word: é 42";
  // A private key file also holds the public numbers, so encryption has to accept either file.
  for (const char* keyFile : {"pub.pem", "key.pem"}) {
    char* b64 = NWXLib::RSAEncrypt(path(keyFile).c_str(), text.c_str());
    ASSERT_NE(b64, nullptr) << keyFile;
    // 256 bytes make 86 groups of three, the last one padded, and 86 * 4 = 344 characters; a line
    // break in the text would raise the count.
    EXPECT_EQ(std::strlen(b64), 344u) << "the Base64 form of 256 bytes";
    EXPECT_EQ(nwxtest::run("(openssl base64 -d -A | openssl pkeyutl -decrypt -inkey " + path("key.pem") +
                               " -pkeyopt rsa_padding_mode:pkcs1)",
                           b64),
              text)
        << keyFile;
    char* back = NWXLib::RSADecrypt(path("key.pem").c_str(), b64);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back, text);
    std::free(back);
    std::free(b64);
  }

  // The opposite direction, with openssl encrypting. The padding is random, so two cipher texts of
  // one text differ and only decrypted texts can be compared.
  std::string fromOpenssl = nwxtest::run("(openssl pkeyutl -encrypt -pubin -inkey " + path("pub.pem") +
                                             " -pkeyopt rsa_padding_mode:pkcs1 | openssl base64 -A)",
                                         text);
  while (!fromOpenssl.empty() && fromOpenssl.back() == '\n') fromOpenssl.pop_back();
  char* plain = NWXLib::RSADecrypt(path("key.pem").c_str(), fromOpenssl.c_str());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain, text);
  std::free(plain);
}

TEST_F(NwxRsa, FailuresGiveNull) {
  // A valid cipher text, so that the public-key case below can fail only because of its key.
  char* b64 = NWXLib::RSAEncrypt(path("pub.pem").c_str(), "x");
  ASSERT_NE(b64, nullptr);
  EXPECT_EQ(NWXLib::RSAEncrypt(path("pub.pem").c_str(), nullptr), nullptr);
  EXPECT_EQ(NWXLib::RSAEncrypt(path("missing.pem").c_str(), "x"), nullptr);
  // The padding takes at least 11 bytes of the 256-byte block, which leaves 245 for text; 246 is
  // the first length that does not fit.
  EXPECT_EQ(NWXLib::RSAEncrypt(path("pub.pem").c_str(), std::string(246, 'a').c_str()), nullptr)
      << "longer than a 2048-bit key takes with PKCS #1 v1.5 padding";
  EXPECT_EQ(NWXLib::RSADecrypt(path("pub.pem").c_str(), b64), nullptr) << "no private key";
  EXPECT_EQ(NWXLib::RSADecrypt(path("key.pem").c_str(), "not*base64"), nullptr);
  // Well-formed Base64, unlike the row before, but four characters give only three bytes where the
  // key needs 256, so the failure comes after decoding.
  EXPECT_EQ(NWXLib::RSADecrypt(path("key.pem").c_str(), "QUJD"), nullptr) << "not a cipher text";
  EXPECT_EQ(NWXLib::RSADecrypt(path("key.pem").c_str(), ""), nullptr);
  EXPECT_EQ(NWXLib::RSADecrypt(path("key.pem").c_str(), nullptr), nullptr);
  std::free(b64);

  unsigned char digest[20];
  unsigned char abc[] = "abc";
  // The length 3 leaves out the terminating NUL, which would change the digest.
  NWXLib::SHA1(abc, 3, digest);
  EXPECT_EQ(nwxtest::hex(std::string(reinterpret_cast<char*>(digest), 20)), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

class RegexCheck : public ::testing::Test {
 protected:
  // The patterns and values are UTF-8: "é" is two bytes but has to count as one character for
  // \p{L} to match it.
  void SetUp() override { ASSERT_TRUE(ConverterDefaultInitialize("UTF-8")); }
  void TearDown() override { ConverterDefaultFinalize(); }
};

TEST_F(RegexCheck, XmlSchemaPatterns) {
  struct {
    const char* value;
    const char* pattern;
    // 0 when the value matches or no check is asked for, -2 when it does not match, -1 when the
    // pattern itself is malformed, which is reported even for an empty value.
    int result;
  } rows[] = {
      {"hello", "[a-z]+", 0},
      {"hell0", "[a-z]+", -2},
      {"hello", "[a-z", -1},
      {"HELLO", "[a-z]+", -2},
      {"abc", "abc|def", 0},
      {"xabc", "abc", -2},  // the whole value must match
      {"file.txt", "[^/]+\\.txt", 0},
      {"../x.txt", "[^/]+\\.txt", -2},
      {"é", "\\p{L}", 0},
      // An empty value is tested like any other text.
      {"", "[a-z]+", -2},
      {nullptr, "[a-z]+", -2},
      {"", "[a-z]*", 0},
      {"", "[a-z", -1},
      // An empty pattern asks for no check.
      {"anything", "", 0},
      {"anything", nullptr, 0},
      {nullptr, nullptr, 0},
  };
  for (const auto& r : rows)
    EXPECT_EQ(NWXHelper::CheckRegex(r.value, r.pattern), r.result)
        << (r.value ? r.value : "<null>") << " / " << (r.pattern ? r.pattern : "<null>");
}

}  // namespace
