// REST engine: serves one REST request that routing attributed to a service
// and an operation, runs the operation's 4GL function and writes its results;
// answers errors the function declared and requests for the OpenAPI document.
#pragma once

#include <vector>

#include "CoreInterface.h"
#include "FunctionInterface.h"
#include "VxmBuffer.h"
#include "qbx_export.h"
#include "webservice/WSRestContext.h"
#include "webservice/WSRestPathResolver.h"

namespace transport {
class URL;
}

namespace webservice {

class HTTPServer;
class WSFaultHandler;
class WSRestOperation;
class WSRestService;

// Design. One engine per dispatcher, created on the first request after
// start and kept for the dispatcher's life. Per request: init empties the
// negotiated media; routing (WSRepository::getRestService) fills the
// resolver and the media buffer; process or processOpenAPI answers;
// terminate forgets the request. Inside processService the per-call state
// (function, input and output variables, context dictionary, content-type
// override, granted scopes, upload file) exists only while the request is
// served and is released on every way out, an exception included. Reading
// parameters and bodies and writing results belong to WSRestRequestReader
// and WSRestResponseWriter; scopes and context entries to WSRestContext.
class QBX_API WSRestEngine {
 public:
  WSRestEngine(HTTPServer* server, WSFaultHandler* faults);
  WSRestEngine(const WSRestEngine&) = delete;
  WSRestEngine& operator=(const WSRestEngine&) = delete;
  virtual ~WSRestEngine();

  void init();
  void terminate();
  // Stores url as the base URL and serves the request: 0 or a status code
  // (the answer is sent, except where a reader says otherwise).
  int process(WSRestService* service, const transport::URL* url, const VxmBuffer<char>& rest,
              WSRestOperation* operation);
  int processService(WSRestService* service, const VxmBuffer<char>& rest, WSRestOperation* operation);
  // The answer to an error the function declared with SetRestError.
  int processFault(WSRestService* service, const char* accept);
  // The OpenAPI document named by the query ("openapi.json" wins over
  // "openapi.yaml"); -35 with 400 "Unknown Rest operation" for neither.
  int processOpenAPI(WSRestService* service, const transport::URL* url);
  int processOpenAPI(WSRestService* service, bool json, const char* location);

  // What routing fills for the request.
  WSRestPathResolver& getResolver() { return resolver; }
  VxmBuffer<char>& getMedia() { return media; }
  WSRestContext& getContext() { return context; }

  // Result codes of the engine itself.
  static constexpr int kUnknownOperation = -35;
  static constexpr int kInjectionError = -39;
  // Negative as every other failure of the engine (a positive code would read
  // as success to a program testing for a negative status); answered 500.
  static constexpr int kOpenAPIFailed = -38;

 private:
  // Steps after the function is stored; the caller cleans up.
  int serve(WSRestService* service, WSRestOperation* operation, const char* accept, bool& started);
  int answerResults(unsigned returned);
  void cleanUp();

  HTTPServer* server;
  WSFaultHandler* faults;
  const transport::URL* baseUrl = nullptr;
  WSRestPathResolver resolver;
  WSRestOperation* operation = nullptr;
  FunctionInterface function;
  VxmBuffer<char> media;
  VxmBuffer<char> uploadFile;
  WSRestContext context;
};

}  // namespace webservice
