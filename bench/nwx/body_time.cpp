// Timing driver of bench/nwx/run_body.sh: reads one body over HTTP/1.1 from
// the fixture on 127.0.0.1 (port and path given) through the transport's body
// layer, decoding a gzip coding; prints "<seconds> <bytes>".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "TransportExceptions.h"
#include "http/HTTPConnection.h"
#include "http/HTTPHelper.h"
#include "net/Connection.h"

using namespace transport;

namespace {

// Sends one hand-written GET and adds up the body's bytes, with the clock running from before the
// connect until the body ends. Exchange gives main the base class's buffered stream, so main
// itself sends the request and takes the status line before the headers and body are read, in that
// order.
struct Exchange : HTTPConnection {
  Exchange() : HTTPConnection(CLIENT_MODE, 32000) {}
  BufferedConnection* buf() { return buffered; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  try {
    auto t0 = std::chrono::steady_clock::now();
    TCPClientConnection tcp("127.0.0.1", std::atoi(argv[1]), NWX_IP_V4, nullptr);
    tcp.connect(30);
    Exchange x;
    x.setMaximumResponseLength(-1);
    x.setConnection(&tcp);
    x.protocol = HTTPHelper::HTTP11;
    std::string request = std::string("GET ") + argv[2] + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    x.buf()->send(reinterpret_cast<const unsigned char*>(request.data()), static_cast<int>(request.size()));
    x.buf()->flush();
    x.buf()->readLine();
    x.readHeaders();
    static unsigned char data[65536];
    unsigned long long total = 0;
    // Each block overwrites the one before, since only the count matters; a return of 0 ends the
    // body.
    for (unsigned n; (n = x.readBody(data, sizeof data)) > 0;) total += n;
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%.3f %llu\n", s, total);
    // The connection belongs to main, so the exchange lets go of it before it is closed.
    x.setConnection(nullptr);
    tcp.close();
  } catch (ConnectionException* e) {
    std::fprintf(stderr, "%s\n", e->getMessage());
    // The exceptions are thrown as pointers, so the handler has to delete them, after the message
    // has been printed.
    delete e;
    return 1;
  } catch (HTTPException* e) {
    std::fprintf(stderr, "%s\n", e->getMessage());
    delete e;
    return 1;
  }
  return 0;
}
