// The XSLT transformer.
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
      result = xsltApplyStylesheetUser(x->stylesheet, document, params, nullptr, nullptr, ctxt);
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
