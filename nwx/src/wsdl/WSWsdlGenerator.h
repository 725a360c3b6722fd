// The WSDL generator as the web services call it: one generator bound to one
// service. Until the generator is built it returns a fixed minimal
// definitions document naming the service.
#pragma once

#include <libxml/tree.h>

#include "qbx_export.h"

namespace webservice {

class WSService;

class QBX_API WSWsdlGenerator {
 public:
  explicit WSWsdlGenerator(WSService* service) : service(service) {}
  virtual ~WSWsdlGenerator() = default;
  // The WSDL document for the location (locale text or UTF-8), or null.
  xmlDoc* generate(const char* location);
  xmlDoc* generate(const xmlChar* location);

 private:
  WSService* service;
};

}  // namespace webservice
