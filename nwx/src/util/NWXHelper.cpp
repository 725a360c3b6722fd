// Helpers between message parts and the language's values, and the XML
// Schema regular-expression test.
//
// CheckRegex guards what the REST engine and the transport accept (file
// names, service URLs): an empty value is therefore tested against the
// pattern like any other text and passes only a pattern that allows it; only
// an empty pattern, which asks for no check, lets everything pass.
#include "NWXHelper.h"

#include "QbxXml.h"

namespace webservice {

int NWXHelper::CheckRegex(const char* value, const char* pattern) {
  if (!pattern || !*pattern) return 0;
  xmlChar* xmlPattern = qbxXmlCreateXmlString(pattern);
  QbxXmlRegEx* expression = xmlPattern ? qbxXmlRegExCreate(xmlPattern) : nullptr;
  qbxXmlReleaseXmlString(xmlPattern);
  if (!expression) return -1;
  xmlChar* xmlValue = qbxXmlCreateXmlString(value ? value : "");
  int matched = xmlValue ? qbxXmlRegExValidate(expression, xmlValue) : 0;
  qbxXmlReleaseXmlString(xmlValue);
  qbxXmlRegExRelease(&expression);
  return matched == 1 ? 0 : -2;
}

}  // namespace webservice
