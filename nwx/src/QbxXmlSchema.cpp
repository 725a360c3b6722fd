// XML Schema validation over libxml2.
//
// Messages of loading, compiling and validating reach the object's handler.
// The schema document and its imports and includes are read through the
// library's input callbacks, so they follow the library's URI policy: local
// files always, the network only while an operation allows it (none of
// these does), every other scheme never.
#include "QbxXmlSchema.h"

#include <libxml/parser.h>
#include <libxml/schemasInternals.h>

#include <cstdlib>
#include <cstring>

#include "QbxXml.h"
#include "QbxXmlBuilder.h"
#include "QbxXmlChar.h"
#include "URLCoder.h"

namespace {

// Loads one schema document into a tree, edits the imports in that tree, compiles it with libxml2
// and validates documents or single elements against the result. The calls build on each other
// through the QbxXmlSchema record: loading comes first, imports are changed next, and validation
// needs a successful compile. An import changed after compiling has no effect until the next
// compile. Loading, compiling and validating each run inside a Routed scope, which sends libxml2's
// messages through forward to the caller's handler and counts them.
const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Elements are matched by this URI and not by prefix, so xs:import and xsd:import are both
// recognised.
const xmlChar* const kSchemaNs = reinterpret_cast<const xmlChar*>("http://www.w3.org/2001/XMLSchema");

// Passed to forward as its data pointer, so that one call's messages reach the right object and
// are counted apart from those of other calls.
struct Counter {
  QbxXmlSchema* s;
  int reports;
};

// A report counts whatever its level and even with no handler set; qbxXmlSchemaLoadSchema relies
// on that count.
void forward(void* data, xmlErrorPtr e) {
  _qbxXmlLibStopAtFatal(e);
  auto* c = static_cast<Counter*>(data);
  c->reports++;
  if (c->s->errorHandler && e)
    c->s->errorHandler(c->s->userData, static_cast<int>(e->level), e->code, e->message ? e->message : "");
}

// Installs the object's handler (and, when asked, its URI callback) for one call.
struct Routed {
  QbxXmlSchema* s;
  bool uri;
  Counter counter;
  // The library is given the address of the counter member, so a Routed must stay where it was
  // built and outlive the call it serves.
  Routed(QbxXmlSchema* schema, bool withUri) : s(schema), uri(withUri), counter{schema, 0} {
    _qbxXmlLibPushErrorFunction(&counter, forward);
    if (uri && s->uriRecovery) _qbxXmlLibSetURIRecovery(s->uriRecovery, s->uriRecoveryData);
  }
  // Undoes the constructor in reverse order. The condition is evaluated again here, so uriRecovery
  // must not change while a Routed lives, or set and reset would no longer pair.
  ~Routed() {
    if (uri && s->uriRecovery) _qbxXmlLibResetURIRecovery();
    _qbxXmlLibResetErrorFunction();
  }
};

}  // namespace

extern "C" {

// The zeroed memory is the valid empty state: no handler, no document, nothing compiled. The
// setters accept the null of a failed allocation and hand the object back, so calls can be
// chained.
QbxXmlSchema* qbxXmlSchemaCreate(void) { return static_cast<QbxXmlSchema*>(std::calloc(1, sizeof(QbxXmlSchema))); }

QbxXmlSchema* qbxXmlSchemaSetErrorHandler(QbxXmlSchema* s, QbxXmlErrorHandler handler, void* userData) {
  if (s) {
    s->errorHandler = handler;
    s->userData = userData;
  }
  return s;
}

// Takes effect only in qbxXmlSchemaPreCompile, the one place that asks Routed for the URI
// callback.
QbxXmlSchema* qbxXmlSchemaSetURIRecovery(QbxXmlSchema* s, QbxXmlURIMappingCallback callback, void* data) {
  if (s) {
    s->uriRecovery = callback;
    s->uriRecoveryData = data;
  }
  return s;
}

int qbxXmlSchemaLoadSchema(QbxXmlSchema* s, const xmlChar* targetNamespace, const char* fileName) {
  // One object holds one schema document for life; a second load is refused rather than replacing
  // the tree.
  if (!s || s->schemaDocument || !fileName) return 0;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return 0;
  // Declared outside the block because the counter dies with routed.
  int reports;
  {
    Routed routed(s, false);
    ctxt->sax->warning = nullptr;
    ctxt->sax->error = nullptr;
    ctxt->sax->fatalError = nullptr;
    _qbxXmlLibGuardEntities(ctxt->sax);
    s->schemaDocument = xmlCtxtReadFile(ctxt, fileName, nullptr, XML_PARSE_NONET);
    reports = routed.counter.reports;
  }
  xmlFreeParserCtxt(ctxt);
  // A tree alone is not enough: a single report, even a warning, makes the load return 0.
  if (!s->schemaDocument || reports) return 0;
  s->targetNamespace = targetNamespace ? xmlStrdup(targetNamespace) : nullptr;
  return 1;
}

int qbxXmlSchemaHasSchema(QbxXmlSchema* s) { return s && s->schemaDocument ? 1 : 0; }

// Points the import of ns at location, adding the import if there is none. A null ns stands for
// the empty namespace, and a null location leaves the import without a schemaLocation; both null
// is refused.
int qbxXmlSchemaAddExternalSchema(QbxXmlSchema* s, const xmlChar* ns, const char* location) {
  if (!s || (!ns && !location) || !s->schemaDocument) return 0;
  xmlNodePtr root = xmlDocGetRootElement(s->schemaDocument);
  if (!root) return 0;
  xmlNodePtr import = nullptr;
  for (xmlNodePtr c = root->children; c && !import; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || !c->ns || !xmlStrEqual(c->ns->href, kSchemaNs)) continue;
    if (!xmlStrEqual(c->name, X("import"))) continue;
    xmlChar* value = xmlGetNoNsProp(c, X("namespace"));
    if (value && xmlStrEqual(value, ns ? ns : X(""))) import = c;
    xmlFree(value);
  }
  // The new location, checked before the tree changes.
  xmlChar* encodedLocation = nullptr;
  if (location) {
    const char* text = location;
    char area[4096];
    // Text without "://" is taken as a path and URL-encoded; anything else goes in as given. One
    // byte of area is held back for the terminator, so at most 4095 bytes of encoded text fit.
    if (!std::strstr(location, "://")) {
      const char* cursor = location;
      int status = 0;
      int n = VXM_URLEncode(area, static_cast<int>(sizeof area) - 1, &cursor, 0, &status);
      if (status != 1 || n < 0) return 0;
      area[n] = '\0';
      text = area;
    }
    encodedLocation = qbxXmlCreateXmlString(text);
    if (!encodedLocation) return 0;
  }
  if (!import) {
    import = xmlNewDocNode(s->schemaDocument, root->ns, X("import"), nullptr);
    if (!import) {
      qbxXmlReleaseXmlString(encodedLocation);
      return 0;
    }
    // XML Schema requires imports ahead of the declarations, so a new one becomes the first child
    // of the root.
    if (root->children)
      xmlAddPrevSibling(root->children, import);
    else
      xmlAddChild(root, import);
    xmlSetProp(import, X("namespace"), ns ? ns : X(""));
  }
  xmlUnsetProp(import, X("schemaLocation"));
  if (encodedLocation) {
    xmlSetProp(import, X("schemaLocation"), encodedLocation);
    qbxXmlReleaseXmlString(encodedLocation);
  }
  return 1;
}

