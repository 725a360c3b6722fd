// Class handles of the xml and security classes: descriptors, object records,
// value-stack functions, document accounting and the helpers every class shares.
//
// Design. Each class is a MyClass descriptor exported as <Class>__myClass whose
// type slot the extension loader fills when a binding module registers it.
// Objects are MyObject headers followed by the class payload, counted by the
// value stack and by variables. An XML-library document is shared by its
// xml.DomDocument object and by every xml.DomNode and xml.DomNodeList made on
// it: the _DOMDocument record counts the three kinds of holders (vmHeld,
// nodeCount, nodeListCount) and the document is freed only when all three are
// 0. Nodes carrying an xml.DomNode object are never freed by the XML library
// (mayFreeNode refuses them); their object frees them when it goes.
#pragma once

#include <stdio.h>

#include "QbxXmlDomApi.h"
#include "myAlloc.h"
#include "qbx_export.h"

struct MyLocator;
struct MyString;
struct QbxXmlBuilder;
struct QbxXmlSchema;
typedef struct QbxXmlWriter QbxXmlWriter;

QBX_EXTERN_C_BEGIN

// ---- Descriptors and type slots of the 18 classes.
#define QBX_XML_CLASSES(X)                                                              \
  X(_DOMDocument) X(_DOMNode) X(_DOMNodeList) X(XsltTransformer) X(Serializer)          \
  X(StaxReader) X(StaxWriter) X(Signature) X(Encryption) X(CryptoX509) X(CryptoKey)    \
  X(KeyStore) X(RandomGenerator) X(Base64) X(HexBinary) X(Digest) X(PBKDF2) X(BCrypt)

#define QBX_XML_DECLARE_CLASS(C)            \
  QBX_API extern const MyClass C##__myClass; \
  QBX_API extern struct FieldType* C##__fieldType;
QBX_XML_CLASSES(QBX_XML_DECLARE_CLASS)
#undef QBX_XML_DECLARE_CLASS

// Payload of xml.DomDocument. The three containers are owned by the record.
typedef struct _DOMDocument {
  MyObject header;
  xmlDocPtr doc;
  struct QbxXmlBuilder* builder;
  QbxXmlWriter* writer;
  struct QbxXmlSchema* schema;
  void* features;        // feature name -> MyString value
  void* uriRecoveryMap;  // absolute URI -> substitute location
  void* errors;          // xmlErrorList of the last operation
  int32_t vmHeld;
  int32_t nodeCount;
  int32_t nodeListCount;
  int32_t validationType;  // 0 XML Schema, 1 DTD, -1 invalid
  int32_t base64Mode;
} _DOMDocument;

typedef struct _DOMNode {
  MyObject header;
  xmlNodePtr node;
} _DOMNode;

// The list holds a counted reference to an xml.DomNode object of each of its
// nodes (owners), so that mayFreeNode keeps every listed node while the list
// lives, even when the program removes and releases it.
typedef struct _DOMNodeList {
  MyObject header;
  QbxXmlNodeList* list;
  xmlDocPtr doc;
  _DOMNode** owners;
  int32_t ownerCount;
} _DOMNodeList;

// ---- Allocators and release functions of the DOM classes.
QBX_API _DOMDocument* _DOMDocument__New(xmlDocPtr doc);
QBX_API _DOMNode* _DOMNode__New(xmlNodePtr node, _DOMDocument* document);
QBX_API _DOMNodeList* _DOMNodeList__New(QbxXmlNodeList* list, xmlDocPtr doc);
QBX_API void _DOMDocument__Release(void* object);
QBX_API void _DOMNode__Release(void* object);
QBX_API void _DOMNodeList__Release(void* object);
QBX_API void freeDocumentIfUnused(_DOMDocument* record);
QBX_API int mayFreeNode(xmlNodePtr node);
// The node's existing xml.DomNode object, or a new one counted in the record of
// the node's document (null for a null node).
QBX_API _DOMNode* _DOMNode__Get(xmlNodePtr node);
// The record of a document found through a node (accounting step 6): the one in
// user-data slot 0, revived (vmHeld 1) when it was 0, else a new one.
QBX_API _DOMDocument* _DOMDocument__ForDoc(xmlDocPtr doc);

// ---- Value-stack functions: push returns the object the cell held before.
#define QBX_XML_DECLARE_STACK(push, pop) \
  QBX_API MyObject* push(void* object);  \
  QBX_API void pop(void** out);
