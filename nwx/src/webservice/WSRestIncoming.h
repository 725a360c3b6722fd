// REST incoming parameters and bodies: fills the per-call input variables of
// a REST operation from the query string, headers, cookies, path templates
// and the request body, answering 400 through the endpoint on failure.
#pragma once

#include <vector>

#include "CoreInterface.h"
#include "qbx_export.h"
#include "webservice/HTTPServer.h"
#include "webservice/WSRestOperation.h"
#include "webservice/WSRestPathResolver.h"

namespace webservice {

// Design. The reader holds what the REST engine holds for one request: the
// endpoint, the resolver filled by matching, the operation whose input
// variables are instantiated, and the body positions (inputs that are read
// from the body). Every failure answers through the endpoint's respondError
// and returns the negative code at once; values assigned before it stay in
// the per-call variables, which the caller releases.
class QBX_API WSRestRequestReader {
 public:
  // queryVersion: the service's version mode is QUERY, so the "api-version"
  // item counts as consumed.
  WSRestRequestReader(HTTPServer& server, WSRestPathResolver& resolver, WSRestOperation& operation,
                      bool queryVersion);

  // 0, -23 (a parameter could not be read) or -36 (a query item or path
  // template that no parameter consumed).
  int processIncomingParameters();
  // Reads the input at body position index from the request body by the
  // request media type (null: no body). context: the resource's context
  // dictionary, or a null field when the call has no resource.
  int processIncomingBody(const char* contentType, unsigned index, bool withResource,
                          const FieldInterface& context);
  int processIncomingJSON(FieldInterface& variable);
  int processIncomingTEXT(FieldInterface& variable);
  int processEmptyIncoming(FieldInterface& variable, bool withResource, const FieldInterface& context);
  int processIncomingFormUrlEncoded(FieldInterface& variable);

  const std::vector<unsigned>& getBodyPositions() const { return bodyPositions; }
  const char* getCurrentName() const { return currentName; }

  // Status of an unparseable JSON body (400; see the .cpp).
  static constexpr int kBadJSONStatus = 400;

 private:
  int fail(int status, const char* text, int code);

  HTTPServer& server;
  WSRestPathResolver& resolver;
  WSRestOperation& operation;
  bool queryVersion;
  std::vector<unsigned> bodyPositions;
  const char* currentName = nullptr;
};

}  // namespace webservice
