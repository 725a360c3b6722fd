// Interim WSDL generator: a wsdl:definitions element carrying the service's
// name and target namespace, so saving and publishing a description work
// end to end before the full generator exists.
#include "wsdl/WSWsdlGenerator.h"

#include "QbxXml.h"
#include "QbxXmlDomApi.h"
#include "webservice/WSService.h"

namespace webservice {

static const xmlChar kWsdlNS[] = "http://schemas.xmlsoap.org/wsdl/";

xmlDoc* WSWsdlGenerator::generate(const xmlChar* location) {
  (void)location;
  if (!service || !service->xmlName || !service->xmlNamespace) return nullptr;
  xmlDoc* doc = qbxXmlNewDoc();
  if (!doc) return nullptr;
  xmlNode* root = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("definitions"), nullptr);
  xmlNs* ns = xmlNewNs(root, kWsdlNS, reinterpret_cast<const xmlChar*>("wsdl"));
  xmlSetNs(root, ns);
  xmlDocSetRootElement(doc, root);
  xmlSetProp(root, reinterpret_cast<const xmlChar*>("name"), service->xmlName);
  xmlSetProp(root, reinterpret_cast<const xmlChar*>("targetNamespace"), service->xmlNamespace);
  return doc;
}

xmlDoc* WSWsdlGenerator::generate(const char* location) {
  xmlChar* utf8 = location ? qbxXmlCreateXmlString(location) : nullptr;
  xmlDoc* doc = generate(static_cast<const xmlChar*>(utf8));
  if (utf8) qbxXmlReleaseXmlString(utf8);
  return doc;
}

}  // namespace webservice
