// Pattern cache of the scalar codec: each distinct xsdpattern text is
// compiled once, whether it compiles or not.
#include "XSPatternManager.h"

namespace webservice {

XSPatternManager::XSPatternManager() = default;  // the table starts at 37 slots

XSPatternManager::~XSPatternManager() {
  for (auto it = table.begin(); !it.atEnd(); ++it) {
    QbxXmlRegEx* e = it.value();
    qbxXmlRegExRelease(&e);
  }
}

QbxXmlRegEx* XSPatternManager::findRegularExpression(const char* pattern) {
  if (!pattern) return nullptr;
  QbxXmlRegEx* found = nullptr;
  if (table.get(pattern, &found)) return found;
  xmlChar* utf8 = qbxXmlCreateXmlString(pattern);
  // A text that does not convert is not remembered: the conversion depends
  // on the locale, not on the pattern alone.
  if (!utf8) return nullptr;
  compiles++;
  QbxXmlRegEx* e = qbxXmlRegExCreate(utf8);
  qbxXmlReleaseXmlString(utf8);
  if (table.put(pattern, e) != 1) {
    // Out of memory: the expression serves this call and goes.
    qbxXmlRegExRelease(&e);
    return nullptr;
  }
  return e;
}

}  // namespace webservice
