// HTTP message layer shared by the client and server connections: the header
// block of the current message and its body, written by length or in chunks
// and read by length, by chunks or until the peer closes, gzip or deflate.
#pragma once

#include <cstdint>

#include "Compression.h"
#include "http/HTTPHeader.h"
#include "net/BufferedConnection.h"
#include "net/Connection.h"
#include "qbx_export.h"

namespace transport {

class QBX_API HTTPConnection {
 public:
  HTTPConnection(HeaderMode mode, unsigned bodyCapacity);
  HTTPConnection(const HTTPConnection&) = delete;
  HTTPConnection& operator=(const HTTPConnection&) = delete;
  virtual ~HTTPConnection();

  void setConnection(Connection* connection);
  Connection* getConnection() const { return connection; }
  unsigned getBodyCapacity() const { return bodyCapacity; }
  void setKeepAlive(bool on) { keepAlive = on; }
  bool isKeepAlive() const { return keepAlive; }
  // On a reused connection: a failed send, or an answer that does not begin
  // (no byte of it), throws HTTPKeepAliveException and marks the loss.
  void allowKeepAliveError(bool on) {
    keepAliveErrorAllowed = on;
    keptConnectionLost = false;
  }
  // The last exchange failed because the reused connection was down before
  // any byte of an answer came.
  bool lostKeptConnection() const { return keptConnectionLost; }
  // Bytes received and not read yet (none is expected between exchanges).
  bool hasUnreadInput() const { return buffered->getAvailable() > 0; }
  // Bounds the decoded bytes of a compressed body, in units of 1024 bytes
  // (-1: no bound); the settings' maximum response length by default.
  void setMaximumResponseLength(int units) { maximumDecodedLength = units; }

  void writeHeaders();
  void writePartHeaders(HTTPHeader& part);
  // Reads the header block and chooses the body framing: chunked when the
  // last transfer coding is chunked, else the Content-Length. A message
  // with both closes the connection after it (keep-alive off); other
  // transfer codings are refused (HTTPException "Transfer-Encoding not
  // supported.") except on a response whose codings do not end in chunked,
  // which is read until the peer closes.
  void readHeaders();
  void resetHTTP(bool keepSessionCookies);

  void writeBody(const unsigned char* data, unsigned length);
  void flush();
  unsigned readBody(unsigned char* data, unsigned room);
  // Discard what is still unread of the incoming body (transfer level).
  void terminateRequest();
  void skipEndOfRequest();
  // Sends "100 Continue" when the client waits for it before its body.
  void continueIfExpected();
  bool areHeadersRead() const { return headersRead; }

  void writeChunkSize(unsigned size);
  void writeChunk();
  void writeUncompressedBody(const unsigned char* data, unsigned length);
  int writeCompressedBody(const unsigned char* data, unsigned length);
  void flushUncompressed();
  void flushCompressed();
  // The size of the next chunk, -1 when the line is not 1*HEXDIG with an
  // optional extension after ";" or the size passes 2147483647.
  int readChunkSize();
  unsigned readUncompressedBody(unsigned char* data, unsigned room);
  unsigned readCompressedBody(unsigned char* data, unsigned room);
  void handleDecompression();

  HTTPHeader header;
  const char* protocol = nullptr;
  bool chunked = false;
  bool chunkingAllowed = true;
  bool readUntilClose = false;
  // A server's client asked for "100 Continue" before it sends the body:
  // the first read of the body sends it.
  bool expectContinue = false;
  CompressionMode codingMode = NoCompression;
  // What becomes of the body of the message being written: sent; counted
  // but not sent (a HEAD answer keeps the fields a GET's would have:
  // its Content-Length or chunked coding); or dropped with every length
  // field (a 204 or 304 answer has no body). Back to SendBody at each reset.
  enum BodyMode { SendBody, CountBody, DropBody };
  BodyMode bodyMode = SendBody;

 protected:
  // Sends through the buffered connection, mapping a lost peer to the
  // keep-alive exception when allowed.
  void sendMapped(const unsigned char* bytes, int length, const char* where);
  // Reads the trailer block after the last chunk; its fields join the
  // header block unless they name a field that frames, routes or
  // authenticates the message.
  void readTrailer();

  Connection* connection = nullptr;
  BufferedConnection* buffered;
  unsigned char* body;
  uint32_t bodyCount = 0;
  uint32_t bodyCapacity;
  uint32_t initialBodyCapacity;
  bool flushed = false;
  bool inflatePending = false;
  bool inflateEnded = false;
  bool bodyStarted = false;
  bool keepAlive = false;
  // The block of the current message has been read (it may hold no field:
  // an HTTP/1.0 request needs none).
  bool headersRead = false;
  bool keepAliveErrorAllowed = false;
  bool keptConnectionLost = false;
  int maximumDecodedLength;
  CompressionStream* compression;
};

}  // namespace transport
