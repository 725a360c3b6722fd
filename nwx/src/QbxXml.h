// The XML library of the web-services library: the C functions other
// families of the library call (character-set steps, UTF-8 text helpers,
// start and end, network hooks, XML Schema regular expressions).
#pragma once

#include <stddef.h>

#include "qbx_export.h"

#include <libxml/xmlstring.h>

QBX_EXTERN_C_BEGIN

typedef int (*QbxXmlPasswordCallback)(char* buffer, int size, int rwflag, const char* keyFile);
typedef void* (*QbxXmlNetOpen)(const char* uri);
typedef int (*QbxXmlNetRead)(void* handle, char* buffer, int size);
typedef int (*QbxXmlNetWrite)(void* handle, const char* data, int size);
typedef int (*QbxXmlNetClose)(void* handle);

// Counted start: 1 when the library runs (also for a later, counted call);
// 0 when the character-set converters could not be opened (nothing started).
QBX_API int qbxXmlLibInitialize(const char* codeset, const char* caList, const char* x509List,
                                 const char* signaturePrefix, const char* encryptionPrefix,
                                 QbxXmlPasswordCallback passwordCallback);
QBX_API void qbxXmlLibTerminate(void);
QBX_API int qbxXmlLibSetNetworkReader(QbxXmlNetOpen open, QbxXmlNetRead read, QbxXmlNetClose close);
QBX_API int qbxXmlLibSetNetworkWriter(QbxXmlNetOpen open, QbxXmlNetWrite write, QbxXmlNetClose close);

// One step of the default converter between the locale's character set and
// UTF-8: 0 done, a positive count of input bytes left when the output is
// full, -1 invalid sequence, -2 incomplete sequence. The four arguments advance.
QBX_API int qbxXmlString2Xml(const char** in, size_t* inLeft, char** out, size_t* outLeft);
QBX_API int qbxXmlXml2String(const char** in, size_t* inLeft, char** out, size_t* outLeft);

// UTF-8 text helpers.
QBX_API int qbxXmlStrlen(const xmlChar* text);
QBX_API int qbxXmlStrcpy(xmlChar* dst, const xmlChar* src);
QBX_API int qbxXmlStrncpy(xmlChar* dst, const xmlChar* src, int n);
QBX_API int qbxXmlStrcmp(const xmlChar* a, const xmlChar* b);
QBX_API int qbxXmlIndexOf(const xmlChar* text, const xmlChar* ch);
QBX_API int qbxXmlLastIndexOf(const xmlChar* text, const xmlChar* ch);
QBX_API xmlChar* qbxXmlCreateXmlString(const char* localeText);
QBX_API void qbxXmlReleaseXmlString(xmlChar* text);

// XML Schema regular expressions.
typedef struct QbxXmlRegEx QbxXmlRegEx;
QBX_API QbxXmlRegEx* qbxXmlRegExCreate(const xmlChar* pattern);
QBX_API int qbxXmlRegExValidate(QbxXmlRegEx* expression, const xmlChar* value);
QBX_API void qbxXmlRegExRelease(QbxXmlRegEx** expression);

QBX_EXTERN_C_END
