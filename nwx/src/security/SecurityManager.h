// Security manager: the transport's named security identities (a certificate
// with its RSA key, case-insensitive ids, "global" the default one), the
// certificate authorities of the TLS context, the global cipher list, the
// OCSP settings and the private-key password callback.
#pragma once

#include <string>
#include <vector>

#include "impl/Qbx_Security.h"
#include "qbx_export.h"

namespace transport {

class SecurityID;

class QBX_API SecurityManager {
 public:
  static const char* const GLOBAL_ID;  // "global"

  // Starts the crypto and the TLS layers; a failure of either makes every
  // identity and CA operation refuse.
  explicit SecurityManager(const char* protocol);
  SecurityManager(const SecurityManager&) = delete;
  SecurityManager& operator=(const SecurityManager&) = delete;
  virtual ~SecurityManager();

  bool isReady() const { return cryptoReady && tlsReady; }
  bool existID(const char* id) const;
  SecurityID* getSecurityID(const char* id) const;
  // The "global" identity. When none was registered, a self-signed one is
  // generated and registered. Only a configuration that names "global"
  // reaches this: a service without an identity sends no certificate.
  SecurityID* getGlobalSecurityID();
  bool registerSecurityID(const char* id, const char* certificateFile, const char* privateKeyFile);
  bool registerGlobalSecurityId(const char* certificateFile, const char* privateKeyFile);
  bool registerSecurityIDFromWindowsStore(const char* id, const char* subject);
  bool registerGlobalSecurityIDFromWindowsStore(const char* subject);
  const char* getFirstID();
  const char* getNextID();

  bool setCertificateAuthority(const char* file);
  bool setCertificateAuthorityPath(const char* directoryList, const char* subdirectory);
  bool setQBXDIRCertificateAuthorityPath();
  bool setUnixCertificateAuthorityPath();
  bool setSystemKeyStoreCertificateAuthority();
  void initializeCertificateAuthorityLoading();
  void finalizeCertificateAuthorityLoading();
  bool setCipher(const char* cipherList);
  void setPasswordCallback(QbxPasswordCallback callback);
  void setOCSPHTTPHandler(QbxOCSPTransport callback, const char* responderURL);

 private:
  struct Entry {
    std::string id;
    SecurityID* identity;
  };
  const Entry* find(const char* id) const;
  bool add(const char* id, _QBXSID* identity);

  std::vector<Entry> identities;  // in registration order
  size_t position;                // of getFirstID / getNextID
  bool cryptoReady;
  bool tlsReady;
};

}  // namespace transport
