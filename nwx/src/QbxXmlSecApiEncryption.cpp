// XML encryption objects: elements and element contents encrypted into
// EncryptedData and back in four modes, symmetric keys as EncryptedKey
// documents, and strings through temporary documents.
//
// Design. An object holds a data key, an optional key-encryption key and a
// certificate that describes the latter. xmlsec finds keys only through the
// keys manager's lookup, so for one call the lookup is replaced by a hook
// that hands a prepared copy of the key-encryption key to the count-th
// lookup that asks for a key (1: the first, for an EncryptedKey written or
// read directly; 2: the second, when the EncryptedData's own KeyInfo is
// looked up first). The hook is always removed before the call returns.
//
// xmlsec writes Base64 (CipherValue, X509Data, key values) only with a line
// size above 0, while the layer's setting is 0 (no line breaks): around each
// xmlsec call the line size is raised beyond any value and the line feeds
// that xmlsec puts around the values are taken out of the result.
// Decryption failures report one text, whatever failed inside (padding,
// key, format), so that the error tells an attacker nothing.
#include <xmlsec/base64.h>
#include <xmlsec/keysdata.h>
#include <xmlsec/openssl/crypto.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmlenc.h>
#include <xmlsec/xmltree.h>

#include <cstring>
#include <string>
#include <utility>

#include "QbxXmlAttrScan.h"
#include "QbxXmlLib.h"
#include "QbxXmlSecApi.h"
#include "QbxXmlSecApiFail.h"
#include "QbxXmlTree.h"

