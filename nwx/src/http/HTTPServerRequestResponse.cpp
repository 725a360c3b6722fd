// Server-side request and response.
//
// Design. The object sits on the server connection after the request line
// and fields were read. `state` keeps the steps in order (request body, then
// response status, body and end); every operation catches the transport's
// exceptions and stores a code of NetErrors instead, so the program sees a
// failed call, never an exception. Bodies gathered whole (form posts) and
// multipart bodies are bounded by BodyLimits; passing a bound sets
// payloadTooLarge so the server answers 413.
#include "http/HTTPServerRequestResponse.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Converter.h"
#include "TransportExceptions.h"
#include "URLCoder.h"
#include "http/HTTPHelper.h"
#include "http/HTTPMultipart.h"
#include "http/HTTPServerConnection.h"
#include "net/Cookie.h"

namespace transport {

namespace {

// One row of the reason table: the included header expands X once per status, so a new phrase is
// added there and not in this file.
struct Phrase {
  int status;
  const char* text;
};
const Phrase kPhrases[] = {
#define X(status, text) {status, text},
#include "http/HTTPReasonPhrases.h"
#undef X
};

// Replaces the text and closes it with a zero. Null and an empty text both leave length 1, which
// isSet reports as unset; "utf-8" leaves length 6.
void setText(VxmBuffer<char>& b, const char* t) {
  b.length = 0;
  if (t) b.append(t, static_cast<uint32_t>(std::strlen(t)));
  b.append("", 1);
}
// Text buffers keep their terminating zero counted in length.
bool isSet(const VxmBuffer<char>& b) { return b.length > 1; }

// The status of a body that could not be read for a transport reason.
int readFailureStatus(const ConnectionException* e) {
  // The status tells the client what to change: 408 for a wait that ran out, 413 for an overflow,
  // and 400 for the rest, a peer that went away included.
  if (dynamic_cast<const ConnectionTimeOutException*>(e)) return 408;
  if (dynamic_cast<const ConnectionOverflowException*>(e)) return 413;
  return 400;
}

}  // namespace

// Searches the table in order, so the first row for a status wins. An unlisted status gives null,
// for which beginResponse puts "No Message".
const char* HTTPServerRequestResponse::ReasonPhrase(int status) {
  for (const Phrase& p : kPhrases)
    if (p.status == status) return p.text;
  return nullptr;
}

// Method, protocol and keep-alive are taken from the connection now, because beginResponse resets
// it and reset clears its method. The method stays one of the HTTPHelper constants, so later
// checks compare pointers, not text.
HTTPServerRequestResponse::HTTPServerRequestResponse(HTTPServerConnection* c, bool closeAfter)
    : queryDropped(c->url.queryDropped),
      connection(c),
      requestURL(256),
      method(c->method),
      requestProtocol(c->protocol),
      responseProtocol(c->protocol),
      requestKeepAlive(c->isKeepAlive()),
      responseKeepAlive(c->isKeepAlive()),
      closeAfterResponse(closeAfter),
      requestCharset(16),
      responseCharset(16),
      requestHeader(SERVER_MODE),
      responseHeader(SERVER_MODE),
      responseContentType(32),
      url(c->url) {
  c->url.toString(requestURL, !queryDropped);
  requestURL.append("", 1);
  setText(requestCharset, nullptr);
  setText(responseCharset, nullptr);
  setText(responseContentType, nullptr);
  // The request keeps its own copy of the fields: beginResponse overwrites the connection's header
  // with the response's.
  requestHeader.assignHeader(c->header);
  bool found;
  const char* type = requestHeader.getHeader(HTTPHelper::CONTENTTYPE, found);
  // A null parser means that the body is read straight from the connection. Otherwise the parser
  // puts the parts it receives into requestParts.
  multipartParser = HTTPMultipartParser::Create(type, c, &requestParts);
  if (multipartParser) {
    // The program is shown the type of the root part, not the multipart wrapper. When the wrapper
    // names none, the field is removed, so that beginRequest can take it from the parser's header
    // or fall back to text/plain.
    if (multipartParser->rootType.length)
      requestHeader.setHeader(HTTPHelper::CONTENTTYPE, multipartParser->rootType.data, nullptr);
    else
      requestHeader.removeHeader(HTTPHelper::CONTENTTYPE);
  }
}

HTTPServerRequestResponse::~HTTPServerRequestResponse() {
  // The files of the request's parts go with the request, also when the
  // program still holds one of its parts.
  PartContainer::RemoveReceivedPartFiles(&requestParts);
  // Parser and builder were given pointers to the part containers, which are members and destroyed
  // after this body, so both go while the containers still exist. The connection is not deleted
  // here.
  delete multipartParser;
  delete multipartBuilder;
}

// A missing host and an empty one both read as null. The length is tested first, so the text is
// looked at only when the buffer holds something.
const char* HTTPServerRequestResponse::getUrlHost() const { return url.host.length && *url.getHost() ? url.getHost() : nullptr; }

const char* HTTPServerRequestResponse::getUrlPath() const {
  return url.document.length && *url.getDocument() ? url.getDocument() : nullptr;
}

const char* HTTPServerRequestResponse::getRequestHeader(const char* name) const {
  bool found;
  return requestHeader.getHeader(name, found);
}

unsigned HTTPServerRequestResponse::getRequestHeaderCount() const {
  return requestHeader.getFieldCount();
}

// Null means that the request has no such cookie; a cookie with an empty value still returns its
// text.
const char* HTTPServerRequestResponse::findRequestCookie(const char* name) const {
  HTTPClientCookie* c = requestHeader.findCookie(name);
  return c ? c->getValue() : nullptr;
}

// The charset named in Content-Type wins, but it is known only once beginRequest has run. Before
// that, or without one, the default of the media type applies, then the caller's fallback.
const char* HTTPServerRequestResponse::getRequestCharset(const char* fallback) {
  if (isSet(requestCharset)) return requestCharset.data;
  if (const char* d = HTTPHelper::GetBodyDefaultCharsetBasedOnContentType(getRequestHeader(HTTPHelper::CONTENTTYPE)))
    return d;
  return fallback;
}

// Pointer comparison is enough, since extractMethod stores the HTTPHelper constant and not the
// text of the request line.
bool HTTPServerRequestResponse::hasBody() const {
  return method == HTTPHelper::POST || method == HTTPHelper::PUT || method == HTTPHelper::PATCH ||
         method == HTTPHelper::_DELETE;
}

// Reads the parts of a multipart request: all of them (before the root body
// is read) or those after the root body.
bool HTTPServerRequestResponse::readParts(bool all) {
  try {
    if (all) {
      // The parts are read to the end here, before the program sees the root body. Without a first
      // part there is nothing to continue, so readNextPart is not called.
      HTTPPart* first = multipartParser->readFirstPart();
      if (first)
        while (multipartParser->readNextPart()) {
        }
    } else {
      // The later parts lie behind the root body in the stream. What the program left unread of it
      // is therefore read and dropped first, up to 2048 bytes a round.
      if (!multipartParser->rootDone) {
        unsigned char drop[2048];
        while (multipartParser->readRootPart(drop, sizeof drop) > 0) {
        }
      }
      while (multipartParser->readNextPart()) {
      }
    }
    return true;
  } catch (HTTPException* e) {
    // The transport throws exceptions as pointers, so the handler has to delete them. The holder
    // does this at the end of the block, after the message was passed on.
    std::unique_ptr<HTTPException> hold(e);
    if (dynamic_cast<HTTPPayLoadException*>(e)) payloadTooLarge = true;
    fail(payloadTooLarge ? 413 : 400);
    setLastError(HTTPError, e->getMessage());
  } catch (ConnectionException* e) {
    std::unique_ptr<ConnectionException> hold(e);
    fail(readFailureStatus(e));
    setLastError(ConnectionError, e->getMessage());
  }
  return false;
}

// Opens the body once, from NEW to REQUEST_OPEN. The checks that need no body come first; a
// refusal leaves the state at NEW.
bool HTTPServerRequestResponse::beginRequest(const char* pattern, const char* second) {
  if (state == CLOSED) return setLastError(NoConnection), false;
  if (state != NEW) return setLastError(InvalidArgument), false;
  if (queryDropped) return setLastError(ConversionError, url.queryText.length ? url.queryText.data : ""), false;
  if (!hasBody()) return setLastError(HTTPError, "Only POST, PUT, PATCH or DELETE have bodies"), false;
  // The parts come before the type check because the parser's header, merged here, can supply the
  // Content-Type that is matched below.
  if (multipartParser) {
    if (!readParts(true)) return false;
    requestHeader.mergeHeader(multipartParser->header);
  }
  // A body without a type counts as text/plain in us-ascii, so the match and the charset lookup
  // below have a field to work on.
  bool found;
  if (!requestHeader.getHeader(HTTPHelper::CONTENTTYPE, found))
    requestHeader.setContentType(HTTPHelper::TEXTPLAIN, "us-ascii");
  const char* type = requestHeader.getHeader(HTTPHelper::CONTENTTYPE, found);
  if (!requestHeader.matchMimeType(type, pattern)) return setLastError(HTTPError, "Bad MIME in Content-Type"), false;
  // The charset is looked up under the pattern that was asked for, or under the second one when
  // there is none. Without a charset parameter requestCharset stays unset and getRequestCharset
  // falls back.
  const char* cs = requestHeader.contains(HTTPHelper::CONTENTTYPE, pattern ? pattern : second, "charset");
  VxmBuffer<char> value(32);
  if (cs && HTTPHelper::ExtractValue(cs, "charset", value)) {
    // setText measures its argument with strlen, so the extracted value needs a terminating zero
    // first.
    value.append("", 1);
    setText(requestCharset, value.data);
  }
  state = REQUEST_OPEN;
  requestDataMoved = false;
  return true;
}

// Returns the number of bytes read, 0 at the end of the body and -1 on failure. For a multipart
// request the end is that of the root part; the parts behind it wait for endRequest.
int HTTPServerRequestResponse::readFromStream(unsigned char* buffer, unsigned size) {
  try {
    int n;
    if (multipartParser)
      n = multipartParser->rootDone ? 0 : multipartParser->readRootPart(buffer, size);
    else
      n = static_cast<int>(connection->readBody(buffer, size));
    if (n > 0) requestDataMoved = true;
    return n;
  } catch (ConnectionShutDownException* e) {
    // The client went before the end of the body it announced: a cut body
    // is an error, never a shorter one.
    std::unique_ptr<ConnectionShutDownException> hold(e);
    // The recorded failure makes a later beginResponse answer with it instead of the program's
    // status. PeerShutdown is stored only when endRequest succeeds; otherwise the error endRequest
    // stored stands.
    fail(400);
    if (endRequest()) setLastError(PeerShutdown);
    return -1;
  } catch (ConnectionException* e) {
    std::unique_ptr<ConnectionException> hold(e);
    fail(readFailureStatus(e));
    setLastError(ConnectionError, e->getMessage());
  } catch (HTTPException* e) {
    std::unique_ptr<HTTPException> hold(e);
    fail(dynamic_cast<HTTPPayLoadException*>(e) ? 413 : 400);
    setLastError(HTTPError, e->getMessage());
  }
  return -1;
}

void HTTPServerRequestResponse::discardRequest() {
  // Set before the skip, so that a skip that fails is not tried again by endRequest or
  // beginResponse. Its exception is deleted without an error code, because the program did not ask
  // for these bytes.
  requestEnded = true;
  try {
    connection->skipEndOfRequest();
  } catch (ConnectionException* e) {
    delete e;
  } catch (HTTPException* e) {
    delete e;
  }
}

bool HTTPServerRequestResponse::endRequest() {
  // requestEnded means that nothing more is to be read: the body was consumed or discarded, or
  // answerFailure chose to leave it unread.
  if (!requestEnded) {
    if (multipartParser && !readParts(false)) return false;
    discardRequest();
  }
  // An open request becomes read. When the response was begun before the request ended, this is
  // the step that lets endResponse run.
  switch (state) {
    case REQUEST_OPEN:
      state = REQUEST_READ;
      break;
    case RESPONSE_BEFORE_END:
      state = RESPONSE_BEGUN;
      break;
    case CLOSED:
      return setLastError(NoConnection), false;
    default:
      return setLastError(InvalidArgument), false;
  }
  requestDataMoved = false;
  return true;
}

// Decodes in rounds through a 255-byte segment, with the cursor keeping the place, so a longer
// form takes several rounds. Status 0 is malformed input and empties the buffer; status 1 ends the
// loop. The result's length counts its terminating zero.
bool HTTPServerRequestResponse::XFormsUrlDecode(const char* text, VxmBuffer<char>& buffer) {
  if (!text) return false;
  buffer.length = 0;
  const char* cursor = text;
  for (;;) {
    char segment[255];
    int status = 0;
    int n = VXM_XFormsURLDecode(segment, sizeof segment, &cursor, &status, 1);
    if (status == 0) {
      buffer.length = 0;
      return false;
    }
    buffer.append(segment, static_cast<uint32_t>(n));
    if (status == 1) break;
  }
  buffer.append("", 1);
  return true;
}

// Reads a whole form in one call, from the query of a GET or the body of a POST. It replaces
// beginRequest and endRequest: it starts at NEW and on success goes straight to REQUEST_READ.
bool HTTPServerRequestResponse::readXFormRequest(VxmBuffer<char>& buffer, bool convert) {
  if (state == CLOSED) return setLastError(NoConnection), false;
  if (state != NEW) return setLastError(InvalidArgument), false;
  if (method != HTTPHelper::GET && method != HTTPHelper::POST)
    return setLastError(HTTPError, "Only POST or GET support form encoded requests"), false;
  if (multipartParser) return setLastError(HTTPError, "Multipart not supported in form encoded requests"), false;
  VxmBuffer<char> form(256);
  bool found;
  if (method == HTTPHelper::GET) {
    if (requestHeader.getHeader(HTTPHelper::CONTENTTYPE, found), found)
      return setLastError(HTTPError, "Content-Type not allowed in GET"), false;
    // A GET without a query is a valid empty form: the buffer gets a lone zero, length 1, and the
    // call succeeds.
    if (!url.queryText.length || !*url.queryText.data) {
      buffer.length = 0;
      buffer.append("", 1);
      state = REQUEST_READ;
      return true;
    }
    form.append(url.queryText.data, static_cast<uint32_t>(std::strlen(url.queryText.data)));
  } else {
    if (!requestHeader.contains(HTTPHelper::CONTENTTYPE, HTTPHelper::APPLICATION_X_WWW_FORM_URLENCODED, nullptr))
      return setLastError(HTTPError, "Bad MIME in Content-Type"), false;
    try {
      unsigned char segment[512];
      for (unsigned n; (n = connection->readBody(segment, sizeof segment)) > 0;) {
        // The bound is tested before the segment is appended, so the form never grows past it; a
        // body of exactly the maximum length still passes. The sum is made in 64 bits, so it
        // cannot wrap around.
        if (form.length + static_cast<uint64_t>(n) > BodyLimits::maximumBodyLength) {
          payloadTooLarge = true;
          // The state stays NEW, so the next beginResponse finds the failure and answers 413 in
          // place of the program's status.
          fail(413);
          return setLastError(HTTPError, "Form body longer than allowed"), false;
        }
        form.append(reinterpret_cast<char*>(segment), n);
      }
    } catch (ConnectionException* e) {
      std::unique_ptr<ConnectionException> hold(e);
      fail(readFailureStatus(e));
      return setLastError(ConnectionError, e->getMessage()), false;
    } catch (HTTPException* e) {
      std::unique_ptr<HTTPException> hold(e);
      fail(400);
      return setLastError(HTTPError, e->getMessage()), false;
    }
    // readBody returned 0, so the body is used up and nothing is left for discardRequest.
    requestEnded = true;
    if (form.length == 0) return setLastError(PeerShutdown), false;
  }
  // The decoder takes no length and reads up to the terminating zero, which the collected bytes
  // lack until now.
  form.append("", 1);
  if (!XFormsUrlDecode(form.data, buffer))
    return setLastError(HTTPError, "Decoding of query in X-WWW-Form-UrlEncoded failed"), false;
  if (convert) {
    // The length passed leaves out the terminating zero that XFormsUrlDecode counted. The
    // converted text is a separate allocation, copied into the buffer and then freed.
    char* converted = ConverterDefaultTranslateAllFromUTF8ToLCP(buffer.data, buffer.length - 1);
    if (!converted) return setLastError(ConversionError, buffer.data), false;
    setText(buffer, converted);
    std::free(converted);
  }
  state = REQUEST_READ;
  return true;
}

// Accepts "1.0" and "1.1" and stores the HTTPHelper constant, because sendResponse recognises the
// protocol by pointer. It takes effect when beginResponse hands it to the connection, so a later
// call changes nothing on the wire.
bool HTTPServerRequestResponse::setResponseVersion(const char* text) {
  if (text && std::strcmp(text, "1.0") == 0)
    responseProtocol = HTTPHelper::HTTP10;
  else if (text && std::strcmp(text, "1.1") == 0)
    responseProtocol = HTTPHelper::HTTP11;
  else
    return setLastError(InvalidArgument), false;
  return true;
}

bool HTTPServerRequestResponse::setResponseHeader(const char* name, const char* value) {
  if (!name) return setLastError(InvalidArgument), false;
  // Content-Type is kept aside instead of going into the header: beginResponse must first match it
  // against the pattern and add the charset.
  if (strcasecmp(name, HTTPHelper::CONTENTTYPE) == 0) {
    if (!HTTPHeader::IsValidField(name, value, nullptr)) return setLastError(InvalidArgument), false;
    setText(responseContentType, value);
    return true;
  }
  // The framing fields describe the bytes really sent, so a value from the program could
  // contradict the body and mislead the client about its end.
  if (strcasecmp(name, HTTPHelper::CONTENTLENGTH) == 0)
    return setLastError(HTTPError, "Content-Length cannot be set"), false;
  if (strcasecmp(name, HTTPHelper::TRANSFERENCODING) == 0)
    return setLastError(HTTPError, "Transfer-Encoding cannot be set"), false;
  if (strcasecmp(name, HTTPHelper::SET_COOKIE) == 0) return setLastError(HTTPError, "Set-Cookie cannot be set"), false;
  // A name or value that would break the response's framing is refused.
  if (!HTTPHeader::IsValidField(name, value, nullptr)) return setLastError(InvalidArgument), false;
  responseHeader.setHeader(name, value, nullptr);
  return true;
}

void HTTPServerRequestResponse::setResponseCharset(const char* text) { setText(responseCharset, text); }

// After the program's own choice and the default of the media type comes the request's charset, so
// a client is answered in the charset it wrote in. The fallback is last.
const char* HTTPServerRequestResponse::getResponseCharset(const char* fallback) {
  if (isSet(responseCharset)) return responseCharset.data;
  bool found;
  if (const char* d =
          HTTPHelper::GetBodyDefaultCharsetBasedOnContentType(responseHeader.getHeader(HTTPHelper::CONTENTTYPE, found)))
    return d;
  if (isSet(requestCharset)) return requestCharset.data;
  return fallback;
}

void HTTPServerRequestResponse::setResponseCookie(const char* name, const char* value, const char* path,
                                                  const char* domain, long expires, bool httpOnly, bool secure) {
  // This method takes httpOnly before secure, while the cookie is given secure first; keep the two
  // in this order. The cookie is made with Lax; one with another setting goes through
  // addResponseCookie.
  responseHeader.addSetCookie(
      new HTTPServerCookie(name, value, path, domain, expires, secure, httpOnly, HTTPServerCookie::Lax));
}

void HTTPServerRequestResponse::addResponseCookie(HTTPServerCookie* cookie) { responseHeader.addSetCookie(cookie); }

void HTTPServerRequestResponse::setResponseAttachmentContentDisposition(const char* filename) {
  // A disposition already present is kept, so the program's own field wins over this default and a
  // second call changes nothing.
  if (!responseHeader.getContentDisposition()) responseHeader.setContentDisposition("attachment", nullptr, filename);
}

bool HTTPServerRequestResponse::setResponseMultipartType(const char* type, const char* start, const char* boundary) {
  // Starts over: the old builder goes before the parts it was given, and the pointer is cleared so
  // that a failed Create leaves a plain response. Parts added earlier are lost, so the type has to
  // be set before them.
  delete multipartBuilder;
  multipartBuilder = nullptr;
  responseParts.clear();
  multipartBuilder = HTTPMultipartBuilder::Create(type, start, boundary, connection, &responseParts);
  return multipartBuilder != nullptr;
}

bool HTTPServerRequestResponse::beginResponse(int status, const char* reason, const char* pattern,
                                              const char* contentType) {
  // The request could not be read: the client hears the failure's status,
  // never an answer given as if its body had been read.
  if (failureStatus && !answeringFailure && (state == NEW || state == REQUEST_OPEN || state == REQUEST_READ)) {
    // Copied first, because answerFailure can itself fail and record another status, and the text
    // below must name the one meant for the client.
    int failed = failureStatus;
    answerFailure();
    std::string text = "The request could not be read; its client was answered " + std::to_string(failed);
    return setLastError(HTTPError, text.c_str()), false;
  }
  // The next state is only chosen here and stored after the status line was accepted, so a refused
  // call can be repeated. Answering while the request is still open leads to RESPONSE_BEFORE_END,
  // from which endRequest must be called before endResponse.
  int next;
  switch (state) {
    case NEW:
      if (!requestEnded) discardRequest();
      next = RESPONSE_BEGUN;
      break;
    case REQUEST_READ:
      next = RESPONSE_BEGUN;
      break;
    case REQUEST_OPEN:
      next = RESPONSE_BEFORE_END;
      break;
    case CLOSED:
      return setLastError(NoConnection), false;
    default:
      return setLastError(InvalidArgument), false;
  }
  if (contentType) {
    const char* chosen = contentType;
    // A type set through setResponseHeader replaces the caller's default, but it must fit the
    // pattern the caller works with. With a null contentType this block is skipped, as for the
    // bodiless answer of answerFailure.
    if (isSet(responseContentType)) {
      if (!responseHeader.matchMimeType(responseContentType.data, pattern))
        return setLastError(HTTPError, "Bad MIME in Content-Type"), false;
      chosen = responseContentType.data;
    }
    std::string type(chosen);
    responseHeader.setContentType(type.c_str(), getResponseCharset(nullptr));
  }
  // The status line needs exactly three digits: 100 and 999 pass, 99 and 1000 are refused.
  if (status < 100 || status > 999) return setLastError(InvalidArgument), false;
  if (!reason) reason = ReasonPhrase(status);
  if (!reason) reason = "No Message";
  try {
    // The reset must come before the header is assigned: it reads the request's Accept-Encoding
    // from the connection's header, which the response's fields then overwrite. Protocol and
    // header have to be in place before sendResponse, which uses both.
    connection->reset();
    connection->protocol = responseProtocol;
    bool found;
    if (multipartBuilder) {
      // In a multipart response the program's type and disposition describe the root part. They
      // are copied out, handed to the builder, and the outer Content-Type becomes the multipart
      // one.
      std::string rootType;
      if (const char* t = responseHeader.getHeader(HTTPHelper::CONTENTTYPE, found)) rootType = t;
      std::string disposition;
      const char* d = responseHeader.getContentDisposition();
      if (d) disposition = d;
      // A type that already names a charset gets no second one: "text/html; charset=utf-8" passes
      // null, while "text/html" passes the response charset.
      const char* cs = rootType.find("charset=") == std::string::npos ? getResponseCharset(nullptr) : nullptr;
      std::string multipart =
          multipartBuilder->initRootPart(rootType.empty() ? nullptr : rootType.c_str(), cs, d ? disposition.c_str() : nullptr);
      responseHeader.setHeader(HTTPHelper::CONTENTTYPE, multipart.c_str(), nullptr);
      responseHeader.removeHeader(HTTPHelper::CONTENTDISPOSITION);
    }
    connection->header.assignHeader(responseHeader);
    // Either reason is enough to close. sendResponse writes the Connection field where the
    // protocol's default differs: close for HTTP/1.1, keep-alive for a kept HTTP/1.0 connection.
    connection->sendResponse(status, reason, closeAfterResponse || !responseKeepAlive);
  } catch (ConnectionException* e) {
    std::unique_ptr<ConnectionException> hold(e);
    fail(500);
    return setLastError(ConnectionError, e->getMessage()), false;
  } catch (HTTPException* e) {
    std::unique_ptr<HTTPException> hold(e);
    fail(500);
    return setLastError(HTTPError, e->getMessage()), false;
  }
  state = next;
  responseDataMoved = false;
  return true;
}

int HTTPServerRequestResponse::writeToStream(const unsigned char* data, unsigned length) {
  // HTTP lets a PATCH response carry content; HEAD and TRACE answers have none.
  if (method == HTTPHelper::HEAD || method == HTTPHelper::TRACE)
    return fail(500), setLastError(InvalidArgument, "HEAD and TRACE have no bodies"), -1;
  try {
    // The head of the root part goes out with the first write, once, so the caller's bytes land
    // inside that part.
    if (multipartBuilder && !multipartBuilder->rootStarted) multipartBuilder->writeRootStart();
    connection->writeBody(data, length);
    responseDataMoved = true;
    return static_cast<int>(length);
  } catch (ConnectionShutDownException* e) {
    std::unique_ptr<ConnectionShutDownException> hold(e);
    // A client gone before the first successful write gives 0 and leaves the response open. After
    // data has moved the response is ended and the call returns -1, with PeerShutdown unless
    // endResponse stored its own error.
    if (!responseDataMoved) return 0;
    if (endResponse()) setLastError(PeerShutdown);
    return -1;
  } catch (ConnectionException* e) {
    std::unique_ptr<ConnectionException> hold(e);
    fail(500);
    setLastError(ConnectionError, e->getMessage());
  } catch (HTTPException* e) {
    std::unique_ptr<HTTPException> hold(e);
    fail(500);
    setLastError(HTTPError, e->getMessage());
  }
  return -1;
}

// Sends the recorded failure as a complete answer without a body. After a form that is too long,
// for example, beginResponse(200) arrives here, the client gets 413, the state becomes CLOSED and
// the program's call returns false.
bool HTTPServerRequestResponse::answerFailure() {
  if (state == CLOSED || !failureStatus) return false;
  if (state == NEW || state == REQUEST_OPEN || state == REQUEST_READ) {
    // The connection ends with this answer: the rest of a failed body is
    // not read (behind the application server it must be, to stay in step).
    if (closeAfterResponse) requestEnded = true;
    if (state == REQUEST_OPEN && !endRequest()) return false;
    // Fields, type and multipart form prepared for the intended answer must not go out with the
    // failure.
    responseHeader.clear(false);
    setText(responseContentType, nullptr);
    delete multipartBuilder;
    multipartBuilder = nullptr;
    // Lets the nested beginResponse past its own failure check; without the flag the two methods
    // would call each other without end.
    answeringFailure = true;
    bool begun = beginResponse(failureStatus, nullptr, nullptr, nullptr);
    answeringFailure = false;
    if (!begun) return false;
  } else if (state == RESPONSE_BEFORE_END) {
    // The status line was already written and is not replaced here. The answer is just ended,
    // without reading the rest of the request.
    state = RESPONSE_BEGUN;
  }
  return endResponse();
}

// Completes the answer from RESPONSE_BEGUN; a request still open is refused until endRequest has
// run. On a failure the state stays as it is, on success it is CLOSED and later calls report
// NoConnection.
bool HTTPServerRequestResponse::endResponse() {
  if (state == CLOSED) return setLastError(NoConnection), false;
  if (state != RESPONSE_BEGUN) return setLastError(InvalidArgument), false;
  try {
    if (multipartBuilder && method != HTTPHelper::HEAD && method != HTTPHelper::TRACE) {
      // A response whose root body was never written still opens the root part.
      if (!multipartBuilder->rootStarted) multipartBuilder->writeRootStart();
      multipartBuilder->writeAllParts();
    }
    // The flush comes after the last part, so that what the connection still holds back is sent
    // before the response counts as closed.
    connection->flush();
  } catch (ConnectionException* e) {
    std::unique_ptr<ConnectionException> hold(e);
    fail(500);
    return setLastError(ConnectionError, e->getMessage()), false;
  } catch (HTTPException* e) {
    std::unique_ptr<HTTPException> hold(e);
    fail(500);
    return setLastError(HTTPError, e->getMessage()), false;
  }
  responseDataMoved = false;
  state = CLOSED;
  return true;
}

}  // namespace transport
