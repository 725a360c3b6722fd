// ui.Form, the form built-ins, ui.ComboBox.forName, the window built-ins and
// OPTIONS on windows and forms of the window layer, with the recording driver.
#include <gtest/gtest.h>

#include <string>

#include "myConv.h"
#include "uiClasses.h"
#include "vm_pending.h"
#include "windowtest.h"

namespace {

using wintest::attr;
using wintest::S;
using wintest::V;

// Takes the top value off the stack as text. A null field gives "<null>", so a NULL result can be
// told from an empty text; a value that converts to no string also reads as "".
std::string popText() {
  Field* f;
  qbx_popFieldP(&f);
  if (field_is_null(f)) return "<null>";
  MyString* s = field_to_string(f);
  return s ? std::string(s->chars, static_cast<size_t>(s->len)) : "";
}

int popInt() {
  int v = 0;
  qbx_popInt(&v);
  return v;
}

// A null pointer pushes a null string, which is not the same value as an empty one.
void pushStr(const char* t) { qbx_pushMyStringP(t ? mystr_create(t) : mystr_createQbxNull()); }

// Values pushed and closed by their list marker, as the p-code's genList leaves them.
struct PushedList {
  // The type comes before the marker because the marker holds its address. That address points
  // into this object, so a PushedList must be a named variable that outlives the built-in's call.
  FieldType type{};
  Field marker{nullptr, &type};
  // The values go on first and the marker last, with their number in ftSize: {16, 0x20} gives 2.
  // An empty list still pushes its marker, with 0. Built-ins are then called with a count that
  // covers the marker but not the values under it.
  explicit PushedList(std::initializer_list<V> values) {
    for (const V& v : values) wintest::pushV(v);
    type.ftType = T_List;
    type.ftSize = static_cast<int32_t>(values.size());
    qbx_pushRef(&marker);
  }
};

class FormMethods : public wintest::Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    ui_vmInit();
    wintest::Lists none({{}});
    qbxOpenWindowWithForm(S("w"), 2, 3, S("elements"), none[0]);
    // A fatal failure here or below keeps the test body from running, so no test sees a null form.
    ASSERT_TRUE(raised().empty());
    form = window_getForm(window_current);
    ASSERT_NE(form, nullptr);
    node = form->guiNode;
  }
  // Popped receivers stay referenced above the top until the stack is
  // released: release it before the window pools are checked.
  void TearDown() override {
    mystack_release(64);
    Windows::TearDown();
  }
  DomNode* find(const char* type, const char* name) {
    return findNodeByTypeAndName(node, mystr_getUnique(type), S(name));
  }
  void self() { qbx_pushFormP(form); }
  // Pushes receiver, name and value in that order, and the count of 3 includes the receiver. A
  // handler returns how many results it left on the stack, so a setter gives 0 and a getter 1,
  // which the caller must pop.
  void call2(int (*h)(int), const char* name, V value) {
    self();
    pushStr(name);
    wintest::pushV(value);
    EXPECT_EQ(h(3), 0);
  }
  void call1(int (*h)(int), const char* name) {
    self();
    pushStr(name);
    EXPECT_EQ(h(2), 0);
  }
  Form* form = nullptr;
  DomNode* node = nullptr;
};

