// Concatenation buffer: turns a list of values into one line of text for the display statements.
// Numbers are written by the entries of a formatting profile; COLUMN pads the line to a column.
#pragma once

#include <stdint.h>

#include "myField.h"
#include "myNumConv.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

#define CONCAT_INLINE 256
#define CONCAT_GROWS 0x01

typedef struct ConcatBuffer {
  char* text;                 // NUL-terminated; the inline area or an allocated block
  const AscFormat* profile;   // 7 entries: DECIMAL, SMALLFLOAT, FLOAT, TINYINT, SMALLINT, INTEGER, BIGINT
  uint8_t flags;
  int32_t capacity;           // bytes for the text, NUL included
  int32_t length;             // bytes of text
  int32_t characters;         // kept only under character length semantics
  char inlineArea[CONCAT_INLINE];
} ConcatBuffer;

// Profile 1 writes numbers unpadded, profile 2 and the default right-align them.
QBX_API extern const AscFormat concatProfile1[7];
QBX_API extern const AscFormat concatProfile2[7];
QBX_API extern const AscFormat concatProfileDefault[7];

QBX_API ConcatBuffer* initConcatBuffer(ConcatBuffer* b, int profile, int size);
QBX_API void appendFieldToConcatBuffer(ConcatBuffer* b, Field* f);
QBX_API void deleteConcatBuffer(ConcatBuffer* b);

QBX_EXTERN_C_END
