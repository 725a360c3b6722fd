// Shared helpers of xml.CryptoX509, xml.CryptoKey and xml.keystore: the
// crypto flag, text conversions, the library's error text, key and
// certificate file names resolved through the profile, feature values.
#pragma once

#include <strings.h>
#include <unistd.h>

#include <cstring>

#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "QbxXmlSecApi.h"
#include "XMLLibrary.h"
#include "XMLMethod.h"

// Payloads of xml.CryptoX509 and xml.CryptoKey: the library's object, owned.
typedef struct CryptoX509Object {
  MyObject header;
  QbxXmlX509* x509;
} CryptoX509Object;

typedef struct CryptoKeyObject {
  MyObject header;
  QbxXmlCryptoKey* key;
} CryptoKeyObject;

QBX_EXTERN_C_BEGIN
QBX_API CryptoX509Object* CryptoX509__New(QbxXmlX509* certificate);
QBX_API CryptoKeyObject* CryptoKey__New(QbxXmlCryptoKey* key);
QBX_API void CryptoX509__Release(void* object);
QBX_API void CryptoKey__Release(void* object);
QBX_EXTERN_C_END

namespace cryptomethod {

// The crypto flag of the library start; -15647 when it is 0.
inline bool cryptoMissing() { return _qbxXmlCryptoAvailable() == 0; }


// The detail of a -15648 failure: the library's last error text.
inline const char* libraryError() {
  const char* text = qbxXmlSecGetLastErrorMsg();
  return text && *text ? text : nullptr;
}

using xmlmethod::XText;

// Pushes a UTF-8 text converted to the locale set (NULL for none); false when
// a character could not be converted (NULL pushed then).
inline bool pushConverted(const xmlChar* text) {
  if (!text) {
    qbx_pushNull();
    return true;
  }
  char error = 0;
  char* s = qbxXmlCreateStringErr(text, &error);
  if (s) {
    qbx_pushMyStringP(mystr_create(s));
    qbxXmlReleaseString(s);
  } else {
    qbx_pushNull();
  }
  return !error && s;
}

// Pushes an ASCII text of the library (Base64, identifiers) as it is, and
// frees it; NULL for none.
inline void pushOwnedAscii(xmlChar* text) {
  if (!text) {
    qbx_pushNull();
    return;
  }
  qbx_pushMyStringP(mystr_create(reinterpret_cast<const char*>(text)));
  xmlFree(text);
}

// A file text without "." that names no existing file is a name looked up in
// the profile (xml.<name>.key or xml.<name>.x509); null when that is not
// defined. Any other text is the file name itself.
inline const char* resolveFile(const MyString* text, const char* (*lookup)(const char*)) {
  if (std::strchr(text->chars, '.') || access(text->chars, F_OK) == 0) return text->chars;
  return lookup(text->chars);
}

// A boolean feature value: 1, 0, or -1 for any other text.
inline int booleanValue(const MyString* v) {
  if (!v) return -1;
  if (!strcasecmp(v->chars, "true") || !std::strcmp(v->chars, "1")) return 1;
  if (!strcasecmp(v->chars, "false") || !std::strcmp(v->chars, "0")) return 0;
  return -1;
}

// The library handle of a document or node argument; null for NULL.
inline xmlDocPtr popDocument() {
  void* o = nullptr;
  qbx_pop_DOMDocumentP(&o);
  return o ? static_cast<_DOMDocument*>(o)->doc : nullptr;
}

inline xmlNodePtr popNode() {
  void* o = nullptr;
  qbx_pop_DOMNodeP(&o);
  return o ? static_cast<_DOMNode*>(o)->node : nullptr;
}

}  // namespace cryptomethod
