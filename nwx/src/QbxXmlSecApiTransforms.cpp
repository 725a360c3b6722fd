// The layer's own xmlsec transforms: the six canonicalisation transforms
// over vxm_xmlC14NExecute and the enveloped-signature transform that can
// pass its node set through.
//
// Design. xmlsec finds a transform named in a document by its href in the
// list of xmlSecTransformIdsGet(); at start each of xmlsec's canonicalisation
// and enveloped-signature klasses in that list is replaced, in its slot, by
// the layer's klass with the same href and usage. The klasses are written
// here in full: xmlsec's own methods check that a transform is of their own
// klass, so a copy of a klass with only a method swapped would fail them.
// A canonicalisation transform is pushed a node set (signed info, references)
// and writes the canonical bytes into the next transform, or is popped for
// bytes and then pulls the node set from the previous one.
#include <libxml/xmlerror.h>
#include <xmlsec/buffer.h>
#include <xmlsec/nodeset.h>
#include <xmlsec/strings.h>
#include <xmlsec/xmltree.h>

#include <cstring>

#include "QbxXmlSecApi.h"

namespace {

// Private data of a canonicalisation transform: the inclusive-prefix list of
// the exclusive mode (NULL-terminated, xmlMalloc'ed), or NULL.
struct C14NData {
  xmlChar** prefixes;
};

C14NData* dataOf(xmlSecTransformPtr t) {
  return reinterpret_cast<C14NData*>(reinterpret_cast<char*>(t) + sizeof(xmlSecTransform));
}

void freePrefixes(C14NData* d) {
  if (d->prefixes == nullptr) return;
  for (xmlChar** p = d->prefixes; *p; ++p) xmlFree(*p);
  xmlFree(d->prefixes);
  d->prefixes = nullptr;
}

int c14nInitialize(xmlSecTransformPtr t) {
  dataOf(t)->prefixes = nullptr;
  return 0;
}

void c14nFinalize(xmlSecTransformPtr t) { freePrefixes(dataOf(t)); }

bool exclusive(xmlSecTransformId id);
int modeOf(xmlSecTransformId id);
bool withComments(xmlSecTransformId id);

// Exclusive mode: the PrefixList of an InclusiveNamespaces child.
int c14nReadNode(xmlSecTransformPtr t, xmlNodePtr node, xmlSecTransformCtxPtr) {
  if (!exclusive(t->id)) return 0;
  xmlNodePtr child = xmlSecGetNextElementNode(node->children);
  if (child == nullptr) return 0;
  if (!xmlSecCheckNodeName(child, xmlSecNodeInclusiveNamespaces, xmlSecNsExcC14N)) {
    xmlSecError(__FILE__, __LINE__, __func__, reinterpret_cast<const char*>(t->id->name),
                reinterpret_cast<const char*>(child->name), XMLSEC_ERRORS_R_INVALID_NODE, "expected InclusiveNamespaces");
    return -1;
  }
  xmlChar* list = xmlGetProp(child, xmlSecAttrPrefixList);
  if (list == nullptr) return 0;
  freePrefixes(dataOf(t));
  size_t count = 0;
  for (xmlChar* p = list; *p;) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    if (!*p) break;
    ++count;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
  }
  auto** prefixes = static_cast<xmlChar**>(xmlMalloc((count + 1) * sizeof(xmlChar*)));
  if (prefixes == nullptr) {
    xmlFree(list);
    return -1;
  }
  size_t i = 0;
  for (xmlChar* p = list; *p;) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    if (!*p) break;
    xmlChar* start = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') ++p;
    prefixes[i++] = xmlStrndup(start, static_cast<int>(p - start));
  }
  prefixes[i] = nullptr;
  xmlFree(list);
  dataOf(t)->prefixes = prefixes;
  return 0;
}

// Canonicalises the node set into the output buffer, which it closes.
int canonicalise(xmlSecTransformPtr t, xmlSecNodeSetPtr nodes, xmlOutputBufferPtr out) {
  int rc = vxm_xmlC14NExecute(nodes->doc, reinterpret_cast<QbxXmlC14NVisibleCallback>(xmlSecNodeSetContains), nodes,
                              modeOf(t->id), dataOf(t)->prefixes, withComments(t->id) ? 1 : 0, out);
  if (rc < 0) {
    const xmlError* e = xmlGetLastError();
    xmlSecError(__FILE__, __LINE__, __func__, reinterpret_cast<const char*>(t->id->name), "vxm_xmlC14NExecute",
                XMLSEC_ERRORS_R_XML_FAILED, "xml error: %d: %s", e ? e->code : 0,
                e && e->message ? e->message : "");
    xmlOutputBufferClose(out);
    return -1;
  }
  return xmlOutputBufferClose(out) < 0 ? -1 : 0;
}

