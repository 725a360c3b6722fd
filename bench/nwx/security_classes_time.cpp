// Timing driver of the security classes called as the interpreter calls
// them: SHA-256 over a 1 MB BYTE (security.Digest), PBKDF2-HMAC-SHA256 with
// 100000 iterations (security.PBKDF2) and bcrypt at cost 12
// (security.BCrypt). Prints the seconds of each, best of three.
#include <chrono>
#include <cstdio>
#include <string>

#include "Converter.h"
#include "builtin/xml/XMLLibrary.h"
#include "impl/Qbx_Security.h"
#include "myArray.h"
#include "myBlob.h"
#include "myPCode_reader.h"
#include "myStack.h"
#include "myString.h"

extern "C" {
// Each handler takes its arguments from the VM stack and is told how many were pushed, the object
// first for a method call. main therefore sets up the stack, classes, crypto and converter before
// the first push, then hands each workload to best as a lambda that pushes the arguments afresh
// and calls the handler.
int Digest_C_CreateDigest(int);
int Digest_X_AddData(int);
int Digest_X_DoHexBinaryDigest(int);
int PBKDF2_C_GenerateKey(int);
int BCrypt_C_HashPassword(int);
}

template <class F>
double best(F f) {
  // Starts above any real time, so the first round replaces it; rounds of 0.012, 0.010 and 0.011
  // seconds give 0.010.
  double b = 1e9;
  for (int i = 0; i < 3; i++) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < b) b = s;
  }
  return b;
}

void drop(int n) { mystack_release(n); }

int main() {
  myStack_init();
#define REGISTER(C) vm_registerClass(&C##__myClass);
  QBX_XML_CLASSES(REGISTER)
#undef REGISTER
  Qbx_CryptoInitialize();
  ConverterDefaultInitialize("UTF-8");

  std::string mb(1 << 20, 'x');
  MyLocator* data = nullptr;
  myloc_create(&data, 0);
  myloc_locateInMemory(&data, 1);
  myloc_putData(data, 0, mb.data(), static_cast<int>(mb.size()));
  qbx_pushStr("sha256");
  Digest_C_CreateDigest(1);
  Field* f;
  qbx_popFieldP(&f);
  MyObject* digest = fieldToObject(f);
  // This reference keeps the digest alive after drop(1), since all three timed rounds use the same
  // object.
  myobj_retain(digest);
  drop(1);

  double sha = best([&] {
    qbx_pushObj(digest);
    qbx_pushMyByteP(data);
    Digest_X_AddData(2);
    qbx_pushObj(digest);
    drop(Digest_X_DoHexBinaryDigest(1));
  });
  double pbkdf2 = best([] {
    qbx_pushStr("password");
    qbx_pushStr("c2FsdA==");
    qbx_pushStr("SHA256");
    qbx_pushInt(100000);
    qbx_pushInt(32);
    drop(PBKDF2_C_GenerateKey(5));
  });
  double bcrypt = best([] {
    qbx_pushStr("password");
    // The 12 is the bcrypt cost, an exponent: 2^12 = 4096 key setup rounds per call.
    qbx_pushStr("$2b$12$WvvTPHKwdBJ3uk0Z37EMRO");
    drop(BCrypt_C_HashPassword(2));
  });
  std::printf("sha256_1mb %.6f pbkdf2_100k %.4f bcrypt12 %.4f\n", sha, pbkdf2, bcrypt);
  myobj_release(digest);
  myloc_unref(&data);
  return 0;
}
