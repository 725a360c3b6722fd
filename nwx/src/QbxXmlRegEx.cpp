// XML Schema regular expressions (the language of the pattern facet) over
// libxml2's automata. A match is a match of the whole text.
#include <libxml/xmlregexp.h>

#include "QbxXml.h"
#include "myLog.h"

extern "C" {

QbxXmlRegEx* qbxXmlRegExCreate(const xmlChar* pattern) {
  if (!pattern) return nullptr;
  return reinterpret_cast<QbxXmlRegEx*>(xmlRegexpCompile(pattern));
}

int qbxXmlRegExValidate(QbxXmlRegEx* expression, const xmlChar* value) {
  if (!expression) msgInternalError("src/QbxXmlRegEx", __LINE__, "%s", "regEx!=NULL");
  if (!value) return 0;
  return xmlRegexpExec(reinterpret_cast<xmlRegexpPtr>(expression), value);
}

void qbxXmlRegExRelease(QbxXmlRegEx** expression) {
  if (!expression || !*expression) return;
  xmlRegFreeRegexp(reinterpret_cast<xmlRegexpPtr>(*expression));
  *expression = nullptr;
}

}  // extern "C"
