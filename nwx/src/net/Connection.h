// Connections: the byte-stream layer of the transport. The interfaces every
// higher layer talks to, TCP client and server connections, the listener and
// the factory that picks a direct or proxied client connection.
#pragma once

#include <netdb.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <set>
#include <string>

#include "TransportLib.h"
#include "impl/Qbx_Security.h"
#include "qbx_export.h"

namespace transport {

class Proxy;
class SecurityID;

// What any byte stream offers: the TCP connections and the multipart parser.
class QBX_API ConnectionInterface {
 public:
  virtual int getReceiveBufferSize() const = 0;
  virtual int getSendBufferSize() const = 0;
  virtual int send(const unsigned char* bytes, int length) = 0;
  virtual int receive(unsigned char* buffer, int size) = 0;
  virtual void close() = 0;
  virtual void flush() = 0;

 protected:
  ~ConnectionInterface() = default;
};

// Whether a blocking wait may be ended by the program's interrupt.
class QBX_API ConnectionInterruptInterface {
 public:
  void enableInterrupt() { interruptible = true; }
  void disableInterrupt() { interruptible = false; }
  bool isInterrupted() const;

 protected:
  bool interruptible = false;
};

class QBX_API Connection : public ConnectionInterface, public ConnectionInterruptInterface {
 public:
  enum ShutdownType { READ = 0, WRITE = 1, BOTH = 2 };

  void flush() override {}
  virtual ~Connection() = default;
  virtual void connect(int timeout) = 0;
  virtual bool createSecureConnection(const SecurityID* identity, const char* ciphers, bool verifyHost) = 0;
  virtual void shutdown(ShutdownType type) = 0;
  virtual bool isSecured() const = 0;
  virtual const char* getHost() const = 0;
  virtual int getPort() const = 0;
  virtual bool canRead() const = 0;
  virtual bool canWrite() const = 0;
  virtual void setProxy(Proxy* proxy) = 0;
  virtual Proxy* getProxy() const = 0;
  virtual void allowReadPeerToShutDown(bool allow) = 0;
  virtual void allowWritePeerToShutDown(bool allow) = 0;
  virtual void setMaximumResponseLength(int units) = 0;
  virtual void resetNbBytesRead() = 0;
  virtual unsigned getNbBytesRead() = 0;
  virtual void setReadWriteTimeOut(int seconds) = 0;
  virtual void setDelayedReadWriteTimeOut(int first, int later) = 0;
  virtual bool setDebug(bool on) = 0;
  // Starts the time allowed for reading one whole response (seconds; -1:
  // none): the waits of every read until the next start share it.
  virtual void startResponseTimeOut(int seconds) { (void)seconds; }
  // Changes that time, keeping what the current response already waited.
  virtual void setResponseTimeOut(int seconds) { (void)seconds; }
};

// A TCP socket with poll-based time-outs, peer-shutdown rules, a byte count
// with a limit in units of 1024 bytes and an optional TLS session.
class QBX_API TCPConnection : public Connection {
 public:
  TCPConnection() = default;
  TCPConnection(const TCPConnection&) = delete;
  TCPConnection& operator=(const TCPConnection&) = delete;
  ~TCPConnection() override;

  int getReceiveBufferSize() const override;
  int getSendBufferSize() const override;
  int send(const unsigned char* bytes, int length) override;
  int receive(unsigned char* buffer, int size) override;
  void close() override;
  void shutdown(ShutdownType type) override;
  bool canRead() const override;
  bool canWrite() const override;
  void allowReadPeerToShutDown(bool allow) override { allowReadPeerShutdown = allow; }
  void allowWritePeerToShutDown(bool allow) override { allowWritePeerShutdown = allow; }
  void setMaximumResponseLength(int units) override { maximumResponseLength = units; }
  void resetNbBytesRead() override { bytesRead = 0; }
  unsigned getNbBytesRead() override { return bytesRead; }
  void setReadWriteTimeOut(int seconds) override;
  void setDelayedReadWriteTimeOut(int first, int later) override;
  void startResponseTimeOut(int seconds) override {
    setResponseTimeOut(seconds);
    responseWaitedMs = 0;
  }
  void setResponseTimeOut(int seconds) override;
  bool setDebug(bool on) override {
    bool old = debug;
    debug = on;
    return old;
  }
  int setBlockMode(bool blocking);
  int getSocket() const { return sock; }
  // Bytes a listener read ahead of the program and receive still returns
  // first; the request's head is among them.
  size_t getPrereadCount() const { return preread.size() - prereadPosition; }

