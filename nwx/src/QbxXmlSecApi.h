// XML security layer of the XML library: canonicalisation, the counted start
// of xmlsec with its keys manager, the algorithm tables and the last error.
#pragma once

#include <libxml/tree.h>
#include <openssl/types.h>
#include <libxml/xmlIO.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/errors.h>
#include <xmlsec/keys.h>
#include <xmlsec/keysmngr.h>
#include <xmlsec/keyinfo.h>
#include <xmlsec/transforms.h>
#include <xmlsec/xmldsig.h>

#include "QbxXml.h"
#include "QbxXmlDomApi.h"

QBX_EXTERN_C_BEGIN

// ---- Canonicalisation ---------------------------------------------------

// Node-set membership test: nonzero when node (an element, attribute, text,
// or a namespace record cast to a node) belongs to the set; parent is the
// element that carries it.
typedef int (*QbxXmlC14NVisibleCallback)(void* userData, xmlNodePtr node, xmlNodePtr parent);

// Modes of vxm_xmlC14NExecute.
enum { QBX_C14N_1_0 = 0, QBX_C14N_EXCLUSIVE_1_0 = 1, QBX_C14N_1_1 = 2 };

// Error codes (domain XML_FROM_C14N) beside libxml2's 1 and 2.
enum {
  QBX_C14N_ERR_CREATE_CTXT = 1950,
  QBX_C14N_ERR_REQUIRES_UTF8 = 1951,
  QBX_C14N_ERR_CREATE_STACK = 1952,
  QBX_C14N_ERR_INVALID_NODE = 1953,
  QBX_C14N_ERR_UNKNOW_NODE = 1954,
  QBX_C14N_ERR_RELATIVE_NAMESPACE = 1955,
};

// Writes the canonical form of the document (or of the node set that the
// callback selects) to output, which must have no character converter.
// inclusivePrefixes (NULL-terminated, "#default" for the default namespace)
// counts in the exclusive mode only. Returns the count of the final flush,
// or -1 with libxml2's last error set (domain 21).
QBX_API int vxm_xmlC14NExecute(xmlDocPtr doc, QbxXmlC14NVisibleCallback visible, void* userData, int mode,
                               xmlChar** inclusivePrefixes, int withComments, xmlOutputBufferPtr output);

// ---- Start, tables and errors -------------------------------------------

// Key usage of an algorithm and key type of a key.
enum { QbxSignature = 0, QbxDataEncryption = 1, QbxKeyEncryption = 2, QbxKeyAgreement = 3 };
typedef int QbxXmlKeyUsage;
enum { QbxKeyTypeNone = 0, QbxKeyTypeHmac = 1, QbxKeyTypeSymmetric = 2, QbxKeyTypePublic = 3, QbxKeyTypePrivate = 4 };
typedef int QbxXmlKeyType;

// The algorithm class of Diffie-Hellman, which has no transform.
#define QBX_XMLSEC_DH_CLASS ((xmlSecTransformId)1)

// KeyInfo content bits (also the feature bits of a certificate).
enum {
  QBX_KEYINFO_KEYNAME = 0x0001,
  QBX_KEYINFO_KEYVALUE = 0x0002,
  QBX_KEYINFO_RM_DSAKEYVALUE = 0x0004,
  QBX_KEYINFO_RM_RSAKEYVALUE = 0x0008,
  QBX_KEYINFO_RM_X509DATA = 0x0010,
  QBX_KEYINFO_RM_RAWX509CERT = 0x0020,
  QBX_KEYINFO_RM_ENCRYPTEDKEY = 0x0040,
  QBX_KEYINFO_X509_CERT = 0x0100,
  QBX_KEYINFO_X509_SUBJECTNAME = 0x0200,
  QBX_KEYINFO_X509_ISSUERSERIAL = 0x0400,
  QBX_KEYINFO_X509_SKI = 0x0800,
  QBX_KEYINFO_X509_CRL = 0x1000,
};

