// Connections: the byte-stream layer of the transport. The interfaces every
// higher layer talks to, TCP client and server connections, the listener and
// the factory that picks a direct or proxied client connection.
#pragma once

#include <netdb.h>
#include <poll.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TransportLib.h"
#include "impl/Qbx_Security.h"
#include "qbx_export.h"

namespace transport {

class Proxy;
class SecurityID;

// The answers of a listener's clients that their sockets have not taken
// yet, shared by the listener and the connections it handed over (see
// TCPServerListener). The program's thread queues bytes here under mutex
// and wakes the listener's thread through wakeFd; that thread sends them as
// the clients take them, judges each client by its progress and closes the
// connections once their answers are out. Bytes held in memory count
// against budget; past it an answer's further bytes go to a private
// temporary file, and all such files together hold at most spillTotal
// bytes.
struct QBX_API AnswerDrain {
  using Clock = std::chrono::steady_clock;
  struct Answer {
    int fd = -1;
    std::string memory;  // unsent bytes, from position on
    size_t position = 0;
    int spill = -1;      // then the bytes of this file from spillSent to spillEnd
    uint64_t spillEnd = 0;
    uint64_t spillSent = 0;
    uint64_t written = 0;    // bytes put into the socket in all
    uint64_t delivered = 0;  // of them, those no longer in the socket's send queue
    uint64_t credited = 0;   // of them, those counted in credit
    Clock::time_point progressAt;  // when delivered was last seen to grow
    // How far the client was ahead of the minimum rate at progressAt, at
    // most the write time-out: what it may still hold unread if it reads
    // at that rate (TCPServerListener::answerDue).
    Clock::duration credit{};
    bool closed = false;   // the program closed its connection: fd is the listener's
    bool failed = false;   // the client went or fell behind: nothing more goes out
    bool shut = false;     // all sent, the sending side shut: the input is read and dropped
    // Once shut: the client acknowledged every byte (the socket's send
    // queue is empty); until then it is judged as one being sent.
    bool acked = false;
    bool inputEnded = false;  // the client ended its sending side: no more to read
    Clock::time_point lingerStart;
    Clock::time_point lingerInput;
    uint64_t lingerDropped = 0;  // input bytes read and dropped
    bool empty() const { return position == memory.size() && spillSent == spillEnd; }
    // Judging starts again: nothing is on its way to the client. What it
    // may still hold unread keeps counting down; a client behind starts
    // even.
    void restart(Clock::time_point now) {
      credit = std::max(Clock::duration{}, credit - (now - progressAt));
      progressAt = now;
    }
  };
  AnswerDrain() = default;
  AnswerDrain(const AnswerDrain&) = delete;
  AnswerDrain& operator=(const AnswerDrain&) = delete;
  ~AnswerDrain();
  // Queues n bytes of a (mutex held): in memory within the budget, else in
  // a's file. At the total of the files the answer furthest behind is
  // dropped first; false when that is a itself or the file fails, and a
  // is then failed for good.
  bool keep(Answer& a, const unsigned char* bytes, size_t n);
  // Frees what a holds in memory and in its file (mutex held).
  void release(Answer& a);
  // Who runs the listener's loop (TCPServerListener): its thread, the
  // program's thread while it waits in accept, or no one while the program
  // works between two accepts. The word's low two bits; the rest counts
  // the changes, so that a wait on the word sees every one.
  enum Runner : uint32_t { Nobody = 0, ListenerThread = 1, ProgramThread = 2 };
  static Runner runnerOf(uint32_t word) { return static_cast<Runner>(word & 3); }
  // Passes the loop from one runner to another; false when from did not
  // run it. The listener's thread is woken when it is to run the loop or
  // sleeps without a time-out.
  bool handLoop(Runner from, Runner to);
  // The loop goes to the listener's thread whoever runs it (the end).
  void giveLoopToListener();
  // Whoever runs the loop looks again; when no one does, the listener's
  // thread takes it (mutex held, or the program's thread).
  void wake();
  // Closes the socket of an answer cut short with a reset, so that its
  // client never takes the part it got for the whole answer.
  static void Reset(int fd);
  // A mutex as the program's thread takes it: the signals a program
  // handles wait meanwhile, so a handler that ends the process never finds
  // the mutex held by the code it interrupted.
  class ProgramLock {
   public:
    explicit ProgramLock(std::mutex& m);
    ~ProgramLock();
    ProgramLock(const ProgramLock&) = delete;
    ProgramLock& operator=(const ProgramLock&) = delete;

