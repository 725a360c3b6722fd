// The web-services library's start and end (webservice::NWXLib): reads the
// profile keys of the web-services families once and hands them to the XML
// library and the transport; supplies the private-key password callback.
#pragma once

#include "qbx_export.h"

struct _QBXSID;

namespace webservice {

class QBX_API NWXLib {
 public:
  // Counted start: the first call does the work and answers 1 (started) or
  // 0 (failed); a failed start undoes what it did and lowers the counter, so
  // the next call tries again and reports the failure again.
  static int Initialize();
  // Counted end: the call that brings the counter back to 0 ends the library.
  static void Terminate();

  // The private-key password callback given to the XML library and to the
  // transport: the length of the password written into buffer (at most
  // size - 1 bytes, NUL-terminated), 0 when none, negative when the agent's
  // answer cannot be decrypted.
  static int KeyPasswordCallback(char* buffer, int size, int rwflag, const char* keyFileName);

  // The profile's transport settings (Initialize only), and the transport's
  // end (Terminate only).
  static bool InitializeTransportLayer();
  static void FinalizeTransportLayer();

  static int _initialized;
  static int _debugLevel;  // 0-3, from QBXWSDEBUG
  static int _jsonSchema;  // nwx.jsonschema.support
};

}  // namespace webservice
