// Value helpers of the schema builders: integer texts, the simple-type match
// test, DATETIME and INTERVAL facet conversions, the enumeration split.
#include "schema/XSHelper.h"

#include <cstdio>
#include <cstring>

#include "NWXUtils.h"
#include "QbxXml.h"
#include "QbxXmlChar.h"
#include "QbxXmlNode.h"
#include "XMLImplementation.h"

namespace webservice {

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }
const char* C(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// The namespace is compared by URI, so the prefix used in the document plays no part. Null and
// non-element nodes give false, which lets CheckSimpleType pass a first child without testing it.
bool isXsd(xmlNodePtr node, const char* localName) {
  if (!node || node->type != XML_ELEMENT_NODE) return false;
  const xmlChar* ns = qbxXmlNodeGetNamespaceURI(node);
  const xmlChar* name = qbxXmlNodeGetLocalName(node);
  return ns && name && xmlStrEqual(ns, xml_ns_xmlschema) && xmlStrEqual(name, X(localName));
}

// Counts the XML Schema elements of that local name below node (at any
// depth) and keeps the last one.
int countFacets(xmlNodePtr node, const char* localName, xmlNodePtr& found) {
  // found is overwritten by each hit and left untouched when there is none, so it is meaningful to
  // facetMatches only for a count of exactly one.
  int n = 0;
  for (xmlNodePtr c = node->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    if (isXsd(c, localName)) {
      n++;
      found = c;
    }
    n += countFacets(c, localName, found);
  }
  return n;
}

bool facetMatches(xmlNodePtr restriction, const char* localName, int value) {
  // -1 means the caller sets no condition, not that the facet must be absent. buildXSSimpleType
  // passes -1 three times and so compares the base type alone.
  if (value == -1) return true;
  xmlNodePtr facet = nullptr;
  if (countFacets(restriction, localName, facet) != 1) return false;
  const xmlChar* v = qbxXmlNodeGetAttribute(facet, X("value"));
  // The comparison is textual: a facet written as "010" does not match the value 10.
  return v && XSHelper::itoxml(value) == C(v);
}

// Each attribute of a is looked up in b, and the final count comparison catches those that only b
// has. At the root, the unqualified name is left out on both sides, because a type renamed to be
// unique may still have the same definition.
bool sameAttributes(xmlNodePtr a, xmlNodePtr b, bool root) {
  int na = 0, nb = 0;
  for (xmlAttrPtr p = a->properties; p; p = p->next) {
    if (root && !p->ns && xmlStrEqual(p->name, X("name"))) continue;
    na++;
    const xmlChar* ns = p->ns ? p->ns->href : nullptr;
    // Both values are allocated copies, so they are freed before the early return.
    xmlChar* va = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(p));
    xmlChar* vb = ns ? xmlGetNsProp(b, p->name, ns) : xmlGetNoNsProp(b, p->name);
    bool equal = va && vb && xmlStrEqual(va, vb);
    xmlFree(va);
    xmlFree(vb);
    if (!equal) return false;
  }
  for (xmlAttrPtr p = b->properties; p; p = p->next)
    if (!(root && !p->ns && xmlStrEqual(p->name, X("name")))) nb++;
  return na == nb;
}

// Child elements are compared pairwise in document order, while text and comments between them are
// ignored. Attribute values are compared as plain text, so a base written with another prefix
// counts as different.
bool sameDefinition(xmlNodePtr a, xmlNodePtr b, bool root) {
  if (!xmlStrEqual(a->name, b->name)) return false;
  if (!xmlStrEqual(a->ns ? a->ns->href : nullptr, b->ns ? b->ns->href : nullptr)) return false;
  if (!sameAttributes(a, b, root)) return false;
  xmlNodePtr ca = a->children, cb = b->children;
  for (;;) {
    while (ca && ca->type != XML_ELEMENT_NODE) ca = ca->next;
    while (cb && cb->type != XML_ELEMENT_NODE) cb = cb->next;
    // The two lists must run out together: ca == cb holds here only when both are null.
    if (!ca || !cb) return ca == cb;
    if (!sameDefinition(ca, cb, false)) return false;
    ca = ca->next;
    cb = cb->next;
  }
}

}  // namespace

bool XSHelper::SameDefinition(xmlNodePtr a, xmlNodePtr b) { return a && b && sameDefinition(a, b, true); }

std::string XSHelper::itoxml(int value) {
  // The longest 32-bit value, -2147483648, takes 11 characters and the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%i", value);
  return text;
}

