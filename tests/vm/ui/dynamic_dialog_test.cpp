// Dynamic dialogs: the ui.Dialog class and instance methods called through
// their rows of the built-in table over the "arrays" form, with front-end
// events fed as protocol lines.
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "myAssign.h"
#include "myConv.h"
#include "ndialog_engine.h"
#include "ndialog_fixture.h"
#include "ndialog_rowcall.h"
#include "vm_builtins.h"
#include "windowtest.h"

namespace {

using wintest::S;

const char* const kCreateInput = "ui.Dialog.createInputByName(fields:AnyType)ui.Dialog";
const char* const kCreateDisplay = "ui.Dialog.createDisplayArrayTo(fields:AnyType, screenRecord:STRING)ui.Dialog";
const char* const kCreateInputArray = "ui.Dialog.createInputArrayFrom(fields:AnyType, screenRecord:STRING)ui.Dialog";
const char* const kCreateMultiple = "ui.Dialog.createMultipleDialog()ui.Dialog";
const char* const kAddInput = "ui.Dialog.addInputByName(fields:AnyType, name:STRING)";
const char* const kAddTrigger = "ui.Dialog.addTrigger(trigger:STRING)";
const char* const kNextEvent = "ui.Dialog.nextEvent()STRING";
const char* const kDescription = "ui.Dialog.getEventDescription()STRING";
const char* const kGetValue = "ui.Dialog.getFieldValue(name:STRING)AnyType";
const char* const kSetValue = "ui.Dialog.setFieldValue(name:STRING, value:AnyType)";
const char* const kClose = "ui.Dialog.close()";

// The empty text is NULL in the language.
const char* const kEmpty = "<null>";

using Descriptions = std::vector<std::pair<const char*, const char*>>;

class Dynamic : public rowcall::DialogWindows {
 protected:
  void SetUp() override {
    DialogWindows::SetUp();
    // The type the virtual machine gives the class when it registers it.
    savedType_ = Dialog__fieldType;
    Dialog__fieldType = &objectType_;
    open("w", 1, 1, 20, 60);
    show("arrays");
  }
  void TearDown() override {
    for (Dialog* d : held_) myobj_release(d);
    held_.clear();
    descriptions_.clear();
    while (firstDialog) freeDialog(firstDialog);
    Dialog__fieldType = savedType_;
    DialogWindows::TearDown();
  }


  // An ARRAY OF RECORD (name, type) holding the descriptions.
  Field* describe(const Descriptions& rows) {
    descriptions_.push_back(std::make_unique<ndtest::Var>(&array_));
    ndtest::Var& v = *descriptions_.back();
    qbxArray_setLength(&v.f, static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); i++) {
      Field e = v.at(static_cast<int>(i)), m;
      field_get_member(&e, 0, &m);
      field_assign_str(&m, rows[i].first);
      field_get_member(&e, 1, &m);
      field_assign_str(&m, rows[i].second);
    }
    return &v.f;
  }

  // The row's handler over what push put on the stack; the text of its
  // result goes to text_ ("<null>" for NULL), a dialog result is held.
  void call(const char* signature, const std::function<void()>& push, bool dialogResult = false) {
    const UsrFunction* r = rowcall::row(signature);
    if (!r) return;
    push();
    int results = r->handler(r->nPar);
    text_.clear();
    dialog_ = nullptr;
    if (results) {
      Field* f = nullptr;
      qbx_popFieldP(&f);
      if (dialogResult) {
        void* o = f && f->data ? *static_cast<void**>(f->data) : nullptr;
        dialog_ = static_cast<Dialog*>(o);
        if (dialog_) {
          myobj_retain(dialog_);
          held_.push_back(dialog_);
        }
      } else if (!f || field_is_null(f)) {
        text_ = "<null>";
      } else {
        MyString* s = nullptr;
        s_ass(&s, field_to_string(f));
        text_ = s->chars;
        s_free(&s);
      }
    }
    mystack_release(64);
  }
  Dialog* create(const char* signature, Field* fields, const char* record = nullptr) {
    call(signature, [&] {
      if (fields) qbx_pushRef(fields);
      if (record) qbx_pushStr(record);
    }, true);
    return dialog_;
  }
  // An instance method with text arguments.
  std::string method(const char* signature, Dialog* d, std::vector<const char*> args = {}) {
    call(signature, [&] {
      if (d)
        qbx_pushObj(d);
      else
        qbx_pushNull();
      for (const char* a : args) qbx_pushStr(a);
    });
    return text_;
  }
  std::string nextEvent(Dialog* d) { return method(kNextEvent, d); }

