// Display statements against the recording driver: MESSAGE, ERROR, DISPLAY
// AT over labels and fields, DISPLAY TO growing tables and scroll grids,
// CLEAR FORM, CLEAR field list and SCROLL.
#include <string>
#include <vector>

#include "myMultiByte.h"
#include "windowtest.h"

namespace {

using wintest::attr;
using wintest::Lists;
using wintest::S;
using wintest::V;

// Every test begins with window "w" open on top of the window named "screen", so window_current is
// set before the first statement runs.
class Display : public wintest::Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    open("w", 1, 1, 20, 60);
  }
  // The one name serves as both form name and file. A failed ASSERT leaves only this helper, not
  // the calling test, which then goes on without a displayed form.
  void showForm(const char* file) {
    qbxOpenForm(S(file), S(file));
    Lists a({{}});
    ASSERT_EQ(qbxDisplayForm(S(file), a[0]), 0);
  }
  // The labels of a screen area as "posX:width:text" on one line.
  static std::vector<std::string> labels(DomNode* screen, int line) {
    // The labels come in child order, so the expected lists also check where pieces of a split
    // label and new text are placed. A label without posY reads as -1 and matches no real line.
    std::vector<std::string> out;
    for (DomNode* n = screen->firstChild; n; n = n->next)
      if (n->tagName == N_Label && mydom_getAttrIDef(n, A_posY, -1) == line)
        out.push_back(attr(n, "posX") + ":" + attr(n, "width") + ":" + attr(n, "text"));
    return out;
  }
  // Line and column count from 0 here, as in the tree, whereas displayAt counts from 1.
  static DomNode* label(DomNode* screen, int line, int column, int width, const char* text) {
    DomNode* l = mydom_createChild(screen, N_Label);
    mydom_setAttrI(l, A_posY, line);
    mydom_setAttrI(l, A_posX, column);
    mydom_setAttrI(l, A_width, width);
    mydom_setAttrS(l, A_text, text);
    return l;
  }
  int displayAt(std::vector<V> values, int line, int column, std::vector<V> attributes = {}) {
    Lists l({values, attributes});
    return qbxDisplayAt(l[0], static_cast<int16_t>(line), static_cast<int16_t>(column), l[1]);
  }
};

TEST_F(Display, MessageCountsSoTheSameTextIsSentAgain) {
  DomNode* w = window_current->guiNode;
  // The first round creates the message node and the second reuses it; only the rising count tells
  // the front end that an identical text was sent again.
  for (int round = 1; round <= 2; round++) {
    // The second list holds pairs: 3 precedes a word of display bits, where 0x10 gives reverse,
    // and 6 precedes a style name. In the text, the number 3 is right-aligned in 11 columns.
    Lists l({{"saved ", 3, " rows"}, {3, 0x10, 6, "info"}});
    EXPECT_EQ(qbxMessage(l[0], l[1]), 0);
    DomNode* m = window_current->messageNode;
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->parent, w);
    EXPECT_EQ(attr(m, "count"), std::to_string(round));
    EXPECT_EQ(attr(m, "text"), "saved           3 rows");
    EXPECT_EQ(attr(m, "posY"), "1");
    EXPECT_EQ(attr(m, "style"), "info");
    EXPECT_EQ(attr(m, "reverse"), "1");
  }
  Lists plain({{"x"}, {}});
  qbxMessage(plain[0], plain[1]);
  EXPECT_EQ(attr(window_current->messageNode, "style"), "<none>") << "a style not given again is cleared";
  int messages = 0;
  for (DomNode* c = w->firstChild; c; c = c->next) messages += c->tagName == N_Message;
  EXPECT_EQ(messages, 1) << "with a front end the node is reused";
}

TEST_F(Display, ErrorLines) {
  struct Case {
    std::vector<V> values;
    const char* text;
    const char* reverse;
  } cases[] = {{{"bad value\n"}, "bad value", "1"}, {{"\n"}, "", "1"}, {{""}, "", "<none>"}};
  for (const Case& c : cases) {
    Lists l({c.values, {}});
    EXPECT_EQ(qbxError(l[0], l[1]), 0);
    DomNode* e = nullptr;
    int count = 0;
    // The error node hangs under the root, not under the current window as messages do. Counting
    // in each round shows that a new error does not pile up beside the former one.
    for (DomNode* n = root->firstChild; n; n = n->next)
      if (n->tagName == N_Message) e = n, count++;
    ASSERT_EQ(count, 1) << "at most one error node";
    EXPECT_EQ(attr(e, "type"), "error");
    EXPECT_EQ(attr(e, "text"), c.text);
    EXPECT_EQ(attr(e, "reverse"), c.reverse);
    EXPECT_EQ(attr(e, "posY"), "24");  // errorLine -1 of a 25-line screen
  }
  window_closeError();
  for (DomNode* n = root->firstChild; n; n = n->next) EXPECT_NE(n->tagName, N_Message);
}

