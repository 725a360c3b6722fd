// Helpers between message parts and the language's values, and the XML
// Schema regular-expression test of the REST engine and the transport.
#pragma once

#include "qbx_export.h"

typedef struct MyLocator MyLocator;
typedef struct StringBuffer StringBuffer;

namespace transport {
class HTTPPart;
}

namespace webservice {

class QBX_API NWXHelper {
 public:
  // A part's content appended to out as text: 7bits and base64 parts as they
  // are, 8bits parts converted from their charset to the locale's. Null on
  // success, else the error text.
  static const char* HTTPPartGetContentAsString(transport::HTTPPart* part, StringBuffer* out);
  // A part's content written into the BYTE value *value: 8bits parts
  // converted, base64 parts decoded, the others copied. Null on success,
  // else the error text.
  static const char* HTTPPartGetContentAsData(transport::HTTPPart* part, MyLocator** value);

  // 0 when value matches pattern (XML Schema regular expression syntax) or
  // when the pattern is empty or absent; -1 when the pattern cannot be
  // compiled; -2 when value does not match. An empty or absent value is
  // tested like any other text (so "[a-z]+" refuses it).
  static int CheckRegex(const char* value, const char* pattern);
};

}  // namespace webservice