QBX_API int _qbxXmlSecInitialize(xmlSecErrorsCallback errors, const char* trustedList, const char* untrustedList,
                                 const char* signaturePrefix, const char* encryptionPrefix,
                                 QbxXmlPasswordCallback passwordCallback);
QBX_API void _qbxXmlSecTerminate(void);
QBX_API int qbxXmlSecIsDynamicCryptoLibLoaded(void);
QBX_API const char* qbxXmlSecGetLastErrorMsg(void);

QBX_API int qbxXmlSignatureRetrieveTransformMethodFromURL(const xmlChar* url);
QBX_API const xmlChar* qbxXmlSignatureRetrieveTransformMethod(int method);
QBX_API int qbxXmlSignatureRetrieveDigestMethodFromURL(const xmlChar* url);
QBX_API const xmlChar* qbxXmlSignatureRetrieveDigestMethod(int method);
QBX_API int qbxXmlEncryptionRetrieveEncryptionMethodFromURL(const xmlChar* url);
QBX_API const xmlChar* qbxXmlEncryptionRetrieveEncryptionMethod(int method);
QBX_API int qbxXmlEncryptionRetrieveKeyEncryptionMethodFromURL(const xmlChar* url);
QBX_API const xmlChar* qbxXmlEncryptionRetrieveKeyEncryptionMethod(int method);
QBX_API int qbxXmlDeriveKeyMethodFromURL(const xmlChar* url);

// Shared by keys, certificates, signatures and encryption.
QBX_API xmlSecTransformId _qbxXmlSecAlgorithmFromURL(const xmlChar* url, QbxXmlKeyUsage* usage);
QBX_API const xmlChar* _qbxXmlSecAlgorithmURL(xmlSecTransformId algorithm);
QBX_API QbxXmlKeyType _qbxXmlSecKeyTypeOf(xmlSecTransformId algorithm, xmlSecKeyPtr key);
QBX_API xmlSecKeyDataId _qbxXmlSecSymmetricKeyDataOf(xmlSecTransformId algorithm, unsigned int* bits);
QBX_API xmlSecKeyDataId _qbxXmlSecAsymmetricKeyDataOf(xmlSecTransformId algorithm);
QBX_API xmlSecKeyDataId _qbxXmlSecHmacKeyDataOf(xmlSecTransformId algorithm);
QBX_API int _qbxXmlSecFillKeyInfo(unsigned int flags, xmlNodePtr keyInfo, const xmlChar* keyURI,
                                  const xmlChar* certURI);
QBX_API void _qbxXmlSecRebindNamespaces(xmlDocPtr doc, xmlNodePtr element);
QBX_API void _qbxXmlSecCaptureNamespaces(xmlNsPtr* holder, xmlNodePtr node);
QBX_API xmlNodePtr _qbxXmlSecFindReference(xmlNodePtr first, int n);
QBX_API xmlNodePtr _qbxXmlSecFindObject(xmlNodePtr first, int n);
QBX_API xmlNodePtr _qbxXmlSecFindTransforms(xmlNodePtr reference);

// Process-wide state the other security families use (valid while started).
QBX_API const xmlChar* _qbxXmlSecSignaturePrefix(void);
QBX_API const xmlChar* _qbxXmlSecEncryptionPrefix(void);
QBX_API xmlSecKeysMngrPtr _qbxXmlSecKeysManager(void);
QBX_API xmlSecKeyInfoCtxPtr _qbxXmlSecKeyInfoContext(void);
QBX_API QbxXmlPasswordCallback _qbxXmlSecPasswordCallback(void);
// The keys manager's own key lookup, saved at start, so that a lookup hook
// installed for one operation can be removed again.
QBX_API xmlSecGetKeyCallback _qbxXmlSecDefaultKeyLookup(void);
// Sets the shared key-information context for one key read or write.
QBX_API void _qbxXmlSecSetKeyContext(xmlSecKeyDataId keyData, xmlSecKeyDataType type, xmlSecKeyUsage usage,
                                     int mode, unsigned int flags, unsigned int flags2);