   private:
    std::mutex& held;
    unsigned long saved[16];  // the thread's signal mask before (a sigset_t)
  };
  // Sockets whose answers went out whole at the program's close: they
  // linger once their clients acknowledged the bytes still in their send
  // queues, and are judged as answers being sent until then. The program's
  // thread adds them without the mutex (no signal held, no wait); the loop
  // takes them at its next pass.
  struct Lingering {
    int fd;
    uint64_t written;  // bytes put into the socket in all
    Lingering* next;
  };
  std::atomic<Lingering*> lingering{nullptr};
  // Adds fd to lingering; closes it when the listener has stopped.
  void lingerLater(int fd, uint64_t written);
  // Takes lingering whole (the loop, or the end).
  Lingering* takeLingering() { return lingering.exchange(nullptr); }
  // Closes the sockets of a list taken from lingering and frees it.
  static void closeLingering(Lingering* l);
  std::mutex mutex;
  int wakeFd = -1;
  std::atomic<uint32_t> loop{ListenerThread};
  std::atomic<bool> listenerAsleep{false};  // waits for a change of loop without a time-out
  std::atomic<bool> open{true};  // false once the listener stopped: connections send and close themselves
  // Connections handed to the program and not yet closed: one may come back
  // without waking the listener's thread, which then looks every kLingerCheck.
  std::atomic<size_t> handedOut{0};
  std::deque<std::shared_ptr<Answer>> answers;
  size_t memoryHeld = 0;
  size_t budget = 0;
  uint64_t spillHeld = 0;
  uint64_t spillMost = 0;  // the largest spillHeld so far
  uint64_t spillTotal = 0;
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
  // Whether a connection kept idle between two exchanges may carry the
  // next request: false once anything waits to be read on it (the peer's
  // end, a reset, a TLS alert or bytes nobody asked for).
  virtual bool isIdleUsable() const { return true; }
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
  bool isIdleUsable() const override;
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
  // The peer reset the connection: no later read takes that as an end.
  bool inputReset = false;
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
  std::string preread;
  size_t prereadPosition = 0;
  // Buffer sizes known without asking the socket (0: ask).
  int knownReceiveBufferSize = 0;
  int knownSendBufferSize = 0;
  // A request body the listener kept in a temporary file: read after the
  // preread bytes, before the socket.
  int bodySpill = -1;
  // Set by the listener: sends never wait. Once the socket refuses bytes,
  // this connection's answer is queued in the drain and every later byte
  // follows it there, so bytes never change order; at close the listener
  // takes the socket.
  std::shared_ptr<AnswerDrain> drain;
  std::shared_ptr<AnswerDrain::Answer> queued;
  uint64_t bytesWritten = 0;
  // Bytes of the answer could not be kept (the listener had ended, or the
  // answer's file failed) after the socket took part of it: its close is a
  // reset, never a clean close that makes the part look whole.
  bool answerLost = false;

