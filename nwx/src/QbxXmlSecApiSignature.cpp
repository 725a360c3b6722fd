// XML signature objects: a Signature element in a document of its own,
// edited by reference and object number, computed and verified over a
// separate target document, and HMAC, RSA and DSA signatures of strings.
//
// Design. The object keeps pointers to the fixed parts of its Signature
// (SignedInfo, CanonicalizationMethod, SignatureMethod, SignatureValue,
// KeyInfo, the first Reference and Object); references and objects are
// found by counting siblings from the first. The kind of a signature
// (detached, enveloped, enveloping) follows from its references and decides
// whether a target document is needed. Compute and verify hand the Signature
// and the target to the layer's signature run (QbxXmlSecApiDSig.cpp); for
// that run the Signature element borrows the namespaces in scope where it
// sits or will sit, and an enveloped Signature read from the target is
// taken out of it, so that both sides digest the same bytes.
#include <openssl/crypto.h>
#include <xmlsec/base64.h>
#include <xmlsec/openssl/crypto.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmltree.h>

#include <cstring>
#include <vector>

#include "QbxXmlLib.h"
#include "QbxXmlNode.h"
#include "QbxXmlSecApi.h"
#include "QbxXmlSecApiFail.h"
#include "QbxXmlTree.h"
#include "impl/Qbx_Security.h"

