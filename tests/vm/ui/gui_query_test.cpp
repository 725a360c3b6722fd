// Value lists of arrays, the display attribute word on a node, and the tree
// predicates and searches.
#include <gtest/gtest.h>

#include <string>

#include "uitest.h"

namespace {

using uitest::S;

class Query : public uitest::UiTree {
 protected:
  DomNode* form() {
    DomNode* w = child(root, N_Window);
    return child(w, N_Form);
  }
  // Counts direct children only. Type names are compared by pointer, so type must be one of the
  // shared name strings and not a fresh copy. A null node counts as 0.
  static int count(DomNode* n, MyString* type) {
    int k = 0;
    for (DomNode* c = n ? n->firstChild : nullptr; c; c = c->next) k += c->tagName == type;
    return k;
  }
  // Joins the attributes in the order in which the node holds them, so a comparison checks that
  // order too.
  static std::string attrs(DomNode* n) {
    std::string s;
    for (DomAttribute* a = n->firstAttr; a; a = a->next)
      s += std::string(s.empty() ? "" : " ") + a->name->chars + "=" + a->value->chars;
    return s;
  }
};

// The low three bits choose the colour and 0x10 is reverse: 0x13 is 0x10 plus 3, hence red and
// reverse. A flag that was on before is set to 0 when a later word lacks it, but one never set is
// not written. GUI_NOATTR leaves a fresh node bare, yet resets a node that already has attributes
// to white.
TEST_F(Query, DisplayAttributeWords) {
  struct Step {
    int word;
    const char* expect;
  };
  // Each row of a case applies one word to the same node, in order.
  const std::vector<std::vector<Step>> cases = {
      {{0, "color=white"}},
      {{GUI_NOATTR, ""}},
      {{0x100, "isPassword=1"}},
      {{0x13, "color=red reverse=1"}, {0, "color=white reverse=0"}},
      {{0x13, "color=red reverse=1"}, {GUI_NOATTR, "color=white reverse=0"}},
      {{0x6 | 0x8 | 0x20 | 0x40 | 0x80, "color=blue underline=1 dim=1 bold=1 blink=1"},
       {0x20, "color=white underline=1 dim=0 bold=0 blink=0"}},
      {{0x7, "color=black"}, {0x10, "color=white reverse=1"}},
  };
  DomNode* f = form();
  for (size_t i = 0; i < cases.size(); i++) {
    // Every case gets its own label, because the outcome of a word depends on what earlier words
    // left on the node.
    DomNode* l = child(child(f, N_Grid), N_Label);
    for (const Step& s : cases[i]) {
      gui_setCRUH(l, s.word);
      EXPECT_EQ(attrs(l), s.expect) << "case " << i << " word " << s.word;
    }
  }
}

TEST_F(Query, ColourNames) {
  const char* names[] = {"white", "yellow", "magenta", "red", "cyan", "green", "blue", "black"};
  // The table is indexed by colour number; numbers outside 0 to 7 give null.
  for (int i = 0; i < 8; i++) EXPECT_STREQ(gui_colorNum2Name(i), names[i]);
  EXPECT_EQ(gui_colorNum2Name(8), nullptr);
  EXPECT_EQ(gui_colorNum2Name(-1), nullptr);
}

TEST_F(Query, TableValueListsGrowAndNeverShrink) {
  DomNode* grid = child(form(), N_Grid);
  DomNode* table = child(grid, N_Table);
  DomNode* c1 = child(table, N_TableColumn);
  DomNode* c2 = child(table, N_PhantomColumn);
  DomNode* rows = child(table, N_RowInfoList);
  // One call on the table fills the lists of both column kinds and the row info list, here with 5
  // entries each.
  gui_createValueNodes(table, 5, 0);
  EXPECT_EQ(mydom_getAttrI(table, A_bufferSize), 5);
  for (DomNode* c : {c1, c2}) {
    DomNode* list = formField_getValueList(c);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(count(list, N_Value), 5);
    EXPECT_STREQ(mydom_getAttr(list->firstChild, A_value)->chars, "");
  }
  EXPECT_EQ(count(rows, N_RowInfo), 5);
  // The attribute falls to 3 while the lists keep their 5 entries, so bufferSize may be smaller
  // than the number of value nodes.
  gui_createValueNodes(table, 3, 0);
  EXPECT_EQ(mydom_getAttrI(table, A_bufferSize), 3);
  EXPECT_EQ(count(formField_getValueList(c1), N_Value), 5);
  EXPECT_EQ(count(rows, N_RowInfo), 5);
  // Extends to a total of 7, so two entries are added to the five.
  gui_extendRowInfoList(rows, 7);
  EXPECT_EQ(count(rows, N_RowInfo), 7);
}

TEST_F(Query, ValueListsOnDemandAndInScrollGrids) {
  DomNode* f = form();
  DomNode* grid = child(f, N_Grid);
  // A column without a list gets its table's page size worth of values.
  DomNode* table = child(grid, N_Table);
  // Must be set before the list is first asked for, since formField_getValueList creates the
  // missing list from the page size it finds then.
  mydom_setAttrI(table, A_pageSize, 4);
  DomNode* col = child(table, N_TableColumn);
  EXPECT_EQ(count(formField_getValueList(col), N_Value), 4);
  // A matrix on its own, and matrices nested in a scroll grid's containers.
  DomNode* m = child(grid, N_Matrix);
  // A matrix outside a scroll grid uses its own page size, not that of a parent.
  mydom_setAttrI(m, A_pageSize, 2);
  EXPECT_EQ(count(formField_getValueList(m), N_Value), 2);
  DomNode* sg = child(f, N_ScrollGrid);
  DomNode* m1 = child(sg, N_Matrix);
  // Puts a group and a grid between the scroll grid and the second matrix, to show that the sizes
  // reach matrices at any of these depths.
  DomNode* inner = child(child(sg, N_Group), N_Grid);
  DomNode* m2 = child(inner, N_PhantomMatrix);
  gui_createValueNodes(sg, 6, 3);
  for (DomNode* x : {m1, m2}) {
    EXPECT_EQ(mydom_getAttrI(x, A_bufferSize), 6);
    EXPECT_EQ(mydom_getAttrI(x, A_pageSize), 3);
    EXPECT_EQ(count(formField_getValueList(x), N_Value), 6);
  }
  gui_createValueNodes(sg, 8, 0);  // a page size of 0 leaves the old one
  EXPECT_EQ(mydom_getAttrI(m1, A_pageSize), 3);
  // The buffer size still takes effect when the page size is 0: the lists grow from 6 to 8 values.
  EXPECT_EQ(count(formField_getValueList(m2), N_Value), 8);
}

TEST_F(Query, ArrayAndHiddenPredicates) {
  DomNode* f = form();
  DomNode* grid = child(f, N_Grid);
  DomNode* table = child(grid, N_Table);
  for (MyString* t : {N_Matrix, N_PhantomMatrix}) EXPECT_EQ(gui_nodeIsArray(child(grid, t)), 1) << t->chars;
  for (MyString* t : {N_TableColumn, N_PhantomColumn}) EXPECT_EQ(gui_nodeIsArray(child(table, t)), 1) << t->chars;
  // The array is the column, not the table that holds it.
  EXPECT_EQ(gui_nodeIsArray(table), 0);
  EXPECT_EQ(gui_nodeIsArray(child(grid, N_FormField)), 0);
  EXPECT_EQ(gui_nodeIsArray(nullptr), 0);

  DomNode* group = child(grid, N_Group);
  DomNode* field = child(group, N_FormField);
  EXPECT_EQ(gui_nodeIsHidden(field), 0);
  mydom_setAttrS(f, A_hidden, "1");  // a hidden form hides nothing by this rule
  EXPECT_EQ(gui_nodeIsHidden(field), 0);
  EXPECT_EQ(gui_nodeIsHidden(f), 0);
  mydom_setAttrS(group, A_hidden, "1");
  // The search for a hidden node starts at the node itself and goes up, so the group counts as
  // hidden along with its field, while the grid above it does not.
  EXPECT_EQ(gui_nodeIsHidden(field), 1);
  EXPECT_EQ(gui_nodeIsHidden(group), 1);
  EXPECT_EQ(gui_nodeIsHidden(grid), 0);
  mydom_setAttrS(group, A_hidden, "0");
  EXPECT_EQ(gui_nodeIsHidden(field), 0);
}

TEST_F(Query, FindersReturnTheFirstMatchInDocumentOrder) {
  DomNode* f = form();
  DomNode* g1 = child(f, N_Grid);
  // This field lies one level deeper than the other but in the first grid. The search finishes
  // that grid before it goes on to the next, so this one is found first.
  DomNode* deep = child(child(g1, N_Group), N_FormField);
  DomNode* shallow = child(child(f, N_Grid), N_FormField);
  for (DomNode* x : {deep, shallow}) mydom_setAttrS(x, A_name, "cust.name");
  mydom_setAttrS(shallow, A_colName, "name");
  EXPECT_EQ(findNodeByType(f, N_FormField), deep);
  EXPECT_EQ(findNodeByType(f, N_Grid), g1);
  EXPECT_EQ(findNodeByType(g1, N_Grid), nullptr);  // the node itself is not searched
  EXPECT_EQ(findNodeByType(nullptr, N_Grid), nullptr);
  EXPECT_EQ(findNodeByTypeAndName(f, N_FormField, S("cust.name")), deep);
  // Names must match in full; a prefix finds nothing.
  EXPECT_EQ(findNodeByTypeAndName(f, N_FormField, S("cust.nam")), nullptr);
  EXPECT_EQ(findNodeByAttribute(f, A_colName, "name"), shallow);
  // A null value matches no node, not even those that lack the attribute.
  EXPECT_EQ(findNodeByAttribute(f, A_colName, nullptr), nullptr);
  EXPECT_EQ(findNodeByAttribute(root, A_name, "cust.name"), deep);
}

}  // namespace
