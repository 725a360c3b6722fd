// Bytes an HTTP peer sends, fed over a socket pair whose sending side is
// shut once the input is written (a read past the input sees the peer's
// close, never a wait). The first byte chooses the side and the way the
// message is read:
//   server (bit 0 clear): requests read by the server connection, up to
//     four on one connection while it stays open: request line, header
//     block, request URL, then the server-side request object on top: the
//     body by length or chunks, or the form body (bit 1), or the multipart
//     body with its stored parts (received files are removed again).
//   listener (bits 0 clear, bit 2 set): the same requests sent to the
//     standalone server's listener on 127.0.0.1, which reads heads and
//     bodies ahead and hands the connection over (or answers and closes
//     it); the handed-over connection then serves as above, its read-ahead
//     bytes first.
//   client (bit 0 set): the answer to a GET read by the client connection:
//     status line (interim answers skipped), header block, redirects,
//     challenges, then the body by length, chunks or until close, gzip or
//     deflate under a small maximum decoded length; bit 1 asks for the body
//     to be left unread and discarded instead.
// Small bounds (bodies, parts, decoded bytes) keep big inputs fast. No
// crash, no overread, no leak.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "Converter.h"
#include "TransportExceptions.h"
#include "TransportLib.h"
#include "VxmBuffer.h"
#include "http/HTTPClientConnection.h"
#include "http/HTTPHelper.h"
#include "http/HTTPPart.h"
#include "http/HTTPServerConnection.h"
#include "http/HTTPServerRequestResponse.h"
#include "net/Connection.h"
#include "net/URL.h"
#include "../tests/nwx/pair_connection.h"

using namespace transport;

namespace {

// One end of the socket pair as a transport connection. Small buffers (the
// socket's would be hundreds of kilobytes, allocated per input) make lines
// and bodies cross buffer refills.
struct Pair : nwxtest::PairConnection {
  using PairConnection::PairConnection;
  int getReceiveBufferSize() const override { return 512; }
  int getSendBufferSize() const override { return 4096; }
};

int start() {
  ConverterDefaultInitialize("UTF-8");
  TransportLib::GetInstance()->initialize("UTF-8", "SSLv23", NWX_IP_ANY);
  BodyLimits::maximumParts = 4;
  BodyLimits::maximumBodyLength = 4096;
  return 0;
}

// Runs fn, dropping the transport's exceptions (a refused message is fine).
template <class Fn>
bool attempt(Fn fn) {
  try {
    fn();
    return true;
  } catch (HTTPException* e) {
    delete e;
  } catch (ConnectionException* e) {
    delete e;
  }
  return false;
}

void drainParts(HTTPServerRequestResponse& rr) {
  for (unsigned i = 0; i < rr.getRequestPartCount(); ++i) {
    auto* part = static_cast<HTTPPart*>(rr.getRequestPart(i));
    std::unique_ptr<VxmBuffer<unsigned char>> all(part->readAll());
    VxmBuffer<char> name(64);
    part->header.getContentDisposition(name);
    Part::Destroy(part);  // the reference getRequestPart took
  }
  PartContainer::RemoveAllPartFilesOnDisk(&rr.requestParts);
}

// One request on the server connection; false when the connection ends.
bool serveOne(HTTPServerConnection& server, bool form) {
  server.reset();
  if (!attempt([&] {
        server.readMethod();
        server.readHeaders();
        server.updateRequestURL();
      }))
    return false;
  std::unique_ptr<HTTPServerRequestResponse> rr;
  if (!attempt([&] { rr.reset(new HTTPServerRequestResponse(&server, false)); })) return false;
  bool read = attempt([&] {
    rr->getRequestCharset("UTF-8");
    rr->findRequestCookie("id");
    VxmBuffer<char> filename(64);
    rr->getRequestContentDisposition(filename);
    if (form) {
      VxmBuffer<char> fields(64);
      rr->readXFormRequest(fields, true);
    } else if (rr->beginRequest("*/*", nullptr)) {
      unsigned char buf[1024];
      while (rr->readFromStream(buf, sizeof buf) > 0) {
      }
      rr->endRequest();
    }
  });
  drainParts(*rr);
  if (!read || rr->code) return false;
  bool again = rr->requestKeepAlive;
  attempt([&] {
    if (rr->beginResponse(200, nullptr, "*/*", "text/plain")) {
      if (rr->state == HTTPServerRequestResponse::RESPONSE_BEFORE_END) rr->endRequest();
      rr->endResponse();
    }
  });
  return again && rr->state == HTTPServerRequestResponse::CLOSED;
}

// The requests of one input through the listener: the client's sending
// side is shut once the bytes are written, so every waiting connection
// ends ready or closed within a few rounds of the listener.
void throughListener(const uint8_t* data, size_t size, bool form) {
  static TCPServerListener* listener = new TCPServerListener(0, "127.0.0.1");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(listener->getPort()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return;
  int room = 1 << 20;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    for (size_t off = 0; off < size;) {
      ssize_t n = ::send(fd, data + off, size - off, MSG_NOSIGNAL);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    shutdown(fd, SHUT_WR);
    Connection* handed = nullptr;
    // The listener's thread either hands the request over or answers and
    // closes the client itself ("100 Continue" aside).
    for (int round = 0; round < 400 && !handed; ++round) {
      attempt([&] { handed = listener->accept(0); });
      if (handed) break;
      pollfd p{fd, POLLIN, 0};
      char peek[16] = {};
      if (poll(&p, 1, 5) > 0 &&
          (recv(fd, peek, sizeof peek, MSG_PEEK | MSG_DONTWAIT) <= 0 || std::memcmp(peek, "HTTP/1.1 100 ", 13) != 0))
        break;
    }
    if (handed) {
      HTTPServerConnection server("Server", "qbx-fuzz", 32000, "127.0.0.1", 80);
      server.setConnection(handed);
      for (int i = 0; i < 4 && serveOne(server, form); ++i) {
      }
      server.setConnection(nullptr);
      attempt([&] { handed->close(); });
      delete handed;
    }
  }
  close(fd);
}

void client(Pair& pair, bool discard) {
  HTTPClientConnection c(32000);
  c.setConnection(&pair);
  c.setMaximumResponseLength(8);
  std::unique_ptr<URL> url(URL::Create("http://pair/doc?q=1", false, true, nullptr));
  attempt([&] {
    c.init(url.get(), nullptr);
    c.get();
    c.flush();
    c.readResponse(true);
    if (discard) {
      c.skipEndOfRequest();
      return;
    }
    unsigned char buf[2048];
    while (c.readBody(buf, sizeof buf) > 0) {
    }
  });
  c.setConnection(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int started = start();
  (void)started;
  if (size < 1 || size > 65536) return 0;
  uint8_t mode = data[0];
  if ((mode & 5) == 4) {
    throughListener(data + 1, size - 1, (mode & 2) != 0);
    return 0;
  }
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  int room = 1 << 20;
  setsockopt(fds[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  for (size_t off = 1; off < size;) {
    ssize_t n = ::write(fds[1], data + off, size - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
  shutdown(fds[1], SHUT_WR);
  {
    Pair pair(fds[0]);
    if (mode & 1) {
      client(pair, (mode & 2) != 0);
    } else {
      HTTPServerConnection server("Server", "qbx-fuzz", 32000, "127.0.0.1", 80);
      server.setConnection(&pair);
      for (int i = 0; i < 4 && serveOne(server, (mode & 2) != 0); ++i) {
      }
      server.setConnection(nullptr);
    }
  }
  close(fds[1]);
  return 0;
}