namespace {

using qbxxmlsec::fail;

// FLAG_NO_URI is set while some Reference lacks a URI attribute, and the code lets at most one do
// so. FLAG_SAME_DOCUMENT is rebuilt by each call of qbxXmlSignatureGetSignatureType, so it is
// current only after such a call.
enum { FLAG_NO_URI = 0x01, FLAG_SAME_DOCUMENT = 0x02 };

const xmlChar kAlgorithm[] = "Algorithm";
const xmlChar kId[] = "Id";
const xmlChar kURI[] = "URI";
// Written as the Type of a reference that points at one of the signature's own Objects.
const char kObjectType[] = "http://www.w3.org/2000/09/xmldsig#Object";

// Accepts null and non-element nodes, because the sibling walks below also meet text and comments.
// Both the local name and the XML signature namespace must match.
bool isDsig(xmlNodePtr node, const xmlChar* name) {
  return node != nullptr && node->type == XML_ELEMENT_NODE && xmlSecCheckNodeName(node, name, xmlSecDSigNs);
}

// The text of an attribute as stored in the tree (no copy), or NULL.
const xmlChar* attr(xmlNodePtr node, const xmlChar* name) {
  // The null namespace selects an attribute without a prefix. The result points into the tree, so
  // it is good only until that attribute is changed or removed.
  xmlAttrPtr a = node ? xmlHasNsProp(node, name, nullptr) : nullptr;
  if (a == nullptr) return nullptr;
  // An attribute with an empty value may have no text child. Returning an empty string keeps
  // URI="" (the whole document) apart from a missing URI, which the signature type and the URI
  // rules treat differently.
  if (a->children == nullptr) return BAD_CAST "";
  return a->children->content;
}

// Searches depth first in document order and returns the first match at any depth below the node,
// not the node itself. A null node gives null.
xmlNodePtr firstDescendant(xmlNodePtr node, const xmlChar* name) {
  for (xmlNodePtr c = node ? node->children : nullptr; c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (isDsig(c, name)) return c;
    if (xmlNodePtr d = firstDescendant(c, name)) return d;
  }
  return nullptr;
}

// Appends an empty element as the last child, in the namespace of the Signature element.
// s->signature must therefore be set, with its namespace, before the first call; the order of
// calls is the order of the elements.
xmlNodePtr newChild(QbxXmlSignature* s, xmlNodePtr parent, const char* name) {
  return xmlNewChild(parent, s->signature->ns, BAD_CAST name, nullptr);
}

// Counts the given node and its later siblings, skipping whatever has another name. A null start
// gives 0, so a signature without references or objects needs no special case.
int countFrom(xmlNodePtr first, const xmlChar* name) {
  int n = 0;
  for (xmlNodePtr c = first; c != nullptr; c = c->next)
    if (isDsig(c, name)) ++n;
  return n;
}

xmlNodePtr reference(QbxXmlSignature* s, int i) {
  return i < 0 ? nullptr : _qbxXmlSecFindReference(s->firstReference, i);
}
xmlNodePtr object(QbxXmlSignature* s, int i) { return i < 0 ? nullptr : _qbxXmlSecFindObject(s->firstObject, i); }

// Replaces the Id of an element and declares it an ID attribute.
int setId(xmlNodePtr node, const xmlChar* id, const char* failure) {
  bool ok = true;
  // The old value is undeclared as an ID before it is replaced, while the attribute still holds
  // it; the new value is declared after it is stored.
  if (xmlHasNsProp(node, kId, nullptr) != nullptr) ok = qbxXmlNodeSetIdAttribute(node, kId, 0) != 0;
  // A null id removes the attribute. When there was none, xmlUnsetProp reports an error and the
  // result is 0, without a call of fail.
  if (ok && id == nullptr) return xmlUnsetProp(node, kId) == 0 ? 1 : 0;
  ok = ok && xmlSetProp(node, kId, id) != nullptr && qbxXmlNodeSetIdAttribute(node, kId, 1) != 0;
  if (!ok) fail(failure);
  return ok ? 1 : 0;
}

// Lists the child nodes of every type, text included. The flag settles what an empty parent gives:
// null for qbxXmlSignatureObjectRetrieveDataList, a list of length 0 for
// qbxXmlSignatureRetrieveObjectDataListFromSignature.
QbxXmlNodeList* listOfChildren(xmlNodePtr parent, bool nullWhenEmpty) {
  int n = 0;
  // The list is created with its final length, so the children are counted in a pass of their own.
  for (xmlNodePtr c = parent->children; c != nullptr; c = c->next) ++n;
  if (n == 0 && nullWhenEmpty) return nullptr;
  QbxXmlNodeList* list = qbxXmlNodeListCreate(n);
  int i = 0;
  for (xmlNodePtr c = parent->children; list != nullptr && c != nullptr; c = c->next)
    qbxXmlNodeListSetItem(list, i++, c);
  return list;
}

// Appends a Transform with the identifier of number n to reference i.
xmlNodePtr appendTransform(QbxXmlSignature* s, int i, int n) {
  xmlNodePtr ref = reference(s, i);
  const xmlChar* href = qbxXmlSignatureRetrieveTransformMethod(n);
  // Both the reference number and the transform number are checked before the tree is touched, so
  // a bad argument leaves no empty Transforms element behind.
  if (ref == nullptr || href == nullptr) return nullptr;
  xmlNodePtr transforms = _qbxXmlSecFindTransforms(ref);
  // Transforms is created with the first transform. It has to come before DigestMethod in a
  // Reference, and qbxXmlSignatureReferenceCreate has already added that, so the new element goes
  // in front of the existing children.
  if (transforms == nullptr) {
    transforms = xmlNewDocNode(s->document, s->signature->ns, xmlSecNodeTransforms, nullptr);
    if (transforms == nullptr) return nullptr;
    if (ref->children)
      xmlAddPrevSibling(ref->children, transforms);
    else
      xmlAddChild(ref, transforms);
  }
  xmlNodePtr t = newChild(s, transforms, "Transform");
  if (t && xmlSetProp(t, kAlgorithm, href) == nullptr) return nullptr;
  return t;
}

// The KeyInfo bits of compute (table of the signature object).
unsigned int keyInfoBits(const QbxXmlSignature* s) {
  // The result selects what compute writes into KeyInfo; 0 means that no KeyInfo is made at all.
  // For example, a certificate whose features are 0 together with a named key without other flags
  // gives QBX_KEYINFO_X509_CERT | QBX_KEYINFO_KEYNAME.
  unsigned int bits = 0;
  if (s->certificate) bits |= s->certificate->features ? s->certificate->features : QBX_KEYINFO_X509_CERT;
  const QbxXmlCryptoKey* k = s->key;
  if (k == nullptr) return bits;
  if (k->name) bits |= QBX_KEYINFO_KEYNAME;
  if (k->flags & QBX_KEY_FLAG_KEYVALUE) bits |= QBX_KEYINFO_KEYVALUE;
  // The retrieval method bits depend on the key's algorithm family. A key that is neither DSA nor
  // RSA, such as an HMAC key, gets neither bit even if it has a retrieval method.
  xmlSecKeyDataId data = _qbxXmlSecAsymmetricKeyDataOf(k->algorithm);
  if (k->retrievalMethod && data == xmlSecOpenSSLKeyDataDsaId) bits |= QBX_KEYINFO_RM_DSAKEYVALUE;
  if (k->retrievalMethod && data == xmlSecOpenSSLKeyDataRsaId) bits |= QBX_KEYINFO_RM_RSAKEYVALUE;
  return bits;
}

// Lends the Signature element the namespaces of its (future) place: copies
// of the recorded declarations whose prefix it does not declare itself are
// appended to its own (taken back by takeBackNamespaces).
void lendNamespaces(QbxXmlSignature* s) {
  // tail is the address of the link to fill, so an element with no declarations and one with
  // several are extended in the same way.
  xmlNsPtr* tail = &s->signature->nsDef;
  while (*tail) tail = &(*tail)->next;
  for (xmlNsPtr ns = s->namespaces; ns != nullptr; ns = ns->next) {
    bool declared = false;
    // This walk also sees the copies appended so far, so a prefix recorded twice is lent once,
    // from its first record. With own prefix ds and records a, ds, a, just the first a is
    // appended.
    for (xmlNsPtr own = s->signature->nsDef; own != nullptr && !declared; own = own->next)
      declared = xmlStrEqual(own->prefix, ns->prefix) != 0;
    if (declared) continue;
    // Created without a node, the copy is free-standing and is linked in by hand. The recorded
    // list stays whole and can be lent again on the next run.
    xmlNsPtr copy = xmlNewNs(nullptr, ns->href, ns->prefix);
    if (copy == nullptr) break;
    *tail = copy;
    tail = &copy->next;
  }
}

// ownLast must come from lastOwnNamespace before anything was lent. All declarations after it are
// freed; null means that the element had none of its own, so the whole list goes. When nothing was
// lent there is nothing to free.
void takeBackNamespaces(QbxXmlSignature* s, xmlNsPtr ownLast) {
  xmlNsPtr* from = ownLast ? &ownLast->next : &s->signature->nsDef;
  if (*from) xmlFreeNsList(*from);
  *from = nullptr;
}

// Marks the end of the element's own declarations for takeBackNamespaces; null when it has none.
xmlNsPtr lastOwnNamespace(QbxXmlSignature* s) {
  xmlNsPtr last = s->signature->nsDef;
  while (last && last->next) last = last->next;
  return last;
}

// The document's first child's private pointer is kept aside while the run
// looks at it for inclusive prefixes.
struct Borrow {
  // The first child of the document need not be its root element: a comment or processing
  // instruction can stand before it. It is null for an empty document, and then nothing is put
  // aside.
  xmlNodePtr first = nullptr;
  void* saved = nullptr;
};

// The keys manager lets the run look for a key when no signKey is set, as can happen in verify.
// The caller owns the context and must destroy it on every path.
xmlSecDSigCtxPtr newContext() {
  xmlSecDSigCtxPtr ctx = xmlSecDSigCtxCreate(_qbxXmlSecKeysManager());
  if (ctx == nullptr) fail("Unable to create signature context");
  return ctx;
}

// Maps an algorithm identifier to the code that the Qbx_Crypto functions take, by looking for the
// hash name inside it. An identifier ending in rsa-sha256 gives 256, while sha1 gives 1024. Null
// or another hash gives 0.
int shaCode(const xmlChar* href) {
  const char* h = reinterpret_cast<const char*>(href);
  if (h == nullptr) return 0;
  if (std::strstr(h, "sha1")) return 1024;
  if (std::strstr(h, "sha256")) return 256;
  if (std::strstr(h, "sha384")) return 384;
  if (std::strstr(h, "sha512")) return 512;
  return 0;
}

// Checks common to the string functions; 0 when the key may be used.
int stringKeyCheck(QbxXmlCryptoKey* key, bool signing) {
  if (key->key == nullptr) {
    fail("No key value");
    return -1;
  }
  // This test applies to signing alone; a key that fails it can still go on to the usage check
  // when verifying.
  if (signing && !qbxxmlsec::underived(key)) return -1;
  if (key->usage != QbxSignature) {
    fail("Only signature keys allowed");
    return -1;
  }
  return 0;
}

// The mac buffer must hold 64 bytes, the length of an SHA-512 MAC, the longest that shaCode can
// select; length receives the real size. key->key must not be null, which stringKeyCheck ensures.
// The text is taken up to its terminating zero.
bool hmacOf(QbxXmlCryptoKey* key, const xmlChar* text, unsigned char* mac, unsigned int* length) {
  xmlSecBufferPtr raw = xmlSecKeyDataBinaryValueGetBuffer(xmlSecKeyGetValue(key->key));
  if (raw == nullptr) {
    fail("No key value");
    return false;
  }
  const char* t = reinterpret_cast<const char*>(text);
  return Qbx_CryptoHMAC(shaCode(qbxXmlCryptoKeyGetURL(key)), xmlSecBufferGetData(raw),
                        static_cast<int>(xmlSecBufferGetSize(raw)), t, static_cast<int>(std::strlen(t)), mac,
                        length) == 1;
}

// The returned EVP_PKEY still belongs to the key data, so callers must not free it. Null stands
// for a missing value or a key that is neither RSA nor DSA.
EVP_PKEY* evpOf(QbxXmlCryptoKey* key) {
  xmlSecKeyDataPtr value = xmlSecKeyGetValue(key->key);
  if (value == nullptr) return nullptr;
  if (value->id == xmlSecOpenSSLKeyDataRsaId) return xmlSecOpenSSLKeyDataRsaGetEvp(value);
  if (value->id == xmlSecOpenSSLKeyDataDsaId) return xmlSecOpenSSLKeyDataDsaGetEvp(value);
  return nullptr;
}

}  // namespace

