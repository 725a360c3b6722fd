// The XSLT transformer.
//
// Every transformation runs under bounds: libxslt's template depth and
// variable count, a count of the nodes made while it runs (libxml2 calls
// back for each node created; the callback is registered for the time of one
// transformation) and of the bytes the XML library holds (its allocation
// functions count while a transformation runs). A stylesheet that doubles a
// node set or a string a few dozen times would otherwise fill the memory;
// past a bound the engine is stopped, the error handler gets the reason, and
// the caller gets no result.
//
// Every transformation runs under security preferences that forbid writing
// files, creating directories and any network access (xsl:document and
// extension elements cannot write, document() cannot fetch from the
// network); reading local files stays allowed so that document() can read
// the program's own files. The stylesheet document stays the caller's: the
// transformer never frees it.
#include "QbxXslt.h"

#include <libxml/HTMLtree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpathInternals.h>
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/variables.h>
#include <libxslt/xsltutils.h>
#include <malloc.h>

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
long long gMaxMemory = QBX_XSLT_DEFAULT_MAX_MEMORY;

// What the running transformation has made: nodes, and bytes the XML
// library holds beyond what it held at the start.
struct Budget {
  xsltTransformContextPtr ctxt;
  QbxXslt* x;
  long made;
  long long bytes;
  bool exceeded;
};
Budget* gBudget = nullptr;

// The first bound passed stops the transformation: the stopped state ends
// libxslt's instruction loops; an XPath evaluation under way (a string being
// doubled inside one expression) ends at its next operation, the operation
// limit being passed; and a variable's value is no longer handed out (see
// lookupVariable). No allocation is refused: libxml2's XPath functions do
// not survive a failed one.
void stop(Budget* b, const char* text) {
  if (b->exceeded) return;
  b->exceeded = true;
  xsltTransformContextPtr ctxt = b->ctxt;
  ctxt->state = XSLT_STATE_STOPPED;
  ctxt->opLimit = 1;
  ctxt->opCount = 2;
  if (ctxt->xpathCtxt) {
    ctxt->xpathCtxt->opLimit = 1;
    ctxt->xpathCtxt->opCount = 2;
  }
  if (b->x->errorHandler) b->x->errorHandler(b->x->userData, 2, 0, text);
}

// The variable lookup of the transformation's XPath context. Variables are
// evaluated when first used, so a chain of variables each doubling the one
// before is evaluated from inside the lookups of the whole chain: once the
// transformation is stopped, each pending lookup answers "no such variable"
// instead of a value its caller would copy once more.
xmlXPathObjectPtr lookupVariable(void* context, const xmlChar* name, const xmlChar* uri) {
  xmlXPathObjectPtr value = xsltXPathVariableLookup(context, name, uri);
  if (gBudget && gBudget->exceeded && value) {
    xmlXPathFreeObject(value);
    return nullptr;
  }
  return value;
}

// The XML library's allocation functions, installed once in front of the
// library's own (memory taken before goes back the same way): while a
// transformation runs they count the bytes the library holds.
xmlFreeFunc gFree = nullptr;
xmlMallocFunc gMalloc = nullptr;
xmlReallocFunc gRealloc = nullptr;
xmlStrdupFunc gStrdup = nullptr;

void held(Budget* b, long long change) {
  b->bytes += change;
  if (b->bytes <= gMaxMemory || b->exceeded) return;
  char text[160];
  std::snprintf(text, sizeof text, "XSLT transformation stopped: more than %lld bytes used (xml.xslt.maxmemory)",
                gMaxMemory);
  stop(b, text);
}

void* countingMalloc(size_t size) {
  void* p = gMalloc(size);
  if (gBudget && p) held(gBudget, static_cast<long long>(malloc_usable_size(p)));
  return p;
}

void* countingRealloc(void* p, size_t size) {
  if (!gBudget) return gRealloc(p, size);
  long long old = p ? static_cast<long long>(malloc_usable_size(p)) : 0;
  void* q = gRealloc(p, size);
  if (q) held(gBudget, static_cast<long long>(malloc_usable_size(q)) - old);
  return q;
}

void countingFree(void* p) {
  if (gBudget && p) gBudget->bytes -= static_cast<long long>(malloc_usable_size(p));
  gFree(p);
}

bool installCountingAllocator() {
  if (gMalloc) return true;
  if (xmlMemGet(&gFree, &gMalloc, &gRealloc, &gStrdup) != 0 || !gFree || !gMalloc || !gRealloc || !gStrdup) {
    gMalloc = nullptr;
    return false;
  }
  // The library's strdup allocates through the malloc function: counted there.
  xmlMemSetup(countingFree, countingMalloc, countingRealloc, gStrdup);
  return true;
}