TEST_F(Display, DisplayAtSplitsLabels) {
  DomNode* screen = window_getRipScreen(window_current);
  ASSERT_NE(screen, nullptr);
  // The new text covers columns 4 to 6, so "EFG" is lost: "ABCD" stays at 0, "HIJK" becomes a
  // label at 7, and "xyz" is appended last.
  label(screen, 1, 0, 11, "ABCDEFGHIJK");
  EXPECT_EQ(displayAt({"xyz"}, 2, 5), 0);
  EXPECT_EQ(labels(screen, 1), (std::vector<std::string>{"0:4:ABCD", "7:4:HIJK", "4:3:xyz"}));
  // Multibyte labels are cut between characters, at the same columns.
  int savedUtf8 = myUTF8, savedChars = QBX_LOGICAL_CHARS;
  // Both are globals that outlive this test, so their old values are put back after the call.
  myUTF8 = 1;
  QBX_LOGICAL_CHARS = 1;
  // The literal is split because a hex escape takes in every hex digit that follows, and "CDEF"
  // would be read as part of it. The label has 14 bytes but 11 columns, so cutting by bytes would
  // give other pieces.
  label(screen, 3, 0, 11, "\xc3\x84\xc3\x96" "CDEFGHI\xc3\x9cK");
  EXPECT_EQ(displayAt({"xyz"}, 4, 5), 0);
  myUTF8 = savedUtf8;
  QBX_LOGICAL_CHARS = savedChars;
  EXPECT_EQ(labels(screen, 3),
            (std::vector<std::string>{"0:4:\xc3\x84\xc3\x96" "CD", "7:4:HI\xc3\x9cK", "4:3:xyz"}));
  // A NULL string clears the rest of the line; labels wholly inside go.
  label(screen, 6, 10, 5, "right");
  label(screen, 6, 0, 3, "lft");
  // "ab" takes columns 2 and 3, so "lft" keeps only its first two characters, and "right" at
  // columns 10 to 14 lies in the cleared rest of the line and is removed.
  EXPECT_EQ(displayAt({"ab", V::nullString()}, 7, 3), 0);
  EXPECT_EQ(labels(screen, 6), (std::vector<std::string>{"0:2:lf", "2:2:ab"}));
}

TEST_F(Display, DisplayAtOverAFieldAddsNothing) {
  showForm("two");
  DomNode* screen = window_getRipScreen(window_current);
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->parent, window_current->forms->guiNode) << "the form's own screen";
  // The name field's Edit is on line 2 (form line 2), columns 6 to 15.
  size_t before = labels(screen, 2).size();
  // Column 8 puts the text on columns 7 to 11, inside the field, so no label appears. Column 30
  // below lies clear of the field and adds one.
  EXPECT_EQ(displayAt({"hello"}, 3, 8), 0);
  EXPECT_EQ(labels(screen, 2).size(), before);
  EXPECT_EQ(displayAt({"hello"}, 3, 30), 0);
  EXPECT_EQ(labels(screen, 2).size(), before + 1);
}

TEST_F(Display, DisplayAtWithoutWindow) {
  // Closing "w" alone would leave the window "screen" to write into, so both must go.
  qbxCloseWindow(S("w"));
  qbxCloseWindow(S("screen"));
  EXPECT_EQ(displayAt({"x"}, 1, 1), -6311);
}

// A screen-field reference: record.field[line].
struct ScreenRef {
  const char* name;
  // Counts from 0: lines.line[2] is passed as row 1.
  int32_t row;
};

