// Built-in handlers of the window and display statements and of ui.Window.
#pragma once

#include "qbx_export.h"

// Declares handlers that share one signature, an int argc in and an int out, so a prototype shows
// neither which arguments a handler expects nor in which order they come.
QBX_EXTERN_C_BEGIN

QBX_API int rts_window_open(int argc);
QBX_API int rts_window_openwithform(int argc);
QBX_API int rts_window_clear(int argc);
QBX_API int rts_wndClearWindowScreen(int argc);
QBX_API int rts_wndClearScreen(int argc);
QBX_API int rts_window_current(int argc);
QBX_API int rts_window_close(int argc);
QBX_API int rts_error(int argc);
QBX_API int rts_message(int argc);
QBX_API int rts_displayAt(int argc);
QBX_API int window_rts_displayTo(int argc);
QBX_API int window_rts_formClear(int argc);
QBX_API int qbx_simulate_media(int argc);
QBX_API int ui_Form_X_displayTo(int argc);
QBX_API int ui_Window_C_getCurrent(int argc);
QBX_API int ui_Window_C_forName(int argc);
QBX_API int ui_Window_X_setText(int argc);
QBX_API int ui_Window_X_getText(int argc);
QBX_API int ui_Window_X_setImage(int argc);
QBX_API int ui_Window_X_getImage(int argc);
QBX_API int ui_Window_X_findNode(int argc);
QBX_API int ui_Window_X_getForm(int argc);
QBX_API int ui_Window_X_createForm(int argc);
QBX_API int ui_Window_X_getNode(int argc);

// A handler added to this header belongs above this line, so that it gets the same linkage as the
// others.
QBX_EXTERN_C_END
