// Server-side request and response: one HTTP request served by a program,
// its URL, fields, cookies, body, form fields and parts, then the response
// with its status, fields, cookies, body and parts, kept in order by a small
// state machine that reports failures through its error record.
#pragma once

#include "VxmBuffer.h"
#include "http/HTTPHeader.h"
#include "http/HTTPPart.h"
#include "net/Request.h"
#include "net/URL.h"
#include "qbx_export.h"

namespace transport {

class HTTPMultipartBuilder;
class HTTPMultipartParser;
class HTTPServerConnection;
class HTTPServerCookie;

class QBX_API HTTPServerRequestResponse : public StreamingInterface, public NetErrors {
 public:
  // States: 0 new, 1 request body open, 2 request read, 3 response begun
  // (request finished), 4 response begun with the request body still open,
  // 5 response ended or closed.
  enum State { NEW = 0, REQUEST_OPEN = 1, REQUEST_READ = 2, RESPONSE_BEGUN = 3, RESPONSE_BEFORE_END = 4, CLOSED = 5 };

  // After the connection read the request line and fields. Throws the
  // parser's HTTPException for a multipart Content-Type it refuses.
  HTTPServerRequestResponse(HTTPServerConnection* connection, bool closeAfterResponse);
  HTTPServerRequestResponse(const HTTPServerRequestResponse&) = delete;
  HTTPServerRequestResponse& operator=(const HTTPServerRequestResponse&) = delete;
  ~HTTPServerRequestResponse() override;

  // The default reason phrase of a status, null when the table has none.
  static const char* ReasonPhrase(int status);
  static bool XFormsUrlDecode(const char* text, VxmBuffer<char>& buffer);

  const char* getUrlHost() const;
  int getUrlPort() const { return url.port; }
  const char* getUrlPath() const;
  const URLQuery& getUrlQuery() const { return url.query; }
  const char* getRequestHeader(const char* name) const;
  unsigned getRequestHeaderCount() const;
  const char* getRequestHeaderName(unsigned i) const { return requestHeader.getHeaderName(i); }
  const char* getRequestHeaderValue(unsigned i) const { return requestHeader.getHeaderValue(i); }
  const char* getRequestContentDisposition(VxmBuffer<char>& filename) const {
    return requestHeader.getContentDisposition(filename);
  }
  const char* findRequestCookie(const char* name) const;
  const char* getRequestCharset(const char* fallback);
  const char* getRequestMultipartType() const { return requestParts.getType(); }
  unsigned getRequestPartCount() const { return requestParts.count; }
  Part* getRequestPart(unsigned i) const { return i < requestParts.count ? requestParts.getFromIndex(i) : nullptr; }
  Part* getRequestPartFromContentID(const char* id) {
    return PartContainer::RetrievePartFromContentID(&requestParts, id);
  }

  bool beginRequest(const char* pattern, const char* second);
  int readFromStream(unsigned char* buffer, unsigned size) override;
  bool endRequest();
  // The decoded form fields into buffer (zero-terminated).
  bool readXFormRequest(VxmBuffer<char>& buffer, bool convert);

  bool setResponseVersion(const char* text);
  bool setResponseHeader(const char* name, const char* value);
  void setResponseCharset(const char* text);
  const char* getResponseCharset(const char* fallback);
  void setResponseCookie(const char* name, const char* value, const char* path, const char* domain, long expires,
                         bool httpOnly, bool secure);
  void addResponseCookie(HTTPServerCookie* cookie);
  void setResponseAttachmentContentDisposition(const char* filename);
  bool setResponseMultipartType(const char* type, const char* start, const char* boundary);
  bool addResponsePart(Part* part) { return responseParts.addPart(part); }
  const char* getResponseMultipartType() const { return responseParts.getType(); }

  bool beginResponse(int status, const char* reason, const char* pattern, const char* contentType);
  int writeToStream(const unsigned char* data, unsigned length) override;
  bool endResponse();
  void close() { state = CLOSED; }
  // The body could not be read or the answer not written: failureStatus
  // tells the client why (400 a malformed or cut body, 408 too slow, 413 too
  // long, 500 our side). answerFailure sends it when the answer has not
  // begun, else ends the answer begun; false when nothing could go out.
  // Once the request failed, the program's own beginResponse sends the
  // failure's status instead and fails.
  void fail(int status) {
    if (!failureStatus) failureStatus = status;
  }
  bool answerFailure();

  int state = NEW;
  bool queryDropped;
  HTTPServerConnection* connection;
  VxmBuffer<char> requestURL;
  const char* method;
  const char* requestProtocol;
  const char* responseProtocol;
  bool requestKeepAlive;
  bool responseKeepAlive;
  bool closeAfterResponse;
  VxmBuffer<char> requestCharset;
  VxmBuffer<char> responseCharset;
  HTTPHeader requestHeader;
  HTTPHeader responseHeader;
  bool requestDataMoved = false;
  bool responseDataMoved = false;
  VxmBuffer<char> responseContentType;
  bool requestEnded = false;
  HTTPMultipartParser* multipartParser = nullptr;
  PartContainer requestParts;
  HTTPMultipartBuilder* multipartBuilder = nullptr;
  PartContainer responseParts;
  // The request passed a bound of BodyLimits (a form body, the parts): the
  // server answers 413.
  bool payloadTooLarge = false;
  int failureStatus = 0;
  // answerFailure is beginning the failure's own answer.
  bool answeringFailure = false;
  // The request URL as read (the connection's own is emptied between
  // requests).
  URL url;

 private:
  bool hasBody() const;
  void discardRequest();
  bool readParts(bool all);
};

}  // namespace transport