// The canonicalisation and enveloped-signature transforms of the layer,
// which take the slots of xmlsec's own in its transform list at start.
QBX_API xmlSecTransformId _qbxXmlSecC14NTransform(int mode, int withComments);
QBX_API xmlSecTransformId _qbxXmlSecEnvelopedTransform(void);
QBX_API int _qbxXmlSecRegisterTransforms(void);

// ---- Crypto keys ---------------------------------------------------------

// bit 0 of flags: write the key value into KeyInfo; bit 1: derived key that
// still waits for its derivation.
enum { QBX_KEY_FLAG_KEYVALUE = 0x01, QBX_KEY_FLAG_DERIVED = 0x02 };

typedef struct QbxXmlCryptoKey {
  QbxXmlKeyUsage usage;
  xmlSecTransformId algorithm;
  xmlSecKeyDataId keyData;
  xmlSecKeyPtr key;
  unsigned int size;
  unsigned char flags;
  xmlChar* name;
  xmlChar* retrievalMethod;
} QbxXmlCryptoKey;

QBX_API QbxXmlCryptoKey* qbxXmlNewCryptoKey(const xmlChar* identifier);
QBX_API QbxXmlCryptoKey* qbxXmlNewCryptoDerivedKey(const xmlChar* identifier);
QBX_API QbxXmlCryptoKey* _qbxXmlCryptoKeyCopy(const QbxXmlCryptoKey* key);
QBX_API void qbxXmlReleaseCryptoKey(QbxXmlCryptoKey* key);

QBX_API const xmlChar* qbxXmlCryptoKeyGetURL(const QbxXmlCryptoKey* key);
QBX_API QbxXmlKeyUsage qbxXmlCryptoKeyGetUsage(const QbxXmlCryptoKey* key);
QBX_API QbxXmlKeyType qbxXmlCryptoKeyGetType(const QbxXmlCryptoKey* key);
QBX_API unsigned int qbxXmlCryptoKeyGetSize(const QbxXmlCryptoKey* key);
QBX_API int qbxXmlCryptoKeySetKeyName(QbxXmlCryptoKey* key, const xmlChar* name);
QBX_API const xmlChar* qbxXmlCryptoKeyGetKeyName(const QbxXmlCryptoKey* key);
QBX_API int qbxXmlCryptoKeySetKeyValue(QbxXmlCryptoKey* key, int write);
QBX_API int qbxXmlCryptoKeyGetKeyValue(const QbxXmlCryptoKey* key);
QBX_API int qbxXmlCryptoKeySetRetrievalMethod(QbxXmlCryptoKey* key, const xmlChar* uri);
QBX_API const xmlChar* qbxXmlCryptoKeyGetRetrievalMethod(const QbxXmlCryptoKey* key);
QBX_API int qbxXmlCryptoKeyCompare(const QbxXmlCryptoKey* a, const QbxXmlCryptoKey* b);
QBX_API xmlChar* qbxXmlCryptoKeyGetSHA1(QbxXmlCryptoKey* key);
QBX_API int qbxXmlCryptoKeyDeriveKey(QbxXmlCryptoKey* key, int method, const unsigned char* seed, int seedLength,
                                     int offset, int length);

QBX_API int qbxXmlCryptoKeyLoadPEM(QbxXmlCryptoKey* key, const char* file);
QBX_API int qbxXmlCryptoKeyLoadDER(QbxXmlCryptoKey* key, const char* file);
QBX_API int qbxXmlCryptoKeyLoadBin(QbxXmlCryptoKey* key, const char* file);
QBX_API int qbxXmlCryptoKeySetKey(QbxXmlCryptoKey* key, const char* text);
QBX_API int qbxXmlCryptoKeySetBinaryKey(QbxXmlCryptoKey* key, const unsigned char* bytes, int length);
QBX_API int qbxXmlCryptoKeyLoadFromString(QbxXmlCryptoKey* key, const xmlChar* base64);
QBX_API int qbxXmlCryptoKeyLoadPublicFromString(QbxXmlCryptoKey* key, const xmlChar* base64);
QBX_API int qbxXmlCryptoKeyLoadFromNode(QbxXmlCryptoKey* key, xmlNodePtr element);
QBX_API int qbxXmlCryptoKeyLoadPublic(QbxXmlCryptoKey* key, xmlDocPtr document);
QBX_API int qbxXmlCryptoKeyLoadPrivate(QbxXmlCryptoKey* key, xmlDocPtr document);
QBX_API int qbxXmlCryptoKeyGenerateKey(QbxXmlCryptoKey* key, unsigned int size);

