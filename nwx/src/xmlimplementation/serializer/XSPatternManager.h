// Pattern cache of the scalar codec (webservice::XSPatternManager): the
// compiled XML Schema regular expression of each xsdpattern text.
//
// Keys are the attribute texts of the types themselves (borrowed: they live
// as long as the program's types). A pattern that does not compile is kept
// too, with a null expression, so that a bad pattern costs one compilation
// in the life of the cache rather than one per value checked.
#pragma once

#include "HashInstances.h"
#include "QbxXml.h"
#include "qbx_export.h"

namespace webservice {

class QBX_API XSPatternManager {
 public:
  XSPatternManager();
  virtual ~XSPatternManager();
  XSPatternManager(const XSPatternManager&) = delete;
  XSPatternManager& operator=(const XSPatternManager&) = delete;

  // The compiled expression of a pattern text (locale character set), or
  // null when it cannot be compiled.
  QbxXmlRegEx* findRegularExpression(const char* pattern);
  // Compilations made so far (hits and cached failures do not count).
  unsigned compileCount() const { return compiles; }

 private:
  NoKeyCharHash<QbxXmlRegEx*> table;  // owns the expressions
  unsigned compiles = 0;
};

}  // namespace webservice
