// The XML parser front: turns XML or HTML text into documents of the XML
// library, over one libxml2 parser context with SAX adjustments.
#pragma once

#include <libxml/parser.h>

#include "QbxXmlLib.h"

QBX_EXTERN_C_BEGIN

// The fatal error code of a parse stopped at a refused DOCTYPE.
#define QBX_XML_STOP_DOCTYPE 540
// The bit of an element node's `extra` that a builder told to mark empty
// tags sets on an element written as an empty-element tag ("<e/>"); the
// bit libxml2's text reader uses for the same.
#define QBX_XML_EMPTY_TAG 0x1

typedef int (*QbxXmlStreamRead)(void* userData, char* buffer, int length);
typedef int (*QbxXmlStreamClose)(void* userData);

typedef struct QbxXmlBuilder {
  xmlParserCtxtPtr context;
  QbxXmlErrorHandler errorHandler;
  void* errorData;
  int32_t options;
  int32_t html;
  QbxXmlURIMappingCallback mapping;
  void* mappingData;
  QbxXmlStreamRead streamRead;
  QbxXmlStreamClose streamClose;
  void* streamData;
  // The first bytes of a stream (one read, and more up to 4 bytes), read
  // before the parse to settle its encoding; the parse takes them from
  // offset on.
  unsigned char head[4096];
  int32_t headLength;
  int32_t headOffset;
  // Kept beyond the parse (the context is reset after it).
  int32_t fatalCode;
  char* fatalMessage;
  // Lifts libxml2's size, depth and entity-amplification limits (trusted input only).
  int32_t allowHuge;
} QbxXmlBuilder;

QBX_API QbxXmlBuilder* qbxXmlBuilderCreate(void);
QBX_API int qbxXmlBuildXmlParser(QbxXmlBuilder* builder);
QBX_API int qbxXmlBuildHtmlParser(QbxXmlBuilder* builder);
QBX_API int qbxXmlGetHtmlCompliance(QbxXmlBuilder* builder);
QBX_API int qbxXmlBuilderSetKeepIgnorableWhitespace(QbxXmlBuilder* builder, int keep);
QBX_API int qbxXmlBuilderSetExpandEntityRef(QbxXmlBuilder* builder, int expand);
QBX_API int qbxXmlBuilderSetNoCDATA(QbxXmlBuilder* builder, int on);
QBX_API int qbxXmlBuilderSetMergeCDataSection(QbxXmlBuilder* builder, int merge);
QBX_API int qbxXmlBuilderSetKeepComments(QbxXmlBuilder* builder, int keep);
QBX_API int qbxXmlBuilderSetAutoIDAttributes(QbxXmlBuilder* builder, int on);
QBX_API int qbxXmlBuilderSetAutoIDQualifiedAttributes(QbxXmlBuilder* builder, int on);
// Trusted big documents: lifts libxml2's limits; returns the previous setting.
QBX_API int qbxXmlBuilderSetAllowHuge(QbxXmlBuilder* builder, int on);
// Input bounded elsewhere (a request body under the server's limit): text
// nodes may be longer than libxml2's 10,000,000 bytes; its depth, name and
// entity bounds stay. Returns the previous setting.
QBX_API int qbxXmlBuilderSetLargeText(QbxXmlBuilder* builder, int on);
// No document type may come (a SOAP request): a DOCTYPE stops the parse
// before its internal subset is read, with the fatal error
// QBX_XML_STOP_DOCTYPE. Returns the previous setting.
QBX_API int qbxXmlBuilderSetRefuseDoctype(QbxXmlBuilder* builder, int on);
// Marks each element written "<e/>" with QBX_XML_EMPTY_TAG, so that a walk
// of the document tells it from "<e></e>" as a reader of the text does.
// Returns the previous setting.
QBX_API int qbxXmlBuilderSetMarkEmptyTags(QbxXmlBuilder* builder, int on);
QBX_API int qbxXmlBuilderGetOptions(QbxXmlBuilder* builder);
QBX_API QbxXmlBuilder* qbxXmlBuilderSetErrorHandler(QbxXmlBuilder* builder, QbxXmlErrorHandler handler, void* userData);
QBX_API QbxXmlBuilder* qbxXmlBuilderSetURIRecovery(QbxXmlBuilder* builder, QbxXmlURIMappingCallback mapping,
                                                   void* userData);