 protected:
  int atomicSend(const unsigned char* bytes, int length);
  int atomicReceive(unsigned char* buffer, int size);
  // Waits until the socket is ready for reading or writing, within the
  // read/write time-out and, for a read, what is left of the response's
  // time (client) or the request's deadline (server); throws on time-out,
  // interruption or failure.
  void waitReady(bool forWrite, const char* where);
  // Milliseconds a read may still wait for the current response, -1 when
  // there is no bound.
  long long responseTimeLeftMs() const;
  // Counts n received bytes against the maximum length.
  int countReceived(int n, const char* where);

  int sock = -1;
  QbxSecureSocket* secureSocket = nullptr;
  bool allowReadPeerShutdown = false;
  bool allowWritePeerShutdown = false;
  bool inputShutDown = false;
  bool outputShutDown = false;
  int maximumResponseLength = -1;
  int readWriteTimeout = -1;
  int delayedTimeout = -1;
  bool delayedPending = false;
  unsigned bytesRead = 0;
  bool debug = false;
  long long responseTimeOutMs = -1;  // -1: reads of a response are bounded one by one only
  long long responseWaitedMs = 0;    // time spent in reads since startResponseTimeOut
  // A non-blocking socket: every wait is a poll, and the time-outs need no
  // socket option.
  bool nonBlocking = false;
  // The end of the time the peer has to send its request (none when not
  // set); each read waits no longer.
  std::chrono::steady_clock::time_point readDeadline{};
  // With a deadline, reads also wait no longer in all than readGraceMs plus
  // one second per readMinimumRate bytes read from the socket (0: no rate).
  long long readGraceMs = 0;
  int readMinimumRate = 0;
  long long readWaitedMs = 0;
  uint64_t socketBytesRead = 0;
  std::string preread;
  size_t prereadPosition = 0;
  // Buffer sizes known without asking the socket (0: ask).
  int knownReceiveBufferSize = 0;
  int knownSendBufferSize = 0;
};

class QBX_API TCPClientConnection : public TCPConnection {
 public:
  TCPClientConnection(const char* host, int port, NWX_IP_VERSION ipVersion, Proxy* proxy);
  ~TCPClientConnection() override;
  void connect(int timeout) override;
  bool createSecureConnection(const SecurityID* identity, const char* ciphers, bool verifyHost) override;
  bool isSecured() const override { return secureSocket != nullptr; }
  const char* getHost() const override { return host; }
  int getPort() const override { return port; }
  void setProxy(Proxy* p) override { proxy = p; }
  Proxy* getProxy() const override { return proxy; }

 private:
  // One attempt on one resolved entry; throws its failure.
  void connectEntry(const addrinfo* entry, int timeout);
  // "host:port" of the peer (an IPv6 address in brackets), and the text of
  // a failed connect to it: "cannot connect to host:port: <reason>".
  std::string peerName() const;
  std::string connectFailure(const std::string& reason) const;

