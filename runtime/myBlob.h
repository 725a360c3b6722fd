// BYTE and TEXT locators: reference-counted objects saying where a large value lives.
// A BYTE or TEXT variable holds a MyLocator*, or null.
#pragma once

#include <stdint.h>

#include "myAlloc.h"
#include "myField.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct StringBuffer StringBuffer;

// Where the value lives (MyLocRecord.location).
enum { MYLOC_NONE = 0, MYLOC_MEMORY = 1, MYLOC_FILE = 2 };
// Kind of value (MyLocRecord.type).
enum { MYLOC_BYTE = 11, MYLOC_TEXT = 12 };
// Open flags of a file locator; MYLOC_TEMPFILE marks a file the runtime made.
enum { MYLOC_OPENFILE = 16, MYLOC_TEMPFILE = 8 };

// The locator record shared with the database drivers (reached through myloc_getLoc).
typedef struct MyLocRecord {
  int16_t location;          // MYLOC_NONE, MYLOC_MEMORY, MYLOC_FILE
  union {
    struct {
      int32_t capacity;      // bytes of buffer, -1 for none
      char* buffer;
      char* current;         // current position, set to the buffer
      int32_t flags;         // 1 when the buffer was allocated for the locator
    } mem;
    struct {
      char* name;
      int32_t mode;
      int32_t fd;            // not used by the runtime
      int32_t position;
    } file;
  } u;
  int32_t indicator;         // -1 NULL, 0 a value is present
  int32_t type;              // MYLOC_BYTE or MYLOC_TEXT
  int32_t size;              // bytes of a value in memory, -1 unknown or none
  int32_t status;            // 0 after a store, -1 after a failed read
  void* user;                // left to the drivers
  int32_t transferCount;     // left to the drivers
  void* ops[4];              // left to the drivers
  int32_t openFlags;         // MYLOC_OPENFILE (| MYLOC_TEMPFILE) for a file, 0 for memory
} MyLocRecord;

typedef struct MyLocator {
  MyObject hdr;
  MyLocRecord loc;
} MyLocator;

QBX_API extern const MyClass MyByte__myClass;
QBX_API extern const MyClass MyText__myClass;
// Types of the stack values pushed by qbx_pushMyByteP / qbx_pushMyTextP; filled
// when the classes are registered, a built-in descriptor until then.
QBX_API extern FieldType* MyByte__fieldType;
QBX_API extern FieldType* MyText__fieldType;

// Objects and references.
QBX_API MyLocator* MyLocator_create(void);
QBX_API void MyLocator_free(void* locator);
QBX_API void myloc_create(MyLocator** slot, int isText);
QBX_API void myloc_assignLoc(MyLocator** slot, MyLocator* loc);
QBX_API void myloc_unref(MyLocator** slot);
QBX_API void* myloc_getLoc(MyLocator* loc);
QBX_API void qbx_pushMyByteP(MyLocator* loc);
QBX_API void qbx_pushMyTextP(MyLocator* loc);

// Locating.
QBX_API int myloc_locateInMemory(MyLocator** slot, int isByte);
QBX_API int myloc_locateInFile(MyLocator** slot, int isByte, const char* fileName);

// State.
QBX_API int myloc_isNull(MyLocator* loc);
QBX_API int myloc_isLocated(MyLocator* loc);
QBX_API void myloc_setNotNull(MyLocator* loc);
QBX_API void myloc_initNull(MyLocator* loc);
// Size in bytes of a BYTE or TEXT value.
QBX_API int myloc_length(MyLocator* loc);
QBX_API void myloc_getBuffer(MyLocator* loc, char** buffer, int* size);
QBX_API const char* myloc_getFileName(MyLocator* loc);

// Storing.
QBX_API int myloc_assignAsc(MyLocator* loc, const char* text);
QBX_API int myloc_assignBase64(MyLocator* loc, const char* text);
QBX_API int myloc_putData(MyLocator* loc, int append, const char* bytes, int length);
QBX_API int myloc_readFile(MyLocator* loc, const char* path);

// Reading.
QBX_API void myloc_toBuffer(MyLocator* loc, StringBuffer* buffer);
QBX_API int myloc_toAsc(MyLocator* loc, char* buffer, int size);
QBX_API char* myloc_toBase64(MyLocator* loc);
QBX_API int myloc_writeFile(MyLocator* loc, const char* path);
// Runs runner(editor + " " + file) on the value's file; memory values go through a temporary file.
QBX_API void myloc_edit(MyLocator* loc, const char* editor, int (*runner)(const char* command));

// Releasing (FREE).
QBX_API void myloc_free(MyLocator* loc);

// Base64 in the standard alphabet with "=" padding; results are freed with myFree.
QBX_API char* mybase64encode(const unsigned char* bytes, int length);
// Null for a text whose length leaves 1 modulo 4, or one holding a character outside the alphabet.
QBX_API unsigned char* mybase64decode(const char* text, int* length);

QBX_EXTERN_C_END
