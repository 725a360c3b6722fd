// Start, end and process-wide plumbing of the XML library: the counted start,
// QBXXMLDEBUG, per-operation error handlers and URI mapping, and the input
// and output callbacks of libxml2 (files, file: URLs, network hooks) under
// one URI policy.
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlIO.h>

#include "QbxXml.h"

QBX_EXTERN_C_BEGIN

typedef void (*QbxXmlErrorHandler)(void* userData, int level, int code, const char* message);
typedef const char* (*QbxXmlURIMappingCallback)(void* userData, const char* uri);

// The shared namespace records (made at start, freed at end).
QBX_API extern xmlNsPtr xml;
QBX_API extern xmlNsPtr xmlns;
QBX_API extern xmlNsPtr xmlns_unset;

QBX_API void _qbxXmlLibSetErrorFunction(QbxXmlErrorHandler handler, void* userData);
QBX_API void _qbxXmlLibResetErrorFunction(void);
// An element with more attributes than the bound (QbxXmlAttrScan.h) was
// refused: the refusal's text goes to the operation's error handler, and the
// parser front takes the flag (1 once, then 0) to report the refusal as the
// parse's fatal error.
QBX_API void _qbxXmlLibReportAttributeRefusal(void);
QBX_API int _qbxXmlLibTakeAttributeRefusal(void);
// A parse stopped by another bound of the parser front (an amplifying
// document type, a document type where none may be): the code and text go
// to the operation's error handler, and the parser front takes them (once,
// then 0) as the parse's fatal error. The text is static.
QBX_API void _qbxXmlLibReportParseRefusal(int code, const char* text);
QBX_API int _qbxXmlLibTakeParseRefusal(const char** text);
// libxml2 reported a failed allocation (it goes on with what it has): the
// read it belongs to is refused. Taking returns 1 once, then 0.
QBX_API void _qbxXmlLibReportMemoryFailure(void);
QBX_API int _qbxXmlLibTakeMemoryFailure(void);
// Whether a report of libxml2's parser ends a read: what libxml2 takes for
// a failure of well-formedness (see QbxXmlLib.cpp). 1 or 0.
QBX_API int _qbxXmlLibReportEndsRead(int level, int code);
// The same for a body read into a program's values: also an entity not
// declared met inside an attribute value, which libxml2 drops from the
// value (the value would lose its text). 1 or 0; asked from the error
// handler, of the report being handled.
QBX_API int _qbxXmlLibReportEndsBody(int level, int code);
// Stops the parser at a report of a fatal error of well-formedness, so a
// document whose every byte is an error costs no more than its first: a
// plain read stops at its first such report, a read that recovers (the tree
// builder, which keeps 100 error texts and refuses the document after) at
// its 101st; an HTML read never (called by every error handler that sees
// the parser's reports).
// Returns 1 while a stop requested inside an entity of the report's parse
// waits to be made (see below): the report comes after the stop and is
// dropped, as if the parser had stopped at once.
QBX_API int _qbxXmlLibStopAtFatal(xmlErrorPtr error);
// Stops a parse from one of its callbacks, with code as the parse's error
// (its document not well-formed). Stopping libxml2 frees every entity text
// it reads, while the functions that called back into us go on reading the
// one they were in: inside an entity the stop is only recorded. From then
// on the guarded entity lookups find nothing (the rest of the parse reads
// each byte once), SAX events stop, and the first lookup or error report
// made outside every entity stops the parser for good.
QBX_API void _qbxXmlLibRequestStop(xmlParserCtxt* ctxt, int code);
// Makes a recorded stop once no entity is open; 1 while one is recorded
// (made now or still waiting), else 0.
QBX_API int _qbxXmlLibFinishStop(xmlParserCtxt* ctxt);
// A recovering read's count of fatal errors starts at zero when its front
// starts the parse; the end gives back the count of the read it interrupted
// (a parse inside a parse callback), which start returned.
QBX_API int _qbxXmlLibStartFatalCount(void);
QBX_API void _qbxXmlLibEndFatalCount(int saved);
QBX_API void _qbxXmlLibPushErrorFunction(void* context, xmlStructuredErrorFunc function);
QBX_API void _qbxXmlLibPopErrorFunction(void);
QBX_API void _qbxXmlLibSetURIRecovery(QbxXmlURIMappingCallback mapping, void* userData);
QBX_API void _qbxXmlLibResetURIRecovery(void);

// URI policy of every input and output callback: local paths and file: URLs
// always; http and https URLs only while the current operation allows the
// network (and a hook is installed); every other scheme is refused. The
// network is not allowed unless an operation says so; returns the previous
// setting. Operations set it for their own duration.
QBX_API int _qbxXmlLibAllowNetwork(int allow);

// URI classes of the policy: 0 refused, 1 file, 2 network.
QBX_API int _qbxXmlLibClassifyURI(const char* uri);

// A location opened by the input callbacks above (the parser input buffer
// libxml2 made for it), read as a caller's stream without the inputs' scans
// of raw bytes: the parser fronts decode and bound a file or URL as they do
// a stream. Taking moves the buffer's source out and frees the buffer;
// returns 0 (the buffer freed) when it has none. The close is called once;
// later calls answer 0.
typedef struct QbxXmlSource {
  xmlInputReadCallback read;
  xmlInputCloseCallback close;
  void* context;
} QbxXmlSource;
QBX_API int _qbxXmlLibTakeSource(xmlParserInputBufferPtr buffer, QbxXmlSource* source);
QBX_API int _qbxXmlLibSourceRead(void* source, char* buffer, int length);
QBX_API int _qbxXmlLibSourceClose(void* source);

QBX_API int _qbxXmlLibGetDebugLevel(void);
QBX_API int _qbxXmlLibIsStarted(void);

// XML-security error capture.
QBX_API void _qbxXmlSecSetDOM(xmlNodePtr node);

// The current-node input of xmlsec: matches only the absent URI; an open
// serializes the current node (UTF-8) and reads hand out its bytes.
QBX_API int _qbxXmlSecNodeInputMatch(const char* uri);
QBX_API void* _qbxXmlSecNodeInputOpen(const char* uri);
QBX_API int _qbxXmlSecNodeInputRead(void* handle, char* buffer, int len);
QBX_API int _qbxXmlSecNodeInputClose(void* handle);
QBX_API void _qbxXmlSecErrorsCallback(const char* file, int line, const char* function, const char* errorObject,
                                      const char* errorSubject, int reason, const char* message);
QBX_API void _qbxXmlSecLibResetErrorCallback(void);
QBX_API const char* _qbxXmlSecLibGetLastErrorMsg(void);
QBX_API void _qbxXmlSecLibSetLastErrorMsg(const char* text, const char* detail);

QBX_API const char* qbxxml_version(void);
QBX_API const char* qbxxml_copyright(void);

// Document layer start and end (libxml2's parser), and the last parse error.
QBX_API void _qbxXmlDOMInitialize(void);
QBX_API void _qbxXmlDOMTerminate(void);
QBX_API int qbxXmlGetLastErrorLine(void);
QBX_API int qbxXmlGetLastErrorCol(void);
QBX_API const char* qbxXmlGetLastErrorFile(void);
QBX_API void qbxXmlResetLastError(void);

QBX_EXTERN_C_END