TEST_F(FormMethods, ElementsByNameAndFieldsByLookup) {
  DomNode* button = find("Button", "B1");
  DomNode* label = find("Label", "b1");
  DomNode* field = find("FormField", "formonly.city");
  DomNode* columnEdit = find("Edit", "b1");
  ASSERT_TRUE(button && label && field && columnEdit);

  // One name reaches both the Button "B1" and the Label "b1", as case is ignored, but not the Edit
  // "b1" inside a table column.
  call2(ui_Form_X_setElementHidden, "b1", 1);
  EXPECT_EQ(attr(button, "hidden"), "1");
  EXPECT_EQ(attr(label, "hidden"), "1");
  EXPECT_EQ(attr(columnEdit, "hidden"), "<none>");

  // Only the two low bits are replaced and the field's bit 4 stays: 2 gives 4 | 2 = 6, then 0
  // gives 4 again. The name works with or without its "formonly." prefix, and an unknown field
  // raises nothing.
  call2(ui_Form_X_setFieldHidden, "city", 2);
  EXPECT_EQ(attr(field, "hidden"), "6");
  call2(ui_Form_X_setFieldHidden, "formonly.city", 0);
  EXPECT_EQ(attr(field, "hidden"), "4");
  call2(ui_Form_X_setFieldHidden, "nosuch", 3);

  call2(ui_Form_X_setElementImage, "g1", "x.png");  // a Group has no image
  EXPECT_EQ(attr(find("Group", "g1"), "image"), "<none>");
  call2(ui_Form_X_setElementText, "G1", "Address");
  EXPECT_EQ(attr(find("Group", "g1"), "text"), "Address");

  // Style and comment land on the widget, the first child of the FormField, not on the FormField
  // node itself.
  call2(ui_Form_X_setFieldStyle, "city", "big");
  call2(ui_Form_X_setFieldComment, "city", "Pick one");
  DomNode* combo = field->firstChild;
  EXPECT_EQ(attr(combo, "style"), "big");
  EXPECT_EQ(attr(combo, "comment"), "Pick one");

  call1(ui_Form_X_ensureFieldVisible, "nosuch");
  EXPECT_EQ(attr(node, "visibleId"), "-1");
  // The id sent is that of the FormField node, not of the widget in it.
  call1(ui_Form_X_ensureFieldVisible, "city");
  EXPECT_EQ(attr(node, "visibleId"), std::to_string(gui_nodeId(field)));
  call1(ui_Form_X_ensureElementVisible, "B1");
  EXPECT_EQ(attr(node, "visibleId"), std::to_string(gui_nodeId(button)));
  EXPECT_TRUE(raised().empty());
}

TEST_F(FormMethods, NodeFindNodeAndNullForm) {
  self();
  EXPECT_EQ(ui_Form_X_getNode(1), 1);
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(reinterpret_cast<NodeProxy*>(o)->node, node);

  // The type name must match in its exact case, unlike element names. A miss still returns 1 and
  // leaves a null object, so there is a value to pop either way.
  for (auto [type, found] : {std::pair<const char*, bool>{"FormField", true}, {"formfield", false}}) {
    self();
    pushStr(type);
    pushStr("formonly.city");
    EXPECT_EQ(ui_Form_X_findNode(3), 1);
    qbx_popObjectP(&o);
    EXPECT_EQ(o != nullptr, found) << type;
  }

  // With a null form the getter still pushes a null object and the setter pushes nothing; each of
  // the two calls raises -8083.
  qbx_pushFormP(nullptr);
  EXPECT_EQ(ui_Form_X_getNode(1), 1);
  qbx_popObjectP(&o);
  EXPECT_EQ(o, nullptr);
  qbx_pushFormP(nullptr);
  pushStr("b1");
  qbx_pushInt(1);
  EXPECT_EQ(ui_Form_X_setElementHidden(3), 0);
  EXPECT_EQ(raised(), (std::vector<int>{-8083, -8083}));
}

TEST_F(FormMethods, ResourceLoadAndInitializerFailuresSetStatus) {
  self();
  pushStr("no-such-toolbar");
  EXPECT_EQ(ui_Form_X_loadToolBar(2), 0);
  EXPECT_EQ(qbx_status, -8014);
  // No form is pushed here: the initializer belongs to the class, so its name is the only
  // argument. Both failures leave their code in qbx_status and raise it as well.
  pushStr("noSuchFunction");
  EXPECT_EQ(ui_Form_C_setDefaultInitializer(1), 0);
  EXPECT_EQ(qbx_status, -1338);
  EXPECT_EQ(raised(), (std::vector<int>{-8014, -1338}));
}