extern "C" {

// ---- Life cycle -------------------------------------------------------------

QbxXmlSignature* qbxXmlNewSignature(void) {
  auto* s = static_cast<QbxXmlSignature*>(xmlMalloc(sizeof(QbxXmlSignature)));
  if (s == nullptr) return nullptr;
  // The zeroed structure is the valid empty state: no key, certificate, references, objects or
  // recorded namespaces, and no flags.
  std::memset(s, 0, sizeof *s);
  s->document = qbxXmlNewDoc();
  if (s->document == nullptr) {
    xmlFree(s);
    return nullptr;
  }
  xmlNodePtr root = xmlNewDocNode(s->document, nullptr, xmlSecNodeSignature, nullptr);
  xmlDocSetRootElement(s->document, root);
  // The namespace is declared on the root itself and bound to it before the first newChild, which
  // takes the namespace for the children from there.
  xmlSetNs(root, xmlNewNs(root, xmlSecDSigNs, _qbxXmlSecSignaturePrefix()));
  s->signature = root;
  s->signedInfo = newChild(s, root, "SignedInfo");
  s->canonicalizationMethod = newChild(s, s->signedInfo, "CanonicalizationMethod");
  // Transform number 2 is the default canonicalization; numbers 2 to 5 can be chosen later through
  // qbxXmlSignatureSetCanonicalization.
  xmlSetProp(s->canonicalizationMethod, kAlgorithm, qbxXmlSignatureRetrieveTransformMethod(2));
  // The method is left without an Algorithm. The first key passed to qbxXmlSignatureSetKey fills
  // it in, and until then the getter returns null.
  s->signatureMethod = newChild(s, s->signedInfo, "SignatureMethod");
  s->signatureValue = newChild(s, root, "SignatureValue");
  _qbxXmlSecRebindNamespaces(s->document, root);
  return s;
}

QbxXmlSignature* qbxXmlNewSignatureFromNode(xmlNodePtr element) {
  QBX_XMLSEC_REQUIRE(element != nullptr, nullptr);
  if (element->type != XML_ELEMENT_NODE) {
    fail("Not an ELEMENT node");
    return nullptr;
  }
  if (!isDsig(element, xmlSecNodeSignature)) {
    fail("No Signature node found");
    return nullptr;
  }
  auto* s = static_cast<QbxXmlSignature*>(xmlMalloc(sizeof(QbxXmlSignature)));
  if (s == nullptr) return nullptr;
  std::memset(s, 0, sizeof *s);
  s->document = qbxXmlNewDoc();
  // The object works on its own deep copy, so edits made through it do not reach the caller's
  // document.
  xmlNodePtr copy = s->document ? qbxXmlDocImportNode(s->document, element, 1) : nullptr;
  const char* error = nullptr;
  if (copy == nullptr) {
    error = "Unable to copy Signature";
  } else {
    xmlDocSetRootElement(s->document, copy);
    s->signature = copy;
    // This pointer refers to the caller's tree and is not a copy. Verify follows it to find where
    // the Signature sits, so the element must still exist when verify is given a document.
    s->sourceNode = element;
    if (!(s->signedInfo = firstDescendant(copy, xmlSecNodeSignedInfo)))
      error = "No SignedInfo node found";
    else if (!(s->canonicalizationMethod = firstDescendant(s->signedInfo, xmlSecNodeCanonicalizationMethod)))
      error = "No CanonicalizationMethod node found";
    else if (!(s->signatureMethod = firstDescendant(s->signedInfo, xmlSecNodeSignatureMethod)))
      error = "No SignatureMethod node found";
    else if (!(s->firstReference = firstDescendant(copy, xmlSecNodeReference)))
      error = "No Reference node found";
  }
  // Applies the limit of one reference without a URI to a Signature that was read in, and records
  // its presence so that later edits, compute and verify know of it.
  for (xmlNodePtr r = s->firstReference; error == nullptr && r != nullptr; r = r->next) {
    if (!isDsig(r, xmlSecNodeReference) || xmlHasNsProp(r, kURI, nullptr) != nullptr) continue;
    if (s->flags & FLAG_NO_URI) error = "More than one reference without an URI";
    s->flags |= FLAG_NO_URI;
  }
  if (error == nullptr && !(s->signatureValue = firstDescendant(copy, xmlSecNodeSignatureValue)))
    error = "No SignatureValue node found";
  // No key, certificate or namespace list has been attached yet, so the document and the structure
  // are all there is to free. The document itself may be null if its creation failed.
  if (error != nullptr) {
    fail(error);
    if (s->document) qbxXmlDocRelease(s->document);
    xmlFree(s);
    return nullptr;
  }
  // KeyInfo and Object are optional in a Signature, so null is a normal result for both.
  s->keyInfo = firstDescendant(copy, xmlSecNodeKeyInfo);
  s->firstObject = firstDescendant(copy, xmlSecNodeObject);
  // A Signature that is the root of its document, or that has no parent, inherits no declarations,
  // so its list stays empty.
  if (element->parent != nullptr && element->parent->type == XML_ELEMENT_NODE)
    _qbxXmlSecCaptureNamespaces(&s->namespaces, element->parent);
  return s;
}

// Frees the signature's own copies of key and certificate; the ones passed to the setters remain
// the caller's. The element pointers go with the document, and sourceNode belongs to another tree
// and is left alone.
void qbxXmlReleaseSignature(QbxXmlSignature* signature) {
  if (signature == nullptr) return;
  if (signature->document) qbxXmlDocRelease(signature->document);
  qbxXmlReleaseCryptoKey(signature->key);
  qbxXmlReleaseX509(signature->certificate);
  if (signature->namespaces) xmlFreeNsList(signature->namespaces);
  xmlFree(signature);
}

// The caller receives a separate clone, which later changes to the signature do not affect.
xmlDocPtr qbxXmlSignatureGetDocumentSignatureCopy(QbxXmlSignature* signature) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, nullptr);
  return signature->document ? qbxXmlDocClone(signature->document) : nullptr;
}

