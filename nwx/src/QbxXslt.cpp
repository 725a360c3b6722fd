// The XSLT transformer.
//
// Every transformation runs under bounds: libxslt's template depth and
// variable count, and a count of the nodes made while it runs (libxml2 calls
// back for each node created; the callback is registered for the time of one
// transformation). A stylesheet that doubles a node set a few dozen times
// would otherwise fill the memory; past the bound the engine is stopped, the
// error handler gets the reason, and the caller gets no result.
//
// Every transformation runs under security preferences that forbid writing
// files, creating directories and any network access (xsl:document and
// extension elements cannot write, document() cannot fetch from the
// network); reading local files stays allowed so that document() can read
// the program's own files. The stylesheet document stays the caller's: the
// transformer never frees it.
#include "QbxXslt.h"

#include <libxml/xmlerror.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltutils.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "QbxXml.h"
#include "QbxXmlDomApi.h"

namespace {

void formatter(void* ctx, const char* format, ...) {
  auto* x = static_cast<QbxXslt*>(ctx);
  if (!x || !x->errorHandler || !format || format[0] == '\n') return;
  char text[4095];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  size_t n = std::strlen(text);
  if (n && text[n - 1] == '\n') text[n - 1] = '\0';
  if (!text[0]) return;
  x->errorHandler(x->userData, 2, 0, text);
}

// Routes the generic messages of libxml2 and libxslt to the formatter for one call.
struct Routed {
  xmlGenericErrorFunc xmlPrevious;
  void* xmlPreviousContext;
  xmlGenericErrorFunc xsltPrevious;
  void* xsltPreviousContext;
  explicit Routed(QbxXslt* x)
      : xmlPrevious(xmlGenericError), xmlPreviousContext(xmlGenericErrorContext),
        xsltPrevious(xsltGenericError), xsltPreviousContext(xsltGenericErrorContext) {
    xmlSetGenericErrorFunc(x, formatter);
    xsltSetGenericErrorFunc(x, formatter);
  }
  ~Routed() {
    xmlSetGenericErrorFunc(xmlPreviousContext, xmlPrevious);
    xsltSetGenericErrorFunc(xsltPreviousContext, xsltPrevious);
  }
};

xsltSecurityPrefsPtr securityPrefs() {
  xsltSecurityPrefsPtr p = xsltNewSecurityPrefs();
  if (!p) return nullptr;
  xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
  xsltSetSecurityPrefs(p, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
  xsltSetSecurityPrefs(p, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
  xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
  xsltSetSecurityPrefs(p, XSLT_SECPREF_READ_FILE, xsltSecurityAllow);
  return p;
}

void releaseText(void* p) { xmlFree(p); }

int gMaxDepth = QBX_XSLT_DEFAULT_MAX_DEPTH;
int gMaxVariables = QBX_XSLT_DEFAULT_MAX_VARIABLES;
long gMaxNodes = QBX_XSLT_DEFAULT_MAX_NODES;

// The node count of the running transformation.
struct NodeBudget {
  xsltTransformContextPtr ctxt;
  QbxXslt* x;
  long made;
  bool exceeded;
};
NodeBudget* gBudget = nullptr;

// Past twice the bound the XML library's allocations fail until the
// transformation has returned. The stopped state ends the instruction loops,
// but a copy already under way goes on (each variable of a doubling chain
// whose evaluation was pending copies its operand once more): refused
// allocations end those copies. The functions are the library's own,
// installed once in front of it: memory taken before goes back the same way.
bool gRefusing = false;
xmlFreeFunc gFree = nullptr;
xmlMallocFunc gMalloc = nullptr;
xmlReallocFunc gRealloc = nullptr;
xmlStrdupFunc gStrdup = nullptr;

void* boundedMalloc(size_t size) { return gRefusing ? nullptr : gMalloc(size); }
void* boundedRealloc(void* p, size_t size) { return gRefusing ? nullptr : gRealloc(p, size); }
char* boundedStrdup(const char* text) { return gRefusing ? nullptr : gStrdup(text); }

void installBoundedAllocator() {
  if (gMalloc) return;
  if (xmlMemGet(&gFree, &gMalloc, &gRealloc, &gStrdup) != 0 || !gFree || !gMalloc || !gRealloc || !gStrdup) {
    gMalloc = nullptr;
    return;
  }
  xmlMemSetup(gFree, boundedMalloc, boundedRealloc, boundedStrdup);
}

void countNode(xmlNodePtr) {
  NodeBudget* b = gBudget;
  if (!b || ++b->made <= gMaxNodes) return;
  if (b->made > 2 * gMaxNodes && gMalloc) gRefusing = true;
  if (b->exceeded) return;
  b->exceeded = true;
  b->ctxt->state = XSLT_STATE_STOPPED;
  char text[160];
  std::snprintf(text, sizeof text, "XSLT transformation stopped: more than %ld nodes made (xml.xslt.maxnodes)",
                gMaxNodes);
  if (b->x->errorHandler) b->x->errorHandler(b->x->userData, 2, 0, text);
}

// Counts the nodes made for the time of one transformation.
struct Counted {
  NodeBudget budget;
  NodeBudget* savedBudget;
  xmlRegisterNodeFunc saved;
  Counted(QbxXslt* x, xsltTransformContextPtr ctxt) : budget{ctxt, x, 0, false}, savedBudget(gBudget) {
    installBoundedAllocator();
    gBudget = &budget;
    saved = xmlRegisterNodeDefault(countNode);
  }
  ~Counted() {
    gRefusing = false;
    xmlRegisterNodeDefault(saved);
    gBudget = savedBudget;
  }
  bool exceeded() const { return budget.exceeded; }
};

int findParameter(QbxXslt* x, const xmlChar* name) {
  int n = ListSize(x->parameters);
  for (int i = 0; i + 1 < n; i += 2)
    if (xmlStrEqual(static_cast<const xmlChar*>(ListElementAt(x->parameters, i)), name)) return i;
  return -1;
}

void freeStylesheet(xsltStylesheetPtr style) {
  if (!style) return;
  style->doc = nullptr;  // the caller's document
  xsltFreeStylesheet(style);
}

}  // namespace

extern "C" {

void qbxXsltSetLimits(int maxDepth, int maxVariables, long maxNodes) {
  gMaxDepth = maxDepth > 0 ? maxDepth : QBX_XSLT_DEFAULT_MAX_DEPTH;
  gMaxVariables = maxVariables > 0 ? maxVariables : QBX_XSLT_DEFAULT_MAX_VARIABLES;
  gMaxNodes = maxNodes > 0 ? maxNodes : QBX_XSLT_DEFAULT_MAX_NODES;
}

QbxXslt* qbxXsltCreate(void) {
  auto* x = static_cast<QbxXslt*>(std::calloc(1, sizeof(QbxXslt)));
  if (!x) return nullptr;
  x->stylesheet = xsltNewStylesheet();
  x->parameters = ListCreate();
  if (!x->stylesheet || !x->parameters) {
    qbxXsltRelease(x);
    return nullptr;
  }
  return x;
}

QbxXslt* qbxXsltSetErrorHandler(QbxXslt* x, QbxXmlErrorHandler handler, void* userData) {
  if (x) {
    x->errorHandler = handler;
    x->userData = userData;
  }
  return x;
}

int qbxXsltLoadStyleSheetFromDocument(QbxXslt* x, xmlDocPtr document) {
  if (!x || !document) return 0;
  // Loading again compiles into a fresh stylesheet (a used one cannot take a second document).
  if (x->stylesheet && x->stylesheet->doc) {
    freeStylesheet(x->stylesheet);
    x->stylesheet = xsltNewStylesheet();
    if (!x->stylesheet) return 0;
  }
  int r;
  {
    Routed routed(x);
    r = xsltParseStylesheetUser(x->stylesheet, document);
  }
  // A document that is not a stylesheet, or one with faulty instructions, is
  // answered 0 with the faults only counted: a failure too.
  if (r != 0 || x->stylesheet->errors != 0) {
    freeStylesheet(x->stylesheet);
    x->stylesheet = xsltNewStylesheet();
    return 0;
  }
  return 1;
}

void qbxXsltSetParameter(QbxXslt* x, const char* name, const char* value) {
  if (!x || !name || !value) return;
  xmlChar* n = qbxXmlCreateXmlString(name);
  xmlChar* v = qbxXmlCreateXmlString(value);
  if (!n || !v) {
    xmlFree(n);
    xmlFree(v);
    return;
  }
  int i = findParameter(x, n);
  if (i >= 0) {
    xmlFree(n);
    ListSetElementAt(x->parameters, i + 1, v, releaseText);
    return;
  }
  if (!ListAddElement(x->parameters, n)) {
    xmlFree(n);
    xmlFree(v);
    return;
  }
  if (!ListAddElement(x->parameters, v)) {
    ListRemoveLastElement(x->parameters, releaseText);
    xmlFree(v);
  }
}

const xmlChar* qbxXsltGetParameter(QbxXslt* x, const char* name) {
  if (!x || !name) return nullptr;
  xmlChar* n = qbxXmlCreateXmlString(name);
  int i = n ? findParameter(x, n) : -1;
  xmlFree(n);
  return i >= 0 ? static_cast<const xmlChar*>(ListElementAt(x->parameters, i + 1)) : nullptr;
}

void qbxXsltClearParameters(QbxXslt* x) {
  if (x && x->parameters) ListClear(x->parameters, releaseText);
}

xmlDocPtr qbxXsltApplyStyleSheet(QbxXslt* x, xmlDocPtr document) {
  if (!x || !x->stylesheet || !x->stylesheet->doc || !document) return nullptr;
  xsltSecurityPrefsPtr prefs = securityPrefs();
  if (!prefs) return nullptr;
  xmlDocPtr result = nullptr;
  {
    Routed routed(x);
    xsltTransformContextPtr ctxt = xsltNewTransformContext(x->stylesheet, document);
    if (ctxt) {
      xsltSetCtxtSecurityPrefs(prefs, ctxt);
      xsltSetTransformErrorFunc(ctxt, x, formatter);
      const char** params = nullptr;
      bool terminated = false;
      if (ListSize(x->parameters) > 0 && ListAddElement(x->parameters, nullptr)) {
        terminated = true;
        int count = 0;
        params = const_cast<const char**>(reinterpret_cast<char**>(ListAsArray(x->parameters, &count)));
      }
      ctxt->maxTemplateDepth = gMaxDepth;
      ctxt->maxTemplateVars = gMaxVariables;
      {
        Counted counted(x, ctxt);
        result = xsltApplyStylesheetUser(x->stylesheet, document, params, nullptr, nullptr, ctxt);
      }
      if (terminated) ListRemoveLastElement(x->parameters, nullptr);
      if (result && ctxt->state != XSLT_STATE_OK) {
        xmlFreeDoc(result);
        result = nullptr;
      }
      xsltFreeTransformContext(ctxt);
    }
  }
  xsltFreeSecurityPrefs(prefs);
  if (result) _qbxXmlInitDocHandler(result);
  return result;
}

const xmlChar* qbxXsltOutputGetMethod(QbxXslt* x) { return x && x->stylesheet ? x->stylesheet->method : nullptr; }
const xmlChar* qbxXsltOutputGetEncoding(QbxXslt* x) { return x && x->stylesheet ? x->stylesheet->encoding : nullptr; }
int qbxXsltOutputGetIndent(QbxXslt* x) { return x && x->stylesheet ? x->stylesheet->indent : -1; }
int qbxXsltOutputGetOmitXmlDeclaration(QbxXslt* x) {
  return x && x->stylesheet ? x->stylesheet->omitXmlDeclaration : -1;
}

void qbxXsltRelease(QbxXslt* x) {
  if (!x) return;
  if (x->parameters) ListRelease(&x->parameters, releaseText);
  freeStylesheet(x->stylesheet);
  std::free(x);
}

}  // extern "C"
