// Connections: the byte-stream layer of the transport. The interfaces every
// higher layer talks to, TCP client and server connections, the listener and
// the factory that picks a direct or proxied client connection.
#pragma once

#include <netdb.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TransportLib.h"
#include "impl/Qbx_Security.h"
#include "qbx_export.h"

namespace transport {

class Proxy;
class SecurityID;

// Answers the program has finished writing whose bytes a client has not yet
// taken: a listener and the connections it handed over share one, and the
// listener sends them beside its other clients (TCPServerListener). Bytes
// held in memory by the answers being written or sent count against budget;
// past it an answer's further bytes go to a private temporary file.
struct QBX_API AnswerDrain {
  struct Answer {
    int fd = -1;
    std::string memory;  // unsent bytes, from position on
    size_t position = 0;
    int spill = -1;      // then the bytes of this file from its start
    uint64_t sent = 0;
    std::chrono::steady_clock::time_point start;
  };
  AnswerDrain() = default;
  AnswerDrain(const AnswerDrain&) = delete;
  AnswerDrain& operator=(const AnswerDrain&) = delete;
  ~AnswerDrain();
  // Keeps n bytes of an answer being written: in pending within the budget,
  // else (and from then on) in the file spill, made when needed. False when
  // the file cannot take them.
  bool keep(std::string& pending, int& spill, const unsigned char* bytes, size_t n);
  std::deque<Answer> answers;
  size_t memoryHeld = 0;
  size_t budget = 0;
};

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
  // A request body the listener kept in a temporary file: read after the
  // preread bytes, before the socket.
  int bodySpill = -1;
  // Set by the listener: sends never wait; what the socket does not take at
  // once is kept (outPending, then outSpill) and the listener sends it
  // after close.
  std::shared_ptr<AnswerDrain> drain;
  std::string outPending;
  int outSpill = -1;

 private:
  // Keeps bytes the socket did not take for the drain; true when queued.
  void keepForDrain(const unsigned char* bytes, size_t length);
  // Sends what is kept as far as the socket takes it without waiting.
  void sendKept();
};

class QBX_API TCPClientConnection : public TCPConnection {
 public:
  TCPClientConnection(const char* host, int port, NWX_IP_VERSION ipVersion, Proxy* proxy);
  ~TCPClientConnection() override;
  void connect(int timeout) override;
  // connect with its time-out in milliseconds (-1: the system's own).
  void connectWithin(long long timeoutMs);
  bool createSecureConnection(const SecurityID* identity, const char* ciphers, bool verifyHost) override;
  bool isSecured() const override { return secureSocket != nullptr; }
  const char* getHost() const override { return host; }
  int getPort() const override { return port; }
  void setProxy(Proxy* p) override { proxy = p; }
  Proxy* getProxy() const override { return proxy; }

 private:
  // One attempt on one resolved entry; throws its failure.
  void connectEntry(const addrinfo* entry, long long timeoutMs);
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
  // The rest of the received request is in the file spill (read from its
  // start); the answer goes to drain instead of making the program wait.
  void takeBodyFile(int spill) { bodySpill = spill; }
  void sendThrough(std::shared_ptr<AnswerDrain> answers) { drain = std::move(answers); }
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

// Design. The listener reads whole requests of many clients at once with
// one poll loop on the caller's thread, and hands accept's caller one
// connection whose request (head and body) has all arrived, in the order
// the requests became complete: a client that sends nothing, or a byte now
// and then, delays no one, and the program never waits on a client to read.
// The head is checked here (RequestHead.cpp) and a request that cannot be
// served is answered here, once: 400 (malformed), 408 (late), 413 (body
// over the bound), 431 (head too long), 501 (unknown method or transfer
// coding), 505 (HTTP version). A head is due headTimeOut seconds after the
// accept; the body then headTimeOut seconds more plus one second per
// bodyMinimumRate bytes received. "100 Continue" goes out once the head is
// accepted. Body bytes past bodyMemory go to a private temporary file,
// removed with the connection. At most maximumConnections wait; to make
// room, the one furthest behind the minimum rate since its accept goes; a
// complete request or one arriving at the minimum rate never does. The
// answer the program writes goes to the socket as far as it takes it at
// once and the rest to an AnswerDrain that the listener empties beside its
// other clients, each answer within headTimeOut seconds plus one second per
// bodyMinimumRate bytes sent. The listener keeps descriptorReserve
// descriptors free for the program and pauses accepting for half a second
// when the system has none.
class QBX_API TCPServerListener : public ServerListener {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kPrereadLimit = 65536;
  static constexpr int kDefaultHeadTimeOut = 5;
  static constexpr int kDefaultBodyMinimumRate = 1024;
  static constexpr int kDefaultMaximumConnections = 512;
  static constexpr size_t kDefaultBodyMemory = 1024 * 1024;
  static constexpr size_t kDefaultAnswerBudget = 32 * 1024 * 1024;
  static constexpr int kDefaultDescriptorReserve = 32;
  static constexpr uint64_t kDefaultMaximumBody = 10u * 1024 * 1024;