// Hands out the live document. The signature object keeps ownership and frees it on release, so
// the caller must neither release it nor use it after that.
xmlDocPtr qbxXmlSignatureGetInternalDocumentSignature(QbxXmlSignature* signature) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, nullptr);
  return signature->document;
}

int qbxXmlSignatureSetKey(QbxXmlSignature* signature, QbxXmlCryptoKey* key) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, 0);
  // Taking the key away leaves the Algorithm of SignatureMethod in place, so the next key must
  // still have the same algorithm.
  if (key == nullptr) {
    qbxXmlReleaseCryptoKey(signature->key);
    signature->key = nullptr;
    return 1;
  }
  if (!qbxxmlsec::keyReady(key)) return 0;
  const xmlChar* href = qbxXmlCryptoKeyGetURL(key);
  // Starts as a value other than QbxSignature, so that the usage test passes only if the lookup
  // itself reports a signature algorithm.
  QbxXmlKeyUsage usage = QbxKeyAgreement;
  if (href == nullptr || _qbxXmlSecAlgorithmFromURL(href, &usage) == nullptr || usage != QbxSignature) {
    fail("Invalid signature key");
    return 0;
  }
  // The first key or the Signature that was read fixes the method, and later keys must match it
  // exactly. After an RSA key with SHA-256, an RSA key with SHA-1 is refused.
  const xmlChar* method = attr(signature->signatureMethod, kAlgorithm);
  if (method != nullptr && !xmlStrEqual(method, href)) {
    fail("Bad key type");
    return 0;
  }
  // The copy is made before the old key is released, so a failure here leaves the signature with
  // its former key and method.
  QbxXmlCryptoKey* copy = _qbxXmlCryptoKeyCopy(key);
  if (copy == nullptr) return 0;
  if (method == nullptr) xmlSetProp(signature->signatureMethod, kAlgorithm, href);
  qbxXmlReleaseCryptoKey(signature->key);
  signature->key = copy;
  return 1;
}

int qbxXmlSignatureSetCertificate(QbxXmlSignature* signature, QbxXmlX509* certificate) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, 0);
  if (certificate == nullptr) {
    qbxXmlReleaseX509(signature->certificate);
    signature->certificate = nullptr;
    return 1;
  }
  // A certificate is usable with either its data or a retrieval method; one of the two is enough.
  if (certificate->key == nullptr && certificate->retrievalMethod == nullptr) {
    fail("Empty certificate");
    return 0;
  }
  // As with the key, the old certificate is given up only after the copy has succeeded.
  QbxXmlX509* copy = _qbxXmlX509Copy(certificate);
  if (copy == nullptr) return 0;
  qbxXmlReleaseX509(signature->certificate);
  signature->certificate = copy;
  return 1;
}

// ---- Properties -------------------------------------------------------------

int qbxXmlSignatureSetCanonicalization(QbxXmlSignature* signature, const xmlChar* identifier) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, 0);
  int n = qbxXmlSignatureRetrieveTransformMethodFromURL(identifier);
  // Transform numbers 2 to 5 are the canonicalizations. The others, such as 6 for the enveloped
  // transform, have no place in CanonicalizationMethod.
  if (n < 2 || n > 5) {
    fail("Not a valid canonicalization URL");
    return 0;
  }
  return xmlSetProp(signature->canonicalizationMethod, kAlgorithm, identifier) != nullptr ? 1 : 0;
}

const xmlChar* qbxXmlSignatureGetCanonicalization(QbxXmlSignature* signature) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, nullptr);
  return attr(signature->canonicalizationMethod, kAlgorithm);
}

int qbxXmlSignatureSetSignatureId(QbxXmlSignature* signature, const xmlChar* id) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, 0);
  return setId(signature->signature, id, "Unable to set ID");
}

const xmlChar* qbxXmlSignatureGetSignatureId(QbxXmlSignature* signature) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, nullptr);
  return attr(signature->signature, kId);
}

const xmlChar* qbxXmlSignatureGetSignatureMethod(QbxXmlSignature* signature) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, nullptr);
  return attr(signature->signatureMethod, kAlgorithm);
}

// Derives the kind from each reference's transforms and URI and then merges the results. With mark
// set it also writes Type on references to own Objects. That changes SignedInfo, so compute asks
// for it before signing, while verify passes 0 and leaves the signed bytes as they are.
int qbxXmlSignatureGetSignatureType(QbxXmlSignature* signature, int mark) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, 0);
  // Cleared first because references may have changed since the last call. An early return for an
  // invalid mix leaves the flag set just for the references seen so far.
  signature->flags &= ~FLAG_SAME_DOCUMENT;
  const xmlChar* envelopedHref = qbxXmlSignatureRetrieveTransformMethod(6);
  int kind = QbxSignatureDetached;
  for (xmlNodePtr ref = signature->firstReference; ref != nullptr; ref = ref->next) {
    if (!isDsig(ref, xmlSecNodeReference)) continue;
    int k = QbxSignatureDetached;
    xmlNodePtr transforms = _qbxXmlSecFindTransforms(ref);
    for (xmlNodePtr t = transforms ? transforms->children : nullptr; t != nullptr; t = t->next)
      if (isDsig(t, xmlSecNodeTransform) && xmlStrEqual(attr(t, kAlgorithm), envelopedHref)) k = QbxSignatureEnveloped;
    const xmlChar* uri = attr(ref, kURI);
    // A URI that is neither empty nor a fragment names something outside the document. The
    // enveloped transform makes no sense there, so the signature is invalid.
    if (uri != nullptr && uri[0] != 0 && uri[0] != '#') {
      if (k == QbxSignatureEnveloped) return QbxSignatureInvalid;
    } else if (uri != nullptr) {
      // Set for an empty URI and for any fragment, even one that turns out to name an own Object.
      // Compute and verify consult it for detached signatures.
      signature->flags |= FLAG_SAME_DOCUMENT;
      xmlNodePtr match = nullptr;
      // The search runs for fragments only and compares the text after the #: "#obj1" matches the
      // Object whose Id is "obj1". An empty URI leaves match null.
      for (xmlNodePtr o = signature->firstObject; uri[0] == '#' && o != nullptr && match == nullptr; o = o->next)
        if (isDsig(o, xmlSecNodeObject) && xmlStrEqual(attr(o, kId), uri + 1)) match = o;
      if (match != nullptr) {
        if (k == QbxSignatureEnveloped) return QbxSignatureInvalid;
        k = QbxSignatureEnveloping;
        if (mark) xmlSetProp(ref, xmlSecAttrType, BAD_CAST kObjectType);
      }
    }
    // Detached is neutral: any other kind replaces it and it never conflicts. Detached, enveloped,
    // detached gives enveloped, whereas enveloped together with enveloping is invalid.
    if (kind == QbxSignatureDetached)
      kind = k;
    else if (k != kind && k != QbxSignatureDetached)
      return QbxSignatureInvalid;
  }
  return kind;
}