bool XSHelper::CheckSimpleType(xmlNodePtr node, const xmlChar* prefix, const xmlChar* name, int maxLength,
                               int totalDigits, int fractionDigits) {
  if (!name || !isXsd(node, "simpleType")) return false;
  // The restriction must be the very first child node; whitespace text or an annotation before it
  // makes the test fail.
  xmlNodePtr restriction = node->children;
  if (!isXsd(restriction, "restriction")) return false;
  const xmlChar* base = qbxXmlNodeGetAttribute(restriction, X("base"));
  if (!base) return false;
  const char* colon = std::strchr(C(base), ':');
  // With a prefix and a colon, both halves must match: "xsd" and "string" against "xsd:string".
  // Otherwise the whole base text must equal name.
  if (prefix && colon) {
    size_t i = static_cast<size_t>(colon - C(base));
    if (std::strlen(C(prefix)) != i || std::strncmp(C(prefix), C(base), i) != 0) return false;
    if (std::strcmp(colon + 1, C(name)) != 0) return false;
  } else if (std::strcmp(C(base), C(name)) != 0) {
    return false;
  }
  return facetMatches(restriction, "maxLength", maxLength) && facetMatches(restriction, "totalDigits", totalDigits) &&
         facetMatches(restriction, "fractionDigits", fractionDigits);
}

// ---------------------------------------------------------------------------
// DATETIME facets

