// Password-hashing timing driver: prints the seconds of one bcrypt hash at
// cost 10 and of one PBKDF2-HMAC-SHA256 derivation of 100000 iterations
// (each the best of three runs).
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "Converter.h"
#include "impl/Qbx_Security.h"

template <class F>
double best(F f) {
  double b = 1e9;
  for (int i = 0; i < 3; i++) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < b) b = s;
  }
  return b;
}

int main() {
  Qbx_CryptoInitialize();
  ConverterDefaultInitialize("UTF-8");
  char out[61];
  double bcrypt = best([&] { Qbx_BCrypt_HashPassword("password", 8, "$2b$10$WvvTPHKwdBJ3uk0Z37EMRO", 29, out); });
  double pbkdf2 = best([&] {
    std::free(Qbx_PBKDF2_GenerateKey("password", 8, reinterpret_cast<const unsigned char*>("salt"), 4, 100000, "SHA256", 32));
  });
  std::printf("bcrypt10 %.4f pbkdf2 %.4f\n", bcrypt, pbkdf2);
  return 0;
}
