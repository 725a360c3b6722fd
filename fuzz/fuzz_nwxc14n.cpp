// Canonicalisation on arbitrary documents: every document libxml2 accepts
// is canonicalised in the three modes, with and without comments, whole and
// as a node set that leaves out about half the nodes, with an inclusive-prefix
// list in the exclusive mode: no crash, no leak; a run either writes output
// or fails with an error of the canonicalisation domain.
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "QbxXmlLib.h"
#include "QbxXmlSecApi.h"
#include "guarded_read.h"

static int start() {
  qbxXmlLibInitialize(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  return 0;
}

// Leaves out a node by its type and the length of its name (for a namespace
// record, cast to a node, the field read as the name is its URI).
static int everyOther(void*, xmlNodePtr node, xmlNodePtr) {
  size_t n = node->name ? std::strlen(reinterpret_cast<const char*>(node->name)) : 0;
  return ((static_cast<size_t>(node->type) + n) & 1) == 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int started = start();
  (void)started;
  xmlDocPtr d = fuzzReadGuarded(data, size, XML_PARSE_NONET | XML_PARSE_NOENT);
  if (d == nullptr) return 0;
  xmlChar* prefixes[] = {BAD_CAST "#default", BAD_CAST "a", nullptr};
  for (int mode = 0; mode < 3; ++mode) {
    for (int run = 0; run < 4; ++run) {
      xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
      xmlResetLastError();
      int rc = vxm_xmlC14NExecute(d, (run & 2) ? everyOther : nullptr, nullptr, mode, prefixes, run & 1, out);
      if (rc < 0 && (xmlGetLastError() == nullptr || xmlGetLastError()->domain != XML_FROM_C14N)) std::abort();
      xmlOutputBufferClose(out);
    }
  }
  xmlFreeDoc(d);
  return 0;
}
