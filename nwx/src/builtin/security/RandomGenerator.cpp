// security.RandomGenerator: random numbers, random Base64 texts and version-4
// UUIDs from the security library's cryptographic generator.
#include "SecurityMethod.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "impl/Qbx_Security.h"

using namespace secmethod;

extern "C" {

// A BIGINT of 8 random bytes; 0 on failure. STATUS is left alone on success.
QBX_API int RandomGenerator_C_CreateRandomNumber(int argc) {
  QBX_XML_ARGC(argc == 0);
  int64_t number = 0;
  if (!Qbx_GetRandomNumber(&number)) {
    xmlmethod::raise(kFailed, "Could not generate a random number");
    number = 0;
  }
  uint64_t bits = static_cast<uint64_t>(number);
  qbx_pushBigint(static_cast<int32_t>(bits & 0xFFFFFFFFu), static_cast<int32_t>(bits >> 32));
  return xmlmethod::done(argc, 1);
}

QBX_API int RandomGenerator_C_CreateRandomString(int argc) {
  QBX_XML_ARGC(argc == 1);
  int size = xmlmethod::popInt();
  if (size <= 0) return fail(argc, true, kBadArgument, "Size must be greater than 0");
  char* text = Qbx_GenerateRandomString(size);
  if (!text) return fail(argc, true, kFailed, "Could not generate the random string");
  std::string out(text);
  std::free(text);
  return pushText(argc, out);
}

// 36 characters, upper-case hexadecimal groups of 8, 4, 4, 4 and 12 digits.
QBX_API int RandomGenerator_C_CreateUUIDString(int argc) {
  QBX_XML_ARGC(argc == 0);
  char uuid[64] = {0};
  if (!Qbx_GenerateUUID(uuid, nullptr)) return fail(argc, true, kFailed, "Unable to create UUID string");
  std::string out(uuid);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return pushText(argc, out);
}

}  // extern "C"
