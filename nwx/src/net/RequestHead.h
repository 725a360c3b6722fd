// Request head check of the standalone listener: the request line and the
// header fields read strictly, and the facts the body is framed by.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/FieldLimits.h"
#include "qbx_export.h"

namespace transport {

struct RequestHeadFacts {
  bool chunked = false;
  uint64_t length = 0;  // the declared body length (not chunked)
  bool expectContinue = false;
};

// head holds the request line and the fields up to and with the empty line
// that ends them (empty lines before the request line are skipped). 0 when
// the request may go on to its body, else the status that answers it: 400
// malformed, 413 a declared length past maximumBody, 431 a line longer
// than kMaxLineLength, 501 an unknown method
// or transfer coding, 505 an HTTP version other than 1.0 and 1.1.
QBX_API int CheckRequestHead(const char* head, size_t length, uint64_t maximumBody, RequestHeadFacts& facts);

// One line of a chunked body's framing (its CR LF removed): the chunk size,
// or -1 when the line is not 1*HEXDIG [BWS] [";" extension] or the size
// passes 2147483647 (what the HTTP layer reads).
QBX_API long long ParseChunkSizeLine(const char* line, size_t length);

// A header or trailer field line (CR LF removed) a strict reader takes:
// a token name, a colon at once, a value of visible characters, blanks and
// tabs only.
QBX_API bool IsFieldLine(const char* line, size_t length);

}  // namespace transport
