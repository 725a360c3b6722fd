// The connection to a front end: plain lines or framed messages (9-byte
// header, optional zlib compression with one stream per direction), the ping
// time-out, and the interrupt and close requests of the front end.
#pragma once

#include <stdint.h>

#include <string>

#include "qbx_export.h"

// Message types.
enum UicMessageType { UIC_AUI = 1, UIC_PING = 2, UIC_INTR = 3, UIC_CLOSEAPP = 4, UIC_FILE_TRANSFER = 5 };
// Mode flags.
#define UIC_FRAMED 1
#define UIC_COMPRESSED 2
#define UIC_FILETRANSFER 4
#define UIC_ASYNC 8
#define UIC_REPLAY 16
#define UIC_TIMEDOUT 32
// Largest body a framed message may declare, before or after compression;
// a larger header is refused as a protocol error.
#define UIC_MAX_MESSAGE (64 * 1024 * 1024)

struct ZlibStreams;
struct UicTransfers;

struct Uic {
  int socket = -1;
  uint8_t flags = 0;
  ZlibStreams* z = nullptr;
  std::string body;        // the AUI message being handed out
  size_t bodyPos = 0;
  bool reading = false;
  int pingTimeout = 600;   // seconds; -1 none
  int interruptsActed = 0;
  UicTransfers* ft = nullptr;  // file transfers and the last status
};

QBX_API Uic* uic_create(int socket, bool zlib);
QBX_API void uic_free(Uic* c);
QBX_API int uic_close(Uic* c);
QBX_API int uic_getSocket(Uic* c);
QBX_API bool uic_canCompress(Uic* c);
// Framed: bit 1 framed, bit 4 compressed when streams exist.
QBX_API void uic_setFramed(Uic* c, bool framed, bool compressed);
QBX_API int uic_write(Uic* c, const char* text, int size);
QBX_API int uic_writeMessage(Uic* c, int type, const char* body, int length);
QBX_API int uic_read(Uic* c, char* buffer, int size);
QBX_API int mysocket_waitReadable(int socket, int seconds);
// Processes waiting messages while transfers are pending or input waits.
QBX_API void uic_pumpMessages(Uic* c);
// The text of the last connection error.
QBX_API const char* uic_errorText(void);

// zlib opened at run time.
QBX_API ZlibStreams* zlib_create(void);
QBX_API void zlib_free(ZlibStreams* z);
// Deflates with a sync flush on the connection's stream; false on failure.
QBX_API bool zlib_compress(ZlibStreams* z, const char* data, size_t length, std::string& out);
// Inflates exactly uncompressed bytes from wire bytes; false when the data is
// bad or does not give exactly that many bytes.
QBX_API bool zlib_uncompress(ZlibStreams* z, const char* data, size_t wireLength, size_t uncompressed,
                             std::string& out);
