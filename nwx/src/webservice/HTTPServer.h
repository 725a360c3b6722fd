// HTTP endpoint of the web-service engine: one request at a time over an
// HTTP server connection, with the checks of SOAP and REST requests, the
// multipart and MTOM bodies, the XOP attachment tables, the session cookie
// VSESSIONID and the typed responses. Abstract: HTTPServerImpl (standalone
// listener) and HTTPServerAsImpl (application-server proxy connection).
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <string>

#include "Hash.h"
#include "KeyContainer.h"
#include "VxmBuffer.h"
#include "XMLImplementation.h"
#include "http/HTTPPart.h"
#include "net/Request.h"
#include "net/URL.h"
#include "qbx_export.h"
#include "webservice/HTTPServerHandler.h"

typedef struct MyString MyString;
typedef struct MyLocator MyLocator;
typedef struct StringBuffer StringBuffer;
typedef struct QbxXmlStaxWriter QbxXmlStaxWriter;
typedef struct QbxXmlStaxReader QbxXmlStaxReader;

namespace transport {
class Connection;
class TCPServerListener;
class HTTPServerConnection;
class HTTPMultipartParser;
class HTTPMultipartBuilder;
class HTTPException;
}  // namespace transport

namespace webservice {

class BlobInterface;

// 0 single body, 1 multipart/related, 2 MTOM, 3 multipart/form-data; any
// other value counts as 1.
enum MultipartMode : int { SinglePart = 0, MultipartRelated = 1, MultipartMTOM = 2, MultipartFormData = 3 };

// What the DOM SOAP engines and the dispatcher use of the endpoint.
class QBX_API HTTPXMLDomServerInterface {
 public:
  virtual void initResponse() = 0;
  virtual void sendXMLDomResponse(xmlDocPtr doc, int status, const char* description, const char* contentType,
                                  MultipartMode mode) = 0;
  virtual xmlDocPtr readXMLDomRequest() = 0;
  // The request as readXMLDomRequest reads it, for a reader that takes no
  // document type: a DOCTYPE stops the parse before its internal subset is
  // read, and the answer is null with *doctype set.
  virtual xmlDocPtr readXMLDomRequestWithoutDoctype(bool* doctype) {
    *doctype = false;
    return readXMLDomRequest();
  }
  virtual void sendEmptyResponse(int status, const char* description) = 0;
  // Why the last read of the request as XML gave none: the parser's
  // message (null when it gave none).
  virtual const char* getXMLRequestError() { return nullptr; }

 protected:
  ~HTTPXMLDomServerInterface() = default;
};

// What the streaming SOAP engines use.
class QBX_API HTTPXMLStaxServerInterface {
 public:
  virtual void initResponse() = 0;
  virtual QbxXmlStaxReader* readXMLStaxRequest() = 0;
  // The request as readXMLStaxRequest reads it, for a reader that takes no
  // document type: a DOCTYPE stops the parse before its internal subset is
  // read, and the answer is null with *doctype set.
  virtual QbxXmlStaxReader* readXMLStaxRequestWithoutDoctype(bool* doctype) {
    *doctype = false;
    return readXMLStaxRequest();
  }
  virtual QbxXmlStaxWriter* sendXMLStaxResponse(int status, const char* description, const char* contentType,
                                                MultipartMode mode) = 0;
  virtual void sendEmptyResponse(int status, const char* description) = 0;
  // Why the last readXMLStaxRequest gave no reader (see the DOM interface's).
  virtual const char* getXMLRequestError() { return nullptr; }

 protected:
  ~HTTPXMLStaxServerInterface() = default;
};

// The session cookie of stateful services.
class QBX_API HTTPCookieServerInterface {
 public:
  virtual const char* getSessionCookieValue() = 0;
  virtual void setSessionCookie(const char* value, const char* path) = 0;
  virtual const transport::URL* getRequestURL() = 0;

 protected:
  ~HTTPCookieServerInterface() = default;
};

// Called by the SOAP engines around a request and its response.
class QBX_API WSSOAPEngineListener {
 public:
  virtual const char* onSoapRequestFinalizing() = 0;
  virtual int onSoapResponseFinalizing() = 0;

