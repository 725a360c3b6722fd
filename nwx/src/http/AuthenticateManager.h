// Credential manager: the credentials of HTTP and proxy authentication by
// case-insensitive id, each with a clear password or one encrypted for a
// security identity.
#pragma once

#include <string>
#include <vector>

#include "qbx_export.h"

namespace transport {

class Authenticate;

class QBX_API AuthenticateManager {
 public:
  AuthenticateManager() = default;
  AuthenticateManager(const AuthenticateManager&) = delete;
  AuthenticateManager& operator=(const AuthenticateManager&) = delete;
  virtual ~AuthenticateManager();

  bool existID(const char* id) const { return getAuthenticate(id) != nullptr; }
  Authenticate* getAuthenticate(const char* id) const;
  // False without change when the id is null, empty or taken, the login or
  // the password is null or empty, or the identity id names no registered
  // identity. With an identity, the password is its encrypted Base64 text.
  bool createAuthenticate(const char* id, const char* scheme, const char* login, const char* password,
                          const char* realm, const char* securityID);

 private:
  struct Entry {
    std::string id;
    Authenticate* credential;
  };
  std::vector<Entry> credentials;  // in registration order
};

}  // namespace transport
