// The om.DomNode class as far as base.TypeInfo.create needs it: registered so that
// programs can hold the node it returns. The om package replaces this with its
// full class and methods.
#include "myDom.h"
#include "myPCode.h"
#include "qbx_builtins.h"

extern "C" void omDomNode_registerClass(void) {
  if (!vm_lookupClass(DomNode__myClass.name)) vm_registerClass(&DomNode__myClass);
}
