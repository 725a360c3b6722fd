// Helpers between message parts and the language's values, and the XML
// Schema regular-expression test of the REST engine and the transport.
#pragma once

#include "qbx_export.h"

namespace webservice {

class QBX_API NWXHelper {
 public:
  // 0 when value matches pattern (XML Schema regular expression syntax) or
  // when the pattern is empty or absent; -1 when the pattern cannot be
  // compiled; -2 when value does not match. An empty or absent value is
  // tested like any other text (so "[a-z]+" refuses it).
  static int CheckRegex(const char* value, const char* pattern);
};

}  // namespace webservice
