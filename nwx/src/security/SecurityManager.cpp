// Security manager: identities by case-insensitive id, CA loading from
// files, ";"-separated directories of *.crt files, $QBXDIR/web_utilities/certs
// and the Android key store, and the settings handed to the security library.
#include "security/SecurityManager.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "DirectoryScanner.h"
#include "TransportLib.h"
#include "security/SecurityID.h"

namespace transport {

namespace {
// Starts the crypto and TLS parts of the security library, keeps a list of named identities, and
// passes certificate authorities, ciphers and callbacks on to the library. Registration loads an
// identity from files and stores it under an id, and lookups then return pointers that the manager
// still owns. The global identity is generated on first request if none was registered. Authority
// files are loaded one by one into the library's global settings, not into this object. Lookups,
// registration and loading depend on the readiness check and fail quietly without it.
const char kSource[] = "src/security/SecurityManager";
}

const char* const SecurityManager::GLOBAL_ID = "global";

// The two parts start independently, and a failure is recorded in its own flag instead of being
// thrown. The library's last error text is traced even after a successful start, then as a
// warning, and only when the debug level is above 0.
SecurityManager::SecurityManager(const char* protocol) : position(0), cryptoReady(true), tlsReady(true) {
  bool debug = TransportLib::DebugLevel > 0;
  if (Qbx_CryptoInitialize() == 1) {
    if (debug) {
      trace::Message(kSource, __LINE__, "Security Info", Qbx_CryptoGetVersion());
      trace::Message(kSource, __LINE__, "Security Warning", Qbx_CryptoGetLastError());
    }
  } else {
    cryptoReady = false;
    if (debug) trace::Message(kSource, __LINE__, "Security Error", Qbx_CryptoGetLastError());
  }
  if (Qbx_SecureSocketInitialize(protocol) == 1) {
    if (debug) trace::Message(kSource, __LINE__, "Security Warning", Qbx_SecureSocketGetLastError());
  } else {
    tlsReady = false;
    if (debug) trace::Message(kSource, __LINE__, "Security Error", Qbx_SecureSocketGetLastError());
  }
}

// The identities go first because their destructors call into the crypto library, which must still
// be running. TLS is then shut down before crypto, the reverse of the start order, and each only
// if its start succeeded.
SecurityManager::~SecurityManager() {
  for (Entry& e : identities) delete e.identity;
  if (tlsReady) Qbx_SecureSocketTerminate();
  if (cryptoReady) Qbx_CryptoTerminate();
}

const SecurityManager::Entry* SecurityManager::find(const char* id) const {
  if (!id) return nullptr;
  for (const Entry& e : identities)
    if (strcasecmp(e.id.c_str(), id) == 0) return &e;
  return nullptr;
}

// Takes over the library identity by wrapping it in a SecurityID that the destructor deletes. It
// does not look for duplicates, so callers must check with find() first.
bool SecurityManager::add(const char* id, _QBXSID* identity) {
  identities.push_back(Entry{id, new SecurityID(identity)});
  return true;
}

bool SecurityManager::existID(const char* id) const { return isReady() && find(id) != nullptr; }

SecurityID* SecurityManager::getSecurityID(const char* id) const {
  const Entry* e = isReady() ? find(id) : nullptr;
  return e ? e->identity : nullptr;
}

// Generates a self-signed certificate on the first call and returns the same identity from then
// on. Once that has happened, registering a global identity from files fails because the id is
// taken, so such a registration has to come before the first call.
SecurityID* SecurityManager::getGlobalSecurityID() {
  if (!isReady()) return nullptr;
  if (const Entry* e = find(GLOBAL_ID)) return e->identity;
  _QBXSID* generated = Qbx_CryptoGeneratedSelfSignedCertificate();
  if (!generated) return nullptr;
  add(GLOBAL_ID, generated);
  return identities.back().identity;
}

bool SecurityManager::registerSecurityID(const char* id, const char* certificateFile, const char* privateKeyFile) {
  // An id already present is refused, not replaced. As find() ignores case, registering "Server"
  // after "server" returns false and the first identity stays.
  if (!isReady() || !id || !*id || find(id) || !certificateFile || !*certificateFile || !privateKeyFile ||
      !*privateKeyFile)
    return false;
  _QBXSID* identity = Qbx_CryptoGetSecurityIDFromFile(certificateFile, privateKeyFile);
  if (!identity) {
    trace::BlockHeader(kSource, __LINE__, "Security Warning");
    trace::BlockLine(kSource, __LINE__, "Security ID registration failed: ", Qbx_CryptoGetLastError());
    trace::BlockEnd(kSource, __LINE__);
    return false;
  }
  return add(id, identity);
}

bool SecurityManager::registerGlobalSecurityId(const char* certificateFile, const char* privateKeyFile) {
  return registerSecurityID(GLOBAL_ID, certificateFile, privateKeyFile);
}

// There is no system certificate store of the Windows kind on the platform.
bool SecurityManager::registerSecurityIDFromWindowsStore(const char*, const char*) { return false; }
bool SecurityManager::registerGlobalSecurityIDFromWindowsStore(const char*) { return false; }

// Restarts the walk. The position is kept in the manager, so two interleaved walks would disturb
// each other.
const char* SecurityManager::getFirstID() {
  position = 0;
  return getNextID();
}

const char* SecurityManager::getNextID() {
  if (!isReady() || position >= identities.size()) return nullptr;
  return identities[position++].id.c_str();
}

bool SecurityManager::setCertificateAuthority(const char* file) {
  if (!isReady()) return false;
  trace::InfoItem(kSource, __LINE__, "Loading from file", file);
  return Qbx_SecureSocketSetGlobalCAFile(file) == 1;
}

bool SecurityManager::setCertificateAuthorityPath(const char* directoryList, const char* subdirectory) {
  if (!isReady() || !directoryList) return false;
  char list[1024];
  // Works on a copy because strtok_r writes zeros over the separators. It also skips empty
  // entries, so "a;;b" yields just "a" and "b".
  std::snprintf(list, sizeof list, "%s", directoryList);
  char* save = nullptr;
  for (char* entry = strtok_r(list, ";", &save); entry; entry = strtok_r(nullptr, ";", &save)) {
    // The scanner keeps regular files ending in ".crt" only: "x.crt.bak"
    // and a directory named "y.crt" are left out.
    DirectoryScanner* scanner = DirectoryScannerCreate(entry, subdirectory, "crt");
    // An entry for which no scanner can be created is passed over, and the remaining directories
    // are still tried.
    if (!scanner) continue;
    trace::InfoItem(kSource, __LINE__, "Loading from directory", DirectoryScannerGetPath(scanner));
    for (const char* file = DirectoryScannerFirst(scanner); file; file = DirectoryScannerNext(scanner)) {
      // A file that fails to load is traced and the scan goes on. The final true therefore means
      // that the list was walked, not that a certificate was loaded.
      if (Qbx_SecureSocketSetGlobalCAFile(file) != 1) trace::InfoItem(kSource, __LINE__, "ERROR:Failed to load", file);
    }
    DirectoryScannerRelease(scanner);
  }
  return true;
}

bool SecurityManager::setQBXDIRCertificateAuthorityPath() {
  const char* dir = std::getenv("QBXDIR");
  if (!dir) return false;
  char path[1024];
  // With QBXDIR set to "/opt/q" this gives "/opt/q/web_utilities", and "certs" is passed along as
  // the subdirectory.
  std::snprintf(path, sizeof path, "%s/web_utilities", dir);
  return setCertificateAuthorityPath(path, "certs");
}

bool SecurityManager::setUnixCertificateAuthorityPath() {
  return setCertificateAuthorityPath(
      "/var/ssl;/usr/share/ssl;/etc/ssl;/usr/lib/ssl;/usr/local/ssl;/usr/share/ssl;/etc/pki/tls", "certs");
}

bool SecurityManager::setSystemKeyStoreCertificateAuthority() {
  if (!isReady()) return false;
  trace::InfoItem(kSource, __LINE__, "Loading from", "Android keystore");
  return Qbx_SecureSocketSetGlobalCAFromKeyStore() == 1;
}

// Opens a trace block that finalizeCertificateAuthorityLoading() closes, so the two belong
// together, with further loading calls in between. The result is ignored: an unset QBXDIR does not
// stop the loading.
void SecurityManager::initializeCertificateAuthorityLoading() {
  trace::InfoStart(kSource, __LINE__, "Certificate authority");
  setQBXDIRCertificateAuthorityPath();
}

void SecurityManager::finalizeCertificateAuthorityLoading() { trace::InfoEnd(kSource, __LINE__); }

bool SecurityManager::setCipher(const char* cipherList) {
  // The readiness test comes first, so the library is not called when the manager is not ready.
  return isReady() && Qbx_SecureSocketSetGlobalCipher(cipherList) == 1;
}

// Handed straight to the library without a readiness test; the manager keeps no copy of the
// callback.
void SecurityManager::setPasswordCallback(QbxPasswordCallback callback) { Qbx_CryptoSetPasswordCallback(callback); }

void SecurityManager::setOCSPHTTPHandler(QbxOCSPTransport callback, const char* responderURL) {
  Qbx_CryptoSetOCSPCallback(callback, responderURL);
}

}  // namespace transport
