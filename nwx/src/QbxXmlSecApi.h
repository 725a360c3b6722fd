// XML security layer of the XML library: canonicalisation, the counted start
// of xmlsec with its keys manager, the algorithm tables and the last error.
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/errors.h>
#include <xmlsec/keys.h>
#include <xmlsec/keysmngr.h>
#include <xmlsec/keyinfo.h>
#include <xmlsec/transforms.h>

#include "QbxXml.h"

QBX_EXTERN_C_BEGIN

// ---- Canonicalisation ---------------------------------------------------

// Node-set membership test: nonzero when node (an element, attribute, text,
// or a namespace record cast to a node) belongs to the set; parent is the
// element that carries it.
typedef int (*QbxXmlC14NVisibleCallback)(void* userData, xmlNodePtr node, xmlNodePtr parent);

// Modes of vxm_xmlC14NExecute.
enum { QBX_C14N_1_0 = 0, QBX_C14N_EXCLUSIVE_1_0 = 1, QBX_C14N_1_1 = 2 };

// Error codes (domain XML_FROM_C14N) beside libxml2's 1 and 2.
enum {
  QBX_C14N_ERR_CREATE_CTXT = 1950,
  QBX_C14N_ERR_REQUIRES_UTF8 = 1951,
  QBX_C14N_ERR_CREATE_STACK = 1952,
  QBX_C14N_ERR_INVALID_NODE = 1953,
  QBX_C14N_ERR_UNKNOW_NODE = 1954,
  QBX_C14N_ERR_RELATIVE_NAMESPACE = 1955,
};

// Writes the canonical form of the document (or of the node set that the
// callback selects) to output, which must have no character converter.
// inclusivePrefixes (NULL-terminated, "#default" for the default namespace)
// counts in the exclusive mode only. Returns the count of the final flush,
// or -1 with libxml2's last error set (domain 21).
QBX_API int vxm_xmlC14NExecute(xmlDocPtr doc, QbxXmlC14NVisibleCallback visible, void* userData, int mode,
                               xmlChar** inclusivePrefixes, int withComments, xmlOutputBufferPtr output);

QBX_EXTERN_C_END
