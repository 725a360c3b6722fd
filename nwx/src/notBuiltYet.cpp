// Entry points of the web-services library whose families are not built yet.
// Each stops the program with an internal error naming itself, so a call can
// never pass silently. One function per entry, sorted by name.
#include "myLog.h"

#define NWX_NOT_BUILT(name) msgInternalError("notBuiltYet", __LINE__, "%s is not built yet", name)

extern "C" {

void CryptoKey__Release(void*) { NWX_NOT_BUILT("CryptoKey__Release"); }

void CryptoX509__Release(void*) { NWX_NOT_BUILT("CryptoX509__Release"); }

void Digest__Release(void*) { NWX_NOT_BUILT("Digest__Release"); }

void Encryption__Release(void*) { NWX_NOT_BUILT("Encryption__Release"); }

void Signature__Release(void*) { NWX_NOT_BUILT("Signature__Release"); }

void StaxWriter__Release(void*) { NWX_NOT_BUILT("StaxWriter__Release"); }

void releaseXsltTransformer(void*) { NWX_NOT_BUILT("releaseXsltTransformer"); }

}  // extern "C"