  char* host;
  int port;
  Proxy* proxy;
  NWX_IP_VERSION ipVersion;
};

class QBX_API TCPServerConnection : public TCPConnection {
 public:
  // Accepts one pending connection of the listening socket.
  explicit TCPServerConnection(int listeningSocket);
  // Takes a connection a listener accepted (non-blocking) with the bytes it
  // has read so far; reads of the request end at deadline.
  TCPServerConnection(int acceptedSocket, std::string&& received, std::chrono::steady_clock::time_point deadline,
                      int receiveBufferSize, int sendBufferSize);
  // Reads of the rest of the request wait at most graceSeconds in all plus
  // one second per bytesPerSecond bytes received (0: no such bound).
  void setMinimumReadRate(int graceSeconds, int bytesPerSecond);
  void connect(int timeout) override;
  bool createSecureConnection(const SecurityID*, const char*, bool) override { return false; }
  bool isSecured() const override { return false; }
  const char* getHost() const override;
  int getPort() const override;
  void setProxy(Proxy* proxy) override;
  Proxy* getProxy() const override;
};

class QBX_API ServerListener : public ConnectionInterruptInterface {
 public:
  virtual ~ServerListener() = default;
  virtual Connection* accept(int timeout) = 0;
  virtual void destroy() {}
  virtual int getPort() = 0;
  virtual bool setDebug(bool on) = 0;
};

// Design. The listener reads the request heads of many clients at once with
// one poll loop on the caller's thread, and hands accept's caller one
// connection whose request head (and body, up to kPrereadLimit) is already
// read, in the order the requests became complete: a client that sends
// nothing, or a byte now and then, delays no one. Each waiting connection
// has a deadline: headTimeOut seconds for its head, then for its body
// headTimeOut seconds more plus one second per bodyMinimumRate bytes. A
// connection past its deadline is answered 408 and closed; one that ends
// with half a head is answered 400. At most maximumConnections wait; past
// that the oldest one that has sent nothing (else the oldest) is closed.
class QBX_API TCPServerListener : public ServerListener {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kPrereadLimit = 65536;
  static constexpr int kDefaultHeadTimeOut = 5;
  static constexpr int kDefaultBodyMinimumRate = 1024;
  static constexpr int kDefaultMaximumConnections = 512;

  // Listens on port (0: a port the system chooses) of the IPv4 address
  // address, or of the loopback address when address is null.
  TCPServerListener(int port, const char* address);
  TCPServerListener(const TCPServerListener&) = delete;
  TCPServerListener& operator=(const TCPServerListener&) = delete;
  ~TCPServerListener() override;
  // Waits at most timeout seconds (-1: no limit) for a client whose request
  // head has arrived.
  Connection* accept(int timeout) override;
  void destroy() override;
  int getPort() override;
  bool setDebug(bool on) override {
    bool old = debug;
    debug = on;
    return old;
  }
  // Values below 1 keep the current ones.
  void setRequestLimits(int headSeconds, int bodyBytesPerSecond, int connections);
  size_t getWaitingCount() const { return waiting.size(); }

 private:
  struct Waiting {
    int fd;
    Clock::time_point deadline;
    std::string bytes;
    size_t headEnd = 0;       // 0 while the head is incomplete
    uint64_t bodyLength = 0;  // declared length of the body
    bool chunked = false;
    bool ready = false;
  };

  void acceptWaiting();
  // False when the connection is finished with (closed or handed over).
  bool readWaiting(Waiting& w, Clock::time_point now);
  void headComplete(Waiting& w, Clock::time_point now);
  bool bodyComplete(const Waiting& w) const;
  // The connection to close when room is needed; end() when every waiting
  // request is complete.
  std::deque<Waiting>::iterator oldestIdle();
  static void answerAndClose(int fd, const char* statusLine);
  Connection* handOver(size_t index);

  int sock = -1;
  bool debug = false;
  int headTimeOut = kDefaultHeadTimeOut;
  int bodyMinimumRate = kDefaultBodyMinimumRate;
  int maximumConnections = kDefaultMaximumConnections;
  int receiveBufferSize = 0;
  int sendBufferSize = 0;
  std::deque<Waiting> waiting;  // in the order of arrival
  std::deque<int> readyOrder;   // descriptors of complete requests, in the order they completed
};

// The hosts whose IPv6 connect failed; later connections skip their IPv6
// addresses for the rest of the process.
class QBX_API ConnectionManager {
 public:
  virtual ~ConnectionManager() = default;
  bool didIPv6ConnectFailed(const char* host) const { return host && failedIPv6.count(host) != 0; }
  void addIPv6ConnectionFailure(const char* host) {
    if (host) failedIPv6.insert(host);
  }

 private:
  std::set<std::string> failedIPv6;
};

class QBX_API ConnectionFactory {
 public:
  static TCPClientConnection* CreateConnection(const char* host, int port, NWX_IP_VERSION version,
                                               const char* schemeName);
  // The listener binds the address of ListenInterface.
  static TCPServerListener* CreateServerListener(int port, const char* protocol);
  // The IPv4 address the server listeners bind: QBXWSIF when set and not
  // empty, else 127.0.0.1. A listener on another address can be reached from
  // the network, which the factory announces on standard error.
  static const char* ListenInterface();
};

}  // namespace transport