 private:
  // A send of a listener's connection.
  int sendToClient(const unsigned char* bytes, size_t length);
  // Starts this connection's answer in the drain (mutex held).
  void queueAnswer();
  // Hands the socket to the listener, which sends what is queued and
  // closes it gently; when the listener has stopped, closes an unfinished
  // answer with a reset, and is false for a whole one.
  bool closeThroughDrain();
  // The program ends at a signal with this answer in hand: a reset.
  void cutAtSignalEnd();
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
  // Takes an accepted non-blocking connection with the bytes read so far;
  // reads of the request end at deadline (none when not set).
  TCPServerConnection(int acceptedSocket, std::string&& received, std::chrono::steady_clock::time_point deadline,
                      int receiveBufferSize, int sendBufferSize);
  // The rest of the received request is in the file spill (read from its
  // start); the answer goes to drain instead of making the program wait.
  void takeBodyFile(int spill) { bodySpill = spill; }
  void sendThrough(std::shared_ptr<AnswerDrain> answers) { drain = std::move(answers); }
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
  // Ends and frees the listener.
  virtual void release() {
    destroy();
    delete this;
  }
  virtual int getPort() = 0;
  virtual bool setDebug(bool on) = 0;
};

// Design. The listener has a thread of its own beside the program, and one
// poll loop that whichever thread is free runs: the program's thread while
// it waits in accept, else the listener's thread. The loop accepts
// clients, reads every waiting client's request
// whole (head and body), answers those that cannot be served itself, once:
// 400 (malformed), 408 (late), 413 (body over the bound), 431 (head too
// long), 501 (unknown method or transfer coding), 505 (HTTP version); it
// sends "100 Continue" once a head is accepted, sends the program's
// answers as their clients take them and closes connections gently. It
// never waits on the program: complete requests join a queue in the order
// they became complete. accept takes the loop when no one runs it and
// takes a request that becomes complete in its own pass, with no word to
// the other thread; the program's interrupt ends its poll. When the
// program leaves accept no one runs the loop; the listener's thread takes
// it over once the program has worked on for kBusyLook (it looks every
// kBusyLook and sleeps until woken while the program waits in accept), at
// once when an answer is queued, and hands it back when accept waits for
// it (an eventfd). Every deadline is judged in the loop, and only after
// what its socket had to read was read: a request whose bytes came in time
// is never late because the program was busy.
// A head is due headTimeOut seconds after the accept; a body must then keep
// the minimum rate (headTimeOut seconds plus one second per bodyMinimumRate
// bytes since the head) and never pause longer than headTimeOut, so bytes
// sent early buy no credit beyond the head time-out. At most
// maximumConnections clients wait, complete requests included; past it,
// and when descriptors run short, new clients stay in the system's listen
// queue. At maximumConnections, and only for a newcomer that waits there,
// a client that had its chance (kChance since its accept) and is behind the
// minimum rate since then may be closed to make room, the one furthest
// behind first; a complete request never. When descriptors run short, a
// newcomer that waits takes the place of a connection whose answer the
// program closed: the oldest that only lingers (closed once its input is
// read), else the one still sending that is furthest behind its due
// progress and made none for kChance (reset, its file released); waiting
// clients are not closed for descriptors. Body bytes past
// bodyMemory, or past bodyMemoryTotal for all waiting bodies together, go
// to private temporary files holding at most bodySpillTotal bytes in all;
// at that bound the client furthest behind among those holding file bytes
// is answered 503, never a complete request (without one, the client whose
// bytes would pass it).
// The program's answer goes to the socket as far as it takes it at once;
// the rest is queued in the AnswerDrain (memory within the budget, then a
// file; all such files at most the drain's spillTotal, where the answer
// furthest behind is dropped first; an answer whose file fails is failed
// for good and its client reset) and the listener sends it. An answer's
// client is judged by its progress, the bytes that left the socket's send
// queue. A slow reader's receive window reopens only once it read most of
// its buffer, so its progress comes in steps seconds apart (about 127 KB
// on loopback with default buffers, two minutes apart at 1024 B/s), and a
// small step may come soon after a large one. Each byte taken buys the
// client 1 / bodyMinimumRate seconds of credit, which runs down with time
// and never exceeds writeTimeOut seconds: what it may still hold unread if
// it reads at the minimum rate. After each progress (the bytes it took
// before the listener held the answer counted at the first look) the next
// is due within writeTimeOut seconds plus the credit left; a client past
// it is dropped with a reset. So a client that stops reading is dropped
// within twice writeTimeOut of its last progress whatever it took before,
// one that keeps the minimum rate is never behind, a small step never
// hides the unread part of a large one, and small steps buy no more than
// their bytes. Time while nothing was on its way counts for none of this:
// judging starts again with what the credit has left, never below none.
// Progress is stamped when the loop looks, at least every quarter of
// writeTimeOut while an answer is being sent (a closed window wakes no
// one): a late stamp only gives a client that much more time.
// An accepted socket holds at most socketShare bytes not yet sent (the
// answer budget over maximumConnections, TCP_NOTSENT_LOWAT), beside those on
// their way to the client: the rest waits in the AnswerDrain, where it is
// counted, so a client that stops reading parks little in the kernel. The
// client is judged until it acknowledged the socket's last byte, also for
// an answer that was all in the socket when the program closed it: a
// gentle close then would leave the rest to the kernel for minutes.
// A connection is never closed with unread input: once its answer (or the
// listener's own status) is in the socket, the sending side is shut, and
// once it is acknowledged the input is
// read and dropped until the client closes, is quiet for kLingerQuiet,
// kLingerMost has passed or kLingerMostBytes were dropped; each pass reads
// one kReadSize of it.
// Connections whose answer the program closed (still sending or lingering)
// leave the table: the sending ones are bound by the descriptors and the
// answers' totals, the lingering ones by maximumConnections of their own,
// past which the oldest is closed once its input is read. destroy, and the
// end of the process (an exit handler), stop accepting (the listening
// socket stops listening at once: newcomers are refused), answer complete
// and half-received requests 503 (read once more first), reset the clients
// that sent nothing yet (a request on its way must not meet a clean close),
// and wait until every answer is delivered
// or its client fell behind, for at most endTimeOut seconds; an end caused
// by SIGTERM or SIGINT waits at most headTimeOut seconds, and another of
// them during the wait ends it within a tenth of a second. An answer cut by
// these bounds ends with a reset, as does one whose client fell behind,
// never with a clean close. The thread blocks every signal and never calls
// into the program's runtime; a forked child neither waits for nor joins
// its parent's thread, nor takes the mutex that thread may have held at
// the fork. A signal handler on the program's thread may end the listener
// while accept or finish runs beneath it: the thread is joined once, and
// release frees the listener only once the frame beneath has left it.
// The listener keeps descriptorReserve descriptors free for the program and
// pauses accepting for half a second when the system has none (then no
// client is closed for a newcomer); checkDescriptors tells a start whether
// one client fits.
class QBX_API TCPServerListener : public ServerListener {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t kPrereadLimit = 65536;
  static constexpr int kDefaultHeadTimeOut = 5;
  static constexpr int kDefaultWriteTimeOut = 60;
  static constexpr int kDefaultEndTimeOut = 30;
  static constexpr int kDefaultBodyMinimumRate = 1024;
  static constexpr int kDefaultMaximumConnections = 512;
  static constexpr size_t kDefaultBodyMemory = 1024 * 1024;
  static constexpr size_t kDefaultAnswerBudget = 32 * 1024 * 1024;
  static constexpr int kDefaultDescriptorReserve = 32;
  static constexpr uint64_t kDefaultMaximumBody = 10u * 1024 * 1024;
  static constexpr uint64_t kDefaultBodyMemoryTotal = 64u * 1024 * 1024;
  static constexpr uint64_t kDefaultBodySpillTotal = 1024u * 1024 * 1024;
  static constexpr uint64_t kDefaultAnswerSpillTotal = 1024u * 1024 * 1024;
  static constexpr std::chrono::milliseconds kChance{500};
  static constexpr std::chrono::milliseconds kLingerQuiet{1000};
  static constexpr std::chrono::seconds kLingerMost{10};
  static constexpr uint64_t kLingerMostBytes = 16u * 1024 * 1024;
  static constexpr std::chrono::milliseconds kLingerCheck{250};
  // The bytes not yet sent that an answer's socket may hold (beside those
  // on their way to the client): the answer budget over maximumConnections,
  // within these bounds.
  static constexpr int kSocketShareLeast = 16 * 1024;
  static constexpr int kSocketShareMost = 1024 * 1024;
  static constexpr std::chrono::milliseconds kBusyLook{5};