namespace {

using qbxxmlsec::fail;

// Joined to the algorithm name by literal concatenation at compile time, so XENC "aes128-cbc" is
// one constant string and can be compared or passed on without building it.
#define XENC "http://www.w3.org/2001/04/xmlenc#"
const char kDecryptionFailed[] = "Decryption failed";

// State between installing the lookup hook and the lookup that uses it. There is one instance for
// the whole file, so a new installation drops the key prepared by the one before.
struct Hook {
  // Lookups still to come up to and including the one that receives the prepared key; 0 means the
  // hook gives nothing out.
  int count = 0;
  // Owned here until the hook hands it to xmlsec; after that the pointer is null, so that removing
  // the hook does not destroy the key a second time.
  xmlSecKeyPtr prepared = nullptr;
} hook;

// Base64 without line breaks around one xmlsec call.
struct WideLines {
  // The member initialiser runs before the constructor body, so this holds the line size from
  // before it is raised. The destructor puts it back on each way out of the scope.
  int saved = xmlSecBase64GetDefaultLineSize();
  WideLines() { xmlSecBase64SetDefaultLineSize(1 << 30); }
  ~WideLines() { xmlSecBase64SetDefaultLineSize(saved); }
};

// Walks the element tree and changes text in place. A null node is accepted and does nothing.
void trimLineFeeds(xmlNodePtr node) {
  for (xmlNodePtr c = node ? node->children : nullptr; c != nullptr; c = c->next) {
    if (c->type == XML_ELEMENT_NODE) {
      // Only text that is the sole child of its element is cleaned, as a Base64 value is. Line
      // feeds between sibling elements are layout and stay. "QUJD\nREVG" becomes "QUJDREVG"; other
      // white space is kept.
      trimLineFeeds(c);
    } else if (c->type == XML_TEXT_NODE && c->content && node->children == c && c->next == nullptr &&
               std::strchr(reinterpret_cast<char*>(c->content), '\n')) {
      std::string text;
      for (const xmlChar* p = c->content; *p; ++p)
        if (*p != '\n') text.push_back(static_cast<char>(*p));
      xmlNodeSetContent(c, BAD_CAST text.c_str());
    }
  }
}

// The policy is read at each call, so a change of policy takes effect with the next context that
// is created. Without the remote flag a RetrievalMethod can reach nothing outside the document.
xmlSecTransformUriType allowedUris() {
  xmlSecTransformUriType uris = xmlSecTransformUriTypeEmpty | xmlSecTransformUriTypeSameDocument;
  if (qbxXmlSecGetPolicy() & QBX_XMLSEC_ALLOW_REMOTE_URIS)
    uris |= xmlSecTransformUriTypeLocal | xmlSecTransformUriTypeRemote;
  return uris;
}

// The context for one encryption or decryption; the caller destroys it. Without a data key value
// encKey stays null, which makes xmlsec look the key up through the manager and so through the
// hook.
xmlSecEncCtxPtr newContext(const QbxXmlCryptoKey* dataKey) {
  xmlSecEncCtxPtr ctx = xmlSecEncCtxCreate(_qbxXmlSecKeysManager());
  if (ctx == nullptr) return nullptr;
  // Makes xmlsec leave the nodes it takes out in replacedNodeList instead of freeing them. The
  // detached modes of encryption need them to restore the document.
  ctx->flags = XMLSEC_ENC_RETURN_REPLACED_NODE;
  ctx->keyInfoReadCtx.retrievalMethodCtx.enabledUris = allowedUris();
  // A duplicate, because destroying the context also destroys its encKey, while dataKey keeps its
  // own.
  if (dataKey && dataKey->key) ctx->encKey = xmlSecKeyDuplicate(dataKey->key);
  return ctx;
}

// Gate for both key setters: returns 1 for a usable key and 0 after an error. Keys of the DH class
// are turned away here, so the encryption code need not deal with them.
int checkKey(const QbxXmlCryptoKey* key) {
  if (!qbxxmlsec::keyReady(key)) return 0;
  if (key->algorithm == QBX_XMLSEC_DH_CLASS) {
    fail("DH key not supported");
    return 0;
  }
  return 1;
}

// A null value clears the slot. The old string is freed before the new one is copied, so value
// must not point into the string the slot holds.
void replaceString(xmlChar** slot, const xmlChar* value) {
  if (*slot) xmlFree(*slot);
  *slot = value ? xmlStrdup(value) : nullptr;
}

xmlNodePtr encChild(xmlNodePtr parent, xmlNsPtr ns, const char* name) {
  return xmlNewChild(parent, ns, BAD_CAST name, nullptr);
}

// An EncryptedData template (not in a tree) in the document.
xmlNodePtr dataTemplate(QbxXmlEncryption* enc, xmlDocPtr doc, int mode) {
  xmlNodePtr data = xmlNewDocNode(doc, nullptr, xmlSecNodeEncryptedData, nullptr);
  if (data == nullptr) return nullptr;
  xmlNsPtr ns = xmlNewNs(data, xmlSecEncNs, _qbxXmlSecEncryptionPrefix());
  xmlSetNs(data, ns);
  if (enc->id) xmlSetProp(data, xmlSecAttrId, enc->id);
  // Modes 2 and 3 encrypt the element itself, 0 and 1 its content. On decryption this Type decides
  // whether the plain text is put in place by xmlsec's node replacement or by replaceWithParsed.
  xmlSetProp(data, xmlSecAttrType, mode >= 2 ? xmlSecTypeEncElement : xmlSecTypeEncContent);
  if (enc->mimeType) xmlSetProp(data, xmlSecAttrMimeType, enc->mimeType);
  xmlNodePtr method = encChild(data, ns, "EncryptionMethod");
  xmlSetProp(method, xmlSecAttrAlgorithm, qbxXmlCryptoKeyGetURL(enc->dataKey));
  // CipherValue stays empty: xmlsec fills it when encrypting, and the string decryption puts the
  // caller's Base64 into it.
  encChild(encChild(data, ns, "CipherData"), ns, "CipherValue");
  return data;
}

// The KeyInfo of an EncryptedData or EncryptedKey: the existing one, or a
// new one before CipherData that declares the signature namespace when
// nothing binds it at the element's parent.
xmlNodePtr placeKeyInfo(xmlNodePtr element) {
  if (xmlNodePtr existing = xmlSecFindChild(element, xmlSecNodeKeyInfo, xmlSecDSigNs)) return existing;
  xmlNodePtr keyInfo = xmlNewDocNode(element->doc, nullptr, xmlSecNodeKeyInfo, nullptr);
  if (keyInfo == nullptr) return nullptr;
  // The search starts at the parent, so a template that is not yet in a tree finds nothing and
  // carries its own declaration. It then stays well formed wherever it is put.
  xmlNsPtr ns = element->parent && element->parent->type == XML_ELEMENT_NODE
                    ? xmlSearchNsByHref(element->doc, element->parent, xmlSecDSigNs)
                    : nullptr;
  if (ns == nullptr) ns = xmlNewNs(keyInfo, xmlSecDSigNs, _qbxXmlSecSignaturePrefix());
  xmlSetNs(keyInfo, ns);
  // The encryption schema wants KeyInfo after EncryptionMethod and before CipherData, so it cannot
  // simply be appended.
  xmlNodePtr cipherData = xmlSecFindChild(element, xmlSecNodeCipherData, xmlSecEncNs);
  if (cipherData)
    xmlAddPrevSibling(cipherData, keyInfo);
  else
    xmlAddChild(element, keyInfo);
  return keyInfo;
}

// Collects what an EncryptedKey's KeyInfo should say about the key that encrypted it. The result 0
// means that no KeyInfo is written at all.
unsigned int encryptedKeyBits(const QbxXmlCryptoKey* k, const QbxXmlX509* c) {
  unsigned int bits = 0;
  if (k && k->name) bits |= QBX_KEYINFO_KEYNAME;
  if (k && (k->flags & QBX_KEY_FLAG_KEYVALUE)) bits |= QBX_KEYINFO_KEYVALUE;
  if (k && k->retrievalMethod) bits |= QBX_KEYINFO_RM_RSAKEYVALUE;
  // A certificate without chosen features is written as the certificate itself, so that setting
  // one has an effect even when no feature was selected.
  if (c) bits |= c->features ? c->features : QBX_KEYINFO_X509_CERT;
  return bits;
}

// A KeyValue of a symmetric key would write the secret itself in the clear
// beside the data it protects: such a request is refused.
bool secretKeyValue(const QbxXmlCryptoKey* k) {
  // A key object without a value, for example one that has only a retrieval method, has no secret
  // to write and passes.
  if (k == nullptr || !(k->flags & QBX_KEY_FLAG_KEYVALUE) || k->key == nullptr) return false;
  if (xmlSecKeyGetType(k->key) != xmlSecKeyDataTypeSymmetric) return false;
  fail("KeyValue of a symmetric key refused: it would carry the secret key in the clear");
  return true;
}

// Returns true when there is nothing to describe, so a key without name, flags and certificate is
// no error. The symmetric check is repeated here because qbxXmlEncryptionEncryptKey reaches this
// without the check made for elements.
bool fillEncryptedKeyInfo(xmlNodePtr encryptedKey, const QbxXmlCryptoKey* k, const QbxXmlX509* c) {
  if (secretKeyValue(k)) return false;
  unsigned int bits = encryptedKeyBits(k, c);
  if (bits == 0) return true;
  xmlNodePtr keyInfo = placeKeyInfo(encryptedKey);
  return keyInfo != nullptr &&
         _qbxXmlSecFillKeyInfo(bits, keyInfo, k ? k->retrievalMethod : nullptr, c ? c->retrievalMethod : nullptr) != 0;
}

// An EncryptedKey template as a child of parent (or a root when parent is
// NULL, in doc).
xmlNodePtr keyTemplate(xmlDocPtr doc, xmlNodePtr parent, const QbxXmlCryptoKey* kek, const xmlChar* recipient,
                       const xmlChar* carriedKeyName) {
  xmlNodePtr key = xmlNewDocNode(doc, nullptr, xmlSecNodeEncryptedKey, nullptr);
  if (key == nullptr) return nullptr;
  const xmlChar* sigPrefix = _qbxXmlSecSignaturePrefix();
  const xmlChar* encPrefix = _qbxXmlSecEncryptionPrefix();
  xmlNsPtr ns = nullptr;
  // With equal prefixes the KeyInfo's signature declaration can hide the encryption namespace
  // bound further out. The element then declares that namespace as its default. With different
  // prefixes the ancestor's binding is reused, and a root declares the configured prefix.
  if (parent == nullptr || xmlStrEqual(sigPrefix, encPrefix) || (sigPrefix == nullptr && encPrefix == nullptr))
    ns = xmlNewNs(key, xmlSecEncNs, parent == nullptr ? encPrefix : nullptr);
  else
    ns = xmlSearchNsByHref(doc, parent, xmlSecEncNs);
  // Reached when no ancestor binds the encryption namespace; without a declaration the element
  // would have no namespace and xmlsec would not recognise it.
  if (ns == nullptr) ns = xmlNewNs(key, xmlSecEncNs, encPrefix);
  xmlSetNs(key, ns);
  if (parent) xmlAddChild(parent, key);
  if (recipient) xmlSetProp(key, xmlSecAttrRecipient, recipient);
  xmlNodePtr method = encChild(key, ns, "EncryptionMethod");
  xmlSetProp(method, xmlSecAttrAlgorithm, kek ? qbxXmlCryptoKeyGetURL(kek) : nullptr);
  encChild(encChild(key, ns, "CipherData"), ns, "CipherValue");
  // Follows CipherData, as the schema orders it. xmlNewTextChild escapes markup characters, so a
  // name such as "a&b" is stored literally.
  if (carriedKeyName) xmlNewTextChild(key, ns, xmlSecNodeCarriedKeyName, carriedKeyName);
  return key;
}

// Turns a key that xmlsec found into a key object of the layer. The algorithm URL is chosen from
// key type and size alone: a 256-bit AES key gets aes256-cbc, and a 24-byte DES key (192 bits)
// gets tripledes-cbc. Other keys give null.
QbxXmlCryptoKey* keyFromFound(xmlSecKeyPtr found) {
  xmlSecKeyDataPtr value = xmlSecKeyGetValue(found);
  if (value == nullptr) return nullptr;
  xmlSecSize bits = xmlSecKeyDataGetSize(value);
  const char* url = nullptr;
  if (value->id == xmlSecOpenSSLKeyDataAesId)
    url = bits == 128 ? XENC "aes128-cbc" : bits == 192 ? XENC "aes192-cbc" : bits == 256 ? XENC "aes256-cbc" : nullptr;
  else if (value->id == xmlSecOpenSSLKeyDataDesId && bits == 192)
    url = XENC "tripledes-cbc";
  if (url == nullptr) return nullptr;
  QbxXmlCryptoKey* k = qbxXmlNewCryptoKey(BAD_CAST url);
  if (k == nullptr) return nullptr;
  // The found key belongs to the encryption context and goes with it, so the object needs a
  // duplicate.
  k->key = xmlSecKeyDuplicate(found);
  k->keyData = value->id;
  k->size = static_cast<unsigned int>(bits);
  if (xmlSecKeyGetName(found)) k->name = xmlStrdup(xmlSecKeyGetName(found));
  return k;
}

// Decrypted bytes that xmlsec left in its buffer (no Type) put in place of
// the EncryptedData; the EncryptedData is returned unlinked.
// Whether a CipherData in the tree of node holds neither a CipherValue nor a
// CipherReference. xmlsec would take the whole document for the cipher text
// of such an element (and lose a buffer on the way), whether it belongs to
// the EncryptedData or to an EncryptedKey its KeyInfo reaches.
bool hasEmptyCipherData(xmlNodePtr node) {
  // Climbs to the document node, because an EncryptedKey that the KeyInfo refers to can stand
  // anywhere in the document and not just below node.
  xmlNodePtr top = node;
  while (top->parent) top = top->parent;
  for (xmlNodePtr n = top; n != nullptr;) {
    if (n->type == XML_ELEMENT_NODE && xmlSecCheckNodeName(n, xmlSecNodeCipherData, xmlSecEncNs)) {
      // The first element child decides. For an empty CipherData c is null and the answer is true;
      // leading text or comments are skipped.
      xmlNodePtr c = xmlSecGetNextElementNode(n->children);
      if (!c || !(xmlSecCheckNodeName(c, xmlSecNodeCipherValue, xmlSecEncNs) ||
                  xmlSecCheckNodeName(c, xmlSecNodeCipherReference, xmlSecEncNs)))
        return true;
    }
    // Document order through elements (xmlsec reads no entity's content).
    if ((n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE) && n->children) {
      n = n->children;
      continue;
    }
    while (n != top && n->next == nullptr) n = n->parent;
    // When the climb has come back to top, the tree has been visited completely. The walk uses no
    // recursion, so deep nesting costs no stack.
    n = n == top ? nullptr : n->next;
  }
  return false;
}

// Parses the decrypted bytes and puts the resulting nodes where the EncryptedData stands. On
// success the EncryptedData comes back unlinked and the caller must free it; on failure null is
// returned and the document has not been changed.
xmlNodePtr replaceWithParsed(xmlSecEncCtxPtr ctx, xmlNodePtr encryptedData) {
  xmlSecBufferPtr result = ctx->result;
  // The parent supplies the namespace bindings for prefixes used in the plain text. A root
  // EncryptedData has no parent element and serves as the context itself.
  xmlNodePtr context =
      encryptedData->parent && encryptedData->parent->type == XML_ELEMENT_NODE ? encryptedData->parent : encryptedData;
  xmlNodePtr list = nullptr;
  // An empty result and any parser error count as binary data: nothing is inserted, and a partial
  // node list is freed.
  if (result == nullptr || xmlSecBufferGetSize(result) == 0 ||
      xmlParseInNodeContext(context, reinterpret_cast<const char*>(xmlSecBufferGetData(result)),
                            static_cast<int>(xmlSecBufferGetSize(result)), 0, &list) != XML_ERR_OK) {
    if (list) xmlFreeNodeList(list);
    fail("Cannot return binary data");
    return nullptr;
  }
  // Inserting before the same node keeps the order: A, then B, gives A, B, EncryptedData. The
  // successor is read first and the links are cleared, because libxml2 unlinks the node it inserts
  // and may merge and free a text node.
  for (xmlNodePtr n = list, next; n != nullptr; n = next) {
    next = n->next;
    n->next = n->prev = nullptr;
    n->parent = nullptr;
    xmlAddPrevSibling(encryptedData, n);
  }
  xmlUnlinkNode(encryptedData);
  return encryptedData;
}

}  // namespace

