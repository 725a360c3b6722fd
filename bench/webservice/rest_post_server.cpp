// A REST operation served through the engine's standalone endpoint: every
// POST carries a JSON body that the REST reader reads into the operation's
// RECORD parameter and the writer sends back as the JSON result, for
// bench/webservice/run_rest_post.sh. Prints "port <n>" once listening and
// serves until killed.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "Converter.h"
#include "CoreInterface.h"
#include "FunctionInterface.h"
#include "QbxXmlLib.h"
#include "TransportExceptions.h"
#include "myStack.h"
#include "testprogram.h"
#include "typebuilder.h"
#include "webservice/HTTPServer.h"
#include "webservice/WSRestIncoming.h"
#include "webservice/WSRestOperation.h"
#include "webservice/WSRestOutgoing.h"
#include "webservice/WSRestPathResolver.h"

using namespace webservice;
using qbxtest::T;

int main() {
  myStack_init();
  RunnerInterface::CreateAttributes();
  qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ConverterDefaultInitialize("UTF-8");
  HTTPServer::MaximumRequestLength = 64u * 1024 * 1024;
  qbxtest::prog::TestModule m("restpost");
  T rec = T::Record({{"k", T::Int()}, {"s", T::String()}});
  // f(b RECORD) RETURNS RECORD: the result is the parameter, copied back.
  QbxFunction* fn = m.declared("f", 1, 1, {rec.type()}, {rec.type()}, {{"wspost", nullptr}, {"wspath", "/echo"}});
  qbxtest::prog::nameLocals(fn, {"b"});
  WSRestOperation op(3, FunctionInterface(fn), nullptr);
  setenv("QBXAPPSERVER", "0", 1);
  std::unique_ptr<HTTPServer> server(HTTPServer::CreateServer(HTTPServer::Standalone, "127.0.0.1", 0));
  std::printf("port %s\n", std::getenv("QBXAPPSERVER"));
  std::fflush(stdout);
  for (;;) {
    op.instantiateInputFields();
    op.instantiateOutputFields();
    try {
      if (server->beginRequest(-1)) {
        server->checkRestRequest();
        WSRestPathResolver resolver;
        op.matchPath("/echo", resolver);
        WSRestRequestReader reader(*server, resolver, op, false);
        if (reader.processIncomingParameters() == 0 &&
            reader.processIncomingBody(server->getRequestContentType(), 0, false, FieldInterface::Null) == 0) {
          const char* name;
          FieldInterface in = op.getInputField(0, name);
          FieldInterface out = op.getOutputField(0, name);
          out.assign(in);
          server->initResponse();
          WSRestResponseWriter writer(*server, op);
          writer.processOutgoingParameters();
          writer.processOutgoingBody(0, "application/json", 200, "OK");
        }
      }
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
    op.releaseInputFields();
    op.releaseOutputFields();
  }
}
