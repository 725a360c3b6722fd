// The user-interface schema: registration from the two roots, the interned
// names, attribute lookup along the base chain and the "wip." names.
#include "aui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Many checks below compare strings by pointer. That works because creating a text that is already
// interned gives back the same MyString, as the checks on the global names prove.
MyString* S(const char* t) { return mystr_create(t); }

// Each test starts from a fresh registration and ends with a cleanup, so no test sees definitions
// that another one left behind.
class Schema : public testing::Test {
 protected:
  void SetUp() override { aui_init(); }
  void TearDown() override { aui_cleanup(); }
};

TEST_F(Schema, RegistersEveryTypeOnceFromTheTwoRoots) {
  // This has to be an ASSERT: the loops below index up to entry 121 and would read past a shorter
  // table.
  ASSERT_EQ(aui_nodeDefCount(), 122);
  // The walk goes to a type's base before its children: ConfigureEvent, then Event.
  const char* first[] = {"_om", "Node", "ConfigureEvent", "Event", "FunctionCallEvent", "FunctionCallReturn"};
  for (int i = 0; i < 6; i++) EXPECT_STREQ(aui_nodeDefAt(i)->name, first[i]);
  EXPECT_STREQ(aui_nodeDefAt(12)->name, "UserInterface");
  EXPECT_STREQ(aui_nodeDefAt(121)->name, "ImageFont");
  // For every type, the lookup by name must lead back to the very same definition, and the unique
  // names of the type and its attributes must be the interned strings, not equal copies.
  for (int i = 0; i < 122; i++) {
    NodeDef* d = aui_nodeDefAt(i);
    EXPECT_TRUE(d->flags & AUI_NODE_REGISTERED) << d->name;
    EXPECT_EQ(aui_getNodeDef(S(d->name)), d) << d->name;
    EXPECT_EQ(d->uniqueName, S(d->name));
    for (int a = 0; a < d->attrCount; a++) EXPECT_EQ(d->attrs[a]->uniqueName, S(d->attrs[a]->name));
  }
  // Types that look abstract are registered and can be created.
  for (const char* t : {"Node", "Event", "Control", "Renderer", "CommonEdit", "RipWidget", "CanvasItem", "Layouter"})
    EXPECT_NE(aui_getNodeDef(S(t)), nullptr) << t;
  // Names match whole and case-sensitively: "Nodes" is not "Node", "form" is not "Form", and a
  // null name finds nothing.
  EXPECT_EQ(aui_getNodeDef(S("Nodes")), nullptr);
  EXPECT_EQ(aui_getNodeDef(S("form")), nullptr);
  EXPECT_EQ(aui_getNodeDef(nullptr), nullptr);
}

TEST_F(Schema, GlobalsAreInternedAndIdentityEqual) {
  int n = 0, a = 0, v = 0;
// EXPECT_EQ compares pointers here, so a second string with equal text would fail. The null test
// before the flags keeps an unset global from crashing the run.
#define CHECK_NAME(var, text, counter)                    \
  EXPECT_EQ(var, S(text)) << text;                        \
  EXPECT_TRUE(var && (var->flags & MYSTR_INTERNED)) << text; \
  counter++;
// The bare name x is both pasted and quoted: Form becomes the variable N_Form checked against the
// text "Form".
#define CHECK_N(x) CHECK_NAME(N_##x, #x, n)
#define CHECK_A(x) CHECK_NAME(A_##x, #x, a)
#define CHECK_V(x) CHECK_NAME(V_##x, #x, v)
  // The name lists are macros that apply their argument to each entry, so the counters give their
  // lengths. With 110 node names for 122 types, some types have no global and are looked up by
  // text elsewhere.
  AUI_NODE_NAMES(CHECK_N)
  AUI_ATTRIBUTE_NAMES(CHECK_A)
  AUI_VALUE_NAMES(CHECK_V)
  EXPECT_EQ(n, 110);
  EXPECT_EQ(a, 229);
  EXPECT_EQ(v, 44);
  // A node type's unique name is the global.
  EXPECT_EQ(aui_getNodeDef(N_Form)->uniqueName, N_Form);
}

TEST_F(Schema, SecondInitChangesNothing) {
  MyString* form = N_Form;
  MyString* hidden = A_hidden;
  NodeDef* table = aui_getNodeDef(N_Table);
  // The count is taken before the second aui_init, because a repeated call must not take further
  // references on the interned names either.
  int refs = form->refCount;
  aui_init();
  EXPECT_EQ(N_Form, form);
  EXPECT_EQ(A_hidden, hidden);
  EXPECT_EQ(aui_getNodeDef(N_Table), table);
  EXPECT_EQ(form->refCount, refs);
  EXPECT_EQ(aui_nodeDefCount(), 122);
}

TEST_F(Schema, CleanupUndoesRegistration) {
  NodeDef* form = aui_getNodeDef(S("Form"));
  // Cleanup also sets the globals back to null, so N_ names cannot be used for lookups until the
  // next aui_init; hence the lookups by text here.
  aui_cleanup();
  EXPECT_EQ(N_Form, nullptr);
  EXPECT_EQ(aui_getNodeDef(S("Form")), nullptr);
  EXPECT_EQ(aui_nodeDefCount(), 0);
  // Registration must work again from nothing: the count goes from 122 to 0 and back to 122.
  aui_init();
  ASSERT_NE(aui_getNodeDef(S("Form")), nullptr);
  EXPECT_EQ(aui_nodeDefCount(), 122);
  (void)form;
}