// ---- References -------------------------------------------------------------

int qbxXmlSignatureReferenceGetCount(QbxXmlSignature* signature) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, 0);
  return countFrom(signature->firstReference, xmlSecNodeReference);
}

// Returns the number of the new reference, counted from 0, or -1. Digest numbers 1 to 8 are
// accepted except 3. A null uri creates the one reference that may go without a URI.
int qbxXmlSignatureReferenceCreate(QbxXmlSignature* signature, const xmlChar* uri, const xmlChar* id, int digest) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, -1);
  if (digest < 1 || digest == 3 || digest > 8) return -1;
  if (uri == nullptr && (signature->flags & FLAG_NO_URI)) return -1;
  xmlNodePtr ref = newChild(signature, signature->signedInfo, "Reference");
  if (ref == nullptr) return -1;
  if (id) xmlSetProp(ref, kId, id);
  if (uri) xmlSetProp(ref, kURI, uri);
  xmlNodePtr method = newChild(signature, ref, "DigestMethod");
  // DigestValue starts empty, to be filled when the signature is computed. If any part fails, the
  // half-built Reference is removed so that it is neither counted nor signed.
  if (method == nullptr || newChild(signature, ref, "DigestValue") == nullptr ||
      xmlSetProp(method, kAlgorithm, qbxXmlSignatureRetrieveDigestMethod(digest)) == nullptr) {
    xmlUnlinkNode(ref);
    xmlFreeNode(ref);
    return -1;
  }
  // Set after the reference is complete, so a failed attempt does not use up the single place for
  // a reference without a URI.
  if (uri == nullptr) signature->flags |= FLAG_NO_URI;
  if (signature->firstReference == nullptr) {
    signature->firstReference = ref;
    return 0;
  }
  return countFrom(signature->firstReference, xmlSecNodeReference) - 1;
}

int qbxXmlSignatureReferenceSetDigestMethod(QbxXmlSignature* signature, int i, int digest) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, 0);
  const xmlChar* href = qbxXmlSignatureRetrieveDigestMethod(digest);
  xmlNodePtr ref = reference(signature, i);
  xmlNodePtr method = ref ? xmlSecFindChild(ref, xmlSecNodeDigestMethod, xmlSecDSigNs) : nullptr;
  // Nothing is changed unless both the digest number and the reference are known.
  if (href == nullptr || method == nullptr) return 0;
  return xmlSetProp(method, kAlgorithm, href) != nullptr ? 1 : 0;
}

int qbxXmlSignatureReferenceGetDigestMethod(QbxXmlSignature* signature, int i) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, 0);
  xmlNodePtr ref = reference(signature, i);
  xmlNodePtr method = ref ? xmlSecFindChild(ref, xmlSecNodeDigestMethod, xmlSecDSigNs) : nullptr;
  return method ? qbxXmlSignatureRetrieveDigestMethodFromURL(attr(method, kAlgorithm)) : 0;
}

int qbxXmlSignatureReferenceSetURI(QbxXmlSignature* signature, int i, const xmlChar* uri) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, 0);
  xmlNodePtr ref = reference(signature, i);
  if (ref == nullptr) return 0;
  bool had = xmlHasNsProp(ref, kURI, nullptr) != nullptr;
  if (uri != nullptr) {
    // A reference without a URI is the one the flag stands for. Giving it a URI makes room for
    // another.
    if (!had) signature->flags &= ~FLAG_NO_URI;
    return xmlSetProp(ref, kURI, uri) != nullptr ? 1 : 0;
  }
  // Refused while any reference lacks a URI, this one included: removing the URI of the same
  // reference twice returns 1, then 0.
  if (signature->flags & FLAG_NO_URI) return 0;
  signature->flags |= FLAG_NO_URI;
  if (had) xmlUnsetProp(ref, kURI);
  return 1;
}

const xmlChar* qbxXmlSignatureReferenceGetURI(QbxXmlSignature* signature, int i, int* missing) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, nullptr);
  xmlNodePtr ref = reference(signature, i);
  // A null result can mean either no such reference or a reference without a URI; missing tells
  // the two apart and may itself be null.
  if (missing) *missing = ref == nullptr ? 1 : 0;
  const xmlChar* uri = attr(ref, kURI);
  // An empty URI is reported as two quote characters, which is not the stored value. Passing that
  // result back to qbxXmlSignatureReferenceSetURI would store the quotes.
  if (uri != nullptr && uri[0] == 0) return BAD_CAST "\"\"";
  return uri;
}

int qbxXmlSignatureReferenceSetID(QbxXmlSignature* signature, int i, const xmlChar* id) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, 0);
  xmlNodePtr ref = reference(signature, i);
  if (ref == nullptr) {
    fail("No Reference node found");
    return 0;
  }
  return setId(ref, id, "Unable to set reference ID");
}

const xmlChar* qbxXmlSignatureReferenceGetID(QbxXmlSignature* signature, int i, int* missing) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, nullptr);
  xmlNodePtr ref = reference(signature, i);
  // As for the URI, missing separates an unknown reference from one that simply has no Id.
  if (missing) *missing = ref == nullptr ? 1 : 0;
  if (ref == nullptr) fail("No Reference node found");
  return attr(ref, kId);
}

int qbxXmlSignatureReferenceAppendTransform(QbxXmlSignature* signature, int i, int transform) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, 0);
  // Numbers 1 to 6 work without parameters here. The XPath transforms 7 and 8 need an expression
  // and have functions of their own.
  if (transform < 1 || transform > 6) return 0;
  return appendTransform(signature, i, transform) != nullptr ? 1 : 0;
}

// location is the element the Signature will be placed in. The declarations in scope there are
// recorded now and lent to the Signature during compute, so the signature still holds once it is
// inserted at that place.
int qbxXmlSignatureReferenceAppendEnvelopedTransform(QbxXmlSignature* signature, int i, xmlNodePtr location) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, 0);
  // There is one list for the whole signature, so each call replaces what an earlier one recorded;
  // with a null location no namespaces are kept.
  if (signature->namespaces) xmlFreeNsList(signature->namespaces);
  signature->namespaces = nullptr;
  if (appendTransform(signature, i, 6) == nullptr) return 0;
  if (location != nullptr) _qbxXmlSecCaptureNamespaces(&signature->namespaces, location);
  return 1;
}

int qbxXmlSignatureReferenceAppendC14NInclNamespaces(QbxXmlSignature* signature, int i, int transform,
                                                     const xmlChar* prefixList) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, 0);
  // Only the canonicalizations numbered 4 and 5 accept a list of inclusive prefixes.
  if ((transform != 4 && transform != 5) || prefixList == nullptr) return 0;
  xmlNodePtr t = appendTransform(signature, i, transform);
  // The xmlsec template functions return 0 on success, the reverse of the 1 returned here.
  return t != nullptr && xmlSecTmplTransformAddC14NInclNamespaces(t, prefixList) == 0 ? 1 : 0;
}

