// The console user-interface driver (consoleUi_ family): draws the
// user-interface tree on the text terminal and turns keys into events.
#pragma once

#include "GuiDriver.h"
#include "myConsole.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// The screen the driver draws on (none before connect); for dumps and tests.
QBX_API ConsoleScreen* consoleUi_getScreen(void);
// Writes the screen dumps named by DBSCREENOUT and DBSCREENDUMP.
QBX_API void consoleUi_dumpScreen(void);

QBX_EXTERN_C_END
