// REST parameter text codec: the text form of a 4GL value in a query item,
// path segment, header, cookie, form field or plain-text body, both ways.
// Records travel as "name,value,name,value", dynamic arrays as
// "value,value"; inside them a comma of a text is written "%2C" and a
// percent sign "%25", and every piece is percent-decoded when read.
#pragma once

#include "CoreInterface.h"
#include "VxmBuffer.h"
#include "qbx_export.h"

namespace webservice {

// The REST engine's codec; it keeps no state.
class QBX_API WSRestFieldCodec {
 public:
  // true when the value was assigned. urlDecode: the text is percent-decoded
  // first ("+" stays "+"); a text whose escapes do not decode, or that
  // decodes to a NUL byte, is refused.
  static bool DeserializeRestField(FieldInterface& variable, const FieldTypeInterface& type, const char* text,
                                   bool urlDecode);
  static bool DeserializeRestFieldRecord(FieldInterface& variable, const FieldTypeInterface& type, const char* text);
  static bool DeserializeRestFieldDArray(FieldInterface& variable, const FieldTypeInterface& type, const char* text);
  // A path template value: refused unless WSRestPathResolver::IsSafeValue,
  // then read as a percent-decoded text.
  static bool DeserializeRestTemplateField(FieldInterface& variable, const FieldTypeInterface& type,
                                           const char* text);

  // Appends the value's text to buffer (zero-terminated after); true when
  // written. escapeCommas (members and elements) writes each "," of a text as
  // "%2C" and each "%" as "%25", and a NULL text as the empty piece.
  static bool SerializeRestField(FieldInterface& variable, const FieldTypeInterface& type, VxmBuffer<char>& buffer,
                                 bool escapeCommas);
  static bool SerializeRestFieldRecord(FieldInterface& variable, const FieldTypeInterface& type,
                                       VxmBuffer<char>& buffer);
  static bool SerializeRestFieldArray(FieldInterface& variable, const FieldTypeInterface& type,
                                      VxmBuffer<char>& buffer);
};

}  // namespace webservice