// Writes a key value into its element (RSAKeyValue, DSAKeyValue) with the
// Base64 content on one line; used wherever the layer writes a KeyValue.
QBX_API int _qbxXmlSecWriteKeyValue(xmlSecKeyDataId id, xmlSecKeyPtr key, xmlNodePtr node);

QBX_API xmlDocPtr qbxXmlCryptoKeySavePublic(QbxXmlCryptoKey* key);
QBX_API xmlDocPtr qbxXmlCryptoKeySavePrivate(QbxXmlCryptoKey* key);
QBX_API xmlChar* qbxXmlCryptoKeySavePublicToString(QbxXmlCryptoKey* key);
QBX_API xmlChar* qbxXmlCryptoKeySaveToString(QbxXmlCryptoKey* key);

// ---- Diffie-Hellman key data "dh" -----------------------------------------

QBX_API xmlSecKeyDataId _qbxXmlSecDHKeyData(void);
QBX_API EVP_PKEY* _qbxXmlSecDHGetEvp(xmlSecKeyPtr key);
// A new key holding the EVP key (taken over), or NULL.
QBX_API xmlSecKeyPtr _qbxXmlSecDHKeyOf(EVP_PKEY* pkey);
// Parameters from a PEM or DER file, or NULL.
QBX_API xmlSecKeyPtr _qbxXmlSecDHLoadParameters(const char* file, int pem);
// With a peer: the shared secret into buffer (its length, or -1 after an
// xmlsec error); without: a new key pair from the key's parameters (0/-1).
QBX_API int _qbxXmlSecDHCompute(xmlSecKeyPtr privateKey, xmlSecKeyPtr peer, unsigned char* buffer, int size);
QBX_API QbxXmlCryptoKey* qbxXmlCryptoKeyComputeKey(QbxXmlCryptoKey* privateKey, QbxXmlCryptoKey* peerKey,
                                                   const xmlChar* identifier);

// ---- X.509 certificates and the crypto manager ---------------------------

typedef struct QbxXmlX509 {
  xmlSecKeyPtr key;  // X.509 key data and the first certificate's public key
  int features;      // KeyInfo bits this certificate contributes
  xmlChar* retrievalMethod;
} QbxXmlX509;

QBX_API QbxXmlX509* qbxXmlNewX509(void);
QBX_API void qbxXmlReleaseX509(QbxXmlX509* x);
QBX_API QbxXmlX509* _qbxXmlX509Copy(const QbxXmlX509* x);
QBX_API int qbxXmlX509SetFeature(QbxXmlX509* x, int bits, int on);
QBX_API int qbxXmlX509GetFeature(const QbxXmlX509* x, int bits);
QBX_API int qbxXmlX509SetRetrievalMethod(QbxXmlX509* x, const xmlChar* uri);
QBX_API const xmlChar* qbxXmlX509GetRetrievalMethod(const QbxXmlX509* x);
QBX_API int qbxXmlX509LoadPEM(QbxXmlX509* x, const char* file);
QBX_API int qbxXmlX509LoadDER(QbxXmlX509* x, const char* file);
QBX_API int qbxXmlX509LoadFromString(QbxXmlX509* x, const xmlChar* base64);
QBX_API xmlChar* qbxXmlX509SaveToString(QbxXmlX509* x);
QBX_API xmlChar* qbxXmlX509GetThumbprintSHA1(QbxXmlX509* x);
QBX_API xmlChar* qbxXmlX509GetIdentifier(QbxXmlX509* x);
QBX_API int qbxXmlX509GetX509Count(const QbxXmlX509* x);
QBX_API QbxXmlCryptoKey* qbxXmlX509CreatePublicKey(QbxXmlX509* x, const xmlChar* identifier);
QBX_API xmlDocPtr qbxXmlX509Save(QbxXmlX509* x);
QBX_API int qbxXmlX509LoadFromNode(QbxXmlX509* x, xmlNodePtr element);
QBX_API int QbxXmlCryptoManagerAddApplicationCertificate(QbxXmlX509* x);
QBX_API int QbxXmlCryptoManagerAddApplicationTrustedCertificate(QbxXmlX509* x);
QBX_API int QbxXmlCryptoManagerAddApplicationKey(QbxXmlCryptoKey* key);

