// The StAX writer: a streaming XML writer with the event vocabulary of the
// Java streaming API for XML, writing text to an output or nodes into a DOM
// document or under a DOM node.
#pragma once

#include <libxml/tree.h>

#include "QbxXmlLib.h"

// Declares a C interface around an opaque writer handle. A caller creates a writer, aims it at one
// destination (a URL, a pair of output callbacks, a document or a node), sends it events one call
// at a time, then closes and releases it. The event calls take the writer as their first argument,
// so the open elements and namespace bindings must live in the writer between calls. Most calls
// return an int, and details of an error are fetched separately as a code and a description.
QBX_EXTERN_C_BEGIN

typedef struct QbxXmlStaxWriter QbxXmlStaxWriter;
// The byte count comes separately, so an implementation should go by length and not look for a
// terminating zero.
typedef int (*QbxXmlStaxOutWrite)(void* context, const char* bytes, int length);
typedef int (*QbxXmlStaxOutClose)(void* context);
// Receives the writer itself, so the callback can send events of its own, plus the callbackData
// pointer given to the convert call.
typedef int (*QbxXmlStaxConvertCallback)(QbxXmlStaxWriter* w, void* data);

// Error codes beyond the event-order table: text that cannot be written as
// well-formed XML is refused instead of being written unchanged.
#define QBX_STAXW_BAD_COMMENT 28
#define QBX_STAXW_BAD_CDATA 29
#define QBX_STAXW_BAD_PI 30
#define QBX_STAXW_BAD_NAME 31

QBX_API QbxXmlStaxWriter* qbxXmlStaxWriterCreate(int useDictionary);
QBX_API int qbxXmlStaxWriterToURL(QbxXmlStaxWriter* w, const char* url, const char* encoding);
// The one context pointer serves both callbacks. Note that encoding stands between context and the
// callbacks.
QBX_API int qbxXmlStaxWriterToStream(QbxXmlStaxWriter* w, void* context, const char* encoding, QbxXmlStaxOutWrite write,
                                     QbxXmlStaxOutClose close);
QBX_API int qbxXmlStaxWriterToDocument(QbxXmlStaxWriter* w, xmlDocPtr doc);
QBX_API int qbxXmlStaxWriterToNode(QbxXmlStaxWriter* w, xmlNodePtr node);
QBX_API int qbxXmlStaxWriterClose(QbxXmlStaxWriter* w);
// 1 while the writer has a destination (from aiming it until it is closed).
QBX_API int qbxXmlStaxWriterIsStarted(QbxXmlStaxWriter* w);
// Takes the address of the caller's pointer, unlike qbxXmlStaxWriterClose, which takes the pointer
// itself.
QBX_API void qbxXmlStaxWriterRelease(QbxXmlStaxWriter** w);
QBX_API int qbxXmlStaxWriterSetPrettyPrint(QbxXmlStaxWriter* w, int on);
QBX_API int qbxXmlStaxWriterSetSmartEndingElements(QbxXmlStaxWriter* w, int on);
QBX_API int qbxXmlStaxWriterGetErrorCode(QbxXmlStaxWriter* w);
QBX_API const char* qbxXmlStaxWriterGetErrorDescription(QbxXmlStaxWriter* w);

// The prefix comes before the URI here, while the element and attribute calls ending in NS take
// the URI first. Both are xmlChar pointers, so a swapped pair still compiles.
QBX_API int qbxXmlStaxWriterSetPrefix(QbxXmlStaxWriter* w, const xmlChar* prefix, const xmlChar* uri);
QBX_API int qbxXmlStaxWriterSetDefaultNamespace(QbxXmlStaxWriter* w, const xmlChar* uri);
QBX_API int qbxXmlStaxWriterDeclareNamespace(QbxXmlStaxWriter* w, const xmlChar* prefix, const xmlChar* uri);
QBX_API int qbxXmlStaxWriterDeclareDefaultNamespace(QbxXmlStaxWriter* w, const xmlChar* uri);
QBX_API const xmlChar* qbxXmlStaxWriterHelperFindPrefix(QbxXmlStaxWriter* w, const xmlChar* uri);
QBX_API const xmlChar* qbxXmlStaxWriterHelperFindNamespace(QbxXmlStaxWriter* w, const xmlChar* prefix);
QBX_API int qbxXmlStaxWriterHelperIsNamespaceDeclared(QbxXmlStaxWriter* w, const xmlChar* uri);

// The encoding comes before the version. Both are plain strings, so the compiler cannot catch a
// swap.
QBX_API int qbxXmlStaxWriterStartDocument(QbxXmlStaxWriter* w, const char* encoding, const char* version,
                                          int standalone);
QBX_API int qbxXmlStaxWriterDTD(QbxXmlStaxWriter* w, const xmlChar* text);
QBX_API int qbxXmlStaxWriterStartElement(QbxXmlStaxWriter* w, const xmlChar* localname);
QBX_API int qbxXmlStaxWriterStartElementNS(QbxXmlStaxWriter* w, const xmlChar* uri, const xmlChar* localname);
QBX_API int qbxXmlStaxWriterEmptyElement(QbxXmlStaxWriter* w, const xmlChar* localname);
QBX_API int qbxXmlStaxWriterEmptyElementNS(QbxXmlStaxWriter* w, const xmlChar* uri, const xmlChar* localname);
QBX_API int qbxXmlStaxWriterAttribute(QbxXmlStaxWriter* w, const xmlChar* name, const xmlChar* value);
QBX_API int qbxXmlStaxWriterAttributeNS(QbxXmlStaxWriter* w, const xmlChar* uri, const xmlChar* name,
                                        const xmlChar* value);
QBX_API int qbxXmlStaxWriterCharacters(QbxXmlStaxWriter* w, const xmlChar* text);
QBX_API int qbxXmlStaxWriterCData(QbxXmlStaxWriter* w, const xmlChar* text);
QBX_API int qbxXmlStaxWriterComment(QbxXmlStaxWriter* w, const xmlChar* text);
QBX_API int qbxXmlStaxWriterProcessingInstruction(QbxXmlStaxWriter* w, const xmlChar* target, const xmlChar* data);
QBX_API int qbxXmlStaxWriterEntityRef(QbxXmlStaxWriter* w, const xmlChar* name);
QBX_API int qbxXmlStaxWriterEndElement(QbxXmlStaxWriter* w);
QBX_API int qbxXmlStaxWriterEndDocument(QbxXmlStaxWriter* w);
QBX_API int qbxXmlStaxWriterHelperConvertFromDOM(QbxXmlStaxWriter* w, xmlNodePtr node,
                                                 QbxXmlStaxConvertCallback callback, void* callbackData);

QBX_EXTERN_C_END