  // Listens on port (0: a port the system chooses) of the IPv4 address
  // address, or of the loopback address when address is null.
  TCPServerListener(int port, const char* address);
  TCPServerListener(const TCPServerListener&) = delete;
  TCPServerListener& operator=(const TCPServerListener&) = delete;
  ~TCPServerListener() override;
  // Waits at most timeout seconds (-1: no limit) for a client whose request
  // has arrived whole.
  Connection* accept(int timeout) override;
  // Sends the answers still in the drain (each within its own deadline),
  // answers complete requests no one will take 503 and closes the rest.
  void destroy() override;
  int getPort() override;
  bool setDebug(bool on) override {
    bool old = debug;
    debug = on;
    return old;
  }
  // Values below 1 keep the current ones.
  void setRequestLimits(int headSeconds, int bodyBytesPerSecond, int connections);
  // The largest request body (413 past it), the body bytes kept in memory
  // before a file takes the rest, the memory all unsent answers may hold,
  // and the descriptors left free for the program; 0 keeps the current one.
  void setBodyLimits(uint64_t maximumBody, size_t memory);
  void setAnswerBudget(size_t bytes);
  void setDescriptorReserve(int descriptors);
  size_t getWaitingCount() const { return waiting.size(); }
  size_t getAnswerCount() const { return drain->answers.size(); }

  struct Chunks;  // the chunked-body reader's state (ServerListener.cpp)

 private:
  struct Waiting {
    int fd = -1;
    Clock::time_point accepted;
    Clock::time_point deadline;
    std::string bytes;        // the head and the body up to bodyMemory
    size_t headEnd = 0;       // 0 while the head is incomplete
    uint64_t received = 0;    // bytes received in all
    uint64_t bodyReceived = 0;
    Clock::time_point bodyStart;
    uint64_t bodyLength = 0;  // declared length of the body
    bool chunked = false;
    std::shared_ptr<Chunks> chunks;
    int spill = -1;
    bool ready = false;
  };

  void acceptWaiting(Clock::time_point now);
  // False when the connection is finished with (closed or answered).
  bool readWaiting(Waiting& w, Clock::time_point now);
  // Takes n received bytes of the body; a status when the request is
  // answered here instead, else 0.
  int takeBody(Waiting& w, const char* bytes, size_t n);
  int headComplete(Waiting& w, Clock::time_point now);
  // The connection to close when room is needed; end() when none may go.
  std::deque<Waiting>::iterator furthestBehind(Clock::time_point now);
  void closeWaiting(Waiting& w, int status);
  Connection* handOver(size_t index);
  // Sends what the socket of each unsent answer takes; drops the late ones.
  void sendAnswers(const std::vector<pollfd>& fds, size_t first, Clock::time_point now);
  Clock::time_point answerDeadline(const AnswerDrain::Answer& a) const;
  // Descriptors the listener may still open.
  long descriptorRoom() const;
  long ownDescriptors() const;

  int sock = -1;
  bool debug = false;
  int headTimeOut = kDefaultHeadTimeOut;
  int bodyMinimumRate = kDefaultBodyMinimumRate;
  int maximumConnections = kDefaultMaximumConnections;
  uint64_t maximumBody = kDefaultMaximumBody;
  size_t bodyMemory = kDefaultBodyMemory;
  int descriptorReserve = kDefaultDescriptorReserve;
  long descriptorLimit = 0;   // the soft limit of the process
  long othersOpen = 0;        // descriptors not the listener's, at the last count
  unsigned waitsSinceCount = 0;
  Clock::time_point acceptPausedUntil{};
  int receiveBufferSize = 0;
  int sendBufferSize = 0;
  std::deque<Waiting> waiting;  // in the order of arrival
  std::deque<int> readyOrder;   // descriptors of complete requests, in the order they completed
  std::shared_ptr<AnswerDrain> drain;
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
