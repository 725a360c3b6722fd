// HTTP message layer: body writing (by length, or chunked once the body
// outgrows the buffer on HTTP/1.1), body reading (length, chunks, until
// close) and the gzip and deflate content codings in both directions.
//
// Design. Outgoing bytes collect in one body buffer; compressed output is
// produced straight into its free part. The header block leaves exactly
// once per message: when chunking starts, or at flush with the length.
// Incoming framing follows RFC 9112: only a final "chunked" coding means
// chunks; chunk sizes are plain hexadecimal with an overflow check; a read
// never takes more than the bytes the framing still allows, so the next
// message on a kept-alive connection stays intact; trailer fields never
// replace fields that frame, route or authenticate the message. Decoded
// bytes of a compressed body are bounded like the received ones, so a small
// body cannot expand without end.
#include "http/HTTPConnection.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "TransportExceptions.h"
#include "TransportLib.h"
#include "http/HTTPHelper.h"
#include "http/HTTPPart.h"

namespace transport {

namespace {

// Trailer fields that never join the header block.
const char* const kTrailerRefused[] = {
    "Content-Length", "Transfer-Encoding", "Content-Encoding", "Content-Type", "Content-Range",
    "Content-Disposition", "Host", "Connection", "Keep-Alive", "Trailer", "TE", "Upgrade",
    "Set-Cookie", "Cookie", "Authorization", "Proxy-Authorization", "WWW-Authenticate",
    "Proxy-Authenticate", "Location", "Expect",
};

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

}  // namespace

HTTPConnection::HTTPConnection(HeaderMode mode, unsigned capacity)
    : header(mode),
      buffered(new BufferedConnection(nullptr, 2048)),
      body(static_cast<unsigned char*>(std::malloc(capacity ? capacity : 1))),
      bodyCapacity(capacity),
      initialBodyCapacity(capacity),
      maximumDecodedLength(TransportLib::GetInstance()->maximumResponseLength),
      compression(CompressionCreate()) {}

HTTPConnection::~HTTPConnection() {
  CompressionRelease(&compression);
  std::free(body);
  delete buffered;
}

void HTTPConnection::setConnection(Connection* c) {
  connection = c;
  buffered->assignConnection(c);
  if (c) c->setDebug(false);
}

void HTTPConnection::writeHeaders() { header.write(buffered); }

void HTTPConnection::writePartHeaders(HTTPHeader& part) { part.write(buffered); }

void HTTPConnection::resetHTTP(bool keepSessionCookies) {
  header.clear(keepSessionCookies);
  bodyCount = 0;
  chunked = flushed = bodyStarted = readUntilClose = headersRead = expectContinue = false;
  inflatePending = inflateEnded = false;
  codingMode = NoCompression;
  bodyMode = SendBody;
  if (bodyCapacity != initialBodyCapacity) {
    std::free(body);
    body = static_cast<unsigned char*>(std::malloc(initialBodyCapacity ? initialBodyCapacity : 1));
    bodyCapacity = initialBodyCapacity;
  }
  // A coding stream left open by an abandoned message starts afresh.
  CompressionRelease(&compression);
  compression = CompressionCreate();
}

// ---------------------------------------------------------------- writing

void HTTPConnection::sendMapped(const unsigned char* bytes, int length, const char* where) {
  try {
    buffered->send(bytes, length);
  } catch (ConnectionIOException* e) {
    if (!keepAliveErrorAllowed) throw;
    delete e;
    keptConnectionLost = true;
    throw new HTTPKeepAliveException(where, "Keep alive error: remote connection is down");
  }
}

void HTTPConnection::writeBody(const unsigned char* data, unsigned length) {
  // Nothing started: no coding field goes out either.
  if (bodyMode == DropBody) return;
  if (!bodyStarted && codingMode != NoCompression) {
    header.setContentEncodingMode(codingMode);
    if (CompressionInitDeflate(compression, codingMode) != 0)
      throw new HTTPException("HTTPConnection::writeCompressedBody()", "Compression error.");
  }
  bodyStarted = true;
  if (codingMode != NoCompression)
    writeCompressedBody(data, length);
  else
    writeUncompressedBody(data, length);
}

void HTTPConnection::writeUncompressedBody(const unsigned char* data, unsigned length) {
  while (length > 0) {
    uint32_t room = bodyCapacity - bodyCount;
    if (room >= length) {
      if (data) std::memcpy(body + bodyCount, data, length);
      bodyCount += length;
      return;
    }
    if (protocol == HTTPHelper::HTTP11 && chunkingAllowed) {
      if (!chunked) {
        // A chunked message carries no length.
        header.removeHeader("Content-Length");
        header.setHeader("Transfer-Encoding", "chunked", nullptr);
        chunked = true;
        writeHeaders();
      }
      if (!data) {
        writeChunk();
        return;
      }
      std::memcpy(body + bodyCount, data, room);
      bodyCount += room;
      writeChunk();
      data += room;
      length -= room;
      continue;
    }
    uint64_t want = static_cast<uint64_t>(bodyCount) + length;
    unsigned char* grown = want > UINT32_MAX ? nullptr : static_cast<unsigned char*>(std::realloc(body, want));
    if (!grown)
      throw new HTTPException("HTTPConnection::writeUncompressedBody()",
                              "Not enoungh memory to realloc temporary body buffer.");
    body = grown;
    bodyCapacity = static_cast<uint32_t>(want);
    if (!data) return;
  }
}

void HTTPConnection::writeChunkSize(unsigned size) {
  char line[16];
  int n = std::snprintf(line, sizeof line, "%x\r\n", size);
  sendMapped(reinterpret_cast<const unsigned char*>(line), n, "HTTPConnection::writeChunk()");
}

void HTTPConnection::writeChunk() {
  // A chunk of size 0 would end the body.
  if (bodyCount == 0) return;
  if (bodyMode != SendBody) {
    bodyCount = 0;
    return;
  }
  writeChunkSize(bodyCount);
  sendMapped(body, static_cast<int>(bodyCount), "HTTPConnection::writeChunk()");
  sendMapped(reinterpret_cast<const unsigned char*>("\r\n"), 2, "HTTPConnection::writeChunk()");
  if (TransportLib::DebugLevel > 1) TransportLib::Debug("Send", body, static_cast<int>(bodyCount));
  bodyCount = 0;
}

int HTTPConnection::writeCompressedBody(const unsigned char* data, unsigned length) {
  if (length == 0) return 0;
  if (TransportLib::DebugLevel > 1) TransportLib::Debug("Send", data, static_cast<int>(length));
  CompressionSetResultingBuffer(compression, body + bodyCount, bodyCapacity - bodyCount);
  unsigned left = length;
  const unsigned char* p = data;
  for (;;) {
    unsigned n = left;
    int more = 0;
    int r = CompressionDeflate(compression, p, &n, &more);
    if (r < 0) throw new HTTPException("HTTPConnection::writeCompressedBody()", "Compression error.");
    bodyCount += static_cast<uint32_t>(r);
    p += left - n;
    left = n;
    if (more) {
      writeUncompressedBody(nullptr, length);
      CompressionSetResultingBuffer(compression, body + bodyCount, bodyCapacity - bodyCount);
      continue;
    }
    if (left == 0) break;
  }
  return static_cast<int>(length);
}

void HTTPConnection::flushCompressed() {
  CompressionSetResultingBuffer(compression, body + bodyCount, bodyCapacity - bodyCount);
  for (;;) {
    int more = 0;
    int r = CompressionFlush(compression, &more);
    if (r < 0) throw new HTTPException("HTTPConnection::flushCompressed()", "Compression error.");
    bodyCount += static_cast<uint32_t>(r);
    if (!more) break;
    writeUncompressedBody(nullptr, r > 128 ? 2u * static_cast<unsigned>(r) : 256u);
    CompressionSetResultingBuffer(compression, body + bodyCount, bodyCapacity - bodyCount);
  }
  flushUncompressed();
}

void HTTPConnection::flushUncompressed() {
  if (flushed) return;
  const char* where = "HTTPConnection::flush()";
  if (chunked) {
    writeChunk();
    if (bodyMode == SendBody) sendMapped(reinterpret_cast<const unsigned char*>("0\r\n\r\n"), 5, where);
  } else {
    // A HEAD answer whose body was counted carries the GET's length; one
    // that counted none (the program's road refuses a HEAD body) carries no
    // length field rather than a length of 0.
    if (bodyMode == DropBody || (bodyMode == CountBody && bodyCount == 0))
      header.removeHeader("Content-Length");
    else
      header.setContentLength(static_cast<int>(bodyCount));
    writeHeaders();
    if (bodyCount > 0 && bodyMode == SendBody) {
      sendMapped(body, static_cast<int>(bodyCount), where);
      if (codingMode == NoCompression && TransportLib::DebugLevel > 1)
        TransportLib::Debug("Send", body, static_cast<int>(bodyCount));
    }
  }
  try {
    buffered->flush();
  } catch (ConnectionIOException* e) {
    if (!keepAliveErrorAllowed) throw;
    delete e;
    keptConnectionLost = true;
    throw new HTTPKeepAliveException(where, "Keep alive error: remote connection is down");
  }
  bodyCount = 0;
}

void HTTPConnection::flush() {
  if (flushed) {
    buffered->flush();
    bodyCount = 0;
    return;
  }
  if (codingMode != NoCompression && bodyStarted)
    flushCompressed();
  else
    flushUncompressed();
  flushed = true;
}

// ---------------------------------------------------------------- reading

void HTTPConnection::readHeaders() {
  const char* where = "HTTPConnection::readHeaders()";
  header.read(buffered);
  headersRead = true;
  chunked = false;
  bodyCount = 0;
  inflatePending = inflateEnded = false;
  bool found;
  const char* te = header.getHeader("Transfer-Encoding", found);
  if (found) {
    // The codings in order; only a final "chunked" frames the body, and we
    // apply no other transfer coding.
    std::string list = te ? te : "";
    std::string last;
    int codings = 0;
    size_t from = 0;
    for (;;) {
      size_t comma = list.find(',', from);
      std::string entry = trimmed(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (!entry.empty()) {
        ++codings;
        last = entry;
      }
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    bool finalChunked = strcasecmp(last.c_str(), "chunked") == 0;
    if (finalChunked && codings == 1) {
      chunked = true;
      // Both framings: the length is ignored and the connection ends with
      // this message, since a peer on the way may have framed it otherwise.
      if (header.getHeader("Content-Length", found), found) keepAlive = false;
    } else if (!finalChunked && codings > 0 && header.getMode() == CLIENT_MODE) {
      readUntilClose = true;
      keepAlive = false;
    } else {
      throw new HTTPException(where, "Transfer-Encoding not supported.", 501);
    }
  } else {
    bodyCount = header.getContentLength() > 0 ? static_cast<uint32_t>(header.getContentLength()) : 0;
  }
  const char* expect = header.getHeader("Expect", found);
  expectContinue = header.getMode() == SERVER_MODE && protocol == HTTPHelper::HTTP11 && (chunked || bodyCount > 0) &&
                   expect && strcasestr(expect, "100-continue");
  handleDecompression();
}

void HTTPConnection::continueIfExpected() {
  if (!expectContinue) return;
  expectContinue = false;
  static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
  buffered->send(reinterpret_cast<const unsigned char*>(kContinue), static_cast<int>(sizeof kContinue - 1));
  buffered->flush();
}

namespace {

// A request's content coding: one of those the server decodes (gzip,
// x-gzip, deflate), or none ("identity" counts as none). A coding it does
// not know, or two of them in a row, is refused rather than handed to the
// program as the text of the body.
void checkRequestCoding(const HTTPHeader& header) {
  bool found;
  const char* v = header.getHeader("Content-Encoding", found);
  std::string list = v ? v : "";
  int codings = 0;
  bool known = true;
  for (size_t from = 0; from <= list.size();) {
    size_t comma = list.find(',', from);
    std::string entry = trimmed(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    from = comma == std::string::npos ? list.size() + 1 : comma + 1;
    if (entry.empty() || strcasecmp(entry.c_str(), "identity") == 0) continue;
    ++codings;
    known = known && (strcasecmp(entry.c_str(), "gzip") == 0 || strcasecmp(entry.c_str(), "x-gzip") == 0 ||
                      strcasecmp(entry.c_str(), "deflate") == 0);
  }
  if (!known || codings > 1) throw new HTTPException("HTTPConnection::readHeaders()", "Content-Encoding not supported.", 415);
}

}  // namespace

void HTTPConnection::handleDecompression() {
  bool request = header.getMode() == SERVER_MODE;
  if (request) checkRequestCoding(header);
  codingMode = header.getContentEncodingMode();
  if (codingMode == NoCompression) return;
  CompressionRelease(&compression);
  compression = CompressionCreate();
  if (!compression || CompressionInitInflate(compression, codingMode) != 0)
    throw new HTTPException("HTTPConnection::handleDecompression()", "Cannot initialize decompression");
  uint64_t limit = 0;
  if (maximumDecodedLength >= 0) limit = maximumDecodedLength == 0 ? 1 : static_cast<uint64_t>(maximumDecodedLength) * 1024;
  // A request body counts against the server's bound as it is decoded.
  if (request && (limit == 0 || BodyLimits::maximumBodyLength < limit)) limit = BodyLimits::maximumBodyLength;
  if (limit) CompressionSetInflateLimit(compression, limit);
  CompressionSetResultingBuffer(compression, body, bodyCapacity);
}

int HTTPConnection::readChunkSize() {
  const char* line = buffered->readLine();
  const char* p = line;
  long long size = 0;
  int digits = 0;
  for (;; ++p, ++digits) {
    char c = *p;
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) break;
    size = size * 16 + v;
    if (size > 2147483647LL) return -1;
  }
  if (digits == 0) return -1;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p && *p != ';') return -1;
  return static_cast<int>(size);
}

void HTTPConnection::readTrailer() {
  HTTPHeader trailer(PART_MODE);
  trailer.read(buffered);
  for (unsigned i = 0; const char* name = trailer.getHeaderName(i); ++i) {
    bool refused = false;
    for (const char* r : kTrailerRefused) refused = refused || strcasecmp(r, name) == 0;
    bool present;
    header.getHeader(name, present);
    if (!refused && !present) header.setHeader(name, trailer.getHeaderValue(i), nullptr);
  }
}

unsigned HTTPConnection::readUncompressedBody(unsigned char* data, unsigned room) {
  const char* where = "HTTPConnection::readUncompressedBody()";
  if (room == 0) return 0;
  continueIfExpected();
  if (chunked) {
    if (bodyCount == 0) {
      int size = readChunkSize();
      if (size < 0) {
        chunked = false;
        throw new HTTPException(where, "Chunk size not readable.");
      }
      if (size == 0) {
        chunked = false;
        readTrailer();
        bodyCount = 0;
        return 0;
      }
      bodyCount = static_cast<uint32_t>(size);
    }
    int n = buffered->receive(data, static_cast<int>(room < bodyCount ? room : bodyCount));
    if (n <= 0) throw new HTTPException(where, "Body ended before its declared length.");
    if (codingMode == NoCompression && TransportLib::DebugLevel > 1) TransportLib::Debug("Receive", data, n);
    bodyCount -= static_cast<uint32_t>(n);
    if (bodyCount == 0 && buffered->readLine()[0] != 0) throw new HTTPException(where, "End of chunk is wrong.");
    return static_cast<unsigned>(n);
  }
  if (readUntilClose) {
    connection->allowReadPeerToShutDown(true);
    int n;
    try {
      n = buffered->receive(data, static_cast<int>(room));
    } catch (...) {
      connection->allowReadPeerToShutDown(false);
      throw;
    }
    connection->allowReadPeerToShutDown(false);
    if (n > 0 && codingMode == NoCompression && TransportLib::DebugLevel > 1) TransportLib::Debug("Receive", data, n);
    return n > 0 ? static_cast<unsigned>(n) : 0;
  }
  if (bodyCount == 0) return 0;
  // Never past the declared length: what follows is the next message.
  int n = buffered->receive(data, static_cast<int>(room < bodyCount ? room : bodyCount));
  if (n <= 0) throw new HTTPException(where, "Body ended before its declared length.");
  if (codingMode == NoCompression && TransportLib::DebugLevel > 1) TransportLib::Debug("Receive", data, n);
  bodyCount -= static_cast<uint32_t>(n);
  return static_cast<unsigned>(n);
}

unsigned HTTPConnection::readCompressedBody(unsigned char* data, unsigned room) {
  const char* where = "HTTPConnection::readCompressedBody()";
  if (room == 0) return 0;
  for (;;) {
    if (inflateEnded) {
      // The coded stream is complete: what the framing still holds is
      // dropped so that the connection can carry the next message. In a
      // request that is a second member or trailing bytes: the body is
      // refused rather than handed over without them.
      bool rest = false;
      while (readUncompressedBody(body, bodyCapacity) > 0) rest = true;
      if (rest && header.getMode() == SERVER_MODE) throw new HTTPException(where, "Compression error.");
      return 0;
    }
    unsigned n = 0;
    if (!inflatePending) {
      n = readUncompressedBody(body, bodyCapacity);
      if (n == 0) {
        // The body ended: an empty one is fine, a cut coded stream is not.
        if (compression->z.total_in != 0) throw new HTTPException(where, "Compression error.");
        return 0;
      }
    }
    CompressionSetResultingBuffer(compression, data, room);
    unsigned left = n;
    int more = 0;
    int r = CompressionInflate(compression, body, &left, &more);
    if (r == COMPRESSION_LIMIT_REACHED)
      throw new ConnectionOverflowException(where, "TCP received more data as expected.");
    if (r < 0) throw new HTTPException(where, "Compression error.");
    inflateEnded = compression->active == 0;
    if (inflateEnded && left > 0 && header.getMode() == SERVER_MODE) throw new HTTPException(where, "Compression error.");
    inflatePending = !inflateEnded && left > 0;
    if (r == 0 && inflatePending) throw new HTTPException(where, "Compression error.");
    if (r == 0) continue;
    if (TransportLib::DebugLevel > 1) TransportLib::Debug("Receive", data, r);
    return static_cast<unsigned>(r);
  }
}

unsigned HTTPConnection::readBody(unsigned char* data, unsigned room) {
  return codingMode != NoCompression ? readCompressedBody(data, room) : readUncompressedBody(data, room);
}

void HTTPConnection::terminateRequest() {
  if (!headersRead) readHeaders();
  unsigned char drop[512];
  try {
    while (readUncompressedBody(drop, sizeof drop) > 0) {
    }
  } catch (HTTPException* e) {
    std::unique_ptr<HTTPException> hold(e);
    throw new HTTPServerException("HTTPConnection::terminateRequest()", e->getMessage());
  }
}

void HTTPConnection::skipEndOfRequest() {
  if (!headersRead) readHeaders();
  // The client still waits for "100 Continue": its body never comes, and
  // the connection ends with the answer.
  if (expectContinue) {
    expectContinue = chunked = false;
    bodyCount = 0;
    keepAlive = false;
    return;
  }
  unsigned char drop[512];
  while (readUncompressedBody(drop, sizeof drop) > 0) {
  }
}

}  // namespace transport
