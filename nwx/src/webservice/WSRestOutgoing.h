// REST outgoing results: header results and the single body of a REST
// operation's answer (JSON and text writers).
#pragma once

#include <vector>

#include "CoreInterface.h"
#include "qbx_export.h"
#include "webservice/HTTPServer.h"
#include "webservice/WSRestOperation.h"

namespace webservice {

// Holds what the REST engine holds for one answer: the endpoint (whose
// response header initResponse has prepared), the operation with its output
// variables, and the body positions (results that are not headers).
class QBX_API WSRestResponseWriter {
 public:
  WSRestResponseWriter(HTTPServer& server, WSRestOperation& operation);

  // Sets the header results on the response; the others become body positions.
  int processOutgoingParameters();
  // Writes the result at body position index as the whole answer: 0 or -32.
  int processOutgoingBody(unsigned index, const char* media, int status, const char* reason);
  int processOutgoingJSON(FieldInterface& variable, const char* media, int status, const char* reason);
  int processOutgoingTEXT(FieldInterface& variable, const char* media, int status, const char* reason);

  const std::vector<unsigned>& getBodyPositions() const { return bodyPositions; }

 private:
  HTTPServer& server;
  WSRestOperation& operation;
  std::vector<unsigned> bodyPositions;
  const char* currentName = nullptr;
};

}  // namespace webservice