extern "C" {

// ---- Key lookup hook ----------------------------------------------------------

xmlSecKeyPtr _qbxXmlSecKeyLookupHook(xmlNodePtr keyInfo, xmlSecKeyInfoCtxPtr context) {
  // Without a context no key type is asked for, so the prepared key is not given out and the
  // default lookup decides.
  xmlSecKeyDataType wanted = context ? context->keyReq.keyType : 0;
  // The key goes to a lookup that asks for a public, private or symmetric key. One that asks for
  // none of these leaves the count at 1, so the key waits for the next.
  if (hook.count == 1 && hook.prepared != nullptr &&
      (wanted & (xmlSecKeyDataTypePublic | xmlSecKeyDataTypePrivate | xmlSecKeyDataTypeSymmetric))) {
    xmlSecKeyPtr key = hook.prepared;
    // Ownership passes to xmlsec here. With the count at 0 later lookups of the same call go to
    // the default lookup.
    hook.prepared = nullptr;
    hook.count = 0;
    return key;
  }
  // With a count of 2 the first lookup lowers it to 1 and is answered by the default lookup; the
  // second receives the prepared key. It stops at 1, the value that arms the branch above.
  if (hook.count > 1) --hook.count;
  xmlSecGetKeyCallback own = _qbxXmlSecDefaultKeyLookup();
  return own ? own(keyInfo, context) : nullptr;
}

void _qbxXmlSecInstallKeyLookupHook(QbxXmlCryptoKey* key, QbxXmlX509* certificate, int count) {
  // Without a key value nothing is installed, so callers may pass an absent key-encryption key and
  // the default lookup stays in force.
  if (key == nullptr || key->key == nullptr) return;
  // Frees a key left from an earlier installation before the pointer is overwritten.
  _qbxXmlSecRemoveKeyLookupHook();
  hook.prepared = xmlSecKeyDuplicate(key->key);
  if (hook.prepared == nullptr) return;
  xmlSecKeyDataPtr value = xmlSecKeyGetValue(hook.prepared);
  xmlSecKeyPtr cert = certificate ? certificate->key : nullptr;
  // The certificate's key data is added to the copy so that xmlsec can write X509Data from the key
  // it gets. This is done for RSA keys; the caller's key and certificate stay as they are.
  if (value && value->id == xmlSecOpenSSLKeyDataRsaId && cert && cert->dataList) {
    for (xmlSecSize n = 0; n < xmlSecPtrListGetSize(cert->dataList); ++n) {
      auto* data = static_cast<xmlSecKeyDataPtr>(xmlSecPtrListGetItem(cert->dataList, n));
      xmlSecKeyDataPtr copy = data ? xmlSecKeyDataDuplicate(data) : nullptr;
      // The copy belongs to the prepared key only once it has been adopted, so after a failure it
      // is destroyed here.
      if (copy && xmlSecKeyAdoptData(hook.prepared, copy) < 0) xmlSecKeyDataDestroy(copy);
    }
  }
  hook.count = count;
  if (xmlSecKeysMngrPtr manager = _qbxXmlSecKeysManager()) manager->getKey = _qbxXmlSecKeyLookupHook;
}

// Restores the default lookup and destroys a prepared key that no lookup fetched. It can be called
// when nothing is installed, which lets the callers run it on success and failure alike.
void _qbxXmlSecRemoveKeyLookupHook(void) {
  if (xmlSecKeysMngrPtr manager = _qbxXmlSecKeysManager()) manager->getKey = _qbxXmlSecDefaultKeyLookup();
  if (hook.prepared) xmlSecKeyDestroy(hook.prepared);
  hook.prepared = nullptr;
  hook.count = 0;
}

// ---- Objects --------------------------------------------------------------------

QbxXmlEncryption* qbxXmlNewEncryption(void) {
  // The zeroed memory makes all pointers null, and the setters and the release function rely on
  // that: they free whatever is not null.
  auto* enc = static_cast<QbxXmlEncryption*>(xmlMalloc(sizeof(QbxXmlEncryption)));
  if (enc) std::memset(enc, 0, sizeof *enc);
  return enc;
}

void qbxXmlReleaseEncryption(QbxXmlEncryption* enc) {
  if (enc == nullptr) return;
  qbxXmlReleaseCryptoKey(enc->dataKey);
  qbxXmlReleaseCryptoKey(enc->embeddedKey);
  qbxXmlReleaseCryptoKey(enc->keyEncryptionKey);
  qbxXmlReleaseX509(enc->certificate);
  // Frees both the strings set for writing and those read from decrypted elements. The pointers
  // returned by the Id and MimeType getters end here.
  for (xmlChar* s : {enc->id, enc->mimeType, enc->readId, enc->readMimeType})
    if (s) xmlFree(s);
  xmlFree(enc);
}

// Sets the Id for templates written later; null removes it. It does not change what
// qbxXmlEncryptionGetId returns.
int qbxXmlEncryptionSetId(QbxXmlEncryption* enc, const xmlChar* id) {
  QBX_XMLSEC_REQUIRE(enc != nullptr, 0);
  replaceString(&enc->id, id);
  return 1;
}

// Returns the Id of the EncryptedData last given to decryption, not the one set for writing. The
// object keeps the string, which stays valid until the next decryption or release.
const xmlChar* qbxXmlEncryptionGetId(QbxXmlEncryption* enc) {
  QBX_XMLSEC_REQUIRE(enc != nullptr, nullptr);
  return enc->readId;
}

int qbxXmlEncryptionSetMimeType(QbxXmlEncryption* enc, const xmlChar* type) {
  QBX_XMLSEC_REQUIRE(enc != nullptr, 0);
  replaceString(&enc->mimeType, type);
  return 1;
}

// Like the Id, this comes from the EncryptedData last read and is null if it had no such
// attribute.
const xmlChar* qbxXmlEncryptionGetMimeType(QbxXmlEncryption* enc) {
  QBX_XMLSEC_REQUIRE(enc != nullptr, nullptr);
  return enc->readMimeType;
}

// Stores a copy, made before the old key is released: after a failure the object still has its
// former key. Unlike the key-encryption key, the data key cannot be cleared with null.
int qbxXmlEncryptionSetKey(QbxXmlEncryption* enc, QbxXmlCryptoKey* key) {
  QBX_XMLSEC_REQUIRE(enc != nullptr && key != nullptr, 0);
  if (!checkKey(key)) return 0;
  QbxXmlCryptoKey* copy = _qbxXmlCryptoKeyCopy(key);
  if (copy == nullptr) return 0;
  qbxXmlReleaseCryptoKey(enc->dataKey);
  enc->dataKey = copy;
  return 1;
}

int qbxXmlEncryptionSetKeyEncryptionKey(QbxXmlEncryption* enc, QbxXmlCryptoKey* key) {
  QBX_XMLSEC_REQUIRE(enc != nullptr, 0);
  QbxXmlCryptoKey* copy = nullptr;
  // For a null key both tests are skipped and copy stays null, which clears the key-encryption key
  // below. If a check or the copy fails, the old one remains.
  if (key != nullptr && (!checkKey(key) || (copy = _qbxXmlCryptoKeyCopy(key)) == nullptr)) return 0;
  qbxXmlReleaseCryptoKey(enc->keyEncryptionKey);
  enc->keyEncryptionKey = copy;
  return 1;
}

int qbxXmlEncryptionSetCertificate(QbxXmlEncryption* enc, QbxXmlX509* certificate) {
  QBX_XMLSEC_REQUIRE(enc != nullptr, 0);
  QbxXmlX509* copy = nullptr;
  if (certificate != nullptr) {
    // A retrieval method alone is enough, since it can describe the certificate by reference. That
    // a key-encryption key goes with it is checked at encryption, so the two setters may be called
    // in either order.
    if (certificate->key == nullptr && certificate->retrievalMethod == nullptr) {
      fail("Empty certificate");
      return 0;
    }
    if ((copy = _qbxXmlX509Copy(certificate)) == nullptr) return 0;
  }
  qbxXmlReleaseX509(enc->certificate);
  enc->certificate = copy;
  return 1;
}

// Gives the data key that the last decryption without a preset data key found, or null. It is a
// copy, which the caller must release.
QbxXmlCryptoKey* qbxXmlEncryptionGetEmbeddedKey(QbxXmlEncryption* enc) {
  QBX_XMLSEC_REQUIRE(enc != nullptr, nullptr);
  return enc->embeddedKey ? _qbxXmlCryptoKeyCopy(enc->embeddedKey) : nullptr;
}

// ---- Elements -------------------------------------------------------------------

xmlNodePtr qbxXmlEncryptionEncryptElement(QbxXmlEncryption* enc, int mode, xmlNodePtr element, const xmlChar* recipient,
                                          const xmlChar* carriedKeyName) {
  // Encrypts the element or its content and returns the EncryptedData. In the detached modes the
  // result is unlinked and owned by the caller, with the source put back. In the others it stands
  // in the document and the nodes it replaced are freed, including element itself when the element
  // was encrypted.
  QBX_XMLSEC_REQUIRE(enc != nullptr && element != nullptr && mode >= 0 && mode <= 3, nullptr);
  QbxXmlCryptoKey* data = enc->dataKey;
  QbxXmlCryptoKey* kek = enc->keyEncryptionKey;
  if (data == nullptr) {
    fail("No encryption key");
    return nullptr;
  }
  if (enc->certificate && kek == nullptr) {
    fail("Certificate without key-encryption key");
    return nullptr;
  }
  if (data->key == nullptr && data->retrievalMethod == nullptr) {
    fail("Empty encryption key");
    return nullptr;
  }
  // A data key known only by its retrieval method must first be decrypted from the EncryptedKey it
  // points to, and that needs a key-encryption key with a value.
  if (data->key == nullptr && (kek == nullptr || kek->key == nullptr)) {
    fail("Empty key-encryption key");
    return nullptr;
  }
  if (element->type != XML_ELEMENT_NODE) {
    fail("Not an ELEMENT node");
    return nullptr;
  }
  // Refused before the template exists, so there is nothing to undo.
  if (secretKeyValue(data) || secretKeyValue(kek)) return nullptr;
  xmlNodePtr tmpl = dataTemplate(enc, element->doc, mode);
  if (tmpl == nullptr) return nullptr;
  bool ok = true;
  bool embed = false;
  unsigned int bits = 0;
  if (data->name) bits |= QBX_KEYINFO_KEYNAME;
  if (data->flags & QBX_KEY_FLAG_KEYVALUE) bits |= QBX_KEYINFO_KEYVALUE;
  if (data->retrievalMethod) bits |= QBX_KEYINFO_RM_ENCRYPTEDKEY;
  xmlNodePtr keyInfo = nullptr;
  if (bits != 0) {
    keyInfo = placeKeyInfo(tmpl);
    ok = keyInfo && _qbxXmlSecFillKeyInfo(bits, keyInfo, data->retrievalMethod, nullptr);
    // The data key is already stored as an EncryptedKey elsewhere, so none is embedded. xmlsec
    // first looks up the KeyInfo written here and then the key for the EncryptedKey it reaches,
    // hence the count of 2.
    if (data->retrievalMethod)
      _qbxXmlSecInstallKeyLookupHook(kek, enc->certificate, 2);
    else
      embed = enc->certificate || kek;
  } else if (enc->certificate || kek) {
    // The data key has nothing to say about itself, so the KeyInfo holds just the EncryptedKey.
    // With neither description nor key-encryption key the EncryptedData gets no KeyInfo and the
    // receiver must know the key.
    keyInfo = placeKeyInfo(tmpl);
    ok = keyInfo != nullptr;
    embed = true;
  }
  if (ok && embed) {
    xmlNodePtr ek = keyTemplate(element->doc, keyInfo, kek, recipient, carriedKeyName);
    ok = ek && fillEncryptedKeyInfo(ek, kek, enc->certificate);
    // The data key is already in the context here, so the first lookup is the one for the key that
    // encrypts the EncryptedKey.
    _qbxXmlSecInstallKeyLookupHook(kek, enc->certificate, 1);
  }
  xmlSecEncCtxPtr ctx = ok ? newContext(data) : nullptr;
  // Stays at -1 when the template or context could not be made, so these failures share the
  // clean-up below.
  int rc = -1;
  if (ctx) {
    _qbxXmlSecLibResetErrorCallback();
    WideLines wide;
    rc = xmlSecEncCtxXmlEncrypt(ctx, tmpl, element);
  }
  _qbxXmlSecRemoveKeyLookupHook();
  if (rc < 0) {
    // Nothing was replaced: the document is as it was.
    if (ctx) xmlSecEncCtxDestroy(ctx);
    xmlFreeNode(tmpl);
    return nullptr;
  }
  trimLineFeeds(tmpl);
  xmlNodePtr replaced = ctx->replacedNodeList;
  // Taking the list out of the context keeps its destruction from freeing the nodes, which go back
  // into the document. The element takes the place of the EncryptedData again.
  if (mode == QbxEncElementDetached) {
    ctx->replacedNodeList = nullptr;
    xmlReplaceNode(tmpl, replaced);
  } else if (mode == QbxEncContentDetached) {
    ctx->replacedNodeList = nullptr;
    // The EncryptedData was the element's new content. It is removed first, then the former
    // children are appended in their old order.
    xmlUnlinkNode(tmpl);
    for (xmlNodePtr n = replaced, next; n != nullptr; n = next) {
      next = n->next;
      n->next = n->prev = nullptr;
      n->parent = nullptr;
      xmlAddChild(element, n);
    }
  }
  _qbxXmlSecRebindNamespaces(element->doc, tmpl);
  xmlSecEncCtxDestroy(ctx);
  return tmpl;
}

xmlNodePtr qbxXmlEncryptionDecryptElement(QbxXmlEncryption* enc, int mode, xmlNodePtr encryptedData) {
  // Replaces the EncryptedData by its plain text and returns the first node at its place. The
  // detached modes undo the replacement: they return the unlinked element, or a fragment with the
  // content, which the caller owns, and the EncryptedData goes back.
  QBX_XMLSEC_REQUIRE(enc != nullptr && encryptedData != nullptr && mode >= 0 && mode <= 3, nullptr);
  // Having no data key is allowed and means that KeyInfo must lead to it. A data key object
  // without a value is refused, because its retrieval method is not followed here.
  if (enc->dataKey && enc->dataKey->key == nullptr) {
    fail("Empty key");
    return nullptr;
  }
  if (encryptedData->type != XML_ELEMENT_NODE) {
    fail("Not an ELEMENT node");
    return nullptr;
  }
  if (!xmlSecCheckNodeName(encryptedData, xmlSecNodeEncryptedData, xmlSecEncNs)) {
    fail("Not an encrypted node");
    return nullptr;
  }
  if (hasEmptyCipherData(encryptedData)) {
    fail(kDecryptionFailed);
    return nullptr;
  }
  _qbxXmlSecInstallKeyLookupHook(enc->keyEncryptionKey, nullptr, 2);
  // The number of nodes that replace the EncryptedData is not known beforehand. These neighbours
  // mark the range: it begins after previous, or at the parent's first child, and ends before
  // following.
  xmlNodePtr parent = encryptedData->parent;
  xmlNodePtr previous = encryptedData->prev;
  xmlNodePtr following = encryptedData->next;
  // The attributes are copied while the EncryptedData still exists. This happens before
  // decryption, so the getters reflect this element even if decryption fails; a missing attribute
  // clears the old value.
  for (auto [slot, name] : {std::pair{&enc->readId, xmlSecAttrId}, std::pair{&enc->readMimeType, xmlSecAttrMimeType}}) {
    xmlChar* owned = xmlGetProp(encryptedData, name);
    replaceString(slot, owned);
    if (owned) xmlFree(owned);
  }
  xmlSecEncCtxPtr ctx = newContext(enc->dataKey);
  int rc = -1;
  if (ctx) {
    _qbxXmlSecLibResetErrorCallback();
    WideLines wide;
    // Decrypting to a buffer leaves the tree alone, so the bytes can be examined before anything
    // is replaced.
    rc = xmlSecEncCtxDecryptToBuffer(ctx, encryptedData) ? 0 : -1;
  }
  _qbxXmlSecRemoveKeyLookupHook();
  // A missing context leaves rc at -1, so the first test protects the access to ctx in the second.
  if (rc < 0 || ctx->result == nullptr) {
    fail(kDecryptionFailed);
    if (ctx) xmlSecEncCtxDestroy(ctx);
    return nullptr;
  }
  // The decrypted bytes are received text: they pass the attribute bound
  // before any parser reads them, then an element or content type puts
  // them in place as xmlsec's own decryption would.
  const char* plain = reinterpret_cast<const char*>(xmlSecBufferGetData(ctx->result));
  if (qbxXmlAttrScanText(plain, xmlSecBufferGetSize(ctx->result)) != 0) {
    fail(qbxXmlAttrScanMessage());
    xmlSecEncCtxDestroy(ctx);
    return nullptr;
  }
  if (ctx->type && (xmlStrEqual(ctx->type, xmlSecTypeEncElement) || xmlStrEqual(ctx->type, xmlSecTypeEncContent))) {
    if (xmlSecReplaceNodeBufferAndReturn(encryptedData, xmlSecBufferGetData(ctx->result),
                                         xmlSecBufferGetSize(ctx->result), &ctx->replacedNodeList) < 0) {
      fail(kDecryptionFailed);
      xmlSecEncCtxDestroy(ctx);
      return nullptr;
    }
    // Tells the branch below that the EncryptedData is already out of the tree and waits in
    // replacedNodeList. With another Type, or none, replaceWithParsed does that work.
    ctx->resultReplaced = 1;
  }
  xmlNodePtr held = nullptr;  // the EncryptedData once out of the tree
  if (ctx->resultReplaced) {
    held = ctx->replacedNodeList;
    ctx->replacedNodeList = nullptr;
  } else {
    held = replaceWithParsed(ctx, encryptedData);
    if (held == nullptr) {
      xmlSecEncCtxDestroy(ctx);
      return nullptr;
    }
  }
  xmlNodePtr first = previous ? previous->next : parent ? parent->children : nullptr;
  xmlNodePtr result = first;
  if (mode == QbxEncElementDetached) {
    // The decrypted element goes out, the EncryptedData back to its place.
    // What decrypted to no node, or to more than one beside blank text (the
    // content of a Content-typed EncryptedData), is no element: the nodes
    // go and the document is left as it was.
    xmlNodePtr element = nullptr;
    bool several = false;
    // " <a/> " gives one candidate, and several stays false. "<a/><b/>" sets several. If nothing
    // was inserted, first equals following, the loop does not run and element stays null, which is
    // treated as a failure.
    for (xmlNodePtr n = first; n != nullptr && n != following; n = n->next) {
      if (n->type == XML_TEXT_NODE && xmlIsBlankNode(n)) continue;
      several = several || element != nullptr;
      if (!element) element = n;
    }
    for (xmlNodePtr n = first, next; n != nullptr && n != following; n = next) {
      next = n->next;
      // The accepted node stays for the moment, as it marks the place for the EncryptedData. Blank
      // text around it is freed, or everything if there is no single candidate.
      if (n == element && !several) continue;
      xmlUnlinkNode(n);
      xmlFreeNode(n);
    }
    if (element && !several) {
      // Swaps the EncryptedData back in. The element is then unlinked and belongs to the caller.
      xmlReplaceNode(element, held);
      result = element;
    } else {
      if (following)
        xmlAddPrevSibling(following, held);
      else if (parent)
        xmlAddChild(parent, held);
      fail(kDecryptionFailed);
      xmlSecEncCtxDestroy(ctx);
      return nullptr;
    }
    // The EncryptedData is part of the document again, so the final clean-up must not free it.
    held = nullptr;
  } else if (mode == QbxEncContentDetached) {
    // The nodes between the remembered neighbours form the content; the
    // siblings around them stay where they are.
    xmlNodePtr fragment = qbxXmlNewDocFragment(encryptedData->doc);
    // The successor is read before the node moves, because unlinking clears its links and
    // appending can merge neighbouring text nodes.
    for (xmlNodePtr n = first, next; fragment && n != nullptr && n != following; n = next) {
      next = n->next;
      xmlUnlinkNode(n);
      xmlAddChild(fragment, n);
    }
    if (following)
      xmlAddPrevSibling(following, held);
    else
      xmlAddChild(parent, held);
    held = nullptr;
    result = fragment;
  }
  // Without a data key, the key xmlsec found is kept as the embedded key.
  if (enc->dataKey == nullptr && ctx->encKey != nullptr) {
    qbxXmlReleaseCryptoKey(enc->embeddedKey);
    // A copy of the found key, since the original goes with the context. It is null for key types
    // without a matching URL, which is why the pointer is tested again below.
    enc->embeddedKey = keyFromFound(ctx->encKey);
    xmlNodePtr keyInfo = xmlSecFindChild(encryptedData, xmlSecNodeKeyInfo, xmlSecDSigNs);
    int found = 0;
    const xmlChar* uri = nullptr;
    for (xmlNodePtr c = keyInfo ? keyInfo->children : nullptr; c != nullptr; c = c->next) {
      if (!xmlSecCheckNodeName(c, xmlSecNodeRetrievalMethod, xmlSecDSigNs)) continue;
      xmlAttrPtr type = xmlHasProp(c, xmlSecAttrType);
      // Other retrieval methods, for example for certificates, do not lead to the data key and are
      // not counted.
      if (type == nullptr || type->children == nullptr ||
          !xmlStrEqual(type->children->content, BAD_CAST XENC "EncryptedKey"))
        continue;
      ++found;
      xmlAttrPtr u = xmlHasProp(c, xmlSecAttrURI);
      uri = u && u->children ? u->children->content : nullptr;
    }
    // With two matching references it is not clear which one the key came from, so the call fails.
    // In the detached modes the result is no longer in the document and has to be freed here.
    if (found > 1) {
      fail("More than one EncryptedKey retrieval method");
      if (mode == QbxEncContentDetached || mode == QbxEncElementDetached) xmlFreeNode(result);
      result = nullptr;
    } else if (found == 1 && enc->embeddedKey) {
      // Keeping the URI lets the embedded key be used as a data key for further elements that
      // refer to the same EncryptedKey.
      qbxXmlCryptoKeySetRetrievalMethod(enc->embeddedKey, uri);
    }
  }
  // In the modes that replace in place, the EncryptedData is freed here and the caller's pointer
  // ends. This must come after the KeyInfo evaluation above, because uri points into its
  // attributes.
  if (held) xmlFreeNode(held);
  xmlSecEncCtxDestroy(ctx);
  return result;
}

// ---- Keys -------------------------------------------------------------------------

xmlDocPtr qbxXmlEncryptionEncryptKey(QbxXmlEncryption* enc, QbxXmlCryptoKey* key) {
  // Writes the key into a new document whose root is the EncryptedKey; the caller releases the
  // document. The data key of the object plays no part here.
  QBX_XMLSEC_REQUIRE(enc != nullptr && key != nullptr, nullptr);
  if (enc->keyEncryptionKey == nullptr) {
    fail("Key encryption key is missing");
    return nullptr;
  }
  if (!qbxxmlsec::underived(key)) return nullptr;
  QbxXmlKeyType type = qbxXmlCryptoKeyGetType(key);
  if ((type != QbxKeyTypeSymmetric && type != QbxKeyTypeHmac) || key->key == nullptr) {
    fail("Only symmetric or hmac keys can be encrypted");
    return nullptr;
  }
  xmlDocPtr doc = qbxXmlNewDoc();
  xmlNodePtr root = doc ? keyTemplate(doc, nullptr, enc->keyEncryptionKey, nullptr, nullptr) : nullptr;
  if (root == nullptr) {
    if (doc) qbxXmlDocRelease(doc);
    return nullptr;
  }
  // The root is attached before KeyInfo is filled. Its parent is then the document and no element,
  // so placeKeyInfo declares the signature namespace on the KeyInfo itself.
  xmlDocSetRootElement(doc, root);
  bool ok = fillEncryptedKeyInfo(root, enc->keyEncryptionKey, enc->certificate);
  _qbxXmlSecInstallKeyLookupHook(enc->keyEncryptionKey, enc->certificate, 1);
  xmlSecKeyInfoCtxPtr kctx = _qbxXmlSecKeyInfoContext();
  // Tells xmlsec which kind of key data to write. The context comes from the layer and is not
  // created for this call, so it is set before use and its encryption part is reset afterwards.
  _qbxXmlSecSetKeyContext(key->keyData, xmlSecKeyDataTypeSymmetric | xmlSecKeyDataTypeSession, xmlSecKeyUsageAny, 1, 0,
                          0);
  if (ok) {
    _qbxXmlSecLibResetErrorCallback();
    WideLines wide;
    ok = xmlSecKeyDataXmlWrite(xmlSecKeyDataEncryptedKeyId, key->key, root, kctx) >= 0;
  }
  // Runs after failures too, so that no state of this encryption is left in the context for the
  // next user.
  if (kctx->encCtx) xmlSecEncCtxReset(kctx->encCtx);
  _qbxXmlSecRemoveKeyLookupHook();
  if (!ok) {
    qbxXmlDocRelease(doc);
    return nullptr;
  }
  trimLineFeeds(root);
  _qbxXmlSecRebindNamespaces(doc, root);
  return doc;
}

// Reads an EncryptedKey at the root of document. The decrypted bytes do not tell what the key is
// for, so identifier must name its algorithm; the result is a new key object owned by the caller.
QbxXmlCryptoKey* qbxXmlEncryptionDecryptKey(QbxXmlEncryption* enc, xmlDocPtr document, const xmlChar* identifier) {
  QBX_XMLSEC_REQUIRE(enc != nullptr && document != nullptr, nullptr);
  if (enc->keyEncryptionKey == nullptr) {
    fail("Key encryption key is missing");
    return nullptr;
  }
  xmlNodePtr root = xmlDocGetRootElement(document);
  if (root == nullptr) {
    fail("No root node found");
    return nullptr;
  }
  xmlSecTransformId algorithm = _qbxXmlSecAlgorithmFromURL(identifier, nullptr);
  // HMAC is tried first, then the symmetric ciphers. If neither knows the algorithm, for example a
  // signature method with RSA, the call ends before any decryption.
  xmlSecKeyDataId keyData = _qbxXmlSecHmacKeyDataOf(algorithm);
  if (keyData == nullptr) keyData = _qbxXmlSecSymmetricKeyDataOf(algorithm, nullptr);
  if (keyData == nullptr) {
    fail("Only symmetric or hmac keys can be decrypted");
    return nullptr;
  }
  if (hasEmptyCipherData(root)) {
    fail(kDecryptionFailed);
    return nullptr;
  }
  xmlSecKeyPtr value = xmlSecKeyCreate();
  if (value == nullptr) return nullptr;
  // The EncryptedKey is read directly, without the KeyInfo of an EncryptedData before it, so the
  // first lookup already asks for the key-encryption key.
  _qbxXmlSecInstallKeyLookupHook(enc->keyEncryptionKey, enc->certificate, 1);
  xmlSecKeyInfoCtxPtr kctx = _qbxXmlSecKeyInfoContext();
  _qbxXmlSecSetKeyContext(keyData, xmlSecKeyDataTypeSymmetric | xmlSecKeyDataTypeSession, xmlSecKeyUsageAny, 0,
                          XMLSEC_KEYINFO_FLAGS_ENCKEY_DONT_STOP_ON_FAILED_DECRYPTION, 0);
  _qbxXmlSecLibResetErrorCallback();
  // A read without error alone is not enough: the key must also have a value, because its id and
  // size are read from that value below.
  bool ok = xmlSecKeyDataXmlRead(xmlSecKeyDataEncryptedKeyId, value, root, kctx) >= 0 && xmlSecKeyIsValid(value);
  if (kctx->encCtx) xmlSecEncCtxReset(kctx->encCtx);
  _qbxXmlSecRemoveKeyLookupHook();
  QbxXmlCryptoKey* key = ok ? qbxXmlNewCryptoKey(identifier) : nullptr;
  if (key == nullptr) {
    if (!ok) fail(kDecryptionFailed);
    // Until it is assigned to the key object, value belongs to this function and is freed on each
    // failure.
    xmlSecKeyDestroy(value);
    return nullptr;
  }
  key->key = value;
  key->keyData = xmlSecKeyGetValue(value)->id;
  // The size is in bits: a decrypted key of 16 bytes gives 128.
  key->size = static_cast<unsigned int>(xmlSecKeyDataGetSize(xmlSecKeyGetValue(value)));
  if (xmlSecKeyGetName(value)) key->name = xmlStrdup(xmlSecKeyGetName(value));
  return key;
}

// ---- Strings ----------------------------------------------------------------------

namespace {
// Common precondition of both string functions. The key encrypts the text directly, without
// KeyInfo or EncryptedKey, so it needs a value of its own and must be meant for data rather than
// for other keys.
int stringKeyCheck(QbxXmlCryptoKey* key) {
  if (key->key == nullptr) {
    fail("No key value");
    return 0;
  }
  if (!qbxxmlsec::underived(key)) return 0;
  if (key->usage != QbxDataEncryption) {
    fail("Only encryption keys allowed");
    return 0;
  }
  return 1;
}
}  // namespace

// Returns the Base64 cipher value, to be freed with xmlFree, or null on failure. The algorithm is
// not part of the result, so decryption needs a key object with the same algorithm.
xmlChar* QbxXmlEncryptionEncryptString(QbxXmlCryptoKey* key, const xmlChar* text) {
  QBX_XMLSEC_REQUIRE(key != nullptr && text != nullptr, nullptr);
  if (!stringKeyCheck(key)) return nullptr;
  xmlDocPtr doc = qbxXmlNewDoc();
  QbxXmlEncryption* enc = qbxXmlNewEncryption();
  xmlChar* out = nullptr;
  if (doc && enc && qbxXmlEncryptionSetKey(enc, key)) {
    // Only the cipher value leaves this function, never a KeyInfo: the
    // key's KeyValue choice has nothing to write here.
    enc->dataKey->flags &= ~QBX_KEY_FLAG_KEYVALUE;
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "internal", nullptr);
    xmlDocSetRootElement(doc, root);
    // As a text node the string is taken literally. Its content is serialised before encryption,
    // so "a<b" is encrypted as "a&lt;b" and read back as "a<b" by the parser on decryption.
    xmlAddChild(root, xmlNewDocText(doc, text));
    xmlNodePtr data = qbxXmlEncryptionEncryptElement(enc, QbxEncContentDetached, root, nullptr, nullptr);
    xmlNodePtr value = data ? xmlSecFindNode(data, xmlSecNodeCipherValue, xmlSecEncNs) : nullptr;
    if (value) out = xmlNodeGetContent(value);
    // The detached EncryptedData is not in the tree of doc, so releasing the document would not
    // free it.
    if (data) xmlFreeNode(data);
  }
  qbxXmlReleaseEncryption(enc);
  if (doc) qbxXmlDocRelease(doc);
  return out;
}