void countNode(xmlNodePtr) {
  Budget* b = gBudget;
  if (!b || ++b->made <= gMaxNodes || b->exceeded) return;
  char text[160];
  std::snprintf(text, sizeof text, "XSLT transformation stopped: more than %ld nodes made (xml.xslt.maxnodes)",
                gMaxNodes);
  stop(b, text);
}

// Counts what one transformation makes, for its time.
struct Counted {
  Budget budget;
  Budget* savedBudget;
  xmlRegisterNodeFunc saved;
  Counted(QbxXslt* x, xsltTransformContextPtr ctxt) : budget{ctxt, x, 0, 0, false}, savedBudget(gBudget) {
    installCountingAllocator();
    gBudget = &budget;
    saved = xmlRegisterNodeDefault(countNode);
    if (ctxt->xpathCtxt) xmlXPathRegisterVariableLookup(ctxt->xpathCtxt, lookupVariable, ctxt);
  }
  ~Counted() {
    xmlRegisterNodeDefault(saved);
    gBudget = savedBudget;
  }
};

int findParameter(QbxXslt* x, const xmlChar* name) {
  int n = ListSize(x->parameters);
  for (int i = 0; i + 1 < n; i += 2)
    if (xmlStrEqual(static_cast<const xmlChar*>(ListElementAt(x->parameters, i)), name)) return i;
  return -1;
}

// An xsl:output setting: the stylesheet's own, else that of the first
// imported stylesheet that sets it (import precedence), else unset.
template <typename T>
T outputSetting(QbxXslt* x, T xsltStylesheet::*field, T unset) {
  for (xsltStylesheetPtr st = x ? x->stylesheet : nullptr; st; st = xsltNextImport(st))
    if (st->*field != unset) return st->*field;
  return unset;
}

void freeStylesheet(xsltStylesheetPtr style) {
  if (!style) return;
  style->doc = nullptr;  // the caller's document
  xsltFreeStylesheet(style);
}

}  // namespace

extern "C" {

void qbxXsltSetLimits(int maxDepth, int maxVariables, long maxNodes, long long maxMemory) {
  gMaxDepth = maxDepth > 0 ? maxDepth : QBX_XSLT_DEFAULT_MAX_DEPTH;
  gMaxVariables = maxVariables > 0 ? maxVariables : QBX_XSLT_DEFAULT_MAX_VARIABLES;
  gMaxNodes = maxNodes > 0 ? maxNodes : QBX_XSLT_DEFAULT_MAX_NODES;
  gMaxMemory = maxMemory > 0 ? maxMemory : QBX_XSLT_DEFAULT_MAX_MEMORY;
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
  if (!result) return nullptr;
  // An HTML result's head names its character set in a meta element, as
  // the HTML output of XSLT processors does (the element updated when the
  // stylesheet wrote one).
  if (qbxXsltOutputIsHtml(x, result)) {
    const xmlChar* encoding = qbxXsltOutputGetEncoding(x);
    htmlSetMetaEncoding(result, encoding ? encoding : reinterpret_cast<const xmlChar*>("UTF-8"));
  }
  _qbxXmlInitDocHandler(result);
  return result;
}

const xmlChar* qbxXsltOutputGetMethod(QbxXslt* x) {
  return outputSetting<xmlChar*>(x, &xsltStylesheet::method, nullptr);
}
const xmlChar* qbxXsltOutputGetEncoding(QbxXslt* x) {
  return outputSetting<xmlChar*>(x, &xsltStylesheet::encoding, nullptr);
}
int qbxXsltOutputGetIndent(QbxXslt* x) { return outputSetting(x, &xsltStylesheet::indent, -1); }
int qbxXsltOutputGetOmitXmlDeclaration(QbxXslt* x) { return outputSetting(x, &xsltStylesheet::omitXmlDeclaration, -1); }
int qbxXsltOutputGetStandalone(QbxXslt* x) { return outputSetting(x, &xsltStylesheet::standalone, -1); }

int qbxXsltOutputIsHtml(QbxXslt* x, xmlDocPtr result) {
  const xmlChar* method = qbxXsltOutputGetMethod(x);
  if (method) return xmlStrEqual(method, reinterpret_cast<const xmlChar*>("html"));
  return result && result->type == XML_HTML_DOCUMENT_NODE;
}

void qbxXsltRelease(QbxXslt* x) {
  if (!x) return;
  if (x->parameters) ListRelease(&x->parameters, releaseText);
  freeStylesheet(x->stylesheet);
  std::free(x);
}

}  // extern "C"