// ---- Verification policy -------------------------------------------------

// Process-wide setting (default 0) that widens what verification and
// decryption accept from a received document. Without bits: keys come only
// from the operation's own key, named keys of the keys manager and
// certificates that chain to the trusted list; references and retrieval
// methods resolve only inside the document; MD5-based digests and
// signatures are refused; a signature naming an XSLT transform anywhere is
// refused before any of its transforms runs.
enum {
  QBX_XMLSEC_ALLOW_KEYVALUE = 0x1,     // a KeyValue in KeyInfo is a verification key
  QBX_XMLSEC_ALLOW_REMOTE_URIS = 0x2,  // references and RetrievalMethod to files and URLs
  QBX_XMLSEC_ALLOW_MD5 = 0x4,          // MD5 digests and signatures on verification
  QBX_XMLSEC_ALLOW_XSLT = 0x8,         // XSLT transforms (unbounded work) on verification
};
// Sets the bits; returns the previous ones.
QBX_API unsigned int qbxXmlSecSetPolicy(unsigned int bits);
QBX_API unsigned int qbxXmlSecGetPolicy(void);
// 1 when the algorithm identifier is MD5-based.
QBX_API int _qbxXmlSecIsMD5Algorithm(const xmlChar* href);

// ---- XML signature ---------------------------------------------------------

typedef struct QbxXmlSignature {
  xmlDocPtr document;
  xmlNodePtr signature;
  xmlNodePtr canonicalizationMethod;
  xmlNodePtr signedInfo;
  QbxXmlCryptoKey* key;
  QbxXmlX509* certificate;
  xmlNodePtr signatureMethod;
  xmlNodePtr signatureValue;
  xmlNodePtr keyInfo;
  xmlNodePtr firstReference;
  xmlNodePtr firstObject;
  xmlNodePtr sourceNode;
  xmlNsPtr namespaces;
  unsigned char flags;
} QbxXmlSignature;

// Signature kinds.
enum { QbxSignatureInvalid = 0, QbxSignatureDetached = 1, QbxSignatureEnveloped = 2, QbxSignatureEnveloping = 3 };

QBX_API QbxXmlSignature* qbxXmlNewSignature(void);
QBX_API QbxXmlSignature* qbxXmlNewSignatureFromNode(xmlNodePtr element);
QBX_API void qbxXmlReleaseSignature(QbxXmlSignature* signature);
QBX_API xmlDocPtr qbxXmlSignatureGetDocumentSignatureCopy(QbxXmlSignature* signature);
QBX_API xmlDocPtr qbxXmlSignatureGetInternalDocumentSignature(QbxXmlSignature* signature);
QBX_API int qbxXmlSignatureSetKey(QbxXmlSignature* signature, QbxXmlCryptoKey* key);
QBX_API int qbxXmlSignatureSetCertificate(QbxXmlSignature* signature, QbxXmlX509* certificate);

