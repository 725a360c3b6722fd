// Shared fixture of the window, form, edit and display tests: a fresh tree
// with the recording driver installed, the form fixtures on the form path,
// raised errors recorded, and the window, form and edit pools checked
// balanced at the end.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Edit.h"
#include "GuiLayer.h"
#include "myRuntime.h"
#include "om/om.h"
#include "myStack.h"
#include "myWindow.h"
#include "qbxlib.h"
#include "recorders.h"
#include "recording_driver.h"
#include "uitest.h"

namespace wintest {

using uitest::S;

// A value of an argument list: integer, text or NULL.
struct V {
  enum { INT, STR, NUL, NULSTR } kind;
  int i = 0;
  const char* s = nullptr;
  V(int n) : kind(INT), i(n) {}
  V(const char* t) : kind(t ? STR : NUL), s(t) {}
  V(std::nullptr_t) : kind(NUL) {}
  // The NULL STRING (a NULL of type STRING).
  static V nullString() {
    V v(nullptr);
    v.kind = NULSTR;
    return v;
  }
};

inline void pushV(const V& v) {
  switch (v.kind) {
    case V::INT: qbx_pushInt(v.i); break;
    case V::STR: qbx_pushMyStringP(mystr_create(v.s)); break;
    case V::NUL: qbx_pushNull(); break;
    case V::NULSTR: qbx_pushMyStringP(mystr_createQbxNull()); break;
  }
}

// Argument lists as the built-ins see them once popped: every list's values
// lie above the top, none overwriting another.
struct Lists {
  std::vector<fieldlist> l;
  explicit Lists(std::initializer_list<std::vector<V>> lists) : l(lists.size()) {
    std::vector<int> sizes;
    for (const auto& list : lists) {
      for (const V& v : list) pushV(v);
      sizes.push_back(static_cast<int>(list.size()));
    }
    for (int i = static_cast<int>(sizes.size()) - 1; i >= 0; i--) fieldlist_init(&l[i], sizes[i]);
  }
  fieldlist* operator[](size_t i) { return &l[i]; }
};

inline std::string attr(DomNode* n, const char* name) {
  const char* v = n ? mydom_getAttrSS(n, name) : nullptr;
  return v ? v : "<none>";
}

class Windows : public uitest::UiTree {
 protected:
  void SetUp() override {
    UiTree::SetUp();
    setenv("QBXDIR", QBX_TEST_QBXDIR, 0);
    qbxlib_init(1);
    myStack_init();
    qbxtest::installExceptionRecorder();
    om_vmInit();
    window_vmInit();
    recording::install(ui_document);
    ui_type = 1;
    ui_tradidional = 0;
    s_free(&ui_media);
    s_ass(&savedPath_, runtime_formPath);
    s_ass(&runtime_formPath, mystr_create(QBX_TEST_SOURCE_DIR "/vm/ui/forms"));
    pools_ = uitest::livePools();
  }
  void TearDown() override {
    myWindow_cleanup();
    s_free(&ui_media);
    UiTree::TearDown();
    qbxtest::uninstallRecorders();
    s_ass(&runtime_formPath, savedPath_);
    s_free(&savedPath_);
    mystack_release(64);
    auto now = uitest::livePools();
    for (const char* k : {"Window", "Form", "FieldEdit", "ComboBox"}) EXPECT_EQ(now[k], pools_[k]) << k;
    ui_type = 0;
  }
  // Errors raised since the last call, in order.
  static std::vector<int> raised() {
    std::vector<int> out;
    for (auto& e : qbxtest::raisedExceptions()) out.push_back(e.status);
    qbxtest::raisedExceptions().clear();
    return out;
  }
  static int id(DomNode* n) { return n ? gui_nodeId(n) : -1; }
  // OPEN WINDOW name AT line, column WITH rows ROWS, columns COLUMNS ATTRIBUTES(attributes).
  void open(const char* name, int line, int column, int rows, int columns, std::vector<V> attributes = {}) {
    Lists a({attributes});
    qbxOpenWindow(S(name), line, column, rows, static_cast<int16_t>(columns), a[0]);
  }
  // OPEN FORM name FROM "name", DISPLAY FORM name.
  void show(const char* name) {
    qbxOpenForm(S(name), S(name));
    Lists a({{}});
    ASSERT_EQ(qbxDisplayForm(S(name), a[0]), 0);
  }
  DomNode* windowNode(const char* name) {
    Window* w = lookupWindow(S(name));
    return w ? w->guiNode : nullptr;
  }

 private:
  std::map<std::string, int> pools_;
  MyString* savedPath_ = nullptr;
};

}  // namespace wintest
