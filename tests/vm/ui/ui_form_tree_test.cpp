// The tree side of ui.Form on a small form: elements by name ignoring case,
// attributes a type does not have, contents of fields and table columns left
// alone, the hidden bits, field widgets and visibleId.
#include <gtest/gtest.h>

#include "uiclass_test.h"

namespace {

class FormTree : public uiclass::UiClasses {
 protected:
  // Form
  //   Grid
  //     Button B1, Label b1, Group b1
  //     FormField b1 (hidden 4) > Edit b1
  //     Table > TableColumn col > Edit b1
  void SetUp() override {
    UiClasses::SetUp();
    form = child(child(root, N_Window), N_Form);
    DomNode* grid = child(form, N_Grid);
    button = named(child(grid, N_Button), "B1");
    label = named(child(grid, N_Label), "b1");
    group = named(child(grid, N_Group), "b1");
    field = named(child(grid, N_FormField), "b1");
    mydom_setAttrI(field, A_hidden, 4);
    fieldEdit = named(child(field, N_Edit), "b1");
    column = named(child(child(grid, N_Table), N_TableColumn), "col");
    columnEdit = named(child(column, N_Edit), "b1");
  }
  DomNode* named(DomNode* n, const char* name) {
    mydom_setAttrS(n, A_name, name);
    return n;
  }
  static const char* attr(DomNode* n, const char* a) {
    const char* v = mydom_getAttrSS(n, a);
    return v ? v : "<none>";
  }
  DomNode *form, *button, *label, *group, *field, *fieldEdit, *column, *columnEdit;
};

TEST_F(FormTree, ElementSearchIgnoresCaseAndStaysOutOfFieldContents) {
  uiForm_setElement(form, uitest::S("b1"), A_hidden, nullptr, 1);
  EXPECT_STREQ(attr(button, "hidden"), "1");
  EXPECT_STREQ(attr(label, "hidden"), "1");
  EXPECT_STREQ(attr(field, "hidden"), "5");  // the field itself is an element: 4 | 1
  EXPECT_STREQ(attr(fieldEdit, "hidden"), "<none>");
  EXPECT_STREQ(attr(columnEdit, "hidden"), "<none>");

  // A type without the attribute is skipped silently (Group has no image).
  uiForm_setElement(form, uitest::S("B1"), A_image, uitest::S("x.png"), 0);
  EXPECT_STREQ(attr(button, "image"), "x.png");
  EXPECT_STREQ(attr(group, "image"), "<none>");

  uiForm_setElement(form, uitest::S("nothing"), A_text, uitest::S("t"), 0);
  uiForm_setElement(form, uitest::S("col"), A_text, uitest::S("Column"), 0);
  EXPECT_STREQ(attr(column, "text"), "Column");
}

TEST_F(FormTree, HiddenBitsKeepTheHigherOnes) {
  struct {
    int before, given, after;
  } rows[] = {{4, 2, 6}, {6, 0, 4}, {7, 1, 5}, {0, 7, 3}, {8, -1, 11}};
  for (auto& r : rows) {
    mydom_setAttrI(field, A_hidden, r.before);
    uiForm_setHiddenBits(field, r.given);
    EXPECT_EQ(mydom_getAttrI(field, A_hidden), r.after) << r.before << " " << r.given;
  }
}

TEST_F(FormTree, FindElementWalksEverythingInDocumentOrder) {
  EXPECT_EQ(uiForm_findElement(form, uitest::S("B1")), button);
  EXPECT_EQ(uiForm_findElement(form, uitest::S("COL")), column);
  EXPECT_EQ(uiForm_findElement(form, uitest::S("none")), nullptr);
  // Unlike the element setters, the search goes below table columns.
  mydom_setAttrS(columnEdit, A_name, "deep");
  EXPECT_EQ(uiForm_findElement(form, uitest::S("Deep")), columnEdit);
}

TEST_F(FormTree, WidgetOfAFieldIsItsFirstWidgetChild) {
  EXPECT_EQ(uiForm_fieldWidget(field), fieldEdit);
  EXPECT_EQ(uiForm_fieldWidget(nullptr), nullptr);
  DomNode* empty = child(child(form, N_Grid), N_FormField);
  EXPECT_EQ(uiForm_fieldWidget(empty), nullptr);
  DomNode* combo = child(empty, N_ComboBox);
  EXPECT_EQ(uiForm_fieldWidget(empty), combo);
}

TEST_F(FormTree, VisibleIdIsSentAtEveryRequest) {
  uitest::refresh();
  uiForm_ensureVisible(form, label);
  auto sent = uitest::refresh();
  std::string id = std::to_string(gui_nodeId(form));
  std::string want = "~" + id + " visibleId=" + std::to_string(gui_nodeId(label));
  EXPECT_EQ(sent, std::vector<std::string>{want});
  uiForm_ensureVisible(form, label);  // the same element again
  EXPECT_EQ(uitest::refresh(), std::vector<std::string>{want});
  uiForm_ensureVisible(form, nullptr);
  EXPECT_EQ(mydom_getAttrI(form, A_visibleId), -1);
}

}  // namespace
