// XML Schema validation: one schema document loaded from a file, imports
// added or redirected, compiled with a target namespace chosen by the
// caller, documents and elements validated; messages go to the caller's
// error handler.
#pragma once

#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include "QbxXmlLib.h"

QBX_EXTERN_C_BEGIN

typedef struct QbxXmlSchema {
  QbxXmlErrorHandler errorHandler;
  void* userData;
  xmlDocPtr schemaDocument;
  xmlSchemaPtr compiledSchema;
  QbxXmlURIMappingCallback uriRecovery;
  void* uriRecoveryData;
  xmlChar* targetNamespace;
} QbxXmlSchema;

QBX_API QbxXmlSchema* qbxXmlSchemaCreate(void);
QBX_API QbxXmlSchema* qbxXmlSchemaSetErrorHandler(QbxXmlSchema* s, QbxXmlErrorHandler handler, void* userData);
QBX_API QbxXmlSchema* qbxXmlSchemaSetURIRecovery(QbxXmlSchema* s, QbxXmlURIMappingCallback callback, void* data);
QBX_API int qbxXmlSchemaLoadSchema(QbxXmlSchema* s, const xmlChar* targetNamespace, const char* fileName);
QBX_API int qbxXmlSchemaHasSchema(QbxXmlSchema* s);
QBX_API int qbxXmlSchemaAddExternalSchema(QbxXmlSchema* s, const xmlChar* ns, const char* location);
QBX_API int qbxXmlSchemaPreCompile(QbxXmlSchema* s);
QBX_API int qbxXmlSchemaValidateDoc(QbxXmlSchema* s, xmlDocPtr doc);
QBX_API int qbxXmlSchemaValidateOneElement(QbxXmlSchema* s, xmlNodePtr element);
QBX_API void qbxXmlSchemaRelease(QbxXmlSchema** s);

QBX_EXTERN_C_END
