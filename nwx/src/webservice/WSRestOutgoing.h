// REST outgoing results: header results, the single body of a REST
// operation's answer (JSON, XML, text, byte and file writers) and the
// multipart/form-data answer of several body results.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "CoreInterface.h"
#include "qbx_export.h"
#include "webservice/HTTPServer.h"
#include "webservice/WSRestOperation.h"

namespace transport {
class HTTPPart;
}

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

  // The same with asPart: the body is the root part of a multipart/form-data
  // answer, named with the current name.
  int processOutgoingBody(unsigned index, const char* media, int status, const char* reason, bool asPart);
  // The same for a value that is no result (a declared error's variable),
  // written under name where the form needs one (XML).
  int processOutgoingValue(FieldInterface& variable, const char* name, const char* media, int status,
                           const char* reason, bool asPart);
  int processOutgoingJSON(FieldInterface& variable, const char* media, int status, const char* reason, bool asPart);
  int processOutgoingTEXT(FieldInterface& variable, const char* media, int status, const char* reason, bool asPart);
  // OBJECT: its xml.DomDocument as the document; any other variable: one
  // element named with the current name, through the StAX serializer.
  int processOutgoingXML(FieldInterface& variable, const char* media, int status, const char* reason, bool asPart);
  // BYTE or TEXT: the large object streamed.
  int processOutgoingBinary(FieldInterface& variable, const char* media, int status, const char* reason,
                            bool asPart);
  // STRING holding a file path: the file, typed by its extension.
  int processOutgoingFile(FieldInterface& variable, const char* media, int status, const char* reason, bool asPart);
  // Two or more body results: the second and later ones become parts
  // (media: their wsmedia, else their type's default produce media), the
  // first the root part, all sent with status and reason.
  int processOutgoingMultipart(int status, const char* reason);
  // The same with a step run before each part and before the root, given
  // the result's external name and its media type: it may replace the media
  // (the content-type override) or return a non-zero code, which ends the
  // answer (the step has answered).
  using PartStep = std::function<int(const char* name, std::string& media)>;
  int processOutgoingMultipart(int status, const char* reason, const PartStep& step);
  // A new part (reference held by the caller), or null when the result has
  // no form for that media.
  transport::HTTPPart* processOutgoingPart(FieldInterface& variable, const char* media);
  transport::HTTPPart* processOutgoingJSONPart(FieldInterface& variable, const char* media);
  transport::HTTPPart* processOutgoingXMLPart(FieldInterface& variable, const char* media);
  transport::HTTPPart* processOutgoingTEXTPart(FieldInterface& variable, const char* media);
  transport::HTTPPart* processOutgoingBinaryPart(FieldInterface& variable, const char* media);
  transport::HTTPPart* processOutgoingFilePart(FieldInterface& variable, const char* media);

 private:
  int unsent();

  HTTPServer& server;
  WSRestOperation& operation;
  std::vector<unsigned> bodyPositions;
  const char* currentName = nullptr;
};

}  // namespace webservice