  // Listens on port (0: a port the system chooses) of the IPv4 address
  // address, or of the loopback address when address is null; the
  // listener's thread starts at once, or with start (or the first accept)
  // when startThread is false.
  TCPServerListener(int port, const char* address, bool startThread = true);
  // Starts the listener's thread unless it was started; throws when it
  // cannot be. A start that fails its checks before it (checkDescriptors)
  // never runs the thread, so nothing of it is left to race the end.
  void start();
  TCPServerListener(const TCPServerListener&) = delete;
  TCPServerListener& operator=(const TCPServerListener&) = delete;
  ~TCPServerListener() override;
  // Waits at most timeout seconds (-1: no limit) for a client whose request
  // has arrived whole.
  Connection* accept(int timeout) override;
  // Stops accepting, answers waiting requests 503, waits until every
  // answer is delivered or its client fell behind (at most the end
  // time-out) and ends the thread.
  void destroy() override;
  // destroy, then frees the listener, or leaves that to the accept or
  // finish this call interrupted (a signal handler's).
  void release() override;
  int getPort() override;
  // Throws when the descriptor limit leaves no room for one client beside
  // what is open and the reserve (the limit and what is needed named).
  void checkDescriptors();
  bool setDebug(bool on) override {
    bool old = debug;
    debug = on;
    return old;
  }
  // Values below 1 keep the current ones.
  void setRequestLimits(int headSeconds, int bodyBytesPerSecond, int connections);
  // Seconds an answer's client may make no progress (and the window of its
  // minimum rate), and seconds the program's end waits for unsent answers;
  // values below 1 keep the current ones.
  void setAnswerTimes(int writeSeconds, int endSeconds);
  // The largest request body (413 past it), the body bytes of one request
  // kept in memory before a file takes the rest, the memory all unsent
  // answers may hold, and the descriptors left free for the program; 0
  // keeps the current one.
  void setBodyLimits(uint64_t maximumBody, size_t memory);
  void setAnswerBudget(size_t bytes);
  void setDescriptorReserve(int descriptors);
  // The totals: body bytes of all waiting requests in memory, in files, and
  // answer bytes in files; 0 keeps the current one.
  void setTotals(uint64_t bodyMemory, uint64_t bodySpill, uint64_t answerSpill);
  // Clients waiting, complete requests included; complete requests not yet
  // taken; answers (and closing connections) the listener still holds.
  size_t getWaitingCount() const;
  size_t getReadyCount() const;
  size_t getAnswerCount() const;
  struct Held {
    uint64_t bodyMemory = 0;
    uint64_t bodySpill = 0;
    uint64_t answerSpill = 0;
    uint64_t bodyMemoryMost = 0;  // the largest of each seen so far
    uint64_t bodySpillMost = 0;
    uint64_t answerSpillMost = 0;
  };
  Held getHeld() const;

