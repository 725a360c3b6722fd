// Security library: what its files share and nobody outside calls (the OCSP
// check run by the handshake, the trace lines of the TLS layer).
#pragma once

#include <openssl/ssl.h>

// The OCSP check of a finished handshake: true when OCSP checking is off or
// the responder (stapled or asked) says good; else false with the last TLS
// error set ("OCSP: Certificate revoked", "OCSP: Unknown verification status").
bool qbxOcspCheck(SSL* ssl);
// Whether a transport callback is installed (OCSP checking on).
bool qbxOcspEnabled();
// Frees the responder URL copy (the crypto layer's last termination).
void qbxOcspRelease();

// One trace line of the security library at error priority under
// "QBX:WS:src/impl/Qbx_Security:<line>", only while QBXWSDEBUG is above 0.
void qbxSecurityTrace(int line, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool qbxSecurityTracing();
