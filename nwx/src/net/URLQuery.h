// URL query: the ordered key/value pairs of a URL query and its three
// readings (decoded from the wire, encoded for the wire, split as written).
#pragma once

#include "Vector.h"
#include "qbx_export.h"

namespace transport {

struct URLQueryPart {
  char* key;    // owned, never null once stored
  char* value;  // owned; null for a item without "=" ("a"), "" for "a="
};

struct URLQueryPartContainer {
  static void Release(URLQueryPart& part) {
    std::free(part.key);
    std::free(part.value);
  }
};

class QBX_API URLQuery : public Vector<URLQueryPart, URLQueryPartContainer> {
 public:
  using QueryPart = URLQueryPart;
  using QueryPartContainer = URLQueryPartContainer;

  URLQuery() = default;
  URLQuery(const URLQuery& other);
  URLQuery& assign(const URLQuery& other);

  // Each appends pairs (none empties the list first) and throws
  // URLException* with the place "URLQuery".
  bool urlDecodeQueryString(const char* text);
  void urlEncodeQueryString(const char* text);
  void urlSplitQueryString(const char* text);

  // Appends copies of key and value (value may be null); false on memory exhaustion.
  bool add(const char* key, const char* value);
};

}  // namespace transport
