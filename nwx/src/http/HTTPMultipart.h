// Multipart bodies: the builder that writes a multipart/related, form-data or
// mixed body around a root part the owner streams, and the parser that reads
// one, storing every part but the root in a part container.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "VxmBuffer.h"
#include "http/HTTPConnection.h"
#include "http/HTTPHeader.h"
#include "http/HTTPPart.h"
#include "net/BufferedConnection.h"
#include "net/Connection.h"
#include "qbx_export.h"

namespace transport {

// The longest boundary a multipart body may use (RFC 2046).
constexpr unsigned kMaxBoundaryLength = 69;

class QBX_API HTTPMultipartBuilder {
 public:
  static HTTPMultipartBuilder* Create(const char* type, const char* start, const char* boundary,
                                      HTTPConnection* connection, PartContainer* container);
  HTTPMultipartBuilder(const HTTPMultipartBuilder&) = delete;
  HTTPMultipartBuilder& operator=(const HTTPMultipartBuilder&) = delete;
  virtual ~HTTPMultipartBuilder() = default;

  // false for a boundary that is empty, longer than kMaxBoundaryLength or
  // holds a character RFC 2046 does not allow (null: "MIME_boundary").
  bool setMultipartType(const char* type, const char* start, const char* boundary);
  const char* initRootPart(const char* rootType, const char* charset, const char* disposition);
  void updateRootHeaders(const char* rootType, const char* charset, const char* disposition);
  const char* buildContentType(const char* rootType, const char* charset);
  void writeRootStart();
  void serializeHeader(HTTPPart* part);
  void serializePart(HTTPPart* part);
  void writeAllParts();

  HTTPConnection* connection;
  HTTPHeader header;
  VxmBuffer<char> contentType;
  VxmBuffer<char> start;
  VxmBuffer<char> boundary;
  VxmBuffer<char> firstDelimiter;
  VxmBuffer<char> delimiter;
  PartContainer* container;
  bool rootStarted = false;

 private:
  HTTPMultipartBuilder(HTTPConnection* connection, PartContainer* container);
  void send(const char* bytes, size_t length);
};

// Design. The parser is the connection of its own buffered reader: every
// byte the reader pulls comes from the HTTP body through receive, which
// counts it against BodyLimits::maximumBodyLength (HTTPPayLoadException when
// passed). Parts are cut with receive_until on the delimiter, so no part is
// held whole in memory unless it is a memory part; at most
// BodyLimits::maximumParts parts are stored. Received files go to new names
// in the private temporary folder; the name the peer sent is metadata only.
class QBX_API HTTPMultipartParser : public ConnectionInterface {
 public:
  enum Kind { MIXED = 0, RELATED = 1, FORM_DATA = 2 };

  static HTTPMultipartParser* Create(const char* contentType, HTTPConnection* connection, PartContainer* container);
  HTTPMultipartParser(const HTTPMultipartParser&) = delete;
  HTTPMultipartParser& operator=(const HTTPMultipartParser&) = delete;
  virtual ~HTTPMultipartParser();

  int getReceiveBufferSize() const override { return -1; }
  int getSendBufferSize() const override { return -1; }
  int send(const unsigned char* data, int size) override;
  int receive(unsigned char* buffer, int size) override;
  void close() override {}
  void flush() override { connection->flush(); }

  HTTPPart* readFirstPart();
  HTTPPart* readNextPart();
  int readRootPart(unsigned char* buffer, unsigned size);
  const char* getContentType() const;
  const char* mimeTypeContains(const char* pattern, const char* parameter);
  void setAttachmentPattern(const char* name, const char* pattern);
  const char* getAttachmentPattern(const char* name) const;
  bool readEOFPart();
  HTTPPart* parseHeader();
  HTTPPart* parsePart();
  void extractMultipartFromContentType(const char* contentType);

  HTTPConnection* connection;
  VxmBuffer<char> rootType;
  VxmBuffer<char> startInfo;
  VxmBuffer<char> charset;
  HTTPHeader header;
  VxmBuffer<char> start;
  VxmBuffer<char> boundary;
  VxmBuffer<char> firstDelimiter;
  VxmBuffer<char> delimiter;
  VxmBuffer<char> scratch;
  BufferedConnection* reader;
  bool xop = false;
  bool rootDone = false;
  bool rootReadStarted = false;
  PartContainer* container;
  int kind = MIXED;
  std::unordered_map<std::string, const char*> patterns;
  uint64_t received = 0;
  bool ended = false;  // the closing delimiter has been read

 private:
  HTTPMultipartParser(HTTPConnection* connection, PartContainer* container);
  // receive_until on the delimiter, repeating a call that returns nothing
  // while a partial match is pending.
  void removeStored(HTTPPart* part);
  int until(const VxmBuffer<char>& pattern, bool fresh, unsigned char* buffer, int size,
            BufferedConnection::ReceiveState& state);
};

}  // namespace transport
