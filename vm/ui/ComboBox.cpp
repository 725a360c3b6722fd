// ui.ComboBox objects for field lookups: the ComboBox widget of a field of the
// current window's current form.
#include "ComboBox.h"

#include <cstring>

#include "myWindow.h"

extern "C" {

ComboBox* findComboBox(MyString* fieldName) {
  Form* f = window_getForm(window_current);
  DomNode* field = f ? form_lookupFormField(f, fieldName) : nullptr;
  DomNode* first = field ? field->firstChild : nullptr;
  if (!first || std::strcmp(first->tagName->chars, "ComboBox") != 0) return nullptr;
  return ComboBox_create(first);
}

}  // extern "C"
