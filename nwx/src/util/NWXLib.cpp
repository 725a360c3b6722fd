// The web-services library's start and end (webservice::NWXLib) and the Java
// environment handed over by the Android launcher.
//
// Design. Initialize runs the start steps in their fixed order and records in
// `g_reached` the last step it has begun. Terminate and the undoing of a
// failed start are one routine (`Undo`) that ends, in the library's end
// order, every step up to the one recorded; so a failed start leaves nothing
// started, lowers the counter, and the next Initialize starts from the
// beginning again. InitializeTransportLayer reads the profile keys of the
// transport in one pass per family; each refusal prints the error's message
// (the library's own message file) and fails the start.
#include "NWXLib.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Converter.h"
#include "NWXKeyPassword.h"
#include "NWXLibClass.h"
#include "PooledString.h"
#include "QbxXml.h"
#include "QbxXmlAttrScan.h"
#include "QbxXmlBuilder.h"
#include "QbxXslt.h"
#include "TransportLib.h"
#include "XMLQName.h"
#include "http/AuthenticateManager.h"
#include "impl/Qbx_Security.h"
#include "RuntimeWrapper.h"
#include "TypeInterface.h"
#include "myCharset.h"
#include "myLog.h"
#include "net/Configuration.h"
#include "net/ProxyManager.h"
#include "security/SecurityManager.h"

extern "C" {

JNIEnv* nwx_jni_env = nullptr;

int nwx_setJavaVM(JNIEnv* e) {
  if (!nwx_jni_env) {
    nwx_jni_env = e;
    return 1;
  }
  // The environment belongs to the one thread that runs programs.
  QBX_ASSERT(nwx_jni_env == e);
  return 0;
}

}  // extern "C"

