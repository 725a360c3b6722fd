// Binding module of the xml package: the extension library xml.so that a
// program importing "xml" loads. It lists the class descriptors of libqbxnwx
// and one row per method built so far, and starts and ends the library.
// Signature texts are ours (see README): "xml.<Class>.<method>(name:TYPE,...)RESULT",
// "..." for the namespace arguments of selectByXPath.
#include "NWXLibClass.h"
#include "bindingStart.h"
#include "builtin/xml/XMLLibrary.h"
#include "myPCode_reader.h"

extern "C" {

// Turns one macro list per class, or per group of classes, into the function and class tables of
// the xml package. Each list is expanded twice: a METHOD macro makes prototypes of C functions,
// and a ROW macro later makes the table rows with signature text, function address, counts and
// access number. The rows of the different lists end up in one array, in the order in which the
// lists are named there. Class descriptors come from a separate list, QBX_XML_CLASSES. Two small
// entry points pass start and finish on to the binding namespace.
#define XML_METHOD(name, params, result, npar, nret, kind) \
  QBX_API int _DOMDocument_##kind##_##name(int argc);
// The signature and the function name spell the class differently, DomDocument against
// _DOMDocument_, so neither can be derived from the other. The importNode row, for example,
// becomes "xml.DomDocument.importNode(node:xml.DomNode,deep:INTEGER)xml.DomNode",
// _DOMDocument_X_importNode, 3, 1, 1: two named parameters plus the object make 3. The result type
// stands straight after the closing bracket, and a method without a result ends there, as in
// "xml.DomDocument.normalize()" with counts 1 and 0. Text and counts are independent arguments, so
// a new parameter means editing both.
#define XML_ROW(name, params, result, npar, nret, kind) \
  {"xml.DomDocument." #name "(" params ")" result, _DOMDocument_##kind##_##name, npar, nret, kind##_ACCESS},
// The row macros reach this constant by pasting the kind letter onto _ACCESS, so the name is fixed
// by that pattern. It may stand below XML_ROW because a macro body is only resolved where it is
// used, which is in usrFunctions. A C row has no object to count: CreateDocumentNS names three
// parameters and has count 3, while createElementNS, an X row with the same three, has 4.
#define C_ACCESS 2
// Reached by pasting for lists that have a kind column, but written out in NODE_ROW and LIST_ROW,
// whose lists have none. Those two macros also fix _X_ in the function name, so a class method
// cannot simply be added to DOMNODE_METHODS or DOMNODELIST_METHODS; the list would first need a
// kind column like the others. The count still includes the object there: getItem names only index
// and has count 2.
#define X_ACCESS 1

// name, parameters, result, parameter count (the object of an instance method
// included; -1 for a variable list), result count, C class / X instance method.
#define DOMDOCUMENT_METHODS(M)                                                                       \
  M(Create, "", "xml.DomDocument", 0, 1, C)                                                          \
  M(CreateDocument, "name:STRING", "xml.DomDocument", 1, 1, C)                                       \
  M(CreateDocumentNS, "prefix:STRING,name:STRING,namespaceURI:STRING", "xml.DomDocument", 3, 1, C)  \
  M(validate, "", "INTEGER", 1, 1, X)                                                                \
  M(validateOneElement, "node:xml.DomNode", "INTEGER", 2, 1, X)                                      \
  M(setFeature, "name:STRING,value:STRING", "", 3, 0, X)                                             \
  M(getFeature, "name:STRING", "STRING", 2, 1, X)                                                    \
  M(getXmlVersion, "", "STRING", 1, 1, X)                                                            \
  M(getXmlEncoding, "", "STRING", 1, 1, X)                                                           \
  M(setXmlEncoding, "encoding:STRING", "", 2, 0, X)                                                  \
  M(isXmlStandalone, "", "INTEGER", 1, 1, X)                                                         \
  M(setXmlStandalone, "standalone:INTEGER", "", 2, 0, X)                                             \
  M(declareNamespace, "node:xml.DomNode,prefix:STRING,namespaceURI:STRING", "", 4, 0, X)             \
  M(createDocumentFragment, "", "xml.DomNode", 1, 1, X)                                              \
  M(createDocumentType, "name:STRING,publicID:STRING,systemID:STRING,internalSubset:STRING", "xml.DomNode", 5, 1, X) \
  M(createNode, "xmlText:STRING", "xml.DomNode", 2, 1, X)                                            \
  M(createElement, "name:STRING", "xml.DomNode", 2, 1, X)                                            \
  M(createElementNS, "prefix:STRING,name:STRING,namespaceURI:STRING", "xml.DomNode", 4, 1, X)        \
  M(createAttribute, "name:STRING", "xml.DomNode", 2, 1, X)                                          \
  M(createAttributeNS, "prefix:STRING,name:STRING,namespaceURI:STRING", "xml.DomNode", 4, 1, X)      \
  M(createTextNode, "text:STRING", "xml.DomNode", 2, 1, X)                                           \
  M(createComment, "text:STRING", "xml.DomNode", 2, 1, X)                                            \
  M(createCDATASection, "text:STRING", "xml.DomNode", 2, 1, X)                                       \
  M(createEntityReference, "name:STRING", "xml.DomNode", 2, 1, X)                                    \
  M(createProcessingInstruction, "target:STRING,data:STRING", "xml.DomNode", 3, 1, X)                \
  M(getDocumentElement, "", "xml.DomNode", 1, 1, X)                                                  \
  M(importNode, "node:xml.DomNode,deep:INTEGER", "xml.DomNode", 3, 1, X)                             \
  M(clone, "", "xml.DomDocument", 1, 1, X)                                                           \
  M(appendDocumentNode, "node:xml.DomNode", "", 2, 0, X)                                             \
  M(prependDocumentNode, "node:xml.DomNode", "", 2, 0, X)                                            \
  M(insertBeforeDocumentNode, "node:xml.DomNode,refNode:xml.DomNode", "", 3, 0, X)                   \
  M(insertAfterDocumentNode, "node:xml.DomNode,refNode:xml.DomNode", "", 3, 0, X)                    \
  M(removeDocumentNode, "node:xml.DomNode", "", 2, 0, X)                                             \
  M(getFirstDocumentNode, "", "xml.DomNode", 1, 1, X)                                                \
  M(getLastDocumentNode, "", "xml.DomNode", 1, 1, X)                                                 \
  M(normalize, "", "", 1, 0, X)                                                                      \
  M(load, "url:STRING", "", 2, 0, X)                                                                 \
  M(loadFromString, "text:STRING", "", 2, 0, X)                                                      \
  M(loadFromPipe, "command:STRING", "", 2, 0, X)                                                     \
  M(save, "url:STRING", "", 2, 0, X)                                                                 \
  M(saveToString, "", "STRING", 1, 1, X)                                                             \
  M(saveToPipe, "command:STRING", "", 2, 0, X)                                                       \
  M(getErrorDescription, "index:INTEGER", "STRING", 2, 1, X)                                         \
  M(getErrorsCount, "", "INTEGER", 1, 1, X)                                                          \
  M(getDocumentNodesCount, "", "INTEGER", 1, 1, X)                                                   \
  M(getDocumentNodeItem, "index:INTEGER", "xml.DomNode", 2, 1, X)                                    \
  M(getElementById, "id:STRING", "xml.DomNode", 2, 1, X)                                             \
  M(selectByXPath, "expression:STRING,...", "xml.DomNodeList", -1, 1, X)                             \
  M(getElementsByTagName, "name:STRING", "xml.DomNodeList", 2, 1, X)                                 \
  M(getElementsByTagNameNS, "name:STRING,namespaceURI:STRING", "xml.DomNodeList", 3, 1, X)

// Expands to prototypes such as int _DOMDocument_C_Create(int argc), which have to precede the
// table because its rows take the functions' addresses. The later lists are expanded in the same
// way right after their definition. Inside extern "C" a function is known by its bare name,
// without parameter types, so the class prefix and kind letter keep equal method names apart:
// clone exists as _DOMDocument_X_clone and as _DOMNode_X_clone. The definitions need C linkage and
// the same spelling, otherwise the table refers to symbols that nobody provides.
DOMDOCUMENT_METHODS(XML_METHOD)

// ---- xml.DomNode and xml.DomNodeList: instance methods, sorted by name.
#define NODE_METHOD(name, params, result, npar, nret) QBX_API int _DOMNode_X_##name(int argc);
#define NODE_ROW(name, params, result, npar, nret) \
  {"xml.DomNode." #name "(" params ")" result, _DOMNode_X_##name, npar, nret, X_ACCESS},
#define LIST_METHOD(name, params, result, npar, nret) QBX_API int _DOMNodeList_X_##name(int argc);
#define LIST_ROW(name, params, result, npar, nret) \
  {"xml.DomNodeList." #name "(" params ")" result, _DOMNodeList_X_##name, npar, nret, X_ACCESS},

#define DOMNODE_METHODS(M)                                                                       \
  M(addNextSibling, "node:xml.DomNode", "", 2, 0)                                                \
  M(addPreviousSibling, "node:xml.DomNode", "", 2, 0)                                            \
  M(appendChild, "node:xml.DomNode", "", 2, 0)                                                   \
  M(appendChildElement, "name:STRING", "xml.DomNode", 2, 1)                                      \
  M(appendChildElementNS, "prefix:STRING,name:STRING,namespaceURI:STRING", "xml.DomNode", 4, 1)  \
  M(clone, "deep:INTEGER", "xml.DomNode", 2, 1)                                                  \
  M(getAttribute, "name:STRING", "STRING", 2, 1)                                                 \
  M(getAttributeNS, "name:STRING,namespaceURI:STRING", "STRING", 3, 1)                           \
  M(getAttributeNode, "name:STRING", "xml.DomNode", 2, 1)                                        \
  M(getAttributeNodeItem, "index:INTEGER", "xml.DomNode", 2, 1)                                  \
  M(getAttributeNodeNS, "name:STRING,namespaceURI:STRING", "xml.DomNode", 3, 1)                  \
  M(getAttributesCount, "", "INTEGER", 1, 1)                                                     \
  M(getChildNodeItem, "index:INTEGER", "xml.DomNode", 2, 1)                                      \
  M(getChildrenCount, "", "INTEGER", 1, 1)                                                       \
  M(getElementsByTagName, "name:STRING", "xml.DomNodeList", 2, 1)                                \
  M(getElementsByTagNameNS, "name:STRING,namespaceURI:STRING", "xml.DomNodeList", 3, 1)          \
  M(getFirstChild, "", "xml.DomNode", 1, 1)                                                      \
  M(getFirstChildElement, "", "xml.DomNode", 1, 1)                                               \
  M(getLastChild, "", "xml.DomNode", 1, 1)                                                       \
  M(getLastChildElement, "", "xml.DomNode", 1, 1)                                                \
  M(getLocalName, "", "STRING", 1, 1)                                                            \
  M(getNamespaceURI, "", "STRING", 1, 1)                                                         \
  M(getNextSibling, "", "xml.DomNode", 1, 1)                                                     \
  M(getNextSiblingElement, "", "xml.DomNode", 1, 1)                                              \
  M(getNodeName, "", "STRING", 1, 1)                                                             \
  M(getNodeType, "", "STRING", 1, 1)                                                             \
  M(getNodeValue, "", "STRING", 1, 1)                                                            \
  M(getOwnerDocument, "", "xml.DomDocument", 1, 1)                                               \
  M(getParentNode, "", "xml.DomNode", 1, 1)                                                      \
  M(getPrefix, "", "STRING", 1, 1)                                                               \
  M(getPreviousSibling, "", "xml.DomNode", 1, 1)                                                 \
  M(getPreviousSiblingElement, "", "xml.DomNode", 1, 1)                                          \
  M(hasAttribute, "name:STRING", "INTEGER", 2, 1)                                                \
  M(hasAttributeNS, "name:STRING,namespaceURI:STRING", "INTEGER", 3, 1)                          \
  M(hasAttributes, "", "INTEGER", 1, 1)                                                          \
  M(hasChildNodes, "", "INTEGER", 1, 1)                                                          \
  M(insertAfterChild, "node:xml.DomNode,refNode:xml.DomNode", "", 3, 0)                          \
  M(insertBeforeChild, "node:xml.DomNode,refNode:xml.DomNode", "", 3, 0)                         \
  M(isAttached, "", "INTEGER", 1, 1)                                                             \
  M(isDefaultNamespace, "namespaceURI:STRING", "INTEGER", 2, 1)                                  \
  M(lookupNamespaceURI, "prefix:STRING", "STRING", 2, 1)                                         \
  M(lookupPrefix, "namespaceURI:STRING", "STRING", 2, 1)                                         \
  M(prependChild, "node:xml.DomNode", "", 2, 0)                                                  \
  M(prependChildElement, "name:STRING", "xml.DomNode", 2, 1)                                     \
  M(prependChildElementNS, "prefix:STRING,name:STRING,namespaceURI:STRING", "xml.DomNode", 4, 1) \
  M(removeAllChildren, "", "", 1, 0)                                                             \
  M(removeAttribute, "name:STRING", "", 2, 0)                                                    \
  M(removeAttributeNS, "name:STRING,namespaceURI:STRING", "", 3, 0)                              \
  M(removeChild, "node:xml.DomNode", "", 2, 0)                                                   \
  M(replaceChild, "node:xml.DomNode,oldNode:xml.DomNode", "", 3, 0)                              \
  M(selectByXPath, "expression:STRING,...", "xml.DomNodeList", -1, 1)                            \
  M(setAttribute, "name:STRING,value:STRING", "", 3, 0)                                          \
  M(setAttributeNS, "prefix:STRING,name:STRING,namespaceURI:STRING,value:STRING", "", 5, 0)      \
  M(setAttributeNode, "attribute:xml.DomNode", "", 2, 0)                                         \
  M(setAttributeNodeNS, "attribute:xml.DomNode", "", 2, 0)                                       \
  M(setIdAttribute, "name:STRING,isId:INTEGER", "", 3, 0)                                        \
  M(setIdAttributeNS, "name:STRING,namespaceURI:STRING,isId:INTEGER", "", 4, 0)                  \
  M(setNodeValue, "value:STRING", "", 2, 0)                                                      \
  M(setPrefix, "prefix:STRING", "", 2, 0)                                                        \
  M(toString, "", "STRING", 1, 1)

#define DOMNODELIST_METHODS(M)                                                                   \
  M(getCount, "", "INTEGER", 1, 1)                                                               \
  M(getItem, "index:INTEGER", "xml.DomNode", 2, 1)

DOMNODE_METHODS(NODE_METHOD)
DOMNODELIST_METHODS(LIST_METHOD)
// xml.StaxReader, sorted by name: the same columns, functions StaxReader_<kind>_<name>.
#define STAXREADER_METHOD(name, params, result, npar, nret, kind) QBX_API int StaxReader_##kind##_##name(int argc);
#define STAXREADER_ROW(name, params, result, npar, nret, kind) \
  {"xml.StaxReader." #name "(" params ")" result, StaxReader_##kind##_##name, npar, nret, kind##_ACCESS},
#define STAXREADER_METHODS(M)                                                                     \
  M(Create, "", "xml.StaxReader", 0, 1, C)                                                        \
  M(close, "", "", 1, 0, X)                                                                       \
  M(findAttributeValue, "name:STRING,namespaceURI:STRING", "STRING", 3, 1, X)                     \
  M(getAttributeCount, "", "INTEGER", 1, 1, X)                                                    \
  M(getAttributeLocalName, "index:INTEGER", "STRING", 2, 1, X)                                    \
  M(getAttributeNamespace, "index:INTEGER", "STRING", 2, 1, X)                                    \
  M(getAttributePrefix, "index:INTEGER", "STRING", 2, 1, X)                                       \
  M(getAttributeValue, "index:INTEGER", "STRING", 2, 1, X)                                        \
  M(getBytesRead, "", "INTEGER", 1, 1, X)                                                         \
  M(getEncoding, "", "STRING", 1, 1, X)                                                           \
  M(getEventType, "", "STRING", 1, 1, X)                                                          \
  M(getFeature, "name:STRING", "STRING", 2, 1, X)                                                 \
  M(getLocalName, "", "STRING", 1, 1, X)                                                          \
  M(getName, "", "STRING", 1, 1, X)                                                               \
  M(getNamespace, "", "STRING", 1, 1, X)                                                          \
  M(getNamespaceCount, "", "INTEGER", 1, 1, X)                                                    \
  M(getNamespacePrefix, "index:INTEGER", "STRING", 2, 1, X)                                       \
  M(getNamespaceURI, "index:INTEGER", "STRING", 2, 1, X)                                          \
  M(getPIData, "", "STRING", 1, 1, X)                                                             \
  M(getPITarget, "", "STRING", 1, 1, X)                                                           \
  M(getPrefix, "", "STRING", 1, 1, X)                                                             \
  M(getText, "", "STRING", 1, 1, X)                                                               \
  M(getVersion, "", "STRING", 1, 1, X)                                                            \
  M(hasName, "", "INTEGER", 1, 1, X)                                                              \
  M(hasNext, "", "INTEGER", 1, 1, X)                                                              \
  M(hasText, "", "INTEGER", 1, 1, X)                                                              \
  M(isCharacters, "", "INTEGER", 1, 1, X)                                                         \
  M(isEmptyElement, "", "INTEGER", 1, 1, X)                                                       \
  M(isEndElement, "", "INTEGER", 1, 1, X)                                                         \
  M(isIgnorableWhitespace, "", "INTEGER", 1, 1, X)                                                \
  M(isStandalone, "", "INTEGER", 1, 1, X)                                                         \
  M(isStartElement, "", "INTEGER", 1, 1, X)                                                       \
  M(lookupNamespace, "prefix:STRING", "STRING", 2, 1, X)                                          \
  M(lookupPrefix, "namespaceURI:STRING", "STRING", 2, 1, X)                                       \
  M(next, "", "", 1, 0, X)                                                                        \
  M(nextSibling, "", "", 1, 0, X)                                                                 \
  M(nextTag, "", "", 1, 0, X)                                                                     \
  M(readFrom, "location:STRING", "", 2, 0, X)                                                     \
  M(readFromDocument, "document:xml.DomDocument", "", 2, 0, X)                                    \
  M(readFromPipe, "command:STRING", "", 2, 0, X)                                                  \
  M(readFromText, "text:TEXT", "", 2, 0, X)                                                       \
  M(setFeature, "name:STRING,value:STRING", "", 3, 0, X)                                          \
  M(standaloneSet, "", "INTEGER", 1, 1, X)

STAXREADER_METHODS(STAXREADER_METHOD)

// xml.CryptoX509, xml.CryptoKey and xml.keystore: the same columns with the
// class in front, functions <Class>_<kind>_<name>.
#define CRYPTO_METHOD(cls, name, params, result, npar, nret, kind) QBX_API int cls##_##kind##_##name(int argc);
#define CRYPTO_ROW(cls, name, params, result, npar, nret, kind) \
  {"xml." CRYPTO_CLASS_##cls "." #name "(" params ")" result, cls##_##kind##_##name, npar, nret, kind##_ACCESS},
#define CRYPTO_CLASS_CryptoX509 "CryptoX509"
#define CRYPTO_CLASS_CryptoKey "CryptoKey"
#define CRYPTO_CLASS_KeyStore "keystore"
#define CRYPTO_METHODS(M)                                                                              \
  M(CryptoX509, Create, "", "xml.CryptoX509", 0, 1, C)                                                 \
  M(CryptoX509, CreateFromNode, "node:xml.DomNode", "xml.CryptoX509", 1, 1, C)                         \
  M(CryptoX509, createPublicKey, "algorithm:STRING", "xml.CryptoKey", 2, 1, X)                         \
  M(CryptoX509, getCount, "", "INTEGER", 1, 1, X)                                                      \
  M(CryptoX509, getFeature, "name:STRING", "STRING", 2, 1, X)                                          \
  M(CryptoX509, getIdentifier, "", "STRING", 1, 1, X)                                                  \
  M(CryptoX509, getThumbprintSHA1, "", "STRING", 1, 1, X)                                              \
  M(CryptoX509, load, "document:xml.DomDocument", "", 2, 0, X)                                         \
  M(CryptoX509, loadDER, "file:STRING", "", 2, 0, X)                                                   \
  M(CryptoX509, loadFromString, "text:STRING", "", 2, 0, X)                                            \
  M(CryptoX509, loadPEM, "file:STRING", "", 2, 0, X)                                                   \
  M(CryptoX509, save, "", "xml.DomDocument", 1, 1, X)                                                  \
  M(CryptoX509, saveToString, "", "STRING", 1, 1, X)                                                   \
  M(CryptoX509, setFeature, "name:STRING,value:STRING", "", 3, 0, X)                                   \
  M(CryptoKey, Create, "algorithm:STRING", "xml.CryptoKey", 1, 1, C)                                   \
  M(CryptoKey, CreateDerivedKey, "algorithm:STRING", "xml.CryptoKey", 1, 1, C)                         \
  M(CryptoKey, CreateFromNode, "algorithm:STRING,node:xml.DomNode", "xml.CryptoKey", 2, 1, C)          \
  M(CryptoKey, compareTo, "key:xml.CryptoKey", "INTEGER", 2, 1, X)                                     \
  M(CryptoKey, computeKey, "key:xml.CryptoKey,algorithm:STRING", "xml.CryptoKey", 3, 1, X)             \
  M(CryptoKey, deriveKey, "method:STRING,label:STRING,nonce:STRING,label2:STRING,offset:INTEGER,length:INTEGER", "", 7, 0, X) \
  M(CryptoKey, generateKey, "size:INTEGER", "", 2, 0, X)                                               \
  M(CryptoKey, getFeature, "name:STRING", "STRING", 2, 1, X)                                           \
  M(CryptoKey, getSHA1, "", "STRING", 1, 1, X)                                                         \
  M(CryptoKey, getSize, "", "INTEGER", 1, 1, X)                                                        \
  M(CryptoKey, getType, "", "STRING", 1, 1, X)                                                         \
  M(CryptoKey, getURL, "", "STRING", 1, 1, X)                                                          \
  M(CryptoKey, getUsage, "", "STRING", 1, 1, X)                                                        \
  M(CryptoKey, loadBin, "file:STRING", "", 2, 0, X)                                                    \
  M(CryptoKey, loadDER, "file:STRING", "", 2, 0, X)                                                    \
  M(CryptoKey, loadFromString, "text:STRING", "", 2, 0, X)                                             \
  M(CryptoKey, loadPEM, "file:STRING", "", 2, 0, X)                                                    \
  M(CryptoKey, loadPrivate, "document:xml.DomDocument", "", 2, 0, X)                                   \
  M(CryptoKey, loadPublic, "document:xml.DomDocument", "", 2, 0, X)                                    \
  M(CryptoKey, loadPublicFromString, "text:STRING", "", 2, 0, X)                                       \
  M(CryptoKey, savePrivate, "", "xml.DomDocument", 1, 1, X)                                            \
  M(CryptoKey, savePublic, "", "xml.DomDocument", 1, 1, X)                                             \
  M(CryptoKey, savePublicToString, "", "STRING", 1, 1, X)                                              \
  M(CryptoKey, saveToString, "", "STRING", 1, 1, X)                                                    \
  M(CryptoKey, setFeature, "name:STRING,value:STRING", "", 3, 0, X)                                    \
  M(CryptoKey, setKey, "key:STRING", "", 2, 0, X)                                                      \
  M(KeyStore, AddCertificate, "certificate:xml.CryptoX509", "", 1, 0, C)                               \
  M(KeyStore, AddKey, "key:xml.CryptoKey", "", 1, 0, C)                                                \
  M(KeyStore, AddTrustedCertificate, "certificate:xml.CryptoX509", "", 1, 0, C)

CRYPTO_METHODS(CRYPTO_METHOD)

// xml.Signature, sorted by name: functions Signature_<kind>_<name>. verify and
// VerifyString answer 1 valid, 0 not valid, -1 error (INTEGER).
#define SIGNATURE_METHOD(name, params, result, npar, nret, kind) QBX_API int Signature_##kind##_##name(int argc);
#define SIGNATURE_ROW(name, params, result, npar, nret, kind) \
  {"xml.Signature." #name "(" params ")" result, Signature_##kind##_##name, npar, nret, kind##_ACCESS},
#define SIGNATURE_METHODS(M)                                                                              \
  M(Create, "", "xml.Signature", 0, 1, C)                                                                 \
  M(CreateFromNode, "node:xml.DomNode", "xml.Signature", 1, 1, C)                                         \
  M(RetrieveObjectDataListFromSignatureNode, "node:xml.DomNode,index:INTEGER", "xml.DomNodeList", 2, 1, C) \
  M(SignString, "key:xml.CryptoKey,text:STRING", "STRING", 2, 1, C)                                       \
  M(VerifyString, "key:xml.CryptoKey,text:STRING,signature:STRING", "INTEGER", 3, 1, C)                   \
  M(appendObjectData, "index:INTEGER,node:xml.DomNode", "", 3, 0, X)                                      \
  M(appendReferenceTransformation, "index:INTEGER,transformation:STRING,...", "", -1, 0, X)               \
  M(compute, "document:xml.DomDocument", "", 2, 0, X)                                                     \
  M(createObject, "", "INTEGER", 1, 1, X)                                                                 \
  M(createReference, "uri:STRING,digest:STRING", "INTEGER", 3, 1, X)                                     \
  M(getCanonicalization, "", "STRING", 1, 1, X)                                                           \
  M(getDocument, "", "xml.DomDocument", 1, 1, X)                                                          \
  M(getID, "", "STRING", 1, 1, X)                                                                         \
  M(getObjectCount, "", "INTEGER", 1, 1, X)                                                               \
  M(getObjectId, "index:INTEGER", "STRING", 2, 1, X)                                                      \
  M(getReferenceCount, "", "INTEGER", 1, 1, X)                                                            \
  M(getReferenceDigest, "index:INTEGER", "STRING", 2, 1, X)                                               \
  M(getReferenceID, "index:INTEGER", "STRING", 2, 1, X)                                                   \
  M(getReferenceTransformation, "index:INTEGER,position:INTEGER", "STRING", 3, 1, X)                      \
  M(getReferenceTransformationCount, "index:INTEGER", "INTEGER", 2, 1, X)                                 \
  M(getReferenceURI, "index:INTEGER", "STRING", 2, 1, X)                                                  \
  M(getSignatureMethod, "", "STRING", 1, 1, X)                                                            \
  M(getType, "", "STRING", 1, 1, X)                                                                       \
  M(setCanonicalization, "identifier:STRING", "", 2, 0, X)                                                \
  M(setCertificate, "certificate:xml.CryptoX509", "", 2, 0, X)                                            \
  M(setID, "id:STRING", "", 2, 0, X)                                                                      \
  M(setKey, "key:xml.CryptoKey", "", 2, 0, X)                                                             \
  M(setObjectId, "index:INTEGER,id:STRING", "", 3, 0, X)                                                  \
  M(setReferenceID, "index:INTEGER,id:STRING", "", 3, 0, X)                                               \
  M(verify, "document:xml.DomDocument", "INTEGER", 2, 1, X)

SIGNATURE_METHODS(SIGNATURE_METHOD)

// xml.Encryption, sorted by name: functions Encryption_<kind>_<name>.
#define ENCRYPTION_METHOD(name, params, result, npar, nret, kind) QBX_API int Encryption_##kind##_##name(int argc);
#define ENCRYPTION_ROW(name, params, result, npar, nret, kind) \
  {"xml.Encryption." #name "(" params ")" result, Encryption_##kind##_##name, npar, nret, kind##_ACCESS},
#define ENCRYPTION_METHODS(M)                                                                   \
  M(Create, "", "xml.Encryption", 0, 1, C)                                                      \
  M(DecryptString, "key:xml.CryptoKey,text:STRING", "STRING", 2, 1, C)                          \
  M(EncryptString, "key:xml.CryptoKey,text:STRING", "STRING", 2, 1, C)                          \
  M(RSADecrypt, "keyFile:STRING,text:STRING", "STRING", 2, 1, C)                                \
  M(RSAEncrypt, "keyFile:STRING,text:STRING", "STRING", 2, 1, C)                                \
  M(decryptElement, "node:xml.DomNode", "", 2, 0, X)                                            \
  M(decryptElementContent, "node:xml.DomNode", "", 2, 0, X)                                     \
  M(decryptElementContentDetached, "node:xml.DomNode", "xml.DomNode", 2, 1, X)                  \
  M(decryptElementDetached, "node:xml.DomNode", "xml.DomNode", 2, 1, X)                         \
  M(decryptKey, "document:xml.DomDocument,algorithm:STRING", "xml.CryptoKey", 3, 1, X)          \
  M(encryptElement, "node:xml.DomNode", "", 2, 0, X)                                            \
  M(encryptElementContent, "node:xml.DomNode", "", 2, 0, X)                                     \
  M(encryptElementContentDetached, "node:xml.DomNode", "xml.DomNode", 2, 1, X)                  \
  M(encryptElementDetached, "node:xml.DomNode", "xml.DomNode", 2, 1, X)                         \
  M(encryptKey, "key:xml.CryptoKey", "xml.DomDocument", 2, 1, X)                                \
  M(getEmbeddedKey, "", "xml.CryptoKey", 1, 1, X)                                               \
  M(setCertificate, "certificate:xml.CryptoX509", "", 2, 0, X)                                  \
  M(setKey, "key:xml.CryptoKey", "", 2, 0, X)                                                   \
  M(setKeyEncryptionKey, "key:xml.CryptoKey", "", 2, 0, X)

ENCRYPTION_METHODS(ENCRYPTION_METHOD)
// xml.StaxWriter, sorted by name: the same columns, functions StaxWriter_<kind>_<name>.
#define STAXWRITER_METHOD(name, params, result, npar, nret, kind) QBX_API int StaxWriter_##kind##_##name(int argc);
#define STAXWRITER_ROW(name, params, result, npar, nret, kind) \
  {"xml.StaxWriter." #name "(" params ")" result, StaxWriter_##kind##_##name, npar, nret, kind##_ACCESS},
#define STAXWRITER_METHODS(M)                                                                     \
  M(Create, "", "xml.StaxWriter", 0, 1, C)                                                        \
  M(attribute, "name:STRING,value:STRING", "", 3, 0, X)                                           \
  M(attributeNS, "name:STRING,namespaceURI:STRING,value:STRING", "", 4, 0, X)                     \
  M(cdata, "text:STRING", "", 2, 0, X)                                                            \
  M(characters, "text:STRING", "", 2, 0, X)                                                       \
  M(close, "", "", 1, 0, X)                                                                       \
  M(comment, "text:STRING", "", 2, 0, X)                                                          \
  M(declareDefaultNamespace, "namespaceURI:STRING", "", 2, 0, X)                                  \
  M(declareNamespace, "prefix:STRING,namespaceURI:STRING", "", 3, 0, X)                           \
  M(dtd, "text:STRING", "", 2, 0, X)                                                              \
  M(emptyElement, "name:STRING", "", 2, 0, X)                                                     \
  M(emptyElementNS, "name:STRING,namespaceURI:STRING", "", 3, 0, X)                               \
  M(endDocument, "", "", 1, 0, X)                                                                 \
  M(endElement, "", "", 1, 0, X)                                                                  \
  M(entityRef, "name:STRING", "", 2, 0, X)                                                        \
  M(getFeature, "name:STRING", "STRING", 2, 1, X)                                                 \
  M(processingInstruction, "target:STRING,data:STRING", "", 3, 0, X)                              \
  M(setDefaultNamespace, "namespaceURI:STRING", "", 2, 0, X)                                      \
  M(setFeature, "name:STRING,value:STRING", "", 3, 0, X)                                          \
  M(setPrefix, "prefix:STRING,namespaceURI:STRING", "", 3, 0, X)                                  \
  M(startDocument, "encoding:STRING,version:STRING,standalone:INTEGER", "", 4, 0, X)              \
  M(startElement, "name:STRING", "", 2, 0, X)                                                     \
  M(startElementNS, "name:STRING,namespaceURI:STRING", "", 3, 0, X)                               \
  M(writeTo, "url:STRING", "", 2, 0, X)                                                           \
  M(writeToDocument, "document:xml.DomDocument", "", 2, 0, X)                                     \
  M(writeToPipe, "command:STRING", "", 2, 0, X)                                                   \
  M(writeToText, "text:TEXT", "", 2, 0, X)

STAXWRITER_METHODS(STAXWRITER_METHOD)

// xml.XsltTransformer, sorted by name: the same columns, functions XsltTransformer_<kind>_<name>.
#define XSLT_METHOD(name, params, result, npar, nret, kind) QBX_API int XsltTransformer_##kind##_##name(int argc);
#define XSLT_ROW(name, params, result, npar, nret, kind) \
  {"xml.XsltTransformer." #name "(" params ")" result, XsltTransformer_##kind##_##name, npar, nret, kind##_ACCESS},
#define XSLTTRANSFORMER_METHODS(M)                                                       \
  M(CreateFromDocument, "stylesheet:xml.DomDocument", "xml.XsltTransformer", 1, 1, C)    \
  M(clearParameters, "", "", 1, 0, X)                                                    \
  M(doTransform, "source:xml.DomDocument", "xml.DomDocument", 2, 1, X)                   \
  M(getErrorDescription, "index:INTEGER", "STRING", 2, 1, X)                             \
  M(getErrorsCount, "", "INTEGER", 1, 1, X)                                              \
  M(getParameter, "name:STRING", "STRING", 2, 1, X)                                      \
  M(setParameter, "name:STRING,value:STRING", "", 3, 0, X)

XSLTTRANSFORMER_METHODS(XSLT_METHOD)

// xml.Serializer (class methods only), sorted by name: the same columns, functions Serializer_C_<Method>.
// A variable of any type, and the XOP table, are passed by reference (`*AnyType`).
#define SERIALIZER_METHOD(name, params, result, npar, nret, kind) QBX_API int Serializer_##kind##_##name(int argc);
#define SERIALIZER_ROW(name, params, result, npar, nret, kind) \
  {"xml.Serializer." #name "(" params ")" result, Serializer_##kind##_##name, npar, nret, kind##_ACCESS},
#define SERIALIZER_METHODS(M)                                                                                   \
  M(CreateXMLSchemas, "variable:*AnyType,schemas:DYNAMIC ARRAY OF xml.DomDocument", "", 2, 0, C)                \
  M(DomToStax, "node:xml.DomNode,writer:xml.StaxWriter", "", 2, 0, C)                                           \
  M(DomToVariable, "node:xml.DomNode,variable:*AnyType", "", 2, 0, C)                                           \
  M(GetOption, "name:STRING", "INTEGER", 1, 1, C)                                                               \
  M(OptimizedDomToVariable, "node:xml.DomNode,variable:*AnyType,xopTable:*AnyType", "", 3, 0, C)                \
  M(OptimizedSoapSection5ToVariable, "node:xml.DomNode,variable:*AnyType,xopTable:*AnyType", "", 3, 0, C)       \
  M(OptimizedStaxToVariable, "reader:xml.StaxReader,variable:*AnyType,xopTable:*AnyType", "", 3, 0, C)          \
  M(OptimizedVariableToDom, "variable:*AnyType,node:xml.DomNode,xopTable:*AnyType", "", 3, 0, C)                \
  M(OptimizedVariableToSoapSection5, "variable:*AnyType,node:xml.DomNode,xopTable:*AnyType", "", 3, 0, C)       \
  M(OptimizedVariableToStax, "variable:*AnyType,writer:xml.StaxWriter,xopTable:*AnyType", "", 3, 0, C)          \
  M(SetOption, "name:STRING,value:INTEGER", "", 2, 0, C)                                                        \
  M(SoapSection5ToVariable, "node:xml.DomNode,variable:*AnyType", "", 2, 0, C)                                  \
  M(StaxToDom, "reader:xml.StaxReader,node:xml.DomNode", "", 2, 0, C)                                           \
  M(StaxToVariable, "reader:xml.StaxReader,variable:*AnyType", "", 2, 0, C)                                     \
  M(VariableToDom, "variable:*AnyType,node:xml.DomNode", "", 2, 0, C)                                           \
  M(VariableToSoapSection5, "variable:*AnyType,node:xml.DomNode", "", 2, 0, C)                                  \
  M(VariableToStax, "variable:*AnyType,writer:xml.StaxWriter", "", 2, 0, C)

SERIALIZER_METHODS(SERIALIZER_METHOD)

QBX_API extern const UsrFunction usrFunctions[];
// Needed together with the line above for linkage: const objects at namespace scope are internal
// by default, and the braces of extern "C" do not change that. The earlier extern declaration
// makes the definitions below external under their plain names. The security module defines the
// same four names, usrFunctions, usrClasses, qbxextinit and qbxextfini, so the two modules have to
// stay separate libraries; linked into one they would collide.
QBX_API extern const MyClass* const usrClasses[];

// A list that is declared above but not named here would compile and yet add no rows, so a new
// class needs both expansions. Each row macro ends in a comma, which is why the lists stand side
// by side without separators. CRYPTO_ROW takes the public class name from a CRYPTO_CLASS_ macro:
// the KeyStore AddKey row becomes "xml.keystore.AddKey(key:xml.CryptoKey)", KeyStore_C_AddKey, 1,
// 0, 2. The count -1 appears for both selectByXPath rows and for appendReferenceTransformation,
// whose texts end in "...". The null row marks the end, since the extern declaration gives no
// size.
const UsrFunction usrFunctions[] = {
    DOMDOCUMENT_METHODS(XML_ROW)
    DOMNODE_METHODS(NODE_ROW)
    DOMNODELIST_METHODS(LIST_ROW)
    STAXREADER_METHODS(STAXREADER_ROW)
    CRYPTO_METHODS(CRYPTO_ROW)
    SIGNATURE_METHODS(SIGNATURE_ROW)
    ENCRYPTION_METHODS(ENCRYPTION_ROW)
    STAXWRITER_METHODS(STAXWRITER_ROW)
    XSLTTRANSFORMER_METHODS(XSLT_ROW)
    SERIALIZER_METHODS(SERIALIZER_ROW)
    {nullptr, nullptr, 0, 0, 0}};

// The parameter C is only a placeholder for a class name and has nothing to do with the kind
// letter C of the method lists. The name passed in must be the exact prefix of a descriptor, as it
// is pasted directly onto __myClass. The comma belongs to the entry, so the expanded list can be
// followed by another element.
#define XML_CLASS_ENTRY(C) &C##__myClass,
// Filled from QBX_XML_CLASSES and not from the method lists above, so a new class has to be
// entered in that macro as well as given its rows. No comma is written before nullptr because the
// last entry brings its own; adding one would leave two in a row and break the initializer. The
// null pointer is the end mark for readers that see only the unsized extern declaration. The array
// stores addresses, so the descriptors themselves stay single objects shared with whoever else
// refers to them.
const MyClass* const usrClasses[] = {QBX_XML_CLASSES(XML_CLASS_ENTRY) nullptr};

// Ignores its unnamed argument and returns the result of binding::start as it is, so the caller
// gets that status without translation. The call, including the argument true, is the same as in
// the security module; startup behaviour common to both therefore belongs in binding::start and
// not here. The two tables are no part of this call: they are constant data that is reached by
// symbol name.
QBX_API int qbxextinit(int) { return binding::start(true); }

// Counterpart of qbxextinit, again with the argument ignored. Being void, it gives the caller no
// status. Cleanup goes through binding::finish alone, so anything this module might set up beyond
// binding::start would need its own release here.
QBX_API void qbxextfini(int) { binding::finish(); }

}  // extern "C"
