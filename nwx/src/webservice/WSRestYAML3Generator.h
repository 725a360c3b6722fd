// OpenAPI document generator of the REST engine: what the service model
// needs of it so far, the rendering of a 4GL record value through a writer.
#pragma once

#include "CoreInterface.h"
#include "qbx_export.h"
#include "webservice/WSRestWriter.h"

namespace webservice {

class QBX_API WSRestYAML3Generator {
 public:
  // The record's non-NULL members as members of the current object (or of
  // a new one when not topLevel): simple values as texts ("version" as a
  // reference, so that it stays a text in YAML), records as objects, arrays
  // of one dimension as arrays.
  static void HelperGenerateRecord(WSRestWriter* writer, const FieldInterface& value, bool topLevel);
};

}  // namespace webservice
