// Signature processing of the XML security layer: the sign and verify runs
// over xmlsec's signature, reference and transform contexts, with the
// references resolved in a separate target document.
//
// Design. xmlsec's own signature run resolves every reference in the
// document that holds the Reference element and puts its built-in
// canonicalisation (by pointer, not through the transform list) between an
// XML transform result and the digest. The layer keeps its signatures in a
// document of their own and signs data in another, and canonicalises with
// its own routine, so it runs the steps itself from xmlsec's published
// pieces: the signature context's transform context carries
// CanonicalizationMethod and SignatureMethod; each Reference gets a
// reference context (kept in the signature context's list, as xmlsec does)
// whose transform context reads the URI and Transforms, gets the layer's
// C14N appended when the last transform gives XML, then the digest, and is
// executed over the target document. Order: key and KeyInfo, references,
// then SignedInfo, so that a reference may cover the written KeyInfo.
//
// What a received document may make the run do is bounded by the policy
// (qbxXmlSecSetPolicy): URIs only inside the document, keys only from named
// keys and certificates that chain to the trusted list, no MD5, no XSLT
// transform (checked over the whole Signature before any transform runs: a
// stylesheet can make unbounded work, and the signature is not yet shown
// valid when the references are digested).
#include <xmlsec/base64.h>
#include <xmlsec/keysdata.h>
#include <xmlsec/nodeset.h>
#include <xmlsec/openssl/crypto.h>
#include <xmlsec/openssl/x509.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmltree.h>

#include <cstring>

#include "QbxXmlLib.h"
#include "QbxXmlSecApi.h"
#include "QbxXmlSecApiFail.h"

