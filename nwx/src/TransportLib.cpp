// Transport settings: the singleton that holds the transport's time-outs,
// limits, switches, managers and callbacks, and the trace forms with which
// all transport code writes to the device log.
//
// Design. Every transport class reaches its settings through GetInstance;
// the debug level and the Accept-Encoding switch are read from the
// environment when the singleton is made. Traffic traces (Debug, DebugMsg)
// render bytes with Escape in chunks of 1024 characters; before rendering,
// the values of credential-carrying header lines are replaced by "***" so
// that a level-3 trace never holds a password, token or session cookie.
#include "TransportLib.h"

#include <net/if.h>
#include <openssl/crypto.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "Converter.h"
#include "NWXHelper.h"
#include "TypeInterface.h"
#include "android_log.h"
#include "http/AuthenticateManager.h"
#include "net/Configuration.h"
#include "net/Connection.h"
#include "net/Cookie.h"
#include "net/ProxyManager.h"
#include "security/SecurityManager.h"

namespace transport {

TransportLib* TransportLib::_instance = nullptr;
int TransportLib::DebugLevel = 0;
bool TransportLib::HandleAcceptEncoding = true;
bool TransportLib::initialized = false;

namespace {
const char kSource[] = "src/TransportLib";
bool exitHandlerRegistered = false;
void freeAtExit() { TransportLib::FreeInstance(); }
}  // namespace

int TransportLib::ProgramEndsBySignal() { return webservice::RunnerInterface::SignalEndsProgram(); }

bool TransportLib::TerminateFunctionDue() { return webservice::RunnerInterface::TerminateFunctionDue(); }

TransportLib::TransportLib()
    : proxyManager(nullptr),
      configurationManager(nullptr),
      authenticateManager(nullptr),
      securityManager(nullptr),
      connectionManager(nullptr),
      cookieManager(nullptr),
      // Blocking waits end when the program is interrupted or quits.
      interruptCheck(webservice::RunnerInterface::InterruptCheck),
      // The file-name patterns of multipart attachments are XML Schema
      // regular expressions.
      regexCheck(webservice::NWXHelper::CheckRegex),
      ipVersion(NWX_IP_ANY),
      ipv6ScopeId(0),
      localeCharset(nullptr),
      serverReadWriteTimeOut(kDefaultServerReadWriteTimeOut),
      readWriteTimeOut(kDefaultReadWriteTimeOut),
      connectionTimeOut(kDefaultConnectionTimeOut),
      maximumResponseLength(kDefaultMaximumResponseLength),
      autoCookiesManagement(false),
      requestDateHeader(false) {
  if (!exitHandlerRegistered) {
    exitHandlerRegistered = true;
    // The singleton's release at exit unloads the crypto providers, so it
    // must run before OpenSSL's own cleanup at exit: exit handlers run in
    // the reverse order of their registration, and OpenSSL registers its
    // handler when it first starts (with no option asked, a first call
    // would not start it).
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    std::atexit(freeAtExit);
  }
  if (const char* level = std::getenv("QBXWSDEBUG")) {
    int n = std::atoi(level);
    DebugLevel = n < 0 ? 0 : n > 3 ? 3 : n;
  }
  if (const char* accept = std::getenv("QBXWSACCEPTENCODING")) HandleAcceptEncoding = std::atoi(accept) != 0;
  // The connection manager is made by its own family; the security manager
  // by initialize, since it starts the TLS layer with the profile's protocol.
  authenticateManager = new AuthenticateManager();
  proxyManager = new ProxyManager();
  configurationManager = new ConfigurationManager();
  cookieManager = new CookieManager();
}

TransportLib::~TransportLib() {
  // A singleton made later starts afresh, with a new security manager.
  terminate();
  // Configurations and proxies borrow credentials, credentials borrow
  // identities: the borrowers go first.
  delete connectionManager;
  delete configurationManager;
  delete proxyManager;
  delete authenticateManager;
  delete securityManager;
  delete cookieManager;
  std::free(localeCharset);
}

TransportLib* TransportLib::GetInstance() {
  if (!_instance) _instance = new TransportLib();
  return _instance;
}

void TransportLib::FreeInstance() {
  delete _instance;
  _instance = nullptr;
}

void TransportLib::initialize(const char* charset, const char* protocol, NWX_IP_VERSION version) {
  if (!initialized) {
    initialized = true;
    if (!securityManager) securityManager = new SecurityManager(protocol);
    if (!ConverterDefaultInitialize(charset) && DebugLevel > 0)
      trace::Message(kSource, __LINE__, "Converter Warning", "Unable to create locale to/from UTF-8 converter");
    if (charset) {
      std::free(localeCharset);
      localeCharset = strdup(charset);
    }
  }
  ipVersion = version;
}

void TransportLib::terminate() {
  if (!initialized) return;
  ConverterDefaultFinalize();
  initialized = false;
}

bool TransportLib::setIPv6ScopeInterfaceName(const char* name) {
  if (!name) return false;
  ipv6ScopeId = if_nametoindex(name);
  return ipv6ScopeId != 0;
}

unsigned TransportLib::Escape(char* out, unsigned room, unsigned char** cursor, unsigned* remaining) {
  unsigned written = 0;
  unsigned char* p = *cursor;
  while (*remaining > 0 && room > 0) {
    unsigned char c = *p;
    char letter = 0;
    switch (c) {
      case 0: letter = '0'; break;
      case 7: letter = 'a'; break;
      case 8: letter = 'b'; break;
      case 9: letter = 't'; break;
      case 10: letter = 'n'; break;
      case 11: letter = 'v'; break;
      case 12: letter = 'f'; break;
      case 13: letter = 'r'; break;
      case 92: letter = '\\'; break;
      default: break;
    }
    if (letter) {
      if (room < 2) break;
      out[written++] = '\\';
      out[written++] = letter;
      room -= 2;
    } else if (c >= 32 && c <= 126) {
      out[written++] = static_cast<char>(c);
      room -= 1;
    } else {
      if (room < 4) break;
      static const char digits[] = "0123456789abcdef";
      out[written++] = '\\';
      out[written++] = 'x';
      out[written++] = digits[c >> 4];
      out[written++] = digits[c & 15];
      room -= 4;
    }
    p++;
    (*remaining)--;
  }
  *cursor = p;
  return written;
}

unsigned char* TransportRedactSecrets(const unsigned char* data, unsigned length, unsigned* outLength) {
  static const std::string_view names[] = {"authorization:", "proxy-authorization:", "cookie:", "set-cookie:"};
  std::string out;
  out.reserve(length);
  unsigned i = 0;
  while (i < length) {
    // At the start of a line: is it one of the secret-carrying headers?
    bool secret = false;
    for (std::string_view name : names) {
      if (length - i < name.size()) continue;
      bool equal = true;
      for (size_t k = 0; k < name.size() && equal; k++)
        equal = std::tolower(data[i + k]) == static_cast<unsigned char>(name[k]);
      if (equal) {
        out.append(reinterpret_cast<const char*>(data + i), name.size());
        i += static_cast<unsigned>(name.size());
        while (i < length && (data[i] == ' ' || data[i] == '\t')) out.push_back(static_cast<char>(data[i++]));
        bool hadValue = false;
        while (i < length && data[i] != '\r' && data[i] != '\n') {
          hadValue = true;
          i++;
        }
        if (hadValue) out.append("***");
        secret = true;
        break;
      }
    }
    if (!secret) {
      while (i < length && data[i] != '\n') out.push_back(static_cast<char>(data[i++]));
    } else {
      while (i < length && data[i] == '\r') out.push_back(static_cast<char>(data[i++]));
    }
    if (i < length && data[i] == '\n') out.push_back(static_cast<char>(data[i++]));
  }
  unsigned char* copy = static_cast<unsigned char*>(std::malloc(out.size() + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, out.data(), out.size());
  *outLength = static_cast<unsigned>(out.size());
  return copy;
}

namespace {

void tagFor(char* tag, size_t size, const char* source, int line) {
  std::snprintf(tag, size, "QBX:WS:%s:%d", source, line);
}

// The chunk loop shared by Debug and DebugMsg: 1024 characters at a time,
// one empty chunk for no data.
void logChunks(const char* tag, const void* data, int length) {
  unsigned redactedLength = 0;
  unsigned char* redacted = TransportRedactSecrets(static_cast<const unsigned char*>(data),
                                                   length > 0 && data ? static_cast<unsigned>(length) : 0,
                                                   &redactedLength);
  if (!redacted) return;
  unsigned char* cursor = redacted;
  unsigned remaining = redactedLength;
  char chunk[1025];
  do {
    unsigned n = TransportLib::Escape(chunk, 1024, &cursor, &remaining);
    chunk[n] = '\0';
    __android_log_print(ANDROID_LOG_ERROR, tag, "%s", chunk);
  } while (remaining > 0);
  std::free(redacted);
}

}  // namespace

void TransportLib::Debug(const char* title, const void* data, int length) {
  char tag[128];
  tagFor(tag, sizeof tag, kSource, __LINE__);
  __android_log_print(ANDROID_LOG_ERROR, tag, "\nWS-DEBUG (%s)\n", title ? title : "");
  logChunks(tag, data, length);
  __android_log_print(ANDROID_LOG_ERROR, tag, "\nWS-DEBUG END\n\n");
  std::fflush(stdout);
}

void TransportLib::DebugMsg(const void* data, int length, bool newline) {
  char tag[128];
  tagFor(tag, sizeof tag, kSource, __LINE__);
  logChunks(tag, data, length);
  if (newline) __android_log_print(ANDROID_LOG_ERROR, tag, "\n");
}

namespace trace {

void Log(const char* source, int line, const char* format, ...) {
  char tag[128];
  tagFor(tag, sizeof tag, source, line);
  va_list ap;
  va_start(ap, format);
  __android_log_vprint(ANDROID_LOG_ERROR, tag, format, ap);
  va_end(ap);
}

void Message(const char* source, int line, const char* title, const char* text) {
  if (TransportLib::DebugLevel <= 0) return;
  Log(source, line, "\nWS-DEBUG (%s)\n%s\nWS-DEBUG END\n\n", title ? title : "", text ? text : "");
  std::fflush(stdout);
}

void BlockHeader(const char* source, int line, const char* title) {
  if (TransportLib::DebugLevel > 0) Log(source, line, "\nWS-DEBUG (%s)\n", title ? title : "");
}

void BlockLine(const char* source, int line, const char* label, const char* value) {
  if (TransportLib::DebugLevel > 0) Log(source, line, "%s%s", label ? label : "", value ? value : "");
}

void BlockEnd(const char* source, int line) {
  if (TransportLib::DebugLevel > 0) Log(source, line, "\nWS-DEBUG END\n\n");
}

void InfoStart(const char* source, int line, const char* title) {
  if (TransportLib::DebugLevel > 0) Log(source, line, "WS-INFO (%s) ", title ? title : "");
}

void InfoItem(const char* source, int line, const char* label, const char* value) {
  if (TransportLib::DebugLevel > 0) Log(source, line, "| %s %s ", label ? label : "", value ? value : "");
}

void InfoEnd(const char* source, int line) {
  if (TransportLib::DebugLevel > 0) Log(source, line, "\n");
}

}  // namespace trace

}  // namespace transport

extern "C" {
const char* libqbxtransport_copyright(void) { return "qbx transport library, copyright the qbx runtime authors"; }
const char* libqbxtransport_version(void) { return "qbxtransport 1.0 (" __DATE__ ")"; }
}
