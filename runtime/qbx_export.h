// Export marker of the libraries' C entry points.
// Everything is built hidden; only what carries QBX_API is seen by other libraries.
#pragma once

#define QBX_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define QBX_EXTERN_C_BEGIN extern "C" {
#define QBX_EXTERN_C_END }
#else
#define QBX_EXTERN_C_BEGIN
#define QBX_EXTERN_C_END
#endif