namespace {

using qbxxmlsec::fail;

xmlNodePtr child(xmlNodePtr parent, const xmlChar* name) {
  return parent ? xmlSecFindChild(parent, name, xmlSecDSigNs) : nullptr;
}

xmlSecTransformUriType allowedUris() {
  xmlSecTransformUriType uris = xmlSecTransformUriTypeEmpty | xmlSecTransformUriTypeSameDocument;
  if (qbxXmlSecGetPolicy() & QBX_XMLSEC_ALLOW_REMOTE_URIS)
    uris |= xmlSecTransformUriTypeLocal | xmlSecTransformUriTypeRemote;
  return uris;
}

// On verification an MD5 digest or signature method is refused unless the
// policy allows it; signing keeps every algorithm for peers that need it.
bool algorithmAllowed(xmlSecTransformPtr t, xmlSecTransformOperation op) {
  if (op != xmlSecTransformOperationVerify || (qbxXmlSecGetPolicy() & QBX_XMLSEC_ALLOW_MD5)) return true;
  if (!_qbxXmlSecIsMD5Algorithm(t->id->href)) return true;
  fail("MD5 algorithm not allowed", reinterpret_cast<const char*>(t->id->href));
  return false;
}

// The first XSLT Transform element anywhere under the signature (references,
// manifests, retrieval methods) when the policy refuses them, else null.
xmlNodePtr refusedTransform(xmlNodePtr signature) {
  if (qbxXmlSecGetPolicy() & QBX_XMLSEC_ALLOW_XSLT) return nullptr;
  for (xmlNodePtr n = signature->children; n != nullptr;) {
    if (n->type == XML_ELEMENT_NODE && xmlSecCheckNodeName(n, xmlSecNodeTransform, xmlSecDSigNs)) {
      xmlChar* href = xmlGetProp(n, xmlSecAttrAlgorithm);
      bool xslt = href != nullptr && xmlStrEqual(href, xmlSecHrefXslt);
      xmlFree(href);
      if (xslt) return n;
    }
    // Depth first, never above the signature element.
    if (n->type == XML_ELEMENT_NODE && n->children != nullptr) {
      n = n->children;
      continue;
    }
    while (n != nullptr && n->next == nullptr && n != signature) n = n->parent;
    n = n == nullptr || n == signature ? nullptr : n->next;
  }
  return nullptr;
}

bool writeBase64(xmlSecBufferPtr buffer, xmlNodePtr node) {
  if (buffer == nullptr || node == nullptr) return false;
  xmlChar* text = xmlSecBase64Encode(xmlSecBufferGetData(buffer), xmlSecBufferGetSize(buffer), 0);
  if (text == nullptr) return false;
  xmlNodeSetContent(node, nullptr);
  xmlNodeAddContent(node, text);
  xmlFree(text);
  return true;
}

// True when the transform chain ends in XML, or is empty over an XML input,
// so that the digest needs canonical bytes first.
bool endsInXml(xmlSecTransformCtxPtr tctx, bool xmlInput) {
  if (tctx->last == nullptr) return xmlInput;
  return (xmlSecTransformGetDataType(tctx->last, xmlSecTransformModePop, tctx) & xmlSecTransformDataTypeXml) != 0;
}

// One Reference: digest written (sign) or compared (verify).
int processReference(xmlSecDSigReferenceCtxPtr ref, xmlNodePtr node, xmlDocPtr target) {
  xmlSecDSigCtxPtr ctx = ref->dsigCtx;
  xmlSecTransformCtxPtr tctx = &ref->transformCtx;
  tctx->enabledUris = ctx->enabledReferenceUris;
  if (target != nullptr) tctx->flags2 |= 1;
  ref->uri = xmlGetProp(node, xmlSecAttrURI);
  ref->id = xmlGetProp(node, xmlSecAttrId);
  ref->type = xmlGetProp(node, xmlSecAttrType);
  bool xmlInput = ref->uri == nullptr || ref->uri[0] == 0 || ref->uri[0] == '#';
  if (ref->uri != nullptr && xmlSecTransformCtxSetUri(tctx, ref->uri, node) < 0) return -1;
  xmlNodePtr cur = xmlSecGetNextElementNode(node->children);
  if (cur != nullptr && xmlSecCheckNodeName(cur, xmlSecNodeTransforms, xmlSecDSigNs)) {
    if (xmlSecTransformCtxNodesListRead(tctx, cur, xmlSecTransformUsageDSigTransform) < 0) return -1;
    cur = xmlSecGetNextElementNode(cur->next);
  }
  if (cur == nullptr || !xmlSecCheckNodeName(cur, xmlSecNodeDigestMethod, xmlSecDSigNs)) {
    fail("No DigestMethod node found");
    return -1;
  }
  if (endsInXml(tctx, xmlInput) && xmlSecTransformCtxCreateAndAppend(tctx, _qbxXmlSecC14NTransform(0, 0)) == nullptr)
    return -1;
  ref->digestMethod = xmlSecTransformCtxNodeRead(tctx, cur, xmlSecTransformUsageDigestMethod);
  if (ref->digestMethod == nullptr) return -1;
  if (!algorithmAllowed(ref->digestMethod, ctx->operation)) return -1;
  ref->digestMethod->operation = ctx->operation;
  xmlNodePtr value = xmlSecGetNextElementNode(cur->next);
  if (value == nullptr || !xmlSecCheckNodeName(value, xmlSecNodeDigestValue, xmlSecDSigNs)) {
    fail("No DigestValue node found");
    return -1;
  }
  if (xmlSecTransformCtxExecute(tctx, target ? target : node->doc) < 0) return -1;
  ref->result = tctx->result;
  if (ctx->operation == xmlSecTransformOperationSign) {
    if (!writeBase64(ref->result, value)) return -1;
    ref->status = xmlSecDSigStatusSucceeded;
    return 0;
  }
  if (xmlSecTransformVerifyNodeContent(ref->digestMethod, value, tctx) < 0) return -1;
  ref->status =
      ref->digestMethod->status == xmlSecTransformStatusOk ? xmlSecDSigStatusSucceeded : xmlSecDSigStatusInvalid;
  return 0;
}

// Writes one X509Data: xmlsec fills only the first of several template
// children, so each child is written in an X509Data of its own.
int writeX509Data(xmlSecKeyPtr key, xmlNodePtr data) {
  xmlSecKeyDataId x509 = xmlSecOpenSSLKeyDataX509Id;
  if (xmlSecGetNextElementNode(data->children) == nullptr) return _qbxXmlSecWriteKeyValue(x509, key, data);
  xmlNodePtr wanted = data->children;
  data->children = data->last = nullptr;
  int rc = 0;
  for (xmlNodePtr c = wanted; rc >= 0 && c != nullptr; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    xmlNodePtr one = xmlNewDocNode(data->doc, data->ns, xmlSecNodeX509Data, nullptr);
    xmlNodePtr slot = one ? xmlNewChild(one, c->ns, c->name, nullptr) : nullptr;
    if (slot == nullptr || _qbxXmlSecWriteKeyValue(x509, key, one) < 0) rc = -1;
    for (xmlNodePtr m = one ? one->children : nullptr, next; m != nullptr; m = next) {
      next = m->next;
      xmlUnlinkNode(m);
      if (m->type == XML_ELEMENT_NODE)
        xmlAddChild(data, m);
      else
        xmlFreeNode(m);
    }
    if (one) xmlFreeNode(one);
  }
  for (xmlNodePtr c = wanted, next; c != nullptr; c = next) {
    next = c->next;
    c->parent = nullptr;
    c->next = c->prev = nullptr;
    xmlFreeNode(c);
  }
  return rc;
}

// Fills a KeyInfo template from the signing key; every key value goes
// through the layer's writer (xmlsec's refuses Base64 without line breaks).
int writeKeyInfo(xmlNodePtr keyInfo, xmlSecKeyPtr key) {
  _qbxXmlSecSetKeyContext(nullptr, xmlSecKeyDataTypePublic, xmlSecKeyUsageAny, 1, 0, 0);
  for (xmlNodePtr cur = xmlSecGetNextElementNode(keyInfo->children); cur != nullptr;
       cur = xmlSecGetNextElementNode(cur->next)) {
    if (xmlSecCheckNodeName(cur, xmlSecNodeKeyName, xmlSecDSigNs)) {
      const xmlChar* name = xmlSecKeyGetName(key);
      if (name) xmlNodeSetContent(cur, nullptr), xmlNodeAddContent(cur, name);
    } else if (xmlSecCheckNodeName(cur, xmlSecNodeKeyValue, xmlSecDSigNs)) {
      xmlSecKeyDataPtr value = xmlSecKeyGetValue(key);
      if (value == nullptr || value->id->dataNodeName == nullptr) continue;
      xmlNodePtr node = xmlSecAddChild(cur, value->id->dataNodeName, value->id->dataNodeNs);
      if (node == nullptr || _qbxXmlSecWriteKeyValue(value->id, key, node) < 0) return -1;
    } else if (xmlSecCheckNodeName(cur, xmlSecNodeX509Data, xmlSecDSigNs)) {
      if (xmlSecKeyGetData(key, xmlSecOpenSSLKeyDataX509Id) == nullptr) continue;
      if (writeX509Data(key, cur) < 0) return -1;
    }
  }
  return 0;
}

// The verification key from KeyInfo through the keys manager, within the
// policy: without QBX_XMLSEC_ALLOW_KEYVALUE only KeyName (named keys of the
// manager), X509Data (certificates that verify against the trusted list)
// and RetrievalMethod (to those) are read.
xmlSecKeyPtr lookupKey(xmlSecDSigCtxPtr ctx, xmlNodePtr keyInfo) {
  xmlSecKeyInfoCtxPtr kctx = &ctx->keyInfoReadCtx;
  kctx->flags |= XMLSEC_KEYINFO_FLAGS_X509DATA_STOP_ON_INVALID_CERT;
  kctx->retrievalMethodCtx.enabledUris = allowedUris();
  if (!(qbxXmlSecGetPolicy() & QBX_XMLSEC_ALLOW_KEYVALUE) && xmlSecPtrListGetSize(&kctx->enabledKeyData) == 0) {
    xmlSecPtrListAdd(&kctx->enabledKeyData, (void*)xmlSecKeyDataNameId);
    xmlSecPtrListAdd(&kctx->enabledKeyData, (void*)xmlSecKeyDataRetrievalMethodId);
    xmlSecPtrListAdd(&kctx->enabledKeyData, (void*)xmlSecOpenSSLKeyDataX509Id);
    xmlSecPtrListAdd(&kctx->enabledKeyData, (void*)xmlSecOpenSSLKeyDataRawX509CertId);
  }
  if (xmlSecTransformSetKeyReq(ctx->signMethod, &kctx->keyReq) < 0) return nullptr;
  xmlSecKeysMngrPtr manager = kctx->keysMngr;
  if (manager == nullptr || manager->getKey == nullptr) return nullptr;
  return manager->getKey(keyInfo, kctx);
}

int run(xmlSecDSigCtxPtr ctx, xmlNodePtr signature, xmlDocPtr target) {
  static const xmlChar* ids[] = {BAD_CAST "Id", nullptr};
  xmlSecAddIDs(signature->doc, signature, ids);
  xmlNodePtr signedInfo = xmlSecGetNextElementNode(signature->children);
  if (signedInfo == nullptr || !xmlSecCheckNodeName(signedInfo, xmlSecNodeSignedInfo, xmlSecDSigNs)) {
    fail("No SignedInfo node found");
    return -1;
  }
  xmlNodePtr value = xmlSecGetNextElementNode(signedInfo->next);
  if (value == nullptr || !xmlSecCheckNodeName(value, xmlSecNodeSignatureValue, xmlSecDSigNs)) {
    fail("No SignatureValue node found");
    return -1;
  }
  ctx->signValueNode = value;
  xmlNodePtr keyInfo = xmlSecGetNextElementNode(value->next);
  if (keyInfo != nullptr && !xmlSecCheckNodeName(keyInfo, xmlSecNodeKeyInfo, xmlSecDSigNs)) keyInfo = nullptr;
  xmlNodePtr c14n = xmlSecGetNextElementNode(signedInfo->children);
  if (c14n == nullptr || !xmlSecCheckNodeName(c14n, xmlSecNodeCanonicalizationMethod, xmlSecDSigNs)) {
    fail("No CanonicalizationMethod node found");
    return -1;
  }
  ctx->c14nMethod = xmlSecTransformCtxNodeRead(&ctx->transformCtx, c14n, xmlSecTransformUsageC14NMethod);
  if (ctx->c14nMethod == nullptr) return -1;
  xmlNodePtr method = xmlSecGetNextElementNode(c14n->next);
  if (method == nullptr || !xmlSecCheckNodeName(method, xmlSecNodeSignatureMethod, xmlSecDSigNs)) {
    fail("No SignatureMethod node found");
    return -1;
  }
  ctx->signMethod = xmlSecTransformCtxNodeRead(&ctx->transformCtx, method, xmlSecTransformUsageSignatureMethod);
  if (ctx->signMethod == nullptr || !algorithmAllowed(ctx->signMethod, ctx->operation)) return -1;
  ctx->signMethod->operation = ctx->operation;

  // The key: the caller's, or the one KeyInfo names (verification only).
  if (ctx->signKey == nullptr) {
    if (ctx->operation == xmlSecTransformOperationSign) {
      fail("No key");
      return -1;
    }
    ctx->signKey = lookupKey(ctx, keyInfo);
    if (ctx->signKey == nullptr) {
      // A KeyValue the policy does not trust makes the signature invalid
      // for this verifier rather than the run an error.
      if (keyInfo != nullptr && child(keyInfo, xmlSecNodeKeyValue) != nullptr &&
          !(qbxXmlSecGetPolicy() & QBX_XMLSEC_ALLOW_KEYVALUE)) {
        fail("Key from KeyValue not trusted");
        ctx->status = xmlSecDSigStatusInvalid;
        return 0;
      }
      if (_qbxXmlSecLibGetLastErrorMsg() == nullptr || !*_qbxXmlSecLibGetLastErrorMsg()) fail("Key not found");
      return -1;
    }
  }
  if (xmlSecTransformSetKey(ctx->signMethod, ctx->signKey) < 0) return -1;
  if (ctx->operation == xmlSecTransformOperationSign && keyInfo != nullptr && writeKeyInfo(keyInfo, ctx->signKey) < 0)
    return -1;

  // References; verification stops at the first that does not match.
  for (xmlNodePtr cur = xmlSecGetNextElementNode(method->next); cur != nullptr;
       cur = xmlSecGetNextElementNode(cur->next)) {
    if (!xmlSecCheckNodeName(cur, xmlSecNodeReference, xmlSecDSigNs)) {
      fail("Unexpected node in SignedInfo", reinterpret_cast<const char*>(cur->name));
      return -1;
    }
    xmlSecDSigReferenceCtxPtr ref = xmlSecDSigReferenceCtxCreate(ctx, xmlSecDSigReferenceOriginSignedInfo);
    if (ref == nullptr) return -1;
    if (xmlSecPtrListAdd(&ctx->signedInfoReferences, ref) < 0) {
      xmlSecDSigReferenceCtxDestroy(ref);
      return -1;
    }
    if (processReference(ref, cur, target) < 0) return -1;
    if (ref->status != xmlSecDSigStatusSucceeded) {
      ctx->status = xmlSecDSigStatusInvalid;
      return 0;
    }
  }
  if (xmlSecPtrListGetSize(&ctx->signedInfoReferences) == 0) {
    fail("No reference");
    return -1;
  }

  // SignedInfo: canonicalised and signed or checked.
  xmlSecNodeSetPtr nodes = xmlSecNodeSetGetChildren(signedInfo->doc, signedInfo, 1, 0);
  if (nodes == nullptr) return -1;
  int rc = xmlSecTransformCtxXmlExecute(&ctx->transformCtx, nodes);
  xmlSecNodeSetDestroy(nodes);
  if (rc < 0) return -1;
  ctx->result = ctx->transformCtx.result;
  if (ctx->operation == xmlSecTransformOperationSign) {
    if (!writeBase64(ctx->result, value)) return -1;
    ctx->status = xmlSecDSigStatusSucceeded;
    return 0;
  }
  if (xmlSecTransformVerifyNodeContent(ctx->signMethod, value, &ctx->transformCtx) < 0) return -1;
  ctx->status =
      ctx->signMethod->status == xmlSecTransformStatusOk ? xmlSecDSigStatusSucceeded : xmlSecDSigStatusInvalid;
  return 0;
}

}  // namespace

extern "C" int _qbxXmlSecDSigProcess(xmlSecDSigCtxPtr ctx, xmlNodePtr signature, xmlDocPtr target, int sign) {
  if (ctx == nullptr || signature == nullptr) {
    fail("Invalid argument", "ctx!=NULL && signature!=NULL");
    return -1;
  }
  ctx->operation = sign ? xmlSecTransformOperationSign : xmlSecTransformOperationVerify;
  ctx->status = xmlSecDSigStatusUnknown;
  if (!sign && refusedTransform(signature) != nullptr) {
    fail("XSLT transform not allowed (xml.signature.xslttransforms)", reinterpret_cast<const char*>(xmlSecHrefXslt));
    return -1;
  }
  ctx->enabledReferenceUris = allowedUris();
  ctx->transformCtx.flags2 = target != nullptr ? 1 : 0;
  return run(ctx, signature, target);
}