TEST_F(Display, DisplayToGrowsTablesAndScrollGrids) {
  showForm("table");
  DomNode* form = window_current->forms->guiNode;
  DomNode* table = findNodeByType(form, N_Table);
  DomNode* grid = findNodeByType(form, N_ScrollGrid);
  DomNode* matrix = findNodeByType(form, N_Matrix);
  // ui.Form.displayTo of line 3 of a table column.
  int price = 12;
  Field value = {&price, &FT_int};
  Form_C_displayTo(&value, S("items.price"), 3, S("red reverse"));
  EXPECT_EQ(raised(), std::vector<int>{});
  EXPECT_EQ(attr(table, "size"), "3");
  DomNode* v2 = mydom_getChildByIndex(formField_getValueList(table->firstChild->next), 2);
  EXPECT_EQ(attr(v2, "value"), "12");
  EXPECT_EQ(attr(v2, "color"), "red");
  EXPECT_EQ(attr(v2, "reverse"), "1");
  EXPECT_EQ(attr(table->firstChild->next, "touched"), "1");
  // DISPLAY ... TO lines.line[2] grows the scroll grid and its matrices.
  static FieldType scrFld = [] {
    FieldType t{};
    t.ftType = T_ScrFld;
    t.ftSize = sizeof(ScreenRef);
    return t;
  }();
  ScreenRef ref = {"lines.line", 1};
  Field refField = {&ref, &scrFld};
  // The value is pushed before the reference, so the reference is on top of the stack. The lists
  // must therefore be filled in the reverse order, fields first and then values.
  qbx_pushMyStringP(S("second"));
  qbx_pushRef(&refField);
  Lists attrs({{}});
  fieldlist fields, values;
  fieldlist_init(&fields, 1);
  fieldlist_init(&values, 1);
  qbxDisplayTo(&values, &fields, attrs[0]);
  EXPECT_EQ(raised(), std::vector<int>{});
  EXPECT_EQ(attr(grid, "size"), "2");
  EXPECT_EQ(attr(matrix, "size"), "2");
  EXPECT_EQ(attr(mydom_getChildByIndex(formField_getValueList(matrix), 1), "value"), "second");
  // A line beyond the buffer binds no row: nothing is shown.
  Form_C_displayTo(&value, S("items.price"), 9, S(""));
  EXPECT_EQ(attr(table, "size"), "3");
  // SCROLL UP BY 0 does nothing for current modules; UP BY 1 moves the values.
  Lists s0({{"lines.line"}});
  qbxScrollUp(0, s0[0]);
  EXPECT_EQ(attr(mydom_getChildByIndex(formField_getValueList(matrix), 1), "value"), "second");
  Lists s1({{"lines.*"}});
  // "second" moves from index 1 to index 0, and the line that becomes free at the bottom is
  // emptied.
  qbxScrollUp(1, s1[0]);
  EXPECT_EQ(attr(mydom_getChildByIndex(formField_getValueList(matrix), 0), "value"), "second");
  EXPECT_EQ(attr(mydom_getChildByIndex(formField_getValueList(matrix), 1), "value"), "");
  Lists bad({{"nope"}});
  qbxScrollDown(1, bad[0]);
  EXPECT_EQ(raised(), std::vector<int>{-1102});
  // CLEAR FORM empties every value and resets the containers.
  qbxClearForm();
  // Size 0 does not remove the value nodes: v2 is still read below and is only emptied.
  EXPECT_EQ(attr(table, "size"), "0");
  EXPECT_EQ(attr(grid, "size"), "0");
  EXPECT_EQ(attr(v2, "value"), "");
  EXPECT_EQ(attr(mydom_getChildByIndex(formField_getValueList(matrix), 0), "value"), "");
}

TEST_F(Display, DisplayToFieldsAndClearingThem) {
  showForm("two");
  DomNode* form = window_current->forms->guiNode;
  // "sr.*" stands for three fields, matching the three values. Two values for the single field
  // "name" below raise -1109 instead.
  Lists l({{"Ann", 7, "X"}, {"sr.*"}, {3, 0x20}});
  qbxDisplayTo(l[0], l[1], l[2]);
  EXPECT_EQ(raised(), std::vector<int>{});
  Form* f = window_current->forms;
  DomNode* name = form_lookupFormField(f, S("name"));
  DomNode* qty = form_lookupFormField(f, S("qty"));
  EXPECT_EQ(attr(name, "value"), "Ann");
  EXPECT_EQ(attr(qty, "value"), "7");
  // The number gets numAlign on the form field itself, while display attributes such as underline
  // go to the widget below it.
  EXPECT_EQ(attr(qty, "numAlign"), "1");
  EXPECT_EQ(attr(name->firstChild, "underline"), "1");
  EXPECT_EQ(attr(name, "dirty"), "0");
  Lists wrong({{"a", "b"}, {"name"}, {}});
  qbxDisplayTo(wrong[0], wrong[1], wrong[2]);
  // raised() hands over the errors since its last call; this code no longer appears in the next
  // check.
  EXPECT_EQ(raised(), std::vector<int>{-1109});
  // The unknown name raises its error without stopping the statement from clearing "qty", and
  // "name" is not touched.
  Lists clear({{"qty", "nope"}});
  qbxClearFormField(clear[0]);
  EXPECT_EQ(raised(), std::vector<int>{-1102});
  EXPECT_EQ(attr(qty, "value"), "");
  EXPECT_EQ(attr(name, "value"), "Ann");
  qbxClearForm();
  EXPECT_EQ(attr(name, "value"), "");
  EXPECT_EQ(attr(name->firstChild, "underline"), "0");
  (void)form;
  // Without a form in the window.
  qbxCloseWindow(S("w"));
  qbxClearForm();
  Lists again({{"a"}, {"name"}, {}});
  qbxDisplayTo(again[0], again[1], again[2]);
  // One code comes from CLEAR FORM and one from DISPLAY TO, as each reports the absent form for
  // itself.
  EXPECT_EQ(raised(), (std::vector<int>{-1114, -1114}));
}

TEST(DisplayWords, AttributeWordsOfNodes) {
  // gui_getCRUH reads back what gui_setCRUH wrote.
  aui_init();
  gui_openDocument();
  DomNode* n = mydom_createChild(mydom_createChild(ui_document->root, N_Window), N_Message);
  EXPECT_EQ(gui_getCRUH(n), GUI_NOATTR);
  // The words are written over one another on the same node, so each round also checks that the
  // bits of the previous one are gone: 0x28 must not keep the 0x10 of 0x13, and the final 0 must
  // clear 0x40.
  for (int word : {0x10 | 3, 0x20 | 0x08, 0x40, 0}) {
    gui_setCRUH(n, word);
    EXPECT_EQ(gui_getCRUH(n), word) << word;
  }
  gui_closeDocument();
}

}  // namespace