TEST_F(FormMethods, ComboBoxOfAFieldByName) {
  pushStr("city");
  EXPECT_EQ(ComboBox_C_forName(1), 1);
  MyObject* o = nullptr;
  qbx_popObjectP(&o);
  ASSERT_NE(o, nullptr);
  // The test keeps a reference of its own while the object serves as receiver twice, and gives it
  // back after the last use.
  myobj_retain(o);
  qbx_pushObj(o);
  pushStr("P");
  pushStr("Paris");
  EXPECT_EQ(ComboBox_addItem(3), 0);
  qbx_pushObj(o);
  EXPECT_EQ(ComboBox_getColumnName(1), 1);
  EXPECT_EQ(popText(), "city");
  myobj_release(o);
  // The new item is the first child of the combo box, which is itself the first child of the
  // FormField.
  EXPECT_EQ(attr(find("FormField", "formonly.city")->firstChild->firstChild, "text"), "Paris");
  pushStr("b1");  // a field without a combo box
  EXPECT_EQ(ComboBox_C_forName(1), 1);
  qbx_popObjectP(&o);
  EXPECT_EQ(o, nullptr);
}

TEST_F(FormMethods, FormStatementBuiltins) {
  pushStr("f2");
  pushStr("two");
  EXPECT_EQ(rts_formOpen(2), 0);
  EXPECT_EQ(qbx_status, 0);
  pushStr("f2");
  PushedList list1({});
  EXPECT_EQ(rts_formDisplay(2), 0);
  EXPECT_EQ(qbx_status, 0);
  // The form node carries the name of the form file, "two", and not the identifier "f2" it was
  // opened under.
  EXPECT_STREQ(mydom_getAttrSS(window_getForm(window_current)->guiNode, "name"), "two");
  pushStr("f2");
  EXPECT_EQ(rts_formClose(1), 0);
  EXPECT_TRUE(raised().empty());

  pushStr("f3");
  pushStr("missing");
  EXPECT_EQ(rts_formOpen(2), 0);
  EXPECT_EQ(qbx_status, -1110);
  // The open of "f3" failed, so the identifier is unknown to the display, which reports -1114
  // rather than the -1110 of the missing file.
  pushStr("f3");
  PushedList list2({});
  EXPECT_EQ(rts_formDisplay(2), 0);
  EXPECT_EQ(qbx_status, -1114);
  EXPECT_EQ(raised(), (std::vector<int>{-1110, -1114}));

  // Trailing blanks do not count in a screen record's name, so "sr  " is found. The empty list
  // also shows that raised() hands its codes over once and starts afresh.
  pushStr("sr  ");
  EXPECT_EQ(rts_clearScreenArray(1), 0);
  EXPECT_EQ(raised(), std::vector<int>{});
  pushStr("nosuch  ");
  EXPECT_EQ(rts_clearScreenArray(1), 0);
  EXPECT_EQ(raised(), std::vector<int>{-1108});
}

using WindowBuiltins = wintest::Windows;

// Without a window each query still leaves a result, 0, null or an empty text, and neither raises
// an error nor reaches the driver.
TEST_F(WindowBuiltins, NothingOpenYet) {
  for (int (*h)(int) : {qbx_getwin_x, qbx_getwin_y, qbx_getwin_width, qbx_getwin_height}) {
    EXPECT_EQ(h(0), 1);
    EXPECT_EQ(popInt(), 0);
  }
  pushStr("sr");
  EXPECT_EQ(qbx_scr_size(1), 1);
  EXPECT_EQ(popText(), "<null>");
  pushStr("x");
  EXPECT_EQ(qbx_window_getoption(1), 1);
  EXPECT_EQ(popText(), "");
  EXPECT_EQ(qbx_getkey(0), 1);  // the socket front end: at once
  EXPECT_EQ(popInt(), 0);
  EXPECT_TRUE(raised().empty());
  EXPECT_TRUE(recording::state().calls.empty());
}

