// Configurations: registration of plain, wildcard and callback
// configurations and the lookup a new request makes (alias, id, exact URL,
// wildcard base, callback, in that order).
#include "net/Configuration.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "TransportExceptions.h"
#include "TransportLib.h"
#include "http/AuthenticateManager.h"
#include "net/URL.h"
#include "security/SecurityManager.h"

namespace transport {

namespace {

const char kSource[] = "src/net/Configuration";

char* copyOrNull(const char* text) { return text ? strdup(text) : nullptr; }

// Turns a URLException, thrown by pointer and so deleted here, into a null result; the caller owns
// the URL returned.
URL* parseURL(const char* text) {
  try {
    return URL::IsUrlEncoded(text) ? URL::CreateRaw(text, true, nullptr) : URL::Create(text, false, true, nullptr);
  } catch (URLException* e) {
    delete e;
    return nullptr;
  }
}

bool hasText(const char* text) { return text && *text; }

}  // namespace

const char* const ConfigurationManager::CONFIGURATION_PROTOCOL = "alias://";

// Copies the id but takes over the URL object, which the destructor or replaceURL deletes.
Config::Config(const char* configID, URL* u)
    : id(copyOrNull(configID)), cipher(nullptr), verifyRemoteHost(true), securityID(nullptr), url(u) {}

Config::~Config() {
  std::free(id);
  std::free(cipher);
  delete url;
}

void Config::setCipher(const char* list) {
  std::free(cipher);
  cipher = copyOrNull(list);
}

bool Config::match(const char* text) const {
  if (!text || !id) return false;
  const char* alias = std::strstr(text, ConfigurationManager::CONFIGURATION_PROTOCOL);
  if (alias == text)
    text += ConfigurationManager::CONFIGURATION_PROTOCOL_LENGTH;
  else if (alias)
    return false;
  return std::strcmp(text, id) == 0;
}

// The old URL is deleted at once, so pointers to it must not be kept across this call.
void Config::replaceURL(URL* newURL) {
  delete url;
  url = newURL;
}

WildCardConfig::WildCardConfig(const char* configID, const char* base) : Config(configID), baseURL(copyOrNull(base)) {}

WildCardConfig::~WildCardConfig() { std::free(baseURL); }

// A plain prefix test, case-sensitive; a null base matches nothing.
bool WildCardConfig::matchBaseURL(const char* u) const {
  return u && baseURL && std::strncmp(u, baseURL, std::strlen(baseURL)) == 0;
}

// A wildcard configuration carries the URL of the request it last matched. Text that does not
// parse still drops the previous URL, leaving null and giving false.
bool WildCardConfig::updateURL(const char* u) {
  URL* parsed = u ? parseURL(u) : nullptr;
  replaceURL(parsed);
  return parsed != nullptr;
}

CallbackConfig::CallbackConfig(const char* configID, void* data, MatchCallback match, ReleaseCallback release)
    : WildCardConfig(configID, nullptr), userData(data), matchCallback(match), releaseCallback(release) {}

// The release callback, when there is one, gets the user data exactly here, so that data has to
// stay valid as long as the configuration.
CallbackConfig::~CallbackConfig() {
  if (releaseCallback) releaseCallback(userData);
}

bool CallbackConfig::matchBaseURL(const char* u) const {
  // Only a result of exactly 1 is a match; other nonzero values are not.
  return u && matchCallback(userData, const_cast<char*>(u)) == 1;
}

ConfigurationManager::~ConfigurationManager() {
  // This list holds every registered configuration and owns them; the URL, wildcard and callback
  // containers point to the same objects and must not delete them.
  for (Config* c : configurationsByID) delete c;
}

Config* ConfigurationManager::find(const char* id) const {
  if (!id) return nullptr;
  // Ids are compared without case. They are not null here, since registration refuses empty ids
  // and the global configuration, which has none, is not put in the list.
  for (Config* c : configurationsByID)
    if (strcasecmp(c->getID(), id) == 0) return c;
  return nullptr;
}

Config* ConfigurationManager::getConfigurationFromID(const char* id) const {
  Config* c = find(id);
  // Wildcard configurations are hidden from lookup by id, yet the setters below still reach them
  // through find.
  return c && !c->isWildCard() ? c : nullptr;
}

Config* ConfigurationManager::getConfigurationFromURL(const char* url, bool wildcard) const {
  if (!url) return nullptr;
  if (!wildcard) {
    auto it = configurationsByURL.find(url);
    return it == configurationsByURL.end() ? nullptr : it->second;
  }
  WildCardConfig* found = nullptr;
  // The first registered match wins, and wildcard bases come before callbacks. Testing found first
  // also keeps callbacks from being run once a match is known.
  for (WildCardConfig* w : wildCardConfigs)
    if (!found && w->matchBaseURL(url)) found = w;
  for (CallbackConfig* c : callbackConfigs)
    if (!found && c->matchBaseURL(url)) found = c;
  // Changes the shared configuration although the lookup is const: a caller still holding it from
  // an earlier match sees the new URL.
  if (found) found->updateURL(url);
  return found;
}

Config* ConfigurationManager::findConfiguration(const char* text) const {
  if (!text) return nullptr;
  // An explicit alias is final: when the id is unknown the result is null, with no attempt to read
  // the text as a URL.
  if (std::strncmp(text, CONFIGURATION_PROTOCOL, CONFIGURATION_PROTOCOL_LENGTH) == 0)
    return getConfigurationFromID(text + CONFIGURATION_PROTOCOL_LENGTH);
  if (Config* c = getConfigurationFromID(text)) return c;
  if (Config* c = getConfigurationFromURL(text, false)) return c;
  return getConfigurationFromURL(text, true);
}

bool ConfigurationManager::createConfiguration(const char* id, const char* url) {
  if (!hasText(id) || !hasText(url) || existID(id)) return false;
  size_t n = std::strlen(url);
  if (n > 2 && std::strcmp(url + n - 2, "/*") == 0) {
    std::string base(url, n - 1);
    for (WildCardConfig* w : wildCardConfigs)
      if (w->matchBaseURL(base.c_str())) return false;
    auto* w = new WildCardConfig(id, base.c_str());
    configurationsByID.push_back(w);
    wildCardConfigs.push_back(w);
    return true;
  }
  URL* parsed = parseURL(url);
  if (!parsed) return false;
  auto* c = new Config(id, parsed);
  configurationsByID.push_back(c);
  // The key is the text as given, not the parsed URL.
  configurationsByURL.emplace(url, c);
  return true;
}

// On false nothing has been taken over: the user data stays with the caller and release is not
// called.
bool ConfigurationManager::createCallbackConfiguration(const char* id, void* userData,
                                                       CallbackConfig::MatchCallback match,
                                                       CallbackConfig::ReleaseCallback release) {
  if (!hasText(id) || existID(id) || !userData || !match) return false;
  auto* c = new CallbackConfig(id, userData, match, release);
  configurationsByID.push_back(c);
  callbackConfigs.push_back(c);
  return true;
}

// Builds a configuration without id that is not registered, so the caller owns it. Cipher and
// verification apply only when the security identity is found; with a credential alone,
// verification stays on. Null when neither is found.
Config* ConfigurationManager::createGlobalConfiguration(const char* credentialID, const char* securityID,
                                                        const char* cipher, bool verify) {
  TransportLib* lib = TransportLib::GetInstance();
  auto* c = new Config(nullptr);
  Authenticate* credential = lib->authenticateManager ? lib->authenticateManager->getAuthenticate(credentialID) : nullptr;
  SecurityID* identity = lib->securityManager ? lib->securityManager->getSecurityID(securityID) : nullptr;
  if (credential) c->setAuthenticate(credential);
  if (identity) {
    c->setSecurityID(identity);
    c->setVerifyRemoteHost(verify);
    c->setCipher(cipher);
  }
  if (!credential && !identity) {
    delete c;
    return nullptr;
  }
  return c;
}

bool ConfigurationManager::setAuthenticate(const char* id, const char* credentialID) {
  if (!hasText(credentialID)) return false;
  Config* c = find(id);
  AuthenticateManager* credentials = TransportLib::GetInstance()->authenticateManager;
  Authenticate* credential = credentials ? credentials->getAuthenticate(credentialID) : nullptr;
  // Both lookups must succeed before anything changes, so a failure keeps the previous credential.
  if (!c || !credential) return false;
  c->setAuthenticate(credential);
  return true;
}

bool ConfigurationManager::setSecurityID(const char* id, const char* securityID) {
  if (!hasText(securityID)) return false;
  Config* c = find(id);
  SecurityManager* security = TransportLib::GetInstance()->securityManager;
  if (!c || !security) return false;
  // The reserved global id, in any case, selects the global identity instead of a lookup by name.
  SecurityID* identity = strcasecmp(securityID, SecurityManager::GLOBAL_ID) == 0 ? security->getGlobalSecurityID()
                                                                                 : security->getSecurityID(securityID);
  if (!identity) return false;
  c->setSecurityID(identity);
  return true;
}

bool ConfigurationManager::verifyRemoteHost(const char* id, bool on) {
  Config* c = find(id);
  if (!c) return false;
  // Verification off accepts any server, impostors included: said once in
  // the log whatever the debug level.
  if (!on && c->getVerifyRemoteHost())
    trace::Log(kSource, __LINE__,
               "\nWS-DEBUG (Security Warning)\nServer verification is off for the configuration '%s': the server's "
               "identity is not checked at all (neither its certificate chain nor its host name)\nWS-DEBUG END\n\n",
               c->getID());
  // Set after the test above, which needs the old value: switching off twice logs once, while off,
  // on, off logs twice.
  c->setVerifyRemoteHost(on);
  return true;
}

bool ConfigurationManager::setCipher(const char* id, const char* cipher) {
  // An empty list is refused, so a cipher list once set can be replaced here but not cleared.
  if (!hasText(cipher)) return false;
  Config* c = find(id);
  if (!c) return false;
  c->setCipher(cipher);
  return true;
}

}  // namespace transport
