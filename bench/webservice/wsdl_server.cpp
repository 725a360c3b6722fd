// The SOAP dispatcher serving GET "?WSDL" of a 500-operation service
// (bench/wsdl_service.h), for bench/webservice/run_wsdl.sh. With "save DIR"
// it writes DIR/Big.wsdl (the description nginx serves) and ends; otherwise
// it prints "port <n>" once listening and serves until killed.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Converter.h"
#include "QbxXmlLib.h"
#include "webservice/WSEngine.h"
#include "webservice/WSRepository.h"
#include "webservice/WSServer.h"
#include "wsdl_service.h"

using namespace webservice;

int main(int argc, char** argv) {
  qbxXmlLibInitialize("UTF-8", nullptr, nullptr, nullptr, nullptr, nullptr);
  ConverterDefaultInitialize("UTF-8");
  RunnerInterface::CreateAttributes();
  RunnerInterface::CreateGlobalFields();
  static wsdlbench::BigService big;
  if (argc == 3 && std::strcmp(argv[1], "save") == 0) {
    if (chdir(argv[2]) != 0) return 2;
    return big.service->saveWSDL("http://127.0.0.1/ws/Big") ? 0 : 1;
  }
  setenv("QBXAPPSERVER", "0", 1);
  WSEngine* engine = WSEngine::Instance();
  engine->repository = new WSRepository();
  engine->server = new WSServer();
  engine->repository->registerWebService(big.service.release());
  if (engine->server->start() != 0) return 1;
  std::printf("port %s\n", std::getenv("QBXAPPSERVER"));
  std::fflush(stdout);
  for (;;) engine->server->processServices(-1);
}
