// Documents read for the XML fuzz targets that work on a parsed tree: read
// by libxml2 with the library's bound on entity references in a document
// type, which a nested parameter-entity DOCTYPE would otherwise make loop.
#pragma once

#include <libxml/parser.h>

#include <cstddef>
#include <cstdint>

#include "QbxXmlBuilder.h"

inline xmlDocPtr fuzzReadGuarded(const uint8_t* data, size_t size, int options) {
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (ctxt == nullptr) return nullptr;
  _qbxXmlLibGuardEntities(ctxt->sax);
  xmlDocPtr d = xmlCtxtReadMemory(ctxt, reinterpret_cast<const char*>(data), static_cast<int>(size), "fuzz.xml",
                                  nullptr, options);
  xmlFreeParserCtxt(ctxt);
  return d;
}
