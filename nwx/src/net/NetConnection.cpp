// Logical connection shared by a request and its responses (the part every
// concrete form shares).
#include "net/NetConnection.h"

#include "net/Configuration.h"
#include "net/URL.h"

namespace transport {

NetConnection::NetConnection(URL* target) : config(nullptr), url(target) {}

NetConnection::NetConnection(Config* configuration) : config(configuration), url(configuration->getURL()) {}

NetConnection::NetConnection(const NetConnection& o)
    : RefCounter(),
      config(o.config),
      url(o.config ? o.url : new URL(*o.url)),
      readWriteTimeout(o.readWriteTimeout),
      connectionTimeout(o.connectionTimeout),
      maximumResponseLength(o.maximumResponseLength) {}

NetConnection::~NetConnection() {
  if (!config) delete url;
}

}  // namespace transport