int qbxXmlSchemaPreCompile(QbxXmlSchema* s) {
  if (!s || !s->schemaDocument) return 0;
  // The old result goes first, so after a failed compile nothing is left to validate against and
  // validation returns 0.
  if (s->compiledSchema) {
    xmlSchemaFree(s->compiledSchema);
    s->compiledSchema = nullptr;
  }
  xmlSchemaParserCtxtPtr pc = xmlSchemaNewDocParserCtxt(s->schemaDocument);
  if (!pc) return 0;
  {
    Routed routed(s, true);
    xmlSchemaSetParserStructuredErrors(pc, forward, &routed.counter);
    s->compiledSchema = xmlSchemaParse(pc);
  }
  xmlSchemaFreeParserCtxt(pc);
  if (!s->compiledSchema) return 0;
  xmlSchemaPtr c = s->compiledSchema;
  // The caller's namespace replaces the one the schema declares: declared urn:a and loaded with
  // urn:b, the compiled schema says urn:b. The string is interned in the schema's own dictionary
  // and so lives as long as the schema.
  if (!xmlStrEqual(c->targetNamespace, s->targetNamespace))
    c->targetNamespace = s->targetNamespace ? xmlDictLookup(c->dict, s->targetNamespace, -1) : nullptr;
  return 1;
}

static int validate(QbxXmlSchema* s, xmlDocPtr doc, xmlNodePtr element) {
  if (!s || !s->compiledSchema || (!doc && !element)) return 0;
  xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(s->compiledSchema);
  if (!v) return 0;
  int r;
  {
    Routed routed(s, false);
    xmlSchemaSetValidStructuredErrors(v, forward, &routed.counter);
    r = doc ? xmlSchemaValidateDoc(v, doc) : xmlSchemaValidateOneElement(v, element);
  }
  xmlSchemaFreeValidCtxt(v);
  // libxml2 returns 0 for valid, a positive code for invalid and -1 for an internal error; the
  // last two both become 0 here.
  return r == 0 ? 1 : 0;
}

int qbxXmlSchemaValidateDoc(QbxXmlSchema* s, xmlDocPtr doc) { return doc ? validate(s, doc, nullptr) : 0; }
int qbxXmlSchemaValidateOneElement(QbxXmlSchema* s, xmlNodePtr element) {
  return element ? validate(s, nullptr, element) : 0;
}

void qbxXmlSchemaRelease(QbxXmlSchema** s) {
  if (!s || !*s) return;
  QbxXmlSchema* p = *s;
  // The compiled schema refers to nodes of the document, so it is freed before the tree. libxml2
  // leaves a tree handed to it for compiling to the caller, hence the separate xmlFreeDoc.
  if (p->compiledSchema) xmlSchemaFree(p->compiledSchema);
  if (p->schemaDocument) xmlFreeDoc(p->schemaDocument);
  xmlFree(p->targetNamespace);
  std::free(p);
  *s = nullptr;
}

}  // extern "C"
