// Synthetic dialogs for the dialog-model tests: a window with a form in the
// user-interface tree, Window and Form records over those nodes, dialogs
// built by hand (no engine), column edits over table columns, and program
// arrays of records. Every dialog-model pool must be back where it started
// once the dialogs are freed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Edit.h"
#include "GuiLayer.h"
#include "myLog.h"
#include "myArray.h"
#include "myStack.h"
#include "myWindow.h"
#include "ndialog.h"
#include "uitest.h"
#include "vm_exception.h"

namespace ndtest {

using uitest::S;

inline const char* const kModelPools[] = {"Dialog", "NGroup", "NTabItem", "NAction", "ActionPeer",
                                          "DragDrop", "NArray",  "NTree",    "TreeNode"};

// A variable owning its storage, prepared like a declared variable.
struct Var {
  std::vector<unsigned char> bytes;
  Field f;
  explicit Var(FieldType* t) : bytes(static_cast<size_t>(t->ftSize) + 8, 0), f{bytes.data(), t} {
    field_init_zero(&f);
    field_init_null(&f);
  }
  ~Var() { field_auto_free(&f); }
  Var(const Var&) = delete;
  Field at(int i) {
    Field e{};
    EXPECT_EQ(qbxArray_getElement(&f, i, &e), 0) << i;
    return e;
  }
};

inline int32_t readInt(const Field& f) {
  int32_t v;
  std::memcpy(&v, f.data, sizeof v);
  return v;
}
inline void writeInt(const Field& f, int32_t v) { std::memcpy(f.data, &v, sizeof v); }

// Member c of record e.
inline Field member(Field e, int c) {
  Field m;
  field_get_member(&e, c, &m);
  return m;
}

// RECORD of n INTEGER members (after the weak-reference slot) and a
// dynamic array of it.
struct IntRecord {
  std::vector<FieldMember> members;
  FieldType type{};
  FieldType array{};
  explicit IntRecord(int n) {
    static const char* names[] = {"a", "b", "c", "d", "e", "f"};
    for (int i = 0; i < n; i++) members.push_back({8 + 4 * i, &FT_int, const_cast<char*>(names[i])});
    type = FieldType{T_Struct, 8 + 4 * n, n, nullptr, members.data(), nullptr, 8, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr};
    array = FieldType{T_DArray, 8, 0, &type, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr};
  }
};

class DialogTest : public uitest::UiTree {
 protected:
  void SetUp() override {
    for (const char* p : kModelPools) poolsBefore_.push_back(live(p));
    uitest::UiTree::SetUp();
    myStack_init();
    windowNode = child(root, N_Window);
    formNode = child(windowNode, N_Form);
    window = std::make_unique<Window>();
    window->guiNode = windowNode;
    form = std::make_unique<Form>();
    form->guiNode = formNode;
    window->forms = form.get();
  }
  void TearDown() override {
    while (firstDialog) freeRecords(firstDialog);
    for (FieldEdit* e : edits_) delete e;
    s_free(&dialog_lastKeyText);
    dialog_lastKeyCode = 0;
    uitest::UiTree::TearDown();
    for (size_t i = 0; i < std::size(kModelPools); i++)
      EXPECT_EQ(live(kModelPools[i]), poolsBefore_[i]) << kModelPools[i];
  }

  // Frees a dialog's records; the edits made by newEdit belong to the test,
  // so its arrays let go of them first.
  void freeRecords(Dialog* d) {
    for (NArray* na = d->arrays; na; na = na->next)
      if (ownsEdits(na->columns)) na->columns = nullptr;
    dialog_freeRecords(d);
  }

  bool ownsEdits(FieldEdit* e) const { return e && std::find(edits_.begin(), edits_.end(), e) != edits_.end(); }

  static int live(const char* pool) { return uitest::livePools()[pool]; }

  // A dialog linked first into the list, with its node under the window.
  Dialog* newDialog(MyString* tag = N_Dialog) {
    Dialog* d = dialog_allocRecord();
    d->next = firstDialog;
    firstDialog = d;
    d->id = ++dialogs_;
    d->window = window.get();
    d->form = form.get();
    d->guiNode = mydom_createNode(ui_document, tag);
    mydom_nodeRetain(d->guiNode);
    mydom_appendChild(windowNode, d->guiNode);
    return d;
  }

  // An edit over a new table column (or over the given field node), owned by the test.
  FieldEdit* newEdit(DomNode* field) {
    FieldEdit* e = new FieldEdit{};
    e->formField = field;
    e->valueIndex = -1;
    e->tabIndex = -1;
    edits_.push_back(e);
    return e;
  }

  // A read-only display array over a tree Table in a new grid of the form (its
  // TreeInfo node first), one column a name: an edit with a buffer and ten
  // values, each added to cols; ten rows a page.
  NArray* newTreeTable(const std::vector<const char*>& names, std::vector<FieldEdit*>& cols) {
    DomNode* table = child(child(formNode, N_Grid), N_Table);
    child(table, N_TreeInfo);
    mydom_setAttrI(table, A_isTree, 1);
    NArray* na = newNArray(newDialog());
    FieldEdit* last = nullptr;
    for (const char* n : names) {
      DomNode* col = child(table, N_TableColumn);
      mydom_setAttrS(col, A_colName, n);
      FieldEdit* e = newEdit(col);
      e->buffer = StringBuffer_create();
      e->valueList = child(col, N_ValueList);
      for (int i = 0; i < 10; i++) child(e->valueList, N_Value);
      (last ? last->next : na->columns) = e;
      last = e;
      cols.push_back(e);
    }
    mydom_nodeRetain(table);
    na->table = table;
    mydom_nodeRetain(table);
    na->scrollable = table;
    na->flags = NARR_READONLY;
    na->pageSize = na->bufferSize = 10;
    return na;
  }

  DomNode* windowNode = nullptr;
  DomNode* formNode = nullptr;
  std::unique_ptr<Window> window;
  std::unique_ptr<Form> form;

 private:
  std::vector<int> poolsBefore_;
  std::vector<FieldEdit*> edits_;
  int dialogs_ = 0;
};

// The statuses raised while a RaisingDialogTest runs, in order: recorded
// instead of thrown.
inline std::vector<int>& raised() {
  static std::vector<int> statuses;
  return statuses;
}

// A DialogTest whose raised statuses go to raised(), with the error text kept
// as the virtual machine keeps it and the front-end type restored afterwards.
class RaisingDialogTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    savedRaise_ = vm_exception;
    vm_exception = [](int, int status) { raised().push_back(status); };
    raised().clear();
    mylogSetRt(&kErrorText);
    savedType_ = ui_type;
  }
  void TearDown() override {
    vm_exception = savedRaise_;
    mylogSetRt(nullptr);
    ui_type = savedType_;
    DialogTest::TearDown();
  }

 private:
  static std::string& errorText() {
    static std::string text;
    return text;
  }
  static inline const RuntimeCallbacks kErrorText = {nullptr, nullptr, nullptr, nullptr,
                                                     [] { return errorText().c_str(); },
                                                     [](const char* t) { errorText() = t ? t : ""; }};
  void (*savedRaise_)(int, int) = nullptr;
  int32_t savedType_ = 0;
};

}  // namespace ndtest
