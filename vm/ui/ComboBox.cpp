// ui.ComboBox objects: made for ComboBox initializers and field lookups.
#include "ComboBox.h"

#include <cstring>

#include "myLog.h"
#include "myStack.h"
#include "myWindow.h"

extern "C" {
FieldType* ComboBox__fieldType = nullptr;
}

namespace {
QBX_ALLOC_POOL(comboBoxPool, "ComboBox");
void releaseComboBox(void* o) { ComboBox_free(static_cast<ComboBox*>(o)); }
}  // namespace

extern "C" {

const MyClass ComboBox__myClass = {"ui.ComboBox", releaseComboBox, &ComboBox__fieldType, 0};

ComboBox* ComboBox_create(DomNode* node) {
  auto* cb = static_cast<ComboBox*>(my_malloc_x(&comboBoxPool, sizeof(ComboBox)));
  std::memset(cb, 0, sizeof *cb);
  cb->hdr.myClass = &ComboBox__myClass;
  if (node) mydom_nodeRetain(node);
  cb->node = node;
  return cb;
}

void ComboBox_free(ComboBox* cb) {
  if (!cb) return;
  if (cb->node) mydom_nodeRelease(cb->node);
  my_free_x(&comboBoxPool, cb);
}

void qbx_pushComboBoxP(ComboBox* cb) {
  if (cb) {
    qbx_pushObj(cb);
    return;
  }
  if (!ComboBox__fieldType) {
    qbx_pushNull();
    return;
  }
  MyObject* none = nullptr;
  Field f = {&none, ComboBox__fieldType};
  qbx_pushFieldP(&f);
}

void qbx_popComboBoxP(ComboBox** out) {
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  if (o && o->myClass != &ComboBox__myClass) msgError(-1260);
  *out = reinterpret_cast<ComboBox*>(o);
}

ComboBox* findComboBox(MyString* fieldName) {
  Form* f = window_getForm(window_current);
  DomNode* field = f ? form_lookupFormField(f, fieldName) : nullptr;
  DomNode* first = field ? field->firstChild : nullptr;
  if (!first || std::strcmp(first->tagName->chars, "ComboBox") != 0) return nullptr;
  return ComboBox_create(first);
}

}  // extern "C"
