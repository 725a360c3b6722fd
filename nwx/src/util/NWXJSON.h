// JSON codec of the REST engine (nwx.jsonschema.support): JSON text into a
// variable and back, with a checking pass over the JSON tree against the
// variable's type, one-of records, json_name and json_null.
#pragma once

#include "CoreInterface.h"
#include "qbx_export.h"

namespace webservice {

// -1 on failure (the reason in NWXJSONParser_GetLastError, or none when the
// shape simply does not fit); otherwise the count of the checking pass
// (members found, elements, entries) or the result of the plain parse.
QBX_API int NWXJSONParser_Parse(MyString* text, const FieldInterface& target);
// The last parse error text, or null when there is none.
QBX_API const char* NWXJSONParser_GetLastError();

// The JSON text of the value (a borrowed string), or null on failure.
QBX_API MyString* NWXJSONStringify_Serialize(const FieldInterface& source);
// The last serialization error text, or null when there is none.
QBX_API const char* NWXJSONStringify_GetLastError();

}  // namespace webservice
