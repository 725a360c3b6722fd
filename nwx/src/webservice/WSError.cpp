// Server errors of the web-service engines: construction and the owned
// UTF-8 texts.
#include "webservice/WSError.h"

#include <libxml/xmlstring.h>

#include "QbxXml.h"

namespace webservice {

namespace {
void Replace(xmlChar*& slot, xmlChar* text) {
  if (slot) xmlFree(slot);
  slot = text;
}
xmlChar* CopyUtf8(const unsigned char* text) { return text ? xmlStrdup(text) : nullptr; }
// The locale text as UTF-8, in the allocator of xmlStrdup so that one free fits both.
xmlChar* FromLocale(const char* text) {
  if (!text) return nullptr;
  xmlChar* converted = qbxXmlCreateXmlString(text);
  if (!converted) return nullptr;
  xmlChar* copy = xmlStrdup(converted);
  qbxXmlReleaseXmlString(converted);
  return copy;
}
}  // namespace

WSError::WSError(enum _error code, const unsigned char* utf8Message) : _error(code), message(CopyUtf8(utf8Message)) {}

WSError::WSError(enum _error code, const char* localeMessage) : _error(code), message(FromLocale(localeMessage)) {}

WSError::~WSError() {
  Replace(message, nullptr);
  Replace(nodeName, nullptr);
  Replace(nodeNamespace, nullptr);
}

void WSError::setMessage(const char* localeMessage) { Replace(message, FromLocale(localeMessage)); }

void WSError::setMessage(const unsigned char* utf8Message) { Replace(message, CopyUtf8(utf8Message)); }

void WSError::setNodeNS(const unsigned char* name, const unsigned char* ns) {
  Replace(nodeName, CopyUtf8(name));
  Replace(nodeNamespace, CopyUtf8(ns));
}

}  // namespace webservice