  struct Chunks;  // the chunked-body reader's state (ServerListener.cpp)

 private:
  struct Waiting {
    int fd = -1;
    Clock::time_point accepted;
    Clock::time_point lastInput;
    std::string bytes;        // the head and the body up to bodyMemory
    size_t headEnd = 0;       // 0 while the head is incomplete
    uint64_t received = 0;    // bytes received in all
    uint64_t bodyReceived = 0;
    Clock::time_point bodyStart;
    uint64_t bodyLength = 0;  // declared length of the body
    bool chunked = false;
    std::shared_ptr<Chunks> chunks;
    int spill = -1;
    uint64_t inMemory = 0;    // body bytes counted in bodyMemoryHeld
    uint64_t spilled = 0;     // and in bodySpillHeld
    bool ready = false;
    int doomed = -1;          // a status (0: none) to close with at the next sweep
  };

  // One pass of the loop: what to poll (fds[0] the wake-up event, fds[1]
  // the listening socket, fds[2..first) the waiting connections, then the
  // answers of polled).
  struct Pass {
    std::vector<pollfd> fds;
    std::vector<std::shared_ptr<AnswerDrain::Answer>> polled;
    size_t first = 0;
    // When descriptors run short: the closed answer that goes if a
    // newcomer is taken in its place, and whether one was.
    std::shared_ptr<AnswerDrain::Answer> room;
    bool roomTaken = false;
  };
  // The thread's loop, and its waits while another runs the loop or no
  // one needs to; looked is the loop's word at the last look.
  void run();
  void parkListener(uint32_t& looked);
  // A pass before its poll (both mutexes held): false when the loop ends,
  // else the poll's time-out in ms (bounded by until). After the poll
  // (limitsMutex held, lock's not): reads, judges and takes lock.
  bool preparePass(Pass& p, Clock::time_point until, int& ms);
  void endPass(Pass& p, int polled, std::unique_lock<std::mutex>& lock);
  // The answers made while the drain's mutex was free join the drain.
  void mergeOutgoing();
  // The connections that only linger count under a bound of their own,
  // maximumConnections: past it the oldest are closed (mutex held).
  void boundLingering();
  // accept with both mutexes held and the program's signals waiting
  // (waitMask: the sigset_t to wait with); leaveLoop after it whatever way
  // it ends.
  Connection* takeRequest(int timeout, const void* waitMask, std::unique_lock<std::mutex>& settings,
                          std::unique_lock<std::mutex>& lock);
  void leaveLoop();
  Pass programPass;  // the pass accept runs (the program's thread)
  // Accepts newcomers while there is room, or a client to make it (room:
  // the closed answer that may go for one).
  void acceptWaiting(Clock::time_point now, Pass& p);
  // The closed answer to drop for a newcomer when descriptors run short
  // (drain mutex held), or null: the oldest that only lingers, else the
  // sending one furthest behind its due progress that made none for
  // kChance. dropForRoom closes it: gently once lingering, else with a
  // reset and its file released.
  std::shared_ptr<AnswerDrain::Answer> answerForRoom(Clock::time_point now) const;
  void dropForRoom(AnswerDrain::Answer& a, Clock::time_point now);
  // Reads what a lingering client sent so far and closes it, so the close
  // sends no reset.
  static void CloseLingering(AnswerDrain::Answer& a);
  // Removes the closed answers whose sockets are gone (drain mutex held).
  void eraseFinished();
  // False when the connection is finished with (closed or answered).
  bool readWaiting(Waiting& w, Clock::time_point now);
  // Takes n received bytes of the body; a status when the request is
  // answered here instead, else 0.
  int takeBody(Waiting& w, const char* bytes, size_t n);
  int headComplete(Waiting& w, Clock::time_point now);
  Clock::time_point deadline(const Waiting& w) const;
  // The client to close when room is needed (behind the minimum rate after
  // its chance), or null; self may be one. holdingFiles: only a client
  // with body bytes in a file.
  Waiting* furthestBehind(Clock::time_point now, bool anyTime, bool holdingFiles = false);
  // Frees what w holds against the totals.
  void releaseBody(Waiting& w);
  void closeWaiting(Waiting& w, int status);
  // Closes the doomed waiting clients and moves complete ones to the queue.
  void sweep();
  Connection* handOver(Waiting&& w);
  // Sends, judges and lingers the answers that were polled.
  void serviceAnswers(const std::vector<std::shared_ptr<AnswerDrain::Answer>>& polled, Clock::time_point now);
  // False once the answer is finished with (its socket closed).
  bool serviceAnswer(AnswerDrain::Answer& a, Clock::time_point now);
  Clock::time_point answerWake(const AnswerDrain::Answer& a) const;
  // When a's client is behind unless it makes progress.
  Clock::time_point answerDue(const AnswerDrain::Answer& a) const;
  // Counts the bytes a's client took since the last look (limitsMutex held).
  void creditProgress(AnswerDrain::Answer& a, Clock::time_point now) const;
  // Stops the thread: after the answers when gently, else at once.
  void finish(bool atExit);
  // Clients waiting and complete requests fill maximumConnections; the
  // connections whose answer the program closed (still sending or
  // lingering) do not: the descriptors and the answers' totals bound them.
  bool tableFull() const;
  // Descriptors the listener may still open.
  long descriptorRoom() const;
  long ownDescriptors() const;
  void signalReady();
  static void ExitHandler();

