// The user-interface tree (gui_ family): the document every window, form,
// field and action lives in, its change tracking, resource files, action
// defaults, value lists, display attributes and tree queries.
#pragma once

#include <stdint.h>

#include "aui.h"
#include "myDom.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Change states of a node.
#define GUI_STATE_CLEAN 0    // the front end has the node as it is
#define GUI_STATE_NEW 1      // the front end does not know the node
#define GUI_STATE_CHANGED 2  // the node or something below it changed
// Node flags.
#define GUI_NODE_HIDDEN 0x01    // its hidden attribute was last set non-zero
#define GUI_NODE_EXCLUDED 0x02  // never sent to the front end
// Attribute mark and flag.
#define GUI_ATTR_CHANGED 2
#define GUI_ATTR_NOTSENT 0x01

// No display attribute given.
#define GUI_NOATTR (-32768)

QBX_API extern DomDocument* ui_document;
QBX_API extern const DomOperations gui_domVMT;

// The document; an internal error when there is none.
QBX_API DomDocument* gui_getDoc(void);
// Creates ui_document with gui_domVMT and its UserInterface root (id 0);
// an internal error when a document exists.
QBX_API DomDocument* gui_openDocument(void);
// Releases ui_document (its freeDocument empties the id table and the queue).
QBX_API void gui_closeDocument(void);

// The words this layer keeps on a node and an attribute.
QBX_API NodeDef* gui_nodeDef(const DomNode* node);
QBX_API int gui_nodeId(const DomNode* node);
QBX_API int gui_nodeState(const DomNode* node);
QBX_API void gui_setNodeState(DomNode* node, int state);
QBX_API int gui_nodeFlags(const DomNode* node);
QBX_API void gui_setNodeFlags(DomNode* node, int flags);
QBX_API AttrDef* gui_attrDef(const DomAttribute* attr);
QBX_API int gui_attrMark(const DomAttribute* attr);
QBX_API void gui_setAttrMark(DomAttribute* attr, int mark);
QBX_API int gui_attrFlags(const DomAttribute* attr);
// Sets the state of the node and of everything below it.
QBX_API void gui_setSubtreeState(DomNode* node, int state);
// Marks the node and its ancestors changed, up to the first one not clean.
QBX_API void gui_markUpward(DomNode* node);

// Removals of sent nodes waiting for the next refresh, in queue order; each
// holds one reference on its node, dropped by gui_clearRemovals.
QBX_API int gui_removalCount(void);
QBX_API DomNode* gui_removalAt(int index);
QBX_API void gui_clearRemovals(void);

// Resource files and action defaults.
QBX_API int gui_loadResource(DomNode* parent, MyString* name, const char* extension, MyString* rootType);
QBX_API void gui_fixActionDefaults(DomNode* parent);
QBX_API void gui_applyActionDefaults(DomNode* action, DomNode* form);
// Fills the decorations of a new subtree from the action defaults before it is sent.
QBX_API void gui_decorateNewNodes(DomNode* node);

// Value lists, display attributes and tree queries.
QBX_API int gui_nodeIsArray(DomNode* node);
QBX_API int gui_nodeIsHidden(DomNode* node);
QBX_API DomNode* findNodeByType(DomNode* node, MyString* type);
QBX_API DomNode* findNodeByTypeAndName(DomNode* node, MyString* type, MyString* name);
QBX_API DomNode* findNodeByAttribute(DomNode* node, MyString* attribute, const char* text);
QBX_API const char* gui_colorNum2Name(int index);
QBX_API void gui_setCRUH(DomNode* node, int word);
QBX_API void gui_createValueNodes(DomNode* node, int bufferSize, int pageSize);
QBX_API DomNode* formField_getValueList(DomNode* node);
QBX_API void gui_extendRowInfoList(DomNode* rowInfoList, int count);

QBX_EXTERN_C_END
