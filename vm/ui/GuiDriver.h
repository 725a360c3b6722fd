// The user-interface driver record: what shows the tree (a remote front end
// or the text console) is reached only through these operations.
#pragma once

#include <stdint.h>

#include "myDom.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct GuiDriver {
  void (*beginRefresh)(void);
  void (*nodeAdded)(DomNode* node);
  void (*nodeUpdated)(DomNode* node);
  void (*nodeRemoved)(DomNode* node);
  int (*endRefresh)(void);
  DomNode* (*waitForEvent)(void);
  DomNode* (*pendingEvent)(void);
  int (*setLineMode)(int mode);
  int (*connect)(void);
  void (*disconnect)(void);
  void (*exit)(DomNode* root, int status);
  DomNode* currentEvent;   // held until the next wait
  MyString* name;          // client name, counted, or null
  MyString* version;
  MyString* UCVersion;
  MyString* UCName;
  DomDocument* document;   // held
  int32_t screenWidth;     // 80 until connect reports otherwise
  int32_t screenHeight;    // 25 until connect reports otherwise
} GuiDriver;

QBX_API extern GuiDriver* guiDriver;

QBX_EXTERN_C_END
