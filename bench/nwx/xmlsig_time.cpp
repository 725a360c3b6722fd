// Signature timing driver of the XML security layer, run beside the xmlsec1
// command by bench/nwx/run_xmlsig.sh:
//   sign <private-key.pem> <in.xml> <out.xml>: an enveloped RSA-SHA256
//     signature (exclusive C14N, SHA-256 digest) over the parsed document,
//     placed as the last child of its root, the result written to out.xml;
//   verify <public-key.pem> <signed.xml>: verifies the first Signature.
// Exits 0 on success (verify: valid), 1 otherwise.
#include <libxml/parser.h>
#include <xmlsec/xmltree.h>

#include <cstdio>
#include <cstring>

#include "QbxXmlLib.h"
#include "QbxXmlSecApi.h"
#include "QbxXmlTree.h"

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char kMethod[] = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";

int sign(const char* pem, const char* in, const char* out) {
  xmlDocPtr d = xmlReadFile(in, nullptr, XML_PARSE_HUGE);
  if (d == nullptr) return 1;
  QbxXmlCryptoKey* key = qbxXmlNewCryptoKey(X(kMethod));
  QbxXmlSignature* s = qbxXmlNewSignature();
  int rc = 1;
  if (qbxXmlCryptoKeyLoadPEM(key, pem) && qbxXmlSignatureSetKey(s, key) &&
      qbxXmlSignatureSetCanonicalization(s, X("http://www.w3.org/2001/10/xml-exc-c14n#")) &&
      qbxXmlSignatureReferenceCreate(s, X(""), nullptr, 6) == 0 &&
      qbxXmlSignatureReferenceAppendEnvelopedTransform(s, 0, xmlDocGetRootElement(d)) &&
      qbxXmlSignatureCompute(s, d) == 1) {
    xmlNodePtr copy = xmlDocCopyNode(xmlDocGetRootElement(qbxXmlSignatureGetInternalDocumentSignature(s)), d, 1);
    xmlAddChild(xmlDocGetRootElement(d), copy);
    rc = xmlSaveFile(out, d) < 0 ? 1 : 0;
  } else {
    std::fprintf(stderr, "%s\n", qbxXmlSecGetLastErrorMsg());
  }
  qbxXmlReleaseSignature(s);
  qbxXmlReleaseCryptoKey(key);
  xmlFreeDoc(d);
  return rc;
}

int verify(const char* pem, const char* in) {
  xmlDocPtr d = xmlReadFile(in, nullptr, XML_PARSE_HUGE);
  if (d == nullptr) return 1;
  QbxXmlCryptoKey* key = qbxXmlNewCryptoKey(X(kMethod));
  xmlNodePtr node = xmlSecFindNode(xmlDocGetRootElement(d), xmlSecNodeSignature, xmlSecDSigNs);
  QbxXmlSignature* s = node ? qbxXmlNewSignatureFromNode(node) : nullptr;
  int rc = 1;
  if (s && qbxXmlCryptoKeyLoadPEM(key, pem) && qbxXmlSignatureSetKey(s, key) && qbxXmlSignatureVerify(s, d) == 1)
    rc = 0;
  else
    std::fprintf(stderr, "%s\n", qbxXmlSecGetLastErrorMsg());
  qbxXmlReleaseSignature(s);
  qbxXmlReleaseCryptoKey(key);
  xmlFreeDoc(d);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  if (!qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)) return 1;
  int rc = 2;
  if (std::strcmp(argv[1], "sign") == 0 && argc == 5) rc = sign(argv[2], argv[3], argv[4]);
  if (std::strcmp(argv[1], "verify") == 0) rc = verify(argv[2], argv[3]);
  qbxXmlLibTerminate();
  return rc;
}
