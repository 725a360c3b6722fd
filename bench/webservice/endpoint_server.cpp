// The web-service engine's standalone endpoint answering every request with
// one typed text response, for bench/webservice/run.sh. Prints "port <n>"
// once listening (port 0: the system's choice) and serves until killed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Converter.h"
#include "QbxXmlLib.h"
#include "TransportExceptions.h"
#include "myString.h"
#include "webservice/HTTPServer.h"

// Reads the body file once into a single string that every response reuses, so no request touches
// the file. The XML library and the converter are set up before the server is created. A request
// that beginRequest accepts is closed by endRequest, and HTTP or connection exceptions from either
// half are deleted so that the loop goes on.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s body-file\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string body = ss.str();
  qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ConverterDefaultInitialize("UTF-8");
  // Asks for port 0; the same variable is read back after CreateServer to print the port.
  setenv("QBXAPPSERVER", "0", 1);
  std::unique_ptr<webservice::HTTPServer> server(
      webservice::HTTPServer::CreateServer(webservice::HTTPServer::Standalone, "127.0.0.1", 0));
  std::printf("port %s\n", std::getenv("QBXAPPSERVER"));
  // A piped stdout is block buffered, so without the flush a waiting script would not see the
  // port.
  std::fflush(stdout);
  MyString* text = mystr_create(body.c_str());
  for (;;) {
    try {
      if (!server->beginRequest(-1)) continue;
      server->initResponse();
      server->sendTextResponse(text, 200, "OK", "UTF-8", "text/plain", webservice::SinglePart);
    } catch (transport::HTTPException* e) {
      delete e;
    } catch (transport::ConnectionException* e) {
      delete e;
    }
    try {
      server->endRequest(true);
    } catch (transport::HTTPException* e) {
      delete e;
    } catch (transport::ConnectionException* e) {
      delete e;
    }
  }
}
