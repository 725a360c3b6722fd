// Buffered reader and writer on plain descriptors: files, pipes, sockets,
// the standard streams, and writers that append to a StringBuffer.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "qbx_export.h"

struct StringBuffer;
struct MyString;

#define QBX_IO_BUFSIZE 4096

// Reader flags.
#define BR_FLAG_LF 1   // the last line returned ended with a line feed
#define BR_FLAG_BOM 2  // the next line may start with a UTF-8 byte-order mark to drop
#define BR_FLAG_CLOSED 4  // freed while in use: closed, the memory goes when the use ends

// Writer flags.
#define BW_FLAG_AUTOFLUSH 1  // flush after every line
#define BW_FLAG_CLOSED 2     // freed while in use: closed, the memory goes when the use ends
#define BW_FLAG_MIDLINE 4    // the last byte written is no line feed

QBX_EXTERN_C_BEGIN

typedef struct BufferedReader {
  int32_t refCount;
  char buf[QBX_IO_BUFSIZE];  // bytes read but not yet returned
  int32_t len;               // bytes in buf, -1 after a read error
  int32_t fd;
  uint8_t flags;
  FILE* pipe;                // stream of br_popen, else null
  int32_t status;            // errno of the last read's error, 0 when it had none
  int32_t pos;               // offset of the first unreturned byte in buf
  int32_t uses;              // reads under way (4GL code may run in their wait)
} BufferedReader;

typedef struct BufferedWriter {
  char buf[QBX_IO_BUFSIZE];  // bytes not yet written
  int32_t fd;                // -1 for a writer into a StringBuffer
  int32_t count;             // bytes pending in buf
  int32_t refCount;
  FILE* pipe;                // stream of bw_popen, else null
  struct StringBuffer* sb;   // target of a string writer (counted), else null
  uint8_t flags;
  int32_t status;            // errno of the last failed write
  int32_t uses;              // writes under way (4GL code may run in their wait)
  struct StringBuffer* later;  // what 4GL code wrote in that wait: written after the line
  int32_t sent;              // bytes of buf the flush under way passed on
  struct BufferedWriter* nextOpen;  // the writers on descriptors, for the end (bw_finishAll)
  struct BufferedWriter* prevOpen;
} BufferedWriter;

// The virtual machine's standard streams, filled once by its start.
QBX_API extern BufferedReader* runtime_in;
QBX_API extern BufferedWriter* runtime_out;

QBX_API BufferedReader* br_fopen(const char* path);
QBX_API BufferedReader* br_popen(const char* command);
QBX_API BufferedReader* br_stdin(void);
QBX_API BufferedReader* br_fdopen(int fd);
QBX_API int br_readln(BufferedReader* reader, struct StringBuffer* line);
QBX_API int br_readOctets(BufferedReader* reader, struct StringBuffer* out, int n);
QBX_API int br_getStatus(BufferedReader* reader);
QBX_API void BufferedReader_free(BufferedReader* reader);

QBX_API BufferedWriter* bw_fopen(const char* path, const char* mode);
QBX_API BufferedWriter* bw_popen(const char* command, const char* mode);
QBX_API BufferedWriter* bw_stdout(void);
QBX_API BufferedWriter* bw_stderr(void);
QBX_API BufferedWriter* bw_fdopen(int fd);
QBX_API BufferedWriter* bw_stringWriter(struct StringBuffer* buffer);
QBX_API int bw_writeSN(BufferedWriter* writer, const char* bytes, int n);
QBX_API int bw_write(BufferedWriter* writer, const struct MyString* string);
QBX_API int bw_writeS(BufferedWriter* writer, const char* text);
QBX_API int bw_writeB(BufferedWriter* writer, const struct StringBuffer* buffer);
QBX_API int bw_writeI(BufferedWriter* writer, int n);
QBX_API int bw_writeln(BufferedWriter* writer);
QBX_API int bw_flush(BufferedWriter* writer);
// The process ends: passes on what the writer holds, also when 4GL code that
// ran in the wait of a flush of it ends the program (the terminate function
// calling EXIT PROGRAM): the rest of that flush's buffer, then what the code
// wrote, its first line on a line of its own. At an end a signal asked for,
// which must not wait for a reader, only what the descriptor takes at once.
// 0, or -1 when a write failed (its errno in the status word and errno).
QBX_API int bw_finish(BufferedWriter* writer);
// bw_finish for every writer on a descriptor but skip (the standard output,
// which its owner finishes): the channels', one whose flush 4GL code
// interrupted, a report's. report, when not null, hears each failure with
// its errno, also a failure bw_noteLost kept. The count of failures.
QBX_API int bw_finishAll(BufferedWriter* skip, void (*report)(int err));
// At an end of the program no signal asked for: every writer into a command
// (bw_popen) that is still open is closed and its command waited for, as its
// close does, so what it was given is taken before the program ends; then
// report(status) for each command whose wait status is not 0. The count of those.
QBX_API int bw_endCommands(void (*report)(int status));
// A command the program writes into that no bw_popen writer holds (a two-way
// pipe channel, an XML writer's command): bw_endCommands calls end(handle),
// which passes on what is held, closes the command's input, waits for it and
// returns its wait status. Unwatched when its owner closes it first; both
// calls are harmless for a handle that is not (or no longer) watched.
QBX_API void bw_watchCommand(void* handle, int (*end)(void* handle));
QBX_API void bw_unwatchCommand(void* handle);
// A command already waited for whose failure no error may carry (a report
// restarted by a START that may fail itself): bw_endCommands reports it
// first. 0 forgets it (the START's error carried it after all).
QBX_API void bw_noteCommandLost(int status);
// The text of a command's wait status: "exit status: N", or "killed by signal
// N (NAME)" for one a signal ended. Always ended by a NUL within size bytes.
QBX_API void bw_commandStatusText(int status, char* out, size_t size);
QBX_API void bw_setAutoFlush(BufferedWriter* writer);
QBX_API int bw_isatty(BufferedWriter* writer);
QBX_API int bw_getStatus(BufferedWriter* writer);
// Keeps the cause of a last flush that failed where no caller hears it, for
// the next bw_finishAll (the first one counts).
QBX_API void bw_noteLost(int err);
// Passes on what the writer holds, closes its descriptor and frees it: 0, or
// -1 when that last flush failed (its errno in errno and the error detail);
// the writer is gone either way.
QBX_API int bw_close(BufferedWriter* writer);
// bw_close, a failure of its flush kept by bw_noteLost.
QBX_API void BufferedWriter_free(BufferedWriter* writer);

QBX_EXTERN_C_END
