// Sockets: blocking TCP and Unix-domain client connections with a connection
// time-out, and TCP listening sockets, over the BSD socket interface.
#pragma once

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// 0 and *fd on success, -1 on failure, -2 when the time-out (seconds, <= 0 for
// none) expired; failures store an error detail through qbx_setErrMsg.
QBX_API int mysocket_connect(int* fd, const char* host, int port, int timeout);
// A name whose first byte is 0 denotes an abstract socket (the name follows it).
QBX_API int mysocket_connectUnix(int* fd, const char* name);
// Listens on a numeric IPv4 address, or on all addresses for a null or empty host.
QBX_API int mysocket_listen(int* fd, const char* host, int port);
QBX_API int mysocket_close(int fd);
QBX_API void mySocket_init(void);
QBX_API void _mySocket_cleanup(void);

QBX_EXTERN_C_END
