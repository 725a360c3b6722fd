// Forms against the recording driver: registration and the form path, the
// form line shift, replacing forms with a front end and in text mode, OPEN
// WINDOW WITH FORM, empty forms, broken form files, initializers and the
// binding of edit objects to fields and screen records.
#include <string>
#include <vector>

#include "myLog.h"
#include "windowtest.h"
#include "logdetail.h"

namespace {

using wintest::attr;
using wintest::Lists;
using wintest::S;
using wintest::V;

using logdetail::g_detail;
using logdetail::kDetailOnly;

class Forms : public wintest::Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    mylogSetRt(&kDetailOnly);
  }
  void TearDown() override {
    mylogSetRt(nullptr);
    Windows::TearDown();
  }
  int display(const char* name) {
    Lists a({{}});
    return qbxDisplayForm(S(name), a[0]);
  }
  int children(DomNode* n, MyString* tag) {
    int c = 0;
    // Tag names are compared by address, so tag must be one of the shared N_ strings, not a new
    // string of equal text. Nodes below the direct children are not counted.
    for (DomNode* x = n->firstChild; x; x = x->next) c += x->tagName == tag;
    return c;
  }
};

TEST_F(Forms, MissingFileRegistersTheNameThenDisplayFails) {
  open("w", 1, 1, 20, 40);
  qbxOpenForm(S("f"), S("nosuchform"));
  EXPECT_EQ(raised(), std::vector<int>{-1110});
  EXPECT_STREQ(qbx_getErrMsg(), "nosuchform");
  EXPECT_EQ(display("f"), -1114);
  EXPECT_EQ(raised(), std::vector<int>{-1114});
  EXPECT_EQ(display("neveropened"), -1114);
  qbxCloseForm(S("f"));
  qbxCloseForm(S("f"));
  // raised() gives what came since the last check: one -1114 from displaying neveropened and one
  // from the second close. The first close succeeds, as qbxOpenForm registered the name in spite
  // of the missing file.
  EXPECT_EQ(raised(), (std::vector<int>{-1114, -1114}));
  // Trailing blanks of the file name and the extension are handled.
  qbxOpenForm(S("f"), S("two    "));
  qbxOpenForm(S("g"), S("two.42f"));
  EXPECT_EQ(raised(), std::vector<int>{});
}

TEST_F(Forms, DisplayFormWithoutWindow) {
  qbxCloseWindow(S("screen"));  // connects, then closes the only window
  EXPECT_EQ(raised(), std::vector<int>{});
  qbxOpenForm(S("f"), S("two"));
  // File and name are in order here; what is missing is a current window.
  EXPECT_EQ(display("f"), -6311);
}

TEST_F(Forms, ScreenFormsMoveDownByTheFormLine) {
  open("w", 1, 1, 20, 40);
  qbxOpenForm(S("f"), S("two"));
  ASSERT_EQ(display("f"), 0);
  Form* f = window_current->forms;
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->name->chars, "f");
  DomNode* form = f->guiNode;
  EXPECT_EQ(attr(form, "formLine"), "2");
  EXPECT_EQ(attr(form, "height"), "7");  // 4 + 2 + 1
  DomNode* screen = form->firstChild;
  EXPECT_EQ(attr(screen->firstChild, "posY"), "2");                     // label
  EXPECT_EQ(attr(screen->firstChild->next->firstChild, "posY"), "2");   // edit of name
  EXPECT_EQ(attr(screen->firstChild->next->next->firstChild, "posY"), "3");
  // The form's title and style go to the window.
  EXPECT_EQ(attr(window_current->guiNode, "text"), "Two fields");
  EXPECT_EQ(attr(window_current->guiNode, "style"), "dialog");
  EXPECT_EQ(window_checkCurrentForm(), 0);
}

TEST_F(Forms, SecondFormReplacesTheFirstUnlessItIsLocked) {
  open("w", 1, 1, 20, 40);
  qbxOpenForm(S("f"), S("two"));
  qbxOpenForm(S("g"), S("low"));
  ASSERT_EQ(display("f"), 0);
  Form* first = window_current->forms;
  ASSERT_EQ(display("g"), 0);
  EXPECT_EQ(children(window_current->guiNode, N_Form), 1);
  EXPECT_STREQ(window_current->forms->name->chars, "g");
  EXPECT_EQ(window_current->forms->next, nullptr);
  // A form held by a running dialog is hidden and stays.
  Form* held = nullptr;
  // held receives the window's present form, g. Displaying f then puts it in front of g in the
  // list, while g keeps its nodes and is merely hidden, so that the dialog can go on with it
  // later.
  window_lockForm(window_current, &held);
  ASSERT_EQ(display("f"), 0);
  EXPECT_EQ(children(window_current->guiNode, N_Form), 2);
  EXPECT_EQ(window_current->forms->next, held);
  EXPECT_EQ(attr(held->guiNode, "hidden"), "1");
  // Resuming it drops the others and shows it again.
  window_reactivateForm(window_current, held);
  EXPECT_EQ(attr(held->guiNode, "hidden"), "0");
  EXPECT_EQ(children(window_current->guiNode, N_Form), 1);
  window_unlockForm(held);
  (void)first;
}

