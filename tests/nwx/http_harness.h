// Loopback HTTP server of the tests and benchmarks: the server connection and
// the server-side request object answering on 127.0.0.1 (port chosen by the
// system) from a thread of its own, one connection at a time.
//   /echo   method, protocol, keep-alive, query and the body's length and hash
//   /form   the decoded form fields (query of a GET, body of a POST)
//   /parts  the root body and the stored parts of a multipart request
//   /big    5000 bytes (compressed when the client accepts it)
//   /file   the bytes given to the harness (the benchmark's body)
// A request the server cannot read gets 400, 431 or 501 and the connection
// closes.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "TransportExceptions.h"
#include "http/HTTPHelper.h"
#include "http/HTTPServerConnection.h"
#include "http/HTTPServerRequestResponse.h"
#include "net/Connection.h"
#include "nwx_test_util.h"

namespace nwxtest {

// Serves one request at a time on a server connection.
class HttpHandler {
 public:
  explicit HttpHandler(std::string fileBody) : file(std::move(fileBody)) {}

  // Reads and answers one request; false when the connection must close
  // (refused request, no keep-alive, client gone).
  bool serveRequest(transport::HTTPServerConnection& server) {
    using namespace transport;
    int status = 0;
    server.reset();
    try {
      server.readMethod();
      server.readHeaders();
      server.updateRequestURL();
    } catch (ConnectionException* e) {
      status = HTTPServerConnection::StatusForException(e);
      delete e;
      if (!status) return false;
    } catch (HTTPException* e) {
      status = HTTPServerConnection::StatusForException(e);
      delete e;
    }
    std::unique_ptr<HTTPServerRequestResponse> rr;
    if (!status) {
      try {
        rr.reset(new HTTPServerRequestResponse(&server, false));
      } catch (HTTPException* e) {
        status = 400;
        delete e;
      }
    }
    if (status) {
      refuse(server, status);
      return false;
    }
    handle(*rr);
    return rr->responseKeepAlive && rr->state == HTTPServerRequestResponse::CLOSED;
  }

 private:
  static uint32_t fnv(const std::string& s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
  }

  static void refuse(transport::HTTPServerConnection& server, int status) {
    try {
      server.reset();
      server.protocol = transport::HTTPHelper::HTTP11;
      server.sendResponse(status, transport::HTTPServerRequestResponse::ReasonPhrase(status), true);
      server.flush();
    } catch (transport::ConnectionException* e) {
      delete e;
    } catch (transport::HTTPException* e) {
      delete e;
    }
  }

  static void answer(transport::HTTPServerRequestResponse& rr, int status, const std::string& text) {
    if (!rr.beginResponse(status, nullptr, "*/*", "text/plain")) return;
    if (!text.empty()) rr.writeToStream(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()));
    if (rr.state == transport::HTTPServerRequestResponse::RESPONSE_BEFORE_END) rr.endRequest();
    rr.endResponse();
  }

  static void failed(transport::HTTPServerRequestResponse& rr) {
    std::string why = rr.getMessage();
    answer(rr, rr.payloadTooLarge ? 413 : 400, why + "\n");
  }

  void handle(transport::HTTPServerRequestResponse& rr) {
    using namespace transport;
    std::string path = rr.getUrlPath() ? rr.getUrlPath() : "";
    std::string out;
    if (path == "/echo") {
      std::string body;
      if (rr.method != HTTPHelper::GET && rr.method != HTTPHelper::HEAD) {
        if (!rr.beginRequest("*/*", nullptr)) return failed(rr);
        unsigned char buf[8192];
        for (int n; (n = rr.readFromStream(buf, sizeof buf)) > 0;) body.append(reinterpret_cast<char*>(buf), n);
        if (rr.code || !rr.endRequest()) return failed(rr);
      }
      out = std::string("method=") + rr.method + " proto=" + rr.requestProtocol +
            " keepalive=" + (rr.requestKeepAlive ? "1" : "0") + " query=" + rr.url.queryText.data +
            " len=" + std::to_string(body.size()) + " hash=" + std::to_string(fnv(body)) + "\n";
    } else if (path == "/form") {
      VxmBuffer<char> form(64);
      if (!rr.readXFormRequest(form, true)) return failed(rr);
      out = std::string(form.data) + "\n";
    } else if (path == "/parts") {
      if (!rr.beginRequest("*/*", nullptr)) return failed(rr);
      std::string root;
      unsigned char buf[4096];
      for (int n; (n = rr.readFromStream(buf, sizeof buf)) > 0;) root.append(reinterpret_cast<char*>(buf), n);
      if (rr.code || !rr.endRequest()) return failed(rr);
      out = "root=" + root + "\n";
      std::string dir = HTTPHelper::GetPrivateTemporaryDirectory();
      for (unsigned i = 0; i < rr.getRequestPartCount(); ++i) {
        auto* part = static_cast<HTTPPart*>(rr.getRequestPart(i));
        VxmBuffer<char> peerName(64);
        part->header.getContentDisposition(peerName);
        std::unique_ptr<VxmBuffer<unsigned char>> all(part->readAll());
        out += "part store=" + std::string(part->getType() == 0 ? "file" : "mem") +
               " size=" + std::to_string(all ? all->length : 0) + " peer=" + std::string(peerName.length ? peerName.data : "");
        if (auto* f = dynamic_cast<HTTPFilePart*>(part)) {
          struct stat st;
          bool privateFile = std::string(f->getFilename(true)).rfind(dir + "/", 0) == 0 &&
                             stat(dir.c_str(), &st) == 0 && (st.st_mode & 0777) == 0700;
          out += std::string(" private=") + (privateFile ? "1" : "0");
        }
        out += "\n";
        Part::Destroy(part);
      }
      PartContainer::RemoveAllPartFilesOnDisk(&rr.requestParts);
    } else if (path == "/big") {
      out.assign(5000, 'z');
    } else if (path == "/file") {
      out = file;
    } else {
      return answer(rr, 404, "");
    }
    answer(rr, 200, out);
  }

  std::string file;
};

class HttpHarness {
 public:
  explicit HttpHarness(std::string fileBody = "") : listener(0, nullptr), handler(std::move(fileBody)) {
    port = listener.getPort();
    thread = std::thread([this] { serve(); });
  }
  ~HttpHarness() {
    stopping = true;
    // Wakes the accept with one connection of our own.
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The listener hands over only clients whose request head has come.
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
      (void)!::send(s, "GET / HTTP/1.0\r\n\r\n", 18, MSG_NOSIGNAL);
    thread.join();
    ::close(s);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  int port;

 private:
  void serve() {
    transport::HTTPServerConnection server("Server", "qbx-harness", 32000, "127.0.0.1", port);
    while (!stopping) {
      std::unique_ptr<transport::Connection> c;
      try {
        c.reset(listener.accept(-1));
      } catch (transport::ConnectionException* e) {
        delete e;
        continue;
      }
      if (stopping || !c) break;
      c->setReadWriteTimeOut(60);
      server.setConnection(c.get());
      while (handler.serveRequest(server)) {
      }
      server.setConnection(nullptr);
      c->close();
    }
  }

  transport::TCPServerListener listener;
  HttpHandler handler;
  std::atomic<bool> stopping{false};
  std::thread thread;
};

}  // namespace nwxtest
