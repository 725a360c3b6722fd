// TLS connection timing driver: for the given seconds, opens new connections
// to a TLS server on 127.0.0.1 and runs the full client handshake of the
// security library on each (chain verified against the CA file, host name
// "localhost" checked), then the close notification. Prints the count, the
// seconds and the connections per second.
// usage: bench_nwx_tls_time PORT CAFILE SECONDS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "impl/Qbx_Security.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_nwx_tls_time PORT CAFILE SECONDS\n");
    return 2;
  }
  int port = std::atoi(argv[1]);
  double seconds = std::atof(argv[3]);
  if (Qbx_SecureSocketInitialize("SSLv23") != 1 ||
      SSL_CTX_load_verify_locations(static_cast<SSL_CTX*>(Qbx_SecureSocketGetContext()), argv[2], nullptr) != 1) {
    std::fprintf(stderr, "TLS start failed: %s\n", Qbx_SecureSocketGetLastError());
    return 1;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  _QBXSID identity{nullptr, nullptr};
  auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  long count = 0;
  while (elapsed < seconds) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      std::perror("connect");
      return 1;
    }
    QbxSecureSocket* s = Qbx_SecureSocketCreate(&identity, fd, "localhost");
    if (!s || Qbx_SecureSocketConnect(s, 30, "localhost") != 1) {
      std::fprintf(stderr, "handshake failed: %s\n", Qbx_SecureSocketGetLastError());
      return 1;
    }
    Qbx_SecureSocketShutdown(s);
    Qbx_SecureSocketRelease(s);
    close(fd);
    count++;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::printf("connections %ld seconds %.2f per_second %.1f\n", count, elapsed, count / elapsed);
  return 0;
}
