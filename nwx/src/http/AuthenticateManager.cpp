// Credential manager: registration and lookup of credentials by id. The
// identity that decrypts a stored password is borrowed from the security
// manager, which outlives every credential.
#include "http/AuthenticateManager.h"

#include <strings.h>

#include "TransportLib.h"
#include "http/Authenticate.h"
#include "security/SecurityManager.h"

namespace transport {

AuthenticateManager::~AuthenticateManager() {
  for (Entry& e : credentials) delete e.credential;
}

Authenticate* AuthenticateManager::getAuthenticate(const char* id) const {
  if (!id) return nullptr;
  for (const Entry& e : credentials)
    if (strcasecmp(e.id.c_str(), id) == 0) return e.credential;
  return nullptr;
}

bool AuthenticateManager::createAuthenticate(const char* id, const char* scheme, const char* login,
                                             const char* password, const char* realm, const char* securityID) {
  if (!id || !*id || existID(id) || !login || !*login || !password || !*password) return false;
  SecurityID* identity = nullptr;
  if (securityID) {
    SecurityManager* security = TransportLib::GetInstance()->securityManager;
    identity = security ? security->getSecurityID(securityID) : nullptr;
    if (!identity) return false;
  }
  credentials.push_back(Entry{id, new Authenticate(scheme, login, password, realm, identity)});
  return true;
}

}  // namespace transport
