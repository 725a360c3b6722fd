// URL model: the parsed form of every transport address (http, https, tcp,
// tcps, file), its composition, comparison and path edits.
#pragma once

#include "VxmBuffer.h"
#include "net/URLQuery.h"
#include "qbx_export.h"

namespace transport {

// Holds one address split into scheme, host, port, document and query, and declares the calls that
// build, print, compare and edit it. The static creators hand back a URL by pointer, while the
// parse methods work on an existing object and take the text one part at a time. The text parts
// sit in buffers inside the object and the query in a list of key/value pairs, so both belong to
// the URL. Copy construction is offered but assignment is deleted, so an existing URL changes only
// through its members and methods.
class QBX_API URL {
 public:
  static const char* const HTTP;
  static const char* const HTTPS;
  static const char* const TCP;
  static const char* const TCPS;
  static const char* const FILE;

  // A bare pointer where the other text parts are buffers, so the characters it points at must
  // stay valid for as long as this URL is used.
  const char* scheme;
  VxmBuffer<char> host;             // zero-terminated; an IPv6 literal without brackets
  int port;
  VxmBuffer<char> document;
  VxmBuffer<char> encodedDocument;  // filled by a decoding parse
  VxmBuffer<char> queryText;        // filled by a decoding parse
  // The reading methods of this list append, so code that fills it a second time must clear it
  // first or the old pairs stay in front.
  URLQuery query;
  bool queryDropped;
  bool ipv6Literal;

  URL();
  URL(const char* scheme, const char* host, int port);
  URL(const URL& other);
  URL& operator=(const URL&) = delete;
  virtual ~URL();

  static URL* Create(const char* text, bool decode, bool hostRequired, const char* defaultScheme);
  static URL* CreateRaw(const char* text, bool hostRequired, const char* defaultScheme);
  static URL* Create(const URL& base, const URL& relative);

  const char* parseProtocol(const char* text, const char* defaultScheme);
  const char* parseHostAndPort(const char* text, bool hostRequired);
  bool parseHTTPDocumentAndQuery(const char* text, bool decode);
  bool parseFileDocument(const char* text, bool decode);
  bool urlEncodeDocument(const char* text);
  bool urlDecodeDocument(const char* text);

  void toProtocol(VxmBuffer<char>& out) const;
  void toHostAndPort(VxmBuffer<char>& out) const;
  void toQueryString(VxmBuffer<char>& out) const;
  void toDocument(VxmBuffer<char>& out, bool withQuery) const;
  void toSubDocument(VxmBuffer<char>& out, unsigned from) const;
  void toString(VxmBuffer<char>& out, bool withQuery) const;
  URL* toBaseUrl(const char* segment, VxmBuffer<char>& rest) const;

  bool match(const char* text) const;
  bool match(const URL& other) const;
  // The null test runs first, so a null pointer counts as no match and is never dereferenced.
  bool match(const URL* other) const { return other && match(*other); }
  int getDefaultPort() const;
  const char* getFilename() const;
  int getNbDirectories() const;
  const char* getMD5(const char* suffix) const;
  static bool IsUrlEncoded(const char* text);

  bool switchProtocol(const char* scheme);
  bool replaceDocument(const char* text, unsigned length);
  bool replaceQuery(const URLQuery& query);
  bool removeFilename();
  bool appendDocument(const char* text, unsigned length);
  bool setFilename(const char* name);
  bool prependDir(const char* text, unsigned length);
  bool appendDir(const char* text, unsigned length);
  bool prependDir(const URL& other);
  bool appendDir(const URL& other);
  void normalize();

  // Hands out the buffer's own pointer, not a copy: the caller must not free it or keep it beyond
  // the life of the URL.
  const char* getHost() const { return host.data; }
  const char* getDocument() const { return document.data; }
};

}  // namespace transport
