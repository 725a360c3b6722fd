// The XML serializer: writes documents, fragments and nodes as XML or
// HTML-flavoured text, or rewrites a tree in place by the same rules
// (normalization), through one walker and four callback tables.
#pragma once

#include <libxml/tree.h>

#include "QbxXmlLib.h"

QBX_EXTERN_C_BEGIN

typedef struct QbxXmlWriter QbxXmlWriter;
typedef int (*QbxXmlWriterWriteCallback)(void* context, const char* bytes, int length);
typedef int (*QbxXmlWriterCloseCallback)(void* context);

// Option bits.
#define QBX_XMLWRITER_PRETTY 0x01
#define QBX_XMLWRITER_NOCDATA 0x02
#define QBX_XMLWRITER_KEEPWS 0x04
#define QBX_XMLWRITER_KEEPCOMMENTS 0x08
#define QBX_XMLWRITER_HTML 0x10
#define QBX_XMLWRITER_OMITDECL 0x20
// With QBX_XMLWRITER_HTML: an HTML document (an XSLT result of output method
// html) is written whole by the XML library's HTML serializer, as HTML
// proper (void elements without end tag, boolean attributes minimized, the
// content of script and style raw); pretty print is its formatting.
#define QBX_XMLWRITER_HTMLDOC 0x40

QBX_API QbxXmlWriter* qbxXmlWriterCreate(void);
QBX_API void qbxXmlWriterRelease(QbxXmlWriter** writer);
QBX_API int qbxXmlWriterSetPrettyPrint(QbxXmlWriter* writer, int on);
QBX_API int qbxXmlWriterSetNoCDATA(QbxXmlWriter* writer, int on);
QBX_API int qbxXmlWriterSetKeepIgnorableWhitespace(QbxXmlWriter* writer, int on);
QBX_API int qbxXmlWriterSetKeepComments(QbxXmlWriter* writer, int on);
QBX_API int qbxXmlWriterSetOmitXmlDeclaration(QbxXmlWriter* writer, int on);
QBX_API QbxXmlWriter* qbxXmlWriterSetHtmlCompliancy(QbxXmlWriter* writer);
QBX_API QbxXmlWriter* qbxXmlWriterUnsetHtmlCompliancy(QbxXmlWriter* writer);  // clears HTMLDOC too
QBX_API int qbxXmlWriterSetHtmlDocumentOutput(QbxXmlWriter* writer, int on);
// An XML document whose document type is XHTML 1.0 (an XSLT result of
// output method xml with the XHTML doctype) is written whole as xsltproc
// writes it: the declaration on a line of its own, then the XML library's
// XHTML serialization (an empty element of the XHTML void ones as "<br />",
// any other as "<p></p>", so that a browser reading the page as text/html
// does not misparse it); pretty print is its formatting. Modes: 0 off, 1 on,
// 2 on with a line end after the document type, after a top-level comment
// followed by more and at the end (xsltproc writes them unless the
// stylesheet says indent="no"). Returns the previous mode.
QBX_API int qbxXmlWriterSetXhtmlDocumentOutput(QbxXmlWriter* writer, int mode);
QBX_API QbxXmlWriter* qbxXmlWriterSetErrorHandler(QbxXmlWriter* writer, QbxXmlErrorHandler handler, void* userData);
QBX_API const char* qbxXmlWriterGetFatalError(QbxXmlWriter* writer);
QBX_API int qbxXmlWriterGetFatalErrorCode(QbxXmlWriter* writer);
QBX_API int qbxXmlWriterNormalize(QbxXmlWriter* writer, xmlDocPtr doc);
QBX_API int qbxXmlWriterWriteToURL(QbxXmlWriter* writer, xmlDocPtr doc, const char* uri, const char* encoding);
QBX_API int qbxXmlWriterWriteToStream(QbxXmlWriter* writer, xmlDocPtr doc, void* context, const char* encoding,
                                      QbxXmlWriterWriteCallback write, QbxXmlWriterCloseCallback close);
QBX_API int qbxXmlWriterWriteNodeToStream(QbxXmlWriter* writer, xmlNodePtr node, void* context, const char* encoding,
                                          QbxXmlWriterWriteCallback write, QbxXmlWriterCloseCallback close);
QBX_API const xmlChar* qbxXmlWriterWriteNode(QbxXmlWriter* writer, xmlNodePtr node, const char* encoding);
QBX_API void _qbxXmlWriterDebugNode(const char* label, xmlNodePtr node);

QBX_EXTERN_C_END