  static void event(const std::string& body) { rowcall::event(body); }
  static void action(ActionPeer* p) {
    ASSERT_NE(p, nullptr);
    event("{ActionEvent 0 {{idRef \"" + std::to_string(gui_nodeId(p->guiNode)) + "\"}} {}}");
  }

  std::string text_;
  Dialog* dialog_ = nullptr;

 private:
  std::vector<FieldMember> members_ = {{8, &FT_String, const_cast<char*>("name")},
                                       {16, &FT_String, const_cast<char*>("type")}};
  FieldType record_{T_Struct, 24, 2, nullptr, members_.data(), nullptr, 8, nullptr, nullptr, nullptr, nullptr,
                    nullptr, nullptr};
  FieldType array_{T_DArray, 8, 0, &record_, nullptr, nullptr, 8, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr};
  std::vector<std::unique_ptr<ndtest::Var>> descriptions_;
  std::vector<Dialog*> held_;
  FieldType* savedType_ = nullptr;
};

// A single INPUT reports "BEFORE INPUT" first and never its sub-dialog's
// BEFORE or AFTER; field names unqualified by nextEvent, qualified by the
// description (a field described with its table name); a value set by the
// program shows after the next event.
TEST_F(Dynamic, InputByNameEventsAndValues) {
  show("two");
  Dialog* d = create(kCreateInput, describe({{"formonly.qty", "INTEGER"}, {"code", "VARCHAR(3)"}}));
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE((d->kindFlags & DLG_IS_DYNAMIC) && !(d->kindFlags & DLG_IS_MD));
  EXPECT_EQ(d->afterDialogTrigger, 4711);
  method(kAddTrigger, d, {"ON ACTION go"});
  EXPECT_EQ(qbx_status, 0);
  ActionPeer* go = peerByName(d->actionPeers, "go");
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->actionModel->trigger, 1);
  EXPECT_TRUE(go->actionModel->flags & NACT_ADDED_TRIGGER);

  EXPECT_EQ(nextEvent(d), "BEFORE INPUT");
  EXPECT_EQ(nextEvent(d), "BEFORE FIELD qty");
  EXPECT_EQ(method(kDescription, d), "BEFORE FIELD formonly.qty");
  EXPECT_EQ(method(kGetValue, d, {"qty"}), "<null>");
  call(kSetValue, [&] {
    qbx_pushObj(d);
    qbx_pushStr("qty");
    qbx_pushInt(42);
  });
  EXPECT_EQ(qbx_status, 0);
  EXPECT_EQ(method(kGetValue, d, {"qty"}), "42");
  action(go);
  EXPECT_EQ(nextEvent(d), "ON ACTION go");
  EXPECT_EQ(wintest::attr(d->edits->formField, "value"), "42");
  EXPECT_EQ(method(kGetValue, d, {"nosuch"}), "<null>");
  EXPECT_EQ(raised(), std::vector<int>{-1373});
  method(kClose, d);
  EXPECT_TRUE(d->flags & DLG_TERMINATED);
  EXPECT_EQ(nextEvent(d), kEmpty);
}

