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

  // Network hooks of the XML library for http, https, tcp and tcps URIs
  // (NWXLibNetwork.cpp), installed by Initialize. A read handle is the
  // response, a write handle the request. CloseForWrite: 0 written, -2 the
  // server asks for credentials the request can give (write again: the next
  // open for write to the same place takes the kept request), -1 failure.
  static void* XmlNetworkURIOpenForRead(const char* uri);
  static int XmlNetworkURIRead(void* handle, char* buffer, int size);
  static int XmlNetworkURICloseForRead(void* handle);
  static void* XmlNetworkURIOpenForWrite(const char* uri);
  static int XmlNetworkURIWrite(void* handle, const char* data, int size);
  static int XmlNetworkURICloseForWrite(void* handle);
  // The MIME type sent as Accept and expected of bodies (stored, not
  // copied); null restores text/xml.
  static void XmlNetworkURIChangeMimeType(const char* mime);
  // Frees the kept write request (Terminate).
  static void XmlNetworkRelease();

  // MIME types by file extension, read once from <QBXDIR>/lib/wse/mime.cfg
  // (NWXLibMime.cpp); an unknown extension is "application/octet-stream".
  static void MimeTypeLoad();
  static const char* GetMimeTypeFromExtension(const char* extension);
  // Frees the table (Terminate); the next lookup loads the file again.
  static void MimeTypeRelease();

  // RSA with PKCS #1 v1.5 padding over PEM key files, texts in Base64
  // (NWXLibCrypto.cpp): malloc'ed results, null on any failure.
  static char* RSAEncrypt(const char* keyFile, const char* text);
  static char* RSADecrypt(const char* keyFile, const char* base64Text);
  static void SHA1(unsigned char* data, int length, unsigned char* digest);

  static int _initialized;
  static int _debugLevel;  // 0-3, from QBXWSDEBUG
  static int _jsonSchema;  // nwx.jsonschema.support
};

}  // namespace webservice