TEST_F(Schema, AttributeLookupAlongTheBaseChain) {
  struct Case {
    const char* type;
    const char* attr;
    const char* owner;  // type whose list holds the definition; "wip" for the wildcard; null: refused
  } cases[] = {
      {"ConfigureEvent", "idRef", "Event"},      // from the base
      {"ConfigureEvent", "name", "Node"},        // from the base's base
      {"ConfigureEvent", "value", "ConfigureEvent"},
      {"TableAction", "name", "TableAction"},    // no base: its own only
      {"TableAction", "tag", nullptr},
      {"RowInfo", "mediaAttribute", nullptr},
      {"Screen", "posX", "Control"},             // through Layouter
      {"DateEdit", "format", "CommonEdit"},
      {"MenuAction", "validate", "Action"},
      {"Form", "colour", nullptr},
      {"Form", "wip.x", "wip"},
      {"TableAction", "wip.anything.at.all", "wip"},
      {"ImageFont", "wip.", "wip"},
      {"Form", "wipx", nullptr},
      {"Form", "wip", nullptr},
      {"Form", "WIP.x", nullptr},
  };
  for (const Case& c : cases) {
    NodeDef* type = aui_getNodeDef(S(c.type));
    ASSERT_NE(type, nullptr) << c.type;
    AttrDef* def = getAttrDef(type, S(c.attr));
    std::string where = std::string(c.type) + "." + c.attr;
    // A null owner means that the lookup must refuse the name for this type.
    if (!c.owner) {
      EXPECT_EQ(def, nullptr) << where;
      continue;
    }
    ASSERT_NE(def, nullptr) << where;
    // The wildcard definition is the same in form for any suffix: its own name is "x", whatever
    // followed "wip.", and it has no kind and no flags. Even an empty suffix is accepted, as
    // "wip." shows.
    if (std::string(c.owner) == "wip") {
      EXPECT_STREQ(def->name, "x") << where;
      EXPECT_EQ(def->kind, nullptr) << where;
      EXPECT_EQ(def->flags, 0) << where;
      continue;
    }
    NodeDef* owner = aui_getNodeDef(S(c.owner));
    bool own = false;
    // Finding the definition by pointer in the owner's list proves which type supplied it. For
    // ConfigureEvent.name the search passes ConfigureEvent and Event and must end with Node's own
    // entry.
    for (int i = 0; i < owner->attrCount; i++) own = own || owner->attrs[i] == def;
    EXPECT_TRUE(own) << where;
  }
  // Without a type only "wip." names exist.
  EXPECT_EQ(getAttrDef(nullptr, S("name")), nullptr);
  EXPECT_NE(getAttrDef(nullptr, S("wip.y")), nullptr);
}

TEST_F(Schema, KindsRuntimeSideMarksAndChildren) {
  NodeDef* ad = aui_getNodeDef(N_ActionDefault);
  // The kind holds the permitted values as text, while the runtime mark is a separate flag; the
  // exact comparison with AUI_ATTR_RUNTIME also shows that no other flag is set.
  AttrDef* validate = getAttrDef(ad, A_validate);
  EXPECT_STREQ(validate->kind, "(no)");
  EXPECT_EQ(validate->flags, AUI_ATTR_RUNTIME);
  AttrDef* view = getAttrDef(ad, A_defaultView);
  EXPECT_STREQ(view->kind, "(auto|yes|no)");
  EXPECT_EQ(view->flags, 0);
  EXPECT_STREQ(getAttrDef(aui_getNodeDef(N_UserInterface), A_runtimeStatus)->kind, "(interactive|processing|childstart)");
  EXPECT_EQ(getAttrDef(aui_getNodeDef(N_StyleList), A_fileName)->flags, AUI_ATTR_RUNTIME);
  for (MyString* t : {N_Config, N_PhantomColumn, N_PhantomEdit, N_PhantomMatrix, N_PhantomFormField, N_Aggregate,
                      N_DefaultActions, N_RecordView, N_Link})
    EXPECT_TRUE(aui_getNodeDef(t)->flags & AUI_NODE_RUNTIME) << t->chars;
  EXPECT_FALSE(aui_getNodeDef(N_Form)->flags & AUI_NODE_RUNTIME);
  // Allowed children are the type's own list, in schema order.
  NodeDef* layouter = aui_getNodeDef(S("Layouter"));
  // An ASSERT, since children[0] is read next. Screen has 20 children of its own although its base
  // Layouter has 3, so childCount does not tell what the base allows.
  ASSERT_EQ(layouter->childCount, 3);
  EXPECT_EQ(layouter->children[0], aui_getNodeDef(N_Control));
  EXPECT_EQ(aui_getNodeDef(N_Screen)->childCount, 20);
  EXPECT_EQ(aui_getNodeDef(N_Screen)->base, layouter);
}

}  // namespace