int qbxXmlSignatureReferenceAppendXPathTransform(QbxXmlSignature* signature, int i, int transform,
                                                 const xmlChar* expression, const xmlChar** namespaces) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, 0);
  if (transform != 7 || expression == nullptr) return 0;
  // namespaces goes straight to xmlsec, which expects prefix and URI in alternation, ended by a
  // null entry; the pointer may be null when the expression uses no prefixes.
  xmlNodePtr t = appendTransform(signature, i, transform);
  return t != nullptr && xmlSecTmplTransformAddXPath(t, expression, namespaces) == 0 ? 1 : 0;
}

int qbxXmlSignatureReferenceAppendXPath2Transform(QbxXmlSignature* signature, int i, int transform, int filter,
                                                  const xmlChar* expression, const xmlChar** namespaces) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, 0);
  // filter is an index into this table: 0 intersects, 1 subtracts and 2 unites. The order is part
  // of the interface.
  static const char* const kFilters[] = {"intersect", "subtract", "union"};
  if (transform != 8 || expression == nullptr || filter < 0 || filter > 2) return 0;
  xmlNodePtr t = appendTransform(signature, i, transform);
  return t != nullptr && xmlSecTmplTransformAddXPath2(t, BAD_CAST kFilters[filter], expression, namespaces) == 0 ? 1
                                                                                                                 : 0;
}

// Returns -1 for an unknown reference and 0 for one without transforms.
int qbxXmlSignatureReferenceGetTransformCount(QbxXmlSignature* signature, int i) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, -1);
  xmlNodePtr ref = reference(signature, i);
  if (ref == nullptr) return -1;
  xmlNodePtr transforms = _qbxXmlSecFindTransforms(ref);
  return transforms ? countFrom(transforms->children, xmlSecNodeTransform) : 0;
}

const xmlChar* qbxXmlSignatureReferenceGetTransform(QbxXmlSignature* signature, int i, int j) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, nullptr);
  xmlNodePtr transforms = _qbxXmlSecFindTransforms(reference(signature, i));
  for (xmlNodePtr t = transforms ? transforms->children : nullptr; t != nullptr; t = t->next)
    if (isDsig(t, xmlSecNodeTransform) && j-- == 0) return attr(t, kAlgorithm);
  return nullptr;
}

// ---- Objects ----------------------------------------------------------------

int qbxXmlSignatureObjectGetCount(QbxXmlSignature* signature) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, 0);
  return countFrom(signature->firstObject, xmlSecNodeObject);
}

// Returns the number of the new Object, counted from 0, or -1. It is added at the end of the
// Signature, so existing Objects keep their numbers.
int qbxXmlSignatureObjectCreate(QbxXmlSignature* signature) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, -1);
  xmlNodePtr o = newChild(signature, signature->signature, "Object");
  if (o == nullptr) return -1;
  if (signature->firstObject == nullptr) signature->firstObject = o;
  return countFrom(signature->firstObject, xmlSecNodeObject) - 1;
}

// The Id is what ties a reference to this Object: once a reference's fragment equals it, the
// signature counts as enveloping.
int qbxXmlSignatureObjectSetId(QbxXmlSignature* signature, int i, const xmlChar* id) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, 0);
  xmlNodePtr o = object(signature, i);
  if (o == nullptr) {
    fail("No Object node found");
    return 0;
  }
  return setId(o, id, "Unable to set object ID");
}

const xmlChar* qbxXmlSignatureObjectGetId(QbxXmlSignature* signature, int i) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, nullptr);
  return attr(object(signature, i), kId);
}

int qbxXmlSignatureObjectAppendData(QbxXmlSignature* signature, int i, xmlNodePtr element) {
  QBX_XMLSEC_REQUIRE(signature != nullptr && element != nullptr, 0);
  if (element->type != XML_ELEMENT_NODE) {
    fail("Not an ELEMENT node");
    return 0;
  }
  xmlNodePtr o = object(signature, i);
  if (o == nullptr) {
    fail("No Object node found");
    return 0;
  }
  // The caller's element stays where it is and a deep copy is appended. A node from another
  // document has to be imported so that the copy belongs to the signature's document.
  xmlNodePtr copy = element->doc == signature->document ? qbxXmlNodeClone(element, 1)
                                                        : qbxXmlDocImportNode(signature->document, element, 1);
  // Until it is linked into the Object the copy has no owner, so it must be freed here on failure.
  if (copy == nullptr || xmlAddChild(o, copy) == nullptr) {
    if (copy) xmlFreeNode(copy);
    fail("Unable to append data");
    return 0;
  }
  return 1;
}

QbxXmlNodeList* qbxXmlSignatureObjectRetrieveDataList(QbxXmlSignature* signature, int i) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, nullptr);
  xmlNodePtr o = object(signature, i);
  if (o == nullptr) {
    fail("No Object node found at given position");
    return nullptr;
  }
  // An Object without content gives null just like a missing one, but without a call of fail.
  return listOfChildren(o, true);
}

// Works directly on a Signature element in any document, without a signature object, and leaves
// the element unchanged. Unlike the function above, it returns an empty list for an Object without
// content.
QbxXmlNodeList* qbxXmlSignatureRetrieveObjectDataListFromSignature(xmlNodePtr element, int i) {
  if (element == nullptr || element->type != XML_ELEMENT_NODE) {
    fail("No ELEMENT node");
    return nullptr;
  }
  if (!isDsig(element, xmlSecNodeSignature)) {
    fail("No Signature node found");
    return nullptr;
  }
  xmlNodePtr first = firstDescendant(element, xmlSecNodeObject);
  if (first == nullptr) {
    fail("No Object node found");
    return nullptr;
  }
  xmlNodePtr o = i < 0 ? nullptr : _qbxXmlSecFindObject(first, i);
  if (o == nullptr) {
    fail("No Object node found at given position");
    return nullptr;
  }
  return listOfChildren(o, false);
}

// ---- Compute and verify -----------------------------------------------------

