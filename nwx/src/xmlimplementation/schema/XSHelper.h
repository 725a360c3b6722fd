// Value helpers of the schema builders (webservice::XSHelper): integer texts
// of facet values, the test whether an existing simple type matches the one
// a builder would make, DATETIME and INTERVAL facet texts in their XML
// Schema lexical forms, and the split of an enumeration facet.
//
// Every result is a string of the call's own: nothing lives in static
// buffers, so no text is cut and two callers never overwrite each other.
#pragma once

#include <libxml/tree.h>

#include <string>
#include <vector>

#include "qbx_export.h"

namespace webservice {

class QBX_API XSHelper {
 public:
  // DATETIME and INTERVAL units of a qualifier word (length << 8 | start << 4 | end).
  enum Unit : int { Year = 0, Month = 2, Day = 4, Hour = 6, Minute = 8, Second = 10, Fraction1 = 11, Fraction5 = 15 };

  // The value in decimal, as UTF-8 text.
  static std::string itoxml(int value);

  // Whether node is an xsd:simpleType whose first child is an
  // xsd:restriction of base prefix:name (prefix null: name alone) holding
  // exactly one maxLength, totalDigits and fractionDigits facet of the given
  // values; -1 skips a facet.
  static bool CheckSimpleType(xmlNodePtr node, const xmlChar* prefix, const xmlChar* name, int maxLength,
                              int totalDigits, int fractionDigits);

  // A DATETIME facet text (locale) of that qualifier in the lexical form of
  // its XML Schema type, with a time zone; false for a qualifier without an
  // XML Schema counterpart.
  static bool Convert4GLtoXMLDateTime(int qualifier, const char* text, std::string& out);
  // An INTERVAL facet text as an xsd:duration; false when the qualifier's
  // start lies after its end.
  static bool Convert4GLtoXMLDuration(int qualifier, const char* text, std::string& out);

  // Whether two type definitions are the same: element names and
  // namespaces, attributes and child elements in order; the name attributes
  // of the two roots are not compared.
  static bool SameDefinition(xmlNodePtr a, xmlNodePtr b);

  // The values of an xsdenumeration facet: separated by "|", "||" standing
  // for a "|" inside a value; empty runs are no values (the rule the
  // value check of the scalar codec applies).
  static std::vector<std::string> SplitEnumeration(const char* facet);
};

}  // namespace webservice
