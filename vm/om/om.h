// The om package: documents and nodes, node lists, SAX attribute lists, document
// handlers (XML writers and handlers calling a module's functions) and the XML
// pull reader, as classes and built-in functions of the language.
#pragma once

#include "myDom.h"
#include "mySax.h"
#include "qbx_export.h"

// Connects the language's om classes to the virtual machine through C functions that exchange
// values on its value stack. om_vmInit must make the classes known before programs look up their
// types by name. The four transfer functions move typed object pointers between C++ code and the
// stack. The writer factories check argc, pop their arguments last one first, push a single result
// and return 1, also when the target could not be opened.
QBX_EXTERN_C_BEGIN

// Registers the six classes of the package with the virtual machine.
QBX_API void om_vmInit(void);

// Value-stack transfer of node lists and attribute lists (-1260 on another class).
QBX_API void qbx_popNodeListP(NodeList** out);
// A null pointer is pushed as a NULL object carrying the class's type when that type is known,
// otherwise as a plain NULL, so the stack gains a value either way.
QBX_API void qbx_pushNodeListP(NodeList* list);
// A NULL object on the stack passes the class check and arrives as a null pointer, so the caller
// has to test *out before using it.
QBX_API void qbx_popSaxAttributesP(SaxAttributes** out);
// Handles a null list the same way as qbx_pushNodeListP.
QBX_API void qbx_pushSaxAttributesP(SaxAttributes* list);

// om.DomDocument
QBX_API int om_DomDocument_C_create(int argc);
QBX_API int om_DomDocument_C_createFromXmlFile(int argc);
QBX_API int om_DomDocument_C_createFromString(int argc);
QBX_API int om_DomDocument_X_getDocumentElement(int argc);
QBX_API int om_DomDocument_X_getElementById(int argc);
QBX_API int om_DomDocument_X_createElement(int argc);
QBX_API int om_DomDocument_X_createChars(int argc);
QBX_API int om_DomDocument_X_createEntity(int argc);
QBX_API int om_DomDocument_X_removeElement(int argc);
QBX_API int om_DomDocument_X_copy(int argc);

// om.DomNode
QBX_API int om_DomNode_X_loadXml(int argc);
QBX_API int om_DomNode_X_parse(int argc);
QBX_API int om_DomNode_X_write(int argc);
QBX_API int om_DomNode_X_writeXml(int argc);
QBX_API int om_DomNode_X_toString(int argc);
QBX_API int om_DomNode_X_createChild(int argc);
QBX_API int om_DomNode_X_appendChild(int argc);
QBX_API int om_DomNode_X_insertBefore(int argc);
QBX_API int om_DomNode_X_replaceChild(int argc);
QBX_API int om_DomNode_X_removeChild(int argc);
QBX_API int om_DomNode_X_setAttribute(int argc);
QBX_API int om_DomNode_X_getAttribute(int argc);
QBX_API int om_DomNode_X_getAttributeString(int argc);
QBX_API int om_DomNode_X_getAttributeInteger(int argc);
QBX_API int om_DomNode_X_removeAttribute(int argc);
QBX_API int om_DomNode_X_getTagName(int argc);
QBX_API int om_DomNode_X_getParent(int argc);
QBX_API int om_DomNode_X_getId(int argc);
QBX_API int om_DomNode_X_getChildByIndex(int argc);
QBX_API int om_DomNode_X_getChildCount(int argc);
QBX_API int om_DomNode_X_getFirstChild(int argc);
QBX_API int om_DomNode_X_getLastChild(int argc);
QBX_API int om_DomNode_X_getNext(int argc);
QBX_API int om_DomNode_X_getPrevious(int argc);
QBX_API int om_DomNode_X_getAttributesCount(int argc);
QBX_API int om_DomNode_X_getAttributeName(int argc);
QBX_API int om_DomNode_X_getAttributeValue(int argc);
QBX_API int om_DomNode_X_selectByTagName(int argc);
QBX_API int om_DomNode_X_selectByPath(int argc);

// om.NodeList
QBX_API int om_NodeList_X_getLength(int argc);
QBX_API int om_NodeList_X_item(int argc);

// om.SaxAttributes
QBX_API int om_SaxAttributes_C_create(int argc);
QBX_API int om_SaxAttributes_C_copy(int argc);
QBX_API int om_SaxAttributes_X_addAttribute(int argc);
QBX_API int om_SaxAttributes_X_clear(int argc);
QBX_API int om_SaxAttributes_X_getLength(int argc);
QBX_API int om_SaxAttributes_X_getName(int argc);
QBX_API int om_SaxAttributes_X_getValueByIndex(int argc);
QBX_API int om_SaxAttributes_X_getValue(int argc);
QBX_API int om_SaxAttributes_X_removeAttribute(int argc);
QBX_API int om_SaxAttributes_X_setAttributes(int argc);

// om.SaxDocumentHandler
QBX_API int om_SaxDocumentHandler_X_startDocument(int argc);
QBX_API int om_SaxDocumentHandler_X_endDocument(int argc);
QBX_API int om_SaxDocumentHandler_X_startElement(int argc);
QBX_API int om_SaxDocumentHandler_X_endElement(int argc);
QBX_API int om_SaxDocumentHandler_X_characters(int argc);
QBX_API int om_SaxDocumentHandler_X_skippedEntity(int argc);
QBX_API int om_SaxDocumentHandler_X_processingInstruction(int argc);
QBX_API int om_SaxDocumentHandler_X_setIndent(int argc);
QBX_API int om_SaxDocumentHandler_C_createForName(int argc);
QBX_API int om_SaxDocumentHandler_X_readXmlFile(int argc);

// om.XmlReader
QBX_API int om_XmlReader_C_createFileReader(int argc);
QBX_API int om_XmlReader_X_read(int argc);
QBX_API int om_XmlReader_X_getTagName(int argc);
QBX_API int om_XmlReader_X_getAttributes(int argc);
QBX_API int om_XmlReader_X_getCharacters(int argc);
QBX_API int om_XmlReader_X_skippedEntity(int argc);

// om.XmlWriter (class methods only; the writers are document handlers)
QBX_API int om_XmlWriter_C_createFileWriter(int argc);
// The command loses its trailing blanks before the pipe is opened, and a NULL command becomes an
// empty one. The path of createFileWriter, in contrast, keeps its trailing blanks.
QBX_API int om_XmlWriter_C_createPipeWriter(int argc);
// Expects the host pushed first and the port last, since the port is popped first. With "web  "
// and 80 on the stack it connects to "web" on port 80.
QBX_API int om_XmlWriter_C_createSocketWriter(int argc);
// Writes on a channel the caller already has and leaves STATUS alone. A NULL channel raises error
// -8083 and still pushes a NULL handler, so the stack stays balanced for an error that is caught.
QBX_API int om_XmlWriter_C_createChannelWriter(int argc);

QBX_EXTERN_C_END
