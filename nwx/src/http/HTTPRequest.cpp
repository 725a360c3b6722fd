// HTTP request: settings, the three ways of sending, and the automatic
// repetition after a redirect or a challenge.
//
// Design. Every operation records its failure in the NetErrors record and
// answers false, null or -1; no exception leaves this file. The header
// block here is the caller's; each send copies it into the client
// connection's block, which the connection empties between exchanges. A
// content type taken from a default or from the form encoding is used for
// one send only.
#include "http/HTTPRequest.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Converter.h"
#include "TransportExceptions.h"
#include "URLCoder.h"
#include "http/HTTPClientConnection.h"
#include "http/HTTPHelper.h"
#include "http/HTTPMultipart.h"
#include "http/HTTPNetConnection.h"
#include "net/NetErrorsGuard.h"
#include "http/HTTPResponse.h"
#include "net/Cookie.h"

namespace transport {

namespace {

// Length ends up counting the text without its terminator, yet a zero byte always follows it:
// "utf-8" gives length 5 and a sixth byte of 0. Null text leaves length 0, which the rest of the
// class reads as "not set".
void setText(VxmBuffer<char>& b, const char* s) {
  b.length = 0;
  if (s) b.append(s, static_cast<uint32_t>(std::strlen(s)));
  b.append("", 1);
  b.length--;
}

// setMethod hands on these very pointers, never the caller's string, so the send methods can tell
// methods apart by comparing addresses.
const char* const kMethods[] = {HTTPHelper::POST, HTTPHelper::GET,     HTTPHelper::PUT,   HTTPHelper::_DELETE,
                                HTTPHelper::HEAD, HTTPHelper::OPTIONS, HTTPHelper::TRACE, HTTPHelper::PATCH};

// Compares pointers, not text: an equal string stored elsewhere would not match. DELETE counts as
// a method that may carry a body.
bool isBodyMethod(const char* m) {
  return m == HTTPHelper::POST || m == HTTPHelper::PUT || m == HTTPHelper::PATCH || m == HTTPHelper::_DELETE;
}

// A null scheme passes, so the caller may leave the choice open; a given one must match a name in
// the list, in either case of letters.
bool schemeIn(const char* scheme, std::initializer_list<const char*> names) {
  if (!scheme) return true;
  for (const char* n : names)
    if (strcasecmp(scheme, n) == 0) return true;
  return false;
}

void sendMethodLine(HTTPClientConnection* client, const char* method) {
  client->sendMethod(method, nullptr, 0);
}

}  // namespace

// A config wins when both arguments are given; the URL is used only without one.
Request* NewHTTPRequest(Config* config, URL* url) {
  return config ? new HTTPRequest(config) : new HTTPRequest(url);
}

// The cast is unchecked, so the request must really be an HTTPRequest.
void SetRequestAutoCookies(Request* request, bool on) { static_cast<HTTPRequest*>(request)->setAutoCookies(on); }

HTTPRequest::HTTPRequest(URL* url)
    : Request(new HTTPNetConnection(url)), charset(16), header(CLIENT_MODE), contentType(64) {
  // Even an unset buffer gets its zero byte here, so its data can be read as a string from the
  // start.
  setText(charset, nullptr);
  setText(contentType, nullptr);
}

HTTPRequest::HTTPRequest(Config* config)
    : Request(new HTTPNetConnection(config)), charset(16), header(CLIENT_MODE), contentType(64) {
  setText(charset, nullptr);
  setText(contentType, nullptr);
}

// The builder was given the address of the parts container and the client connection. Deleting it
// in the destructor body lets it go while both still exist, since members and base are destroyed
// afterwards.
HTTPRequest::~HTTPRequest() { delete builder; }

// Both constructors give the base class an HTTPNetConnection, which is what makes this downcast
// valid.
HTTPNetConnection* HTTPRequest::getHTTPNetConnection() const { return static_cast<HTTPNetConnection*>(connection); }

HTTPClientConnection* HTTPRequest::getClient() const { return getHTTPNetConnection()->getClient(); }

template <class Fn>
bool HTTPRequest::guarded(Fn fn) {
  return guardedStep(*this, fn);
}

// ---------------------------------------------------------------- settings

const char* HTTPRequest::setMethod(const char* name) {
  if (name)
    for (const char* m : kMethods)
      if (strcasecmp(name, m) == 0) {
        getHTTPNetConnection()->setMethod(m);
        return m;
      }
  // Null and unknown names both end here, and the method in effect stays as it was.
  setLastError(InvalidArgument);
  return nullptr;
}

const char* HTTPRequest::getMethod() const { return getHTTPNetConnection()->getMethod(); }

void HTTPRequest::setCharset(const char* text) { setText(charset, text); }

const char* HTTPRequest::getCharset(const char* defaultCharset) const {
  // An explicit charset comes first, then the default that belongs to the content type, and the
  // caller's default only when neither gives one.
  if (charset.length) return charset.data;
  const char* byType = HTTPHelper::GetBodyDefaultCharsetBasedOnContentType(contentType.length ? contentType.data : nullptr);
  return byType ? byType : defaultCharset;
}

bool HTTPRequest::setHeader(const char* name, const char* value) {
  if (!name) return setLastError(InvalidArgument), false;
  if (strcasecmp(name, "Content-Type") == 0) {
    // Validated before it is stored, so a refused value leaves the earlier content type in place.
    if (!HTTPHeader::IsValidField(name, value, nullptr)) return setLastError(InvalidArgument), false;
    setText(contentType, value);
    // Setting a type cancels an earlier removal, so beginStream checks it against its pattern
    // again.
    contentTypeRemoved = false;
    return true;
  }
  // The two headers that frame the body are refused whatever the value: one that disagreed with
  // the bytes really sent would make the peer misjudge where the message ends.
  if (strcasecmp(name, "Content-Length") == 0) return setLastError(HTTPError, "Content-Length cannot be set"), false;
  if (strcasecmp(name, "Transfer-Encoding") == 0)
    return setLastError(HTTPError, "Transfer-Encoding cannot be set"), false;
  if (strcasecmp(name, "Cookie") == 0) {
    if (!value || !HTTPHeader::IsValidField(name, value, nullptr)) return setLastError(InvalidArgument), false;
    // Cuts the list at each semicolon and adds one cookie per piece: "a=1; b=2" gives "a=1" and
    // then " b=2", whose leading space is left to the parser. A piece that yields no cookie is
    // skipped and the method still answers true.
    std::string list = value;
    size_t from = 0;
    for (;;) {
      size_t semi = list.find(';', from);
      std::string pair = list.substr(from, semi == std::string::npos ? std::string::npos : semi - from);
      if (HTTPClientCookie* c = HTTPClientCookie::ParseCookieValue(pair.c_str(), false)) header.addCookie(c);
      // Tested after the piece is parsed, because the last pair has no semicolon behind it.
      if (semi == std::string::npos) break;
      from = semi + 1;
    }
    return true;
  }
  if (!HTTPHeader::IsValidField(name, value, nullptr)) return setLastError(InvalidArgument), false;
  header.setHeader(name, value, nullptr);
  return true;
}

bool HTTPRequest::removeHeader(const char* name) {
  if (!name) return setLastError(InvalidArgument), false;
  if (strcasecmp(name, "Content-Type") == 0) {
    setText(contentType, nullptr);
    // Remembers that the caller wants no content type; an empty buffer alone would let beginStream
    // put in its default.
    contentTypeRemoved = true;
    return true;
  }
  if (strcasecmp(name, "Content-Length") == 0)
    return setLastError(HTTPError, "Content-Length cannot be removed"), false;
  if (strcasecmp(name, "Transfer-Encoding") == 0)
    return setLastError(HTTPError, "Transfer-Encoding cannot be removed"), false;
  if (strcasecmp(name, "Cookie") == 0) {
    header.removeCookies();
    return true;
  }
  header.removeHeader(name);
  return true;
}

void HTTPRequest::clearHeaders() {
  setText(contentType, nullptr);
  // Unlike removing Content-Type by name, clearing everything allows beginStream's default type
  // again.
  contentTypeRemoved = false;
  header.clear(false);
}

void HTTPRequest::setAttachmentContentDisposition(const char* filename) {
  bool found;
  header.getHeader("Content-Disposition", found);
  // A disposition the caller has already set is kept, and the filename is then ignored.
  if (!found) header.setContentDisposition("attachment", nullptr, filename);
}

bool HTTPRequest::setAuthentication(const char* login, const char* password, const char* scheme, const char* realm) {
  if (!schemeIn(scheme, {"Anonymous", "Basic", "Digest", "NTLM"})) return setLastError(InvalidArgument), false;
  getHTTPNetConnection()->setAuthentication(login, password, scheme, realm);
  return true;
}

void HTTPRequest::clearAuthentication() { getHTTPNetConnection()->clearAuthentication(); }

bool HTTPRequest::setProxyAuthentication(const char* login, const char* password, const char* scheme,
                                         const char* realm) {
  // Shorter than the list for the server: NTLM is refused for a proxy.
  if (!schemeIn(scheme, {"Anonymous", "Basic", "Digest"})) return setLastError(InvalidArgument), false;
  getHTTPNetConnection()->setProxyAuthentication(login, password, scheme, realm);
  return true;
}

bool HTTPRequest::setProxy(const char* host, int port) {
  if (!getHTTPNetConnection()->setProxy(host, port)) return setLastError(ProxyRefused), false;
  return true;
}

bool HTTPRequest::setVersion(const char* text) {
  // Only the exact texts "1.0" and "1.1" are taken; "HTTP/1.1" or null is an error and leaves the
  // protocol unchanged.
  if (text && std::strcmp(text, "1.0") == 0)
    getClient()->setProtocol(HTTPClientConnection::HTTP_1_0);
  else if (text && std::strcmp(text, "1.1") == 0)
    getClient()->setProtocol(HTTPClientConnection::HTTP_1_1);
  else
    return setLastError(InvalidArgument), false;
  return true;
}

void HTTPRequest::setKeepConnection(bool on) { getClient()->setKeepAlive(on); }

void HTTPRequest::setAutoCookies(bool on) { getClient()->setAutoCookies(on); }

void HTTPRequest::setBodyChunk(bool on) { getClient()->chunkingAllowed = on; }

bool HTTPRequest::setMultipartType(const char* type, const char* start, const char* boundary) {
  // The old builder goes before the container it works on is emptied. Parts added earlier are
  // dropped, so the type must be set before addPart is called. When Create fails, builder stays
  // null and the request is no longer multipart.
  delete builder;
  builder = nullptr;
  parts.clear();
  builder = HTTPMultipartBuilder::Create(type, start, boundary, getClient(), &parts);
  return builder != nullptr;
}

// Parts go out only in endStream, through the builder; without setMultipartType they are held but
// not sent.
bool HTTPRequest::addPart(HTTPPart* part) { return parts.addPart(part); }

// ---------------------------------------------------------------- sending

bool HTTPRequest::stateChecksForSend() {
  // The order picks the error: after endStream both sent and streamBegun are set, and AlreadySent
  // is reported. getResponse clears the flags, which makes the request ready for another send.
  if (sent) return setLastError(AlreadySent), false;
  if (streamBegun) return setLastError(StreamOpen), false;
  if (streamEnded) return setLastError(RequestStreamEnded), false;
  return true;
}

bool HTTPRequest::doRequest() {
  if (!stateChecksForSend()) return false;
  // Serves both as the first send and, stored in replay, as the repetition. It sets sent last, so
  // an exception on the way leaves the request unsent.
  auto send = [this] {
    doConnect();
    HTTPNetConnection* net = getHTTPNetConnection();
    net->setHeader(header, contentType.length ? contentType.data : nullptr, charset.length ? charset.data : nullptr);
    sendMethodLine(getClient(), net->getMethod());
    getClient()->flush();
    sent = 1;
  };
  // Without a body, every method but POST and PATCH may be repeated.
  const char* method = getMethod();
  // Either branch overwrites replay, so a closure from an earlier exchange cannot be run for this
  // one.
  if (method == HTTPHelper::POST || method == HTTPHelper::PATCH)
    replay = nullptr;
  else
    replay = send;
  // If this fails, replay stays set but sent is still 0, so getResponse answers NotSent before it
  // could use it.
  return guarded([&] {
    send();
    return true;
  });
}

// Encodes through a 255-byte window: each round the encoder advances the cursor and the piece is
// appended to out, so text of any length fits. The loop takes status 0 as failure, 1 as finished
// and anything else as more to come. Existing content of out is kept on success.
bool HTTPRequest::XFormsUrlEncode(const char* text, VxmBuffer<char>& out) {
  const char* cursor = text ? text : "";
  char window[255];
  for (;;) {
    int status = 0;
    int n = VXM_XFormsURLEncode(window, sizeof window, &cursor, &status, 1);
    // Drops what earlier rounds appended, so no half-encoded form is left for the caller.
    if (status == 0) {
      out.length = 0;
      return false;
    }
    if (n > 0) out.append(window, static_cast<uint32_t>(n));
    if (status == 1) break;
  }
  out.append("", 1);
  out.length--;
  return true;
}

bool HTTPRequest::doXFormsRequest(const char* query, bool convert) {
  if (!stateChecksForSend()) return false;
  const char* method = getMethod();
  // A form goes out only as GET or POST, and not while a multipart builder is set.
  if ((method != HTTPHelper::POST && method != HTTPHelper::GET) || builder)
    return setLastError(InvalidArgument), false;
  bool typeForThisSend = false;
  if (contentType.length) {
    if (method == HTTPHelper::GET) return setLastError(HTTPError, "Content-Type not allowed in GET"), false;
    if (!header.matchMimeType(contentType.data, HTTPHelper::APPLICATION_X_WWW_FORM_URLENCODED))
      return setLastError(HTTPError, "Bad MIME in Content-Type"), false;
  } else if (method == HTTPHelper::POST) {
    // Stored in the member because the send below reads it there; each later exit must empty it
    // again, or the default would pass for the caller's own type in the next send.
    setText(contentType, HTTPHelper::APPLICATION_X_WWW_FORM_URLENCODED);
    typeForThisSend = true;
  }
  // Frees the converted text with free, and must outlive the encoding, since text points into it.
  std::unique_ptr<char, decltype(&std::free)> converted(nullptr, &std::free);
  const char* text = query ? query : "";
  if (convert) {
    converted.reset(ConverterDefaultTranslateAllFromLCPToUTF8(text, std::strlen(text)));
    if (!converted) {
      if (typeForThisSend) setText(contentType, nullptr);
      return setLastError(ConversionError, text), false;
    }
    text = converted.get();
  }
  VxmBuffer<char> encoded(128);
  if (!XFormsUrlEncode(text, encoded)) {
    if (typeForThisSend) setText(contentType, nullptr);
    return setLastError(HTTPError, "Encoding of query in X-WWW-Form-UrlEncoded failed"), false;
  }
  replay = nullptr;
  if (method == HTTPHelper::GET) {
    // The query goes again as it went, whatever the program sets meanwhile.
    std::string query(encoded.data ? encoded.data : "", encoded.length);
    std::string type(contentType.length ? contentType.data : "");
    // Captures copies, because encoded and converted are locals that are gone when getResponse
    // runs this. A POST form leaves replay null.
    replay = [this, query, type] {
      doConnect();
      getHTTPNetConnection()->setHeader(header, type.empty() ? nullptr : type.c_str(), nullptr);
      getClient()->getUrlEncoded(query.empty() ? nullptr : query.c_str(), static_cast<unsigned>(query.size()));
      getClient()->flush();
      sent = 1;
    };
  }
  bool ok = guarded([&] {
    doConnect();
    getHTTPNetConnection()->setHeader(header, contentType.length ? contentType.data : nullptr, nullptr);
    if (method == HTTPHelper::GET) {
      getClient()->getUrlEncoded(encoded.length ? encoded.data : nullptr, encoded.length);
    } else {
      getClient()->post();
      // The length leaves out the terminator, so the zero byte is not sent as part of the body.
      getClient()->writeBody(reinterpret_cast<const unsigned char*>(encoded.data), encoded.length);
    }
    getClient()->flush();
    sent = 1;
    return true;
  });
  // Must follow the guarded send, which reads contentType; it runs after success and failure
  // alike.
  if (typeForThisSend) setText(contentType, nullptr);
  return ok;
}

bool HTTPRequest::beginStream(const char* pattern, const char* defaultContentType) {
  // streamBegun stays set after endStream until getResponse clears it, so a second stream before
  // then is refused here.
  if (streamBegun) return setLastError(StreamAlreadyBegun), false;
  if (sent) return setLastError(AlreadySent), false;
  const char* method = getMethod();
  if (!isBodyMethod(method)) return setLastError(InvalidArgument), false;
  bool typeForThisSend = false;
  // After an explicit removal neither the pattern check nor the default applies, and the body goes
  // out without a type from here.
  if (!contentTypeRemoved) {
    if (contentType.length) {
      if (pattern && !header.matchMimeType(contentType.data, pattern))
        return setLastError(HTTPError, "Bad MIME in Content-Type"), false;
    } else if (defaultContentType) {
      setText(contentType, defaultContentType);
      typeForThisSend = true;
    }
  }
  // A streamed body is not kept: such a request never goes out twice.
  replay = nullptr;
  bool ok = guarded([&] {
    doConnect();
    HTTPNetConnection* net = getHTTPNetConnection();
    const char* type = contentType.length ? contentType.data : nullptr;
    const char* cs = charset.length ? charset.data : nullptr;
    // In a multipart request the caller's type, charset and disposition describe the root part,
    // while the message itself carries the multipart type. Content-Disposition is therefore taken
    // out of the connection's copy; the caller's header block keeps it.
    if (builder) {
      bool found;
      const char* disposition = header.getHeader("Content-Disposition", found);
      const char* multipartType = builder->initRootPart(type, cs, disposition);
      net->setHeader(header, multipartType, nullptr);
      net->removeHeader("Content-Disposition");
    } else {
      net->setHeader(header, type, cs);
    }
    getClient()->header.streamedBody = true;
    sendMethodLine(getClient(), method);
    // Set only once the method line was sent without an exception, so after a failure beginStream
    // may be called again.
    streamBegun = true;
    dataMoved = false;
    return true;
  });
  if (typeForThisSend) setText(contentType, nullptr);
  return ok;
}

int HTTPRequest::writeToStream(const unsigned char* data, unsigned length) {
  return guardedTransfer(*this, [&] {
    // The root part's opening is delayed until the first write, since it must come ahead of the
    // body bytes.
    if (builder && !builder->rootStarted) builder->writeRootStart();
    getClient()->writeBody(data, length);
    return static_cast<int>(length);
  });
}

bool HTTPRequest::endStream() {
  if (!streamBegun) return setLastError(StreamNotBegun), false;
  if (sent) return setLastError(AlreadySent), false;
  if (!isBodyMethod(getMethod())) return setLastError(InvalidArgument), false;
  return guarded([&] {
    // The added parts follow the streamed root data, so nothing more can be written to the root
    // after this.
    if (builder) builder->writeAllParts();
    getClient()->flush();
    // Reached only when parts and flush succeeded; otherwise the stream still counts as open and
    // getResponse answers StreamOpen.
    streamEnded = true;
    sent = 1;
    return true;
  });
}

bool HTTPRequest::writeAll(const unsigned char* data, unsigned length, const char* pattern,
                           const char* defaultContentType) {
  if (!beginStream(pattern, defaultContentType)) return false;
  unsigned done = 0;
  while (done < length) {
    // Offers whatever is left: had 4 of 10 bytes gone, the next call would get data + 4 and 6. A
    // count of 0 or less ends the loop, and the result is then that of endStream.
    int n = writeToStream(data + done, length - done);
    if (n <= 0) break;
    done += static_cast<unsigned>(n);
  }
  return endStream();
}

Response* HTTPRequest::getResponse(bool async) {
  // Tested before sent, which is also 0 while a stream is open, so the caller learns the more
  // exact reason.
  if (streamBegun && !streamEnded) return setLastError(StreamOpen), nullptr;
  if (!sent) return setLastError(NotSent), nullptr;
  // Null with NoError means "not yet": the flags are untouched, so the caller can simply ask
  // again.
  if (async && !connection->hasResponse()) return setLastError(NoError), nullptr;
  // Cleared before the response is created, so the request can be sent anew even if that fails,
  // and doRequest below passes its state checks.
  streamBegun = streamEnded = dataMoved = false;
  sent = 0;
  HTTPResponse* response = HTTPResponse::Create(this);
  if (!response) {
    // The kept connection was closed by the server before any byte of the
    // answer: a request that may go out twice is sent once more on a new
    // connection; any other keeps the error.
    if (!replay || !getClient()->lostKeptConnection()) return nullptr;
    // Moved out and then set to null, since a moved-from function has no specified content. With
    // replay empty, a second loss ends in null instead of another repetition.
    std::function<void()> again = std::move(replay);
    replay = nullptr;
    // Drops the dead connection so that the doConnect inside the replayed send starts on a new
    // one.
    getHTTPNetConnection()->close();
    if (!guarded([&] {
          again();
          return true;
        }))
      return nullptr;
    // The replayed send has set sent again, so the call starts over; with async it may answer "not
    // yet" as usual.
    return getResponse(async);
  }
  const char* method = getMethod();
  HTTPClientConnection* client = getClient();
  // Only GET and HEAD are repeated automatically; for other methods the caller receives the
  // redirect or challenge itself.
  if (autoReply && (method == HTTPHelper::GET || method == HTTPHelper::HEAD) &&
      (client->mustRetryAuthentication() || client->mustRetryProxyAuthentication() || client->mustRedirect())) {
    // The first answer has to be finished before the connection carries the next request. The
    // response is deleted whether or not that works, and only then does a failure end the call.
    bool skipped = guarded([&] {
      connection->finish(true);
      return true;
    });
    response->setNoStreamResponse();
    delete response;
    if (!skipped) return nullptr;
    // A failed repetition keeps its own error for the caller.
    if (!doRequest()) return nullptr;
    // Handles the new answer in the same way, so a redirect followed by a challenge works. The
    // chain ends when the client asks for no further repetition or a step fails.
    return getResponse(async);
  }
  return response;
}

}  // namespace transport
