// REST path-template resolver: the values a request path gives to the braced
// segments of the operation that routing matched ("{id}" -> "42").
#pragma once

#include "HashInstances.h"
#include "qbx_export.h"

namespace webservice {

class QBX_API WSRestPathResolver {
 public:
  WSRestPathResolver() = default;
  WSRestPathResolver(const WSRestPathResolver&) = delete;
  WSRestPathResolver& operator=(const WSRestPathResolver&) = delete;
  virtual ~WSRestPathResolver() = default;

  // key: the operation's own segment text, braces included, kept as it is
  // (it lives as long as the operation); value: a malloc'ed text the
  // resolver now owns. A key already present keeps its first value and the
  // new one is freed at once.
  void add(const char* key, char* value);
  // The value captured for the template "{name}"; null for a null or
  // unknown name. The text stays the resolver's.
  const char* get(const char* name) const;
  unsigned getCount() const { return table.getCount(); }
  // Frees every value; the table keeps its size.
  void clear();

  // Whether a captured piece may be handed to a function: after percent
  // decoding it must hold no "/", "\" or NUL byte and be neither "." nor "..",
  // so that an encoded separator cannot climb out of a directory the
  // function builds from it. An undecodable escape is refused too.
  static bool IsSafeValue(const char* raw);
  // The reason of the 400 that answers a value IsSafeValue refuses, and the
  // program's error detail then.
  static const char RefusedValueReason[];

 private:
  class Table : public StringNoKeyCharHashContainer {
   public:
    void clear() { releaseAll(); }
  };
  Table table;
};

}  // namespace webservice
