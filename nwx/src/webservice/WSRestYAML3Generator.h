// OpenAPI 3.0.0 generator of the REST engine: the description of one REST
// service (a resource or a composition) as JSON or YAML, and the rendering
// of a 4GL record value through a writer (the service's info record).
//
// Design. The document is written in one pass through the structured
// writers (WSRestWriter): members go into the current writer, which is the
// document writer except while the "schemas" and "responses" components are
// filled into writers of their own, pasted under "components" afterwards.
// Every document this class writes is a valid OpenAPI 3.0.0 document: path
// keys are joined with "/" and grouped after that, every "$ref" points at a
// component that is written, security requirements of the bearer scheme
// carry no scopes (they are listed under "x-scopes"), and a type with no
// JSON-schema spelling of its own (static ARRAY) is described as an array.
#pragma once

#include <string>

#include "CoreInterface.h"
#include "qbx_export.h"
#include "webservice/WSRestWriter.h"

namespace webservice {

class WSRestService;
class WSRestResource;
class WSRestOperation;

class QBX_API WSRestYAML3Generator {
 public:
  // baseUrl: the URL written under "servers" (not copied; null: empty).
  WSRestYAML3Generator(const WSRestService& service, const char* baseUrl, bool asJson);
  WSRestYAML3Generator(const WSRestYAML3Generator&) = delete;
  WSRestYAML3Generator& operator=(const WSRestYAML3Generator&) = delete;
  virtual ~WSRestYAML3Generator();

  // The whole document (UTF-8, no terminating zero), owned by the generator.
  const unsigned char* generate(unsigned& length);

  // The record's non-NULL members as members of the current object (or of
  // a new one when not topLevel): simple values as texts ("version" as a
  // reference, so that it stays a text in YAML), records as objects, arrays
  // of one dimension as arrays.
  static void HelperGenerateRecord(WSRestWriter* writer, const FieldInterface& value, bool topLevel);

  // The text for "servers": the location a client asked for only when it is
  // one of the comma-separated allowed base URLs (compared byte for byte,
  // blanks around items ignored), else the request's own base URL. A client
  // cannot make the document point other clients at a server of its choice.
  static const char* SelectServerUrl(const char* location, const char* requestUrl, const char* allowed);

  // The steps of the document, each writing into the current writer.
  void genMetadata();
  void genServer();
  void genPaths();
  void genParameters(WSRestOperation* operation, const char* version);
  void genParamVersion(const char* version);
  void genParamTemplate(const char* name, const FieldTypeInterface& type);
  void genParamQuery(const char* name, const FieldTypeInterface& type);
  void genParamHeader(const char* name, const FieldTypeInterface& type);
  void genParamCookie(const char* name, const FieldTypeInterface& type);

  void genRequestBody(WSRestOperation* operation);
  void genResponse(WSRestOperation* operation);
  void genResponseObject(const char* name, const FieldTypeInterface& type, bool xml);
  void genResponseHeaders(WSRestOperation* operation);
  void genResponseHeader(const char* name, const FieldTypeInterface& type);
  void genNoResponse(WSRestOperation* operation);
  void genErrorResponses(WSRestOperation* operation);
  void genComponentErrorResponses();
  void genComponentErrorResponsesSchema(const WSRestResource* resource);
  void genSecurity(const char* scope);
  void genComponentSecurityScheme();

  void genComponents();
  void genComponentSchemas();
  void genSchema(const FieldTypeInterface& type, const char* name, bool xml);
  void genSchemaRef(const FieldTypeInterface& type, const char* name, bool xml);
  void genType(const FieldTypeInterface& type, const char* name, bool xml);
  void genOneOfType(const FieldTypeInterface& type, bool xml);
  void genXmlType(const FieldTypeInterface& type, const char* namespaceDefault, const char* nameDefault);

  // The writer the steps above write into (the document writer between steps).
  WSRestWriter* getCurrentWriter() const { return currentWriter; }

 private:
  void genParam(const char* in, const char* name, const FieldTypeInterface& type, bool required);
  void genMediaContent(const FieldTypeInterface& type, const char* name, bool produce, bool asResponseObject);
  void genMultipart(WSRestOperation* operation, bool produce);
  // Whether the security scheme is referred to anywhere in the document.
  bool usesSecurity() const;

  const char* baseUrl;
  WSRestWriter* currentWriter;
  WSRestWriter* documentWriter;
  WSRestWriter* schemasWriter;
  WSRestWriter* responsesWriter;
  const WSRestService& service;
  bool asJson;
};

}  // namespace webservice
