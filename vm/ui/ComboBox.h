// The object of class ui.ComboBox: a counted reference to a ComboBox node.
#pragma once

#include "myDom.h"
#include "qbx_export.h"

QBX_EXTERN_C_BEGIN

typedef struct ComboBox {
  MyObject hdr;
  DomNode* node;  // counted
} ComboBox;

QBX_API extern const MyClass ComboBox__myClass;
QBX_API extern struct FieldType* ComboBox__fieldType;

// A new object (reference count 0) for the node.
QBX_API ComboBox* ComboBox_create(DomNode* node);
QBX_API void ComboBox_free(ComboBox* cb);
QBX_API void qbx_pushComboBoxP(ComboBox* cb);
QBX_API void qbx_popComboBoxP(ComboBox** out);
// The ComboBox of the named field of the current window's current form, or null.
QBX_API ComboBox* findComboBox(MyString* fieldName);

QBX_EXTERN_C_END
