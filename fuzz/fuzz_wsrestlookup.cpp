// The REST lookup a request path and query go through: base path, version
// (URI segment, "api-version" query item), composition resource, the
// description marker. The input is the request target ("/c/pets/x?..."),
// read as the dispatcher reads it, against a fixed set of services.
// Checked: no crash or overread; a service comes back only with status 0,
// a base URL and an operation; without a service nothing is handed out;
// the rest of the path is empty or starts with "/".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Converter.h"
#include "QbxXmlLib.h"
#include "TypeInterface.h"
#include "net/URL.h"
#include "webservice/HTTPServer.h"
#include "webservice/WSRepository.h"
#include "webservice/WSRestPathResolver.h"
#include "webservice/WSRestService.h"

using namespace webservice;

namespace {

struct World {
  WSRepository repo;
  std::unique_ptr<HTTPServer> server;
  World() {
    qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ConverterDefaultInitialize("UTF-8");
    RunnerInterface::CreateAttributes();
    setenv("QBXAPPSERVER", "0", 1);
    server.reset(HTTPServer::CreateServer(HTTPServer::Standalone, "127.0.0.1", 0));
    auto plain = [](const char* name, const char* version, int mode, bool isDefault) {
      return new WSRestResource(nullptr, name, nullptr, false, version, mode, isDefault);
    };
    repo.registerRestService(plain("a", nullptr, WSRestService::VERSION_NONE, false));
    repo.registerRestService(plain("v", "v1", WSRestService::VERSION_URI, false));
    repo.registerRestService(plain("v", "v2", WSRestService::VERSION_URI, true));
    repo.registerRestService(plain("q", "1", WSRestService::VERSION_QUERY, false));
    auto* c = new WSRestResourceComposition(nullptr, "c", FieldInterface(), nullptr, nullptr,
                                            WSRestService::VERSION_NONE, false);
    c->addResource(plain("pets", nullptr, WSRestService::VERSION_NONE, false));
    c->addResource(plain("toys", nullptr, WSRestService::VERSION_NONE, false));
    repo.registerRestService(c);
    auto* m = new WSRestResourceComposition(nullptr, "m", FieldInterface(), nullptr, "2",
                                            WSRestService::VERSION_URI, false);
    m->addResource(plain("shoes", "2", WSRestService::VERSION_URI, false));
    repo.registerRestService(m);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World();
  std::string target(reinterpret_cast<const char*>(data), size);
  target = target.c_str();
  transport::URL* parsed = nullptr;
  try {
    parsed = transport::URL::Create(("http://h" + target).c_str(), true, true, transport::URL::HTTP);
  } catch (...) {
    return 0;  // the transport refuses the request line before any lookup
  }
  std::unique_ptr<transport::URL> url(parsed);
  if (!url) return 0;
  VxmBuffer<char> rest(256), work(256);
  WSRestPathResolver resolver;
  transport::URL* base = nullptr;
  WSRestOperation* operation = nullptr;
  int status = 0;
  WSRestService* s = world->repo.getRestService(url.get(), base, rest, *world->server, operation, resolver, work,
                                                status);
  if (s && (status != 0 || !base || !operation)) std::abort();
  if (!s && (base || operation)) std::abort();
  if (status != 0 && status != -1 && status != -2) std::abort();
  if (rest.length && rest.data[0] != '/') std::abort();
  delete base;
  return 0;
}