int qbxXmlSignatureCompute(QbxXmlSignature* signature, xmlDocPtr document) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, 0);
  const char* refusal = nullptr;
  int kind = QbxSignatureInvalid;
  // The order matters: the type call sets both kind and FLAG_SAME_DOCUMENT, which the conditions
  // after it read. A detached signature with just external URIs may go without a document, but one
  // with URI="" may not.
  if (signature->firstReference == nullptr)
    refusal = "No reference";
  else if (signature->key == nullptr)
    refusal = "No key";
  else if ((kind = qbxXmlSignatureGetSignatureType(signature, 1)) == QbxSignatureInvalid)
    refusal = "Invalid signature";
  else if (kind == QbxSignatureEnveloping && document != nullptr)
    refusal = "Enveloping signature doesn't allow any doc";
  else if (kind == QbxSignatureEnveloped && document == nullptr)
    refusal = "Enveloped signature needs doc to be signed";
  else if (kind == QbxSignatureDetached && document == nullptr && (signature->flags & FLAG_SAME_DOCUMENT))
    refusal = "Detached signature with empty or fragment URIs needs original XML";
  else if ((signature->flags & FLAG_NO_URI) && document == nullptr)
    refusal = "Reference with no URI needs original XML";
  if (refusal) {
    fail(refusal);
    return 0;
  }
  xmlSecDSigCtxPtr ctx = newContext();
  if (ctx == nullptr) return 0;

  // KeyInfo is rebuilt for each run, so computing again after a change of key or certificate
  // leaves no old entries behind.
  if (signature->keyInfo) {
    xmlUnlinkNode(signature->keyInfo);
    xmlFreeNode(signature->keyInfo);
    signature->keyInfo = nullptr;
  }
  unsigned int bits = keyInfoBits(signature);
  bool ok = true;
  if (bits != 0) {
    // The template function puts KeyInfo directly after SignatureValue, so Objects added earlier
    // still follow it as the format requires.
    signature->keyInfo = xmlSecTmplSignatureEnsureKeyInfo(signature->signature, nullptr);
    ok = signature->keyInfo != nullptr &&
         _qbxXmlSecFillKeyInfo(bits, signature->keyInfo, signature->key->retrievalMethod,
                               signature->certificate ? signature->certificate->retrievalMethod : nullptr) != 0;
  }
  if (ok && signature->key->key != nullptr) {
    // The context destroys its signKey, so it gets a duplicate and the signature's own key
    // survives for the next run.
    ctx->signKey = xmlSecKeyDuplicate(signature->key->key);
    ok = ctx->signKey != nullptr;
    // The name goes with the duplicate so that KeyName can be written from it.
    if (ok && signature->key->name) xmlSecKeySetName(ctx->signKey, signature->key->name);
    // The certificate's data goes with the signing key so that X509Data
    // can be written from it.
    xmlSecKeyPtr cert = signature->certificate ? signature->certificate->key : nullptr;
    // Each data item is duplicated because the signing key takes ownership of what it adopts,
    // while the certificate keeps its originals.
    for (xmlSecSize n = 0; ok && cert && cert->dataList && n < xmlSecPtrListGetSize(cert->dataList); ++n) {
      auto* data = static_cast<xmlSecKeyDataPtr>(xmlSecPtrListGetItem(cert->dataList, n));
      xmlSecKeyDataPtr copy = data ? xmlSecKeyDataDuplicate(data) : nullptr;
      ok = copy != nullptr && xmlSecKeyAdoptData(ctx->signKey, copy) == 0;
      // An item that was not adopted still belongs to this loop and has to be destroyed here.
      if (!ok && copy) xmlSecKeyDataDestroy(copy);
    }
  }
  if (!ok) {
    xmlSecDSigCtxDestroy(ctx);
    return 0;
  }
  // A reference without a URI gives the run nothing to resolve, so the target document is supplied
  // separately. It is withdrawn after the run so that no pointer to the caller's document stays
  // behind.
  if (signature->flags & FLAG_NO_URI) _qbxXmlSecSetDOM(reinterpret_cast<xmlNodePtr>(document));
  _qbxXmlSecLibResetErrorCallback();
  int rc;
  if (document != nullptr) {
    // Must be taken before lending, since it is the mark at which takeBackNamespaces cuts the
    // list.
    xmlNsPtr ownLast = lastOwnNamespace(signature);
    if (kind == QbxSignatureEnveloped && signature->namespaces) lendNamespaces(signature);
    // Both private pointers are changed for the length of the run only: the one in the caller's
    // document is restored and the one on the Signature is cleared afterwards, whatever the
    // result.
    Borrow b{document->children, document->children ? document->children->_private : nullptr};
    signature->signature->_private = b.first;
    if (b.first) b.first->_private = nullptr;
    rc = _qbxXmlSecDSigProcess(ctx, signature->signature, document, 1);
    if (b.first) b.first->_private = b.saved;
    signature->signature->_private = nullptr;
    takeBackNamespaces(signature, ownLast);
  } else {
    rc = _qbxXmlSecDSigProcess(ctx, signature->signature, nullptr, 1);
  }
  if (signature->flags & FLAG_NO_URI) _qbxXmlSecSetDOM(nullptr);
  // Two things must hold: the run ended without error, and the context reports that the signature
  // succeeded.
  bool signed_ = rc == 0 && ctx->status == xmlSecDSigStatusSucceeded;
  xmlSecDSigCtxDestroy(ctx);
  _qbxXmlSecRebindNamespaces(signature->document, signature->signature);
  return signed_ ? 1 : 0;
}

