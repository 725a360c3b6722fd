// Front-end connection: plain and framed transport, zlib streams opened at
// run time, the ping time-out and the error rules shared with the driver.
#include "uic.h"

#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <type_traits>

#include "GuiLayer.h"
#include "myLog.h"
#include "myRuntime.h"
#include "uic_ft.h"

namespace {

std::string g_errorText;

// Records a connection error: the first one goes to ui_status, a second one
// while ui_status still holds one stops the program. The socket is closed.
void handleTcpError(Uic* c, int err, int status) {
  if (c->flags & UIC_TIMEDOUT)
    g_errorText = "Connection timed out";
  else if (err == -1)
    g_errorText = "Connection closed by peer";
  else
    g_errorText = std::strerror(err);
  if (ui_status != 0) msgError1(status, g_errorText.c_str());
  ui_status = status;
  uic_close(c);
}

int sendAll(Uic* c, const char* data, size_t n) {
  if (c->socket < 0) msgError1(-6301, "connection closed");
  while (n > 0) {
    ssize_t w = send(c->socket, data, n, MSG_NOSIGNAL);
    if (w < 0) {
      if (errno == EINTR) continue;
      handleTcpError(c, errno, -6301);
      return -1;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

int waitReadable(Uic* c) {
  int r = mysocket_waitReadable(c->socket, c->pingTimeout);
  if (r > 0) return 0;
  if (r == 0) {
    c->flags |= UIC_TIMEDOUT;
    handleTcpError(c, ETIMEDOUT, -8063);
    return -1;
  }
  if (errno != EINTR) handleTcpError(c, errno, -6302);
  return -1;
}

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
  unsigned char h[9];
  if (readFully(c, reinterpret_cast<char*>(h), 9) != 0) return false;
  uint32_t wire = be32(h), size = be32(h + 4);
  *type = h[8];
  if (wire > UIC_MAX_MESSAGE || size > UIC_MAX_MESSAGE) {
    errno = EPROTO;
    handleTcpError(c, EPROTO, -6302);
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
      c->reading = true;
      break;
    case UIC_INTR:
      if (c->interruptsActed > 0) {
        c->interruptsActed--;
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
  void* lib = dlopen("libz.so", RTLD_NOW);
  if (!lib) lib = dlopen("libz.so.1", RTLD_NOW);
  if (!lib) return nullptr;
  auto* z = new ZlibStreams;
  z->lib = lib;
  bool ok = true;
  auto get = [&](auto& fn, const char* name) {
    fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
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
  size_t room = z->deflateBound(&z->out, length) + 16;
  out.resize(room);
  z->out.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z->out.avail_in = static_cast<uInt>(length);
  z->out.next_out = reinterpret_cast<Bytef*>(out.data());
  z->out.avail_out = static_cast<uInt>(room);
  int r = z->deflate(&z->out, Z_SYNC_FLUSH);
  if (r != Z_OK || z->out.avail_in != 0) return false;
  out.resize(room - z->out.avail_out);
  return true;
}

bool zlib_uncompress(ZlibStreams* z, const char* data, size_t wireLength, size_t uncompressed, std::string& out) {
  out.assign(uncompressed + 1, '\0');  // one spare byte shows a body longer than declared
  z->in.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  z->in.avail_in = static_cast<uInt>(wireLength);
  z->in.next_out = reinterpret_cast<Bytef*>(out.data());
  z->in.avail_out = static_cast<uInt>(uncompressed + 1);
  int r = z->inflate(&z->in, Z_SYNC_FLUSH);
  if ((r != Z_OK && r != Z_BUF_ERROR) || z->in.avail_in != 0 || z->in.avail_out != 1) return false;
  out.resize(uncompressed);
  return true;
}

// ---- the connection

int mysocket_waitReadable(int socket, int seconds) {
  if (socket < 0) return -1;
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
  uic_FT_free(c);
  zlib_free(c->z);
  delete c;
}

int uic_close(Uic* c) {
  if (c->socket < 0) return -1;
  int r = close(c->socket);
  c->socket = -1;
  return r;
}

int uic_getSocket(Uic* c) { return c ? c->socket : -1; }
bool uic_canCompress(Uic* c) { return c && c->z; }

void uic_setFramed(Uic* c, bool framed, bool compressed) {
  c->flags &= static_cast<uint8_t>(~(UIC_FRAMED | UIC_COMPRESSED));
  if (framed) c->flags |= UIC_FRAMED;
  if (framed && compressed && c->z) c->flags |= UIC_COMPRESSED;
}

int uic_writeMessage(Uic* c, int type, const char* body, int length) {
  std::string msg(9, '\0');
  if (c->flags & UIC_COMPRESSED) {
    std::string packed;
    if (!zlib_compress(c->z, body, static_cast<size_t>(length), packed)) {
      g_errorText = "compression failed";
      return -1;
    }
    putBe32(msg.data(), static_cast<uint32_t>(packed.size()));
    msg += packed;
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
    uic_FT_sendPending(c);
    if (waitReadable(c) != 0) return -1;
    int type = 0;
    std::string body;
    if (!readMessage(c, &type, body)) return -1;
    if (type != UIC_AUI) {
      processMessage(c, type, body);
      if (type == UIC_FILE_TRANSFER && uic_FT_pending(c)) continue;
      return type == UIC_CLOSEAPP ? -1 : 0;
    }
    c->body = std::move(body);
    c->bodyPos = 0;
    c->reading = true;
  }
  size_t avail = c->body.size() - c->bodyPos;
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