TEST_F(Forms, TextModeKeepsFormsThatDoNotOverlap) {
  ui_type = 0;
  open("w", 1, 1, 24, 40);
  qbxOpenForm(S("f"), S("two"));
  qbxOpenForm(S("g"), S("low"));
  ASSERT_EQ(display("f"), 0);  // lines 2 to 8
  mydom_setAttrI(window_current->guiNode, A_formLine, 10);
  ASSERT_EQ(display("g"), 0);  // lines 10 to 12
  EXPECT_EQ(children(window_current->guiNode, N_Form), 2);
  mydom_setAttrI(window_current->guiNode, A_formLine, 5);
  ASSERT_EQ(display("g"), 0);  // lines 5 to 7: overlaps the first only
  EXPECT_EQ(children(window_current->guiNode, N_Form), 2);
  for (Form* f = window_current->forms; f; f = f->next) EXPECT_STREQ(f->name->chars, "g");
}

TEST_F(Forms, BrokenFormFilesLeaveNothing) {
  struct Case {
    const char* file;
    // The value for ui_type: the first file is refused with a front end, the second in text mode.
    int type;
    int error;
  } cases[] = {{"notxml", 1, -1112}, {"noscreen", 0, -6315}};
  for (const Case& c : cases) {
    ui_type = c.type;
    open("w", 1, 1, 20, 40);
    qbxOpenForm(S("f"), S("two"));
    ASSERT_EQ(display("f"), 0);
    Form* before = window_current->forms;
    qbxOpenForm(S("b"), S(c.file));
    EXPECT_EQ(display("b"), c.error) << c.file;
    EXPECT_EQ(raised(), std::vector<int>{c.error}) << c.file;
    // A form that fails to load must not have displaced the old one: after the error the same Form
    // is still first in the list and has the window to itself.
    EXPECT_EQ(window_current->forms, before) << c.file;
    EXPECT_EQ(children(window_current->guiNode, N_Form), 1) << c.file;
    qbxCloseWindow(S("w"));
  }
}

TEST_F(Forms, FormBreakingTheSchemaStopsTheProgram) {
  open("w", 1, 1, 20, 40);
  qbxOpenForm(S("b"), S("badchild"));
  // display does not return for this file; the process ends with code 1. EXPECT_EXIT lets that
  // happen in a child process, so the test program itself goes on.
  EXPECT_EXIT(display("b"), testing::ExitedWithCode(1), "Error number -8003");
}

TEST_F(Forms, OpenWindowWithForm) {
  qbxOpenForm(S("x"), S("two"));  // connects
  Lists a({{}});
  qbxOpenWindowWithForm(S("w"), 2, 3, S("orders"), a[0]);
  // The ComboBox names an initializer that is no function of the program.
  EXPECT_EQ(raised(), std::vector<int>{-1338});
  // The unknown initializer is reported but does not undo the opening: window and form are both
  // there afterwards.
  ASSERT_NE(window_current, nullptr);
  EXPECT_STREQ(window_current->forms->name->chars, "ORDERS");
  DomNode* w = window_current->guiNode;
  EXPECT_EQ(attr(w, "width"), "50");
  EXPECT_EQ(attr(w, "height"), "8");
  // The position 2, 3 is line and column counted from 1, while the attributes count from 0: posX
  // is 3 - 1 = 2 and posY is 2 - 1 = 1.
  EXPECT_EQ(attr(w, "posX"), "2");
  EXPECT_EQ(attr(w, "posY"), "1");
  EXPECT_EQ(attr(w, "style"), "main2");
  EXPECT_EQ(attr(w, "image"), "orders.png");
  // The name is registered: createForm refuses it, an unknown name is made.
  EXPECT_EQ(window_createForm(window_current, S("ORDERS")), nullptr);
  Form* empty = window_createForm(window_current, S("empty"));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(window_current->forms, empty);
  EXPECT_EQ(empty->next, nullptr) << "older forms dropped";
  EXPECT_EQ(attr(empty->guiNode, "name"), "empty");
  // Failures close the new window again.
  Lists b({{}});
  qbxOpenWindowWithForm(S("v"), 1, 1, S("nosuchform"), b[0]);
  qbxOpenWindowWithForm(S("w"), 1, 1, S("two"), b[0]);
  // -1110 belongs to v, whose form file is missing and whose window is closed again. -1143 belongs
  // to w, a name already in use; that failure must leave the first w open and current.
  EXPECT_EQ(raised(), (std::vector<int>{-1110, -1143}));
  EXPECT_EQ(lookupWindow(S("v")), nullptr);
  EXPECT_STREQ(window_current->name->chars, "w");
}