TEST_F(WindowBuiltins, GeometryOptionsAndScreenRecords) {
  // The arguments are row, column, height and width, so x reads 3 and y reads 2. An option name
  // that is not known gives an empty text without an error.
  open("w", 2, 3, 5, 20);
  for (auto [h, v] : {std::pair<int (*)(int), int>{qbx_getwin_x, 3}, {qbx_getwin_y, 2}, {qbx_getwin_width, 20},
                      {qbx_getwin_height, 5}}) {
    EXPECT_EQ(h(0), 1);
    EXPECT_EQ(popInt(), v);
  }
  for (auto [o, v] : {std::pair<const char*, const char*>{"name", "w"}, {"x", "3"}, {"y", "2"}, {"width", "20"},
                      {"height", "5"}, {"colour", ""}}) {
    pushStr(o);
    EXPECT_EQ(qbx_window_getoption(1), 1);
    EXPECT_EQ(popText(), v) << o;
  }
  pushStr("sr");  // no form in the window
  EXPECT_EQ(qbx_scr_size(1), 1);
  EXPECT_EQ(popText(), "<null>");
  EXPECT_EQ(raised(), std::vector<int>{-1114});

  wintest::Lists none({{}});
  qbxOpenWindowWithForm(S("t"), 1, 1, S("table"), none[0]);
  // A known record gives its number of rows as text. Of the three names only "nosuch" raises,
  // which is why a single -1108 is expected after the loop.
  for (auto [name, size] : {std::pair<const char*, const char*>{"lines", "3"}, {"items", "4"}, {"nosuch", "<null>"}}) {
    pushStr(name);
    EXPECT_EQ(qbx_scr_size(1), 1);
    EXPECT_EQ(popText(), size) << name;
  }
  EXPECT_EQ(raised(), std::vector<int>{-1108});
}

TEST_F(WindowBuiltins, OptionsStatement) {
  open("w", 2, 3, 5, 20);
  DomNode* win = windowNode("w");
  // The list is read as pairs of option number and value, so these eight entries are four options;
  // the pair 9, 3000 sets dialog_nextKey.
  PushedList list3({0, 2, 6, 99, 25, 7, 9, 3000});
  EXPECT_EQ(rts_optionsSet(1), 0);
  EXPECT_EQ(attr(root, "messageLine"), "1");
  EXPECT_EQ(attr(win, "messageLine"), "1");
  EXPECT_EQ(dialog_nextKey, 3000);

  // The word starts at 0 in each statement; clauses of one statement are ORed.
  PushedList list4({16, 0x10, 17, 0x40});
  EXPECT_EQ(rts_optionsSet(1), 0);
  EXPECT_EQ(dialog_inputAttr, 0x50);
  PushedList list5({16, 0x20});
  EXPECT_EQ(rts_optionsSet(1), 0);
  EXPECT_EQ(dialog_inputAttr, 0x20);
  PushedList list6({18, 0x8, 19, 0x1});
  EXPECT_EQ(rts_optionsSet(1), 0);
  EXPECT_EQ(window_displayAttr, 0x9);

  PushedList list7({13, 1, 15, 0, 23, 1, 24, 2001});
  EXPECT_EQ(rts_optionsSet(1), 0);
  EXPECT_EQ(attr(root, "inputWrap"), "1");
  EXPECT_EQ(attr(root, "fieldOrder"), "0");
  EXPECT_EQ(dialog_unbuffered, 1);
  EXPECT_EQ(dialog_appendKey, 2001);
  EXPECT_TRUE(raised().empty());
  // These globals outlive the test, so they are put back for the tests that run after it.
  dialog_inputAttr = window_displayAttr = GUI_NOATTR;
  dialog_unbuffered = 0;
}

TEST_F(WindowBuiltins, OptionsStopAtAConnectionFailure) {
  recording::state().connectResult = -6302;
  // The first pair needs no connection and takes effect. The second one fails to connect, which
  // ends the statement, so the pair 10, 3002 is not applied.
  PushedList list8({9, 3001, 0, 2, 10, 3002});
  EXPECT_EQ(rts_optionsSet(1), 0);
  EXPECT_EQ(dialog_nextKey, 3001);
  EXPECT_NE(dialog_previousKey, 3002);
  EXPECT_EQ(qbx_status, -6302);
  EXPECT_EQ(raised(), std::vector<int>{-6302});
}

