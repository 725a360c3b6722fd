// Transport settings: the process-wide settings object of the network
// transport, its managers, callbacks, debug level and trace forms.
#pragma once

#include <cstdint>

#include "qbx_export.h"

namespace transport {

class ProxyManager;
class ConfigurationManager;
class AuthenticateManager;
class SecurityManager;
class ConnectionManager;
class CookieManager;

enum NWX_IP_VERSION { NWX_IP_V4 = 0, NWX_IP_V6 = 1, NWX_IP_ANY = 2 };

// Defaults of the client limits. The transport waits a bounded time and
// accepts a bounded response unless a setting asks for -1 (no limit).
constexpr int kDefaultReadWriteTimeOut = 60;            // seconds
constexpr int kDefaultMaximumResponseLength = 65536;    // units of 1024 bytes: 64 MiB
constexpr int kDefaultServerReadWriteTimeOut = 5;       // seconds
constexpr int kDefaultConnectionTimeOut = 30;           // seconds

class QBX_API TransportLib {
 public:
  ProxyManager* proxyManager;
  ConfigurationManager* configurationManager;
  AuthenticateManager* authenticateManager;
  SecurityManager* securityManager;
  ConnectionManager* connectionManager;
  CookieManager* cookieManager;
  int (*interruptCheck)();
  int (*regexCheck)(const char* text, const char* pattern);
  NWX_IP_VERSION ipVersion;
  uint32_t ipv6ScopeId;
  char* localeCharset;
  int serverReadWriteTimeOut;
  int readWriteTimeOut;
  int connectionTimeOut;
  int maximumResponseLength;
  // The standalone server's waiting clients (TCPServerListener): seconds
  // for a request head, bytes per second for a body, clients at once; 0
  // keeps the listener's defaults.
  int serverHeadTimeOut = 0;
  int serverBodyMinimumRate = 0;
  int serverMaximumConnections = 0;
  // Seconds an answer's client may make no progress, and seconds the
  // program's end waits for unsent answers; 0 keeps the listener's defaults.
  int serverWriteTimeOut = 0;
  int serverEndTimeOut = 0;
  // Its body bytes kept in memory before a file takes the rest, the memory
  // its unsent answers may hold in all, and the descriptors it leaves free
  // for the program; 0 keeps the listener's defaults.
  long long serverBodyMemory = 0;
  long long serverOutputBudget = 0;
  int serverDescriptorReserve = 0;
  // The totals over all its clients: body bytes in memory, body bytes in
  // files, answer bytes in files; 0 keeps the listener's defaults.
  long long serverBodyMemoryTotal = 0;
  long long serverBodySpillTotal = 0;
  long long serverAnswerSpillTotal = 0;
  bool autoCookiesManagement;
  bool requestDateHeader;

  static TransportLib* _instance;
  static int DebugLevel;
  static bool HandleAcceptEncoding;
  static bool initialized;

  static TransportLib* GetInstance();
  static void FreeInstance();

  void initialize(const char* localeCharset, const char* protocol, NWX_IP_VERSION version);
  void terminate();
  bool setIPv6ScopeInterfaceName(const char* name);
  void setReadWriteTimeOut(int seconds) { readWriteTimeOut = seconds; }
  void setServerReadWriteTimeOut(int seconds) { serverReadWriteTimeOut = seconds; }
  void setConnectionTimeOut(int seconds) { connectionTimeOut = seconds; }
  void setMaximumResponseLength(int units) { maximumResponseLength = units; }
  void setAutoCookiesManagement(bool on) { autoCookiesManagement = on; }
  void setRequestDateHeader(bool on) { requestDateHeader = on; }
  bool mustConnectionBeInterrupted() const { return interruptCheck ? interruptCheck() != 0 : false; }
  // 1 once a signal asked the program to end (the listener's end then waits
  // at most the head time-out), 2 once that end runs (an answer the program
  // still holds is cut); else 0.
  static int ProgramEndsBySignal();
  // True while the program's terminate function waits to run: the wait for a
  // request ends as if its time were up, and the function runs after it.
  static bool TerminateFunctionDue();

  static unsigned Escape(char* out, unsigned room, unsigned char** cursor, unsigned* remaining);
  static void Debug(const char* title, const void* data, int length);
  static void DebugMsg(const void* data, int length, bool newline);
  static int DefaultOCSPHandler(const char* responderURL, unsigned char* request, int requestLength,
                                unsigned char** response, int* responseLength);

  virtual ~TransportLib();

 private:
  TransportLib();
  TransportLib(const TransportLib&) = delete;
  TransportLib& operator=(const TransportLib&) = delete;
};

// Copy of traffic bytes in which the values of the header lines
// Authorization, Proxy-Authorization, Cookie and Set-Cookie are replaced by
// "***" (name and line ends kept); every other byte as it was. Caller frees
// with free(); *outLength receives the new length. Null only on memory
// exhaustion.
QBX_API unsigned char* TransportRedactSecrets(const unsigned char* data, unsigned length, unsigned* outLength);

// Trace forms shared by the transport, written at error priority under
// "QBX:WS:<source>:<line>" when the debug level is above 0.
namespace trace {
QBX_API void Message(const char* source, int line, const char* title, const char* text);
QBX_API void BlockHeader(const char* source, int line, const char* title);
QBX_API void BlockLine(const char* source, int line, const char* label, const char* value);
QBX_API void BlockEnd(const char* source, int line);
QBX_API void InfoStart(const char* source, int line, const char* title);
QBX_API void InfoItem(const char* source, int line, const char* label, const char* value);
QBX_API void InfoEnd(const char* source, int line);
// One line in the transport's tag form, whatever the level (callers test it).
QBX_API void Log(const char* source, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
}  // namespace trace

}  // namespace transport

QBX_EXTERN_C_BEGIN
QBX_API const char* libqbxtransport_copyright(void);
QBX_API const char* libqbxtransport_version(void);
QBX_EXTERN_C_END
