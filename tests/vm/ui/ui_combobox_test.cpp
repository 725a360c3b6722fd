// ui.ComboBox over the Item children of a ComboBox node: adding, removing,
// looking up by code and position, the field's names, a NULL object.
#include <gtest/gtest.h>

#include <string>

#include "uiclass_test.h"

namespace {

using uiclass::popInt;
using uiclass::popText;
using uiclass::pushStr;

// Calls the ComboBox built-ins through the virtual machine's stack and checks their results
// against a small node tree. SetUp hangs a ComboBox node below a form field whose attributes
// supply the column and table names, then wraps it in a retained object that TearDown releases
// before the base class cleans up. The helpers push the object first, then its arguments in order,
// and pass the handler the number of values pushed. A handler returns how many results it left,
// and the helper pops that one at once so the stack is level for the next call.
class ComboBoxClass : public uiclass::UiClasses {
 protected:
  void SetUp() override {
    UiClasses::SetUp();
    DomNode* grid = child(child(child(root, N_Window), N_Form), N_Grid);
    field = child(grid, N_FormField);
    mydom_setAttrS(field, A_colName, "city");
    mydom_setAttrS(field, A_sqlTabName, "customer");
    node = child(field, N_ComboBox);
    mydom_setAttrS(node, A_tag, "t1");
    combo = ComboBox_create(node);
    myobj_retain(combo);
  }
  void TearDown() override {
    myobj_release(combo);
    UiClasses::TearDown();
  }
  void self() { qbx_pushComboBoxP(combo); }
  void add(const char* code, const char* text) {
    self();
    pushStr(code);
    pushStr(text);
    EXPECT_EQ(ComboBox_addItem(3), 0);
  }
  void remove(const char* code) {
    self();
    pushStr(code);
    EXPECT_EQ(ComboBox_removeItem(2), 0);
  }
  int count() {
    self();
    EXPECT_EQ(ComboBox_getItemCount(1), 1);
    return popInt();
  }
  // The handler is a parameter because the name and text lookups take the same object and
  // position; a NULL result comes back as the text "<null>".
  std::string at(int (*h)(int), int i) {
    self();
    qbx_pushInt(i);
    EXPECT_EQ(h(2), 1);
    return popText();
  }
  int indexOf(const char* code) {
    self();
    pushStr(code);
    EXPECT_EQ(ComboBox_getIndexOf(2), 1);
    return popInt();
  }
  std::string textOf(const char* code) {
    self();
    pushStr(code);
    EXPECT_EQ(ComboBox_getTextOf(2), 1);
    return popText();
  }
  std::string get(int (*h)(int)) {
    self();
    EXPECT_EQ(h(1), 1);
    return popText();
  }

  DomNode* field = nullptr;
  DomNode* node = nullptr;
  ComboBox* combo = nullptr;
};

TEST_F(ComboBoxClass, ItemsByCodeAndPosition) {
  add("a", nullptr);  // NULL text: the code
  add("b", "");       // empty text: the code
  add("c", "Cee");
  add("a", "second a");  // duplicate codes are kept
  EXPECT_EQ(count(), 4);
  EXPECT_EQ(at(ComboBox_getItemText, 1), "a");
  EXPECT_EQ(at(ComboBox_getItemText, 2), "b");
  EXPECT_EQ(at(ComboBox_getItemName, 3), "c");
  EXPECT_EQ(at(ComboBox_getItemText, 3), "Cee");
  EXPECT_EQ(at(ComboBox_getItemName, 0), "<null>");
  EXPECT_EQ(at(ComboBox_getItemName, 5), "<null>");
  EXPECT_EQ(at(ComboBox_getItemText, -1), "<null>");
  EXPECT_EQ(indexOf("a"), 1);
  EXPECT_EQ(indexOf("A"), 0);  // exact comparison
  EXPECT_EQ(indexOf("zz"), 0);
  EXPECT_EQ(textOf("c"), "Cee");
  EXPECT_EQ(textOf("zz"), "<null>");

  // Removing the first of two equal codes leaves the second, now first.
  remove("b");
  remove("a");
  // The list was a, b, c, a; after removing b and the first a it is c, a. An unknown code changes
  // nothing, so two items remain and "a" is found at position 2.
  remove("nothing");
  EXPECT_EQ(count(), 2);
  EXPECT_EQ(indexOf("a"), 2);
  EXPECT_EQ(textOf("a"), "second a");
  EXPECT_EQ(at(ComboBox_getItemName, 1), "c");
}

TEST_F(ComboBoxClass, ClearGoesThroughTheTree) {
  add("x", "X");
  uitest::refresh();  // the items are sent
  add("y", "Y");
  self();
  EXPECT_EQ(ComboBox_clear(1), 0);
  EXPECT_EQ(count(), 0);
  // Only the item the front end had is removed on its side.
  auto sent = uitest::refresh();
  // Item y was added after the refresh and cleared before the next one, so the front end never
  // knew it; the single message is the removal of x.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0][0], '-');
}

TEST_F(ComboBoxClass, FieldNamesAndTag) {
  EXPECT_EQ(get(ComboBox_getTag), "t1");
  EXPECT_EQ(get(ComboBox_getColumnName), "city");
  EXPECT_EQ(get(ComboBox_getTableName), "customer");
}

TEST_F(ComboBoxClass, NullObjectRaisesAndGettersGiveNull) {
  struct {
    int (*h)(int);
    int args;  // after the object
    bool result;
  } rows[] = {
      {ComboBox_getTag, 0, true},        {ComboBox_getColumnName, 0, true}, {ComboBox_getTableName, 0, true},
      {ComboBox_clear, 0, false},        {ComboBox_addItem, 2, false},      {ComboBox_removeItem, 1, false},
      {ComboBox_getItemCount, 0, true},  {ComboBox_getItemName, 1, true},   {ComboBox_getItemText, 1, true},
      {ComboBox_getIndexOf, 1, true},    {ComboBox_getTextOf, 1, true},
  };
  for (auto& r : rows) {
    qbx_pushComboBoxP(nullptr);
    // The text "1" fills every argument, whether the handler expects a code, a text or a position.
    for (int i = 0; i < r.args; i++) pushStr("1");
    EXPECT_EQ(r.h(r.args + 1), r.result ? 1 : 0);
    if (r.result) {
      EXPECT_EQ(popText(), "<null>");
    }
    EXPECT_EQ(raised(), std::vector<int>{-8083});
  }
  // The addItem call without an object must not have reached this node.
  EXPECT_EQ(mydom_getChildCount(node), 0);
}

}  // namespace