QBX_API int qbxXmlSignatureSetCanonicalization(QbxXmlSignature* signature, const xmlChar* identifier);
QBX_API const xmlChar* qbxXmlSignatureGetCanonicalization(QbxXmlSignature* signature);
QBX_API int qbxXmlSignatureSetSignatureId(QbxXmlSignature* signature, const xmlChar* id);
QBX_API const xmlChar* qbxXmlSignatureGetSignatureId(QbxXmlSignature* signature);
QBX_API const xmlChar* qbxXmlSignatureGetSignatureMethod(QbxXmlSignature* signature);
QBX_API int qbxXmlSignatureGetSignatureType(QbxXmlSignature* signature, int mark);

QBX_API int qbxXmlSignatureReferenceGetCount(QbxXmlSignature* signature);
QBX_API int qbxXmlSignatureReferenceCreate(QbxXmlSignature* signature, const xmlChar* uri, const xmlChar* id,
                                           int digest);
QBX_API int qbxXmlSignatureReferenceSetDigestMethod(QbxXmlSignature* signature, int i, int digest);
QBX_API int qbxXmlSignatureReferenceGetDigestMethod(QbxXmlSignature* signature, int i);
QBX_API int qbxXmlSignatureReferenceSetURI(QbxXmlSignature* signature, int i, const xmlChar* uri);
QBX_API const xmlChar* qbxXmlSignatureReferenceGetURI(QbxXmlSignature* signature, int i, int* missing);
QBX_API int qbxXmlSignatureReferenceSetID(QbxXmlSignature* signature, int i, const xmlChar* id);
QBX_API const xmlChar* qbxXmlSignatureReferenceGetID(QbxXmlSignature* signature, int i, int* missing);
QBX_API int qbxXmlSignatureReferenceAppendTransform(QbxXmlSignature* signature, int i, int transform);
QBX_API int qbxXmlSignatureReferenceAppendEnvelopedTransform(QbxXmlSignature* signature, int i, xmlNodePtr location);
QBX_API int qbxXmlSignatureReferenceAppendC14NInclNamespaces(QbxXmlSignature* signature, int i, int transform,
                                                             const xmlChar* prefixList);
QBX_API int qbxXmlSignatureReferenceAppendXPathTransform(QbxXmlSignature* signature, int i, int transform,
                                                         const xmlChar* expression, const xmlChar** namespaces);
QBX_API int qbxXmlSignatureReferenceAppendXPath2Transform(QbxXmlSignature* signature, int i, int transform,
                                                          int filter, const xmlChar* expression,
                                                          const xmlChar** namespaces);
QBX_API int qbxXmlSignatureReferenceGetTransformCount(QbxXmlSignature* signature, int i);
QBX_API const xmlChar* qbxXmlSignatureReferenceGetTransform(QbxXmlSignature* signature, int i, int j);

QBX_API int qbxXmlSignatureObjectGetCount(QbxXmlSignature* signature);
QBX_API int qbxXmlSignatureObjectCreate(QbxXmlSignature* signature);
QBX_API int qbxXmlSignatureObjectSetId(QbxXmlSignature* signature, int i, const xmlChar* id);
QBX_API const xmlChar* qbxXmlSignatureObjectGetId(QbxXmlSignature* signature, int i);
QBX_API int qbxXmlSignatureObjectAppendData(QbxXmlSignature* signature, int i, xmlNodePtr element);
QBX_API QbxXmlNodeList* qbxXmlSignatureObjectRetrieveDataList(QbxXmlSignature* signature, int i);
QBX_API QbxXmlNodeList* qbxXmlSignatureRetrieveObjectDataListFromSignature(xmlNodePtr element, int i);

QBX_API int qbxXmlSignatureCompute(QbxXmlSignature* signature, xmlDocPtr document);
QBX_API int qbxXmlSignatureVerify(QbxXmlSignature* signature, xmlDocPtr document);
QBX_API xmlChar* qbxXmlSignatureSignString(QbxXmlCryptoKey* key, const xmlChar* text);
QBX_API int qbxXmlSignatureVerifyString(QbxXmlCryptoKey* key, const xmlChar* text, const xmlChar* signature);

