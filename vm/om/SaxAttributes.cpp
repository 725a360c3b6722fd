// om.SaxAttributes: the ordered attribute list of SAX events, with unique
// names (adding a present name replaces its value where it stands).
#include "om_internal.h"

// Wraps the sa_ functions for the program: arguments are popped last one first, then the list
// itself. Program positions start at 1 and those of the sa_ functions at 0, so positional methods
// refuse anything below 1 and subtract 1. After a null receiver is raised, methods with a result
// still push null.
#define SRC "om/SaxAttributes"

namespace {

using om::popString;
using om::popInt;

SaxAttributes* popSelf() {
  SaxAttributes* l = nullptr;
  qbx_popSaxAttributesP(&l);
  if (!l) om::raiseNullObject();
  return l;
}

// Entry text at a 1-based position, NULL out of range.
int byIndex(int argc, MyString* (*get)(SaxAttributes*, int)) {
  OM_CHECK_ARGC(argc, 2, SRC);
  int index = popInt();
  SaxAttributes* l = popSelf();
  // Only the lower bound is tested here; a position past the end goes on to get.
  om::pushString(l && index >= 1 ? get(l, index - 1) : nullptr);
  return 1;
}

}  // namespace

extern "C" {

int om_SaxAttributes_C_create(int argc) {
  OM_CHECK_ARGC(argc, 0, SRC);
  qbx_pushSaxAttributesP(SaxAttributes_create());
  return 1;
}

int om_SaxAttributes_C_copy(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  SaxAttributes* from = nullptr;
  qbx_popSaxAttributesP(&from);
  SaxAttributes* l = SaxAttributes_create();
  // Fills a new list through the same function setAttributes uses, so the copy is a separate
  // object from its source.
  sa_setAttributes(l, from);
  qbx_pushSaxAttributesP(l);
  return 1;
}

int om_SaxAttributes_X_addAttribute(int argc) {
  OM_CHECK_ARGC(argc, 3, SRC);
  MyString* value = popString();
  MyString* name = popString();
  SaxAttributes* l = popSelf();
  if (l) sa_addAttribute(l, name, value);
  return 0;
}

int om_SaxAttributes_X_clear(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  SaxAttributes* l = popSelf();
  if (l) sa_clear(l);
  return 0;
}

int om_SaxAttributes_X_getLength(int argc) {
  OM_CHECK_ARGC(argc, 1, SRC);
  SaxAttributes* l = popSelf();
  // Null marks a null receiver, while an empty list has length 0.
  if (l)
    qbx_pushInt(sa_getLength(l));
  else
    qbx_pushNull();
  return 1;
}

int om_SaxAttributes_X_getName(int argc) { return byIndex(argc, sa_getName); }

int om_SaxAttributes_X_getValueByIndex(int argc) { return byIndex(argc, sa_getValueAt); }

int om_SaxAttributes_X_getValue(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  MyString* name = popString();
  SaxAttributes* l = popSelf();
  if (!l) {
    om::pushString(nullptr);
    return 1;
  }
  // A name that reads as a positive number selects by position.
  int position = om::isNull(name) ? 0 : om::textToInt(name->chars);
  // The text "2" reads the second entry, index 1, even if some attribute is itself named "2". A
  // null name counts as position 0 and so goes to the lookup by name.
  om::pushString(position >= 1 ? sa_getValueAt(l, position - 1) : sa_getValue(l, name));
  return 1;
}

int om_SaxAttributes_X_removeAttribute(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  int index = popInt();
  SaxAttributes* l = popSelf();
  // A position below 1 is ignored without a status.
  if (l && index >= 1) sa_removeAttribute(l, index - 1);
  return 0;
}

int om_SaxAttributes_X_setAttributes(int argc) {
  OM_CHECK_ARGC(argc, 2, SRC);
  SaxAttributes* from = nullptr;
  qbx_popSaxAttributesP(&from);
  SaxAttributes* l = popSelf();
  if (!l) return 0;
  // Assigning a list to itself changes nothing, and sa_setAttributes is not given one list as both
  // source and target.
  if (from == l) return 0;
  sa_setAttributes(l, from);
  return 0;
}

}  // extern "C"