QBX_API xmlDocPtr qbxXmlBuilderParseFromString(QbxXmlBuilder* builder, const char* text, const char* encoding);
QBX_API xmlDocPtr qbxXmlBuilderParseFromFile(QbxXmlBuilder* builder, const char* name, const char* encoding);
QBX_API xmlDocPtr qbxXmlBuilderParseFromStream(QbxXmlBuilder* builder, void* userData, const char* encoding,
                                               QbxXmlStreamRead read, QbxXmlStreamClose close);
QBX_API xmlNodePtr qbxXmlBuilderParseNode(QbxXmlBuilder* builder, xmlDocPtr doc, const char* text);
QBX_API int qbxXmlBuilderGetFatalErrorCode(QbxXmlBuilder* builder);
QBX_API const char* qbxXmlBuilderGetFatalError(QbxXmlBuilder* builder);
QBX_API void qbxXmlBuilderRelease(QbxXmlBuilder** builder);

// While active, libxml2 loads no external entity or DTD except the one
// document named (may be null; the text must stay valid until the restore);
// returns the previous state for the restore. Refusals nest: each restore
// undoes the latest refusal not yet restored.
QBX_API void* _qbxXmlLibRefuseExternalEntities(const char* allowedMain);
QBX_API void _qbxXmlLibRestoreExternalEntities(void* previous);

// Puts the builder's bound on entity references in a document type into a
// SAX handler the caller parses with (a document type parsed alone).
QBX_API void _qbxXmlLibGuardEntities(xmlSAXHandlerPtr sax);

// Bounds on what the attribute defaults of a document type give elements:
// the bytes they may add to one document in all (xml.parser.maxdefaultsmemory)
// and the attributes and namespace declarations the ATTLIST declarations
// may default for one element (xml.parser.maxdefaultedattributes). A value
// of 0 or less restores the default.
#define QBX_XML_DEFAULT_MAX_DEFAULTS_MEMORY 33554432L
#define QBX_XML_DEFAULT_MAX_DEFAULTED 1000L
QBX_API void qbxXmlBuilderSetDefaultsBounds(long memory, long perElement);
// What the defaults may add grows with the document: this many times the
// bytes of it read so far, when that is more than the bound above.
#define QBX_XML_DEFAULTS_PER_BYTE 32L

// Bound on what the copies of entities made by entity expansion take in the
// tree beside the defaults they get (xml.parser.maxexpansionmemory); it
// grows to this many times the bytes of the document read so far when that
// is more (eight times that for a parser that keeps nothing). A value of 0
// or less restores the default.
#define QBX_XML_DEFAULT_MAX_EXPANSION_MEMORY 67108864L
#define QBX_XML_EXPANSION_PER_BYTE 64L
QBX_API void qbxXmlBuilderSetExpansionBound(long memory);

// Bounds on what libxml2 keeps in lists it walks: the namespace
// declarations in scope at once (xml.parser.maxnamespaces) and the elements
// a document type gives attribute defaults (xml.parser.maxdefaultedelements).
// A value of 0 or less restores the default.
#define QBX_XML_DEFAULT_MAX_NAMESPACES 1024L
#define QBX_XML_DEFAULT_MAX_DEFAULTED_ELEMENTS 2000L
QBX_API void qbxXmlBuilderSetScopeBounds(long namespaces, long defaultedElements);

// Puts the builder's bounds on each element (the attribute bound counting
// defaulted attributes, the bounds on attribute defaults) on a parser the
// builder does not hold (libxml2's text reader), before it parses: its SAX
// handler, which must be the parser's own copy with a private word no one
// reads (libxml2's text reader leaves it unset), goes through the guard. A refusal is told to `refused` (its text static)
// and stops the parser. Null when the handler cannot take the guard or
// memory ran out. The guard is released after the parser.
typedef void (*QbxXmlRefusal)(void* data, int code, const char* text);
typedef struct QbxXmlElementGuard QbxXmlElementGuard;
QBX_API QbxXmlElementGuard* _qbxXmlLibGuardElements(xmlParserCtxtPtr ctxt, QbxXmlRefusal refused, void* data);
QBX_API void _qbxXmlLibReleaseElementGuard(QbxXmlElementGuard* guard);

// For a parser whose entity lookups the builder does not hold (libxml2's
// text reader): called with each error it reports, stops the parser for
// good on libxml2's entity-loop error in a document type. libxml2's own
// amplification check there only marks the parse ended, and without this
// stop its internal-subset loop never ends. (In content libxml2 ends the
// parse itself.)
QBX_API void _qbxXmlLibStopEntityLoop(xmlErrorPtr error);

QBX_EXTERN_C_END