// The layer's signature processing over xmlsec's contexts: references run
// over target (NULL: the signature's own document) with bit 0 of the
// transform contexts' second flag word set when a target is given, each
// XML result canonicalised by the layer's own C14N before its digest.
// Returns 0 with ctx->status set, or -1 after an error.
QBX_API int _qbxXmlSecDSigProcess(xmlSecDSigCtxPtr ctx, xmlNodePtr signature, xmlDocPtr target, int sign);

// ---- XML encryption --------------------------------------------------------

typedef struct QbxXmlEncryption {
  xmlChar* id;
  xmlChar* mimeType;
  xmlChar* readId;
  xmlChar* readMimeType;
  QbxXmlCryptoKey* dataKey;
  QbxXmlCryptoKey* embeddedKey;
  QbxXmlCryptoKey* keyEncryptionKey;
  QbxXmlX509* certificate;
} QbxXmlEncryption;

// Element and content modes.
enum { QbxEncContentInPlace = 0, QbxEncContentDetached = 1, QbxEncElementInPlace = 2, QbxEncElementDetached = 3 };

QBX_API QbxXmlEncryption* qbxXmlNewEncryption(void);
QBX_API void qbxXmlReleaseEncryption(QbxXmlEncryption* enc);
QBX_API int qbxXmlEncryptionSetId(QbxXmlEncryption* enc, const xmlChar* id);
QBX_API const xmlChar* qbxXmlEncryptionGetId(QbxXmlEncryption* enc);
QBX_API int qbxXmlEncryptionSetMimeType(QbxXmlEncryption* enc, const xmlChar* type);
QBX_API const xmlChar* qbxXmlEncryptionGetMimeType(QbxXmlEncryption* enc);
QBX_API int qbxXmlEncryptionSetKey(QbxXmlEncryption* enc, QbxXmlCryptoKey* key);
QBX_API int qbxXmlEncryptionSetKeyEncryptionKey(QbxXmlEncryption* enc, QbxXmlCryptoKey* key);
QBX_API int qbxXmlEncryptionSetCertificate(QbxXmlEncryption* enc, QbxXmlX509* certificate);
QBX_API QbxXmlCryptoKey* qbxXmlEncryptionGetEmbeddedKey(QbxXmlEncryption* enc);
QBX_API xmlNodePtr qbxXmlEncryptionEncryptElement(QbxXmlEncryption* enc, int mode, xmlNodePtr element,
                                                  const xmlChar* recipient, const xmlChar* carriedKeyName);
QBX_API xmlNodePtr qbxXmlEncryptionDecryptElement(QbxXmlEncryption* enc, int mode, xmlNodePtr encryptedData);
QBX_API xmlDocPtr qbxXmlEncryptionEncryptKey(QbxXmlEncryption* enc, QbxXmlCryptoKey* key);
QBX_API QbxXmlCryptoKey* qbxXmlEncryptionDecryptKey(QbxXmlEncryption* enc, xmlDocPtr document,
                                                    const xmlChar* identifier);
QBX_API xmlChar* QbxXmlEncryptionEncryptString(QbxXmlCryptoKey* key, const xmlChar* text);
QBX_API xmlChar* QbxXmlEncryptionDecryptString(QbxXmlCryptoKey* key, const xmlChar* base64);

// The temporary key lookup of the keys manager that hands the
// key-encryption key to xmlsec (at the count-th lookup that asks for a key).
QBX_API xmlSecKeyPtr _qbxXmlSecKeyLookupHook(xmlNodePtr keyInfo, xmlSecKeyInfoCtxPtr context);
QBX_API void _qbxXmlSecInstallKeyLookupHook(QbxXmlCryptoKey* key, QbxXmlX509* certificate, int count);
QBX_API void _qbxXmlSecRemoveKeyLookupHook(void);

QBX_EXTERN_C_END
