// The text terminal (console_ family): a character terminal described by a
// termcap entry, two screens of cells, difference refresh and key decoding.
#pragma once

#include <stdint.h>

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Attribute word of a cell.
#define CELL_COLOR_MASK 0x700
#define CELL_LINEDRAW 0x800
#define CELL_REVERSE 0x1000
#define CELL_UNDERLINE 0x2000
#define CELL_BOLD 0x4000
#define CELL_BLINK 0x8000
#define CELL_DIM 0x10000
#define CELL_FLAG_MASK 0x1F800
typedef uint32_t CellAttr;

typedef struct ConsoleCell {
  int32_t character;     // wide-character code, 0 in a continuation cell
  uint8_t continuation;  // 1 in the second column of a double-width character
  uint16_t width;        // columns the character occupies
  CellAttr attributes;
} ConsoleCell;

typedef struct ConsolePanel {
  int32_t dimX;
  int32_t dimY;
  ConsoleCell* cells;  // dimY rows of dimX cells
  int32_t cursorX;
  int32_t cursorY;
} ConsolePanel;

typedef struct ConsoleScreen {
  ConsolePanel* virt;  // what the driver draws
  ConsolePanel* phys;  // what the terminal shows
} ConsoleScreen;

typedef struct TerminalOps {
  int (*open)(void);
  void (*clear)(ConsoleScreen* screen);
  void (*refresh)(ConsoleScreen* screen);
  void (*setFormMode)(int mode);
  int (*ungetkeys)(char* buffer);
  void (*bell)(void);
  int (*reopen)(void);
  void (*cleanup)(void);
} TerminalOps;

QBX_API extern const TerminalOps termcapApi;
QBX_API extern const TerminalOps* myTerm;
QBX_API extern int32_t console_width;
QBX_API extern int32_t console_height;
QBX_API extern int32_t console_idleTimeout;
QBX_API extern int32_t console_idleAction;

QBX_API ConsoleScreen* console_open(void);
QBX_API void console_close(ConsoleScreen* screen);
QBX_API void console_clear(ConsoleScreen* screen);
QBX_API void console_refresh(ConsoleScreen* screen);
QBX_API void console_setCursor(ConsoleScreen* screen, int row, int column);
// A key code above 0 (buffer empty), 0 with one character in the buffer
// (NUL-terminated; the buffer holds at least 8 bytes), or -8104.
QBX_API int console_inkey(char* buffer);
QBX_API void console_setFormMode(int mode);
QBX_API void Console_exit(void);
QBX_API void console_doBell(void);
QBX_API void Console_cleanup(void);
// The terminal device to use instead of standard input and output (null:
// back to those).
QBX_API void ui_setTty(const char* path);

QBX_API ConsolePanel* console_openPanel(int height, int width);
QBX_API void console_clearPanel(ConsolePanel* panel);
QBX_API void console_closePanel(ConsolePanel* panel);
QBX_API ConsoleCell* console_getCell(ConsolePanel* panel, int row, int column);
QBX_API void console_setCell(ConsolePanel* panel, int row, int column, const char* text, CellAttr attributes);

// Puts the saved terminal settings back (safe inside a signal handler).
QBX_API void console_restoreTty(void);

QBX_EXTERN_C_END
