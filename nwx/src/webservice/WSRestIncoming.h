// REST incoming parameters and bodies: fills the per-call input variables of
// a REST operation from the query string, headers, cookies, path templates
// and the request body, answering 400 through the endpoint on failure.
#pragma once

#include <string>
#include <vector>

#include "CoreInterface.h"
#include "qbx_export.h"
#include "webservice/HTTPServer.h"
#include "webservice/WSRestOperation.h"
#include "webservice/WSRestPathResolver.h"

namespace transport {
class HTTPPart;
}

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
  // Removes the files that file bodies were saved to (the upload files).
  ~WSRestRequestReader();
  WSRestRequestReader(const WSRestRequestReader&) = delete;
  WSRestRequestReader& operator=(const WSRestRequestReader&) = delete;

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

  // The readers over a part of a multipart request (part null: the request
  // body, as the readers above). Part failures answer 400 with the part
  // reader's error text.
  int processIncomingJSON(FieldInterface& variable, transport::HTTPPart* part);
  int processIncomingTEXT(FieldInterface& variable, transport::HTTPPart* part);
  // OBJECT variable: the body as an xml.DomDocument (-7 when it does not
  // parse); any other: the StAX deserializer reads one element named with
  // the current name.
  int processIncomingXML(FieldInterface& variable, transport::HTTPPart* part);
  // BYTE or TEXT variable, located in memory when it is not yet.
  int processIncomingBinary(FieldInterface& variable, transport::HTTPPart* part);
  // STRING variable that receives the path of a file: the part's own file,
  // or a new file in the private folder holding the body (removed when the
  // reader goes). pattern: the wsattachment value (-42 when refused).
  int processIncomingFile(FieldInterface& variable, transport::HTTPPart* part, const char* pattern);
  // 0 accepted, -1 the pattern is not a valid expression, -2 the file name
  // of the body's Content-Disposition does not match it.
  int checkIncomingFilenamePattern(const char* pattern);
  // A multipart request: the root part (whose Content-Type and
  // Content-Disposition are given; the disposition may be null) and the
  // other parts are distributed over the body positions.
  int processIncomingMultipart(const char* rootContentType, const char* rootDisposition);
  int processIncomingPart(transport::HTTPPart* part, FieldInterface& variable);
  // The Content-Type of the multipart root ("text/plain" when absent) and
  // its Content-Disposition (null when absent), as processService passes
  // them to processIncomingMultipart.
  const char* getRootContentType() const;
  const char* getRootDisposition() const;
  const std::vector<std::string>& getUploadFiles() const { return uploadFiles; }

  // Status of a JSON body that does not parse (see the .cpp).
  static constexpr int kBadJSONStatus = 404;

 private:
  int fail(int status, const char* text, int code);
  int refusePathValue(const char* name);

  HTTPServer& server;
  WSRestPathResolver& resolver;
  WSRestOperation& operation;
  bool queryVersion;
  std::vector<unsigned> bodyPositions;
  const char* currentName = nullptr;
  std::vector<std::string> uploadFiles;
};

}  // namespace webservice