namespace {

// The slots before the first kNo must be as many as the conversions in fields, since localZone
// compares that number with the sscanf result.
struct DateTimeRow {
  int start, end;
  const char* prefix;
  const char* fields;  // sscanf format of the fields
  // Which of year, month, day, hour, minute, second the fields fill, in
  // order; the others take the fixed values of `fixed` (-1: today's).
  int slots[6];
  int fixed[6];
  bool extended;
};

constexpr int kNo = -2;
using U = XSHelper::Unit;

// One row per qualifier with an XML Schema counterpart. The date-time and
// time rows also serve every FRACTION end.
const DateTimeRow kDateTimeRows[] = {
    {U::Day, U::Day, "---", "%d", {2, kNo, kNo, kNo, kNo, kNo}, {-1, -1, 0, 0, 0, 0}, true},
    {U::Month, U::Month, "--", "%d", {1, kNo, kNo, kNo, kNo, kNo}, {-1, 0, 1, 0, 0, 0}, true},
    {U::Month, U::Day, "--", "%d-%d", {1, 2, kNo, kNo, kNo, kNo}, {-1, 0, 0, 0, 0, 0}, true},
    {U::Year, U::Year, "", "%d", {0, kNo, kNo, kNo, kNo, kNo}, {0, 1, 1, 0, 0, 0}, true},
    {U::Year, U::Month, "", "%d-%d", {0, 1, kNo, kNo, kNo, kNo}, {0, 0, 1, 0, 0, 0}, true},
    {U::Year, U::Day, "", "%d-%d-%d", {0, 1, 2, kNo, kNo, kNo}, {0, 0, 0, 0, 0, 0}, true},
    {U::Hour, U::Second, "", "%d:%d:%d", {3, 4, 5, kNo, kNo, kNo}, {-1, -1, -1, 0, 0, 0}, true},
    {U::Year, U::Second, "", "%d-%d-%d %d:%d:%d", {0, 1, 2, 3, 4, 5}, {0, 0, 0, 0, 0, 0}, false},
};

// A qualifier without a row, such as HOUR TO MINUTE, gives null; the conversion then returns false
// and rangeValue turns that into a schema error.
const DateTimeRow* dateTimeRow(int start, int end) {
  // HOUR TO FRACTION(n) and YEAR TO FRACTION(n) take the rows ending at SECOND.
  if (end >= U::Fraction1 && end <= U::Fraction5) end = U::Second;
  for (const DateTimeRow& r : kDateTimeRows)
    if (r.start == start && r.end == end) return &r;
  return nullptr;
}

// The local zone designator of the fields the text holds: summer or winter
// time; the winter zone when the fields do not all read.
std::string localZone(const DateTimeRow& row, const char* text) {
  int v[6] = {0, 0, 0, 0, 0, 0};
  int n = std::sscanf(text, row.fields, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  int wanted = 0;
  while (wanted < 6 && row.slots[wanted] != kNo) wanted++;
  // An empty text makes sscanf return a negative number, which ends here as well.
  if (n != wanted) return NWXUtils_GetWinterTimeZone();
  int f[6];
  // The fixed values go in first and the fields read then replace theirs. For MONTH TO DAY,
  // "12-25" gives {-1, 12, 25, 0, 0, 0}.
  for (int i = 0; i < 6; i++) f[i] = row.fixed[i];
  for (int i = 0; i < wanted; i++) f[row.slots[i]] = v[i];
  int summer = row.extended ? NWXUtils_IsLocalTimeInSummerTimeExtended(f[0], f[1], f[2], f[3], f[4], f[5])
                            : NWXUtils_IsLocalTimeInSummerTime(f[0], f[1], f[2], f[3], f[4], f[5]);
  return summer ? NWXUtils_GetSummerTimeZone() : NWXUtils_GetWinterTimeZone();
}

}  // namespace

bool XSHelper::Convert4GLtoXMLDateTime(int qualifier, const char* text, std::string& out) {
  out.clear();
  // The start unit is in bits 4 to 7 of the qualifier and the end unit in bits 0 to 3.
  const DateTimeRow* row = dateTimeRow((qualifier >> 4) & 0xf, qualifier & 0xf);
  if (!row || !text) return false;
  XMLImplementation* settings = XMLImplementation::GetInstance();
  std::string value;
  if (settings->ignoreTimezone) {
    // NWXUtils_IgnoreTimeZone takes a writable buffer, so it works on a copy that includes the
    // terminator.
    std::vector<char> copy(text, text + std::strlen(text) + 1);
    NWXUtils_IgnoreTimeZone(copy.data());
    value = copy.data();
  } else if (NWXUtils_GetTimeZone(text)) {
    value = text;
  } else {
    value = text;
    // The zone is worked out from the original text, because the row's format expects neither the
    // prefix nor the 'T' added below.
    value += localZone(*row, text);
  }
  out = row->prefix;
  out += value;
  // This also covers YEAR TO FRACTION, which dateTimeRow maps to the same row: "2024-05-01
  // 10:20:30.5" becomes "2024-05-01T10:20:30.5" plus its zone.
  if (row->start == U::Year && row->end == U::Second) {
    size_t blank = out.find(' ');
    if (blank != std::string::npos) out[blank] = 'T';
  }
  return true;
}

// ---------------------------------------------------------------------------
// INTERVAL facets

bool XSHelper::Convert4GLtoXMLDuration(int qualifier, const char* text, std::string& out) {
  out.clear();
  int start = (qualifier >> 4) & 0xf, end = qualifier & 0xf;
  if (!text || start > end) return false;
  const char* p = text;
  // The sign of a duration stands before the P, so it is taken off the digits first.
  if (*p == '-') {
    out = "-P";
    p++;
  } else {
    out = "P";
  }
  // Copies up to one of the stop characters (or the end) and skips it.
  auto copyUpTo = [&](const char* stops) {
    // p stays on the stop character; skip then steps over it, but never past the terminator.
    size_t n = std::strcspn(p, stops);
    out.append(p, n);
    p += n;
  };
  auto skip = [&]() {
    if (*p) p++;
  };
  // Both ".25" and "25" become "PT0.25S".
  if (start >= U::Fraction1) {
    // Only fraction digits: a fraction of a second.
    if (*p == '.') p++;
    out += "T0.";
    out += p;
    out += 'S';
    return true;
  }
  // The T must precede the first time part. An interval starting at DAY gets it in the Day case
  // instead, and only when smaller units follow.
  if (start == U::Hour || start == U::Minute || start == U::Second) out += 'T';
  // Each case copies its digits, adds its letter and returns at the end unit. DAY TO MINUTE "3
  // 04:05" gives "P3DT04H05M"; leading zeros are kept.
  for (int u = start; u <= end && u <= U::Second; u++) {
    if (u % 2) continue;
    switch (u) {
      case U::Year:
        copyUpTo("-");
        out += 'Y';
        if (end == U::Year) return true;
        skip();
        break;
      case U::Month:
        out += p;
        out += 'M';
        return true;
      case U::Day:
        copyUpTo(" ");
        out += 'D';
        if (end == U::Day) return true;
        out += 'T';
        skip();
        break;
      case U::Hour:
        copyUpTo(":");
        out += 'H';
        if (end == U::Hour) return true;
        skip();
        break;
      case U::Minute:
        copyUpTo(":");
        out += 'M';
        if (end == U::Minute) return true;
        skip();
        break;
      case U::Second:
        copyUpTo(".");
        // A fraction is written only when the text has one: "12." would be
        // no duration.
        if (end != U::Second && *p == '.' && p[1]) {
          out += '.';
          out += p + 1;
        }
        out += 'S';
        return true;
      default:
        break;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Enumerations

std::vector<std::string> XSHelper::SplitEnumeration(const char* facet) {
  std::vector<std::string> values;
  if (!facet) return values;
  std::string value;
  for (const char* p = facet;; p++) {
    // A doubled bar stands for a literal one and is tested before the separator: "a||b|c" gives
    // "a|b" and "c", and "a|||b" gives "a|" and "b".
    if (*p == '|' && p[1] == '|') {
      value += '|';
      p++;
      continue;
    }
    if (*p == '|' || *p == '\0') {
      // Empty pieces are dropped, so "a|" gives just "a". The terminator also comes through here,
      // which stores the last value before the loop ends.
      if (!value.empty()) values.push_back(value);
      value.clear();
      if (!*p) break;
      continue;
    }
    value += *p;
  }
  return values;
}

}  // namespace webservice
