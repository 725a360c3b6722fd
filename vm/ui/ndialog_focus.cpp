// FOCUSONFIELD of a display array: the rows of a read-only array get a
// current field like those of an input array, while each column keeps
// refusing typed values (edit_isNotEditable reads both array flags).
#include "Gui.h"
#include "myLog.h"
#include "ndialog_engine.h"

extern "C" {

void setFocusOnField(NArray* na) {
  if (na->tree) msgError(-8130);
  na->flags |= NARR_INPUT;
  if (na->table) mydom_setAttrI(na->table, A_focusOnField, 1);
  Dialog* d = na->dialog;
  na->rowActions[RA_LEFT] = newPredefinedAction(d, PA_LEFT);
  na->rowActions[RA_RIGHT] = newPredefinedAction(d, PA_RIGHT);
}

}  // extern "C"
