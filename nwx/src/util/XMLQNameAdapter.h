// Start and end of the qualified-name free list of the XML schema builder,
// which the library does not have yet: both do nothing until the schema
// builder brings its own webservice::XMLQName (and this file goes).
#pragma once

namespace webservice {

class XMLQName {
 public:
  static void Initialize() {}
  static void Terminate() {}
};

}  // namespace webservice
