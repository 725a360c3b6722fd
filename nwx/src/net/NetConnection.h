// Logical connection shared by a request and its responses: the target URL
// or configuration, the time-outs and the response length limit.
#pragma once

#include "net/RefCounter.h"
#include "qbx_export.h"

namespace transport {

class Config;
class URL;

// Design. A request takes the first reference at its construction and each
// response one more while it can still read; the last release deletes the
// connection. The concrete forms (raw TCP, HTTP) say how a socket is opened,
// reused and finished; this base holds only what every form shares. The URL
// is owned when there is no configuration (the one Request::Create parsed is
// handed over), else it is the configuration's.
class QBX_API NetConnection : public RefCounter {
 public:
  explicit NetConnection(URL* url);
  explicit NetConnection(Config* config);
  NetConnection(const NetConnection& other);
  NetConnection& operator=(const NetConnection&) = delete;
  ~NetConnection() override;

  virtual void initResponse() = 0;
  virtual void updateProperties() = 0;
  virtual void connect() = 0;
  virtual void close() = 0;
  virtual void finish(bool skipRest) = 0;
  virtual NetConnection* clone() const = 0;
  virtual bool hasResponse() const = 0;

  Config* config;
  URL* url;
  int readWriteTimeout = -1;
  int connectionTimeout = -1;
  int maximumResponseLength = -1;
};

}  // namespace transport