  int sock = -1;
  bool debug = false;
  struct Limits {
    int headTimeOut = kDefaultHeadTimeOut;
    int writeTimeOut = kDefaultWriteTimeOut;
    int endTimeOut = kDefaultEndTimeOut;
    int bodyMinimumRate = kDefaultBodyMinimumRate;
    int maximumConnections = kDefaultMaximumConnections;
    uint64_t maximumBody = kDefaultMaximumBody;
    size_t bodyMemory = kDefaultBodyMemory;
    int descriptorReserve = kDefaultDescriptorReserve;
    uint64_t bodyMemoryTotal = kDefaultBodyMemoryTotal;
    uint64_t bodySpillTotal = kDefaultBodySpillTotal;
  };
  // The loop's runner holds limitsMutex except while it polls, so a setter's
  // values hold for every client that connects after it returned.
  Limits limits;
  std::mutex limitsMutex;
  // Body bytes of the waiting and complete requests, and the largest
  // totals seen.
  std::atomic<uint64_t> bodyMemoryHeld{0};
  std::atomic<uint64_t> bodySpillHeld{0};
  std::atomic<uint64_t> bodyMemoryMost{0};
  std::atomic<uint64_t> bodySpillMost{0};
  // Answers the thread made (statuses, closing connections) while it did
  // not hold the mutex: they join the drain when it does.
  std::vector<std::shared_ptr<AnswerDrain::Answer>> outgoing;
  size_t readyCount = 0;   // ready.size() at the start of the pass
  bool readyPending = false;  // complete requests joined the queue in this pass
  bool programWaiting = false;  // accept waits for the listener's thread to hand it the loop
  bool closedDown = false;      // the waiting and complete requests were ended
  size_t waitingShown = 0; // waiting.size() at the end of the last pass (mutex held)
  long sharedOwn = 0;      // descriptors of ready requests and answers then
  long descriptorLimit = 0;   // the soft limit of the process
  long othersOpen = 0;        // descriptors not the listener's, at the last count
  Clock::time_point countedAt{};
  Clock::time_point acceptPausedUntil{};
  int receiveBufferSize = 0;
  int sendBufferSize = 0;
  int socketShare = kSocketShareLeast;  // of an accepted socket (TCP_NOTSENT_LOWAT), set each pass
  std::deque<Waiting> waiting;  // in the order of arrival (the thread's alone)
  std::deque<Waiting> ready;    // complete requests, in the order they completed
  std::shared_ptr<AnswerDrain> drain;  // its mutex guards everything here the two threads share
  int readyFd = -1;             // eventfd: a request is ready, or the thread ended
  bool closing = false;         // stop accepting; end once the answers are out
  bool abandon = false;         // end at once
  bool ended = false;
  pid_t owner = 0;
  bool threadStarted = false;  // start ran (the program's thread's alone)
  std::thread worker;
  // Calls of accept and finish under way on the program's thread (more
  // than one when a signal handler's code calls in), and whether release
  // was asked meanwhile: the outermost call frees the listener.
  std::atomic<int> programDepth{0};
  std::atomic<bool> released{false};
  class ProgramCall;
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
  // The listener binds the address of ListenInterface; its thread starts
  // with start, once the caller's checks passed, or at the first accept.
  static TCPServerListener* CreateServerListener(int port, const char* protocol);
  // The IPv4 address the server listeners bind: QBXWSIF when set and not
  // empty, else 127.0.0.1. A listener on another address can be reached from
  // the network, which the factory announces on standard error.
  static const char* ListenInterface();
};

}  // namespace transport
