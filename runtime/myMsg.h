// Message files: binary .iem files that hold the texts of error numbers.
// A fixed routing table sends every number to its file, opened lazily under
// <QBXDIR>/msg/<locale>/ (falling back to en_US), mapped and binary-searched.
#pragma once

#include <stdint.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// An opened (mapped) message file. Layout of the file, all big-endian:
//   0xFE, format 'h' (16-bit numbers) or 'i' (32-bit), u16 count,
//   count entries {number (i16 or i32), u16 length, u32 offset} sorted by
//   number, then the texts, each followed by a NUL.
typedef struct MessageFile {
  int32_t size;
  const unsigned char* data;
  const unsigned char* entries;
  int32_t count;
  int32_t wide;  // format 'i'
} MessageFile;

// A known file of the routing table.
typedef struct MessageFileSlot {
  const char* name;
  int32_t opened;
  MessageFile* file;
} MessageFileSlot;

// One row of the routing table: absolute numbers lowest..highest go to slot.
typedef struct MessageRange {
  MessageFileSlot* slot;
  int32_t lowest;
  int32_t highest;
} MessageRange;

QBX_API const char* mymsg_getEntS(int number);

QBX_API MessageFile* mf_open(const char* path);
QBX_API const char* mf_read(MessageFile* f, int number);
QBX_API void mf_close(MessageFile* f);
QBX_API void _mf_getRange(MessageFile* f, int* lowest, int* highest);
QBX_API int mf_openExtraMessageFile(const char* name);

// Tools: the message compiler and its inverse (see tools/qbxmsgc).
QBX_API int mf_compile(const char* source, const char* output);
QBX_API int mf_decompile(const char* path);

QBX_API void _myMessage_cleanup(void);

// How the installation directory was found, for the text given when a
// message file is missing (e.g. "two folders above /opt/qbx/bin/qbxrun, the program running");
// null: from QBXDIR. Set by a front end that fills QBXDIR itself.
QBX_API void mymsg_setInstallationOrigin(const char* how);

QBX_EXTERN_C_END