TEST_F(Forms, InitializersOfTablesAndToolbarItems) {
  open("w", 1, 1, 20, 40);
  qbxOpenForm(S("t"), S("table"));
  ASSERT_EQ(display("t"), 0);
  DomNode* form = window_current->forms->guiNode;
  DomNode* table = findNodeByType(form, N_Table);
  ASSERT_NE(table, nullptr);
  // Array nodes have their value lists.
  EXPECT_NE(formField_getValueList(table->firstChild), nullptr);
  DomNode* matrix = findNodeByType(form, N_Matrix);
  EXPECT_NE(findNodeByType(matrix, N_ValueList), nullptr);
  // A name that is no function gives -1338 from both calls, while an empty name is accepted with
  // 0.
  EXPECT_EQ(qbxSetFormInitializer(S("no_such_function")), -1338);
  EXPECT_EQ(setComboBoxInitializer(S("no_such_function")), -1338);
  EXPECT_EQ(qbxSetFormInitializer(S("")), 0);
}

TEST_F(Forms, FieldAndScreenRecordLookup) {
  open("w", 1, 1, 20, 40);
  qbxOpenForm(S("f"), S("two"));
  ASSERT_EQ(display("f"), 0);
  Form* f = window_current->forms;
  // Names match without regard to case. The prefix may be formonly or the screen record; an
  // unknown prefix gives null even though the field exists, as with other.qty.
  struct {
    const char* name;
    const char* colName;  // of the field found, or null
  } fields[] = {{"qty", "qty"}, {"QTY", "qty"}, {"formonly.qty", "qty"}, {"sr.code", "code"}, {"nope", nullptr},
                {"sr.nope", nullptr}, {"other.qty", nullptr}};
  for (auto& c : fields) {
    DomNode* n = form_lookupFormField(f, S(c.name));
    if (c.colName) {
      ASSERT_NE(n, nullptr) << c.name;
      EXPECT_EQ(n->tagName, N_FormField) << c.name;
      EXPECT_EQ(attr(n, "colName"), c.colName) << c.name;
    } else {
      EXPECT_EQ(n, nullptr) << c.name;
    }
  }
  for (const char* r : {"sr", "sr.*", "SR.*"}) EXPECT_NE(form_lookupScreenRecord(f, S(r)), nullptr) << r;
  EXPECT_EQ(form_lookupScreenRecord(f, S("xx.*")), nullptr);
}

TEST_F(Forms, BindingEditsToFieldsAndRecords) {
  open("w", 1, 1, 20, 40);
  qbxOpenForm(S("f"), S("two"));
  ASSERT_EQ(display("f"), 0);
  Form* f = window_current->forms;
  // "sr.*" binds three edits, in the order of the record's children.
  {
    // l[0] holds the values and l[1] the field names. form_createEditList makes a chain of one
    // edit per value, linked by next, and form_lookupEditList then binds the chain to the fields.
    Lists l({{"a", 1, "c"}, {"sr.*"}});
    FieldEdit* e = form_createEditList(l[0], 0);
    ASSERT_EQ(form_lookupEditList(f, e, l[1]), 0);
    const char* order[] = {"name", "qty", "code"};
    int i = 0;
    for (FieldEdit* x = e; x; x = x->next, i++) {
      EXPECT_EQ(attr(x->formField, "colName"), order[i]);
      EXPECT_EQ(attr(x->peer, "tabName"), "sr");
      EXPECT_EQ(x->view->tagName, N_Edit);
      EXPECT_EQ(x->widget, x->view);
      EXPECT_EQ(x->valueIndex, 0);
    }
    // The loop ends with the chain, so without this count a chain that is too short would pass.
    EXPECT_EQ(i, 3);
    edit_free(e);
  }
  // The name sr.* counts as its three fields, so two values fail with -1109, just as one value for
  // two names does. An unknown field gives -1102 and an unknown record -1108, with the name as
  // detail; a null detail is not compared.
  struct Case {
    std::vector<V> values;
    std::vector<V> fields;
    int error;
    const char* detail;
  } cases[] = {
      {{"a"}, {"nope"}, -1102, "nope"},
      {{"a"}, {"xx.qty"}, -1108, "xx"},
      {{"a"}, {"xx.*"}, -1108, "xx"},
      {{"a", "b"}, {"name"}, -1109, nullptr},
      {{"a"}, {"name", "qty"}, -1109, nullptr},
      {{"a", "b"}, {"sr.*"}, -1109, nullptr},
  };
  for (const Case& c : cases) {
    Lists l({c.values, c.fields});
    FieldEdit* e = form_createEditList(l[0], 0);
    EXPECT_EQ(form_lookupEditList(f, e, l[1]), c.error);
    if (c.detail) {
      EXPECT_STREQ(qbx_getErrMsg(), c.detail);
    }
    // The chain is the test's to free although the binding failed.
    edit_free(e);
  }
}

}  // namespace
