// The util package's JSON engine and its two document classes: the parser
// (events to a consumer), the writers, JSON to and from variables, and the
// util.JSONObject / util.JSONArray trees. Exported for the virtual machine and
// the web-services library.
#pragma once

#include <stdint.h>

#include "myAlloc.h"
#include "myField.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct MyString MyString;
typedef struct StringBuffer StringBuffer;
typedef struct UsrFunction UsrFunction;

// Value kinds of a JSONValue.
enum { JT_NULL = 0, JT_BOOLEAN = 1, JT_NUMBER = 2, JT_STRING = 3, JT_OBJECT = 4, JT_ARRAY = 5 };

// Token kinds of the parser; other kinds are punctuation bytes.
enum { JP_EOF = 0, JP_STRING = 256, JP_NUMBER = 257, JP_TRUE = 258, JP_FALSE = 259, JP_NULL = 260, JP_ERROR = 261 };

// Parse events sent to a consumer.
enum {
  JE_OBJECT_BEGIN = 0, JE_MEMBER = 1, JE_OBJECT_END = 2,
  JE_ARRAY_BEGIN = 3, JE_ELEMENT = 4, JE_ARRAY_END = 5, JE_SCALAR = 6
};

// Deepest nesting of containers a text may have; deeper input is a parse error.
#define JSON_MAX_DEPTH 512
// Largest length a util.JSONArray may be given through an index.
#define JSON_ARRAY_MAX_LENGTH (1 << 24)

typedef struct JSONObject JSONObject;
typedef struct JSONArray JSONArray;

typedef struct JSONValue {
  int32_t type;
  union {
    char b;
    double d;
    MyString* s;
    JSONObject* o;
    JSONArray* a;
  } u;
} JSONValue;

typedef struct JSONProperty {
  MyString* name;           // interned: equal names are the same instance
  JSONValue value;
  struct JSONProperty* next;
} JSONProperty;

struct JSONObject {
  MyObject header;
  JSONProperty* first;
  JSONProperty* last;       // append point
  int32_t count;
  void* index;              // name lookup table, made once the object is large
};

struct JSONArray {
  MyObject header;
  JSONValue** slots;        // a null slot was never set and reads as null
  int32_t length;
  int32_t capacity;
};

typedef struct JSONParser JSONParser;
// Consumer of parse events: 0 to go on, non-zero to stop (it reported its error).
typedef int (*JSONConsumer)(JSONParser* p, int event, int depth, int index);

struct JSONParser {
  int kind;                 // last token
  const char* text;         // whole input
  const char* cur;          // where the next token is searched
  char* tok;                // decoded text of the last string, number or word
  int tokLen;
  int error;                // -1 once an error was reported
  const char* tokStart;
  const char* tokEnd;
  JSONConsumer consumer;
  void* ctx;
  int pathCap;
  JSONParser* outer;
  int line;
  const char* lineStart;
  int depthBase;            // depth of the outer parser's container (nested parses)
};

QBX_API extern const MyClass JSONObject__myClass;
QBX_API extern const MyClass JSONArray__myClass;
QBX_API extern const MyClass Regexp__myClass;

// Engine. Returns 0, or -1 with the error detail text set.
QBX_API int json_parse(const char* text, JSONConsumer consumer, void* ctx, JSONParser* outer);
// Appends text as a JSON string literal.
QBX_API void json_quote(StringBuffer* out, const char* text);
// Removes trailing zeros (and a bare point) of a number text without exponent.
QBX_API void json_trimNumber(char* text);
// Pretty text of a JSON text, or null with the detail text set.
QBX_API MyString* json_format(const char* text);
// 4GL type declaration proposed for a JSON text, or null with the detail text set.
QBX_API MyString* json_proposeType(const char* text);

// JSON and variables. Conversion failures while filling are reported by
// util_json_parseStatus (0 when every value converted).
QBX_API int util_json_parse(const char* text, Field* target);
QBX_API int util_json_parseStatus(void);
QBX_API MyString* util_json_stringify(Field* value);
QBX_API MyString* util_json_stringifyMode(Field* value, int omitNulls);

// Documents.
QBX_API JSONObject* JSONObject_create(void);
QBX_API int JSONObject_hasProperty(JSONObject* o, MyString* name);
QBX_API int JSONObject_getLength(JSONObject* o);
QBX_API JSONProperty* JSONObject_getProperty(JSONObject* o, MyString* name);
QBX_API void JSONObject_setProperty(JSONObject* o, MyString* name, int kind, const void* payload);
QBX_API void JSONObject_removeProperty(JSONObject* o, MyString* name);
QBX_API void JSONObject_free(JSONObject* o);
QBX_API JSONObject* JSONObject_parse(const char* text);
QBX_API MyString* JSONObject_toString(JSONObject* o);
QBX_API int JSONObject_toQBX(JSONObject* o, Field* target);
QBX_API JSONObject* JSONObject_fromQBX(Field* v);
QBX_API JSONArray* JSONArray_create(void);
QBX_API void JSONArray_free(JSONArray* a);
QBX_API JSONArray* JSONArray_parse(const char* text);
QBX_API MyString* JSONArray_toString(JSONArray* a);
QBX_API int JSONArray_toQBX(JSONArray* a, Field* target);
QBX_API JSONArray* JSONArray_fromQBX(Field* v);

// The package's tables.
QBX_API extern const UsrFunction util_userFunctions[];
QBX_API extern const MyClass* const util_userClasses[];

QBX_EXTERN_C_END