// The adding methods and addTrigger: what each refuses with -8112 and what
// it takes; -8116 on dialogs that are not dynamic (or not multiple).
TEST_F(Dynamic, TriggersAndTheirConditions) {
  struct Case {
    const char* what;
    std::function<Dialog*()> make;
    const char* trigger;
    int error;
  };
  auto input = [&] { return create(kCreateInput, describe({{"f1", "INTEGER"}})); };
  auto display = [&] { return create(kCreateDisplay, describe({{"id", "INTEGER"}, {"name", "STRING"}}), "items"); };
  auto inputArray = [&] {
    return create(kCreateInputArray, describe({{"id", "INTEGER"}, {"name", "STRING"}}), "items");
  };
  auto multipleWithInput = [&] {
    Dialog* d = create(kCreateMultiple, nullptr);
    call(kAddInput, [&] {
      qbx_pushObj(d);
      qbx_pushRef(describe({{"f1", "INTEGER"}}));
      qbx_pushStr("in");
    });
    EXPECT_EQ(qbx_status, 0);
    EXPECT_STREQ(d->groups->name->chars, "in");
    return d;
  };
  auto block = [&] {
    call("rts_dialog_create()ui.Dialog", [] {}, true);
    return dialog_;
  };
  Case cases[] = {
      {"idle of 0 seconds", input, "ON IDLE 0", -8112},
      {"idle of 10 seconds", input, "ON IDLE 10", 0},
      {"timer on a multiple dialog with a sub-dialog", multipleWithInput, "ON TIMER 5", -8112},
      {"timer on an empty multiple dialog", [&] { return create(kCreateMultiple, nullptr); }, "ON TIMER 5", 0},
      {"insert on an input array", inputArray, "ON INSERT", -8112},
      {"insert on a display array", display, "ON INSERT", 0},
      {"sort on an input array", inputArray, "ON SORT", 0},
      {"fill buffer without array", input, "ON FILL BUFFER", -8112},
      {"unknown text", input, "ON SOMETHING", -8112},
      {"action without name", input, "ON ACTION ", -8112},
      {"DIALOG block", block, "ON ACTION go", -8116},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dialog* d = c.make();
    ASSERT_NE(d, nullptr);
    raised();
    method(kAddTrigger, d, {c.trigger});
    EXPECT_EQ(raised(), c.error ? std::vector<int>{c.error} : std::vector<int>{});
    closeDialog(d, 1);
  }
  // A multiple dialog only takes sub-dialogs through the adding methods.
  Dialog* single = input();
  call(kAddInput, [&] {
    qbx_pushObj(single);
    qbx_pushRef(describe({{"f2", "INTEGER"}}));
    qbx_pushStr("in");
  });
  EXPECT_EQ(raised(), std::vector<int>{-8116});
}

// An unknown type name in the descriptions raises -8112 and still gives a dialog.
TEST_F(Dynamic, DisplayArrayWithAnUnknownTypeStillGivesADialog) {
  Dialog* d = create(kCreateDisplay, describe({{"id", "INTEGER"}, {"name", "NOSUCHTYPE"}}), "items");
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->kindFlags & DLG_IS_DYNAMIC);
  EXPECT_EQ(d->arrays, nullptr);
  EXPECT_EQ(raised(), std::vector<int>{-8112});
  d = create(kCreateDisplay, describe({{"id", "INTEGER"}}), "nosuch");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(raised(), std::vector<int>{-1108});
  EXPECT_EQ(qbx_status, -1108);
}

// An array field without a current row: its value is NULL and it takes none.
TEST_F(Dynamic, ArrayFieldWithoutRow) {
  Dialog* d = create(kCreateDisplay, describe({{"id", "INTEGER"}, {"name", "STRING"}}), "items");
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->arrays, nullptr);
  EXPECT_EQ(d->arrays->arrCount, 0);
  ASSERT_NE(d->arrays->dynamicArray, nullptr);
  EXPECT_EQ(method(kGetValue, d, {"id"}), "<null>");
  raised();
  call(kSetValue, [&] {
    qbx_pushObj(d);
    qbx_pushStr("id");
    qbx_pushInt(5);
  });
  EXPECT_EQ(raised(), std::vector<int>{-8129});
  EXPECT_FALSE(d->flags & DLG_REFRESH_PENDING);
  // With a row the value goes to the row's member.
  setArrayCount(d->arrays, 1);
  d->arrays->currRow = 0;
  call(kSetValue, [&] {
    qbx_pushObj(d);
    qbx_pushStr("id");
    qbx_pushInt(5);
  });
  EXPECT_EQ(qbx_status, 0);
  EXPECT_EQ(method(kGetValue, d, {"id"}), "5");
  EXPECT_TRUE(d->flags & DLG_REFRESH_PENDING);
}

