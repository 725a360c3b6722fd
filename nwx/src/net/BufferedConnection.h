// Buffered connection: gathers small writes and reads large pieces over any
// connection, with the line and pattern reads of the HTTP and multipart layers.
#pragma once

#include <cstdint>

#include "net/Connection.h"
#include "net/FieldLimits.h"
#include "qbx_export.h"

namespace transport {

class QBX_API BufferedConnection {
 public:
  // 0: no pattern, nothing held; 1: pattern found and consumed; 2: the bytes
  // scanned end with the start of a possible match, held back.
  enum ReceiveState { NOT_FOUND = 0, FOUND = 1, PARTIAL = 2 };

  BufferedConnection(ConnectionInterface* connection, int defaultSize);
  BufferedConnection(const BufferedConnection&) = delete;
  BufferedConnection& operator=(const BufferedConnection&) = delete;
  virtual ~BufferedConnection();

  virtual int send(const unsigned char* bytes, int length);
  virtual int receive(unsigned char* buffer, int size);
  virtual int receive_until(const unsigned char* pattern, int patternLength, unsigned char* buffer, int size,
                            ReceiveState& state);
  virtual void close();
  virtual void flush();

  void init(ConnectionInterface* connection);
  void assignConnection(ConnectionInterface* c) { init(c); }
  void fillBuffer();
  // The next line without its line end, valid until the next call. A line
  // ends at LF, optionally preceded by CR. Throws ConnectionOverflowException
  // for a line longer than kMaxLineLength, ConnectionIOException for a CR not
  // followed by LF or a zero byte, ConnectionShutDownException when the
  // stream ends before the line does.
  const char* readLine();
  int getLineLength() const { return lineLength; }
  void appendData(const char* text);
  ConnectionInterface* getConnection() const { return connection; }
  int getAvailable() const { return available; }
  // Bytes handed to the connection so far; what send has gathered since can
  // still be dropped.
  uint64_t getSentCount() const { return sentCount; }
  void dropPending() { pending = 0; }

 private:
  void appendBytes(const unsigned char* bytes, int n);

  unsigned char* receiveBuffer = nullptr;
  unsigned char* sendBuffer = nullptr;
  int receiveSize = 0;
  int sendSize = 0;
  char* lineBuffer;
  int lineCapacity = 255;
  int lineLength = 0;
  ConnectionInterface* connection = nullptr;
  int readPos = 0;
  int available = 0;
  int pending = 0;
  int defaultSize;
  int matched = 0;
  int patternLength = 0;
  uint64_t sentCount = 0;
};

}  // namespace transport
