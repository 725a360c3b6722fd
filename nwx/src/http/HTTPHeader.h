// HTTP header block: the fields of one HTTP message or MIME part in the order
// they were first set, its cookies, its Content-Length and the file name of
// its Content-Disposition; read from and written to a buffered connection.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "VxmBuffer.h"
#include "myHash.h"
#include "net/BufferedConnection.h"
#include "net/Cookie.h"
#include "net/FieldLimits.h"
#include "qbx_export.h"

namespace transport {

// Which side of the exchange a block belongs to: which cookie field it reads
// and writes.
enum HeaderMode { CLIENT_MODE = 0, SERVER_MODE = 1, PART_MODE = 2 };

enum CompressionMode { NoCompression = 0, GzipCompression = 1, DeflateCompression = 2 };

// Entries by name without regard to case, in first-insertion order; the
// stored name keeps the spelling of its first insertion.
template <class T>
class NamedTable {
 public:
  struct Entry {
    std::string name;
    T value;
  };
  Entry* find(const char* name) const {
    auto it = index.find(key(name));
    return it == index.end() ? nullptr : entries[it->second].get();
  }
  // The position of a name in iteration order; size() when absent.
  size_t position(const char* name) const {
    auto it = index.find(key(name));
    return it == index.end() ? entries.size() : it->second;
  }
  Entry* append(const char* name, T value) {
    index[key(name)] = entries.size();
    entries.push_back(std::unique_ptr<Entry>(new Entry{name, std::move(value)}));
    return entries.back().get();
  }
  bool remove(const char* name) {
    auto it = index.find(key(name));
    if (it == index.end()) return false;
    entries.erase(entries.begin() + static_cast<long>(it->second));
    rebuild();
    return true;
  }
  template <class Keep>
  void removeIf(Keep drop) {
    std::vector<std::unique_ptr<Entry>> kept;
    for (auto& e : entries)
      if (!drop(*e)) kept.push_back(std::move(e));
    entries.swap(kept);
    rebuild();
  }
  void clear() {
    entries.clear();
    index.clear();
  }
  size_t size() const { return entries.size(); }
  Entry* at(size_t i) const { return i < entries.size() ? entries[i].get() : nullptr; }

 private:
  static std::string key(const char* name) {
    std::string k(name);
    for (char& c : k) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return k;
  }
  void rebuild() {
    index.clear();
    for (size_t i = 0; i < entries.size(); ++i) index[key(entries[i]->name.c_str())] = i;
  }
  std::vector<std::unique_ptr<Entry>> entries;
  std::unordered_map<std::string, size_t, MyKeyedHash> index;  // names come from the peer
};

class QBX_API HTTPHeader {
 public:
  // A field value; null when the field was set without one. A field that
  // is never combined (Set-Cookie) received on several lines also keeps
  // each line's value, in the order received; text holds them joined.
  struct Value {
    bool present = false;
    std::string text;
    std::vector<std::string> lines;
    // For each line after the first, the field that was last in the block
    // when it came, by name and by the position it had: the line is shown
    // right after that field.
    std::vector<std::string> after;
    std::vector<size_t> afterAt;
  };

  explicit HTTPHeader(HeaderMode mode);
  HTTPHeader(const HTTPHeader& other);
  HTTPHeader& operator=(const HTTPHeader&) = delete;
  ~HTTPHeader();

  void assignHeader(const HTTPHeader& other);
  void mergeHeader(const HTTPHeader& other);
  void clear(bool keepSessionCookies);

  // Names must be tokens and values, parameters included, must hold no CR,
  // LF or zero byte: anything else could end the field or the message early
  // on the wire. Such a field is refused (nothing is stored; the answer is
  // false); IsValidField tells callers beforehand.
  static bool IsValidField(const char* name, const char* value, const char* parameter);
  bool setHeader(const char* name, const char* value, const char* parameter);
  bool setAndConcatHeader(const char* name, const char* value, const char* parameter, char separator);
  // Adds item to the comma-separated list field name (as Vary), unless the
  // list names it already (without regard to case) or is "*"; true when
  // the list holds it afterwards.
  bool addListItem(const char* name, const char* item);
  const char* getHeader(const char* name, bool& found) const;
  bool removeHeader(const char* name);
  // Fields by position, first-insertion order; a Set-Cookie field received
  // on several lines counts once per line, each with its own value at the
  // place it came in.
  const char* getHeaderName(unsigned index) const;
  const char* getHeaderValue(unsigned index) const;
  // How many indexes getHeaderName answers, without a walk: a program that
  // asks for the count at every index stays linear in the fields.
  unsigned getFieldCount() const;
  const char* contains(const char* name, const char* pattern, const char* parameter);
  bool matchMimeType(const char* list, const char* pattern);