 protected:
  ~WSSOAPEngineListener() = default;
};

// Design. The endpoint wraps one HTTPServerConnection that holds the request
// line, the header block and the body of the current request and then the
// response. The checks record the request's media type and charset and, for
// a multipart request, create the parser and read the attachments that come
// before the root part, so that readFromStream then reads the root part as
// the body. The response side mirrors it: prepareResponse chooses the
// Content-Type and, for the multipart modes, a builder whose root part opens
// with the first body byte and whose attachments follow in the epilog.
//
// Safe forms kept here: a request body is bounded by MaximumRequestLength
// (413 answered by the checks, HTTPPayLoadException while reading);
// VSESSIONID travels sealed with an HMAC keyed per process, so a client
// cannot forge or alter a session state, and goes out HttpOnly, SameSite=Lax,
// and Secure when the request came over https.
class QBX_API HTTPServer : public virtual HTTPXMLDomServerInterface,
                           public virtual HTTPXMLStaxServerInterface,
                           public virtual HTTPCookieServerInterface,
                           public virtual XOPInterface,
                           public virtual WSSOAPEngineListener,
                           public virtual transport::StreamingInterface {
 public:
  enum ServerMode : int { Standalone = 0, ApplicationServer = 1 };

  struct XOPDataType {
    XOPDataType(const char* file, MyLocator* locator, bool isFile);
    ~XOPDataType();
    char* filename;
    MyLocator* locator;
    bool isFile;
  };

  struct HTTPError {
    int status = 0;
    const char* message = nullptr;
  };

  using XOPTable = Hash2<const char*, XOPDataType*, ConstCharKeyContainer, ObjectPtrContainer<XOPDataType>,
                         StreamedKeyAlgorithm<const char*>>;

  // Requests whose declared or read body passes this many bytes are refused
  // (413). QBXWSMAXREQUEST (bytes) sets it when the endpoint is created.
  static uint64_t MaximumRequestLength;
  // Seconds a new client has to send its request line and headers (and
  // more per body byte, see TCPServerListener); a late client is answered
  // 408 without delaying the others. QBXWSHEADERTIMEOUT, else the profile's
  // http.global.server.headtimeout, sets it when the endpoint is created.
  static int HeaderTimeOut;
  static constexpr uint64_t kDefaultMaximumRequestLength = 10u * 1024 * 1024;
  static constexpr int kDefaultHeaderTimeOut = 5;

  // Gives a standalone listener the server's limits: the header time-out,
  // the body bound, and the settings of the profile and the environment
  // (QBXWSWRITETIMEOUT, QBXWSENDTIMEOUT, QBXWSBODYMEMORY, QBXWSOUTPUTBUDGET,
  // QBXWSFDRESERVE, QBXWSBODYMEMORYTOTAL, QBXWSBODYSPILLTOTAL and
  // QBXWSANSWERSPILLTOTAL before http.global.server.writetimeout,
  // .endtimeout, .bodymemory, .outputbudget, .fdreserve, .bodymemorytotal,
  // .bodyspilltotal and .answerspilltotal).
  static void SetUpListener(transport::TCPServerListener* listener);

  // The identification header value: "NWX Server (Build <12 digits>)".
  static const char* IdentificationValue();

  // Mode 0: a listener on port (0: the system's choice, written back to
  // QBXAPPSERVER); mode 1: a connection to the proxy at host:port. Throws
  // transport::HTTPServerException.
  static HTTPServer* CreateServer(int mode, const char* host, int port);

  HTTPServer(const char* identificationHeader, const char* host, int port);
  HTTPServer(const HTTPServer&) = delete;
  HTTPServer& operator=(const HTTPServer&) = delete;

  // Primary operations, in their order.
  void initResponse() override;
  void sendXMLDomResponse(xmlDocPtr doc, int status, const char* description, const char* contentType,
                          MultipartMode mode) override;
  xmlDocPtr readXMLDomRequest() override = 0;
  void sendEmptyResponse(int status, const char* description) override;
  bool add2XOPTable(XopSerializerMode mode, const char* contentId, const FieldInterface& value,
                    bool isFile) override;
  int getXOPThreshold() const override;
  int getXOPTableCount(XopSerializerMode mode) const override;
  int writeToStream(const unsigned char* data, unsigned length) override;
  int readFromStream(unsigned char* buffer, unsigned size) override;
  ~HTTPServer() override = 0;
  virtual bool beginRequest(int timeout) = 0;
  virtual int getMode() = 0;
  virtual void endRequest(bool flush) = 0;
  virtual void kill() = 0;
  virtual StringBuffer* readTextRequest() = 0;
  virtual bool readBlobRequest(BlobInterface& value) = 0;
  virtual StringBuffer* readFileRequest() = 0;
  virtual void sendTextResponse(MyString* text, int status, const char* description, const char* charset,
                                const char* contentType, MultipartMode mode);
  virtual void sendBlobResponse(BlobInterface& value, int status, const char* description, const char* contentType,
                                MultipartMode mode);
  virtual void sendFileResponse(const char* path, int status, const char* description, const char* contentType,
                                MultipartMode mode);
  QbxXmlStaxWriter* sendXMLStaxResponse(int status, const char* description, const char* contentType,
                                        MultipartMode mode) override;
  virtual void respondError(int status, const char* description, const char* contentType, xmlDocPtr doc) = 0;
  // The parser's reason in an XML reader's error text, which may name the
  // reader's own first ("Invalid XML document: ..."), without the line end
  // libxml2 ends its messages with.
  static std::string XMLReason(const char* error);
  // respondError with a text/plain body holding text (none when null or empty).
  void respondErrorText(int status, const char* description, const char* text);
  const char* getXMLRequestError() override { return xmlRequestError.empty() ? nullptr : xmlRequestError.c_str(); }
  const transport::URL* getRequestURL() override;
  virtual const char* getCookieValue(const char* name);
  const char* getSessionCookieValue() override;
  void setSessionCookie(const char* value, const char* path) override;
  const char* onSoapRequestFinalizing() override;
  int onSoapResponseFinalizing() override;

  // Request side.
  const char* getRequestHeader(const char* name, bool& found);
  unsigned getRequestHeaderCount();
  const char* getRequestHeaderName(unsigned index);
  const char* getRequestHeaderValue(unsigned index);
  const char* getRequestHeaderParam(const char* name, const char* pattern, const char* parameter);
  const char* getRequestContentType() const { return text(requestContentType); }
  const char* getRequestCharset() const { return text(requestCharset); }
  bool hasMediaType(const char* pattern);
  bool isMTOMRequest() const;
  bool checkRequestAccept(const char* pattern);
  bool checkRequestBody(HTTPError& error);
  bool checkRequestXMLContentType(HTTPError& error);
  void checkRestRequest();
  void readSessionCookie();
  // True when the request came over https: only the application server can
  // say so (X-Vexmoor-Environment-Variable-HTTPS); a standalone endpoint
  // speaks plain HTTP, so a client's header of that name counts for nothing.
  bool isSecureRequest();
  void initHTTPHandler(FieldInterface input, FieldInterface output) { handler.init(input, output); }
  void finiHTTPHandler() { handler.fini(); }

  // Response side.
  void prepareResponse(const char* contentType, const char* charset, MultipartMode mode);
  void responseEpilog();
  void writeSessionCookie();
  void closeConnection();
  void releaseMultipartResources();

  // Callbacks of the XML library; the context is the endpoint.
  static int WriteXMLData(void* endpoint, const char* bytes, int length);
  static int ReadXMLData(void* endpoint, char* buffer, int size);
  static int FlushXMLData(void* endpoint);
  static int ReadUntilEndOfRequest(void* endpoint);

  // The status to answer for a request that could not be read: 413 for a
  // body over the bound, else the transport's answer.
  static int StatusForException(const transport::HTTPException* e);

  transport::HTTPServerConnection* http;
  transport::Connection* client = nullptr;
  transport::HTTPMultipartParser* parser = nullptr;
  transport::PartContainer requestParts;
  transport::HTTPMultipartBuilder* builder = nullptr;
  transport::PartContainer responseParts;
  XOPTable requestXOP;
  XOPTable responseXOP;
  VxmBuffer<char> requestCharset;
  VxmBuffer<char> requestContentType;
  VxmBuffer<char> sessionCookieIn;
  VxmBuffer<char> sessionCookieOut;
  VxmBuffer<char> sessionCookiePath;
  HTTPServerHandler handler;
  // Set by the XML reads of the request body that give no document or reader.
  std::string xmlRequestError;

 protected:
  // Steps 1 to 5 shared by the typed responses; false when there is no
  // client (the caller throws with its own location).
  void startResponse(const char* where, int status, const char* description, const char* contentType,
                     const char* charset, MultipartMode mode);
  // Reads the request line and headers of the attached connection, then
  // the session cookie; resets the per-request counters.
  void readRequestHead();
  // A multipart request: reads the parts ahead of the root part.
  void requestProlog();
  static const char* text(const VxmBuffer<char>& b) { return b.length > 1 ? b.data : nullptr; }

  bool sessionCookiePending = false;
  bool sessionCookieFound = false;
  bool rootFinished = false;

 public:
  // How far readRequestHead came: the request line (0), the headers (1),
  // past them (2). A request refused at its request line can still be read
  // to its end by its framing; one refused among its headers cannot.
  int headStage = 0;

 protected:
  uint64_t bodyRead = 0;
  const char* requestMethod = nullptr;
};

}  // namespace webservice
