// HTTP authentication: credentials (Authenticate) and the client-side state
// of one party that authenticates with Basic, Digest or NTLM
// (AuthenticateInterface).
#pragma once

#include "VxmBuffer.h"
#include "qbx_export.h"

namespace transport {

class SecurityID;

class QBX_API Authenticate {
 public:
  enum Scheme { kNone = 0, kBasic = 1, kDigest = 2, kNTLM = 3 };

  // scheme: "Anonymous", "Basic", "Digest" or "NTLM" without regard to case;
  // any other text or null is kNone. With an identity, password is the
  // Base64 text of the password encrypted for it.
  Authenticate(const char* scheme, const char* login, const char* password, const char* realm,
               SecurityID* identity);
  Authenticate(const Authenticate& other);
  Authenticate& operator=(const Authenticate&) = delete;
  virtual ~Authenticate();

  int getScheme() const { return scheme; }
  const char* getLogin() const { return login; }
  const char* getRealm() const { return realm; }
  SecurityID* getSecurityID() const { return identity; }
  // The password in clear, zero-terminated (decrypted when an identity is
  // set); false when there is none or decryption fails. The caller wipes out.
  bool getClearPassword(VxmBuffer<char>& out) const;

 private:
  int scheme;
  SecurityID* identity;
  char* login;
  char* password;
  char* realm;
};

// Design. One party's exchange is counted in steps: a credential is made
// for the current step by calcCredential before each send, and a challenge
// received in a 401 or 407 answer is accepted or refused by
// setServerResponse, which moves the step on. Each scheme allows a number of
// steps (Basic 1, or 2 when it must wait for a challenge; Digest 2; NTLM 2
// challenges: the negotiate message, then the answer to the challenge).
// A challenge header may offer several schemes: the strongest usable one is
// chosen (NTLM, then Digest, then Basic) and only its part is kept. Basic
// sends the password in clear, so it goes out before any challenge only over
// TLS, and over plain HTTP only when the credentials name Basic themselves;
// credentials without a scheme never answer Basic over plain HTTP.
class QBX_API AuthenticateInterface {
 public:
  AuthenticateInterface();
  AuthenticateInterface(const AuthenticateInterface&) = delete;
  AuthenticateInterface& operator=(const AuthenticateInterface&) = delete;
  virtual ~AuthenticateInterface();

  // Takes the credentials (not owned; null for none) and restarts the count.
  // True when the step is 1 (the credentials name a scheme).
  bool setAuthenticate(Authenticate* credentials);
  Authenticate* getAuthenticate() const { return credentials; }
  void setCredential(const char* text);
  const char* getCredential() const { return credential; }
  const char* getChallenge() const { return challenge; }
  int getStep() const { return step; }
  int getStepLimit() const { return stepLimit; }
  // The scheme in use: the credentials' own, or the one a challenge chose.
  int getActiveScheme() const { return activeScheme; }

  // Whether the exchange runs over TLS (set by the connection before the
  // first send). Plain HTTP by default.
  void setSecureTransport(bool on) { secure = on; }
  bool isSecureTransport() const { return secure; }

  // A WWW-Authenticate or Proxy-Authenticate value: true when it leads to a
  // new attempt.
  bool setServerResponse(const char* challenge);
  // The credential for the current step: true when a new one was made.
  bool calcCredential(const char* method, const char* target);

  // The local host name (a buffer of this object), or null.
  const char* retrieveWorkstation();

 protected:
  bool calcBasicCredential();
  bool calcDigestCredential(const char* method, const char* target);
  bool calcNTLMCredential();
  bool calcNTLMPhase1();
  bool calcNTLMPhase3();

 private:
  bool storeCredential(const char* text);

  Authenticate* credentials;
  char* credential;
  char* challenge;
  int step;
  int stepLimit;
  int activeScheme;
  bool secure;
  char workstation[256];
};

}  // namespace transport
