// Front-end connection: plain and framed transport, zlib streams opened at
// run time, the ping time-out and the error rules shared with the driver.
#include "uic.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <type_traits>

#include "GuiLayer.h"
#include "myConfig.h"
#include "myLog.h"
#include "myRuntime.h"
#include "mySocket.h"
#include "myWait.h"
#include "qbx_builtins.h"
#include "qbxlib.h"
#include "vm_interp.h"
#include "uic_ft.h"

namespace {

// Opens, reads, writes and closes the link to a front end. Text goes out through uic_write and
// comes back line by line through uic_read; in framed mode both pass through 9-byte headers and,
// if negotiated, one zlib stream per direction. uic_setConnectedMode picks the mode after
// connecting and lets SIGIO peek at waiting input, which uic_consumeAsyncEvents later handles in
// the main flow. Failures end in ui_status and in this text, which uic_errorText hands out and the
// next failure overwrites.
std::string g_errorText;

// Records a connection error: the first one goes to ui_status, a second one
// while ui_status still holds one stops the program. The socket is closed.
void handleTcpError(Uic* c, int err, int status) {
  // The time-out flag is tested before err, so waitReadable has to set it before calling here. An
  // err of -1 stands for an orderly end of the stream, for which errno holds nothing useful.
  if (c->flags & UIC_TIMEDOUT)
    g_errorText = "Connection timed out";
  else if (err == -1)
    g_errorText = "Connection closed by peer";
  else
    g_errorText = std::strerror(err);
  // The detail of the error raised later from ui_status, which names no text.
  qbx_setErrMsg(g_errorText.c_str());
  if (ui_status != 0) msgError1(status, g_errorText.c_str());
  // Set before the close on purpose: uic_close calls uic_setAsync, which skips its ioctl once
  // ui_status is nonzero and so cannot report a second error from inside this one.
  ui_status = status;
  uic_close(c);
}

// Returns 0 only when all n bytes are handed to the kernel. send may take fewer than asked, so
// data and n advance by what it took; MSG_NOSIGNAL turns a broken connection into an error return
// instead of SIGPIPE.
int sendAll(Uic* c, const char* data, size_t n) {
  if (c->socket < 0) msgError1(-6301, "connection closed");
  while (n > 0) {
    ssize_t w = send(c->socket, data, n, MSG_NOSIGNAL);
    if (w < 0) {
      // Inside a frame only an end stops the send; the terminate function
      // runs at the program's next instruction, after the whole frame, since
      // what it sends the front end must not land inside this one.
      if (errno == EINTR && (!qbx_signalEnd || qbxwait_retry())) continue;
      handleTcpError(c, errno, -6301);
      return -1;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

// Waits until the front end's data can be read. A signal (SIGIO when the
// socket becomes writable again after a large send, SIGCHLD, ...) ends poll()
// early with EINTR: the wait goes on until the ping deadline, as a signal says
// nothing about the connection.
int waitReadable(Uic* c) {
  using Clock = std::chrono::steady_clock;
  const bool bounded = c->pingTimeout >= 0;
  // The deadline is fixed once and each round polls only for what is left. With a time-out of 600
  // seconds and a signal after 200, the next poll waits about 400000 ms, not 600000.
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(bounded ? c->pingTimeout : 0);
  int r;
  do {
    // Tested on each round because the code run by qbxwait_check may have closed the connection.
    if (c->socket < 0) return -1;
    int ms = -1;
    if (bounded) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // A deadline already passed gives 0, so poll still looks once without waiting. A negative
      // value would make it wait forever.
      ms = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
    }
    pollfd p{c->socket, POLLIN, 0};
    r = poll(&p, 1, ms);
    // An end a signal asked for runs instead of waiting on; the terminate
    // function runs, then the wait goes on (after the message when a
    // message is half read: readMessage holds the waits).
    if (r < 0 && errno == EINTR && (qbx_signalEnd || qbx_terminateDue)) {
      qbxwait_check();
      // qbxwait_check may have changed errno, and the loop condition below depends on it to go
      // round again.
      errno = EINTR;
    }
  } while (r < 0 && errno == EINTR);
  if (r > 0) return 0;
  if (r == 0) {
    c->flags |= UIC_TIMEDOUT;
    handleTcpError(c, ETIMEDOUT, -8063);
    return -1;
  }
  handleTcpError(c, errno, -6302);
  return -1;
}

// Fills data with exactly n bytes or returns -1. The ping time-out starts afresh for each recv, so
// it limits the silence between two pieces of data, not the time for the whole block.
int readFully(Uic* c, char* data, size_t n) {
  if (c->socket < 0) msgError1(-6302, "connection closed");
  while (n > 0) {
    if (waitReadable(c) != 0) {
      if (errno == EINTR && c->socket >= 0) continue;
      return -1;
    }
    ssize_t r = recv(c->socket, data, n, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      handleTcpError(c, errno, -6302);
      return -1;
    }
    if (r == 0) {
      handleTcpError(c, -1, -6302);
      return -1;
    }
    data += r;
    n -= static_cast<size_t>(r);
  }
  return 0;
}

// Reads four bytes with the highest first: 0, 0, 1, 2 gives 258. The bytes must be unsigned, or
// values from 128 up would be sign-extended.
uint32_t be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void putBe32(char* p, uint32_t v) {
  p[0] = static_cast<char>(v >> 24);
  p[1] = static_cast<char>(v >> 16);
  p[2] = static_cast<char>(v >> 8);
  p[3] = static_cast<char>(v);
}

// Reads one framed message. Front-end input is untrusted: lengths above the
// maximum, and compressed bodies that do not inflate to exactly the declared
// size, are protocol errors (-6302), never an exit.
bool readMessage(Uic* c, int* type, std::string& body) {
  QbxWaitHold hold;
  unsigned char h[9];
  if (readFully(c, reinterpret_cast<char*>(h), 9) != 0) return false;
  // The header is the length on the wire, the length after inflating, then one type byte. Both
  // lengths are checked before raw is allocated, so a bad header cannot cause a huge allocation.
  uint32_t wire = be32(h), size = be32(h + 4);
  *type = h[8];
  if (wire > UIC_MAX_MESSAGE || size > UIC_MAX_MESSAGE) {
    errno = EPROTO;
    handleTcpError(c, EPROTO, -6302);
    // Set after handleTcpError, which has just stored the general errno text in the same string.
    g_errorText = "message too long";
    return false;
  }
  std::string raw(wire, '\0');
  if (wire && readFully(c, raw.data(), wire) != 0) return false;
  if (!(c->flags & UIC_COMPRESSED)) {
    if (wire != size) {
      handleTcpError(c, EPROTO, -6302);
      g_errorText = "message lengths differ";
      return false;
    }
    body = std::move(raw);
    return true;
  }
  // An empty message carries no deflate data, so inflate is not called for it and the stream state
  // stays as it was.
  if (wire == 0 && size == 0) {
    body.clear();
    return true;
  }
  if (!zlib_uncompress(c->z, raw.data(), wire, size, body)) {
    handleTcpError(c, EPROTO, -6302);
    g_errorText = "invalid compressed message";
    return false;
  }
  return true;
}

void processMessage(Uic* c, int type, const std::string& body) {
  switch (type) {
    case UIC_AUI:
      // A protocol line outside a read (during transfers or asynchronous
      // events) would be lost if dropped: it is kept for the next read.
      c->body += body;
      // Makes the next uic_read hand out the kept text without waiting on the socket.
      c->reading = true;
      break;
    case UIC_INTR:
      // peekInterruptE has already acted on this many INTR messages while they were still in the
      // socket. Each one read now uses up one of them. If 2 were acted on and 3 arrive, the first
      // two only count down and the third raises an interrupt.
      if (c->interruptsActed > 0) {
        c->interruptsActed = c->interruptsActed - 1;
      } else {
        runtime_intCount = runtime_intCount + 1;
        if (runtime_sigintHandler) runtime_sigintHandler();
      }
      break;
    case UIC_CLOSEAPP:
      runtime_handleCloseApplication(0);
      break;
    case UIC_FILE_TRANSFER:
      uic_FT_processMessage(c, body);
      break;
    default:  // PING, and types this runtime does not speak
      break;
  }
}

}  // namespace

// ---- zlib

struct ZlibStreams {
  // Each direction has its own stream, and each keeps its history from one message to the next.
  // Both must therefore live as long as the connection.
  z_stream in{};
  z_stream out{};
  void* lib = nullptr;
  int (*deflateInit_)(z_streamp, int, const char*, int) = nullptr;
  int (*deflate)(z_streamp, int) = nullptr;
  int (*deflateEnd)(z_streamp) = nullptr;
  uLong (*deflateBound)(z_streamp, uLong) = nullptr;
  int (*inflateInit_)(z_streamp, const char*, int) = nullptr;
  int (*inflate)(z_streamp, int) = nullptr;
  int (*inflateEnd)(z_streamp) = nullptr;
};

ZlibStreams* zlib_create(void) {
  // The unversioned name is often installed only with development files, so the versioned one is
  // tried next.
  void* lib = dlopen("libz.so", RTLD_NOW);
  if (!lib) lib = dlopen("libz.so.1", RTLD_NOW);
  if (!lib) return nullptr;
  auto* z = new ZlibStreams;
  z->lib = lib;
  bool ok = true;
  auto get = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
    // One missing function leaves ok false for good, and the test below then stops before calling
    // through a null pointer.
    ok = ok && fn != nullptr;
  };
  get(z->deflateInit_, "deflateInit_");
  get(z->deflate, "deflate");
  get(z->deflateEnd, "deflateEnd");
  get(z->deflateBound, "deflateBound");
  get(z->inflateInit_, "inflateInit_");
  get(z->inflate, "inflate");
  get(z->inflateEnd, "inflateEnd");
  // The version and structure size are those of the header compiled against.
  if (!ok || z->deflateInit_(&z->out, 3, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
    delete z;
    return nullptr;
  }
  if (z->inflateInit_(&z->in, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) != Z_OK) {
    // The deflate stream is already open here and owns memory of its own, which deleting the
    // structure would not release.
    z->deflateEnd(&z->out);
    delete z;
    return nullptr;
  }
  return z;
}

void zlib_free(ZlibStreams* z) {
  if (!z) return;
  z->deflateEnd(&z->out);
  z->inflateEnd(&z->in);
  delete z;  // the library stays loaded
}

bool zlib_compress(ZlibStreams* z, const char* data, size_t length, std::string& out) {
  // Appended behind what out already holds (the message header).
  size_t start = out.size();
  // deflateBound gives the worst case for this length; the 16 extra bytes leave room for what the
  // sync flush adds.
  size_t room = z->deflateBound(&z->out, length) + 16;
  out.resize(start + room);
  z->out.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z->out.avail_in = static_cast<uInt>(length);
  z->out.next_out = reinterpret_cast<Bytef*>(out.data() + start);
  z->out.avail_out = static_cast<uInt>(room);
  // The sync flush lets the peer inflate this message at once while the stream keeps its history.
  // Later messages may refer back to this one, so they must reach the peer in the order they were
  // compressed, with none left out.
  int r = z->deflate(&z->out, Z_SYNC_FLUSH);
  if (r != Z_OK || z->out.avail_in != 0) return false;
  // Cuts off the unused room: with 9 bytes held before, 130 of room and 90 left over, out ends at
  // 49 bytes.
  out.resize(start + room - z->out.avail_out);
  return true;
}

bool zlib_uncompress(ZlibStreams* z, const char* data, size_t wireLength, size_t uncompressed, std::string& out) {
  out.assign(uncompressed + 1, '\0');  // one spare byte shows a body longer than declared
  z->in.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z->in.avail_in = static_cast<uInt>(wireLength);
  z->in.next_out = reinterpret_cast<Bytef*>(out.data());
  z->in.avail_out = static_cast<uInt>(uncompressed + 1);
  int r = z->inflate(&z->in, Z_SYNC_FLUSH);
  // Success means all the input was used and just the spare byte is left. For 10 declared bytes
  // the buffer has 11: a longer body leaves 0 free, a shorter one at least 2, and both are
  // refused.
  if ((r != Z_OK && r != Z_BUF_ERROR) || z->in.avail_in != 0 || z->in.avail_out != 1) return false;
  out.resize(uncompressed);
  return true;
}

// ---- the connection

namespace {
// The connection the SIGIO handler serves; written only while SIGIO is blocked.
Uic* volatile g_served = nullptr;
}  // namespace

int mysocket_waitReadable(int socket, int seconds) {
  if (socket < 0) return -1;
  // Returns 1 when readable, 0 on time-out and -1 on error. Only EAGAIN is tried again, once and
  // after a second; a signal ends the wait with -1.
  for (int attempt = 0;; attempt++) {
    pollfd p{socket, POLLIN, 0};
    int r = poll(&p, 1, seconds < 0 ? -1 : seconds * 1000);
    if (r > 0) return 1;
    if (r == 0) return 0;
    if (errno == EAGAIN && attempt == 0) {
      sleep(1);
      continue;
    }
    return -1;
  }
}

Uic* uic_create(int socket, bool zlib) {
  Uic* c = new Uic;
  c->socket = socket;
  if (zlib) {
    // If zlib cannot be opened, no connection is made at all and the caller still owns the socket,
    // which is not closed here.
    c->z = zlib_create();
    if (!c->z) {
      if (std::getenv("QBXGUIDEBUG")) std::fprintf(stderr, "*** Could not load the zlib library.\n");
      delete c;
      return nullptr;
    }
  }
  return c;
}

void uic_free(Uic* c) {
  if (!c) return;
  uic_close(c);
  if (g_served == c) g_served = nullptr;
  uic_FT_free(c);
  zlib_free(c->z);
  delete c;
}

int uic_close(Uic* c) {
  if (c->socket < 0) return -1;
  // Notification has to be switched off while the descriptor is still open, as that takes an ioctl
  // on it. Setting the socket to -1 afterwards makes a second close return -1 without touching a
  // descriptor number that may have been reused.
  uic_setAsync(c, false);
  int r = close(c->socket);
  c->socket = -1;
  return r;
}

int uic_getSocket(Uic* c) { return c ? c->socket : -1; }
bool uic_canCompress(Uic* c) { return c && c->z; }

void uic_setFramed(Uic* c, bool framed, bool compressed) {
  c->flags &= static_cast<uint8_t>(~(UIC_FRAMED | UIC_COMPRESSED));
  if (framed) c->flags |= UIC_FRAMED;
  // Compression needs both framing and open zlib streams; a request without them leaves the
  // messages uncompressed.
  if (framed && compressed && c->z) c->flags |= UIC_COMPRESSED;
}

int uic_writeMessage(Uic* c, int type, const char* body, int length) {
  // Nine bytes are kept free for the header, since the wire length is known only after
  // compression. A 100-byte body that deflates to 40 gives a wire length of 40, a declared size of
  // 100 and 49 bytes to send.
  std::string msg(9, '\0');
  if (c->flags & UIC_COMPRESSED) {
    // One buffer: the header, then the deflated body.
    if (!zlib_compress(c->z, body, static_cast<size_t>(length), msg)) {
      g_errorText = "compression failed";
      return -1;
    }
    putBe32(msg.data(), static_cast<uint32_t>(msg.size() - 9));
  } else {
    putBe32(msg.data(), static_cast<uint32_t>(length));
    msg.append(body, static_cast<size_t>(length));
  }
  putBe32(msg.data() + 4, static_cast<uint32_t>(length));
  msg[8] = static_cast<char>(type);
  return sendAll(c, msg.data(), msg.size());
}

int uic_write(Uic* c, const char* text, int size) {
  if (c->flags & UIC_FRAMED) return uic_writeMessage(c, UIC_AUI, text, size) == 0 ? size : -1;
  return sendAll(c, text, static_cast<size_t>(size));
}

// Returns the bytes stored, with a NUL added behind them, or -1 on failure. In framed mode 0 means
// that a message other than text was handled and the caller may read again; a close request gives
// -1.
int uic_read(Uic* c, char* buffer, int size) {
  buffer[0] = 0;
  if (!(c->flags & UIC_FRAMED)) {
    if (c->socket < 0) msgError1(-6302, "connection closed");
    if (waitReadable(c) != 0) return -1;
    ssize_t r;
    do r = recv(c->socket, buffer, static_cast<size_t>(size - 1), 0);
    while (r < 0 && errno == EINTR);
    if (r <= 0) {
      handleTcpError(c, r == 0 ? -1 : errno, -6302);
      buffer[0] = 0;
      return -1;
    }
    buffer[r] = 0;
    return static_cast<int>(r);
  }
  while (!c->reading) {
    // Transfer data is sent before waiting, as the front end may be waiting for it before it sends
    // anything itself.
    uic_FT_sendPending(c);
    if (waitReadable(c) != 0) return -1;
    int type = 0;
    std::string body;
    if (!readMessage(c, &type, body)) return -1;
    if (type != UIC_AUI) {
      processMessage(c, type, body);
      // While transfers are pending the loop goes on, so their messages are handled within a
      // single read.
      if (type == UIC_FILE_TRANSFER && uic_FT_pending(c)) continue;
      return type == UIC_CLOSEAPP ? -1 : 0;
    }
    c->body = std::move(body);
    c->bodyPos = 0;
    c->reading = true;
  }
  size_t avail = c->body.size() - c->bodyPos;
  // Hands out at most one line and keeps a byte for the NUL. A body of "a\nbc\n" gives 2 bytes,
  // then 3; a line longer than the buffer is spread over several calls.
  size_t n = std::min(avail, static_cast<size_t>(size - 1));
  const char* start = c->body.data() + c->bodyPos;
  if (const void* lf = std::memchr(start, '\n', n)) n = static_cast<size_t>(static_cast<const char*>(lf) - start) + 1;
  std::memcpy(buffer, start, n);
  buffer[n] = 0;
  c->bodyPos += n;
  if (c->bodyPos >= c->body.size()) {
    c->body.clear();
    c->bodyPos = 0;
    c->reading = false;
  }
  return static_cast<int>(n);
}

// Stops when nothing waits and no transfer is pending. With a transfer pending but no input yet,
// it blocks in waitReadable, so the ping time-out applies here too.
void uic_pumpMessages(Uic* c) {
  for (;;) {
    if (c->socket < 0) return;
    pollfd p{c->socket, POLLIN, 0};
    bool waiting = poll(&p, 1, 0) > 0;
    if (!uic_FT_pending(c) && !waiting) return;
    if (!waiting && waitReadable(c) != 0) return;
    int type = 0;
    std::string body;
    if (!readMessage(c, &type, body)) return;
    processMessage(c, type, body);
    uic_FT_sendPending(c);
  }
}

const char* uic_errorText(void) { return g_errorText.c_str(); }

void uic_refuseInput(Uic* c, const char* why) {
  g_errorText = why;
  if (ui_status != 0) msgError1(-6302, why);
  ui_status = -6302;
  uic_close(c);
}

Uic* uic_createConfigured(int socket) {
  const char* format = config_getValue("gui.protocol.format");
  Uic* c = uic_create(socket, format && std::strcmp(format, "zlib") == 0);
  if (!c) return nullptr;
  if (const char* ping = config_getValue("gui.protocol.pingTimeout")) {
    int t = std::atoi(ping);
    // Zero, negative and non-numeric settings all turn the time-out off. Without the key, the 600
    // seconds set in Uic stay.
    c->pingTimeout = t < 1 ? -1 : t;
  }
  return c;
}

// ---- asynchronous notification

namespace {

bool inputWaiting(int socket) {
  pollfd p{socket, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

// Plain mode: an "interrupt" line is consumed and acted upon here; a "close"
// line stays in the socket for the main flow.
void peekInterruptN(Uic* c) {
  if (!inputWaiting(c->socket)) return;
  char buf[4096];
  // MSG_PEEK leaves the data for the main flow. The line is recognised only when it is all that
  // waits; with anything before or after it, everything stays in the socket.
  ssize_t n = recv(c->socket, buf, sizeof buf - 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 10 && std::memcmp(buf, "interrupt\n", 10) == 0) {
    recv(c->socket, buf, 10, MSG_DONTWAIT);
    runtime_intCount = runtime_intCount + 1;
    if (runtime_sigintHandler) runtime_sigintHandler();
  } else if (n == 6 && std::memcmp(buf, "close\n", 6) == 0) {
    vm_setAsyncEvent(1);
  }
}

// Framed mode: only peeks. INTR messages seen are acted upon at once and
// counted, so that reading them later does not act again.
void peekInterruptE(Uic* c) {
  if (!inputWaiting(c->socket)) return;
  unsigned char buf[4096];
  ssize_t n = recv(c->socket, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0) {
    // Only the status is recorded here; the main flow reports it.
    if (errno != EINTR && ui_status == 0) ui_status = -6302;
    return;
  }
  int intr = 0;
  size_t pos = 0;
  // Walks from header to header over the peeked bytes. A frame with a wire length of 20 moves pos
  // by 29; if that passes the end of the peeked data, the walk stops.
  while (pos + 9 <= static_cast<size_t>(n)) {
    uint32_t wire = be32(buf + pos);
    int type = buf[pos + 8];
    if (type == UIC_INTR) intr++;
    if (type == UIC_CLOSEAPP || type == UIC_FILE_TRANSFER) vm_setAsyncEvent(1);
    if (wire > UIC_MAX_MESSAGE) break;
    pos += 9 + wire;
  }
  // The same unread messages are seen again at each SIGIO, so only a count above the one already
  // acted on is new. Several new ones found in one look raise a single interrupt.
  if (intr > c->interruptsActed) {
    runtime_intCount = runtime_intCount + 1;
    if (runtime_sigintHandler) runtime_sigintHandler();
    c->interruptsActed = intr;
  }
}

void blockSigio(bool block) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGIO);
  sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

}  // namespace

void uic_sigioHandler(int) {
  // The handler can run between a system call and the caller's test of errno, so errno is put back
  // at the end.
  int saved = errno;
  // The interrupt it may find is recorded, not acted on, inside the handler.
  runtime_signalDepth = runtime_signalDepth + 1;
  Uic* c = g_served;
  if (c && c->socket >= 0) {
    if (c->flags & UIC_FRAMED)
      peekInterruptE(c);
    else
      peekInterruptN(c);
  }
  runtime_signalDepth = runtime_signalDepth - 1;
  errno = saved;
}

Uic* uic_served(void) { return g_served; }

void uic_setAsync(Uic* c, bool on) {
  if (!c || (c->flags & UIC_REPLAY)) return;
  if (on == ((c->flags & UIC_ASYNC) != 0)) return;
  // SIGIO is blocked before notification is switched off and unblocked before it is switched on.
  // After switching off it stays blocked, which lets the main flow change what the handler shares.
  blockSigio(!on);
  if (ui_status == 0 && c->socket >= 0) {
    int flag = on ? 1 : 0;
    if (ioctl(c->socket, FIOASYNC, &flag) != 0) {
      handleTcpError(c, errno, -6302);
      return;
    }
  }
  if (on)
    c->flags |= UIC_ASYNC;
  else
    c->flags &= static_cast<uint8_t>(~UIC_ASYNC);
}

// The bits of mode combine: 5 is framed and compressed, 13 also keeps the ping time-out. Without
// bit 1 the bits for compression, file transfer and ping have no effect on the flags and time-out
// set here.
void uic_setConnectedMode(Uic* c, int mode, bool replay) {
  c->flags &= static_cast<uint8_t>(~(UIC_FRAMED | UIC_COMPRESSED | UIC_FILETRANSFER));
  if (mode & 1) {
    c->flags |= UIC_FRAMED;
    if ((mode & 4) && c->z) c->flags |= UIC_COMPRESSED;
    if (mode & 2) c->flags |= UIC_FILETRANSFER;
  }
  // Without an agreed ping, silence from the front end is normal and must not end the connection.
  if (!((mode & 8) && (c->flags & UIC_FRAMED))) c->pingTimeout = -1;
  // File transfers (through messages or front calls) go over this connection.
  uic_FT_setConnectedMode(c, mode);
  if (replay) {
    c->flags |= UIC_REPLAY;
    return;
  }
  c->flags &= static_cast<uint8_t>(~UIC_REPLAY);
  // Keeps the handler out while the served connection and the signal action are being replaced.
  blockSigio(true);
  g_served = c;
  struct sigaction sa {};
  sa.sa_handler = uic_sigioHandler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGIO, &sa, nullptr);
  // SIGIO goes to the socket's owner.
  fcntl(c->socket, F_SETOWN, getpid());
  uic_setAsync(c, true);
  // Turning notification on may have failed, and SIGIO must not stay blocked in that case.
  if (!(c->flags & UIC_ASYNC)) blockSigio(false);
}

void uic_consumeAsyncEvents(Uic* c) {
  if (!c) return;
  bool was = (c->flags & UIC_ASYNC) != 0;
  // Keeps the SIGIO handler from taking the same line between the peek and the recv below.
  uic_setAsync(c, false);
  // Cleared before the socket is looked at, so that an event raised from here on is not wiped out.
  vm_setAsyncEvent(0);
  if (c->socket >= 0 && !(c->flags & UIC_FRAMED)) {
    if (inputWaiting(c->socket)) {
      char buf[1024];
      ssize_t n = recv(c->socket, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
      if (n == 10 && std::memcmp(buf, "interrupt\n", 10) == 0) {
        recv(c->socket, buf, 10, 0);
        runtime_intCount = runtime_intCount + 1;
        if (runtime_sigintHandler) runtime_sigintHandler();
      } else if (n == 6 && std::memcmp(buf, "close\n", 6) == 0) {
        recv(c->socket, buf, 6, 0);
        runtime_handleCloseApplication(0);
      }
    }
  } else if (c->socket >= 0) {
    uic_pumpMessages(c);
  }
  if (was || !(c->flags & UIC_REPLAY)) uic_setAsync(c, true);
}

// ---- where the front end is

namespace {

const char* profileText(const char* key) {
  const char* v = config_getValue(key);
  return v && *v ? v : nullptr;
}

int profileInt(const char* key, int absent) {
  const char* v = config_getValue(key);
  return v ? std::atoi(v) : absent;
}

const char* envText(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// The display of this desktop when front ends are started automatically.
int autostartDisplay() {
  // A display listed in no wsmap entry, or no wsmap at all, gives a negative index, which becomes
  // display 0.
  if (const char* display = envText("DISPLAY")) return std::max(uic_wsmapLookup(display), 0);
  const char* station = envText("WINSTATIONNAME");
  if (!station) station = envText("SESSIONNAME");
  if (!station) return 0;
  if (const char* client = envText("CLIENTNAME")) {
    int n = uic_wsmapLookup(client);
    if (n >= 0) return n;
  }
  const char* hash = std::strrchr(station, '#');
  if (hash && hash != station && hash[1]) {
    char* end = nullptr;
    long n = std::strtol(hash + 1, &end, 10);
    // A station name ending in "#3" gives display 4. The 1 is added so that session 0 does not
    // share display 0, the fallback. A suffix with anything but digits after the number is
    // ignored.
    if (*end == 0 && n >= 0 && n < 10000) return static_cast<int>(n) + 1;
  }
  return 0;
}

int connectTimeout() { return profileInt("gui.connection.timeout", 30); }

int connectTcp(const std::string& host, int port, int* fd) {
  int r = mysocket_connect(fd, host.c_str(), port, connectTimeout());
  if (r != 0) g_errorText = std::string("cannot connect to ") + host + ":" + std::to_string(port);
  return r;
}

int autostartServer(int port, int* fd) {
  const char* format = profileText("gui.server.autostart.cmd");
  // The setting is used as a printf format with the port as its one argument, so it is checked
  // before snprintf sees it.
  if (!uic_autostartFormatValid(format)) {
    g_errorText = "gui.server.autostart.cmd must hold exactly one integer conversion for the port";
    std::fprintf(stderr, "%s: '%s'\n", g_errorText.c_str(), format);
    return -1;
  }
  char command[512];
  std::snprintf(command, sizeof command, format, port);
  qbxExec(command, 1);
  int repeat = profileInt("gui.server.autostart.repeat", 10);
  if (repeat < 1) repeat = 10;
  int wait = profileInt("gui.server.autostart.wait", 2);
  if (wait < 1) wait = 2;
  // The started program needs time before it listens. With the defaults there are up to 10
  // attempts, each after a 2-second sleep, besides the time the connects themselves take.
  for (int i = 0; i < repeat; i++) {
    sleep(static_cast<unsigned>(wait));
    if (mysocket_connect(fd, "127.0.0.1", port, connectTimeout()) == 0) return 0;
  }
  g_errorText = "the front end started by gui.server.autostart.cmd does not answer on port " + std::to_string(port);
  return -1;
}

}  // namespace

int uic_wsmapLookup(const char* name) {
  const char* max = config_getValue("gui.server.autostart.wsmap.max");
  if (!max) return -2;
  int count = std::atoi(max);
  for (int n = 0; n < count; n++) {
    std::string key = "gui.server.autostart.wsmap." + std::to_string(n) + ".names";
    const char* names = config_getValue(key.c_str());
    if (!names) continue;
    std::string list(names, strnlen(names, 255));
    size_t start = 0;
    for (;;) {
      size_t comma = list.find(',', start);
      // Names are compared whole and with case, and blanks around a comma count as part of the
      // name. The first entry that lists the name wins.
      if (list.substr(start, comma == std::string::npos ? std::string::npos : comma - start) == name) return n;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return -1;
}

bool uic_autostartFormatValid(const char* format) {
  if (!format) return false;
  int conversions = 0;
  for (const char* p = format; *p; p++) {
    if (*p != '%') continue;
    p++;
    // "%%" prints a percent sign and takes no argument, so it is not counted.
    if (*p == '%') continue;
    while (*p && std::strchr("-+ #0", *p)) p++;
    while (*p >= '0' && *p <= '9') p++;
    if (*p == '.') {
      p++;
      while (*p >= '0' && *p <= '9') p++;
    }
    // Refuses a lone percent sign at the end, length modifiers as in "%ld", a star width and "%s",
    // since each would not match the single int passed. "%d" and "%04d" pass.
    if (!*p || !std::strchr("diuxX", *p)) return false;
    conversions++;
  }
  return conversions == 1;
}

UicAddress uic_serverAddress(void) {
  UicAddress a;
  if (const char* server = envText("QBXSERVER")) {
    std::string s = server;
    if (s.rfind("unix://", 0) == 0) {
      a.kind = UIC_UNIX;
      a.host = s.substr(7);
    } else if (s.rfind("abstractunix://", 0) == 0) {
      a.kind = UIC_ABSTRACT;
      a.host = s.substr(15);
    } else {
      size_t colon = s.rfind(':');
      a.host = s.substr(0, colon);
      // The number after the last colon is an offset from 6400, not a port: "host:2" means port
      // 6402, and "host" alone means 6400.
      a.port = 6400 + (colon == std::string::npos ? 0 : std::atoi(s.c_str() + colon + 1));
    }
    return a;
  }
  a.host = "127.0.0.1";
  if (profileText("gui.server.autostart.cmd")) a.port = 6400 + autostartDisplay();
  return a;
}

int uic_connectQbxserver(int* fd) {
  UicAddress a = uic_serverAddress();
  if (a.kind != UIC_TCP) {
    std::string name = a.kind == UIC_ABSTRACT ? std::string(1, '\0') + a.host : a.host;
    // The abstract name's leading NUL is passed as the first byte of the name.
    int r = a.kind == UIC_ABSTRACT ? mysocket_connectUnix(fd, name.c_str()) : mysocket_connectUnix(fd, a.host.c_str());
    if (r != 0) {
      g_errorText = "cannot connect to the local socket " + a.host;
      return -6300;
    }
    return 0;
  }
  if (connectTcp(a.host, a.port, fd) == 0) return 0;
  // A front end is started only for the default address; one named by QBXSERVER is expected to be
  // running already.
  if (std::getenv("QBXSERVER") == nullptr && profileText("gui.server.autostart.cmd"))
    return autostartServer(a.port, fd) == 0 ? 0 : -6300;
  return -6300;
}

int uic_listenFrontEnd(int port, int* fd) {
  const char* address = profileText("gui.listen.interface");
  int listener = -1;
  if (mysocket_listen(&listener, address ? address : "127.0.0.1", port) != 0) {
    g_errorText = std::string("cannot listen on port ") + std::to_string(port);
    return -6300;
  }
  std::fprintf(stderr, "listening on port:%d\n", port);
  // Waits without a time limit until a front end connects.
  if (mysocket_waitReadable(listener, -1) != 1) {
    g_errorText = std::strerror(errno);
    close(listener);
    return -6300;
  }
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  int s;
  do s = accept(listener, reinterpret_cast<sockaddr*>(&peer), &len);
  while (s < 0 && errno == EINTR);
  if (s < 0) {
    g_errorText = std::strerror(errno);
    close(listener);
    return -6300;
  }
  char ip[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
  std::fprintf(stderr, "connection from %s established\n", ip);
  // Only one front end is accepted. Closing the listener frees the port and leaves the accepted
  // socket open; the caller then owns that socket through fd.
  close(listener);
  *fd = s;
  return 0;
}
