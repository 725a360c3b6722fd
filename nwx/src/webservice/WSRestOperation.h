// REST operation: one public 4GL function with an HTTP verb attribute, its
// path template, parameter kinds, media types, success status and declared
// errors, all read from attributes; and the matching of a request against it.
//
// Design. An operation is built once when its module is published and is
// read-only afterwards, except for the per-call variables of the request
// being served. Matching runs for every candidate of a request, so what can
// be prepared once per request is: WSRestMatchRequest holds the request path
// cut into pieces and the parsed, weight-ordered Accept list, and every
// candidate reads them. The text form of match() builds one for a single
// candidate.
#pragma once

#include <string_view>
#include <vector>

#include "FunctionInterface.h"
#include "HashInstances.h"
#include "KeyContainer.h"
#include "Vector.h"
#include "VxmBuffer.h"
#include "qbx_export.h"

namespace transport {
class HTTPValuatedHeaderList;
}

namespace webservice {

class WSRestResource;
class WSRestPathResolver;

// What the matching needs of one request, prepared once.
class QBX_API WSRestMatchRequest {
 public:
  // method: one of the method constants of transport::HTTPHelper (compared
  // by address); path: the request path below the base path (may be null);
  // accept: the Accept text ("*/*" when the request has none); contentType:
  // the request's media type or null.
  WSRestMatchRequest(const char* method, const char* path, const char* accept, const char* contentType);
  WSRestMatchRequest(const WSRestMatchRequest&) = delete;
  WSRestMatchRequest& operator=(const WSRestMatchRequest&) = delete;
  ~WSRestMatchRequest();

  const char* method;
  const char* contentType;
  // The non-empty pieces between slashes, pointing into the path.
  std::vector<std::string_view> pieces;
  transport::HTTPValuatedHeaderList* accept;
};

class QBX_API WSRestOperation {
 public:
  // An empty operation (the OpenAPI marker).
  WSRestOperation();
  // verb 1 .. 8: GET, PUT, POST, DELETE, HEAD, OPTIONS, TRACE, PATCH (any
  // other number GET). Never fails: odd attribute values give 0 codes,
  // empty texts or the defaults.
  WSRestOperation(int verb, const FunctionInterface& function, WSRestResource* resource);
  WSRestOperation(const WSRestOperation&) = delete;
  WSRestOperation& operator=(const WSRestOperation&) = delete;
  virtual ~WSRestOperation();

  // "rv<index>", made once per index and kept for the process.
  static const char* GetDefaultOutputName(unsigned index);
  // Both live from their first use to process exit. They are function-local
  // statics so that no other load-time object can reach them before they
  // are built.
  static Vector<char*, StringContainer>& DefaultOutputNames();
  // Handed out by the REST lookup for an OpenAPI request; recognised by
  // its address.
  static WSRestOperation& openApiJSON();

  // ---- Matching: method, path, content type, Accept, in this order.
  bool match(WSRestPathResolver& resolver, VxmBuffer<char>& media, const char* method, const char* path,
             const char* accept, const char* contentType) const;
  bool match(WSRestPathResolver& resolver, VxmBuffer<char>& media, const WSRestMatchRequest& request) const;
  bool matchPath(const char* path, WSRestPathResolver& resolver) const;
  bool matchPath(const std::vector<std::string_view>& pieces, WSRestPathResolver& resolver) const;
  bool matchContentType(const char* contentType) const;
  bool matchAcceptType(const char* accept, VxmBuffer<char>& media) const;
  bool matchAcceptType(const transport::HTTPValuatedHeaderList& accept, VxmBuffer<char>& media) const;

  // Whether some entry of the comma-separated media-type list matches the
  // pattern ("*", "*/*", "*/sub", "*/+suffix", "type/*" or a media type);
  // case is ignored, parameters after ";" are not looked at.
  static bool CheckMime(const char* list, const char* pattern);
  // The operation's list item that the best acceptable Accept entry
  // admits, in lower case, into media. Entries of weight 0 are not
  // acceptable; entries of equal weight keep the client's order.
  static bool ComputeAcceptTypeMedia(const char* accept, const char* mediaList, VxmBuffer<char>& media);
  static bool ComputeAcceptTypeMedia(const transport::HTTPValuatedHeaderList& accept, const char* mediaList,
                                     VxmBuffer<char>& media);

  // ---- Accessors
  const char* getPath() const;
  const char* getMethod() const { return method; }
  const char* getName() const;
  unsigned getPathCount() const { return static_cast<unsigned>(segments.size()); }
  const char* getPathSegment(unsigned i) const { return i < segments.size() ? segments[i] : nullptr; }
  bool isTemplateParam(const char* name) const;
  const char* getSecurityScope() const;
  const char* getErrorThrows() const;
  const char* getDescription() const;
  const char* getVersion() const;
  const char* getVersionText() const { return version; }
  int getSuccessCode() const { return successCode; }
  const char* getSuccessText() const { return successText; }
  const FunctionInterface& getFunction() const { return function; }
  WSRestResource* getResource() const { return resource; }
  unsigned getInputCount() const { return inputCount; }
  unsigned getQueryCount() const { return queryCount; }
  unsigned getTemplateCount() const { return templateCount; }
  unsigned getHeaderCount() const { return headerCount; }
  unsigned getCookieCount() const { return cookieCount; }
  unsigned getHeaderOutputCount() const { return headerOutputCount; }
  unsigned getBodyInputCount() const { return static_cast<unsigned>(bodyInputs.size()); }
  unsigned getBodyOutputCount() const { return static_cast<unsigned>(bodyOutputs.size()); }

  FieldTypeInterface getInputType(unsigned i, const char*& name) const;
  FieldTypeInterface getOutputType(unsigned i, const char*& name) const;
  FieldTypeInterface getConsumeMediaFieldType(unsigned i, const char*& name) const;
  FieldTypeInterface getProduceMediaFieldType(unsigned i, const char*& name) const;
  bool getErrorDefinition(unsigned i, int& code, const char*& description, const char*& variableName) const;
  bool findErrorDefinition(int code, const char*& description, const char*& variableName,
                           FieldInterface& variable) const;

  // ---- Per-call variables
  void instantiateInputFields();
  void instantiateOutputFields();
  FieldInterface getInputField(unsigned i, const char*& name) const;
  FieldInterface getOutputField(unsigned i, const char*& name) const;
  unsigned getInputFieldCount() const { return static_cast<unsigned>(inputFields.size()); }
  unsigned getOutputFieldCount() const { return static_cast<unsigned>(outputFields.size()); }
  void pushInputFields();
  void popOutputFields();
  void releaseInputFields();
  void releaseOutputFields();

 private:
  struct ErrorDefinition {
    int code;
    char* description;
    char* variableName;
  };

  const char* bodyMediaList(bool input) const;

  WSRestResource* resource = nullptr;
  const char* method;
  FunctionInterface function;
  std::vector<char*> segments;
  std::vector<unsigned> bodyInputs;
  std::vector<unsigned> bodyOutputs;
  std::vector<ErrorDefinition> errors;
  unsigned queryCount = 0, templateCount = 0, headerCount = 0, cookieCount = 0;
  unsigned headerOutputCount = 0;
  int successCode = 200;
  const char* successText = "Success";
  const char* version = "default";
  unsigned inputCount = 0;
  MemberInterface localTypes;
  std::vector<FieldInterface> inputFields;
  std::vector<const char*> inputNames;
  std::vector<FieldInterface> outputFields;
  std::vector<const char*> outputNames;
};

}  // namespace webservice