QBX_XML_DECLARE_STACK(qbx_push_DOMDocumentP, qbx_pop_DOMDocumentP)
QBX_XML_DECLARE_STACK(qbx_push_DOMNodeP, qbx_pop_DOMNodeP)
QBX_XML_DECLARE_STACK(qbx_push_DOMNodeListP, qbx_pop_DOMNodeListP)
QBX_XML_DECLARE_STACK(qbx_pushXsltTransformerP, qbx_popXsltTransformerP)
QBX_XML_DECLARE_STACK(qbx_pushSerializerP, qbx_popSerializerP)
QBX_XML_DECLARE_STACK(qbx_pushStaxReaderP, qbx_popStaxReaderP)
QBX_XML_DECLARE_STACK(qbx_pushStaxWriterP, qbx_popStaxWriterP)
QBX_XML_DECLARE_STACK(qbx_pushSignatureP, qbx_popSignatureP)
QBX_XML_DECLARE_STACK(qbx_pushEncryptionP, qbx_popEncryptionP)
QBX_XML_DECLARE_STACK(qbx_pushCryptoX509P, qbx_popCryptoX509P)
QBX_XML_DECLARE_STACK(qbx_pushCryptoKeyP, qbx_popCryptoKeyP)
QBX_XML_DECLARE_STACK(qbx_pushKeyStoreP, qbx_popKeyStoreP)
QBX_XML_DECLARE_STACK(qbx_pushRandomGeneratorP, qbx_popRandomGeneratorP)
QBX_XML_DECLARE_STACK(qbx_pushBase64P, qbx_popBase64P)
QBX_XML_DECLARE_STACK(qbx_pushHexBinaryP, qbx_popHexBinaryP)
QBX_XML_DECLARE_STACK(qbx_pushDigestP, qbx_popDigestP)
QBX_XML_DECLARE_STACK(qbx_pushPBKDF2P, qbx_popPBKDF2P)
QBX_XML_DECLARE_STACK(qbx_pushBCryptP, qbx_popBCryptP)
#undef QBX_XML_DECLARE_STACK

// ---- Start entry: returns the crypto flag.
QBX_API int QbxXML_Init(void);
QBX_API int _qbxXmlUseDomSerializer(void);
QBX_API int _qbxXmlCryptoAvailable(void);

// ---- Error texts of an object's last operation (a document's parse,
// validation or save, a transformer's compile or transform). A hostile input
// can raise millions of errors: a list keeps the first QBX_XML_ERRORS_KEPT
// texts and counts the others, which one further text reports ("N more
// errors not kept"). Adding never throws: it is called from C callbacks.
#define QBX_XML_ERRORS_KEPT 100
QBX_API void* xmlErrorList_create(void);
QBX_API void xmlErrorList_release(void* list);
QBX_API void xmlErrorList_clear(void* list);
// 1 when a further text would only be counted (the caller may skip building it).
QBX_API int xmlErrorList_full(void* list);
QBX_API void xmlErrorList_add(void* list, const char* text);
QBX_API int xmlErrorList_count(void* list);
// The index-th text (0-based), null when out of range.
QBX_API struct MyString* xmlErrorList_at(void* list, int index);

// ---- Errors of a document.
QBX_API void collectXmlError(void* document, int level, int code, const char* message);
QBX_API void _DOMDocument_clearErrors(_DOMDocument* record);
QBX_API int _DOMDocument_errorCount(_DOMDocument* record);
// The index-th collected text (0-based), null when out of range.
QBX_API struct MyString* _DOMDocument_error(_DOMDocument* record, int index);
QBX_API const char* recoverSchemaURI(void* document, const char* uri);
QBX_API struct QbxXmlSchema* resetDocumentSchema(_DOMDocument* record);
QBX_API struct QbxXmlBuilder* createDocumentBuilder(_DOMDocument* record);
QBX_API QbxXmlWriter* createDocumentWriter(_DOMDocument* record);

// ---- Profile lookups. Keys longer than their 1,028-byte buffer are refused (null).
#define QBX_XML_KEY_BUFFER 1028
QBX_API const char* resolveAliasLocation(const char* location);
QBX_API const char* getKeyResource(const char* name);
QBX_API const char* getX509Resource(const char* name);

// ---- Pipe and TEXT stream callbacks.
QBX_API int readPipe(void* stream, char* buffer, int size);
QBX_API int writePipe(void* stream, const char* data, int length);
// pclose; 1 when the command ended with status 0, else 0: the callers report a
// failing command as a failed load or save, not as a silent success.
QBX_API int closePipe(void* stream);
QBX_API int readBlob(void* blob, char* buffer, int size);
QBX_API int writeBlob(void* blob, const char* data, int length);
QBX_API int deleteBlobStream(void* blob);
// A BlobInterface over a TEXT locator, for readBlob/writeBlob/deleteBlobStream.
QBX_API void* _qbxXmlOpenBlobStream(struct MyLocator* locator);
QBX_API void ignoreInterruptSignals(void);
QBX_API void restoreInterruptSignals(void);

QBX_EXTERN_C_END

// The internal error of the method skeleton's argument check.
#define QBX_XML_SOURCE "src/builtin/xml/XMLLibrary"
#define QBX_XML_ARGC(cond) \
  do {                     \
    if (!(cond)) msgInternalError(QBX_XML_SOURCE, __LINE__, "%s", #cond); \
  } while (0)