xmlChar* QbxXmlEncryptionDecryptString(QbxXmlCryptoKey* key, const xmlChar* base64) {
  QBX_XMLSEC_REQUIRE(key != nullptr && base64 != nullptr, nullptr);
  if (!stringKeyCheck(key)) return nullptr;
  xmlDocPtr doc = qbxXmlNewDoc();
  QbxXmlEncryption* enc = qbxXmlNewEncryption();
  xmlChar* out = nullptr;
  if (doc && enc && qbxXmlEncryptionSetKey(enc, key)) {
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "internal", nullptr);
    xmlDocSetRootElement(doc, root);
    // Rebuilds the wrapper that the encrypting function left out. The method comes from the key
    // and the content type from the mode, so the plain text is parsed as element content.
    xmlNodePtr data = dataTemplate(enc, doc, QbxEncContentDetached);
    xmlAddChild(root, data);
    xmlNodePtr value = xmlSecFindNode(data, xmlSecNodeCipherValue, xmlSecEncNs);
    xmlNodeAddContent(value, base64);
    xmlNodePtr fragment = qbxXmlEncryptionDecryptElement(enc, QbxEncContentDetached, data);
    // The encrypting function puts in one text node, so the first child holds the whole string. A
    // fragment without children gives null.
    if (fragment && fragment->children) out = xmlNodeGetContent(fragment->children);
    // The fragment is outside the tree and is freed here, whereas the EncryptedData was put back
    // under root and goes with the document.
    if (fragment) xmlFreeNode(fragment);
  }
  qbxXmlReleaseEncryption(enc);
  if (doc) qbxXmlDocRelease(doc);
  return out;
}

}  // extern "C"
