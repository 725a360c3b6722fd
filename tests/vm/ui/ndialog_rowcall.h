// Built-ins called through their rows of the built-in table as compiled code
// calls them: arguments pushed in signature order (lists with their
// markers), the handler, then rtsAccu read. Front-end events are fed as
// protocol lines to the recording driver.
#pragma once

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "ndialog_engine.h"
#include "uitest.h"
#include "vm_builtins.h"
#include "windowtest.h"

namespace rowcall {

inline const UsrFunction* row(const char* signature) {
  for (int i = 0; i < RTS_FUNCTION_COUNT; i++)
    if (std::strcmp(rtsFunctions[i].signature, signature) == 0) return &rtsFunctions[i];
  ADD_FAILURE() << "no row " << signature;
  return nullptr;
}

// An argument: a dialog object, a variable by reference, an INTEGER, a
// SMALLINT, a BOOLEAN, a text, NULL, or a list.
struct Arg {
  enum { DIALOG, REF, INT, SHORT, BOOL, TEXT, NUL, LIST } kind;
  Dialog* d = nullptr;
  Field* ref = nullptr;
  int i = 0;
  const char* s = nullptr;
  std::vector<Arg> items;
  static Arg dialog(Dialog* d) { Arg a; a.kind = DIALOG; a.d = d; return a; }
  static Arg var(Field* f) { Arg a; a.kind = REF; a.ref = f; return a; }
  static Arg integer(int n) { Arg a; a.kind = INT; a.i = n; return a; }
  static Arg small(int n) { Arg a; a.kind = SHORT; a.i = n; return a; }
  static Arg flag(int n) { Arg a; a.kind = BOOL; a.i = n; return a; }
  static Arg text(const char* t) { Arg a; a.kind = TEXT; a.s = t; return a; }
  static Arg null() { Arg a; a.kind = NUL; return a; }
  static Arg list(std::vector<Arg> items) { Arg a; a.kind = LIST; a.items = std::move(items); return a; }
};

class Caller {
 public:
  void push(const Arg& a) {
    switch (a.kind) {
      case Arg::DIALOG: qbx_pushDialogP(a.d); break;
      case Arg::REF: qbx_pushRef(a.ref); break;
      case Arg::INT: qbx_pushInt(a.i); break;
      case Arg::SHORT: qbx_pushShort(a.i); break;
      case Arg::BOOL: qbx_pushBoolean(a.i); break;
      case Arg::TEXT: qbx_pushStr(a.s); break;
      case Arg::NUL: qbx_pushNull(); break;
      case Arg::LIST: {
        for (const Arg& x : a.items) push(x);
        markers_.emplace_back();
        FieldType& t = markers_.back().type;
        t.ftType = T_List;
        t.ftSize = static_cast<int32_t>(a.items.size());
        markers_.back().field = Field{nullptr, &t};
        qbx_pushRef(&markers_.back().field);
        break;
      }
    }
  }
  // The row's handler over the arguments pushed in order: how many results
  // it left on the stack (-1 without such a row). The caller pops them, then
  // releases the stack.
  int invoke(const char* signature, std::vector<Arg> args) {
    const UsrFunction* r = row(signature);
    if (!r) return -1;
    for (const Arg& a : args) push(a);
    EXPECT_EQ(r->nPar, static_cast<int>(args.size())) << signature;
    return r->handler(r->nPar);
  }
  // The row's handler over the arguments; what it left in rtsAccu (an
  // INTEGER result goes to last).
  int call(const char* signature, std::vector<Arg> args = {}) {
    rtsAccu = -9999;
    int results = invoke(signature, std::move(args));
    if (results < 0) return -9999;
    last = 0;
    if (results) qbx_popInt(&last);
    mystack_release(64);
    return rtsAccu;
  }
  int last = 0;

 private:
  struct Marker {
    FieldType type{};
    Field field{};
  };
  std::deque<Marker> markers_;
};

inline void event(const std::string& body) {
  static int n = 0;
  recording::state().events.push_back("event _om " + std::to_string(++n) + " {} {" + body + "}");
}
inline std::string nodeId(DomNode* n) { return std::to_string(gui_nodeId(n)); }
inline void actionEvent(DomNode* node) {
  event("{ActionEvent 0 {{idRef \"" + nodeId(node) + "\"}} {}}");
}
inline void keyEvent(const char* name) {
  event(std::string("{KeyEvent 0 {{keyName \"") + name + "\"}} {}}");
}

// The window fixture of the dialog built-in tests: the dialog engine set up
// and the type of a ui.Dialog variable; at the end every dialog is freed and
// the dialog pools must be back where they started.
class DialogWindows : public wintest::Windows {
 protected:
  void SetUp() override {
    Windows::SetUp();
    mydialog_init();
    objectType_.ftType = T_ObjectP;
    objectType_.ftSize = sizeof(void*);
    objectType_.ftAlign = sizeof(void*);
    objectType_.ftClass = &Dialog__myClass;
    pools_ = uitest::livePools();
  }
  void TearDown() override {
    while (firstDialog) freeDialog(firstDialog);
    s_free(&dialog_lastKeyText);
    dialog_lastKeyCode = 0;
    auto now = uitest::livePools();
    for (const char* k : {"Dialog", "NGroup", "NTabItem", "NAction", "ActionPeer", "FieldEdit", "NArray"})
      EXPECT_EQ(now[k], pools_[k]) << k;
    Windows::TearDown();
  }

  FieldType objectType_{};
  std::map<std::string, int> pools_;
};

}  // namespace rowcall
