// Buffered connection: one send buffer flushed when full, one receive buffer
// refilled when empty, and the line and pattern reads built on them.
//
// Design. The buffers follow the kernel buffer sizes of the attached socket
// (the default size when it reports none) and have one spare byte, so that
// the unread bytes can be terminated in place. readLine reads HTTP lines:
// a line ends at LF, a CR directly before the LF belongs to the line end,
// and any other CR or a zero byte makes the line invalid (a peer and a proxy
// that split lines differently could otherwise see different messages).
// Lines are bounded, so a peer cannot make the process buffer without end.
// receive_until finds a byte pattern across reads, holding back the bytes
// of a possible match until the next call decides whether they are data.
#include "net/BufferedConnection.h"

#include <cstdlib>
#include <cstring>

#include "TransportExceptions.h"

namespace transport {

BufferedConnection::BufferedConnection(ConnectionInterface* c, int size)
    : lineBuffer(static_cast<char*>(std::calloc(256, 1))), defaultSize(size) {
  init(c);
}

BufferedConnection::~BufferedConnection() {
  std::free(receiveBuffer);
  std::free(sendBuffer);
  std::free(lineBuffer);
}

void BufferedConnection::init(ConnectionInterface* c) {
  connection = c;
  if (c) {
    int r = c->getReceiveBufferSize();
    int s = c->getSendBufferSize();
    r = r > 0 ? r : defaultSize;
    s = s > 0 ? s : defaultSize;
    if (r != receiveSize || !receiveBuffer) {
      std::free(receiveBuffer);
      receiveBuffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(r) + 1));
      receiveSize = r;
    }
    if (s != sendSize || !sendBuffer) {
      std::free(sendBuffer);
      sendBuffer = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(s) + 1));
      sendSize = s;
    }
  }
  readPos = available = lineLength = pending = 0;
  lineBuffer[0] = 0;
}

int BufferedConnection::send(const unsigned char* bytes, int n) {
  if (!connection) throw new ConnectionException("BufferedConnection::send()", "No valid connection.");
  int total = 0;
  while (n > 0) {
    if (pending + n < sendSize) {
      std::memcpy(sendBuffer + pending, bytes, static_cast<size_t>(n));
      pending += n;
      return total + n;
    }
    int part = sendSize - pending;
    std::memcpy(sendBuffer + pending, bytes, static_cast<size_t>(part));
    pending = sendSize;
    flush();
    bytes += part;
    n -= part;
    total += part;
  }
  return total;
}

void BufferedConnection::flush() {
  if (!connection) throw new ConnectionException("BufferedConnection::flush()", "No connection has been initialized.");
  sentCount += static_cast<uint64_t>(pending);
  connection->send(sendBuffer, pending);
  connection->flush();
  pending = 0;
}

void BufferedConnection::close() {
  if (!connection) throw new ConnectionException("BufferedConnection::close()", "No connection has been initialized.");
  connection->close();
}

void BufferedConnection::fillBuffer() {
  if (!connection) throw new ConnectionException("BufferedConnection::fillBuffer()", "No valid connection.");
  readPos = 0;
  available = 0;
  int n = connection->receive(receiveBuffer, receiveSize);
  available = n > 0 ? n : 0;
}

int BufferedConnection::receive(unsigned char* buffer, int n) {
  if (!connection) throw new ConnectionException("BufferedConnection::receive()", "No valid connection.");
  if (n <= 0) return 0;
  if (available <= 0) {
    if (static_cast<unsigned>(n) > static_cast<unsigned>(receiveSize) / 3) return connection->receive(buffer, n);
    fillBuffer();
    if (available <= 0) return 0;
  }
  int k = n < available ? n : available;
  std::memcpy(buffer, receiveBuffer + readPos, static_cast<size_t>(k));
  readPos += k;
  available -= k;
  return k;
}

