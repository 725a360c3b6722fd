// The driver layer of the user-interface tree: start and clean-up, the
// refresh, the event wait, and what it needs of the dialog engine.
#pragma once

#include <stdint.h>

#include "GuiDriver.h"
#include "myDom.h"
#include "qbx_export.h"

// Largest bufferSize a front end may ask for in a ConfigureEvent.
#define GUI_MAX_BUFFERSIZE 10000

QBX_EXTERN_C_BEGIN

QBX_API extern int32_t ui_type;
QBX_API extern int32_t ui_status;
QBX_API extern int32_t ui_isWindowMode;
QBX_API extern int32_t ui_tradidional;
QBX_API extern int32_t ui_lastUpdateTime;
QBX_API extern int32_t ui_screenWidth;
QBX_API extern int32_t ui_screenHeight;
QBX_API extern int32_t lastEventIsMessage;
QBX_API extern int32_t qbxLogEvents;
QBX_API extern MyString* ui_media;

QBX_API void Gui_init(void);
QBX_API void Gui_cleanup(void);
QBX_API void Gui_reset(void);
QBX_API int ui_update(void);
QBX_API void ui_refresh(void);
QBX_API void ui_setRuntimeStatus(int status);
// Reloads "default.4ad" along the form path into an existing document's root.
QBX_API void ui_reloadActionDefaults(void);
// With a connected front end: the runtime status "childstart", then
// "processing", each sent in a refresh of its own (a child program starts).
QBX_API void ui_announceChildStart(void);
// Sends pending changes to the text console while it shows windows.
QBX_API void ui_refreshConsole(void);
QBX_API DomNode* gui_waitForEvent(void);
QBX_API DomNode* gui_havePendingEvent(void);
QBX_API int gui_connect(void);
QBX_API int gui_qbx_getkey(void);
// The front end's strings (the driver's own, not counted for the caller): 0, or the connection error.
QBX_API int gui_clientName(MyString** out);
QBX_API int gui_clientVersion(MyString** out);
QBX_API int gui_UCVersion(MyString** out);
QBX_API int gui_UCName(MyString** out);
QBX_API void stoppedNotification(const char* message);
QBX_API int qbx_bind(int argc);
QBX_API extern int32_t ui_isMobile;
QBX_API extern int32_t ui_v3;

// The drivers.
QBX_API GuiDriver* remoteUi_getDriver(DomDocument* document);
QBX_API GuiDriver* consoleUi_getDriver(DomDocument* document);

// Of the window layer.
QBX_API void gui_nodeSetHidden(DomNode* node, int how, int hidden);
QBX_API void gui_applyMediaAttributes(void);

// Of the dialog engine.
QBX_API extern int32_t dialog_cancelKey;
QBX_API extern int32_t dialog_insertKey;
QBX_API extern int32_t dialog_deleteKey;
QBX_API extern int32_t dialog_nextKey;
QBX_API extern int32_t dialog_previousKey;
QBX_API extern int32_t dialog_acceptKey;
QBX_API extern int32_t dialog_helpKey;
QBX_API extern int32_t dialog_appendKey;
QBX_API extern int32_t dialog_traceEnabled;
QBX_API extern const char* dialog_fieldOrder;
QBX_API extern const char* dialog_currentRowVisibleAfterSort;
QBX_API DomNode* getReferencedNode(DomNode* node, MyString* attribute);
QBX_API void mydialog_init(void);
QBX_API void mydialog_cleanup(void);
QBX_API const char* getMenuCommandPrefix(void);

QBX_EXTERN_C_END
