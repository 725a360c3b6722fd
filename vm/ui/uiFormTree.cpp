// The tree side of ui.Form: elements found by name below a Form node, the two
// low bits of hidden that the form methods own, the widget of a field, and
// the visibleId request that brings an element into view.
#include <initializer_list>

#include "Gui.h"
#include "aui.h"
#include "uiClasses.h"

namespace {

bool nameMatches(DomNode* n, const MyString* name) {
  MyString* v = mydom_getAttr(n, A_name);
  return v && name && mystr_equalsIgnoreCase(v, name);
}

// The contents of these nodes are not elements of the form.
bool closed(const DomNode* n) {
  MyString* t = n->tagName;
  return t == N_FormField || t == N_Matrix || t == N_TableColumn || t == N_ActionDefaultList;
}

bool accepts(DomNode* n, MyString* attribute) {
  NodeDef* d = gui_nodeDef(n);
  return d && getAttrDef(d, attribute);
}

void setElementBelow(DomNode* parent, MyString* name, MyString* attribute, MyString* value, int hidden) {
  for (DomNode* n = parent->firstChild; n; n = n->next) {
    if (nameMatches(n, name) && accepts(n, attribute)) {
      if (attribute == A_hidden)
        uiForm_setHiddenBits(n, hidden);
      else
        mydom_setAttr(n, attribute, value ? value : mystr_create(""));
    }
    if (!closed(n)) setElementBelow(n, name, attribute, value, hidden);
  }
}

}  // namespace

extern "C" {

void uiForm_setHiddenBits(DomNode* node, int hidden) {
  int current = mydom_getAttrIDef(node, A_hidden, 0);
  mydom_setAttrI(node, A_hidden, (current & ~3) | (hidden & 3));
}

void uiForm_setElement(DomNode* form, MyString* name, MyString* attribute, MyString* value, int hidden) {
  if (form) setElementBelow(form, name, attribute, value, hidden);
}

DomNode* uiForm_findElement(DomNode* form, MyString* name) {
  if (!form) return nullptr;
  for (DomNode* n = form->firstChild; n;) {
    if (nameMatches(n, name)) return n;
    if (n->firstChild) {
      n = n->firstChild;
      continue;
    }
    while (n != form && !n->next) n = n->parent;
    n = n == form ? nullptr : n->next;
  }
  return nullptr;
}

DomNode* uiForm_fieldWidget(DomNode* field) {
  if (!field) return nullptr;
  for (DomNode* c = field->firstChild; c; c = c->next)
    for (MyString* t : {N_Edit, N_DateEdit, N_ButtonEdit, N_TextEdit, N_ProgressBar, N_Label, N_ComboBox, N_CheckBox,
                        N_RadioGroup, N_Slider, N_SpinEdit, N_Image, N_PhantomEdit, N_RipCHECK, N_RipCOMBO,
                        N_RipLABEL, N_RipRADIO, N_RipFIELD_BMP})
      if (c->tagName == t) return c;
  return nullptr;
}

void uiForm_ensureVisible(DomNode* form, DomNode* target) {
  if (!form) return;
  // -1 first, so the request is sent again when the same element is asked twice.
  mydom_setAttrI(form, A_visibleId, -1);
  if (target) mydom_setAttrI(form, A_visibleId, gui_nodeId(target));
}

}  // extern "C"
