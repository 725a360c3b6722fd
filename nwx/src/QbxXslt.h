// The XSLT transformer over libxslt: a stylesheet compiled from a DOM
// document, named XPath-valued parameters, application to a document and
// the stylesheet's output properties (an imported stylesheet's where the
// stylesheet sets none); messages go to the caller's handler.
#pragma once

#include <libxml/tree.h>
#include <libxslt/xsltInternals.h>

#include "List.h"
#include "QbxXmlLib.h"

QBX_EXTERN_C_BEGIN

typedef struct QbxXslt {
  xsltStylesheetPtr stylesheet;
  List* parameters;  // name, value, name, value, ... (UTF-8 copies)
  QbxXmlErrorHandler errorHandler;
  void* userData;
} QbxXslt;

// Bounds of every transformation (process-wide, set from the profile's
// xml.xslt.* keys at start): template nesting depth, variables in scope,
// nodes made (result, result tree fragments and copies together) and bytes
// the XML library holds beyond what it held at the start. A transformation
// that passes one stops with an error text and no result. A value of 0 or
// less is the default.
#define QBX_XSLT_DEFAULT_MAX_DEPTH 3000
#define QBX_XSLT_DEFAULT_MAX_VARIABLES 15000
#define QBX_XSLT_DEFAULT_MAX_NODES 1000000L
#define QBX_XSLT_DEFAULT_MAX_MEMORY (1LL << 30)
QBX_API void qbxXsltSetLimits(int maxDepth, int maxVariables, long maxNodes, long long maxMemory);

QBX_API QbxXslt* qbxXsltCreate(void);
QBX_API QbxXslt* qbxXsltSetErrorHandler(QbxXslt* x, QbxXmlErrorHandler handler, void* userData);
QBX_API int qbxXsltLoadStyleSheetFromDocument(QbxXslt* x, xmlDocPtr document);
QBX_API void qbxXsltSetParameter(QbxXslt* x, const char* name, const char* value);
QBX_API const xmlChar* qbxXsltGetParameter(QbxXslt* x, const char* name);
QBX_API void qbxXsltClearParameters(QbxXslt* x);
QBX_API xmlDocPtr qbxXsltApplyStyleSheet(QbxXslt* x, xmlDocPtr document);
QBX_API const xmlChar* qbxXsltOutputGetMethod(QbxXslt* x);
QBX_API const xmlChar* qbxXsltOutputGetEncoding(QbxXslt* x);
QBX_API int qbxXsltOutputGetIndent(QbxXslt* x);
QBX_API int qbxXsltOutputGetOmitXmlDeclaration(QbxXslt* x);
// The xsl:output standalone setting: 1 yes, 0 no, -1 not given.
QBX_API int qbxXsltOutputGetStandalone(QbxXslt* x);
// 1 when the result is to be written as HTML: output method html, or no
// method and a result whose root is an html element (XSLT's default).
QBX_API int qbxXsltOutputIsHtml(QbxXslt* x, xmlDocPtr result);
QBX_API void qbxXsltRelease(QbxXslt* x);

QBX_EXTERN_C_END
