// The StAX reader: a pull parser with the event vocabulary of the Java
// streaming API for XML, over libxml2's text reader (files, URLs, streams)
// or over an in-memory document.
#pragma once

#include <libxml/tree.h>

#include "QbxXmlLib.h"

QBX_EXTERN_C_BEGIN

typedef struct QbxXmlStaxReader QbxXmlStaxReader;
typedef int (*QbxXmlStaxRead)(void* context, char* buffer, int length);
typedef int (*QbxXmlStaxClose)(void* context);

QBX_API QbxXmlStaxReader* qbxXmlStaxReaderCreate(void);
QBX_API int qbxXmlStaxReaderExpandEntityRef(QbxXmlStaxReader* r, int on);
QBX_API int qbxXmlStaxReaderSetNoCDATA(QbxXmlStaxReader* r, int on);
// A stream bounded elsewhere (a request body under the server's limit,
// complete before it is read): parsed whole by the tree builder, as the
// tree road parses it (text nodes may be longer than libxml2's 10,000,000
// bytes, every other bound kept), and walked. Applies to the streams opened
// after it; returns the previous setting.
QBX_API int qbxXmlStaxReaderSetLargeText(QbxXmlStaxReader* r, int on);
// For such a stream, no document type may come (a SOAP request): a DOCTYPE
// stops the parse before its internal subset is read, the open fails, and
// qbxXmlStaxReaderDoctypeRefused tells so. Returns the previous setting.
QBX_API int qbxXmlStaxReaderSetRefuseDoctype(QbxXmlStaxReader* r, int on);
QBX_API int qbxXmlStaxReaderDoctypeRefused(QbxXmlStaxReader* r);
QBX_API int qbxXmlStaxReaderFromURL(QbxXmlStaxReader* r, const char* url, const char* encoding);
QBX_API int qbxXmlStaxReaderFromStream(QbxXmlStaxReader* r, void* context, const char* encoding, QbxXmlStaxRead read,
                                       QbxXmlStaxClose close);
QBX_API int qbxXmlStaxReaderFromDocument(QbxXmlStaxReader* r, xmlDocPtr doc);
QBX_API int qbxXmlStaxReaderFromNode(QbxXmlStaxReader* r, xmlNodePtr node);
QBX_API void qbxXmlStaxReaderClose(QbxXmlStaxReader* r);
QBX_API void qbxXmlStaxReaderRelease(QbxXmlStaxReader** r);

QBX_API int qbxXmlStaxReaderNext(QbxXmlStaxReader* r);
QBX_API int qbxXmlStaxReaderNextTag(QbxXmlStaxReader* r);
QBX_API int qbxXmlStaxReaderNextSibling(QbxXmlStaxReader* r);
QBX_API int qbxXmlStaxReaderHasNext(QbxXmlStaxReader* r);
QBX_API int qbxXmlStaxReaderGetEventType(QbxXmlStaxReader* r);

QBX_API const xmlChar* qbxXmlStaxReaderGetPrefix(QbxXmlStaxReader* r);
QBX_API const xmlChar* qbxXmlStaxReaderGetLocalName(QbxXmlStaxReader* r);
QBX_API const xmlChar* qbxXmlStaxReaderGetNamespace(QbxXmlStaxReader* r);
QBX_API const xmlChar* qbxXmlStaxReaderGetName(QbxXmlStaxReader* r);
// 1 on an ENTITY_REFERENCE event whose entity the document type does not
// declare (read under an external subset that is not loaded); its name is
// the event's name.
QBX_API int qbxXmlStaxReaderIsUndeclaredEntity(QbxXmlStaxReader* r);
QBX_API int qbxXmlStaxReaderHasName(QbxXmlStaxReader* r);
QBX_API const xmlChar* qbxXmlStaxReaderGetText(QbxXmlStaxReader* r);
QBX_API int qbxXmlStaxReaderHasText(QbxXmlStaxReader* r);
QBX_API const xmlChar* qbxXmlStaxReaderGetPITarget(QbxXmlStaxReader* r);
QBX_API const xmlChar* qbxXmlStaxReaderGetPIData(QbxXmlStaxReader* r);
QBX_API int qbxXmlStaxReaderIsStartElement(QbxXmlStaxReader* r);
QBX_API int qbxXmlStaxReaderIsEndElement(QbxXmlStaxReader* r);
QBX_API int qbxXmlStaxReaderIsCharacters(QbxXmlStaxReader* r);
QBX_API int qbxXmlStaxReaderIsEmptyElement(QbxXmlStaxReader* r, int16_t* written);

QBX_API const xmlChar* qbxXmlStaxReaderGetEncoding(QbxXmlStaxReader* r);
QBX_API const xmlChar* qbxXmlStaxReaderGetVersion(QbxXmlStaxReader* r);
QBX_API int qbxXmlStaxReaderIsStandalone(QbxXmlStaxReader* r);
QBX_API int qbxXmlStaxReaderStandaloneSet(QbxXmlStaxReader* r);
QBX_API long qbxXmlStaxReaderGetBytesRead(QbxXmlStaxReader* r);
QBX_API int qbxXmlStaxReaderIsIgnorableWhitespace(QbxXmlStaxReader* r);
QBX_API int qbxXmlStaxReaderGetAttributeCount(QbxXmlStaxReader* r);
QBX_API const xmlChar* qbxXmlStaxReaderGetAttributeValue(QbxXmlStaxReader* r, int i);
QBX_API const xmlChar* qbxXmlStaxReaderGetAttributeLocalName(QbxXmlStaxReader* r, int i);
QBX_API const xmlChar* qbxXmlStaxReaderGetAttributeNamespace(QbxXmlStaxReader* r, int i);
QBX_API const xmlChar* qbxXmlStaxReaderGetAttributePrefix(QbxXmlStaxReader* r, int i);
QBX_API const xmlChar* qbxXmlStaxReaderFindAttributeValue(QbxXmlStaxReader* r, const xmlChar* uri,
                                                          const xmlChar* localName);
QBX_API int qbxXmlStaxReaderGetNamespaceCount(QbxXmlStaxReader* r);
QBX_API const xmlChar* qbxXmlStaxReaderGetNamespacePrefix(QbxXmlStaxReader* r, int i);
QBX_API const xmlChar* qbxXmlStaxReaderGetNamespaceURI(QbxXmlStaxReader* r, int i);
QBX_API const xmlChar* qbxXmlStaxReaderLookupPrefix(QbxXmlStaxReader* r, const xmlChar* uri);
QBX_API const xmlChar* qbxXmlStaxReaderLookupNamespace(QbxXmlStaxReader* r, const xmlChar* prefix);

QBX_API int qbxXmlStaxReaderGetErrorCode(QbxXmlStaxReader* r);
QBX_API const char* qbxXmlStaxReaderGetErrorDescription(QbxXmlStaxReader* r);
QBX_API const char* qbxXmlStaxReaderHelperEventToString(int type);
QBX_API int qbxXmlStaxReaderHelperConvertToDOMNode(QbxXmlStaxReader* r, xmlNodePtr parent, xmlDocPtr doc);
QBX_API int qbxXmlStaxReaderHelperConvertToDOM(QbxXmlStaxReader* r, xmlDocPtr doc);

QBX_EXTERN_C_END
