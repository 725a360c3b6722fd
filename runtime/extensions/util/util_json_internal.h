// Pieces the util package's JSON files share; not exported.
#pragma once

#include <string>

#include "util_json.h"

// A parse with the parser kept by the caller; start is where the value begins
// (null: the start of the text).
QBX_API int json_parseWith(JSONParser* p, const char* text, JSONConsumer consumer, void* ctx, JSONParser* outer,
                   const char* start);
QBX_API void json_quoteTo(std::string& out, const char* text, size_t len);

// Nested parse of a util.JSONObject (isArray 0) or util.JSONArray at the
// outer parser's current token; the new tree with a reference added, or null.
QBX_API MyObject* json_nestedParse(JSONParser* outer, int isArray);
// Compact text of a tree appended to out.
QBX_API void json_writeObject(std::string& out, JSONObject* o);
QBX_API void json_writeArray(std::string& out, JSONArray* a);

// A decoded JSON string assigned to a scalar variable; the conversion status.
QBX_API int json_assignString(Field* f, const char* text);
// Member of a record matching a JSON name: json_name exactly, else the
// declared name ignoring case; -1 when none.
QBX_API int json_recordMember(FieldType* record, const char* name);
// The json_name of a member's type, or null.
QBX_API const char* json_attribute(FieldType* t, const char* name);

// Number conversions in plain form while one lives.
struct QBX_API JsonPlainNumbers {
  const void* saved;
  JsonPlainNumbers();
  ~JsonPlainNumbers();
};

// Registered type descriptors of the two classes (null until registered).
QBX_API extern FieldType* JSONObject__fieldType;
QBX_API extern FieldType* JSONArray__fieldType;

// Methods of the two classes. put: 0, -1 when the value would make the
// container contain itself, -2 for an index past JSON_ARRAY_MAX_LENGTH.
QBX_API int json_objectPut(JSONObject* o, MyString* name, Field* value);
QBX_API int json_arrayPut(JSONArray* a, int index, Field* value);
QBX_API void json_arrayRemove(JSONArray* a, int index);
QBX_API JSONValue* json_arrayAt(JSONArray* a, int index);  // 1-based; null when unset or outside
QBX_API const char* json_kindName(const JSONValue* v);
QBX_API MyString* json_propertyName(JSONObject* o, int index);
QBX_API int json_assignTree(Field* f, const JSONValue* v);