// An ON IDLE action the front end fires is reported with its seconds.
TEST_F(Dynamic, IdleActionReportsItsSeconds) {
  Dialog* d = create(kCreateInput, describe({{"f1", "INTEGER"}}));
  ASSERT_NE(d, nullptr);
  method(kAddTrigger, d, {"ON IDLE 10"});
  ActionPeer* idle = nullptr;
  for (ActionPeer* p = d->actionPeers; p; p = p->next)
    if (p->flags & PEER_IDLE) idle = p;
  ASSERT_NE(idle, nullptr);
  EXPECT_EQ(wintest::attr(idle->guiNode, "timeout"), "10");
  EXPECT_EQ(nextEvent(d), "BEFORE INPUT");
  action(idle);
  std::string e;
  for (int i = 0; i < 4 && e != "ON IDLE 10"; i++) e = nextEvent(d);
  EXPECT_EQ(e, "ON IDLE 10");
}

// Methods reserved to dynamic dialogs on a NULL dialog and on a DIALOG block.
TEST_F(Dynamic, ReservedMethodsOnOtherDialogs) {
  EXPECT_EQ(nextEvent(nullptr), "<null>");
  EXPECT_EQ(raised(), std::vector<int>{-8083});
  call("rts_dialog_create()ui.Dialog", [] {}, true);
  Dialog* block = dialog_;
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(nextEvent(block), kEmpty);
  EXPECT_EQ(method(kDescription, block), kEmpty);
  method(kClose, block);
  EXPECT_EQ(raised(), (std::vector<int>{-8116, -8116, -8116}));
  EXPECT_FALSE(block->flags & DLG_TERMINATED);
}

// CONSTRUCT: a field's typed criteria (set by the program) give its
// condition; a field that is no query field, or none, raises -1373.
TEST_F(Dynamic, ConstructConditionsFromTheTypedCriteria) {
  show("two");
  Dialog* d = create("ui.Dialog.createConstructByName(fields:AnyType)ui.Dialog",
                     describe({{"qty", "INTEGER"}, {"code", "CHAR(3)"}}));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->kind, DLG_KIND_CONSTRUCT);
  EXPECT_EQ(nextEvent(d), "BEFORE CONSTRUCT");
  call(kSetValue, [&] {
    qbx_pushObj(d);
    qbx_pushStr("code");
    qbx_pushStr("ab*");
  });
  EXPECT_EQ(method(kGetValue, d, {"code"}), "ab*");
  EXPECT_EQ(method("ui.Dialog.getQueryFromField(name:STRING)STRING", d, {"code"}), "code matches 'ab*'");
  EXPECT_EQ(method("ui.Dialog.getQueryFromField(name:STRING)STRING", d, {"name"}), "<null>");
  EXPECT_EQ(raised(), std::vector<int>{-1373});
}

// A multiple dialog reports BEFORE DIALOG, then the BEFORE event of the
// sub-dialog that takes the focus first (outside FORM order the one added
// first) with its name; the array made from the descriptions takes the row
// count the program gives it.
TEST_F(Dynamic, MultipleDialogWithAnInputAndAnArray) {
  Dialog* d = create(kCreateMultiple, nullptr);
  ASSERT_NE(d, nullptr);
  call(kAddInput, [&] {
    qbx_pushObj(d);
    qbx_pushRef(describe({{"f1", "INTEGER"}}));
    qbx_pushStr("head");
  });
  call("ui.Dialog.addDisplayArrayTo(fields:AnyType, screenRecord:STRING)", [&] {
    qbx_pushObj(d);
    qbx_pushRef(describe({{"id", "INTEGER"}, {"name", "STRING"}}));
    qbx_pushStr("items");
  });
  EXPECT_EQ(qbx_status, 0);
  ASSERT_NE(d->arrays, nullptr);
  EXPECT_EQ(d->arrays->group->kind, DLG_KIND_DISPLAY);
  call("ui.Dialog.setArrayLength(name:STRING, length:INTEGER)", [&] {
    qbx_pushObj(d);
    qbx_pushStr("items");
    qbx_pushInt(3);
  });
  EXPECT_EQ(d->arrays->arrCount, 3);
  EXPECT_EQ(qbxArray_getLength(d->arrays->dynamicArray), 3);
  EXPECT_EQ(nextEvent(d), "BEFORE DIALOG");
  EXPECT_EQ(nextEvent(d), "BEFORE INPUT head");
  EXPECT_EQ(method(kDescription, d), "BEFORE INPUT head");
  EXPECT_TRUE(raised().empty());
}

}  // namespace
