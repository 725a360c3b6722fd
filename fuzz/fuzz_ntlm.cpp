// NTLM messages from the network: arbitrary bytes as a challenge (parsed
// with its bounds; every accepted one is answered, so the target
// information travels into the NTLMv2 blob), as an authenticate message
// read back, and as the Base64 text of a challenge header driven through
// the authentication state machine. No crash, no overread, no leak.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Converter.h"
#include "Encoding.h"
#include "http/Authenticate.h"
#include "http/NTLM.h"
#include "impl/Qbx_Security.h"

static int start() {
  Qbx_CryptoInitialize();
  ConverterDefaultInitialize("UTF-8");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int started = start();
  (void)started;
  static const unsigned char client[8] = {1, 2, 3, 4, 5, 6, 7, 8};

  transport::NTLM_AuthChallenge challenge;
  if (challenge.parseStream(data, size)) {
    transport::NTLM_AuthResponse response(challenge);
    response.setTimestamp(0);
    if (response.compute(challenge, "user", "password", "WS", client)) {
      int n = 0;
      unsigned char* m = response.toStream(&n);
      transport::NTLM_AuthResponse back(m, static_cast<size_t>(n));
      if (!back.isValid()) std::abort();
      std::free(m);
    }
  }

  transport::NTLM_AuthResponse read(data, size);
  VxmBuffer<char> text(16);
  VxmBuffer<unsigned char> bytes(16);
  read.getDomain(text);
  read.getUser(text);
  read.getWorkstation(text);
  read.getlmResponse(bytes);
  read.getntlmResponse(bytes);
  read.getSessionKey(bytes);

  std::string header = "NTLM ";
  header.resize(5 + static_cast<size_t>(Base64EncodedSize(static_cast<int>(size))) + 1);
  int w = Base64Encode(header.data() + 5, data, static_cast<int>(size));
  header.resize(5 + static_cast<size_t>(w > 0 ? w : 0));
  transport::Authenticate credentials("NTLM", "DOM\\\\user", "password", nullptr, nullptr);
  transport::AuthenticateInterface party;
  party.setAuthenticate(&credentials);
  party.calcCredential("GET", "/");
  if (party.setServerResponse(header.c_str())) party.calcCredential("GET", "/");
  return 0;
}