// Returns 1 when the signature matches, 0 when it does not, and -1 when the check was refused or
// could not be carried out. Callers must compare with 1, because -1 also counts as true.
int qbxXmlSignatureVerify(QbxXmlSignature* signature, xmlDocPtr document) {
  QBX_XMLSEC_REQUIRE(signature != nullptr, -1);
  const char* refusal = nullptr;
  int kind = QbxSignatureInvalid;
  if (signature->firstReference == nullptr)
    refusal = "No reference";
  else if ((kind = qbxXmlSignatureGetSignatureType(signature, 0)) == QbxSignatureInvalid)
    refusal = "Invalid signature";
  else if (kind == QbxSignatureEnveloping && document != nullptr)
    refusal = "Enveloping signature doesn't accept any other XML";
  else if (kind == QbxSignatureEnveloped && document == nullptr)
    refusal = "Enveloped signature needs original XML";
  else if (kind == QbxSignatureDetached && document == nullptr && (signature->flags & FLAG_SAME_DOCUMENT))
    refusal = "Detached signature with empty or fragment URI needs original XML";
  else if ((signature->flags & FLAG_NO_URI) && document == nullptr)
    refusal = "Reference with no URI needs original XML";
  if (refusal) {
    fail(refusal);
    return -1;
  }
  xmlSecDSigCtxPtr ctx = newContext();
  if (ctx == nullptr) return -1;
  // Unlike compute, verify works without a key being set. signKey then stays null, and the run has
  // to find the key through KeyInfo and the keys manager.
  if (signature->key != nullptr && signature->key->key != nullptr) {
    ctx->signKey = xmlSecKeyDuplicate(signature->key->key);
    if (ctx->signKey == nullptr) {
      xmlSecDSigCtxDestroy(ctx);
      return -1;
    }
  }
  if (signature->flags & FLAG_NO_URI) _qbxXmlSecSetDOM(reinterpret_cast<xmlNodePtr>(document));
  _qbxXmlSecLibResetErrorCallback();
  int rc;
  if (document != nullptr) {
    Borrow b{document->children, document->children ? document->children->_private : nullptr};
    if (b.first) b.first->_private = nullptr;
    xmlNodePtr source = signature->sourceNode;
    // True when the Signature was read from this very document and still sits under an element of
    // it. It is false for a Signature that is the root and for one built with qbxXmlNewSignature.
    bool attached = source != nullptr && source->doc == document && source->parent != nullptr &&
                    source->parent->type == XML_ELEMENT_NODE;
    xmlNodePtr parent = nullptr, previous = nullptr;
    if (attached) {
      signature->signature->_private = source->parent;
      if (kind == QbxSignatureEnveloped) {
        // The place is remembered before unlinking, because xmlUnlinkNode clears the links. The
        // caller's document is thus changed during the run and must not be read by others
        // meanwhile.
        parent = source->parent;
        previous = source->prev;
        xmlUnlinkNode(source);
      }
    } else {
      signature->signature->_private = b.first;
    }
    // Every Signature read from a document borrows the namespaces of its
    // place, not only an enveloped one: inclusive canonicalisation of
    // SignedInfo writes them for a detached signature there too.
    xmlNsPtr ownLast = lastOwnNamespace(signature);
    if (signature->namespaces) lendNamespaces(signature);
    rc = _qbxXmlSecDSigProcess(ctx, signature->signature, document, 0);
    if (b.first) b.first->_private = b.saved;
    signature->signature->_private = nullptr;
    takeBackNamespaces(signature, ownLast);
    // parent is set only if the Signature was taken out. It returns to its old position: after its
    // former previous sibling, else before the remaining children, else as the only child.
    if (parent != nullptr) {
      if (previous)
        xmlAddNextSibling(previous, source);
      else if (parent->children)
        xmlAddPrevSibling(parent->children, source);
      else
        xmlAddChild(parent, source);
    }
  } else {
    rc = _qbxXmlSecDSigProcess(ctx, signature->signature, nullptr, 0);
  }
  if (signature->flags & FLAG_NO_URI) _qbxXmlSecSetDOM(nullptr);
  // An error in the run gives -1. A run that ended normally gives 1 or 0 according to the status
  // in the context.
  int result = rc < 0 ? -1 : ctx->status == xmlSecDSigStatusSucceeded ? 1 : 0;
  xmlSecDSigCtxDestroy(ctx);
  return result;
}

// ---- Strings ----------------------------------------------------------------

xmlChar* qbxXmlSignatureSignString(QbxXmlCryptoKey* key, const xmlChar* text) {
  // Returns Base64 text that the caller frees with xmlFree, or null. HMAC keys and private RSA or
  // DSA keys can sign; a public key is refused as unsupported.
  QBX_XMLSEC_REQUIRE(key != nullptr && text != nullptr, nullptr);
  if (stringKeyCheck(key, true) < 0) return nullptr;
  QbxXmlKeyType type = qbxXmlCryptoKeyGetType(key);
  if (type == QbxKeyTypeHmac) {
    unsigned char mac[64];
    unsigned int length = 0;
    if (!hmacOf(key, text, mac, &length)) return nullptr;
    // A column width of 0 yields the Base64 text in one piece, without line breaks.
    return xmlSecBase64Encode(mac, length, 0);
  }
  if (type != QbxKeyTypePrivate) {
    fail("Unsupported");
    return nullptr;
  }
  EVP_PKEY* pkey = evpOf(key);
  if (pkey == nullptr) {
    fail("Unsupported");
    return nullptr;
  }
  // EVP_PKEY_get_size gives the largest signature this key can produce; the real length comes back
  // in length, and 16 bytes are added as spare room.
  std::vector<unsigned char> out(static_cast<size_t>(EVP_PKEY_get_size(pkey)) + 16);
  unsigned int length = 0;
  const char* t = reinterpret_cast<const char*>(text);
  // The DSA function takes no hash code, so the hash named by the key's algorithm matters for RSA
  // only.
  int ok = xmlSecKeyGetValue(key->key)->id == xmlSecOpenSSLKeyDataDsaId
               ? Qbx_CryptoDSASign(t, out.data(), &length, pkey)
               : Qbx_CryptoRSASign(shaCode(qbxXmlCryptoKeyGetURL(key)), t, out.data(), &length, pkey);
  return ok ? xmlSecBase64Encode(out.data(), length, 0) : nullptr;
}

int qbxXmlSignatureVerifyString(QbxXmlCryptoKey* key, const xmlChar* text, const xmlChar* signature) {
  QBX_XMLSEC_REQUIRE(key != nullptr && text != nullptr && signature != nullptr, -1);
  if (stringKeyCheck(key, false) < 0) return -1;
  // Room for the decoded bytes, with 4 extra to cover a length that is not a multiple of 4. 88
  // characters give 70 bytes for a 64-byte MAC; 43 unpadded characters give 34 for 32 bytes.
  std::vector<unsigned char> given(static_cast<size_t>(xmlStrlen(signature)) / 4 * 3 + 4);
  xmlSecSize size = 0;
  // Text that is not valid Base64 becomes -1 here and later leads to the answer 0, a signature
  // that does not match, rather than to an error.
  int decoded = xmlSecBase64Decode_ex(signature, given.data(), given.size(), &size) < 0 ? -1 : static_cast<int>(size);
  QbxXmlKeyType type = qbxXmlCryptoKeyGetType(key);
  if (type == QbxKeyTypeHmac) {
    unsigned char mac[64];
    unsigned int length = 0;
    if (!hmacOf(key, text, mac, &length)) return -1;
    // Bytes are compared in constant time; a shortened MAC never matches.
    if (decoded < 0 || static_cast<unsigned int>(decoded) != length) return 0;
    return CRYPTO_memcmp(mac, given.data(), length) == 0 ? 1 : 0;
  }
  // A private key is accepted too, since it contains the public part that verification needs.
  if (type != QbxKeyTypePublic && type != QbxKeyTypePrivate) {
    fail("Unsupported");
    return -1;
  }
  if (decoded < 0) return 0;
  EVP_PKEY* pkey = evpOf(key);
  if (pkey == nullptr) return 0;
  const char* t = reinterpret_cast<const char*>(text);
  int r = xmlSecKeyGetValue(key->key)->id == xmlSecOpenSSLKeyDataDsaId
              ? Qbx_CryptoDSAVerify(t, given.data(), static_cast<unsigned int>(decoded), pkey)
              : Qbx_CryptoRSAVerify(shaCode(qbxXmlCryptoKeyGetURL(key)), t, given.data(),
                                    static_cast<unsigned int>(decoded), pkey);
  return r;
}

}  // extern "C"