int c14nPushXml(xmlSecTransformPtr t, xmlSecNodeSetPtr nodes, xmlSecTransformCtxPtr ctx) {
  if (nodes == nullptr || nodes->doc == nullptr || t->status != xmlSecTransformStatusNone) return -1;
  xmlOutputBufferPtr out =
      t->next ? xmlSecTransformCreateOutputBuffer(t->next, ctx) : xmlSecBufferCreateOutputBuffer(&t->outBuf);
  if (out == nullptr || canonicalise(t, nodes, out) < 0) return -1;
  t->status = xmlSecTransformStatusFinished;
  return 0;
}

int c14nPopBin(xmlSecTransformPtr t, xmlSecByte* data, xmlSecSize maxSize, xmlSecSize* size,
               xmlSecTransformCtxPtr ctx) {
  if (t->status == xmlSecTransformStatusNone) {
    xmlSecNodeSetPtr nodes = nullptr;
    if (t->prev == nullptr || xmlSecTransformPopXml(t->prev, &nodes, ctx) < 0 || nodes == nullptr) return -1;
    xmlOutputBufferPtr out = xmlSecBufferCreateOutputBuffer(&t->outBuf);
    if (out == nullptr || canonicalise(t, nodes, out) < 0) return -1;
    t->status = xmlSecTransformStatusWorking;
  }
  xmlSecSize left = xmlSecBufferGetSize(&t->outBuf);
  xmlSecSize n = left < maxSize ? left : maxSize;
  if (n > 0) {
    std::memcpy(data, xmlSecBufferGetData(&t->outBuf), n);
    if (xmlSecBufferRemoveHead(&t->outBuf, n) < 0) return -1;
  } else {
    t->status = xmlSecTransformStatusFinished;
  }
  *size = n;
  return 0;
}

#define C14N_KLASS(var, label, href)                                                                           \
  const xmlSecTransformKlass var = {                                                                           \
      sizeof(xmlSecTransformKlass),                                                                            \
      sizeof(xmlSecTransform) + sizeof(C14NData),                                                              \
      BAD_CAST label,                                                                                          \
      BAD_CAST href,                                                                                           \
      xmlSecTransformUsageC14NMethod | xmlSecTransformUsageDSigTransform,                                      \
      c14nInitialize,                                                                                          \
      c14nFinalize,                                                                                            \
      c14nReadNode,                                                                                            \
      nullptr,                                                                                                 \
      nullptr,                                                                                                 \
      nullptr,                                                                                                 \
      nullptr,                                                                                                 \
      xmlSecTransformDefaultGetDataType,                                                                       \
      nullptr,                                                                                                 \
      c14nPopBin,                                                                                              \
      c14nPushXml,                                                                                             \
      nullptr,                                                                                                 \
      nullptr,                                                                                                 \
      nullptr,                                                                                                 \
      nullptr,                                                                                                 \
  }

C14N_KLASS(kIncl, "c14n", "http://www.w3.org/TR/2001/REC-xml-c14n-20010315");
C14N_KLASS(kInclComments, "c14n-with-comments", "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments");
C14N_KLASS(kIncl11, "c14n11", "http://www.w3.org/2006/12/xml-c14n11");
C14N_KLASS(kIncl11Comments, "c14n11-with-comments", "http://www.w3.org/2006/12/xml-c14n11#WithComments");
C14N_KLASS(kExcl, "exc-c14n", "http://www.w3.org/2001/10/xml-exc-c14n#");
C14N_KLASS(kExclComments, "exc-c14n-with-comments", "http://www.w3.org/2001/10/xml-exc-c14n#WithComments");

