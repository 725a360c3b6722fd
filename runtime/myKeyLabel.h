// Key codes, key names and key labels (qbxKey family).
// Keys are integer codes; each named key may carry a label text, with defaults from the profile.
#pragma once

#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// Key codes of the named keys that are not characters.
enum {
  QBXKEY_UP = 2000, QBXKEY_DOWN = 2001, QBXKEY_LEFT = 2002, QBXKEY_RIGHT = 2003,
  QBXKEY_NEXTPAGE = 2005, QBXKEY_PREVPAGE = 2006, QBXKEY_HELP = 2008, QBXKEY_INTERRUPT = 2011,
  QBXKEY_INSERT = 2014, QBXKEY_DELETE = 2015, QBXKEY_ACCEPT = 2016, QBXKEY_BACKSPACE = 2017,
  QBXKEY_AUTONEXT = 2018, QBXKEY_HOME = 2020, QBXKEY_END = 2021, QBXKEY_SHIFTTAB = 2022,
  QBXKEY_IDLE = 2023, QBXKEY_APPEND = 2024,
  QBXKEY_F1 = 3000,  // fn is 2999 + n, n from 1 to 255
  QBXKEY_DELCHAR = 4003
};

// The key's name, or null; formatted names live in a buffer the next call overwrites.
QBX_API const char* qbxKeyName(int code);
// The code of a key name (case ignored), 0 for no key.
QBX_API int qbxKeyNumber(const char* name);
QBX_API void qbxSetKeyLabel(int code, const char* text);
QBX_API const char* qbxGetKeyLabel(int code);
QBX_API void _myKeyLabel_cleanup(void);

QBX_EXTERN_C_END
