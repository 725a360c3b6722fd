// FOCUSONFIELD of a display array, set through the ATTRIBUTES code and the
// named dialog attribute, on dialogs built by hand.
#include <gtest/gtest.h>

#include "Gui.h"
#include "GuiLayer.h"
#include "ndialog_engine.h"
#include "ndialog_fixture.h"

namespace {

class FocusOnField : public ndtest::DialogTest {
 protected:
  // A display array over a table with one column, current in d.
  NArray* displayArray(Dialog* d) {
    NArray* na = newNArray(d);
    na->flags |= NARR_READONLY;
    na->table = child(child(formNode, N_Grid), N_Table);
    mydom_nodeRetain(na->table);
    na->columns = newEdit(child(na->table, N_TableColumn));
    na->columns->array = na;
    d->currArray = na;
    return na;
  }
};

TEST_F(FocusOnField, DisplayArrayRowsGetAFieldButNoInput) {
  for (bool named : {false, true}) {
    Dialog* d = newDialog();
    NArray* na = displayArray(d);
    EXPECT_FALSE(edit_isNotEditable(na->columns));
    if (named) {
      setDialogAttribute(d, "FOCUSONFIELD", "1");
    } else {
      qbx_pushInt(38);
      qbx_pushInt(1);
      fieldlist l;
      fieldlist_init(&l, 2);
      setAttr(d, &l);
    }
    EXPECT_TRUE(na->flags & NARR_INPUT) << named;
    EXPECT_TRUE(edit_isNotEditable(na->columns)) << named;
    EXPECT_EQ(mydom_getAttrIDef(na->table, A_focusOnField, 0), 1) << named;
    ASSERT_NE(na->rowActions[RA_LEFT], nullptr);
    ASSERT_NE(na->rowActions[RA_RIGHT], nullptr);
    EXPECT_STREQ(na->rowActions[RA_LEFT]->name->chars, "left");
    EXPECT_STREQ(na->rowActions[RA_RIGHT]->name->chars, "right");
    freeRecords(d);
  }
}

TEST_F(FocusOnField, TreeEndsTheProgram) {
  Dialog* d = newDialog();
  NArray* na = displayArray(d);
  na->tree = newTree(na, nullptr);
  EXPECT_DEATH(setFocusOnField(na), "8130");
}

}  // namespace
