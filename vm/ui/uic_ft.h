// File transfer over the framed front-end connection (uic_FT_ family): the
// program's puts and gets, and the files the front end asks the runtime for.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>

#include "qbx_export.h"
#include "uic.h"

// FILE_TRANSFER subtypes (byte 0 of the body; bytes 1-4 the transfer id).
enum {
  UI_FT_PUSH_REQ = 1,
  UI_FT_GET_REQ = 2,
  UI_FT_BODY = 3,
  UI_FT_EOF = 4,
  UI_FT_STATUS = 5,
  UI_FT_ACKFT_REQ = 6,
};

// Transfer status codes.
enum UicTransferStatus {
  UI_FT_OK = 0,
  UI_FT_INTR = 1,
  UI_FT_SOCK = 2,
  UI_FT_ABORTED = 3,
  UI_FT_SOURCE = 4,
  UI_FT_DEST = 5,
  UI_FT_INVSTATE = 6,
  UI_FT_NOTAVAIL = 7,
};

// Transfer states.
enum { UI_FT_S_INIT = 0, UI_FT_S_SEND = 1, UI_FT_S_RECEIVE = 2, UI_FT_S_EOF = 3, UI_FT_S_DONE = 4 };

// Data bytes carried by one BODY message at most.
#define UI_FT_CHUNK 32000
// Answer to a GET_REQ whose copy on the front end is current.
#define UI_FT_CACHED "!!__cached__!!"

struct UicTransfer {
  UicTransfer* next = nullptr;
  FILE* file = nullptr;
  uint32_t size = 0;
  int32_t id = 0;
  int state = UI_FT_S_INIT;
  std::string localName;    // target of a get: the file renamed over on success
  std::string tempName;     // where a get receives its data until it succeeds
};

// The connection's transfers, in creation order, and the last finished status.
struct UicTransfers {
  UicTransfer* first = nullptr;
  int lastStatus = UI_FT_OK;
  std::string imagePath;    // QBXIMAGEPATH when the connection was created
};

// Processes one FILE_TRANSFER message body.
QBX_API void uic_FT_processMessage(Uic* c, const std::string& body);
// Sends BODY chunks of the first transfer while no input is waiting.
QBX_API void uic_FT_sendPending(Uic* c);
// True while the connection has transfers.
QBX_API bool uic_FT_pending(Uic* c);
// Releases every transfer of the connection (its files, partial gets removed).
QBX_API void uic_FT_free(Uic* c);
// The connection the hooks use and the hooks themselves, chosen by the
// negotiated mode (bit 16: transfers combined with front calls).
QBX_API void uic_FT_setConnectedMode(Uic* c, int mode);
QBX_API extern Uic* uic_ftConnection;
QBX_API extern int (*getFileImpl)(const char* local, const char* remote);
QBX_API extern int (*putFileImpl)(const char* local, const char* remote);
QBX_API int uic_putFile(const char* local, const char* remote);
QBX_API int uic_getFile(const char* local, const char* remote);
QBX_API int uic_putFileFC(const char* local, const char* remote);
QBX_API int uic_getFileFC(const char* local, const char* remote);
// The status-to-result mapping of a finished transfer.
QBX_API int uic_FT_statusResult(int status);

QBX_EXTERN_C_BEGIN
// The program's puts and gets: 0 or an error number.
QBX_API int qbxGetFile(const char* remote, const char* local);
QBX_API int qbxPutFile(const char* local, const char* remote);
// The standard front call qbx_putfile (put) or qbx_getfile with the two names; 0 on success.
QBX_API int fileToURL_putOrGetFile(int put, const char* first, const char* second);
QBX_EXTERN_C_END
