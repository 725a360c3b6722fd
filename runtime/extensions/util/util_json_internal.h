// Pieces the util package's JSON files share; not exported.
#pragma once

#include <string>

#include "util_json.h"

// A parse with the parser kept by the caller; start is where the value begins
// (null: the start of the text).
int json_parseWith(JSONParser* p, const char* text, JSONConsumer consumer, void* ctx, JSONParser* outer,
                   const char* start);
void json_quoteTo(std::string& out, const char* text, size_t len);

// Nested parse of a util.JSONObject (isArray 0) or util.JSONArray at the
// outer parser's current token; the new tree with a reference added, or null.
MyObject* json_nestedParse(JSONParser* outer, int isArray);
// Compact text of a tree appended to out.
void json_writeObject(std::string& out, JSONObject* o);
void json_writeArray(std::string& out, JSONArray* a);

// A decoded JSON string assigned to a scalar variable; the conversion status.
int json_assignString(Field* f, const char* text);
// Member of a record matching a JSON name: json_name exactly, else the
// declared name ignoring case; -1 when none.
int json_recordMember(FieldType* record, const char* name);
// The json_name of a member's type, or null.
const char* json_attribute(FieldType* t, const char* name);

// Number conversions in plain form while one lives.
struct JsonPlainNumbers {
  const void* saved;
  JsonPlainNumbers();
  ~JsonPlainNumbers();
};

// Registered type descriptors of the two classes (null until registered).
extern FieldType* JSONObject__fieldType;
extern FieldType* JSONArray__fieldType;

// Methods of the two classes. put: 0, -1 when the value would make the
// container contain itself, -2 for an index past JSON_ARRAY_MAX_LENGTH.
int json_objectPut(JSONObject* o, MyString* name, Field* value);
int json_arrayPut(JSONArray* a, int index, Field* value);
void json_arrayRemove(JSONArray* a, int index);
JSONValue* json_arrayAt(JSONArray* a, int index);  // 1-based; null when unset or outside
const char* json_kindName(const JSONValue* v);
MyString* json_propertyName(JSONObject* o, int index);
int json_assignTree(Field* f, const JSONValue* v);