TEST_F(WindowBuiltins, BoxesAndLinesInsideTheWindowOnly) {
  struct {
    int height, width, posY, posX, color;
    std::string want;
  } boxes[] = {
      {5, 10, 1, 1, 2, "0 0 10 5 magenta"},
      {5, 10, 1, 72, 1, ""},  // reaches column 81
      {5, 10, 1, 71, 9, "70 0 10 5 <none>"},
      {25, 1, 1, 1, 0, "0 0 1 25 white"},
      {26, 1, 1, 1, 0, ""},
      {0, 1, 1, 1, 0, ""},
  };
  // A box must end within 80 columns and 25 rows: 71 + 10 - 1 = 80 fits, 72 + 10 - 1 = 81 does
  // not. Positions count from 1 in the call and from 0 in the tree, so column 71 becomes posX 70.
  for (auto& b : boxes) {
    qbx_pushInt(b.height);
    qbx_pushInt(b.width);
    qbx_pushInt(b.posY);
    qbx_pushInt(b.posX);
    qbx_pushInt(b.color);
    EXPECT_EQ(qbx_drawbox(5), 0);
    DomNode* screen = window_getRipScreen(window_current);
    DomNode* last = screen ? screen->lastChild : nullptr;
    std::string got;
    // A refused box adds no node, so the last child would still be the previous rectangle. The
    // "seen" tag marks those already checked and lets got stay empty.
    if (last && last->tagName == N_Rectangle && attr(last, "tag") != "seen") {
      got = attr(last, "posX") + " " + attr(last, "posY") + " " + attr(last, "width") + " " + attr(last, "height") +
            " " + attr(last, "color");
      mydom_setAttrS(last, A_tag, "seen");
    }
    EXPECT_EQ(got, b.want) << b.posX << " " << b.color;
  }
  qbx_pushInt(3);
  qbx_pushInt(5);
  qbx_pushInt(20);
  pushStr("-");
  qbx_pushInt(4);
  EXPECT_EQ(qbx_drawline(5), 0);
  DomNode* line = window_getRipScreen(window_current)->lastChild;
  ASSERT_EQ(line->tagName, N_HLine);
  EXPECT_EQ(attr(line, "posY") + " " + attr(line, "posX") + " " + attr(line, "gridWidth"), "2 4 20");
}

TEST_F(WindowBuiltins, SizeTitleRefreshAndErrorText) {
  qbx_pushInt(30);
  qbx_pushInt(100);
  EXPECT_EQ(qbx_setsize(2), 0);
  EXPECT_EQ(attr(root, "height"), "30");
  EXPECT_EQ(attr(root, "width"), "100");
  EXPECT_EQ(ui_screenHeight, 30);
  EXPECT_EQ(ui_screenWidth, 100);
  pushStr("Title");
  EXPECT_EQ(qbx_settitle(1), 0);
  EXPECT_EQ(attr(window_current->guiNode, "text"), "Title");
  // A window opened after the title was set takes it over.
  open("w2", 1, 1, 3, 10);
  EXPECT_EQ(attr(windowNode("w2"), "text"), "Title");
  recording::state().calls.clear();
  EXPECT_EQ(qbx_refresh(0), 0);
  EXPECT_FALSE(recording::state().calls.empty());
  qbx_pushInt(-1110);
  EXPECT_EQ(err_print(1), 0);
  DomNode* message = findNodeByType(root, N_Message);
  ASSERT_NE(message, nullptr);
  EXPECT_NE(attr(message, "text"), "");
  EXPECT_EQ(attr(message, "reverse"), "1");
  EXPECT_TRUE(raised().empty());
  // Later tests count on the usual 25 rows and 80 columns, and these globals would otherwise keep
  // 30 and 100.
  ui_screenHeight = 25;
  ui_screenWidth = 80;
}

}  // namespace
