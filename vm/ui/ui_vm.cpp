// Registration of the ui package's classes with the virtual machine.
#include <initializer_list>

#include "myPCode.h"
#include "myWindow.h"
#include "ndialog_engine.h"
#include "uiClasses.h"
#include "vm_pending.h"

extern "C" {

void ui_vmInit(void) {
  for (const MyClass* c : {&ComboBox__myClass, &Dialog__myClass, &DragDrop__myClass})
    if (vm_lookupClass(c->name) != c) vm_registerClass(c);
  window_vmInit();
}

}  // extern "C"
