// User-interface schema (aui_ family): the node types of the user-interface
// tree, the attributes each type may carry and the child types it may hold,
// and the interned names the whole user-interface layer compares by identity.
#pragma once

#include <stdint.h>

#include "aui_names.h"
#include "myString.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

// NodeDef flags.
#define AUI_NODE_RUNTIME 0x01     // runtime-side type: never sent, nor anything below it
#define AUI_NODE_REGISTERED 0x04  // set by the registration walk
// AttrDef flags.
#define AUI_ATTR_RUNTIME 0x02     // runtime-side attribute: never marks, never sent

typedef struct AttrDef {
  uint8_t flags;
  const char* kind;        // "S", "I", "B" or "(a|b|...)"; null for the "wip." entry
  const char* name;
  MyString* uniqueName;    // held from registration to clean-up
} AttrDef;

typedef struct NodeDef {
  const char* name;
  struct NodeDef* base;    // whose attributes this type inherits, or null
  AttrDef** attrs;
  int32_t attrCount;
  struct NodeDef** children;  // allowed child types (not inherited)
  int32_t childCount;
  uint8_t flags;
  MyString* uniqueName;    // held from registration to clean-up
} NodeDef;

// The interned names (held between aui_init and aui_cleanup).
#define AUI_DECLARE_N(n) QBX_API extern MyString* N_##n;
#define AUI_DECLARE_A(n) QBX_API extern MyString* A_##n;
#define AUI_DECLARE_V(n) QBX_API extern MyString* V_##n;
AUI_NODE_NAMES(AUI_DECLARE_N)
AUI_ATTRIBUTE_NAMES(AUI_DECLARE_A)
AUI_VALUE_NAMES(AUI_DECLARE_V)
#undef AUI_DECLARE_N
#undef AUI_DECLARE_A
#undef AUI_DECLARE_V

// Builds the schema and interns the names; a second call does nothing.
QBX_API void aui_init(void);
// Releases the names and the registration; aui_init may build it again.
QBX_API void aui_cleanup(void);
// The registered type of that name, or null.
QBX_API NodeDef* aui_getNodeDef(MyString* name);
// The definition of an attribute on a type (own, then the base chain, then
// "wip." names), or null. A null type knows only "wip." names.
QBX_API AttrDef* getAttrDef(NodeDef* nodeDef, MyString* name);

// For tests and tools: the number of types and the type at a position of the
// registration order (null past the end or before aui_init).
QBX_API int aui_nodeDefCount(void);
QBX_API NodeDef* aui_nodeDefAt(int index);

QBX_EXTERN_C_END
