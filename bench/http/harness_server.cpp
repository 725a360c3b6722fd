// HTTP server of the loopback benchmark: the transport's server connection
// and server-side request answering GET /file with the given file, on one
// thread, taking requests from every ready connection in turn.
// usage: bench_http_harness <file>   prints "port N", serves until stdin ends.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Converter.h"
#include "TransportLib.h"
#include "http_harness.h"

namespace {

struct Client {
  std::unique_ptr<transport::TCPServerConnection> socket;
  std::unique_ptr<transport::HTTPServerConnection> server;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <file>\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  ConverterDefaultInitialize("UTF-8");
  transport::TransportLib::GetInstance()->initialize("UTF-8", "SSLv23", transport::NWX_IP_ANY);
  nwxtest::HttpHandler handler(content.str());

  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 256) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    std::perror("listen");
    return 1;
  }
  std::printf("port %d\n", ntohs(a.sin_port));
  std::fflush(stdout);

  std::vector<Client> clients;
  for (;;) {
    std::vector<pollfd> fds{{0, POLLIN, 0}, {listener, POLLIN, 0}};
    for (Client& c : clients) fds.push_back({c.socket->getSocket(), POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents) break;  // standard input ended: stop
    std::vector<Client> kept;
    for (size_t i = 0; i < clients.size(); ++i) {
      Client& c = clients[i];
      bool keep = true;
      if (fds[i + 2].revents) keep = handler.serveRequest(*c.server);
      if (keep) {
        kept.push_back(std::move(c));
      } else {
        c.server->setConnection(nullptr);
        c.socket->close();
      }
    }
    clients.swap(kept);
    if (fds[1].revents & POLLIN) {
      try {
        Client c;
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // A blocking socket: the harness serves one request at a time.
        c.socket.reset(new transport::TCPServerConnection(fd, std::string(), {}, 0, 0));
        c.socket->setReadWriteTimeOut(30);
        c.server.reset(new transport::HTTPServerConnection("Server", "qbx-harness", 32000, "127.0.0.1", ntohs(a.sin_port)));
        c.server->setConnection(c.socket.get());
        clients.push_back(std::move(c));
      } catch (transport::ConnectionException* e) {
        delete e;
      }
    }
  }
  close(listener);
  return 0;
}
