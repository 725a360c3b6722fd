// Shared fixture of the ui package's class tests: the tree with the recording
// driver, handlers called as the interpreter calls them (arguments pushed in
// order, lists closed by their marker, results read from the stack), raised
// errors recorded.
#pragma once

#include <string>
#include <vector>

#include "GuiLayer.h"
#include "myConv.h"
#include "myStack.h"
#include "qbxlib.h"
#include "recorders.h"
#include "recording_driver.h"
#include "uiClasses.h"
#include "uitest.h"
#include "om/om.h"
#include "vm_pending.h"

namespace uiclass {

class UiClasses : public uitest::UiTree {
 protected:
  void SetUp() override {
    qbxlib_init(1);
    myStack_init();
    qbxtest::installExceptionRecorder();
    om_vmInit();
    ui_vmInit();
    UiTree::SetUp();
    recording::install(ui_document);
    ui_type = 1;
    ui_status = 0;
    qbx_status = 0;
  }
  void TearDown() override {
    mystack_release(64);
    qbxtest::uninstallRecorders();
    UiTree::TearDown();
    ui_type = 0;
    EXPECT_EQ(mystack_depth(), 0);
  }
  static std::vector<int> raised() {
    std::vector<int> out;
    for (auto& e : qbxtest::raisedExceptions()) out.push_back(e.status);
    qbxtest::raisedExceptions().clear();
    return out;
  }
  static void events(std::initializer_list<std::string> lines) {
    for (const std::string& l : lines) recording::state().events.push_back(l);
  }
  static std::vector<std::string>& calls() { return recording::state().calls; }
};

// A list marker grouping the n values pushed before it.
struct ListMarker {
  FieldType type{};
  Field field{nullptr, &type};
  explicit ListMarker(int n) {
    type.ftType = T_List;
    type.ftSize = n;
  }
  void push() { qbx_pushRef(&field); }
};

inline std::string popText() {
  Field* f;
  qbx_popFieldP(&f);
  if (field_is_null(f)) return "<null>";
  MyString* s = field_to_string(f);
  return s ? std::string(s->chars, static_cast<size_t>(s->len)) : "";
}

inline int popInt() {
  int v = 0;
  qbx_popInt(&v);
  return v;
}

inline void pushStr(const char* t) {
  if (t)
    qbx_pushMyStringP(mystr_create(t));
  else
    qbx_pushMyStringP(mystr_createQbxNull());
}

}  // namespace uiclass