namespace webservice {

int NWXLib::_initialized = 0;
int NWXLib::_debugLevel = 0;
int NWXLib::_jsonSchema = 0;

namespace {

// Start steps, in the order Initialize takes them.
enum Step {
  kNone = 0,
  kMessages,     // message file, attributes and global fields
  kCrypto,       // crypto library
  kKeyPassword,  // script copy and agent settings
  kConverters,   // default locale <-> UTF-8 converters
  kXmlLib,       // XML library
  kStrings,      // pooled strings and qualified names
  kTransport,    // transport layer
};

Step g_reached = kNone;

const char* Resource(const char* key) { return RunnerInterface::GetResource(key); }
const char* Resource(const std::string& key) { return RunnerInterface::GetResource(key.c_str()); }

// "true" in any letter case, or exactly "1".
bool IsOn(const char* value) { return value && (strcasecmp(value, "true") == 0 || std::strcmp(value, "1") == 0); }
bool IsOff(const char* value) { return value && (strcasecmp(value, "false") == 0 || std::strcmp(value, "0") == 0); }

bool Refuse(int number, const char* argument) {
  QBX_RVX_mymsg_print(number, argument ? argument : "");
  return false;
}

// Calls visit(id) once for every identifier of the keys "<prefix><id>[.…]",
// in profile order, until visit answers false.
template <class Visit>
bool ForEachIdentifier(const char* prefix, Visit visit) {
  size_t n = std::strlen(prefix);
  for (const char** slot = RunnerInterface::GetFirstResource(); slot; slot = RunnerInterface::GetNextResource(slot)) {
    const char* key = *slot;
    if (!key || std::strncmp(key, prefix, n) != 0) continue;
    const char* id = key + n;
    const char* dot = std::strchr(id, '.');
    std::string name = dot ? std::string(id, static_cast<size_t>(dot - id)) : std::string(id);
    if (name.empty()) continue;
    if (!visit(name)) return false;
  }
  return true;
}

int RegexMatch(void* expression, char* url) {
  return qbxXmlRegExValidate(static_cast<QbxXmlRegEx*>(expression), reinterpret_cast<const xmlChar*>(url));
}

void RegexRelease(void* expression) {
  QbxXmlRegEx* e = static_cast<QbxXmlRegEx*>(expression);
  qbxXmlRegExRelease(&e);
}

// The security manager hands the key file name as user data.
int TransportPasswordCallback(char* buffer, int size, int rwflag, void* keyFileName) {
  return NWXLib::KeyPasswordCallback(buffer, size, rwflag, static_cast<const char*>(keyFileName));
}

bool SetUpCertificateAuthorities(transport::SecurityManager* security) {
  security->initializeCertificateAuthorityLoading();
  const char* ca = Resource("security.global.ca");
  const char* windowsCA = Resource("security.global.windowsca");
  if (ca) {
    if (!security->setCertificateAuthority(ca)) return Refuse(-15522, ca);
  } else if (IsOn(windowsCA)) {
    return Refuse(-15523, windowsCA);
  } else {
    const char* systemCA = Resource("security.global.systemca");
    // The device key store is reached through the Java environment; a
    // process without one (a desktop runner) has no key store to load.
    if ((!systemCA || IsOn(systemCA)) && nwx_jni_env && !security->setSystemKeyStoreCertificateAuthority())
      return Refuse(-15523, "systemca");
  }
  const char* path = Resource("security.global.ca.lookuppath");
  if (path && !security->setCertificateAuthorityPath(path, nullptr)) return Refuse(-15574, path);
  security->finalizeCertificateAuthorityLoading();
  return true;
}

bool SetUpIdentities(transport::SecurityManager* security) {
  const char* subject = Resource("security.global.keysubject");
  const char* certificate = Resource("security.global.certificate");
  const char* key = Resource("security.global.privatekey");
  if (subject) {
    if (!security->registerGlobalSecurityIDFromWindowsStore(subject)) return Refuse(-15521, "global");
  } else if (certificate && key && !security->registerGlobalSecurityId(certificate, key)) {
    return Refuse(-15520, "global");
  }
  if (IsOn(Resource("security.global.ocsp.enable")))
    security->setOCSPHTTPHandler(transport::TransportLib::DefaultOCSPHandler, Resource("security.global.ocsp.url"));
  const char* cipher = Resource("security.global.cipher");
  if (cipher && !security->setCipher(cipher)) return Refuse(-15524, cipher);

  return ForEachIdentifier("security.", [&](const std::string& id) {
    if (strcasecmp(id.c_str(), "global") == 0 || security->existID(id.c_str())) return true;
    std::string base = "security." + id;
    if (const char* s = Resource(base + ".keysubject")) {
      if (!security->registerSecurityIDFromWindowsStore(id.c_str(), s)) return Refuse(-15521, id.c_str());
      return true;
    }
    const char* c = Resource(base + ".certificate");
    const char* k = Resource(base + ".privatekey");
    if ((c || k) && !security->registerSecurityID(id.c_str(), c, k)) return Refuse(-15520, id.c_str());
    return true;
  });
}

bool SetUpCredentials(transport::TransportLib* lib) {
  transport::AuthenticateManager* credentials = lib->authenticateManager;
  transport::SecurityManager* security = lib->securityManager;
  return ForEachIdentifier("authenticate.", [&](const std::string& id) {
    if (credentials->existID(id.c_str())) return true;
    std::string base = "authenticate." + id;
    const char* login = Resource(base + ".login");
    const char* scheme = Resource(base + ".scheme");
    const char* realm = Resource(base + ".realm");
    if (const char* password = Resource(base + ".password")) {
      if (!credentials->createAuthenticate(id.c_str(), scheme, login, password, realm, nullptr))
        return Refuse(-15529, id.c_str());
      return true;
    }
    for (const char* sid = security->getFirstID(); sid; sid = security->getNextID()) {
      const char* encrypted = Resource(base + ".password." + sid);
      if (!encrypted) continue;
      if (!credentials->createAuthenticate(id.c_str(), scheme, login, encrypted, realm, sid))
        return Refuse(-15530, id.c_str());
      break;
    }
    return true;
  });
}

bool SetUpProxy(transport::ProxyManager* proxies, transport::Proxy::SchemeType scheme, const char* family,
                int locationError, int authenticateError) {
  std::string base = std::string("proxy.") + family;
  const char* location = Resource(base + ".location");
  if (!location) return true;
  if (!proxies->createGlobalProxy(scheme, location, Resource(base + ".list"))) return Refuse(locationError, location);
  const char* credential = Resource(base + ".authenticate");
  if (credential && !proxies->setGlobalAuthenticate(scheme, credential)) return Refuse(authenticateError, credential);
  return true;
}

bool SetUpConfigurations(transport::ConfigurationManager* configurations) {
  return ForEachIdentifier("ws.", [&](const std::string& id) {
    if (configurations->existID(id.c_str())) return true;
    std::string base = "ws." + id;
    if (const char* url = Resource(base + ".url")) {
      if (!configurations->createConfiguration(id.c_str(), url)) return Refuse(-15531, id.c_str());
    } else if (const char* pattern = Resource(base + ".regex.url")) {
      xmlChar* text = qbxXmlCreateXmlString(pattern);
      QbxXmlRegEx* expression = text ? qbxXmlRegExCreate(text) : nullptr;
      qbxXmlReleaseXmlString(text);
      if (!expression) return Refuse(-15531, id.c_str());
      if (!configurations->createCallbackConfiguration(id.c_str(), expression, RegexMatch, RegexRelease)) {
        qbxXmlRegExRelease(&expression);
        return Refuse(-15531, id.c_str());
      }
    } else {
      return Refuse(-15531, id.c_str());
    }
    const char* credential = Resource(base + ".authenticate");
    if (credential && !configurations->setAuthenticate(id.c_str(), credential)) return Refuse(-15533, id.c_str());
    // An identity is bound only when the profile names one ("global" for
    // the library's own); a TLS service without one sends no certificate.
    const char* identity = Resource(base + ".security");
    if (identity && !configurations->setSecurityID(id.c_str(), identity)) return Refuse(-15532, id.c_str());
    if (const char* cipher = Resource(base + ".cipher")) configurations->setCipher(id.c_str(), cipher);
    if (const char* verify = Resource(base + ".verifyserver")) configurations->verifyRemoteHost(id.c_str(), !IsOff(verify));
    return true;
  });
}

// Ends every start step up to the one recorded, in the library's end order.
void Undo() {
  NWXLib::MimeTypeRelease();
  if (g_reached >= kKeyPassword) keypassword::Release();
  if (g_reached >= kCrypto) Qbx_CryptoTerminate();
  NWXLib::XmlNetworkRelease();
  if (g_reached >= kStrings) {
    XMLQName::Terminate();
    LocaleString::Terminate();
    UnicodeString::Terminate();
  }
  if (g_reached >= kTransport) NWXLib::FinalizeTransportLayer();
  if (g_reached >= kXmlLib) qbxXmlLibTerminate();
  if (g_reached >= kConverters) ConverterDefaultFinalize();
  if (g_reached >= kMessages) {
    RunnerInterface::ReleaseGlobalFields();
    RunnerInterface::ReleaseAttributes();
  }
  g_reached = kNone;
}

// A bound of the profile: a positive whole number, else 0 (the library's default).
long PositiveSetting(const char* key) {
  const char* text = Resource(key);
  if (!text || !*text) return 0;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  return *end == '\0' && v > 0 ? v : 0;
}

// The bounds of XML work on hostile input (xml.xslt.*, xml.parser.*).
void SetXmlBounds() {
  long depth = PositiveSetting("xml.xslt.maxdepth");
  long variables = PositiveSetting("xml.xslt.maxvariables");
  qbxXsltSetLimits(depth > INT32_MAX ? INT32_MAX : static_cast<int>(depth),
                   variables > INT32_MAX ? INT32_MAX : static_cast<int>(variables), PositiveSetting("xml.xslt.maxnodes"),
                   PositiveSetting("xml.xslt.maxmemory"));
  qbxXmlAttrScanSetLimit(PositiveSetting("xml.parser.maxattributes"));
  qbxXmlBuilderSetDefaultsBounds(PositiveSetting("xml.parser.maxdefaultsmemory"),
                                 PositiveSetting("xml.parser.maxdefaultedattributes"));
  qbxXmlBuilderSetExpansionBound(PositiveSetting("xml.parser.maxexpansionmemory"));
  qbxXmlBuilderSetScopeBounds(PositiveSetting("xml.parser.maxnamespaces"),
                              PositiveSetting("xml.parser.maxdefaultedelements"));
  qbxXmlAttrScanSetGroupLimit(PositiveSetting("xml.parser.maxgroupnames"));
}

int ParseDebugLevel(const char* text) {
  if (!text) return 0;
  int level = std::atoi(text);
  return level < 0 ? 0 : (level > 3 ? 3 : level);
}

bool Start() {
  // The texts of the library's error numbers; without the file the numbers
  // are still reported, with the runtime's text for an unknown number.
  QBX_RVX_msgInit("qbxnwx.iem");
  RunnerInterface::CreateAttributes();
  RunnerInterface::CreateGlobalFields();
  g_reached = kMessages;

  if (const char* level = std::getenv("QBXWSDEBUG")) NWXLib::_debugLevel = ParseDebugLevel(level);

  if (!Qbx_CryptoInitialize()) return false;
  g_reached = kCrypto;

  g_reached = kKeyPassword;
  if (!keypassword::Configure(Resource("security.global.script"), Resource("security.global.agent"),
                              Resource("security.global.agent.gid"), Resource("security.global.agent.key")))
    return false;

  NWXLib::_jsonSchema = std::atoi(Resource("nwx.jsonschema.support") ? Resource("nwx.jsonschema.support") : "0");

  const char* caList = Resource("xml.keystore.calist");
  const char* x509List = Resource("xml.keystore.x509list");
  const char* signaturePrefix = Resource("xml.signature.prefix");
  const char* encryptionPrefix = Resource("xml.encryption.prefix");

  const char* codeset = mycodesetname();
  ConverterDefaultInitialize(codeset);
  g_reached = kConverters;

  if (!qbxXmlLibInitialize(codeset, caList, x509List, signaturePrefix, encryptionPrefix,
                           NWXLib::KeyPasswordCallback))
    return false;
  g_reached = kXmlLib;
  SetXmlBounds();

  g_reached = kStrings;
  if (!UnicodeString::Initialize() || !LocaleString::Initialize()) return false;
  XMLQName::Initialize();

  g_reached = kTransport;
  if (!NWXLib::InitializeTransportLayer()) return false;

  // Documents named by http, https, tcp and tcps URIs go through the transport.
  qbxXmlLibSetNetworkReader(NWXLib::XmlNetworkURIOpenForRead, NWXLib::XmlNetworkURIRead,
                            NWXLib::XmlNetworkURICloseForRead);
  qbxXmlLibSetNetworkWriter(NWXLib::XmlNetworkURIOpenForWrite, NWXLib::XmlNetworkURIWrite,
                            NWXLib::XmlNetworkURICloseForWrite);
  return true;
}

}  // namespace

int NWXLib::Initialize() {
  if (_initialized++ > 0) return 1;
  if (Start()) return 1;
  Undo();
  _initialized = 0;
  return 0;
}

void NWXLib::Terminate() {
  if (_initialized == 0 || --_initialized > 0) return;
  Undo();
}

bool NWXLib::InitializeTransportLayer() {
  transport::NWX_IP_VERSION version = transport::NWX_IP_V4;
  if (const char* v = Resource("ip.global.version")) {
    if (std::strcmp(v, "4") == 0)
      version = transport::NWX_IP_V4;
    else if (std::strcmp(v, "6") == 0)
      version = transport::NWX_IP_V6;
    else if (std::strcmp(v, "undefined") == 0)
      version = transport::NWX_IP_ANY;
    else
      return Refuse(-15576, v);
  }
  transport::TransportLib* lib = transport::TransportLib::GetInstance();
  lib->initialize(mycodesetname(), Resource("security.global.protocol"), version);

  if (const char* name = Resource("ip.global.v6.interface.name")) {
    if (!lib->setIPv6ScopeInterfaceName(name)) return Refuse(-15577, name);
  } else if (const char* id = Resource("ip.global.v6.interface.id")) {
    lib->ipv6ScopeId = static_cast<uint32_t>(std::atoi(id));
  }

  // Blocking waits end when the program is interrupted. The multipart
  // parser's file-name check (NWXHelper::CheckRegex) is set when the
  // transport is constructed.
  lib->interruptCheck = RunnerInterface::InterruptCheck;
  transport::SecurityManager* security = lib->securityManager;
  security->setPasswordCallback(TransportPasswordCallback);

  if (!SetUpCertificateAuthorities(security) || !SetUpIdentities(security) || !SetUpCredentials(lib)) return false;
  if (!SetUpProxy(lib->proxyManager, transport::Proxy::HTTP, "http", -15525, -15527) ||
      !SetUpProxy(lib->proxyManager, transport::Proxy::HTTPS, "https", -15526, -15528))
    return false;
  // The standalone server's limits on waiting clients; a value that is not
  // a positive number keeps the default.
  auto positive = [](const char* key) {
    const char* v = Resource(key);
    int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : 0;
  };
  lib->serverHeadTimeOut = positive("http.global.server.headtimeout");
  lib->serverBodyMinimumRate = positive("http.global.server.bodyminrate");
  lib->serverMaximumConnections = positive("http.global.server.maxconnections");
  lib->serverWriteTimeOut = positive("http.global.server.writetimeout");
  lib->serverEndTimeOut = positive("http.global.server.endtimeout");
  lib->serverBodyMemory = positive("http.global.server.bodymemory");
  lib->serverOutputBudget = positive("http.global.server.outputbudget");
  lib->serverDescriptorReserve = positive("http.global.server.fdreserve");
  // Totals may pass what an int holds.
  auto large = [](const char* key) {
    const char* v = Resource(key);
    long long n = v ? std::atoll(v) : 0;
    return n > 0 ? n : 0;
  };
  lib->serverBodyMemoryTotal = large("http.global.server.bodymemorytotal");
  lib->serverBodySpillTotal = large("http.global.server.bodyspilltotal");
  lib->serverAnswerSpillTotal = large("http.global.server.answerspilltotal");
  const char* date = Resource("http.global.request.date");
  if (IsOn(date))
    lib->setRequestDateHeader(true);
  else if (IsOff(date))
    lib->setRequestDateHeader(false);
  return SetUpConfigurations(lib->configurationManager);
}

// The transport's own end. Its managers keep what the profile registered
// (identities, proxies, credentials, configurations), which a later start
// would meet as duplicates: the singleton goes with the library, and a
// library started again reads its settings into a fresh one.
void NWXLib::FinalizeTransportLayer() {
  transport::TransportLib::GetInstance()->terminate();
  transport::TransportLib::FreeInstance();
}

}  // namespace webservice
