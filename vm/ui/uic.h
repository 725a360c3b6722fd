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
  volatile int interruptsActed = 0;  // also written by the SIGIO handler
  UicTransfers* ft = nullptr;         // file transfers and the last status
};

QBX_API Uic* uic_create(int socket, bool zlib);
// A connection as the profile configures it: zlib streams when
// gui.protocol.format is "zlib" (none when they cannot be opened), the ping
// time-out of gui.protocol.pingTimeout (600 when absent, below 1 none).
QBX_API Uic* uic_createConfigured(int socket);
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
// Applies the mode negotiated by the handshake (bits 1 encapsulation, 2 file
// transfer, 4 compression, 8 ping time-out, 16 transfers through front
// calls). Outside a replay the connection becomes the one the SIGIO handler
// serves and asynchronous notification is turned on.
QBX_API void uic_setConnectedMode(Uic* c, int mode, bool replay);
// Asynchronous notification (SIGIO on input) on or off.
QBX_API void uic_setAsync(Uic* c, bool on);
// Acts on what the SIGIO handler left for the main flow: interrupt and close
// requests, and in framed mode every message waiting.
QBX_API void uic_consumeAsyncEvents(Uic* c);
// Processes waiting messages while transfers are pending or input waits.
QBX_API void uic_pumpMessages(Uic* c);
// The SIGIO handler (installed by uic_setConnectedMode).
QBX_API void uic_sigioHandler(int sig);
// The connection the SIGIO handler serves, or none.
QBX_API Uic* uic_served(void);

// Where the front end is found (QBXSERVER and the autostart display).
enum UicAddressKind { UIC_TCP = 0, UIC_UNIX = 1, UIC_ABSTRACT = 2 };
struct UicAddress {
  int kind = UIC_TCP;
  std::string host;  // TCP host, or the local socket's name
  int port = 6400;
};
QBX_API UicAddress uic_serverAddress(void);
// Index of the wsmap entry listing name; -2 without gui.server.autostart.wsmap.max, -1 when none lists it.
QBX_API int uic_wsmapLookup(const char* name);
// True when the autostart command format holds exactly one integer conversion and nothing else to fill.
QBX_API bool uic_autostartFormatValid(const char* format);
// Connects to the front end (starting one when configured): 0 and *fd, or
// -6300 with the reason in uic_errorText.
QBX_API int uic_connectQbxserver(int* fd);
// Waits for one front end on port: 0 and *fd, or -6300. Listens on
// 127.0.0.1 unless the profile key gui.listen.interface names another address.
QBX_API int uic_listenFrontEnd(int port, int* fd);
// The text of the last connection error.
QBX_API const char* uic_errorText(void);
// Refuses what the front end sent as a protocol error: -6302 with why as the
// error text (in ui_status, or stopping the program when it holds one), and
// the connection is closed.
QBX_API void uic_refuseInput(Uic* c, const char* why);

// zlib opened at run time.
QBX_API ZlibStreams* zlib_create(void);
QBX_API void zlib_free(ZlibStreams* z);
// Deflates with a sync flush on the connection's stream, appending to out; false on failure.
QBX_API bool zlib_compress(ZlibStreams* z, const char* data, size_t length, std::string& out);
// Inflates exactly uncompressed bytes from wire bytes; false when the data is
// bad or does not give exactly that many bytes.
QBX_API bool zlib_uncompress(ZlibStreams* z, const char* data, size_t wireLength, size_t uncompressed,
                             std::string& out);
