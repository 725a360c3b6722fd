// Field limits: the longest line and the longest block of header or trailer
// fields, one pair for the listener's checks and the HTTP layer's reads, so
// that what the listener lets through the layer never refuses.
#pragma once

namespace transport {

// The longest line the HTTP layer reads (start line, field line, chunk
// size), without its line end.
constexpr int kMaxLineLength = 16384;

// The most bytes a header or trailer block may hold, counting every line's
// line end, the empty line's that closes the block too.
constexpr int kMaxHeaderBlockLength = 65536;

}  // namespace transport