bool exclusive(xmlSecTransformId id) { return id == &kExcl || id == &kExclComments; }
bool withComments(xmlSecTransformId id) {
  return id == &kInclComments || id == &kIncl11Comments || id == &kExclComments;
}
int modeOf(xmlSecTransformId id) {
  if (exclusive(id)) return QBX_C14N_EXCLUSIVE_1_0;
  return id == &kIncl11 || id == &kIncl11Comments ? QBX_C14N_1_1 : QBX_C14N_1_0;
}

// Enveloped signature: removes the Signature element that holds the
// transform from the node set, or passes the set through when the
// transform context's second flag word has bit 0 set (a signature over a
// separate target document, where the Signature lies outside the target).
int envelopedExecute(xmlSecTransformPtr t, int, xmlSecTransformCtxPtr ctx) {
  if (t->hereNode == nullptr) return -1;
  if (ctx->flags2 & 1) {
    t->outNodes = t->inNodes;
  } else {
    xmlNodePtr signature = xmlSecFindParent(t->hereNode, xmlSecNodeSignature, xmlSecDSigNs);
    if (signature == nullptr) {
      xmlSecError(__FILE__, __LINE__, __func__, "enveloped-signature", "Signature", XMLSEC_ERRORS_R_NODE_NOT_FOUND,
                  "no Signature element above the transform");
      return -1;
    }
    xmlSecNodeSetPtr without = xmlSecNodeSetGetChildren(signature->doc, signature, 1, 1);
    if (without == nullptr) return -1;
    t->outNodes = xmlSecNodeSetAdd(t->inNodes, without, xmlSecNodeSetIntersection);
    if (t->outNodes == nullptr) {
      xmlSecNodeSetDestroy(without);
      return -1;
    }
  }
  t->status = xmlSecTransformStatusFinished;
  return 0;
}

const xmlSecTransformKlass kEnveloped = {
    sizeof(xmlSecTransformKlass),
    sizeof(xmlSecTransform),
    BAD_CAST "enveloped-signature",
    BAD_CAST "http://www.w3.org/2000/09/xmldsig#enveloped-signature",
    xmlSecTransformUsageDSigTransform,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    xmlSecTransformDefaultGetDataType,
    nullptr,
    nullptr,
    xmlSecTransformDefaultPushXml,
    xmlSecTransformDefaultPopXml,
    envelopedExecute,
    nullptr,
    nullptr,
};

}  // namespace

extern "C" {

xmlSecTransformId _qbxXmlSecC14NTransform(int mode, int comments) {
  switch (mode) {
    case QBX_C14N_1_0: return comments ? &kInclComments : &kIncl;
    case QBX_C14N_EXCLUSIVE_1_0: return comments ? &kExclComments : &kExcl;
    case QBX_C14N_1_1: return comments ? &kIncl11Comments : &kIncl11;
    default: return nullptr;
  }
}

xmlSecTransformId _qbxXmlSecEnvelopedTransform(void) { return &kEnveloped; }

int _qbxXmlSecRegisterTransforms(void) {
  const struct {
    xmlSecTransformId theirs;
    xmlSecTransformId ours;
  } swaps[] = {
      {xmlSecTransformInclC14NGetKlass(), &kIncl},
      {xmlSecTransformInclC14NWithCommentsGetKlass(), &kInclComments},
      {xmlSecTransformInclC14N11GetKlass(), &kIncl11},
      {xmlSecTransformInclC14N11WithCommentsGetKlass(), &kIncl11Comments},
      {xmlSecTransformExclC14NGetKlass(), &kExcl},
      {xmlSecTransformExclC14NWithCommentsGetKlass(), &kExclComments},
      {xmlSecTransformEnvelopedGetKlass(), &kEnveloped},
  };
  xmlSecPtrListPtr list = xmlSecTransformIdsGet();
  if (list == nullptr) return 0;
  int replaced = 0;
  for (xmlSecSize i = 0; i < xmlSecPtrListGetSize(list); ++i) {
    auto id = static_cast<xmlSecTransformId>(xmlSecPtrListGetItem(list, i));
    for (const auto& s : swaps) {
      if (id != s.theirs) continue;
      if (xmlSecPtrListSet(list, const_cast<void*>(static_cast<const void*>(s.ours)), i) < 0) return 0;
      ++replaced;
    }
  }
  return replaced == static_cast<int>(sizeof swaps / sizeof swaps[0]) ? 1 : 0;
}

}  // extern "C"
