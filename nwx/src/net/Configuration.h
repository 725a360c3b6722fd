// Configurations: the settings bound to the web services a program calls (URL,
// credential, TLS identity, cipher list, server verification), found by
// "alias://<id>", by exact URL, by a "/*" wildcard base or by a callback
// (the regular expression of ws.<id>.regex.url).
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "http/Authenticate.h"
#include "qbx_export.h"

namespace transport {

class SecurityID;
class URL;

class QBX_API Config : public AuthenticateInterface {
 public:
  explicit Config(const char* id, URL* url = nullptr);
  ~Config() override;
  virtual bool isWildCard() const { return false; }

  void setCipher(const char* list);
  void setVerifyRemoteHost(bool on) { verifyRemoteHost = on; }
  void setSecurityID(const SecurityID* identity) { securityID = const_cast<SecurityID*>(identity); }
  // "alias://<id>" or "<id>": equal to the id, case matters.
  bool match(const char* text) const;

  const char* getID() const { return id; }
  const char* getCipher() const { return cipher; }
  bool getVerifyRemoteHost() const { return verifyRemoteHost; }
  // The identity to show a server that asks for a client certificate; null:
  // none is shown.
  SecurityID* getSecurityID() const { return securityID; }
  URL* getURL() const { return url; }

 protected:
  void replaceURL(URL* newURL);

 private:
  char* id;
  char* cipher;
  bool verifyRemoteHost;
  SecurityID* securityID;
  URL* url;
};

class QBX_API WildCardConfig : public Config {
 public:
  // base: the registered URL without its final "*" (it ends with "/").
  WildCardConfig(const char* id, const char* base);
  ~WildCardConfig() override;
  bool isWildCard() const override { return true; }
  virtual bool matchBaseURL(const char* url) const;
  // The configuration's URL becomes this one, for the request that asked.
  bool updateURL(const char* url);
  const char* getBaseURL() const { return baseURL; }

 private:
  char* baseURL;
};

class QBX_API CallbackConfig : public WildCardConfig {
 public:
  typedef int (*MatchCallback)(void* userData, char* url);
  typedef void (*ReleaseCallback)(void* userData);
  CallbackConfig(const char* id, void* userData, MatchCallback match, ReleaseCallback release);
  ~CallbackConfig() override;
  // True when the callback answers 1 for the URL.
  bool matchBaseURL(const char* url) const override;

 private:
  void* userData;
  MatchCallback matchCallback;
  ReleaseCallback releaseCallback;
};

class QBX_API ConfigurationManager {
 public:
  static const char* const CONFIGURATION_PROTOCOL;  // "alias://"
  static constexpr int CONFIGURATION_PROTOCOL_LENGTH = 8;

  ConfigurationManager() = default;
  ConfigurationManager(const ConfigurationManager&) = delete;
  ConfigurationManager& operator=(const ConfigurationManager&) = delete;
  virtual ~ConfigurationManager();

  bool existID(const char* id) const { return find(id) != nullptr; }
  Config* getConfiguration(const char* id) const { return find(id); }
  // Plain configurations only.
  Config* getConfigurationFromID(const char* id) const;
  Config* getConfigurationFromURL(const char* url, bool wildcard) const;
  // alias://<id> (that alone), else id, exact URL, wildcard, callback.
  Config* findConfiguration(const char* text) const;
  bool createConfiguration(const char* id, const char* url);
  bool createCallbackConfiguration(const char* id, void* userData, CallbackConfig::MatchCallback match,
                                   CallbackConfig::ReleaseCallback release);
  // Unregistered, owned by the caller; null when neither id is known.
  Config* createGlobalConfiguration(const char* credentialID, const char* securityID, const char* cipher,
                                    bool verify);
  bool setAuthenticate(const char* id, const char* credentialID);
  // "global" names the default identity, generated when none is registered.
  bool setSecurityID(const char* id, const char* securityID);
  // Switching verification off logs one warning for the configuration.
  bool verifyRemoteHost(const char* id, bool on);
  bool setCipher(const char* id, const char* cipher);

 private:
  Config* find(const char* id) const;

  std::vector<Config*> configurationsByID;  // every kind, owned, registration order
  std::unordered_map<std::string, Config*> configurationsByURL;
  std::vector<WildCardConfig*> wildCardConfigs;
  std::vector<CallbackConfig*> callbackConfigs;
};

}  // namespace transport