  void setContentLength(int length);
  int getContentLength() const { return contentLength; }
  void setContentType(const char* type, const char* charset);
  void setContentEncodingMode(CompressionMode mode);
  CompressionMode getContentEncodingMode() const;
  CompressionMode getAcceptEncodingMode() const;
  void setHost(const char* host, int port);

  void setContentDisposition(const char* type, const char* name, const char* filename);
  void setContentDisposition(const char* value);
  const char* getContentDisposition() const;
  const char* getContentDisposition(VxmBuffer<char>& filename) const;

  // A Set-Cookie cookie replaces the one of the same name, domain and path
  // (in its place); true when it replaced one.
  bool addSetCookie(const HTTPServerCookie* cookie);
  bool addCookie(const HTTPClientCookie* cookie);
  // Appends a cookie of a cookie store (taking ownership) after the others,
  // beside any of its name: cookies of one name for other paths or domains
  // go out together, in the order they are appended. findCookie and
  // removeCookie do not see it.
  void appendStoredCookie(const HTTPClientCookie* cookie);
  HTTPClientCookie* findCookie(const char* name) const;
  bool removeCookie(const char* name) { return name && cookies.remove(name); }
  // The first Set-Cookie cookie of that name.
  HTTPServerCookie* findSetCookie(const char* name) const;
  // The Set-Cookie cookies in the order they arrived; null past the end.
  const HTTPServerCookie* getSetCookie(unsigned index) const {
    auto* e = setCookies.at(index);
    return e ? e->value.get() : nullptr;
  }
  unsigned getCookieCount() const { return static_cast<unsigned>(cookies.size()); }
  unsigned getSetCookieCount() const { return static_cast<unsigned>(setCookies.size()); }
  void removeCookies();
  void buildCookieTable(char* value);
  void buildSetCookieTable(char* value);

  // Reads a header block. Throws ConnectionIOException "No valid header on
  // HTTP request." for a line that is not a field (no colon, a name that is
  // not a token, blanks before the colon), "Invalid Content-Length." for a
  // Content-Length that is not digits or differs from an earlier one, and
  // ConnectionOverflowException for a block over kMaxHeaderBlockLength.
  // A client block (an answer) takes a line that begins with a blank as the
  // continuation of the field before it (obs-fold): the fold becomes one
  // space, and the field so joined is bounded by kMaxLineLength; other
  // blocks refuse such a line.
  void read(BufferedConnection* connection);
  void readMultipart(BufferedConnection* connection);
  void write(BufferedConnection* connection);
  void writeMultipart(VxmBuffer<char>& out);
  void debugWriteHeader();

  HeaderMode getMode() const { return mode; }
  bool streamedBody = false;

 private:
  void readBlock(BufferedConnection* connection, bool part);
  // Stores one received field line (name, colon, value); lengthSeen tells
  // whether a Content-Length came before.
  void readField(std::string& line, bool part, bool& lengthSeen, const char* where);
  // The field at an index of getHeaderName's order, and which of its
  // lines (-1: its whole value).
  const NamedTable<Value>::Entry* fieldAt(unsigned index, int& line) const;
  void storeValue(NamedTable<Value>::Entry* e, const char* value, const char* parameter);
  // The field line name: value CR LF in scratch.
  void renderField(const NamedTable<Value>::Entry& e);

  HeaderMode mode;
  VxmBuffer<char> scratch;
  int contentLength = -1;
  VxmBuffer<char> dispositionFilename;
  NamedTable<Value> headers;
  // Keyed by name, domain and path (SetCookieKey): two cookies of a name
  // for other paths are two cookies.
  NamedTable<std::unique_ptr<HTTPServerCookie>> setCookies;
  NamedTable<std::unique_ptr<HTTPClientCookie>> cookies;
  // Keys of stored cookies in the table: a line end (no name holds one)
  // and this count.
  unsigned storedCookies = 0;
};

}  // namespace transport