void BufferedConnection::appendBytes(const unsigned char* bytes, int n) {
  if (lineLength + n >= lineCapacity) {
    int capacity = lineLength + n + 2;
    char* grown = static_cast<char*>(std::calloc(static_cast<size_t>(capacity), 1));
    std::memcpy(grown, lineBuffer, static_cast<size_t>(lineLength));
    std::free(lineBuffer);
    lineBuffer = grown;
    lineCapacity = capacity;
  }
  std::memcpy(lineBuffer + lineLength, bytes, static_cast<size_t>(n));
  lineLength += n;
  lineBuffer[lineLength] = 0;
}

void BufferedConnection::appendData(const char* text) { appendBytes(reinterpret_cast<const unsigned char*>(text), static_cast<int>(std::strlen(text))); }

const char* BufferedConnection::readLine() {
  const char* where = "BufferedConnection::readLine()";
  lineLength = 0;
  lineBuffer[0] = 0;
  for (;;) {
    if (available <= 0) {
      fillBuffer();
      if (available <= 0) throw new ConnectionShutDownException(where, "End of stream before the end of the line.");
    }
    unsigned char* start = receiveBuffer + readPos;
    unsigned char* lf = static_cast<unsigned char*>(std::memchr(start, '\n', static_cast<size_t>(available)));
    int take = lf ? static_cast<int>(lf - start) : available;
    // One more byte than the limit: the CR of a CR LF line end.
    if (lineLength + take > kMaxLineLength + 1) {
      readPos += take;
      available -= take;
      throw new ConnectionOverflowException(where, "Line longer than 16384 bytes.");
    }
    appendBytes(start, take);
    readPos += take + (lf ? 1 : 0);
    available -= take + (lf ? 1 : 0);
    if (!lf) continue;
    if (lineLength > 0 && lineBuffer[lineLength - 1] == '\r') lineBuffer[--lineLength] = 0;
    if (lineLength > kMaxLineLength) throw new ConnectionOverflowException(where, "Line longer than 16384 bytes.");
    if (std::memchr(lineBuffer, '\r', static_cast<size_t>(lineLength)))
      throw new ConnectionIOException(where, "CR without LF in a line.");
    if (std::strlen(lineBuffer) != static_cast<size_t>(lineLength))
      throw new ConnectionIOException(where, "Zero byte in a line.");
    return lineBuffer;
  }
}

int BufferedConnection::receive_until(const unsigned char* pattern, int k, unsigned char* buffer, int n,
                                      ReceiveState& state) {
  state = NOT_FOUND;
  if (k != 0) {
    matched = 0;
    patternLength = k;
  }
  if (available <= 0) {
    fillBuffer();
    if (available <= 0) return 0;
  }
  const int held = matched;
  const int window = n < available ? n : available;
  const unsigned char* w = receiveBuffer + readPos;
  int start = held > 0 ? -1 : -2;  // where a match began in this window; -1: before it; -2: none
  int i = 0;
  for (; i < window; ++i) {
    if (w[i] == pattern[matched]) {
      if (matched == 0) start = i;
      if (++matched == patternLength) {
        ++i;
        break;
      }
    } else if (held > 0) {
      // The match carried over from the previous call fails: its bytes
      // were data after all. The differing byte stays unread.
      int copied = matched;
      std::memcpy(buffer, pattern, static_cast<size_t>(copied));
      readPos += matched - held;
      available -= matched - held;
      matched = 0;
      return copied;
    } else if (matched > 0) {
      matched = 0;
      start = -2;
      if (w[i] == pattern[0]) {
        start = i;
        if (++matched == patternLength) {
          ++i;
          break;
        }
      }
    }
  }
  if (matched == patternLength) {
    int copied = start >= 0 ? start : 0;
    std::memcpy(buffer, w, static_cast<size_t>(copied));
    readPos += i;
    available -= i;
    matched = 0;
    state = FOUND;
    return copied;
  }
  int copied = window;
  if (matched > 0) {
    state = PARTIAL;
    copied = held > 0 ? 0 : start;
  }
  std::memcpy(buffer, w, static_cast<size_t>(copied));
  readPos += window;
  available -= window;
  return copied;
}

}  // namespace transport
