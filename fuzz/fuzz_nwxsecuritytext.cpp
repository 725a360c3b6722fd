// Texts a program hands to the security classes, often received from a peer:
// Base64 and hexadecimal texts through their conversions and XOR, salts of
// CreateDigestString and PBKDF2, bcrypt hashes checked (costs above 5 are
// left out: a hash may ask for 2^31 rounds on purpose), and certificates and
// keys loaded from Base64 text. No crash, no hang, no leak.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Converter.h"
#include "QbxXmlLib.h"
#include "builtin/xml/XMLLibrary.h"
#include "impl/Qbx_Security.h"
#include "myArray.h"
#include "myFileName.h"
#include "myPCode_reader.h"
#include "myStack.h"
#include "myString.h"

extern "C" {
int Base64_C_ToString(int);
int Base64_C_ToHexBinary(int);
int Base64_C_Xor(int);
int HexBinary_C_ToString(int);
int HexBinary_C_ToBase64(int);
int HexBinary_C_Xor(int);
int Base64_C_ToStringWithCharset(int);
int Digest_C_CreateDigestString(int);
int PBKDF2_C_CheckKey(int);
int BCrypt_C_CheckPassword(int);
int BCrypt_C_HashPassword(int);
int CryptoX509_C_Create(int);
int CryptoX509_X_loadFromString(int);
int CryptoX509_X_getThumbprintSHA1(int);
int CryptoKey_C_Create(int);
int CryptoKey_X_loadFromString(int);
int CryptoKey_X_loadPublicFromString(int);
}

namespace {

int start() {
  // The locale's character set is looked up under QBXDIR (etc/charmap.alias).
  setenv("QBXDIR", QBX_SOURCE_DIR, 0);
  _fn_setTopDir(0);
  myStack_init();
#define REGISTER(C) vm_registerClass(&C##__myClass);
  QBX_XML_CLASSES(REGISTER)
#undef REGISTER
  if (!ConverterDefaultInitialize("UTF-8") || Qbx_CryptoInitialize() != 1 ||
      qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 1)
    std::abort();
  QbxXML_Init();
  return 0;
}

void push(const std::string& s) { qbx_pushQuote(s.data(), static_cast<int>(s.size())); }

// Runs a method on the given texts and drops what it pushed.
void call(int (*method)(int), const std::vector<std::string>& args) {
  for (const std::string& a : args) push(a);
  mystack_release(method(static_cast<int>(args.size())));
}

MyObject* object(int (*create)(int), const char* arg) {
  if (arg) push(arg);
  create(arg ? 1 : 0);
  Field* f;
  qbx_popFieldP(&f);
  MyObject* o = field_is_null(f) ? nullptr : fieldToObject(f);
  if (o) myobj_retain(o);
  mystack_release(1);
  return o;
}

void onObject(int (*method)(int), MyObject* o, const std::string& arg) {
  qbx_pushObj(o);
  push(arg);
  mystack_release(method(2));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int started = start();
  (void)started;
  // Up to three lines of text.
  std::vector<std::string> f(3);
  size_t k = 0;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == '\n' && k < 2) {
      k++;
      continue;
    }
    if (data[i]) f[k] += static_cast<char>(data[i]);
  }
  call(Base64_C_ToString, {f[0]});
  call(Base64_C_ToHexBinary, {f[0]});
  call(Base64_C_Xor, {f[0], f[1]});
  call(Base64_C_ToStringWithCharset, {f[0], f[2]});
  call(HexBinary_C_ToString, {f[0]});
  call(HexBinary_C_ToBase64, {f[1]});
  call(HexBinary_C_Xor, {f[0], f[1]});
  call(Digest_C_CreateDigestString, {f[1], f[0]});
  qbx_pushQuote("pw", 2);
  push(f[0]);
  qbx_pushQuote("", 0);
  qbx_pushInt(1);
  push(f[1]);
  mystack_release(PBKDF2_C_CheckKey(5));
  // bcrypt: only cheap costs (an empty salt would make a cost-10 one).
  const std::string& hash = f[1];
  bool cheap = hash.size() >= 7 && hash[4] == '0' && hash[5] >= '0' && hash[5] <= '5';
  if (cheap || hash.size() != 60) call(BCrypt_C_CheckPassword, {f[0], hash});
  if (cheap) call(BCrypt_C_HashPassword, {f[0], hash});
  if (MyObject* c = object(CryptoX509_C_Create, nullptr)) {
    onObject(CryptoX509_X_loadFromString, c, f[0]);
    qbx_pushObj(c);
    mystack_release(CryptoX509_X_getThumbprintSHA1(1));
    myobj_release(c);
  }
  for (const char* url : {"http://www.w3.org/2001/04/xmlenc#aes128-cbc",
                          "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256",
                          "http://www.w3.org/2001/04/xmlenc#DHKeyValue"}) {
    if (MyObject* key = object(CryptoKey_C_Create, url)) {
      onObject(CryptoKey_X_loadFromString, key, f[0]);
      onObject(CryptoKey_X_loadPublicFromString, key, f[1]);
      myobj_release(key);
    }
  }
  return 0;
}
