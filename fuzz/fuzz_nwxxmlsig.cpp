// XML signature and encryption on arbitrary documents: the first Signature
// element is read and verified (with an HMAC key set, then through KeyInfo),
// the first EncryptedData decrypted with an AES key and, failing that, a
// key-encryption key: no crash, no leak, results only within their range,
// and nothing outside the document is fetched (the default policy).
#include <libxml/parser.h>
#include <xmlsec/xmltree.h>

#include <cstdint>
#include <cstdlib>

#include "QbxXmlLib.h"
#include "QbxXmlSecApi.h"
#include "guarded_read.h"

static QbxXmlCryptoKey* hmacKey;
static QbxXmlCryptoKey* aesKey;
static QbxXmlCryptoKey* wrapKey;

static QbxXmlCryptoKey* made(const char* identifier, const char* secret, int length) {
  QbxXmlCryptoKey* k = qbxXmlNewCryptoKey(BAD_CAST identifier);
  qbxXmlCryptoKeySetBinaryKey(k, reinterpret_cast<const unsigned char*>(secret), length);
  qbxXmlCryptoKeySetKeyName(k, BAD_CAST "k");
  return k;
}

static int start() {
  qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  hmacKey = made("http://www.w3.org/2001/04/xmldsig-more#hmac-sha256", "hmac-secret-0123456789", 22);
  aesKey = made("http://www.w3.org/2001/04/xmlenc#aes128-cbc", "0123456789abcdef", 16);
  wrapKey = made("http://www.w3.org/2001/04/xmlenc#kw-aes128", "fedcba9876543210", 16);
  return 0;
}

// The first element of that name in document order, through elements only
// (xmlsec's own finder also enters entity references, whose shared content
// can make it recurse without end).
static xmlNodePtr firstElement(xmlNodePtr node, const xmlChar* name, const xmlChar* ns) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (xmlSecCheckNodeName(node, name, ns)) return node;
    if (xmlNodePtr found = firstElement(node->children, name, ns)) return found;
  }
  return nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int started = start();
  (void)started;
  xmlDocPtr d = fuzzReadGuarded(data, size, XML_PARSE_NONET);
  if (d == nullptr) return 0;
  xmlNodePtr root = xmlDocGetRootElement(d);
  if (xmlNodePtr node = firstElement(root, xmlSecNodeSignature, xmlSecDSigNs)) {
    if (QbxXmlSignature* s = qbxXmlNewSignatureFromNode(node)) {
      xmlDocPtr target = qbxXmlSignatureGetSignatureType(s, 0) == QbxSignatureEnveloping ? nullptr : d;
      int without = qbxXmlSignatureVerify(s, target);
      qbxXmlSignatureSetKey(s, hmacKey);
      int with = qbxXmlSignatureVerify(s, target);
      if (without < -1 || without > 1 || with < -1 || with > 1) std::abort();
      qbxXmlReleaseSignature(s);
    }
  }
  root = xmlDocGetRootElement(d);
  if (xmlNodePtr node = firstElement(root, xmlSecNodeEncryptedData, xmlSecEncNs)) {
    QbxXmlEncryption* enc = qbxXmlNewEncryption();
    qbxXmlEncryptionSetKey(enc, aesKey);
    xmlNodePtr out = qbxXmlEncryptionDecryptElement(enc, QbxEncElementDetached, node);
    if (out) xmlFreeNode(out);
    qbxXmlReleaseEncryption(enc);
    enc = qbxXmlNewEncryption();
    qbxXmlEncryptionSetKeyEncryptionKey(enc, wrapKey);
    out = qbxXmlEncryptionDecryptElement(enc, QbxEncContentDetached, node);
    if (out) xmlFreeNode(out);
    qbxXmlReleaseEncryption(enc);
  }
  xmlFreeDoc(d);
  return 0;
}
