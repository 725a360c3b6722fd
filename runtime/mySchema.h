// Database schema reader: the tables and columns of a database as the
// compiler tools see them, read from "<db>.sch" (with "<db>.att" and
// "<db>.val") found along QBXDBPATH and indexed in the cache file "<db>.42d".
#pragma once

#include <stdint.h>

#include "qbx_export.h"

struct MyString;

QBX_EXTERN_C_BEGIN

// Display flags of a column (attribute file).
#define DBCOL_BLINK 0x08
#define DBCOL_INVERSE 0x10
#define DBCOL_UNDERLINE 0x20

// One named attribute value of a column (validation file).
typedef struct DbValAttr {
  struct MyString* name;
  struct MyString* value;
  struct DbValAttr* next;
} DbValAttr;

typedef struct DbColumn {
  struct MyString* name;
  struct DbColumn* next;          // next column in file order
  int32_t type;                   // catalog type code, after the mapping of equivalent codes
  int32_t length;
  int32_t notNull;                // 1 or 0
  struct MyString* defaultFormat; // or null
  uint16_t displayFlags;          // DBCOL_*
  DbValAttr* attributes;          // newest line first
  struct DbTable* table;
  int32_t qbxType;                // the language's type code (T_*)
} DbColumn;

typedef struct DbTable {
  struct MyString* name;
  DbColumn* columns;
  struct DbSchema* schema;
} DbTable;

// Index row: a table's name and the offset of its first line in the schema file.
typedef struct DbIndexRow {
  char* name;
  int64_t pos;
  DbTable* table;  // loaded on first lookup, else null
} DbIndexRow;

typedef struct DbSchema {
  struct MyString* name;
  struct MyString* schemaFn;  // path of the schema file
  struct DbSchema* next;      // next schema of the caller's list
  DbIndexRow* tables;         // sorted by name ignoring case
  int32_t count;
  int32_t capacity;
} DbSchema;

// Errors (status values).
#define DBSCHEMA_NOT_FOUND (-6601)
#define DBSCHEMA_MALFORMED (-6634)
#define DBSCHEMA_INDEX_WRITE (-6637)

QBX_API DbSchema* lookupDatabase(DbSchema** list, const char* name, int keepCase, int* status);
QBX_API DbTable* lookupTable(DbSchema* schema, const struct MyString* name, int* status);
QBX_API DbColumn* lookupColumn(DbTable* table, const struct MyString* name);
QBX_API DbSchema* mySchema_cleanup(DbSchema** list);

QBX_EXTERN_C_END
