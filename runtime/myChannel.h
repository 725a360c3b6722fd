// Channels (mychnl_ family): the base.Channel object, a program's handle on a
// file, a shell command, a TCP connection or a string buffer, read and written
// as lines, as unload-style delimited fields or as CSV/TSV fields.
#pragma once

#include <stdint.h>

#include "myAlloc.h"
#include "myField.h"
#include "myIo.h"
#include "myString.h"
#include "myStringBuffer.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Flags of MyChannel.flags.
#define MYCHNL_CSV 1           // CSV quoting mode (delimiter "," or tab)
#define MYCHNL_FIELD_WRITTEN 2  // a field was already written on the current output line
#define MYCHNL_READ_FAILED 4    // a read failed: the input ends there, later reads find nothing

// Error numbers of the channel functions.
#define MYCHNL_E_OPEN (-6340)
#define MYCHNL_E_MODE (-6341)
#define MYCHNL_E_PROCESS (-6342)
#define MYCHNL_E_PIPEMODE (-6343)
#define MYCHNL_E_NOWRITE (-6344)
#define MYCHNL_E_WRITE (-6345)
#define MYCHNL_E_NOREAD (-6346)
#define MYCHNL_E_CONNECT (-8084)
#define MYCHNL_E_SOCKMODE (-8085)
#define MYCHNL_E_TIMEOUT (-8086)
#define MYCHNL_E_DELIMITER (-10099)

typedef struct MyChannel {
  MyObject hdr;
  int32_t isEof;          // 1 at the end of input and for channels that cannot be read
  int32_t unused;
  char delimiter;         // field delimiter, 0: a whole line is one field
  char* cursor;           // next unread field position in the line buffer, or null
  BufferedWriter* writer; // counted (the channel is its holder), or null
  BufferedReader* reader; // counted, or null
  StringBuffer* line;     // current input line
  StringBuffer* cont;     // continuation line
  int32_t pid;            // child of a read-write pipe, or 0
  uint8_t flags;
  char kind;              // 'f' file, 'p' pipe, 's' socket, 0 closed (and string channels)
  int32_t acceptPending;  // a server channel must accept a client before reading
  int32_t sock;           // listening socket of a server channel, or 0
  int32_t readError;      // error number of the last read when its read(2) failed, else 0
} MyChannel;

QBX_API extern const MyClass MyChannel__myClass;
QBX_API extern struct FieldType* MyChannel__fieldType;

// Life cycle.
QBX_API MyChannel* MyChannel_create(void);
// Closes the channel (always): 0, or MYCHNL_E_WRITE with the cause as the
// error detail when the flush of what its writer held failed.
QBX_API int mychnl_close(MyChannel* channel);
QBX_API void MyChannel_free(MyChannel* channel);

// Opening: 0 or one of the error numbers above.
QBX_API int mychnl_openFile(MyChannel* channel, const char* path, const char* mode, int allowStandard);
QBX_API int mychnl_openPipe(MyChannel* channel, const char* command, const char* mode);
QBX_API int mychnl_openClientSocket(MyChannel* channel, const char* host, int port, const char* mode, int timeout);
QBX_API int mychnl_openServerSocket(MyChannel* channel, const char* host, int port, const char* mode);
QBX_API int mychnl_openString(MyChannel* channel, StringBuffer* buffer, const char* mode);

// Delimiters.
QBX_API int mychnl_setDelimiter(MyChannel* channel, const char* text);
QBX_API void mychnl_noDelimiter(MyChannel* channel);

// Lines and bytes (results borrowed; null at the end of input).
QBX_API MyString* mychnl_readLine(MyChannel* channel);
QBX_API MyString* mychnl_readOctets(MyChannel* channel, int n);
QBX_API int mychnl_writeLine(MyChannel* channel, const MyString* text);
QBX_API int mychnl_writeNoNL(MyChannel* channel, const MyString* text);
QBX_API int mychnl_writeS(MyChannel* channel, const char* text);
QBX_API int mychnl_writeC(MyChannel* channel, int character);
QBX_API int mychnl_flush(MyChannel* channel);

// Fields.
QBX_API int mychnl_readLn(MyChannel* channel);
QBX_API int mychnl_readField(MyChannel* channel, Field* variable);
QBX_API int mychnl_hasMoreTokens(MyChannel* channel);
QBX_API int mychnl_writeField(MyChannel* channel, Field* variable);
QBX_API int mychnl_writeLn(MyChannel* channel);

// State.
QBX_API int mychnl_isEof(MyChannel* channel);
// The error of the last read (readLine, readOctets, readLn and the fields it
// reads on further lines) whose read(2) failed: the open error of the
// channel's kind (-6340 a file or the standard input, -6342 a pipe, -8084 a
// socket) with the cause stored as the error detail; 0 when the read had
// none (its end of input, a read cut by the end of the program).
QBX_API int mychnl_readError(MyChannel* channel);
QBX_API int mychnl_dataAvailable(MyChannel* channel);

QBX_EXTERN_C_END
